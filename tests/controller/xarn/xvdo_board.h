// A flash-backed controller (integrated-copper or newest family) on a board made for the test:
// its serial flash file laid down outside the board directory with an image in bank 0, the
// record initialised as module 3 leaves it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_xvdo.h"
#include "tests/controller/xarn/xarn_board.h"

namespace xarn_test {

constexpr uint32_t kWords = 2048;
constexpr uint16_t kSkippedSection = 0x100, kCountedSection = 0x200, kTooLongSection = 0x7FE;

// An image of kWords words, valid as bank 0: word 0 carries the bank signature (bits 7:6 = 01b),
// pointer 4 leads to a section the family leaves out, pointer 6 to one it counts, pointer 7 to one
// that would reach the end of the image. The checksum word is right for the family's rule.
inline std::vector<uint16_t> Image() {
  std::vector<uint16_t> w(kWords, 0);
  w[0] = 0x0040;
  for (uint16_t p = 3; p <= 14; ++p) w[p] = 0xFFFF;
  w[4] = kSkippedSection;
  w[6] = kCountedSection;
  w[7] = kTooLongSection;
  w[kSkippedSection] = 2;
  w[kSkippedSection + 1] = 0x1111;
  w[kSkippedSection + 2] = 0x2222;
  w[kCountedSection] = 3;
  w[kCountedSection + 1] = 0x0100;
  w[kCountedSection + 2] = 0x0200;
  w[kCountedSection + 3] = 0x0300;
  w[kTooLongSection] = 2;
  w[kTooLongSection + 1] = 0x5555;
  uint16_t sum = 0;
  for (uint16_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + w[i]);
  sum = static_cast<uint16_t>(sum + 0x0600);  // the counted section's words
  w[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  return w;
}

// The serial flash of the board, outside the board directory so the test can lay bank 0 down
// before power-on and read both banks after.
struct FlashFile {
  explicit FlashFile(const std::vector<uint16_t> &bank0) {
    path = std::filesystem::temp_directory_path() / ("kiv-xvdo-flash-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".bin");
    std::vector<char> bytes(kFlashBytes, static_cast<char>(0xFF));
    for (size_t i = 0; i < bank0.size(); ++i) {
      bytes[2 * i] = static_cast<char>(bank0[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(bank0[i] >> 8);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~FlashFile() { std::filesystem::remove(path); }
  std::vector<uint16_t> Bank(uint32_t bank) const {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(bank * kWords * 2));
    std::vector<uint16_t> words(kWords);
    for (uint16_t &w : words) {
      int lo = in.get(), hi = in.get();
      w = static_cast<uint16_t>(lo | hi << 8);
    }
    return words;
  }
  static constexpr uint32_t kFlashBytes = 0x10000;
  static inline int serial = 0;
  std::filesystem::path path;
};

// personality xvdo or xveu.
inline std::unique_ptr<XarnBoard> XvdoBoard(const FlashFile &flash, const std::string &keys = "", uint8_t revision = 1,
                                            const std::string &personality = "xvdo", uint16_t device_id = 0x1528) {
  auto b = std::make_unique<XarnBoard>(NicBoard(personality, "eeprom_words = 2048\nspi_flash_jedec_id = 0xEF4015\n"
                                                        "spi_flash_size = 0x10000\nflash_image = " +
                                                            flash.path.string() + "\n" + keys),
                                       device_id);
  if (!b->ok()) return b;
  b->hw->revision_id = revision;
  EXPECT_EQ(xarn_init_shared_code(b->hw.get()), XARN_SUCCESS);
  return b;
}

// SW_FW_SYNC without its register semaphore: the read takes the semaphore, the write gives it back.
inline uint32_t Sync(XarnBoard &b) {
  const uint32_t value = b.Bar0(XARN_SW_FW_SYNC) & ~XARN_SWFW_REGSMP;
  b.SetBar0(XARN_SW_FW_SYNC, value);
  return value;
}

}  // namespace xarn_test
