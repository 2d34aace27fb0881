// The admin queue of the 40 GbE controllers: the 32-byte command descriptor shared with the
// firmware, the per-command details, the two rings (commands out, events in) with their DMA
// buffers and ring registers, and the operations that bring the rings up and down, send one
// command and take one event.
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_osdep.h"

struct quarv_hw;

// The descriptor, little-endian as the firmware reads it. Bytes 16-31 are the command's
// parameters; with a buffer attached, the send puts the buffer's address into bytes 24-31.
struct quarv_aq_descriptor {
  uint16_t flags;
  uint16_t opcode;
  uint16_t datalen;
  uint16_t retval;
  uint32_t cookie_high;
  uint32_t cookie_low;
  uint32_t param0;
  uint32_t param1;
  uint32_t addr_high;
  uint32_t addr_low;
};
static_assert(sizeof(quarv_aq_descriptor) == 32, "the firmware reads 32-byte descriptors");

// Where the parameter area starts, and its size.
#define QUARV_AQ_PARAMS_OFFSET 16u
#define QUARV_AQ_PARAMS_SIZE 16u

// Descriptor flags.
#define QUARV_AQ_FLAG_DEFAULT 0x6000u  // every new command
#define QUARV_AQ_FLAG_BUF 0x1000u      // a buffer is attached
#define QUARV_AQ_FLAG_RD 0x0400u       // the firmware reads the buffer
#define QUARV_AQ_FLAG_LB 0x0200u       // the buffer is larger than QUARV_AQ_LARGE_BUFFER bytes
#define QUARV_AQ_FLAG_ERR 0x0004u      // a received event reports an error in retval
#define QUARV_AQ_LARGE_BUFFER 512u

typedef void (*quarv_aq_callback)(quarv_hw *hw, quarv_aq_descriptor *descriptor);

struct quarv_aq_cmd_details {
  quarv_aq_callback callback;
  uint64_t cookie;
  uint16_t flags_to_set;
  uint16_t flags_to_clear;
  uint8_t async;
  uint8_t postpone;
};
static_assert(sizeof(quarv_aq_cmd_details) == 24, "one details entry per send slot");

struct quarv_aq_ring {
  void *descriptors;
  uint64_t ring_physical;
  quarv_aq_cmd_details *details;  // send ring only
  quarv_dma_mem *buffers;
  uint16_t active_entries;  // 0: the ring is off
  uint16_t next_to_use;
  uint16_t next_to_clean;
  uint32_t head_register;
  uint32_t tail_register;
};

struct quarv_aq_info {
  quarv_aq_ring receive_ring;
  quarv_aq_ring send_ring;
  uint16_t receive_entries;
  uint16_t send_entries;
  uint16_t receive_buffer_size;
  uint16_t send_buffer_size;
  uint16_t fw_major;
  uint16_t fw_minor;
  uint16_t api_major;
  uint16_t api_minor;
  quarv_lock send_lock;
  quarv_lock receive_lock;
  quarv_dma_mem send_ring_memory;
  quarv_dma_mem receive_ring_memory;
  uint32_t last_send_status;
  uint32_t last_receive_status;
  uint8_t alternate_registers;
};

// One received event as the caller sees it: msg_len is the capacity of msg_buf on entry and the
// number of bytes copied on return.
struct quarv_aq_event {
  quarv_aq_descriptor desc;
  uint16_t msg_len;
  uint8_t *msg_buf;
};

// The ring registers of one register set.
struct quarv_aq_registers {
  uint32_t send_base_high, send_base_low, send_length, send_head, send_tail;
  uint32_t receive_base_high, receive_base_low, receive_length, receive_head, receive_tail;
};
// Length registers: the entry count, and bit 31 turns the ring on.
#define QUARV_AQ_LENGTH_ENABLE 0x80000000u
// Index bits of the receive head register.
#define QUARV_AQ_HEAD_MASK 0x3FFu
// Rings and buffers are aligned to pages.
#define QUARV_AQ_ALIGNMENT 4096u
// Every command waits this long after it is placed, before the tail moves.
#define QUARV_AQ_POST_DELAY_MS 10u
// The write-back poll: its step, longer on the devices that answer slowly, and its limit.
#define QUARV_AQ_POLL_STEP_US 10u
#define QUARV_AQ_SLOW_POLL_STEP_US 1000u
#define QUARV_AQ_POLL_LIMIT_US 60000000u
// The quiesce before a core reset waits this long after turning the rings off.
#define QUARV_AQ_DISABLE_DELAY_MS 2u
// The firmware interface this code speaks.
#define QUARV_FW_API_MAJOR 1u
#define QUARV_FW_API_MINOR 0u
// Trace mask of the descriptor dumps.
#define QUARV_DEBUG_MASK_AQ_DUMP 0x6000000u

// The register set the record's MAC type and alternate_registers choose.
const quarv_aq_registers *quarv_aq_register_set(quarv_hw *hw);

int quarv_aq_init(quarv_hw *hw);
int quarv_aq_shutdown(quarv_hw *hw);
void quarv_aq_disable_queues(quarv_hw *hw);
void quarv_aq_resume(quarv_hw *hw);

void quarv_aq_fill_default_descriptor(quarv_aq_descriptor *descriptor, uint16_t opcode);
int quarv_aq_send_command(quarv_hw *hw, quarv_aq_descriptor *descriptor, void *buffer, uint16_t buffer_size,
                          quarv_aq_cmd_details *details);
uint16_t quarv_aq_clean_send_queue(quarv_hw *hw);
int quarv_aq_receive_event(quarv_hw *hw, quarv_aq_event *event, uint16_t *pending);

void quarv_aq_set_register_offsets(quarv_hw *hw);
int quarv_aq_alloc_send_ring(quarv_hw *hw);
int quarv_aq_alloc_receive_ring(quarv_hw *hw);
void quarv_aq_free_send_ring(quarv_hw *hw);
void quarv_aq_free_receive_ring(quarv_hw *hw);
int quarv_aq_alloc_send_buffers(quarv_hw *hw);
int quarv_aq_alloc_receive_buffers(quarv_hw *hw);
void quarv_aq_free_send_buffers(quarv_hw *hw);
void quarv_aq_free_receive_buffers(quarv_hw *hw);
void quarv_aq_config_send_registers(quarv_hw *hw);
void quarv_aq_config_receive_registers(quarv_hw *hw);
int quarv_aq_init_send_queue(quarv_hw *hw);
int quarv_aq_init_receive_queue(quarv_hw *hw);
int quarv_aq_shutdown_send_queue(quarv_hw *hw);
int quarv_aq_shutdown_receive_queue(quarv_hw *hw);
