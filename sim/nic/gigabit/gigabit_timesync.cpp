/*
 * Runs one IEEE 1588 time unit per port. The system time advances lazily: every register callback
 * and every stamped frame calls Update, which credits the virtual time elapsed since the last
 * update under the registers' current increment and stop bit. It then checks the armed target
 * time. The constructor enters each block in a map keyed by machine and controller number, and the
 * destructor removes it; GigabitTimeSyncFrame uses the map to reach the unit. Make chooses the
 * counting rule, attaches every function's register file, and routes the MAC's device resets to
 * DeviceReset.
 */
#include "sim/nic/gigabit/gigabit_timesync.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_time_stamps.h"

namespace sim {

namespace {

using T = GigabitTimeSync;

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kReadOnly{"value", 31, 0, NicAccess::kReadOnly};
constexpr uint32_t kCounterValueMask = 0xFFFFFF, kCounterPeriodShift = 24;
constexpr uint32_t kSignBit = 1u << 31, kMagnitudeMask = 0x7FFFFFFF, kShortMagnitudeMask = 0x3FFFFFFF;

enum class Rule { kCounter, kNanoseconds };

// Per-function state. The register pointers point into that function's file, and the counting
// state keeps fractions carried between updates.
struct Port {
  unsigned function = 0;
  NicRegisterFile *file = nullptr;
  NicRegister *low = nullptr, *high = nullptr, *increment = nullptr, *adjust_low = nullptr, *auxiliary = nullptr;
  NicRegister *target_low = nullptr, *target_high = nullptr, *sequence = nullptr;
  NicStampSide side[2];  // [0] receive, [1] transmit
  NicSystemTime system;
  // The virtual time up to which system.time has been brought.
  uint64_t updated_ns = 0;
  uint64_t tick_residue_ns = 0;  // counter rule: virtual time not yet a whole tick
  uint32_t ticks = 0;            // counter rule: ticks toward the next increment
  __int128 correction = 0;       // nanosecond rule: carried correction in 2^-35 ns
};

class TimeSyncBlock;
// A function-local static, so the map exists before any block's constructor inserts into it.
std::map<std::pair<Machine *, unsigned>, TimeSyncBlock *> &Units() {
  static std::map<std::pair<Machine *, unsigned>, TimeSyncBlock *> units;
  return units;
}

class TimeSyncBlock : public NicBlock {
 public:
  TimeSyncBlock(Machine &machine, unsigned number, const std::string &section, Rule rule, bool short_adjust,
                bool stamp_never)
      : machine_(machine),
        number_(number),
        rule_(rule),
        short_adjust_(short_adjust),
        stamp_never_(stamp_never),
        toggles_(section + ".sdp.toggles"),
        stamps_(section + ".ptp.stamps") {
    Units()[{&machine_, number_}] = this;
  }
  ~TimeSyncBlock() override { Units().erase({&machine_, number_}); }

  bool Attach(unsigned function, NicRegisterFile &file, bool server_registers) {
    // Ports are held through unique_ptr so that the Port address captured by the register
    // callbacks below stays valid as ports_ grows.
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->function = function;
    p->file = &file;
    // The time starts counting from the moment of attaching.
    p->updated_ns = Now();
    // update serves as a register read hook; update_now is the plain form that the system-time
    // register helpers take.
    auto update = [this, p](NicRegister &) { Update(*p); };
    auto update_now = [this, p] { Update(*p); };
    p->low = file.Add(NicSystemTimeLow(T::kSystemTimeLow, p->system, update_now));
    p->high = file.Add(NicSystemTimeHigh(T::kSystemTimeHigh, p->system, update_now));
    // The time accrues at the old increment up to the write.
    p->increment = file.Add({"TIMINCA", T::kIncrement, 0, {kKept}, update,
                             [this, p](NicRegister &r, const NicWrite &w) {
                               // By the time this hook runs, the register already holds the new
                               // value. Putting the old value back for one Update credits the
                               // interval up to the write at the old increment. Without it, that
                               // interval would count at the new increment.
                               const uint32_t now = r.value();
                               r.Set(w.before);
                               Update(*p);
                               r.Set(now);
                             }});
    // Only the flashless unit applies an adjustment here, with a 30-bit magnitude. For the others
    // TIMADJL is plain storage until TIMADJH is written.
    p->adjust_low = file.Add({"TIMADJL", T::kAdjustLow, 0, {kKept}, nullptr, [this, p](NicRegister &r, const NicWrite &) {
                                if (short_adjust_) Adjust(*p, r.value() & kShortMagnitudeMask, (r.value() & kSignBit) != 0);
                              }});
    NicRegister *adjust_high =
        file.Add({"TIMADJH", T::kAdjustHigh, 0, {kKept}, nullptr, [this, p](NicRegister &r, const NicWrite &) {
                    if (short_adjust_) return;
                    // TIMADJH bits 30:0 form the high word and TIMADJL the low word. Writing
                    // TIMADJL = 1000 and then TIMADJH = 0x80000000 subtracts 1000 ns.
                    const uint64_t magnitude = uint64_t{r.value() & kMagnitudeMask} << 32 | p->adjust_low->value();
                    Adjust(*p, magnitude, (r.value() & kSignBit) != 0);
                  }});
    // Each Add returns null on a clash, and ok collects those failures for Make to report.
    bool ok = p->low && p->high && p->increment && p->adjust_low && adjust_high;
    const NicStampOffsets sides[2] = {{T::kRxControl, T::kRxStampLow, T::kRxStampHigh},
                                      {T::kTxControl, T::kTxStampLow, T::kTxStampHigh}};
    auto add = [&file](const NicRegisterSpec &spec) { return file.Add(spec); };
    for (int side = 0; side < 2 && ok; ++side)
      ok = NicAddStampSide(add, side == 1, sides[side], update, nullptr, &p->side[side]);
    // Read-only to software; it is filled by NicLatchStamp when a receive stamp latches.
    p->sequence = file.Add({"RXSATRH", T::kRxSequence, 0, {kReadOnly}});
    p->auxiliary = file.Add({"TSAUXC", T::kAuxiliary, 0, {kKept}, update,
                             [this, p](NicRegister &r, const NicWrite &w) {
                               // Up to the write the time ran (or stood) as the old value said.
                               const uint32_t now = r.value();
                               r.Set(w.before);
                               Update(*p);
                               r.Set(now);
                               // The second Update checks the target under the new value. Arming
                               // bit 0 when the time is already past the target toggles at once.
                               Update(*p);
                             }});
    p->target_low = file.Add({"TRGTTIML0", T::kTargetLow, 0, {kKept}});
    p->target_high = file.Add({"TRGTTIMH0", T::kTargetHigh, 0, {kKept}});
    // Kept accepts a register that another block already placed at ETQF or PIN_OUTPUT instead of
    // failing.
    ok = ok && p->sequence && p->auxiliary && p->target_low && p->target_high &&
         Kept(file, "ETQF", T::kRxEthertype) && Kept(file, "PIN_OUTPUT", T::kPinOutput);
    if (server_registers) {
      // SYSTIMR reads 0 but carries the update hook, so reading it also brings the time up to
      // date.
      ok = ok && file.Add({"SYSTIMR", T::kResidue, 0, {kReadOnly}, update}) &&
           Kept(file, "ETQF0", T::kEthertypeFilter) && Kept(file, "RX_MESSAGE_TYPE", T::kMessageType);
    }
    // A reset of the file clears the time and every carried fraction along with its registers.
    file.OnReset([this, p] { Restart(*p); });
    return ok;
  }

  // A device reset of the port: the unit's registers and the time back to 0.
  void DeviceReset(unsigned function) {
    Port *p = PortOf(function);
    if (!p) return;
    for (uint32_t offset = T::kSystemTimeLow; offset <= T::kResidue; offset += 4) {
      if (NicRegister *r = p->file->Find(offset)) r->Reset();
    }
    Restart(*p);
  }

  // Update runs before latching, so the stamp holds the time as of this frame. Each latched stamp
  // counts in stamps_.
  void Frame(unsigned function, bool transmit, const std::vector<uint8_t> &frame) {
    Port *p = PortOf(function);
    if (!p || stamp_never_) return;
    NicStampSide &side = p->side[transmit ? 1 : 0];
    if (!NicStampWanted(side, frame)) return;
    Update(*p);
    NicLatchStamp(side, p->sequence, transmit, frame, p->system.time);
    machine_.Count(stamps_);
  }

 private:
  uint64_t Now() const { return machine_.clock().NowNs(); }

  // Clears the SYSTIMH latch too, so the next SYSTIMH read returns the current high word.
  void Restart(Port &p) {
    p.system.time = 0;
    p.updated_ns = Now();
    p.tick_residue_ns = 0;
    p.ticks = 0;
    p.correction = 0;
    p.system.high_latched = false;
  }

  // A register kept for software, or the one another block of the personality keeps there.
  static bool Kept(NicRegisterFile &file, const char *name, uint32_t offset) {
    // Looking the offset up first reuses a register another block declared there rather than
    // clashing with it.
    return file.Find(offset) != nullptr || file.Add({name, offset, 0, {kKept}}) != nullptr;
  }

  // Brings the time up to now at the increment and stop bit the registers hold, then looks at
  // the target.
  void Update(Port &p) {
    const uint64_t now = Now();
    // The elapsed time is consumed even while the stop bit is set, so time that passed while
    // stopped is never credited later.
    const uint64_t elapsed = now - p.updated_ns;
    p.updated_ns = now;
    if (!(p.auxiliary && (p.auxiliary->value() & T::kAuxStop))) Advance(p, elapsed);
    Target(p);
  }

  // Counter rule: with TIMINCA 0x02000010 (period 2, value 16) and 100 ns elapsed, 6 ticks pass
  // with 4 ns left over. That makes 3 whole periods, so 48 is added and no tick is carried. With a
  // period of 0 the residue is still kept, but the interval's ticks are dropped.
  void Advance(Port &p, uint64_t elapsed) {
    const uint32_t increment = p.increment->value();
    if (rule_ == Rule::kCounter) {
      const uint32_t period = increment >> kCounterPeriodShift;
      const uint64_t total = p.tick_residue_ns + elapsed;
      uint64_t ticks = total / T::kTickNs;
      p.tick_residue_ns = total % T::kTickNs;
      if (period == 0) return;
      ticks += p.ticks;
      p.system.time += ticks / period * (increment & kCounterValueMask);
      p.ticks = static_cast<uint32_t>(ticks % period);
      return;
    }
    // Nanosecond rule: a magnitude of 2^30 with 1000 ns elapsed adds 31.25 x 2^35 to the carry.
    // Its floor moves 31 ns into the time, which gains 1031, and 0.25 x 2^35 stays carried. With
    // the sign set, the floor is -32 and the time gains 968, leaving 0.75 x 2^35.
    const int64_t correction = (increment & kSignBit) ? -static_cast<int64_t>(increment & kMagnitudeMask)
                                                      : static_cast<int64_t>(increment & kMagnitudeMask);
    p.correction += static_cast<__int128>(elapsed) * correction;
    // The arithmetic shift floors, so the correction left over always lies in [0, 2^35).
    const __int128 whole = p.correction >> T::kCorrectionBits;  // toward minus infinity
    p.correction -= whole << T::kCorrectionBits;
    // A negative whole part is added through unsigned wraparound, which subtracts it.
    p.system.time += elapsed + static_cast<uint64_t>(static_cast<int64_t>(whole));
  }

  void Adjust(Port &p, uint64_t magnitude, bool negative) {
    // The time is brought up to now before the jump, and the target is checked after it, so an
    // adjustment past the target toggles at once.
    Update(p);
    p.system.time = negative ? p.system.time - magnitude : p.system.time + magnitude;
    Target(p);
  }

  // Fires at most once per arming, because bit 0 is cleared when the time reaches the 64-bit
  // target built from TRGTTIMH and TRGTTIML.
  void Target(Port &p) {
    if (!p.auxiliary || !(p.auxiliary->value() & T::kAuxTargetEnable)) return;
    const uint64_t target = uint64_t{p.target_high->value()} << 32 | p.target_low->value();
    if (p.system.time < target) return;
    machine_.Count(toggles_);
    p.auxiliary->Set(p.auxiliary->value() & ~T::kAuxTargetEnable);
  }

  Port *PortOf(unsigned function) {
    for (auto &p : ports_)
      if (p->function == function) return p.get();
    return nullptr;
  }

  Machine &machine_;
  unsigned number_;
  Rule rule_;
  bool short_adjust_;
  bool stamp_never_;
  // Counter names, nicN.sdp.toggles and nicN.ptp.stamps, built from the board section.
  std::string toggles_, stamps_;
  std::vector<std::unique_ptr<Port>> ports_;
};

// Any personality other than the four gigabit ones gets no block. The rule defaults to nanoseconds
// on server and flashless and to counter otherwise; time_unit can override it, and any value other
// than auto, counter or nanoseconds fails with the key's location.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "gigabit");
  const bool server = personality == "server", flashless = personality == "flashless";
  if (personality != "pcie" && personality != "chipset_lan" && !server && !flashless) return nullptr;
  const std::string unit = c.board.Text(c.section, "time_unit");
  Rule rule = server || flashless ? Rule::kNanoseconds : Rule::kCounter;
  if (unit == "counter") {
    rule = Rule::kCounter;
  } else if (unit == "nanoseconds") {
    rule = Rule::kNanoseconds;
  } else if (unit != "auto") {
    *error = c.board.Where(c.section, "time_unit") + "[" + c.section +
             "] time_unit must be auto, counter or nanoseconds";
    return nullptr;
  }
  // short_adjust is the flashless personality, and stamp_never comes from the fault key.
  auto block = std::make_unique<TimeSyncBlock>(c.machine, c.number, c.section, rule, flashless,
                                               c.board.Number(c.section, "fault_ptp_stamp_never") != 0);
  for (size_t f = 0; f < c.functions.size(); ++f) {
    // Each function's index in c.functions is its function number.
    if (!block->Attach(static_cast<unsigned>(f), *c.functions[f], server || flashless)) {
      *error = "[" + c.section + "] " + c.functions[f]->Conflict();
      return nullptr;
    }
  }
  TimeSyncBlock *time_unit = block.get();
  GigabitMacOnDeviceReset(c.machine, c.number, [time_unit](unsigned function) { time_unit->DeviceReset(function); });
  return block;
}

NicBlockRegistration registration({
    "nic-gigabit-timesync",
    90,  // after every block that may keep a register the unit shares (0x003C, 0x5CB0)
    {{"time_unit", BoardKeyKind::kText, "auto",
      "gigabit: how the system time counts: auto, counter (16 ns ticks) or nanoseconds"},
     {"fault_ptp_stamp_never", BoardKeyKind::kNumber, "0", "gigabit fault: 1 no frame latches a time stamp"}},
    Make,
});

}  // namespace

void GigabitTimeSyncFrame(Machine &machine, unsigned number, unsigned function, bool transmit,
                          const std::vector<uint8_t> &frame) {
  auto it = Units().find({&machine, number});
  // Does nothing when this controller has no time unit.
  if (it != Units().end()) it->second->Frame(function, transmit, frame);
}

}  // namespace sim
