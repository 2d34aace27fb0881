// The network controller's serial EEPROM as its word registers show it.
//
//   0x0014 EERD  word read:  bit 0 start (self-clearing), bit 1 done (read-only), bits 2-15 the word
//                address, bits 16-31 the word read (read-only)
//   0x102C EEWR  word write: bit 0 start, bit 1 done, bits 2-15 the word address, bits 16-31 the
//                word to write (read-write)
//
// Writing start begins the operation with the address (and data) the same write leaves in the
// register; done clears at once and sets when the part has done the work, in virtual time: a
// read takes kReadNs, or nothing on the 10 GbE controllers whose registers reach a shadow RAM (xarn
// = xvdo, xveu) ([nicN] eeprom_read_ns, when given, sets the time for every personality),
// a write cycle kWriteNs ([nicN] eeprom_write_us sets another part's write cycle time, for the
// register and serial writes alike). The part does one operation at a time, for both
// registers and every function of the controller: an operation started while the part is busy
// waits for it. A start while the register's own operation is in flight does nothing more.
// EEWR reads done when idle (software waits for it before a write); EERD reads done 0 until its
// first read completes. A reset of the function ends its operations (the registers read their
// reset values); a word already taken for writing is written all the same.
//
// The part answers the address modulo its size (a 256-word part answers word 256 + n as word n).
// Its words live in [nicN] eeprom_image (raw 16-bit words, low byte first), created erased
// (0xFFFF) when missing; written words reach the file when the board is saved.
//
// A controller of a smaller family ([nicN] family other than none) has neither register: its
// part answers only the serial front end.
//
// A 10 GbE controller ([nicN] xarn other than none) has the two registers, in the same layout, at
// 0x10014 (EERD) and 0x10018 (EEWR), and nothing at 0x0014 or 0x102C; its pins are in EEC at
// 0x10010 (xarn_mac.h).
//
// The same words answer a serial front end that the MAC block owning EECD drives pin by pin
// (NicEepromDrive; SK, CS and DI as EECD bits 0-2, DO read back as NicEepromDataOut). The part is
// an SPI or a Microwire part by [nicN] eeprom_kind:
//   spi (default)  mode 0: DI sampled on SK rising, DO changed after SK falling; CS (active low)
//                  rising ends the command. 0x03 read streams through the whole part; 0x05
//                  status (bit 0 busy, bit 1 write-enable latch) repeats; 0x06 / 0x04 set / clear
//                  the latch at CS rising; 0x02 write needs the latch, wraps inside its page and
//                  starts a kWriteNs cycle at CS rising (busy set, latch cleared). Parts of up to
//                  256 words take 8-bit byte addresses with address bit 8 in opcode bit 3 (0x0B,
//                  0x0A), larger parts 16-bit ones. Pages: 8 bytes up to 256 words, 32 above,
//                  128 at 32768 words. While busy only the status command is answered.
//   microwire      64 words (6 address bits) or 256 (8); CS active high; a start bit 1 then 10
//                  read (DO shows a dummy 0 as the last address bit is taken, then the word from
//                  bit 15, one bit per rising SK, on into the next word), 01 write (16 data bits;
//                  the cycle starts when CS drops, only while writes are enabled), 00 11xxxx
//                  enable, 00 00xxxx disable writes. With CS up and no command begun, DO shows
//                  ready (low while a cycle runs); while the part takes a command it leaves DO
//                  floating, which reads 1.
// A controller of a smaller family ([nicN] family other than none) has no word registers: its
// block drives the part's pins (NicEepromDrive) from a control register of its own.
// A write cycle changes the words at once; busy shows for kWriteNs of virtual time.
//
// A controller may guard words of its part (NicEepromLockWords): a software write of such a word,
// through EEWR or the serial front end, leaves the word as it was and is not counted; the rest of
// a serial write cycle goes ahead. NicEepromPoke, the controller's own path, is not guarded.
//
// Keys of [nicN]: eeprom_words (0 none; a power of two, 64 to 32768; microwire 64 or 256),
// eeprom_image, eeprom_kind, eeprom_write_us, eeprom_read_ns, fault_eeprom_never_done (1: started register operations never
// finish; done stays 0, nothing is written), fault_eeprom_write_never_done (1: the same for EEWR
// alone; the part never takes the write and reads go on), fault_eeprom_busy (1: the serial part reads busy
// for ever: SPI status bit 0 set, Microwire DO low; it writes nothing).
// Counters: nicN.eeprom.read and nicN.eeprom.write (words the registers read or wrote);
// nicN.eeprom.write_cycles and nicN.eeprom.words_written (the serial front end's write cycles
// and the words they wrote).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

class Machine;

// The word controller `number` of this machine's EEPROM holds now (finished writes included), for
// the blocks that load from it at a reset; false when that controller has no EEPROM.
bool NicEepromPeek(Machine &machine, unsigned number, uint32_t word, uint16_t *value);

// A controller whose NVM sits behind a shadow RAM (the flash-less personality with a flash): EERD
// reads the words from shadow (null: from the part again); the part changes only through
// NicEepromPoke, when the controller copies the shadow RAM out.
void NicEepromShadow(Machine &machine, unsigned number, const std::vector<uint16_t> *shadow);
bool NicEepromPoke(Machine &machine, unsigned number, uint32_t word, uint16_t value);
// From now on software writes of a word for which locked answers true are ignored.
void NicEepromLockWords(Machine &machine, unsigned number, std::function<bool(uint32_t word)> locked);
// A flash-backed NVM (the pcie personality's, gigabit_pcie.h): from now on the board file keeps
// the words of the last commit, and NicEepromCommit copies the words software wrote into it.
// False when that controller has no EEPROM.
bool NicEepromHoldWrites(Machine &machine, unsigned number);
void NicEepromCommit(Machine &machine, unsigned number);

// The serial pins of EECD (bits 0-2 in, bit 3 out).
struct NicEepromPin {
  static constexpr uint32_t kSk = 0x1, kCs = 0x2, kDi = 0x4, kDo = 0x8;
};

// What the serial part of controller `number` is; false when it has no EEPROM.
bool NicEepromShape(Machine &machine, unsigned number, uint32_t *words, bool *microwire);
// The levels the controller now puts on the part's pins (SK, CS, DI as NicEepromPin bits);
// connected false: the controller does not pass the pins (no grant), the part sees itself
// deselected with SK low.
void NicEepromDrive(Machine &machine, unsigned number, uint32_t pins, bool connected);
// The part's DO line as EECD shows it.
bool NicEepromDataOut(Machine &machine, unsigned number);

struct NicEeprom {
  static constexpr uint64_t kReadNs = 3000;
  static constexpr uint64_t kWriteNs = 5000000;
  static constexpr uint32_t kReadRegister = 0x0014;
  static constexpr uint32_t kWriteRegister = 0x102C;
  static constexpr uint32_t kXarnReadRegister = 0x10014;
  static constexpr uint32_t kXarnWriteRegister = 0x10018;
};

}  // namespace sim
