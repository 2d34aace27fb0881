// The first layer of the switch controller code: the MAC type from the PCI IDs, the physical- and
// virtual-function operation sets, and the generic bus-information and MSI-X answers. None of it
// touches the device.
#pragma once

#include <cstdint>

#define ZERIK_SUCCESS 0
#define ZERIK_ERR_MAC_TYPE (-1)
#define ZERIK_NOT_IMPLEMENTED 0x7FFFFFFF

#define ZERIK_VENDOR_ID 0x8086u
#define ZERIK_DEV_ID_PF 0x15A4u
#define ZERIK_DEV_ID_VF 0x15A5u
#define ZERIK_MAC_UNKNOWN 0u
#define ZERIK_MAC_PF 1u
#define ZERIK_MAC_VF 2u

#define ZERIK_DEBUG_MASK_FAILURE 0x40u
#define ZERIK_DEBUG_MASK_ENTRY 0x10000u

struct zerik_hw;

struct zerik_mac_operations {
  int32_t (*init_hw)(zerik_hw *hw);
  int32_t (*start_hw)(zerik_hw *hw);
  int32_t (*stop_hw)(zerik_hw *hw);
  int32_t (*get_bus_info)(zerik_hw *hw);
};

struct zerik_hw {
  zerik_mac_operations mac_ops;
  uint32_t mac_type;
  uint16_t max_msix_vectors;
  uint32_t bus_speed;
  uint32_t bus_width;
  uint32_t max_payload;
  uint16_t device_id;
  uint16_t vendor_id;
  uint16_t subsystem_device_id;
  uint16_t subsystem_vendor_id;
  uint8_t revision_id;
};

int32_t zerik_set_mac_type(zerik_hw *hw);
int32_t zerik_init_shared_code(zerik_hw *hw);
int32_t zerik_init_ops_generic(zerik_hw *hw);
int32_t zerik_init_ops_pf(zerik_hw *hw);
int32_t zerik_init_ops_vf(zerik_hw *hw);
int32_t zerik_init_hw_pf(zerik_hw *hw);
int32_t zerik_start_hw_pf(zerik_hw *hw);
int32_t zerik_stop_hw_pf(zerik_hw *hw);
int32_t zerik_start_hw_vf(zerik_hw *hw);
int32_t zerik_stop_hw_vf(zerik_hw *hw);
int32_t zerik_get_bus_info_generic(zerik_hw *hw);
uint16_t zerik_get_pcie_msix_count_generic(zerik_hw *hw);
int32_t zerik_get_bus_info(zerik_hw *hw);
