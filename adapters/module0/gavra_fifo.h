// The gigabit module's diagnostic access to the controller's on-chip packet buffer (the FIFO
// slots) and descriptor caches (gavra_fifo.cpp). The families split the buffer differently and
// reach it through different windows, so there are four variants: the older types (direct window
// at 0x10000, type 60 paged), type 62 and types 64-67 (the indexed window, sizes in two different
// codings), and the flash-less types 68 and 69. Indexes and region bounds are in dwords.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

struct AdlAdapterHandle;

// Packet-buffer size registers beside PBA (0x1000).
#define ADL_GAVRA_RX_BUFFER_SIZE 0x2404u
#define ADL_GAVRA_TX_BUFFER_SIZE 0x3404u
#define ADL_GAVRA_THIRD_BUFFER_SIZE 0x3004u  // type 62

// The direct window (older types) and type 60's 4 KB page select for it.
#define ADL_GAVRA_FIFO_DIRECT 0x10000u
#define ADL_GAVRA_FIFO_PAGE_SELECT 0x3400u
#define ADL_GAVRA_FIFO_PAGE_BYTES 4096u

// The indexed window: a command register naming a 16-byte line, and four data registers.
#define ADL_GAVRA_FIFO_COMMAND 0x3100u
#define ADL_GAVRA_FIFO_DATA 0x3110u
#define ADL_GAVRA_FIFO_REGION_SHIFT 19
#define ADL_GAVRA_FIFO_READ 0x40000000u
#define ADL_GAVRA_FIFO_WRITE 0x80000000u
#define ADL_GAVRA_FIFO_LINE_BYTES 16u

// Region kinds of GetFifoRegion and ReadFifoIndexed.
#define ADL_GAVRA_FIFO_RECEIVE 0u
#define ADL_GAVRA_FIFO_TRANSMIT 1u
#define ADL_GAVRA_FIFO_THIRD 2u       // type 62
#define ADL_GAVRA_FIFO_FOURTH 3u      // types 68, 69
#define ADL_GAVRA_FIFO_SHARED 4u      // types 64-69

// Descriptor caches: receive and transmit windows of 1024 dwords, each with its page select.
#define ADL_GAVRA_RX_CACHE_WINDOW 0x6000u
#define ADL_GAVRA_TX_CACHE_WINDOW 0x7000u
#define ADL_GAVRA_RX_CACHE_PAGE 0x25FCu
#define ADL_GAVRA_TX_CACHE_PAGE 0x35FCu
#define ADL_GAVRA_CACHE_PAGE_MASK 0x3u
#define ADL_GAVRA_CACHE_PAGE_DWORDS 1024u
#define ADL_GAVRA_CACHE_PORT_DWORDS 768u  // types 64 and up: each LAN port's share

// Older types (below 64, but 62).
uint32_t _AdlGavraGetFifoSize(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetFifoRegion(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End);
AdlStatus _AdlGavraReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlGavraWriteFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);
// Type 62.
uint32_t _AdlGavraGetFifoSizeType62(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetFifoRegionType62(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End);
AdlStatus _AdlGavraReadFifo32Type62(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlGavraWriteFifo32Type62(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);
// Types 64-67.
uint32_t _AdlGavraGetFifoSizeCoded(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetFifoRegionCoded(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End);
AdlStatus _AdlGavraReadFifo32Coded(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlGavraWriteFifo32Coded(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);
AdlStatus _AdlGavraReadFifoIndexed(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Kind, uint32_t *Value);
// Types 68 and 69.
uint32_t _AdlgvxaGetFifoSize(AdlAdapterHandle *Handle);
AdlStatus _AdlgvxaGetFifoRegion(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End);
AdlStatus _AdlgvxaReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlgvxaWriteFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);
AdlStatus _AdlgvxaReadFifoIndexed(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Kind, uint32_t *Value);

// Descriptor caches (types 60 and up). Kind 0 receive, any other transmit.
uint32_t _AdlGavraGetDescriptorCacheSize(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetDescriptorCacheLayout(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End);
// Entry: the u32 the dword is read into.
AdlStatus _AdlGavraReadDescriptorCache(AdlAdapterHandle *Handle, uint32_t Index, void *Entry);
