// The PHY layer on the simulated 10 GbE controller's management interface and its PHY:
// identification, register access under the port's semaphore, the reset and its over-temperature
// guard, copper link set-up, the external copper PHY's link and version, the reset script, and
// whole runs under the interface's and the PHY's faults.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_phy.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_sfp.h"
#include "tests/controller/xarn/xarn_board.h"
#include "tests/controller/xarn/xarn_phy_board.h"

namespace {

using xarn_test::Access;
using xarn_test::NicBoard;
using xarn_test::PhyRegister;
using xarn_test::XarnBoard;

// Exercises the PHY functions on a two-function board whose PHY answers at MDIO address 5
// (kPhyAddr). Results are read back through the PHY's registers (PhyRegister), BAR0, the access
// log, the board counters, the simulated clock and the driver log. Most tests run
// xarn_identify_phy first, because it fills phy.addr, id, type and the op slots the later calls
// dispatch through. Tests that skip it set phy.addr or an op slot by hand. The parameterised fault
// suite runs identification, reset, module identification and the thermal read in that order, with
// one injected fault each, and checks that every semaphore was given back.
constexpr uint32_t kPhyAddr = 5;

// Builds a two-function board with its PHY at address 5, plus the caller's lines. It runs
// InitPhyLayers only on a board that came up. A failure is reported with EXPECT because the
// function returns a value, and callers then ASSERT on ok() themselves.
std::unique_ptr<XarnBoard> Board(const std::string &lines, uint16_t device = 0x10FB,
                                 const std::vector<uint16_t> &eeprom = {}, uint8_t function = 0) {
  auto b = std::make_unique<XarnBoard>(NicBoard("xvbe", "functions = 2\nphy_addr = 5\n" + lines), device, eeprom,
                                       function);
  EXPECT_TRUE(b->ok()) << b->error();
  if (b->ok()) xarn_test::InitPhyLayers(b->hw.get());
  return b;
}

TEST(XarnPhyTest, FindsThePhyAtItsAddressAndItsType) {
  auto b = Board("phy_id = 0x01540205\n");
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  // Before identification there is no module (sfp_type 0xFFFF) and no link-check op.
  EXPECT_EQ(hw->phy.sfp_type, 0xFFFFu) << "no module until one is identified";
  EXPECT_EQ(hw->phy.ops.check_link, nullptr);
  EXPECT_EQ(xarn_identify_phy(hw), XARN_SUCCESS);
  EXPECT_EQ(hw->phy.addr, kPhyAddr);
  // The identifier's low four bits become the revision: 0x01540205 gives id 0x01540200 and
  // revision 5.
  EXPECT_EQ(hw->phy.id, 0x01540200u);
  EXPECT_EQ(hw->phy.revision, 5u);
  EXPECT_EQ(hw->phy.type, 3u);
  EXPECT_TRUE(b->Logged("xarn_get_phy_type_from_id: phy type found is 3\n"));
  // Addresses 0-4 were tried with one read each, then 1.2 and 1.3 at address 5.
  EXPECT_EQ(b->Counter("nic0.mdio.reads"), 5u + 1 + 2);
  EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u) << "every read gave the PHY semaphore back";
  EXPECT_EQ(b->Bar0(XARN_SWSM), 0u);
  // Known once: no second search.
  EXPECT_EQ(xarn_identify_phy(hw), XARN_SUCCESS);
  // The PHY is already known, so the second call makes no MDIO read and the counter stays at 5 + 1
  // + 2 = 8.
  EXPECT_EQ(b->Counter("nic0.mdio.reads"), 8u);
}

TEST(XarnPhyTest, TypesByIdentifierAndAbilities) {
  struct Case {
    const char *lines;
    uint32_t type;
  } cases[] = {
      {"phy_id = 0x00A19413\n", xarn_phy_copper_external},
      {"phy_id = 0x03A1B421\n", xarn_phy_copper},
      {"phy_id = 0x0043A400\n", xarn_phy_0043a400},
      {"phy_id = 0x03429050\n", xarn_phy_script_reset},
      {"phy_id = 0x12345670\n", xarn_phy_copper_unknown},                      // 10GBASE-T and 1000BASE-T
      {"phy_id = 0x12345670\nphy_abilities = 0x10\n", xarn_phy_copper_unknown},  // 1000BASE-T only
      {"phy_id = 0x12345670\nphy_abilities = 0x20\n", xarn_phy_generic},
  };
  // An identifier outside the known ones is typed by the abilities the board reports: with 0x20
  // alone it is generic, otherwise copper_unknown.
  for (const Case &c : cases) {
    auto t = Board(c.lines);
    ASSERT_TRUE(t->ok());
    EXPECT_EQ(xarn_identify_phy(t->hw.get()), XARN_SUCCESS) << c.lines;
    EXPECT_EQ(t->hw->phy.type, c.type) << c.lines;
  }
}

// The writes of the resource semaphore and of the management interface, in order.
std::vector<Access> PhyWrites(XarnBoard &b) {
  // Keeps only the writes to the semaphore and the two interface registers, in their order, so
  // writes to other registers cannot shift the indexes the tests check.
  std::vector<Access> writes;
  for (const Access &a : b.Writes())
    if (a.offset == XARN_SW_FW_SYNC || a.offset == XARN_MSCA || a.offset == XARN_MSRWD) writes.push_back(a);
  return writes;
}

TEST(XarnPhyTest, RegisterAccessHoldsThePortsPhySemaphore) {
  struct Case {
    uint8_t function;
    uint32_t semaphore;
  } cases[] = {{0, XARN_GSSR_PHY0_SM}, {1, XARN_GSSR_PHY1_SM}};
  // Functions 0 and 1 each take their own port's PHY semaphore bit.
  for (const Case &c : cases) {
    auto b = Board("phy_id = 0x01540200\n", 0x10FB, {}, c.function);
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    ASSERT_EQ(xarn_identify_phy(hw), XARN_SUCCESS);
    // Drops identification's accesses so only the register write's accesses are left.
    b->TakeAccesses();
    EXPECT_EQ(xarn_write_phy_reg(hw, 0xC400, 7, 0x1234), XARN_SUCCESS);
    std::vector<Access> writes = PhyWrites(*b);
    // The semaphore, the data, the address and write cycles, the semaphore given back.
    ASSERT_EQ(writes.size(), 5u) << int(c.function);
    EXPECT_EQ(writes[0], (Access{true, XARN_SW_FW_SYNC, c.semaphore}));
    EXPECT_EQ(writes[1], (Access{true, XARN_MSRWD, 0x1234}));
    // Worked example: 0x40000000 | 7 << 16 (0x70000) | 5 << 21 (0xA00000) | 0xC400 = 0x40A7C400.
    // The write cycle below differs only by 0x04000000.
    EXPECT_EQ(writes[2], (Access{true, XARN_MSCA, 0x40000000u | 7u << 16 | kPhyAddr << 21 | 0xC400}));
    EXPECT_EQ(writes[3], (Access{true, XARN_MSCA, 0x44000000u | 7u << 16 | kPhyAddr << 21 | 0xC400}));
    EXPECT_EQ(writes[4], (Access{true, XARN_SW_FW_SYNC, 0}));
    uint16_t value = 0;
    b->TakeAccesses();
    EXPECT_EQ(xarn_read_phy_reg(hw, 0xC400, 7, &value), XARN_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    writes = PhyWrites(*b);
    // A read makes four writes: semaphore, address cycle, read cycle (index 2) and release. It
    // writes no data word.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2], (Access{true, XARN_MSCA, 0x4C000000u | 7u << 16 | kPhyAddr << 21 | 0xC400}));
    EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u);
  }

  // The firmware holds PHY 0: port 0 cannot reach its PHY, and the interface is left alone.
  auto held = Board("phy_id = 0x01540200\nfw_holds = 0x2\n");
  ASSERT_TRUE(held->ok());
  // The address is set by hand instead of running identification.
  held->hw->phy.addr = kPhyAddr;
  uint16_t value = 0;
  held->TakeAccesses();
  EXPECT_EQ(xarn_read_phy_reg_generic(held->hw.get(), 2, 1, &value), XARN_ERR_SWFW_SYNC);
  // The refused semaphore means no management interface command was written.
  for (const Access &a : held->TakeAccesses()) EXPECT_NE(a.offset, XARN_MSCA);
}

TEST(XarnPhyTest, ResetIsSkippedOnAnOverheatedPhyUnlessForced) {
  struct Case {
    const char *name;
    uint16_t device;
    const char *lines;
    bool forced;
    uint64_t resets;
    bool warned;
  } cases[] = {
      {"0x151C cool", 0x151C, "", false, 1, false},
      {"0x151C over temperature", 0x151C, "phy_overtemp = 1\n", false, 0, true},
      {"0x151C over temperature, forced", 0x151C, "phy_overtemp = 1\n", true, 1, false},
      {"another device does not look", 0x10FB, "phy_overtemp = 1\n", false, 1, false},
  };
  for (const Case &c : cases) {
    auto b = Board(std::string("phy_id = 0x00A19410\n") + c.lines, c.device);
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    // The force flag decides whether the over-temperature guard may skip the reset.
    hw->phy.reset_despite_overtemp = c.forced;
    uint64_t start = b->NowUs();
    EXPECT_EQ(xarn_reset_phy(hw), XARN_SUCCESS) << c.name;
    EXPECT_EQ(b->Counter("nic0.phy.resets"), c.resets) << c.name;
    EXPECT_EQ(b->Logged("xarn_tn_check_overtemp: Device over temperature"), c.warned) << c.name;
    if (c.resets == 1) {
      // The first look, 100 ms on, finds the 10 ms reset over.
      EXPECT_GE(b->NowUs() - start, 100000u) << c.name;
      EXPECT_LT(b->NowUs() - start, 200000u) << c.name;
      // Device 4 register 0 reads zero once the reset is over.
      EXPECT_EQ(PhyRegister(*b, 4, 0, kPhyAddr), 0) << c.name;
    }
  }

  // A PHY of type "none" is not touched.
  auto none = Board("phy_id = 0x01540200\n");
  ASSERT_TRUE(none->ok());
  // The type is set to none by hand, so the generic reset must return at once without a single
  // access.
  none->hw->phy.type = xarn_phy_none;
  none->TakeAccesses();
  EXPECT_EQ(xarn_reset_phy_generic(none->hw.get()), XARN_SUCCESS);
  EXPECT_TRUE(none->TakeAccesses().empty());
}

// The PHY's advertisement registers after a set-up, as the PHY holds them.
struct Advertised {
  // Device 7 registers 0x20, 0xC400, 0x17 and 0x10, in that order.
  uint16_t ten_gig, one_gig, one_gig_external, hundred;
  bool operator==(const Advertised &) const = default;
};
Advertised AdvertisedOf(XarnBoard &b) {
  return {PhyRegister(b, 7, 0x20, kPhyAddr), PhyRegister(b, 7, 0xC400, kPhyAddr), PhyRegister(b, 7, 0x17, kPhyAddr),
          PhyRegister(b, 7, 0x10, kPhyAddr)};
}
// Prints the four registers in hex so a failed comparison is readable.
std::ostream &operator<<(std::ostream &out, const Advertised &a) {
  return out << std::hex << a.ten_gig << "/" << a.one_gig << "/" << a.one_gig_external << "/" << a.hundred;
}

TEST(XarnPhyTest, LinkSetUpAdvertisesTheAskedSpeedsAndRestartsNegotiation) {
  // Power-on: the PHY advertises all it has (10 Gb/s, 1 Gb/s both ways, 100 Mb/s bits 7-8 with
  // the selector).
  struct Case {
    const char *name;
    bool external;
    uint32_t speeds;
    Advertised after;
  } cases[] = {
      {"10 Gb/s and 1 Gb/s", false, 0xA0, {0x1000, 0x8000, 0x4000, 0x0001}},
      {"100 Mb/s only", false, 0x08, {0x0000, 0x0000, 0x4000, 0x0101}},
      {"every bit, restricted", false, 0xFF, {0x1000, 0x8000, 0x4000, 0x0101}},
      {"external PHY, 10 Gb/s and 1 Gb/s", true, 0xA0, {0x1000, 0x8000, 0x4000, 0x0081}},
      {"external PHY, 100 Mb/s only", true, 0x08, {0x0000, 0x8000, 0x0000, 0x0181}},
  };
  for (const Case &c : cases) {
    auto b = Board("phy_id = 0x01540200\nautoneg_ms = 300\n");
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    ASSERT_EQ(xarn_identify_phy(hw), XARN_SUCCESS);
    // Swaps in the external PHY's set-up so the same call takes that path.
    if (c.external) hw->phy.ops.setup_link = xarn_setup_phy_link_tnx;
    // The partner takes longer than the short poll: the set-up still answers success.
    EXPECT_EQ(xarn_setup_phy_link_speed(hw, c.speeds, true), XARN_SUCCESS) << c.name;
    // Only the three speed bits the PHY can do are kept: 0xFF & 0xA8 = 0xA8 and 0x08 & 0xA8 =
    // 0x08.
    EXPECT_EQ(hw->phy.autoneg_advertised, c.speeds & 0xA8u) << c.name;
    EXPECT_EQ(AdvertisedOf(*b), c.after) << c.name;
    EXPECT_TRUE(b->Logged(c.external ? "xarn_setup_phy_link_tnx: xarn_setup_phy_link_tnx: time out"
                                     : "xarn_setup_phy_link_generic: PHY autonegotiation time out"))
        << c.name;
    EXPECT_EQ(PhyRegister(*b, 7, 1, kPhyAddr) & 0x20, 0) << c.name << ": negotiation restarted";
  }

  // Sets the link up with the record's speeds. A 300 ms negotiation outlasts the short poll and
  // gives the link set-up error, while 0 ms completes at once.
  for (uint32_t autoneg_ms : {300u, 0u}) {
    auto b = Board("phy_id = 0x01540200\nautoneg_ms = " + std::to_string(autoneg_ms) + "\n");
    ASSERT_TRUE(b->ok());
    ASSERT_EQ(xarn_identify_phy(b->hw.get()), XARN_SUCCESS);
    uint64_t start = b->NowUs();
    EXPECT_EQ(xarn_setup_phy_link(b->hw.get()), autoneg_ms ? XARN_ERR_LINK_SETUP : XARN_SUCCESS);
    EXPECT_LT(b->NowUs() - start, 1000u) << "at most ten polls of 10 us";
  }
}

TEST(XarnPhyTest, CapabilitiesLinkAndFirmwareVersion) {
  struct Case {
    const char *lines;
    uint32_t capabilities;
  } cases[] = {{"", 0xA8}, {"phy_abilities = 0x01\n", 0x80}, {"phy_abilities = 0x30\n", 0x28}};
  for (const Case &c : cases) {
    auto b = Board(std::string("phy_id = 0x00A19410\nphy_fw_version = 0x0A0B\n") + c.lines);
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    ASSERT_EQ(xarn_identify_phy(hw), XARN_SUCCESS);
    uint32_t speed = 0;
    bool autoneg = false;
    EXPECT_EQ(xarn_get_copper_link_capabilities_generic(hw, &speed, &autoneg), XARN_SUCCESS);
    EXPECT_EQ(speed, c.capabilities) << c.lines;
    EXPECT_TRUE(autoneg);
    uint16_t version = 0;
    EXPECT_EQ(xarn_get_phy_firmware_version(hw, &version), XARN_SUCCESS);
    EXPECT_EQ(version, 0x0A0B);
    version = 0;
    // Both version readers return the same 0x0A0B from the PHY.
    EXPECT_EQ(xarn_get_phy_firmware_version_tnx(hw, &version), XARN_SUCCESS);
    EXPECT_EQ(version, 0x0A0B);
  }

  // The external copper PHY's link: down while negotiating, then at the best advertised speed.
  auto b = Board("phy_id = 0x00A19410\nautoneg_ms = 300\n");
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_identify_phy(hw), XARN_SUCCESS);
  hw->phy.ops.check_link = xarn_check_phy_link_tnx;
  uint32_t speed = 0;
  bool up = true;
  // Right after identification the negotiation is still running: the link is down, yet 10 Gb/s is
  // reported as the speed.
  EXPECT_EQ(xarn_check_phy_link(hw, &speed, &up), XARN_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, XARN_LINK_SPEED_10GB_FULL);
  // Moves the simulated clock past the 300 ms negotiation.
  b->board.machine().clock().Advance(300000000);
  EXPECT_EQ(xarn_check_phy_link(hw, &speed, &up), XARN_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, XARN_LINK_SPEED_10GB_FULL);
  ASSERT_EQ(xarn_write_phy_reg(hw, 0x20, 7, 0), XARN_SUCCESS);  // 1 Gb/s only
  EXPECT_EQ(xarn_check_phy_link(hw, &speed, &up), XARN_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, XARN_LINK_SPEED_1GB_FULL);
}

// The controller EEPROM with the sequence list at 0x400 (module ID 5 at 0x500, 6 at 0x510) and
// script at 0x500.
std::vector<uint16_t> ScriptEeprom(const std::vector<uint16_t> &script) {
  // A 2048-word part filled with 0xFFFF, so any word left unset reads as that value.
  std::vector<uint16_t> words(0x800, 0xFFFF);
  words[XARN_PHY_INIT_OFFSET_NL] = 0x400;
  // Pairs of module ID and script offset, closed by 0xFFFF. They are written from 0x401, one past
  // the word the pointer names.
  const uint16_t list[] = {5, 0x500, 6, 0x510, 0xFFFF};
  for (size_t i = 0; i < std::size(list); ++i) words[0x401 + i] = list[i];
  for (size_t i = 0; i < script.size(); ++i) words[0x500 + i] = script[i];
  return words;
}

TEST(XarnPhyTest, TheScriptResetRunsTheModulesSequence) {
  // Sets up a script that writes 0xAAAA and 0xBBBB to device 1 registers 0x10 and 0x11, waits 5 ms
  // and ends before its last word, 0x0FFF.
  auto b = Board("phy_id = 0x03429050\neeprom_words = 2048\n", 0x10FB,
                 ScriptEeprom({0x0000, 0xF000, 0x1002, 0x0010, 0xAAAA, 0xBBBB, 0x0005, 0xFFFF, 0x0FFF}));
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_identify_phy(hw), XARN_SUCCESS);
  ASSERT_EQ(hw->phy.type, xarn_phy_script_reset);
  hw->phy.ops.reset = xarn_reset_phy_nl;
  // This module type selects the sequence at 0x500.
  hw->phy.sfp_type = XARN_SFP_TYPE_SRLR_CORE0;
  uint64_t start = b->NowUs();
  EXPECT_EQ(xarn_reset_phy(hw), XARN_SUCCESS);
  EXPECT_GE(b->NowUs() - start, 10000u + 5000u) << "the reset's 10 ms, then the script's 5 ms";
  EXPECT_EQ(b->Counter("nic0.phy.resets"), 1u);
  EXPECT_EQ(PhyRegister(*b, 1, 0x10, kPhyAddr), 0xAAAA);
  EXPECT_EQ(PhyRegister(*b, 1, 0x11, kPhyAddr), 0xBBBB);
  std::string log = b->Log();
  const char *texts[] = {"xarn_reset_phy_nl: CONTROL:\n", "xarn_reset_phy_nl: SOL\n", "xarn_reset_phy_nl: DATA:\n",
                         "xarn_reset_phy_nl: Wrote aaaa to 0010\n", "xarn_reset_phy_nl: Wrote bbbb to 0011\n",
                         "xarn_reset_phy_nl: DELAY: 5 MS\n", "xarn_reset_phy_nl: EOL\n"};
  // Each text is searched for from the last match onward, so the log must hold them in this order.
  size_t at = 0;
  for (const char *text : texts) {
    at = log.find(text, at);
    ASSERT_NE(at, std::string::npos) << text << " in order";
  }
  EXPECT_EQ(log.find("0fff"), std::string::npos) << "nothing after the end";
}

TEST(XarnPhyTest, ABadScriptEndsTheReset) {
  struct Case {
    const char *name;
    std::vector<uint16_t> script;
    uint32_t sfp_type;
    int32_t status;
    const char *text;
  } cases[] = {
      {"bad control value", {0x0000, 0xF001}, XARN_SFP_TYPE_SRLR_CORE0, XARN_ERR_PHY, "Bad control value\n"},
      {"bad control type", {0x0000, 0x2000}, XARN_SFP_TYPE_SRLR_CORE0, XARN_ERR_PHY, "Bad control type\n"},
      {"runs off the part", {0x0000, 0x1000, 0x0010}, XARN_SFP_TYPE_SRLR_CORE0, XARN_ERR_PHY,
       "xarn_reset_phy_nl: eeprom read at offset 2048 failed"},
      {"no module", {}, XARN_SFP_TYPE_NOT_PRESENT, XARN_ERR_SFP_NOT_PRESENT, nullptr},
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> eeprom = ScriptEeprom(c.script);
    // The first cases' words sit at 0x500; the one that runs off sits at the part's end.
    if (std::string(c.name) == "runs off the part") {
      // Points module 5's offset (word 0x402) at 0x7FC. The three script words then fill
      // 0x7FC–0x7FE, 0x7FF holds 0x1234, and the next read, at 2048, is past the 2048-word part.
      eeprom[0x402] = 0x7FC;
      for (size_t i = 0; i < c.script.size(); ++i) eeprom[0x7FC + i] = c.script[i];
      eeprom[0x7FF] = 0x1234;
    }
    auto t = Board("phy_id = 0x03429050\neeprom_words = 2048\n", 0x10FB, eeprom);
    ASSERT_TRUE(t->ok());
    ASSERT_EQ(xarn_identify_phy(t->hw.get()), XARN_SUCCESS);
    // With no module present, the reset returns the not-present error and no log text is checked.
    t->hw->phy.sfp_type = c.sfp_type;
    EXPECT_EQ(xarn_reset_phy_nl(t->hw.get()), c.status) << c.name;
    if (c.text) {
      EXPECT_TRUE(t->Logged(c.text)) << c.name << "\n" << t->Log();
    }
  }
}

// A whole bring-up of a port (the PHY found, reset, its module identified, the sensor read) under
// each fault of the models: each ends in the error its layer gives for it.
struct FaultRun {
  const char *name;
  const char *lines;
  // The status each stage must return, in the order the test calls them.
  int32_t identify, reset, module, thermal;
  std::vector<const char *> texts;
};

class XarnPhyFaultTest : public ::testing::TestWithParam<FaultRun> {};

// Makes the media type fiber so module identification takes the SFP path.
uint32_t Fiber(xarn_hw *) { return XARN_MEDIA_TYPE_FIBER; }

TEST_P(XarnPhyFaultTest, WholeRunEndsInItsError) {
  const FaultRun &c = GetParam();
  // An SFP image with SR 10 Gb/s compliance and the board's own company.
  xarn_test::SfpFields fields;
  fields.comp_10g = xarn_test::kSr;
  fields.company = xarn_test::kOwnCompany;
  xarn_test::SfpImage image(fields);
  std::vector<uint16_t> eeprom(0x100, 0);
  // Word 0x26 holds 0x80, where the sensor block below starts.
  eeprom[0x26] = 0x80;
  eeprom[0x80] = 0x0081;  // one sensor, delta 2
  eeprom[0x81] = 0x045A;
  auto b = Board("phy_id = 0x00A19410\nthermal_chip = 1\neeprom_words = 256\nsfp_image = " + image.path() + "\n" +
                     c.lines,
                 0x10FB, eeprom);
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  hw->mac.ops.get_media_type = Fiber;
  // Each stage runs whatever the earlier ones returned, so one fault shows its effect on every
  // layer.
  EXPECT_EQ(xarn_identify_phy(hw), c.identify);
  EXPECT_EQ(xarn_reset_phy(hw), c.reset);
  EXPECT_EQ(hw->phy.ops.identify_module(hw), c.module);
  EXPECT_EQ(xarn_get_thermal_sensor_data_generic(hw), c.thermal);
  std::string log = b->Log();
  for (const char *text : c.texts) EXPECT_NE(log.find(text), std::string::npos) << text;
  EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u) << "every semaphore was given back";
}

// One run per fault, each named after its case. An MDIO fault fails identification and reset while
// the I2C stages still succeed, and each I2C fault leaves the MDIO stages alone but fails the
// module and sensor reads.
INSTANTIATE_TEST_SUITE_P(
    Faults, XarnPhyFaultTest,
    ::testing::Values(
        FaultRun{"none", "", XARN_SUCCESS, XARN_SUCCESS, XARN_SUCCESS, XARN_SUCCESS, {}},
        FaultRun{"mdio_busy",
                 "fault_mdio_busy = 1\n",
                 XARN_ERR_PHY_ADDR_INVALID,
                 XARN_ERR_PHY,
                 XARN_SUCCESS,
                 XARN_SUCCESS,
                 {"xarn_read_phy_reg_mdi: PHY address command did not complete.\n",
                  "xarn_identify_phy_generic: Could not identify valid PHY address"}},
        FaultRun{"phy_reset_stuck",
                 "fault_phy_reset_stuck = 1\n",
                 XARN_SUCCESS,
                 XARN_ERR_RESET_FAILED,
                 XARN_SUCCESS,
                 XARN_SUCCESS,
                 {"xarn_reset_phy_generic: PHY reset polling failed to complete.\n"}},
        FaultRun{"i2c_no_ack",
                 "fault_i2c_no_ack = 1\n",
                 XARN_SUCCESS,
                 XARN_SUCCESS,
                 XARN_ERR_SFP_NOT_PRESENT,
                 XARN_ERR_I2C,
                 {"xarn_get_i2c_ack: I2C ack was not received.\n", "xarn_read_i2c_byte_generic: I2C byte read error.\n"}},
        FaultRun{"i2c_clock_held",
                 "fault_i2c_clock_held_us = 1000\n",
                 XARN_SUCCESS,
                 XARN_SUCCESS,
                 XARN_ERR_SFP_NOT_PRESENT,
                 XARN_ERR_I2C,
                 {"xarn_get_i2c_ack: I2C ack was not received.\n"}},
        FaultRun{"i2c_data_held",
                 "fault_i2c_data_held = 1\n",
                 XARN_SUCCESS,
                 XARN_SUCCESS,
                 XARN_ERR_SFP_NOT_PRESENT,
                 XARN_ERR_I2C,
                 {"xarn_set_i2c_data: Error - I2C data was not set to 1.\n",
                  "xarn_clock_out_i2c_bit: I2C data was not set to 1\n"}}),
    [](const ::testing::TestParamInfo<FaultRun> &info) { return std::string(info.param.name); });

}  // namespace
