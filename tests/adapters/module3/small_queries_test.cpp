// The 10 GbE module's smaller slots where a fault would hide: the window probe's second word
// computed from the first answer, the analog page bound, the SFP module kinds compared as signed
// numbers, and a blink that only puts the LEDs back.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "sim/nic/nic_eeprom.h"
#include "src/adlregister_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

TEST(XarnSmallQueriesTest, TheWindowProbeReadsTheWordItsFirstAnswerNames) {
  ModuleBoard b(Board("xvdo", 0x1528, "eeprom_words = 512\neeprom_read_ns = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  // The first probe reads word 6; its value 5 names word 7 for the second: ((5 + 2) * 4) + 1.
  ASSERT_TRUE(sim::NicEepromPoke(b.board.machine(), 0, 6, 5));
  ASSERT_EQ(b.Open(ADL_INIT_REGISTERS_BY_WINDOW), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("CSR via PCI I/O: read #0005001A")) << "word 5, done, address 6";
  EXPECT_TRUE(b.Logged("CSR via PCI I/O: write #0000001D"));
}

TEST(XarnSmallQueriesTest, AnalogPagesStopAtFourteenWithoutTheSemaphore) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  const uint64_t swfw = b.Counter("nic0.swfw.writes");
  uint8_t value = 0;
  EXPECT_EQ(b.handle->Operations.ReadAnalogRegister8(b.handle, 15, 0x24, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Counter("nic0.swfw.writes"), swfw) << "the semaphore is not touched";
  ASSERT_EQ(b.handle->Operations.WriteAnalogRegister8(b.handle, 14, 0x24, 0x5A), ADL_SUCCESS);
  ASSERT_EQ(b.handle->Operations.ReadAnalogRegister8(b.handle, 14, 0x24, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_GT(b.Counter("nic0.swfw.writes"), swfw);
}

TEST(XarnSmallQueriesTest, PhyAddressesStopAtThirtyOne) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  AdlAdapterOperations &ops = b.handle->Operations;
  EXPECT_EQ(ops.SetPhyAddress(b.handle, 31), ADL_SUCCESS);
  EXPECT_EQ(ops.GetPhyAddress(b.handle), 31u);
  EXPECT_EQ(ops.SetPhyAddress(b.handle, 32), ADL_INVALID_PARAMETER);
  EXPECT_EQ(ops.GetPhyAddress(b.handle), 31u) << "a refused address changes nothing";
}

TEST(XarnSmallQueriesTest, SfpModuleKinds) {
  struct Case {
    uint32_t module;
    uint32_t kind;
  };
  const Case cases[] = {{0, 0},  {3, 0},  {7, 0},  {10, 0},      {1, 1},      {6, 1},         {11, 1},
                        {16, 1}, {17, 3}, {0xFFFE, 2}, {0xFFFF, 3}, {0xFFFFFFFEu, 3}};
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  for (const Case &c : cases) {
    b.Hw()->phy.sfp_type = c.module;
    EXPECT_EQ(b.handle->Operations.GetSfpModuleType(b.handle), c.kind) << c.module;
  }
}

TEST(XarnSmallQueriesTest, ABlinkWithoutDurationOnlyPutsTheLedsBack) {
  ModuleBoard b(Board("xvdo", 0x1528));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.SetBar0(0x200, 0x12345678u);
  for (uint32_t seconds : {0u, 5u}) {
    const uint32_t interval = seconds == 0 ? 100 : 0;
    EXPECT_EQ(b.handle->Operations.BlinkAdapterLeds(b.handle, seconds, interval), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(0x200), 0x12345678u) << "register 0x200 is restored";
  }
}

}  // namespace
