// The Steerix table of the simulated second-generation controller and the later families' filter
// registers, reached as software's accesses reach them: the table's initialisation time, its
// commands and their timing, the faults, the device reset, and which families have what.
#include <gtest/gtest.h>

#include <string>

#include "sim/nic/xarn/xarn_filters.h"
#include "sim/nic/xarn/xarn_steerix.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::XarnFilters;
using sim::XarnSteerix;

// Commands sit in bits 1:0 and stay there while busy, bit 2 reports a find, bit 8 clears the
// table, and bit 3 of the control word reports the table ready.
constexpr uint32_t kInitDone = 1u << 3, kAdd = 1, kRemove = 2, kLookUp = 3, kFound = 1u << 2, kClearTable = 1u << 8;
// Writing bit 26 to the control register at offset 0 is the device reset.
constexpr uint32_t kCtrl = 0x0000, kDeviceReset = 1u << 26;

class SteerixBoard : public nic_test::NicBoard {
 public:
  explicit SteerixBoard(const std::string &personality = "xvbe", const std::string &lines = "")
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = " + personality + "\n" +
                 (personality == "xveu" ? "msix_bar = 0xF7F00000\n" : "") + lines) {}
  uint32_t Read(uint32_t offset) { return Registers().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Registers().Write(offset, value); }
  // A command with its hash word; returns the command register right after.
  uint32_t Command(uint32_t hash, uint32_t command) {
    Write(XarnSteerix::kHash, hash);
    Write(XarnSteerix::kCommand, command);
    // Reading the command register straight after the write shows whether it is still busy.
    return Read(XarnSteerix::kCommand);
  }
  uint64_t Filters() { return Counter("nic0.steerix.filters"); }
};

TEST(XarnSteerixModelTest, TheTableIsReadyAMillisecondAfterItsControlWord) {
  SteerixBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  // Bit 3 is clear in 0x...33; once ready it reads 0x...3B, the same word with 0x8 added.
  b.Write(XarnSteerix::kControl, 0x4A067F33);
  EXPECT_EQ(b.Read(XarnSteerix::kControl), 0x4A067F33u);
  // One microsecond short of kInitNs the table is still not ready; the next Advance reaches
  // kInitNs exactly.
  b.Advance(XarnSteerix::kInitNs - 1000);
  EXPECT_EQ(b.Read(XarnSteerix::kControl) & kInitDone, 0u);
  b.Advance(1000);
  EXPECT_EQ(b.Read(XarnSteerix::kControl), 0x4A067F3Bu);
  // Writing the control word again, even with bit 3 set, restarts initialisation and clears the
  // ready bit.
  b.Write(XarnSteerix::kControl, 0x4A067F3Bu);
  EXPECT_EQ(b.Read(XarnSteerix::kControl) & kInitDone, 0u) << "a new control word starts over";
}

TEST(XarnSteerixModelTest, CommandsAddLookUpAndRemoveByHashWord) {
  SteerixBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Command(0x00051234, 0x00038849 | kAdd) & 3u, kAdd) << "busy until the command is done";
  b.Advance(XarnSteerix::kCommandNs);
  EXPECT_EQ(b.Read(XarnSteerix::kCommand) & 3u, 0u);
  EXPECT_EQ(b.Filters(), 1u);
  EXPECT_EQ(b.Read(XarnSteerix::kStored), 1u);
  (void)b.Command(0x00061234, 0x00048849 | kAdd);
  EXPECT_EQ(b.Filters(), 2u);
  (void)b.Command(0x00051234, 0x00048849 | kAdd);
  // 0x00051234 was already stored, so the add replaces its filter and the count stays two.
  EXPECT_EQ(b.Filters(), 2u) << "the same hash word replaces its filter";
  // kAdds counts each add, the replacing one included, three in all.
  EXPECT_EQ(b.Read(XarnSteerix::kAdds), 3u);
  EXPECT_EQ(b.Read(XarnSteerix::kAdds), 0u) << "cleared by the read";

  struct Case {
    uint32_t hash;
    bool found;
  } lookups[] = {{0x00071234, false}, {0x00061235, false}, {0x00051234, true}};
  for (const Case &c : lookups) {
    // Each lookup waits out the previous command before starting and again before reading the
    // result.
    b.Advance(XarnSteerix::kCommandNs);
    (void)b.Command(c.hash, kLookUp);
    b.Advance(XarnSteerix::kCommandNs);
    // Masking with 7 takes the command bits and the find bit: a found lookup reads kFound with
    // bits 1:0 clear.
    EXPECT_EQ(b.Read(XarnSteerix::kCommand) & 7u, c.found ? kFound : 0u) << std::hex << c.hash;
  }
  (void)b.Command(0x00051234, kRemove);
  EXPECT_EQ(b.Read(XarnSteerix::kCommand) & kFound, 0u) << "each command starts without a find";
  EXPECT_EQ(b.Filters(), 1u);
  (void)b.Command(0x00051234, kRemove);
  EXPECT_EQ(b.Filters(), 1u) << "nothing left under that word";
  EXPECT_EQ(b.Read(XarnSteerix::kRemoves), 1u);
  b.Write(XarnSteerix::kCommand, kClearTable);
  EXPECT_EQ(b.Filters(), 0u);
}

TEST(XarnSteerixModelTest, ADeviceResetEmptiesTheTableAndItsRegisters) {
  SteerixBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  // A nonzero bucket key is set so the reset can be seen to zero it.
  b.Write(XarnSteerix::kBucketKey, 0x3DAD14E2);
  (void)b.Command(0x1, kAdd);
  ASSERT_EQ(b.Filters(), 1u);
  b.Write(kCtrl, kDeviceReset);
  EXPECT_EQ(b.Filters(), 0u);
  EXPECT_EQ(b.Read(XarnSteerix::kBucketKey), 0u);
  EXPECT_EQ(b.Read(XarnSteerix::kStored), 0u);
}

TEST(XarnSteerixModelTest, FaultsKeepTheCommandBusyOrTheTableUnready) {
  SteerixBoard busy("xvbe", "fault_steerix_busy = 1\n");
  ASSERT_TRUE(busy.ok) << busy.error;
  (void)busy.Command(0x1, kAdd);
  // A thousand command times pass, yet the add bits still read back and no filter is stored.
  busy.Advance(1000 * XarnSteerix::kCommandNs);
  EXPECT_EQ(busy.Read(XarnSteerix::kCommand) & 3u, kAdd);
  EXPECT_EQ(busy.Filters(), 0u) << "the command never ran";

  SteerixBoard stuck("xvbe", "fault_steerix_init_stuck = 1\n");
  ASSERT_TRUE(stuck.ok) << stuck.error;
  stuck.Write(XarnSteerix::kControl, 0x4A060003);
  stuck.Advance(100 * XarnSteerix::kInitNs);
  // A hundred initialisation times later the control word still reads as written, without bit 3.
  EXPECT_EQ(stuck.Read(XarnSteerix::kControl), 0x4A060003u);
}

TEST(XarnSteerixModelTest, EachFamilyHasItsFilterRegisters) {
  struct Case {
    const char *personality;
    bool steerix, filters;
  } cases[] = {{"xvam", false, false}, {"xvbe", true, true}, {"xvdo", false, true}, {"xveu", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    SteerixBoard b(c.personality);
    ASSERT_TRUE(b.ok) << b.error;
    for (uint32_t offset : {XarnSteerix::kBucketKey, XarnSteerix::kFieldMask}) {
      b.Write(offset, 0x1234);
      // A family without the Steerix registers reads 0 after the write.
      EXPECT_EQ(b.Read(offset), c.steerix ? 0x1234u : 0u) << std::hex << offset;
    }
    // The offsets include the far ends of register arrays, such as the 128th tuple source word and
    // the eighth ethertype word.
    const uint32_t kept[] = {XarnFilters::kTupleSource + 4 * 127, XarnFilters::kTupleQueue, XarnFilters::kEthertypeFilter + 28,
                             XarnFilters::kEthertypeQueue + 28, XarnFilters::kBcnRateControl, XarnFilters::kBcnControl,
                             XarnFilters::kManagement + 0x8C, XarnFilters::kFcoe + 0x2C, XarnFilters::kWakeUpControl};
    for (uint32_t offset : kept) {
      b.Write(offset, 0xA5A5A5A5);
      EXPECT_EQ(b.Read(offset), c.filters ? 0xA5A5A5A5u : 0u) << std::hex << offset;
    }
  }
}

TEST(XarnSteerixModelTest, WakeUpStatusBitsClearByWritingOnes) {
  SteerixBoard b("xvdo");
  ASSERT_TRUE(b.ok) << b.error;
  // Set loads the status bits directly, without going through the write-one-to-clear path.
  b.Registers().Find(XarnFilters::kWakeUpStatus)->Set(0x0000000F);
  b.Write(XarnFilters::kWakeUpStatus, 0x5);
  // Writing 0x5 clears bits 0 and 2 of 0xF, leaving 0xA.
  EXPECT_EQ(b.Read(XarnFilters::kWakeUpStatus), 0xAu);
  b.Write(XarnFilters::kWakeUpStatus, 0xFFFFFFFF);
  EXPECT_EQ(b.Read(XarnFilters::kWakeUpStatus), 0u);
  // Wake-up control is set nonzero so the device reset can be seen to return it to 0.
  b.Write(XarnFilters::kWakeUpControl, 0x3);
  b.Write(kCtrl, kDeviceReset);
  EXPECT_EQ(b.Read(XarnFilters::kWakeUpControl), 0u) << "the device reset puts them back";
}

}  // namespace
