// Address vectors, quad hash entries, multicast groups and UD QPs: the control WQEs as they lie in
// the CQP's ring (built with post_now clear, so the engine has not taken them), the host-side
// member list, and the refusals that must leave the ring alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/controller/qrdx/qrdx_board.h"
#include "tests/controller/qrdx/qrdx_queue_board.h"

namespace {

using qrdx_test::PeBoard;
using qrdx_test::QueueBoard;

// The top bit, which the header word (word[3]) of every WQE checked here is expected to carry.
constexpr uint64_t kValid = 1ull << 63;
// Places an opcode at bit 32 of the header; the checks read it back with `>> 32 & 0x3F`, so e.g.
// Op(28) is 28 << 32.
constexpr uint64_t Op(uint64_t opcode) { return opcode << 32; }

// One CQP WQE as eight 64-bit words, word[n] being the word at byte offset n * 8, so word[3] is
// the header at offset 24.
struct Wqe {
  uint64_t word[8];
};
// Reads the eight words of ring slot `index` through WqeWord at offsets 0, 8, ..., 56.
Wqe ReadWqe(PeBoard &b, uint32_t index) {
  Wqe w{};
  for (uint32_t n = 0; n < 8; ++n) w.word[n] = b.WqeWord(index, n * 8);
  return w;
}

// Create with ipv4_valid set, then modify and destroy with it clear, so slots 0, 1 and 2 hold the
// IPv4 layout, the IPv6 layout and a destroy; oversized inputs show how many bits each field
// keeps.
TEST(QrdxAhTest, AddressVectorWordsFollowTheAddressFamily) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  // Eight slots leave room for the three WQEs built here, none of them handed to the engine.
  ASSERT_EQ(b.StartCqp(8), QUARV_SUCCESS);
  qrdx_ah_info info{};
  info.word8_bits48_63 = 0x1ABCD;  // 16 bits kept
  info.word8_bits32_39 = 0x1EF;
  info.word16_bits48_59 = 0x1234;
  info.word16_bits32_39 = 0x56;
  info.word16_bits0_19 = 0x10000;
  info.ipv4_addr = 0x0A000001;
  info.ipv6_addr[0] = 0x20010DB8;
  info.ipv6_addr[1] = 0x11111111;
  info.ipv6_addr[2] = 0x22222222;
  info.ipv6_addr[3] = 0x33333333;
  info.hdr_bits0_15 = 0x12345;
  info.hdr_bit60 = 1;
  info.hdr_bit62 = 1;
  info.word48_bits16_31 = 0xBEEF;
  info.word48_bits0_15 = 0xCAFE;

  info.ipv4_valid = 1;
  // The third argument is the cookie: it lands in cookies[0], the slot this WQE takes, as checked
  // below.
  ASSERT_EQ(b.dev->ah_ops->qrdx_create_addr_vect(&b.cqp, &info, 7, 0), QUARV_SUCCESS);
  // Clearing ipv4_valid before the modify is what gives slot 1 the IPv6 layout.
  info.ipv4_valid = 0;
  ASSERT_EQ(b.dev->ah_ops->qrdx_modify_addr_vect(&b.cqp, &info, 0, 0), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->ah_ops->qrdx_destroy_addr_vect(&b.cqp, &info, 0, 0), QUARV_SUCCESS);
  EXPECT_EQ(b.cookies[0], 7u);

  const Wqe v4 = ReadWqe(b, 0), v6 = ReadWqe(b, 1), gone = ReadWqe(b, 2);
  // 0x1ABCD keeps its low 16 bits (0xABCD at bit 48), 0x1EF its low 8 (0xEF at bit 32).
  EXPECT_EQ(v4.word[1], 0xABCDull << 48 | 0xEFull << 32);
  // 0x1234 keeps 12 bits (0x234 at bit 48); 0x10000 fits its 20 bits and stays as is.
  EXPECT_EQ(v4.word[2], 0x234ull << 48 | 0x56ull << 32 | 0x10000);
  // With IPv4 the address sits alone in word 32, and word 40 stays zero.
  EXPECT_EQ(v4.word[4], 0x0A000001u);
  EXPECT_EQ(v4.word[5], 0u);
  // 0xBEEF at bits 16-31 and 0xCAFE at bits 0-15 give 0xBEEFCAFE.
  EXPECT_EQ(v4.word[6], 0xBEEFCAFEu);
  // Bits 62 and 60 come from hdr_bit62 and hdr_bit60, bit 59 from ipv4_valid, and 0x12345 keeps
  // its low 16 bits as 0x2345.
  EXPECT_EQ(v4.word[3], kValid | 1ull << 62 | 1ull << 60 | 1ull << 59 | Op(28) | 0x2345);
  // IPv6: the low 20 bits of the IPv4 field join word 16; the address fills words 40 and 32.
  EXPECT_EQ(v6.word[2], 0x234ull << 48 | 0x56ull << 32 | (0x10000 | 0x00001));
  // ipv6_addr[0] and [1] are the high and low halves of word 40; [2] and [3] those of word 32.
  EXPECT_EQ(v6.word[5], 0x20010DB8ull << 32 | 0x11111111);
  EXPECT_EQ(v6.word[4], 0x22222222ull << 32 | 0x33333333);
  // Same header as slot 0 but without bit 59, since ipv4_valid was cleared, and with opcode 29.
  EXPECT_EQ(v6.word[3], kValid | 1ull << 62 | 1ull << 60 | Op(29) | 0x2345);
  // The destroy is told apart only by its opcode, 30.
  EXPECT_EQ(gone.word[3] >> 32 & 0x3F, 30u);

  // Drains the trace so that the searches below see only the two refusals.
  b.TakeTrace();
  EXPECT_EQ(b.dev->ah_ops->qrdx_create_addr_vect(&b.cqp, nullptr, 0, 0), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(b.dev->ah_ops->qrdx_create_addr_vect(nullptr, &info, 0, 0), QUARV_ERR_BAD_POINTER);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_access_addr_vect: qrdx_create_addr_vect: bad info ptr\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_access_addr_vect: qrdx_create_addr_vect: bad cqp ptr\n"), std::string::npos);
  // Still 3 after the two null-pointer refusals: neither took a ring slot.
  EXPECT_EQ(b.cqp.head, 3u);
}

// Quad hash entries by type and family, and the arguments refused before a ring slot is taken.
TEST(QrdxAhTest, QuadHashEntryLayoutsAndRefusals) {
  // kA is the local and kB the remote address in each case.
  constexpr uint32_t kA = 0x0A000001, kB = 0x0A000002;
  // Each row gives the status the builder must return and, for accepted rows, words 8, 32, 40, 48
  // and 56 of its WQE; refused rows carry zeros that are never read.
  struct Case {
    const char *name;
    uint32_t type, manage, qp_id;
    uint8_t ipv4;
    int status;
    uint64_t word8, word32, word40, word48, word56;
  };
  // Worked rows: qp_id 0x7FFFF keeps 18 bits (0x3FFFF); IPv4 puts each address in the high half of
  // words 40 and 56, IPv6 spreads remote over 32/40 and local over 48/56; listeners carry only the
  // port; group id 4096 passes and 4097 is refused, as are types 0 and 5 and manage 3.
  const Case cases[] = {
      {"IPv4 connection", 1, 1, 0x7FFFF, 1, QUARV_SUCCESS, 0x3FFFFull << 32 | 5000ull << 16 | 6000, 0,
       uint64_t{kB} << 32, 0, uint64_t{kA} << 32},
      {"IPv6 connection", 1, 0, 9, 0, QUARV_SUCCESS, 9ull << 32 | 5000ull << 16 | 6000, 0xB1ull << 32 | kB,
       0xB3ull << 32 | 0xB2, 0xA1ull << 32 | kA, 0xA3ull << 32 | 0xA2},
      {"IPv4 listener", 2, 2, 9, 1, QUARV_SUCCESS, 9ull << 32 | 6000, 0, uint64_t{kB} << 32, 0, 0},
      {"IPv6 listener", 3, 1, 9, 0, QUARV_SUCCESS, 9ull << 32 | 6000, 0xB1ull << 32 | kB, 0xB3ull << 32 | 0xB2, 0, 0},
      {"group 4096", 4, 1, 4096, 1, QUARV_SUCCESS, 4096ull << 32, 0, uint64_t{kB} << 32, 0, 0},
      {"group 4097", 4, 1, 4097, 1, QUARV_ERR_PARAM, 0, 0, 0, 0, 0},
      {"type 0", 0, 1, 9, 1, QUARV_ERR_PARAM, 0, 0, 0, 0, 0},
      {"type 5", 5, 1, 9, 1, QUARV_ERR_PARAM, 0, 0, 0, 0, 0},
      {"manage 3", 1, 3, 9, 1, QUARV_ERR_PARAM, 0, 0, 0, 0, 0},
  };
  PeBoard b;
  ASSERT_TRUE(b.ok());
  // Sixteen slots hold the five accepted WQEs without wrapping, so `head` before a call is the
  // slot that call fills.
  ASSERT_EQ(b.StartCqp(16), QUARV_SUCCESS);
  for (const Case &c : cases) {
    // Kept to check that a refusal leaves the head alone and to find the WQE an accepted call
    // built.
    const uint32_t head = b.cqp.head;
    qrdx_qhash_table_entry_info info{};
    info.manage = c.manage;
    info.entry_type = c.type;
    info.ipv4_valid = c.ipv4;
    info.qp_id = c.qp_id;
    // Set in every row and expected at header bit 59.
    info.hdr_bit59 = 1;
    if (c.type == 1) {
      info.connection.local_port = 0x10000 | 5000;  // 16 bits kept
      info.connection.remote_port = 6000;
      const uint32_t local[4] = {kA, 0xA1, 0xA2, 0xA3}, remote[4] = {kB, 0xB1, 0xB2, 0xB3};
      std::memcpy(info.connection.local_addr, local, sizeof(local));
      std::memcpy(info.connection.remote_addr, remote, sizeof(remote));
    } else if (c.type == 4) {
      info.mcast.addr[0] = kB;
    } else {
      info.listener.port = 6000;
      const uint32_t remote[4] = {kB, 0xB1, 0xB2, 0xB3};
      std::memcpy(info.listener.addr, remote, sizeof(remote));
    }
    EXPECT_EQ(b.dev->ah_ops->qrdx_manage_quad_hash_table_entry(&b.cqp, &info, 0, 0), c.status) << c.name;
    if (c.status != QUARV_SUCCESS) {
      EXPECT_EQ(b.cqp.head, head) << c.name << ": no ring slot taken";
      continue;
    }
    const Wqe w = ReadWqe(b, head);
    EXPECT_EQ(w.word[1], c.word8) << c.name;
    EXPECT_EQ(w.word[4], c.word32) << c.name;
    EXPECT_EQ(w.word[5], c.word40) << c.name;
    EXPECT_EQ(w.word[6], c.word48) << c.name;
    EXPECT_EQ(w.word[7], c.word56) << c.name;
    // Words 0 and 16 stay zero for every accepted layout.
    EXPECT_EQ(w.word[0] | w.word[2], 0u) << c.name;
    // Header: manage at bit 61 (so 2 sets bit 62), ipv4_valid at bit 60, hdr_bit59 at bit 59,
    // opcode 37, and the entry type at bit 42.
    EXPECT_EQ(w.word[3], kValid | uint64_t{c.manage} << 61 | uint64_t{c.ipv4} << 60 | 1ull << 59 | Op(37) |
                             uint64_t{c.type} << 42)
        << c.name;
  }
  // A null info is refused; the trace is then drained so that only the next refusal's line is
  // searched.
  EXPECT_EQ(b.dev->ah_ops->qrdx_manage_quad_hash_table_entry(&b.cqp, nullptr, 0, 0), QUARV_ERR_BAD_POINTER);
  b.TakeTrace();
  qrdx_qhash_table_entry_info info{};
  // Type 9 is outside the accepted 1-4, and the refusal names the unknown type in the trace.
  info.entry_type = 9;
  EXPECT_EQ(b.dev->ah_ops->qrdx_manage_quad_hash_table_entry(&b.cqp, &info, 0, 0), QUARV_ERR_PARAM);
  EXPECT_NE(b.TakeTrace().find("qrdx_manage_quad_hash_table_entry: qrdx_manage_quad_hash_table_entry:unknown qhash "
                               "entry type\n"),
            std::string::npos);
}

// A member with key and QP id only; valid and use_count start at zero for the list functions to
// set.
qrdx_mcast_grp_member Member(uint16_t key, uint32_t qp_id) {
  qrdx_mcast_grp_member m{};
  m.member_key = key;
  m.qp_id = qp_id;
  return m;
}

TEST(QrdxAhTest, MemberListCountsUsesAndRefusesANinthMember) {
  // The member list lives in host memory only, so a device without a CQP is enough here.
  qrdx_mcast_grp_info group{};
  const qrdx_ah_ops *ops = nullptr;
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.InitDevice(), QUARV_SUCCESS);
  ops = b.dev->ah_ops;

  qrdx_mcast_grp_member m = Member(0x11, 5);
  ASSERT_EQ(ops->qrdx_add_mcast_grp(&group, &m), QUARV_SUCCESS);
  // The same key with a QP id that differs only above its 18 bits is the same member.
  qrdx_mcast_grp_member again = Member(0x11, 5 | 1u << 18);
  ASSERT_EQ(ops->qrdx_add_mcast_grp(&group, &again), QUARV_SUCCESS);
  // The second add found the existing member, so the count stays 1 while use_count rises to 2.
  EXPECT_EQ(group.member_count, 1u);
  EXPECT_EQ(uint32_t{group.members[0].use_count}, 2u);
  // Only bit 0 of valid is checked.
  EXPECT_EQ(group.members[0].valid & 1, 1);
  EXPECT_EQ(group.members[1].valid, 0);

  // Removing once drops use_count from 2 to 1 without freeing the slot.
  ASSERT_EQ(ops->qrdx_del_mcast_grp(&group, &m), QUARV_SUCCESS);
  EXPECT_EQ(group.members[0].valid & 1, 1) << "one use is left";
  EXPECT_EQ(group.member_count, 1u);

  // Keys 1-7 differ from 0x11, so each takes a new slot and the list reaches eight members.
  for (uint16_t key = 1; key < 8; ++key) {
    qrdx_mcast_grp_member next = Member(key, 100 + key);
    ASSERT_EQ(ops->qrdx_add_mcast_grp(&group, &next), QUARV_SUCCESS) << key;
  }
  EXPECT_EQ(group.member_count, 8u);
  // A byte copy of the whole group, so the refused add can be shown to change nothing at all.
  const qrdx_mcast_grp_info before = group;
  qrdx_mcast_grp_member ninth = Member(0x99, 9);
  // With eight members the list is full and a new key is refused with NO_MEMORY.
  EXPECT_EQ(ops->qrdx_add_mcast_grp(&group, &ninth), QUARV_ERR_NO_MEMORY);
  EXPECT_EQ(std::memcmp(&before, &group, sizeof(group)), 0) << "nothing changed";

  // The last use frees the slot, which the next new member takes.
  ASSERT_EQ(ops->qrdx_del_mcast_grp(&group, &m), QUARV_SUCCESS);
  // The second removal takes use_count to 0, which clears the valid bit and drops the count to 7.
  EXPECT_EQ(group.members[0].valid & 1, 0);
  EXPECT_EQ(group.member_count, 7u);
  // The member is gone, so removing it again is a parameter error.
  EXPECT_EQ(ops->qrdx_del_mcast_grp(&group, &m), QUARV_ERR_PARAM);
  // Slot 0 is the only free slot, and the new key lands there.
  EXPECT_EQ(ops->qrdx_add_mcast_grp(&group, &ninth), QUARV_SUCCESS);
  EXPECT_EQ(uint16_t{group.members[0].member_key}, 0x99);

  EXPECT_EQ(ops->qrdx_add_mcast_grp(nullptr, &m), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(ops->qrdx_add_mcast_grp(&group, nullptr), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(ops->qrdx_del_mcast_grp(nullptr, &m), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(ops->qrdx_del_mcast_grp(&group, nullptr), QUARV_ERR_BAD_POINTER);
}

TEST(QrdxAhTest, GroupCommandsRebuildTheContextFromTheMembers) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(8), QUARV_SUCCESS);
  // The 0xA5 fill makes zeros in words 2-7 show that the builder wrote them.
  const quarv_dma_mem ctx = b.Dma(QRDX_MCAST_CTX_BYTES);
  std::memset(ctx.va, 0xA5, QRDX_MCAST_CTX_BYTES);
  qrdx_mcast_grp_info group{};
  group.ctx = ctx.va;
  group.ctx_pa = ctx.pa;
  group.mg_id = 4096;
  // QP id 0x7FFFF keeps 18 bits, giving 0x3FFFF beside bit 31 and the key at bit 32.
  group.members[1] = Member(0xBEEF, 0x7FFFF);
  group.members[1].valid = 1;
  group.members[5] = Member(0x0102, 3);
  group.members[5].valid = 1;
  group.members[3] = Member(0x7777, 4);  // not valid: not in the context
  // Valid members are packed in slot order: members[1] becomes context word 0 and members[5] word
  // 1.
  ASSERT_EQ(b.dev->ah_ops->qrdx_create_mcast_grp(&b.cqp, &group, 0, 0), QUARV_SUCCESS);
  uint64_t words[8];
  std::memcpy(words, ctx.va, sizeof(words));
  EXPECT_EQ(words[0], 0xBEEFull << 32 | 1u << 31 | 0x3FFFF);
  EXPECT_EQ(words[1], 0x0102ull << 32 | 1u << 31 | 3);
  for (int n = 2; n < 8; ++n) EXPECT_EQ(words[n], 0u) << n;
  Wqe w = ReadWqe(b, 0);
  // Word 16 carries the context's DMA address; the header holds the group id in its low bits with
  // opcode 38.
  EXPECT_EQ(w.word[2], ctx.pa);
  EXPECT_EQ(w.word[3], kValid | Op(38) | 4096);
  EXPECT_EQ(w.word[0] | w.word[1] | w.word[4] | w.word[5] | w.word[6] | w.word[7], 0u);

  // Member 1 leaves and the modify rebuilds the context, so member 5 moves up to word 0 and word 1
  // is cleared.
  group.members[1].valid = 0;
  ASSERT_EQ(b.dev->ah_ops->qrdx_modify_mcast_grp(&b.cqp, &group, 0, 0), QUARV_SUCCESS);
  std::memcpy(words, ctx.va, sizeof(words));
  EXPECT_EQ(words[0], 0x0102ull << 32 | 1u << 31 | 3);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(ReadWqe(b, 1).word[3] >> 32 & 0x3F, 39u);
  ASSERT_EQ(b.dev->ah_ops->qrdx_destroy_mcast_grp(&b.cqp, &group, 0, 0), QUARV_SUCCESS);
  EXPECT_EQ(ReadWqe(b, 2).word[3] >> 32 & 0x3F, 40u);

  // 4097 is refused here too, matching the 4096 limit on group entries above.
  group.mg_id = 4097;
  EXPECT_EQ(b.dev->ah_ops->qrdx_create_mcast_grp(&b.cqp, &group, 0, 0), QUARV_ERR_PARAM);
  group.mg_id = 1;
  // A null context is refused before a slot is taken, so the head stays at 3.
  group.ctx = nullptr;
  EXPECT_EQ(b.dev->ah_ops->qrdx_create_mcast_grp(&b.cqp, &group, 0, 0), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(b.cqp.head, 3u) << "refusals take no ring slot";
  // Building the context directly refuses the same null pointer.
  EXPECT_EQ(qrdx_create_mg_ctx(&group), QUARV_ERR_BAD_POINTER);
}

TEST(QrdxAhTest, BuildersOnAFullRingAnswerRingFull) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  // Four slots, yet the fourth build below is refused: here a ring of 4 holds 3 unposted WQEs.
  ASSERT_EQ(b.StartCqp(4), QUARV_SUCCESS);
  qrdx_ah_info av{};
  for (int n = 0; n < 3; ++n) ASSERT_EQ(b.dev->ah_ops->qrdx_create_addr_vect(&b.cqp, &av, 0, 0), QUARV_SUCCESS);
  b.TakeTrace();
  qrdx_qhash_table_entry_info qhash{};
  // A valid type gets the quad hash call past its parameter checks to the ring check.
  qhash.entry_type = 2;
  const quarv_dma_mem ctx = b.Dma(QRDX_MCAST_CTX_BYTES);
  qrdx_mcast_grp_info group{};
  // A context pointer gets the group call past its null check to the ring check.
  group.ctx = ctx.va;
  EXPECT_EQ(b.dev->ah_ops->qrdx_create_addr_vect(&b.cqp, &av, 0, 0), QUARV_ERR_CONTROL_RING_FULL);
  EXPECT_EQ(b.dev->ah_ops->qrdx_manage_quad_hash_table_entry(&b.cqp, &qhash, 0, 0), QUARV_ERR_CONTROL_RING_FULL);
  EXPECT_EQ(b.dev->ah_ops->qrdx_create_mcast_grp(&b.cqp, &group, 0, 0), QUARV_ERR_CONTROL_RING_FULL);
  // Each builder names itself in its ring-full line.
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_access_addr_vect: qrdx_create_addr_vect: cqp sq ring full\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_manage_quad_hash_table_entry: qrdx_manage_quad_hash_table_entry: cqp sq ring full\n"),
            std::string::npos);
  EXPECT_NE(trace.find("qrdx_access_mcast_grp: qrdx_create_mcast_grp: cqp sq ring full\n"), std::string::npos);
}

// A UD QP on the running engine: its record, its context and the ordinary QP commands.
TEST(QrdxAhTest, UdQueuePairNamesItselfInItsContextAndIsCreated) {
  // Unlike PeBoard, this board runs the engine, so posted commands complete and can be waited for.
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, 3, 8), QUARV_SUCCESS);
  QueueBoard::Qp plain;
  ASSERT_EQ(b.InitQp(&plain, 5, 3, 3), QUARV_SUCCESS);

  // The UD QP takes the same rings and host context as an ordinary one would.
  qrdx_uda_qp ud{};
  qrdx_uda_qp_init_info info{};
  info.qp_init_info.qp_uk_init_info = {};
  info.qp_init_info.qp_uk_init_info.sq_base = plain.sq.va;
  info.qp_init_info.qp_uk_init_info.rq_base = plain.rq.va;
  info.qp_init_info.qp_uk_init_info.qp_shadow_area = plain.shadow.va;
  info.qp_init_info.qp_uk_init_info.sq_wrid = plain.sq_wrid.data();
  info.qp_init_info.qp_uk_init_info.rq_wrid = plain.rq_wrid.data();
  info.qp_init_info.qp_uk_init_info.qp_id = 6;
  info.qp_init_info.qp_uk_init_info.sq_size = 8;
  info.qp_init_info.qp_uk_init_info.rq_size = 8;
  info.qp_init_info.qp_uk_init_info.max_sq_frag_cnt = 3;
  info.qp_init_info.qp_uk_init_info.max_rq_frag_cnt = 1;
  info.qp_init_info.pd = &b.pd;
  info.qp_init_info.host_ctx = plain.ctx.va;
  info.qp_init_info.host_ctx_pa = plain.ctx.pa;
  info.qp_init_info.sq_pa = plain.sq.pa;
  info.qp_init_info.rq_pa = plain.rq.pa;
  info.qp_init_info.shadow_area_pa = plain.shadow.pa;
  info.qp_init_info.ctx0_bit30 = 1;
  info.ctx64_bit0 = 1;
  info.ctx64_bit6 = 1;
  info.ctx64_bits48_49 = 3;
  info.ctx64_bits32_33 = 2;
  info.ctx72_value = 0x7272;
  info.ctx80_value = 0x8080;
  info.ctx152_bits32_46 = 0x1FFFF;
  info.word168_value = 0xDEAD;  // replaced by the record's address
  info.ctx48_bits16_29 = 0x3FFF;
  info.word136_low = 3;
  info.word136_high = 3;
  info.ctx0_code_32_41 = 0x3FF;
  info.ctx0_bit47 = 1;
  info.ctx0_bit6 = 1;
  info.ctx192_bits32_63 = 0xC0C0C0C0;
  info.ctx24_bits16_22 = 0x7F;
  const uint8_t value[6] = {1, 2, 3, 4, 5, 6};
  const qrdx_uda_qp_ops *ops = b.dev->uda_qp_ops;
  // Init marks the QP as UD, copies the six value bytes, sets the UD ops and replaces
  // word168_value with the record's address.
  ASSERT_EQ(ops->qrdx_uda_qp_init(&ud, &info, value), QUARV_SUCCESS);
  EXPECT_EQ(ud.qp.qp_type, QRDX_QP_TYPE_UD);
  EXPECT_EQ(ud.info.word168_value, reinterpret_cast<uintptr_t>(&ud));
  EXPECT_EQ(std::memcmp(ud.value, value, sizeof(value)), 0);
  EXPECT_NE(ud.qp.uda_uk_ops, nullptr);

  // Words the UD context does not list keep what they held.
  std::memset(plain.ctx.va, 0xA5, QRDX_QP_CTX_BYTES);
  // Writes the context words the UD layout lists into the host context shared with `plain`.
  ASSERT_EQ(ops->qrdx_uda_qp_setctx(&ud), QUARV_SUCCESS);
  auto word = [&](uint32_t offset) {
    uint64_t v = 0;
    qrdx_read_wqe_word(plain.ctx.va, offset, &v);
    return v;
  };
  EXPECT_EQ(word(8), plain.sq.pa);
  EXPECT_EQ(word(16), plain.rq.pa);
  // Word 0: ctx0_bit6, the RQ WQE size code at bit 8, ctx0_bit30, the 0x3FF code at bit 32 and
  // ctx0_bit47.
  EXPECT_EQ(word(0), 1ull << 6 | uint64_t{ud.qp.rq_wqe_size_code} << 8 | 1ull << 30 | 0x3FFull << 32 | 1ull << 47);
  EXPECT_EQ(word(24), uint64_t{ud.qp.encoded_rq_size} << 8 | uint64_t{ud.qp.encoded_sq_size} << 12 | 0x7Full << 16);
  EXPECT_EQ(word(48), 0x3FFFull << 16);
  // ctx64_bits48_49 (3) is ORed with the PD id at bit 48, beside bits 0 and 6 and the 2 at bit 32.
  EXPECT_EQ(word(64), 1ull | 1ull << 6 | 2ull << 32 | (uint64_t{b.pd.pd_id} | 3) << 48);
  EXPECT_EQ(word(72), 0x7272u);
  EXPECT_EQ(word(80), 0x8080u);
  EXPECT_EQ(word(136), 3ull << 32 | 3);
  // 0x1FFFF keeps its low 15 bits, giving 0x7FFF.
  EXPECT_EQ(word(152), 0x7FFFull << 32);
  EXPECT_EQ(word(168), reinterpret_cast<uintptr_t>(&ud));
  EXPECT_EQ(word(176) >> 26, 0u) << "bits 32-43 stay 0";
  EXPECT_EQ(word(192), 0xC0C0C0C0ull << 32);
  // Offsets outside the UD list still hold the 0xA5 fill.
  for (uint32_t offset : {32u, 40u, 56u, 88u, 128u, 144u, 160u, 184u})
    EXPECT_EQ(word(offset), 0xA5A5A5A5A5A5A5A5ull) << offset;

  qrdx_qp_create_info create{};
  // The last argument 1 posts the WQE, so Wait sees the engine complete CREATE_QP.
  ASSERT_EQ(ops->qrdx_uda_qp_create(&ud, &create, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_CREATE_QP), QUARV_SUCCESS);
  // The header of the last posted WQE carries the QP type in bits 48-49.
  EXPECT_EQ(b.CqpHeader(b.dev->cqp->head - 1) >> 48 & 0x3, QRDX_QP_TYPE_UD);
  ASSERT_EQ(ops->qrdx_uda_qp_destroy(&ud, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_DESTROY_QP), QUARV_SUCCESS);
}

TEST(QrdxAhTest, UdQueuePairRefusesMissingRecords) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  // Only the device is set up, so dev->cqp stays null unless something is posted.
  ASSERT_EQ(b.InitDevice(), QUARV_SUCCESS);
  const qrdx_uda_qp_ops *ops = b.dev->uda_qp_ops;
  qrdx_pd pd{};
  ASSERT_EQ(b.dev->pd_ops->qrdx_pd_init(b.dev, &pd, 1), QUARV_SUCCESS);
  qrdx_uda_qp ud{};
  qrdx_uda_qp_init_info info{};
  const uint8_t value[6] = {};
  b.TakeTrace();
  EXPECT_EQ(ops->qrdx_uda_qp_init(nullptr, &info, value), QUARV_ERR_BAD_POINTER);
  // Without a PD the info is refused, logged as a bad info pointer.
  EXPECT_EQ(ops->qrdx_uda_qp_init(&ud, &info, value), QUARV_ERR_BAD_POINTER) << "no PD";
  info.qp_init_info.pd = &pd;
  EXPECT_EQ(ops->qrdx_uda_qp_init(&ud, &info, nullptr), QUARV_ERR_BAD_POINTER);
  // The failed inits left no host context in the record.
  EXPECT_EQ(ops->qrdx_uda_qp_setctx(&ud), QUARV_ERR_BAD_POINTER) << "no host context";
  qrdx_qp_create_info create{};
  qrdx_qp_flush_info flush{};
  EXPECT_EQ(ops->qrdx_uda_qp_create(nullptr, &create, 0, 1), QUARV_ERR_BAD_POINTER);
  // The record still has no PD, so modify is refused before its info is read.
  EXPECT_EQ(ops->qrdx_uda_qp_modify(&ud, nullptr, 0, 1), QUARV_ERR_BAD_POINTER) << "no PD in the record";
  ud.qp.pd = &pd;
  // With the PD's device cleared, destroy and flush are both refused for the missing device.
  pd.dev = nullptr;
  EXPECT_EQ(ops->qrdx_uda_qp_destroy(&ud, 0, 1), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(ops->qrdx_uda_qp_flush_wqes(&ud, &flush, 0, 1), QUARV_ERR_BAD_POINTER);
  const std::string trace = b.TakeTrace();
  // Every refusal must have left its own line in the trace.
  for (const char *line :
       {"qrdx_uda_qp_init: qrdx_uda_qp_init: bad qp ptr\n", "qrdx_uda_qp_init: qrdx_uda_qp_init: bad info ptr\n",
        "qrdx_uda_qp_setctx: qrdx_uda_qp_setctx: bad qp_ctx ptr\n", "qrdx_uda_qp_create: qrdx_uda_qp_create: bad qp ptr\n",
        "qrdx_uda_qp_modify: qrdx_uda_qp_modify: bad info->pd ptr\n",
        "qrdx_uda_qp_destroy: qrdx_uda_qp_destroy: bad info dev ptr\n",
        "qrdx_uda_qp_flush_wqes: qrdx_uda_qp_flush_wqe: bad info dev ptr\n"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  EXPECT_EQ(b.dev->cqp, nullptr) << "nothing was posted";
}

}  // namespace

namespace {

using qrdx_test::QueueBoard;

// The engine's own tables: what each command needs to exist, and the live counts.
TEST(QrdxAhEngineTest, EngineKeepsGroupsQuadHashEntriesAndAddressVectors) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, 3, 8), QUARV_SUCCESS);
  QueueBoard::Qp qp;
  ASSERT_EQ(b.MakeQp(&qp, 4, &cq, &cq), QUARV_SUCCESS);
  const qrdx_ah_ops *ops = b.dev->ah_ops;
  qrdx_cqp *cqp = b.dev->cqp;

  // Group 7's context buffer, real DMA memory the engine can read once ctx_pa points at it.
  const quarv_dma_mem ctx = b.Dma(QRDX_MCAST_CTX_BYTES);
  qrdx_mcast_grp_info group{};
  group.mg_id = 7;
  group.ctx = ctx.va;
  group.ctx_pa = 0x10;  // not memory: the engine cannot read the context
  ASSERT_EQ(ops->qrdx_create_mcast_grp(cqp, &group, 0, 1), QUARV_SUCCESS);
  // The builder accepted the WQE; the engine fails the command since it cannot read the context.
  EXPECT_EQ(b.Wait(QRDX_OP_CREATE_MCAST_GRP), QUARV_ERR_CONTROL_COMMAND);
  group.ctx_pa = ctx.pa;
  qrdx_mcast_grp_member member{};
  member.member_key = 1;
  member.qp_id = 4;
  // One member, so the next create has a non-empty context to send.
  ASSERT_EQ(ops->qrdx_add_mcast_grp(&group, &member), QUARV_SUCCESS);
  ASSERT_EQ(ops->qrdx_create_mcast_grp(cqp, &group, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_CREATE_MCAST_GRP), QUARV_SUCCESS);
  ASSERT_EQ(ops->qrdx_create_mcast_grp(cqp, &group, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_CREATE_MCAST_GRP), QUARV_ERR_CONTROL_COMMAND) << "the group exists";
  // Neither the failed first create nor the duplicate added a group.
  EXPECT_EQ(b.Counter("nic0.pe.mcast_groups"), 1u);

  struct Step {
    const char *name;
    uint32_t type, manage, qp_id;
    int status;
    uint64_t entries;
  };
  // Each step is posted and waited for; manage 1 adds, 2 modifies and 0 deletes, as the expected
  // entry counts show.
  const Step steps[] = {
      {"group entry", 4, 1, 7, QUARV_SUCCESS, 1},
      {"entry of a group that does not exist", 4, 1, 8, QUARV_ERR_CONTROL_COMMAND, 1},
      {"connection", 1, 1, 4, QUARV_SUCCESS, 2},
      {"the same connection again", 1, 1, 4, QUARV_ERR_CONTROL_COMMAND, 2},
      {"connection of a QP that does not exist", 1, 1, 99, QUARV_ERR_CONTROL_COMMAND, 2},
      {"modified connection", 1, 2, 4, QUARV_SUCCESS, 2},
      {"connection deleted", 1, 0, 4, QUARV_SUCCESS, 1},
      {"connection deleted twice", 1, 0, 4, QUARV_ERR_CONTROL_COMMAND, 1},
      {"group entry deleted", 4, 0, 7, QUARV_SUCCESS, 0},
  };
  for (const Step &s : steps) {
    qrdx_qhash_table_entry_info entry{};
    entry.entry_type = s.type;
    entry.manage = s.manage;
    entry.ipv4_valid = 1;
    entry.qp_id = s.qp_id;
    if (s.type == 1) {
      entry.connection.local_port = entry.connection.remote_port = 5000;
      entry.connection.local_addr[0] = entry.connection.remote_addr[0] = 0x0A000001;
    } else {
      entry.mcast.addr[0] = 0xE0000001;
    }
    // The builder accepts every step; only the engine's verdict from Wait differs.
    ASSERT_EQ(ops->qrdx_manage_quad_hash_table_entry(cqp, &entry, 0, 1), QUARV_SUCCESS) << s.name;
    EXPECT_EQ(b.Wait(QRDX_OP_MANAGE_QHASH_TABLE_ENTRY), s.status) << s.name;
    EXPECT_EQ(b.Counter("nic0.pe.qhash_entries"), s.entries) << s.name;
  }

  qrdx_ah_info av{};
  av.hdr_bits0_15 = 12;
  ASSERT_EQ(ops->qrdx_modify_addr_vect(cqp, &av, 0, 1), QUARV_SUCCESS);
  // Modifying before the create is refused by the engine.
  EXPECT_EQ(b.Wait(QRDX_OP_MODIFY_ADDR_VECT), QUARV_ERR_CONTROL_COMMAND) << "no such address vector";
  ASSERT_EQ(ops->qrdx_create_addr_vect(cqp, &av, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_CREATE_ADDR_VECT), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.address_vectors"), 1u);
  ASSERT_EQ(ops->qrdx_destroy_addr_vect(cqp, &av, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_DESTROY_ADDR_VECT), QUARV_SUCCESS);
  ASSERT_EQ(ops->qrdx_destroy_mcast_grp(cqp, &group, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_DESTROY_MCAST_GRP), QUARV_SUCCESS);
  // Destroying the address vector and the group leaves both tables empty.
  EXPECT_EQ(b.Counter("nic0.pe.address_vectors") + b.Counter("nic0.pe.mcast_groups"), 0u);
}

// An engine that fails the quad hash command keeps its table as it was.
TEST(QrdxAhEngineTest, RefusedQuadHashCommandChangesNothing) {
  // 37 is the quad hash opcode seen in the headers above, so the engine fails that command.
  QueueBoard b("fault_pe_cqp_error = 37\n");
  ASSERT_TRUE(b.ok());
  qrdx_qhash_table_entry_info entry{};
  entry.entry_type = 2;
  entry.manage = 1;
  ASSERT_EQ(b.dev->ah_ops->qrdx_manage_quad_hash_table_entry(b.dev->cqp, &entry, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_MANAGE_QHASH_TABLE_ENTRY), QUARV_ERR_CONTROL_COMMAND);
  // The failed add left the quad hash table empty.
  EXPECT_EQ(b.Counter("nic0.pe.qhash_entries"), 0u);
}

}  // namespace
