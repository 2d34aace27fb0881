// The queue-pair 10 GbE controller's queue engine (the formats are in sepra_controller.h).
#include "sim/nic/sepra/sepra_queue_engine.h"

#include <cstring>
#include <utility>

#include "sim/core/machine.h"
#include "sim/nic/sepra/sepra_controller.h"

namespace sim {

namespace {

constexpr uint16_t kPciCommand = 0x04;
constexpr uint32_t kBusMaster = 0x4;
// The stored CQ context lacks the valid bit, which Event ORs in.
constexpr uint64_t kContextMask = ~Sepra::kEventValid;

// Byte offsets in the host-memory formats.
constexpr size_t kWqeHeader = 0, kWqeObject = 4, kWqeBusAddress = 24, kWqeContext = 32;
constexpr size_t kControlQpRing = 8;
constexpr size_t kQpSendRing = 8, kQpReceiveRing = 16, kQpContextBytes = 24;
constexpr size_t kControlQpContextBytes = 16;
constexpr size_t kCqeContext = 8, kCqeQpId = 20, kCqeStatus = 24, kCqeFlags = 28;
constexpr size_t kNicCqeWord = 12;
constexpr size_t kSendFlags = 0, kSendLength = 4, kSendBuffer = 24;
constexpr size_t kReceiveLength = 0, kReceiveBuffer = 8;
// CreateCq takes its entry count from header bits 16-31 and its CQ id from the object's low 15
// bits.
constexpr uint32_t kCqEntriesShift = 16, kCqEntriesMask = 0xFFFF, kCqIdMask = 0x7FFF;

// memcpy lets offsets be unaligned; values are in the host's byte order.
template <typename T>
T At(const uint8_t *bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

template <typename T>
void Put(uint8_t *bytes, size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof(value));
}

// Reads clear the counter. A low read takes the whole count, zeroes it and latches the high half
// for the next high read, which returns the latch and zeroes it. A count of 0x100000005 reads low
// 5, then high 1, then high 0.
uint32_t ReadHalf(uint64_t *count, uint32_t *high, bool low_half) {
  if (!low_half) return std::exchange(*high, 0);
  const uint64_t taken = std::exchange(*count, 0);
  *high = static_cast<uint32_t>(taken >> 32);
  return static_cast<uint32_t>(taken);
}

}  // namespace

// ports_ has one Port per PCI function, and port numbers index both.
SepraQueueEngine::SepraQueueEngine(Machine &machine, const std::string &section, std::vector<PciFunction *> functions,
                                   SepraQueueFaults faults, std::function<bool(uint32_t port)> loops_back,
                                   std::function<bool(uint32_t port)> accepts)
    : machine_(machine),
      functions_(std::move(functions)),
      faults_(faults),
      loops_back_(std::move(loops_back)),
      accepts_(std::move(accepts)),
      ports_(functions_.size()),
      control_wqes_(section + ".qp.control_wqes"),
      send_wqes_(section + ".qp.send_wqes"),
      receive_credits_(section + ".qp.receive_credits"),
      cq_entries_(section + ".cq.entries"),
      cq_overflows_(section + ".cq.overflows"),
      events_(section + ".events"),
      tx_frames_(section + ".tx.frames"),
      rx_frames_(section + ".rx.frames"),
      rx_filtered_(section + ".rx.filtered"),
      rx_overruns_(section + ".rx.overruns"),
      unknown_doorbells_(section + ".qp.unknown_doorbells"),
      dma_faults_(section + ".dma.faults") {}

// Drops the port's QPs, CQs, control QP, waiting frames and statistics.
void SepraQueueEngine::ResetPort(uint32_t port) { ports_[port] = Port(); }

void SepraQueueEngine::Reset() {
  for (uint32_t port = 0; port < ports_.size(); ++port) ResetPort(port);
}

// Bus-master reads and writes of host memory; a function that may not master, or an address
// where no memory answers, gets nothing.
bool SepraQueueEngine::Fetch(uint32_t port, uint64_t address, void *buffer, size_t length) {
  // The bus-master bit is checked on every access, so clearing it stops DMA partway through a
  // ring; each refusal counts as a DMA fault.
  if ((functions_[port]->Get(kPciCommand, 2) & kBusMaster) == 0 || !machine_.IsRam(address, length)) {
    machine_.Count(dma_faults_);
    return false;
  }
  machine_.ReadPhysical(address, buffer, length);
  return true;
}

bool SepraQueueEngine::Store(uint32_t port, uint64_t address, const void *buffer, size_t length) {
  if ((functions_[port]->Get(kPciCommand, 2) & kBusMaster) == 0 || !machine_.IsRam(address, length)) {
    machine_.Count(dma_faults_);
    return false;
  }
  machine_.WritePhysical(address, buffer, length);
  return true;
}

void SepraQueueEngine::LatchControlQp(uint32_t port, uint64_t context_address) {
  uint8_t context[kControlQpContextBytes];
  // A failed fetch leaves the control QP as it was.
  if (!Fetch(port, context_address, context, sizeof(context))) return;
  Port &p = ports_[port];
  p.control_qp = true;
  p.control_ring = At<uint64_t>(context, kControlQpRing);
  p.control_index = 0;
  p.control_ready_ns =
      faults_.control_qp_never_ready ? Clock::kNever : machine_.clock().NowNs() + Sepra::kControlQpReadyNs;
}

uint32_t SepraQueueEngine::QueueStatus(uint32_t port) const {
  const Port &p = ports_[port];
  uint32_t status = 0;
  // Set only once kControlQpReadyNs has passed since the latch, or never under
  // control_qp_never_ready.
  if (p.control_qp && machine_.clock().NowNs() >= p.control_ready_ns) status |= Sepra::kControlQpReady;
  if (p.control_cq_ready) status |= Sepra::kControlCqReady;
  if (p.event_queue) status |= Sepra::kEventQueueReady;
  return status;
}

uint32_t SepraQueueEngine::ReadCounter(uint32_t port, uint32_t offset) {
  Port &p = ports_[port];
  switch (offset) {
    case Sepra::kBytesSentLow:
    case Sepra::kBytesSentHigh:
      return ReadHalf(&p.bytes_sent.count, &p.bytes_sent.high, offset == Sepra::kBytesSentLow);
    case Sepra::kFramesSentLow:
    case Sepra::kFramesSentHigh:
      return ReadHalf(&p.frames_sent.count, &p.frames_sent.high, offset == Sepra::kFramesSentLow);
    case Sepra::kBytesReceivedLow:
    case Sepra::kBytesReceivedHigh:
      return ReadHalf(&p.bytes_received.count, &p.bytes_received.high, offset == Sepra::kBytesReceivedLow);
    case Sepra::kFramesReceivedLow:
    case Sepra::kFramesReceivedHigh:
      return ReadHalf(&p.frames_received.count, &p.frames_received.high, offset == Sepra::kFramesReceivedLow);
    default:
      return 0;
  }
}

void SepraQueueEngine::Doorbell(uint32_t port, uint32_t value) {
  Port &p = ports_[port];
  const uint32_t id = value & Sepra::kDoorbellQpMask;
  const bool send = (value & Sepra::kDoorbellSendQueue) != 0;
  const uint32_t count = value >> Sepra::kDoorbellCountShift;
  // With bus mastering off, the whole doorbell is dropped, receive credits included.
  if ((functions_[port]->Get(kPciCommand, 2) & kBusMaster) == 0) {
    machine_.Count(dma_faults_);
    return;
  }
  // The control QP's id is the port number. A send doorbell with that id goes to the control ring
  // while it is latched, even if a regular QP shares the id.
  if (id == port && send && p.control_qp) return RunControl(port, count);
  auto found = p.qps.find(id);
  if (found == p.qps.end()) {
    machine_.Count(unknown_doorbells_);
    return;
  }
  if (send) return Send(port, id, found->second, count);
  // A receive doorbell only adds credits, then tries to hand waiting frames out.
  found->second.receive_ready += count;
  machine_.Count(receive_credits_, count);
  Deliver(port);
}

void SepraQueueEngine::Credit(uint32_t port, uint32_t value) {
  // Writes without the taken bit are ignored, as are credits for an unknown CQ.
  if ((value & Sepra::kCreditTaken) == 0) return;
  Port &p = ports_[port];
  auto found = p.cqs.find(value & Sepra::kCreditCqMask);
  if (found == p.cqs.end()) return;
  found->second.credit += value >> Sepra::kCreditCountShift & Sepra::kCreditCountMask;
}

void SepraQueueEngine::RunControl(uint32_t port, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    Port &p = ports_[port];
    uint8_t wqe[Sepra::kWqeBytes];
    const uint64_t slot = p.control_ring + uint64_t{p.control_index} * Sepra::kWqeBytes;
    // The index advances before the fetch, so a slot whose fetch fails is still used up; the ring
    // wraps after kControlRingEntries.
    p.control_index = (p.control_index + 1) % Sepra::kControlRingEntries;
    if (!Fetch(port, slot, wqe, sizeof(wqe))) continue;
    machine_.Count(control_wqes_);
    uint32_t status = Execute(port, wqe);
    // The WQE has already taken effect; only the reported status changes.
    if (faults_.control_cqe_error) status = Sepra::kStatusFailed;
    uint8_t cqe[Sepra::kControlCqeBytes] = {};
    Put<uint64_t>(cqe, kCqeContext, At<uint64_t>(wqe, kWqeContext));
    // Control completions go to the CQ whose id equals the port, the control CQ.
    Put<uint32_t>(cqe, kCqeQpId, port);
    Put<uint32_t>(cqe, kCqeStatus, status);
    Put<uint32_t>(cqe, kCqeFlags,
                  (At<uint32_t>(wqe, kWqeHeader) & Sepra::kOpcodeMask) | Sepra::kCqeControl | Sepra::kCqeValid);
    Complete(port, port, cqe, sizeof(cqe));
  }
}

// Carries a control WQE out; answers its completion status.
uint32_t SepraQueueEngine::Execute(uint32_t port, const uint8_t *wqe) {
  Port &p = ports_[port];
  const uint32_t header = At<uint32_t>(wqe, kWqeHeader);
  const uint32_t object = At<uint32_t>(wqe, kWqeObject);
  const uint64_t bus = At<uint64_t>(wqe, kWqeBusAddress);
  switch (header & Sepra::kOpcodeMask) {
    case Sepra::kCreateCq: {
      const uint32_t id = object & kCqIdMask;
      Cq cq;
      cq.ring = bus;
      cq.entries = header >> kCqEntriesShift & kCqEntriesMask;
      // A CQ whose id equals the port becomes the control CQ and takes control-size entries.
      cq.entry_bytes = id == port ? Sepra::kControlCqeBytes : Sepra::kNicCqeBytes;
      cq.context = At<uint64_t>(wqe, kWqeContext) & kContextMask;
      // A zero-entry CQ is refused before insertion, which keeps Complete's modulo off zero.
      if (cq.entries == 0) return Sepra::kStatusFailed;
      // Replaces any CQ of the same id, along with its index and credit.
      p.cqs[id] = cq;
      if (id == port) p.control_cq_ready = !faults_.control_cq_never_ready;
      return 0;
    }
    case Sepra::kDestroyCq: {
      const uint32_t id = object & kCqIdMask;
      p.cqs.erase(id);
      if (id == port) p.control_cq_ready = false;
      return 0;
    }
    case Sepra::kCreateEventQueue:
      // A zero size is refused because Event wraps the index modulo event_entries.
      if (object == 0) return Sepra::kStatusFailed;
      p.event_queue = true;
      p.event_ring = bus;
      p.event_entries = object;
      p.event_index = 0;
      return 0;
    case Sepra::kDestroyEventQueue:
      p.event_queue = false;
      return 0;
    case Sepra::kCreateQp: {
      uint8_t context[kQpContextBytes];
      if (!Fetch(port, bus, context, sizeof(context))) return Sepra::kStatusFailed;
      Qp qp;
      qp.send_ring = At<uint64_t>(context, kQpSendRing);
      qp.receive_ring = At<uint64_t>(context, kQpReceiveRing);
      // Replaces any QP with the same id.
      p.qps[object] = qp;
      return 0;
    }
    case Sepra::kDestroyQp:
      p.qps.erase(object);
      // Waiting frames are dropped only when the last QP goes; otherwise they stay for the next
      // lowest-id QP.
      if (p.qps.empty()) {
        p.waiting.clear();
        p.waiting_bytes = 0;
      }
      return 0;
    default:
      return Sepra::kStatusFailed;
  }
}

void SepraQueueEngine::Send(uint32_t port, uint32_t qp_id, Qp &qp, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    uint8_t wqe[Sepra::kWqeBytes];
    const uint64_t slot = qp.send_ring + uint64_t{qp.send_index} * Sepra::kWqeBytes;
    // The slot is used up before the fetch; the ring wraps after kQueueEntries.
    qp.send_index = (qp.send_index + 1) % Sepra::kQueueEntries;
    if (!Fetch(port, slot, wqe, sizeof(wqe))) continue;
    machine_.Count(send_wqes_);
    // Under transmit_stuck the WQE is consumed and counted, but no frame or completion follows.
    if (faults_.transmit_stuck) continue;
    const uint32_t length = At<uint32_t>(wqe, kSendLength);
    std::vector<uint8_t> frame;
    uint32_t error = Sepra::kErrorLength;
    // Length 0, an oversize length and a failed buffer fetch all report kErrorLength.
    if (length != 0 && length <= Sepra::kMaxFrameBytes) {
      frame.resize(length);
      if (Fetch(port, At<uint64_t>(wqe, kSendBuffer), frame.data(), length)) error = 0;
    }
    // Only requested completions are written, so an error on an unflagged WQE goes unreported.
    if ((At<uint32_t>(wqe, kSendFlags) & Sepra::kCompletionRequested) != 0) {
      uint8_t cqe[Sepra::kNicCqeBytes] = {};
      Put<uint32_t>(cqe, kNicCqeWord,
                    (length & Sepra::kCqeBytesMask) | error << Sepra::kCqeErrorShift | Sepra::kCqeSend |
                        Sepra::kCqeValid);
      // Send completions go to the CQ whose id matches the QP's.
      Complete(port, qp_id, cqe, sizeof(cqe));
    }
    if (error != 0) continue;
    Port &p = ports_[port];
    machine_.Count(tx_frames_);
    p.frames_sent.count += 1;
    p.bytes_sent.count += length;
    // Statistics count the frame either way; it reaches the receive side only when the port loops
    // back.
    if (loops_back_(port)) Arrive(port, std::move(frame));
  }
}

void SepraQueueEngine::Arrive(uint32_t port, std::vector<uint8_t> frame) {
  if (!accepts_(port)) {
    machine_.Count(rx_filtered_);
    return;
  }
  Port &p = ports_[port];
  // A frame that would overfill the buffer is dropped whole, never cut.
  if (p.waiting_bytes + frame.size() > Sepra::kReceiveBufferBytes) {
    machine_.Count(rx_overruns_);
    return;
  }
  p.waiting_bytes += frame.size();
  p.waiting.push_back(std::move(frame));
  Deliver(port);
}

// Frames waiting in the port's buffer go to its first QP, one receive WQE each, as long as it
// has WQEs given.
void SepraQueueEngine::Deliver(uint32_t port) {
  Port &p = ports_[port];
  // Only the lowest-id QP, the map's first, receives; credits posted to other QPs are never used.
  while (!p.waiting.empty() && !p.qps.empty() && p.qps.begin()->second.receive_ready > 0) {
    const uint32_t qp_id = p.qps.begin()->first;
    Qp &qp = p.qps.begin()->second;
    std::vector<uint8_t> frame = std::move(p.waiting.front());
    p.waiting.pop_front();
    p.waiting_bytes -= frame.size();
    uint8_t wqe[Sepra::kWqeBytes];
    const uint64_t slot = qp.receive_ring + uint64_t{qp.receive_index} * Sepra::kWqeBytes;
    qp.receive_index = (qp.receive_index + 1) % Sepra::kQueueEntries;
    // Credit and slot are used before the fetch, so a failed WQE fetch loses the frame with no
    // completion.
    --qp.receive_ready;
    if (!Fetch(port, slot, wqe, sizeof(wqe))) continue;
    uint32_t error = Sepra::kErrorLength;
    // A frame larger than the posted length, or a failed store, gets kErrorLength while the CQE
    // still shows the full frame size.
    if (frame.size() <= At<uint32_t>(wqe, kReceiveLength) &&
        Store(port, At<uint64_t>(wqe, kReceiveBuffer), frame.data(), frame.size())) {
      error = 0;
    }
    uint8_t cqe[Sepra::kNicCqeBytes] = {};
    // Receive completions carry no send bit.
    Put<uint32_t>(cqe, kNicCqeWord,
                  (static_cast<uint32_t>(frame.size()) & Sepra::kCqeBytesMask) | error << Sepra::kCqeErrorShift |
                      Sepra::kCqeValid);
    Complete(port, qp_id, cqe, sizeof(cqe));
    if (error != 0) continue;
    machine_.Count(rx_frames_);
    p.frames_received.count += 1;
    p.bytes_received.count += frame.size();
  }
}

void SepraQueueEngine::Complete(uint32_t port, uint32_t cq_id, const void *entry, size_t length) {
  Port &p = ports_[port];
  auto found = p.cqs.find(cq_id);
  // With no CQ or no credit the entry is lost and counted as an overflow; the index does not
  // advance.
  if (found == p.cqs.end() || found->second.credit == 0) {
    machine_.Count(cq_overflows_);
    return;
  }
  Cq &cq = found->second;
  // Writes the shorter of the entry and the CQ's slot size, so a larger entry is cut to fit.
  const size_t bytes = length < cq.entry_bytes ? length : cq.entry_bytes;
  // A failed store leaves index and credit unchanged and raises no event.
  if (!Store(port, cq.ring + uint64_t{cq.index} * cq.entry_bytes, entry, bytes)) return;
  // entries is never 0, since CreateCq refuses zero.
  cq.index = (cq.index + 1) % cq.entries;
  --cq.credit;
  machine_.Count(cq_entries_);
  // Each completion written raises one event carrying its CQ's context.
  Event(port, cq.context);
}

void SepraQueueEngine::Event(uint32_t port, uint64_t context) {
  Port &p = ports_[port];
  // The event ring has no credit; its index simply wraps over older events.
  if (!p.event_queue || faults_.no_events) return;
  const uint64_t event = context | Sepra::kEventValid;
  if (!Store(port, p.event_ring + uint64_t{p.event_index} * Sepra::kEventBytes, &event, sizeof(event))) return;
  p.event_index = (p.event_index + 1) % p.event_entries;
  machine_.Count(events_);
}

}  // namespace sim
