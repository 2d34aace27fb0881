// The CPU seam on real firmware: physical addresses are identity mapped, so an access is a volatile
// load or store at the address itself.
#include "uefi/cpu.h"

namespace {
// Turns a physical address into a volatile pointer, so each access becomes exactly one real load
// or store that the compiler may neither merge nor drop.
template <typename T>
volatile T *At(uint64_t Address) {
  return reinterpret_cast<volatile T *>(static_cast<uintptr_t>(Address));
}
}  // namespace

void CpuReadPhysical(uint64_t Address, void *Buffer, size_t Length) {
  volatile uint8_t *source = At<uint8_t>(Address);
  auto *destination = static_cast<uint8_t *>(Buffer);
  // The direction follows memmove: copying forward when the destination is at or below the source
  // and backward otherwise keeps overlapping ranges intact.
  if (reinterpret_cast<uintptr_t>(destination) <= static_cast<uintptr_t>(Address)) {
    for (size_t i = 0; i < Length; i++) {
      destination[i] = source[i];
    }
  } else {
    for (size_t i = Length; i > 0; i--) {
      destination[i - 1] = source[i - 1];
    }
  }
}

void CpuWritePhysical(uint64_t Address, const void *Buffer, size_t Length) {
  volatile uint8_t *destination = At<uint8_t>(Address);
  auto *source = static_cast<const uint8_t *>(Buffer);
  // The same direction rule as in CpuReadPhysical, with the volatile side now the destination.
  if (static_cast<uintptr_t>(Address) <= reinterpret_cast<uintptr_t>(source)) {
    for (size_t i = 0; i < Length; i++) {
      destination[i] = source[i];
    }
  } else {
    for (size_t i = Length; i > 0; i--) {
      destination[i - 1] = source[i - 1];
    }
  }
}

uint8_t CpuReadPhysical8(uint64_t Address) { return *At<uint8_t>(Address); }
uint16_t CpuReadPhysical16(uint64_t Address) { return *At<uint16_t>(Address); }
uint32_t CpuReadPhysical32(uint64_t Address) { return *At<uint32_t>(Address); }
uint64_t CpuReadPhysical64(uint64_t Address) { return *At<uint64_t>(Address); }

void CpuReadPhysical32Run(uint64_t Address, void *Buffer, size_t Count) {
  auto *destination = static_cast<uint8_t *>(Buffer);
  for (size_t i = 0; i < Count; i++) {
    // Each dword is one 32-bit volatile load, made in address order; it is copied bytewise because
    // Buffer may be unaligned.
    const uint32_t Value = *At<uint32_t>(Address + 4 * i);
    __builtin_memcpy(destination + 4 * i, &Value, 4);
  }
}

void CpuWritePhysical8(uint64_t Address, uint8_t Value) { *At<uint8_t>(Address) = Value; }
void CpuWritePhysical16(uint64_t Address, uint16_t Value) { *At<uint16_t>(Address) = Value; }
void CpuWritePhysical32(uint64_t Address, uint32_t Value) { *At<uint32_t>(Address) = Value; }
void CpuWritePhysical64(uint64_t Address, uint64_t Value) { *At<uint64_t>(Address) = Value; }

uint64_t CpuReadTimeStampCounter() {
  uint32_t low;
  uint32_t high;
  // rdtsc returns the counter's low half in EAX and its high half in EDX.
  __asm__ __volatile__("rdtsc" : "=a"(low), "=d"(high));
  return (static_cast<uint64_t>(high) << 32) | low;
}
