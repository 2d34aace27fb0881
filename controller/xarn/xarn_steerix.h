// Steerix flow steering of the second-generation family: the hardware filter table that sends a
// received flow to a queue, found by a hash of the flow's addresses, ports, VLAN and flow type.
// Signature mode keeps a bucket hash and a signature per filter; perfect-match mode keeps the
// masked flow fields, found by their bucket hash and a soft identifier. Here: the table's
// re-initialisation, the mode start-up, the flow input record, the two hashes, the input mask,
// and the add, write and erase of filters. The adapter module builds the inputs.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Registers.
#define XARN_STRX_CONTROL 0x0EE00u
#define XARN_STRX_CONTROL_INIT_DONE 0x00000008u
#define XARN_STRX_FIRST_ADDRESS 0x0EE18u
#define XARN_STRX_SECOND_ADDRESS 0x0EE1Cu
#define XARN_STRX_PORTS 0x0EE20u
#define XARN_STRX_VLAN_FLEX 0x0EE24u
#define XARN_STRX_HASH 0x0EE28u
#define XARN_STRX_COMMAND 0x0EE2Cu
#define XARN_STRX_TABLE_WORD 0x0EE38u
#define XARN_STRX_SECOND_ADDRESS_MASK 0x0EE3Cu
#define XARN_STRX_FIRST_ADDRESS_MASK 0x0EE40u
#define XARN_STRX_PORT_MASK 0x0EE44u
#define XARN_STRX_PORT_MASK2 0x0EE48u
#define XARN_STRX_COUNT_FIRST 0x0EE4Cu
#define XARN_STRX_COUNT_SECOND 0x0EE50u
#define XARN_STRX_COUNT_THIRD 0x0EE54u
#define XARN_STRX_COUNT_FOURTH 0x0EE58u
#define XARN_STRX_COUNT_FIFTH 0x0EE5Cu
#define XARN_STRX_BUCKET_KEY_REG 0x0EE68u
#define XARN_STRX_SIGNATURE_KEY_REG 0x0EE6Cu
#define XARN_STRX_FIELD_MASK 0x0EE70u

// The two hash keys: written to the key registers at start and used by the hashes here, so the
// hardware and this code hash alike.
#define XARN_STRX_BUCKET_KEY 0x3DAD14E2u
#define XARN_STRX_SIGNATURE_KEY 0x174D3614u

// Command register fields.
#define XARN_STRX_CMD_MASK 0x00000003u
#define XARN_STRX_CMD_ADD 0x00000001u
#define XARN_STRX_CMD_REMOVE 0x00000002u
#define XARN_STRX_CMD_LOOKUP 0x00000003u
#define XARN_STRX_CMD_FOUND 0x00000004u
#define XARN_STRX_CMD_FLOW_SHIFT 5u
#define XARN_STRX_CMD_CLEAR_TABLE 0x00000100u
#define XARN_STRX_CMD_DROP 0x00000200u
#define XARN_STRX_CMD_ADD_BASE 0x00008809u  // add, with bits 3, 11 and 15 that every add carries
#define XARN_STRX_CMD_QUEUE_SHIFT 16u
#define XARN_STRX_CMD_POOL_SHIFT 24u
#define XARN_STRX_DROP_QUEUE 127u

// Start-up control words (OR-ed with the allocation) and the signature mode's field mask.
#define XARN_STRX_SIGNATURE_CONTROL 0x4A060000u
#define XARN_STRX_PERFECT_CONTROL 0x4A067F30u
#define XARN_STRX_SIGNATURE_FIELD_MASK 7u
#define XARN_STRX_HEADROOM_BASE 32u

// Field-mask bits: each says an input field is ignored.
#define XARN_STRX_FM_BASE 0x20u
#define XARN_STRX_FM_VLAN_ID 0x01u
#define XARN_STRX_FM_VLAN_PRIORITY 0x02u
#define XARN_STRX_FM_VLAN 0x03u
#define XARN_STRX_FM_POOL 0x04u
#define XARN_STRX_FM_L4 0x08u
#define XARN_STRX_FM_FLEX 0x10u

// Polls of the hardware.
#define XARN_STRX_COMMAND_POLLS 10u
#define XARN_STRX_COMMAND_POLL_US 10u
#define XARN_STRX_INIT_POLLS 10u
#define XARN_STRX_INIT_POLL_MS 1u

// Flow types of the input's byte 1; bit 2 marks IPv6.
#define XARN_STRX_FLOW_OTHER 0u
#define XARN_STRX_FLOW_UDP 1u
#define XARN_STRX_FLOW_TCP 2u
#define XARN_STRX_FLOW_SCTP 3u
#define XARN_STRX_FLOW_MAX 7u

#define XARN_STRX_INPUT_WORDS 11u
#define XARN_STRX_FIRST_ADDRESS_WORD 5u
#define XARN_STRX_SECOND_ADDRESS_WORD 1u
#define XARN_STRX_BUCKET_BITS 0x1FFFu

// The flow input (and its mask, same layout). The hashes walk it word by word.
struct xarn_strx_input {
  uint8_t pool;       // 7 bits used
  uint8_t flow_type;  // 0 to 7
  uint16_t vlan;      // byte-swapped before use
  uint32_t second_address[4];
  uint32_t first_address[4];
  uint16_t first_port;
  uint16_t second_port;
  uint16_t flex;
  uint16_t bucket_hash;
};
static_assert(sizeof(xarn_strx_input) == 44, "the hashes walk eleven 32-bit words");

// Word n (0 to 10) of an input, and the XOR of words 1 to 10 that a signature filter hashes.
uint32_t xarn_strx_input_word(const xarn_strx_input *input, uint32_t n);
uint32_t xarn_strx_common_word(const xarn_strx_input *input);

int32_t xarn_reinit_strx_tables_xvbe(xarn_hw *hw);
void xarn_strx_enable_xvbe(xarn_hw *hw, uint32_t control);
int32_t xarn_init_strx_signature_xvbe(xarn_hw *hw, uint32_t allocation);
int32_t xarn_init_strx_perfect_xvbe(xarn_hw *hw, uint32_t allocation);
uint32_t xarn_strx_compute_signature_hash_xvbe(uint32_t input_word, uint32_t common_word);
int32_t xarn_strx_add_signature_filter_xvbe(xarn_hw *hw, uint32_t input_word, uint32_t common_word, uint8_t queue);
void xarn_strx_masked_bucket_hash_xvbe(xarn_strx_input *input, const xarn_strx_input *mask);
int32_t xarn_strx_set_input_mask_xvbe(xarn_hw *hw, const xarn_strx_input *mask);
int32_t xarn_strx_write_perfect_filter_xvbe(xarn_hw *hw, const xarn_strx_input *input, uint16_t soft_id, uint8_t queue);
int32_t xarn_strx_add_perfect_filter_xvbe(xarn_hw *hw, xarn_strx_input *input, xarn_strx_input *mask,
                                          uint16_t soft_id, uint8_t queue);
int32_t xarn_strx_erase_perfect_filter_xvbe(xarn_hw *hw, const xarn_strx_input *input, uint16_t soft_id);
uint32_t xarn_strx_mask_ports(const xarn_strx_input *mask);
