// A board with one simulated 10 GbE controller and its serial flash part, opened through module 3
// as xarn_module_board.h does. The part's contents, when given, are written to a file of their own
// before the board powers on; the MSI-X tables sit below the register range, which grows to hold
// the flash window behind the registers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "sim/nic/serial_flash_chip.h"
#include "tests/support/sdk_log_board.h"
#include "uefi/cpu.h"

namespace xarn_flash_test {

constexpr uint64_t kRegisterBar = 0xF7E00000;
constexpr uint64_t kMsixBar = 0xF7100000;

inline std::string FlashIni(const std::string &personality, uint16_t device_id, const std::string &nic_lines) {
  char ids[96];
  std::snprintf(ids, sizeof(ids), "vendor_id = 0x8086\ndevice_id = 0x%04X\n", device_id);
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + std::string(ids) +
         "msix_bar = " + std::to_string(kMsixBar) + "\nxarn = " + personality + "\n" + nic_lines;
}

// The part's contents in a file of their own, written before the board powers on; no line
// without contents (the part then starts erased).
struct FlashImageFile {
  explicit FlashImageFile(const std::vector<uint8_t> &flash) {
    if (flash.empty()) return;
    static int serial = 0;
    path = (std::filesystem::temp_directory_path() /
            ("kiv-xarn-flash-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".bin"))
               .string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(flash.data()), flash.size());
    line = "flash_image = " + path + "\n";
  }
  ~FlashImageFile() {
    if (!path.empty()) std::filesystem::remove(path);
  }
  std::string path, line;
};

// The file base comes first, so the image exists when the board base loads.
class FlashBoard : private FlashImageFile, public adapter_test::SdkLogBoard {
 public:
  FlashBoard(const std::string &ini, const std::vector<uint8_t> &flash = {}, const std::vector<uint16_t> &eeprom = {})
      : FlashImageFile(flash), SdkLogBoard("xarn-flash", ini + line, eeprom) {}

  xarn_hw *Hw() { return _AdlXarnHw(handle); }
  uint32_t Bar0(uint32_t offset) { return CpuReadPhysical32(kRegisterBar + offset); }
  void SetBar0(uint32_t offset, uint32_t value) { CpuWritePhysical32(kRegisterBar + offset, value); }
  // The part's cells as the board holds them.
  const uint8_t *Cells() { return sim::NicSerialFlashChip(board.machine(), 0)->flash().Data(); }
};

}  // namespace xarn_flash_test
