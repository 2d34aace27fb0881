// The gigabit module's register paths: the memory-mapped register BAR (with the oldest MAC's
// offsets translated), the I/O BAR's offset/data port pair, and the set-up and check of the
// CSR window in configuration space, whose transfers are the library's.
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/efi/efidevice_i.h"

namespace {

// The oldest MACs (types 1 and 3) decode the registers below 0x5800 and the upper half.
constexpr uint32_t kOldestLastLow = 0x5800, kOldestUpperFirst = 0x10000;
// Types from this value up decode every offset below ADL_GAVRA_REGISTER_SPACE; every lower type is
// checked against the gapped layout above.
constexpr uint32_t kFullDecodeFromType = 6;
// The window: address register dword 38, data register dword 39, enable bit 31 of the address.
constexpr uint32_t kWindowAddressDword = 38, kWindowDataDword = 39, kWindowEnable = 0x80000000u;
// A read that returns every bit set is taken as a function that did not answer, so it never counts
// as a live STATUS value.
constexpr uint32_t kStatusAllOnes = 0xFFFFFFFFu;

AdlStatus InvalidRegister() {
  return _AdlGavraError(ADL_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register");
}

// For a type below 6, offset 0x57FC passes, while 0x5800 and 0x6000 fall in the hole and fail.
// Offset 0x10000 passes only if it is still below ADL_GAVRA_REGISTER_SPACE.
bool IsDecoded(uint32_t Type, uint32_t Offset) {
  if (Type >= kFullDecodeFromType) return Offset < ADL_GAVRA_REGISTER_SPACE;
  return Offset < kOldestLastLow || (Offset >= kOldestUpperFirst && Offset < ADL_GAVRA_REGISTER_SPACE);
}

// The offset the memory path uses: the oldest MAC's layout for type 1, range-checked.
AdlStatus MemoryOffset(AdlAdapterHandle *Handle, uint32_t Requested, uint32_t *Offset) {
  // Only GVCI is translated, and the range check runs on the translated offset, so it tests the
  // value that is actually added to RegisterBase.
  const uint32_t Type = _AdlGavraType(Handle);
  *Offset = Type == ADL_GAVRA_GVCI ? gavra_translate_register_gvci(Requested) : Requested;
  return IsDecoded(Type, *Offset) ? ADL_SUCCESS : InvalidRegister();
}

AdlStatus CheckIoPath(AdlAdapterHandle *Handle, uint32_t Offset) {
  // A zero I/O base is reported as an I/O failure before the offset is looked at, so the port
  // arithmetic below never starts from base 0.
  if (Handle->IoBase == 0) return _AdlGavraError(ADL_ERROR_IO_FAILURE, "IO Failure");
  if (Offset >= ADL_GAVRA_IO_REGISTER_LIMIT) return InvalidRegister();
  return ADL_SUCCESS;
}

}  // namespace

// The checks run in order: handle, then output pointer, then offset. On any failure *Value is left
// untouched.
AdlStatus _AdlGavraReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Register = 0;
  const AdlStatus Status = MemoryOffset(Handle, Offset, &Register);
  if (Status != ADL_SUCCESS) return Status;
  *Value = AdlReadMemory32(Handle, Handle->RegisterBase + Register);
  return ADL_SUCCESS;
}

// The write's own status is discarded, so success only means that the handle and the offset passed
// the checks.
AdlStatus _AdlGavraWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  uint32_t Register = 0;
  const AdlStatus Status = MemoryOffset(Handle, Offset, &Register);
  if (Status != ADL_SUCCESS) return Status;
  (void)AdlWriteMemory32(Handle, Handle->RegisterBase + Register, Value);
  return ADL_SUCCESS;
}

// No translation on this path: the controller code that calls it directly translates itself.
AdlStatus _AdlGavraReadMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // This is indirect access: the offset goes to the address port first, and the data port then
  // reads the register it selected, so the two port accesses must stay in this order.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  const AdlStatus Status = CheckIoPath(Handle, Offset);
  if (Status != ADL_SUCCESS) return Status;
  (void)AdlWriteIoPort32(Handle, (uint16_t)(Handle->IoBase + ADL_GAVRA_IO_ADDRESS_PORT), Offset);
  *Value = AdlReadIoPort32(Handle, (uint16_t)(Handle->IoBase + ADL_GAVRA_IO_DATA_PORT));
  return ADL_SUCCESS;
}

// This uses the same address-then-data order as the read. The offset is limited only by
// ADL_GAVRA_IO_REGISTER_LIMIT, with no gap check like the one on the memory path.
AdlStatus _AdlGavraWriteMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const AdlStatus Status = CheckIoPath(Handle, Offset);
  if (Status != ADL_SUCCESS) return Status;
  (void)AdlWriteIoPort32(Handle, (uint16_t)(Handle->IoBase + ADL_GAVRA_IO_ADDRESS_PORT), Offset);
  (void)AdlWriteIoPort32(Handle, (uint16_t)(Handle->IoBase + ADL_GAVRA_IO_DATA_PORT), Value);
  return ADL_SUCCESS;
}

// An invalid handle yields 0 both for the returned virtual base and for the optional physical
// base; Physical may be null.
uint64_t _AdlGavraGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  const bool Valid = AdlIsHandleValid(Handle, __FILE__, __LINE__);
  if (Physical != nullptr) *Physical = Valid ? Handle->RegisterBasePhysical : 0;
  return Valid ? Handle->RegisterBase : 0;
}

// 0 is returned both for an invalid handle and when no I/O base is set, which is the same value
// CheckIoPath rejects.
uint16_t _AdlGavraGetIoBaseAddress(AdlAdapterHandle *Handle) {
  return AdlIsHandleValid(Handle, __FILE__, __LINE__) ? Handle->IoBase : 0;
}

// This only records the window's dword indices and enable bit and initialises its lock; no
// configuration access happens here. The handle is not validated, so the caller below validates it
// first.
AdlStatus _AdlGavraSetupCsrWindow(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  // Every type at or above GVTI passes. Below it only SXBLAN, SX_DORN and CHIPSET_LAST pass, and
  // every other type gets resource-unavailable.
  if (Type < ADL_GAVRA_GVTI && Type != ADL_GAVRA_SXBLAN && Type != ADL_GAVRA_SX_DORN &&
      Type != ADL_GAVRA_CHIPSET_LAST) {
    return _AdlGavraError(ADL_GAVRA_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
  }
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s",
                "Registers for access to the CSR via PCI I/O Configuration Space - configured\n");
  Handle->CsrWindowAddressRegister = kWindowAddressDword;
  Handle->CsrWindowDataRegister = kWindowDataDword;
  Handle->CsrWindowEnableBit = kWindowEnable;
  AdlOsInitializeLock(&Handle->CsrWindowLock);
  return ADL_SUCCESS;
}

bool _AdlGavraIsCsrAccessViaPciIoAllowed(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s",
                "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  // The window must be configured before the probe read below.
  if (_AdlGavraSetupCsrWindow(Handle) != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Access to CSR via I/O PCI is not supported for this device\n");
    return false;
  }
  // A function that answers nothing reads all ones, one whose window is not wired reads 0.
  uint32_t Status = 0;
  // The probe goes through the library's general register read, not through this file's memory
  // path.
  const AdlStatus Read = AdlReadMacRegister32(Handle, GAVRA_STATUS, &Status);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "CSR via PCI I/O: STATUS #%08X\n", (unsigned)Status);
  // A successful read of 0xFFFFFFFF or 0 gives false, and any other value gives true. A failed
  // read gives false whatever Status holds.
  if (Read == ADL_SUCCESS && Status != 0 && Status != kStatusAllOnes) return true;
  // When the read succeeded but STATUS was 0 or all ones, the code printed here is the success
  // code.
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "CSR via PCI I/O: STATUS RD error (#%08x)\n", (unsigned)Read);
  return false;
}

// The status is dropped. Value starts at 0, so a failed read that leaves the output alone comes
// back as 0, which looks the same as a register holding 0.
uint32_t _AdlGavraReadMac32(AdlAdapterHandle *Handle, uint32_t Offset) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Offset, &Value);
  return Value;
}

// Failures are discarded, so callers cannot tell a rejected offset from a completed write.
void _AdlGavraWriteMac32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  (void)AdlWriteMacRegister32(Handle, Offset, Value);
}
