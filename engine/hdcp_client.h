// HDCP receiver client: hands the engine the key and certificate files of an HDCP receiver
// provisioning and asks whether a receiver is provisioned. The files are passed unchanged and
// never shown.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Header of every HDCP receiver request and reply, little-endian.
struct HdcpRxHeader {
  uint32_t ApiVersion;
  uint32_t CommandId;
  uint32_t Status;
  uint32_t BufferLength;  // bytes after the header
};
static_assert(sizeof(HdcpRxHeader) == 16, "the HDCP receiver header is 16 bytes");

inline constexpr uint32_t kHdcpApiVersion = 0x10000;
inline constexpr uint32_t kHdcpProvisionCommand = 0x30015;
inline constexpr uint32_t kHdcpStatusCommand = 0x30023;
// The two files of a provisioning, placed in this order whatever order they are given in.
inline constexpr uint32_t kHdcpSmallFileSize = 256;
inline constexpr uint32_t kHdcpLargeFileSize = 522;
inline constexpr uint32_t kHdcpPayloadSize = kHdcpSmallFileSize + kHdcpLargeFileSize;
inline constexpr uint32_t kHdcpProvisionRequestSize = sizeof(HdcpRxHeader) + kHdcpPayloadSize;

ToolStatus ProvisionHdcpRx(const char *KeyFile, const char *CertFile);
// 0 provisioned, 538 not provisioned, 535 any other answer.
ToolStatus ReadHdcpRxStatus();
// Fills the bytes after the header of the provision request, the 256-byte file first: 531 a name
// missing or the sizes are not one 256-byte and one 522-byte file; 13 a file does not open.
ToolStatus ReadHdcpFiles(const char *Path, const char *Path2, uint8_t *Request);
ToolStatus CheckHdcpProvisionReply(const HdcpRxHeader *Reply);
ToolStatus CheckHdcpStatusReply(const HdcpRxHeader *Reply);
