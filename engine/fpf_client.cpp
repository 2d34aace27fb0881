// The fuse exchanges with the engine's HCI client, on a connection of their own, and what is
// shown of a fuse value: its value names or bytes, or the comparison with the user's bytes.
#include <cstring>

#include "engine/fpf_client.h"
#include "engine/nvar_client.h"
#include "engine/zubi_transport.h"
#include "runtime/console.h"
#include "runtime/fw_status.h"
#include "runtime/strings.h"

namespace {

// Indexes of message texts fetched through GetMessageText; 80 and 84 also serve as printf formats,
// taking the fuse name and the numeric error status.
constexpr int32_t kMessageDataMismatch = 40;
constexpr int32_t kMessageExpecting = 41;
constexpr int32_t kMessageReturned = 42;
constexpr int32_t kMessageDataMatch = 43;
constexpr int32_t kMessageSizeMismatch = 44;
constexpr int32_t kMessageValue = 45;
constexpr int32_t kMessageFuseName = 80;
constexpr int32_t kMessageFuseList = 81;
constexpr int32_t kMessageError = 84;

// Statuses handed back to callers; RetrievePostProcess lets only 0 and 71 through from a handler
// and turns every other handler status into 2.
constexpr ToolStatus kStatusFailure = 1;
constexpr ToolStatus kStatusConversion = 2;
constexpr ToolStatus kStatusBadArgument = 3;
constexpr ToolStatus kErrorAccessDenied = 17;
constexpr ToolStatus kErrorGeneral = 21;
constexpr ToolStatus kErrorCopy = 53;
constexpr ToolStatus kErrorCompareFailed = 71;
constexpr ToolStatus kErrorRetrieveFailed = 72;
constexpr ToolStatus kErrorNotValid = 73;
constexpr ToolStatus kErrorNotCommitted = 74;
constexpr ToolStatus kErrorBeforeEom = 408;
constexpr ToolStatus kErrorCommitNotAllowed = 409;
constexpr ToolStatus kErrorAlreadyCommitted = 410;
constexpr ToolStatus kErrorCommitFailed = 411;

// Engine file statuses the fuse requests meet.
constexpr uint32_t kFuseNotWritten = 15;
// CommitFpf maps 19, 20 and 21 to 410, 408 and 409, and ReadFpfFile maps 15 to 74.
constexpr uint32_t kFuseAlreadyCommitted = 19;
constexpr uint32_t kFuseNoEndOfManufacturing = 20;
constexpr uint32_t kFuseCommitNotAllowed = 21;

// The commit request is the 4-byte request word plus one byte holding the row's commit code masked
// to its low 4 bits, so 15, the "All" row's code, is the largest code that can be sent.
constexpr uint8_t kFpfCommitCommand = 6;
constexpr uint32_t kFpfCommitRequestSize = 5;
constexpr uint8_t kFpfCommitCodeMask = 0x0F;
// Passed to each send and each receive separately.
constexpr uint32_t kFpfTimeoutMs = 5000;
constexpr uint32_t kByteRunShownInline = 16;
// Only the low 16 bits of the reply's bit-count word are the count; the upper bits are dropped.
constexpr uint32_t kBitCountMask = 0xFFFF;

// Little-endian: bytes 01 02 03 04 read as 0x04030201, and Put32 writes the same order back.
uint32_t Get32(const uint8_t *At) {
  return static_cast<uint32_t>(At[0]) | (static_cast<uint32_t>(At[1]) << 8) | (static_cast<uint32_t>(At[2]) << 16) |
         (static_cast<uint32_t>(At[3]) << 24);
}

void Put32(uint8_t *At, uint32_t Value) {
  for (int Index = 0; Index < 4; ++Index) At[Index] = static_cast<uint8_t>(Value >> (8 * Index));
}

// Every walk of FpfTable stops at the row whose file id matches "End of FPF" ignoring case, so
// that row must stay last in the table.
bool IsEndRow(const FpfEntry *Row) { return StrCaseCompare(Row->FuseFileId, kFpfEndFileId) == 0; }

// Rounds up to whole bytes: 1 to 8 bits give 1, 9 gives 2, and 0 gives 0.
uint32_t BytesForBits(uint32_t Bits) { return (Bits + 7) / 8; }

// Opens a fresh connection to the HCI client in ZubiFpfConnection; the caller owns it and must
// call ZubiDisconnect when its exchange is done.
ToolStatus ConnectFpf() {
  uint8_t Guid[kZubiGuidSize];
  memcpy(Guid, ZubiClientGuidTable[kZubiClientHci], sizeof Guid);
  return ZubiConnectInterface(Guid, &ZubiFpfConnection);
}

// The bit count of a fuse reply, low 16 bits. A reply too short to carry it, or whose value would
// need more bytes than arrived, cannot be shown or compared: 72, so nothing beyond the bytes the
// engine sent is ever read as the fuse.
ToolStatus ReplyBitCount(const uint8_t *Reply, uint32_t ReplyLength, uint16_t *BitCount) {
  // Example: a 10-byte reply claiming 17 bits needs (17+7)/8 = 3 value bytes but carries only 10 -
  // 8 = 2, so it is refused. An 8-byte reply with count 0 passes here and is refused later by
  // RetrievePostProcess.
  if (ReplyLength < kFpfReplyValueAt) return kErrorRetrieveFailed;
  const uint32_t Bits = Get32(Reply + kFpfReplyBitsAt) & kBitCountMask;
  if (BytesForBits(Bits) > ReplyLength - kFpfReplyValueAt) return kErrorRetrieveFailed;
  *BitCount = static_cast<uint16_t>(Bits);
  return 0;
}

// Reads a fuse: its reply in Reply (kFpfReplyCapacity bytes) and its bit count.
ToolStatus ReadFuse(const FpfEntry *Row, uint8_t *Reply, uint16_t *BitCount) {
  uint32_t ReplyLength = 0;
  // The row's MaxDataSize goes out as the request's data size; Reply must hold kFpfReplyCapacity
  // bytes because ReadFpfFile copies that many.
  const ToolStatus Status = ReadFpfFile(Row->MaxDataSize, Row, Reply, &ReplyLength);
  if (Status != 0) return Status;
  return ReplyBitCount(Reply, ReplyLength, BitCount);
}

void PrintByteRun(const uint8_t *Bytes, uint32_t Count) {
  // Count is passed for both of HexDump's size arguments; the inline form puts a space after each
  // byte and closes with a newline.
  if (Count > kByteRunShownInline) {
    HexDump(Bytes, Count, Count);
    return;
  }
  for (uint32_t Index = 0; Index < Count; ++Index) PrintWithLevel(kPrintNormal, "%02X ", Bytes[Index]);
  PrintWithLevel(kPrintNormal, "%s", "\n");
}

// The names of the list whose value is the byte, " / " between them; false when none is.
bool PrintValueNames(const int32_t *List, uint8_t Byte) {
  // Walks the list until an index is negative or at least 46 and prints every entry whose value
  // equals the byte, so one byte can print several names. Example with kEnabledWhenOne and byte 1:
  // index 33 ("Enabled", 1) and index 1 ("01", 1) match, giving "Enabled / 01".
  bool Printed = false;
  for (const int32_t *Index = List; *Index >= 0 && *Index < kFpfValueNameEnd; ++Index) {
    const ValueNameEntry &Entry = FpfValueNameTable[*Index];
    if (Entry.Value != Byte) continue;
    if (Printed) PrintWithLevel(kPrintNormal, " / %s", Entry.Name);
    else PrintWithLevel(kPrintNormal, "%s", Entry.Name);
    Printed = true;
  }
  return Printed;
}

}  // namespace

// Rows are tried in table order and the first fit wins: its long name (up to 85 characters) or
// non-empty short name (up to 20) must match ignoring case, and it must share a bit with
// OperationMask and none with ExclusionMask. Example: "Kestrum Module SVN" asked with exclusion
// kFpfNotForCompare is skipped, giving 73. The row is copied out, so the caller holds no pointer
// into the table.
ToolStatus FindFpfEntry(const char *Name, FpfEntry *Row, uint8_t OperationMask, uint8_t ExclusionMask) {
  if (Name == nullptr || Row == nullptr) return kStatusBadArgument;
  for (const FpfEntry *Entry = FpfTable; !IsEndRow(Entry); ++Entry) {
    // An empty short name names no fuse: most rows have none.
    const bool Named = StrCaseCompareN(Entry->Name, Name, kFpfNameSize) == 0 ||
                       (Entry->ShortName[0] != '\0' && StrCaseCompareN(Entry->ShortName, Name, kFpfShortNameSize) == 0);
    if (!Named || (Entry->OperationMask & OperationMask) == 0 || (Entry->ExclusionMask & ExclusionMask) != 0) continue;
    *Row = *Entry;
    return 0;
  }
  return kErrorNotValid;
}

// Uses the same mask rules as FindFpfEntry, also skipping kFpfHidden rows, and shows the short
// name in parentheses when there is one; the header is printed even when no row qualifies, and the
// result is 0.
ToolStatus DisplaySupportedFpfs(uint32_t OperationMask, uint32_t ExclusionMask) {
  PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageFuseList));
  for (const FpfEntry *Entry = FpfTable; !IsEndRow(Entry); ++Entry) {
    if ((Entry->OperationMask & kFpfHidden) != 0 || (Entry->OperationMask & OperationMask) == 0 ||
        (Entry->ExclusionMask & ExclusionMask) != 0) {
      continue;
    }
    if (Entry->ShortName[0] != '\0') PrintWithLevel(kPrintNormal, "   \"%s\" (\"%s\")\n", Entry->Name, Entry->ShortName);
    else PrintWithLevel(kPrintNormal, "   \"%s\" \n", Entry->Name);
  }
  return 0;
}

// One READ_FILE exchange: request word, the row's file id as file name, offset 0 and DataSize,
// then one receive of up to 512 bytes. The whole 512-byte buffer, zero past what arrived, is
// copied to Reply and the received length to ReplyLength before the engine's result is checked, so
// both are set even when 74 or 72 is returned.
ToolStatus ReadFpfFile(uint32_t DataSize, const FpfEntry *Row, uint8_t *Reply, uint32_t *ReplyLength) {
  if (Row == nullptr || Reply == nullptr || ReplyLength == nullptr) return kStatusBadArgument;
  ToolStatus Status = ConnectFpf();
  if (Status != 0) return Status;

  uint8_t Received[kFpfReplyCapacity] = {};
  uint8_t Request[kMcaFileRequestSize] = {};
  Put32(Request, McaRequestWord(kMcaGroup, kMcaReadFile));
  // A file id that does not fit the request's name field is reported as error 53, and the
  // connection is closed before returning.
  if (SafeStrCopy(reinterpret_cast<char *>(Request + kMcaFileNameAt), kMcaFileNameSize, Row->FuseFileId) != 0) {
    PrintWithLevel(kPrintError, GetMessageText(kMessageError), static_cast<int>(kErrorCopy));
    PrintWithLevel(kPrintError, "%s", GetErrorText(kErrorCopy));
    ZubiDisconnect(&ZubiFpfConnection);
    return kErrorCopy;
  }
  Put32(Request + kMcaFileOffsetAt, 0);
  Put32(Request + kMcaDataSizeAt, DataSize);

  Status = SendMessage(&ZubiFpfConnection, Request, sizeof Request, kFpfTimeoutMs);
  if (Status != 0) return Status;
  uint32_t Length = sizeof Received;
  Status = ZubiReceiveMessage(&ZubiFpfConnection, Received, &Length, kFpfTimeoutMs);
  if (Status != 0) return Status;
  Status = ZubiDisconnect(&ZubiFpfConnection);
  if (Status != 0) return Status;

  memcpy(Reply, Received, sizeof Received);
  *ReplyLength = Length;
  // A reply shorter than one word carries no result and counts as 0 here; ReplyBitCount then
  // refuses it as shorter than the value offset.
  const uint32_t Result = Length >= sizeof(uint32_t) ? McaResultOf(Get32(Received)) : 0;
  if (Result == 0) return 0;
  DebugPrintEngineFileStatus(Result);
  // The engine's not-written status is reported as 74; any other nonzero result becomes 72.
  return Result == kFuseNotWritten ? kErrorNotCommitted : kErrorRetrieveFailed;
}

ToolStatus DisplayFpfValue(const FpfEntry *Row) {
  if (Row == nullptr || IsEndRow(Row)) return kStatusBadArgument;
  uint8_t Reply[kFpfReplyCapacity];
  uint16_t Bits = 0;
  const ToolStatus Status = ReadFuse(Row, Reply, &Bits);
  if (Status != 0) return Status;
  // Display mode never reads the expected bytes, so passing the value itself there keeps the
  // handlers' non-null checks satisfied.
  return RetrievePostProcess(Row, Reply + kFpfReplyValueAt, Bits, kFpfModeDisplay, Reply + kFpfReplyValueAt, Bits);
}

ToolStatus CompareFpf(const FpfEntry *Row, const char *ValueText) {
  if (Row == nullptr || ValueText == nullptr) return kStatusBadArgument;
  uint32_t Count = 0;
  uint32_t Odd = 0;
  if (GetHexByteCount(ValueText, &Count, &Odd) != 0) return kStatusConversion;
  Count += Odd;
  // The user's value fits the reply it is compared with, or it is no value of a fuse.
  uint8_t User[kFpfReplyCapacity] = {};
  // Up to 512 bytes, with bytes past Count left zero; ExpectedCount below is this byte count,
  // while the fuse side passes its bit count.
  if (Count > sizeof User || HexStringToBytes(ValueText, User, Count, 0) != 0) return kStatusConversion;

  uint8_t Reply[kFpfReplyCapacity];
  uint16_t Bits = 0;
  const ToolStatus Status = ReadFuse(Row, Reply, &Bits);
  if (Status != 0) return Status;
  return RetrievePostProcess(Row, Reply + kFpfReplyValueAt, Bits, kFpfModeCompare, User, static_cast<uint16_t>(Count));
}

ToolStatus RetrievePostProcess(const FpfEntry *Row, const uint8_t *Value, uint16_t BitCount, uint16_t Mode,
                               const uint8_t *Expected, uint16_t ExpectedCount) {
  // Mode must be 1 to 4, and modes 2 and 3 need expected bytes; a row without a handler, such as
  // the commit-only "All" row, is refused with 3.
  if (Value == nullptr || Row == nullptr || BitCount == 0 || Mode == 0 || Mode > kFpfModeLast) {
    return kStatusBadArgument;
  }
  const bool Compares = Mode == kFpfModeCompare || Mode == kFpfModeCompare + 1;
  if (Compares && (Expected == nullptr || ExpectedCount == 0)) return kStatusBadArgument;
  if (Row->Handler == nullptr) return kStatusBadArgument;
  const ToolStatus Status = Row->Handler(Row, Value, BitCount, Mode, Expected, ExpectedCount);
  // Only success and a failed comparison keep their meaning; any other handler status, including 1
  // for an unhandled mode, reaches the caller as 2.
  if (Status == 0 || Status == kErrorCompareFailed) return Status;
  return kStatusConversion;
}

ToolStatus FpfSizeHandler(const FpfEntry *Row, const uint8_t *Value, uint16_t BitCount, uint16_t Mode,
                          const uint8_t *Expected, uint16_t ExpectedCount) {
  // Example: 12 bits become 2 bytes. Modes 3 and 4 get past RetrievePostProcess but are not
  // handled here and return 1.
  const uint32_t Count = BytesForBits(BitCount);
  if (Mode == kFpfModeDisplay) return FpfPrintValue(Row, Value, Count);
  if (Mode == kFpfModeCompare) return FpfCompareBytes(Row, Value, Count, Expected, ExpectedCount);
  return kStatusFailure;
}

ToolStatus FpfEnforcementPolicyHandler(const FpfEntry *Row, const uint8_t *Value, uint16_t, uint16_t Mode,
                                       const uint8_t *Expected, uint16_t ExpectedCount) {
  if (Row == nullptr || Value == nullptr || Expected == nullptr) return kStatusBadArgument;
  // The policy is two one-bit fuses; this row's own read only proved the first one readable.
  static const char *const kPolicyFuses[] = {"Error Enforcement Policy 0", "Error Enforcement Policy 1"};
  uint8_t Bits[2] = {};
  // Each part is looked up by name and read over its own connection; a failed lookup or read ends
  // the whole call with that status.
  for (uint32_t Index = 0; Index < 2; ++Index) {
    FpfEntry Part = {};
    ToolStatus Status = FindFpfEntry(kPolicyFuses[Index], &Part, kFpfRead | kFpfCommitable, kFpfNotForRead);
    if (Status != 0) return Status;
    uint8_t Reply[kFpfReplyCapacity];
    uint16_t Count = 0;
    Status = ReadFuse(&Part, Reply, &Count);
    if (Status != 0) return Status;
    Bits[Index] = Reply[kFpfReplyValueAt];
  }
  // Only the first value byte of each part is used. Example: part 0 reads 1 and part 1 reads 1,
  // giving 3, which kPolicy shows as "Restricted / 03".
  const uint8_t Policy = static_cast<uint8_t>(Bits[1] << 1 | Bits[0]);
  // For the Error Enforcement Policy row MaxDataSize is 2, passed as the bit count, so
  // FpfSizeHandler works on the single combined byte.
  return FpfSizeHandler(Row, &Policy, static_cast<uint16_t>(Row->MaxDataSize), Mode, Expected, ExpectedCount);
}

// Choice order: a value-name list prints the names matching the first byte, or that byte in hex
// when none does; a MaxDataSize of 1 prints one hex byte; more than 16 bytes go to HexDump on a
// new line; otherwise the bytes print inline, 2 bytes also as a little-endian 16-bit value and 3
// or 4 as a 32-bit one. Example: 34 12 prints "34 12 (0x1234)". A blank line always follows.
ToolStatus FpfPrintValue(const FpfEntry *Row, const uint8_t *Value, uint32_t Count) {
  PrintWithLevel(kPrintNormal, GetMessageText(kMessageFuseName), Row->Name);
  PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageValue));
  if (Row->ValueNames != nullptr) {
    if (PrintValueNames(Row->ValueNames, Value[0])) PrintWithLevel(kPrintNormal, "%s", "\n");
    else PrintWithLevel(kPrintNormal, "%02X\n", Value[0]);
  } else if (Row->MaxDataSize == 1) {
    PrintWithLevel(kPrintNormal, "%02X\n", Value[0]);
  } else if (Count > kByteRunShownInline) {
    PrintWithLevel(kPrintNormal, "%s", "\n");
    HexDump(Value, Count, Count);
  } else {
    for (uint32_t Index = 0; Index < Count; ++Index) PrintWithLevel(kPrintNormal, "%02X ", Value[Index]);
    if (Count == 2) {
      PrintWithLevel(kPrintNormal, "(0x%04X)", static_cast<unsigned>(Value[0] | Value[1] << 8));
    } else if (Count == 3 || Count == 4) {
      PrintWithLevel(kPrintNormal, "(0x%08lX)", static_cast<unsigned long>(Get32(Value)));
    }
    PrintWithLevel(kPrintNormal, "%s", "\n");
  }
  PrintWithLevel(kPrintNormal, "%s", "\n");
  return 0;
}

// Count is the fuse's byte count. A user value longer than the fuse is a size mismatch; a shorter
// one is compared as if zero-padded, so user 12 against fuse 12 00 00 matches. Either failure
// prints both runs and returns 71, and a match is printed only at verbose level.
ToolStatus FpfCompareBytes(const FpfEntry *Row, const uint8_t *Fuse, uint32_t Count, const uint8_t *User,
                           uint32_t UserCount) {
  if (Count < UserCount) {
    PrintWithLevel(kPrintNormal, GetMessageText(kMessageFuseName), Row->Name);
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageSizeMismatch));
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageExpecting));
    PrintByteRun(User, UserCount);
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageReturned));
    PrintByteRun(Fuse, Count);
    return kErrorCompareFailed;
  }
  for (uint32_t Index = 0; Index < Count; ++Index) {
    // The user's value counts as zero-extended at its end to the fuse's length.
    const uint8_t Wanted = Index < UserCount ? User[Index] : 0;
    if (Fuse[Index] == Wanted) continue;
    PrintWithLevel(kPrintNormal, GetMessageText(kMessageFuseName), Row->Name);
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageDataMismatch));
    PrintWithLevel(kPrintNormal, "%s\n", GetMessageText(kMessageExpecting));
    PrintByteRun(User, UserCount);
    PrintWithLevel(kPrintNormal, "%s\n", GetMessageText(kMessageReturned));
    PrintByteRun(Fuse, Count);
    return kErrorCompareFailed;
  }
  PrintWithLevel(kPrintVerbose, GetMessageText(kMessageFuseName), Row->Name);
  PrintWithLevel(kPrintVerbose, "%s", GetMessageText(kMessageDataMatch));
  return 0;
}

ToolStatus CommitFpf(const FpfEntry *Row) {
  // Engine state is checked before any argument, so a non-functional engine's status comes back
  // even for a null row.
  const ToolStatus State = CheckEngineFunctional();
  if (State != 0) return State;
  // A null row, the end row and a failed connection all report 21.
  if (Row == nullptr || IsEndRow(Row) || ConnectFpf() != 0) return kErrorGeneral;

  uint8_t Request[kFpfCommitRequestSize] = {};
  Put32(Request, McaRequestWord(kMcaGroup, kFpfCommitCommand));
  Request[sizeof(uint32_t)] = static_cast<uint8_t>(Row->CommitCode & kFpfCommitCodeMask);
  uint8_t Reply[kFpfCommitReplyCapacity] = {};
  uint32_t Length = sizeof Reply;
  ToolStatus Status = SendMessage(&ZubiFpfConnection, Request, sizeof Request, kFpfTimeoutMs);
  if (Status == 0) Status = ZubiReceiveMessage(&ZubiFpfConnection, Reply, &Length, kFpfTimeoutMs);
  // A reply without a header carries no answer: it must not read as a commit that worked.
  if (Status != 0 || Length < sizeof(uint32_t)) {
    ZubiDisconnect(&ZubiFpfConnection);
    return kErrorCommitFailed;
  }
  const uint32_t Result = McaResultOf(Get32(Reply));
  Status = 0;
  if (Result != 0) {
    DebugPrintEngineFileStatus(Result);
    // No-access becomes 17, 19 becomes 410, 20 becomes 408, 21 becomes 409 and any other nonzero
    // result 211, each also printed through DebugPrintEngineFileStatus.
    switch (Result) {
      case kEngineFileNoAccess: Status = kErrorAccessDenied; break;
      case kFuseAlreadyCommitted: Status = kErrorAlreadyCommitted; break;
      case kFuseNoEndOfManufacturing: Status = kErrorBeforeEom; break;
      case kFuseCommitNotAllowed: Status = kErrorCommitNotAllowed; break;
      default: Status = kErrorCommitFailed; break;
    }
  }
  // Every path after a successful connect closes the connection, including the failed-exchange
  // return above.
  ZubiDisconnect(&ZubiFpfConnection);
  return Status;
}
