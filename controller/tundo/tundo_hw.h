// The first-generation 10 GbE controller code: the per-adapter record, the controller's registers
// and the routines that know them (MAC reset, hardware initialisation, optics identification,
// clause-45 MDIO, receive addresses, multicast and VLAN tables, flow control, link, loopback, LED,
// bus information, counters). The serial EEPROM and its cached image are tundo_eeprom.h.
//
// Every register access goes through the adapter library's register calls with the handle kept
// in the record, so memory or I/O access follows the adapter module's choice. Routines answer
// booleans and values, never status numbers; traces go to the adapter library's debug output.
#pragma once

#include <cstdint>

struct AdlAdapterHandle;

// Trace areas of the controller code.
#define TUNDO_DEBUG_MASK_FAILURE 0x40u
#define TUNDO_DEBUG_MASK_ENTRY 0x10000u

#define TUNDO_ETH_ADDR_LEN 6
#define TUNDO_EEPROM_WORDS 64
#define TUNDO_RAR_ENTRIES 3  // 0 the station address, 1 and 2 multicast addresses
#define TUNDO_MTA_REGISTERS 128
#define TUNDO_VFTA_REGISTERS 128
#define TUNDO_STATISTICS_REGISTERS 60

// Registers (byte offsets in the register window).
#define TUNDO_CONTROL0 0x0000u
#define TUNDO_CONTROL1 0x0008u
#define TUNDO_STATUS 0x0010u
#define TUNDO_EEPROM_CONTROL 0x0018u
#define TUNDO_INTERRUPT_CAUSE 0x0080u
#define TUNDO_INTERRUPT_MASK_SET 0x0090u
#define TUNDO_INTERRUPT_MASK_CLEAR 0x0098u
#define TUNDO_RECEIVE_CONTROL 0x0100u
#define TUNDO_FC_LOW_THRESHOLD 0x0108u
#define TUNDO_FC_HIGH_THRESHOLD 0x0110u
#define TUNDO_RAR_LOW(n) (0x0180u + 8u * (n))
#define TUNDO_RAR_HIGH(n) (0x0184u + 8u * (n))
#define TUNDO_MTA(n) (0x0200u + 4u * (n))
#define TUNDO_VFTA(n) (0x0400u + 4u * (n))
#define TUNDO_TRANSMIT_CONTROL 0x0600u
#define TUNDO_PAUSE_TIME 0x0640u
#define TUNDO_XPCSS 0x0720u
#define TUNDO_MDIO_COMMAND 0x0758u
#define TUNDO_MDIO_DATA 0x0760u
#define TUNDO_LINK_FAULTS_B 0x2188u
#define TUNDO_LINK_FAULTS_A 0x2190u
#define TUNDO_MAC_CONTROL 0x4050u

// Control 0.
#define TUNDO_CONTROL0_LINK_RESET 0x00000008u
#define TUNDO_CONTROL0_MAC_LOOPBACK 0x00000020u
#define TUNDO_CONTROL0_NO_FLOW_CONTROL 0x00000080u
#define TUNDO_CONTROL0_LED_OFF 0x00040000u
#define TUNDO_CONTROL0_GLOBAL_RESET 0x04000000u
#define TUNDO_CONTROL0_RX_PAUSE 0x08000000u
#define TUNDO_CONTROL0_TX_PAUSE 0x10000000u
// What the MAC reset writes: the global reset with the control bits it starts from.
#define TUNDO_CONTROL0_MAC_RESET 0x07F40000u
// Control 1.
#define TUNDO_CONTROL1_EEPROM_RESET 0x00002000u
// Status.
#define TUNDO_STATUS_LINK_UP 0x00000002u
#define TUNDO_STATUS_PCI_66MHZ 0x00000800u
#define TUNDO_STATUS_BUS64 0x00001000u
#define TUNDO_STATUS_PCIX_MODE 0x00002000u
#define TUNDO_STATUS_PCIX_SPEED_SHIFT 14u
#define TUNDO_STATUS_PCIX_SPEED_MASK 0x3u
// EEPROM/flash control: the serial EEPROM's pins.
#define TUNDO_EEPROM_CLOCK 0x1u
#define TUNDO_EEPROM_SELECT 0x2u
#define TUNDO_EEPROM_DATA_IN 0x4u
#define TUNDO_EEPROM_DATA_OUT 0x8u
#define TUNDO_INTERRUPT_ALL 0xFFFFFFFFu
#define TUNDO_RECEIVE_ENABLE 0x2u
#define TUNDO_TRANSMIT_ENABLE 0x2u
#define TUNDO_FC_THRESHOLD_FLAG 0x80000000u
#define TUNDO_RAR_VALID 0x80000000u
#define TUNDO_XPCSS_LANES_ALIGNED 0x1000u
#define TUNDO_MAC_CONTROL_LOOPBACK 0x400u

// MDIO command: register in bits 0-15, device from bit 16, port from bit 21, then the cycle.
#define TUNDO_MDIO_DEVICE_SHIFT 16u
#define TUNDO_MDIO_PORT_SHIFT 21u
#define TUNDO_MDIO_BUSY 0x40000000u
#define TUNDO_MDIO_ADDRESS_CYCLE 0x40000000u
#define TUNDO_MDIO_WRITE_CYCLE 0x44000000u
#define TUNDO_MDIO_READ_CYCLE 0x48000000u
#define TUNDO_MDIO_READ_DATA_SHIFT 16u
#define TUNDO_MDIO_POLLS 10u
#define TUNDO_MDIO_POLL_US 10u
// The optics: PMA/PMD device 1 at port 0; register 0 bit 15 resets them; the vendor name of the
// optics' information block from register 0x803A, one character a register.
#define TUNDO_OPTICS_PORT 0u
#define TUNDO_MDIO_DEVICE_PMA 1u
#define TUNDO_MDIO_DEVICE_PCS 3u
#define TUNDO_MDIO_DEVICE_PHY_XS 4u
#define TUNDO_PMA_CONTROL 0x0000u
#define TUNDO_PMA_CONTROL_RESET 0x8000u
#define TUNDO_XPAK_VENDOR_NAME 0x803Au
#define TUNDO_XPAK_VENDOR "BRENZ"
#define TUNDO_XPAK_VENDOR_LENGTH 5u

// Device IDs the EEPROM image names (word 13), one per kind of optics.
#define TUNDO_DEVICE_ID_QOMA 0x1048u
#define TUNDO_DEVICE_ID_QOMB_QOMC 0x1A48u
#define TUNDO_DEVICE_ID_QOMD 0x1B48u

// Link reset: attempts, the 8-bit poll budget's start and the time between polls.
#define TUNDO_LINK_RESET_ATTEMPTS 8u
#define TUNDO_LINK_RESET_FIRST_POLLS 8u
#define TUNDO_LINK_RESET_POLL_US 13u
// Bad-link check: fault counts above this many since the last check.
#define TUNDO_BAD_LINK_FAULTS 250u

#define TUNDO_MAC_RESET_WAIT_MS 1u
#define TUNDO_EEPROM_RESET_WAIT_MS 10u
#define TUNDO_STOP_WAIT_MS 10u

enum tundo_phy_type : uint32_t {
  tundo_phy_none = 0,
  tundo_phy_qomc = 1,
  tundo_phy_qomd = 2,
  tundo_phy_qomb = 3,
  tundo_phy_qoma = 4,
};

enum tundo_fc_type : uint32_t {
  tundo_fc_none = 0,
  tundo_fc_rx_pause = 1,
  tundo_fc_tx_pause = 2,
  tundo_fc_full = 3,
};
// Flow-control types with this bit send pause frames and so program the thresholds.
#define TUNDO_FC_SENDS_PAUSE 0x2u

enum tundo_loopback_mode : uint32_t {
  tundo_lbm_none = 0,
  tundo_lbm_mac = 1,
  tundo_lbm_invalid = 255,
};

// Bus codes of tundo_get_bus_info.
#define TUNDO_BUS_TYPE_PCI 1u
#define TUNDO_BUS_TYPE_PCIX 2u
#define TUNDO_BUS_WIDTH_32 1u
#define TUNDO_BUS_WIDTH_64 2u
#define TUNDO_BUS_SPEED_PCI_33 1u
#define TUNDO_BUS_SPEED_PCI_66 2u

#define TUNDO_MAC_TYPE 1u

// The per-adapter record, in this order; the adapter module allocates it zero-filled with its
// private block and sets the register base, the handle, the MAC type, the stopped flag and the
// flow-control type.
struct tundo_hw {
  uint64_t reg_base;  // virtual address of the register window (the module's mapping)
  AdlAdapterHandle *adapter;
  uint32_t fc_high_water;
  uint32_t fc_low_water;
  uint16_t fc_pause_time;
  uint8_t fc_threshold_flag;  // nonzero: bit 31 joins the low threshold
  uint32_t fc_type;           // tundo_fc_type
  uint32_t bus_speed;
  uint32_t bus_width;
  uint32_t bus_type;
  uint32_t phy_id;
  uint32_t mdio_device;
  uint32_t mac_type;
  uint32_t phy_type;  // tundo_phy_type
  uint32_t mc_filter_type;
  uint32_t mc_addr_count;
  uint8_t mac_addr[TUNDO_ETH_ADDR_LEN];  // the current station address
  uint8_t link_up;
  uint8_t adapter_stopped;
  uint16_t device_id;
  uint16_t eeprom[TUNDO_EEPROM_WORDS];  // the cached image (tundo_eeprom.h)
  uint32_t last_fault_count_a;          // register 0x2190 at the last bad-link check
  uint32_t last_fault_count_b;          // register 0x2188
};

uint32_t tundo_mac_reset(tundo_hw *hw);
bool tundo_adapter_stop(tundo_hw *hw);
bool tundo_init_hw(tundo_hw *hw);
uint32_t tundo_identify_phy(tundo_hw *hw);
uint32_t tundo_identify_xpak_vendor(tundo_hw *hw);
void tundo_optics_reset(tundo_hw *hw);
void tundo_init_rx_addrs(tundo_hw *hw);
bool mac_addr_valid(tundo_hw *hw, const uint8_t *address);
void tundo_rar_set(tundo_hw *hw, const uint8_t *address, uint32_t index);
void tundo_mc_addr_list_update(tundo_hw *hw, const uint8_t *list, uint32_t count, uint32_t pad);
uint32_t tundo_hash_mc_addr(tundo_hw *hw, const uint8_t *address);
void tundo_mta_set(tundo_hw *hw, uint32_t hash);
void tundo_write_vfta(tundo_hw *hw, uint32_t index, uint32_t value);
void tundo_clear_vfta(tundo_hw *hw);
bool tundo_setup_fc(tundo_hw *hw);
uint16_t tundo_read_phy_reg(tundo_hw *hw, uint32_t reg_addr, uint32_t port, uint32_t device);
void tundo_write_phy_reg(tundo_hw *hw, uint32_t reg_addr, uint32_t port, uint32_t device, uint16_t value);
void tundo_check_for_link(tundo_hw *hw);
bool tundo_link_reset(tundo_hw *hw);
bool tundo_check_for_bad_link(tundo_hw *hw);
void tundo_clear_hw_cntrs(tundo_hw *hw);
void tundo_led_on(tundo_hw *hw);
void tundo_led_off(tundo_hw *hw);
void tundo_get_bus_info(tundo_hw *hw);
bool tundo_set_mac_loopback(tundo_hw *hw);
bool tundo_set_loopback_mode(tundo_hw *hw, uint32_t mode);
