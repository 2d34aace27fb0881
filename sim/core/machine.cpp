#include "sim/core/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
Machine *g_current = nullptr;
}

void Clock::Advance(uint64_t ns) {
  now_ns_ += ns;
  // A listener may advance time itself (a notify function that stalls); do not recurse.
  if (in_listeners_ || listeners_.empty()) return;
  in_listeners_ = true;
  std::vector<Listener> snapshot;
  for (auto &entry : listeners_) snapshot.push_back(entry.second);
  for (auto &listener : snapshot) listener(now_ns_);
  in_listeners_ = false;
}

uint64_t Clock::Tsc() const {
  // Split to keep the product in 64 bits for long runs.
  uint64_t seconds = now_ns_ / 1000000000ull;
  uint64_t rest = now_ns_ % 1000000000ull;
  return seconds * tsc_hz_ + rest * tsc_hz_ / 1000000000ull;
}

int Clock::AddListener(Listener listener) {
  int id = next_listener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void Clock::RemoveListener(int id) { listeners_.erase(id); }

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
  previous_ = g_current;
  g_current = this;
  // Checks outside the repository read these names; they appear in every run's totals, also at 0.
  for (const char *name : {"spi.cycles.read", "spi.cycles.write", "spi.cycles.erase4k", "spi.cycles.erase64k",
                           "spi.cycles.jedec", "spi.cycles.failed", "flash.bytes.read", "flash.bytes.programmed",
                           "flash.bytes.erased", "flash.busy_us", "clock.virtual_us"})
    counters_[name] = 0;
}

Machine::~Machine() {
  if (g_current == this) g_current = previous_;
}

Machine &Machine::Current() {
  if (!g_current) {
    std::fprintf(stderr, "sim: no simulated machine is running\n");
    std::abort();
  }
  return *g_current;
}

bool Machine::HasCurrent() { return g_current != nullptr; }

void Machine::AddRam(uint64_t base, uint64_t size) { ranges_.push_back({base, size, nullptr}); }

void Machine::RemoveRam(uint64_t base) {
  for (auto it = ranges_.begin(); it != ranges_.end(); ++it)
    if (it->base == base && !it->device) {
      ranges_.erase(it);
      return;
    }
}

void Machine::MapMmio(uint64_t base, uint64_t size, MmioDevice *device) {
  ranges_.push_back({base, size, device});
}

void Machine::UnmapMmio(uint64_t base) {
  for (auto it = ranges_.begin(); it != ranges_.end(); ++it)
    if (it->base == base && it->device) {
      ranges_.erase(it);
      return;
    }
}

const Machine::Range *Machine::FindRange(uint64_t address) const {
  // Devices are searched first so a device window inside a RAM range wins.
  for (const Range &r : ranges_)
    if (r.device && address >= r.base && address - r.base < r.size) return &r;
  for (const Range &r : ranges_)
    if (!r.device && address >= r.base && address - r.base < r.size) return &r;
  return nullptr;
}

bool Machine::IsRam(uint64_t address, uint64_t length) const {
  const Range *r = FindRange(address);
  return r && !r->device && length <= r->size - (address - r->base);
}

uint64_t Machine::ReadPhysical(uint64_t address, unsigned width) {
  const Range *r = FindRange(address);
  if (r && r->device) {
    Step();
    return r->device->MmioRead(address - r->base, width);
  }
  uint64_t value = 0;
  if (IsRam(address, width)) {
    std::memcpy(&value, reinterpret_cast<const void *>(address), width);
    return value;
  }
  Count("mem.unclaimed");
  return width == 8 ? ~0ull : ((1ull << (8 * width)) - 1);
}

void Machine::WritePhysical(uint64_t address, unsigned width, uint64_t value) {
  const Range *r = FindRange(address);
  if (r && r->device) {
    Step();
    r->device->MmioWrite(address - r->base, width, value);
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

void Machine::AddPciFunction(PciAddress address, PciFunction *function) { pci_[address] = function; }

void Machine::RemovePciFunction(PciAddress address) { pci_.erase(address); }

PciFunction *Machine::FindPciFunction(PciAddress address) const {
  auto it = pci_.find(address);
  return it == pci_.end() ? nullptr : it->second;
}

uint32_t Machine::ConfigRead(PciAddress address, uint16_t offset, unsigned width) {
  Step();
  Count("pci.config.read");
  PciFunction *f = FindPciFunction(address);
  if (!f || offset >= 4096) return width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
  return f->ConfigRead(offset, width);
}

void Machine::ConfigWrite(PciAddress address, uint16_t offset, unsigned width, uint32_t value) {
  Step();
  Count("pci.config.write");
  PciFunction *f = FindPciFunction(address);
  if (f && offset < 4096) f->ConfigWrite(offset, width, value);
}

}  // namespace sim
