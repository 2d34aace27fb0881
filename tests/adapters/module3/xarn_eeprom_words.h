// The EEPROM checksum of the 10 GbE controllers, as tests state it for the words they build.
#pragma once

#include <cstdint>
#include <vector>

namespace xarn_module_test {

constexpr uint32_t kChecksumWord = 0x3F;

// The checksum the controller keeps in word 0x3F: words 0-0x3E and the sections that pointer
// words 3-0x0E name (length in the section's first word) add up to 0xBABA.
inline uint16_t Checksum(const std::vector<uint16_t> &w) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kChecksumWord; ++i) sum = static_cast<uint16_t>(sum + w[i]);
  for (uint32_t p = 3; p <= 0x0E; ++p) {
    const uint16_t pointer = w[p];
    if (pointer == 0 || pointer == 0xFFFF || pointer >= w.size()) continue;
    const uint16_t length = w[pointer];
    if (length == 0 || length == 0xFFFF) continue;
    for (uint32_t j = pointer + 1u; j <= pointer + length && j < w.size(); ++j) sum = static_cast<uint16_t>(sum + w[j]);
  }
  return static_cast<uint16_t>(0xBABA - sum);
}

}  // namespace xarn_module_test
