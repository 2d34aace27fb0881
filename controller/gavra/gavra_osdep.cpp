/*
 * Adapts the controller code's register, PCI configuration, I/O port, flash memory and
 * software-flag access to the platform's Adl calls. Every MAC register offset passes through
 * gavra_register_offset. For MAC types below GAVRA_TRANSLATE_BELOW_TYPE it looks the offset up in
 * a table of the older layout; other offsets go through unchanged. The flash helpers add an offset
 * to a caller-given base address. The software flag is taken by waiting for it to clear, setting
 * it and waiting to see it set, and it is released by clearing the bit.
 */
#include "controller/gavra/gavra_osdep.h"

#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "platform/pci_location.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_i.h"
#include "src/efi/efidevice_i.h"

namespace {

// One register's offset in the current layout and in the oldest layout.
struct RegisterTranslation {
  uint32_t current;
  uint32_t oldest;
};

// The oldest MAC's layout of the registers the controller code uses; the two flow-control
// thresholds sit the other way round there. Closed by a row of zeros.
const RegisterTranslation kGvciRegisterTable[] = {
    {0x02160, 0x00168}, {0x02168, 0x00160}, {0x02410, 0x08000}, {0x02418, 0x08008}, {0x02800, 0x00110},
    {0x02804, 0x00114}, {0x02808, 0x00118}, {0x02810, 0x00120}, {0x02818, 0x00128}, {0x02820, 0x00108},
    {0x02900, 0x00138}, {0x02904, 0x0013C}, {0x02908, 0x00140}, {0x02910, 0x00148}, {0x02918, 0x00150},
    {0x03410, 0x08010}, {0x03418, 0x08018}, {0x03800, 0x00420}, {0x03804, 0x00424}, {0x03808, 0x00428},
    {0x03810, 0x00430}, {0x03818, 0x00438}, {0x03820, 0x00440}, {0x05200, 0x00200}, {0x05400, 0x00040},
    {0x05600, 0x00600}, {0, 0},
};

}  // namespace

// Linear scan that ends at the zero row. Offsets not in the table, including 0, come back
// unchanged.
uint32_t gavra_translate_register_gvci(uint32_t reg) {
  for (const RegisterTranslation *row = kGvciRegisterTable; row->current != 0; ++row) {
    if (row->current == reg) return row->oldest;
  }
  return reg;
}

uint32_t gavra_register_offset(gavra_hw *hw, uint32_t reg) {
  if (hw->mac.type < GAVRA_TRANSLATE_BELOW_TYPE) return gavra_translate_register_gvci(reg);
  return reg;
}

uint32_t gavra_read_reg(gavra_hw *hw, uint32_t reg) {
  return AdlReadRegister32Value(hw->adapter, gavra_register_offset(hw, reg));
}

void gavra_write_reg(gavra_hw *hw, uint32_t reg, uint32_t value) {
  AdlWriteMacRegister32(hw->adapter, gavra_register_offset(hw, reg), value);
}

// Only the base is translated and element_bytes is added afterwards, so an element keeps the same
// byte distance from its base in both layouts.
uint32_t gavra_read_reg_array(gavra_hw *hw, uint32_t array_base, uint32_t element_bytes) {
  return AdlReadRegister32Value(hw->adapter, gavra_register_offset(hw, array_base) + element_bytes);
}

void gavra_write_reg_array(gavra_hw *hw, uint32_t array_base, uint32_t element_bytes, uint32_t value) {
  AdlWriteMacRegister32(hw->adapter, gavra_register_offset(hw, array_base) + element_bytes, value);
}

// Reading any register makes posted writes before it complete. The value read is discarded.
void gavra_write_flush(gavra_hw *hw) { (void)gavra_read_reg(hw, GAVRA_STATUS); }

// Offsets past the last configuration offset return without touching *value. The offset selects
// dword reg / 4 and its low half when reg is a multiple of 4, otherwise its high half. For
// example, 0x06 reads the high 16 bits of dword 1.
void gavra_read_pci_cfg(gavra_hw *hw, uint16_t reg, uint16_t *value) {
  if (reg > GAVRA_PCI_CONFIG_LAST_OFFSET) return;
  bool low_half = (reg % 4) == 0;
  uint32_t dword = 0;
  AdlOsReadPciConfig32Masked(hw->adapter->DeviceLocation, reg / 4u,
                             low_half ? GAVRA_PCI_BYTE_MASK_LOW_HALF : GAVRA_PCI_BYTE_MASK_HIGH_HALF, &dword);
  *value = low_half ? (uint16_t)dword : (uint16_t)(dword >> 16);
}

int32_t gavra_write_pci_cfg(gavra_hw *hw, uint16_t reg, uint16_t *value) {
  return (int32_t)AdlOsWritePciConfig16(hw->adapter->DeviceLocation, reg, *value);
}

void gavra_pci_set_mwi(gavra_hw *hw) {
  // Builds the new command word from the saved copy, not from the live register, and does nothing
  // unless the PCI command init flag is set.
  if (!(hw->adapter->InitFlags & GAVRA_INIT_FLAG_PCI_COMMAND)) return;
  uint16_t command = (uint16_t)(hw->bus.saved_pci_command | GAVRA_PCI_COMMAND_MWI);
  gavra_write_pci_cfg(hw, GAVRA_PCI_COMMAND_REGISTER, &command);
}

void gavra_pci_clear_mwi(gavra_hw *hw) {
  if (!(hw->adapter->InitFlags & GAVRA_INIT_FLAG_PCI_COMMAND)) return;
  uint16_t command = (uint16_t)(hw->bus.saved_pci_command & ~GAVRA_PCI_COMMAND_MWI);
  gavra_write_pci_cfg(hw, GAVRA_PCI_COMMAND_REGISTER, &command);
}

int32_t gavra_read_pcie_cap_reg(gavra_hw *hw, uint32_t reg, uint16_t *value) {
  // This environment offers no read of the PCI Express capability: the callers record the link
  // as undefined.
  (void)hw;
  (void)reg;
  (void)value;
  return 1;
}

uint32_t gavra_read_reg_io(AdlAdapterHandle *adapter, uint32_t offset) {
  uint32_t value = 0;
  // The read status is dropped. The result is 0 when the read does not fill value.
  _AdlGavraReadMacRegister32Io(adapter, offset, &value);
  return value;
}

int32_t gavra_write_reg_io(AdlAdapterHandle *adapter, uint32_t offset, uint32_t value) {
  return (int32_t)_AdlGavraWriteMacRegister32Io(adapter, offset, value);
}

uint32_t gavra_io_read(gavra_hw *hw, uint16_t port) { return AdlReadIoPort32(hw->adapter, port); }

int32_t gavra_io_write(gavra_hw *hw, uint16_t port, uint32_t value) {
  // The port accessor answers whether the write went out; the controller code counts in its own
  // status numbers.
  return AdlWriteIoPort32(hw->adapter, port, value) ? GAVRA_SUCCESS : GAVRA_ERR_CONFIG;
}

uint32_t gavra_read_flash_reg32(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset) {
  // Base plus offset is a platform memory address, and the sum is 64-bit.
  return AdlReadMemory32(adapter, base + offset);
}

uint16_t gavra_read_flash_reg16(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset) {
  return AdlReadMemory16(adapter, base + offset);
}

uint8_t gavra_read_flash_reg8(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset) {
  return AdlReadMemory8(adapter, base + offset);
}

void gavra_write_flash_reg32(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset, uint32_t value) {
  AdlWriteMemory32(adapter, base + offset, value);
}

void gavra_write_flash_reg16(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset, uint16_t value) {
  AdlWriteMemory16(adapter, base + offset, value);
}

void gavra_write_flash_reg8(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset, uint8_t value) {
  AdlWriteMemory8(adapter, base + offset, value);
}

// Always returns success. When the flag stays set for GAVRA_SWFLAG_FREE_POLLS polls, the flag is
// left as found and not set. When setting it cannot be confirmed, that is only logged.
int32_t gavra_acquire_swflag_oxalan_zr(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t extcnf_ctrl = 0;
  uint32_t polls = 0;
  for (; polls < GAVRA_SWFLAG_FREE_POLLS; ++polls) {
    extcnf_ctrl = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
    if (!(extcnf_ctrl & GAVRA_EXTCNF_CTRL_SWFLAG)) break;
    AdlOsDelayMilliseconds(GAVRA_SWFLAG_POLL_MS);
  }
  if (polls == GAVRA_SWFLAG_FREE_POLLS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE,
                  "%s: SW/FW/HW has locked the resource for too long, ignoring. Flag is set, leaving it set.\n",
                  __func__);
    return GAVRA_SUCCESS;
  }
  // Written with the other bits as last read, so only the flag bit changes.
  gavra_write_reg(hw, GAVRA_EXTCNF_CTRL, extcnf_ctrl | GAVRA_EXTCNF_CTRL_SWFLAG);
  for (polls = 0; polls < GAVRA_SWFLAG_TAKEN_POLLS; ++polls) {
    extcnf_ctrl = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
    if (extcnf_ctrl & GAVRA_EXTCNF_CTRL_SWFLAG) break;
    AdlOsDelayMilliseconds(GAVRA_SWFLAG_POLL_MS);
  }
  if (polls == GAVRA_SWFLAG_TAKEN_POLLS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Failed to acquire the semaphore. Ignoring anyway\n", __func__);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_release_swflag_oxalan_zr(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t extcnf_ctrl = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
  extcnf_ctrl &= ~GAVRA_EXTCNF_CTRL_SWFLAG;
  // Unlike gavra_write_reg, this passes the platform write's result back to the caller.
  return (int32_t)AdlWriteMacRegister32(hw->adapter, gavra_register_offset(hw, GAVRA_EXTCNF_CTRL), extcnf_ctrl);
}
