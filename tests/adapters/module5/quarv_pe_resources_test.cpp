// A connection's resources on a simulated 40 GbE controller with its engine brought up: the whole
// loopback connection moving one registered region into another, the refusals (another PD, no
// engine, missing arguments), a partial connection undone, and a STag the engine will not give
// up kept with its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module5/quarv_iwarp.h"
#include "adapters/module5/quarv_pe_resources.h"
#include "tests/adapters/module5/quarv_board.h"

namespace {

using quarv_module_test::kShadowRam;
using quarv_module_test::Occurrences;
using quarv_module_test::QuarvAdapterBoard;

// Status codes from the protocol-engine paths. kInitFailed also means an empty CQ when polling.
constexpr AdlStatus kInitFailed = 0xC86A8001, kNoQueue = 0xC86A1005, kPdMismatch = 0xC86A1007,
                    kNotEnabled = 0xC86A0005;
// Debug-line bits added to the trace mask, so the module's failure lines appear in TakeTrace.
constexpr uint32_t kLines = 0x2000000 | 0x2000200 | 0x10000;
// The VSI handed to the engine set-up in every Connection.
constexpr uint16_t kVsi = 20;
constexpr uint32_t kAddress = 0x0A000001;  // 10.0.0.1
constexpr uint16_t kPort = 5000;
const uint8_t kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// Simulator counters of the engine's table entries and STags. Tables sums them, so a test can
// prove a teardown left nothing behind.
const char *const kTables[] = {"nic0.pe.qhash_entries", "nic0.pe.arp_entries", "nic0.pe.ip_entries",
                               "nic0.pe.apbvt_entries", "nic0.pe.stags"};

// An opened PF whose engine runs (unless bring_up is false).
struct Connection : QuarvAdapterBoard {
  // Prepends "pe = 1" to the configuration. The debug mask is set before Open so set-up is traced.
  // ready is false if the board, the open or the engine set-up fails; the && chain skips the later
  // steps after a failure.
  explicit Connection(const std::string &lines = "", bool bring_up = true) : QuarvAdapterBoard("pe = 1\n" + lines) {
    AdlDebugSetMask(quarv_module_test::kTraceMask | kLines);
    ready = ok() && Open(kShadowRam) == ADL_SUCCESS &&
            (!bring_up || _AdlQuarvInitializeProtocolEngine(handle, kVsi, 1) == ADL_SUCCESS);
    (void)TakeTrace();
  }
  // 10.0.0.1:5000 to itself, ARP 7, PD 3, QP 4, CQ 5.
  ADL_QUARV_IWARP_CONNECTION Wanted() {
    // Local and remote share address and port, so the connection loops back to itself. mac_addr
    // points at the static kMac, so the record stays valid after return.
    ADL_QUARV_IWARP_CONNECTION c{};
    c.mac_addr = kMac;
    c.arp_index = 7;
    c.local_ipaddr = c.remote_ipaddr = kAddress;
    c.local_port = c.remote_port = kPort;
    c.pd_id = 3;
    c.qp_id = 4;
    c.cq_id = 5;
    return c;
  }
  // Fills the member res, which most tests then post on and tear down.
  AdlStatus Connect() { return Connect(Wanted(), &res); }
  AdlStatus Connect(const ADL_QUARV_IWARP_CONNECTION &c, ADL_QUARV_IWARP_RESOURCES *on) {
    return _AdlQuarvInitializeIwarpResources(handle, &c, on);
  }
  // A region with every access right.
  AdlStatus Register(qrdx_pd *pd, uint32_t stag, uint32_t length, ADL_QUARV_PE_MEMORY_REGION *region) {
    return _AdlQuarvRegisterPeSteeringTag(handle, pd, stag, length, 0x1F, region);
  }
  // One completion, waiting in virtual time while the engine works.
  AdlStatus Poll(qrdx_cq_poll_info *info, ADL_QUARV_IWARP_RESOURCES *on = nullptr) {
    // kInitFailed means no completion yet, so the loop retries up to 50 times, 10 µs apart (500 µs
    // of virtual time). Any other status returns at once. A CQ still empty after that returns
    // kInitFailed.
    AdlStatus status = kInitFailed;
    for (int n = 0; n < 50 && status == kInitFailed; ++n) {
      status = _AdlQuarvGetWorkQueueCompletion(on != nullptr ? on : &res, info);
      if (status == kInitFailed) AdlOsDelayMicroseconds(10);
    }
    return status;
  }
  uint64_t Tables() {
    uint64_t sum = 0;
    for (const char *name : kTables) sum += Counter(name);
    return sum;
  }
  bool ready = false;
  ADL_QUARV_IWARP_RESOURCES res{};
};

TEST(QuarvPeResourcesTest, LoopbackConnectionMovesOneRegionIntoAnother) {
  Connection b;
  ASSERT_TRUE(b.ready) << b.error();
  // Each of the four tables gets exactly one entry for the connection.
  ASSERT_EQ(b.Connect(), ADL_SUCCESS) << b.TakeTrace();
  EXPECT_EQ(b.Counter("nic0.pe.qhash_entries"), 1u);
  EXPECT_EQ(b.Counter("nic0.pe.arp_entries"), 1u);
  EXPECT_EQ(b.Counter("nic0.pe.ip_entries"), 1u);
  EXPECT_EQ(b.Counter("nic0.pe.apbvt_entries"), 1u);
  EXPECT_EQ(std::memcmp(b.res.mac_addr, kMac, 6), 0);
  EXPECT_EQ(b.res.remote_ipaddr, kAddress);

  ADL_QUARV_PE_MEMORY_REGION from{}, to{};
  ASSERT_EQ(b.Register(&b.res.pd, 0x100, 4096, &from), ADL_SUCCESS);
  ASSERT_EQ(b.Register(&b.res.pd, 0x101, 4096, &to), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 2u);
  std::vector<uint8_t> sent(4096);
  // Byte n holds (n × 7 + 3) mod 256, for example byte 37 holds 6, so misplaced bytes are
  // detected.
  for (size_t n = 0; n < sent.size(); ++n) sent[n] = static_cast<uint8_t>(n * 7 + 3);
  std::memcpy(from.buffer, sent.data(), sent.size());

  // The receive is posted first, so the send has a buffer to land in.
  ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpReceiveQueue(&to, &b.res, 0xB0B), ADL_SUCCESS);
  ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpSendQueue(&from, &b.res, 0xA1A), ADL_SUCCESS);
  qrdx_cq_poll_info first{}, second{};
  ASSERT_EQ(b.Poll(&first), ADL_SUCCESS) << b.TakeTrace();
  ASSERT_EQ(b.Poll(&second), ADL_SUCCESS) << b.TakeTrace();
  // The send and the receive, in whichever order the engine finished them.
  const qrdx_cq_poll_info &send = first.op_type == QRDX_UK_OP_SEND ? first : second;
  const qrdx_cq_poll_info &receive = first.op_type == QRDX_UK_OP_SEND ? second : first;
  EXPECT_EQ(send.op_type, QRDX_UK_OP_SEND);
  EXPECT_EQ(send.wr_id, 0xA1Au);
  EXPECT_EQ(send.error, 0);
  EXPECT_EQ(receive.op_type, QRDX_UK_OP_RECEIVE);
  EXPECT_EQ(receive.wr_id, 0xB0Bu);
  EXPECT_EQ(receive.bytes_xfered, 4096u);
  EXPECT_EQ(receive.error, 0);
  EXPECT_EQ(std::memcmp(to.buffer, sent.data(), sent.size()), 0);
  EXPECT_EQ(b.Counter("nic0.pe.bytes"), 4096u);

  b.TakeTrace();
  qrdx_cq_poll_info none{};
  // A poll of an empty CQ answers kInitFailed and leaves one error line in the trace.
  EXPECT_EQ(_AdlQuarvGetWorkQueueCompletion(&b.res, &none), kInitFailed) << "an empty CQ";
  EXPECT_EQ(Occurrences(b.TakeTrace(), "iw_cq_poll_completion returned error 0xffffffe0 \n"), 1u);

  // STags are freed before the connection, and a freed region loses its buffer pointer.
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &from), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &to), ADL_SUCCESS);
  EXPECT_EQ(from.buffer, nullptr);
  // Teardown empties every table and clears the ring bases and the ARP index in the record.
  EXPECT_EQ(_AdlQuarvFreeIwarpResources(b.handle, &b.res), ADL_SUCCESS) << b.TakeTrace();
  for (const char *name : kTables) EXPECT_EQ(b.Counter(name), 0u) << name;
  EXPECT_EQ(b.res.qp.sq_base, nullptr);
  EXPECT_EQ(b.res.cq.cq_base, nullptr);
  EXPECT_EQ(b.res.arp_index, 0u);
  EXPECT_EQ(Occurrences(b.TakeTrace(), "Failed"), 0u);
}

// The fragment names its region by STag; the engine checks it against the region and the QP's PD.
TEST(QuarvPeResourcesTest, RegionOfAnotherPdIsRefusedBeforeAnythingIsPosted) {
  Connection b;
  ASSERT_TRUE(b.ready) << b.error();
  ASSERT_EQ(b.Connect(), ADL_SUCCESS);
  qrdx_pd other{};
  ASSERT_EQ(_AdlQuarvCreateProtectionDomain(b.handle, 9, &other), ADL_SUCCESS);
  ADL_QUARV_PE_MEMORY_REGION region{};
  ASSERT_EQ(b.Register(&other, 0x100, 256, &region), ADL_SUCCESS);
  // The heads are recorded so the test can show nothing was enqueued on either ring.
  const uint32_t head = b.res.qp.sq_ring.head, rq_head = b.res.qp.rq_ring.head;
  EXPECT_EQ(_AdlQuarvPostWorkRequestToIwarpSendQueue(&region, &b.res, 1), kPdMismatch);
  EXPECT_EQ(_AdlQuarvPostWorkRequestToIwarpReceiveQueue(&region, &b.res, 1), kPdMismatch);
  EXPECT_EQ(b.res.qp.sq_ring.head, head);
  EXPECT_EQ(b.res.qp.rq_ring.head, rq_head);
  // Even after a wait the engine has run no WQE.
  AdlOsDelayMicroseconds(100);
  EXPECT_EQ(b.Counter("nic0.pe.wqes"), 0u);

  // A connection without its QP or CQ has nothing to post on.
  ADL_QUARV_IWARP_RESOURCES empty{};
  EXPECT_EQ(_AdlQuarvPostWorkRequestToIwarpSendQueue(&region, &empty, 1), kNotEnabled);
  qrdx_cq_poll_info info{};
  EXPECT_EQ(_AdlQuarvGetWorkQueueCompletion(&empty, &info), kNotEnabled);
  // A missing region or a missing completion record is refused as an invalid parameter.
  EXPECT_EQ(_AdlQuarvPostWorkRequestToIwarpSendQueue(nullptr, &b.res, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlQuarvGetWorkQueueCompletion(&b.res, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &region), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvFreeIwarpResources(b.handle, &b.res), ADL_SUCCESS);
}

TEST(QuarvPeResourcesTest, WithoutAnEngineTheTablesAreNotTouched) {
  Connection b("", false);
  ASSERT_TRUE(b.ready) << b.error();
  uint8_t index = 0;
  qrdx_pd pd{};
  qrdx_qp qp{};
  qrdx_cq cq{};
  qrdx_qp_host_ctx_info ctx{};
  // List-initialisation runs these calls left to right, so each destroy follows its create. Every
  // one runs before the loop checks any status.
  const AdlStatus statuses[] = {
      _AdlQuarvManagePeArpTable(b.handle, kMac, 1),
      _AdlQuarvAllocatePeIpTableEntry(b.handle, &index),
      _AdlQuarvManagePeIpTable(b.handle, kMac, kAddress, 0, 0, 1, &index),
      _AdlQuarvManageAcceleratedPortBitVectorTable(b.handle, kPort, 1),
      _AdlQuarvCreateProtectionDomain(b.handle, 1, &pd),
      _AdlQuarvInitializePeQueuePair(b.handle, &pd, &ctx, 4, &qp),
      _AdlQuarvDestroyPeQueuePair(b.handle, &qp),
      _AdlQuarvInitializePeCompletionQueue(b.handle, 5, &cq),
      _AdlQuarvDestroyPeCompletionQueue(b.handle, &cq),
      _AdlQuarvManageQuadHashTable(b.handle, 1, 4, 0, kAddress, kAddress, kPort, kPort, 1),
  };
  for (size_t n = 0; n < std::size(statuses); ++n) EXPECT_EQ(statuses[n], kNoQueue) << n;
  // The PD record was never filled in.
  EXPECT_EQ(pd.signature, 0u);
  ADL_QUARV_PE_MEMORY_REGION region{};
  // Registration fails too, and no buffer is allocated for the region.
  EXPECT_EQ(_AdlQuarvRegisterPeSteeringTag(b.handle, &pd, 0x100, 64, 0, &region), kInitFailed);
  EXPECT_EQ(region.buffer, nullptr);
  b.TakeTrace();
  EXPECT_EQ(b.Connect(), kNoQueue);
  // Connect stops at its first step, the ARP entry, and no engine command is ever issued.
  EXPECT_EQ(Occurrences(b.TakeTrace(), "Failed to initialize ARP Table entry\n"), 1u);
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), 0u);
}

// Arguments refused with 1 before a command is built.
TEST(QuarvPeResourcesTest, ArgumentsOutOfRangeAreRefusedBeforeAnyCommand) {
  Connection b;
  ASSERT_TRUE(b.ready) << b.error();
  const uint64_t before = b.Counter("nic0.pe.cqp_commands");
  // big is ADL_QUARV_PE_MAX_IP_ENTRY, an index the delete must refuse.
  uint8_t index = 0, big = ADL_QUARV_PE_MAX_IP_ENTRY;
  ADL_QUARV_IWARP_CONNECTION no_mac = b.Wanted();
  no_mac.mac_addr = nullptr;
  // As above, each call runs while the array is built, before any check.
  const struct {
    const char *name;
    AdlStatus status;
  } cases[] = {
      {"quad hash type 5", _AdlQuarvManageQuadHashTable(b.handle, 5, 4, 0, kAddress, kAddress, kPort, kPort, 1)},
      {"IP add with one IPv6 half", _AdlQuarvManagePeIpTable(b.handle, kMac, 0, 1, 0, 1, &index)},
      {"IP add without a MAC", _AdlQuarvManagePeIpTable(b.handle, nullptr, kAddress, 0, 0, 1, &index)},
      {"IP delete of entry 64", _AdlQuarvManagePeIpTable(b.handle, nullptr, 0, 0, 0, 2, &big)},
      {"IP action 3", _AdlQuarvManagePeIpTable(b.handle, kMac, kAddress, 0, 0, 3, &index)},
      {"IP without an index", _AdlQuarvManagePeIpTable(b.handle, kMac, kAddress, 0, 0, 0, nullptr)},
      {"allocation without an index", _AdlQuarvAllocatePeIpTableEntry(b.handle, nullptr)},
      {"PD without a record", _AdlQuarvCreateProtectionDomain(b.handle, 1, nullptr)},
      {"connection without a MAC", b.Connect(no_mac, &b.res)},
      {"teardown without a record", _AdlQuarvFreeIwarpResources(b.handle, nullptr)},
      {"STag without a PD", _AdlQuarvRegisterPeSteeringTag(b.handle, nullptr, 1, 64, 0, nullptr)},
  };
  for (const auto &c : cases) EXPECT_EQ(c.status, ADL_INVALID_PARAMETER) << c.name;
  // None of the refusals built a command or left a table entry.
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), before);
  EXPECT_EQ(b.Tables(), 0u);
}

// A connection that stopped at its CQ (an id the CQ create refuses) is undone from its APBVT
// entry down; the caller's TCP record gets the connection's own fields whatever it held.
TEST(QuarvPeResourcesTest, PartialConnectionIsUndoneFromWhereItStopped) {
  Connection b;
  ASSERT_TRUE(b.ready) << b.error();
  ADL_QUARV_IWARP_CONNECTION c = b.Wanted();
  // An id the CQ create refuses, so Connect stops after its earlier steps have succeeded.
  c.cq_id = 0x20000;
  EXPECT_EQ(b.Connect(c, &b.res), kInitFailed);
  EXPECT_EQ(Occurrences(b.TakeTrace(), "Failed to initialize Completion Queue\n"), 1u);
  // The record keeps what was already set up, such as the port and the APBVT entry, so the
  // teardown knows what to undo.
  EXPECT_EQ(b.res.local_port, kPort);
  EXPECT_EQ(b.res.cq.cq_base, nullptr);
  EXPECT_EQ(b.Counter("nic0.pe.apbvt_entries"), 1u);
  EXPECT_EQ(_AdlQuarvFreeIwarpResources(b.handle, &b.res), ADL_SUCCESS);
  EXPECT_EQ(b.Tables(), 0u);
  EXPECT_EQ(b.res.local_ipaddr, 0u);

  // Pre-filled with non-zero values, so the test sees which fields Connect overwrites and which it
  // leaves.
  qrdx_tcp_offload_info tcp{};
  tcp.tcp_w24_b32_47 = 0x1111;
  tcp.tcp_w56_b28_31 = 0xF;
  for (uint32_t &pair : tcp.tcp_word_pairs) pair = 0x2222;
  tcp.arp_index = 0x333;
  c = b.Wanted();
  c.remote_port = 6000;
  c.remote_ipaddr = 0x0A000002;
  c.tcp_info = &tcp;
  ADL_QUARV_IWARP_RESOURCES res{};
  ASSERT_EQ(b.Connect(c, &res), ADL_SUCCESS);
  EXPECT_EQ(tcp.tcp_w24_b32_47, kPort);
  EXPECT_EQ(tcp.tcp_w24_b48_63, 6000);
  EXPECT_EQ(tcp.tcp_w32_b0_31, 0x0A000002u);
  EXPECT_EQ(tcp.arp_index, 7);
  EXPECT_EQ(tcp.tcp_w56_b28_31, 0);
  for (uint32_t n : {2u, 4u, 6u, 7u, 12u, 13u}) EXPECT_EQ(tcp.tcp_word_pairs[n], 0u) << n;
  EXPECT_EQ(tcp.tcp_word_pairs[3], 0x2222u) << "the others stay";
  uint64_t word = 0;
  // Offset 168 of the QP's host context holds the address of the QP record.
  qrdx_read_wqe_word(res.qp.host_ctx, 168, &word);
  EXPECT_EQ(word, reinterpret_cast<uintptr_t>(&res.qp)) << "the engine names the QP by its record";
  qrdx_read_wqe_word(res.qp.host_ctx, 56, &word);
  // Bits 48 to 62 of the word at offset 56 hold the PD id, 3.
  EXPECT_EQ(word >> 48 & 0x7FFF, 3u) << "the QP's PD";
  EXPECT_EQ(_AdlQuarvFreeIwarpResources(b.handle, &res), ADL_SUCCESS);
  EXPECT_EQ(b.Tables(), 0u);
}

// Two connections of this controller facing each other: a send on one lands in the other's QP.
TEST(QuarvPeResourcesTest, SendLandsInTheQpOfTheReversedConnection) {
  Connection b;
  ASSERT_TRUE(b.ready) << b.error();
  ADL_QUARV_IWARP_CONNECTION there = b.Wanted();
  // The first connection goes from port 5000 to 6000. The second reverses it with its own ARP
  // index, QP and CQ.
  there.remote_port = 6000;
  ASSERT_EQ(b.Connect(there, &b.res), ADL_SUCCESS);
  ADL_QUARV_IWARP_CONNECTION back = b.Wanted();
  back.arp_index = 8;
  back.local_port = 6000;
  back.qp_id = 8;
  back.cq_id = 9;
  ADL_QUARV_IWARP_RESOURCES other{};
  ASSERT_EQ(b.Connect(back, &other), ADL_SUCCESS) << b.TakeTrace();
  ADL_QUARV_PE_MEMORY_REGION from{}, to{};
  ASSERT_EQ(b.Register(&b.res.pd, 0x100, 64, &from), ADL_SUCCESS);
  ASSERT_EQ(b.Register(&other.pd, 0x101, 64, &to), ADL_SUCCESS);
  std::memset(from.buffer, 0x5A, 64);
  // The receive goes on the other connection and the send on the first, so each completion appears
  // on its own connection's CQ.
  ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpReceiveQueue(&to, &other, 2), ADL_SUCCESS);
  ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpSendQueue(&from, &b.res, 1), ADL_SUCCESS);
  qrdx_cq_poll_info sent{}, received{};
  ASSERT_EQ(b.Poll(&sent), ADL_SUCCESS);
  EXPECT_EQ(sent.op_type, QRDX_UK_OP_SEND);
  EXPECT_EQ(sent.error, 0);
  EXPECT_EQ(b.Poll(&received, &other), ADL_SUCCESS);
  EXPECT_EQ(received.op_type, QRDX_UK_OP_RECEIVE);
  EXPECT_EQ(received.wr_id, 2u);
  EXPECT_EQ(received.bytes_xfered, 64u);
  // The last byte of the landing region arrived from the sending region.
  EXPECT_EQ(static_cast<uint8_t *>(to.buffer)[63], 0x5A);
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &from), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &to), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvFreeIwarpResources(b.handle, &other), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvFreeIwarpResources(b.handle, &b.res), ADL_SUCCESS);
  EXPECT_EQ(b.Tables(), 0u);
}

// What the engine checks of each WQE it runs: the way to the remote end and every fragment
// against its region (length and PD).
TEST(QuarvPeResourcesTest, EngineFailsSendsWithoutAWayOrOutsideTheirRegion) {
  Connection b;
  ASSERT_TRUE(b.ready) << b.error();
  ASSERT_EQ(b.Connect(), ADL_SUCCESS);
  qrdx_pd other{};
  ASSERT_EQ(_AdlQuarvCreateProtectionDomain(b.handle, 9, &other), ADL_SUCCESS);
  ADL_QUARV_PE_MEMORY_REGION mine{}, theirs{};
  ASSERT_EQ(b.Register(&b.res.pd, 0x100, 256, &mine), ADL_SUCCESS);
  ASSERT_EQ(b.Register(&other, 0x101, 256, &theirs), ADL_SUCCESS);
  ADL_QUARV_PE_MEMORY_REGION landing{};
  ASSERT_EQ(b.Register(&b.res.pd, 0x102, 4096, &landing), ADL_SUCCESS);
  // Each case is a scatter-gather entry the engine must reject. 200 + 57 = 257 runs one byte past
  // the 256-byte region, and offset 0x1000 starts beyond it.
  const struct {
    const char *name;
    uint64_t address;
    uint32_t length, stag;
  } cases[] = {
      {"region of another PD", 0, 16, 0x101},
      {"past the region's end", 200, 57, 0x100},
      {"offset beyond the region", 0x1000, 1, 0x100},
      {"STag never registered", 0, 16, 0x1FF},
  };
  for (const auto &c : cases) {
    // Each case posts one receive to landing. The bad send fails without consuming it.
    ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpReceiveQueue(&landing, &b.res, 7), ADL_SUCCESS) << c.name;
    qrdx_sge sge{c.address, c.length, c.stag};
    qrdx_post_sq_info info{};
    info.wr_id = 1;
    info.op_type = QRDX_UK_OP_SEND;
    info.signaled = 1;
    info.op.send.sg_list = &sge;
    info.op.send.num_sges = 1;
    // Calls the QP's send operation directly with a hand-made entry, bypassing the region wrapper.
    ASSERT_EQ(b.res.qp.uk_ops->qrdx_send(&b.res.qp, &info, 0, 1), QUARV_SUCCESS) << c.name;
    qrdx_cq_poll_info done{};
    ASSERT_EQ(b.Poll(&done), ADL_SUCCESS) << c.name;
    EXPECT_EQ(done.op_type, QRDX_UK_OP_SEND) << c.name;
    EXPECT_EQ(done.error, 1) << c.name;
    // The receive stays posted: flush it with a good send so the next case starts clean.
    qrdx_sge good{0, 16, 0x100};
    info.op.send.sg_list = &good;
    ASSERT_EQ(b.res.qp.uk_ops->qrdx_send(&b.res.qp, &info, 0, 1), QUARV_SUCCESS) << c.name;
    qrdx_cq_poll_info a{}, z{};
    ASSERT_EQ(b.Poll(&a), ADL_SUCCESS) << c.name;
    ASSERT_EQ(b.Poll(&z), ADL_SUCCESS) << c.name;
    EXPECT_EQ(a.error | z.error, 0) << c.name;
  }
  // One good 16-byte send per case, four in all. The failed sends moved nothing.
  EXPECT_EQ(b.Counter("nic0.pe.bytes"), 4 * 16u) << "only the good sends moved bytes";
  for (ADL_QUARV_PE_MEMORY_REGION *r : {&mine, &theirs, &landing}) EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, r), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvFreeIwarpResources(b.handle, &b.res), ADL_SUCCESS);

  // A connection whose remote end is not this controller has no way to it.
  ADL_QUARV_IWARP_CONNECTION far = b.Wanted();
  far.remote_ipaddr = 0x0A000002;
  ASSERT_EQ(b.Connect(far, &b.res), ADL_SUCCESS);
  ASSERT_EQ(b.Register(&b.res.pd, 0x100, 64, &mine), ADL_SUCCESS);
  ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpReceiveQueue(&mine, &b.res, 3), ADL_SUCCESS);
  ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpSendQueue(&mine, &b.res, 4), ADL_SUCCESS);
  qrdx_cq_poll_info lost{};
  ASSERT_EQ(b.Poll(&lost), ADL_SUCCESS);
  EXPECT_EQ(lost.op_type, QRDX_UK_OP_SEND);
  EXPECT_EQ(lost.error, 1);
  EXPECT_EQ(lost.major_err, 0x8026);
  // The receive posted on mine was never consumed, so the engine refuses to free the STag.
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &mine), kInitFailed) << "the receive still names it";
}

// The engine refuses to give the STag up: the region and its buffer stay, so nothing the engine
// still maps is freed.
TEST(QuarvPeResourcesTest, StagTheEngineKeepsIsNotFreed) {
  // The engine's command-queue fault is set for the whole board. Registration still succeeds, but
  // the free below fails.
  Connection b("fault_pe_cqp_error = 13\n");
  ASSERT_TRUE(b.ready) << b.error();
  qrdx_pd pd{};
  ASSERT_EQ(_AdlQuarvCreateProtectionDomain(b.handle, 3, &pd), ADL_SUCCESS);
  ADL_QUARV_PE_MEMORY_REGION region{};
  ASSERT_EQ(b.Register(&pd, 0x100, 512, &region), ADL_SUCCESS);
  b.TakeTrace();
  // The free fails, and the region keeps its buffer, index and length.
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &region), kInitFailed);
  EXPECT_NE(region.buffer, nullptr);
  EXPECT_EQ(region.stag_index, 0x100u);
  EXPECT_EQ(region.length, 512u);
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 1u);
  EXPECT_EQ(Occurrences(b.TakeTrace(), "poll_for_cqp_op_done returned error 0xffffffd9 \n"), 1u);
  // The buffer is still the caller's to free once the engine lets go; here the release takes it.
}


// The send ring counts 32-byte slots, more of them than the ring has entries: a request's id is
// kept at its slot, so sends past the 32nd, one slot each, still come back with their own ids.
TEST(QuarvPeResourcesTest, SendIdsFollowTheSlotsPastTheRingsEntryCount) {
  Connection b;
  ASSERT_TRUE(b.ready) << b.error();
  ASSERT_EQ(b.Connect(), ADL_SUCCESS) << b.TakeTrace();
  ADL_QUARV_PE_MEMORY_REGION from{}, to{};
  ASSERT_EQ(b.Register(&b.res.pd, 0x100, 16, &from), ADL_SUCCESS);
  ASSERT_EQ(b.Register(&b.res.pd, 0x101, 16, &to), ADL_SUCCESS);
  // Forty rounds, each with its own receive and send ids, so a mixed-up slot would show a wrong
  // wr_id.
  for (uint64_t n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpReceiveQueue(&to, &b.res, 0x1000 + n), ADL_SUCCESS);
    ASSERT_EQ(_AdlQuarvPostWorkRequestToIwarpSendQueue(&from, &b.res, n), ADL_SUCCESS);
    qrdx_cq_poll_info first{}, second{};
    ASSERT_EQ(b.Poll(&first), ADL_SUCCESS);
    ASSERT_EQ(b.Poll(&second), ADL_SUCCESS);
    const qrdx_cq_poll_info &send = first.op_type == QRDX_UK_OP_SEND ? first : second;
    const qrdx_cq_poll_info &receive = first.op_type == QRDX_UK_OP_SEND ? second : first;
    EXPECT_EQ(send.wr_id, n);
    EXPECT_EQ(receive.wr_id, 0x1000 + n);
    EXPECT_EQ(send.error | receive.error, 0);
  }
  // The ring has more slots than the 40 used, so no slot was reused.
  EXPECT_GT(b.res.qp.sq_ring.size, 40u);
  EXPECT_EQ(b.res.qp.sq_ring.tail, 40u) << "the sends took slots 0 to 39";
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &from), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &to), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvFreeIwarpResources(b.handle, &b.res), ADL_SUCCESS);
}

// A registration that fails after its tag was allocated gives the tag back: the caller has no
// region record to free it with, and the same index registers again afterwards.
TEST(QuarvPeResourcesTest, FailedRegistrationGivesItsTagBack) {
  struct Case {
    const char *name;
    const char *lines;
    bool buffer_fails;
    AdlStatus status;
    const char *line;
  };
  // One case makes the buffer allocation fail, and the other makes the engine refuse the
  // registration.
  const Case cases[] = {
      {"no memory for the buffer", "", true, 0xC86A0002, nullptr},
      {"the engine refuses the registration", "fault_pe_cqp_error = 10\n", false, kInitFailed,
       "poll_for_cqp_op_done returned error 0xffffffd9 \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Connection b(c.lines);
    ASSERT_TRUE(b.ready) << b.error();
    qrdx_pd pd{};
    ASSERT_EQ(_AdlQuarvCreateProtectionDomain(b.handle, 3, &pd), ADL_SUCCESS);
    // Counts extra pool blocks before registering, so a leaked buffer would show.
    const int64_t blocks = b.ExtraPoolBlocks();
    b.TakeTrace();
    // Only the buffer case makes the firmware's buffer allocation fail.
    if (c.buffer_fails) b.board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES);
    ADL_QUARV_PE_MEMORY_REGION region{};
    EXPECT_EQ(b.Register(&pd, 0x100, 512, &region), c.status);
    // Clears the injected failure at once, so the frees and the second registration below can
    // allocate.
    b.board.firmware().ClearFailures();
    const std::string trace = b.TakeTrace();
    if (c.line != nullptr) {
      EXPECT_EQ(Occurrences(trace, c.line), 1u) << trace;
    }
    EXPECT_EQ(b.Counter("nic0.pe.stags"), 0u) << "the tag went back to the engine";
    EXPECT_EQ(region.buffer, nullptr);
    EXPECT_EQ(b.ExtraPoolBlocks(), blocks) << "the buffer went too";
    if (c.buffer_fails) {
      // Index 0x100 registers again, which shows the failed attempt gave it back.
      ASSERT_EQ(b.Register(&pd, 0x100, 512, &region), ADL_SUCCESS) << "the index is free again";
      EXPECT_EQ(_AdlQuarvFreePeSteeringTag(b.handle, &region), ADL_SUCCESS);
    }
  }
}

}  // namespace
