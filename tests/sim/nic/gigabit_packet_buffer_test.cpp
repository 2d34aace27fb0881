// The simulated gigabit controllers' packet buffer and descriptor-cache windows, and the server
// controllers' thermal alarms and identification fuses, as software reaches them on the bus.
#include "sim/nic/gigabit/gigabit_packet_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/gigabit_server.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitPacketBuffer;
using sim::GigabitServer;

constexpr uint32_t kSwsm = 0x5B50, kSwesmbi = 0x2;

std::string Board(const std::string &personality, const std::string &nic_lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = " + personality + "\n" +
         nic_lines;
}

// The older layout's direct window covers the PBA total, but for the page of flash and NVM
// registers; past the buffer nothing is kept.
TEST(GigabitPacketBufferModelTest, DirectWindowCoversTheBuffer) {
  nic_test::NicBoard b(Board("pcie", "pba = 0x00100030\n"));
  ASSERT_TRUE(b.ok) << b.error;
  sim::NicRegisterFile &f = b.Registers();
  for (uint32_t byte : {0u, 0x1FFCu, 0x3000u, 0xFFFCu}) {
    f.Write(GigabitPacketBuffer::kDirect + byte, 0xA5000000u + byte);
    EXPECT_EQ(f.Read(GigabitPacketBuffer::kDirect + byte), 0xA5000000u + byte) << byte;
  }
  f.Write(GigabitPacketBuffer::kDirect + 0x2000, 0x1234);
  EXPECT_EQ(f.Read(GigabitPacketBuffer::kDirect + 0x2000), 0u) << "the register page is not buffer";

  nic_test::NicBoard small(Board("pcie", "pba = 0x00040004\n"));  // 8 KB
  ASSERT_TRUE(small.ok) << small.error;
  small.Registers().Write(GigabitPacketBuffer::kDirect + 0x1FFC, 7);
  EXPECT_EQ(small.Registers().Read(GigabitPacketBuffer::kDirect + 0x1FFC), 7u);
  const uint64_t unclaimed = small.Counter("nic0.reg.unclaimed");
  small.Registers().Write(GigabitPacketBuffer::kDirect + 0x3000, 7);
  EXPECT_EQ(small.Counter("nic0.reg.unclaimed"), unclaimed + 1) << "past the buffer nothing answers";
}

// The indexed window: a store writes the four data registers into the line, a load fills them;
// each region is its own bank, and the paged direct window shows bank 0.
TEST(GigabitPacketBufferModelTest, IndexedWindowLinesAndBanks) {
  nic_test::NicBoard b(Board("server"));
  ASSERT_TRUE(b.ok) << b.error;
  sim::NicRegisterFile &f = b.Registers();
  auto store = [&](uint32_t command, uint32_t seed) {
    for (uint32_t i = 0; i < 4; ++i) f.Write(GigabitPacketBuffer::kData + 4 * i, seed + i);
    f.Write(GigabitPacketBuffer::kCommand, command | GigabitPacketBuffer::kWrite);
  };
  auto load = [&](uint32_t command, uint32_t i) {
    f.Write(GigabitPacketBuffer::kCommand, command | GigabitPacketBuffer::kRead);
    return f.Read(GigabitPacketBuffer::kData + 4 * i);
  };
  store(0x1010, 0x100);          // region 0, byte 0x1010
  store(1u << 19 | 0x1010, 0x200);  // region 1, the same line
  store(0x1017, 0x300);          // low bits of the line are ignored: the same line as 0x1010
  EXPECT_EQ(load(0x1010, 2), 0x302u);
  EXPECT_EQ(load(1u << 19 | 0x1010, 3), 0x203u);
  EXPECT_EQ(load(7u << 19 | 0x1010, 0), 0u) << "no such region";
  EXPECT_EQ(f.Read(GigabitPacketBuffer::kCommand) & (GigabitPacketBuffer::kRead | GigabitPacketBuffer::kWrite), 0u);
  f.Write(GigabitPacketBuffer::kPageSelect, 1);
  EXPECT_EQ(f.Read(GigabitPacketBuffer::kDirect + 0x10), 0x300u) << "page 1 of bank 0";
}

// The thermal alarms follow the temperature and the enabled thresholds; reading them without
// the semaphore is counted.
TEST(GigabitPacketBufferModelTest, ThermalAlarmsAndUnlockedReads) {
  struct Case {
    uint32_t temp_c, caution, middle, max, alarms;
  } cases[] = {
      {50, 0, 0, 0, 0},
      {90, 0, 0, 0, 0x2},
      {110, 0, 0, 0, 0x3},
      {60, 0x01000032, 0x01000037, 0x0100003C, 0x20202000},  // 50, 55 and 60 reached
      {60, 0x01000032, 0x00000037, 0x0100003D, 0x00002000},  // 55 not enabled, 61 not reached
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.temp_c);
    nic_test::NicBoard b(Board("server", "temp_c = " + std::to_string(c.temp_c) + "\n"));
    ASSERT_TRUE(b.ok) << b.error;
    sim::NicRegisterFile &f = b.Registers();
    f.Write(GigabitServer::kThermalCaution, c.caution);
    f.Write(GigabitServer::kThermalMiddle, c.middle);
    f.Write(GigabitServer::kThermalMax, c.max);
    (void)f.Read(kSwsm);  // takes SMBI
    f.Write(kSwsm, 0x3);
    ASSERT_EQ(f.Read(kSwsm) & kSwesmbi, kSwesmbi);
    const uint32_t alarms = f.Read(GigabitServer::kThermalAlarms);
    EXPECT_EQ(alarms, c.alarms);
    EXPECT_EQ(b.Counter("nic0.thermal.unlocked_reads"), 0u);
    f.Write(kSwsm, 0);
    (void)f.Read(GigabitServer::kThermalAlarms);
    EXPECT_EQ(b.Counter("nic0.thermal.unlocked_reads"), 1u);
  }
}

TEST(GigabitPacketBufferModelTest, FusesAndFlashlessFirmwareValid) {
  nic_test::NicBoard b(Board("server", "silicon_fuses = 0x0001020304050607\n"));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Registers().Read(GigabitServer::kFusesLow), 0x04050607u);
  EXPECT_EQ(b.Registers().Read(GigabitServer::kFusesHigh), 0x00010203u);
  for (const char *valid : {"0", "1"}) {
    nic_test::NicBoard f(Board("flashless", std::string("fw_valid = ") + valid + "\n"));
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ((f.Registers().Read(GigabitServer::kFwsm) >> 15) & 1, valid[0] == '1' ? 1u : 0u) << valid;
  }
}

}  // namespace
