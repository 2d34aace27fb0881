#include "controller/xarn/xarn_bypass.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_osdep.h"

namespace {

// The three pins of a MAC type: the line bits and their direction bits in 0x00020.
struct Pins {
  uint32_t clock, data_out, data_in;
  uint32_t clock_dir, data_out_dir, data_in_dir;
};

constexpr Pins kXvbePins = {0x80, 0x01, 0x40, 0x8000, 0x100, 0x4000};
constexpr Pins kXvdoPins = {0x04, 0x01, 0x02, 0x0400, 0x100, 0x0200};

const Pins *PinsOf(const xarn_hw *hw) {
  if (hw->mac.type == xarn_mac_xvbe) return &kXvbePins;
  if (hw->mac.type == xarn_mac_xvdo) return &kXvdoPins;
  return nullptr;
}

// Each pin change reaches the bypass controller before it is held.
void Drive(xarn_hw *hw, uint32_t value, bool hold = true) {
  xarn_write_reg(hw, XARN_ESDP, value);
  xarn_write_flush(hw);
  if (hold) AdlOsDelayMilliseconds(XARN_BYPASS_PIN_MS);
}

}  // namespace

int32_t xarn_bypass_rw_generic(xarn_hw *hw, uint32_t command, uint32_t *reply) {
  XARN_TRACE_ENTRY();
  if (reply == nullptr) return XARN_ERR_PARAM;
  *reply = 0;
  const Pins *pins = PinsOf(hw);
  if (pins == nullptr) return XARN_ERR_DEVICE_NOT_SUPPORTED;

  // Both lines idle high, then data falls while the clock is high: the start.
  uint32_t esdp = xarn_read_reg(hw, XARN_ESDP);
  esdp |= pins->clock_dir | pins->data_out_dir;
  esdp &= ~pins->data_in_dir;
  esdp |= pins->clock | pins->data_out;
  Drive(hw, esdp);
  esdp &= ~pins->data_out;
  Drive(hw, esdp);
  esdp &= ~pins->clock;
  Drive(hw, esdp);

  // The bypass controller takes each bit on the rising clock and shows its own after the fall.
  uint32_t in = 0;
  for (uint32_t bit = XARN_BYPASS_FRAME_BITS; bit-- > 0;) {
    if (command & (1u << bit))
      esdp |= pins->data_out;
    else
      esdp &= ~pins->data_out;
    Drive(hw, esdp);
    esdp |= pins->clock;
    Drive(hw, esdp);
    esdp &= ~pins->clock;
    Drive(hw, esdp);
    esdp = xarn_read_reg(hw, XARN_ESDP);
    in = (in << 1) | ((esdp & pins->data_in) ? 1u : 0u);
    AdlOsDelayMilliseconds(XARN_BYPASS_PIN_MS);
  }

  // Data rises while the clock is high: the stop. Both lines are left high.
  esdp |= pins->clock;
  esdp &= ~pins->data_out;
  Drive(hw, esdp);
  esdp |= pins->data_out;
  Drive(hw, esdp, false);

  *reply = (in & ~XARN_BYPASS_PAGE_MASK) | (command & XARN_BYPASS_PAGE_MASK);
  return XARN_SUCCESS;
}

bool xarn_bypass_check_response_generic(uint32_t command, uint32_t reply) {
  const uint32_t page = command & XARN_BYPASS_PAGE_MASK;
  if ((reply & XARN_BYPASS_PAGE_MASK) != page) return false;
  if (page == XARN_BYPASS_PAGE_0) {
    if ((command & XARN_BYPASS_PAGE0_CHECKED) != (reply & XARN_BYPASS_PAGE0_CHECKED)) return false;
    return (reply & XARN_BYPASS_PAGE0_STATUS) != 0;
  }
  if (page == XARN_BYPASS_PAGE_1) return (command & XARN_BYPASS_PAGE1_CHECKED) == (reply & XARN_BYPASS_PAGE1_CHECKED);
  return true;
}

int32_t xarn_bypass_set_generic(xarn_hw *hw, uint32_t command, uint32_t field_mask, uint32_t value) {
  XARN_TRACE_ENTRY();
  uint32_t reply = 0;
  if (xarn_bypass_rw_generic(hw, command, &reply) != XARN_SUCCESS) return XARN_ERR_INVALID_ARGUMENT;
  const uint32_t written = (reply & ~field_mask) | value | XARN_BYPASS_WRITE;
  if (xarn_bypass_rw_generic(hw, written, &reply) != XARN_SUCCESS) return XARN_ERR_INVALID_ARGUMENT;

  if ((written & XARN_BYPASS_PAGE_MASK) != XARN_BYPASS_PAGE_0) {
    AdlOsDelayMilliseconds(XARN_BYPASS_SETTLE_MS);
    return XARN_SUCCESS;
  }
  // The bypass controller shows a page-0 write once it has taken it: read it back a few times.
  for (uint32_t attempt = 0; attempt < XARN_BYPASS_CONFIRM_TRIES; attempt++) {
    if (xarn_bypass_rw_generic(hw, XARN_BYPASS_PAGE_0, &reply) != XARN_SUCCESS) return XARN_ERR_INVALID_ARGUMENT;
    if (xarn_bypass_check_response_generic(written, reply)) return XARN_SUCCESS;
  }
  return XARN_ERR_BYPASS;
}

int32_t xarn_bypass_rd_eep_generic(xarn_hw *hw, uint32_t address, uint8_t *value) {
  XARN_TRACE_ENTRY();
  if (value == nullptr) return XARN_ERR_INVALID_ARGUMENT;
  const uint32_t at = (address & XARN_BYPASS_EEPROM_BYTE) << XARN_BYPASS_EEPROM_ADDRESS_SHIFT;
  uint32_t reply = 0;
  // The address is written first; the byte is there to read once the settle has passed.
  if (xarn_bypass_rw_generic(hw, XARN_BYPASS_PAGE_2 | XARN_BYPASS_WRITE | at, &reply) != XARN_SUCCESS)
    return XARN_ERR_INVALID_ARGUMENT;
  AdlOsDelayMilliseconds(XARN_BYPASS_SETTLE_MS);
  if (xarn_bypass_rw_generic(hw, XARN_BYPASS_PAGE_2 | at, &reply) != XARN_SUCCESS) return XARN_ERR_INVALID_ARGUMENT;
  *value = (uint8_t)(reply & XARN_BYPASS_EEPROM_BYTE);
  return XARN_SUCCESS;
}

void xarn_init_bypass_ops_generic(xarn_hw *hw) {
  xarn_mac_ops &mac = hw->mac.ops;
  mac.bypass_rw = xarn_bypass_rw_generic;
  mac.bypass_check_response = xarn_bypass_check_response_generic;
  mac.bypass_set = xarn_bypass_set_generic;
  mac.bypass_rd_eep = xarn_bypass_rd_eep_generic;
}
