// The 10 GbE module's statistics on simulated controllers: frames in MAC loopback accumulate in
// the block, the read-to-clear registers add nothing twice, a short buffer is refused before any
// register is read, the first family's corrections, the integrated-copper PHY's two counters, and
// clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_statistics.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::Receive;
using xarn_module_test::StartInMacLoopback;
using xarn_module_test::Transmit;
using xarn_module_test::UnitsOn;

// The status the statistics call returns when the caller's byte count is below
// ADL_XARN_STATISTICS_BYTES.
constexpr uint32_t kNotEnoughSpace = 0xC86A0002u;
using Block = std::vector<uint64_t>;

// The buffer is pre-filled with 0xDEAD so that a slot the call never writes shows up as 0xDEAD
// rather than passing as zero. The byte count given is exactly ADL_XARN_STATISTICS_BYTES.
// EXPECT_EQ does not stop the test, so the block is returned even when the call fails.
Block Statistics(ModuleBoard &b) {
  Block counters(ADL_XARN_STATISTICS_COUNT, 0xDEADu);
  EXPECT_EQ(AdlGetStatistics(b.handle, counters.data(), ADL_XARN_STATISTICS_BYTES), ADL_SUCCESS);
  return counters;
}

// A fatal failure inside StartInMacLoopback returns from this helper before UnitsOn runs. The
// calling test then carries on with its next line.
void StartInLoopback(ModuleBoard &b) {
  ASSERT_NO_FATAL_FAILURE(StartInMacLoopback(b));
  UnitsOn(b.handle);
}

// Frames to destination first_byte repeated (0xFF: broadcast).
void SendAndReceive(ModuleBoard &b, uint32_t frames, uint32_t bytes, uint8_t first_byte) {
  // The first six bytes are the destination address. The 2048-byte receive buffer is larger than
  // any frame these tests send.
  std::vector<uint8_t> frame(bytes, 0x5A), got(2048);
  std::fill(frame.begin(), frame.begin() + 6, first_byte);
  for (uint32_t n = 0; n < frames; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
    // Each frame is taken from queue 0 before the next one is sent, so the frames are counted one
    // at a time.
    ASSERT_EQ(Receive(b.handle, 0, got).status, ADL_SUCCESS);
  }
}

TEST(XarnStatisticsTest, LoopbackFramesAccumulateOnceAndClearToZero) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  StartInLoopback(b);
  SendAndReceive(b, 10, 60, 0x02);
  const Block first = Statistics(b);
  // Each 60-byte frame is counted as 64 octets, four more than Transmit was given, so ten frames
  // give 10 * 64 = 640.
  const uint64_t octets = 10 * (60 + 4);
  // Each entry pairs a counter index with its value after the ten frames. Entries {0, 0} and {4,
  // 0} check that nothing was missed or dropped.
  struct Expected {
    uint32_t counter;
    uint64_t value;
  } expected[] = {{58, 10}, {61, 10}, {80, 10}, {81, 10}, {62, octets}, {63, octets}, {79, octets},
                  {91, 10}, {107, 10}, {123, octets}, {139, octets}, {52, 10}, {82, 10}, {0, 0}, {4, 0}};
  for (const Expected &e : expected) EXPECT_EQ(first[e.counter], e.value) << e.counter;
  // Every slot from index 155 to the end of the block must still read zero after loopback traffic.
  for (uint32_t counter = 155; counter < ADL_XARN_STATISTICS_COUNT; ++counter) EXPECT_EQ(first[counter], 0u) << counter;
  // The counts sit in the handle's block. The registers read back zero after the first read, so a
  // second read returns the same block.
  EXPECT_EQ(Statistics(b), first) << "the registers cleared when read: a second read adds nothing";
  SendAndReceive(b, 2, 60, 0x02);
  // The 10 earlier frames plus these 2 make 12 in counter 58.
  EXPECT_EQ(Statistics(b)[58], 12u) << "the block keeps growing";
  ASSERT_EQ(AdlClearStatistics(b.handle), ADL_SUCCESS);
  EXPECT_EQ(Statistics(b), Block(ADL_XARN_STATISTICS_COUNT, 0));
}

TEST(XarnStatisticsTest, AShortBufferIsRefusedBeforeAnyRegisterRead) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  Block counters(ADL_XARN_STATISTICS_COUNT, 7);
  // This snapshot of the simulator's register-read count lets the next check prove that no
  // register was read.
  const uint64_t reads = b.Counter("nic0.reg.read");
  // One byte short of the block is enough to be refused.
  EXPECT_EQ(AdlGetStatistics(b.handle, counters.data(), ADL_XARN_STATISTICS_BYTES - 1), kNotEnoughSpace);
  EXPECT_EQ(b.Counter("nic0.reg.read"), reads);
  EXPECT_EQ(counters, Block(ADL_XARN_STATISTICS_COUNT, 7));
  // The internal entry is called directly because it is the one that checks for a null buffer.
  EXPECT_EQ(_AdlXarnGetStatistics(b.handle, nullptr, ADL_XARN_STATISTICS_BYTES), ADL_INVALID_PARAMETER)
      << "no buffer to copy into";
}

// Every counter register starts at the seed: the first family reads 0x3F60 twice, so counter 17
// gets only what came between the two reads, and its corrections never take a count below zero.
TEST(XarnStatisticsTest, TheFirstFamilyReadsAndCorrectsItsOwnWay) {
  // Here missed_total is counter 4, second_read is counter 17, good is counter 58 and multicast is
  // counter 60.
  struct Case {
    const char *lines;
    uint64_t missed_total, second_read, good, multicast;
  } cases[] = {
      {"xarn = xvbe\nstats_seed = 5\n", 0, 5, 5, 5},
      // Eight drop counters of 5 exceed the good count of 5: no correction.
      {"xarn = xvam\nrevision_id = 1\nstats_seed = 5\n", 40, 0, 5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    // The device ID follows the family named in the case lines: 0x10C6 for xvam, 0x10F8 otherwise.
    ModuleBoard b(std::string("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nvendor_id = 0x8086\n") +
                  (std::string(c.lines).find("xvam") != std::string::npos ? "device_id = 0x10C6\n" : "device_id = 0x10F8\n") +
                  c.lines);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    const Block counters = Statistics(b);
    EXPECT_EQ(counters[4], c.missed_total);
    EXPECT_EQ(counters[16], 5u);
    EXPECT_EQ(counters[17], c.second_read);
    EXPECT_EQ(counters[58], c.good);
    EXPECT_EQ(counters[60], c.multicast) << "the broadcasts (5) taken out";
  }
}

TEST(XarnStatisticsTest, TheFirstFamilyTakesDropsAndBroadcastsOutOfItsCounts) {
  ModuleBoard b(Board("xvam", 0x10C6, "revision_id = 1\n"));
  StartInLoopback(b);
  // The destination 0xFF repeated makes all three frames broadcasts.
  SendAndReceive(b, 3, 60, 0xFF);  // broadcasts
  // No descriptor left for the device: the next two frames are dropped.
  b.SetBar0(0x1018, b.Bar0(0x1010));
  std::vector<uint8_t> frame(60, 0x5A);
  // These two frames are transmitted but never received, because they have no descriptor.
  for (int n = 0; n < 2; ++n) ASSERT_NO_FATAL_FAILURE(Transmit(b.handle, frame));
  const Block counters = Statistics(b);
  EXPECT_EQ(counters[4], 2u);
  EXPECT_EQ(counters[5], 2u);
  EXPECT_EQ(counters[58], 3u) << "good frames only";
  EXPECT_EQ(counters[59], 3u);
  EXPECT_EQ(counters[60], 0u) << "no multicast";
  // Counter 61 counts all five frames, the three received plus the two dropped, while counter 58
  // counts only the three good ones.
  EXPECT_EQ(counters[61], 5u);
}

TEST(XarnStatisticsTest, TheIntegratedCopperPhyAddsItsTwoCounters) {
  ModuleBoard b(Board("xvdo", 0x1528, "phy_addr = 1\nphy_id = 0x03A29410\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  struct Register {
    uint32_t address;
    uint16_t value;
  } registers[] = {{0xE810, 0x1234}, {0xE811, 0xFFFF}, {0xE820, 0x5678}, {0xE821, 0x9ABC}};
  // Each write goes to PHY device 3.
  for (const Register &r : registers) ASSERT_EQ(AdlWritePhyRegister16Ex(b.handle, 3, r.address, r.value), ADL_SUCCESS);
  Block counters = Statistics(b);
  // The five low bits of 0xFFFF give 0x1F, placed above 0x1234 to make 0x1F1234.
  EXPECT_EQ(counters[195], 0x1F1234u) << "five bits of the high register";
  // The high register 0x9ABC goes above the low register 0x5678.
  EXPECT_EQ(counters[194], 0x9ABC5678u);
  // The hardware structure is changed directly so that the next read takes the limited-platform
  // path.
  b.Hw()->mac.limited_platform = true;
  counters = Statistics(b);
  EXPECT_EQ(counters[194], 0x9ABC5678u) << "not read again on a limited platform";
}

}  // namespace
