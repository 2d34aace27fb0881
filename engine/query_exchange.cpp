/*
 * Runs the single request and reply that every engine query makes on one of the per-client query
 * connection records. The client's maximum message length, recorded at connect, sizes the reply
 * buffer and is checked against the least size the query needs; the connection is always closed
 * again before returning.
 */
#include "engine/query_exchange.h"

#include <cstdlib>
#include <cstring>

#include "runtime/console.h"

namespace {

// 25 and 43 are both printed here and returned; for other failures the printed error and the
// returned status differ.
constexpr ToolStatus kNoMemory = 25;
constexpr ToolStatus kBufferTooSmall = 43;
constexpr int32_t kErrorPrefixMessage = 84;

}  // namespace

// Every failure prints it, as the queries' callers print nothing themselves.
void ReportQueryError(ToolStatus Error) {
  // Message 84 is a format that takes the error number.
  PrintWithLevel(kPrintError, GetMessageText(kErrorPrefixMessage), static_cast<int>(Error));
  PrintWithLevel(kPrintError, "%s\n", GetErrorText(Error));
}

// The reply buffer is zeroed before the read, so fields past a short reply read as 0.
ToolStatus QueryExchange(ZubiClientIndex Client, ToolStatus CommunicationError, const uint8_t *Request,
                         uint32_t RequestLength, uint32_t Minimum, uint8_t **Reply, uint32_t *ReplyLength) {
  *Reply = nullptr;
  *ReplyLength = 0;
  // Each client index has its own record in the shared table, reused by every query on that
  // client.
  ZubiConnection *Connection = &ZubiQueryConnections[Client];
  uint8_t Guid[kZubiGuidSize];
  memcpy(Guid, ZubiClientGuidTable[Client], sizeof Guid);
  ToolStatus Status = ZubiConnectInterface(Guid, Connection);
  // A failed connect is still followed by a disconnect; the user sees the query's communication
  // error, while the caller gets the transport's own status.
  if (Status != 0) {
    (void)ZubiDisconnect(Connection);
    ReportQueryError(CommunicationError);
    return Status;
  }
  const uint32_t BufferSize = GetBufferSize(Connection);
  // Minimum is the end of the farthest field the caller reads, so a smaller maximum would let it
  // read past the buffer.
  if (BufferSize < Minimum) {
    ReportQueryError(kBufferTooSmall);
    (void)ZubiDisconnect(Connection);
    return kBufferTooSmall;
  }
  uint8_t *Buffer = static_cast<uint8_t *>(malloc(BufferSize));
  if (Buffer == nullptr) {
    ReportQueryError(kNoMemory);
    (void)ZubiDisconnect(Connection);
    return kNoMemory;
  }
  // The timeout of 0 is passed on to the transport's send.
  Status = SendMessage(Connection, Request, RequestLength, 0);
  // Length goes in as the capacity granted to the receive and comes back as the number of bytes
  // that arrived.
  uint32_t Length = BufferSize;
  if (Status == 0) {
    memset(Buffer, 0, BufferSize);
    Status = ZubiReceiveMessage(Connection, Buffer, &Length, 0);
  }
  // A successful read of zero bytes is treated as a communication error, returned as such because
  // the status is 0.
  if (Status != 0 || Length == 0) {
    free(Buffer);
    (void)ZubiDisconnect(Connection);
    ReportQueryError(CommunicationError);
    return Status != 0 ? Status : CommunicationError;
  }
  (void)ZubiDisconnect(Connection);
  *Reply = Buffer;
  *ReplyLength = Length;
  // On success the connection is already closed and ownership of Buffer has passed to the caller.
  return 0;
}

