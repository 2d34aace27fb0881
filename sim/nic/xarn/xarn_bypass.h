// The bypass controller of the simulated 10 GbE bypass adapters ([nicN] bypass = 1, with xarn =
// xvbe or xvdo): a device beside port 0 with control pages and a 256-byte EEPROM of its own,
// reached over three pins of port 0's pin control register (ESDP 0x00020; a direction bit set
// makes the pin the host's output, a pin left as input reads high):
//
//   xarn    clock        data to the device   data from the device   direction bits
//   xvbe    bit 7        bit 0                bit 6                  0x8000, 0x100, 0x4000
//   xvdo    bit 2        bit 0                bit 1                  0x400, 0x100, 0x200
//
// Serial frame: data falling while the clock is high starts a frame, data rising while it is high
// stops it. The device takes the data line on each rising clock, most significant bit first, and
// after each falling clock shows the next bit of its reply on its line (which the register shows
// while its direction bit is clear; high between frames). A frame is 32 bits: the clock's rise
// before the stop is no further bit, and a frame that stops earlier is dropped. The reply's bits 31-30 come in as 11 (the device does not
// know the page yet); its other bits are the page's, chosen once the two page bits are in:
//   page 0   kept: a write (bit 29) keeps bits 28-0 but 3-2; replies carry bits 3-2 = 01 (status)
//   page 1   kept: a write keeps bits 28-0
//   page 2   a write keeps bits 15-8 as the EEPROM address and, with bit 16, stores bits 7-0 at
//            that address; replies carry the byte at the address in bits 7-0 and the event log's
//            index [nicN] bypass_log_index in bits 27-20
//   page 3   replies 0; writes are dropped
// Pages are 0 at power-on; the EEPROM is [nicN] bypass_eeprom (256 bytes beside board.ini, or a
// path; erased when absent) and is written back when the board saves.
//
// Keys of [nicN]: bypass (0), bypass_eeprom (nicN-bypass.bin), bypass_log_index (0, up to 255),
// and the fault fault_bypass_busy_reads (0): after each page-0 write that many page-0 replies
// still carry bits 3-2 = 00 (the device has not taken the write yet).
// Counters: nicN.bypass.frames (frames taken), nicN.bypass.page0_writes.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;
class NicRegister;

struct XarnBypass {
  static constexpr uint32_t kEepromBytes = 256;
  static constexpr uint32_t kFrameBits = 32;
};

// The pin control register of port `function` of controller `number` was written: the bypass
// controller follows its lines and shows its own in the register. Nothing without one.
void XarnBypassPinsWritten(Machine &machine, unsigned number, unsigned function, NicRegister &esdp);

// Every frame controller `number`'s bypass controller took since power-on, command words in
// order; false without one.
bool XarnBypassFrames(Machine &machine, unsigned number, std::vector<uint32_t> *frames);

// Page 0 or 1 as the bypass controller keeps it, and a byte of its EEPROM; false without one.
bool XarnBypassPage(Machine &machine, unsigned number, unsigned page, uint32_t *value);
bool XarnBypassEepromByte(Machine &machine, unsigned number, uint8_t address, uint8_t *value);

}  // namespace sim
