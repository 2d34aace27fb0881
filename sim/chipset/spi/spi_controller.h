// The SPI host controller's core: hardware-sequenced flash cycles, the per-master status latch,
// the access checks and the values latched from the flash descriptor at power-on. Register
// views (the host's window at the SPI base, later the network controller's window onto its GbE
// region) translate their register bits into calls here, so every view shares one set of chips,
// one descriptor latch and one set of protected ranges.
//
// How a cycle fails, as the hardware does it (nothing is touched by a failed cycle):
// - FCERR: a go while the controller is busy; an unknown cycle type; a cycle running past the
//   end of the flash; a read crossing a 4 KB boundary; a write crossing a 256-byte page; an erase
//   size the component does not have; a protected range (host only); a host program or erase
//   reaching the BIOS region while the chipset's BIOS write enable is off (without a valid
//   descriptor the whole flash is the BIOS's).
// - AEL: with a valid descriptor, a byte of the cycle in no region, or in a region the master's
//   descriptor grants (or the board's FRACC override) do not open for that direction. A master's
//   own region (host: BIOS, QX: its region, GbE: its region) is always open to it.
// Identification cycles check only the flash bounds. Without a valid descriptor no region check
// is made (the whole flash belongs to the host).
//
// Timing, the erase size of a block erase and the fault keys' effects are stated with the host's
// register view (spi_host_view.h), the one place that states what software observes.
//
// Power-on latching: PowerOn() reads the descriptor signature at the platform's signature
// address, the region words into FREG and the masters' access words into their grants; the board
// may override each. Nothing else changes them, so erasing or rewriting the descriptor takes
// effect only at the next power-on or reset, as on hardware.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/chipset/spi/flash_array.h"
#include "sim/core/machine.h"

namespace sim {

enum class SpiCycleKind : uint8_t { kRead, kWrite, kErase4k, kErase64k, kJedecId, kInvalid };
// The descriptor masters, in the order of their access words FLMSTR1, FLMSTR2, FLMSTR3.
enum class SpiMaster : uint8_t { kHost = 0, kQx = 1, kGbe = 2 };
enum class SpiCycleResult : uint8_t { kDone, kFcerr, kAel, kLost };

const char *SpiCycleKindName(SpiCycleKind kind);

// A component's capabilities as the firmware programs them into a VSCC register and the
// descriptor's VSCC table: erase size code in bits 0-1 (1 = 4 KB, 3 = 64 KB), 64-byte write
// granularity in bit 2, erase opcode in bits 8-15.
uint32_t DefaultComponentVscc(const FlashComponentConfig &c);
const char *SpiCycleResultName(SpiCycleResult result);

constexpr uint32_t kDescriptorSignature = 0x0FF0A55A;
constexpr unsigned kMaxRegions = 16;
constexpr unsigned kProtectedRanges = 5;

// Power-on values a board forces instead of the descriptor's.
struct SpiOverrides {
  std::optional<bool> descriptor_valid;
  std::array<std::optional<uint32_t>, kMaxRegions> freg{};
  std::optional<uint32_t> fracc;  // host grants: bit n read region n, bit 8 + n write region n
  std::array<uint32_t, kProtectedRanges> protected_ranges{};  // as set by the firmware at boot
  bool lockdown = false;                                       // firmware set the lock-down bit
};

enum class SpiFaultAction : uint8_t { kFcerr, kAel, kNoEffect, kStuckBusy, kDoneNeverSets, kFcerrWithoutDone };

// A cycle that matches fails: FCERR or AEL with done; kNoEffect reports done without changing the
// flash; kStuckBusy leaves the controller busy from that go on (the cycle never runs);
// kDoneNeverSets runs the cycle but never sets done; kFcerrWithoutDone latches FCERR, runs nothing
// and never sets done.
struct SpiFaultRule {
  std::optional<SpiCycleKind> kind;  // any kind when empty
  uint32_t nth = 0;                  // the nth cycle (from 1) of that kind since power-on; 0 every
  std::optional<uint32_t> address;   // only a cycle whose span holds this address
  SpiFaultAction action = SpiFaultAction::kFcerr;
};

struct SpiFaults {
  bool stuck_busy = false;       // cycle in progress never clears; a go is refused
  bool done_never_sets = false;  // cycles run and errors latch, but done never does
  std::optional<uint8_t> cycle_type_readback;  // the cycle type field reads back this value
  std::vector<SpiFaultRule> rules;
};

// The latched status of one master's cycles.
struct SpiStatus {
  bool done = false;
  bool fcerr = false;
  bool ael = false;
};

struct SpiTraceEntry {
  uint64_t time_ns;
  SpiMaster master;
  SpiCycleKind kind;
  uint32_t address;
  uint32_t length;
  SpiCycleResult result;
};

class SpiController {
 public:
  // The flash must outlive the controller. region_count is the platform's (5, 10 or 16).
  SpiController(Machine *machine, FlashArray *flash, uint32_t signature_address, uint32_t region_count);

  void SetOverrides(const SpiOverrides &overrides) { overrides_ = overrides; }
  SpiFaults &faults() { return faults_; }
  const SpiFaults &faults() const { return faults_; }
  // When set, a cycle takes the chips' busy time: the controller is busy from go until the virtual
  // clock has passed it. When clear, every cycle completes at its go.
  void SetChargeClock(bool charge) { charge_clock_ = charge; }
  // The chipset's BIOS write enable, asked at each host program or erase. Without one the BIOS
  // region is writable (a controller on its own, as the controller tests use it).
  void SetBiosWriteEnable(std::function<bool()> enabled) { bios_write_enable_ = std::move(enabled); }

  // Power-on or platform reset: latch from the descriptor, clear status, reset the registers.
  void PowerOn();

  uint32_t SignatureAddress() const { return signature_address_; }
  uint32_t RegionCount() const { return region_count_; }
  bool DescriptorValid() const { return descriptor_valid_; }
  uint32_t Freg(unsigned n) const { return n < kMaxRegions ? freg_[n] : 0; }
  uint32_t Fracc() const;
  bool Locked() const { return locked_; }
  void Lock() { locked_ = true; }  // only PowerOn unlocks

  // Registers that lock-down freezes. Writes are dropped while locked.
  uint32_t ProtectedRange(unsigned i) const { return i < kProtectedRanges ? pr_[i] : 0; }
  void SetProtectedRange(unsigned i, uint32_t value);
  uint32_t OpcodeType() const { return opcode_type_; }
  void SetOpcodeType(uint32_t value);
  uint64_t OpcodeMenu() const { return opcode_menu_; }
  void SetOpcodeMenu(uint64_t value);
  uint32_t Vscc(unsigned i) const { return i < 2 ? vscc_[i] : 0; }
  void SetVscc(unsigned i, uint32_t value);

  FlashArray &flash() { return *flash_; }
  const FlashArray &flash() const { return *flash_; }

  // Starts one cycle for a master: checks it, applies it to the flash and keeps the controller
  // busy for the chips' busy time. data holds the bytes to program, and receives the bytes read
  // (or the identification bytes) when the cycle completes; length is 1-64 for reads, writes and
  // identification, ignored for erases. Returns how the cycle ends; its status latches only at
  // completion (Settle).
  SpiCycleResult RunCycle(SpiMaster master, SpiCycleKind kind, uint32_t address, uint32_t length,
                          uint8_t *data);
  // RunCycle of a host read, when the read is the common one (see the definition): true when it
  // ran (done); false, with nothing changed, for RunCycle to run it.
  bool QuickRead(uint32_t address, uint32_t length, uint8_t *data);
  // Completes the cycle in flight once the virtual clock has passed its end: latches its status
  // and hands over the bytes read. Views call it before every register access, so the common
  // case (nothing in flight) stays inline.
  void Settle() {
    if (flight_.active && (!machine_ || machine_->clock().NowNs() >= flight_.end_ns)) SettleInFlight();
  }
  // A cycle has started and not yet been settled.
  bool CycleInFlight() const { return flight_.active; }
  // Software polled the status: lets the virtual time pass that nothing can change before, up to
  // the end of the cycle in flight, or one poll step while the controller waits for ever.
  void Poll() {
    // Nothing in flight and nothing that waits for ever: no time to let pass.
    if (flight_.active || faults_.stuck_busy || stuck_ || waits_for_ever_) PollWaiting();
  }
  bool Busy() const { return faults_.stuck_busy || stuck_ || flight_.active; }
  // How far one poll of a controller that never finishes moves the clock: a 20-second time-out
  // costs two thousand polls.
  static constexpr uint64_t kStuckPollStepNs = 10000000;
  SpiStatus &Status(SpiMaster master) { return status_[static_cast<unsigned>(master)]; }
  const SpiStatus &Status(SpiMaster master) const { return status_[static_cast<unsigned>(master)]; }

  // Cycles started since power-on, of one kind or of every kind: what a fault rule's #N counts.
  uint32_t CycleCount(std::optional<SpiCycleKind> kind = std::nullopt) const;

  // The trace costs a record per cycle: a board keeps it only when its [flash] trace asks.
  void SetTrace(bool on) { tracing_ = on; }
  const std::vector<SpiTraceEntry> &trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }
  // One line per cycle: virtual time in microseconds, master, kind, address, length, result.
  bool WriteTrace(const std::string &path) const;
  uint64_t BusyNs() const { return busy_ns_; }

  static constexpr size_t kTraceLimit = 1u << 20;

 private:
  void SettleInFlight();
  void PollWaiting();
  uint32_t ReadWord(uint32_t address) const;
  // Both run on every cycle, from RunCycle alone: compiled into it.
  [[gnu::always_inline]] SpiCycleResult Check(SpiMaster master, SpiCycleKind kind, uint32_t start,
                                              uint32_t end) const;
  // The region (0 to region count - 1) holding a 4 KB unit, or the region count for none.
  unsigned RegionOfUnit(uint32_t unit) const;
  void UpdateGuards();
  bool FaultMatches(const SpiFaultRule &rule, SpiCycleKind kind, uint32_t start, uint32_t end) const;
  [[gnu::always_inline]] void Account(SpiMaster master, SpiCycleKind kind, uint32_t address, uint32_t length,
                                      SpiCycleResult result, uint64_t busy_ns);

  Machine *machine_;
  FlashArray *flash_;
  uint32_t signature_address_;
  uint32_t region_count_;
  SpiOverrides overrides_;
  SpiFaults faults_;
  bool charge_clock_ = true;
  std::function<bool()> bios_write_enable_;

  bool descriptor_valid_ = false;
  std::array<uint32_t, kMaxRegions> freg_{};
  std::array<uint16_t, 3> read_grants_{};   // per master, bit n = region n
  std::array<uint16_t, 3> write_grants_{};
  bool locked_ = false;
  std::array<uint32_t, kProtectedRanges> pr_{};
  // The protected ranges whose read (bit 15) or write (bit 31) protection is on: bit n range n.
  unsigned read_guards_ = 0, write_guards_ = 0;
  struct RegionCache {
    uint32_t unit = UINT32_MAX;  // never a unit's address
    unsigned region = 0;
  };
  mutable RegionCache region_cache_;
  uint32_t opcode_type_ = 0;
  uint64_t opcode_menu_ = 0;
  std::array<uint32_t, 2> vscc_{};
  std::array<SpiStatus, 3> status_{};
  std::array<uint32_t, 6> cycles_by_kind_{};

  bool tracing_ = true;
  // The cycle between its go and its completion.
  struct InFlight {
    bool active = false;
    uint64_t end_ns = 0;
    SpiMaster master = SpiMaster::kHost;
    SpiCycleResult result = SpiCycleResult::kDone;
    bool sets_done = true;
    uint8_t *out = nullptr;  // where the bytes read go at completion
    uint32_t length = 0;
    std::array<uint8_t, 64> data{};
  };
  InFlight flight_;
  bool stuck_ = false;          // a stuck-busy rule struck; only power-on clears it
  bool waits_for_ever_ = false;  // the last cycle ended without done; the next go clears it

  std::vector<SpiTraceEntry> trace_;
  uint64_t busy_ns_ = 0;
  uint64_t busy_us_reported_ = 0;

  // The counters every cycle reaches, by cycle kind where they depend on it.
  std::array<Machine::CounterRef, 5> cycle_counters_{
      Machine::CounterRef("spi.cycles.read"), Machine::CounterRef("spi.cycles.write"),
      Machine::CounterRef("spi.cycles.erase4k"), Machine::CounterRef("spi.cycles.erase64k"),
      Machine::CounterRef("spi.cycles.jedec")};
  Machine::CounterRef failed_counter_{"spi.cycles.failed"};
  Machine::CounterRef bytes_read_counter_{"flash.bytes.read"};
  Machine::CounterRef bytes_programmed_counter_{"flash.bytes.programmed"};
  Machine::CounterRef bytes_erased_counter_{"flash.bytes.erased"};
  Machine::CounterRef busy_us_counter_{"flash.busy_us"};
};

}  // namespace sim
