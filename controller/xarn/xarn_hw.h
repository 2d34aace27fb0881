// The 10 GbE controller code's per-adapter record, its four operation tables, the MAC types and
// the status numbers every xarn_ routine answers with. The adapter module allocates the record
// zero-filled as the first member of its private block, fills the fields marked (module) and runs
// xarn_init_shared_code (xarn_api.h), which fills the tables for the adapter's family.
#pragma once

#include <cstdint>

// Only pointers to the adapter handle appear here, so this header does not need its layout.
struct AdlAdapterHandle;
// Forward-declared because the operation tables and the iterator type take xarn_hw * before the
// record is defined at the end.
struct xarn_hw;
// A protected EEPROM block of the checksum code; its layout belongs to that code.
struct xarn_protected_block;

// Status numbers: 0 success, small negative numbers for failures, and the answer of an API
// function whose slot is empty.
#define XARN_SUCCESS 0
// The failure numbers are not contiguous: -6, -7, -9, -28, -29 and everything from -38 to -99 have
// no name here.
#define XARN_ERR_EEPROM (-1)
#define XARN_ERR_EEPROM_CHECKSUM (-2)
#define XARN_ERR_PHY (-3)
#define XARN_ERR_CONFIG (-4)
#define XARN_ERR_PARAM (-5)
#define XARN_ERR_LINK_SETUP (-8)
#define XARN_ERR_INVALID_MAC_ADDR (-10)
#define XARN_ERR_DEVICE_NOT_SUPPORTED (-11)
#define XARN_ERR_MASTER_REQUESTS_PENDING (-12)
#define XARN_ERR_INVALID_LINK_SETTINGS (-13)
#define XARN_ERR_AUTONEG_NOT_COMPLETE (-14)
#define XARN_ERR_RESET_FAILED (-15)
#define XARN_ERR_SWFW_SYNC (-16)
#define XARN_ERR_PHY_ADDR_INVALID (-17)
#define XARN_ERR_I2C (-18)
#define XARN_ERR_SFP_NOT_SUPPORTED (-19)
#define XARN_ERR_SFP_NOT_PRESENT (-20)
#define XARN_ERR_SFP_NO_INIT_SEQ_PRESENT (-21)
#define XARN_ERR_NO_SAN_ADDR_PTR (-22)
#define XARN_ERR_STEERIX_REINIT_FAILED (-23)
#define XARN_ERR_FW_VERSION (-24)
#define XARN_ERR_NO_SPACE (-25)
#define XARN_ERR_OVERTEMP (-26)
#define XARN_ERR_FC_NOT_NEGOTIATED (-27)
#define XARN_ERR_SFP_SETUP_NOT_COMPLETE (-30)
#define XARN_ERR_PBA_SECTION (-31)
#define XARN_ERR_INVALID_ARGUMENT (-32)
#define XARN_ERR_HOST_INTERFACE_COMMAND (-33)
#define XARN_ERR_PF_NACK (-34)
#define XARN_ERR_BYPASS (-35)
#define XARN_ERR_THERMAL_SENSOR_NOT_SUPPORTED (-36)
#define XARN_ERR_FLASH_WRITE (-37)
#define XARN_ERR_MBX (-100)
// XARN_NOT_IMPLEMENTED is positive. A caller testing status < 0 does not treat an empty slot as a
// failure, while one testing != XARN_SUCCESS does.
#define XARN_NOT_IMPLEMENTED 0x7FFFFFFF

// Trace areas of the controller code: entry traces, and errors and diagnostics.
#define XARN_DEBUG_MASK_ENTRY 0x10000u
// xarn_fc.cpp prints all its messages under this mask, not only errors; the resolved flow-control
// mode is printed here as well.
#define XARN_DEBUG_MASK_FAILURE 0x40u

// Size of each of the three addresses in xarn_mac_info.
#define XARN_ETH_ADDR_LEN 6
// 128 words of 32 bits, so the multicast shadow holds 4096 bits.
#define XARN_MULTICAST_TABLE_WORDS 128
// Length of the per-class water-mark arrays; xarn_fc.cpp loops over classes 0 to 7.
#define XARN_TRAFFIC_CLASSES 8
// Length of mac.thermal_sensors.
#define XARN_THERMAL_SENSOR_COUNT 3

// MAC types of mac.type; each virtual function follows its physical function's type.
enum xarn_mac_type : uint32_t {
  // 0 is the value a zero-filled record starts with.
  xarn_mac_unknown = 0,
  xarn_mac_xvam = 1,
  xarn_mac_xvbe = 2,
  // Each virtual-function type is its physical function's value plus one (2/3, 4/5, 6/7); xvam has
  // no virtual-function value.
  xarn_mac_xvbe_vf = 3,
  xarn_mac_xvdo = 4,
  xarn_mac_xvdo_vf = 5,
  xarn_mac_xveu = 6,
  xarn_mac_xveu_vf = 7,
};

// Link-speed bits of every speed argument and result.
#define XARN_LINK_SPEED_UNKNOWN 0u
// The speeds are separate bits, so a set of speeds can be ORed into one word. xarn_fc.cpp compares
// a single result for equality with 1GB_FULL.
#define XARN_LINK_SPEED_100_FULL 0x08u
#define XARN_LINK_SPEED_1GB_FULL 0x20u
#define XARN_LINK_SPEED_10GB_FULL 0x80u

// Media types of phy.media_type (the get_media_type answer).
#define XARN_MEDIA_TYPE_UNKNOWN 0u
// xarn_fc.cpp treats only FIBER and FIBER_RATE_SELECT as fibre; the other fibre values get no
// flow-control negotiation there.
#define XARN_MEDIA_TYPE_FIBER 1u
#define XARN_MEDIA_TYPE_FIBER_RATE_SELECT 2u
#define XARN_MEDIA_TYPE_FIBER_QSFP 3u
#define XARN_MEDIA_TYPE_FIBER_SECOND 4u
#define XARN_MEDIA_TYPE_COPPER 5u
#define XARN_MEDIA_TYPE_BACKPLANE 6u
#define XARN_MEDIA_TYPE_FIBER_THIRD 7u

// Flow-control modes of fc.current_mode and fc.requested_mode.
enum xarn_fc_mode : uint32_t {
  // rx_pause (1) and tx_pause (2) are separate bits and full (3) is both, so transmit is tested as
  // bit 1. default (4) is only a request, and xarn_setup_fc rewrites it to full.
  xarn_fc_none = 0,
  xarn_fc_rx_pause = 1,
  xarn_fc_tx_pause = 2,
  xarn_fc_full = 3,
  xarn_fc_default = 4,
};

// EEPROM kinds of eeprom.type.
#define XARN_EEPROM_UNINITIALIZED 0u
// UNINITIALIZED is 0, the value a zero-filled record starts with.
#define XARN_EEPROM_SPI 1u
#define XARN_EEPROM_FLASH 2u
#define XARN_EEPROM_NONE 3u

// Bus values of bus.
#define XARN_BUS_TYPE_PCI_EXPRESS 3u
// Width values equal the lane count. Unknown speed and width are both 0, so a zero-filled record
// reads as unknown.
#define XARN_BUS_SPEED_UNKNOWN 0u
#define XARN_BUS_SPEED_2500 2500u
#define XARN_BUS_SPEED_5000 5000u
#define XARN_BUS_SPEED_8000 8000u
#define XARN_BUS_WIDTH_UNKNOWN 0u
#define XARN_BUS_WIDTH_PCIE_X1 1u
#define XARN_BUS_WIDTH_PCIE_X2 2u
#define XARN_BUS_WIDTH_PCIE_X4 4u
#define XARN_BUS_WIDTH_PCIE_X8 8u

// mac.mac_flags: a second MAC reset is required (the master disable did not finish).
#define XARN_FLAGS_DOUBLE_RESET_REQUIRED 0x01u

// The next address of a caller's list: returns it, moves the cursor on and tells the pool.
typedef uint8_t *(*xarn_mc_addr_itr)(xarn_hw *hw, uint8_t **cursor, uint32_t *pool);

struct xarn_mac_ops {
  // Slots are called with the record they belong to; a slot that is not filled stays null in the
  // zero-filled record.
  int32_t (*init_hw)(xarn_hw *hw);
  int32_t (*reset_hw)(xarn_hw *hw);
  int32_t (*start_hw)(xarn_hw *hw);
  int32_t (*clear_hw_cntrs)(xarn_hw *hw);
  void (*enable_relaxed_ordering)(xarn_hw *hw);
  uint32_t (*get_media_type)(xarn_hw *hw);
  uint32_t (*get_supported_physical_layer)(xarn_hw *hw);
  int32_t (*get_mac_addr)(xarn_hw *hw, uint8_t *addr);
  int32_t (*get_san_mac_addr)(xarn_hw *hw, uint8_t *addr);
  int32_t (*set_san_mac_addr)(xarn_hw *hw, uint8_t *addr);
  int32_t (*get_device_caps)(xarn_hw *hw, uint16_t *caps);
  int32_t (*get_wwn_prefix)(xarn_hw *hw, uint16_t *wwnn_prefix, uint16_t *wwpn_prefix);
  int32_t (*get_fcoe_boot_status)(xarn_hw *hw, uint16_t *status);
  int32_t (*stop_adapter)(xarn_hw *hw);
  int32_t (*get_bus_info)(xarn_hw *hw);
  void (*set_lan_id)(xarn_hw *hw);
  int32_t (*read_analog_reg8)(xarn_hw *hw, uint32_t reg, uint8_t *value);
  int32_t (*write_analog_reg8)(xarn_hw *hw, uint32_t reg, uint8_t value);
  int32_t (*setup_sfp)(xarn_hw *hw);
  int32_t (*enable_rx_dma)(xarn_hw *hw, uint32_t rxctrl);
  int32_t (*disable_sec_rx_path)(xarn_hw *hw);
  int32_t (*enable_sec_rx_path)(xarn_hw *hw);
  int32_t (*acquire_swfw_sync)(xarn_hw *hw, uint16_t mask);
  void (*release_swfw_sync)(xarn_hw *hw, uint16_t mask);
  void (*disable_tx_laser)(xarn_hw *hw);
  void (*enable_tx_laser)(xarn_hw *hw);
  void (*flap_tx_laser)(xarn_hw *hw);
  int32_t (*setup_link)(xarn_hw *hw, uint32_t speed, bool wait);
  int32_t (*check_link)(xarn_hw *hw, uint32_t *speed, bool *link_up, bool wait);
  int32_t (*get_link_capabilities)(xarn_hw *hw, uint32_t *speed, bool *autoneg);
  void (*set_packet_buffer_split)(xarn_hw *hw, uint32_t buffers, uint32_t headroom, uint32_t strategy);
  int32_t (*led_on)(xarn_hw *hw, uint32_t index);
  int32_t (*led_off)(xarn_hw *hw, uint32_t index);
  int32_t (*blink_led_start)(xarn_hw *hw, uint32_t index);
  int32_t (*blink_led_stop)(xarn_hw *hw, uint32_t index);
  int32_t (*set_rar)(xarn_hw *hw, uint32_t index, uint8_t *addr, uint32_t pool, uint32_t enable);
  int32_t (*set_uc_addr)(xarn_hw *hw, uint32_t index, uint8_t *addr);
  int32_t (*clear_rar)(xarn_hw *hw, uint32_t index);
  int32_t (*insert_mac_addr)(xarn_hw *hw, uint8_t *addr, uint32_t pool);
  int32_t (*set_poolset)(xarn_hw *hw, uint32_t index, uint32_t pool);
  int32_t (*set_poolset_san_mac)(xarn_hw *hw, uint32_t pool);
  int32_t (*clear_poolset)(xarn_hw *hw, uint32_t index, uint32_t pool);
  int32_t (*init_rx_addrs)(xarn_hw *hw);
  int32_t (*update_uc_addr_list)(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next);
  int32_t (*update_mc_addr_list)(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next,
                                 bool clear);
  int32_t (*enable_mc)(xarn_hw *hw);
  int32_t (*disable_mc)(xarn_hw *hw);
  int32_t (*clear_vfta)(xarn_hw *hw);
  int32_t (*set_vfta)(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on);
  int32_t (*set_vlvf)(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on, bool *vfta_changed);
  int32_t (*init_uta_tables)(xarn_hw *hw);
  void (*set_mac_spoof_check)(xarn_hw *hw, bool enable, uint32_t pool);
  void (*set_vlan_spoof_check)(xarn_hw *hw, bool enable, uint32_t pool);
  int32_t (*fc_enable)(xarn_hw *hw);
  int32_t (*set_fw_drv_ver)(xarn_hw *hw, uint8_t major, uint8_t minor, uint8_t build, uint8_t sub);
  int32_t (*get_thermal_sensor_data)(xarn_hw *hw);
  int32_t (*init_thermal_sensor_thresh)(xarn_hw *hw);
  int32_t (*bypass_rw)(xarn_hw *hw, uint32_t command, uint32_t *reply);
  bool (*bypass_check_response)(uint32_t command, uint32_t reply);
  int32_t (*bypass_set)(xarn_hw *hw, uint32_t command, uint32_t field_mask, uint32_t value);
  int32_t (*bypass_rd_eep)(xarn_hw *hw, uint32_t address, uint8_t *value);
  int32_t (*dmac_config)(xarn_hw *hw);
  int32_t (*dmac_update_tcs)(xarn_hw *hw);
  int32_t (*dmac_config_tcs)(xarn_hw *hw);
  void (*get_priority_tc_map)(xarn_hw *hw, uint8_t *map);
};
// Pins the table's layout: adding or removing a slot breaks the build until the count changes. It
// assumes every function pointer has the size of void *.
static_assert(sizeof(xarn_mac_ops) == 65 * sizeof(void *), "the MAC table has 65 slots");

struct xarn_phy_ops {
  int32_t (*identify)(xarn_hw *hw);
  int32_t (*identify_module)(xarn_hw *hw);
  int32_t (*init)(xarn_hw *hw);
  int32_t (*reset)(xarn_hw *hw);
  // xarn_fc.cpp checks this slot, and write_reg, for null before touching the copper
  // advertisement. A null read_reg leaves both advertisements 0, so negotiation fails.
  int32_t (*read_reg)(xarn_hw *hw, uint32_t reg, uint32_t device_type, uint16_t *value);
  int32_t (*write_reg)(xarn_hw *hw, uint32_t reg, uint32_t device_type, uint16_t value);
  int32_t (*read_reg_mdi)(xarn_hw *hw, uint32_t reg, uint32_t device_type, uint16_t *value);
  int32_t (*write_reg_mdi)(xarn_hw *hw, uint32_t reg, uint32_t device_type, uint16_t value);
  int32_t (*setup_link)(xarn_hw *hw);
  int32_t (*setup_link_speed)(xarn_hw *hw, uint32_t speed, bool wait);
  int32_t (*check_link)(xarn_hw *hw, uint32_t *speed, bool *link_up);
  int32_t (*get_firmware_version)(xarn_hw *hw, uint16_t *version);
  int32_t (*read_i2c_byte)(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t *value);
  int32_t (*write_i2c_byte)(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t value);
  int32_t (*read_i2c_sff8472)(xarn_hw *hw, uint8_t offset, uint8_t *value);
  int32_t (*read_i2c_eeprom)(xarn_hw *hw, uint8_t offset, uint8_t *value);
  int32_t (*write_i2c_eeprom)(xarn_hw *hw, uint8_t offset, uint8_t value);
  void (*i2c_bus_clear)(xarn_hw *hw);
  int32_t (*check_overtemp)(xarn_hw *hw);
};
// The same layout guard as the MAC table, applied to the PHY table.
static_assert(sizeof(xarn_phy_ops) == 19 * sizeof(void *), "the PHY table has 19 slots");

struct xarn_eeprom_ops {
  int32_t (*init_params)(xarn_hw *hw);
  int32_t (*read)(xarn_hw *hw, uint16_t offset, uint16_t *value);
  int32_t (*read_buffer)(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer);
  int32_t (*write)(xarn_hw *hw, uint16_t offset, uint16_t value);
  int32_t (*write_buffer)(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer);
  int32_t (*validate_checksum)(xarn_hw *hw, uint16_t *checksum);
  int32_t (*update_checksum)(xarn_hw *hw);
  int32_t (*calc_checksum)(xarn_hw *hw);
  // buffer and size describe an image, the caller's copy of the EEPROM. Blocks are passed only by
  // pointer, since their type is incomplete here.
  int32_t (*get_protected_block_size)(xarn_hw *hw, xarn_protected_block *block, uint16_t *buffer, uint32_t size);
  int32_t (*get_protected_blocks)(xarn_hw *hw, xarn_protected_block *blocks, uint16_t *count, uint32_t kind_mask,
                                  uint16_t *buffer, uint32_t size);
  int32_t (*read_protected_blocks)(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count, uint16_t *buffer,
                                   uint32_t size);
  int32_t (*write_protected_blocks)(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count, uint16_t *buffer,
                                    uint32_t size);
};
static_assert(sizeof(xarn_eeprom_ops) == 12 * sizeof(void *), "the EEPROM table has 12 slots");

struct xarn_mbx_ops {
  void (*init_params)(xarn_hw *hw);
  int32_t (*read)(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
  int32_t (*write)(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
  int32_t (*read_posted)(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
  int32_t (*write_posted)(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
  int32_t (*check_for_msg)(xarn_hw *hw, uint16_t mbx_id);
  int32_t (*check_for_ack)(xarn_hw *hw, uint16_t mbx_id);
  int32_t (*check_for_rst)(xarn_hw *hw, uint16_t mbx_id);
};
static_assert(sizeof(xarn_mbx_ops) == 8 * sizeof(void *), "the mailbox table has 8 slots");

struct xarn_thermal_sensor {
  uint8_t location;
  // Readings and thresholds are single bytes, so each lies in 0-255.
  uint8_t temperature;
  uint8_t caution_threshold;
  uint8_t max_operating_threshold;
};

// DMA coalescing of the newest family.
struct xarn_dmac_settings {
  uint16_t watchdog_timer;
  bool fcoe_enabled;
  uint32_t link_speed;
  uint8_t fcoe_tc;
  uint8_t num_tcs;
};

struct xarn_mac_info {
  xarn_mac_ops ops;
  uint32_t type;
  uint8_t current_addr[XARN_ETH_ADDR_LEN];
  uint8_t permanent_addr[XARN_ETH_ADDR_LEN];
  uint8_t san_mac_addr[XARN_ETH_ADDR_LEN];
  uint16_t wwnn_prefix;
  uint16_t wwpn_prefix;
  uint32_t multicast_table_shadow[XARN_MULTICAST_TABLE_WORDS];
  uint32_t mc_filter_type;
  uint32_t multicast_table_size;
  uint32_t vlan_filter_table_size;
  uint32_t rar_count;
  uint32_t rar_high_water;
  uint32_t rx_packet_buffer_size;
  uint32_t max_tx_queues;
  uint32_t max_rx_queues;
  uint32_t saved_link_control;
  // On backplane, xarn_setup_fc stores each value it writes to AUTOC here right after the write,
  // so this field holds the register's last value written on that path.
  uint32_t cached_link_control;
  // A uint8_t, so the index is at most 255.
  uint8_t san_mac_rar_index;
  bool vf_link_stale;
  uint32_t saved_link_control2;
  uint16_t max_msix_vectors;
  bool link_settings_saved;
  bool laser_flap_pending;
  // Holds XARN_FLAGS_DOUBLE_RESET_REQUIRED.
  uint8_t mac_flags;
  xarn_thermal_sensor thermal_sensors[XARN_THERMAL_SENSOR_COUNT];
  bool thermal_sensor_present;
  bool skip_eeprom_semaphore;
  bool limited_platform;
  xarn_dmac_settings dmac;
  uint32_t mc_addr_count;
  uint32_t rar_used_count;
  uint32_t mta_in_use;
  uint32_t uc_overflow_count;
  bool user_promisc;
};

struct xarn_fc_info {
  // Indexed by traffic class, and a high_water of 0 marks the class unused. When transmit pause is
  // on, xarn_fc_enable_generic requires 0 < low_water < high_water for each used class. Both
  // values are shifted left by 10 when written.
  uint32_t high_water[XARN_TRAFFIC_CLASSES];
  uint32_t low_water[XARN_TRAFFIC_CLASSES];
  // At 16 bits, pause_time × 0x00010001 fits a 32-bit timer exactly: 0xFFFF gives 0xFFFFFFFF. A
  // value of 0 is rejected by xarn_fc_enable_generic.
  uint16_t pause_time;
  // Makes xarn_setup_fc refuse rx_pause and clear the 1 Gb/s auto-negotiation timeout enable.
  bool strict_ieee;
  // When true, xarn_fc_autoneg skips negotiation and current_mode is copied from requested_mode.
  bool disable_fc_autoneg;
  // Written by xarn_fc_autoneg: true only when a per-medium negotiation returned success.
  bool fc_was_autonegged;
  // A plain uint32_t rather than xarn_fc_mode, so any value can be stored. xarn_setup_fc and
  // xarn_fc_enable_generic reject values they do not handle with XARN_ERR_CONFIG.
  uint32_t current_mode;
  uint32_t requested_mode;
};

struct xarn_phy_info {
  xarn_phy_ops ops;
  uint32_t type;
  uint32_t addr;
  uint32_t id;
  uint32_t sfp_type;
  bool sfp_setup_needed;
  uint32_t revision;
  // Chooses every medium branch in xarn_fc.cpp: fibre, copper, backplane or none of them.
  uint32_t media_type;
  bool skip_phy_reset;
  uint32_t autoneg_advertised;
  uint32_t veloshift;
  bool veloshift_active;
  bool multispeed_fiber;
  bool reset_despite_overtemp;
  bool shared_i2c_bus;
};

struct xarn_eeprom_info {
  xarn_eeprom_ops ops;
  uint32_t type;
  uint32_t semaphore_delay;
  // 16-bit like the offsets the EEPROM operations take, so the size is at most 65535 words.
  uint16_t word_size;
  uint16_t address_bits;
  uint16_t word_page_size;
};

struct xarn_bus_info {
  uint32_t speed;
  uint32_t width;
  uint32_t type;
  uint16_t func;
  uint16_t lan_id;
};

struct xarn_mbx_stats {
  uint32_t msgs_tx;
  uint32_t msgs_rx;
  uint32_t acks;
  uint32_t reqs;
  uint32_t rsts;
};

struct xarn_mbx_info {
  xarn_mbx_ops ops;
  xarn_mbx_stats stats;
  uint32_t timeout;
  uint32_t usec_delay;
  uint32_t v2p_mailbox;
  uint16_t size;
};

struct xarn_hw {
  uint64_t register_base;      // (module) the mapped register window; the code never uses it
  AdlAdapterHandle *adapter;   // (module) every register and configuration access goes through it
  xarn_mac_info mac;
  xarn_fc_info fc;
  xarn_phy_info phy;
  xarn_eeprom_info eeprom;
  xarn_bus_info bus;
  xarn_mbx_info mbx;
  // xarn_device_supports_autoneg_fc compares this against its list of copper device ids.
  uint16_t device_id;            // (module)
  uint16_t vendor_id;            // (module)
  uint16_t subsystem_device_id;  // (module)
  uint16_t subsystem_vendor_id;  // (module)
  uint8_t revision_id;           // (module)
  bool adapter_stopped;          // (module) before init; then set by every stop, cleared by every start
  uint32_t api_version;
  bool reset_without_link_test;  // (module)
  bool allow_unsupported_sfp;
  bool keep_link_for_firmware;
  bool keep_link_on_power_down;
};
