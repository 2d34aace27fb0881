// The engine as a part of the simulated board, built from the [engine] keys of board.ini (the
// status registers themselves are the chipset's keys). Its state file keeps what survives a run:
// a disabled engine stays disabled until the board resets.
#pragma once

#include "sim/board/board.h"
#include "sim/engine/engine.h"

namespace sim {

// The board's engine; null before power-on.
Engine *EngineOf(Board &board);

}  // namespace sim
