// A board with one queue-pair 10 GbE controller (0x1678:0x0110, [nic0] family = sepra) whose
// ports the tests open through the adapter library, as a caller does: an EEPROM image with its
// five sections laid out from word 0 = 0x0085, and a programmed 1 MiB flash image. The board is
// a directory of its own (the EEPROM and flash files are looked at there); the adapter trace goes
// to a file there. Every global the tests touch is put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/module4/sepra_flash.h"
#include "adapters/module4/sepra_i.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"
#include "tests/support/module_board.h"

namespace sepra_test {

constexpr uint32_t kFlashSize = 0x100000;
constexpr uint32_t kEepromWords = 1024;
constexpr uint32_t kOpenFlags = ADL_INIT_FULL | ADL_INIT_FLASH;
// The sections the image lays out, and section 2's start.
constexpr uint16_t kSectionStarts[5] = {41, 49, 113, 145, 265};
constexpr uint32_t kS2 = 49;
constexpr uint16_t kSignatures[5] = {0x5746, 0x5753, 0x414D, 0x4F52, 0x464E};
// Trace areas: initialise, flash and EEPROM.
constexpr uint32_t kTraceMask = 0x200 | 0x80000 | 0x40000;

// Statuses.
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kTimeout = 0xC86A0004u;
constexpr AdlStatus kInvalidMacRegister = 0xC86A2006u;
constexpr AdlStatus kEepromIndexBad = 0xC86A200Au;
constexpr AdlStatus kEepromImageBad = 0xC86A200Bu;
constexpr AdlStatus kFlashImageBad = 0xC86A2010u;
constexpr AdlStatus kFeatureNotSupported = 0xC86A2026u;

// Word 0 = 0x0085: section 1 at 4 * (5 * 2) + 1 = 41. Headers: section 1 L 2 C 0 (section 2 at
// 49), section 2 L 16 C 0 (section 3 at 113), section 3 L 4 C 1 (section 4 at 145), section 4
// L 8 C 0 (section 5 at 145 + 4 * 30 = 265). Section 2 holds the station address
// 00:12:34:56:78:9A and a checksum that holds.
inline std::vector<uint16_t> EepromImage() {
  std::vector<uint16_t> words(kEepromWords, 0);
  for (uint32_t i = 0; i < kEepromWords; ++i) words[i] = static_cast<uint16_t>(0x1000 + i);
  words[0] = 0x0085;
  const uint16_t headers[4] = {0x0002, 0x0010, 0x0104, 0x0008};
  for (int s = 0; s < 5; ++s) {
    if (s < 4) words[kSectionStarts[s] + 1] = headers[s];
    words[kSectionStarts[s] + 2] = kSignatures[s];
  }
  words[kS2 + 5] = 0x0012;
  words[kS2 + 6] = 0x3456;
  words[kS2 + 7] = 0x789A;
  uint16_t sum = 0;
  for (uint32_t w = kS2; w < kS2 + 63; ++w) sum = static_cast<uint16_t>(sum + words[w]);
  words[kS2 + 63] = sum;
  return words;
}

// Flash bytes that tell their offsets apart and are never 0xFF.
inline std::vector<uint8_t> FlashImage() {
  std::vector<uint8_t> bytes(kFlashSize);
  for (uint32_t i = 0; i < kFlashSize; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + (i >> 9)) % 0xFF);
  return bytes;
}

// flash_size: the serial part's size (the module knows a 1 MiB part whatever is fitted). Two
// functions unless nic_lines names the count; no wire on the ports (link_partner = 0) unless
// nic_lines names a partner.
inline std::string BoardText(const std::string &nic_lines, size_t flash_size) {
  std::string functions = nic_lines.find("functions =") == std::string::npos ? "functions = 2\n" : "";
  if (nic_lines.find("link_partner =") == std::string::npos) functions += "link_partner = 0\n";
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
         "[nic0]\npresent = 1\nvendor_id = 0x1678\ndevice_id = 0x0110\nfamily = sepra\n" +
         functions + "eeprom_words = 1024\nspi_flash_jedec_id = 0x202014\nspi_flash_size = " +
         std::to_string(flash_size) + "\n" + nic_lines + "[firmware]\nnetwork_drivers = 2\n";
}

class SepraBoard : public adapter_test::ModuleBoard {
 public:
  // eeprom, flash: the image files (empty: the board creates them erased); the flash image's
  // size is the part's.
  explicit SepraBoard(const std::string &nic_lines = "", const std::vector<uint16_t> &eeprom = EepromImage(),
                      const std::vector<uint8_t> &flash = FlashImage())
      : ModuleBoard("sepra", BoardText(nic_lines, flash.empty() ? kFlashSize : flash.size()), kTraceMask, eeprom,
                    flash) {}

  // Opens port (function) 0 or 1; the test fails on a refused open.
  AdlAdapterHandle *Open(uint8_t port = 0, uint32_t flags = kOpenFlags) {
    AdlAdapterHandle *handle = nullptr;
    const AdlStatus status = AdlInitializeAdapter(adapter_test::At(1, 0, port), nullptr, &handle, flags);
    EXPECT_EQ(status, ADL_SUCCESS) << "port " << int(port);
    return status == ADL_SUCCESS ? handle : nullptr;
  }
};

}  // namespace sepra_test
