// NVAR access over the HCI client: lookups in the variable table, the four MCA file messages
// (attribute query, READ_FILE, SET_FILE, COMMIT_FILE) and the read, write, commit and check
// operations built on them.
#pragma once

#include <cstdint>

#include "engine/nvar_table.h"
#include "runtime/texts.h"

// First word of every HCI client message.
struct McaHeader {
  uint32_t Word;
};
inline constexpr uint32_t kMcaGroupMask = 0xFF;
inline constexpr uint32_t kMcaCommandShift = 8;
inline constexpr uint32_t kMcaCommandMask = 0x7F;
inline constexpr uint32_t kMcaIsResponse = 1u << 15;
inline constexpr uint32_t kMcaResultShift = 24;
inline constexpr uint8_t kMcaGroup = 0x0A;
inline constexpr uint8_t kMcaFileAttribute = 1;
inline constexpr uint8_t kMcaReadFile = 2;
inline constexpr uint8_t kMcaSetFile = 3;
inline constexpr uint8_t kMcaCommitFile = 4;

inline constexpr uint32_t McaRequestWord(uint32_t Group, uint32_t Command) {
  return Group | (Command << kMcaCommandShift);
}
inline constexpr uint32_t McaGroupOf(uint32_t Word) { return Word & kMcaGroupMask; }
inline constexpr uint32_t McaCommandOf(uint32_t Word) { return (Word >> kMcaCommandShift) & kMcaCommandMask; }
inline constexpr uint32_t McaResultOf(uint32_t Word) { return Word >> kMcaResultShift; }

// Message layouts, all fields little-endian.
inline constexpr uint32_t kMcaFileNameAt = 4;
inline constexpr uint32_t kMcaFileNameSize = 64;
inline constexpr uint32_t kMcaAttributeRequestSize = 69;
inline constexpr uint32_t kMcaAttributeFlagAt = 68;
inline constexpr uint32_t kMcaAttributeReplySize = 8;
inline constexpr uint32_t kMcaAttributeSizeAt = 4;
inline constexpr uint32_t kMcaFileOffsetAt = 68;
inline constexpr uint32_t kMcaDataSizeAt = 72;
inline constexpr uint32_t kMcaFlagsAt = 76;
inline constexpr uint32_t kMcaFileRequestSize = 77;
inline constexpr uint32_t kMcaReplyDataSizeAt = 4;
inline constexpr uint32_t kMcaReplyDataAt = 8;
inline constexpr uint32_t kMcaCommitRequestSize = 4;
// READ_FILE flag: answer the SHA-256 of the file instead of its bytes.
inline constexpr uint8_t kMcaReadHash = 1;
// SET_FILE flag of every row that is not a rule.
inline constexpr uint8_t kMcaSetWholeFile = 1;

// Rule record in front of every rule value.
inline constexpr uint32_t kRuleRecordSize = 8;
inline constexpr uint32_t kRuleLengthAt = 7;

inline constexpr uint32_t kNvarReplyCapacity = 512;
inline constexpr uint32_t kNvarValueMax = 512;
inline constexpr uint32_t kNvarLocalReplySize = 2048;
inline constexpr uint32_t kNvarHashSize = 32;

// Engine file statuses of the file messages.
inline constexpr int32_t kEngineFileOk = 0;
inline constexpr int32_t kEngineFileResetNeeded = 1;
inline constexpr int32_t kEngineFileNoAccess = 2;
inline constexpr int32_t kEngineFileNotFound = 3;
inline constexpr int32_t kEngineFileReadFailed = 5;
inline constexpr int32_t kEngineFileAttributeFailed = 7;
inline constexpr int32_t kEngineFileNothingStaged = 8;
inline constexpr int32_t kEngineFileLockedAfterEom = 10;
inline constexpr int32_t kEngineFileBadParameter = 11;
inline constexpr int32_t kEngineFileNoPermission = 22;
// Internal: the reply was not the answer to the request.
inline constexpr int32_t kEngineNoValidReply = 23;

// 0 and the row copied (found set), or 1 when nothing matches or the arguments are unusable.
ToolStatus FindNvarEntry(const char *Name, const char *EngineFileName, NvarSupportEntry *Row);
// 0 found, 3 null argument, 2 not found (reported).
ToolStatus FindNvarByName(const char *Name, NvarSupportEntry *Row);
ToolStatus ReadNvarFile(NvarSupportEntry *Row, uint8_t Flags, uint8_t *Reply, uint16_t Capacity,
                        uint16_t *ReturnedSize, int32_t *EngineStatus, int32_t PrintFlag);
ToolStatus GetNvarAttribute(NvarSupportEntry *Row, uint8_t *Attribute);
ToolStatus SetNvarFile(NvarSupportEntry *Row, uint8_t Flags, const uint8_t *Value, uint16_t Length,
                       int32_t *EngineStatus);
ToolStatus CommitNvars(int32_t *ResetRequired);
int32_t InvokeNvarHandler(NvarSupportEntry *Row, uint8_t *Reply, uint16_t ReturnedSize, int32_t Mode,
                          void *Argument, int32_t ArgumentLength);
ToolStatus ReadNvarWithHandler(const char *Name, void *Argument, int32_t Mode, int32_t PrintFlag);
ToolStatus ReadNvarValue(const char *Name, uint8_t *Buffer, uint32_t Length);
ToolStatus WriteNvarByName(const char *Name, const uint8_t *Value, uint16_t Length);
ToolStatus CheckNvarValue(const char *Name, const void *Expected, int32_t ArgumentLength, int32_t TextFlag,
                          int32_t WarningFlag);
ToolStatus GetNvarValueHints(const NvarSupportEntry *Row, char **List, uint32_t *Count, uint32_t SlotWidth,
                             char *Hint);

// Lists the variable names; configurable ones only when the flag is 1.
void DisplaySupportedVariables(int32_t ConfigurableOnly);
