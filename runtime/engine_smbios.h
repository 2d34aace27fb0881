// The engine's records in the SMBIOS table: the copy of the six firmware status registers that
// the firmware publishes when the engine's PCI function is hidden, and the readers of the BIOS
// information strings and of the engine BIOS extension version (which no operation uses).
//
// The structure table is walked by one run-wide cursor: a walk starts by passing the table's start
// to NextSmbiosStructure and continues by passing null. Walks must not interleave.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Selectors of GetBiosInfoString.
inline constexpr uint8_t kBiosInfoVendor = 0;
inline constexpr uint8_t kBiosInfoVersion = 1;
inline constexpr uint8_t kBiosInfoReleaseDate = 2;

// Types ReadSmbiosInfo reads.
inline constexpr uint8_t kSmbiosBiosInformationType = 0;
inline constexpr uint8_t kSmbiosQxbxVersionType = 131;

// Item type FindQxiItemType gives when a structure is no "$QXI" group.
inline constexpr uint8_t kQxiItemTypeNone = 255;

// Copies the 24 bytes of the six firmware status registers from the engine's SMBIOS record.
// 0; 3 for a null output or length 0; 7 when the table or the record cannot be found or the
// table is malformed.
ToolStatus ReadFwstsFromSmbios(void *Output, uint32_t Length);

// Physical address of the structure table (0 when unknown) and its length. Starts the SMBIOS
// library on the first call of the run.
uint64_t GetSmbiosTable(uint16_t *Length);

// The structure at the cursor (Start, when given, restarts the walk at a table of TableLength
// bytes): its type, address, size (formatted area and strings) and formatted length; the cursor
// moves past it. 0, or -1 for a null output, no walk, a formatted length of 0 or a structure that
// does not end within the table.
int32_t NextSmbiosStructure(const uint8_t *Start, uint8_t *Type, const uint8_t **Structure, uint32_t *Size,
                            uint32_t *FormattedLength, uint16_t TableLength);

// String Number of a structure of Size bytes, or null when it is not there.
const char *GetSmbiosString(const uint8_t *Structure, uint8_t Number, uint32_t Size);

// The item type of a group association named "$QXI" (in any case), else kQxiItemTypeNone.
uint8_t FindQxiItemType(const uint8_t *Structure, uint32_t Size);

// 24 when the registers of the entry named "QXI1" were copied into the output, else 0.
uint32_t ReadFwstsEntry(const uint8_t *Structure, uint32_t Size, void *Output, uint32_t Length);

// A BIOS information string (type 0, selector as GetBiosInfoString) or the engine BIOS extension
// version (type 131). 0 when found, 3 for a null output or size 0, 7 when not found.
ToolStatus ReadSmbiosInfo(uint8_t Type, uint8_t Selector, char *Output, uint32_t OutputSize);

// Length of the copied string plus its terminator, or 0.
uint32_t GetBiosInfoString(const uint8_t *Structure, uint32_t Size, uint32_t FormattedLength, uint8_t Selector,
                           char *Output, uint32_t OutputSize);

// Length of the version text copied, or 0. The selector is not used.
uint32_t GetQxbxVersion(const uint8_t *Structure, uint32_t Size, uint32_t FormattedLength, uint8_t Selector,
                        char *Output, uint32_t OutputSize);
