// The SPI flash as a part of the simulated board: chips, controller and host window built from
// the [flash] keys of board.ini (see spi_board_keys.h), following the SPI function's base
// register, latching again at every platform reset.
#pragma once

#include <cstdint>

#include "sim/board/board.h"
#include "sim/chipset/spi/spi_flash.h"

namespace sim {

// The board's SPI flash; null before power-on.
SpiFlash *SpiFlashOf(Board &board);

// Where the chipset generation named by the LPC bridge's device ID keeps the descriptor
// signature (0 or 16) and how many region words its descriptor has (5, 10 or 16).
void FlashShapeOfChipset(uint16_t lpc_device_id, uint32_t *signature_address, uint32_t *region_count);

}  // namespace sim
