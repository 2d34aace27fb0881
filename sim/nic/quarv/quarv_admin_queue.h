// One admin-queue register set of a simulated 40 GbE function: a send ring the firmware takes
// commands from and a receive ring it posts events into, both in host memory, and the ten
// registers that place and move them (the register map is at the top of quarv_controller.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"

namespace sim {

// A descriptor as the device reads it: 32 little-endian bytes.
struct QuarvDescriptor {
  uint8_t bytes[32] = {};

  uint8_t Get8(unsigned at) const { return bytes[at]; }
  uint16_t Get16(unsigned at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  uint32_t Get32(unsigned at) const { return Get16(at) | static_cast<uint32_t>(Get16(at + 2)) << 16; }
  void Set8(unsigned at, uint8_t v) { bytes[at] = v; }
  void Set16(unsigned at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Set32(unsigned at, uint32_t v) {
    Set16(at, static_cast<uint16_t>(v));
    Set16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  uint16_t flags() const { return Get16(0); }
  uint16_t opcode() const { return Get16(2); }
  uint16_t datalen() const { return Get16(4); }
  uint16_t retval() const { return Get16(6); }
  uint64_t address() const { return static_cast<uint64_t>(Get32(24)) << 32 | Get32(28); }
  static constexpr unsigned kFlags = 0, kOpcode = 2, kDatalen = 4, kRetval = 6, kParams = 16, kAddress = 24;
};

// The registers of one set.
struct QuarvQueueSet {
  struct Register {
    const char *name;
    uint32_t offset;
  };
  Register send_base_high, send_base_low, send_length, send_head, send_tail;
  Register receive_base_high, receive_base_low, receive_length, receive_head, receive_tail;
};
extern const QuarvQueueSet kQuarvPfQueues, kQuarvPfAlternateQueues, kQuarvVfQueues;

class QuarvAdminQueue;

// One command as the firmware takes it: the descriptor (answered in place) and the buffer it
// came with (answered in place when reply is set).
struct QuarvCommand {
  QuarvDescriptor desc;
  std::vector<uint8_t> buffer;
  bool reply = false;
  QuarvAdminQueue *queue = nullptr;
};

// An event waiting for a posted receive slot: the descriptor's bytes 0-23 and the message.
struct QuarvEvent {
  QuarvDescriptor desc;
  std::vector<uint8_t> message;
};

struct QuarvQueueConfig {
  unsigned owner = 0;          // the function the queue belongs to (NVM ownership, port address)
  std::string counter_prefix;  // "nic0" ...
  uint64_t latency_ns = 0;     // from a tail write to the firmware taking the commands
  bool bad_head = false;       // every head register reads 0x3FF
  bool no_writeback = false;   // the firmware takes nothing
  uint32_t send_length_reset = 0;  // the send length register's power-on value
};

class QuarvAdminQueue {
 public:
  // run: the firmware's command handler; changed: tells the firmware that work fell due.
  QuarvAdminQueue(Machine &machine, const QuarvQueueSet &set, const QuarvQueueConfig &config,
                  std::function<void(QuarvCommand &)> run, std::function<void()> changed);

  // Declares the ten registers on the file; false on a refused declaration.
  bool Attach(NicRegisterFile &file);
  // Back to reset: rings off, registers at reset values, nothing due or waiting.
  void Reset();
  // A core or global reset: both length registers read 0 (rings off), waiting events are gone;
  // base and tail registers keep what they hold.
  void StopRings();
  unsigned owner() const { return config_.owner; }

  // When the firmware next takes commands (Clock::kNever: nothing due).
  uint64_t Due() const { return due_ns_; }
  // Takes every descriptor from head to tail.
  void TakeCommands();
  // Queues an event for the receive ring and posts what fits.
  void Post(const QuarvEvent &event);

 private:
  struct Ring {
    NicRegister *base_high = nullptr, *base_low = nullptr, *length = nullptr, *head = nullptr, *tail = nullptr;
    uint32_t head_index = 0;
    bool Running() const;
    uint32_t Entries() const;
    uint32_t Tail() const;
    uint64_t Slot(uint32_t index) const;
  };
  bool AttachRing(NicRegisterFile &file, Ring &ring, bool send);
  void TurnedOn(Ring &ring);
  void DeliverEvents();

  Machine &machine_;
  const QuarvQueueSet &set_;
  QuarvQueueConfig config_;
  std::function<void(QuarvCommand &)> run_;
  std::function<void()> changed_;
  std::string events_counter_;
  Ring send_, receive_;
  uint64_t due_ns_ = Clock::kNever;
  std::deque<QuarvEvent> waiting_;
};

}  // namespace sim
