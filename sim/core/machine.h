// The simulated machine's core: one virtual clock, the physical address space (RAM ranges and
// memory-mapped devices), the port I/O space and the PCI configuration spaces. Device models
// plug in here; the simulated firmware and the CPU seam dispatch through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace sim {

// One virtual clock in nanoseconds. Nothing sleeps: Advance moves time at once and runs the
// listeners (timer events) whose deadlines it reached.
//
// Every register, port or configuration access advances the clock, so Advance is the simulation's
// hottest path: the clock keeps the earliest deadline of its listeners and does nothing more than
// an addition and a comparison until that deadline is reached.
class Clock {
 public:
  // A listener's deadline when it has nothing to wait for.
  static constexpr uint64_t kNever = UINT64_MAX;

  uint64_t NowNs() const { return now_ns_; }
  uint64_t NowUs() const { return now_ns_ / 1000; }
  void Advance(uint64_t ns) {
    now_ns_ += ns;
    if (now_ns_ >= next_deadline_) RunDueListeners();
  }
  // Advances only when no listener falls due on the way; says whether it did.
  bool AdvanceIfNothingDue(uint64_t ns) {
    if (now_ns_ + ns >= next_deadline_) return false;
    now_ns_ += ns;
    return true;
  }
  // Whether an advance by ns would run no listener.
  bool NothingDueWithin(uint64_t ns) const { return now_ns_ + ns < next_deadline_; }

  // Time-stamp counter rate in ticks per second (board-set).
  void SetTscHz(uint64_t hz) { tsc_hz_ = hz; }
  uint64_t TscHz() const { return tsc_hz_; }
  uint64_t Tsc() const;

  // Unix time at virtual time 0; time() of the host build is this plus the virtual seconds.
  void SetEpoch(int64_t seconds) { epoch_ = seconds; }
  int64_t UnixTime() const { return epoch_ + static_cast<int64_t>(now_ns_ / 1000000000ull); }

  // A listener runs, with the new time, after an advance that reached its deadline; its deadline
  // stays until it is set again, so a listener with a deadline in the past runs after every
  // advance. When one advance reaches several deadlines, the listeners run once each, earliest
  // deadline first (equal deadlines: the one added first). A listener added while listeners run
  // first runs on a later advance; one removed while listeners run does not run again. Time a
  // listener advances itself (a notify function that stalls) interrupts no listener: those it
  // makes due run after it returns, in the same round.
  using Listener = std::function<void(uint64_t now_ns)>;
  // The deadline is the caller's to state: a listener due at every advance (deadline 0) costs
  // every register access its call.
  int AddListener(Listener listener, uint64_t deadline_ns);
  void RemoveListener(int id);
  void SetDeadline(int id, uint64_t deadline_ns);
  // The earliest deadline of all listeners (kNever without any).
  uint64_t NextDeadline() const { return dispatching_ ? kNever : next_deadline_; }

 private:
  struct Entry {
    int id;
    uint64_t deadline_ns;
    uint64_t ran_in;  // the dispatch that last ran it
    Listener listener;
  };
  void RunDueListeners();
  Entry *Find(int id);
  void Settle();

  uint64_t now_ns_ = 0;
  uint64_t next_deadline_ = kNever;
  uint64_t tsc_hz_ = 2000000000ull;
  int64_t epoch_ = 1765670400;  // 2025-12-14 00:00:00 UTC
  // In the order they were added. While listeners run, the list is not reshaped (a running
  // listener lives in it): additions wait in added_, removals are marked by id 0.
  std::vector<Entry> entries_;
  std::vector<Entry> added_;
  int next_listener_ = 1;
  uint64_t dispatch_ = 0;
  bool dispatching_ = false;
  bool removed_ = false;
};

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  // width is 1, 2, 4 or 8; offset is from the start of the mapped range.
  virtual uint64_t MmioRead(uint64_t offset, unsigned width) = 0;
  virtual void MmioWrite(uint64_t offset, unsigned width, uint64_t value) = 0;
  // count 32-bit reads from offset on, in order, answered at once where the device knows the
  // answers do not depend on the time between them (nothing else runs between them: the machine
  // asks only when no timer falls due on the way). True with the words in buffer; false, having
  // changed nothing, and the machine makes the reads one by one.
  virtual bool MmioRead32Run(uint64_t /*offset*/, void * /*buffer*/, size_t /*count*/) { return false; }
};

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // width is 1, 2 or 4; port is the absolute port number.
  virtual uint32_t PortRead(uint16_t port, unsigned width) = 0;
  virtual void PortWrite(uint16_t port, unsigned width, uint32_t value) = 0;
};

// One PCI function: a 4 KB configuration space with a write mask (bits a write may change).
// Models override the access hooks for registers with side effects.
class PciFunction {
 public:
  PciFunction(uint16_t vendor_id, uint16_t device_id);
  virtual ~PciFunction() = default;

  virtual uint32_t ConfigRead(uint16_t offset, unsigned width);
  virtual void ConfigWrite(uint16_t offset, unsigned width, uint32_t value);

  // Raw access for models and tests: ignores the write mask.
  uint32_t Get(uint16_t offset, unsigned width) const;
  void Set(uint16_t offset, unsigned width, uint32_t value);
  void SetWritable(uint16_t offset, unsigned width, uint32_t mask);
  uint32_t WriteMask(uint16_t offset, unsigned width) const;

 protected:
  uint8_t config_[4096] = {};
  uint8_t write_mask_[4096] = {};
};

struct PciAddress {
  uint16_t segment;
  uint8_t bus, device, function;
  bool operator<(const PciAddress &o) const {
    return std::tie(segment, bus, device, function) < std::tie(o.segment, o.bus, o.device, o.function);
  }
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // The machine that the CPU seam, the C library hooks and the firmware talk to.
  static Machine &Current() {
    if (!current_) NoMachine();
    return *current_;
  }
  static bool HasCurrent() { return current_ != nullptr; }

  Clock &clock() { return clock_; }

  // Each register, port or configuration access costs this much virtual time, so polling loops
  // reach their time limits in a bounded number of steps.
  static constexpr uint64_t kAccessStepNs = 100;

  // Physical address space. RAM ranges are host memory at their own address (identity mapping);
  // device ranges dispatch to their model. An access that hits neither reads all ones and drops
  // writes, as an unclaimed bus does, and counts in "mem.unclaimed".
  void AddRam(uint64_t base, uint64_t size);
  void RemoveRam(uint64_t base);
  void MapMmio(uint64_t base, uint64_t size, MmioDevice *device);
  void UnmapMmio(uint64_t base);
  void ReadPhysical(uint64_t address, void *buffer, size_t length);
  void WritePhysical(uint64_t address, const void *buffer, size_t length);
  // The device of the previous access answers without a search while no timer falls due:
  // drivers poll one device's registers for long stretches.
  uint64_t ReadPhysical(uint64_t address, unsigned width) {
    const uint64_t offset = address - last_device_.base;
    if (offset < last_device_.size && clock_.AdvanceIfNothingDue(kAccessStepNs))
      return last_device_.device->MmioRead(offset, width);
    return ReadPhysicalSearched(address, width);
  }
  void WritePhysical(uint64_t address, unsigned width, uint64_t value) {
    const uint64_t offset = address - last_device_.base;
    if (offset < last_device_.size && clock_.AdvanceIfNothingDue(kAccessStepNs))
      return last_device_.device->MmioWrite(offset, width, value);
    WritePhysicalSearched(address, width, value);
  }
  // count 32-bit reads from address on, each an access of its own as above (the clock steps and
  // the timers that fall due run between them), without a return to the caller between them: a
  // driver reads a device's data block this way, dword after dword.
  void ReadPhysical32Run(uint64_t address, void *buffer, size_t count) {
    if (count == 1) {
      const uint32_t value = static_cast<uint32_t>(ReadPhysical(address, 4));
      std::memcpy(buffer, &value, 4);
      return;
    }
    const uint64_t offset = address - last_device_.base;
    if (count != 0 && offset < last_device_.size && count <= (last_device_.size - offset) / 4 &&
        clock_.NothingDueWithin(kAccessStepNs * count) && last_device_.device->MmioRead32Run(offset, buffer, count)) {
      clock_.AdvanceIfNothingDue(kAccessStepNs * count);
      return;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t value = static_cast<uint32_t>(ReadPhysical(address + 4 * i, 4));
      std::memcpy(out + 4 * i, &value, 4);
    }
  }
  bool IsRam(uint64_t address, uint64_t length) const;

  // Port I/O space (65536 ports). Unclaimed ports read all ones.
  void MapPorts(uint16_t first, uint32_t count, PortDevice *device);
  uint32_t PortRead(uint16_t port, unsigned width);
  void PortWrite(uint16_t port, unsigned width, uint32_t value);

  // PCI configuration. An absent function reads all ones and ignores writes.
  void AddPciFunction(PciAddress address, PciFunction *function);
  void RemovePciFunction(PciAddress address);
  PciFunction *FindPciFunction(PciAddress address) const;
  const std::map<PciAddress, PciFunction *> &PciFunctions() const { return pci_; }
  uint32_t ConfigRead(PciAddress address, uint16_t offset, unsigned width);
  void ConfigWrite(PciAddress address, uint16_t offset, unsigned width, uint32_t value);

  // The PCI Express configuration window (ECAM) of segment 0: bus_count buses of 1 MB each from
  // base, a live view of the configuration spaces above. The host bridge's model places it when
  // its window register is written; bus_count 0 removes it. Defined in sim/pci/ecam.cpp.
  void SetEcamWindow(uint64_t base, uint32_t bus_count);
  uint64_t EcamBase() const { return ecam_base_; }
  uint32_t EcamBusCount() const { return ecam_buses_; }

  // Counters written to last-run.txt after a run; models add their own names freely. The stable
  // names (spi.cycles.*, flash.bytes.*, flash.busy_us, clock.virtual_us) exist from the start.
  // Models count on every cycle, so Count remembers where each name's counter lives. counters()
  // hands out the map itself, which may then change: it forgets what Count remembered.
  std::map<std::string, uint64_t> &counters() {
    counter_cache_.fill({});
    counters_epoch_ = ++last_counters_epoch_;
    return counters_;
  }
  void Count(const char *name, uint64_t amount = 1) { *Counter(name) += amount; }
  void Count(const std::string &name, uint64_t amount = 1) { Count(name.c_str(), amount); }

  // A counter a model bumps on every cycle, named once: after its first count it is reached
  // without a lookup until counters() hands the map out again. It belongs to one machine.
  class CounterRef {
   public:
    explicit CounterRef(const char *name) : name_(name) {}

   private:
    friend class Machine;
    const char *name_;
    uint64_t *value_ = nullptr;
    uint64_t epoch_ = 0;  // the machine's counters_epoch_ when value_ was found
  };
  void Count(CounterRef &counter, uint64_t amount = 1) {
    if (counter.epoch_ != counters_epoch_) Bind(&counter);
    *counter.value_ += amount;
  }

 private:
  // Keyed by where the caller's name lives (names are mostly literals); a hit is checked against
  // the counter's own name, so a name buffer reused for another name finds the right counter.
  struct CachedCounter {
    const char *name;   // where the caller's name was
    const char *key;    // the counter's own name, as the map holds it
    uint64_t *value;
  };
  struct Range {
    uint64_t base = 0, size = 0;
    MmioDevice *device = nullptr;  // null for RAM
  };
  const Range *FindRange(uint64_t address) const;
  void RangesChanged() { last_device_ = last_ram_ = {}; }
  uint64_t ReadPhysicalSearched(uint64_t address, unsigned width);
  void WritePhysicalSearched(uint64_t address, unsigned width, uint64_t value);
  void Step() { clock_.Advance(kAccessStepNs); }
  [[noreturn]] static void NoMachine();
  uint64_t *Counter(const char *name) {
    // Eight sets of four, a set chosen by the top bits of a multiplicative hash: a model's string
    // members lie a fixed stride apart, and one frame or flash cycle counts under a dozen names,
    // which four ways keep from pushing each other out.
    static_assert(std::tuple_size_v<decltype(counter_cache_)> == 32, "eight sets of four");
    const auto where = reinterpret_cast<uintptr_t>(name);
    CachedCounter *set = &counter_cache_[((where * 0x9E3779B97F4A7C15ull) >> 61) * 4];
    for (int way = 0; way < 4; ++way)
      if (set[way].name == name && std::strcmp(set[way].key, name) == 0) return set[way].value;
    return CounterSearched(name, set);
  }
  uint64_t *CounterSearched(const char *name, CachedCounter *slot);
  void Bind(CounterRef *counter);

  inline static Machine *current_ = nullptr;
  Clock clock_;
  std::vector<Range> ranges_;
  // The device range a search found last, when no device range before it overlaps it (so a
  // search would find it again for any address inside it); empty (size 0) when there is none.
  mutable Range last_device_{};
  // The RAM range a search found last, when no device range overlaps any of it (so every address
  // inside it is RAM); empty when there is none. Device models reach host memory by it.
  mutable Range last_ram_{};
  std::map<uint16_t, PortDevice *> ports_;
  std::map<PciAddress, PciFunction *> pci_;
  // Segment 0's functions again, by bus and then by device and function: a scan of the buses
  // makes tens of thousands of configuration reads, each finding its function (or none) by two
  // indexings instead of a tree search. A bus without functions has no table.
  using BusFunctions = std::array<PciFunction *, 32 * 8>;
  std::array<std::unique_ptr<BusFunctions>, 256> segment0_{};
  CounterRef config_reads_{"pci.config.read"};
  CounterRef config_writes_{"pci.config.write"};
  std::map<std::string, uint64_t> counters_;
  std::array<CachedCounter, 32> counter_cache_{};
  // Changes whenever the map is handed out. Epochs are unique across machines, so a reference
  // found on one machine is never taken as found on another.
  inline static uint64_t last_counters_epoch_ = 0;
  uint64_t counters_epoch_ = ++last_counters_epoch_;
  std::unique_ptr<MmioDevice> ecam_;
  uint64_t ecam_base_ = 0;
  uint32_t ecam_buses_ = 0;
  Machine *previous_ = nullptr;
};

}  // namespace sim
