// The 40 GbE module's register and MSI-X table access, the firmware version, the admin-queue
// slots, the switch configuration read at opening, and the offload and time-synchronisation
// defaults it sets.
#include <cstdio>
#include <cstring>

#include "adapters/module5/quarv_i.h"
#include "controller/quarv/quarv_adminq.h"
#include "controller/quarv/quarv_adminq_cmd.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/efi/efidevice_i.h"
#include "src/handle_settings.h"

namespace {

// Each of these helpers passes one module error code and its fixed text to _AdlQuarvError and
// returns whatever status that call gives back.
AdlStatus InvalidHandle() { return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid"); }
AdlStatus InvalidRegister() { return _AdlQuarvError(ADL_QUARV_ERROR_INVALID_REGISTER, "Invalid MAC register"); }
AdlStatus CommandFailed() { return _AdlQuarvError(ADL_QUARV_ERROR_AQ_COMMAND, "Admin Queue command failed"); }
AdlStatus NotEnabled() { return _AdlQuarvError(ADL_QUARV_ERROR_FEATURE_NOT_ENABLED, "Feature not enabled in HW"); }
AdlStatus AdminQueueInitFailed() {
  return _AdlQuarvError(ADL_QUARV_ERROR_AQ_INIT, "Failed to initialize admin queue");
}

// This name starts every trace line that the switch-configuration read prints.
constexpr char kSwitchConfiguration[] = "_AdlQuarvGetSwitchConfiguration";

// memcpy reads the two bytes at Bytes[Offset] and Bytes[Offset+1] without any alignment
// requirement, in the host's byte order. For example, Offset 2 reads bytes 2 and 3.
uint16_t Get16(const uint8_t *Bytes, uint32_t Offset) {
  uint16_t Value = 0;
  memcpy(&Value, Bytes + Offset, sizeof(Value));
  return Value;
}

// Element fields of the switch configuration reply.
constexpr uint32_t kReportedAt = 0, kTotalAt = 2;
// These offsets are counted from the start of one element, not from the start of the reply.
constexpr uint32_t kTypeAt = 0, kSeidAt = 2, kUplinkAt = 4, kDownlinkAt = 6;

// Element types that need nothing of the module.
bool IsQuietElement(uint8_t Type) { return Type == 3 || Type == 4 || Type == 6 || Type == 16 || Type == 18; }

}  // namespace

// Registers and MSI-X table.

uint64_t _AdlQuarvGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  // Physical is optional: passing null gets only the mapped base back.
  if (Physical != nullptr) *Physical = Handle->RegisterBasePhysical;
  return Handle->RegisterBase;
}

// A null Value is rejected before the offset is checked, so a call with both a null Value and a
// bad offset reports the invalid parameter.
AdlStatus _AdlQuarvReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // The access must end inside the 32 MB window, not only start there.
  if (Offset > ADL_QUARV_LAST_REGISTER) return InvalidRegister();
  *Value = AdlReadMemory32(Handle, Handle->RegisterBase + Offset);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  // This uses the same bound as the read. The write's own status is dropped, so the only failure
  // reported is an offset past ADL_QUARV_LAST_REGISTER.
  if (Offset > ADL_QUARV_LAST_REGISTER) return InvalidRegister();
  (void)AdlWriteMemory32(Handle, Handle->RegisterBase + Offset, Value);
  return ADL_SUCCESS;
}

// Every handle gets the same fixed table size; the handle is not read.
uint32_t _AdlQuarvGetMsixTableSize(AdlAdapterHandle *) { return ADL_QUARV_MSIX_TABLE_SIZE; }

AdlStatus _AdlQuarvReadMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  // A zero table base means the table is not mapped. This check runs before the parameter checks,
  // so a null Value on an unmapped table reports "not enabled".
  if (Handle->MsixTableBase == 0) return NotEnabled();
  // Dword 0x2000 and beyond lie past the 32 KB table.
  if (Value == nullptr || Index >= ADL_QUARV_MSIX_DWORDS) return ADL_INVALID_PARAMETER;
  *Value = AdlReadMemory32(Handle, Handle->MsixTableBase + 4ull * Index);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvWriteMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  if (Handle->MsixTableBase == 0) return NotEnabled();
  // Index counts dwords, so the byte offset is 4 × Index; Index 3, for example, reads at base +
  // 12. The 4ull keeps that product in 64 bits.
  if (Index >= ADL_QUARV_MSIX_DWORDS) return ADL_INVALID_PARAMETER;
  (void)AdlWriteMemory32(Handle, Handle->MsixTableBase + 4ull * Index, Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t FwMajor = 0, FwMinor = 0, ApiMajor = 0, ApiMinor = 0;
  // Emptying Text first means a failed command leaves the caller an empty string, not stale text.
  Text[0] = 0;
  if (quarv_aq_get_firmware_version(&Q->hw, &FwMajor, &FwMinor, &ApiMajor, &ApiMinor, nullptr) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Failed to fetch firmware version\n");
    return CommandFailed();
  }
  // The slot answers wide text; the numbers are plain ASCII.
  char Narrow[ADL_QUARV_FIRMWARE_VERSION_CHARS];
  // snprintf truncates to the buffer and always ends it with a NUL. Firmware 1.2 with API 1.5, for
  // example, gives "FW:1.2 API:1.5".
  snprintf(Narrow, sizeof(Narrow), "FW:%d.%d API:%d.%d", FwMajor, FwMinor, ApiMajor, ApiMinor);
  // Characters are copied up to and including the terminator, each widened through uint8_t so none
  // is sign-extended. Text must hold as many 16-bit units as the narrow string, NUL included.
  for (uint32_t i = 0;; ++i) {
    Text[i] = static_cast<uint8_t>(Narrow[i]);
    if (Narrow[i] == '\0') break;
  }
  return ADL_SUCCESS;
}

// Admin-queue slots.

AdlStatus _AdlQuarvInitializeAdminQueue(AdlAdapterHandle *Handle, uint32_t Entries) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  // The record keeps 16-bit counts: a larger one would be a different ring from the one asked for.
  if (Entries > UINT16_MAX) return ADL_INVALID_PARAMETER;
  // Status starts as a failure. A queue that is already ready with the same entry count therefore
  // returns it unchanged. A different count shuts the queue down first: if that works, aq_ready
  // drops to 0 and setup continues; if not, the shutdown's error is returned.
  AdlStatus Status = AdminQueueInitFailed();
  if (Q->aq_ready == 1 && Entries != Q->hw.aq.send_entries) Status = AdlShutdownAdminQueue(Handle);
  if (Q->aq_ready == 1) return Status;
  // The send and receive rings always get the same entry count.
  Q->hw.aq.send_entries = static_cast<uint16_t>(Entries);
  Q->hw.aq.receive_entries = static_cast<uint16_t>(Entries);
  if (quarv_aq_init(&Q->hw) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Failed to initialize Admin Queue\n");
    return AdminQueueInitFailed();
  }
  // The ready flag is set only after quarv_aq_init succeeds, so a failed init leaves the queue
  // marked not ready.
  Q->aq_ready = 1;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvShutdownAdminQueue(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  // Shutting down a queue that is not ready counts as a command failure, not as success.
  if (Q->aq_ready != 1) return CommandFailed();
  if (quarv_aq_shutdown(&Q->hw) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Failed to stop Admin Queue\n");
    return CommandFailed();
  }
  Q->aq_ready = 0;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvSendAdminQueueCommand(AdlAdapterHandle *Handle, void *Descriptor, uint32_t DescriptorSize,
                                         void *Buffer, uint32_t BufferSize, uint8_t Async) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  quarv_hw *Hw = &Q->hw;
  // The length register is read before the parameters are checked. The alternate_registers flag
  // picks which of the two register sets is read.
  const uint32_t Length = AdlReadRegister32Value(
      Handle, Hw->aq.alternate_registers ? ADL_QUARV_REG_ALT_SEND_LENGTH : ADL_QUARV_REG_SEND_LENGTH);
  if (DescriptorSize != ADL_QUARV_AQ_DESCRIPTOR_SIZE) return ADL_INVALID_PARAMETER;
  // The controller code takes a 16-bit size: a larger buffer would be sent cut short.
  if (BufferSize > UINT16_MAX) return ADL_INVALID_PARAMETER;
  // Sending needs both the software ready flag and the hardware enable bit in the length register.
  if (Q->aq_ready != 1 || (Length & ADL_QUARV_QUEUE_ENABLED) == 0) return NotEnabled();
  auto *Command = static_cast<quarv_aq_descriptor *>(Descriptor);
  quarv_aq_cmd_details Details = {};
  quarv_aq_cmd_details *WithDetails = nullptr;
  // Only Async == 1 posts the command asynchronously; any other value sends it synchronously with
  // no details. The cookie joins the two halves: high 0x1 and low 0x2, for example, give
  // 0x100000002.
  if (Async == 1) {
    Details.async = 1;
    Details.postpone = 1;
    Details.cookie = uint64_t{Command->cookie_high} << 32 | Command->cookie_low;
    WithDetails = &Details;
  }
  const int Status = quarv_aq_send_command(Hw, Command, Buffer, static_cast<uint16_t>(BufferSize), WithDetails);
  if (Status == QUARV_SUCCESS) return ADL_SUCCESS;
  AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Failed to send Admin Queue command\n");
  // A timeout gets its own error code; every other failure maps to CommandFailed.
  if (Status == QUARV_ERR_ADMIN_QUEUE_TIMEOUT)
    return _AdlQuarvError(ADL_QUARV_ERROR_AQ_TIMEOUT, "Admin Queue command timeout");
  return CommandFailed();
}

// The send-queue clean's result is ignored, so any valid handle gets success.
AdlStatus _AdlQuarvResetAdminQueue(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  (void)quarv_aq_clean_send_queue(&Q->hw);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvReceiveAdminQueueEvent(AdlAdapterHandle *Handle, void *Descriptor, uint32_t DescriptorSize,
                                          void *Buffer, uint32_t BufferSize, uint32_t *Pending) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  // The whole descriptor is copied out: a smaller place for it would be written past.
  if (Descriptor == nullptr || DescriptorSize < ADL_QUARV_AQ_DESCRIPTOR_SIZE) return ADL_INVALID_PARAMETER;
  quarv_hw *Hw = &Q->hw;
  quarv_aq_ring &Ring = Hw->aq.receive_ring;
  const bool Alternate = Hw->aq.alternate_registers != 0;
  // Masking keeps only the head index bits of the register.
  const uint32_t Head =
      AdlReadRegister32Value(Handle, Alternate ? ADL_QUARV_REG_ALT_RECEIVE_HEAD : ADL_QUARV_REG_RECEIVE_HEAD) &
      QUARV_AQ_HEAD_MASK;
  // next_to_clean is the oldest slot not yet handed to a caller.
  uint32_t Slot = Ring.next_to_clean;
  // A ring that is off has no slots left to read, and a head outside the ring names none.
  if (Ring.active_entries == 0 || Head >= Hw->aq.receive_entries || Slot == Head) {
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Receive Admin Queue empty\n");
    if (Pending != nullptr) *Pending = 0;
    return CommandFailed();
  }
  auto *Slots = static_cast<quarv_aq_descriptor *>(Ring.descriptors);
  quarv_aq_descriptor &Received = Slots[Slot];
  const quarv_dma_mem &SlotBuffer = Ring.buffers[Slot];
  // The descriptor is copied out before its error flag is checked, so the caller gets it even when
  // the status reports an error.
  quarv_memcpy(Descriptor, &Received, sizeof(Received), QUARV_DMA_TO_HOST);
  AdlStatus Status = ADL_SUCCESS;
  if ((Received.flags & QUARV_AQ_FLAG_ERR) != 0) {
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s", "Receive Admin Queue command error\n");
    Status = CommandFailed();
  } else {
    // The data copied is the smallest of datalen, BufferSize and the slot buffer's size. For
    // example, datalen 300, BufferSize 256 and a 4096-byte slot copy 256 bytes. A null Buffer
    // copies nothing.
    uint64_t Copy = Received.datalen < BufferSize ? Received.datalen : BufferSize;
    if (Copy > SlotBuffer.size) Copy = SlotBuffer.size;
    if (Buffer != nullptr && Copy != 0)
      quarv_memcpy(Buffer, SlotBuffer.va, static_cast<uint32_t>(Copy), QUARV_DMA_TO_HOST);
  }
  // The slot goes back to the firmware with its buffer.
  Received.datalen = static_cast<uint16_t>(SlotBuffer.size);
  // The DMA address is written back because the firmware may have overwritten these descriptor
  // fields.
  Received.addr_high = static_cast<uint32_t>(SlotBuffer.pa >> 32);
  Received.addr_low = static_cast<uint32_t>(SlotBuffer.pa);
  (void)AdlWriteMacRegister32(Handle, Alternate ? ADL_QUARV_REG_ALT_RECEIVE_TAIL : ADL_QUARV_REG_RECEIVE_TAIL, Slot);
  // The slot index wraps at the ring's end: with 32 entries, slot 31 is followed by slot 0.
  Slot = Slot + 1 == Hw->aq.receive_entries ? 0 : Slot + 1;
  Ring.next_to_clean = static_cast<uint16_t>(Slot);
  // The hardware head is recorded as the ring's next_to_use.
  Ring.next_to_use = static_cast<uint16_t>(Head);
  // This counts the slots between the new clean index and the head, adding active_entries when
  // they wrap. With 32 active entries, Slot 30 and Head 2, the unsigned 2 − 30 + 32 gives 4 (slots
  // 30, 31, 0 and 1).
  if (Pending != nullptr) *Pending = Head - Slot + (Slot > Head ? Ring.active_entries : 0u);
  return Status;
}

// Switch configuration.

AdlStatus _AdlQuarvGetSwitchConfiguration(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  quarv_hw *Hw = &Q->hw;
  // The reply is zeroed so that bytes the firmware does not fill read as 0.
  uint8_t Reply[ADL_QUARV_SWITCH_REPLY_SIZE] = {};
  int Result = quarv_aq_get_switch_config(Hw, Reply, sizeof(Reply), nullptr);
  if (Result != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s: get switch config failed %d aq_err=%x\n", kSwitchConfiguration,
                  Result, static_cast<unsigned>(Hw->aq.last_send_status));
    return CommandFailed();
  }
  const uint32_t Reported = Get16(Reply, kReportedAt);
  AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s: header: %d reported %d total\n", kSwitchConfiguration,
                static_cast<int>(Reported), static_cast<int>(Get16(Reply, kTotalAt)));
  // Each call drops the previous element copy. It stays null when nothing is reported or when the
  // allocation fails, and neither case is treated as an error.
  AdlOsFreeMemory(Q->switch_elements, ADL_QUARV_FILE, ADL_QUARV_LINE_SWITCH_PREVIOUS);
  Q->switch_elements = nullptr;
  if (Reported != 0) {
    // Reported comes from a 16-bit field. The copy is then capped at the reply's size, however
    // many elements were claimed.
    const uint32_t Bytes = Reported * ADL_QUARV_SWITCH_COPY_PER_ELEMENT;
    Q->switch_elements =
        static_cast<uint8_t *>(AdlOsAllocateMemory(Bytes, ADL_QUARV_FILE, ADL_QUARV_LINE_SWITCH_COPY));
    if (Q->switch_elements != nullptr) memcpy(Q->switch_elements, Reply, Bytes < sizeof(Reply) ? Bytes : sizeof(Reply));
  }
  // The reported count is the firmware's word: only the elements the reply can hold are read.
  const uint32_t Walked = Reported < ADL_QUARV_SWITCH_MAX_ELEMENTS ? Reported : ADL_QUARV_SWITCH_MAX_ELEMENTS;
  AdlStatus Status = ADL_SUCCESS;
  // Element i starts after the header at i element-sizes. The fields are applied in reply order,
  // so a VSI element after the PF element overwrites the main VSI seid the PF set from its uplink.
  for (uint32_t i = 0; i < Walked; ++i) {
    const uint8_t *Element = Reply + ADL_QUARV_SWITCH_HEADER_SIZE + i * ADL_QUARV_SWITCH_ELEMENT_SIZE;
    const uint8_t Type = Element[kTypeAt];
    const uint16_t Seid = Get16(Element, kSeidAt), Uplink = Get16(Element, kUplinkAt);
    // The element lines open with the two characters "%t", printed as they stand.
    AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%%t type=%d seid=%d uplink=%d downlink=%d\n", Type, Seid, Uplink,
                  Get16(Element, kDownlinkAt));
    if (Type == ADL_QUARV_ELEMENT_MAC) {
      Q->mac_seid = Seid;
    } else if (Type == ADL_QUARV_ELEMENT_PF) {
      Q->pf_seid = Seid;
      Q->main_vsi_seid = Uplink;
      AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%%t pf_seid=%d main_vsi_seid=%d\n", static_cast<int>(Q->pf_seid),
                    static_cast<int>(Q->main_vsi_seid));
    } else if (Type == ADL_QUARV_ELEMENT_VSI) {
      Q->main_vsi_seid = Seid;
      Q->vsi_context.element_id = Seid;
      // A failed context read sets the error status but does not stop the walk, so later elements
      // are still recorded.
      Result = quarv_aq_get_vsi_context(Hw, &Q->vsi_context);
      if (Result != QUARV_SUCCESS) {
        AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%s: get switch config failed %d aq_err=%x\n",
                      kSwitchConfiguration, Result, static_cast<unsigned>(Hw->aq.last_send_status));
        Status = CommandFailed();
      }
    } else if (!IsQuietElement(Type)) {
      // Unknown types are only traced; they never change the returned status.
      AdlDebugPrint(ADL_QUARV_TRACE_INITIALIZE, "%%t unknown element type=%d seid=%d\n", Type, Seid);
    }
  }
  return Status;
}

// Offloads and time synchronisation.

AdlStatus _AdlQuarvInitializeOffloadCapabilities(AdlAdapterHandle *Handle) {
  // The supported set is a fixed mask for the module, whatever the handle holds.
  Handle->SupportedOffloads = ADL_QUARV_SUPPORTED_OFFLOADS;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvInitializeOffloads(AdlAdapterHandle *Handle) {
  // Each default runs only when its offload bit is set. Both results are ignored, so this always
  // returns success.
  if (AdlIsOffloadSupported(Handle, ADL_QUARV_OFFLOAD_TSO)) (void)_AdlInitializeOffloadParameter(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_QUARV_OFFLOAD_TIME_SYNC)) (void)_AdlQuarvSetDefaultTimeSyncConfiguration(Handle);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvSetDefaultTimeSyncConfiguration(AdlAdapterHandle *Handle) {
  // Zero-initialising the record leaves every field not set below at 0. The return value is the
  // time-sync setter's own status.
  AdlTimeSyncConfiguration Configuration = {};
  Configuration.TimeSyncOption = 0;
  Configuration.SystemTimeBase.Value = ADL_QUARV_CLOCK_PERIOD;
  Configuration.SystemTimeBase.Exponent = ADL_QUARV_CLOCK_PERIOD_EXPONENT;
  Configuration.TimeSyncTarget.SdpValue = 0;
  return AdlSetTimeSyncConfiguration(Handle, &Configuration);
}
