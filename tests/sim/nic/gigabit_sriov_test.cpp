// The simulated SR-IOV capability of the server controller: what it shows a PF driver, which of
// its words take writes, the VF enable count, and the checks of its board keys.
#include "sim/nic/gigabit/gigabit_sriov.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using S = sim::GigabitSriov;

class SriovBoard : public nic_test::NicBoard {
 public:
  explicit SriovBoard(const std::string &nic_lines)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + nic_lines) {}
  sim::PciFunction &Pf() { return *board.machine().FindPciFunction({0, 1, 0, 0}); }
};

TEST(GigabitSriovModelTest, TheCapabilityShowsTheVfsAndKeepsWhatTheDriverSets) {
  SriovBoard b("gigabit = server\nfunctions = 2\nvf_functions = 3\nvf_bar0 = 0xF0000000\nvf_bar3 = 0xF0104000\n");
  ASSERT_TRUE(b.ok) << b.error;
  sim::PciFunction &pf = b.Pf();
  EXPECT_EQ(pf.ConfigRead(S::kCapability, 4), 0x00010010u);
  EXPECT_EQ(pf.ConfigRead(S::kInitialVfs, 4), 0x00030003u);
  EXPECT_EQ(pf.ConfigRead(S::kFirstVfOffset, 4), 0x00010002u) << "stride 1, first VF after both PFs";
  EXPECT_EQ(pf.ConfigRead(S::kVfDeviceId, 2), 0x10CAu);
  EXPECT_EQ(pf.ConfigRead(S::kVfBar0, 4), 0xF0000000u);
  EXPECT_EQ(pf.ConfigRead(S::kVfBar3, 4), 0xF0104000u);
  EXPECT_EQ(pf.ConfigRead(S::kSystemPageSize, 4), 1u);

  pf.ConfigWrite(S::kNumVfs, 4, 0xFFFF0002);
  EXPECT_EQ(pf.ConfigRead(S::kNumVfs, 4), 2u) << "the dependency link is read-only";
  pf.ConfigWrite(S::kControl, 4, 0xFFFFFFFF);
  EXPECT_EQ(pf.ConfigRead(S::kControl, 4), 0x19u);
  pf.ConfigWrite(S::kControl, 2, 0x19);
  EXPECT_EQ(b.board.machine().counters()["nic0.sriov.enables"], 1u) << "an enable that stays on counts once";
  pf.ConfigWrite(S::kControl, 2, 0x18);
  pf.ConfigWrite(S::kControl, 2, 0x19);
  EXPECT_EQ(b.board.machine().counters()["nic0.sriov.enables"], 2u);
  pf.ConfigWrite(S::kVfBar0, 4, 0xFFFFFFFF);
  EXPECT_EQ(pf.ConfigRead(S::kVfBar0, 4), 0xFFFFC000u);
  // The PF's pool mode register keeps what is written.
  b.Registers().Write(S::kMultipleQueueControl, 3);
  EXPECT_EQ(b.Registers().Read(S::kMultipleQueueControl), 3u);
}

uint32_t ReadBus(sim::Machine &machine, uint64_t address) {
  uint32_t value = 0;
  machine.ReadPhysical(address, &value, sizeof(value));
  return value;
}

void WriteBus(sim::Machine &machine, uint64_t address, uint32_t value) {
  machine.WritePhysical(address, &value, sizeof(value));
}

TEST(GigabitSriovModelTest, AVfAppearsWhenEnabledWithItsRangesInTheVfBars) {
  SriovBoard b("gigabit = server\nvf_functions = 2\nvf_bar0 = 0xF0000000\nvf_bar3 = 0xF0100000\npf_agent = 0\n");
  ASSERT_TRUE(b.ok) << b.error;
  sim::Machine &machine = b.board.machine();
  sim::PciFunction &pf = b.Pf(), &vf1 = *machine.FindPciFunction({0, 1, 0, 2});
  sim::NicRegisterFile &vf1_file = b.Registers(1, 0, 2);
  vf1_file.Write(0x0000, 0x600D);  // VF 1's CTRL keeps what is written
  EXPECT_EQ(vf1.ConfigRead(0x00, 4), 0xFFFFFFFFu) << "no VF before VF enable";
  EXPECT_NE(ReadBus(machine, 0xF7E00000 + 2 * 0x40000), 0x600Du) << "its own BAR decodes nothing";

  pf.ConfigWrite(S::kNumVfs, 2, 1);
  pf.ConfigWrite(S::kControl, 2, 0x19);
  EXPECT_EQ(vf1.ConfigRead(0x00, 4), 0xFFFFFFFFu) << "NumVFs 1 leaves VF 1 out";
  EXPECT_NE(machine.FindPciFunction({0, 1, 0, 1})->ConfigRead(0x00, 4), 0xFFFFFFFFu);

  pf.ConfigWrite(S::kNumVfs, 2, 2);
  EXPECT_NE(vf1.ConfigRead(0x00, 4), 0xFFFFFFFFu);
  // Each VF has one 16 KB step of VF BAR 0 and two of VF BAR 3 (system page size 4 KB).
  vf1_file.Write(0x0000, 0x600D);
  EXPECT_EQ(ReadBus(machine, 0xF0000000 + 0x4000), 0x600Du);
  WriteBus(machine, 0xF0100000 + 2 * 0x4000 + 8, 0x12345678);
  EXPECT_EQ(ReadBus(machine, 0xF0100000 + 2 * 0x4000 + 8), 0x12345678u);
  EXPECT_NE(ReadBus(machine, 0xF0100000 + 8), 0x12345678u) << "VF 0's table is its own";

  // A larger system page size spreads the VFs by pages.
  pf.ConfigWrite(S::kSystemPageSize, 4, 8);
  EXPECT_EQ(ReadBus(machine, 0xF0000000 + 0x8000), 0x600Du);
  // Without VF memory space the ranges go; without VF enable the VF goes.
  pf.ConfigWrite(S::kControl, 2, 0x11);
  EXPECT_NE(ReadBus(machine, 0xF0000000 + 0x8000), 0x600Du);
  EXPECT_NE(vf1.ConfigRead(0x00, 4), 0xFFFFFFFFu);
  pf.ConfigWrite(S::kControl, 2, 0x18);
  EXPECT_EQ(vf1.ConfigRead(0x00, 4), 0xFFFFFFFFu);
}

TEST(GigabitSriovModelTest, OnlyTheServerPartHasItAndItsBarsMustFit) {
  SriovBoard pcie("gigabit = pcie\n");
  ASSERT_TRUE(pcie.ok) << pcie.error;
  EXPECT_EQ(pcie.Pf().ConfigRead(S::kCapability, 4), 0u);
  for (const char *key : {"vf_bar0 = 0xF0001000\n", "vf_bar3 = 0x100000000\n"}) {
    SriovBoard bad(std::string("gigabit = server\nvf_functions = 1\n") + key);
    EXPECT_FALSE(bad.ok) << key;
    EXPECT_NE(bad.error.find("16 KB boundary"), std::string::npos) << bad.error;
  }
}

}  // namespace
