// Steerix flow steering on a second-generation controller: the two hashes (checked against the
// simulated table's own), the start of each mode, the input mask's field bits and refusals, the
// perfect and signature adds with their commands, the erase through a look-up, and the
// re-initialisation giving up on a busy or never-ready table.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "controller/xarn/xarn_steerix.h"
#include "sim/nic/xarn/xarn_steerix.h"
#include "tests/controller/xarn/xvbe_board.h"

namespace {

using xarn_test::Access;
using xarn_test::WritesTo;
using xarn_test::XvbeBoard;
using xarn_test::XvbeOptions;

// Numeric statuses expected from the Steerix calls: kRefused for a rejected input or mask,
// kTableFailed from a re-initialisation that gives up.
constexpr int32_t kRefused = -4, kTableFailed = -23;

// Extra keys are appended to the default options, so a test can switch on a simulated fault.
std::unique_ptr<xarn_test::XarnBoard> Board(const std::string &keys = "") {
  XvbeOptions o;
  o.keys += keys;
  return XvbeBoard(o);
}

// Copies the first eleven 32-bit words of the input, the layout both the driver hashes and the
// simulator's hashes are checked over.
void Words(const xarn_strx_input &input, uint32_t (&words)[11]) { std::memcpy(words, &input, sizeof(words)); }

xarn_strx_input RandomInput(std::mt19937 &random) {
  xarn_strx_input input;
  uint32_t words[11];
  // The generator is seeded with a fixed value, so every run hashes the same 1000 inputs.
  for (uint32_t &w : words) w = static_cast<uint32_t>(random());
  std::memcpy(&input, words, sizeof(input));
  return input;
}

// A TCP flow 192.168.1.10:1234 -> 192.168.1.20:80 as the module builds it: network order fields.
xarn_strx_input TcpInput() {
  xarn_strx_input input;
  std::memset(&input, 0, sizeof(input));
  input.flow_type = XARN_STRX_FLOW_TCP;
  input.first_address[0] = __builtin_bswap32(0xC0A8010A);
  input.second_address[0] = __builtin_bswap32(0xC0A80114);
  input.first_port = __builtin_bswap16(1234);
  input.second_port = __builtin_bswap16(80);
  input.flex = __builtin_bswap16(0x0800);
  return input;
}

// Matches on everything but pool, VLAN and bucket hash.
xarn_strx_input PerfectMask() {
  xarn_strx_input mask;
  std::memset(&mask, 0xFF, sizeof(mask));
  mask.pool = 0;
  mask.vlan = 0;
  mask.bucket_hash = 0;
  return mask;
}

TEST(XarnSteerixTest, HashesStayInTheirBitsAndAgreeWithTheHardware) {
  std::mt19937 random(20261216);
  for (int n = 0; n < 1000; ++n) {
    SCOPED_TRACE(n);
    xarn_strx_input input = RandomInput(random);
    uint32_t words[11];
    Words(input, words);
    // word 0 and the common word are the two values the signature hash takes. The simulator gets
    // the full eleven words and both keys and must give the same result.
    const uint32_t signature = xarn_strx_compute_signature_hash_xvbe(words[0], xarn_strx_common_word(&input));
    ASSERT_EQ(signature & 0x80008000u, 0u) << "bits 15 and 31 never set";
    ASSERT_EQ(signature, sim::XarnSteerix::SignatureHash(words, XARN_STRX_BUCKET_KEY, XARN_STRX_SIGNATURE_KEY));
    xarn_strx_input mask = RandomInput(random);
    // The mask's bucket field is cleared so that the incoming bucket_hash does not take part in
    // the masked hash.
    mask.bucket_hash = 0;
    xarn_strx_masked_bucket_hash_xvbe(&input, &mask);
    ASSERT_LT(input.bucket_hash, 0x2000u) << "13 bits";
    Words(input, words);
    words[10] &= 0xFFFF;  // the hardware hashes the masked input with its bucket field still 0
    ASSERT_EQ(input.bucket_hash, sim::XarnSteerix::BucketHash(words, XARN_STRX_BUCKET_KEY));
  }
  xarn_strx_input zero, all_ones;
  std::memset(&zero, 0, sizeof(zero));
  std::memset(&all_ones, 0xFF, sizeof(all_ones));
  all_ones.bucket_hash = 0;
  zero.bucket_hash = 0x1234;  // masked away before the hash
  // With every field but the bucket zero and the bucket masked out, the hashed input is all zero
  // and gives 0. A surviving 0x1234 would show that the bucket field had been hashed.
  xarn_strx_masked_bucket_hash_xvbe(&zero, &all_ones);
  EXPECT_EQ(zero.bucket_hash, 0u);
  // The input word takes part beyond its flow type: a different VLAN moves the signature.
  EXPECT_NE(xarn_strx_compute_signature_hash_xvbe(0x0200, 0x12345678), xarn_strx_compute_signature_hash_xvbe(0x00050200, 0x12345678));
}

TEST(XarnSteerixTest, EachModeStartsWithBothKeysAndWaitsForTheTable) {
  struct Case {
    const char *name;
    int32_t (*start)(xarn_hw *, uint32_t);
    uint32_t control;
    // The perfect mode leaves the field mask at 0, and the signature mode writes 7.
    uint32_t field_mask;
  } cases[] = {
      {"perfect", xarn_init_strx_perfect_xvbe, 0x4A067F3B, 0},
      {"signature", xarn_init_strx_signature_xvbe, 0x4A06000B, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Board();
    ASSERT_TRUE(b->ok()) << b->error();
    const uint64_t started = b->NowUs();
    ASSERT_EQ(c.start(b->hw.get(), 3), XARN_SUCCESS);
    // The control value is compared whole, so a change to any mode bit or the completion bit fails
    // both cases.
    EXPECT_EQ(b->Bar0(XARN_STRX_CONTROL), c.control) << "the word written and the done bit";
    EXPECT_GE(b->NowUs() - started, 1000u) << "the table takes a millisecond";
    EXPECT_EQ(b->Bar0(XARN_STRX_BUCKET_KEY_REG), 0x3DAD14E2u);
    EXPECT_EQ(b->Bar0(XARN_STRX_SIGNATURE_KEY_REG), 0x174D3614u);
    EXPECT_EQ(b->Bar0(XARN_STRX_FIELD_MASK), c.field_mask);
    EXPECT_FALSE(b->Logged("poll time exceeded"));
  }
}

TEST(XarnSteerixTest, TheInputMaskSetsItsFieldBitsOrRefusesBeforeAnyWrite) {
  struct Case {
    const char *name;
    uint8_t pool, flow;
    uint16_t vlan, flex, first_port;  // host order
    int32_t status;
    uint32_t field_mask;
    const char *text;
  } cases[] = {
      {"pool 0, VLAN identifier", 0, 3, 0x0FFF, 0xFFFF, 0xFFFF, XARN_SUCCESS, 0x26, nullptr},
      {"everything compared", 0x7F, 3, 0xEFFF, 0xFFFF, 0xFFFF, XARN_SUCCESS, 0x20, nullptr},
      {"VLAN priority only", 0x7F, 3, 0xE000, 0xFFFF, 0xFFFF, XARN_SUCCESS, 0x21, nullptr},
      {"no VLAN, no flex", 0x7F, 3, 0x0000, 0x0000, 0xFFFF, XARN_SUCCESS, 0x33, nullptr},
      {"CFI bit ignored", 0x7F, 3, 0xFFFF, 0xFFFF, 0xFFFF, XARN_SUCCESS, 0x20, nullptr},
      {"no flow type, no ports", 0x7F, 4, 0xEFFF, 0xFFFF, 0, XARN_SUCCESS, 0x28, nullptr},
      {"VLAN 0x0F00", 0, 3, 0x0F00, 0xFFFF, 0xFFFF, kRefused, 0, "Error on VLAN mask"},
      {"part of a pool", 0x0F, 3, 0xEFFF, 0xFFFF, 0xFFFF, kRefused, 0, "Error on vm pool mask"},
      {"half a flow type", 0x7F, 1, 0xEFFF, 0xFFFF, 0xFFFF, kRefused, 0, "Error on flow type mask"},
      {"ports without flow type", 0x7F, 0, 0xEFFF, 0xFFFF, 0x00FF, kRefused, 0, "Error on src/dst port mask"},
      {"half the flex word", 0x7F, 3, 0xEFFF, 0x00FF, 0xFFFF, kRefused, 0, "Error on flexible byte mask"},
  };
  auto b = Board();
  ASSERT_TRUE(b->ok()) << b->error();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The field mask is preset and the access record emptied, so a refused call can be shown to
    // write nothing at all and a successful one to write its own value.
    b->SetBar0(XARN_STRX_FIELD_MASK, 0xFFFF);
    xarn_strx_input mask;
    std::memset(&mask, 0xFF, sizeof(mask));
    mask.pool = c.pool;
    mask.flow_type = c.flow;
    mask.vlan = __builtin_bswap16(c.vlan);
    mask.flex = c.flex;
    // The port and VLAN masks are given in network order like the input. second_port takes the
    // host value unswapped, which changes nothing for 0xFFFF and 0.
    mask.first_port = __builtin_bswap16(c.first_port);
    mask.second_port = c.first_port;
    mask.bucket_hash = 0;
    b->TakeAccesses();
    ASSERT_EQ(xarn_strx_set_input_mask_xvbe(b->hw.get(), &mask), c.status);
    if (c.status != XARN_SUCCESS) {
      EXPECT_TRUE(b->Writes().empty());
      // The logged refusal has two spaces after the function name's colon.
      EXPECT_TRUE(b->Logged(std::string("xarn_strx_set_input_mask_xvbe:  ") + c.text));
      continue;
    }
    EXPECT_EQ(b->Bar0(XARN_STRX_FIELD_MASK), c.field_mask);
    // The memset to 0xFF compares every address bit, and a compared bit is written as 0 in the
    // address mask registers.
    EXPECT_EQ(b->Bar0(XARN_STRX_FIRST_ADDRESS_MASK), 0u) << "every address bit compared";
    EXPECT_EQ(b->Bar0(XARN_STRX_SECOND_ADDRESS_MASK), 0u);
  }
}

TEST(XarnSteerixTest, PortMasksGoInBitReversedAndInverted) {
  auto b = Board();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_strx_input mask = PerfectMask();
  mask.first_port = __builtin_bswap16(0xFF00);  // the high byte of the source port
  mask.second_port = __builtin_bswap16(0x0001);
  // Each port mask is bit-reversed within its 16 bits. The source 0xFF00 becomes 0x00FF in the low
  // half, and the destination 0x0001 becomes 0x8000 in the high half, giving 0x800000FF. The
  // registers take the inverse, ~0x800000FF = 0x7FFFFF00, with the same value in both.
  EXPECT_EQ(xarn_strx_mask_ports(&mask), 0x800000FFu);
  ASSERT_EQ(xarn_strx_set_input_mask_xvbe(b->hw.get(), &mask), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_STRX_PORT_MASK), 0x7FFFFF00u);
  EXPECT_EQ(b->Bar0(XARN_STRX_PORT_MASK2), 0x7FFFFF00u);
}

TEST(XarnSteerixTest, APerfectFilterToTheDropQueueIsStoredUnderItsSoftIdentifierAndErased) {
  auto b = Board();
  ASSERT_TRUE(b->ok()) << b->error();
  ASSERT_EQ(xarn_init_strx_perfect_xvbe(b->hw.get(), 3), XARN_SUCCESS);
  xarn_strx_input input = TcpInput(), mask = PerfectMask();
  b->TakeAccesses();
  ASSERT_EQ(xarn_strx_add_perfect_filter_xvbe(b->hw.get(), &input, &mask, 5, 127), XARN_SUCCESS);
  // Adding the filter rewrites the caller's mask: its flow type goes from 0xFF to 7.
  EXPECT_EQ(mask.flow_type, 7u);
  const std::vector<Access> accesses = b->TakeAccesses();
  const std::vector<Access> hash = WritesTo(accesses, XARN_STRX_HASH), command = WritesTo(accesses, XARN_STRX_COMMAND);
  ASSERT_EQ(hash.size(), 1u);
  // The hash register carries the soft identifier in its upper 16 bits and the bucket hash that
  // the add left in input in its lower bits.
  EXPECT_EQ(hash[0].value, 5u << 16 | input.bucket_hash);
  ASSERT_EQ(command.size(), 1u);
  EXPECT_EQ(command[0].value, 0x007F8A49u) << "add, drop bit 9, TCP, queue 127, pool 0";
  // 0x27 is bit 0x20 plus the pool (0x04) and both VLAN parts (0x03), which PerfectMask leaves
  // uncompared.
  EXPECT_EQ(b->Bar0(XARN_STRX_FIELD_MASK), 0x27u);
  EXPECT_EQ(b->Bar0(XARN_STRX_FIRST_ADDRESS), 0x0A01A8C0u) << "192.168.1.10 as its bytes arrive";
  // The destination port goes in the upper half and the source port in the lower, both as host
  // values.
  EXPECT_EQ(b->Bar0(XARN_STRX_PORTS), 80u << 16 | 1234u);
  // The flex word lands in the upper half in the byte order it was stored (0x0800 swapped), with
  // the VLAN of 0 in the lower half.
  EXPECT_EQ(b->Bar0(XARN_STRX_VLAN_FLEX), 0x00080000u);
  EXPECT_EQ(b->Counter("nic0.steerix.filters"), 1u);
  EXPECT_EQ(b->Bar0(XARN_STRX_COUNT_FIRST), 1u);

  // The erase looks the filter up by input and soft identifier. A wrong identifier still returns
  // success but removes nothing.
  ASSERT_EQ(xarn_strx_erase_perfect_filter_xvbe(b->hw.get(), &input, 6), XARN_SUCCESS);
  EXPECT_EQ(b->Counter("nic0.steerix.filters"), 1u) << "soft identifier 6 names no filter";
  ASSERT_EQ(xarn_strx_erase_perfect_filter_xvbe(b->hw.get(), &input, 5), XARN_SUCCESS);
  EXPECT_EQ(b->Counter("nic0.steerix.filters"), 0u);
}

TEST(XarnSteerixTest, PerfectFiltersRefuseFlowTypesAndPortsTheyCannotMatch) {
  struct Case {
    const char *name;
    uint8_t flow;
    bool ports;
    int32_t status;
    uint8_t mask_flow;
  } cases[] = {
      {"flow type 8", 8, false, kRefused, 0xFF},   {"other IP with ports", 0, true, kRefused, 4},
      {"other IP", 0, false, XARN_SUCCESS, 4},     {"SCTP with ports", 3, true, kRefused, 0xFF},
      {"UDP over IPv6", 5, true, XARN_SUCCESS, 7},
  };
  auto b = Board();
  ASSERT_TRUE(b->ok()) << b->error();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    xarn_strx_input input = TcpInput(), mask = PerfectMask();
    input.flow_type = c.flow;
    if (!c.ports) input.first_port = input.second_port = 0;
    // For the other-IP cases the mask stops comparing ports, so the result depends on whether the
    // input itself carries ports.
    if (c.mask_flow == 4) mask.first_port = mask.second_port = 0;  // no ports to compare
    b->TakeAccesses();
    EXPECT_EQ(xarn_strx_add_perfect_filter_xvbe(b->hw.get(), &input, &mask, 1, 2), c.status);
    EXPECT_EQ(mask.flow_type, c.mask_flow);
    EXPECT_EQ(WritesTo(b->TakeAccesses(), XARN_STRX_COMMAND).size(), c.status == XARN_SUCCESS ? 1u : 0u);
  }
}

TEST(XarnSteerixTest, SignatureFiltersTakeOnlyTheFlowTypesTheyCanHash) {
  auto b = Board();
  ASSERT_TRUE(b->ok()) << b->error();
  for (uint32_t flow = 0; flow <= 8; ++flow) {
    SCOPED_TRACE(flow);
    // Flow types 0, 4 and 8 are refused. The add hashes only word0's flow type, so VLAN and pool
    // can hold any value.
    const bool accepted = flow != 0 && flow != 4 && flow != 8;
    b->TakeAccesses();
    const uint32_t word0 = 0xABCD0000u | flow << 8 | 0x55;  // VLAN and pool play no part
    ASSERT_EQ(xarn_strx_add_signature_filter_xvbe(b->hw.get(), word0, 0x12345678, 9), accepted ? XARN_SUCCESS : kRefused);
    const std::vector<Access> accesses = b->TakeAccesses();
    if (!accepted) {
      EXPECT_TRUE(accesses.empty()) << "nothing written";
      EXPECT_TRUE(b->Logged("xarn_strx_add_signature_filter_xvbe:  Error on flow type input\n"));
      continue;
    }
    const std::vector<Access> hash = WritesTo(accesses, XARN_STRX_HASH), command = WritesTo(accesses, XARN_STRX_COMMAND);
    ASSERT_EQ(hash.size(), 1u);
    EXPECT_EQ(hash[0].value, xarn_strx_compute_signature_hash_xvbe(flow << 8, 0x12345678));
    ASSERT_EQ(command.size(), 1u);
    // Flow type goes in from bit 5 and the queue from bit 16. Flow 1 with queue 9, for example,
    // gives 0x8809 | 0x20 | 0x90000 = 0x00098829.
    EXPECT_EQ(command[0].value, 0x8809u | flow << 5 | 9u << 16);
  }
}

TEST(XarnSteerixTest, ReinitialisationGivesUpOnATableThatDoesNotFinish) {
  struct Case {
    const char *name;
    const char *keys;
    const char *text;
    uint64_t min_us, max_us;
    bool clears;
  } cases[] = {
      {"busy command", "fault_steerix_busy = 1\n",
       "xarn_reinit_strx_tables_xvbe: Steerix previous command isn't complete, aborting table re-initialization.\n", 100,
       200, false},
      {"never ready", "fault_steerix_init_stuck = 1\n", "xarn_reinit_strx_tables_xvbe: Steerix Signature poll time exceeded!\n",
       10000, 11000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Board(c.keys);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_strx_input input = TcpInput(), mask = PerfectMask();
    // A filter is added first so the re-initialisation has table content to clear.
    ASSERT_EQ(xarn_strx_add_perfect_filter_xvbe(b->hw.get(), &input, &mask, 1, 2), XARN_SUCCESS);
    // Discards the add's accesses so only the re-initialisation's writes to the table word are
    // counted.
    b->TakeAccesses();
    const uint64_t started = b->NowUs();
    EXPECT_EQ(xarn_reinit_strx_tables_xvbe(b->hw.get()), kTableFailed);
    const uint64_t waited = b->NowUs() - started;
    EXPECT_GE(waited, c.min_us);
    EXPECT_LT(waited, c.max_us);
    EXPECT_TRUE(b->Logged(c.text));
    EXPECT_EQ(WritesTo(b->TakeAccesses(), XARN_STRX_TABLE_WORD).size(), c.clears ? 1u : 0u);
    if (c.clears) {
      // Starting a mode waits as long and says so, but has no result to give.
      ASSERT_EQ(xarn_init_strx_perfect_xvbe(b->hw.get(), 3), XARN_SUCCESS);
      EXPECT_TRUE(b->Logged("xarn_strx_enable_xvbe: Steerix poll time exceeded!\n"));
    }
  }
  // Without a fault the same sequence clears the table and reports it ready.
  auto b = Board();
  ASSERT_TRUE(b->ok()) << b->error();
  ASSERT_EQ(xarn_init_strx_perfect_xvbe(b->hw.get(), 3), XARN_SUCCESS);
  xarn_strx_input input = TcpInput(), mask = PerfectMask();
  ASSERT_EQ(xarn_strx_add_perfect_filter_xvbe(b->hw.get(), &input, &mask, 1, 2), XARN_SUCCESS);
  ASSERT_EQ(b->Counter("nic0.steerix.filters"), 1u);
  EXPECT_EQ(xarn_reinit_strx_tables_xvbe(b->hw.get()), XARN_SUCCESS);
  EXPECT_EQ(b->Counter("nic0.steerix.filters"), 0u);
  // The control register after re-initialisation equals the value the perfect mode start wrote, so
  // the re-initialisation leaves the mode bits as they were.
  EXPECT_EQ(b->Bar0(XARN_STRX_CONTROL), 0x4A067F3Bu) << "the mode kept";
}

}  // namespace
