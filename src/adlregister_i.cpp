/*
 * Public register, PHY, MSI-X, unit, queue and packet entry points that check the handle and
 * arguments, then forward to the slot of the same name in Handle->Operations, answering the
 * not-implemented status when that slot is null. Most accesses that succeed leave a trace line
 * through AdlDebugPrint, and the Withheld forms hide the value in that line. Calls without a queue
 * number take the module's current queue, while the OnQueue forms first check the queue against
 * the module's count. A module with no queue slots is treated as having queue 0 only. Fallbacks
 * cover a module that has no answer: the library blinks the LED itself, queue 0 structures come
 * from the queue-less getters, and setting queue 0 succeeds.
 */
#include "src/adlregister_i.h"

#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"

namespace {

// Built before the handle is looked at, so its text is registered whatever the handle is.
AdlStatus InvalidHandle() {
  // The status is built each time it is called, so every public entry below that uses it gets the
  // same error severity, module and text for a handle that fails validation.
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

// __FILE__ and __LINE__ expand here, so every check made through this helper reports this file and
// this one line, not the caller's line.
bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

// The explicit-queue range check; compared unsigned, so no index can sneak under the count.
bool TxQueueInRange(AdlAdapterHandle *Handle, uint32_t Queue) { return Queue < AdlGetTxQueueCount(Handle); }
// Same rule for receive queues. An invalid handle makes AdlGetRxQueueCount answer 0, so no queue
// passes for it. A module without a count slot answers 1, so only queue 0 passes.
bool RxQueueInRange(AdlAdapterHandle *Handle, uint32_t Queue) { return Queue < AdlGetRxQueueCount(Handle); }

// Index picks the slot in Handle->EventCallbacks. A slot with no function is skipped without a
// trace, and a registered one gets its own stored Context back as its only argument.
void CallUnitCallback(AdlAdapterHandle *Handle, uint32_t Index, const char *Unit) {
  const AdlEventCallback &callback = Handle->EventCallbacks[Index];
  if (callback.Function == nullptr) return;
  AdlDebugPrint(ADL_DEBUG_MASK_UNIT_CALLBACK, "Calling the user-registered %s unit callback\n", Unit);
  callback.Function(callback.Context);
}

}  // namespace

// MAC registers: a trace line only for a register that was really read or written.

AdlStatus AdlReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // For the reads, an invalid handle and a null Value both answer ADL_INVALID_PARAMETER, not the
  // invalid-handle status the writes use. So a caller cannot tell the two cases apart here.
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  // A module that leaves this slot null gets the not-implemented status, and *Value is left
  // untouched.
  if (Handle->Operations.ReadMacRegister32 == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.ReadMacRegister32(Handle, Offset, Value);
  // The trace dereferences *Value, so it is printed only after a success, when the module has
  // filled it in.
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_MAC_READ, "Read MAC Register offset 0x%08x = 0x%08x\n", (unsigned)Offset, (unsigned)*Value);
  return result;
}

AdlStatus AdlReadMacRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  // Same checks and order as the 32-bit read; only the slot and the four-digit trace width differ.
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadMacRegister16 == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.ReadMacRegister16(Handle, Offset, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_MAC_READ, "Read MAC Register (16-bit) offset 0x%08x = 0x%04x\n", (unsigned)Offset, (unsigned)*Value);
  return result;
}

AdlStatus AdlReadMacRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  // Same checks and order as the 32-bit read, with a two-digit value in the trace.
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadMacRegister8 == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.ReadMacRegister8(Handle, Offset, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_MAC_READ, "Read MAC Register (8-bit) offset 0x%08x = 0x%02x\n", (unsigned)Offset, (unsigned)*Value);
  return result;
}

AdlStatus AdlWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  // The writes take Value by copy, so there is no pointer to check. Only the handle is validated,
  // and failure answers the invalid-handle status rather than ADL_INVALID_PARAMETER.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.WriteMacRegister32 == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.WriteMacRegister32(Handle, Offset, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_MAC_WRITE, "Write MAC Register offset 0x%08x = 0x%08x\n", (unsigned)Offset, (unsigned)Value);
  return result;
}

AdlStatus AdlWriteMacRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  // Same pattern as the 32-bit write, through the 16-bit slot.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.WriteMacRegister16 == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.WriteMacRegister16(Handle, Offset, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_MAC_WRITE, "Write MAC Register (16-bit) offset 0x%08x = 0x%04x\n", (unsigned)Offset, (unsigned)Value);
  return result;
}

AdlStatus AdlWriteMacRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  // Same pattern as the 32-bit write, through the 8-bit slot.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.WriteMacRegister8 == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.WriteMacRegister8(Handle, Offset, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_MAC_WRITE, "Write MAC Register (8-bit) offset 0x%08x = 0x%02x\n", (unsigned)Offset, (unsigned)Value);
  return result;
}

// PHY and mPHY: traced whatever the answer, an empty entry being a failure.

AdlStatus AdlReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  // Here the handle is checked before Value, so an invalid handle answers the invalid-handle
  // status even when Value is also null.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // A null slot is folded into result instead of returning early, so a missing module entry also
  // produces the FAILED trace line.
  const AdlStatus result = Handle->Operations.ReadPhyRegister16 == nullptr
                               ? AdlNotImplemented()
                               : Handle->Operations.ReadPhyRegister16(Handle, Register, Value);
  // *Value is printed only on success; the failure line gives the register alone, since the module
  // may not have written Value.
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_READ, "Read PHY Register offset 0x%08x = 0x%04x\n", (unsigned)Register, (unsigned)*Value);
  else
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_READ, "FAILED to read PHY Register offset 0x%08x\n", (unsigned)Register);
  return result;
}

AdlStatus AdlReadPhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value) {
  // Same as the plain PHY read, with Page passed through to the module untouched and shown in both
  // trace lines.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  const AdlStatus result = Handle->Operations.ReadPhyRegister16Ex == nullptr
                               ? AdlNotImplemented()
                               : Handle->Operations.ReadPhyRegister16Ex(Handle, Page, Register, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_READ, "Read PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", (unsigned)Page,
                  (unsigned)Register, (unsigned)*Value);
  else
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_READ, "FAILED to read PHY Register page 0x%04x, offset 0x%08x\n", (unsigned)Page,
                  (unsigned)Register);
  return result;
}

AdlStatus AdlReadMphyRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t *Value) {
  // The mPHY value is 32 bits wide, but the trace prints it with a four-digit format. Wider values
  // still print in full, because printf widths are minimums.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  const AdlStatus result = Handle->Operations.ReadMphyRegister == nullptr
                               ? AdlNotImplemented()
                               : Handle->Operations.ReadMphyRegister(Handle, Register, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_READ, "Read mPHY Register offset 0x%08x = 0x%04x\n", (unsigned)Register, (unsigned)*Value);
  else
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_READ, "FAILED to read mPHY Register offset 0x%08x\n", (unsigned)Register);
  return result;
}

AdlStatus AdlWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  // A write has nothing to null-check, so only the handle is validated before the slot is tried.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  // As with the reads, a missing slot becomes the result so that the FAILED trace still appears.
  const AdlStatus result = Handle->Operations.WritePhyRegister16 == nullptr
                               ? AdlNotImplemented()
                               : Handle->Operations.WritePhyRegister16(Handle, Register, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_WRITE, "Write PHY Register offset 0x%08x = 0x%04x\n", (unsigned)Register, (unsigned)Value);
  else
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_WRITE, "FAILED to Write PHY Register offset 0x%08x\n", (unsigned)Register);
  return result;
}

AdlStatus AdlWritePhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value) {
  // Paged form of the PHY write; Page goes straight to the module.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  const AdlStatus result = Handle->Operations.WritePhyRegister16Ex == nullptr
                               ? AdlNotImplemented()
                               : Handle->Operations.WritePhyRegister16Ex(Handle, Page, Register, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_WRITE, "Write PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", (unsigned)Page,
                  (unsigned)Register, (unsigned)Value);
  else
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_WRITE, "FAILED to Write PHY Register page 0x%04x, offset 0x%08x\n", (unsigned)Page,
                  (unsigned)Register);
  return result;
}

AdlStatus AdlWriteMphyRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Value) {
  // Same shape as the PHY write, with a 32-bit value.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  const AdlStatus result = Handle->Operations.WriteMphyRegister == nullptr
                               ? AdlNotImplemented()
                               : Handle->Operations.WriteMphyRegister(Handle, Register, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_WRITE, "Write mPHY Register offset 0x%08x = 0x%04x\n", (unsigned)Register, (unsigned)Value);
  else
    AdlDebugPrint(ADL_DEBUG_MASK_PHY_WRITE, "FAILED to Write mPHY Register offset 0x%08x\n", (unsigned)Register);
  return result;
}

AdlStatus AdlGetPhyIdHigh(AdlAdapterHandle *Handle, uint16_t *PhyIdHigh) {
  // Any failure of AdlGetPhyId is folded to an id of 0. After the handle and pointer checks, the
  // call therefore always answers ADL_SUCCESS, and callers see a high half of 0 instead of an
  // error.
  if (!Valid(Handle) || PhyIdHigh == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t phyId = 0;
  // The upper 16 bits are kept: an id of 0x01410CC0 gives 0x0141.
  if (AdlGetPhyId(Handle, &phyId) != ADL_SUCCESS) phyId = 0;
  *PhyIdHigh = (uint16_t)(phyId >> 16);
  return ADL_SUCCESS;
}

// Without a module blinker the library blinks itself, off first; the LED always ends off.
AdlStatus AdlBlinkAdapterLeds(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t PeriodInMilliseconds) {
  // An invalid handle answers ADL_INVALID_PARAMETER here, and the LED is not touched.
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // Taken once so the module's answer and the fallback result can be compared by value with the
  // same status.
  const AdlStatus notImplemented = AdlNotImplemented();
  if (Handle->Operations.BlinkAdapterLeds != nullptr) {
    const AdlStatus result = Handle->Operations.BlinkAdapterLeds(Handle, Seconds, PeriodInMilliseconds);
    // Any module answer other than not-implemented, success or failure, is returned at once. The
    // module then owns the LED state, and the final LED-off below is skipped.
    if (result != notImplemented) return result;
  }
  AdlStatus result = notImplemented;
  // Zero seconds or a zero period skips the loop and leaves result as not-implemented. The LED is
  // still turned off below.
  if (Seconds > 0 && PeriodInMilliseconds > 0) {
    // Widened to 64 bits so a large Seconds cannot wrap when scaled to milliseconds.
    const uint64_t total = (uint64_t)Seconds * 1000u;
    uint32_t step = 0;
    // The loop runs until the summed periods reach the total. For Seconds 2 and a period of 300 it
    // runs at elapsed 0, 300, … 1800: seven steps writing 0,1,0,1,0,1,0, about 2.1 s in all.
    for (uint64_t elapsed = 0; elapsed < total; elapsed += PeriodInMilliseconds, ++step) {
      // The low bit of step alternates the LED, starting with 0 (off) on the first pass.
      AdlSetAdapterLed(Handle, (uint8_t)(step & 1u));
      AdlOsDelayMilliseconds(PeriodInMilliseconds);
    }
    result = ADL_SUCCESS;
  }
  // Reached on both fallback outcomes, so the LED is off whether the loop ran or not.
  AdlSetAdapterLed(Handle, 0);
  return result;
}

// MSI-X: the index counts dwords, the table size bytes.

AdlStatus AdlReadMsixTable32(AdlAdapterHandle *Handle, uint32_t DwordIndex, uint32_t *Value) {
  if (!Valid(Handle)) return ADL_SUCCESS;
  // The size is in bytes and divided by 4 for the dword count. A 2048-byte table gives 512 dwords,
  // so indexes 0 to 511 pass. The index is tested before Value.
  if (DwordIndex >= AdlGetMsixTableSize(Handle) / 4u || Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadMsixTable32 == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadMsixTable32(Handle, DwordIndex, Value);
}

AdlStatus AdlWriteMsixTable32(AdlAdapterHandle *Handle, uint32_t DwordIndex, uint32_t Value) {
  if (!Valid(Handle)) return ADL_SUCCESS;
  // Same dword bound as the read; the value itself is passed on unchecked.
  if (DwordIndex >= AdlGetMsixTableSize(Handle) / 4u) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteMsixTable32 == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteMsixTable32(Handle, DwordIndex, Value);
}

// The user's callback runs after a unit change that worked, enable or disable; its answer is not ours.

AdlStatus AdlSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  // Enable is passed to the module as given, and the callback fires on success for either
  // direction.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.SetTransmitUnit == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.SetTransmitUnit(Handle, Enable);
  // The callback runs only after the module reports success. A failed or missing module entry
  // never reaches the user's function.
  if (result == ADL_SUCCESS) CallUnitCallback(Handle, ADL_EVENT_TRANSMIT_UNIT, "transmit");
  return result;
}

AdlStatus AdlSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  // Same flow as the transmit unit, using the receive-unit callback slot.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.SetReceiveUnit == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.SetReceiveUnit(Handle, Enable);
  if (result == ADL_SUCCESS) CallUnitCallback(Handle, ADL_EVENT_RECEIVE_UNIT, "receive");
  return result;
}

// Queue pairs. The plain form looks at the entry before it asks for the current queue.

AdlStatus AdlTransmitData(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length, uint32_t *TransmitStatus) {
  const AdlStatus invalid = InvalidHandle();
  // The current queue comes from the module, or 0 without a slot, and is not range-checked here.
  // The module receives it directly.
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.TransmitDataOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.TransmitDataOnQueue(Handle, AdlGetCurrentTxQueue(Handle), Buffer, Length, TransmitStatus);
}

AdlStatus AdlTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t *TransmitStatus) {
  const AdlStatus invalid = InvalidHandle();
  // An out-of-range queue gets the same invalid-handle status as a bad handle. The range check
  // runs before the slot is looked at.
  if (!Valid(Handle) || !TxQueueInRange(Handle, Queue)) return invalid;
  if (Handle->Operations.TransmitDataOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.TransmitDataOnQueue(Handle, Queue, Buffer, Length, TransmitStatus);
}

AdlStatus AdlTransmitDataAndConfirm(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length, uint32_t ConfirmTimeout, uint32_t *TransmitStatus) {
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.TransmitDataAndConfirmOnQueue == nullptr) return AdlNotImplemented();
  // A zero timeout means the default, so the module never receives 0.
  if (ConfirmTimeout == 0) ConfirmTimeout = ADL_DEFAULT_CONFIRM_TIMEOUT;
  return Handle->Operations.TransmitDataAndConfirmOnQueue(Handle, AdlGetCurrentTxQueue(Handle), Buffer, Length, ConfirmTimeout,
                                                          TransmitStatus);
}

AdlStatus AdlTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t ConfirmTimeout,
                                           uint32_t *TransmitStatus) {
  const AdlStatus invalid = InvalidHandle();
  // Explicit-queue form: range check first, then the same zero-to-default timeout rule as the
  // plain form.
  if (!Valid(Handle) || !TxQueueInRange(Handle, Queue)) return invalid;
  if (Handle->Operations.TransmitDataAndConfirmOnQueue == nullptr) return AdlNotImplemented();
  if (ConfirmTimeout == 0) ConfirmTimeout = ADL_DEFAULT_CONFIRM_TIMEOUT;
  return Handle->Operations.TransmitDataAndConfirmOnQueue(Handle, Queue, Buffer, Length, ConfirmTimeout, TransmitStatus);
}

AdlStatus AdlTransmitDataAndDescriptorAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                                        uint32_t ConfirmTimeout, uint32_t *TransmitStatus, void *Descriptor) {
  const AdlStatus invalid = InvalidHandle();
  // Queue range is checked before the slot. Buffer, Descriptor and TransmitStatus go to the module
  // unchecked.
  if (!Valid(Handle) || !TxQueueInRange(Handle, Queue)) return invalid;
  if (Handle->Operations.TransmitDataAndDescriptorAndConfirmOnQueue == nullptr) return AdlNotImplemented();
  if (ConfirmTimeout == 0) ConfirmTimeout = ADL_DEFAULT_CONFIRM_TIMEOUT;
  return Handle->Operations.TransmitDataAndDescriptorAndConfirmOnQueue(Handle, Queue, Buffer, Length, ConfirmTimeout, TransmitStatus,
                                                                       Descriptor);
}

AdlStatus AdlTransmitDataAndDescriptor(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length, uint32_t *TransmitStatus, void *Descriptor) {
  const AdlStatus invalid = InvalidHandle();
  // Uses the descriptor-aware OnQueue slot with the module's current transmit queue.
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.TransmitDataAndDescriptorOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.TransmitDataAndDescriptorOnQueue(Handle, AdlGetCurrentTxQueue(Handle), Buffer, Length, TransmitStatus,
                                                             Descriptor);
}

AdlStatus AdlTransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t *TransmitStatus,
                                              void *Descriptor) {
  const AdlStatus invalid = InvalidHandle();
  // Explicit-queue form of the call above, with the shared range check.
  if (!Valid(Handle) || !TxQueueInRange(Handle, Queue)) return invalid;
  if (Handle->Operations.TransmitDataAndDescriptorOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.TransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, TransmitStatus, Descriptor);
}

AdlStatus AdlTransmitDescriptor(AdlAdapterHandle *Handle, void *Descriptor) {
  const AdlStatus invalid = InvalidHandle();
  // Only the descriptor is sent; the queue is the current one.
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.TransmitDescriptorOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.TransmitDescriptorOnQueue(Handle, AdlGetCurrentTxQueue(Handle), Descriptor);
}

AdlStatus AdlTransmitDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor) {
  const AdlStatus invalid = InvalidHandle();
  // The queue must be below AdlGetTxQueueCount before the descriptor is handed on.
  if (!Valid(Handle) || !TxQueueInRange(Handle, Queue)) return invalid;
  if (Handle->Operations.TransmitDescriptorOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.TransmitDescriptorOnQueue(Handle, Queue, Descriptor);
}

AdlStatus AdlReceiveData(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus) {
  const AdlStatus invalid = InvalidHandle();
  // Length is a pointer here, left to the module to read and update. It is not checked here.
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.ReceiveDataOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReceiveDataOnQueue(Handle, AdlGetCurrentRxQueue(Handle), Buffer, Length, ReceiveStatus);
}

AdlStatus AdlReceiveDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus) {
  const AdlStatus invalid = InvalidHandle();
  // Receive queues are bounded by the receive count, not the transmit one.
  if (!Valid(Handle) || !RxQueueInRange(Handle, Queue)) return invalid;
  if (Handle->Operations.ReceiveDataOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReceiveDataOnQueue(Handle, Queue, Buffer, Length, ReceiveStatus);
}

AdlStatus AdlReceiveDataAndDescriptor(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus, void *Descriptor) {
  const AdlStatus invalid = InvalidHandle();
  // Current receive queue, descriptor-aware slot.
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.ReceiveDataAndDescriptorOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReceiveDataAndDescriptorOnQueue(Handle, AdlGetCurrentRxQueue(Handle), Buffer, Length, ReceiveStatus,
                                                            Descriptor);
}

AdlStatus AdlReceiveDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus,
                                             void *Descriptor) {
  const AdlStatus invalid = InvalidHandle();
  // Explicit receive queue, range-checked before the slot.
  if (!Valid(Handle) || !RxQueueInRange(Handle, Queue)) return invalid;
  if (Handle->Operations.ReceiveDataAndDescriptorOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, ReceiveStatus, Descriptor);
}

AdlStatus AdlGetTransmitResourceCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  const AdlStatus invalid = InvalidHandle();
  // Count is not null-checked here, unlike the receive form; the module receives the pointer as
  // given.
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.GetTransmitResourceCountOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetTransmitResourceCountOnQueue(Handle, AdlGetCurrentTxQueue(Handle), Count);
}

AdlStatus AdlGetTransmitResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle) || !TxQueueInRange(Handle, Queue)) return invalid;
  if (Handle->Operations.GetTransmitResourceCountOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetTransmitResourceCountOnQueue(Handle, Queue, Count);
}

AdlStatus AdlGetReceiveResourceCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  // The receive forms check Count and answer ADL_INVALID_PARAMETER for a bad handle, unlike the
  // transmit forms above.
  if (!Valid(Handle) || Count == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetReceiveResourceCountOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetReceiveResourceCountOnQueue(Handle, AdlGetCurrentRxQueue(Handle), Count);
}

AdlStatus AdlGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  // Handle, Count and queue range all collapse into ADL_INVALID_PARAMETER.
  if (!Valid(Handle) || Count == nullptr || !RxQueueInRange(Handle, Queue)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetReceiveResourceCountOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetReceiveResourceCountOnQueue(Handle, Queue, Count);
}

// Packets.

AdlStatus AdlLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t PacketSize, uint32_t *PacketCount) {
  // Packets go to a transmit queue, so Queue is bounded by the transmit count.
  if (!Valid(Handle) || !TxQueueInRange(Handle, Queue)) return ADL_INVALID_PARAMETER;
  // The buffer must hold at least one packet. Empty lengths, zero sizes and null pointers are
  // refused before the module is asked anything.
  if (Buffer == nullptr || PacketCount == nullptr || Length == 0 || PacketSize == 0 || Length < PacketSize)
    return ADL_INVALID_PARAMETER;
  uint32_t maxPacketSize = 0;
  // If the maximum cannot be read it becomes 0, so the size check below then refuses every
  // PacketSize.
  if (AdlGetMaxPacketSize(Handle, &maxPacketSize) != ADL_SUCCESS) maxPacketSize = 0;
  // Length must be a whole number of packets: 4096 with 1024-byte packets is 4 packets and passes,
  // while 4000 leaves 928 and is refused.
  if (PacketSize > maxPacketSize || Length % PacketSize != 0) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.LoadPackets == nullptr) return AdlNotImplemented();
  return Handle->Operations.LoadPackets(Handle, Queue, Buffer, Length, PacketSize, PacketCount);
}

AdlStatus AdlTransmitPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t PacketSize, uint32_t *PacketCount) {
  // Only the queue and PacketCount are checked; Buffer, Length and PacketSize reach the module as
  // given.
  if (!Valid(Handle) || !TxQueueInRange(Handle, Queue) || PacketCount == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.TransmitPackets == nullptr) return AdlNotImplemented();
  return Handle->Operations.TransmitPackets(Handle, Queue, Buffer, Length, PacketSize, PacketCount);
}

// Queue structures, counts and the current queue.

AdlStatus AdlGetRxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *QueueRecord) {
  // Queue is not range-checked here; the module decides, or the queue-0 fallback below applies.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (QueueRecord == nullptr) return ADL_INVALID_PARAMETER;
  const AdlStatus notImplemented = AdlNotImplemented();
  const AdlStatus result = Handle->Operations.GetRxQueueStructureOnQueue == nullptr
                               ? notImplemented
                               : Handle->Operations.GetRxQueueStructureOnQueue(Handle, Queue, QueueRecord);
  // When the module lacks the slot or answers not-implemented, queue 0 is served by the queue-less
  // getter. Any other queue keeps the not-implemented status.
  if (result == notImplemented && Queue == 0) return AdlGetRxQueueStructure(Handle, QueueRecord);
  return result;
}

AdlStatus AdlGetTxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *QueueRecord) {
  // Transmit mirror of the receive structure lookup, with the same queue-0 fallback.
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (QueueRecord == nullptr) return ADL_INVALID_PARAMETER;
  const AdlStatus notImplemented = AdlNotImplemented();
  const AdlStatus result = Handle->Operations.GetTxQueueStructureOnQueue == nullptr
                               ? notImplemented
                               : Handle->Operations.GetTxQueueStructureOnQueue(Handle, Queue, QueueRecord);
  if (result == notImplemented && Queue == 0) return AdlGetTxQueueStructure(Handle, QueueRecord);
  return result;
}

// A module that keeps no queue list has exactly queue 0.
uint32_t AdlGetTxQueueCount(AdlAdapterHandle *Handle) {
  // An invalid handle has no queues. That makes every OnQueue range check fail for it, since no
  // index is below 0.
  if (!Valid(Handle)) return 0;
  if (Handle->Operations.GetTxQueueCount == nullptr) return 1;
  return Handle->Operations.GetTxQueueCount(Handle);
}

uint32_t AdlGetRxQueueCount(AdlAdapterHandle *Handle) {
  // Same rule for receive queues: 0 for a bad handle, 1 without a module count.
  if (!Valid(Handle)) return 0;
  if (Handle->Operations.GetRxQueueCount == nullptr) return 1;
  return Handle->Operations.GetRxQueueCount(Handle);
}

uint32_t AdlGetCurrentTxQueue(AdlAdapterHandle *Handle) {
  // An invalid handle and a missing slot both read as queue 0, so the plain transmit calls fall
  // back to queue 0.
  if (!Valid(Handle) || Handle->Operations.GetCurrentTxQueue == nullptr) return 0;
  return Handle->Operations.GetCurrentTxQueue(Handle);
}

uint32_t AdlGetCurrentRxQueue(AdlAdapterHandle *Handle) {
  // Same rule for the receive side.
  if (!Valid(Handle) || Handle->Operations.GetCurrentRxQueue == nullptr) return 0;
  return Handle->Operations.GetCurrentRxQueue(Handle);
}

AdlStatus AdlSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  // Without a slot, only queue 0, the one queue such a module has, can be selected; any other
  // number is not implemented.
  if (Handle->Operations.SetCurrentTxQueue == nullptr) return Queue == 0 ? ADL_SUCCESS : AdlNotImplemented();
  const AdlStatus result = Handle->Operations.SetCurrentTxQueue(Handle, Queue);
  // A module that answers not-implemented for queue 0 is also treated as success, matching the
  // no-slot case.
  return (result == AdlNotImplemented() && Queue == 0) ? ADL_SUCCESS : result;
}

AdlStatus AdlSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  // Same rules as the transmit selector.
  if (Handle->Operations.SetCurrentRxQueue == nullptr) return Queue == 0 ? ADL_SUCCESS : AdlNotImplemented();
  const AdlStatus result = Handle->Operations.SetCurrentRxQueue(Handle, Queue);
  return (result == AdlNotImplemented() && Queue == 0) ? ADL_SUCCESS : result;
}

// Secrets: the access goes through the module's slot as usual, but no trace shows its value.

AdlStatus AdlReadMacRegister32Withheld(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // Same checks and slot as AdlReadMacRegister32. Only the trace differs: it keeps the offset and
  // masks the value.
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadMacRegister32 == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.ReadMacRegister32(Handle, Offset, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_MAC_READ, "Read MAC Register offset 0x%08x = ********\n", (unsigned)Offset);
  return result;
}

// Same checks and slot as AdlWriteMacRegister32, with the written value masked in the trace.
AdlStatus AdlWriteMacRegister32Withheld(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  const AdlStatus invalid = InvalidHandle();
  if (!Valid(Handle)) return invalid;
  if (Handle->Operations.WriteMacRegister32 == nullptr) return AdlNotImplemented();
  const AdlStatus result = Handle->Operations.WriteMacRegister32(Handle, Offset, Value);
  if (result == ADL_SUCCESS)
    AdlDebugPrint(ADL_DEBUG_MASK_MAC_WRITE, "Write MAC Register offset 0x%08x = ********\n", (unsigned)Offset);
  return result;
}
