// The chipset as a part of the simulated board: built from the [chipset] and [engine] keys of
// board.ini. Other parts reach it with ChipsetOf(board) (the SPI controller follows the SPI
// function's base, the reset logic reads the global-reset bit, the engine sets FWSTS).
#pragma once

#include <string>

#include "sim/board/board.h"
#include "sim/chipset/chipset.h"

namespace sim {

// The configuration the board's keys describe; false with a message naming the key when a
// value does not fit its register.
bool ChipsetConfigFromBoard(const Board &board, ChipsetConfig *config, std::string *error);

// The board's chipset; null before power-on.
Chipset *ChipsetOf(Board &board);

}  // namespace sim
