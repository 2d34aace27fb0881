/*
 * Moves frames between guest memory and descriptor rings for every gigabit personality except
 * "none". Attach builds one Port per function, holding transmit and receive Queues whose registers
 * it finds or adds in the function's file. Writing a transmit tail runs Transmit at once: it walks
 * descriptors from head to tail, gathers each packet and hands it to the offloads and Send. Send
 * updates statistics, then loops the frame back to Arrive or delivers it to the peer controller's
 * Arrive. Arrive filters, offloads, picks a queue, scatters the frame into buffers and writes
 * descriptors back. A process-wide map of engines lets Peer find the controller at the other end
 * of the wire.
 */
#include "sim/nic/gigabit/gigabit_dma.h"
#include "sim/nic/gigabit/gigabit_packet_buffer.h"
#include "sim/nic/gigabit/gigabit_security.h"
#include "sim/nic/gigabit/gigabit_timesync.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/gigabit_offloads.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "sim/nic/gigabit/gigabit_steering.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"

namespace sim {

namespace {

// A full-word read-write field, used for plain storage registers.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Bit 1 is the enable in both RCTL and TCTL.
constexpr uint32_t kEnable = 1u << 1;
constexpr uint32_t kRctlUnicastPromiscuous = 1u << 3, kRctlMulticastPromiscuous = 1u << 4;
constexpr uint32_t kRctlBroadcast = 1u << 15, kRctlSizeExtension = 1u << 25;
// This index selects a column of kBufferSizes, and RCTL bit 25 selects the row.
constexpr NicField kRctlBufferSize{"buffer_size", 17, 16, NicAccess::kReadWrite};
constexpr NicField kSrrctlBufferKb{"buffer_kb", 6, 0, NicAccess::kReadWrite};
constexpr NicField kSrrctlType{"descriptor_type", 27, 25, NicAccess::kReadWrite};
constexpr uint32_t kRfctl = 0x5008, kRfctlExtended = 1u << 15;
// For example, bit 25 clear with index 2 gives 512. Bit 25 set with index 0 gives 0, and
// BufferSize falls back to 2048.
constexpr uint32_t kBufferSizes[2][4] = {{2048, 1024, 512, 256}, {0, 16384, 8192, 4096}};
constexpr uint32_t kReceiveAddresses = 0x5400, kFirstGenReceiveAddresses = 0x0040, kSecondReceiveAddresses = 0x54E0;
constexpr uint32_t kAddressValid = 1u << 31;
// The kind bits of descriptor word 2 tell context descriptors from data descriptors.
constexpr uint32_t kKindMask = 0x20F00000u;
constexpr uint32_t kContext = 0x20000000u, kAdvancedContext = 0x20200000u;
// End-of-packet and report-status bits of the command in descriptor word 2.
constexpr uint32_t kEndOfPacket = 1u << 24, kReportStatus = 1u << 27;
constexpr uint32_t kDone = 1u << 0, kStatusEndOfPacket = 1u << 1;
// Legacy error bits sit in word 3 shifted by 8. Extended ones sit in word 2.
constexpr uint32_t kLegacyCrcError = 0x01u << 8, kExtendedCrcError = 1u << 24;
constexpr uint32_t kLegacyL4Error = 0x20u << 8, kLegacyIpError = 0x40u << 8;
constexpr uint32_t kExtendedL4Error = 1u << 29, kExtendedIpError = 1u << 30;
constexpr uint32_t kLengthMask = 0xFFFF;
// Frames carry no FCS, but every octet count and size bin adds these 4 bytes.
constexpr uint32_t kFcsBytes = 4;
constexpr uint32_t kMaxFrame = 16384;
// Statistics offsets. The octet counters are 64-bit low/high pairs that Bump64 updates.
constexpr uint32_t kCrcErrors = 0x4000, kMissed = 0x4010, kGoodReceived = 0x4074, kGoodSent = 0x4080;
constexpr uint32_t kOctetsReceived = 0x4088, kOctetsSent = 0x4090, kTotalReceived = 0x40D0, kTotalSent = 0x40D4;
constexpr uint32_t kBroadcastReceived = 0x4078, kMulticastReceived = 0x407C, kReceivedBySize = 0x405C;
constexpr uint32_t kTotalOctetsReceived = 0x40C0, kTotalOctetsSent = 0x40C8, kSentBySize = 0x40D8;
constexpr uint32_t kMulticastSent = 0x40F0, kBroadcastSent = 0x40F4;
// Upper ends (with the FCS) of the six frame-size bins: 64, 65-127, 128-255, 256-511, 512-1023,
// 1024 and up.
constexpr uint32_t kSizeBinTops[] = {64, 127, 255, 511, 1023};
// Bus master bit of the PCI command register; Fetch and Store need it set.
constexpr uint16_t kBusMaster = 0x4;
// First-gen has 1 queue pair, server and flashless have 8, and the other personalities have 4.
constexpr uint32_t kLowQueues = 4, kServerQueues = 8;

// One ring. Its register pointers belong to the function's file. Count is 0 when the length is
// less than one descriptor.
struct Queue {
  uint32_t block = 0;
  NicRegister *base_low = nullptr, *base_high = nullptr, *length = nullptr, *srrctl = nullptr;
  NicRegister *head = nullptr, *tail = nullptr, *control = nullptr;
  NicRegister *write_back_low = nullptr, *write_back_high = nullptr;
  uint32_t context[4] = {};  // transmit: the last context descriptor (gigabit_offloads.h)
  uint64_t Ring() const { return uint64_t{base_high->value()} << 32 | base_low->value(); }
  uint32_t Count() const { return length->value() / GigabitDma::kDescriptorBytes; }
};

struct Port {
  unsigned function = 0;
  int vf = -1;  // a virtual function's port: its number

  NicRegisterFile *file = nullptr;
  NicFunction *pci = nullptr;
  std::vector<Queue> tx, rx;
};

class DmaBlock;
// Keyed by machine and controller number. Each engine adds itself on construction and erases
// itself on destruction.
std::map<std::pair<Machine *, unsigned>, DmaBlock *> &Engines() {
  static std::map<std::pair<Machine *, unsigned>, DmaBlock *> engines;
  return engines;
}

class DmaBlock : public NicBlock {
 public:
  DmaBlock(Machine &machine, unsigned number, const std::string &section, const std::string &personality,
           int wire, bool tx_stall, uint64_t crc_every, bool fifo_busy)
      : machine_(machine), number_(number), personality_(personality), wire_(wire), tx_stall_(tx_stall),
        crc_every_(crc_every), fifo_busy_(fifo_busy), tx_frames_(section + ".tx.frames"),
        rx_frames_(section + ".rx.frames"), rx_dropped_(section + ".rx.dropped"), dma_bytes_(section + ".dma.bytes"),
        rx_steered_(section + ".rx.steered"), vlan_dropped_(section + ".rx.vlan_dropped") {
    Engines()[{&machine_, number_}] = this;
  }
  ~DmaBlock() override { Engines().erase({&machine_, number_}); }

  // Queue n sits at the low block plus kBlockStride * n for n < 4, and at the high block plus
  // kHighStride * n otherwise. First-gen queues have no control, SRRCTL or write-back registers.
  // After the first failure the && skips the remaining AddQueue calls.
  bool Attach(unsigned function, NicRegisterFile &file, NicFunction &pci) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->function = function;
    p->file = &file;
    p->pci = &pci;
    const bool first_gen = personality_ == "first_gen";
    const bool many = personality_ == "server" || personality_ == "flashless";
    const uint32_t queues = first_gen ? 1 : many ? kServerQueues : kLowQueues;
    bool ok = true;
    for (uint32_t n = 0; n < queues; ++n) {
      uint32_t rx = first_gen ? GigabitDma::kFirstGenRxBlock
                    : n < kLowQueues ? GigabitDma::kRxBlock + GigabitDma::kBlockStride * n
                                     : GigabitDma::kRxHighBlock + GigabitDma::kHighStride * n;
      uint32_t tx = first_gen ? GigabitDma::kFirstGenTxBlock
                    : n < kLowQueues ? GigabitDma::kTxBlock + GigabitDma::kBlockStride * n
                                     : GigabitDma::kTxHighBlock + GigabitDma::kHighStride * n;
      ok = ok && AddQueue(*p, rx, false, !first_gen, many) && AddQueue(*p, tx, true, !first_gen, many);
    }
    return ok;
  }

  // VF n's two queue pairs on its own register file (function is its PCI function). Its DMA goes
  // under the PF's bus master bit: the VF's own command register is not modelled.
  bool AttachVf(unsigned n, unsigned function, NicRegisterFile &file, NicFunction &pf_pci) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->function = function;
    p->vf = static_cast<int>(n);
    p->file = &file;
    p->pci = &pf_pci;
    bool ok = true;
    for (uint32_t q = 0; q < GigabitDma::kVfQueues; ++q) {
      ok = ok && AddQueue(*p, GigabitDma::kRxBlock + GigabitDma::kBlockStride * q, false, true, true) &&
           AddQueue(*p, GigabitDma::kTxBlock + GigabitDma::kBlockStride * q, true, true, true);
    }
    return ok;
  }

  // A frame reaches port `function`'s receiver.
  void Arrive(unsigned function, const std::vector<uint8_t> &wire_frame) {
    Port *p = PortOf(function);
    if (!p) return;
    const uint32_t rctl = Value(*p, GigabitMac::kRctl);
    if (!(rctl & kEnable) || !Accepts(*p, rctl, wire_frame)) return;
    // Arrive works on a copy because the receive offload takes the frame by reference and may
    // change it.
    std::vector<uint8_t> frame = wire_frame;
    const GigabitReceiveOffload offload = GigabitOffloadReceive(*p->file, frame);
    if (offload.drop) {
      machine_.Count(vlan_dropped_);
      return;
    }
    // A frame for a VF's pool lands in that VF's queue 0; the PF's counts see it all the same.
    Port *vf = PoolOwner(*p, frame);
    GigabitPacketBufferReceived(machine_, number_, function, frame);
    GigabitTimeSyncFrame(machine_, number_, function, false, frame);
    Bump(*p, kTotalReceived, 1);
    Bump64(*p, kTotalOctetsReceived, frame.size() + kFcsBytes);
    // received_ advances only while the fault is set. With an interval of 3, the 3rd, 6th and
    // later frames get the CRC bit. Frames later missed for lack of descriptors also count toward
    // the interval.
    const bool crc_error = crc_every_ != 0 && ++received_ % crc_every_ == 0;
    Port &ring = vf != nullptr ? *vf : *p;
    // VF frames skip steering and land in the VF's queue 0. A steered queue index beyond the ring
    // count also falls back to 0.
    const GigabitSteer steer = vf == nullptr ? GigabitSteerFrame(*p->file, frame) : GigabitSteer{};
    Queue &q = ring.rx[steer.queue < ring.rx.size() ? steer.queue : 0];
    const uint32_t count = q.Count();
    const uint32_t size = BufferSize(*p, q, rctl);
    // One descriptor per buffer, rounded up. For example, a 3000-byte frame with 2048-byte buffers
    // needs 2.
    const uint32_t needed = static_cast<uint32_t>((frame.size() + size - 1) / size);
    const uint32_t head = q.head->value(), tail = q.tail->value();
    // These are the descriptors software has handed over. For example, count 8, head 6 and tail 2
    // give (2 + 8 - 6) % 8 = 4. Head equal to tail, or either at or beyond count, gives 0.
    const uint32_t ready = count == 0 || head >= count || tail >= count ? 0 : (tail + count - head) % count;
    // A frame that does not fit is missed whole; no descriptor is written.
    if (!QueueWorks(q) || ready < needed) {
      Bump(*p, kMissed, 1);
      machine_.Count(rx_dropped_);
      return;
    }
    const bool extended = Extended(*p, q);
    uint32_t index = head;
    for (uint32_t part = 0; part < needed; ++part) {
      uint32_t d[4];
      const uint64_t slot = q.Ring() + uint64_t{index} * GigabitDma::kDescriptorBytes;
      // A failed fetch or store ends the frame here. The head stays after the last written
      // descriptor and the frame is not counted.
      if (!Fetch(*p, slot, d, sizeof(d), false)) return;
      GigabitDescriptorFetched(machine_, number_, ring.function, false, static_cast<uint32_t>(&q - ring.rx.data()), index, d);
      const uint64_t buffer = uint64_t{d[1]} << 32 | d[0];
      const size_t offset = size_t{part} * size;
      const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, frame.size() - offset));
      if (!Store(*p, buffer, frame.data() + offset, length, true)) return;
      const bool last = part + 1 == needed;
      // Only the last descriptor carries end-of-packet, the offload status, the errors and the tag
      // (the upper 16 bits).
      const uint32_t status = kDone | (last ? kStatusEndOfPacket : 0);
      const uint32_t checked = last ? offload.status : 0;
      const uint32_t tag = last ? uint32_t{offload.tag} << 16 : 0;
      // The extended write-back carries the steering type and hash in words 0-1 when steering
      // produced a type. Status and errors go in word 2, and length with the tag in word 3. The
      // legacy layout puts the length in word 2 and everything else in word 3.
      if (extended) {
        if (steer.type != 0) {
          d[0] = steer.type;
          d[1] = steer.hash;
        }
        d[2] = status | checked | (last && crc_error ? kExtendedCrcError : 0) |
               (last && offload.l4_error ? kExtendedL4Error : 0) | (last && offload.ip_error ? kExtendedIpError : 0);
        d[3] = length | tag;
      } else {
        d[2] = length;
        d[3] = status | checked | (last && crc_error ? kLegacyCrcError : 0) |
               (last && offload.l4_error ? kLegacyL4Error : 0) | (last && offload.ip_error ? kLegacyIpError : 0) | tag;
      }
      if (!Store(*p, slot, d, sizeof(d), false)) return;
      index = index + 1 == count ? 0 : index + 1;
      q.head->Set(index);
    }
    machine_.Count(rx_frames_);
    if (steer.steered) machine_.Count(rx_steered_);
    // CRC-error frames count only in 0x4000, not in the good, kind, size or VF counters.
    if (crc_error) {
      Bump(*p, kCrcErrors, 1);
      return;
    }
    Bump(*p, kGoodReceived, 1);
    Bump64(*p, kOctetsReceived, frame.size() + kFcsBytes);
    CountKindAndSize(*p, frame, kBroadcastReceived, kMulticastReceived, kReceivedBySize);
    if (vf != nullptr) CountVf(*vf, frame, GigabitDma::kVfReceivedPackets, GigabitDma::kVfReceivedOctets);
  }

 private:
  // Every queue is stored even when a register is missing; the return value reports the failure.
  bool AddQueue(Port &p, uint32_t block, bool transmit, bool current, bool many) {
    Queue q;
    q.block = block;
    NicRegisterFile &f = *p.file;
    q.base_low = Register(f, "QUEUE_BASE_LOW", block + GigabitDma::kBaseLow);
    q.base_high = Register(f, "QUEUE_BASE_HIGH", block + GigabitDma::kBaseHigh);
    q.length = Register(f, "QUEUE_LENGTH", block + GigabitDma::kLength);
    q.head = Register(f, "QUEUE_HEAD", block + GigabitDma::kHead);
    const size_t index = transmit ? p.tx.size() : p.rx.size();
    Port *port = &p;
    NicReadHook tail_read = nullptr;
    NicWriteHook tail_written = nullptr;
    if (transmit) {
      // The hook captures the queue's index rather than a reference, because later push_backs may
      // move tx.
      tail_written = [this, port, index](NicRegister &, const NicWrite &) { Transmit(*port, port->tx[index]); };
      // Under fault_tx_fifo_busy, reads of queue 0's tail show the head plus 1.
      if (fifo_busy_ && index == 0)
        tail_read = [port](NicRegister &r) { r.Set(port->tx[0].head->value() + 1); };
    }
    q.tail = Register(f, "QUEUE_TAIL", block + GigabitDma::kTail, tail_read, tail_written);
    if (current) {
      q.control = Register(f, "QUEUE_CONTROL", block + GigabitDma::kControl);
      if (!transmit && many) q.srrctl = Register(f, "SRRCTL", block + GigabitDma::kSrrctl);
      if (transmit) {
        q.write_back_low = Register(f, "HEAD_WRITE_BACK_LOW", block + GigabitDma::kWriteBackLow);
        q.write_back_high = Register(f, "HEAD_WRITE_BACK_HIGH", block + GigabitDma::kWriteBackHigh);
      }
    }
    bool ok = q.base_low && q.base_high && q.length && q.head && q.tail;
    // Current queues also need QUEUE_CONTROL. Transmit queues need both write-back registers, and
    // receive queues on server or flashless need SRRCTL.
    ok = ok && (!current || (q.control && (transmit ? q.write_back_low && q.write_back_high : (!many || q.srrctl))));
    (transmit ? p.tx : p.rx).push_back(q);
    return ok;
  }

  // A kept register, or the one another block of the personality already keeps there.
  static NicRegister *Register(NicRegisterFile &f, const char *name, uint32_t offset, NicReadHook read = nullptr,
                               NicWriteHook written = nullptr) {
    if (!read && !written) {
      if (NicRegister *existing = f.Find(offset)) return existing;
    }
    return f.Add({name, offset, 0, {kKept}, read, written});
  }

  // An empty ring never works. Server and flashless also need the enable bit in QUEUE_CONTROL.
  bool QueueWorks(const Queue &q) const {
    if (q.Count() == 0) return false;
    const bool many = personality_ == "server" || personality_ == "flashless";
    return !many || (q.control && (q.control->value() & GigabitDma::kQueueEnable));
  }

  // The loop stops at tail, and stops early if head or tail is beyond the ring. Context
  // descriptors are saved for the offloads. Data descriptors append their buffer to the frame.
  void Transmit(Port &p, Queue &q) {
    if (tx_stall_ || !TransmitOn(p) || !QueueWorks(q)) return;
    const uint32_t count = q.Count();
    std::vector<uint8_t> frame;
    uint32_t first[4] = {};  // the packet's first data descriptor: its command and options count
    uint32_t head = q.head->value();
    while (head < count && head != q.tail->value() && q.tail->value() < count) {
      uint32_t d[4];
      const uint64_t slot = q.Ring() + uint64_t{head} * GigabitDma::kDescriptorBytes;
      if (!Fetch(p, slot, d, sizeof(d), false)) return;
      GigabitDescriptorFetched(machine_, number_, p.function, true, static_cast<uint32_t>(&q - p.tx.data()), head, d);
      const uint32_t kind = d[2] & kKindMask;
      if (kind == kContext || kind == kAdvancedContext) std::memcpy(q.context, d, sizeof(d));
      if (kind != kContext && kind != kAdvancedContext) {
        if (frame.empty()) std::memcpy(first, d, sizeof(d));
        const uint32_t length = d[2] & kLengthMask;
        const size_t at = frame.size();
        // A packet longer than 16384 bytes stops the walk with the head on this descriptor, and
        // the bytes gathered so far are dropped.
        if (at + length > kMaxFrame) return;
        frame.resize(at + length);
        if (!Fetch(p, uint64_t{d[1]} << 32 | d[0], frame.data() + at, length, true)) return;
      }
      if (d[2] & kReportStatus) {
        d[3] |= kDone;
        // Offset 12 is descriptor word 3, where the done bit goes.
        if (!Store(p, slot + 12, &d[3], sizeof(d[3]), false)) return;
      }
      head = head + 1 == count ? 0 : head + 1;
      q.head->Set(head);
      WriteBackHead(p, q);
      if (kind != kContext && kind != kAdvancedContext && (d[2] & kEndOfPacket)) {
        // The offload may turn one packet into several frames, and each is sent.
        for (const std::vector<uint8_t> &out : GigabitOffloadTransmit(machine_, number_, *p.file, q.context, first, frame))
          Send(p, out);
        frame.clear();
      }
    }
  }

  // Bit 0 of the low register enables the write-back, and the low two address bits are cleared.
  // For example, low 0x1001 writes the head to 0x1000.
  void WriteBackHead(Port &p, const Queue &q) {
    if (!q.write_back_low || !(q.write_back_low->value() & 1)) return;
    const uint64_t address = (uint64_t{q.write_back_high->value()} << 32 | q.write_back_low->value()) & ~uint64_t{3};
    const uint32_t head = q.head->value();
    Store(p, address, &head, sizeof(head), false);
  }

  void Send(Port &p, const std::vector<uint8_t> &frame) {
    // VF frames are counted on the VF, then go out through the PF's function 0 as a PF frame.
    if (p.vf >= 0) {
      CountVf(p, frame, GigabitDma::kVfSentPackets, GigabitDma::kVfSentOctets);
      if (Port *pf = PortOf(0)) Send(*pf, frame);
      return;
    }
    machine_.Count(tx_frames_);
    GigabitTimeSyncFrame(machine_, number_, p.function, true, frame);
    GigabitSecurityFrameSent(machine_, number_, p.function);
    Bump(p, kTotalSent, 1);
    Bump(p, kGoodSent, 1);
    Bump64(p, kOctetsSent, frame.size() + kFcsBytes);
    Bump64(p, kTotalOctetsSent, frame.size() + kFcsBytes);
    CountKindAndSize(p, frame, kBroadcastSent, kMulticastSent, kSentBySize);
    // A looped-back frame returns to the same function's receiver and never reaches the wire.
    if (GigabitLoopbackLevel(machine_, number_, p.function) != GigabitLoopback::kNone) {
      Arrive(p.function, frame);
      return;
    }
    // Only function 0 has a cable. Both its own link and the peer's function 0 link must be up.
    if (p.function != 0 || !LinkUp(p)) return;
    DmaBlock *peer = Peer();
    if (peer && peer->PortOf(0) && peer->LinkUp(*peer->PortOf(0))) peer->Arrive(0, frame);
  }

  // A VF sends while the PF's transmitter is on and the PF lets the VF send (VFTE bit n).
  bool TransmitOn(const Port &p) {
    if (p.vf < 0) return (Value(p, GigabitMac::kTctl) & kEnable) != 0;
    const Port *pf = PortOf(0);
    return pf != nullptr && (Value(*pf, GigabitMac::kTctl) & kEnable) != 0 &&
           (Value(*pf, GigabitDma::kVfTransmitEnables) >> p.vf & 1) != 0;
  }

  // The VF whose pool the frame's destination names: a valid receive-address entry with the
  // address and pool bit 18 + n (the lowest set), while the PF lets VF n receive (VFRE bit n).
  Port *PoolOwner(const Port &p, const std::vector<uint8_t> &frame) {
    if (p.vf >= 0 || p.function != 0 || personality_ != "server" || frame.size() < 6) return nullptr;
    // The destination's first six bytes form the entry's low word and 16-bit high word, least
    // significant byte first.
    const uint32_t low = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<uint32_t>(frame[3]) << 24;
    const uint32_t high = frame[4] | frame[5] << 8;
    for (uint32_t table : {kReceiveAddresses, kSecondReceiveAddresses}) {
      for (uint32_t i = 0; i < GigabitMac::kReceiveAddressEntries; ++i) {
        const uint32_t rah = Value(p, table + 8 * i + 4);
        if (!(rah & kAddressValid) || Value(p, table + 8 * i) != low || (rah & kLengthMask) != high) continue;
        const uint32_t pools = (rah & GigabitDma::kPoolMask) >> GigabitDma::kPoolShift;
        // The first matching entry decides. An entry without pool bits, or whose VF may not
        // receive, sends the frame to the PF's own rings.
        if (pools == 0) return nullptr;
        // The lowest pool bit wins. For example, pools 0b110 give VF 1.
        const int n = __builtin_ctz(pools);
        if (!(Value(p, GigabitDma::kVfReceiveEnables) >> n & 1)) return nullptr;
        for (auto &port : ports_)
          if (port->vf == n) return port.get();
        return nullptr;
      }
    }
    return nullptr;
  }

  // A VF's own packet and octet counts (32 bits, wrapping) and its multicast count.
  static void CountVf(Port &vf, const std::vector<uint8_t> &frame, uint32_t packets, uint32_t octets) {
    Bump(vf, packets, 1);
    Bump(vf, octets, static_cast<uint32_t>(frame.size() + kFcsBytes));
    const bool broadcast = std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
    // Only received frames count as multicast, and broadcasts are excluded.
    if (packets == GigabitDma::kVfReceivedPackets && (frame[0] & 1) && !broadcast) {
      Bump(vf, GigabitDma::kVfMulticastReceived, 1);
    }
  }

  // The controller at the other end of function 0's cable.
  DmaBlock *Peer() {
    // The peer is linked if either controller's wire names the other. The first such engine in map
    // order is used.
    for (auto &[key, engine] : Engines()) {
      if (key.first != &machine_ || engine == this) continue;
      if (wire_ == static_cast<int>(key.second) || engine->wire_ == static_cast<int>(number_)) return engine;
    }
    return nullptr;
  }

  bool LinkUp(const Port &p) {
    GigabitPhyLink link{};
    return GigabitPhyMacLink(machine_, number_, p.function, Value(p, GigabitMac::kCtrl), &link) && link.up;
  }

  // A broadcast depends only on RCTL bit 15. A multicast passes under bit 4, and a unicast under
  // bit 3. Anything else must match a valid entry exactly: first-gen uses the table at 0x0040, the
  // others 0x5400, and server also 0x54E0.
  bool Accepts(const Port &p, uint32_t rctl, const std::vector<uint8_t> &frame) const {
    if (frame.size() < 6) return false;
    const bool broadcast = std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
    if (broadcast) return (rctl & kRctlBroadcast) != 0;
    if (frame[0] & 1) {
      if (rctl & kRctlMulticastPromiscuous) return true;
    } else if (rctl & kRctlUnicastPromiscuous) {
      return true;
    }
    const uint32_t low = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<uint32_t>(frame[3]) << 24;
    const uint32_t high = frame[4] | frame[5] << 8;
    const bool first_gen = personality_ == "first_gen";
    std::vector<uint32_t> tables = {first_gen ? kFirstGenReceiveAddresses : kReceiveAddresses};
    if (personality_ == "server") tables.push_back(kSecondReceiveAddresses);
    for (uint32_t table : tables) {
      for (uint32_t i = 0; i < GigabitMac::kReceiveAddressEntries; ++i) {
        const uint32_t rah = Value(p, table + 8 * i + 4);
        if ((rah & kAddressValid) && Value(p, table + 8 * i) == low && (rah & kLengthMask) == high) return true;
      }
    }
    return false;
  }

  uint32_t BufferSize(const Port &p, const Queue &q, uint32_t rctl) const {
    (void)p;
    // A nonzero SRRCTL size overrides RCTL. For example, buffer_kb 2 gives 2048.
    if (q.srrctl && q.srrctl->Get(kSrrctlBufferKb) != 0) return q.srrctl->Get(kSrrctlBufferKb) * 1024;
    const uint32_t size = kBufferSizes[(rctl & kRctlSizeExtension) ? 1 : 0][kRctlBufferSize.Get(rctl)];
    return size != 0 ? size : kBufferSizes[0][0];
  }

  bool Extended(const Port &p, const Queue &q) const {
    // A nonzero SRRCTL type means extended. Without SRRCTL, RFCTL bit 15 decides, and first-gen
    // always uses legacy descriptors.
    if (q.srrctl) return q.srrctl->Get(kSrrctlType) != 0;
    return personality_ != "first_gen" && (Value(p, kRfctl) & kRfctlExtended) != 0;
  }

  // The broadcast or multicast count and the size bin of one good frame.
  static void CountKindAndSize(Port &p, const std::vector<uint8_t> &frame, uint32_t broadcast, uint32_t multicast,
                               uint32_t bins) {
    if (frame.size() >= 6) {
      const bool all_ones = std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
      if (all_ones)
        Bump(p, broadcast, 1);
      else if (frame[0] & 1)
        Bump(p, multicast, 1);
    }
    const size_t length = frame.size() + kFcsBytes;
    uint32_t bin = 0;
    while (bin < std::size(kSizeBinTops) && length > kSizeBinTops[bin]) ++bin;
    Bump(p, bins + 4 * bin, 1);
  }

  static uint32_t Value(const Port &p, uint32_t offset) {
    return NicValue(*p.file, offset);
  }
  // A register the file lacks is skipped, and the sum wraps at 32 bits.
  static void Bump(Port &p, uint32_t offset, uint32_t amount) {
    if (NicRegister *r = p.file->Find(offset)) r->Set(r->value() + amount);
  }
  static void Bump64(Port &p, uint32_t offset, uint64_t amount) {
    NicRegister *low = p.file->Find(offset), *high = p.file->Find(offset + 4);
    if (!low || !high) return;
    // The high word takes the carry. For example, low 0xFFFFFFF0 plus 0x20 leaves low 0x10 and
    // adds 1 to high.
    const uint64_t sum = (uint64_t{high->value()} << 32 | low->value()) + amount;
    low->Set(static_cast<uint32_t>(sum));
    high->Set(static_cast<uint32_t>(sum >> 32));
  }

  // A zero length succeeds without any check. Otherwise the bus master bit must be set and the
  // whole range must be RAM. Only data transfers add to the byte count.
  bool Fetch(Port &p, uint64_t address, void *buffer, size_t length, bool data) {
    if (length == 0) return true;
    if ((p.pci->Get(NicFunction::kCommand, 2) & kBusMaster) == 0 || !machine_.IsRam(address, length)) return false;
    machine_.ReadPhysical(address, buffer, length);
    if (data) machine_.Count(dma_bytes_, length);
    return true;
  }
  bool Store(Port &p, uint64_t address, const void *buffer, size_t length, bool data) {
    if (length == 0) return true;
    if ((p.pci->Get(NicFunction::kCommand, 2) & kBusMaster) == 0 || !machine_.IsRam(address, length)) return false;
    machine_.WritePhysical(address, buffer, length);
    if (data) machine_.Count(dma_bytes_, length);
    return true;
  }

  // VF ports carry function numbers after the PFs', so PortOf(0) is the PF.
  Port *PortOf(unsigned function) {
    for (auto &p : ports_)
      if (p->function == function) return p.get();
    return nullptr;
  }

  Machine &machine_;
  unsigned number_;
  std::string personality_;
  // -1 for no cable, otherwise the peer controller's number.
  int wire_;
  bool tx_stall_;
  uint64_t crc_every_;
  bool fifo_busy_;
  uint64_t received_ = 0;
  std::string tx_frames_, rx_frames_, rx_dropped_, dma_bytes_, rx_steered_, vlan_dropped_;
  std::vector<std::unique_ptr<Port>> ports_;
};

// "none", or "nicM" for another controller M of the board.
bool WireOf(const Board &board, const std::string &section, unsigned number, int *wire, std::string *error) {
  const std::string text = board.Text(section, "wire");
  *wire = -1;
  if (text == "none") return true;
  if (text.size() == 4 && text.compare(0, 3, "nic") == 0 && text[3] >= '0' && text[3] <= '3' &&
      static_cast<unsigned>(text[3] - '0') != number) {
    *wire = text[3] - '0';
    return true;
  }
  *error = board.Where(section, "wire") + "[" + section + "] wire must be none or another controller (nic0 to nic3)";
  return false;
}

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "gigabit");
  if (personality == "none") return nullptr;
  int wire = -1;
  if (!WireOf(c.board, c.section, c.number, &wire, error)) return nullptr;
  auto block = std::make_unique<DmaBlock>(c.machine, c.number, c.section, personality, wire,
                                          c.board.Number(c.section, "fault_tx_stall") != 0,
                                          c.board.Number(c.section, "fault_rx_crc_every"),
                                          personality == "pci" && c.board.Number(c.section, "fault_tx_fifo_busy") != 0);
  for (size_t f = 0; f < c.functions.size(); ++f) {
    if (!block->Attach(static_cast<unsigned>(f), *c.functions[f], *c.pci[f])) {
      *error = "[" + c.section + "] " + c.functions[f]->Conflict();
      return nullptr;
    }
  }
  // Only the server personality attaches VFs. Their function numbers continue after the PFs: with
  // 2 functions, VF 0 is function 2.
  if (personality == "server") {
    for (size_t n = 0; n < c.vfs.size(); ++n) {
      if (!block->AttachVf(static_cast<unsigned>(n), static_cast<unsigned>(c.functions.size() + n), *c.vfs[n],
                           *c.pci[0])) {
        *error = "[" + c.section + "] " + c.vfs[n]->Conflict();
        return nullptr;
      }
    }
  }
  return block;
}

NicBlockRegistration registration({
    "nic-gigabit-dma",
    50,
    {{"fault_tx_stall", BoardKeyKind::kNumber, "0",
      "gigabit fault: 1 the DMA engine fetches no transmit descriptor (the head stays)"},
     {"fault_rx_crc_every", BoardKeyKind::kNumber, "0",
      "gigabit fault: n every n-th received frame carries the CRC error bit and counts in 0x4000"}},
    Make,
});

}  // namespace

}  // namespace sim
