// What the 10 GbE configuration EEPROM holds, read and written through the EEPROM operations: the
// checksum word, the printed-board-assembly (PBA) number, the protected blocks an image update
// carries over, the version words, and the per-port SAN MAC addresses, FCoE name prefixes, FCoE
// boot status and device capabilities. An image is a caller's copy of the whole EEPROM as words;
// the routines that take one work on it instead of the device.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Word offsets.
#define XARN_EEPROM_FIRST_POINTER 0x03u  // 0x03-0x0E point at checksummed sections
#define XARN_EEPROM_LAST_POINTER 0x0Eu
#define XARN_PBANUM0_PTR 0x15u
#define XARN_PBANUM1_PTR 0x16u
#define XARN_BOOT_BLOCK_PTR 0x17u
#define XARN_NVM_IMAGE_VER 0x18u
#define XARN_NVM_IMAGE_VER2 0x19u
#define XARN_ALT_SAN_MAC_ADDR_BLK_PTR 0x27u
#define XARN_SAN_MAC_ADDR_PTR 0x28u
#define XARN_NVM_VERSION_WORD 0x29u
#define XARN_NVM_IMAGE_VER_XVAM 0x2Au
#define XARN_DEVICE_CAPS 0x2Cu
#define XARN_NVM_IMAGE_ID_LOW 0x2Du
#define XARN_NVM_IMAGE_ID_HIGH 0x2Eu
#define XARN_ISCSI_FCOE_BOOT_CAPS 0x33u
#define XARN_EEPROM_CHECKSUM 0x3Fu
// The words 0x00-0x3F and the sections sum to this.
#define XARN_EEPROM_SUM 0xBABAu
// Pointer words that say a block is absent.
#define XARN_EEPROM_POINTER_ABSENT_LOW 0x0000u
#define XARN_EEPROM_POINTER_ABSENT_HIGH 0xFFFFu

// PBA: word 0x15 0xFAFA says word 0x16 points at a string block (its first word its length in
// words); otherwise the two words are the number, shown as "1234AB-0CD" (11 bytes with the 0).
#define XARN_PBANUM_PTR_GUARD 0xFAFAu
#define XARN_PBANUM_LENGTH 11u
#define XARN_PBA_IMAGE_MIN_WORDS 23u

// The alternative SAN MAC block: capabilities (bit 0 name prefixes present), node and port prefix.
#define XARN_ALT_SAN_MAC_ADDR_CAPS_OFFSET 0u
#define XARN_ALT_SAN_MAC_ADDR_CAPS_ALTWWN 0x0001u
#define XARN_ALT_SAN_MAC_ADDR_WWNN_OFFSET 7u
#define XARN_ALT_SAN_MAC_ADDR_WWPN_OFFSET 8u
// The SAN MAC block: three words per port.
#define XARN_SAN_MAC_ADDR_PORT1_OFFSET 3u
#define XARN_FCOE_BOOT_SUPPORTED 0x0020u
#define XARN_FCOE_BOOT_ENABLED 0x0001u
#define XARN_FCOE_BOOT_STATUS_UNAVAILABLE 0xFFFFu
#define XARN_FCOE_BOOT_STATUS_ENABLED 1u
#define XARN_FCOE_BOOT_STATUS_DISABLED 0u
// The option-ROM version: two words in the boot block.
#define XARN_OPTION_ROM_VERSION_OFFSET 131u

// Block kinds whose size the block itself gives: the word after the pointer holds its length in
// bytes, or the word at the pointer its length in words.
#define XARN_PROTECTED_BLOCK_BYTE_LENGTH 0x080u
#define XARN_PROTECTED_BLOCK_WORD_LENGTH 0x200u

// One block an image update must carry over. Callers fill the fields in this order.
struct xarn_protected_block {
  uint32_t word_address;     // the block's first word, or with is_pointer the word pointing at it
  uint32_t block_kind;       // a bit value
  bool is_pointer;
  uint32_t offset_in_block;  // added to the pointer for the first protected word
  uint32_t word_count;       // 0 until known
  uint16_t keep_mask;        // bits taken from data when written; the others keep the device's
  uint16_t *data;            // the record's copy of the block
};

struct xarn_pba_info {
  uint16_t word[2];     // words 0x15 and 0x16
  uint16_t *pba_block;  // the string block, its length word first
};

// Every field starts at 0.
struct xarn_nvm_version_info {
  uint32_t image_id;  // word 0x2D, word 0x2E << 16
  uint8_t image_major;
  uint16_t image_minor;
  uint8_t image_version_id;
  uint8_t second_major;
  uint16_t second_minor;
  uint8_t second_version_id;
  uint8_t version_major;  // word 0x29
  uint8_t version_minor;
  uint16_t image_version_word;  // word 0x2A as read
  uint8_t phy_fw_high;
  uint8_t phy_fw_low;
  bool option_rom_valid;
  uint8_t option_rom_major;
  uint16_t option_rom_build;
  uint8_t option_rom_patch;
};

// The checksum (0 to 0xFFFF), or a negative status when a word cannot be read.
int32_t xarn_calc_eeprom_checksum_generic(xarn_hw *hw);
int32_t xarn_validate_eeprom_checksum_generic(xarn_hw *hw, uint16_t *checksum);
int32_t xarn_update_eeprom_checksum_generic(xarn_hw *hw);

int32_t xarn_read_pba_string_generic(xarn_hw *hw, uint8_t *buffer, uint32_t size);
// XARN_NOT_IMPLEMENTED when the number is stored as a string.
int32_t xarn_read_pba_num_generic(xarn_hw *hw, uint32_t *pba_num);
int32_t xarn_get_pba_block_size(xarn_hw *hw, uint16_t *image, uint32_t image_size, uint16_t *block_size);
int32_t xarn_read_pba_block(xarn_hw *hw, uint16_t *image, uint32_t image_size, uint16_t max_block_size,
                            xarn_pba_info *info);
int32_t xarn_write_pba_block(xarn_hw *hw, uint16_t *image, uint32_t image_size, xarn_pba_info *info);

int32_t xarn_get_protected_block_size_generic(xarn_hw *hw, xarn_protected_block *block, uint16_t *image,
                                              uint32_t image_size);
int32_t xarn_read_eeprom_protected_block_generic(xarn_hw *hw, xarn_protected_block *block, uint16_t *image,
                                                 uint32_t image_size);
int32_t xarn_write_eeprom_protected_block_generic(xarn_hw *hw, xarn_protected_block *block, uint16_t *image,
                                                  uint32_t image_size);
int32_t xarn_read_protected_blocks_generic(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count,
                                           uint16_t *image, uint32_t image_size);
int32_t xarn_write_protected_blocks_generic(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count,
                                            uint16_t *image, uint32_t image_size);
// count: the room of out in, the blocks found out. Without out only counts.
int32_t xarn_get_protected_blocks_from_table(xarn_hw *hw, const xarn_protected_block *table, uint16_t table_count,
                                             xarn_protected_block *out, uint16_t *count, uint32_t kind_mask,
                                             uint16_t *image, uint32_t image_size);

void xarn_get_nvm_version(xarn_hw *hw, xarn_nvm_version_info *info);

int32_t xarn_get_san_mac_addr_offset(xarn_hw *hw, uint16_t *san_mac_offset);
int32_t xarn_get_san_mac_addr_generic(xarn_hw *hw, uint8_t *san_mac_addr);
int32_t xarn_set_san_mac_addr_generic(xarn_hw *hw, uint8_t *san_mac_addr);
int32_t xarn_get_wwn_prefix_generic(xarn_hw *hw, uint16_t *wwnn_prefix, uint16_t *wwpn_prefix);
int32_t xarn_get_fcoe_boot_status_generic(xarn_hw *hw, uint16_t *status);
int32_t xarn_get_device_caps_generic(xarn_hw *hw, uint16_t *caps);
