// The simulated first-generation 10 GbE controller ([nic0] family = tundo): the global and link
// resets, the station address it loads, status and alignment, the EEPROM's pins, the MDIO bus with
// the optics behind it, interrupts, the statistics and the board keys it refuses.
#include "sim/nic/tundo/tundo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::NicRegisterFile;
using sim::Tundo;

// Control 0 bits for the global reset (26) and the link reset (3); kEepromReset is bit 13 of
// control 1.
constexpr uint32_t kGlobalReset = 1u << 26, kLinkReset = 1u << 3, kEepromReset = 1u << 13;
// kLinkUp is read from status, kAligned from XPCSS, kLinkChange from interrupt cause, and
// kAddressValid is the top bit of the receive address high word.
constexpr uint32_t kLinkUp = 0x2, kAligned = 0x1000, kLinkChange = 0x4, kAddressValid = 0x80000000u;
// The EEPROM control pins: with select on, data out reads back set when the part is ready.
constexpr uint32_t kEepromSelect = 0x2, kEepromDataOut = 0x8;
// Set in the MDIO command register while a frame is under way.
constexpr uint32_t kMdioBusy = 0x40000000u;
// All three frame kinds set bit 30, which is the same bit as kMdioBusy, and bits 27:26 pick the
// kind: 0 address, 1 write, 2 read.
constexpr uint32_t kAddressFrame = 0x40000000u, kWriteFrame = 0x44000000u, kReadFrame = 0x48000000u;

// The station address 00:1B:21:AA:BB:CC in words 0-2.
const std::vector<uint16_t> kEeprom = [] {
  // Words past 2 stay 0.
  std::vector<uint16_t> words(Tundo::kEepromWords, 0);
  // Each word is little-endian, so words 0 to 2 give bytes 00 1B 21 AA BB CC; entry 0 then reads
  // low 0xAA211B00 (word1 << 16 | word0) and high 0x8000CCBB (valid bit | word2).
  words[0] = 0x1B00;
  words[1] = 0xAA21;
  words[2] = 0xCCBB;
  return words;
}();

// Every board here carries a 64-word microwire EEPROM, the only kind this family accepts (see
// BoardsTheFamilyRefuses).
std::string Board(const std::string &nic_lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfamily = tundo\n"
         "eeprom_words = 64\neeprom_kind = microwire\n" +
         nic_lines;
}

class TundoBoard : public nic_test::NicBoard {
 public:
  // The EEPROM contents are supplied as the file nic0-eeprom.bin, written as little-endian words.
  explicit TundoBoard(const std::string &ini, const std::vector<uint16_t> &eeprom = kEeprom)
      : NicBoard(ini, {{"nic0-eeprom.bin", nic_test::LittleEndian(eeprom)}}) {}
  NicRegisterFile &Regs() { return Registers(); }
  uint32_t Read(uint32_t offset) { return Regs().Read(offset); }
  void Write(uint32_t offset, uint32_t value) { Regs().Write(offset, value); }

  // One MDIO frame, waited for; the data register afterwards.
  uint32_t Frame(uint32_t command) {
    Write(Tundo::kMdioCommand, command);
    // Advancing by a full frame time clears busy unless fault_mdio_stuck is set.
    Advance(Tundo::kMdioFrameNs);
    return Read(Tundo::kMdioData);
  }
  uint16_t MdioRead(uint32_t port, uint32_t device, uint32_t reg) {
    // The register number goes in bits 15:0, the device in 20:16 and the port from bit 21 up; each
    // access is an address frame followed by a read or write frame.
    uint32_t command = reg | device << 16 | port << 21;
    Frame(command | kAddressFrame);
    // The read frame leaves the value in the upper 16 bits of the data register.
    return static_cast<uint16_t>(Frame(command | kReadFrame) >> 16);
  }
  void MdioWrite(uint32_t port, uint32_t device, uint32_t reg, uint16_t value) {
    uint32_t command = reg | device << 16 | port << 21;
    // The value to write is placed in the low half of the data register before both frames.
    Write(Tundo::kMdioData, value);
    Frame(command | kAddressFrame);
    Frame(command | kWriteFrame);
  }
};

TEST(TundoModelTest, AGlobalResetBringsEveryRegisterBackAndLoadsTheStationAddress) {
  struct Case {
    const char *name;
    const char *board;
    bool stuck;
  };
  for (const Case &c : {Case{"reset completes", "", false}, Case{"reset stuck", "fault_reset_stuck = 1\n", true}}) {
    SCOPED_TRACE(c.name);
    TundoBoard b(Board(c.board));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Read(Tundo::kReceiveAddresses), 0xAA211B00u) << "loaded at power-on";
    EXPECT_EQ(b.Read(Tundo::kReceiveAddresses + 4), 0x8000CCBBu);
    // Registers that a global reset clears; entry 0 low is then reloaded from the EEPROM, and
    // every other register in the list reads 0.
    const uint32_t kept[] = {Tundo::kReceiveAddresses, Tundo::kReceiveAddresses + 8, Tundo::kMulticastTable + 12,
                             Tundo::kVlanTable + 508, Tundo::kLowThreshold, Tundo::kHighThreshold, Tundo::kPauseTime,
                             Tundo::kMacControl, Tundo::kInterruptMaskSet, Tundo::kControl1, Tundo::kMdioData};
    for (uint32_t offset : kept) {
      b.Write(offset, 0x1234);
      EXPECT_EQ(b.Read(offset), 0x1234u) << std::hex << offset;
    }
    b.Write(Tundo::kControl0, 0x00040020);
    EXPECT_EQ(b.Read(Tundo::kControl0), 0x00040020u) << "other bits kept";

    // With the reset bit set, the other bits of this write are not kept, so control 0 reads back
    // as kGlobalReset alone.
    b.Write(Tundo::kControl0, 0x07F40000);
    EXPECT_EQ(b.Read(Tundo::kControl0), kGlobalReset);
    EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
    for (uint32_t offset : kept) {
      uint32_t expected = offset == Tundo::kReceiveAddresses ? 0xAA211B00u : 0;
      EXPECT_EQ(b.Read(offset), expected) << std::hex << offset;
    }
    EXPECT_EQ(b.Read(Tundo::kReceiveAddresses + 4), 0x8000CCBBu);
    // The reset bit clears after kGlobalResetNs; with fault_reset_stuck it stays set however long
    // the test waits.
    b.Advance(Tundo::kGlobalResetNs);
    EXPECT_EQ(b.Read(Tundo::kControl0), c.stuck ? kGlobalReset : 0u);
    b.Advance(100 * Tundo::kGlobalResetNs);
    EXPECT_EQ(b.Read(Tundo::kControl0), c.stuck ? kGlobalReset : 0u);
  }
}

TEST(TundoModelTest, ControlOneReloadsEntryZeroFromTheEeprom) {
  TundoBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(Tundo::kReceiveAddresses, 0x11111111);
  b.Write(Tundo::kReceiveAddresses + 4, 0x2222);
  // The EEPROM reset bit clears within the write, and entry 0 is reloaded over the values just
  // written.
  b.Write(Tundo::kControl1, kEepromReset | 0x1);
  EXPECT_EQ(b.Read(Tundo::kControl1), 0x1u) << "the reload is done at once; other bits kept";
  EXPECT_EQ(b.Read(Tundo::kReceiveAddresses), 0xAA211B00u);
  EXPECT_EQ(b.Read(Tundo::kReceiveAddresses + 4), 0x8000CCBBu);

  // Without a part there is nothing to load: the entry stays empty.
  TundoBoard none("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfamily = tundo\n", {});
  ASSERT_TRUE(none.ok) << none.error;
  none.Write(Tundo::kControl1, kEepromReset);
  EXPECT_EQ(none.Read(Tundo::kReceiveAddresses + 4), 0u);
  EXPECT_EQ(none.Read(Tundo::kEepromControl), 0u);
}

TEST(TundoModelTest, StatusShowsTheLinkAndTheBus) {
  struct Case {
    const char *lines;
    uint32_t status;
  };
  const Case cases[] = {
      {"", kLinkUp},
      {"optics_link = 0\n", 0},
      {"pci_bus = pci66\n", kLinkUp | 0x0800},
      {"pci_bus = pcix66\n", kLinkUp | 0x3000},
      {"pci_bus = pcix100\n", kLinkUp | 0x7000},
      {"pci_bus = pcix133\noptics_link = 0\n", 0xB000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    TundoBoard b(Board(c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Read(Tundo::kStatus), c.status);
    // Writing all ones and then a global reset must change neither the link bit nor the bus bits.
    b.Write(Tundo::kStatus, 0xFFFFFFFF);
    b.Write(Tundo::kControl0, kGlobalReset);
    EXPECT_EQ(b.Read(Tundo::kStatus), c.status) << "read-only, and the same after a global reset";
  }
}

TEST(TundoModelTest, TheLanesAlignWithTheLinkOutsideALinkReset) {
  struct Case {
    const char *lines;
    bool aligned;
  };
  for (const Case &c : {Case{"", true}, Case{"optics_link = 0\n", false}, Case{"fault_lanes_never_align = 1\n", false}}) {
    SCOPED_TRACE(c.lines);
    TundoBoard b(Board(c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Read(Tundo::kXpcss), c.aligned ? kAligned : 0u);
    // 0x80 is written with the link reset to show that the other control 0 bits survive both the
    // reset and its end.
    b.Write(Tundo::kControl0, kLinkReset | 0x80);
    EXPECT_EQ(b.Read(Tundo::kControl0), kLinkReset | 0x80);
    EXPECT_EQ(b.Read(Tundo::kXpcss), 0u);
    // Only the optics_link case starts with 'o' ("" gives '\0' and the fault case 'f'), so only it
    // has no link.
    EXPECT_EQ(b.Read(Tundo::kStatus) & kLinkUp, c.lines[0] == 'o' ? 0u : kLinkUp) << "the link stays";
    // One nanosecond short of kLinkResetNs the lanes are still not aligned; the reset bit clears
    // exactly at kLinkResetNs.
    b.Advance(Tundo::kLinkResetNs - 1);
    EXPECT_EQ(b.Read(Tundo::kXpcss), 0u);
    b.Advance(1);
    EXPECT_EQ(b.Read(Tundo::kControl0), 0x80u);
    EXPECT_EQ(b.Read(Tundo::kXpcss), c.aligned ? kAligned : 0u);
  }
}

TEST(TundoModelTest, TheEepromPinsReachTheMicrowirePartOnly) {
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy part" : "idle part");
    TundoBoard b(Board(busy ? "fault_eeprom_busy = 1\n" : ""));
    ASSERT_TRUE(b.ok) << b.error;
    // No word registers on this family.
    EXPECT_EQ(b.Regs().Find(0x0014), nullptr);
    EXPECT_EQ(b.Regs().Find(0x102C), nullptr);
    EXPECT_EQ(b.Read(Tundo::kEepromControl), 0u);
    // Selected with no command begun, the part shows ready on its data out.
    b.Write(Tundo::kEepromControl, kEepromSelect | kEepromDataOut);
    EXPECT_EQ(b.Read(Tundo::kEepromControl), kEepromSelect | (busy ? 0 : kEepromDataOut));
    // A global reset lets go of the pins.
    b.Write(Tundo::kControl0, kGlobalReset);
    EXPECT_EQ(b.Read(Tundo::kEepromControl), 0u);
  }
}

TEST(TundoModelTest, MdioFramesReachTheOpticsAtPortZero) {
  TundoBoard b(Board("xpak_vendor = AB\n"));
  ASSERT_TRUE(b.ok) << b.error;
  // Busy until the frame is done.
  b.Write(Tundo::kMdioCommand, 0x803A | 1u << 16 | kAddressFrame);
  EXPECT_EQ(b.Read(Tundo::kMdioCommand), 0x803A | 1u << 16 | kMdioBusy);
  b.Advance(Tundo::kMdioFrameNs - 1);
  EXPECT_NE(b.Read(Tundo::kMdioCommand) & kMdioBusy, 0u);
  b.Advance(1);
  EXPECT_EQ(b.Read(Tundo::kMdioCommand), 0x803A | 1u << 16);

  // xpak_vendor is padded with spaces to five registers from 0x803A, one character each.
  const uint16_t vendor[] = {'A', 'B', ' ', ' ', ' '};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(b.MdioRead(0, 1, 0x803A + i), vendor[i]) << i;
  b.MdioWrite(0, 1, 0x803A, 0x5A5A);
  EXPECT_EQ(b.MdioRead(0, 1, 0x803A), 'A') << "the name is read-only";

  b.MdioWrite(0, 3, 0x0007, 0xBEEF);
  b.MdioWrite(0, 4, 0x0007, 0x1234);
  EXPECT_EQ(b.MdioRead(0, 3, 0x0007), 0xBEEF);
  EXPECT_EQ(b.MdioRead(0, 4, 0x0007), 0x1234);
  EXPECT_EQ(b.MdioRead(0, 3, 0x0008), 0) << "never written";
  // Nobody at another port: reads all ones, writes go nowhere.
  b.MdioWrite(5, 3, 0x0007, 0x0001);
  EXPECT_EQ(b.MdioRead(5, 3, 0x0007), 0xFFFF);
  EXPECT_EQ(b.MdioRead(0, 3, 0x0007), 0xBEEF);
  // A go while a frame is under way sends nothing.
  uint64_t writes = b.Counter("nic0.mdio.writes");
  b.Write(Tundo::kMdioCommand, 3u << 16 | kAddressFrame);
  // The second go comes while the first frame is still busy, so it is dropped.
  b.Write(Tundo::kMdioCommand, 3u << 16 | kWriteFrame);
  b.Advance(Tundo::kMdioFrameNs);
  EXPECT_EQ(b.Counter("nic0.mdio.writes"), writes);
  // Reads are 5 + 1 + 3 + 1 + 1 = 11, and writes are the four MdioWrites; the port-5 frames are
  // counted although nothing answers them.
  EXPECT_EQ(b.Counter("nic0.mdio.reads"), 11u);
  EXPECT_EQ(b.Counter("nic0.mdio.writes"), 4u);
  // A global reset of the controller leaves the optics alone.
  b.Write(Tundo::kControl0, kGlobalReset);
  EXPECT_EQ(b.MdioRead(0, 4, 0x0007), 0x1234);
}

TEST(TundoModelTest, AStuckBusNeverFinishesAFrame) {
  TundoBoard b(Board("fault_mdio_stuck = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Write(Tundo::kMdioCommand, 0x803A | 1u << 16 | kAddressFrame);
  // Under fault_mdio_stuck busy never clears, the data register stays 0, and no read is counted.
  b.Advance(1000 * Tundo::kMdioFrameNs);
  EXPECT_NE(b.Read(Tundo::kMdioCommand) & kMdioBusy, 0u);
  EXPECT_EQ(b.MdioRead(0, 1, 0x803A), 0);
  EXPECT_EQ(b.Counter("nic0.mdio.reads"), 0u);
}

TEST(TundoModelTest, AnOpticsResetDropsTheLinkForAWhile) {
  TundoBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Read(Tundo::kInterruptCause), 0u);
  // Bit 15 of device 1 register 0 starts an optics reset; bit 6 (0x40) is written alongside to
  // show it survives.
  b.MdioWrite(0, 1, 0, 0x8040);
  EXPECT_EQ(b.Counter("nic0.optics.resets"), 1u);
  EXPECT_EQ(b.MdioRead(0, 1, 0) & 0x8000, 0x8000);
  EXPECT_EQ(b.Read(Tundo::kStatus) & kLinkUp, 0u);
  EXPECT_EQ(b.Read(Tundo::kXpcss), 0u);
  // Losing the link raises link change in interrupt cause, and reading the register clears it.
  EXPECT_EQ(b.Read(Tundo::kInterruptCause), kLinkChange);
  EXPECT_EQ(b.Read(Tundo::kInterruptCause), 0u) << "cleared by the read";
  b.Advance(Tundo::kOpticsResetNs);
  EXPECT_EQ(b.MdioRead(0, 1, 0), 0x0040) << "the reset bit clears, the others stay";
  EXPECT_EQ(b.Read(Tundo::kStatus) & kLinkUp, kLinkUp);
  EXPECT_EQ(b.Read(Tundo::kInterruptCause), kLinkChange) << "the link came back";

  // Without a link partner nothing changes on the link.
  TundoBoard dark(Board("optics_link = 0\n"));
  ASSERT_TRUE(dark.ok) << dark.error;
  // Without a link partner the link is already down, so the reset raises no link change, though it
  // is still counted.
  dark.MdioWrite(0, 1, 0, 0x8000);
  dark.Advance(Tundo::kOpticsResetNs);
  EXPECT_EQ(dark.Read(Tundo::kInterruptCause), 0u);
  EXPECT_EQ(dark.Counter("nic0.optics.resets"), 1u);
}

TEST(TundoModelTest, TheInterruptMaskIsSetAndClearedByItsTwoRegisters) {
  TundoBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  // Writes to the set register OR bits into the mask; writes to the clear register remove bits,
  // and the clear register itself reads 0.
  b.Write(Tundo::kInterruptMaskSet, 0x0F);
  b.Write(Tundo::kInterruptMaskSet, 0x30);
  EXPECT_EQ(b.Read(Tundo::kInterruptMaskSet), 0x3Fu);
  b.Write(Tundo::kInterruptMaskClear, 0x05);
  EXPECT_EQ(b.Read(Tundo::kInterruptMaskSet), 0x3Au);
  EXPECT_EQ(b.Read(Tundo::kInterruptMaskClear), 0u);
  b.Write(Tundo::kInterruptMaskClear, 0xFFFFFFFF);
  EXPECT_EQ(b.Read(Tundo::kInterruptMaskSet), 0u);
}

TEST(TundoModelTest, TheStatisticsClearOnReadAndTheLinkFaultsGrowByTheRate) {
  TundoBoard b(Board("link_fault_rate = 5\n"));
  ASSERT_TRUE(b.ok) << b.error;
  std::vector<uint32_t> statistics;
  // Only offsets with a register are collected; the checked indices pin the gaps, for example
  // index 45 at 0x2150 followed by index 46 at 0x2170.
  for (uint32_t offset = 0x2000; offset <= 0x21D8; offset += 4)
    if (b.Regs().Find(offset)) statistics.push_back(offset);
  ASSERT_EQ(statistics.size(), Tundo::kStatisticsRegisters);
  EXPECT_EQ(statistics[19], 0x2050u);
  EXPECT_EQ(statistics[26], 0x2100u);
  EXPECT_EQ(statistics[45], 0x2150u);
  EXPECT_EQ(statistics[46], 0x2170u);
  EXPECT_EQ(statistics[59], 0x21D8u);

  // Link faults grow by link_fault_rate per 1,000,000 ns: 3,000,000 ns at a rate of 5 gives 15.
  b.Advance(3000000);
  EXPECT_EQ(b.Read(Tundo::kLinkFaultsB), 15u);
  EXPECT_EQ(b.Read(Tundo::kLinkFaultsB), 0u);
  b.Advance(2000000);
  // A was never read, so it has 5 ms * 5 = 25; B was cleared 2 ms ago, so it has 10.
  EXPECT_EQ(b.Read(Tundo::kLinkFaultsA), 25u);
  EXPECT_EQ(b.Read(Tundo::kLinkFaultsB), 10u);
  for (uint32_t offset : statistics) {
    if (offset != Tundo::kLinkFaultsA && offset != Tundo::kLinkFaultsB) {
      EXPECT_EQ(b.Read(offset), 0u) << std::hex << offset;
    }
  }
  // A global reset clears them and counts from there.
  b.Advance(1500000);
  // The reset drops the 1.5 ms counted since the last read and restarts the count, so half a
  // millisecond after it A is 0, and a whole one after it A is 5.
  b.Write(Tundo::kControl0, kGlobalReset);
  b.Advance(500000);
  EXPECT_EQ(b.Read(Tundo::kLinkFaultsA), 0u);
  b.Advance(500000);
  EXPECT_EQ(b.Read(Tundo::kLinkFaultsA), 5u);
}

TEST(TundoModelTest, BoardsTheFamilyRefuses) {
  struct Case {
    const char *name;
    std::string ini;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"with a gigabit personality", Board("gigabit = pcie\n"), {"family = tundo", "gigabit = pcie"}},
      {"a six-character vendor", Board("xpak_vendor = BRENZX\n"), {"xpak_vendor must be at most 5 characters"}},
      {"an unknown bus", Board("pci_bus = pcie\n"), {"pci_bus must be"}},
      {"an SPI part", "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfamily = tundo\n"
                      "eeprom_words = 64\n",
       {"eeprom_words", "64-word microwire EEPROM"}},
      {"a 256-word part", "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfamily = tundo\n"
                          "eeprom_words = 256\neeprom_kind = microwire\n",
       {"64-word microwire EEPROM"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nic_test::NicBoard b(c.ini);
    EXPECT_FALSE(b.ok);
    for (const std::string &text : c.said) EXPECT_NE(b.error.find(text), std::string::npos) << b.error;
  }
}

}  // namespace
