// The frame of the adapter-module tests that read the library's own log: a board in a directory
// of its own (the working directory while the test runs), written from the board text and, when
// a test gives one, the controller's EEPROM image (16-bit words, low byte first), powered on with
// the platform layer started, and the adapter trace going to "DEZUD.LOG" there under
// ZR_DEBUG_LOG = 0xFFFFFFFF. At the end every handle still open is released, the log is closed and
// every global, the working directory and the environment are put back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"

namespace adapter_test {

class SdkLogBoard {
 public:
  static constexpr char kEveryTrace[] = "0xFFFFFFFF";

  SdkLogBoard(const std::string &name, const std::string &ini, const std::vector<uint16_t> &eeprom = {}) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    if (!eeprom.empty()) {
      std::ofstream out(dir_ / "nic0-eeprom.bin", std::ios::binary);
      for (uint16_t w : eeprom) out.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
    }
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    setenv("ZR_DEBUG_LOG", kEveryTrace, 1);
    ResetAdapterGlobals();
    ok_ = board.Load(dir_.string(), &error_) && board.PowerOn(&error_);
    if (!ok_) return;
    ok_ = AdlOsInitialize(board.firmware().ImageHandle(), board.firmware().SystemTable()) == ADL_SUCCESS;
    if (!ok_) error_ = "AdlOsInitialize failed";
  }
  ~SdkLogBoard() {
    for (AdlAdapterHandle *h : AdlHandleTable)
      if (h != nullptr) (void)AdlReleaseAdapter(h);
    AdlDebugCloseSdkLog();
    AdlDebugEnableSdkLog(0);
    AdlDebugSetMask(0);
    if (ok_) AdlOsDeinitialize();
    ResetAdapterGlobals();
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(dir_);
  }
  SdkLogBoard(const SdkLogBoard &) = delete;
  SdkLogBoard &operator=(const SdkLogBoard &) = delete;

  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }

  // Opens the controller at 1:0.0 (or the given function) with the flags; the handle stays in
  // `handle` whatever the answer, as the library leaves it to the caller.
  AdlStatus Open(uint32_t flags, uint8_t function = 0) {
    handle = nullptr;
    return AdlInitializeAdapter(At(1, 0, function), nullptr, &handle, flags);
  }

  // What the adapter library wrote to "DEZUD.LOG" so far.
  std::string Log() {
    AdlDebugCloseSdkLog();
    // Read in one block: a log with every trace area on runs to megabytes, and a character-wise
    // read of it costs seconds under the sanitizers.
    std::ifstream in(dir_ / "DEZUD.LOG", std::ios::binary | std::ios::ate);
    std::string text(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    AdlDebugOpenSdkLog();
    return text;
  }
  bool Logged(const std::string &text) { return Log().find(text) != std::string::npos; }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }

  sim::Board board;
  AdlAdapterHandle *handle = nullptr;

 private:
  static inline int serial_ = 0;
  testing_support::PlatformGlobals globals_;
  testing_support::RestoreEnvironment debug_log_{"ZR_DEBUG_LOG"};
  std::filesystem::path dir_, previous_dir_;
  std::string error_;
  bool ok_ = false;
};

}  // namespace adapter_test
