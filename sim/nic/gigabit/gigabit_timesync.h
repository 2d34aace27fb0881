// The IEEE 1588 time unit of the simulated gigabit controllers ([nicN] gigabit = pcie,
// chipset_lan, server or flashless), one per port.
//
// The system time counts with the virtual clock by one of two rules, chosen by [nicN] time_unit:
//   counter      (auto on pcie and chipset_lan) every (bits 31:24 of TIMINCA) ticks of 16 ns the
//                time grows by bits 23:0; a period of 0 holds the time
//   nanoseconds  (auto on server and flashless) the time counts nanoseconds; TIMINCA is a signed
//                correction (bit 31 sign, bits 30:0 magnitude) in 2^-35 ns per nanosecond, so a
//                nanosecond of virtual time adds 1 + TIMINCA x 2^-35 (the fraction carried)
// While TSAUXC bit 31 is set the time stands. The time is brought up to date whenever a register
// of the unit is accessed or a frame is stamped.
//
// Register map (per port; "kept": read-write storage)
//   0xB600 SYSTIML   the time's low word; reading it latches the high word for SYSTIMH
//   0xB604 SYSTIMH   the high word (latched by the last SYSTIML read, else the current one);
//                    software writes set the time's words
//   0xB608 TIMINCA   the increment, kept (the time accrues at the old value up to the write)
//   0xB60C TIMADJL, 0xB610 TIMADJH   kept; an adjustment applies when written: flashless on a
//                    TIMADJL write, bits 29:0 the magnitude, bit 31 the sign; the others on a
//                    TIMADJH write, TIMADJH bits 30:0 and TIMADJL the 64-bit magnitude, TIMADJH
//                    bit 31 the sign
//   0xB614 TSYNCTXCTL, 0xB620 TSYNCRXCTL   bit 0 a stamp is latched (read-only), bit 4 enable,
//                    bits 3:1 and 31:5 kept. While enabled, a frame of ethertype 0x88F7 (bytes
//                    12-13) that the port sends (transmit) or whose receiver takes it (receive)
//                    latches the time into the stamp, unless one is latched already
//   0xB618/0xB61C TXSTMPL/H, 0xB624/0xB628 RXSTMPL/H   the latched stamp (read-only); reading the
//                    high word releases the latch (bit 0 clears)
//   0xB630 RXSATRH   bits 31:16 the sequence identifier of the frame that latched the receive
//                    stamp (bytes 44-45 of the frame, big-endian: the IEEE 1588 header's)
//   0xB634 ETQF (receive ethertype), 0xB644/0xB648 TRGTTIML/H   kept
//   0xB640 TSAUXC    kept; bit 31 stops the time; bit 0 arms target time 0: once the time reaches
//                    TRGTTIML/H the output pin toggles (counter nicN.sdp.toggles) and bit 0 clears
//   0xB6F8 SYSTIMR   (server, flashless) the sub-nanosecond residue, reads 0
//   0x003C           (pcie, server, flashless) the pin output control, kept (chipset_lan keeps its
//                    own register there)
//   0x5CB0, 0x5F50   (server, flashless) the ethertype filter and the receive message type, kept
// A device reset puts every register and the time back to 0.
// Keys of [nicN]: time_unit (auto, counter, nanoseconds); fault_ptp_stamp_never (1: no frame
// latches a stamp).
// Counters: nicN.sdp.toggles, nicN.ptp.stamps (stamps latched).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;

struct GigabitTimeSync {
  static constexpr uint32_t kSystemTimeLow = 0xB600, kSystemTimeHigh = 0xB604, kIncrement = 0xB608;
  static constexpr uint32_t kAdjustLow = 0xB60C, kAdjustHigh = 0xB610;
  static constexpr uint32_t kTxControl = 0xB614, kTxStampLow = 0xB618, kTxStampHigh = 0xB61C;
  static constexpr uint32_t kRxControl = 0xB620, kRxStampLow = 0xB624, kRxStampHigh = 0xB628;
  static constexpr uint32_t kRxSequence = 0xB630, kRxEthertype = 0xB634, kAuxiliary = 0xB640;
  static constexpr uint32_t kTargetLow = 0xB644, kTargetHigh = 0xB648, kResidue = 0xB6F8;
  static constexpr uint32_t kPinOutput = 0x003C, kEthertypeFilter = 0x5CB0, kMessageType = 0x5F50;
  static constexpr uint32_t kStampValid = 1u << 0, kStampEnable = 1u << 4;
  static constexpr uint32_t kAuxTargetEnable = 1u << 0, kAuxStop = 1u << 31;
  static constexpr uint64_t kTickNs = 16;
  static constexpr uint32_t kCorrectionBits = 35;
  static constexpr uint16_t kPtpEthertype = 0x88F7;
  static constexpr uint32_t kSequenceOffset = 44;
};

// Port `function` of controller `number` sent (transmit) or took `frame`: the unit stamps it.
void GigabitTimeSyncFrame(Machine &machine, unsigned number, unsigned function, bool transmit,
                          const std::vector<uint8_t> &frame);

}  // namespace sim
