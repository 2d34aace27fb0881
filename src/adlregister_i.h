// The register, PHY and transmit/receive entry points: beyond the common rule they trace register
// traffic, fall back to blinking in the library, check MSI-X indexes, choose and range-check the
// queue, give the confirm timeout a default and call the user's transmit/receive unit callbacks.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// Polls handed to the module when the caller asks for a confirm timeout of 0.
#define ADL_DEFAULT_CONFIRM_TIMEOUT 500u
// Trace masks of the register path.
#define ADL_DEBUG_MASK_MAC_READ 0x2u
// The write mask is a separate bit from the read mask, so register writes can be traced without
// reads; the configuration-space window in device_helpers.cpp traces under these two masks.
#define ADL_DEBUG_MASK_MAC_WRITE 0x4u
// PHY reads and writes each have their own bit, apart from the MAC register masks above.
#define ADL_DEBUG_MASK_PHY_READ 0x80u
#define ADL_DEBUG_MASK_PHY_WRITE 0x100u
// Unlike the single-bit masks above, this mask sets two bits, 0x10000 and 0x800.
#define ADL_DEBUG_MASK_UNIT_CALLBACK 0x10800u

// Reads one 32-bit MAC register into Value and reports the outcome in the status;
// AdlReadRegister32Value in device_helpers.cpp wraps it and returns 0 on any failure.
AdlStatus AdlReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus AdlReadMacRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus AdlReadMacRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
// The write forms take the value itself rather than a pointer, in the same three widths as the
// reads.
AdlStatus AdlWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus AdlWriteMacRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus AdlWriteMacRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);

// Register is the whole PHY register number; AdlReadPhyRegisterPaged builds that number from a
// page and a register and passes it here.
AdlStatus AdlReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
// The Ex forms take the page as its own argument instead of folding it into Register.
AdlStatus AdlReadPhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value);
// MPHY access moves 32-bit values, where the PHY calls above move 16-bit ones.
AdlStatus AdlReadMphyRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t *Value);
AdlStatus AdlWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
AdlStatus AdlWritePhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value);
AdlStatus AdlWriteMphyRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Value);
// Gives back only the high half of the PHY identifier, as a 16-bit value.
AdlStatus AdlGetPhyIdHigh(AdlAdapterHandle *Handle, uint16_t *PhyIdHigh);

AdlStatus AdlBlinkAdapterLeds(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t PeriodInMilliseconds);

// The MSI-X table is read and written 32 bits at a time.
AdlStatus AdlReadMsixTable32(AdlAdapterHandle *Handle, uint32_t DwordIndex, uint32_t *Value);
AdlStatus AdlWriteMsixTable32(AdlAdapterHandle *Handle, uint32_t DwordIndex, uint32_t Value);

AdlStatus AdlSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable);

// The current transmit and receive queue of a handle is read and changed through the calls at the
// end of this list.
AdlStatus AdlTransmitData(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length, uint32_t *TransmitStatus);
AdlStatus AdlTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t *TransmitStatus);
AdlStatus AdlTransmitDataAndConfirm(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length, uint32_t ConfirmTimeout, uint32_t *TransmitStatus);
AdlStatus AdlTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t ConfirmTimeout, uint32_t *TransmitStatus);
// The descriptor travels as an untyped pointer next to the data buffer and its length.
AdlStatus AdlTransmitDataAndDescriptorAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t ConfirmTimeout, uint32_t *TransmitStatus, void *Descriptor);
AdlStatus AdlTransmitDataAndDescriptor(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length, uint32_t *TransmitStatus, void *Descriptor);
AdlStatus AdlTransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t *TransmitStatus, void *Descriptor);
AdlStatus AdlTransmitDescriptor(AdlAdapterHandle *Handle, void *Descriptor);
AdlStatus AdlTransmitDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor);
// On the receive side Length is a pointer, unlike the transmit calls, so the call can write a
// length back.
AdlStatus AdlReceiveData(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus);
AdlStatus AdlReceiveDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus);
AdlStatus AdlReceiveDataAndDescriptor(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus, void *Descriptor);
AdlStatus AdlReceiveDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus, void *Descriptor);
// The count comes back through Count, and the status says whether the query worked.
AdlStatus AdlGetTransmitResourceCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus AdlGetTransmitResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlGetReceiveResourceCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus AdlGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);

// Both calls take an explicit queue, and PacketCount is a pointer, so a count comes back through
// it.
AdlStatus AdlLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t PacketSize, uint32_t *PacketCount);
AdlStatus AdlTransmitPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t PacketSize, uint32_t *PacketCount);

// QueueRecord is untyped, so its layout is set by the code behind the call.
AdlStatus AdlGetRxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *QueueRecord);
AdlStatus AdlGetTxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *QueueRecord);
// These four return the count or queue number directly, with no status.
uint32_t AdlGetTxQueueCount(AdlAdapterHandle *Handle);
uint32_t AdlGetRxQueueCount(AdlAdapterHandle *Handle);
uint32_t AdlGetCurrentTxQueue(AdlAdapterHandle *Handle);
uint32_t AdlGetCurrentRxQueue(AdlAdapterHandle *Handle);
// Setting the current queue does return a status, unlike the four getters above.
AdlStatus AdlSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus AdlSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue);


// The same register access for registers that hold secrets (link-security and IPsec keys, salts,
// packet numbers): the trace line shows the offset with the value masked.
AdlStatus AdlReadMacRegister32Withheld(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
// The write form takes the value itself, like AdlWriteMacRegister32.
AdlStatus AdlWriteMacRegister32Withheld(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
