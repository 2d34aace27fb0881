/*
 * Carries client messages over the ZubiProtocol firmware interface, located anew through boot
 * services on each call. A connect resets the link, sends the host enumeration request, scans
 * client addresses for the properties reply whose GUID matches, stores the client's address and
 * maximum message length in the caller's ZubiConnection, then sends a connect request and waits
 * for a flow-control message. Each send first grants the client a flow-control credit; each
 * receive reads one client message, drops a flow-control message that arrives ahead of the reply,
 * and after an ordinary reply waits for the engine's next credit. The connection records are
 * globals shared by every client, so calls on one record must not interleave.
 */
#include "engine/zubi_transport.h"

#include <cstring>

#include "runtime/console.h"
#include "uefi/entry.h"
#include "uefi/zubi_protocol.h"

// One 16-byte GUID per client index, copied by the clients and compared byte for byte with the
// GUID field of each client properties reply.
const uint8_t ZubiClientGuidTable[kZubiClientCount][kZubiGuidSize] = {
    {0x28, 0x00, 0xF8, 0x12, 0xB7, 0xB4, 0x2D, 0x4B, 0xAC, 0xA8, 0x46, 0xE0, 0xFF, 0x65, 0x81, 0x4C},
    {0xE8, 0xCD, 0x9D, 0x30, 0xB1, 0xCC, 0x62, 0x40, 0x8F, 0x78, 0x60, 0x01, 0x15, 0xA3, 0x43, 0x27},
    {0x9B, 0x7E, 0xF2, 0x23, 0x26, 0x9D, 0xCE, 0x4F, 0x92, 0x27, 0xDE, 0x06, 0x44, 0x6E, 0x5B, 0x06},
    {0x6F, 0x9A, 0xB7, 0x05, 0x28, 0x46, 0x7F, 0x4D, 0x89, 0x9D, 0xA9, 0x15, 0x14, 0xCB, 0x32, 0xAB},
    {0x7D, 0x62, 0x08, 0xF9, 0xBF, 0x13, 0x04, 0x4A, 0xB9, 0x1F, 0xA6, 0x4E, 0x92, 0x45, 0x32, 0x3D},
    {0x25, 0x16, 0xDE, 0xD2, 0x2D, 0x38, 0x7D, 0x41, 0x48, 0xA4, 0xEF, 0xAB, 0xBA, 0x8A, 0x12, 0x06},
    {0x15, 0x67, 0x6A, 0x8E, 0xBC, 0x9A, 0x43, 0x40, 0x88, 0xEF, 0x9E, 0x39, 0xC6, 0xF6, 0x3E, 0x0F},
    {0xF1, 0xFC, 0xF6, 0xFB, 0xCF, 0x96, 0x2E, 0x4E, 0xA6, 0xA6, 0x1B, 0xAB, 0x8C, 0xBE, 0x36, 0xB1},
    {0x70, 0x08, 0x8D, 0x3E, 0x1A, 0x27, 0x08, 0x42, 0x8E, 0xB5, 0x9A, 0xCB, 0x94, 0x02, 0xAE, 0x04},
    {0x7E, 0xAB, 0x38, 0xB6, 0xE2, 0x94, 0xA2, 0x4E, 0xA5, 0x52, 0xD1, 0xC5, 0x4B, 0x62, 0x7F, 0x04},
    {0xA7, 0xE5, 0x2E, 0x08, 0x25, 0x7C, 0x0A, 0x47, 0x96, 0x43, 0x0C, 0x06, 0xF0, 0x46, 0x6E, 0xA1},
};

// Connection records for the named clients; the query clients use ZubiQueryConnections, one record
// per client index.
ZubiConnection ZubiHciConnection;
ZubiConnection ZubiFpfConnection;
ZubiConnection ZubiTokenConnection;
ZubiConnection ZubiHdcpConnection;
ZubiConnection ZubiQueryConnections[kZubiClientCount];

namespace {

// Failures of the transport.
constexpr ToolStatus kCannotLocate = 22;
// Every public function here returns 22 when the protocol cannot be located.
constexpr ToolStatus kNoMemory = 25;
constexpr ToolStatus kCommunication = 28;
constexpr ToolStatus kUnexpectedResponse = 32;
constexpr ToolStatus kNoClient = 35;
constexpr ToolStatus kDisconnectFailed = 36;
constexpr ToolStatus kFlowControlError = 40;

// The tool always talks to the first link.
constexpr UINT32 kDevice = 0;
// Bus messages go from and to address 0; host messages carry address 1 as the host's side.
constexpr UINT8 kBusAddress = 0;
constexpr UINT8 kHostAddress = 1;
// The scan covers addresses 0 to 255 inclusive, at most 256 property requests.
constexpr uint32_t kHighestClientAddress = 255;

// Bus message commands; a reply carries its request's command with the top bit set.
constexpr uint8_t kHostEnumerationRequest = 0x04;
// A reply's command is its request's with the top bit set, so 0x04 is answered by 0x84.
constexpr uint8_t kHostEnumerationReply = 0x84;
constexpr uint8_t kClientPropertiesRequest = 0x05;
constexpr uint8_t kConnectRequest = 0x06;
constexpr uint8_t kConnectReply = 0x86;
constexpr uint8_t kDisconnectRequest = 0x07;
constexpr uint8_t kDisconnectReply = 0x87;
constexpr uint8_t kFlowControl = 0x08;

// Bus requests are four bytes: command, client address, host address, and a zero byte.
constexpr uint32_t kRequestSize = 4;
constexpr uint32_t kHostEnumerationReplySize = 36;
constexpr uint32_t kClientPropertiesReplySize = 28;
constexpr uint32_t kConnectReplySize = 4;
constexpr uint32_t kDisconnectReplySize = 4;
constexpr uint32_t kFlowControlSize = 8;

// Client properties reply fields.
constexpr uint32_t kPropertiesAddress = 1;
// The properties reply carries the client address at byte 1, a status at byte 2, the GUID at 4 to
// 19 and the maximum message length at 24 to 27.
constexpr uint32_t kPropertiesStatus = 2;
constexpr uint32_t kPropertiesGuid = 4;
constexpr uint32_t kPropertiesMaxMessageLength = 24;

// Connect and disconnect replies carry their status in byte 3; a connect also counts 2 as done.
constexpr uint32_t kReplyStatus = 3;
// Connect accepts both 0 and 2 as its status, while a disconnect accepts only 0.
constexpr uint8_t kConnectDone = 0;
constexpr uint8_t kConnectAlreadyDone = 2;

ZubiProtocol *LocateZubi() {
  // Null when boot services are gone or the lookup fails.
  if (gBS == nullptr) return nullptr;
  EFI_GUID Guid = kZubiProtocolGuid;
  VOID *Interface = nullptr;
  if (gBS->LocateProtocol(&Guid, nullptr, &Interface) != EFI_SUCCESS) return nullptr;
  return static_cast<ZubiProtocol *>(Interface);
}

EFI_STATUS SendBusMessage(ZubiProtocol *Zubi, uint8_t *Message, uint32_t Length) {
  // Bus messages use address 0 for both source and destination.
  return Zubi->SendMsg(kDevice, Message, Length, kBusAddress, kBusAddress);
}

// Reads one bus message into a buffer of exactly its size.
bool ReadBusMessage(ZubiProtocol *Zubi, uint8_t *Buffer, uint32_t Size) {
  UINT32 Length = Size;
  // Only the protocol's status is checked; the length it reports back is not used.
  return !EFI_ERROR(Zubi->ReadMsg(kDevice, kZubiReadBus, Buffer, &Length));
}

// Asks every address for its properties and keeps the first one that holds the client.
ToolStatus FindClient(ZubiProtocol *Zubi, const uint8_t ClientGuid[kZubiGuidSize], ZubiConnection *Connection) {
  for (uint32_t Address = 0; Address <= kHighestClientAddress; ++Address) {
    uint8_t Request[kRequestSize] = {kClientPropertiesRequest, static_cast<uint8_t>(Address), 0, 0};
    // A failed send or read ends the scan with 35 instead of trying the next address.
    if (EFI_ERROR(SendBusMessage(Zubi, Request, sizeof Request))) return kNoClient;
    uint8_t Reply[kClientPropertiesReplySize] = {};
    if (!ReadBusMessage(Zubi, Reply, sizeof Reply)) return kNoClient;
    // An address whose properties status is nonzero is skipped.
    if (Reply[kPropertiesStatus] != 0) continue;
    if (std::memcmp(Reply + kPropertiesGuid, ClientGuid, kZubiGuidSize) != 0) continue;
    Connection->ClientAddress = Reply[kPropertiesAddress];
    // Copied byte-wise from the reply, which avoids an unaligned read; the bytes are taken in host
    // order.
    std::memcpy(&Connection->MaxMessageLength, Reply + kPropertiesMaxMessageLength, sizeof(uint32_t));
    DebugPrint("ZUBI client found at address %u, maximum message length %lu\n",
               static_cast<unsigned>(Connection->ClientAddress),
               static_cast<unsigned long>(Connection->MaxMessageLength));
    return 0;
  }
  // Returns 0 without a match, leaving ClientAddress as the caller set it, 0, which
  // ZubiConnectInterface turns into 35.
  return 0;
}

// Copies a received reply to the caller, who granted Capacity bytes.
ToolStatus DeliverReply(const uint8_t *Received, uint32_t ReceivedLength, void *Buffer, uint32_t Capacity,
                        uint32_t *Length) {
  // The firmware was granted Capacity bytes; a longer answer would overrun the caller's buffer.
  if (ReceivedLength > Capacity) return kCommunication;
  // Reached only when the reply fits, so at most Capacity bytes reach the caller's buffer.
  std::memcpy(Buffer, Received, ReceivedLength);
  *Length = ReceivedLength;
  return 0;
}

bool IsEngineFlowControl(const uint8_t *Message, uint32_t Length) {
  // A flow-control message is recognised only by its exact length of 8 and first byte 0x08.
  return Length == kFlowControlSize && Message[0] == kFlowControl;
}

}  // namespace

ToolStatus ZubiConnectInterface(const uint8_t ClientGuid[kZubiGuidSize], ZubiConnection *Connection) {
  // A record still marked connected is disconnected first; that result is not checked.
  if (Connection->Connected == 1) ZubiDisconnect(Connection);
  // Reset to 0 so that a scan without a match can be recognised afterwards.
  Connection->ClientAddress = 0;
  ZubiProtocol *Zubi = LocateZubi();
  if (Zubi == nullptr) return kCannotLocate;
  // The link is reset before every connect; a failed reset gives 35.
  if (EFI_ERROR(Zubi->ResetZubi(kDevice))) return kNoClient;

  uint8_t Enumeration[kRequestSize] = {kHostEnumerationRequest, 0, 0, 0};
  if (EFI_ERROR(SendBusMessage(Zubi, Enumeration, sizeof Enumeration))) return kNoClient;
  uint8_t EnumerationReply[kHostEnumerationReplySize] = {};
  if (!ReadBusMessage(Zubi, EnumerationReply, sizeof EnumerationReply)) return kNoClient;
  // Only the reply's command byte is checked; the rest of the enumeration reply is not used.
  if (EnumerationReply[0] != kHostEnumerationReply) return kNoClient;

  const ToolStatus Found = FindClient(Zubi, ClientGuid, Connection);
  if (Found != 0) return Found;
  // Address 0 is the bus itself: a match there is no client.
  if (Connection->ClientAddress == 0) return kNoClient;

  // Connect request: command, client address, host address 1.
  uint8_t Connect[kRequestSize] = {kConnectRequest, Connection->ClientAddress, kHostAddress, 0};
  if (EFI_ERROR(SendBusMessage(Zubi, Connect, sizeof Connect))) return kUnexpectedResponse;
  uint8_t ConnectReply[kConnectReplySize] = {};
  if (!ReadBusMessage(Zubi, ConnectReply, sizeof ConnectReply)) return kUnexpectedResponse;
  if (ConnectReply[0] != kConnectReply) return kUnexpectedResponse;
  // Any status other than 0 or 2 fails the connect with 32.
  if (ConnectReply[kReplyStatus] != kConnectDone && ConnectReply[kReplyStatus] != kConnectAlreadyDone)
    return kUnexpectedResponse;

  // The record is marked connected only after the flow-control message has been read; a failure
  // returns 40 and leaves Connected unchanged.
  if (ZubiWaitFlowControl() != 0) return kFlowControlError;
  Connection->Connected = 1;
  return 0;
}

// Reads one bus message of up to 8 bytes; only the success of the read is checked, not its
// contents.
ToolStatus ZubiWaitFlowControl() {
  ZubiProtocol *Zubi = LocateZubi();
  if (Zubi == nullptr) return kCannotLocate;
  uint8_t Message[kFlowControlSize] = {};
  UINT32 Length = sizeof Message;
  if (EFI_ERROR(Zubi->ReadMsg(kDevice, kZubiReadBus, Message, &Length))) return kFlowControlError;
  return 0;
}

ToolStatus ZubiSendFlowControl(uint8_t ClientAddress) {
  ZubiProtocol *Zubi = LocateZubi();
  if (Zubi == nullptr) return kCannotLocate;
  // Credit for the client: 0x08, the client's address, host address 1, then five zero bytes.
  uint8_t Message[kFlowControlSize] = {kFlowControl, ClientAddress, kHostAddress, 0, 0, 0, 0, 0};
  if (EFI_ERROR(SendBusMessage(Zubi, Message, sizeof Message))) return kFlowControlError;
  return 0;
}

// The timeout parameter is unnamed and not used.
ToolStatus SendMessage(ZubiConnection *Connection, const void *Buffer, uint32_t Length, uint32_t) {
  const uint8_t ClientAddress = Connection->ClientAddress;
  ZubiProtocol *Zubi = LocateZubi();
  if (Zubi == nullptr) return kCannotLocate;
  // A credit is granted before every message; if it cannot be sent, the message itself is never
  // sent.
  if (ZubiSendFlowControl(ClientAddress) != 0) return kFlowControlError;
  // The protocol takes a writable pointer but only reads the message.
  if (EFI_ERROR(Zubi->SendMsg(kDevice, const_cast<void *>(Buffer), Length, kHostAddress, ClientAddress)))
    return kCommunication;
  DebugPrint("ZUBI message of %lu bytes sent to client %u\n", static_cast<unsigned long>(Length),
             static_cast<unsigned>(ClientAddress));
  return 0;
}

// The connection and the timeout are not used; the read takes the next client message on the
// device.
ToolStatus ZubiReceiveMessage(ZubiConnection *, void *Buffer, uint32_t *Length, uint32_t) {
  ZubiProtocol *Zubi = LocateZubi();
  if (Zubi == nullptr) return kCannotLocate;
  // A caller's length of 0 means the default receive length; any other length is both the capacity
  // granted and the limit on what is copied out.
  const uint32_t Capacity = *Length == 0 ? kZubiDefaultReceiveLength : *Length;
  // The pool is never smaller than the default length, for example a grant of 36 still gets a pool
  // of the default size.
  const uint32_t BufferSize = Capacity > kZubiDefaultReceiveLength ? Capacity : kZubiDefaultReceiveLength;
  VOID *Pool = nullptr;
  // The pool comes from boot services and is freed on every path past this point.
  if (gBS->AllocatePool(EfiBootServicesData, BufferSize, &Pool) != EFI_SUCCESS || Pool == nullptr) return kNoMemory;
  uint8_t *Received = static_cast<uint8_t *>(Pool);
  std::memset(Received, 0, BufferSize);

  UINT32 Granted = Capacity;
  ToolStatus Status = 0;
  if (EFI_ERROR(Zubi->ReadMsg(kDevice, kZubiReadClient, Received, &Granted))) {
    Status = kCommunication;
  } else if (!IsEngineFlowControl(Received, Granted)) {
    Status = DeliverReply(Received, Granted, Buffer, Capacity, Length);
    // After an ordinary reply the engine grants its next credit.
    if (Status == 0) Status = ZubiWaitFlowControl();
  } else {
    // The engine's credit came ahead of the answer: drop it and read the answer itself. Only
    // this read is given a second chance after a long wait, as the answer may still be on its way.
    DebugPrint("%s", "ZUBI flow-control message ahead of the reply dropped\n");
    // Cleared again so the dropped credit's bytes cannot become part of the reply.
    std::memset(Received, 0, BufferSize);
    Granted = Capacity;
    EFI_STATUS Read = Zubi->ReadMsg(kDevice, kZubiReadClient, Received, &Granted);
    // Only a timeout earns the stall and the second read; any other error becomes 28.
    if (Read == kZubiTimeout) {
      gBS->Stall(kZubiLateReplyStallUs);
      std::memset(Received, 0, BufferSize);
      Granted = Capacity;
      Read = Zubi->ReadMsg(kDevice, kZubiReadClient, Received, &Granted);
    }
    // On this path no flow-control message is awaited after the reply.
    Status = EFI_ERROR(Read) ? kCommunication : DeliverReply(Received, Granted, Buffer, Capacity, Length);
  }
  gBS->FreePool(Pool);
  return Status;
}

// Disconnect request: command, client address, host address 1.
ToolStatus ZubiDisconnect(ZubiConnection *Connection) {
  ZubiProtocol *Zubi = LocateZubi();
  if (Zubi == nullptr) return kCannotLocate;
  uint8_t Request[kRequestSize] = {kDisconnectRequest, Connection->ClientAddress, kHostAddress, 0};
  if (EFI_ERROR(SendBusMessage(Zubi, Request, sizeof Request))) return kDisconnectFailed;
  uint8_t Reply[kDisconnectReplySize] = {};
  if (!ReadBusMessage(Zubi, Reply, sizeof Reply)) return kDisconnectFailed;
  // Connected is cleared only on a disconnect reply with status 0; a failure leaves the record
  // marked connected.
  if (Reply[0] != kDisconnectReply || Reply[kReplyStatus] != 0) return kDisconnectFailed;
  Connection->Connected = 0;
  return 0;
}

// The maximum message length recorded by the last successful client scan on this record;
// disconnect and a new connect attempt leave it in place.
uint32_t GetBufferSize(const ZubiConnection *Connection) { return Connection->MaxMessageLength; }
