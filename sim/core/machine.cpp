#include "sim/core/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

void Clock::RunDueListeners() {
  if (dispatching_) return;
  dispatching_ = true;
  // Nested advances (a listener that stalls) must not come back here.
  next_deadline_ = kNever;
  const uint64_t dispatch = ++dispatch_;
  for (;;) {
    // Listeners are few; a scan for the earliest due one costs less than keeping them sorted.
    Entry *due = nullptr;
    for (Entry &e : entries_)
      if (e.id != 0 && e.ran_in != dispatch && e.deadline_ns <= now_ns_ &&
          (!due || e.deadline_ns < due->deadline_ns))
        due = &e;
    if (!due) break;
    due->ran_in = dispatch;
    // The list is not reshaped while listeners run, so the entry and its callable stay put.
    due->listener(now_ns_);
  }
  dispatching_ = false;
  Settle();
}

void Clock::Settle() {
  if (removed_) {
    std::erase_if(entries_, [](const Entry &e) { return e.id == 0; });
    removed_ = false;
  }
  for (Entry &e : added_) entries_.push_back(std::move(e));
  added_.clear();
  next_deadline_ = kNever;
  for (const Entry &e : entries_)
    if (e.deadline_ns < next_deadline_) next_deadline_ = e.deadline_ns;
}

Clock::Entry *Clock::Find(int id) {
  for (std::vector<Entry> *list : {&entries_, &added_})
    for (Entry &e : *list)
      if (e.id == id) return &e;
  return nullptr;
}

uint64_t Clock::Tsc() const {
  // Split to keep the product in 64 bits for long runs.
  uint64_t seconds = now_ns_ / 1000000000ull;
  uint64_t rest = now_ns_ % 1000000000ull;
  return seconds * tsc_hz_ + rest * tsc_hz_ / 1000000000ull;
}

int Clock::AddListener(Listener listener, uint64_t deadline_ns) {
  int id = next_listener_++;
  Entry entry{id, deadline_ns, 0, std::move(listener)};
  if (dispatching_) {
    added_.push_back(std::move(entry));
    return id;
  }
  entries_.push_back(std::move(entry));
  Settle();
  return id;
}

void Clock::RemoveListener(int id) {
  if (id == 0) return;
  if (!dispatching_) {
    std::erase_if(entries_, [id](const Entry &e) { return e.id == id; });
    Settle();
    return;
  }
  std::erase_if(added_, [id](const Entry &e) { return e.id == id; });
  if (Entry *e = Find(id)) {
    e->id = 0;
    removed_ = true;
  }
}

void Clock::SetDeadline(int id, uint64_t deadline_ns) {
  Entry *e = id != 0 ? Find(id) : nullptr;
  if (!e) return;
  e->deadline_ns = deadline_ns;
  // While listeners run, the dispatch settles the earliest deadline when it ends.
  if (!dispatching_) Settle();
}

PciFunction::PciFunction(uint16_t vendor_id, uint16_t device_id) {
  Set(0x00, 2, vendor_id);
  Set(0x02, 2, device_id);
}

uint32_t PciFunction::Get(uint16_t offset, unsigned width) const {
  uint32_t value = 0;
  for (unsigned i = 0; i < width && offset + i < sizeof(config_); ++i)
    value |= static_cast<uint32_t>(config_[offset + i]) << (8 * i);
  return value;
}

void PciFunction::Set(uint16_t offset, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width && offset + i < sizeof(config_); ++i)
    config_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PciFunction::SetWritable(uint16_t offset, unsigned width, uint32_t mask) {
  for (unsigned i = 0; i < width && offset + i < sizeof(write_mask_); ++i)
    write_mask_[offset + i] = static_cast<uint8_t>(mask >> (8 * i));
}

uint32_t PciFunction::WriteMask(uint16_t offset, unsigned width) const {
  uint32_t mask = 0;
  for (unsigned i = 0; i < width && offset + i < sizeof(write_mask_); ++i)
    mask |= static_cast<uint32_t>(write_mask_[offset + i]) << (8 * i);
  return mask;
}

uint32_t PciFunction::ConfigRead(uint16_t offset, unsigned width) { return Get(offset, width); }

void PciFunction::ConfigWrite(uint16_t offset, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width && offset + i < sizeof(config_); ++i) {
    uint8_t mask = write_mask_[offset + i];
    uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
    config_[offset + i] = static_cast<uint8_t>((config_[offset + i] & ~mask) | (byte & mask));
  }
}

Machine::Machine() {
  previous_ = current_;
  current_ = this;
  // Checks outside the repository read these names; they appear in every run's totals, also at 0.
  for (const char *name : {"spi.cycles.read", "spi.cycles.write", "spi.cycles.erase4k", "spi.cycles.erase64k",
                           "spi.cycles.jedec", "spi.cycles.failed", "flash.bytes.read", "flash.bytes.programmed",
                           "flash.bytes.erased", "flash.busy_us", "clock.virtual_us"})
    counters_[name] = 0;
}

Machine::~Machine() {
  if (current_ == this) current_ = previous_;
}

void Machine::NoMachine() {
  std::fprintf(stderr, "sim: no simulated machine is running\n");
  std::abort();
}

// The name found goes first in its set; the one found longest ago drops out.
uint64_t *Machine::CounterSearched(const char *name, CachedCounter *set) {
  auto entry = counters_.try_emplace(name).first;
  std::copy_backward(set, set + 3, set + 4);
  set[0] = {name, entry->first.c_str(), &entry->second};
  return set[0].value;
}

void Machine::Bind(CounterRef *counter) {
  counter->value_ = &counters_[counter->name_];
  counter->epoch_ = counters_epoch_;
}

void Machine::AddRam(uint64_t base, uint64_t size) {
  ranges_.push_back({base, size, nullptr});
  RangesChanged();
}

void Machine::RemoveRam(uint64_t base) {
  for (auto it = ranges_.begin(); it != ranges_.end(); ++it)
    if (it->base == base && !it->device) {
      ranges_.erase(it);
      RangesChanged();
      return;
    }
}

void Machine::MapMmio(uint64_t base, uint64_t size, MmioDevice *device) {
  ranges_.push_back({base, size, device});
  RangesChanged();
}

void Machine::UnmapMmio(uint64_t base) {
  for (auto it = ranges_.begin(); it != ranges_.end(); ++it)
    if (it->base == base && it->device) {
      ranges_.erase(it);
      RangesChanged();
      return;
    }
}

const Machine::Range *Machine::FindRange(uint64_t address) const {
  // Devices are searched first so a device window inside a RAM range wins.
  for (size_t i = 0; i < ranges_.size(); ++i) {
    const Range &r = ranges_[i];
    if (!r.device || address < r.base || address - r.base >= r.size) continue;
    bool overlapped = false;
    for (size_t j = 0; j < i && !overlapped; ++j)
      overlapped = ranges_[j].device && ranges_[j].base < r.base + r.size && r.base < ranges_[j].base + ranges_[j].size;
    if (!overlapped) last_device_ = r;
    return &r;
  }
  for (const Range &r : ranges_)
    if (!r.device && address >= r.base && address - r.base < r.size) {
      bool overlapped = false;
      for (const Range &d : ranges_)
        overlapped = overlapped || (d.device && d.base < r.base + r.size && r.base < d.base + d.size);
      if (!overlapped) last_ram_ = r;
      return &r;
    }
  return nullptr;
}

bool Machine::IsRam(uint64_t address, uint64_t length) const {
  const uint64_t offset = address - last_ram_.base;
  if (offset < last_ram_.size && length <= last_ram_.size - offset) return true;
  const Range *r = FindRange(address);
  return r && !r->device && length <= r->size - (address - r->base);
}

uint64_t Machine::ReadPhysicalSearched(uint64_t address, unsigned width) {
  const Range *r = FindRange(address);
  if (r && r->device) {
    // The step may run timers that map or unmap ranges.
    const Range found = *r;
    Step();
    return found.device->MmioRead(address - found.base, width);
  }
  uint64_t value = 0;
  if (IsRam(address, width)) {
    std::memcpy(&value, reinterpret_cast<const void *>(address), width);
    return value;
  }
  Count("mem.unclaimed");
  return width == 8 ? ~0ull : ((1ull << (8 * width)) - 1);
}

void Machine::WritePhysicalSearched(uint64_t address, unsigned width, uint64_t value) {
  const Range *r = FindRange(address);
  if (r && r->device) {
    const Range found = *r;
    Step();
    found.device->MmioWrite(address - found.base, width, value);
    return;
  }
  if (IsRam(address, width)) {
    std::memcpy(reinterpret_cast<void *>(address), &value, width);
    return;
  }
  Count("mem.unclaimed");
}

namespace {
// A naturally aligned copy of a register's width is one bus cycle of that width, as the CPU makes
// it; anything else reaches a device byte by byte.
bool IsOneCycle(uint64_t address, size_t length) {
  return (length == 1 || length == 2 || length == 4 || length == 8) && address % length == 0;
}
}  // namespace

void Machine::ReadPhysical(uint64_t address, void *buffer, size_t length) {
  if (IsRam(address, length)) {
    std::memmove(buffer, reinterpret_cast<const void *>(address), length);
    return;
  }
  if (IsOneCycle(address, length)) {
    uint64_t value = ReadPhysical(address, static_cast<unsigned>(length));
    std::memcpy(buffer, &value, length);
    return;
  }
  auto *out = static_cast<uint8_t *>(buffer);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(ReadPhysical(address + i, 1));
}

void Machine::WritePhysical(uint64_t address, const void *buffer, size_t length) {
  if (IsRam(address, length)) {
    std::memmove(reinterpret_cast<void *>(address), buffer, length);
    return;
  }
  if (IsOneCycle(address, length)) {
    uint64_t value = 0;
    std::memcpy(&value, buffer, length);
    WritePhysical(address, static_cast<unsigned>(length), value);
    return;
  }
  auto *in = static_cast<const uint8_t *>(buffer);
  for (size_t i = 0; i < length; ++i) WritePhysical(address + i, 1, in[i]);
}

void Machine::MapPorts(uint16_t first, uint32_t count, PortDevice *device) {
  for (uint32_t i = 0; i < count && first + i <= 0xFFFF; ++i)
    ports_[static_cast<uint16_t>(first + i)] = device;
}

uint32_t Machine::PortRead(uint16_t port, unsigned width) {
  Step();
  auto it = ports_.find(port);
  if (it == ports_.end() || !it->second) {
    Count("port.unclaimed");
    return width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
  }
  return it->second->PortRead(port, width);
}

void Machine::PortWrite(uint16_t port, unsigned width, uint32_t value) {
  Step();
  auto it = ports_.find(port);
  if (it == ports_.end() || !it->second) {
    Count("port.unclaimed");
    return;
  }
  it->second->PortWrite(port, width, value);
}

namespace {

bool InSegment0Table(PciAddress address) { return address.segment == 0 && address.device < 32 && address.function < 8; }

unsigned SlotOf(PciAddress address) { return static_cast<unsigned>(address.device) << 3 | address.function; }

}  // namespace

void Machine::AddPciFunction(PciAddress address, PciFunction *function) {
  pci_[address] = function;
  if (!InSegment0Table(address)) return;
  std::unique_ptr<BusFunctions> &bus = segment0_[address.bus];
  if (!bus) bus = std::make_unique<BusFunctions>();
  (*bus)[SlotOf(address)] = function;
}

void Machine::RemovePciFunction(PciAddress address) {
  pci_.erase(address);
  if (InSegment0Table(address) && segment0_[address.bus]) (*segment0_[address.bus])[SlotOf(address)] = nullptr;
}

PciFunction *Machine::FindPciFunction(PciAddress address) const {
  if (InSegment0Table(address)) {
    const BusFunctions *bus = segment0_[address.bus].get();
    return bus ? (*bus)[SlotOf(address)] : nullptr;
  }
  auto it = pci_.find(address);
  return it == pci_.end() ? nullptr : it->second;
}

uint32_t Machine::ConfigRead(PciAddress address, uint16_t offset, unsigned width) {
  Step();
  Count(config_reads_);
  PciFunction *f = FindPciFunction(address);
  if (!f || offset >= 4096) return width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
  return f->ConfigRead(offset, width);
}

void Machine::ConfigWrite(PciAddress address, uint16_t offset, unsigned width, uint32_t value) {
  Step();
  Count(config_writes_);
  PciFunction *f = FindPciFunction(address);
  if (f && offset < 4096) f->ConfigWrite(offset, width, value);
}

}  // namespace sim
