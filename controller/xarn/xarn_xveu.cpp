/*
 * Builds on the xvdo family: xarn_init_ops_xveu runs xarn_init_ops_xvdo, then installs DMA
 * coalescing routines and its own EEPROM parameter initialiser. That initialiser, once EEC2
 * reports FLSW writes, moves word writes and the checksum update to the FLSW path. The coalescing
 * routines share DMACR. They clear its enable bit, recompute each traffic class's DMCTH threshold
 * as its receive buffer size minus a link-speed headroom, and set enable again when configuring or
 * updating. The FLSW checksum update reuses the checksum from the ops table and the xvdo flash
 * update.
 */
#include "controller/xarn/xarn_xveu.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_eeprom.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_xvdo.h"

namespace {

void SetCoalescingEnable(xarn_hw *hw, bool on) {
  const uint32_t control = xarn_read_reg(hw, XARN_DMACR);
  // Read-modify-write that changes only DMAC_EN.
  xarn_write_reg(hw, XARN_DMACR, on ? control | XARN_DMACR_DMAC_EN : control & ~XARN_DMACR_DMAC_EN);
}

uint32_t HeadroomKb(uint32_t link_speed) {
  switch (link_speed) {
    case XARN_LINK_SPEED_100_FULL: return XARN_DMAC_HEADROOM_100M_KB;
    case XARN_LINK_SPEED_1GB_FULL: return XARN_DMAC_HEADROOM_1G_KB;
    // Any other speed, unknown included, gets the 10 Gb headroom.
    default: return XARN_DMAC_HEADROOM_10G_KB;
  }
}

}  // namespace

int32_t xarn_init_ops_xveu(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_init_ops_xvdo(hw);
  // These ids are marked limited only after the xvdo initialiser has run.
  if (hw->device_id == 0xF0C6 || hw->device_id == 0xF0C7) hw->mac.limited_platform = true;
  hw->mac.ops.dmac_config = xarn_dmac_config_xveu;
  hw->mac.ops.dmac_config_tcs = xarn_dmac_config_tcs_xveu;
  hw->mac.ops.dmac_update_tcs = xarn_dmac_update_tcs_xveu;
  // Replaces the xvdo initialiser; this one decides whether writes take the FLSW path.
  hw->eeprom.ops.init_params = xarn_init_eeprom_params_xveu;
  hw->mac.ops.get_priority_tc_map = xarn_get_priority_tc_map_generic;
  return status;
}

int32_t xarn_dmac_config_xveu(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Coalescing is turned off first. With a zero watchdog it stays off, and nothing else is
  // touched.
  SetCoalescingEnable(hw, false);
  if (hw->mac.dmac.watchdog_timer == 0) return XARN_SUCCESS;
  (void)xarn_dmac_config_tcs_xveu(hw);
  // Only the XARN_PM_CONTROL_KEEP bits survive.
  xarn_write_reg(hw, XARN_PM_CONTROL, xarn_read_reg(hw, XARN_PM_CONTROL) & XARN_PM_CONTROL_KEEP);

  // The watchdog field is replaced, and the other DMACR bits are kept.
  uint32_t control = (xarn_read_reg(hw, XARN_DMACR) & ~XARN_DMACR_DMACWT_MASK) |
                     ((uint32_t)hw->mac.dmac.watchdog_timer >> XARN_DMACR_DMACWT_SHIFT);
  control &= ~XARN_DMACR_HIGH_PRI_TC_MASK;
  // FCoE marks its class as high priority, modulo 8: fcoe_tc 10 sets the bit for class 2.
  if (hw->mac.dmac.fcoe_enabled)
    control |= ((1u << (hw->mac.dmac.fcoe_tc % 8u)) << XARN_DMACR_HIGH_PRI_TC_SHIFT) & XARN_DMACR_HIGH_PRI_TC_MASK;
  // Management indication and enable go in the same write as the new settings.
  control |= XARN_DMACR_EN_MNG_IND | XARN_DMACR_DMAC_EN;
  xarn_write_reg(hw, XARN_DMACR, control);
  return XARN_SUCCESS;
}

int32_t xarn_dmac_config_tcs_xveu(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  const uint32_t headroom = HeadroomKb(hw->mac.dmac.link_speed);
  // Classes at or above num_tcs get their threshold field cleared.
  for (uint32_t tc = 0; tc < XARN_TRAFFIC_CLASSES; tc++) {
    uint32_t threshold = xarn_read_reg(hw, XARN_DMCTH(tc)) & ~XARN_DMCTH_DMACRXT_MASK;
    if (tc < hw->mac.dmac.num_tcs) {
      const uint32_t buffer = (xarn_read_reg(hw, XARN_RXPBSIZE(tc)) & XARN_RXPBSIZE_KB_MASK) >> XARN_RXPBSIZE_SHIFT;
      // A 160 KB buffer with a 32 KB headroom gives 128. A buffer no larger than the headroom
      // leaves 0.
      if (buffer > headroom) threshold |= (buffer - headroom) & XARN_DMCTH_DMACRXT_MASK;
    }
    xarn_write_reg(hw, XARN_DMCTH(tc), threshold);
  }
  return XARN_SUCCESS;
}

int32_t xarn_dmac_update_tcs_xveu(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  SetCoalescingEnable(hw, false);
  (void)xarn_dmac_config_tcs_xveu(hw);
  // Turned on again even when config left coalescing off because of a zero watchdog.
  SetCoalescingEnable(hw, true);
  return XARN_SUCCESS;
}

int32_t xarn_init_eeprom_params_xveu(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->eeprom.type != XARN_EEPROM_UNINITIALIZED) return XARN_SUCCESS;
  hw->eeprom.semaphore_delay = XARN_EEPROM_SEMAPHORE_DELAY_MS;
  hw->eeprom.type = XARN_EEPROM_FLASH;
  const uint32_t field = (xarn_read_reg(hw, XARN_EEC) & XARN_EEC_SIZE) >> XARN_EEC_SIZE_SHIFT;
  hw->eeprom.word_size = (uint16_t)(1u << (field + XARN_EEPROM_WORD_SIZE_SHIFT));
  // With FLSW writes reported, writes, buffer writes and the checksum update switch to FLSW;
  // otherwise the xvdo ones stay.
  if (xarn_read_reg(hw, XARN_EEC2) & XARN_EEC2_FLSW_WRITES) {
    hw->eeprom.ops.write = xarn_write_flsw_xveu;
    hw->eeprom.ops.write_buffer = xarn_write_flsw_buffer_xveu;
    hw->eeprom.ops.update_checksum = xarn_update_eeprom_checksum_xveu;
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Eeprom params: type = %d, size = %d\n", __func__,
                (int)hw->eeprom.type, (int)hw->eeprom.word_size);
  return XARN_SUCCESS;
}

int32_t xarn_write_flsw_xveu(xarn_hw *hw, uint16_t offset, uint16_t value) {
  XARN_TRACE_ENTRY();
  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_EEP_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  // The word goes out through FLSW while the EEPROM semaphore is held.
  int32_t status = xarn_write_flsw_word(hw, offset, value);
  xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
  return status;
}

int32_t xarn_write_flsw_buffer_xveu(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer) {
  XARN_TRACE_ENTRY();
  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_EEP_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  int32_t status = xarn_write_eeprom_buffer_flsw_generic(hw, offset, words, buffer);
  xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
  return status;
}

int32_t xarn_update_eeprom_checksum_xveu(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t word = 0;
  // Only logged; the update goes on.
  if (xarn_read_eeprom(hw, 0, &word) != XARN_SUCCESS)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_EEP_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  // Taken from the ops table, so the xvdo sum is used unless it was overridden.
  int32_t status =
      hw->eeprom.ops.calc_checksum != nullptr ? hw->eeprom.ops.calc_checksum(hw) : XARN_NOT_IMPLEMENTED;
  // A checksum that could not be computed is never written.
  if (status >= 0 && status <= 0xFFFF) {
    // Written through FLSW, then committed by the xvdo flash update; a failed write skips the
    // commit.
    status = xarn_write_flsw_word(hw, XARN_EEPROM_CHECKSUM, (uint16_t)status);
    if (status == XARN_SUCCESS) status = xarn_update_flash_xvdo(hw);
  }
  xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
  return status;
}
