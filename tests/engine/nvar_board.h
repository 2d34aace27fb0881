// A simulated board in this process with the engine and its file system, the platform layer
// started on it, and the console captured: the variable operations run against the engine
// model as in a whole run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/engine/engine_files_board.h"
#include "tests/engine/nvar_fixture.h"
#include "uefi/entry.h"

class NvarBoard : public NvarConsole {
 protected:
  // The board; engine keys are added to [engine].
  void PowerOn(const std::string &EngineKeys = "") {
    BoardDir = Capture.Directory + "/board";
    std::filesystem::create_directories(BoardDir);
    std::ofstream(BoardDir + "/board.ini") << "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[engine]\n" << EngineKeys;
    std::string Error;
    ASSERT_TRUE(Board.Load(BoardDir, &Error)) << Error;
    ASSERT_TRUE(Board.PowerOn(&Error)) << Error;
    SavedSystemTable = gST;
    SavedBootServices = gBS;
    gST = Board.firmware().SystemTable();
    gBS = gST->BootServices;
    ASSERT_EQ(AdlOsInitialize(Board.firmware().ImageHandle(), gST), 0u);
    Started = true;
  }
  ~NvarBoard() override {
    if (Started) {
      AdlOsDeinitialize();
      gST = SavedSystemTable;
      gBS = SavedBootServices;
    }
  }

  std::string HostPath(const std::string &Path) const { return BoardDir + "/engine-fs" + Path; }
  void WriteEngineFile(const std::string &Path, const std::vector<uint8_t> &Bytes) {
    std::ofstream(HostPath(Path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  void PatchEngineFile(const std::string &Path, long Offset, const std::vector<uint8_t> &Bytes) {
    std::fstream File(HostPath(Path), std::ios::binary | std::ios::in | std::ios::out);
    File.seekp(Offset);
    File.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  sim::EngineFiles &Files() { return *sim::BoardEngineFiles(Board); }

  sim::Board Board;
  std::string BoardDir;
  bool Started = false;
  EFI_SYSTEM_TABLE *SavedSystemTable = nullptr;
  EFI_BOOT_SERVICES *SavedBootServices = nullptr;
};
