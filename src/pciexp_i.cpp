/*
 * Configuration-space access for PCI and PCI Express functions, plus slot control through the
 * bridge above a device. Single accesses go either through the memory window, mapped and unmapped
 * around each call, or through the OS config routines; scans, capability walks and bridge searches
 * are built on these. Hot-plug power cycling shares state: AdlPowerOffSlot with Store 1 saves the
 * device and each bridge it passes on the way up into PciExpConfigStore and lists their locations
 * in PciExpSavedLocations, and a later AdlPowerOnSlot with Restore 1 writes them back in reverse
 * order. AdlAlignMaxPayloadSize lowers the larger max payload setting of a device and its bridge
 * to the smaller.
 */
#include "src/pciexp_i.h"

#include <cstring>

#include "platform/adl_device.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_tables.h"
#include "src/adldebug.h"
#include "uefi/cpu.h"

// A slot counts as free while its first dword, the ids, is 0.
PciExpConfigSlot PciExpConfigStore[PCIEXP_CONFIG_STORE_SLOTS];
// Locations saved by a storing hot-plug walk, in walk order from the device upward; the count is
// cleared by a failed walk and counted down by each restore.
AdlDeviceLocation PciExpSavedLocations[PCIEXP_SAVED_LOCATIONS];
uint32_t PciExpSavedLocationCount;

namespace {

// Config reads of an absent function return all ones.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;
constexpr uint32_t kMultiFunction = 1u << 23;  // header type bit 7, in dword 3
constexpr uint32_t kHeaderDword = 3;
constexpr uint32_t kCapabilityPointer = 0x34;
// Both 0 and this value end a capability list.
constexpr uint8_t kListEnd = 0xFF;
// Status register bit meaning a capability list is present.
constexpr uint16_t kCapabilityListBit = 1u << 4;
// 48 capabilities of at least 4 bytes fill the 192 bytes above the header: a list that goes on
// longer points back into itself.
constexpr int kMaxCapabilities = 48;
// A walk up the hierarchy passes at most one bridge per bus.
constexpr int kMaxBridges = 256;
// A scan that finds nothing is tried this many times in all.
constexpr int kScanAttempts = 5;
constexpr uint32_t kBuses = 256;
constexpr uint32_t kDevices = 32;
constexpr uint32_t kFunctions = 8;
constexpr uint32_t kHeaderDwords = 16;
constexpr uint32_t kRootBridgeDwords = 64;
// Header type low nibble of a PCI-to-PCI bridge; the header type byte is at offset 14, the
// secondary bus number at 0x19 and the base class at 11, where 0x06 marks a bridge.
constexpr uint32_t kBridgeHeaderType = 1;
constexpr uint32_t kHeaderTypeOffset = 14;
constexpr uint32_t kSecondaryBusOffset = 0x19;
constexpr uint32_t kBaseClassOffset = 11;
constexpr uint8_t kBridgeClass = 0x06;
constexpr uint32_t kDeviceControlDword = 2;  // device control and status, from the capability
// Max payload size field, bits 5 to 7 of device control; a larger code means a larger payload.
constexpr uint32_t kMaxPayloadMask = 0xE0;
constexpr uint32_t kFlashMs = 10000;
constexpr uint32_t kHotPlugSettleMs = 500;
constexpr uint32_t kPowerOffSettleMs = 200;
constexpr uint32_t kPowerOnSettleMs = 1000;
constexpr uint32_t kRestoreSettleMs = 1000;
constexpr uint32_t kPciMask = ADL_DEBUG_MASK_PCI;

AdlStatus NotEnoughSpace() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x0002, "Not enough space"); }
AdlStatus NotImplemented() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x0003, "Not Implemented"); }
AdlStatus HandleInvalid() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2001, "Adapter handle is invalid"); }
AdlStatus InvalidSlot() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4002, "Invalid PCI Slot"); }
AdlStatus NotAValidSlot() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4006, "Not a valid PCI slot"); }
AdlStatus NoCapability() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4008, "PCI Capability not found");
}

// A location built from the macro with bus, device and function only; every other field of the
// struct is zero.
AdlDeviceLocation PlainLocation(uint32_t Bus, uint32_t Device, uint32_t Function) {
  AdlDeviceLocation Location = {};
  Location.LocationWord = ADL_LOCATION_WORD(0, Bus, Device, Function);
  return Location;
}

// The same function of another location word, keeping the word's other fields.
AdlDeviceLocation WithFunction(const AdlDeviceLocation &Location, uint32_t Function) {
  AdlDeviceLocation Other = {};
  Other.LocationWord = (Location.LocationWord & ~(0x7u << 13)) | (Function & 0x7u) << 13;
  return Other;
}

// Compares the low 16 bits, the part of the word that holds the function field and that the scans
// copy into caller entries.
bool SameFunction(uint32_t First, uint32_t Second) { return (First & 0xFFFFu) == (Second & 0xFFFFu); }

void TraceEntry(const char *Name) { AdlDebugPrint(kPciMask, " FUNC: %s \n", Name); }

// The window address of the location's function, mapped for one access.
struct WindowMapping {
  uint32_t Window;
  uint64_t Virtual;
  uint32_t Length;
};

// Maps the whole function space; Length is passed by pointer and unmapping uses the value it holds
// afterwards.
AdlStatus MapFunctionSpace(WindowMapping *Mapping) {
  Mapping->Length = PCIEXP_CONFIG_SPACE_SIZE;
  return AdlOsMapPhysicalMemory(&Mapping->Virtual, Mapping->Window, &Mapping->Length);
}

void UnmapFunctionSpace(const WindowMapping &Mapping) {
  AdlOsUnmapPhysicalMemory(Mapping.Virtual, Mapping.Window, Mapping.Length);
}

// An offset inside the space with Length 0 passes; an offset at the space's size fails even with
// Length 0.
bool RangeFits(uint32_t Offset, uint32_t Length) {
  // Compared without the sum, which would wrap in 32 bits.
  return Offset < PCIEXP_CONFIG_SPACE_SIZE && Length <= PCIEXP_CONFIG_SPACE_SIZE - Offset;
}

// Functions present on the window, in bus, device, function order; with a list, their location
// words go into it until the capacity is reached.
uint16_t WalkWindow(AdlDeviceLocation *List, uint16_t Capacity) {
  uint16_t Found = 0;
  // A list with no room answers 0 without scanning; a count-only walk has no limit.
  if (List != nullptr && Capacity == 0) {
    return 0;
  }
  for (uint32_t Bus = 0; Bus < kBuses; Bus++) {
    for (uint32_t Device = 0; Device < kDevices; Device++) {
      for (uint32_t Function = 0; Function < kFunctions; Function++) {
        AdlDeviceLocation Location = PlainLocation(Bus, Device, Function);
        uint32_t Ids = kAbsent;
        // Ids of all ones or of 0 both count as no function here.
        bool Present = AdlReadPciConfig32(Location, 0, &Ids) == ADL_SUCCESS && Ids != kAbsent && Ids != 0;
        if (!Present) {
          // A device without function 0 is skipped whole.
          if (Function == 0) {
            break;
          }
          continue;
        }
        if (List != nullptr) {
          // Only the entry's low 16 bits are replaced; the rest of the caller's word is kept.
          uint32_t &Word = List[Found].LocationWord;
          Word = (Word & ~0xFFFFu) | (Location.LocationWord & 0xFFFFu);
        }
        Found++;
        if (List != nullptr && Found >= Capacity) {
          return Found;
        }
        // Functions 1 to 7 are looked at only when function 0 sets the multi-function bit.
        if (Function == 0) {
          uint32_t Header = 0;
          if (AdlReadPciConfig32(Location, kHeaderDword, &Header) != ADL_SUCCESS || (Header & kMultiFunction) == 0) {
            break;
          }
        }
      }
    }
  }
  return Found;
}

// memcpy reads the dword from a byte buffer at any offset without an aligned or typed access.
uint32_t ConfigDword(const uint8_t *Copy, uint32_t Offset) {
  uint32_t Value;
  memcpy(&Value, Copy + Offset, sizeof(Value));
  return Value;
}

// Whether Length bytes from a capability's Offset lie inside the 256-byte header. A function names
// its capabilities itself: one placed too near the header's end is malformed, and its registers
// would be read past a copy of the header or written back into the extended space behind it.
bool WithinHeader(uint32_t Offset, uint32_t Length) { return Offset + Length <= kRootBridgeDwords * 4; }

// The device control dword is read from a copy at capability + 8 and written back to dword
// capability / 4 + 2: the same dword, inside the header, only for a capability on a dword of its
// own that starts at least 12 bytes before the header's end.
bool DeviceControlUsable(uint32_t Capability) {
  // Example: capability 0xF4 puts device control at 0xFC, ending at 0x100, which fits; 0xF8 would
  // end at 0x104, and 0xF6 is off a dword.
  return Capability % 4 == 0 && WithinHeader(Capability + 4 * kDeviceControlDword, 4);
}

AdlDeviceLocation BridgeFromWord(uint32_t Word) {
  AdlDeviceLocation Bridge = {};
  Bridge.LocationWord = Word;
  return Bridge;
}

// A bridge's PCI Express capability, whose slot register set is read and written back whole.
AdlStatus FindSlotCapability(const AdlDeviceLocation &Bridge, uint32_t *Offset) {
  AdlStatus Status = AdlFindPciExCapability(Bridge, PCIEXP_CAPABILITY_ID, Offset);
  // A capability too near the header's end is reported as not found, so the slot set read and
  // written at this offset stays inside the header.
  if (Status == ADL_SUCCESS && !WithinHeader(*Offset, PCIEXP_SLOT_REGISTER_SET_SIZE)) {
    return NoCapability();
  }
  return Status;
}

// Both of these move the whole slot register set in one OS range access.
AdlStatus ReadSlotRegisters(const AdlDeviceLocation &Bridge, uint32_t Offset, PciExpSlotRegisters *Registers) {
  return AdlReadPciConfigRange(Bridge, Offset, PCIEXP_SLOT_REGISTER_SET_SIZE, Registers);
}

AdlStatus WriteSlotRegisters(const AdlDeviceLocation &Bridge, uint32_t Offset, const PciExpSlotRegisters &Registers) {
  return AdlWritePciConfigRange(Bridge, Offset, PCIEXP_SLOT_REGISTER_SET_SIZE, &Registers);
}

void SetIndicator(PciExpSlotRegisters *Registers, uint32_t State) {
  // State is shifted into the indicator field without masking, so it must fit the field.
  Registers->SlotControl =
      (uint16_t)((Registers->SlotControl & ~PCIEXP_SLOT_CTL_INDICATOR_MASK) | State << PCIEXP_SLOT_CTL_INDICATOR_SHIFT);
}

void TraceStoredIds(const PciExpConfigSlot &Slot) {
  AdlDebugPrint(kPciMask, "about to write vendor id %x%x, device id %x%x\n", Slot.Space[0], Slot.Space[1], Slot.Space[2],
                Slot.Space[3]);
}

// Saves one function's whole configuration space into its store slot.
AdlStatus StoreFunction(const AdlDeviceLocation &Location, AdlStatus Result) {
  // No NewSlot is asked for: an existing slot for this function and a free one are used alike, and
  // the old contents are overwritten.
  int32_t Index = AdlFindStorageForConfigSpace(Location, nullptr);
  AdlDebugPrint(kPciMask, "Index returned from AdlFindStorageForConfigSpace %d\n", Index);
  // A full store skips this function and gives back the Result passed in, so _AdlStoreConfigSpace
  // answers not enough space when nothing was stored.
  if (Index < 0) {
    return Result;
  }
  PciExpConfigSlot &Slot = PciExpConfigStore[Index];
  // adlgetPciExdevInfo zero-fills first, so a read failing at dword 0 leaves the slot's ids 0 and
  // the slot counts as free again, unless a virtual device id is put in.
  Result = adlgetPciExdevInfo(Location, (uint32_t *)Slot.Space, PCIEXP_CONFIG_DWORDS);
  Slot.Location = Location;
  AdlDebugPrint(kPciMask, "Status returned from adlgetPciExdevInfo %d\n", (int)Result);
  return Result;
}

bool IsImplemented(const AdlDeviceLocation &Location) {
  uint32_t Ids = kAbsent;
  // Only all ones counts as absent here; ids of 0 count as implemented, unlike in WalkWindow.
  return AdlReadPciConfig32(Location, 0, &Ids) == ADL_SUCCESS && Ids != kAbsent;
}

}  // namespace

// Maps the function's whole space through the window for this one read and unmaps it after;
// DwordIndex is bounded by the space's dword count.
AdlStatus AdlReadPciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value) {
  if (Value == nullptr || DwordIndex >= PCIEXP_CONFIG_DWORDS) {
    return ADL_INVALID_PARAMETER;
  }
  WindowMapping Mapping;
  AdlStatus Status = AdlGetPciExpressConfigAddress(&Location, &Mapping.Window);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  AdlDebugPrint(kPciMask, "AdlReadPciExConfig32\n");
  Status = MapFunctionSpace(&Mapping);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  CpuReadPhysical(Mapping.Virtual + DwordIndex * 4, Value, sizeof(*Value));
  UnmapFunctionSpace(Mapping);
  return ADL_SUCCESS;
}

AdlStatus AdlWritePciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value) {
  if (DwordIndex >= PCIEXP_CONFIG_DWORDS) {
    return ADL_INVALID_PARAMETER;
  }
  WindowMapping Mapping;
  AdlStatus Status = AdlGetPciExpressConfigAddress(&Location, &Mapping.Window);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  AdlDebugPrint(kPciMask,
                "PCI-E write 0x%08x to DWORD 0x%04x, Phys: 0x%08x - PCI-E Base: 0x%08x, PCI-E Byte Offset: 0x%08x\n",
                Value, DwordIndex, Mapping.Window + DwordIndex * 4, Mapping.Window, DwordIndex * 4);
  Status = MapFunctionSpace(&Mapping);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  CpuWritePhysical(Mapping.Virtual + DwordIndex * 4, &Value, sizeof(Value));
  UnmapFunctionSpace(Mapping);
  return ADL_SUCCESS;
}

AdlStatus AdlReadPciExConfigspace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, void *Buffer) {
  AdlDebugPrint(kPciMask, " FUNC: AdlReadPciExConfigspace\n");
  if (Buffer == nullptr || !RangeFits(ByteOffset, Length)) {
    return ADL_INVALID_PARAMETER;
  }
  WindowMapping Mapping;
  AdlStatus Status = AdlGetPciExpressConfigAddress(&Location, &Mapping.Window);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  Status = MapFunctionSpace(&Mapping);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  uint64_t Source = Mapping.Virtual + ByteOffset;
  if (ByteOffset % 4 == 0 && Length % 4 == 0) {
    // Dword registers are read as dwords.
    for (uint32_t Done = 0; Done < Length; Done += 4) {
      CpuReadPhysical(Source + Done, (uint8_t *)Buffer + Done, 4);
    }
  } else {
    // An unaligned offset or length is read in one copy of Length bytes.
    CpuReadPhysical(Source, Buffer, Length);
  }
  UnmapFunctionSpace(Mapping);
  return ADL_SUCCESS;
}

AdlStatus AdlWritePCiExConfigSpace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length,
                                   const void *Data) {
  if (Data == nullptr || !RangeFits(ByteOffset, Length)) {
    return ADL_INVALID_PARAMETER;
  }
  WindowMapping Mapping;
  AdlStatus Status = AdlGetPciExpressConfigAddress(&Location, &Mapping.Window);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  AdlDebugPrint(kPciMask, "AdlWritePCiExConfigSpace\n");
  Status = MapFunctionSpace(&Mapping);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  // The write is one copy of Length bytes whatever the alignment, unlike the read.
  CpuWritePhysical(Mapping.Virtual + ByteOffset, Data, Length);
  UnmapFunctionSpace(Mapping);
  return ADL_SUCCESS;
}

// Goes through the OS config routine rather than the window, with the same dword bound.
AdlStatus AdlReadPciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value) {
  if (Value == nullptr || DwordIndex >= PCIEXP_CONFIG_DWORDS) {
    return ADL_INVALID_PARAMETER;
  }
  return AdlOsReadPciExConfig32(Location, DwordIndex, Value);
}

AdlStatus AdlWritePciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value) {
  if (DwordIndex >= PCIEXP_CONFIG_DWORDS) {
    return ADL_INVALID_PARAMETER;
  }
  return AdlOsWritePciExConfig32(Location, DwordIndex, Value);
}

AdlStatus AdlWritePciConfig16(AdlDeviceLocation Location, uint32_t ByteOffset, uint16_t Value) {
  // Both bytes must fit: the last accepted offset is two below the space's size.
  if (ByteOffset >= PCIEXP_CONFIG_SPACE_SIZE - 1) {
    return ADL_INVALID_PARAMETER;
  }
  return AdlOsWritePciExConfigSpace(Location, ByteOffset, sizeof(Value), &Value);
}

AdlStatus AdlWritePciConfig8(AdlDeviceLocation Location, uint32_t ByteOffset, uint8_t Value) {
  if (ByteOffset >= PCIEXP_CONFIG_SPACE_SIZE) {
    return ADL_INVALID_PARAMETER;
  }
  return AdlOsWritePciExConfigSpace(Location, ByteOffset, sizeof(Value), &Value);
}

AdlStatus AdlReadPciConfigRange(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, void *Buffer) {
  // Passes straight to the OS routine without checks of its own.
  return AdlOsReadPciExConfigSpace(Location, ByteOffset, Length, Buffer);
}

AdlStatus AdlWritePciConfigRange(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, const void *Data) {
  return AdlOsWritePciExConfigSpace(Location, ByteOffset, Length, Data);
}

AdlStatus AdlReadPciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                   uint32_t *Value) {
  if (Value == nullptr || DwordIndex >= PCIEXP_CONFIG_DWORDS) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = AdlReadPciConfig32(Location, DwordIndex, Value);
  if (Status == ADL_SUCCESS) {
    for (uint32_t Byte = 0; Byte < 4; Byte++) {
      // Disabled bytes are cleared: mask 0x5 turns 0xAABBCCDD into 0x00BB00DD.
      if ((ByteEnableMask & (1u << Byte)) == 0) {
        *Value &= ~(0xFFu << (8 * Byte));
      }
    }
  }
  return Status;
}

AdlStatus AdlWritePciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                    uint32_t Value) {
  if (DwordIndex >= PCIEXP_CONFIG_DWORDS) {
    return ADL_INVALID_PARAMETER;
  }
  uint32_t Offset = DwordIndex * 4;
  // Masks 0xF, 0x3 and 0xC take one write of their width; any other mask writes its bytes one at a
  // time, e.g. 0x6 as bytes 1 and 2.
  if (ByteEnableMask == 0xF) {
    return AdlWritePciConfig32(Location, DwordIndex, Value);
  }
  if (ByteEnableMask == 0x3) {
    return AdlWritePciConfig16(Location, Offset, (uint16_t)Value);
  }
  if (ByteEnableMask == 0xC) {
    return AdlWritePciConfig16(Location, Offset + 2, (uint16_t)(Value >> 16));
  }
  // Only the last byte write's status is answered, and mask 0 writes nothing and answers success.
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Byte = 0; Byte < 4; Byte++) {
    if (ByteEnableMask & (1u << Byte)) {
      Status = AdlWritePciConfig8(Location, Offset + Byte, (uint8_t)(Value >> (8 * Byte)));
    }
  }
  return Status;
}

AdlStatus adlgetPciExdevInfo(AdlDeviceLocation Location, uint32_t *Buffer, uint32_t Count) {
  if (Buffer == nullptr || Count == 0 || Count > PCIEXP_CONFIG_DWORDS) {
    return ADL_INVALID_PARAMETER;
  }
  // Zero-filled first, so dwords after a failed read stay 0.
  memset(Buffer, 0, Count * sizeof(uint32_t));
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Index = 0; Index < Count; Index++) {
    Status = AdlOsReadPciExConfig32(Location, Index, &Buffer[Index]);
    // The first failing read ends the loop and its status is answered.
    if (Status != ADL_SUCCESS) {
      break;
    }
  }
  uint16_t DeviceId = 0;
  // A virtual device id replaces dword 0 even after a failed read: id 0x1234 gives 0x1234 << 16 |
  // ADL_VENDOR_REPLACEMENT.
  if (AdlGetVirtualDeviceId(&Location, &DeviceId) == ADL_SUCCESS) {
    Buffer[0] = (uint32_t)DeviceId << 16 | ADL_VENDOR_REPLACEMENT;
  }
  return Status;
}

AdlStatus AdlFindPciExCapability(AdlDeviceLocation Location, uint8_t CapabilityId, uint32_t *Offset) {
  AdlDeviceLocation Working = Location;
  // An enumerated location is walked as a plain one carrying only its word.
  if (AdlIsEnumeratedLocation(&Location)) {
    Working = AdlDeviceLocation{};
    Working.LocationWord = Location.LocationWord;
  }
  // Starts at the header's pointer byte; each step reads the dword holding the pointer, then the
  // dword holding the id it points at. Unlike the buffer walk, the status register's list bit is
  // not consulted.
  uint32_t Pointer = kCapabilityPointer;
  for (int Visited = 0; Visited < kMaxCapabilities; Visited++) {
    uint32_t Dword = 0;
    AdlStatus Status = AdlOsReadPciExConfig32(Working, Pointer / 4, &Dword);
    if (Status != ADL_SUCCESS) {
      return Status;
    }
    // Picks the byte out of its dword: pointer byte 0x41 is byte 1 of dword 0x10.
    uint32_t Next = (Dword >> (8 * (Pointer % 4))) & 0xFF;
    if (Next == 0 || Next == kListEnd) {
      return NoCapability();
    }
    Status = AdlOsReadPciExConfig32(Working, Next / 4, &Dword);
    if (Status != ADL_SUCCESS) {
      return Status;
    }
    if (((Dword >> (8 * (Next % 4))) & 0xFF) == CapabilityId) {
      if (Offset != nullptr) {
        *Offset = Next;
      }
      return ADL_SUCCESS;
    }
    // The next pointer follows the id byte.
    Pointer = Next + 1;
  }
  return NoCapability();
}

// Walks a copy of the header in memory; Copy must hold 256 bytes, since pointers are bytes and the
// next pointer is read at (Pointer + 1) & 0xFF. The answer points into Copy.
uint8_t *AdlFindPciCapabilityInBuffer(uint8_t *Copy, uint8_t CapabilityId, uint32_t *Offset) {
  if (Copy == nullptr || CapabilityId == 0) {
    return nullptr;
  }
  uint16_t StatusRegister = (uint16_t)(Copy[6] | Copy[7] << 8);
  // Without the status register's capability-list bit the pointer at 0x34 is not read.
  if ((StatusRegister & kCapabilityListBit) == 0) {
    return nullptr;
  }
  uint8_t Pointer = Copy[kCapabilityPointer];
  for (int Visited = 0; Visited < kMaxCapabilities && Pointer != 0 && Pointer != kListEnd; Visited++) {
    if (Copy[Pointer] == CapabilityId) {
      if (Offset != nullptr) {
        *Offset = Pointer;
      }
      return &Copy[Pointer];
    }
    Pointer = Copy[(Pointer + 1) & 0xFF];
  }
  return nullptr;
}

// A null list makes the walk count every present function without limit.
uint16_t AdlCountPciExpressDevices(void) { return WalkWindow(nullptr, 0); }

AdlStatus AdlListPciExpressDevices(AdlDeviceLocation *Locations, uint16_t *Count) {
  if (Locations == nullptr || Count == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  *Count = WalkWindow(Locations, *Count);
  return ADL_SUCCESS;
}

AdlStatus AdlScanPciExpressDevices(AdlDeviceLocation *Locations, uint32_t *Count) {
  if (Count == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = ADL_SUCCESS;
  for (int Attempt = 0; Attempt < kScanAttempts; Attempt++) {
    uint32_t Found;
    // Without a list the count is stored and not enough space is answered even when functions were
    // found, so a sizing call always ends with that status.
    if (Locations == nullptr) {
      *Count = AdlCountPciExpressDevices();
      Found = *Count;
      Status = NotEnoughSpace();
    } else {
      // The room is taken as 16 bits, the width WalkWindow counts in.
      uint16_t Listed = (uint16_t)*Count;
      Status = AdlListPciExpressDevices(Locations, &Listed);
      Found = Listed;
    }
    // Only a scan that found nothing is retried.
    if (Found != 0) {
      break;
    }
    AdlDebugPrint(kPciMask, "Reattempting scan of PCI bus - no devices were located.\n");
  }
  return Status;
}

bool AdlIsMultiFunctionDevice(AdlDeviceLocation Location) {
  uint32_t Header = 0;
  return AdlReadPciConfig32(Location, kHeaderDword, &Header) == ADL_SUCCESS && (Header & kMultiFunction) != 0;
}

AdlStatus AdlGetPciExBaseAddress(uint32_t *Base) {
  AdlDeviceLocation First = {};
  // The base is the window address of an all-zero location.
  return AdlGetPciExpressConfigAddress(&First, Base);
}

bool AdlEqualQwords(const uint64_t *First, const uint64_t *Second) {
  return First != nullptr && Second != nullptr && *First == *Second;
}

// Searches from the device's own bus down to bus 0, reading the 64-byte header of every device and
// function, for a type-1 header whose secondary bus is the device's bus; the first one wins.
AdlStatus AdlFindVirtualBridgeAssociatedWithTheSlot(AdlDeviceLocation Location, uint32_t *BridgeWord) {
  TraceEntry("AdlFindVirtualBridgeAssociatedWithTheSlot");
  if (BridgeWord == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  uint32_t Target = ADL_LOCATION_BUS(Location.LocationWord);
  for (int32_t Bus = (int32_t)Target; Bus >= 0; Bus--) {
    for (uint32_t Device = 0; Device < kDevices; Device++) {
      for (uint32_t Function = 0; Function < kFunctions; Function++) {
        uint32_t Header[kHeaderDwords];
        // A failed read leaves a zero header, whose type nibble 0 fails the bridge test.
        adlgetPciExdevInfo(PlainLocation((uint32_t)Bus, Device, Function), Header, kHeaderDwords);
        const uint8_t *Bytes = (const uint8_t *)Header;
        bool Bridge = (Header[0] & 0xFFFF) != 0xFFFF && (Header[0] >> 16) != 0xFFFF &&
                      (Bytes[kHeaderTypeOffset] & 0xF) == kBridgeHeaderType && Bytes[kSecondaryBusOffset] == Target;
        if (Bridge) {
          *BridgeWord = (*BridgeWord & ~0xFFFFu) | (ADL_LOCATION_WORD(0, Bus, Device, Function) & 0xFFFFu);
          AdlDebugPrint(kPciMask, "The Viryual Bridge  Bus %x, Dev %x and Function %x\n", (unsigned)Bus, Device, Function);
          return ADL_SUCCESS;
        }
      }
    }
  }
  return NotAValidSlot();
}

// Looks through the enumerated functions for one with a PCI Express capability and base class 0x06
// whose secondary bus is the device's bus. Every failure, including no device count, allocation or
// enumeration, answers invalid slot.
AdlStatus AdlFindUpstreamPciExpressBridge(AdlDeviceLocation Location, AdlDeviceLocation *Bridge) {
  if (Bridge == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = InvalidSlot();
  uint32_t Target = ADL_LOCATION_BUS(Location.LocationWord);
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
      uint32_t Header[kRootBridgeDwords];
      // Reads 64 dwords, the whole 256-byte header, into the local array.
      AdlOsReadPciConfigSpace(List[Index], Header, kRootBridgeDwords);
      const uint8_t *Bytes = (const uint8_t *)Header;
      if (AdlFindPciExCapability(List[Index], PCIEXP_CAPABILITY_ID, nullptr) != ADL_SUCCESS ||
          Bytes[kBaseClassOffset] != kBridgeClass) {
        continue;
      }
      uint32_t Word = List[Index].LocationWord;
      AdlDebugPrint(kPciMask, "%d.%d.%d has PCI Express Capability\n", ADL_LOCATION_BUS(Word), ADL_LOCATION_DEVICE(Word),
                    ADL_LOCATION_FUNCTION(Word));
      if (Bytes[kSecondaryBusOffset] == Target) {
        *Bridge = List[Index];
        Status = ADL_SUCCESS;
        break;
      }
    }
  }
  AdlOsFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

// Finds the bridge through the header search, not through enumeration, then its PCI Express
// capability and slot register set. With SkipCheck 0 the device itself must have a PCI Express
// capability first.
AdlStatus AdlGetPciExpCapRegSetOfVBridge(AdlDeviceLocation Location, uint8_t SkipCheck, PciExpSlotRegisters *Registers,
                                         uint32_t *BridgeWord, uint32_t *CapabilityOffset) {
  TraceEntry("AdlGetPciExpCapRegSetOfVBridge");
  AdlStatus Status;
  uint32_t Word = Location.LocationWord;
  if (SkipCheck == 0) {
    Status = AdlFindPciExCapability(Location, PCIEXP_CAPABILITY_ID, nullptr);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(kPciMask, "Adapter at %d.%d.%d not PCI Express Capable\n", ADL_LOCATION_BUS(Word),
                    ADL_LOCATION_DEVICE(Word), ADL_LOCATION_FUNCTION(Word));
      return Status;
    }
  }
  uint32_t Found = 0;
  Status = AdlFindVirtualBridgeAssociatedWithTheSlot(Location, &Found);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kPciMask, "Could not find Virtual Bridge associated with slot\n");
    return Status;
  }
  // BridgeWord is set before the capability lookup, so it is filled even when a later step fails.
  if (BridgeWord != nullptr) {
    *BridgeWord = Found;
  }
  AdlDeviceLocation Bridge = BridgeFromWord(Found);
  uint32_t Offset = 0;
  Status = FindSlotCapability(Bridge, &Offset);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  Status = ReadSlotRegisters(Bridge, Offset, Registers);
  // CapabilityOffset is set whether or not the register read succeeded.
  if (CapabilityOffset != nullptr) {
    *CapabilityOffset = Offset;
  }
  return Status;
}

// The second parameter is not used. Any failure answers 0, the same as an empty slot.
uint8_t AdlIsCardPresent(AdlDeviceLocation Location, uint32_t) {
  TraceEntry("AdlIsCardPresent");
  PciExpSlotRegisters Registers;
  if (AdlGetPciExpCapRegSetOfVBridge(Location, 0, &Registers, nullptr, nullptr) != ADL_SUCCESS) {
    return false;
  }
  return (Registers.SlotStatus & PCIEXP_SLOT_STS_PRESENCE) != 0;
}

int32_t AdlGetPhysicalSlotNumber(AdlDeviceLocation Location) {
  TraceEntry("AdlGetPhysicalSlotNumber");
  PciExpSlotRegisters Registers;
  if (AdlGetPciExpCapRegSetOfVBridge(Location, 0, &Registers, nullptr, nullptr) != ADL_SUCCESS) {
    return -1;
  }
  // The slot number is the SlotCapabilities bits from the shift up; -1 stands for a failure.
  return (int32_t)(Registers.SlotCapabilities >> PCIEXP_SLOT_CAP_SLOT_NUMBER_SHIFT);
}

uint8_t AdlIsHotplugCapable(AdlDeviceLocation Location, AdlDeviceLocation *Bridge) {
  TraceEntry("AdlIsHotplugCapable");
  AdlDeviceLocation Current = Location;
  // Each step moves Current one bridge up; bus 0 or a missing bridge ends the walk with false, and
  // Bridge keeps the last bridge found.
  for (int Step = 0; Step < kMaxBridges; Step++) {
    if (ADL_LOCATION_BUS(Current.LocationWord) == 0) {
      return false;
    }
    AdlDeviceLocation Found;
    if (AdlFindUpstreamPciExpressBridge(Current, &Found) != ADL_SUCCESS) {
      return false;
    }
    if (Bridge != nullptr) {
      *Bridge = Found;
    }
    PciExpSlotRegisters Registers;
    if (AdlGetPciExpCapRegSetOfVBridge(Location, 0, &Registers, nullptr, nullptr) == ADL_SUCCESS &&
        (Registers.SlotCapabilities & PCIEXP_SLOT_CAP_HOT_PLUG) != 0) {
      return true;
    }
    Current = Found;
  }
  return false;
}

AdlStatus AdlFlashSlotLeds(AdlDeviceLocation Location) {
  TraceEntry("AdlFlashSlotLeds");
  PciExpSlotRegisters Registers;
  uint32_t BridgeWord = 0;
  uint32_t Offset = 0;
  AdlStatus Status = AdlGetPciExpCapRegSetOfVBridge(Location, 0, &Registers, &BridgeWord, &Offset);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  // Needs a power indicator; the LED blinks for 10 seconds, during which the call blocks, and is
  // then switched off.
  if ((Registers.SlotCapabilities & PCIEXP_SLOT_CAP_POWER_INDICATOR) == 0) {
    return NotImplemented();
  }
  AdlDeviceLocation Bridge = BridgeFromWord(BridgeWord);
  SetIndicator(&Registers, PCIEXP_SLOT_CTL_INDICATOR_BLINK);
  WriteSlotRegisters(Bridge, Offset, Registers);
  AdlOsDelayMilliseconds(kFlashMs);
  SetIndicator(&Registers, PCIEXP_SLOT_CTL_INDICATOR_OFF);
  WriteSlotRegisters(Bridge, Offset, Registers);
  return ADL_SUCCESS;
}

AdlStatus AdlInitHotPlug(AdlDeviceLocation Bridge) {
  TraceEntry("AdlInitHotPlug");
  uint32_t Offset = 0;
  AdlStatus Status = FindSlotCapability(Bridge, &Offset);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  PciExpSlotRegisters Registers;
  Status = ReadSlotRegisters(Bridge, Offset, &Registers);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  // Clears the hot-plug interrupt enable bit and waits 500 ms after writing it back.
  Registers.SlotControl = (uint16_t)(Registers.SlotControl & ~PCIEXP_SLOT_CTL_HOT_PLUG_INTERRUPT);
  WriteSlotRegisters(Bridge, Offset, Registers);
  AdlOsDelayMilliseconds(kHotPlugSettleMs);
  return ADL_SUCCESS;
}

// Walks up from Location one bridge per step and stops at the first bridge whose slot capabilities
// offer hot-plug, answering it with its registers and capability offset. Bridges without a usable
// slot register set are passed over. With Store 1, the function reached so far is saved and listed
// before its bridge is examined: the device first, then each bridge passed. Entries accumulate
// until a restore counts them down or a failed walk clears the count.
AdlStatus AdlFindHotPlugSlotBridge(AdlDeviceLocation Location, AdlDeviceLocation *Bridge, PciExpSlotRegisters *Registers,
                                   uint32_t *CapabilityOffset, uint8_t Store) {
  if (Bridge == nullptr || Registers == nullptr || CapabilityOffset == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlDeviceLocation Current = Location;
  AdlStatus Status = InvalidSlot();
  for (int Step = 0; Step < kMaxBridges; Step++) {
    AdlDeviceLocation Found;
    Status = AdlFindUpstreamPciExpressBridge(Current, &Found);
    if (Status != ADL_SUCCESS) {
      break;
    }
    if (Store == 1) {
      if (PciExpSavedLocationCount >= PCIEXP_SAVED_LOCATIONS) {
        // The list holds 32 locations: a deeper walk cannot be restored whole.
        Status = NotEnoughSpace();
        break;
      }
      _AdlStoreConfigSpace(Current);
      PciExpSavedLocations[PciExpSavedLocationCount++] = Current;
    }
    uint32_t Offset = 0;
    if (FindSlotCapability(Found, &Offset) != ADL_SUCCESS) {
      Current = Found;
      Status = InvalidSlot();
      continue;
    }
    Status = ReadSlotRegisters(Found, Offset, Registers);
    if (Status != ADL_SUCCESS) {
      break;
    }
    if (Registers->SlotCapabilities & PCIEXP_SLOT_CAP_HOT_PLUG) {
      *Bridge = Found;
      *CapabilityOffset = Offset;
      return ADL_SUCCESS;
    }
    Current = Found;
    Status = InvalidSlot();
  }
  // Any way out but success clears the saved list, though the stored config slots are kept.
  PciExpSavedLocationCount = 0;
  return Status;
}

AdlStatus AdlPowerOffSlot(AdlDeviceLocation Location, uint8_t Store) {
  TraceEntry("AdlPowerOffSlot");
  AdlDeviceLocation Bridge;
  PciExpSlotRegisters Registers;
  uint32_t Offset = 0;
  AdlStatus Status = AdlFindHotPlugSlotBridge(Location, &Bridge, &Registers, &Offset, Store);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  AdlDebugPrint(kPciMask, "we need to turn off hotplug interrupt, since the card is hotplug capable\n");
  Status = AdlInitHotPlug(Bridge);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  AdlDebugPrint(kPciMask, "Found Virtual bridge\n");
  // A slot without a power controller cannot be switched off; the find above has already saved the
  // walk when Store is 1.
  if ((Registers.SlotCapabilities & PCIEXP_SLOT_CAP_POWER_CONTROLLER) == 0) {
    AdlDebugPrint(kPciMask, "The slot doesnot have Power controller present, cannot switch off power\n");
    return NotImplemented();
  }
  AdlDebugPrint(kPciMask, "%s",
                (Registers.SlotControl & PCIEXP_SLOT_CTL_POWER_OFF) ? "power is already off\n" : "power is on!!!!!\n");
  Registers.SlotControl = (uint16_t)(Registers.SlotControl | PCIEXP_SLOT_CTL_POWER_OFF);
  WriteSlotRegisters(Bridge, Offset, Registers);
  AdlDebugPrint(kPciMask, "Wrote 1 to turn off power\n");
  // Waits 200 ms, then reads back: a power-off bit still clear is answered as not implemented.
  AdlOsDelayMilliseconds(kPowerOffSettleMs);
  ReadSlotRegisters(Bridge, Offset, &Registers);
  if ((Registers.SlotControl & PCIEXP_SLOT_CTL_POWER_OFF) == 0) {
    AdlDebugPrint(kPciMask, "power is still on!!!!!\n");
    return NotImplemented();
  }
  return ADL_SUCCESS;
}

AdlStatus AdlPowerOnSlot(AdlDeviceLocation Location, uint8_t Restore) {
  TraceEntry("AdlPowerOnSlot");
  AdlDeviceLocation Bridge;
  PciExpSlotRegisters Registers;
  uint32_t Offset = 0;
  // The walk is repeated without storing, so the saved list from the power-off is kept.
  AdlStatus Status = AdlFindHotPlugSlotBridge(Location, &Bridge, &Registers, &Offset, 0);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  Registers.SlotControl = (uint16_t)(Registers.SlotControl & ~PCIEXP_SLOT_CTL_POWER_OFF);
  WriteSlotRegisters(Bridge, Offset, Registers);
  // Waits 1 s after clearing the power-off bit, then checks that it took effect.
  AdlOsDelayMilliseconds(kPowerOnSettleMs);
  AdlDebugPrint(kPciMask, "Wrote 0 to turn on power\n");
  ReadSlotRegisters(Bridge, Offset, &Registers);
  if (Registers.SlotControl & PCIEXP_SLOT_CTL_POWER_OFF) {
    AdlDebugPrint(kPciMask, "power is still off!!!!!\n");
    return NotImplemented();
  }
  AdlDebugPrint(kPciMask, "power is back and on\n");
  if (Restore != 1) {
    return ADL_SUCCESS;
  }
  Status = ADL_SUCCESS;
  // Saved in walk order from the device upward and restored newest first, so each bridge is
  // restored before the functions beneath it; 1 s is allowed after each. The count drops only
  // after a success, so a failure leaves the rest listed.
  for (int32_t Index = (int32_t)PciExpSavedLocationCount - 1; Index >= 0; Index--) {
    Status = _AdlRestoreConfigSpace(PciExpSavedLocations[Index]);
    AdlDebugPrint(kPciMask, "Status from restore config space %d\n", (int)Status);
    if (Status != ADL_SUCCESS) {
      return Status;
    }
    AdlOsDelayMilliseconds(kRestoreSettleMs);
    if (PciExpSavedLocationCount > 0) {
      PciExpSavedLocationCount--;
    }
  }
  return Status;
}

AdlStatus _AdlStoreConfigSpace(AdlDeviceLocation Location) {
  TraceEntry("_AdlStoreConfigSpace");
  // Starts as not enough space, so a location with nothing implemented, or a full store, answers
  // that; otherwise the last StoreFunction result is answered.
  AdlStatus Result = NotEnoughSpace();
  if (AdlIsMultiFunctionDevice(Location)) {
    AdlDebugPrint(kPciMask, "Multiport adapter\n");
    uint32_t Own = ADL_LOCATION_FUNCTION(Location.LocationWord);
    for (uint32_t Function = 0; Function < kFunctions; Function++) {
      // The given location is kept for its own function; the others carry only its word with the
      // function field replaced.
      AdlDeviceLocation Other = Function == Own ? Location : WithFunction(Location, Function);
      if (!IsImplemented(Other)) {
        continue;
      }
      AdlDebugPrint(kPciMask, "Function %d is implemented\n", (int)Function);
      Result = StoreFunction(Other, Result);
    }
  } else if (IsImplemented(Location)) {
    Result = StoreFunction(Location, Result);
  }
  return Result;
}

int32_t AdlFindStorageForConfigSpace(AdlDeviceLocation Location, uint8_t *NewSlot) {
  TraceEntry("AdlFindStorageForConfigSpace");
  int32_t Index = PCIEXP_CONFIG_STORE_SLOTS;
  for (int32_t Slot = 0; Slot < PCIEXP_CONFIG_STORE_SLOTS; Slot++) {
    // Only a used slot holds a location: a free one would match bus 0, device 0, function 0.
    bool Used = ConfigDword(PciExpConfigStore[Slot].Space, 0) != 0;
    if (Used && SameFunction(PciExpConfigStore[Slot].Location.LocationWord, Location.LocationWord)) {
      AdlDebugPrint(kPciMask, "found a match in PciExpConfigStore\n");
      Index = Slot;
      if (NewSlot != nullptr) {
        *NewSlot = 0;
      }
      break;
    }
  }
  if (Index == PCIEXP_CONFIG_STORE_SLOTS) {
    AdlDebugPrint(kPciMask, "Now we will try to find an empty spot in PciExpConfigStore\n");
    for (int32_t Slot = 0; Slot < PCIEXP_CONFIG_STORE_SLOTS; Slot++) {
      if (ConfigDword(PciExpConfigStore[Slot].Space, 0) == 0) {
        Index = Slot;
        if (NewSlot != nullptr) {
          *NewSlot = 1;
        }
        break;
      }
    }
  }
  AdlDebugPrint(kPciMask, "Index at the end of AdlfindStorageForConfigSpace %d\n", (int)Index);
  return Index == PCIEXP_CONFIG_STORE_SLOTS ? -1 : Index;
}

AdlStatus _AdlRestoreConfigSpace(AdlDeviceLocation Location) {
  TraceEntry("_AdlRestoreConfigSpace");
  uint8_t NewSlot = 1;
  // NewSlot starts at 1 so an answer of -1, which leaves it unwritten, also reads as missing.
  int32_t Index = AdlFindStorageForConfigSpace(Location, &NewSlot);
  if (NewSlot == 1 || Index < 0) {
    AdlDebugPrint(kPciMask, "The Config space is missing in the store, cannot be restored\n");
    return HandleInvalid();
  }
  TraceStoredIds(PciExpConfigStore[Index]);
  // The whole stored space is written back in one range write; for a multi-function device every
  // other function with a stored slot follows, and the last write's status is answered.
  AdlStatus Status = AdlWritePciConfigRange(Location, 0, PCIEXP_CONFIG_SPACE_SIZE, PciExpConfigStore[Index].Space);
  if (AdlIsMultiFunctionDevice(Location)) {
    AdlDebugPrint(kPciMask, "Multiport device, need to write back config for all other functions !!\n");
    uint32_t Own = ADL_LOCATION_FUNCTION(Location.LocationWord);
    for (uint32_t Function = 0; Function < kFunctions; Function++) {
      if (Function == Own) {
        AdlDebugPrint(kPciMask, "%s", "skipping the original function this time");
        continue;
      }
      AdlDeviceLocation Other = WithFunction(Location, Function);
      uint8_t OtherNew = 1;
      int32_t OtherIndex = AdlFindStorageForConfigSpace(Other, &OtherNew);
      if (OtherNew != 0 || OtherIndex < 0) {
        continue;
      }
      TraceStoredIds(PciExpConfigStore[OtherIndex]);
      Status = AdlWritePciConfigRange(Other, 0, PCIEXP_CONFIG_SPACE_SIZE, PciExpConfigStore[OtherIndex].Space);
    }
  }
  return Status;
}

// Reads 256 bytes of the device and of its upstream bridge, finds the PCI Express capability in
// each copy, and lowers whichever max payload code is larger to the other's. Example: device 0x40
// and bridge 0x20 give the device a control dword with 0x20 in the field and its other bits as
// read.
AdlStatus AdlAlignMaxPayloadSize(AdlDeviceLocation Location) {
  AdlDeviceLocation Bridge;
  AdlStatus Status = AdlFindUpstreamPciExpressBridge(Location, &Bridge);
  if (Status != ADL_SUCCESS) {
    return Status;
  }
  uint32_t Device[kRootBridgeDwords];
  Status = adlgetPciExdevInfo(Location, Device, kRootBridgeDwords);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kPciMask, "PCIe Init Error: cannot get PCI device information\n");
    return Status;
  }
  uint32_t DeviceCapability = 0;
  if (AdlFindPciCapabilityInBuffer((uint8_t *)Device, PCIEXP_CAPABILITY_ID, &DeviceCapability) == nullptr) {
    AdlDebugPrint(kPciMask, "PCIe Init Error: cannot get PCI capability structure\n");
    return Status;
  }
  if (!DeviceControlUsable(DeviceCapability)) {
    AdlDebugPrint(kPciMask, "PCIe Init Error: cannot get PCI capability structure\n");
    return NoCapability();
  }
  uint32_t DeviceControl = ConfigDword((const uint8_t *)Device, DeviceCapability + 4 * kDeviceControlDword);
  uint32_t Upstream[kRootBridgeDwords];
  Status = adlgetPciExdevInfo(Bridge, Upstream, kRootBridgeDwords);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kPciMask, "PCIe Init Error: cannot get Bridge device information\n");
    return Status;
  }
  uint32_t BridgeCapability = 0;
  if (AdlFindPciCapabilityInBuffer((uint8_t *)Upstream, PCIEXP_CAPABILITY_ID, &BridgeCapability) == nullptr) {
    AdlDebugPrint(kPciMask, "PCIe Init Error: cannot get Bridge capability structure\n");
    return Status;
  }
  if (!DeviceControlUsable(BridgeCapability)) {
    AdlDebugPrint(kPciMask, "PCIe Init Error: cannot get Bridge capability structure\n");
    return NoCapability();
  }
  uint32_t BridgeControl = ConfigDword((const uint8_t *)Upstream, BridgeCapability + 4 * kDeviceControlDword);
  uint32_t DevicePayload = DeviceControl & kMaxPayloadMask;
  uint32_t BridgePayload = BridgeControl & kMaxPayloadMask;
  // Only one side is written; equal codes answer success without a write.
  if (DevicePayload > BridgePayload) {
    return AdlWritePciConfig32(Location, DeviceCapability / 4 + kDeviceControlDword,
                               (DeviceControl & ~kMaxPayloadMask) | BridgePayload);
  }
  if (DevicePayload < BridgePayload) {
    return AdlWritePciConfig32(Bridge, BridgeCapability / 4 + kDeviceControlDword,
                               (BridgeControl & ~kMaxPayloadMask) | DevicePayload);
  }
  return ADL_SUCCESS;
}
