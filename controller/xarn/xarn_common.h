// The MAC layer every 10 GbE family shares: the common operations initialiser and its routines
// (hardware start, counter clearing, station address, bus information and LAN function, adapter
// stop and master disable, LEDs, receive DMA and security path, relaxed ordering, MSI-X count,
// MAC link check, packet-buffer split, priority map, double-reset clean-up).
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Master-disable polls before the double reset is asked for, 100 microseconds apart.
#define XARN_MASTER_DISABLE_POLLS 800u
#define XARN_MASTER_DISABLE_POLL_US 100u
#define XARN_STOP_SETTLE_MS 2u
#define XARN_DOUBLE_RESET_PULSE_US 20u
#define XARN_BLINK_LINK_SETTLE_MS 10u
#define XARN_SEC_RX_POLLS 40u
#define XARN_SEC_RX_POLL_US 1000u
#define XARN_LINK_UP_WAITS 90u
#define XARN_LINK_UP_WAIT_MS 100u
#define XARN_PRIORITIES 8u
#define XARN_STATS_QUEUES 16u
// The transmit packet buffer the split shares out, in bytes, and the headroom of its threshold.
#define XARN_TX_PACKET_BUFFER_BYTES 0x28000u
#define XARN_TX_THRESHOLD_HEADROOM_KB 10u
#define XARN_PACKET_BUFFERS 8u
#define XARN_PB_STRATEGY_EQUAL 0u
#define XARN_PB_STRATEGY_WEIGHTED 1u

int32_t xarn_init_ops_generic(xarn_hw *hw);

int32_t xarn_init_hw_generic(xarn_hw *hw);
int32_t xarn_start_hw_generic(xarn_hw *hw);
int32_t xarn_start_hw_common_gen2(xarn_hw *hw);
int32_t xarn_clear_hw_cntrs_generic(xarn_hw *hw);
int32_t xarn_get_mac_addr_generic(xarn_hw *hw, uint8_t *addr);
int32_t xarn_get_bus_info_generic(xarn_hw *hw);
void xarn_set_lan_id_multi_port_pcie(xarn_hw *hw);
int32_t xarn_stop_adapter_generic(xarn_hw *hw);
int32_t xarn_disable_pcie_master(xarn_hw *hw);
// Polls of the transactions-pending bit the completion time-out of configuration word 0xC8 allows.
uint32_t xarn_pcie_timeout_poll_count(xarn_hw *hw);
void xarn_clear_pending_on_double_reset(xarn_hw *hw);
int32_t xarn_led_on_generic(xarn_hw *hw, uint32_t index);
int32_t xarn_led_off_generic(xarn_hw *hw, uint32_t index);
int32_t xarn_blink_led_start_generic(xarn_hw *hw, uint32_t index);
int32_t xarn_blink_led_stop_generic(xarn_hw *hw, uint32_t index);
int32_t xarn_enable_rx_dma_generic(xarn_hw *hw, uint32_t rxctrl);
int32_t xarn_disable_sec_rx_path_generic(xarn_hw *hw);
int32_t xarn_enable_sec_rx_path_generic(xarn_hw *hw);
void xarn_enable_relaxed_ordering_gen2(xarn_hw *hw);
uint16_t xarn_get_pcie_msix_count_generic(xarn_hw *hw);
int32_t xarn_check_mac_link_generic(xarn_hw *hw, uint32_t *speed, bool *link_up, bool wait);
void xarn_set_packet_buffer_split_generic(xarn_hw *hw, uint32_t buffers, uint32_t headroom, uint32_t strategy);
void xarn_get_priority_tc_map_generic(xarn_hw *hw, uint8_t *map);
