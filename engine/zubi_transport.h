// The ZUBI transport: finds the engine client that answers to a GUID, connects to it, sends one
// request with the flow-control handshake, receives one reply and disconnects. It prints nothing;
// its failures are the ToolStatus numbers it returns.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// One connection to one engine client.
struct ZubiConnection {
  uint8_t ClientAddress;      // found by the connect; 0 = none
  uint32_t MaxMessageLength;  // announced in the client's properties
  uint32_t Connected;         // 1 while the connection is open
};

inline constexpr uint32_t kZubiGuidSize = 16;
inline constexpr uint32_t kZubiClientCount = 11;

// Rows of the engine-client GUID table that have users.
enum ZubiClientIndex : uint32_t {
  kZubiClientRdv = 0,     // remote management
  kZubiClientFwu = 1,     // firmware update
  kZubiClientHci = 6,     // variables, engine disable and reset, fuses
  kZubiClientKeybox = 7,
  kZubiClientHdcp = 9,    // HDCP receiver
  kZubiClientToken = 10,
};

// The eleven engine-client GUIDs in binary layout (first field 32-bit little-endian, then two
// 16-bit little-endian fields, then 8 bytes as written), in table order.
extern const uint8_t ZubiClientGuidTable[kZubiClientCount][kZubiGuidSize];

// The connection records, one per client family, live for the whole run.
extern ZubiConnection ZubiHciConnection;    // NVAR access, engine disable and reset, keybox
extern ZubiConnection ZubiFpfConnection;    // FPF fuses
extern ZubiConnection ZubiTokenConnection;  // tokens and part id
extern ZubiConnection ZubiHdcpConnection;   // HDCP receiver
extern ZubiConnection ZubiQueryConnections[kZubiClientCount];  // queries, one per GUID table row

// The receive grants this much when the caller asks for 0, and never uses a smaller buffer.
inline constexpr uint32_t kZubiDefaultReceiveLength = 2048;
// The one wait before the last read, when the answer is late after an early flow-control message.
inline constexpr uint32_t kZubiLateReplyStallUs = 40000000;

ToolStatus ZubiConnectInterface(const uint8_t ClientGuid[kZubiGuidSize], ZubiConnection *Connection);
// The timeout is accepted and ignored.
ToolStatus SendMessage(ZubiConnection *Connection, const void *Buffer, uint32_t Length, uint32_t Timeout);
// Length is in/out: the buffer's capacity (0 meaning 2048), then the reply's length. A reply longer
// than the capacity is a failed receive. The connection and the timeout are not used.
ToolStatus ZubiReceiveMessage(ZubiConnection *Connection, void *Buffer, uint32_t *Length, uint32_t Timeout);
ToolStatus ZubiDisconnect(ZubiConnection *Connection);
uint32_t GetBufferSize(const ZubiConnection *Connection);
ToolStatus ZubiWaitFlowControl();
ToolStatus ZubiSendFlowControl(uint8_t ClientAddress);
