/*
 * Simulates the message bus behind the firmware's protocol table, whose ReadMsg, SendMsg and
 * ResetZubi reach the bus that Install last put in g_bus through plain-function thunks. A host
 * message addressed to 0/0 is a bus command (enumeration, client properties, connect, disconnect,
 * flow control) answered on the bus queue. A message to a connected client spends a credit that a
 * host flow-control message added, and the client's handler gets it at once. Handlers answer
 * through ClientSend, which queues the reply on the client queue with a flow-control credit beside
 * it. ReadMsg takes queued messages in order, advancing the simulated clock to each one's due
 * time, and Restart empties both queues and closes every connection.
 */
#include "sim/engine/zubi_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/firmware/firmware.h"

namespace sim {

namespace {

// Only one bus serves the protocol at a time; while none is installed the thunks answer
// EFI_NOT_READY.
ZubiBus *g_bus = nullptr;

constexpr UINT32 kDevice = 0;
constexpr uint8_t kBusAddress = 0;

// Bus replies echo their command with bit 7 set, e.g. connect 0x06 is answered as 0x86.
constexpr uint8_t kReplyBit = 0x80;
constexpr uint8_t kHostEnumeration = 0x04;
constexpr uint8_t kClientProperties = 0x05;
constexpr uint8_t kConnect = 0x06;
constexpr uint8_t kDisconnect = 0x07;
constexpr uint8_t kFlowControl = 0x08;

constexpr uint32_t kRequestSize = 4;
constexpr uint32_t kFlowControlSize = 8;
constexpr uint32_t kEnumerationReplySize = 36;
constexpr uint32_t kPropertiesReplySize = 28;
constexpr uint8_t kStatusDone = 0;
constexpr uint8_t kStatusNoClient = 1;
constexpr uint8_t kProtocolVersion = 1;
constexpr uint8_t kOneConnection = 1;
// Traces show this much of a withheld message: the header that says what it is.
constexpr size_t kHeaderSize = 4;

EFI_STATUS EFIAPI ReadThunk(UINT32 device, UINT32 mode, VOID *buffer, UINT32 *length) {
  return g_bus ? g_bus->ReadMsg(device, mode, buffer, length) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI SendThunk(UINT32 device, VOID *buffer, UINT32 length, UINT8 host, UINT8 client) {
  return g_bus ? g_bus->SendMsg(device, buffer, length, host, client) : EFI_NOT_READY;
}
EFI_STATUS EFIAPI ResetThunk(UINT32 device) { return g_bus ? g_bus->ResetZubi(device) : EFI_NOT_READY; }

// Accepts upper- and lowercase hex and reads exactly digits characters from at with no bounds
// check, so the caller must have checked the length first. Twelve digits, the most used, fit in 64
// bits.
bool HexField(const std::string &text, size_t at, size_t digits, uint64_t *value) {
  *value = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = text[at + i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return false;
    *value = *value << 4 | static_cast<uint64_t>(v);
  }
  return true;
}

}  // namespace

// The first three fields are stored least significant byte first and the last two in written
// order, so "{12345678-..." puts 0x78 in g[0] and 0x12 in g[3].
bool ParseZubiGuid(const std::string &text, ZubiGuid *guid) {
  // {12345678-1234-1234-1234-123456789012}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
      text[24] != '-')
    return false;
  uint64_t a, b, c, d, e;
  if (!HexField(text, 1, 8, &a) || !HexField(text, 10, 4, &b) || !HexField(text, 15, 4, &c) ||
      !HexField(text, 20, 4, &d) || !HexField(text, 25, 12, &e))
    return false;
  ZubiGuid g{};
  for (int i = 0; i < 4; ++i) g[i] = static_cast<uint8_t>(a >> (8 * i));
  for (int i = 0; i < 2; ++i) g[4 + i] = static_cast<uint8_t>(b >> (8 * i));
  for (int i = 0; i < 2; ++i) g[6 + i] = static_cast<uint8_t>(c >> (8 * i));
  g[8] = static_cast<uint8_t>(d >> 8);
  g[9] = static_cast<uint8_t>(d);
  for (int i = 0; i < 6; ++i) g[10 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
  *guid = g;
  return true;
}

// The table holds the thunks, not this object, because the firmware calls plain functions; g_bus
// supplies the object.
ZubiBus::ZubiBus(Machine &machine) : machine_(machine) {
  protocol_.Unused = nullptr;
  protocol_.ReadMsg = &ReadThunk;
  protocol_.SendMsg = &SendThunk;
  protocol_.ResetZubi = &ResetThunk;
}

// Clears the global only if this bus is the installed one, so destroying an older bus leaves a
// newer one reachable.
ZubiBus::~ZubiBus() {
  if (g_bus == this) g_bus = nullptr;
}

// Must run before the firmware calls the protocol; a bus installed later takes over every thunk.
void ZubiBus::Install(Firmware &firmware) {
  g_bus = this;
  firmware.handles().Install(nullptr, kZubiProtocolGuid, &protocol_);
}

// Addresses are positions counting from 1, since 0 is the bus itself; the first client added gets
// address 1.
uint8_t ZubiBus::AddClient(const std::string &name, const ZubiGuid &guid, uint32_t max_message_length,
                           std::shared_ptr<ZubiClient> client, uint8_t properties_status) {
  clients_.push_back(Client{name, guid, max_message_length, std::move(client), properties_status});
  return static_cast<uint8_t>(clients_.size());
}

// Keeps the address, GUID, properties status and any open connection of the first entry with that
// name; only the handler and its size limit change.
bool ZubiBus::ReplaceClient(const std::string &name, std::shared_ptr<ZubiClient> client, uint32_t max_message_length) {
  for (Client &entry : clients_) {
    if (entry.name != name) continue;
    entry.handler = std::move(client);
    entry.max_message_length = max_message_length;
    return true;
  }
  return false;
}

// Changes only the length the properties reply announces; SendMsg still rejects messages longer
// than MaxLength.
bool ZubiBus::AnnounceMaxMessageLength(const std::string &name, uint32_t length) {
  for (Client &entry : clients_) {
    if (entry.name != name) continue;
    entry.announce_other = true;
    entry.announced = length;
    return true;
  }
  return false;
}

ZubiBus::Client *ZubiBus::Find(uint8_t address) {
  return address >= 1 && address <= clients_.size() ? &clients_[address - 1] : nullptr;
}

const ZubiBus::Client *ZubiBus::Find(uint8_t address) const {
  return address >= 1 && address <= clients_.size() ? &clients_[address - 1] : nullptr;
}

bool ZubiBus::Connected(uint8_t address) const {
  const Client *client = Find(address);
  return client && client->connected;
}

// A nonzero bus-wide limit overrides every client's own, e.g. with it set to 256 a client listed
// with 512 accepts at most 256 bytes.
uint32_t ZubiBus::MaxLength(const Client &client) const {
  return max_message_length_ ? max_message_length_ : client.max_message_length;
}

void ZubiBus::SetLinkUp(bool up) {
  // A link going down loses whatever was on its way.
  if (!up) Restart();
  // Must follow Restart, which marks the link up; assigning afterwards keeps the link down when up
  // is false.
  link_up_ = up;
}

// Shared by link-down and ResetZubi: pending messages and credits are discarded and every client
// must connect again, but the client list and handlers stay.
void ZubiBus::Restart() {
  bus_queue_.clear();
  client_queue_.clear();
  for (Client &client : clients_) client.connected = false, client.host_credits = 0;
  link_up_ = true;
}

void ZubiBus::Trace(const char *direction, const std::string &where, const std::vector<uint8_t> &bytes,
                    bool withhold) {
  if (!tracing_) return;
  std::string line = std::string(direction) + " " + where + " " + std::to_string(bytes.size()) + ":";
  // A withheld message shows only its first four bytes, then a marker when more followed: a
  // withheld 20-byte message shows four bytes and <withheld>, a 3-byte one appears in full.
  const size_t shown = withhold ? std::min(bytes.size(), kHeaderSize) : bytes.size();
  // Room for a space, two hex digits and the terminating NUL.
  char pair[4];
  for (size_t i = 0; i < shown; ++i) {
    std::snprintf(pair, sizeof pair, " %02X", bytes[i]);
    line += pair;
  }
  if (withhold && bytes.size() > kHeaderSize) line += " <withheld>";
  trace_.push_back(line);
}

void ZubiBus::QueueBus(std::vector<uint8_t> message) {
  Trace("engine->host", "bus", message, false);
  bus_queue_.push_back(Message{std::move(message), machine_.clock().NowNs()});
}

void ZubiBus::QueueCredit(uint8_t address, uint64_t due_ns, bool on_client_queue) {
  // The no_flow_control fault drops the 8-byte credit before it is traced or queued, so the host
  // never reads one.
  if (faults_.no_flow_control) return;
  std::vector<uint8_t> credit = {kFlowControl, address, kHostAddress, 0, 0, 0, 0, 0};
  Trace("engine->host", on_client_queue ? "client " + std::to_string(address) : "bus", credit, false);
  (on_client_queue ? client_queue_ : bus_queue_).push_back(Message{std::move(credit), due_ns});
}

EFI_STATUS ZubiBus::ReadMsg(UINT32 device, UINT32 mode, VOID *buffer, UINT32 *length) {
  if (device != kDevice || !link_up_) return EFI_DEVICE_ERROR;
  if (!buffer || !length) return EFI_INVALID_PARAMETER;
  if (mode != kZubiReadBus && mode != kZubiReadClient) return EFI_INVALID_PARAMETER;
  // The read_fails fault fails exactly the Nth client-queue read, e.g. 3 fails the third; bus
  // reads are not counted and Restart does not reset the count.
  if (mode == kZubiReadClient && ++client_reads_ == faults_.read_fails) return EFI_DEVICE_ERROR;
  std::deque<Message> &queue = mode == kZubiReadBus ? bus_queue_ : client_queue_;
  Clock &clock = machine_.clock();
  // A message due later than one timeout from now stays queued and the read only advances the
  // clock by the timeout; otherwise the clock jumps to the message's due time.
  if (queue.empty() || queue.front().due_ns > clock.NowNs() + kReadTimeoutNs) {
    clock.Advance(kReadTimeoutNs);
    return EFI_TIMEOUT;
  }
  if (queue.front().due_ns > clock.NowNs()) clock.Advance(queue.front().due_ns - clock.NowNs());
  const std::vector<uint8_t> &bytes = queue.front().bytes;
  // With too small a buffer the caller gets the needed size and the message stays at the front for
  // a retry.
  if (bytes.size() > *length) {
    *length = static_cast<UINT32>(bytes.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  // A zero-length message, as the empty-reply faults produce, is read successfully with length 0.
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  *length = static_cast<UINT32>(bytes.size());
  if (mode == kZubiReadClient) machine_.Count("zubi.messages.received");
  queue.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS ZubiBus::SendMsg(UINT32 device, const VOID *buffer, UINT32 length, UINT8 host, UINT8 client) {
  if (device != kDevice || !link_up_) return EFI_DEVICE_ERROR;
  if (!buffer && length) return EFI_INVALID_PARAMETER;
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  // Host and client both 0 address the bus; any other pair must come from kHostAddress.
  if (host == kBusAddress && client == kBusAddress) return BusMessage(bytes, length);
  if (host != kHostAddress) return EFI_INVALID_PARAMETER;
  Client *target = Find(client);
  // Checked in this order, so an oversized message to a client without credit gets EFI_NOT_READY,
  // and a rejected size leaves the credit unspent.
  if (!target || !target->connected || target->host_credits == 0) return EFI_NOT_READY;
  if (length > MaxLength(*target)) return EFI_BAD_BUFFER_SIZE;
  --target->host_credits;
  std::vector<uint8_t> message(bytes, bytes + length);
  // The handler decides how much of the request the trace may show before it sees the message.
  Trace("host->engine", "client " + std::to_string(client), message, target->handler->Withhold(message));
  machine_.Count("zubi.messages.sent");
  // The handler may answer at once; keep it alive across a restart it causes.
  std::shared_ptr<ZubiClient> handler = target->handler;
  // Called synchronously, so any reply is queued before SendMsg returns.
  handler->OnMessage(*this, client, message);
  return EFI_SUCCESS;
}

EFI_STATUS ZubiBus::BusMessage(const uint8_t *bytes, uint32_t length) {
  // Every bus command needs 4 bytes and flow control needs 8; commands outside 0x04 to 0x08 are
  // rejected before they are traced.
  if (length < kRequestSize) return EFI_INVALID_PARAMETER;
  const uint8_t command = bytes[0];
  if (command == kFlowControl && length < kFlowControlSize) return EFI_INVALID_PARAMETER;
  if (command < kHostEnumeration || command > kFlowControl) return EFI_INVALID_PARAMETER;
  Trace("host->engine", "bus", std::vector<uint8_t>(bytes, bytes + length), false);
  const uint8_t address = bytes[1];
  Client *target = Find(address);
  switch (command) {
    case kHostEnumeration: {
      std::vector<uint8_t> reply(kEnumerationReplySize, 0);
      reply[0] = kHostEnumeration | kReplyBit;
      // Bit n of the bitmap starting at byte 4 marks address n, and bit 0 for the bus stays clear;
      // three clients set byte 4 to 0x0E.
      for (size_t i = 0; i < clients_.size(); ++i) reply[4 + (i + 1) / 8] |= static_cast<uint8_t>(1u << ((i + 1) % 8));
      QueueBus(std::move(reply));
      break;
    }
    case kClientProperties: {
      std::vector<uint8_t> reply(kPropertiesReplySize, 0);
      reply[0] = kClientProperties | kReplyBit;
      reply[1] = address;
      // A client with a nonzero properties status reports that status but still gets its GUID and
      // length filled in; an unknown address gets status 1 and zeros.
      reply[2] = target ? target->properties_status : kStatusNoClient;
      if (target) {
        std::memcpy(&reply[4], target->guid.data(), target->guid.size());
        reply[20] = kProtocolVersion;
        reply[21] = kOneConnection;
        // The announced override wins over the enforced limit in this reply only.
        const uint32_t max = target->announce_other ? target->announced : MaxLength(*target);
        std::memcpy(&reply[24], &max, sizeof max);
      }
      QueueBus(std::move(reply));
      break;
    }
    case kConnect: {
      // Only a client whose properties status is 0 can connect; a connect_status fault then
      // replaces the success status, and of the replaced values only 2 still opens the connection.
      uint8_t status = target && target->properties_status == 0 ? kStatusDone : kStatusNoClient;
      if (status == kStatusDone && faults_.connect_status) status = faults_.connect_status;
      // 2 answers a connection that is already open: it stays open.
      const bool open = status == kStatusDone || (status == 2 && target);
      QueueBus({static_cast<uint8_t>(kConnect | kReplyBit), address, kHostAddress, status});
      if (open) {
        target->connected = true;
        // Each open starts with zero credits and queues one engine credit on the bus queue, due
        // now.
        target->host_credits = 0;
        machine_.Count("zubi.connects");
        machine_.Count("zubi.connects." + target->name);
        QueueCredit(address, machine_.clock().NowNs(), false);
      }
      break;
    }
    case kDisconnect: {
      uint8_t status = target && target->connected ? kStatusDone : kStatusNoClient;
      // A disconnect_status fault leaves the connection open, yet the reply is queued either way.
      if (status == kStatusDone && faults_.disconnect_status) status = faults_.disconnect_status;
      if (status == kStatusDone) target->connected = false, target->host_credits = 0;
      QueueBus({static_cast<uint8_t>(kDisconnect | kReplyBit), address, kHostAddress, status});
      break;
    }
    case kFlowControl:
      // Host credits get no reply; for an unknown or closed client they are dropped.
      if (target && target->connected) ++target->host_credits;
      break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ZubiBus::ResetZubi(UINT32 device) {
  // Fails like the other calls while the link is down, so a down link cannot be reset from the
  // host side.
  if (device != kDevice || !link_up_) return EFI_DEVICE_ERROR;
  Restart();
  return EFI_SUCCESS;
}

void ZubiBus::ClientSend(uint8_t address, std::vector<uint8_t> message) {
  Client *source = Find(address);
  // A reply from a client that is no longer connected, e.g. after a restart its own handler
  // caused, is discarded without a trace.
  if (!source || !source->connected) return;
  if (faults_.empty_reply) message.clear();
  // late_reply sets the reply's due time kLateReplyNs ahead; ReadMsg then waits for it or times
  // out.
  const uint64_t due = machine_.clock().NowNs() + (faults_.late_reply ? kLateReplyNs : 0);
  // With early_flow_control the credit is queued on the client queue ahead of the reply and due
  // now; otherwise it goes on the bus queue after the reply, due at the same time.
  if (faults_.early_flow_control) QueueCredit(address, machine_.clock().NowNs(), true);
  Trace("engine->host", "client " + std::to_string(address), message, source->handler->Withhold(message));
  client_queue_.push_back(Message{std::move(message), due});
  if (!faults_.early_flow_control) QueueCredit(address, due, false);
}

}  // namespace sim
