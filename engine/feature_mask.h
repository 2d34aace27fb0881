// The platform feature mask: every feature probe asked once and folded into one 32-bit word,
// with the eligibility test and the text form over it; the probes that look at the platform
// itself (graphics and on-board LAN functions, a known wireless adapter, the manufacturing-mode
// bit, the engine-side SPI set-up); the wireless-adapter and locale tables they search.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Mask bits, named after the feature they stand for.
inline constexpr uint32_t kFeatureManufacturing = 0x1;
inline constexpr uint32_t kFeatureIpv6LanAddress = 0x2;
inline constexpr uint32_t kFeatureZovra = 0x4;
inline constexpr uint32_t kFeatureStd = 0x8;
inline constexpr uint32_t kFeatureSmb = 0x10;
inline constexpr uint32_t kFeatureIpv6WlanAddress = 0x20;
inline constexpr uint32_t kFeatureRdvDisabled = 0x40;
inline constexpr uint32_t kFeatureVerifiedBoot = 0x80;
inline constexpr uint32_t kFeatureVyr = 0x100;
inline constexpr uint32_t kFeatureNfc = 0x200;
inline constexpr uint32_t kFeatureLan = 0x400;
inline constexpr uint32_t kFeatureWlan = 0x800;
inline constexpr uint32_t kFeaturePlatformLp = 0x1000;
inline constexpr uint32_t kFeaturePlatformH = 0x2000;
inline constexpr uint32_t kFeatureFixedType0 = 0x4000;
inline constexpr uint32_t kFeatureCorporate = 0x8000;
inline constexpr uint32_t kFeatureConsumer = 0x10000;
inline constexpr uint32_t kFeatureOemId = 0x20000;
inline constexpr uint32_t kFeatureWalu = 0x40000;
inline constexpr uint32_t kFeatureIpv6 = 0x80000;
inline constexpr uint32_t kFeatureIpv6WlanHw = 0x100000;
inline constexpr uint32_t kFeatureIpv6LanHw = 0x200000;
inline constexpr uint32_t kFeatureIpv4LanHw = 0x400000;
inline constexpr uint32_t kFeatureIpv4WlanHw = 0x800000;
inline constexpr uint32_t kFeatureGraphics = 0x2000000;
inline constexpr uint32_t kFeatureFixedType2 = 0x4000000;
inline constexpr uint32_t kFeatureFixedType3 = 0x8000000;
inline constexpr uint32_t kFeatureFixedType1 = 0x10000000;
inline constexpr uint32_t kFeatureQuibb = 0x20000000;
inline constexpr uint32_t kFeatureTouch = 0x40000000;
inline constexpr uint32_t kFeatureWlanMacAvailable = 0x80000000;

// The answer record of one build run: each probe writes its answer (1 yes, 0 no) first; the IPv6
// probes also write the address-configured word.
struct FeatureProbeResult {
  int32_t Answer;
  int32_t Second;
};

inline constexpr uint32_t kWlanNameSize = 50;
inline constexpr uint32_t kWlanCodeNameSize = 12;
inline constexpr uint32_t kWlanTableRows = 43;  // the last is the terminator, device ID 0

struct WlanDeviceRow {
  uint16_t DeviceId;  // of vendor 0x8086
  char Name[kWlanNameSize];
  char CodeName[kWlanCodeNameSize];
  int32_t RdvCapable;  // works with the engine's remote management
  int32_t SecondCapability;
};
static_assert(sizeof(WlanDeviceRow) == 72, "a wireless-adapter row is 72 bytes");

inline constexpr uint32_t kLocaleNameSize = 52;
inline constexpr uint32_t kLocaleTableRows = 28;

struct LocaleRow {
  int32_t Id;
  char Name[kLocaleNameSize];
};
static_assert(sizeof(LocaleRow) == 56, "a locale row is 56 bytes");

extern const WlanDeviceRow WlanDeviceTable[kWlanTableRows];
extern const LocaleRow LocaleTable[kLocaleTableRows];

// 0 when every probe succeeded, 61 when any failed (the build goes on); 0 at once once built.
ToolStatus BuildPlatformFeatureMask();
uint32_t GetPlatformFeatureMask();
// Answer 1 when every required bit is in the mask and no excluded bit is; 112 when the two sets
// share a bit, 3 for a null output.
ToolStatus CheckFeatureEligibility(uint32_t Required, uint32_t Excluded, int32_t *Answer);
// The tokens of the mask's bits joined by bars: 0, 3 null buffer, 5 no memory, 2 when the text
// does not fit (the buffer is then left as it was).
ToolStatus FormatFeatureMask(uint32_t Mask, char *Buffer, uint32_t BufferSize);

ToolStatus IsGraphicsDevicePresent(int32_t *Answer);
// 62 when the function's configuration cannot be read.
ToolStatus IsLanDevicePresent(int32_t *Answer);
ToolStatus IsManufacturingModeEnabled(int32_t *Answer);
ToolStatus IsZovraWlanPresent(int32_t *Answer);
// The descriptor-based SPI set-up, run once; 0 also when there is no SPI base.
ToolStatus InitSpiControllerOnce();
// 1 with the row copied when an adapter of the table is present, else 0.
int32_t FindPresentWlanDevice(WlanDeviceRow *Row);
// 1 with the row copied, 0 when the table has no such device, 3 for a null output.
int32_t FindWlanDeviceById(uint16_t DeviceId, WlanDeviceRow *Row);
// 0 with the row copied, 59 when the table has no such id, 3 for a null output.
ToolStatus FindLocale(int32_t Id, LocaleRow *Row);

// Test fixtures only: the mask, its built-once flag and the set-up's done flag as a run starts.
void ResetFeatureMaskForTests();
