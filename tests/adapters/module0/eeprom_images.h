// EEPROM contents for the gigabit module's EEPROM tests: images with the board's address and a
// right checksum, and the board's EEPROM file as it stands after the machine saves.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/gigabit_module_board.h"

namespace gigabit_eeprom_test {

constexpr uint32_t kOpen = 0xB8000000u;  // full initialisation with EEPROM access
constexpr uint32_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumSum = 0xBABA;
// The board's address 00:1B:21:3C:4D:5E, low byte first in words 0-2.
constexpr uint16_t kAddressWords[3] = {0x1B00, 0x3C21, 0x5E4D};

inline uint16_t Sum(const std::vector<uint16_t> &words, uint32_t last = kChecksumWord) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i <= last; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  return sum;
}

inline void SetChecksum(std::vector<uint16_t> &words) {
  words[kChecksumWord] = static_cast<uint16_t>(kChecksumSum - Sum(words, kChecksumWord - 1));
}

// Words i hold 0x0100 + i (a value of their own) past the address, with a right checksum.
inline std::vector<uint16_t> Image(size_t count) {
  std::vector<uint16_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(0x0100 + i);
  for (int i = 0; i < 3; ++i) words[i] = kAddressWords[i];
  SetChecksum(words);
  return words;
}

// The board's EEPROM file after the machine saved it.
inline std::vector<uint16_t> FileWords(gigabit_module_test::ModuleBoard &b) {
  b.board.Save();
  std::ifstream in("nic0-eeprom.bin", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return words;
}

// The word addresses EEWR was started with, from the writes the board recorded.
inline std::vector<uint32_t> EewrWords(const gigabit_module_test::ModuleBoard &b) {
  constexpr uint32_t kEewr = 0x102C, kStart = 1, kAddressMask = 0x3FFF, kAddressShift = 2;
  std::vector<uint32_t> words;
  for (uint32_t value : b.WritesTo(kEewr))
    if (value & kStart) words.push_back((value >> kAddressShift) & kAddressMask);
  return words;
}

}  // namespace gigabit_eeprom_test
