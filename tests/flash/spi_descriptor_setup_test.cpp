// The descriptor-based controller set-up and the controller queries that go with it, on the
// driver's test board: a two-chip flash whose descriptor the machine's own builder wrote.
#include "flash/spi_descriptor_setup.h"

#include <gtest/gtest.h>

#include "sim/builders/default_flash.h"
#include "sim/builders/descriptor_builder.h"
#include "tests/flash/spi_driver_fixture.h"

namespace {

using spitest::kMiB;
using spitest::kSpiBar;

// The identifiers the two chips answer with, built from the manufacturer, type and capacity bytes
// given to the board below; for example 0xEF, 0x40, 0x14 gives 0xEF4014.
constexpr uint32_t kFirstId = 0xEF4014, kSecondId = 0xC22014;
// The table values differ from the controller registers set in SetUp (0x2015 and 0xD801), so each
// check can tell which source a VSCC came from.
constexpr uint32_t kFirstTableVscc = 0x2005, kSecondTableVscc = 0xD807;

class DescriptorSetup : public spitest::SpiBoard {
 protected:
  DescriptorSetup() : spitest::SpiBoard({{0xEF, 0x40, 0x14, kMiB}, {0xC2, 0x20, 0x14, kMiB}}) {
    // The descriptor set-up state is reset both before and after each test, so one test's
    // components and table do not carry into the next.
    ResetDescriptorSetupForTests();
  }
  ~DescriptorSetup() override { ResetDescriptorSetupForTests(); }

  void SetUp() override {
    SpiBoard::SetUp();
    // This replaces the board's descriptor with a 2 MiB layout of two 1 MiB components and a
    // three-entry table whose last identifier matches neither chip.
    sim::DescriptorLayout Layout = sim::DefaultDescriptorLayout(2 * kMiB, 16, 5);
    Layout.component_sizes = {kMiB, kMiB};
    Layout.vscc_table = {{kFirstId, kFirstTableVscc}, {kSecondId, kSecondTableVscc}, {0x1F4501, 0x2001}};
    ASSERT_TRUE(sim::WriteDescriptor(Layout, Spi.Flash.data(), Spi.Flash.size()));
    Spi.SetDescriptorValid(true);
    // The VSCC registers are written after the power-on that SetDescriptorValid triggers.
    Spi.Controller().SetVscc(0, 0x00002015);
    Spi.Controller().SetVscc(1, 0x0000D801);
  }
};

TEST_F(DescriptorSetup, ReadsComponentsAndTheVsccTableOfABuiltDescriptor) {
  uint32_t Start = 0xAAAA, Size = 0;
  // The return value equals the component count.
  ASSERT_EQ(SpiInitFromDescriptor(kSpiBar, &Start, &Size, 16), 2u);
  EXPECT_EQ(ComponentCount, 2u);
  EXPECT_EQ(g_TotalFlashMemorySize, 2 * kMiB);
  EXPECT_EQ(Size, kMiB);
  // The second chip differs from the first: it starts after component 0.
  EXPECT_EQ(Start, kMiB / 4096);
  EXPECT_EQ(Components[0].JedecId & 0xFFFFFF, kFirstId);
  EXPECT_EQ(Components[1].JedecId & 0xFFFFFF, kSecondId);
  // This fixture loads no part file, so the chip gets the unknown name and erase opcode 0xFF.
  EXPECT_STREQ(Components[0].Name, "<unknown>");
  EXPECT_EQ(Components[0].EraseOpcode, 0xFF);
  // Register 0 is 0x2015, whose low nibble 0101 has bit 2 set, giving 64; register 1 is 0xD801,
  // whose low nibble 0001 has it clear, giving 1.
  EXPECT_EQ(Components[0].WriteGranularity, 64);  // VSCC 0 bit 2
  EXPECT_EQ(Components[1].WriteGranularity, 1);   // VSCC 1 bit 2 clear
  EXPECT_EQ(Components[0].Vscc, 0x0000D801u);     // component 0 takes the second register
  EXPECT_EQ(Components[1].Vscc, 0x00002015u);
  EXPECT_EQ(HwSequencingAvailable, 1u);

  ASSERT_EQ(DescriptorVsccCount, 3u);
  // The table holds identifiers in flash byte order; the set-up turns them back.
  EXPECT_EQ(DescriptorVsccTable[0].JedecId, kFirstId);
  EXPECT_EQ(DescriptorVsccTable[0].Vscc, kFirstTableVscc);
  EXPECT_EQ(DescriptorVsccTable[1].JedecId, kSecondId);
  // The third entry is kept even though no chip matches it.
  EXPECT_EQ(DescriptorVsccTable[2].JedecId, 0x1F4501u);
}

TEST_F(DescriptorSetup, ComponentIterationGivesEachChipWithItsTableVscc) {
  uint32_t Start = 0, Size = 0;
  ASSERT_EQ(SpiInitFromDescriptor(kSpiBar, &Start, &Size, 16), 2u);
  uint32_t Id = 0, Vscc = 0, Table = 0;
  // Index 0 walks the components: successive calls return 1, then 2, then 0 past the last, and the
  // walk then starts over.
  EXPECT_EQ(GetComponentIdAndVscc(0, &Id, &Vscc, &Table), 1u);
  EXPECT_EQ(Id, kFirstId);
  EXPECT_EQ(Table, kFirstTableVscc);
  EXPECT_EQ(GetComponentIdAndVscc(0, &Id, &Vscc, &Table), 2u);
  EXPECT_EQ(Id, kSecondId);
  // Vscc reports the register paired with component 1 (register 0, 0x2015), while Table reports
  // that chip's descriptor entry.
  EXPECT_EQ(Vscc, 0x00002015u);
  EXPECT_EQ(Table, kSecondTableVscc);
  EXPECT_EQ(GetComponentIdAndVscc(0, &Id, &Vscc, &Table), 0u);
  EXPECT_EQ(GetComponentIdAndVscc(0, &Id, &Vscc, &Table), 1u);  // starts over
  // A non-zero index picks component n directly; 3 is past the two chips and 0 is returned, as it
  // is for a null identifier pointer.
  EXPECT_EQ(GetComponentIdAndVscc(2, &Id, &Vscc, &Table), 2u);
  EXPECT_EQ(Id, kSecondId);
  EXPECT_EQ(GetComponentIdAndVscc(3, &Id, &Vscc, &Table), 0u);
  EXPECT_EQ(GetComponentIdAndVscc(1, nullptr, &Vscc, &Table), 0u);
}

TEST_F(DescriptorSetup, AnIdentifierTheTableLacksLeavesTheTableVsccAsItWas) {
  sim::DescriptorLayout Layout = sim::DefaultDescriptorLayout(2 * kMiB, 16, 5);
  Layout.component_sizes = {kMiB, kMiB};
  Layout.vscc_table = {{kSecondId, kSecondTableVscc}};
  ASSERT_TRUE(sim::WriteDescriptor(Layout, Spi.Flash.data(), Spi.Flash.size()));
  uint32_t Start = 0, Size = 0;
  ASSERT_EQ(SpiInitFromDescriptor(kSpiBar, &Start, &Size, 16), 2u);
  // 0x5A5A is a sentinel: the first chip's identifier is missing from the one-entry table, so
  // Table keeps it.
  uint32_t Id = 0, Vscc = 0, Table = 0x5A5A;
  EXPECT_EQ(GetComponentIdAndVscc(1, &Id, &Vscc, &Table), 1u);
  EXPECT_EQ(Table, 0x5A5Au);
}

TEST_F(DescriptorSetup, ADensityCodeAbove64MegabytesFailsTheSetUp) {
  spitest::Put32(Spi.Flash, sim::kDescriptorComponentSection, 0x18);  // component 0 code 8
  uint32_t Start = 0, Size = 0;
  // The set-up returns 0 and leaves no components.
  EXPECT_EQ(SpiInitFromDescriptor(kSpiBar, &Start, &Size, 16), 0u);
  EXPECT_EQ(ComponentCount, 0u);
}

TEST_F(DescriptorSetup, WithoutAValidDescriptorNothingIsSetUp) {
  Spi.SetDescriptorValid(false);
  uint32_t Start = 0, Size = 0;
  EXPECT_EQ(SpiInitFromDescriptor(kSpiBar, &Start, &Size, 16), 0u);
  // GetFlashSpecsFromDescriptor also returns 0 when the descriptor latch is off.
  EXPECT_EQ(GetFlashSpecsFromDescriptor(16), 0);
}

TEST_F(DescriptorSetup, OpcodeMenuIsUsableOnlyWithEveryOpcodeItNeeds) {
  SpiBase = kSpiBar;
  Components[0].EraseOpcode = 0x20;
  // Slot n is byte n of the 64-bit menu. The menu is usable only when it holds write enable 0x06
  // and component 0's erase opcode 0x20; the later menus drop each of these in turn.
  Spi.Controller().SetOpcodeMenu(0x0005500601200302ull);  // slots 0-7: 02 03 20 01 06 50 05 00
  EXPECT_EQ(IsOpMenuUsable(), 1);
  EXPECT_EQ(FindOpcodeSlot(0x05), 6);
  EXPECT_EQ(FindOpcodeSlot(0x02), 0);
  EXPECT_EQ(FindOpcodeSlot(0xAB), -1);
  Spi.Controller().SetOpcodeMenu(0x0005500001200302ull);  // no write enable
  EXPECT_EQ(IsOpMenuUsable(), 0);
  Spi.Controller().SetOpcodeMenu(0x0005500601D80302ull);  // the chip's erase is missing
  EXPECT_EQ(IsOpMenuUsable(), 0);
}

TEST_F(DescriptorSetup, ACycleRunsOnlyWhereHardwareSequencingIsAvailable) {
  uint8_t Bytes[4] = {};
  HwSequencingAvailable = 0;
  // With hardware sequencing off, the call returns 1 and prints the message without starting any
  // cycle.
  EXPECT_EQ(SpiRunCycleIfAvailable(0, Bytes, sizeof Bytes, CycleRead, 0, 0), 1);
  EXPECT_TRUE(Spi.Trace.empty());
  EXPECT_NE(spitest::ConsoleText().find("\nThe SPI registers are write-protected, no valid flash descriptor was found, "
                                        "and the OPMENU register does not contain the correct command! Cannot access "
                                        "the flash!\n"),
            std::string::npos);
  uint32_t Start = 0, Size = 0;
  ASSERT_EQ(SpiInitFromDescriptor(kSpiBar, &Start, &Size, 16), 2u);
  Spi.Trace.clear();
  // After the set-up, one read cycle at 0x10, the signature address, brings back the descriptor's
  // first byte.
  EXPECT_EQ(SpiRunCycleIfAvailable(0x10, Bytes, sizeof Bytes, CycleRead, 0, 0), 0);
  EXPECT_EQ(Bytes[0], 0x5A);  // the descriptor signature
  EXPECT_EQ(Spi.Trace.size(), 1u);
}

TEST_F(DescriptorSetup, LockDownIsTakenAtTheFirstCallWithABaseAndKept) {
  // A zero base reads nothing and caches nothing; the first call with a base takes the lock state,
  // and later calls return it even after a power-on unlocks the controller.
  EXPECT_EQ(SpiIsVsccLocked(0), 0);
  Spi.Controller().Lock();
  EXPECT_EQ(SpiIsVsccLocked(kSpiBar), 1);
  EXPECT_EQ(SpiIsConfigLocked(0), 0);  // its own cache, not yet taken
  Spi.PowerOn();                       // unlocks the controller
  EXPECT_EQ(SpiIsVsccLocked(kSpiBar), 1);
  // The config lock's cache is first taken here, while the controller is unlocked, so it stays 0
  // after the relock.
  EXPECT_EQ(SpiIsConfigLocked(kSpiBar), 0);
  Spi.Controller().Lock();
  EXPECT_EQ(SpiIsConfigLocked(kSpiBar), 0);
}

// On the powered-on board, HSFSTS bit 13 is clear, and the function reports that by returning 1.
TEST_F(DescriptorSetup, HsfstsBit13) { EXPECT_EQ(SpiIsHsfstsBit13Clear(kSpiBar), 1); }

TEST_F(DescriptorSetup, ProtectedRangesAreWalkedOrPickedByNumber) {
  SpiBase = kSpiBar;
  // Each range gets base R in the low field and limit 0x10+R at bit 16.
  for (unsigned Range = 0; Range < 5; ++Range) Spi.SetProtectedRange(Range, (0x10 + Range) << 16 | Range);
  uint32_t Base = 0, Limit = 0;
  for (uint32_t Expected = 1; Expected <= 5; ++Expected) {
    // Index 0 walks ranges 1-5, returns 0 past the last and then starts over; index n picks range
    // n, so 3 gives base 2, and 6 is out of range.
    EXPECT_EQ(GetProtectedRangeFields(0, &Base, &Limit), Expected);
    EXPECT_EQ(Base, Expected - 1);
    EXPECT_EQ(Limit, 0x10 + Expected - 1);
  }
  EXPECT_EQ(GetProtectedRangeFields(0, &Base, &Limit), 0u);
  EXPECT_EQ(GetProtectedRangeFields(0, &Base, &Limit), 1u);
  EXPECT_EQ(GetProtectedRangeFields(3, &Base, &Limit), 3u);
  EXPECT_EQ(Base, 2u);
  EXPECT_EQ(Limit, 0x12u);
  EXPECT_EQ(GetProtectedRangeFields(6, &Base, &Limit), 0u);
}

TEST_F(DescriptorSetup, VsccRegisterPair) {
  SpiBase = kSpiBar;
  uint32_t Pair = 0;
  // The pair puts register 1 in the high half and register 0 in the low half: 0xD801 << 16 |
  // 0x2015 = 0xD8012015, returned even with a null out pointer.
  EXPECT_EQ(GetVsccRegisterPair(&Pair), 0xD8012015u);
  EXPECT_EQ(Pair, 0xD8012015u);
  EXPECT_EQ(GetVsccRegisterPair(nullptr), 0xD8012015u);
}

}  // namespace
