// The queue-pair 10 GbE controller ([nicN] family = sepra): up to four functions, one per port,
// each with its own register file; what the functions share (the EEPROM part, the flash
// controller and its part, the global control word, the indirect register space) is one per
// controller.
//
// Direct registers, on every function:
//   0x20 EECMD   bits 0-15 word offset (read-write); bit 16 read request, bit 17 write request:
//                a 1 written starts the request, which reads 1 until the part has done it
//                (NicEeprom::kReadNs for a read, kWriteNs for a write, in virtual time). The part
//                does one request at a time: one written while another runs is dropped. A write
//                with both bits is a write. A word beyond the part answers the word modulo its
//                size, as the part does.
//   0x24 EEDATA  bits 0-15: the word a write request takes; a read request's word lands here when
//                the request is done.
//   0x28 FLCMD   write: bits 24-31 an opcode, bits 0-23 a byte address. The controller takes
//                0x01 (status write of FLDATA's low byte), 0x02 (page program of FLDATA's 4
//                bytes, low byte first, at the address), 0x05 (status read into FLDATA), 0x06
//                (write enable), 0x0B (fast read of the dword the address falls in, the
//                address's low two bits ignored, into FLDATA, low byte first), 0xC7 (chip erase) and 0xD8 (block erase at
//                the address); any other opcode is refused (counted, nothing sent). Each opcode
//                taken is one frame on the part's pins.
//                read: bit 0 busy while a frame runs (kSerialClockNs a clock); bits 1-2 read 01
//                while the part is unprotected, 10 while any block-protection bit is set.
//                A command written while a frame runs is dropped. A frame's answer reaches FLDATA
//                when the frame ends.
//   0x2C FLDATA  read-write, one word for the controller.
//   0x30 GLCTL   global control: read-write, one word for the controller.
//   0x50 + 8w    INDADDR w (w 0-3): read-write, the indirect register window w reaches
//   0x54 + 8w    INDDATA w: reads and writes the indirect register INDADDR w names
// Indirect registers (one space for the controller, 32-bit addresses):
//   0xA0         reads 0x80 until 0x5004 is written 0x10001, then 0; writes leave it. A board
//                reset brings 0x80 back.
//   0x2808 + 0x200 * port  PCS control; a 1 then a 0 in bit 0 is a MAC reset of that port
//   any other    keeps what was written (0 until then); a board reset clears the space.
//
// Keys of [nicN]: family = sepra joins this block; functions 1 to 4. The EEPROM part is the
// board's ([nicN] eeprom_words, eeprom_image, fault_eeprom_never_done: a request never ends, its
// bit stays 1, nothing is written); the serial flash part is the board's too (spi_flash_jedec_id,
// spi_flash_size, spi_flash_protected, flash_image, fault_spi_stuck_busy), reached only through
// FLCMD. fault_flash_cmd_stuck = N (0 none): the N-th command the controller takes never ends;
// bit 0 of FLCMD stays 1 from then on and the frame is never sent.
// Counters: nicN.eeprom.read, nicN.eeprom.write (words), nicN.spi.frames,
// nicN.flash.bytes.programmed, nicN.flash.bytes.erased (the part's), nicN.flash.refused_opcodes,
// nicN.indirect.reads, nicN.indirect.writes, nicN.mac.resets.
#pragma once

#include <cstdint>

namespace sim {

struct Sepra {
  static constexpr uint32_t kMaxFunctions = 4;

  static constexpr uint32_t kEepromCommand = 0x20;
  static constexpr uint32_t kEepromData = 0x24;
  static constexpr uint32_t kFlashCommand = 0x28;
  static constexpr uint32_t kFlashData = 0x2C;
  static constexpr uint32_t kGlobalControl = 0x30;
  static constexpr uint32_t kIndirectAddress = 0x50;
  static constexpr uint32_t kIndirectData = 0x54;
  static constexpr uint32_t kIndirectWindows = 4;
  static constexpr uint32_t kIndirectStride = 8;

  static constexpr uint32_t kEepromRead = 1u << 16;
  static constexpr uint32_t kEepromWrite = 1u << 17;
  static constexpr uint32_t kFlashBusy = 1u << 0;
  static constexpr uint32_t kFlashWriteReady = 1u << 1;
  static constexpr uint32_t kFlashProtected = 1u << 2;
  static constexpr uint32_t kOpcodeShift = 24;

  static constexpr uint32_t kInitStatus = 0xA0;
  static constexpr uint32_t kInitNeeded = 0x80;
  static constexpr uint32_t kInitStart = 0x5004;
  static constexpr uint32_t kInitStartValue = 0x10001;
  static constexpr uint32_t kPcsControl = 0x2808;
  static constexpr uint32_t kPortStride = 0x200;
  static constexpr uint32_t kPcsReset = 1u << 0;

  // The controller's serial clock: 50 MHz, the part's read clock.
  static constexpr uint64_t kSerialClockNs = 20;
};

}  // namespace sim
