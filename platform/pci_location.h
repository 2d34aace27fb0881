// PCI configuration space by device location: dword and masked access, header copies,
// capability searches and walks over every root bridge's buses.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

// Tag of a full location built by device enumeration; any other tag marks a plain location.
#define ADL_FULL_LOCATION_TAG 0xA55A5AA5u

// Location word: bits 0-7 bus, 8-12 device, 13-15 function, 16-23 zero, 24-31 segment.
#define ADL_LOCATION_WORD(Segment, Bus, Device, Function)                                     \
  ((uint32_t)(((uint32_t)(Segment) & 0xFFu) << 24 | ((uint32_t)(Function) & 0x7u) << 13 |    \
              ((uint32_t)(Device) & 0x1Fu) << 8 | ((uint32_t)(Bus) & 0xFFu)))
#define ADL_LOCATION_BUS(Word) ((uint8_t)((Word) & 0xFFu))
#define ADL_LOCATION_DEVICE(Word) ((uint8_t)(((Word) >> 8) & 0x1Fu))
#define ADL_LOCATION_FUNCTION(Word) ((uint8_t)(((Word) >> 13) & 0x7u))
#define ADL_LOCATION_SEGMENT(Word) ((uint8_t)(((Word) >> 24) & 0xFFu))

// Where a virtual function is served: the parent's location word, the adapter module and the
// virtual-function flag (1).
struct AdlVirtualFunctionPart {
  uint32_t ParentLocation;
  uint16_t Module;
  uint8_t VirtualFunction;
  uint8_t Unused;
};

// 16 bytes, passed by value.
struct AdlDeviceLocation {
  uint32_t LocationWord;
  uint32_t Tag;
  union {
    void *PciIo;  // full location of a physical function: its PCI I/O protocol
    AdlVirtualFunctionPart Virtual;
    uint8_t Bytes[8];
  } Device;
};
static_assert(sizeof(AdlDeviceLocation) == 16, "callers copy locations as 16 bytes");

// Configuration space of the function, first 256 bytes (64 dwords).
AdlStatus AdlOsReadPciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value);
AdlStatus AdlOsReadPciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t ByteEnableMask,
                                     uint32_t *Value);
AdlStatus AdlOsWritePciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value);
AdlStatus AdlOsWritePciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t ByteEnableMask,
                                      uint32_t Value);
AdlStatus AdlOsWritePciConfig16(AdlDeviceLocation Location, uint32_t ByteOffset, uint16_t Value);
AdlStatus AdlOsReadPciConfigSpace(AdlDeviceLocation Location, uint32_t *Buffer, uint32_t DwordCount);

// Walks over the buses of every root bridge.
uint16_t AdlOsCountPciFunctions(void);
AdlStatus AdlOsListPciFunctions(AdlDeviceLocation *Locations, uint16_t *Count);
AdlStatus AdlOsScanPciBus(AdlDeviceLocation *Locations, uint32_t *Count);
uint16_t AdlOsFindRootBridgeIndex(uint8_t Segment);

// Capabilities.
bool AdlOsFindPciCapability(AdlDeviceLocation Location, uint8_t CapabilityId, uint32_t *Offset);
const uint8_t *AdlOsFindPciCapabilityInHeader(const uint8_t *Header, uint8_t CapabilityId, uint32_t *Offset);
bool AdlOsIsPciXDevice(AdlDeviceLocation Location, uint32_t Unused);
AdlStatus AdlOsFindPciExpressCapability(AdlDeviceLocation Location, uint32_t Unused);

// The PCI Express extended space, through the configuration window.
AdlStatus AdlOsReadPciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value);
AdlStatus AdlOsWritePciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value);
AdlStatus AdlOsReadPciExConfigSpace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, void *Buffer);
AdlStatus AdlOsWritePciExConfigSpace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length,
                                     const void *Data);

// Workers behind the public operations; arguments are already checked.
AdlStatus _AdlOsReadPciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value);
AdlStatus _AdlOsWritePciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value);
AdlStatus _AdlOsWritePciConfig32Masked(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t ByteEnableMask,
                                       uint32_t Value);
AdlStatus _AdlOsReadPciConfigSpace(AdlDeviceLocation Location, uint32_t *Buffer, uint32_t DwordCount);
