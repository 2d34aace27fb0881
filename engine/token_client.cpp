#include "engine/token_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/provisioning_common.h"
#include "engine/zubi_transport.h"
#include "flash/global_context.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/strings.h"

namespace {

constexpr ToolStatus kFileReadError = 10;
constexpr ToolStatus kNoMemory = 25;
constexpr ToolStatus kCommunication = 28;
constexpr ToolStatus kInternalError = 43;
constexpr ToolStatus kAccessDenied = 377;
constexpr ToolStatus kFileWriteFailed = 384;
constexpr ToolStatus kCannotReachEngine = 397;
constexpr ToolStatus kNotConfirmed = 454;
constexpr ToolStatus kEraseFailed = 546;

constexpr uint32_t kSendTimeoutMs = 5000;
constexpr uint32_t kReceiveTimeoutMs = 10000;
// The delete reply: the header, then the engine's status, 1 for a deleted token.
constexpr uint32_t kDeleteStatusOffset = 4;
constexpr uint32_t kDeleteReplySize = kDeleteStatusOffset + 4;
constexpr uint32_t kTokenDeleted = 1;

constexpr char kNoZubi[] = "Could not communicate with the ZUBI. \n";

ToolStatus Connect() {
  uint8_t Guid[kZubiGuidSize];
  memcpy(Guid, ZubiClientGuidTable[kZubiClientToken], sizeof Guid);
  DebugPrint("%s", "Connecting to the token client\n");
  return ZubiConnectInterface(Guid, &ZubiTokenConnection);
}

// The error lines of a failed receive: 397 is what the user is told, 28 what the operation gives.
ToolStatus ReceiveFailed() {
  ReportClientError(kCannotReachEngine, nullptr, nullptr);
  return kCommunication;
}

// Sends a request without payload and receives the reply into a new buffer of the client's
// maximum message length, which the caller frees. A failed send is reported with the operation's
// name; every failure but a failed send leaves the reply length 0.
ToolStatus Request(uint32_t Command, const char *OperationName, uint8_t **Reply, uint32_t *ReplyLength) {
  // A client that announces less than the request cannot take it, and its maximum sizes the
  // reply buffer: 0 would give a buffer of one byte that the receive takes for 2048. Refused
  // before anything is sent or allocated.
  if (GetBufferSize(&ZubiTokenConnection) < kTokenHeaderSize) return kInternalError;
  uint8_t Header[kTokenHeaderSize];
  PutMessageWord(Header, 0, TokenMessageHeader(Command, 0));
  DebugPrint("Sending header %08lX\n", static_cast<unsigned long>(GetMessageWord(Header, 0)));
  const ToolStatus Status = SendMessage(&ZubiTokenConnection, Header, sizeof Header, kSendTimeoutMs);
  if (Status != 0) {
    if (Status != GlobalContext.LastError) ReportClientError(kCommunication, nullptr, OperationName);
    return kCommunication;
  }
  const uint32_t BufferSize = GetBufferSize(&ZubiTokenConnection);
  *Reply = AllocateReplyBuffer(BufferSize);
  if (*Reply == nullptr) return kNoMemory;
  *ReplyLength = BufferSize;
  if (ZubiReceiveMessage(&ZubiTokenConnection, *Reply, ReplyLength, kReceiveTimeoutMs) != 0) *ReplyLength = 0;
  if (*ReplyLength >= kTokenHeaderSize) {
    DebugPrint("Received header %08lX\n", static_cast<unsigned long>(GetMessageWord(*Reply, 0)));
  }
  return 0;
}

// The four words of the part id, each most significant byte first, as one line.
void PrintPartId(const uint8_t *Reply) {
  const uint8_t *Id = Reply + kPartIdOffset;
  PrintWithLevel(kPrintNormal, "\nPart Id: %02X%02X%02X%02X-%02X%02X%02X%02X-%02X%02X%02X%02X-%08lX\n", Id[3], Id[2],
                 Id[1], Id[0], Id[7], Id[6], Id[5], Id[4], Id[11], Id[10], Id[9], Id[8],
                 static_cast<unsigned long>(GetMessageWord(Id, 12)));
}

// Writes the reply from its status on to a new file; the file is created only now, after a good
// reply, so a failed exchange leaves an existing file as it was.
ToolStatus SavePartId(const char *FileName, const uint8_t *Reply, uint32_t ReplyLength) {
  FILE *File = OpenFile(FileName, "wb");
  if (File == nullptr) {
    ReportClientError(kAccessDenied, FileName, nullptr);
    return kAccessDenied;
  }
  ToolStatus Result = 0;
  if (WriteFileFromStart(File, Reply + kPartIdStatusOffset, ReplyLength - kPartIdStatusOffset) != 0) {
    ReportClientError(kFileWriteFailed, FileName, nullptr);
    Result = kFileWriteFailed;
  }
  CloseFile(File);
  return Result;
}

}  // namespace

uint32_t TokenMessageHeader(uint32_t Command, uint32_t Payload) {
  const uint32_t Units = (Payload + 3) / 4;
  return kTokenHeaderVersion | kTokenHeaderKind << kTokenKindShift | Command << kTokenCommandShift |
         (Units & kTokenLengthMask) << kTokenLengthShift;
}

ToolStatus WriteToken(const char *FileName) {
  FILE *File = OpenFile(FileName, "rb");
  if (PageOption != 0) SetPagedOutput(1);
  // The token lives in these buffers only, and only for this call.
  uint8_t *Token = AllocateReplyBuffer(kMaxTokenSize);
  if (Token == nullptr) {
    if (File != nullptr) CloseFile(File);
    return kNoMemory;
  }
  uint32_t Size = 0;
  const ToolStatus ReadStatus = ReadFileData(File, Token, kMaxTokenSize, &Size);
  if (File != nullptr) CloseFile(File);
  if (ReadStatus != 0 || Size == 0) {
    free(Token);
    return kFileReadError;
  }
  ToolStatus Result = Connect();
  if (Result != 0) {
    WipeSecret(Token, kMaxTokenSize);
    free(Token);
    return Result;
  }
  const uint32_t BufferSize = GetBufferSize(&ZubiTokenConnection);
  // The message must fit the client's maximum, which also sizes the reply buffer: checked before
  // the buffer is had, so a maximum too small for any token never sizes one.
  uint8_t *Message = Size + kTokenHeaderSize > BufferSize ? nullptr : AllocateReplyBuffer(BufferSize);
  if (Message == nullptr) {
    Result = kNoMemory;
  } else {
    PutMessageWord(Message, 0, TokenMessageHeader(kTokenWriteCommand, Size));
    memcpy(Message + kTokenHeaderSize, Token, Size);
    DebugPrint("Sending header %08lX\n", static_cast<unsigned long>(GetMessageWord(Message, 0)));
    Result = SendMessage(&ZubiTokenConnection, Message, Size + kTokenHeaderSize, kSendTimeoutMs);
    WipeSecret(Message, BufferSize);
    if (Result == 0) {
      uint32_t ReplyLength = BufferSize;
      Result = ZubiReceiveMessage(&ZubiTokenConnection, Message, &ReplyLength, kReceiveTimeoutMs);
    }
  }
  WipeSecret(Token, kMaxTokenSize);
  free(Token);
  free(Message);
  (void)ZubiDisconnect(&ZubiTokenConnection);
  return Result;
}

ToolStatus EraseToken() {
  if (Connect() != 0) {
    PrintWithLevel(kPrintVerbose, "%s", kNoZubi);
    return kCannotReachEngine;
  }
  uint8_t *Reply = nullptr;
  uint32_t ReplyLength = 0;
  ToolStatus Result = Request(kTokenDeleteCommand, ": Delete Token", &Reply, &ReplyLength);
  if (Result == 0) {
    if (ReplyLength == 0) {
      Result = ReceiveFailed();
    } else if (ReplyLength < kDeleteReplySize || GetMessageWord(Reply, kDeleteStatusOffset) != kTokenDeleted) {
      // A reply too short to carry the status says nothing was deleted.
      Result = kEraseFailed;
    }
  }
  free(Reply);
  (void)ZubiDisconnect(&ZubiTokenConnection);
  return Result;
}

ToolStatus GetPartIdToFile(const char *FileName) {
  if (FileName == nullptr) return kAccessDenied;
  if (CheckFileExists(FileName) == kFileExists) {
    PrintWithLevel(kPrintWarning, "[%s] file already exists\n", FileName);
    uint8_t Answer = kAnswerNo;
    (void)PromptYesNoQuit("Do you want to overwrite file?", &Answer, GlobalContext.Prompt == 0 ? 1 : 0);
    if (Answer != kAnswerYes) {
      ReportClientError(kNotConfirmed, nullptr, nullptr);
      return kNotConfirmed;
    }
  }
  fflush(nullptr);
  PrintWithLevel(kPrintNormal, "\nWriting PID contents to file \"%s\"...\n", FileName);
  if (Connect() != 0) {
    PrintWithLevel(kPrintVerbose, "%s", kNoZubi);
    return kCannotReachEngine;
  }
  uint8_t *Reply = nullptr;
  uint32_t ReplyLength = 0;
  ToolStatus Result = Request(kTokenGetPartIdCommand, ": Request Get Part ID", &Reply, &ReplyLength);
  // A reply shorter than the part id cannot be read past its end: it is a failed receive.
  if (Result == 0 && ReplyLength < kPartIdReplySize) Result = ReceiveFailed();
  (void)ZubiDisconnect(&ZubiTokenConnection);
  if (Result == 0) {
    const bool Preproduction = (GetMessageWord(Reply, kPartIdFlagsOffset) & kPartIdPreproductionFlag) != 0;
    PrintWithLevel(kPrintNormal, "\n%s FW found.\n", Preproduction ? "Pre-production" : "Production");
    PrintPartId(Reply);
    Result = SavePartId(FileName, Reply, ReplyLength);
  }
  free(Reply);
  return Result;
}
