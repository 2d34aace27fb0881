// The PCI functions the firmware exposes through PCI I/O handles: enumeration into full
// locations, resolution of plain locations and ID sets, device records and their BARs, and the
// replacement device IDs.
#pragma once

#include <cstdint>

#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"

#define ADL_BAR_TYPE_IO 1u
#define ADL_BAR_TYPE_MEMORY 2u
// Vendor whose records keep their own vendor ID when a replacement device ID is applied.
#define ADL_VENDOR_KEEPS_ID 0x1678u
#define ADL_VENDOR_REPLACEMENT 0x8086u

// Fills at most *Count entries of the array (null: only counts) and stores the number of handles.
AdlStatus AdlEnumeratePciDevices(AdlDeviceLocation *Locations, uint32_t *Count);
AdlStatus _AdlEnumeratePciDevices(AdlDeviceLocation *Locations, uint32_t *Count);
AdlStatus _AdlEnumeratePciIoLocations(AdlDeviceLocation *Locations, uint32_t *Count);
uint32_t AdlGetPciDeviceCount(void);

AdlStatus AdlGetDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);
AdlStatus _AdlGetDeviceInformationFromPciIo(AdlDeviceLocation Location, ADL_DEVICE *Device);
AdlStatus _AdlGetDeviceInformationFromConfig(AdlDeviceLocation Location, ADL_DEVICE *Device);
AdlStatus AdlGetPciDeviceFromDeviceInfo(const ADL_DEVICE *Device, PCI_DEVICE *Header);
AdlStatus _AdlReadDeviceInfoHeader(const ADL_DEVICE *Device, PCI_DEVICE *Header);

bool AdlIsAdlDevice(const void *Record);
bool AdlIsEnumeratedLocation(const AdlDeviceLocation *Location);

AdlStatus AdlResolveDeviceLocation(const AdlDeviceLocation *Location, AdlDeviceLocation *Resolved);
AdlStatus AdlFindDeviceLocationByIds(const PCI_DEVICE *Header, AdlDeviceLocation *Resolved);
AdlStatus AdlGetDeviceLocationFromPciExpressSlot(uint32_t LocationWord, AdlDeviceLocation *Resolved);
AdlStatus AdlGetDeviceInfoLocation(const ADL_DEVICE *Device, AdlDeviceLocation *Location);
uint64_t AdlGetDeviceBarAddress(const ADL_DEVICE *Device, uint32_t Index, uint32_t Type);

// Record is an ADL_DEVICE (signature present), a PCI_DEVICE header, or null.
AdlStatus AdlSetVirtualDeviceId(const AdlDeviceLocation *Location, uint16_t DeviceId, void *Record);
