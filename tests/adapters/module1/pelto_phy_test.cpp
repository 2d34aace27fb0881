// Module 1's PHY access through the MDI control register: the frame, the PHY address of the fiber
// board, the identifier, MDI/MDI-X, the LED, media type and speeds, and the hardware reset's PHY
// steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module1/pelto_board.h"

namespace {

using pelto_test::Image;
using pelto_test::Nic;
using pelto_test::PeltoBoard;

std::vector<sim::MdioFrame> Frames(PeltoBoard &b) {
  std::vector<sim::MdioFrame> frames;
  EXPECT_TRUE(sim::GigabitPhyFrames(b.board.machine(), 0, 0, &frames));
  return frames;
}

// The last value written to a PHY register, or -1 when none was.
int LastWritten(PeltoBoard &b, uint32_t reg) {
  int value = -1;
  for (const sim::MdioFrame &f : Frames(b))
    if (f.write && f.reg == reg) value = f.data;
  return value;
}

// A failed read is recorded as a test failure and gives 0.
uint16_t ReadPhy(PeltoBoard &b, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16(b.handle, reg, &value), ADL_SUCCESS);
  return value;
}

TEST(PeltoPhyTest, AFrameCarriesDataRegisterAddressAndOpcodeAndWaitsForReady) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  ASSERT_EQ(AdlWritePhyRegister16(b.handle, 25, 0xBEEF), ADL_SUCCESS);
  uint32_t control = 0;
  ASSERT_EQ(AdlReadMacRegister32(b.handle, CsrMdiControl, &control), ADL_SUCCESS);
  // The command word holds data in bits 0-15, the register in bits 16-20 and PHY address 1 in bits
  // 21-25. It also has 0x04000000 for the write opcode and 0x10000000, the bit the module waits
  // for.
  EXPECT_EQ(control, 0x10000000u | 0x04000000u | 1u << 21 | 25u << 16 | 0xBEEFu);
  EXPECT_EQ(ReadPhy(b, 25), 0xBEEF);
  std::vector<sim::MdioFrame> frames = Frames(b);
  // One write and one read-back make exactly two frames, both to PHY address 1.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].write);
  EXPECT_EQ(frames[1].address, 1u);
  EXPECT_EQ(frames[1].reg, 25u);
  uint32_t id = 0;
  EXPECT_EQ(AdlGetPhyId(b.handle, &id), ADL_SUCCESS);
  EXPECT_EQ(id, pelto_test::kPlainPhy);
  EXPECT_EQ(AdlPeltoReadPhyRegister16(b.handle, 2, nullptr), ADL_INVALID_PARAMETER);
  AdlAdapterHandle stranger = *b.handle;
  // Unlike some other entry points, the PHY access functions refuse a copied handle with
  // ADL_INVALID_PARAMETER.
  EXPECT_EQ(AdlPeltoGetPhyId(&stranger, &id), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlPeltoWritePhyRegister16(&stranger, 25, 0), ADL_INVALID_PARAMETER);
}

TEST(PeltoPhyTest, AReadyBitThatNeverComesIsTracedAndTheReadGoesOn) {
  Nic nic;
  nic.extra = "fault_mdic_never_ready = 1\n";
  PeltoBoard b(nic);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  b.TakeTrace();
  uint64_t before = b.board.machine().clock().NowUs();
  uint32_t id = 0xFFFFFFFF;
  EXPECT_EQ(AdlGetPhyId(b.handle, &id), ADL_SUCCESS);
  // Reading the ID takes two register reads. Each one polls 100 times 20 us apart, then gives up
  // with a trace line but no error.
  EXPECT_GE(b.board.machine().clock().NowUs() - before, 2u * 100u * 20u) << "100 polls 20 us apart, twice";
  EXPECT_EQ(id, 0u) << "the data bits of the command left in the register";
  EXPECT_EQ(pelto_test::Occurrences(b.TakeTrace(), "_AdlPeltoMdioCtrl: PHY operation timed out!!!\n"), 2u);
}

TEST(PeltoPhyTest, TheFiberBoardHasItsPhyAtAddressZeroAndOneSpeed) {
  struct Case {
    uint16_t subsystem_vendor, subsystem;
    uint32_t address, media, speeds;
  } cases[] = {{0x0E11, 0xB0E1, 0, 1, 8}, {0x0E11, 0xB0E0, 1, 0, 15}, {0x8086, 0xB0E1, 1, 0, 15}};
  for (const Case &c : cases) {
    Nic nic;
    nic.subsystem_vendor = c.subsystem_vendor;
    nic.subsystem = c.subsystem;
    nic.phy_addr = c.address;
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    EXPECT_EQ(AdlGetPhyAddress(b.handle), c.address) << std::hex << c.subsystem;
    EXPECT_EQ(AdlGetMediaType(b.handle), c.media);
    uint32_t speeds = 0;
    EXPECT_EQ(AdlGetSupportedSpeeds(b.handle, &speeds), ADL_SUCCESS);
    EXPECT_EQ(speeds, c.speeds);
    uint32_t id = 0;
    EXPECT_EQ(AdlGetPhyId(b.handle, &id), ADL_SUCCESS);
    EXPECT_EQ(id, pelto_test::kPlainPhy) << "the PHY answers where the module looks";
  }
}

TEST(PeltoPhyTest, TheHardwareResetResetsThePhyAndSetsMdiOrMdixFromTheEeprom) {
  struct Case {
    uint8_t revision;
    uint16_t word3;
    int before;  // register 28 written before the start; -1 none
    int after;   // the last value written to register 28; -1 none
  } cases[] = {{8, 0x0080, -1, -1}, {15, 0x0080, 0x0001, 0x0081}, {16, 0x0000, 0x0081, 0x0001}};
  for (const Case &c : cases) {
    Nic nic;
    nic.revision = c.revision;
    PeltoBoard b(nic, Image(64, {{3, c.word3}}));
    ASSERT_TRUE(b.ok()) << b.error();
    b.OpenWithRing();
    if (c.before >= 0) {
      ASSERT_EQ(AdlWritePhyRegister16(b.handle, 28, static_cast<uint16_t>(c.before)), ADL_SUCCESS);
    }
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
    // The start ends its PHY steps with reset and auto-negotiation enable in register 0, which is
    // 0x9000.
    EXPECT_EQ(LastWritten(b, 0), 0x9000) << "reset and auto-negotiation";
    EXPECT_EQ(LastWritten(b, 28), c.after) << int{c.revision} << ": bit 7 from word 3, the rest kept";
    EXPECT_EQ(b.Counter("nic0.phy.resets"), 0u) << "this PHY needs no reset pulse";
  }
}

TEST(PeltoPhyTest, VendorRegisterPhysGetAResetPulseAndTheirOwnLedRegister) {
  struct Case {
    uint32_t phy_id;
    uint64_t pulses;
    uint32_t led_register;
    int on, on_even, off;
  } cases[] = {
      {0x00154061, 1, 25, 0x55, 0x55, 0x00},
      {0x004DD061, 1, 25, 0x55, 0x55, 0x00},
      {pelto_test::kPlainPhy, 0, 27, 4, 5, 5},  // only bit 0 of the value turns it on
  };
  for (const Case &c : cases) {
    Nic nic;
    nic.phy_id = c.phy_id;
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    b.OpenWithRing();
    uint64_t before = b.board.machine().clock().NowUs();
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.phy.resets"), c.pulses) << std::hex << c.phy_id;
    if (c.pulses) {
      EXPECT_GE(b.board.machine().clock().NowUs() - before, 200000u) << "held 100 ms, settled 100 ms";
    }
    // Bit 3 of the general control register must be clear after the start, with or without a
    // pulse.
    EXPECT_EQ(b.Bar0(CsrGeneralControl) & 0x08, 0) << "released";
    EXPECT_EQ(AdlSetAdapterLed(b.handle, 1), ADL_SUCCESS);
    EXPECT_EQ(ReadPhy(b, c.led_register), c.on) << std::hex << c.phy_id;
    EXPECT_EQ(AdlSetAdapterLed(b.handle, 2), ADL_SUCCESS);
    EXPECT_EQ(ReadPhy(b, c.led_register), c.on_even);
    EXPECT_EQ(AdlSetAdapterLed(b.handle, 0), ADL_SUCCESS);
    EXPECT_EQ(ReadPhy(b, c.led_register), c.off);
  }
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  AdlAdapterHandle stranger = *b.handle;
  // The LED entry point refuses a copied handle with kInvalidHandle.
  EXPECT_EQ(AdlPeltoSetAdapterLed(&stranger, 1), pelto_test::kInvalidHandle);
}

}  // namespace
