/*
 * Identifies the PHY and resets it. gavra_get_phy_id reads the two identifier registers into
 * phy.id and phy.revision. gavra_get_phy_type_from_id maps phy.id to a type through kPhyIds.
 * gavra_find_phy_addr scans bus addresses with these two until a known type answers, leaving
 * phy.addr on it. Resets go either through bit 15 of control register 0 or through the
 * controller's CTRL PHY-reset bit, the latter between phy.ops.acquire and release. The yopa 3
 * set-up writes each row of kYopa3Script in order.
 */
#include "controller/gavra/gavra_phy_id.h"

#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// Identifiers (revision bits clear) to PHY types; a range row covers first to last.
struct PhyIdRow {
  // first and last are inclusive, so a single identifier is a row with first equal to last.
  uint32_t first;
  uint32_t last;
  uint32_t type;
};
// The end row has first 0, so the lookup stops there and identifier 0 never maps to a type.
#define GAVRA_PHY_ID_TABLE_END 0u
constexpr PhyIdRow kPhyIds[] = {
    {0x01410C20, 0x01410C20, gavra_phy_m88},
    {0x01410C30, 0x01410C30, gavra_phy_m88},
    {0x01410C50, 0x01410C50, gavra_phy_m88},
    {0x01410C90, 0x01410C90, gavra_phy_m88},
    {0x01410CC0, 0x01410CC0, gavra_phy_m88},
    {0x01410CD0, 0x01410CD0, gavra_phy_m88},
    {0x01410DC0, 0x01410DC0, gavra_phy_m88},
    {0x01410DF0, 0x01410DF0, gavra_phy_m88},
    {0x01410EA0, 0x01410EA0, gavra_phy_m88},
    {0x02A80380, 0x02A80380, gavra_phy_yopa_2},
    {0x01410CA0, 0x01410CA0, gavra_phy_yowe},
    {0x02A80390, 0x02A80390, gavra_phy_yopa_3},
    {0x001378E0, 0x001378E0, gavra_phy_yoki},
    {0x02A80310, 0x02A80310, gavra_phy_yoki},
    {0x02A80320, 0x02A80320, gavra_phy_yoki},
    {0x02A80330, 0x02A80330, gavra_phy_yoki},
    {0x01410CB0, 0x01410CB1, gavra_phy_yoru},
    {0x004DD040, 0x004DD042, gavra_phy_gvra},
    {0x004DD3A0, 0x004DD3A0, gavra_phy_gvra},
    {0x01540050, 0x01540053, gavra_phy_gvqu},
    {0x01540090, 0x01540090, gavra_phy_gvse},
    {0x015400A0, 0x015400A0, gavra_phy_gvzi},
    {0x015403A0, 0x015403A0, gavra_phy_gvti},
    {0x01410C00, 0x01410C00, gavra_phy_gvxa},
    {GAVRA_PHY_ID_TABLE_END, GAVRA_PHY_ID_TABLE_END, gavra_phy_undefined},
};

// One register write of the script, applied through phy.ops.write_reg; a row with reg
// GAVRA_SCRIPT_END ends the script.
struct ScriptRow {
  uint32_t reg;
  uint16_t value;
};
#define GAVRA_SCRIPT_END 0xFFFFFFFFu
constexpr ScriptRow kYopa3Script[] = {
    {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24},      {0x2FB2, 0xF8F0}, {0x2010, 0x10B0}, {0x2011, 0x0000},
    {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE},      {0x2F70, 0x29E4}, {0x0000, 0x0140}, {0x1F30, 0x1606},
    {0x1F31, 0xB814}, {0x1F35, 0x002A}, {0x1F3E, 0x0067},      {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A},
    {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F77, 0x1DEC},      {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003},
    {0x1796, 0x0008}, {0x1798, 0xD008}, {0x1898, 0xD918},      {0x187A, 0x0800}, {0x0019, 0x008D}, {0x001B, 0x2080},
    {0x0014, 0x0045}, {0x0000, 0x1340}, {GAVRA_SCRIPT_END, 0},
};

}  // namespace

int32_t gavra_get_phy_id(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Without a read operation the identifier is left as it was and success is returned.
  if (hw->phy.ops.read_reg == nullptr) return GAVRA_SUCCESS;
  for (uint32_t attempt = 0; attempt < GAVRA_PHY_ID_ATTEMPTS; attempt++) {
    uint16_t value = 0;
    int32_t status = hw->phy.ops.read_reg(hw, GAVRA_PHY_ID_REG_HIGH, &value);
    if (status != GAVRA_SUCCESS) return status;
    // The high register gives the upper 16 bits. The low register, masked with 0xFFF0, gives the
    // rest, and its low four bits give the revision. For example, 0x0141 and 0x0CB1 make id
    // 0x01410CB0 with revision 1.
    hw->phy.id = (uint32_t)value << GAVRA_PHY_ID_HIGH_SHIFT;
    AdlOsDelayMicroseconds(GAVRA_PHY_ID_GAP_US);
    status = hw->phy.ops.read_reg(hw, GAVRA_PHY_ID_REG_LOW, &value);
    if (status != GAVRA_SUCCESS) return status;
    hw->phy.id |= (uint32_t)(value & GAVRA_PHY_ID_LOW_MASK);
    hw->phy.revision = (uint32_t)(value & GAVRA_PHY_REVISION_MASK);
    // A second attempt is made only when the reading is 0 or all ones. After both attempts,
    // success is returned whatever phy.id holds, so the caller must check the type.
    if (hw->phy.id != 0 && hw->phy.id != GAVRA_PHY_ID_ABSENT) break;
  }
  return GAVRA_SUCCESS;
}

uint32_t gavra_get_phy_type_from_id(uint32_t phy_id) {
  GAVRA_TRACE_ENTRY();
  for (const PhyIdRow *row = kPhyIds; row->first != GAVRA_PHY_ID_TABLE_END; row++)
    if (phy_id >= row->first && phy_id <= row->last) return row->type;
  return gavra_phy_undefined;
}

int32_t gavra_find_phy_addr(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->phy.id = 0;
  // Addresses 0 to 7 are tried, ten times each and 1 ms apart. phy.addr is left on the address
  // that answered, or on 7 when none did.
  for (uint32_t addr = 0; addr <= GAVRA_PHY_SCAN_LAST_ADDR; addr++) {
    hw->phy.addr = addr;
    for (uint32_t i = 0; i < GAVRA_PHY_SCAN_TRIES; i++) {
      // The status of gavra_get_phy_id is not checked here; only the resulting type decides.
      gavra_get_phy_id(hw);
      if (gavra_get_phy_type_from_id(hw->phy.id) != gavra_phy_undefined) return GAVRA_SUCCESS;
      AdlOsDelayMilliseconds(GAVRA_PHY_SCAN_WAIT_MS);
    }
  }
  return GAVRA_ERR_PHY_TYPE;
}

int32_t gavra_check_reset_block_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // If the MANC block bit is set, GAVRA_BLK_PHY_RESET is returned, and gavra_phy_hw_reset_generic
  // then skips the reset.
  return (gavra_read_reg(hw, GAVRA_MANC) & GAVRA_MANC_BLK_PHY_RST_ON_IDE) ? GAVRA_BLK_PHY_RESET : GAVRA_SUCCESS;
}

int32_t gavra_phy_sw_reset_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.ops.read_reg == nullptr) return GAVRA_SUCCESS;
  uint16_t control = 0;
  int32_t status = hw->phy.ops.read_reg(hw, GAVRA_PHY_CONTROL_REGISTER, &control);
  if (status != GAVRA_SUCCESS) return status;
  // The reset bit is ORed into the current control value, and the 1 µs wait follows only a
  // successful write.
  status = hw->phy.ops.write_reg(hw, GAVRA_PHY_CONTROL_REGISTER, (uint16_t)(control | GAVRA_PHY_CONTROL_RESET));
  if (status == GAVRA_SUCCESS) AdlOsDelayMicroseconds(GAVRA_PHY_SW_RESET_US);
  return status;
}

int32_t gavra_phy_hw_reset_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // When the reset is blocked, success is returned and nothing is touched.
  if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != GAVRA_SUCCESS)
    return GAVRA_SUCCESS;
  int32_t status = hw->phy.ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // Each CTRL write is flushed before its delay, so the pulse lasts at least phy.reset_delay_us. A
  // 150 µs settle follows before the PHY is released.
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_PHY_RST);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(hw->phy.reset_delay_us);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(GAVRA_PHY_HW_RESET_SETTLE_US);
  hw->phy.ops.release(hw);
  // The result is get_cfg_done's status. The quirk write for one identifier follows it, and that
  // write's own status is not returned.
  status = hw->phy.ops.get_cfg_done(hw);
  if (hw->mac.device_id_quirk && hw->phy.id == GAVRA_M88_QUIRK_ID)
    hw->phy.ops.write_reg(hw, GAVRA_M88_QUIRK_REG, GAVRA_M88_QUIRK_VALUE);
  return status;
}

int32_t gavra_get_cfg_done_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  // This only waits a fixed 10 ms; nothing in the hardware is polled.
  AdlOsDelayMilliseconds(GAVRA_PHY_CFG_DONE_MS);
  return GAVRA_SUCCESS;
}

int32_t gavra_phy_init_script_yopa3(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_PHY_SCRIPT, "%s: Running YOPA 3 PHY init script\n", __func__);
  // The rows are written in table order until the end marker. A failed write does not stop the
  // script, and success is always returned.
  for (const ScriptRow *row = kYopa3Script; row->reg != GAVRA_SCRIPT_END; row++)
    hw->phy.ops.write_reg(hw, row->reg, row->value);
  return GAVRA_SUCCESS;
}
