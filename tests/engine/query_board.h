// A powered simulated board in this process for the engine queries: the engine with its
// firmware-update, remote-management and HCI clients, the platform layer started on it, the
// console captured, and the query connections and capability cache fresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/fwu_client.h"
#include "engine/zubi_transport.h"
#include "platform/adl_os.h"
#include "runtime/console.h"
#include "sim/board/board.h"
#include "sim/engine/engine_board.h"
#include "tests/support/console_capture.h"
#include "tests/support/restore.h"
#include "uefi/entry.h"

class QueryBoard : public ::testing::Test {
 protected:
  QueryBoard() : SavedCache(EngineCapabilityCache), SavedConnections(ZubiQueryConnections) {
    ResetCapabilityCacheForTests();
    memset(ZubiQueryConnections, 0, sizeof ZubiQueryConnections);
    SetVerboseOutput(1);
  }
  ~QueryBoard() override {
    SetVerboseOutput(0);
    if (Started) {
      AdlOsDeinitialize();
      gST = SavedSystemTable;
      gBS = SavedBootServices;
    }
  }

  // A 512 KB board; the keys are added to [engine] and [chipset].
  void PowerOn(const std::string &EngineKeys = "", const std::string &ChipsetKeys = "") {
    BoardDir = Capture.Directory + "/board";
    std::filesystem::create_directories(BoardDir);
    std::ofstream(BoardDir + "/board.ini") << "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[engine]\ntrace = 1\n"
                                           << EngineKeys << "\n[chipset]\n" << ChipsetKeys << "\n";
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

  uint64_t Counter(const char *Name) {
    const auto &Counters = Board.machine().counters();
    const auto Found = Counters.find(Name);
    return Found == Counters.end() ? 0 : Found->second;
  }
  // Messages the host sent to engine clients (bus messages not counted).
  uint64_t ClientMessages() { return Counter("zubi.messages.sent"); }
  const std::vector<std::string> &Trace() { return sim::EngineOf(Board)->bus().trace(); }
  std::string Output() const { return Capture.Output(); }

  testing_support::ConsoleCapture Capture;
  testing_support::Restore<CapabilityCache> SavedCache;
  testing_support::Restore<decltype(ZubiQueryConnections)> SavedConnections;
  sim::Board Board;
  std::string BoardDir;
  bool Started = false;
  EFI_SYSTEM_TABLE *SavedSystemTable = nullptr;
  EFI_BOOT_SERVICES *SavedBootServices = nullptr;
};
