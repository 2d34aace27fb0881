/*
 * Enumerates PCI functions through the firmware's PCI I/O protocol handles and turns their
 * configuration headers into packed device records. Locations come from
 * _AdlEnumeratePciIoLocations, which is used in two passes: a null array only reports the count,
 * with the not-enough-space status, and then an allocated array is filled. Device information is
 * read through the location's own protocol or by per-module virtual handlers. It is then
 * overridden by any matching row of the shared replacement-ID table that AdlSetVirtualDeviceId
 * writes. The lookups match enumerated locations by location fields, slot fields or header IDs,
 * and free the list they allocate.
 */
#include "platform/adl_enumerate.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/device_i.h"

namespace {

// Not const, because the boot services take the GUID through a non-const pointer.
EFI_GUID kPciIoGuid = EFI_PCI_IO_PROTOCOL_GUID;

// Sixteen dwords: the first 64 bytes of configuration space, which is what PCI_DEVICE holds.
constexpr uint32_t kHeaderDwords = 16;
// Bus, device, function and segment of a location word; bits 16-23 are not part of it.
constexpr uint32_t kLocationFields = 0xFF00FFFFu;
// Bus, device and function only: the slot word of a PCI Express lookup carries no segment.
constexpr uint32_t kSlotFields = 0x0000FFFFu;
// BAR decoding: bit 0 set marks I/O, and the low four flag bits are cleared from every address.
// Bits 1 and 2 equal to 2 mark a 64-bit memory BAR.
constexpr uint32_t kBarLowBits = 0xFu;
constexpr uint32_t kIoBarBit = 0x1u;
constexpr uint32_t kMemoryTypeShift = 1;
constexpr uint32_t kMemoryTypeMask = 0x3u;
constexpr uint32_t kMemoryType64 = 2;
// Module numbers that AdlGetDeviceInformation dispatches on for virtual functions.
constexpr uint16_t kVirtualModuleGigabit = 0;
constexpr uint16_t kVirtualModuleTenGigabit = 3;

// Built fresh on each call; AdlGetPciDeviceCount compares the not-enough-space status by value.
AdlStatus NotAValidSlot() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4006, "Not a valid PCI slot"); }
AdlStatus NotEnoughSpace() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x0002, "Not enough space"); }

// Reads at byte offsets of the configuration layout. The memcpy keeps word reads free of alignment
// demands.
uint8_t HeaderByte(const uint32_t *Header, uint32_t Offset) { return ((const uint8_t *)Header)[Offset]; }
uint16_t HeaderWord(const uint32_t *Header, uint32_t Offset) {
  uint16_t Value;
  memcpy(&Value, (const uint8_t *)Header + Offset, sizeof(Value));
  return Value;
}

// Zeroes the record first, so BarCount starts at 0 and unused BAR entries stay zero. It then
// copies the ID fields from their configuration offsets and packs the BARs to the front.
void FillRecord(const uint32_t *Header, const AdlDeviceLocation &Location, ADL_DEVICE *Device) {
  memset(Device, 0, sizeof(*Device));
  Device->Signature = ADL_DEVICE_SIGNATURE;
  Device->VendorId = HeaderWord(Header, 0x00);
  Device->DeviceId = HeaderWord(Header, 0x02);
  Device->SubsystemId = HeaderWord(Header, 0x2E);
  Device->SubsystemVendorId = HeaderWord(Header, 0x2C);
  Device->RevisionId = HeaderByte(Header, 0x08);
  Device->BaseClass = HeaderByte(Header, 0x0B);
  Device->SubClass = HeaderByte(Header, 0x0A);
  Device->ConfigurationRead = 1;
  Device->InterruptLine = HeaderByte(Header, 0x3C);
  // The record is packed: its location is copied, never referenced.
  memcpy(&Device->Location, &Location, sizeof(Location));
  const uint32_t *Bars = Header + 4;
  for (uint32_t Index = 0; Index < ADL_MAX_BARS; Index++) {
    uint32_t Value = Bars[Index];
    // Zero registers are skipped, so entry N is the N-th nonzero register, not register N.
    if (Value == 0) {
      continue;
    }
    AdlBarEntry &Entry = Device->Bars[Device->BarCount];
    if (Value & kIoBarBit) {
      Entry.Type = ADL_BAR_TYPE_IO;
      Entry.Address = Value & ~kBarLowBits;
    } else {
      Entry.Type = ADL_BAR_TYPE_MEMORY;
      Entry.Address = Value & ~kBarLowBits;
      // A 64-bit BAR takes the next register as its high half; only even registers start one.
      bool Wide = ((Value >> kMemoryTypeShift) & kMemoryTypeMask) == kMemoryType64;
      // For example, register 0 = 0xF000000C (type bits 10) and register 1 = 0x1 give address
      // 0x1F0000000, and register 1 is consumed. A 64-bit type in an odd register keeps only its
      // low half.
      if (Wide && Index % 2 == 0 && Index + 1 < ADL_MAX_BARS) {
        Entry.Address |= (uint64_t)Bars[Index + 1] << 32;
        Index++;
      }
    }
    Device->BarCount++;
  }
}

// The enumeration's list for the lookups: counted, allocated and filled. Null when there is
// nothing to look at (no handle, no memory, or the enumeration refused).
AdlDeviceLocation *EnumeratedList(AdlStatus (*Enumerate)(AdlDeviceLocation *, uint32_t *), uint32_t *Count) {
  *Count = 0;
  // The sizing pass passes a null array. EnumerateForCaller turns its not-enough-space status into
  // success whenever the count is nonzero, and a zero count yields null instead of an empty
  // allocation.
  if (Enumerate(nullptr, Count) != ADL_SUCCESS || *Count == 0) {
    return nullptr;
  }
  AdlDeviceLocation *List =
      (AdlDeviceLocation *)AdlOsAllocateMemory(*Count * (uint32_t)sizeof(AdlDeviceLocation), __FILE__, __LINE__);
  if (List == nullptr) {
    return nullptr;
  }
  if (Enumerate(List, Count) != ADL_SUCCESS) {
    AdlOsFreeMemory(List, __FILE__, __LINE__);
    return nullptr;
  }
  return List;
}

AdlStatus EnumerateForCaller(AdlDeviceLocation *Locations, uint32_t *Count) {
  if (Count == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = _AdlEnumeratePciIoLocations(Locations, Count);
  // Success whenever any handle exists, which is what lets the sizing call pass. With no handles
  // and a failing status, that status is returned.
  if (Status == ADL_SUCCESS || *Count > 0) {
    return ADL_SUCCESS;
  }
  return Status;
}

}  // namespace

AdlStatus _AdlEnumeratePciIoLocations(AdlDeviceLocation *Locations, uint32_t *Count) {
  EFI_BOOT_SERVICES *BootServices = AdlOsGlobals.BootServices;
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  // On failure, *Count is left untouched and the firmware status is returned as the library
  // status. On success, the handle array comes from pool memory and is freed at the end.
  EFI_STATUS Located = BootServices->LocateHandleBuffer(ByProtocol, &kPciIoGuid, nullptr, &HandleCount, &Handles);
  if (EFI_ERROR(Located)) {
    return (AdlStatus)Located;
  }
  AdlStatus Result = ADL_SUCCESS;
  if (Locations != nullptr) {
    // The caller's count is the room its array has.
    UINTN Room = *Count < HandleCount ? *Count : HandleCount;
    for (UINTN Index = 0; Index < Room; Index++) {
      EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
      if (EFI_ERROR(BootServices->OpenProtocol(Handles[Index], &kPciIoGuid, (void **)&PciIo, AdlOsGlobals.ImageHandle,
                                               nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
        // A handle whose protocol cannot be opened leaves its slot as the caller left it, so slots
        // stay aligned with handle indexes.
        continue;
      }
      UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
      PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function);
      AdlDeviceLocation &Entry = Locations[Index];
      Entry.LocationWord = ADL_LOCATION_WORD(Segment, Bus, Device, Function);
      // The full tag marks a location that carries its protocol pointer. The lookups and the
      // protocol read in AdlGetDeviceInformation accept only such entries.
      Entry.Tag = ADL_FULL_LOCATION_TAG;
      Entry.Device.PciIo = PciIo;
      Result = ADL_SUCCESS;
    }
  }
  *Count = (uint32_t)HandleCount;
  // *Count always receives the total handle count; a null array reports it with the
  // not-enough-space status.
  if (Locations == nullptr) {
    Result = NotEnoughSpace();
  }
  BootServices->FreePool(Handles);
  return Result;
}

AdlStatus AdlEnumeratePciDevices(AdlDeviceLocation *Locations, uint32_t *Count) {
  return EnumerateForCaller(Locations, Count);
}

// A second entry of its own for the PCI Express slot lookup.
AdlStatus _AdlEnumeratePciDevices(AdlDeviceLocation *Locations, uint32_t *Count) {
  return EnumerateForCaller(Locations, Count);
}

uint32_t AdlGetPciDeviceCount(void) {
  uint32_t Count = 0;
  // Only the sizing status shows that the count was filled. Any other status, a firmware error
  // included, counts as no devices.
  if (_AdlEnumeratePciIoLocations(nullptr, &Count) != NotEnoughSpace()) {
    return 0;
  }
  return Count;
}

AdlStatus _AdlGetDeviceInformationFromPciIo(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  EFI_PCI_IO_PROTOCOL *PciIo = (EFI_PCI_IO_PROTOCOL *)Location.Device.PciIo;
  uint32_t Header[kHeaderDwords];
  // Reads 16 dwords from offset 0 through the location's own protocol, so the location must carry
  // a usable protocol pointer.
  if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0, kHeaderDwords, Header))) {
    return ADL_INVALID_PARAMETER;
  }
  FillRecord(Header, Location, Device);
  return ADL_SUCCESS;
}

AdlStatus _AdlGetDeviceInformationFromConfig(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  uint32_t Header[kHeaderDwords];
  // The record is filled only on success and is left as it was otherwise.
  AdlStatus Status = _AdlOsReadPciConfigSpace(Location, Header, kHeaderDwords);
  if (Status == ADL_SUCCESS) {
    FillRecord(Header, Location, Device);
  }
  return Status;
}

AdlStatus AdlGetDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  if (Device == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = ADL_INVALID_PARAMETER;
  // Virtual functions go to per-module handlers. Any other module number keeps the
  // invalid-parameter status.
  if (Location.Device.Virtual.VirtualFunction == 1) {
    if (Location.Device.Virtual.Module == kVirtualModuleGigabit) {
      Status = Module0GetVirtualDeviceInformation(Location, Device);
    } else if (Location.Device.Virtual.Module == kVirtualModuleTenGigabit) {
      Status = Module3GetVirtualDeviceInformation(Location, Device);
    }
  } else if (Location.Tag == ADL_FULL_LOCATION_TAG && Location.Device.PciIo != nullptr) {
    // Only a full location carries the protocol to read through.
    Status = _AdlGetDeviceInformationFromPciIo(Location, Device);
  }
  // The replacement lookup runs whatever the read returned. A matching row overrides the device ID
  // and, unless the vendor is ADL_VENDOR_KEEPS_ID, the vendor ID. The status returned stays the
  // read's.
  uint16_t DeviceId = 0;
  if (AdlGetVirtualDeviceId(&Location, &DeviceId) == ADL_SUCCESS) {
    Device->DeviceId = DeviceId;
    if (Device->VendorId != ADL_VENDOR_KEEPS_ID) {
      Device->VendorId = ADL_VENDOR_REPLACEMENT;
    }
  }
  return Status;
}

// The location is copied out of the packed record before the header is reread from configuration
// space.
AdlStatus _AdlReadDeviceInfoHeader(const ADL_DEVICE *Device, PCI_DEVICE *Header) {
  AdlDeviceLocation Location;
  memcpy(&Location, &Device->Location, sizeof(Location));
  return _AdlOsReadPciConfigSpace(Location, Header->Dwords, kHeaderDwords);
}

AdlStatus AdlGetPciDeviceFromDeviceInfo(const ADL_DEVICE *Device, PCI_DEVICE *Header) {
  // Only records carrying the signature that FillRecord writes are read.
  if (Device == nullptr || Header == nullptr || !AdlIsAdlDevice(Device)) {
    return ADL_INVALID_PARAMETER;
  }
  return _AdlReadDeviceInfoHeader(Device, Header);
}

// Checks the first four bytes of any record; memcpy avoids alignment demands on the untyped
// pointer.
bool AdlIsAdlDevice(const void *Record) {
  if (Record == nullptr) {
    return false;
  }
  uint32_t Signature;
  memcpy(&Signature, Record, sizeof(Signature));
  return Signature == ADL_DEVICE_SIGNATURE;
}

bool AdlIsEnumeratedLocation(const AdlDeviceLocation *Location) {
  return Location != nullptr && Location->Tag == ADL_FULL_LOCATION_TAG;
}

AdlStatus AdlResolveDeviceLocation(const AdlDeviceLocation *Location, AdlDeviceLocation *Resolved) {
  if (Location == nullptr || Resolved == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  // An enumerated location already carries its protocol and is returned as it is.
  if (AdlIsEnumeratedLocation(Location)) {
    *Resolved = *Location;
    return ADL_SUCCESS;
  }
  AdlStatus Status = NotAValidSlot();
  // Sizing here goes through AdlGetPciDeviceCount, and filling then goes through
  // AdlEnumeratePciDevices.
  uint32_t Count = AdlGetPciDeviceCount();
  if (Count == 0) {
    return Status;
  }
  AdlDeviceLocation *List =
      (AdlDeviceLocation *)AdlOsAllocateMemory(Count * (uint32_t)sizeof(AdlDeviceLocation), __FILE__, __LINE__);
  if (List == nullptr) {
    return Status;
  }
  if (AdlEnumeratePciDevices(List, &Count) == ADL_SUCCESS) {
    for (uint32_t Index = 0; Index < Count; Index++) {
      // Segment, bus, device and function must match, and bits 16 to 23 are ignored. For example,
      // 0x01030008 and 0x01770008 both mask to 0x01000008.
      if (List[Index].Tag == ADL_FULL_LOCATION_TAG &&
          (List[Index].LocationWord & kLocationFields) == (Location->LocationWord & kLocationFields)) {
        *Resolved = List[Index];
        Status = ADL_SUCCESS;
        break;
      }
    }
  }
  AdlOsFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

AdlStatus AdlFindDeviceLocationByIds(const PCI_DEVICE *Header, AdlDeviceLocation *Resolved) {
  if (Header == nullptr || Resolved == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = NotAValidSlot();
  uint32_t Count = 0;
  AdlDeviceLocation *List = EnumeratedList(AdlEnumeratePciDevices, &Count);
  if (List == nullptr) {
    return Status;
  }
  const uint32_t *Wanted = Header->Dwords;
  for (uint32_t Index = 0; Index < Count; Index++) {
    ADL_DEVICE Device;
    // The scan stops at the first record that cannot be read, so devices after it are not
    // compared.
    if (AdlGetDeviceInformation(List[Index], &Device) != ADL_SUCCESS) {
      break;
    }
    // Device, vendor, subsystem vendor, subsystem and revision must all match. The record compared
    // already carries any replacement IDs.
    if (Device.DeviceId == HeaderWord(Wanted, 0x02) && Device.VendorId == HeaderWord(Wanted, 0x00) &&
        Device.SubsystemVendorId == HeaderWord(Wanted, 0x2C) && Device.SubsystemId == HeaderWord(Wanted, 0x2E) &&
        Device.RevisionId == HeaderByte(Wanted, 0x08)) {
      *Resolved = List[Index];
      Status = ADL_SUCCESS;
      break;
    }
  }
  AdlOsFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

AdlStatus AdlGetDeviceLocationFromPciExpressSlot(uint32_t LocationWord, AdlDeviceLocation *Resolved) {
  AdlStatus Status = NotAValidSlot();
  if (Resolved == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  uint32_t Count = 0;
  AdlDeviceLocation *List = EnumeratedList(_AdlEnumeratePciDevices, &Count);
  if (List == nullptr) {
    return Status;
  }
  for (uint32_t Index = 0; Index < Count; Index++) {
    // Only the low 16 bits are compared, so a slot matches on any segment. For example, 0x02000310
    // matches 0x00000310, and the first match in enumeration order wins.
    if (List[Index].Tag == ADL_FULL_LOCATION_TAG &&
        (List[Index].LocationWord & kSlotFields) == (LocationWord & kSlotFields)) {
      *Resolved = List[Index];
      Status = ADL_SUCCESS;
      break;
    }
  }
  AdlOsFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

AdlStatus AdlGetDeviceInfoLocation(const ADL_DEVICE *Device, AdlDeviceLocation *Location) {
  if (Device == nullptr || Location == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  if (!AdlIsAdlDevice(Device)) {
    return NotAValidSlot();
  }
  // Copied with memcpy because the record is packed.
  memcpy(Location, &Device->Location, sizeof(*Location));
  return ADL_SUCCESS;
}

uint64_t AdlGetDeviceBarAddress(const ADL_DEVICE *Device, uint32_t Index, uint32_t Type) {
  if (!AdlIsAdlDevice(Device)) {
    return 0;
  }
  // Capped at six so a count larger than the array indexes no further than its last entry.
  uint32_t Entries = Device->BarCount < ADL_MAX_BARS ? Device->BarCount : ADL_MAX_BARS;
  uint32_t Seen = 0;
  // Index counts only entries of the wanted type. For example, with entries memory, I/O, memory,
  // memory index 1 returns the third entry's address; 0 means none was found.
  for (uint32_t Entry = 0; Entry < Entries; Entry++) {
    if (Device->Bars[Entry].Type != Type) {
      continue;
    }
    if (Seen == Index) {
      return Device->Bars[Entry].Address;
    }
    Seen++;
  }
  return 0;
}

AdlStatus AdlSetVirtualDeviceId(const AdlDeviceLocation *Location, uint16_t DeviceId, void *Record) {
  if (Location == nullptr || DeviceId == 0) {
    return ADL_INVALID_PARAMETER;
  }
  AdlVirtualDeviceIdRow *Row = nullptr;
  for (AdlVirtualDeviceIdRow &Candidate : AdlVirtualDeviceIdTable) {
    // Takes the first row that is free or already holds the same location fields. Rows match on
    // the masked fields here, while AdlGetVirtualDeviceId compares eight raw bytes.
    if (Candidate.DeviceId == 0 ||
        (Candidate.Location.LocationWord & kLocationFields) == (Location->LocationWord & kLocationFields)) {
      Row = &Candidate;
      break;
    }
  }
  if (Row == nullptr) {
    // Every one of the 128 rows holds another location.
    return NotEnoughSpace();
  }
  Row->DeviceId = DeviceId;
  Row->Location = *Location;
  // A signed device record gets the same override that AdlGetDeviceInformation applies. Anything
  // else is treated as a raw header, with the vendor written at offset 0 and the device at offset
  // 2.
  if (Record != nullptr) {
    if (AdlIsAdlDevice(Record)) {
      ADL_DEVICE *Device = (ADL_DEVICE *)Record;
      Device->DeviceId = DeviceId;
      if (Device->VendorId != ADL_VENDOR_KEEPS_ID) {
        Device->VendorId = ADL_VENDOR_REPLACEMENT;
      }
    } else {
      uint16_t Vendor = ADL_VENDOR_REPLACEMENT;
      memcpy((uint8_t *)Record + 0x00, &Vendor, sizeof(Vendor));
      memcpy((uint8_t *)Record + 0x02, &DeviceId, sizeof(DeviceId));
    }
  }
  return ADL_SUCCESS;
}
