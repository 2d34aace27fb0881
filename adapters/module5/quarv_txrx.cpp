// The 40 GbE module's transmit and receive file: for now the adapter's MAC address, which opening,
// stop and the shadow-RAM slots read.
#include "adapters/module5/quarv_i.h"
#include "controller/quarv/quarv_common.h"

AdlStatus _AdlQuarvReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  if (quarv_read_port_mac_address(&Q->hw, MacAddress) != QUARV_SUCCESS)
    return _AdlQuarvError(ADL_QUARV_ERROR_HARDWARE, "Hardware Failure");
  return ADL_SUCCESS;
}
