/*
 * Drives the gvwulan MAC: installs its MAC, NVM and PHY operation tables, resets and initialises
 * the device, and reaches the YOWE PHY and the SIRL interconnect registers. Every PHY, MAC CSR and
 * NVM access first takes the matching bits in SW_FW_SYNC under the hardware semaphore and releases
 * them afterwards, and the PHY bits are per port, chosen by bus function.
 * gavra_init_mac_params_gvwulan sets the media type that the PHY setup, link setup and link-up
 * routines test, so it has to run before them. gavra_init_hw_gvwulan sets the mdic_workaround
 * flag, which makes PHY accesses verify the page and pause between steps. After link-up,
 * cfg_on_link_up retunes SIRL and TIPG for the negotiated speed.
 */
#include "controller/gavra/gavra_gvwulan.h"

#include "controller/gavra/gavra_manage.h"
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_gvjo.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

constexpr uint32_t kCtrlSetLinkUp = 0x00000040u;
constexpr uint32_t kCtrlForceSpeedDuplex = 0x00001800u;
constexpr uint32_t kCtrlDeviceReset = 0x04000000u;
constexpr uint32_t kCtrlExtBits22To23 = 0x00C00000u;
constexpr uint32_t kTctlAtReset = 0x00000008u;
constexpr uint32_t kTctlBit24 = 0x01000000u;
constexpr uint32_t kTctlMultipleRequests = 0x10000000u;
constexpr uint32_t kImcAll = 0xFFFFFFFFu;
constexpr uint32_t kFwsmModeMask = 0x0000000Eu;
constexpr uint32_t kTxdctl0 = 0x03828u, kTxdctl1 = 0x03928u;
constexpr uint32_t kTarc0 = 0x03840u, kTarc1 = 0x03940u;
constexpr uint32_t kRfctl = 0x05008u;
constexpr uint32_t kTxdctlCountDescMask = 0x003F0000u;
constexpr uint32_t kTxdctlGranularityAndThresholds = 0x01010000u;
constexpr uint32_t kTxdctlBit22 = 0x00400000u;
constexpr uint32_t kTarc0Bits27To30 = 0x78000000u;
constexpr uint32_t kTarc0Bit20 = 0x00100000u;
constexpr uint32_t kTarcBit28 = 0x10000000u;
constexpr uint32_t kRfctlBits16To17 = 0x00030000u;
constexpr uint32_t kTbtMask = 0x000FFC00u;
constexpr uint32_t kTbtValue = 0x00010000u;
constexpr uint32_t kTipgMask = 0x000003FFu;
constexpr uint32_t kTipg1000 = 8u, kTipg10100 = 9u;
constexpr uint32_t kReg5F04Bit20 = 0x00100000u;
constexpr uint32_t kSirlOffsetMask = 0x001F0000u;
constexpr uint32_t kSirlOffsetShift = 16;
constexpr uint32_t kSirlReadEnable = 0x00200000u;
constexpr uint32_t kSirlDataMask = 0x0000FFFFu;
constexpr uint16_t kSirlReg09ResetBit = 0x0200u;
constexpr uint16_t kSirlReg09LowBits = 0x003Fu;
constexpr uint16_t kSirlReg02Bit4 = 0x0010u;
constexpr uint16_t kSirlReg04All = 0xFFFFu;
constexpr uint16_t kSirlCtrlValue = 0x0808u;
constexpr uint16_t kSirlReg1FBit13 = 0x2000u;
constexpr uint16_t kSirlReg1FMode = 0x000Cu;
constexpr uint16_t kSirlReg1FModeNoWorkaround = 0x0004u;
constexpr uint16_t kSirlSpeed10100 = 0x0004u, kSirlSpeed1000 = 0x0000u;
constexpr uint32_t kRegisterNumberMask = 0x1Fu;
constexpr uint32_t kRegisterPageMask = 0xFFFFu;
constexpr uint32_t kPageShift = 5;
constexpr uint32_t kFirstHighRegister = 30u;
constexpr uint16_t kPscrMdixMask = 0x0060u;
constexpr uint16_t kPscrMdiManual = 0x0000u, kPscrMdixManual = 0x0020u, kPscrAuto = 0x0060u;
constexpr uint16_t kPscrPolarityReversalDisable = 0x0002u;
constexpr uint16_t kPhyControlReset = 0x8000u;
constexpr uint16_t kReg85SpeedMask = 0x0007u;
constexpr uint16_t kReg85Bit4 = 0x0010u;
constexpr uint16_t kReg85Forced10 = 4u, kReg85Forced100 = 5u;
constexpr uint16_t kReg85SetUp = 0x0017u;
constexpr uint16_t kReg26Bit13 = 0x2000u;
constexpr uint16_t kReg6192HalfDuplex = 0x0800u;
constexpr uint16_t kReg6196Bit0 = 0x0001u;
constexpr uint16_t kReg6226Bit4 = 0x0010u;
constexpr uint16_t kCableIndexMask = 0x7u;
constexpr uint16_t kCableLastIndex = 5u;
constexpr uint32_t kCableUpperOffset = 5u;
constexpr uint32_t kForcedLinkAttempts = 20u, kForcedLinkIntervalUs = 100000u;
constexpr uint32_t kReadAgreeAttempts = 5u;
constexpr uint8_t kMdiManual = 1, kMdixManual = 2;
constexpr uint8_t kForced10Mask = 0x3;
constexpr uint16_t kSpeed1000 = 1000;
constexpr uint16_t kHalfDuplex = 1;
constexpr uint16_t kPhyAutonegMask = 0x2F;
constexpr uint32_t kPhyResetDelayUs = 100;
constexpr uint32_t kPhyAddress = 1;
constexpr uint32_t kResetSettleMs = 10;

bool IsCopper(const gavra_hw *hw) { return hw->phy.media_type == GAVRA_MEDIA_COPPER; }

// Function 0 takes the PHY0 bit; any other function number takes PHY1.
uint16_t PhyMask(const gavra_hw *hw) { return hw->bus.func == 0 ? GAVRA_GVWULAN_SWFW_PHY0 : GAVRA_GVWULAN_SWFW_PHY1; }

// Clears bits 16 to 21, then sets bits 16, 22 and 24. For example, a register reading 0x003F0000
// becomes 0x01410000.
void SetTransmitQueue(gavra_hw *hw, uint32_t reg) {
  uint32_t value = gavra_read_reg(hw, reg) & ~kTxdctlCountDescMask;
  gavra_write_reg(hw, reg, value | kTxdctlGranularityAndThresholds | kTxdctlBit22);
}

// Replaces only the low ten bits of TIPG and keeps the rest. For example, SetTipg(hw, 8) on
// 0x00602006 gives 0x00602008.
void SetTipg(gavra_hw *hw, uint32_t value) {
  gavra_write_reg(hw, GAVRA_GVWULAN_TIPG, (gavra_read_reg(hw, GAVRA_GVWULAN_TIPG) & ~kTipgMask) | value);
}

// Register 9 of the interconnect gets its bit 9 after every reset. A failed read leaves the
// register alone: writing an unknown value back would clear its other settings.
void SetSirlResetBit(gavra_hw *hw) {
  uint16_t value = 0;
  if (gavra_read_sirl_reg_gvwulan(hw, GAVRA_GVWULAN_SIRL_REG_09, &value)) return;
  (void)gavra_write_sirl_reg_gvwulan(hw, GAVRA_GVWULAN_SIRL_REG_09, value | kSirlReg09ResetBit);
}

// A read-modify-write that only sets bits. A failed read returns its status before anything is
// written.
int32_t SetSirlBits(gavra_hw *hw, uint32_t offset, uint16_t bits) {
  uint16_t value = 0;
  int32_t status = gavra_read_sirl_reg_gvwulan(hw, offset, &value);
  if (status) return status;
  return gavra_write_sirl_reg_gvwulan(hw, offset, value | bits);
}

// Shared by the two per-speed settings after link-up.
int32_t ConfigureSirlForSpeed(gavra_hw *hw, bool gigabit, uint16_t duplex) {
  // Writes the SIRL speed field first, then the matching TIPG: 8 for gigabit, 9 otherwise. A
  // failed SIRL write returns before TIPG is touched.
  int32_t status = gavra_write_sirl_reg_gvwulan(hw, GAVRA_GVWULAN_SIRL_SPEED, gigabit ? kSirlSpeed1000 : kSirlSpeed10100);
  if (status) return status;
  SetTipg(hw, gigabit ? kTipg1000 : kTipg10100);
  // The register may change under the PHY's own hand; two equal reads in a row are trusted.
  uint16_t first = 0, second = 0;
  // Makes up to five pairs of reads. If no pair agrees, the first value of the last pair is used.
  for (uint32_t i = 0; i < kReadAgreeAttempts; ++i) {
    status = hw->phy.ops.read_reg(hw, GAVRA_GVWULAN_PHY_REG_6192, &first);
    if (status) return status;
    status = hw->phy.ops.read_reg(hw, GAVRA_GVWULAN_PHY_REG_6192, &second);
    if (status) return status;
    if (first == second) break;
  }
  // The half-duplex bit is set only for a 10/100 link with duplex equal to 1. A gigabit link
  // always clears it, whatever duplex is passed.
  if (!gigabit && duplex == kHalfDuplex)
    first |= kReg6192HalfDuplex;
  else
    first &= ~kReg6192HalfDuplex;
  return hw->phy.ops.write_reg(hw, GAVRA_GVWULAN_PHY_REG_6192, first);
}

// Takes this port's PHY bit in SW_FW_SYNC, selects the page, optionally verifies it, then does the
// access. Every path after a successful acquire releases the bit.
int32_t AccessYowe(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read) {
  int32_t status = gavra_acquire_phy_gvwulan(hw);
  if (status) return status;
  // The offset packs the register number in bits 0 to 4 and the page in bits 5 to 15, so offset
  // 101 gives register 5 on page 3. Registers 30 and 31 use the high page-select register; all
  // others use the normal one.
  uint32_t reg = offset & kRegisterNumberMask;
  uint32_t page_select = reg >= kFirstHighRegister ? GAVRA_GVWULAN_PAGE_SELECT_HIGH : GAVRA_GVWULAN_PAGE_SELECT;
  uint16_t page = (uint16_t)((offset & kRegisterPageMask) >> kPageShift);
  status = gavra_write_phy_reg_mdic(hw, page_select, page);
  if (status) {
    gavra_release_phy_gvwulan(hw);
    return status;
  }
  bool workaround = gavra_gvwulan_data(hw)->mdic_workaround;
  if (workaround) {
    AdlOsDelayMicroseconds(GAVRA_GVWULAN_MDIC_WORKAROUND_US);
    uint16_t readback = 0;
    // A read-back that failed proves the page no more than a wrong one does.
    if (gavra_read_phy_reg_mdic(hw, page_select, &readback) || readback != page) {
      gavra_release_phy_gvwulan(hw);
      return GAVRA_ERR_PHY;
    }
    AdlOsDelayMicroseconds(GAVRA_GVWULAN_MDIC_WORKAROUND_US);
  }
  status = read ? gavra_read_phy_reg_mdic(hw, reg, data) : gavra_write_phy_reg_mdic(hw, reg, *data);
  // With the workaround on, the access has three pauses around it: after the page write, after the
  // read-back, and after the access itself.
  if (workaround) AdlOsDelayMicroseconds(GAVRA_GVWULAN_MDIC_WORKAROUND_US);
  gavra_release_phy_gvwulan(hw);
  return status;
}

// Builds a single command word in the SIRL register while holding the MAC CSR bit: the offset goes
// in bits 16 to 20, then either the read-enable bit 21 or the 16-bit data. Writing 0x0200 to
// offset 9 gives 0x00090200, and reading offset 0x1F gives 0x003F0000. Only offsets 0 to 31 fit,
// because higher offset bits are masked off.
int32_t AccessSirl(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read) {
  int32_t status = gavra_acquire_mac_csr_gvwulan(hw);
  if (status) return status;
  uint32_t command = (offset << kSirlOffsetShift) & kSirlOffsetMask;
  command |= read ? kSirlReadEnable : *data;
  gavra_write_reg(hw, GAVRA_SIRL, command);
  // The write is flushed and GAVRA_SIRL_SETTLE_US allowed before the data is read back from the
  // low 16 bits of the same register.
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(GAVRA_SIRL_SETTLE_US);
  if (read) *data = (uint16_t)(gavra_read_reg(hw, GAVRA_SIRL) & kSirlDataMask);
  gavra_release_mac_csr_gvwulan(hw);
  // Once the CSR bit is held, the result is always success, because no completion bit is checked.
  return GAVRA_SUCCESS;
}

}  // namespace

// Indexed by gavra_get_cable_length_gvwulan. Entries 0 to 5 are minimums, and each matching
// maximum sits five places further on, in entries 5 to 10.
const uint16_t gavra_gvwulan_cable_length_table[GAVRA_GVWULAN_CABLE_TABLE_SIZE] = {0,   60,  115, 150, 150, 60,
                                                                                    115, 150, 180, 180, 255};

gavra_family_data_gvwulan *gavra_gvwulan_data(gavra_hw *hw) {
  // The family's data lives in the shared family_data storage. The static_assert stops the build
  // if the gvwulan structure outgrows it.
  static_assert(sizeof(gavra_family_data_gvwulan) <= sizeof(gavra_family_data), "the family data fits the union");
  return reinterpret_cast<gavra_family_data_gvwulan *>(&hw->family_data);
}

// Only installs the three parameter routines; the caller must invoke them for the operation tables
// to be filled.
void gavra_init_function_pointers_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_gvwulan;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_gvwulan;
  hw->phy.ops.init_phy_params = gavra_init_phy_params_gvwulan;
}

int32_t gavra_init_mac_params_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  // Only the SERDES device id gets internal SERDES media. Every other id is treated as copper, and
  // the PHY and link routines branch on this.
  hw->phy.media_type = hw->device_id == GAVRA_GVWULAN_SERDES_DEVICE ? GAVRA_MEDIA_INTERNAL_SERDES : GAVRA_MEDIA_COPPER;
  mac->multicast_table_size = GAVRA_MULTICAST_TABLE_WORDS;
  mac->receive_address_count = 15;
  mac->alert_firmware_present = true;
  mac->has_firmware_semaphore = true;
  // Manageability counts as valid when any of FWSM bits 1 to 3 is set.
  mac->manageability_valid = (gavra_read_reg(hw, GAVRA_GVWULAN_FWSM) & kFwsmModeMask) != 0;
  mac->adaptive_ifs = false;
  gavra_mac_operations *ops = &mac->ops;
  if (IsCopper(hw)) {
    ops->check_for_link = gavra_check_for_copper_link_generic;
    ops->setup_media_link = gavra_setup_copper_link_gvwulan;
  } else {
    ops->check_for_link = gavra_check_for_serdes_link_generic;
    ops->setup_media_link = gavra_setup_fiber_serdes_link_generic;
  }
  ops->get_link_up_info = gavra_get_link_up_info_gvwulan;
  ops->get_bus_info = gavra_get_bus_info_pcie_generic;
  ops->reset_hw = gavra_reset_hw_gvwulan;
  ops->init_hw = gavra_init_hw_gvwulan;
  ops->setup_link = gavra_setup_link_generic;
  ops->check_mng_mode = gavra_check_mng_mode_generic;
  ops->update_mc_addr_list = gavra_update_mc_addr_list_generic;
  ops->write_vfta = gavra_write_vfta_generic;
  ops->clear_vfta = gavra_clear_vfta_generic;
  ops->read_mac_addr = gavra_read_mac_addr_gvwulan;
  ops->id_led_init = gavra_id_led_init_generic;
  ops->blink_led = gavra_blink_led_generic;
  ops->setup_led = gavra_setup_led_generic;
  ops->cleanup_led = gavra_cleanup_led_generic;
  ops->led_on = gavra_led_on_generic;
  ops->led_off = gavra_led_off_generic;
  ops->clear_hw_cntrs = gavra_clear_hw_cntrs_gvwulan;
  // set_lan_id is called here but not assigned, so it must already be installed.
  ops->set_lan_id(hw);
  return GAVRA_SUCCESS;
}

int32_t gavra_init_nvm_params_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_info *nvm = &hw->nvm;
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  // The SPI geometry and the word size both come from the same EECD value, read once.
  gavra_set_spi_nvm_geometry_gvjo(hw, eecd);
  nvm->type = GAVRA_NVM_TYPE_SPI;
  nvm->word_size = gavra_spi_nvm_words_gvjo(eecd);
  gavra_nvm_operations *ops = &nvm->ops;
  ops->acquire = gavra_acquire_nvm_gvwulan;
  ops->release = gavra_release_nvm_gvwulan;
  ops->read = gavra_read_nvm_eerd;
  ops->update_nvm_checksum = gavra_update_nvm_checksum_generic;
  ops->valid_led_default = gavra_valid_led_default_generic;
  ops->validate_nvm_checksum = gavra_validate_nvm_checksum_generic;
  ops->write = gavra_write_nvm_gvwulan;
  return GAVRA_SUCCESS;
}

int32_t gavra_init_phy_params_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  // For non-copper media the PHY table is left untouched apart from the type.
  if (!IsCopper(hw)) {
    phy->type = gavra_phy_none;
    return GAVRA_SUCCESS;
  }
  phy->addr = kPhyAddress;
  phy->autoneg_mask = kPhyAutonegMask;
  phy->reset_delay_us = kPhyResetDelayUs;
  phy->type = gavra_phy_yowe;
  gavra_phy_operations *ops = &phy->ops;
  ops->acquire = gavra_acquire_phy_gvwulan;
  ops->release = gavra_release_phy_gvwulan;
  ops->read_reg = gavra_read_phy_reg_yowe_gvwulan;
  ops->write_reg = gavra_write_phy_reg_yowe_gvwulan;
  ops->check_polarity = gavra_check_polarity_m88;
  ops->get_phy_info = gavra_get_phy_info_m88;
  ops->check_reset_block = gavra_check_reset_block_generic;
  ops->sw_reset = gavra_phy_sw_reset_generic;
  ops->hw_reset = gavra_phy_hw_reset_generic;
  ops->set_d3_lplu_state = gavra_set_d3_lplu_state_generic;
  ops->get_cfg_done = gavra_get_cfg_done_gvwulan;
  ops->force_speed_duplex = gavra_phy_force_speed_duplex_gvwulan;
  ops->get_cable_length = gavra_get_cable_length_gvwulan;
  ops->cfg_on_link_up = gavra_cfg_on_link_up_gvwulan;
  ops->power_up = gavra_power_up_phy_copper;
  ops->power_down = gavra_power_down_phy_copper_gvwulan;
  // Any id other than GAVRA_GVWULAN_PHY_ID returns GAVRA_ERR_PHY, even if reading the id failed.
  // With the expected id, the read's status is returned.
  int32_t status = gavra_get_phy_id(hw);
  if (phy->id != GAVRA_GVWULAN_PHY_ID) return GAVRA_ERR_PHY;
  return status;
}

int32_t gavra_acquire_swfw_sync_gvwulan(gavra_hw *hw, uint16_t mask) {
  GAVRA_TRACE_ENTRY();
  // Software owns the mask bits, and firmware owns the same bits shifted up by
  // GAVRA_GVWULAN_SWFW_FW_SHIFT. The resource is free only when neither copy is set.
  uint32_t software = mask, firmware = (uint32_t)mask << GAVRA_GVWULAN_SWFW_FW_SHIFT;
  uint32_t sync = 0;
  uint32_t i = 0;
  for (; i < GAVRA_GVWULAN_SWFW_ATTEMPTS; ++i) {
    // Failing to get the hardware semaphore ends the attempt at once, without retrying.
    if (gavra_get_hw_semaphore_generic(hw)) return GAVRA_ERR_SWFW_SYNC;
    sync = gavra_read_reg(hw, GAVRA_GVWULAN_SW_FW_SYNC);
    // The loop exits still holding the hardware semaphore, which is released after the software
    // bits are written below.
    if (!(sync & (software | firmware))) break;
    // When the resource is busy, the semaphore is dropped before sleeping so the other owner can
    // release its bits.
    gavra_put_hw_semaphore_generic(hw);
    AdlOsDelayMilliseconds(GAVRA_GVWULAN_SWFW_POLL_MS);
  }
  // When every attempt fails, the loop has already put the semaphore back, so only the error is
  // reported.
  if (i == GAVRA_GVWULAN_SWFW_ATTEMPTS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access resource, SW_FW_SYNC timeout.\n", __func__);
    return GAVRA_ERR_SWFW_SYNC;
  }
  gavra_write_reg(hw, GAVRA_GVWULAN_SW_FW_SYNC, sync | software);
  gavra_put_hw_semaphore_generic(hw);
  return GAVRA_SUCCESS;
}

void gavra_release_swfw_sync_gvwulan(gavra_hw *hw, uint16_t mask) {
  GAVRA_TRACE_ENTRY();
  // Bounded: a semaphore that never comes back leaves the bits set rather than hang the tool.
  uint32_t i = 0;
  // Each pass retries the semaphore at once, with no delay between attempts.
  for (; i < GAVRA_GVWULAN_SWFW_RELEASE_ATTEMPTS; ++i)
    if (gavra_get_hw_semaphore_generic(hw) == GAVRA_SUCCESS) break;
  if (i == GAVRA_GVWULAN_SWFW_RELEASE_ATTEMPTS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access resource, semaphore not released.\n", __func__);
    return;
  }
  uint32_t sync = gavra_read_reg(hw, GAVRA_GVWULAN_SW_FW_SYNC);
  // Clears only the software copy of the mask; the firmware bits are not touched.
  gavra_write_reg(hw, GAVRA_GVWULAN_SW_FW_SYNC, sync & ~(uint32_t)mask);
  gavra_put_hw_semaphore_generic(hw);
}

int32_t gavra_acquire_phy_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return gavra_acquire_swfw_sync_gvwulan(hw, PhyMask(hw));
}

void gavra_release_phy_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_release_swfw_sync_gvwulan(hw, PhyMask(hw));
}

int32_t gavra_acquire_mac_csr_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return gavra_acquire_swfw_sync_gvwulan(hw, GAVRA_GVWULAN_SWFW_MAC_CSR);
}

void gavra_release_mac_csr_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_release_swfw_sync_gvwulan(hw, GAVRA_GVWULAN_SWFW_MAC_CSR);
}

int32_t gavra_acquire_nvm_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_acquire_swfw_sync_gvwulan(hw, GAVRA_GVWULAN_SWFW_NVM);
  if (status) return status;
  // The SW_FW_SYNC bit is taken before the generic NVM lock and given back if that lock fails, so
  // a failure leaves neither held. The release routine below undoes them in reverse order.
  status = gavra_acquire_nvm_generic(hw);
  if (status) gavra_release_swfw_sync_gvwulan(hw, GAVRA_GVWULAN_SWFW_NVM);
  return status;
}

void gavra_release_nvm_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_release_nvm_generic(hw);
  gavra_release_swfw_sync_gvwulan(hw, GAVRA_GVWULAN_SWFW_NVM);
}

int32_t gavra_read_phy_reg_yowe_gvwulan(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return AccessYowe(hw, offset, data, true);
}

int32_t gavra_write_phy_reg_yowe_gvwulan(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return AccessYowe(hw, offset, &data, false);
}

int32_t gavra_read_sirl_reg_gvwulan(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return AccessSirl(hw, offset, data, true);
}

int32_t gavra_write_sirl_reg_gvwulan(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return AccessSirl(hw, offset, &data, false);
}

int32_t gavra_write_nvm_gvwulan(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  // Adjusts the caller's buffer in place before writing, so the caller sees the altered words
  // afterwards.
  gavra_validate_nvm_bits_gvwulan(hw, offset, words, data);
  return gavra_write_nvm_spi(hw, offset, words, data);
}

void gavra_validate_nvm_bits_gvwulan(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  for (uint32_t i = 0; i < words; ++i) {
    // Each buffer index is mapped to its NVM word. Word 0x19 gets the force bits ORed in and word
    // 0x1B keeps only the KEEP mask, wherever they fall in the range.
    uint32_t word = (uint32_t)offset + i;
    if (word == GAVRA_GVJO_NVM_WORD_19) data[i] |= GAVRA_GVJO_NVM_WORD_19_FORCE;
    if (word == GAVRA_GVJO_NVM_WORD_1B) data[i] &= GAVRA_GVJO_NVM_WORD_1B_KEEP;
  }
}

int32_t gavra_get_cfg_done_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Function 1 polls the port-1 bit and every other function polls port 0. Polls up to
  // GAVRA_GVWULAN_CFG_DONE_POLLS times, about 1 ms apart, before giving up with GAVRA_ERR_RESET.
  uint32_t bit = hw->bus.func == 1 ? GAVRA_GVWULAN_CFG_DONE_PORT1 : GAVRA_GVWULAN_CFG_DONE_PORT0;
  for (uint32_t i = 0; i < GAVRA_GVWULAN_CFG_DONE_POLLS; ++i) {
    if (gavra_read_reg(hw, GAVRA_GVWULAN_CFG_DONE) & bit) return GAVRA_SUCCESS;
    AdlOsDelayMilliseconds(1);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: MNG configuration cycle has not completed.\n", __func__);
  return GAVRA_ERR_RESET;
}

int32_t gavra_phy_force_speed_duplex_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_operations *ops = &hw->phy.ops;
  // With no register reader installed, the routine does nothing and reports success.
  if (!ops->read_reg) return GAVRA_SUCCESS;
  uint16_t data = 0;
  int32_t status = ops->read_reg(hw, GAVRA_GVWULAN_PHY_PSCR, &data);
  if (status) return status;
  // Clearing both MDI/MDIX bits leaves the manual MDI setting, since that value is zero.
  data &= (uint16_t)~kPscrMdixMask;
  status = ops->write_reg(hw, GAVRA_GVWULAN_PHY_PSCR, data);
  if (status) return status;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: YOWE PSCR: %X\n", __func__, (unsigned)data);
  status = ops->read_reg(hw, GAVRA_PHY_CONTROL_REGISTER, &data);
  if (status) return status;
  gavra_phy_force_speed_duplex_setup(hw, &data);
  // The forced settings are written together with the control register's reset bit, followed by a
  // 1 us pause.
  data |= kPhyControlReset;
  status = ops->write_reg(hw, GAVRA_PHY_CONTROL_REGISTER, data);
  if (status) return status;
  AdlOsDelayMicroseconds(1);
  if (hw->phy.wait_for_autoneg) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Waiting for forced speed/duplex link on YOWE phy.\n", __func__);
    bool link = false;
    // Polls up to 20 times, 100000 us apart, about two seconds. With no link, the DSP is reset and
    // the same poll runs again; only the second poll's status is checked, not whether it found a
    // link.
    status = gavra_phy_has_link_generic(hw, kForcedLinkAttempts, kForcedLinkIntervalUs, &link);
    if (status) return status;
    if (!link) {
      status = gavra_phy_reset_dsp_generic(hw);
      if (status) return status;
    }
    status = gavra_phy_has_link_generic(hw, kForcedLinkAttempts, kForcedLinkIntervalUs, &link);
    if (status) return status;
  }
  status = ops->read_reg(hw, GAVRA_GVWULAN_PHY_REG_85, &data);
  if (status) return status;
  data &= (uint16_t)~kReg85SpeedMask;
  // The low three bits of register 85 become 4 when either of the two low bits of
  // forced_speed_duplex is set, and 5 otherwise. Bit 4 is always set.
  data |= (hw->mac.forced_speed_duplex & kForced10Mask) ? kReg85Forced10 : kReg85Forced100;
  data |= kReg85Bit4;
  return ops->write_reg(hw, GAVRA_GVWULAN_PHY_REG_85, data);
}

int32_t gavra_get_cable_length_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!hw->phy.ops.read_reg) return GAVRA_SUCCESS;
  uint16_t data = 0;
  int32_t status = hw->phy.ops.read_reg(hw, GAVRA_GVWULAN_PHY_CABLE_LENGTH, &data);
  if (status) return status;
  // Only the low three bits index the table, and values 6 and 7 return GAVRA_ERR_PHY with the
  // lengths unchanged. For index 2, min is 115 and max is entry 7, 150, so cable_length is (115 +
  // 150) / 2 = 132.
  uint16_t index = data & kCableIndexMask;
  if (index > kCableLastIndex) return GAVRA_ERR_PHY;
  hw->phy.min_cable_length = gavra_gvwulan_cable_length_table[index];
  hw->phy.max_cable_length = gavra_gvwulan_cable_length_table[index + kCableUpperOffset];
  hw->phy.cable_length = (uint16_t)((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
  return GAVRA_SUCCESS;
}

int32_t gavra_copper_link_setup_yowe_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  uint16_t data = 0;
  int32_t status;
  // With reset_disable set, the register-85, PSCR and software-reset steps are skipped, but the
  // interconnect and remaining PHY settings below still run.
  if (!phy->reset_disable) {
    status = phy->ops.read_reg(hw, GAVRA_GVWULAN_PHY_REG_85, &data);
    if (status) return status;
    status = phy->ops.write_reg(hw, GAVRA_GVWULAN_PHY_REG_85, data | kReg85SetUp);
    if (status) return status;
    status = phy->ops.read_reg(hw, GAVRA_GVWULAN_PHY_PSCR, &data);
    if (status) return status;
    data &= (uint16_t)~kPscrMdixMask;
    // mdix 1 selects manual MDI, 2 selects manual MDIX, and any other value, including 0, selects
    // automatic crossover.
    data |= phy->mdix == kMdiManual ? kPscrMdiManual : phy->mdix == kMdixManual ? kPscrMdixManual : kPscrAuto;
    if (phy->disable_polarity_correction)
      data |= kPscrPolarityReversalDisable;
    else
      data &= (uint16_t)~kPscrPolarityReversalDisable;
    status = phy->ops.write_reg(hw, GAVRA_GVWULAN_PHY_PSCR, data);
    if (status) return status;
    // The software reset follows the PSCR write. An error here stops the setup before any
    // interconnect register is touched.
    status = phy->ops.sw_reset(hw);
    if (status) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error Resetting the PHY\n", __func__);
      return status;
    }
  }
  status = gavra_write_sirl_reg_gvwulan(hw, GAVRA_GVWULAN_SIRL_CTRL, kSirlCtrlValue);
  if (status) return status;
  status = SetSirlBits(hw, GAVRA_GVWULAN_SIRL_REG_1F, kSirlReg1FBit13);
  if (status) return status;
  status = phy->ops.read_reg(hw, GAVRA_GVWULAN_PHY_REG_26, &data);
  if (status) return status;
  status = phy->ops.write_reg(hw, GAVRA_GVWULAN_PHY_REG_26, data & (uint16_t)~kReg26Bit13);
  if (status) return status;
  // Clears CTRL_EXT bits 22 and 23 with a read-modify-write.
  gavra_write_reg(hw, GAVRA_CTRL_EXT, gavra_read_reg(hw, GAVRA_CTRL_EXT) & ~kCtrlExtBits22To23);
  // Register 6196 is read whether or not manageability mode is on. It is written, and the 6192
  // half-duplex bit cleared, only when manageability mode is off.
  status = phy->ops.read_reg(hw, GAVRA_GVWULAN_PHY_REG_6196, &data);
  if (status) return status;
  if (!hw->mac.ops.check_mng_mode(hw)) {
    status = phy->ops.write_reg(hw, GAVRA_GVWULAN_PHY_REG_6196, data | kReg6196Bit0);
    if (status) return status;
    status = phy->ops.read_reg(hw, GAVRA_GVWULAN_PHY_REG_6192, &data);
    if (status) return status;
    status = phy->ops.write_reg(hw, GAVRA_GVWULAN_PHY_REG_6192, data & (uint16_t)~kReg6192HalfDuplex);
    if (status) return status;
  }
  status = phy->ops.read_reg(hw, GAVRA_GVWULAN_PHY_REG_6226, &data);
  if (status) return status;
  status = phy->ops.write_reg(hw, GAVRA_GVWULAN_PHY_REG_6226, data | kReg6226Bit4);
  if (status) return status;
  return GAVRA_SUCCESS;
}

int32_t gavra_cfg_on_link_up_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Non-copper links get no retuning.
  if (!IsCopper(hw)) return GAVRA_SUCCESS;
  uint16_t speed = 0, duplex = 0;
  int32_t status = gavra_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
  if (status) return status;
  // Any speed other than 1000 takes the 10/100 settings with the reported duplex.
  if (speed == kSpeed1000) return gavra_cfg_sirl_1000_gvwulan(hw);
  return gavra_cfg_sirl_10_100_gvwulan(hw, duplex);
}

int32_t gavra_cfg_sirl_10_100_gvwulan(gavra_hw *hw, uint16_t duplex) {
  GAVRA_TRACE_ENTRY();
  return ConfigureSirlForSpeed(hw, false, duplex);
}

int32_t gavra_cfg_sirl_1000_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return ConfigureSirlForSpeed(hw, true, 0);
}

void gavra_power_down_phy_copper_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Manageability mode or a PHY reset block keeps the PHY powered.
  if (hw->mac.ops.check_mng_mode(hw) || hw->phy.ops.check_reset_block(hw)) return;
  gavra_power_down_phy_copper(hw);
}

int32_t gavra_get_link_up_info_gvwulan(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_TRACE_ENTRY();
  // For copper, the link-up retuning runs even if reading speed and duplex failed, and its own
  // status is discarded. The caller sees only the speed/duplex status.
  if (!IsCopper(hw)) return gavra_get_speed_and_duplex_fiber_serdes_generic(hw, speed, duplex);
  int32_t status = gavra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  (void)hw->phy.ops.cfg_on_link_up(hw);
  return status;
}

int32_t gavra_reset_hw_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // A failure to stop PCIe mastering is only logged; the reset goes ahead.
  if (gavra_disable_pcie_master_generic(hw))
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PCI-E Master disable polling has failed.\n", __func__);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  // Interrupts are masked, receive is disabled and transmit is set to its reset value. The writes
  // are then flushed and 10 ms allowed before the device reset.
  gavra_write_reg(hw, GAVRA_IMC, kImcAll);
  gavra_write_reg(hw, GAVRA_RCTL, 0);
  gavra_write_reg(hw, GAVRA_TCTL, kTctlAtReset);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(kResetSettleMs);
  // CTRL is read before the PHY bit is taken, then written back with the device reset bit set.
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // The PHY bit is held across the reset so that the other port does not talk to the PHY
  // while the management interface restarts.
  int32_t status = gavra_acquire_phy_gvwulan(hw);
  // If the PHY bit cannot be taken, the reset is not issued and the error is returned.
  if (status) return status;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to MAC\n", __func__);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | kCtrlDeviceReset);
  gavra_release_phy_gvwulan(hw);
  // The interconnect bit is set again right after the reset, and a failure there is not reported.
  SetSirlResetBit(hw);
  status = gavra_get_auto_rd_done_generic(hw);
  if (status) return status;
  // Interrupts are masked a second time after the reset, and ICR is read with its value discarded.
  gavra_write_reg(hw, GAVRA_IMC, kImcAll);
  (void)gavra_read_reg(hw, GAVRA_GVWULAN_ICR);
  return gavra_check_alt_mac_addr_generic(hw);
}

int32_t gavra_init_hw_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The hardware bits are set before anything else. An LED init failure is only logged.
  gavra_initialize_hw_bits_gvwulan(hw);
  if (hw->mac.ops.id_led_init(hw))
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error initializing identification LED\n", __func__);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Initializing the IEEE VLAN\n", __func__);
  hw->mac.ops.clear_vfta(hw);
  gavra_init_rx_addrs_generic(hw, hw->mac.receive_address_count);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  // Zeroes multicast_table_size 32-bit MTA entries, at byte offsets 0, 4, 8 and so on.
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; ++i) gavra_write_reg_array(hw, GAVRA_MTA, i * 4, 0);
  int32_t status = hw->mac.ops.setup_link(hw);
  // A failed link setup returns before the transmit, TIPG and interconnect settings below are
  // applied.
  if (status) return status;
  SetSirlResetBit(hw);
  SetTransmitQueue(hw, kTxdctl0);
  SetTransmitQueue(hw, kTxdctl1);
  gavra_write_reg(hw, GAVRA_TCTL, gavra_read_reg(hw, GAVRA_TCTL) | kTctlBit24);
  gavra_write_reg(hw, GAVRA_GVWULAN_TBT, (gavra_read_reg(hw, GAVRA_GVWULAN_TBT) & ~kTbtMask) | kTbtValue);
  // TIPG starts at the gigabit value; cfg_on_link_up changes it once the link speed is known.
  SetTipg(hw, kTipg1000);
  gavra_write_reg(hw, GAVRA_GVWULAN_REG_5F04, gavra_read_reg(hw, GAVRA_GVWULAN_REG_5F04) & ~kReg5F04Bit20);
  // Newer interconnect revisions need no settling around each PHY access.
  gavra_family_data_gvwulan *data = gavra_gvwulan_data(hw);
  // The flag starts on and is cleared only when SIRL register 1F reads successfully with mode
  // field 0x4. PHY accesses made by setup_link above ran with the flag's earlier value.
  data->mdic_workaround = true;
  uint16_t sirl = 0;
  status = gavra_read_sirl_reg_gvwulan(hw, GAVRA_GVWULAN_SIRL_REG_1F, &sirl);
  if (status == GAVRA_SUCCESS && (sirl & kSirlReg1FMode) == kSirlReg1FModeNoWorkaround) data->mdic_workaround = false;
  // Counters are cleared even when the SIRL read failed, and that read's status is what this
  // routine returns.
  gavra_clear_hw_cntrs_gvwulan(hw);
  return status;
}

void gavra_initialize_hw_bits_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // With skip_init_hw_bits set, none of the TXDCTL, TARC or RFCTL bits below are changed.
  if (hw->mac.skip_init_hw_bits) return;
  gavra_write_reg(hw, kTxdctl0, gavra_read_reg(hw, kTxdctl0) | kTxdctlBit22);
  gavra_write_reg(hw, kTxdctl1, gavra_read_reg(hw, kTxdctl1) | kTxdctlBit22);
  uint32_t tarc = gavra_read_reg(hw, kTarc0) & ~kTarc0Bits27To30;
  // TARC0 always loses bits 27 to 30, and non-copper media also lose bit 20.
  if (!IsCopper(hw)) tarc &= ~kTarc0Bit20;
  gavra_write_reg(hw, kTarc0, tarc);
  tarc = gavra_read_reg(hw, kTarc1);
  // TARC1 bit 28 is the opposite of the TCTL multiple-requests bit: cleared when that bit is set,
  // set when it is clear.
  if (gavra_read_reg(hw, GAVRA_TCTL) & kTctlMultipleRequests)
    tarc &= ~kTarcBit28;
  else
    tarc |= kTarcBit28;
  gavra_write_reg(hw, kTarc1, tarc);
  gavra_write_reg(hw, kRfctl, gavra_read_reg(hw, kRfctl) | kRfctlBits16To17);
}

int32_t gavra_setup_copper_link_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // Clears the forced speed and duplex bits and sets link-up. Masking the link-up bit before ORing
  // it back leaves it set whatever it was.
  gavra_write_reg(hw, GAVRA_CTRL, (ctrl & ~(kCtrlForceSpeedDuplex | kCtrlSetLinkUp)) | kCtrlSetLinkUp);
  // The interconnect registers are set before the PHY setup and the generic copper link setup, and
  // the first failure stops the sequence.
  int32_t status = gavra_write_sirl_reg_gvwulan(hw, GAVRA_GVWULAN_SIRL_REG_04, kSirlReg04All);
  if (status) return status;
  status = SetSirlBits(hw, GAVRA_GVWULAN_SIRL_REG_09, kSirlReg09LowBits);
  if (status) return status;
  status = SetSirlBits(hw, GAVRA_GVWULAN_SIRL_REG_02, kSirlReg02Bit4);
  if (status) return status;
  status = gavra_copper_link_setup_yowe_gvwulan(hw);
  if (status) return status;
  return gavra_setup_copper_link_generic(hw);
}

int32_t gavra_read_mac_addr_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // A failed alternate-address check stops the read; otherwise the generic routine reads the
  // address.
  int32_t status = gavra_check_alt_mac_addr_generic(hw);
  if (status) return status;
  return gavra_read_mac_addr_generic(hw);
}

void gavra_clear_hw_cntrs_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_clear_hw_cntrs_base_generic(hw);
  // The list ends at its first zero entry, and each register in it is read with the value
  // discarded.
  for (const uint32_t *reg = gavra_gvjo_extra_counters; *reg; ++reg) (void)gavra_read_reg(hw, *reg);
}
