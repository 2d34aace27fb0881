// The network controller's serial EEPROM as its word registers show it.
//
//   0x0014 EERD  word read:  bit 0 start (self-clearing), bit 1 done (read-only), bits 2-15 the word
//                address, bits 16-31 the word read (read-only)
//   0x102C EEWR  word write: bit 0 start, bit 1 done, bits 2-15 the word address, bits 16-31 the
//                word to write (read-write)
//
// Writing start begins the operation with the address (and data) the same write leaves in the
// register; done clears at once and sets when the part has done the work, in virtual time: a
// read takes kReadNs, a write cycle kWriteNs. The part does one operation at a time, for both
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
// Keys of [nicN]: eeprom_words (0 none; a power of two, 64 to 32768), eeprom_image,
// fault_eeprom_never_done (1: started operations never finish; done stays 0, nothing is written).
// Counters: nicN.eeprom.read and nicN.eeprom.write (words the part read or wrote).
#pragma once

#include <cstdint>

namespace sim {

class Machine;

// The word controller `number` of this machine's EEPROM holds now (finished writes included), for
// the blocks that load from it at a reset; false when that controller has no EEPROM.
bool NicEepromPeek(Machine &machine, unsigned number, uint32_t word, uint16_t *value);

struct NicEeprom {
  static constexpr uint64_t kReadNs = 3000;
  static constexpr uint64_t kWriteNs = 5000000;
  static constexpr uint32_t kReadRegister = 0x0014;
  static constexpr uint32_t kWriteRegister = 0x102C;
};

}  // namespace sim
