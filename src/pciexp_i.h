// PCI Express configuration through the memory-mapped window: the window accessors, the
// library's configuration calls, capability searches and the window scan; and the slot services
// on top of them: bridge searches, slot registers, slot power and the store of saved
// configuration spaces.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "platform/pci_location.h"

// Number of entries in PciExpConfigStore, so at most 32 locations can have a configuration space
// held in the store at once.
#define PCIEXP_CONFIG_STORE_SLOTS 32
#define PCIEXP_CONFIG_SPACE_SIZE 4096
// The same 4096-byte configuration space counted in 32-bit words: 4096 / 4 = 1024.
#define PCIEXP_CONFIG_DWORDS 1024
// Capability ID that the PCI specification gives the PCI Express capability, whose first 28 bytes
// PciExpSlotRegisters mirrors.
#define PCIEXP_CAPABILITY_ID 0x10
#define PCIEXP_SLOT_REGISTER_SET_SIZE 28
// Capacity of PciExpSavedLocations, the same 32 as the store's slot count.
#define PCIEXP_SAVED_LOCATIONS 32

struct PciExpConfigSlot {
  AdlDeviceLocation Location;
  uint8_t Space[PCIEXP_CONFIG_SPACE_SIZE];
};
// After the 4096-byte space there are 16 bytes left for Location, so this check holds only while
// AdlDeviceLocation plus any padding before Space takes exactly 16 bytes.
static_assert(sizeof(PciExpConfigSlot) == 4112, "a store slot is a location and a whole configuration space");

extern PciExpConfigSlot PciExpConfigStore[PCIEXP_CONFIG_STORE_SLOTS];

// The locations whose configuration spaces a storing slot search saved on its way up.
extern AdlDeviceLocation PciExpSavedLocations[PCIEXP_SAVED_LOCATIONS];
extern uint32_t PciExpSavedLocationCount;

// The first 28 bytes of a bridge's PCI Express capability.
#pragma pack(push, 1)
struct PciExpSlotRegisters {
  // Fields follow the PCI Express capability layout in order, so each has a fixed byte offset from
  // the capability start: LinkControl at 0x10, SlotCapabilities at 0x14, SlotControl at 0x18,
  // SlotStatus at 0x1A. Packing stops the compiler from adding padding between them.
  uint8_t CapabilityId;
  uint8_t NextPointer;
  uint16_t Capabilities;
  uint32_t DeviceCapabilities;
  uint16_t DeviceControl;
  uint16_t DeviceStatus;
  uint32_t LinkCapabilities;
  uint16_t LinkControl;
  uint16_t LinkStatus;
  uint32_t SlotCapabilities;
  uint16_t SlotControl;
  uint16_t SlotStatus;
};
#pragma pack(pop)
// Guards the layout: the twelve fields end with SlotStatus at bytes 26 and 27, which makes 28
// bytes.
static_assert(sizeof(PciExpSlotRegisters) == PCIEXP_SLOT_REGISTER_SET_SIZE, "the slot register set is 28 bytes");

// Bits of SlotCapabilities as the PCI Express specification defines them: bit 1 means a power
// controller is present, bit 4 a power indicator, and bit 6 hot-plug capability.
#define PCIEXP_SLOT_CAP_POWER_CONTROLLER (1u << 1)
#define PCIEXP_SLOT_CAP_POWER_INDICATOR (1u << 4)
#define PCIEXP_SLOT_CAP_HOT_PLUG (1u << 6)
// The physical slot number takes the bits from 19 upward, so a SlotCapabilities value of
// 0x00280000 shifted right by 19 gives slot 5.
#define PCIEXP_SLOT_CAP_SLOT_NUMBER_SHIFT 19
// Bit 5 of SlotControl enables the hot-plug interrupt.
#define PCIEXP_SLOT_CTL_HOT_PLUG_INTERRUPT (1u << 5)
#define PCIEXP_SLOT_CTL_INDICATOR_SHIFT 8
// The two-bit power indicator field in SlotControl. To make it blink, clear the mask and OR in 2
// << 8, which puts 0x200 in those bits; 3 << 8 = 0x300 turns it off.
#define PCIEXP_SLOT_CTL_INDICATOR_MASK (3u << 8)
#define PCIEXP_SLOT_CTL_INDICATOR_BLINK 2u
#define PCIEXP_SLOT_CTL_INDICATOR_OFF 3u
// Set in SlotControl to switch slot power off and cleared to switch it on.
#define PCIEXP_SLOT_CTL_POWER_OFF (1u << 10)
// In SlotStatus this bit is set while a card is detected in the slot.
#define PCIEXP_SLOT_STS_PRESENCE (1u << 6)

// Window accessors, reached through the OS layer's PCI Express entries.
AdlStatus AdlReadPciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value);
// The 32-bit calls address configuration space by dword index, so index 5 reaches bytes 0x14 to
// 0x17, while the range calls take byte offsets.
AdlStatus AdlWritePciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value);
AdlStatus AdlReadPciExConfigspace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, void *Buffer);
AdlStatus AdlWritePCiExConfigSpace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length,
                                   const void *Data);

// The library's configuration calls.
AdlStatus AdlReadPciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value);
AdlStatus AdlWritePciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value);
AdlStatus AdlWritePciConfig16(AdlDeviceLocation Location, uint32_t ByteOffset, uint16_t Value);
AdlStatus AdlWritePciConfig8(AdlDeviceLocation Location, uint32_t ByteOffset, uint8_t Value);
AdlStatus AdlReadPciConfigRange(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, void *Buffer);
AdlStatus AdlWritePciConfigRange(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, const void *Data);
AdlStatus AdlReadPciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                   uint32_t *Value);
AdlStatus AdlWritePciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                    uint32_t Value);
AdlStatus adlgetPciExdevInfo(AdlDeviceLocation Location, uint32_t *Buffer, uint32_t Count);

AdlStatus AdlFindPciExCapability(AdlDeviceLocation Location, uint8_t CapabilityId, uint32_t *Offset);
uint8_t *AdlFindPciCapabilityInBuffer(uint8_t *Copy, uint8_t CapabilityId, uint32_t *Offset);

AdlStatus AdlScanPciExpressDevices(AdlDeviceLocation *Locations, uint32_t *Count);
// Unlike AdlScanPciExpressDevices, reports its count in 16 bits, the same width that
// AdlCountPciExpressDevices returns.
AdlStatus AdlListPciExpressDevices(AdlDeviceLocation *Locations, uint16_t *Count);
uint16_t AdlCountPciExpressDevices(void);
bool AdlIsMultiFunctionDevice(AdlDeviceLocation Location);
AdlStatus AdlGetPciExBaseAddress(uint32_t *Base);
bool AdlEqualQwords(const uint64_t *First, const uint64_t *Second);

// Slot services.
AdlStatus AdlFindVirtualBridgeAssociatedWithTheSlot(AdlDeviceLocation Location, uint32_t *BridgeWord);
AdlStatus AdlFindUpstreamPciExpressBridge(AdlDeviceLocation Location, AdlDeviceLocation *Bridge);
AdlStatus AdlGetPciExpCapRegSetOfVBridge(AdlDeviceLocation Location, uint8_t SkipCheck, PciExpSlotRegisters *Registers,
                                         uint32_t *BridgeWord, uint32_t *CapabilityOffset);
uint8_t AdlIsCardPresent(AdlDeviceLocation Location, uint32_t Unused);
uint8_t AdlIsHotplugCapable(AdlDeviceLocation Location, AdlDeviceLocation *Bridge);
int32_t AdlGetPhysicalSlotNumber(AdlDeviceLocation Location);
AdlStatus AdlFlashSlotLeds(AdlDeviceLocation Location);
AdlStatus AdlInitHotPlug(AdlDeviceLocation Bridge);
AdlStatus AdlFindHotPlugSlotBridge(AdlDeviceLocation Location, AdlDeviceLocation *Bridge, PciExpSlotRegisters *Registers,
                                   uint32_t *CapabilityOffset, uint8_t Store);
AdlStatus AdlPowerOffSlot(AdlDeviceLocation Location, uint8_t Store);
AdlStatus AdlPowerOnSlot(AdlDeviceLocation Location, uint8_t Restore);
AdlStatus _AdlStoreConfigSpace(AdlDeviceLocation Location);
int32_t AdlFindStorageForConfigSpace(AdlDeviceLocation Location, uint8_t *NewSlot);
AdlStatus _AdlRestoreConfigSpace(AdlDeviceLocation Location);
AdlStatus AdlAlignMaxPayloadSize(AdlDeviceLocation Location);
