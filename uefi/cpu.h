// What the processor does directly. Every load or store at a physical address that the code got by
// identity mapping goes through here; so does the time-stamp counter. The firmware build makes
// these volatile accesses and rdtsc; the host build lets the simulated machine answer them.
#pragma once

#include <cstddef>
#include <cstdint>

// memmove semantics: source and destination may overlap.
void CpuReadPhysical(uint64_t Address, void *Buffer, size_t Length);
void CpuWritePhysical(uint64_t Address, const void *Buffer, size_t Length);

uint8_t CpuReadPhysical8(uint64_t Address);
uint16_t CpuReadPhysical16(uint64_t Address);
uint32_t CpuReadPhysical32(uint64_t Address);
uint64_t CpuReadPhysical64(uint64_t Address);
// Count dword loads from Address on, one after another in address order, each the access
// CpuReadPhysical32 makes, stored in Buffer (any alignment): a device's register block read whole.
void CpuReadPhysical32Run(uint64_t Address, void *Buffer, size_t Count);

void CpuWritePhysical8(uint64_t Address, uint8_t Value);
void CpuWritePhysical16(uint64_t Address, uint16_t Value);
void CpuWritePhysical32(uint64_t Address, uint32_t Value);
void CpuWritePhysical64(uint64_t Address, uint64_t Value);

uint64_t CpuReadTimeStampCounter();
