#include "controller/quarv/quarv_common.h"

#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_nvm.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"

// Only the self-check reads the attributes: the rows of the types this code names carry them,
// every other row its index alone.
const uint32_t quarv_ptype_table[QUARV_PTYPE_COUNT] = {
    0x00, 0x400101, 0x540102, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
    0xC40318, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
    0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
    0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,
    0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
    0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
    0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
    0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
    0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
    0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

uint32_t quarv_read_reg(quarv_hw *hw, uint32_t reg) { return AdlReadRegister32Value(hw->adapter_handle, reg); }

void quarv_write_reg(quarv_hw *hw, uint32_t reg, uint32_t value) {
  AdlWriteMacRegister32(hw->adapter_handle, reg, value);
}

int quarv_init_shared_code(quarv_hw *hw) {
  hw->link_status_needed = 1;
  quarv_set_mac_type(hw);
  if (hw->mac_type != QUARV_MAC_PF) return QUARV_ERR_DEVICE_NOT_SUPPORTED;
  return quarv_init_nvm(hw);
}

namespace {

struct quarv_device_row {
  uint16_t first, last;  // a range of device IDs
  uint32_t mac_type;
};

// Device IDs of the vendor that name a function; any other ID of the vendor is MAC type 4.
// Closed by a row of zeros.
const quarv_device_row quarv_device_table[] = {
    {0x154B, 0x154B, QUARV_MAC_PF}, {0x1572, 0x1574, QUARV_MAC_PF}, {0x157F, 0x1585, QUARV_MAC_PF},
    {0xFAFA, 0xFAFA, QUARV_MAC_PF}, {0x154C, 0x154C, QUARV_MAC_VF}, {0x1571, 0x1571, QUARV_MAC_VF},
    {0xFAFB, 0xFAFB, QUARV_MAC_VF}, {0, 0, 0},
};

}  // namespace

int quarv_set_mac_type(quarv_hw *hw) {
  QUARV_TRACE_ENTRY();
  int status = QUARV_SUCCESS;
  if (hw->vendor_id == QUARV_VENDOR_ID) {
    hw->mac_type = QUARV_MAC_GENERIC;
    for (const quarv_device_row *row = quarv_device_table; row->mac_type != 0; ++row) {
      if (hw->device_id >= row->first && hw->device_id <= row->last) {
        hw->mac_type = row->mac_type;
        break;
      }
    }
  } else {
    status = QUARV_ERR_DEVICE_NOT_SUPPORTED;
  }
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: quarv_set_mac_type found mac: %d, returns: %d\n", "quarv_set_mac_type",
                (int)hw->mac_type, status);
  return status;
}

int quarv_pf_reset(quarv_hw *hw) {
  quarv_write_reg(hw, QUARV_REG_PF_RESET_PREPARE,
                  quarv_read_reg(hw, QUARV_REG_PF_RESET_PREPARE) | QUARV_PF_RESET_PREPARE_BIT);
  quarv_write_reg(hw, QUARV_REG_PF_RESET_MODE,
                  (quarv_read_reg(hw, QUARV_REG_PF_RESET_MODE) & ~QUARV_PF_RESET_MODE_MASK) | QUARV_PF_RESET_MODE_VALUE);
  hw->pf_id = (uint8_t)hw->function_number;
  quarv_write_reg(hw, QUARV_REG_PF_SOFTWARE_RESET,
                  quarv_read_reg(hw, QUARV_REG_PF_SOFTWARE_RESET) | QUARV_PF_SOFTWARE_RESET_BIT);
  bool done = false;
  for (uint32_t poll = 0; poll < QUARV_PF_RESET_POLLS; ++poll) {
    if (!(quarv_read_reg(hw, QUARV_REG_PF_SOFTWARE_RESET) & QUARV_PF_SOFTWARE_RESET_BIT)) {
      done = true;
      break;
    }
    AdlOsDelayMilliseconds(QUARV_PF_RESET_POLL_MS);
    AdlOsDelayMicroseconds(QUARV_PF_RESET_POLL_EXTRA_US);
  }
  if (!done) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: PF reset polling failed to complete.\n", "quarv_pf_reset");
    return QUARV_ERR_RESET_FAILED;
  }
  AdlOsDelayMilliseconds(QUARV_PF_RESET_SETTLE_MS);
  quarv_write_reg(hw, QUARV_REG_PF_RESET_DONE, quarv_read_reg(hw, QUARV_REG_PF_RESET_DONE) | QUARV_PF_RESET_DONE_BIT);
  return QUARV_SUCCESS;
}

int quarv_validate_mac_addr(const uint8_t *address) {
  QUARV_TRACE_ENTRY();
  // Bit 0 of the first byte marks a group address; the broadcast address is one of them.
  if (address[0] & 0x01u) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: MAC address is multicast\n", "quarv_validate_mac_addr");
    return QUARV_ERR_INVALID_MAC_ADDR;
  }
  bool zero = true;
  for (uint32_t i = 0; i < QUARV_ETH_ADDR_LEN; ++i) zero = zero && address[i] == 0;
  if (zero) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: MAC address is all zeros\n", "quarv_validate_mac_addr");
    return QUARV_ERR_INVALID_MAC_ADDR;
  }
  return QUARV_SUCCESS;
}

uint32_t quarv_get_media_class(quarv_hw *hw) {
  if (hw->link_status_needed) quarv_aq_link_is_up(hw);
  switch (hw->link_status.phy_type) {
    case 1: case 2: case 3: case 4:
      return QUARV_MEDIA_SERDES;
    case 10: case 11: case 17: case 18: case 19: case 22: case 23: case 24:
      return QUARV_MEDIA_COPPER;
    case 20: case 21: case 25: case 26:
      return QUARV_MEDIA_FIBRE;
    default:
      return QUARV_MEDIA_UNKNOWN;
  }
}

int quarv_read_port_mac_address(quarv_hw *hw, uint8_t *address) {
  return quarv_aq_access_mac_address(hw, 0, address, nullptr);
}

namespace {

constexpr uint32_t kDumpLineBytes = 16;
constexpr uint32_t kDumpLineWords = 4;

}  // namespace

void quarv_dump_aq_descriptor(quarv_hw *hw, uint32_t mask, const quarv_aq_descriptor *descriptor, const void *buffer) {
  if (!(mask & hw->debug_mask) || descriptor == nullptr) return;
  quarv_debug_print(hw, mask, "AQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
                    descriptor->opcode, descriptor->flags, descriptor->datalen, descriptor->retval);
  quarv_debug_print(hw, mask, "\tcookie (h,l) 0x%08X 0x%08X\n", descriptor->cookie_high, descriptor->cookie_low);
  quarv_debug_print(hw, mask, "\tparam (0,1)  0x%08X 0x%08X\n", descriptor->param0, descriptor->param1);
  quarv_debug_print(hw, mask, "\taddr (h,l)   0x%08X 0x%08X\n", descriptor->addr_high, descriptor->addr_low);
  if (buffer == nullptr || descriptor->datalen == 0) return;
  quarv_debug_print(hw, mask, "AQ CMD Buffer:\n");
  const uint8_t *bytes = (const uint8_t *)buffer;
  for (uint32_t line = 0; line < descriptor->datalen; line += kDumpLineBytes) {
    uint32_t words[kDumpLineWords] = {};
    // A last partial line shows its missing bytes as zeros.
    for (uint32_t i = 0; i < kDumpLineBytes && line + i < descriptor->datalen; ++i)
      words[i / 4] |= (uint32_t)bytes[line + i] << (8 * (i % 4));
    quarv_debug_print(hw, mask, "\t0x%04X  %08X %08X %08X %08X\n", line, words[0], words[1], words[2], words[3]);
  }
}

int quarv_internally_validate_ptype_table(void) {
  static const char kName[] = "quarv_internally_validate_ptype_table";
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: internally_validate_ptype_table\n", kName);
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: Table size:  0x%lx\n", kName, (unsigned long)QUARV_PTYPE_COUNT);
  for (uint32_t row = 0; row < QUARV_PTYPE_COUNT; ++row) {
    if ((quarv_ptype_table[row] & QUARV_PTYPE_INDEX_MASK) != row)
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: Row 0x%X contains ptype 0x%X\n", kName, row,
                    quarv_ptype_table[row] & QUARV_PTYPE_INDEX_MASK);
  }
  return (int)QUARV_PTYPE_COUNT;
}

int quarv_set_queue_region_field(quarv_hw *hw, uint32_t value) {
  for (uint32_t i = 0; i < QUARV_QUEUE_REGIONS; ++i) {
    if (!hw->function_capabilities.queue_region_flags[i]) continue;
    uint32_t reg = QUARV_REG_QUEUE_REGION + 4 * i;
    uint32_t current = quarv_read_reg(hw, reg);
    if ((current & QUARV_QUEUE_REGION_OWNER_MASK) != hw->queue_region_owner) continue;
    current &= ~(QUARV_QUEUE_REGION_FIELD_MASK << QUARV_QUEUE_REGION_FIELD_SHIFT);
    current |= (value & QUARV_QUEUE_REGION_FIELD_MASK) << QUARV_QUEUE_REGION_FIELD_SHIFT;
    quarv_write_reg(hw, reg, current);
  }
  return QUARV_SUCCESS;
}

int quarv_check_queue_regions(quarv_hw *hw) {
  for (uint32_t i = 0; i < QUARV_QUEUE_REGIONS; ++i) {
    if (!hw->function_capabilities.queue_region_flags[i]) continue;
    if ((quarv_read_reg(hw, QUARV_REG_QUEUE_REGION + 4 * i) & QUARV_QUEUE_REGION_OWNER_MASK) == hw->queue_region_owner)
      break;
  }
  return QUARV_SUCCESS;
}
