// A gigabit handle's paged PHY access, the chipset LAN's wake-up registers, the mPHY scripts,
// the server families' link modes, and the small per-family switches (K1, the jumbo-frame
// workaround, packet-buffer ECC, EEE, the indirect register access), on the simulated
// controllers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_xmdio.h"
#include "sim/core/machine.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "src/link_modes.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

// Status values compared as raw numbers. The tests below expect kInvalidHandle for a null handle,
// kNotSupported for link modes on a type-52 part, and kNotImplemented for the PHY special control
// while a MAC loopback is set.
constexpr AdlStatus kInvalidHandle = 0xC86A2001u, kNotImplemented = 0xC86A0003u, kNotSupported = 0xC86A2026u;
// kTimeout comes back when the simulated indirect access is faulted never to finish. kMphyWrite
// comes back when the simulated mPHY is faulted to stay busy.
constexpr AdlStatus kTimeout = 0xC86A0004u, kMphyWrite = 0xC86A203Du;
// Flags for ModuleBoard::Open on the pcie and server boards. kChipsetLanFlags below is used for
// the chipset LAN boards and for every case of the indirect-access test.
constexpr uint32_t kOpenFlags = 0xB8000000u;
// The chipset LAN's flash is not opened here, and without the full initialisation its release
// does not reset the hardware.
constexpr uint32_t kChipsetLanFlags = 0x18000000u;
// CTRL_EXT in BAR 0. Bits 22-23 hold the link mode the server families program, so a mode is read
// back by masking with kLinkModeBits.
constexpr uint32_t kCtrlExt = 0x0018, kLinkModeBits = 0x00C00000;

// Returns the whole history of MDIO frames the simulated PHY has seen, in order. Callers take its
// size before a call and index from there to isolate that call's frames.
std::vector<sim::MdioFrame> Frames(ModuleBoard &b) {
  std::vector<sim::MdioFrame> frames;
  EXPECT_TRUE(sim::GigabitPhyFrames(b.board.machine(), 0, 0, &frames));
  return frames;
}

// Plain read on whatever page is current. A failed read fails the test but still returns 0 rather
// than aborting it.
uint16_t ReadPhy(AdlAdapterHandle *h, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16(h, reg, &value), ADL_SUCCESS);
  return value;
}

// On the M88 PHY a paged access costs exactly four frames: read the page register, write the page,
// access the register, then write the saved page back.
TEST(GigabitPhyPagesTest, TwoPageRegistersOfTheM88PhysAreSelectedAndPutBack) {
  ModuleBoard b(Board("pcie", 0x108B, "phy_id = 0x01410CC0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlGetMacType(h), 30u);
  ASSERT_EQ(_AdlGavraHw(h)->phy.type, gavra_phy_m88);
  // Known values in both page registers (0x0007 in 22, 0x0011 in 29) make the restoring write
  // distinguishable from the page just selected.
  ASSERT_EQ(AdlWritePhyRegister16(h, 22, 0x0007), ADL_SUCCESS);
  ASSERT_EQ(AdlWritePhyRegister16(h, 29, 0x0011), ADL_SUCCESS);
  struct Case {
    uint32_t page, reg, page_register;
    uint16_t page_value, before;
  } cases[] = {
      {3, 20, 22, 3, 0x0007},
      {0x1234, 28, 22, 0x34, 0x0007},  // the low 8 bits of the page
      {0x45, 30, 29, 5, 0x0011},       // registers 29-31: the low 6 bits through register 29
  };
  // Worked pages: 0x1234 reaches register 22 as 0x34. Page 0x45 for register 30 reaches register
  // 29 as 0x45 & 0x3F = 5.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reg);
    const size_t first = Frames(b).size();
    uint16_t value = 0;
    EXPECT_EQ(AdlReadPhyRegister16Ex(h, c.page, c.reg, &value), ADL_SUCCESS);
    std::vector<sim::MdioFrame> frames = Frames(b);
    // Four new frames and no more, so neither a retry nor an extra page write is hidden in the
    // call.
    ASSERT_EQ(frames.size(), first + 4);
    EXPECT_FALSE(frames[first].write);
    EXPECT_EQ(frames[first].reg, c.page_register);
    EXPECT_TRUE(frames[first + 1].write);
    EXPECT_EQ(frames[first + 1].reg, c.page_register);
    EXPECT_EQ(frames[first + 1].data, c.page_value);
    EXPECT_EQ(frames[first + 2].reg, c.reg);
    EXPECT_TRUE(frames[first + 3].write);
    EXPECT_EQ(frames[first + 3].data, c.before) << "the page the PHY was on comes back";
    EXPECT_EQ(ReadPhy(h, c.page_register), c.before);
  }
  // Counters snapshotted so the out-of-range calls can be shown not to reach the bus at all.
  const uint64_t writes = b.Counter("nic0.mdio.writes"), reads = b.Counter("nic0.mdio.reads");
  uint16_t value = 0;
  // Register 32 lies past the 5-bit MDIO register range 0-31. Both directions are refused with
  // ADL_INVALID_PARAMETER before any frame is sent.
  EXPECT_EQ(AdlReadPhyRegister16Ex(h, 3, 32, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWritePhyRegister16Ex(h, 3, 32, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Counter("nic0.mdio.writes"), writes) << "no register above 31: no frame";
  EXPECT_EQ(b.Counter("nic0.mdio.reads"), reads);

  // After the paged write, register 22 still reads 0x0007, so the write path also puts back the
  // page it found.
  ASSERT_EQ(AdlWritePhyRegister16Ex(h, 2, 21, 0xBEEF), ADL_SUCCESS);
  EXPECT_EQ(ReadPhy(h, 21), 0xBEEF);
  EXPECT_EQ(ReadPhy(h, 22), 0x0007);
}

// On the type-50 chipset LAN, pages 800 and 801 are the wake-up pages. Their data register is
// reached at address 1, whatever phy.addr holds.
TEST(GigabitPhyPagesTest, WakeupRegistersGoToAddressOneAndTheAddressComesBack) {
  // Type 50 with its PHY (type 8), which answers at 1 and at 2.
  ModuleBoard b(Board("chipset_lan", 0x1049, "phy_id = 0x01410CB1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kChipsetLanFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  gavra_hw *hw = _AdlGavraHw(h);
  // With the narrower open flags, the PHY parameters are filled in here by gavra_init_phy_params
  // before the PHY type is checked.
  ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
  ASSERT_EQ(hw->phy.type, gavra_phy_yoru);
  // Forcing address 2 makes any access that moves to address 1 and stays there show up in the
  // checks after each call.
  hw->phy.addr = 2;
  for (uint32_t page : {800u, 801u}) {
    SCOPED_TRACE(page);
    // Worked data: page 800 gives 0xA500 and page 801 gives 0xA501, so a read from the wrong page
    // would not match.
    const uint16_t data = static_cast<uint16_t>(0xA500 + page % 100);
    ASSERT_EQ(AdlWritePhyRegister16Ex(h, page, 5, data), ADL_SUCCESS);
    EXPECT_EQ(hw->phy.addr, 2u) << "later cycles go where they went before";
    uint16_t value = 0;
    ASSERT_EQ(AdlReadPhyRegister16Ex(h, page, 5, &value), ADL_SUCCESS);
    EXPECT_EQ(value, data);
    EXPECT_EQ(hw->phy.addr, 2u);
    bool at_one = false;
    // Frames returns every frame since the board started, so this scan also covers frames sent in
    // earlier iterations.
    for (const sim::MdioFrame &f : Frames(b)) at_one = at_one || (f.address == 1 && f.reg == 18);
    EXPECT_TRUE(at_one) << "the data register is reached at address 1";
    // The log line gives the page in decimal and the offset as eight hex digits.
    EXPECT_NE(b.Log().find("Read PHY Register Page " + std::to_string(page) + ", offset 0x00000005 = 0x"),
              std::string::npos);
  }
}

// Runs the type-67 mPHY GbE script against a simulated mPHY that answers, and against one that
// stays busy.
TEST(GigabitPhyPagesTest, MphyScriptsStopAtTheFirstFailure) {
  struct Case {
    const char *name, *lines;
    AdlStatus result;
  } cases[] = {
      {"mPHY answers", "mphy = 1\n", ADL_SUCCESS},
      {"mPHY stays busy", "mphy = 1\nfault_mphy_busy = 1\n", kMphyWrite},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board("server", 0x1F40, std::string("phy_id = 0x01410C00\n") + c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
    ASSERT_EQ(AdlGetMacType(b.handle), 67u);
    b.RecordWrites();
    EXPECT_EQ(AdlSetMphyGbeMode(b.handle), c.result);
    // Both runs write 0x820000 to 0x0E0C exactly once, so the busy case fails only after that
    // first step.
    EXPECT_EQ(b.WritesTo(0x0E0C), std::vector<uint32_t>{0x820000});
    if (c.result == ADL_SUCCESS) {
      uint32_t value = 0;
      // The mPHY register at 0x40000004 holds 0x600060 once the script has completed.
      ASSERT_EQ(AdlReadMphyRegister(b.handle, 0x40000004, &value), ADL_SUCCESS);
      EXPECT_EQ(value, 0x600060u);
    } else {
      EXPECT_NE(b.Log().find("Could not write mPHY data\n"), std::string::npos);
      EXPECT_EQ(AdlSetMphyGbeModeExtended(b.handle), kMphyWrite);
      EXPECT_EQ(b.WritesTo(0x0024).size(), 0u) << "the extended script stops in its alternate part";
      // The mPHY loopback that needs the script fails with it, and leaves no mode behind.
      AdlLinkSettings mphy;
      // Every field starts at zero. Only Size and LoopbackMode are set.
      std::memset(&mphy, 0, sizeof(mphy));
      mphy.Size = ADL_LINK_SETTINGS_SIZE;
      mphy.LoopbackMode = ADL_GAVRA_LOOPBACK_MPHY;
      AdlLinkState state;
      std::memset(&state, 0, sizeof(state));
      EXPECT_NE(AdlResetLink(b.handle, &mphy, &state), ADL_SUCCESS);
      // The state was zeroed beforehand, so a LoopbackMode of 0 means the failed reset reported no
      // mode.
      EXPECT_EQ(state.LoopbackMode, 0u);
    }
  }
}

// Three families: type 62 (copper only, no 1000BASE-KX), type 64 (four modes), and the type-52
// chipset LAN (no link modes at all).
TEST(GigabitLinkModeTest, ModesByFamily) {
  {
    ModuleBoard b(Board("server", 0x10C9, "phy_id = 0x01410C00\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
    ASSERT_EQ(AdlGetMacType(b.handle), 62u);
    // Presetting bit 23 lets the check after a refused call see any write at all to CTRL_EXT.
    b.SetBar0(kCtrlExt, b.Bar0(kCtrlExt) | 0x00800000);
    const uint32_t before = b.Bar0(kCtrlExt);
    b.RecordWrites();
    EXPECT_EQ(_AdlGavraSetLinkMode(b.handle, 5), ADL_INVALID_PARAMETER);
    EXPECT_TRUE(b.writes.empty()) << "no 1000BASE-KX below type 64";
    EXPECT_EQ(b.Bar0(kCtrlExt), before);
    // Code 4 is accepted, but on type 62 it clears the preset bit 23 instead of setting both mode
    // bits. The getter then reports code 2.
    EXPECT_EQ(_AdlGavraSetLinkMode(b.handle, 4), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(kCtrlExt) & kLinkModeBits, 0u) << "this type stays copper";
    EXPECT_EQ(AdlGetLinkMode(b.handle), 2u);
    // count is in/out: the capacity goes in as 4 and the number of codes written comes back as 3.
    uint32_t codes[4] = {}, count = 4;
    ASSERT_EQ(_AdlGavraGetSupportedLinkModes(b.handle, codes, &count), ADL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ((std::vector<uint32_t>(codes, codes + 3)), (std::vector<uint32_t>{2, 3, 4}));
  }
  {
    ModuleBoard b(Board("server", 0x150E, "phy_id = 0x01410C00\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
    ASSERT_EQ(AdlGetMacType(b.handle), 64u);
    uint32_t codes[4] = {}, count = 4;
    ASSERT_EQ(AdlGetSupportedLinkModes(b.handle, codes, &count), ADL_SUCCESS);
    EXPECT_EQ((std::vector<uint32_t>(codes, codes + count)), (std::vector<uint32_t>{2, 3, 4, 5}));
    ASSERT_NE(AdlGetLinkModeName(5), nullptr);
    EXPECT_STREQ(AdlGetLinkModeName(5), "1000BASE-KX");
    struct Case {
      uint32_t code, ctrl_ext_mode;
    } cases[] = {{3, 0x00800000}, {4, 0x00C00000}, {5, 0x00400000}, {2, 0}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.code);
      ASSERT_EQ(_AdlGavraSetLinkMode(b.handle, c.code), ADL_SUCCESS);
      EXPECT_EQ(b.Bar0(kCtrlExt) & kLinkModeBits, c.ctrl_ext_mode);
      EXPECT_EQ(AdlGetLinkMode(b.handle), c.code);
    }
  }
  {
    ModuleBoard b(Board("chipset_lan", 0x10DE, "phy_id = 0x01540050\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kChipsetLanFlags), ADL_SUCCESS);
    ASSERT_EQ(AdlGetMacType(b.handle), 52u);
    // Both mode bits are set, yet type 52 still reports 0, so the getter does not read CTRL_EXT
    // below type 60.
    b.SetBar0(kCtrlExt, b.Bar0(kCtrlExt) | 0x00C00000);
    EXPECT_EQ(_AdlGavraGetLinkMode(b.handle), 0u) << "no link modes below type 60";
    EXPECT_EQ(_AdlGavraSetLinkMode(b.handle, 3), kNotSupported);
    uint32_t codes[4] = {}, count = 4;
    EXPECT_EQ(_AdlGavraGetSupportedLinkModes(b.handle, codes, &count), kNotSupported);
    EXPECT_EQ(_AdlGavraSetLinkMode(nullptr, 3), kInvalidHandle);
  }
}

TEST(GigabitSwitchesTest, EnergyEfficientEthernetFields) {
  ModuleBoard b(Board("server", 0x1521, "phy_id = 0x01410C00\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlGetMacType(h), 65u);
  constexpr uint32_t kEeer = 0x0E30, kEeeSu = 0x0E34;
  // Presets: the top three bits of 0x0E30 are set and 0xAB sits in bits 8-15 of 0x0E34, giving the
  // reads below known values.
  b.SetBar0(kEeer, 0xE0000000);
  b.SetBar0(kEeeSu, 0x0000AB00);
  b.RecordWrites();
  // Field 15 starts at bit 26. Value 0x41 puts its bit 0 at bit 26 and its bit 6 at bit 32, past
  // the register, so only 0x04000000 is added.
  ASSERT_EQ(AdlSetEeeRegisterField(h, 15, 0x41), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kEeeSu), 0x0400AB00u) << "the value's bit 6 falls off";
  ASSERT_EQ(b.writes.size(), 2u);
  EXPECT_EQ(b.writes[0].offset, kEeeSu) << "0xE34 first, then 0xE30";
  EXPECT_EQ(b.writes[1].offset, kEeer);
  b.writes.clear();
  // Ids 6, 7 and 8 are refused for writing but readable below. Id 16 is refused both ways, and
  // none of these refusals writes a register.
  for (uint32_t id : {0u, 6u, 7u, 8u, 16u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(AdlSetEeeRegisterField(h, id, 1), ADL_INVALID_PARAMETER);
  }
  EXPECT_TRUE(b.writes.empty());
  struct Case {
    uint32_t id, value;
  } reads[] = {{6, 1}, {7, 1}, {8, 1}, {9, 0xAB}, {15, 1}, {5, 0}};
  for (const Case &c : reads) {
    uint32_t value = 0xDEAD;
    ASSERT_EQ(AdlGetEeeRegisterField(h, c.id, &value), ADL_SUCCESS);
    EXPECT_EQ(value, c.value) << c.id;
  }
  uint32_t value = 0;
  EXPECT_EQ(AdlGetEeeRegisterField(h, 16, &value), ADL_INVALID_PARAMETER);

  ASSERT_EQ(AdlSetDefaultEeeSettings(h), ADL_SUCCESS);
  // The defaults replace field 15's 1 with 2, set 3 at bits 24-25, set bits 23 and 22, and set 60
  // in the low bits, keeping the preset 0xAB00.
  EXPECT_EQ(b.Bar0(kEeeSu), (2u << 26) | (3u << 24) | (1u << 23) | (1u << 22) | 0xAB00 | 60u);
  EXPECT_EQ(b.Bar0(kEeer), 0xE0000000u) << "the defaults touch 0xE34's fields only";
  EXPECT_EQ(h->Operations.IsEeeAdvertised, nullptr);
  // With no IsEeeAdvertised operation on type 65, the effect checked here is only the software
  // flag eee_off.
  ASSERT_EQ(AdlSetEee(h, 0), ADL_SUCCESS);
  EXPECT_TRUE(_AdlGavraHw(h)->family_data.gvni.eee_off);
  ASSERT_EQ(AdlSetEee(h, 1), ADL_SUCCESS);
  EXPECT_FALSE(_AdlGavraHw(h)->family_data.gvni.eee_off);
}

// Type 67 asks its PHY whether it advertises EEE: register 60 of device 7, bit 1 (100BASE-TX) or
// bit 2 (1000BASE-T).
TEST(GigabitSwitchesTest, Type67TellsWhetherItsPhyAdvertisesEee) {
  ModuleBoard b(Board("server", 0x1F40, "phy_id = 0x01410C00\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlGetMacType(h), 67u);
  // Worked: 0x2, 0x4 and 0x6 report 1. 0x0 and 0x8 report 0, because bit 3 lies outside the 0x6
  // mask.
  for (uint16_t advertised : {0x0, 0x2, 0x4, 0x6, 0x8}) {
    SCOPED_TRACE(advertised);
    ASSERT_EQ(gavra_write_xmdio_reg(_AdlGavraHw(h), 60, 7, advertised), GAVRA_SUCCESS);
    uint8_t value = 0xAA;
    ASSERT_EQ(AdlIsEeeAdvertised(h, &value), ADL_SUCCESS);
    EXPECT_EQ(value, (advertised & 0x6) != 0 ? 1 : 0);
  }
  EXPECT_EQ(h->Operations.SetEeeRegisterField, nullptr) << "type 67 has no EEE fields of its own";
}

TEST(GigabitSwitchesTest, ChipsetLanSwitches) {
  ModuleBoard b(Board("chipset_lan", 0x155A, "phy_id = 0x01540090\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kChipsetLanFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlGetMacType(h), 55u);

  constexpr uint32_t kPbEcc = 0x100C;
  // Preset 0x5 in the low bits shows that the ECC switch changes bit 16 alone, in both directions.
  b.SetBar0(kPbEcc, 0x00000005);
  ASSERT_EQ(AdlSetPacketBufferEcc(h, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kPbEcc), 0x00010005u);
  ASSERT_EQ(AdlSetPacketBufferEcc(h, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kPbEcc), 0x00000005u);

  gavra_hw *hw = _AdlGavraHw(h);
  // Enable, then disable. Bit 1 of SIRL register 7 follows each call, and the log keeps the "K1
  // enabled" line from the first pass.
  for (uint8_t enable : {1, 0}) {
    ASSERT_EQ(AdlSetK1(h, enable), ADL_SUCCESS);
    uint16_t k1 = 0;
    ASSERT_EQ(gavra_read_sirl_reg(hw, 7, &k1), GAVRA_SUCCESS);
    EXPECT_EQ((k1 & 0x2) != 0, enable == 1);
  }
  EXPECT_NE(b.Log().find("K1 enabled\n"), std::string::npos);

  // With 16 addresses in use, entry 16 (the first of the upper bank) takes every address.
  constexpr uint32_t kJumboWorkaround = 0x1000;
  // Setting the address count directly makes the workaround cover entries 0 through 16.
  hw->mac.receive_address_count = 16;
  b.RecordWrites();
  ASSERT_EQ(AdlSetJumboFrameWorkaround(h, 1), ADL_SUCCESS);
  EXPECT_EQ(b.WritesTo(0x54E0), std::vector<uint32_t>{0xFFFFFFFF});
  EXPECT_EQ(b.WritesTo(0x54E4).front(), 0xFFFFu);
  for (uint32_t i = 0; i <= 16; ++i) {
    // Worked offsets: entries 0-15 have their high word at 0x5404 + 8*i. Entry 16 is at 0x5464 +
    // 128 = 0x54E4, which is why 0x54E4 is also checked above. Each last write there has bit 31
    // set.
    const uint32_t high = (i <= 15 ? 0x5404 : 0x5464) + 8 * i;
    ASSERT_FALSE(b.WritesTo(high).empty()) << i;
    EXPECT_NE(b.WritesTo(high).back() & 0x80000000u, 0u) << i;
  }
  // 0x5404 + 136 = 0x548C: nothing is written past entry 16 in the lower bank.
  EXPECT_TRUE(b.WritesTo(0x5404 + 8 * 17).empty());
  EXPECT_NE(b.Bar0(kCtrlExt) & kJumboWorkaround, 0u);
  ASSERT_EQ(AdlSetJumboFrameWorkaround(h, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kCtrlExt) & kJumboWorkaround, 0u);
  EXPECT_NE(b.Log().find("Jumbo Frames workaround disabled\n"), std::string::npos);
  EXPECT_EQ(_AdlGavraSetK1(nullptr, 1), kInvalidHandle);
}

// The same RAL write and read go indirectly on the chipset LAN, time out when the simulated access
// never finishes, and go as plain accesses on type 31.
TEST(GigabitSwitchesTest, IndirectRegisterAccess) {
  struct Case {
    const char *name, *personality;
    uint16_t device;
    const char *lines;
    AdlStatus result;
  } cases[] = {
      {"chipset LAN", "chipset_lan", 0x1049, "", ADL_SUCCESS},
      {"chipset LAN never done", "chipset_lan", 0x1049, "fault_indirect_never_done = 1\n", kTimeout},
      {"type 31: a plain access", "pcie", 0x10D3, "", ADL_SUCCESS},
  };
  constexpr uint32_t kRal3 = 0x5418;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board(c.personality, c.device, c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kChipsetLanFlags), ADL_SUCCESS);
    EXPECT_EQ(_AdlGavraWriteRegisterIndirect(b.handle, kRal3, 0x12345678), c.result);
    // On timeout the register is left at 0 and the read leaves its output untouched at 0.
    EXPECT_EQ(b.Bar0(kRal3), c.result == ADL_SUCCESS ? 0x12345678u : 0u);
    // Set directly, so the read is checked against a value the indirect write did not put there.
    b.SetBar0(kRal3, 0x0BADCAFE);
    uint32_t value = 0;
    EXPECT_EQ(_AdlGavraReadRegisterIndirect(b.handle, kRal3, &value), c.result);
    EXPECT_EQ(value, c.result == ADL_SUCCESS ? 0x0BADCAFEu : 0u);
  }
}

TEST(GigabitSwitchesTest, PhySpecialControlIsRefusedInLoopback) {
  ModuleBoard b(Board("pcie", 0x10D3, "phy_id = 0x01410CB1\nlink_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // Reads page 2, register 21 and keeps bit 14, the bit the special control switches.
  auto special = [&] {
    uint16_t value = 0;
    EXPECT_EQ(AdlReadPhyRegister16Ex(h, 2, 21, &value), ADL_SUCCESS);
    return value & 0x4000;
  };
  ASSERT_EQ(AdlSetPhySpecialControl(h, 1), ADL_SUCCESS);
  EXPECT_NE(special(), 0);
  ASSERT_EQ(AdlSetPhySpecialControl(h, 0), ADL_SUCCESS);
  EXPECT_EQ(special(), 0);
  AdlLinkSettings mac;
  std::memset(&mac, 0, sizeof(mac));
  mac.Size = ADL_LINK_SETTINGS_SIZE;
  mac.LoopbackMode = ADL_GAVRA_LOOPBACK_MAC;
  (void)AdlResetLink(h, &mac, nullptr);
  EXPECT_EQ(AdlSetPhySpecialControl(h, 1), kNotImplemented);
  EXPECT_EQ(special(), 0) << "nothing written while a loopback is in force";
  EXPECT_EQ(AdlSetPhySpecialControl(h, 0), ADL_SUCCESS) << "leaving it is always allowed";
  EXPECT_EQ(AdlGetSfpModuleType(h), 2u) << "no module";
}

}  // namespace
