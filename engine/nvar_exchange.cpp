// The four file exchanges with the engine's HCI client: each opens the connection, sends one
// request, takes one reply and closes it before the reply is judged.
#include <cstdlib>
#include <cstring>

#include "engine/nvar_client.h"
#include "engine/nvar_messages.h"
#include "engine/zubi_transport.h"
#include "flash/global_context.h"
#include "runtime/console.h"
#include "runtime/fw_status.h"

namespace {

// Message text indices for GetMessageText; the first is a format that takes the error number
// printed by ReportError, the other two are printed when the engine is not functional.
constexpr int32_t kMessageError = 84;
constexpr int32_t kMessageNotFunctionalRead = 58;
constexpr int32_t kMessageNotFunctionalUpdate = 60;

// Tool statuses of this file. The two kStatus values are returned as they are; the kError values
// are reported, returned, or given to the status mapping functions.
constexpr ToolStatus kStatusBadArgument = 3;
constexpr ToolStatus kStatusNoMemory = 5;
constexpr ToolStatus kErrorAllocation = 25;
constexpr ToolStatus kErrorNoMessage = 41;
constexpr ToolStatus kErrorInternal = 43;
constexpr ToolStatus kErrorHciCommunication = 83;
constexpr ToolStatus kErrorEngineCommunication = 397;
constexpr ToolStatus kErrorSizeBeyondLimits = 519;
constexpr ToolStatus kErrorNvarGeneral = 529;

// Recorded as the last error printed, so main does not print it again on the way out.
void ReportError(ToolStatus Error) {
  PrintWithLevel(kPrintError, GetMessageText(kMessageError), static_cast<int>(Error));
  PrintWithLevel(kPrintError, "%s", GetErrorText(Error));
  GlobalContext.LastError = Error;
}

// Builds the value from four bytes, low byte first, whatever the host byte order: the bytes 0A 02
// 00 00 give 0x0000020A.
uint32_t Get32(const uint8_t *At) {
  return static_cast<uint32_t>(At[0]) | (static_cast<uint32_t>(At[1]) << 8) | (static_cast<uint32_t>(At[2]) << 16) |
         (static_cast<uint32_t>(At[3]) << 24);
}

// The GUID is copied from the client table into a local buffer first. The connection opened here
// is the shared ZubiHciConnection, and the callers in this file disconnect it even when the
// connect fails.
ToolStatus ConnectHci() {
  uint8_t Guid[kZubiGuidSize];
  memcpy(Guid, ZubiClientGuidTable[kZubiClientHci], sizeof Guid);
  return ZubiConnectInterface(Guid, &ZubiHciConnection);
}

// One request and its reply over a fresh connection. A receive that brings nothing is a failed
// exchange too: an empty reply must never be judged as an answer. Nonzero: the exchange failed,
// the connection is closed and Failed holds the transport's status (or FailedEmpty).
ToolStatus Exchange(const void *Request, uint32_t RequestLength, void *Reply, uint32_t *ReplyLength,
                    ToolStatus FailedEmpty) {
  // Each step runs only when the one before returned 0, so the first failing status is the one
  // returned.
  ToolStatus Status = ConnectHci();
  if (Status == 0) Status = SendMessage(&ZubiHciConnection, Request, RequestLength, 0);
  if (Status == 0) {
    Status = ZubiReceiveMessage(&ZubiHciConnection, Reply, ReplyLength, 0);
    // ReplyLength goes in as the buffer's capacity and comes back as the number of bytes received;
    // 0 after a successful receive turns into FailedEmpty.
    if (Status == 0 && *ReplyLength == 0) Status = FailedEmpty;
  }
  // Disconnect runs on every path, a failed connect included, so the next exchange starts from a
  // closed connection.
  ZubiDisconnect(&ZubiHciConnection);
  return Status;
}

}  // namespace

// Sends READ_FILE for the row and maps the engine's answer through MapNvarReadStatus. For rule
// rows the returned size counts only the value behind the rule record.
ToolStatus ReadNvarFile(NvarSupportEntry *Row, uint8_t Flags, uint8_t *Reply, uint16_t Capacity,
                        uint16_t *ReturnedSize, int32_t *EngineStatus, int32_t PrintFlag) {
  // Capacity must be at least kNvarReplyCapacity (512). The allocation error is reported only when
  // PrintFlag is nonzero; the bad-argument status is returned either way.
  if (Reply == nullptr || ReturnedSize == nullptr || EngineStatus == nullptr || Capacity < kNvarReplyCapacity ||
      Row == nullptr) {
    if (PrintFlag != 0) ReportError(kErrorAllocation);
    return kStatusBadArgument;
  }
  // The engine state is checked before anything is sent. A non-functional state is returned as it
  // is, with a normal-level message rather than ReportError.
  const ToolStatus State = CheckEngineFunctional();
  if (State != 0) {
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageNotFunctionalRead));
    return State;
  }
  uint8_t Request[kMcaFileRequestSize];
  const uint32_t RequestLength = BuildNvarReadRequest(Row, Flags, Request);
  uint32_t Received = Capacity;
  const ToolStatus Transport = Exchange(Request, RequestLength, Reply, &Received, kErrorHciCommunication);
  if (Transport != 0) {
    ReportError(kErrorHciCommunication);
    return Transport;
  }
  // A reply shorter than its first word cannot carry a status, so it is judged as
  // kEngineNoValidReply instead of reading bytes that never arrived.
  const int32_t Status = Received >= sizeof(uint32_t) ? NvarReplyStatus(Reply, kMcaReadFile) : kEngineNoValidReply;
  ToolStatus Result = MapNvarReadStatus(Status);
  // The size the engine claims never exceeds the bytes that actually arrived.
  uint32_t Size = Received >= kMcaReplyDataAt ? Get32(Reply + kMcaReplyDataSizeAt) & 0xFFFF : 0;
  // Only the low 16 bits of the claimed size are kept, so it fits ReturnedSize. With 20 bytes
  // received and a claimed 100, Size becomes 20 - 8 = 12.
  if (Size > Received - kMcaReplyDataAt) Size = Received >= kMcaReplyDataAt ? Received - kMcaReplyDataAt : 0;
  // For a rule row a claimed size of 40 is reported as 32, the bytes after the 8-byte rule record.
  if ((Row->NvarDetail & kNvarRule) != 0) {
    if (Size < kRuleRecordSize) {
      // A rule answer without its whole rule record cannot be judged.
      if (Result == 0) Result = kErrorNvarGeneral;
      Size = 0;
    } else {
      Size -= kRuleRecordSize;
    }
  }
  *EngineStatus = Result;
  *ReturnedSize = static_cast<uint16_t>(Size);
  // EngineStatus and ReturnedSize are written only on this path; the earlier returns leave them
  // untouched.
  return Result;
}

// Attribute must hold kMcaAttributeReplySize (8) bytes. It is cleared before the exchange, so a
// short reply leaves zeros rather than stale bytes.
ToolStatus GetNvarAttribute(NvarSupportEntry *Row, uint8_t *Attribute) {
  if (Row == nullptr || Attribute == nullptr) return kStatusBadArgument;
  uint8_t Request[kMcaAttributeRequestSize];
  const uint32_t RequestLength = BuildNvarAttributeRequest(Row, Request);
  memset(Attribute, 0, kMcaAttributeReplySize);
  uint32_t Received = kMcaAttributeReplySize;
  const ToolStatus Transport = Exchange(Request, RequestLength, Attribute, &Received, kErrorEngineCommunication);
  if (Transport != 0) {
    ReportError(kErrorEngineCommunication);
    return Transport;
  }
  // The status is the top byte of the reply word; no response bit is checked here. A word of
  // 0x0500820A gives 5.
  return MapNvarAttributeStatus(static_cast<int32_t>(McaResultOf(Get32(Attribute))));
}

// Length must be from 1 to 512. The attribute query comes first because the size of the request's
// data depends on the file size the engine reports.
ToolStatus SetNvarFile(NvarSupportEntry *Row, uint8_t Flags, const uint8_t *Value, uint16_t Length,
                       int32_t *EngineStatus) {
  if (Value == nullptr || EngineStatus == nullptr || Length == 0 || Length > kNvarValueMax || Row == nullptr) {
    return kStatusBadArgument;
  }
  const ToolStatus State = CheckEngineFunctional();
  if (State != 0) {
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageNotFunctionalUpdate));
    return State;
  }
  uint8_t Attribute[kMcaAttributeReplySize];
  ToolStatus Status = GetNvarAttribute(Row, Attribute);
  if (Status != 0) return Status;
  // Bytes 4 to 7 of the attribute reply carry the engine's file size, which NvarSetDataSize weighs
  // against Length.
  const uint32_t DataSize = NvarSetDataSize(Row, Length, Get32(Attribute + kMcaAttributeSizeAt));
  // A whole-file write is as large as the engine says its file is; beyond the value limit it is
  // refused before anything is sent.
  const uint32_t Limit = kNvarValueMax + ((Row->NvarDetail & kNvarRule) != 0 ? kRuleRecordSize : 0);
  // The limit is 512, or 520 for a rule row, which also carries its 8-byte rule record.
  if (DataSize > Limit) return kErrorSizeBeyondLimits;
  // calloc leaves any data bytes that BuildNvarSetRequest does not fill as zeros; the request is
  // the 77-byte header followed by DataSize bytes.
  uint8_t *Request = static_cast<uint8_t *>(calloc(kMcaFileRequestSize + DataSize, 1));
  if (Request == nullptr) return kStatusNoMemory;
  BuildNvarSetRequest(Row, Flags, Value, Length, DataSize, Request);
  // The connection is opened by hand rather than through Exchange, because the request must be
  // checked against the connection's buffer size, which is known only after connecting.
  Status = ConnectHci();
  if (Status != 0) {
    ZubiDisconnect(&ZubiHciConnection);
    free(Request);
    return Status;
  }
  // A 520-byte rule write needs 77 + 520 = 597 bytes of connection buffer.
  if (kMcaFileRequestSize + DataSize > GetBufferSize(&ZubiHciConnection)) {
    ZubiDisconnect(&ZubiHciConnection);
    free(Request);
    return kErrorInternal;
  }
  uint8_t *Reply = static_cast<uint8_t *>(calloc(kNvarLocalReplySize, 1));
  if (Reply == nullptr) {
    ZubiDisconnect(&ZubiHciConnection);
    free(Request);
    return kStatusNoMemory;
  }
  uint32_t Received = kNvarLocalReplySize;
  Status = SendMessage(&ZubiHciConnection, Request, kMcaFileRequestSize + DataSize, 0);
  if (Status == 0) {
    Status = ZubiReceiveMessage(&ZubiHciConnection, Reply, &Received, 0);
    // An empty reply becomes kErrorNvarGeneral here, not the HCI communication error that the
    // other exchanges use.
    if (Status == 0 && Received == 0) Status = kErrorNvarGeneral;
  }
  ZubiDisconnect(&ZubiHciConnection);
  // The reply is judged only after the disconnect. EngineStatus is written only when the exchange
  // succeeded, and transport failures are returned without ReportError.
  if (Status == 0) {
    const int32_t Engine = Received >= sizeof(uint32_t) ? NvarReplyStatus(Reply, kMcaSetFile) : kEngineNoValidReply;
    Status = MapNvarSetStatus(Engine);
    *EngineStatus = Status;
  }
  // Every earlier return frees exactly the buffers it had allocated so far.
  free(Reply);
  free(Request);
  return Status;
}

// ResetRequired may be null; the mapping then writes into a local that is thrown away.
ToolStatus CommitNvars(int32_t *ResetRequired) {
  uint8_t Request[kMcaCommitRequestSize];
  const uint32_t RequestLength = BuildNvarCommitRequest(Request);
  uint8_t *Reply = static_cast<uint8_t *>(calloc(kNvarLocalReplySize, 1));
  if (Reply == nullptr) return kStatusNoMemory;
  uint32_t Received = kNvarLocalReplySize;
  const ToolStatus Transport = Exchange(Request, RequestLength, Reply, &Received, kErrorHciCommunication);
  if (Transport != 0) {
    ReportError(kErrorHciCommunication);
    free(Reply);
    return Transport;
  }
  const uint32_t Word = Received >= sizeof(uint32_t) ? Get32(Reply) : 0;
  // Only a word with the response bit (bit 15) set counts as an answer: 0x0000840A gives result 0,
  // and a word without the bit gives kErrorNoMessage.
  const int32_t Status = (Word & kMcaIsResponse) != 0 ? static_cast<int32_t>(McaResultOf(Word)) : kErrorNoMessage;
  // The reply buffer is freed before the mapping, which needs only Status.
  free(Reply);
  int32_t Ignored = 0;
  return MapNvarCommitStatus(Status, ResetRequired != nullptr ? ResetRequired : &Ignored);
}
