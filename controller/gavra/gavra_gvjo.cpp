/*
 * Sets up the PCIe MAC types gvjo and gvjo_b (two ports) and gvla, gvme and gvvo (one port),
 * filling hw's operation tables by MAC type and by media, which comes from the device ID. NVM and
 * PHY access are guarded by hardware ownership bits: SWSM's SMBI and SWESMBI for gvjo, gvjo_b and
 * gvla, EXTCNF_CTRL's SWFLAG for gvme and gvvo, and SWFLAG also around gvla's reset. Family state
 * sits in hw->family_data as gavra_family_data_gvjo: a count of SMBI time-outs and the gvjo
 * locally-administered-address flag. Internal-serdes ports keep a link state machine in
 * mac->serdes_state that reset sets to down and each check_for_link call moves on. init_mac_params
 * must run before init_phy_params.
 */
#include "controller/gavra/gavra_gvjo.h"

#include <cstring>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_manage.h"
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

constexpr uint32_t kCtrlFullDuplex = 0x00000001u;
constexpr uint32_t kCtrlSetLinkUp = 0x00000040u;
constexpr uint32_t kCtrlForceSpeed = 0x00000800u;
constexpr uint32_t kCtrlForceDuplex = 0x00001000u;
constexpr uint32_t kCtrlDeviceReset = 0x04000000u;
constexpr uint32_t kCtrlBit29 = 0x20000000u;
constexpr uint32_t kStatusLinkUp = 0x00000002u;
constexpr uint32_t kCtrlExtEepromReset = 0x00002000u;
constexpr uint32_t kCtrlExtBit19 = 0x00080000u;
constexpr uint32_t kCtrlExtBit22 = 0x00400000u;
constexpr uint32_t kCtrlExtBit23 = 0x00800000u;
constexpr uint32_t kTctlEnable = 0x00000002u;
constexpr uint32_t kTctlMultipleRequests = 0x10000000u;
constexpr uint32_t kTxcwAutoneg = 0x80000000u;
constexpr uint32_t kRxcwInvalidSymbol = 0x08000000u;
constexpr uint32_t kRxcwConfigReceived = 0x20000000u;
constexpr uint32_t kRxcwSynchronised = 0x40000000u;
constexpr uint32_t kSctlDisableSerdesLoopback = 0x00000400u;
constexpr uint32_t kTxdctlCountDescMask = 0x003F0000u;
constexpr uint32_t kTxdctlGranularityAndThresholds = 0x01010000u;
constexpr uint32_t kTxdctlBit22 = 0x00400000u;
constexpr uint32_t kTarc0Bits27To30 = 0x78000000u;
constexpr uint32_t kTarc0Bits23To26 = 0x07800000u;
constexpr uint32_t kTarcBit26 = 0x04000000u;
constexpr uint32_t kTarc1Bits29To30 = 0x60000000u;
constexpr uint32_t kTarc1Bits22And24To26 = 0x07400000u;
constexpr uint32_t kTarcBit28 = 0x10000000u;
constexpr uint32_t kReg1100Bit0 = 0x00000001u;
constexpr uint32_t kRfctlBits16To17 = 0x00030000u;
constexpr uint32_t kGcrBit22 = 0x00400000u;
constexpr uint32_t kGcrBit27 = 0x08000000u;
constexpr uint32_t kGcr2Bit0 = 0x00000001u;
constexpr uint32_t kFwsmModeMask = 0x0000000Eu;
constexpr uint32_t kImcAll = 0xFFFFFFFFu;
constexpr uint32_t kPhyCtrlD0Lplu = 0x00000002u;
constexpr uint32_t kPhyCtrlNonD0Lplu = 0x00000004u;
constexpr uint16_t kPhyPortConfigReg = 25u;
constexpr uint16_t kPhyPortConfigLplu = 0x0002u;
constexpr uint16_t kPhyPortCtrlReg = 16u;
constexpr uint16_t kPhyVeloshiftEnable = 0x0080u;
constexpr uint16_t kPhyReceiveErrorCounter = 21u;
constexpr uint16_t kPhyIdleErrorCounter = 10u;
constexpr uint16_t kPhyCounterSaturated = 0xFFFFu;
constexpr uint16_t kPhyIdleErrorSaturated = 0x00FFu;
constexpr uint32_t kLedOnModeByte = 0x0Eu;
constexpr uint32_t kLedIvrtByte = 0x40u;
constexpr unsigned kLedCount = 4;
constexpr uint16_t kVlanIdMask = 0x0FFFu;
constexpr unsigned kCookieVlanByte = 6;
// VLAN ID to filter entry: index = (vlan >> 5) & 0x7F, bit = vlan & 0x1F. VLAN 100 gives entry 3,
// bit 1 << 4 = 0x10.
constexpr uint32_t kVftaIndexShift = 5, kVftaIndexMask = 0x7Fu, kVftaBitMask = 0x1Fu;
// D3 low-power link-up is allowed only when one of these three advertisement sets is in use.
constexpr uint16_t kAutonegAdvertiseAll = 0x2F, kAutonegAdvertise10And100 = 0x0F, kAutonegAdvertise10 = 0x03;
constexpr uint16_t kPhyAutonegMask = 0x2F;
constexpr uint32_t kPhyResetDelayUs = 100;
constexpr uint32_t kPhyAddress = 1;
// Any veloshift value other than these two leaves the PHY's downshift bit as it is.
constexpr uint8_t kVeloshiftOn = 1, kVeloshiftOff = 2;

// Two-port MACs are gvjo and gvjo_b; single-port MACs are gvla, gvme and gvvo.
bool IsTwoPort(const gavra_hw *hw) { return hw->mac.type == gavra_gvjo || hw->mac.type == gavra_gvjo_b; }
bool IsGvmeOrGvvo(const gavra_hw *hw) { return hw->mac.type == gavra_gvme || hw->mac.type == gavra_gvvo; }
bool IsSinglePort(const gavra_hw *hw) { return hw->mac.type == gavra_gvla || IsGvmeOrGvvo(hw); }

void SetRegisterBits(gavra_hw *hw, uint32_t reg, uint32_t bits) { gavra_write_reg(hw, reg, gavra_read_reg(hw, reg) | bits); }
void ClearRegisterBits(gavra_hw *hw, uint32_t reg, uint32_t bits) {
  gavra_write_reg(hw, reg, gavra_read_reg(hw, reg) & ~bits);
}

// Listed IDs are fiber or internal serdes; any ID not listed is taken as copper.
uint32_t MediaOfDevice(uint16_t device_id) {
  switch (device_id) {
    case 0x105F:
    case 0x107E:
    case 0x10A1:
    case 0x10A5:
    case 0x10C1:
      return GAVRA_MEDIA_FIBER;
    case 0x1060:
    case 0x107F:
    case 0x10D9:
    case 0x10DA:
      return GAVRA_MEDIA_INTERNAL_SERDES;
    default:
      return GAVRA_MEDIA_COPPER;
  }
}
// This device ID sets device_id_quirk, which makes gvme and gvvo use the m88 PHY routines.
constexpr uint16_t kQuirkDevice = 0xF0F3;

// Both flash-update waits: up to GAVRA_GVJO_FLUPD_POLLS ms for EECD bit 19 to read clear.
bool FlashUpdateDone(gavra_hw *hw) {
  // The bit is first checked after a 1 ms delay; false means it was still set after the last poll.
  for (uint32_t i = 0; i < GAVRA_GVJO_FLUPD_POLLS; ++i) {
    AdlOsDelayMilliseconds(1);
    if (!(gavra_read_reg(hw, GAVRA_EECD) & GAVRA_GVJO_EECD_FLUPD)) return true;
  }
  return false;
}

// The transmit queue's descriptor control as initialisation leaves it.
void SetTransmitQueue(gavra_hw *hw, uint32_t reg) {
  // Clears bits 16-21 of the descriptor control, then sets the granularity-and-threshold bits and
  // bit 22; the other bits keep their read values.
  uint32_t value = gavra_read_reg(hw, reg) & ~kTxdctlCountDescMask;
  value |= kTxdctlGranularityAndThresholds;
  value |= kTxdctlBit22;
  gavra_write_reg(hw, reg, value);
}

void InstallMacRoutines(gavra_hw *hw) {
  gavra_mac_operations *mac = &hw->mac.ops;
  // Copper and fiber use the generic link checks; internal serdes, and any other media, use this
  // file's state machine.
  switch (hw->phy.media_type) {
    case GAVRA_MEDIA_COPPER:
      mac->check_for_link = gavra_check_for_copper_link_generic;
      mac->setup_media_link = gavra_setup_copper_link_gvjo;
      mac->get_link_up_info = gavra_get_speed_and_duplex_copper_generic;
      break;
    case GAVRA_MEDIA_FIBER:
      mac->check_for_link = gavra_check_for_fiber_link_generic;
      mac->setup_media_link = gavra_setup_fiber_serdes_link_gvjo;
      mac->get_link_up_info = gavra_get_speed_and_duplex_fiber_serdes_generic;
      break;
    default:
      mac->check_for_link = gavra_check_for_serdes_link_gvjo;
      mac->setup_media_link = gavra_setup_fiber_serdes_link_gvjo;
      mac->get_link_up_info = gavra_get_speed_and_duplex_fiber_serdes_generic;
      break;
  }
  mac->get_bus_info = gavra_get_bus_info_pcie_generic;
  mac->reset_hw = gavra_reset_hw_gvjo;
  mac->init_hw = gavra_init_hw_gvjo;
  mac->setup_link = gavra_setup_link_gvjo;
  mac->update_mc_addr_list = gavra_update_mc_addr_list_generic;
  mac->write_vfta = gavra_write_vfta_generic;
  mac->clear_vfta = gavra_clear_vfta_gvjo;
  mac->read_mac_addr = gavra_read_mac_addr_gvjo;
  mac->id_led_init = gavra_id_led_init_generic;
  mac->setup_led = gavra_setup_led_generic;
  mac->cleanup_led = gavra_cleanup_led_generic;
  mac->led_off = gavra_led_off_generic;
  mac->clear_hw_cntrs = gavra_clear_hw_cntrs_gvjo;
  // Single-port MACs report LAN ID zero; two-port MACs keep whatever set_lan_id was installed
  // before.
  if (IsSinglePort(hw)) mac->set_lan_id = gavra_set_lan_id_zero;
  // gvme and gvvo read the manageability mode from the NVM and light LEDs through LEDCTL; they get
  // no blink routine here.
  if (IsGvmeOrGvvo(hw)) {
    mac->check_mng_mode = gavra_check_mng_mode_gvme;
    mac->led_on = gavra_led_on_gvme;
  } else {
    mac->check_mng_mode = gavra_check_mng_mode_generic;
    mac->led_on = gavra_led_on_generic;
    mac->blink_led = gavra_blink_led_generic;
  }
}

}  // namespace

// The list ends at the 0 entry, where the clearing loop stops; new registers must go before it.
const uint32_t gavra_gvjo_extra_counters[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4,
    0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8,
    0x40BC, 0x4100, 0x4124, 0x4104, 0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120, 0,
};

// Views the family_data union storage as this family's struct; the static_assert guarantees it
// fits.
gavra_family_data_gvjo *gavra_gvjo_data(gavra_hw *hw) {
  static_assert(sizeof(gavra_family_data_gvjo) <= sizeof(gavra_family_data), "the family data fits the union");
  return reinterpret_cast<gavra_family_data_gvjo *>(&hw->family_data);
}

void gavra_init_function_pointers_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_gvjo;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_gvjo;
  hw->phy.ops.init_phy_params = gavra_init_phy_params_gvjo;
}

int32_t gavra_init_mac_params_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The media type is fixed here from the device ID, and init_phy_params reads it.
  hw->phy.media_type = MediaOfDevice(hw->device_id);
  if (hw->device_id == kQuirkDevice) hw->mac.device_id_quirk = true;
  hw->mac.multicast_table_size = GAVRA_MULTICAST_TABLE_WORDS;
  // 15 receive address entries: with the locally administered address on, gvjo keeps a copy in the
  // last one, entry 14.
  hw->mac.receive_address_count = 15;
  hw->mac.alert_firmware_present = true;
  hw->mac.adaptive_ifs = true;
  hw->mac.has_firmware_semaphore = hw->mac.type <= gavra_gvla;
  // gvla's manageability is valid when any FWSM mode bit (bits 1-3) is set.
  if (hw->mac.type == gavra_gvla)
    hw->mac.manageability_valid = (gavra_read_reg(hw, GAVRA_GVJO_FWSM) & kFwsmModeMask) != 0;
  InstallMacRoutines(hw);

  // Only the first port of a two-port controller may clear the inter-port bit: the other port's
  // driver may already hold it.
  bool may_clear = true;
  // The first port to find the SWSM2 lock clear sets it and may clear SMBI; a port that finds it
  // set leaves SMBI alone.
  if (IsTwoPort(hw)) {
    uint32_t swsm2 = gavra_read_reg(hw, GAVRA_GVJO_SWSM2);
    if (swsm2 & GAVRA_GVJO_SWSM2_LOCK) {
      may_clear = false;
    } else {
      gavra_write_reg(hw, GAVRA_GVJO_SWSM2, swsm2 | GAVRA_GVJO_SWSM2_LOCK);
    }
  }
  if (may_clear) {
    uint32_t swsm = gavra_read_reg(hw, GAVRA_SWSM);
    // A set SMBI at this point is logged, then cleared.
    if (swsm & GAVRA_SWSM_SMBI) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Please update your gvjo Lorrin\n", __func__);
    gavra_write_reg(hw, GAVRA_SWSM, swsm & ~GAVRA_SWSM_SMBI);
  }
  // The time-out count starts at zero, so the first semaphore acquisitions wait the full time.
  gavra_gvjo_data(hw)->smbi_timeouts = 0;
  return GAVRA_SUCCESS;
}

// The SPI EEPROM both PCIe families may carry: its addressing and page from EECD (or the
// caller's override), its size from the EECD size code.
void gavra_set_spi_nvm_geometry_gvjo(gavra_hw *hw, uint32_t eecd) {
  // kind_override 1 forces 8-bit addressing and 2 forces 16-bit; anything else follows the EECD
  // address-size bit. 8-bit parts get 8-word pages, 16-bit parts 32-word pages.
  hw->nvm.opcode_bits = 8;
  hw->nvm.delay_usec = 1;
  bool wide;
  switch (hw->nvm.kind_override) {
    case 1:
      wide = false;
      break;
    case 2:
      wide = true;
      break;
    default:
      wide = (eecd & GAVRA_GVJO_EECD_ADDR_BITS) != 0;
      break;
  }
  hw->nvm.address_bits = wide ? 16 : 8;
  hw->nvm.page_size = wide ? 32 : 8;
}

uint16_t gavra_spi_nvm_words_gvjo(uint32_t eecd) {
  // The size is 2 to the power (size code + extra), capped at the maximum power: each step up in
  // the code doubles it.
  uint32_t power = ((eecd & GAVRA_GVJO_EECD_SIZE_MASK) >> GAVRA_GVJO_EECD_SIZE_SHIFT) + GAVRA_GVJO_EECD_SIZE_EXTRA;
  if (power > GAVRA_GVJO_EECD_SIZE_MAX_POWER) power = GAVRA_GVJO_EECD_SIZE_MAX_POWER;
  return (uint16_t)(1u << power);
}

int32_t gavra_init_nvm_params_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_info *nvm = &hw->nvm;
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  gavra_set_spi_nvm_geometry_gvjo(hw, eecd);
  // Flash is chosen only on single-port MACs whose EECD has every flash-type bit set; others are
  // SPI sized from EECD.
  if (IsSinglePort(hw) && (eecd & GAVRA_GVJO_EECD_FLASH_TYPE) == GAVRA_GVJO_EECD_FLASH_TYPE) {
    nvm->type = GAVRA_NVM_TYPE_FLASH;
    nvm->word_size = GAVRA_GVJO_FLASH_WORDS;
    // EECD is written back with the sector-1-valid bit cleared and its other bits unchanged.
    gavra_write_reg(hw, GAVRA_EECD, eecd & ~GAVRA_GVJO_EECD_SEC1VAL);
  } else {
    nvm->type = GAVRA_NVM_TYPE_SPI;
    nvm->word_size = gavra_spi_nvm_words_gvjo(eecd);
  }
  gavra_nvm_operations *ops = &nvm->ops;
  // gvme and gvvo guard the NVM with the SWFLAG semaphore; the others use SWSM plus the generic
  // request and grant.
  if (IsGvmeOrGvvo(hw)) {
    ops->acquire = gavra_get_hw_semaphore_gvme;
    ops->release = gavra_put_hw_semaphore_gvme;
  } else {
    ops->acquire = gavra_acquire_nvm_gvjo;
    ops->release = gavra_release_nvm_gvjo;
  }
  ops->read = gavra_read_nvm_eerd;
  ops->update_nvm_checksum = gavra_update_nvm_checksum_gvjo;
  ops->validate_nvm_checksum = gavra_validate_nvm_checksum_gvjo;
  ops->valid_led_default = gavra_valid_led_default_gvjo;
  ops->write = gavra_write_nvm_gvjo;
  return GAVRA_SUCCESS;
}

// Non-copper ports get no PHY. Copper ports get address 1, shared operations, type-specific
// register routines and an ID check; an unknown MAC type fails with GAVRA_ERR_PHY before any ID
// read.
int32_t gavra_init_phy_params_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  if (phy->media_type != GAVRA_MEDIA_COPPER) {
    phy->type = gavra_phy_none;
    return GAVRA_SUCCESS;
  }
  phy->addr = kPhyAddress;
  phy->autoneg_mask = kPhyAutonegMask;
  phy->reset_delay_us = kPhyResetDelayUs;
  gavra_phy_operations *ops = &phy->ops;
  ops->check_reset_block = gavra_check_reset_block_generic;
  ops->hw_reset = gavra_phy_hw_reset_generic;
  ops->set_d3_lplu_state = gavra_set_d3_lplu_state_generic;
  ops->power_up = gavra_power_up_phy_copper;
  ops->power_down = gavra_power_down_phy_copper_gvjo;
  if (IsGvmeOrGvvo(hw)) {
    ops->acquire = gavra_get_hw_semaphore_gvme;
    ops->release = gavra_put_hw_semaphore_gvme;
  } else {
    ops->acquire = gavra_get_hw_semaphore_gvjo;
    ops->release = gavra_put_hw_semaphore_gvjo;
  }
  // Two-port MACs wait on their own port-0 done bit; the others use the generic wait.
  ops->get_cfg_done = IsTwoPort(hw) ? gavra_get_cfg_done_gvjo : gavra_get_cfg_done_generic;
  ops->set_d0_lplu_state = IsGvmeOrGvvo(hw) ? gavra_set_d0_lplu_state_gvme : gavra_set_d0_lplu_state_gvjo;
  if (IsGvmeOrGvvo(hw)) ops->set_d3_lplu_state = gavra_set_d3_lplu_state_gvme;
  switch (hw->mac.type) {
    case gavra_gvjo:
    case gavra_gvjo_b:
      phy->type = gavra_phy_yopa_2;
      ops->get_phy_info = gavra_get_phy_info_yopa;
      ops->check_polarity = gavra_check_polarity_yopa;
      ops->force_speed_duplex = gavra_phy_force_speed_duplex_yopa;
      ops->get_cable_length = gavra_get_cable_length_yopa_2;
      ops->read_reg = gavra_read_phy_reg_yopa;
      ops->write_reg = gavra_write_phy_reg_yopa;
      break;
    case gavra_gvla:
      phy->type = gavra_phy_m88;
      ops->get_phy_info = gavra_get_phy_info_m88;
      ops->check_polarity = gavra_check_polarity_m88;
      ops->force_speed_duplex = gavra_phy_force_speed_duplex_m88;
      ops->get_cable_length = gavra_get_cable_length_m88;
      ops->sw_reset = gavra_phy_sw_reset_generic;
      ops->read_reg = gavra_read_phy_reg_m88;
      ops->write_reg = gavra_write_phy_reg_m88;
      break;
    case gavra_gvme:
    case gavra_gvvo:
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex init, we ignore");
      ops->get_phy_info = gavra_get_phy_info_m88;
      ops->check_polarity = gavra_check_polarity_m88;
      ops->force_speed_duplex = gavra_phy_force_speed_duplex_m88;
      ops->get_cable_length = gavra_get_cable_length_m88;
      ops->sw_reset = gavra_phy_sw_reset_generic;
      // The quirk device uses m88 register access; other gvme and gvvo parts use the yoru2
      // routines.
      if (hw->mac.device_id_quirk) {
        phy->type = gavra_phy_m88;
        ops->read_reg = gavra_read_phy_reg_m88;
        ops->write_reg = gavra_write_phy_reg_m88;
      } else {
        phy->type = gavra_phy_yoru;
        ops->read_reg = gavra_read_phy_reg_yoru2;
        ops->write_reg = gavra_write_phy_reg_yoru2;
      }
      break;
    default:
      return GAVRA_ERR_PHY;
  }
  // A non-zero status is a failure; the ID is not checked then.
  int32_t status = gavra_get_phy_id_gvjo(hw);
  if (status) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error getting PHY ID\n", __func__);
    return status;
  }
  // For gvjo and gvjo_b the ID was set to the expected value by get_phy_id_gvjo, so it matches.
  bool known;
  switch (hw->mac.type) {
    case gavra_gvjo:
    case gavra_gvjo_b:
      known = phy->id == GAVRA_GVJO_PHY_ID_INTEGRATED;
      break;
    case gavra_gvla:
      known = phy->id == GAVRA_GVJO_PHY_ID_M88;
      break;
    default:
      known = phy->id == GAVRA_GVJO_PHY_ID_YORU2 || phy->id == GAVRA_GVJO_PHY_ID_YORU2_ALT;
      break;
  }
  if (!known) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PHY ID unknown: type = 0x%08x\n", __func__, (unsigned)phy->id);
    return GAVRA_ERR_PHY;
  }
  return GAVRA_SUCCESS;
}

// gvjo and gvjo_b read nothing and take the integrated ID; gvla uses the generic read; gvme and
// gvvo build the ID from both registers.
int32_t gavra_get_phy_id_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  switch (hw->mac.type) {
    case gavra_gvjo:
    case gavra_gvjo_b:
      hw->phy.id = GAVRA_GVJO_PHY_ID_INTEGRATED;
      return GAVRA_SUCCESS;
    case gavra_gvla:
      return gavra_get_phy_id(hw);
    case gavra_gvme:
    case gavra_gvvo: {
      uint16_t value = 0;
      int32_t status = hw->phy.ops.read_reg(hw, GAVRA_PHY_ID_REG_HIGH, &value);
      if (status) return status;
      hw->phy.id = (uint32_t)value << GAVRA_PHY_ID_HIGH_SHIFT;
      // A fixed gap separates the high and low ID reads.
      AdlOsDelayMicroseconds(GAVRA_GVJO_PHY_ID_GAP_US);
      status = hw->phy.ops.read_reg(hw, GAVRA_PHY_ID_REG_LOW, &value);
      if (status) return status;
      // All sixteen bits: these parts are told apart by their revision too.
      hw->phy.id |= value;
      // The revision comes from the same low word that was ORed whole into the ID.
      hw->phy.revision = value & GAVRA_PHY_REVISION_MASK;
      return GAVRA_SUCCESS;
    }
    default:
      return GAVRA_ERR_PHY;
  }
}

int32_t gavra_get_hw_semaphore_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvjo *data = gavra_gvjo_data(hw);
  // Both stages try word_size + 1 times, GAVRA_SEMAPHORE_POLL_US apart: a 64-word NVM gives 65
  // tries each.
  uint32_t attempts = (uint32_t)hw->nvm.word_size + 1;
  // After repeated time-outs the other side is taken to be gone: one look is enough.
  uint32_t smbi_attempts = data->smbi_timeouts >= GAVRA_GVJO_SMBI_TIMEOUT_LIMIT ? 1 : attempts;
  uint32_t i = 0;
  for (; i < smbi_attempts; ++i) {
    if (!(gavra_read_reg(hw, GAVRA_SWSM) & GAVRA_SWSM_SMBI)) break;
    AdlOsDelayMicroseconds(GAVRA_SEMAPHORE_POLL_US);
  }
  // An SMBI time-out is only logged and counted; the code still goes on to try SWESMBI.
  if (i == smbi_attempts) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access device - SMBI bit is set.\n", __func__);
    data->smbi_timeouts++;
  }
  // Ownership is held once the SWESMBI bit written reads back set.
  for (i = 0; i < attempts; ++i) {
    gavra_write_reg(hw, GAVRA_SWSM, gavra_read_reg(hw, GAVRA_SWSM) | GAVRA_SWSM_SWESMBI);
    if (gavra_read_reg(hw, GAVRA_SWSM) & GAVRA_SWSM_SWESMBI) return GAVRA_SUCCESS;
    AdlOsDelayMicroseconds(GAVRA_SEMAPHORE_POLL_US);
  }
  // On failure both bits are cleared, so a partial hold is not left behind.
  gavra_put_hw_semaphore_gvjo(hw);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access the NVM\n", __func__);
  return GAVRA_ERR_NVM;
}

void gavra_put_hw_semaphore_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Clears SMBI and SWESMBI in one read-modify-write of SWSM.
  ClearRegisterBits(hw, GAVRA_SWSM, GAVRA_SWSM_SMBI | GAVRA_SWSM_SWESMBI);
}

int32_t gavra_get_hw_semaphore_gvla(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t extcnf = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
  // SWFLAG is written and read back up to the attempt count, GAVRA_GVJO_PHY_OWNERSHIP_POLL_MS
  // apart; on failure the flag is cleared and GAVRA_ERR_PHY returned.
  for (uint32_t i = 0; i < GAVRA_GVJO_PHY_OWNERSHIP_ATTEMPTS; ++i) {
    gavra_write_reg(hw, GAVRA_EXTCNF_CTRL, extcnf | GAVRA_EXTCNF_CTRL_SWFLAG);
    extcnf = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
    if (extcnf & GAVRA_EXTCNF_CTRL_SWFLAG) return GAVRA_SUCCESS;
    AdlOsDelayMilliseconds(GAVRA_GVJO_PHY_OWNERSHIP_POLL_MS);
  }
  gavra_put_hw_semaphore_gvla(hw);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access the PHY\n", __func__);
  return GAVRA_ERR_PHY;
}

void gavra_put_hw_semaphore_gvla(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  ClearRegisterBits(hw, GAVRA_EXTCNF_CTRL, GAVRA_EXTCNF_CTRL_SWFLAG);
}

int32_t gavra_get_hw_semaphore_gvme(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex acquire, we ignore");
  // Ownership itself comes from the gvla SWFLAG routine; this wrapper only adds log lines.
  int32_t status = gavra_get_hw_semaphore_gvla(hw);
  if (status) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex release, we ignore");
  return status;
}

void gavra_put_hw_semaphore_gvme(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_put_hw_semaphore_gvla(hw);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex release, we ignore");
}

int32_t gavra_acquire_nvm_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The semaphore is taken first, then, except on gvla, the generic request and grant; if that
  // second step fails the semaphore is released so nothing is held on error.
  int32_t status = gavra_get_hw_semaphore_gvjo(hw);
  if (status) return status;
  if (hw->mac.type != gavra_gvla) {
    status = gavra_acquire_nvm_generic(hw);
    if (status) gavra_put_hw_semaphore_gvjo(hw);
  }
  return status;
}

void gavra_release_nvm_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Releases in the reverse order of acquisition.
  gavra_release_nvm_generic(hw);
  gavra_put_hw_semaphore_gvjo(hw);
}

int32_t gavra_write_nvm_gvjo(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  // The caller's buffer is changed on purpose: it then holds what the NVM holds.
  gavra_validate_nvm_bits_gvjo(hw, offset, words, data);
  // Two-port MACs write through SPI, single-port through EEWR; any other type fails with
  // GAVRA_ERR_NVM.
  if (IsTwoPort(hw)) return gavra_write_nvm_spi(hw, offset, words, data);
  if (IsSinglePort(hw)) return gavra_write_nvm_eewr_gvjo(hw, offset, words, data);
  return GAVRA_ERR_NVM;
}

void gavra_validate_nvm_bits_gvjo(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t word = (uint32_t)offset + i;
    // Word 19 gets its forced bits, word 1B is masked (gvme with its own mask, gvvo with the
    // common one), and word 4A is masked only on single-port flash parts.
    if (word == GAVRA_GVJO_NVM_WORD_19) {
      data[i] |= GAVRA_GVJO_NVM_WORD_19_FORCE;
    } else if (word == GAVRA_GVJO_NVM_WORD_1B) {
      data[i] &= hw->mac.type == gavra_gvme ? GAVRA_GVJO_NVM_WORD_1B_KEEP_GVME : GAVRA_GVJO_NVM_WORD_1B_KEEP;
    } else if (word == GAVRA_GVJO_NVM_WORD_4A && IsSinglePort(hw) && hw->nvm.type == GAVRA_NVM_TYPE_FLASH) {
      data[i] &= GAVRA_GVJO_NVM_WORD_4A_KEEP;
    }
  }
}

int32_t gavra_write_nvm_eewr_gvjo(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  uint32_t size = hw->nvm.word_size;
  // offset is checked first, so size - offset cannot wrap. With 64 words, offset 60 with 4 words
  // passes and 5 words fails; zero words also fails.
  if (offset >= size || words > size - offset || words == 0) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: nvm parameter(s) out of bounds\n", __func__);
    return GAVRA_ERR_NVM;
  }
  for (uint32_t i = 0; i < words; ++i) {
    // Each word waits for the register to be idle before and done after its write; any time-out
    // stops the loop with earlier words already written.
    int32_t status = gavra_poll_eerd_eewr_done(hw, true);
    if (status) return status;
    // Data goes in the upper field, the word address in the address field, and the start bit
    // begins the write.
    uint32_t eewr = ((uint32_t)data[i] << GAVRA_NVM_RW_REG_DATA_SHIFT) |
                    (((uint32_t)offset + i) << GAVRA_NVM_RW_ADDR_SHIFT) | GAVRA_NVM_RW_REG_START;
    gavra_write_reg(hw, GAVRA_EEWR, eewr);
    status = gavra_poll_eerd_eewr_done(hw, true);
    if (status) return status;
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_update_nvm_checksum_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_update_nvm_checksum_generic(hw);
  if (status) return status;
  // SPI parts are done once the generic checksum update succeeds; flash parts still need the
  // commit below.
  if (hw->nvm.type != GAVRA_NVM_TYPE_FLASH) return GAVRA_SUCCESS;
  // A flash update still in progress is waited out before another is started.
  if (!FlashUpdateDone(hw)) return GAVRA_ERR_NVM;
  uint32_t opcode = (gavra_read_reg(hw, GAVRA_GVJO_FLOP) & GAVRA_GVJO_FLOP_OPCODE_MASK) >> GAVRA_GVJO_FLOP_OPCODE_SHIFT;
  if (opcode == GAVRA_GVJO_FLOP_FIRMWARE_RESET_OPCODE) {
    // With this sector-erase opcode the manageability firmware must start again after the commit.
    gavra_write_reg(hw, GAVRA_GVJO_HICR, GAVRA_GVJO_HICR_FW_RESET_ENABLE);
    gavra_write_flush(hw);
    gavra_write_reg(hw, GAVRA_GVJO_HICR, GAVRA_GVJO_HICR_FW_RESET);
  }
  // Setting FLUPD starts the commit of the new image to flash; success needs the bit to clear
  // within the poll time.
  SetRegisterBits(hw, GAVRA_EECD, GAVRA_GVJO_EECD_FLUPD);
  return FlashUpdateDone(hw) ? GAVRA_SUCCESS : GAVRA_ERR_NVM;
}

int32_t gavra_validate_nvm_checksum_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // On flash a repair is tried first and its result ignored; the generic validation alone decides
  // the outcome.
  if (hw->nvm.type == GAVRA_NVM_TYPE_FLASH) (void)gavra_fix_nvm_checksum_gvjo(hw);
  return gavra_validate_nvm_checksum_generic(hw);
}

int32_t gavra_fix_nvm_checksum_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->nvm.type != GAVRA_NVM_TYPE_FLASH) return GAVRA_SUCCESS;
  uint16_t word = 0;
  int32_t status = hw->nvm.ops.read(hw, GAVRA_GVJO_NVM_COMPAT_WORD, 1, &word);
  if (status) return status;
  // Images that mark themselves as not needing the repair are left as they are.
  if (word & GAVRA_GVJO_NVM_COMPAT_NO_FIX) return GAVRA_SUCCESS;
  status = hw->nvm.ops.read(hw, GAVRA_GVJO_NVM_FUTURE_INIT_WORD1, 1, &word);
  if (status) return status;
  // Bit 15 marks a repair done once already; the image is then left alone.
  if (word & GAVRA_GVJO_NVM_FIXED) return GAVRA_SUCCESS;
  // The mark is set, written and followed by a checksum update, which on flash also commits the
  // image, so the repair runs once per image.
  word |= GAVRA_GVJO_NVM_FIXED;
  status = hw->nvm.ops.write(hw, GAVRA_GVJO_NVM_FUTURE_INIT_WORD1, 1, &word);
  if (status) return status;
  return hw->nvm.ops.update_nvm_checksum(hw);
}

int32_t gavra_valid_led_default_gvjo(gavra_hw *hw, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  // A failed read is treated as the RESERVED1 setting.
  if (hw->nvm.ops.read(hw, GAVRA_NVM_LED_SETTINGS_WORD, 1, data)) *data = GAVRA_LED_SETTINGS_RESERVED1;
  // Single-port MACs replace only their own reserved value with their default; two-port MACs
  // replace either generic reserved value.
  if (IsSinglePort(hw)) {
    if (*data == GAVRA_GVJO_LED_RESERVED_GVME) *data = GAVRA_GVJO_LED_DEFAULT_GVME;
  } else if (*data == GAVRA_LED_SETTINGS_RESERVED0 || *data == GAVRA_LED_SETTINGS_RESERVED1) {
    *data = GAVRA_LED_SETTINGS_DEFAULT;
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_reset_hw_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // A failed master disable is only logged; reset goes on.
  if (gavra_disable_pcie_master_generic(hw))
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PCI-E Master disable polling has failed.\n", __func__);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  gavra_write_reg(hw, GAVRA_IMC, kImcAll);
  gavra_write_reg(hw, GAVRA_RCTL, 0);
  ClearRegisterBits(hw, GAVRA_TCTL, kTctlEnable);
  gavra_write_flush(hw);
  // Receive and transmit are stopped and the writes flushed, then the settle delay runs before the
  // device reset.
  AdlOsDelayMilliseconds(GAVRA_GVJO_RESET_SETTLE_MS);

  int32_t lock = GAVRA_SUCCESS;
  // gvla, gvme and gvvo take SWFLAG before the reset write; gvjo and gvjo_b take no lock.
  if (hw->mac.type == gavra_gvla) lock = gavra_get_hw_semaphore_gvla(hw);
  if (IsGvmeOrGvvo(hw)) lock = gavra_get_hw_semaphore_gvme(hw);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to MAC\n", __func__);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | kCtrlDeviceReset);
  // The lock is handed back only on gvme and gvvo, and only if it was taken.
  if (IsGvmeOrGvvo(hw) && lock == GAVRA_SUCCESS) gavra_put_hw_semaphore_gvme(hw);

  // Flash parts wait, then set CTRL_EXT's EEPROM reset bit.
  if (hw->nvm.type == GAVRA_NVM_TYPE_FLASH) {
    AdlOsDelayMicroseconds(GAVRA_GVJO_FLASH_RESET_US);
    SetRegisterBits(hw, GAVRA_CTRL_EXT, kCtrlExtEepromReset);
    gavra_write_flush(hw);
  }
  // The reset fails if the hardware's automatic read does not finish.
  int32_t status = gavra_get_auto_rd_done_generic(hw);
  if (status) return status;
  // Two-port MACs clear EECD's request and grant bit; single-port MACs wait a fixed time instead.
  if (IsTwoPort(hw)) {
    ClearRegisterBits(hw, GAVRA_EECD, GAVRA_GVJO_EECD_REQ_GNT);
  } else {
    AdlOsDelayMilliseconds(GAVRA_GVJO_POST_RESET_MS);
  }
  // Interrupts are masked again after reset, and ICR is read with its value discarded.
  gavra_write_reg(hw, GAVRA_IMC, kImcAll);
  (void)gavra_read_reg(hw, GAVRA_GVJO_ICR);
  // On gvjo the alternate MAC address is checked, then the locally administered address turned on,
  // which writes its copy into the last receive address entry.
  if (hw->mac.type == gavra_gvjo) {
    status = gavra_check_alt_mac_addr_generic(hw);
    if (status) return status;
    gavra_set_laa_state_gvjo(hw, true);
  }
  // Internal-serdes ports start the link state machine from down after every reset.
  if (hw->phy.media_type == GAVRA_MEDIA_INTERNAL_SERDES) hw->mac.serdes_state = GAVRA_SERDES_LINK_DOWN;
  return GAVRA_SUCCESS;
}

int32_t gavra_init_hw_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t rar_count = hw->mac.receive_address_count;
  gavra_initialize_hw_bits_gvjo(hw);
  // An LED setup failure is only logged; initialisation goes on.
  if (hw->mac.ops.id_led_init(hw))
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error initializing identification LED\n", __func__);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Initializing the IEEE VLAN\n", __func__);
  hw->mac.ops.clear_vfta(hw);
  // The last entry keeps its copy of a locally administered address.
  if (gavra_get_laa_state_gvjo(hw)) rar_count--;
  gavra_init_rx_addrs_generic(hw, rar_count);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; ++i) gavra_write_reg_array(hw, GAVRA_MTA, i * 4, 0);
  // The transmit queues are set and counters cleared even when link setup fails; the link setup
  // status is what is returned.
  int32_t status = hw->mac.ops.setup_link(hw);
  SetTransmitQueue(hw, GAVRA_GVJO_TXDCTL0);
  if (IsTwoPort(hw)) {
    SetTransmitQueue(hw, GAVRA_GVJO_TXDCTL1);
  } else {
    if (hw->mac.type == gavra_gvla) (void)gavra_enable_tx_pkt_filtering_generic(hw);
    // Single-port MACs set GCR bit 27; gvla also turns on transmit packet filtering first.
    SetRegisterBits(hw, GAVRA_GCR, kGcrBit27);
  }
  gavra_clear_hw_cntrs_gvjo(hw);
  return status;
}

void gavra_initialize_hw_bits_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // When skip_init_hw_bits is set, none of the register bits below are touched.
  if (hw->mac.skip_init_hw_bits) return;
  SetRegisterBits(hw, GAVRA_GVJO_TXDCTL0, kTxdctlBit22);
  SetRegisterBits(hw, GAVRA_GVJO_TXDCTL1, kTxdctlBit22);
  // TARC0 bits 27-30 are cleared, then two-port MACs set bits 23-26 and gvme/gvvo set bit 26.
  uint32_t tarc = gavra_read_reg(hw, GAVRA_GVJO_TARC0) & ~kTarc0Bits27To30;
  if (IsTwoPort(hw)) tarc |= kTarc0Bits23To26;
  if (IsGvmeOrGvvo(hw)) tarc |= kTarcBit26;
  gavra_write_reg(hw, GAVRA_GVJO_TARC0, tarc);
  if (IsTwoPort(hw)) {
    tarc = gavra_read_reg(hw, GAVRA_GVJO_TARC1);
    tarc &= ~kTarc1Bits29To30;
    tarc |= kTarc1Bits22And24To26;
    // TARC1 bit 28 is set when TCTL's multiple-requests bit is clear, and cleared when it is set.
    if (gavra_read_reg(hw, GAVRA_TCTL) & kTctlMultipleRequests)
      tarc &= ~kTarcBit28;
    else
      tarc |= kTarcBit28;
    gavra_write_reg(hw, GAVRA_GVJO_TARC1, tarc);
  }
  // Single-port MACs clear CTRL bit 29, clear CTRL_EXT bit 23 and set bit 22.
  if (IsSinglePort(hw)) {
    ClearRegisterBits(hw, GAVRA_CTRL, kCtrlBit29);
    uint32_t ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
    gavra_write_reg(hw, GAVRA_CTRL_EXT, (ext & ~kCtrlExtBit23) | kCtrlExtBit22);
  }
  if (hw->mac.type == gavra_gvjo) SetRegisterBits(hw, GAVRA_GVJO_REG_1100, kReg1100Bit0);
  if (IsTwoPort(hw)) ClearRegisterBits(hw, GAVRA_CTRL_EXT, kCtrlExtBit19);
  // Only MAC types up to gvla in the enum order get RFCTL bits 16-17.
  if (hw->mac.type <= gavra_gvla) SetRegisterBits(hw, GAVRA_GVJO_RFCTL, kRfctlBits16To17);
  if (IsGvmeOrGvvo(hw)) {
    SetRegisterBits(hw, GAVRA_GCR, kGcrBit22);
    SetRegisterBits(hw, GAVRA_GVJO_GCR2, kGcr2Bit0);
  }
}

void gavra_clear_vfta_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // keep_index starts past the table, so with no firmware VLAN no entry matches and every entry is
  // written zero.
  uint32_t keep_index = GAVRA_VLAN_FILTER_TBL_SIZE, keep_bit = 0;
  if (IsSinglePort(hw)) {
    // The firmware's VLAN from the manageability cookie stays open for its traffic.
    uint16_t vlan = (uint16_t)(hw->manageability_cookie[kCookieVlanByte] |
                               hw->manageability_cookie[kCookieVlanByte + 1] << 8) & kVlanIdMask;
    if (vlan) {
      // The cookie's bytes 6 and 7 form a little-endian word whose low 12 bits are the VLAN. VLAN
      // 100 leaves entry 3 holding 0x10.
      keep_index = ((uint32_t)vlan >> kVftaIndexShift) & kVftaIndexMask;
      keep_bit = 1u << (vlan & kVftaBitMask);
    }
  }
  // Each entry is written and flushed in turn; only the kept entry gets a non-zero value.
  for (uint32_t i = 0; i < GAVRA_VLAN_FILTER_TBL_SIZE; ++i) {
    gavra_write_reg_array(hw, GAVRA_VFTA, i * 4, i == keep_index ? keep_bit : 0);
    gavra_write_flush(hw);
  }
}

bool gavra_check_mng_mode_gvme(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t word = 0;
  // A word that could not be read shows no manageability mode.
  if (hw->nvm.ops.read(hw, GAVRA_GVJO_NVM_INIT_CTRL_2, 1, &word)) return false;
  // Any set mode bit means a manageability mode is on.
  return (word & GAVRA_GVJO_NVM_MNG_MODE_MASK) != 0;
}

int32_t gavra_led_on_gvme(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Starts from LED mode 2; with link down, each of the four byte fields set to mode 0x0E also
  // gets its invert bit 0x40. A field of 0x0E becomes 0x4E.
  uint32_t ledctl = hw->mac.led_control_mode2;
  if (!(gavra_read_reg(hw, GAVRA_STATUS) & kStatusLinkUp)) {
    for (unsigned i = 0; i < kLedCount; ++i)
      if (((hw->mac.led_control_mode2 >> (8 * i)) & 0xFFu) == kLedOnModeByte) ledctl |= kLedIvrtByte << (8 * i);
  }
  gavra_write_reg(hw, GAVRA_LEDCTL, ledctl);
  return GAVRA_SUCCESS;
}

bool gavra_check_phy_gvme(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t value = 0;
  // True only when the receive-error counter reads 0xFFFF and the idle-error counter's low byte
  // reads 0xFF; any failed read gives false.
  if (hw->phy.ops.read_reg(hw, kPhyReceiveErrorCounter, &value) || value != kPhyCounterSaturated) return false;
  if (hw->phy.ops.read_reg(hw, kPhyIdleErrorCounter, &value)) return false;
  return (value & 0xFFu) == kPhyIdleErrorSaturated;
}

int32_t gavra_read_mac_addr_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // gvjo checks for an alternate MAC address before the generic read.
  if (hw->mac.type == gavra_gvjo) {
    int32_t status = gavra_check_alt_mac_addr_generic(hw);
    if (status) return status;
  }
  return gavra_read_mac_addr_generic(hw);
}

bool gavra_get_laa_state_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Gives false on any other MAC, whatever the stored flag holds.
  return hw->mac.type == gavra_gvjo && gavra_gvjo_data(hw)->laa_enabled;
}

void gavra_set_laa_state_gvjo(gavra_hw *hw, bool state) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type != gavra_gvjo) return;
  // Turning the address on writes it to the last entry (14 with 15 entries); rar_set must be
  // installed.
  gavra_gvjo_data(hw)->laa_enabled = state;
  // A reset of the other port may overwrite entry 0; the last entry keeps a copy.
  if (state) hw->mac.ops.rar_set(hw, hw->mac.addr, (uint32_t)hw->mac.receive_address_count - 1);
}

void gavra_clear_hw_cntrs_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_clear_hw_cntrs_base_generic(hw);
  // Each listed register is read and its value discarded, stopping at the 0 sentinel.
  for (const uint32_t *reg = gavra_gvjo_extra_counters; *reg; ++reg) (void)gavra_read_reg(hw, *reg);
}

int32_t gavra_setup_link_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Single-port MACs with the default flow-control request get full flow control; other requests
  // are kept.
  if (IsSinglePort(hw) && hw->fc.requested_mode == GAVRA_FC_DEFAULT) hw->fc.requested_mode = GAVRA_FC_FULL;
  return gavra_setup_link_generic(hw);
}

int32_t gavra_setup_copper_link_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // Force speed, force duplex and set-link-up are cleared, then set-link-up alone is written back.
  ctrl &= ~(kCtrlForceSpeed | kCtrlForceDuplex | kCtrlSetLinkUp);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | kCtrlSetLinkUp);
  int32_t status;
  // m88 and yoru PHYs share the m88 setup; yopa_2 has its own; any other PHY type fails with
  // GAVRA_ERR_PHY.
  switch (hw->phy.type) {
    case gavra_phy_m88:
    case gavra_phy_yoru:
      status = gavra_copper_link_setup_m88(hw);
      break;
    case gavra_phy_yopa_2:
      status = gavra_copper_link_setup_yopa(hw);
      break;
    default:
      return GAVRA_ERR_PHY;
  }
  if (status) return status;
  return gavra_setup_copper_link_generic(hw);
}

int32_t gavra_setup_fiber_serdes_link_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Two-port MACs write SCTL's serdes-loopback disable before the generic setup.
  if (IsTwoPort(hw)) gavra_write_reg(hw, GAVRA_GVJO_SCTL, kSctlDisableSerdesLoopback);
  return gavra_setup_fiber_serdes_link_generic(hw);
}

int32_t gavra_check_for_serdes_link_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  // The first sample may be stale; the second, 10 µs on, is the one that counts.
  (void)gavra_read_reg(hw, GAVRA_GVJO_RXCW);
  AdlOsDelayMicroseconds(GAVRA_GVJO_SERDES_SAMPLE_US);
  uint32_t rxcw = gavra_read_reg(hw, GAVRA_GVJO_RXCW);

  // Good signal means synchronised with no invalid symbols; the action then depends on the saved
  // state.
  if ((rxcw & kRxcwSynchronised) && !(rxcw & kRxcwInvalidSymbol)) {
    bool config = (rxcw & kRxcwConfigReceived) != 0;
    bool link = (status & kStatusLinkUp) != 0;
    switch (mac->serdes_state) {
      // From auto-negotiated up, losing link moves back to in progress.
      case GAVRA_SERDES_LINK_AUTONEG_COMPLETE:
        if (link) {
          mac->serdes_has_link = true;
        } else {
          mac->serdes_has_link = false;
          mac->serdes_state = GAVRA_SERDES_LINK_AUTONEG_PROGRESS;
          AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: AN_UP     -> AN_PROG\n", __func__);
        }
        return GAVRA_SUCCESS;
      case GAVRA_SERDES_LINK_FORCED_UP:
        // From forced up, /C/ from the partner hands the link back to auto-negotiation; without
        // /C/ the link stays up.
        if (config) {
          // The partner negotiates again: hand the link back to auto-negotiation.
          gavra_write_reg(hw, GAVRA_GVJO_TXCW, mac->tx_config_word);
          gavra_write_reg(hw, GAVRA_CTRL, ctrl & ~kCtrlSetLinkUp);
          mac->serdes_has_link = false;
          mac->serdes_state = GAVRA_SERDES_LINK_AUTONEG_PROGRESS;
          AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: FORCED_UP -> AN_PROG\n", __func__);
        } else {
          mac->serdes_has_link = true;
        }
        return GAVRA_SUCCESS;
      case GAVRA_SERDES_LINK_AUTONEG_PROGRESS:
        // In progress, /C/ with link means done; /C/ without link means down.
        if (config) {
          if (link) {
            mac->serdes_has_link = true;
            mac->serdes_state = GAVRA_SERDES_LINK_AUTONEG_COMPLETE;
            AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: AN_PROG   -> AN_UP\n", __func__);
          } else {
            mac->serdes_state = GAVRA_SERDES_LINK_DOWN;
            AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: AN_PROG   -> DOWN\n", __func__);
          }
          return GAVRA_SUCCESS;
        } else {
          // The partner does not negotiate: force link and full duplex.
          gavra_write_reg(hw, GAVRA_GVJO_TXCW, mac->tx_config_word & ~kTxcwAutoneg);
          // No /C/ means the partner does not negotiate, so link is forced up at full duplex and
          // flow control is set before the state moves.
          gavra_write_reg(hw, GAVRA_CTRL, ctrl | kCtrlSetLinkUp | kCtrlFullDuplex);
          int32_t fc = gavra_config_fc_after_link_up_generic(hw);
          if (fc) {
            AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error config flow control\n", __func__);
            return fc;
          }
          mac->serdes_has_link = true;
          mac->serdes_state = GAVRA_SERDES_LINK_FORCED_UP;
          AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: AN_PROG   -> FORCED_UP\n", __func__);
          return GAVRA_SUCCESS;
        }
      // Down and any unknown state restart auto-negotiation with set-link-up cleared.
      default:
        gavra_write_reg(hw, GAVRA_GVJO_TXCW, mac->tx_config_word);
        gavra_write_reg(hw, GAVRA_CTRL, ctrl & ~kCtrlSetLinkUp);
        mac->serdes_has_link = false;
        mac->serdes_state = GAVRA_SERDES_LINK_AUTONEG_PROGRESS;
        AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: DOWN      -> AN_PROG\n", __func__);
        return GAVRA_SUCCESS;
    }
  }
  // Loss of sync takes the link down from any state.
  if (!(rxcw & kRxcwSynchronised)) {
    mac->serdes_has_link = false;
    mac->serdes_state = GAVRA_SERDES_LINK_DOWN;
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ANYSTATE  -> DOWN\n", __func__);
    return GAVRA_SUCCESS;
  }
  // Invalid symbols: watch a little longer before deciding between no signal and a partner
  // that is still negotiating.
  for (uint32_t pass = 0; pass < GAVRA_GVJO_SERDES_RETRIES; ++pass) {
    // Each pass waits one sample time: synchronised with /C/ passes on, an invalid symbol takes
    // the link down, otherwise the next pass runs.
    AdlOsDelayMicroseconds(GAVRA_GVJO_SERDES_SAMPLE_US);
    rxcw = gavra_read_reg(hw, GAVRA_GVJO_RXCW);
    if ((rxcw & kRxcwSynchronised) && (rxcw & kRxcwConfigReceived)) continue;
    if (rxcw & kRxcwInvalidSymbol) {
      mac->serdes_has_link = false;
      mac->serdes_state = GAVRA_SERDES_LINK_DOWN;
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ANYSTATE  -> DOWN\n", __func__);
      return GAVRA_SUCCESS;
    }
  }
  // After every pass without an invalid symbol, auto-negotiation is turned back on in TXCW and the
  // state goes to in progress.
  gavra_write_reg(hw, GAVRA_GVJO_TXCW, gavra_read_reg(hw, GAVRA_GVJO_TXCW) | kTxcwAutoneg);
  mac->serdes_has_link = false;
  mac->serdes_state = GAVRA_SERDES_LINK_AUTONEG_PROGRESS;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ANYSTATE  -> AN_PROG\n", __func__);
  return GAVRA_SUCCESS;
}

int32_t gavra_get_cfg_done_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Polls the port-0 done bit once per millisecond, up to the poll limit, then fails with
  // GAVRA_ERR_RESET.
  for (uint32_t i = 0; i < GAVRA_GVJO_CFG_DONE_POLLS; ++i) {
    if (gavra_read_reg(hw, GAVRA_GVJO_CFG_DONE) & GAVRA_GVJO_CFG_DONE_PORT0) return GAVRA_SUCCESS;
    AdlOsDelayMilliseconds(1);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: MNG configuration cycle has not completed.\n", __func__);
  return GAVRA_ERR_RESET;
}

int32_t gavra_set_d0_lplu_state_gvjo(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  // With no PHY read routine there is nothing to change and success is returned.
  if (!hw->phy.ops.read_reg) return GAVRA_SUCCESS;
  uint16_t data = 0;
  int32_t status = hw->phy.ops.read_reg(hw, kPhyPortConfigReg, &data);
  if (status) return status;
  // Turning LPLU on also turns speed downshift off; any failed access stops there.
  if (active) {
    status = hw->phy.ops.write_reg(hw, kPhyPortConfigReg, data | kPhyPortConfigLplu);
    if (status) return status;
    status = hw->phy.ops.read_reg(hw, kPhyPortCtrlReg, &data);
    if (status) return status;
    // Speed downshift would fight low-power link-up.
    return hw->phy.ops.write_reg(hw, kPhyPortCtrlReg, data & ~kPhyVeloshiftEnable);
  }
  (void)hw->phy.ops.write_reg(hw, kPhyPortConfigReg, data & ~kPhyPortConfigLplu);
  // After LPLU is cleared, downshift is set for veloshift 1, cleared for 2, and left alone for any
  // other value; the result of the LPLU write is not checked.
  if (hw->phy.veloshift != kVeloshiftOn && hw->phy.veloshift != kVeloshiftOff) return GAVRA_SUCCESS;
  status = hw->phy.ops.read_reg(hw, kPhyPortCtrlReg, &data);
  if (status) return status;
  if (hw->phy.veloshift == kVeloshiftOn)
    data |= kPhyVeloshiftEnable;
  else
    data &= ~kPhyVeloshiftEnable;
  return hw->phy.ops.write_reg(hw, kPhyPortCtrlReg, data);
}

int32_t gavra_set_d0_lplu_state_gvme(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  // gvme and gvvo control D0 LPLU through a MAC register bit, with no PHY access.
  if (active)
    SetRegisterBits(hw, GAVRA_GVJO_PHY_CTRL, kPhyCtrlD0Lplu);
  else
    ClearRegisterBits(hw, GAVRA_GVJO_PHY_CTRL, kPhyCtrlD0Lplu);
  return GAVRA_SUCCESS;
}

int32_t gavra_set_d3_lplu_state_gvme(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  uint32_t value = gavra_read_reg(hw, GAVRA_GVJO_PHY_CTRL);
  if (active) {
    uint16_t advertised = hw->phy.autoneg_advertised;
    // With advertisement 0x2F the non-D0 LPLU bit is set; an advertisement not in the list, such
    // as 0x0C, leaves the bit as read.
    if (advertised == kAutonegAdvertiseAll || advertised == kAutonegAdvertise10And100 ||
        advertised == kAutonegAdvertise10)
      value |= kPhyCtrlNonD0Lplu;
  } else {
    value &= ~kPhyCtrlNonD0Lplu;
  }
  gavra_write_reg(hw, GAVRA_GVJO_PHY_CTRL, value);
  return GAVRA_SUCCESS;
}

void gavra_power_down_phy_copper_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // No reset-block check means no power-down.
  if (!hw->phy.ops.check_reset_block) return;
  // The PHY stays powered when manageability mode is on or PHY reset is blocked.
  if (hw->mac.ops.check_mng_mode(hw) || hw->phy.ops.check_reset_block(hw)) return;
  gavra_power_down_phy_copper(hw);
}
