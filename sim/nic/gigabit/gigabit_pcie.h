// What the pcie gigabit personality has beside the shared MAC core (gigabit_mac.h): the flash
// behind the controller, the firmware-reset handshake, the second software semaphore, the
// per-port configuration-done bits and the transmit-queue and control registers its families set.
//
//   0x0018 CTRL_EXT kept, with the settings reload of bit 13 (gigabit_mac.h)
//   0x103C FLOP     flash opcode: bits 15:8 the sector-erase opcode the flash takes ([nicN]
//                   flash_sector_opcode, 0x20 by default); every bit kept
//   0x8F00 HICR     host-interface control, kept; a write with bit 6 followed by a write with
//                   bit 7 resets the manageability firmware (counter nicN.mng.resets); 0xC0
//                   written while SWSM bit 2 is set (gigabit_mac.h) runs the firmware's EEPROM
//                   patch: FWSM bit 0 reads set for kPatchNs, and then, when EEPROM word 0xF8
//                   points at 0x200 and word 0x200 is 0x0078 (the patch that rewrites the size
//                   word), the firmware copies word 0x3F into word 0x12 (counter
//                   nicN.fw_patch.runs, the patches it applied)
//   0x1010          (the controller's) bit 18 port 0 and bit 19 port 1 configuration done: clear
//                   after a device reset of that port, set kConfigDoneNs later (never with
//                   fault_port_cfg_never_done); both set at power-on
//   0x5B54 FWSM     (read-only) bits 3:1 the firmware mode [nicN] fw_mode, bit 15 when it is not 0;
//                   bit 0 while the firmware runs an EEPROM patch (HICR)
//   0x5B5C SW_FW_SYNC (the controller's) bits 15:0 resources software holds (kept); bits 31:16
//                   the firmware stand-in's: [nicN] fw_holds << 16, held for good (counter
//                   nicN.swfw.writes), as on the server controllers (gigabit_server.h)
//   0x5B58 SWSM2    (the controller's) kept; bit 1 is how the first port tells the second that
//                   it has cleared the inter-port semaphore; power-on clears it
//   0x0404, 0x0410, 0x0F10, 0x1100, 0x3828, 0x3840, 0x3928, 0x3940, 0x5008, 0x5B64, 0x5F04
//                   transmit-queue and control registers, kept
// With [nicN] size_word_locked = 1 the controller guards EEPROM word 0x12 while EECD bit 8 (an
// EEPROM fitted and valid) is set: software writes of it, through EEWR or the serial pins, leave it
// as it was (nic_eeprom.h); only the firmware's patch changes it.
// With [nicN] nvm_flash = 1 the EEPROM (nic_eeprom.h) is a flash: EECD shows it (gigabit_mac.h)
// and the board file keeps only what EECD bit 19 committed; [nicN] flash_configured = 1 sets EECD
// bit 25 as well (the NVM's configuration names the flash part).
//
// Keys of [nicN]: nvm_flash, flash_configured, flash_sector_opcode, sirel_1f (the power-on value of register 0x1F
// of the interconnect at 0x0034, gigabit_phy.h), fault_flash_update_never_done, size_word_locked,
// fault_fw_patch_never_done (1: a started patch never finishes: FWSM bit 0 stays set, nothing is
// copied); and the server controllers' fw_mode, fw_holds and fault_port_cfg_never_done.
#pragma once

#include <cstdint>

namespace sim {

struct GigabitPcie {
  static constexpr uint32_t kFlop = 0x103C, kHicr = 0x8F00, kConfigDone = 0x1010, kSwsm2 = 0x5B58;
  static constexpr uint32_t kFwsm = 0x5B54, kSwFwSync = 0x5B5C;
  static constexpr uint64_t kConfigDoneNs = 2000000;
  static constexpr uint32_t kDefaultSectorOpcode = 0x20;
  static constexpr uint64_t kPatchNs = 40000000;
  static constexpr uint32_t kPatchStart = 0xC0;
  static constexpr uint32_t kPatchPointerWord = 0xF8, kPatchWord = 0x200, kSizeWord = 0x12, kChecksumWord = 0x3F;
  static constexpr uint16_t kPatchPointer = 0x0200, kPatchFirstWord = 0x0078;
};

}  // namespace sim
