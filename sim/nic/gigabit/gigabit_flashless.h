// What the flash-less personality ([nicN] gigabit = flashless) adds to the gigabit MAC: the
// shadow RAM, and the flash behind it when one is fitted. The on-chip one-time-programmable
// memory is gigabit_otp.h; the flash's software sequencing flash_sequencer.cpp, its pins
// serial_flash_port.cpp.
//
//   0x12018 SRWR           shadow-RAM write: bit 0 start (self-clearing), bit 1 done (read-only,
//                          clears at the start and sets kSrwrNs later, when the word is in the
//                          shadow RAM), bits 2-15 word address, bits 16-31 the word. Without a
//                          flash the shadow RAM is kShadowWords words, 0 at power-on.
//   EECD (gigabit_mac.h)   bit 19 a flash is fitted ([nicN] flash_present); bit 23 start the flash
//                          update (self-clearing): the shadow RAM is copied to the flash, taking
//                          kFlashUpdateNs; bit 26 reads set while no copy is running, unless
//                          [nicN] nvm_dump_done = 0 (the last copy never completed)
//   0x001C FLASHMODE       (read-only, 0 without a flash) bit 6 set when [nicN] flash_mode = 0
//                          (separately updatable modules), bits 19:17 log2 of [nicN]
//                          spi_flash_size in 64 KB units
//   0x12044 FLASHCFG       kept
//   0x12108 FWUPDATE       bit 31 (self-clearing) starts the firmware's authentication of the new
//                          firmware module written to the free area: bits 29 and 30 clear, and
//                          [nicN] fw_auth_ms later bit 29 (done) sets, with bit 30 (rejected)
//                          when [nicN] fw_image_good = 0. A trusted image becomes the running
//                          firmware: shadow-RAM word 0x10 takes the value of word 0x40 (the free
//                          area's pointer). Bit 29 reads set at power-on.
// With a flash the NVM words ([nicN] eeprom_words, eeprom_image: the flash's NVM area) are loaded
// into the shadow RAM at power-on; EERD (nic_eeprom.h) reads the shadow RAM, and only the flash
// update changes the words that reach the board file. Without a flash eeprom_words should be 0.
//
// Keys of [nicN]: flash_present (0), flash_mode (0), nvm_dump_done (1), fw_auth_ms (100),
// fw_image_good (1), fault_srwr_never_done (a started shadow-RAM write never finishes),
// fault_flash_update_never_done (a started copy never finishes), fault_fw_auth_never_done (a
// started authentication never ends).
// Counters: nicN.shadow.writes (words written to the shadow RAM), nicN.flash.updates (copies),
// nicN.fw_auth.runs (authentications started).
#pragma once

#include <cstdint>

namespace sim {

class Machine;

struct GigabitFlashless {
  static constexpr uint32_t kSrwr = 0x12018, kFlashMode = 0x001C, kFlashConfig = 0x12044, kFirmwareUpdate = 0x12108;
  static constexpr uint32_t kShadowWords = 2048;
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
// Word `word` of the shadow RAM of controller `number`, as a test sees it; false when there is none.
bool GigabitFlashlessShadowWord(Machine &machine, unsigned number, uint32_t word, uint16_t *value);

}  // namespace sim
