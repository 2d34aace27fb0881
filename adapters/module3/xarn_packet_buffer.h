// The 10 GbE module's diagnostic access to the controller's on-chip packet buffer (the FIFO
// slots), its receive and transmit descriptor caches (served through the RSS-table slots) and its
// identification fuses. Indexes and region bounds are dwords; the packet buffer is one byte range,
// the receive part first, and the descriptor caches one dword range, the receive cache first.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

struct AdlAdapterHandle;

// Packet-buffer windows: a command register naming a 16-byte line, and its data registers.
#define ADL_XARN_RX_PB_COMMAND 0x3600u
#define ADL_XARN_RX_PB_DATA 0x3610u
#define ADL_XARN_TX_PB_COMMAND 0xC600u
#define ADL_XARN_TX_PB_DATA 0xC610u
#define ADL_XARN_PB_LINE_MASK 0x7FFF0u
#define ADL_XARN_PB_READ 0x40000000u
#define ADL_XARN_PB_WRITE 0x80000000u
#define ADL_XARN_PB_ROW_XVAM 16u
#define ADL_XARN_PB_ROW 32u
#define ADL_XARN_PB_TX_ROW 16u

// Region kinds of GetFifoRegion that have no region here.
#define ADL_XARN_FIFO_REGION_THIRD 3u
#define ADL_XARN_FIFO_REGION_FOURTH 4u

// Descriptor-cache windows of the first family: a page register per direction and four data
// registers.
#define ADL_XARN_RX_CACHE_PAGE_XVAM 0x2F08u
#define ADL_XARN_RX_CACHE_DATA_XVAM 0x2F10u
#define ADL_XARN_RX_CACHE_KEEP_XVAM 0xFF8007FFu
#define ADL_XARN_TX_CACHE_PAGE_XVAM 0x7F08u
#define ADL_XARN_TX_CACHE_DATA_XVAM 0x7F10u
#define ADL_XARN_TX_CACHE_KEEP_XVAM 0xFFC007FFu
#define ADL_XARN_CACHE_PAGE_SHIFT 11u
#define ADL_XARN_CACHE_PAGE_BUSY 0x800000u
// ... and of the later families: the indirect receive command and the transmit line window.
#define ADL_XARN_RX_CACHE_COMMAND 0x2F30u
#define ADL_XARN_RX_CACHE_DATA 0x2F34u
#define ADL_XARN_TX_CACHE_LINE 0x82CCu
#define ADL_XARN_TX_CACHE_DATA 0x82B0u
#define ADL_XARN_TX_CACHE_READY 0x80000000u
#define ADL_XARN_CACHE_KIND_SHIFT 9u
#define ADL_XARN_CACHE_KIND_DESCRIPTORS 1u

// Identification fuses, low and high dword.
#define ADL_XARN_FUSES_LOW_XVAM 0x16004u
#define ADL_XARN_FUSES_HIGH_XVAM 0x16008u
#define ADL_XARN_FUSES_LOW 0x1603Cu
#define ADL_XARN_FUSES_HIGH 0x16040u

uint32_t _AdlXarnGetFifoSize(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetFifoRegion(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End);
AdlStatus _AdlXarnReadPacketBuffer32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t ReceiveRow, uint32_t TransmitRow,
                                     uint32_t *Value);
AdlStatus _AdlXarnWritePacketBuffer32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t ReceiveRow, uint32_t TransmitRow,
                                      uint32_t Value);
AdlStatus _AdlXarnxvamReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlXarnReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlXarnxvamWriteFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);
AdlStatus _AdlXarnWriteFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);

uint32_t _AdlXarnGetDescriptorCacheSize(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetDescriptorCacheLayout(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End);
// Entry: the u32 the dword is read into.
AdlStatus _AdlXarnxvamReadDescriptorCache(AdlAdapterHandle *Handle, uint32_t Index, void *Entry);
AdlStatus _AdlXarnReadDescriptorCache(AdlAdapterHandle *Handle, uint32_t Index, void *Entry);
uint32_t _AdlXarnReadDescriptorCacheIndirect(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Kind);
uint32_t _AdlXarnGetDescriptorCacheEntryCount(AdlAdapterHandle *Handle, uint32_t Kind);

// Record: the library's AdlSiliconInfo.
AdlStatus _AdlXarnxvamGetSiliconInfo(AdlAdapterHandle *Handle, void *Record);
AdlStatus _AdlXarnGetSiliconInfo(AdlAdapterHandle *Handle, void *Record);
