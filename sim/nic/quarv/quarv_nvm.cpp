/*
 * Models the controller's NVM over a SerialFlashChip. Host shadow-RAM word access runs through a
 * control/data register pair whose completion, like the flash engine's, is resolved lazily by
 * Settle against the clock. Byte-level helpers reach the part directly: Read, Write and Erase go
 * through a sector read-erase-reprogram cycle, while Program and EraseSectors work raw. Open must
 * run before any access; when there is no image file, it writes a minimal image with MAC addresses
 * and a valid checksum. Every flash change is counted under the same counter names QuarvFlash
 * uses.
 */
#include "sim/nic/quarv/quarv_nvm.h"

#include <algorithm>
#include <filesystem>

#include "sim/chipset/spi/flash_array.h"
#include "sim/nic/quarv/quarv_controller.h"

namespace sim {

namespace {

// GLNVM_GENS fields: size code in bits 7:5, and the two autoload bits at 0 and 25.
constexpr NicField kSizeCode{"sr_size_code", 7, 5, NicAccess::kReadOnly};
constexpr NicField kAutoloadDone{"autoload_done", 0, 0, NicAccess::kReadOnly};
constexpr NicField kAutoloadComplete{"autoload_complete", 25, 25, NicAccess::kReadOnly};
// GLNVM_SRCTL: word address in bits 28:14, bit 29 write, bit 30 start (read back as busy), bit 31
// done.
constexpr uint32_t kAddressShift = 14, kAddressMask = 0x7FFF, kWrite = 1u << 29, kStart = 1u << 30, kDone = 1u << 31;
constexpr uint32_t kWriteDataMask = 0xFFFF;
// GLNVM_SRDATA reads the fetched word in bits 31:16 and the pending write data in bits 15:0.
constexpr uint32_t kDataShift = 16;
constexpr uint32_t kWordBytes = 2;
constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kMacBytes = 6;

}  // namespace

QuarvNvm::QuarvNvm(Machine &machine, const QuarvNvmConfig &config)
    : machine_(machine),
      config_(config),
      reads_counter_(config.counter_prefix + ".nvm.sr_reads"),
      words_counter_(config.counter_prefix + ".nvm.words_written"),
      programmed_counter_(config.counter_prefix + ".flash.bytes.programmed"),
      erased_counter_(config.counter_prefix + ".flash.bytes.erased") {
  SerialFlashChipConfig part;
  part.jedec_id = config.jedec_id;
  part.size = config.size;
  part.image_path = config.image_path;
  part.counter_prefix = config.counter_prefix;
  chip_ = std::make_unique<SerialFlashChip>(machine, part);
}

// Freshness is decided before the chip is opened. A missing or unnamed image gets the minimal
// image; an existing one is left as it is.
bool QuarvNvm::Open(std::string *error) {
  const bool fresh = config_.image_path.empty() || !std::filesystem::exists(config_.image_path);
  if (!chip_->Open(error)) return false;
  if (fresh) WriteMinimalImage();
  return true;
}

// All words except the checksum word and the module's range are summed mod 65536. If they sum to S
// the result is kChecksumBase - S, so adding the checksum back yields kChecksumBase. A shadow too
// short to hold the module word skips no module range.
uint16_t QuarvNvm::ChecksumOf(const std::vector<uint16_t> &shadow) {
  // Word 0x3F holds the checksum itself; the checksum module's 1024 words are left out.
  const uint32_t module = shadow.size() > QuarvController::kChecksumModuleWord
                              ? shadow[QuarvController::kChecksumModuleWord]
                              : UINT32_MAX;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < shadow.size(); ++i) {
    if (i == QuarvController::kChecksumWord) continue;
    if (i >= module && i < module + QuarvController::kChecksumSkipWords) continue;
    sum = static_cast<uint16_t>(sum + shadow[i]);
  }
  return static_cast<uint16_t>(QuarvController::kChecksumBase - sum);
}

// The whole part is first filled with 0xFF, and any shadow word left unset stays 0xFFFF. The MAC
// pointer holds a byte address (word index times 2). The checksum must be put after every other
// word and before the copy to the part, or it would not match.
void QuarvNvm::WriteMinimalImage() {
  uint8_t *bytes = chip_->flash().Data();
  std::fill(bytes, bytes + config_.size, kErased);
  const uint32_t words = std::min(ShadowWords(), config_.size / kWordBytes);
  std::vector<uint16_t> shadow(words, 0xFFFF);
  auto put = [&](uint32_t index, uint16_t value) {
    if (index < shadow.size()) shadow[index] = value;
  };
  put(0, QuarvController::kNvmControlWord);
  put(QuarvController::kVersionWord, QuarvController::kNvmVersion);
  put(QuarvController::kChecksumModuleWord, QuarvController::kImageChecksumModule);
  put(QuarvController::kMacPointerWord, QuarvController::kImageMacBlockWord * kWordBytes);
  for (uint32_t port = 0; port < kImagePorts; ++port) {
    const uint64_t mac = config_.mac_addr + port;
    for (uint32_t w = 0; w < kMacBytes / kWordBytes; ++w) {
      // Low byte first: the address's first byte is its most significant one.
      const uint8_t first = static_cast<uint8_t>(mac >> (8 * (kMacBytes - 1 - 2 * w)));
      const uint8_t second = static_cast<uint8_t>(mac >> (8 * (kMacBytes - 2 - 2 * w)));
      put(QuarvController::kImageMacBlockWord + port * (kMacBytes / kWordBytes) + w,
          static_cast<uint16_t>(first | second << 8));
    }
  }
  put(QuarvController::kChecksumWord, ChecksumOf(shadow));
  for (uint32_t i = 0; i < words; ++i) {
    bytes[kWordBytes * i] = static_cast<uint8_t>(shadow[i]);
    bytes[kWordBytes * i + 1] = static_cast<uint8_t>(shadow[i] >> 8);
  }
  chip_->Sync();
}

// A word past the part's end reads 0.
uint16_t QuarvNvm::Word(uint32_t index) const {
  uint8_t bytes[kWordBytes] = {};
  if (kWordBytes * uint64_t{index} + kWordBytes <= config_.size) Read(kWordBytes * index, bytes, kWordBytes);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// There is no bounds check: address + length must stay within the part.
void QuarvNvm::Read(uint32_t address, uint8_t *out, uint32_t length) const {
  const uint8_t *bytes = chip_->flash().Data();
  std::copy(bytes + address, bytes + address + length, out);
}

// Every sector the range touches is read, erased and fully reprogrammed, so even a 2-byte write
// counts a whole sector erased and programmed. A null data pointer fills the range with 0xFF.
void QuarvNvm::Rewrite(uint32_t address, uint32_t length, const uint8_t *data) {
  FlashArray &flash = chip_->flash();
  const uint32_t end = address + length;
  for (uint32_t sector = address / kFlashSectorSize * kFlashSectorSize; sector < end; sector += kFlashSectorSize) {
    std::vector<uint8_t> contents(kFlashSectorSize);
    flash.Read(sector, contents.data(), kFlashSectorSize);
    const uint32_t from = std::max(sector, address), to = std::min(sector + kFlashSectorSize, end);
    for (uint32_t at = from; at < to; ++at) contents[at - sector] = data ? data[at - address] : kErased;
    flash.Erase(sector, kFlashSectorSize);
    for (uint32_t page = 0; page < kFlashSectorSize; page += kFlashPageSize)
      flash.Program(sector + page, contents.data() + page, kFlashPageSize);
    machine_.Count(erased_counter_, kFlashSectorSize);
    machine_.Count(programmed_counter_, kFlashSectorSize);
  }
}

void QuarvNvm::Program(uint32_t address, const uint8_t *data, uint32_t length) {
  FlashArray &flash = chip_->flash();
  // Page by page, as the part takes programs.
  for (uint32_t done = 0; done < length;) {
    const uint32_t at = address + done;
    // A span never crosses a page boundary: a write starting 2 bytes before a page end programs
    // those 2 bytes, then continues from the next page.
    const uint32_t span = std::min(length - done, kFlashPageSize - at % kFlashPageSize);
    flash.Program(at, data + done, span);
    done += span;
  }
  machine_.Count(programmed_counter_, length);
}

// Erases whole sectors, rounding outward, so bytes around the range are erased too.
void QuarvNvm::EraseSectors(uint32_t address, uint32_t length) {
  const uint32_t end = address + length;
  for (uint32_t sector = address / kFlashSectorSize * kFlashSectorSize; sector < end; sector += kFlashSectorSize) {
    chip_->flash().Erase(sector, kFlashSectorSize);
    machine_.Count(erased_counter_, kFlashSectorSize);
  }
}

void QuarvNvm::Write(uint32_t address, const uint8_t *data, uint32_t length) {
  Rewrite(address, length, data);
  // Counts length / 2 words, so an odd trailing byte is not counted.
  machine_.Count(words_counter_, length / kWordBytes);
}

void QuarvNvm::Erase(uint32_t address, uint32_t length) { Rewrite(address, length, nullptr); }

uint32_t QuarvNvm::Timer() const {
  // The tick count is truncated to 32 bits, so the timer wraps.
  return static_cast<uint32_t>(config_.timer_start + machine_.clock().NowNs() / QuarvController::kNsPerTimerTick);
}

void QuarvNvm::Settle() {
  // A stuck read never completes, so the control register reports busy until a blank-mode write
  // start clears sr_stuck_. A write to a word past the shadow completes without effect, and such a
  // read returns 0.
  if (!sr_busy_ || sr_stuck_ || machine_.clock().NowNs() < sr_done_ns_) return;
  sr_busy_ = false;
  if (sr_writing_) {
    sr_writing_ = false;
    if (sr_address_ < ShadowWords()) {
      const uint8_t bytes[kWordBytes] = {static_cast<uint8_t>(sr_write_data_), static_cast<uint8_t>(sr_write_data_ >> 8)};
      Write(kWordBytes * sr_address_, bytes, kWordBytes);
    }
    return;
  }
  sr_data_ = sr_address_ < ShadowWords() ? Word(sr_address_) : 0;
}

uint32_t QuarvNvm::ReadControl() {
  Settle();
  return sr_address_ << kAddressShift | (sr_busy_ ? kStart : kDone);
}

void QuarvNvm::WriteControl(uint32_t data, uint32_t mask) {
  Settle();
  const uint32_t address_bits = kAddressMask << kAddressShift;
  // The address is merged under the mask and latched before the busy check, so a write during a
  // pending operation changes the word that operation completes on.
  const uint32_t kept = (sr_address_ << kAddressShift & ~mask) | (data & mask);
  sr_address_ = (kept & address_bits) >> kAddressShift;
  if (!(data & mask & kStart) || sr_busy_) return;
  sr_busy_ = true;
  // Only a blank NVM takes writes from the host: otherwise its firmware owns the part.
  if (config_.blank && (data & mask & kWrite)) {
    sr_writing_ = true;
    sr_stuck_ = false;
    sr_done_ns_ = machine_.clock().NowNs() + config_.sr_write_ns;
    return;
  }
  machine_.Count(reads_counter_);
  ++sr_reads_;
  // Reads count from 1, so with never_done_from = 3 the first two reads complete and the third and
  // later ones never do.
  sr_stuck_ = config_.never_done_from != 0 && sr_reads_ >= config_.never_done_from;
  sr_done_ns_ = machine_.clock().NowNs() + QuarvController::kSrReadNs;
}

bool QuarvNvm::Attach(NicRegisterFile &file) {
  const uint32_t autoload = config_.autoload_failed ? 0 : 1;
  // Both autoload bits read 1 unless autoload_failed is set.
  const uint32_t general = kAutoloadComplete.Put(kAutoloadDone.Put(kSizeCode.Put(0, config_.sr_size_code), autoload), autoload);
  bool ok = file.Add({"GLNVM_GENS", QuarvController::kNvmGeneral, general, {kSizeCode, kAutoloadDone, kAutoloadComplete}});
  ok = file.AddWindow({"GLNVM_SRCTL", QuarvController::kSrControl, 4, [this](uint32_t) { return ReadControl(); },
                       [this](uint32_t, uint32_t data, uint32_t mask) { WriteControl(data, mask); }}) &&
       ok;
  ok = file.AddWindow({"GLNVM_SRDATA", QuarvController::kSrData, 4,
                       [this](uint32_t) {
                         Settle();
                         return static_cast<uint32_t>(sr_data_) << kDataShift | sr_write_data_;
                       },
                       [this](uint32_t, uint32_t data, uint32_t mask) {
                         // Only bits 15:0 of the data, under the mask, change the pending write
                         // data.
                         sr_write_data_ = static_cast<uint16_t>((sr_write_data_ & ~mask) | (data & mask & kWriteDataMask));
                       }}) &&
       ok;
  ok = file.AddWindow({"GLVFGEN_TIMER", QuarvController::kTimer, 4, [this](uint32_t) { return Timer(); }, nullptr}) && ok;
  return ok;
}

// sr_reads_ is kept, so the never-done threshold counts reads across resets.
void QuarvNvm::Reset() {
  sr_address_ = 0;
  sr_data_ = 0;
  sr_write_data_ = 0;
  sr_busy_ = sr_stuck_ = sr_writing_ = false;
}

}  // namespace sim
