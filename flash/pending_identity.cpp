// Placeholder until platform identity lands (detection accessors, physical memory, engine state);
// the integrator deletes this file. Detection answers its failure values until a test sets a
// platform; physical memory goes straight through the CPU seam.
#include "runtime/fw_status.h"
#include "runtime/pci_physical.h"
#include "runtime/platform_detect.h"
#include "uefi/cpu.h"

using PendingConfigRead = uint32_t (*)(uint8_t, uint8_t, uint8_t, uint8_t);
using PendingConfigWrite = void (*)(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t);

namespace {
uint8_t PlatformCode = 16;
uint8_t SignatureAddress = 0;
uint8_t RegionCount = 0;
}  // namespace

// Test hook of the stand-in detection.
void PendingSetPlatform(uint8_t Code, uint8_t Signature, uint8_t Regions) {
  PlatformCode = Code;
  SignatureAddress = Signature;
  RegionCount = Regions;
}

uint8_t GetDescriptorSignatureAddress() { return SignatureAddress; }
uint8_t GetFlashRegionCount() { return RegionCount; }
uint8_t GetPlatformCode() { return PlatformCode; }

uint32_t ReadPhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, void *Buffer) {
  if (Buffer == nullptr) return 1;
  auto *Words = static_cast<uint32_t *>(Buffer);
  for (uint32_t Index = 0; Index < Count; ++Index) Words[Index] = CpuReadPhysical32(PhysicalAddress + 4ull * Index);
  return 0;
}

uint32_t WritePhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, const void *Buffer) {
  if (Buffer == nullptr) return 1;
  const auto *Words = static_cast<const uint32_t *>(Buffer);
  for (uint32_t Index = 0; Index < Count; ++Index) CpuWritePhysical32(PhysicalAddress + 4ull * Index, Words[Index]);
  return 0;
}

uint32_t GetEngineCurrentState(uint8_t *, uint8_t *, int32_t) { return 2; }

namespace {
int32_t EngineDisableState = 0;
PendingConfigRead ConfigRead = nullptr;
PendingConfigWrite ConfigWrite = nullptr;
}  // namespace

// Test hooks: the engine's disable state, and where configuration accesses go.
void PendingSetEngineDisableState(int32_t State) { EngineDisableState = State; }
void PendingSetConfigAccess(PendingConfigRead Read, PendingConfigWrite Write) {
  ConfigRead = Read;
  ConfigWrite = Write;
}

int32_t CheckEngineDisableState() { return EngineDisableState; }

int32_t ReadPciConfig32(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t *Value) {
  if (ConfigRead == nullptr || Value == nullptr) return 62;
  *Value = ConfigRead(Bus, Device, Function, Register);
  return 0;
}

int32_t WritePciConfig32(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t Value) {
  if (ConfigWrite == nullptr) return 62;
  ConfigWrite(Bus, Device, Function, Register, Value);
  return 0;
}
