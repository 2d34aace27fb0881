// The optics and the link: identification by the EEPROM's device ID and the optics' vendor name,
// the optics reset, clause-45 MDIO cycles, link detection, the link reset and the bad-link check.
#include "controller/tundo/tundo_hw.h"
#include "controller/tundo/tundo_osdep.h"

namespace {

// Sends one MDIO cycle and waits for the bus; a wait that runs out is not reported, the caller
// goes on as if the cycle had finished.
void MdioCycle(tundo_hw *hw, uint32_t command) {
  tundo_write_reg(hw, TUNDO_MDIO_COMMAND, command);
  for (uint32_t i = 0; i < TUNDO_MDIO_POLLS; ++i) {
    AdlOsDelayMicroseconds(TUNDO_MDIO_POLL_US);
    if ((tundo_read_reg(hw, TUNDO_MDIO_COMMAND) & TUNDO_MDIO_BUSY) == 0) break;
  }
}

uint32_t MdioCommand(uint32_t reg_addr, uint32_t port, uint32_t device) {
  return reg_addr | device << TUNDO_MDIO_DEVICE_SHIFT | port << TUNDO_MDIO_PORT_SHIFT;
}

}  // namespace

uint32_t tundo_identify_phy(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  switch (hw->device_id) {
    case TUNDO_DEVICE_ID_QOMA:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Identified QOMA optics\n", __func__);
      return tundo_phy_qoma;
    case TUNDO_DEVICE_ID_QOMB_QOMC:
      if (tundo_identify_xpak_vendor(hw) == 0) {
        AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Identified QOMB optics\n", __func__);
        return tundo_phy_qomb;
      }
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Identified QOMC optics\n", __func__);
      return tundo_phy_qomc;
    case TUNDO_DEVICE_ID_QOMD:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Identified QOMD optics\n", __func__);
      return tundo_phy_qomd;
    default:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Unknown physical layer module\n", __func__);
      return tundo_phy_none;
  }
}

uint32_t tundo_identify_xpak_vendor(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  static const char kVendor[] = TUNDO_XPAK_VENDOR;
  bool same = true;
  // All five registers are read, in order, whatever the first ones hold.
  for (uint32_t i = 0; i < TUNDO_XPAK_VENDOR_LENGTH; ++i) {
    uint16_t code = tundo_read_phy_reg(hw, TUNDO_XPAK_VENDOR_NAME + i, TUNDO_OPTICS_PORT, TUNDO_MDIO_DEVICE_PMA);
    same = same && code == static_cast<uint8_t>(kVendor[i]);
  }
  return same ? 0 : 1;
}

void tundo_optics_reset(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  if (hw->phy_type != tundo_phy_qoma) return;
  tundo_write_phy_reg(hw, TUNDO_PMA_CONTROL, TUNDO_OPTICS_PORT, TUNDO_MDIO_DEVICE_PMA, TUNDO_PMA_CONTROL_RESET);
  (void)tundo_read_phy_reg(hw, TUNDO_PMA_CONTROL, TUNDO_OPTICS_PORT, TUNDO_MDIO_DEVICE_PMA);
}

uint16_t tundo_read_phy_reg(tundo_hw *hw, uint32_t reg_addr, uint32_t port, uint32_t device) {
  TUNDO_TRACE_ENTRY();
  uint32_t command = MdioCommand(reg_addr, port, device);
  MdioCycle(hw, command | TUNDO_MDIO_ADDRESS_CYCLE);
  MdioCycle(hw, command | TUNDO_MDIO_READ_CYCLE);
  return static_cast<uint16_t>(tundo_read_reg(hw, TUNDO_MDIO_DATA) >> TUNDO_MDIO_READ_DATA_SHIFT);
}

void tundo_write_phy_reg(tundo_hw *hw, uint32_t reg_addr, uint32_t port, uint32_t device, uint16_t value) {
  TUNDO_TRACE_ENTRY();
  uint32_t command = MdioCommand(reg_addr, port, device);
  tundo_write_reg(hw, TUNDO_MDIO_DATA, value);
  MdioCycle(hw, command | TUNDO_MDIO_ADDRESS_CYCLE);
  MdioCycle(hw, command | TUNDO_MDIO_WRITE_CYCLE);
}

void tundo_check_for_link(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  uint32_t xpcss = tundo_read_reg(hw, TUNDO_XPCSS);
  uint32_t status = tundo_read_reg(hw, TUNDO_STATUS);
  bool link_up = (status & TUNDO_STATUS_LINK_UP) != 0;
  if ((xpcss & TUNDO_XPCSS_LANES_ALIGNED) != 0 && link_up) {
    hw->link_up = 1;
    return;
  }
  if (link_up) AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: XPCSS Not Aligned while Status:LU is set.\n", __func__);
  hw->link_up = tundo_link_reset(hw) ? 1 : 0;
}

bool tundo_link_reset(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  // One 8-bit budget for every attempt, never refilled: once it has run out, the next attempt's
  // first decrement wraps it, so the later attempts poll 256 times each. Bounded all the same:
  // at most 8 + 7 x 256 polls, about 23 ms.
  uint8_t polls_left = TUNDO_LINK_RESET_FIRST_POLLS;
  bool link = false;
  for (uint32_t attempt = 0; attempt < TUNDO_LINK_RESET_ATTEMPTS && !link; ++attempt) {
    tundo_write_reg(hw, TUNDO_CONTROL0, tundo_read_reg(hw, TUNDO_CONTROL0) | TUNDO_CONTROL0_LINK_RESET);
    do {
      AdlOsDelayMicroseconds(TUNDO_LINK_RESET_POLL_US);
      uint32_t status = tundo_read_reg(hw, TUNDO_STATUS);
      uint32_t xpcss = tundo_read_reg(hw, TUNDO_XPCSS);
      link = (status & TUNDO_STATUS_LINK_UP) != 0 && (xpcss & TUNDO_XPCSS_LANES_ALIGNED) != 0;
    } while (!link && --polls_left != 0);
  }
  return link;
}

bool tundo_check_for_bad_link(tundo_hw *hw) {
  if (hw->phy_type != tundo_phy_qoma) return false;
  uint32_t count_a = tundo_read_reg(hw, TUNDO_LINK_FAULTS_A);
  uint32_t count_b = tundo_read_reg(hw, TUNDO_LINK_FAULTS_B);
  bool bad = hw->last_fault_count_a + TUNDO_BAD_LINK_FAULTS < count_a ||
             hw->last_fault_count_b + TUNDO_BAD_LINK_FAULTS < count_b;
  if (bad) AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: BAD LINK! too many LFC/RFC since last check\n", __func__);
  hw->last_fault_count_a = count_a;
  hw->last_fault_count_b = count_b;
  return bad;
}
