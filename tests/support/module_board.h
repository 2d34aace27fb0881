// The frame the adapter-module tests share: a board in a directory of its own, written from the
// board text with the controller's EEPROM image (16-bit words, low byte first) and flash image
// when a test gives them, powered on with the platform layer started and the adapter trace caught
// in a file there. At the end every handle still open is released, the trace is closed and every
// global the tests touch is put back. A family's board derives from it with its own board text,
// trace areas and ways to open the controller.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"

namespace adapter_test {

class ModuleBoard {
 public:
  ModuleBoard(const std::string &name, const std::string &ini, uint32_t trace_mask,
              const std::vector<uint16_t> &eeprom = {}, const std::vector<uint8_t> &flash = {}) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    if (!eeprom.empty()) {
      std::ofstream out(dir_ / "nic0-eeprom.bin", std::ios::binary);
      for (uint16_t w : eeprom) out.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
    }
    if (!flash.empty()) {
      std::ofstream(dir_ / "nic0-flash.bin", std::ios::binary)
          .write(reinterpret_cast<const char *>(flash.data()), static_cast<std::streamsize>(flash.size()));
    }
    ResetAdapterGlobals();
    ok_ = board.Load(dir_.string(), &error_) && board.PowerOn(&error_);
    if (!ok_) return;
    ok_ = AdlOsInitialize(board.firmware().ImageHandle(), board.firmware().SystemTable()) == ADL_SUCCESS;
    log_ = (dir_ / "trace.log").string();
    AdlDebugSetMask(trace_mask);
    AdlDebugOpenLogFile(log_.c_str());
    live_blocks_ = board.firmware().pool().LiveBlocks();
  }
  ~ModuleBoard() {
    for (AdlAdapterHandle *h : AdlHandleTable)
      if (h != nullptr) AdlReleaseAdapter(h);
    AdlDebugCloseLogFile();
    AdlDebugSetMask(0);
    if (ok_) AdlOsDeinitialize();
    ResetAdapterGlobals();
    std::filesystem::remove_all(dir_);
  }
  ModuleBoard(const ModuleBoard &) = delete;
  ModuleBoard &operator=(const ModuleBoard &) = delete;

  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  // The board directory, where the simulated machine keeps its state files.
  const std::filesystem::path &Dir() const { return dir_; }

  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  uint64_t NowNs() { return board.machine().clock().NowNs(); }
  // Pool blocks live now beyond those live before any adapter opened.
  int64_t ExtraPoolBlocks() {
    return static_cast<int64_t>(board.firmware().pool().LiveBlocks()) - static_cast<int64_t>(live_blocks_);
  }

  // The trace written since the last call.
  std::string TakeTrace() {
    AdlDebugCloseLogFile();
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(log_);
    AdlDebugOpenLogFile(log_.c_str());
    return text;
  }

  // A state file as the board saves it now.
  std::vector<uint8_t> SavedFile(const std::string &name) {
    board.Save();
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  // nic0-eeprom.bin as the board saves it now, in words.
  std::vector<uint16_t> SavedEeprom() {
    const std::vector<uint8_t> bytes = SavedFile("nic0-eeprom.bin");
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
  }

  sim::Board board;

 private:
  static inline int serial_ = 0;
  std::filesystem::path dir_;
  std::string log_, error_;
  bool ok_ = false;
  uint64_t live_blocks_ = 0;
};

}  // namespace adapter_test
