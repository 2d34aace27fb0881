// The register path: offset translation of the oldest MAC, configuration words, the
// memory-write-and-invalidate bit, the I/O BAR pair and the lenient software flag.
#include <gtest/gtest.h>

#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/pci_location.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// Type 1 (and type 0) moves known register bases to their old locations. An offset missing from
// the table, such as 0x5404, passes through unchanged, and the two thresholds swap places. Types 2
// and 29 keep every offset.
TEST(GavraTranslationTest, OldestMacOffsets) {
  struct Case {
    const char *name;
    uint32_t type;
    uint32_t offset;
    uint32_t used;
  } cases[] = {
      {"receive addresses", 1, 0x5400, 0x0040},     {"not in the table", 1, 0x5404, 0x5404},
      {"multicast table", 1, 0x5200, 0x0200},       {"VLAN table", 1, 0x5600, 0x0600},
      {"low threshold swapped", 1, 0x2160, 0x0168}, {"high threshold swapped", 1, 0x2168, 0x0160},
      {"receive FIFO head", 1, 0x2410, 0x8000},     {"transmit delay", 1, 0x3820, 0x0440},
      {"type not yet known", 0, 0x5400, 0x0040},    {"type 2 keeps offsets", 2, 0x2160, 0x2160},
      {"type 29 keeps offsets", 29, 0x5400, 0x5400},
  };
  for (const Case &c : cases) {
    // The record is zeroed so that only mac.type affects the translation.
    gavra_hw hw{};
    hw.mac.type = (gavra_mac_type)c.type;
    EXPECT_EQ(gavra_register_offset(&hw, c.offset), c.used) << c.name;
  }
}

class GavraOsdepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<GavraBoard>(gavra_test::NicBoard());
    ASSERT_TRUE(board_->ok()) << board_->error();
    hw_ = board_->hw.get();
    // The location is kept so the tests can read configuration space directly and compare it with
    // what the accessors return.
    location_ = board_->handle->DeviceLocation;
  }
  std::unique_ptr<GavraBoard> board_;
  gavra_hw *hw_ = nullptr;
  AdlDeviceLocation location_{};
};

TEST_F(GavraOsdepTest, ArraysTranslateTheirBaseOnly) {
  hw_->mac.type = gavra_gvdo;
  // The third argument is added in bytes: 2 * 8 + 4 = 20 is the high dword of entry 2, at 0x5400 +
  // 0x14 = 0x5414.
  gavra_write_reg_array(hw_, GAVRA_RA, 2 * 8 + 4, 0x1234);
  EXPECT_EQ(board_->Bar0(0x5414), 0x1234u);
  board_.reset();
  board_ = std::make_unique<GavraBoard>(gavra_test::NicBoard("first_gen"));
  ASSERT_TRUE(board_->ok()) << board_->error();
  hw_ = board_->hw.get();
  hw_->mac.type = gavra_gvci;
  // Only the base is translated, 0x5400 to 0x40, before the 20 bytes are added. Translating the
  // sum 0x5414 would leave it unchanged, because it is not in the table.
  gavra_write_reg_array(hw_, GAVRA_RA, 2 * 8 + 4, 0x8000BEEF);
  EXPECT_EQ(board_->Bar0(0x40 + 16 + 4), 0x8000BEEFu);
  auto writes = board_->TakeAccesses();
  ASSERT_EQ(writes.size(), 1u);
  // One register access, at 0x40 + 20 = 0x54.
  EXPECT_EQ(writes[0].offset, 0x54u);
}

TEST_F(GavraOsdepTest, ConfigurationWordsByHalf) {
  uint32_t dword8 = 0, dword12 = 0;
  // The second argument is a dword index, so 2 and 3 are configuration offsets 8 and 12.
  AdlOsReadPciConfig32(location_, 2, &dword8);
  AdlOsReadPciConfig32(location_, 3, &dword12);
  uint16_t value = 0;
  gavra_read_pci_cfg(hw_, 8, &value);
  EXPECT_EQ(value, (uint16_t)dword8);
  gavra_read_pci_cfg(hw_, 14, &value);
  // Offset 14 is the upper half of the dword at 12.
  EXPECT_EQ(value, (uint16_t)(dword12 >> 16));
  value = 0x5A5A;
  // value is preset so that a read that does nothing leaves a visible mark.
  gavra_read_pci_cfg(hw_, 258, &value);
  EXPECT_EQ(value, 0x5A5A) << "nothing above 256 is read";
  uint16_t line = 0x0A;
  EXPECT_EQ(gavra_write_pci_cfg(hw_, 0x3C, &line), 0);
  gavra_read_pci_cfg(hw_, 0x3C, &value);
  EXPECT_EQ(value & 0xFF, 0x0A);
}

TEST_F(GavraOsdepTest, WriteAndInvalidateFollowsTheSavedCommandWord) {
  uint16_t command = 0;
  gavra_read_pci_cfg(hw_, GAVRA_PCI_COMMAND_REGISTER, &command);
  // The saved word differs from the live command word, so any write from it shows up.
  hw_->bus.saved_pci_command = 0x0117;
  gavra_pci_clear_mwi(hw_);
  uint16_t after = 0;
  gavra_read_pci_cfg(hw_, GAVRA_PCI_COMMAND_REGISTER, &after);
  EXPECT_EQ(after, command) << "without init flag 0x8000000 nothing is written";
  board_->handle->InitFlags = 0x08000000;
  gavra_pci_clear_mwi(hw_);
  gavra_read_pci_cfg(hw_, GAVRA_PCI_COMMAND_REGISTER, &after);
  // 0x0117 without the write-and-invalidate bit 0x10 is 0x0107; the write comes from the saved
  // word, not the live one.
  EXPECT_EQ(after, 0x0107);
  // The simulated function has no write-and-invalidate bit (a PCI Express function hardwires it
  // to 0): the set shows by the other bits it writes from the saved word.
  hw_->bus.saved_pci_command = 0x0106;
  gavra_pci_set_mwi(hw_);
  gavra_read_pci_cfg(hw_, GAVRA_PCI_COMMAND_REGISTER, &after);
  EXPECT_EQ(after, 0x0106);
  EXPECT_EQ(hw_->bus.saved_pci_command, 0x0106) << "the saved word stays";
  uint16_t link = 0x77;
  // The capability read returns 1 and leaves link unchanged.
  EXPECT_EQ(gavra_read_pcie_cap_reg(hw_, 0x12, &link), 1);
  EXPECT_EQ(link, 0x77);
}

TEST_F(GavraOsdepTest, LenientAcquireGivesUpAfterAHundredMillisecondsWithoutWriting) {
  // The flag is already set, so the acquire has to wait it out.
  board_->SetBar0(GAVRA_EXTCNF_CTRL, GAVRA_EXTCNF_CTRL_SWFLAG);
  board_->TakeAccesses();
  uint64_t start = board_->NowUs();
  EXPECT_EQ(gavra_acquire_swflag_oxalan_zr(hw_), 0);
  uint64_t elapsed = board_->NowUs() - start;
  // Giving up takes between 100 and 110 ms of simulated time, and the 100 accesses in that time
  // are all reads.
  EXPECT_GE(elapsed, 100000u);
  EXPECT_LT(elapsed, 110000u);
  EXPECT_EQ(board_->Writes(), 0u);
  EXPECT_EQ(board_->TakeAccesses().size(), 100u);
  EXPECT_NE(board_->Log().find("gavra_acquire_swflag_oxalan_zr: SW/FW/HW has locked the resource for too long, "
                               "ignoring. Flag is set, leaving it set.\n"),
            std::string::npos);
  // A free flag is taken; the release clears only the flag.
  board_->SetBar0(GAVRA_EXTCNF_CTRL, 0x101);
  EXPECT_EQ(gavra_acquire_swflag_oxalan_zr(hw_), 0);
  // The acquire adds 0x20 (0x101 to 0x121), and the release removes just that bit, keeping the
  // 0x101 it found.
  EXPECT_EQ(board_->Bar0(GAVRA_EXTCNF_CTRL), 0x121u);
  EXPECT_EQ(gavra_release_swflag_oxalan_zr(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_EXTCNF_CTRL), 0x101u);
}

TEST_F(GavraOsdepTest, IoPairReachesTheRegistersAndRefusesWhatItCannot) {
  EXPECT_EQ(gavra_write_reg_io(board_->handle, 0x5400, 0xA1B2C3D4), 0);
  EXPECT_EQ(gavra_read_reg_io(board_->handle, 0x5400), 0xA1B2C3D4u);
  uint32_t value = 0x11111111;
  // The port call counts are taken first, so a refused offset can be shown to reach no port.
  uint64_t port_writes = board_->board.firmware().Calls("PciIo.Io.Write");
  uint64_t port_reads = board_->board.firmware().Calls("PciIo.Io.Read");
  EXPECT_EQ(_AdlGavraReadMacRegister32Io(board_->handle, 0x20000, &value), 0xC86A2006u);
  EXPECT_EQ(_AdlGavraWriteMacRegister32Io(board_->handle, 0x20000, 1), 0xC86A2006u);
  EXPECT_EQ(value, 0x11111111u);
  EXPECT_EQ(board_->board.firmware().Calls("PciIo.Io.Write"), port_writes) << "no port was touched";
  EXPECT_EQ(board_->board.firmware().Calls("PciIo.Io.Read"), port_reads);
  // 0x1FFFC is the highest offset accepted and 0x20000 the first refused.
  EXPECT_EQ(_AdlGavraReadMacRegister32Io(board_->handle, 0x1FFFC, &value), 0u);
  // A null value pointer returns 1.
  EXPECT_EQ(_AdlGavraReadMacRegister32Io(board_->handle, 0x10, nullptr), 1u);
  EXPECT_EQ(_AdlGavraReadMacRegister32Io(nullptr, 0x10, &value), 0xC86A2001u);
  EXPECT_EQ(_AdlGavraWriteMacRegister32Io(nullptr, 0x10, 1), 0xC86A2001u);
  // With no I/O base, both directions refuse with 0xC86A8002, and the plain read returns 0.
  board_->handle->IoBase = 0;
  EXPECT_EQ(_AdlGavraReadMacRegister32Io(board_->handle, 0x10, &value), 0xC86A8002u);
  EXPECT_EQ(_AdlGavraWriteMacRegister32Io(board_->handle, 0x10, 1), 0xC86A8002u);
  EXPECT_EQ(gavra_read_reg_io(board_->handle, 0x10), 0u);
}

// The plain port write answers in the controller code's own numbers: 0 when the write went out,
// the configuration error when the firmware refused it (then nothing reached the register).
TEST_F(GavraOsdepTest, PortWriteAnswersSuccessOrTheConfigurationError) {
  // io_base is the address port and io_base + 4 the data port. Writing 0x5400 to the first and
  // then data to the second reaches register 0x5400.
  const uint16_t address = hw_->io_base, data = static_cast<uint16_t>(hw_->io_base + 4);
  EXPECT_EQ(gavra_io_write(hw_, address, 0x5400), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_io_write(hw_, data, 0xCAFEF00D), GAVRA_SUCCESS);
  EXPECT_EQ(board_->Bar0(0x5400), 0xCAFEF00Du);
  EXPECT_EQ(gavra_io_read(hw_, data), 0xCAFEF00Du);
  board_->board.firmware().InjectFailure("PciIo.Io.Write", EFI_DEVICE_ERROR);
  EXPECT_EQ(gavra_io_write(hw_, data, 0x12345678), GAVRA_ERR_CONFIG);
  // The refused write leaves the register as it was.
  EXPECT_EQ(board_->Bar0(0x5400), 0xCAFEF00Du);
}

TEST_F(GavraOsdepTest, FlashWindowAccessorsReachTheWindow) {
  // The MSI-X BAR stands in for a flash-register window: any mapped memory of the adapter.
  uint64_t base = 0xF7E20000;
  gavra_write_flash_reg32(board_->handle, base, 8, 0x11223344);
  EXPECT_EQ(gavra_read_flash_reg32(board_->handle, base, 8), 0x11223344u);
  // The bytes are little-endian. The 16-bit read at 10 gives the upper half 0x1122, and the byte
  // at 9 is 0x33.
  EXPECT_EQ(gavra_read_flash_reg16(board_->handle, base, 10), 0x1122u);
  EXPECT_EQ(gavra_read_flash_reg8(board_->handle, base, 9), 0x33u);
  gavra_write_flash_reg16(board_->handle, base, 8, 0xBEEF);
  gavra_write_flash_reg8(board_->handle, base, 11, 0x55);
  // 0x11223344 becomes 0x1122BEEF after the 16-bit write at 8, then 0x5522BEEF after byte 11 is
  // set to 0x55.
  EXPECT_EQ(gavra_read_flash_reg32(board_->handle, base, 8), 0x5522BEEFu);
}

}  // namespace
