// The manufacturing-line configurable variables (CVARs): one row per variable with its FOV id,
// length and value type, the bit tables of the two bit-switchable words, and the pending-update
// records that the readers build and the update engine consumes.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

inline constexpr uint32_t kCvarNameLength = 64;
inline constexpr uint32_t kCvarFovIdLength = 64;
inline constexpr uint32_t kCvarDescriptionLength = 128;
inline constexpr uint32_t kCvarValueLength = 1504;
inline constexpr uint32_t kCvarBitNameLength = 64;

// MaxLength of the closing row: walks that produce output stop there.
inline constexpr uint32_t kCvarEndMaxLength = 255;
inline constexpr const char *kCvarEndOfList = "EndOfCvarList";

// Value types.
inline constexpr uint8_t kCvarTypeNumber = 1;
inline constexpr uint8_t kCvarTypeText = 2;
inline constexpr uint8_t kCvarTypeCertificate = 4;
inline constexpr uint8_t kCvarTypeEnd = 127;

// CvarUpdate.State.
inline constexpr uint8_t kCvarStateWritten = 0;
inline constexpr uint8_t kCvarStatePending = 1;
inline constexpr uint8_t kCvarStateUnused = 255;

// No row of the table has the name asked for.
inline constexpr ToolStatus kCvarStatusNoSuchCvar = 347;

struct CvarEntry {
  char Name[kCvarNameLength];
  uint32_t MaxLength;
  uint32_t SpareWord;
  uint32_t RowWord;
  uint8_t FlagByte;
  uint8_t Type;
  uint8_t FormatByte;
  uint8_t Listed;
  char FovId[kCvarFovIdLength];
  char Description[kCvarDescriptionLength];
};

inline constexpr uint32_t CvarCount = 34;
extern const CvarEntry CvarTable[CvarCount];

// Bit number of the row that closes a bit table.
inline constexpr uint8_t kCvarBitEnd = 255;
// Listed value of the closing row.
inline constexpr uint32_t kCvarBitEndListed = 2;

struct CvarBitEntry {
  char Name[kCvarBitNameLength];
  char Description[kCvarBitNameLength];
  uint8_t Bit;
  uint8_t Polarity;
  uint8_t Reserved[2];
  uint32_t OrMask;
  uint32_t AndMask;
  uint32_t Listed;
};

inline constexpr uint32_t kOemSkuRuleBitCount = 9;
inline constexpr uint32_t kFeatureShipStateBitCount = 3;
extern const CvarBitEntry OemSkuRuleBitTable[kOemSkuRuleBitCount];
extern const CvarBitEntry FeatureShipStateBitTable[kFeatureShipStateBitCount];

struct CvarUpdate {
  uint32_t RowWord;
  uint8_t State;
  uint32_t Length;
  uint32_t FlagWord;
  uint32_t Type;
  char Value[kCvarValueLength];
  char FovId[kCvarFovIdLength];
  uint32_t Spare;
  CvarUpdate *Next;
};

// Head of the pending updates, appended at the tail in table order; none when empty.
extern CvarUpdate *CvarUpdateList;

ToolStatus FindCvarEntry(const char *Name, const CvarEntry **Out);
// A zeroed record, or none when memory is exhausted.
CvarUpdate *AllocCvarUpdate();
void FreeCvarUpdateList();
// Appends a record at the tail of CvarUpdateList.
void AppendCvarUpdate(CvarUpdate *Update);

ToolStatus GetCvarRowWord(const char *Name, CvarUpdate *Update);
ToolStatus GetCvarMaxLength(const char *Name, uint32_t *Out);
ToolStatus GetCvarSpareWord(const char *Name, uint32_t *Out);
ToolStatus GetCvarFlagByte(const char *Name, uint32_t *Out);
ToolStatus GetCvarType(const char *Name, uint32_t *Out);
// Copies the FovId text (without a terminator) into a buffer of kCvarFovIdLength bytes.
ToolStatus GetCvarFovId(const char *Name, char *Buffer);
// Copies the Name field of the row with the FOV id into a buffer of kCvarNameLength bytes.
ToolStatus FindCvarNameByFovId(const char *Id, char *Buffer);
