// The gigabit module's statistics block and receive-address entries on simulated controllers
// opened through the adapter API: which register lands in which of the 84 totals on each family,
// frames counted between two wired ports, the short buffer that still harvests, the clear, the
// CRC error count, and addresses written and read back with their pool and valid flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kFullStart = 0xB8000000u;
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u;
constexpr uint32_t kBlockBytes = 672, kCounters = 84;
constexpr uint64_t kSecondNs = 1000000000;
constexpr char kPhy[] = "phy_id = 0x01410CB1\n";

// The register behind each total (a 64-bit pair where marked), 0 for totals no register feeds.
struct Place {
  uint32_t index, reg;
  bool pair;
};
constexpr Place kPlaces[] = {
    {0, 0x4000, false},  {1, 0x4004, false},  {2, 0x4008, false},  {3, 0x400C, false},  {4, 0x4010, false},
    {5, 0x4014, false},  {6, 0x4018, false},  {7, 0x401C, false},  {8, 0x4020, false},  {9, 0x4028, false},
    {10, 0x4030, false}, {11, 0x4034, false}, {12, 0x4038, false}, {13, 0x403C, false}, {14, 0x4040, false},
    {15, 0x4048, false}, {16, 0x404C, false}, {17, 0x4050, false}, {18, 0x4054, false}, {19, 0x4058, false},
    {20, 0x405C, false}, {21, 0x4060, false}, {22, 0x4064, false}, {23, 0x4068, false}, {24, 0x406C, false},
    {25, 0x4070, false}, {26, 0x4074, false}, {27, 0x4078, false}, {28, 0x407C, false}, {29, 0x4080, false},
    {30, 0x4088, true},  {31, 0x4090, true},  {32, 0x40A0, false}, {33, 0x40A4, false}, {34, 0x40A8, false},
    {35, 0x40AC, false}, {36, 0x40B0, false}, {37, 0x40B4, false}, {38, 0x40B8, false}, {39, 0x40BC, false},
    {40, 0x40C0, true},  {41, 0x40C8, true},  {42, 0x40D0, false}, {43, 0x40D4, false}, {44, 0x40D8, false},
    {45, 0x40DC, false}, {46, 0x40E0, false}, {47, 0x40E4, false}, {48, 0x40E8, false}, {49, 0x40EC, false},
    {50, 0x40F0, false}, {51, 0x40F4, false}, {52, 0x40F8, false}, {53, 0x40FC, false}, {63, 0x402C, false},
    {64, 0x403C, false}, {65, 0x4044, false}, {66, 0x40FC, false}, {67, 0x4104, false}, {68, 0x4108, false},
    {69, 0x410C, false}, {70, 0x4110, false}, {71, 0x411C, false}, {72, 0x4118, false}, {73, 0x4124, false},
    {74, 0x4128, true},  {75, 0x4130, true},  {76, 0x4138, false},
};

// A distinct non-zero count for every statistics register.
uint32_t Preset(uint32_t reg) { return reg - 0x3F00; }

std::vector<uint64_t> Statistics(AdlAdapterHandle *h) {
  std::vector<uint64_t> block(kCounters, 0xDEADu);
  EXPECT_EQ(AdlGetStatistics(h, block.data(), kBlockBytes), ADL_SUCCESS);
  return block;
}

TEST(GigabitStatisticsTest, EachFamilyFillsItsTotalsFromTheirRegisters) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t type;
    std::vector<uint32_t> zero;  // totals that stay 0 besides 54-62 and 77-83
  } cases[] = {
      {"first_gen", 0x1000, 1, {1, 3, 11, 13, 52, 53, 37, 38, 39, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76}},
      {"pcie", 0x10D3, 31, {63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76}},
      // 0x40FC's second read finds it cleared by the first.
      {"server", 0x10C9, 62, {13, 66}},
      {"flashless", 0x1532, 69, {11, 13, 66}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    ASSERT_EQ(AdlGetMacType(b.handle), c.type);
    for (const Place &p : kPlaces) {
      b.Registers().Find(p.reg)->Set(Preset(p.reg));
      if (p.pair) b.Registers().Find(p.reg + 4)->Set(Preset(p.reg + 4));
    }
    const std::vector<uint64_t> block = Statistics(b.handle);
    std::vector<uint64_t> expected(kCounters, 0);
    for (const Place &p : kPlaces) {
      expected[p.index] = Preset(p.reg);
      if (p.pair) expected[p.index] |= uint64_t{Preset(p.reg + 4)} << 32;
    }
    for (uint32_t i : c.zero) expected[i] = 0;
    if (c.type >= 60) expected[13] = 0;  // 0x403C goes to 64 there, never to both
    for (uint32_t i = 0; i < kCounters; ++i) EXPECT_EQ(block[i], expected[i]) << "index " << i;
    // The registers cleared when read: a second harvest adds nothing.
    EXPECT_EQ(Statistics(b.handle), block);
  }
}

std::vector<uint8_t> Frame(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length, seed);
  std::memset(bytes.data(), 0xFF, 6);  // broadcast
  return bytes;
}

void Send(AdlAdapterHandle *sender, AdlAdapterHandle *receiver, uint32_t frames) {
  for (uint32_t n = 0; n < frames; ++n) {
    const std::vector<uint8_t> frame = Frame(100, static_cast<uint8_t>(n));
    ASSERT_EQ(AdlTransmitDataOnQueue(sender, 0, const_cast<uint8_t *>(frame.data()), 100, nullptr), ADL_SUCCESS);
    std::vector<uint8_t> got(2048);
    uint32_t length = static_cast<uint32_t>(got.size()), flags = 0;
    ASSERT_EQ(AdlReceiveDataOnQueue(receiver, 0, got.data(), &length, &flags), ADL_SUCCESS);
  }
}

TEST(GigabitStatisticsTest, FramesBetweenTwoWiredPortsAreCountedOnBothEnds) {
  ModuleBoard b(Board("pcie", 0x10D3, std::string(kPhy) + "wire = nic1\n") +
                "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\nio_bar = 0xD000\nmsix_bar = 0xF7C20000\n"
                "vendor_id = 0x8086\ndevice_id = 0x10D3\ngigabit = pcie\n" + kPhy);
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *sender = nullptr, *receiver = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &sender, kFullStart), ADL_SUCCESS);
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 1, 0), nullptr, &receiver, kFullStart), ADL_SUCCESS);
  for (AdlAdapterHandle *h : {sender, receiver}) {
    ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    ASSERT_EQ(AdlSetTransmitUnit(h, 1), ADL_SUCCESS);
    ASSERT_EQ(AdlSetReceiveUnit(h, 1), ADL_SUCCESS);
  }
  b.board.machine().clock().Advance(5 * kSecondNs);
  // What the start and the link counted is not this test's.
  ASSERT_EQ(AdlClearStatistics(sender), ADL_SUCCESS);
  ASSERT_EQ(AdlClearStatistics(receiver), ADL_SUCCESS);

  Send(sender, receiver, 10);
  std::vector<uint64_t> sent = Statistics(sender), received = Statistics(receiver);
  EXPECT_EQ(sent[43], 10u);
  EXPECT_EQ(sent[29], 10u);  // good frames sent
  EXPECT_EQ(sent[51], 10u);  // broadcast sent
  EXPECT_EQ(sent[45], 10u);  // 104 bytes with the FCS: the 65-127 bin
  EXPECT_EQ(sent[31], 1040u);
  EXPECT_EQ(received[42], 10u);
  EXPECT_EQ(received[26], 10u);
  EXPECT_EQ(received[27], 10u);
  EXPECT_EQ(received[21], 10u);
  EXPECT_EQ(received[30], 1040u);
  EXPECT_EQ(received[43], 0u);

  // A short buffer gets nothing, yet the counts move into the block; a null one likewise.
  Send(sender, receiver, 10);
  std::vector<uint64_t> block(kCounters, 0xAB);
  EXPECT_EQ(AdlGetStatistics(receiver, block.data(), kBlockBytes - 1), kNotEnoughSpace);
  EXPECT_EQ(block, std::vector<uint64_t>(kCounters, 0xAB));
  EXPECT_EQ(sender->Operations.GetStatistics(sender, nullptr, kBlockBytes), ADL_INVALID_PARAMETER);
  sent = Statistics(sender);
  received = Statistics(receiver);
  EXPECT_EQ(sent[43], 20u);
  EXPECT_EQ(received[42], 20u);
  for (uint32_t i = 54; i <= 62; ++i) EXPECT_EQ(received[i], 0u) << i;
  for (uint32_t i = 77; i < kCounters; ++i) EXPECT_EQ(received[i], 0u) << i;
  EXPECT_EQ(received[64], 0u);

  // After a clear only what came since.
  Send(sender, receiver, 10);
  ASSERT_EQ(AdlClearStatistics(receiver), ADL_SUCCESS);
  Send(sender, receiver, 3);
  received = Statistics(receiver);
  EXPECT_EQ(received[42], 3u);
  EXPECT_EQ(received[26], 3u);
  EXPECT_EQ(Statistics(sender)[43], 33u);  // the sender was not cleared
}

TEST(GigabitStatisticsTest, TheCrcErrorCountAddsAlignmentErrorsAboveTypeTwo) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t first, second;  // the count after one and after two harvests
  } cases[] = {
      {"pcie", 0x10D3, 3 + 2, 3 + 2 + 1},
      {"first_gen", 0x1000, 3, 3 + 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    b.Registers().Find(0x4000)->Set(3);
    b.Registers().Find(0x4004)->Set(2);
    EXPECT_EQ(AdlGetCrcErrorCount(b.handle), c.first);
    b.Registers().Find(0x4000)->Set(1);
    EXPECT_EQ(AdlGetCrcErrorCount(b.handle), c.second);
    EXPECT_EQ(Statistics(b.handle)[0], 4u);
  }
}

TEST(GigabitReceiveAddressTest, AnEntryReadsBackWithItsPoolAndValidFlag) {
  const uint8_t address[6] = {0x00, 0x1B, 0x21, 0xA0, 0xB1, 0xC2};
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t index, reg;
    uint32_t pool_bits;  // ORed into the high word's bits 18-25
    uint64_t pool;
  } cases[] = {
      {"pcie", 0x10D3, 3, 0x5418, 0x05, 5},       // the field itself
      {"server", 0x10C9, 2, 0x5410, 0x24, 5},     // one bit per pool: the highest
      {"server", 0x10C9, 16, 0x54E0, 0x00, 0},    // the second table
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    ASSERT_EQ(AdlSetReceiveAddress(b.handle, address, c.index), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(c.reg), 0xA0211B00u);
    EXPECT_EQ(b.Bar0(c.reg + 4) & 0x8000FFFFu, 0x8000C2B1u);
    b.SetBar0(c.reg + 4, b.Bar0(c.reg + 4) | c.pool_bits << 18);
    uint8_t got[6] = {};
    uint64_t pool = 99;
    uint8_t valid = 0;
    EXPECT_EQ(AdlGetReceiveAddress(b.handle, c.index, got, &pool, &valid), 1u);
    EXPECT_EQ(std::memcmp(got, address, 6), 0);
    EXPECT_EQ(pool, c.pool);
    EXPECT_EQ(valid, 1);
    // Without the optional outputs, and past the last entry.
    EXPECT_EQ(AdlGetReceiveAddress(b.handle, c.index, got, nullptr, nullptr), 1u);
    std::memset(got, 0x5A, sizeof(got));
    EXPECT_EQ(AdlGetReceiveAddress(b.handle, AdlGetReceiveAddressCount(b.handle), got, &pool, &valid), 1u);
    EXPECT_EQ(got[0], 0x5A);
  }
}

}  // namespace
