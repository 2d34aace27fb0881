/*
 * Holds the flash contents behind data_, either in memory_ or in a shared mapping of the image
 * file, with components_ giving each chip's size and timing in address order. Open checks the
 * layout and picks the storage, and Close releases either kind. The bus operations change bytes
 * through data_ and price the busy time from the timing of the chip that holds the address, as
 * found by ComponentAt.
 */
#include "sim/chipset/spi/flash_array.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {


FlashArray::~FlashArray() { Close(); }

void FlashArray::Sync() {
  if (mapping_) msync(mapping_, mapping_size_, MS_SYNC);
}

// Every field is reset whichever storage was used, so a failed Open leaves an empty flash rather
// than the previous one.
void FlashArray::Close() {
  if (mapping_) {
    msync(mapping_, mapping_size_, MS_SYNC);
    munmap(mapping_, mapping_size_);
  }
  mapping_ = nullptr;
  mapping_size_ = 0;
  memory_.clear();
  data_ = nullptr;
  components_.clear();
  total_size_ = 0;
}

bool FlashArray::Open(const std::vector<FlashComponentConfig> &components,
                      const std::string &image_path, std::string *error) {
  Close();
  if (components.empty() || components.size() > 2) {
    *error = "a flash has one or two components";
    return false;
  }
  uint64_t total = 0;
  for (const FlashComponentConfig &c : components) {
    if (c.size == 0 || c.size % kFlashBlockSize != 0) {
      *error = "a component size must be a non-zero multiple of 64 KB";
      return false;
    }
    if (c.erase_granularity != kFlashSectorSize && c.erase_granularity != kFlashBlockSize) {
      *error = "a component's erase granularity must be 4096 or 65536";
      return false;
    }
    total += c.size;
  }
  if (total > (1ull << 27)) {  // the controller's address register holds 27 bits
    *error = "the flash is larger than 128 MB";
    return false;
  }
  components_ = components;
  total_size_ = static_cast<uint32_t>(total);

  if (image_path.empty()) {
    memory_.assign(total_size_, 0xFF);
    data_ = memory_.data();
    return true;
  }

  int fd = open(image_path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) {
    *error = "cannot open flash image " + image_path + ": " + std::strerror(errno);
    components_.clear();
    total_size_ = 0;
    return false;
  }
  struct stat st {};
  fstat(fd, &st);
  off_t old_size = st.st_size;
  bool ok = true;
  // Bytes the file already has are kept; a file larger than the flash keeps its tail, which is
  // never mapped.
  if (old_size < static_cast<off_t>(total_size_)) {
    // New or short image: the missing part is erased flash.
    std::vector<uint8_t> ff(total_size_ - static_cast<size_t>(old_size), 0xFF);
    ok = pwrite(fd, ff.data(), ff.size(), old_size) == static_cast<ssize_t>(ff.size());
  }
  void *map = ok ? mmap(nullptr, total_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  // The descriptor can be closed here because the shared mapping stays valid and keeps writing
  // through to the file.
  close(fd);
  if (map == MAP_FAILED) {
    *error = "cannot map flash image " + image_path + ": " + std::strerror(errno);
    components_.clear();
    total_size_ = 0;
    return false;
  }
  mapping_ = map;
  mapping_size_ = total_size_;
  data_ = static_cast<uint8_t *>(map);
  return true;
}

uint32_t FlashArray::ComponentBase(size_t index) const {
  uint32_t base = 0;
  for (size_t i = 0; i < index && i < components_.size(); ++i) base += components_[i].size;
  return base;
}

int FlashArray::ComponentPastFirst(uint32_t address) const {
  uint32_t base = 0;
  for (size_t i = 0; i < components_.size(); ++i) {
    // With two 8 MB chips, address 0x900000 fails the first test, then gives 0x100000 < 0x800000
    // on the second pass, so it lies in component 1.
    if (address - base < components_[i].size) return static_cast<int>(i);
    base += components_[i].size;
  }
  return -1;
}


uint64_t FlashArray::Program(uint32_t address, const uint8_t *in, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) data_[address + i] &= in[i];
  const FlashTiming &t = components_[ComponentAt(address)].timing;
  uint64_t per_byte = t.page_program_ns > t.program_setup_ns ? t.page_program_ns - t.program_setup_ns : 0;
  // A full 256-byte page at 50 MHz: 2080 bits take 41600 ns, plus 8000 setup and (700000 - 8000) *
  // 256 / 256 = 692000, for 741600 ns in all.
  return ClockNs(t, 32 + 8ull * length) + t.program_setup_ns + per_byte * length / kFlashPageSize;
}

uint64_t FlashArray::Erase(uint32_t address, uint32_t block_size) {
  // Aligns down to the block: address 0x12345 with a 4096-byte block erases 0x12000 to 0x12FFF.
  uint32_t start = address & ~(block_size - 1);
  std::memset(data_ + start, 0xFF, block_size);
  const FlashTiming &t = components_[ComponentAt(address)].timing;
  // The erase size picks the datasheet figure, so a 4 KB erase costs 640 ns of command bits plus
  // 45 ms.
  return ClockNs(t, 32) + (block_size == kFlashBlockSize ? t.erase_64k_ns : t.erase_4k_ns);
}

uint64_t FlashArray::ReadId(uint32_t address, uint8_t *out, uint32_t length) const {
  const FlashComponentConfig &c = components_[ComponentAt(address)];
  const uint8_t id[3] = {static_cast<uint8_t>(c.jedec_id >> 16), static_cast<uint8_t>(c.jedec_id >> 8),
                         static_cast<uint8_t>(c.jedec_id)};
  // Bytes after the three identifier bytes: no extended device information.
  for (uint32_t i = 0; i < length; ++i) out[i] = i < 3 ? id[i] : 0;
  // Eight command bits, then the bytes: three ID bytes make 32 bits, which is 640 ns at 50 MHz.
  return ClockNs(c.timing, 8 + 8ull * length);
}

}  // namespace sim
