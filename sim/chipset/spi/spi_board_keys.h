// The [flash] keys of a board file, turned into an SpiFlashConfig, and the default board's flash
// image. Numbers are decimal or 0x-hexadecimal. (The image path and the register range's base
// come from the board: [flash] image and the chipset's SPI function.)
//
//   component0 = JEDEC, SIZE, ERASE      first chip: identifier, bytes, 4096 or 65536
//   component1 = JEDEC, SIZE, ERASE      optional second chip
//   signature_address, region_count
//   timing = 0|1                         busy time advances the virtual clock (default 1)
//   descriptor_valid = 0|1, fracc, freg0 ... freg15, pr0 ... pr4, lockdown = 0|1   overrides
//   fault_mismatched_second_component = 0|1
//   fault_stuck_busy, fault_done_never_sets = 0|1 (from power-on, every cycle) or PATTERN[, ...]
//   fault_cycle_type = N                 the cycle type field reads back N
//   fault_fcerr, fault_ael, fault_no_effect, fault_fcerr_without_done = PATTERN[, PATTERN...]
//       PATTERN is [KIND][#N][@ADDRESS]: KIND read, write, erase4k, erase64k or jedec (any when
//       left out), #N the Nth such cycle since power-on, @ADDRESS a cycle covering that address.
#pragma once

#include <string>

#include "sim/chipset/spi/spi_flash.h"

namespace sim {

// Applies one key; false with a reason for an unknown key or a bad value.
bool SetSpiFlashKey(SpiFlashConfig *config, const std::string &key, const std::string &value,
                    std::string *error);

// When config.image_path names no file yet, or an empty one, fills it with a descriptor-mode flash:
// descriptor, BIOS, QX, GbE and PDR regions and a valid GbE bank. An existing image is left alone,
// but it must open for writing, as the flash is written in place. False with a message when the
// chips make no default flash, or, with *image_failed set, when the image cannot be opened or
// written (the message names it and gives the system's reason).
bool CreateDefaultFlashImage(const SpiFlashConfig &config, std::string *error, bool *image_failed = nullptr);

}  // namespace sim
