// A board with one first-generation 10 GbE controller (0x8086:0x1048, [nic0] family = tundo) on a
// 133 MHz PCI-X bus, with its 64-word Microwire EEPROM and, when a test asks, a parallel flash
// behind BAR 4 (msix_bar = 0 makes it the second memory BAR). The tests open it through the
// adapter library as a caller does. The board is a directory of its own; the adapter trace goes
// to a file there (one board at a time has it). Every global the tests touch is put back at the
// end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/module2/tundo_i.h"
#include "platform/adl_os.h"
#include "platform/pci_location.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_function.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/module_board.h"

namespace tundo_module_test {

// Statuses the module answers.
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u;
constexpr AdlStatus kInvalidHandle = 0xC86A2001u;
constexpr AdlStatus kInitializationFailed = 0xC86A2002u;
constexpr AdlStatus kInvalidMacRegister = 0xC86A2006u;
constexpr AdlStatus kNoLink = 0xC86A2008u;
constexpr AdlStatus kEepromIndexBad = 0xC86A200Au;
constexpr AdlStatus kFlashDoesNotExist = 0xC86A200Du;
constexpr AdlStatus kAllocationFailed = 0xC86A2013u;
constexpr AdlStatus kUnavailable = 0xC86A2014u;
constexpr AdlStatus kHardwareFailure = 0xC86A2019u;
constexpr AdlStatus kTransmitTimedOut = 0xC86A2024u;
constexpr AdlStatus kIoFailure = 0xC86A8002u;

constexpr uint32_t kFullFlags = ADL_INIT_FULL | ADL_INIT_FLASH | ADL_INIT_PCI_COMMAND;  // 0xC8000000
constexpr uint32_t kFlashBar = 0xF7D00000;
// Initialise, release, start, link, link state, frames and resources, and the controller code.
constexpr uint32_t kTraceMask = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x20 | 0x200000 | 0x40;

// A 64-word image: station address 00:1B:21:AA:BB:CC, the signature in word 10, device ID
// 0x1048 in word 13, word 15 as given (bits 9-10: the flash size limit) and the checksum in word
// 63 (spoilt when asked).
inline std::vector<uint16_t> EepromImage(uint16_t word15 = 0, bool good_checksum = true) {
  std::vector<uint16_t> words(ADL_TUNDO_EEPROM_WORDS, 0);
  words[0] = 0x1B00;
  words[1] = 0xAA21;
  words[2] = 0xCCBB;
  words[10] = 0x4000;
  words[13] = 0x1048;
  words[15] = word15;
  for (uint32_t i = 16; i < 63; ++i) words[i] = static_cast<uint16_t>(0x0100 + i);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  words[63] = static_cast<uint16_t>(0xBABA - sum + (good_checksum ? 0 : 1));
  return words;
}

// The lines of a parallel flash part behind BAR 4.
inline std::string FlashLines(const std::string &id, uint32_t size) {
  return "flash_bar = " + std::to_string(kFlashBar) + "\nparallel_flash_id = " + id +
         "\nparallel_flash_size = " + std::to_string(size) + "\n";
}

// nic_lines may name another bus.
inline std::string BoardText(const std::string &nic_lines) {
  const bool bus = nic_lines.find("pci_bus") != std::string::npos;
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
         "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x1048\nfamily = tundo\n"
         "eeprom_words = 64\neeprom_kind = microwire\nmsix_bar = 0\n" +
         std::string(bus ? "" : "pci_bus = pcix133\n") + nic_lines;
}

class TundoAdapterBoard : public adapter_test::ModuleBoard {
 public:
  explicit TundoAdapterBoard(const std::string &nic_lines = "",
                             const std::vector<uint16_t> &eeprom = EepromImage(), uint32_t trace_mask = kTraceMask)
      : ModuleBoard("tundo-module", BoardText(nic_lines), trace_mask, eeprom) {}

  static AdlDeviceLocation Location() { return adapter_test::At(1, 0, 0); }

  // Opens the controller; the test fails on a refused open.
  AdlAdapterHandle *Open(uint32_t flags = kFullFlags) {
    AdlAdapterHandle *handle = nullptr;
    const AdlStatus status = AdlInitializeAdapter(Location(), nullptr, &handle, flags);
    EXPECT_EQ(status, ADL_SUCCESS) << std::hex << flags;
    return status == ADL_SUCCESS ? handle : nullptr;
  }
  // Opens, starts and turns both units on: a link ready for frames.
  AdlAdapterHandle *OpenStarted() {
    AdlAdapterHandle *handle = Open();
    if (handle == nullptr) return nullptr;
    EXPECT_EQ(AdlStartAdapter(handle), ADL_SUCCESS);
    EXPECT_EQ(AdlSetTransmitUnit(handle, 1), ADL_SUCCESS);
    EXPECT_EQ(AdlSetReceiveUnit(handle, 1), ADL_SUCCESS);
    return handle;
  }

  // The controller's registers as the bus sees them (no counting, no hooks bypassed).
  sim::NicFunction &Function() {
    return *static_cast<sim::NicFunction *>(board.machine().FindPciFunction({0, 1, 0, 0}));
  }
  uint32_t Reg(uint32_t offset) { return Function().registers().Read(offset); }
  void SetReg(uint32_t offset, uint32_t value) { Function().registers().Write(offset, value); }
  uint32_t ConfigDword(uint32_t index) { return Function().ConfigRead(static_cast<uint16_t>(index * 4), 4); }
};

inline ADL_TUNDO_ADAPTER_INTERFACE *Interface(AdlAdapterHandle *handle) {
  return static_cast<ADL_TUNDO_ADAPTER_INTERFACE *>(handle->AdapterInterface);
}

}  // namespace tundo_module_test
