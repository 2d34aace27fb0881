// A board with one simulated gigabit controller that the adapter library opens through its
// module 0, as a caller of the adapter API does: AdlInitializeAdapter on the controller's
// location with the real PCI IDs. The adapter trace goes to "DEZUD.LOG" in the board directory
// (the working directory while the test runs) under ZR_DEBUG_LOG = 0xFFFFFFFF; registers are
// checked through BAR 0 and the machine's counters as the board saves them. Every global touched
// is put back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_function.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "src/efi/efidevice_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"
#include "uefi/cpu.h"

namespace gigabit_module_test {

constexpr uint64_t kRegisterBar = 0xF7E00000;
constexpr char kEveryTrace[] = "0xFFFFFFFF";

// The board text of one gigabit controller with the given IDs and personality, and extra
// [nic0] lines.
inline std::string Board(const std::string &personality, uint16_t device_id, const std::string &nic_lines = "") {
  char ids[64];
  std::snprintf(ids, sizeof(ids), "vendor_id = 0x8086\ndevice_id = 0x%04X\n", device_id);
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + std::string(ids) +
         "gigabit = " + personality + "\n" + nic_lines;
}

class ModuleBoard {
 public:
  explicit ModuleBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = {}) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-gigabit-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "board.ini") << ini;
    if (!eeprom.empty()) {
      std::ofstream out(dir_ / "nic0-eeprom.bin", std::ios::binary);
      for (uint16_t w : eeprom) out.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
    }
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
    // The release may still write through a recording handle.
    for (AdlAdapterHandle *h : AdlHandleTable)
      if (h != nullptr) (void)AdlReleaseAdapter(h);
    if (current_ == this) current_ = nullptr;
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

  // BAR 0 of function 0 as the bus sees it, past the library.
  uint32_t Bar0(uint32_t offset) { return CpuReadPhysical32(kRegisterBar + offset); }
  void SetBar0(uint32_t offset, uint32_t value) { CpuWritePhysical32(kRegisterBar + offset, value); }
  sim::NicRegisterFile &Registers(uint8_t function = 0) {
    return static_cast<sim::NicFunction *>(board.machine().FindPciFunction({0, 1, 0, function}))->registers();
  }

  // What the adapter library wrote to "DEZUD.LOG" so far.
  std::string Log() {
    AdlDebugCloseSdkLog();
    std::ifstream in(dir_ / "DEZUD.LOG");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    AdlDebugOpenSdkLog();
    return text;
  }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  // A counter as the board writes it when it saves (the firmware's view, pool.live_blocks).
  uint64_t SavedCounter(const std::string &name) {
    board.Save();
    return Counter(name);
  }

  // From now on every register write through the handle's slot is noted (in order) before it
  // goes on to the module's routine; for write-only registers the bus cannot show.
  struct RegisterWrite {
    uint32_t offset, value;
  };
  void RecordWrites() {
    current_ = this;
    module_write_ = handle->Operations.WriteMacRegister32;
    handle->Operations.WriteMacRegister32 = NoteWrite;
  }
  std::vector<uint32_t> WritesTo(uint32_t offset) const {
    std::vector<uint32_t> values;
    for (const RegisterWrite &w : writes)
      if (w.offset == offset) values.push_back(w.value);
    return values;
  }

  sim::Board board;
  AdlAdapterHandle *handle = nullptr;
  std::vector<RegisterWrite> writes;

 private:
  static AdlStatus NoteWrite(AdlAdapterHandle *h, uint32_t offset, uint32_t value) {
    // The release in the destructor still writes through the slot after the noting stopped.
    if (current_ != nullptr) current_->writes.push_back({offset, value});
    return module_write_(h, offset, value);
  }

  static inline int serial_ = 0;
  static inline ModuleBoard *current_ = nullptr;
  static inline AdlStatus (*module_write_)(AdlAdapterHandle *, uint32_t, uint32_t) = nullptr;
  testing_support::PlatformGlobals globals_;
  testing_support::RestoreEnvironment debug_log_{"ZR_DEBUG_LOG"};
  std::filesystem::path dir_, previous_dir_;
  std::string error_;
  bool ok_ = false;
};

}  // namespace gigabit_module_test
