// How the gigabit controller code reaches the hardware: MAC registers through the adapter
// library's register calls (offsets translated for the oldest MAC), the adapter's PCI
// configuration words, the I/O BAR and port paths, the chipset LAN's flash-register window, and
// the lenient software-flag semaphore the adapter module installs for the chipset LAN families.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// The oldest MAC (and a record whose type is not yet known) keeps an older register layout.
#define GAVRA_TRANSLATE_BELOW_TYPE 2u
// Configuration offsets beyond the header are not reached by the 16-bit configuration read.
#define GAVRA_PCI_CONFIG_LAST_OFFSET 256u
#define GAVRA_PCI_BYTE_MASK_LOW_HALF 0x3u
#define GAVRA_PCI_BYTE_MASK_HIGH_HALF 0xCu
// Init flag of the adapter handle that allows the memory-write-and-invalidate updates.
#define GAVRA_INIT_FLAG_PCI_COMMAND 0x08000000u
#define GAVRA_SWFLAG_FREE_POLLS 100u
#define GAVRA_SWFLAG_TAKEN_POLLS 200u
#define GAVRA_SWFLAG_POLL_MS 1u

uint32_t gavra_translate_register_gvci(uint32_t reg);
// The offset a register access uses: translated below MAC type 2, else as given.
uint32_t gavra_register_offset(gavra_hw *hw, uint32_t reg);

uint32_t gavra_read_reg(gavra_hw *hw, uint32_t reg);
void gavra_write_reg(gavra_hw *hw, uint32_t reg, uint32_t value);
// Element at byte offset element_bytes of the register array whose base is array_base: the base
// is translated, the element offset added afterwards.
uint32_t gavra_read_reg_array(gavra_hw *hw, uint32_t array_base, uint32_t element_bytes);
void gavra_write_reg_array(gavra_hw *hw, uint32_t array_base, uint32_t element_bytes, uint32_t value);
// Makes a preceding write reach the device before a delay starts.
void gavra_write_flush(gavra_hw *hw);

void gavra_read_pci_cfg(gavra_hw *hw, uint16_t reg, uint16_t *value);
int32_t gavra_write_pci_cfg(gavra_hw *hw, uint16_t reg, uint16_t *value);
void gavra_pci_set_mwi(gavra_hw *hw);
void gavra_pci_clear_mwi(gavra_hw *hw);
int32_t gavra_read_pcie_cap_reg(gavra_hw *hw, uint32_t reg, uint16_t *value);

uint32_t gavra_read_reg_io(AdlAdapterHandle *adapter, uint32_t offset);
int32_t gavra_write_reg_io(AdlAdapterHandle *adapter, uint32_t offset, uint32_t value);
uint32_t gavra_io_read(gavra_hw *hw, uint16_t port);
int32_t gavra_io_write(gavra_hw *hw, uint16_t port, uint32_t value);

uint32_t gavra_read_flash_reg32(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset);
uint16_t gavra_read_flash_reg16(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset);
uint8_t gavra_read_flash_reg8(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset);
void gavra_write_flash_reg32(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset, uint32_t value);
void gavra_write_flash_reg16(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset, uint16_t value);
void gavra_write_flash_reg8(AdlAdapterHandle *adapter, uint64_t base, uint32_t offset, uint8_t value);

int32_t gavra_acquire_swflag_oxalan_zr(gavra_hw *hw);
int32_t gavra_release_swflag_oxalan_zr(gavra_hw *hw);

// The entry trace every gavra_ routine opens with.
#define GAVRA_TRACE_ENTRY() AdlDebugPrint(GAVRA_DEBUG_MASK_ENTRY, "Entering %s\n", __func__)
