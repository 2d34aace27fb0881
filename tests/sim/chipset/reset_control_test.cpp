// The reset control port and the GPIO registers of the simulated chipset.
#include "sim/chipset/reset_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/chipset/chipset.h"

namespace {

// The members are built in declaration order. The machine must exist before the chipset attaches
// to it, and resets must exist before reset, because reset's callback appends the global flag of
// each reset to that vector.
class ResetAndGpio : public ::testing::Test {
 protected:
  ResetAndGpio()
      : chipset(sim::AttachChipset(machine, {})),
        reset(machine, chipset->pm(), [this](bool global) { resets.push_back(global); }),
        gpio(machine, chipset->pm()) {}
  // Writes a 4-byte value to a register of the chipset's PM function.
  void Pm(uint16_t reg, uint32_t value) { machine.ConfigWrite(sim::Chipset::kPm, reg, 4, value); }

  sim::Machine machine;
  std::unique_ptr<sim::Chipset> chipset;
  std::vector<bool> resets;
  sim::ResetControl reset;
  sim::GpioRegisters gpio;
};

TEST_F(ResetAndGpio, TheResetStartsWhenBit2RisesAndIsGlobalWhenArmed) {
  // 0x0A has bit 2 clear, so no reset starts, and the port reads back what was written.
  machine.PortWrite(0xCF9, 1, 0x0A);
  EXPECT_TRUE(resets.empty());
  EXPECT_EQ(machine.PortRead(0xCF9, 1), 0x0Au);
  // 0x0E sets bit 2, which starts one reset; it is not global because global reset is not yet
  // armed.
  machine.PortWrite(0xCF9, 1, 0x0E);
  machine.PortWrite(0xCF9, 1, 0x0E);  // bit 2 already set: no second reset
  EXPECT_EQ(resets, std::vector<bool>{false});
  Pm(sim::PmFunction::kResetControl, sim::PmFunction::kGlobalReset);
  // After Reset, a set bit 2 counts as a rise again, so the write of 0x06 starts a second reset,
  // and it is global because of the armed PM bit.
  reset.Reset();
  machine.PortWrite(0xCF9, 1, 0x06);
  EXPECT_EQ(resets, (std::vector<bool>{false, true}));
  EXPECT_EQ(machine.counters()["board.resets.cold"], 1u);
  EXPECT_EQ(machine.counters()["board.resets.global"], 1u);
}

TEST_F(ResetAndGpio, GpioRegistersAnswerOnlyWhileEnabledAndFollowTheirBase) {
  const uint16_t base = chipset->pm().GpioBase();
  // GPIO decoding is still off, so this write is dropped and is not counted.
  machine.PortWrite(base + 0x0C, 4, 0x40000000);
  EXPECT_EQ(machine.PortRead(base + 0x0C, 4), 0xFFFFFFFFu);  // not decoded yet
  EXPECT_EQ(machine.counters()["gpio.writes"], 0u);
  // A value of 0x10 in GPIO control turns decoding on at the current base.
  Pm(sim::PmFunction::kGpioControl, 0x10);
  machine.PortWrite(base + 0x0C, 4, 0x40000001);
  // Offset 0x0D is lane 1 of the dword at 0x0C, so 0x40000001 becomes 0x4000AB01.
  machine.PortWrite(base + 0x0D, 1, 0xAB);  // a byte lands in its lane
  EXPECT_EQ(machine.PortRead(base + 0x0C, 4), 0x4000AB01u);
  EXPECT_EQ(gpio.Register(sim::GpioRegisters::kLevel), 0x4000AB01u);
  Pm(sim::PmFunction::kGpioBase, 0x0800);
  EXPECT_EQ(machine.PortRead(base + 0x0C, 4), 0xFFFFFFFFu);  // the old range is gone
  EXPECT_EQ(machine.PortRead(0x080C, 4), 0x4000AB01u);
  gpio.Reset();
  EXPECT_EQ(gpio.Register(sim::GpioRegisters::kLevel), 0u);
  // Only the two writes made while decoding was on are counted.
  EXPECT_EQ(machine.counters()["gpio.writes"], 2u);
}

}  // namespace
