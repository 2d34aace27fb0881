// Remote-management (RDV) queries about the network side of the engine's remote management, and
// one HCI data-item query. The presence probes ask the engine only on a full-firmware (Zovra)
// platform, as the capability cache tells.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// RDV request and reply header, little-endian: version 1.1, two reserved bytes, the command and
// the length of what follows; an interface word follows when the length is 4.
struct RdvHeader {
  uint8_t MajorVersion;
  uint8_t MinorVersion;
  uint16_t Reserved;
  uint32_t Command;
  uint32_t Length;
};
static_assert(sizeof(RdvHeader) == 12, "the RDV header is 12 bytes");

inline constexpr uint8_t kRdvMajorVersion = 1;
inline constexpr uint8_t kRdvMinorVersion = 1;
inline constexpr uint32_t kRdvInterfaceSettings = 0x04000048;
inline constexpr uint32_t kRdvIpv6Settings = 0x04000052;
inline constexpr uint32_t kRdvState11 = 0x04000011;
inline constexpr uint32_t kRdvState2B = 0x0400002B;
inline constexpr uint32_t kRdvRecord5C = 0x0400005C;
inline constexpr uint32_t kRdvWiredInterface = 0;
inline constexpr uint32_t kRdvWirelessInterface = 1;
// The reply status of an interface the platform does not have.
inline constexpr uint32_t kRdvInterfaceAbsent = 2501;

inline constexpr uint32_t kRdvMacSize = 6;
inline constexpr uint32_t kRdvRecordSize = 16;
inline constexpr uint32_t kHciDataItemMax = 255;
inline constexpr uint32_t kHciDataItemNumber = 31;

// Value queries: 0 with the output filled, the nonzero reply status with the output untouched,
// or the exchange's failure (3 null output, 25, 43, 76 or the transport's status). Wired nonzero
// asks about the wired interface, zero about the wireless one.
ToolStatus RdvReadMacAddress(uint8_t Mac[kRdvMacSize], int32_t Wired);
ToolStatus RdvReadInterfaceWord(uint32_t *Word, int32_t Wired);
ToolStatus RdvQueryState11(uint32_t *Value);
ToolStatus RdvQueryState2B(uint32_t *Value);
// The 16 bytes after the status, whatever the status.
ToolStatus RdvQueryRecord5C(uint8_t Record[kRdvRecordSize]);

// Presence probes: outputs 0 first; IsZovraSku's failure returned unchanged; no query unless it
// answers 1. Answer 1 when the interface's reply status is not 2501; the IPv6 probes' second
// output is the reply's address-configured word.
ToolStatus IsIpv4WlanHwPresent(int32_t *Answer);
ToolStatus IsIpv4LanHwPresent(int32_t *Answer);
ToolStatus IsIpv6WlanHwPresent(int32_t *Answer, uint32_t *AddressWord);
ToolStatus IsIpv6LanHwPresent(int32_t *Answer, uint32_t *AddressWord);
// Answer 1 when the 0x0400002B state is 1 or 2 and the 0x04000011 state is 2.
ToolStatus IsWlanMacAddressAvailable(int32_t *Answer);

// HCI data item 31 into a caller's buffer of 255 bytes: 0, or the exchange's failure (83 for a
// communication error), or the bounded copy's (49 for an empty item).
ToolStatus HciReadDataItem(uint8_t Data[kHciDataItemMax]);
