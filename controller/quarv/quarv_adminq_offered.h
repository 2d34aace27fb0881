// Firmware commands the library only offers: nothing inside the library sends them. Each routine
// lays its arguments into the descriptor's parameter area at the byte positions the firmware
// expects, sends the command through the admin queue and copies the listed answer bytes out of
// the written-back descriptor on success (unless a routine says "whatever the status"). The
// meaning of these commands is the firmware's; the library passes values through unchanged.
// Out pointers are optional unless the routine's comment says otherwise.
#pragma once

#include <cstdint>

#include "controller/quarv/quarv_hw.h"

// The offered buffer commands of the 0x04xx family: the firmware reads the buffer of the first
// set (out) and fills that of the second (in); any other opcode is refused.
#define QUARV_AQC_0406 0x0406u
#define QUARV_AQC_0407 0x0407u
#define QUARV_AQC_0408 0x0408u
#define QUARV_AQC_040A 0x040Au
#define QUARV_AQC_0413 0x0413u
#define QUARV_AQC_0414 0x0414u
#define QUARV_AQC_0415 0x0415u
#define QUARV_AQC_0416 0x0416u
#define QUARV_AQC_0417 0x0417u
#define QUARV_AQC_0418 0x0418u
#define QUARV_AQC_0419 0x0419u
#define QUARV_AQC_041A 0x041Au
#define QUARV_AQC_BUFFER_64 64u
#define QUARV_AQC_BUFFER_32 32u
#define QUARV_AQC_BUFFER_68 68u

// The answer of 0x025A / 0x025B: the four words at bytes 16, 18, 20 and 22.
struct quarv_aqc_025a_result {
  uint16_t words[4];
};
#define QUARV_AQC_025A_VALUE_SIZE 6u

// a: 4 bytes (null: -5).
int quarv_aq_cmd_0002(quarv_hw *hw, const uint8_t *a, quarv_aq_cmd_details *details);
// a 0 or out null: -5.
int quarv_aq_cmd_0201(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t *out, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0202(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t c, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0203(quarv_hw *hw, uint16_t a, uint8_t flag0, uint8_t flag1, uint8_t flag2,
                      quarv_aq_cmd_details *details);
// buffer: count x 16 bytes the firmware fills.
int quarv_aq_cmd_0204(quarv_hw *hw, uint8_t *out, void *buffer, uint16_t count, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0220(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t c, uint16_t *out);
// a and b both zero or both non-zero, else -5.
int quarv_aq_cmd_0230(quarv_hw *hw, uint16_t a, uint16_t b, uint8_t c, uint8_t flag, uint16_t *out,
                      quarv_aq_cmd_details *details);
int quarv_aq_cmd_0232(quarv_hw *hw, uint16_t a, uint16_t *out18, uint8_t *flag, uint16_t *out22, uint16_t *out24,
                      uint16_t *out26, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0243(quarv_hw *hw, uint16_t a, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0255(quarv_hw *hw, uint8_t flag, uint16_t a, uint16_t b, uint16_t c, uint16_t *out28,
                      uint16_t *out30, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0256(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t *out28, uint16_t *out30,
                      quarv_aq_cmd_details *details);
// entries: count x 2 bytes the firmware reads.
int quarv_aq_cmd_0257(quarv_hw *hw, uint16_t a, uint16_t b, uint8_t count, void *entries, uint16_t *out20,
                      uint16_t *out22, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0258(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t *out20, uint16_t *out22,
                      quarv_aq_cmd_details *details);
int quarv_aq_cmd_0259(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t c, uint16_t *out28, uint16_t *out30,
                      quarv_aq_cmd_details *details);
// Sends 0x025A when add is set (with d), else 0x025B; value: 6 bytes or null.
int quarv_aq_cmd_025a(quarv_hw *hw, const uint8_t *value, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint8_t add,
                      quarv_aqc_025a_result *out, quarv_aq_cmd_details *details);
// entries: count x 16 bytes, sent without the buffer flags.
int quarv_aq_cmd_025c(quarv_hw *hw, uint16_t element_id, void *entries, uint8_t count);
int quarv_aq_cmd_025d(quarv_hw *hw, uint16_t element_id, void *entries, uint8_t count);
int quarv_aq_cmd_0301(quarv_hw *hw, uint8_t a, uint8_t flag, uint8_t *out, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0302(quarv_hw *hw, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0400(quarv_hw *hw, uint16_t a, uint16_t b, uint8_t c, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0410(quarv_hw *hw, uint16_t a, uint16_t b, uint8_t c, quarv_aq_cmd_details *details);
int quarv_aq_cmd_buffer_04xx(quarv_hw *hw, uint16_t a, void *buffer, uint16_t length, uint16_t opcode,
                             quarv_aq_cmd_details *details);
int quarv_aq_cmd_0406(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0407(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0408(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_040a(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0416(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0417(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0418(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0419(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_041a(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_cmd_041b(quarv_hw *hw, uint16_t a, quarv_aq_cmd_details *details);
int quarv_aq_cmd_041c(quarv_hw *hw, quarv_aq_cmd_details *details);
// Both outs required; stored whatever the status.
int quarv_aq_cmd_0500(quarv_hw *hw, uint32_t *out, uint8_t *out2, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0501(quarv_hw *hw, uint8_t a, uint8_t b, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0603(quarv_hw *hw, uint16_t a, uint8_t flag, uint8_t value, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0613(quarv_hw *hw, uint16_t a, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0614_get(quarv_hw *hw, uint64_t *out, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0614_set(quarv_hw *hw, uint64_t value, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0616(quarv_hw *hw, uint64_t *out, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0622(quarv_hw *hw, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0802(quarv_hw *hw, uint16_t a, uint32_t b, uint32_t c, void *buffer, uint16_t length,
                      quarv_aq_cmd_details *details);
int quarv_aq_cmd_0a00(quarv_hw *hw, uint8_t a, uint8_t b, void *buffer, uint16_t length, uint16_t *out18,
                      uint16_t *out20, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0a01(quarv_hw *hw, uint8_t flag, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0a02(quarv_hw *hw, uint8_t a, void *buffer, uint16_t length, uint16_t b, uint16_t *out,
                      quarv_aq_cmd_details *details);
int quarv_aq_cmd_0a03(quarv_hw *hw, uint8_t a, void *buffer, uint16_t length, uint16_t b, uint16_t c, uint16_t d,
                      uint16_t *out, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0a04(quarv_hw *hw, uint8_t a, void *buffer, uint16_t length, uint16_t b, uint16_t *out,
                      quarv_aq_cmd_details *details);
int quarv_aq_cmd_0a05(quarv_hw *hw, uint8_t flag, quarv_aq_cmd_details *details);
int quarv_aq_cmd_0a06(quarv_hw *hw, quarv_aq_cmd_details *details);
// out required.
int quarv_aq_cmd_ff03(quarv_hw *hw, uint32_t a, uint64_t *out, quarv_aq_cmd_details *details);
int quarv_aq_cmd_ff04(quarv_hw *hw, uint32_t a, uint64_t value, quarv_aq_cmd_details *details);
// buffer: count x 8 bytes, sent without the buffer flags.
int quarv_aq_cmd_ff05(quarv_hw *hw, void *buffer, uint16_t count, quarv_aq_cmd_details *details);
int quarv_aq_cmd_ff06(quarv_hw *hw, void *buffer, uint16_t count, quarv_aq_cmd_details *details);
int quarv_aq_cmd_ff07(quarv_hw *hw, uint32_t a, uint32_t b, uint32_t c, uint32_t *out, quarv_aq_cmd_details *details);
int quarv_aq_cmd_ff08(quarv_hw *hw, uint8_t a, uint8_t b, uint32_t c, void *buffer, uint16_t length,
                      uint16_t *datalen, uint8_t *out17, uint16_t *out20, quarv_aq_cmd_details *details);
