// The simulated controller's protocol engine seen from the bus: the enable bit, the CQP made from
// its host context, WQEs taken by their valid bit over the pass, completions and refusals in the
// control CQ, and the board keys that stop the power-on.
#include "sim/nic/quarv/quarv_pe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using P = sim::QuarvPe;

constexpr uint64_t kValid = 1ull << 63;
constexpr uint32_t kPeEnable = 0xB81A0;

std::string Ini(const std::string &lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\n" +
         lines;
}

// Host memory the engine reaches by DMA: the host context at 0, a ring of four WQEs at 0x100,
// the control CQ's ring of four CQEs at 0x200, another CQ's at 0x300, the FPM buffers at 0x400
// and 0x480, and two 4 KB pages for the HMC at 0x1000 and 0x2000.
class Host {
 public:
  static constexpr size_t kContext = 0, kRing = 0x100, kCq = 0x200, kOtherCq = 0x300, kQuery = 0x400,
                          kCommit = 0x480, kPdPage = 0x1000, kPage = 0x2000, kSize = 0x3000;
  explicit Host(sim::Machine &machine) : machine_(machine) {
    bytes_ = static_cast<uint64_t *>(std::aligned_alloc(4096, kSize));
    std::memset(bytes_, 0, kSize);
    machine_.AddRam(Address(0), kSize);
  }
  ~Host() {
    machine_.RemoveRam(Address(0));
    std::free(bytes_);
  }
  uint64_t Address(size_t offset) const { return reinterpret_cast<uint64_t>(bytes_) + offset; }
  uint64_t &Word(size_t offset) { return bytes_[offset / 8]; }
  // WQE `index` with the opcode and valid bit in its header (word 24).
  void Wqe(uint32_t index, uint32_t opcode, uint64_t valid, uint64_t header_bits = 0) {
    uint64_t *wqe = &Word(kRing + 64 * index);
    std::memset(wqe, 0, 64);
    wqe[3] = header_bits | uint64_t{opcode} << 32 | valid << 63;
  }
  // The WQE of a create CQ command for the control CQ (id 0) of four CQEs.
  void CreateControlCq(uint32_t index, uint64_t valid) {
    Wqe(index, 3, valid);
    uint64_t *wqe = &Word(kRing + 64 * index);
    wqe[0] = 4;
    wqe[4] = Address(kCq);
  }
  uint64_t Cqe(uint32_t index, uint32_t word) { return Word(kCq + 32 * index + word); }
  // WQE `index`: create CQ `id` of four CQEs in the ring at kOtherCq.
  void CreateCq(uint32_t index, uint64_t valid, uint32_t id) {
    Wqe(index, 3, valid, id);
    uint64_t *wqe = &Word(kRing + 64 * index);
    wqe[0] = 4;
    wqe[4] = Address(kOtherCq);
  }

 private:
  sim::Machine &machine_;
  uint64_t *bytes_;
};

// A board with the engine on and a CQP of four WQEs created from the host context.
struct EngineBoard {
  explicit EngineBoard(const std::string &lines = "") : board(Ini("pe = 1\n" + lines)), host(board.board.machine()) {
    if (!board.ok) return;
    host.Word(Host::kContext) = 1u << 8;  // four WQEs
    host.Word(Host::kContext + 8) = host.Address(Host::kRing);
    host.Word(Host::kContext + 24) = 0xC0FFEE00;
    Regs().Write(P::kCqpContextHigh, static_cast<uint32_t>(host.Address(0) >> 32));
    Regs().Write(P::kCqpContextLow, static_cast<uint32_t>(host.Address(0)));
  }
  sim::NicRegisterFile &Regs() { return board.Registers(); }
  nic_test::NicBoard board;
  Host host;
};

TEST(QuarvPeModelTest, EnableBitFollowsTheBoard) {
  nic_test::NicBoard off(Ini());
  ASSERT_TRUE(off.ok) << off.error;
  EXPECT_EQ(off.Registers().Read(kPeEnable) & 1, 0u);
  nic_test::NicBoard on(Ini("pe = 1\n"));
  ASSERT_TRUE(on.ok) << on.error;
  EXPECT_EQ(on.Registers().Read(kPeEnable) & 1, 1u);
}

TEST(QuarvPeModelTest, CqpIsCreatedAfterItsTimeAndDestroyedAtOnce) {
  EngineBoard b("pe_cqp_create_us = 80\n");
  ASSERT_TRUE(b.board.ok) << b.board.error;
  b.board.Advance(79000);
  EXPECT_EQ(b.Regs().Read(P::kCqpDone), 0u);
  b.board.Advance(1000);
  EXPECT_EQ(b.Regs().Read(P::kCqpDone), 1u);
  b.Regs().Write(P::kCqpContextHigh, 0);
  b.Regs().Write(P::kCqpContextLow, 0);
  EXPECT_EQ(b.Regs().Read(P::kCqpDone), 0u);
  // Without a CQP the doorbell does nothing.
  b.host.CreateControlCq(0, 1);
  b.Regs().Write(P::kCqpDoorbell, 1);
  b.board.Advance(1000000);
  EXPECT_EQ(b.board.Counter("nic0.pe.cqp_commands"), 0u);
}

TEST(QuarvPeModelTest, WqeOfThePreviousPassWaitsForTheNextDoorbell) {
  EngineBoard b;
  ASSERT_TRUE(b.board.ok) << b.board.error;
  b.board.Advance(100000);
  b.host.CreateControlCq(0, 1);
  b.host.Wqe(1, 21, 0);  // still the previous pass's valid bit
  b.Regs().Write(P::kCqpDoorbell, 2);
  b.board.Advance(9000);
  EXPECT_EQ(b.Regs().Read(P::kCqpTail), 0u) << "one WQE every 10 us";
  b.board.Advance(100000);
  EXPECT_EQ(b.Regs().Read(P::kCqpTail), 1u) << "stopped at the stale header";
  EXPECT_EQ(b.host.Cqe(0, 8), 0xC0FFEE00u) << "the create's completion in the CQ it made";
  EXPECT_EQ(b.host.Cqe(0, 24), kValid) << "index 0, no error, pass 1";
  b.host.Wqe(1, 21, 1);
  b.Regs().Write(P::kCqpDoorbell, 2);
  b.board.Advance(10000);
  EXPECT_EQ(b.Regs().Read(P::kCqpTail), 2u);
  EXPECT_EQ(b.host.Cqe(1, 24), kValid | 1ull << 32);
  EXPECT_EQ(b.board.Counter("nic0.pe.cqp_commands"), 2u);
}

TEST(QuarvPeModelTest, RefusedCommandsCarryTheErrorBit) {
  struct Case {
    const char *name;
    uint32_t opcode;
    uint64_t header_bits;
    uint16_t major;
  } cases[] = {
      {"an opcode the engine does not know", 16, 0, P::kMajorBadCommand},
      {"a CQ id that exists", 3, 0, P::kMajorBadCommand},
      {"a CEQ of no entries", 22, 0, P::kMajorBadCommand},
      {"no AEQ to destroy", 27, 0, P::kMajorBadCommand},
      {"an injected error", 21, 0, P::kMajorInjected},
  };
  for (const Case &c : cases) {
    EngineBoard b("fault_pe_cqp_error = 21\n");
    ASSERT_TRUE(b.board.ok) << b.board.error;
    b.board.Advance(100000);
    b.host.CreateControlCq(0, 1);
    if (c.opcode == 3) b.host.CreateControlCq(1, 1);
    else b.host.Wqe(1, c.opcode, 1, c.header_bits);
    b.Regs().Write(P::kCqpDoorbell, 2);
    b.board.Advance(100000);
    EXPECT_EQ(b.host.Cqe(1, 24), kValid | 1ull << 55 | uint64_t{c.major} << 16 | 1ull << 32) << c.name;
    EXPECT_EQ(b.Regs().Read(P::kCqpTail), 0x80000002u) << c.name << ": the tail shows the failure";
    EXPECT_EQ(b.board.Counter("nic0.pe.cqp_errors"), 1u) << c.name;
  }
}

// The commit lays the tables out with XF last; a CQ other than the control CQ needs its context's
// page backed in the PF's segment table, which the segment registers build.
TEST(QuarvPeModelTest, CqContextsLiveInTheCommittedHmc) {
  EngineBoard b;
  ASSERT_TRUE(b.board.ok) << b.board.error;
  b.board.Advance(100000);
  b.host.CreateControlCq(0, 1);
  b.host.Wqe(1, 32, 1);
  b.host.Word(Host::kRing + 64 + 32) = b.host.Address(Host::kQuery);
  for (uint32_t type = 0; type < P::kObjectTypes; ++type) b.host.Word(Host::kCommit + 8 * type) = 512;
  b.host.Word(Host::kCommit + 8 * P::kApbvtType) = 0;
  b.host.Word(Host::kCommit + 8 * P::kXfType) = 50560;
  b.host.Word(Host::kCommit + 8 * P::kPbleType) = 524288;
  b.host.Wqe(2, 33, 1);
  b.host.Word(Host::kRing + 128 + 32) = b.host.Address(Host::kCommit);
  b.host.CreateCq(3, 1, 1);
  b.Regs().Write(P::kCqpDoorbell, 3);
  b.board.Advance(100000);
  b.Regs().Write(P::kCqpDoorbell, 0);
  b.board.Advance(100000);
  EXPECT_EQ(b.host.Word(Host::kQuery + 8 * P::kPbleType) >> 32, 3u) << "8-byte PBLEs";
  EXPECT_EQ(b.host.Word(Host::kQuery + 8 * P::kXfType) >> 32, 8u);
  // Types 0-6 but 5 and 8-13: 10 x 512 x 64 + 2 x 512 x 4 bytes; then 4 MB of PBLEs; XF last.
  const uint64_t cq_base = 0x200000 + 512 * 64, pble_base = 0x200000 + 10 * 32768 + 2 * 2048;
  EXPECT_EQ((b.host.Word(Host::kCommit + 8 * 1) >> 32) * 512, cq_base);
  EXPECT_EQ((b.host.Word(Host::kCommit + 8 * P::kPbleType) >> 32) * 512, pble_base);
  EXPECT_EQ((b.host.Word(Host::kCommit + 8 * P::kXfType) >> 32) * 512, pble_base + 524288 * 8);
  EXPECT_EQ(b.host.Cqe(3, 24), kValid | 1ull << 55 | uint64_t{P::kMajorHmcFault} << 16 | 3ull << 32)
      << "CQ 1's context is not backed";
  EXPECT_EQ(b.board.Counter("nic0.hmc.faults"), 1u);
  EXPECT_EQ(b.board.Counter("nic0.pe.queues"), 1u);

  // Segment 1 paged, its PD page naming the page of CQ 1's context.
  const uint64_t context = cq_base + 64;
  b.host.Word(Host::kPdPage + 8 * (context / 4096 % 512)) = b.host.Address(Host::kPage) | 1;
  const uint64_t pd_page = b.host.Address(Host::kPdPage);
  b.Regs().Write(0xC0200, static_cast<uint32_t>(pd_page >> 32));
  b.Regs().Write(0xC0100, static_cast<uint32_t>(pd_page) | 0x801);
  b.Regs().Write(0xC0000, 0x80000001u);
  EXPECT_EQ(b.board.Counter("nic0.hmc.sd_writes"), 1u);
  b.host.CreateCq(0, 0, 1);  // the second pass over the ring
  b.Regs().Write(P::kCqpDoorbell, 1);
  b.board.Advance(100000);
  EXPECT_EQ(b.host.Cqe(0, 24), 0u) << "the control CQ's second pass: index 0, no error";
  EXPECT_EQ(b.board.Counter("nic0.pe.queues"), 2u);
  EXPECT_EQ(b.board.Counter("nic0.hmc.faults"), 1u);
  b.Regs().Write(P::kCqpContextHigh, 0);
  b.Regs().Write(P::kCqpContextLow, 0);
  EXPECT_EQ(b.board.Counter("nic0.pe.queues"), 0u) << "the queues go with the CQP";
}

TEST(QuarvPeModelTest, RegistersOfEveryHmcFunctionAndVsiAreKept) {
  EngineBoard b;
  ASSERT_TRUE(b.board.ok) << b.board.error;
  for (uint32_t fn : {0u, 20u, 46u}) {
    b.Regs().Write(0xC81C0 + 4 * fn, 0x12);
    b.Regs().Write(0xC80C0 + 4 * fn, 0x3456801);
    b.Regs().Write(0xC7FC0 + 4 * fn, 0x80000002u);
    EXPECT_EQ(b.Regs().Read(0xC81C0 + 4 * fn), 0x12u) << fn;
    EXPECT_EQ(b.Regs().Read(0xC80C0 + 4 * fn), 0x3456801u) << fn;
  }
  EXPECT_EQ(b.board.Counter("nic0.hmc.sd_writes"), 3u);
  EXPECT_EQ(b.board.Counter("nic0.reg.unclaimed"), 0u);
  b.Regs().Write(P::kVsiEnable + 4 * 383, 0x2E);
  b.Regs().Write(P::kVsiLoopback + 4 * 383, 0x100000);
  EXPECT_EQ(b.Regs().Read(P::kVsiEnable + 4 * 383), 0x2Eu);
  EXPECT_EQ(b.Regs().Read(P::kVsiLoopback + 4 * 383), 0x100000u);
}

// A QP made through the CQP from its host context: its doorbell makes the engine take the SQ's
// valid WQEs, an RDMA read here, complete the signaled one into the QP's send CQ and publish its
// position in the shadow area.
TEST(QuarvPeModelTest, QpDoorbellRunsTheSendRing) {
  EngineBoard b;
  ASSERT_TRUE(b.board.ok) << b.board.error;
  b.board.Advance(100000);
  constexpr size_t kQpContext = 0x500, kShadow = 0x600, kSq = 0x700, kLocal = 0x800, kRemote = 0x900;
  Host &h = b.host;
  h.Word(kQpContext + 8) = h.Address(kSq);
  h.Word(kQpContext + 24) = 0;  // four 32-byte SQ slots, no RQ
  h.Word(kQpContext + 136) = 1;  // completions of sends go to CQ 1
  h.Word(kQpContext + 168) = 0xFEED;
  h.CreateControlCq(0, 1);
  h.CreateCq(1, 1, 1);
  h.Wqe(2, 0, 1, 3);  // create QP 3
  h.Word(Host::kRing + 128 + 16) = h.Address(kQpContext);
  h.Word(Host::kRing + 128 + 40) = h.Address(kShadow);
  b.Regs().Write(P::kCqpDoorbell, 3);
  b.board.Advance(100000);
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(h.Cqe(n, 24) >> 55 & 1, 0u) << "command " << n;

  h.Word(kRemote) = 0x0123456789ABCDEFull;
  h.Word(kSq) = h.Address(kLocal);
  h.Word(kSq + 8) = 8;
  h.Word(kSq + 16) = h.Address(kRemote);
  h.Word(kSq + 24) = 1ull << 32 | 1ull << 62 | kValid;
  b.Regs().Write(P::kQpDoorbell, 7);  // no such QP
  b.Regs().Write(P::kQpDoorbell, 3);
  b.board.Advance(5000);
  EXPECT_EQ(h.Word(kLocal), 0u) << "pe_op_us after the doorbell";
  b.board.Advance(5000);
  EXPECT_EQ(h.Word(kLocal), 0x0123456789ABCDEFull);
  const uint64_t cqe = Host::kOtherCq;
  EXPECT_EQ(h.Word(cqe + 8), 0xFEEDu);
  EXPECT_EQ(h.Word(cqe + 24), kValid | 1ull << 62 | 1ull << 56);
  EXPECT_EQ(h.Word(kShadow), 1u);
  EXPECT_EQ(b.board.Counter("nic0.pe.qp_doorbells"), 2u);
  EXPECT_EQ(b.board.Counter("nic0.pe.wqes"), 1u);
  EXPECT_EQ(b.board.Counter("nic0.pe.bytes"), 8u);
  // The same doorbell again finds nothing new: the slot's valid bit is this pass's, but taken.
  b.Regs().Write(P::kQpDoorbell, 3);
  b.board.Advance(20000);
  EXPECT_EQ(b.board.Counter("nic0.pe.wqes"), 1u);
}

// Eight fragments do not fit the largest WQE (four slots): the send completes with the DMA error
// and the engine reads nothing past the WQE.
TEST(QuarvPeModelTest, SendOfEightFragmentsIsRefused) {
  EngineBoard b;
  ASSERT_TRUE(b.board.ok) << b.board.error;
  b.board.Advance(100000);
  constexpr size_t kQpContext = 0x500, kShadow = 0x600, kSq = 0x700;
  Host &h = b.host;
  h.Word(kQpContext + 8) = h.Address(kSq);
  h.Word(kQpContext + 24) = 0;  // four 32-byte SQ slots, no RQ
  h.Word(kQpContext + 136) = 1;
  h.Word(kQpContext + 168) = 0xFEED;
  h.CreateControlCq(0, 1);
  h.CreateCq(1, 1, 1);
  h.Wqe(2, 0, 1, 3);
  h.Word(Host::kRing + 128 + 16) = h.Address(kQpContext);
  h.Word(Host::kRing + 128 + 40) = h.Address(kShadow);
  b.Regs().Write(P::kCqpDoorbell, 3);
  b.board.Advance(100000);

  h.Word(kSq + 24) = 3ull << 32 | 7ull << 38 | 1ull << 62 | kValid;  // a send of eight empty fragments
  b.Regs().Write(P::kQpDoorbell, 3);
  b.board.Advance(20000);
  const uint64_t header = h.Word(Host::kOtherCq + 24);
  EXPECT_EQ(header >> 55 & 1, 1u);
  EXPECT_EQ(header >> 16 & 0xFFFF, P::kMajorDma);
  EXPECT_EQ(b.board.Counter("nic0.pe.bytes"), 0u);
}

// The tables the commands fill belong to the CQP that made them: destroying it empties them.
TEST(QuarvPeModelTest, TablesGoWithTheCqp) {
  EngineBoard b;
  ASSERT_TRUE(b.board.ok) << b.board.error;
  b.board.Advance(100000);
  Host &h = b.host;
  h.CreateControlCq(0, 1);
  h.Wqe(1, 15, 1, 7 | 1ull << 42);  // ARP entry 7
  h.Word(Host::kRing + 64 + 16) = 0x021122334455;
  h.Wqe(2, 35, 1, 1ull << 62);  // APBVT port 5000
  h.Word(Host::kRing + 128 + 16) = 5000;
  b.Regs().Write(P::kCqpDoorbell, 3);
  b.board.Advance(100000);
  h.Wqe(3, 20, 1);  // a MAC/IP entry
  h.Wqe(0, 9, 0, 1ull << 43);  // STag 0x100, second pass
  h.Word(Host::kRing + 16) = 0x100 << 8;
  b.Regs().Write(P::kCqpDoorbell, 1);
  b.board.Advance(100000);
  EXPECT_EQ(h.Cqe(0, 24) >> 55 & 1, 0u) << "the STag's completion, second pass over the CQ";
  const char *tables[] = {"nic0.pe.arp_entries", "nic0.pe.apbvt_entries", "nic0.pe.ip_entries", "nic0.pe.stags"};
  for (const char *name : tables) EXPECT_EQ(b.board.Counter(name), 1u) << name;
  b.Regs().Write(P::kCqpContextHigh, 0);
  b.Regs().Write(P::kCqpContextLow, 0);
  for (const char *name : tables) EXPECT_EQ(b.board.Counter(name), 0u) << name;
}

TEST(QuarvPeModelTest, BoardKeysThatStopThePowerOn) {
  const char *cases[][2] = {
      {"fault_pe_cqp_error = 64\n", "fault_pe_cqp_error"}, {"fault_pe_cqe_index = 0x4000\n", "fault_pe_cqe_index"},
      {"pe_first_sd = 0x4000\n", "pe_first_sd"},           {"pe_sd_count = 0x4000\n", "pe_sd_count"},
      {"fault_pe_fpm_log2 = 256\n", "fault_pe_fpm_log2"},  {"pe_cqp_error_codes = 0x100000000\n", "pe_cqp_error_codes"},
      {"fault_pe_cqe_wqe_index = 0x4000\n", "fault_pe_cqe_wqe_index"},
  };
  for (const auto &c : cases) {
    nic_test::NicBoard board(Ini(c[0]));
    EXPECT_FALSE(board.ok) << c[0];
    EXPECT_NE(board.error.find(c[1]), std::string::npos) << board.error;
  }
}

}  // namespace
