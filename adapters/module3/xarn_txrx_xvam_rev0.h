// The first family's revision 0 (library type 0x30001, PCI revision 0) keeps its descriptor rings
// bit-inverted: every descriptor the module writes for it is the complement of the normal layout,
// and a descriptor read back may still be in that form (its first quadword's top byte is 0xFF).
// These routines replace the receive-queue programming and ten operation slots for such handles;
// the blast slots and every other slot keep the main routines.
#pragma once

#include <cstdint>

#include "adapters/module0/gavra_txrx.h"
#include "platform/adl_status.h"

struct AdlAdapterHandle;

#define ADL_XARN_TRACE_INVERTED_DESCRIPTOR 0x18u

// The multi-queue switches of the first family.
#define ADL_XARN_FCTRL_POOL_BITS 0x300u
#define ADL_XARN_POOL_CONTROL_XVAM 0x581Cu
#define ADL_XARN_POOL_CONTROL_MODES 0x3u
#define ADL_XARN_POOL_CONTROL_ENABLE 0x1u
#define ADL_XARN_RX_DMA_CONTROL_XVAM 0x2F00u
#define ADL_XARN_RX_DMA_MULTI_QUEUE 0x20u

// True for a handle whose rings take the complemented form.
bool _AdlXarnIsFirstRevision(AdlAdapterHandle *Handle);

AdlStatus _AdlXarnxvamRev0ProgramReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnxvamRev0RearmReceiveDescriptorAt(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index);
AdlStatus _AdlXarnxvamRev0ReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                                   uint32_t *Flags, void *Descriptor);
AdlStatus _AdlXarnxvamRev0GetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus _AdlXarnxvamRev0TransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                           uint32_t Length, uint32_t *Flags, void *Descriptor);
AdlStatus _AdlXarnxvamRev0TransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                        uint32_t Length, uint32_t Polls, uint32_t *Flags);
AdlStatus _AdlXarnxvamRev0WaitForTransmitDone(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Polls, uint32_t Queue);
AdlStatus _AdlXarnxvamRev0TransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus _AdlXarnxvamRev0LoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                      uint32_t PacketSize, uint32_t *Count);
AdlStatus _AdlXarnxvamRev0SendLoadedPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                            uint32_t PacketSize, uint32_t *Count);
AdlStatus _AdlXarnxvamRev0SetMultiQueueMode(AdlAdapterHandle *Handle, uint8_t Enable);
