// The queue engine of the queue-pair 10 GbE controller: per port (PCI function) a control queue
// pair, completion queues, an event queue and NIC queue pairs, all rings in host memory that the
// controller reaches by bus mastering (see sepra_controller.h for the registers and formats). Work
// is done when the doorbell is written: the controller reads the WQEs made ready, carries them
// out and writes its completions before the write returns; only the control QP's ready bit takes
// time (Sepra::kControlQpReadyNs).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Machine;
class PciFunction;

struct SepraQueueFaults {
  bool control_qp_never_ready = false;  // fault_cqp_never_ready
  bool control_cq_never_ready = false;  // fault_ccq_never_ready
  bool control_cqe_error = false;       // fault_control_cqe_error
  bool no_events = false;               // fault_no_events
  bool transmit_stuck = false;          // fault_tx_stuck
};

class SepraQueueEngine {
 public:
  // functions: the ports' PCI functions (bus mastering); loops_back: whether a frame the port
  // sends now comes back to it (the plug, or the PHY in loopback); accepts: whether the port's
  // receive filter takes frames now.
  SepraQueueEngine(Machine &machine, const std::string &section, std::vector<PciFunction *> functions,
                   SepraQueueFaults faults, std::function<bool(uint32_t port)> loops_back,
                   std::function<bool(uint32_t port)> accepts);

  void Doorbell(uint32_t port, uint32_t value);
  void Credit(uint32_t port, uint32_t value);
  // The low half of the control QP context's address was written: the port's control QP is the
  // one that context describes from now on.
  void LatchControlQp(uint32_t port, uint64_t context_address);
  uint32_t QueueStatus(uint32_t port) const;
  // A read of the port's counter at offset (within the port block); each read clears.
  uint32_t ReadCounter(uint32_t port, uint32_t offset);
  // Every queue, frame and count of the port goes (a reset of its function), or of all ports.
  void ResetPort(uint32_t port);
  void Reset();

 private:
  struct Cq {
    uint64_t ring = 0;
    uint32_t entries = 0;
    uint32_t entry_bytes = 0;
    uint64_t context = 0;  // what its events carry
    uint32_t index = 0;
    uint32_t credit = 0;
  };
  struct Qp {
    uint64_t send_ring = 0, receive_ring = 0;
    uint32_t send_index = 0, receive_index = 0;
    uint32_t receive_ready = 0;  // receive WQEs given and not yet filled
  };
  // A 64-bit count read as two halves: the low read takes the count and keeps its high half.
  struct SplitCounter {
    uint64_t count = 0;
    uint32_t high = 0;
  };
  struct Port {
    bool control_qp = false;
    uint64_t control_ring = 0;
    uint32_t control_index = 0;
    uint64_t control_ready_ns = 0;
    bool control_cq_ready = false;
    bool event_queue = false;
    uint64_t event_ring = 0;
    uint32_t event_entries = 0;
    uint32_t event_index = 0;
    std::map<uint32_t, Cq> cqs;
    std::map<uint32_t, Qp> qps;
    std::deque<std::vector<uint8_t>> waiting;  // frames in the receive buffer, oldest first
    size_t waiting_bytes = 0;
    SplitCounter bytes_sent, frames_sent, bytes_received, frames_received;
  };

  bool Fetch(uint32_t port, uint64_t address, void *buffer, size_t length);
  bool Store(uint32_t port, uint64_t address, const void *buffer, size_t length);
  void RunControl(uint32_t port, uint32_t count);
  uint32_t Execute(uint32_t port, const uint8_t *wqe);
  void Send(uint32_t port, uint32_t qp_id, Qp &qp, uint32_t count);
  void Arrive(uint32_t port, std::vector<uint8_t> frame);
  void Deliver(uint32_t port);
  // Writes an entry into CQ cq_id while it has credit, then the event naming it.
  void Complete(uint32_t port, uint32_t cq_id, const void *entry, size_t length);
  void Event(uint32_t port, uint64_t context);

  Machine &machine_;
  std::vector<PciFunction *> functions_;
  SepraQueueFaults faults_;
  std::function<bool(uint32_t)> loops_back_;
  std::function<bool(uint32_t)> accepts_;
  std::vector<Port> ports_;
  std::string control_wqes_, send_wqes_, receive_credits_, cq_entries_, cq_overflows_, events_, tx_frames_,
      rx_frames_, rx_filtered_, rx_overruns_, unknown_doorbells_, dma_faults_;
};

}  // namespace sim
