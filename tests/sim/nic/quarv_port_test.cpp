// The simulated 40 GbE port seen from the bus: MDIO operations with their busy time and the PHY
// behind each port, the system time and its adjustment, the register-test registers and the
// per-VF admin-queue registers.
#include "sim/nic/quarv/quarv_port.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::NicRegisterFile;

// Extra lines land under the [nic0] section because it is the last one in the text.
std::string Ini(const std::string &lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\n" +
         lines;
}

// Each port has its own command and data register at a 4-byte stride; Mdio adds 4 * p to both.
constexpr uint32_t kCommand = 0x8818C, kData = 0x8819C, kBusy = 0x40000000;
constexpr uint32_t kClause22Read = 0x58000000, kClause22Write = 0x54000000, kClause45Address = 0x40000000,
                   kClause45Read = 0x4C000000, kClause45Write = 0x44000000;

// The PHY address starts at bit 21 and the register number at bit 16, on top of the opcode bits.
uint32_t C22(uint32_t op, uint32_t phy, uint32_t reg) { return op | phy << 21 | reg << 16; }
// Clause 45 puts the device number where clause 22 puts the register, and puts the 16-bit register
// address in the low bits for the address phase.
uint32_t C45(uint32_t op, uint32_t phy, uint32_t device, uint32_t address = 0) {
  return op | phy << 21 | device << 16 | address;
}

// One MDIO operation on port p, waited out.
uint16_t Mdio(nic_test::NicBoard &b, NicRegisterFile &f, uint32_t p, uint32_t command, uint16_t data = 0) {
  // Writing the command register starts the operation, so the data it writes must already be in
  // place.
  f.Write(kData + 4 * p, data);
  f.Write(kCommand + 4 * p, command);
  EXPECT_NE(f.Read(kCommand + 4 * p) & kBusy, 0u) << "busy right after the start";
  b.Advance(sim::QuarvPort::kMdioBusyNs);
  EXPECT_EQ(f.Read(kCommand + 4 * p) & kBusy, 0u);
  // The result comes back in the upper 16 bits of the data register.
  return static_cast<uint16_t>(f.Read(kData + 4 * p) >> 16);
}

TEST(QuarvPortModelTest, MdioReachesThePhyOfEachPort) {
  nic_test::NicBoard b(Ini("phy_id = 0x12345678\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &f = b.Registers(1, 0, 0);
  EXPECT_EQ(Mdio(b, f, 0, C22(kClause22Read, 2, 2)), 0x1234);
  EXPECT_EQ(Mdio(b, f, 0, C22(kClause22Read, 2, 3)), 0x5678);
  Mdio(b, f, 1, C22(kClause22Write, 2, 3), 0xFFFF);
  EXPECT_EQ(Mdio(b, f, 0, C22(kClause22Read, 2, 3)), 0x5678) << "the identifier is read-only";
  Mdio(b, f, 0, C22(kClause22Write, 1, 9), 0xAAAA);
  EXPECT_EQ(Mdio(b, f, 3, C22(kClause22Read, 1, 9)), 0xAAAA) << "PHY 1 through another port's master";
  EXPECT_EQ(Mdio(b, f, 0, C22(kClause22Read, 0, 9)), 0) << "PHY 0 kept its own";
  EXPECT_EQ(Mdio(b, f, 0, C22(kClause22Read, 4, 2)), 0xFFFF) << "no PHY at address 4";
  // Clause 45: the address phase, then reads and writes of devices 1, 3 and 7.
  Mdio(b, f, 0, C45(kClause45Address, 0, 3, 0x1234));
  Mdio(b, f, 0, C45(kClause45Write, 0, 3), 0xBEEF);
  Mdio(b, f, 0, C45(kClause45Address, 0, 3, 0x1235));
  EXPECT_EQ(Mdio(b, f, 0, C45(kClause45Read, 0, 3)), 0);
  Mdio(b, f, 0, C45(kClause45Address, 0, 3, 0x1234));
  EXPECT_EQ(Mdio(b, f, 0, C45(kClause45Read, 0, 3)), 0xBEEF);
  Mdio(b, f, 0, C45(kClause45Address, 0, 5, 0x1234));
  EXPECT_EQ(Mdio(b, f, 0, C45(kClause45Read, 0, 5)), 0xFFFF) << "device 5 is not there";
  EXPECT_EQ(b.Counter("nic0.mdio.reads"), 9u);
  EXPECT_EQ(b.Counter("nic0.mdio.writes"), 3u);
}

TEST(QuarvPortModelTest, AStuckMdioMasterStaysBusy) {
  nic_test::NicBoard b(Ini("fault_mdio_busy = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &f = b.Registers(1, 0, 0);
  // The command is started with the busy bit already set in the written value.
  f.Write(kCommand, C22(kClause22Read, 0, 2) | kBusy);
  // A full second of simulated time still leaves the busy bit set, and no read is counted.
  b.Advance(1000000000);
  EXPECT_NE(f.Read(kCommand) & kBusy, 0u);
  EXPECT_EQ(b.Counter("nic0.mdio.reads"), 0u);
}

TEST(QuarvPortModelTest, SystemTimeCountsTheIncrementAndTakesAdjustments) {
  nic_test::NicBoard b(Ini());
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &f = b.Registers(1, 0, 0);
  // Reads the low half first, then the high half, and joins them into one 64-bit time.
  auto now = [&] {
    const uint64_t low = f.Read(0x1E4100);
    return uint64_t{f.Read(0x1E4120)} << 32 | low;
  };
  // The increment register starts at zero, so the time does not move until it is written.
  EXPECT_EQ(now(), 0u) << "no increment, no time";
  f.Write(0x1E4040, 3);
  const uint64_t t0 = now();
  b.Advance(1000);
  const uint64_t elapsed = now() - t0;
  // With increment 3, 1000 ns add at least 3000, and the total stays a multiple of 3.
  EXPECT_GE(elapsed, 3u * 1000) << "3 per nanosecond";
  EXPECT_EQ(elapsed % 3, 0u);
  const uint64_t t1 = now();
  f.Write(0x1E4040, 0);
  const uint64_t frozen = now();
  b.Advance(5000);
  EXPECT_EQ(now(), frozen) << "the new increment counts from its write";
  EXPECT_GE(frozen, t1);
  // Bit 31 set makes this a subtraction of the low bits (5). A write without bit 31 adds them, so
  // frozen - 5 + 7 gives frozen + 2.
  f.Write(0x1E4280, 0x80000005);
  EXPECT_EQ(now(), frozen - 5);
  EXPECT_EQ(f.Read(0x1E4280), 0x80000005u) << "reads back what was written";
  f.Write(0x1E4280, 7);
  EXPECT_EQ(now(), frozen + 2);
  // Writing the high register replaces the upper 32 bits of the time.
  f.Write(0x1E4120, 0x12);
  EXPECT_EQ(now() >> 32, 0x12u);
}

TEST(QuarvPortModelTest, RegisterTestRegistersKeepTheirMaskAndVfRegistersAreKept) {
  // The fault key pins bit 0 of 0x3C010, so writing 0xFF reads back 0xFE, while its neighbour
  // 0x3C014 keeps all eight bits.
  nic_test::NicBoard b(Ini("fault_reg_stuck = 0x3C010:0x1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &f = b.Registers(1, 0, 0);
  f.Write(0x38800, 0xFFFFFFFF);
  // Only the bits of this register's mask survive an all-ones write.
  EXPECT_EQ(f.Read(0x38800), 0xF7F20000u);
  f.Write(0x3A000 + 4 * 1535, 0xFFFF);
  // The last entry of this array keeps only its low 8 bits.
  EXPECT_EQ(f.Read(0x3A000 + 4 * 1535), 0xFFu);
  f.Write(0x3C010, 0xFF);
  EXPECT_EQ(f.Read(0x3C010), 0xFEu) << "the stuck bit";
  f.Write(0x3C014, 0xFF);
  EXPECT_EQ(f.Read(0x3C014), 0xFFu);
  f.Write(0x81800 + 4 * 255, 0x80000064);
  EXPECT_EQ(f.Read(0x81800 + 4 * 255), 0x80000064u);
  EXPECT_EQ(b.Counter("nic0.reg.unclaimed"), 0u);
}

}  // namespace
