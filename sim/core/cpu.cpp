// The CPU seam of the host build: physical loads and stores and the time-stamp counter are
// answered by the simulated machine.
#include "uefi/cpu.h"

#include "sim/core/machine.h"

void CpuReadPhysical(uint64_t Address, void *Buffer, size_t Length) {
  sim::Machine::Current().ReadPhysical(Address, Buffer, Length);
}
void CpuWritePhysical(uint64_t Address, const void *Buffer, size_t Length) {
  sim::Machine::Current().WritePhysical(Address, Buffer, Length);
}

uint8_t CpuReadPhysical8(uint64_t Address) {
  return static_cast<uint8_t>(sim::Machine::Current().ReadPhysical(Address, 1));
}
uint16_t CpuReadPhysical16(uint64_t Address) {
  return static_cast<uint16_t>(sim::Machine::Current().ReadPhysical(Address, 2));
}
uint32_t CpuReadPhysical32(uint64_t Address) {
  return static_cast<uint32_t>(sim::Machine::Current().ReadPhysical(Address, 4));
}
uint64_t CpuReadPhysical64(uint64_t Address) { return sim::Machine::Current().ReadPhysical(Address, 8); }
void CpuReadPhysical32Run(uint64_t Address, void *Buffer, size_t Count) {
  sim::Machine::Current().ReadPhysical32Run(Address, Buffer, Count);
}

void CpuWritePhysical8(uint64_t Address, uint8_t Value) { sim::Machine::Current().WritePhysical(Address, 1, Value); }
void CpuWritePhysical16(uint64_t Address, uint16_t Value) { sim::Machine::Current().WritePhysical(Address, 2, Value); }
void CpuWritePhysical32(uint64_t Address, uint32_t Value) { sim::Machine::Current().WritePhysical(Address, 4, Value); }
void CpuWritePhysical64(uint64_t Address, uint64_t Value) { sim::Machine::Current().WritePhysical(Address, 8, Value); }

uint64_t CpuReadTimeStampCounter() {
  sim::Machine &machine = sim::Machine::Current();
  machine.clock().Advance(sim::Machine::kAccessStepNs);
  return machine.clock().Tsc();
}
