// Where the simulated gigabit controllers turn frames back: the PHY's loopback, the MAC's, the
// transceiver's and a loopback plug on the cable, with the links each gives STATUS, the level the
// board reports, and the link-change cause in ICR.
#include <gtest/gtest.h>

#include <string>

#include "sim/nic/gigabit/gigabit_phy.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitLoopback;
using sim::GigabitPhy;
using sim::NicRegisterFile;

// MDIC opcode bits: one for a write and one for a read.
constexpr uint32_t kWrite = 0x04000000u, kRead = 0x08000000u;
constexpr uint32_t kCtrl = 0x0000, kStatus = 0x0008, kIcr = 0x00C0, kRctl = 0x0100, kTxcw = 0x0178;
constexpr uint32_t kInterconnect = 0x0034;
constexpr uint32_t kStatusFullDuplex = 0x1, kStatusLink = 0x2, kStatusSpeedMask = 0xC0;
constexpr uint32_t kStatusSpeed10 = 0x00, kStatusSpeed100 = 0x40, kStatusSpeed1000 = 0x80;
// CTRL bits for set link up, force speed and force duplex, plus its full-duplex bit.
constexpr uint32_t kSetLinkUp = 0x40, kForceSpeed = 0x800, kForceDuplex = 0x1000, kFullDuplex = 0x1;
constexpr uint32_t kCtrlSpeed100 = 0x100, kCtrlSpeed1000 = 0x200;
constexpr uint32_t kRctlMacLoopback = 0x40, kRctlTransceiverLoopback = 0xC0, kIcrLinkChange = 0x4;
constexpr uint16_t kPhyLink = 0x0004;
constexpr uint64_t kUs = 1000, kSecondNs = 1000000000;

// One nic at the given personality, pcie unless another is named, followed by the given lines.
std::string Board(const std::string &nic_lines, const std::string &personality = "pcie") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = " + personality + "\n" +
         nic_lines;
}

class LoopbackBoard : public nic_test::NicBoard {
 public:
  explicit LoopbackBoard(const std::string &ini) : NicBoard(ini) {}
  NicRegisterFile &Port() { return Registers(); }
  // The register number goes at bit 16 and PHY address 1 at bit 21. After one cycle time the low
  // 16 bits of MDIC hold the data.
  uint16_t ReadPhy(uint32_t reg) {
    Port().Write(GigabitPhy::kMdic, kRead | reg << 16 | 1u << 21);
    Advance(GigabitPhy::kCycleNs);
    return static_cast<uint16_t>(Port().Read(GigabitPhy::kMdic));
  }
  void WritePhy(uint32_t reg, uint16_t data) {
    Port().Write(GigabitPhy::kMdic, kWrite | reg << 16 | 1u << 21 | data);
    Advance(GigabitPhy::kCycleNs);
  }
  // The link register reads a drop once: the second read is the current link.
  bool PhyLink() {
    ReadPhy(1);
    return (ReadPhy(1) & kPhyLink) != 0;
  }
  GigabitLoopback Level() { return sim::GigabitLoopbackLevel(board.machine(), 0, 0); }
  // Saves the board, then returns the nic0.loopback.level counter. The checks below read 0 as
  // none, 1 MAC, 2 PHY, 3 transceiver and 4 plug.
  uint64_t SavedLevel() {
    board.Save();
    return Counter("nic0.loopback.level");
  }
};

// PHY register 0 bit 14 links the PHY with its MAC at register 0's forced mode, with no cable.
TEST(GigabitLoopbackModelTest, PhyLoopbackLinksAtTheForcedModeWithoutACable) {
  // Register 0 values with bit 14 for loopback: 0x4100 is 10 full, 0x6000 is 100 half and 0x4140
  // is 1000 full. 0x5140 adds auto-negotiation enable, yet the PHY still loops at the forced 1000.
  struct Case {
    uint16_t control;
    uint32_t speed_bits;
    bool full;
  } cases[] = {{0x4100, kStatusSpeed10, true}, {0x6000, kStatusSpeed100, false}, {0x4140, kStatusSpeed1000, true},
               {0x5140, kStatusSpeed1000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    LoopbackBoard b(Board("phy_id = 0x01410C50\nlink_partner = 0\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Port().Write(kCtrl, kSetLinkUp);
    // Three seconds lets negotiation fail with link_partner = 0, so the link is down before
    // loopback starts.
    b.Advance(3 * kSecondNs);
    EXPECT_FALSE(b.PhyLink()) << "no cable";
    EXPECT_EQ(b.SavedLevel(), 0u);
    b.WritePhy(0, c.control);
    EXPECT_TRUE(b.PhyLink()) << "at once";
    const uint32_t status = b.Port().Read(kStatus);
    EXPECT_EQ(status & kStatusLink, kStatusLink) << "STATUS follows";
    EXPECT_EQ(status & kStatusSpeedMask, c.speed_bits);
    EXPECT_EQ((status & kStatusFullDuplex) != 0, c.full);
    EXPECT_EQ(b.Level(), GigabitLoopback::kPhy);
    EXPECT_EQ(b.SavedLevel(), 2u);
    b.WritePhy(0, 0x1140);
    EXPECT_FALSE(b.PhyLink()) << "back on the cable, which has nobody";
    EXPECT_EQ(b.Level(), GigabitLoopback::kNone);
  }
  // Power-down wins over loopback.
  LoopbackBoard down(Board("phy_id = 0x01410C50\nlink_partner = 0\n"));
  ASSERT_TRUE(down.ok) << down.error;
  // 0x4900 sets loopback together with the power-down bit.
  down.WritePhy(0, 0x4900);
  EXPECT_FALSE(down.PhyLink());
  EXPECT_EQ(down.Level(), GigabitLoopback::kNone);
}

// Leaving loopback renegotiates with the partner on the cable.
TEST(GigabitLoopbackModelTest, LeavingPhyLoopbackNegotiatesAgain) {
  LoopbackBoard b(Board("phy_id = 0x01410C50\nlink_partner = 0x08\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Port().Write(kCtrl, kSetLinkUp);
  // Looping at forced 1000 first means the later 100 can only come from negotiation.
  b.WritePhy(0, 0x4140);
  EXPECT_EQ(b.Port().Read(kStatus) & kStatusSpeedMask, kStatusSpeed1000);
  b.WritePhy(0, 0x1140);
  EXPECT_FALSE(b.PhyLink());
  // One second of negotiation brings the link back at the partner's mode.
  b.Advance(kSecondNs);
  EXPECT_TRUE(b.PhyLink());
  EXPECT_EQ(b.Port().Read(kStatus) & kStatusSpeedMask, kStatusSpeed100) << "the partner's 100 full";
}

// RCTL bits 7:6 = 01: the MAC returns frames itself; its link is what device control forces.
TEST(GigabitLoopbackModelTest, MacLoopbackLinksByDeviceControl) {
  LoopbackBoard b(Board("phy_id = 0x01410C50\nlink_partner = 0\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // RCTL 0x40 alone sets the MAC level, although STATUS has no link yet.
  b.Port().Write(kRctl, kRctlMacLoopback);
  EXPECT_EQ(b.Level(), GigabitLoopback::kMac);
  EXPECT_EQ(b.Port().Read(kStatus) & kStatusLink, 0u) << "device control does not force the link yet";
  // CTRL forces link up, speed 100 and full duplex, and MAC loopback links at exactly that.
  b.Port().Write(kCtrl, kSetLinkUp | kForceSpeed | kForceDuplex | kFullDuplex | kCtrlSpeed100);
  const uint32_t status = b.Port().Read(kStatus);
  EXPECT_EQ(status & (kStatusLink | kStatusFullDuplex), kStatusLink | kStatusFullDuplex);
  EXPECT_EQ(status & kStatusSpeedMask, kStatusSpeed100);
  EXPECT_FALSE(b.PhyLink()) << "the PHY is not involved";
  // PHY loopback on top of MAC loopback still reports the MAC level.
  b.WritePhy(0, 0x4140);
  EXPECT_EQ(b.Level(), GigabitLoopback::kMac) << "the MAC turns the frames before they reach the PHY";
  EXPECT_EQ(b.SavedLevel(), 1u);

  // The interconnect's loopback (register 3 bits 13:12) loops at the MAC's side too.
  LoopbackBoard lan(Board("phy_id = 0x01410CB1\nlink_partner = 0\n", "chipset_lan"));
  ASSERT_TRUE(lan.ok) << lan.error;
  // Register 3 goes at bit 16 with data 0x1000, bits 13:12 = 01. Writing register 3 with zero data
  // then clears the loopback.
  lan.Port().Write(kInterconnect, 3u << 16 | 0x1000);
  EXPECT_EQ(lan.Level(), GigabitLoopback::kMac);
  lan.Port().Write(kInterconnect, 3u << 16);
  EXPECT_EQ(lan.Level(), GigabitLoopback::kNone);
}

// RCTL bits 7:6 = 11 loops the transceiver of a fiber or SerDes port; a copper port has none.
TEST(GigabitLoopbackModelTest, TransceiverLoopbackOnOpticalPortsOnly) {
  for (const char *media : {"fiber", "serdes"}) {
    SCOPED_TRACE(media);
    LoopbackBoard b(Board(std::string("media = ") + media + "\nlink_partner = 0\n", "server"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Port().Write(kCtrl, kSetLinkUp);
    EXPECT_EQ(b.Port().Read(kStatus) & kStatusLink, 0u) << "no signal without a partner";
    b.Port().Write(kRctl, kRctlTransceiverLoopback);
    EXPECT_EQ(b.Port().Read(kStatus) & kStatusLink, kStatusLink) << "its own signal, forced up";
    // Both 0x01 and 0x10 of the PCS link status read set in transceiver loopback.
    EXPECT_EQ(b.Port().Read(GigabitPhy::kPcsLinkStatus) & 0x11u, 0x11u) << "PCS in sync with link";
    EXPECT_EQ(b.SavedLevel(), 3u);
    // Negotiating with itself.
    b.Port().Write(kCtrl, 0);
    b.Port().Write(kTxcw, 0x80000000u);
    b.Advance(GigabitPhy::kOpticalAutonegNs);
    EXPECT_EQ(b.Port().Read(kStatus) & kStatusLink, kStatusLink) << "negotiated with itself";
  }
  LoopbackBoard copper(Board("phy_id = 0x01410C50\nlink_partner = 0\n"));
  ASSERT_TRUE(copper.ok) << copper.error;
  // On a copper port RCTL 0xC0 reports no loopback level.
  copper.Port().Write(kRctl, kRctlTransceiverLoopback);
  EXPECT_EQ(copper.Level(), GigabitLoopback::kNone);
}

// A loopback plug: the PHY meets itself, at the best mode it advertises or its forced 10/100.
TEST(GigabitLoopbackModelTest, LoopbackPlugLinksThePhyWithItself) {
  // "every mode" advertises up to 1000 full through registers 4 and 9. Registers 4 and 9 limited
  // to 10/100 give 100 at best, and 0x0021 leaves only 10 half. Forced 100 full links with itself;
  // forced 1000 links with nobody.
  struct Case {
    const char *name;
    uint16_t advertise, gig_control, control;
    bool link;
    uint32_t speed_bits;
  } cases[] = {
      {"every mode", 0x0DE1, 0x0300, 0x1140, true, kStatusSpeed1000},
      {"10/100 only", 0x01E1, 0x0000, 0x1140, true, kStatusSpeed100},
      {"10 half only", 0x0021, 0x0000, 0x1140, true, kStatusSpeed10},
      {"forced 100", 0x0DE1, 0x0300, 0x2100, true, kStatusSpeed100},
      {"forced 1000", 0x0DE1, 0x0300, 0x0140, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackBoard b(Board("phy_id = 0x01410C50\nlink_partner = 0\nloopback_plug = 1\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Port().Write(kCtrl, kSetLinkUp);
    b.WritePhy(4, c.advertise);
    b.WritePhy(9, c.gig_control);
    // OR-ing 0x0200 restarts negotiation after registers 4 and 9 have set the advertised modes.
    b.WritePhy(0, c.control | 0x0200);
    b.Advance(kSecondNs);
    EXPECT_EQ(b.PhyLink(), c.link);
    EXPECT_EQ(b.Level(), c.link ? GigabitLoopback::kPlug : GigabitLoopback::kNone);
    if (c.link) {
      EXPECT_EQ(b.Port().Read(kStatus) & kStatusSpeedMask, c.speed_bits);
    }
  }
  LoopbackBoard pause(Board("phy_id = 0x01410C50\nloopback_plug = 1\n"));
  ASSERT_TRUE(pause.ok) << pause.error;
  // 0x05E1 adds the 0x0400 pause bit to the advertisement. Register 5 echoes it, and without
  // 0x0800.
  pause.WritePhy(4, 0x05E1);
  pause.WritePhy(0, 0x1340);
  pause.Advance(kSecondNs);
  EXPECT_EQ(pause.ReadPhy(5) & 0x0C00u, 0x0400u) << "its own pause bits come back";
  EXPECT_EQ(pause.SavedLevel(), 4u);
}

// ICR bit 2 tells that the link STATUS shows came or went, once.
TEST(GigabitLoopbackModelTest, LinkChangesRaiseTheLinkCause) {
  LoopbackBoard b(Board("phy_id = 0x01410C50\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // With no link_partner key the link still comes up within one second.
  b.Port().Write(kCtrl, kSetLinkUp);
  EXPECT_EQ(b.Port().Read(kIcr) & kIcrLinkChange, 0u) << "still negotiating";
  b.Advance(kSecondNs);
  EXPECT_EQ(b.Port().Read(kIcr) & kIcrLinkChange, kIcrLinkChange) << "link up";
  EXPECT_EQ(b.Port().Read(kIcr) & kIcrLinkChange, 0u) << "read clears it";
  // 0x1940 is 0x1140 plus the power-down bit.
  b.WritePhy(0, 0x1940);
  EXPECT_EQ(b.Port().Read(kIcr) & kIcrLinkChange, kIcrLinkChange) << "power-down drops the link";
  EXPECT_EQ(b.Port().Read(kIcr) & kIcrLinkChange, 0u);
}

}  // namespace
