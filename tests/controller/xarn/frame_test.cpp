// The frame: MAC types from the PCI IDs, the family dispatch, the API functions' answers for empty
// slots and their special forms, and the slots the common initialiser fills, empties and leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_eeprom.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_fc.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_mbx.h"
#include "controller/xarn/xarn_rx_filters.h"
#include "controller/xarn/xarn_vf.h"
#include "tests/controller/xarn/xarn_board.h"

namespace {

using xarn_test::XarnBoard;

// Walks the device-ID table up to its xarn_mac_unknown row and the family table likewise. It
// requires each ID once, the row count to equal XARN_DEVICE_ID_COUNT, and exactly one
// initialiser-bearing family row for each MAC type the IDs map to.
TEST(XarnMacTypeTableTest, HoldsEveryDeviceIdOnceAndEndsWithItsMarker) {
  std::set<uint16_t> ids;
  std::set<uint32_t> types;
  size_t rows = 0;
  // The closing xarn_mac_unknown row stops the walk and is not counted, so both tables must end
  // with such a row; rows grows only for real entries.
  for (const xarn_device_id_row *row = xarn_device_id_table; row->mac_type != xarn_mac_unknown; ++row, ++rows) {
    EXPECT_TRUE(ids.insert(row->device_id).second) << std::hex << row->device_id;
    types.insert(row->mac_type);
  }
  EXPECT_EQ(rows, size_t{XARN_DEVICE_ID_COUNT});
  // Seven distinct type values come out of the table; an ID mapped to a new type value changes
  // this set and, through the check below, demands a family row for it.
  EXPECT_EQ(types, (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  std::set<uint32_t> dispatched;
  for (const xarn_family_row *row = xarn_family_table; row->mac_type != xarn_mac_unknown; ++row) {
    EXPECT_NE(row->init_ops, nullptr);
    EXPECT_TRUE(dispatched.insert(row->mac_type).second);
  }
  // Equality works both ways: a type no family dispatches fails, and so does a family row for a
  // type no ID yields.
  EXPECT_EQ(dispatched, types);
}

// Accepted pairs return 0 and set their type. Refused pairs (an unlisted device, vendor 0x8087,
// device 0) return -11 and keep the type set beforehand.
TEST(XarnMacTypeTableTest, SampledIds) {
  constexpr uint32_t kEarlier = 5;  // what a refused ID must leave alone
  struct Case {
    uint16_t vendor, device;
    int32_t status;
    uint32_t type;
  } cases[] = {
      {0x8086, 0x10B6, 0, xarn_mac_xvam},  {0x8086, 0x150B, 0, xarn_mac_xvam},     {0x8086, 0x10D8, 0, xarn_mac_xvbe},
      {0x8086, 0x10FB, 0, xarn_mac_xvbe},  {0x8086, 0xF0C4, 0, xarn_mac_xvbe},     {0x8086, 0x152E, 0, xarn_mac_xvbe_vf},
      {0x8086, 0xF0C2, 0, xarn_mac_xvdo},  {0x8086, 0x1530, 0, xarn_mac_xvdo_vf},  {0x8086, 0xF0C6, 0, xarn_mac_xveu},
      {0x8086, 0xF0C7, 0, xarn_mac_xveu},  {0x8086, 0x1565, 0, xarn_mac_xveu_vf},  {0x8086, 0xF0C5, -11, kEarlier},
      {0x8086, 0x10F5, -11, kEarlier},     {0x8087, 0x10FB, -11, kEarlier},        {0x8086, 0x0000, -11, kEarlier},
  };
  for (const Case &c : cases) {
    // Value-initialised, so only the type, vendor and device fields set below can steer
    // xarn_set_mac_type.
    xarn_hw hw{};
    hw.mac.type = kEarlier;
    hw.vendor_id = c.vendor;
    hw.device_id = c.device;
    EXPECT_EQ(xarn_set_mac_type(&hw), c.status) << std::hex << c.vendor << ":" << c.device;
    EXPECT_EQ(hw.mac.type, c.type) << std::hex << c.vendor << ":" << c.device;
  }
}

// Each test builds its own simulated xvbe board; hw_ points into board_ and is valid only while
// board_ lives.
class XarnFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<XarnBoard>(xarn_test::NicBoard("xvbe"));
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs with a null hw_.
    ASSERT_TRUE(board_->ok()) << board_->error();
    hw_ = board_->hw.get();
  }
  std::unique_ptr<XarnBoard> board_;
  xarn_hw *hw_ = nullptr;
};

// With device 0x10F5 the shared-code initialiser fails inside the type lookup and mac.type keeps
// the 0 the board started with. Changing the vendor alone is then refused by the lookup as well.
TEST_F(XarnFrameTest, RefusedIdsLeaveTheTypeAndTheSharedCodeRefuses) {
  hw_->device_id = 0x10F5;
  EXPECT_EQ(xarn_init_shared_code(hw_), XARN_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_EQ(hw_->mac.type, 0u);
  hw_->vendor_id = 0x8087;
  EXPECT_EQ(xarn_set_mac_type(hw_), XARN_ERR_DEVICE_NOT_SUPPORTED);
  std::string log = board_->Log();
  // Each line carries the mask it was printed under, "%08x:%05d" ahead of the text.
  size_t entry = log.find(": Entering xarn_init_shared_code\n");
  // The device is printed in lower-case hex without leading zeros, hence "10f5".
  size_t device = log.find(": xarn_set_mac_type: Unsupported device id: 10f5");
  ASSERT_NE(entry, std::string::npos) << log;
  ASSERT_NE(device, std::string::npos) << log;
  // The prefix is 8 hex digits, a colon and 5 decimal digits, 14 characters in all, so the mask
  // with its colon is the 9 characters starting 14 before the ": " that opens the text. The entry
  // line and the unsupported-device line carry different masks.
  EXPECT_EQ(log.substr(entry - 14, 9), "00010000:");
  EXPECT_EQ(log.substr(device - 14, 9), "00000040:");
  // The lookup logs its type and status even when it refuses.
  EXPECT_NE(log.find("xarn_set_mac_type: xarn_set_mac_type found mac: 0, returns: -11\n"), std::string::npos);
  EXPECT_NE(log.find("xarn_set_mac_type: Unsupported vendor id: 8087"), std::string::npos);
}

// The virtual functions of every family get the VF operations, and with them only the VF's own
// slots: what the PF's families would fill stays empty.
TEST_F(XarnFrameTest, VirtualFunctionsGetTheVirtualFunctionOperations) {
  // mac and mbx are zeroed on each pass so that slots filled for the previous ID cannot satisfy
  // the checks for the next.
  for (uint16_t device : {0x10ED, 0x1515, 0x1564}) {
    std::memset(&hw_->mac, 0, sizeof(hw_->mac));
    std::memset(&hw_->mbx, 0, sizeof(hw_->mbx));
    hw_->device_id = device;
    EXPECT_EQ(xarn_init_shared_code(hw_), XARN_SUCCESS) << std::hex << device;
    EXPECT_NE(hw_->mac.type, 0u);
    EXPECT_EQ(hw_->mac.ops.init_hw, xarn_init_hw_vf);
    EXPECT_EQ(hw_->mac.ops.clear_hw_cntrs, nullptr);
    EXPECT_EQ(hw_->eeprom.ops.read, nullptr);
    EXPECT_EQ(hw_->mbx.ops.init_params, xarn_init_mbx_params_vf);
    EXPECT_EQ(hw_->mbx.ops.read, nullptr) << "the initialiser is stored, not run";
    // The VF initialiser also marks the platform as limited, and the transmit queue count it
    // leaves is 1.
    EXPECT_TRUE(hw_->mac.limited_platform);
    EXPECT_EQ(xarn_get_max_tx_queues(hw_), 1u);
  }
}

// Every API function that calls a slot, on a record whose tables were never filled.
TEST_F(XarnFrameTest, EmptySlotAnswers) {
  // Scratch outputs for the calls below; only the return values are checked, not what lands here.
  uint8_t bytes[8] = {}, byte = 0;
  uint16_t word = 0, word2 = 0;
  uint32_t u32 = 0;
  bool flag = false;
  struct Case {
    const char *name;
    // int64_t holds every return type in one table: int32 statuses, the media type, the
    // physical-layer mask and the 0xFF of the bypass check.
    std::function<int64_t()> call;
    int64_t answer;
  };
  const int64_t kNotImplemented = XARN_NOT_IMPLEMENTED;
  Case cases[] = {
      {"init_hw", [&] { return xarn_init_hw(hw_); }, kNotImplemented},
      {"reset_hw", [&] { return xarn_reset_hw(hw_); }, kNotImplemented},
      {"start_hw", [&] { return xarn_start_hw(hw_); }, kNotImplemented},
      {"clear_hw_cntrs", [&] { return xarn_clear_hw_cntrs(hw_); }, kNotImplemented},
      {"stop_adapter", [&] { return xarn_stop_adapter(hw_); }, kNotImplemented},
      {"get_bus_info", [&] { return xarn_get_bus_info(hw_); }, kNotImplemented},
      {"get_mac_addr", [&] { return xarn_get_mac_addr(hw_, bytes); }, kNotImplemented},
      {"get_san_mac_addr", [&] { return xarn_get_san_mac_addr(hw_, bytes); }, kNotImplemented},
      {"set_san_mac_addr", [&] { return xarn_set_san_mac_addr(hw_, bytes); }, kNotImplemented},
      {"get_device_caps", [&] { return xarn_get_device_caps(hw_, &word); }, kNotImplemented},
      {"get_wwn_prefix", [&] { return xarn_get_wwn_prefix(hw_, &word, &word2); }, kNotImplemented},
      {"get_fcoe_boot_status", [&] { return xarn_get_fcoe_boot_status(hw_, &word); }, kNotImplemented},
      {"get_media_type", [&] { return xarn_get_media_type(hw_); }, 0},
      {"get_supported_physical_layer", [&] { return xarn_get_supported_physical_layer(hw_); }, 0},
      {"setup_link", [&] { return xarn_setup_link(hw_, XARN_LINK_SPEED_10GB_FULL, true); }, kNotImplemented},
      {"check_link", [&] { return xarn_check_link(hw_, &u32, &flag, false); }, kNotImplemented},
      {"get_link_capabilities", [&] { return xarn_get_link_capabilities(hw_, &u32, &flag); }, kNotImplemented},
      {"led_on", [&] { return xarn_led_on(hw_, 0); }, kNotImplemented},
      {"blink_led_stop", [&] { return xarn_blink_led_stop(hw_, 0); }, kNotImplemented},
      {"set_rar", [&] { return xarn_set_rar(hw_, 0, bytes, 0, 1); }, kNotImplemented},
      {"set_poolset_san_mac", [&] { return xarn_set_poolset_san_mac(hw_, 1); }, kNotImplemented},
      {"enable_mc", [&] { return xarn_enable_mc(hw_); }, kNotImplemented},
      {"init_rx_addrs", [&] { return xarn_init_rx_addrs(hw_); }, kNotImplemented},
      {"update_mc_addr_list", [&] { return xarn_update_mc_addr_list(hw_, bytes, 1, nullptr, true); }, kNotImplemented},
      {"set_vlvf", [&] { return xarn_set_vlvf(hw_, 1, 0, true, &flag); }, kNotImplemented},
      {"fc_enable", [&] { return xarn_fc_enable(hw_); }, kNotImplemented},
      {"set_fw_drv_ver", [&] { return xarn_set_fw_drv_ver(hw_, 1, 2, 3, 4); }, kNotImplemented},
      {"get_thermal_sensor_data", [&] { return xarn_get_thermal_sensor_data(hw_); }, kNotImplemented},
      {"dmac_config_tcs", [&] { return xarn_dmac_config_tcs(hw_); }, kNotImplemented},
      {"bypass_set_bits", [&] { return xarn_bypass_set_bits(hw_, 1, 2, 3); }, kNotImplemented},
      {"bypass_check_response", [&] { return xarn_bypass_check_response(hw_, 1, 2); }, 0xFF},
      {"read_analog_reg8", [&] { return xarn_read_analog_reg8(hw_, 0x24, &byte); }, kNotImplemented},
      {"disable_sec_rx_path", [&] { return xarn_disable_sec_rx_path(hw_); }, kNotImplemented},
      {"acquire_swfw_semaphore", [&] { return xarn_acquire_swfw_semaphore(hw_, 0x2); }, kNotImplemented},
      {"get_phy_firmware_version", [&] { return xarn_get_phy_firmware_version(hw_, &word); }, kNotImplemented},
      {"setup_phy_link_speed", [&] { return xarn_setup_phy_link_speed(hw_, 0x80, false); }, kNotImplemented},
      {"read_i2c_eeprom", [&] { return xarn_read_i2c_eeprom(hw_, 0, &byte); }, kNotImplemented},
      {"identify_phy", [&] { return xarn_identify_phy(hw_); }, kNotImplemented},
      {"reset_phy", [&] { return xarn_reset_phy(hw_); }, XARN_ERR_PHY},
      {"read_phy_reg", [&] { return xarn_read_phy_reg(hw_, 0xE810, 3, &word); }, kNotImplemented},
      {"read_eeprom", [&] { return xarn_read_eeprom(hw_, 0, &word); }, kNotImplemented},
      {"validate_eeprom_checksum", [&] { return xarn_validate_eeprom_checksum(hw_, nullptr); }, kNotImplemented},
      {"write_protected_blocks", [&] { return xarn_write_protected_blocks(hw_, nullptr, 0, nullptr, 0); },
       kNotImplemented},
      {"read_pba_num", [&] { return xarn_read_pba_num(hw_, &u32); }, kNotImplemented},
  };
  // The fixture's record has never been through an initialiser, so every slot these wrappers
  // consult is empty.
  for (const Case &c : cases) EXPECT_EQ(c.call(), c.answer) << c.name;
  // The functions without a result do nothing with an empty slot.
  xarn_enable_relaxed_ordering(hw_);
  xarn_disable_tx_laser(hw_);
  xarn_enable_tx_laser(hw_);
  xarn_flap_tx_laser(hw_);
  xarn_release_swfw_semaphore(hw_, 0x2);
  xarn_get_priority_tc_map(hw_, bytes);
  // The board records every access since it was built, so an empty list covers every call in this
  // test, the status-returning ones included.
  EXPECT_TRUE(board_->accesses.empty()) << "no register is touched";
  // These getters read the fields directly rather than through a slot, so they answer even with
  // empty tables.
  hw_->mac.max_tx_queues = 64;
  hw_->mac.max_rx_queues = 32;
  hw_->mac.rar_count = 128;
  EXPECT_EQ(xarn_get_max_tx_queues(hw_), 64u);
  EXPECT_EQ(xarn_get_max_rx_queues(hw_), 32u);
  EXPECT_EQ(xarn_get_num_rar_entries(hw_), 128u);
}

// Fakes that tell which PHY slot ran.
int identify_calls = 0, reset_calls = 0, read_calls = 0;
int32_t identify_answer = XARN_SUCCESS;
int32_t Identify(xarn_hw *) {
  ++identify_calls;
  return identify_answer;
}
int32_t Reset(xarn_hw *) {
  ++reset_calls;
  return XARN_SUCCESS;
}
// Returns reg + device so a caller can see both arguments arrived: register 0x10 on device 7 gives
// 0x17.
int32_t ReadReg(xarn_hw *, uint32_t reg, uint32_t device, uint16_t *value) {
  ++read_calls;
  *value = static_cast<uint16_t>(reg + device);
  return XARN_SUCCESS;
}
bool CheckResponse(uint32_t command, uint32_t reply) { return command == reply; }

// Cases with type 0 call identify first. A failed identification stops a reset with XARN_ERR_PHY
// but lets a read go ahead. Type 7 skips identification for both.
TEST_F(XarnFrameTest, PhyWrappersIdentifyFirst) {
  hw_->phy.ops.identify = Identify;
  hw_->phy.ops.reset = Reset;
  hw_->phy.ops.read_reg = ReadReg;
  struct Case {
    const char *name;
    uint32_t type, id;
    int32_t identify;
    std::function<int32_t()> call;
    int32_t answer;
    int identifies, resets, reads;
  } cases[] = {
      {"reset, unknown PHY found", 0, 0, XARN_SUCCESS, [&] { return xarn_reset_phy(hw_); }, XARN_SUCCESS, 1, 1, 0},
      {"reset, unknown PHY not found", 0, 0, XARN_ERR_PHY_ADDR_INVALID, [&] { return xarn_reset_phy(hw_); },
       XARN_ERR_PHY, 1, 0, 0},
      {"reset, known PHY", 7, 0, XARN_ERR_PHY_ADDR_INVALID, [&] { return xarn_reset_phy(hw_); }, XARN_SUCCESS, 0, 1, 0},
      {"read, identification fails", 0, 0, XARN_ERR_PHY_ADDR_INVALID,
       [&] {
         uint16_t value = 0;
         int32_t status = xarn_read_phy_reg(hw_, 0x10, 7, &value);
         // 0x10 + 7 from ReadReg shows the read ran despite the failed identification.
         EXPECT_EQ(value, 0x17);
         return status;
       },
       XARN_SUCCESS, 1, 0, 1},
      {"read, identified", 7, 0x1234, XARN_SUCCESS,
       [&] {
         uint16_t value = 0;
         return xarn_read_phy_reg(hw_, 0x10, 7, &value);
       },
       XARN_SUCCESS, 0, 0, 1},
  };
  for (const Case &c : cases) {
    // Type and id are set anew each case because the wrappers decide on them whether to identify.
    hw_->phy.type = c.type;
    hw_->phy.id = c.id;
    // The identify fake reads this global, so each case picks its own identification result.
    identify_answer = c.identify;
    identify_calls = reset_calls = read_calls = 0;
    EXPECT_EQ(c.call(), c.answer) << c.name;
    EXPECT_EQ(identify_calls, c.identifies) << c.name;
    EXPECT_EQ(reset_calls, c.resets) << c.name;
    EXPECT_EQ(read_calls, c.reads) << c.name;
  }
  // With the slot filled, the wrapper gives the fake's bool as 1 or 0, where an empty slot gave
  // 0xFF.
  hw_->mac.ops.bypass_check_response = CheckResponse;
  EXPECT_EQ(xarn_bypass_check_response(hw_, 5, 5), 1u);
  EXPECT_EQ(xarn_bypass_check_response(hw_, 5, 6), 0u);
}

// The 65 MAC slots as the table lays them out, for naming a slot in a failure.
constexpr const char *kMacSlotNames[] = {
    "init_hw", "reset_hw", "start_hw", "clear_hw_cntrs", "enable_relaxed_ordering", "get_media_type",
    "get_supported_physical_layer", "get_mac_addr", "get_san_mac_addr", "set_san_mac_addr", "get_device_caps",
    "get_wwn_prefix", "get_fcoe_boot_status", "stop_adapter", "get_bus_info", "set_lan_id", "read_analog_reg8",
    "write_analog_reg8", "setup_sfp", "enable_rx_dma", "disable_sec_rx_path", "enable_sec_rx_path",
    "acquire_swfw_sync", "release_swfw_sync", "disable_tx_laser", "enable_tx_laser", "flap_tx_laser", "setup_link",
    "check_link", "get_link_capabilities", "set_packet_buffer_split", "led_on", "led_off", "blink_led_start",
    "blink_led_stop", "set_rar", "set_uc_addr", "clear_rar", "insert_mac_addr", "set_poolset", "set_poolset_san_mac",
    "clear_poolset", "init_rx_addrs", "update_uc_addr_list", "update_mc_addr_list", "enable_mc", "disable_mc",
    "clear_vfta", "set_vfta", "set_vlvf", "init_uta_tables", "set_mac_spoof_check", "set_vlan_spoof_check",
    "fc_enable", "set_fw_drv_ver", "get_thermal_sensor_data", "init_thermal_sensor_thresh", "bypass_rw",
    "bypass_check_response", "bypass_set", "bypass_rd_eep", "dmac_config", "dmac_update_tcs", "dmac_config_tcs",
    "get_priority_tc_map",
};
// The check at slot index i takes its name from this array by that index, so the names must follow
// the xarn_mac_ops layout in order.
static_assert(sizeof(kMacSlotNames) / sizeof(kMacSlotNames[0]) == 65);

// Reads an operations table as an array of pointer-sized words; the slot count is sizeof(Table) /
// sizeof(void *), which assumes the table holds only function pointers.
template <typename Table>
std::vector<void *> Slots(const Table &table) {
  std::vector<void *> slots(sizeof(Table) / sizeof(void *));
  std::memcpy(slots.data(), &table, sizeof(Table));
  return slots;
}

// Turns routines of any signature into void * so one map and one array can hold them all for
// comparison.
template <typename Routine>
void *Address(Routine routine) {
  return reinterpret_cast<void *>(routine);
}

TEST_F(XarnFrameTest, CommonInitialiserFillsItsSlotsEmptiesTheFamilyOnesAndLeavesTheRest) {
  // A table full of a family's earlier choices: the common initialiser must say for each slot
  // whether it takes it, empties it or leaves it.
  void *earlier = Address(Reset);
  // Every slot starts as the address of Reset, so a slot still holding it afterwards was left
  // alone, one holding null was emptied, and any other value was filled.
  std::vector<void *> filled(sizeof(xarn_mac_ops) / sizeof(void *), earlier);
  std::memcpy(&hw_->mac.ops, filled.data(), sizeof(xarn_mac_ops));
  std::vector<void *> eeprom(sizeof(xarn_eeprom_ops) / sizeof(void *), earlier);
  std::memcpy(&hw_->eeprom.ops, eeprom.data(), sizeof(xarn_eeprom_ops));
  // Runs on the fixture's board, whose EEC reports no controller-served EEPROM, which decides the
  // EEPROM slots checked below.
  EXPECT_EQ(xarn_init_ops_generic(hw_), XARN_SUCCESS);

  // Null entries are slots the initialiser empties; slots missing from this map must still hold
  // the earlier value.
  std::map<std::string, void *> expected = {
      {"init_hw", Address(xarn_init_hw_generic)},
      {"reset_hw", nullptr},
      {"start_hw", Address(xarn_start_hw_generic)},
      {"clear_hw_cntrs", Address(xarn_clear_hw_cntrs_generic)},
      {"get_media_type", nullptr},
      {"get_supported_physical_layer", nullptr},
      {"get_mac_addr", Address(xarn_get_mac_addr_generic)},
      {"stop_adapter", Address(xarn_stop_adapter_generic)},
      {"get_bus_info", Address(xarn_get_bus_info_generic)},
      {"set_lan_id", Address(xarn_set_lan_id_multi_port_pcie)},
      {"enable_rx_dma", Address(xarn_enable_rx_dma_generic)},
      {"acquire_swfw_sync", Address(xarn_acquire_swfw_sync)},
      {"release_swfw_sync", Address(xarn_release_swfw_sync)},
      {"setup_link", nullptr},
      {"check_link", nullptr},
      {"get_link_capabilities", nullptr},
      {"led_on", Address(xarn_led_on_generic)},
      {"led_off", Address(xarn_led_off_generic)},
      {"blink_led_start", Address(xarn_blink_led_start_generic)},
      {"blink_led_stop", Address(xarn_blink_led_stop_generic)},
      {"set_rar", Address(xarn_set_rar_generic)},
      {"clear_rar", Address(xarn_clear_rar_generic)},
      {"init_rx_addrs", Address(xarn_init_rx_addrs_generic)},
      {"update_uc_addr_list", Address(xarn_update_uc_addr_list_generic)},
      {"update_mc_addr_list", Address(xarn_update_mc_addr_list_generic)},
      {"enable_mc", Address(xarn_enable_mc_generic)},
      {"disable_mc", Address(xarn_disable_mc_generic)},
      {"fc_enable", Address(xarn_fc_enable_generic)},
      {"insert_mac_addr", nullptr},
      {"set_poolset", nullptr},
      {"clear_poolset", nullptr},
      {"clear_vfta", nullptr},
      {"set_vfta", nullptr},
      {"set_vlvf", nullptr},
      {"init_uta_tables", nullptr},
      {"dmac_config", nullptr},
      {"dmac_update_tcs", nullptr},
      {"dmac_config_tcs", nullptr},
  };
  std::vector<void *> slots = Slots(hw_->mac.ops);
  for (size_t i = 0; i < slots.size(); ++i) {
    // Slots are matched by name through kMacSlotNames, so a wrong order there would compare
    // against the wrong expectation.
    auto it = expected.find(kMacSlotNames[i]);
    // Every other slot is a family's and stays as it was.
    EXPECT_EQ(slots[i], it == expected.end() ? earlier : it->second) << kMacSlotNames[i];
  }
  // The board has no EEPROM the controller serves itself (EEC bit 8 clear): the pins read it.
  const void *eeprom_expected[] = {Address(xarn_init_eeprom_params_generic),
                                   Address(xarn_read_eeprom_bit_bang_generic),
                                   Address(xarn_read_eeprom_buffer_bit_bang_generic),
                                   Address(xarn_write_eeprom_generic),
                                   Address(xarn_write_eeprom_buffer_bit_bang_generic),
                                   Address(xarn_validate_eeprom_checksum_generic),
                                   Address(xarn_update_eeprom_checksum_generic),
                                   Address(xarn_calc_eeprom_checksum_generic),
                                   Address(xarn_get_protected_block_size_generic),
                                   earlier,  // get_protected_blocks is the family's
                                   Address(xarn_read_protected_blocks_generic),
                                   Address(xarn_write_protected_blocks_generic)};
  // Compared by index, so eeprom_expected must list xarn_eeprom_ops's slots in layout order, one
  // entry for each.
  std::vector<void *> eeprom_slots = Slots(hw_->eeprom.ops);
  for (size_t i = 0; i < eeprom_slots.size(); ++i)
    EXPECT_EQ(eeprom_slots[i], eeprom_expected[i]) << "EEPROM slot " << i;
  // The fixture never set the PHY slots and the common initialiser fills none of them, so all stay
  // null.
  for (void *slot : Slots(hw_->phy.ops)) EXPECT_EQ(slot, nullptr);
}

}  // namespace
