/*
 * Maps word-aligned offsets of a register space to claims, each a register with per-bit access
 * rules or a window that forwards to callbacks. Add and AddWindow place claims through Take, which
 * keeps spans_ keyed by start offset (end plus index into claims_), refuses misaligned,
 * out-of-range or overlapping places and keeps only the first refusal's message in conflict_. Read
 * and Write look up the covering claim, count the access and apply byte-lane masks. ReadBytes and
 * WriteBytes turn byte-width accesses into lane-masked word accesses. Reset restores every
 * register, then runs the reset listeners.
 */
#include "sim/nic/nic_registers.h"

#include <cstdio>
#include <iterator>

#include "sim/core/machine.h"

namespace sim {

namespace {

constexpr uint32_t kWordBytes = 4;
constexpr NicField kWholeWord{"value", 31, 0, NicAccess::kReadWrite};

// Bit i of lanes selects byte i of the word; lanes 0b0110 gives 0x00FFFF00.
uint32_t LaneMask(uint32_t lanes) {
  uint32_t mask = 0;
  for (unsigned i = 0; i < kWordBytes; ++i)
    if (lanes & (1u << i)) mask |= 0xFFu << (8 * i);
  return mask;
}

// At least five hex digits, zero padded, so 0x40 prints as 0x00040.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%05X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

NicRegisterFile::NicRegisterFile(Machine &machine, const std::string &counter_prefix, uint32_t size)
    : machine_(machine),
      read_counter_(counter_prefix + ".reg.read"),
      write_counter_(counter_prefix + ".reg.write"),
      unclaimed_counter_(counter_prefix + ".reg.unclaimed"),
      size_(size) {}

NicRegisterFile::~NicRegisterFile() = default;

bool NicRegisterFile::Take(const char *name, uint32_t offset, uint32_t size, Claim claim) {
  // Checking size against size_ - offset instead of offset + size keeps the sum from wrapping past
  // 32 bits.
  if (offset % kWordBytes != 0 || size == 0 || size % kWordBytes != 0 || offset >= size_ || size > size_ - offset) {
    if (conflict_.empty()) conflict_ = std::string(name) + " at " + Hex(offset) + " is not a register place";
    return false;
  }
  // The first claimed word inside [offset, offset + size): in the range before it, or at the
  // start of the next one.
  auto next = spans_.lower_bound(offset);
  uint32_t clash = 0;
  const Claim *other = nullptr;
  // The span starting at or before offset reaches into the new place, so the clash is at offset
  // itself.
  if (next != spans_.begin() && std::prev(next)->second.end > offset) {
    clash = offset;
    other = &claims_[std::prev(next)->second.claim];
  } else if (next != spans_.end() && next->first - offset < size) {
    clash = next->first;
    other = &claims_[next->second.claim];
  }
  if (other) {
    if (conflict_.empty())
      conflict_ = std::string(name) + " at " + Hex(clash) + " overlaps " + (other->reg ? other->reg->name() : other->window->name);
    return false;
  }
  claims_.push_back(claim);
  spans_.emplace(offset, Span{offset + size, static_cast<uint32_t>(claims_.size() - 1)});
  return true;
}

// Picks the span with the greatest start not above offset; offset hits only if it lies before that
// span's end.
const NicRegisterFile::Claim *NicRegisterFile::ClaimAt(uint32_t offset) const {
  auto after = spans_.upper_bound(offset);
  if (after == spans_.begin()) return nullptr;
  const Span &span = std::prev(after)->second;
  return offset < span.end ? &claims_[span.claim] : nullptr;
}

NicRegister *NicRegisterFile::Add(const NicRegisterSpec &spec) {
  // A stride below one word would make an array's elements overlap.
  if (spec.count == 0 || (spec.count > 1 && spec.stride < kWordBytes)) {
    if (conflict_.empty()) conflict_ = std::string(spec.name) + " is an empty array";
    return nullptr;
  }
  // Check every place before taking any, so a refused array leaves nothing behind.
  for (uint32_t i = 0; i < spec.count; ++i) {
    // Computed in 64 bits so a large index times stride cannot wrap back into the file.
    uint64_t at = spec.offset + uint64_t{i} * spec.stride;
    if (at >= size_ || at % kWordBytes != 0 || ClaimAt(static_cast<uint32_t>(at)) != nullptr) {
      // Take is called here only to record the refusal; clamping to size_ makes an out-of-range
      // element report the file's end instead of a cut-off offset.
      Take(spec.name, static_cast<uint32_t>(at < size_ ? at : size_), kWordBytes, {});
      return nullptr;
    }
  }
  specs_.push_back(std::make_unique<NicRegisterSpec>(spec));
  const NicRegisterSpec *kept = specs_.back().get();
  // The access masks are built once per spec and shared by every element; a spec without fields is
  // one read-write field over the whole word.
  uint32_t defined = 0, writable = 0, w1c = 0, set_only = 0, read_clear = 0, write_only = 0;
  const std::vector<NicField> whole = {kWholeWord};
  for (const NicField &f : kept->fields.empty() ? whole : kept->fields) {
    uint32_t m = f.Mask();
    defined |= m;
    switch (f.access) {
      case NicAccess::kReadWrite: writable |= m; break;
      case NicAccess::kReadOnly: break;
      case NicAccess::kWrite1Clear: w1c |= m; break;
      case NicAccess::kSelfClearing: set_only |= m; break;
      case NicAccess::kReadToClear: read_clear |= m; break;
      case NicAccess::kWriteOnly:
        writable |= m;
        write_only |= m;
        break;
    }
  }
  NicRegister *first = nullptr;
  for (uint32_t i = 0; i < kept->count; ++i) {
    auto reg = std::make_unique<NicRegister>();
    reg->name_ = kept->name;
    reg->offset_ = kept->offset + i * kept->stride;
    reg->index_ = i;
    reg->reset_ = kept->reset;
    reg->defined_ = defined;
    reg->writable_ = writable;
    reg->w1c_ = w1c;
    reg->set_only_ = set_only;
    reg->read_clear_ = read_clear;
    reg->write_only_ = write_only;
    reg->spec_ = kept;
    reg->Reset();
    // Every place passed the check above, and a stride of at least a word keeps the elements
    // apart, so this take succeeds.
    Take(kept->name, reg->offset_, kWordBytes, {reg.get(), nullptr});
    if (!first) first = reg.get();
    registers_.push_back(std::move(reg));
  }
  return first;
}

bool NicRegisterFile::AddWindow(const NicWindowSpec &spec) {
  auto kept = std::make_unique<NicWindowSpec>(spec);
  if (!Take(kept->name, kept->offset, kept->size, {nullptr, kept.get()})) return false;
  windows_.push_back(std::move(kept));
  return true;
}

NicRegister *NicRegisterFile::Find(uint32_t offset) const {
  const Claim *claim = ClaimAt(offset);
  return claim ? claim->reg : nullptr;
}

uint32_t NicRegisterFile::Read(uint32_t offset, uint32_t lanes) {
  const Claim *found = offset < size_ ? ClaimAt(offset) : nullptr;
  if (found == nullptr) {
    machine_.Count(unclaimed_counter_.c_str());
    return 0;
  }
  machine_.Count(read_counter_.c_str());
  const Claim &claim = *found;
  uint32_t mask = LaneMask(lanes);
  if (claim.window) {
    // The callback gets the aligned word's offset from the window's start, not from the file's.
    uint32_t word = (offset & ~(kWordBytes - 1)) - claim.window->offset;
    return claim.window->read ? claim.window->read(word) & mask : 0;
  }
  NicRegister &reg = *claim.reg;
  // The hook runs before the value is taken, so it can refresh the register for this read.
  if (reg.spec_->on_read) reg.spec_->on_read(reg);
  // Write-only bits always read as zero.
  uint32_t value = reg.value_ & ~reg.write_only_ & mask;
  // Read-to-clear bits are cleared only in the lanes read; a one-byte read of lane 0 leaves bits
  // 31:8 set.
  reg.value_ &= ~(reg.read_clear_ & mask);
  return value;
}

void NicRegisterFile::Write(uint32_t offset, uint32_t value, uint32_t lanes) {
  const Claim *found = offset < size_ ? ClaimAt(offset) : nullptr;
  if (found == nullptr) {
    machine_.Count(unclaimed_counter_.c_str());
    return;
  }
  machine_.Count(write_counter_.c_str());
  const Claim &claim = *found;
  uint32_t mask = LaneMask(lanes);
  if (claim.window) {
    uint32_t word = (offset & ~(kWordBytes - 1)) - claim.window->offset;
    if (claim.window->write) claim.window->write(word, value, mask);
    return;
  }
  NicRegister &reg = *claim.reg;
  // The hook receives the value from before the write.
  NicWrite write{reg.value_, value, mask};
  uint32_t next = reg.value_;
  // Read-write bits in the written lanes take the new value; the other bits keep theirs.
  next = (next & ~(reg.writable_ & mask)) | (value & reg.writable_ & mask);
  // Writing 1 to a write-1-clear bit clears it, and writing 0 leaves it. For example, value 0x8
  // clears bit 3.
  next &= ~(value & reg.w1c_ & mask);
  // Self-clearing bits can only be set by a write here.
  next |= value & reg.set_only_ & mask;
  // Bits no field defines are kept at zero.
  reg.value_ = next & reg.defined_;
  if (reg.spec_->on_write) reg.spec_->on_write(reg, write);
}

uint64_t NicRegisterFile::ReadBytes(uint32_t offset, unsigned width) {
  // Eight bytes are two word accesses: the low word first, then the high word.
  if (width == 8) return ReadBytes(offset, 4) | ReadBytes(offset + 4, 4) << 32;
  uint32_t shift = offset % kWordBytes;
  if (shift + width <= kWordBytes) {
    // Offset 0x102, width 2: shift 2 and lanes 0b1100; the word at 0x100 is read and shifted right
    // by 16.
    uint32_t lanes = ((1u << width) - 1) << shift;
    return (Read(offset - shift, lanes) >> (8 * shift)) & (width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1));
  }
  // Across two registers: each byte from its own.
  uint64_t value = 0;
  // An access that crosses a word boundary is split into single bytes, so each byte is read and
  // counted on its own.
  for (unsigned i = 0; i < width; ++i) value |= ReadBytes(offset + i, 1) << (8 * i);
  return value;
}

void NicRegisterFile::WriteBytes(uint32_t offset, unsigned width, uint64_t value) {
  if (width == 8) {
    WriteBytes(offset, 4, value & 0xFFFFFFFFu);
    WriteBytes(offset + 4, 4, value >> 32);
    return;
  }
  uint32_t shift = offset % kWordBytes;
  if (shift + width <= kWordBytes) {
    uint32_t lanes = ((1u << width) - 1) << shift;
    Write(offset - shift, static_cast<uint32_t>(value << (8 * shift)), lanes);
    return;
  }
  for (unsigned i = 0; i < width; ++i) WriteBytes(offset + i, 1, (value >> (8 * i)) & 0xFF);
}

void NicRegisterFile::Reset() {
  for (auto &reg : registers_) reg->Reset();
  // Listeners run after every register holds its reset value.
  for (auto &listener : reset_listeners_) listener();
}

// Bypasses Read, so no counter is counted, no read hook runs and no read-to-clear bit is cleared.
uint32_t NicValue(const NicRegisterFile &file, uint32_t offset) {
  const NicRegister *r = file.Find(offset);
  return r ? r->value() : 0;
}

NicRegister *NicAddNoted(NicRegisterFile &file, const NicRegisterSpec &spec, std::vector<NicRegister *> *noted) {
  NicRegister *first = file.Add(spec);
  if (!first) return nullptr;
  // noted gets a pointer to each element in index order; it must not be null.
  for (uint32_t i = 0; i < spec.count; ++i) noted->push_back(file.Find(spec.offset + i * spec.stride));
  return first;
}

}  // namespace sim
