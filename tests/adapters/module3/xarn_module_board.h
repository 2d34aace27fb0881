// A board with one simulated 10 GbE controller that the adapter library opens through its module
// 3, as a caller of the adapter API does: AdlInitializeAdapter on the controller's location with
// the PCI IDs the board gives. The adapter trace goes to "DEZUD.LOG" in the board directory (the
// working directory while the test runs) under ZR_DEBUG_LOG = 0xFFFFFFFF; registers are checked
// through BAR 0 and the machine's counters. Every global touched is put back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
#include "tests/support/sdk_log_board.h"
#include "uefi/cpu.h"

namespace xarn_module_test {

constexpr uint64_t kRegisterBar = 0xF7E00000;
constexpr uint64_t kMsixBar = 0xF7E20000;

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

class ModuleBoard : public adapter_test::SdkLogBoard {
 public:
  explicit ModuleBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = {})
      : SdkLogBoard("xarn-module", ini, eeprom) {}

  ADL_XARN_ADAPTER_INTERFACE *Block() { return _AdlXarnInterface(handle); }
  xarn_hw *Hw() { return _AdlXarnHw(handle); }

  // BAR 0 of function 0 as the bus sees it, past the library.
  uint32_t Bar0(uint32_t offset) { return CpuReadPhysical32(kRegisterBar + offset); }
  void SetBar0(uint32_t offset, uint32_t value) { CpuWritePhysical32(kRegisterBar + offset, value); }
  uint32_t Msix(uint32_t offset) { return CpuReadPhysical32(kMsixBar + offset); }
};

}  // namespace xarn_module_test
