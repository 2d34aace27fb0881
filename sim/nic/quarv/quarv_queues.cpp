/*
 * Runs the queues of a simulated controller's PFs. AttachPf declares each PF's registers: the
 * memory-cache segment table, object sizes, queue enable and tail, and port mode. Translate turns
 * a function-space address into a physical one through that table. A queue's context is read when
 * it turns on. A tail write sets a transmit deadline on a shared clock listener, and OnClock then
 * walks the ring, builds frames from descriptors and passes them to Send for VLAN, segmentation,
 * checksum and FCS work. Send delivers to a capture file, a VSI, or Receive, which fills ring 0 of
 * the target PF.
 */
#include "sim/nic/quarv/quarv_queues.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sim {

namespace {

// Registers that only store what is written use this one 32-bit read/write field.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Software writes bit 0 to ask for a queue on or off; bit 2 is read-only and changes only when
// Settle applies that request.
constexpr NicField kEnableRequest{"enable_request", 0, 0, NicAccess::kReadWrite};
constexpr NicField kEnabled{"enabled", 2, 2, NicAccess::kReadOnly};
constexpr NicField kReadOnlyValue{"value", 31, 0, NicAccess::kReadOnly};
// The tail is 13 bits, so at most 8191; Transmit and Receive take it modulo the ring length.
constexpr NicField kTail{"tail", 12, 0, NicAccess::kReadWrite};
constexpr NicField kLoopback{"loopback", 15, 15, NicAccess::kReadWrite};

// Registers (quarv_queues.h).
constexpr uint32_t kSdHigh = 0xC0200, kSdLow = 0xC0100, kSdCommand = 0xC0000, kPdInvalidate = 0xC0300;
// One copy per HMC function at base + 4n, where n is the function number that the SDCMD write hook
// gets from r.index().
constexpr uint32_t kFnSdHigh = 0xC81C0, kFnSdLow = 0xC80C0, kFnSdCommand = 0xC7FC0, kFnPdInvalidate = 0xC82C0;
constexpr uint32_t kHmcFunctions = 16;
// Segment and page registers of every HMC function: the PFs' and the virtual functions' (16-46).
constexpr uint32_t kSdFunctions = 47;
// Read-only registers that report the constants from quarv_queues.h.
constexpr uint32_t kLanQueuesMaxReg = 0xC2008, kTxSizeReg = 0xC2004, kRxSizeReg = 0xC200C, kFcoeSizeReg = 0xC2010,
                   kFcoeFilterSizeReg = 0xC2018, kFcoeMaxReg = 0xC2014;
// Each object register has one copy per function at + 4n; ReadContext reads the LAN copies of this
// PF at + 4 * pf.number.
constexpr uint32_t kTxBase = 0xC6200, kTxCount = 0xC6300, kRxBase = 0xC6400, kRxCount = 0xC6500;
constexpr uint32_t kObjectRegisters[] = {0xC6200, 0xC6300, 0xC6400, 0xC6500, 0xC6600, 0xC6700, 0xC6800, 0xC6900};
constexpr uint32_t kTxEnable = 0x100000, kRxEnable = 0x120000, kTxControl = 0x104000, kTxTail = 0x108000,
                   kRxTail = 0x128000, kRxTuning = 0x38480, kRxQueueTuning = 0x3A000, kPortLoopback = 0x1E2000;
// An SDCMD write acts only with bit 31 set, and bits 11:0 pick the segment; in SDDATALOW, bit 0
// marks the segment valid and bit 1 direct.
constexpr uint32_t kSdCommandWrite = 0x80000000u, kSdIndexMask = 0xFFF, kSdValid = 0x1, kSdDirect = 0x2;
// A segment covers 2 MiB (1 << 21) of 4 KiB pages, which is 512 page descriptors; kDirectMask is
// 0x1FFFFF, the offset inside a direct segment.
constexpr uint32_t kPageMask = 0xFFF, kPdShift = 16;
constexpr unsigned kSdShift = 21, kPageShift = 12, kPdPerSd = 512;
constexpr uint64_t kDirectMask = (1ull << kSdShift) - 1;
// Object bases count 512-byte units, ring bases 128-byte units, and receive buffer sizes 128-byte
// units.
constexpr uint32_t kObjectAlign = 512, kRingAlign = 128, kBufferUnit = 128;

// Context fields (bit position, width).
struct Bits {
  // A context field begins at bit lsb of the context bytes, numbered from bit 0 of byte 0 upward,
  // and is width bits long.
  unsigned lsb, width;
};
constexpr Bits kCtxBase{32, 57}, kTxStamp{90, 1}, kTxQlen{161, 13}, kTxHeadWbOn{160, 1}, kTxHeadWbAddr{192, 64};
constexpr Bits kRxQlen{89, 13}, kRxBuffer{102, 7}, kRxWide{116, 1}, kRxStrip{117, 1}, kRxMax{174, 14};

// Descriptors.
constexpr uint64_t kTypeMask = 0xF, kTypeData = 0x0, kTypeContext = 0x1, kTypeDone = 0xF;
// Flags of a data descriptor's second quadword.
constexpr uint64_t kEop = 0x10, kReportStatus = 0x20, kInsertCrc = 0x40, kInsertVlan = 0x80;
constexpr uint64_t kIpTypeMask = 0x600, kIpv4WithChecksum = 0x600, kL4TypeMask = 0x3000, kL4Tcp = 0x1000,
                   kL4Udp = 0x3000;
constexpr unsigned kSizeShift = 34, kVlanShift = 48, kTargetShift = 50;
// kTso is bit 4, the same bit as kEop, but it is tested only on context descriptors. The MSS and
// the target VSI both come from the 14 bits at bit 50.
constexpr uint64_t kSizeMask = 0x3FFF, kTso = 0x10, kSwitchModeMask = 0x300, kSwitchToVsi = 0x300,
                   kTargetMask = 0x3FFF;
// Receive status quadword: done, end of packet, CRC error at bit 19, and the written length from
// bit 38.
constexpr uint64_t kRxDone = 0x1, kRxEop = 0x2, kRxCrcError = 1ull << 19;
constexpr unsigned kRxLengthShift = 38;
constexpr uint32_t kDescriptorBytes = 16, kWideDescriptorBytes = 32;
// A target at or above 512 is a VSI, and target - 512 is the PF number that receives the frame.
constexpr uint16_t kVsiSeidBase = 512;

// Frames.
constexpr size_t kMacBytes = 6, kEthernetHeader = 14, kVlanTagBytes = 4, kFcsBytes = 4;
constexpr uint16_t kVlanType = 0x8100, kIpv4Type = 0x0800, kVlanIdMask = 0x0FFF;
constexpr uint8_t kTcp = 6, kUdp = 17;

// Gathers the bits one at a time, so a field may cross byte borders. Bits past the end of the
// context read 0. Example: kRxBuffer (102, 7) takes bits 6-7 of byte 12 and bits 0-4 of byte 13.
uint64_t Field(const std::vector<uint8_t> &context, Bits b) {
  uint64_t value = 0;
  for (unsigned i = 0; i < b.width; ++i) {
    const unsigned bit = b.lsb + i;
    if (bit / 8 < context.size() && (context[bit / 8] >> (bit % 8) & 1)) value |= 1ull << i;
  }
  return value;
}

// Table-driven reflected CRC-32 with an all-ones start and an inverted result. The table is built
// once, on the first call, as a static local. Send appends the result low byte first.
uint32_t Crc32(const uint8_t *data, size_t length) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Frame fields are big-endian, as on the wire.
uint16_t Get16(const std::vector<uint8_t> &f, size_t at) { return static_cast<uint16_t>(f[at] << 8 | f[at + 1]); }
void Put16(std::vector<uint8_t> &f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v >> 8);
  f[at + 1] = static_cast<uint8_t>(v);
}
// Adds 16-bit words for an Internet checksum; an odd last byte counts as the high byte of a word.
// Example: length 3 adds the word at 0..1, then byte 2 << 8.
uint32_t Sum16(const std::vector<uint8_t> &f, size_t at, size_t length, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < length; i += 2) sum += Get16(f, at + i);
  if (length % 2) sum += uint32_t{f[at + length - 1]} << 8;
  return sum;
}
// Folds the carries back into the low 16 bits and complements. Example: 0x1FFFE folds to 0xFFFF,
// giving 0.
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Where a frame's IPv4 header starts; 0 when it carries none.
size_t Ipv4At(const std::vector<uint8_t> &f) {
  // Skips at most one 802.1Q tag and needs 20 bytes after the ethertype. A real start is at least
  // 14, so 0 can mean "none".
  size_t at = 2 * kMacBytes;
  if (f.size() >= at + 2 && Get16(f, at) == kVlanType) at += kVlanTagBytes;
  if (f.size() < at + 2 + 20 || Get16(f, at) != kIpv4Type) return 0;
  return at + 2;
}

void FillIpChecksum(std::vector<uint8_t> &f) {
  const size_t ip = Ipv4At(f);
  if (ip == 0) return;
  const size_t ihl = (f[ip] & 0xF) * 4u;
  if (ip + ihl > f.size()) return;
  // The old checksum is cleared first so the sum does not include it.
  Put16(f, ip + 10, 0);
  Put16(f, ip + 10, Fold(Sum16(f, ip, ihl)));
}

void FillL4Checksum(std::vector<uint8_t> &f, uint8_t protocol) {
  const size_t ip = Ipv4At(f);
  // Only acts when the IPv4 protocol byte matches the requested L4 type.
  if (ip == 0 || f[ip + 9] != protocol) return;
  const size_t ihl = (f[ip] & 0xF) * 4u, l4 = ip + ihl;
  const size_t total = Get16(f, ip + 2);
  // The L4 length comes from the IP total length, so padding after the datagram is left out of the
  // sum.
  if (total < ihl || ip + total > f.size()) return;
  const size_t length = total - ihl, field = l4 + (protocol == kTcp ? 16 : 6);
  if (field + 2 > f.size()) return;
  Put16(f, field, 0);
  // The pseudo-header sum covers the source and destination addresses (8 bytes from ip + 12), the
  // protocol and the L4 length.
  uint32_t sum = Sum16(f, ip + 12, 8) + protocol + static_cast<uint32_t>(length);
  uint16_t checksum = Fold(Sum16(f, l4, length, sum));
  // For UDP a result of 0 is sent as 0xFFFF, because 0 in UDP means no checksum.
  if (protocol == kUdp && checksum == 0) checksum = 0xFFFF;
  Put16(f, field, checksum);
}

}  // namespace

// A frame being assembled from a queue's descriptors.
struct QuarvQueueEngine::Frame {
  std::vector<uint8_t> bytes;
  // Offload flags are ORed over all of the frame's data descriptors.
  bool crc = false, vlan = false, ip_checksum = false;
  uint16_t vlan_tag = 0;
  uint8_t l4 = 0;
  uint32_t mss = 0;  // 0: no segmentation
  // -1 sends the frame to the wire; 512 and above go to a VSI.
  int target_vsi = -1;
  bool stamp = false;  // sent from a queue whose context asks for transmit time stamps
};

struct QuarvQueueEngine::Pf {
  unsigned number = 0;
  NicRegisterFile *file = nullptr;
  // Segment table: index -> {valid, direct, address}.
  struct Sd {
    bool valid = false, direct = false;
    uint64_t address = 0;
  };
  // Keyed by the 12-bit index of the SDCMD write; missing or invalid segments fail translation.
  std::map<uint32_t, Sd> sds;
  // Emptied on every segment write; PDINV removes one page.
  std::map<uint32_t, uint64_t> held_pds;  // page -> the page descriptor the controller read
  // Both are sized min(config_.queues, kLanQueuesMax) and are indexed by queue number.
  std::vector<Queue> tx, rx;
  // Kept across Transmit calls, so a frame may span several tail writes. The PF has one of each,
  // shared by all its transmit queues.
  Frame assembling;
  Frame pending_context;  // what a context descriptor said of the next frame
  bool have_context = false;
};

QuarvQueueEngine::QuarvQueueEngine(Machine &machine, const QuarvQueueEngineConfig &config)
    : machine_(machine),
      config_(config),
      tx_frames_(config.counter_prefix + ".tx.frames"),
      tx_bytes_(config.counter_prefix + ".tx.bytes"),
      rx_frames_(config.counter_prefix + ".rx.frames"),
      rx_dropped_(config.counter_prefix + ".rx.dropped"),
      rx_filtered_(config.counter_prefix + ".rx.filtered"),
      hmc_faults_(config.counter_prefix + ".hmc.faults"),
      sd_writes_(config.counter_prefix + ".hmc.sd_writes"),
      dma_faults_(config.counter_prefix + ".tx.dma_faults") {
  // The deadline stays kNever until a tail write on a running transmit queue.
  listener_ = machine_.clock().AddListener([this](uint64_t now) { OnClock(now); }, Clock::kNever);
  if (!config_.capture_path.empty()) {
    capture_ = std::fopen(config_.capture_path.c_str(), "wb");
    // If the file cannot be opened, capture is just off.
    if (capture_ != nullptr) {
      // pcap: magic, version 2.4, zone 0, accuracy 0, snap length, Ethernet.
      const uint32_t header[] = {0xA1B2C3D4u, 0x00040002u, 0, 0, 65535, 1};
      std::fwrite(header, sizeof(header), 1, capture_);
    }
  }
}

QuarvQueueEngine::~QuarvQueueEngine() {
  machine_.clock().RemoveListener(listener_);
  if (capture_ != nullptr) std::fclose(capture_);
}

// Stores the Pf in pfs_[number] only after every register is declared. The hooks keep the raw
// pointer p, which stays valid because the unique_ptr owning it is moved, not copied. A refused
// declaration makes the result false, but the rest are still declared.
bool QuarvQueueEngine::AttachPf(NicRegisterFile &file, unsigned number) {
  auto pf = std::make_unique<Pf>();
  Pf *p = pf.get();
  p->number = number;
  p->file = &file;
  const uint32_t queues = std::min(config_.queues, kLanQueuesMax);
  p->tx.resize(queues);
  p->rx.resize(queues);
  // Every SDCMD write with bit 31 set is counted, even for a function with no PF. Example: high
  // 0x1 and low 0x2003 give a valid direct segment at 0x1_0000_2000. The page cache is emptied
  // because earlier page descriptors may no longer apply.
  auto set_sd = [this](unsigned owner, uint32_t command, uint32_t high, uint32_t low) {
    if ((command & kSdCommandWrite) == 0) return;
    machine_.Count(sd_writes_);
    // Functions without a PF of their own keep their registers only.
    if (owner >= pfs_.size() || !pfs_[owner]) return;
    Pf::Sd &sd = pfs_[owner]->sds[command & kSdIndexMask];
    sd.valid = (low & kSdValid) != 0;
    sd.direct = (low & kSdDirect) != 0;
    sd.address = uint64_t{high} << 32 | (low & ~kPageMask);
    pfs_[owner]->held_pds.clear();
  };
  auto drop_pd = [this](unsigned owner, uint32_t value) {
    // The page number is the PDINV value shifted right by 16.
    if (owner < pfs_.size() && pfs_[owner]) pfs_[owner]->held_pds.erase(value >> kPdShift);
  };
  bool ok = true;
  // Add is written before && so it runs even after an earlier failure.
  auto add = [&](const NicRegisterSpec &spec) { ok = file.Add(spec) != nullptr && ok; };
  add({"PFHMC_SDDATAHIGH", kSdHigh, 0, {kKept}});
  add({"PFHMC_SDDATALOW", kSdLow, 0, {kKept}});
  // The PF's own command register takes this PF's data registers and applies to this PF's table.
  add({"PFHMC_SDCMD", kSdCommand, 0, {kKept}, nullptr, [&file, set_sd, number](NicRegister &r, const NicWrite &) {
         set_sd(number, r.value(), file.Find(kSdHigh)->value(), file.Find(kSdLow)->value());
       }});
  add({"PFHMC_PDINV", kPdInvalidate, 0, {kKept}, nullptr,
       [drop_pd, number](NicRegister &r, const NicWrite &) { drop_pd(number, r.value()); }});
  add({"GLHMC_SDDATAHIGH", kFnSdHigh, 0, {kKept}, nullptr, nullptr, kSdFunctions});
  add({"GLHMC_SDDATALOW", kFnSdLow, 0, {kKept}, nullptr, nullptr, kSdFunctions});
  // r.index() is the function number, and the data registers of that function sit at + 4 * fn.
  // Only functions that have a Pf in pfs_ get a segment table.
  add({"GLHMC_SDCMD", kFnSdCommand, 0, {kKept}, nullptr,
       [&file, set_sd](NicRegister &r, const NicWrite &) {
         const uint32_t fn = r.index();
         set_sd(fn, r.value(), file.Find(kFnSdHigh + 4 * fn)->value(), file.Find(kFnSdLow + 4 * fn)->value());
       },
       kSdFunctions});
  add({"GLHMC_PDINV", kFnPdInvalidate, 0, {kKept}, nullptr,
       [drop_pd](NicRegister &r, const NicWrite &) { drop_pd(r.index(), r.value()); }, kSdFunctions});
  add({"GLHMC_LANQMAX", kLanQueuesMaxReg, kLanQueuesMax, {kReadOnlyValue}});
  add({"GLHMC_LANTXOBJSZ", kTxSizeReg, kTxSizeCode, {kReadOnlyValue}});
  add({"GLHMC_LANRXOBJSZ", kRxSizeReg, kRxSizeCode, {kReadOnlyValue}});
  add({"GLHMC_FCOEDDPOBJSZ", kFcoeSizeReg, kFcoeContextSizeCode, {kReadOnlyValue}});
  add({"GLHMC_FCOEFOBJSZ", kFcoeFilterSizeReg, kFcoeFilterSizeCode, {kReadOnlyValue}});
  add({"GLHMC_FCOEMAX", kFcoeMaxReg, kFcoeContextsMax, {kReadOnlyValue}});
  // 8 object registers with 16 copies each; the LAN base and count among them feed ReadContext.
  for (uint32_t offset : kObjectRegisters) add({"GLHMC_OBJECT", offset, 0, {kKept}, nullptr, nullptr, kHmcFunctions});
  // The port mode register keeps every bit; bit 15 (kLoopback) loops the port.
  add({"PRT_MODE", kPortLoopback, 0, {kKept}});
  add({"RX_TUNING", kRxTuning, 0, {kKept}});
  // With zero queues, no queue registers are declared and the vectors stay empty.
  if (queues != 0) {
    for (bool tx : {true, false}) {
      add({tx ? "QTX_ENA" : "QRX_ENA", tx ? kTxEnable : kRxEnable, 0, {kEnableRequest, kEnabled},
           [this, p, tx](NicRegister &r) { Settle(*p, tx, r.index()); },
           [this, p, tx](NicRegister &r, const NicWrite &w) {
             // Only a change of the request bit starts the timer, so rewriting the same value does
             // not push change_due later.
             if (NicWritten(w, kEnableRequest) != kEnableRequest.Get(w.before)) OnEnableWrite(*p, tx, r.index());
           },
           queues});
      // A receive tail write only records the tail. A transmit tail write on a running queue sets
      // the transmit time to now + tx_latency_ns, and each later write moves it later.
      add({tx ? "QTX_TAIL" : "QRX_TAIL", tx ? kTxTail : kRxTail, 0, {kTail}, nullptr,
           [this, p, tx](NicRegister &r, const NicWrite &) {
             Queue &q = (tx ? p->tx : p->rx)[r.index()];
             q.tail = r.Get(kTail);
             if (tx && q.up) {
               q.tx_due = machine_.clock().NowNs() + config_.tx_latency_ns;
               Reschedule();
             }
           },
           queues});
    }
    add({"QTX_CTL", kTxControl, 0, {kKept}, nullptr, nullptr, queues});
    add({"RX_QUEUE_TUNING", kRxQueueTuning, 0, {kKept}, nullptr, nullptr, queues});
    // Pointers kept for Settle and ResetPf, which read and set the enable bits directly.
    for (uint32_t q = 0; q < queues; ++q) {
      p->tx[q].enable = file.Find(kTxEnable + 4 * q);
      p->rx[q].enable = file.Find(kRxEnable + 4 * q);
    }
  }
  // Indexed by PF number; unattached numbers stay null.
  if (pfs_.size() <= number) pfs_.resize(number + 1);
  pfs_[number] = std::move(pf);
  return ok;
}

void QuarvQueueEngine::ResetPf(unsigned number) {
  if (number >= pfs_.size() || !pfs_[number]) return;
  Pf &pf = *pfs_[number];
  pf.sds.clear();
  pf.held_pds.clear();
  // Queue state is cleared, but the register pointer found at attach time is kept.
  for (auto *queues : {&pf.tx, &pf.rx})
    for (Queue &q : *queues) {
      NicRegister *enable = q.enable;
      q = Queue{};
      q.enable = enable;
    }
  pf.assembling = Frame{};
  // pending_context is left as is, but with have_context false it is never used.
  pf.have_context = false;
}

void QuarvQueueEngine::Reset() {
  for (unsigned n = 0; n < pfs_.size(); ++n) ResetPf(n);
  // All tx_due are now kNever, so this clears the listener's deadline.
  Reschedule();
}

// fpm >> 21 picks the segment. Direct: pa = address + the low 21 bits. Paged: the descriptor for
// page fpm >> 12 is read at address + (page % 512) * 8, needs bit 0 set, and is cached. Example:
// fpm 0x300123 is page 0x300, read at address + 2048, pa = (pd & ~0xFFF) + 0x123.
bool QuarvQueueEngine::Translate(Pf &pf, uint64_t fpm, uint64_t *pa) {
  auto sd = pf.sds.find(static_cast<uint32_t>(fpm >> kSdShift));
  if (sd == pf.sds.end() || !sd->second.valid) return false;
  if (sd->second.direct) {
    *pa = sd->second.address + (fpm & kDirectMask);
    return true;
  }
  const uint32_t page = static_cast<uint32_t>(fpm >> kPageShift);
  auto held = pf.held_pds.find(page);
  uint64_t pd = 0;
  if (held != pf.held_pds.end()) {
    pd = held->second;
  } else {
    const uint64_t at = sd->second.address + (page % kPdPerSd) * sizeof(uint64_t);
    if (!machine_.IsRam(at, sizeof(pd))) return false;
    machine_.ReadPhysical(at, &pd, sizeof(pd));
    if ((pd & 1) == 0) return false;
    pf.held_pds[page] = pd;
  }
  *pa = (pd & ~uint64_t{kPageMask}) + (fpm & kPageMask);
  return true;
}

bool QuarvQueueEngine::Backed(unsigned pf, uint64_t fpm) {
  uint64_t pa = 0;
  // True only when the address translates and its first byte is RAM.
  return pf < pfs_.size() && pfs_[pf] && Translate(*pfs_[pf], fpm, &pa) && machine_.IsRam(pa, 1);
}

// Uses the LAN base and count registers of function pf.number. Context i is at base * 512 + i *
// size, with i = pf.number * config_.queues + q. Example: PF 1, 64 queues, q 3 gives 67. It fails
// when i >= count, the address does not translate, or it is not wholly in RAM.
bool QuarvQueueEngine::ReadContext(Pf &pf, bool tx, uint32_t q, std::vector<uint8_t> *context) {
  const uint32_t fn = 4 * pf.number;
  const uint32_t base = pf.file->Find((tx ? kTxBase : kRxBase) + fn)->value();
  const uint32_t count = pf.file->Find((tx ? kTxCount : kRxCount) + fn)->value();
  const uint32_t size = 1u << (tx ? kTxSizeCode : kRxSizeCode);
  const uint32_t index = pf.number * config_.queues + q;
  uint64_t pa = 0;
  if (index >= count || !Translate(pf, uint64_t{base} * kObjectAlign + uint64_t{index} * size, &pa) ||
      !machine_.IsRam(pa, size))
    return false;
  context->resize(size);
  machine_.ReadPhysical(pa, context->data(), size);
  return true;
}

// The change is due queue_enable_ns from now. With enable_never, or disable_never on a running
// queue, it stays kNever, so bit 2 never follows. Nothing is scheduled on the clock; Settle looks
// at change_due when its hook runs.
void QuarvQueueEngine::OnEnableWrite(Pf &pf, bool tx, uint32_t q) {
  Queue &queue = (tx ? pf.tx : pf.rx)[q];
  const bool stuck = config_.enable_never || (config_.disable_never && queue.up);
  queue.change_due = stuck ? Clock::kNever : machine_.clock().NowNs() + config_.queue_enable_ns;
}

// Bit 2 catches up with bit 0 once the change is due; turning on reads the context.
void QuarvQueueEngine::Settle(Pf &pf, bool tx, uint32_t q) {
  Queue &queue = (tx ? pf.tx : pf.rx)[q];
  // Until the change is due, bit 2 keeps its old value.
  if (queue.change_due > machine_.clock().NowNs()) return;
  queue.change_due = Clock::kNever;
  const bool want = queue.enable->Get(kEnableRequest) != 0;
  if (want == queue.up) return;
  if (!want) {
    queue.up = false;
    queue.enable->Set(kEnabled, 0);
    return;
  }
  std::vector<uint8_t> context;
  // If the context cannot be read, the queue stays down. Since change_due is already kNever, only
  // a new write of the request bit tries again.
  if (!ReadContext(pf, tx, q, &context)) {
    machine_.Count(hmc_faults_);
    return;
  }
  queue.ring = Field(context, kCtxBase) * kRingAlign;
  // Head restarts at 0; the stored tail is kept.
  queue.head = 0;
  if (tx) {
    queue.count = static_cast<uint32_t>(Field(context, kTxQlen));
    queue.head_wb_on = Field(context, kTxHeadWbOn) != 0;
    queue.head_wb = Field(context, kTxHeadWbAddr);
    queue.stamp = Field(context, kTxStamp) != 0;
  } else {
    queue.count = static_cast<uint32_t>(Field(context, kRxQlen));
    // Example: a buffer field of 16 gives 16 * 128 = 2048 bytes.
    queue.buffer = static_cast<uint32_t>(Field(context, kRxBuffer)) * kBufferUnit;
    queue.wide = Field(context, kRxWide) != 0;
    queue.strip = Field(context, kRxStrip) != 0;
    queue.max_frame = static_cast<uint32_t>(Field(context, kRxMax));
  }
  queue.up = true;
  queue.enable->Set(kEnabled, 1);
}

void QuarvQueueEngine::Transmit(Pf &pf, uint32_t q) {
  Queue &queue = pf.tx[q];
  queue.tx_due = Clock::kNever;
  if (!queue.up || queue.count == 0) return;
  // The tail is taken modulo count. Example: count 8 and tail 10 stop at head 2.
  while (queue.head != queue.tail % queue.count) {
    const uint64_t at = queue.ring + uint64_t{queue.head} * kDescriptorBytes;
    uint64_t d[2] = {};
    // Returns without moving head, so the descriptor is tried again on the next tail write.
    if (!machine_.IsRam(at, sizeof(d))) {
      machine_.Count(dma_faults_);
      return;
    }
    machine_.ReadPhysical(at, d, sizeof(d));
    const uint64_t type = d[1] & kTypeMask;
    if (type == kTypeContext) {
      // Each context descriptor replaces the last one; the next frame's first data descriptor uses
      // it.
      pf.pending_context = Frame{};
      if (d[1] & kTso) pf.pending_context.mss = static_cast<uint32_t>(d[1] >> kTargetShift & kTargetMask);
      if ((d[1] & kSwitchModeMask) == kSwitchToVsi)
        pf.pending_context.target_vsi = static_cast<int>(d[1] >> kTargetShift & kTargetMask);
      pf.have_context = true;
    } else if (type == kTypeData) {
      Frame &frame = pf.assembling;
      if (frame.bytes.empty()) frame.stamp = queue.stamp;
      if (frame.bytes.empty() && pf.have_context) {
        frame.mss = pf.pending_context.mss;
        frame.target_vsi = pf.pending_context.target_vsi;
        pf.have_context = false;
      }
      const uint32_t size = static_cast<uint32_t>(d[1] >> kSizeShift & kSizeMask);
      const size_t was = frame.bytes.size();
      // A zero size, or a buffer not in RAM, adds no bytes. An unbacked buffer is counted, but the
      // frame carries on.
      if (size != 0 && machine_.IsRam(d[0], size)) {
        frame.bytes.resize(was + size);
        machine_.ReadPhysical(d[0], frame.bytes.data() + was, size);
      } else if (size != 0) {
        machine_.Count(dma_faults_);
      }
      frame.crc = frame.crc || (d[1] & kInsertCrc) != 0;
      if (d[1] & kInsertVlan) {
        frame.vlan = true;
        frame.vlan_tag = static_cast<uint16_t>(d[1] >> kVlanShift);
      }
      frame.ip_checksum = frame.ip_checksum || (d[1] & kIpTypeMask) == kIpv4WithChecksum;
      if ((d[1] & kL4TypeMask) == kL4Tcp) frame.l4 = kTcp;
      if ((d[1] & kL4TypeMask) == kL4Udp) frame.l4 = kUdp;
      // End of packet sends the frame and starts an empty one.
      if (d[1] & kEop) {
        Send(pf, frame);
        pf.assembling = Frame{};
      }
    }
    if (d[1] & kReportStatus) {
      // Any descriptor type with report status gets its second quadword back with type 0xF.
      const uint64_t done = (d[1] & ~kTypeMask) | kTypeDone;
      machine_.WritePhysical(at + sizeof(uint64_t), &done, sizeof(done));
    }
    queue.head = (queue.head + 1) % queue.count;
  }
  // Head write-back runs once per call, after the loop, as a 32-bit value.
  if (queue.head_wb_on && machine_.IsRam(queue.head_wb, sizeof(uint32_t)))
    machine_.WritePhysical(queue.head_wb, &queue.head, sizeof(uint32_t));
}

// Offloads, then the wire (or the VSI a context descriptor named).
void QuarvQueueEngine::Send(Pf &pf, Frame &frame) {
  std::vector<uint8_t> &f = frame.bytes;
  // Frames shorter than two MAC addresses are dropped without a count.
  if (f.size() < 2 * kMacBytes) return;
  if (frame.vlan) {
    const uint8_t tag[kVlanTagBytes] = {kVlanType >> 8, kVlanType & 0xFF, static_cast<uint8_t>(frame.vlan_tag >> 8),
                                        static_cast<uint8_t>(frame.vlan_tag)};
    f.insert(f.begin() + 2 * kMacBytes, tag, tag + kVlanTagBytes);
  }
  std::vector<std::vector<uint8_t>> segments;
  const size_t ip = Ipv4At(f);
  // Headers the frame does not hold (a length field past its end) cannot be cut: it goes out whole.
  constexpr size_t kTcpHeader = 20;
  const size_t tcp = ip == 0 ? 0 : ip + (f[ip] & 0xF) * 4u;
  // Without IPv4, or without a whole 20-byte TCP header, headers is size + 1, which stops
  // segmentation. Otherwise it ends after the TCP options; example: 14 + 20 + 20 gives 54.
  const size_t headers = tcp == 0 || tcp + kTcpHeader > f.size() ? f.size() + 1 : tcp + (f[tcp + 12] >> 4) * 4u;
  if (frame.mss != 0 && ip != 0 && f[ip + 9] == kTcp && headers <= f.size()) {
    // Headers copied before each MSS-sized run of the payload, lengths, identification,
    // sequence numbers and flags set per segment.
    const uint32_t sequence = uint32_t{Get16(f, tcp + 4)} << 16 | Get16(f, tcp + 6);
    // Always makes at least one segment. Example: headers 54, 3000 payload bytes, MSS 1448 give
    // 1448, 1448 and 104 bytes, with sequence offsets 0, 1448 and 2896 and IP identification +0,
    // +1 and +2.
    for (size_t at = headers, n = 0; at < f.size() || n == 0; at += frame.mss, ++n) {
      const size_t taken = std::min<size_t>(frame.mss, f.size() - at);
      std::vector<uint8_t> s(f.begin(), f.begin() + static_cast<long>(headers));
      s.insert(s.end(), f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + taken));
      // The IP total length counts from the IP header to the end of the segment.
      Put16(s, ip + 2, static_cast<uint16_t>(s.size() - ip));
      Put16(s, ip + 4, static_cast<uint16_t>(Get16(f, ip + 4) + n));
      const uint32_t seq = sequence + static_cast<uint32_t>(at - headers);
      Put16(s, tcp + 4, static_cast<uint16_t>(seq >> 16));
      Put16(s, tcp + 6, static_cast<uint16_t>(seq));
      if (at + taken < f.size()) s[tcp + 13] &= static_cast<uint8_t>(~0x09);  // FIN and PSH on the last only
      segments.push_back(std::move(s));
      if (taken == 0) break;
    }
    // Segmentation always fills in the IP and TCP checksums.
    frame.ip_checksum = true;
    frame.l4 = kTcp;
  } else {
    segments.push_back(std::move(f));
  }
  for (std::vector<uint8_t> &s : segments) {
    if (frame.ip_checksum) FillIpChecksum(s);
    if (frame.l4 != 0) FillL4Checksum(s, frame.l4);
    // Counters and on_transmit see the size without the FCS; the FCS is added afterwards, low byte
    // first.
    machine_.Count(tx_frames_);
    machine_.Count(tx_bytes_, s.size());
    if (config_.on_transmit) config_.on_transmit(pf.number, s.size(), frame.stamp);
    if (frame.crc) {
      const uint32_t fcs = Crc32(s.data(), s.size());
      for (size_t i = 0; i < kFcsBytes; ++i) s.push_back(static_cast<uint8_t>(fcs >> (8 * i)));
    }
    // Frames sent to a VSI go straight to that PF's receive path and are not captured.
    if (frame.target_vsi >= static_cast<int>(kVsiSeidBase)) {
      Receive(static_cast<unsigned>(frame.target_vsi - kVsiSeidBase), s, frame.crc);
      continue;
    }
    Capture(s);
    // Port-mode bit 15 or a loopback wire returns the frame to this PF. A port wire pairs PF 0 and
    // PF 1 only; other PFs just capture the frame.
    const bool looped = pf.file->Find(kPortLoopback)->Get(kLoopback) != 0;
    if (looped || config_.wire == QuarvWire::kLoopback) Receive(pf.number, s, frame.crc);
    else if (config_.wire == QuarvWire::kPorts && pf.number < 2) Receive(pf.number ^ 1, s, frame.crc);
  }
}

void QuarvQueueEngine::Receive(unsigned to, const std::vector<uint8_t> &frame, bool has_fcs) {
  if (to >= pfs_.size() || !pfs_[to] || frame.size() < kMacBytes) return;
  // on_receive runs before any filtering, with the length without FCS, so it sees frames that are
  // later filtered or dropped.
  if (config_.on_receive) config_.on_receive(to, has_fcs ? frame.size() - kFcsBytes : frame.size(), config_.rx_crc_fault);
  // A tagged frame of a VLAN the VSI is not a member of stays out.
  if (frame.size() >= kEthernetHeader && Get16(frame, 2 * kMacBytes) == kVlanType && config_.accepts_vlan &&
      !config_.accepts_vlan(to, static_cast<uint16_t>(Get16(frame, 2 * kMacBytes + 2) & kVlanIdMask))) {
    machine_.Count(rx_filtered_);
    return;
  }
  uint64_t address = 0;
  // The destination MAC becomes a 48-bit value, first byte highest. With no accepts callback,
  // every frame is filtered.
  for (size_t i = 0; i < kMacBytes; ++i) address = address << 8 | frame[i];
  if (!config_.accepts || !config_.accepts(to, address)) {
    machine_.Count(rx_filtered_);
    return;
  }
  Pf &pf = *pfs_[to];
  if (pf.rx.empty()) return;
  // Only queue 0 receives.
  Queue &queue = pf.rx[0];
  // The FCS is removed only when the queue strips it and the frame has one. max_frame is checked
  // against the full size, and buffer against the written length.
  const size_t length = queue.strip && has_fcs ? frame.size() - kFcsBytes : frame.size();
  // head equal to tail modulo count means no posted descriptors are left. Example: count 4, tail
  // 6, head 2 drops the frame.
  if (!queue.up || queue.count == 0 || queue.head == queue.tail % queue.count || frame.size() > queue.max_frame ||
      length > queue.buffer) {
    machine_.Count(rx_dropped_);
    return;
  }
  const uint64_t at = queue.ring + uint64_t{queue.head} * (queue.wide ? kWideDescriptorBytes : kDescriptorBytes);
  uint64_t buffer = 0;
  if (!machine_.IsRam(at, kDescriptorBytes)) {
    machine_.Count(rx_dropped_);
    return;
  }
  // The buffer address is the descriptor's first quadword; the status replaces the second, in both
  // descriptor sizes.
  machine_.ReadPhysical(at, &buffer, sizeof(buffer));
  if (!machine_.IsRam(buffer, length)) {
    machine_.Count(rx_dropped_);
    return;
  }
  machine_.WritePhysical(buffer, frame.data(), length);
  const uint64_t status = kRxDone | kRxEop | uint64_t{length} << kRxLengthShift | (config_.rx_crc_fault ? kRxCrcError : 0);
  machine_.WritePhysical(at + sizeof(uint64_t), &status, sizeof(status));
  queue.head = (queue.head + 1) % queue.count;
  machine_.Count(rx_frames_);
}

void QuarvQueueEngine::Capture(const std::vector<uint8_t> &frame) {
  if (capture_ == nullptr) return;
  const uint64_t now = machine_.clock().NowNs();
  // pcap record: seconds, microseconds, captured length and original length, both the full size.
  // It is flushed after each frame.
  const uint32_t record[] = {static_cast<uint32_t>(now / 1000000000u), static_cast<uint32_t>(now / 1000u % 1000000u),
                             static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
  std::fwrite(record, sizeof(record), 1, capture_);
  std::fwrite(frame.data(), 1, frame.size(), capture_);
  std::fflush(capture_);
}

void QuarvQueueEngine::OnClock(uint64_t now) {
  for (auto &pf : pfs_) {
    if (!pf) continue;
    for (uint32_t q = 0; q < pf->tx.size(); ++q)
      if (pf->tx[q].tx_due <= now) Transmit(*pf, q);
  }
  Reschedule();
}

void QuarvQueueEngine::Reschedule() {
  uint64_t next = Clock::kNever;
  for (auto &pf : pfs_)
    if (pf)
      for (const Queue &q : pf->tx) next = std::min(next, q.tx_due);
  machine_.clock().SetDeadline(listener_, next);
}

}  // namespace sim
