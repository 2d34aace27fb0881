// The packet buffer, descriptor caches and identification fuses of the simulated 10 GbE
// controllers (xarn_packet_buffer.h).
#include "sim/nic/xarn/xarn_packet_buffer.h"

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

using P = XarnPacketBuffer;

// Plain register fields: kKept holds whatever is written to the whole dword, and kFixed is a whole
// dword that software can only read.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kFixed{"value", 31, 0, NicAccess::kReadOnly};
// The window command's fields: the line's byte address in bits 19:4, then the load bit (30) and
// the store bit (31), which Command clears after acting on them.
constexpr NicField kLine{"line", 19, 4, NicAccess::kReadWrite};
constexpr NicField kLoad{"read", 30, 30, NicAccess::kSelfClearing};
constexpr NicField kStore{"write", 31, 31, NicAccess::kSelfClearing};
// The xvam caches' page registers: the line, the busy bit, and bits kept around them.
constexpr NicField kPageLow{"kept", 10, 0, NicAccess::kReadWrite};
// The receive and transmit page fields differ by one bit: the transmit line ends at bit 21, and
// bit 22 becomes a separately kept field, so both registers keep every bit except busy.
constexpr NicField kRxPage{"page", 22, 11, NicAccess::kReadWrite};
constexpr NicField kTxPage{"page", 21, 11, NicAccess::kReadWrite};
constexpr NicField kTxPageSpare{"kept22", 22, 22, NicAccess::kReadWrite};
constexpr NicField kBusy{"busy", 23, 23, NicAccess::kSelfClearing};
constexpr NicField kPageHigh{"kepthigh", 31, 24, NicAccess::kReadWrite};
// The later families' caches.
constexpr uint32_t kCacheLineMask = 0x1FF, kCacheWordShift = 9, kCacheWordMask = 3;
constexpr NicField kTxLine{"line", 12, 0, NicAccess::kReadWrite};
constexpr NicField kReady{"ready", 31, 31, NicAccess::kReadOnly};
// kMaxRowDwords sizes Window::data for the widest row of 32 bytes, so 8 pointers; a 16-byte row
// uses only the first four.
constexpr uint32_t kDwords = 4, kDwordBytes = 4, kMaxRowDwords = P::kRow / kDwordBytes;

class PacketBufferBlock;
// Maps each (machine, controller number) pair to its live block so the free functions at the end
// can route engine events to it. A block adds itself on construction and removes itself on
// destruction; a later block with the same pair replaces the entry.
std::map<std::pair<Machine *, unsigned>, PacketBufferBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, PacketBufferBlock *> blocks;
  return blocks;
}

// One direction's memory behind its command register and row of data registers.
struct Window {
  // The direction's whole memory, zero-filled by Attach; Load and Keep bound each access, so an
  // address past its end reads 0 and writes nothing.
  std::vector<uint8_t> memory;
  // Row width in bytes; it must be a power of two because Command rounds the line down with ~(row
  // - 1).
  uint32_t row = 16;
  bool halved = false;  // the command holds twice the byte address
  // The row's data registers, filled by AddWindow; entries past the row stay null and are never
  // touched because Command loops only over row / 4 of them.
  NicRegister *data[kMaxRowDwords] = {};
  uint32_t written = 0;  // data registers written since the last command, bit i for register i
};

// A cache of descriptor lines with the window that loads one.
struct Cache {
  // Four dwords per line, one descriptor each, indexed line * 4 + dword.
  std::vector<uint32_t> lines;
  NicRegister *control = nullptr, *data[kDwords] = {};
  // The time the load started by a write finishes; pending stays true until a read of the control
  // register sees the clock at or past done_ns.
  uint64_t done_ns = 0;
  bool pending = false;
};

// Per-function state; ports_ is indexed by the function number given to Received, Sent and
// Fetched, which matches the order of the Attach calls.
struct Port {
  NicRegisterFile *file = nullptr;
  Window rx, tx;
  Cache rx_cache, tx_cache;
};

class PacketBufferBlock : public NicBlock {
 public:
  // The personality chooses sizes: xvam alone gets the paged caches and 16-byte receive rows, xvbe
  // alone halves the transmit command, and xvdo and xveu get the smaller receive memory.
  PacketBufferBlock(Machine &machine, unsigned number, const std::string &personality, uint64_t fuses, bool stuck)
      : machine_(machine), number_(number), xvam_(personality == "xvam"), xvbe_(personality == "xvbe"),
        xvdo_up_(personality == "xvdo" || personality == "xveu"), fuses_(fuses), stuck_(stuck) {
    Blocks()[{&machine_, number_}] = this;
  }
  ~PacketBufferBlock() override { Blocks().erase({&machine_, number_}); }

  // Builds one port's memories and registers in the given file and returns false if the file
  // refused any of them; Make calls it once per function, in order.
  bool Attach(NicRegisterFile &file) {
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->file = &file;
    // ok_ is reset for each port, so the running AND in Add reports only this port's registers.
    ok_ = true;
    p->rx.memory.assign(xvdo_up_ ? P::kRxBytesXvdo : P::kRxBytesXvam, 0);
    p->rx.row = xvam_ ? P::kRowXvam : P::kRow;
    p->tx.memory.assign(xvam_ ? P::kTxBytesXvam : P::kTxBytes, 0);
    p->tx.row = P::kTxRow;
    p->tx.halved = xvbe_;
    AddWindow(file, p->rx, P::kRxCommand, P::kRxData);
    AddWindow(file, p->tx, P::kTxCommand, P::kTxData);
    if (xvam_) {
      AddPagedCache(file, p->rx_cache, P::kRxLinesXvam, P::kRxPageXvam, P::kRxPageDataXvam, kRxPage, {});
      AddPagedCache(file, p->tx_cache, P::kTxLinesXvam, P::kTxPageXvam, P::kTxPageDataXvam, kTxPage, kTxPageSpare);
      Add(file, {"RXDMA_CONTROL", P::kRxDmaControlXvam, 0, {kKept}});
      Add(file, {"POOL_CONTROL", P::kPoolControlXvam, 0, {kKept}});
    } else {
      AddIndirectCaches(file, *p);
    }
    // The low fuse dword sits at fuses and the high one at fuses + 4; e.g. fuse_value
    // 0x1122334455667788 reads 0x55667788 at 0x1603C and 0x11223344 at 0x16040 on the non-xvam
    // families.
    const uint32_t fuses = xvam_ ? P::kFusesXvam : P::kFuses;
    Add(file, {"FUSES_LOW", fuses, static_cast<uint32_t>(fuses_), {kFixed}});
    Add(file, {"FUSES_HIGH", fuses + kDwordBytes, static_cast<uint32_t>(fuses_ >> 32), {kFixed}});
    return ok_;
  }

  // Function numbers past the attached ports are ignored.
  void Received(unsigned function, const std::vector<uint8_t> &frame) {
    if (function < ports_.size()) Place(ports_[function]->rx.memory, frame);
  }
  void Sent(unsigned function, const std::vector<uint8_t> &frame) {
    if (function < ports_.size()) Place(ports_[function]->tx.memory, frame);
  }

  void Fetched(unsigned function, bool transmit, uint32_t queue, uint32_t slot, const uint32_t *descriptor) {
    if (function >= ports_.size()) return;
    uint32_t slots = transmit ? P::kTxSlots : P::kRxSlots;
    if (xvam_) slots = P::kSlotsXvam;
    Cache &cache = transmit ? ports_[function]->tx_cache : ports_[function]->rx_cache;
    const uint64_t at = (uint64_t{slots} * queue + slot % slots) * kDwords;
    if (at + kDwords <= cache.lines.size()) std::copy(descriptor, descriptor + kDwords, cache.lines.begin() + at);
  }

 private:
  // Adds the register and keeps ok_ false once any registration has failed; the pointer is
  // returned as the file gave it, null included.
  NicRegister *Add(NicRegisterFile &file, const NicRegisterSpec &spec) {
    NicRegister *r = file.Add(spec);
    ok_ = ok_ && r != nullptr;
    return r;
  }

  // Each frame overwrites the start of memory. A frame longer than the memory is cut to the
  // memory's size, and bytes beyond a shorter frame keep what earlier frames left there.
  static void Place(std::vector<uint8_t> &memory, const std::vector<uint8_t> &frame) {
    std::memcpy(memory.data(), frame.data(), std::min(frame.size(), memory.size()));
  }
  // The bytes at at..at+3 become the dword in host byte order; an access that would run past the
  // end returns 0.
  static uint32_t Load(const std::vector<uint8_t> &memory, uint64_t at) {
    uint32_t v = 0;
    if (at + kDwordBytes <= memory.size()) std::memcpy(&v, memory.data() + at, kDwordBytes);
    return v;
  }
  static void Keep(std::vector<uint8_t> &memory, uint64_t at, uint32_t v) {
    if (at + kDwordBytes <= memory.size()) std::memcpy(memory.data() + at, &v, kDwordBytes);
  }

  void AddWindow(NicRegisterFile &file, Window &w, uint32_t command, uint32_t data) {
    const uint32_t dwords = w.row / kDwordBytes;
    Window *window = &w;
    // The row's data registers are added as one spec. The write hook marks bit index() in written,
    // so a later store copies only the registers written since the last command.
    NicRegister *first = Add(file, {"PB_DATA", data, 0, {kKept}, nullptr,
                                    [window](NicRegister &r, const NicWrite &) { window->written |= 1u << r.index(); },
                                    dwords, kDwordBytes});
    // Each row register is looked up by its offset, data + 4 i; the loop is skipped when
    // registration failed.
    for (uint32_t i = 0; first && i < dwords; ++i) w.data[i] = file.Find(data + kDwordBytes * i);
    Add(file, {"PB_COMMAND", command, 0, {kLine, kLoad, kStore}, nullptr,
               [window](NicRegister &r, const NicWrite &write) { Command(*window, r, write); }});
  }

  // Handles a write to the command register by resolving the row, then storing, then loading. A
  // command with both bits therefore writes the changed dwords first and then reads the row back
  // with them included.
  static void Command(Window &w, NicRegister &r, const NicWrite &write) {
    uint32_t line = r.value() & P::kLineMask;
    // On xvbe the field holds twice the address; e.g. 0x200 becomes byte 0x100.
    if (w.halved) line = line / 2 & P::kLineMask;
    const uint64_t row = line & ~(w.row - 1);
    const uint32_t dwords = w.row / kDwordBytes;
    if (NicWrote(write, kStore)) {
      for (uint32_t i = 0; i < dwords; ++i)
        if (w.written & (1u << i)) Keep(w.memory, row + kDwordBytes * i, w.data[i]->value());
      r.Set(kStore, 0);
    }
    // written clears on every command write, store or not, so a command that only changes the line
    // discards the data writes made before it.
    w.written = 0;
    if (NicWrote(write, kLoad)) {
      for (uint32_t i = 0; i < dwords; ++i) w.data[i]->Set(Load(w.memory, row + kDwordBytes * i));
      r.Set(kLoad, 0);
    }
  }

  // Sets up one xvam paged cache. Its data registers are read-only and change only through
  // LoadLine; the control register's read hook finishes a load and its write hook starts one.
  void AddPagedCache(NicRegisterFile &file, Cache &c, uint32_t lines, uint32_t page, uint32_t data, NicField line,
                     NicField spare) {
    c.lines.assign(uint64_t{lines} * kDwords, 0);
    Cache *cache = &c;
    NicRegister *first = Add(file, {"DESCRIPTOR_CACHE_DATA", data, 0, {kFixed}, nullptr, nullptr, kDwords, kDwordBytes});
    for (uint32_t i = 0; first && i < kDwords; ++i) c.data[i] = file.Find(data + kDwordBytes * i);
    std::vector<NicField> fields = {kPageLow, line, kBusy, kPageHigh};
    if (spare.name != nullptr) fields.push_back(spare);
    c.control = Add(file, {"DESCRIPTOR_CACHE_PAGE", page, 0, fields,
                           [this, cache](NicRegister &r) {
                             // The busy bit clears lazily, on the first read at or after done_ns;
                             // with stuck_ set it never clears.
                             if (cache->pending && !stuck_ && machine_.clock().NowNs() >= cache->done_ns) {
                               cache->pending = false;
                               r.Set(kBusy, 0);
                             }
                           },
                           [this, cache, line](NicRegister &r, const NicWrite &write) {
                             // Only a write that sets the busy bit starts a load; any other write
                             // just keeps its bits.
                             if (!NicWrote(write, kBusy)) return;
                             cache->pending = true;
                             cache->done_ns = machine_.clock().NowNs() + P::kLoadNs;
                             // The data registers update at once even though busy stays set until
                             // done_ns; with stuck_ set they keep their old values.
                             if (!stuck_) LoadLine(*cache, r.Get(line));
                           }});
  }

  // The non-xvam caches: receive reads one dword at a time through a command register, while
  // transmit loads a whole line into four data registers.
  void AddIndirectCaches(NicRegisterFile &file, Port &p) {
    p.rx_cache.lines.assign(uint64_t{P::kRxLines} * kDwords, 0);
    p.tx_cache.lines.assign(uint64_t{P::kTxLines} * kDwords, 0);
    Cache *rx = &p.rx_cache, *tx = &p.tx_cache;
    rx->data[0] = Add(file, {"RX_DESCRIPTOR_CACHE_DATA", P::kRxCacheData, 0, {kFixed}});
    rx->control = Add(file, {"RX_DESCRIPTOR_CACHE_COMMAND", P::kRxCacheCommand, 0, {kKept}, nullptr,
                             [rx](NicRegister &r, const NicWrite &) {
                               const uint64_t line = r.value() & kCacheLineMask;
                               const uint32_t word = r.value() >> kCacheWordShift & kCacheWordMask;
                               const uint64_t at = line * kDwords + word;
                               rx->data[0]->Set(at < rx->lines.size() ? rx->lines[at] : 0);
                             }});
    NicRegister *first = Add(file, {"TX_DESCRIPTOR_CACHE_DATA", P::kTxCacheData, 0, {kFixed}, nullptr, nullptr, kDwords,
                                    kDwordBytes});
    for (uint32_t i = 0; first && i < kDwords; ++i) tx->data[i] = file.Find(P::kTxCacheData + kDwordBytes * i);
    tx->control = Add(file, {"TX_DESCRIPTOR_CACHE_LINE", P::kTxCacheLine, 0, {kTxLine, kReady},
                             [this, tx](NicRegister &r) {
                               if (tx->pending && !stuck_ && machine_.clock().NowNs() >= tx->done_ns) {
                                 tx->pending = false;
                                 r.Set(kReady, 1);
                               }
                             },
                             [this, tx](NicRegister &r, const NicWrite &) {
                               // Every write, whatever its value, drops ready and starts a load of
                               // the line in bits 12:0.
                               r.Set(kReady, 0);
                               tx->pending = true;
                               tx->done_ns = machine_.clock().NowNs() + P::kLoadNs;
                               if (!stuck_) LoadLine(*tx, r.Get(kTxLine));
                             }});
  }

  // Copies the line's four dwords into the cache's data registers, skipping null entries, such as
  // the receive cache's data[1..3]; a line past the cache loads zeros.
  static void LoadLine(Cache &c, uint32_t line) {
    const uint64_t at = uint64_t{line} * kDwords;
    for (uint32_t i = 0; i < kDwords; ++i)
      if (c.data[i]) c.data[i]->Set(at + kDwords <= c.lines.size() ? c.lines[at + i] : 0);
  }

  Machine &machine_;
  unsigned number_;
  bool xvam_, xvbe_, xvdo_up_;
  uint64_t fuses_;
  bool stuck_;
  bool ok_ = true;
  std::vector<std::unique_ptr<Port>> ports_;
};

// Returns null with no error for a personality other than the four families. It returns null with
// an error naming the section and the file's conflict when any function's registers collide.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  if (personality != "xvam" && personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  // fuse_value passes all 64 bits through; any non-zero fault value makes descriptor-cache loads
  // stick.
  auto block = std::make_unique<PacketBufferBlock>(c.machine, c.number, personality, c.board.Number(c.section, "fuse_value"),
                                                   c.board.Number(c.section, "fault_descriptor_cache_busy") != 0);
  for (NicRegisterFile *file : c.functions) {
    if (!block->Attach(*file)) {
      *error = "[" + c.section + "] " + file->Conflict();
      return nullptr;
    }
  }
  return block;
}

NicBlockRegistration registration({
    "nic-xarn-packet-buffer",
    27,
    {{"fuse_value", BoardKeyKind::kNumber, "0", "xarn: the 64-bit identification fuses (0x1603C/0x16040; xvam 0x16004/0x16008)"},
     {"fault_descriptor_cache_busy", BoardKeyKind::kNumber, "0",
      "xarn fault: 1 a descriptor-cache load never ends (busy stays, ready never sets)"}},
    Make,
});

}  // namespace

// Each of these functions routes to the block registered for this machine and controller number,
// and does nothing if there is none.
void XarnPacketBufferReceived(Machine &machine, unsigned number, unsigned function, const std::vector<uint8_t> &frame) {
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->Received(function, frame);
}

void XarnPacketBufferSent(Machine &machine, unsigned number, unsigned function, const std::vector<uint8_t> &frame) {
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->Sent(function, frame);
}

void XarnDescriptorFetched(Machine &machine, unsigned number, unsigned function, bool transmit, uint32_t queue,
                           uint32_t slot, const uint32_t *descriptor) {
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->Fetched(function, transmit, queue, slot, descriptor);
}

}  // namespace sim
