// The engine's side of the ZUBI link, as the firmware's engine interface protocol reaches it.
//
// Two receive queues: the bus queue (read mode 1) holds the link's own messages, the client queue
// (read mode 2) the messages of connected engine clients. A read takes the oldest message of its
// queue. A message not yet due (a late answer) is waited for up to the read time-out; an empty
// queue costs the whole read time-out of virtual time and answers EFI_TIMEOUT. A message longer
// than the read's grant stays queued and the read answers EFI_BUFFER_TOO_SMALL with its length.
//
// Bus messages (host address 0, client address 0; byte 0 the command, a reply has the top bit set):
//   0x04 host enumeration  -> 36 bytes: 0x84, 3 reserved, a 256-bit map of client addresses
//   0x05 client properties -> 28 bytes for every address: 0x85, address, status (0 a client lives
//                             there), reserved, GUID, version, connections, fixed address,
//                             single buffer, maximum message length (32-bit)
//   0x06 connect           -> 4 bytes: 0x86, address, host, status (0 done, 1 no such client)
//   0x07 disconnect        -> 4 bytes: 0x87, address, host, status (0 done, 1 not connected)
//   0x08 flow control      -> no reply: one host credit for that client's connection
// Credits: after a connect, and after each message a client sends, the engine queues its own
// 8-byte flow-control message (0x08, address, host, zeros) on the bus queue. A client message
// (host address 1) needs a host credit of that client's connection, which the host's flow-control
// message gives and the message uses up, and may not be longer than the client's maximum;
// otherwise SendMsg refuses it and the client never sees it. A client may announce another
// maximum than the one it enforces (AnnounceMaxMessageLength).
//
// ResetZubi empties both queues and closes every connection. While the engine's link is down
// (a disabled engine) every method fails with EFI_DEVICE_ERROR.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "uefi/zubi_protocol.h"

namespace sim {

class Firmware;
class ZubiBus;

using ZubiGuid = std::array<uint8_t, 16>;
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in binary layout; false when the text is not a GUID.
bool ParseZubiGuid(const std::string &text, ZubiGuid *guid);

// What an engine client does with a message from the host.
class ZubiClient {
 public:
  virtual ~ZubiClient() = default;
  // Answers go back through bus.ClientSend.
  virtual void OnMessage(ZubiBus &bus, uint8_t address, const std::vector<uint8_t> &message) = 0;
  // True when traces may show only the message's header: key material, tokens, hashed files.
  virtual bool Withhold(const std::vector<uint8_t> &) const { return false; }
};

struct ZubiFaults {
  bool no_flow_control = false;     // the engine never grants a credit
  bool early_flow_control = false;  // the credit comes on the client queue ahead of each answer
  bool late_reply = false;          // each answer comes 30 seconds after its request
  bool empty_reply = false;         // each answer is 0 bytes long
  uint64_t read_fails = 0;          // the N-th client-message read fails (0: none)
  uint8_t connect_status = 0;       // status of every connect reply (0: the real one)
  uint8_t disconnect_status = 0;    // status of every disconnect reply (0: the real one)
};

class ZubiBus {
 public:
  static constexpr uint64_t kReadTimeoutNs = 5000000000ull;
  static constexpr uint64_t kLateReplyNs = 30000000000ull;
  static constexpr uint8_t kHostAddress = 1;

  explicit ZubiBus(Machine &machine);
  ~ZubiBus();
  ZubiBus(const ZubiBus &) = delete;
  ZubiBus &operator=(const ZubiBus &) = delete;

  // Puts the protocol on a new handle of the firmware. One bus serves the protocol at a time.
  void Install(Firmware &firmware);

  // Adds a client at the next free address (from 1 up) and returns the address. A properties
  // status other than 0 keeps the address listed but not connectable.
  uint8_t AddClient(const std::string &name, const ZubiGuid &guid, uint32_t max_message_length,
                    std::shared_ptr<ZubiClient> client, uint8_t properties_status = 0);
  // Gives the named client a new handler and maximum message length, so a model can take over a
  // client the engine lists; false when no client has the name.
  bool ReplaceClient(const std::string &name, std::shared_ptr<ZubiClient> client, uint32_t max_message_length);
  // Every client announces and enforces this length instead of its own (0: its own).
  void SetMaxMessageLength(uint32_t length) { max_message_length_ = length; }
  // The named client announces this length in its properties while it still takes messages up
  // to its own maximum, as a firmware whose announcement is wrong; false when no client has the
  // name.
  bool AnnounceMaxMessageLength(const std::string &name, uint32_t length);
  void SetFaults(const ZubiFaults &faults) { faults_ = faults; }
  void SetLinkUp(bool up);
  bool link_up() const { return link_up_; }
  // The engine restarted: queues empty, connections closed, link up.
  void Restart();
  // Records every message in the trace (header only where the client withholds).
  void SetTracing(bool on) { tracing_ = on; }
  const std::vector<std::string> &trace() const { return trace_; }
  bool Connected(uint8_t address) const;

  // The protocol's methods.
  EFI_STATUS ReadMsg(UINT32 device, UINT32 mode, VOID *buffer, UINT32 *length);
  EFI_STATUS SendMsg(UINT32 device, const VOID *buffer, UINT32 length, UINT8 host, UINT8 client);
  EFI_STATUS ResetZubi(UINT32 device);

  // A client's message to the host.
  void ClientSend(uint8_t address, std::vector<uint8_t> message);

 private:
  struct Client {
    std::string name;
    ZubiGuid guid;
    uint32_t max_message_length;
    std::shared_ptr<ZubiClient> handler;
    uint8_t properties_status;
    bool announce_other = false;  // the properties announce `announced` instead of the maximum
    uint32_t announced = 0;
    bool connected = false;
    uint32_t host_credits = 0;
  };
  struct Message {
    std::vector<uint8_t> bytes;
    uint64_t due_ns;
  };
  Client *Find(uint8_t address);
  const Client *Find(uint8_t address) const;
  uint32_t MaxLength(const Client &client) const;
  EFI_STATUS BusMessage(const uint8_t *bytes, uint32_t length);
  void QueueBus(std::vector<uint8_t> message);
  void QueueCredit(uint8_t address, uint64_t due_ns, bool on_client_queue);
  void Trace(const char *direction, const std::string &where, const std::vector<uint8_t> &bytes, bool withhold);

  Machine &machine_;
  std::vector<Client> clients_;  // index + 1 is the address
  std::deque<Message> bus_queue_, client_queue_;
  ZubiFaults faults_;
  uint32_t max_message_length_ = 0;
  bool link_up_ = true;
  bool tracing_ = false;
  uint64_t client_reads_ = 0;
  std::vector<std::string> trace_;
  ZubiProtocol protocol_{};
};

}  // namespace sim
