// The clause 45 management interface of the simulated 10 GbE controllers and the PHY on it
// ([nicN] xarn with phy_id): frames, the PHY's registers, its reset and auto-negotiation, and
// the interface's fault.
#include "sim/nic/xarn/xarn_phy.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::XarnPhy;

// Times are in nanoseconds, as Advance takes them.
constexpr uint64_t kUs = 1000, kMs = 1000000;
// Written set, this bit starts a frame; it then reads set for as long as the frame runs.
constexpr uint32_t kBusy = 1u << 30;
// These opcodes go in the command register from bit 26 up.
constexpr uint32_t kAddressOp = 0, kWriteOp = 1, kReadIncrementOp = 2, kReadOp = 3;

std::string Board(const std::string &nic_lines) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = xvbe\n" + nic_lines;
}

class PhyBoard : public nic_test::NicBoard {
 public:
  using NicBoard::NicBoard;
  // One frame from port f, run to its end; the command register as the frame left it.
  uint32_t Frame(uint32_t op, uint32_t device, uint32_t data, uint32_t phy_addr = 5, uint8_t f = 0) {
    // The command packs the register or data in bits 0-15, the device from bit 16, the PHY address
    // from bit 21, the opcode from bit 26 and busy at bit 30. An address frame for device 1,
    // register 2, PHY 5 is 0x40A10002.
    Registers(1, 0, f).Write(XarnPhy::kMsca, data | device << 16 | phy_addr << 21 | op << 26 | kBusy);
    // One cycle lets the frame finish, so the value returned shows busy only when a fault holds
    // it.
    Advance(XarnPhy::kCycleNs);
    return Registers(1, 0, f).Read(XarnPhy::kMsca);
  }
  // A clause 45 read takes two frames: the address frame selects the register, then the read frame
  // leaves the data in the upper half of kMsrwd.
  uint16_t Read(uint32_t device, uint32_t reg, uint32_t phy_addr = 5, uint8_t f = 0) {
    Frame(kAddressOp, device, reg, phy_addr, f);
    Frame(kReadOp, device, 0, phy_addr, f);
    return static_cast<uint16_t>(Registers(1, 0, f).Read(XarnPhy::kMsrwd) >> 16);
  }
  void Write(uint32_t device, uint32_t reg, uint16_t value, uint32_t phy_addr = 5) {
    Frame(kAddressOp, device, reg, phy_addr);
    // The data to write goes in the low half of kMsrwd before the write frame runs. This helper
    // works on port 0 only.
    Registers().Write(XarnPhy::kMsrwd, value);
    Frame(kWriteOp, device, 0, phy_addr);
  }
};

TEST(XarnPhyModelTest, FramesReachThePhyAtItsAddressAndTakeTheirTime) {
  PhyBoard b(Board("functions = 2\nphy_addr = 5\nphy_id = 0x01540205\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // A frame is busy for its cycle, then done.
  b.Registers().Write(XarnPhy::kMsca, 2u | 1u << 16 | 5u << 21 | kAddressOp << 26 | kBusy);
  // 100 ns before the cycle ends, the frame still reads busy.
  b.Advance(XarnPhy::kCycleNs - 100);
  EXPECT_TRUE(b.Registers().Read(XarnPhy::kMsca) & kBusy);
  // A command written while busy is lost.
  b.Registers().Write(XarnPhy::kMsca, 3u | 1u << 16 | 5u << 21 | kAddressOp << 26 | kBusy);
  b.Advance(200);
  // After the cycle, busy is clear and the command still names register 2, so the command written
  // while busy (register 3) left no trace.
  EXPECT_EQ(b.Registers().Read(XarnPhy::kMsca), 2u | 1u << 16 | 5u << 21);
  b.Frame(kReadOp, 1, 0);
  // Device 1 register 2 returns the upper half of phy_id 0x01540205, and register 3 returns the
  // lower half 0x0205.
  EXPECT_EQ(b.Registers().Read(XarnPhy::kMsrwd) >> 16, 0x0154u) << "the address frame that was busy counts";

  EXPECT_EQ(b.Read(1, 3), 0x0205);
  // An address with no PHY on it reads all ones.
  EXPECT_EQ(b.Read(1, 2, 4), 0xFFFF) << "nobody at address 4";
  EXPECT_EQ(b.Read(1, 2, 5, 1), 0x0154) << "port 1 has a PHY of its own";
  // A read that moves the address on.
  b.Frame(kAddressOp, 1, 2);
  // The read-increment frame returns register 2 and moves the address on to 3, so the plain read
  // that follows returns register 3's 0x0205.
  b.Frame(kReadIncrementOp, 1, 0);
  b.Frame(kReadOp, 1, 0);
  EXPECT_EQ(b.Registers().Read(XarnPhy::kMsrwd) >> 16, 0x0205u);
  // The six reads are the read frames so far: the lone read, three Read calls (including those to
  // address 4 and to port 1), the read-increment and the last read. Address frames are not
  // counted.
  EXPECT_EQ(b.Counter("nic0.mdio.reads"), 6u);
  b.Write(7, 0xC400, 0x1234, 4);
  EXPECT_EQ(b.Counter("nic0.mdio.writes"), 1u) << "a write to nobody still goes over the bus";

  // With phy_id 0 there is no PHY at all, so a read at address 1 reads all ones.
  PhyBoard none(Board("phy_id = 0\n"));
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.Read(1, 2, 1), 0xFFFF);
  // The address field is five bits, from bit 21 up to the opcode at bit 26, so 32 cannot be
  // encoded and is rejected.
  PhyBoard bad(Board("phy_addr = 32\n"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("phy_addr must be 0 to 31"), std::string::npos) << bad.error;
}

TEST(XarnPhyModelTest, RegistersFollowTheBoardAndReadOnlyOnesKeepTheirValue) {
  struct Case {
    const char *lines;
    uint32_t device, reg;
    uint16_t value;
  } cases[] = {
      {"", 1, 4, 0x31},
      {"phy_abilities = 0x20\n", 1, 4, 0x20},
      {"", 1, 11, 0xA4},                      // 10GBASE-T, 1000BASE-T and 100BASE-TX
      {"phy_abilities = 0x01\n", 1, 11, 0x04},
      {"phy_abilities = 0x20\n", 1, 11, 0x80},
      {"", 1, 0x9005, 0x00},
      {"phy_overtemp = 1\n", 1, 0x9005, 0x08},
      {"phy_fw_version = 0x1234\n", 30, 0xB, 0x1234},
      {"phy_fw_version = 0x1234\n", 30, 0x20, 0x1234},
      {"", 7, 0x10, 0x0181},                  // selector and both 100 Mb/s bits
      {"phy_abilities = 0x01\n", 7, 0x10, 0x0001},
      {"", 7, 0x20, 0x1000},
      {"", 7, 0x17, 0x4000},
      {"", 7, 0xC400, 0x8000},
      {"partner_pause = 3\n", 7, 0x13, 0x0000},  // the partner's page: not yet negotiated
      {"autoneg_ms = 0\npartner_pause = 3\n", 7, 0x13, 0x0C01},
      {"autoneg_ms = 0\npartner_pause = 2\n", 7, 0x13, 0x0801},
      {"", 3, 0, 0},
  };
  for (const Case &c : cases) {
    // Each case builds its own board, so a write in one case cannot change what the next one
    // reads.
    PhyBoard b(Board(std::string("phy_addr = 5\nphy_id = 0x12345670\n") + c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Read(c.device, c.reg), c.value) << c.lines << c.device << "." << c.reg;
    b.Write(c.device, c.reg, 0x5A5A);
    // The read-only registers are all of device 30, device 1 except register 0, and device 7
    // register 0x13. Writes of 0x5A5A to any other listed register read back.
    bool read_only = c.device == 30 || (c.device == 1 && c.reg != 0) || (c.device == 7 && c.reg == 0x13);
    EXPECT_EQ(b.Read(c.device, c.reg), read_only ? c.value : 0x5A5A) << c.lines << c.device << "." << c.reg;
  }
}

TEST(XarnPhyModelTest, ResetAndAutoNegotiationTakeTheirTime) {
  PhyBoard b(Board("phy_addr = 5\nphy_id = 0x01540200\nautoneg_ms = 300\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // This write lands before the 300 ms of autoneg_ms run out, so the negotiation running since
  // power-on completes with the new advertisement.
  b.Write(7, 0x20, 0);  // 1 Gb/s only
  b.Advance(300 * kMs);
  EXPECT_EQ(b.Read(7, 1) & 0x20, 0x20) << "negotiated since power-on";
  EXPECT_EQ(b.Read(30, 1), 0x18) << "link at 1 Gb/s";

  b.Write(7, 0x20, 0x1000);
  // 0x0200 is the restart bit, which clears itself, so only the 0x3000 bits read back.
  b.Write(7, 0, 0x3200);  // restart, with the enable bits
  EXPECT_EQ(b.Read(7, 0), 0x3000) << "restart reads 0";
  EXPECT_EQ(b.Read(7, 1), 0x08);
  EXPECT_EQ(b.Read(30, 1), 0x00) << "no link while negotiating";
  b.Advance(300 * kMs);
  EXPECT_EQ(b.Read(7, 1), 0x2C) << "negotiated, with link";
  EXPECT_EQ(b.Read(30, 1), 0x08) << "link at 10 Gb/s";

  // A PHY reset through bit 15 of device 4 register 0 puts device 3 register 0 back to 0 and
  // device 7 register 0x20 back to 0x1000 at once. Bit 15 keeps reading set until kResetNs has
  // passed.
  b.Write(3, 0, 0x4000);
  b.Write(4, 0, 0x8000);
  EXPECT_EQ(b.Counter("nic0.phy.resets"), 1u);
  EXPECT_EQ(b.Read(4, 0), 0x8000);
  EXPECT_EQ(b.Read(3, 0), 0) << "registers back to their power-on values";
  EXPECT_EQ(b.Read(7, 0x20), 0x1000);
  b.Advance(XarnPhy::kResetNs);
  EXPECT_EQ(b.Read(4, 0), 0);
  EXPECT_EQ(b.Read(7, 1), 0x08) << "negotiating again after the reset";

  PhyBoard stuck(Board("phy_addr = 5\nphy_id = 0x01540200\nfault_phy_reset_stuck = 1\n"));
  ASSERT_TRUE(stuck.ok) << stuck.error;
  EXPECT_EQ(stuck.Read(4, 0), 0) << "no reset yet";
  stuck.Write(4, 0, 0x8000);
  // With the stuck fault, the reset bit stays set even after a hundred reset times.
  stuck.Advance(100 * XarnPhy::kResetNs);
  EXPECT_EQ(stuck.Read(4, 0), 0x8000);
}

TEST(XarnPhyModelTest, ABusyFaultKeepsEveryFrameOffTheBus) {
  PhyBoard b(Board("phy_addr = 5\nphy_id = 0x01540200\nfault_mdio_busy = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // Under the fault the frame is still busy after its cycle and stays busy; it returns no data and
  // counts as neither a read nor a write.
  EXPECT_TRUE(b.Frame(kAddressOp, 1, 2) & kBusy);
  b.Advance(1000 * kUs);
  EXPECT_TRUE(b.Registers().Read(XarnPhy::kMsca) & kBusy);
  EXPECT_EQ(b.Registers().Read(XarnPhy::kMsrwd) >> 16, 0u);
  EXPECT_EQ(b.Counter("nic0.mdio.reads") + b.Counter("nic0.mdio.writes"), 0u);
}

}  // namespace
