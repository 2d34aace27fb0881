// The engine's configuration variables as the tool knows them: one row per variable naming its
// engine file, offset, size, presentation and value handler, and the value names the rows use.
#pragma once

#include <cstdint>

// Value-name entry: a name shown for a value byte.
inline constexpr uint32_t kValueNameLength = 80;
struct ValueNameEntry {
  char Name[kValueNameLength];
  uint8_t Value;
};

inline constexpr int32_t kValueNameCount = 95;
// An index at or above this ends a value-name list.
inline constexpr int32_t kValueNameListEnd = kValueNameCount;

inline constexpr uint32_t kNvarFileNameLength = 64;
inline constexpr uint32_t kNvarNameLength = 85;
// RuleId of every row that is not a rule.
inline constexpr uint32_t kNoRuleId = 999;
// Dependency of the remote-management variables; the CVAR update engine consults it.
inline constexpr uint32_t kRemoteManagementDependency = 0x8000;

// NvarDetail bits.
inline constexpr uint32_t kNvarConfigurable = 0x01;
inline constexpr uint32_t kNvarWriteValueLength = 0x02;
inline constexpr uint32_t kNvarString = 0x10;
inline constexpr uint32_t kNvarRule = 0x40;
inline constexpr uint32_t kNvarHash = 0x100;
inline constexpr uint32_t kNvarHidden = 0x200;
inline constexpr uint32_t kNvarFindable = 0x400;
inline constexpr uint32_t kNvarListed = 0x800;

// Mode-mask bits tested by the read-all walk: admitted to the output file, to the display.
inline constexpr uint8_t kNvarMaskFileLine = 0x08;
inline constexpr uint8_t kNvarMaskDisplay = 0x10;

inline constexpr const char *kNvarEndOfList = "End_Of_NVAR_List";

struct NvarSupportEntry;

// Value handler: presents one value in one mode (display, file line, compare, check text,
// format for the caller). The row is the caller's private copy, which the handler may adjust.
using NvarValueHandler = int32_t (*)(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                                     void *Argument, int32_t ArgumentLength);

struct NvarSupportEntry {
  uint32_t Found;
  char FileNameId[kNvarFileNameLength];
  char ExternalName[kNvarNameLength];
  char Alias[kNvarNameLength];
  uint32_t RuleId;
  uint32_t NvarDetail;
  uint8_t ModeMask;
  uint32_t MaxDataSize;
  const int32_t *ValueNames;
  uint8_t FirstByteMask;
  NvarValueHandler Handler;
  uint32_t FileOffset;
  uint32_t Dependency;
};

inline constexpr uint32_t kNvarSupportRowCount = 102;

// 102 rows and the "End_Of_NVAR_List" row.
extern const NvarSupportEntry NvarSupportTable[kNvarSupportRowCount + 1];
// 95 names and an empty one.
extern const ValueNameEntry NvarValueNameTable[kValueNameCount + 1];
// The value-name list of the certificate Active parts, which the certificate handler puts into
// its row copy.
extern const int32_t kValueNamesACT[];
