/*
 * Implements the adapter library's services. DMA buffers are allocated and freed through the OS
 * layer. The PCI command register is updated, firmware-environment hooks are forwarded, device IDs
 * in a PCI configuration image are matched and overridden, and handle fields are read. The
 * information calls write neutral defaults when the module's operation record lacks an entry.
 * Calls that take a handle check it with AdlIsHandleValid, except the DMA pair, which only test it
 * for null. Apart from the handle, the only shared state is AdlLastDmaAllocationLine, which every
 * DMA allocation reads and updates.
 */
#include "src/device_services.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/efi/efidevice_i.h"

// Each allocation compares its Line against this value, so the caller trace prints only when the
// calling line changes. Ten allocations in a loop from one line print it once.
uint32_t AdlLastDmaAllocationLine;

namespace {

// The status-producing getters build this before they test the handle, and every caller in this
// file gets the same message text.
AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

// __LINE__ here is the line of this helper, so every failed check in this file reports this file
// and this one location, whichever entry point made it.
bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

// Device IDs the library recognises for itself, whatever module drives them.
constexpr uint16_t kListedDeviceIds[] = {0x1014, 0x1078, 0x1209, 0x2459, 0x245D, 0};

// An override field holding all ones keeps the image's own value. The 8-bit form serves the
// one-byte revision field.
constexpr uint16_t kAllOnes16 = 0xFFFFu;
constexpr uint8_t kAllOnes8 = 0xFFu;

// memcpy reads the two bytes at any offset without an alignment requirement. The bytes are taken
// as stored and read in host byte order.
uint16_t ImageWord(const PCI_DEVICE *Image, uint32_t Offset) {
  uint16_t Value;
  memcpy(&Value, (const uint8_t *)Image + Offset, sizeof(Value));
  return Value;
}

// Mirror of ImageWord. It writes the two bytes in host byte order at any offset.
void PutImageWord(PCI_DEVICE *Image, uint32_t Offset, uint16_t Value) {
  memcpy((uint8_t *)Image + Offset, &Value, sizeof(Value));
}

}  // namespace

// DMA memory.

void *AdlAllocateDmaMemory(AdlAdapterHandle *Handle, uint32_t Size, uint32_t Alignment, uint64_t *PhysicalAddress,
                           const char *File, uint32_t Line) {
  // A null handle returns null without tracing. A null PhysicalAddress is redirected to a local,
  // so the physical address is computed and then discarded.
  if (Handle == nullptr) return nullptr;
  uint64_t Local = 0;
  if (PhysicalAddress == nullptr) PhysicalAddress = &Local;
  if (Line != AdlLastDmaAllocationLine) {
    AdlDebugPrint(ADL_DEBUG_MASK_DMA, "Device DMA memory allocation called from file %s line %d\n",
                  File == nullptr ? "" : File, (int)Line);
    AdlLastDmaAllocationLine = Line;
  }
  // Physical and virtual addresses are the same in this environment.
  const uint64_t Address = _AdlOsAllocateDmaBuffer(Handle, Size, Alignment, PhysicalAddress);
  // The OS layer signals failure with address 0, and the caller then gets null.
  if (Address == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_DMA, "%s", "Allocation failed\n");
    return nullptr;
  }
  void *Virtual = (void *)(uintptr_t)Address;
  // The physical address is printed as two 32-bit halves, so 0x123456000 appears as
  // 0x00000001'23456000.
  AdlDebugPrint(ADL_DEBUG_MASK_DMA, "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: %d, Alignment: %d",
                (unsigned)(*PhysicalAddress >> 32), (unsigned)(*PhysicalAddress & 0xFFFFFFFFu), Virtual, (int)Size,
                (int)Alignment);
  return Virtual;
}

// A null handle or null address returns without any call. Otherwise the pointer is turned back
// into the integer address the OS layer handed out.
void AdlFreeDmaMemory(AdlAdapterHandle *Handle, void *VirtualAddress, const char *File, uint32_t Line) {
  if (Handle == nullptr || VirtualAddress == nullptr) return;
  AdlDebugPrint(ADL_DEBUG_MASK_DMA, "File %s, Line %d, Freeing virtual address %p\n", File == nullptr ? "" : File,
                (int)Line, VirtualAddress);
  _AdlOsFreeDmaBuffer(Handle, (uint64_t)(uintptr_t)VirtualAddress);
}

// PCI command register: configuration access failures are not reported, and a register that
// already has the bits is left alone.
AdlStatus AdlUpdatePciCommandRegister(const AdlDeviceLocation *Location, uint8_t EnableIoSpace) {
  if (Location == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Dword = 0;
  (void)AdlOsReadPciConfig32Masked(*Location, ADL_PCI_COMMAND_DWORD, ADL_PCI_COMMAND_BYTES, &Dword);
  // The masked read covers the low two bytes of dword 1. Old 0x0002 with EnableIoSpace 1 gives New
  // 0x0007 and one write. Old 0x0007 gives New 0x0007 and no write. Only the value 1 adds I/O
  // space; 2 leaves it off.
  const uint16_t Old = (uint16_t)Dword;
  uint16_t New = Old | ADL_PCI_COMMAND_MEMORY_SPACE | ADL_PCI_COMMAND_BUS_MASTER;
  if (EnableIoSpace == 1) New |= ADL_PCI_COMMAND_IO_SPACE;
  if (New != Old) {
    AdlDebugPrint(ADL_DEBUG_MASK_PCI_COMMAND, "Updating PCI command register to %04X.\n", (unsigned)New);
    (void)AdlOsWritePciConfig32Masked(*Location, ADL_PCI_COMMAND_DWORD, ADL_PCI_COMMAND_BYTES, New);
  }
  return ADL_SUCCESS;
}

// Firmware-environment hooks.

AdlStatus AdlEnableInterrupt(AdlAdapterHandle *Handle) {
  // An invalid handle becomes ADL_INVALID_PARAMETER here, not the invalid-handle status the
  // identity getters use.
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  return _AdlOsEnableInterrupt(Handle);
}

AdlStatus AdlDisableInterrupt(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  return _AdlOsDisableInterrupt(Handle);
}

// An invalid handle reads as no interrupt, the same answer as a quiet device.
bool AdlHasInterruptOccurred(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return false;
  return _AdlOsHasInterruptOccurred(Handle);
}

// Takes no handle and does no validation before asking the OS layer.
bool AdlIsDriverConnectionLost(void) { return _AdlOsIsDriverConnectionLost(); }

// Device identity.

bool AdlIsDeviceIdListed(const PCI_DEVICE *Image) {
  if (Image == nullptr) return false;
  const uint16_t DeviceId = ImageWord(Image, ADL_PCI_DEVICE_ID_OFFSET);
  // The scan stops at the zero terminator, so a device ID of 0 never matches.
  for (const uint16_t *Row = kListedDeviceIds; *Row != 0; ++Row) {
    if (*Row == DeviceId) return true;
  }
  return false;
}

// Every image is reported as not excluded. The image is never read, so null is accepted.
bool AdlIsDeviceIdExcluded(const PCI_DEVICE *Image) {
  (void)Image;
  return false;
}

AdlStatus AdlApplyDeviceIdOverride(PCI_DEVICE *Image, const AdlDeviceIds *Ids) {
  if (Image == nullptr || Ids == nullptr) return ADL_INVALID_PARAMETER;
  // An all-ones field keeps the image's own value.
  if (Ids->VendorId != kAllOnes16) PutImageWord(Image, ADL_PCI_VENDOR_ID_OFFSET, Ids->VendorId);
  if (Ids->DeviceId != kAllOnes16) PutImageWord(Image, ADL_PCI_DEVICE_ID_OFFSET, Ids->DeviceId);
  // The revision ID is one byte and is stored straight into the image.
  if (Ids->RevisionId != kAllOnes8) ((uint8_t *)Image)[ADL_PCI_REVISION_ID_OFFSET] = Ids->RevisionId;
  if (Ids->SubsystemVendorId != kAllOnes16) PutImageWord(Image, ADL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET, Ids->SubsystemVendorId);
  if (Ids->SubsystemId != kAllOnes16) PutImageWord(Image, ADL_PCI_SUBSYSTEM_ID_OFFSET, Ids->SubsystemId);
  return ADL_SUCCESS;
}

AdlStatus AdlGetDeviceIds(AdlAdapterHandle *Handle, AdlDeviceIds *Ids) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  // A bad handle returns the invalid-handle status, while a null Ids returns
  // ADL_INVALID_PARAMETER. Callers can tell the two causes apart.
  if (Ids == nullptr) return ADL_INVALID_PARAMETER;
  Ids->VendorId = Handle->VendorId;
  Ids->DeviceId = Handle->DeviceId;
  Ids->SubsystemVendorId = Handle->SubsystemVendorId;
  Ids->SubsystemId = Handle->SubsystemId;
  Ids->RevisionId = Handle->RevisionId;
  return ADL_SUCCESS;
}

AdlStatus AdlGetDeviceLocation(AdlAdapterHandle *Handle, AdlDeviceLocation *Location) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  if (Location == nullptr) return ADL_INVALID_PARAMETER;
  *Location = Handle->DeviceLocation;
  return ADL_SUCCESS;
}

// Handle fields.

AdlStatus AdlGetInitFlags(AdlAdapterHandle *Handle, uint32_t *InitFlags) {
  // InitFlags is tested first. With a null InitFlags, short-circuit evaluation skips
  // AdlIsHandleValid, so no handle check is logged.
  if (InitFlags == nullptr || !Valid(Handle)) return ADL_INVALID_PARAMETER;
  *InitFlags = Handle->InitFlags;
  return ADL_SUCCESS;
}

void *AdlGetAdapterInterface(AdlAdapterHandle *Handle) { return Valid(Handle) ? Handle->AdapterInterface : nullptr; }

AdlTransmitBufferPool *AdlGetTransmitBufferPool(AdlAdapterHandle *Handle) {
  return Valid(Handle) ? &Handle->TransmitBufferPool : nullptr;
}

AdlTransmitBufferEntry *AdlGetTransmitBufferEntry(AdlAdapterHandle *Handle, uint32_t Index) {
  if (!Valid(Handle)) return nullptr;
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  // A null entry array, an empty pool, and Index >= Count all give null. With Count 4, indexes 0
  // to 3 return entries and 4 returns null.
  if (Pool.Entries == nullptr || Pool.Count == 0 || Index >= Pool.Count) return nullptr;
  return &Pool.Entries[Index];
}

// Information with neutral defaults: no output is ever left undefined.

AdlStatus AdlGetMaxPacketSize(AdlAdapterHandle *Handle, uint32_t *MaxPacketSize) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle) || MaxPacketSize == nullptr) return Invalid;
  // The module only refreshes the field; its answer changes nothing.
  if (Handle->Operations.GetMaxPacketSize != nullptr) (void)Handle->Operations.GetMaxPacketSize(Handle);
  *MaxPacketSize = Handle->MaxPacketSize;
  return ADL_SUCCESS;
}

AdlStatus AdlGetMsixInfo(AdlAdapterHandle *Handle, uint32_t *VectorMask, uint64_t *TableAddress, uint32_t *TableOffset,
                         uint32_t *CapabilityOffset, uint8_t *Present) {
  if (VectorMask == nullptr || TableAddress == nullptr || TableOffset == nullptr || CapabilityOffset == nullptr ||
      Present == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  // Outputs are checked before the handle. On an invalid handle the outputs are left as passed;
  // zeros are written only when the entry is missing.
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetMsixInfo == nullptr) {
    *VectorMask = 0;
    *TableAddress = 0;
    *TableOffset = 0;
    *CapabilityOffset = 0;
    *Present = 0;
    return AdlNotImplemented();
  }
  return Handle->Operations.GetMsixInfo(Handle, VectorMask, TableAddress, TableOffset, CapabilityOffset, Present);
}

AdlStatus AdlGetMsiInfo(AdlAdapterHandle *Handle, uint32_t *CapabilityOffset, uint8_t *Present) {
  const AdlStatus Invalid = InvalidHandle();
  // The order here is outputs first, then handle. A null output with a bad handle therefore yields
  // ADL_INVALID_PARAMETER, not the invalid-handle status.
  if (CapabilityOffset == nullptr || Present == nullptr) return ADL_INVALID_PARAMETER;
  if (!Valid(Handle)) return Invalid;
  if (Handle->Operations.GetMsiInfo == nullptr) {
    *CapabilityOffset = 0;
    *Present = 0;
    return AdlNotImplemented();
  }
  return Handle->Operations.GetMsiInfo(Handle, CapabilityOffset, Present);
}

AdlStatus AdlGetSiliconInfo(AdlAdapterHandle *Handle, AdlSiliconInfo *Record) {
  if (!Valid(Handle) || Record == nullptr) return ADL_INVALID_PARAMETER;
  // The record is zeroed before the entry check, so a missing entry still leaves it all zero.
  memset(Record, 0, sizeof(*Record));
  if (Handle->Operations.GetSiliconInfo == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetSiliconInfo(Handle, Record);
}

AdlStatus AdlGetPoolConfiguration(AdlAdapterHandle *Handle, uint32_t *Value, uint32_t *Value2, uint8_t *Value3) {
  // An adapter without pools reports one pool, enabled.
  if (Value != nullptr) *Value = 1;
  if (Value2 != nullptr) *Value2 = 1;
  if (Value3 != nullptr) *Value3 = 1;
  // Each output is optional and gets 1 first. An invalid handle or a missing entry returns
  // ADL_SUCCESS with those defaults in place.
  if (!Valid(Handle) || Handle->Operations.GetPoolConfiguration == nullptr) return ADL_SUCCESS;
  return Handle->Operations.GetPoolConfiguration(Handle, Value, Value2, Value3);
}
