/*
 * Picks the MAC type from the PCI vendor and device IDs and fills the operation table for that
 * type. zerik_init_shared_code runs zerik_set_mac_type, then the physical- or virtual-function
 * init; each init first installs the generic bus-information callback, then its own init, start
 * and stop hooks and the MSI-X vector count. The hooks and generic answers only trace their entry
 * and return fixed values, and nothing here reads or writes device registers. Callers reach bus
 * information through zerik_get_bus_info, which dispatches through mac_ops.
 */
#include "controller/zerik/zerik.h"

#include "src/adldebug.h"

namespace {

constexpr uint32_t kPayloadCodeDefault = 1;
constexpr uint32_t kBusUnknown = 0;
constexpr uint16_t kMsixVectors = 1;

void TraceEntry(const char *name) { AdlDebugPrint(ZERIK_DEBUG_MASK_ENTRY, "Entering %s\n", name); }

}  // namespace

// On a wrong vendor or an unknown device, mac_type keeps whatever value it held before the call.
int32_t zerik_set_mac_type(zerik_hw *hw) {
  TraceEntry(__func__);
  if (hw->vendor_id != ZERIK_VENDOR_ID) {
    AdlDebugPrint(ZERIK_DEBUG_MASK_FAILURE, "%s: Unsupported vendor id: %x", __func__, (unsigned)hw->vendor_id);
    return ZERIK_ERR_MAC_TYPE;
  }
  int32_t result = ZERIK_SUCCESS;
  switch (hw->device_id) {
    case ZERIK_DEV_ID_PF:
      hw->mac_type = ZERIK_MAC_PF;
      break;
    case ZERIK_DEV_ID_VF:
      hw->mac_type = ZERIK_MAC_VF;
      break;
    default:
      AdlDebugPrint(ZERIK_DEBUG_MASK_FAILURE, "%s: Unsupported device id: %x", __func__, (unsigned)hw->device_id);
      result = ZERIK_ERR_MAC_TYPE;
      break;
  }
  // Printed under the failure mask even on success, with the type found and the result.
  AdlDebugPrint(ZERIK_DEBUG_MASK_FAILURE, "%s: zerik_set_mac_type found mac: %d, returns: %d\n", __func__,
                (int)hw->mac_type, (int)result);
  return result;
}

int32_t zerik_init_shared_code(zerik_hw *hw) {
  TraceEntry(__func__);
  (void)zerik_set_mac_type(hw);
  switch (hw->mac_type) {
    case ZERIK_MAC_PF:
      return zerik_init_ops_pf(hw);
    case ZERIK_MAC_VF:
      return zerik_init_ops_vf(hw);
    default:
      return ZERIK_ERR_MAC_TYPE;
  }
}

int32_t zerik_init_ops_generic(zerik_hw *hw) {
  TraceEntry(__func__);
  hw->mac_ops.get_bus_info = zerik_get_bus_info_generic;
  return ZERIK_SUCCESS;
}

int32_t zerik_init_ops_pf(zerik_hw *hw) {
  TraceEntry(__func__);
  // Generic ops go in first so the PF hooks are set on top; only the generic status is returned.
  int32_t status = zerik_init_ops_generic(hw);
  hw->mac_ops.init_hw = zerik_init_hw_pf;
  hw->mac_ops.start_hw = zerik_start_hw_pf;
  hw->mac_ops.stop_hw = zerik_stop_hw_pf;
  // Always 1 through the generic count.
  hw->max_msix_vectors = zerik_get_pcie_msix_count_generic(hw);
  return status;
}

int32_t zerik_init_ops_vf(zerik_hw *hw) {
  TraceEntry(__func__);
  int32_t status = zerik_init_ops_generic(hw);
  // The virtual function has no initialisation of its own: its stop serves as init too.
  hw->mac_ops.init_hw = zerik_stop_hw_vf;
  hw->mac_ops.start_hw = zerik_start_hw_vf;
  hw->mac_ops.stop_hw = zerik_stop_hw_vf;
  hw->max_msix_vectors = zerik_get_pcie_msix_count_generic(hw);
  return status;
}

int32_t zerik_init_hw_pf(zerik_hw *hw) {
  (void)hw;
  TraceEntry(__func__);
  return ZERIK_SUCCESS;
}
int32_t zerik_start_hw_pf(zerik_hw *hw) {
  (void)hw;
  TraceEntry(__func__);
  return ZERIK_SUCCESS;
}
int32_t zerik_stop_hw_pf(zerik_hw *hw) {
  (void)hw;
  TraceEntry(__func__);
  return ZERIK_SUCCESS;
}
int32_t zerik_start_hw_vf(zerik_hw *hw) {
  (void)hw;
  TraceEntry(__func__);
  return ZERIK_SUCCESS;
}
int32_t zerik_stop_hw_vf(zerik_hw *hw) {
  (void)hw;
  TraceEntry(__func__);
  return ZERIK_SUCCESS;
}

int32_t zerik_get_bus_info_generic(zerik_hw *hw) {
  TraceEntry(__func__);
  // Bus speed and width stay unknown, and the payload gets code 1.
  hw->bus_speed = kBusUnknown;
  hw->bus_width = kBusUnknown;
  hw->max_payload = kPayloadCodeDefault;
  return ZERIK_SUCCESS;
}

uint16_t zerik_get_pcie_msix_count_generic(zerik_hw *hw) {
  (void)hw;
  TraceEntry(__func__);
  return kMsixVectors;
}

int32_t zerik_get_bus_info(zerik_hw *hw) {
  // Dispatches through the table, so an init_ops call must have installed the callback first; a
  // null callback gives ZERIK_NOT_IMPLEMENTED.
  if (hw->mac_ops.get_bus_info == nullptr) return ZERIK_NOT_IMPLEMENTED;
  return hw->mac_ops.get_bus_info(hw);
}
