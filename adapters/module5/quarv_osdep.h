// The 40 GbE controller code's OS-dependency layer: DMA and ordinary memory records, copies and
// fills that name the side of DMA they reach, the lock records (single-threaded here, so the
// operations do nothing) and the controller code's cut-to-size debug print.
#pragma once

#include <cstdint>

struct quarv_hw;

// A DMA block: the virtual address the processor uses, the address the device uses, its size.
struct quarv_dma_mem {
  void *va;
  uint64_t pa;
  uint64_t size;
};

// An ordinary memory block.
struct quarv_virt_mem {
  void *va;
  uint32_t size;
};

// A lock record: the environment runs one thread, so it holds nothing.
struct quarv_lock {
  uint8_t unused;
};

// Directions of quarv_memcpy and quarv_memset.
enum quarv_memcpy_direction : uint32_t {
  QUARV_HOST_TO_HOST = 0,
  QUARV_HOST_TO_DMA = 1,
  QUARV_DMA_TO_HOST = 2,
  QUARV_DMA_TO_DMA = 3,
};

// Source-file name the allocations of this layer pass to the library.
#define QUARV_OSDEP_FILE "quarv_osdep"
// Text longer than this (with its terminating zero) is cut by quarv_debug_print.
#define QUARV_DEBUG_PRINT_BUFFER 512u
// The library trace mask every quarv_debug_print line is printed under.
#define QUARV_DEBUG_PRINT_MASK 0x40u

// The memory type tags of quarv_osdep_alloc_dma_mem: the admin-queue rings and buffers pass 0,
// the host memory cache its page-descriptor and backing pages. The layer does not use them.
#define QUARV_MEM_TYPE_ADMIN_QUEUE 0u
#define QUARV_MEM_TYPE_PD_PAGE 5u
#define QUARV_MEM_TYPE_PD_BACKING_PAGE 6u
#define QUARV_MEM_TYPE_SD_BACKING_PAGE 7u

int quarv_osdep_alloc_dma_mem(quarv_hw *hw, quarv_dma_mem *mem, uint32_t type, uint64_t size, uint32_t alignment);
int quarv_osdep_free_dma_mem(quarv_hw *hw, quarv_dma_mem *mem);
int quarv_osdep_alloc_virt_mem(quarv_hw *hw, quarv_virt_mem *mem, uint32_t size);
int quarv_osdep_free_virt_mem(quarv_hw *hw, void **address);

void quarv_memcpy(void *destination, const void *source, uint32_t size, uint32_t direction);
void quarv_memset(void *destination, int value, uint32_t size, uint32_t direction);

void quarv_init_lock(quarv_lock *lock);
void quarv_acquire_lock(quarv_lock *lock);
void quarv_release_lock(quarv_lock *lock);
void quarv_destroy_lock(quarv_lock *lock);

void quarv_debug_print(quarv_hw *hw, uint32_t mask, const char *format, ...) __attribute__((format(printf, 3, 4)));
