// What the IEEE 1588 time units of the simulated controller families share: the system time read
// as a low/high word pair, and the stamp registers through which a PTP frame (ethertype 0x88F7,
// bytes 12-13) latches the time as it is sent or received. The families differ in where the
// registers lie and in how the time runs; how a stamp is latched and released they do alike.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/nic/nic_registers.h"

namespace sim {

// The system time of one port. Reading the low word latches the high word, so a low-then-high read
// pair sees one instant even when the low word wraps between the two reads.
struct NicSystemTime {
  uint64_t time = 0;
  uint32_t latched_high = 0;
  bool high_latched = false;
};
// SYSTIML and SYSTIMH at `low` and `high`, both first bringing the time up to now through `update`;
// software writes set the time's words.
NicRegisterSpec NicSystemTimeLow(uint32_t low, NicSystemTime &t, std::function<void()> update);
NicRegisterSpec NicSystemTimeHigh(uint32_t high, NicSystemTime &t, std::function<void()> update);

// One side's stamp registers. The control: bit 0 a stamp is latched (read-only), bit 4 enable,
// bits 3:1 and 31:5 kept. Reading the stamp's high word releases the latch.
struct NicStampSide {
  NicRegister *control = nullptr, *low = nullptr, *high = nullptr;
};
struct NicStampOffsets {
  uint32_t control, low, high;
};
// Adds the side's three registers through `add` (which may note them for a reset); the control
// reads through `on_read` and writes through `on_write`. False when one is refused.
bool NicAddStampSide(const std::function<NicRegister *(const NicRegisterSpec &)> &add, bool transmit,
                     const NicStampOffsets &at, NicReadHook on_read, NicWriteHook on_write, NicStampSide *side);

// Whether `frame` latches a stamp on `side`: a PTP frame while the side is enabled and holds none.
bool NicStampWanted(const NicStampSide &side, const std::vector<uint8_t> &frame);
// Latches `time` on `side`; for a received frame, its IEEE 1588 sequence identifier (bytes 44-45)
// goes to bits 31:16 of `sequence`.
void NicLatchStamp(NicStampSide &side, NicRegister *sequence, bool transmit, const std::vector<uint8_t> &frame,
                   uint64_t time);

}  // namespace sim
