/*
 * Switches the transmit and receive units on and off and resets the per-descriptor buffer records
 * of the transmit queues. Register changes go through SetBits, a read-modify-write that skips the
 * write when the read fails. Write statuses are ignored, so both switches return success for any
 * valid handle.
 */
#include "adapters/module0/gavra_txrx.h"

#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/transmit_pool.h"

namespace {

// Read-modify-write of one register; a failed read writes nothing.
void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Clear) {
  uint32_t Value = 0;
  if (AdlReadMacRegister32(Handle, Offset, &Value) != ADL_SUCCESS) return;
  (void)AdlWriteMacRegister32(Handle, Offset, (Value & ~Clear) | Set);
}

}  // namespace

AdlStatus _AdlGavraSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Enable != 0) {
    SetBits(Handle, GAVRA_TCTL, ADL_GAVRA_TCTL_ENABLE, 0);
    // Selecting the current queue again enables it.
    (void)AdlSetCurrentTxQueue(Handle, _AdlGavraInterface(Handle)->CurrentTransmitQueue);
  } else {
    SetBits(Handle, GAVRA_TCTL, 0, ADL_GAVRA_TCTL_ENABLE);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  if (Enable != 0) {
    uint32_t Control = 0;
    (void)AdlReadMacRegister32(Handle, GAVRA_RCTL, &Control);
    Control |= ADL_GAVRA_RCTL_ENABLE_BITS;
    uint32_t QueueControl = 0;
    // The enable bits are set first so that, from GVPO up with both pool bits set, the promiscuous
    // ones come off again; a failed MRQC read keeps them on.
    if (Type >= ADL_GAVRA_GVPO && AdlReadMacRegister32(Handle, ADL_GAVRA_MRQC, &QueueControl) == ADL_SUCCESS &&
        (QueueControl & ADL_GAVRA_MRQC_POOL_MODE) == ADL_GAVRA_MRQC_POOL_MODE) {
      AdlDebugPrint(
          ADL_DEBUG_MASK_INIT, "%s",
          "Poolset is set. Disabling promiscuious modes unicast, multicast, and broadcast in RCTL register\n");
      Control &= ~ADL_GAVRA_RCTL_PROMISCUOUS_BITS;
    }
    (void)AdlWriteMacRegister32(Handle, GAVRA_RCTL, Control);
    SetBits(Handle, ADL_GAVRA_RAH0, GAVRA_RAH_AV, 0);
    if (Type >= ADL_GAVRA_GVNI) {
      uint32_t Tail = 0;
      // From GVNI up the queue 0 tail is written back with the value just read; a failed read
      // skips the write.
      if (AdlReadMacRegister32(Handle, ADL_GAVRA_RECEIVE_QUEUE0_TAIL, &Tail) == ADL_SUCCESS)
        (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_RECEIVE_QUEUE0_TAIL, Tail);
    }
  } else {
    SetBits(Handle, GAVRA_RCTL, 0, ADL_GAVRA_RCTL_ENABLE_BITS);
    // Disabling clears the valid bit of the first 15 receive address entries, spaced
    // GAVRA_RAR_ENTRY_BYTES apart, and zeroes the filter register.
    for (uint32_t Entry = 0; Entry < ADL_GAVRA_RECEIVE_ADDRESSES_CLEARED; ++Entry)
      SetBits(Handle, ADL_GAVRA_RAH0 + Entry * GAVRA_RAR_ENTRY_BYTES, 0, GAVRA_RAH_AV);
    (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_RECEIVE_FILTER_CLEARED, 0);
  }
  // The controller code's ID, so the parts known under another ID are matched too.
  if (_AdlGavraHw(Handle)->device_id == ADL_GAVRA_DEVICE_F0E0) {
    // This bit is cleared both on enabling and on disabling.
    SetBits(Handle, ADL_GAVRA_F0E0_REGISTER, 0, ADL_GAVRA_F0E0_BIT);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraResetTransmitBuffers(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Block = _AdlGavraInterface(Handle);
  // Without an interface block or queue array nothing is reset, and success is returned without
  // calling the library reset.
  if (Block == nullptr || Block->TransmitQueues == nullptr) return ADL_SUCCESS;
  (void)_AdlResetTransmitBuffers(Handle);
  // The library's count, but never past the queues this handle has records for.
  uint32_t Queues = AdlGetTxQueueCount(Handle);
  if (Queues > Block->TransmitQueueCount) Queues = Block->TransmitQueueCount;
  for (uint32_t Queue = 0; Queue < Queues; ++Queue) {
    TxControl &Control = Block->TransmitQueues[Queue];
    if (Control.BufferIndexes == nullptr) continue;
    // Each descriptor is marked -1, carrying no transmit pool buffer; queues without an index
    // array are skipped.
    for (uint32_t Index = 0; Index < Control.DescriptorCount; ++Index) Control.BufferIndexes[Index] = -1;
  }
  return ADL_SUCCESS;
}
