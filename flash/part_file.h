// Flash part definitions: the comma-separated part file and the binary known-VSCC table.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// One flash part. The part list, the driver's component records and the descriptor VSCC table
// all hold these and copy them whole.
struct FlashPartDef {
  char Name[268];  // at most 32 characters and the terminator are used
  uint32_t JedecId;  // text file and identification: 0xE0000000 | 24-bit id; binary table: 24-bit id
  uint32_t Size;  // bytes
  uint32_t EraseSize;  // 256, 4096 or 65536
  uint8_t EraseOpcode;
  uint8_t WriteGranularity;  // 1 or 64
  uint8_t WriteStatusEnable;  // 0 or 1
  uint32_t Vscc;
};
static_assert(sizeof(FlashPartDef) == 288, "a flash part record is 288 bytes");

constexpr uint32_t kFlashPartNameMax = 32;
constexpr uint32_t kJedecIdTextMarker = 0xE0000000;

// Replaced by every load, freed by FreeFlashPartList.
extern FlashPartDef *PartList;
extern uint32_t PartListCount;
// The binary table's default VSCC values per manufacturer.
extern FlashPartDef *VendorDefaultList;
extern uint32_t VendorDefaultCount;
extern char VsccTableName[64];
extern uint32_t VsccTableLoaded;

ToolStatus LoadFlashPartFile(const char *FileName);
void FreeFlashPartList();
// Normalises a part file in place. The result can be longer than the text: every line kept gains
// its closing comma, and a last line without its line feed gains the line feed too. The longest
// result comes from lines of one character each with the last one unterminated ("A\nB" becomes
// "A,\nB,\n", "A" becomes "A,\n"), so the text buffer must hold PartTextBufferSize(Length) bytes:
// that result and its terminator.
constexpr uint64_t PartTextBufferSize(uint32_t Length) { return uint64_t{Length} + (uint64_t{Length} + 1) / 2 + 2; }
int PreProcessFileBuffer(char *Text, uint32_t Length);
int SpiVsccCheckKnownTableCreate(const uint8_t *Bytes, uint32_t Length);
int GetVsccTableName(char *Buffer, uint32_t Size);
void SpiUnloadVsccTables();
int CollectKnownVsccValues(uint8_t Manufacturer, uint8_t Capacity, uint8_t MemoryType, uint32_t *Values,
                           uint32_t Maximum, uint32_t *Count);
int FindKnownVscc(uint32_t Identifier, uint32_t Wanted, uint32_t *Value);
