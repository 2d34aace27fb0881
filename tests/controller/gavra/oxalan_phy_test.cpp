// The chipset LAN family's PHY on a simulated chipset_lan controller: what the post-reset sequence
// leaves in the PHY per MAC type, the LCD configuration from the NVM and its permissions, the
// SMBus address, the OEM bits, the power-down and low-power link-up settings, suspend and resume,
// and runs under PHY faults. What lands in the PHY is read off the management-bus frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_os.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "tests/controller/gavra/gavra_board.h"
#include "tests/controller/gavra/oxalan_board.h"

namespace {

using gavra_test::GavraBoard;
using oxalan_test::kLanBus;
using oxalan_test::kLanDevice;

constexpr uint32_t kGvra = 0x004DD040, kGvqu = 0x01540050, kGvzi = 0x015400A0, kYopa3 = 0x02A80390,
                   kYoki = 0x02A80310;

// MAC registers the tests set up.
constexpr uint32_t kSmbusSettings = 0x000C, kPermission = 0x0028, kLcdLength = 0x0F08;
constexpr uint32_t kPermissionSw = 1u << 27, kPermissionOlder = 1u << 0;
constexpr uint32_t kExtcnfHwLcd = 1u << 0, kExtcnfHwOem = 1u << 3;
constexpr uint32_t kLcdPointer = 0x100;  // NVM word 0x200
constexpr uint32_t kSmbusAddress = 0x49;

std::string LanBoard(uint32_t phy_id, const std::string &lines = "") {
  char id[32];
  std::snprintf(id, sizeof id, "phy_id = 0x%08X\n", phy_id);
  return oxalan_test::LanBoard(id + lines);
}

// The record as the family's set-up leaves it: MAC, NVM and PHY parameters of the type.
int32_t SetUpFamily(GavraBoard &b, gavra_mac_type type) {
  int32_t status = oxalan_test::SetUpMacAndNvm(b, type);
  gavra_init_function_pointers_oxalan(b.hw.get());
  if (status == GAVRA_SUCCESS) status = b.hw->phy.ops.init_phy_params(b.hw.get());
  return status;
}

// One register write as it landed in the PHY: page selects are left out, page 800 is the
// wake-up register behind the window. Page 768 is page 0 on these PHYs.
struct PhyWrite {
  uint32_t page;
  uint32_t reg;
  uint16_t value;
  bool operator==(const PhyWrite &) const = default;
};
std::ostream &operator<<(std::ostream &out, const PhyWrite &w) {
  char text[48];
  std::snprintf(text, sizeof text, "{%u, %u, 0x%04X}", w.page, w.reg, w.value);
  return out << text;
}
// An address and its data through the ports at PHY address 2: the EMI ports (registers 16 and
// 17) and the debug-register ports (the same, or 29 and 30 on gvra).
struct PortWrite {
  uint16_t address;
  uint16_t value;
  bool operator==(const PortWrite &) const = default;
};
std::ostream &operator<<(std::ostream &out, const PortWrite &w) {
  char text[32];
  std::snprintf(text, sizeof text, "{0x%04X, 0x%04X}", w.address, w.value);
  return out << text;
}

struct PhyTrace {
  std::vector<PhyWrite> writes;
  std::vector<PortWrite> ports;
  std::vector<sim::MdioFrame> frames;  // everything from the mark on
};

size_t Mark(GavraBoard &b) {
  std::vector<sim::MdioFrame> frames;
  sim::GigabitPhyFrames(b.board.machine(), 0, 0, &frames);
  return frames.size();
}

// The frames since `from`, decoded; debug_port is the debug window's address port.
PhyTrace Trace(GavraBoard &b, size_t from, uint32_t debug_port = 16) {
  std::vector<sim::MdioFrame> frames;
  sim::GigabitPhyFrames(b.board.machine(), 0, 0, &frames);
  PhyTrace trace;
  uint32_t page = 0, wakeup = 0;
  uint16_t emi_address = 0, debug_address = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const sim::MdioFrame &f = frames[i];
    if (i >= from) trace.frames.push_back(f);
    if (!f.write) continue;
    if (f.reg == 31) {
      page = f.data >> 5;
      continue;
    }
    if (i < from) continue;
    if (f.address == 2 && f.reg == 16) {
      emi_address = f.data;
    } else if (f.address == 2 && f.reg == 17) {
      trace.ports.push_back({emi_address, f.data});
    } else if (f.address == 2 && f.reg == debug_port) {
      debug_address = f.data;
    } else if (f.address == 2 && f.reg == debug_port + 1) {
      trace.ports.push_back({debug_address, f.data});
    } else if (page == 800 && f.reg == 17) {
      wakeup = f.data;
    } else if (page == 800 && f.reg == 18) {
      trace.writes.push_back({800, wakeup, f.data});
    } else {
      trace.writes.push_back({f.reg < 16 ? 0 : page, f.reg, f.data});
    }
  }
  return trace;
}

// The values written to one register, in order.
std::vector<uint16_t> WritesTo(const PhyTrace &trace, uint32_t page, uint32_t reg) {
  std::vector<uint16_t> values;
  for (const PhyWrite &w : trace.writes)
    if (w.page == page && w.reg == reg) values.push_back(w.value);
  return values;
}

// Makes every management-bus read of `reg` on `page` end with the error bit, as a PHY that does
// not answer that one register would.
void FailPhyRead(GavraBoard &b, uint32_t page, uint32_t reg) {
  b.on_read = [&b, page, reg](uint32_t offset, uint32_t *value) {
    if (offset != GAVRA_MDIC || !(*value & GAVRA_MDIC_READY)) return;
    if (!(*value & GAVRA_MDIC_OP_READ) || ((*value & GAVRA_MDIC_REG_MASK) >> GAVRA_MDIC_REG_SHIFT) != reg) return;
    uint32_t selected = 0;
    for (const gavra_test::Access &a : b.accesses)
      if (a.write && a.offset == GAVRA_MDIC && (a.value & GAVRA_MDIC_OP_WRITE) &&
          ((a.value & GAVRA_MDIC_REG_MASK) >> GAVRA_MDIC_REG_SHIFT) == 31)
        selected = (a.value & GAVRA_MDIC_DATA_MASK) >> 5;
    if (selected == page) *value |= GAVRA_MDIC_ERROR;
  };
}

// The interconnect register 3 pulses (bit 12 written set, then clear) among the accesses.
size_t DownshiftPulses(const std::vector<gavra_test::Access> &accesses) {
  size_t pulses = 0;
  bool set = false;
  for (const gavra_test::Access &a : accesses) {
    if (!a.write || a.offset != GAVRA_SIRL || (a.value & GAVRA_SIRL_READ_ENABLE)) continue;
    if (((a.value & GAVRA_SIRL_ADDRESS_MASK) >> GAVRA_SIRL_ADDRESS_SHIFT) != 3) continue;
    if (a.value & 0x1000)
      set = true;
    else if (set)
      ++pulses, set = false;
  }
  return pulses;
}

// One pair of the LCD configuration; the NVM holds the value first.
struct LcdPair {
  uint16_t reg;
  uint16_t value;
};

// An LCD configuration in the NVM shadow at `pointer`, its length announced.
void PutLcdPairs(GavraBoard &b, const std::vector<LcdPair> &pairs, uint32_t pointer = kLcdPointer) {
  uint16_t word = static_cast<uint16_t>(pointer * 2);
  for (const LcdPair &p : pairs) {
    uint16_t pair[2] = {p.value, p.reg};
    ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), word, 2, pair), GAVRA_SUCCESS);
    word = static_cast<uint16_t>(word + 2);
  }
  b.SetBar0(GAVRA_EXTCNF_CTRL, (b.Bar0(GAVRA_EXTCNF_CTRL) & 0xF000FFFFu) | pointer << 16);
  b.SetBar0(kLcdLength, static_cast<uint32_t>(pairs.size()) << 16);
}

// Register 0x14 on page 0, then page 769 (0x6020) register 0x12: the page moves only for the
// pairs after it.
const std::vector<LcdPair> kLcdPairs = {{0x14, 0xAAAA}, {0x1F, 0x6020}, {0x12, 0xBBBB}};
const std::vector<PhyWrite> kLcdWritten = {{0, 20, 0xAAAA}, {769, 18, 0xBBBB}};

// What every post-reset test starts from: software may configure the PHY, an SMBus address with
// frequency code 2, LED settings, and the MAC asking for LPLU and no gigabit in D0.
void PreparePlatform(GavraBoard &b) {
  PutLcdPairs(b, kLcdPairs);
  b.SetBar0(kPermission, kPermissionSw);
  b.SetBar0(kSmbusSettings, kSmbusAddress << 17 | 2u << 12);
  b.SetBar0(GAVRA_LEDCTL, 0x00078A0B);
  b.SetBar0(GAVRA_PHY_CTRL, GAVRA_PHY_CTRL_GBE_DISABLE | 0x2);
}

TEST(OxalanPhy, PostResetSequencePerMacType) {
  constexpr uint16_t kSmb = kSmbusAddress | 0x0280;
  struct Case {
    const char *name;
    gavra_mac_type type;
    uint32_t phy_id;
    const char *lines;
    uint16_t device_id;  // 0: the board's
    bool blocked;
    std::vector<PhyWrite> writes;  // the whole sequence; type 19: its end (the PHY's own script runs first)
    std::vector<PortWrite> ports;
    bool gated;  // the automatic configuration was gated during the reset
  } cases[] = {
      {"19, PHY 6: only the LCD configuration", gavra_oxalan, kYopa3, "", 0, false, kLcdWritten, {}, false},
      {"22: slow MDIO, K1 at gigabit link, then the configuration",
       gavra_sxalan,
       kGvqu,
       "",
       0,
       false,
       {{769, 16, 0x0400}, {770, 19, 0x0100}, {769, 17, 0}, {769, 17, 0}, {0, 26, kSmb}, {0, 30, 0x8A0B},
        {0, 20, 0xAAAA}, {769, 18, 0xBBBB}, {0, 25, 0x0444}},
       {{0x0887, 0x0034}},
       false},
      {"23: slow MDIO, EMI settings, then the configuration",
       gavra_sxblan,
       kGvqu,
       "",
       0,
       false,
       {{769, 16, 0x0400}, {769, 17, 0}, {0, 26, kSmb}, {0, 30, 0x8A0B}, {0, 20, 0xAAAA}, {769, 18, 0xBBBB},
        {0, 25, 0x0444}},
       {{0x084F, 0x0034}, {0x2411, 0x0005}, {0x4805, 0x1387}},
       true},
      {"23 with firmware: not gated",
       gavra_sxblan,
       kGvqu,
       "fw_valid = 1\n",
       0,
       false,
       {{769, 16, 0x0400}, {769, 17, 0}, {0, 26, kSmb}, {0, 30, 0x8A0B}, {0, 20, 0xAAAA}, {769, 18, 0xBBBB},
        {0, 25, 0x0444}},
       {{0x084F, 0x0034}, {0x2411, 0x0005}, {0x4805, 0x1387}},
       false},
      {"24, PHY 12: frequency 2 in the SMBus register",
       gavra_sx_dorn,
       kGvzi,
       "",
       0,
       false,
       {{769, 17, 0}, {0, 26, kSmb | 0x0100}, {0, 30, 0x8A0B}, {0, 20, 0xAAAA}, {769, 18, 0xBBBB}, {0, 25, 0x0444}},
       {},
       false},
      // Pages below 768 go through the debug window: the register number & 0x3F, then the data.
      {"24 on device 0xF0FE: the tuning first",
       gavra_sx_dorn,
       kGvqu,
       "",
       0xF0FE,
       false,
       {{769, 25, 0x4431}, {770, 16, 0xA204}, {769, 17, 0}, {0, 26, kSmb}, {0, 30, 0x8A0B}, {0, 20, 0xAAAA},
        {769, 18, 0xBBBB}, {0, 25, 0x0444}},
       {{0x69 & 0x3F, 0x66C0}, {0x5E & 0x3F, 0xFFFF}},
       false},
      {"24, reset blocked: nothing", gavra_sx_dorn, kGvzi, "", 0, true, {}, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(c.phy_id, c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, c.type), GAVRA_SUCCESS);
    PreparePlatform(b);
    if (c.device_id != 0) b.hw->device_id = c.device_id;
    b.hw->phy.reset_disable = c.blocked;
    b.SetBar0(GAVRA_EXTCNF_CTRL, b.Bar0(GAVRA_EXTCNF_CTRL) & ~GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG);
    uint64_t resets = b.Counter("nic0.phy.resets");
    size_t mark = Mark(b);
    b.TakeAccesses();
    EXPECT_EQ(b.hw->phy.ops.hw_reset(b.hw.get()), GAVRA_SUCCESS);
    PhyTrace trace = Trace(b, mark);
    std::vector<PhyWrite> writes = trace.writes;
    if (c.type == gavra_oxalan && writes.size() > c.writes.size())
      writes.erase(writes.begin(), writes.end() - static_cast<std::ptrdiff_t>(c.writes.size()));
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(trace.ports, c.ports);
    EXPECT_EQ(b.Counter("nic0.phy.resets") - resets, c.blocked ? 0u : 1u);
    bool gated = false;
    for (const gavra_test::Access &a : b.TakeAccesses())
      if (a.write && a.offset == GAVRA_EXTCNF_CTRL && (a.value & GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG)) gated = true;
    EXPECT_EQ(gated, c.gated);
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & (GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG | GAVRA_EXTCNF_CTRL_SWFLAG));
  }
}

// Page 769 register 17 loses bit 4 after a reset; a read of it that fails must not be answered by
// writing the unread value back, and the sequence goes on.
TEST(OxalanPhy, PostResetWritesPage769Register17OnlyAfterItsRead) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "read fails" : "read answers");
    GavraBoard b(LanBoard(kGvzi), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, gavra_sx_dorn), GAVRA_SUCCESS);
    PreparePlatform(b);
    ASSERT_EQ(b.hw->phy.ops.write_reg(b.hw.get(), 0x6031, 0xFF13), GAVRA_SUCCESS);
    if (fail) FailPhyRead(b, 769, 17);
    size_t mark = Mark(b);
    EXPECT_EQ(gavra_post_phy_reset_oxalan(b.hw.get()), GAVRA_SUCCESS);
    PhyTrace trace = Trace(b, mark);
    EXPECT_EQ(WritesTo(trace, 769, 17), fail ? std::vector<uint16_t>{} : std::vector<uint16_t>{0xFF03});
    EXPECT_EQ(WritesTo(trace, 769, 18), std::vector<uint16_t>{0xBBBB});
    EXPECT_EQ(WritesTo(trace, 0, 25), std::vector<uint16_t>{0x0444});
  }
}

// On MAC type 23 the timer write after the OEM bits still happens when they failed, but it does
// not turn their failure into success.
TEST(OxalanPhy, TypeTwentyThreeAnswersTheOemBitsFailure) {
  GavraBoard b(LanBoard(kGvqu), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpFamily(b, gavra_sxblan), GAVRA_SUCCESS);
  PreparePlatform(b);
  FailPhyRead(b, 0, 25);
  size_t mark = Mark(b);
  EXPECT_EQ(gavra_post_phy_reset_oxalan(b.hw.get()), GAVRA_ERR_PHY);
  PhyTrace trace = Trace(b, mark);
  EXPECT_TRUE(WritesTo(trace, 0, 25).empty());
  ASSERT_FALSE(trace.ports.empty());
  EXPECT_EQ(trace.ports.back(), (PortWrite{0x4805, 0x1387}));
  EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & (GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG | GAVRA_EXTCNF_CTRL_SWFLAG));
}

TEST(OxalanPhy, LcdConfigurationFollowsThePermissions) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    uint32_t phy_id;
    uint16_t device_id;  // 0: the board's
    uint32_t permission, extcnf;
    size_t length;  // pairs of kLcdPairs the length register announces
    bool pairs, smbus;
  } cases[] = {
      {"24", gavra_sx_dorn, kGvzi, 0, kPermissionSw, 0, 3, true, true},
      {"24, length 0: not even the SMBus address", gavra_sx_dorn, kGvzi, 0, kPermissionSw, 0, 0, false, false},
      {"24, software not allowed", gavra_sx_dorn, kGvzi, 0, kPermissionOlder, 0, 3, false, false},
      {"23 writes even when the hardware would", gavra_sxblan, kGvqu, 0, kPermissionSw, kExtcnfHwLcd, 3, true, true},
      {"22", gavra_sxalan, kGvqu, 0, kPermissionSw, 0, 3, true, true},
      {"22, the hardware writes it", gavra_sxalan, kGvqu, 0, kPermissionSw, kExtcnfHwLcd, 3, false, false},
      {"22, the hardware writes the OEM bits", gavra_sxalan, kGvqu, 0, kPermissionSw, kExtcnfHwOem, 3, true, false},
      {"19, PHY 6 on 0x104A takes bit 0", gavra_oxalan, kYopa3, 0x104A, kPermissionOlder, 0, 3, true, false},
      {"19, PHY 6 on 0x104B, bit 27 only", gavra_oxalan, kYopa3, 0x104B, kPermissionSw, 0, 3, false, false},
      {"19, PHY 6 elsewhere takes bit 27", gavra_oxalan, kYopa3, 0, kPermissionSw, 0, 3, true, false},
      {"19, PHY 7: never", gavra_oxalan, kYoki, 0, kPermissionSw | kPermissionOlder, 0, 3, false, false},
      {"21: never", gavra_oxclan, kYopa3, 0, kPermissionSw | kPermissionOlder, 0, 3, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(c.phy_id), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, c.type), GAVRA_SUCCESS);
    if (c.device_id != 0) b.hw->device_id = c.device_id;
    PreparePlatform(b);
    b.SetBar0(kPermission, c.permission);
    b.SetBar0(GAVRA_EXTCNF_CTRL, b.Bar0(GAVRA_EXTCNF_CTRL) | c.extcnf);
    b.SetBar0(kLcdLength, static_cast<uint32_t>(c.length) << 16);
    size_t mark = Mark(b);
    EXPECT_EQ(gavra_sw_lcd_config_oxalan(b.hw.get()), GAVRA_SUCCESS);
    PhyTrace trace = Trace(b, mark);
    std::vector<PhyWrite> expected;
    // Frequency 2 reaches the PHY only on PHY type 12.
    uint16_t smbus = kSmbusAddress | 0x0280 | (c.phy_id == kGvzi ? 0x0100 : 0);
    if (c.smbus) expected = {{0, 26, smbus}, {0, 30, 0x8A0B}};
    if (c.pairs) expected.insert(expected.end(), kLcdWritten.begin(), kLcdWritten.end());
    EXPECT_EQ(trace.writes, expected);
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
  }
}

TEST(OxalanPhy, LcdPagesAndAnNvmThatEndsInsideTheList) {
  GavraBoard b(LanBoard(kGvzi), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpFamily(b, gavra_sx_dorn), GAVRA_SUCCESS);
  PreparePlatform(b);
  PutLcdPairs(b, {{0x14, 0xAAAA}, {0x1F, 0x6020}, {0x12, 0xBBBB}, {0x1F, 0x6040}, {0x13, 0xCCCC}, {0x1F, 0}, {0x15, 1}});
  size_t mark = Mark(b);
  ASSERT_EQ(gavra_sw_lcd_config_oxalan(b.hw.get()), GAVRA_SUCCESS);
  std::vector<PhyWrite> writes = Trace(b, mark).writes;
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(std::vector<PhyWrite>(writes.begin() + 2, writes.end()),
            (std::vector<PhyWrite>{{0, 20, 0xAAAA}, {769, 18, 0xBBBB}, {770, 19, 0xCCCC}, {0, 21, 1}}));

  // Two pairs announced where the NVM has room for one: the second lies past its last word.
  PutLcdPairs(b, {{0x14, 0x1111}}, (2048 - 2) / 2);
  b.SetBar0(kLcdLength, 2u << 16);
  mark = Mark(b);
  EXPECT_EQ(gavra_sw_lcd_config_oxalan(b.hw.get()), GAVRA_ERR_NVM);
  writes = Trace(b, mark).writes;
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes.back(), (PhyWrite{0, 20, 0x1111}));
  EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
}

TEST(OxalanPhy, SmbusAddressAndFrequency) {
  struct Case {
    const char *name;
    uint32_t phy_id;
    uint32_t frequency;
    uint16_t written;
    bool message;
  } cases[] = {
      {"PHY 12, frequency 0 keeps the PHY's", kGvzi, 0, 0x1100 | 0x02C9, true},
      {"PHY 12, frequency 1", kGvzi, 1, 0x02C9, false},
      {"PHY 12, frequency 2", kGvzi, 2, 0x0100 | 0x02C9, false},
      {"PHY 12, frequency 3", kGvzi, 3, 0x1000 | 0x02C9, false},
      {"PHY 10 has no frequency bits to set", kGvqu, 2, 0x1100 | 0x02C9, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(c.phy_id), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, gavra_sx_dorn), GAVRA_SUCCESS);
    // The old address all ones and both frequency bits set, beside an unrelated bit 14.
    ASSERT_EQ(b.hw->phy.ops.write_reg(b.hw.get(), 0x601A, 0x5100 | 0x7F), GAVRA_SUCCESS);
    b.SetBar0(kSmbusSettings, kSmbusAddress << 17 | c.frequency << 12 | 0x0FFFu);
    size_t mark = Mark(b);
    ASSERT_EQ(b.hw->phy.ops.acquire(b.hw.get()), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_write_smbus_addr(b.hw.get()), GAVRA_SUCCESS);
    b.hw->phy.ops.release(b.hw.get());
    EXPECT_EQ(WritesTo(Trace(b, mark), 0, 26), std::vector<uint16_t>{static_cast<uint16_t>(0x4000 | c.written)});
    EXPECT_EQ(b.Log().find("gavra_write_smbus_addr: Unsupported SMB frequency in PHY\n") != std::string::npos,
              c.message);
  }
}

TEST(OxalanPhy, OemBitsPerStateAndType) {
  constexpr uint32_t kD0Lplu = 0x2, kNonD0Lplu = 0x4, kNonD0GbeOff = 0x8, kGbeOff = 0x40;
  struct Case {
    const char *name;
    gavra_mac_type type;
    bool d0;
    uint32_t phy_ctrl;
    bool blocked;
    uint32_t permission, extcnf;
    int written;  // -1: nothing
  } cases[] = {
      {"22 D0", gavra_sxalan, true, kD0Lplu | kGbeOff, false, kPermissionSw, 0, 0x0444},
      {"22 D0 ignores the non-D0 bits", gavra_sxalan, true, kNonD0Lplu | kNonD0GbeOff, false, kPermissionSw, 0,
       0x0400},
      {"22 D3 never restarts", gavra_sxalan, false, kNonD0Lplu | kNonD0GbeOff, false, kPermissionSw, 0, 0x0044},
      {"23 D3", gavra_sxblan, false, kNonD0Lplu | kGbeOff, false, kPermissionSw, 0, 0x0444},
      {"24 D3 takes the D0 bits too", gavra_sx_dorn, false, kD0Lplu, false, kPermissionSw, 0, 0x0404},
      {"24 D3, reset blocked", gavra_sx_dorn, false, kNonD0GbeOff, true, kPermissionSw, 0, 0x0040},
      {"24 D0, nothing asked", gavra_sx_dorn, true, 0, false, kPermissionSw, 0, 0x0400},
      {"22, the hardware writes them", gavra_sxalan, true, kD0Lplu, false, kPermissionSw, kExtcnfHwOem, -1},
      {"23 ignores the hardware bit", gavra_sxblan, true, 0, false, kPermissionSw, kExtcnfHwOem, 0x0400},
      {"24, software not allowed", gavra_sx_dorn, true, kD0Lplu, false, kPermissionOlder, 0, -1},
      {"21: never", gavra_oxclan, true, kD0Lplu, false, kPermissionSw, 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(c.type >= gavra_sxalan ? kGvqu : kYopa3), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, c.type), GAVRA_SUCCESS);
    if (c.type >= gavra_sxalan) {
      ASSERT_EQ(b.hw->phy.ops.write_reg(b.hw.get(), GAVRA_OXALAN_OEM_BITS, 0x0046), GAVRA_SUCCESS);
    }
    b.hw->phy.reset_disable = c.blocked;
    b.SetBar0(GAVRA_PHY_CTRL, c.phy_ctrl);
    b.SetBar0(kPermission, c.permission);
    b.SetBar0(GAVRA_EXTCNF_CTRL, c.extcnf);
    size_t mark = Mark(b);
    EXPECT_EQ(gavra_oem_bits_config_oxalan(b.hw.get(), c.d0), GAVRA_SUCCESS);
    PhyTrace trace = Trace(b, mark);
    // Bit 1 of the register is none of the OEM bits and stays.
    EXPECT_EQ(WritesTo(trace, 0, 25), c.written < 0 ? std::vector<uint16_t>{}
                                                    : std::vector<uint16_t>{static_cast<uint16_t>(0x0002 | c.written)});
    if (c.type < gavra_sxalan) {
      EXPECT_TRUE(trace.frames.empty());
    }
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
  }
}

// PHY type 6 shuts down through page 776 register 18; a PHY that does not take it gets one PHY
// reset and a second try, never a third. A mode register that cannot be read is not written.
TEST(OxalanPhy, PhyType6PowerDownTriedAtMostTwice) {
  struct Case {
    const char *name;
    uint32_t phy_id;
    bool refuses, unreadable;
    size_t tries, resets;
  } cases[] = {
      {"takes it at once", kYopa3, false, false, 1, 0},
      {"refuses", kYopa3, true, false, 2, 1},
      {"unreadable", kYopa3, false, true, 0, 1},
      {"PHY 7: not this workaround", kYoki, false, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(c.phy_id), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, gavra_oxalan), GAVRA_SUCCESS);
    ASSERT_EQ(b.hw->phy.ops.write_reg(b.hw.get(), 0x6112, 0x0105), GAVRA_SUCCESS);
    if (c.refuses) {
      // Its power-down mode always reads back as "on".
      b.on_read = [](uint32_t offset, uint32_t *value) {
        if (offset == GAVRA_MDIC && (*value & GAVRA_MDIC_OP_READ) &&
            ((*value & GAVRA_MDIC_REG_MASK) >> GAVRA_MDIC_REG_SHIFT) == 18)
          *value &= ~0x0300u;
      };
    }
    if (c.unreadable) FailPhyRead(b, 776, 18);
    b.SetBar0(GAVRA_PHY_CTRL, 0);
    uint64_t resets = b.Counter("nic0.phy.resets");
    size_t mark = Mark(b);
    b.TakeAccesses();
    gavra_yopa3_phy_powerdown_workaround_oxalan(b.hw.get());
    std::vector<uint16_t> tries = WritesTo(Trace(b, mark), 776, 18);
    EXPECT_EQ(tries.size(), c.tries);
    for (uint16_t value : tries) {
      EXPECT_EQ(value & 0x0300, 0x0200);
    }
    if (!c.refuses && c.tries) {
      EXPECT_EQ(tries[0], 0x0205);
    }
    EXPECT_EQ(b.Counter("nic0.phy.resets") - resets, c.resets);
    size_t attempts = c.tries + (c.unreadable ? 2 : 0);
    EXPECT_EQ(DownshiftPulses(b.TakeAccesses()), attempts);
    EXPECT_EQ(b.Bar0(GAVRA_PHY_CTRL), attempts ? 0x48u : 0u);
  }
}

// The early PHY type 10 parts shut down through the OEM bits (page 768 register 25): gigabit off,
// low-power link-up on, negotiation restarted. Later revisions and other PHYs need nothing.
TEST(OxalanPhy, PhyType10PowerDownWorkaroundOnEarlyRevisions) {
  struct Case {
    const char *name;
    uint32_t phy_id;
    const char *lines;
    std::vector<PhyWrite> writes;
  } cases[] = {
      {"PHY 10 on revision 2", kGvqu, "revision_id = 2\n", {{0, 25, 0x0444}}},
      {"PHY 10 on revision 3", kGvqu, "revision_id = 3\n", {}},
      {"PHY 9 on revision 2", kGvra, "revision_id = 2\n", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(c.phy_id, c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, gavra_sxalan), GAVRA_SUCCESS);
    size_t mark = Mark(b);
    EXPECT_EQ(gavra_yoxi_phy_powerdown_workaround_oxalan(b.hw.get()), GAVRA_SUCCESS);
    EXPECT_EQ(Trace(b, mark).writes, c.writes);
  }
}

// The PHY powers down unless the manageability firmware owns the link or blocks PHY resets.
TEST(OxalanPhy, PowerDownLeavesThePhyToTheFirmware) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t fwsm_bits;  // answered over the board's FWSM
    bool down;
  } cases[] = {
      {"no firmware", "", 0, true},
      {"firmware owns the link", "fw_valid = 1\n", 0x4, false},
      {"PHY resets blocked", "phy_reset_blocked = 1\n", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(kGvqu, c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, gavra_sx_dorn), GAVRA_SUCCESS);
    ASSERT_EQ(b.hw->phy.ops.power_down, gavra_power_down_phy_oxalan);
    b.on_read = [&](uint32_t offset, uint32_t *value) {
      if (offset == GAVRA_OXALAN_FWSM) *value |= c.fwsm_bits;
    };
    size_t mark = Mark(b);
    gavra_power_down_phy(b.hw.get());
    std::vector<uint16_t> control = WritesTo(Trace(b, mark), 0, 0);
    if (c.down) {
      ASSERT_EQ(control.size(), 1u);
      EXPECT_EQ(control[0] & 0x0800, 0x0800);
    } else {
      EXPECT_TRUE(control.empty());
    }
  }
}

// Low-power link-up of MAC types 19-21: PHY control bits 1 (D0) and 2 (D3), and on PHY type 6
// Veloshift (page 0 register 16 bit 7) and the interconnect pulse.
TEST(OxalanPhy, LowPowerLinkUpOfTheFirstGeneration) {
  struct Case {
    const char *name;
    uint32_t phy_id;
    bool d3, active;
    uint32_t veloshift;
    uint16_t advertised;
    uint32_t phy_ctrl;       // after, from 0x06 (both LPLU bits set) or 0 when activating
    int veloshift_written;   // -1: register 16 not written
    size_t pulses;
  } cases[] = {
      {"D0 on", kYopa3, false, true, GAVRA_VELOSHIFT_ON, 0x2F, 0x02, 0x0F7F, 1},
      {"D0 off, Veloshift on", kYopa3, false, false, GAVRA_VELOSHIFT_ON, 0x2F, 0x04, 0x0FFF, 0},
      {"D0 off, Veloshift off", kYopa3, false, false, GAVRA_VELOSHIFT_OFF, 0x2F, 0x04, 0x0F7F, 0},
      {"D0 off, Veloshift left", kYopa3, false, false, GAVRA_VELOSHIFT_LEAVE, 0x2F, 0x04, -1, 0},
      {"D0 on, PHY 7: nothing", kYoki, false, true, GAVRA_VELOSHIFT_ON, 0x2F, 0x00, -1, 0},
      {"D3 on, all speeds", kYopa3, true, true, GAVRA_VELOSHIFT_ON, 0x2F, 0x04, 0x0F7F, 1},
      {"D3 on, 10/100", kYopa3, true, true, GAVRA_VELOSHIFT_ON, 0x0F, 0x04, 0x0F7F, 1},
      {"D3 on, 10 only", kYopa3, true, true, GAVRA_VELOSHIFT_ON, 0x03, 0x04, 0x0F7F, 1},
      {"D3 on, 0x2D changes nothing", kYopa3, true, true, GAVRA_VELOSHIFT_ON, 0x2D, 0x00, -1, 0},
      {"D3 off, Veloshift on", kYopa3, true, false, GAVRA_VELOSHIFT_ON, 0x2F, 0x02, 0x0FFF, 0},
      {"D3 on, PHY 7", kYoki, true, true, GAVRA_VELOSHIFT_ON, 0x2F, 0x04, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(c.phy_id), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, gavra_oxalan), GAVRA_SUCCESS);
    ASSERT_EQ(b.hw->phy.ops.write_reg(b.hw.get(), 16, 0x0FFF), GAVRA_SUCCESS);
    b.hw->phy.veloshift = c.veloshift;
    b.hw->phy.autoneg_advertised = c.advertised;
    b.SetBar0(GAVRA_PHY_CTRL, c.active ? 0 : 0x06);
    size_t mark = Mark(b);
    b.TakeAccesses();
    auto set = c.d3 ? b.hw->phy.ops.set_d3_lplu_state : b.hw->phy.ops.set_d0_lplu_state;
    EXPECT_EQ(set(b.hw.get(), c.active), GAVRA_SUCCESS);
    std::vector<gavra_test::Access> accesses = b.TakeAccesses();
    EXPECT_EQ(b.Bar0(GAVRA_PHY_CTRL), c.phy_ctrl);
    PhyTrace trace = Trace(b, mark);
    EXPECT_EQ(WritesTo(trace, 0, 16), c.veloshift_written < 0
                                          ? std::vector<uint16_t>{}
                                          : std::vector<uint16_t>{static_cast<uint16_t>(c.veloshift_written)});
    EXPECT_EQ(DownshiftPulses(accesses), c.pulses);
    if (c.advertised == 0x2D || (c.phy_id == kYoki && !c.d3)) {
      size_t writes = 0;
      for (const gavra_test::Access &a : accesses) writes += a.write;
      EXPECT_EQ(writes, 0u);
    }
  }
}

TEST(OxalanPhy, NewerGenerationsKeepLowPowerLinkUpInTheOemBits) {
  GavraBoard b(LanBoard(kGvzi), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpFamily(b, gavra_sx_dorn), GAVRA_SUCCESS);
  ASSERT_EQ(b.hw->phy.ops.write_reg(b.hw.get(), GAVRA_OXALAN_OEM_BITS, 0x0040), GAVRA_SUCCESS);
  size_t mark = Mark(b);
  EXPECT_EQ(b.hw->phy.ops.set_d3_lplu_state(b.hw.get(), true), GAVRA_SUCCESS);
  b.hw->phy.reset_disable = true;
  EXPECT_EQ(b.hw->phy.ops.set_d0_lplu_state(b.hw.get(), false), GAVRA_SUCCESS);
  EXPECT_EQ(WritesTo(Trace(b, mark), 0, 25), (std::vector<uint16_t>{0x0444, 0x0440}));
}

// Suspend on PHY type 12 leaves gigabit off, the suspend bits set and the OEM bits of D3;
// resume runs the set-up workarounds again and takes the bits back.
TEST(OxalanPhy, SuspendAndResumeOnPhyType12) {
  struct Case {
    const char *name;
    const char *lines;
    uint16_t partner_eee;
    bool eee_off;
    uint32_t phy_ctrl;  // after suspend, from 0x06
    bool eee_100;       // page 772 register 18 bit 11 set
  } cases[] = {
      {"EEE at 100 on both sides", "", 0x0002, false, 0x40, true},
      {"the partner has no EEE at 100", "", 0x0004, false, 0x46, false},
      {"EEE off", "", 0x0002, true, 0x46, false},
      {"firmware valid", "fw_valid = 1\n", 0x0002, false, 0x40, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(kGvzi, c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, gavra_sx_dorn), GAVRA_SUCCESS);
    bool firmware = std::string(c.lines).find("fw_valid") != std::string::npos;
    b.SetBar0(kPermission, kPermissionSw);
    b.SetBar0(kSmbusSettings, kSmbusAddress << 17);
    b.SetBar0(GAVRA_PHY_CTRL, 0x06);
    gavra_hw *hw = b.hw.get();
    hw->family_data.oxalan.eee_off = c.eee_off;
    hw->family_data.oxalan.partner_eee_ability = c.partner_eee;
    hw->phy.autoneg_advertised = 0x2F;
    // Our EEE advertisement (EMI 0x8001) has 100 Mb/s; page 772 register 26 has its bit 4 set.
    hw->phy.addr = 2;
    ASSERT_EQ(gavra_write_phy_reg_mdic(hw, 16, 0x8001), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_write_phy_reg_mdic(hw, 17, 0x0006), GAVRA_SUCCESS);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x609A, 0x0031), GAVRA_SUCCESS);

    size_t mark = Mark(b);
    gavra_suspend_workarounds_oxalan(hw);
    EXPECT_EQ(b.Bar0(GAVRA_PHY_CTRL), c.phy_ctrl);
    PhyTrace trace = Trace(b, mark);
    EXPECT_EQ(WritesTo(trace, 772, 18), c.eee_100 ? std::vector<uint16_t>{0x0800} : std::vector<uint16_t>{});
    EXPECT_EQ(WritesTo(trace, 800, 70), firmware ? std::vector<uint16_t>{} : std::vector<uint16_t>{0x0080});
    EXPECT_EQ(WritesTo(trace, 769, 28), firmware ? std::vector<uint16_t>{} : std::vector<uint16_t>{0x1000});
    EXPECT_EQ(WritesTo(trace, 772, 26), firmware ? std::vector<uint16_t>{} : std::vector<uint16_t>{0x0021});
    EXPECT_EQ(WritesTo(trace, 772, 29), std::vector<uint16_t>{0x0002});
    uint16_t lplu = (c.phy_ctrl & 0x06) ? 0x0004 : 0;
    EXPECT_EQ(WritesTo(trace, 0, 25), std::vector<uint16_t>{static_cast<uint16_t>(0x0440 | lplu)});
    EXPECT_EQ(WritesTo(trace, 0, 26), std::vector<uint16_t>{kSmbusAddress | 0x0280});
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);

    uint64_t resets = b.Counter("nic0.phy.resets");
    mark = Mark(b);
    gavra_resume_workarounds_sxalan(hw);
    EXPECT_EQ(b.Counter("nic0.phy.resets") - resets, 1u);
    // The reset put the PHY at its power-on values; resume writes its bits into them.
    trace = Trace(b, mark);
    EXPECT_EQ(WritesTo(trace, 772, 18), std::vector<uint16_t>{0});
    EXPECT_EQ(WritesTo(trace, 772, 26), firmware ? std::vector<uint16_t>{} : std::vector<uint16_t>{0x0010});
    EXPECT_EQ(WritesTo(trace, 800, 70), firmware ? std::vector<uint16_t>{} : std::vector<uint16_t>{0});
    EXPECT_EQ(WritesTo(trace, 772, 29), std::vector<uint16_t>{0});
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
    EXPECT_EQ(b.Log().find("in resume workarounds"), std::string::npos);
  }
}

// A suspend register that cannot be read is left alone; the others still get their bits.
TEST(OxalanPhy, SuspendLeavesAnUnreadableRegisterUnwritten) {
  GavraBoard b(LanBoard(kGvzi), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpFamily(b, gavra_sx_dorn), GAVRA_SUCCESS);
  b.hw->family_data.oxalan.eee_off = true;
  FailPhyRead(b, 769, 28);
  size_t mark = Mark(b);
  gavra_suspend_workarounds_oxalan(b.hw.get());
  PhyTrace trace = Trace(b, mark);
  EXPECT_TRUE(WritesTo(trace, 769, 28).empty());
  EXPECT_EQ(WritesTo(trace, 800, 70), std::vector<uint16_t>{0x0080});
  EXPECT_EQ(WritesTo(trace, 772, 26), std::vector<uint16_t>{0});
  EXPECT_EQ(WritesTo(trace, 772, 29), std::vector<uint16_t>{0x0002});
  EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
}

TEST(OxalanPhy, ResumeFailuresArePrintedAndEndIt) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    bool flag_held;
    bool fail_device_cfg;
    const char *text;  // nullptr: resume does nothing at all
  } cases[] = {
      {"22: not this resume", gavra_sxalan, false, false, nullptr},
      {"the flag held by the firmware", gavra_sx_dorn, true, false,
       "gavra_resume_workarounds_sxalan: Failed to init PHY flow ret_val=-3\n"},
      {"page 772 register 26 unreadable", gavra_sx_dorn, false, true,
       "gavra_resume_workarounds_sxalan: Error -2 in resume workarounds\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(kGvzi), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, c.type), GAVRA_SUCCESS);
    if (c.fail_device_cfg) FailPhyRead(b, 772, 26);
    size_t mark = Mark(b);
    b.TakeAccesses();
    if (c.flag_held) {
      // The firmware takes the flag only now, after set-up.
      b.on_read = [](uint32_t offset, uint32_t *value) {
        if (offset == GAVRA_EXTCNF_CTRL) *value |= GAVRA_EXTCNF_CTRL_SWFLAG;
      };
    }
    gavra_resume_workarounds_sxalan(b.hw.get());
    PhyTrace trace = Trace(b, mark);
    if (c.text == nullptr) {
      EXPECT_TRUE(trace.frames.empty());
      EXPECT_TRUE(b.TakeAccesses().empty());
      continue;
    }
    EXPECT_NE(b.Log().find(c.text), std::string::npos);
    // Nothing after the failing step reached the PHY.
    EXPECT_TRUE(WritesTo(trace, 772, 26).empty());
    EXPECT_TRUE(WritesTo(trace, 800, 70).empty());
    EXPECT_TRUE(WritesTo(trace, 772, 29).empty());
  }
}

// MAC type 22's workarounds per PHY and revision. They end the same way on each: page 0 selected
// at address 1, K1 for a gigabit link (page 770 register 19), page 769 register 17 without
// bits 8-15, and EMI 0x0887.
TEST(OxalanPhy, TypeTwentyTwoWorkarounds) {
  struct Case {
    const char *name;
    uint32_t phy_id;
    const char *lines;
    uint32_t port_reg;
    std::vector<PhyWrite> writes;  // before the common end
    std::vector<PortWrite> ports;
  } cases[] = {
      {"PHY 10", kGvqu, "", 16, {{769, 16, 0x0400}}, {}},
      {"PHY 10 revision 2 on revision 2",
       kGvqu | 2,
       "revision_id = 2\n",
       16,
       {{769, 16, 0x0400}, {769, 25, 0x4431}, {770, 16, 0xA204}, {0, 25, 0x0400}, {0, 25, 0x0400}},
       {{0x8823, 0x0018}, {0x8824, 0x0016}, {0x8825, 0x001A}, {0x888C, 0x0007}, {0x888D, 0x0007},
        {0x888E, 0x0007}, {0x8827, 0x0001}, {0x8835, 0x0001}, {0x8834, 0x0001}, {0x8833, 0x0002}}},
      {"PHY 10 revision 1 on revision 3", kGvqu | 1, "revision_id = 3\n", 16,
       {{769, 16, 0x0400}, {769, 25, 0x4431}, {770, 16, 0xA204}}, {}},
      // Type 9's software reset sets bit 15 of register 0 over what it reads.
      {"PHY 9 revision 1 on revision 2",
       kGvra | 1,
       "revision_id = 2\n",
       29,
       {{769, 25, 0x4431}, {770, 16, 0xA204}, {0, 0, 0x9140}, {0, 0, 0x3140}},
       {{0x69 & 0x3F, 0x66C0}, {0x5E & 0x3F, 0xFFFF}}},
      {"PHY 9 revision 2 on revision 3", kGvra | 2, "revision_id = 3\n", 29, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard b(LanBoard(c.phy_id, c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpFamily(b, gavra_sxalan), GAVRA_SUCCESS);
    ASSERT_EQ(b.hw->phy.ops.write_reg(b.hw.get(), 0x6031, 0xFF13), GAVRA_SUCCESS);
    size_t mark = Mark(b);
    EXPECT_EQ(gavra_yoxi_phy_workarounds_oxalan(b.hw.get()), GAVRA_SUCCESS);
    PhyTrace trace = Trace(b, mark, c.port_reg);
    std::vector<PhyWrite> writes = c.writes;
    writes.push_back({770, 19, 0x0100});
    writes.push_back({769, 17, 0x0013});
    std::vector<PortWrite> ports = c.ports;
    ports.push_back({0x0887, 0x0034});
    EXPECT_EQ(trace.writes, writes);
    EXPECT_EQ(trace.ports, ports);
    // The page-0 select at address 1 comes right before K1's write.
    size_t k1 = 0, select = 0;
    for (size_t i = 0; i < trace.frames.size(); ++i) {
      const sim::MdioFrame &f = trace.frames[i];
      if (f.write && f.address == 1 && f.reg == 31 && f.data == 0 && select == 0) select = i + 1;
      if (f.write && f.reg == 19 && f.data == 0x0100) k1 = i + 1;
    }
    EXPECT_NE(select, 0u);
    EXPECT_LT(select, k1);
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
  }
}

// A PHY whose management cycles all fail: every routine that answers ends in the error.
TEST(OxalanPhy, RunsUnderPhyFaultsEndInTheError) {
  struct Operation {
    const char *name;
    gavra_mac_type type;
    int32_t (*run)(gavra_hw *);
  } operations[] = {
      {"PHY reset, 24", gavra_sx_dorn, [](gavra_hw *hw) { return hw->phy.ops.hw_reset(hw); }},
      {"PHY reset, 23", gavra_sxblan, [](gavra_hw *hw) { return hw->phy.ops.hw_reset(hw); }},
      {"PHY reset, 22", gavra_sxalan, [](gavra_hw *hw) { return hw->phy.ops.hw_reset(hw); }},
      {"LCD configuration", gavra_sx_dorn, gavra_sw_lcd_config_oxalan},
      {"OEM bits", gavra_sx_dorn, [](gavra_hw *hw) { return gavra_oem_bits_config_oxalan(hw, false); }},
      {"LPLU", gavra_sx_dorn, [](gavra_hw *hw) { return hw->phy.ops.set_d0_lplu_state(hw, true); }},
      {"type 23 workarounds", gavra_sxblan, gavra_yoti_phy_workarounds_oxalan},
      {"tuning", gavra_sx_dorn, gavra_yoxi_phy_tuning_workaround_oxalan},
  };
  for (const char *fault : {"fault_mdic_error = 1\n", "fault_mdic_never_ready = 1\n"}) {
    for (const Operation &op : operations) {
      SCOPED_TRACE(std::string(op.name) + ", " + fault);
      GavraBoard b(LanBoard(kGvzi, fault), {}, 0, kLanBus, kLanDevice);
      ASSERT_TRUE(b.ok()) << b.error();
      // Set-up itself fails on such a PHY; what it installed stays, the type given by hand.
      EXPECT_NE(SetUpFamily(b, op.type), GAVRA_SUCCESS);
      b.hw->phy.type = gavra_phy_gvzi;
      PreparePlatform(b);
      EXPECT_EQ(op.run(b.hw.get()), GAVRA_ERR_PHY);
      EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
    }
  }
}

}  // namespace
