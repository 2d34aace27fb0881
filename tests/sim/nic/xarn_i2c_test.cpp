// The module I2C bus of the simulated 10 GbE controllers ([nicN] xarn): the lines through I2CCTL,
// the SFP module's two pages and the temperature chip on each port's bus, the faults, and the
// pin control register's bus grant of device 0x1558.
#include "sim/nic/xarn/xarn_i2c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/nic/i2c_master.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::XarnI2c;

// Simulated time is in nanoseconds; this is one microsecond.
constexpr uint64_t kUs = 1000;
// I2CCTL bits: the Line bits report the bus and the Out bits are what this port drives; a low Out
// pulls its line low, as the second read below shows.
constexpr uint32_t kClockLine = 0x1, kClockOut = 0x2, kDataLine = 0x4, kDataOut = 0x8;
// ESDP bits for the shared-bus handshake that device 0x1558 decodes.
constexpr uint32_t kRequest = 0x1, kGrant = 0x2;

// Two functions give two ports, each with its own bus.
std::string Board(const std::string &nic_lines) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = xvbe\nfunctions = 2\n" +
         nic_lines;
}

// The module's 512 bytes: byte i of the ID page holds i, byte i of the diagnostics ~i; port 1's
// module differs in its first byte.
std::vector<uint8_t> Module(uint8_t first = 0x03) {
  // The ID page fills bytes 0 to 255 and the diagnostics page bytes 256 to 511, so kSfpBytes must
  // be at least 512.
  std::vector<uint8_t> bytes(XarnI2c::kSfpBytes);
  for (unsigned i = 0; i < 256; ++i) {
    bytes[i] = static_cast<uint8_t>(i);
    bytes[256 + i] = static_cast<uint8_t>(~i);
  }
  // Port 1's image starts with 0x0D instead of 0x03, so reads show which port's module answered.
  bytes[0] = first;
  return bytes;
}

class I2cBoard : public nic_test::NicBoard {
 public:
  explicit I2cBoard(const std::string &lines)
      : NicBoard(Board(lines), {{"sfp0.bin", Module()}, {"sfp1.bin", Module(0x0D)}, {"short.bin", {1, 2, 3}}}) {}
  // Port f's master, stepping a microsecond per change.
  i2c_test::Master MasterOf(uint8_t f) {
    // The master's setter drives both lines and then waits a microsecond; its getter samples the
    // data line.
    return i2c_test::Master(
        [this, f](bool data, bool clock) {
          Registers(1, 0, f).Write(XarnI2c::kI2cctl, (data ? kDataOut : 0) | (clock ? kClockOut : 0));
          Advance(kUs);
        },
        [this, f] { return (Registers(1, 0, f).Read(XarnI2c::kI2cctl) & kDataLine) != 0; });
  }
  std::string Trace(unsigned f) {
    std::string trace;
    // The trace marks start (S), stop (P) and each byte with its acknowledge (+ or -), as the
    // strings below show.
    EXPECT_TRUE(sim::XarnI2cTrace(board.machine(), 0, f, &trace));
    return trace;
  }
};

TEST(XarnI2cModelTest, EachPortsBusCarriesItsModuleAndPort0TheSensor) {
  I2cBoard b("sfp_image = sfp0.bin\nsfp_image_port1 = sfp1.bin\nthermal_chip = 1\nsensor_temps = 50,51,52,53\n");
  ASSERT_TRUE(b.ok) << b.error;
  // Idle bus: both lines high and both outputs released.
  EXPECT_EQ(b.Registers().Read(XarnI2c::kI2cctl), kClockLine | kClockOut | kDataLine | kDataOut);
  b.Registers().Write(XarnI2c::kI2cctl, kClockOut);
  EXPECT_EQ(b.Registers().Read(XarnI2c::kI2cctl), kClockLine | kClockOut) << "data pulled low";
  // Releases data again before the transactions.
  b.Registers().Write(XarnI2c::kI2cctl, kClockOut | kDataOut);

  struct Case {
    uint8_t port, device, reg;
    bool answers;
    uint8_t value;
  } cases[] = {
      {0, 0xA0, 0x00, true, 0x03}, {0, 0xA0, 0x25, true, 0x25}, {0, 0xA2, 0x05, true, 0xFA},
      {1, 0xA0, 0x00, true, 0x0D}, {1, 0xA2, 0xFF, true, 0x00}, {0, 0xF8, 0x01, true, 51},
      {1, 0xF8, 0x01, false, 0},
  };
  for (const Case &c : cases) {
    uint8_t value = 0;
    EXPECT_EQ(b.MasterOf(c.port).ReadRegister(c.device, c.reg, &value), c.answers)
        << int(c.port) << ": " << int(c.device) << "." << int(c.reg);
    EXPECT_EQ(value, c.value) << int(c.port) << ": " << int(c.device) << "." << int(c.reg);
  }
  // Written bytes stay.
  i2c_test::Master port0 = b.MasterOf(0);
  ASSERT_TRUE(port0.WriteRegister(0xA0, 0x7F, 0x5A));
  uint8_t value = 0;
  ASSERT_TRUE(port0.ReadRegister(0xA0, 0x7F, &value));
  EXPECT_EQ(value, 0x5A);
  // The tail of port 0's trace: the three-byte write, then the read back ending in the master's
  // no-acknowledge.
  EXPECT_EQ(b.Trace(0).substr(b.Trace(0).size() - 37), "S A0+ 7F+ 5A+ P S A0+ 7F+ S A1+ 5A- P");
  EXPECT_EQ(b.Trace(1).substr(0, 22), "S A0+ 00+ S A1+ 0D- P ");
  // 6 * 4 + 3 + 4 = 31: six answered four-byte reads, the write's three bytes and its read back;
  // the unanswered read on port 1 adds nothing.
  EXPECT_EQ(b.Counter("nic0.i2c.bytes"), 6u * 4 + 3 + 4);
  EXPECT_EQ(b.Counter("nic0.i2c.bus_clears"), 0u);
}

TEST(XarnI2cModelTest, BoardKeysAndAnEmptyCage) {
  struct Case {
    const char *lines;
    bool module;
    const char *error;
  } cases[] = {
      {"", false, nullptr},
      {"sfp_image = sfp0.bin\nsfp_present = 0\n", false, nullptr},
      {"sfp_image = short.bin\n", false, "sfp_image"},
      {"sfp_image = sfp0.bin\nsfp_image_port1 = missing.bin\n", false, "sfp_image_port1"},
      {"sensor_temps = 1,2,3\n", false, "sensor_temps must be four values 0 to 255, comma-separated"},
      {"sfp_image = sfp0.bin\nfault_i2c_no_ack = 1\n", false, nullptr},
      {"sfp_image = sfp0.bin\n", true, nullptr},
  };
  for (const Case &c : cases) {
    I2cBoard b(c.lines);
    if (c.error) {
      EXPECT_FALSE(b.ok) << c.lines;
      EXPECT_NE(b.error.find(c.error), std::string::npos) << b.error;
      // A board that failed to load has no bus to probe.
      continue;
    }
    ASSERT_TRUE(b.ok) << b.error;
    uint8_t value = 0;
    EXPECT_EQ(b.MasterOf(1).ReadRegister(0xA0, 0x00, &value), c.module) << c.lines;
    EXPECT_EQ(b.MasterOf(0).ReadRegister(0xA2, 0x00, &value), c.module) << c.lines;
  }
}

TEST(XarnI2cModelTest, StretchAndHeldDataFaults) {
  I2cBoard b("sfp_image = sfp0.bin\nfault_i2c_clock_held_us = 50\n");
  ASSERT_TRUE(b.ok) << b.error;
  i2c_test::Master m = b.MasterOf(0);
  m.Start();
  ASSERT_TRUE(m.Write(0xA0));
  // Releasing the clock after the address byte lets the clock-held fault keep the line low for
  // fault_i2c_clock_held_us.
  b.Registers().Write(XarnI2c::kI2cctl, kClockOut | kDataOut);
  EXPECT_EQ(b.Registers().Read(XarnI2c::kI2cctl) & kClockLine, 0u) << "the module holds the clock";
  b.Advance(50 * kUs);
  EXPECT_EQ(b.Registers().Read(XarnI2c::kI2cctl) & kClockLine, kClockLine);

  // With fault_i2c_data_held = 1 the data line reads low from power-on, while data out stays high.
  I2cBoard held("sfp_image = sfp0.bin\nfault_i2c_data_held = 1\n");
  ASSERT_TRUE(held.ok) << held.error;
  EXPECT_EQ(held.Registers().Read(XarnI2c::kI2cctl), kClockLine | kClockOut | kDataOut);
}

TEST(XarnI2cModelTest, Device0x1558GrantsTheSharedBusAMillisecondAfterTheRequest) {
  struct Case {
    const char *lines;
    uint32_t before, after;  // ESDP's grant bit before and after a millisecond
  } cases[] = {
      {"device_id = 0x1558\n", 0, kGrant},
      {"device_id = 0x1558\nfault_i2c_grant_never = 1\n", 0, 0},
  };
  for (const Case &c : cases) {
    I2cBoard b(c.lines);
    ASSERT_TRUE(b.ok) << b.error;
    // Software writes the grant bit as well, but it must not stick; bit 0x100 is ordinary storage
    // beside the handshake.
    b.Registers().Write(XarnI2c::kEsdp, kRequest | kGrant | 0x100);
    EXPECT_EQ(b.Registers().Read(XarnI2c::kEsdp), kRequest | 0x100 | c.before) << c.lines;
    // The grant appears kGrantNs after the request unless fault_i2c_grant_never is set.
    b.Advance(XarnI2c::kGrantNs);
    EXPECT_EQ(b.Registers().Read(XarnI2c::kEsdp), kRequest | 0x100 | c.after) << c.lines;
    // Dropping the request clears the grant at once and leaves bit 0x100.
    b.Registers().Write(XarnI2c::kEsdp, 0x100);
    EXPECT_EQ(b.Registers().Read(XarnI2c::kEsdp), 0x100u) << c.lines;
  }
  // Elsewhere the pins are plain storage.
  I2cBoard other("device_id = 0x10FB\n");
  ASSERT_TRUE(other.ok) << other.error;
  // On another device ID, a written grant bit reads back as written.
  other.Registers().Write(XarnI2c::kEsdp, kRequest | kGrant);
  EXPECT_EQ(other.Registers().Read(XarnI2c::kEsdp), kRequest | kGrant);
}

}  // namespace
