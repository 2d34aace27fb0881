#include "adapters/module0/gavra_i.h"

#include "src/device_i.h"
#include "src/efi/efidevice_i.h"

namespace {

// Both directions check the handle, then (after a read's output) the I/O BAR, then the offset.
AdlStatus CheckHandle(AdlAdapterHandle *Handle, const char *File, uint32_t Line) {
  if (!AdlIsHandleValid(Handle, File, Line)) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  }
  return ADL_SUCCESS;
}

AdlStatus CheckIoPath(AdlAdapterHandle *Handle, uint32_t Offset) {
  if (Handle->IoBase == 0) return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_IO_FAILURE, "IO Failure");
  if (Offset >= ADL_GAVRA_IO_REGISTER_LIMIT) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register");
  }
  return ADL_SUCCESS;
}

}  // namespace

AdlStatus _AdlGavraReadMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  AdlStatus Status = CheckHandle(Handle, __FILE__, __LINE__);
  if (Status != ADL_SUCCESS) return Status;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  Status = CheckIoPath(Handle, Offset);
  if (Status != ADL_SUCCESS) return Status;
  AdlWriteIoPort32(Handle, (uint16_t)(Handle->IoBase + ADL_GAVRA_IO_ADDRESS_PORT), Offset);
  *Value = AdlReadIoPort32(Handle, (uint16_t)(Handle->IoBase + ADL_GAVRA_IO_DATA_PORT));
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  AdlStatus Status = CheckHandle(Handle, __FILE__, __LINE__);
  if (Status != ADL_SUCCESS) return Status;
  Status = CheckIoPath(Handle, Offset);
  if (Status != ADL_SUCCESS) return Status;
  AdlWriteIoPort32(Handle, (uint16_t)(Handle->IoBase + ADL_GAVRA_IO_ADDRESS_PORT), Offset);
  AdlWriteIoPort32(Handle, (uint16_t)(Handle->IoBase + ADL_GAVRA_IO_DATA_PORT), Value);
  return ADL_SUCCESS;
}
