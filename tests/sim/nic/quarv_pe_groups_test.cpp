// The engine's steering rules on their own: which host memory a fragment reaches through its
// region, and where a send goes by the connection entries.
#include "sim/nic/quarv/quarv_pe_groups.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using sim::QuarvPeGroups;

// QuarvPeLocate's results, checked case by case. STag 0 passes the tagged offset through as the
// host address (0x1234 gives 0x1234) for any PD. A zero-based region adds the offset to its base,
// so 0xFFF gives 0x10FFF. A VA-based region subtracts its VA first, so 0x7010 gives 0x10000 + 0x10
// = 0x10010. A fragment fails if any byte falls outside the region, if the PD differs, or if the
// STag is unregistered, a window or absent.
TEST(QuarvPeGroupsTest, FragmentMustLieInsideARegisteredRegionOfItsPd) {
  sim::QuarvPeTables t;
  sim::QuarvPeStag zero_based;
  zero_based.pd = 3;
  zero_based.registered = true;
  zero_based.address = 0x10000;
  zero_based.length = 0x1000;
  // The table is keyed by STag number, so each variant below gets its own key.
  t.stags[0x100] = zero_based;
  // Each variant starts as a copy of zero_based, so it differs from that region only in the field
  // it sets.
  sim::QuarvPeStag va_based = zero_based;
  va_based.va_based = true;
  va_based.va = 0x7000;
  t.stags[0x101] = va_based;
  sim::QuarvPeStag unregistered = zero_based;
  unregistered.registered = false;
  t.stags[0x102] = unregistered;
  sim::QuarvPeStag window = zero_based;
  window.window = true;
  t.stags[0x103] = window;

  // One row per fragment: the PD it comes from, its STag, tagged offset and length, whether it
  // should resolve, and the host address expected when it does.
  const struct {
    const char *name;
    uint16_t pd;
    uint32_t stag;
    uint64_t tagged, length;
    bool ok;
    uint64_t address;
  } cases[] = {
      {"host memory by STag 0", 9, 0, 0x1234, 8, true, 0x1234},
      {"whole region", 3, 0x100, 0, 0x1000, true, 0x10000},
      {"last byte", 3, 0x100, 0xFFF, 1, true, 0x10FFF},
      {"one byte past the end", 3, 0x100, 0xFFF, 2, false, 0},
      {"offset at the end", 3, 0x100, 0x1000, 1, false, 0},
      {"offset that would wrap", 3, 0x100, ~uint64_t{0}, 2, false, 0},
      {"another PD", 4, 0x100, 0, 1, false, 0},
      {"VA-based from its VA", 3, 0x101, 0x7010, 16, true, 0x10010},
      {"VA-based below its VA", 3, 0x101, 0x6FFF, 1, false, 0},
      {"not registered", 3, 0x102, 0, 1, false, 0},
      {"a window", 3, 0x103, 0, 1, false, 0},
      {"no such STag", 3, 0x1FF, 0, 1, false, 0},
  };
  for (const auto &c : cases) {
    // The address is compared only when the case expects success, so its starting value never
    // matters for a failing case.
    uint64_t address = 0;
    EXPECT_EQ(sim::QuarvPeLocate(t, c.pd, c.stag, c.tagged, c.length, &address), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.name;
    }
  }
}

// Type-1 entry words as the builder writes them: ports in word 8, IPv4 addresses in words 40
// (remote) and 56 (local), bits 63:32.
std::array<uint64_t, 8> Connection(uint32_t qp, uint32_t local, uint16_t local_port, uint32_t remote,
                                   uint16_t remote_port, uint32_t manage = 1) {
  // Value-initialised so every word the builder does not set is zero.
  std::array<uint64_t, 8> wqe{};
  // Word 1 packs the QP number in bits 63:32, the local port in 31:16 and the remote port in 15:0.
  wqe[1] = uint64_t{qp} << 32 | uint64_t{local_port} << 16 | remote_port;
  wqe[5] = uint64_t{remote} << 32;
  wqe[7] = uint64_t{local} << 32;
  // Bit 61 carries `manage`: the test passes 1 to add an entry and 0 to remove one. The opcode
  // kQhash goes into bits 32 and up, next to the fixed bits 60 and 42.
  wqe[3] = uint64_t{manage} << 61 | 1ull << 60 | 1ull << 42 | uint64_t{QuarvPeGroups::kQhash} << 32;
  return wqe;
}

// Entries 4 and 8 are mirror tuples (A:5000 to A:6000 and back), so a send on either QP is
// delivered to the other. QP 9's peer is on address B, which `own` rejects. QP 10's peer A:9000 is
// ours, but no entry has 9000 as its local port. QP 11 has no entry, which yields kLoopback rather
// than kNoRoute.
TEST(QuarvPeGroupsTest, SendsFollowTheReversedConnectionToOwnAddresses) {
  sim::Machine machine;
  QuarvPeGroups g;
  // Accepts every QP number, so no Execute call here is refused for its QP.
  const auto any_qp = [](uint32_t) { return true; };
  constexpr uint32_t kA = 0x0A000001, kB = 0x0A000002;
  ASSERT_TRUE(g.Execute(machine, QuarvPeGroups::kQhash, Connection(4, kA, 5000, kA, 6000).data(), any_qp));
  ASSERT_TRUE(g.Execute(machine, QuarvPeGroups::kQhash, Connection(8, kA, 6000, kA, 5000).data(), any_qp));
  ASSERT_TRUE(g.Execute(machine, QuarvPeGroups::kQhash, Connection(9, kA, 7000, kB, 7000).data(), any_qp));
  ASSERT_TRUE(g.Execute(machine, QuarvPeGroups::kQhash, Connection(10, kA, 8000, kA, 9000).data(), any_qp));
  // Addresses count as ours only on kA, and port 7000 is excluded there.
  const auto own = [](uint32_t address, uint16_t port) { return address == kA && port != 7000; };
  uint32_t to = 0;
  EXPECT_EQ(g.RouteSend(4, own, &to), QuarvPeGroups::Route::kDeliver);
  EXPECT_EQ(to, 8u);
  EXPECT_EQ(g.RouteSend(8, own, &to), QuarvPeGroups::Route::kDeliver);
  EXPECT_EQ(to, 4u);
  EXPECT_EQ(g.RouteSend(9, own, &to), QuarvPeGroups::Route::kNoRoute) << "the remote end is not ours";
  EXPECT_EQ(g.RouteSend(10, own, &to), QuarvPeGroups::Route::kNoRoute) << "nobody listens on 9000";
  EXPECT_EQ(g.RouteSend(11, own, &to), QuarvPeGroups::Route::kLoopback) << "no entry of its own";
  // QP 12 would add the same local and remote tuples that QP 4 already holds, so Execute returns
  // false and adds nothing.
  EXPECT_FALSE(g.Execute(machine, QuarvPeGroups::kQhash, Connection(12, kA, 5000, kA, 6000).data(), any_qp))
      << "the same tuples twice";
  // Manage bit 0 removes QP 8's entry, which leaves QP 4 without a mirror.
  ASSERT_TRUE(g.Execute(machine, QuarvPeGroups::kQhash, Connection(8, kA, 6000, kA, 5000, 0).data(), any_qp));
  EXPECT_EQ(g.RouteSend(4, own, &to), QuarvPeGroups::Route::kNoRoute) << "the other end went";
  // The entries for QPs 4, 9 and 10 remain, so the count is 3.
  EXPECT_EQ(g.qhash_entries(), 3u);
}

}  // namespace
