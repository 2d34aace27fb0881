// The gigabit module's Maclok and IPsec set-ups on simulated controllers opened through the
// adapter API: what an enable programs from the handle's configuration, what a disable leaves,
// the refusals, the receive-table search of a removal, the bounded busy waits, and that no key,
// salt or packet number reaches the library's log. The offload switch that runs these set-ups is
// built beside them; here they run through their own entry points.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "platform/adl_memory.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kFullStart = 0xB8000000u;
// A chipset LAN sits at 0:19.0 and opens with flash operations too: its words live in the flash.
constexpr uint32_t kChipsetLanStart = 0xF8000000u;
constexpr AdlStatus kConfigurationFailed = 0xC86A0006u, kNotSupported = 0xC86A2026u, kTimeout = 0xC86A0004u;
constexpr uint32_t kTxKey = 0xB020, kRxKey = 0xB350;
constexpr uint32_t kRxIndex = 0xB400, kRxSalt = 0xB404, kRxCommand = 0xB408, kRxSpi = 0xB40C;
constexpr uint32_t kRxIpsecKey = 0xB410, kRxAddress = 0xB420, kIpsecControl = 0xB430;
constexpr uint32_t kTxIndex = 0xB450, kTxSalt = 0xB454, kTxIpsecKey = 0xB460;
constexpr uint32_t kMaclokKey[2][4] = {{0x1A2B3C4D, 0x5E6F7081, 0x92A3B4C5, 0xD6E7F809},
                                       {0x0BADCAFE, 0x13579BDF, 0x2468ACE0, 0x7654FEDC}};

// Every spelling of a secret word a trace line could carry.
std::vector<std::string> Spellings(uint32_t word) {
  std::vector<std::string> texts;
  for (const char *format : {"%08x", "%08X", "%x", "%X", "%u"}) {
    char text[16];
    std::snprintf(text, sizeof(text), format, static_cast<unsigned>(word));
    texts.push_back(text);
  }
  return texts;
}

void ExpectNotLogged(ModuleBoard &b, const std::vector<uint32_t> &secrets) {
  const std::string log = b.Log();
  ASSERT_FALSE(log.empty());
  for (uint32_t word : secrets) {
    for (const std::string &text : Spellings(word)) EXPECT_EQ(log.find(text), std::string::npos) << text;
  }
}

// Type 52 (chipset LAN) opened and started, with the Maclok defaults in the handle.
struct MaclokBoard {
  explicit MaclokBoard(uint16_t device = 0x10DE) : b(Board("chipset_lan", device, "bus = 0\ndevice = 0x19\n")) {
    if (!b.ok() || AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle, kChipsetLanStart) != ADL_SUCCESS)
      return;
    ok = _AdlGavraSetMaclokDefaults(b.handle) == ADL_SUCCESS;
  }
  void SetKeys() {
    AdlMaclokConfiguration config = {};
    ASSERT_EQ(AdlGetMaclokConfiguration(b.handle, &config), ADL_SUCCESS);
    std::memcpy(config.TransmitKey, kMaclokKey[0], sizeof(config.TransmitKey));
    std::memcpy(config.ReceiveKey, kMaclokKey[1], sizeof(config.ReceiveKey));
    ASSERT_EQ(AdlSetMaclokConfiguration(b.handle, &config), ADL_SUCCESS);
  }
  ModuleBoard b;
  bool ok = false;
};

TEST(GigabitMaclokTest, TheDefaultsCarryNoKeyAndAnEnableWithoutOneProgramsNothing) {
  MaclokBoard m;
  ASSERT_TRUE(m.ok) << m.b.error();
  const AdlMaclokConfiguration &config = m.b.handle->MaclokSettings;
  uint8_t mac[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(m.b.handle, mac), ADL_SUCCESS);
  EXPECT_EQ(config.ReceiveSciLow, uint32_t{mac[0]} | mac[1] << 8 | mac[2] << 16 | uint32_t{mac[3]} << 24);
  EXPECT_EQ(config.ReceiveSciHigh, uint32_t{mac[4]} | mac[5] << 8);
  EXPECT_EQ(config.TransmitThreshold, 0xFFFFFFu);
  EXPECT_EQ(config.TransmitMode, 2u);
  EXPECT_EQ(config.ReceiveMode, 2u);
  EXPECT_EQ(config.TransmitPacketNumber[0], 1u);
  EXPECT_EQ(config.TransmitSaFlag, 1u);
  EXPECT_EQ(config.ReceiveControlB, 1);
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(config.TransmitKey[w] | config.ReceiveKey[w], 0u);

  m.b.RecordWrites();
  EXPECT_EQ(_AdlGavraSetupMaclok(m.b.handle, 0, 1), kConfigurationFailed);
  EXPECT_TRUE(m.b.writes.empty()) << "nothing is programmed";
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(m.b.Bar0(kTxKey + 4 * w), 0u);
  EXPECT_EQ(m.b.Bar0(0xB004), 0u);
  // A transmit key alone is not enough: the receive side would run on the zero key.
  AdlMaclokConfiguration half = config;
  half.TransmitKey[0] = 1;
  ASSERT_EQ(AdlSetMaclokConfiguration(m.b.handle, &half), ADL_SUCCESS);
  EXPECT_EQ(_AdlGavraSetupMaclok(m.b.handle, 0, 1), kConfigurationFailed);
  // Reset-defaults brings the key-less defaults back before the enable.
  m.SetKeys();
  EXPECT_EQ(_AdlGavraSetupMaclok(m.b.handle, 1, 1), kConfigurationFailed);
  EXPECT_TRUE(m.b.writes.empty());
}

TEST(GigabitMaclokTest, AnEnableProgramsTheConfigurationAndADisableClearsOnlyTheModes) {
  MaclokBoard m;
  ASSERT_TRUE(m.ok) << m.b.error();
  m.SetKeys();
  AdlAdapterHandle *h = m.b.handle;
  uint8_t mac[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(h, mac), ADL_SUCCESS);

  ASSERT_EQ(_AdlGavraSetupMaclok(h, 0, 1), ADL_SUCCESS);
  for (uint32_t w = 0; w < 4; ++w) {
    EXPECT_EQ(m.b.Bar0(kTxKey + 4 * w), kMaclokKey[0][w]);
    EXPECT_EQ(m.b.Bar0(kRxKey + 4 * w), kMaclokKey[1][w]);
  }
  struct {
    uint32_t offset, value;
  } expected[] = {
      {0xB004, 0xFFFF00 | 0x80 | 0x20 | 2},  // threshold bits 8-31, type 52's bit 7, SCI always, mode 2
      {0xB008, uint32_t{mac[0]} | mac[1] << 8 | mac[2] << 16 | uint32_t{mac[3]} << 24},
      {0xB00C, uint32_t{mac[4]} | mac[5] << 8},
      {0xB010, 0x8},                          // transmit SA flag 1: bit 4 clear
      {0xB018, 0x01000000}, {0xB01C, 0x01000000},  // packet number 1, byte-reversed
      {0xB304, 0x30 | 0x80 | 2 << 2},         // flag B set, flag A clear, receive mode 2
      {0xB310, 0x4}, {0xB314, 1}, {0xB330, 0x1000000},
      {0xB3D0, h->MaclokSettings.ReceiveSciLow}, {0xB3E0, h->MaclokSettings.ReceiveSciHigh},
  };
  for (const auto &e : expected) EXPECT_EQ(m.b.Bar0(e.offset), e.value) << std::hex << e.offset;
  EXPECT_EQ(h->MaclokSettings.TransmitThreshold, 0xFFFFFFu) << "the configuration keeps its threshold";
  EXPECT_TRUE(m.b.Logged("Initializing Maclok configuration settings:\n"));
  EXPECT_TRUE(m.b.Logged("Regvalue a2\n"));
  EXPECT_TRUE(m.b.Logged("Maclok initialization complete.\n"));
  EXPECT_TRUE(m.b.Logged("Write MAC Register offset 0x0000b020 = ********\n")) << "the access shows, the key does not";
  std::vector<uint32_t> secrets(&kMaclokKey[0][0], &kMaclokKey[0][0] + 8);
  ExpectNotLogged(m.b, secrets);

  ASSERT_EQ(_AdlGavraSetupMaclok(h, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(m.b.Bar0(0xB004), 0xFFFF00u | 0x80 | 0x20);
  EXPECT_EQ(m.b.Bar0(0xB304), 0x30u | 0x80);
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(m.b.Bar0(kTxKey + 4 * w), kMaclokKey[0][w]) << "the keys stay";
  EXPECT_EQ(m.b.Bar0(0xB3D0), h->MaclokSettings.ReceiveSciLow);

  // Second SA flag 2 sets bit 4; keep-current-settings makes an enable write nothing.
  AdlMaclokConfiguration config = h->MaclokSettings;
  config.TransmitSaFlag = 2;
  ASSERT_EQ(AdlSetMaclokConfiguration(h, &config), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSetupMaclok(h, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(m.b.Bar0(0xB010), 0x18u);
  config.KeepCurrentSettings = 1;
  ASSERT_EQ(AdlSetMaclokConfiguration(h, &config), ADL_SUCCESS);
  m.b.RecordWrites();
  EXPECT_EQ(_AdlGavraSetupMaclok(h, 0, 1), ADL_SUCCESS);
  EXPECT_TRUE(m.b.writes.empty());
}

// Device 0xF0FC (type 52) also drops bit 12 of the extended control; its station address stays.
TEST(GigabitMaclokTest, OnDeviceF0FCTheEnableClearsExtendedControlBit12AndKeepsTheStationAddress) {
  MaclokBoard m(0xF0FC);
  ASSERT_TRUE(m.ok) << m.b.error();
  m.SetKeys();
  m.b.SetBar0(0x0018, m.b.Bar0(0x0018) | 0x1000);
  const uint32_t station_low = m.b.Bar0(0x5400), station_high = m.b.Bar0(0x5404);
  ASSERT_EQ(_AdlGavraSetupMaclok(m.b.handle, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(m.b.Bar0(0x0018) & 0x1000, 0u);
  EXPECT_EQ(m.b.Bar0(0x5400), station_low) << "the station address is not the engine's to change";
  EXPECT_EQ(m.b.Bar0(0x5404), station_high);
  EXPECT_EQ(m.b.Bar0(kTxKey), kMaclokKey[0][0]);
}

// A frame sent with the transmit side on counts as secured (the model does not encrypt).
TEST(GigabitMaclokTest, FramesSentWhileTheTransmitSideIsOnCountAsSecured) {
  MaclokBoard m;
  ASSERT_TRUE(m.ok) << m.b.error();
  m.SetKeys();
  AdlAdapterHandle *h = m.b.handle;
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  ASSERT_EQ(AdlSetTransmitUnit(h, 1), ADL_SUCCESS);
  std::vector<uint8_t> frame(64, 0xFF);
  ASSERT_EQ(AdlTransmitDataOnQueue(h, 0, frame.data(), 64, nullptr), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSetupMaclok(h, 0, 1), ADL_SUCCESS);
  ASSERT_EQ(AdlTransmitDataOnQueue(h, 0, frame.data(), 64, nullptr), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraSetupMaclok(h, 0, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlTransmitDataOnQueue(h, 0, frame.data(), 64, nullptr), ADL_SUCCESS);
  EXPECT_EQ(m.b.Counter("nic0.tx.frames"), 3u);
  EXPECT_EQ(m.b.Counter("nic0.tx.secured"), 1u);
}

// Type 62 opened, with the handle's table holding `entries` (the rest zero). The table's size is
// the module's GetMaxIpsecSaCount answer; where that slot is not filled yet the test fills it.
struct IpsecBoard {
  explicit IpsecBoard(const std::string &lines = "") : b(Board("server", 0x10C9, lines)) {
    if (!b.ok() || b.Open(kFullStart) != ADL_SUCCESS) return;
    if (b.handle->Operations.GetMaxIpsecSaCount == nullptr)
      b.handle->Operations.GetMaxIpsecSaCount = [](AdlAdapterHandle *) -> uint32_t { return 256; };
    ok = AdlGetMaxIpsecSaCount(b.handle) == 256;
  }
  void SetTable(const std::vector<AdlIpsecSaEntry> &entries, uint8_t clear_first = 0) {
    std::vector<AdlIpsecSaEntry> all(256);
    std::copy(entries.begin(), entries.end(), all.begin());
    AdlIpsecSaTable header = {all.data(), 1, 0, 1, 1, clear_first, 0};
    ASSERT_EQ(AdlSetIpsecSaTable(b.handle, &header), ADL_SUCCESS);
  }
  // Receive entry i as the table holds it, read back through the bus.
  AdlIpsecSaEntry ReadBack(uint32_t i) {
    b.SetBar0(kRxIndex, 0x80000000u | i);
    AdlIpsecSaEntry e = {};
    e.Salt = b.Bar0(kRxSalt);
    e.Spi = b.Bar0(kRxSpi);
    for (uint32_t w = 0; w < 4; ++w) {
      e.Key[w] = b.Bar0(kRxIpsecKey + 4 * w);
      e.IpAddress[w] = b.Bar0(kRxAddress + 4 * w);
    }
    e.Mode = b.Bar0(kRxCommand) & 0x1C;
    return e;
  }
  ModuleBoard b;
  bool ok = false;
};

AdlIpsecSaEntry Association(uint32_t seed, uint32_t mode, uint8_t ipv6 = 0) {
  AdlIpsecSaEntry e = {};
  for (uint32_t w = 0; w < 4; ++w) e.Key[w] = 0xA1B2C3D4u * (seed + 1) + 0x01010101u * w;
  e.Salt = 0x5A17 * (seed + 3);
  e.IpAddress[3] = 0xC0A80001u + seed;
  e.Spi = 0x100 + seed;
  e.Mode = mode;
  e.Ipv6 = ipv6;
  return e;
}

TEST(GigabitIpsecTest, AnEnableProgramsEachAssociationOnBothSides) {
  IpsecBoard s;
  ASSERT_TRUE(s.ok) << s.b.error();
  const AdlIpsecSaEntry first = Association(0, 1), second = Association(1, 2, 1);
  s.SetTable({first, second});
  EXPECT_EQ(AdlGetFreeIpsecSaIndex(s.b.handle), 0u);
  ASSERT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(s.b.Bar0(kRxCommand) >> 8 & 0x1FF, 2u);
  EXPECT_EQ(AdlGetFreeIpsecSaIndex(s.b.handle), 2u) << "the receive entries in use";
  EXPECT_EQ(s.b.Bar0(kIpsecControl), 3u);
  EXPECT_EQ(s.b.Bar0(kTxIndex), 1u);
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(s.b.Bar0(kTxIpsecKey + 4 * w), second.Key[w]);
  EXPECT_EQ(s.b.Bar0(kTxSalt), second.Salt);
  s.b.SetBar0(kTxIndex, 0);
  EXPECT_EQ(s.b.Bar0(kTxIpsecKey), first.Key[0]) << "each association has its own transmit slot";

  struct {
    const AdlIpsecSaEntry &sent;
    uint32_t flags;
  } cases[] = {{first, 0x4}, {second, 0x4 | 0x8 | 0x10}};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const AdlIpsecSaEntry got = s.ReadBack(i);
    EXPECT_EQ(got.Salt, cases[i].sent.Salt);
    EXPECT_EQ(got.Spi, __builtin_bswap32(cases[i].sent.Spi));
    EXPECT_EQ(got.IpAddress[3], __builtin_bswap32(cases[i].sent.IpAddress[3]));
    EXPECT_EQ(std::memcmp(got.Key, cases[i].sent.Key, sizeof(got.Key)), 0);
    EXPECT_EQ(got.Mode, cases[i].flags);
  }
  EXPECT_TRUE(s.b.Logged("Initializing IpSec configuration settings:\n"));
  EXPECT_TRUE(s.b.Logged("IPSec initialization complete.\n"));
  std::vector<uint32_t> secrets = {first.Salt, second.Salt};
  for (uint32_t w = 0; w < 4; ++w) secrets.insert(secrets.end(), {first.Key[w], second.Key[w]});
  ExpectNotLogged(s.b, secrets);
  EXPECT_EQ(s.b.SavedCounter("nic0.ipsec.rx_entries"), 2u);

  // Off: the control bits only; the tables stay.
  ASSERT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(s.b.Bar0(kIpsecControl), 0u);
  EXPECT_EQ(s.b.Bar0(kRxCommand) >> 8 & 0x1FF, 2u);
}

TEST(GigabitIpsecTest, ARemovalFindsItsReceiveEntryBySaltAndKeyOrAnswersOne) {
  IpsecBoard s;
  ASSERT_TRUE(s.ok) << s.b.error();
  AdlIpsecSaEntry first = Association(0, 1), second = Association(1, 1);
  s.SetTable({first, second});
  ASSERT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 1), ADL_SUCCESS);

  // Entry 0 removed: found through salt and key, although the index field holds another number
  // (replaced, not ORed into).
  first.Remove = 1;
  s.SetTable({first});
  s.b.SetBar0(kRxIndex, 0x3);
  ASSERT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 1), ADL_SUCCESS);
  EXPECT_TRUE(s.b.Logged("Found a match to delete from Rx SA entry\n"));
  EXPECT_EQ(s.b.Bar0(kRxCommand) >> 8 & 0x1FF, 1u);
  EXPECT_EQ(s.ReadBack(0).Salt, second.Salt) << "the later entry moved down";
  EXPECT_EQ(s.b.Bar0(kTxIpsecKey) | s.b.Bar0(kTxSalt), 0u) << "the transmit slot is cleared";
  const AdlIpsecSaEntry &kept = s.b.handle->IpsecSaHeader.Entries[0];
  EXPECT_EQ(kept.Key[0] | kept.Key[1] | kept.Key[2] | kept.Key[3] | kept.Salt, 0u) << "a later set-up stops here";
}

// Removing what the receive table never held: 1 at once, the later entries unprogrammed.
TEST(GigabitIpsecTest, RemovingAnUnknownAssociationAnswersOneAtOnce) {
  IpsecBoard fresh;
  ASSERT_TRUE(fresh.ok);
  AdlIpsecSaEntry unknown = Association(5, 1);
  unknown.Remove = 1;
  fresh.SetTable({unknown, Association(6, 1)});
  EXPECT_EQ(_AdlGavraSetupIpsec(fresh.b.handle, 0, 1), 1u);
  EXPECT_TRUE(fresh.b.Logged("Error Found no match in Rx table\n"));
  EXPECT_FALSE(fresh.b.Logged("IPSec initialization complete.\n"));
  EXPECT_EQ(fresh.b.Bar0(kRxCommand) >> 8 & 0x1FF, 0u);
  EXPECT_EQ(fresh.b.Bar0(kTxIndex), 0u);
}

TEST(GigabitIpsecTest, AStuckBusyBitEndsInATimeoutAfterOneSecond) {
  IpsecBoard s("fault_ipsec_busy_stuck = 1\n");
  ASSERT_TRUE(s.ok) << s.b.error();
  s.SetTable({Association(0, 1)});
  const uint64_t before = s.b.board.machine().clock().NowNs();
  EXPECT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 1), kTimeout);
  const uint64_t waited = s.b.board.machine().clock().NowNs() - before;
  EXPECT_GE(waited, 1000000000u);
  EXPECT_LT(waited, 2000000000u);
  EXPECT_EQ(s.b.Bar0(kRxCommand) >> 8 & 0x1FF, 0u);
  ExpectNotLogged(s.b, {Association(0, 1).Key[0], Association(0, 1).Salt});
}

TEST(GigabitIpsecTest, TheTableWalkStopsAtAZeroKeyOrAfter256Entries) {
  {
    IpsecBoard s;
    ASSERT_TRUE(s.ok) << s.b.error();
    s.SetTable({});
    s.b.RecordWrites();
    ASSERT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 1), ADL_SUCCESS);
    ASSERT_EQ(s.b.writes.size(), 1u) << "the control register only";
    EXPECT_EQ(s.b.writes[0].offset, kIpsecControl);
  }
  IpsecBoard s;
  ASSERT_TRUE(s.ok) << s.b.error();
  std::vector<AdlIpsecSaEntry> all;
  for (uint32_t i = 0; i < 256; ++i) all.push_back(Association(i, 1));
  s.SetTable(all);
  ASSERT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(s.b.Bar0(kRxCommand) >> 8 & 0x1FF, 256u);
  EXPECT_EQ(s.b.Bar0(kTxIndex), 255u);
  // Clear-tables first empties both tables before the walk.
  s.SetTable({Association(7, 1)}, 1);
  ASSERT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(s.b.Bar0(kRxCommand) >> 8 & 0x1FF, 1u);
}

// At initialisation the offload defaults fill the handle for each supported offload; the mask is
// set here as the capability routine sets it for type 62.
TEST(GigabitIpsecTest, TheInitialisationDefaultsFillTheHandlesConfigurations) {
  IpsecBoard s;
  ASSERT_TRUE(s.ok) << s.b.error();
  AdlAdapterHandle *h = s.b.handle;
  h->SupportedOffloads = 0x809E055;
  std::memset(&h->MaclokSettings, 0xEE, sizeof(h->MaclokSettings));
  h->SystemTimeBase = {7, 7};
  _AdlGavraInitializeOffloadDefaults(h);
  uint8_t mac[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(h, mac), ADL_SUCCESS);
  EXPECT_EQ(h->MaclokSettings.ReceiveSciLow, uint32_t{mac[0]} | mac[1] << 8 | mac[2] << 16 | uint32_t{mac[3]} << 24);
  EXPECT_EQ(h->MaclokSettings.TransmitThreshold, 0xFFFFFFu);
  EXPECT_EQ(h->MaclokSettings.TransmitKey[0] | h->MaclokSettings.ReceiveKey[3], 0u) << "no key";
  EXPECT_EQ(h->MaclokSettings.KeepCurrentSettings, 0) << "the rest zeroed";
  EXPECT_EQ(h->SystemTimeBase.Value, 1u);
  EXPECT_EQ(h->SystemTimeBase.Exponent, 0) << "below type 64";
  EXPECT_EQ(h->TimeSyncOption, 0u);
  ASSERT_NE(h->IpsecSaHeader.Entries, nullptr);
  EXPECT_EQ(h->IpsecSaHeader.Entries[0].Salt, 0x12345678u);
  EXPECT_EQ(h->IpsecSaHeader.Entries[0].Spi, 1u);
}

TEST(GigabitIpsecTest, OtherTypesAndRequestsTouchNothing) {
  {
    ModuleBoard other(Board("server", 0x150E));  // type 64
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_EQ(other.Open(kFullStart), ADL_SUCCESS);
    other.RecordWrites();
    EXPECT_EQ(_AdlGavraSetupIpsec(other.handle, 0, 1), kNotSupported);
    EXPECT_EQ(_AdlGavraSetupIpsec(other.handle, 0, 0), ADL_SUCCESS);
    EXPECT_TRUE(other.writes.empty());
  }

  IpsecBoard s;
  ASSERT_TRUE(s.ok) << s.b.error();
  s.SetTable({Association(0, 1)});
  s.b.RecordWrites();
  EXPECT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 2), ADL_SUCCESS) << "enable above 1";
  AdlIpsecSaTable header = {};
  ASSERT_EQ(AdlGetIpsecSaTable(s.b.handle, &header), ADL_SUCCESS);
  header.SkipSetup = 1;
  ASSERT_EQ(AdlSetIpsecSaTable(s.b.handle, &header), ADL_SUCCESS);
  EXPECT_EQ(_AdlGavraSetupIpsec(s.b.handle, 0, 1), ADL_SUCCESS) << "keep-settings";
  EXPECT_TRUE(s.b.writes.empty());
}

}  // namespace
