// The engine's file system as a part of the board: keys [engine] files, commit_needs_reset and
// fault_file_status.
#pragma once

#include "sim/board/board.h"
#include "sim/engine/engine_files.h"

namespace sim {

inline constexpr const char *kEngineFilesPartName = "engine-files";

// The board's engine file system, or null when the board has none (not powered on).
EngineFiles *BoardEngineFiles(Board &board);

}  // namespace sim
