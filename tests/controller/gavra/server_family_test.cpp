// The server controllers' set-up, media detection, resource semaphore, resets and link decoding,
// on the simulated server personality.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_gvni_link.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_os.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// Builds a server-personality board with a 64-word EEPROM plus any extra config lines, then sets
// the device id and runs gavra_setup_init_funcs(hw, false). The default 0x10A7 is the device the
// tests treat as gvni. The board is returned even when it failed to load, so each caller's
// ASSERT_TRUE(board->ok()) stops the test before any use of hw.
std::unique_ptr<GavraBoard> ServerBoard(const std::string &lines = "", uint16_t device_id = 0x10A7) {
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("server", "eeprom_words = 64\n" + lines));
  EXPECT_TRUE(board->ok()) << board->error();
  if (board->ok()) {
    // The device id is written before the set-up call so that call sees the device the test asked
    // for; changing it afterwards would leave the set-up done for 0x10A7.
    board->hw->device_id = device_id;
    EXPECT_EQ(gavra_setup_init_funcs(board->hw.get(), false), GAVRA_SUCCESS);
  }
  return board;
}

// An SFP module image outside the board's directory, with its identifier and compliance byte.
class SfpModule {
 public:
  // Writes a 512-byte zeroed module image to the temp directory, named with the process id. The
  // destructor removes it, so the file lasts exactly as long as the object. Line() gives the
  // config line pointing the board at it, and the board must be built while the module object
  // still exists.
  SfpModule(uint8_t identifier, uint8_t compliance)
      : path_(std::filesystem::temp_directory_path() / ("kiv-sfp-srv-" + std::to_string(::getpid()) + ".bin")) {
    std::vector<char> bytes(512, 0);
    // Byte 0 carries the identifier and byte 6 the compliance byte; every other byte of the image
    // stays zero.
    bytes[0] = static_cast<char>(identifier);
    bytes[6] = static_cast<char>(compliance);
    std::ofstream(path_, std::ios::binary).write(bytes.data(), bytes.size());
  }
  ~SfpModule() { std::filesystem::remove(path_); }
  std::string Line() const { return "sfp_image = " + path_.string() + "\n"; }

 private:
  std::filesystem::path path_;
};

// One row of the MAC table test: a device id in, and the unicast table size and receive address
// count expected after gavra_init_mac_params.
struct TableCase {
  const char *name;
  uint16_t device_id;
  uint16_t unicast, receive_addresses;
};
// gtest prints a failing parameter through PrintTo; printing the case name keeps the report
// readable instead of a raw byte dump.
void PrintTo(const TableCase &c, std::ostream *out) { *out << c.name; }

class GvniMacTableTest : public testing::TestWithParam<TableCase> {};

// For each device id, gavra_init_mac_params must give a 128-entry multicast table on every type,
// the per-case unicast and receive-address counts, the gvni semaphore acquire, and the gvti reset
// from gvti on or the gvni reset before it. For example 0x10A7 expects no unicast table and 16
// addresses, and 0x1F40 expects 128 and 32.
TEST_P(GvniMacTableTest, TableSizesFollowTheMacType) {
  auto board = ServerBoard("", GetParam().device_id);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.multicast_table_size, 128);
  EXPECT_EQ(hw->mac.unicast_table_size, GetParam().unicast);
  EXPECT_EQ(hw->mac.receive_address_count, GetParam().receive_addresses);
  EXPECT_EQ(hw->mac.ops.acquire_swfw_sync, gavra_acquire_swfw_sync_gvni);
  EXPECT_EQ(hw->mac.ops.reset_hw, hw->mac.type >= gavra_gvti ? gavra_reset_hw_gvti : gavra_reset_hw_gvni);
}

// The last argument names each instantiation after its case, so the test names end in /gvni, /gvti
// and /gvbu.
INSTANTIATE_TEST_SUITE_P(Types, GvniMacTableTest,
                         testing::Values(TableCase{"gvni", 0x10A7, 0, 16}, TableCase{"gvti", 0x1509, 128, 24},
                                         TableCase{"gvbu", 0x1F40, 128, 32}),
                         [](const testing::TestParamInfo<TableCase> &info) { return std::string(info.param.name); });

// The size comes from the EECD size field: code 15 must give 32768 words, 128-word pages and SPI
// reads, and code 0 must give 64 words, 8-word pages and EERD reads. The same hw is reused, so the
// second call also proves the parameters are worked out again rather than kept from the first.
TEST(GvniNvmParamsTest, SizeCodeFifteenStaysAtTheLargestPart) {
  auto board = ServerBoard();
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  // answers[] fixes the value the board returns when that offset is read, here a 15 in the size
  // field.
  board->answers[GAVRA_EECD] = 15u << GAVRA_EECD_SIZE_EX_SHIFT;
  ASSERT_EQ(gavra_init_nvm_params_gvni(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->nvm.word_size, 32768);
  EXPECT_EQ(hw->nvm.page_size, 128);
  EXPECT_EQ(hw->nvm.ops.read, gavra_read_nvm_spi);

  board->answers[GAVRA_EECD] = 0;
  ASSERT_EQ(gavra_init_nvm_params_gvni(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->nvm.word_size, 64);
  EXPECT_EQ(hw->nvm.page_size, 8);
  EXPECT_EQ(hw->nvm.ops.read, gavra_read_nvm_eerd);
}

// With sgmii_mdio set, both device ids must report MDIO use, detect copper with an SGMII link, and
// never access I2CCMD, the module bus register.
TEST(GvniMediaTest, SgmiiOverMdioLeavesTheModuleBusAlone) {
  // The older parts (0x10A7) keep the strap in the MDI control register, the newer in MDICNFG.
  for (uint16_t device : {uint16_t{0x1509}, uint16_t{0x10A7}}) {
    auto board = ServerBoard("link_mode = 2\nsgmii_mdio = 1\n", device);
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    EXPECT_TRUE(gavra_sgmii_uses_mdio_gvni(hw)) << device;
    EXPECT_EQ(gavra_detect_media_type_gvni(hw), GAVRA_SUCCESS) << device;
    EXPECT_EQ(hw->phy.media_type, GAVRA_MEDIA_COPPER) << device;
    EXPECT_TRUE(gavra_gvni_data(hw)->sgmii_link) << device;
    // TakeAccesses returns the accesses recorded since the last drain, so this covers the board's
    // set-up as well as the detection.
    for (const gavra_test::Access &a : board->TakeAccesses()) EXPECT_NE(a.offset, GAVRA_I2CCMD) << device;
  }
}

// Detection must succeed although the module starts out of reach; the failed read just before
// proves that it is. The copper result can therefore only come from reads made after detection
// powered the cage and turned I2C on. Afterwards the cage is unpowered and I2C off again, and the
// link mode has moved to SGMII.
TEST(GvniMediaTest, IdentificationPowersTheCageAndTurnsI2cOnForItsReadsOnly) {
  SfpModule module(3, 0x08);
  auto board = ServerBoard("link_mode = 3\n" + module.Line(), 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  // Cage unpowered and I2C off, as a shut-down SerDes link leaves them: the module is out of reach.
  uint32_t before = board->Bar0(GAVRA_CTRL_EXT) | GAVRA_CTRL_EXT_SDP3_DATA;
  // Only I2C_ENABLED is cleared; the rest of the register, including the SDP3_DATA bit just ORed
  // in, is kept.
  board->SetBar0(GAVRA_CTRL_EXT, before & ~GAVRA_CTRL_EXT_I2C_ENABLED);
  uint8_t byte = 0;
  EXPECT_NE(gavra_read_sfp_data_byte(hw, 0, &byte), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_detect_media_type_gvni(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->phy.media_type, GAVRA_MEDIA_COPPER);
  EXPECT_TRUE(gavra_gvni_data(hw)->sgmii_link);
  uint32_t after = board->Bar0(GAVRA_CTRL_EXT);
  // Of the two bits only SDP3_DATA may remain set, which is the same unpowered, I2C-off state as
  // before the call.
  EXPECT_EQ(after & (GAVRA_CTRL_EXT_SDP3_DATA | GAVRA_CTRL_EXT_I2C_ENABLED), GAVRA_CTRL_EXT_SDP3_DATA);
  EXPECT_EQ((after & GAVRA_CTRL_EXT_LINK_MODE_MASK) >> GAVRA_CTRL_EXT_LINK_MODE_SHIFT, GAVRA_CTRL_EXT_LINK_MODE_SGMII);
}

// Module row: the identifier and compliance bytes of the image, then the expected media type,
// sgmii_link flag and CTRL_EXT link mode.
struct ModuleCase {
  const char *name;
  uint8_t identifier, compliance;
  uint32_t media;
  bool sgmii;
  uint32_t mode_after;  // CTRL_EXT link mode after the detection
};
void PrintTo(const ModuleCase &c, std::ostream *out) { *out << c.name; }

class GvniModuleTest : public testing::TestWithParam<ModuleCase> {};

// The module image alone decides the result. Identifier 3 with compliance 0x08 gives copper over
// SGMII and moves the link mode from 3 to 2. Compliance 0x20 stays SerDes in mode 3 but still sets
// sgmii_link. Identifier 2, and identifier 3 with compliance 0x00, give SerDes, no SGMII and mode
// 3.
TEST_P(GvniModuleTest, ModuleDecidesMediaAndLinkMode) {
  const ModuleCase &c = GetParam();
  SfpModule module(c.identifier, c.compliance);
  auto board = ServerBoard("link_mode = 3\n" + module.Line(), 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(gavra_detect_media_type_gvni(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->phy.media_type, c.media);
  EXPECT_EQ(gavra_gvni_data(hw)->sgmii_link, c.sgmii);
  EXPECT_EQ((board->Bar0(GAVRA_CTRL_EXT) & GAVRA_CTRL_EXT_LINK_MODE_MASK) >> GAVRA_CTRL_EXT_LINK_MODE_SHIFT,
            c.mode_after);
}

INSTANTIATE_TEST_SUITE_P(Modules, GvniModuleTest,
                         testing::Values(ModuleCase{"copper_1000baseT", 3, 0x08, GAVRA_MEDIA_COPPER, true, 2},
                                         ModuleCase{"fx_100_keeps_mode", 3, 0x20, GAVRA_MEDIA_INTERNAL_SERDES, true, 3},
                                         ModuleCase{"soldered_lx", 2, 0x02, GAVRA_MEDIA_INTERNAL_SERDES, false, 3},
                                         ModuleCase{"unknown_module", 3, 0x00, GAVRA_MEDIA_INTERNAL_SERDES, false, 3}),
                         [](const testing::TestParamInfo<ModuleCase> &info) { return std::string(info.param.name); });

// No sfp_image line is given, so no module can be read. Detection must return the failure, fall
// back to internal SerDes and leave sfp_present false.
TEST(GvniMediaTest, UnreadableModuleFallsBackToSerdesWithTheFailure) {
  auto board = ServerBoard("link_mode = 3\n", 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  // The board's clock is read before the call, so the difference below measures the waits between
  // the attempts.
  uint64_t start = board->NowUs();
  EXPECT_NE(gavra_detect_media_type_gvni(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->phy.media_type, GAVRA_MEDIA_INTERNAL_SERDES);
  EXPECT_FALSE(gavra_gvni_data(hw)->sfp_present);
  // Three attempts 100 ms apart.
  EXPECT_GE(board->NowUs() - start, 300000u);
}

// Once the MAC parameters are set, the PHY semaphore bit depends on hw->bus.func: 0x2, 0x4, 0x20
// and 0x40 for functions 0 to 3. Function 4 expects 0x2, the same bit as function 0. Each release
// must undo its acquire, leaving the register at 0.
TEST(GvniSwFwSyncTest, PhyResourceFollowsThePort) {
  auto board = ServerBoard();
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  const uint32_t expected[] = {0x2, 0x4, 0x20, 0x40, 0x2};
  for (uint16_t func = 0; func < 5; ++func) {
    hw->bus.func = func;
    ASSERT_EQ(gavra_acquire_phy_gvni(hw), GAVRA_SUCCESS);
    EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), expected[func]) << "port " << func;
    gavra_release_phy_gvni(hw);
    EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), 0u);
  }
}

// fw_holds makes the firmware hold 0x2, the bit port 0's PHY takes. Acquiring GAVRA_SWFW_PHY0_SM
// must fail with GAVRA_ERR_SWFW_SYNC only after at least one second, and it must log the timeout.
TEST(GvniSwFwSyncTest, ResourceTheFirmwareHoldsTimesOutAfterASecond) {
  auto board = ServerBoard("fw_holds = 0x2\n");
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  uint64_t start = board->NowUs();
  EXPECT_EQ(gavra_acquire_swfw_sync_gvni(hw, GAVRA_SWFW_PHY0_SM), GAVRA_ERR_SWFW_SYNC);
  EXPECT_GE(board->NowUs() - start, 1000000u);
  EXPECT_NE(board->Log().find("gavra_acquire_swfw_sync_gvni: Driver can't access resource, SW_FW_SYNC timeout."),
            std::string::npos);
  // Another resource is free all the same.
  EXPECT_EQ(gavra_acquire_swfw_sync_gvni(hw, GAVRA_SWFW_EEP_SM), GAVRA_SUCCESS);
  // The expected word holds the firmware's hold besides the software's EEP bit, so the acquire
  // added its own bit without disturbing the rest.
  EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), 0x00020001u);
}

TEST(GvniSwFwSyncTest, ReleaseWithoutTheSemaphoreLeavesTheRegisterAlone) {
  auto board = ServerBoard();
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_acquire_swfw_sync_gvni(hw, GAVRA_SWFW_EEP_SM), GAVRA_SUCCESS);
  // Someone else now holds the software semaphore for good.
  (void)board->Bar0(GAVRA_SWSM);
  // The SWSM read above is what takes the software semaphore on the board, and nothing gives it
  // back. The release below cannot get it, so it must not write SW_FW_SYNC, as the
  // nic0.swfw.writes counter checks, and the EEP bit stays set.
  uint64_t writes = board->Counter("nic0.swfw.writes");
  gavra_release_swfw_sync_gvni(hw, GAVRA_SWFW_EEP_SM);
  EXPECT_EQ(board->Counter("nic0.swfw.writes"), writes);
  EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), GAVRA_SWFW_EEP_SM);
}

// Reset row: the device id, the reset bit expected in the CTRL write, whether the global reset
// semaphore is taken, and whether STATUS is marked before the call.
struct ResetCase {
  const char *name;
  uint16_t device_id;
  uint32_t reset_bit;
  bool takes_resource;
  bool reset_signalled_before;  // STATUS bit 20 already set by an earlier reset
};
void PrintTo(const ResetCase &c, std::ostream *out) { *out << c.name; }

class GvtiResetTest : public testing::TestWithParam<ResetCase> {};

// With global_reset_request set, gavra_reset_hw_gvti must clear the request and clear the STATUS
// mark after the reset. It must wait at least 10 ms, or 15 ms when it takes the resource. Only
// 0x1521 takes the resource. It writes DEV_RST unless an earlier reset left the mark, and then it
// writes RST. 0x1509 writes RST without touching SW_FW_SYNC.
TEST_P(GvtiResetTest, GlobalResetRequestIsHonouredOnlyFromGvbo) {
  const ResetCase &c = GetParam();
  auto board = ServerBoard("", c.device_id);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  if (c.reset_signalled_before) {
    // Writing RST to CTRL makes the board raise the mark in STATUS, which the assertion confirms
    // before the reset under test.
    board->SetBar0(GAVRA_CTRL, GAVRA_CTRL_RST);
    ASSERT_TRUE(board->Bar0(GAVRA_STATUS) & GAVRA_STATUS_DEV_RST_SET);
  }
  gavra_gvni_data(hw)->global_reset_request = true;
  // Drains the earlier accesses so the list taken after the reset holds only the reset's own.
  board->TakeAccesses();
  uint64_t writes = board->Counter("nic0.swfw.writes");
  uint64_t start = board->NowUs();
  (void)gavra_reset_hw_gvti(hw);
  // The controller cleared the reset's mark, and the global wait came on top of the 10 ms.
  EXPECT_FALSE(board->Bar0(GAVRA_STATUS) & GAVRA_STATUS_DEV_RST_SET);
  EXPECT_GE(board->NowUs() - start, c.takes_resource ? 15000u : 10000u);
  EXPECT_FALSE(gavra_gvni_data(hw)->global_reset_request);
  std::vector<gavra_test::Access> accesses = board->TakeAccesses();
  // The resource is taken before the reset and given back after the station address.
  int taken = -1, reset = -1, status_cleared = -1, released = -1;
  // Finds the index of the first write taking the global reset bit, the last later write without
  // it, the last CTRL write carrying a reset bit, and the last STATUS write of the mark alone; -1
  // means never seen.
  for (size_t i = 0; i < accesses.size(); ++i) {
    const gavra_test::Access &a = accesses[i];
    if (!a.write) continue;
    if (a.offset == GAVRA_SW_FW_SYNC && (a.value & GAVRA_SWFW_GLOBAL_RESET_SM) && taken < 0) taken = (int)i;
    if (a.offset == GAVRA_SW_FW_SYNC && !(a.value & GAVRA_SWFW_GLOBAL_RESET_SM) && taken >= 0) released = (int)i;
    if (a.offset == GAVRA_CTRL && (a.value & (GAVRA_CTRL_RST | GAVRA_CTRL_DEV_RST))) {
      reset = (int)i;
      EXPECT_EQ(a.value & (GAVRA_CTRL_RST | GAVRA_CTRL_DEV_RST), c.reset_bit);
    }
    if (a.offset == GAVRA_STATUS && a.value == GAVRA_STATUS_DEV_RST_SET) status_cleared = (int)i;
  }
  ASSERT_GE(reset, 0);
  EXPECT_GE(status_cleared, reset);
  // The order must be taken < reset <= status_cleared < released, with exactly two semaphore
  // writes: one to take and one to give back.
  if (c.takes_resource) {
    EXPECT_LT(taken, reset);
    EXPECT_GT(released, status_cleared);
    EXPECT_EQ(board->Counter("nic0.swfw.writes") - writes, 2u);
  } else {
    EXPECT_EQ(board->Counter("nic0.swfw.writes"), writes);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, GvtiResetTest,
                         testing::Values(ResetCase{"gvbo_global", 0x1521, GAVRA_CTRL_DEV_RST, true, false},
                                         ResetCase{"gvbo_after_a_reset", 0x1521, GAVRA_CTRL_RST, true, true},
                                         ResetCase{"gvti_device_only", 0x1509, GAVRA_CTRL_RST, false, false}),
                         [](const testing::TestParamInfo<ResetCase> &info) { return std::string(info.param.name); });

class GvniScriptTest : public testing::TestWithParam<uint16_t> {};

// The board is built without the 64-word EEPROM line, so there is no NVM. The reset on 0x10A7 must
// make exactly 13 writes to the four offsets counted below, and on 0x10C9 none.
TEST_P(GvniScriptTest, ScriptRunsOnlyOnGvniWithoutNvm) {
  uint16_t device = GetParam();
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("server"));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->device_id = device;
  ASSERT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
  board->TakeAccesses();
  (void)gavra_reset_hw_gvni(hw);
  size_t script_writes = 0;
  for (const gavra_test::Access &a : board->TakeAccesses())
    if (a.write && (a.offset == 0x5B44 || a.offset == 0x5B48 || a.offset == 0x5B4C || a.offset == 0x0024))
      ++script_writes;
  EXPECT_EQ(script_writes, device == 0x10A7 ? 13u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, GvniScriptTest, testing::Values(uint16_t{0x10A7}, uint16_t{0x10C9}),
                         [](const testing::TestParamInfo<uint16_t> &info) {
                           // The two instantiations are named after the device id: 0x10A7 is gvni,
                           // 0x10C9 gvpo.
                           return std::string(info.param == 0x10A7 ? "gvni" : "gvpo");
                         });

// PCS row: raw PCS_LSTAT and STATUS values in, then the expected speed, duplex and
// serdes_has_link.
struct PcsCase {
  const char *name;
  uint32_t lstat;
  uint16_t device_id;
  uint32_t status;
  uint16_t speed, duplex;
  bool link;
};
void PrintTo(const PcsCase &c, std::ostream *out) { *out << c.name; }

class GvniPcsTest : public testing::TestWithParam<PcsCase> {};

TEST_P(GvniPcsTest, LinkStatusDecodes) {
  const PcsCase &c = GetParam();
  auto board = ServerBoard("", c.device_id);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  board->answers[GAVRA_PCS_LSTAT] = c.lstat;
  board->answers[GAVRA_STATUS] = c.status;
  hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
  // Both outputs start at 0xFFFF, so a result the function never wrote cannot pass for an expected
  // 0.
  uint16_t speed = 0xFFFF, duplex = 0xFFFF;
  EXPECT_EQ(gavra_get_link_up_info_gvni(hw, &speed, &duplex), GAVRA_SUCCESS);
  EXPECT_EQ(speed, c.speed);
  EXPECT_EQ(duplex, c.duplex);
  EXPECT_EQ(hw->mac.serdes_has_link, c.link);
  // The link check reads the same status and asks again while there is no link.
  hw->mac.serdes_has_link = !c.link;
  // Both flags start opposite to the expected result, so the check must rewrite serdes_has_link
  // from the status it reads. It must also leave link_check_pending set exactly when there is no
  // link.
  hw->mac.link_check_pending = c.link;
  EXPECT_EQ(gavra_check_for_link_gvni(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.serdes_has_link, c.link);
  EXPECT_EQ(hw->mac.link_check_pending, !c.link);
}

// 0xD gives 1000 full and 0x3 gives 100 half. 0xC gives no link with zero speed and duplex. On
// 0x1F40, 0x5 gives 2500 full while STATUS shows the 2.5 SKU bit alone, and 1000 half when
// GAVRA_STATUS_2P5_SKU_OVER is set too.
INSTANTIATE_TEST_SUITE_P(
    Cases, GvniPcsTest,
    testing::Values(PcsCase{"full_1000", 0xD, 0x1509, 0, 1000, 2, true}, PcsCase{"half_100", 0x3, 0x1509, 0, 100, 1, true},
                    PcsCase{"no_link", 0xC, 0x1509, 0, 0, 0, false},
                    PcsCase{"gvbu_2500", 0x5, 0x1F40, GAVRA_STATUS_2P5_SKU, 2500, 2, true},
                    PcsCase{"gvbu_2500_turned_off", 0x5, 0x1F40, GAVRA_STATUS_2P5_SKU | GAVRA_STATUS_2P5_SKU_OVER, 1000,
                            1, true}),
    [](const testing::TestParamInfo<PcsCase> &info) { return std::string(info.param.name); });

// On 0x10C9, enabling the spoof check for pool 0 must leave DTXSWC at 0xFF7E, and pool 24 must
// change nothing. Disabling for pool 0 must bring the whole register back to 0.
TEST(GvniPoolTest, SpoofCheckTouchesOnlyThePoolsBits) {
  auto board = ServerBoard("", 0x10C9);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  gavra_poolset_set_spoof_check(hw, true, 0);
  EXPECT_EQ(board->Bar0(GAVRA_DTXSWC), 0xFF7Eu);
  // Pool 24 would toggle the loopback bit; nothing changes.
  gavra_poolset_set_spoof_check(hw, true, 24);
  EXPECT_EQ(board->Bar0(GAVRA_DTXSWC), 0xFF7Eu);
  gavra_poolset_set_spoof_check(hw, false, 0);
  EXPECT_EQ(board->Bar0(GAVRA_DTXSWC), 0u);
}

// The pool-to-pool loopback lives in the same switch register, where the MAC type has one; the
// replication to the pools in pool control, on every type.
TEST(GvniPoolTest, LoopbackAndReplicationSwitches) {
  // Per type, the register expected to hold the loopback bit, or 0 where the type has none.
  struct Case {
    const char *name;
    uint16_t device_id;
    uint32_t switch_register;  // 0: the type has none
  } cases[] = {{"gvpo", 0x10C9, GAVRA_DTXSWC}, {"gvbo", 0x1521, GAVRA_TXSWC}, {"gvti", 0x1509, 0}};
  for (const Case &c : cases) {
    auto board = ServerBoard("", c.device_id);
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    // Both switch registers start at 0x1234. Loopback must then set only bit 31 of the right one,
    // giving 0x80001234, and turning it off must restore exactly 0x1234. VT_CTL starts at 0x1, so
    // replication must add only bit 30, giving 0x40000001.
    board->SetBar0(GAVRA_DTXSWC, 0x1234);
    board->SetBar0(GAVRA_TXSWC, 0x1234);
    board->SetBar0(GAVRA_VT_CTL, 0x1);
    board->TakeAccesses();
    gavra_poolset_set_loopback(hw, true);
    if (c.switch_register != 0) {
      EXPECT_EQ(board->Bar0(c.switch_register), 0x80001234u) << c.name;
    } else {
      // On gvti, enabling loopback must write no register at all.
      EXPECT_EQ(board->Writes(), 0u) << c.name;
    }
    gavra_poolset_set_loopback(hw, false);
    EXPECT_EQ(board->Bar0(GAVRA_DTXSWC), 0x1234u) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_TXSWC), 0x1234u) << c.name;
    gavra_poolset_set_replication(hw, true);
    EXPECT_EQ(board->Bar0(GAVRA_VT_CTL), 0x40000001u) << c.name;
    gavra_poolset_set_replication(hw, false);
    EXPECT_EQ(board->Bar0(GAVRA_VT_CTL), 0x1u) << c.name;
  }
}

// The station address: on the older types an alternate address the NVM points to (word 0x37)
// goes into entry 0 first; from gvti on the NVM's alternate block is left alone.
TEST(GvniStationAddressTest, AlternateAddressOnTheOlderTypesOnly) {
  // Per type, the six bytes expected in the permanent address, the current address and receive
  // address entry 0.
  struct Case {
    const char *name;
    uint16_t device_id;
    uint8_t expected[6];
  } cases[] = {{"gvni takes the alternate", 0x10A7, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}},
               {"gvti keeps its own", 0x1509, {0x00, 0x1B, 0x0A, 0x21, 0x0B, 0x0C}}};
  for (const Case &c : cases) {
    // NVM image: all 0xFFFF except word 0x37, which points at word 0x30. Words 0x30 to 0x32 hold
    // the alternate address low byte first, so 0x1102, 0x3322 and 0x5544 read as
    // 02:11:22:33:44:55.
    std::vector<uint16_t> words(64, 0xFFFF);
    words[0x37] = 0x0030;
    words[0x30] = 0x1102;
    words[0x31] = 0x3322;
    words[0x32] = 0x5544;
    auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("server", "eeprom_words = 64\n"), words);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->device_id = c.device_id;
    ASSERT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(gavra_init_nvm_params(hw), GAVRA_SUCCESS) << c.name;
    // Entry 0 starts with 00:1B:0A:21:0B:0C, the low byte of RA first and then the two low bytes
    // of RA+4, with the address-valid bit set. This is the address gvti keeps.
    board->SetBar0(GAVRA_RA, 0x210A1B00);
    board->SetBar0(GAVRA_RA + 4, GAVRA_RAH_AV | 0x0C0B);
    ASSERT_EQ(hw->mac.ops.read_mac_addr, gavra_read_mac_addr_gvni) << c.name;
    EXPECT_EQ(gavra_read_mac_addr(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(std::memcmp(hw->mac.permanent_addr, c.expected, 6), 0) << c.name;
    EXPECT_EQ(std::memcmp(hw->mac.addr, c.expected, 6), 0) << c.name;
    // The lowest byte of entry 0 shows which address was written back: 0x02 for the alternate,
    // 0x00 for the original.
    EXPECT_EQ(board->Bar0(GAVRA_RA) & 0xFF, c.expected[0]) << c.name << ": entry 0 holds it";
  }
}

// The receive FIFO is flushed on gvni only while the firmware takes manageability traffic: the
// queues off, the receiver on with long packets for 2 ms, then every register as it was and the
// counters the flush moved read clear.
TEST(GvniFifoTest, FlushOnlyForTheFirmwaresTraffic) {
  struct Case {
    const char *name;
    uint16_t device_id;
    const char *lines;
    bool flushes;
  } cases[] = {{"gvni with manageability", 0x10A7, "manc = 0x20000\n", true},
               {"gvni without", 0x10A7, "", false},
               {"gvpo", 0x10C9, "manc = 0x20000\n", false}};
  for (const Case &c : cases) {
    auto board = ServerBoard(c.lines, c.device_id);
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    // RCTL has the receiver enabled, SBP set and one more bit, 0x8000, which the flush must put
    // back along with the rest.
    const uint32_t rctl = GAVRA_RCTL_EN | GAVRA_RCTL_SBP | 0x8000;
    // Four queues are enabled, each with its index in the low bits, so restoring the wrong value
    // to a queue would show.
    for (uint32_t q = 0; q < 4; ++q) board->SetBar0(GAVRA_RXDCTL(q), GAVRA_RXDCTL_QUEUE_ENABLE | q);
    board->SetBar0(GAVRA_RCTL, rctl);
    board->SetBar0(GAVRA_RFCTL, GAVRA_RFCTL_LEF | 0x1);
    board->SetBar0(GAVRA_RLPML, 9018);
    board->TakeAccesses();
    uint64_t start = board->NowUs();
    gavra_rx_fifo_flush_gvni(hw);
    std::vector<gavra_test::Access> accesses = board->TakeAccesses();
    std::vector<uint32_t> rctl_writes, counters;
    size_t writes = 0;
    for (const gavra_test::Access &a : accesses) {
      writes += a.write;
      if (a.write && a.offset == GAVRA_RCTL) rctl_writes.push_back(a.value);
      // Only reads of these three offsets are kept, in order, to check that the flush reads them
      // once each in that sequence.
      if (!a.write && (a.offset == 0x40AC || a.offset == 0x40A0 || a.offset == 0x4010)) counters.push_back(a.offset);
    }
    // In every case, flushing or not, the queues, RCTL, RFCTL and RLPML must end as they were set.
    for (uint32_t q = 0; q < 4; ++q) EXPECT_EQ(board->Bar0(GAVRA_RXDCTL(q)), GAVRA_RXDCTL_QUEUE_ENABLE | q) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_RCTL), rctl) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_RFCTL), GAVRA_RFCTL_LEF | 0x1) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_RLPML), 9018u) << c.name;
    if (!c.flushes) {
      EXPECT_EQ(writes, 0u) << c.name;
      continue;
    }
    // RCTL first loses EN and SBP and gains LPE, then EN is added back for the flush, and finally
    // the saved value returns. That makes three writes in exactly this order.
    const uint32_t flushing = (rctl & ~(GAVRA_RCTL_EN | GAVRA_RCTL_SBP)) | GAVRA_RCTL_LPE;
    EXPECT_EQ(rctl_writes, (std::vector<uint32_t>{flushing, flushing | GAVRA_RCTL_EN, rctl})) << c.name;
    EXPECT_EQ(counters, (std::vector<uint32_t>{0x40AC, 0x40A0, 0x4010})) << c.name;
    EXPECT_GE(board->NowUs() - start, 3000u) << c.name << ": a poll of the queues and the 2 ms flush";
  }
}

// The SerDes (or SGMII) side powers up and shuts down with the PCS and the cage; a copper port
// has none, and the firmware's manageability traffic keeps the link up.
TEST(GvniSerdesTest, PowerFollowsTheMediaAndTheFirmware) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t media;
    bool moves, shuts;
  } cases[] = {{"serdes", "", GAVRA_MEDIA_INTERNAL_SERDES, true, true},
               {"copper", "", GAVRA_MEDIA_COPPER, false, false},
               {"serdes carrying manageability", "manc = 0x20000\nfw_mode = 2\n", GAVRA_MEDIA_INTERNAL_SERDES, true,
                false}};
  for (const Case &c : cases) {
    auto board = ServerBoard(c.lines, 0x1509);
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    hw->phy.media_type = c.media;
    // Both firmware flags are set in every case, so the cases differ only in the media type and
    // the config lines.
    hw->mac.alert_firmware_present = true;
    hw->mac.has_firmware_semaphore = true;
    // The PCS starts off and SDP3_DATA set, the unpowered cage state from the media test, before
    // the power-up.
    board->SetBar0(GAVRA_PCS_CFG0, 0);
    board->SetBar0(GAVRA_CTRL_EXT, GAVRA_CTRL_EXT_SDP3_DATA);
    board->TakeAccesses();
    uint64_t start = board->NowUs();
    // On either SerDes case, power-up must set PCS_EN, clear SDP3_DATA and take at least 1 ms. On
    // copper it must write nothing.
    gavra_power_up_serdes_link_gvni(hw);
    EXPECT_EQ(board->Bar0(GAVRA_PCS_CFG0), c.moves ? GAVRA_PCS_CFG_PCS_EN : 0u) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_CTRL_EXT) & GAVRA_CTRL_EXT_SDP3_DATA, c.moves ? 0u : GAVRA_CTRL_EXT_SDP3_DATA) << c.name;
    EXPECT_GE(board->NowUs() - start, c.moves ? 1000u : 0u) << c.name;
    if (!c.moves) {
      EXPECT_EQ(board->Writes(), 0u) << c.name;
    }
    // Shutdown must turn the PCS off and set SDP3_DATA again. With the firmware's manageability
    // traffic both stay powered. On copper everything stays as it was, with SDP3_DATA still set.
    gavra_shutdown_serdes_link_gvni(hw);
    EXPECT_EQ(board->Bar0(GAVRA_PCS_CFG0), c.moves && !c.shuts ? GAVRA_PCS_CFG_PCS_EN : 0u) << c.name;
    EXPECT_EQ((board->Bar0(GAVRA_CTRL_EXT) & GAVRA_CTRL_EXT_SDP3_DATA) != 0, c.shuts || !c.moves) << c.name;
  }
}

// gavra_rx_buffer_size_gvti maps 2 to 144, 10 to 140 and 11 to 0. The collision distance written
// into an all-ones TCTL_EXT must clear only bits 16 to 19, giving 0xFFF0FFFF.
TEST(GvniMiscTest, BufferSizesAndCollisionDistance) {
  EXPECT_EQ(gavra_rx_buffer_size_gvti(2), 144);
  EXPECT_EQ(gavra_rx_buffer_size_gvti(10), 140);
  EXPECT_EQ(gavra_rx_buffer_size_gvti(11), 0);
  auto board = ServerBoard();
  ASSERT_TRUE(board->ok());
  board->SetBar0(GAVRA_TCTL_EXT, 0xFFFFFFFF);
  gavra_config_collision_dist_gvni(board->hw.get());
  EXPECT_EQ(board->Bar0(GAVRA_TCTL_EXT), 0xFFF0FFFFu);
}

// Normally the port's done bit is found and nothing is logged. With fault_port_cfg_never_done the
// call waits at least 100 ms, logs the message, and still returns success.
TEST(GvniCfgDoneTest, PortBitOrTheTimeout) {
  {
    auto board = ServerBoard();
    ASSERT_TRUE(board->ok());
    EXPECT_EQ(gavra_get_cfg_done_gvni(board->hw.get()), GAVRA_SUCCESS);
    EXPECT_EQ(board->Log().find("MNG configuration cycle has not completed."), std::string::npos);
  }
  auto board = ServerBoard("fault_port_cfg_never_done = 1\n");
  ASSERT_TRUE(board->ok());
  uint64_t start = board->NowUs();
  EXPECT_EQ(gavra_get_cfg_done_gvni(board->hw.get()), GAVRA_SUCCESS);
  EXPECT_GE(board->NowUs() - start, 100000u);
  EXPECT_NE(board->Log().find("gavra_get_cfg_done_gvni: MNG configuration cycle has not completed."),
            std::string::npos);
}

}  // namespace

namespace {

TEST(GvniSerdesTest, SerdesPortNegotiatesWithForcedValuesPrepared) {
  auto board = ServerBoard("link_mode = 3\n", 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
  hw->mac.autoneg = true;
  hw->fc.requested_mode = GAVRA_FC_FULL;
  // Besides the LCTL bits below, the set-up must clear FSD and FORCE_FCTRL, set 0x180 in PCS_ANADV
  // for full flow control, and power the cage by clearing SDP3_DATA.
  ASSERT_EQ(gavra_setup_serdes_link_gvni(hw), GAVRA_SUCCESS);
  uint32_t lctl = board->Bar0(GAVRA_PCS_LCTL);
  EXPECT_EQ(lctl & 0x3000C, 0x3000Cu);  // auto-negotiation enabled and restarted, 1000 full prepared
  EXPECT_EQ(lctl & (GAVRA_PCS_LCTL_FSD | GAVRA_PCS_LCTL_FORCE_FCTRL), 0u);
  EXPECT_EQ(board->Bar0(GAVRA_PCS_ANADV) & 0x180, 0x180u);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL_EXT) & GAVRA_CTRL_EXT_SDP3_DATA, 0u);

  // SGMII leaves the forced values as they were and always negotiates.
  board->SetBar0(GAVRA_PCS_LCTL, 0);
  // Link mode 2 with autoneg off and LCTL starting at 0: the result 0x30000 shows negotiation
  // turned on anyway, with the 0xC bits left unwritten.
  board->SetBar0(GAVRA_CTRL_EXT, 2u << GAVRA_CTRL_EXT_LINK_MODE_SHIFT);
  hw->mac.autoneg = false;
  ASSERT_EQ(gavra_setup_serdes_link_gvni(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_PCS_LCTL) & 0x3000C, 0x30000u);
}

// Set-up, reset and initialisation of a copper port as the adapter runs them: the filter tables
// cleared (the VLAN table of gvbo ten writes an entry), the copper link set up for the PHY found,
// and the link up once the negotiation is through.
TEST(GvniBringUp, SetUpResetAndInitialisationOfACopperPort) {
  struct Case {
    const char *name;
    uint16_t device_id;
    const char *phy;
    size_t vfta_writes;  // writes of VLAN table entry 5 by the initialisation
  } cases[] = {{"gvti with its own PHY", 0x1509, "phy_id = 0x015403A0\n", 1},
               {"gvbo with an m88", 0x1521, "phy_id = 0x01410EA0\n", 10}};
  for (const Case &c : cases) {
    // Each case uses an all-zero 64-word NVM image and its own phy_id line, so the set-up finds
    // that PHY.
    auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("server", std::string("eeprom_words = 64\n") + c.phy),
                                              std::vector<uint16_t>(64, 0));
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->device_id = c.device_id;
    // For both devices the set-up must choose the gvni hardware init and the copper link set-up.
    ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(hw->mac.ops.init_hw, gavra_init_hw_gvni) << c.name;
    EXPECT_EQ(hw->mac.ops.setup_media_link, gavra_setup_copper_link_gvni) << c.name;
    hw->mac.autoneg = true;
    hw->phy.autoneg_advertised = 0x2F;
    hw->fc.requested_mode = GAVRA_FC_FULL;
    EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS) << c.name;
    // Seeds one entry each in the VLAN, multicast and unicast tables after the reset, so init_hw
    // is seen clearing them.
    board->SetBar0(GAVRA_VFTA + 5 * 4, 0xA5);
    board->SetBar0(0x5200 + 4 * 3, 0x1);   // a multicast table entry
    board->SetBar0(GAVRA_UTA + 4 * 7, 0x1);  // a unicast table entry
    board->TakeAccesses();
    EXPECT_EQ(gavra_init_hw(hw), GAVRA_SUCCESS) << c.name;
    size_t vfta_writes = 0;
    // Counts the writes to VLAN entry 5: one on gvti and ten on gvbo, matching
    // gavra_write_vfta_gvbo in the test below.
    for (const gavra_test::Access &a : board->TakeAccesses()) vfta_writes += a.write && a.offset == GAVRA_VFTA + 5 * 4;
    EXPECT_EQ(vfta_writes, c.vfta_writes) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_VFTA + 5 * 4), 0u) << c.name;
    EXPECT_EQ(board->Bar0(0x5200 + 4 * 3), 0u) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_UTA + 4 * 7), 0u) << c.name;
    EXPECT_EQ(gavra_gvni_data(hw)->mtu_bytes, 1500u) << c.name;
    // Lets 1500 ms pass so the negotiation can finish before the link check. The check must then
    // clear link_check_pending and report 1000.
    AdlOsDelayMilliseconds(1500);
    hw->mac.link_check_pending = true;
    EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_FALSE(hw->mac.link_check_pending) << c.name;
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(gavra_get_link_up_info(hw, &speed, &duplex), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(speed, 1000u) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), 0u) << c.name << ": every resource given back";
  }
}

// gavra_write_vfta_gvbo must write entry 5 exactly ten times and leave the value 0xA5 in it.
TEST(GvniVlanTest, GvboWritesEachEntryTenTimes) {
  auto board = ServerBoard("", 0x1521);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  board->TakeAccesses();
  gavra_write_vfta_gvbo(hw, 5, 0xA5);
  size_t writes = 0;
  for (const gavra_test::Access &a : board->TakeAccesses()) writes += a.write && a.offset == GAVRA_VFTA + 5 * 4;
  EXPECT_EQ(writes, 10u);
  EXPECT_EQ(board->Bar0(GAVRA_VFTA + 5 * 4), 0xA5u);
}

// The acquire must spot the error bit, write ERROR_CLEAR_WRITE to EECD, log the message and hold
// the EEP semaphore. The release must give the semaphore back, leaving SW_FW_SYNC at 0.
TEST(GvniNvmOwnershipTest, BitBangingErrorsAreClearedOnGvbo) {
  auto board = ServerBoard("", 0x1521);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_init_nvm_params(hw), GAVRA_SUCCESS);
  uint32_t eecd = board->Bar0(GAVRA_EECD);
  // The hook captures EECD as it was after the set-up. Whenever a read shows the request bit
  // clear, it returns that value with 0x10000 added, so the error appears before the request is
  // granted.
  board->on_read = [eecd](uint32_t offset, uint32_t *value) {
    if (offset == GAVRA_EECD && !(*value & GAVRA_EECD_REQ)) *value = eecd | 0x10000;
  };
  board->TakeAccesses();
  ASSERT_EQ(gavra_acquire_nvm_gvni(hw), GAVRA_SUCCESS);
  bool cleared = false;
  for (const gavra_test::Access &a : board->TakeAccesses())
    cleared = cleared || (a.write && a.offset == GAVRA_EECD && (a.value & GAVRA_EECD_ERROR_CLEAR_WRITE));
  EXPECT_TRUE(cleared);
  EXPECT_NE(board->Log().find("gavra_acquire_nvm_gvni: Nvm bit banging access error detected and cleared."),
            std::string::npos);
  EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), GAVRA_SWFW_EEP_SM);
  gavra_release_nvm_gvni(hw);
  EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), 0u);
}

}  // namespace
