// The 10 GbE module's register paths (memory BAR, I/O BAR, and the probe of the CSR window in
// configuration space), the MSI-X table and the small queries of the handle.
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/efi/efidevice_i.h"

namespace {

// The I/O BAR's register window: the address port, then the data port.
constexpr uint16_t kIoDataPort = 4;

AdlStatus InvalidMacRegister(void) { return _AdlXarnError(ADL_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register"); }

bool InSpace(AdlAdapterHandle *Handle, uint32_t Offset) {
  // The size of the register space depends on the adapter type, and Offset must be strictly below
  // it. Both the memory path and the I/O path apply this check.
  return Offset < _AdlXarnRegisterSpace(_AdlXarnType(Handle));
}

AdlStatus IoFailure(void) { return _AdlXarnError(ADL_ERROR_XARN_IO_FAILURE, "IO Failure"); }

bool ProbeReady(uint32_t Value) {
  // The probe has completed only when the done bit is set and the start bit has cleared; a set
  // done bit with start still set counts as not ready.
  return (Value & ADL_XARN_WINDOW_PROBE_DONE) != 0 && (Value & ADL_XARN_WINDOW_PROBE_START) == 0;
}

}  // namespace

AdlStatus _AdlXarnReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // Value is checked before the range, so a null Value wins over a bad offset.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (!InSpace(Handle, Offset)) return InvalidMacRegister();
  *Value = AdlReadMemory32(Handle, Handle->RegisterBase + Offset);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  AdlStatus Status = ADL_SUCCESS;
  // An out-of-range offset skips the write but not the flush read below, and it still returns the
  // error.
  if (!InSpace(Handle, Offset)) {
    Status = InvalidMacRegister();
  } else {
    (void)AdlWriteMemory32(Handle, Handle->RegisterBase + Offset, Value);
  }
  // This device posts its writes until something reads from it.
  if (Handle->DeviceId == ADL_XARN_DEVICE_FLUSHED_WRITES) (void)AdlReadMemory32(Handle, Handle->RegisterBase);
  return Status;
}

AdlStatus _AdlXarnReadMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // An IoBase of 0 means no I/O window, and that is checked before the offset or Value.
  if (Handle->IoBase == 0) return IoFailure();
  if (!InSpace(Handle, Offset)) return InvalidMacRegister();
  // The offset goes to the address port, then the data port at IoBase + 4 is read. The two port
  // accesses must stay in this order and cannot be merged.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  (void)AdlWriteIoPort32(Handle, Handle->IoBase, Offset);
  *Value = AdlReadIoPort32(Handle, (uint16_t)(Handle->IoBase + kIoDataPort));
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnWriteMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (Handle->IoBase == 0) return IoFailure();
  if (!InSpace(Handle, Offset)) return InvalidMacRegister();
  (void)AdlWriteIoPort32(Handle, Handle->IoBase, Offset);
  (void)AdlWriteIoPort32(Handle, (uint16_t)(Handle->IoBase + kIoDataPort), Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t Method, uint32_t Kind) {
  // Method 1 selects the I/O port accessors and any other value selects the memory ones. With Kind
  // == 1 the accessors are still swapped even though Not Implemented is returned.
  if (Handle == nullptr) return AdlNotImplemented();
  const bool Io = Method == 1;
  Handle->Operations.ReadMacRegister32 = Io ? _AdlXarnReadMacRegister32Io : _AdlXarnReadMacRegister32;
  Handle->Operations.WriteMacRegister32 = Io ? _AdlXarnWriteMacRegister32Io : _AdlXarnWriteMacRegister32;
  return Kind == 1 ? AdlNotImplemented() : ADL_SUCCESS;
}

uint64_t _AdlXarnGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  // Returns the mapped base and, when asked, also writes the physical base.
  if (Physical != nullptr) *Physical = Handle->RegisterBasePhysical;
  return Handle->RegisterBase;
}

uint16_t _AdlXarnGetIoBaseAddress(AdlAdapterHandle *Handle) { return Handle->IoBase; }

uint32_t _AdlXarnGetMsixTableSize(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_XARN_MSIX_SPACE;
}

// An index past the 16 KB mapping would reach whatever memory follows it: such an index is
// refused and nothing is touched.
AdlStatus _AdlXarnReadMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  if (Index >= ADL_XARN_MSIX_ENTRIES) return ADL_INVALID_PARAMETER;
  // Index counts 32-bit entries, so the byte offset is 4 * Index in 64-bit (index 3 is byte 12).
  // With no table mapped or a null Value the call still succeeds and leaves *Value as it was.
  if (Handle->MsixTableBase != 0 && Value != nullptr) *Value = AdlReadMemory32(Handle, Handle->MsixTableBase + 4ull * Index);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnWriteMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  if (Index >= ADL_XARN_MSIX_ENTRIES) return ADL_INVALID_PARAMETER;
  if (Handle->MsixTableBase != 0) (void)AdlWriteMemory32(Handle, Handle->MsixTableBase + 4ull * Index, Value);
  return ADL_SUCCESS;
}

// The slot's answer is the size; it is also kept in the handle.
AdlStatus _AdlXarnGetMaxPacketSize(AdlAdapterHandle *Handle) {
  // The type's maximum is capped by the OS buffer limit; when the OS allows less, that smaller
  // figure is stored and returned.
  uint32_t Size = _AdlXarnType(Handle) == ADL_XARN_XVAM ? ADL_XARN_MAX_PACKET_XVAM : ADL_XARN_MAX_PACKET;
  const uint32_t OsLimit = AdlOsGetMaxBufferSize();
  if (OsLimit < Size) Size = OsLimit;
  Handle->MaxPacketSize = Size;
  return Size;
}

uint32_t _AdlXarnGetModuleId(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_XARN_MODULE_ID;
}

AdlStatus _AdlXarnSetupCsrAccessThroughConfig(AdlAdapterHandle *Handle) {
  // Adapter types numbered below XVDO are refused. Otherwise the window's address, data and enable
  // settings are stored in the handle and its lock is initialised.
  if (_AdlXarnType(Handle) < ADL_XARN_XVDO) return _AdlXarnError(ADL_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Configure registers for Access to the CSR via PCI I/O Configuration Space\n");
  Handle->CsrWindowAddressRegister = ADL_XARN_CSR_WINDOW_ADDRESS_DWORD;
  Handle->CsrWindowDataRegister = ADL_XARN_CSR_WINDOW_DATA_DWORD;
  Handle->CsrWindowEnableBit = ADL_XARN_CSR_WINDOW_ENABLE;
  AdlOsInitializeLock(&Handle->CsrWindowLock);
  return ADL_SUCCESS;
}

// The window is usable when a word read through the EEPROM read register, started through it,
// completes twice: once at a fixed word and once at a word computed from the first answer.
bool _AdlXarnIsCsrAccessViaPciIoAllowed(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  // The window setup runs at the start of every probe, so the handle's window fields and lock are
  // set again on each call.
  if (_AdlXarnSetupCsrAccessThroughConfig(Handle) != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Access to CSR vis I/O PCI is not supported for this device\n");
    return false;
  }
  // The first read is started at a fixed word; a write failure ends the probe.
  AdlStatus Status = AdlWriteMacRegister32(Handle, ADL_XARN_REG_WINDOW_PROBE, ADL_XARN_WINDOW_PROBE_FIRST);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "CSR via PCI I/O: write #%08X (#%08X)\n", (unsigned)ADL_XARN_WINDOW_PROBE_FIRST,
                (unsigned)Status);
  if (Status != ADL_SUCCESS) return false;
  uint32_t Value = 0;
  Status = AdlReadMacRegister32(Handle, ADL_XARN_REG_WINDOW_PROBE, &Value);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "CSR via PCI I/O: read #%08X (#%08X)\n", (unsigned)Value, (unsigned)Status);
  if (Status != ADL_SUCCESS || !ProbeReady(Value)) return false;
  // The second word is computed from the first answer: shift right, add the step, then scale by
  // the address unit. The start bit is added so that this write also starts a read.
  const uint32_t Second =
      ((Value >> ADL_XARN_WINDOW_PROBE_SHIFT) + ADL_XARN_WINDOW_PROBE_STEP) * ADL_XARN_WINDOW_PROBE_ADDRESS_UNIT +
      ADL_XARN_WINDOW_PROBE_START;
  Status = AdlWriteMacRegister32(Handle, ADL_XARN_REG_WINDOW_PROBE, Second);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "CSR via PCI I/O: write #%08X (#%08X)\n", (unsigned)Second, (unsigned)Status);
  if (Status != ADL_SUCCESS) return false;
  Status = AdlReadMacRegister32(Handle, ADL_XARN_REG_WINDOW_PROBE, &Value);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "CSR via PCI I/O: read #%08X (#%08X)\n", (unsigned)Value, (unsigned)Status);
  // The window is usable only if this second read also completes.
  return Status == ADL_SUCCESS && ProbeReady(Value);
}

uint32_t _AdlXarnReadMac32(AdlAdapterHandle *Handle, uint32_t Offset) {
  // Starts at 0, so a failed read that leaves it untouched yields 0; the status is dropped, as it
  // is in _AdlXarnWriteMac32.
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Offset, &Value);
  return Value;
}

void _AdlXarnWriteMac32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  (void)AdlWriteMacRegister32(Handle, Offset, Value);
}
