// Builds the GbE region's NVM banks: two banks of equal size, each beginning with 64 16-bit
// little-endian words that hold the MAC address (words 0-2), the subsystem ID (word 0x0B) and
// subsystem vendor ID (word 0x0C), the validity byte (high byte of word 0x13: valid when not
// 0xFF and bits 7-6 are 10) and the checksum word 0x3F that makes the 16-bit sum of words
// 0x00-0x3F equal 0xBABA.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

constexpr uint32_t kGbeBankWords = 64;
constexpr uint16_t kGbeChecksumTarget = 0xBABA;
constexpr uint8_t kGbeBankValid = 0x80;    // bits 7-6 = 10
constexpr uint8_t kGbeBankInvalid = 0xFF;  // erased marker

struct GbeBank {
  std::array<uint8_t, 6> mac{0x00, 0x15, 0x17, 0x00, 0x00, 0x01};
  uint16_t subsystem_id = 0x0000;
  uint16_t subsystem_vendor_id = 0x8086;
  uint8_t validity = kGbeBankValid;
  bool checksum = true;  // false leaves the checksum word wrong on purpose
};

// The checksum word for words 0x00-0x3E of a bank: 0xBABA minus their 16-bit sum.
uint16_t GbeChecksumWord(const uint8_t *bank);
// The 16-bit sum of words 0x00-0x3F (0xBABA in a good bank).
uint16_t GbeWordSum(const uint8_t *bank);

// Writes one bank's first 128 bytes; the rest of the bank is left as it is.
void WriteGbeBank(const GbeBank &bank, uint8_t *at);
// Fills a GbE region: both halves erased, then bank 1 at the start and bank 2 at the middle.
// Returns false when the region cannot hold two banks.
bool WriteGbeRegion(const GbeBank &bank1, const GbeBank &bank2, uint8_t *region, size_t region_size);

}  // namespace sim
