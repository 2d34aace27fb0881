// Which chipset the tool runs on, found from the LPC bridge's device ID. The generation decides
// where the descriptor signature lies, how many flash regions there are and how the SPI
// controller is found.
#pragma once

#include <cstdint>

struct PlatformTableRow {
  uint16_t DeviceId;  // LPC bridge device ID (vendor 0x8086)
  char Name[102];
  int32_t PlatformCode;  // 0-15; -1 in the closing row
  int32_t SubType;       // 1 desktop, 2 mobile, 3 server, 0 not specified
};
static_assert(sizeof(PlatformTableRow) == 112, "platform table rows keep their layout");

constexpr int kPlatformTableRows = 384;
// Searched in order; closed by {0xFFFF, "Unknown platform", -1, 0}.
extern const PlatformTableRow PlatformTable[kPlatformTableRows];

struct PlatformInfoRecord {
  uint32_t SignatureAddress;  // flash address of the descriptor signature: 0 or 16
  int32_t PlatformCode;       // -1 when no row matched
  int32_t SubType;
  uint8_t RegionCount;  // 5, 10, 16, or 255 for a chipset this tool does not serve
};
extern PlatformInfoRecord PlatformInfo;

// 1 when PlatformInfo holds a result (also for an unknown chipset), 0 when the matched row names
// a chipset the tool does not support.
int DetectPlatform();
// 0 supported chipset, 1 no row matched, 48 a row matched whose code is not supported.
int IdentifyPlatform(int32_t *PlatformCode, uint32_t *SignatureAddress, int32_t *SubType);
// Packed configuration address of device 31, function 0 on the first bus where it carries the
// pair; 0 when none does.
uint32_t FindLpcBridge(uint16_t VendorId, uint16_t DeviceId);
// Buses decoded by the PCI Express window: 256, 128 or 64; 0 when the host bridge cannot be read.
uint32_t GetPciBusCount();

// Each re-runs detection while its field is still 0.
uint8_t GetDescriptorSignatureAddress();
uint8_t GetFlashRegionCount();
uint8_t GetPlatformCode();  // an unknown chipset (-1) reads 255
uint8_t GetPlatformSubType();
