// The flash port of a 10 GbE controller ([nicN] xarn, see xarn_mac.h): the serial part of the
// board's [nicN] spi_flash_jedec_id, spi_flash_size and flash_image (serial_flash_chip.h, with its
// faults and counters) reached through the controller's flash access register and a memory
// window, the size registers the NVM's settings fill, and (xveu) the firmware's update register.
//
//   0x1001C FLA (every function; the one part)
//     bit 0 clock, bit 1 chip select (1 deselected, its reset value), bit 2 data out (to the
//     part): read-write; they reach the part only while software holds the grant, otherwise the
//     part sees itself deselected
//     bit 3 data in (read-only): the part's answer while granted, else 1
//     bit 4 request (read-write); bit 5 grant (read-only): set kGrantNs after the request was
//     set, while it stays set (never with [nicN] fault_fla_grant_never)
//     bit 6 (read-only, xveu) writes go through the flash software interface: [nicN] nvm_mode 0
//     bits 14:12 and 19:17 (read-only, xveu) the part's size code, [nicN] flash_size_code
//     bit 30 busy (read-only): the part is busy (its program or erase time)
//     bit 31 device erase (self-clearing): a written 1 erases the whole part
//   0x110F4 (xvbe, xvdo; read-only) bits 10:8 flash_size_code, bit 13 [nicN] flash_full
//   0x11048 (xveu; read-only) bits 8:6 flash_size_code, bit 2 flash_full
//   0x1013C FLOP  the erase opcodes, kept
//   0x10010 EEC   bits 5:4 (xarn_eeprom.cpp's and xarn_nvm.cpp's register, kept there): a byte
//                 written into the window programs the part only while they read 10b; otherwise
//                 it is dropped and counted (nicN.flash.refused_writes)
//   Window: xvbe, xvdo, xveu with a part and a nonzero flash_size_code or flash_full: BAR 0 grows to the power of two that holds the
//     registers (128 KB; xveu 256 KB) and the part behind them; the window is the part's size at
//     +0x20000 (xveu +0x40000) and a second function's BAR 0 follows the first's at that size.
//     xvam: the second memory BAR at [nicN] xvam_flash_bar (none when 0), the part's size.
//     Reads give the part's bytes; writes program bytes (only clear bits), as above.
//   0x15F54 (xveu) firmware update: bits 15:0 the update code (kept); a written bit 31 (self-
//     clearing) starts an update: bit 29 clears, and [nicN] fw_auth_ms later (never with
//     fault_fw_auth_never) the firmware stand-in has checked the module in the free area (the
//     shadow-RAM word 0x40 points at it, bit 15 in 4 KB units): a module whose first bytes read
//     "BAD!" is rejected (bit 30 set), any other is taken (bit 30 clear) and the firmware swaps
//     the module's pointer word (code 1: word 0x3A, 5: word 4, 0xFE: word 5) with word 0x40;
//     bit 29 then sets. Bit 29 reads set at power-on, clear with [nicN] fw_update_pending = 1.
//     Counter nicN.fw.updates (updates started).
//
// Keys of [nicN]: flash_size_code (0), flash_full (0), xvam_flash_bar (0), fw_update_pending (0),
// fault_fw_auth_never (0); fw_auth_ms (1000 when not given) and fault_fla_grant_never are read
// (the gigabit personalities declare them).
#pragma once

#include <cstdint>

namespace sim {

struct XarnFlash {
  static constexpr uint32_t kFla = 0x1001C, kSizeCodes = 0x110F4, kSizeCodesXveu = 0x11048, kFlop = 0x1013C;
  static constexpr uint32_t kFirmwareUpdate = 0x15F54;
  static constexpr uint32_t kWindowOffset = 0x20000, kWindowOffsetXveu = 0x40000;
  static constexpr uint64_t kGrantNs = 10000;
  static constexpr uint32_t kFreeAreaWord = 0x40;
};

}  // namespace sim
