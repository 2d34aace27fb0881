/*
 * Drives the gigabit PHY model only through MAC registers on simulated boards: MDIC cycles to the
 * PHY, the PHY reset line in CTRL, the I2C command register, the interconnect and mPHY windows,
 * and the link that STATUS, RXCW and the PCS registers report for copper, fiber and serdes. Each
 * board is built from INI text whose [nic0] lines set the personality, PHY identifier, link
 * partner, cable and fault keys. Time moves only through Advance, so each test writes a command,
 * advances by the model's own delay constant and then reads the result. The last test registers a
 * PHY extension at static initialization and records what it hears in a global that the test
 * resets first.
 */
#include "sim/nic/gigabit/gigabit_phy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitPhy;
using sim::NicRegisterFile;

// MDIC bits: data in 15:0, register in 20:16, PHY address in 25:21, write in bit 26, read in bit
// 27, ready in bit 28 and error in bit 30.
constexpr uint32_t kWrite = 0x04000000u, kRead = 0x08000000u, kReady = 0x10000000u, kError = 0x40000000u;
constexpr uint32_t kCtrl = 0x0000, kPhyReset = 0x80000000u;
// Bits of PHY status (register 1) and control (register 0) that the tests check.
constexpr uint16_t kLink = 0x0004, kAutonegDone = 0x0020, kPowerDown = 0x0800, kRestart = 0x0200, kReset = 0x8000;
constexpr uint64_t kUs = 1000, kSecondNs = 1000000000;

// Builds the INI text: a flash component and a present nic0 with the given personality, followed
// by the caller's lines.
std::string Board(const std::string &nic_lines, const std::string &personality = "pcie") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = " + personality + "\n" +
         nic_lines;
}

class PhyBoard : public nic_test::NicBoard {
 public:
  // sfp: the bytes of "sfp.bin" in the board's directory, when given.
  explicit PhyBoard(const std::string &ini, const std::vector<uint8_t> &sfp = {}) : NicBoard(ini, {{"sfp.bin", sfp}}) {}
  NicRegisterFile &Port() { return Registers(); }
  // One cycle as software runs it: the command, then the register once the cycle had its time.
  uint32_t Cycle(uint32_t command) {
    Port().Write(GigabitPhy::kMdic, command);
    Advance(GigabitPhy::kCycleNs);
    return Port().Read(GigabitPhy::kMdic);
  }
  uint16_t ReadPhy(uint32_t address, uint32_t reg) {
    // Reading register 2 at address 1 sends 0x08220000, and the low 16 bits of the reply are the
    // data.
    return static_cast<uint16_t>(Cycle(kRead | reg << 16 | address << 21));
  }
  void WritePhy(uint32_t address, uint32_t reg, uint16_t data) { Cycle(kWrite | reg << 16 | address << 21 | data); }
};

TEST(GigabitPhyModelTest, CyclesBecomeReadyLaterAndOnlyThePhyAddressAnswers) {
  // phy_id splits into register 2 (0x0141) and register 3 (0x0C51).
  PhyBoard b(Board("phy_id = 0x01410C51\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Port();
  port.Write(GigabitPhy::kMdic, kRead | 2u << 16 | 1u << 21);
  EXPECT_EQ(port.Read(GigabitPhy::kMdic) & kReady, 0u) << "not ready at once";
  b.Advance(GigabitPhy::kCycleNs);
  // The reply keeps the command's opcode, register and address, and adds ready and the data.
  EXPECT_EQ(port.Read(GigabitPhy::kMdic), kReady | 2u << 16 | 1u << 21 | kRead | 0x0141u);
  EXPECT_EQ(b.ReadPhy(1, 3), 0x0C51u);
  EXPECT_EQ(b.ReadPhy(2, 3), 0xFFFFu) << "nobody at address 2";
  b.WritePhy(1, 20, 0xBEEF);
  EXPECT_EQ(b.ReadPhy(1, 20), 0xBEEFu) << "other registers keep what is written";
  // Four reads: the raw register 2 read, register 3 at addresses 1 and 2, and register 20. The
  // read at the empty address still counts as a frame.
  EXPECT_EQ(b.Counter("nic0.mdio.reads"), 4u);
  EXPECT_EQ(b.Counter("nic0.mdio.writes"), 1u);

  // Neither opcode bit, or both, is no valid cycle. It ends with ready and error and puts no frame
  // on the bus.
  for (uint32_t opcode : {0u, kRead | kWrite}) {
    uint32_t reply = b.Cycle(opcode | 2u << 16 | 1u << 21);
    EXPECT_EQ(reply & (kReady | kError), kReady | kError) << std::hex << opcode;
  }
  EXPECT_EQ(b.Counter("nic0.mdio.reads") + b.Counter("nic0.mdio.writes"), 5u) << "no frame for a bad opcode";

  // With phy_id absent, which is 0, no PHY answers at any address.
  PhyBoard none(Board(""));
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.ReadPhy(1, 2), 0xFFFFu) << "phy_id 0: no PHY on the bus";
}

TEST(GigabitPhyModelTest, BusFaults) {
  struct Case {
    const char *key;
    uint32_t ready_error;
    uint32_t echoed;
  } cases[] = {{"fault_mdic_never_ready = 1", 0, 2},
               {"fault_mdic_error = 1", kReady | kError, 2},
               {"fault_mdic_wrong_register = 1", kReady, 3},
               {"fault_mdic_read_error = 0x10004", kReady | kError, 2},
               {"fault_mdic_read_error = 0x10000", kReady, 2}};
  for (const Case &c : cases) {
    PhyBoard b(Board(std::string("phy_id = 0x01410C50\n") + c.key + "\n"));
    ASSERT_TRUE(b.ok) << b.error;
    b.Advance(10000 * kUs);
    uint32_t reply = b.Cycle(kRead | 2u << 16 | 1u << 21);
    EXPECT_EQ(reply & (kReady | kError), c.ready_error) << c.key;
    EXPECT_EQ((reply >> 16) & 0x1F, c.echoed) << c.key;
  }
}

// A PHY that does not answer reads of one register still takes writes to it and answers the others.
TEST(GigabitPhyModelTest, AReadFaultFailsOnlyTheReadsOfItsRegisters) {
  // 0x10 is bit 4, so only reads of register 4 fail.
  PhyBoard b(Board("phy_id = 0x01410C50\nfault_mdic_read_error = 0x10\n"));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Cycle(kWrite | 4u << 16 | 1u << 21 | 0x0061) & (kReady | kError), kReady) << "a write of it";
  EXPECT_EQ(b.Cycle(kRead | 4u << 16 | 1u << 21) & (kReady | kError), kReady | kError);
  uint32_t other = b.Cycle(kRead | 3u << 16 | 1u << 21);
  EXPECT_EQ(other & (kReady | kError), kReady) << "the error ends with its read";
  EXPECT_EQ(other & 0xFFFF, 0x0C50u);
}

TEST(GigabitPhyModelTest, AutoNegotiationLinkAndControlBits) {
  // A PHY without vendor behaviour: reset as IEEE 802.3 has it.
  PhyBoard b(Board("phy_id = 0x01540050\npartner_pause = 3\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // One millisecond before the one-second negotiation ends, neither link nor autoneg-done is set.
  b.Advance(kSecondNs - 1000 * kUs);
  EXPECT_EQ(b.ReadPhy(1, 1) & (kLink | kAutonegDone), 0u) << "still negotiating";
  b.Advance(1000 * kUs);
  EXPECT_EQ(b.ReadPhy(1, 1) & (kLink | kAutonegDone), kLink | kAutonegDone);
  // partner_pause = 3 sets both pause bits in the partner ability register.
  EXPECT_EQ(b.ReadPhy(1, 5), 0x4000u | 0x0C00u | 0x01E0u | 0x0001u) << "10/100 modes and both pause bits";
  EXPECT_EQ(b.ReadPhy(1, 10) & 0x0800u, 0x0800u) << "partner 1000 full";

  // 0x1140 is the control register's default, as the reset further down shows.
  b.WritePhy(1, 0, 0x1140 | kPowerDown);
  EXPECT_EQ(b.ReadPhy(1, 1) & kLink, 0u) << "power-down drops the link";
  b.WritePhy(1, 0, 0x1140);
  b.Advance(kSecondNs);
  EXPECT_EQ(b.ReadPhy(1, 1) & kLink, kLink) << "powered up again, negotiated again";

  b.WritePhy(1, 0, 0x1140 | kRestart);
  EXPECT_EQ(b.ReadPhy(1, 0), 0x1140u) << "restart clears itself";
  b.Advance(kSecondNs);
  // The link bit in register 1 latches low. The first read after the restart reports the drop even
  // though the link has come back, and the second read shows it up.
  EXPECT_EQ(b.ReadPhy(1, 1) & kLink, 0u) << "a drop reads once even when the link is back";
  EXPECT_EQ(b.ReadPhy(1, 1) & kLink, kLink);

  // Advertising only the selector in register 4 and nothing in register 9 leaves no mode in common
  // with the partner.
  b.WritePhy(1, 4, 0x0001);
  b.WritePhy(1, 9, 0);
  b.WritePhy(1, 0, 0x1140 | kRestart);
  b.Advance(kSecondNs);
  // This read takes the latched drop, so the next read shows the present state.
  b.ReadPhy(1, 1);
  EXPECT_EQ(b.ReadPhy(1, 1) & kLink, 0u) << "no common mode";
  // Reset restores control to 0x1140 and advertisement to 0x0DE1, so negotiation succeeds again.
  b.WritePhy(1, 0, kReset);
  EXPECT_EQ(b.ReadPhy(1, 0), 0x1140u) << "reset clears itself and restores the defaults";
  EXPECT_EQ(b.ReadPhy(1, 4), 0x0DE1u);
  b.Advance(kSecondNs);
  b.ReadPhy(1, 1);
  EXPECT_EQ(b.ReadPhy(1, 1) & kLink, kLink);

  PhyBoard cable(Board("phy_id = 0x01410C50\nlink_partner = 0\n"));
  ASSERT_TRUE(cable.ok) << cable.error;
  cable.Advance(3 * kSecondNs);
  EXPECT_EQ(cable.ReadPhy(1, 1) & (kLink | kAutonegDone), 0u) << "no cable";
}

TEST(GigabitPhyModelTest, PageSchemesFollowTheIdentifier) {
  // whole_31: the value written to register 31 selects page value >> 5.
  PhyBoard yopa(Board("phy_id = 0x02A80390\n"));
  ASSERT_TRUE(yopa.ok) << yopa.error;
  // 0x11B1 >> 5 and 0x11A0 >> 5 both give page 0x8D. Register 20 written on one is read back on
  // the other, and page 0 keeps its own register 20.
  yopa.WritePhy(1, 31, 0x11B1);
  yopa.WritePhy(1, 20, 0x1111);
  yopa.WritePhy(1, 31, 0x0000);
  EXPECT_EQ(yopa.ReadPhy(1, 20), 0u);
  yopa.WritePhy(1, 31, 0x11A0);
  EXPECT_EQ(yopa.ReadPhy(1, 20), 0x1111u) << "same page, whatever the low five bits";

  // two_address: addresses 1 and 2, pages through 31 (shifted) or 22, wake-up and debug windows.
  PhyBoard yoru(Board("phy_id = 0x01410CB0\n"));
  ASSERT_TRUE(yoru.ok) << yoru.error;
  // Address 2 answers with the same identifier.
  EXPECT_EQ(yoru.ReadPhy(2, 2), 0x0141u);
  // Page 21 chosen through register 22 at address 2 is the same page as 21 << 5 written to
  // register 31 at address 1.
  yoru.WritePhy(2, 22, 21);
  yoru.WritePhy(2, 20, 0x2121);
  yoru.WritePhy(1, 31, 0);
  EXPECT_EQ(yoru.ReadPhy(2, 20), 0u);
  yoru.WritePhy(1, 31, 21 << 5);
  EXPECT_EQ(yoru.ReadPhy(1, 20), 0x2121u);
  // On page 800, register 17 names a wake-up register and register 18 carries its data. The page
  // 769 write belongs to the sequence the test runs before using it.
  yoru.WritePhy(1, 31, 800 << 5);
  yoru.WritePhy(1, 17, 0x0005);
  yoru.WritePhy(1, 18, 0xAAAA);
  yoru.WritePhy(1, 31, 769 << 5);
  yoru.WritePhy(1, 17, 0x0004);
  yoru.WritePhy(1, 31, 800 << 5);
  yoru.WritePhy(1, 17, 0x0005);
  yoru.WritePhy(1, 18, 0x5555);
  // Naming register 6 reads 0, and naming 5 again returns 0x5555, so register 18 stores each named
  // register apart.
  yoru.WritePhy(1, 17, 0x0006);
  EXPECT_EQ(yoru.ReadPhy(1, 18), 0u);
  yoru.WritePhy(1, 17, 0x0005);
  EXPECT_EQ(yoru.ReadPhy(1, 18), 0x5555u) << "the wake-up window";
  // At address 2, register 16 selects a debug register by its low six bits and register 17 carries
  // the data.
  yoru.WritePhy(2, 16, 0x45);
  yoru.WritePhy(2, 17, 0x7777);
  yoru.WritePhy(2, 16, 0x05);
  EXPECT_EQ(yoru.ReadPhy(2, 17), 0x7777u) << "debug register 5 (0x45 & 0x3F)";

  // GigabitPhyFrames hands back the recorded MDIO frames, and the last one is the debug read that
  // returned 0x7777.
  std::vector<sim::MdioFrame> frames;
  ASSERT_TRUE(sim::GigabitPhyFrames(yoru.board.machine(), 0, 0, &frames));
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.back().write == false && frames.back().address == 2 && frames.back().reg == 17 &&
              frames.back().data == 0x7777);
}

TEST(GigabitPhyModelTest, TheResetLineSilencesThePhyAndRestoresIt) {
  PhyBoard b(Board("phy_id = 0x01410C50\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.WritePhy(1, 4, 0x0061);
  b.WritePhy(1, 20, 0x1234);
  // CTRL bit 31 holds the PHY in reset, and no cycle is answered while it is set.
  b.Port().Write(kCtrl, kPhyReset);
  EXPECT_EQ(b.ReadPhy(1, 2), 0xFFFFu) << "held in reset";
  // Releasing the line restores the defaults: register 4 to 0x0DE1 and register 20 to 0.
  b.Port().Write(kCtrl, 0);
  EXPECT_EQ(b.ReadPhy(1, 4), 0x0DE1u);
  EXPECT_EQ(b.ReadPhy(1, 20), 0u);
  b.WritePhy(1, 20, 0x4321);
  b.Port().Write(kCtrl, kPhyReset);
  b.Port().Write(kCtrl, 0);
  EXPECT_EQ(b.ReadPhy(1, 20), 0u) << "a pulse with no cycle in between resets too";
  b.WritePhy(1, 20, 0x4321);
  EXPECT_EQ(b.ReadPhy(1, 20), 0x4321u) << "and only once";
}

constexpr uint32_t kCtrlExt = 0x0018, kI2cEnable = 0x02000000u;  // the I2C port carries commands
// I2C command bits: data in 15:0, offset in 23:16, PHY address from bit 24, read in bit 27, ready
// in bit 29 and error in bit 31.
constexpr uint32_t kI2c = 0x1028, kI2cRead = 0x08000000u, kI2cReady = 0x20000000u, kI2cError = 0x80000000u;

// 512 bytes of i * 7 + 3 cut to a byte, so byte 0 is 3 and byte 0x1FF is 252, and a swapped or
// wrapped byte shows up.
std::vector<uint8_t> SfpBytes() {
  std::vector<uint8_t> bytes(512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(GigabitPhyModelTest, TheI2cPortReachesTheSfpModuleOrThePhy) {
  // One board at a time: each maps its memory below 4 GB.
  std::vector<uint8_t> sfp = SfpBytes();
  {
    PhyBoard b(Board("sfp_image = sfp.bin\n", "server"), sfp);
    ASSERT_TRUE(b.ok) << b.error;
    // The I2C port carries commands only once CTRL_EXT enables it.
    b.Port().Write(kCtrlExt, kI2cEnable);
    NicRegisterFile &port = b.Port();
    port.Write(kI2c, 0x1FFu << 16 | kI2cRead);
    EXPECT_EQ(port.Read(kI2c) & kI2cReady, 0u);
    b.Advance(GigabitPhy::kI2cNs);
    // A read returns the byte at the offset as the low byte and the next one as the high byte.
    // From 0x1FF the next offset wraps to 0, giving data 0x03FC.
    EXPECT_EQ(port.Read(kI2c), kI2cReady | kI2cRead | 0x1FFu << 16 | sfp[0] << 8 | sfp[0x1FF])
        << "offset 0x1FF, then 0";
    // A write without the read bit stores 0x3412 at offset 5, and the read back returns it whole.
    port.Write(kI2c, 5u << 16 | 0x3412);
    b.Advance(GigabitPhy::kI2cNs);
    EXPECT_EQ(port.Read(kI2c) & (kI2cReady | kI2cError), kI2cReady);
    port.Write(kI2c, 5u << 16 | kI2cRead);
    b.Advance(GigabitPhy::kI2cNs);
    EXPECT_EQ(port.Read(kI2c) & 0xFFFF, 0x3412u);
  }
  {
    PhyBoard none(Board("", "server"));
    ASSERT_TRUE(none.ok) << none.error;
    none.Port().Write(kCtrlExt, kI2cEnable);
    none.Port().Write(kI2c, 5u << 16 | kI2cRead);
    none.Advance(GigabitPhy::kI2cNs);
    EXPECT_EQ(none.Port().Read(kI2c) & (kI2cReady | kI2cError), kI2cReady | kI2cError) << "no module";
  }
  {
    // With phy_on_i2c the PHY answers on the I2C port and not on the MDIO bus.
    PhyBoard phy(Board("phy_id = 0x01410C50\nphy_on_i2c = 1\n", "server"));
    ASSERT_TRUE(phy.ok) << phy.error;
    phy.Port().Write(kCtrlExt, kI2cEnable);
    phy.Port().Write(kI2c, 2u << 16 | 1u << 24 | kI2cRead);
    phy.Advance(GigabitPhy::kI2cNs);
    // Register 2 of this identifier is 0x0141, and the I2C port returns it as 0x4101.
    EXPECT_EQ(phy.Port().Read(kI2c) & 0xFFFF, 0x4101u) << "bytes swapped";
    EXPECT_EQ(phy.ReadPhy(1, 2), 0xFFFFu) << "not on the management bus";
  }
  {
    PhyBoard stuck(Board("sfp_image = sfp.bin\nfault_i2c_never_ready = 1\n", "flashless"), sfp);
    ASSERT_TRUE(stuck.ok) << stuck.error;
    stuck.Port().Write(kCtrlExt, kI2cEnable);
    stuck.Port().Write(kI2c, 5u << 16 | kI2cRead);
    stuck.Advance(10000 * kUs);
    EXPECT_EQ(stuck.Port().Read(kI2c) & kI2cReady, 0u);
  }
  PhyBoard pcie(Board(""));
  ASSERT_TRUE(pcie.ok) << pcie.error;
  // The pcie personality has no I2C port, so the write is dropped and the register reads 0.
  pcie.Port().Write(kI2c, 5u << 16 | kI2cRead);
  EXPECT_EQ(pcie.Port().Read(kI2c), 0u) << "no I2C port on pcie";
}

TEST(GigabitPhyModelTest, TheInterconnectShowsReadDataAMicrosecondLater) {
  // SIRL: address in bits 23:16 and data in 15:0; kReadEnable turns a write into a read of that
  // address.
  constexpr uint32_t kSirl = 0x0034, kReadEnable = 0x00200000u;
  {
    PhyBoard b(Board("", "chipset_lan"));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &port = b.Port();
    // The first two writes store 0xABCD at address 3 and 0x1111 at address 4. The read request for
    // 3 shows its data only after a microsecond.
    port.Write(kSirl, 3u << 16 | 0xABCD);
    port.Write(kSirl, 4u << 16 | 0x1111);
    port.Write(kSirl, 3u << 16 | kReadEnable);
    EXPECT_EQ(port.Read(kSirl) & 0xFFFF, 0u) << "not yet";
    b.Advance(kUs);
    EXPECT_EQ(port.Read(kSirl) & 0xFFFF, 0xABCDu);
  }
  PhyBoard server(Board("", "server"));
  ASSERT_TRUE(server.ok) << server.error;
  server.Port().Write(kSirl, 3u << 16 | 0xABCD);
  EXPECT_EQ(server.Port().Read(kSirl), 0u) << "no interconnect on server";
}

TEST(GigabitPhyModelTest, TheMphyOpensOnRequestAndIsBusyAfterEachAccess) {
  // mPHY control bits: busy in bit 16, enable request in bit 30, disabled in bit 31.
  constexpr uint32_t kBusy = 0x00010000u, kEnable = 0x40000000u, kDisabled = 0x80000000u;
  for (const char *personality : {"chipset_lan", "server"}) {
    SCOPED_TRACE(personality);
    PhyBoard b(Board("mphy = 1\n", personality));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &port = b.Port();
    EXPECT_EQ(port.Read(GigabitPhy::kMphyControl), kDisabled) << "disabled at power-on";
    port.Write(GigabitPhy::kMphyData, 0x11111111);
    EXPECT_EQ(port.Read(GigabitPhy::kMphyData), 0u) << "closed";
    // Writing the enable request clears disabled, and this access leaves busy set until
    // kMphyBusyNs pass.
    port.Write(GigabitPhy::kMphyControl, kDisabled | kEnable | 0x12);
    EXPECT_EQ(port.Read(GigabitPhy::kMphyControl) & (kBusy | kDisabled), kBusy);
    b.Advance(GigabitPhy::kMphyBusyNs);
    EXPECT_EQ(port.Read(GigabitPhy::kMphyControl) & kBusy, 0u);
    port.Write(GigabitPhy::kMphyData, 0xDEADBEEF);
    EXPECT_EQ(port.Read(GigabitPhy::kMphyData), 0xDEADBEEFu);
    // Writing disabled alone closes the window again, so data reads 0.
    port.Write(GigabitPhy::kMphyControl, kDisabled);
    EXPECT_EQ(port.Read(GigabitPhy::kMphyData), 0u);
  }
  {
    PhyBoard busy(Board("mphy = 1\nfault_mphy_busy = 1\n", "chipset_lan"));
    ASSERT_TRUE(busy.ok) << busy.error;
    busy.Advance(1000 * kUs);
    EXPECT_EQ(busy.Port().Read(GigabitPhy::kMphyControl) & kBusy, kBusy);
  }
  PhyBoard plain(Board("", "chipset_lan"));
  ASSERT_TRUE(plain.ok) << plain.error;
  // Without mphy = 1 the control offset keeps only its ready bit, and the data offset reads 0.
  EXPECT_EQ(plain.Port().Read(GigabitPhy::kMphyControl), 0x80000000u) << "the 8-bit register's ready bit";
  EXPECT_EQ(plain.Port().Read(GigabitPhy::kMphyData), 0u) << "no mPHY data register";
}

}  // namespace

// ---- The link the MAC shows, the optical side, the vendor status registers ---------------------

constexpr uint32_t kStatus = 0x0008;
// STATUS: full duplex in bit 0, link up in bit 1, speed in bits 7:6 with 0x40 for 100 and 0x80 for
// 1000.
constexpr uint32_t kStatusFullDuplex = 0x1, kStatusLinkUp = 0x2, kStatusSpeedMask = 0xC0, kStatus100 = 0x40,
                   kStatus1000 = 0x80;
// CTRL bits used below. kSignalPin reads the optical signal-detect pin.
constexpr uint32_t kSetLinkUp = 0x40, kLinkReset = 0x8, kForceSpeed = 0x800, kForceDuplex = 0x1000,
                   kCtrlSpeed100 = 0x100, kCtrlFullDuplex = 0x1, kSignalPin = 0x80000;
constexpr uint32_t kTxcwAutoneg = 0x80000000u;
constexpr uint32_t kRxcwInvalid = 0x08000000u, kRxcwConfig = 0x20000000u, kRxcwSync = 0x40000000u;

// Keeps only the duplex, link and speed bits of STATUS.
uint32_t LinkBits(PhyBoard &b) { return b.Port().Read(kStatus) & (kStatusFullDuplex | kStatusLinkUp | kStatusSpeedMask); }

// Link in STATUS needs set-link-up. Speed and duplex follow the PHY's negotiated result unless the
// forced bits replace them, and with no PHY everything reads 0.
TEST(GigabitLinkModelTest, CopperStatusFollowsThePhyWhileSetLinkUpOrTheForcedBits) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t ctrl;
    uint32_t status;
  } cases[] = {
      {"negotiated gigabit", "phy_id = 0x01410C50\n", kSetLinkUp, kStatusLinkUp | kStatus1000 | kStatusFullDuplex},
      {"without set link up: speed, no link", "phy_id = 0x01410C50\n", 0, kStatus1000 | kStatusFullDuplex},
      {"half-duplex partner", "phy_id = 0x01410C50\nlink_partner = 0x05\n", kSetLinkUp, kStatusLinkUp | kStatus100},
      {"forced bits rule", "phy_id = 0x01410C50\n", kSetLinkUp | kForceSpeed | kForceDuplex | kCtrlSpeed100,
       kStatusLinkUp | kStatus100},
      {"no cable, forced bits still show", "phy_id = 0x01410C50\nlink_partner = 0\n",
       kSetLinkUp | kForceSpeed | kForceDuplex | kCtrlSpeed100 | kCtrlFullDuplex, kStatus100 | kStatusFullDuplex},
      {"no PHY", "", kSetLinkUp, 0},
  };
  for (const Case &c : cases) {
    PhyBoard b(Board(c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    b.Port().Write(kCtrl, c.ctrl);
    // Right after the CTRL write no negotiation has finished, so link is down in every case.
    EXPECT_EQ(LinkBits(b) & kStatusLinkUp, 0u) << c.name << ": negotiation takes its time";
    // Forced speed shows at once, before any negotiation.
    if (c.ctrl & kForceSpeed) {
      EXPECT_EQ(LinkBits(b) & kStatusSpeedMask, kStatus100) << c.name;
    }
    // Two seconds covers the one-second negotiation.
    b.Advance(2 * kSecondNs);
    EXPECT_EQ(LinkBits(b), c.status) << c.name;
  }
}

TEST(GigabitLinkModelTest, TheOpticalPartnerNegotiatesOrIsForced) {
  // A negotiating partner: /C/ until this port negotiates too, then link at 1000 full.
  PhyBoard fiber(Board("media = fiber\nlink_partner = 0x20\npartner_pause = 3\n", "pci"));
  ASSERT_TRUE(fiber.ok) << fiber.error;
  NicRegisterFile &port = fiber.Port();
  EXPECT_EQ(port.Read(kCtrl) & kSignalPin, kSignalPin) << "signal";
  // RXCW shows sync, config and the partner's page 0x01A0 in the low bits.
  EXPECT_EQ(port.Read(GigabitPhy::kRxcw), kRxcwSync | kRxcwConfig | 0x01A0u) << "/C/ with the partner's page";
  port.Write(GigabitPhy::kTxcw, kTxcwAutoneg | 0x1A0);
  EXPECT_EQ(LinkBits(fiber), 0u);
  fiber.Advance(GigabitPhy::kOpticalAutonegNs);
  EXPECT_EQ(LinkBits(fiber), kStatusLinkUp | kStatus1000 | kStatusFullDuplex);
  EXPECT_EQ(port.Read(GigabitPhy::kRxcw), kRxcwSync) << "idle once both completed";
  // Link reset drops the link. Clearing it starts negotiation again, so the link stays down until
  // that completes.
  port.Write(kCtrl, kLinkReset);
  EXPECT_EQ(LinkBits(fiber), 0u) << "link reset";
  port.Write(kCtrl, 0);
  EXPECT_EQ(LinkBits(fiber), 0u) << "leaving link reset negotiates again";

  // A partner that does not negotiate: no /C/, link only while forced.
  PhyBoard forced(Board("media = serdes\nlink_partner = 0x20\npartner_autoneg = 0\nfault_invalid_symbols = 1\n",
                        "server"));
  ASSERT_TRUE(forced.ok) << forced.error;
  NicRegisterFile &serdes = forced.Port();
  serdes.Write(GigabitPhy::kTxcw, kTxcwAutoneg);
  forced.Advance(kSecondNs);
  EXPECT_EQ(LinkBits(forced), 0u);
  EXPECT_EQ(serdes.Read(GigabitPhy::kRxcw), kRxcwSync | kRxcwInvalid);
  // In the PCS status, bit 0 is link and bit 16 is negotiation complete.
  EXPECT_EQ(serdes.Read(GigabitPhy::kPcsLinkStatus) & 0x10001u, 0u) << "PCS: no link, no negotiation";
  // Set-link-up with full duplex forces the link at 1000 full, so the PCS shows link without
  // negotiation.
  serdes.Write(kCtrl, kSetLinkUp | kCtrlFullDuplex);
  EXPECT_EQ(LinkBits(forced), kStatusLinkUp | kStatus1000 | kStatusFullDuplex);
  EXPECT_EQ(serdes.Read(GigabitPhy::kPcsLinkStatus) & 0x10001u, 0x1u);

  // No cable: no signal; on early the pin reads the other way round.
  for (const char *personality : {"pci", "early"}) {
    PhyBoard dark(Board("media = fiber\nlink_partner = 0\n", personality));
    ASSERT_TRUE(dark.ok) << dark.error;
    // The early personality reads the signal pin inverted, so no cable shows it set.
    bool early = std::string(personality) == "early";
    EXPECT_EQ(dark.Port().Read(kCtrl) & kSignalPin, early ? kSignalPin : 0u) << personality;
    EXPECT_EQ(dark.Port().Read(GigabitPhy::kRxcw), 0u) << personality;
  }
}

TEST(GigabitLinkModelTest, ThePcsShowsThePartnersPauseOnceNegotiated) {
  PhyBoard b(Board("media = serdes\nlink_partner = 0x20\npartner_pause = 2\n", "flashless"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Port();
  port.Write(GigabitPhy::kPcsAdvertise, 0x180);
  EXPECT_EQ(port.Read(GigabitPhy::kPcsAdvertise), 0x180u) << "kept";
  EXPECT_EQ(port.Read(GigabitPhy::kPcsPartnerAbility), 0u) << "nothing before negotiation";
  port.Write(GigabitPhy::kTxcw, kTxcwAutoneg);
  b.Advance(GigabitPhy::kOpticalAutonegNs);
  // partner_pause = 2 gives 0x100, and full duplex adds 0x20, for 0x120.
  EXPECT_EQ(port.Read(GigabitPhy::kPcsPartnerAbility), 0x120u) << "full duplex and asymmetric pause";
  EXPECT_EQ(port.Read(GigabitPhy::kPcsLinkStatus), 0x1001Du) << "link, 1000, full, sync, negotiated";

  PhyBoard pcie(Board("media = serdes\n", "pcie"));
  ASSERT_TRUE(pcie.ok) << pcie.error;
  EXPECT_EQ(pcie.Port().Read(GigabitPhy::kPcsLinkStatus), 0u) << "a statistics counter there";

  // An unknown media value fails board construction with this message.
  PhyBoard bad(Board("media = twisted\n"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("media must be copper, fiber or serdes"), std::string::npos) << bad.error;
}

// Register `reg` after switching to `page` the way each scheme does.
uint16_t ReadPaged(PhyBoard &b, uint32_t page_register, uint16_t page_value, uint32_t reg) {
  b.WritePhy(1, page_register, page_value);
  return b.ReadPhy(1, reg);
}

TEST(GigabitLinkModelTest, VendorStatusRegistersReportTheLinkAndTheCable) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t page_register;  // 0: unpaged
    uint16_t page_value;
    uint32_t reg;
    uint16_t value;
  } cases[] = {
      {"m88 gigabit, 200 m", "phy_id = 0x01410C50\ncable_m = 200\n", 0, 0, 17, 0x8000 | 0x2000 | 0x0C00 | 5 << 7},
      {"m88 gigabit, 60 m crossed", "phy_id = 0x01410C50\ncable_m = 60\ncable_crossed = 1\n", 0, 0, 17,
       0xAC00 | 1 << 7 | 0x40},
      {"m88 100 reversed", "phy_id = 0x01410C50\nlink_partner = 0x0F\ncable_reversed = 1\n", 0, 0, 17,
       0x4000 | 0x2000 | 0x0C00 | 0x2},
      {"m88 without link", "phy_id = 0x01410C50\nlink_partner = 0\n", 0, 0, 17, 0},
      {"gvra is m88 too", "phy_id = 0x004DD040\n", 0, 0, 17, 0xAC00},
      {"yopa gigabit crossed", "phy_id = 0x02A80390\ncable_crossed = 1\n", 31, 0, 17, 0xC000 | 0x2000 | 0x0800},
      {"yopa AGC, 100 m: index 88", "phy_id = 0x02A80390\ncable_m = 100\n", 31, 0x11B1, 17, 88 << 9},
      {"yopa AGC, last pair", "phy_id = 0x02A80390\ncable_m = 100\n", 31, 0x18B1, 17, 88 << 9},
      {"yopa pair polarity", "phy_id = 0x02A80390\ncable_reversed = 1\n", 31, 0xB4, 20, 0x8},
      {"yopa no downgrade", "phy_id = 0x02A80390\n", 31, 0, 19, 0},
      {"yoki polarity", "phy_id = 0x02A80310\ncable_reversed = 1\n", 31, 0, 16, 0x0100},
      {"yoki crossover", "phy_id = 0x001378E0\ncable_crossed = 1\n", 31, 0, 28, 0x0020},
      {"gvqu 100 crossed", "phy_id = 0x01540050\nlink_partner = 0x0F\ncable_crossed = 1\n", 0, 0, 26, 0x1940},
      {"gvqu length", "phy_id = 0x01540050\ncable_m = 37\n", 0, 0, 31, 37 << 2},
      {"gvqu length without link", "phy_id = 0x01540050\nlink_partner = 0\n", 0, 0, 31, 0xFF << 2},
  };
  for (const Case &c : cases) {
    PhyBoard b(Board(c.lines));
    ASSERT_TRUE(b.ok) << c.name << ": " << b.error;
    b.Advance(2 * kSecondNs);
    uint16_t value = c.page_register ? ReadPaged(b, c.page_register, c.page_value, c.reg) : b.ReadPhy(1, c.reg);
    EXPECT_EQ(value, c.value) << c.name;
  }
  // Status registers ignore writes; the yoki bits sit among kept ones.
  PhyBoard m88(Board("phy_id = 0x01410C50\n"));
  ASSERT_TRUE(m88.ok) << m88.error;
  // Register 17 is a status register, so writing all ones leaves it unchanged.
  m88.WritePhy(1, 17, 0xFFFF);
  EXPECT_EQ(m88.ReadPhy(1, 17), 0u) << "no link yet, and the write did nothing";
  // The m88's software reset commits a forced mode.
  m88.WritePhy(1, 0, 0x2100);
  m88.WritePhy(1, 0, 0x2100 | kReset);
  EXPECT_EQ(m88.ReadPhy(1, 0), 0x2100u);
  m88.Advance(2 * kSecondNs);
  EXPECT_EQ(m88.ReadPhy(1, 17) & 0xE400, 0x6400u) << "forced 100 full, link";
  PhyBoard yoki(Board("phy_id = 0x02A80310\ncable_reversed = 1\n"));
  ASSERT_TRUE(yoki.ok) << yoki.error;
  // The low bits of register 16 are kept and the polarity bit 0x0100 is added, giving 0x0103.
  yoki.WritePhy(1, 16, 0x0003);
  yoki.Advance(2 * kSecondNs);
  EXPECT_EQ(yoki.ReadPhy(1, 16), 0x0103u);
}

// An extension as another file would add one: it answers register 13 of every page and counts
// what it hears.
struct Heard {
  int power_ons = 0, controls = 0;
  uint32_t last_page = 0;
  uint16_t written = 0;
};
// The factory builds the extension where the test cannot reach it, so what it hears goes to this
// global. The test clears it first.
Heard heard;

class TestExtension : public sim::GigabitPhyExtension {
 public:
  bool Read(sim::GigabitPhyView &phy, const sim::GigabitPhyAccess &a, uint16_t *value) override {
    // Returning false leaves every other register to the PHY's default handling.
    if (a.reg != 13) return false;
    heard.last_page = a.page;
    *value = static_cast<uint16_t>(phy.LinkUp() << 15 | phy.SpeedMbps() | (phy.CableMetres() == 42 ? 0x4000 : 0));
    return true;
  }
  bool Write(sim::GigabitPhyView &phy, const sim::GigabitPhyAccess &a, uint16_t value) override {
    if (a.reg != 13) return false;
    heard.written = value;
    phy.Store(a.page, 20, value);  // lands in the default storage of register 20
    return true;
  }
  void PowerOn(sim::GigabitPhyView &) override { ++heard.power_ons; }
  // Called on each CTRL write, and heard.controls counts the calls.
  void DeviceControlWritten(sim::GigabitPhyView &phy, sim::NicRegister &) override {
    ++heard.controls;
    // Frame(false, 1, 2, 0) reads register 2 at address 1 directly, giving the identifier's upper
    // half.
    EXPECT_EQ(phy.Frame(false, 1, 2, 0), 0x02A8u) << "frames reach the same PHY";
  }
};

// A static object, so it is registered before any test builds a board. It gives the identifier
// range, the pcie personality and a board key test_extension_on that defaults to 1.
sim::GigabitPhyExtensionRegistration test_extension({
    "phy-test-extension", 1, 0x02A80380, 0x02A80390, {"pcie"},
    {{"test_extension_on", sim::BoardKeyKind::kNumber, "1", "1: the test extension joins the PHY"}},
    [](sim::GigabitPhyExtensionContext &c, std::string *error) -> std::unique_ptr<sim::GigabitPhyExtension> {
      // A value of 1 builds the extension and any other value declines with nullptr. A value of 2
      // also sets an error, so the board fails.
      int64_t on = c.board.Number(c.section, "test_extension_on");
      if (on == 2) *error = "[" + c.section + "] test_extension_on 2 refused";
      if (on != 1) return nullptr;
      return std::make_unique<TestExtension>();
    }});

TEST(GigabitLinkModelTest, ExtensionsJoinByIdentifierAndPersonality) {
  // heard is global and outlives each board, so it is cleared before counting.
  heard = {};
  // Identifier 0x02A80391 on the pcie personality brings the extension in, and cable_m = 42 sets
  // its 0x4000 bit.
  PhyBoard b(Board("phy_id = 0x02A80391\ncable_m = 42\n"));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(heard.power_ons, 1);
  EXPECT_EQ(b.ReadPhy(1, 13), 0x4000u) << "no link yet";
  b.Advance(2 * kSecondNs);
  EXPECT_EQ(b.ReadPhy(1, 13), 0x8000u | 0x4000u | 1000u);
  b.WritePhy(1, 31, 0x11B1);  // page 0x8D
  b.WritePhy(1, 13, 0x1234);
  EXPECT_EQ(heard.written, 0x1234u);
  EXPECT_EQ(b.ReadPhy(1, 20), 0x1234u) << "stored on the page the write arrived on";
  b.ReadPhy(1, 13);
  EXPECT_EQ(heard.last_page, 0x8Du);
  // Any CTRL write reaches DeviceControlWritten.
  b.Port().Write(kCtrl, kSetLinkUp);
  EXPECT_EQ(heard.controls, 1);
  b.WritePhy(1, 0, kReset);
  EXPECT_EQ(heard.power_ons, 1) << "a PHY reset is not a power-on";
  // A reset pulse on CTRL. The read that follows is the first cycle after it, and power_ons is
  // checked after that read.
  b.Port().Write(kCtrl, kPhyReset);
  b.Port().Write(kCtrl, 0);
  b.ReadPhy(1, 2);
  EXPECT_EQ(heard.power_ons, 2) << "the reset line brings the PHY back to power-on";

  struct Case {
    const char *name;
    const char *lines;
    const char *personality;
  } outside[] = {{"other identifier", "phy_id = 0x01410C50\n", "pcie"},
                 {"other personality", "phy_id = 0x02A80391\n", "server"},
                 {"maker declines", "phy_id = 0x02A80391\ntest_extension_on = 0\n", "pcie"}};
  // Outside the identifier or the personality, or when the factory returns nullptr, register 13
  // falls back to the default storage.
  for (const Case &c : outside) {
    PhyBoard other(Board(c.lines, c.personality));
    ASSERT_TRUE(other.ok) << c.name << ": " << other.error;
    other.WritePhy(1, 13, 0x5678);
    EXPECT_EQ(other.ReadPhy(1, 13), 0x5678u) << c.name << ": the default keeps what is written";
  }
  // The factory's error message becomes the board's error.
  PhyBoard refused(Board("phy_id = 0x02A80391\ntest_extension_on = 2\n"));
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("test_extension_on 2 refused"), std::string::npos) << refused.error;
}
