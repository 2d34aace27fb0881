// A board with one simulated gigabit controller that the adapter library opens through its
// module 0, as a caller of the adapter API does: AdlInitializeAdapter on the controller's
// location with the real PCI IDs. The adapter trace goes to "DEZUD.LOG" in the board directory
// (the working directory while the test runs) under ZR_DEBUG_LOG = 0xFFFFFFFF; registers are
// checked through BAR 0 and the machine's counters as the board saves them. Every global touched
// is put back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "tests/support/sdk_log_board.h"
#include "uefi/cpu.h"

namespace gigabit_module_test {

constexpr uint64_t kRegisterBar = 0xF7E00000;

// The board text of one gigabit controller with the given IDs and personality, and extra
// [nic0] lines.
inline std::string Board(const std::string &personality, uint16_t device_id, const std::string &nic_lines = "") {
  char ids[64];
  std::snprintf(ids, sizeof(ids), "vendor_id = 0x8086\ndevice_id = 0x%04X\n", device_id);
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + std::string(ids) +
         "gigabit = " + personality + "\n" + nic_lines;
}

class ModuleBoard : public adapter_test::SdkLogBoard {
 public:
  explicit ModuleBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = {})
      : SdkLogBoard("gigabit", ini, eeprom) {}
  ~ModuleBoard() {
    if (current_ == this) current_ = nullptr;
  }

  // BAR 0 of function 0 as the bus sees it, past the library.
  uint32_t Bar0(uint32_t offset) { return CpuReadPhysical32(kRegisterBar + offset); }
  void SetBar0(uint32_t offset, uint32_t value) { CpuWritePhysical32(kRegisterBar + offset, value); }
  sim::NicRegisterFile &Registers(uint8_t function = 0) {
    return static_cast<sim::NicFunction *>(board.machine().FindPciFunction({0, 1, 0, function}))->registers();
  }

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

  std::vector<RegisterWrite> writes;

 private:
  static AdlStatus NoteWrite(AdlAdapterHandle *h, uint32_t offset, uint32_t value) {
    // The release in the destructor still writes through the slot after the noting stopped.
    if (current_ != nullptr) current_->writes.push_back({offset, value});
    return module_write_(h, offset, value);
  }

  static inline ModuleBoard *current_ = nullptr;
  static inline AdlStatus (*module_write_)(AdlAdapterHandle *, uint32_t, uint32_t) = nullptr;
};

}  // namespace gigabit_module_test
