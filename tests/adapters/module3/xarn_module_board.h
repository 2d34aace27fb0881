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
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/link_eeprom_flash_i.h"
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

// Polls a transmit waits for its confirmation: ample for a looped-back frame, so only a frame that
// never goes out times out.
constexpr uint32_t kLoopbackConfirmPolls = 500;

// Link settings that auto-negotiate 10 Gb/s with the given loopback.
inline AdlLinkSettings LinkSettings(uint32_t loopback) {
  AdlLinkSettings s{};
  s.Size = ADL_XARN_LINK_SETTINGS_SIZE;
  s.AutoNegEnabled = 1;
  s.AutoNegAdvertisedSpeedDuplex = 0x80;
  s.ForcedSpeedDuplex = ADL_XARN_SPEED_NOT_IN_FORCE;
  s.LoopbackMode = loopback;
  return s;
}

// Every frame sent comes back in the MAC, so one controller serves as both ends.
inline void ResetLinkInMacLoopback(AdlAdapterHandle *handle) {
  AdlLinkSettings settings = LinkSettings(ADL_XARN_LOOPBACK_MAC);
  ASSERT_EQ(AdlResetLink(handle, &settings, nullptr), ADL_SUCCESS);
}

inline void UnitsOn(AdlAdapterHandle *handle) {
  ASSERT_EQ(AdlSetTransmitUnit(handle, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(handle, 1), ADL_SUCCESS);
}

// A full open and reset with the link in MAC loopback. The units stay off: some tests set queues
// or descriptor types before switching them on.
inline void StartInMacLoopback(ModuleBoard &b) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(ResetLinkInMacLoopback(b.handle));
}

// Sends the whole frame on transmit queue 0 and waits until the controller confirms it.
inline void Transmit(AdlAdapterHandle *handle, std::vector<uint8_t> &frame) {
  ASSERT_EQ(AdlTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), static_cast<uint32_t>(frame.size()),
                                             kLoopbackConfirmPolls, nullptr),
            ADL_SUCCESS);
}

// What one read of a receive queue gave: its status, and the length and flags it reported.
struct Received {
  AdlStatus status;
  uint32_t length, flags;
};

// Reads the next frame of receive queue `queue` into `got`, offering the whole buffer.
inline Received Receive(AdlAdapterHandle *handle, uint32_t queue, std::vector<uint8_t> &got) {
  Received r{ADL_SUCCESS, static_cast<uint32_t>(got.size()), 0};
  r.status = AdlReceiveDataOnQueue(handle, queue, got.data(), &r.length, &r.flags);
  return r;
}

}  // namespace xarn_module_test
