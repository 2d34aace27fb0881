// What a controller says about the parallel flash behind its flash BAR (parallel_flash.cpp).
#pragma once

#include <functional>

namespace sim {

class Machine;

// The controller of [nicN] `number` drives the part's write line: while `open` answers false no
// write of the flash BAR reaches the part (command cycles included); reads are not affected.
// Without a gate every write reaches it. A null `open` removes the gate.
void ParallelFlashSetWriteGate(Machine &machine, unsigned number, std::function<bool()> open);

}  // namespace sim
