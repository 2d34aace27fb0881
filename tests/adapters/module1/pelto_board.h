// A board with one fast-Ethernet controller ([nic0] family = pelto at 1:0.0) that the adapter
// library opens through module 1, as a caller would: its IDs, EEPROM words and PHY are the test's.
// The module's traces go to a file in the board directory (TakeTrace); every global the tests
// touch is put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/pelto/pelto_controller.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/module_board.h"

namespace pelto_test {

// Every area the module traces in.
constexpr uint32_t kTraceMask = 0x10000 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x20 | 0x180 | 0x200000;
constexpr uint64_t kRegisterBar = 0xF7E00000;
constexpr uint16_t kIoBar = 0xE000;
// A 10/100 PHY that keeps its link in the standard registers.
constexpr uint32_t kPlainPhy = 0x02A80154;
constexpr AdlStatus kInvalidHandle = 0xC86A2001, kStartRequired = 0xC86A2003, kInvalidRegister = 0xC86A2006,
                    kIndexBad = 0xC86A200A, kWriteFailure = 0xC86A200C, kUnavailable = 0xC86A2014,
                    kNotImplemented = 0xC86A0003, kNotEnoughSpace = 0xC86A0002, kTimeout = 0xC86A0004;

struct Nic {
  uint16_t device = 0x1229;
  uint8_t revision = 8;
  uint16_t subsystem_vendor = 0x8086, subsystem = 0x0001;
  uint32_t eeprom_words = 64;
  uint32_t phy_id = kPlainPhy;
  uint32_t phy_addr = 1;
  std::string extra;  // more [nic0] lines (faults, link partner)
};

// An EEPROM image: the station address 00-A0-C9-11-22-33 in words 0-2, the given words, the rest
// 0, and the checksum word that makes the words add up to 0xBABA.
inline std::vector<uint16_t> Image(uint32_t words, const std::vector<std::pair<uint32_t, uint16_t>> &set = {}) {
  std::vector<uint16_t> image(words, 0);
  image[0] = 0xA000;
  image[1] = 0x11C9;
  image[2] = 0x3322;
  for (auto [word, value] : set) image[word] = value;
  uint16_t sum = 0;
  for (uint32_t w = 0; w + 1 < words; ++w) sum = static_cast<uint16_t>(sum + image[w]);
  image[words - 1] = static_cast<uint16_t>(0xBABA - sum);
  return image;
}

class PeltoBoard : public adapter_test::ModuleBoard {
 public:
  explicit PeltoBoard(const Nic &nic = {}, const std::vector<uint16_t> &eeprom = {})
      : ModuleBoard("pelto", Ini(nic), kTraceMask,
                    eeprom.empty() && nic.eeprom_words != 0 ? Image(nic.eeprom_words) : eeprom) {}
  ~PeltoBoard() {
    if (handle != nullptr) AdlReleaseAdapter(handle);
  }

  static std::string Ini(const Nic &nic) {
    char text[512];
    snprintf(text, sizeof(text),
             "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
             "[nic0]\npresent = 1\nfamily = pelto\nmsix_bar = 0\nvendor_id = 0x8086\ndevice_id = 0x%04X\n"
             "revision_id = %u\nsubsystem_vendor_id = 0x%04X\nsubsystem_id = 0x%04X\neeprom_words = %u\n"
             "eeprom_kind = microwire\nphy_id = 0x%08X\nphy_addr = %u\n",
             nic.device, nic.revision, nic.subsystem_vendor, nic.subsystem, nic.eeprom_words, nic.phy_id, nic.phy_addr);
    return text + nic.extra;
  }

  // Opens the controller through the library; the handle is released at the end.
  AdlStatus Open(uint32_t flags = ADL_INIT_EEPROM) {
    return AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &handle, flags);
  }
  // Opens it with a command-block ring of the default size, as a caller that starts it does.
  void OpenWithRing(uint32_t flags = ADL_INIT_EEPROM) {
    ASSERT_EQ(Open(flags), ADL_SUCCESS);
    ASSERT_EQ(AdlAllocateTransmitResources(handle, 0, 0), ADL_SUCCESS);
  }
  ADL_PELTO_ADAPTER_INTERFACE &Private() { return *_AdlPeltoInterface(handle); }

  void Advance(uint64_t us) { board.machine().clock().Advance(us * 1000); }
  uint64_t LiveBlocks() { return board.firmware().pool().LiveBlocks(); }
  sim::PeltoState State() {
    sim::PeltoState state;
    EXPECT_TRUE(sim::PeltoSnapshot(board.machine(), 0, 0, &state));
    return state;
  }
  // Byte `offset` of the control block as memory BAR 0 shows it, past the module.
  uint8_t Bar0(uint32_t offset) { return static_cast<uint8_t>(board.machine().ReadPhysical(kRegisterBar + offset, 1)); }

  AdlAdapterHandle *handle = nullptr;
};

inline size_t Occurrences(const std::string &text, const std::string &what) {
  return adapter_test::Occurrences(text, what);
}

}  // namespace pelto_test
