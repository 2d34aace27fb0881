/*
 * Gives diagnostics the packet buffer and descriptor caches. Each controller gets one
 * PacketBufferBlock, registered in Blocks() under its machine and number, so the two free
 * functions at the end can route frames from the receive filter and fetched descriptors to it.
 * Attach runs once per function and adds a Port that holds that function's banks, allocated on
 * first write, and its transmit cache; the receive cache belongs to the block and all ports share
 * it. Older personalities get one direct window sized from the PBA register at attach time. Server
 * and flashless get five banks reached through the command and data registers and a paged direct
 * window, plus two read-only cache windows.
 */
#include "sim/nic/gigabit/gigabit_packet_buffer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

using P = GigabitPacketBuffer;

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kLine{"line", 17, 0, NicAccess::kReadWrite};
// Eleven bits, so values 5 to 2047 are accepted here but name no bank; Command reads them as zeros
// and drops their stores.
constexpr NicField kRegion{"region", 29, 19, NicAccess::kReadWrite};
// Command clears both self-clearing bits itself once it has acted on them.
constexpr NicField kLoad{"read", 30, 30, NicAccess::kSelfClearing};
constexpr NicField kStoreLine{"write", 31, 31, NicAccess::kSelfClearing};
constexpr NicField kCachePage{"page", 1, 0, NicAccess::kReadWrite};
constexpr uint32_t kPbaHalfMask = 0xFFFF, kPbaTransmitShift = 16, kKilobyte = 1024;
constexpr uint32_t kDwords = 4;
// There are 16 receive slots (64 / 4) and 24 transmit slots (96 / 4) per queue; slot numbers wrap
// modulo these, so receive slot 17 overwrites slot 1.
constexpr uint32_t kRxCacheSlots = P::kRxQueueDwords / kDwords, kTxCacheSlots = P::kTxQueueDwords / kDwords;

class PacketBufferBlock;
// Keyed by machine and controller number so that several machines can each have a controller with
// the same number.
std::map<std::pair<Machine *, unsigned>, PacketBufferBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, PacketBufferBlock *> blocks;
  return blocks;
}

class PacketBufferBlock : public NicBlock {
 public:
  PacketBufferBlock(Machine &machine, unsigned number, bool indexed)
      : machine_(machine), number_(number), indexed_(indexed),
        rx_cache_(P::kCachePageDwords * P::kCachePages, 0) {
    // A later block with the same key overwrites this entry.
    Blocks()[{&machine_, number_}] = this;
  }
  ~PacketBufferBlock() override { Blocks().erase({&machine_, number_}); }

  // Returns false as soon as any register or window could not be added; Make turns that into an
  // error naming the file's conflict.
  bool Attach(NicRegisterFile &file, uint32_t rx_size, uint32_t tx_size, uint32_t third_size) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->file = &file;
    p->tx_cache.assign(P::kCachePageDwords * P::kCachePages, 0);
    if (!indexed_) {
      // The window covers the whole buffer the PBA halves describe at power-on.
      const uint32_t pba = file.Find(kPba) ? file.Find(kPba)->value() : 0;
      // For example, PBA 0x00100030 gives (0x30 + 0x10) * 1024 = 0x10000 bytes, exactly the 64 KB
      // cap.
      const uint32_t total = ((pba & kPbaHalfMask) + (pba >> kPbaTransmitShift)) * kKilobyte;
      const uint32_t size = std::min(total, P::kDirectMax);
      p->bank_bytes = size;
      p->banks.assign(1, {});
      // The page that holds the flash and NVM registers is not part of the window.
      bool ok = true;
      // With size 0x10000 the pieces are 0-0x2000 and 0x3000-0x10000. With size 0x2800 the second
      // piece is empty and skipped, so bytes 0x2000-0x27FF cannot be reached.
      const uint32_t pieces[][2] = {{0, std::min(size, P::kHoleStart)}, {P::kHoleEnd, size}};
      for (const auto &piece : pieces) {
        const uint32_t first = piece[0], last = piece[1];
        if (last <= first) continue;
        // The window hands offsets relative to its own start, so first is added back to get the
        // byte in the bank.
        ok = ok && file.AddWindow({"PACKET_BUFFER", P::kDirect + first, last - first,
                                   [p, first](uint32_t offset) { return Load(p->banks[0], first + offset); },
                                   [p, first](uint32_t offset, uint32_t data, uint32_t mask) {
                                     Keep(*p, 0, first + offset, data, mask);
                                   }});
      }
      return ok;
    }
    p->bank_bytes = P::kBankBytes;
    p->banks.assign(P::kRegions, {});
    bool ok = true;
    // Keeps any failure in ok but still returns the pointer, which may be null, for the Port to
    // store.
    auto add = [&](const NicRegisterSpec &spec) {
      NicRegister *r = file.Add(spec);
      ok = ok && r != nullptr;
      return r;
    };
    add({"RXPBSIZE", P::kRxSize, rx_size, {kKept}});
    add({"TXPBSIZE", P::kTxSize, tx_size, {kKept}});
    add({"THIRDPBSIZE", P::kThirdSize, third_size, {kKept}});
    p->page = add({"PBPAGE", P::kPageSelect, 0, {kKept}});
    // Command finds the four data dwords by address at kData + 4 i, not through this pointer.
    p->data = add({"PBDATA", P::kData, 0, {kKept}, nullptr, nullptr, kDwords, kDwords});
    add({"PBCMD", P::kCommand, 0, {kLine, kRegion, kLoad, kStoreLine}, nullptr,
         [this, p](NicRegister &r, const NicWrite &w) { Command(*p, r, w); }});
    // Page select 3 and window offset 0x10 reach byte 0x3010 of bank 0. A page past the bank reads
    // 0 and drops writes.
    ok = ok && file.AddWindow({"PACKET_BUFFER", P::kDirect, P::kPageBytes,
                               [p](uint32_t offset) { return Load(p->banks[0], Paged(*p, offset)); },
                               [p](uint32_t offset, uint32_t data, uint32_t mask) {
                                 Keep(*p, 0, Paged(*p, offset), data, mask);
                               }});
    p->rx_page = add({"RXCACHEPAGE", P::kRxCachePage, 0, {kCachePage}});
    p->tx_page = add({"TXCACHEPAGE", P::kTxCachePage, 0, {kCachePage}});
    // Writes are ignored. Receive reads come from the controller-wide cache and transmit reads
    // from this port's cache.
    ok = ok && file.AddWindow({"RX_DESCRIPTOR_CACHE", P::kRxCache, P::kCachePageDwords * kDwords,
                               [this, p](uint32_t offset) { return CacheDword(rx_cache_, *p->rx_page, offset); },
                               [](uint32_t, uint32_t, uint32_t) {}});
    ok = ok && file.AddWindow({"TX_DESCRIPTOR_CACHE", P::kTxCache, P::kCachePageDwords * kDwords,
                               [p](uint32_t offset) { return CacheDword(p->tx_cache, *p->tx_page, offset); },
                               [](uint32_t, uint32_t, uint32_t) {}});
    return ok;
  }

  void Received(unsigned function, const std::vector<uint8_t> &frame) {
    if (function >= ports_.size()) return;
    // Bank 0 is allocated if untouched. A longer frame is cut to the bank size, and a shorter one
    // leaves the earlier frame's later bytes in place.
    std::vector<uint8_t> &bank = Touched(*ports_[function], 0);
    std::memcpy(bank.data(), frame.data(), std::min(frame.size(), bank.size()));
  }

  void Fetched(unsigned function, bool transmit, uint32_t queue, uint32_t slot, const uint32_t *descriptor) {
    if (!indexed_ || function >= ports_.size()) return;
    // Receive, function 1, queue 2, slot 17 lands at dword 768 + 128 + 4 = 900. Transmit queue 3,
    // slot 25 lands at dword 288 + 4 = 292.
    uint64_t at = transmit ? uint64_t{P::kTxQueueDwords} * queue + kDwords * (slot % kTxCacheSlots)
                           : uint64_t{P::kRxPortDwords} * function + uint64_t{P::kRxQueueDwords} * queue +
                                 kDwords * (slot % kRxCacheSlots);
    std::vector<uint32_t> &cache = transmit ? ports_[function]->tx_cache : rx_cache_;
    // A descriptor that would run past the 4096-dword cache, such as one for a high queue or
    // function, is dropped.
    if (at + kDwords <= cache.size()) std::copy(descriptor, descriptor + kDwords, cache.begin() + at);
  }

 private:
  static constexpr uint32_t kPba = 0x1000;

  struct Port {
    NicRegisterFile *file = nullptr;
    NicRegister *page = nullptr, *data = nullptr, *rx_page = nullptr, *tx_page = nullptr;
    // A bank takes its memory when it is first written: until then it reads as zeros, and a
    // board that never touches the buffer does not fill megabytes of them.
    std::vector<std::vector<uint8_t>> banks;
    // The size a bank gets when first touched, and the bound Keep checks writes against.
    uint32_t bank_bytes = 0;
    std::vector<uint32_t> tx_cache;
  };

  static std::vector<uint8_t> &Touched(Port &p, uint32_t bank) {
    if (p.banks[bank].empty()) p.banks[bank].assign(p.bank_bytes, 0);
    return p.banks[bank];
  }

  // Out-of-range reads give 0, and so does every read of an untouched bank, since an empty vector
  // has size 0.
  static uint32_t Load(const std::vector<uint8_t> &bank, uint64_t offset) {
    uint32_t v = 0;
    if (offset + kDwords <= bank.size()) std::memcpy(&v, bank.data() + offset, kDwords);
    return v;
  }
  static void Keep(Port &p, uint32_t number, uint64_t offset, uint32_t data, uint32_t mask) {
    // The bound is checked before Touched, so an out-of-range write never allocates a bank.
    if (offset + kDwords > p.bank_bytes) return;
    std::vector<uint8_t> &bank = Touched(p, number);
    // With mask 0x000000FF only the low byte of data replaces the stored dword; the other three
    // bytes stay.
    const uint32_t v = (Load(bank, offset) & ~mask) | (data & mask);
    std::memcpy(bank.data() + offset, &v, kDwords);
  }
  // The page register keeps all 32 bits, so the product is taken in 64 bits to avoid wrapping.
  static uint64_t Paged(const Port &p, uint32_t offset) { return uint64_t{p.page->value()} * P::kPageBytes + offset; }
  static uint32_t CacheDword(const std::vector<uint32_t> &cache, const NicRegister &page, uint32_t offset) {
    // The page field has two bits, so the index stays below 4 * 1024 dwords.
    return cache[page.Get(kCachePage) * P::kCachePageDwords + offset / kDwords];
  }

  void Command(Port &p, NicRegister &r, const NicWrite &w) {
    const uint32_t region = r.Get(kRegion);
    // 0x3FFF0 drops bits 3:0, so the line is 16-byte aligned and its last dword ends inside the
    // 0x40000-byte bank.
    const uint32_t line = r.Get(kLine) & P::kLineMask;
    NicRegister *data[kDwords];
    for (uint32_t i = 0; i < kDwords; ++i) data[i] = p.file->Find(P::kData + kDwords * i);
    // Load runs before store. A write that sets both bits stores back what it just loaded, leaving
    // the bank unchanged.
    if (NicWrote(w, kLoad)) {
      for (uint32_t i = 0; i < kDwords; ++i)
        data[i]->Set(region < P::kRegions ? Load(p.banks[region], line + kDwords * i) : 0);
      r.Set(kLoad, 0);
    }
    if (NicWrote(w, kStoreLine)) {
      if (region < P::kRegions)
        for (uint32_t i = 0; i < kDwords; ++i) Keep(p, region, line + kDwords * i, data[i]->value(), ~0u);
      r.Set(kStoreLine, 0);
    }
  }

  Machine &machine_;
  unsigned number_;
  bool indexed_;
  std::vector<uint32_t> rx_cache_;  // the controller's, shared by its ports
  std::vector<std::unique_ptr<Port>> ports_;
};

// "none" gets no block. Server and flashless are indexed, and every other personality uses the
// direct window.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "gigabit");
  if (personality == "none") return nullptr;
  const bool indexed = personality == "server" || personality == "flashless";
  auto block = std::make_unique<PacketBufferBlock>(c.machine, c.number, indexed);
  const uint32_t rx = static_cast<uint32_t>(c.board.Number(c.section, "rx_pb_size"));
  const uint32_t tx = static_cast<uint32_t>(c.board.Number(c.section, "tx_pb_size"));
  const uint32_t third = static_cast<uint32_t>(c.board.Number(c.section, "third_pb_size"));
  for (NicRegisterFile *file : c.functions) {
    // Every function's file is attached; the first failure aborts the whole block.
    if (!block->Attach(*file, rx, tx, third)) {
      *error = "[" + c.section + "] " + file->Conflict();
      return nullptr;
    }
  }
  return block;
}

// After the MAC, whose PBA sizes the older personalities' buffer.
NicBlockRegistration registration({
    "nic-gigabit-packet-buffer",
    55,
    {{"rx_pb_size", BoardKeyKind::kNumber, "0x20", "server, flashless: RXPBSIZE 0x2404 at power-on"},
     {"tx_pb_size", BoardKeyKind::kNumber, "0x10", "server, flashless: TXPBSIZE 0x3404 at power-on"},
     {"third_pb_size", BoardKeyKind::kNumber, "0", "server, flashless: the third part's size register 0x3004 at power-on"}},
    Make,
});

}  // namespace

// When no block is registered for the controller, the frame is ignored.
void GigabitPacketBufferReceived(Machine &machine, unsigned number, unsigned function, const std::vector<uint8_t> &frame) {
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->Received(function, frame);
}

void GigabitDescriptorFetched(Machine &machine, unsigned number, unsigned function, bool transmit, uint32_t queue,
                              uint32_t slot, const uint32_t *descriptor) {
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->Fetched(function, transmit, queue, slot, descriptor);
}

}  // namespace sim
