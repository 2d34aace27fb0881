// Layouts and result mappings of the MCA file messages.
#include "engine/nvar_messages.h"

#include <cstring>

namespace {

// Stores the value least significant byte first, so 0x12345678 becomes 78 56 34 12; Get32 reads
// the same order back.
void Put32(uint8_t *At, uint32_t Value) {
  for (int i = 0; i < 4; ++i) At[i] = static_cast<uint8_t>(Value >> (8 * i));
}

uint32_t Get32(const uint8_t *At) {
  return static_cast<uint32_t>(At[0]) | (static_cast<uint32_t>(At[1]) << 8) | (static_cast<uint32_t>(At[2]) << 16) |
         (static_cast<uint32_t>(At[3]) << 24);
}

// Only the name's bytes are copied, so the rest of the 64-byte field depends on the caller's
// memset of the request.
void PutFileName(const NvarSupportEntry *Row, uint8_t *Request) {
  // The name field is 64 bytes and always keeps its NUL.
  const size_t Length = strnlen(Row->FileNameId, kMcaFileNameSize - 1);
  memcpy(Request + kMcaFileNameAt, Row->FileNameId, Length);
}

// Rule rows carry a rule record ahead of the value, both in the size of a read and in the data of
// a set.
bool IsRule(const NvarSupportEntry *Row) { return (Row->NvarDetail & kNvarRule) != 0; }

// Statuses that the three file messages share; everything else is the message's own.
ToolStatus MapCommonStatus(int32_t EngineStatus, ToolStatus Otherwise) {
  // An unlisted engine status falls to Otherwise, so each message keeps its own fallback: 529 for
  // read and set, 41 for attribute.
  switch (EngineStatus) {
    case kEngineFileOk:
      return 0;
    case kEngineFileNoAccess:
      return 508;
    case kEngineFileNotFound:
      return 509;
    case kEngineFileAttributeFailed:
      return 513;
    case kEngineFileBadParameter:
      return 517;
    default:
      return Otherwise;
  }
}

// The fallback for read and set; commit also gives it for every status it does not name.
constexpr ToolStatus kNvarGeneralError = 529;

}  // namespace

// Only the request word, the file name and a flag byte of 1 are written; every other byte stays
// zero from the memset.
uint32_t BuildNvarAttributeRequest(const NvarSupportEntry *Row, uint8_t *Request) {
  memset(Request, 0, kMcaAttributeRequestSize);
  Put32(Request, McaRequestWord(kMcaGroup, kMcaFileAttribute));
  PutFileName(Row, Request);
  Request[kMcaAttributeFlagAt] = 1;
  return kMcaAttributeRequestSize;
}

uint32_t BuildNvarReadRequest(const NvarSupportEntry *Row, uint8_t Flags, uint8_t *Request) {
  memset(Request, 0, kMcaFileRequestSize);
  Put32(Request, McaRequestWord(kMcaGroup, kMcaReadFile));
  PutFileName(Row, Request);
  Put32(Request + kMcaFileOffsetAt, Row->FileOffset);
  const bool Hash = (Row->NvarDetail & kNvarHash) != 0;
  // A hash row asks for kNvarHashSize bytes whatever its MaxDataSize is; a rule row then adds
  // kRuleRecordSize, since the reply carries the rule record before the value.
  uint32_t DataSize = Hash ? kNvarHashSize : Row->MaxDataSize;
  if (IsRule(Row)) DataSize += kRuleRecordSize;
  Put32(Request + kMcaDataSizeAt, DataSize);
  Request[kMcaFlagsAt] = static_cast<uint8_t>(Flags | (Hash ? kMcaReadHash : 0));
  return kMcaFileRequestSize;
}

// Worked: with Length 5, a rule row gives 5 + kRuleRecordSize, a text row gives 5 even when
// FileSize is 64, and another row gives 64, or 5 when FileSize is 0.
uint32_t NvarSetDataSize(const NvarSupportEntry *Row, uint16_t Length, uint32_t FileSize) {
  if (IsRule(Row)) return Length + kRuleRecordSize;
  if ((Row->NvarDetail & (kNvarString | kNvarWriteValueLength)) != 0) return Length;
  return FileSize != 0 ? FileSize : Length;
}

void BuildNvarSetRequest(const NvarSupportEntry *Row, uint8_t Flags, const uint8_t *Value, uint16_t Length,
                         uint32_t DataSize, uint8_t *Request) {
  // Request must hold kMcaFileRequestSize + DataSize bytes; zeroing all of them is what leaves the
  // tail after a short value zero.
  memset(Request, 0, kMcaFileRequestSize + DataSize);
  Put32(Request, McaRequestWord(kMcaGroup, kMcaSetFile));
  PutFileName(Row, Request);
  Put32(Request + kMcaFileOffsetAt, Row->FileOffset);
  Put32(Request + kMcaDataSizeAt, DataSize);
  uint8_t *Data = Request + kMcaFileRequestSize;
  // A rule row keeps the caller's Flags and sends the rule id, the low byte of Length and the
  // value, matching the Length + kRuleRecordSize that NvarSetDataSize gives.
  if (IsRule(Row)) {
    Request[kMcaFlagsAt] = Flags;
    Put32(Data, Row->RuleId);
    Data[kRuleLengthAt] = static_cast<uint8_t>(Length);
    memcpy(Data + kRuleRecordSize, Value, Length);
    return;
  }
  Request[kMcaFlagsAt] = static_cast<uint8_t>(Flags | kMcaSetWholeFile);
  // The whole file goes when the engine named its size; a shorter value leaves the rest zero
  // instead of sending whatever lies behind the caller's bytes.
  memcpy(Data, Value, Length < DataSize ? Length : DataSize);
}

// Only the four-byte request word is written; nothing else of the buffer is touched.
uint32_t BuildNvarCommitRequest(uint8_t *Request) {
  Put32(Request, McaRequestWord(kMcaGroup, kMcaCommitFile));
  return kMcaCommitRequestSize;
}

int32_t NvarReplyStatus(const uint8_t *Reply, uint8_t Command) {
  const uint32_t Word = Get32(Reply);
  // The response bit must be set and the group and command must echo the request, so a reply to
  // another command yields kEngineNoValidReply instead of its Result.
  if ((Word & kMcaIsResponse) == 0 || McaGroupOf(Word) != kMcaGroup || McaCommandOf(Word) != Command) {
    return kEngineNoValidReply;
  }
  return static_cast<int32_t>(McaResultOf(Word));
}

// Read adds read failure (511) and missing permission (528) to the shared statuses.
ToolStatus MapNvarReadStatus(int32_t EngineStatus) {
  switch (EngineStatus) {
    case kEngineFileReadFailed:
      return 511;
    case kEngineFileNoPermission:
      return 528;
    default:
      return MapCommonStatus(EngineStatus, kNvarGeneralError);
  }
}

// Set shares 511 for a read failure, but missing permission falls to 529 like any unlisted status.
ToolStatus MapNvarSetStatus(int32_t EngineStatus) {
  if (EngineStatus == kEngineFileReadFailed) return 511;
  return MapCommonStatus(EngineStatus, kNvarGeneralError);
}

ToolStatus MapNvarAttributeStatus(int32_t EngineStatus) {
  constexpr ToolStatus kNoMessage = 41;
  return MapCommonStatus(EngineStatus, kNoMessage);
}

// Commit does not use the shared mapping, so no-access or not-found also give 529 here. The flag
// is only ever set, never cleared, so the caller starts it at 0.
ToolStatus MapNvarCommitStatus(int32_t EngineStatus, int32_t *ResetRequired) {
  switch (EngineStatus) {
    case kEngineFileOk:
      return 0;
    case kEngineFileResetNeeded:
      *ResetRequired = 1;
      return 0;
    case kEngineFileNothingStaged:
      return 514;
    case kEngineFileLockedAfterEom:
      return 516;
    default:
      return kNvarGeneralError;
  }
}
