// What the flash-less personality ([nicN] gigabit = flashless) adds to the gigabit MAC: the
// on-chip one-time-programmable NVM (iNVM) and, when a flash is fitted, the shadow RAM in front
// of it.
//
//   0x12120-0x1221C iNVM   64 dwords from [nicN] invm_image (256 bytes, dword i at byte 4 i,
//                          low byte first; a shorter or missing file leaves the rest 0, which
//                          reads as "not written"); writes are ignored (programming the OTP is
//                          not a register operation)
//   0x12018 SRWR           shadow-RAM write: bit 0 start (self-clearing), bit 1 done (read-only,
//                          clears at the start and sets kSrwrNs later, when the word is in the
//                          shadow RAM), bits 2-15 word address, bits 16-31 the word
//   EECD (gigabit_mac.h)   bit 19 a flash is fitted ([nicN] flash_present); bit 23 start the flash
//                          update (self-clearing): the shadow RAM is copied to the flash, taking
//                          kFlashUpdateNs; bit 26 reads set whenever no copy is running
// With a flash the NVM words ([nicN] eeprom_words, eeprom_image: the flash's NVM area) are loaded
// into the shadow RAM at power-on; EERD (nic_eeprom.h) reads the shadow RAM, and only the flash
// update changes the words that reach the board file. Without a flash eeprom_words should be 0.
//
// Keys of [nicN]: invm_image, flash_present (0), fault_srwr_never_done (a started shadow-RAM write
// never finishes), fault_flash_update_never_done (a started copy never finishes).
// Counters: nicN.shadow.writes (words written to the shadow RAM), nicN.flash.updates (copies).
#pragma once

#include <cstdint>

namespace sim {

class Machine;

struct GigabitFlashless {
  static constexpr uint32_t kSrwr = 0x12018, kInvm = 0x12120, kInvmDwords = 64;
  static constexpr uint64_t kSrwrNs = 3000;
  static constexpr uint64_t kFlashUpdateNs = 2000000;
  static constexpr uint32_t kEecdFlashPresent = 0x00080000u, kEecdFlashUpdate = 0x00800000u,
                            kEecdFlashUpdateDone = 0x04000000u;
};

// The EECD bits of controller `number` that the flash-less part drives (flash present, update
// running, update done), brought up to date; 0 when it is not a flash-less controller.
uint32_t GigabitFlashlessEecd(Machine &machine, unsigned number);
// EECD bit 23 written: the copy starts (a copy already running goes on).
void GigabitFlashlessStartUpdate(Machine &machine, unsigned number);

}  // namespace sim
