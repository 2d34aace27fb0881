#include "sim/nic/quarv/quarv_pe.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kDone{"done", 0, 0, NicAccess::kReadOnly};
constexpr NicField kTailIndex{"tail", 10, 0, NicAccess::kReadOnly};
constexpr NicField kTailError{"error", 31, 31, NicAccess::kReadOnly};
constexpr NicField kErrorCodes{"codes", 31, 0, NicAccess::kReadOnly};
constexpr NicField kDoorbell{"head", 10, 0, NicAccess::kReadWrite};

constexpr uint32_t kWqeBytes = 64, kContextBytes = 64, kCqeBytes = 32, kWideCqeBytes = 64, kCeqeBytes = 8,
                   kAeqeBytes = 16, kFpmBytes = 128;
constexpr uint32_t kWords = kWqeBytes / 8;
// Word indexes of a WQE and of the host context.
constexpr unsigned kWord0 = 0, kWord8 = 1, kWord16 = 2, kHeader = 3, kWord32 = 4;
constexpr unsigned kCtxSizeShift = 8, kOpcodeShift = 32, kValidShift = 63;
constexpr uint64_t kCtxSizeMask = 0xF, kOpcodeMask = 0x3F;
constexpr uint32_t kMinSizeCode = 1, kMaxSizeCode = 10;
constexpr uint64_t kCqIdMask = 0x3FFFF, kCeqIdMask = 0xFF, kCeqIdField = 0xFFFFFFFF, kCeqIdLimit = 256;
constexpr unsigned kUsesPbl = 47, kHasCeq = 49, kWideCqe = 61, kCeqIdShift = 24;
constexpr uint64_t kCqCeqMask = 0x7F;
constexpr unsigned kIndexShift = 32, kErrorShift = 55, kMajorShift = 16;
constexpr uint64_t kIndexMask = 0x3FFF;
constexpr uint64_t kAddressMask = (1ull << kValidShift) - 1;
constexpr unsigned kAeqeSourceShift = 50, kAeqeEventShift = 34;
constexpr uint64_t kAeqeSourceQp = 1;
constexpr unsigned kFpmSdCountShift = 32, kFpmSizeShift = 32, kFpmBaseShift = 32;
constexpr uint64_t kFpmCountMask = 0xFFFFFFFF;
constexpr uint64_t kSdBytes = 2ull << 20, kFpmUnit = 512;
constexpr uint64_t kNever = Clock::kNever;

enum Opcode : uint32_t {
  kCreateCq = 3,
  kDestroyCq = 5,
  kPmFunctionTable = 21,
  kCreateCeq = 22,
  kDestroyCeq = 24,
  kCreateAeq = 25,
  kDestroyAeq = 27,
  kUpdatePeSds = 31,
  kQueryFpm = 32,
  kCommitFpm = 33,
  kStaticPages = 43,
};

uint64_t Bit(uint64_t word, unsigned position) { return word >> position & 1; }

}  // namespace

struct QuarvPe::Pf {
  unsigned number = 0;
  // The object bases of the last commit (none before one).
  std::optional<std::array<uint64_t, kObjectTypes>> bases;
  struct Queue {
    uint64_t ring = 0, address_word = 0;
    uint32_t entries = 0, head = 0, stride = 0;
    uint8_t pass = 1;
    bool has_ceq = false, armed = false;
    uint32_t ceq_id = 0;
  };
  NicRegisterFile *file = nullptr;
  NicRegister *done = nullptr, *tail_reg = nullptr, *errors = nullptr;
  bool cqp = false;
  uint64_t create_due = kNever, op_due = kNever;
  uint64_t sq = 0, cqp_value = 0;
  uint32_t sq_size = 0, tail = 0, doorbell = 0;
  uint8_t pass = 1;
  bool failed = false;
  std::map<uint32_t, Queue> cqs, ceqs;
  std::optional<Queue> aeq;
};

QuarvPe::QuarvPe(Machine &machine, const QuarvPeConfig &config)
    : machine_(machine),
      config_(config),
      commands_(config.counter_prefix + ".pe.cqp_commands"),
      errors_(config.counter_prefix + ".pe.cqp_errors"),
      ceqes_(config.counter_prefix + ".pe.ceqes"),
      aeqes_(config.counter_prefix + ".pe.aeqes"),
      queues_(config.counter_prefix + ".pe.queues"),
      hmc_faults_(config.counter_prefix + ".hmc.faults") {
  listener_ = machine_.clock().AddListener([this](uint64_t now) { OnClock(now); }, kNever);
}

QuarvPe::~QuarvPe() { machine_.clock().RemoveListener(listener_); }

bool QuarvPe::AttachPf(NicRegisterFile &file, unsigned number) {
  auto pf = std::make_unique<Pf>();
  Pf *p = pf.get();
  p->number = number;
  p->file = &file;
  bool ok = true;
  auto add = [&](const NicRegisterSpec &spec) {
    NicRegister *r = file.Add(spec);
    ok = r != nullptr && ok;
    return r;
  };
  add({"PE_CQPDB", kCqpDoorbell, 0, {kDoorbell}, nullptr,
       [this, p](NicRegister &r, const NicWrite &) { OnDoorbell(*p, r.Get(kDoorbell)); }});
  p->tail_reg = add({"PE_CQPTAIL", kCqpTail, 0, {kTailIndex, kTailError}, [this, p](NicRegister &r) {
                       r.Set(kTailError, p->failed || config_.tail_error ? 1 : 0);
                     }});
  p->done = add({"PE_CCQPSTATUS", kCqpDone, 0, {kDone}});
  add({"PE_CCQPHIGH", kCqpContextHigh, 0, {kKept}});
  add({"PE_CCQPLOW", kCqpContextLow, 0, {kKept}, nullptr,
       [this, p](NicRegister &, const NicWrite &) { OnContextWrite(*p); }});
  p->errors = add({"PE_CQPERRCODES", kCqpErrors, 0, {kErrorCodes}});
  add({"PE_CQARM", kCqArm, 0, {kKept}, nullptr, [p](NicRegister &r, const NicWrite &) {
         auto cq = p->cqs.find(r.value() & kCqIdMask);
         if (cq != p->cqs.end()) cq->second.armed = true;
       }});
  add({"PE_CQACK", kCqAck, 0, {kKept}});
  add({"PE_VSI_ENABLE", kVsiEnable, 0, {kKept}, nullptr, nullptr, kVsis});
  add({"VSI_LOOPBACK", kVsiLoopback, 0, {kKept}, nullptr, nullptr, kVsis});
  add({"PE_AEQALLOC", kAeqReturn, 0, {kKept}});
  if (pfs_.size() <= number) pfs_.resize(number + 1);
  pfs_[number] = std::move(pf);
  return ok;
}

void QuarvPe::ResetPf(unsigned number) {
  if (number < pfs_.size() && pfs_[number]) Clear(*pfs_[number]);
}

// No CQP and no queues; the registers the function's file keeps stay declared.
void QuarvPe::Clear(Pf &pf) {
  Pf cleared;
  cleared.number = pf.number;
  cleared.file = pf.file;
  cleared.done = pf.done;
  cleared.tail_reg = pf.tail_reg;
  cleared.errors = pf.errors;
  pf = std::move(cleared);
  CountQueues();
}

void QuarvPe::CountQueues() {
  uint64_t queues = 0;
  for (auto &p : pfs_)
    if (p) queues += p->cqs.size() + p->ceqs.size() + (p->aeq ? 1 : 0);
  machine_.counters()[queues_] = queues;
}

void QuarvPe::Reset() {
  for (unsigned n = 0; n < pfs_.size(); ++n) ResetPf(n);
  Reschedule();
}

void QuarvPe::OnContextWrite(Pf &pf) {
  const uint64_t address = uint64_t{pf.file->Find(kCqpContextHigh)->value()} << 32 | pf.file->Find(kCqpContextLow)->value();
  if (address == 0) {
    // The CQP goes, and with it everything made through it.
    Clear(pf);
    pf.done->Set(kDone, 0);
    pf.tail_reg->Set(kTailIndex, 0);
    Reschedule();
    return;
  }
  if (!config_.enabled || (config_.doorbell_mode != 1 && config_.doorbell_mode != 2)) return;
  std::array<uint64_t, kContextBytes / 8> context{};
  const bool readable = machine_.IsRam(address, kContextBytes);
  if (readable) machine_.ReadPhysical(address, context.data(), kContextBytes);
  const uint32_t code = static_cast<uint32_t>(context[kWord0] >> kCtxSizeShift & kCtxSizeMask);
  if (!readable || code < kMinSizeCode || code > kMaxSizeCode || config_.cqp_never_done) {
    pf.errors->Set(kErrorCodes, config_.cqp_error_codes);
    return;
  }
  pf.sq_size = 1u << (code + 1);
  pf.sq = context[kWord8];
  pf.cqp_value = context[kHeader];
  pf.tail = pf.doorbell = 0;
  pf.pass = 1;
  pf.create_due = machine_.clock().NowNs() + config_.cqp_create_ns;
  Reschedule();
}

void QuarvPe::OnDoorbell(Pf &pf, uint32_t value) {
  if (!pf.cqp) return;
  pf.doorbell = value % pf.sq_size;
  if (pf.op_due == kNever && pf.tail != pf.doorbell) {
    pf.op_due = machine_.clock().NowNs() + config_.op_ns;
    Reschedule();
  }
}

void QuarvPe::RunNext(Pf &pf) {
  const uint64_t due = pf.op_due;
  pf.op_due = kNever;
  if (!pf.cqp || pf.tail == pf.doorbell) return;
  const uint64_t at = pf.sq + uint64_t{kWqeBytes} * pf.tail;
  if (!machine_.IsRam(at, kWqeBytes)) return;
  std::array<uint64_t, kWords> wqe{};
  machine_.ReadPhysical(at, wqe.data(), kWqeBytes);
  // A header of the previous pass is not a command yet: wait for the next doorbell.
  if (Bit(wqe[kHeader], kValidShift) != pf.pass) return;
  const uint32_t index = pf.tail;
  bool destroy_ccq = false;
  const Completion c = Execute(pf, wqe.data(), &destroy_ccq);
  pf.tail = (pf.tail + 1) % pf.sq_size;
  if (pf.tail == 0) pf.pass ^= 1;
  pf.tail_reg->Set(kTailIndex, pf.tail);
  Complete(pf, index, c);
  if (destroy_ccq) pf.cqs.erase(0);
  CountQueues();
  // The next WQE is due pe_op_us after this one, however far the clock has jumped meanwhile.
  if (pf.tail != pf.doorbell) pf.op_due = due + config_.op_ns;
}

QuarvPe::Completion QuarvPe::Execute(Pf &pf, const uint64_t *wqe, bool *destroy_ccq) {
  machine_.Count(commands_.c_str());
  const uint64_t header = wqe[kHeader];
  const uint32_t opcode = static_cast<uint32_t>(header >> kOpcodeShift & kOpcodeMask);
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadCommand;
  if (config_.error_opcode && *config_.error_opcode == opcode) {
    Completion c;
    c.error = true;
    c.major = kMajorInjected;
    return c;
  }
  switch (opcode) {
    case kCreateCq: {
      const uint32_t id = static_cast<uint32_t>(header & kCqIdMask);
      Pf::Queue q;
      q.entries = static_cast<uint32_t>(wqe[kWord0]);
      q.ring = wqe[kWord32];
      q.address_word = wqe[kWord8];
      q.stride = Bit(header, kWideCqe) ? kWideCqeBytes : kCqeBytes;
      q.has_ceq = Bit(header, kHasCeq) != 0;
      q.ceq_id = static_cast<uint32_t>(header >> kCeqIdShift & kCqCeqMask);
      if (Bit(header, kUsesPbl) || pf.cqs.count(id) || q.entries == 0 ||
          !machine_.IsRam(q.ring, uint64_t{q.entries} * q.stride))
        return bad;
      // Every CQ but the control CQ keeps its context in the HMC.
      if (id != 0 && pf.bases && config_.hmc_backed &&
          !config_.hmc_backed(pf.number, (*pf.bases)[kCqType] + (uint64_t{id} << SizeLog2(kCqType)))) {
        machine_.Count(hmc_faults_);
        Completion fault;
        fault.error = true;
        fault.major = kMajorHmcFault;
        return fault;
      }
      pf.cqs[id] = q;
      return {};
    }
    case kDestroyCq: {
      const uint32_t id = static_cast<uint32_t>(header & kCqIdMask);
      if (!pf.cqs.count(id)) return bad;
      // The control CQ still takes its own destroy's completion.
      if (id == 0) *destroy_ccq = true;
      else pf.cqs.erase(id);
      return {};
    }
    case kCreateCeq:
    case kCreateAeq: {
      Pf::Queue q;
      q.entries = static_cast<uint32_t>(wqe[kWord16]);
      q.ring = wqe[kWord32];
      const bool ceq = opcode == kCreateCeq;
      q.stride = ceq ? kCeqeBytes : kAeqeBytes;
      const uint64_t id = header & kCeqIdMask;
      const bool exists = ceq ? pf.ceqs.count(static_cast<uint32_t>(id)) != 0 : pf.aeq.has_value();
      if (Bit(header, kUsesPbl) || exists || q.entries == 0 || (ceq && (header & kCeqIdField) >= kCeqIdLimit) ||
          !machine_.IsRam(q.ring, uint64_t{q.entries} * q.stride))
        return bad;
      if (ceq) {
        pf.ceqs[static_cast<uint32_t>(id)] = q;
      } else {
        pf.aeq = q;
        PostAeqes(pf);
      }
      return {};
    }
    case kDestroyCeq:
      if (pf.ceqs.erase(static_cast<uint32_t>(header & kCeqIdMask)) == 0) return bad;
      return {};
    case kDestroyAeq:
      if (!pf.aeq) return bad;
      pf.aeq.reset();
      return {};
    case kQueryFpm:
      return QueryFpm(wqe[kWord32]);
    case kCommitFpm:
      return CommitFpm(pf, wqe[kWord32]);
    case kPmFunctionTable:
    case kUpdatePeSds:
    case kStaticPages:
      return {};
    default:
      return bad;
  }
}

uint32_t QuarvPe::SizeLog2(uint32_t type) const {
  if (type == kXfType) return kXfSizeLog2;
  if (type == kXfflType || type == kQ1flType) return kFreeListSizeLog2;
  if (type == kPbleType) return kPbleSizeLog2;
  return kSizeLog2;
}

QuarvPe::Completion QuarvPe::QueryFpm(uint64_t buffer) {
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadCommand;
  if (!machine_.IsRam(buffer, kFpmBytes)) return bad;
  std::array<uint64_t, kFpmBytes / 8> words{};
  words[0] = config_.first_sd | uint64_t{config_.sd_count} << kFpmSdCountShift;
  for (uint32_t type = 0; type < kObjectTypes; ++type) {
    if (type == kApbvtType) continue;
    const uint64_t log2 = config_.fpm_log2 ? *config_.fpm_log2 : SizeLog2(type);
    // Types 0-4 follow word 0; types 6-14 sit at 8 x type.
    words[type < kApbvtType ? type + 1 : type] = kMaxObjects | log2 << kFpmSizeShift;
  }
  machine_.WritePhysical(buffer, words.data(), kFpmBytes);
  return {};
}

QuarvPe::Completion QuarvPe::CommitFpm(Pf &pf, uint64_t buffer) {
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadCommand;
  if (!machine_.IsRam(buffer, kFpmBytes)) return bad;
  std::array<uint64_t, kFpmBytes / 8> words{};
  machine_.ReadPhysical(buffer, words.data(), kFpmBytes);
  for (uint32_t type = 0; type < kObjectTypes; ++type) {
    const uint64_t count = words[type] & kFpmCountMask;
    if (count > (type == kApbvtType ? 0 : kMaxObjects)) return bad;
  }
  // XF, the largest table, goes last, so that a table too short for it cuts only XF.
  static constexpr std::array<uint32_t, kObjectTypes> kOrder = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 7};
  std::array<uint64_t, kObjectTypes> bases{};
  uint64_t base = uint64_t{config_.first_sd} * kSdBytes;
  for (uint32_t type : kOrder) {
    const uint64_t count = words[type] & kFpmCountMask;
    bases[type] = base;
    words[type] = count | (base / kFpmUnit) << kFpmBaseShift;
    const uint64_t bytes = type == kApbvtType ? 0 : count << SizeLog2(type);
    base += (bytes + kFpmUnit - 1) / kFpmUnit * kFpmUnit;
  }
  pf.bases = bases;
  machine_.WritePhysical(buffer, words.data(), kFpmBytes);
  return {};
}

void QuarvPe::Complete(Pf &pf, uint32_t index, const Completion &c) {
  if (c.error) {
    machine_.Count(errors_.c_str());
    pf.failed = true;
  }
  auto ccq = pf.cqs.find(0);
  if (ccq == pf.cqs.end()) return;
  Pf::Queue &q = ccq->second;
  std::array<uint64_t, kCqeBytes / 8> cqe{};
  cqe[kWord8] = config_.cqe_cqp ? *config_.cqe_cqp : pf.cqp_value;
  cqe[kWord16] = c.result;
  const uint64_t wqe_index = config_.cqe_index ? *config_.cqe_index : index;
  cqe[kHeader] = c.minor | uint64_t{c.major} << kMajorShift | (wqe_index & kIndexMask) << kIndexShift |
                 uint64_t{c.error} << kErrorShift | uint64_t{q.pass} << kValidShift;
  const uint64_t at = q.ring + uint64_t{q.stride} * q.head;
  // Everything but the header first: the host must not see a valid CQE before its words.
  machine_.WritePhysical(at, cqe.data(), kHeader * 8);
  machine_.WritePhysical(at + kHeader * 8, &cqe[kHeader], 8);
  q.head = (q.head + 1) % q.entries;
  if (q.head == 0) q.pass ^= 1;
  if (!q.armed || !q.has_ceq) return;
  auto ceq = pf.ceqs.find(q.ceq_id);
  if (ceq == pf.ceqs.end()) return;
  q.armed = false;
  Pf::Queue &e = ceq->second;
  const uint64_t word = config_.ceqe_cq ? *config_.ceqe_cq >> 1 : q.address_word;
  const uint64_t entry = (word & kAddressMask) | uint64_t{e.pass} << kValidShift;
  machine_.WritePhysical(e.ring + uint64_t{kCeqeBytes} * e.head, &entry, sizeof(entry));
  e.head = (e.head + 1) % e.entries;
  if (e.head == 0) e.pass ^= 1;
  machine_.Count(ceqes_.c_str());
}

void QuarvPe::PostAeqes(Pf &pf) {
  Pf::Queue &q = *pf.aeq;
  // One slot stays free, as on any ring the host has not handed back.
  const uint32_t posts = std::min(config_.inject_aeqe, q.entries - 1);
  for (uint32_t n = 0; n < posts; ++n) {
    const uint64_t entry[2] = {n, (n & kCqIdMask) | uint64_t{kInjectedEvent} << kAeqeEventShift |
                                      kAeqeSourceQp << kAeqeSourceShift | uint64_t{q.pass} << kValidShift};
    machine_.WritePhysical(q.ring + uint64_t{kAeqeBytes} * q.head, entry, sizeof(entry));
    q.head = (q.head + 1) % q.entries;
    if (q.head == 0) q.pass ^= 1;
    machine_.Count(aeqes_.c_str());
  }
}

void QuarvPe::OnClock(uint64_t now) {
  for (auto &p : pfs_) {
    if (!p) continue;
    if (p->create_due <= now) {
      p->create_due = kNever;
      p->cqp = true;
      p->done->Set(kDone, 1);
    }
    while (p->op_due <= now) RunNext(*p);
  }
  Reschedule();
}

void QuarvPe::Reschedule() {
  uint64_t next = kNever;
  for (auto &p : pfs_)
    if (p) next = std::min({next, p->create_due, p->op_due});
  machine_.clock().SetDeadline(listener_, next);
}

}  // namespace sim
