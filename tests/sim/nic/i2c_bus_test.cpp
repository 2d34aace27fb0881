// The two-wire bus the controllers' models share and its register devices: open-drain lines,
// addressing, pointer writes and reads, conditions in the middle of a byte, clock stretching,
// the bus-clear count and the trace.
#include "sim/nic/i2c_bus.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/sim/nic/i2c_master.h"

namespace {

using sim::I2cBus;
using sim::I2cRegisterDevice;

constexpr uint64_t kStepNs = 1000;  // each master step takes a microsecond

// A bus with the temperature chip (40, 41, 42, 43) and a page at 0xA0 whose register i holds i.
struct Bus {
  explicit Bus(uint64_t stretch_ns = 0, bool answers = true) {
    std::array<uint8_t, I2cRegisterDevice::kRegisters> page{};
    for (unsigned i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
    bus.Add(sim::I2cTemperatureChip({40, 41, 42, 43}, answers, stretch_ns));
    bus.Add(I2cRegisterDevice(0xA0, page, answers, stretch_ns));
  }
  I2cBus bus;
  uint64_t now = 0;
  i2c_test::Master master{[this](bool data, bool clock) {
                            now += kStepNs;
                            bus.Drive(data, clock, now);
                          },
                          [this] { return bus.Data(now); }};
};

TEST(I2cBusTest, DevicesAnswerTheirAddressWithThePointersRegisters) {
  Bus b;
  uint8_t value = 0;
  struct Case {
    uint8_t device, reg, value;
  } reads[] = {{0xF8, 0x00, 40}, {0xF8, 0x01, 41}, {0xF8, 0x23, 42}, {0xF8, 0x2A, 43}, {0xF8, 0x20, 0},
               {0xA0, 0x00, 0x00}, {0xA0, 0x7F, 0x7F}, {0xA0, 0xFF, 0xFF}};
  for (const Case &c : reads) {
    ASSERT_TRUE(b.master.ReadRegister(c.device, c.reg, &value)) << int(c.device) << "." << int(c.reg);
    EXPECT_EQ(value, c.value) << int(c.device) << "." << int(c.reg);
  }
  EXPECT_EQ(b.bus.trace().substr(0, 24), "S F8+ 00+ S F9+ 28- P S ");
  EXPECT_EQ(b.bus.bytes(), 4u * 8);

  // A write moves the pointer on after each byte; a read goes on while the master acknowledges.
  ASSERT_TRUE(b.master.WriteRegister(0xF8, 0x20, 0x5A));
  b.master.Start();
  EXPECT_TRUE(b.master.Write(0xF8) && b.master.Write(0x19) && b.master.Write(0x11) && b.master.Write(0x22));
  b.master.Start();
  EXPECT_TRUE(b.master.Write(0xF8) && b.master.Write(0x19));
  b.master.Start();
  EXPECT_TRUE(b.master.Write(0xF9));
  EXPECT_EQ(b.master.Read(true), 0x11);
  EXPECT_EQ(b.master.Read(true), 0x22);
  EXPECT_EQ(b.master.Read(false), 0x00);
  b.master.Stop();
  EXPECT_EQ(b.bus.trace().substr(b.bus.trace().size() - 29), "S F8+ 19+ S F9+ 11+ 22+ 00- P");
  ASSERT_TRUE(b.master.ReadRegister(0xF8, 0x20, &value));
  EXPECT_EQ(value, 0x5A);

  // Nobody answers another address.
  EXPECT_FALSE(b.master.ReadRegister(0xB0, 0, &value));
  EXPECT_EQ(b.bus.trace().substr(b.bus.trace().size() - 9), "S B0- S P");
}

TEST(I2cBusTest, AConditionInTheMiddleOfAByteEndsIt) {
  Bus b;
  b.master.Start();
  ASSERT_TRUE(b.master.Write(0xF8));
  // Four bits of the pointer, then the data line rises while the clock is high: a stop.
  for (bool bit : {false, false, true, false}) {
    b.master.Lines(bit, false);
    b.master.Lines(bit, true);
    b.master.Lines(bit, false);
  }
  b.master.Lines(false, true);
  b.master.Lines(true, true);
  // The rest of what would have been a write goes unheard.
  EXPECT_FALSE(b.master.Write(0x00));
  EXPECT_FALSE(b.master.Write(0x77));
  b.master.Stop();
  uint8_t value = 0xFF;
  ASSERT_TRUE(b.master.ReadRegister(0xF8, 0x20, &value));
  EXPECT_EQ(value, 0) << "no register was written";
  ASSERT_TRUE(b.master.ReadRegister(0xF8, 0x77, &value));
  EXPECT_EQ(value, 0);
}

TEST(I2cBusTest, AStretchingDeviceHoldsTheClockAfterEachAcknowledge) {
  constexpr uint64_t kStretchNs = 100000;
  Bus b(kStretchNs);
  b.master.Start();
  ASSERT_TRUE(b.master.Write(0xF8));
  const uint64_t held_from = b.now;  // the acknowledge clock just ended
  b.master.Lines(false, true);       // the master lets the clock go
  EXPECT_FALSE(b.bus.Clock(b.now));
  EXPECT_FALSE(b.bus.Clock(held_from + kStretchNs - 1));
  EXPECT_TRUE(b.bus.Clock(held_from + kStretchNs)) << "the clock rises once the device lets go";
  b.now = held_from + kStretchNs;
  // The device took the rising edge that came late as the pointer's first bit.
  b.master.Lines(false, false);
  for (bool bit : {false, true, false, false, false, false, false}) {
    b.master.Lines(bit, false);
    b.master.Lines(bit, true);
    b.master.Lines(bit, false);
  }
  b.master.Lines(true, false);
  b.master.Lines(true, true);
  b.now += kStretchNs;
  EXPECT_FALSE(b.bus.Data(b.now)) << "acknowledged";
  b.master.Lines(true, false);
  b.master.Lines(false, false);
  b.master.Lines(false, true);
  EXPECT_FALSE(b.bus.Clock(b.now)) << "held again after the pointer's acknowledge";
  b.now += kStretchNs;
  b.master.Lines(true, true);
  EXPECT_EQ(b.bus.trace(), "S F8+ 20+ P");
}

TEST(I2cBusTest, NineHighClocksThenAStartCountAsABusClear) {
  Bus b;
  uint8_t value = 0;
  // A byte of all ones without an acknowledge, then a stop: a transfer, not a clear.
  ASSERT_TRUE(b.master.ReadRegister(0xA0, 0xFF, &value));
  EXPECT_EQ(b.bus.bus_clears(), 0u);
  b.master.Start();
  for (int i = 0; i < 9; ++i) {
    b.master.Lines(true, true);
    b.master.Lines(true, false);
  }
  b.master.Start();
  b.master.Stop();
  EXPECT_EQ(b.bus.bus_clears(), 1u);
  EXPECT_TRUE(b.master.ReadRegister(0xF8, 0x00, &value)) << "the bus is usable after the clear";
}

TEST(I2cBusTest, DevicesThatDoNotAnswerAndAHeldDataLine) {
  Bus silent(0, false);
  uint8_t value = 0;
  EXPECT_FALSE(silent.master.ReadRegister(0xF8, 0x00, &value));
  EXPECT_FALSE(silent.master.WriteRegister(0xA0, 0x10, 0x55));
  EXPECT_EQ(silent.bus.bytes(), 0u);

  // Without a data edge there is no start: no device takes part, and the line reads low throughout.
  Bus held;
  held.bus.HoldDataLow(true);
  held.master.Lines(true, true);
  EXPECT_FALSE(held.bus.Data(held.now));
  EXPECT_TRUE(held.bus.Clock(held.now));
  value = 0xFF;
  held.master.ReadRegister(0xF8, 0x00, &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(held.bus.bytes(), 0u);
}

TEST(I2cBusTest, SensorTempsKey) {
  std::array<uint8_t, sim::kI2cTemperatureSensors> temps{};
  EXPECT_TRUE(sim::ParseSensorTemps("40,41,0x2A,255", &temps));
  EXPECT_EQ(temps, (std::array<uint8_t, 4>{40, 41, 42, 255}));
  for (const char *bad : {"40,41,42", "40,41,42,43,44", "40,,42,43", "40,41,42,256", "40,41,42,x"})
    EXPECT_FALSE(sim::ParseSensorTemps(bad, &temps)) << bad;
}

}  // namespace
