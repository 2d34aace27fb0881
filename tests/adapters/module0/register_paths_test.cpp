// The gigabit module's register paths on the simulated controllers: the memory BAR with the
// oldest MACs' decoding and translation, the I/O BAR pair and the CSR window (with a full open
// through it), and the PHY and SFP slots on top of the controller code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

// Expected failure statuses. The tests only compare them for equality with what the module
// returns, so each name must match the failure it is used for.
constexpr AdlStatus kInvalidRegister = 0xC86A2006u, kIoFailure = 0xC86A8002u, kInvalidHandle = 0xC86A2001u;
constexpr AdlStatus kHardwareFailure = 0xC86A2019u, kSfpFailure = 0xC86A100Au;
// BAR 0 offsets that the tests read and write directly through the board's SetBar0 and Bar0,
// bypassing the module.
constexpr uint32_t kRctl = 0x0100, kCtrlExt = 0x0018;

// Each case opens its own board, so decoding is checked per MAC type. Type 3 accepts 0x57FC,
// refuses 0x5800 and 0xFFFC, accepts 0x10000 again and refuses 0x20000. Type 6 accepts everything
// up to 0x1FFFC and refuses 0x20000.
TEST(GigabitRegisterPathTest, MemoryPathDecodesWhatEachMacDecodes) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t type;
    uint32_t offset;
    // Expected from both the read and the write at the same offset.
    AdlStatus status;
  } cases[] = {
      {"early", 0x1004, 3, 0x57FC, ADL_SUCCESS},     {"early", 0x1004, 3, 0x5800, kInvalidRegister},
      {"early", 0x1004, 3, 0xFFFC, kInvalidRegister}, {"early", 0x1004, 3, 0x10000, ADL_SUCCESS},
      {"early", 0x1004, 3, 0x20000, kInvalidRegister}, {"pci", 0x1008, 6, 0x5800, ADL_SUCCESS},
      {"pci", 0x1008, 6, 0x1FFFC, ADL_SUCCESS},       {"pci", 0x1008, 6, 0x20000, kInvalidRegister},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.personality) + " 0x" + std::to_string(c.offset));
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    ASSERT_EQ(AdlGetMacType(b.handle), c.type);
    // Claimed and unclaimed writes are summed beforehand. A refused offset must then leave the
    // total unchanged, showing it reached the device in neither form.
    const uint64_t writes = b.Counter("nic0.reg.write") + b.Counter("nic0.reg.unclaimed");
    uint32_t value = 0;
    EXPECT_EQ(AdlReadMacRegister32(b.handle, c.offset, &value), c.status);
    EXPECT_EQ(AdlWriteMacRegister32(b.handle, c.offset, 0), c.status);
    // This check covers only refused offsets, because a successful write does move the counters.
    if (c.status != ADL_SUCCESS) {
      EXPECT_EQ(b.Counter("nic0.reg.write") + b.Counter("nic0.reg.unclaimed"), writes) << "nothing reached";
    }
  }
}

TEST(GigabitRegisterPathTest, OldestMacReadsTheReceiveAddressWhereItKeepsIt) {
  ModuleBoard b(Board("first_gen", 0x1000));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlGetMacType(b.handle), 1u);
  // Stored at offset 0x40. The read at 0x5400 returns this value, so on this MAC that offset is
  // translated down to 0x40. The write at 0x5200 likewise lands at 0x200.
  b.SetBar0(0x40, 0x3C211B00);
  uint32_t value = 0;
  ASSERT_EQ(AdlReadMacRegister32(b.handle, 0x5400, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x3C211B00u);
  ASSERT_EQ(AdlReadMacRegister32(b.handle, 0x40, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x3C211B00u) << "an offset the table does not name passes as it is";
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, 0x5200, 0x77), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x200), 0x77u) << "the multicast table moves too";
  // The inner read is called directly here, outside the dispatch, to show that it rejects a null
  // output pointer itself.
  EXPECT_EQ(_AdlGavraReadMacRegister32(b.handle, 0x40, nullptr), ADL_INVALID_PARAMETER);
}

TEST(GigabitRegisterPathTest, IoBarPairReachesTheSameRegisters) {
  ModuleBoard b(Board("pcie", 0x10D3));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_REGISTERS_BY_IO_BAR), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  EXPECT_EQ(h->InitFlags, ADL_INIT_REGISTERS_BY_IO_BAR);
  // Opening with the I/O flag installs the port-pair read and write in the handle's operation
  // table.
  EXPECT_EQ(h->Operations.ReadMacRegister32, _AdlGavraReadMacRegister32Io);
  EXPECT_EQ(h->Operations.WriteMacRegister32, _AdlGavraWriteMacRegister32Io);
  EXPECT_EQ(AdlGetIoBaseAddress(h), 0xE000);
  uint64_t physical = 0;
  // BAR 0 is still mapped on this path, so the register set reports its physical address, whether
  // or not an output pointer is given.
  EXPECT_EQ(AdlGetRegisterSetAddress(h, &physical), gigabit_module_test::kRegisterBar) << "BAR 0 is mapped as well";
  EXPECT_EQ(physical, gigabit_module_test::kRegisterBar);
  EXPECT_EQ(AdlGetRegisterSetAddress(h, nullptr), gigabit_module_test::kRegisterBar);
  // Presetting 1 shows that the null-handle path writes 0 into the output rather than leaving it
  // alone.
  physical = 1;
  EXPECT_EQ(_AdlGavraGetRegisterSetAddress(nullptr, &physical), 0u);
  EXPECT_EQ(physical, 0u);
  // A write through the port pair lands in BAR 0, and a value placed in BAR 0 reads back through
  // the ports, so both paths reach one register file.
  ASSERT_EQ(AdlWriteMacRegister32(h, kRctl, 0x04008002), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kRctl), 0x04008002u);
  b.SetBar0(kRctl, 0x1234);
  uint32_t value = 0;
  ASSERT_EQ(AdlReadMacRegister32(h, kRctl, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x1234u);
  // The limit is checked before any port is touched, and a handle without I/O BAR has no path.
  const uint64_t reads = b.Counter("nic0.reg.read");
  EXPECT_EQ(AdlReadMacRegister32(h, 0x20000, &value), kInvalidRegister);
  EXPECT_EQ(b.Counter("nic0.reg.read"), reads);
  // With the I/O base cleared the handle has no port pair, so both directions report kIoFailure. A
  // null handle reports kInvalidHandle instead.
  h->IoBase = 0;
  EXPECT_EQ(AdlReadMacRegister32(h, kRctl, &value), kIoFailure);
  EXPECT_EQ(AdlWriteMacRegister32(h, kRctl, 0), kIoFailure);
  EXPECT_EQ(_AdlGavraReadMacRegister32Io(nullptr, kRctl, &value), kInvalidHandle);
}

TEST(GigabitRegisterPathTest, ServerPartThroughTheConfigurationWindow) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_REGISTERS_BY_WINDOW), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // The server part reports MAC type 64, and the window path installs the CSR-through-PCI-I/O read
  // and write.
  EXPECT_EQ(AdlGetMacType(h), 64u);
  EXPECT_EQ(h->Operations.ReadMacRegister32, _AdlReadCsrThroughPciIo);
  EXPECT_EQ(h->Operations.WriteMacRegister32, _AdlWriteCsrThroughPciIo);
  EXPECT_EQ(h->Operations.IsCsrAccessViaPciIoAllowed, _AdlGavraIsCsrAccessViaPciIoAllowed);
  EXPECT_EQ(h->RegisterBase, 0u) << "the window path maps no BAR";
  // Preset to 1 so the test can see it cleared to 0, since this path has no register set address
  // to give.
  uint64_t physical = 1;
  EXPECT_EQ(AdlGetRegisterSetAddress(h, &physical), 0u);
  EXPECT_EQ(physical, 0u);
  // The handle records 38 and 39 as the window's address and data register numbers used for every
  // CSR access.
  EXPECT_EQ(h->CsrWindowAddressRegister, 38u);
  EXPECT_EQ(h->CsrWindowDataRegister, 39u);
  b.SetBar0(kRctl, 0x00008002);
  uint32_t value = 0;
  ASSERT_EQ(AdlReadMacRegister32(h, kRctl, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x00008002u);
  ASSERT_EQ(AdlWriteMacRegister32(h, kRctl, 0x1E), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kRctl), 0x1Eu);
  // The log shows that window access was forced at open, and that each access traces its status.
  EXPECT_NE(b.Log().find("Access to the CSR via PCI I/O Configuration Space is forced\n"), std::string::npos);
  EXPECT_NE(b.Log().find("CSR via PCI I/O: STATUS #"), std::string::npos);
}

// A full open through the window: the controller code's own set-up stops without a mapped register
// set, so the module sets the server family's operations and parameters up itself, and the PHY,
// the MAC and the NVM answer through the window.
TEST(GigabitRegisterPathTest, AFullOpenThroughTheWindowSetsTheServerFamilyUp) {
  // A 512-word EEPROM image, all 0xFFFF except word 0, which is read back through the window at
  // the end.
  std::vector<uint16_t> words(512, 0xFFFF);
  words[0] = 0x1B00;
  ModuleBoard b(Board("server", 0x150E, "phy_id = 0x01410C00\neeprom_words = 512\n"), words);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0x80000000u | ADL_INIT_EEPROM | ADL_INIT_REGISTERS_BY_WINDOW), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(h->RegisterBase, 0u) << "no BAR mapped";
  // The PHY, MAC and NVM operations must be present even though no BAR is mapped, because the
  // module filled them in itself.
  const gavra_hw *hw = _AdlGavraHw(h);
  EXPECT_NE(hw->phy.ops.read_reg, nullptr);
  EXPECT_NE(hw->mac.ops.reset_hw, nullptr);
  EXPECT_NE(hw->nvm.ops.read, nullptr);
  EXPECT_EQ(hw->nvm.word_size, 512u);
  uint16_t value = 0;
  // PHY register 2 gives the upper half of the configured phy_id, 0x01410C00, which is 0x0141.
  ASSERT_EQ(AdlReadPhyRegister16(h, 2, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x0141);
  ASSERT_EQ(AdlReadEeprom16(h, 0, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x1B00);
}

TEST(GigabitRegisterPathTest, RegisterAccessChangeRefillsTheRegisterSlots) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_REGISTERS_BY_WINDOW), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // Method 1 installs the I/O-port read and method 2 the memory read. Both work on an already open
  // handle.
  ASSERT_EQ(AdlSetRegisterAccessMethod(h, 1, 0), ADL_SUCCESS);
  EXPECT_EQ(h->Operations.ReadMacRegister32, _AdlGavraReadMacRegister32Io);
  ASSERT_EQ(AdlSetRegisterAccessMethod(h, 2, 0), ADL_SUCCESS);
  EXPECT_EQ(h->Operations.ReadMacRegister32, _AdlGavraReadMacRegister32);
  EXPECT_EQ(h->Operations.IsCsrAccessViaPciIoAllowed, _AdlGavraIsCsrAccessViaPciIoAllowed)
      << "a refill keeps what it does not assign";
  EXPECT_EQ(h->InitFlags, ADL_INIT_REGISTERS_BY_WINDOW) << "the handle's flags stay";
}

TEST(GigabitRegisterPathTest, FallbacksRecordedInTheFlags) {
  // No I/O BAR: the I/O path falls back to the window, which the server part has.
  ModuleBoard b(Board("server", 0x150E, "io_bar = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_REGISTERS_BY_IO_BAR), ADL_SUCCESS);
  // Without an I/O BAR the open falls back to the window, and InitFlags is rewritten to say so.
  EXPECT_EQ(b.handle->InitFlags, ADL_INIT_REGISTERS_BY_WINDOW);
  EXPECT_EQ(b.handle->Operations.ReadMacRegister32, _AdlReadCsrThroughPciIo);
  EXPECT_NE(b.Log().find("Device could not get PortIO address, try CSR via PCI I/O access.\n"), std::string::npos);
  // Both path bits: refused before anything is taken.
  ModuleBoard both(Board("server", 0x150E));
  ASSERT_TRUE(both.ok()) << both.error();
  EXPECT_EQ(both.Open(3), ADL_INVALID_PARAMETER);
}

TEST(GigabitRegisterPathTest, PhyRegistersThroughTheControllerCode) {
  ModuleBoard b(Board("pcie", 0x10D3, "phy_id = 0x01410CB1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  uint32_t id = 0;
  // The ID comes from the simulated PHY configured by phy_id, and the PHY answers at address 1.
  ASSERT_EQ(AdlGetPhyId(h, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0x01410CB1u);
  EXPECT_EQ(AdlGetPhyAddress(h), 1u);
  uint16_t value = 0;
  ASSERT_EQ(AdlReadPhyRegister16(h, 2, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x0141);
  ASSERT_EQ(AdlWritePhyRegister16(h, 4, 0x01E1), ADL_SUCCESS);
  ASSERT_EQ(AdlReadPhyRegister16(h, 4, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x01E1);
  // The setter returns the address held before the call. 40 is above 31 and leaves 1 in place; 2
  // is taken, yet that call still answers 1.
  EXPECT_EQ(_AdlGavraSetPhyAddress(h, 40), 1u);
  EXPECT_EQ(_AdlGavraGetPhyAddress(h), 1u) << "an address above 31 is ignored";
  EXPECT_EQ(_AdlGavraSetPhyAddress(h, 2), 1u);
  EXPECT_EQ(_AdlGavraGetPhyAddress(h), 2u);
}

TEST(GigabitRegisterPathTest, PhyFailuresAndAbsentPhy) {
  // fault_mdic_error makes the simulated MDIC report an error, so both the PHY read and the PHY
  // write come back as kHardwareFailure.
  ModuleBoard broken(Board("pcie", 0x10D3, "phy_id = 0x01410CB1\nfault_mdic_error = 1\n"));
  ASSERT_TRUE(broken.ok()) << broken.error();
  ASSERT_EQ(broken.Open(0), ADL_SUCCESS);
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16(broken.handle, 2, &value), kHardwareFailure);
  EXPECT_EQ(AdlWritePhyRegister16(broken.handle, 4, 0), kHardwareFailure);

  // A fibre part: its PHY is never identified.
  ModuleBoard none(Board("pcie", 0x105F, "media = fiber\n"));
  ASSERT_TRUE(none.ok()) << none.error();
  ASSERT_EQ(none.Open(0), ADL_SUCCESS);
  // An unidentified PHY has an address of all ones.
  EXPECT_EQ(_AdlGavraGetPhyAddress(none.handle), 0xFFFFFFFFu);
  // id is preset to 1 so that the success path is seen to write 0 rather than leave it.
  uint32_t id = 1;
  ASSERT_EQ(_AdlGavraGetPhyId(none.handle, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0u);
  // A null output pointer is refused even on this success path.
  EXPECT_EQ(_AdlGavraGetPhyId(none.handle, nullptr), ADL_INVALID_PARAMETER);
}

TEST(GigabitRegisterPathTest, OldMacsOpenThePhyPathFirst) {
  ModuleBoard b(Board("early", 0x1004, "phy_id = 0x01410C50\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // CTRL_EXT is cleared first, so bits 0xF10 seen afterwards must have been set by the PHY read
  // path. The read's own status is ignored because only that side effect is checked.
  b.SetBar0(kCtrlExt, 0);
  uint16_t value = 0;
  (void)AdlReadPhyRegister16(b.handle, 2, &value);
  EXPECT_EQ(b.Bar0(kCtrlExt) & 0xF10, 0xF10u);
}

TEST(GigabitRegisterPathTest, PageSelectDecodingByPhyType) {
  ModuleBoard b(Board("pcie", 0x10D3));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // hw->phy.type is overwritten for each case, so one opened board serves every PHY type.
  gavra_hw *hw = _AdlGavraHw(b.handle);
  struct Case {
    uint32_t phy_type, reg;
    uint16_t in, out;
    AdlStatus selects;
  } cases[] = {
      {gavra_phy_m88, 22, 0x1234, 0x34, 1},  {gavra_phy_m88, 29, 0x1234, 0x34, 1},
      {gavra_phy_m88, 29, 0x0045, 0x05, 1},  {gavra_phy_m88, 31, 0x1234, 0x1234, 0},
      {gavra_phy_gvxa, 22, 0x1234, 0x1234, 1}, {gavra_phy_gvxa, 31, 0x1234, 0x1234, 0},
      {gavra_phy_yoru, 31, 0x6020, 0x0301, 1}, {gavra_phy_yoru, 22, 0x1234, 0x1234, 0},
  };
  for (const Case &c : cases) {
    hw->phy.type = c.phy_type;
    uint16_t value = c.in;
    EXPECT_EQ(_AdlGavraDecodePhyPageSelect(b.handle, c.reg, &value), c.selects) << c.phy_type << "/" << c.reg;
    EXPECT_EQ(value, c.out) << c.phy_type << "/" << c.reg;
  }
  uint16_t value = 0;
  // A null handle selects no page and answers 0.
  EXPECT_EQ(_AdlGavraDecodePhyPageSelect(nullptr, 31, &value), 0u);
}

TEST(GigabitRegisterPathTest, SfpBytesAndTheirFailure) {
  ModuleBoard b(Board("server", 0x150E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  uint8_t byte = 0;
  // No module in the cage: the I2C command ends with its error bit.
  EXPECT_EQ(_AdlGavraReadSfpEeprom(b.handle, 0, &byte), kSfpFailure);
  // The write goes through the same I2C command and ends with the same error bit.
  EXPECT_EQ(_AdlGavraWriteSfpEeprom(b.handle, 0, 0), kSfpFailure);
}

}  // namespace
