#include "sim/nic/sepra/sepra_flash_controller.h"

#include "sim/nic/sepra/sepra_controller.h"

namespace sim {

namespace {

constexpr uint8_t kWriteStatus = 0x01, kPageProgram = 0x02, kReadStatus = 0x05, kWriteEnable = 0x06,
                  kFastRead = 0x0B, kChipErase = 0xC7, kBlockErase = 0xD8;
constexpr unsigned kByteBits = 8;
constexpr uint32_t kDataBytes = 4;
constexpr uint32_t kAddressMask = 0xFFFFFF;

void PutAddress(std::vector<uint8_t> *frame, uint32_t address) {
  frame->push_back(static_cast<uint8_t>(address >> 16));
  frame->push_back(static_cast<uint8_t>(address >> 8));
  frame->push_back(static_cast<uint8_t>(address));
}

uint32_t LittleEndian(const std::vector<uint8_t> &bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes.size() && i < kDataBytes; ++i) value |= static_cast<uint32_t>(bytes[i]) << (kByteBits * i);
  return value;
}

}  // namespace

SepraFlashController::SepraFlashController(Machine &machine, SerialFlashChip *chip, const std::string &counter_prefix,
                                           uint64_t stuck_command)
    : machine_(machine),
      chip_(chip),
      refused_counter_(counter_prefix + ".flash.refused_opcodes"),
      stuck_command_(stuck_command) {}

bool SepraFlashController::Busy() const { return stuck_ || machine_.clock().NowNs() < frame_end_ns_; }

void SepraFlashController::Settle() {
  if (answer_pending_ && !Busy()) {
    data_ = answer_;
    answer_pending_ = false;
  }
}

uint32_t SepraFlashController::Status() {
  Settle();
  const bool guarded = chip_ != nullptr && (chip_->Status() & SerialFlashChip::kStatusProtection) != 0;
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

uint64_t SepraFlashController::RunFrame(const std::vector<uint8_t> &out, size_t answer_bytes,
                                        std::vector<uint8_t> *answer) {
  const size_t bits = (out.size() + answer_bytes) * kByteBits;
  answer->assign(answer_bytes, 0);
  if (chip_ != nullptr) chip_->SetPins(false, false, false);
  for (size_t bit = 0; bit < bits; ++bit) {
    const size_t byte = bit / kByteBits;
    const unsigned shift = kByteBits - 1 - bit % kByteBits;
    const bool data_in = byte < out.size() && ((out[byte] >> shift) & 1) != 0;
    bool data_out = true;  // no part: the line floats high
    if (chip_ != nullptr) {
      // Mode 0: the part's bit is on its pin before the rising edge that takes ours.
      chip_->SetPins(false, false, data_in);
      data_out = chip_->DataOut();
      chip_->SetPins(false, true, data_in);
      chip_->SetPins(false, false, data_in);
    }
    if (byte >= out.size() && data_out) (*answer)[byte - out.size()] |= static_cast<uint8_t>(1u << shift);
  }
  if (chip_ != nullptr) chip_->SetPins(true, false, false);
  return bits;
}

void SepraFlashController::Command(uint32_t value, bool opcode_written) {
  Settle();
  if (!opcode_written || Busy()) return;
  const uint8_t opcode = static_cast<uint8_t>(value >> Sepra::kOpcodeShift);
  const uint32_t address = value & kAddressMask;
  std::vector<uint8_t> frame{opcode};
  size_t answer_bytes = 0;
  switch (opcode) {
    case kWriteEnable:
    case kChipErase:
      break;
    case kWriteStatus:
      frame.push_back(static_cast<uint8_t>(data_));
      break;
    case kReadStatus:
      answer_bytes = 1;
      break;
    case kBlockErase:
      PutAddress(&frame, address);
      break;
    case kFastRead:
      PutAddress(&frame, address);
      frame.push_back(0);  // the dummy byte
      answer_bytes = kDataBytes;
      break;
    case kPageProgram:
      PutAddress(&frame, address);
      for (uint32_t i = 0; i < kDataBytes; ++i) frame.push_back(static_cast<uint8_t>(data_ >> (kByteBits * i)));
      break;
    default:
      machine_.Count(refused_counter_);
      return;
  }
  if (stuck_command_ != 0 && ++commands_ >= stuck_command_) {
    stuck_ = true;
    return;
  }
  std::vector<uint8_t> answer;
  const uint64_t bits = RunFrame(frame, answer_bytes, &answer);
  frame_end_ns_ = machine_.clock().NowNs() + bits * Sepra::kSerialClockNs;
  if (answer_bytes != 0) {
    answer_ = LittleEndian(answer);
    answer_pending_ = true;
  }
}

}  // namespace sim
