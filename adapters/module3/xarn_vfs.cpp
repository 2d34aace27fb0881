// The physical function's side of the 10 GbE SR-IOV: switching the virtual functions on through
// the SR-IOV capability with their station addresses and pools, switching them off, listing
// where they sit, and the receive-address slots the set-up and a VF's address read use.
#include <cstring>

#include "adapters/module3/xarn_virt.h"
#include "controller/xarn/xarn_api.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "platform/pci_location.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/pciexp_i.h"
#include "src/service_status.h"

namespace {

constexpr uint32_t kEnableWaitMs = 5;

// Registers the enabling and disabling change.
constexpr uint32_t kMrqc = 0x5818, kMrqcVirtualization = 0xA;
constexpr uint32_t kPoolSelect = 0xA600, kPoolSelectStride = 8, kPoolZero = 0x1, kPoolsPerWord = 32;
constexpr uint32_t kVfWindowCommand = 0x11088, kVfWindowData = 0x1108C;
constexpr uint32_t kVfWindowEnable = 0x80000004u, kVfWindowVfShift = 16, kVfWindowDataBit = 0x4;
constexpr uint32_t kGcr = 0x11000, kGcrVirtualization = 0x3;
constexpr uint32_t kPcieControl = 0x11050, kPcieControlVirtualization = 0x4C4B402u, kPcieControlKept = 0xFB3B4BFCu;
constexpr uint32_t kGpie = 0x898, kGpieModeMask = 0xC000, kGpieMode64 = 0x8000;
constexpr uint32_t kPoolFilter = 0x51B0, kPoolFilterEnable = 0x1;
constexpr uint32_t kDtxmx = 0x4900, kDtxmxBit6 = 0x40;
constexpr uint32_t kTxArbitration = 0x8120, kTxArbitrationKept = 0xF, kTxArbitrationSet = 0xA, kTxArbitrationBit1 = 0x2;

// Receive addresses: the first sixteen and the others, and their pool words.
constexpr uint32_t kRalLow = 0x5400, kRalHigh = 0xA200, kRalStride = 8, kLowEntries = 16;
constexpr uint32_t kRahValid = 0x80000000u, kRahPoolShift = 18, kRahPoolMask = 0xF;

// The module-wide count of enabled VFs: the last enable or disable on any PF's handle.
uint32_t EnabledVirtualFunctions = 0;

uint32_t Dword(const uint8_t *Config, uint32_t Offset) {
  uint32_t Value = 0;
  std::memcpy(&Value, Config + Offset, sizeof(Value));
  return Value;
}

void WriteConfig(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  (void)AdlWritePciConfig32(Handle->DeviceLocation, Offset / 4, Value);
}

void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

void Change(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Clear, uint32_t Set) {
  Write(Handle, Offset, (_AdlXarnReadMac32(Handle, Offset) & ~Clear) | Set);
}

// Each VF i gets the parent's address with i + 1 added to byte 2 in receive address i + 1, and
// its pool; then the pool mode and the transmit side for virtualization.
void ProgramPoolsAndAddresses(AdlAdapterHandle *Handle, uint32_t Count) {
  Write(Handle, kMrqc, _AdlXarnReadMac32(Handle, kMrqc) | kMrqcVirtualization);
  uint8_t Parent[ADL_MAC_ADDRESS_SIZE] = {};
  (void)AdlReadAdapterMacAddress(Handle, Parent);
  Change(Handle, kPoolSelect, 0, kPoolZero);
  for (uint32_t Vf = 0; Vf < Count; ++Vf) {
    uint8_t Address[ADL_MAC_ADDRESS_SIZE] = {};
    (void)_AdlGenerateVfMacAddress(Parent, Vf + 1, Address);
    (void)AdlSetReceiveAddress(Handle, Address, Vf + 1);
    Write(Handle, kPoolSelect + kPoolSelectStride * (Vf + 1), 1u << (Vf % kPoolsPerWord));
    Write(Handle, kVfWindowCommand, kVfWindowEnable | Vf << kVfWindowVfShift);
    Change(Handle, kVfWindowData, 0, kVfWindowDataBit);
  }
  Change(Handle, kGcr, 0, kGcrVirtualization);
  Change(Handle, kPcieControl, 0, kPcieControlVirtualization);
  Change(Handle, kGpie, kGpieModeMask, kGpieMode64);
  Change(Handle, kPoolFilter, 0, kPoolFilterEnable);
  const uint32_t Saved = _AdlXarnReadMac32(Handle, kDtxmx);
  Write(Handle, kDtxmx, Saved | kDtxmxBit6);
  Write(Handle, kTxArbitration, (_AdlXarnReadMac32(Handle, kTxArbitration) & kTxArbitrationKept) | kTxArbitrationSet);
  Write(Handle, kDtxmx, Saved);
}

void Disable(AdlAdapterHandle *Handle, const uint8_t *Config) {
  Write(Handle, kPcieControl, _AdlXarnReadMac32(Handle, kPcieControl) & kPcieControlKept);
  Change(Handle, kGpie, kGpieModeMask, 0);
  Change(Handle, kPoolFilter, kPoolFilterEnable, 0);
  Change(Handle, kTxArbitration, kTxArbitrationBit1, 0);
  WriteConfig(Handle, ADL_XARN_SRIOV_CONTROL,
              Dword(Config, ADL_XARN_SRIOV_CONTROL) & ~(ADL_XARN_SRIOV_VF_ENABLE | ADL_XARN_SRIOV_VF_MEMORY));
  WriteConfig(Handle, ADL_XARN_SRIOV_NUM_VFS, Dword(Config, ADL_XARN_SRIOV_NUM_VFS) & ~ADL_XARN_SRIOV_NUM_VFS_MASK);
  Change(Handle, kGcr, kGcrVirtualization, 0);
}

// The location of VF `Vf`: the parent's word with bits 8-14 from the first offset and the stride
// and bit 15 from the parent's bit 13.
AdlDeviceLocation VfLocation(uint32_t Parent, uint32_t OffsetAndStride, uint32_t Vf) {
  const uint32_t Offset = OffsetAndStride & 0xFFFF, Stride = OffsetAndStride >> 16;
  const uint32_t RoutingLow = (Offset / 8 + Vf * Stride) & 0x7F;
  AdlDeviceLocation Location;
  std::memset(&Location, 0, sizeof(Location));
  Location.LocationWord = (Parent & ~0xFF00u) | RoutingLow << 8 | ((Parent >> 13) & 1u) << 15;
  Location.Tag = ADL_FULL_LOCATION_TAG;
  Location.Device.Virtual.ParentLocation = Parent;
  Location.Device.Virtual.Module = ADL_XARN_VF_MODULE;
  Location.Device.Virtual.VirtualFunction = 1;
  return Location;
}

}  // namespace

uint32_t _AdlXarnEnabledVirtualFunctions(void) { return EnabledVirtualFunctions; }

AdlStatus _AdlXarnEnableVirtualDevices(AdlAdapterHandle *Handle, uint32_t Count, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  uint8_t *Config = (uint8_t *)AdlOsAllocateMemory(ADL_XARN_SRIOV_CONFIG_BYTES, __FILE__, __LINE__);
  // Without the copy neither dword can be updated safely: change nothing.
  if (Config == nullptr) return _AdlXarnError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  std::memset(Config, 0, ADL_XARN_SRIOV_CONFIG_BYTES);
  (void)AdlReadPciConfigRange(Handle->DeviceLocation, 0, ADL_XARN_SRIOV_CONFIG_BYTES, Config);
  const uint32_t Current = Dword(Config, ADL_XARN_SRIOV_NUM_VFS) & ADL_XARN_SRIOV_NUM_VFS_MASK;
  const uint32_t Total = Dword(Config, ADL_XARN_SRIOV_TOTAL_VFS) >> 16;
  if (Count > ADL_XARN_MAX_VFS) Count = ADL_XARN_MAX_VFS;
  if (Enable) {
    if (Count > Total) Count = Total;
    if (Current == 0) {
      const uint32_t NumVfs = Dword(Config, ADL_XARN_SRIOV_NUM_VFS);
      WriteConfig(Handle, ADL_XARN_SRIOV_NUM_VFS, (NumVfs & ~ADL_XARN_SRIOV_NUM_VFS_MASK) | Count);
      AdlOsDelayMilliseconds(kEnableWaitMs);
      const uint32_t Control = Dword(Config, ADL_XARN_SRIOV_CONTROL);
      WriteConfig(Handle, ADL_XARN_SRIOV_CONTROL, Control | ADL_XARN_SRIOV_VF_MEMORY);
      AdlOsDelayMilliseconds(kEnableWaitMs);
      WriteConfig(Handle, ADL_XARN_SRIOV_CONTROL, Control | ADL_XARN_SRIOV_VF_MEMORY | ADL_XARN_SRIOV_VF_ENABLE);
    }
    if ((_AdlXarnReadMac32(Handle, kMrqc) & kMrqcVirtualization) != kMrqcVirtualization)
      ProgramPoolsAndAddresses(Handle, Count);
    EnabledVirtualFunctions = Count;
  } else {
    Disable(Handle, Config);
    EnabledVirtualFunctions = 0;
  }
  AdlOsFreeMemory(Config, __FILE__, __LINE__);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetVirtualDeviceInfo(AdlAdapterHandle *Handle, void *Locations, uint32_t *Count) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t OffsetAndStride = 0;
  (void)AdlReadPciConfig32(Handle->DeviceLocation, ADL_XARN_SRIOV_OFFSET_STRIDE / 4, &OffsetAndStride);
  const uint32_t Parent = Handle->DeviceLocation.LocationWord;
  AdlDeviceLocation *Out = (AdlDeviceLocation *)Locations;
  // Only a location that leads back to its own VF number is a VF's: the 7-bit field wraps.
  uint32_t Listed = 0;
  for (uint32_t Vf = 0; Vf < EnabledVirtualFunctions; ++Vf) {
    const AdlDeviceLocation Location = VfLocation(Parent, OffsetAndStride, Vf);
    if (_AdlXarnGetVfSlotFromLocation(Location) - ADL_XARN_VF_SLOT_BASE != Vf) continue;
    if (Out != nullptr) Out[Listed] = Location;
    ++Listed;
  }
  *Count = Listed;
  if (Out == nullptr) return _AdlXarnError(ADL_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *Address, uint32_t Index) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Address == nullptr) return ADL_INVALID_PARAMETER;
  uint8_t Copy[ADL_MAC_ADDRESS_SIZE];
  std::memcpy(Copy, Address, sizeof(Copy));
  return xarn_set_rar(_AdlXarnHw(Handle), Index, Copy, 0, 1) == XARN_SUCCESS ? ADL_SUCCESS : ADL_INVALID_PARAMETER;
}

AdlStatus _AdlXarnGetReceiveAddress(AdlAdapterHandle *Handle, uint32_t Index, uint8_t *Address, uint64_t *Pool,
                                    uint8_t *Valid) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Index >= AdlGetReceiveAddressCount(Handle)) return ADL_INVALID_PARAMETER;
  const uint32_t Base = (Index < kLowEntries ? kRalLow : kRalHigh) + kRalStride * Index;
  const uint32_t Low = _AdlXarnReadMac32(Handle, Base), High = _AdlXarnReadMac32(Handle, Base + 4);
  if (Address != nullptr) {
    std::memcpy(Address, &Low, 4);
    Address[4] = (uint8_t)High;
    Address[5] = (uint8_t)(High >> 8);
  }
  if (Valid != nullptr) *Valid = (High & kRahValid) ? 1 : 0;
  if (Pool != nullptr) {
    if (_AdlXarnType(Handle) == ADL_XARN_XVAM) {
      *Pool = (High >> kRahPoolShift) & kRahPoolMask;
    } else {
      const uint32_t At = kPoolSelect + kPoolSelectStride * Index;
      *Pool = (uint64_t)_AdlXarnReadMac32(Handle, At + 4) << 32 | _AdlXarnReadMac32(Handle, At);
    }
  }
  // A read entry is a success: only an index past the table is a bad parameter.
  return ADL_SUCCESS;
}
