#include "engine/keybox_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/provisioning_common.h"
#include "engine/zubi_transport.h"
#include "runtime/files.h"
#include "runtime/strings.h"

namespace {

constexpr ToolStatus kUnexpectedError = 2;
constexpr ToolStatus kNoMemory = 5;
constexpr ToolStatus kInternalError = 43;
constexpr ToolStatus kFileOpenFailed = 435;
constexpr ToolStatus kFileSizeInvalid = 436;
constexpr ToolStatus kProvisionBadVersion = 437;
constexpr ToolStatus kProvisionBadCommand = 438;
constexpr ToolStatus kProvisionBadLength = 439;
constexpr ToolStatus kProvisionBadStatus = 446;
constexpr ToolStatus kVerifyBadVersion = 447;
constexpr ToolStatus kVerifyBadCommand = 448;
constexpr ToolStatus kVerifyBadLength = 449;
constexpr ToolStatus kNotProvisioned = 450;

constexpr uint32_t kTimeoutMs = 10000;

// Engine statuses of a provisioning reply and what each gives; closed by the marker row.
struct ProvisionStatusRow {
  uint32_t EngineStatus;
  ToolStatus Result;
};
constexpr uint32_t kStatusTableEnd = 0xFFFFFFFF;
constexpr ProvisionStatusRow kProvisionStatusTable[] = {
    {0, 0},
    {0xF0004, 444},  // bad CRC
    {0xF000B, 445},  // bad magic
    {0xF0034, 440},  // CEK invalid
    {0xF0035, 441},  // CEK not available
    {0xF0036, 442},  // after end of manufacturing
    {0xF0037, 443},  // unknown provisioning error
    {kStatusTableEnd, kProvisionBadStatus},
};

void FillHeader(uint8_t *Request, uint32_t Command, uint32_t Length) {
  PutMessageWord(Request, offsetof(KeyboxHeader, Version), kKeyboxVersion);
  PutMessageWord(Request, offsetof(KeyboxHeader, Command), Command);
  PutMessageWord(Request, offsetof(KeyboxHeader, Status), 0);
  PutMessageWord(Request, offsetof(KeyboxHeader, Length), Length);
}

KeyboxHeader HeaderOf(const uint8_t *Bytes) {
  return {GetMessageWord(Bytes, offsetof(KeyboxHeader, Version)), GetMessageWord(Bytes, offsetof(KeyboxHeader, Command)),
          GetMessageWord(Bytes, offsetof(KeyboxHeader, Status)), GetMessageWord(Bytes, offsetof(KeyboxHeader, Length))};
}

// One exchange with the keybox client over an open connection: send the request, receive the
// reply into a buffer of the client's maximum message length. The caller frees *Reply.
ToolStatus Exchange(const uint8_t *Request, uint32_t RequestLength, uint32_t MinimumBuffer, uint8_t **Reply,
                    uint32_t *ReplyLength) {
  ToolStatus Status = SendMessage(&ZubiHciConnection, Request, RequestLength, kTimeoutMs);
  if (Status != 0) return Status;
  const uint32_t BufferSize = GetBufferSize(&ZubiHciConnection);
  if (BufferSize == 0 || BufferSize < MinimumBuffer) return kInternalError;
  *Reply = AllocateReplyBuffer(BufferSize);
  if (*Reply == nullptr) return kNoMemory;
  *ReplyLength = BufferSize;
  return ZubiReceiveMessage(&ZubiHciConnection, *Reply, ReplyLength, kTimeoutMs);
}

ToolStatus Connect() {
  uint8_t Guid[kZubiGuidSize];
  memcpy(Guid, ZubiClientGuidTable[kZubiClientKeybox], sizeof Guid);
  return ZubiConnectInterface(Guid, &ZubiHciConnection);
}

}  // namespace

ToolStatus ReadKeyboxFile(const char *FileName, uint8_t *Request) {
  if (FileName == nullptr || Request == nullptr) return kFileOpenFailed;
  FILE *File = OpenFile(FileName, "rb");
  if (File == nullptr) return kFileOpenFailed;
  uint32_t Size = 0;
  if (GetFileSize(File, &Size) != 0 || Size != kKeyboxFileSize) {
    CloseFile(File);
    return kFileSizeInvalid;
  }
  uint32_t Count = 0;
  const ToolStatus Status = ReadFileData(File, Request + sizeof(KeyboxHeader), kKeyboxFileSize, &Count);
  CloseFile(File);
  // A file that shrank between the size check and the read is no keybox either.
  if (Status != 0 || Count != kKeyboxFileSize) return kFileSizeInvalid;
  return 0;
}

ToolStatus CheckProvisionReply(const KeyboxHeader *Reply) {
  if (Reply->Version != kKeyboxVersion) return kProvisionBadVersion;
  if (Reply->Command != (kKeyboxProvisionCommand | kKeyboxReplyBit)) return kProvisionBadCommand;
  if (Reply->Length != 0) return kProvisionBadLength;
  const ProvisionStatusRow *Row = kProvisionStatusTable;
  while (Row->EngineStatus != kStatusTableEnd && Row->EngineStatus != Reply->Status) ++Row;
  return Row->Result;
}

ToolStatus CheckVerifyReply(const KeyboxHeader *Reply) {
  if (Reply->Version != kKeyboxVersion) return kVerifyBadVersion;
  if (Reply->Command != (kKeyboxVerifyCommand | kKeyboxReplyBit)) return kVerifyBadCommand;
  if (Reply->Length != 0) return kVerifyBadLength;
  return Reply->Status != 0 ? kNotProvisioned : 0;
}

ToolStatus ProvisionKeybox(const char *FileName) {
  if (FileName == nullptr) return kUnexpectedError;
  // The keybox lives in this buffer only, and only for this call.
  uint8_t Request[kKeyboxRequestSize] = {};
  ToolStatus Result = ReadKeyboxFile(FileName, Request);
  if (Result != 0) {
    WipeSecret(Request, sizeof Request);
    return Result;
  }
  Result = Connect();
  if (Result != 0) {
    WipeSecret(Request, sizeof Request);
    return Result;
  }
  FillHeader(Request, kKeyboxProvisionCommand, kKeyboxFileSize);
  uint8_t *Reply = nullptr;
  uint32_t ReplyLength = 0;
  Result = Exchange(Request, sizeof Request, 0, &Reply, &ReplyLength);
  WipeSecret(Request, sizeof Request);
  if (Result == 0) {
    // The bounded copy refuses a reply longer than the header (52) and an empty one (49).
    uint8_t HeaderBytes[sizeof(KeyboxHeader)] = {};
    Result = SafeMemCopy(HeaderBytes, sizeof HeaderBytes, Reply, ReplyLength);
    if (Result == 0) {
      // A reply too short to hold the length field cannot say it is complete.
      const KeyboxHeader Header = HeaderOf(HeaderBytes);
      Result = ReplyLength < sizeof(KeyboxHeader) ? kProvisionBadLength : CheckProvisionReply(&Header);
    }
  }
  (void)ZubiDisconnect(&ZubiHciConnection);
  free(Reply);
  return Result;
}

ToolStatus VerifyKeybox() {
  ToolStatus Result = Connect();
  if (Result != 0) return Result;
  uint8_t Request[sizeof(KeyboxHeader)] = {};
  FillHeader(Request, kKeyboxVerifyCommand, 0);
  uint8_t *Reply = nullptr;
  uint32_t ReplyLength = 0;
  // The header is read from the reply buffer, so the buffer must hold one.
  Result = Exchange(Request, sizeof Request, sizeof(KeyboxHeader), &Reply, &ReplyLength);
  if (Result == 0) {
    // Missing header bytes would read as zeros and pass for "provisioned".
    const KeyboxHeader Header = HeaderOf(Reply);
    Result = ReplyLength < sizeof(KeyboxHeader) ? kVerifyBadLength : CheckVerifyReply(&Header);
  }
  (void)ZubiDisconnect(&ZubiHciConnection);
  free(Reply);
  return Result;
}
