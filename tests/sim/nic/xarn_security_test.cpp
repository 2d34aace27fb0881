// The inline security block of the simulated 10 GbE controllers: the IPsec tables behind their
// staging registers and index commands (busy for a microsecond, or for good with the fault), the
// counters of what the tables hold, the device reset, the Maclok registers kept, and no secret in
// the board's files.
#include "sim/nic/xarn/xarn_ipsec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::NicRegisterFile;
using S = sim::XarnIpsec;

constexpr uint64_t kUs = 1000;
// Advance counts nanoseconds, so kUs is one microsecond, the time each IPsec command stays busy.
constexpr uint32_t kDeviceReset = 1u << 26;
// Four distinct key words, staged by StageKey, compared by KeyStaged, and searched for in the
// board's files by the last test.
constexpr uint32_t kKey[4] = {0x13579BDF, 0x2468ACE0, 0x0F1E2D3C, 0x4B5A6978};
constexpr uint32_t kSalt = 0x8796A5B4;

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower on a negative char is undefined; lowering
  // the files' text lets one lowercase hex string match either case.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  return text;
}

std::string Board(const std::string &nic_lines) {
  // Every board here has the same flash component and a present nic0; the caller's lines
  // (personality, faults) follow so they land in the [nic0] section.
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + nic_lines;
}

class SecurityBoard : public nic_test::NicBoard {
 public:
  explicit SecurityBoard(const std::string &lines = "xarn = xvbe\n") : NicBoard(Board(lines)) {}
  NicRegisterFile &Port() { return Registers(1, 0, 0); }
  uint32_t Read(uint32_t offset) { return Port().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Port().Write(offset, value); }
  // A receive command on table t at index i, waited out.
  void Rx(uint32_t command, uint32_t table, uint32_t i) {
    // The index lands from bit 3 and the table in bits 2:1, leaving bit 0 clear; for example,
    // index 5 adds 5 << 3 = 0x28. The first test shows commands move entries without bit 0 set.
    Write(S::kRxIndex, command | i << 3 | table << 1);
    // Waiting out the microsecond lets the next command, or a read of the staging registers, see
    // the finished result.
    Advance(kUs);
  }
  // The transmit side has a single table, so its command carries no table field, only the index
  // from bit 3.
  void Tx(uint32_t command, uint32_t i) {
    Write(S::kTxIndex, command | i << 3);
    Advance(kUs);
  }
  // kKey into the four staging words at `key` (transmit or receive).
  void StageKey(uint32_t key) {
    for (uint32_t w = 0; w < 4; ++w) Write(key + 4 * w, kKey[w]);
  }
  bool KeyStaged(uint32_t key) {
    uint32_t words[4];
    for (uint32_t w = 0; w < 4; ++w) words[w] = Read(key + 4 * w);
    // Both arrays are uint32_t, so memcmp covers all 16 bytes and every word must match.
    return std::memcmp(words, kKey, sizeof(words)) == 0;
  }
  uint64_t Ip() { return Counter("nic0.ipsec.ip_entries"); }
  uint64_t Spi() { return Counter("nic0.ipsec.rx_sa"); }
  uint64_t TxSa() { return Counter("nic0.ipsec.tx_sa"); }
};

TEST(XarnSecurityModelTest, EachTableStoresAndLoadsThroughItsStagingRegisters) {
  SecurityBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  // Transmit SA 1023 (the last index the field holds).
  b.StageKey(S::kTxKey);
  b.Write(S::kTxSalt, kSalt);
  b.Tx(S::kStore, 1023);
  // IP entry 127, SPI entry 5 pointing at it, key entry 5.
  b.Write(S::kRxAddress, 0x010AA8C0);
  b.Rx(S::kStore, S::kTableIp, 127);
  b.Write(S::kRxSpi, 0x44332211);
  // The SPI entry records which IP entry it belongs to; the load at 98 returns this 127 alongside
  // the SPI.
  b.Write(S::kRxIpIndex, 127);
  b.Rx(S::kStore, S::kTableSpi, 5);
  b.StageKey(S::kRxKey);
  b.Write(S::kRxSalt, kSalt);
  b.Write(S::kRxMode, 0x15);
  b.Rx(S::kStore, S::kTableKey, 5);
  // Each counter counts one entry after one store into each of the three receive tables and the
  // transmit table.
  EXPECT_EQ(b.TxSa(), 1u);
  EXPECT_EQ(b.Ip(), 1u);
  EXPECT_EQ(b.Spi(), 1u);

  // Clear the staging registers, then load each entry back.
  for (uint32_t offset = S::kTxSalt; offset <= S::kTxKey + 12; offset += 4) b.Write(offset, 0);
  for (uint32_t offset = S::kRxAddress; offset <= S::kRxMode; offset += 4) b.Write(offset, 0);
  b.Tx(S::kLoad, 1023);
  EXPECT_TRUE(b.KeyStaged(S::kTxKey)) << "transmit key differs";
  EXPECT_TRUE(b.Read(S::kTxSalt) == kSalt) << "transmit salt differs";
  b.Rx(S::kLoad, S::kTableIp, 127);
  EXPECT_EQ(b.Read(S::kRxAddress), 0x010AA8C0u);
  b.Rx(S::kLoad, S::kTableSpi, 5);
  EXPECT_EQ(b.Read(S::kRxSpi), 0x44332211u);
  EXPECT_EQ(b.Read(S::kRxIpIndex), 127u);
  // An SPI load writes only the SPI and IP index words, so the address staged by the IP load is
  // still there.
  EXPECT_EQ(b.Read(S::kRxAddress), 0x010AA8C0u) << "an SPI load leaves the IP staging";
  b.Rx(S::kLoad, S::kTableKey, 5);
  EXPECT_TRUE(b.KeyStaged(S::kRxKey)) << "receive key differs";
  EXPECT_EQ(b.Read(S::kRxMode), 0x15u);

  // An IP index past the table, or no table, moves nothing.
  b.Write(S::kRxAddress, 0xFFFFFFFF);
  // The IP table's indices stop at 127, so 128 is past it; the next command names table 0, which
  // is no table.
  b.Rx(S::kStore, S::kTableIp, 128);
  b.Rx(S::kStore, 0, 0);
  EXPECT_EQ(b.Ip(), 1u);
  b.Rx(S::kLoad, S::kTableIp, 0);
  // Entry 0 was never stored, so loading it overwrites the staged 0xFFFFFFFF with 0, showing
  // neither bad command wrote there.
  EXPECT_EQ(b.Read(S::kRxAddress), 0u);
}

TEST(XarnSecurityModelTest, ACommandIsBusyForAMicrosecondAndTheEnablesStay) {
  SecurityBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  // Bit 0 alone is set first; the command that follows keeps it, and the read at 122 shows it
  // survives the command.
  b.Write(S::kTxIndex, 1);
  b.Write(S::kTxIndex, 1 | S::kStore | 7 << 3);
  // While busy the store bit reads back set along with the enable and index.
  EXPECT_EQ(b.Read(S::kTxIndex), 1u | S::kStore | 7 << 3);
  b.Advance(kUs);
  EXPECT_EQ(b.Read(S::kTxIndex), 1u | 7 << 3) << "done: the command bit clears, enable and index stay";
  b.Write(S::kRxIndex, 1 | S::kLoad | S::kTableSpi << 1);
  EXPECT_NE(b.Read(S::kRxIndex) & S::kLoad, 0u);
  b.Advance(kUs);
  EXPECT_EQ(b.Read(S::kRxIndex), 1u | S::kTableSpi << 1);
}

TEST(XarnSecurityModelTest, WithTheFaultACommandNeverFinishesAndMovesNothing) {
  SecurityBoard b("xarn = xvbe\nfault_ipsec_busy = 1\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(S::kTxKey, kKey[0]);
  b.Tx(S::kStore, 0);
  b.Write(S::kRxAddress, 0x0100000A);
  b.Rx(S::kStore, S::kTableIp, 0);
  // A thousand microseconds is a thousand times the normal busy time, yet both store bits are
  // still set.
  b.Advance(1000 * kUs);
  EXPECT_NE(b.Read(S::kTxIndex) & S::kStore, 0u);
  EXPECT_NE(b.Read(S::kRxIndex) & S::kStore, 0u);
  EXPECT_EQ(b.TxSa(), 0u);
  EXPECT_EQ(b.Ip(), 0u);
}

TEST(XarnSecurityModelTest, CountersFollowTheEntriesInUseAndADeviceResetEmptiesTheTables) {
  SecurityBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(S::kRxSpi, 0x1000);
  b.Rx(S::kStore, S::kTableSpi, 0);
  b.Write(S::kRxSpi, 0x2000);
  b.Rx(S::kStore, S::kTableSpi, 1);
  // The counter follows entries in use, not stores, so storing index 1 again leaves it at two.
  b.Rx(S::kStore, S::kTableSpi, 1);  // the same again: still two
  EXPECT_EQ(b.Spi(), 2u);
  b.Write(S::kRxSpi, 0);
  b.Rx(S::kStore, S::kTableSpi, 0);
  EXPECT_EQ(b.Spi(), 1u) << "an SPI of 0 frees the entry";
  b.Write(S::kTxSalt, kSalt);
  b.Tx(S::kStore, 2);
  // The transmit key words are still zero on this fresh board, so a salt alone doesn't make an
  // entry count.
  EXPECT_EQ(b.TxSa(), 0u) << "a salt without a key is no association";
  // One nonzero key word, the last, is enough for index 2 to count as an association.
  b.Write(S::kTxKey + 12, kKey[3]);
  b.Tx(S::kStore, 2);
  EXPECT_EQ(b.TxSa(), 1u);
  b.Write(S::kMaclokTx + 0x18, kKey[0]);  // a Maclok transmit key word
  b.Write(S::kMaclokRx + 0x28, kKey[3]);  // the last receive key word
  EXPECT_EQ(b.Read(S::kMaclokTx + 0x18), kKey[0]);
  EXPECT_EQ(b.Read(S::kMaclokRx + 0x28), kKey[3]);

  b.Write(0x00000, kDeviceReset);
  // Ten microseconds are waited out after the reset before the counters and tables are checked.
  b.Advance(10 * kUs);
  EXPECT_EQ(b.Spi(), 0u);
  EXPECT_EQ(b.TxSa(), 0u);
  b.Rx(S::kLoad, S::kTableSpi, 1);
  // Loading SPI entry 1 after the reset reads 0, so the reset emptied the entry itself and not
  // just the counter.
  EXPECT_EQ(b.Read(S::kRxSpi), 0u);
  // The Maclok word that read back kKey[0] before the reset reads 0 after it.
  EXPECT_EQ(b.Read(S::kMaclokTx + 0x18), 0u);
}

TEST(XarnSecurityModelTest, NoKeySaltOrSpiReachesTheBoardsFiles) {
  SecurityBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  b.StageKey(S::kTxKey);
  b.Write(S::kTxSalt, kSalt);
  b.Tx(S::kStore, 0);
  b.Write(S::kRxSpi, 0x5A6B7C8D);
  b.Rx(S::kStore, S::kTableSpi, 0);
  b.board.Save();
  std::string all;
  // Every regular file under the board's directory, at any depth, is read as raw bytes into one
  // string.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(b.Path(""))) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all += std::string((std::istreambuf_iterator<char>(in)), {});
  }
  for (uint32_t secret : {kKey[0], kKey[1], kKey[2], kKey[3], kSalt, 0x5A6B7C8Du}) {
    // Each secret is checked in both byte orders; kSalt, for example, is searched as 0x8796A5B4
    // and as 0xB4A59687.
    for (uint32_t word : {secret, __builtin_bswap32(secret)}) {
      char text[9];
      // %08x gives eight lowercase hex digits, and with the NUL that fills the nine-char buffer.
      std::snprintf(text, sizeof(text), "%08x", word);
      // The word's four bytes in host order; with the byte-swapped copy both binary orders are
      // covered.
      std::string binary(reinterpret_cast<const char *>(&word), 4);
      EXPECT_TRUE(all.find(binary) == std::string::npos && Lower(all).find(text) == std::string::npos)
          << "a secret word is in a board file";
    }
  }
}

}  // namespace
