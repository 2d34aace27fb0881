// The SPI host controller driver: the only path from the tool to the SPI flash. Hardware
// sequencing only; the controller issues the flash commands, at most 64 bytes per cycle.
#pragma once

#include <cstdint>

#include "flash/part_file.h"

using ToolStatus = int32_t;

// Controller registers, as offsets from the SPI base address.
constexpr uint32_t kSpiHsfsts = 0x04;
constexpr uint32_t kSpiFlashAddress = 0x08;
constexpr uint32_t kSpiData = 0x10;
constexpr uint32_t kSpiDataSize = 64;
constexpr uint32_t kSpiFracc = 0x50;
// FREG 0-11 sit at 0x54 + 4n, right below the protected ranges; the generations with 16 regions
// keep FREG 12-15 past the VSCC registers, at 0xE0 + 4(n - 12).
constexpr uint32_t kSpiFreg0 = 0x54;
constexpr uint32_t kSpiFreg12 = 0xE0;
constexpr uint32_t kSpiProtectedRange0 = 0x84;
constexpr uint32_t kSpiProtectedRangeCount = 5;

// HSFSTS bits: status in the low half, control in the high half.
constexpr uint32_t kHsfstsCycleDone = 1u << 0;
constexpr uint32_t kHsfstsFcerr = 1u << 1;
constexpr uint32_t kHsfstsAel = 1u << 2;
constexpr uint32_t kHsfstsStatusBits = kHsfstsCycleDone | kHsfstsFcerr | kHsfstsAel;
constexpr uint32_t kHsfstsCycleInProgress = 1u << 5;
constexpr uint32_t kHsfstsDescriptorValid = 1u << 14;
constexpr uint32_t kHsfstsLockDown = 1u << 15;
constexpr uint32_t kHsfstsGo = 1u << 16;
constexpr uint32_t kHsfstsCycleShift = 17;
constexpr uint32_t kHsfstsCycleMask = 0xFu << kHsfstsCycleShift;
constexpr uint32_t kHsfstsCountShift = 24;
constexpr uint32_t kHsfstsCountMask = 0x3Fu << kHsfstsCountShift;
constexpr uint32_t kHsfstsBit31 = 1u << 31;

// Cycle types of the HSFSTS cycle field.
constexpr uint32_t kCycleTypeRead = 0;
constexpr uint32_t kCycleTypeWrite = 2;
constexpr uint32_t kCycleTypeErase4K = 3;
constexpr uint32_t kCycleTypeErase64K = 4;
constexpr uint32_t kCycleTypeReadJedecId = 6;

// How long the controller may stay busy, or take to finish a cycle.
constexpr uint64_t kSpiCycleTimeoutMs = 20000;

enum CycleKind : uint32_t {
  CycleRead = 0,
  CycleWrite = 1,
  CycleErase = 2,
  CycleJedecId = 3,
};

extern uint32_t SpiBase;
extern uint32_t DescriptorValid;
extern uint32_t HwSequencingAvailable;
extern uint32_t HwSequencingInUse;
extern FlashPartDef Components[2];
extern uint32_t ComponentCount;
// Sum of the component sizes; component 1 starts at the size of component 0.
extern uint32_t g_TotalFlashMemorySize;
// The flash size the host can reach: the end of the highest region, at most the total.
extern uint32_t g_AvailableSpiMemory;

ToolStatus SpiControllerInit(uint32_t SpiBaseAddress, uint32_t SignatureAddress);
ToolStatus GetFlashPartDef(uint32_t Index, FlashPartDef *Part);
ToolStatus SpiRead(uint32_t Address, uint8_t *Buffer, uint32_t Length, int32_t ProgressFlag, int32_t VerifyingFlag);
ToolStatus SpiWrite(uint32_t Address, const uint8_t *Buffer, uint32_t Length, int32_t ProgressFlag);
ToolStatus SpiEraseBlock(uint32_t Address);
ToolStatus SpiCheckAccess(uint32_t Address, uint32_t Length, int32_t Write);
ToolStatus SpiRunCycle(uint32_t Address, uint8_t *Buffer, uint32_t Length, CycleKind Kind, int32_t ProgressFlag,
                       int32_t VerifyingFlag);
ToolStatus GetInstalledDevice(uint32_t Address, int32_t SkipLookup, FlashPartDef *Part);
ToolStatus ReadDeviceId(uint32_t Address, uint32_t *Identifier);

// Offset of the controller's FREG n (n below 16).
uint32_t SpiFregOffset(uint32_t Region);

// One 32-bit controller register, through the physical-memory routines.
uint32_t SpiReadRegister(uint32_t Offset);
void SpiWriteRegister(uint32_t Offset, uint32_t Value);
