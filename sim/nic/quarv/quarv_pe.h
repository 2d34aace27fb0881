// The RDMA protocol engine (PE) of the simulated 40 GbE controller: its control QP (CQP), the
// control CQ and other CQs it completes into, the completion and asynchronous event queues, and
// the FPM values of its host memory cache; and the QPs, SRQs and CQs made through the CQP, whose
// send WQEs it runs when the QP doorbell rings.
//
// Registers of each PF (the VF register set is not modelled)
//   0xB81A0 bit 0   the PE is enabled: [nicN] pe = 1 sets it at power-on (quarv_device.h)
//   GL 0xBE484 bits 5:4   pe_doorbell_mode (quarv_flash.h); 0 or 3: the engine takes no context
//   0x8200 / 0x8180  CQP context address high / low (kept). Writing the low half with a non-zero
//        address {high:low} creates the CQP from the 64-byte host context there: word 0 bits
//        11:8 the encoded ring size (2^(code + 1) WQEs of 64 bytes, code 1 to 10), word 8 the
//        ring's address, word 24 the value every CQE carries in its word 8. The done register
//        reads 1 pe_cqp_create_us (50) later. Writing 0 destroys the CQP and every queue made
//        through it (done reads 0 at once). A disabled engine, a doorbell mode of 0 or 3, a
//        context outside memory or a bad size code leave done at 0; the last two, and
//        fault_pe_cqp_never_done, put pe_cqp_error_codes (major << 16 | minor) into 0x8880.
//   0x8100  CQP done (read-only)
//   0x8880  CQP error codes (read-only)
//   0x8000  CQP doorbell: bits 10:0 the host's next free slot. The engine takes the WQEs from its
//        tail up to that slot, one every pe_op_us (10), each only while its header (word 24) bit
//        63 equals the engine's pass over the ring (1 on the first pass, inverted at each wrap);
//        it stops at the first that does not and waits for the next doorbell.
//   0x8080  CQP tail (read-only): bits 10:0 the engine's tail, moved as each WQE is done; bit 31
//        set once a command failed (and always with fault_pe_tail_error)
//   0x131080  CQ arm: the id of a CQ to arm; its next completion writes a CEQ entry (below)
//   0x131100  CQ acknowledge, 0x131180 AEQ entry return: kept
//   0x20D800 + 4v  VSI v's engine enables (bit 1 RDMA, bits 2, 3, 5 UD), 0x209800 + 4v its
//        loopback (bit 20); v 0 to 383: kept
// Each command's completion goes into the control CQ (the CQ created with id 0) once it exists,
// the create command of that CQ included: a 32-byte CQE (64 with create bit 61) at the CQ's
// head with word 8 the CQP value of the context, word 16 the result (0), word 24 minor | major
// << 16 | WQE index << 32 | error << 55 | the engine's pass over the CQ << 63. A completion on
// an armed CQ created with a CEQ (bit 49, id in bits 30:24) writes the CQ's word 8 of its create
// command (its address >> 1) with the CEQ's pass in bit 63 at the CEQ's head, and disarms it.
// Commands (opcode: header bits 37:32):
//   3 / 5   create / destroy CQ: id header bits 17:0, word 0 the CQE count, word 32 the ring
//           (a physical-buffer list, bit 47, answers an error), word 8 kept for CEQ entries.
//           Once a commit gave the bases, a CQ other than the control CQ (id 0) keeps its
//           context in the HMC object CQ (type 1, 64 bytes each): its page must be backed in the
//           PF's segment table (quarv_queues.h), else the CQE carries the error bit with major
//           kMajorHmcFault (0x8010) and nicN.hmc.faults counts
//   22 / 24 create / destroy CEQ: id header bits 7:0, word 16 entries, word 32 the ring
//   25 / 27 create / destroy AEQ: word 16 entries, word 32 the ring of 16-byte entries; a create
//           posts pe_inject_aeqe entries: word 0 the entry's number, word 8 source 1 (a QP),
//           object id the entry's number, event id kInjectedEvent and the AEQ's pass in bit 63
//   32      query FPM: the 128-byte buffer at word 32 gets word 0 = pe_first_sd (1) | pe_sd_count
//           (16) << 32 and, for each object type but 5 (APBVT), a word 0x100000 | log2 size <<
//           32 (types 0-4 at words 8 to 40, types 6-14 at word 8 x type), log2 size 6, but 8
//           for type 7 (XF), 2 for types 8 and 10 and 3 for type 14, the 8-byte PBLEs
//           (fault_pe_fpm_log2 = N: N for every type)
//   33      commit FPM: counts from the buffer at word 32 (bits 31:0 of word 8 x type); a count
//           above its maximum answers an error and changes nothing; else bits 63:32 of each
//           word = the type's base / 512, the tables laid from the first SD's address (first SD
//           x 2 MB) in the order 0-6, 8-14 and XF last, each count x size rounded up to 512
//           bytes. With pe_sd_count 8 the full XF count of a bring-up runs past the reported
//           table and half of it fits.
//   21, 31, 43  the HMC PM function table, the PE SD update, static pages: taken as they come
//   0 / 1 / 2  create / modify / destroy QP: id header bits 17:0 (1 or more), word 16 the host
//           context (200 bytes: word 8 the SQ, word 16 the RQ, word 0 bits 9:8 the RQ WQE shift,
//           word 24 bits 15:12 / 11:8 the SQ slots / RQ 32-byte units as 4 << code, word 136
//           bits 15:0 / 47:32 the send / receive CQ ids, word 168 the value the QP's CQEs carry
//           in their word 8), word 40 the shadow area. Modify keeps header bits 62:60 as the
//           QP's state and reads the context again
//   4       modify CQ: with header bit 43 (resize) word 0 the new count and word 32 the new ring
//           (head back to 0, pass 1); the CEQ fields of the header always
//   6 / 7 / 8  create / modify / destroy SRQ: id header bits 31:0; modify keeps word 0 bits
//           43:32 as its limit
//   19      upload QP context: id header bits 17:0; the context as the engine holds it goes to
//           the 200 bytes at word 16
//   34      flush QP: header bit 61 the SQ, bit 62 the RQ: each ring's outstanding WQEs are
//           dropped and one error CQE (major kMajorFlushed) names the first of them
//   28-30, 37-40  address vectors, quad hash entries and multicast groups (quarv_pe_groups.h)
//   any other opcode, a queue that exists already or does not exist, a ring outside memory:
//           the CQE carries the error bit (major kMajorBadCommand)
// QP doorbell 0x4E3000 (the host's 32-bit store of a QP id): pe_op_us later the engine takes the
// QP's SQ WQEs from its position on while their header bit 63 equals its pass over the SQ (1
// first, inverted at each wrap), each taking the 32-byte slots of its size (by inline length
// with bit 57, else by fragments - 1 in bits 40:38: 1 for 0-1 fragments, 2 for 2-3, 4 for 4-7),
// then writes its position into shadow word 0. Opcodes: 12 NOP; 3 and 4 send (fragments or inline
// data) into the QP's own next RQ WQE (its fragments, in order; none posted: the send fails with
// kMajorNoReceive; too short: the receive and the send fail); 0 RDMA write to the physical address word 16;
// 1 and 11 RDMA read from word 16 into the local fragment; 10 local invalidate (no regions: taken
// as done); any other an error (kMajorBadWqe). Fragment addresses are physical. A signaled or
// failed WQE writes a CQE to the send CQ: word 8 the context's word 168, word 24 the slot in bits
// 45:32, the opcode in 61:56, bit 62, error bit 55 with the major code, the CQ's pass in bit 63. A
// receive writes word 0 the bytes, word 8 as above, bits 45:32 the RQ position in 32-byte units.
// An armed CQ with a CEQ then gets a CEQ entry as for the control CQ. QP CQEs are 32 or 64 bytes
// apart as their CQ's create said.
// CQ doorbell 0x4C4200: the id of a CQ to arm, as 0x131080 (counter nicN.pe.cq_arms).
// Faults of [nicN]: fault_pe_cqe_qp = ADDRESS and fault_pe_cqe_wqe_index = N put ADDRESS into word 8
// and N into the index of the next QP CQE; fault_pe_flush_error makes the next QP doorbell run
// none of its WQEs and write one error CQE (kMajorFlushed) for the first of them.
// The engine's address tables, push pages, QP suspend and resume and STags (opcodes 9-15, 17,
// 20, 35, 36, 41, 42; SQ opcode 9): quarv_pe_tables.h.
// Faults of [nicN]: fault_pe_cqp_never_done (above), fault_pe_cqp_error = OPCODE (that command is
// not run and its CQE carries the error bit with major kMajorInjected, 0x8005),
// fault_pe_tail_error, fault_pe_cqe_cqp = ADDRESS (every CQE's word 8), fault_pe_cqe_index = N
// (every CQE's WQE index), fault_pe_ceqe_cq = ADDRESS (every CEQ entry holds ADDRESS >> 1),
// fault_pe_fpm_log2 = N.
// Counters: nicN.pe.cqp_commands, .cqp_errors, .ceqes, .aeqes; nicN.pe.qp_doorbells, .wqes (SQ WQEs
// taken), .cqes (QP CQEs written), .bytes (moved by sends, writes and reads), .cq_arms; nicN.pe.queues the CQs, CEQs and
// AEQs that exist (0 again once the CQP is destroyed); nicN.hmc.faults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/quarv/quarv_pe_tables.h"

namespace sim {

struct QuarvPeConfig {
  std::string counter_prefix = "nic0";
  bool enabled = false;
  uint32_t doorbell_mode = 1;
  uint64_t cqp_create_ns = 50000;
  uint64_t op_ns = 10000;
  uint32_t first_sd = 1;
  uint32_t sd_count = 16;
  uint32_t cqp_error_codes = 0;
  uint32_t inject_aeqe = 0;
  bool cqp_never_done = false;
  bool tail_error = false;
  std::optional<uint32_t> error_opcode;
  std::optional<uint64_t> cqe_cqp;
  std::optional<uint32_t> cqe_index;
  std::optional<uint64_t> ceqe_cq;
  std::optional<uint32_t> fpm_log2;
  std::optional<uint64_t> cqe_qp;
  std::optional<uint32_t> cqe_wqe_index;
  bool flush_error = false;
  // Whether HMC address fpm of PF pf is backed (the PF's segment table); unset: always.
  std::function<bool(unsigned pf, uint64_t fpm)> hmc_backed;
};

class QuarvPe {
 public:
  static constexpr uint32_t kCqpDoorbell = 0x8000, kCqpTail = 0x8080, kCqpDone = 0x8100, kCqpContextLow = 0x8180,
                            kCqpContextHigh = 0x8200, kCqpErrors = 0x8880;
  static constexpr uint32_t kCqArm = 0x131080, kCqAck = 0x131100, kAeqReturn = 0x131180;
  static constexpr uint32_t kQpDoorbell = 0x4E3000, kCqDoorbell = 0x4C4200;
  static constexpr uint16_t kMajorFlushed = 0x8020, kMajorNoReceive = 0x8021, kMajorBadWqe = 0x8022, kMajorDma = 0x8023;
  static constexpr uint32_t kVsiEnable = 0x20D800, kVsiLoopback = 0x209800, kVsis = 384;
  static constexpr uint16_t kMajorInjected = 0x8005, kMajorBadCommand = 0x8001, kMajorHmcFault = 0x8010;
  static constexpr uint32_t kObjectTypes = 15, kCqType = 1, kApbvtType = 5, kXfType = 7, kXfflType = 8,
                            kQ1flType = 10, kPbleType = 14;
  static constexpr uint32_t kMaxObjects = 0x100000, kSizeLog2 = 6, kXfSizeLog2 = 8, kFreeListSizeLog2 = 2,
                            kPbleSizeLog2 = 3;
  static constexpr uint16_t kInjectedEvent = 0x0101;
  static constexpr uint16_t kMajorStagInUse = 0x8024, kMajorTableFull = 0x8025, kMajorNoRoute = 0x8026;

  QuarvPe(Machine &machine, const QuarvPeConfig &config);
  ~QuarvPe();
  QuarvPe(const QuarvPe &) = delete;
  QuarvPe &operator=(const QuarvPe &) = delete;

  bool AttachPf(NicRegisterFile &file, unsigned pf);
  // Power-on or a reset of the function: no CQP, no queues.
  void ResetPf(unsigned pf);
  void Reset();

 private:
  struct Pf;
  struct Completion {
    bool error = false;
    uint16_t major = 0, minor = 0;
    uint32_t result = 0;
  };

  void Clear(Pf &pf);
  void OnContextWrite(Pf &pf);
  void OnDoorbell(Pf &pf, uint32_t value);
  void RunNext(Pf &pf);
  Completion Execute(Pf &pf, const uint64_t *wqe, bool *destroy_ccq);
  Completion QueryFpm(uint64_t buffer);
  Completion CommitFpm(Pf &pf, uint64_t buffer);
  void CountQueues();
  void Complete(Pf &pf, uint32_t index, const Completion &c);
  struct Qp;
  Completion QpCommand(Pf &pf, uint32_t opcode, const uint64_t *wqe);
  bool LoadQpContext(Qp &qp, uint64_t address);
  void OnQpDoorbell(Pf &pf, uint32_t id);
  void RunQp(Pf &pf, Qp &qp);
  Completion RunWqe(Pf &pf, Qp &qp, const uint64_t *wqe, uint64_t header);
  Completion Send(Pf &pf, Qp &qp, const std::vector<uint8_t> &payload);
  void FlushSq(Pf &pf, Qp &qp, uint16_t major);
  void FlushRq(Pf &pf, Qp &qp);
  void QpCqe(Pf &pf, Qp &qp, bool send, uint32_t index, uint32_t opcode, const Completion &c, uint32_t bytes);
  void WriteCqe(Pf &pf, uint32_t cq_id, const uint64_t *words);
  std::vector<uint8_t> Gather(Pf &pf, const Qp &qp, const uint64_t *wqe, uint64_t header, bool *ok);
  Qp *Destination(Pf &pf, Qp &qp);
  static uint16_t QpPd(const Qp &qp);
  void PostAeqes(Pf &pf);
  uint32_t SizeLog2(uint32_t type) const;
  // The tables (quarv_pe_tables.cpp, quarv_pe_stags.cpp); what they need of the QPs comes in
  // through the callbacks.
  struct QpAccess {
    std::function<bool(uint32_t id)> exists;
    std::function<void(uint32_t id)> resume;
    std::function<bool(uint32_t stag_index)> posted;
  };
  static bool IsTableOpcode(uint32_t opcode);
  static bool IsStagOpcode(uint32_t opcode);
  Completion TableCommand(QuarvPeTables &t, uint32_t opcode, const uint64_t *wqe, const QpAccess &qps);
  Completion StagCommand(QuarvPeTables &t, uint32_t opcode, const uint64_t *wqe, const QpAccess &qps);
  Completion FastRegister(QuarvPeTables &t, uint16_t qp_pd, const uint64_t *wqe, uint64_t header);
  bool StagPosted(Pf &pf, uint32_t stag_index);
  QpAccess Qps(Pf &pf);
  void DropTables(QuarvPeTables &t);
  void AdjustCounter(const char *suffix, int64_t delta);
  void OnClock(uint64_t now);
  void Reschedule();

  Machine &machine_;
  QuarvPeConfig config_;
  std::vector<std::unique_ptr<Pf>> pfs_;
  int listener_ = 0;
  std::string commands_, errors_, ceqes_, aeqes_, queues_, hmc_faults_;
  std::string qp_doorbells_, wqes_, cqes_, bytes_, cq_arms_;
};

}  // namespace sim
