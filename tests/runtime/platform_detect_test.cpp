// Chipset detection from the LPC bridge's device ID, on the simulated chipset.
#include "runtime/platform_detect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "tests/support/chipset_board.h"

namespace {

using testing_support::Board;
using testing_support::ChipsetWithLpc;

class PlatformDetection : public testing_support::FreshRun {};
class PlatformAccessors : public testing_support::FreshRun {};

// Linear scan returning the first row with the ID, or null when no row has it.
const PlatformTableRow *FirstRow(uint16_t device_id) {
  for (const PlatformTableRow &row : PlatformTable)
    if (row.DeviceId == device_id) return &row;
  return nullptr;
}

TEST(PlatformTable, HoldsEveryGenerationOnceClosedByTheUnknownRow) {
  const PlatformTableRow &last = PlatformTable[kPlatformTableRows - 1];
  EXPECT_EQ(last.DeviceId, 0xFFFF);
  EXPECT_STREQ(last.Name, "Unknown platform");
  EXPECT_EQ(last.PlatformCode, -1);
  EXPECT_EQ(last.SubType, 0);

  std::map<int, int> rows_per_code;
  std::set<uint16_t> ids;
  // Every row but the closing one has code 0-15 and sub-type 0-3.
  for (int i = 0; i < kPlatformTableRows - 1; ++i) {
    const PlatformTableRow &row = PlatformTable[i];
    ASSERT_GE(row.PlatformCode, 0);
    ASSERT_LE(row.PlatformCode, 15);
    ASSERT_GE(row.SubType, 0);
    ASSERT_LE(row.SubType, 3);
    // A terminator must exist inside the fixed Name array before strlen may scan it.
    ASSERT_NE(std::memchr(row.Name, 0, sizeof(row.Name)), nullptr);
    ASSERT_GT(std::strlen(row.Name), 0u);
    ASSERT_NE(row.DeviceId, 0xFFFF);
    // insert reports false when the ID was already seen.
    bool first = ids.insert(row.DeviceId).second;
    if (!first) {
      EXPECT_EQ(row.DeviceId, 0x3A14) << "only 0x3A14 may repeat";
    }
    ++rows_per_code[row.PlatformCode];
  }
  // 382 distinct IDs plus one repeat of 0x3A14 give the 383 rows counted below, which sum to 383.
  EXPECT_EQ(ids.size(), 382u);
  const std::map<int, int> expected = {{0, 3},   {1, 3},   {2, 6},   {3, 5},   {4, 7},   {5, 5},
                                       {6, 32},  {7, 32},  {8, 32},  {9, 16},  {10, 32}, {11, 32},
                                       {12, 33}, {13, 31}, {14, 82}, {15, 32}};
  EXPECT_EQ(rows_per_code, expected);
}

TEST(PlatformTable, SampleRows) {
  struct Sample {
    uint16_t id;
    int32_t code;
    int32_t sub_type;
  };
  const Sample samples[] = {{0x2810, 0, 1}, {0x2919, 3, 2}, {0x3A14, 4, 1}, {0x3B12, 6, 3}, {0x3B1F, 6, 0},
                            {0x1C5C, 7, 1}, {0x1CCB, 8, 2}, {0x1D4F, 9, 3}, {0x1E53, 10, 3}, {0x1E5D, 10, 0},
                            {0x8C58, 11, 3}, {0x9CC7, 12, 2}, {0x9CC6, 13, 0}, {0x9CCB, 13, 2}, {0x9D5F, 14, 2},
                            {0xA14C, 14, 3}, {0xA158, 14, 1}, {0xA2CE, 14, 3}, {0xA2D2, 14, 0}, {0xA24F, 15, 0}};
  for (const Sample &s : samples) {
    const PlatformTableRow *row = FirstRow(s.id);
    ASSERT_NE(row, nullptr) << std::hex << s.id;
    EXPECT_EQ(row->PlatformCode, s.code) << std::hex << s.id;
    EXPECT_EQ(row->SubType, s.sub_type) << std::hex << s.id;
  }
  // 0xA2D0 has no row, and it serves as the unknown chipset in the tests below. 0x3A14's first row
  // is code 4, sub-type 1.
  EXPECT_EQ(FirstRow(0xA2D0), nullptr);
  EXPECT_STREQ(FirstRow(0x9CC7)->Name, "SXB-8 LP Mobile Chipset LPC Controller (9CC7)");
  EXPECT_STREQ(FirstRow(0x3A14)->Name, "OXB-3 Desktop Chipset LPC Controller (3A14)");
  EXPECT_STREQ(FirstRow(0xA1C1)->Name, "SXB-11 Chipset LPC Controller (A1C1)");
}

// An LPC device ID and what detection must derive from it.
struct DetectCase {
  uint16_t lpc_id;
  uint8_t code;
  uint8_t sub_type;
  uint8_t signature_address;
  uint8_t regions;
};

TEST_F(PlatformDetection, ChipsetGenerationsByLpcDeviceId) {
  // In these cases codes 1, 4 and 6 have signature address 0 and later codes have 16. Codes 6-13
  // have 5 regions, code 14 has 10 and code 15 has 16; codes 1 and 4 give 255.
  const DetectCase cases[] = {
      {0x3B01, 6, 2, 0, 5},     {0x1C52, 7, 3, 16, 5},   {0x8C4F, 11, 2, 16, 5},  {0x9CC7, 12, 2, 16, 5},
      {0x9CC8, 13, 0, 16, 5},   {0xA14D, 14, 2, 16, 10}, {0xA2C0, 14, 1, 16, 10}, {0xA1C1, 15, 0, 16, 16},
      {0x3A14, 4, 1, 0, 255},   {0x2811, 1, 2, 0, 255},
  };
  for (const DetectCase &c : cases) {
    PlatformInfo = {};
    Board board(ChipsetWithLpc(c.lpc_id));
    EXPECT_EQ(DetectPlatform(), 1) << std::hex << c.lpc_id;
    EXPECT_EQ(PlatformInfo.PlatformCode, c.code) << std::hex << c.lpc_id;
    EXPECT_EQ(GetPlatformCode(), c.code) << std::hex << c.lpc_id;
    EXPECT_EQ(GetPlatformSubType(), c.sub_type) << std::hex << c.lpc_id;
    EXPECT_EQ(GetDescriptorSignatureAddress(), c.signature_address) << std::hex << c.lpc_id;
    EXPECT_EQ(GetFlashRegionCount(), c.regions) << std::hex << c.lpc_id;
  }
}

TEST_F(PlatformDetection, UnknownChipsetHasNoCodeAndTooManyRegions) {
  Board board(ChipsetWithLpc(0xA2D0));
  // An ID in no row still counts as detected. The code is stored as -1, which the accessor returns
  // as 255, and the region count is 255.
  EXPECT_EQ(DetectPlatform(), 1);
  EXPECT_EQ(PlatformInfo.PlatformCode, -1);
  EXPECT_EQ(GetPlatformCode(), 255);
  EXPECT_EQ(GetFlashRegionCount(), 255);
  EXPECT_EQ(GetDescriptorSignatureAddress(), 0);
}

TEST_F(PlatformDetection, BridgeMatchingTheClosingRowIsNotSupported) {
  // Device ID 0xFFFF with the vendor's ID matches the closing row, whose code no generation has.
  Board board(ChipsetWithLpc(0xFFFF));
  int32_t code = 7;
  uint32_t signature_address = 9;
  int32_t sub_type = 5;
  // IdentifyPlatform returns 48 and overwrites all three seeds with the closing row's values.
  EXPECT_EQ(IdentifyPlatform(&code, &signature_address, &sub_type), 48);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(signature_address, 0u);
  EXPECT_EQ(sub_type, 0);

  PlatformInfo = {};
  // DetectPlatform then returns 0, and the code accessor still gives 255.
  EXPECT_EQ(DetectPlatform(), 0);
  EXPECT_EQ(PlatformInfo.RegionCount, 0) << "an unsupported chipset leaves the region count alone";
  EXPECT_EQ(GetFlashRegionCount(), 0);
  EXPECT_EQ(GetDescriptorSignatureAddress(), 0);
  EXPECT_EQ(GetPlatformSubType(), 0);
  EXPECT_EQ(GetPlatformCode(), 255);
}

TEST_F(PlatformDetection, OnlyBusesInsideTheConfigurationWindowAreSearched) {
  struct Case {
    uint8_t lpc_bus;
    uint32_t window_buses;
    int32_t code;
  };
  // The LPC bridge is found only on a bus below the window's bus count, so bus 127 is found with
  // 128 buses and bus 128 is not. A count of 0 searches 64 buses.
  const Case cases[] = {{200, 256, 14}, {100, 128, 14}, {127, 128, 14}, {128, 128, -1},
                        {63, 64, 14},   {100, 64, -1},  {63, 0, 14},    {64, 0, -1}};  // 0: reserved length, 64 buses
  for (const Case &c : cases) {
    PlatformInfo = {};
    sim::ChipsetConfig config = ChipsetWithLpc(0xA140, c.lpc_bus);
    config.window_bus_count = c.window_buses;
    Board board(config);
    DetectPlatform();
    EXPECT_EQ(PlatformInfo.PlatformCode, c.code) << "bus " << int(c.lpc_bus) << " window " << c.window_buses;
  }
}

TEST_F(PlatformDetection, BusCountFollowsTheWindowLength) {
  const std::pair<uint32_t, uint32_t> cases[] = {{256, 256}, {128, 128}, {64, 64}, {0, 64}};
  for (auto [window, expected] : cases) {
    sim::ChipsetConfig config;
    config.window_bus_count = window;
    Board board(config);
    EXPECT_EQ(GetPciBusCount(), expected);
  }
}

// The search follows table order, not bus order.
TEST_F(PlatformDetection, FirstTableRowWinsWhateverBusItIsOn) {
  // A current chipset on bus 0 and an older generation's bridge further out: the older one's row
  // comes first in the table, so it names the platform.
  Board board(ChipsetWithLpc(0xA1C1, 0));
  sim::LpcBridge older(0x3B00);
  board.machine.AddPciFunction({0, 9, 31, 0}, &older);
  DetectPlatform();
  EXPECT_EQ(PlatformInfo.PlatformCode, 6);
  board.machine.RemovePciFunction({0, 9, 31, 0});
}

TEST_F(PlatformDetection, ForeignVendorIsNotAnLpcBridge) {
  // Device ID 0x3B00 has a row, but the function's vendor ID 0x1022 rejects it, so no platform is
  // found.
  Board board(ChipsetWithLpc(0x3B00, 0));
  sim::PciFunction foreign(0x1022, 0x3B00);
  board.machine.RemovePciFunction({0, 0, 31, 0});
  board.machine.AddPciFunction({0, 0, 31, 0}, &foreign);
  DetectPlatform();
  EXPECT_EQ(PlatformInfo.PlatformCode, -1);
  board.machine.RemovePciFunction({0, 0, 31, 0});
}

TEST_F(PlatformAccessors, ZeroFieldsRunDetectionAgain) {
  Board board(ChipsetWithLpc(0x3B00));  // code 6: signature address legitimately 0
  // Counts simulated configuration reads, to show when an accessor goes back to the hardware.
  uint64_t &reads = board.machine.counters()["pci.config.read"];
  EXPECT_EQ(GetPlatformCode(), 6);  // nothing detected yet: the accessor detects
  uint64_t before = reads;
  EXPECT_EQ(GetPlatformCode(), 6);
  EXPECT_EQ(reads, before);  // a nonzero field answers at once
  EXPECT_EQ(GetDescriptorSignatureAddress(), 0);
  EXPECT_GT(reads, before);  // a zero field asks the hardware again
  before = reads;
  EXPECT_EQ(GetDescriptorSignatureAddress(), 0);
  EXPECT_GT(reads, before);
}

TEST_F(PlatformAccessors, NonzeroFieldsAnswerWithoutTouchingTheHardware) {
  // After detection every field here is nonzero, so none of the three accessors adds a
  // configuration read.
  Board board(ChipsetWithLpc(0xA1C1));
  ASSERT_EQ(DetectPlatform(), 1);
  uint64_t before = board.machine.counters()["pci.config.read"];
  EXPECT_EQ(GetDescriptorSignatureAddress(), 16);
  EXPECT_EQ(GetFlashRegionCount(), 16);
  EXPECT_EQ(GetPlatformCode(), 15);
  EXPECT_EQ(board.machine.counters()["pci.config.read"], before);
}

}  // namespace
