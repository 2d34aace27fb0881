/*
 * Builds a platform feature bitmask once, from a table of probes of firmware status, SKU and PCI
 * hardware, then checks eligibility against it and turns it into '|'-joined tokens.
 * BuildPlatformFeatureMask first runs InitSpiControllerOnce, whose SpiSetupDone flag decides
 * whether IsLanDevicePresent reads PCI or just answers yes. It then ORs each probe row's bits into
 * PlatformFeatureMask. CheckFeatureEligibility and GetPlatformFeatureMask read that mask as it
 * stands, so before a build they see 0. The file also holds the wireless-device and locale tables
 * with their lookups, and ResetFeatureMaskForTests clears all three state variables.
 */
#include "engine/feature_mask.h"

#include <cstdlib>
#include <cstring>

#include "engine/fwu_client.h"
#include "engine/nvar_handlers.h"
#include "engine/rdv_queries.h"
#include "flash/spi_descriptor_setup.h"
#include "runtime/console.h"
#include "runtime/fw_status.h"
#include "runtime/pci_physical.h"
#include "runtime/strings.h"

namespace {

// Device id of the closing row; FindPresentWlanDevice stops its walk when it reaches it.
constexpr uint16_t kWlanTableEnd = 0;

}  // namespace

// Wireless adapters of vendor 0x8086, those that work with the engine's remote management first.
// 0x0085 stands twice; lookups find the first.
const WlanDeviceRow WlanDeviceTable[kWlanTableRows] = {
    {0x0082, "Brenz(R) Tarn Wireless 0082", "Tarn82", 1, 0},
    {0x0085, "Brenz(R) Tarn Wireless 0085", "Tarn85", 1, 0},
    {0x088E, "Brenz(R) Skerry Wireless 088E", "Skerry8E", 1, 0},
    {0x088F, "Brenz(R) Skerry Wireless 088F", "Skerry8F", 1, 0},
    {0x088C, "Brenz(R) Skerry Wireless 088C", "Skerry8C", 1, 0},
    {0x088D, "Brenz(R) Skerry Wireless 088D", "Skerry8D", 1, 0},
    {0x422B, "Brenz(R) Skerry Wireless 422B", "Skerry2B", 1, 0},
    {0x4238, "Brenz(R) Skerry Wireless 4238", "Skerry38", 1, 0},
    {0x0087, "Brenz(R) Fell Wireless 0087", "Fell87", 1, 0},
    {0x0089, "Brenz(R) Fell Wireless 0089", "Fell89", 1, 0},
    {0x008F, "Brenz(R) Fell Wireless 008F", "Fell8F", 1, 0},
    {0x0091, "Brenz(R) Fell Wireless 0091", "Fell91", 1, 0},
    {0x0090, "Brenz(R) Fell Wireless 0090", "Fell90", 1, 0},
    {0x08B1, "Brenz(R) Cairn Wireless 08B1", "CairnB1", 1, 0},
    {0x08B2, "Brenz(R) Cairn Wireless 08B2", "CairnB2", 1, 0},
    {0x24FD, "Brenz(R) Moss Wireless 24FD", "MossFD", 1, 1},
    {0x24F3, "Brenz(R) Moss Wireless 24F3", "MossF3", 1, 1},
    {0x24F4, "Brenz(R) Moss Wireless 24F4", "MossF4", 1, 1},
    {0x095A, "Brenz(R) Moss Wireless 095A", "Moss5A", 1, 1},
    {0x095B, "Brenz(R) Moss Wireless 095B", "Moss5B", 1, 1},
    {0x095D, "Brenz(R) Moss Wireless 095D", "Moss5D", 1, 1},
    {0x422C, "Brenz(R) Fell Wireless 422C", "Fell2C", 1, 0},
    {0x4239, "Brenz(R) Fell Wireless 4239", "Fell39", 1, 0},
    {0x0085, "Brenz(R) Tarn Wireless 0085", "Tarn85", 1, 0},
    {0x008D, "Brenz(R) Skerry Wireless 008D", "Skerry8D", 1, 0},
    {0x008E, "Brenz(R) Skerry Wireless 008E", "Skerry8E", 1, 0},
    {0x4235, "Brenz(R) Heath Wireless 4235", "Heath35", 1, 0},
    {0x4236, "Brenz(R) Heath Wireless 4236", "Heath36", 1, 0},
    {0x4232, "Brenz(R) Heath Wireless 4232", "Heath32", 1, 0},
    {0x4237, "Brenz(R) Heath Wireless 4237", "Heath37", 1, 0},
    {0x423C, "Brenz(R) Heath Wireless 423C", "Heath3C", 1, 0},
    {0x423D, "Brenz(R) Heath Wireless 423D", "Heath3D", 1, 0},
    {0x0885, "Brenz(R) Brook Wireless 0885", "Brook85", 0, 0},
    {0x0886, "Brenz(R) Brook Wireless 0886", "Brook86", 0, 0},
    {0x0083, "Brenz(R) Brook Wireless 0083", "Brook83", 0, 0},
    {0x0084, "Brenz(R) Brook Wireless 0084", "Brook84", 0, 0},
    {0x008A, "Brenz(R) Brook Wireless 008A", "Brook8A", 0, 0},
    {0x008B, "Brenz(R) Brook Wireless 008B", "Brook8B", 0, 0},
    {0x08AE, "Brenz(R) Brook Wireless 08AE", "BrookAE", 0, 0},
    {0x08AF, "Brenz(R) Brook Wireless 08AF", "BrookAF", 0, 0},
    {0x0896, "Brenz(R) Brook Wireless 0896", "Brook96", 0, 0},
    {0x0897, "Brenz(R) Brook Wireless 0897", "Brook97", 0, 0},
    {kWlanTableEnd, "Unknown", "UNKNOWN", 0, 0},
};

// Ids run 0 to 27 in order, so each row's id equals its index; FindLocale still searches by value.
const LocaleRow LocaleTable[kLocaleTableRows] = {
    {0, "Unknown"},    {1, "English"},     {2, "French"},     {3, "German"},
    {4, "Chinese Traditional"},            {5, "Japanese"},   {6, "Russian"},
    {7, "Italian"},    {8, "Spanish"},     {9, "Brazilian Portuguese"},
    {10, "Korean"},    {11, "Chinese Simplified"},            {12, "Arabic"},
    {13, "Czech"},     {14, "Danish"},     {15, "Greek"},     {16, "Finnish"},
    {17, "Hebrew"},    {18, "Hungarian"},  {19, "Dutch"},     {20, "Norwegian"},
    {21, "Polish"},    {22, "Portuguese"}, {23, "Slovak"},    {24, "Slovenian"},
    {25, "Swedish"},   {26, "Thai"},       {27, "Turkish"},
};

namespace {

// Statuses returned by this file's functions; the probes' own failures pass through unchanged.
constexpr ToolStatus kNullOutput = 3;
constexpr ToolStatus kUnexpected = 2;
constexpr ToolStatus kNoMemory = 5;
constexpr ToolStatus kLocaleNotFound = 59;
constexpr ToolStatus kProbeFailed = 61;
constexpr ToolStatus kPciUnreadable = 62;
constexpr ToolStatus kSetsOverlap = 112;

// Compared with the low 16 bits of PCI config dword 0, which hold the vendor id.
constexpr uint16_t kVendor = 0x8086;
constexpr uint32_t kVendorMask = 0xFFFF;
constexpr uint8_t kGraphicsDevice = 2;
constexpr uint32_t kLanConfigAddress = 0x8000C800;  // bus 0, device 25, function 0, register 0
constexpr uint32_t kManufacturingModeBit = 1u << 4;  // FWSTS1
constexpr int8_t kFwsts1 = 1;
// Passed as the last argument of SpiInitFromDescriptor.
constexpr uint32_t kDescriptorSignatureAddress = 16;
// Indexes for GetMessageText, chosen by IsZovraWlanPresent's answer.
constexpr int32_t kWlanFoundMessage = 0;
constexpr int32_t kWlanNotFoundMessage = 1;

// Only ever grows by OR during a build; only ResetFeatureMaskForTests clears it.
uint32_t PlatformFeatureMask;
// Set before any probe runs, so a build that returned 61 is not retried by later calls.
int32_t FeatureMaskBuilt;
// Set only when SpiInitFromDescriptor returns nonzero; while 0, IsLanDevicePresent answers yes
// without a PCI read.
int32_t SpiSetupDone;

// One step of the build: the probe, the bits its yes sets, the bits its no sets, and the bits a
// yes with a nonzero second output adds. Closed by the marker row.
struct FeatureProbeRow {
  ToolStatus (*Probe)(FeatureProbeResult *Result);
  uint32_t WhenYes;
  uint32_t WhenNo;
  // Applied only when Answer is 1 and Second is nonzero.
  uint32_t WhenSecond;
};

// Adapts a one-output probe; Second keeps the caller's 0, so WhenSecond never applies.
template <ToolStatus (*Probe)(int32_t *)>
ToolStatus Ask(FeatureProbeResult *Result) {
  return Probe(&Result->Answer);
}

// Any nonzero word from the probe becomes a nonzero Second and adds the row's WhenSecond bits.
template <ToolStatus (*Probe)(int32_t *, uint32_t *)>
ToolStatus AskWithWord(FeatureProbeResult *Result) {
  uint32_t Word = 0;
  const ToolStatus Status = Probe(&Result->Answer, &Word);
  Result->Second = static_cast<int32_t>(Word);
  return Status;
}

// Never fails; answers 1 only when GetFixedTypeCode equals Code.
template <uint32_t Code>
ToolStatus FixedTypeIs(FeatureProbeResult *Result) {
  Result->Answer = GetFixedTypeCode() == Code ? 1 : 0;
  return 0;
}

// Rows run top to bottom. For example, the IsSku1_5Mb row sets kFeatureConsumer on yes and
// kFeatureCorporate otherwise, so each build sets one of the two.
constexpr FeatureProbeRow kFeatureProbes[] = {
    {Ask<IsManufacturingModeEnabled>, kFeatureManufacturing, 0, 0},
    {Ask<IsZovraSku>, kFeatureZovra, 0, 0},
    {Ask<IsStdSku>, kFeatureStd, 0, 0},
    {Ask<IsSmbSku>, kFeatureSmb, 0, 0},
    {Ask<IsRdvEnabled>, 0, kFeatureRdvDisabled, 0},
    {Ask<IsSbCapable>, kFeatureVerifiedBoot, 0, 0},
    {Ask<IsVyrCapable>, kFeatureVyr, 0, 0},
    {Ask<IsNfcEnabled>, kFeatureNfc, 0, 0},
    {Ask<IsLanDevicePresent>, kFeatureLan, 0, 0},
    {Ask<IsZovraWlanPresent>, kFeatureWlan, 0, 0},
    {Ask<IsPlatformLp>, kFeaturePlatformLp, 0, 0},
    {Ask<IsPlatformH>, kFeaturePlatformH, 0, 0},
    {FixedTypeIs<0>, kFeatureFixedType0, 0, 0},
    {Ask<IsSku1_5Mb>, kFeatureConsumer, kFeatureCorporate, 0},
    {Ask<IsWaluCapable>, kFeatureWalu, 0, 0},
    {Ask<IsIpv6Capable>, kFeatureIpv6, 0, 0},
    {Ask<IsOemIdAvailable>, kFeatureOemId, 0, 0},
    {Ask<IsIpv4WlanHwPresent>, kFeatureIpv4WlanHw, 0, 0},
    {Ask<IsIpv4LanHwPresent>, kFeatureIpv4LanHw, 0, 0},
    {AskWithWord<IsIpv6WlanHwPresent>, kFeatureIpv6WlanHw, 0, kFeatureIpv6WlanAddress},
    {AskWithWord<IsIpv6LanHwPresent>, kFeatureIpv6LanHw, 0, kFeatureIpv6LanAddress},
    {Ask<IsGraphicsDevicePresent>, kFeatureGraphics, 0, 0},
    {FixedTypeIs<2>, kFeatureFixedType2, 0, 0},
    {FixedTypeIs<3>, kFeatureFixedType3, 0, 0},
    {FixedTypeIs<1>, kFeatureFixedType1, 0, 0},
    {Ask<IsQuibbEnabled>, kFeatureQuibb, 0, 0},
    {Ask<IsTouchEnabled>, kFeatureTouch, 0, 0},
    {Ask<IsWlanMacAddressAvailable>, kFeatureWlanMacAvailable, 0, 0},
    {nullptr, 0, 0, 0},
};

// The text form's tokens in the order they are written. The graphics bit has none: the token
// it was once given is the wired IPv6 address's, which would show that feature twice.
struct FeatureToken {
  uint32_t Bit;
  const char *Token;
};
// Bits with no row here, such as the fixed-type and touch bits, add nothing to the text.
constexpr FeatureToken kFeatureTokens[] = {
    {kFeatureManufacturing, "EOM|"},
    {kFeatureZovra, "ZOVRA|"},
    {kFeatureStd, "STD|"},
    {kFeatureSmb, "SMB|"},
    {kFeatureRdvDisabled, "RDV_DIS|"},
    {kFeatureVerifiedBoot, "Kestrum|"},
    {kFeatureVyr, "Veyra|"},
    {kFeatureNfc, "NFC|"},
    {kFeatureLan, "LAN|"},
    {kFeatureWlan, "WLAN|"},
    {kFeaturePlatformLp, "LP|"},
    {kFeaturePlatformH, "H|"},
    {kFeatureCorporate, "CORP|"},
    {kFeatureConsumer, "CONS|"},
    {kFeatureWalu, "Walu|"},
    {kFeatureIpv6, "IPV6|"},
    {kFeatureOemId, "OEM_ID_MSG|"},
    {kFeatureIpv4WlanHw, "IPV4_WLAN_HW|"},
    {kFeatureIpv4LanHw, "IPV4_LAN_HW|"},
    {kFeatureIpv6WlanHw, "IPV6_WLAN_HW|"},
    {kFeatureIpv6WlanAddress, "IPV6_WLAN_ADDR|"},
    {kFeatureIpv6LanHw, "IPV6_LAN_HW|"},
    {kFeatureIpv6LanAddress, "IPV6_LAN_ADDR|"},
    {kFeatureQuibb, "QUIBB|"},
    {kFeatureWlanMacAvailable, "WLAN_MAC_ADDR_AVAIL|"},
    {0, nullptr},
};

}  // namespace

// Later calls return 0 at once, even if the first call returned 61. A failed SPI setup or probe
// only changes the result: every row still runs, and the bits of the others stay set.
ToolStatus BuildPlatformFeatureMask() {
  if (FeatureMaskBuilt == 1) return 0;
  FeatureMaskBuilt = 1;
  ToolStatus Result = 0;
  if (InitSpiControllerOnce() != 0) Result = kProbeFailed;
  for (const FeatureProbeRow *Row = kFeatureProbes; Row->Probe != nullptr; ++Row) {
    // A probe that fails before it answers counts as answering no.
    FeatureProbeResult Answer = {0, 0};
    if (Row->Probe(&Answer) != 0) Result = kProbeFailed;
    if (Answer.Answer == 1) {
      PlatformFeatureMask |= Row->WhenYes;
      if (Answer.Second != 0) PlatformFeatureMask |= Row->WhenSecond;
    } else {
      PlatformFeatureMask |= Row->WhenNo;
    }
  }
  return Result;
}

// Returns 0 until BuildPlatformFeatureMask has run.
uint32_t GetPlatformFeatureMask() { return PlatformFeatureMask; }

// Answers 1 only when every Required bit is set and no Excluded bit is. With Mask 0110, Required
// 0010 and Excluded 1000, the right side is 0010 | 0100 = 0110, which equals Mask, so the answer
// is 1. With Mask 1110 it is 0110, not equal, so the answer is 0. With Mask 0100 it is 0110, again
// not equal, so the answer is 0.
ToolStatus CheckFeatureEligibility(uint32_t Required, uint32_t Excluded, int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  if ((Required & Excluded) != 0) return kSetsOverlap;
  const uint32_t Mask = PlatformFeatureMask;
  *Answer = Mask == (Required | (Mask & ~(Required | Excluded))) ? 1 : 0;
  return 0;
}

ToolStatus FormatFeatureMask(uint32_t Mask, char *Buffer, uint32_t BufferSize) {
  if (Buffer == nullptr) return kNullOutput;
  // Zero-filled so Text starts empty; the size is at least 1, so calloc never gets 0.
  char *Text = static_cast<char *>(calloc(BufferSize == 0 ? 1 : BufferSize, 1));
  if (Text == nullptr) return kNoMemory;
  ToolStatus Result = 0;
  // Each token ends in '|', so Std and Lan give "STD|LAN|". A failed append stops the walk and
  // leaves Buffer untouched.
  for (const FeatureToken *Row = kFeatureTokens; Row->Token != nullptr && Result == 0; ++Row)
    if ((Mask & Row->Bit) != 0 && SafeStrCat(Text, BufferSize, Row->Token) != 0) Result = kUnexpected;
  if (Result == 0) {
    const size_t Length = strlen(Text);
    // Drops the last '|', giving "STD|LAN"; an empty mask copies an empty string.
    if (Length > 0) Text[Length - 1] = '\0';
    if (SafeStrCopy(Buffer, BufferSize, Text) != 0) Result = kUnexpected;
  }
  free(Text);
  return Result;
}

ToolStatus IsGraphicsDevicePresent(int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  // The read's status is ignored. The low 16 bits of the starting all-ones value, 0xFFFF, never
  // equal 0x8086, so an untouched value answers 0.
  uint32_t Identity = 0xFFFFFFFF;
  (void)ReadPciConfig32(0, kGraphicsDevice, 0, 0, &Identity);
  *Answer = (Identity & kVendorMask) == kVendor ? 1 : 0;
  return 0;
}

ToolStatus IsLanDevicePresent(int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  // Before SPI setup has succeeded, the LAN device is taken as present.
  if (!SpiSetupDone) {
    *Answer = 1;
    return 0;
  }
  uint32_t Identity = 0;
  // Vendor id of bus 0, device 25, function 0; a failed read gives 62 and leaves Answer unset.
  if (ReadPciConfigDwordPacked(kLanConfigAddress, &Identity) != 0) return kPciUnreadable;
  *Answer = (Identity & kVendorMask) == kVendor ? 1 : 0;
  return 0;
}

ToolStatus IsManufacturingModeEnabled(int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  uint32_t Fwsts1 = 0;
  const ToolStatus Status = GetFwStatusRegister(kFwsts1, &Fwsts1);
  if (Status != 0) return Status;
  *Answer = (Fwsts1 & kManufacturingModeBit) ? 1 : 0;
  return 0;
}

ToolStatus IsZovraWlanPresent(int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  WlanDeviceRow Row = {};
  *Answer = FindPresentWlanDevice(&Row) == 1 && Row.RdvCapable == 1 ? 1 : 0;
  PrintWithLevel(kPrintVerbose, "%s", GetMessageText(*Answer ? kWlanFoundMessage : kWlanNotFoundMessage));
  return 0;
}

ToolStatus InitSpiControllerOnce() {
  if (SpiSetupDone == 1) return 0;
  uint32_t Base = 0;
  const ToolStatus Status = GetSpiBar(&Base);
  if (Status != 0) return Status;
  // A zero base returns 0 without setting SpiSetupDone, so a later call tries again.
  if (Base == 0) return 0;
  uint32_t SecondStart = 0, FirstSize = 0;
  if (SpiInitFromDescriptor(Base, &SecondStart, &FirstSize, kDescriptorSignatureAddress) != 0) SpiSetupDone = 1;
  (void)SpiIsVsccLocked(Base);
  (void)SpiIsConfigLocked(Base);
  return 0;
}

int32_t FindPresentWlanDevice(WlanDeviceRow *Row) {
  if (Row == nullptr) return 0;
  // The first listed device found on the bus wins, so table order sets precedence. Row is left
  // unchanged when none is found.
  for (const WlanDeviceRow *Entry = WlanDeviceTable; Entry->DeviceId != kWlanTableEnd; ++Entry) {
    if (FindPciBusOfDevice(kVendor, Entry->DeviceId) != 0) {
      *Row = *Entry;
      return 1;
    }
  }
  return 0;
}

int32_t FindWlanDeviceById(uint16_t DeviceId, WlanDeviceRow *Row) {
  if (Row == nullptr) return kNullOutput;
  // Walks the whole array, end row included, so DeviceId 0 matches the "Unknown" row and returns
  // 1. A null Row gives 3, apart from the lookup's 1 and 0.
  for (const WlanDeviceRow &Entry : WlanDeviceTable) {
    if (Entry.DeviceId == DeviceId) {
      *Row = Entry;
      return 1;
    }
  }
  return 0;
}

ToolStatus FindLocale(int32_t Id, LocaleRow *Row) {
  if (Row == nullptr) return kNullOutput;
  // Returns 0 on a match and 59 for an id outside 0 to 27, such as 28.
  for (const LocaleRow &Entry : LocaleTable) {
    if (Entry.Id == Id) {
      *Row = Entry;
      return 0;
    }
  }
  return kLocaleNotFound;
}

// Clearing all three makes the next build rerun SPI setup and every probe from an empty mask.
void ResetFeatureMaskForTests() {
  PlatformFeatureMask = 0;
  FeatureMaskBuilt = 0;
  SpiSetupDone = 0;
}
