// A board with one simulated 10 GbE controller that the adapter library opens through its module
// 3, as a caller of the adapter API does: AdlInitializeAdapter on the controller's location with
// the PCI IDs the board gives. The adapter trace goes to "DEZUD.LOG" in the board directory (the
// working directory while the test runs) under ZR_DEBUG_LOG = 0xFFFFFFFF; registers are checked
// through BAR 0 and the machine's counters. Every global touched is put back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_function.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"
#include "uefi/cpu.h"

namespace xarn_module_test {

constexpr uint64_t kRegisterBar = 0xF7E00000;
constexpr uint64_t kMsixBar = 0xF7E20000;
constexpr char kEveryTrace[] = "0xFFFFFFFF";

// Where an xveu board puts its MSI-X tables: past the functions' 256 KB register ranges.
constexpr uint64_t kMsixBarXveu = 0xF7F00000;

// The board text of one 10 GbE controller with the given IDs and personality, and extra [nic0]
// lines.
inline std::string Board(const std::string &personality, uint16_t device_id, const std::string &nic_lines = "") {
  char ids[96];
  std::snprintf(ids, sizeof(ids), "vendor_id = 0x8086\ndevice_id = 0x%04X\n", device_id);
  std::string msix;
  if (personality == "xveu") msix = "msix_bar = " + std::to_string(kMsixBarXveu) + "\n";
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + std::string(ids) + msix +
         "xarn = " + personality + "\n" + nic_lines;
}

class ModuleBoard {
 public:
  explicit ModuleBoard(const std::string &ini) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-xarn-module-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    setenv("ZR_DEBUG_LOG", kEveryTrace, 1);
    adapter_test::ResetAdapterGlobals();
    std::string error;
    ok_ = board.Load(dir_.string(), &error) && board.PowerOn(&error);
    error_ = error;
    if (!ok_) return;
    ok_ = AdlOsInitialize(board.firmware().ImageHandle(), board.firmware().SystemTable()) == ADL_SUCCESS;
    if (!ok_) error_ = "AdlOsInitialize failed";
  }
  ~ModuleBoard() {
    for (AdlAdapterHandle *h : AdlHandleTable)
      if (h != nullptr) (void)AdlReleaseAdapter(h);
    AdlDebugCloseSdkLog();
    AdlDebugEnableSdkLog(0);
    AdlDebugSetMask(0);
    if (ok_) AdlOsDeinitialize();
    adapter_test::ResetAdapterGlobals();
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(dir_);
  }
  ModuleBoard(const ModuleBoard &) = delete;
  ModuleBoard &operator=(const ModuleBoard &) = delete;

  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }

  // Opens the controller at 1:0.0 (or the given function) with the flags; the handle stays in
  // `handle` whatever the answer, as the library leaves it to the caller.
  AdlStatus Open(uint32_t flags, uint8_t function = 0) {
    handle = nullptr;
    return AdlInitializeAdapter(adapter_test::At(1, 0, function), nullptr, &handle, flags);
  }
  ADL_XARN_ADAPTER_INTERFACE *Block() { return _AdlXarnInterface(handle); }
  xarn_hw *Hw() { return _AdlXarnHw(handle); }

  // BAR 0 of function 0 as the bus sees it, past the library.
  uint32_t Bar0(uint32_t offset) { return CpuReadPhysical32(kRegisterBar + offset); }
  void SetBar0(uint32_t offset, uint32_t value) { CpuWritePhysical32(kRegisterBar + offset, value); }
  uint32_t Msix(uint32_t offset) { return CpuReadPhysical32(kMsixBar + offset); }

  // What the adapter library wrote to "DEZUD.LOG" so far.
  std::string Log() {
    AdlDebugCloseSdkLog();
    std::ifstream in(dir_ / "DEZUD.LOG");
    std::string text((std::istreambuf_iterator<char>(in)), {});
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

}  // namespace xarn_module_test
