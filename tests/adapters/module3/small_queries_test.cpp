// The 10 GbE module's smaller slots where a fault would hide: the window probe's second word
// computed from the first answer, the analog page bound, the SFP module kinds compared as signed
// numbers, a blink that only puts the LEDs back, and a PBA string that asks for room.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "sim/nic/nic_eeprom.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

TEST(XarnSmallQueriesTest, TheWindowProbeReadsTheWordItsFirstAnswerNames) {
  ModuleBoard b(Board("xvdo", 0x1528, "eeprom_words = 512\n"));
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

TEST(XarnSmallQueriesTest, APbaStringTooLongForTheBufferAsksForEleven) {
  constexpr uint32_t kSection = 0x30;
  // The number form (words 0x15/0x16), and the string form: the guard, the section pointer, the
  // section's length word (6) and "G12345-001" two characters a word.
  const std::vector<std::pair<uint32_t, uint16_t>> number{{0x15, 0x1234}, {0x16, 0x5678}};
  const std::vector<std::pair<uint32_t, uint16_t>> text{{0x15, 0xFAFA},        {0x16, kSection},
                                                        {kSection, 6},         {kSection + 1, 0x4731},
                                                        {kSection + 2, 0x3233}, {kSection + 3, 0x3435},
                                                        {kSection + 4, 0x2D30}, {kSection + 5, 0x3031}};
  const std::vector<std::pair<uint32_t, uint16_t>> empty_section{{0x15, 0xFAFA}, {0x16, kSection}, {kSection, 0}};
  // The number slot reads the number form only; the string form's guard word is no number.
  struct Case {
    const char *name;
    const std::vector<std::pair<uint32_t, uint16_t>> *words;
    uint32_t length;
    AdlStatus status;
    uint32_t length_after;
    const char *text;
    AdlStatus number_status;
    uint32_t number;
  } cases[] = {
      {"number form, 10 bytes", &number, 10, 0xC86A0002, 11, "", ADL_SUCCESS, 0x12345678},
      {"number form, 11 bytes", &number, 11, ADL_SUCCESS, 11, "123456-078", ADL_SUCCESS, 0x12345678},
      {"string form, 10 bytes", &text, 10, 0xC86A0002, 11, "", 0xC86A2029, 0xEEEEEEEE},
      {"string form, 11 bytes", &text, 11, ADL_SUCCESS, 11, "G12345-001", 0xC86A2029, 0xEEEEEEEE},
      {"a section of length 0", &empty_section, 11, 0xC86A2029, 11, "", 0xC86A2029, 0xEEEEEEEE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board("xvbe", 0x10F8, "eeprom_words = 256\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    for (const auto &[word, value] : *c.words) ASSERT_TRUE(sim::NicEepromPoke(b.board.machine(), 0, word, value));
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    char buffer[16] = {};
    uint32_t length = c.length;
    EXPECT_EQ(AdlGetPbaString(b.handle, buffer, &length), c.status);
    EXPECT_EQ(length, c.length_after);
    if (c.status == ADL_SUCCESS) {
      EXPECT_STREQ(buffer, c.text);
    }
    uint32_t pba = 0xEEEEEEEE;
    EXPECT_EQ(AdlGetPbaNumber(b.handle, &pba), c.number_status);
    EXPECT_EQ(pba, c.number);
    EXPECT_EQ(AdlGetPbaNumber(b.handle, nullptr), ADL_INVALID_PARAMETER);
  }
}

// Answers that are the same for every port of the module: its number, the interrupt vector mask,
// and whether segmentation (offload bit 17) is among the supported offloads.
TEST(XarnSmallQueriesTest, FixedAnswers) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  EXPECT_EQ(AdlGetModuleId(b.handle), 3);
  EXPECT_EQ(AdlGetInterruptVectorMask(b.handle), 0xFFFFu);
  AdlAdapterOperations &ops = b.handle->Operations;
  for (uint32_t offloads : {0x00020000u, 0xFFFFFFFFu, 0u, 0xFFFDFFFFu}) {
    b.handle->SupportedOffloads = offloads;
    EXPECT_EQ(ops.IsSecurityOffloadSupported(b.handle), (offloads & 0x20000u) != 0) << std::hex << offloads;
  }
}

// The flexible-filter slot writes a valid receive address for pool 0 at the index given, within
// the receive-address count only.
TEST(XarnSmallQueriesTest, AFlexibleFilterIsAReceiveAddress) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(AdlSetFlexibleFilter(b.handle, 5, address), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x5400 + 8 * 5), 0x33221102u);
  EXPECT_EQ(b.Bar0(0x5404 + 8 * 5), 0x80005544u) << "valid";
  EXPECT_EQ(b.Bar0(0xA600 + 8 * 5), 1u) << "pool 0";
  const uint32_t count = AdlGetReceiveAddressCount(b.handle);
  ASSERT_GT(count, 5u);
  EXPECT_EQ(AdlSetFlexibleFilter(b.handle, count, address), ADL_INVALID_PARAMETER);
}

}  // namespace
