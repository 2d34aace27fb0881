// The SPI NOR flash chips behind the controller: one or two components laid end to end in one
// linear address space, stored in one image file so the board's flash survives between runs.
//
// NOR rules: a program only clears bits (new = old & data), an erase sets a whole sector or block
// to 0xFF, a program never crosses a 256-byte page. Every operation reports the time the chip is
// busy under a typical-datasheet timing model; the caller decides what to do with that time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

// Typical datasheet figures of a 3 V serial NOR part (not the worst-case maxima).
struct FlashTiming {
  uint32_t read_clock_hz = 50000000;   // serial clock of the read and identification commands
  uint32_t program_setup_ns = 8000;    // fixed part of a page program
  uint32_t page_program_ns = 700000;   // a full 256-byte page program
  uint32_t erase_4k_ns = 45000000;     // 4 KB sector erase
  uint32_t erase_64k_ns = 150000000;   // 64 KB block erase
};

struct FlashComponentConfig {
  uint32_t jedec_id = 0xEF4017;  // manufacturer << 16 | memory type << 8 | capacity
  uint32_t size = 8u << 20;      // bytes
  uint32_t erase_granularity = 4096;  // smallest erase the part has: 4096 or 65536
  FlashTiming timing;
};

// Copies the bytes of one cycle (at most 64). A whole 64-byte cycle, what a dump or verify makes
// over and over, is a fixed-size copy the compiler does in a few moves instead of a library call.
inline void CopyCycleData(uint8_t *out, const uint8_t *in, uint32_t length) {
  if (length == 64) std::memcpy(out, in, 64);
  else std::memcpy(out, in, length);
}

// Time of a command on the serial clock, bits long.
inline uint64_t ClockNs(const FlashTiming &t, uint64_t bits) {
  return bits * 1000000000ull / (t.read_clock_hz ? t.read_clock_hz : 1);
}

constexpr uint32_t kFlashPageSize = 256;
constexpr uint32_t kFlashSectorSize = 4096;
constexpr uint32_t kFlashBlockSize = 65536;

class FlashArray {
 public:
  FlashArray() = default;
  ~FlashArray();
  FlashArray(const FlashArray &) = delete;
  FlashArray &operator=(const FlashArray &) = delete;

  // Sets up the components. With an image path the contents live in that file (mapped, so every
  // program and erase reaches the file at once, even when the run ends abruptly): an existing
  // file keeps its bytes, a missing or shorter file is extended with 0xFF. Without a path the
  // contents are erased memory. Returns false with a reason in error.
  bool Open(const std::vector<FlashComponentConfig> &components, const std::string &image_path,
            std::string *error);
  void Close();
  // Pushes the contents to the image file now (they reach it anyway when the flash closes).
  void Sync();

  uint32_t TotalSize() const { return total_size_; }
  size_t ComponentCount() const { return components_.size(); }
  const FlashComponentConfig &Component(size_t index) const { return components_[index]; }
  uint32_t ComponentBase(size_t index) const;
  // The component holding a flash address, or -1 beyond the flash. Every cycle asks, and most
  // flashes are one chip: the first is tried in line.
  int ComponentAt(uint32_t address) const {
    if (!components_.empty() && address < components_[0].size) return 0;
    return ComponentPastFirst(address);
  }

  // Raw contents, for builders, tests and power-on latching. Not a bus operation.
  uint8_t *Data() { return data_; }
  const uint8_t *Data() const { return data_; }

  // Bus operations. Each returns the busy time in nanoseconds; the caller has checked bounds.
  uint64_t Read(uint32_t address, uint8_t *out, uint32_t length) const {
    CopyCycleData(out, data_ + address, length);
    // Command, three address bytes and one dummy byte of a fast read, then the data.
    return ClockNs(components_[ComponentAt(address)].timing, 40 + 8ull * length);
  }
  uint64_t Program(uint32_t address, const uint8_t *in, uint32_t length);
  uint64_t Erase(uint32_t address, uint32_t block_size);  // erases the aligned block holding address
  uint64_t ReadId(uint32_t address, uint8_t *out, uint32_t length) const;

 private:
  int ComponentPastFirst(uint32_t address) const;

  std::vector<FlashComponentConfig> components_;
  uint32_t total_size_ = 0;
  uint8_t *data_ = nullptr;
  std::vector<uint8_t> memory_;  // when not backed by a file
  void *mapping_ = nullptr;
  size_t mapping_size_ = 0;
};

}  // namespace sim
