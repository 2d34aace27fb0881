// The gigabit module's LED blinks: the software toggle, the hardware blink (with the LED modes a
// chipset LAN without its NVM builds itself) and the 16-step pattern of the server parts, each
// leaving the LED control register as it found it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kLedControl = 0x0E00, kType31Leds = 0x00404040, kSaved = 0x07068302;
// The blink reads the LED defaults from the NVM: the boards carry the EEPROM they would have (an
// absent one makes every word access wait out its time-out).
constexpr char kEeprom[] = "eeprom_words = 64\n";

uint64_t NowMs(ModuleBoard &b) { return b.board.machine().clock().NowNs() / 1000000; }

TEST(GigabitLedTest, NoBlinkWithoutTimeOrPeriod) {
  ModuleBoard b(Board("pcie", 0x10D3, kEeprom));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.SetBar0(kLedControl, kSaved);
  b.RecordWrites();
  EXPECT_EQ(AdlBlinkAdapterLeds(b.handle, 0, 500), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlBlinkAdapterLeds(b.handle, 2, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Bar0(kLedControl), kSaved);
  for (uint32_t value : b.WritesTo(kLedControl)) EXPECT_NE(value & kType31Leds, kType31Leds) << "no LED turned on";
  EXPECT_NE(b.handle->InitFlags & ADL_INIT_EEPROM, 0u) << "the LED defaults come from the NVM from now on";
}

TEST(GigabitLedTest, Type31TogglesItsLedsInSoftware) {
  ModuleBoard b(Board("pcie", 0x10D3, kEeprom));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.SetBar0(kLedControl, kSaved);
  b.RecordWrites();
  const uint64_t start = NowMs(b);
  ASSERT_EQ(AdlBlinkAdapterLeds(b.handle, 1, 250), ADL_SUCCESS);
  EXPECT_GE(NowMs(b) - start, 1000u);
  std::vector<uint32_t> toggles;
  for (uint32_t value : b.WritesTo(kLedControl)) toggles.push_back(value & kType31Leds);
  ASSERT_GE(toggles.size(), 5u);
  // Off, on, off, on, then the saved value back.
  const std::vector<uint32_t> tail(toggles.end() - 5, toggles.end());
  EXPECT_EQ(tail, (std::vector<uint32_t>{0, kType31Leds, 0, kType31Leds, kSaved & kType31Leds}));
  EXPECT_EQ(b.Bar0(kLedControl), kSaved);
}

TEST(GigabitLedTest, Type20BlinksInHardware) {
  ModuleBoard b(Board("pcie", 0x105E, std::string("phy_id = 0x02A80380\n") + kEeprom));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0x20000000u), ADL_SUCCESS);
  b.SetBar0(kLedControl, kSaved);
  b.RecordWrites();
  const uint64_t start = NowMs(b);
  ASSERT_EQ(AdlBlinkAdapterLeds(b.handle, 2, 100), ADL_SUCCESS);
  EXPECT_GE(NowMs(b) - start, 2000u);
  const std::vector<uint32_t> written = b.WritesTo(kLedControl);
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written.back(), kSaved);
  EXPECT_LE(written.size(), 4u) << "the hardware blinks: no write per period";
  EXPECT_EQ(b.Bar0(kLedControl), kSaved);
}

// A chipset LAN opened without its NVM builds the LED modes from the saved LED control and the
// fixed configuration word 0x1981 (LED 1 on in mode 2, LED 2 off): the hardware blink makes the LED
// that mode 2 turns on blink, then the saved control comes back.
TEST(GigabitLedTest, AChipsetLanWithoutItsNvmBuildsTheModesItBlinks) {
  ModuleBoard b(Board("chipset_lan", 0x10DE, "phy_id = 0x01540050\nbus = 0\ndevice = 0x19\n"));  // type 52
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle, 0), ADL_SUCCESS);
  ASSERT_EQ(b.handle->InitFlags & ADL_INIT_EEPROM, 0u);
  b.SetBar0(kLedControl, kSaved);
  b.RecordWrites();
  ASSERT_EQ(AdlBlinkAdapterLeds(b.handle, 1, 100), ADL_SUCCESS);
  // Mode 2 is the saved control with LED 1 on (0x0E) and LED 2 off (0x0F); the on LED blinks (0x8E).
  EXPECT_EQ(b.WritesTo(kLedControl), (std::vector<uint32_t>{0x070F8E02u, kSaved, kSaved}));
  EXPECT_EQ(b.Bar0(kLedControl), kSaved);
}

TEST(GigabitLedTest, ServerPatternRunsAtLeast64Steps) {
  ModuleBoard b(Board("server", 0x1521));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlGetMacType(b.handle), 65u);
  ASSERT_EQ(b.handle->Operations.BlinkAdapterLedsEx, _AdlGavraBlinkAdapterLedsEx);
  b.SetBar0(kLedControl, kSaved);
  b.RecordWrites();
  const uint64_t start = NowMs(b);
  ASSERT_EQ(AdlBlinkAdapterLedsEx(b.handle, 0, 1000), ADL_SUCCESS);
  // 64 steps of 100 ms asked, three passes of 16 run (the last 16 steps are not).
  EXPECT_EQ(NowMs(b) - start, 3u * 16u * 100u);
  const std::vector<uint32_t> written = b.WritesTo(kLedControl);
  ASSERT_EQ(written.size(), 3u * 16u + 1u);
  EXPECT_EQ(written[0], 0x0E0E0E0Eu);
  EXPECT_EQ(written[15], 0x0F0F0F0Fu) << "step 15 turns all four off";
  EXPECT_EQ(written[5], 0x0E0F0E0Fu);
  EXPECT_EQ(written.back(), kSaved);
  // A long cycle sets the step to a sixteenth of it.
  b.writes.clear();
  const uint64_t again = NowMs(b);
  ASSERT_EQ(AdlBlinkAdapterLedsEx(b.handle, 20, 3200), ADL_SUCCESS);
  EXPECT_EQ(NowMs(b) - again, 6u * 16u * 200u) << "20 s in passes of 3.2 s, the last one short";
  EXPECT_EQ(b.Bar0(kLedControl), kSaved);
}

TEST(GigabitLedTest, Type67AlternatesLedZeroAndRestoresItsRegisters) {
  constexpr uint32_t kLedPattern = 0x8130;
  ModuleBoard b(Board("server", 0x1F45));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlGetMacType(b.handle), 67u);
  b.SetBar0(kLedControl, kSaved);
  b.RecordWrites();
  ASSERT_EQ(AdlBlinkAdapterLedsEx(b.handle, 0, 1000), ADL_SUCCESS);
  const std::vector<uint32_t> written = b.WritesTo(kLedControl);
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(written[0], 0xFu);
  EXPECT_EQ(written[1], 0xEu);
  EXPECT_EQ(written[2], 0xFu);
  EXPECT_EQ(written.back(), kSaved);
  const std::vector<uint32_t> pattern = b.WritesTo(kLedPattern);
  ASSERT_EQ(pattern.size(), 2u);
  EXPECT_EQ(pattern[0], 0x3210u);
}

}  // namespace
