// The 10 GbE module's Maclok and IPsec set-ups on a simulated controller: the Maclok registers
// from the handle's configuration, refused until a key is set; the IPsec security associations in
// the controller's transmit, IP, SPI and key tables (seen through the model's counters and index
// commands), their removal, the enables and the table slots; and no key or salt in the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "tests/adapters/module3/xarn_module_board.h"
#include "tests/support/restore.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// These are raw module statuses, for a set-up refused as unsupported and for a full IP table.
constexpr uint32_t kNotSupported = 0xC86A2026u, kNotEnoughSpace = 0xC86A0002u;

// Security block and Maclok registers.
constexpr uint32_t kSecTxControl = 0x8800, kSecTxBuffer = 0x8808, kSecRxControl = 0x8D00;
constexpr uint32_t kTxControl = 0x8A04, kTxSciLow = 0x8A08, kTxSciHigh = 0x8A0C, kTxSa = 0x8A10, kTxPn = 0x8A14;
constexpr uint32_t kTxKey = 0x8A1C, kRxControl = 0x8F04, kRxSciLow = 0x8F08, kRxSciHigh = 0x8F0C;
constexpr uint32_t kRxSa0 = 0x8F10, kRxSa1 = 0x8F14, kRxPn0 = 0x8F18, kRxKey = 0x8F20;
// IPsec registers.
constexpr uint32_t kTxIndex = 0x8900, kRxIndex = 0x8E00, kRxAddress = 0x8E04, kRxSpi = 0x8E14, kRxIpIndex = 0x8E18;
// In the receive index register, this top bit stores the staged entry. The low bits name the table
// and bits 3 and up give the entry index.
constexpr uint32_t kStore = 0x80000000u;

// The keys and salts below are also the secrets the trace checks search for.
constexpr uint32_t kMaclokTxKey[4] = {0x3C5A7E91, 0x4D6B8FA2, 0x5E7C90B3, 0x6F8DA1C4};
constexpr uint32_t kMaclokRxKey[4] = {0x7A9EB2D5, 0x8BAFC3E6, 0x9CB0D4F7, 0xADC1E508};
constexpr uint32_t kSaKey[3][4] = {{0x1F2E3D4C, 0x5B6A7988, 0x97A6B5C4, 0xD3E2F1A0},
                                   {0x2E3D4C5B, 0x6A798897, 0xA6B5C4D3, 0xE2F1A01F},
                                   {0x3D4C5B6A, 0x798897A6, 0xB5C4D3E2, 0xF1A01F2E}};
constexpr uint32_t kSaSalt[3] = {0x6C7B8A99, 0x7B8A996C, 0x8A996C7B};
constexpr uint32_t kAddressA = 0xC0A80A01, kAddressB = 0xC0A80A02;

// The full open fills the offload defaults; the set-ups themselves need no more than the light one.
void Open(ModuleBoard &b, uint32_t flags = ADL_INIT_FULL) {
  EXPECT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b.Open(flags), ADL_SUCCESS);
}

// The comments in the checks map each field to its register. The threshold's low byte is dropped,
// and the port identifier lands in bits 16-31 of the receive SCI high register.
AdlMaclokConfiguration Maclok() {
  AdlMaclokConfiguration c{};
  std::memcpy(c.TransmitKey, kMaclokTxKey, sizeof(c.TransmitKey));
  std::memcpy(c.ReceiveKey, kMaclokRxKey, sizeof(c.ReceiveKey));
  c.ReceiveSciLow = 0x44332211;
  c.ReceiveSciHigh = 0xFFFF6655;  // only bits 0-15 reach the register
  c.TransmitPacketNumber[0] = 1;
  c.TransmitSaFlag = 2;
  c.ReceiveSaFlag = 1;
  c.ReceiveAssociationNumber = 3;
  c.TransmitThreshold = 0x123456FF;
  c.ReceivePortIdentifier = 0x0007;
  c.ReceiveMode = 2;
  c.TransmitMode = 3;
  c.AlwaysIncludeSci = 1;
  c.ReceiveControlA = 1;
  c.ReceiveControlB = 1;
  return c;
}

// This returns a bool so that a failure prints only the caller's message and never the key words.
bool SameWords(ModuleBoard &b, uint32_t first, const uint32_t *words) {
  for (uint32_t i = 0; i < 4; ++i)
    if (b.Bar0(first + 4 * i) != words[i]) return false;
  return true;
}

// Every hexadecimal rendering of a secret word a trace could carry, both byte orders.
std::vector<std::string> Renderings(uint32_t word) {
  std::vector<std::string> texts;
  for (uint32_t w : {word, __builtin_bswap32(word)}) {
    char text[16];
    for (const char *format : {"%x", "%X", "%08x", "%08X"}) {
      std::snprintf(text, sizeof(text), format, w);
      texts.push_back(text);
    }
  }
  return texts;
}

// Names the first secret found in the log without showing it.
std::string SecretInLog(const std::string &log, const std::vector<uint32_t> &secrets) {
  for (size_t n = 0; n < secrets.size(); ++n)
    for (const std::string &text : Renderings(secrets[n]))
      if (log.find(text) != std::string::npos) return "secret word " + std::to_string(n) + " is in the log";
  return "";
}

TEST(XarnMaclokTest, EnablingProgramsTheKeysAndTheTableOfRegisters) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  Open(b);
  AdlMaclokConfiguration c = Maclok();
  ASSERT_EQ(AdlSetMaclokConfiguration(b.handle, &c), ADL_SUCCESS);
  b.SetBar0(kTxSa, 0x00000003);      // the read value is kept
  b.SetBar0(kRxControl, 0x0000003F);  // bits 4-5 cleared, bits 2-3 replaced
  b.SetBar0(kRxSa0, 0xFFFFFFF8);      // not kept
  b.SetBar0(kSecTxControl, 0xAA);
  b.SetBar0(kSecRxControl, 0x2);
  uint8_t mac[ADL_MAC_ADDRESS_SIZE] = {};
  // The MAC read here gives the expected transmit SCI, with bytes 0-3 going low first into the low
  // register and bytes 4-5 into the high one.
  ASSERT_EQ(AdlReadAdapterMacAddress(b.handle, mac), ADL_SUCCESS);

  // With the first flag 0, the configuration stored just above is used. The settings test passes 1
  // and gets the environment's key instead.
  ASSERT_EQ(_AdlXarnSetupMaclok(b.handle, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kSecTxControl), 0u);
  EXPECT_EQ(b.Bar0(kSecRxControl), 0u);
  EXPECT_EQ(b.Bar0(kTxControl), 0x12345623u) << "mode 3, always-include-SCI, threshold bits 8-31";
  EXPECT_EQ(b.Bar0(kTxSciLow), (uint32_t)mac[0] | mac[1] << 8 | mac[2] << 16 | (uint32_t)mac[3] << 24);
  EXPECT_EQ(b.Bar0(kTxSciHigh), (uint32_t)mac[4] | mac[5] << 8);
  // The seeded 0x3, OR 0x8, OR 0x10 from flag 2, gives 0x1B.
  EXPECT_EQ(b.Bar0(kTxSa), 0x1Bu) << "the read value, OR 0x8, bit 4 from flag 2";
  EXPECT_EQ(b.Bar0(kTxPn), 0x01000000u) << "packet number 1 byte-reversed";
  EXPECT_TRUE(SameWords(b, kTxKey, kMaclokTxKey)) << "transmit key differs";
  // Starting from 0x3F, clearing bits 4-5 gives 0x0F, putting mode 2 into bits 2-3 gives 0x0B, and
  // the two flags add bits 6 and 7, giving 0xCB.
  EXPECT_EQ(b.Bar0(kRxControl), 0xCBu) << "bits 4-5 cleared, flag A, mode 2 in bits 2-3, flag B";
  EXPECT_EQ(b.Bar0(kRxSciLow), 0x44332211u);
  EXPECT_EQ(b.Bar0(kRxSciHigh), 0x00076655u);
  EXPECT_EQ(b.Bar0(kRxSa0), 0x7u);
  EXPECT_EQ(b.Bar0(kRxSa1), 1u);
  EXPECT_EQ(b.Bar0(kRxPn0), 0x01000000u);
  EXPECT_TRUE(SameWords(b, kRxKey, kMaclokRxKey)) << "receive key differs";

  const std::string log = b.Log();
  EXPECT_NE(log.find("Maclok initialization complete.\n"), std::string::npos);
  // The key register's offset does appear in the trace, but its value is written as asterisks.
  EXPECT_NE(log.find("0x08A1C = ********"), std::string::npos) << "the key registers are traced masked";
  std::vector<uint32_t> secrets(kMaclokTxKey, kMaclokTxKey + 4);
  secrets.insert(secrets.end(), kMaclokRxKey, kMaclokRxKey + 4);
  EXPECT_EQ(SecretInLog(log, secrets), "");
}

TEST(XarnMaclokTest, RefusalsKeepSettingsAndDisable) {
  // Any register still holding this seed after the set-up was not written.
  constexpr uint32_t kUntouched = 0x5A5A5A5A;
  struct Case {
    const char *name;
    const char *personality;
    uint16_t device;
    bool keys;
    uint8_t keep;
    uint8_t enable;
    AdlStatus status;
    // "Keep current settings" writes the security block but none of the Maclok registers, and
    // still succeeds.
    bool security_written, maclok_written;
  } cases[] = {
      {"no key set", "xvbe", 0x10F8, false, 0, 1, kNotSupported, false, false},
      {"first family", "xvam", 0x10C6, true, 0, 1, kNotSupported, false, false},
      {"first family, off", "xvam", 0x10C6, true, 0, 0, ADL_SUCCESS, false, false},
      {"keep current settings", "xvbe", 0x10F8, true, 1, 1, ADL_SUCCESS, true, false},
  };
  // The first family has no security block: its answer alone shows the refusal.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board(c.personality, c.device));
    // This is a light open, since the set-up needs nothing more.
    Open(b, 0);
    AdlMaclokConfiguration m = Maclok();
    if (!c.keys) {
      // All-zero keys count as no key set, so the enable is refused with kNotSupported and writes
      // nothing.
      std::memset(m.TransmitKey, 0, sizeof(m.TransmitKey));
      std::memset(m.ReceiveKey, 0, sizeof(m.ReceiveKey));
    }
    m.KeepCurrentSettings = c.keep;
    ASSERT_EQ(AdlSetMaclokConfiguration(b.handle, &m), ADL_SUCCESS);
    for (uint32_t offset : {kSecTxControl, kTxControl, kTxKey, kRxControl, kRxKey}) b.SetBar0(offset, kUntouched);
    EXPECT_EQ(_AdlXarnSetupMaclok(b.handle, 0, c.enable), c.status);
    if (std::string(c.personality) == "xvam") continue;
    EXPECT_EQ(b.Bar0(kSecTxControl) == kUntouched, !c.security_written);
    for (uint32_t offset : {kTxControl, kTxKey, kRxControl, kRxKey})
      EXPECT_EQ(b.Bar0(offset) == kUntouched, !c.maclok_written) << std::hex << offset;
  }
}

TEST(XarnMaclokTest, TheSettingsKeyEnablesAndDisablingClearsOnlyTheModes) {
  testing_support::RestoreEnvironment restore(ADL_XARN_MACLOK_KEY_VARIABLE);
  // The overwrite flag 1 replaces any value already set. The key registers then hold the word
  // 0x6B1D9E37 four times.
  setenv(ADL_XARN_MACLOK_KEY_VARIABLE, "6B1D9E37", 1);
  ModuleBoard b(Board("xvbe", 0x10F8));
  Open(b);
  ASSERT_EQ(_AdlXarnSetupMaclok(b.handle, 1, 1), ADL_SUCCESS) << "the defaults bring the setting's key";
  const uint32_t key[4] = {0x6B1D9E37, 0x6B1D9E37, 0x6B1D9E37, 0x6B1D9E37};
  EXPECT_TRUE(SameWords(b, kTxKey, key)) << "transmit key differs";
  EXPECT_EQ(SecretInLog(b.Log(), {key[0]}), "");

  // Disabling clears bits 0-1 of the transmit control and bits 2-3 of the receive control, and
  // keeps every other bit and both keys.
  b.SetBar0(kTxControl, 0xFFFFFFFF);
  b.SetBar0(kRxControl, 0xFFFFFFFF);
  ASSERT_EQ(_AdlXarnSetupMaclok(b.handle, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kTxControl), 0xFFFFFFFCu);
  EXPECT_EQ(b.Bar0(kRxControl), 0xFFFFFFF3u);
  EXPECT_TRUE(SameWords(b, kTxKey, key)) << "the keys stay";
}

// IPsec: a board whose handle holds a table the test fills.
class Ipsec {
 public:
  // The board is opened on construction, by default with the full open.
  explicit Ipsec(const std::string &personality = "xvbe", uint16_t device = 0x10F8, const std::string &lines = "",
                 uint32_t flags = ADL_INIT_FULL)
      : b(Board(personality, device, lines)) {
    Open(b, flags);
  }

  // Replaces the handle's table with these entries (the rest free) and the header flags.
  void Table(const std::vector<AdlIpsecSaEntry> &entries, uint8_t clear = 0, uint8_t skip = 0) {
    // All ADL_XARN_IPSEC_SA_COUNT entries are value-initialized, so each position past the given
    // entries has a zero key and salt and counts as free.
    std::vector<AdlIpsecSaEntry> all(ADL_XARN_IPSEC_SA_COUNT);
    for (size_t i = 0; i < entries.size(); ++i) all[i] = entries[i];
    AdlIpsecSaTable header{};
    header.Entries = all.data();
    header.TransmitEnable = 1;
    header.ReceiveEnable = 1;
    header.ClearTablesFirst = clear;
    header.SkipSetup = skip;
    ASSERT_EQ(AdlSetIpsecSaTable(b.handle, &header), ADL_SUCCESS);
  }
  // This reads the handle's own table, letting tests inspect cleared keys or mark slots used after
  // Table.
  AdlIpsecSaEntry &Entry(uint32_t i) { return b.handle->IpsecSaHeader.Entries[i]; }
  AdlStatus Enable() { return _AdlXarnSetupIpsec(b.handle, 0, 1); }
  // IP entries, SPI entries in use, transmit SAs with a key.
  std::vector<uint64_t> Counts() {
    // The order is IP entries, SPI entries and transmit SAs, as every Counts{} literal below
    // expects.
    return {b.Counter("nic0.ipsec.ip_entries"), b.Counter("nic0.ipsec.rx_sa"), b.Counter("nic0.ipsec.tx_sa")};
  }
  // IP entry i's first address word as the set-up reads it.
  uint32_t IpEntry(uint32_t i) {
    // The load command copies IP entry i into kRxAddress. The register holds the word
    // byte-reversed, which is why stores elsewhere in this file swap it the same way.
    AdlIpSecLoadRxSaTableEntry(b.handle, i, ADL_XARN_IPSEC_TABLE_IP);
    return __builtin_bswap32(b.Bar0(kRxAddress));
  }

  ModuleBoard b;
};

// n picks one of the three key and salt pairs (0-2). Remove marks the entry for removal in a later
// pass.
AdlIpsecSaEntry Sa(uint32_t n, uint32_t address, uint32_t spi, uint8_t remove = 0) {
  AdlIpsecSaEntry e{};
  std::memcpy(e.Key, kSaKey[n], sizeof(e.Key));
  e.Salt = kSaSalt[n];
  e.IpAddress[0] = address;
  e.Spi = spi;
  e.Mode = 2;
  e.Remove = remove;
  return e;
}

using Counts = std::vector<uint64_t>;

TEST(XarnIpsecTest, TwoAssociationsOfOneAddressShareItsIpEntryAndRemovalKeepsThenClearsIt) {
  Ipsec s;
  // Both associations name address A, so one IP entry serves two SPI entries and two transmit SAs.
  s.Table({Sa(0, kAddressA, 0x1001), Sa(1, kAddressA, 0x1002)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  EXPECT_EQ(s.Counts(), (Counts{1, 2, 2}));
  EXPECT_EQ(s.b.Bar0(kSecTxControl), 4u);
  EXPECT_EQ(s.b.Bar0(kSecTxBuffer), 0x15u);
  EXPECT_EQ(s.b.Bar0(kSecRxControl), 0u);
  EXPECT_EQ(s.b.Bar0(kTxIndex) & 1, 1u);
  EXPECT_EQ(s.b.Bar0(kRxIndex) & 1, 1u);
  EXPECT_EQ(s.IpEntry(0), kAddressA);
  // The index is one-based, so the first free position 2 answers 3.
  EXPECT_EQ(AdlGetFreeIpsecSaIndex(s.b.handle), 3u) << "position 2 is the first free one";

  // Each pass replaces the whole table, so this pass holds only the removal in position 0.
  s.Table({Sa(0, kAddressA, 0x1001, 1)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  EXPECT_EQ(s.Counts(), (Counts{1, 1, 1})) << "the other association keeps the address";
  EXPECT_EQ(s.Entry(0).Key[0] | s.Entry(0).Salt, 0u) << "a removed entry's key and salt are cleared in the table";
  EXPECT_EQ(s.IpEntry(0), kAddressA);

  s.Table({Sa(1, kAddressA, 0x1002, 1)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  EXPECT_EQ(s.Counts(), (Counts{0, 0, 1})) << "transmit SA 1 keeps its key: only entry 0 was rewritten";
  // Once no SPI entry refers to IP entry 0, its address is cleared.
  EXPECT_EQ(s.IpEntry(0), 0u);
}

// Removing an SPI the table never held takes nothing from the live association of that address,
// and a new address never takes over an entry whose SPI is another association's.
TEST(XarnIpsecTest, ALiveAssociationKeepsItsAddressAndItsSpiEntry) {
  {
    Ipsec s;
    s.Table({Sa(0, kAddressA, 0x1001)});
    ASSERT_EQ(s.Enable(), ADL_SUCCESS);
    // SPI 0x9999 was never stored, so the receive entries for 0x1001 stay. The transmit SA at
    // position 0 is what gets removed.
    s.Table({Sa(1, kAddressA, 0x9999, 1)});
    ASSERT_EQ(s.Enable(), ADL_SUCCESS);
    EXPECT_EQ(s.Counts(), (Counts{1, 1, 0})) << "transmit SA 0 is this pass's removal";
    EXPECT_EQ(s.IpEntry(0), kAddressA);
    // Address B takes the next IP entry, 1, beside the live address A.
    s.Table({Sa(2, kAddressB, 0x2002)});
    ASSERT_EQ(s.Enable(), ADL_SUCCESS);
    EXPECT_EQ(s.Counts(), (Counts{2, 2, 1})) << "0x1001 and 0x2002 both stay";
    EXPECT_EQ(s.IpEntry(1), kAddressB);
  }
  // SPI entry 0 names IP entry 0, which holds no address (left so by someone else): a new address
  // goes to IP entry 0 but takes the next free SPI entry.
  Ipsec s;
  // SPI 0x5555, pointing at IP entry 0, is staged and stored into SPI entry 0 through the index
  // command, while IP entry 0 stays empty.
  s.b.SetBar0(kRxSpi, __builtin_bswap32(0x5555));
  s.b.SetBar0(kRxIpIndex, 0);
  s.b.SetBar0(kRxIndex, kStore | ADL_XARN_IPSEC_TABLE_SPI);
  s.Table({Sa(0, kAddressB, 0x2002)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  // One IP entry now holds B, and there are two SPI entries: 0x5555 kept, and 0x2002 in the next
  // free one.
  EXPECT_EQ(s.Counts(), (Counts{1, 2, 1}));
  AdlIpSecLoadRxSaTableEntry(s.b.handle, 0, ADL_XARN_IPSEC_TABLE_SPI);
  EXPECT_EQ(__builtin_bswap32(s.b.Bar0(kRxSpi)), 0x5555u);
}

TEST(XarnIpsecTest, ALaterPassPutsANewAddressBesideTheLiveOnes) {
  Ipsec s;
  s.Table({Sa(0, kAddressA, 0x2001)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  // The second pass adds B without disturbing A's entries.
  s.Table({Sa(1, kAddressB, 0x2002)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  EXPECT_EQ(s.Counts(), (Counts{2, 2, 1}));
  EXPECT_EQ(s.IpEntry(0), kAddressA);
  EXPECT_EQ(s.IpEntry(1), kAddressB);

  // The same association again only rewrites its key entry.
  s.Table({Sa(1, kAddressB, 0x2002)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  EXPECT_EQ(s.Counts(), (Counts{2, 2, 1}));

  // Clearing the tables first leaves only this pass's association.
  s.Table({Sa(2, kAddressB, 0x2003)}, 1);
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  EXPECT_EQ(s.Counts(), (Counts{1, 1, 1}));
  EXPECT_EQ(s.IpEntry(0), kAddressB);
}

TEST(XarnIpsecTest, AFullIpTableRefusesANewAddress) {
  Ipsec s;
  // Every IP entry holds an address, put there through the index commands.
  for (uint32_t i = 0; i < ADL_XARN_IPSEC_IP_ENTRIES; ++i) {
    // Each distinct address is stored byte-swapped, with the index in bits 3 and up and the store
    // bit set.
    s.b.SetBar0(kRxAddress, __builtin_bswap32(0x0A000001 + i));
    s.b.SetBar0(kRxIndex, kStore | i << 3 | ADL_XARN_IPSEC_TABLE_IP);
  }
  ASSERT_EQ(s.Counts()[0], ADL_XARN_IPSEC_IP_ENTRIES);
  // A is new and finds no room, which is logged. The address 0x0A000005 is already in entry 4, so
  // only the second SA gets an SPI entry, while both transmit SAs get keys.
  s.Table({Sa(0, kAddressA, 0x3001), Sa(1, 0x0A000005, 0x3002)});
  EXPECT_EQ(s.Enable(), ADL_SUCCESS) << "the result is the last entry's: its address is there";
  EXPECT_EQ(s.Counts(), (Counts{128, 1, 2}));
  EXPECT_TRUE(s.b.Logged("Ipaddress table is full. No more IP addresses will be added.\n"));
  s.Table({Sa(0, kAddressA, 0x3001)});
  // With only the new address in the table, the pass itself reports the lack of space.
  EXPECT_EQ(s.Enable(), kNotEnoughSpace);
}

TEST(XarnIpsecTest, WhatAPassProgramsBesideTheAssociations) {
  // An all-zero first key programs nothing, yet the security block and enables are still written.
  // SkipSetup writes the security block alone. In both cases no association reaches a table.
  struct Case {
    const char *name;
    bool zero_first_key;
    uint8_t skip;
    uint32_t security;  // 0x8800 afterwards
    uint32_t enables;   // bit 0 of 0x8900 and 0x8E00
  } cases[] = {
      {"the first key all zero ends the table", true, 0, 4, 1},
      {"keep settings: the security block only", false, 1, 4, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ipsec s;
    AdlIpsecSaEntry first = Sa(0, kAddressA, 0x4001);
    if (c.zero_first_key) std::memset(first.Key, 0, sizeof(first.Key));
    s.Table({first, Sa(1, kAddressB, 0x4002)}, 0, c.skip);
    ASSERT_EQ(s.Enable(), ADL_SUCCESS);
    EXPECT_EQ(s.b.Bar0(kSecTxControl), c.security);
    EXPECT_EQ(s.b.Bar0(kTxIndex) & 1, c.enables);
    EXPECT_EQ(s.b.Bar0(kRxIndex) & 1, c.enables);
    EXPECT_EQ(s.Counts(), (Counts{0, 0, 0}));
  }
}

TEST(XarnIpsecTest, DisablingClearsOnlyTheEnableBits) {
  Ipsec s;
  s.Table({Sa(0, kAddressA, 0x5001)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  // The index registers are read after enabling so the disable can be shown to change only bit 0
  // of each.
  const uint32_t tx = s.b.Bar0(kTxIndex), rx = s.b.Bar0(kRxIndex);
  ASSERT_EQ(_AdlXarnSetupIpsec(s.b.handle, 0, 0), ADL_SUCCESS);
  EXPECT_EQ(s.b.Bar0(kTxIndex), tx & ~1u);
  EXPECT_EQ(s.b.Bar0(kRxIndex), rx & ~1u);
  // The entries themselves stay in the tables.
  EXPECT_EQ(s.Counts(), (Counts{1, 1, 1}));
}

TEST(XarnIpsecTest, TypesAndTheTableSlots) {
  {
    // The first family reports no SA slots, refuses enabling, and accepts disabling without
    // writing the security block.
    Ipsec s("xvam", 0x10C6);
    EXPECT_EQ(AdlGetMaxIpsecSaCount(s.b.handle), 0u);
    EXPECT_EQ(_AdlXarnSetupIpsec(s.b.handle, 0, 1), kNotSupported);
    EXPECT_EQ(_AdlXarnSetupIpsec(s.b.handle, 0, 0), ADL_SUCCESS);
    EXPECT_EQ(s.b.Bar0(kSecTxControl), 0u) << "nothing written";
  }
  Ipsec s;
  // Here the family's slot count is the full ADL_XARN_IPSEC_SA_COUNT.
  EXPECT_EQ(AdlGetMaxIpsecSaCount(s.b.handle), ADL_XARN_IPSEC_SA_COUNT);
  struct Case {
    const char *name;
    uint32_t used;  // entries from the first with a key or a salt
    bool salt_only;
    uint32_t free_index;
  } cases[] = {
      {"the first entry free", 0, false, 1},
      {"a salt alone is in use", 1, true, 2},
      {"two in use", 2, false, 3},
      {"none free", ADL_XARN_IPSEC_SA_COUNT, false, ADL_XARN_IPSEC_SA_COUNT},
  };
  // With every slot in use, the answer is the count itself, the same as when only the last slot is
  // free.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty table frees every slot first, so no case sees the entries marked by the one before.
    s.Table({});
    for (uint32_t i = 0; i < c.used; ++i) {
      s.Entry(i).Salt = 1;
      if (!c.salt_only) s.Entry(i).Key[3] = 1;
    }
    EXPECT_EQ(AdlGetFreeIpsecSaIndex(s.b.handle), c.free_index);
  }
}

TEST(XarnIpsecTest, NoKeyOrSaltReachesTheTrace) {
  Ipsec s;
  // The first pass clears the tables and stores three associations, and the second removes one, so
  // both the store and the removal paths are traced.
  s.Table({Sa(0, kAddressA, 0x6001), Sa(1, kAddressA, 0x6002), Sa(2, kAddressB, 0x6003)}, 1);
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  s.Table({Sa(0, kAddressA, 0x6001, 1)});
  ASSERT_EQ(s.Enable(), ADL_SUCCESS);
  std::vector<uint32_t> secrets;
  for (uint32_t n = 0; n < 3; ++n) {
    secrets.insert(secrets.end(), kSaKey[n], kSaKey[n] + 4);
    secrets.push_back(kSaSalt[n]);
  }
  const std::string log = s.b.Log();
  // Finding the set-up's header shows that the log is not empty, so the search for secrets below
  // is not passing vacuously.
  EXPECT_NE(log.find("Initializing IpSec configuration settings:\n"), std::string::npos);
  EXPECT_EQ(SecretInLog(log, secrets), "");
}

TEST(XarnIpsecTest, ACommandThatNeverFinishesIsTracedAndTheSetUpGoesOn) {
  struct Case {
    const char *name;
    void (*command)(AdlAdapterHandle *);
    const char *trace;
  } cases[] = {
      {"store transmit", [](AdlAdapterHandle *h) { AdlIpSecStoreTxSaTableEntry(h, 1); },
       "Write Incomplete in AdlIpSecStoreTxSaTableEntry function"},
      {"store receive", [](AdlAdapterHandle *h) { AdlIpSecStoreRxSaTableEntry(h, 1, ADL_XARN_IPSEC_TABLE_SPI); },
       "Write Incomplete in AdlIpSecStoreRxSaTableEntry function"},
      {"load receive", [](AdlAdapterHandle *h) { AdlIpSecLoadRxSaTableEntry(h, 1, ADL_XARN_IPSEC_TABLE_KEY); },
       "Read Incomplete in AdlIpSecLoadRxSaTableEntry function"},
      {"load transmit", [](AdlAdapterHandle *h) { AdlIpSecLoadTxSaTableEntry(h, 1); },
       "Read Incomplete in AdlIpSecLoadTxSaTableEntry function"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fault line makes index commands never complete. The board is opened light, with flags 0.
    Ipsec s("xvbe", 0x10F8, "fault_ipsec_busy = 1\n", 0);
    const uint64_t before = s.b.board.machine().clock().NowNs();
    c.command(s.b.handle);
    EXPECT_GE(s.b.board.machine().clock().NowNs() - before, 100000000u) << "10000 polls 10 us apart";
    EXPECT_TRUE(s.b.Logged(c.trace));
    // Counts of zero show that a command that timed out stored nothing in the tables.
    EXPECT_EQ(s.Counts(), (Counts{0, 0, 0})) << "nothing moved";
  }
}

}  // namespace
