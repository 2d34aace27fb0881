/*
 * Builds the replies of the firmware-update and remote-management clients. Each client copies its
 * settings at construction and never changes them, so every reply depends only on the request and
 * those settings. OnMessage checks the request's length and header and picks a reply size by
 * request type or command. FwuReply or RdvReply then allocates a zero-filled buffer with its
 * header and status, the branch writes the few fields that vary, and the buffer goes to
 * bus.ClientSend exactly once. InstallQueryClients swaps both clients into an existing bus by
 * name.
 */
#include "sim/engine/query_clients.h"

#include <cstring>

namespace sim {

namespace {

// Reads four bytes at at in host byte order with no bounds check; every caller first makes sure at
// + 4 fits in the message.
uint32_t Word(const std::vector<uint8_t> &m, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, &m[at], sizeof value);
  return value;
}
// Same byte order and the same precondition: the reply must already be long enough to hold the
// word.
void PutWord(std::vector<uint8_t> &m, size_t at, uint32_t value) { std::memcpy(&m[at], &value, sizeof value); }

// --- Firmware-update client ---

constexpr size_t kFwuTypeSize = 4;
// Only the partition request carries a second word, so it alone is 8 bytes.
constexpr size_t kFwuPartitionRequestSize = 8;
constexpr size_t kFwuStatusOffset = 4;
constexpr size_t kFwuInvalidReplySize = 8;

constexpr uint32_t kInfoType = 0;
constexpr uint32_t kUpdateStateType = 8;
constexpr uint32_t kFeatureType = 10;
constexpr uint32_t kCapabilityType = 12;
constexpr uint32_t kPlatformType = 14;
constexpr uint32_t kOemIdType = 18;
constexpr uint32_t kPartitionType = 26;

constexpr size_t kInfoSize = 56;
constexpr size_t kInfoVersionOffset = 8;
constexpr uint16_t kInfoVersion[4] = {11, 8, 50, 3425};
constexpr size_t kInfoBuildOffset = 16;
constexpr size_t kInfoStampOffset = 28;
constexpr size_t kUpdateStateSize = 52;
constexpr size_t kUpdateProgressOffset = 24;
constexpr size_t kWordReplySize = 12;
constexpr size_t kWordOffset = 8;
constexpr size_t kOemIdReplySize = 24;
constexpr size_t kPartitionCountOffset = 20;
constexpr size_t kPartitionEntriesOffset = 24;
constexpr size_t kPartitionEntrySize = 48;
constexpr size_t kPartitionOffsetField = 16;
constexpr size_t kPartitionSizeField = 24;

struct Partition {
  char name[5];
  uint32_t offset;
  uint32_t size;
};
// Fixed flash layout reported by the partition reply; each name keeps a NUL so strcmp works, but
// only its four characters go into replies.
constexpr Partition kPartitions[] = {
    {"FTPR", 0x00003000, 0x000B0000},
    {"NFTP", 0x000B3000, 0x000A0000},
    {"WCOD", kFwuWcodOffset, kFwuWcodSize},
    {"LOCL", 0x00190000, 0x00010000},
};

// The reply type is the request type + 1 with unsigned wraparound, so the unreadable-type marker
// 0xFFFFFFFF yields reply type 0. Bytes past the status stay zero unless a branch fills them.
std::vector<uint8_t> FwuReply(uint32_t type, size_t size, uint32_t status) {
  std::vector<uint8_t> reply(size, 0);
  PutWord(reply, 0, type + 1);
  PutWord(reply, kFwuStatusOffset, status);
  return reply;
}

// --- Remote-management client ---

constexpr size_t kRdvHeaderSize = 12;
constexpr size_t kRdvCommandOffset = 4;
constexpr size_t kRdvLengthOffset = 8;
// Requests carry the interface word and replies the status word at the same offset 12, right after
// the header.
constexpr size_t kRdvStatusOffset = 12;
constexpr size_t kRdvInterfaceOffset = 12;
constexpr uint8_t kRdvMajor = 1, kRdvMinor = 1;
// ORed into the command word, so 0x04000048 is answered as 0x04800048.
constexpr uint32_t kRdvReplyBit = 1u << 23;

constexpr uint32_t kInterfaceSettings = 0x04000048;
constexpr uint32_t kIpv6Settings = 0x04000052;
constexpr uint32_t kState11 = 0x04000011;
constexpr uint32_t kState2B = 0x0400002B;
constexpr uint32_t kRecord5C = 0x0400005C;

constexpr uint32_t kWiredInterface = 0;
constexpr uint32_t kWirelessInterface = 1;

constexpr size_t kInterfaceReplySize = 36;
constexpr size_t kInterfaceIndexOffset = 16;
constexpr size_t kInterfaceSettingsOffset = 20;
constexpr size_t kInterfaceIpv4Offset = 24;
constexpr size_t kInterfaceMacOffset = 30;
constexpr size_t kIpv6ReplySize = 212;
constexpr size_t kIpv6ShortReplySize = 100;
constexpr size_t kIpv6WordOffset = 154;
constexpr size_t kStateReplySize = 20;
constexpr size_t kStateOffset = 16;
constexpr size_t kRecordReplySize = 32;
constexpr size_t kRecordOffset = 16;

std::vector<uint8_t> RdvReply(uint32_t command, size_t size, uint32_t status) {
  // Sizes under 16 are raised to 16 so the status word always fits: RdvReply(cmd, 0, 1) is 16
  // bytes with length field 4, and the 36-byte interface reply gets length 24.
  std::vector<uint8_t> reply(size < kRdvStatusOffset + 4 ? kRdvStatusOffset + 4 : size, 0);
  reply[0] = kRdvMajor;
  reply[1] = kRdvMinor;
  PutWord(reply, kRdvCommandOffset, command | kRdvReplyBit);
  PutWord(reply, kRdvLengthOffset, static_cast<uint32_t>(reply.size() - kRdvHeaderSize));
  PutWord(reply, kRdvStatusOffset, status);
  return reply;
}

}  // namespace

void FwuClient::OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) {
  // The fault answers every request with zero bytes before anything is parsed, even a malformed
  // one.
  if (settings_.empty_reply) {
    bus.ClientSend(address, {});
    return;
  }
  // A request under 4 bytes has no readable type; the marker then fails the length check below.
  const uint32_t type = message.size() >= kFwuTypeSize ? Word(message, 0) : 0xFFFFFFFF;
  const size_t expected = type == kPartitionType ? kFwuPartitionRequestSize : kFwuTypeSize;
  std::vector<uint8_t> reply;
  // The second word is read only once the size test has proved the message is 8 bytes. A known
  // type with the wrong length, such as type 0 sent as 8 bytes, gets the 8-byte invalid reply.
  if (message.size() != expected || (type == kPartitionType && Word(message, kFwuTypeSize) != 0)) {
    reply = FwuReply(type, kFwuInvalidReplySize, kFwuStatusInvalidRequest);
  } else if (type == kInfoType) {
    reply = FwuReply(type, kInfoSize, 0);
    // Each version word is stored low byte first, two bytes each, filling bytes 8 to 15.
    for (size_t i = 0; i < 4; ++i) {
      reply[kInfoVersionOffset + 2 * i] = static_cast<uint8_t>(kInfoVersion[i]);
      reply[kInfoVersionOffset + 2 * i + 1] = static_cast<uint8_t>(kInfoVersion[i] >> 8);
    }
    PutWord(reply, kInfoBuildOffset, kFwuInfoBuildWord);
    // The 64-bit stamp is split: low word at 28, high word at 32.
    PutWord(reply, kInfoStampOffset, static_cast<uint32_t>(kFwuInfoImageStamp));
    PutWord(reply, kInfoStampOffset + 4, static_cast<uint32_t>(kFwuInfoImageStamp >> 32));
  } else if (type == kUpdateStateType) {
    reply = FwuReply(type, kUpdateStateSize, 0);
    PutWord(reply, kUpdateProgressOffset, kFwuUpdateProgressWord);
  } else if (type == kFeatureType || type == kCapabilityType || type == kPlatformType) {
    reply = FwuReply(type, kWordReplySize, 0);
    const uint32_t value = type == kFeatureType      ? settings_.features
                           : type == kCapabilityType ? settings_.capabilities
                                                     : settings_.platform_type;
    PutWord(reply, kWordOffset, value);
  } else if (type == kOemIdType) {
    reply = FwuReply(type, kOemIdReplySize, settings_.oem_id_status);
  } else if (type == kPartitionType) {
    std::vector<const Partition *> listed;
    // Without WCOD three partitions remain, giving 24 + 3 * 48 = 168 bytes; with it four give 216.
    for (const Partition &p : kPartitions)
      if (settings_.wcod || std::strcmp(p.name, "WCOD") != 0) listed.push_back(&p);
    reply = FwuReply(type, kPartitionEntriesOffset + listed.size() * kPartitionEntrySize, 0);
    // The fault changes only the claimed count at 20; the entries written still follow the listed
    // partitions.
    const uint32_t count = settings_.partition_count != 0 ? settings_.partition_count
                                                          : static_cast<uint32_t>(listed.size());
    PutWord(reply, kPartitionCountOffset, count);
    for (size_t i = 0; i < listed.size(); ++i) {
      const size_t at = kPartitionEntriesOffset + i * kPartitionEntrySize;
      // Copies the four name characters; the rest of the 48-byte entry stays zero except the
      // offset and size words.
      std::memcpy(&reply[at], listed[i]->name, 4);
      PutWord(reply, at + kPartitionOffsetField, listed[i]->offset);
      PutWord(reply, at + kPartitionSizeField, listed[i]->size);
    }
  } else {
    // Reached by well-formed requests of an unlisted type, e.g. type 2 sent as four bytes.
    reply = FwuReply(type, kFwuInvalidReplySize, kFwuStatusInvalidRequest);
  }
  bus.ClientSend(address, std::move(reply));
}

void RdvClient::OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) {
  // A short message or wrong version is answered with command 0, which goes out as 0x00800000 once
  // the reply bit is set.
  if (message.size() < kRdvHeaderSize || message[0] != kRdvMajor || message[1] != kRdvMinor) {
    bus.ClientSend(address, RdvReply(0, 0, kRdvStatusInvalidCommand));
    return;
  }
  const uint32_t command = Word(message, kRdvCommandOffset);
  const uint32_t length = Word(message, kRdvLengthOffset);
  // An interface command needs its interface word; without it the engine cannot tell which.
  const bool has_interface = length == 4 && message.size() >= kRdvHeaderSize + 4;
  // A missing word, or any value other than 0 or 1, maps to no interface; only the two interface
  // commands reject that, and other commands ignore it.
  const uint32_t which = has_interface ? Word(message, kRdvInterfaceOffset) : 0xFFFFFFFF;
  const RdvInterface *interface = which == kWiredInterface      ? &settings_.lan
                                  : which == kWirelessInterface ? &settings_.wlan
                                                                : nullptr;
  std::vector<uint8_t> reply;
  if (command == kInterfaceSettings || command == kIpv6Settings) {
    // No interface word gives invalid command before presence is considered; an absent interface
    // gives 2501 with header and status only.
    if (interface == nullptr) {
      reply = RdvReply(command, 0, kRdvStatusInvalidCommand);
    } else if (!interface->present) {
      reply = RdvReply(command, 0, kRdvInterfaceAbsent);
    } else if (command == kInterfaceSettings) {
      reply = RdvReply(command, kInterfaceReplySize, 0);
      PutWord(reply, kInterfaceIndexOffset, which);
      PutWord(reply, kInterfaceSettingsOffset, interface->settings);
      PutWord(reply, kInterfaceIpv4Offset, interface->ipv4);
      std::memcpy(&reply[kInterfaceMacOffset], interface->mac.data(), interface->mac.size());
    } else {
      // The short fault returns 100 bytes and so has no word at 154; otherwise all 212 bytes are
      // zero except the header, status and that word.
      reply = RdvReply(command, settings_.short_ipv6 ? kIpv6ShortReplySize : kIpv6ReplySize, 0);
      if (!settings_.short_ipv6) PutWord(reply, kIpv6WordOffset, interface->ipv6_word);
    }
  } else if (command == kState11 || command == kState2B) {
    reply = RdvReply(command, kStateReplySize, 0);
    PutWord(reply, kStateOffset, command == kState11 ? settings_.state_11 : settings_.state_2b);
  } else if (command == kRecord5C) {
    reply = RdvReply(command, kRecordReplySize, 0);
    std::memcpy(&reply[kRecordOffset], settings_.record_5c.data(), settings_.record_5c.size());
  } else {
    reply = RdvReply(command, 0, kRdvStatusInvalidCommand);
  }
  // Applied last, so the forced status also replaces invalid-command and interface-absent
  // statuses.
  if (settings_.forced_status != 0) PutWord(reply, kRdvStatusOffset, settings_.forced_status);
  bus.ClientSend(address, std::move(reply));
}

// ReplaceClient returns false when the bus lists no client by that name; the result is not
// checked, so such a bus simply gets no client under that name.
void InstallQueryClients(ZubiBus &bus, const FwuSettings &fwu, const RdvSettings &rdv, uint32_t fwu_max_message) {
  bus.ReplaceClient("fwu", std::make_shared<FwuClient>(fwu), fwu_max_message);
  bus.ReplaceClient("rdv", std::make_shared<RdvClient>(rdv), kRdvClientMaxMessage);
}

}  // namespace sim
