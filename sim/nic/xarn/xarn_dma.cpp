// The DMA engine of the simulated 10 GbE controllers (xarn_dma.h).
#include "sim/nic/xarn/xarn_dma.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/xarn/xarn_link.h"
#include "sim/nic/xarn/xarn_mac.h"
#include "sim/nic/xarn/xarn_packet_buffer.h"
#include "sim/nic/xarn/xarn_pools.h"
#include "sim/nic/xarn/xarn_rss.h"
#include "sim/nic/xarn/xarn_steerix.h"
#include "sim/nic/xarn/xarn_timesync.h"
#include "sim/nic/xarn/xarn_traffic_counters.h"
#include "sim/nic/xarn/xarn_vlan_checksum.h"

namespace sim {

namespace {

// Plain 32-bit storage: each register the block adds keeps what the host writes.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// SRRCTL fields: the receive buffer size in kilobytes (bits 4-0) and the descriptor type (bits
// 27-25), where any nonzero type selects the advanced write-back format.
constexpr NicField kSrrctlBufferKb{"bsizepacket", 4, 0, NicAccess::kReadWrite};
constexpr NicField kSrrctlType{"desctype", 27, 25, NicAccess::kReadWrite};
// A buffer size field of 0 means 2048-byte buffers.
constexpr uint32_t kDefaultBufferBytes = 2048, kKilobyte = 1024;
constexpr uint32_t kRxEnable = 1u << 0, kTxDmaEnable = 1u << 0, kLoopback = 1u << 15;
constexpr uint32_t kMulticastPromiscuous = 1u << 8, kUnicastPromiscuous = 1u << 9, kBroadcastAccept = 1u << 10;
// Receive address entries: the high word's bit 31 marks the entry valid and its low 16 bits hold
// address bytes 4-5.
constexpr uint32_t kFctrl = 0x05080, kAddressValid = 1u << 31, kAddressHighMask = 0xFFFF;
// Bits of a transmit descriptor's third word that tell its kind; this pattern marks a context
// descriptor.
constexpr uint32_t kKindMask = 0x20F00000u, kContext = 0x20200000u;
constexpr uint32_t kEndOfPacket = 1u << 24, kReportStatus = 1u << 27;
constexpr uint32_t kDone = 1u << 0, kStatusEndOfPacket = 1u << 1;
// The CRC error bit sits in the legacy status word (d[3]) or in the advanced one (d[2]).
constexpr uint32_t kLegacyCrcError = 0x01u << 8, kAdvancedCrcError = 1u << 24;
// The data length is the low 16 bits of d[2]; head write-back is on when bit 0 of its low address
// register is set, and the address's low two bits are ignored.
constexpr uint32_t kLengthMask = 0xFFFF, kWriteBackEnable = 1u, kWriteBackAddressMask = 3;
// FCS bytes count toward wire time only; kMaxFrame caps a gathered transmit frame.
constexpr uint32_t kFcsBytes = 4, kMaxFrame = 16384, kAddressBytes = 6;
constexpr uint32_t kLinkUp = 1u << 30;
// Bus master enable in the PCI command register; Fetch and Store refuse all DMA without it.
constexpr uint16_t kBusMaster = 0x4;
constexpr int kNoPeer = -1;

struct Queue {
  NicRegister *base_low = nullptr, *base_high = nullptr, *length = nullptr, *head = nullptr, *tail = nullptr;
  NicRegister *srrctl = nullptr, *control = nullptr, *write_back_low = nullptr, *write_back_high = nullptr;
  std::vector<uint8_t> frame;  // (transmit) the frame being gathered, across tail writes
  uint32_t context[4] = {}, first[4] = {};  // (transmit) the last context, the frame's first descriptor
  uint64_t Ring() const { return uint64_t{base_high->value()} << 32 | base_low->value(); }
  // Divides the ring length register, which counts bytes, by the descriptor size.
  uint32_t Count() const { return length->value() / XarnDma::kDescriptorBytes; }
  // A ring with no descriptors, no MAC control register, or a clear enable bit is idle.
  bool Enabled() const { return Count() != 0 && control && (control->value() & XarnDma::kQueueEnable); }
};

struct Port {
  unsigned function = 0;
  NicRegisterFile *file = nullptr;
  NicFunction *pci = nullptr;
  std::vector<Queue> tx, rx;
  // Every register this block added for the port, reset together on a device reset.
  std::vector<NicRegister *> registers;  // this block's, for the device reset
};

class XarnDmaBlock;
// Registry of engines keyed by machine and controller number; Peer scans it to find the other end
// of the cable.
std::map<std::pair<Machine *, unsigned>, XarnDmaBlock *> &Engines() {
  static std::map<std::pair<Machine *, unsigned>, XarnDmaBlock *> engines;
  return engines;
}

// Moves frames between host-memory rings and the wire. Tail writes and the DMATXCTL enable walk
// transmit rings, gather frames and Send them either to the port's own receiver (loopback) or to
// the peer controller, whose Arrive filters each frame and spreads it over receive descriptors.
class XarnDmaBlock : public NicBlock {
 public:
  XarnDmaBlock(Machine &machine, unsigned number, const std::string &section, bool xvam, int peer, uint64_t crc_every,
               bool tx_hang, bool complemented)
      : machine_(machine), number_(number), xvam_(xvam), complemented_(complemented), peer_(peer), crc_every_(crc_every),
        tx_hang_(tx_hang),
        tx_packets_(section + ".tx.packets"), tx_bytes_(section + ".tx.bytes"), rx_packets_(section + ".rx.packets"),
        rx_dropped_(section + ".rx.dropped"), descriptors_(section + ".dma.descriptors") {
    Engines()[{&machine_, number_}] = this;
  }
  ~XarnDmaBlock() override {
    Engines().erase({&machine_, number_});
    // Each port's device-reset callback captured its Port, so it is dropped before the ports go.
    for (const auto &p : ports_) XarnForgetDeviceReset(p->file);
  }

  bool Attach(unsigned function, NicRegisterFile &file, NicFunction &pci) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->function = function;
    p->file = &file;
    p->pci = &pci;
    bool ok = true;
    // xvam gets 32 transmit and 64 receive queues, the other personalities 128 of each; the first
    // failure stops adding queues.
    const uint32_t tx_queues = xvam_ ? 32 : 128, rx_queues = xvam_ ? 64 : 128;
    for (uint32_t q = 0; q < rx_queues && ok; ++q) ok = AddQueue(*p, q, false);
    for (uint32_t q = 0; q < tx_queues && ok; ++q) ok = AddQueue(*p, q, true);
    // The legacy SRRCTL window aliases the first queues' SRRCTL registers, four bytes per queue:
    // offset o maps to receive queue o/4, and writes merge data under the byte mask.
    ok = ok && file.AddWindow({"SRRCTL", XarnDma::kSrrctlLegacy, 4 * XarnDma::kSrrctlLegacyQueues,
                               [p](uint32_t o) { return p->rx[o / 4].srrctl->value(); },
                               [p](uint32_t o, uint32_t data, uint32_t mask) {
                                 NicRegister *r = p->rx[o / 4].srrctl;
                                 r->Set((r->value() & ~mask) | (data & mask));
                               }});
    ok = ok && Add(*p, {"MHADD", XarnDma::kMhadd, 0, {kKept}});
    ok = ok && Add(*p, {"DCB_TRANSMIT", XarnDma::kDcbTransmit, 0, {kKept}});
    if (xvam_) {
      ok = ok && Add(*p, {"ARBITRATION", XarnDma::kArbitrationXvam, 0, {kKept}});
    } else {
      ok = ok && Add(*p, {"ARBITRATION", XarnDma::kArbitration, 0, {kKept}});
      ok = ok && Add(*p, {"VMOLR", XarnDma::kVmolr, 0, {kKept}, nullptr, nullptr, XarnDma::kVmolrQueues, 4});
      // Turning on transmit DMA starts every transmit ring, so descriptors queued while it was off
      // go out.
      ok = ok && Add(*p, {"DMATXCTL", XarnDma::kDmaTxControl, 0, {kKept}, nullptr,
                          [this, p](NicRegister &r, const NicWrite &) {
                            if (r.value() & kTxDmaEnable)
                              for (Queue &q : p->tx) Transmit(*p, q);
                          }});
    }
    // A device reset returns this block's registers to their defaults and drops half-gathered
    // frames and contexts; the saved first descriptor is overwritten when the next frame starts.
    XarnOnDeviceReset(&file, [p] {
      for (NicRegister *r : p->registers) r->Reset();
      for (Queue &q : p->tx) {
        q.frame.clear();
        std::fill(q.context, q.context + 4, 0u);
      }
    });
    return ok;
  }

  // A frame reaches port `function`'s receiver.
  void Arrive(unsigned function, const std::vector<uint8_t> &frame) {
    Port *p = PortOf(function);
    if (!p || !(Value(*p, XarnMac::kRxctrl) & kRxEnable) || !Accepts(*p, frame)) return;
    if (XarnVlanFiltered(machine_, number_, *p->file, frame)) return;
    XarnCountTaken(*p->file, frame);
    XarnPacketBufferReceived(machine_, number_, function, frame);
    XarnTimeSyncFrame(machine_, number_, function, false, frame);
    // With fault_rx_crc = 3, the third, sixth, and so on of the frames that pass the filters are
    // flagged; received_ only counts while the fault is on.
    const bool crc_error = crc_every_ != 0 && ++received_ % crc_every_ == 0;
    const int pool = xvam_ ? XarnPools::kNoPool : XarnPools::OfFrame(*p->file, frame);
    // When the frame's pool may not receive, the scan ends and the frame counts as missed.
    for (uint32_t n = 0; n < p->rx.size() && XarnPools::MayReceive(*p->file, pool); ++n) {
      Queue &q = p->rx[n];
      if (!XarnSteerix::Takes(*p->file, frame, n)) continue;
      if (!q.Enabled() || (pool != XarnPools::kNoPool && XarnPools::OfQueue(*p->file, n) != pool) ||
          !XarnRss::Admits(*p->file, frame, n))
        continue;
      const uint32_t count = q.Count(), size = BufferBytes(q);
      // Descriptors the frame needs: a 3000-byte frame in 2048-byte buffers needs 2.
      const uint32_t needed = static_cast<uint32_t>((frame.size() + size - 1) / size);
      const uint32_t head = q.head->value(), tail = q.tail->value();
      // Descriptors the host has handed over, from head up to tail: with 8 descriptors, head 6 and
      // tail 2, that is 4. Head equal to tail gives 0, and an out-of-range pointer gives none.
      const uint32_t free = head >= count || tail >= count ? 0 : (tail + count - head) % count;
      if (free < std::max<uint32_t>(needed, 1)) continue;
      std::vector<uint8_t> landed = frame;
      // Offloads work on a copy that may change length, so the descriptor count is taken again
      // from the copy.
      const XarnReceiveMarks marks = XarnReceiveOffloads(machine_, number_, *p->file, xvam_, n, landed);
      // A refused DMA ends delivery with nothing counted, neither received nor dropped.
      if (!Deliver(*p, q, landed, size, static_cast<uint32_t>((landed.size() + size - 1) / size), crc_error, marks))
        return;
      machine_.Count(rx_packets_);
      XarnCountDelivered(*p->file, xvam_, n, frame, crc_error);
      if (!crc_error) XarnPools::CountReceived(*p->file, pool, frame);
      return;
    }
    XarnCountMissed(*p->file, xvam_);
    machine_.Count(rx_dropped_);
  }

  bool LinkUp(unsigned function) {
    Port *p = PortOf(function);
    return p && (p->file->Read(XarnLink::kLinks) & kLinkUp);
  }

 private:
  // Noting the register lets the device reset restore it.
  NicRegister *Add(Port &p, const NicRegisterSpec &spec) {
    return NicAddNoted(*p.file, spec, &p.registers);
  }

  bool AddQueue(Port &p, uint32_t q, bool transmit) {
    // Transmit rings sit at kTxBlock, receive rings below kLowRxQueues at kRxBlock and the rest at
    // kRxHighBlock; each adds kStride per queue number.
    const uint32_t block = transmit ? XarnDma::kTxBlock + XarnDma::kStride * q
                                    : (q < XarnDma::kLowRxQueues ? XarnDma::kRxBlock : XarnDma::kRxHighBlock) +
                                          XarnDma::kStride * q;
    Queue queue;
    queue.base_low = Add(p, {"QUEUE_BASE_LOW", block + XarnDma::kBaseLow, 0, {kKept}});
    queue.base_high = Add(p, {"QUEUE_BASE_HIGH", block + XarnDma::kBaseHigh, 0, {kKept}});
    queue.length = Add(p, {"QUEUE_LENGTH", block + XarnDma::kLength, 0, {kKept}});
    queue.head = Add(p, {"QUEUE_HEAD", block + XarnDma::kHead, 0, {kKept}});
    // The control register belongs to the MAC block and must already exist in the file; it is
    // looked up, not added.
    queue.control = p.file->Find(block + XarnDma::kControl);  // the MAC's descriptor control
    Port *port = &p;
    const size_t index = q;
    if (transmit) {
      queue.tail = Add(p, {"QUEUE_TAIL", block + XarnDma::kTail, 0, {kKept}, nullptr,
                           [this, port, index](NicRegister &, const NicWrite &) { Transmit(*port, port->tx[index]); }});
      queue.write_back_low = Add(p, {"HEAD_WRITE_BACK_LOW", block + XarnDma::kWriteBackLow, 0, {kKept}});
      queue.write_back_high = Add(p, {"HEAD_WRITE_BACK_HIGH", block + XarnDma::kWriteBackHigh, 0, {kKept}});
    } else {
      queue.tail = Add(p, {"QUEUE_TAIL", block + XarnDma::kTail, 0, {kKept}});
      queue.srrctl = Add(p, {"SRRCTL", block + XarnDma::kSrrctl, 0, {kKept}});
    }
    bool ok = queue.base_low && queue.base_high && queue.length && queue.head && queue.tail && queue.control;
    ok = ok && (transmit ? queue.write_back_low && queue.write_back_high : queue.srrctl != nullptr);
    (transmit ? p.tx : p.rx).push_back(queue);
    return ok;
  }

  static uint32_t Index(const Port &p, const Queue &q) { return static_cast<uint32_t>(&q - p.tx.data()); }

  // xvam rings send whenever enabled; the others also need the DMATXCTL enable and pool
  // permission. The hang fault stops all transmit.
  bool Transmitting(const Port &p, const Queue &q) const {
    if (tx_hang_ || !q.Enabled()) return false;
    if (xvam_) return true;
    return (Value(p, XarnDma::kDmaTxControl) & kTxDmaEnable) && XarnPools::MaySend(*p.file, Index(p, q));
  }

  // Walks descriptors from head to tail while both stay inside the ring; a refused fetch or store
  // stops the walk with head left where it got to.
  void Transmit(Port &p, Queue &q) {
    if (!Transmitting(p, q)) return;
    const uint32_t count = q.Count();
    uint32_t head = q.head->value();
    while (head < count && head != q.tail->value() && q.tail->value() < count) {
      uint32_t d[4];
      const uint64_t slot = q.Ring() + uint64_t{head} * XarnDma::kDescriptorBytes;
      if (!Fetch(p, slot, d, sizeof(d))) return;
      XarnDescriptorFetched(machine_, number_, p.function, true, static_cast<uint32_t>(&q - p.tx.data()), head, d);
      Complement(d);
      machine_.clock().Advance(XarnDma::kDescriptorNs);
      machine_.Count(descriptors_);
      // A context descriptor carries the next data descriptor's offload settings; the engine
      // applies none, so it is taken and passed over.
      const bool context = (d[2] & kKindMask) == kContext;
      // A context descriptor is saved into context, and the first data descriptor of a new frame
      // into first; both go to XarnInsertTag at the end of the packet.
      if (context || q.frame.empty()) std::copy(d, d + 4, context ? q.context : q.first);
      if (!context) {
        const uint32_t length = d[2] & kLengthMask;
        const size_t at = q.frame.size();
        // A frame that would exceed kMaxFrame loses its gathered bytes; the descriptor is still
        // consumed.
        if (at + length > kMaxFrame) {
          q.frame.clear();  // too long for the wire: the frame is dropped, the descriptor done
        } else {
          q.frame.resize(at + length);
          if (!Fetch(p, uint64_t{d[1]} << 32 | d[0], q.frame.data() + at, length)) return;
        }
      }
      head = head + 1 == count ? 0 : head + 1;
      q.head->Set(head);
      // With head write-back on, the new head goes to host memory instead of any done bit;
      // otherwise only descriptors asking for status get done set in their fourth word.
      if (q.write_back_low->value() & kWriteBackEnable) {
        const uint64_t address =
            (uint64_t{q.write_back_high->value()} << 32 | q.write_back_low->value()) & ~uint64_t{kWriteBackAddressMask};
        if (!Store(p, address, &head, sizeof(head))) return;
        machine_.clock().Advance(XarnDma::kDescriptorNs);
      } else if (d[2] & kReportStatus) {
        d[3] |= kDone;
        // Revision-0 xvam rings hold inverted words, so the status is inverted before it is
        // stored.
        const uint32_t done = complemented_ ? ~d[3] : d[3];
        if (!Store(p, slot + 3 * sizeof(uint32_t), &done, sizeof(done))) return;
        machine_.clock().Advance(XarnDma::kDescriptorNs);
      }
      if (!context && (d[2] & kEndOfPacket)) {
        std::vector<uint8_t> frame;
        // Swapping leaves the queue's buffer empty for the next frame; an emptied frame sends
        // nothing.
        frame.swap(q.frame);
        if (frame.empty()) continue;
        XarnInsertTag(machine_, number_, q.context, q.first, frame);
        if (!xvam_) XarnPools::CountSent(*p.file, Index(p, q), frame.size());
        Send(p, Index(p, q), frame);
      }
    }
  }

  void Send(Port &p, uint32_t queue, const std::vector<uint8_t> &frame) {
    machine_.Count(tx_packets_);
    machine_.Count(tx_bytes_, frame.size());
    XarnCountSent(*p.file, xvam_, queue, frame);
    XarnPacketBufferSent(machine_, number_, p.function, frame);
    XarnTimeSyncFrame(machine_, number_, p.function, true, frame);
    // Wire time covers the frame plus FCS: a 60-byte frame costs 64 × kWireNsPerFiveBytes / 5 ns.
    machine_.clock().Advance((frame.size() + kFcsBytes) * XarnDma::kWireNsPerFiveBytes / 5);
    // Loopback turns the frame back to this port's own receiver, and it never reaches the peer.
    if (Value(p, XarnMac::kHlreg0) & kLoopback) {
      Arrive(p.function, frame);
      return;
    }
    XarnDmaBlock *peer = Peer();
    // The frame arrives on the peer's port with the same function number, and only while both
    // links are up.
    if (peer && LinkUp(p.function) && peer->LinkUp(p.function)) peer->Arrive(p.function, frame);
  }

  // The controller at the other end of the cable: the one this one names, or one naming this one.
  XarnDmaBlock *Peer() {
    for (auto &[key, engine] : Engines()) {
      if (key.first != &machine_ || engine == this) continue;
      if (peer_ == static_cast<int>(key.second) || engine->peer_ == static_cast<int>(number_)) return engine;
    }
    return nullptr;
  }

  // Spreads the frame over needed descriptors from head, each buffer taking up to size bytes, and
  // writes each descriptor back; only the last carries end of packet, the CRC flag and the offload
  // marks. A refused DMA returns false with earlier pieces already written and head past them.
  bool Deliver(Port &p, Queue &q, const std::vector<uint8_t> &frame, uint32_t size, uint32_t needed, bool crc_error,
               const XarnReceiveMarks &marks) {
    const bool advanced = q.srrctl->Get(kSrrctlType) != 0;
    const uint32_t count = q.Count();
    uint32_t index = q.head->value();
    for (uint32_t part = 0; part < needed; ++part) {
      uint32_t d[4];
      const uint64_t slot = q.Ring() + uint64_t{index} * XarnDma::kDescriptorBytes;
      if (!Fetch(p, slot, d, sizeof(d))) return false;
      XarnDescriptorFetched(machine_, number_, p.function, false, static_cast<uint32_t>(&q - p.rx.data()), index, d);
      Complement(d);
      machine_.clock().Advance(XarnDma::kDescriptorNs);
      machine_.Count(descriptors_);
      const uint64_t buffer = uint64_t{d[1]} << 32 | d[0];
      const size_t offset = size_t{part} * size;
      // 3000 bytes in 2048-byte buffers: piece 0 is 2048 bytes, piece 1 is 952.
      const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, frame.size() - offset));
      if (!Store(p, buffer, frame.data() + offset, length)) return false;
      const bool last = part + 1 == needed;
      const uint32_t status = kDone | (last ? kStatusEndOfPacket : 0);
      if (advanced) {
        // Advanced write-back clears the address words and puts status in d[2] and length in d[3];
        // legacy keeps the addresses and puts length in d[2] and status in d[3].
        d[0] = d[1] = 0;
        d[2] = status | (last && crc_error ? kAdvancedCrcError : 0);
        d[3] = length;
      } else {
        d[2] = length;
        d[3] = status | (last && crc_error ? kLegacyCrcError : 0);
      }
      if (last) XarnMarkReceived(marks, advanced, d);
      Complement(d);
      if (!Store(p, slot, d, sizeof(d))) return false;
      machine_.clock().Advance(XarnDma::kDescriptorNs);
      index = index + 1 == count ? 0 : index + 1;
      q.head->Set(index);
    }
    return true;
  }

  // Frames shorter than an address are refused. Broadcast follows only its accept bit; multicast
  // (low bit of byte 0) and unicast pass in their promiscuous modes. Otherwise the destination
  // must match a valid entry of the receive address table, which uses 8 bytes per entry.
  bool Accepts(const Port &p, const std::vector<uint8_t> &frame) const {
    if (frame.size() < kAddressBytes) return false;
    const uint32_t fctrl = Value(p, kFctrl);
    const bool broadcast = std::all_of(frame.begin(), frame.begin() + kAddressBytes, [](uint8_t b) { return b == 0xFF; });
    if (broadcast) return (fctrl & kBroadcastAccept) != 0;
    if (frame[0] & 1) {
      if (fctrl & kMulticastPromiscuous) return true;
    } else if (fctrl & kUnicastPromiscuous) {
      return true;
    }
    const uint32_t table = xvam_ ? XarnMac::kReceiveAddressLegacy : XarnMac::kReceiveAddress;
    const uint32_t entries = xvam_ ? XarnMac::kLegacyAddresses : XarnMac::kAddresses;
    // 00:11:22:33:44:55 packs to low 0x33221100 and high 0x5544.
    const uint32_t low = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<uint32_t>(frame[3]) << 24;
    const uint32_t high = frame[4] | frame[5] << 8;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t rah = Value(p, table + 8 * i + 4);
      if ((rah & kAddressValid) && Value(p, table + 8 * i) == low && (rah & kAddressHighMask) == high) return true;
    }
    return false;
  }

  // The first generation's revision 0 keeps its descriptors bit-inverted in host memory.
  void Complement(uint32_t (&d)[4]) const {
    if (complemented_)
      for (uint32_t &word : d) word = ~word;
  }

  // A field of 4 gives 4096-byte buffers.
  static uint32_t BufferBytes(const Queue &q) {
    const uint32_t kb = q.srrctl->Get(kSrrctlBufferKb);
    return kb != 0 ? kb * kKilobyte : kDefaultBufferBytes;
  }

  static uint32_t Value(const Port &p, uint32_t offset) {
    return NicValue(*p.file, offset);
  }

  // Zero-length transfers succeed without checks; otherwise bus mastering must be on and the whole
  // range must be RAM.
  bool Fetch(Port &p, uint64_t address, void *buffer, size_t length) {
    if (length == 0) return true;
    if ((p.pci->Get(NicFunction::kCommand, 2) & kBusMaster) == 0 || !machine_.IsRam(address, length)) return false;
    machine_.ReadPhysical(address, buffer, length);
    return true;
  }
  bool Store(Port &p, uint64_t address, const void *buffer, size_t length) {
    if (length == 0) return true;
    if ((p.pci->Get(NicFunction::kCommand, 2) & kBusMaster) == 0 || !machine_.IsRam(address, length)) return false;
    machine_.WritePhysical(address, buffer, length);
    return true;
  }

  Port *PortOf(unsigned function) {
    for (auto &p : ports_)
      if (p->function == function) return p.get();
    return nullptr;
  }

  Machine &machine_;
  unsigned number_;
  bool xvam_;
  bool complemented_;
  int peer_;
  uint64_t crc_every_;
  bool tx_hang_;
  // Frames that passed the filters while the CRC fault is on, used to pick every nth one.
  uint64_t received_ = 0;
  std::string tx_packets_, tx_bytes_, rx_packets_, rx_dropped_, descriptors_;
  std::vector<std::unique_ptr<Port>> ports_;
};

// "none", or the number M (0 to 3) of another controller of the board.
bool PeerOf(const Board &board, const std::string &section, unsigned number, int *peer, std::string *error) {
  const std::string text = board.Text(section, "link_peer");
  *peer = kNoPeer;
  if (text == "none") return true;
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '3' && static_cast<unsigned>(text[0] - '0') != number) {
    *peer = text[0] - '0';
    return true;
  }
  *error = board.Where(section, "link_peer") + "[" + section + "] link_peer must be none or another controller (0 to 3)";
  return false;
}

// An unknown personality returns null without an error, leaving the MAC core to report it; only
// xvam revision 0 gets complemented descriptors, and each function gets one Attach.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  // The MAC core checks the personality's name and refuses a bad one.
  if (personality != "xvam" && personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  int peer = kNoPeer;
  if (!PeerOf(c.board, c.section, c.number, &peer, error)) return nullptr;
  auto block = std::make_unique<XarnDmaBlock>(c.machine, c.number, c.section, personality == "xvam", peer,
                                              c.board.Number(c.section, "fault_rx_crc"),
                                              c.board.Number(c.section, "fault_tx_hang") != 0,
                                              personality == "xvam" && c.board.Number(c.section, "revision_id") == 0);
  for (size_t f = 0; f < c.functions.size(); ++f) {
    if (!block->Attach(static_cast<unsigned>(f), *c.functions[f], *c.pci[f])) {
      *error = "[" + c.section + "] " + c.functions[f]->Conflict();
      return nullptr;
    }
  }
  return block;
}

NicBlockRegistration registration({
    "nic-xarn-dma",
    26,
    {{"link_peer", BoardKeyKind::kText, "none",
      "xarn: the cable: none, or the number M of the controller [nicM] whose same port it joins"},
     {"fault_tx_hang", BoardKeyKind::kNumber, "0",
      "xarn fault: 1 the DMA engine fetches no transmit descriptor (the head stays)"}},
    Make,
});

}  // namespace

}  // namespace sim
