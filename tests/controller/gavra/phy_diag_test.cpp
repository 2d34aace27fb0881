// PHY diagnostics of the controller code: downshift, polarity, crossover, cable length and the
// PHY information per generation, on the simulated PHYs and, for the arithmetic of the tables,
// on a register map.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "platform/adl_memory.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// The value the expectations use where a routine reports cable length or receiver status as
// unknown.
constexpr uint32_t kUndefined = 0xFF;

// A linked copper PHY of one generation with its diagnostics slots, as its family installs them.
struct Generation {
  // The identifier as text, pasted into the board's phy_id line.
  const char *id;
  uint32_t type;
  int32_t (*read)(gavra_hw *, uint32_t, uint16_t *);
  int32_t (*write)(gavra_hw *, uint32_t, uint16_t);
  // May be null; the yoki has no cable-length routine installed.
  int32_t (*cable_length)(gavra_hw *);
  int32_t (*phy_info)(gavra_hw *);
};
const Generation kM88{"0x01410C50", gavra_phy_m88, gavra_read_phy_reg_m88, gavra_write_phy_reg_m88,
                      gavra_get_cable_length_m88, gavra_get_phy_info_m88};
const Generation kYopa{"0x02A80390", gavra_phy_yopa_3, gavra_read_phy_reg_yopa, gavra_write_phy_reg_yopa,
                       gavra_get_cable_length_yopa_2, gavra_get_phy_info_yopa};
const Generation kGvqu{"0x01540050", gavra_phy_gvqu, gavra_read_phy_reg_mdic, gavra_write_phy_reg_mdic,
                       gavra_get_cable_length_gvqu, gavra_get_phy_info_gvqu};
const Generation kYoki{"0x02A80310", gavra_phy_yoki, gavra_read_phy_reg_yopa, gavra_write_phy_reg_yopa, nullptr,
                       gavra_get_phy_info_yoki};

std::unique_ptr<GavraBoard> LinkedBoard(const Generation &g, const std::string &nic_lines) {
  auto board =
      std::make_unique<GavraBoard>(gavra_test::NicBoard("pcie", std::string("phy_id = ") + g.id + "\n" + nic_lines));
  if (!board->ok()) return board;
  gavra_hw *hw = board->hw.get();
  hw->mac.type = gavra_gvjo;
  // The generic MAC and PHY routines are installed first, then the generation's slots are put over
  // them.
  gavra_init_mac_ops_generic(hw);
  gavra_init_phy_ops_generic(hw);
  hw->phy.ops.read_reg = g.read;
  hw->phy.ops.write_reg = g.write;
  hw->phy.ops.get_cable_length = g.cable_length;
  hw->phy.ops.get_phy_info = g.phy_info;
  hw->phy.addr = 1;
  hw->phy.type = g.type;
  hw->phy.media_type = GAVRA_MEDIA_COPPER;
  // Lets the simulated negotiation finish so the link is up; the information routines refuse to
  // run without a link.
  AdlOsDelayMilliseconds(2000);  // negotiation
  return board;
}

TEST(GavraPhyDiagTest, PhyInformationPerGeneration) {
  struct Case {
    const char *name;
    const Generation *generation;
    const char *lines;
    bool mdix;
    uint32_t polarity;
    uint32_t cable_length, min_length, max_length, receivers;
  } cases[] = {
      {"m88, 200 m cable", &kM88, "cable_m = 200\n", false, 0, 197, 140, 255, 1},
      {"m88, crossed and reversed", &kM88, "cable_m = 30\ncable_crossed = 1\ncable_reversed = 1\n", true, 1, 25, 0, 50,
       1},
      {"m88 at 100: no cable length", &kM88, "link_partner = 0x0F\n", false, 0, kUndefined, 0, 0, kUndefined},
      {"yopa, 100 m", &kYopa, "cable_m = 100\n", false, 0, 100, 85, 115, 1},
      {"yopa, reversed pair at 1000", &kYopa, "cable_reversed = 1\ncable_crossed = 1\n", true, 1, 12, 0, 25, 1},
      {"yopa at 100, reversed", &kYopa, "link_partner = 0x0F\ncable_reversed = 1\n", false, 1, kUndefined, 0, 0,
       kUndefined},
      {"gvqu, 37 m", &kGvqu, "cable_m = 37\ncable_crossed = 1\n", true, 0, 37, 0, 0, 1},
      {"gvqu at 10, reversed", &kGvqu, "link_partner = 0x03\ncable_reversed = 1\n", false, 1, kUndefined, 0, 0,
       kUndefined},
      {"yoki, crossed", &kYoki, "cable_crossed = 1\ncable_reversed = 1\n", true, 1, kUndefined, 0, 0, kUndefined},
  };
  for (const Case &c : cases) {
    auto board = LinkedBoard(*c.generation, c.lines);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->phy.polarity_correction = true;  // the yoki reads the polarity its corrector found
    EXPECT_EQ(c.generation->phy_info(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(hw->phy.is_mdix, c.mdix) << c.name;
    EXPECT_EQ(hw->phy.cable_polarity, c.polarity) << c.name;
    EXPECT_EQ(hw->phy.cable_length, c.cable_length) << c.name;
    EXPECT_EQ(hw->phy.min_cable_length, c.min_length) << c.name;
    EXPECT_EQ(hw->phy.max_cable_length, c.max_length) << c.name;
    EXPECT_EQ(hw->phy.local_receiver_status, c.receivers) << c.name;
    EXPECT_EQ(hw->phy.remote_receiver_status, c.receivers) << c.name;
  }
}

TEST(GavraPhyDiagTest, PhyInformationNeedsALinkAndCopper) {
  for (const Generation *g : {&kM88, &kYopa, &kGvqu, &kYoki}) {
    auto board = LinkedBoard(*g, "link_partner = 0\n");
    ASSERT_TRUE(board->ok()) << board->error();
    // With link_partner 0 there is no link, and every generation refuses with GAVRA_ERR_CONFIG and
    // logs the same message.
    EXPECT_EQ(g->phy_info(board->hw.get()), GAVRA_ERR_CONFIG) << g->id;
    EXPECT_NE(board->Log().find(": Phy info is only valid if link is up\n"), std::string::npos) << g->id;
  }
  auto fiber = LinkedBoard(kM88, "");
  ASSERT_TRUE(fiber->ok()) << fiber->error();
  fiber->hw->phy.media_type = GAVRA_MEDIA_FIBER;
  EXPECT_EQ(gavra_get_phy_info_m88(fiber->hw.get()), GAVRA_ERR_CONFIG);
  EXPECT_NE(fiber->Log().find("gavra_get_phy_info_m88: Phy info is only valid for copper media\n"), std::string::npos);

  auto failing = LinkedBoard(kGvqu, "fault_mdic_error = 1\n");
  ASSERT_TRUE(failing->ok()) << failing->error();
  // The gvqu reads through MDIC, so the MDIC fault fails both its information routine and its
  // cable-length routine.
  EXPECT_EQ(gavra_get_phy_info_gvqu(failing->hw.get()), GAVRA_ERR_PHY);
  EXPECT_EQ(gavra_get_cable_length_gvqu(failing->hw.get()), GAVRA_ERR_PHY);
}

// The routines' arithmetic on registers the simulated PHYs do not produce on their own.
std::map<uint32_t, uint16_t> registers;
int reads = 0;
int32_t MapRead(gavra_hw *, uint32_t offset, uint16_t *data) {
  ++reads;
  *data = registers[offset];
  return GAVRA_SUCCESS;
}
int32_t MapWrite(gavra_hw *, uint32_t offset, uint16_t data) {
  registers[offset] = data;
  return GAVRA_SUCCESS;
}

struct MapHw {
  // Clearing the globals here means that constructing a second MapHw wipes registers set for the
  // first, so each test sets registers after constructing the object.
  MapHw() {
    registers.clear();
    reads = 0;
    hw.phy.ops.read_reg = MapRead;
    hw.phy.ops.write_reg = MapWrite;
  }
  // Value-initialised, so every field other than the two access slots is zero.
  gavra_hw hw{};
};

TEST(GavraPhyDiagTest, M88CableCodes) {
  struct Case {
    uint16_t code;
    int32_t result;
    uint16_t min, max, length;
  } cases[] = {{0, GAVRA_SUCCESS, 0, 50, 25},      {4, GAVRA_SUCCESS, 140, 140, 140},
               {5, GAVRA_SUCCESS, 140, 255, 197},  {6, GAVRA_ERR_PHY, 0, 0, 0},
               {7, GAVRA_ERR_PHY, 0, 0, 0}};
  for (const Case &c : cases) {
    MapHw m;
    // The code sits in bits 7 to 9 of register 17, with bit 15 set. Only codes 0, 4, 5, 6 and 7
    // are exercised; 6 and 7 fail and leave the outputs at 0.
    registers[17] = static_cast<uint16_t>(c.code << 7 | 0x8000);
    EXPECT_EQ(gavra_get_cable_length_m88(&m.hw), c.result) << c.code;
    EXPECT_EQ(m.hw.phy.min_cable_length, c.min) << c.code;
    EXPECT_EQ(m.hw.phy.max_cable_length, c.max) << c.code;
    EXPECT_EQ(m.hw.phy.cable_length, c.length) << c.code;
  }
}

TEST(GavraPhyDiagTest, AgcAverageDropsTheExtremes) {
  struct Case {
    const char *name;
    uint16_t indexes[4];
    int32_t result;
    uint16_t min, max, length;
  } cases[] = {
      {"ties keep the first smallest", {20, 20, 40, 60}, GAVRA_SUCCESS, 6, 36, 21},
      {"all equal", {88, 88, 88, 88}, GAVRA_SUCCESS, 85, 115, 100},
      {"index 113 is invalid", {20, 20, 113, 60}, GAVRA_ERR_PHY, 0, 0, 0},
      {"index 0 is invalid", {0, 20, 40, 60}, GAVRA_ERR_PHY, 0, 0, 0},
      {"last valid index", {112, 112, 112, 112}, GAVRA_SUCCESS, 109, 139, 124},
  };
  const uint32_t agc[] = {0x11B1, 0x12B1, 0x14B1, 0x18B1};
  for (const Case &c : cases) {
    MapHw m;
    // Each index sits at bit 9 and above in one of four paged registers.
    for (int i = 0; i < 4; ++i) registers[agc[i]] = static_cast<uint16_t>(c.indexes[i] << 9);
    EXPECT_EQ(gavra_get_cable_length_yopa_2(&m.hw), c.result) << c.name;
    EXPECT_EQ(m.hw.phy.min_cable_length, c.min) << c.name;
    EXPECT_EQ(m.hw.phy.max_cable_length, c.max) << c.name;
    EXPECT_EQ(m.hw.phy.cable_length, c.length) << c.name;
  }
}

TEST(GavraPhyDiagTest, M88Gen2ReadsTheLengthItsWay) {
  struct Case {
    const char *name;
    uint32_t id;
    std::map<uint32_t, uint16_t> registers;
    int32_t result;
    uint16_t min, max, length;
    uint16_t page_after;
  } cases[] = {
      {"centimetres", 0x01410C00, {{0x70011, 2500}, {0x70015, 0}}, GAVRA_SUCCESS, 25, 25, 25, 0},
      {"metres", 0x01410C00, {{0x70011, 2500}, {0x70015, 0x0400}}, GAVRA_SUCCESS, 2500, 2500, 2500, 0},
      {"code through page 5", 0x01410C90, {{22, 3}, {26, 5 << 7}}, GAVRA_SUCCESS, 140, 255, 197, 3},
      {"bad code leaves page 5", 0x01410C90, {{22, 3}, {26, 6 << 7}}, GAVRA_ERR_PHY, 0, 0, 0, 5},
      {"page 7 length", 0x01410DC0, {{22, 1}, {17, 40}, {21, 0x0400}}, GAVRA_SUCCESS, 40, 40, 40, 1},
      {"unknown identifier", 0x01410C50, {}, GAVRA_ERR_PHY, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    MapHw m;
    registers = c.registers;
    m.hw.phy.id = c.id;
    m.hw.phy.addr = 1;
    EXPECT_EQ(gavra_get_cable_length_m88_gen2(&m.hw), c.result) << c.name;
    EXPECT_EQ(m.hw.phy.min_cable_length, c.min) << c.name;
    EXPECT_EQ(m.hw.phy.max_cable_length, c.max) << c.name;
    EXPECT_EQ(m.hw.phy.cable_length, c.length) << c.name;
    EXPECT_EQ(registers[22], c.page_after) << c.name;
  }
}

TEST(GavraPhyDiagTest, DownshiftAndPolarityRegistersPerType) {
  struct Case {
    const char *name;
    uint32_t type;
    uint32_t reg;
    uint16_t value;
    bool downgraded;
    int reads;
  } cases[] = {{"m88 bit 5", gavra_phy_m88, 17, 0x0020, true, 1},     {"gvxa bit 5 clear", gavra_phy_gvxa, 17, 0x8000, false, 1},
               {"yopa bit 15", gavra_phy_yopa, 19, 0x8000, true, 1},   {"yopa_3 bit 15", gavra_phy_yopa_3, 19, 0x8000, true, 1},
               {"yoki reads nothing", gavra_phy_yoki, 17, 0xFFFF, false, 0}, {"gvqu reads nothing", gavra_phy_gvqu, 17, 0xFFFF, false, 0}};
  for (const Case &c : cases) {
    MapHw m;
    m.hw.phy.type = c.type;
    // Starting from the opposite value shows that the routine writes the flag in every case,
    // including the yoki and gvqu, which read no register.
    m.hw.phy.speed_downgraded = !c.downgraded;
    registers[c.reg] = c.value;
    EXPECT_EQ(gavra_check_downshift(&m.hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(m.hw.phy.speed_downgraded, c.downgraded) << c.name;
    EXPECT_EQ(reads, c.reads) << c.name;
  }

  // yopa: at 1000 Mb/s the pairs, slower bit 1; yoki: the corrector's or the forced polarity.
  MapHw yopa;
  // Register 17 selects the case: 0xC000 means 1000 Mb/s, where bit 0x0040 of register 0xB4 gives
  // the polarity; 0x8000 means slower, where bit 1 of register 17 is used.
  registers[17] = 0xC000;
  registers[0xB4] = 0x0040;
  EXPECT_EQ(gavra_check_polarity_yopa(&yopa.hw), GAVRA_SUCCESS);
  EXPECT_EQ(yopa.hw.phy.cable_polarity, 1u);
  registers[17] = 0x8000;
  EXPECT_EQ(gavra_check_polarity_yopa(&yopa.hw), GAVRA_SUCCESS);
  EXPECT_EQ(yopa.hw.phy.cable_polarity, 0u) << "the pair register is not looked at below 1000";
  MapHw yoki;
  // Constructing yoki cleared the map, so these registers hold the only values the yoki routine
  // sees.
  registers[16] = 0x0100;
  registers[17] = 0x0000;
  yoki.hw.phy.polarity_correction = true;
  EXPECT_EQ(gavra_check_polarity_yoki(&yoki.hw), GAVRA_SUCCESS);
  EXPECT_EQ(yoki.hw.phy.cable_polarity, 1u) << "what the corrector found";
  yoki.hw.phy.polarity_correction = false;
  EXPECT_EQ(gavra_check_polarity_yoki(&yoki.hw), GAVRA_SUCCESS);
  EXPECT_EQ(yoki.hw.phy.cable_polarity, 0u) << "the forced polarity";
}

}  // namespace
