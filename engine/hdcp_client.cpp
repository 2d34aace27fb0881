/*
 * Provisions an HDCP receiver and asks for its status over the shared ZubiHdcpConnection.
 * Provisioning reads the two files behind a 16-byte header, connects, fills the header, sends and
 * receives through Exchange, then judges the reply header with CheckHdcpProvisionReply; the status
 * query sends a header alone. Connect must run before Exchange, and both entry points disconnect
 * once connected. The request holding key material is wiped on every path once ReadHdcpFiles has
 * run.
 */
#include "engine/hdcp_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/provisioning_common.h"
#include "engine/zubi_transport.h"
#include "runtime/console.h"
#include "runtime/files.h"

namespace {

constexpr ToolStatus kNoMemory = 5;
constexpr ToolStatus kFileOpenError = 13;
constexpr ToolStatus kFileInvalid = 531;
constexpr ToolStatus kUnexpected = 535;
constexpr ToolStatus kAfterEom = 536;
constexpr ToolStatus kCertificateFailed = 537;
constexpr ToolStatus kNotProvisioned = 538;

// Engine statuses a reply may carry; the reply checks turn 0x6006 into 537, 0x6017 into 536 and
// 0x6019 into 538.
constexpr uint32_t kEngineCertificateFailed = 0x6006;
constexpr uint32_t kEngineAfterEom = 0x6017;
constexpr uint32_t kEngineNotProvisioned = 0x6019;

constexpr uint32_t kTimeoutMs = 10000;

// Writes the four header words at the struct's field offsets; Status always goes out as 0, and
// BufferLength is 778 for a provisioning and 0 for a status query.
void FillHeader(uint8_t *Request, uint32_t Command, uint32_t BufferLength) {
  PutMessageWord(Request, offsetof(HdcpRxHeader, ApiVersion), kHdcpApiVersion);
  PutMessageWord(Request, offsetof(HdcpRxHeader, CommandId), Command);
  PutMessageWord(Request, offsetof(HdcpRxHeader, Status), 0);
  PutMessageWord(Request, offsetof(HdcpRxHeader, BufferLength), BufferLength);
}

// Reads each field at the struct's offsets through GetMessageWord rather than casting the byte
// buffer.
HdcpRxHeader HeaderOf(const uint8_t *Bytes) {
  return {GetMessageWord(Bytes, offsetof(HdcpRxHeader, ApiVersion)),
          GetMessageWord(Bytes, offsetof(HdcpRxHeader, CommandId)), GetMessageWord(Bytes, offsetof(HdcpRxHeader, Status)),
          GetMessageWord(Bytes, offsetof(HdcpRxHeader, BufferLength))};
}

// Headers only: the key and certificate bytes never reach a trace.
void TraceHeader(const char *Title, const HdcpRxHeader &Header) {
  DebugPrint("%s", Title);
  DebugPrint(" Message Header [api_version]:  %08lX [command_id]:  %08lX \n", static_cast<unsigned long>(Header.ApiVersion),
             static_cast<unsigned long>(Header.CommandId));
  DebugPrint(" Message Header [status]:       %08lX [buffer_len]:  %08lX \n", static_cast<unsigned long>(Header.Status),
             static_cast<unsigned long>(Header.BufferLength));
}

// One file of the pair: open, size, which must be one of the two sizes.
ToolStatus OpenHdcpFile(const char *Path, FILE **File, uint32_t *Size) {
  *File = OpenFile(Path, "rb");
  if (*File == nullptr) return kFileOpenError;
  // A file that opens with a wrong size is left open in *File; ReadHdcpFiles closes it.
  if (GetFileSize(*File, Size) != 0 || (*Size != kHdcpSmallFileSize && *Size != kHdcpLargeFileSize)) {
    return kFileInvalid;
  }
  return 0;
}

ToolStatus ReadExactly(FILE *File, uint8_t *Buffer, uint32_t Length) {
  uint32_t Count = 0;
  // A short read counts as an invalid file, not as success.
  return ReadFileData(File, Buffer, Length, &Count) == 0 && Count == Length ? 0 : kFileInvalid;
}

// Send the request, receive the reply over the open HDCP connection and take its header. The
// reply buffer must hold a header, and so must the reply: missing bytes would read as zeros and
// pass for a good answer.
ToolStatus Exchange(const uint8_t *Request, uint32_t RequestLength, HdcpRxHeader *Header) {
  ToolStatus Status = SendMessage(&ZubiHdcpConnection, Request, RequestLength, kTimeoutMs);
  if (Status != 0) return Status;
  // The client's maximum message length sizes the reply buffer; below 16 bytes no header could
  // fit.
  const uint32_t BufferSize = GetBufferSize(&ZubiHdcpConnection);
  if (BufferSize < sizeof(HdcpRxHeader)) return kUnexpected;
  uint8_t *Reply = AllocateReplyBuffer(BufferSize);
  if (Reply == nullptr) return kNoMemory;
  // ReplyLength goes in as the buffer's capacity and comes back as the bytes received.
  uint32_t ReplyLength = BufferSize;
  Status = ZubiReceiveMessage(&ZubiHdcpConnection, Reply, &ReplyLength, kTimeoutMs);
  if (Status == 0 && ReplyLength < sizeof(HdcpRxHeader)) Status = kUnexpected;
  if (Status == 0) {
    *Header = HeaderOf(Reply);
    TraceHeader("Receiving the following HDCPRx command ACK from FW:\n", *Header);
  }
  // Freed on every path once allocated; only the decoded header leaves.
  free(Reply);
  return Status;
}

ToolStatus Connect() {
  uint8_t Guid[kZubiGuidSize];
  memcpy(Guid, ZubiClientGuidTable[kZubiClientHdcp], sizeof Guid);
  return ZubiConnectInterface(Guid, &ZubiHdcpConnection);
}

}  // namespace

ToolStatus ReadHdcpFiles(const char *Path, const char *Path2, uint8_t *Request) {
  if (Path == nullptr || Path2 == nullptr || Request == nullptr) return kFileInvalid;
  FILE *First = nullptr, *Second = nullptr;
  uint32_t FirstSize = 0, SecondSize = 0;
  ToolStatus Result = OpenHdcpFile(Path, &First, &FirstSize);
  if (Result == 0) Result = OpenHdcpFile(Path2, &Second, &SecondSize);
  // Each size is already 256 or 522, so a sum of 778 means one of each; two 256-byte files sum to
  // 512 and are refused.
  if (Result == 0 && FirstSize + SecondSize != kHdcpPayloadSize) Result = kFileInvalid;
  if (Result == 0) {
    // Order follows size: given the 522-byte file first, Second is the 256-byte one and fills the
    // payload first.
    FILE *Small = FirstSize == kHdcpSmallFileSize ? First : Second;
    FILE *Large = FirstSize == kHdcpSmallFileSize ? Second : First;
    uint8_t *Payload = Request + sizeof(HdcpRxHeader);
    Result = ReadExactly(Small, Payload, kHdcpSmallFileSize);
    if (Result == 0) Result = ReadExactly(Large, Payload + kHdcpSmallFileSize, kHdcpLargeFileSize);
  }
  // Both files are closed on every path, including a size mismatch after both opened.
  if (First != nullptr) CloseFile(First);
  if (Second != nullptr) CloseFile(Second);
  return Result;
}

ToolStatus CheckHdcpProvisionReply(const HdcpRxHeader *Reply) {
  // A provisioning reply must echo the version and command and carry nothing after its header.
  if (Reply->ApiVersion != kHdcpApiVersion || Reply->CommandId != kHdcpProvisionCommand || Reply->BufferLength != 0) {
    return kUnexpected;
  }
  switch (Reply->Status) {
    case 0:
      return 0;
    case kEngineCertificateFailed:
      return kCertificateFailed;
    case kEngineAfterEom:
      return kAfterEom;
    default:
      return kUnexpected;
  }
}

ToolStatus CheckHdcpStatusReply(const HdcpRxHeader *Reply) {
  // Unlike the provisioning check, BufferLength is not examined here.
  if (Reply->ApiVersion != kHdcpApiVersion || Reply->CommandId != kHdcpStatusCommand) return kUnexpected;
  if (Reply->Status == 0) return 0;
  return Reply->Status == kEngineNotProvisioned ? kNotProvisioned : kUnexpected;
}

ToolStatus ProvisionHdcpRx(const char *KeyFile, const char *CertFile) {
  // Null names give 535 here, where ReadHdcpFiles would give 531.
  if (KeyFile == nullptr || CertFile == nullptr) return kUnexpected;
  // The key and certificate live in this buffer only, and only for this call.
  uint8_t Request[kHdcpProvisionRequestSize] = {};
  ToolStatus Result = ReadHdcpFiles(KeyFile, CertFile, Request);
  if (Result == 0) Result = Connect();
  // Wiped also when only Connect failed, since the files were already read in.
  if (Result != 0) {
    WipeSecret(Request, sizeof Request);
    return Result;
  }
  // The header goes in after the files, which fill only bytes 16 onward.
  FillHeader(Request, kHdcpProvisionCommand, kHdcpPayloadSize);
  TraceHeader("Sending the following HDCPRx command to FW:\n", HeaderOf(Request));
  HdcpRxHeader Reply = {};
  Result = Exchange(Request, sizeof Request, &Reply);
  // Wiped straight after the exchange and before judging the reply, so the key bytes are gone
  // whatever the outcome.
  WipeSecret(Request, sizeof Request);
  if (Result == 0) Result = CheckHdcpProvisionReply(&Reply);
  (void)ZubiDisconnect(&ZubiHdcpConnection);
  return Result;
}

ToolStatus ReadHdcpRxStatus() {
  ToolStatus Result = Connect();
  if (Result != 0) return Result;
  // The status request is the 16-byte header alone.
  uint8_t Request[sizeof(HdcpRxHeader)] = {};
  FillHeader(Request, kHdcpStatusCommand, 0);
  TraceHeader("Sending the following HDCPRx command to FW:\n", HeaderOf(Request));
  HdcpRxHeader Reply = {};
  Result = Exchange(Request, sizeof Request, &Reply);
  if (Result == 0) Result = CheckHdcpStatusReply(&Reply);
  (void)ZubiDisconnect(&ZubiHdcpConnection);
  return Result;
}
