/*
 * Backs the controller code's OS calls with the adapter library. Allocations go to the library's
 * allocators and are recorded with their sizes. Copies and fills check the pointers and the
 * direction code before the C library acts. Lock calls do nothing, and debug text is formatted on
 * the stack and traced under one fixed mask.
 */
#include "adapters/module5/quarv_osdep.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "controller/quarv/quarv_hw.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/device_services.h"

int quarv_osdep_alloc_dma_mem(quarv_hw *hw, quarv_dma_mem *mem, uint32_t type, uint64_t size, uint32_t alignment) {
  (void)type;
  // The library's DMA allocator takes a 32-bit size: a larger request is refused rather than
  // narrowed into a smaller block recorded with the larger size.
  if (size == 0 || size > UINT32_MAX || hw == nullptr || hw->adapter_handle == nullptr || mem == nullptr)
    return QUARV_ERR_PARAM;
  // The type tag is ignored, the alignment passes through unchanged, and the device address lands
  // in mem->pa.
  mem->va = AdlAllocateDmaMemory(hw->adapter_handle, (uint32_t)size, alignment, &mem->pa, QUARV_OSDEP_FILE, __LINE__);
  if (mem->va == nullptr) return QUARV_ERR_NO_MEMORY;
  mem->size = size;
  return QUARV_SUCCESS;
}

int quarv_osdep_free_dma_mem(quarv_hw *hw, quarv_dma_mem *mem) {
  if (mem == nullptr || hw == nullptr || hw->adapter_handle == nullptr) return QUARV_ERR_PARAM;
  // Only va is reset afterwards; pa and size keep their old values.
  AdlFreeDmaMemory(hw->adapter_handle, mem->va, QUARV_OSDEP_FILE, __LINE__);
  mem->va = nullptr;
  return QUARV_SUCCESS;
}

int quarv_osdep_alloc_virt_mem(quarv_hw *hw, quarv_virt_mem *mem, uint32_t size) {
  if (size == 0 || hw == nullptr || hw->adapter_handle == nullptr || mem == nullptr) return QUARV_ERR_PARAM;
  mem->va = AdlOsAllocateMemory(size, QUARV_OSDEP_FILE, __LINE__);
  if (mem->va == nullptr) return QUARV_ERR_NO_MEMORY;
  mem->size = size;
  return QUARV_SUCCESS;
}

int quarv_osdep_free_virt_mem(quarv_hw *hw, void **address) {
  if (address == nullptr || hw == nullptr || hw->adapter_handle == nullptr) return QUARV_ERR_PARAM;
  AdlOsFreeMemory(*address, QUARV_OSDEP_FILE, __LINE__);
  *address = nullptr;
  return QUARV_SUCCESS;
}

void quarv_memcpy(void *destination, const void *source, uint32_t size, uint32_t direction) {
  if (destination == nullptr || source == nullptr || direction > QUARV_DMA_TO_DMA) return;
  // memmove allows the source and destination to overlap; a direction above QUARV_DMA_TO_DMA
  // copies nothing.
  memmove(destination, source, size);
}

void quarv_memset(void *destination, int value, uint32_t size, uint32_t direction) {
  // Only the two host-side directions, 0 and 1, are filled; a DMA-to-host or DMA-to-DMA code
  // returns without touching memory.
  if (destination == nullptr || direction > QUARV_HOST_TO_DMA) return;
  memset(destination, value, size);
}

void quarv_init_lock(quarv_lock *lock) { (void)lock; }
void quarv_acquire_lock(quarv_lock *lock) { (void)lock; }
void quarv_release_lock(quarv_lock *lock) { (void)lock; }
void quarv_destroy_lock(quarv_lock *lock) { (void)lock; }

void quarv_debug_print(quarv_hw *hw, uint32_t mask, const char *format, ...) {
  (void)hw;
  (void)mask;
  char text[QUARV_DEBUG_PRINT_BUFFER];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  // The text goes in as the argument of %s, so a percent sign left in the formatted text is not
  // read as a second format.
  AdlDebugPrint(QUARV_DEBUG_PRINT_MASK, "%s", text);
}
