// The simulated gigabit security engines: the link-encryption registers kept on the chipset LAN
// and server layouts, the IPsec receive table (staging, store, read command, removal of the entry
// last read, busy time, the full table), the per-association transmit window, the clear bit, the
// device reset and the stuck-busy fault.
#include <gtest/gtest.h>

#include <string>

#include "sim/nic/gigabit/gigabit_security.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using S = sim::GigabitSecurity;

constexpr uint32_t kDeviceReset = 1u << 26;

struct SecurityBoard : nic_test::NicBoard {
  explicit SecurityBoard(const std::string &personality, const std::string &lines = "")
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nvendor_id = 0x8086\n"
                 "device_id = 0x1234\ngigabit = " + personality + "\n" + lines) {}
  uint32_t Read(uint32_t offset) { return Registers().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Registers().Write(offset, value); }
  uint32_t Count() { return Read(S::kRxCommand) >> S::kCountShift & 0x1FF; }
  bool Busy() { return (Read(S::kRxCommand) & S::kBusy) != 0; }
  // Stages an entry whose every field derives from `salt` and stores it.
  void Store(uint32_t salt, uint32_t flags = 0) {
    Write(S::kRxSalt, salt);
    Write(S::kRxSpi, salt + 1);
    for (uint32_t w = 0; w < S::kKeyWords; ++w) Write(S::kRxKey + 4 * w, salt * 16 + w);
    Write(S::kRxAddress + 12, salt + 2);
    Write(S::kRxCommand, S::kValid | flags);
    Advance(S::kBusyNs);
  }
  void Select(uint32_t index) { Write(S::kRxIndex, S::kReadCommand | index); }
};

TEST(GigabitSecurityModelTest, TheReceiveTableStoresReadsAndRemovesEntries) {
  SecurityBoard b("server");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(S::kRxSalt, 0x11);
  b.Write(S::kRxCommand, S::kValid | 0x1C);
  EXPECT_EQ(b.Count(), 1u);
  EXPECT_TRUE(b.Busy());
  b.Advance(S::kBusyNs - 100);
  EXPECT_TRUE(b.Busy());
  b.Advance(200);
  EXPECT_FALSE(b.Busy());
  b.Store(0x22);
  b.Store(0x33, 0x4);
  EXPECT_EQ(b.Count(), 3u);

  // A read command stages the entry and clears itself; past the entries in use it stages zeros.
  b.Select(1);
  EXPECT_EQ(b.Read(S::kRxIndex), 1u);
  EXPECT_EQ(b.Read(S::kRxSalt), 0x22u);
  EXPECT_EQ(b.Read(S::kRxSpi), 0x23u);
  EXPECT_EQ(b.Read(S::kRxKey + 8), 0x222u);
  EXPECT_EQ(b.Read(S::kRxAddress + 12), 0x24u);
  EXPECT_EQ(b.Read(S::kRxCommand) & (S::kValid | 0x1C), S::kValid);
  b.Select(0);
  EXPECT_EQ(b.Read(S::kRxCommand) & 0x1C, 0x1Cu);
  b.Select(7);
  EXPECT_EQ(b.Read(S::kRxSalt), 0u);
  EXPECT_EQ(b.Read(S::kRxCommand) & S::kValid, 0u);
  b.Write(S::kRxCommand, 0);
  EXPECT_EQ(b.Count(), 3u) << "nothing read: nothing removed";

  // Clearing the valid bit removes the entry last read; the later ones move down.
  b.Select(1);
  b.Write(S::kRxCommand, b.Read(S::kRxCommand) & ~S::kValid);
  EXPECT_EQ(b.Count(), 2u);
  EXPECT_TRUE(b.Busy());
  b.Select(1);
  EXPECT_EQ(b.Read(S::kRxSalt), 0x33u);
  b.Advance(S::kBusyNs);
  b.board.Save();
  EXPECT_EQ(b.Counter("nic0.ipsec.rx_entries"), 2u);

  // The clear bit empties the tables and clears itself; a device reset empties them too.
  b.Write(S::kControl, S::kClearTables | 3);
  EXPECT_EQ(b.Read(S::kControl), 3u);
  EXPECT_EQ(b.Count(), 0u);
  b.Store(0x44);
  b.Write(0x0000, kDeviceReset);
  EXPECT_EQ(b.Count(), 0u);
  b.Select(0);
  EXPECT_EQ(b.Read(S::kRxSalt), 0u);
}

TEST(GigabitSecurityModelTest, AFullTableDropsTheNextStore) {
  SecurityBoard b("server");
  ASSERT_TRUE(b.ok) << b.error;
  for (uint32_t i = 0; i < S::kAssociations; ++i) b.Store(i + 1);
  EXPECT_EQ(b.Count(), 256u);
  b.Store(0x999);
  EXPECT_EQ(b.Count(), 256u);
  b.Select(255);
  EXPECT_EQ(b.Read(S::kRxSalt), 256u);
}

TEST(GigabitSecurityModelTest, EachTransmitAssociationHasItsOwnSaltAndKey) {
  SecurityBoard b("server");
  ASSERT_TRUE(b.ok) << b.error;
  for (uint32_t index : {0u, 255u}) {
    b.Write(S::kTxIndex, index);
    b.Write(S::kTxSalt, 0x500 + index);
    for (uint32_t w = 0; w < S::kKeyWords; ++w) b.Write(S::kTxKey + 4 * w, 0x600 + index + w);
  }
  b.Write(S::kTxIndex, 0);
  EXPECT_EQ(b.Read(S::kTxSalt), 0x500u);
  EXPECT_EQ(b.Read(S::kTxKey + 12), 0x603u);
  b.Write(S::kTxIndex, 255);
  EXPECT_EQ(b.Read(S::kTxSalt), 0x5FFu);
  b.Write(S::kTxIndex, 1);
  EXPECT_EQ(b.Read(S::kTxSalt) | b.Read(S::kTxKey), 0u);
}

TEST(GigabitSecurityModelTest, TheLayoutsKeepTheirRegistersAndTheFaultHoldsTheBusyBit) {
  SecurityBoard lan("chipset_lan");
  ASSERT_TRUE(lan.ok) << lan.error;
  for (uint32_t offset : {0xB004u, 0xB020u, 0xB35Cu, 0xB3D0u, 0xB3E0u}) {
    lan.Write(offset, 0xA5A5A5A5u);
    EXPECT_EQ(lan.Read(offset), 0xA5A5A5A5u) << std::hex << offset;
  }
  lan.Write(S::kRxCommand, S::kValid);
  EXPECT_EQ(lan.Read(S::kRxCommand), 0u) << "no IPsec table on the chipset LAN";

  SecurityBoard pcie("pcie");
  ASSERT_TRUE(pcie.ok) << pcie.error;
  pcie.Write(0xB020, 1);
  EXPECT_EQ(pcie.Read(0xB020), 0u) << "no engine";

  SecurityBoard stuck("server", "fault_ipsec_busy_stuck = 1\n");
  ASSERT_TRUE(stuck.ok) << stuck.error;
  EXPECT_TRUE(stuck.Busy());
  stuck.Advance(1000000000);
  EXPECT_TRUE(stuck.Busy());
}

}  // namespace
