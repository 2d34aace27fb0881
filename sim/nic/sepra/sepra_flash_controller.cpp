/*
 * Turns each FLCMD write into one serial-flash frame, clocked bit by bit onto the part's pins at
 * once, while the controller's busy state and any answer follow simulated time. Command builds a
 * Frame from the opcode plus address, dummy or data bytes. RunFrame drives the frame and returns
 * its clock count, which sets frame_end_ns_. Status and Data call Settle first, so an answer
 * replaces the data word only once the clock has passed the frame's end.
 */
#include "sim/nic/sepra/sepra_flash_controller.h"

#include "sim/nic/sepra/sepra_controller.h"

namespace sim {

namespace {

constexpr uint8_t kWriteStatus = 0x01, kPageProgram = 0x02, kReadStatus = 0x05, kWriteEnable = 0x06,
                  kFastRead = 0x0B, kChipErase = 0xC7, kBlockErase = 0xD8;
constexpr unsigned kByteBits = 8;
constexpr uint32_t kDataBytes = 4;
constexpr uint32_t kAddressMask = 0xFFFFFF;

}  // namespace

// The longest frame Command builds, page program, is opcode, three address bytes and four data
// bytes: 8, exactly kMaxBytes.
void SepraFlashController::Frame::Put(uint8_t byte) { bytes[length++] = byte; }

// Sends the low 24 bits most significant first, so 0x123456 goes out as 0x12, 0x34, 0x56.
void SepraFlashController::Frame::PutAddress(uint32_t address) {
  Put(static_cast<uint8_t>(address >> 16));
  Put(static_cast<uint8_t>(address >> 8));
  Put(static_cast<uint8_t>(address));
}

bool SepraFlashController::Frame::Bit(size_t bit) const {
  const size_t byte = bit / kByteBits;
  // Bit 9 is byte 1 shifted right by 6, its second-highest bit; any bit past length reads 0, which
  // is what clocks out while the answer arrives.
  return byte < length && ((bytes[byte] >> (kByteBits - 1 - bit % kByteBits)) & 1) != 0;
}

SepraFlashController::SepraFlashController(Machine &machine, SerialFlashChip *chip, const std::string &counter_prefix,
                                           uint64_t stuck_command)
    : machine_(machine),
      chip_(chip),
      refused_counter_(counter_prefix + ".flash.refused_opcodes"),
      stuck_command_(stuck_command) {}

bool SepraFlashController::Busy() const { return stuck_ || machine_.clock().NowNs() < frame_end_ns_; }

void SepraFlashController::Settle() {
  // Before the frame ends, Data still returns the old word.
  if (answer_pending_ && !Busy()) {
    data_ = answer_;
    answer_pending_ = false;
  }
}

uint32_t SepraFlashController::Status() {
  Settle();
  const bool guarded = chip_ != nullptr && (chip_->Status() & SerialFlashChip::kStatusProtection) != 0;
  // Protected and write-ready never read together; with no part fitted, write-ready is set.
  return (Busy() ? Sepra::kFlashBusy : 0) | (guarded ? Sepra::kFlashProtected : Sepra::kFlashWriteReady);
}

uint32_t SepraFlashController::Data() {
  Settle();
  return data_;
}

void SepraFlashController::Reset() {
  commands_ = 0;
  stuck_ = false;
  frame_end_ns_ = 0;
  answer_pending_ = false;
  data_ = 0;
}

uint64_t SepraFlashController::RunFrame(const Frame &frame, uint32_t answer_bytes, uint32_t *answer) {
  const size_t answer_first = frame.length * kByteBits;
  const size_t bits = answer_first + answer_bytes * kByteBits;
  *answer = 0xFFFFFFFF;  // no part: the line floats high
  if (chip_ == nullptr) return bits;
  // Mode 0: each falling edge puts the controller's next bit out with the part's next bit, which
  // the controller takes before the following rising edge. The answer comes low byte first.
  *answer = 0;
  chip_->SetPins(false, false, frame.Bit(0));
  for (size_t bit = 0; bit < bits; ++bit) {
    if (bit >= answer_first && chip_->DataOut()) {
      // Each answer byte arrives top bit first, and bytes fill the word upward: at 9 is byte 1 bit
      // 6, so it sets word bit 14.
      const size_t at = bit - answer_first;
      *answer |= 1u << (kByteBits * (at / kByteBits) + kByteBits - 1 - at % kByteBits);
    }
    chip_->SetPins(false, true, frame.Bit(bit));
    chip_->SetPins(false, false, frame.Bit(bit + 1));
  }
  chip_->SetPins(true, false, false);
  return bits;
}

void SepraFlashController::Command(uint32_t value, bool opcode_written) {
  Settle();
  // A write that misses the opcode, or arrives while busy, is dropped without counting.
  if (!opcode_written || Busy()) return;
  const uint8_t opcode = static_cast<uint8_t>(value >> Sepra::kOpcodeShift);
  const uint32_t address = value & kAddressMask;
  Frame frame;
  frame.Put(opcode);
  uint32_t answer_bytes = 0;
  switch (opcode) {
    case kWriteEnable:
    case kChipErase:
      break;
    case kWriteStatus:
      frame.Put(static_cast<uint8_t>(data_));
      break;
    case kReadStatus:
      answer_bytes = 1;
      break;
    case kBlockErase:
      frame.PutAddress(address);
      break;
    case kFastRead:
      // The data word is one dword of the part: the address's low two bits choose nothing here,
      // the module picks its half and byte from the word itself.
      frame.PutAddress(address & ~uint32_t{kDataBytes - 1});
      frame.Put(0);  // the dummy byte
      answer_bytes = kDataBytes;
      break;
    case kPageProgram:
      frame.PutAddress(address);
      // The data word goes out low byte first: 0x11223344 sends 44 33 22 11.
      for (uint32_t i = 0; i < kDataBytes; ++i) frame.Put(static_cast<uint8_t>(data_ >> (kByteBits * i)));
      break;
    default:
      machine_.Count(refused_counter_);
      return;
  }
  // commands_ counts only accepted opcodes; with stuck_command_ 3, the third one sets stuck_ and
  // never reaches the part.
  if (stuck_command_ != 0 && ++commands_ >= stuck_command_) {
    stuck_ = true;
    return;
  }
  uint32_t answer = 0;
  const uint64_t bits = RunFrame(frame, answer_bytes, &answer);
  // A fast read is 5 frame bytes plus 4 answer bytes, so 72 serial clocks of busy.
  frame_end_ns_ = machine_.clock().NowNs() + bits * Sepra::kSerialClockNs;
  if (answer_bytes != 0) {
    answer_ = answer_bytes == kDataBytes ? answer : answer & 0xFF;
    answer_pending_ = true;
  }
}

}  // namespace sim
