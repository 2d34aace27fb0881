// Device records of the adapter library's PCI functions and the table of replacement device IDs
// that header reads consult.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "platform/pci_location.h"

#define ADL_DEVICE_SIGNATURE 0xA55A5AA5u
#define ADL_MAX_BARS 6
#define ADL_VIRTUAL_DEVICE_ID_ROWS 128

#pragma pack(push, 1)
struct AdlBarEntry {
  uint32_t Type;  // 1 I/O, 2 memory
  uint64_t Address;
};

// The description of one PCI function.
struct ADL_DEVICE {
  uint32_t Signature;
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemId;
  uint16_t SubsystemVendorId;
  uint8_t RevisionId;
  uint32_t BaseClass;
  uint8_t SubClass;
  uint32_t BarCount;
  AdlBarEntry Bars[ADL_MAX_BARS];
  uint8_t ConfigurationRead;
  uint32_t InterruptLine;
  uint8_t Reserved[24];
  AdlDeviceLocation Location;
  uint8_t Reserved2;
};
#pragma pack(pop)
static_assert(sizeof(ADL_DEVICE) == 140, "the device record is 140 bytes");

// The first 64 bytes of a configuration header, in configuration-space layout.
struct PCI_DEVICE {
  uint32_t Dwords[16];
};

struct AdlVirtualDeviceIdRow {
  uint16_t DeviceId;  // 0: free
  AdlDeviceLocation Location;
};

extern AdlVirtualDeviceIdRow AdlVirtualDeviceIdTable[ADL_VIRTUAL_DEVICE_ID_ROWS];

// 1 for a null argument; 0 with the replacement ID; 0xC86A4006 "Not a valid PCI slot" when no
// row holds the location.
AdlStatus AdlGetVirtualDeviceId(const AdlDeviceLocation *Location, uint16_t *DeviceId);
