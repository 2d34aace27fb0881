/*
 * Sets up, runs and tears down the admin queue: a send ring of command descriptors and a receive
 * ring of firmware events, each with one DMA buffer per slot. quarv_aq_init picks the register
 * set, builds the send ring and then the receive ring, then asks the firmware for its version and
 * checks the API version, undoing the queues in reverse on any failure. A command is copied into
 * the send slot at next_to_use under send_lock, the tail register is written, and the head
 * register is polled until it catches up. An event is read from the receive slot at next_to_clean
 * under receive_lock, copied out, and the slot is handed back to the firmware with its buffer.
 * quarv_aq_disable_queues and quarv_aq_resume switch the rings off and on again, keeping their
 * memory.
 */
#include "controller/quarv/quarv_adminq.h"

#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_common.h"
#include "controller/quarv/quarv_nvm.h"
#include "platform/adl_memory.h"

namespace {

// Ten register offsets in the field order of quarv_aq_registers; this set serves whenever mac_type
// is QUARV_MAC_VF.
const quarv_aq_registers kVfRegisters = {0x7800, 0x7C00, 0x6800, 0x6400, 0x8400,
                                         0x6000, 0x6C00, 0x8000, 0x7400, 0x7000};
// The PF's primary set, used when alternate_registers is clear and always by
// quarv_aq_disable_queues and quarv_aq_resume.
const quarv_aq_registers kPfRegisters = {0x80100, 0x80000, 0x80200, 0x80300, 0x80400,
                                         0x80180, 0x80080, 0x80280, 0x80380, 0x80480};
// The PF's alternate set, chosen only by quarv_aq_register_set when aq.alternate_registers is set.
const quarv_aq_registers kPfAlternateRegisters = {0x80140, 0x80040, 0x80240, 0x80340, 0x80440,
                                                  0x801C0, 0x800C0, 0x802C0, 0x803C0, 0x804C0};

// The set a quiesce and a resume address: the VF's, else the PF's primary one.
const quarv_aq_registers *primary_set(quarv_hw *hw) {
  return hw->mac_type == QUARV_MAC_VF ? &kVfRegisters : &kPfRegisters;
}

// No bounds check: callers keep index below the ring's entries; the cast makes index step whole
// descriptors.
quarv_aq_descriptor *ring_slot(quarv_aq_ring *ring, uint16_t index) {
  return (quarv_aq_descriptor *)ring->descriptors + index;
}

// Split 64-bit physical addresses and cookies into the 32-bit halves the descriptors and registers
// take, e.g. 0x123456780 gives high 0x1 and low 0x23456780.
uint32_t low_dword(uint64_t value) { return (uint32_t)value; }
uint32_t high_dword(uint64_t value) { return (uint32_t)(value >> 32); }

// Devices whose firmware is polled in the longer step. Closed by 0.
const uint16_t kSlowDevices[] = {0xFAFA, 0x154B, 0x154C, 0};

// A linear scan that stops at the 0 terminator, so a device id of 0 never counts as slow.
bool slow_to_answer(uint16_t device_id) {
  for (const uint16_t *id = kSlowDevices; *id != 0; ++id)
    if (*id == device_id) return true;
  return false;
}

// Wraps the last slot back to 0 without a modulo: with 4 entries, 3 goes to 0.
uint16_t next_index(uint16_t index, uint16_t entries) { return (uint16_t)(index + 1 == entries ? 0 : index + 1); }

// Allocates one DMA buffer of size bytes per slot of a ring into ring->buffers; on a failure
// frees what it took.
int alloc_buffers(quarv_hw *hw, quarv_aq_ring *ring, uint16_t entries, uint16_t size) {
  quarv_virt_mem array = {};
  int status = quarv_osdep_alloc_virt_mem(hw, &array, (uint32_t)entries * sizeof(quarv_dma_mem));
  if (status != QUARV_SUCCESS) return status;
  ring->buffers = (quarv_dma_mem *)array.va;
  for (uint16_t i = 0; i < entries; ++i) {
    status = quarv_osdep_alloc_dma_mem(hw, &ring->buffers[i], QUARV_MEM_TYPE_ADMIN_QUEUE, size, QUARV_AQ_ALIGNMENT);
    if (status == QUARV_SUCCESS) continue;
    while (i > 0) quarv_osdep_free_dma_mem(hw, &ring->buffers[--i]);
    quarv_osdep_free_virt_mem(hw, (void **)&ring->buffers);
    return status;
  }
  return QUARV_SUCCESS;
}

}  // namespace

// The only place the PF's alternate flag is read; the config and shutdown paths go through it.
const quarv_aq_registers *quarv_aq_register_set(quarv_hw *hw) {
  if (hw->mac_type == QUARV_MAC_VF) return &kVfRegisters;
  return hw->aq.alternate_registers ? &kPfAlternateRegisters : &kPfRegisters;
}

// Only head and tail are cached in the rings; base and length offsets are looked up at each write.
// This must run before the queues start, since the receive config writes tail_register.
void quarv_aq_set_register_offsets(quarv_hw *hw) {
  const quarv_aq_registers *set = quarv_aq_register_set(hw);
  hw->aq.send_ring.head_register = set->send_head;
  hw->aq.send_ring.tail_register = set->send_tail;
  hw->aq.receive_ring.head_register = set->receive_head;
  hw->aq.receive_ring.tail_register = set->receive_tail;
}

// Besides the descriptor memory, the send ring gets a details array parallel to its slots, where
// quarv_aq_send_command keeps each command's options and quarv_aq_clean_send_queue finds its
// callback. If that array cannot be had, the descriptor memory is given back.
int quarv_aq_alloc_send_ring(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.send_ring;
  int status = quarv_osdep_alloc_dma_mem(hw, &hw->aq.send_ring_memory, QUARV_MEM_TYPE_ADMIN_QUEUE,
                                         (uint64_t)hw->aq.send_entries * sizeof(quarv_aq_descriptor), QUARV_AQ_ALIGNMENT);
  if (status != QUARV_SUCCESS) return status;
  ring->descriptors = hw->aq.send_ring_memory.va;
  ring->ring_physical = hw->aq.send_ring_memory.pa;
  quarv_virt_mem details = {};
  status = quarv_osdep_alloc_virt_mem(hw, &details, (uint32_t)hw->aq.send_entries * sizeof(quarv_aq_cmd_details));
  if (status != QUARV_SUCCESS) {
    quarv_osdep_free_dma_mem(hw, &hw->aq.send_ring_memory);
    ring->descriptors = nullptr;
    return status;
  }
  ring->details = (quarv_aq_cmd_details *)details.va;
  return QUARV_SUCCESS;
}

// Unlike the send ring, the receive ring keeps no per-slot details.
int quarv_aq_alloc_receive_ring(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.receive_ring;
  int status = quarv_osdep_alloc_dma_mem(hw, &hw->aq.receive_ring_memory, QUARV_MEM_TYPE_ADMIN_QUEUE,
                                         (uint64_t)hw->aq.receive_entries * sizeof(quarv_aq_descriptor),
                                         QUARV_AQ_ALIGNMENT);
  if (status != QUARV_SUCCESS) return status;
  ring->descriptors = hw->aq.receive_ring_memory.va;
  ring->ring_physical = hw->aq.receive_ring_memory.pa;
  return QUARV_SUCCESS;
}

void quarv_aq_free_send_ring(quarv_hw *hw) {
  quarv_osdep_free_dma_mem(hw, &hw->aq.send_ring_memory);
  hw->aq.send_ring.descriptors = nullptr;
  quarv_osdep_free_virt_mem(hw, (void **)&hw->aq.send_ring.details);
}

void quarv_aq_free_receive_ring(quarv_hw *hw) {
  quarv_osdep_free_dma_mem(hw, &hw->aq.receive_ring_memory);
  hw->aq.receive_ring.descriptors = nullptr;
}

int quarv_aq_alloc_send_buffers(quarv_hw *hw) {
  return alloc_buffers(hw, &hw->aq.send_ring, hw->aq.send_entries, hw->aq.send_buffer_size);
}

int quarv_aq_alloc_receive_buffers(quarv_hw *hw) {
  return alloc_buffers(hw, &hw->aq.receive_ring, hw->aq.receive_entries, hw->aq.receive_buffer_size);
}

// Slots with a zero physical address are skipped before the array of records is freed.
void quarv_aq_free_send_buffers(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.send_ring;
  for (uint16_t i = 0; i < hw->aq.send_entries; ++i)
    if (ring->buffers[i].pa != 0) quarv_osdep_free_dma_mem(hw, &ring->buffers[i]);
  quarv_osdep_free_virt_mem(hw, (void **)&ring->buffers);
}

void quarv_aq_free_receive_buffers(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.receive_ring;
  for (uint16_t i = 0; i < hw->aq.receive_entries; ++i) quarv_osdep_free_dma_mem(hw, &ring->buffers[i]);
  quarv_osdep_free_virt_mem(hw, (void **)&ring->buffers);
}

// The high half of the base goes first, then the low half, and the length with the enable bit
// last, so the ring is enabled with its address already in place.
void quarv_aq_config_send_registers(quarv_hw *hw) {
  const quarv_aq_registers *set = quarv_aq_register_set(hw);
  quarv_write_reg(hw, set->send_base_high, high_dword(hw->aq.send_ring.ring_physical));
  quarv_write_reg(hw, set->send_base_low, low_dword(hw->aq.send_ring.ring_physical));
  quarv_write_reg(hw, set->send_length, hw->aq.send_entries | QUARV_AQ_LENGTH_ENABLE);
}

void quarv_aq_config_receive_registers(quarv_hw *hw) {
  const quarv_aq_registers *set = quarv_aq_register_set(hw);
  quarv_write_reg(hw, set->receive_base_high, high_dword(hw->aq.receive_ring.ring_physical));
  quarv_write_reg(hw, set->receive_base_low, low_dword(hw->aq.receive_ring.ring_physical));
  quarv_write_reg(hw, set->receive_length, hw->aq.receive_entries | QUARV_AQ_LENGTH_ENABLE);
  // The tail is set to entries - 1, e.g. 31 for 32 entries, offering the firmware the slots posted
  // at init.
  quarv_write_reg(hw, hw->aq.receive_ring.tail_register, hw->aq.receive_entries - 1u);
}

// A nonzero active_entries means the ring is already running. Registers are written only once the
// ring and all its buffers exist, and active_entries is set last, marking the queue live for the
// send and clean paths.
int quarv_aq_init_send_queue(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.send_ring;
  if (ring->active_entries != 0) return QUARV_ERR_NOT_READY;
  if (hw->aq.send_entries == 0 || hw->aq.send_buffer_size == 0) return QUARV_ERR_CONFIG;
  ring->next_to_use = 0;
  ring->next_to_clean = 0;
  int status = quarv_aq_alloc_send_ring(hw);
  if (status != QUARV_SUCCESS) return status;
  status = quarv_aq_alloc_send_buffers(hw);
  if (status != QUARV_SUCCESS) {
    quarv_aq_free_send_ring(hw);
    return status;
  }
  quarv_aq_config_send_registers(hw);
  ring->active_entries = hw->aq.send_entries;
  return QUARV_SUCCESS;
}

int quarv_aq_init_receive_queue(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.receive_ring;
  if (ring->active_entries != 0) return QUARV_ERR_NOT_READY;
  if (hw->aq.receive_entries == 0 || hw->aq.receive_buffer_size == 0) return QUARV_ERR_CONFIG;
  ring->next_to_use = 0;
  ring->next_to_clean = 0;
  int status = quarv_aq_alloc_receive_ring(hw);
  if (status != QUARV_SUCCESS) return status;
  status = quarv_aq_alloc_receive_buffers(hw);
  if (status != QUARV_SUCCESS) {
    quarv_aq_free_receive_ring(hw);
    return status;
  }
  // Every slot is posted to the firmware with its buffer.
  for (uint16_t i = 0; i < hw->aq.receive_entries; ++i) {
    quarv_aq_descriptor *slot = ring_slot(ring, i);
    quarv_memset(slot, 0, sizeof(*slot), QUARV_HOST_TO_DMA);
    // The large-buffer flag is added only when the buffer size exceeds QUARV_AQ_LARGE_BUFFER.
    slot->flags = QUARV_AQ_FLAG_BUF | (hw->aq.receive_buffer_size > QUARV_AQ_LARGE_BUFFER ? QUARV_AQ_FLAG_LB : 0u);
    slot->datalen = hw->aq.receive_buffer_size;
    slot->addr_high = high_dword(ring->buffers[i].pa);
    slot->addr_low = low_dword(ring->buffers[i].pa);
  }
  quarv_aq_config_receive_registers(hw);
  ring->active_entries = hw->aq.receive_entries;
  return QUARV_SUCCESS;
}

// The length register is cleared first to stop the firmware's use of the ring; active_entries is
// zeroed under the lock before the memory goes, so later calls see the queue as off.
int quarv_aq_shutdown_send_queue(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.send_ring;
  if (ring->active_entries == 0) return QUARV_ERR_NOT_READY;
  quarv_write_reg(hw, quarv_aq_register_set(hw)->send_length, 0);
  quarv_acquire_lock(&hw->aq.send_lock);
  ring->active_entries = 0;
  quarv_aq_free_send_buffers(hw);
  quarv_aq_free_send_ring(hw);
  quarv_release_lock(&hw->aq.send_lock);
  return QUARV_SUCCESS;
}

int quarv_aq_shutdown_receive_queue(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.receive_ring;
  if (ring->active_entries == 0) return QUARV_ERR_NOT_READY;
  quarv_write_reg(hw, quarv_aq_register_set(hw)->receive_length, 0);
  quarv_acquire_lock(&hw->aq.receive_lock);
  ring->active_entries = 0;
  quarv_aq_free_receive_buffers(hw);
  quarv_aq_free_receive_ring(hw);
  quarv_release_lock(&hw->aq.receive_lock);
  return QUARV_SUCCESS;
}

// The locks are made before any queue starts and destroyed only after the shutdowns on a failure,
// since the shutdowns take them. A firmware API that differs in major or minor version from
// QUARV_FW_API_MAJOR and QUARV_FW_API_MINOR fails the start with QUARV_ERR_FIRMWARE_API_VERSION.
int quarv_aq_init(quarv_hw *hw) {
  quarv_aq_info *aq = &hw->aq;
  if (aq->receive_entries == 0 || aq->send_entries == 0 || aq->receive_buffer_size == 0 || aq->send_buffer_size == 0)
    return QUARV_ERR_CONFIG;
  quarv_init_lock(&aq->send_lock);
  quarv_init_lock(&aq->receive_lock);
  quarv_aq_set_register_offsets(hw);
  int status = quarv_aq_init_send_queue(hw);
  if (status == QUARV_SUCCESS) {
    status = quarv_aq_init_receive_queue(hw);
    if (status != QUARV_SUCCESS) quarv_aq_shutdown_send_queue(hw);
  }
  if (status == QUARV_SUCCESS) {
    status = quarv_aq_get_firmware_version(hw, &aq->fw_major, &aq->fw_minor, &aq->api_major, &aq->api_minor, nullptr);
    if (status == QUARV_SUCCESS && (aq->api_major != QUARV_FW_API_MAJOR || aq->api_minor != QUARV_FW_API_MINOR))
      status = QUARV_ERR_FIRMWARE_API_VERSION;
    if (status != QUARV_SUCCESS) {
      quarv_aq_shutdown_receive_queue(hw);
      quarv_aq_shutdown_send_queue(hw);
    }
  }
  if (status == QUARV_SUCCESS) {
    // The version word is informational: its read does not decide the queue's start.
    (void)quarv_read_nvm_word(hw, QUARV_NVM_VERSION_WORD, &hw->nvm_version);
    return QUARV_SUCCESS;
  }
  quarv_destroy_lock(&aq->send_lock);
  quarv_destroy_lock(&aq->receive_lock);
  return status;
}

// The not-ready results of queues already off are ignored, so it always returns success, even
// after a partial start.
int quarv_aq_shutdown(quarv_hw *hw) {
  (void)quarv_aq_shutdown_send_queue(hw);
  (void)quarv_aq_shutdown_receive_queue(hw);
  quarv_destroy_lock(&hw->aq.send_lock);
  quarv_destroy_lock(&hw->aq.receive_lock);
  return QUARV_SUCCESS;
}

// Only the length registers are cleared, then QUARV_AQ_DISABLE_DELAY_MS passes; memory and
// active_entries stay, which quarv_aq_resume relies on.
void quarv_aq_disable_queues(quarv_hw *hw) {
  const quarv_aq_registers *set = primary_set(hw);
  quarv_write_reg(hw, set->send_length, 0);
  quarv_write_reg(hw, set->receive_length, 0);
  AdlOsDelayMilliseconds(QUARV_AQ_DISABLE_DELAY_MS);
}

// Both rings restart at index 0 and get their base and length written again. The receive slots are
// not re-posted: their descriptors stay as the last init or receive left them.
void quarv_aq_resume(quarv_hw *hw) {
  const quarv_aq_registers *set = primary_set(hw);
  hw->aq.send_ring.next_to_use = 0;
  hw->aq.send_ring.next_to_clean = 0;
  quarv_aq_config_send_registers(hw);
  quarv_write_reg(hw, set->send_length, hw->aq.send_entries | QUARV_AQ_LENGTH_ENABLE);
  hw->aq.receive_ring.next_to_use = 0;
  hw->aq.receive_ring.next_to_clean = 0;
  quarv_aq_config_receive_registers(hw);
  quarv_write_reg(hw, set->receive_length, hw->aq.receive_entries | QUARV_AQ_LENGTH_ENABLE);
}

// Zeroes the descriptor and sets only the opcode and default flags; the caller fills in the rest.
void quarv_aq_fill_default_descriptor(quarv_aq_descriptor *descriptor, uint16_t opcode) {
  quarv_memset(descriptor, 0, sizeof(*descriptor), QUARV_HOST_TO_HOST);
  descriptor->opcode = opcode;
  descriptor->flags = QUARV_AQ_FLAG_DEFAULT;
}

// Reclaims slots from next_to_clean up to the hardware head, handing any callback a host copy of
// the completed descriptor, then zeroing the slot and its details. The result is the count of free
// slots, one always held back: with 8 entries, next_to_clean 2 and next_to_use 5 it is 8 + 2 - 5 -
// 1 = 4; next_to_use one behind next_to_clean gives 0.
uint16_t quarv_aq_clean_send_queue(quarv_hw *hw) {
  quarv_aq_ring *ring = &hw->aq.send_ring;
  uint16_t index = ring->next_to_clean;
  // A head outside the ring never names a slot: nothing is reclaimed rather than walking the
  // ring for ever in search of it.
  for (uint32_t head = quarv_read_reg(hw, ring->head_register); head < ring->active_entries && head != index;
       head = quarv_read_reg(hw, ring->head_register)) {
    quarv_aq_cmd_details *details = &ring->details[index];
    if (details->callback != nullptr) {
      quarv_aq_descriptor completed;
      quarv_memcpy(&completed, ring_slot(ring, index), sizeof(completed), QUARV_DMA_TO_HOST);
      details->callback(hw, &completed);
    }
    quarv_memset(details, 0, sizeof(*details), QUARV_HOST_TO_HOST);
    quarv_memset(ring_slot(ring, index), 0, sizeof(quarv_aq_descriptor), QUARV_HOST_TO_DMA);
    index = next_index(index, ring->active_entries);
  }
  ring->next_to_clean = index;
  uint32_t wrap = ring->next_to_clean > ring->next_to_use ? 0u : ring->active_entries;
  return (uint16_t)(wrap + ring->next_to_clean - ring->next_to_use - 1u);
}

// Posts one command and, unless async or postponed, waits for its write-back; the caller's
// descriptor receives the completed descriptor and its buffer the returned data.
int quarv_aq_send_command(quarv_hw *hw, quarv_aq_descriptor *descriptor, void *buffer, uint16_t buffer_size,
                          quarv_aq_cmd_details *details) {
  quarv_aq_info *aq = &hw->aq;
  quarv_aq_ring *ring = &aq->send_ring;
  if (ring->active_entries == 0) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "AQTX: Admin queue not initialized.\n");
    return QUARV_ERR_QUEUE_EMPTY;
  }
  const uint16_t slot = ring->next_to_use;
  quarv_aq_cmd_details *slot_details = &ring->details[slot];
  // The caller's details are copied into the slot's record; a cookie of 0 leaves the descriptor's
  // cookie fields as they were.
  if (details != nullptr) {
    quarv_memcpy(slot_details, details, sizeof(*slot_details), QUARV_HOST_TO_HOST);
    if (slot_details->cookie != 0) {
      descriptor->cookie_high = high_dword(slot_details->cookie);
      descriptor->cookie_low = low_dword(slot_details->cookie);
    }
  } else {
    quarv_memset(slot_details, 0, sizeof(*slot_details), QUARV_HOST_TO_HOST);
  }
  // Clear bits are taken off before set bits go on; with no details both are zero and the flags
  // stay.
  descriptor->flags = (uint16_t)((descriptor->flags & ~slot_details->flags_to_clear) | slot_details->flags_to_set);
  quarv_acquire_lock(&aq->send_lock);
  int status = QUARV_SUCCESS;
  if (buffer_size > aq->send_buffer_size) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "AQTX: Invalid buffer size: %d.\n", buffer_size);
    status = QUARV_ERR_INVALID_SIZE;
  } else if (slot_details->postpone && !slot_details->async) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "AQTX: Async flag not set along with postpone flag");
    status = QUARV_ERR_PARAM;
  } else if (quarv_aq_clean_send_queue(hw) == 0) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "AQTX: Error queue is full.\n");
    status = QUARV_ERR_ADMIN_QUEUE_FULL;
  }
  if (status != QUARV_SUCCESS) {
    quarv_release_lock(&aq->send_lock);
    return status;
  }

  // The descriptor is copied into the slot first; with a buffer, datalen and the buffer's address
  // go into the caller's descriptor and the slot is written again.
  quarv_aq_descriptor *ring_descriptor = ring_slot(ring, slot);
  quarv_memcpy(ring_descriptor, descriptor, sizeof(*descriptor), QUARV_HOST_TO_DMA);
  if (buffer != nullptr) {
    quarv_dma_mem *slot_buffer = &ring->buffers[slot];
    quarv_memcpy(slot_buffer->va, buffer, buffer_size, QUARV_HOST_TO_DMA);
    descriptor->datalen = buffer_size;
    descriptor->addr_high = high_dword(slot_buffer->pa);
    descriptor->addr_low = low_dword(slot_buffer->pa);
    quarv_memcpy(ring_descriptor, descriptor, sizeof(*descriptor), QUARV_HOST_TO_DMA);
  }
  quarv_dump_aq_descriptor(hw, QUARV_DEBUG_MASK_AQ_DUMP, descriptor, buffer);
  AdlOsDelayMilliseconds(QUARV_AQ_POST_DELAY_MS);
  ring->next_to_use = next_index(ring->next_to_use, ring->active_entries);
  // A postponed command advances next_to_use without a tail write, so the firmware sees it only
  // with a later tail write.
  if (!slot_details->postpone) quarv_write_reg(hw, ring->tail_register, ring->next_to_use);

  if (!slot_details->async && !slot_details->postpone) {
    // The poll step is the longer one for the devices in kSlowDevices, and polling gives up at
    // QUARV_AQ_POLL_LIMIT_US.
    const uint32_t step = slow_to_answer(hw->device_id) ? QUARV_AQ_SLOW_POLL_STEP_US : QUARV_AQ_POLL_STEP_US;
    for (uint32_t elapsed = 0; elapsed < QUARV_AQ_POLL_LIMIT_US; elapsed += step) {
      if (quarv_read_reg(hw, ring->head_register) == ring->next_to_use) break;
      AdlOsDelayMicroseconds(step);
    }
  }

  // Checked for async and postponed commands too: one that has already finished returns its
  // result.
  bool completed = quarv_read_reg(hw, ring->head_register) == ring->next_to_use;
  if (completed) {
    quarv_memcpy(descriptor, ring_descriptor, sizeof(*descriptor), QUARV_DMA_TO_HOST);
    if (buffer != nullptr) quarv_memcpy(buffer, ring->buffers[slot].va, buffer_size, QUARV_DMA_TO_HOST);
    uint32_t retval = descriptor->retval;
    if (retval != 0) {
      quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "AQTX: Command completed with error 0x%X.\n", retval);
      quarv_dump_aq_descriptor(hw, QUARV_DEBUG_MASK_AQ_DUMP, descriptor, nullptr);
      // Only the low byte is kept, e.g. 0x10A becomes 0x0A, and recorded in last_send_status.
      retval &= 0xFFu;
    }
    aq->last_send_status = retval;
    status = retval != 0 ? QUARV_ERR_ADMIN_QUEUE_ERROR : QUARV_SUCCESS;
  } else if (!slot_details->async && !slot_details->postpone) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "AQTX: Writeback timeout.\n");
    status = QUARV_ERR_ADMIN_QUEUE_TIMEOUT;
  }
  quarv_release_lock(&aq->send_lock);
  return status;
}

int quarv_aq_receive_event(quarv_hw *hw, quarv_aq_event *event, uint16_t *pending) {
  quarv_aq_info *aq = &hw->aq;
  quarv_aq_ring *ring = &aq->receive_ring;
  quarv_acquire_lock(&aq->receive_lock);
  // The head is masked with QUARV_AQ_HEAD_MASK before it is compared with next_to_clean and the
  // ring size.
  const uint16_t head = (uint16_t)(quarv_read_reg(hw, ring->head_register) & QUARV_AQ_HEAD_MASK);
  const uint16_t index = ring->next_to_clean;
  int status = QUARV_SUCCESS;
  // A ring that is off has no slots to read, and a head outside the ring names no event: both
  // read as an empty queue.
  if (ring->active_entries == 0 || head == index || head >= aq->receive_entries) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "AQRX: Queue is empty.\n");
    if (pending != nullptr) *pending = 0;
    quarv_release_lock(&aq->receive_lock);
    return QUARV_ERR_ADMIN_QUEUE_NO_WORK;
  }
  quarv_aq_descriptor *slot = ring_slot(ring, index);
  quarv_dma_mem *slot_buffer = &ring->buffers[index];
  // The dump shows the buffer only while the firmware's length stays inside it.
  quarv_dump_aq_descriptor(hw, QUARV_DEBUG_MASK_AQ_DUMP, slot, slot->datalen <= slot_buffer->size ? slot_buffer->va : nullptr);
  if (slot->flags & QUARV_AQ_FLAG_ERR) {
    aq->last_receive_status = slot->retval;
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "AQRX: Event received with error 0x%X.\n", (uint32_t)slot->retval);
    status = QUARV_ERR_ADMIN_QUEUE_ERROR;
  } else {
    quarv_memcpy(&event->desc, slot, sizeof(event->desc), QUARV_DMA_TO_HOST);
    // The firmware's length and the caller's capacity may both exceed the slot's buffer.
    uint16_t length = slot->datalen < event->msg_len ? slot->datalen : event->msg_len;
    if (length > aq->receive_buffer_size) length = aq->receive_buffer_size;
    event->msg_len = length;
    if (event->msg_buf != nullptr && length != 0)
      quarv_memcpy(event->msg_buf, slot_buffer->va, length, QUARV_DMA_TO_HOST);
  }
  // Done for error events too: the slot gets its buffer's full size and address again and the tail
  // goes to it, returning the slot to the firmware.
  slot->datalen = (uint16_t)slot_buffer->size;
  slot->addr_high = high_dword(slot_buffer->pa);
  slot->addr_low = low_dword(slot_buffer->pa);
  quarv_write_reg(hw, ring->tail_register, index);
  ring->next_to_clean = next_index(index, aq->receive_entries);
  ring->next_to_use = head;
  if (pending != nullptr)
    *pending = (uint16_t)(head - ring->next_to_clean + (ring->next_to_clean > head ? ring->active_entries : 0));
  quarv_release_lock(&aq->receive_lock);
  return status;
}
