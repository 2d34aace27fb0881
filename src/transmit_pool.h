// The transmit buffer pool kept in the handle, and the descriptor copies of the DMA rings: what
// the modules' transmit and receive paths share.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// A pool that cannot be filled is still worth keeping from this many buffers on.
#define ADL_TRANSMIT_POOL_MINIMUM 8u
#define ADL_NO_TRANSMIT_BUFFER 0xFFFFFFFFu

// Descriptor size codes above this are 32-byte descriptors, the others 16-byte ones.
#define ADL_DESCRIPTOR_SMALL_SIZE_CODE 3u
#define ADL_DESCRIPTOR_SMALL_BYTES 16u
#define ADL_DESCRIPTOR_LARGE_BYTES 32u

#define ADL_DEBUG_MASK_DESCRIPTOR 0x20u

AdlStatus _AdlAllocateTransmitBuffers(AdlAdapterHandle *Handle, uint32_t Count, uint32_t BufferSize, uint32_t Alignment);
AdlStatus _AdlFreeTransmitBuffers(AdlAdapterHandle *Handle);
uint32_t _AdlGetPoolFreeBufferCount(AdlAdapterHandle *Handle);
uint32_t _AdlGetNextTransmitBuffer(AdlAdapterHandle *Handle, uint32_t Owner);
uint32_t _AdlReferenceTransmitBuffer(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Owner);
uint32_t _AdlReleaseTransmitBuffer(AdlAdapterHandle *Handle, uint32_t *Index, uint32_t Owner);
AdlStatus _AdlResetTransmitBuffers(AdlAdapterHandle *Handle);
AdlStatus _AdlGenericGetTransmitResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);

void *_AdlReadDescriptor(void *Descriptor, void *Buffer, uint32_t SizeCode, uint8_t InPlace);
void _AdlWriteDescriptor(void *Descriptor, void *Copy, uint32_t SizeCode, uint8_t InPlace);
void *_AdlGetDescriptorAddress(void *Address, uint32_t SizeCode);
void AdlPrintDescriptor(const void *Descriptor, uint32_t SizeCode);
