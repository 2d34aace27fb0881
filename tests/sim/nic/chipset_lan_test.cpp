// The chipset LAN's additions to the gigabit model: its configuration words, the firmware's hold
// on the shared receive addresses, the LAN initialisation bits of STATUS, the LANPHYPC power
// cycle that brings an SMBus PHY onto MDIO, and the PHY's port-control page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/gigabit/chipset_lan_registers.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "sim/nic/nic_function.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::ChipsetLanRegisters;
using sim::NicRegisterFile;

constexpr uint32_t kCtrl = 0x0000, kStatus = 0x0008, kMdic = 0x0020, kCtrlExt = 0x0018;
constexpr uint32_t kDeviceReset = 1u << 26, kPhyReset = 1u << 31;
constexpr uint32_t kLanInitDone = 1u << 9, kPhyResetAsserted = 1u << 10;
constexpr uint32_t kLanPhyPcOverride = 1u << 16, kLanPhyPcDone = 1u << 2, kForceSmbus = 1u << 11;
constexpr uint32_t kMdicRead = 2u << 26, kMdicWrite = 1u << 26, kMdicReady = 1u << 28, kMdicError = 1u << 30;
constexpr uint32_t kGvquId = 0x01540050;

// The chipset LAN controller sits in the chipset, at 0:25.0.
class LanBoard : public nic_test::NicBoard {
 public:
  explicit LanBoard(const std::string &nic_lines)
      : NicBoard("[nic0]\npresent = 1\ngigabit = chipset_lan\nbus = 0\ndevice = 25\n" + nic_lines) {}
  sim::NicFunction &Function() { return NicBoard::Function(0, 25, 0); }
  NicRegisterFile &Regs() { return Registers(0, 25, 0); }
  void AdvanceUs(uint64_t us) { Advance(us * 1000); }
  // One MDIC frame, waited for; the register's value once ready.
  uint32_t Mdic(bool write, uint32_t address, uint32_t reg, uint16_t data = 0) {
    Regs().Write(kMdic, (write ? kMdicWrite : kMdicRead) | address << 21 | reg << 16 | data);
    AdvanceUs(100);
    return Regs().Read(kMdic);
  }
  // A page of the two-address PHY at address 1 (page << 5 into register 31).
  void SelectPage(uint32_t page) { Mdic(true, 1, 31, static_cast<uint16_t>(page << 5)); }
};

TEST(ChipsetLanModel, PlatformLatencyMaximaBesideTheExpressCapability) {
  struct Case {
    const char *name;
    const char *lines;
    uint16_t snoop, nosnoop;
  } cases[] = {
      {"defaults", "", 0x1003, 0x1003},
      {"board values", "ltr_max_snoop = 0x0C80\nltr_max_nosnoop = 0xFFFF\n", 0x0C80, 0xFFFF},
  };
  for (const Case &c : cases) {
    LanBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    sim::NicFunction &f = b.Function();
    EXPECT_EQ(f.ConfigRead(ChipsetLanRegisters::kLtrMaxSnoop, 2), c.snoop) << c.name;
    EXPECT_EQ(f.ConfigRead(ChipsetLanRegisters::kLtrMaxNoSnoop, 2), c.nosnoop) << c.name;
    f.ConfigWrite(ChipsetLanRegisters::kLtrMaxSnoop, 4, 0);
    EXPECT_EQ(f.ConfigRead(ChipsetLanRegisters::kLtrMaxSnoop, 4), uint32_t{c.nosnoop} << 16 | c.snoop)
        << c.name << ": read-only";
    // The capability list still leads to the Express capability, whose device control works.
    uint16_t at = static_cast<uint16_t>(f.ConfigRead(0x34, 1));
    int hops = 0;
    while (at != 0 && f.ConfigRead(at, 1) != 0x10 && ++hops < 48) at = static_cast<uint16_t>(f.ConfigRead(at + 1, 1));
    ASSERT_EQ(at, ChipsetLanRegisters::kExpressCap) << c.name;
    f.ConfigWrite(at + 8, 2, 1u << 5);
    EXPECT_EQ(f.ConfigRead(at + 8, 2), 1u << 5) << c.name;
    EXPECT_EQ(f.ConfigRead(ChipsetLanRegisters::kLtrMaxSnoop, 2), c.snoop) << c.name;
  }
}

TEST(ChipsetLanModel, BadKeysStopThePowerOn) {
  struct Case {
    const char *line;
    const char *message;
  } cases[] = {
      {"ltr_max_snoop = 0x10000\n", "ltr_max_snoop must fit 16 bits"},
      {"ltr_max_nosnoop = 0x10000\n", "ltr_max_nosnoop must fit 16 bits"},
      {"shra_lock = 8\n", "shra_lock must be 0 to 7"},
      {"shared_addresses = both\n", "shared_addresses must be ra or shra"},
  };
  for (const Case &c : cases) {
    LanBoard b(c.line);
    EXPECT_FALSE(b.ok) << c.line;
    EXPECT_NE(b.error.find(c.message), std::string::npos) << b.error;
  }
}

// Entry k of the shared addresses takes a write unless the lock covers it; entries outside the
// shared ones always do.
TEST(ChipsetLanModel, FirmwareLockHoldsSharedReceiveAddresses) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t low;  // the entry's low register
    bool takes;
  } cases[] = {
      {"no lock", "shra_lock = 0\n", 0x5400 + 8 * 11, true},
      {"lock 1, entry 1", "shra_lock = 1\n", 0x5408, false},
      {"lock 1, entry 11", "shra_lock = 1\n", 0x5400 + 8 * 11, false},
      {"lock 1, entry 0", "shra_lock = 1\n", 0x5400, true},
      {"lock 1, entry 12", "shra_lock = 1\n", 0x5400 + 8 * 12, true},
      {"lock 3, entry 3", "shra_lock = 3\n", 0x5400 + 8 * 3, true},
      {"lock 3, entry 4", "shra_lock = 3\n", 0x5400 + 8 * 4, false},
      {"lock 7, entry 7", "shra_lock = 7\n", 0x5400 + 8 * 7, true},
      {"lock 7, entry 8", "shra_lock = 7\n", 0x5400 + 8 * 8, false},
      {"SHRA, lock 3, entry 3", "shared_addresses = shra\nshra_lock = 3\n", 0x5430 + 8 * 3, true},
      {"SHRA, lock 3, entry 4", "shared_addresses = shra\nshra_lock = 3\n", 0x5430 + 8 * 4, false},
      {"SHRA, lock 1, entry 1", "shared_addresses = shra\nshra_lock = 1\n", 0x5438, false},
      {"SHRA, lock 1, receive address 1", "shared_addresses = shra\nshra_lock = 1\n", 0x5408, true},
  };
  for (const Case &c : cases) {
    LanBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    b.Regs().Write(c.low, 0x04030201);
    b.Regs().Write(c.low + 4, 0x80000605);
    EXPECT_EQ(b.Regs().Read(c.low), c.takes ? 0x04030201u : 0u) << c.name;
    EXPECT_EQ(b.Regs().Read(c.low + 4), c.takes ? 0x80000605u : 0u) << c.name;
  }
}

TEST(ChipsetLanModel, LanInitDoneFollowsEveryReset) {
  LanBoard b("phy_id = 0x01540050\n");
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Regs();
  // Power-on is a PHY reset too.
  EXPECT_EQ(r.Read(kStatus) & (kLanInitDone | kPhyResetAsserted), kPhyResetAsserted);
  b.AdvanceUs(1000);
  EXPECT_EQ(r.Read(kStatus) & (kLanInitDone | kPhyResetAsserted), kLanInitDone | kPhyResetAsserted);
  // A written 1 leaves each, a written 0 clears it.
  r.Write(kStatus, r.Read(kStatus));
  EXPECT_EQ(r.Read(kStatus) & (kLanInitDone | kPhyResetAsserted), kLanInitDone | kPhyResetAsserted);
  r.Write(kStatus, r.Read(kStatus) & ~(kLanInitDone | kPhyResetAsserted));
  EXPECT_EQ(r.Read(kStatus) & (kLanInitDone | kPhyResetAsserted), 0u);

  // A device reset alone: initialisation again, no PHY reset.
  r.Write(kCtrl, kDeviceReset);
  b.AdvanceUs(999);
  EXPECT_EQ(r.Read(kStatus) & (kLanInitDone | kPhyResetAsserted), 0u);
  b.AdvanceUs(1);
  EXPECT_EQ(r.Read(kStatus) & (kLanInitDone | kPhyResetAsserted), kLanInitDone);
  r.Write(kStatus, 0);

  // The PHY reset line: asserted at once, initialised 1 ms after its release.
  uint64_t resets = b.Counter("nic0.phy.resets");
  r.Write(kCtrl, kPhyReset);
  EXPECT_EQ(r.Read(kStatus) & (kLanInitDone | kPhyResetAsserted), kPhyResetAsserted);
  b.AdvanceUs(5000);
  EXPECT_EQ(r.Read(kStatus) & kLanInitDone, 0u) << "not while the PHY is held in reset";
  r.Write(kCtrl, 0);
  b.AdvanceUs(1000);
  EXPECT_EQ(r.Read(kStatus) & kLanInitDone, kLanInitDone);
  r.Write(kStatus, 0);

  // Both in one write, as the MAC reset does: the PHY is reset with the MAC.
  r.Write(kCtrl, kDeviceReset | kPhyReset);
  b.AdvanceUs(1000);
  EXPECT_EQ(r.Read(kStatus) & (kLanInitDone | kPhyResetAsserted), kLanInitDone | kPhyResetAsserted);
  EXPECT_EQ(b.Counter("nic0.phy.resets"), resets + 2);
}

TEST(ChipsetLanModel, LanInitNeverDoneFault) {
  LanBoard b("fault_lan_init_never_done = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Regs().Write(kCtrl, kDeviceReset);
  b.AdvanceUs(200000);
  EXPECT_EQ(b.Regs().Read(kStatus) & kLanInitDone, 0u);
}

// A low pulse of LANPHYPC power-cycles the PHY: silent while low and for 20 ms after, then back
// at its power-on state with CTRL_EXT bit 2 set; an SMBus PHY comes back on MDIO.
TEST(ChipsetLanModel, LanPhyPcPulseBringsTheSmbusPhyOntoMdio) {
  struct Case {
    const char *name;
    const char *lines;
    bool mdio_before, mdio_after, done;
  } cases[] = {
      {"SMBus PHY", "phy_smbus = 1\n", false, true, true},
      {"MDIO PHY", "", true, true, true},
      {"stuck on SMBus", "phy_smbus = 1\nfault_phy_smbus_stuck = 1\n", false, false, true},
      {"done never shows", "fault_lanphypc_never_done = 1\n", true, true, false},
  };
  for (const Case &c : cases) {
    LanBoard b(std::string("phy_id = 0x01540050\n") + c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &r = b.Regs();
    uint32_t id = b.Mdic(false, 2, 2);
    EXPECT_EQ(id & kMdicReady, kMdicReady) << c.name;
    EXPECT_EQ((id & kMdicError) == 0, c.mdio_before) << c.name;
    EXPECT_EQ(id & 0xFFFF, c.mdio_before ? kGvquId >> 16 : 0xFFFFu) << c.name;
    // Something the power cycle must forget: the LED configuration (768/30).
    b.SelectPage(0);
    b.Mdic(true, 1, 30, 0x1234);

    r.Write(kCtrl, kLanPhyPcOverride);  // driven low
    EXPECT_EQ(r.Read(kCtrlExt) & kLanPhyPcDone, 0u) << c.name;
    EXPECT_NE(b.Mdic(false, 2, 2) & kMdicError, 0u) << c.name << ": unpowered";
    b.AdvanceUs(10);
    r.Write(kCtrl, 0);  // released
    EXPECT_EQ(b.Counter("nic0.lanphypc.toggles"), 1u) << c.name;
    b.AdvanceUs(15000);
    EXPECT_EQ(r.Read(kCtrlExt) & kLanPhyPcDone, 0u) << c.name << ": still powering up";
    EXPECT_NE(b.Mdic(false, 2, 2) & kMdicError, 0u) << c.name << ": still powering up";
    b.AdvanceUs(5000);
    EXPECT_EQ((r.Read(kCtrlExt) & kLanPhyPcDone) != 0, c.done) << c.name;
    id = b.Mdic(false, 2, 3);
    EXPECT_EQ((id & kMdicError) == 0, c.mdio_after) << c.name;
    if (!c.mdio_after) continue;
    EXPECT_EQ(id & 0xFFF0, kGvquId & 0xFFF0) << c.name;
    b.SelectPage(0);
    EXPECT_EQ(b.Mdic(false, 1, 30) & 0xFFFF, 0u) << c.name << ": back at its power-on state";
    // The MAC forcing SMBus cuts MDIO off again until it lets go.
    r.Write(kCtrlExt, kForceSmbus);
    EXPECT_NE(b.Mdic(false, 2, 2) & kMdicError, 0u) << c.name;
    r.Write(kCtrlExt, 0);
    EXPECT_EQ(b.Mdic(false, 2, 2) & kMdicError, 0u) << c.name;
  }
}

TEST(ChipsetLanModel, AStillLowPinIsNoPulseAndABoardResetPutsThePhyBackOnSmbus) {
  LanBoard b("phy_id = 0x01540050\nphy_smbus = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Regs();
  r.Write(kCtrl, kLanPhyPcOverride);
  r.Write(kCtrl, kLanPhyPcOverride | 1u << 6);  // other bits, the pin still low
  EXPECT_EQ(b.Counter("nic0.lanphypc.toggles"), 0u);
  r.Write(kCtrl, kLanPhyPcOverride | 1u << 17);  // driven high: the pulse ends
  EXPECT_EQ(b.Counter("nic0.lanphypc.toggles"), 1u);
  b.AdvanceUs(20000);
  EXPECT_EQ(b.Mdic(false, 2, 2) & kMdicError, 0u);
  b.board.Reset(sim::ResetKind::kCold);
  EXPECT_NE(b.Mdic(false, 2, 2) & kMdicError, 0u);
}

// Page 768 lives at address 1 beside the copper registers of address 2; its OEM bits limit what
// the next negotiation may settle on.
TEST(ChipsetLanModel, PortControlPageAndOemBits) {
  LanBoard b("phy_id = 0x01540050\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.SelectPage(0);
  b.Mdic(true, 1, 26, 0x02C8);  // SMBus address
  b.Mdic(true, 2, 27, 0x5555);  // the copper side's own register 27
  EXPECT_EQ(b.Mdic(false, 1, 26) & 0xFFFF, 0x02C8u);
  EXPECT_EQ(b.Mdic(false, 2, 27) & 0xFFFF, 0x5555u);
  EXPECT_EQ(b.Mdic(false, 1, 27) & 0xFFFF, 0u) << "port control 768/27";
  b.SelectPage(769);
  EXPECT_EQ(b.Mdic(false, 1, 26) & 0xFFFF, 0u) << "another page";
  // The wake-up registers stay behind their window: 769/17 bit 2, then page 800's ports 17/18.
  b.Mdic(true, 1, 17, 0x0004);
  b.SelectPage(800);
  b.Mdic(true, 1, 17, 16);
  b.Mdic(true, 1, 18, 0xABCD);
  b.Mdic(true, 1, 17, 17);
  b.Mdic(true, 1, 18, 0x1234);
  b.Mdic(true, 1, 17, 16);
  EXPECT_EQ(b.Mdic(false, 1, 18) & 0xFFFF, 0xABCDu);
  b.SelectPage(0);
  EXPECT_EQ(b.Mdic(false, 1, 18) & 0xFFFF, 0u) << "port control 768/18, not the window";

  struct Case {
    const char *name;
    uint16_t oem;
    uint32_t partner;
    uint32_t speed;
  } cases[] = {
      {"plain", 0x0400, 0x2F, 1000},          {"gigabit disabled", 0x0440, 0x2F, 100},
      {"low-power link-up", 0x0404, 0x2F, 10}, {"LPLU, partner without 10", 0x0404, 0x2C, 100},
  };
  for (const Case &c : cases) {
    LanBoard l(std::string("phy_id = 0x01540050\nlink_partner = ") + std::to_string(c.partner) + "\n");
    ASSERT_TRUE(l.ok) << l.error;
    l.AdvanceUs(sim::GigabitPhy::kAutonegNs / 1000);
    l.SelectPage(0);
    l.Mdic(true, 1, 25, c.oem);  // bit 10 restarts the negotiation
    sim::GigabitPhyLink link{};
    ASSERT_TRUE(sim::GigabitPhyLinkState(l.board.machine(), 0, 0, &link));
    EXPECT_FALSE(link.up) << c.name << ": renegotiating";
    l.AdvanceUs(sim::GigabitPhy::kAutonegNs / 1000);
    ASSERT_TRUE(sim::GigabitPhyLinkState(l.board.machine(), 0, 0, &link));
    EXPECT_TRUE(link.up) << c.name;
    EXPECT_EQ(link.speed_mbps, c.speed) << c.name;
    EXPECT_EQ(l.Mdic(false, 1, 25) & 0xFFFF, c.oem) << c.name;
  }
}

// Register 26 of the copper side (address 2) is the link the negotiation settled on, read-only:
// bits 12 and 6 once resolved, bits 9:8 the speed.
TEST(ChipsetLanModel, CopperLinkStatusAtAddress2) {
  struct Case {
    const char *name;
    const char *lines;
    uint16_t status;  // under 0x1340
  } cases[] = {
      {"PHY type 10, 1000 Mb/s", "phy_id = 0x01540050\n", 0x1240},
      {"PHY type 10, 100 Mb/s", "phy_id = 0x01540050\nlink_partner = 0x0F\n", 0x1140},
      {"PHY type 11, 10 Mb/s", "phy_id = 0x01540090\nlink_partner = 0x03\n", 0x1040},
      {"PHY type 11, 1000 Mb/s", "phy_id = 0x01540090\n", 0x1240},
      {"no cable", "phy_id = 0x01540050\nlink_partner = 0\n", 0x0000},
  };
  for (const Case &c : cases) {
    LanBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Mdic(false, 2, 26) & 0xFFFF, 0u) << c.name << ": still negotiating";
    b.AdvanceUs(sim::GigabitPhy::kAutonegNs / 1000);
    b.SelectPage(0);
    b.Mdic(true, 2, 26, 0xFFFF);
    EXPECT_EQ(b.Mdic(false, 2, 26) & 0x1340, c.status) << c.name;
    EXPECT_EQ(b.Mdic(false, 1, 26) & 0xFFFF, 0u) << c.name << ": the SMBus address, untouched";
  }
}

// The interconnect's lock-lost bit (770/19 bit 1): a PHY reset clears what software wrote; under
// the fault it reads set through writes and resets.
TEST(ChipsetLanModel, InterconnectLockLost) {
  struct Case {
    const char *name;
    const char *lines;
    uint16_t write;
    uint16_t before, after;  // before and after a PHY reset
  } cases[] = {
      {"healthy", "phy_id = 0x02A80390\n", 0x0100, 0x0100, 0x0000},
      {"written by software", "phy_id = 0x02A80390\n", 0x0102, 0x0102, 0x0000},
      {"lock lost", "phy_id = 0x02A80390\nfault_interconnect_lock_lost = 1\n", 0x0100, 0x0102, 0x0002},
      {"lock lost, PHY type 10", "phy_id = 0x01540050\nfault_interconnect_lock_lost = 1\n", 0x0000, 0x0002,
       0x0002},
  };
  for (const Case &c : cases) {
    LanBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    b.SelectPage(770);
    b.Mdic(true, 1, 19, c.write);
    EXPECT_EQ(b.Mdic(false, 1, 19) & 0xFFFF, c.before) << c.name;
    b.Regs().Write(kCtrl, kPhyReset);
    b.Regs().Write(kCtrl, 0);
    b.AdvanceUs(1000);
    b.SelectPage(770);
    EXPECT_EQ(b.Mdic(false, 1, 19) & 0xFFFF, c.after) << c.name;
  }
}

// What software stores in the controller's own registers reads back.
TEST(ChipsetLanModel, KeptRegisters) {
  struct Case {
    const char *name;
    uint32_t offset;
  } cases[] = {
      {"PHY control", 0x0F10},
      {"early receive threshold", 0x2008},
      {"refresh time", 0x5F40},
      {"last receive-address CRC", 0x5F8C},
  };
  LanBoard b("");
  ASSERT_TRUE(b.ok) << b.error;
  for (const Case &c : cases) {
    b.Regs().Write(c.offset, 0xA5A50000u | c.offset);
    EXPECT_EQ(b.Regs().Read(c.offset), 0xA5A50000u | c.offset) << c.name;
  }
}

}  // namespace
