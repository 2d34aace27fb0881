/*
 * Reaches PCI configuration space through the firmware: below revision 1.10 through the Device I/O
 * protocol, from 1.10 on through the root bridge row whose segment and bus range hold the bus.
 * Each access is one register of one function, addressed as bus << 24 | device << 16 | function <<
 * 8 | register. The AdlOs entry points check the dword index (below 64) or byte offset (below 256)
 * and call the underscore helpers, which split masked writes into 16- or 8-bit accesses. Bus walks
 * set AdlOsGlobals.CurrentRootBridge to each row in turn, and capability searches follow the list
 * in a 256-byte header copy.
 */
#include "platform/pci_location.h"

#include <cstring>

#include "platform/adl_device.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/pciexp_i.h"

namespace {

constexpr uint32_t kConfigDwords = 64;
constexpr uint32_t kConfigBytes = 256;
constexpr uint32_t kAbsent = 0xFFFFFFFFu;
constexpr uint32_t kMultiFunction = 1u << 23;  // header type bit 7, in dword 3
constexpr uint16_t kCapabilityListBit = 1u << 4;
// A walk that finds nothing is repeated, up to five walks in all.
constexpr int kScanAttempts = 5;
// An acyclic list visits each of the 254 usable pointers at most once; more steps mean it loops.
constexpr int kMaxCapabilitySteps = 256;

enum : int { kWidth8 = 0, kWidth16 = 1, kWidth32 = 2 };

// Warnings count as success; EFI_NOT_READY, used below when no protocol is available, falls to the
// last case, "PCI Config is not available".
AdlStatus MapFirmwareStatus(EFI_STATUS Status) {
  if (!EFI_ERROR(Status)) {
    return ADL_SUCCESS;
  }
  if (Status == EFI_INVALID_PARAMETER) {
    return ADL_INVALID_PARAMETER;
  }
  if (Status == EFI_UNSUPPORTED) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4002, "Invalid PCI Slot");
  }
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4003, "PCI Config is not available");
}

// Several root bridges may share a segment, each decoding its own buses: the one whose range holds
// the bus answers for it. A bus no row decodes goes to the segment's first row, as before.
uint16_t RootBridgeForBus(uint8_t Segment, uint8_t Bus) {
  for (uint64_t Index = 0; Index < AdlOsGlobals.RootBridgeCount; Index++) {
    const AdlRootBridgeEntry &Row = AdlOsGlobals.RootBridges[Index];
    if (Row.Protocol->SegmentNumber == Segment && Row.FirstBus <= Bus && Bus <= Row.LastBus) {
      return (uint16_t)Index;
    }
  }
  // An unknown segment yields row 0 as well.
  return AdlOsFindRootBridgeIndex(Segment);
}

// One configuration access of the given width at a byte register of the location's function.
AdlStatus ConfigAccess(const AdlDeviceLocation &Location, uint32_t Register, int Width, bool Write, void *Buffer) {
  uint32_t Word = Location.LocationWord;
  // Bus 2, device 3, function 1, register 0x10 gives 0x02030110.
  uint64_t Address = (uint64_t)ADL_LOCATION_BUS(Word) << 24 | (uint64_t)ADL_LOCATION_DEVICE(Word) << 16 |
                     (uint64_t)ADL_LOCATION_FUNCTION(Word) << 8 | Register;
  EFI_STATUS Status;
  if (AdlOsGlobals.FirmwareRevision < ADL_OS_ROOT_BRIDGE_REVISION) {
    EFI_DEVICE_IO_PROTOCOL *DeviceIo = AdlOsGlobals.DeviceIo;
    if (DeviceIo == nullptr) {
      return MapFirmwareStatus(EFI_NOT_READY);
    }
    EFI_DEVICE_IO Access = Write ? DeviceIo->Pci.Write : DeviceIo->Pci.Read;
    // The width values 0, 1 and 2 select 8-, 16- and 32-bit accesses in both protocols, and each
    // call moves one item.
    Status = Access(DeviceIo, (EFI_IO_WIDTH)Width, Address, 1, Buffer);
  } else {
    if (AdlOsGlobals.RootBridgeCount == 0) {
      return MapFirmwareStatus(EFI_NOT_READY);
    }
    uint16_t Index = RootBridgeForBus(ADL_LOCATION_SEGMENT(Word), ADL_LOCATION_BUS(Word));
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol = AdlOsGlobals.RootBridges[Index].Protocol;
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Access = Write ? Protocol->Pci.Write : Protocol->Pci.Read;
    Status = Access(Protocol, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, Address, 1, Buffer);
  }
  return MapFirmwareStatus(Status);
}

AdlDeviceLocation PlainLocation(uint8_t Segment, uint32_t Bus, uint32_t Device, uint32_t Function) {
  AdlDeviceLocation Location = {};
  Location.LocationWord = ADL_LOCATION_WORD(Segment, Bus, Device, Function);
  return Location;
}

bool IsPresent(const AdlDeviceLocation &Location) {
  uint32_t Value = kAbsent;
  // The value starts as all ones, so a failed read is also taken as no function there.
  _AdlOsReadPciConfig32(Location, 0, &Value);
  return Value != kAbsent;
}

// Walks every root bridge's buses, counting present functions and, with a list, writing their
// location words until the capacity is reached.
uint16_t WalkBuses(AdlDeviceLocation *List, uint16_t Capacity) {
  uint16_t Found = 0;
  // A list with capacity 0 walks nothing; with no list the capacity is ignored and every function
  // is counted.
  bool Full = List != nullptr && Capacity == 0;
  for (uint64_t Row = 0; Row < AdlOsGlobals.RootBridgeCount && !Full; Row++) {
    AdlOsGlobals.CurrentRootBridge = (uint16_t)Row;
    const AdlRootBridgeEntry &Bridge = AdlOsGlobals.RootBridges[Row];
    uint8_t Segment = (uint8_t)Bridge.Protocol->SegmentNumber;
    // Bus is 32-bit so the loop ends after bus 255 instead of wrapping, and a row reaching past
    // 255 is cut off there.
    for (uint32_t Bus = Bridge.FirstBus; Bus <= Bridge.LastBus && Bus <= 255 && !Full; Bus++) {
      for (uint32_t Device = 0; Device < 32 && !Full; Device++) {
        for (uint32_t Function = 0; Function < 8 && !Full; Function++) {
          AdlDeviceLocation Location = PlainLocation(Segment, Bus, Device, Function);
          if (!IsPresent(Location)) {
            // No function 0 means no device, so its other functions are not probed; a missing
            // higher function only skips that one.
            if (Function == 0) {
              break;
            }
            continue;
          }
          if (List != nullptr) {
            List[Found].LocationWord = Location.LocationWord;
          }
          Found++;
          Full = List != nullptr && Found >= Capacity;
          if (Function == 0) {
            // Bit 23 of dword 3 is header type bit 7; when clear, the device has only function 0
            // and the next device is tried.
            uint32_t HeaderDword = 0;
            _AdlOsReadPciConfig32(Location, 3, &HeaderDword);
            if ((HeaderDword & kMultiFunction) == 0) {
              break;
            }
          }
        }
      }
    }
  }
  AdlOsGlobals.CurrentRootBridge = 0;
  return Found;
}

}  // namespace

AdlStatus _AdlOsReadPciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value) {
  return ConfigAccess(Location, DwordIndex * 4, kWidth32, false, Value);
}

AdlStatus _AdlOsWritePciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value) {
  return ConfigAccess(Location, DwordIndex * 4, kWidth32, true, &Value);
}

AdlStatus _AdlOsWritePciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t ByteEnableMask,
                                       uint32_t Value) {
  // Only the low four mask bits select bytes: 0xF is one 32-bit write, 0x3 and 0xC are 16-bit
  // writes of the low or high half, and any other mask writes each selected byte on its own, e.g.
  // 0x5 writes bytes 0 and 2.
  uint32_t Mask = ByteEnableMask & 0xFF;
  uint32_t Register = DwordIndex * 4;
  if (Mask == 0xF) {
    return _AdlOsWritePciConfig32(Location, DwordIndex, Value);
  }
  if (Mask == 0x3) {
    uint16_t Low = (uint16_t)Value;
    return ConfigAccess(Location, Register, kWidth16, true, &Low);
  }
  if (Mask == 0xC) {
    uint16_t High = (uint16_t)(Value >> 16);
    return ConfigAccess(Location, Register + 2, kWidth16, true, &High);
  }
  // Mask 0 writes nothing and returns success; otherwise the status of the last byte written is
  // returned.
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Byte = 0; Byte < 4; Byte++) {
    if (Mask & (1u << Byte)) {
      uint8_t Part = (uint8_t)(Value >> (8 * Byte));
      Status = ConfigAccess(Location, Register + Byte, kWidth8, true, &Part);
    }
  }
  return Status;
}

AdlStatus _AdlOsReadPciConfigSpace(AdlDeviceLocation Location, uint32_t *Buffer, uint32_t DwordCount) {
  // Zeroed first so dwords whose read fails come back as 0; the call returns success whatever the
  // reads give.
  memset(Buffer, 0, DwordCount * sizeof(uint32_t));
  for (uint32_t Index = 0; Index < DwordCount; Index++) {
    uint32_t Value = 0;
    if (_AdlOsReadPciConfig32(Location, Index, &Value) == ADL_SUCCESS) {
      Buffer[Index] = Value;
    }
  }
  uint16_t DeviceId = 0;
  // When AdlGetVirtualDeviceId answers for this location, dword 0 is replaced with that device ID
  // in the upper half over a fixed vendor value.
  if (AdlGetVirtualDeviceId(&Location, &DeviceId) == ADL_SUCCESS) {
    Buffer[0] = (uint32_t)DeviceId << 16 | 0x8086u;
  }
  return ADL_SUCCESS;
}

AdlStatus AdlOsReadPciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value) {
  if (Value == nullptr || DwordIndex >= kConfigDwords) {
    return ADL_INVALID_PARAMETER;
  }
  return _AdlOsReadPciConfig32(Location, DwordIndex, Value);
}

AdlStatus AdlOsReadPciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t ByteEnableMask,
                                     uint32_t *Value) {
  // Mask 0x6 keeps 0x00FFFF00: bytes 1 and 2 of the read dword, the others cleared.
  AdlStatus Status = AdlOsReadPciConfig32(Location, DwordIndex, Value);
  if (Status == ADL_SUCCESS) {
    uint32_t Keep = 0;
    for (uint32_t Byte = 0; Byte < 4; Byte++) {
      if (ByteEnableMask & (1u << Byte)) {
        Keep |= 0xFFu << (8 * Byte);
      }
    }
    *Value &= Keep;
  }
  return Status;
}

AdlStatus AdlOsWritePciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value) {
  if (DwordIndex >= kConfigDwords) {
    return ADL_INVALID_PARAMETER;
  }
  return _AdlOsWritePciConfig32(Location, DwordIndex, Value);
}

AdlStatus AdlOsWritePciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t ByteEnableMask,
                                      uint32_t Value) {
  if (DwordIndex >= kConfigDwords) {
    return ADL_INVALID_PARAMETER;
  }
  return _AdlOsWritePciConfig32Masked(Location, DwordIndex, ByteEnableMask, Value);
}

AdlStatus AdlOsWritePciConfig16(AdlDeviceLocation Location, uint32_t ByteOffset, uint16_t Value) {
  if (ByteOffset >= kConfigBytes) {
    return ADL_INVALID_PARAMETER;
  }
  // Offset 0x04 writes bytes 4 and 5 through dword 1 with mask 0x3; any other offset writes the
  // upper half of dword offset / 4, e.g. 0x06 writes bytes 6 and 7.
  if (ByteOffset % 4 == 0) {
    return _AdlOsWritePciConfig32Masked(Location, ByteOffset / 4, 0x3, Value);
  }
  return _AdlOsWritePciConfig32Masked(Location, ByteOffset / 4, 0xC, (uint32_t)Value << 16);
}

AdlStatus AdlOsReadPciConfigSpace(AdlDeviceLocation Location, uint32_t *Buffer, uint32_t DwordCount) {
  if (Buffer == nullptr || DwordCount == 0 || DwordCount > kConfigDwords) {
    return ADL_INVALID_PARAMETER;
  }
  return _AdlOsReadPciConfigSpace(Location, Buffer, DwordCount);
}

// Counts without storing; with no list WalkBuses never stops early.
uint16_t AdlOsCountPciFunctions(void) { return WalkBuses(nullptr, 0); }

AdlStatus AdlOsListPciFunctions(AdlDeviceLocation *Locations, uint16_t *Count) {
  if (Locations == nullptr || Count == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  *Count = WalkBuses(Locations, *Count);
  return ADL_SUCCESS;
}

AdlStatus AdlOsScanPciBus(AdlDeviceLocation *Locations, uint32_t *Count) {
  if (Count == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = ADL_SUCCESS;
  // Every attempt gets the room the caller gave, not what an empty attempt left in the count.
  uint16_t Capacity = (uint16_t)*Count;
  for (int Attempt = 0; Attempt < kScanAttempts; Attempt++) {
    uint32_t Found;
    if (Locations == nullptr) {
      // With no list only the count is returned, with status Not enough space.
      Found = AdlOsCountPciFunctions();
      *Count = Found;
      Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x0002, "Not enough space");
    } else {
      uint16_t Listed = Capacity;
      Status = AdlOsListPciFunctions(Locations, &Listed);
      *Count = (*Count & 0xFFFF0000u) | Listed;
      Found = Listed;
    }
    if (Found != 0) {
      break;
    }
    AdlDebugPrint(ADL_DEBUG_MASK_PCI, "Reattempting scan of PCI bus - no devices were located.\n");
  }
  return Status;
}

// The first row with the segment; an unknown segment also yields 0, the same as the first row.
uint16_t AdlOsFindRootBridgeIndex(uint8_t Segment) {
  for (uint64_t Index = 0; Index < AdlOsGlobals.RootBridgeCount; Index++) {
    if (AdlOsGlobals.RootBridges[Index].Protocol->SegmentNumber == Segment) {
      return (uint16_t)Index;
    }
  }
  return 0;
}

bool AdlOsFindPciCapability(AdlDeviceLocation Location, uint8_t CapabilityId, uint32_t *Offset) {
  AdlDeviceLocation Copy = Location;
  // A location tagged ADL_FULL_LOCATION_TAG is reduced to its location word before reading; the
  // 64-dword read covers all 256 bytes the search may index.
  if (Copy.Tag == ADL_FULL_LOCATION_TAG) {
    Copy = AdlDeviceLocation{};
    Copy.LocationWord = Location.LocationWord;
  }
  uint32_t Header[kConfigDwords];
  if (AdlOsReadPciConfigSpace(Copy, Header, kConfigDwords) != ADL_SUCCESS) {
    return false;
  }
  return AdlOsFindPciCapabilityInHeader((const uint8_t *)Header, CapabilityId, Offset) != nullptr;
}

const uint8_t *AdlOsFindPciCapabilityInHeader(const uint8_t *Header, uint8_t CapabilityId, uint32_t *Offset) {
  if (Header == nullptr || CapabilityId == 0) {
    return nullptr;
  }
  // Bit 4 of the status register at bytes 6 and 7 says whether the list exists.
  uint16_t StatusRegister = (uint16_t)(Header[6] | Header[7] << 8);
  if ((StatusRegister & kCapabilityListBit) == 0) {
    return nullptr;
  }
  uint8_t Pointer = Header[0x34];
  // Pointers 0 and 0xFF end the list and the step limit ends a looping one; pointers are bytes, so
  // the header passed in must hold 256 bytes.
  for (int Step = 0; Step < kMaxCapabilitySteps && Pointer != 0 && Pointer != 0xFF; Step++) {
    if (Header[Pointer] == CapabilityId) {
      if (Offset != nullptr) {
        *Offset = Pointer;
      }
      return &Header[Pointer];
    }
    Pointer = Header[(Pointer + 1) & 0xFF];
  }
  return nullptr;
}

bool AdlOsIsPciXDevice(AdlDeviceLocation Location, uint32_t) { return AdlOsFindPciCapability(Location, 0x07, nullptr); }

// The unnamed second argument is ignored here and in AdlOsIsPciXDevice.
AdlStatus AdlOsFindPciExpressCapability(AdlDeviceLocation Location, uint32_t) {
  return AdlFindPciExCapability(Location, 0x10, nullptr);
}

// The PCI Express accessors below forward unchanged to the library's own functions.
AdlStatus AdlOsReadPciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value) {
  return AdlReadPciExConfig32(Location, DwordIndex, Value);
}

AdlStatus AdlOsWritePciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value) {
  return AdlWritePciExConfig32(Location, DwordIndex, Value);
}

AdlStatus AdlOsReadPciExConfigSpace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, void *Buffer) {
  return AdlReadPciExConfigspace(Location, ByteOffset, Length, Buffer);
}

AdlStatus AdlOsWritePciExConfigSpace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length,
                                     const void *Data) {
  return AdlWritePCiExConfigSpace(Location, ByteOffset, Length, Data);
}
