/*
 * Builds the register declarations of an IEEE 1588 time unit: the system-time word pair, whose
 * hooks first bring the time up to date through the caller's update callback, and each side's
 * control and stamp registers. A frame that passes NicStampWanted is stamped by NicLatchStamp,
 * which sets the control's valid bit. The bit stays set until software reads the stamp's high
 * word, so each side holds one stamp at a time.
 */
#include "sim/nic/nic_time_stamps.h"

#include <utility>

#include "sim/nic/nic_frame_headers.h"

namespace sim {

namespace {

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kReadOnly{"value", 31, 0, NicAccess::kReadOnly};
constexpr NicField kValid{"valid", 0, 0, NicAccess::kReadOnly};
// These fields cover bits 31:1, so software reads back what it wrote there; only valid is the
// model's.
constexpr NicField kType{"type", 3, 1, NicAccess::kReadWrite};
constexpr NicField kEnable{"enable", 4, 4, NicAccess::kReadWrite};
constexpr NicField kOther{"other", 31, 5, NicAccess::kReadWrite};
constexpr uint32_t kStampValid = 1u << 0, kStampEnable = 1u << 4;
constexpr uint16_t kPtpEthertype = 0x88F7;
constexpr size_t kEtherType = 12, kSequenceOffset = 44;
constexpr uint32_t kSequenceShift = 16;

}  // namespace

NicRegisterSpec NicSystemTimeLow(uint32_t low, NicSystemTime &t, std::function<void()> update) {
  return {"SYSTIML", low, 0, {kKept},
          [&t, update](NicRegister &r) {
            update();
            r.Set(static_cast<uint32_t>(t.time));
            t.latched_high = static_cast<uint32_t>(t.time >> 32);
            t.high_latched = true;
          },
          [&t, update](NicRegister &r, const NicWrite &) {
            update();
            // The write hook sees the value after the access rules applied it, so r.value() is the
            // full written word; only the low half of the time changes.
            t.time = (t.time & ~uint64_t{0xFFFFFFFF}) | r.value();
          }};
}

NicRegisterSpec NicSystemTimeHigh(uint32_t high, NicSystemTime &t, std::function<void()> update) {
  return {"SYSTIMH", high, 0, {kKept},
          [&t, update](NicRegister &r) {
            update();
            // A high read with no low read before it returns the live high word; a latched word
            // serves one read only.
            r.Set(t.high_latched ? t.latched_high : static_cast<uint32_t>(t.time >> 32));
            t.high_latched = false;
          },
          [&t, update](NicRegister &r, const NicWrite &) {
            update();
            t.time = (t.time & 0xFFFFFFFF) | uint64_t{r.value()} << 32;
          }};
}

bool NicAddStampSide(const std::function<NicRegister *(const NicRegisterSpec &)> &add, bool transmit,
                     const NicStampOffsets &at, NicReadHook on_read, NicWriteHook on_write, NicStampSide *side) {
  side->control = add({transmit ? "TSYNCTXCTL" : "TSYNCRXCTL", at.control, 0, {kValid, kType, kEnable, kOther},
                       std::move(on_read), std::move(on_write)});
  side->low = add({transmit ? "TXSTMPL" : "RXSTMPL", at.low, 0, {kReadOnly}});
  NicRegister *control = side->control;
  side->high = add({transmit ? "TXSTMPH" : "RXSTMPH", at.high, 0, {kReadOnly},
                    [control](NicRegister &) { control->Set(kValid, 0); }});
  return side->control && side->low && side->high;
}

bool NicStampWanted(const NicStampSide &side, const std::vector<uint8_t> &frame) {
  if (frame.size() < kEtherType + 2 || NicBig16(frame, kEtherType) != kPtpEthertype) return false;
  const uint32_t control = side.control->value();
  return (control & kStampEnable) && !(control & kStampValid);
}

void NicLatchStamp(NicStampSide &side, NicRegister *sequence, bool transmit, const std::vector<uint8_t> &frame,
                   uint64_t time) {
  side.low->Set(static_cast<uint32_t>(time));
  side.high->Set(static_cast<uint32_t>(time >> 32));
  side.control->Set(kValid, 1);
  // Set replaces the whole register, so bits 15:0 become 0; a sequence identifier of 0x0102 gives
  // 0x01020000.
  if (!transmit && frame.size() >= kSequenceOffset + 2) sequence->Set(uint32_t{NicBig16(frame, kSequenceOffset)} << kSequenceShift);
}

}  // namespace sim
