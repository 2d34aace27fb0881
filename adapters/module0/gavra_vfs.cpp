// The physical function's side of SR-IOV on the gigabit server part: switching its virtual
// functions on through the SR-IOV capability, giving each VF its station address and pool,
// listing where the VFs sit, and the mailbox to each of them.
//
// The VF registers sit behind the VF BARs the firmware assigned in the capability; the PF's own
// BARs are never touched, and without a VF BAR 0 there is nothing to switch on.
#include <cstring>

#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_vfs.h"
#include "controller/gavra/gavra_mbx.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "platform/pci_location.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/pciexp_i.h"

namespace {

// The SR-IOV capability in the PF's configuration space.
constexpr uint32_t kConfigBytes = 4096;
// Byte offsets of the SR-IOV capability header and registers; kCapability must hold the SR-IOV ID
// before any of the others is used.
constexpr uint32_t kCapability = 0x160, kControl = 0x168, kTotalVfsDword = 0x16C, kNumVfs = 0x170;
constexpr uint32_t kOffsetAndStride = 0x174, kVfBar0 = 0x184;
constexpr uint32_t kCapabilityIdMask = 0xFFFF, kSriovCapabilityId = 0x0010;
// kVfMemoryAndAri is written before kVfEnable, with kEnableWaitMs between the two writes.
constexpr uint32_t kVfEnable = 0x1, kVfMemoryAndAri = 0x18;
// Only the low four bits of NumVFs are compared and reported, so at most 15 VFs show as set.
constexpr uint32_t kNumVfsMask = 0xFFFF, kNumVfsUsed = 0xF;
constexpr uint32_t kEnableWaitMs = 5;

// Registers the enabling sets.
constexpr uint32_t kMultipleQueueControl = 0x5818, kMultipleQueueKept = 0x7, kMultipleQueueVirtualization = 0x3;
// 16 receive address entries over 8 pools: entry N belongs to VF N % 8 and gets pool bit 1 << (18
// + VF) in its high register; e.g. entry 11 is VF 3, bit 21.
constexpr uint32_t kReceiveAddressEntries = 16, kVfPools = 8, kPoolShift = 18;
constexpr uint32_t kVirtualizationControl = 0x5B00, kVirtualizationEnable = 0x1;
constexpr uint32_t kExtendedControl = 0x18, kExtendedControlVfBit = 0x4000;

// The VF's location.
constexpr uint8_t kVirtualFunctionFlag = 1;
// Written into the Module field of each VF location.
constexpr uint16_t kThisModule = 0;

// The mailbox.
constexpr uint32_t kMailboxCause = 0xC80, kMailboxPolls = 1000, kMailboxPollMs = 1;

// The flash limit shifted right by 16 gives the VF count the flash allows, and below 0x10000 it
// allows none; e.g. a limit of 0x80000 allows 8.
constexpr uint32_t kSupportedVfsShift = 16, kFlashForVfsShift = 16, kSmallestFlashForVfs = 0x10000;

// Config offsets are byte offsets; memcpy reads the dword at any alignment.
uint32_t Dword(const uint8_t *Config, uint32_t Offset) {
  uint32_t Value = 0;
  std::memcpy(&Value, Config + Offset, sizeof(Value));
  return Value;
}

AdlStatus Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  // AdlWritePciConfig32 takes a dword index, so byte offset 0x168 becomes index 0x5A.
  return AdlWritePciConfig32(Handle->DeviceLocation, Offset / 4, Value);
}

// Read-modify-write: bits outside Keep are cleared before Set is ORed in; the default Keep leaves
// every bit as read.
void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Keep = 0xFFFFFFFFu) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Offset, &Value);
  (void)AdlWriteMacRegister32(Handle, Offset, (Value & Keep) | Set);
}

// Every VF gets its own address in entries 0-7 and again in 8-15, each with its pool bit.
void ProgramVfAddresses(AdlAdapterHandle *Handle) {
  // The multiple queue register keeps only the bits under kMultipleQueueKept and gets
  // kMultipleQueueVirtualization.
  SetBits(Handle, kMultipleQueueControl, kMultipleQueueVirtualization, kMultipleQueueKept);
  uint8_t Parent[ADL_MAC_ADDRESS_SIZE] = {};
  (void)AdlReadAdapterMacAddress(Handle, Parent);
  for (uint32_t Entry = 0; Entry < kReceiveAddressEntries; ++Entry) {
    // Entries 8-15 repeat the addresses of entries 0-7, one per VF index 0-7.
    const uint32_t Vf = Entry % kVfPools;
    uint8_t Address[ADL_MAC_ADDRESS_SIZE] = {};
    (void)_AdlGenerateVfMacAddress(Parent, Vf, Address);
    (void)AdlSetReceiveAddress(Handle, Address, Entry);
    // The pool bit is ORed in, so pool bits already set in an entry stay.
    SetBits(Handle, ADL_GAVRA_RAH0 + 8 * Entry, 1u << (kPoolShift + Vf));
  }
  // Virtualization control and the extended control VF bit are set only after all 16 entries are
  // programmed.
  SetBits(Handle, kVirtualizationControl, kVirtualizationEnable);
  SetBits(Handle, kExtendedControl, kExtendedControlVfBit);
}

AdlStatus Timeout() { return _AdlGavraError(ADL_GAVRA_ERROR_TIMEOUT, "Timeout Error"); }

}  // namespace

// Reads the whole configuration space once, then for an SR-IOV function either sets NumVFs to
// Count and turns the VFs on, or turns them off and zeroes NumVFs; a function whose capability ID
// does not match returns success without any write.
AdlStatus _AdlGavraEnableVirtualDevices(AdlAdapterHandle *Handle, uint32_t Count, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  uint8_t *Config = static_cast<uint8_t *>(AdlOsAllocateMemory(kConfigBytes, __FILE__, __LINE__));
  if (Config == nullptr) return _AdlGavraError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  std::memset(Config, 0, kConfigBytes);
  // A configuration space that could not be read would look like a function without SR-IOV, and
  // the switch would answer success having done nothing.
  const AdlStatus Read = AdlReadPciConfigRange(Handle->DeviceLocation, 0, kConfigBytes, Config);
  if (Read != ADL_SUCCESS) {
    AdlOsFreeMemory(Config, __FILE__, __LINE__);
    return Read;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "_AdlGavraEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x%8.8x\n",
                Dword(Config, kCapability));
  AdlStatus Status = ADL_SUCCESS;
  const uint32_t Control = Dword(Config, kControl), NumVfs = Dword(Config, kNumVfs);
  if ((Dword(Config, kCapability) & kCapabilityIdMask) != kSriovCapabilityId) {
    // Not an SR-IOV function: nothing to switch.
  } else if (Enable != 0) {
    // A zero VF BAR 0 means no VF memory was assigned, so enabling is refused as unavailable.
    if (Dword(Config, kVfBar0) == 0) {
      Status = _AdlGavraError(ADL_GAVRA_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
    } else {
      // NumVFs is rewritten, keeping its upper bits, only when Count differs from the low four
      // bits now set; the addresses are programmed either way, so e.g. Count 4 with NumVFs 4 goes
      // straight to them.
      if (Count != (NumVfs & kNumVfsUsed)) {
        (void)Write(Handle, kNumVfs, (NumVfs & ~kNumVfsMask) | (Count & kNumVfsMask));
        (void)Write(Handle, kControl, Control | kVfMemoryAndAri);
        (void)AdlOsDelayMilliseconds(kEnableWaitMs);
        (void)Write(Handle, kControl, Control | kVfMemoryAndAri | kVfEnable);
      }
      ProgramVfAddresses(Handle);
    }
  } else {
    (void)Write(Handle, kControl, Control & ~kVfEnable);
    (void)Write(Handle, kNumVfs, NumVfs & ~kNumVfsMask);
  }
  // The configuration copy is freed on every path past the read, whatever the status.
  AdlOsFreeMemory(Config, __FILE__, __LINE__);
  return Status;
}

// *Count gets the VF count even when Locations is null, which then returns not-enough-space;
// Locations must have room for that many entries.
AdlStatus _AdlGavraGetVirtualDeviceInfo(AdlAdapterHandle *Handle, void *Locations, uint32_t *Count) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t NumVfs = 0;
  (void)AdlReadPciConfig32(Handle->DeviceLocation, kNumVfs / 4, &NumVfs);
  *Count = NumVfs & kNumVfsUsed;
  if (Locations == nullptr) return _AdlGavraError(ADL_GAVRA_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  AdlDeviceLocation *Out = static_cast<AdlDeviceLocation *>(Locations);
  const uint32_t Parent = Handle->DeviceLocation.LocationWord;
  // A VF's routing ID is the PF's plus the First VF offset plus the stride for each VF before it.
  const uint32_t ParentRoutingId = static_cast<uint32_t>(ADL_LOCATION_BUS(Parent)) << 8 |
                                   static_cast<uint32_t>(ADL_LOCATION_DEVICE(Parent)) << 3 |
                                   ADL_LOCATION_FUNCTION(Parent);
  for (uint32_t Vf = 0; Vf < *Count; ++Vf) {
    // The offset and stride dword is read again for each VF; its low half is the First VF offset
    // and its high half the stride.
    uint32_t OffsetAndStride = 0;
    (void)AdlReadPciConfig32(Handle->DeviceLocation, kOffsetAndStride / 4, &OffsetAndStride);
    // e.g. a PF at bus 3, device 0, function 0 has routing ID 0x300; with offset 0x80 and stride
    // 2, VF 1 is 0x300 + 0x80 + 2 = 0x382, which is bus 3, device 16, function 2.
    const uint32_t RoutingId = ParentRoutingId + (OffsetAndStride & 0xFFFF) + Vf * (OffsetAndStride >> 16);
    AdlDeviceLocation &Location = Out[Vf];
    std::memset(&Location, 0, sizeof(Location));
    Location.LocationWord =
        ADL_LOCATION_WORD(ADL_LOCATION_SEGMENT(Parent), (RoutingId >> 8) & 0xFF, (RoutingId >> 3) & 0x1F, RoutingId & 0x7);
    // Each location is zeroed first, then tagged as a full location that names the PF and is
    // marked as a virtual function.
    Location.Tag = ADL_FULL_LOCATION_TAG;
    Location.Device.Virtual.ParentLocation = Parent;
    Location.Device.Virtual.Module = kThisModule;
    Location.Device.Virtual.VirtualFunction = kVirtualFunctionFlag;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetPciConfigExtension(AdlAdapterHandle *Handle, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Only ADL_GAVRA_GVPO answers; the value is the raw dword at the NumVFs offset.
  if (_AdlGavraType(Handle) != ADL_GAVRA_GVPO) return ADL_INVALID_PARAMETER;
  return AdlReadPciConfig32(Handle->DeviceLocation, kNumVfs / 4, Value);
}

uint32_t _AdlGavraGetNumOfSupportedVfs(AdlAdapterHandle *Handle) {
  // The supported count is the smaller of TotalVFs, the upper half of the dword at kTotalVfsDword,
  // and what the flash limit allows; e.g. TotalVFs 8 with a 0x40000 limit gives 4. Other parts and
  // invalid handles give 0.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || _AdlGavraType(Handle) != ADL_GAVRA_GVPO) return 0;
  uint32_t Dword = 0;
  (void)AdlReadPciConfig32(Handle->DeviceLocation, kTotalVfsDword / 4, &Dword);
  const uint32_t Total = Dword >> kSupportedVfsShift;
  const uint32_t Limit = _AdlGavraGetEepromFlashSizeLimit(Handle);
  uint32_t ByFlash = Limit >> kFlashForVfsShift;
  if (Limit < kSmallestFlashForVfs) {
    ByFlash = 0;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", " _AdlGavraGetNumOfSupportedVfs: Flash did not have any memory for VFs.");
  }
  return ByFlash < Total ? ByFlash : Total;
}

AdlStatus _AdlGavraSendMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlGavraMailboxMessage *Record = static_cast<AdlGavraMailboxMessage *>(Message);
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  // Any nonzero return from gavra_write_mbx is reported as a time-out.
  if (gavra_write_mbx(_AdlGavraHw(Handle), Record->Words, Record->WordCount, Record->VfNumber) != 0) return Timeout();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReceiveMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlGavraMailboxMessage *Record = static_cast<AdlGavraMailboxMessage *>(Message);
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  // Polls the mailbox cause register up to 1000 times, 1 ms apart, for the VF's bit, then reads
  // the message; the bit is VfNumber % 32, so VF 33 waits on bit 1.
  for (uint32_t Poll = 0; Poll < kMailboxPolls; ++Poll) {
    uint32_t Cause = 0;
    (void)AdlReadMacRegister32(Handle, kMailboxCause, &Cause);
    if (Cause & (1u << (Record->VfNumber % 32))) {
      return gavra_read_mbx(_AdlGavraHw(Handle), Record->Words, Record->WordCount, Record->VfNumber) == 0 ? ADL_SUCCESS
                                                                                                           : Timeout();
    }
    (void)AdlOsDelayMilliseconds(kMailboxPollMs);
  }
  return Timeout();
}
