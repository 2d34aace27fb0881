/*
 * Writes GbE NVM banks into a byte buffer, putting each field into 16-bit little-endian words. The
 * checksum word is computed last, over the words already written. As a result, GbeWordSum of a
 * finished bank gives 0xBABA unless the bank asked for a bad checksum.
 */
#include "sim/builders/gbe_builder.h"

#include <cstring>

namespace sim {

namespace {

uint16_t Word(const uint8_t *bank, unsigned index) {
  return static_cast<uint16_t>(bank[2 * index] | bank[2 * index + 1] << 8);
}

void PutWord(uint8_t *bank, unsigned index, uint16_t value) {
  bank[2 * index] = static_cast<uint8_t>(value);
  bank[2 * index + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint16_t GbeChecksumWord(const uint8_t *bank) {
  uint16_t sum = 0;
  for (unsigned i = 0; i < kGbeBankWords - 1; ++i) sum = static_cast<uint16_t>(sum + Word(bank, i));
  // Arithmetic wraps at 16 bits: if words 0x00-0x3E sum to 0x1234, the checksum is 0xA886.
  return static_cast<uint16_t>(kGbeChecksumTarget - sum);
}

uint16_t GbeWordSum(const uint8_t *bank) {
  uint16_t sum = 0;
  for (unsigned i = 0; i < kGbeBankWords; ++i) sum = static_cast<uint16_t>(sum + Word(bank, i));
  return sum;
}

void WriteGbeBank(const GbeBank &bank, uint8_t *at) {
  // Zeroing first makes every unset word count as 0 in the checksum.
  std::memset(at, 0, 2 * kGbeBankWords);
  std::memcpy(at, bank.mac.data(), 6);
  PutWord(at, 0x0B, bank.subsystem_id);
  PutWord(at, 0x0C, bank.subsystem_vendor_id);
  // The validity byte is the high byte of word 0x13, at byte offset 0x27.
  at[2 * 0x13 + 1] = bank.validity;
  uint16_t checksum = GbeChecksumWord(at);
  // Adding 1 makes the bank sum 0xBABB instead of 0xBABA.
  PutWord(at, 0x3F, bank.checksum ? checksum : static_cast<uint16_t>(checksum + 1));
}

bool WriteGbeRegion(const GbeBank &bank1, const GbeBank &bank2, uint8_t *region, size_t region_size) {
  // An odd size is refused so both halves are equal. 256 bytes is the least that holds two
  // 128-byte banks.
  if (region_size < 4 * kGbeBankWords || region_size % 2 != 0) return false;
  std::memset(region, 0xFF, region_size);
  WriteGbeBank(bank1, region);
  WriteGbeBank(bank2, region + region_size / 2);
  return true;
}

}  // namespace sim
