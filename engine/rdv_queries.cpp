/*
 * Builds remote-management requests, a 12-byte header alone or followed by one interface word, and
 * runs each through QueryExchange on the RDV client; HCI item reads go to the HCI client with
 * their own 8-byte request. Replies are read as little-endian words at fixed offsets, the engine's
 * status word always at 12 and data from 16 on. Each query passes as its minimum the end of the
 * farthest field it reads, so the zeroed reply buffer always covers it even when fewer bytes
 * arrived. Presence probes first go through ShouldAsk, so the engine is queried only when
 * IsZovraSku answers 1.
 */
#include "engine/rdv_queries.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/fwu_client.h"
#include "engine/provisioning_common.h"
#include "engine/query_exchange.h"
#include "runtime/strings.h"

namespace {

// 3 is returned before any exchange when an output pointer is null; 76 and 83 are what
// QueryExchange reports for a failed RDV or HCI exchange.
constexpr ToolStatus kNullOutput = 3;
constexpr ToolStatus kRdvCommunication = 76;
constexpr ToolStatus kHciCommunication = 83;

constexpr uint32_t kInterfaceWordSize = 4;
// The status word follows the 12-byte header directly, and the first data word follows the status.
constexpr uint32_t kStatusOffset = 12;
constexpr uint32_t kDataOffset = 16;

// Each minimum is the end of a read field: MAC at 30 plus 6 bytes gives 36 (the word at 20 to 24
// also lies inside), a state word 16 + 4 = 20, the record 16 + 16 = 32; 212 covers the IPv6 word
// at 154 to 158.
constexpr uint32_t kInterfaceMinimum = 36;
constexpr uint32_t kStateMinimum = 20;
constexpr uint32_t kRecordMinimum = 32;
constexpr uint32_t kIpv6Minimum = 212;
constexpr uint32_t kInterfaceWordOffset = 20;
constexpr uint32_t kMacOffset = 30;
constexpr uint32_t kIpv6AddressWordOffset = 154;

// Compared against the words RdvQueryState11 and RdvQueryState2B return.
constexpr uint32_t kWlanStateReady = 2;          // the 0x04000011 value that allows a wireless MAC
constexpr uint32_t kWlanProfileStateFirst = 1;   // the 0x0400002B values that do
constexpr uint32_t kWlanProfileStateSecond = 2;

// HCI data-item request: the message header with group 3, command 2, then the item number.
constexpr uint8_t kHciDataItemGroup = 0x03;
constexpr uint8_t kHciDataItemCommand = 0x02;
constexpr uint32_t kHciDataItemRequestSize = 8;
constexpr uint32_t kHciDataItemMinimum = 9;
constexpr uint32_t kHciDataItemLengthOffset = 8;
constexpr uint32_t kHciDataItemDataOffset = 9;

// Room for the header and one interface word, 16 bytes; Length is how many of them are sent, 12 or
// 16.
struct RdvRequest {
  uint8_t Bytes[sizeof(RdvHeader) + kInterfaceWordSize];
  uint32_t Length;
};

// A header alone (Announced the length field, 0 or 4), or a header with the interface word.
RdvRequest MakeRequest(uint32_t Command, uint32_t Announced, bool WithInterface, uint32_t Interface) {
  // Zero-initialised, so the reserved bytes and an unused interface word are 0.
  RdvRequest Request = {};
  Request.Bytes[offsetof(RdvHeader, MajorVersion)] = kRdvMajorVersion;
  Request.Bytes[offsetof(RdvHeader, MinorVersion)] = kRdvMinorVersion;
  // For example command 0x04000048 with announced length 4 and interface 1 gives 01 01 00 00 48 00
  // 00 04 04 00 00 00 01 00 00 00.
  PutMessageWord(Request.Bytes, offsetof(RdvHeader, Command), Command);
  PutMessageWord(Request.Bytes, offsetof(RdvHeader, Length), Announced);
  Request.Length = sizeof(RdvHeader);
  if (WithInterface) {
    // The interface word sits right after the header, at offset 12.
    PutMessageWord(Request.Bytes, sizeof(RdvHeader), Interface);
    Request.Length += kInterfaceWordSize;
  }
  return Request;
}

ToolStatus RdvExchange(const RdvRequest &Request, uint32_t Minimum, uint8_t **Reply, uint32_t *ReplyLength) {
  // Every RDV query uses the RDV client's connection record and reports 76 when the exchange
  // fails.
  return QueryExchange(kZubiClientRdv, kRdvCommunication, Request.Bytes, Request.Length, Minimum, Reply, ReplyLength);
}

ToolStatus AskInterface(uint32_t Command, uint32_t Interface, uint32_t Minimum, uint8_t **Reply, uint32_t *ReplyLength) {
  // The announced length of 4 matches the interface word that is carried.
  return RdvExchange(MakeRequest(Command, kInterfaceWordSize, true, Interface), Minimum, Reply, ReplyLength);
}

// Nonzero Wired selects interface 0, zero selects interface 1.
uint32_t InterfaceOf(int32_t Wired) { return Wired != 0 ? kRdvWiredInterface : kRdvWirelessInterface; }

// A state word query: the word after the status when the status is 0.
ToolStatus QueryState(uint32_t Command, uint32_t *Value) {
  if (Value == nullptr) return kNullOutput;
  uint8_t *Reply = nullptr;
  uint32_t Length = 0;
  // A header alone with announced length 0.
  ToolStatus Status = RdvExchange(MakeRequest(Command, 0, false, 0), kStateMinimum, &Reply, &Length);
  if (Status != 0) return Status;
  // The exchange itself succeeded; the engine's status word becomes the result, so a refusal is
  // returned as that number.
  Status = static_cast<ToolStatus>(GetMessageWord(Reply, kStatusOffset));
  // On a nonzero status *Value keeps whatever the caller had in it.
  if (Status == 0) *Value = GetMessageWord(Reply, kDataOffset);
  free(Reply);
  return Status;
}

// What the presence probes share: 0 with *Ask 1 when the engine is to be asked.
ToolStatus ShouldAsk(bool *Ask) {
  // Starts at 0, so a failing IsZovraSku leaves Ask false.
  int32_t Zovra = 0;
  const ToolStatus Status = IsZovraSku(&Zovra);
  *Ask = Status == 0 && Zovra == 1;
  // The probes return this status unchanged; 0 with Ask false means the engine is not asked and
  // the answer stays 0.
  return Status;
}

ToolStatus Ipv4Present(uint32_t Interface, int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  *Answer = 0;
  bool Ask = false;
  ToolStatus Status = ShouldAsk(&Ask);
  if (Status != 0 || !Ask) return Status;
  uint8_t *Reply = nullptr;
  uint32_t Length = 0;
  // The reply's data fields are not read, only its status word.
  Status = AskInterface(kRdvInterfaceSettings, Interface, kInterfaceMinimum, &Reply, &Length);
  if (Status != 0) return Status;
  *Answer = GetMessageWord(Reply, kStatusOffset) != kRdvInterfaceAbsent ? 1 : 0;
  // Any status other than 2501, including another error status, has already been counted as
  // present.
  free(Reply);
  return 0;
}

ToolStatus Ipv6Present(uint32_t Interface, int32_t *Answer, uint32_t *AddressWord) {
  if (Answer == nullptr || AddressWord == nullptr) return kNullOutput;
  *Answer = 0;
  *AddressWord = 0;
  bool Ask = false;
  ToolStatus Status = ShouldAsk(&Ask);
  if (Status != 0 || !Ask) return Status;
  uint8_t *Reply = nullptr;
  uint32_t Length = 0;
  // Minimum 212 makes the buffer reach past the address word at 154, whatever length arrives.
  Status = AskInterface(kRdvIpv6Settings, Interface, kIpv6Minimum, &Reply, &Length);
  if (Status != 0) return Status;
  *Answer = GetMessageWord(Reply, kStatusOffset) != kRdvInterfaceAbsent ? 1 : 0;
  // A shorter reply has no such word; what lies past its end is not the engine's answer.
  if (Length >= kIpv6AddressWordOffset + kInterfaceWordSize) *AddressWord = GetMessageWord(Reply, kIpv6AddressWordOffset);
  free(Reply);
  return 0;
}

}  // namespace

ToolStatus RdvReadMacAddress(uint8_t Mac[kRdvMacSize], int32_t Wired) {
  if (Mac == nullptr) return kNullOutput;
  uint8_t *Reply = nullptr;
  uint32_t Length = 0;
  ToolStatus Status = AskInterface(kRdvInterfaceSettings, InterfaceOf(Wired), kInterfaceMinimum, &Reply, &Length);
  if (Status != 0) return Status;
  Status = static_cast<ToolStatus>(GetMessageWord(Reply, kStatusOffset));
  // The six bytes at 30 are copied as they stand in the reply, only when the status is 0.
  if (Status == 0) memcpy(Mac, Reply + kMacOffset, kRdvMacSize);
  free(Reply);
  return Status;
}

ToolStatus RdvReadInterfaceWord(uint32_t *Word, int32_t Wired) {
  if (Word == nullptr) return kNullOutput;
  uint8_t *Reply = nullptr;
  uint32_t Length = 0;
  ToolStatus Status = AskInterface(kRdvInterfaceSettings, InterfaceOf(Wired), kInterfaceMinimum, &Reply, &Length);
  if (Status != 0) return Status;
  Status = static_cast<ToolStatus>(GetMessageWord(Reply, kStatusOffset));
  // The word at offset 20, right after the data word at 16.
  if (Status == 0) *Word = GetMessageWord(Reply, kInterfaceWordOffset);
  free(Reply);
  return Status;
}

// Both are header-only state queries differing only in command.
ToolStatus RdvQueryState11(uint32_t *Value) { return QueryState(kRdvState11, Value); }
ToolStatus RdvQueryState2B(uint32_t *Value) { return QueryState(kRdvState2B, Value); }

ToolStatus RdvQueryRecord5C(uint8_t Record[kRdvRecordSize]) {
  if (Record == nullptr) return kNullOutput;
  uint8_t *Reply = nullptr;
  uint32_t Length = 0;
  // The header announces a 4-byte payload it does not carry; the engine takes it as it is.
  ToolStatus Status = RdvExchange(MakeRequest(kRdvRecord5C, kInterfaceWordSize, false, 0), kRecordMinimum, &Reply, &Length);
  if (Status != 0) return Status;
  // The status word is not consulted here; minimum 32 keeps the read of bytes 16 to 31 inside the
  // buffer, and bytes that did not arrive copy as 0.
  Status = SafeMemCopy(Record, kRdvRecordSize, Reply + kDataOffset, kRdvRecordSize);
  free(Reply);
  return Status;
}

// The wireless probes use interface 1, the LAN probes interface 0.
ToolStatus IsIpv4WlanHwPresent(int32_t *Answer) { return Ipv4Present(kRdvWirelessInterface, Answer); }
ToolStatus IsIpv4LanHwPresent(int32_t *Answer) { return Ipv4Present(kRdvWiredInterface, Answer); }
ToolStatus IsIpv6WlanHwPresent(int32_t *Answer, uint32_t *AddressWord) {
  return Ipv6Present(kRdvWirelessInterface, Answer, AddressWord);
}
ToolStatus IsIpv6LanHwPresent(int32_t *Answer, uint32_t *AddressWord) {
  return Ipv6Present(kRdvWiredInterface, Answer, AddressWord);
}

ToolStatus IsWlanMacAddressAvailable(int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  *Answer = 0;
  bool Ask = false;
  ToolStatus Status = ShouldAsk(&Ask);
  if (Status != 0 || !Ask) return Status;
  // Both start at 0, so neither holds a stale value if a query returns early.
  uint32_t Profile = 0, State = 0;
  // The 0x0400002B state is asked first; its failure returns before the second query is made.
  Status = RdvQueryState2B(&Profile);
  if (Status != 0) return Status;
  Status = RdvQueryState11(&State);
  if (Status != 0) return Status;
  *Answer = (Profile == kWlanProfileStateFirst || Profile == kWlanProfileStateSecond) && State == kWlanStateReady;
  // By here Answer is 1 only for a 0x0400002B state of 1 or 2 together with a 0x04000011 state of
  // 2, for example 2 and 2; a first state of 3 gives 0 whatever the second.
  return 0;
}

ToolStatus HciReadDataItem(uint8_t Data[kHciDataItemMax]) {
  if (Data == nullptr) return kNullOutput;
  // The first four bytes are group 3, command 2 and two zero bytes; the rest stays zero until the
  // item number is stored.
  uint8_t Request[kHciDataItemRequestSize] = {kHciDataItemGroup, kHciDataItemCommand, 0, 0};
  // The item number word goes at offset 4, written as 1F 00 00 00.
  PutMessageWord(Request, sizeof(uint32_t), kHciDataItemNumber);
  uint8_t *Reply = nullptr;
  uint32_t Length = 0;
  // Minimum 9 guarantees the length byte at offset 8 lies inside the reply buffer.
  ToolStatus Status =
      QueryExchange(kZubiClientHci, kHciCommunication, Request, sizeof Request, kHciDataItemMinimum, &Reply, &Length);
  if (Status != 0) return Status;
  // The length byte is the engine's word; only bytes that arrived are handed on.
  uint32_t Count = Reply[kHciDataItemLengthOffset];
  // Arrived counts the data bytes that came in after offset 9: a 20-byte reply gives 11, so a
  // length byte of 30 is cut to 11; a reply of 9 bytes or fewer gives 0.
  const uint32_t Arrived = Length > kHciDataItemDataOffset ? Length - kHciDataItemDataOffset : 0;
  if (Count > Arrived) Count = Arrived;
  // Count comes from one byte, so it never exceeds the 255-byte destination.
  Status = SafeMemCopy(Data, kHciDataItemMax, Reply + kHciDataItemDataOffset, Count);
  free(Reply);
  return Status;
}
