// The queue-pair 10 GbE controller's MDIO master, PHYs and lanes, driven at register level.
#include "sim/nic/sepra/sepra_phy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/nic/sepra/sepra_controller.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using nic_test::NicBoard;
using sim::NicRegisterFile;
using sim::Sepra;
using sim::SepraPhys;

// One millisecond of board time, counted in nanoseconds.
constexpr uint64_t kMs = 1000000;

// Builds the board text for nic0 as a two-function sepra controller whose PHYs start at MDIO
// address 2; each test's own keys are appended after these fixed lines.
std::string Board(const std::string &lines) {
  return "[nic0]\npresent = 1\nvendor_id = 0x1678\ndevice_id = 0x0110\nfamily = sepra\nfunctions = 2\n"
         "eeprom_words = 1024\nphy_addr = 2\n" +
         lines;
}

// The indirect window takes two steps: the address write picks the register and the data read that
// follows returns it, so the address must be written first.
uint32_t ReadIndirect(NicRegisterFile &r, uint32_t address) {
  r.Write(Sepra::kIndirectAddress, address);
  return r.Read(Sepra::kIndirectData);
}

// Writes use the same window: the address goes first, then the value lands in the register it
// selects.
void WriteIndirect(NicRegisterFile &r, uint32_t address, uint32_t value) {
  r.Write(Sepra::kIndirectAddress, address);
  r.Write(Sepra::kIndirectData, value);
}

// Packs one clause-45 frame: op from bit 28, PHY address from bit 23, device from bit 18, bit 17
// always set, and the register or data in the low 16 bits. Fields are not masked, so address and
// device must stay below 32. Example: C45(0, 2, 1, 2) = 0x01000000 | 0x40000 | 0x20000 | 2 =
// 0x01060002. The helpers below use op 0 to set the register, 1 to write and 3 to read.
uint32_t C45(uint32_t op, uint32_t address, uint32_t device, uint32_t data) {
  return op << 28 | address << 23 | device << 18 | 0x20000 | data;
}

// One clause-45 frame and its done bit; false when the bit never came.
bool Frame(NicBoard &b, NicRegisterFile &r, uint32_t frame) {
  WriteIndirect(r, SepraPhys::kFrame, frame);
  // Waiting exactly kDoneNs is enough: the first test shows the bit sets at that moment and not
  // one nanosecond earlier.
  b.Advance(SepraPhys::kDoneNs);
  if ((ReadIndirect(r, SepraPhys::kDoneStatus) & SepraPhys::kDone) == 0) return false;
  // Writing the bit back clears it, so the next frame's check cannot see this frame's done bit.
  WriteIndirect(r, SepraPhys::kDoneStatus, SepraPhys::kDone);
  return true;
}

// A read takes two frames: an address frame names the register, then a read frame makes the PHY
// leave its answer in the low 16 bits of kFrame. A missing PHY answers 0xFFFF.
uint16_t Read45(NicBoard &b, NicRegisterFile &r, uint32_t address, uint32_t device, uint32_t reg) {
  EXPECT_TRUE(Frame(b, r, C45(0, address, device, reg)));
  EXPECT_TRUE(Frame(b, r, C45(3, address, device, 0)));
  return static_cast<uint16_t>(ReadIndirect(r, SepraPhys::kFrame));
}

// A write is likewise an address frame followed by a write frame carrying the value.
void Write45(NicBoard &b, NicRegisterFile &r, uint32_t address, uint32_t device, uint32_t reg, uint16_t value) {
  EXPECT_TRUE(Frame(b, r, C45(0, address, device, reg)));
  EXPECT_TRUE(Frame(b, r, C45(1, address, device, value)));
}

TEST(SepraPhyTest, TheDoneBitSetsFiveMicrosecondsAfterAClause45FrameAndClearsOnOne) {
  NicBoard b(Board("phy_id = 0x01234567\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  // A single address frame; its done bit must appear at kDoneNs and not before.
  WriteIndirect(r, SepraPhys::kFrame, C45(0, 2, 1, 2));
  b.Advance(SepraPhys::kDoneNs - 1);
  EXPECT_EQ(ReadIndirect(r, SepraPhys::kDoneStatus) & 1, 0u);
  b.Advance(1);
  EXPECT_EQ(ReadIndirect(r, SepraPhys::kDoneStatus) & 1, 1u);
  WriteIndirect(r, SepraPhys::kDoneStatus, 0);
  EXPECT_EQ(ReadIndirect(r, SepraPhys::kDoneStatus) & 1, 1u) << "a 0 leaves it";
  WriteIndirect(r, SepraPhys::kDoneStatus, 1);
  EXPECT_EQ(ReadIndirect(r, SepraPhys::kDoneStatus) & 1, 0u);

  // The PHY ID comes in halves: register 2 holds 0x0123 and register 3 holds 0x4567 of phy_id
  // 0x01234567.
  EXPECT_EQ(Read45(b, r, 2, 1, 2), 0x0123u);
  EXPECT_EQ(Read45(b, r, 3, 1, 3), 0x4567u) << "port 1's PHY at phy_addr | 1";
  EXPECT_EQ(Read45(b, r, 5, 1, 3), 0xFFFFu) << "nobody there";
  // One raw frame plus two frames for each of the three Read45 calls: 1 + 3 × 2 = 7.
  EXPECT_EQ(b.Counter("nic0.mdio.frames"), 7u);

  // With this fault the done bit never sets, so Frame gives up after one wait and returns false.
  NicBoard never(Board("fault_mdio_never_done = 1\n"));
  ASSERT_TRUE(never.ok) << never.error;
  EXPECT_FALSE(Frame(never, never.Registers(), C45(0, 2, 1, 2)));
}

TEST(SepraPhyTest, TheFirmwareRunsOnceStartedAndReportsItsStatusAndLink) {
  struct Case {
    const char *name;
    std::string lines;
    bool runs;
    uint16_t status;  // 3.0xD7FD 100 ms after the start
    bool link;
  };
  const Case cases[] = {
      {"a wire", "link_partner = 0x20\nphy_speed = 1000\n", true, 0x70, true},
      {"no wire", "link_partner = 0\n", true, 0x30, false},
      {"the plug is a wire", "link_partner = 0\nloopback_plug = 1\nphy_speed = 1000\n", true, 0x70, true},
      {"status low", "link_partner = 0x20\nfault_phy_status_low = 1\n", true, 0x10, false},
      {"no heartbeat", "link_partner = 0x20\nfault_phy_no_heartbeat = 1\n", false, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NicBoard b(Board(c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &r = b.Registers();
    // Writing 2 to 1.0xC300 starts the firmware of the PHY at address 2 only.
    Write45(b, r, 2, 1, 0xC300, 2);
    EXPECT_EQ(b.Counter("nic0.phy.fw_starts"), 1u) << "2 over the 0 a PHY starts with";
    EXPECT_EQ(Read45(b, r, 2, 3, 0xD7FD), 0u) << "not yet";
    // 3.0xD7EE is a heartbeat: running firmware adds one per millisecond, so 100 over the next 100
    // ms, and stopped firmware adds none.
    const uint16_t beat = Read45(b, r, 2, 3, 0xD7EE);
    b.Advance(100 * kMs);
    EXPECT_EQ(Read45(b, r, 2, 3, 0xD7EE) - beat, c.runs ? 100 : 0);
    EXPECT_EQ(Read45(b, r, 2, 3, 0xD7FD), c.status);
    // Link shows as bit 15 of 3.0x21 and as 0x03 in 7.0x30.
    EXPECT_EQ(Read45(b, r, 2, 3, 0x21) >> 15, c.link ? 1u : 0u);
    EXPECT_EQ(Read45(b, r, 2, 7, 0x30), c.link ? 0x03u : 0u);
    EXPECT_EQ(Read45(b, r, 3, 3, 0xD7FD), 0u) << "port 1's PHY was not started";

    // A PHY reset stops the firmware; the next 0 then 2 starts it again.
    Write45(b, r, 2, 1, 0, 0x8000);
    EXPECT_EQ(Read45(b, r, 2, 1, 0), 0u) << "the reset bit clears itself";
    EXPECT_EQ(Read45(b, r, 2, 3, 0xD7FD), 0u);
    Write45(b, r, 2, 1, 0xC300, 0);
    Write45(b, r, 2, 1, 0xC300, 2);
    // fw_starts counts starts across the reset, so it now reads 2.
    EXPECT_EQ(b.Counter("nic0.phy.fw_starts"), 2u);
  }
}

TEST(SepraPhyTest, LanesAndThePortLinkBitFollowTheWire) {
  struct Case {
    const char *name;
    std::string lines;
    bool up;
  };
  const Case cases[] = {
      {"a partner", "link_partner = 0x20\n", true},
      {"the plug", "link_partner = 0\nloopback_plug = 1\n", true},
      {"no wire", "link_partner = 0\n", false},
      {"lanes down", "link_partner = 0x20\nfault_lanes_down = 1\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NicBoard b(Board(c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    NicRegisterFile &r = b.Registers();
    // Seeds 0x2A00 and 0x2210 with low bits, to show that the link bits are ORed onto what was
    // written rather than replacing it.
    WriteIndirect(r, 0x2A00, 0x5);
    WriteIndirect(r, 0x2210, 0x3C1);
    // When the link is up, both blocks report 0x0F0F0000 in their first word and 0xF at offset
    // 0xC, and 0x2210 gains bit 15 (0x3C1 | 0x8000 = 0x83C1). When it is down, each reads only
    // what was written, or 0 where nothing was.
    EXPECT_EQ(ReadIndirect(r, 0x2800), c.up ? 0x0F0F0000u : 0u);
    EXPECT_EQ(ReadIndirect(r, 0x2A00), c.up ? 0x0F0F0005u : 0x5u) << "the other bits are kept";
    EXPECT_EQ(ReadIndirect(r, 0x280C), c.up ? 0xFu : 0u);
    EXPECT_EQ(ReadIndirect(r, 0x2A0C), c.up ? 0xFu : 0u);
    EXPECT_EQ(ReadIndirect(r, 0x2210), c.up ? 0x83C1u : 0x3C1u);
  }
}

TEST(SepraPhyTest, Clause22FramesReachTheGigabitPhyAndLeaveTheirDataInTheFrameRegister) {
  NicBoard b(Board("phy_kind = c22\nphy_id = 0x01410CC2\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  // Op 6 reads clause-22 register 2 of the PHY at address 3. The answer is in kFrame at once, with
  // no clock advance, and it is 0x0141, the high half of phy_id.
  WriteIndirect(r, SepraPhys::kFrame, 0x60000000u | 3u << 23 | 2u << 18 | 0x20000);
  EXPECT_EQ(ReadIndirect(r, SepraPhys::kFrame) & 0xFFFF, 0x0141u) << "port 1's PHY, register 2";
  // Op 5 writes 0x01E1 to register 4 of the PHY at address 2, and op 6 then reads it back.
  WriteIndirect(r, SepraPhys::kFrame, 0x50000000u | 2u << 23 | 4u << 18 | 0x20000 | 0x01E1);
  WriteIndirect(r, SepraPhys::kFrame, 0x60000000u | 2u << 23 | 4u << 18 | 0x20000);
  EXPECT_EQ(ReadIndirect(r, SepraPhys::kFrame) & 0xFFFF, 0x01E1u);
  EXPECT_EQ(ReadIndirect(r, SepraPhys::kDoneStatus) & 1, 0u) << "clause 22 has no done bit";
  // A clause-45 frame still gets its done bit here, but no PHY answers it.
  EXPECT_EQ(Read45(b, r, 2, 1, 2), 0xFFFFu) << "clause 45 reaches nothing";
}

TEST(SepraPhyTest, TheLogKeepsEveryDataFrameInOrder) {
  NicBoard b(Board(""));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  // Write45 and Read45 send four frames, but only the write and read frames are logged, hence two
  // entries.
  Write45(b, r, 3, 1, 0xC316, 10);
  (void)Read45(b, r, 3, 1, 0xC316);
  std::vector<sim::SepraPhyAccess> log;
  ASSERT_TRUE(sim::SepraPhyLog(b.board.machine(), 0, &log));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].write);
  EXPECT_EQ(log[0].address, 3u);
  EXPECT_EQ(log[0].device, 1u);
  EXPECT_EQ(log[0].reg, 0xC316u);
  EXPECT_EQ(log[0].value, 10u);
  EXPECT_FALSE(log[1].write);
  EXPECT_EQ(log[1].value, 10u) << "other registers keep what is written";
}

}  // namespace
