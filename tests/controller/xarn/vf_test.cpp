// The virtual function's MAC operations: the register translation, the reset exchange with the PF
// (the simulated PF stand-in, or a scripted mailbox where the reply must be one the stand-in does
// not give), the address, multicast, VLAN and API messages, and the multicast hash.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "controller/xarn/xarn_rx_filters.h"
#include "tests/controller/xarn/xarn_vf_board.h"
#include "tests/controller/xarn/xvbe_board.h"

namespace xarn_test {
namespace {

// Expected PF offsets for VF registers. Some depend on the VF number: 0x00000 of VF 5 becomes
// 0x300 + 4 * 5 = 0x314, the register StartVfReset writes, and 0x0101C of VF 2 becomes 0x1000 +
// 0x40 * 2 + 0x1C = 0x109C. Others map the same for every VF: 0x00010 becomes 0x042A4 for VF 0 and
// VF 63, while 0x00008, 0x03190 and 0x042A4 stay put.
TEST(XarnVfTranslation, VfRegistersMapToThePfMirrorsOfTheirNumber) {
  struct Case {
    uint32_t reg, vf, pf;
  } cases[] = {
      {0x01000, 17, 0x0D100}, {0x02000, 17, 0x07100}, {0x00010, 0, 0x042A4},  {0x00010, 63, 0x042A4},
      {0x00204, 2, 0x13084},  {0x00000, 5, 0x00314},  {0x00008, 9, 0x00008},  {0x03190, 9, 0x03190},
      {0x00110, 3, 0x00F0C},  {0x00114, 3, 0x04D0C},  {0x00140, 1, 0x04E04},  {0x0023C, 1, 0x1307C},
      {0x00240, 1, 0x00240},  {0x002FC, 63, 0x04CFC}, {0x00300, 2, 0x0EA08},  {0x010E8, 15, 0x01FE8},
      {0x010C0, 16, 0x0D0C0}, {0x0101C, 2, 0x0109C},  {0x01024, 1, 0x0D060},  {0x01034, 1, 0x0D05C},
      {0x0102C, 1, 0x0102C},  {0x020F8, 1, 0x061F8},  {0x02014, 1, 0x02014},  {0x0201C, 2, 0x08308},
      {0x02020, 2, 0x08410},  {0x02024, 2, 0x08414},  {0x01100, 1, 0x01100},  {0x042A4, 7, 0x042A4},
  };
  // On failure, the register is printed in hex and the VF number in decimal.
  for (const Case &c : cases)
    EXPECT_EQ(xarn_vf_register_to_pf_offset(c.reg, c.vf), c.pf) << std::hex << c.reg << " of VF " << std::dec << c.vf;
}

// The hash comes from the address's last two bytes, 0x34 then 0x12. Type 0 expects (0x12 << 4 |
// 0x34 >> 4) = 0x123. Type 3 expects (0x1234) & 0xFFF = 0x234. Type 4 is outside the table and
// yields 0.
TEST(XarnVfHash, FilterTypesTakeTheirTwelveBits) {
  // A value-initialised record, so only mc_filter_type differs between cases.
  xarn_hw hw{};
  const uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, 0x34, 0x12};
  struct Case {
    uint32_t type, hash;
  } cases[] = {{0, 0x123}, {1, 0x246}, {2, 0x48D}, {3, 0x234}, {4, 0}};
  for (const Case &c : cases) {
    hw.mac.mc_filter_type = c.type;
    EXPECT_EQ(xarn_mta_vector(&hw, address), c.hash) << c.type;
  }
}

// The file's three constant answers and its link set-up, which a VF leaves to its PF, touch
// neither the record nor a register (the record's handle is no handle).
TEST(XarnVfAnswers, ConstantsWithoutSideEffects) {
  xarn_hw hw;
  // Filling with 0x5A makes any write to the record show up in the memcmp at the end. It also
  // gives adapter a garbage value, so a register access would not go through a working handle.
  std::memset(&hw, 0x5A, sizeof(hw));
  std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(&hw), reinterpret_cast<uint8_t *>(&hw) + sizeof(hw));
  EXPECT_EQ(xarn_answer_eight_vf(&hw), 8u);
  EXPECT_EQ(xarn_answer_eight_again_vf(&hw), 8u);
  EXPECT_EQ(xarn_answer_zero_vf(&hw), 0u);
  EXPECT_EQ(xarn_setup_mac_link_vf(&hw, XARN_LINK_SPEED_10GB_FULL, true), XARN_SUCCESS);
  EXPECT_EQ(std::memcmp(before.data(), &hw, sizeof(hw)), 0);
}

// The VF believes the port's link register only once a reply of the PF was clear to send since the
// last reset indication; until then (and when the PF refuses) it reports the link down.
TEST(XarnVfLink, TheLinkIsBelievedOnceThePfIsClearToSend) {
  XarnVfBoard b(2);
  ASSERT_TRUE(b.ok()) << b.board.error();
  // 0x042A4 is where the VF's offset 0x00010 lands, so this overrides the link status the VF
  // reads.
  b.board.answers[0x042A4] = XARN_VFLINKS_UP | 3u << XARN_VFLINKS_SPEED_SHIFT;  // the port: up at 10 Gb/s
  uint32_t speed = 0;
  bool up = true;
  // Before any reset the check succeeds but reports down. The speed still comes from the register:
  // 3 gives 10 Gb/s.
  EXPECT_EQ(xarn_check_link(b.hw(), &speed, &up, false), XARN_SUCCESS) << "no time-out yet, an empty buffer";
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, XARN_LINK_SPEED_10GB_FULL);

  ASSERT_EQ(xarn_reset_hw(b.hw()), XARN_SUCCESS);
  EXPECT_EQ(xarn_check_link(b.hw(), &speed, &up, false), XARN_SUCCESS);
  EXPECT_FALSE(up) << "the reset reply is not clear to send";
  ASSERT_EQ(xarn_set_vfta(b.hw(), 100, 0, true), XARN_SUCCESS);  // its reply is
  EXPECT_EQ(xarn_check_link(b.hw(), &speed, &up, false), XARN_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_FALSE(b.hw()->mac.vf_link_stale);
  // Zeroing the answer and draining the log lets the next check prove the confirmed link is kept
  // without a new read of 0x042A4.
  b.board.answers[0x042A4] = 0;
  b.board.TakeAccesses();
  EXPECT_EQ(xarn_check_link(b.hw(), &speed, &up, false), XARN_SUCCESS);
  EXPECT_TRUE(up) << "a confirmed link is not read again";
  for (const Access &a : b.board.TakeAccesses()) EXPECT_NE(a.offset, 0x042A4u);

  // A refusal without clear-to-send: the link stays down and the check says so.
  b.hw()->mac.vf_link_stale = true;
  b.board.answers[0x042A4] = XARN_VFLINKS_UP | 2u << XARN_VFLINKS_SPEED_SHIFT;
  b.PfSends({XARN_VT_MSGTYPE_NACK});
  EXPECT_EQ(xarn_check_link(b.hw(), &speed, &up, false), -1);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, XARN_LINK_SPEED_1GB_FULL);
}

TEST(XarnVfReset, TheStandInAnswersWithTheAddressAfterTheVfsOwnReset) {
  XarnVfBoard b(6);
  ASSERT_TRUE(b.ok()) << b.board.error();
  // limited_platform is set by default (see AVfWithoutItsOwnResetStillAsks). Clearing it makes the
  // reset path issue the function-level reset itself.
  b.hw()->mac.limited_platform = false;  // this record resets its function itself
  const uint64_t start = b.board.NowUs();
  ASSERT_EQ(xarn_reset_hw(b.hw()), XARN_SUCCESS);
  EXPECT_EQ(b.board.Counter("nic0.vf.resets"), 1u);
  EXPECT_EQ(b.board.Counter("nic0.pf_agent.messages"), 1u);
  EXPECT_EQ(0, std::memcmp(b.hw()->mac.permanent_addr, kVfMacBytes, 6));
  EXPECT_EQ(b.hw()->mac.mc_filter_type, 0u);
  // The mailbox time-out is set once the reset exchange succeeds. AResetThatNeverEndsSendsNothing
  // shows it stays 0 when the reset never finishes.
  EXPECT_EQ(b.hw()->mbx.timeout, 2000u);
  EXPECT_GE(b.board.NowUs() - start, 60000u) << "50 ms settle and 10 ms for the reply";
  EXPECT_NE(b.board.Bar0(0x700) & (1u << 6), 0u) << "the PF sees the reset event";
  EXPECT_TRUE(b.board.Logged("xarn_reset_hw_vf: Issuing a function level reset to MAC\n"));

  // Then the address, VLAN and API messages go through with clear-to-send.
  uint8_t address[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  EXPECT_EQ(xarn_set_rar(b.hw(), 0, address, 0, 1), XARN_SUCCESS);
  EXPECT_EQ(b.Word(0), 0xA0000002u);
  EXPECT_EQ(xarn_set_vfta(b.hw(), 100, 0, true), XARN_SUCCESS);
  EXPECT_EQ(xarn_negotiate_api_version_vf(b.hw(), 2), XARN_SUCCESS);
  EXPECT_EQ(b.hw()->api_version, 2u);
  EXPECT_EQ(xarn_set_max_frame_size_vf(b.hw(), 9000), XARN_SUCCESS);
  EXPECT_EQ(xarn_set_uc_addr_vf(b.hw(), 1, address), XARN_SUCCESS);
  // Six messages in all: the reset plus the five calls above.
  EXPECT_EQ(b.board.Counter("nic0.pf_agent.messages"), 6u);
}

TEST(XarnVfReset, AResetThatNeverEndsSendsNothing) {
  // With the reset stuck, no message is posted and the call returns XARN_ERR_RESET_FAILED.
  XarnVfBoard b(6, "fault_vf_reset_stuck = 1\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  b.hw()->mac.limited_platform = false;
  EXPECT_EQ(xarn_reset_hw(b.hw()), XARN_ERR_RESET_FAILED);
  EXPECT_EQ(b.board.Counter("nic0.pf_agent.messages"), 0u);
  EXPECT_EQ(b.hw()->mbx.timeout, 0u);
}

TEST(XarnVfReset, AVfWithoutItsOwnResetStillAsks) {
  XarnVfBoard b(6);
  ASSERT_TRUE(b.ok()) << b.board.error();
  ASSERT_TRUE(b.hw()->mac.limited_platform);
  EXPECT_EQ(xarn_reset_hw(b.hw()), XARN_SUCCESS);
  EXPECT_EQ(b.board.Counter("nic0.vf.resets"), 0u);
  EXPECT_EQ(b.board.Counter("nic0.pf_agent.messages"), 1u);
}

// A mailbox whose posted calls answer from a script: the replies the stand-in never gives.
struct ScriptedMailbox {
  // Static so that the plain function pointers installed in mbx.ops can reach the script. Read
  // takes replies front first, so a script needs one reply per read unless read_status is a
  // failure.
  static inline std::deque<std::vector<uint32_t>> replies;
  static inline std::vector<std::vector<uint32_t>> sent;
  static inline int32_t read_status = XARN_SUCCESS;
  static int32_t Write(xarn_hw *, uint32_t *msg, uint16_t size, uint16_t) {
    sent.emplace_back(msg, msg + size);
    return XARN_SUCCESS;
  }
  static int32_t Read(xarn_hw *, uint32_t *msg, uint16_t size, uint16_t) {
    if (read_status != XARN_SUCCESS) return read_status;
    std::vector<uint32_t> reply = replies.front();
    replies.pop_front();
    // Copies at most size words. Words the reply does not cover keep what the caller had in the
    // buffer.
    for (uint16_t i = 0; i < size && i < reply.size(); ++i) msg[i] = reply[i];
    return XARN_SUCCESS;
  }
  // Reporting a mailbox error from check_for_rst means no PF reset is ever seen.
  static int32_t NoReset(xarn_hw *, uint16_t) { return XARN_ERR_MBX; }
  // Replaces the three mailbox ops on the given record and forgets earlier sends, so each case
  // sees only its own traffic.
  static void Install(xarn_hw *hw, std::vector<std::vector<uint32_t>> script, int32_t status = XARN_SUCCESS) {
    replies.assign(script.begin(), script.end());
    sent.clear();
    read_status = status;
    hw->mbx.ops.write_posted = Write;
    hw->mbx.ops.read_posted = Read;
    hw->mbx.ops.check_for_rst = NoReset;
  }
};

TEST(XarnVfReset, AckAndNackBothStoreTheAddressAndFilterType) {
  XarnVfBoard b(1, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  struct Case {
    uint32_t word0;
    int32_t result;
    bool stored;
  } cases[] = {{0x80000001u, XARN_SUCCESS, true},
               {0x40000001u, XARN_SUCCESS, true},
               {0xA0000001u, XARN_SUCCESS, true},
               {0x80000002u, XARN_ERR_INVALID_MAC_ADDR, false},
               {0xC0000001u, XARN_ERR_INVALID_MAC_ADDR, false}};
  for (const Case &c : cases) {
    std::memset(b.hw()->mac.permanent_addr, 0, 6);
    b.hw()->mac.mc_filter_type = 0;
    ScriptedMailbox::Install(b.hw(), {{c.word0, 0x33221102u, 0x00005544u, 2u}});
    EXPECT_EQ(xarn_reset_hw(b.hw()), c.result) << std::hex << c.word0;
    ASSERT_EQ(ScriptedMailbox::sent.size(), 1u);
    // The reset request is the single word 1.
    EXPECT_EQ(ScriptedMailbox::sent[0], std::vector<uint32_t>{1u});
    const uint8_t expected[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(b.hw()->mac.permanent_addr, expected, 6) == 0, c.stored) << std::hex << c.word0;
    EXPECT_EQ(b.hw()->mac.mc_filter_type, c.stored ? 2u : 0u);
  }
  ScriptedMailbox::Install(b.hw(), {}, XARN_ERR_MBX);
  // An empty script is safe here only because Read returns the failure before touching the queue.
  EXPECT_EQ(xarn_reset_hw(b.hw()), XARN_ERR_MBX) << "a failed read is returned";
}

// The request is type 6 with the index 5 in bits 16 and up, then the address packed little-endian
// from word 1: 02 01 02 03 in 0x03020102 and 04 05 in 0x0504. A NACK for type 6 refuses with or
// without 0x20000000. With bit 16 also set, the reply is no longer that NACK and counts as
// success.
TEST(XarnVfMessages, ExtraAddressIsRefusedOnlyByAnExactNack) {
  XarnVfBoard b(1, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  uint8_t address[6] = {0x02, 1, 2, 3, 4, 5};
  struct Case {
    uint32_t word0;
    int32_t result;
  } cases[] = {{0x40000006u, XARN_ERR_PF_NACK}, {0x60000006u, XARN_ERR_PF_NACK}, {0x40010006u, XARN_SUCCESS},
               {0x80000006u, XARN_SUCCESS}};
  for (const Case &c : cases) {
    ScriptedMailbox::Install(b.hw(), {{c.word0, 0, 0}});
    EXPECT_EQ(xarn_set_uc_addr_vf(b.hw(), 5, address), c.result) << std::hex << c.word0;
    ASSERT_EQ(ScriptedMailbox::sent.size(), 1u);
    EXPECT_EQ(ScriptedMailbox::sent[0], (std::vector<uint32_t>{0x00050006u, 0x03020102u, 0x00000504u}));
  }
  ScriptedMailbox::Install(b.hw(), {{0x6u}});
  // A null address sends index 0 and two zero address words.
  EXPECT_EQ(xarn_set_uc_addr_vf(b.hw(), 0, nullptr), XARN_SUCCESS);
  EXPECT_EQ(ScriptedMailbox::sent[0], (std::vector<uint32_t>{6u, 0u, 0u})) << "no address: zero words";
}

TEST(XarnVfMessages, RefusedAddressRestoresThePermanentOne) {
  XarnVfBoard b(2, "pf_refuses_mac = 1\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  ASSERT_EQ(xarn_reset_hw(b.hw()), XARN_SUCCESS);
  uint8_t address[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  // current_addr is preset to the refused address so the check below shows it was put back to the
  // board's VF address.
  std::memcpy(b.hw()->mac.current_addr, address, 6);
  EXPECT_EQ(xarn_set_rar(b.hw(), 0, address, 0, 1), XARN_SUCCESS) << "a refusal is not a mailbox failure";
  EXPECT_EQ(0, std::memcmp(b.hw()->mac.current_addr, kVfMacBytes, 6));
}

TEST(XarnVfMessages, VlanReplyWithoutAckGivesItsNackBit) {
  XarnVfBoard b(1, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  ScriptedMailbox::Install(b.hw(), {{0x40000004u}});
  // The NACK bit itself, 0x40000000, is the return value. The request is type 4 with bit 16 set
  // for an add, then VLAN 42. The 9 is not among the words sent.
  EXPECT_EQ(xarn_set_vfta_vf(b.hw(), 42, 9, true), static_cast<int32_t>(0x40000000u));
  EXPECT_EQ(ScriptedMailbox::sent[0], (std::vector<uint32_t>{0x00010004u, 42u}));
  ScriptedMailbox::Install(b.hw(), {{0x80000004u}});
  EXPECT_EQ(xarn_set_vfta_vf(b.hw(), 42, 9, false), XARN_SUCCESS);
  // Clear-to-send alone, without ACK, refuses version 3 and leaves api_version at 0.
  ScriptedMailbox::Install(b.hw(), {{0x20000008u}});
  EXPECT_EQ(xarn_negotiate_api_version_vf(b.hw(), 3), XARN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(b.hw()->api_version, 0u);
}

// Hands out the list six bytes at a time and puts every address in pool 0.
uint8_t *NextAddress(xarn_hw *, uint8_t **cursor, uint32_t *pool) {
  uint8_t *address = *cursor;
  *cursor += 6;
  *pool = 0;
  return address;
}

// With filter type 3, address i hashes to (0x01 << 8 | i) & 0xFFF = 0x100 | i. Only the first 30
// of the 50 hashes are sent. Word 0 carries the count 30 in bits 16 and up, next to type 3. The
// hashes follow two per word, low half first.
TEST(XarnVfMessages, FiftyMulticastAddressesSendThirtyHashes) {
  XarnVfBoard b(4);
  ASSERT_TRUE(b.ok()) << b.board.error();
  ASSERT_EQ(xarn_reset_hw(b.hw()), XARN_SUCCESS);
  b.hw()->mac.mc_filter_type = 3;
  std::vector<uint8_t> list;
  for (uint32_t i = 0; i < 50; ++i) {
    const uint8_t address[6] = {0x01, 0x00, 0x5E, 0x00, static_cast<uint8_t>(i), 0x01};
    list.insert(list.end(), address, address + 6);
  }
  EXPECT_EQ(xarn_update_mc_addr_list(b.hw(), list.data(), 50, NextAddress, true), XARN_SUCCESS);
  EXPECT_EQ(b.Word(0) & 0x00FFFFFFu, 0x001E0003u) << "count 30";
  for (uint32_t i = 0; i < 30; ++i) {
    const uint32_t hash = (b.Word(1 + i / 2) >> (16 * (i % 2))) & 0xFFFF;
    EXPECT_EQ(hash, 0x100u | i) << i;
  }
  EXPECT_TRUE(b.board.Logged("xarn_update_mc_addr_list_vf: MC Addr Count = 50\n"));
  // 0x11D is address 29, the last one sent.
  EXPECT_TRUE(b.board.Logged("xarn_update_mc_addr_list_vf: Hash value = 0x11D\n"));
}

TEST(XarnVfStop, StopsItsOwnQueuesThroughItsMirrors) {
  XarnVfBoard b(2, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  // Bit 25 is set on the PF register that mirrors the VF's receive queue 0, queue 8 at 64 bytes
  // per queue.
  b.board.SetBar0(0x01028 + 64 * 8, 0x02000001u);  // the VF's receive queue 0 is the PF's queue 8
  b.board.TakeAccesses();
  EXPECT_EQ(xarn_stop_adapter(b.hw()), XARN_SUCCESS);
  EXPECT_TRUE(b.hw()->adapter_stopped);
  // The stop clears bit 25, leaving 1. It also writes 0x04000000 exactly once to the matching
  // 0x06028 register.
  EXPECT_EQ(b.board.Bar0(0x01028 + 64 * 8), 1u);
  auto writes = WritesTo(b.board.TakeAccesses(), 0x06028 + 64 * 8);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0x04000000u);
}

}  // namespace
}  // namespace xarn_test
