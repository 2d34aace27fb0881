// The platform feature mask on a powered board, its eligibility test and text form, the platform
// probes, and the wireless-adapter and locale tables.
#include "engine/feature_mask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "flash/spi_descriptor_setup.h"
#include "tests/engine/query_board.h"

namespace {

// Drives the platform feature-mask code against a simulated powered board. Each test powers the
// board with engine and chipset settings, may load the capability cache, then builds the mask and
// checks its bits, its text form and the probe answers. The fixture resets both the feature-mask
// state and the descriptor set-up before and after each test, so a mask built or a set-up done in
// one test never reaches the next. RdvRequests cuts the board's trace down to the requests sent by
// engine client 1, so a test can assert exactly which remote-management queries were made and in
// what order. Parameterised cases then check the text form, and the last tests walk the
// wireless-adapter and locale tables.
class FeatureMask : public QueryBoard {
 protected:
  // Resetting here means each body starts with an unbuilt mask and a descriptor set-up that has
  // not run, which PlatformProbes relies on when it reads the LAN answer before
  // InitSpiControllerOnce.
  FeatureMask() {
    ResetFeatureMaskForTests();
    ResetDescriptorSetupForTests();
  }
  ~FeatureMask() override {
    ResetFeatureMaskForTests();
    ResetDescriptorSetupForTests();
  }
  // rfind at position 0 is a starts-with test; the prefix is cut off, so each kept line begins
  // with the length field as written in the expected lists.
  std::vector<std::string> RdvRequests() {
    std::vector<std::string> Lines;
    for (const std::string &Line : Trace())
      if (Line.rfind("host->engine client 1 ", 0) == 0) Lines.push_back(Line.substr(strlen("host->engine client 1 ")));
    return Lines;
  }
};

// Everything a full-firmware platform can show: the engine in manufacturing mode (the board's
// FWSTS1), graphics, on-board LAN and a remote-management wireless adapter.
constexpr char kRichEngine[] =
    "fwu_capabilities = 0x5\nfwu_features = 0x4\nfwu_oem_id_status = 0\nwlan_present = 1\n"
    "lan_ipv6_word = 0xFE80\nrdv_state_2b = 2\nrdv_state_11 = 2\n";
// The chipset reports graphics, LAN and an adapter ID that the table test lists among the six rows
// with SecondCapability set.
constexpr char kRichChipset[] = "graphics = 1\nlan = 1\nwlan_device_id = 0x24F3\n";

// The test needs the cache loaded first; without it the build takes the failing path checked in
// the next test.
TEST_F(FeatureMask, BuildAsksEveryProbeOnceInOrderAndFoldsTheAnswers) {
  PowerOn(kRichEngine, kRichChipset);
  ASSERT_EQ(LoadCapabilityCache(), 0);
  ASSERT_EQ(BuildPlatformFeatureMask(), 0);
  EXPECT_EQ(GetPlatformFeatureMask(),
            kFeatureManufacturing | kFeatureZovra | kFeatureLan | kFeatureWlan | kFeatureCorporate | kFeatureOemId |
                kFeatureIpv4WlanHw | kFeatureIpv4LanHw | kFeatureIpv6WlanHw | kFeatureIpv6LanHw |
                kFeatureIpv6LanAddress | kFeatureGraphics | kFeatureFixedType2 | kFeatureWlanMacAvailable);
  // The six requests must match in content and in order, and no other client-1 request may appear.
  EXPECT_EQ(RdvRequests(), (std::vector<std::string>{
                               "16: 01 01 00 00 48 00 00 04 04 00 00 00 01 00 00 00",
                               "16: 01 01 00 00 48 00 00 04 04 00 00 00 00 00 00 00",
                               "16: 01 01 00 00 52 00 00 04 04 00 00 00 01 00 00 00",
                               "16: 01 01 00 00 52 00 00 04 04 00 00 00 00 00 00 00",
                               "12: 01 01 00 00 2B 00 00 04 00 00 00 00",
                               "12: 01 01 00 00 11 00 00 04 00 00 00 00",
                           }));
  EXPECT_NE(Output().find("Found an Brenz Zovra Wireless device\n"), std::string::npos);

  // A second build sends no further client message, so it answers from the mask stored by the
  // first successful build.
  const uint64_t Sent = ClientMessages();
  EXPECT_EQ(BuildPlatformFeatureMask(), 0);
  EXPECT_EQ(ClientMessages(), Sent);

  // GRAPHICS and the fixed type-2 bit are set in the mask but have no token, so they are missing
  // from the text.
  char Text[256];
  ASSERT_EQ(FormatFeatureMask(GetPlatformFeatureMask(), Text, sizeof Text), 0);
  EXPECT_STREQ(Text, "EOM|ZOVRA|LAN|WLAN|CORP|OEM_ID_MSG|IPV4_WLAN_HW|IPV4_LAN_HW|IPV6_WLAN_HW|IPV6_LAN_HW|"
                     "IPV6_LAN_ADDR|WLAN_MAC_ADDR_AVAIL");
}

// As in the tool, where nothing loads the cache: the build fails with 61, keeps the answers the
// failing probes wrote, and never reaches remote management.
TEST_F(FeatureMask, AnUnloadedCacheFailsTheBuildWithoutRemoteManagementTraffic) {
  PowerOn(kRichEngine, kRichChipset);
  EXPECT_EQ(BuildPlatformFeatureMask(), 61);
  // Without the cache the mask carries RdvDisabled and Consumer in place of Zovra, Corporate and
  // the IPv4 and IPv6 hardware bits set by the loaded-cache build.
  EXPECT_EQ(GetPlatformFeatureMask(), kFeatureManufacturing | kFeatureRdvDisabled | kFeatureLan | kFeatureWlan |
                                          kFeatureConsumer | kFeatureOemId | kFeatureGraphics | kFeatureFixedType2);
  EXPECT_EQ(Counter("zubi.connects.rdv"), 0u);
  // The failed build does not load the cache itself; Loaded stays 0.
  EXPECT_EQ(EngineCapabilityCache.Loaded, 0);
}

// The same bit in both masks returns 112, a null answer pointer returns 3, and the other pairs
// return 0 with the answer written: (Zovra, Std) gives 1, (Zovra, Lan) gives 0, (Zovra|Std, 0)
// gives 0 and (0, 0) gives 1.
TEST_F(FeatureMask, EligibilityAgainstABuiltMask) {
  PowerOn(kRichEngine, kRichChipset);
  ASSERT_EQ(LoadCapabilityCache(), 0);
  ASSERT_EQ(BuildPlatformFeatureMask(), 0);
  int32_t Answer = -1;
  EXPECT_EQ(CheckFeatureEligibility(kFeatureZovra, kFeatureZovra, &Answer), 112);
  EXPECT_EQ(CheckFeatureEligibility(kFeatureZovra, kFeatureStd, &Answer), 0);
  EXPECT_EQ(Answer, 1);
  EXPECT_EQ(CheckFeatureEligibility(kFeatureZovra, kFeatureLan, &Answer), 0);
  EXPECT_EQ(Answer, 0);
  EXPECT_EQ(CheckFeatureEligibility(kFeatureZovra | kFeatureStd, 0, &Answer), 0);
  EXPECT_EQ(Answer, 0);
  EXPECT_EQ(CheckFeatureEligibility(0, 0, &Answer), 0);
  EXPECT_EQ(Answer, 1);
  EXPECT_EQ(CheckFeatureEligibility(0, 0, nullptr), 3);
}

// The adapter ID is in the table, so FindPresentWlanDevice returns 1 and copies its row, while the
// remote-management check answers 0; a null row pointer makes the search return 0, not an error.
TEST_F(FeatureMask, NoWirelessAdapterOfTheEnginesKind) {
  PowerOn("", "wlan_device_id = 0x0885\n");  // known, but not for remote management
  int32_t Answer = -1;
  EXPECT_EQ(IsZovraWlanPresent(&Answer), 0);
  EXPECT_EQ(Answer, 0);
  EXPECT_NE(Output().find("No Brenz Zovra Wireless device was found\n"), std::string::npos);
  WlanDeviceRow Row = {};
  EXPECT_EQ(FindPresentWlanDevice(&Row), 1);
  EXPECT_EQ(Row.DeviceId, 0x0885);
  EXPECT_EQ(FindPresentWlanDevice(nullptr), 0);
}

// The chipset reports both graphics and LAN as absent, but the LAN answer only follows that
// setting once the descriptor set-up has run.
TEST_F(FeatureMask, PlatformProbes) {
  PowerOn("", "graphics = 0\nlan = 0\n");
  int32_t Answer = -1;
  EXPECT_EQ(IsGraphicsDevicePresent(&Answer), 0);
  EXPECT_EQ(Answer, 0);
  // Before the set-up has run the LAN function is taken as there.
  EXPECT_EQ(IsLanDevicePresent(&Answer), 0);
  EXPECT_EQ(Answer, 1);
  // After the set-up one flash component is counted and the LAN probe answers 0 as the chipset
  // says.
  ASSERT_EQ(InitSpiControllerOnce(), 0);
  EXPECT_EQ(ComponentCount, 1u);
  EXPECT_EQ(IsLanDevicePresent(&Answer), 0);
  EXPECT_EQ(Answer, 0);
  EXPECT_EQ(IsManufacturingModeEnabled(&Answer), 0);
  EXPECT_EQ(Answer, 1);  // the board's FWSTS1 0x90000255
  WlanDeviceRow Row = {};
  // With no wlan_device_id setting no adapter is found and the search returns 0.
  EXPECT_EQ(FindPresentWlanDevice(&Row), 0);
}

// 0x90000245 differs from the board's default 0x90000255 by 0x10, that is only bit 4, and that
// alone turns the answer from 1 to 0.
TEST_F(FeatureMask, ManufacturingModeFollowsFwsts1Bit4) {
  PowerOn("fwsts1 = 0x90000245\n");
  int32_t Answer = -1;
  EXPECT_EQ(IsManufacturingModeEnabled(&Answer), 0);
  EXPECT_EQ(Answer, 0);
}

// One parameterised case: a display name, the mask to format and the exact text expected.
struct FormatCase {
  const char *Name;
  uint32_t Mask;
  const char *Text;
};

// Cases show by name in test listings and failure messages.
void PrintTo(const FormatCase &Case, std::ostream *Out) { *Out << Case.Name; }

class FeatureText : public ::testing::TestWithParam<FormatCase> {};

// Filling with '#' first shows the function writes its own terminator, so an empty result reads as
// an empty string and not as leftover fill.
TEST_P(FeatureText, TokensInOrderWithoutAFinalBar) {
  char Text[512];
  memset(Text, '#', sizeof Text);
  ASSERT_EQ(FormatFeatureMask(GetParam().Mask, Text, sizeof Text), 0);
  EXPECT_STREQ(Text, GetParam().Text);
}

// Touch, the fixed types and graphics have no token and give empty text on their own;
// OemIdAfterIpv6 shows tokens follow bit order and not name order, and 0xFFFFFFFF gives every
// token once.
INSTANTIATE_TEST_SUITE_P(
    Masks, FeatureText,
    ::testing::Values(
        FormatCase{"EomStdLan", 0x1 | 0x8 | 0x400, "EOM|STD|LAN"}, FormatCase{"Empty", 0, ""},
        FormatCase{"TouchHasNoToken", 0x40000000, ""}, FormatCase{"FixedTypesHaveNoToken", 0x1C004000, ""},
        FormatCase{"GraphicsHasNoToken", 0x2000000, ""},
        FormatCase{"OemIdAfterIpv6", 0x20000 | 0x80000, "IPV6|OEM_ID_MSG"},
        FormatCase{"Everything", 0xFFFFFFFF,
                   "EOM|ZOVRA|STD|SMB|RDV_DIS|Kestrum|Veyra|NFC|LAN|WLAN|LP|H|CORP|CONS|Walu|IPV6|OEM_ID_MSG|"
                   "IPV4_WLAN_HW|IPV4_LAN_HW|IPV6_WLAN_HW|IPV6_WLAN_ADDR|IPV6_LAN_HW|IPV6_LAN_ADDR|QUIBB|"
                   "WLAN_MAC_ADDR_AVAIL"}),
    [](const ::testing::TestParamInfo<FormatCase> &Info) { return std::string(Info.param.Name); });

TEST(FeatureTextSize, ATextThatDoesNotFitLeavesTheBufferAsItWas) {
  // "EOM|STD|LAN" is built with its final bar, so it needs 13 bytes while it is made.
  char Text[13];
  memset(Text, '#', sizeof Text);
  // With 12 bytes the working text with its final bar does not fit, so it returns 2 and writes
  // nothing; 13 bytes is exactly enough.
  EXPECT_EQ(FormatFeatureMask(0x1 | 0x8 | 0x400, Text, 12), 2);
  EXPECT_EQ(std::string(Text, sizeof Text), std::string(13, '#'));
  EXPECT_EQ(FormatFeatureMask(0x1 | 0x8 | 0x400, Text, 13), 0);
  EXPECT_STREQ(Text, "EOM|STD|LAN");
  // A null buffer returns 3 before any size check.
  EXPECT_EQ(FormatFeatureMask(0x1, nullptr, 12), 3);
}

// The last row is a sentinel with ID 0 and the Unknown names; every earlier row has a nonzero ID
// and a name, the first 32 are remote-management capable and the rest are not, and exactly six IDs
// carry the second capability.
TEST(FeatureTables, WirelessAdapterTable) {
  EXPECT_EQ(WlanDeviceTable[kWlanTableRows - 1].DeviceId, 0);
  EXPECT_STREQ(WlanDeviceTable[kWlanTableRows - 1].Name, "Unknown");
  EXPECT_STREQ(WlanDeviceTable[kWlanTableRows - 1].CodeName, "UNKNOWN");
  std::set<uint16_t> Second;
  for (uint32_t Index = 0; Index + 1 < kWlanTableRows; ++Index) {
    const WlanDeviceRow &Row = WlanDeviceTable[Index];
    EXPECT_NE(Row.DeviceId, 0) << Index;
    EXPECT_EQ(Row.RdvCapable, Index < 32 ? 1 : 0) << Index;
    EXPECT_GT(strlen(Row.Name), 0u) << Index;
    if (Row.SecondCapability) Second.insert(Row.DeviceId);
  }
  EXPECT_EQ(Second, (std::set<uint16_t>{0x24FD, 0x24F3, 0x24F4, 0x095A, 0x095B, 0x095D}));
  EXPECT_EQ(WlanDeviceTable[0].DeviceId, 0x0082);
  EXPECT_EQ(WlanDeviceTable[31].DeviceId, 0x423D);
  EXPECT_EQ(WlanDeviceTable[41].DeviceId, 0x0897);

  WlanDeviceRow Row = {};
  // Lookup returns 1 and copies the row on a hit, 0 when the ID is absent and 3 for a null row;
  // for an ID listed twice the earlier row is returned.
  ASSERT_EQ(FindWlanDeviceById(0x0085, &Row), 1);
  EXPECT_EQ(memcmp(&Row, &WlanDeviceTable[1], sizeof Row), 0);  // the first of its two rows
  EXPECT_EQ(FindWlanDeviceById(0x1234, &Row), 0);
  EXPECT_EQ(FindWlanDeviceById(0x0085, nullptr), 3);
}

// Each row's Id equals its index; 27 is found and 28 is not, and a negative id fails the same way
// with 59.
TEST(FeatureTables, LocaleTable) {
  for (uint32_t Index = 0; Index < kLocaleTableRows; ++Index) EXPECT_EQ(LocaleTable[Index].Id, int32_t(Index));
  LocaleRow Row = {};
  ASSERT_EQ(FindLocale(27, &Row), 0);
  EXPECT_STREQ(Row.Name, "Turkish");
  ASSERT_EQ(FindLocale(9, &Row), 0);
  EXPECT_STREQ(Row.Name, "Brazilian Portuguese");
  EXPECT_EQ(FindLocale(28, &Row), 59);
  EXPECT_EQ(FindLocale(-1, &Row), 59);
  // A null row pointer returns 3 even for a valid id.
  EXPECT_EQ(FindLocale(0, nullptr), 3);
}

}  // namespace
