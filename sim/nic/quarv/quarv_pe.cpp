/*
 * Simulates a device's control-queue command engine and a small RDMA data path for each attached
 * function. Host writes to a function's registers drive it: a context address makes the engine
 * read a 64-byte context and, after a delay, report done. Doorbells then queue 64-byte control
 * WQEs, which build CQs, CEQs, an AEQ, QPs and SRQs and lay out the FPM object bases. Each WQE's
 * completion goes to CQ 0. QP doorbells mark QPs whose send rings are walked later. Each
 * function's create_due, op_due and qp_due deadlines feed one clock listener, whose deadline
 * Reschedule sets to the earliest of them.
 */
#include "sim/nic/quarv/quarv_pe.h"

#include <algorithm>
#include <array>
#include <set>

#include "sim/nic/quarv/quarv_pe_groups.h"

namespace sim {

namespace {

// A full 32-bit read-write field: the register keeps whatever the host wrote, and the write
// handlers below read it back through r.value().
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
constexpr NicField kDone{"done", 0, 0, NicAccess::kReadOnly};
// The control ring's tail index and, in bit 31, the sticky error flag that the read hook of
// PE_CQPTAIL recomputes on each read.
constexpr NicField kTailIndex{"tail", 10, 0, NicAccess::kReadOnly};
constexpr NicField kTailError{"error", 31, 31, NicAccess::kReadOnly};
constexpr NicField kErrorCodes{"codes", 31, 0, NicAccess::kReadOnly};
// The host's head index; OnDoorbell reduces it modulo the ring size, so an out-of-range head wraps
// instead of being refused.
constexpr NicField kDoorbell{"head", 10, 0, NicAccess::kReadWrite};

// Byte sizes of a control WQE, the CQP context, the narrow and wide CQE, a CEQ entry, an AEQ entry
// and the FPM query/commit buffer.
constexpr uint32_t kWqeBytes = 64, kContextBytes = 64, kCqeBytes = 32, kWideCqeBytes = 64, kCeqeBytes = 8,
                   kAeqeBytes = 16, kFpmBytes = 128;
constexpr uint32_t kWords = kWqeBytes / 8;
// Word indexes of a WQE and of the host context.
constexpr unsigned kWord0 = 0, kWord8 = 1, kWord16 = 2, kHeader = 3, kWord32 = 4, kWord40 = 5;
// Context word 0 bits 11:8 hold the ring size code, WQE header bits 37:32 the opcode, and bit 63
// the valid bit that is compared against a pass value.
constexpr unsigned kCtxSizeShift = 8, kOpcodeShift = 32, kValidShift = 63;
constexpr uint64_t kCtxSizeMask = 0xF, kOpcodeMask = 0x3F;
// Accepted size codes give rings of 1 << (code + 1) WQEs: code 1 is 4 entries, code 10 is 2048.
constexpr uint32_t kMinSizeCode = 1, kMaxSizeCode = 10;
constexpr uint64_t kCqIdMask = 0x3FFFF, kCeqIdMask = 0xFF, kCeqIdField = 0xFFFFFFFF, kCeqIdLimit = 256;
constexpr unsigned kUsesPbl = 47, kHasCeq = 49, kWideCqe = 61, kCeqIdShift = 24;
constexpr uint64_t kCqCeqMask = 0x7F;
// Control CQE header layout: minor code in the low bits, major code from bit 16, WQE index from
// bit 32 and the error flag at bit 55.
constexpr unsigned kIndexShift = 32, kErrorShift = 55, kMajorShift = 16;
constexpr uint64_t kIndexMask = 0x3FFF;
// Clears bit 63 only, so the valid bit written into a CQE or CEQ entry never carries a stale bit
// from the source word.
constexpr uint64_t kAddressMask = (1ull << kValidShift) - 1;
constexpr unsigned kAeqeSourceShift = 50, kAeqeEventShift = 34;
constexpr uint64_t kAeqeSourceQp = 1;
constexpr unsigned kFpmSdCountShift = 32, kFpmSizeShift = 32, kFpmBaseShift = 32;
constexpr uint64_t kFpmCountMask = 0xFFFFFFFF;
// FPM layout units: each segment descriptor spans 2 MB, and object bases and sizes are kept as
// multiples of 512 bytes.
constexpr uint64_t kSdBytes = 2ull << 20, kFpmUnit = 512;
constexpr uint64_t kNever = Clock::kNever;

// Control opcodes that Execute's switch handles itself; any other value goes to the group, table
// or STag handlers, or fails as a bad command.
enum Opcode : uint32_t {
  kCreateQp = 0,
  kModifyQp = 1,
  kDestroyQp = 2,
  kCreateCq = 3,
  kModifyCq = 4,
  kDestroyCq = 5,
  kCreateSrq = 6,
  kModifySrq = 7,
  kDestroySrq = 8,
  kUploadContext = 19,
  kFlushQp = 34,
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

// Shift binds tighter than &, so this is (word >> position) & 1, always 0 or 1.
uint64_t Bit(uint64_t word, unsigned position) { return word >> position & 1; }

// QP host context words (index of the 64-bit word) and fields.
constexpr uint32_t kQpContextBytes = 200, kCtxWords = kQpContextBytes / 8;
// Indexes of 64-bit words in the 200-byte QP context: the SQ and RQ ring addresses, the size
// codes, the CQ ids and the handle copied into every QP CQE.
constexpr unsigned kCtxSq = 1, kCtxRq = 2, kCtxSizes = 3, kCtxCqs = 17, kCtxHandle = 21;
constexpr unsigned kRqShiftAt = 8, kRqCodeAt = 8, kSqCodeAt = 12, kRecvCqAt = 32;
constexpr uint64_t kRqShiftMask = 0x3, kCodeMask = 0xF, kCqIdField = 0xFFFF;
constexpr unsigned kCtxPd = 7, kCtxPdShift = 48;
constexpr uint64_t kCtxPdMask = 0x7FFF;
constexpr uint64_t kQpIdMask = 0x3FFFF;
// QP header fields: state at bits 62:60, the resize flag of a CQ modify at bit 43, and the SQ and
// RQ flush flags at bits 61 and 62.
constexpr unsigned kQpStateShift = 60, kResize = 43, kFlushSqBit = 61, kFlushRqBit = 62, kSrqLimitShift = 32;
constexpr uint64_t kQpStateMask = 0x7, kSrqLimitMask = 0xFFF, kSrqIdMask = 0xFFFFFFFF;
// User-level WQEs: 32-byte slots, header word 3.
constexpr uint32_t kSlotBytes = 32, kMaxWqeBytes = 128, kFragBytes = 16;
// User-level WQE header fields: the fragment count minus one at bits 40:38, the inline length at
// 54:48, the inline flag at 57 and the signaled flag at 62. kUkSq reuses bit 62 as the SQ flag of
// a QP CQE.
constexpr unsigned kUkFragsShift = 38, kUkInlineLenShift = 48, kUkInline = 57, kUkSignaled = 62, kUkSq = 62;
constexpr uint64_t kUkFragsMask = 0x7, kUkInlineLenMask = 0x7F, kQpCqeIndexMask = 0x3FFF;
constexpr uint32_t kUkFastRegister = 9, kUkNop = 12, kUkSend = 3, kUkSendValue = 4, kUkWrite = 0, kUkRead = 1, kUkReadInvalidate = 11,
                   kUkInvalidate = 10;
// An RQ size unit and an RQ CQE index both count 4 words, that is 32 bytes.
constexpr uint32_t kRqUnitWords = 4;

// The first word of fragment i: fragment 0 shares the first slot with the header, the others
// follow it 16 bytes apart.
uint32_t FragmentWord(uint32_t i) { return i == 0 ? 0 : (kSlotBytes + kFragBytes * (i - 1)) / 8; }

// Slots a SQ WQE occupies. An inline WQE of 40 bytes needs 64 bytes, so 2 slots. A fragment field
// of 3 means 4 fragments, 128 bytes and 4 slots.
uint32_t SlotsOf(uint64_t header) {
  uint32_t bytes = 32;
  if (Bit(header, kUkInline)) {
    const uint64_t len = header >> kUkInlineLenShift & kUkInlineLenMask;
    bytes = len <= 16 ? 32 : len <= 48 ? 64 : 128;
  } else {
    const uint64_t frags = (header >> kUkFragsShift & kUkFragsMask) + 1;
    bytes = frags <= 1 ? 32 : frags <= 3 ? 64 : 128;
  }
  return bytes / kSlotBytes;
}

}  // namespace

// One QP's engine-side state. context is the copy read at create or modify. shadow is the host
// address that receives the SQ position after every run. sq_pos and rq_pos are consumer positions,
// and each pass flips on a wrap so that only entries whose valid bit matches it count as new.
struct QuarvPe::Qp {
  uint32_t id = 0;
  std::array<uint64_t, kCtxWords> context{};
  uint64_t shadow = 0, sq = 0, rq = 0;
  uint32_t sq_slots = 0, sq_pos = 0, rq_wqes = 0, rq_words = 0, rq_pos = 0, state = 0;
  uint8_t sq_pass = 1, rq_pass = 1;
};

// Per-function state. The register pointers and number survive Clear, while everything else is
// rebuilt from defaults.
struct QuarvPe::Pf {
  unsigned number = 0;
  // The object bases of the last commit (none before one).
  std::optional<std::array<uint64_t, kObjectTypes>> bases;
  // A ring the engine produces into: head is the next slot and pass the valid bit it writes. armed
  // is set by CQ arm and CQ doorbell writes and cleared after one CEQ entry.
  struct Queue {
    uint64_t ring = 0, address_word = 0;
    uint32_t entries = 0, head = 0, stride = 0;
    uint8_t pass = 1;
    bool has_ceq = false, armed = false;
    uint32_t ceq_id = 0;
  };
  NicRegisterFile *file = nullptr;
  NicRegister *done = nullptr, *tail_reg = nullptr, *errors = nullptr;
  // cqp turns true only when OnClock reaches create_due. Until then doorbells and QP doorbells are
  // ignored.
  bool cqp = false;
  // kNever means nothing pending. Reschedule takes the minimum of every function's deadlines.
  uint64_t create_due = kNever, op_due = kNever;
  // cqp_value is the CQP context's header word, echoed into word 1 of every control CQE unless a
  // configured value replaces it.
  uint64_t sq = 0, cqp_value = 0;
  uint32_t sq_size = 0, tail = 0, doorbell = 0;
  uint8_t pass = 1;
  bool failed = false;
  std::map<uint32_t, Queue> cqs, ceqs;
  std::optional<Queue> aeq;
  struct Srq {
    uint64_t ring = 0;
    uint32_t limit = 0;
  };
  std::map<uint32_t, Qp> qps;
  std::map<uint32_t, Srq> srqs;
  // QP ids doorbelled since the last QP run. Being a set, several doorbells for one QP cause a
  // single run.
  std::set<uint32_t> rung;
  uint64_t qp_due = kNever;
  QuarvPeTables tables;
  QuarvPeGroups groups;
};

// Counter names all share the configured prefix, so several simulated devices keep separate
// counters.
QuarvPe::QuarvPe(Machine &machine, const QuarvPeConfig &config)
    : machine_(machine),
      config_(config),
      commands_(config.counter_prefix + ".pe.cqp_commands"),
      errors_(config.counter_prefix + ".pe.cqp_errors"),
      ceqes_(config.counter_prefix + ".pe.ceqes"),
      aeqes_(config.counter_prefix + ".pe.aeqes"),
      queues_(config.counter_prefix + ".pe.queues"),
      hmc_faults_(config.counter_prefix + ".hmc.faults"),
      qp_doorbells_(config.counter_prefix + ".pe.qp_doorbells"),
      wqes_(config.counter_prefix + ".pe.wqes"),
      cqes_(config.counter_prefix + ".pe.cqes"),
      bytes_(config.counter_prefix + ".pe.bytes"),
      cq_arms_(config.counter_prefix + ".pe.cq_arms") {
  // Registered with no deadline; Reschedule sets one as soon as any function has work due.
  listener_ = machine_.clock().AddListener([this](uint64_t now) { OnClock(now); }, kNever);
}

// Removing the listener keeps the clock from calling OnClock on a destroyed engine.
QuarvPe::~QuarvPe() { machine_.clock().RemoveListener(listener_); }

// The register hooks capture the raw Pf pointer. It stays valid while pfs_ holds the unique_ptr,
// since Clear assigns into the same object instead of replacing it.
bool QuarvPe::AttachPf(NicRegisterFile &file, unsigned number) {
  auto pf = std::make_unique<Pf>();
  Pf *p = pf.get();
  p->number = number;
  p->file = &file;
  bool ok = true;
  // ok ends false if any Add returns null, but the Pf is still stored and its other registers stay
  // declared.
  auto add = [&](const NicRegisterSpec &spec) {
    NicRegister *r = file.Add(spec);
    ok = r != nullptr && ok;
    return r;
  };
  add({"PE_CQPDB", kCqpDoorbell, 0, {kDoorbell}, nullptr,
       [this, p](NicRegister &r, const NicWrite &) { OnDoorbell(*p, r.Get(kDoorbell)); }});
  // Bit 31 reads 1 once any control command has failed since the last clear, or always when
  // tail_error is configured.
  p->tail_reg = add({"PE_CQPTAIL", kCqpTail, 0, {kTailIndex, kTailError}, [this, p](NicRegister &r) {
                       r.Set(kTailError, p->failed || config_.tail_error ? 1 : 0);
                     }});
  p->done = add({"PE_CCQPSTATUS", kCqpDone, 0, {kDone}});
  add({"PE_CCQPHIGH", kCqpContextHigh, 0, {kKept}});
  // Only the low half triggers the context load, and it reads the high register as it stands. The
  // high half must therefore be written first.
  add({"PE_CCQPLOW", kCqpContextLow, 0, {kKept}, nullptr,
       [this, p](NicRegister &, const NicWrite &) { OnContextWrite(*p); }});
  p->errors = add({"PE_CQPERRCODES", kCqpErrors, 0, {kErrorCodes}});
  // The low 18 bits name the CQ; an id with no CQ is ignored. Arming lets the CQ's next CQE post
  // one CEQ entry.
  add({"PE_CQARM", kCqArm, 0, {kKept}, nullptr, [p](NicRegister &r, const NicWrite &) {
         auto cq = p->cqs.find(r.value() & kCqIdMask);
         if (cq != p->cqs.end()) cq->second.armed = true;
       }});
  add({"PE_CQACK", kCqAck, 0, {kKept}});
  add({"PE_WQEALLOC", kQpDoorbell, 0, {kKept}, nullptr,
       [this, p](NicRegister &r, const NicWrite &) { OnQpDoorbell(*p, r.value()); }});
  // Counted as an arm, then arms exactly as PE_CQARM does.
  add({"PE_CQDOORBELL", kCqDoorbell, 0, {kKept}, nullptr, [this, p](NicRegister &r, const NicWrite &) {
         machine_.Count(cq_arms_.c_str());
         auto cq = p->cqs.find(r.value() & kCqIdMask);
         if (cq != p->cqs.end()) cq->second.armed = true;
       }});
  add({"PE_VSI_ENABLE", kVsiEnable, 0, {kKept}, nullptr, nullptr, kVsis});
  add({"VSI_LOOPBACK", kVsiLoopback, 0, {kKept}, nullptr, nullptr, kVsis});
  add({"PE_AEQALLOC", kAeqReturn, 0, {kKept}});
  // pfs_ is indexed by function number and grows to fit. Attaching the same number again replaces
  // the earlier Pf.
  if (pfs_.size() <= number) pfs_.resize(number + 1);
  pfs_[number] = std::move(pf);
  return ok;
}

void QuarvPe::ResetPf(unsigned number) {
  // Numbers never attached, or past the end of pfs_, are ignored.
  if (number < pfs_.size() && pfs_[number]) Clear(*pfs_[number]);
}

// No CQP and no queues; the registers the function's file keeps stay declared.
void QuarvPe::Clear(Pf &pf) {
  // DropTables sees the old tables before the fresh Pf's empty ones replace them.
  DropTables(pf.tables);
  // A default Pf has no CQP, no queues, no bases, no QPs and every deadline at kNever. Only the
  // identity and register pointers are carried over.
  Pf cleared;
  cleared.number = pf.number;
  cleared.file = pf.file;
  cleared.done = pf.done;
  cleared.tail_reg = pf.tail_reg;
  cleared.errors = pf.errors;
  pf = std::move(cleared);
  // The queue and group counters change with the teardown, so they are recomputed across all
  // functions.
  CountQueues();
}

void QuarvPe::CountQueues() {
  // Counts every CQ, every CEQ and the AEQ where one exists, summed over all functions.
  uint64_t queues = 0;
  for (auto &p : pfs_)
    if (p) queues += p->cqs.size() + p->ceqs.size() + (p->aeq ? 1 : 0);
  machine_.counters()[queues_] = queues;
  std::vector<const QuarvPeGroups *> groups;
  for (auto &p : pfs_)
    if (p) groups.push_back(&p->groups);
  QuarvPeGroups::Count(machine_, config_.counter_prefix, groups);
}

void QuarvPe::Reset() {
  // Each function is cleared; the listener's deadline is then recomputed, which leaves it at
  // kNever.
  for (unsigned n = 0; n < pfs_.size(); ++n) ResetPf(n);
  Reschedule();
}

void QuarvPe::OnContextWrite(Pf &pf) {
  // High register in bits 63:32, low register in bits 31:0.
  const uint64_t address = uint64_t{pf.file->Find(kCqpContextHigh)->value()} << 32 | pf.file->Find(kCqpContextLow)->value();
  if (address == 0) {
    // The CQP goes, and with it everything made through it.
    Clear(pf);
    pf.done->Set(kDone, 0);
    pf.tail_reg->Set(kTailIndex, 0);
    Reschedule();
    return;
  }
  // With the engine disabled or an unsupported doorbell mode, a nonzero address is stored but
  // nothing happens: no error codes and no done.
  if (!config_.enabled || (config_.doorbell_mode != 1 && config_.doorbell_mode != 2)) return;
  std::array<uint64_t, kContextBytes / 8> context{};
  // An address outside RAM leaves the context zeroed, so its size code of 0 also fails the range
  // check below.
  const bool readable = machine_.IsRam(address, kContextBytes);
  if (readable) machine_.ReadPhysical(address, context.data(), kContextBytes);
  const uint32_t code = static_cast<uint32_t>(context[kWord0] >> kCtxSizeShift & kCtxSizeMask);
  // Failure only sets the error codes register. Done stays 0, so a host polling it waits forever;
  // cqp_never_done forces this path on purpose.
  if (!readable || code < kMinSizeCode || code > kMaxSizeCode || config_.cqp_never_done) {
    pf.errors->Set(kErrorCodes, config_.cqp_error_codes);
    return;
  }
  // Size code 3 gives a ring of 1 << 4 = 16 WQEs.
  pf.sq_size = 1u << (code + 1);
  pf.sq = context[kWord8];
  pf.cqp_value = context[kHeader];
  // A new CQP starts at slot 0 with pass 1, so the first lap's WQEs must carry valid bit 1.
  pf.tail = pf.doorbell = 0;
  pf.pass = 1;
  // Done and cqp are both set by OnClock once this time passes, not here.
  pf.create_due = machine_.clock().NowNs() + config_.cqp_create_ns;
  Reschedule();
}

void QuarvPe::OnDoorbell(Pf &pf, uint32_t value) {
  if (!pf.cqp) return;
  // With a 16-entry ring, a head value of 18 becomes 2.
  pf.doorbell = value % pf.sq_size;
  // Only the first pending doorbell schedules work; RunNext chains the later WQEs itself.
  if (pf.op_due == kNever && pf.tail != pf.doorbell) {
    pf.op_due = machine_.clock().NowNs() + config_.op_ns;
    Reschedule();
  }
}

void QuarvPe::RunNext(Pf &pf) {
  // The old deadline is kept, so the next WQE is timed from when this one was due rather than from
  // the current time.
  const uint64_t due = pf.op_due;
  pf.op_due = kNever;
  if (!pf.cqp || pf.tail == pf.doorbell) return;
  const uint64_t at = pf.sq + uint64_t{kWqeBytes} * pf.tail;
  // A ring outside RAM stops the chain with op_due at kNever; only a later doorbell restarts it.
  if (!machine_.IsRam(at, kWqeBytes)) return;
  std::array<uint64_t, kWords> wqe{};
  machine_.ReadPhysical(at, wqe.data(), kWqeBytes);
  // A header of the previous pass is not a command yet: wait for the next doorbell.
  if (Bit(wqe[kHeader], kValidShift) != pf.pass) return;
  const uint32_t index = pf.tail;
  bool destroy_ccq = false;
  const Completion c = Execute(pf, wqe.data(), &destroy_ccq);
  // On a 4-entry ring, tail 3 wraps to 0 and the pass flips from 1 to 0, so the host's next lap
  // must write valid bit 0.
  pf.tail = (pf.tail + 1) % pf.sq_size;
  if (pf.tail == 0) pf.pass ^= 1;
  pf.tail_reg->Set(kTailIndex, pf.tail);
  // The completion is written before a destroyed control CQ is erased, so the destroy's own
  // completion still lands in CQ 0.
  Complete(pf, index, c);
  if (destroy_ccq) pf.cqs.erase(0);
  CountQueues();
  // The next WQE is due pe_op_us after this one, however far the clock has jumped meanwhile.
  if (pf.tail != pf.doorbell) pf.op_due = due + config_.op_ns;
}

QuarvPe::Completion QuarvPe::Execute(Pf &pf, const uint64_t *wqe, bool *destroy_ccq) {
  // Every command taken off the ring is counted, including those that fail.
  machine_.Count(commands_.c_str());
  const uint64_t header = wqe[kHeader];
  const uint32_t opcode = static_cast<uint32_t>(header >> kOpcodeShift & kOpcodeMask);
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadCommand;
  // The injected error is checked before any decoding, so it overrides every opcode, group opcodes
  // included.
  if (config_.error_opcode && *config_.error_opcode == opcode) {
    Completion c;
    c.error = true;
    c.major = kMajorInjected;
    return c;
  }
  if (QuarvPeGroups::Handles(opcode))
    return pf.groups.Execute(machine_, opcode, wqe, [&pf](uint32_t id) { return pf.qps.count(id) != 0; }) ? Completion{}
                                                                                                          : bad;
  switch (opcode) {
    case kCreateCq: {
      const uint32_t id = static_cast<uint32_t>(header & kCqIdMask);
      Pf::Queue q;
      // The CQ size comes from the low 32 bits of word 0, and its ring address from word 4.
      q.entries = static_cast<uint32_t>(wqe[kWord0]);
      q.ring = wqe[kWord32];
      q.address_word = wqe[kWord8];
      q.stride = Bit(header, kWideCqe) ? kWideCqeBytes : kCqeBytes;
      q.has_ceq = Bit(header, kHasCeq) != 0;
      q.ceq_id = static_cast<uint32_t>(header >> kCeqIdShift & kCqCeqMask);
      // Refused for a PBL ring, a duplicate id, zero entries, or a ring outside RAM. A 256-entry
      // narrow CQ must have 256 × 32 = 8192 bytes of RAM.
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
      // Unlike a CQ, an event queue takes its size from word 2.
      q.entries = static_cast<uint32_t>(wqe[kWord16]);
      q.ring = wqe[kWord32];
      const bool ceq = opcode == kCreateCeq;
      q.stride = ceq ? kCeqeBytes : kAeqeBytes;
      // The id is taken from 8 bits, while the limit check looks at the low 32 bits. A header
      // whose id field reads 0x100 is refused rather than stored as CEQ 0.
      const uint64_t id = header & kCeqIdMask;
      const bool exists = ceq ? pf.ceqs.count(static_cast<uint32_t>(id)) != 0 : pf.aeq.has_value();
      if (Bit(header, kUsesPbl) || exists || q.entries == 0 || (ceq && (header & kCeqIdField) >= kCeqIdLimit) ||
          !machine_.IsRam(q.ring, uint64_t{q.entries} * q.stride))
        return bad;
      if (ceq) {
        pf.ceqs[static_cast<uint32_t>(id)] = q;
      } else {
        pf.aeq = q;
        // A new AEQ immediately receives the configured injected events.
        PostAeqes(pf);
      }
      return {};
    }
    case kDestroyCeq:
      // CQs bound to a destroyed CEQ keep their ceq_id; WriteCqe then finds no CEQ and posts
      // nothing.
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
    // Accepted and completed successfully, with no effect on the engine's state.
    case kPmFunctionTable:
    case kUpdatePeSds:
    case kStaticPages:
      return {};
    case kCreateQp:
    case kModifyQp:
    case kDestroyQp:
    case kModifyCq:
    case kCreateSrq:
    case kModifySrq:
    case kDestroySrq:
    case kUploadContext:
    case kFlushQp:
      return QpCommand(pf, opcode, wqe);
    default:
      // Table and STag commands get callbacks through Qps, which can test QPs, resume them and
      // scan posted WQEs.
      if (IsTableOpcode(opcode)) return TableCommand(pf.tables, opcode, wqe, Qps(pf));
      if (IsStagOpcode(opcode)) return StagCommand(pf.tables, opcode, wqe, Qps(pf));
      return bad;
  }
}

uint32_t QuarvPe::SizeLog2(uint32_t type) const {
  // Object sizes are powers of two; most types share kSizeLog2, and only these have their own.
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
  // Word 0 holds the first segment descriptor in its low bits and the descriptor count from bit
  // 32.
  words[0] = config_.first_sd | uint64_t{config_.sd_count} << kFpmSdCountShift;
  for (uint32_t type = 0; type < kObjectTypes; ++type) {
    if (type == kApbvtType) continue;
    // A configured fpm_log2 replaces the size of every type alike.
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
  // The buffer must be RAM; nothing is read or written otherwise.
  if (!machine_.IsRam(buffer, kFpmBytes)) return bad;
  std::array<uint64_t, kFpmBytes / 8> words{};
  machine_.ReadPhysical(buffer, words.data(), kFpmBytes);
  for (uint32_t type = 0; type < kObjectTypes; ++type) {
    // Commit reads type t's count from word t. Any count over kMaxObjects, or a nonzero APBVT
    // count, refuses the whole commit before anything is written back.
    const uint64_t count = words[type] & kFpmCountMask;
    if (count > (type == kApbvtType ? 0 : kMaxObjects)) return bad;
  }
  // XF, the largest table, goes last, so that a table too short for it cuts only XF.
  static constexpr std::array<uint32_t, kObjectTypes> kOrder = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 7};
  std::array<uint64_t, kObjectTypes> bases{};
  // Bases start at the first segment descriptor: first_sd 1 puts the first type at 2097152.
  uint64_t base = uint64_t{config_.first_sd} * kSdBytes;
  for (uint32_t type : kOrder) {
    const uint64_t count = words[type] & kFpmCountMask;
    bases[type] = base;
    // The word keeps its count and gains the base in 512-byte units: base 2097152 is stored as
    // 4096 from bit 32.
    words[type] = count | (base / kFpmUnit) << kFpmBaseShift;
    const uint64_t bytes = type == kApbvtType ? 0 : count << SizeLog2(type);
    // Each table is rounded up to 512 bytes. If a type had 3 objects of 256 bytes, 768 bytes would
    // take 1024, and the next base would be 2098176.
    base += (bytes + kFpmUnit - 1) / kFpmUnit * kFpmUnit;
  }
  // Kept for the HMC test that CreateCq makes for nonzero CQ ids.
  pf.bases = bases;
  machine_.WritePhysical(buffer, words.data(), kFpmBytes);
  return {};
}

void QuarvPe::Complete(Pf &pf, uint32_t index, const Completion &c) {
  if (c.error) {
    machine_.Count(errors_.c_str());
    // failed stays set until the function is cleared; the tail register reports it on every read.
    pf.failed = true;
  }
  std::array<uint64_t, kCqeBytes / 8> cqe{};
  cqe[kWord8] = config_.cqe_cqp ? *config_.cqe_cqp : pf.cqp_value;
  cqe[kWord16] = c.result;
  // Configured overrides replace the CQP value and the WQE index in every control CQE, not just
  // one.
  const uint64_t wqe_index = config_.cqe_index ? *config_.cqe_index : index;
  // Major 2, index 5 and error set give a header of 0x20000 | 5 << 32 | 1 << 55.
  cqe[kHeader] = c.minor | uint64_t{c.major} << kMajorShift | (wqe_index & kIndexMask) << kIndexShift |
                 uint64_t{c.error} << kErrorShift;
  // The control CQ is the CQ with id 0.
  WriteCqe(pf, 0, cqe.data());
}

// A CQE into CQ cq_id at its head (nothing when there is no such CQ), and the CEQ entry of an
// armed CQ with a CEQ.
void QuarvPe::WriteCqe(Pf &pf, uint32_t cq_id, const uint64_t *words) {
  auto found = pf.cqs.find(cq_id);
  if (found == pf.cqs.end()) return;
  Pf::Queue &q = found->second;
  std::array<uint64_t, kCqeBytes / 8> cqe{};
  std::copy(words, words + cqe.size(), cqe.begin());
  // Any incoming bit 63 is dropped and the queue's pass put in its place, so the host tells new
  // entries from the previous lap's.
  cqe[kHeader] = (cqe[kHeader] & kAddressMask) | uint64_t{q.pass} << kValidShift;
  const uint64_t at = q.ring + uint64_t{q.stride} * q.head;
  // Everything but the header first: the host must not see a valid CQE before its words.
  machine_.WritePhysical(at, cqe.data(), kHeader * 8);
  machine_.WritePhysical(at + kHeader * 8, &cqe[kHeader], 8);
  // Wrapping flips the pass. With 4 entries, the fifth CQE goes to slot 0 with the opposite valid
  // bit.
  q.head = (q.head + 1) % q.entries;
  if (q.head == 0) q.pass ^= 1;
  if (!q.armed || !q.has_ceq) return;
  auto ceq = pf.ceqs.find(q.ceq_id);
  if (ceq == pf.ceqs.end()) return;
  // An arm yields one CEQ entry; later CQEs stay silent until the host arms the CQ again.
  q.armed = false;
  Pf::Queue &e = ceq->second;
  // A configured value, shifted right by one, replaces the CQ's own address word.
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
    // Word 0 is the event number; word 1 carries the same number as the QP id, the injected event
    // code, a QP source and the valid bit.
    const uint64_t entry[2] = {n, (n & kCqIdMask) | uint64_t{kInjectedEvent} << kAeqeEventShift |
                                      kAeqeSourceQp << kAeqeSourceShift | uint64_t{q.pass} << kValidShift};
    machine_.WritePhysical(q.ring + uint64_t{kAeqeBytes} * q.head, entry, sizeof(entry));
    q.head = (q.head + 1) % q.entries;
    if (q.head == 0) q.pass ^= 1;
    machine_.Count(aeqes_.c_str());
  }
}

bool QuarvPe::LoadQpContext(Qp &qp, uint64_t address) {
  if (!machine_.IsRam(address, kQpContextBytes)) return false;
  // The whole 200-byte context is copied, so an upload returns exactly what was last loaded.
  machine_.ReadPhysical(address, qp.context.data(), kQpContextBytes);
  const uint64_t sizes = qp.context[kCtxSizes];
  const uint32_t rq_shift = static_cast<uint32_t>(qp.context[kWord0] >> kRqShiftAt & kRqShiftMask);
  qp.sq = qp.context[kCtxSq];
  qp.rq = qp.context[kCtxRq];
  // SQ code 2 gives 4 << 2 = 16 slots of 32 bytes.
  qp.sq_slots = 4u << (sizes >> kSqCodeAt & kCodeMask);
  qp.rq_words = kRqUnitWords << rq_shift;
  // The RQ size counts 32-byte units; its WQEs are rq_words words each.
  qp.rq_wqes = (4u << (sizes >> kRqCodeAt & kCodeMask)) >> rq_shift;
  if (!machine_.IsRam(qp.sq, uint64_t{qp.sq_slots} * kSlotBytes)) return false;
  // An RQ address of 0 means the QP has no RQ. Its sizes are still computed but never used.
  return qp.rq == 0 || machine_.IsRam(qp.rq, uint64_t{qp.rq_wqes} * qp.rq_words * 8);
}

QuarvPe::Completion QuarvPe::QpCommand(Pf &pf, uint32_t opcode, const uint64_t *wqe) {
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadCommand;
  const uint64_t header = wqe[kHeader];
  const uint32_t qp_id = static_cast<uint32_t>(header & kQpIdMask);
  auto qp = pf.qps.find(qp_id);
  switch (opcode) {
    case kCreateQp: {
      // QP 0 is refused along with any id already in use.
      if (qp_id == 0 || qp != pf.qps.end()) return bad;
      Qp created;
      created.id = qp_id;
      created.shadow = wqe[kWord40];
      // The shadow word must be RAM, because every SQ run and flush writes the SQ position there.
      if (!LoadQpContext(created, wqe[kWord16]) || !machine_.IsRam(created.shadow, 8)) return bad;
      pf.qps[qp_id] = created;
      return {};
    }
    case kModifyQp:
      if (qp == pf.qps.end()) return bad;
      // The new state is stored before the load, so a failed load still leaves it, along with any
      // fields the load had already replaced.
      qp->second.state = static_cast<uint32_t>(header >> kQpStateShift & kQpStateMask);
      if (!LoadQpContext(qp->second, wqe[kWord16])) return bad;
      return {};
    case kDestroyQp:
      if (qp == pf.qps.end()) return bad;
      // Removed from the pending runs and the suspended set, so neither names a QP that no longer
      // exists.
      pf.rung.erase(qp_id);
      pf.tables.suspended.erase(qp_id);
      pf.qps.erase(qp);
      return {};
    case kUploadContext:
      if (qp == pf.qps.end() || !machine_.IsRam(wqe[kWord16], kQpContextBytes)) return bad;
      // Writes the engine's current copy of the context, not a fresh reading of the host's.
      machine_.WritePhysical(wqe[kWord16], qp->second.context.data(), kQpContextBytes);
      return {};
    case kFlushQp:
      if (qp == pf.qps.end()) return bad;
      // Both flags may be set in one command; the SQ is flushed first.
      if (Bit(header, kFlushSqBit)) FlushSq(pf, qp->second, kMajorFlushed);
      if (Bit(header, kFlushRqBit)) FlushRq(pf, qp->second);
      return {};
    case kModifyCq: {
      auto cq = pf.cqs.find(static_cast<uint32_t>(header & kCqIdMask));
      if (cq == pf.cqs.end()) return bad;
      Pf::Queue &q = cq->second;
      // Only a resize moves the ring. It restarts at slot 0 with pass 1, so the host must clear
      // the new ring's valid bits.
      if (Bit(header, kResize)) {
        const uint32_t entries = static_cast<uint32_t>(wqe[kWord0]);
        if (Bit(header, kUsesPbl) || entries == 0 || !machine_.IsRam(wqe[kWord32], uint64_t{entries} * q.stride))
          return bad;
        q.entries = entries;
        q.ring = wqe[kWord32];
        q.head = 0;
        q.pass = 1;
      }
      // The CEQ binding is taken from every modify, with or without a resize.
      q.has_ceq = Bit(header, kHasCeq) != 0;
      q.ceq_id = static_cast<uint32_t>(header >> kCeqIdShift & kCqCeqMask);
      return {};
    }
    case kCreateSrq: {
      const uint32_t id = static_cast<uint32_t>(header & kSrqIdMask);
      // Only a duplicate id or a PBL ring refuses; the ring address is stored as given.
      if (pf.srqs.count(id) || Bit(header, kUsesPbl)) return bad;
      Pf::Srq srq;
      srq.ring = wqe[kWord32];
      srq.limit = static_cast<uint32_t>(wqe[kWord0] >> kSrqLimitShift & kSrqLimitMask);
      pf.srqs[id] = srq;
      return {};
    }
    case kModifySrq: {
      auto srq = pf.srqs.find(static_cast<uint32_t>(header & kSrqIdMask));
      if (srq == pf.srqs.end()) return bad;
      srq->second.limit = static_cast<uint32_t>(wqe[kWord0] >> kSrqLimitShift & kSrqLimitMask);
      return {};
    }
    case kDestroySrq:
      return pf.srqs.erase(static_cast<uint32_t>(header & kSrqIdMask)) != 0 ? Completion{} : bad;
    default:
      return bad;
  }
}

void QuarvPe::OnQpDoorbell(Pf &pf, uint32_t id) {
  // Counted even when ignored because the CQP is not up or the QP is unknown.
  machine_.Count(qp_doorbells_.c_str());
  if (!pf.cqp || !pf.qps.count(id)) return;
  // Repeated doorbells for one QP before its run collapse into a single run.
  pf.rung.insert(id);
  if (pf.qp_due == kNever) {
    pf.qp_due = machine_.clock().NowNs() + config_.op_ns;
    Reschedule();
  }
}

// A QP CQE: word 8 the context's handle, the index, opcode, the send bit and the error.
void QuarvPe::QpCqe(Pf &pf, Qp &qp, bool send, uint32_t index, uint32_t opcode, const Completion &c, uint32_t bytes) {
  std::array<uint64_t, kCqeBytes / 8> cqe{};
  // Word 0 holds the byte count: the bytes placed by a receive, and 0 for send-side completions.
  cqe[kWord0] = bytes;
  cqe[kWord8] = qp.context[kCtxHandle];
  uint64_t wqe_index = index;
  // The corruptions are one-shot: the next CQE, then the engine is well again.
  if (config_.cqe_qp) {
    cqe[kWord8] = *config_.cqe_qp;
    config_.cqe_qp.reset();
  }
  if (config_.cqe_wqe_index) {
    wqe_index = *config_.cqe_wqe_index;
    config_.cqe_wqe_index.reset();
  }
  cqe[kHeader] = c.minor | uint64_t{c.major} << kMajorShift | (wqe_index & kQpCqeIndexMask) << kIndexShift |
                 uint64_t{c.error} << kErrorShift;
  // Send-side CQEs add the WQE opcode at bits 61:56 and the SQ flag at bit 62.
  if (send) cqe[kHeader] |= uint64_t{opcode & kOpcodeMask} << 56 | 1ull << kUkSq;
  const uint64_t cqs = qp.context[kCtxCqs];
  // Sends complete to the CQ in the low 16 bits of context word 17, receives to the one in bits
  // 47:32.
  const uint32_t cq_id = static_cast<uint32_t>(send ? cqs & kCqIdField : cqs >> kRecvCqAt & kCqIdField);
  // With no such CQ nothing is written or counted, though a one-shot corruption above is already
  // used up.
  if (!pf.cqs.count(cq_id)) return;
  machine_.Count(cqes_.c_str());
  WriteCqe(pf, cq_id, cqe.data());
}

// The payload a WQE carries: its inline data or the bytes its fragments name.
std::vector<uint8_t> QuarvPe::Gather(Pf &pf, const Qp &qp, const uint64_t *wqe, uint64_t header, bool *ok) {
  std::vector<uint8_t> payload;
  *ok = true;
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(wqe);
  if (Bit(header, kUkInline)) {
    // A 40-byte inline payload takes bytes 0 to 15 of the WQE, then 24 bytes starting at byte 32,
    // skipping the header in between.
    const uint32_t len = static_cast<uint32_t>(header >> kUkInlineLenShift & kUkInlineLenMask);
    const uint32_t first = std::min<uint32_t>(len, 16);
    payload.assign(bytes, bytes + first);
    payload.insert(payload.end(), bytes + kSlotBytes, bytes + kSlotBytes + (len - first));
    return payload;
  }
  const uint32_t frags = static_cast<uint32_t>((header >> kUkFragsShift & kUkFragsMask) + 1);
  for (uint32_t i = 0; i < frags; ++i) {
    const uint32_t at = FragmentWord(i);
    // Eight fragments do not fit the largest WQE: the engine refuses it rather than read past it.
    if (at + 1 >= kMaxWqeBytes / 8) {
      *ok = false;
      return {};
    }
    uint64_t address = 0;
    // Each fragment is two words: the address first, then the length in the low 32 bits and the
    // STag in the high 32.
    const uint32_t len = static_cast<uint32_t>(wqe[at + 1]);
    // Zero-length fragments are skipped without any STag lookup.
    if (len == 0) continue;
    // The STag and address are translated through the function's tables under the QP's protection
    // domain. A refused lookup or a result outside RAM fails the whole gather.
    if (!QuarvPeLocate(pf.tables, QpPd(qp), static_cast<uint32_t>(wqe[at + 1] >> 32), wqe[at], len, &address) ||
        !machine_.IsRam(address, len)) {
      *ok = false;
      return {};
    }
    const size_t old = payload.size();
    payload.resize(old + len);
    machine_.ReadPhysical(address, payload.data() + old, len);
  }
  return payload;
}

// A send lands in the QP's own next RQ WQE, its fragments filled in order.
QuarvPe::Completion QuarvPe::Send(Pf &pf, Qp &qp, const std::vector<uint8_t> &payload) {
  Completion none;
  none.error = true;
  none.major = kMajorNoReceive;
  // A QP without an RQ fails the send, and no receive CQE is written.
  if (qp.rq == 0 || qp.rq_wqes == 0) return none;
  const uint32_t position = qp.rq_pos;
  std::array<uint64_t, kMaxWqeBytes / 8> rwqe{};
  const uint64_t at = qp.rq + uint64_t{position} * qp.rq_words * 8;
  // Reads one RQ WQE of rq_words words; LoadQpContext has already checked the ring is RAM.
  machine_.ReadPhysical(at, rwqe.data(), qp.rq_words * 8);
  // The CQE index counts 32-byte units: position 3 with 8-word WQEs gives index 6.
  const uint32_t unit = position * qp.rq_words / kRqUnitWords;
  // No receive posted: nothing lands, and the send completes with the error.
  if (Bit(rwqe[kHeader], kValidShift) != qp.rq_pass) return none;
  // The receive is consumed from here on, even if the payload below only partly fits.
  qp.rq_pos = (qp.rq_pos + 1) % qp.rq_wqes;
  if (qp.rq_pos == 0) qp.rq_pass ^= 1;
  const uint32_t frags = static_cast<uint32_t>((rwqe[kHeader] >> kUkFragsShift & kUkFragsMask) + 1);
  size_t done = 0;
  for (uint32_t i = 0; i < frags && done < payload.size(); ++i) {
    const uint32_t w = FragmentWord(i);
    if (w + 1 >= kMaxWqeBytes / 8) break;
    uint64_t address = 0;
    // Fragments fill in order, each up to its length. A 100-byte payload into two 64-byte
    // fragments puts 64 bytes in the first and 36 in the second.
    const size_t len = std::min<size_t>(static_cast<uint32_t>(rwqe[w + 1]), payload.size() - done);
    if (len == 0) continue;
    if (!QuarvPeLocate(pf.tables, QpPd(qp), static_cast<uint32_t>(rwqe[w + 1] >> 32), rwqe[w], len, &address) ||
        !machine_.IsRam(address, len))
      break;
    machine_.WritePhysical(address, payload.data() + done, len);
    done += len;
  }
  // A payload that did not fit ends in an error receive CQE carrying the bytes actually placed,
  // and the sender's completion carries the same error.
  if (done < payload.size()) {
    QpCqe(pf, qp, false, unit, 0, none, static_cast<uint32_t>(done));
    return none;
  }
  QpCqe(pf, qp, false, unit, 0, {}, static_cast<uint32_t>(done));
  return {};
}

QuarvPe::Completion QuarvPe::RunWqe(Pf &pf, Qp &qp, const uint64_t *wqe, uint64_t header) {
  Completion bad;
  bad.error = true;
  bad.major = kMajorBadWqe;
  Completion dma;
  dma.error = true;
  dma.major = kMajorDma;
  const uint32_t opcode = static_cast<uint32_t>(header >> kOpcodeShift & kOpcodeMask);
  switch (opcode) {
    case kUkNop:
    case kUkInvalidate:
      return {};
    case kUkFastRegister:
      // The protection domain is context word 7 bits 62:48, the same value QpPd returns.
      return FastRegister(pf.tables, static_cast<uint16_t>(qp.context[kCtxPd] >> kCtxPdShift & kCtxPdMask), wqe, header);
    case kUkSend:
    case kUkSendValue: {
      bool ok = false;
      const std::vector<uint8_t> payload = Gather(pf, qp, wqe, header, &ok);
      if (!ok) return dma;
      Qp *to = Destination(pf, qp);
      if (to == nullptr) {
        Completion lost;
        lost.error = true;
        lost.major = kMajorNoRoute;
        return lost;
      }
      // Bytes are counted once the route is known, even if Send then finds no receive posted.
      machine_.Count(bytes_.c_str(), payload.size());
      return Send(pf, *to, payload);
    }
    case kUkWrite: {
      bool ok = false;
      const std::vector<uint8_t> payload = Gather(pf, qp, wqe, header, &ok);
      // The target of an RDMA write is word 2 taken as a physical address, with no STag
      // translation; only the gathered source goes through the tables.
      if (!ok || (!payload.empty() && !machine_.IsRam(wqe[kWord16], payload.size()))) return dma;
      if (!payload.empty()) machine_.WritePhysical(wqe[kWord16], payload.data(), payload.size());
      machine_.Count(bytes_.c_str(), payload.size());
      return {};
    }
    case kUkRead:
    case kUkReadInvalidate: {
      const uint64_t local = wqe[kWord0], remote = wqe[kWord16];
      const uint32_t len = static_cast<uint32_t>(wqe[kWord8]);
      // A read copies len bytes from the remote address in word 2 to the local address in word 0,
      // both physical; length 0 moves nothing and succeeds.
      if (len != 0 && (!machine_.IsRam(local, len) || !machine_.IsRam(remote, len))) return dma;
      std::vector<uint8_t> bytes(len);
      if (len != 0) {
        machine_.ReadPhysical(remote, bytes.data(), len);
        machine_.WritePhysical(local, bytes.data(), len);
      }
      machine_.Count(bytes_.c_str(), len);
      return {};
    }
    default:
      return bad;
  }
}

// The SQ's outstanding WQEs are dropped; the first of them completes with the error.
void QuarvPe::FlushSq(Pf &pf, Qp &qp, uint16_t major) {
  bool first = true;
  // Bounded by the slot count, so a ring whose entries are all valid still ends after one lap.
  for (uint32_t n = 0; n < qp.sq_slots; ++n) {
    uint64_t header = 0;
    machine_.ReadPhysical(qp.sq + uint64_t{qp.sq_pos} * kSlotBytes + kHeader * 8, &header, 8);
    if (Bit(header, kValidShift) != qp.sq_pass) break;
    if (first) {
      Completion c;
      c.error = true;
      c.major = major;
      QpCqe(pf, qp, true, qp.sq_pos, static_cast<uint32_t>(header >> kOpcodeShift & kOpcodeMask), c, 0);
      first = false;
    }
    // Steps by the WQE's own size, so a 2-slot WQE at slot 14 of 16 moves to slot 0 and flips the
    // pass.
    qp.sq_pos = (qp.sq_pos + SlotsOf(header)) % qp.sq_slots;
    if (qp.sq_pos == 0) qp.sq_pass ^= 1;
  }
  const uint64_t position = qp.sq_pos;
  // The host learns through the shadow word how far the SQ was consumed.
  machine_.WritePhysical(qp.shadow, &position, sizeof(position));
}

void QuarvPe::FlushRq(Pf &pf, Qp &qp) {
  // A QP with no RQ has nothing to flush.
  if (qp.rq == 0 || qp.rq_wqes == 0) return;
  bool first = true;
  for (uint32_t n = 0; n < qp.rq_wqes; ++n) {
    uint64_t header = 0;
    machine_.ReadPhysical(qp.rq + uint64_t{qp.rq_pos} * qp.rq_words * 8 + kHeader * 8, &header, 8);
    if (Bit(header, kValidShift) != qp.rq_pass) break;
    if (first) {
      Completion c;
      c.error = true;
      c.major = kMajorFlushed;
      // As with receives, the index counts 32-byte units.
      QpCqe(pf, qp, false, qp.rq_pos * qp.rq_words / kRqUnitWords, 0, c, 0);
      first = false;
    }
    qp.rq_pos = (qp.rq_pos + 1) % qp.rq_wqes;
    if (qp.rq_pos == 0) qp.rq_pass ^= 1;
  }
}

void QuarvPe::RunQp(Pf &pf, Qp &qp) {
  // A suspended QP is skipped. Its doorbell was already consumed, so only a resume through Qps
  // puts it back in rung.
  if (pf.tables.suspended.count(qp.id)) return;
  // flush_error is one-shot: the next run flushes the SQ instead of executing it, and later runs
  // are normal.
  if (config_.flush_error) {
    config_.flush_error = false;
    FlushSq(pf, qp, kMajorFlushed);
    return;
  }
  // At most one pass over the ring: a WQE of the previous pass stops the engine.
  for (uint32_t taken = 0; taken < qp.sq_slots;) {
    std::array<uint64_t, kMaxWqeBytes / 8> wqe{};
    const uint64_t at = qp.sq + uint64_t{qp.sq_pos} * kSlotBytes;
    machine_.ReadPhysical(at + kHeader * 8, &wqe[kHeader], 8);
    const uint64_t header = wqe[kHeader];
    if (Bit(header, kValidShift) != qp.sq_pass) break;
    // Clamped to the ring's end so the read never goes past it. At slot 14 of 16, a 4-slot WQE
    // reads 2 slots.
    const uint32_t slots = std::min(SlotsOf(header), qp.sq_slots - qp.sq_pos);
    machine_.ReadPhysical(at, wqe.data(), uint64_t{slots} * kSlotBytes);
    machine_.Count(wqes_.c_str());
    const Completion c = RunWqe(pf, qp, wqe.data(), header);
    // Only signaled WQEs and failures produce a send CQE; successful unsignaled ones complete
    // silently.
    if (Bit(header, kUkSignaled) || c.error)
      QpCqe(pf, qp, true, qp.sq_pos, static_cast<uint32_t>(header >> kOpcodeShift & kOpcodeMask), c, 0);
    qp.sq_pos = (qp.sq_pos + slots) % qp.sq_slots;
    if (qp.sq_pos == 0) qp.sq_pass ^= 1;
    taken += slots;
  }
  const uint64_t position = qp.sq_pos;
  // Written even when nothing was taken, so the shadow always holds the current position.
  machine_.WritePhysical(qp.shadow, &position, sizeof(position));
}

// Whether a WQE posted on any QP and not yet taken names the STag in one of its fragments: the
// sends and the RDMA reads' local fragment on the SQ, the receives on the RQ.
bool QuarvPe::StagPosted(Pf &pf, uint32_t stag_index) {
  auto names = [&](const uint64_t *wqe, uint32_t frags) {
    for (uint32_t i = 0; i < frags; ++i) {
      const uint32_t at = FragmentWord(i);
      if (at + 1 >= kMaxWqeBytes / 8) break;
      if (QuarvPeFragmentStagIndex(static_cast<uint32_t>(wqe[at + 1] >> 32)) == stag_index) return true;
    }
    return false;
  };
  for (auto &[id, qp] : pf.qps) {
    // The scan walks copies of the positions and passes, so it leaves the QP's rings untouched.
    uint32_t pos = qp.sq_pos;
    uint8_t pass = qp.sq_pass;
    for (uint32_t taken = 0; taken < qp.sq_slots;) {
      std::array<uint64_t, kMaxWqeBytes / 8> wqe{};
      const uint64_t at = qp.sq + uint64_t{pos} * kSlotBytes;
      machine_.ReadPhysical(at + kHeader * 8, &wqe[kHeader], 8);
      if (Bit(wqe[kHeader], kValidShift) != pass) break;
      const uint32_t slots = std::min(SlotsOf(wqe[kHeader]), qp.sq_slots - pos);
      machine_.ReadPhysical(at, wqe.data(), uint64_t{slots} * kSlotBytes);
      const uint32_t frags = static_cast<uint32_t>((wqe[kHeader] >> kUkFragsShift & kUkFragsMask) + 1);
      // Inline WQEs carry data in place of fragments, so they can name no STag.
      if (!Bit(wqe[kHeader], kUkInline) && names(wqe.data(), frags)) return true;
      pos = (pos + slots) % qp.sq_slots;
      if (pos == 0) pass ^= 1;
      taken += slots;
    }
    if (qp.rq == 0) continue;
    pos = qp.rq_pos;
    pass = qp.rq_pass;
    for (uint32_t n = 0; n < qp.rq_wqes; ++n) {
      std::array<uint64_t, kMaxWqeBytes / 8> wqe{};
      // At most 16 words are read, the size of the local buffer.
      const uint32_t words = std::min<uint32_t>(qp.rq_words, static_cast<uint32_t>(wqe.size()));
      machine_.ReadPhysical(qp.rq + uint64_t{pos} * qp.rq_words * 8, wqe.data(), uint64_t{words} * 8);
      if (Bit(wqe[kHeader], kValidShift) != pass) break;
      if (names(wqe.data(), static_cast<uint32_t>((wqe[kHeader] >> kUkFragsShift & kUkFragsMask) + 1))) return true;
      pos = (pos + 1) % qp.rq_wqes;
      if (pos == 0) pass ^= 1;
    }
  }
  return false;
}

QuarvPe::QpAccess QuarvPe::Qps(Pf &pf) {
  QpAccess access;
  // These callbacks hold the Pf by reference and must not outlive the function's state.
  access.exists = [&pf](uint32_t id) { return pf.qps.count(id) != 0; };
  access.resume = [this, &pf](uint32_t id) {
    pf.rung.insert(id);
    // No Reschedule here: the callbacks run inside a control command, and OnClock reschedules once
    // it finishes.
    if (pf.qp_due == kNever) pf.qp_due = machine_.clock().NowNs() + config_.op_ns;
  };
  access.posted = [this, &pf](uint32_t stag_index) { return StagPosted(pf, stag_index); };
  return access;
}

uint16_t QuarvPe::QpPd(const Qp &qp) { return static_cast<uint16_t>(qp.context[kCtxPd] >> kCtxPdShift & kCtxPdMask); }

// The QP a send of qp lands in, by the connection entries (quarv_pe_groups.h); null: none.
QuarvPe::Qp *QuarvPe::Destination(Pf &pf, Qp &qp) {
  uint32_t to = 0;
  // Tells whether an address and port belong to this function, by its tables.
  const auto own = [&pf](uint32_t address, uint16_t port) { return QuarvPeOwnAddress(pf.tables, address, port); };
  switch (pf.groups.RouteSend(qp.id, own, &to)) {
    case QuarvPeGroups::Route::kLoopback:
      return &qp;
    case QuarvPeGroups::Route::kDeliver: {
      auto found = pf.qps.find(to);
      return found != pf.qps.end() ? &found->second : nullptr;
    }
    default:
      return nullptr;
  }
}

void QuarvPe::OnClock(uint64_t now) {
  for (auto &p : pfs_) {
    if (!p) continue;
    // Creation comes first, so a ring doorbelled before done takes effect only after a later
    // doorbell.
    if (p->create_due <= now) {
      p->create_due = kNever;
      p->cqp = true;
      p->done->Set(kDone, 1);
    }
    while (p->op_due <= now) RunNext(*p);
    if (p->qp_due <= now) {
      p->qp_due = kNever;
      // The set is moved out and cleared, so QPs resumed or doorbelled during these runs wait for
      // the next deadline.
      const std::set<uint32_t> rung = std::move(p->rung);
      p->rung.clear();
      for (uint32_t id : rung) {
        auto qp = p->qps.find(id);
        if (qp != p->qps.end()) RunQp(*p, qp->second);
      }
    }
  }
  // Recomputed after every tick, since the runs above may have set or cleared deadlines.
  Reschedule();
}

void QuarvPe::Reschedule() {
  uint64_t next = kNever;
  for (auto &p : pfs_)
    if (p) next = std::min({next, p->create_due, p->op_due, p->qp_due});
  machine_.clock().SetDeadline(listener_, next);
}

}  // namespace sim
