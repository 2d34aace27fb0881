// What a driver's set-up leaves in the simulated gigabit controllers and what their firmware
// sees of it: the packet-buffer split, the settings reload of CTRL_EXT bit 13, the driver-loaded
// bits, the power state the functions start in, and a configuration window that answers nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/nic_function.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitMac;
using sim::NicRegisterFile;

// Device reset is bit 26 of CTRL. The PBA test uses it to show the power-on split comes back.
constexpr uint32_t kCtrl = 0x0000, kDeviceReset = 1u << 26, kRal0 = 0x5400, kRah0 = 0x5404, kAddressValid = 1u << 31;

// The nic lines are appended after the gigabit line, so a test's pba, functions or fault keys join
// nic0's section.
std::string Board(const std::string &personality, const std::string &nic_lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = " + personality + "\n" +
         nic_lines;
}

class DriverBoard : public nic_test::NicBoard {
 public:
  // The EEPROM words are stored little-endian in nic0-eeprom.bin. With the default, that file is
  // empty.
  explicit DriverBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = {})
      : NicBoard(ini, {{"nic0-eeprom.bin", nic_test::LittleEndian(eeprom)}}) {}
  // Function f of device 0 on bus 1; the functions = 2 tests use f = 1 for the second port.
  NicRegisterFile &Port(uint8_t f = 0) { return Registers(1, 0, f); }
  // Saves the board before reading the counter. Every driver_loaded check below goes through this
  // path.
  uint64_t SavedCounter(const std::string &name) {
    board.Save();
    return Counter(name);
  }
};

// The low half of PBA is the receive share, and the transmit half is whatever the total leaves.
// For first_gen, 0x30 + 0x10 makes 64; writing 40 leaves 24, giving 0x00180028. With pba
// 0x00080008 the total is 16, so writing 20 leaves 0. For 0xFFFF0010, only the low half 16 is
// taken and pcie's 40 leaves 24.
TEST(GigabitDriverViewTest, PacketBufferLeavesTheRestToTransmit) {
  struct Case {
    const char *personality;
    const char *lines;
    uint32_t power_on;
    uint32_t written;
    uint32_t after;
  } cases[] = {
      {"first_gen", "", 0x00100030, 40, 0x00180028},
      {"pci", "", 0x00100030, 24, 0x00280018},
      {"pcie", "", 0x00140014, 20, 0x00140014},
      {"pcie", "", 0x00140014, 30, 0x000A001E},
      {"server", "", 0x00100020, 32, 0x00100020},
      {"flashless", "", 0x00100020, 16, 0x00200010},
      {"chipset_lan", "", 0x000E0012, 6, 0x001A0006},
      {"pcie", "pba = 0x00080008\n", 0x00080008, 20, 0x00000014},  // more than the buffer: none left
      {"pcie", "", 0x00140014, 0xFFFF0010, 0x00180010},            // the transmit half is not written
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.personality) + " " + c.lines);
    DriverBoard b(Board(c.personality, c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Port().Read(GigabitMac::kPba), c.power_on);
    b.Port().Write(GigabitMac::kPba, c.written);
    EXPECT_EQ(b.Port().Read(GigabitMac::kPba), c.after);
    b.Port().Write(kCtrl, kDeviceReset);
    EXPECT_EQ(b.Port().Read(GigabitMac::kPba), c.power_on) << "a device reset restores the split";
  }
  // A pba that does not fit in 32 bits makes the board fail to build, with this message.
  DriverBoard wide(Board("pcie", "pba = 0x100000000\n"));
  EXPECT_FALSE(wide.ok);
  EXPECT_NE(wide.error.find("pba is too large for its register"), std::string::npos) << wide.error;
}

// EEPROM words 0 to 2 form the station address. RAL0 is word 1 above word 0, 0x3C211B00, and RAH0
// is word 2 with the valid bit set.
TEST(GigabitDriverViewTest, ExtendedControlBit13ReloadsTheStationAddress) {
  std::vector<uint16_t> eeprom(64, 0);
  eeprom[0] = 0x1B00;
  eeprom[1] = 0x3C21;
  eeprom[2] = 0x5E4D;
  for (const char *personality : {"early", "pci", "pcie", "server", "flashless", "chipset_lan"}) {
    SCOPED_TRACE(personality);
    DriverBoard b(Board(personality, "eeprom_words = 64\n"), eeprom);
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &port = b.Port();
    // RAL0 and RAH0 are overwritten first, so the values read back can only come from the reload.
    port.Write(kRal0, 0x11111111);
    port.Write(kRah0, 0x2222);
    port.Write(GigabitMac::kCtrlExt, GigabitMac::kCtrlExtDriverLoaded);
    // Setting the driver-loaded bit alone triggers no reload; only bit 13 does.
    EXPECT_EQ(b.Counter("nic0.eeprom.reloads"), 0u);
    port.Write(GigabitMac::kCtrlExt, GigabitMac::kCtrlExtDriverLoaded | GigabitMac::kCtrlExtReload);
    EXPECT_EQ(port.Read(kRal0), 0x3C211B00u);
    EXPECT_EQ(port.Read(kRah0), 0x5E4Du | kAddressValid);
    EXPECT_EQ(port.Read(GigabitMac::kCtrlExt) & (GigabitMac::kCtrlExtReload | GigabitMac::kCtrlExtDriverLoaded),
              GigabitMac::kCtrlExtDriverLoaded)
        << "bit 13 clears itself, the others stay";
    EXPECT_EQ(b.Counter("nic0.eeprom.reloads"), 1u);
  }
}

// Each personality shows a driver in its own register bit. The firmware counter counts how many of
// the two functions have that bit set, rising 0, 1, 2 and falling back to 0.
TEST(GigabitDriverViewTest, FirmwareCountsThePortsThatShowADriver) {
  struct Case {
    const char *personality;
    uint32_t offset, bit;
  } cases[] = {
      {"pcie", GigabitMac::kCtrlExt, GigabitMac::kCtrlExtDriverLoaded},
      {"pcie", GigabitMac::kSwsm, GigabitMac::kSwsmDriverLoaded},
      {"pci", GigabitMac::kManc, GigabitMac::kMancDriverLoaded},
      {"server", GigabitMac::kCtrlExt, GigabitMac::kCtrlExtDriverLoaded},
      {"chipset_lan", GigabitMac::kCtrlExt, GigabitMac::kCtrlExtDriverLoaded},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.personality) + " 0x" + std::to_string(c.offset));
    DriverBoard b(Board(c.personality, "functions = 2\n"));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.SavedCounter("nic0.driver_loaded"), 0u);
    // Read-modify-write, so the register's other bits stay as they were.
    b.Port(0).Write(c.offset, b.Port(0).Read(c.offset) | c.bit);
    EXPECT_EQ(b.Port(0).Read(c.offset) & c.bit, c.bit);
    EXPECT_EQ(b.Port(1).Read(c.offset) & c.bit, 0u) << "each port shows its own driver";
    EXPECT_EQ(b.SavedCounter("nic0.driver_loaded"), 1u);
    b.Port(1).Write(c.offset, b.Port(1).Read(c.offset) | c.bit);
    EXPECT_EQ(b.SavedCounter("nic0.driver_loaded"), 2u);
    b.Port(0).Write(c.offset, b.Port(0).Read(c.offset) & ~c.bit);
    b.Port(1).Write(c.offset, b.Port(1).Read(c.offset) & ~c.bit);
    EXPECT_EQ(b.SavedCounter("nic0.driver_loaded"), 0u);
  }
}

TEST(GigabitDriverViewTest, FunctionsStartInTheBoardsPowerState) {
  constexpr uint32_t kPowerStateMask = 0x3;
  for (uint32_t state : {0u, 1u, 3u}) {
    DriverBoard b(Board("chipset_lan", "functions = 2\npower_state = " + std::to_string(state) + "\n"));
    ASSERT_TRUE(b.ok) << b.error;
    for (uint8_t f = 0; f < 2; ++f) {
      // Reads two bytes of power control and status from each function's configuration space; the
      // low two bits hold the state from power_state.
      uint32_t control = b.board.machine().ConfigRead({0, 1, 0, f}, sim::NicFunction::kPowerControlStatus, 2);
      EXPECT_EQ(control & kPowerStateMask, state) << "function " << +f;
    }
  }
  // A power_state above 3 makes the board fail to build.
  DriverBoard bad(Board("pcie", "power_state = 4\n"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("power_state must be 0 to 3"), std::string::npos) << bad.error;
}

// RCTL is reached through the configuration window: write its offset with kWindowEnable to the
// window address, then read or write the window data. A dead window reads all ones and drops
// writes, so RCTL keeps 0x1E.
TEST(GigabitDriverViewTest, DeadConfigurationWindowAnswersNothing) {
  constexpr uint32_t kRctl = 0x0100;
  for (bool dead : {false, true}) {
    DriverBoard b(Board("server", dead ? "fault_csr_window_dead = 1\n" : ""));
    ASSERT_TRUE(b.ok) << b.error;
    b.Port().Write(kRctl, 0x1E);
    sim::NicFunction &f = b.Function();
    f.ConfigWrite(sim::NicFunction::kWindowAddress, 4, sim::NicFunction::kWindowEnable | kRctl);
    EXPECT_EQ(f.ConfigRead(sim::NicFunction::kWindowData, 4), dead ? 0xFFFFFFFFu : 0x1Eu);
    f.ConfigWrite(sim::NicFunction::kWindowData, 4, 0x2);
    EXPECT_EQ(b.Port().Read(kRctl), dead ? 0x1Eu : 0x2u);
  }
}

}  // namespace
