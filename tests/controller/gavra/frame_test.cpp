// The frame: MAC types from device IDs, set-up of the tables, the parameter routines and the
// API functions' answers for empty slots.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_mbx.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_phy.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

TEST(GavraMacTypeTableTest, HoldsEveryDeviceIdOnceAndEndsWithItsMarker) {
  std::set<uint16_t> ids;
  std::set<uint32_t> types;
  size_t rows = 0;
  // Both tables end with a gavra_undefined marker row, and each walk stops there. A table without
  // the marker would be read past its end.
  for (const gavra_device_id_row *row = gavra_device_id_table; row->mac_type != gavra_undefined; ++row, ++rows) {
    // insert returns false in .second when the ID is already there, which flags a duplicate row.
    EXPECT_TRUE(ids.insert(row->device_id).second) << std::hex << row->device_id;
    EXPECT_GE(row->mac_type, gavra_gvci);
    EXPECT_LE(row->mac_type, gavra_vf_gvbo);
    types.insert(row->mac_type);
  }
  EXPECT_EQ(rows, size_t{GAVRA_DEVICE_ID_COUNT});
  // Every one of the 33 MAC types must appear in at least one row.
  EXPECT_EQ(types.size(), 33u) << "every MAC type has a device ID";
  size_t families = 0;
  for (const gavra_family_row *row = gavra_family_table; row->mac_type != gavra_undefined; ++row) {
    // Family rows must be in MAC type order, starting from type 1, with every init pointer filled.
    EXPECT_EQ(row->mac_type, (gavra_mac_type)(families + 1));
    EXPECT_NE(row->init_function_pointers, nullptr);
    ++families;
  }
  EXPECT_EQ(families, 33u);
}

TEST(GavraMacTypeTableTest, SampledDeviceIds) {
  struct Case {
    uint16_t device_id;
    int32_t status;
    uint32_t type;
  } cases[] = {
      {0x1000, 0, gavra_gvci},   {0x1F45, 0, gavra_gvbu},     {0x10BE, -5, 7},           {0x0436, 0, gavra_gvti},
      {0xF0F1, 0, gavra_gvye},   {0x152F, 0, gavra_vf_gvbo},  {0x294C, 0, gavra_oxblan}, {0x10F5, 0, gavra_oxblan},
      {0xF0E0, 0, gavra_gvni},   {0xFF20, -5, 7},             {0x1501, 0, gavra_oxalan}, {0x10CA, 0, gavra_vf},
  };
  for (const Case &c : cases) {
    gavra_hw hw{};
    // The record starts zeroed except for the preset type, which unknown IDs must not change.
    hw.mac.type = (gavra_mac_type)7;  // what an unknown ID must leave alone
    hw.device_id = c.device_id;
    EXPECT_EQ(gavra_set_mac_type(&hw), c.status) << std::hex << c.device_id;
    EXPECT_EQ(hw.mac.type, c.type) << std::hex << c.device_id;
  }
}

class GavraFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<GavraBoard>(gavra_test::NicBoard());
    ASSERT_TRUE(board_->ok()) << board_->error();
    hw_ = board_->hw.get();
  }
  std::unique_ptr<GavraBoard> board_;
  gavra_hw *hw_ = nullptr;
};

TEST_F(GavraFrameTest, UnmappedRegistersStopSetUpAfterTheMacType) {
  hw_->device_id = 0x1F45;
  // A zero register base makes set-up stop after choosing the MAC type, before any operations
  // table is filled.
  hw_->reg_base = 0;
  EXPECT_EQ(gavra_setup_init_funcs(hw_, true), GAVRA_ERR_CONFIG);
  EXPECT_EQ(hw_->mac.type, gavra_gvbu);
  EXPECT_EQ(hw_->mac.ops.rar_set, nullptr) << "no table is touched";
  EXPECT_EQ(hw_->phy.ops.read_reg, nullptr);
  std::string log = board_->Log();
  // Each line carries the mask it was printed under: entry traces and failure texts.
  size_t entry = log.find(": Entering gavra_setup_init_funcs\n");
  size_t failure = log.find(": gavra_setup_init_funcs: ERROR: Registers not mapped\n");
  ASSERT_NE(entry, std::string::npos) << log;
  ASSERT_NE(failure, std::string::npos) << log;
  // "%08x:%05d" ahead of each text.
  ASSERT_GE(entry, 14u);
  // The prefix "%08x:%05d" is 8 + 1 + 5 = 14 characters. Going back 14 from each text reaches its
  // mask, and the first 9 characters are the mask and its colon.
  EXPECT_EQ(log.substr(entry - 14, 9), "00010000:");
  EXPECT_EQ(log.substr(failure - 14, 9), "00000040:");
}

TEST_F(GavraFrameTest, UnknownDeviceIdStopsSetUpWithItsText) {
  hw_->device_id = 0x10BE;
  EXPECT_EQ(gavra_setup_init_funcs(hw_, true), GAVRA_ERR_MAC_INIT);
  EXPECT_EQ(hw_->mac.type, gavra_undefined);
  EXPECT_NE(board_->Log().find("gavra_setup_init_funcs: ERROR: MAC type could not be set properly.\n"),
            std::string::npos);
}

TEST_F(GavraFrameTest, SetUpInstallsTheGenericTablesAndLeavesTheFamilySlotsAlone) {
  hw_->device_id = 0x10BD;  // a chipset LAN controller, MAC type 20
  // The preset count shows that generic set-up does not reset parameter fields.
  hw_->mac.receive_address_count = 7;
  // Passing false installs only the generic tables. The slots that are still null are the ones the
  // family's own init would fill.
  EXPECT_EQ(gavra_setup_init_funcs(hw_, false), GAVRA_SUCCESS);
  EXPECT_EQ(hw_->mac.type, gavra_oxblan);
  EXPECT_EQ(hw_->mac.receive_address_count, 7u) << "parameters keep their earlier values";
  const gavra_mac_operations &mac = hw_->mac.ops;
  EXPECT_EQ(mac.set_lan_id, gavra_set_lan_id_from_status);
  EXPECT_EQ(mac.rar_set, gavra_rar_set_generic);
  EXPECT_EQ(mac.read_mac_addr, gavra_read_mac_addr_generic);
  EXPECT_EQ(mac.config_collision_dist, gavra_config_collision_dist_generic);
  EXPECT_EQ(mac.validate_mdi_setting, gavra_validate_mdi_setting_generic);
  EXPECT_EQ(mac.get_mac_addr, gavra_get_mac_addr_generic);
  EXPECT_EQ(mac.reset_hw, gavra_null_ops_generic);
  EXPECT_EQ(mac.check_mng_mode, gavra_null_mng_mode);
  EXPECT_EQ(mac.write_vfta, gavra_null_write_vfta);
  for (auto slot : {mac.id_led_init, mac.get_thermal_sensor_data, mac.init_thermal_sensor_thresh}) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(mac.shutdown_serdes, nullptr);
  EXPECT_EQ(mac.power_up_serdes, nullptr);
  EXPECT_EQ(mac.acquire_swfw_sync, nullptr);
  EXPECT_EQ(mac.release_swfw_sync, nullptr);
  EXPECT_EQ(hw_->phy.ops.read_reg, gavra_null_read_reg);
  EXPECT_EQ(hw_->phy.ops.release, gavra_null_phy_generic);
  EXPECT_EQ(hw_->nvm.ops.read, gavra_null_read_nvm);
  EXPECT_EQ(hw_->nvm.ops.reload, gavra_reload_nvm_generic);
  EXPECT_EQ(hw_->nvm.ops.get_protected_blocks, nullptr);
  EXPECT_EQ(hw_->mbx.ops.read, gavra_null_mbx_transact);
  EXPECT_EQ(hw_->mbx.ops.check_for_rst, gavra_null_mbx_check_for_flag);
  // An empty serdes slot: the API function does nothing.
  gavra_shutdown_fiber_serdes_link(hw_);
}

int32_t Failing(gavra_hw *) { return GAVRA_ERR_PHY_TYPE; }
int32_t Succeeding(gavra_hw *) { return GAVRA_SUCCESS; }

TEST_F(GavraFrameTest, ParameterRoutinesReportEmptySlotsAndFailures) {
  EXPECT_EQ(gavra_init_phy_params(hw_), GAVRA_ERR_CONFIG);
  EXPECT_EQ(gavra_init_nvm_params(hw_), GAVRA_ERR_CONFIG);
  // An empty slot gives GAVRA_ERR_CONFIG and leaves write_delay_ms at 0.
  EXPECT_EQ(hw_->nvm.write_delay_ms, 0u) << "an empty slot changes nothing";
  hw_->phy.ops.init_phy_params = Failing;
  hw_->nvm.ops.init_nvm_params = Succeeding;
  EXPECT_EQ(gavra_init_phy_params(hw_), GAVRA_ERR_PHY_TYPE);
  EXPECT_EQ(gavra_init_nvm_params(hw_), GAVRA_SUCCESS);
  // Succeeding sets nothing, so the 10 ms comes from gavra_init_nvm_params itself once the slot is
  // filled.
  EXPECT_EQ(hw_->nvm.write_delay_ms, 10u);
  std::string log = board_->Log();
  EXPECT_NE(log.find("gavra_init_phy_params: phy.init_phy_params was NULL\n"), std::string::npos);
  EXPECT_NE(log.find("gavra_init_nvm_params: nvm.init_nvm_params was NULL\n"), std::string::npos);
  EXPECT_NE(log.find("gavra_init_phy_params: PHY Initialization Error\n"), std::string::npos);
}

// Every API function that calls a slot, on a record whose tables were never filled.
TEST_F(GavraFrameTest, EmptySlotAnswers) {
  // Sentinel values catch any empty-slot call that writes through its output pointers.
  uint16_t u16 = 0x5A5A, speed = 7, duplex = 8;
  uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
  uint32_t msg[16] = {};
  gavra_nvm_block block{};
  struct Case {
    const char *name;
    std::function<int32_t()> call;
    int32_t empty;
  } cases[] = {
      {"get_bus_info", [&] { return gavra_get_bus_info(hw_); }, 0},
      {"check_for_link", [&] { return gavra_check_for_link(hw_); }, -3},
      {"check_mng_mode", [&] { return (int32_t)gavra_check_mng_mode(hw_); }, 0},
      {"reset_hw", [&] { return gavra_reset_hw(hw_); }, -3},
      {"init_hw", [&] { return gavra_init_hw(hw_); }, -3},
      {"setup_link", [&] { return gavra_setup_link(hw_); }, -3},
      {"get_link_up_info", [&] { return gavra_get_link_up_info(hw_, &speed, &duplex); }, -3},
      {"setup_led", [&] { return gavra_setup_led(hw_); }, 0},
      {"cleanup_led", [&] { return gavra_cleanup_led(hw_); }, 0},
      {"blink_led", [&] { return gavra_blink_led(hw_); }, 0},
      {"id_led_init", [&] { return gavra_id_led_init(hw_); }, 0},
      {"led_on", [&] { return gavra_led_on(hw_); }, 0},
      {"led_off", [&] { return gavra_led_off(hw_); }, 0},
      {"validate_mdi_setting", [&] { return gavra_validate_mdi_setting(hw_); }, 0},
      {"set_obff_timer", [&] { return gavra_set_obff_timer(hw_, 5); }, 0},
      {"get_thermal_sensor_data", [&] { return gavra_get_thermal_sensor_data(hw_); }, 0},
      {"init_thermal_sensor_thresh", [&] { return gavra_init_thermal_sensor_thresh(hw_); }, 0},
      {"check_polarity", [&] { return gavra_check_polarity(hw_); }, 0},
      {"check_reset_block", [&] { return gavra_check_reset_block(hw_); }, 0},
      {"cfg_on_link_up", [&] { return gavra_cfg_on_link_up(hw_); }, 0},
      {"get_cable_length", [&] { return gavra_get_cable_length(hw_); }, 0},
      {"get_phy_info", [&] { return gavra_get_phy_info(hw_); }, 0},
      {"acquire_phy", [&] { return gavra_acquire_phy(hw_); }, 0},
      {"read_phy_reg", [&] { return gavra_read_phy_reg(hw_, 1, &u16); }, 0},
      {"write_phy_reg", [&] { return gavra_write_phy_reg(hw_, 1, 2); }, 0},
      {"phy_hw_reset", [&] { return gavra_phy_hw_reset(hw_); }, 0},
      {"phy_sw_reset", [&] { return gavra_phy_sw_reset(hw_); }, 0},
      {"set_d0_lplu_state", [&] { return gavra_set_d0_lplu_state(hw_, true); }, 0},
      {"set_d3_lplu_state", [&] { return gavra_set_d3_lplu_state(hw_, true); }, 0},
      {"power_up_phy (still runs setup_link)", [&] { return gavra_power_up_phy(hw_); }, -3},
      {"validate_nvm_checksum", [&] { return gavra_validate_nvm_checksum(hw_); }, -3},
      {"update_nvm_checksum", [&] { return gavra_update_nvm_checksum(hw_); }, -3},
      {"read_nvm", [&] { return gavra_read_nvm(hw_, 0, 1, &u16); }, -3},
      {"write_nvm", [&] { return gavra_write_nvm(hw_, 0, 1, &u16); }, 0},
      {"get_protected_block_size", [&] { return gavra_get_protected_block_size(hw_, &block, nullptr, 0); }, -3},
      {"get_protected_blocks", [&] { return gavra_get_protected_blocks(hw_, &block, &u16, 1, nullptr, 0); }, -3},
      {"read_protected_blocks", [&] { return gavra_read_protected_blocks(hw_, &block, 1, nullptr, 0); }, -3},
      {"write_protected_blocks", [&] { return gavra_write_protected_blocks(hw_, &block, 1, nullptr, 0); }, -3},
      {"init_mac_params", [&] { return gavra_init_mac_params(hw_); }, -3},
      {"init_nvm_params", [&] { return gavra_init_nvm_params(hw_); }, -3},
      {"init_phy_params", [&] { return gavra_init_phy_params(hw_); }, -3},
      {"init_mbx_params", [&] { return gavra_init_mbx_params(hw_); }, -3},
      {"read_mbx", [&] { return gavra_read_mbx(hw_, msg, 16, 0); }, -15},
      {"write_mbx", [&] { return gavra_write_mbx(hw_, msg, 0, 0); }, 0},
      {"check_for_msg", [&] { return gavra_check_for_msg(hw_, 0); }, -15},
      {"check_for_ack", [&] { return gavra_check_for_ack(hw_, 0); }, -15},
      {"check_for_rst", [&] { return gavra_check_for_rst(hw_, 0); }, -15},
  };
  // Each API function checks its slot before calling it. The expected code is the fallback answer
  // for a null slot, 0 for many of them.
  for (const Case &c : cases) EXPECT_EQ(c.call(), c.empty) << c.name;
  EXPECT_EQ(u16, 0x5A5A);
  EXPECT_EQ(speed, 7);
  EXPECT_EQ(duplex, 8);
  // The ones that answer nothing do nothing.
  gavra_clear_vfta(hw_);
  gavra_write_vfta(hw_, 3, 1);
  gavra_update_mc_addr_list(hw_, addr, 1);
  gavra_config_collision_dist(hw_);
  gavra_rar_set(hw_, addr, 0);
  gavra_get_mac_addr(hw_, addr);
  gavra_clear_hw_cntrs(hw_);
  gavra_power_up_fiber_serdes_link(hw_);
  gavra_shutdown_fiber_serdes_link(hw_);
  gavra_release_phy(hw_);
  gavra_power_down_phy(hw_);
  gavra_reload_nvm(hw_);
  // None of the void API functions may write a register with empty slots, and the address buffer
  // must stay as it was.
  EXPECT_EQ(board_->Writes(), 0u);
  EXPECT_EQ(addr[0], 1);
}

// The null routines the generic tables hold until a family installs its own: each gives its
// fixed answer and touches neither the device nor the caller's data.
TEST_F(GavraFrameTest, NullRoutinesAnswerAndDoNothing) {
  uint16_t u16 = 0x5A5A, speed = 7, duplex = 8;
  uint8_t byte = 0xA5;
  uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
  uint32_t msg[2] = {9, 9};
  struct Case {
    const char *name;
    std::function<int32_t()> call;
    int32_t answer;
  } cases[] = {
      {"ops", [&] { return gavra_null_ops_generic(hw_); }, 0},
      {"link_info", [&] { return gavra_null_link_info(hw_, &speed, &duplex); }, 0},
      {"mng_mode", [&] { return (int32_t)gavra_null_mng_mode(hw_); }, false},
      {"set_obff_timer", [&] { return gavra_null_set_obff_timer(hw_, 5); }, 0},
      {"rar_set", [&] { return gavra_null_rar_set(hw_, addr, 1); }, 0},
      {"set_page", [&] { return gavra_null_set_page(hw_, 0x20); }, 0},
      {"read_reg", [&] { return gavra_null_read_reg(hw_, 2, &u16); }, 0},
      {"write_reg", [&] { return gavra_null_write_reg(hw_, 0, 0x0800); }, 0},
      {"lplu_state", [&] { return gavra_null_lplu_state(hw_, true); }, 0},
      {"read_i2c_byte", [&] { return gavra_read_i2c_byte_null(hw_, 0, 0xA0, &byte); }, 0},
      {"write_i2c_byte", [&] { return gavra_write_i2c_byte_null(hw_, 0, 0xA0, 0x11); }, 0},
      {"read_nvm", [&] { return gavra_null_read_nvm(hw_, 0, 1, &u16); }, 0},
      {"write_nvm", [&] { return gavra_null_write_nvm(hw_, 0, 1, &u16); }, 0},
      {"led_default", [&] { return gavra_null_led_default(hw_, &u16); }, 0},
      {"mbx_transact", [&] { return gavra_null_mbx_transact(hw_, msg, 2, 0); }, 0},
      {"mbx_check_for_flag", [&] { return gavra_null_mbx_check_for_flag(hw_, 0); }, 0},
  };
  // Clears earlier accesses so that only the null routines' own accesses are counted.
  board_->TakeAccesses();
  for (const Case &c : cases) EXPECT_EQ(c.call(), c.answer) << c.name;
  // The ones that answer nothing.
  gavra_null_mac_generic(hw_);
  gavra_null_update_mc(hw_, addr, 1);
  gavra_null_write_vfta(hw_, 3, 1);
  gavra_null_mac_addr(hw_, addr);
  gavra_null_phy_generic(hw_);
  gavra_null_nvm_generic(hw_);
  // The null routines neither read nor write a register, and all sentinels must be unchanged.
  EXPECT_TRUE(board_->TakeAccesses().empty());
  EXPECT_EQ(u16, 0x5A5A);
  EXPECT_EQ(speed, 7);
  EXPECT_EQ(duplex, 8);
  EXPECT_EQ(byte, 0xA5);
  EXPECT_EQ(addr[0], 1);
  EXPECT_EQ(msg[0], 9u);
}

TEST_F(GavraFrameTest, ReadMacAddrWithAnEmptySlotRunsTheRegisterReader) {
  hw_->mac.type = gavra_gvbu;
  // The low register holds the first four bytes, lowest byte first; the low 16 bits of the high
  // register hold the last two.
  board_->SetBar0(0x5400, 0x33221100);
  board_->SetBar0(0x5404, 0x80005544);
  // With no read_mac_addr routine installed, the API falls back to reading the receive-address
  // registers directly.
  EXPECT_EQ(gavra_read_mac_addr(hw_), GAVRA_SUCCESS);
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(hw_->mac.permanent_addr, expected, 6), 0);
  EXPECT_EQ(std::memcmp(hw_->mac.addr, expected, 6), 0);
  auto reads = board_->TakeAccesses();
  ASSERT_EQ(reads.size(), 2u);
  // The high register is read before the low one.
  EXPECT_EQ(reads[0].offset, 0x5404u) << "the high half first";
  EXPECT_EQ(reads[1].offset, 0x5400u);
}

TEST_F(GavraFrameTest, MailboxSizesAreBoundToTheMailbox) {
  uint32_t msg[17] = {};
  uint16_t seen = 0;
  hw_->mbx.size = 16;
  // Records the size the API passed down in messages_received, which is otherwise unused here, so
  // the test can see the clipping.
  hw_->mbx.ops.read = [](gavra_hw *hw, uint32_t *, uint16_t size, uint16_t) {
    hw->mbx.messages_received = size;
    return 0;
  };
  EXPECT_EQ(gavra_read_mbx(hw_, msg, 17, 0), 0);
  seen = (uint16_t)hw_->mbx.messages_received;
  EXPECT_EQ(seen, 16) << "a longer read is cut to the mailbox";
  hw_->mbx.ops.write = gavra_null_mbx_transact;
  // A write longer than the 16-word mailbox is refused with GAVRA_ERR_MBX instead of being cut
  // short. A write of exactly 16 words is accepted.
  EXPECT_EQ(gavra_write_mbx(hw_, msg, 17, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_write_mbx(hw_, msg, 16, 0), GAVRA_SUCCESS);
}

}  // namespace
