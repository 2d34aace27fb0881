// Flash descriptor regions and master access words, read from the flash through the driver.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// One bit per region; a value other than one of these single bits is no region.
enum FlashRegion : uint32_t {
  FlashRegionDescriptor = 1,
  FlashRegionBios = 2,
  FlashRegionQx = 4,
  FlashRegionGbe = 8,
  FlashRegionPdr = 16,
  FlashRegionDeviceExpansion = 32,
  FlashRegionBios2 = 64,
  FlashRegionMicroCode = 128,
  FlashRegionEmbeddedController = 256,
  FlashRegionYurel = 512,
  FlashRegionLorvik10Gbe = 1024,
  FlashRegionLorvikUplinkRom = 2048,
};

struct FlashRegionRow {
  uint32_t Bit;  // 0 in the closing row
  const char *Name;
  uint32_t RegionWord;  // index n of the region word at region section base + 4n
};

// Closed by a row whose Bit is 0.
extern const FlashRegionRow FlashRegionTable[];

constexpr uint32_t kRegionWordCount = 16;

// Region names of the controller's region listing and the image information, 16 per list,
// indexed by region word; an empty name means the region is not listed.
extern const char *const RegionNamesDefault[kRegionWordCount];
extern const char *const RegionNamesPlatform15[kRegionWordCount];
const char *const *RegionNameList(uint8_t PlatformCode);

// Repeated questions about the same region stay quiet: each routine remembers the region bit of
// the last message it printed, none at the start.
constexpr uint32_t kNoRegionReported = 0xFFFFFFFF;
struct RegionReportMemory {
  uint32_t Location;  // SpiGetRegionLocation's
  uint32_t Word;      // SpiReadRegionWord's
  uint32_t Dword;     // SpiReadRegionDword's
};
extern RegionReportMemory RegionLastReported;

ToolStatus SpiGetRegionLocation(uint32_t RegionBit, uint32_t *Base, uint32_t *Size);
ToolStatus SpiReadRegionWord(uint32_t RegionBit, uint32_t Offset, uint16_t *Word);
ToolStatus SpiReadRegionDword(uint32_t RegionBit, uint32_t Offset, uint32_t *Dword);
ToolStatus ReadGbeRegionWordAt10(uint16_t *Word);
ToolStatus GetHostQxRegionAccess(uint32_t *ReadFlag, uint32_t *WriteFlag, uint32_t SignatureAddress);
ToolStatus GetMaster5QxRegionAccess(uint32_t *ReadFlag, uint32_t *WriteFlag, uint32_t SignatureAddress);
ToolStatus ReadDescriptorComponentWords(uint32_t *Flmstr1, uint32_t *Flmstr2, uint32_t *Flmstr3, uint32_t *Flmstr5,
                                        uint32_t *Fracc, uint32_t SignatureAddress);
uint32_t ReadMasterAccessWords(uint32_t *Words, uint32_t *Fracc, uint32_t SignatureAddress);
