// The gigabit controller code's per-adapter record, its four operation tables, the MAC types and
// the status numbers every gavra_ routine answers with. The adapter module allocates the record
// zero-filled, fills the identity and base-address fields and runs set-up (gavra_api.h).
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_gvni_data.h"

// Forward declarations: the record keeps only a pointer to the adapter handle, and the operation
// tables below take gavra_hw * before the record is defined.
struct AdlAdapterHandle;
struct gavra_hw;

// Status numbers: 0 success, small negative numbers for failures, a few positive answers callers
// test for.
#define GAVRA_SUCCESS 0
#define GAVRA_ERR_NVM (-1)
#define GAVRA_ERR_PHY (-2)
#define GAVRA_ERR_CONFIG (-3)
#define GAVRA_ERR_PARAM (-4)
#define GAVRA_ERR_MAC_INIT (-5)
#define GAVRA_ERR_PHY_TYPE (-6)
#define GAVRA_ERR_FIFO_BUSY (-8)
#define GAVRA_ERR_RESET (-9)
#define GAVRA_ERR_MASTER_REQUESTS_PENDING (-10)
#define GAVRA_ERR_HOST_INTERFACE_COMMAND (-11)
#define GAVRA_ERR_SWFW_SYNC (-13)
#define GAVRA_ERR_NOT_SUPPORTED (-14)
#define GAVRA_ERR_MBX (-15)
#define GAVRA_ERR_INVALID_ARGUMENT (-16)
#define GAVRA_ERR_NO_SPACE (-17)
#define GAVRA_ERR_NVM_PBA_SECTION (-18)
// Returned by the iNVM word lookup and the version read when nothing matches. The word read of a
// word with a built-in default does not pass it on; it answers the default instead.
#define GAVRA_ERR_INVM_VALUE_NOT_FOUND (-20)
#define GAVRA_BLK_PHY_RESET 12
// Positive, so it passes a test for negative numbers. The flash-less family's NVM routines return
// it when the NVM acquire fails and compare results against GAVRA_SUCCESS.
#define GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED 13
#define GAVRA_NOT_IMPLEMENTED 14
#define GAVRA_PBA_BUFFER_TOO_SMALL 17
#define GAVRA_ERR_I2C 19

// Trace areas of the controller code.
#define GAVRA_DEBUG_MASK_FAILURE 0x40u
#define GAVRA_DEBUG_MASK_ENTRY 0x10000u

// Six bytes, filled from the three 16-bit NVM words that hold the station address.
#define GAVRA_ETH_ADDR_LEN 6
// The size in 32-bit words of multicast_table_copy in gavra_mac_info.
#define GAVRA_MULTICAST_TABLE_WORDS 128
// Sizes the thermal_sensor array of gavra_mac_info.
#define GAVRA_THERMAL_SENSOR_COUNT 3

// Every type has a fixed number rather than one left to the compiler. The family headers name
// their types by number, such as 18 for the dual-port family and 30 and 31 for the flash-less one.
enum gavra_mac_type : uint32_t {
  gavra_undefined = 0,
  gavra_gvci = 1,
  gavra_gvdo = 2,
  gavra_gveu = 3,
  gavra_gvam = 4,
  gavra_gvfa = 5,
  gavra_gvfa_b = 6,
  gavra_gvge = 7,
  gavra_gvge_b = 8,
  gavra_gvbe = 9,
  gavra_gvbe_b = 10,
  gavra_gvhi = 11,
  gavra_gvhi_b = 12,
  gavra_gvjo = 13,
  gavra_gvjo_b = 14,
  gavra_gvla = 15,
  gavra_gvme = 16,
  gavra_gvvo = 17,
  gavra_gvwulan = 18,
  gavra_oxalan = 19,
  gavra_oxblan = 20,
  gavra_oxclan = 21,
  gavra_sxalan = 22,
  gavra_sxblan = 23,
  gavra_sx_dorn = 24,
  gavra_gvni = 25,
  gavra_gvpo = 26,
  gavra_gvti = 27,
  gavra_gvbo = 28,
  gavra_gvbu = 29,
  gavra_gvxa = 30,
  gavra_gvye = 31,
  gavra_vf = 32,
  gavra_vf_gvbo = 33,
  // One past the last real type, usable as a count of types.
  gavra_num_macs = 34,
};

// PHY types of phy.type.
enum gavra_phy_type : uint32_t {
  gavra_phy_undefined = 0,
  gavra_phy_none = 1,
  gavra_phy_m88 = 2,
  gavra_phy_yopa = 3,
  gavra_phy_yopa_2 = 4,
  gavra_phy_yowe = 5,
  gavra_phy_yopa_3 = 6,
  gavra_phy_yoki = 7,
  gavra_phy_yoru = 8,
  gavra_phy_gvra = 9,
  gavra_phy_gvqu = 10,
  gavra_phy_gvse = 11,
  gavra_phy_gvzi = 12,
  gavra_phy_gvti = 13,
  gavra_phy_vf = 14,
  gavra_phy_gvxa = 15,
};

// Flow-control modes; bit 0 receive pause, bit 1 transmit pause.
#define GAVRA_FC_NONE 0u
#define GAVRA_FC_RX_PAUSE 1u
#define GAVRA_FC_TX_PAUSE 2u
// FULL is the OR of the two pause bits, 1 | 2 = 3; DEFAULT, 0xFF, lies outside those two bits.
#define GAVRA_FC_FULL 3u
#define GAVRA_FC_DEFAULT 0xFFu

// Media types of phy.media_type.
#define GAVRA_MEDIA_UNDEFINED 0u
#define GAVRA_MEDIA_COPPER 1u
#define GAVRA_MEDIA_FIBER 2u
// The flash-less family's LED default picks its SerDes value on this media type and its copper
// value otherwise.
#define GAVRA_MEDIA_INTERNAL_SERDES 3u

// Bus types and speeds of bus.
#define GAVRA_BUS_TYPE_PCI 1u
// Type, speed and width codes go in the fields of the same names in gavra_bus_info; the width
// codes 9 and 10 continue the speed numbering rather than restarting it.
#define GAVRA_BUS_TYPE_PCIX 2u
#define GAVRA_BUS_TYPE_PCI_EXPRESS 3u
#define GAVRA_BUS_TYPE_RESERVED 4u
#define GAVRA_BUS_SPEED_UNKNOWN 0u
#define GAVRA_BUS_SPEED_33 1u
#define GAVRA_BUS_SPEED_66 2u
#define GAVRA_BUS_SPEED_100 3u
#define GAVRA_BUS_SPEED_133 5u
#define GAVRA_BUS_SPEED_2500 6u
#define GAVRA_BUS_SPEED_5000 7u
#define GAVRA_BUS_SPEED_RESERVED 8u
#define GAVRA_BUS_WIDTH_UNKNOWN 0u
#define GAVRA_BUS_WIDTH_32 9u
#define GAVRA_BUS_WIDTH_64 10u

// Each family's set-up fills the slots it implements; since the record starts zero-filled, a slot
// nothing assigns stays null. acquire_swfw_sync and release_swfw_sync take a mask of resource
// bits.
struct gavra_mac_operations {
  int32_t (*init_mac_params)(gavra_hw *hw);
  int32_t (*id_led_init)(gavra_hw *hw);
  int32_t (*blink_led)(gavra_hw *hw);
  bool (*check_mng_mode)(gavra_hw *hw);
  int32_t (*check_for_link)(gavra_hw *hw);
  int32_t (*cleanup_led)(gavra_hw *hw);
  void (*clear_hw_cntrs)(gavra_hw *hw);
  void (*clear_vfta)(gavra_hw *hw);
  int32_t (*get_bus_info)(gavra_hw *hw);
  void (*set_lan_id)(gavra_hw *hw);
  int32_t (*get_link_up_info)(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
  int32_t (*led_on)(gavra_hw *hw);
  int32_t (*led_off)(gavra_hw *hw);
  void (*update_mc_addr_list)(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count);
  int32_t (*reset_hw)(gavra_hw *hw);
  int32_t (*init_hw)(gavra_hw *hw);
  void (*shutdown_serdes)(gavra_hw *hw);
  void (*power_up_serdes)(gavra_hw *hw);
  int32_t (*setup_link)(gavra_hw *hw);
  int32_t (*setup_media_link)(gavra_hw *hw);
  int32_t (*setup_led)(gavra_hw *hw);
  void (*write_vfta)(gavra_hw *hw, uint32_t index, uint32_t value);
  void (*config_collision_dist)(gavra_hw *hw);
  int32_t (*rar_set)(gavra_hw *hw, uint8_t *addr, uint32_t index);
  int32_t (*read_mac_addr)(gavra_hw *hw);
  int32_t (*validate_mdi_setting)(gavra_hw *hw);
  void (*get_mac_addr)(gavra_hw *hw, uint8_t *addr);
  int32_t (*set_obff_timer)(gavra_hw *hw, uint32_t timer);
  int32_t (*get_thermal_sensor_data)(gavra_hw *hw);
  int32_t (*init_thermal_sensor_thresh)(gavra_hw *hw);
  int32_t (*acquire_swfw_sync)(gavra_hw *hw, uint16_t mask);
  void (*release_swfw_sync)(gavra_hw *hw, uint16_t mask);
};
// Every member is a function pointer, so the size counts them: adding or removing a slot breaks
// the build until the count here is changed to match.
static_assert(sizeof(gavra_mac_operations) == 32 * sizeof(void *), "the MAC table has 32 slots");

struct gavra_phy_operations {
  int32_t (*init_phy_params)(gavra_hw *hw);
  int32_t (*acquire)(gavra_hw *hw);
  int32_t (*cfg_on_link_up)(gavra_hw *hw);
  int32_t (*check_polarity)(gavra_hw *hw);
  int32_t (*check_reset_block)(gavra_hw *hw);
  int32_t (*sw_reset)(gavra_hw *hw);
  int32_t (*force_speed_duplex)(gavra_hw *hw);
  int32_t (*get_cfg_done)(gavra_hw *hw);
  int32_t (*get_cable_length)(gavra_hw *hw);
  int32_t (*get_phy_info)(gavra_hw *hw);
  int32_t (*set_page)(gavra_hw *hw, uint16_t page);
  int32_t (*read_reg)(gavra_hw *hw, uint32_t offset, uint16_t *data);
  int32_t (*read_reg_locked)(gavra_hw *hw, uint32_t offset, uint16_t *data);
  int32_t (*read_reg_page)(gavra_hw *hw, uint32_t offset, uint16_t *data);
  void (*release)(gavra_hw *hw);
  int32_t (*hw_reset)(gavra_hw *hw);
  int32_t (*set_d0_lplu_state)(gavra_hw *hw, bool active);
  int32_t (*set_d3_lplu_state)(gavra_hw *hw, bool active);
  int32_t (*write_reg)(gavra_hw *hw, uint32_t offset, uint16_t data);
  int32_t (*write_reg_locked)(gavra_hw *hw, uint32_t offset, uint16_t data);
  int32_t (*write_reg_page)(gavra_hw *hw, uint32_t offset, uint16_t data);
  void (*power_up)(gavra_hw *hw);
  void (*power_down)(gavra_hw *hw);
  int32_t (*read_i2c_byte)(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data);
  int32_t (*write_i2c_byte)(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);
};
static_assert(sizeof(gavra_phy_operations) == 25 * sizeof(void *), "the PHY table has 25 slots");

// One NVM area carried across an image update; the gigabit adapter module knows the record as
// gavra_protected_block.
struct gavra_nvm_block {
  uint32_t word_address;
  uint32_t block_type;
  bool is_pointer;
  uint32_t pointer_offset;
  uint32_t block_size;
  uint16_t mask;
  uint16_t *data;
};
using gavra_protected_block = gavra_nvm_block;

// Offsets and counts are in 16-bit NVM words. During checksum validation the flash-less family
// replaces read with the register-level reader. A read made inside the validation then does not
// take the NVM again.
struct gavra_nvm_operations {
  int32_t (*init_nvm_params)(gavra_hw *hw);
  int32_t (*acquire)(gavra_hw *hw);
  int32_t (*read)(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
  void (*release)(gavra_hw *hw);
  void (*reload)(gavra_hw *hw);
  int32_t (*update_nvm_checksum)(gavra_hw *hw);
  int32_t (*valid_led_default)(gavra_hw *hw, uint16_t *data);
  int32_t (*validate_nvm_checksum)(gavra_hw *hw);
  int32_t (*write)(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
  int32_t (*get_protected_block_size)(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image, uint32_t image_words);
  int32_t (*get_protected_blocks)(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t *block_count,
                                  uint32_t block_type_mask, uint16_t *image, uint32_t image_words);
  int32_t (*read_protected_blocks)(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count, uint16_t *image,
                                   uint32_t image_words);
  int32_t (*write_protected_blocks)(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count, uint16_t *image,
                                    uint32_t image_words);
};
static_assert(sizeof(gavra_nvm_operations) == 13 * sizeof(void *), "the NVM table has 13 slots");

struct gavra_mbx_operations {
  int32_t (*init_mbx_params)(gavra_hw *hw);
  int32_t (*read)(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
  int32_t (*write)(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
  int32_t (*read_posted)(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
  int32_t (*write_posted)(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
  int32_t (*check_for_msg)(gavra_hw *hw, uint16_t mbx_id);
  int32_t (*check_for_ack)(gavra_hw *hw, uint16_t mbx_id);
  int32_t (*check_for_rst)(gavra_hw *hw, uint16_t mbx_id);
};
static_assert(sizeof(gavra_mbx_operations) == 8 * sizeof(void *), "the mailbox table has 8 slots");

struct gavra_thermal_sensor {
  uint8_t location;
  uint8_t temp;
  uint8_t caution_thresh;
  uint8_t max_op_thresh;
};

struct gavra_mac_info {
  gavra_mac_operations ops;
  uint8_t addr[GAVRA_ETH_ADDR_LEN];
  uint8_t permanent_addr[GAVRA_ETH_ADDR_LEN];
  gavra_mac_type type;
  uint32_t collisions_since_update;
  uint32_t led_control_default;
  uint32_t led_control_mode1;
  uint32_t led_control_mode2;
  uint32_t multicast_hash_mode;
  uint32_t packets_since_update;
  uint32_t tx_config_word;
  uint16_t ifs_current;
  uint16_t ifs_maximum;
  uint16_t ifs_minimum;
  uint16_t ifs_ratio;
  uint16_t ifs_step;
  uint16_t multicast_table_size;
  uint16_t unicast_table_size;
  uint32_t multicast_table_copy[GAVRA_MULTICAST_TABLE_WORDS];
  uint16_t receive_address_count;
  uint8_t forced_speed_duplex;
  bool adaptive_ifs;
  bool has_firmware_semaphore;
  bool manageability_valid;
  bool alert_firmware_present;
  bool autoneg;
  bool autoneg_failed;
  bool skip_init_hw_bits;
  bool link_check_pending;
  bool ifs_active;
  uint32_t serdes_state;
  bool serdes_has_link;
  bool tx_packet_filtering;
  bool device_id_quirk;
  uint32_t max_frame_size;
  gavra_thermal_sensor thermal_sensor[GAVRA_THERMAL_SENSOR_COUNT];
};

struct gavra_fc_info {
  uint32_t high_watermark;
  uint32_t low_watermark;
  uint16_t pause_time;
  uint16_t refresh_time;
  bool send_xon;
  uint32_t current_mode;
  uint32_t requested_mode;
};

struct gavra_phy_info {
  gavra_phy_operations ops;
  uint32_t type;
  uint32_t local_receiver_status;
  uint32_t remote_receiver_status;
  uint32_t master_slave;
  uint32_t previous_master_slave;
  uint32_t cable_polarity;
  uint32_t veloshift;
  uint32_t addr;
  uint32_t id;
  uint32_t reset_delay_us;
  uint32_t revision;
  uint32_t media_type;
  uint16_t autoneg_advertised;
  uint16_t autoneg_mask;
  uint16_t cable_length;
  uint16_t max_cable_length;
  uint16_t min_cable_length;
  uint8_t mdix;
  bool disable_polarity_correction;
  bool is_mdix;
  bool polarity_correction;
  bool reset_disable;
  bool speed_downgraded;
  bool wait_for_autoneg;
};

struct gavra_nvm_info {
  gavra_nvm_operations ops;
  // The flash-less family sets this to GAVRA_NVM_TYPE_FLASH or GAVRA_NVM_TYPE_INVM, by whether a
  // flash is detected.
  uint32_t type;
  uint32_t kind_override;
  uint32_t flash_bank_size;
  uint32_t flash_base_addr;
  uint32_t write_delay_ms;
  // In the flash-less family this bounds shadow-RAM writes, together with the register's reach. It
  // also sets how often the hardware-semaphore take polls: word_size + 1 times per phase.
  uint16_t word_size;
  uint16_t delay_usec;
  uint16_t address_bits;
  uint16_t opcode_bits;
  uint16_t page_size;
};

struct gavra_bus_info {
  uint32_t type;
  uint32_t speed;
  uint32_t width;
  uint16_t func;
  uint16_t saved_pci_command;
};

struct gavra_mbx_info {
  gavra_mbx_operations ops;
  uint32_t messages_sent;
  uint32_t messages_received;
  uint32_t acks;
  uint32_t requests;
  uint32_t resets;
  uint32_t timeout;
  uint32_t usec_delay;
  uint16_t size;
};

// Private state of the families that keep some; each family adds its member as it lands. The
// chipset-integrated LAN family's record, with its 2048-word shadow copy of the NVM, is the
// largest, so the union is sized for it from the start.
#define GAVRA_SHADOW_RAM_WORDS 2048
// The virtual function's sticky copy of the one-shot bits of its mailbox control register.
struct gavra_family_data_vf {
  uint32_t vf_sticky_bits;
};
// The PCI family with the integrated PHY: its DSP/FFE adjustment state, the type-11 transmit FIFO
// position and the switches callers turn on.
struct gavra_family_data_gvbe {
  uint32_t dsp_config;
  uint32_t ffe_config;
  uint32_t tx_fifo_head;
  uint32_t tx_fifo_start;
  uint32_t tx_fifo_size;
  uint16_t ttl_counter;
  uint16_t saved_reg20;
  bool init_script_enabled;
  bool ttl_workaround_enabled;
};
// The early copper/fiber family: TBI compatibility (bit 0 on, bit 1 store-bad-packets on).
struct gavra_family_data_gvdo {
  uint32_t tbi_compatibility;
  bool fair_dma;
  bool init_phy_disabled;
};
struct gavra_shadow_ram {
  uint16_t value;
  bool modified;
};
struct gavra_family_data_oxalan {
  bool lock_loss_workaround;
  gavra_shadow_ram shadow_ram[GAVRA_SHADOW_RAM_WORDS];
  bool k1_from_nvm;
  bool eee_off;
  uint16_t partner_eee_ability;
};
// Only the member of the adapter's own family is meaningful. reserved holds the union at no less
// than 2048 × 4 + 64 = 8256 bytes. Any member that fits in that room therefore leaves the union's
// size as it is.
union gavra_family_data {
  // The flash-less family uses this member too, as it runs the server family's set-up; its
  // one-time SMBI force-clear flag is kept here.
  gavra_family_data_gvni gvni;
  gavra_family_data_vf vf;
  uint8_t reserved[GAVRA_SHADOW_RAM_WORDS * 4 + 64];
  gavra_family_data_gvbe gvbe;
  gavra_family_data_gvdo gvdo;
  gavra_family_data_oxalan oxalan;
};

// One record per adapter. Every gavra_ routine takes it as its first argument and reaches the
// family's behaviour through the operation tables in mac, phy, nvm and mbx.
struct gavra_hw {
  AdlAdapterHandle *adapter;
  uint64_t reg_base;
  uint64_t flash_reg_base;
  uint64_t io_base;
  gavra_mac_info mac;
  gavra_fc_info fc;
  gavra_phy_info phy;
  gavra_nvm_info nvm;
  gavra_bus_info bus;
  gavra_mbx_info mbx;
  uint8_t manageability_cookie[16];
  // Read through the member of the adapter's family, for example family_data.gvni for the server
  // and flash-less families.
  gavra_family_data family_data;
  // The PCI identity fields; the flash-less family's iNVM read answers NVM words 0x0B to 0x0E with
  // them.
  uint16_t device_id;
  uint16_t subsystem_vendor_id;
  uint16_t subsystem_device_id;
  uint16_t vendor_id;
  uint8_t revision_id;
};
