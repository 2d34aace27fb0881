/*
 * Models a serial NOR flash part driven pin by pin. SetPins turns chip-select and clock
 * transitions into Select, RisingEdge, FallingEdge and Deselect, which shift command bytes into
 * bytes_ and answer bytes out of OutputByte. Reads answer while the frame runs. Every other
 * command runs in Execute when chip select rises after whole bytes. Program and Erase go to the
 * FlashArray, and the time it returns sets busy_until_ns_ through StartWork; Status derives the
 * busy bit from the machine clock. ProgramByte and EraseWhole reach the cells directly but share
 * the protection bits, faults and counters.
 */
#include "sim/nic/serial_flash_chip.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kWriteStatus = 0x01, kPageProgram = 0x02, kRead = 0x03, kWriteDisable = 0x04, kReadStatus = 0x05,
                  kWriteEnable = 0x06, kLegacyId15 = 0x15, kEnableWriteStatus = 0x50, kLegacyId90 = 0x90,
                  kJedecId = 0x9F, kLegacyIdAb = 0xAB, kFastRead = 0x0B, kAaiByte = 0xAF, kAaiWord = 0xAD;
constexpr uint8_t kErase256 = 0xDB, kErase4k = 0x20, kErase4kAlt = 0xD7, kErase32k = 0x52, kErase64k = 0xD8,
                  kEraseChip = 0xC7, kEraseChipAlt = 0x60, kEraseChipAtmel = 0x62;
constexpr uint32_t kAddressBytes = 3;
// Four bytes: a read's answer data starts at byte index 4 (5 for 0x0B, after its dummy byte).
constexpr uint32_t kHeader = 1 + kAddressBytes;  // command and address
// Bytes kept of a frame that only answers: enough for command, address and dummy byte.
constexpr size_t kAnswerFrameBytes = 8;

// A zero return means the command is no sized erase, so Execute goes on to test it as a whole-part
// erase.
uint32_t EraseSize(uint8_t command) {
  switch (command) {
    case kErase256: return 256;
    case kErase4k:
    case kErase4kAlt: return 4096;
    case kErase32k: return 32768;
    case kErase64k: return 65536;
    default: return 0;
  }
}

bool IsChipErase(uint8_t command) {
  return command == kEraseChip || command == kEraseChipAlt || command == kEraseChipAtmel;
}

// Commands whose frames only answer; ByteIn stops storing their bytes after kAnswerFrameBytes,
// because OutputByte counts answer bytes from bits_in_, not from bytes_.
bool OnlyAnswers(uint8_t command) {
  return command == kRead || command == kFastRead || command == kReadStatus || command == kJedecId ||
         command == kLegacyId90 || command == kLegacyIdAb || command == kLegacyId15;
}

}  // namespace

SerialFlashChip::SerialFlashChip(Machine &machine, const SerialFlashChipConfig &config)
    : machine_(machine), config_(config) {
  frames_counter_ = config.counter_prefix + ".spi.frames";
  programmed_counter_ = config.counter_prefix + ".flash.bytes.programmed";
  erased_counter_ = config.counter_prefix + ".flash.bytes.erased";
  // Every protection bit set means the part refuses programs and erases until a status write
  // clears them.
  status_ = config.protected_at_power_on ? kStatusProtection : 0;
}

bool SerialFlashChip::Open(std::string *error) {
  FlashComponentConfig component;
  component.jedec_id = config_.jedec_id;
  component.size = config_.size;
  component.erase_granularity = kFlashSectorSize;
  return flash_.Open({component}, config_.image_path, error);
}

// The busy bit is never kept in status_; each read adds it from the clock, so it falls by itself
// when the work time has passed.
uint8_t SerialFlashChip::Status() const { return static_cast<uint8_t>(status_ | (Busy() ? kStatusBusy : 0)); }

// Once stuck_ is set, nothing in the class clears it, so the part stays busy.
bool SerialFlashChip::Busy() const { return stuck_ || machine_.clock().NowNs() < busy_until_ns_; }

// Select and deselect are handled before the clock, so a clock edge that comes with the select
// belongs to the new frame. The clock level is tracked even while deselected, so only a real
// transition after the select counts as an edge.
void SerialFlashChip::SetPins(bool cs, bool clock, bool data_in) {
  if (!cs && !selected_) Select();
  else if (cs && selected_) Deselect();
  if (selected_) {
    if (!clock_ && clock) {
      data_in_ = data_in;
      RisingEdge();
    } else if (clock_ && !clock) {
      FallingEdge();
    }
  }
  clock_ = clock;
  data_in_ = data_in;
}

void SerialFlashChip::Select() {
  selected_ = true;
  bits_in_ = 0;
  shift_ = 0;
  bytes_.clear();
  ignored_ = false;
  clocked_ = false;
  out_loaded_ = false;
  // True is the undriven level, which the host reads as 1.
  data_out_ = true;
}

void SerialFlashChip::Deselect() {
  selected_ = false;
  data_out_ = true;
  // A select and deselect with no clock pulse between them neither counts as a frame nor executes
  // anything.
  if (!clocked_) return;
  machine_.Count(frames_counter_);
  // A command acts only when whole bytes were clocked in, as real parts require.
  if (!ignored_ && bits_in_ % 8 == 0) Execute();
}

void SerialFlashChip::RisingEdge() {
  clocked_ = true;
  // Bits come in most significant first: the bits 0,0,0,0,0,1,0,1 leave 0x05 in shift_ after the
  // eighth edge.
  shift_ = static_cast<uint8_t>(shift_ << 1 | (data_in_ ? 1 : 0));
  if (++bits_in_ % 8 == 0) ByteIn(shift_);
}

// The part loads each answer byte into its shift register as the byte begins, so a status byte
// read while the part finishes its work is one status, not a mix of two.
void SerialFlashChip::FallingEdge() {
  // The byte is loaded at each byte boundary, or at the first falling edge of the frame. After the
  // eighth rising edge of 0x05, bits_in_ is 8, so OutputByte(1) (the status) is loaded and its bit
  // 7 goes out first.
  if (bits_in_ % 8 == 0 || !out_loaded_) {
    out_byte_ = OutputByte(bits_in_ / 8);
    out_loaded_ = true;
  }
  // With no answer (-1) the pin stays at 1, as undriven.
  data_out_ = out_byte_ < 0 ? true : ((out_byte_ >> (7 - bits_in_ % 8)) & 1) != 0;
}

void SerialFlashChip::ByteIn(uint8_t byte) {
  // A first byte other than status read, sent while busy, marks the whole frame ignored: it gets
  // no answer and Execute is never called.
  if (bytes_.empty() && Busy() && byte != kReadStatus) ignored_ = true;
  if (!bytes_.empty() && OnlyAnswers(bytes_[0]) && bytes_.size() >= kAnswerFrameBytes) return;
  bytes_.push_back(byte);
}

int SerialFlashChip::OutputByte(uint32_t index) const {
  // The command byte itself (index 0) never gets an answer for any command.
  if (bytes_.empty() || ignored_) return -1;
  const uint8_t command = bytes_[0];
  auto legacy = [&](uint32_t n) -> int {
    if (config_.legacy_id < 0) return 0xFF;
    // Even offsets give the high byte and odd offsets the low, so a legacy ID of 0x1234 answers 12
    // 34 12 34 for as long as it is clocked.
    return n % 2 == 0 ? (config_.legacy_id >> 8) & 0xFF : config_.legacy_id & 0xFF;
  };
  auto data = [&](uint32_t header) -> int {
    // The address is big-endian in bytes 1 to 3, and the data wraps at the part's size: reading
    // past the last byte continues at byte 0.
    uint32_t address = static_cast<uint32_t>(bytes_[1]) << 16 | static_cast<uint32_t>(bytes_[2]) << 8 | bytes_[3];
    return flash_.Data()[(address + (index - header)) % config_.size];
  };
  switch (command) {
    case kJedecId:
      // Indices 1 to 3 give the ID high byte first: for 0x123456, index 1 shifts by 16 and gives
      // 0x12. Later bytes, and a zero ID, leave the pin undriven.
      if (config_.jedec_id == 0 || index < 1 || index > 3) return -1;
      return (config_.jedec_id >> (8 * (3 - index))) & 0xFF;
    case kLegacyId90:
    case kLegacyIdAb: return index >= kHeader ? legacy(index - kHeader) : -1;
    case kLegacyId15: return index >= 1 ? legacy(index - 1) : -1;
    // The status is loaded again at each byte boundary, so repeated status bytes follow the busy
    // bit as it changes.
    case kReadStatus: return index >= 1 ? Status() : -1;
    case kRead: return index >= kHeader ? data(kHeader) : -1;
    case kFastRead: return index >= kHeader + 1 ? data(kHeader + 1) : -1;
    default: return -1;
  }
}

bool SerialFlashChip::ProgramByte(uint32_t address, uint8_t value) {
  // Unlike the pin commands, this path needs no write enable latch; only the protection bits
  // refuse it.
  if ((status_ & kStatusProtection) != 0) return false;
  if (config_.fault_no_effect) return true;
  (void)flash_.Program(address % config_.size, &value, 1);
  machine_.Count(programmed_counter_);
  return true;
}

// Erase treats a size of at least the part's size as the whole part; no latch is checked here.
void SerialFlashChip::EraseWhole() { Erase(0, config_.size); }

bool SerialFlashChip::MayModify() const {
  return (status_ & kStatusWriteEnable) != 0 && (status_ & kStatusProtection) == 0;
}

// The busy window starts at the current clock time. With the stuck fault the part never leaves
// busy again.
void SerialFlashChip::StartWork(uint64_t busy_ns) {
  busy_until_ns_ = machine_.clock().NowNs() + busy_ns;
  if (config_.fault_stuck_busy) stuck_ = true;
}

void SerialFlashChip::Erase(uint32_t address, uint32_t size) {
  uint64_t busy_ns = 0;
  // The start is aligned down to the erase size, which must be a power of two: a 4 KB erase at
  // 0x12345 erases 0x12000 up to 0x13000.
  const uint32_t start = size >= config_.size ? 0 : (address % config_.size) & ~(size - 1);
  const uint32_t end = size >= config_.size ? config_.size : start + size;
  std::vector<uint8_t> kept;
  // With the no-effect fault, the contents are saved first and restored after the erase, so the
  // busy time is still taken but no cell changes.
  if (config_.fault_no_effect) kept.assign(flash_.Data() + start, flash_.Data() + end);
  // The array's timing knows sectors and blocks: a whole-part erase costs its blocks.
  if (size > kFlashBlockSize) {
    // On a 1 MB part a whole-part erase sums the times of sixteen 64 KB block erases.
    for (uint32_t block = start; block < end; block += kFlashBlockSize) busy_ns += flash_.Erase(block, kFlashBlockSize);
  } else {
    busy_ns = flash_.Erase(start, size);
  }
  if (config_.fault_no_effect) {
    std::copy(kept.begin(), kept.end(), flash_.Data() + start);
  } else {
    // The erased counter rises by bytes, not by commands.
    machine_.Count(erased_counter_, end - start);
  }
  StartWork(busy_ns);
}

// The data wraps inside the 256-byte page of the address; when more than a page was sent, the
// last bytes win, as a part's page buffer keeps them.
void SerialFlashChip::Program(uint32_t address, const std::vector<uint8_t> &data) {
  address %= config_.size;
  const uint32_t page_base = address & ~(kFlashPageSize - 1);
  uint8_t page[kFlashPageSize];
  // Positions the data does not reach stay 0xFF, so those cells are left as they were.
  std::fill(page, page + kFlashPageSize, 0xFF);
  for (size_t j = 0; j < data.size(); ++j) page[(address + j) % kFlashPageSize] = data[j];
  // With the fault, the whole page becomes 0xFF, so the programs still run and take time but
  // change nothing.
  if (config_.fault_no_effect) std::fill(page, page + kFlashPageSize, 0xFF);
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(data.size(), kFlashPageSize));
  const uint32_t in_page = address - page_base;
  // The data is split at the page end. Address 0x1F0 with 32 bytes gives in_page 240, first 16
  // written at 0x1F0 to 0x1FF, then 16 at page base 0x100.
  const uint32_t first = std::min(count, kFlashPageSize - in_page);
  uint64_t busy_ns = flash_.Program(address, page + in_page, first);
  if (count > first) busy_ns += flash_.Program(page_base, page, count - first);
  if (!config_.fault_no_effect) machine_.Count(programmed_counter_, count);
  StartWork(busy_ns);
}

void SerialFlashChip::Execute() {
  // bytes_ holds at least one byte here, because Deselect calls Execute only after a multiple of
  // eight rising edges, and at least one edge came.
  const uint8_t command = bytes_[0];
  // A 0x50 counts only for the very next frame executed, so its flag is taken and cleared before
  // the command is looked at.
  const bool status_write_enabled = status_write_enabled_;
  status_write_enabled_ = false;
  auto address = [&]() -> uint32_t {
    return static_cast<uint32_t>(bytes_[1]) << 16 | static_cast<uint32_t>(bytes_[2]) << 8 | bytes_[3];
  };
  switch (command) {
    case kWriteEnable:
      // Only a one-byte frame sets the latch; a longer frame with this command does nothing.
      if (bytes_.size() == 1) status_ |= kStatusWriteEnable;
      return;
    case kWriteDisable:
      status_ &= static_cast<uint8_t>(~(kStatusWriteEnable | kStatusAai));
      return;
    case kEnableWriteStatus:
      status_write_enabled_ = bytes_.size() == 1;
      return;
    case kWriteStatus:
      // A status write needs a data byte and either the latch or a 0x50 in the frame just before.
      // Only the writable bits (2 to 5 and 7) change, and the latch is then cleared.
      if (bytes_.size() >= 2 && ((status_ & kStatusWriteEnable) != 0 || status_write_enabled)) {
        status_ = static_cast<uint8_t>((status_ & ~kStatusWritable) | (bytes_[1] & kStatusWritable));
        status_ &= static_cast<uint8_t>(~kStatusWriteEnable);
      }
      return;
    case kPageProgram:
      // A program needs at least one data byte, the latch and no protection. The latch is cleared
      // whether or not the program ran.
      if (bytes_.size() > kHeader && MayModify()) {
        std::vector<uint8_t> data(bytes_.begin() + kHeader, bytes_.end());
        Program(address(), data);
      }
      status_ &= static_cast<uint8_t>(~kStatusWriteEnable);
      return;
    case kAaiByte:
    case kAaiWord: {
      const size_t width = command == kAaiByte ? 1 : 2;
      // While in auto-increment mode, each frame is the command plus data, and the address comes
      // from aai_address_. The latch is neither checked nor cleared; only protection refuses the
      // frame.
      if ((status_ & kStatusAai) != 0) {
        if (bytes_.size() < 1 + width || (status_ & kStatusProtection) != 0) return;
        Program(aai_address_, std::vector<uint8_t>(bytes_.begin() + 1, bytes_.begin() + 1 + width));
        aai_address_ += static_cast<uint32_t>(width);
        return;
      }
      // The first frame carries the address; the latch stays set through the sequence.
      if (bytes_.size() < kHeader + width || !MayModify()) {
        // A failed first frame clears the latch and does not enter auto-increment mode.
        status_ &= static_cast<uint8_t>(~kStatusWriteEnable);
        return;
      }
      aai_address_ = address();
      Program(aai_address_, std::vector<uint8_t>(bytes_.begin() + kHeader, bytes_.begin() + kHeader + width));
      aai_address_ += static_cast<uint32_t>(width);
      status_ |= kStatusAai;
      return;
    }
    default:
      break;
  }
  // The size is capped at the part's size, so an erase as large as the part erases the whole part.
  // The latch is cleared even when the erase is refused.
  if (uint32_t size = EraseSize(command); size != 0) {
    if (bytes_.size() >= kHeader && MayModify()) Erase(address(), std::min(size, config_.size));
    status_ &= static_cast<uint8_t>(~kStatusWriteEnable);
  } else if (IsChipErase(command)) {
    // A whole-part erase only acts as a one-byte frame.
    if (bytes_.size() == 1 && MayModify()) Erase(0, config_.size);
    status_ &= static_cast<uint8_t>(~kStatusWriteEnable);
  }
}

}  // namespace sim
