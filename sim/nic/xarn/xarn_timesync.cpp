/*
 * Models the per-port IEEE 1588 time unit of the xvbe, xvdo and xveu personalities. Make builds
 * one TimeSyncBlock per controller, Attach gives each port its registers, and the Units map, keyed
 * by machine and controller number, lets XarnTimeSyncFrame reach that block. The time is advanced
 * lazily: Update turns the virtual nanoseconds since the last update into 16 ns ticks times the
 * increment and keeps the leftover nanoseconds for next time. Register accesses and stamped frames
 * call Update first, so the time always reflects the register values that held until that moment.
 * A file reset zeroes the time; a device reset also resets every register the port added.
 */
#include "sim/nic/xarn/xarn_timesync.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_time_stamps.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using T = XarnTimeSync;

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kReadOnly{"value", 31, 0, NicAccess::kReadOnly};
constexpr uint32_t kValueMask = 0xFFFFFF;
constexpr uint32_t kSignBit = 1u << 31, kMagnitudeMask = 0x7FFFFFFF, kShortMagnitudeMask = 0x3FFFFFFF;

// Per-port state; updated_ns is the virtual time up to which system.time has been advanced.
struct Port {
  unsigned function = 0;
  NicRegisterFile *file = nullptr;
  std::vector<NicRegister *> registers;
  NicRegister *increment = nullptr, *adjust_low = nullptr, *auxiliary = nullptr, *sequence = nullptr;
  NicStampSide side[2];  // [0] receive, [1] transmit
  NicSystemTime system;
  uint64_t updated_ns = 0;
  uint64_t tick_residue_ns = 0;  // virtual time not yet a whole tick
};

class TimeSyncBlock;
// The constructor registers each block here and the destructor erases it, so a frame for a
// controller with no block is ignored.
std::map<std::pair<Machine *, unsigned>, TimeSyncBlock *> &Units() {
  static std::map<std::pair<Machine *, unsigned>, TimeSyncBlock *> units;
  return units;
}

class TimeSyncBlock : public NicBlock {
 public:
  TimeSyncBlock(Machine &machine, unsigned number, const std::string &section, bool stop_bit, bool stamp_never)
      : machine_(machine), number_(number), stop_bit_(stop_bit), stamp_never_(stamp_never), stamps_(section + ".ptp.stamps") {
    Units()[{&machine_, number_}] = this;
  }
  ~TimeSyncBlock() override {
    Units().erase({&machine_, number_});
    for (auto &p : ports_) XarnForgetDeviceReset(p->file);
  }

  bool Attach(unsigned function, NicRegisterFile &file) {
    // Each Port is held by unique_ptr so the raw p captured by the lambdas below stays valid as
    // ports_ grows.
    ports_.push_back(std::make_unique<Port>());
    Port *p = ports_.back().get();
    p->function = function;
    p->file = &file;
    p->updated_ns = Now();
    auto update = [this, p](NicRegister &) { Update(*p); };
    // A write to a register that decides how the time runs: up to the write it ran as before.
    auto runs_until_now = [this, p](NicRegister &r, const NicWrite &w) {
      // Example: the increment is 8, the last update was at 100 ns, and 16 is written at 164 ns.
      // The register briefly holds 8 again, Update adds 64 / 16 * 8 = 32, and then 16 is restored.
      const uint32_t now = r.value();
      r.Set(w.before);
      Update(*p);
      r.Set(now);
    };
    auto update_now = [this, p] { Update(*p); };
    // Registers whose pointers are kept are added even after a failure; the ok chain checks those
    // pointers below.
    bool ok = Add(*p, NicSystemTimeLow(T::kSystemTimeLow, p->system, update_now)) != nullptr;
    ok = ok && Add(*p, NicSystemTimeHigh(T::kSystemTimeHigh, p->system, update_now));
    p->increment = Add(*p, {"TIMINCA", T::kIncrement, 0, {kKept}, update, runs_until_now});
    p->adjust_low = Add(*p, {"TIMADJL", T::kAdjustLow, 0, {kKept}, nullptr, [this, p](NicRegister &r, const NicWrite &) {
                              // On xveu a TIMADJL write applies at once, with bits 29:0 as the
                              // magnitude and bit 31 as the sign.
                              if (stop_bit_) Adjust(*p, r.value() & kShortMagnitudeMask, (r.value() & kSignBit) != 0);
                            }});
    ok = ok && p->increment && p->adjust_low &&
         Add(*p, {"TIMADJH", T::kAdjustHigh, 0, {kKept}, nullptr, [this, p](NicRegister &r, const NicWrite &) {
               if (stop_bit_) return;
               // On the other personalities TIMADJH bits 30:0 form the high word and TIMADJL the
               // low word; for example, 0x80000001 with 0x10 subtracts 0x100000010.
               Adjust(*p, uint64_t{r.value() & kMagnitudeMask} << 32 | p->adjust_low->value(), (r.value() & kSignBit) != 0);
             }});
    p->auxiliary = Add(*p, {"TSAUXC", T::kAuxiliary, 0, {kKept}, update, runs_until_now});
    const NicStampOffsets sides[2] = {{T::kRxControl, T::kRxStampLow, T::kRxStampHigh},
                                      {T::kTxControl, T::kTxStampLow, T::kTxStampHigh}};
    auto add = [this, p](const NicRegisterSpec &spec) { return Add(*p, spec); };
    // The loop stops at the first stamp side whose registers conflict.
    for (int side = 0; side < 2 && ok; ++side)
      ok = NicAddStampSide(add, side == 1, sides[side], update, runs_until_now, &p->side[side]);
    p->sequence = Add(*p, {"RXSATRH", T::kRxSequence, 0, {kReadOnly}});
    ok = ok && p->auxiliary && p->sequence && Kept(*p, "ETQF0", T::kEthertypeFilter) &&
         Kept(*p, "RXMTRL", T::kMessageType);
    // A file reset only restarts the time; a device reset also returns this port's registers to
    // their reset values first.
    file.OnReset([this, p] { Restart(*p); });
    XarnOnDeviceReset(&file, [this, p] {
      for (NicRegister *r : p->registers) r->Reset();
      Restart(*p);
    });
    return ok;
  }

  void Frame(unsigned function, bool transmit, const std::vector<uint8_t> &frame) {
    Port *p = PortOf(function);
    // With fault_ptp_stamp_never set, no frame ever latches a stamp.
    if (!p || stamp_never_) return;
    NicStampSide &side = p->side[transmit ? 1 : 0];
    if (!NicStampWanted(side, frame)) return;
    // The time is brought up to now before it is latched, so the stamp includes ticks since the
    // last access.
    Update(*p);
    NicLatchStamp(side, p->sequence, transmit, frame, p->system.time);
    machine_.Count(stamps_);
  }

 private:
  uint64_t Now() const { return machine_.clock().NowNs(); }

  NicRegister *Add(Port &p, const NicRegisterSpec &spec) {
    return NicAddNoted(*p.file, spec, &p.registers);
  }

  // A register kept for software, or the one another block of the personality keeps there.
  bool Kept(Port &p, const char *name, uint32_t offset) {
    // Returns true without adding anything when another block, such as the receive filters,
    // already holds the offset.
    return p.file->Find(offset) != nullptr || Add(p, {name, offset, 0, {kKept}}) != nullptr;
  }

  void Restart(Port &p) {
    p.system.time = 0;
    p.updated_ns = Now();
    p.tick_residue_ns = 0;
    p.system.high_latched = false;
  }

  bool Running(const Port &p) const {
    const bool enabled = (p.side[0].control && (p.side[0].control->value() & T::kStampEnable)) ||
                         (p.side[1].control && (p.side[1].control->value() & T::kStampEnable));
    // The stop bit applies only on xveu; elsewhere, either side's enable bit keeps the time
    // running.
    const bool stopped = stop_bit_ && p.auxiliary && (p.auxiliary->value() & T::kAuxStop);
    return enabled && !stopped;
  }

  // Brings the time up to now at the increment and enables the registers hold.
  void Update(Port &p) {
    const uint64_t now = Now();
    const uint64_t elapsed = now - p.updated_ns;
    p.updated_ns = now;
    // While stopped, the elapsed time is dropped and the residue is cleared, so the time resumes
    // from where it stood without catching up.
    if (!Running(p)) {
      p.tick_residue_ns = 0;
      return;
    }
    const uint64_t total = p.tick_residue_ns + elapsed;
    // Example: a residue of 10 plus 40 elapsed gives 50, which is 3 ticks with 2 left over; an
    // increment of 0x1000005 is masked to 5, so the time grows by 15.
    p.tick_residue_ns = total % T::kTickNs;
    p.system.time += total / T::kTickNs * (p.increment->value() & kValueMask);
  }

  void Adjust(Port &p, uint64_t magnitude, bool negative) {
    Update(p);
    // Uses unsigned 64-bit arithmetic, so subtracting more than the time wraps around.
    p.system.time = negative ? p.system.time - magnitude : p.system.time + magnitude;
  }

  Port *PortOf(unsigned function) {
    for (auto &p : ports_)
      if (p->function == function) return p.get();
    return nullptr;
  }

  Machine &machine_;
  unsigned number_;
  bool stop_bit_;
  bool stamp_never_;
  std::string stamps_;
  std::vector<std::unique_ptr<Port>> ports_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  // Other personalities get no block and no error.
  if (personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  auto block = std::make_unique<TimeSyncBlock>(c.machine, c.number, c.section, personality == "xveu",
                                               c.board.Number(c.section, "fault_ptp_stamp_never") != 0);
  for (size_t f = 0; f < c.functions.size(); ++f) {
    // The first port whose registers conflict fails the whole controller, and the error names the
    // board section.
    if (!block->Attach(static_cast<unsigned>(f), *c.functions[f])) {
      *error = "[" + c.section + "] " + c.functions[f]->Conflict();
      return nullptr;
    }
  }
  return block;
}

NicBlockRegistration registration({
    "nic-xarn-timesync",
    90,  // after the receive filters, which may keep 0x05120 and 0x05128
    {},
    Make,
});

}  // namespace

void XarnTimeSyncFrame(Machine &machine, unsigned number, unsigned function, bool transmit,
                       const std::vector<uint8_t> &frame) {
  auto it = Units().find({&machine, number});
  if (it != Units().end()) it->second->Frame(function, transmit, frame);
}

}  // namespace sim
