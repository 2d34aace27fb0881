// The simulated machine's core: one virtual clock, the physical address space (RAM ranges and
// memory-mapped devices), the port I/O space and the PCI configuration spaces. Device models
// plug in here; the simulated firmware and the CPU seam dispatch through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace sim {

// One virtual clock in nanoseconds. Nothing sleeps: Advance moves time at once and fires the
// listeners (timer events) whose deadlines passed.
class Clock {
 public:
  uint64_t NowNs() const { return now_ns_; }
  uint64_t NowUs() const { return now_ns_ / 1000; }
  void Advance(uint64_t ns);

  // Time-stamp counter rate in ticks per second (board-set).
  void SetTscHz(uint64_t hz) { tsc_hz_ = hz; }
  uint64_t TscHz() const { return tsc_hz_; }
  uint64_t Tsc() const;

  // Unix time at virtual time 0; time() of the host build is this plus the virtual seconds.
  void SetEpoch(int64_t seconds) { epoch_ = seconds; }
  int64_t UnixTime() const { return epoch_ + static_cast<int64_t>(now_ns_ / 1000000000ull); }

  // Called after every advance with the new time; returns nothing. Timer events use it.
  using Listener = std::function<void(uint64_t now_ns)>;
  int AddListener(Listener listener);
  void RemoveListener(int id);

 private:
  uint64_t now_ns_ = 0;
  uint64_t tsc_hz_ = 2000000000ull;
  int64_t epoch_ = 1765670400;  // 2025-12-14 00:00:00 UTC
  std::map<int, Listener> listeners_;
  int next_listener_ = 1;
  bool in_listeners_ = false;
};

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  // width is 1, 2, 4 or 8; offset is from the start of the mapped range.
  virtual uint64_t MmioRead(uint64_t offset, unsigned width) = 0;
  virtual void MmioWrite(uint64_t offset, unsigned width, uint64_t value) = 0;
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
  static Machine &Current();
  static bool HasCurrent();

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
  uint64_t ReadPhysical(uint64_t address, unsigned width);
  void WritePhysical(uint64_t address, unsigned width, uint64_t value);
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
  std::map<std::string, uint64_t> &counters() { return counters_; }
  void Count(const std::string &name, uint64_t amount = 1) { counters_[name] += amount; }

 private:
  struct Range {
    uint64_t base, size;
    MmioDevice *device;  // null for RAM
  };
  const Range *FindRange(uint64_t address) const;
  void Step() { clock_.Advance(kAccessStepNs); }

  Clock clock_;
  std::vector<Range> ranges_;
  std::map<uint16_t, PortDevice *> ports_;
  std::map<PciAddress, PciFunction *> pci_;
  std::map<std::string, uint64_t> counters_;
  std::unique_ptr<MmioDevice> ecam_;
  uint64_t ecam_base_ = 0;
  uint32_t ecam_buses_ = 0;
  Machine *previous_ = nullptr;
};

}  // namespace sim
