// The driver's second, quiet set-up: everything from the flash descriptor and the controller
// (component count and densities, the chips' identifiers without a part-list lookup, the VSCC
// values of the controller and of the descriptor's VSCC table) instead of the part file. With it
// go the controller queries a feature probe needs: lock-down, protected ranges, VSCC registers,
// the opcode menu and the components' identifiers.
#pragma once

#include <cstdint>

#include "flash/part_file.h"
#include "flash/spi_driver.h"

// Controller registers the set-up and the queries use, as offsets from the SPI base.
constexpr uint32_t kSpiOptype = 0xA4;  // bits 0-15 prefix opcodes, bits 16-31 opcode types
constexpr uint32_t kSpiOpmenu = 0xA8;  // eight opcode bytes in two words
constexpr uint32_t kSpiOpmenuSlots = 8;
constexpr uint32_t kSpiVscc0 = 0xC4;
constexpr uint32_t kSpiVscc1 = 0xC8;
constexpr uint32_t kHsfstsBit13 = 1u << 13;

// The descriptor's VSCC table map word and its fields.
constexpr uint32_t kDescriptorVsccMapAddress = 0xEFC;
constexpr uint32_t kDescriptorVsccTableMax = 128;

// The descriptor's VSCC table as the set-up read it: only JedecId and Vscc are used.
extern FlashPartDef DescriptorVsccTable[kDescriptorVsccTableMax];
extern uint32_t DescriptorVsccCount;

// The component count, 0 on failure. Start is where the second component starts, in 4 KB units;
// Size the size of component 0.
uint32_t SpiInitFromDescriptor(uint32_t SpiBaseAddress, uint32_t *Start, uint32_t *Size, uint32_t SignatureAddress);
// 1 when the component and VSCC table words were read, 0 otherwise (also for a density code the
// component word cannot mean, above 64 MB).
int32_t GetFlashSpecsFromDescriptor(uint32_t SignatureAddress);
// The cycle's result, or 1 with a warning when hardware sequencing is not available.
ToolStatus SpiRunCycleIfAvailable(uint32_t Address, uint8_t *Buffer, uint32_t Length, CycleKind Kind,
                                  int32_t ProgressFlag, int32_t VerifyingFlag);
// Records the opcode slots of the menu; 1 when program, read, erase, write-status and write-enable
// each have one, 0 otherwise.
int32_t IsOpMenuUsable();
// The first menu slot holding the opcode, or -1.
int32_t FindOpcodeSlot(uint8_t Opcode);
// Index 0 walks the components (returns the next position, 0 at the end); index n >= 1 gives
// component n - 1 and returns n, or 0 when it does not exist. TableVscc is left as it was when
// the descriptor's VSCC table does not list the identifier.
uint32_t GetComponentIdAndVscc(uint32_t Index, uint32_t *Identifier, uint32_t *Vscc, uint32_t *TableVscc);
int32_t SpiIsHsfstsBit13Clear(uint32_t SpiBaseAddress);
// The lock-down bit, taken at the first call with a nonzero base and kept; 0 before that.
int32_t SpiIsVsccLocked(uint32_t SpiBaseAddress);
int32_t SpiIsConfigLocked(uint32_t SpiBaseAddress);
// Index 0 walks the five protected ranges (returns the next position, 0 at the end, when the walk
// starts over); index n of 1-5 gives range n - 1 and returns n; other indexes 0.
uint32_t GetProtectedRangeFields(uint32_t Index, uint32_t *BaseField, uint32_t *LimitField);
// (first VSCC register & 0xFFFF) | second VSCC register << 16, also stored in Pair when given.
uint32_t GetVsccRegisterPair(uint32_t *Pair);

// Test fixtures only: the set-up's own state as a run starts. The tool never calls it.
void ResetDescriptorSetupForTests();
