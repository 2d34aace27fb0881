/*
 * Exercises the simulated gigabit MAC through the register files of a test board built from INI
 * text. It covers which offsets each personality decodes, and what a device reset restores and
 * reloads from the EEPROM image. It also covers the master-disable delay, registers cleared by
 * reading or kept as written, the SWSM semaphore and software flag shared by the ports, and the
 * ready bit of the eight-bit registers. Each test builds a fresh GigabitBoard, writes and reads
 * through Port(), moves simulated time with Advance(), and checks register values or named
 * counters. The fault_ keys switch on the failing behaviour that some tests compare against.
 */
#include "sim/nic/gigabit/gigabit_mac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitMac;
using sim::NicRegisterFile;

// Advance() takes nanoseconds, so 5000 * kUs is 5 ms.
constexpr uint64_t kUs = 1000;

// CTRL bits the tests write: device reset at 26, PHY reset at 31, master disable at 2.
constexpr uint32_t kResetBit = 1u << 26, kPhyResetBit = 1u << 31, kMasterDisable = 1u << 2;
// Bits read back: requests pending in STATUS, auto-read done in EECD, and the ready bit of the
// eight-bit registers.
constexpr uint32_t kRequestsPending = 1u << 19, kAutoReadDone = 1u << 9, kReady = 1u << 31;

// The caller's lines land inside the [nic0] section, after present = 1, so each key must end in a
// newline when another follows.
std::string Board(const std::string &nic_lines) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + nic_lines;
}

// A board of its own (for the EEPROM image); registers are reached through each function's file,
// as the bus delivers software's accesses.
class GigabitBoard : public nic_test::NicBoard {
 public:
  // The EEPROM words are handed over as the file nic0-eeprom.bin, encoded by
  // nic_test::LittleEndian.
  explicit GigabitBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = {})
      : NicBoard(ini, {{"nic0-eeprom.bin", nic_test::LittleEndian(eeprom)}}) {}
  // Every port is a function of the same device at bus 1, device 0; f picks it, and 0 is the first
  // port.
  NicRegisterFile &Port(uint8_t f = 0) { return Registers(1, 0, f); }
};

// Without a gigabit key, MAC registers ignore writes, and an unknown name fails the board with a
// message listing the valid names.
TEST(GigabitMacModelTest, PersonalityNamesAndTheirRegisters) {
  GigabitBoard none(Board(""));
  ASSERT_TRUE(none.ok) << none.error;
  none.Port().Write(GigabitMac::kRctl, 0x1234);
  EXPECT_EQ(none.Port().Read(GigabitMac::kRctl), 0u) << "no gigabit registers without a personality";

  GigabitBoard bad(Board("gigabit = fast\n"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("gigabit must be none, first_gen, early, pci, pcie, server, flashless or chipset_lan"),
            std::string::npos);

  // Each row pairs an offset the personality keeps with one it does not; for example, first_gen
  // keeps 0x0040 but not 0x5400, the reverse of pcie.
  struct Case {
    const char *personality;
    uint32_t decoded, not_decoded;
  } cases[] = {
      {"pcie", 0x5400, 0x0040},      {"first_gen", 0x0040, 0x5400}, {"first_gen", 0x0200, 0x5200},
      {"first_gen", 0x0600, 0x5600}, {"first_gen", 0x0160, 0x2168}, {"server", 0x54E0, 0x0040},
      {"pci", 0x57FC, 0x54E0},       {"pcie", 0x0F00, 0x54E0},      {"early", 0x2160, 0x0F00},
      {"chipset_lan", 0x0F00, 0x0160}, {"flashless", 0x5820, 0x0F00},
  };
  for (const Case &c : cases) {
    GigabitBoard b(Board(std::string("gigabit = ") + c.personality + "\n"));
    ASSERT_TRUE(b.ok) << b.error;
    // Both offsets get the same value, so a read of 0 can only mean the offset is not backed.
    b.Port().Write(c.decoded, 0x0101);
    b.Port().Write(c.not_decoded, 0x0101);
    EXPECT_EQ(b.Port().Read(c.decoded), 0x0101u) << c.personality << std::hex << " 0x" << c.decoded;
    EXPECT_EQ(b.Port().Read(c.not_decoded), 0u) << c.personality << std::hex << " 0x" << c.not_decoded;
  }
}

TEST(GigabitMacModelTest, DeviceResetRestoresRegistersAndLoadsTheStationAddress) {
  // Words 0 to 2 form the station address. The low register reads word 1 above word 0 (0x3C21 and
  // 0x1B00 give 0x3C211B00), and the high register reads 0x8000 above word 2 (0x80005E4D).
  std::vector<uint16_t> eeprom(64, 0xFFFF);
  eeprom[0] = 0x1B00;
  eeprom[1] = 0x3C21;
  eeprom[2] = 0x5E4D;
  GigabitBoard b(Board("gigabit = pcie\neeprom_words = 64\n"), eeprom);
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Port();
  b.Advance(5000 * kUs);
  EXPECT_EQ(port.Read(0x5400), 0x3C211B00u) << "loaded at power-on";
  EXPECT_EQ(port.Read(0x5404), 0x80005E4Du);
  // Scribble over the address, TCTL and the software flag, so the reset has something to restore.
  port.Write(0x5400, 0xFFFFFFFF);
  port.Write(GigabitMac::kTctl, 0x1234);
  port.Write(GigabitMac::kExtcnfCtrl, 0x20);
  EXPECT_EQ(port.Read(GigabitMac::kExtcnfCtrl), 0x20u);
  port.Write(GigabitMac::kCtrl, kResetBit | 0x40);
  EXPECT_EQ(port.Read(GigabitMac::kCtrl), 0u) << "the reset bit clears itself; control is back at its power-on value";
  EXPECT_EQ(port.Read(GigabitMac::kTctl), 0u);
  EXPECT_EQ(port.Read(GigabitMac::kExtcnfCtrl), 0u) << "a device reset clears the software flag";
  // The address is back at once, while auto-read done stays clear until 5 ms pass: still clear at
  // 4990 us, and set after 10 us more.
  EXPECT_EQ(port.Read(0x5400), 0x3C211B00u);
  EXPECT_EQ(port.Read(GigabitMac::kEecd) & kAutoReadDone, 0u);
  b.Advance(4990 * kUs);
  EXPECT_EQ(port.Read(GigabitMac::kEecd) & kAutoReadDone, 0u);
  b.Advance(10 * kUs);
  EXPECT_EQ(port.Read(GigabitMac::kEecd) & kAutoReadDone, kAutoReadDone) << "5 ms after the reset";
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
  // A PHY reset counts on bit 31 going from 0 to 1. The second write keeps it set and adds
  // nothing; clearing it and setting it again counts a second time, giving 2.
  port.Write(GigabitMac::kCtrl, kPhyResetBit);
  port.Write(GigabitMac::kCtrl, kPhyResetBit | 0x40);
  EXPECT_EQ(port.Read(GigabitMac::kCtrl), kPhyResetBit | 0x40u) << "the PHY stays in reset while bit 31 is set";
  port.Write(GigabitMac::kCtrl, 0);
  port.Write(GigabitMac::kCtrl, kPhyResetBit);
  EXPECT_EQ(b.Counter("nic0.phy.resets"), 2u);
}

// With no EEPROM image the high address register stays 0. fault_auto_read_never_done keeps EECD's
// done bit clear even after 100 ms.
TEST(GigabitMacModelTest, WithoutAnEepromEntryZeroStaysClearAndTheLoadCanHang) {
  GigabitBoard b(Board("gigabit = server\nfault_auto_read_never_done = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Advance(100000 * kUs);
  EXPECT_EQ(b.Port().Read(0x5404), 0u);
  EXPECT_EQ(b.Port().Read(GigabitMac::kEecd) & kAutoReadDone, 0u);
}

// Function 1 of two starts with requests pending and bits 3:2 of STATUS holding 1, its function
// number. Master disable clears pending only after 50 us: it is still set at 45 us and clear at 55
// us, unless fault_master_pending holds it. Clearing CTRL brings pending back at once.
TEST(GigabitMacModelTest, MasterDisableQuietsTheBusAfterFiftyMicroseconds) {
  for (bool fault : {false, true}) {
    GigabitBoard b(Board(std::string("gigabit = pcie\nfunctions = 2\nfault_master_pending = ") + (fault ? "1" : "0")));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &port = b.Port(1);
    EXPECT_EQ(port.Read(GigabitMac::kStatus), kRequestsPending | 1u << 2) << "function 1";
    port.Write(GigabitMac::kCtrl, kMasterDisable);
    b.Advance(45 * kUs);
    EXPECT_EQ(port.Read(GigabitMac::kStatus) & kRequestsPending, kRequestsPending);
    b.Advance(10 * kUs);
    EXPECT_EQ(port.Read(GigabitMac::kStatus) & kRequestsPending, fault ? kRequestsPending : 0u);
    EXPECT_EQ(b.Port(0).Read(GigabitMac::kStatus), kRequestsPending) << "the other port is untouched";
    port.Write(GigabitMac::kCtrl, 0);
    EXPECT_EQ(port.Read(GigabitMac::kStatus) & kRequestsPending, kRequestsPending);
  }
}

// ICR ignores software writes. The listed control registers keep all 32 bits written, and IMC
// reads 0 after any write.
TEST(GigabitMacModelTest, ClearedByReadingKeptAsWritten) {
  GigabitBoard b(Board("gigabit = pci\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Port();
  port.Write(GigabitMac::kIcr, 0xFFFFFFFF);
  EXPECT_EQ(port.Read(GigabitMac::kIcr), 0u) << "software cannot set a cause";
  // Find() reaches the register behind the bus, so the test can plant a cause that software could
  // not write; the first read returns 7 and clears it.
  port.Find(0x4228)->Set(7);
  EXPECT_EQ(port.Read(0x4228), 7u);
  EXPECT_EQ(port.Read(0x4228), 0u);
  for (uint32_t offset : {GigabitMac::kRctl, GigabitMac::kTctl, GigabitMac::kLedctl, GigabitMac::kAit,
                          GigabitMac::kManc, GigabitMac::kGcr}) {
    port.Write(offset, 0xA5A5A5A5);
    EXPECT_EQ(port.Read(offset), 0xA5A5A5A5u) << std::hex << offset;
  }
  port.Write(GigabitMac::kImc, 0xFFFFFFFF);
  EXPECT_EQ(port.Read(GigabitMac::kImc), 0u);
}

// A read of SWSM takes SMBI when it is free. Port 0's first read returns 0 and owns it, so port 1
// then reads bit 0 set.
TEST(GigabitMacModelTest, SemaphoreIsTheControllersAndFollowsItsOwner) {
  GigabitBoard b(Board("gigabit = server\nfunctions = 2\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &a = b.Port(0), &c = b.Port(1);
  EXPECT_EQ(a.Read(GigabitMac::kSwsm), 0u) << "found clear: port 0 owns SMBI";
  EXPECT_EQ(c.Read(GigabitMac::kSwsm), 1u) << "the other port sees it taken";
  // Both ports see one register: port 0's 0x3 shows at port 1. After a write of 0, port 1's read
  // finds SMBI free and takes it, so port 0 reads 1.
  a.Write(GigabitMac::kSwsm, 0x3);
  EXPECT_EQ(c.Read(GigabitMac::kSwsm), 0x3u);
  a.Write(GigabitMac::kSwsm, 0);
  EXPECT_EQ(c.Read(GigabitMac::kSwsm), 0u) << "a written 0 frees both";
  EXPECT_EQ(a.Read(GigabitMac::kSwsm), 1u);

  // With SMBI stuck every read shows bit 0 set, and with SWESMBI held a write of bit 1 does not
  // take.
  GigabitBoard stuck(Board("gigabit = server\nfault_smbi_stuck = 1\nfault_swesmbi_held = 1\n"));
  ASSERT_TRUE(stuck.ok) << stuck.error;
  EXPECT_EQ(stuck.Port().Read(GigabitMac::kSwsm), 1u);
  stuck.Port().Write(GigabitMac::kSwsm, 0x2);
  EXPECT_EQ(stuck.Port().Read(GigabitMac::kSwsm), 1u) << "the firmware holds SWESMBI";
}

// The software flag (0x20 in EXTCNF_CTRL) is one register for both ports: what port 0 writes, port
// 1 reads, and port 1 can clear it.
TEST(GigabitMacModelTest, SoftwareFlagSticksUnlessTheFirmwareHoldsIt) {
  GigabitBoard b(Board("gigabit = chipset_lan\nfunctions = 2\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Port(0).Write(GigabitMac::kExtcnfCtrl, 0x21);
  EXPECT_EQ(b.Port(1).Read(GigabitMac::kExtcnfCtrl), 0x21u);
  b.Port(1).Write(GigabitMac::kExtcnfCtrl, 0x01);
  EXPECT_EQ(b.Port(0).Read(GigabitMac::kExtcnfCtrl), 0x01u);

  // With fault_swflag_held the flag reads set from power-on, and a write of 0 leaves it set.
  GigabitBoard held(Board("gigabit = pcie\nfault_swflag_held = 1\n"));
  ASSERT_TRUE(held.ok) << held.error;
  EXPECT_EQ(held.Port().Read(GigabitMac::kExtcnfCtrl), 0x20u);
  held.Port().Write(GigabitMac::kExtcnfCtrl, 0x0);
  EXPECT_EQ(held.Port().Read(GigabitMac::kExtcnfCtrl), 0x20u);
}

// Each eight-bit register idles with ready set. A write of 0x5A in bits 7:0 and 0x13 in bits 15:8
// reads back as 0x135A without ready. Ready returns 10 us later, unless
// fault_8bit_ctrl_never_ready.
TEST(GigabitMacModelTest, EightBitRegistersShowReadyAfterTenMicroseconds) {
  for (bool fault : {false, true}) {
    GigabitBoard b(Board(std::string("gigabit = server\nfault_8bit_ctrl_never_ready = ") + (fault ? "1" : "0")));
    ASSERT_TRUE(b.ok) << b.error;
    for (uint32_t reg : GigabitMac::kEightBitRegisters) {
      NicRegisterFile &port = b.Port();
      EXPECT_EQ(port.Read(reg), kReady) << "idle";
      port.Write(reg, 0x5A | 0x13 << 8);
      EXPECT_EQ(port.Read(reg), 0x135Au);
      b.Advance(10 * kUs);
      EXPECT_EQ(port.Read(reg), fault ? 0x135Au : (kReady | 0x135Au)) << std::hex << reg;
    }
  }
}

}  // namespace
