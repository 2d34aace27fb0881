// An NVM image that a test builds and hands to the board as its flash part (an absolute
// flash_image path), with the module pointer words the 40 GbE module follows:
//   region 14 (pointer 0x46) at 64 KB, 16 units of 4 KB; modules 1-6 in its first six units
//   region 13 (pointer 0x40) at 256 KB, 32 units
//   module 11 (pointer 0x3D) at 0x9000; modules 15 and 16 have pointer and size words
//   the checksum pointer (0x2F) 0x1000, the MAC pointers (0x27, 0x28, 0x37) word blocks
// Every other shadow-RAM word holds a pattern of its index; the checksum word is right.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/nic/quarv/quarv_nvm.h"

namespace quarv_module_test {

constexpr uint32_t kRegion14 = 0x10000, kRegion13 = 0x40000;
// Where module n (1-6) lives, in the order of their pointer words.
constexpr uint32_t ModuleAt(uint32_t module) { return kRegion14 + (module - 1) * 0x1000; }

class NvmImage {
 public:
  explicit NvmImage(uint32_t size = 1u << 20, uint32_t shadow_words = 16384) : bytes(size, 0xFF), words_(shadow_words) {
    path_ = std::filesystem::temp_directory_path() /
            ("kiv-quarv-nvm-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_) + ".bin");
    for (uint32_t i = 0; i < shadow_words; ++i) Put(i, static_cast<uint16_t>(i * 7 + 0x1000));
    const uint16_t module_words[] = {0x03, 0x04, 0x09, 0x07, 0x0E, 0x0F};
    for (uint32_t m = 1; m <= 6; ++m) Put(module_words[m - 1], static_cast<uint16_t>(0x8000 | ModuleAt(m) >> 12));
    Put(0x46, 0x8000 | kRegion14 >> 12);
    Put(0x47, 16);
    Put(0x40, 0x8000 | kRegion13 >> 12);
    Put(0x41, 32);
    Put(0x3D, 0x9000);
    Put(0x44, 0x8000 | 0xA0);
    Put(0x45, 2);
    Put(0x42, 0x8000 | 0xB0);
    Put(0x43, 3);
    Put(0x2F, 0x1000);
    Put(0x27, 0x100);
    Put(0x28, 0x110);
    Put(0x37, 0x120);
    Seal();
    // The modules hold a byte pattern of their own, on a part large enough to hold them.
    for (uint32_t at = kRegion14; at < kRegion14 + 6 * 0x1000 && at < size; ++at) bytes[at] = static_cast<uint8_t>(at >> 12 ^ at);
  }
  ~NvmImage() { std::filesystem::remove(path_); }
  NvmImage(const NvmImage &) = delete;
  NvmImage &operator=(const NvmImage &) = delete;

  void Put(uint32_t word, uint16_t value) {
    bytes[2 * word] = static_cast<uint8_t>(value);
    bytes[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  }
  uint16_t Word(uint32_t word) const { return static_cast<uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8); }
  // The checksum word over the shadow RAM as it is now.
  void Seal() { Put(0x3F, sim::QuarvNvm::ChecksumOf(Shadow())); }
  std::vector<uint16_t> Shadow() const {
    std::vector<uint16_t> shadow(words_);
    for (uint32_t i = 0; i < words_; ++i) shadow[i] = Word(i);
    return shadow;
  }

  // The board line that fits this part, after writing it.
  std::string Lines() {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    return "flash_image = " + path_.string() + "\nspi_flash_size = " + std::to_string(bytes.size()) + "\n";
  }
  // What the part holds now.
  std::vector<uint8_t> Saved() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  static uint16_t WordOf(const std::vector<uint8_t> &saved, uint32_t word) {
    return static_cast<uint16_t>(saved[2 * word] | saved[2 * word + 1] << 8);
  }

  std::vector<uint8_t> bytes;

 private:
  static inline int serial_ = 0;
  uint32_t words_;
  std::filesystem::path path_;
};

}  // namespace quarv_module_test
