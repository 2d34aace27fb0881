// The bypass controller beside the second-generation and integrated-copper controllers: one
// full-duplex 32-bit frame bit-banged over three extended pins of register 0x00020 (a clock and a
// data line out, a data line in), and the operations built on it: the check that a reply confirms
// a written command, read-modify-write of control bits with that check, and a byte of the bypass
// controller's own EEPROM.
//
// Command word, sent bit 31 first: bits 31-30 the page (0, 1 or 2), bit 29 write (without it the
// page is read), for page 2 bits 15-8 the EEPROM byte address; the other bits are the page's
// fields. The reply carries the command's page in bits 31-30 whatever came in there (the bypass
// controller cannot know the page before it has clocked it in); a page-2 read has the EEPROM byte
// in bits 7-0.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

#define XARN_ESDP 0x00020u

#define XARN_BYPASS_PAGE_MASK 0xC0000000u
#define XARN_BYPASS_PAGE_0 0x00000000u
#define XARN_BYPASS_PAGE_1 0x40000000u
#define XARN_BYPASS_PAGE_2 0x80000000u
#define XARN_BYPASS_WRITE 0x20000000u
#define XARN_BYPASS_EEPROM_ADDRESS_SHIFT 8u
#define XARN_BYPASS_EEPROM_BYTE 0xFFu
// A page-0 reply confirms a written command when its status bits are not both 0 and these fields
// match; a page-1 reply when its low 26 bits match.
#define XARN_BYPASS_PAGE0_STATUS 0x0000000Cu
#define XARN_BYPASS_PAGE0_CHECKED 0x00073FF0u
#define XARN_BYPASS_PAGE1_CHECKED 0x03FFFFFFu

#define XARN_BYPASS_FRAME_BITS 32u
// Every pin change is held this long; a page-1 or page-2 write takes effect within the settle.
#define XARN_BYPASS_PIN_MS 1u
#define XARN_BYPASS_SETTLE_MS 100u
// Read-backs of a page-0 write before it counts as refused.
#define XARN_BYPASS_CONFIRM_TRIES 6u

int32_t xarn_bypass_rw_generic(xarn_hw *hw, uint32_t command, uint32_t *reply);
bool xarn_bypass_check_response_generic(uint32_t command, uint32_t reply);
int32_t xarn_bypass_set_generic(xarn_hw *hw, uint32_t command, uint32_t field_mask, uint32_t value);
int32_t xarn_bypass_rd_eep_generic(xarn_hw *hw, uint32_t address, uint8_t *value);

// The four routines into a family's MAC table.
void xarn_init_bypass_ops_generic(xarn_hw *hw);
