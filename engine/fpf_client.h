// FPF fuse client: the table of the fuses the tool knows, their lookup and list, the fuse read
// (one READ_FILE of the HCI client, sized in bits) with its value display and comparison, and the
// fuse commit.
#pragma once

#include <cstdint>

#include "engine/nvar_table.h"
#include "runtime/texts.h"

inline constexpr uint32_t kFpfFileIdSize = 85;
inline constexpr uint32_t kFpfNameSize = 85;
inline constexpr uint32_t kFpfShortNameSize = 20;

// Operation mask bits.
inline constexpr uint8_t kFpfRead = 1;       // may be read and compared
inline constexpr uint8_t kFpfCommitable = 2;  // may be read, compared and committed
inline constexpr uint8_t kFpfCommitOnly = 4;  // may only be committed
inline constexpr uint8_t kFpfHidden = 8;      // never listed
// Exclusion mask bits.
inline constexpr uint8_t kFpfNotForRead = 16;
inline constexpr uint8_t kFpfNotForCompare = 32;

// Handler modes.
inline constexpr uint16_t kFpfModeDisplay = 1;
inline constexpr uint16_t kFpfModeCompare = 2;
inline constexpr uint16_t kFpfModeLast = 4;

struct FpfEntry;
using FpfHandler = ToolStatus (*)(const FpfEntry *Row, const uint8_t *Value, uint16_t BitCount, uint16_t Mode,
                                  const uint8_t *Expected, uint16_t ExpectedCount);

struct FpfEntry {
  char FuseFileId[kFpfFileIdSize];
  char Name[kFpfNameSize];
  char ShortName[kFpfShortNameSize];
  uint8_t OperationMask;
  uint8_t ExclusionMask;
  uint32_t MaxDataSize;
  const int32_t *ValueNames;
  FpfHandler Handler;
  uint32_t CommitCode;
};

inline constexpr uint32_t kFpfTableRows = 19;
inline constexpr uint32_t kFpfValueNameCount = 47;
// Any index from this one up ends a value-name list.
inline constexpr int32_t kFpfValueNameEnd = 46;
inline constexpr char kFpfEndFileId[] = "End of FPF";

extern const FpfEntry FpfTable[kFpfTableRows];
extern const ValueNameEntry FpfValueNameTable[kFpfValueNameCount];

// The READ_FILE reply: header, bit count, value.
inline constexpr uint32_t kFpfReplyCapacity = 512;
inline constexpr uint32_t kFpfReplyBitsAt = 4;
inline constexpr uint32_t kFpfReplyValueAt = 8;
inline constexpr uint32_t kFpfCommitReplyCapacity = 4096;

// 0 and the row copied, 73 when no row fits, 3 for a null argument.
ToolStatus FindFpfEntry(const char *Name, FpfEntry *Row, uint8_t OperationMask, uint8_t ExclusionMask);
ToolStatus DisplaySupportedFpfs(uint32_t OperationMask, uint32_t ExclusionMask);
ToolStatus ReadFpfFile(uint32_t DataSize, const FpfEntry *Row, uint8_t *Reply, uint32_t *ReplyLength);
ToolStatus DisplayFpfValue(const FpfEntry *Row);
ToolStatus CompareFpf(const FpfEntry *Row, const char *ValueText);
ToolStatus CommitFpf(const FpfEntry *Row);
ToolStatus RetrievePostProcess(const FpfEntry *Row, const uint8_t *Value, uint16_t BitCount, uint16_t Mode,
                               const uint8_t *Expected, uint16_t ExpectedCount);

ToolStatus FpfSizeHandler(const FpfEntry *Row, const uint8_t *Value, uint16_t BitCount, uint16_t Mode,
                          const uint8_t *Expected, uint16_t ExpectedCount);
ToolStatus FpfEnforcementPolicyHandler(const FpfEntry *Row, const uint8_t *Value, uint16_t BitCount, uint16_t Mode,
                                       const uint8_t *Expected, uint16_t ExpectedCount);
ToolStatus FpfPrintValue(const FpfEntry *Row, const uint8_t *Value, uint32_t Count);
ToolStatus FpfCompareBytes(const FpfEntry *Row, const uint8_t *Fuse, uint32_t Count, const uint8_t *User,
                           uint32_t UserCount);
