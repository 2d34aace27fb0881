// The parallel flash part behind a controller's flash BAR (parallel_flash.cpp), as other blocks
// of the same controller see it.
#pragma once

#include <functional>

namespace sim {

class Machine;

// A controller that passes writes to its parallel flash only while software allows them (a write
// enable of its own) says so here: while `allowed` answers false, every byte written to the flash
// BAR is dropped before it reaches the part (commands and unlock cycles included) and counted in
// nicN.flash.refused_writes. Without a gate the part takes every write. The block that sets a
// gate removes it (null) before it goes away.
void NicParallelFlashGate(Machine &machine, unsigned number, std::function<bool()> allowed);

}  // namespace sim
