/*
 * Declares the device-wide and per-PF registers of one controller on each function's register
 * file, and backs them with state held once in this object. Shared read-write registers route
 * every read and write through `shared_`, which is keyed by register offset, so the same offset on
 * any function's file shows one value. A write to the trigger register calls `Trigger`, which
 * records the reset kind and two deadlines, counts the reset and runs `on_reset_` at once. Reads
 * of the status registers then compare the clock with those deadlines through `Busy` and
 * `CoreDone` each time. `Reset` returns this state to power-on.
 */
#include "sim/nic/quarv/quarv_device.h"

#include "sim/nic/quarv/quarv_controller.h"

namespace sim {

namespace {

// 0xB81A0 bit 0: the protocol engine is enabled.
constexpr uint32_t kPeEnabled = 0x1;

// A full 32-bit field that simply holds what is written, used by every register that only stores a
// value.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// Writing 1 to a bit of this field clears that bit; the wake-up status uses it so software can
// acknowledge the causes it has seen.
constexpr NicField kLatched{"value", 31, 0, NicAccess::kWrite1Clear};
// Both trigger bits clear themselves, so the value read back comes from `reset_kind_` in the read
// callback and not from the last write.
constexpr NicField kTriggerCore{"core_reset", 0, 0, NicAccess::kSelfClearing};
constexpr NicField kTriggerGlobal{"global_reset", 1, 1, NicAccess::kSelfClearing};
// Two bits that report `reset_kind_` while a reset is busy, and 0 once it has finished.
constexpr NicField kResetState{"reset_state", 1, 0, NicAccess::kReadOnly};
constexpr NicField kCoreDone{"core_done", 3, 3, NicAccess::kReadOnly};
constexpr NicField kCapacityA{"capacity", 15, 0, NicAccess::kReadOnly};
constexpr NicField kCapacityB{"capacity", 25, 0, NicAccess::kReadOnly};
constexpr NicField kPfCount{"pf_count", 4, 0, NicAccess::kReadOnly};
constexpr NicField kMfpMode{"mfp_mode", 1, 1, NicAccess::kReadOnly};
constexpr NicField kFirstQueue{"first_queue", 10, 0, NicAccess::kReadOnly};
constexpr NicField kLastQueue{"last_queue", 26, 16, NicAccess::kReadOnly};
constexpr NicField kPort{"port", 1, 0, NicAccess::kReadOnly};
// Masks `reset_kind_` to bits 1:0, the positions of the two trigger fields.
constexpr uint32_t kTriggerBits = 0x3;

}  // namespace

// The counter names take the configured prefix, for example `nic0.resets.core` and
// `nic0.resets.global`.
QuarvDevice::QuarvDevice(Machine &machine, const QuarvDeviceConfig &config, std::function<void(bool)> on_reset)
    : machine_(machine),
      config_(config),
      on_reset_(std::move(on_reset)),
      core_counter_(config.counter_prefix + ".resets.core"),
      global_counter_(config.counter_prefix + ".resets.global") {}

// `on_reset_` is not called, so a power-on leaves the rest of the controller to its own reset.
void QuarvDevice::Reset() {
  shared_.clear();
  reset_kind_ = 0;
  busy_until_ns_ = core_done_ns_ = 0;
}

// `reset_kind_` is never cleared by time, so the end of a reset is found again on every read by
// comparing the clock with `busy_until_ns_`; `reset_stuck` keeps a triggered reset busy forever.
bool QuarvDevice::Busy() const {
  return reset_kind_ != 0 && (config_.reset_stuck || machine_.clock().NowNs() < busy_until_ns_);
}

// With the defaults, a trigger at 0 reports the core done at 200 ms, while the reset stays busy
// until 500 ms.
bool QuarvDevice::CoreDone() const {
  if (reset_kind_ == 0) return true;
  return !config_.core_reset_never_done && machine_.clock().NowNs() >= core_done_ns_;
}

// A new trigger, even during a busy reset, replaces the kind and restarts both deadlines from now.
void QuarvDevice::Trigger(bool global) {
  const uint64_t now = machine_.clock().NowNs();
  reset_kind_ = global ? QuarvController::kResetGlobal : QuarvController::kResetCore;
  busy_until_ns_ = now + config_.reset_ns;
  core_done_ns_ = now + config_.core_reset_ns;
  machine_.Count(global ? global_counter_ : core_counter_);
  on_reset_(global);
}

// `shared_[offset]` inserts 0 for an offset not yet written, so a shared register first reads 0.
// The write callback stores the register's new value for every function's file to read.
NicRegister *QuarvDevice::AddShared(NicRegisterFile &file, const char *name, uint32_t offset, uint32_t count) {
  return file.Add({name, offset, 0, {kKept}, [this](NicRegister &r) { r.Set(shared_[r.offset()]); },
                   [this](NicRegister &r, const NicWrite &) { shared_[r.offset()] = r.value(); }, count});
}

// Each `Add` is written before `&& ok`, so every register is still declared after an earlier one
// fails; the result is false if any of them failed.
bool QuarvDevice::AttachPf(NicRegisterFile &file, unsigned pf) {
  using Q = QuarvController;
  // The trigger bits read set while their reset runs; a write of either starts one (global wins).
  bool ok = file.Add({"GLGEN_RTRIG", Q::kResetTrigger, 0, {kTriggerCore, kTriggerGlobal},
                      [this](NicRegister &r) { r.Set(Busy() ? reset_kind_ & kTriggerBits : 0); },
                      [this](NicRegister &, const NicWrite &w) {
                        // A write that sets neither trigger bit starts nothing.
                        if (NicWrote(w, kTriggerGlobal)) Trigger(true);
                        else if (NicWrote(w, kTriggerCore)) Trigger(false);
                      }}) != nullptr;
  ok = file.Add({"GLGEN_RSTAT", Q::kResetStatus, 0, {kResetState},
                 [this](NicRegister &r) { r.Set(kResetState, Busy() ? reset_kind_ : 0); }}) != nullptr && ok;
  ok = file.Add({"GLNVM_ULD", Q::kNvmLoadStatus, 0, {kCoreDone},
                 [this](NicRegister &r) { r.Set(kCoreDone, CoreDone() ? 1 : 0); }}) != nullptr && ok;
  ok = AddShared(file, "GL_HW_CONFIG_A", Q::kHwConfigA) != nullptr && ok;
  ok = AddShared(file, "GL_HW_CONFIG_B", Q::kHwConfigB) != nullptr && ok;
  ok = AddShared(file, "GL_HW_CONFIG_DONE", Q::kHwConfigDone) != nullptr && ok;
  ok = AddShared(file, "GL_PF_FUNCTION_ID", Q::kPfFunctionId, Q::kPfSlots) != nullptr && ok;
  ok = AddShared(file, "GL_PF_QUEUE_OWNER", Q::kPfQueueOwner, Q::kPfSlots) != nullptr && ok;
  ok = AddShared(file, "GL_PF_ENABLE", Q::kPfEnable, Q::kPfSlots) != nullptr && ok;
  ok = file.Add({"GL_FILTER_CAPACITY_A", Q::kFilterCapacityA, kCapacityA.Put(0, config_.fcoe_filters_max), {kCapacityA}}) !=
           nullptr &&
       ok;
  ok = file.Add({"GL_FILTER_CAPACITY_B", Q::kFilterCapacityB, kCapacityB.Put(0, config_.hash_capacity), {kCapacityB}}) !=
           nullptr &&
       ok;
  ok = file.Add({"GL_PF_COUNT", Q::kPfCount, kPfCount.Put(0, config_.pf_count), {kPfCount}}) != nullptr && ok;
  ok = file.Add({"GL_MFP_MODE", Q::kMfpMode, kMfpMode.Put(0, config_.mfp_mode ? 1 : 0), {kMfpMode}}) != nullptr && ok;

  // This PF's queues: first = pf x queues, last = first + queues - 1; none when it has none.
  uint32_t allocation = 0;
  // For example, PF 2 with 64 queues gets first 128 and last 191; with no queues the register
  // reads 0.
  if (config_.queues != 0) {
    const uint32_t first = pf * config_.queues;
    allocation = kLastQueue.Put(kFirstQueue.Put(0, first), first + config_.queues - 1);
  }
  ok = file.Add({"PFLAN_QALLOC", Q::kQueueAlloc, allocation, {kFirstQueue, kLastQueue}}) != nullptr && ok;
  // The port number is the PF number placed in bits 1:0.
  ok = file.Add({"PFGEN_PORTNUM", Q::kPortNumber, kPort.Put(0, pf), {kPort}}) != nullptr && ok;
  ok = file.Add({"PFQF_CTL_0", Q::kFilterControl, 0, {kKept}}) != nullptr && ok;
  ok = file.Add({"PF_TX_ENABLE", Q::kTransmitEnable, 0, {kKept}}) != nullptr && ok;
  // The protocol-engine enable bit starts from the configuration and then holds whatever is
  // written.
  ok = file.Add({"PF_RESET_CONTROL", Q::kPfResetControl, config_.pe_enabled ? kPeEnabled : 0, {kKept}}) != nullptr && ok;
  ok = file.Add({"WAKE_UP_CONTROL", Q::kWakeUpControl, 0, {kKept}}) != nullptr && ok;
  ok = file.Add({"WAKE_UP_FILTER", Q::kWakeUpFilter, 0, {kKept}}) != nullptr && ok;
  // Starts with the configured wake causes; software clears them by writing 1s.
  ok = file.Add({"WAKE_UP_STATUS", Q::kWakeUpStatus, config_.wake_status, {kLatched}}) != nullptr && ok;
  ok = file.Add({"FCOE_RECEIVE_UNIT", Q::kFcoeReceiveUnit, 0, {kKept}}) != nullptr && ok;
  ok = file.Add({"FCOE_QUEUE_CONTEXT", Q::kFcoeQueueContext, 0, {kKept}}) != nullptr && ok;
  ok = file.Add({"FCOE_CLASSIFIER", Q::kFcoeClassifier, 0, {kKept}}) != nullptr && ok;
  // `kVsis` instances of this register, one for each VSI.
  ok = file.Add({"VSI_FCOE_ENABLE", Q::kVsiFcoeEnable, 0, {kKept}, nullptr, nullptr, Q::kVsis}) != nullptr && ok;
  return ok;
}

}  // namespace sim
