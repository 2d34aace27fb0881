// The IEEE 1588 time unit of the simulated 10 GbE controllers ([nicN] xarn = xvbe, xvdo or xveu),
// one per port.
//
// The system time runs while the unit is enabled (bit 4 of TSYNCTXCTL or of TSYNCRXCTL): every
// 16 ns of virtual time it grows by bits 23:0 of TIMINCA; on xveu it stands while TSAUXC bit 31 is
// set. The time is brought up to date whenever a register of the unit is accessed or a frame is
// stamped, at the values the registers held up to that access.
//
// Register map (per port; "kept": read-write storage, 0 at power-on and device reset)
//   0x08C0C SYSTIML    the time's low word; reading it latches the high word for SYSTIMH
//   0x08C10 SYSTIMH    the high word (latched by the last SYSTIML read, else the current one);
//                      software writes set the time's words
//   0x08C14 TIMINCA    the increment, kept
//   0x08C18 TIMADJL, 0x08C1C TIMADJH   kept; an adjustment applies once, when written: xveu on a
//                      TIMADJL write (bits 29:0 the magnitude, bit 31 the sign); the others on a
//                      TIMADJH write (TIMADJH bits 30:0 and TIMADJL the 64-bit magnitude, TIMADJH
//                      bit 31 the sign)
//   0x08C20 TSAUXC     kept; on xveu bit 31 stops the time
//   0x08C00 TSYNCTXCTL, 0x05188 TSYNCRXCTL   bit 0 a stamp is latched (read-only), bit 4 enable,
//                      bits 3:1 and 31:5 kept. While enabled, a frame of ethertype 0x88F7 (bytes
//                      12-13) that the port sends (transmit) or whose receiver takes it (receive,
//                      in loopback or from a peer) latches the time, unless a stamp is latched
//   0x08C04/0x08C08 TXSTMPL/H, 0x051E8/0x051A4 RXSTMPL/H   the latched stamp (read-only); reading
//                      the high word releases the latch (bit 0 clears)
//   0x051A8 RXSATRH    bits 31:16 the sequence identifier of the frame that latched the receive
//                      stamp (bytes 44-45, big-endian: the IEEE 1588 header's)
//   0x05128 ETQF0, 0x05120 RXMTRL   the ethertype filter and the message type, kept (or the
//                      receive filters' own registers there)
// Keys of [nicN]: fault_ptp_stamp_never (declared by the gigabit unit; 1: no frame latches a stamp).
// Counters: nicN.ptp.stamps (stamps latched).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;

struct XarnTimeSync {
  static constexpr uint32_t kTxControl = 0x08C00, kTxStampLow = 0x08C04, kTxStampHigh = 0x08C08;
  static constexpr uint32_t kSystemTimeLow = 0x08C0C, kSystemTimeHigh = 0x08C10, kIncrement = 0x08C14;
  static constexpr uint32_t kAdjustLow = 0x08C18, kAdjustHigh = 0x08C1C, kAuxiliary = 0x08C20;
  static constexpr uint32_t kRxControl = 0x05188, kRxStampLow = 0x051E8, kRxStampHigh = 0x051A4;
  static constexpr uint32_t kRxSequence = 0x051A8, kEthertypeFilter = 0x05128, kMessageType = 0x05120;
  static constexpr uint32_t kStampValid = 1u << 0, kStampEnable = 1u << 4, kAuxStop = 1u << 31;
  static constexpr uint64_t kTickNs = 16;
  static constexpr uint16_t kPtpEthertype = 0x88F7;
  static constexpr uint32_t kSequenceOffset = 44;
};

// Port `function` of controller `number` sent (transmit) or took `frame`: the unit stamps it.
void XarnTimeSyncFrame(Machine &machine, unsigned number, unsigned function, bool transmit,
                       const std::vector<uint8_t> &frame);

}  // namespace sim
