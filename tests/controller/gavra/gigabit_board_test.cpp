// The controller code on the simulated gigabit MAC: MAC types and set-up on each kind of board,
// and the paths that wait on the hardware, each under its fault.
#include <gtest/gtest.h>

#include <string>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

class GavraPersonalityTest : public ::testing::TestWithParam<const char *> {};

// Each personality runs the same checks; only the board text differs, while the record's device
// IDs are set by hand.
TEST_P(GavraPersonalityTest, MacTypesAndSetUp) {
  GavraBoard board(gavra_test::NicBoard(GetParam()));
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  struct Case {
    uint16_t device_id;
    int32_t status;
    uint32_t type;
  } cases[] = {{0x1000, 0, 1}, {0x1F45, 0, 29}, {0x10BE, -5, 29}};
  for (const Case &c : cases) {
    hw->device_id = c.device_id;
    EXPECT_EQ(gavra_set_mac_type(hw), c.status) << std::hex << c.device_id;
    EXPECT_EQ(hw->mac.type, c.type) << std::hex << c.device_id;
  }
  hw->device_id = 0x1F45;
  // A zero reg_base makes set-up fail with GAVRA_ERR_CONFIG and the logged text. It must be put
  // back before any later call reaches the registers.
  hw->reg_base = 0;
  EXPECT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_ERR_CONFIG);
  EXPECT_NE(board.Log().find("gavra_setup_init_funcs: ERROR: Registers not mapped\n"), std::string::npos);
  hw->reg_base = board.handle->RegisterBase;
  EXPECT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
  // The generic tables work on this controller's layout.
  hw->device_id = std::string(GetParam()) == "first_gen" ? 0x1000 : 0x1F45;
  // The device ID is chosen per personality so set-up picks the table that matches the board's
  // register layout.
  ASSERT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
  // The record starts zero-filled, so the receive-address count is given before the table is
  // written.
  hw->mac.receive_address_count = 16;
  uint8_t addr[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  gavra_rar_set(hw, addr, 3);
  // Entries are 8 bytes apart. For the gvci layout, entry 3 is 0x40 + 3 × 8 = 0x58; otherwise it
  // is 0x5400 + 3 × 8 = 0x5418.
  uint32_t entry3 = hw->mac.type == gavra_gvci ? 0x0058 : 0x5418;
  // Bytes 00 1B 21 3C pack little-endian into the low word 0x3C211B00. The high word holds 4D 5E
  // as 0x5E4D, with bit 31 set on top.
  EXPECT_EQ(board.Bar0(entry3), 0x3C211B00u);
  EXPECT_EQ(board.Bar0(entry3 + 4), 0x80005E4Du);
  uint8_t read_back[6] = {};
  // Entry 0 is written so gavra_read_mac_addr finds the address there and fills both the current
  // and the permanent address from it.
  gavra_rar_set(hw, addr, 0);
  EXPECT_EQ(gavra_read_mac_addr(hw), 0);
  gavra_get_mac_addr(hw, read_back);
  EXPECT_EQ(std::memcmp(read_back, addr, 6), 0);
  EXPECT_EQ(std::memcmp(hw->mac.permanent_addr, addr, 6), 0);
}

// The parameter text also names each instance, for example
// Boards/GavraPersonalityTest.MacTypesAndSetUp/server.
INSTANTIATE_TEST_SUITE_P(Boards, GavraPersonalityTest, ::testing::Values("pcie", "server", "first_gen"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// A board of one personality with one fault key set, and the record's MAC type.
std::unique_ptr<GavraBoard> FaultBoard(const std::string &personality, const std::string &fault,
                                       uint16_t device_id) {
  // A non-empty fault key becomes one "key = 1" line under [nic0]; an empty one gives a plain
  // board.
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard(personality, fault.empty() ? "" : fault + " = 1\n"));
  // A failed board may have no hw record, so it is returned untouched and the caller's ASSERT
  // reports error().
  if (!board->ok()) return board;
  board->hw->device_id = device_id;
  gavra_set_mac_type(board->hw.get());
  // The semaphore wait below counts its reads from this word size.
  board->hw->nvm.word_size = 64;
  board->hw->bus.type = GAVRA_BUS_TYPE_PCI_EXPRESS;
  return board;
}

TEST(GavraHardwareWaitTest, SemaphoreTakenAndGivenBack) {
  auto board = FaultBoard("server", "", 0x1F45);
  ASSERT_TRUE(board->ok()) << board->error();
  EXPECT_EQ(gavra_get_hw_semaphore_generic(board->hw.get()), 0);
  EXPECT_EQ(board->Bar0(GAVRA_SWSM) & 0x3u, 0x3u) << "both bits are ours";
  gavra_put_hw_semaphore_generic(board->hw.get());
  // The semaphore is released here, and the check expects SWSM to read back as zero.
  EXPECT_EQ(board->Bar0(GAVRA_SWSM), 0u) << "free again (this read takes SMBI once more)";
}

TEST(GavraHardwareWaitTest, StuckSmbiFailsTheSemaphore) {
  auto board = FaultBoard("server", "fault_smbi_stuck", 0x1F45);
  ASSERT_TRUE(board->ok()) << board->error();
  uint64_t start = board->NowUs();
  EXPECT_EQ(gavra_get_hw_semaphore_generic(board->hw.get()), GAVRA_ERR_NVM);
  // With word_size 64 from FaultBoard, this is at least 65 × 50 = 3250 µs.
  EXPECT_GE(board->NowUs() - start, 65u * 50u) << "word_size + 1 reads, 50 us apart";
  // No TakeAccesses came first, so zero writes also covers everything done since the handle
  // opened, FaultBoard's set-up included.
  EXPECT_EQ(board->Writes(), 0u);
  EXPECT_NE(board->Log().find("gavra_get_hw_semaphore_generic: Driver can't access device - SMBI bit is set.\n"),
            std::string::npos);
}

TEST(GavraHardwareWaitTest, FirmwareHeldSemaphoreBitIsGivenBack) {
  auto board = FaultBoard("server", "fault_swesmbi_held", 0x1F45);
  ASSERT_TRUE(board->ok()) << board->error();
  EXPECT_EQ(gavra_get_hw_semaphore_generic(board->hw.get()), GAVRA_ERR_NVM);
  EXPECT_NE(board->Log().find("gavra_get_hw_semaphore_generic: Driver can't access the NVM\n"), std::string::npos);
  // The last access must be a write clearing bits 0 and 1 together, so the failing path gives SMBI
  // back rather than leaving it held.
  auto accesses = board->TakeAccesses();
  ASSERT_FALSE(accesses.empty());
  EXPECT_TRUE(accesses.back().write);
  EXPECT_EQ(accesses.back().value & 0x3u, 0u) << "SMBI released with the semaphore bit";
}

TEST(GavraHardwareWaitTest, BusMasterQuiescing) {
  auto board = FaultBoard("pcie", "", 0x10D3);
  ASSERT_TRUE(board->ok()) << board->error();
  EXPECT_EQ(gavra_disable_pcie_master(board->hw.get()), 0);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & GAVRA_CTRL_GIO_MASTER_DISABLE, GAVRA_CTRL_GIO_MASTER_DISABLE);
  EXPECT_EQ(gavra_enable_pcie_master_generic(board->hw.get()), 0);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & GAVRA_CTRL_GIO_MASTER_DISABLE, 0u);

  board.reset();  // one board (and one DEZUD.LOG) at a time
  auto pending = FaultBoard("pcie", "fault_master_pending", 0x10D3);
  ASSERT_TRUE(pending->ok()) << pending->error();
  // Accesses from FaultBoard's set-up are dropped so the count below covers only the disable call.
  pending->TakeAccesses();
  uint64_t start = pending->NowUs();
  EXPECT_EQ(gavra_disable_pcie_master(pending->hw.get()), GAVRA_ERR_MASTER_REQUESTS_PENDING);
  EXPECT_GE(pending->NowUs() - start, 80000u);
  size_t status_reads = 0;
  for (const gavra_test::Access &a : pending->TakeAccesses()) status_reads += !a.write && a.offset == GAVRA_STATUS;
  // 800 STATUS reads over at least 80000 µs means the poll waits about 100 µs per read before
  // reporting pending requests.
  EXPECT_EQ(status_reads, 800u);
  EXPECT_EQ(pending->Bar0(GAVRA_CTRL) & GAVRA_CTRL_GIO_MASTER_DISABLE, GAVRA_CTRL_GIO_MASTER_DISABLE)
      << "master disable stays set";
  EXPECT_NE(pending->Log().find("gavra_disable_pcie_master_generic: Master requests are pending.\n"), std::string::npos);
}

// On pci, EECD bit 9 tells the EEPROM's size instead: the load is watched on pcie.
TEST(GavraHardwareWaitTest, SettingsLoadAfterAResetAndWhenItHangs) {
  auto board = FaultBoard("pcie", "", 0x1076);
  ASSERT_TRUE(board->ok()) << board->error();
  // The board counts this CTRL write as one MAC reset; the auto-read wait then has a load to
  // watch.
  gavra_write_reg(board->hw.get(), GAVRA_CTRL, 1u << 26);
  EXPECT_EQ(gavra_get_auto_rd_done_generic(board->hw.get()), 0);
  EXPECT_EQ(board->Counter("nic0.mac.resets"), 1u);

  board.reset();
  auto hung = FaultBoard("pcie", "fault_auto_read_never_done", 0x1076);
  ASSERT_TRUE(hung->ok()) << hung->error();
  // The never-done fault makes the wait end in GAVRA_ERR_RESET instead of success.
  EXPECT_EQ(gavra_get_auto_rd_done_generic(hung->hw.get()), GAVRA_ERR_RESET);
  EXPECT_NE(hung->Log().find("gavra_get_auto_rd_done_generic: Auto read by HW from NVM has not completed.\n"),
            std::string::npos);
}

TEST(GavraHardwareWaitTest, EightBitRegisters) {
  auto board = FaultBoard("server", "", 0x1F45);
  ASSERT_TRUE(board->ok()) << board->error();
  // The read-back holds the data 0xA5 in bits 0-7, the address 0x12 in bits 8-15 and bit 31 set:
  // 0x800012A5.
  EXPECT_EQ(gavra_write_8bit_ctrl_reg(board->hw.get(), 0x5B44, 0x12, 0xA5), 0);
  EXPECT_EQ(board->Bar0(0x5B44), 0x800012A5u);

  board.reset();
  auto silent = FaultBoard("server", "fault_8bit_ctrl_never_ready", 0x1F45);
  ASSERT_TRUE(silent->ok()) << silent->error();
  uint64_t start = silent->NowUs();
  EXPECT_EQ(gavra_write_8bit_ctrl_reg(silent->hw.get(), 0x0024, 0x3, 0x1), GAVRA_ERR_PHY);
  // The silent register keeps the write polling for at least 3200 µs before it reports
  // GAVRA_ERR_PHY.
  EXPECT_GE(silent->NowUs() - start, 3200u);
  EXPECT_NE(silent->Log().find("gavra_write_8bit_ctrl_reg_generic: Reg 00000024 did not indicate ready\n"),
            std::string::npos);
}

TEST(GavraHardwareWaitTest, LenientSoftwareFlag) {
  // On the chipset_lan board the flag is free, so acquiring it sets exactly SWFLAG and releasing
  // it clears the register.
  auto board = FaultBoard("chipset_lan", "", 0x10BD);
  ASSERT_TRUE(board->ok()) << board->error();
  EXPECT_EQ(gavra_acquire_swflag_oxalan_zr(board->hw.get()), 0);
  EXPECT_EQ(board->Bar0(GAVRA_EXTCNF_CTRL), GAVRA_EXTCNF_CTRL_SWFLAG);
  EXPECT_EQ(gavra_release_swflag_oxalan_zr(board->hw.get()), 0);
  EXPECT_EQ(board->Bar0(GAVRA_EXTCNF_CTRL), 0u);

  board.reset();
  auto held = FaultBoard("pcie", "fault_swflag_held", 0x10D3);
  ASSERT_TRUE(held->ok()) << held->error();
  held->TakeAccesses();
  uint64_t start = held->NowUs();
  // A flag the firmware never lets go still returns 0. The window below bounds the wait at about
  // 100 ms, at most 1 ms more.
  EXPECT_EQ(gavra_acquire_swflag_oxalan_zr(held->hw.get()), 0);
  EXPECT_GE(held->NowUs() - start, 100000u);
  EXPECT_LT(held->NowUs() - start, 101000u);
  EXPECT_EQ(held->Writes(), 0u) << "the flag is left as the firmware holds it";
}

TEST(GavraHardwareWaitTest, IoPathsReachTheSameRegisters) {
  auto board = FaultBoard("pcie", "", 0x10D3);
  ASSERT_TRUE(board->ok()) << board->error();
  // The register path over the I/O pair lands in the same BAR 0 register that the memory path
  // shows.
  EXPECT_EQ(gavra_write_reg_io(board->handle, 0x5408, 0xA1B2C3D4), 0);
  EXPECT_EQ(board->Bar0(0x5408), 0xA1B2C3D4u);
  board->SetBar0(0x540C, 0x8000BEEF);
  EXPECT_EQ(gavra_read_reg_io(board->handle, 0x540C), 0x8000BEEFu);
  // Plain ports: the address port then the data port.
  EXPECT_EQ(gavra_io_write(board->hw.get(), gavra_test::kIoBar, GAVRA_TCTL), 0);
  // The data port at kIoBar + 4 writes whichever register the address port selected, here
  // GAVRA_TCTL.
  EXPECT_EQ(gavra_io_write(board->hw.get(), gavra_test::kIoBar + 4, 0x3F000), 0);
  EXPECT_EQ(board->Bar0(GAVRA_TCTL), 0x3F000u);
  // The address port still holds GAVRA_TCTL from the earlier write, so reading the data port
  // returns that register.
  EXPECT_EQ(gavra_io_read(board->hw.get(), gavra_test::kIoBar + 4), 0x3F000u);
}

}  // namespace
