// The second-generation family on its simulated controller: the initialiser's slots, the MAC reset
// with the saved link settings and the addresses, link capabilities and set-up on backplane,
// multispeed fiber and Veloshift boards, flow control over a negotiated link, and the faults.
#include <gtest/gtest.h>

#include "controller/xarn/xarn_bypass.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_fc.h"
#include "controller/xarn/xarn_rx_filters.h"
#include "sim/nic/xarn/xarn_i2c.h"
#include "tests/controller/xarn/xarn_phy_board.h"
#include "tests/controller/xarn/xvbe_board.h"

namespace {

using namespace xarn_test;

// Casts a routine to void * so that routines of different signatures can be compared with
// EXPECT_EQ and kept in the void * fields of the case tables.
template <typename Routine>
void *Address(Routine routine) {
  return reinterpret_cast<void *>(routine);
}

TEST(XarnXvbeTest, InitialiserFillsTheFamilySlotsAndSizes) {
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  EXPECT_EQ(hw->mac.type, xarn_mac_xvbe);
  // Reset, start, set-up and PHY identification are this family's routines, while link check, VLAN
  // filter, flow control and receive addresses use the generic ones.
  EXPECT_EQ(Address(hw->mac.ops.reset_hw), Address(xarn_reset_hw_xvbe));
  EXPECT_EQ(Address(hw->mac.ops.start_hw), Address(xarn_start_hw_xvbe));
  EXPECT_EQ(Address(hw->mac.ops.setup_link), Address(xarn_setup_mac_link_xvbe));
  EXPECT_EQ(Address(hw->mac.ops.check_link), Address(xarn_check_mac_link_generic));
  EXPECT_EQ(Address(hw->mac.ops.set_vfta), Address(xarn_set_vfta_generic));
  EXPECT_EQ(Address(hw->mac.ops.fc_enable), Address(xarn_fc_enable_generic));
  EXPECT_EQ(Address(hw->mac.ops.set_rar), Address(xarn_set_rar_generic));
  EXPECT_EQ(Address(hw->phy.ops.identify), Address(xarn_identify_phy_xvbe));
  EXPECT_EQ(Address(hw->eeprom.ops.read), Address(xarn_read_eeprom_xvbe));
  EXPECT_EQ(hw->mac.ops.flap_tx_laser, nullptr) << "a backplane port has no laser";
  EXPECT_EQ(Address(hw->mac.ops.bypass_rw), Address(xarn_bypass_rw_generic));
  // rar_count starts at 128; a reset later takes the last entry for the SAN MAC address and lowers
  // it to 127.
  EXPECT_EQ(hw->mac.rar_count, 128u);
  EXPECT_EQ(hw->mac.rar_high_water, 1u);
  EXPECT_EQ(hw->mac.multicast_table_size, 128u);
  EXPECT_EQ(hw->mac.vlan_filter_table_size, 128u);
  EXPECT_EQ(hw->mac.rx_packet_buffer_size, 512u);
  EXPECT_EQ(hw->mac.max_tx_queues, 128u);
  EXPECT_EQ(hw->mac.max_rx_queues, 128u);
  EXPECT_EQ(hw->mac.max_msix_vectors, 64u);
  // Without fw_keeps_link in the board text, the firmware does not keep the link.
  EXPECT_FALSE(hw->keep_link_for_firmware);
  // Device 0x10F8 is the backplane part throughout these tests.
  EXPECT_EQ(xarn_get_media_type(hw), XARN_MEDIA_TYPE_BACKPLANE);
}

TEST(XarnXvbeTest, LinkSetUpAndLasersAreChosenByPort) {
  // Revision 0 with Veloshift setting 0 gets the Veloshift set-up and the revision-0 start. Fiber
  // 0x10FB gets the laser flap unless the firmware keeps the link. 0x155D gets the
  // multispeed-fiber set-up with no laser slot.
  struct Case {
    const char *name;
    uint16_t device;
    std::string keys;
    uint32_t veloshift;
    uint8_t revision;
    void *setup_link, *flap, *start;
    bool keep_link;
  } cases[] = {
      {"backplane", 0x10F8, "", 2, 1, Address(xarn_setup_mac_link_xvbe), nullptr, Address(xarn_start_hw_xvbe), false},
      {"backplane, Veloshift", 0x10F8, "", 0, 0, Address(xarn_setup_mac_link_veloshift), nullptr,
       Address(xarn_start_hw_rev_0_xvbe), false},
      {"fiber", 0x10FB, "", 0, 1, Address(xarn_setup_mac_link_xvbe), Address(xarn_flap_tx_laser_multispeed_fiber),
       Address(xarn_start_hw_xvbe), false},
      {"fiber kept by the firmware", 0x10FB, "fw_keeps_link = 1\n", 2, 1, Address(xarn_setup_mac_link_xvbe), nullptr,
       Address(xarn_start_hw_xvbe), true},
      {"rate-select fiber", 0x155D, "", 2, 1, Address(xarn_setup_mac_link_multispeed_fiber), nullptr,
       Address(xarn_start_hw_xvbe), false},
  };
  for (const Case &c : cases) {
    XvbeOptions o;
    o.device_id = c.device;
    o.keys = c.keys;
    o.veloshift = c.veloshift;
    o.revision = c.revision;
    auto b = XvbeBoard(o);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    // The initialiser chose once before it knew the firmware's choice; the PHY initialiser
    // chooses again, as the MAC reset runs it.
    EXPECT_EQ(hw->keep_link_for_firmware, c.keep_link) << c.name;
    xarn_init_phy_ops_xvbe(hw);
    EXPECT_EQ(Address(hw->mac.ops.setup_link), c.setup_link) << c.name;
    EXPECT_EQ(Address(hw->mac.ops.flap_tx_laser), c.flap) << c.name;
    EXPECT_EQ(Address(hw->mac.ops.start_hw), c.start) << c.name;
    // The laser switches where the slots are filled: the pin's bit 3 and its settling waits. A
    // port without them touches no register.
    const bool laser = c.flap != nullptr;
    // Earlier accesses are dropped so that only the laser calls' writes are counted.
    b->TakeAccesses();
    const uint64_t off = b->NowUs();
    xarn_disable_tx_laser(hw);
    // Disabling sets the laser-off bit only on a port that has the flap slot.
    EXPECT_EQ((b->Bar0(XARN_ESDP) & XARN_ESDP_LASER_OFF) != 0, laser) << c.name;
    const uint64_t on = b->NowUs();
    xarn_enable_tx_laser(hw);
    EXPECT_EQ(b->Bar0(XARN_ESDP) & XARN_ESDP_LASER_OFF, 0u) << c.name;
    if (laser) {
      // At least 100 µs pass after switching off and 100 ms after switching on, and each call
      // writes the pin register once.
      EXPECT_GE(on - off, 100u) << c.name;
      EXPECT_GE(b->NowUs() - on, 100000u) << c.name;
      EXPECT_EQ(WritesTo(b->accesses, XARN_ESDP).size(), 2u) << c.name;
    }
    // A port without the laser slots writes no register at all.
    EXPECT_EQ(b->Writes().empty(), !laser) << c.name;
  }
}

TEST(XarnXvbeTest, ResetSavesTheLinkSettingsOnceAndPlacesTheAddresses) {
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  EXPECT_TRUE(hw->mac.link_settings_saved);
  EXPECT_EQ(hw->mac.saved_link_control, 0xC000C000u);
  for (const Access &a : WritesTo(b->accesses, XARN_CTRL))
    EXPECT_EQ(a.value & XARN_CTRL_RST, 0u) << "the link is down: the link reset keeps the device";
  EXPECT_EQ(std::vector<uint8_t>(hw->mac.permanent_addr, hw->mac.permanent_addr + 6),
            std::vector<uint8_t>(kStation, kStation + 6));
  // Entry 0's high word holds the station's last two bytes, 0xBB and 0xCC, as 0xCCBB with bit 31
  // set.
  EXPECT_EQ(b->Bar0(XARN_RAH(0)), 0x8000CCBBu) << "the station address stays in entry 0";
  // The SAN MAC address takes entry 127, the last of 128, and rar_count drops to 127, leaving
  // entries 0 to 126 below it.
  EXPECT_EQ(hw->mac.rar_count, 127u);
  EXPECT_EQ(hw->mac.san_mac_rar_index, 127u);
  // Entry 127 holds kSanMac low byte first: 00 1B 21 DD in the low word, and EE FF with bit 31 in
  // the high word.
  EXPECT_EQ(b->Bar0(0x0A200 + 8 * 127), 0xDD211B00u);
  EXPECT_EQ(b->Bar0(0x0A204 + 8 * 127), 0x8000FFEEu);
  // Bit 0 of MPSAR_LO(127) puts the SAN entry in pool 0.
  EXPECT_EQ(b->Bar0(XARN_MPSAR_LO(127)), 0x1u) << "pool 0";

  b->TakeAccesses();
  // A second reset writes neither link-control register, since the settings are already saved, and
  // it takes no further entry.
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  EXPECT_TRUE(WritesTo(b->accesses, XARN_AUTOC).empty());
  EXPECT_TRUE(WritesTo(b->accesses, XARN_AUTOC2).empty());
  EXPECT_EQ(hw->mac.rar_count, 127u);
}

TEST(XarnXvbeTest, ResetOfALinkThatIsUpResetsTheDeviceUnlessTold) {
  // Each pass builds a fresh board, once with the link test and once with reset_without_link_test
  // set.
  for (bool without_test : {false, true}) {
    auto b = XvbeBoard();
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    hw->reset_without_link_test = without_test;
    ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
    // Bringing the link up at 10 Gb/s first means the next reset finds a link that is up.
    ASSERT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_10GB_FULL, true), XARN_SUCCESS);
    b->TakeAccesses();
    ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
    auto ctrl = WritesTo(b->accesses, XARN_CTRL);
    ASSERT_FALSE(ctrl.empty());
    // With the link up, the last CTRL write is the device reset, unless reset_without_link_test
    // asks for the link reset only; the reset counter shows which one ran.
    EXPECT_EQ(ctrl.back().value & XARN_CTRL_RST_MASK, without_test ? XARN_CTRL_LNK_RST : XARN_CTRL_RST);
    EXPECT_EQ(b->Counter("nic0.mac.resets"), without_test ? 0u : 1u);
    // The device reset put link control back to its power-on value, which was saved: nothing to
    // restore. A link reset leaves what the set-up wrote, and the saved value goes back.
    EXPECT_EQ(WritesTo(b->accesses, XARN_AUTOC).size(), without_test ? 3u : 0u);
    // Either way, link control ends at 0xC000C000 apart from the restart bit, even though the
    // set-up had advertised 10 Gb/s only.
    EXPECT_EQ(b->Bar0(XARN_AUTOC) & ~XARN_AUTOC_AN_RESTART, 0xC000C000u);
  }
}

TEST(XarnXvbeTest, CapabilitiesAndAnUnsupportedSpeed) {
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  uint32_t speeds = 0;
  bool autoneg = false;
  // 0xA0 is 10 Gb/s (0x80) and 1 Gb/s (0x20) together, negotiated, for the board's 0xC000C000.
  EXPECT_EQ(xarn_get_link_capabilities(hw, &speeds, &autoneg), XARN_SUCCESS);
  EXPECT_EQ(speeds, 0xA0u);
  EXPECT_TRUE(autoneg);
  b->TakeAccesses();
  // 100 Mb/s is refused before any register is written.
  EXPECT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_100_FULL, true), XARN_ERR_LINK_SETUP);
  EXPECT_TRUE(b->Writes().empty());
}

TEST(XarnXvbeTest, CapabilitiesByLinkMode) {
  // Modes 0x0000 and 0x4000 give 1 Gb/s, fixed and negotiated, and 0x2000 and 0x6000 give 10 Gb/s
  // fixed. 0x8000 advertising only 0x40000000 gives 1 Gb/s negotiated, and 0xC000 with bit 16
  // gives 10 Gb/s negotiated. 0xA000 gives 0x28, which is 1 Gb/s plus 100 Mb/s fixed, and 0xE000
  // with bit 31 gives 0x88 negotiated.
  struct Case {
    uint32_t autoc;
    uint32_t speeds;
    bool autoneg;
  } cases[] = {
      {0x00000000, 0x20, false}, {0x00002000, 0x80, false}, {0x00004000, 0x20, true},  {0x00006000, 0x80, false},
      {0x40008000, 0x20, true},  {0x0001C000, 0x80, true},  {0x0000A000, 0x28, false}, {0x8000E000, 0x88, true},
  };
  // One board serves every case, and link control is overwritten before each call.
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  for (const Case &c : cases) {
    b->SetBar0(XARN_AUTOC, c.autoc);
    uint32_t speeds = 0;
    // autoneg starts opposite to the expected answer, so the call has to set it.
    bool autoneg = !c.autoneg;
    EXPECT_EQ(xarn_get_link_capabilities(hw, &speeds, &autoneg), XARN_SUCCESS);
    EXPECT_EQ(speeds, c.speeds) << std::hex << c.autoc;
    EXPECT_EQ(autoneg, c.autoneg) << std::hex << c.autoc;
  }
}

// The physical layers a port reports: a copper PHY's BASE-T abilities, else the link mode's
// medium, else (1 Gb/s modes without their medium bit, the serial mode with a serial medium) the
// module in the cage.
TEST(XarnXvbeTest, PhysicalLayersByLinkModeModuleAndPhy) {
  // There are four module images, the 1 Gb/s SX, BASE-T and LX and the 10 Gb/s SR, each carrying
  // kOwnCompany.
  SfpFields sx, base_t, lx, sr;
  sx.comp_1g = kSx;
  base_t.comp_1g = kBaseT;
  lx.comp_1g = kLx;
  sr.comp_10g = kSr;
  for (SfpFields *f : {&sx, &base_t, &lx, &sr}) f->company = kOwnCompany;
  const SfpImage sx_module(sx), base_t_module(base_t), lx_module(lx), sr_module(sr);
  // A 1 Gb/s mode with its medium gives two layers, 0x600. Negotiating every advertisement gives
  // 0xA80 = 0x800 + 0x200 + 0x80, and both modes with 100 Mb/s give 0. Device 0x10FB reads the
  // module in mode 0 or in serial mode with AUTOC2 0x20000. A copper PHY gives 0x7, or 0x2 with
  // abilities 0x10.
  struct Case {
    const char *name;
    uint16_t device;
    std::string keys;
    uint32_t autoc, autoc2, layer;
  } cases[] = {
      {"1 Gb/s, its medium", 0x10F8, "", 0x00000200, 0, 0x600},
      {"1 Gb/s negotiated, its medium", 0x10F8, "", 0x00004200, 0, 0x600},
      {"10 Gb/s parallel CX4", 0x10F8, "", 0x00002100, 0, 0x100},
      {"10 Gb/s parallel KX4", 0x10F8, "", 0x00002080, 0, 0x80},
      {"10 Gb/s parallel XAUI", 0x10F8, "", 0x00002000, 0, 0x1000},
      {"10 Gb/s serial without its medium", 0x10F8, "", 0x00006000, 0, 0x800},
      {"negotiating, every advertisement", 0x10F8, "", 0xC001C000, 0, 0xA80},
      {"negotiating, 1 Gb/s only", 0x10F8, "", 0x40008000, 0, 0x200},
      {"1 Gb/s and 100 Mb/s", 0x10F8, "", 0x0000A000, 0, 0},
      {"negotiating with 100 Mb/s", 0x10F8, "", 0xC000E000, 0, 0},
      {"1000BASE-SX module", 0x10FB, "sfp_image = " + sx_module.path() + "\n", 0, 0, 0x4000},
      {"1000BASE-SX module, serial mode", 0x10FB, "sfp_image = " + sx_module.path() + "\n", 0x6000, 0x20000, 0x4000},
      {"1000BASE-T module", 0x10FB, "sfp_image = " + base_t_module.path() + "\n", 0, 0, 0x8},
      {"1000BASE-LX module", 0x10FB, "sfp_image = " + lx_module.path() + "\n", 0, 0, 0x2000},
      {"10 Gb/s optics are no 1 Gb/s kind", 0x10FB, "sfp_image = " + sr_module.path() + "\n", 0, 0, 0},
      {"an empty cage", 0x10FB, "sfp_present = 0\n", 0, 0, 0},
      {"copper PHY, every ability", 0x10FA, "phy_addr = 5\nphy_id = 0x00A19410\n", 0, 0, 0x7},
      {"copper PHY, 1 Gb/s only", 0x10FA, "phy_addr = 5\nphy_id = 0x00A19410\nphy_abilities = 0x10\n", 0x6000, 0, 0x2},
  };
  for (const Case &c : cases) {
    XvbeOptions o;
    o.device_id = c.device;
    o.keys = c.keys;
    auto b = XvbeBoard(o);
    ASSERT_TRUE(b->ok()) << b->error();
    // Both link-control registers are set after the board is initialised, so each case's values
    // are what the call reads.
    b->SetBar0(XARN_AUTOC, c.autoc);
    b->SetBar0(XARN_AUTOC2, c.autoc2);
    EXPECT_EQ(xarn_get_supported_physical_layer(b->hw.get()), c.layer) << c.name;
  }
}

TEST(XarnXvbeTest, TenGigabitsAreNegotiatedWithinTheWait) {
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  const uint64_t start = b->NowUs();
  EXPECT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_10GB_FULL, true), XARN_SUCCESS);
  const uint64_t took = b->NowUs() - start;
  EXPECT_GE(took, 300000u) << "the partner negotiates for 300 ms";
  EXPECT_LT(took, 4500000u);
  EXPECT_EQ(b->Bar0(XARN_AUTOC) & ~XARN_AUTOC_AN_RESTART, 0x8000C000u) << "1 Gb/s no longer advertised";
  // The set-up also keeps the new value in cached_link_control, which the restart below writes
  // again.
  EXPECT_EQ(hw->mac.cached_link_control, 0x8000C000u);
  // The pipeline reset wrote the new value with bit 14 inverted first.
  auto autoc = WritesTo(b->accesses, XARN_AUTOC);
  ASSERT_GE(autoc.size(), 3u);
  // 0x8000D000 ^ 0x4000 = 0x80009000, and this write comes just before the last one.
  EXPECT_EQ(autoc[autoc.size() - 2].value, 0x80009000u);
  uint32_t speed = 0;
  bool up = false;
  EXPECT_EQ(xarn_check_link(hw, &speed, &up, false), XARN_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, XARN_LINK_SPEED_10GB_FULL);
  // The simulated link has come up once.
  EXPECT_EQ(b->Counter("nic0.link.up"), 1u);

  // Starting the link again restarts the pipeline with the cached value and waits for the
  // negotiation once more.
  b->TakeAccesses();
  const uint64_t restart = b->NowUs();
  // Restarting writes the cached value twice, first with bit 14 flipped and then with 0x1000 set,
  // and the link comes up a second time.
  EXPECT_EQ(xarn_start_mac_link_xvbe(hw, true), XARN_SUCCESS);
  EXPECT_GE(b->NowUs() - restart, 300000u);
  autoc = WritesTo(b->accesses, XARN_AUTOC);
  ASSERT_EQ(autoc.size(), 2u);
  EXPECT_EQ(autoc[0].value, 0x80009000u);
  EXPECT_EQ(autoc[1].value, 0x8000D000u);
  EXPECT_EQ(b->Counter("nic0.link.up"), 2u);
}

TEST(XarnXvbeTest, AWaitWithoutACableEndsInAutonegNotComplete) {
  XvbeOptions o;
  // partner_speeds 0 leaves no partner, so the negotiation never completes.
  o.keys = "autoc = 0xC000C000\npartner_speeds = 0\n";
  auto b = XvbeBoard(o);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  EXPECT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_10GB_FULL, true), XARN_ERR_AUTONEG_NOT_COMPLETE);
  EXPECT_TRUE(b->Logged("xarn_setup_mac_link_xvbe: Autoneg did not complete.\n"));
  // Restarting with the wait fails the same way and logs its own routine's name.
  EXPECT_EQ(xarn_start_mac_link_xvbe(hw, true), XARN_ERR_AUTONEG_NOT_COMPLETE);
  EXPECT_TRUE(b->Logged("xarn_start_mac_link_xvbe: Autoneg did not complete.\n"));
  EXPECT_EQ(xarn_start_mac_link_xvbe(hw, false), XARN_SUCCESS) << "without the wait nothing is awaited";
  // The link never came up.
  EXPECT_EQ(b->Counter("nic0.link.up"), 0u);
}

TEST(XarnXvbeTest, FlowControlIsNegotiatedFullAgainstASymmetricPartner) {
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // The default mode is requested here, and start_hw turns it into full.
  hw->fc.requested_mode = xarn_fc_default;
  hw->fc.pause_time = 0x100;
  hw->fc.low_water[0] = 10;
  hw->fc.high_water[0] = 20;
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  // Class 2 gets a 0x20000 buffer after the reset but no marks, so its high threshold comes from
  // the buffer.
  b->SetBar0(XARN_RXPBSIZE(2), 0x20000);  // a class with a buffer but no transmit pause
  ASSERT_EQ(xarn_start_hw(hw), XARN_SUCCESS);
  EXPECT_FALSE(hw->adapter_stopped);
  EXPECT_EQ(hw->fc.requested_mode, xarn_fc_full);
  EXPECT_EQ(b->Bar0(XARN_AUTOC) & 0x30000000u, 0x30000000u) << "both pause bits advertised";
  EXPECT_EQ(hw->mac.cached_link_control & 0x30000000u, 0x30000000u);
  // After the start a laser flap is pending.
  EXPECT_TRUE(hw->mac.laser_flap_pending);
  uint32_t speed = 0;
  bool up = false;
  // Waiting for link lets the 10 Gb/s negotiation with the symmetric partner finish before flow
  // control is enabled.
  ASSERT_EQ(xarn_check_link(hw, &speed, &up, true), XARN_SUCCESS);
  ASSERT_TRUE(up);

  EXPECT_EQ(xarn_fc_enable(hw), XARN_SUCCESS);
  EXPECT_TRUE(b->Logged("xarn_negotiate_fc: Flow Control = FULL.\n"));
  EXPECT_TRUE(hw->fc.fc_was_autonegged);
  EXPECT_EQ(hw->fc.current_mode, xarn_fc_full);
  // Class 0's marks shift left by 10 and get bit 31: 10 << 10 = 0x2800 and 20 << 10 = 0x5000.
  EXPECT_EQ(b->Bar0(XARN_FCRTL(0)), 0x80002800u);
  EXPECT_EQ(b->Bar0(XARN_FCRTH(0)), 0x80005000u);
  EXPECT_EQ(b->Bar0(XARN_FCRTL(1)), 0u);
  EXPECT_EQ(b->Bar0(XARN_FCRTH(1)), 0u) << "an unused class does not wrap";
  // Class 2's high threshold is its buffer less 0x20, so 0x20000 - 0x20 = 0x1FFE0, without bit 31.
  EXPECT_EQ(b->Bar0(XARN_FCRTH(2)), 0x1FFE0u);
  // Each of the four registers holds the pause time 0x100 in both halves, and FCRTV gets half of
  // it, 0x80.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(b->Bar0(XARN_FCTTV(i)), 0x01000100u);
  EXPECT_EQ(b->Bar0(XARN_FCRTV), 0x80u);
  EXPECT_EQ(b->Bar0(XARN_MFLCN), XARN_MFLCN_RFCE | XARN_MFLCN_DPF);
  EXPECT_EQ(b->Bar0(XARN_FCCFG), XARN_FCCFG_TFCE_802_3X);

  // A zero pause time is refused before any register is written.
  hw->fc.pause_time = 0;
  b->TakeAccesses();
  EXPECT_EQ(xarn_fc_enable(hw), XARN_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(b->Writes().empty());
}

// Flow control negotiated where each medium keeps the partner's pause: a 1 Gb/s fiber link in its
// PCS, a copper link in its PHY's pages. A fiber link at 10 Gb/s does not negotiate it. The fiber
// port runs a module of both speeds, whose set-up falls back to 1 Gb/s where the partner has only
// that.
TEST(XarnXvbeTest, FlowControlIsNegotiatedInEachMediumsOwnRegisters) {
  // One module of both speeds, SR at 10 Gb/s and SX at 1 Gb/s, serves every fiber case.
  SfpFields dual;
  dual.comp_10g = kSr;
  dual.comp_1g = kSx;
  dual.company = kOwnCompany;
  const SfpImage module(dual);
  // The fiber board starts in serial mode 0x6000 with AUTOC2 0x20000 and that module.
  const std::string fiber = "autoc = 0x6000\nautoc2 = 0x20000\nsfp_image = " + module.path() + "\n";
  struct Case {
    const char *name;
    uint16_t device;
    std::string keys;
    uint32_t speed;
    bool negotiated;
    uint32_t current;
    const char *text, *routine;
  } cases[] = {
      {"1 Gb/s fiber, a symmetric partner", 0x10FB, fiber + "partner_speeds = 0x20\npartner_pause = 1\n", 0x20, true,
       xarn_fc_full, "xarn_negotiate_fc: Flow Control = FULL.\n", "Entering xarn_fc_autoneg_fiber\n"},
      {"1 Gb/s fiber, an asymmetric partner", 0x10FB, fiber + "partner_speeds = 0x20\npartner_pause = 2\n", 0x20, true,
       xarn_fc_rx_pause, "xarn_negotiate_fc: Flow Control = RX PAUSE frames only.\n", "Entering xarn_fc_autoneg_fiber\n"},
      {"10 Gb/s fiber", 0x10FB, fiber + "partner_speeds = 0x80\n", 0x80, false, xarn_fc_full, nullptr, nullptr},
      {"copper, a symmetric partner", 0x10FA, "phy_addr = 5\nphy_id = 0x00A19410\npartner_pause = 1\n", 0x20, true,
       xarn_fc_full, "xarn_negotiate_fc: Flow Control = FULL.\n", "Entering xarn_fc_autoneg_copper\n"},
  };
  for (const Case &c : cases) {
    XvbeOptions o;
    o.device_id = c.device;
    // Every case gets autoneg_ms 5 ahead of its own keys.
    o.keys = "autoneg_ms = 5\n" + c.keys;
    auto b = XvbeBoard(o);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    hw->fc.requested_mode = xarn_fc_default;
    hw->fc.pause_time = 0x100;
    ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS) << c.name;
    ASSERT_EQ(xarn_start_hw(hw), XARN_SUCCESS) << c.name;
    (void)xarn_setup_link(hw, XARN_LINK_SPEED_10GB_FULL | XARN_LINK_SPEED_1GB_FULL, true);
    uint32_t speed = 0;
    bool up = false;
    ASSERT_EQ(xarn_check_link(hw, &speed, &up, true), XARN_SUCCESS) << c.name;
    ASSERT_TRUE(up) << c.name;
    ASSERT_EQ(speed, c.speed) << c.name;
    EXPECT_EQ(xarn_fc_enable(hw), XARN_SUCCESS) << c.name;
    // Only the 1 Gb/s fiber and the copper cases negotiate flow control; at 10 Gb/s the requested
    // default still ends as full.
    EXPECT_EQ(hw->fc.fc_was_autonegged, c.negotiated) << c.name;
    EXPECT_EQ(hw->fc.current_mode, c.current) << c.name;
    if (c.text) {
      EXPECT_TRUE(b->Logged(c.text)) << c.name;
      // The log names the medium's routine, fiber or copper, that read the partner's pause.
      EXPECT_TRUE(b->Logged(c.routine)) << c.name;
    }
  }
}

TEST(XarnXvbeTest, FlowControlWithoutNegotiationTakesTheRequestedMode) {
  // A partner that does not negotiate and a link that never comes up both leave the requested
  // receive-only mode in place.
  struct Case {
    const char *name;
    std::string keys;
    bool wait_for_link;
    const char *text;
  } cases[] = {
      {"partner not negotiating", "autoc = 0xC000C000\npartner_speeds = 0x80\npartner_autoneg = 0\n", true,
       "xarn_fc_autoneg_backplane: Link partner is not AN enabled"},
      {"link down", "autoc = 0xC000C000\npartner_speeds = 0\n", false, "xarn_fc_autoneg: The link is down"},
  };
  for (const Case &c : cases) {
    XvbeOptions o;
    o.keys = c.keys;
    auto b = XvbeBoard(o);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    hw->fc.requested_mode = xarn_fc_rx_pause;
    hw->fc.pause_time = 0x40;
    ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
    ASSERT_EQ(xarn_start_hw(hw), XARN_SUCCESS);
    uint32_t speed = 0;
    bool up = false;
    // Only the partner case waits for the link; the other case has no partner to link with.
    if (c.wait_for_link) {
      ASSERT_EQ(xarn_check_link(hw, &speed, &up, true), XARN_SUCCESS);
    }
    EXPECT_EQ(xarn_fc_enable(hw), XARN_SUCCESS) << c.name;
    EXPECT_TRUE(b->Logged(c.text)) << c.name;
    EXPECT_FALSE(hw->fc.fc_was_autonegged) << c.name;
    EXPECT_EQ(hw->fc.current_mode, xarn_fc_rx_pause) << c.name;
    // Receive pause is on, and FCCFG has no 802.3x transmit bit.
    EXPECT_EQ(b->Bar0(XARN_MFLCN), XARN_MFLCN_RFCE | XARN_MFLCN_DPF) << c.name;
    EXPECT_EQ(b->Bar0(XARN_FCCFG), 0u) << c.name;
  }
}

// A module that runs at 10 and 1 Gb/s, against a partner that has only 1 Gb/s: the set-up tries
// 10 Gb/s first and links at 1 Gb/s. Device 0x155D selects the rate through the module's bytes
// and has no laser slots; device 0x10FB through the rate-select pin, flapping its laser once.
TEST(XarnXvbeTest, MultispeedFiberLinksAtOneGigabitAfterTheTenGigabitTry) {
  SfpFields fields;
  fields.comp_10g = kSr;
  fields.comp_1g = kSx;
  fields.company = kOwnCompany;
  SfpImage module(fields);
  struct Case {
    uint16_t device;
    std::vector<uint32_t> pin_writes;  // the pin control register's writes during the set-up
  } cases[] = {{0x155D, {}},
               // rate select for 10 Gb/s, the laser off and on, rate select for 1 Gb/s
               {0x10FB, {0x2020, 0x2028, 0x2020, 0x2000}}};
  for (const Case &c : cases) {
    XvbeOptions o;
    o.device_id = c.device;
    // The board starts in serial mode with a partner that has 1 Gb/s only and negotiates in 50 ms.
    o.keys = "autoc = 0x6000\nautoc2 = 0x20000\npartner_speeds = 0x20\nautoneg_ms = 50\nsfp_image = " +
             module.path() + "\n";
    auto b = XvbeBoard(o);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS) << std::hex << c.device;
    // The reset sees the dual-speed module and marks the port as multispeed.
    ASSERT_TRUE(hw->phy.multispeed_fiber) << std::hex << c.device;
    ASSERT_EQ(xarn_start_hw(hw), XARN_SUCCESS);
    // Earlier accesses are dropped so that the pin writes counted are the set-up's own.
    b->TakeAccesses();
    EXPECT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_10GB_FULL | XARN_LINK_SPEED_1GB_FULL, true), XARN_SUCCESS);
    uint32_t speed = 0;
    bool up = false;
    EXPECT_EQ(xarn_check_link(hw, &speed, &up, false), XARN_SUCCESS);
    EXPECT_TRUE(up) << std::hex << c.device;
    EXPECT_EQ(speed, XARN_LINK_SPEED_1GB_FULL) << std::hex << c.device;
    // The advertisement keeps both speeds, 0xA0, although the link settled at 1 Gb/s.
    EXPECT_EQ(hw->phy.autoneg_advertised, 0xA0u);
    EXPECT_FALSE(hw->mac.laser_flap_pending && c.device == 0x10FB) << "the flap ran once";
    std::vector<uint32_t> pin_writes;
    for (const Access &a : WritesTo(b->accesses, XARN_ESDP)) pin_writes.push_back(a.value);
    // On 0x10FB, 0x2020 - 0x2000 is the rate-select bit 0x20, and 0x2028 adds the laser-off bit
    // 0x08; 0x155D never writes the pin register.
    EXPECT_EQ(pin_writes, c.pin_writes) << std::hex << c.device;
    // The rate-select bytes were set for 10 Gb/s and then cleared for 1 Gb/s on 0x155D; the
    // other device leaves them as the module came.
    uint8_t rs0 = 0, rs1 = 0;
    // Bytes 0x6E and 0x76 at address 0xA2 are read straight from the simulated module after the
    // set-up.
    ASSERT_TRUE(sim::XarnSfpByte(b->board.machine(), 0, 0, 0xA2, 0x6E, &rs0));
    ASSERT_TRUE(sim::XarnSfpByte(b->board.machine(), 0, 0, 0xA2, 0x76, &rs1));
    if (c.device == 0x155D) {
      EXPECT_EQ(rs0 & 0x08, 0);
      EXPECT_EQ(rs1 & 0x08, 0);
      // 0x80 + 0x6E is 0xEE, and with bit 3 cleared it becomes 0xE6.
      EXPECT_EQ(rs0, 0x80 + 0x6E - 0x08) << "only bit 3 changes";
    } else {
      // Untouched, the bytes read 0x80 plus their offset: 0xEE and 0xF6.
      EXPECT_EQ(rs0, 0x80 + 0x6E);
      EXPECT_EQ(rs1, 0x80 + 0x76);
    }
  }
}

TEST(XarnXvbeTest, FixedModuleSpeedRefusesAnUnknownSpeed) {
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  b->TakeAccesses();
  // 0x28 is 1 Gb/s and 100 Mb/s together, which is no single fixed speed, so nothing is written.
  xarn_set_fiber_fixed_speed(b->hw.get(), 0x28);
  EXPECT_TRUE(b->Logged("xarn_set_fiber_fixed_speed: Invalid fixed module speed\n"));
  EXPECT_TRUE(b->Writes().empty());
}

TEST(XarnXvbeTest, VeloshiftDowngradesWhenTenGigabitsNeverComeUp) {
  XvbeOptions o;
  // Veloshift setting 0 on revision 1; the link control 0xC001C000 adds bit 16 to the usual
  // advertisement, and the partner runs 1 Gb/s only.
  o.veloshift = 0;
  o.keys = "autoc = 0xC001C000\npartner_speeds = 0x20\n";
  auto b = XvbeBoard(o);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  // For setting 0, the reset leaves the Veloshift set-up in the slot.
  ASSERT_EQ(Address(hw->mac.ops.setup_link), Address(xarn_setup_mac_link_veloshift));
  EXPECT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_10GB_FULL | XARN_LINK_SPEED_1GB_FULL, true), XARN_SUCCESS);
  EXPECT_TRUE(b->Logged(
      "xarn_setup_mac_link_veloshift: Veloshift has downgraded the link speed from the maximum advertised\n"));
  EXPECT_EQ(b->Bar0(XARN_AUTOC) & XARN_AUTOC_KX4_SUPP, 0u) << "the first kind of 10 Gb/s is no longer offered";
  uint32_t speed = 0;
  bool up = false;
  EXPECT_EQ(xarn_check_link(hw, &speed, &up, false), XARN_SUCCESS);
  EXPECT_TRUE(up);
  // The link settles at 1 Gb/s.
  EXPECT_EQ(speed, XARN_LINK_SPEED_1GB_FULL);
}

TEST(XarnXvbeTest, VeloshiftWithoutTheFirstKindNeverShiftsDown) {
  XvbeOptions o;
  // With setting 1 and no partner, no downgrade happens, and Veloshift is not active after the
  // set-up.
  o.veloshift = 1;
  o.keys = "autoc = 0xC000C000\npartner_speeds = 0\n";
  auto b = XvbeBoard(o);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  // Called without the wait, the set-up succeeds even though nothing links.
  EXPECT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_10GB_FULL, false), XARN_SUCCESS);
  EXPECT_FALSE(hw->phy.veloshift_active);
  EXPECT_FALSE(b->Logged("Veloshift has downgraded"));
}

TEST(XarnXvbeTest, AStuckPipelineFailsTheResetAndTheModuleSetUp) {
  SfpFields fields;
  fields.comp_10g = kSr;
  fields.company = kOwnCompany;
  SfpImage module(fields);
  XvbeOptions o;
  o.device_id = 0x10FB;
  o.sequence = true;
  // The board gets the EEPROM's SFP sequence, a 10 Gb/s SR module and a pipeline that never
  // completes.
  o.keys = "autoc2 = 0x20000\nfault_pipeline_stuck = 1\nsfp_image = " + module.path() + "\n";
  auto b = XvbeBoard(o);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // The pipeline reset is called on its own and fails on the stuck pipeline.
  EXPECT_EQ(xarn_reset_pipeline_xvbe(hw), XARN_ERR_RESET_FAILED);
  EXPECT_TRUE(b->Logged("xarn_reset_pipeline_xvbe: auto negotiation not completed\n"));
  ASSERT_EQ(xarn_identify_phy(hw), XARN_SUCCESS);
  // sfp_type 5 is the type that the EEPROM sequence list names at word kSequenceList + 1.
  ASSERT_EQ(hw->phy.sfp_type, 5u);
  EXPECT_EQ(xarn_setup_sfp_modules_xvbe(hw), XARN_ERR_SFP_SETUP_NOT_COMPLETE);
  EXPECT_TRUE(b->Logged("xarn_setup_sfp_modules_xvbe: sfp module setup not complete\n"));
  // The sequence's two data words, 0x1234 and 0x0A55, come before its 0xFFFF end mark and match
  // the two analog writes.
  EXPECT_EQ(b->Counter("nic0.analog.writes"), 2u) << "the sequence reached the analog registers";
  // Link control is left in 10 Gb/s serial mode despite the failure.
  EXPECT_EQ(b->Bar0(XARN_AUTOC) & XARN_AUTOC_LMS_MASK, XARN_AUTOC_LMS_10G_SERIAL);
}

TEST(XarnXvbeTest, AnalogRegistersAndFirmwareLinkKeeping) {
  XvbeOptions o;
  o.keys = "fw_keeps_link = 1\n";
  auto b = XvbeBoard(o);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // fw_keeps_link in the board text sets the record's flag at initialisation.
  EXPECT_TRUE(hw->keep_link_for_firmware);
  EXPECT_EQ(xarn_write_analog_reg8(hw, 0x24, 0x5A), XARN_SUCCESS);
  uint8_t value = 0;
  EXPECT_EQ(xarn_read_analog_reg8(hw, 0x24, &value), XARN_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // Register 0x25 was never written and reads 0.
  EXPECT_EQ(xarn_read_analog_reg8(hw, 0x25, &value), XARN_SUCCESS);
  EXPECT_EQ(value, 0);
  // One write is counted; the two reads add nothing.
  EXPECT_EQ(b->Counter("nic0.analog.writes"), 1u);
}

TEST(XarnXvbeTest, SharedI2cBusWithoutAGrantFails) {
  // Only device 0x1558's pin control grants the bus: on this board the request is never answered.
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // Marking the bus as shared makes the read request the bus before using it.
  hw->phy.shared_i2c_bus = true;
  uint8_t value = 0;
  const uint64_t start = b->NowUs();
  EXPECT_EQ(xarn_read_i2c_byte_xvbe(hw, 0, 0xA0, &value), XARN_ERR_I2C);
  // The read waits at least 200 × 5 ms = 1 s before giving up, and no byte crosses the bus.
  EXPECT_GE(b->NowUs() - start, 200u * 5000u);
  EXPECT_TRUE(b->Logged("xarn_read_i2c_byte_xvbe: Driver can't access resource, acquiring I2C bus timeout.\n"));
  EXPECT_EQ(b->Counter("nic0.i2c.bytes"), 0u);
}

// A copper port sets up its PHY's advertisement, then restarts the MAC's pipeline with the
// cached link control; the PHY's status is the answer.
TEST(XarnXvbeTest, ACopperPortSetsUpThePhyThenRestartsThePipeline) {
  XvbeOptions o;
  o.device_id = 0x10FA;
  o.keys = "phy_addr = 5\nphy_id = 0x00A19410\n";
  auto b = XvbeBoard(o);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(hw->phy.ops.init(hw), XARN_SUCCESS);
  ASSERT_EQ(Address(hw->mac.ops.setup_link), Address(xarn_setup_copper_link_xvbe));
  // cached_link_control is set to 0xA000 so that the restart's writes can be told apart from the
  // board's 0xC000C000.
  hw->mac.cached_link_control = 0x0000A000u;
  b->TakeAccesses();
  EXPECT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_1GB_FULL, false), XARN_SUCCESS);
  EXPECT_EQ(hw->phy.autoneg_advertised, XARN_LINK_SPEED_1GB_FULL);
  EXPECT_EQ(PhyRegister(*b, 7, 0x20, 5), 0u) << "10 Gb/s no longer advertised";
  EXPECT_EQ(PhyRegister(*b, 7, 1, 5) & 0x20, 0) << "the PHY negotiates again";
  auto autoc = WritesTo(b->accesses, XARN_AUTOC);
  ASSERT_EQ(autoc.size(), 2u);
  EXPECT_EQ(autoc[0].value, 0x0000F000u) << "restart, bit 14 inverted";
  // 0xB000 is 0xA000 with the restart bit 0x1000, and 0xF000 before it is 0xB000 with bit 14
  // flipped.
  EXPECT_EQ(autoc[1].value, 0x0000B000u);
}

// Two firmware checks nothing calls: the firmware's patch version on fiber, and the link kept
// down in D3 unless the firmware or the power-down keeps it.
TEST(XarnXvbeTest, TheFirmwaresPatchVersionAndTheLinkInD3) {
  // The firmware block sits at word 0x60 and the patch block at word 0x70.
  constexpr uint16_t kFw = 0x60, kPatch = 0x70;
  struct Case {
    const char *name;
    uint16_t device, fw, patch, version;
    int32_t status;
  } cases[] = {
      {"version 6", 0x10FB, kFw, kPatch, 6, XARN_SUCCESS},
      {"version 5", 0x10FB, kFw, kPatch, 5, XARN_ERR_FW_VERSION},
      {"no firmware", 0x10FB, 0xFFFF, kPatch, 6, XARN_ERR_FW_VERSION},
      {"no patch block", 0x10FB, kFw, 0, 6, XARN_ERR_FW_VERSION},
      {"backplane is not looked at", 0x10F8, 0xFFFF, 0, 0, XARN_SUCCESS},
  };
  for (const Case &c : cases) {
    XvbeOptions o;
    o.device_id = c.device;
    // Each case writes the firmware pointer, the patch pointer inside the firmware block and the
    // version inside the patch block.
    o.words = {{XARN_FW_PTR, c.fw}, {kFw + XARN_FW_PATCH_VERSION_PTR, c.patch},
               {kPatch + XARN_FW_PATCH_VERSION_OFFSET, c.version}};
    auto b = XvbeBoard(o);
    ASSERT_TRUE(b->ok()) << b->error();
    // The media type is filled in from the device before the check; for backplane 0x10F8 the check
    // passes whatever the words hold.
    b->hw->phy.media_type = xarn_get_media_type(b->hw.get());
    EXPECT_EQ(xarn_verify_fw_version_xvbe(b->hw.get()), c.status) << c.name;
  }

  // Only control word 1 with 0x0002 and neither keep flag adds 0x50000000 to AUTOC2; a control
  // word of 0 or either keep flag leaves AUTOC2 alone.
  struct D3 {
    uint16_t word1;
    bool keep_for_firmware, keep_on_power_down;
    uint32_t autoc2;
  } d3[] = {{0x0002, false, false, 0x50000000u},
            {0x0000, false, false, 0},
            {0x0002, true, false, 0},
            {0x0002, false, true, 0}};
  for (const D3 &c : d3) {
    XvbeOptions o;
    o.words = {{XARN_EEPROM_CONTROL_WORD1, c.word1}};
    auto b = XvbeBoard(o);
    ASSERT_TRUE(b->ok()) << b->error();
    b->hw->keep_link_for_firmware = c.keep_for_firmware;
    b->hw->keep_link_on_power_down = c.keep_on_power_down;
    // AUTOC2 is seeded with 0x20000 so the check shows bits added to it rather than a replaced
    // value.
    b->SetBar0(XARN_AUTOC2, 0x20000);
    xarn_stop_mac_link_on_d3_xvbe(b->hw.get());
    EXPECT_EQ(b->Bar0(XARN_AUTOC2), 0x20000u | c.autoc2) << c.word1 << c.keep_for_firmware << c.keep_on_power_down;
  }
}

TEST(XarnXvbeTest, ProtectedBlocksNeedACount) {
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  // A null count is refused.
  EXPECT_EQ(xarn_get_protected_blocks(b->hw.get(), nullptr, nullptr, 0xFFFF, nullptr, 0), XARN_ERR_INVALID_ARGUMENT);
  uint16_t count = 0;
  // With a count but no buffer and a size of 0, the call succeeds and reports at most
  // XARN_PROTECTED_BLOCKS_XVBE blocks.
  EXPECT_EQ(xarn_get_protected_blocks(b->hw.get(), nullptr, &count, 0xFFFFFFFF, nullptr, 0), XARN_SUCCESS);
  EXPECT_LE(count, XARN_PROTECTED_BLOCKS_XVBE);
}

}  // namespace
