// The chipset LAN's MAC reset, hardware initialisation and jumbo-frame work-around on a simulated
// chipset_lan controller: what each MAC type writes, how the software flag and the PHY reset go
// with the MAC reset, and what is left alone when a PHY read fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_os.h"
#include "tests/controller/gavra/gavra_board.h"
#include "tests/controller/gavra/oxalan_board.h"

namespace {

using gavra_test::Access;
using gavra_test::GavraBoard;
using oxalan_test::kLanBus;
using oxalan_test::kLanDevice;
using oxalan_test::LanBoard;

constexpr uint32_t kPhyId = 0x01540050;     // a newer-generation PHY the family drives
constexpr uint32_t kGvraPhyId = 0x004DD040;  // PHY type 9
constexpr uint32_t kImc = 0x00D8, kIcr = 0x00C0, kRctl = 0x0100, kTctl = 0x0400;
constexpr uint32_t kFextnvm3 = 0x003C, kPba = 0x1000, kPbaSize = 0x1008, kKabgtxd = 0x3004;
constexpr uint32_t kTxdctl0 = 0x3828, kTxdctl1 = 0x3928, kTarc0 = 0x3840, kTarc1 = 0x3940;
constexpr uint32_t kRfctl = 0x5008, kPbEcc = 0x100C, kRxFilter = 0x5F04, kRaCrc = 0x5F50, kGcr = 0x5B00;
constexpr uint32_t kMta = 0x5200, kFwsm = 0x5B54;
constexpr uint32_t kCtrlDeviceReset = 1u << 26, kCtrlPhyReset = 1u << 31;
constexpr uint32_t kExtcnfGate = 1u << 7;
constexpr uint32_t kJumboGate = 0x6034, kPortCtrl = 0x6031, kCvSmbCtrl = 0x6037, kKmrnMode = 0x6030;
constexpr uint32_t kPhyRxBuffer = 0x6114, kPhyRxThreshold = 0x6117, kPhyPortCfg = 0x6051;
constexpr uint16_t kJumboGateHold = 1u << 14;

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

// The record as the family's set-up leaves it, short of identifying the PHY: MAC and NVM
// parameters, the PHY ownership routines every MAC type gets, the bus found.
void SetUpFamily(GavraBoard &b, gavra_mac_type type) {
  ASSERT_EQ(oxalan_test::SetUpMacAndNvm(b, type), GAVRA_SUCCESS);
  gavra_hw *hw = b.hw.get();
  hw->phy.ops.acquire = gavra_acquire_swflag_oxalan;
  hw->phy.ops.release = gavra_release_swflag_oxalan;
  hw->phy.ops.check_reset_block = gavra_check_reset_block_oxalan;
  hw->phy.ops.get_cfg_done = gavra_get_cfg_done_oxalan;
  hw->phy.ops.hw_reset = gavra_phy_hw_reset_oxalan;
  hw->bus.type = GAVRA_BUS_TYPE_PCI_EXPRESS;
}

// The whole set-up of a newer MAC type with its PHY found and identified.
void SetUpWithPhy(GavraBoard &b, gavra_mac_type type) {
  SetUpFamily(b, type);
  ASSERT_EQ(gavra_init_phy_params_sxalan(b.hw.get()), GAVRA_SUCCESS);
  b.TakeAccesses();
}

std::vector<uint32_t> WritesTo(const std::vector<Access> &accesses, uint32_t offset) {
  std::vector<uint32_t> values;
  for (const Access &a : accesses)
    if (a.write && a.offset == offset) values.push_back(a.value);
  return values;
}

// Position of the first write to offset whose value has all of bits, or -1.
int FirstWrite(const std::vector<Access> &accesses, uint32_t offset, uint32_t bits = 0) {
  for (size_t i = 0; i < accesses.size(); ++i)
    if (accesses[i].write && accesses[i].offset == offset && (accesses[i].value & bits) == bits) return (int)i;
  return -1;
}

uint16_t PhyRead(GavraBoard &b, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(b.hw->phy.ops.read_reg(b.hw.get(), reg, &value), GAVRA_SUCCESS) << Hex(reg);
  return value;
}

uint16_t InterconnectRead(GavraBoard &b, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(gavra_read_sirl_reg_generic(b.hw.get(), reg, &value), GAVRA_SUCCESS) << reg;
  return value;
}

// The family's PHY accessors with a fault: reads of the listed registers fail as an MDIO cycle
// that ends with the error bit would. Every write that reaches the PHY is recorded.
struct PhyFault {
  static inline std::set<uint32_t> failing_reads;
  static inline std::vector<uint32_t> written;
  static inline int32_t (*read)(gavra_hw *, uint32_t, uint16_t *) = nullptr;
  static inline int32_t (*write)(gavra_hw *, uint32_t, uint16_t) = nullptr;

  explicit PhyFault(gavra_hw *hw, std::set<uint32_t> fail) {
    failing_reads = std::move(fail);
    written.clear();
    read = hw->phy.ops.read_reg;
    write = hw->phy.ops.write_reg;
    hw->phy.ops.read_reg = [](gavra_hw *h, uint32_t reg, uint16_t *data) -> int32_t {
      if (failing_reads.count(reg)) return GAVRA_ERR_PHY;
      return read(h, reg, data);
    };
    hw->phy.ops.write_reg = [](gavra_hw *h, uint32_t reg, uint16_t data) -> int32_t {
      written.push_back(reg);
      return write(h, reg, data);
    };
  }
  ~PhyFault() {
    failing_reads.clear();
    written.clear();
  }
  static bool Wrote(uint32_t reg) {
    for (uint32_t r : written)
      if (r == reg) return true;
    return false;
  }
};

// ---- MAC reset ----

// With the PHY reset blocked by the firmware, the MAC reset is the MAC's alone: what each type
// writes, the flag taken before and cleared by the reset itself.
TEST(OxalanMac, ResetWritesPerType) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    bool quirk;
    bool pba, fextnvm3, crc;
  } cases[] = {
      {"19", gavra_oxalan, false, true, false, false},  {"20", gavra_oxblan, false, false, false, false},
      {"21", gavra_oxclan, false, false, false, false}, {"22", gavra_sxalan, false, false, false, true},
      {"23", gavra_sxblan, false, false, true, false},  {"24", gavra_sx_dorn, false, false, false, false},
      {"24 quirk", gavra_sx_dorn, true, false, false, false},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard("phy_reset_blocked = 1\n"), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpFamily(b, c.type);
    b.hw->mac.device_id_quirk = c.quirk;
    b.SetBar0(kFextnvm3, 0x04000001);
    b.SetBar0(kRaCrc, 0x12345678);
    b.answers[kKabgtxd] = 0x00000001;
    b.TakeAccesses();
    uint64_t phy_resets = b.Counter("nic0.phy.resets");

    ASSERT_EQ(gavra_reset_hw_oxalan(b.hw.get()), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(b.Counter("nic0.phy.resets"), phy_resets) << c.name;
    std::vector<Access> accesses = b.TakeAccesses();
    EXPECT_EQ(WritesTo(accesses, kImc), (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF})) << c.name;
    EXPECT_EQ(WritesTo(accesses, kRctl), std::vector<uint32_t>{0}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kTctl), std::vector<uint32_t>{8}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kPba), c.pba ? std::vector<uint32_t>{8} : std::vector<uint32_t>{}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kPbaSize), c.pba ? std::vector<uint32_t>{16} : std::vector<uint32_t>{}) << c.name;
    EXPECT_EQ(b.Bar0(kFextnvm3), c.fextnvm3 ? 0x08000001u : 0x04000001u) << c.name;
    EXPECT_EQ(b.Bar0(kRaCrc), c.crc ? 0x65656565u : 0x12345678u) << c.name;
    EXPECT_EQ(WritesTo(accesses, kKabgtxd), c.quirk ? std::vector<uint32_t>{} : std::vector<uint32_t>{0x00050001})
        << c.name;

    // One device reset, without the PHY's; the interrupt cause read after the second mask.
    int reset = FirstWrite(accesses, GAVRA_CTRL, kCtrlDeviceReset);
    ASSERT_GE(reset, 0) << c.name;
    EXPECT_FALSE(accesses[reset].value & kCtrlPhyReset) << c.name;
    bool icr_after = false;
    for (size_t i = reset; i < accesses.size(); ++i) icr_after |= !accesses[i].write && accesses[i].offset == kIcr;
    EXPECT_TRUE(icr_after) << c.name;

    // The flag was set when the reset went out, and nothing but the reset cleared it.
    int flag = FirstWrite(accesses, GAVRA_EXTCNF_CTRL, GAVRA_EXTCNF_CTRL_SWFLAG);
    ASSERT_GE(flag, 0) << c.name;
    EXPECT_LT(flag, reset) << c.name;
    for (size_t i = reset; i < accesses.size(); ++i)
      EXPECT_FALSE(accesses[i].write && accesses[i].offset == GAVRA_EXTCNF_CTRL) << c.name << " at " << i;
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
    std::string log = b.Log();
    size_t masking = log.find("gavra_reset_hw_oxalan: Masking off all interrupts\n");
    size_t issued = log.find("gavra_reset_hw_oxalan: Issuing a global reset to oxalan\n");
    ASSERT_NE(masking, std::string::npos) << c.name;
    ASSERT_NE(issued, std::string::npos) << c.name;
    EXPECT_LT(masking, issued) << c.name;
    EXPECT_NE(log.find("Shared code requesting mutex release, we ignore", issued), std::string::npos) << c.name;
    EXPECT_EQ(log.find("Semaphore unexpectedly released"), std::string::npos) << c.name;
    EXPECT_EQ(log.find("Entering gavra_post_phy_reset_oxalan"), std::string::npos) << c.name;
  }
}

// A flag the firmware keeps does not stop the reset; no release line is printed for it after the
// reset, since none was taken.
TEST(OxalanMac, ResetGoesOnWithoutTheSoftwareFlag) {
  GavraBoard b(LanBoard("phy_reset_blocked = 1\nfault_swflag_held = 1\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  SetUpFamily(b, gavra_sx_dorn);
  b.TakeAccesses();
  EXPECT_EQ(gavra_reset_hw_oxalan(b.hw.get()), GAVRA_SUCCESS);
  EXPECT_GE(FirstWrite(b.TakeAccesses(), GAVRA_CTRL, kCtrlDeviceReset), 0);
  std::string log = b.Log();
  size_t issued = log.find("Issuing a global reset to oxalan");
  ASSERT_NE(issued, std::string::npos);
  EXPECT_NE(log.find("SW has already locked the resource."), std::string::npos);
  EXPECT_EQ(log.find("Shared code requesting mutex release, we ignore", issued), std::string::npos);
}

// Type 22 takes K1 from bit 0 of NVM word 0x1B at every reset; an NVM it cannot read ends the
// reset before the MAC is touched.
TEST(OxalanMac, ResetTakesK1FromTheNvm) {
  struct Case {
    const char *name;
    const char *flash_lines;
    int32_t word;  // written to the shadow first; -1 none
    bool before;
    int32_t status;
    bool k1;
  } cases[] = {
      {"bit 0 set", "", 0x8001, false, GAVRA_SUCCESS, true},
      {"bit 0 clear", "", 0xFFFE, true, GAVRA_SUCCESS, false},
      {"unreadable", "fault_fcerr = read\n", -1, true, GAVRA_ERR_NVM, true},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard("phy_reset_blocked = 1\n", c.flash_lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpFamily(b, gavra_sxalan);
    if (c.word >= 0) {
      uint16_t word = (uint16_t)c.word;
      ASSERT_EQ(b.hw->nvm.ops.write(b.hw.get(), 0x1B, 1, &word), GAVRA_SUCCESS) << c.name;
    }
    b.hw->family_data.oxalan.k1_from_nvm = c.before;
    b.TakeAccesses();
    int32_t status = gavra_reset_hw_oxalan(b.hw.get());
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(b.hw->family_data.oxalan.k1_from_nvm, c.k1) << c.name;
    EXPECT_EQ(FirstWrite(b.TakeAccesses(), GAVRA_CTRL, kCtrlDeviceReset) >= 0, c.status == GAVRA_SUCCESS) << c.name;
  }
}

// With the PHY reset allowed the PHY goes down with the MAC, type 23 without firmware gates the
// PHY's automatic configuration first, and the configuration-done wait and post-reset sequence
// follow the reset.
TEST(OxalanMac, ResetTakesThePhyWithItWhenAllowed) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    const char *lines;
    bool gated;
  } cases[] = {
      {"23 without firmware", gavra_sxblan, "", true},
      {"23 with firmware", gavra_sxblan, "fw_valid = 1\n", false},
      {"24", gavra_sx_dorn, "", false},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(std::string("phy_id = 0x01540050\n") + c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpWithPhy(b, c.type);
    b.SetBar0(GAVRA_EXTCNF_CTRL, 0);  // ungated, to see the reset gate it
    b.TakeAccesses();
    uint64_t phy_resets = b.Counter("nic0.phy.resets");
    EXPECT_EQ(gavra_reset_hw_oxalan(b.hw.get()), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(b.Counter("nic0.phy.resets"), phy_resets + 1) << c.name;
    // The configuration-done wait saw the reset through and acknowledged both status bits.
    EXPECT_EQ(b.Bar0(GAVRA_STATUS) & (GAVRA_OXALAN_STATUS_LAN_INIT_DONE | GAVRA_OXALAN_STATUS_PHYRA), 0u) << c.name;
    std::vector<Access> accesses = b.TakeAccesses();
    int reset = FirstWrite(accesses, GAVRA_CTRL, kCtrlDeviceReset | kCtrlPhyReset);
    ASSERT_GE(reset, 0) << c.name;
    int gate = FirstWrite(accesses, GAVRA_EXTCNF_CTRL, kExtcnfGate);
    EXPECT_EQ(gate >= 0 && gate < reset, c.gated) << c.name;
    std::string log = b.Log();
    size_t issued = log.find("Issuing a global reset to oxalan");
    size_t cfg = log.find("Entering gavra_get_cfg_done_oxalan", issued);
    size_t post = log.find("Entering gavra_post_phy_reset_oxalan", issued);
    ASSERT_NE(cfg, std::string::npos) << c.name;
    ASSERT_NE(post, std::string::npos) << c.name;
    EXPECT_LT(cfg, post) << c.name;
    EXPECT_EQ(log.find("LAN_INIT_DONE not set"), std::string::npos) << c.name;
    EXPECT_EQ(log.find("PHY Reset Asserted not set"), std::string::npos) << c.name;
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
  }
}

// ---- Initial settings ----

TEST(OxalanMac, InitialSettingsPerType) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    bool skip;
    uint32_t tctl;      // answered for the transmit control
    uint32_t ctrl_ext;  // bits added
    uint32_t tarc0, tarc1, rfctl;
    bool status, type24;
  } cases[] = {
      {"19", gavra_oxalan, false, 0, 0x00400000, 0x3D800001, 0x55000001, 0x000300C1, true, false},
      {"20", gavra_oxblan, false, 0, 0x00400000, 0x0D800001, 0x55000001, 0x000000C1, false, false},
      {"21, multiple requests", gavra_oxclan, false, 0x10000000, 0x00400000, 0x0D800001, 0x45000001, 0x000000C1,
       false, false},
      {"22", gavra_sxalan, false, 0, 0x00500000, 0x0D800001, 0x55000001, 0x000000C1, false, false},
      {"23", gavra_sxblan, false, 0, 0x00500000, 0x0D800001, 0x55000001, 0x000000C1, false, false},
      {"24", gavra_sx_dorn, false, 0, 0x00500000, 0x0D800001, 0x55000001, 0x000000C1, false, true},
      {"24 skipped", gavra_sx_dorn, true, 0, 0, 0, 0, 0, false, false},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->mac.type = c.type;
    b.hw->mac.skip_init_hw_bits = c.skip;
    b.SetBar0(GAVRA_CTRL_EXT, 0x00000001);
    // Registers the model does not keep read back a mark bit, to show the others are kept.
    for (uint32_t reg : {kTxdctl0, kTxdctl1, kTarc0, kRfctl, kPbEcc}) b.answers[reg] = 0x00000001;
    b.answers[kTarc1] = 0x10000001;
    b.answers[kTctl] = c.tctl;
    b.answers[GAVRA_STATUS] = 0x80000003;
    gavra_initialize_hw_bits_oxalan(b.hw.get());
    std::vector<Access> accesses = b.TakeAccesses();
    if (c.skip) {
      EXPECT_EQ(WritesTo(accesses, GAVRA_CTRL_EXT).size() + WritesTo(accesses, kTarc0).size(), 0u) << c.name;
      for (const Access &a : accesses) EXPECT_FALSE(a.write) << c.name << " " << Hex(a.offset);
      continue;
    }
    using V = std::vector<uint32_t>;
    EXPECT_EQ(WritesTo(accesses, GAVRA_CTRL_EXT), V{0x00000001 | c.ctrl_ext}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kTxdctl0), V{0x00400001}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kTxdctl1), V{0x00400001}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kTarc0), V{c.tarc0}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kTarc1), V{c.tarc1}) << c.name;
    EXPECT_EQ(WritesTo(accesses, GAVRA_STATUS), c.status ? V{0x00000003} : V{}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kRfctl), V{c.rfctl}) << c.name;
    EXPECT_EQ(WritesTo(accesses, kPbEcc), c.type24 ? V{0x00010001} : V{}) << c.name;
    std::vector<uint32_t> ctrl = WritesTo(accesses, GAVRA_CTRL);
    EXPECT_EQ(ctrl.size(), c.type24 ? 1u : 0u) << c.name;
    if (c.type24 && !ctrl.empty()) {
      EXPECT_TRUE(ctrl[0] & 0x00080000) << c.name;
    }
  }
}

// ---- Initialisation ----

int32_t setup_link_calls = 0;
int32_t id_led_calls = 0;
constexpr int32_t kLinkResult = -2;

// init_hw's own steps around the link set-up, with a link set-up that answers a failure: the rest
// still runs and the failure is the result; a failed identification-LED set-up only prints.
TEST(OxalanMac, InitProgramsTheMacAroundTheLinkSetUp) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    bool quirk;
    uint32_t gcr;  // after the no-snoop setting, from 0x00000A00
  } cases[] = {
      {"19", gavra_oxalan, false, 0x00000A3F},
      {"24", gavra_sx_dorn, false, 0xFFFFFFC0},
      {"24 quirk", gavra_sx_dorn, true, 0xFFFFFFC0},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpFamily(b, c.type);
    gavra_hw *hw = b.hw.get();
    hw->mac.device_id_quirk = c.quirk;
    hw->phy.type = gavra_phy_gvqu;
    uint8_t mac[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    memcpy(hw->mac.addr, mac, sizeof(mac));
    setup_link_calls = id_led_calls = 0;
    hw->mac.ops.setup_link = [](gavra_hw *) -> int32_t {
      ++setup_link_calls;
      return kLinkResult;
    };
    hw->mac.ops.id_led_init = [](gavra_hw *) -> int32_t {
      ++id_led_calls;
      return GAVRA_ERR_NVM;
    };
    hw->phy.ops.acquire = [](gavra_hw *) -> int32_t { return GAVRA_ERR_CONFIG; };  // no PHY counters
    for (uint32_t i = 0; i < 32; ++i) b.SetBar0(kMta + 4 * i, 0xFFFFFFFF);
    b.SetBar0(GAVRA_RA + 8, 0x11111111);
    b.SetBar0(GAVRA_RA + 12, 0x80001111);
    b.SetBar0(kGcr, 0x00000A00);
    b.answers[kTxdctl0] = 0x807F00FF;
    b.answers[kTxdctl1] = 0x00000000;
    b.TakeAccesses();

    EXPECT_EQ(gavra_init_hw_oxalan(hw), kLinkResult) << c.name;
    std::vector<Access> accesses = b.TakeAccesses();
    EXPECT_EQ(setup_link_calls, 1) << c.name;
    EXPECT_EQ(id_led_calls, c.quirk ? 0 : 1) << c.name;
    EXPECT_EQ(b.Log().find("gavra_init_hw_oxalan: Error initializing identification LED\n") != std::string::npos,
              !c.quirk)
        << c.name;
    EXPECT_NE(b.Log().find("gavra_init_hw_oxalan: Zeroing the MTA\n"), std::string::npos) << c.name;
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(b.Bar0(kMta + 4 * i), 0u) << c.name << " MTA " << i;
    EXPECT_EQ(b.Bar0(GAVRA_RA), 0xAA211B00u) << c.name;
    EXPECT_EQ(b.Bar0(GAVRA_RA + 4), 0x8000CCBBu) << c.name;
    EXPECT_EQ(b.Bar0(GAVRA_RA + 12), 0u) << c.name;
    // Write-back threshold 1, prefetch threshold 0x1F, descriptor granularity; the rest kept.
    std::vector<uint32_t> txdctl0 = WritesTo(accesses, kTxdctl0), txdctl1 = WritesTo(accesses, kTxdctl1);
    ASSERT_FALSE(txdctl0.empty()) << c.name;
    ASSERT_FALSE(txdctl1.empty()) << c.name;
    EXPECT_EQ(txdctl0.back(), 0x814100DFu) << c.name;
    EXPECT_EQ(txdctl1.back(), 0x0101001Fu) << c.name;
    EXPECT_EQ(b.Bar0(kGcr), c.gcr) << c.name;
    EXPECT_TRUE(b.Bar0(GAVRA_CTRL_EXT) & (1u << 17)) << c.name;
    // The statistics were read (and so cleared) last.
    int last_ctrl_ext = -1;
    bool counters_after = false;
    for (size_t i = 0; i < accesses.size(); ++i) {
      if (accesses[i].write && accesses[i].offset == GAVRA_CTRL_EXT) last_ctrl_ext = (int)i;
      if (!accesses[i].write && accesses[i].offset == 0x4124 && last_ctrl_ext >= 0) counters_after = true;
    }
    EXPECT_TRUE(counters_after) << c.name;
  }
}

// PHY type 9 has its host wake-up bit cleared and is reset before the link set-up; a read of that
// register that fails leaves it unwritten and the PHY reset still comes.
TEST(OxalanMac, InitClearsHostWakeUpOfTypeNinePhy) {
  struct Case {
    const char *name;
    bool read_fails;
  } cases[] = {{"readable", false}, {"read fails", true}};
  for (const Case &c : cases) {
    GavraBoard b(LanBoard("phy_id = 0x004DD040\nfw_valid = 1\n"), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpWithPhy(b, gavra_sxalan);
    gavra_hw *hw = b.hw.get();
    ASSERT_EQ(hw->phy.type, gavra_phy_gvra);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, kPortCtrl, 0x0031), GAVRA_SUCCESS);
    setup_link_calls = 0;
    hw->mac.ops.setup_link = [](gavra_hw *) -> int32_t {
      ++setup_link_calls;
      return GAVRA_SUCCESS;
    };
    PhyFault fault(hw, c.read_fails ? std::set<uint32_t>{kPortCtrl} : std::set<uint32_t>{});
    b.TakeAccesses();
    int32_t status = gavra_init_hw_oxalan(hw);
    EXPECT_EQ(PhyFault::Wrote(kPortCtrl), !c.read_fails) << c.name;
    std::string log = b.Log();
    EXPECT_NE(log.find("Entering gavra_phy_hw_reset_oxalan"), std::string::npos) << c.name;
    EXPECT_EQ(status, GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(setup_link_calls, 1) << c.name;
    EXPECT_GE(FirstWrite(b.TakeAccesses(), GAVRA_CTRL, kCtrlPhyReset), 0) << c.name;
    PhyFault::failing_reads.clear();
    if (!c.read_fails) {
      EXPECT_EQ(PhyRead(b, kPortCtrl) & 0x0010, 0) << c.name;
    }
  }
}

// ---- Jumbo-frame work-around ----

struct JumboValues {
  uint32_t rx_filter, rctl_bit26;
  uint16_t control, duplex;
  uint16_t cv_smb, kmrn, rx_buffer, rx_threshold, port_cfg;
};

// Every register the work-around changes, set to a known value first (bit 0 of the SMBus control
// stays clear: it would take the PHY off MDIO).
void SeedJumboRegisters(GavraBoard &b, uint16_t phy_seed) {
  gavra_hw *hw = b.hw.get();
  for (uint32_t reg : {kCvSmbCtrl, kKmrnMode, kPhyRxBuffer, kPhyRxThreshold, kPhyPortCfg})
    ASSERT_EQ(hw->phy.ops.write_reg(hw, reg, phy_seed), GAVRA_SUCCESS) << Hex(reg);
  ASSERT_EQ(hw->phy.ops.write_reg(hw, kJumboGate, 0x0101), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_write_sirl_reg_generic(hw, 1, 0x8000), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_write_sirl_reg_generic(hw, 16, 0xF0F0), GAVRA_SUCCESS);
  b.answers[kRxFilter] = 0x00004001;
}

TEST(OxalanMac, JumboWorkaroundBothWays) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    bool enable;
    uint16_t phy_seed;
    JumboValues want;
  } cases[] = {
      {"23 on", gavra_sxblan, true, 0x0000, {0x00038001, 1, 0x8001, 0xFBF0, 0x06E0, 0x0000, 0x0068, 0xF100, 0x0400}},
      {"24 on", gavra_sx_dorn, true, 0xFFFE, {0x00038001, 1, 0x8001, 0xFBF0, 0xF6FE, 0xDFFE, 0xF06A, 0xF100, 0xFFFE}},
      {"24 off", gavra_sx_dorn, false, 0xFFFE, {0x00000001, 0, 0x8000, 0xFBF0, 0xF01E, 0xFFFE, 0xF022, 0x7E00, 0xFBFE}},
      {"23 off", gavra_sxblan, false, 0x0000, {0x00000001, 0, 0x8000, 0xFBF0, 0x0000, 0x2000, 0x0020, 0x7E00, 0x0000}},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard("phy_id = 0x01540050\n"), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpWithPhy(b, c.type);
    SeedJumboRegisters(b, c.phy_seed);
    // Entries 0 and 2 valid, 1 not; the CRC registers hold a mark.
    uint8_t first[6] = {0x00, 0x1B, 0x21, 0x01, 0x02, 0x03}, third[6] = {0x02, 0x00, 0x5E, 0x7F, 0xFF, 0xFA};
    auto low = [](const uint8_t *a) { return (uint32_t)a[0] | a[1] << 8 | a[2] << 16 | (uint32_t)a[3] << 24; };
    auto high = [](const uint8_t *a) { return 0x80000000u | a[4] | a[5] << 8; };
    b.SetBar0(GAVRA_RA, low(first));
    b.SetBar0(GAVRA_RA + 4, high(first));
    b.SetBar0(GAVRA_RA + 8, 0x01020304);
    b.SetBar0(GAVRA_RA + 12, 0x00000506);
    b.SetBar0(GAVRA_RA + 16, low(third));
    b.SetBar0(GAVRA_RA + 20, high(third));
    for (uint32_t i = 0; i < 3; ++i) b.SetBar0(kRaCrc + 4 * i, 0xDEAD0000 + i);
    b.SetBar0(kRctl, c.enable ? 0x00000002 : 0x04000002);
    b.TakeAccesses();

    ASSERT_EQ(gavra_yoti_jumbo_workaround_oxalan(b.hw.get(), c.enable), GAVRA_SUCCESS) << c.name;
    std::vector<Access> accesses = b.TakeAccesses();
    EXPECT_EQ(WritesTo(accesses, kRxFilter), std::vector<uint32_t>{c.want.rx_filter}) << c.name;
    EXPECT_EQ(b.Bar0(kRctl), 0x00000002u | c.want.rctl_bit26 << 26) << c.name;
    EXPECT_EQ(InterconnectRead(b, 1), c.want.control) << c.name;
    EXPECT_EQ(InterconnectRead(b, 16), c.want.duplex) << c.name;
    EXPECT_EQ(PhyRead(b, kCvSmbCtrl), c.want.cv_smb) << c.name;
    EXPECT_EQ(PhyRead(b, kKmrnMode), c.want.kmrn) << c.name;
    EXPECT_EQ(PhyRead(b, kPhyRxBuffer), c.want.rx_buffer) << c.name;
    EXPECT_EQ(PhyRead(b, kPhyRxThreshold), c.want.rx_threshold) << c.name;
    EXPECT_EQ(PhyRead(b, kPhyPortCfg), c.want.port_cfg) << c.name;
    // The gate is held during the change and dropped at the end, its other bits kept.
    uint16_t gate = PhyRead(b, kJumboGate);
    EXPECT_EQ(gate, 0x0101) << c.name;
    if (c.enable) {
      EXPECT_EQ(b.Bar0(kRaCrc), gavra_calc_rx_da_crc(first)) << c.name;
      EXPECT_EQ(b.Bar0(kRaCrc + 4), 0xDEAD0001u) << c.name;
      EXPECT_EQ(b.Bar0(kRaCrc + 8), gavra_calc_rx_da_crc(third)) << c.name;
      EXPECT_NE(b.Log().find("Entering gavra_copy_rx_addrs_to_phy_oxalan"), std::string::npos) << c.name;
    } else {
      for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(b.Bar0(kRaCrc + 4 * i), 0xDEAD0000 + i) << c.name;
    }
  }
}

TEST(OxalanMac, JumboWorkaroundIsForTypesTwentyThreeAndUp) {
  for (gavra_mac_type type : {gavra_oxalan, gavra_oxclan, gavra_sxalan}) {
    GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->mac.type = type;
    for (bool enable : {true, false}) EXPECT_EQ(gavra_yoti_jumbo_workaround_oxalan(b.hw.get(), enable), GAVRA_SUCCESS);
    EXPECT_TRUE(b.TakeAccesses().empty()) << type;
  }
}

// A PHY read that fails leaves its register unwritten (writing back what was never read would
// put an arbitrary value into the PHY); the work-around goes on with the others and succeeds.
TEST(OxalanMac, JumboWorkaroundLeavesAnUnreadRegisterAlone) {
  const uint32_t read_modified[] = {kCvSmbCtrl, kKmrnMode, kPhyRxBuffer, kPhyPortCfg};
  for (bool enable : {true, false}) {
    for (uint32_t failing : read_modified) {
      std::string name = Hex(failing) + (enable ? " on" : " off");
      GavraBoard b(LanBoard("phy_id = 0x01540050\n"), {}, 0, kLanBus, kLanDevice);
      ASSERT_TRUE(b.ok()) << b.error();
      SetUpWithPhy(b, gavra_sx_dorn);
      SeedJumboRegisters(b, 0x5554);
      {
        PhyFault fault(b.hw.get(), {failing});
        EXPECT_EQ(gavra_yoti_jumbo_workaround_oxalan(b.hw.get(), enable), GAVRA_SUCCESS) << name;
        EXPECT_FALSE(PhyFault::Wrote(failing)) << name;
        for (uint32_t reg : read_modified) {
          if (reg != failing) {
            EXPECT_TRUE(PhyFault::Wrote(reg)) << name << " " << Hex(reg);
          }
        }
        EXPECT_TRUE(PhyFault::Wrote(kPhyRxThreshold)) << name;
      }
      EXPECT_EQ(PhyRead(b, failing), 0x5554) << name;
      EXPECT_EQ(PhyRead(b, kJumboGate), 0x0101) << name;
    }
  }
}

// A PHY that does not answer ends the work-around at its first access, before any MAC change;
// an interconnect access that fails ends it with the gate still held.
TEST(OxalanMac, JumboWorkaroundEndsAtTheFirstFailingAccess) {
  {
    GavraBoard b(LanBoard("phy_id = 0x01540050\n"), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpWithPhy(b, gavra_sx_dorn);
    PhyFault fault(b.hw.get(), {kJumboGate});
    EXPECT_EQ(gavra_yoti_jumbo_workaround_oxalan(b.hw.get(), true), GAVRA_ERR_PHY);
    std::vector<Access> accesses = b.TakeAccesses();
    EXPECT_TRUE(WritesTo(accesses, kRctl).empty());
    EXPECT_TRUE(WritesTo(accesses, kRxFilter).empty());
    EXPECT_TRUE(PhyFault::written.empty());
  }
  {
    GavraBoard b(LanBoard("phy_id = 0x01540050\n"), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpWithPhy(b, gavra_sx_dorn);
    SeedJumboRegisters(b, 0);
    // The firmware takes the flag once the MAC side is done: the interconnect cannot be reached.
    bool held = false;
    b.on_read = [&](uint32_t offset, uint32_t *value) {
      if (offset == kRctl) held = true;
      if (offset == GAVRA_EXTCNF_CTRL && held) *value |= GAVRA_EXTCNF_CTRL_SWFLAG;
    };
    EXPECT_EQ(gavra_yoti_jumbo_workaround_oxalan(b.hw.get(), false), GAVRA_ERR_CONFIG);
    b.on_read = nullptr;
    EXPECT_EQ(PhyRead(b, kJumboGate), 0x0101 | kJumboGateHold);
    EXPECT_EQ(PhyRead(b, kPhyRxThreshold), 0);
  }
}

// ---- LEDs and the multicast copy ----

constexpr uint32_t kLedConfig = 0x601E;  // page 768 register 30: the PHY's LED configuration
constexpr uint32_t kLinkUp = 0x2;        // STATUS

// The newer types drive the LEDs through the PHY's LED configuration: the set-up shows mode 1,
// clean-up the default; on and off show modes 2 and 1, where without link the LEDs 0-2 whose mode
// is 2 in bits 0-2 (on, or off by inversion) get their inversion bit flipped.
TEST(OxalanMac, LedsOfTheNewerTypesGoThroughThePhy) {
  struct Case {
    const char *name;
    bool link;
    uint16_t on, off;
  } cases[] = {{"link up", true, 0x0842, 0x014A}, {"link down", false, 0x294A, 0x0042}};
  for (const Case &c : cases) {
    GavraBoard b(LanBoard("phy_id = 0x01540050\n"), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpWithPhy(b, gavra_sx_dorn);
    gavra_hw *hw = b.hw.get();
    hw->mac.led_control_default = 0x00017C1F;
    hw->mac.led_control_mode1 = 0x0001014A;  // LEDs 0 and 1 off (10), LED 2 0; bit 16 beyond the PHY's
    hw->mac.led_control_mode2 = 0x00000842;  // LEDs 0-2 on
    b.answers[GAVRA_STATUS] = c.link ? kLinkUp : 0;
    EXPECT_EQ(gavra_setup_led(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(PhyRead(b, kLedConfig), 0x014A) << c.name;
    EXPECT_EQ(gavra_led_on(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(PhyRead(b, kLedConfig), c.on) << c.name;
    EXPECT_EQ(gavra_led_off(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(PhyRead(b, kLedConfig), c.off) << c.name;
    EXPECT_EQ(gavra_cleanup_led(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(PhyRead(b, kLedConfig), 0x7C1F) << c.name;
    EXPECT_TRUE(WritesTo(b.TakeAccesses(), GAVRA_LEDCTL).empty()) << c.name;
  }
}

// The first generation writes the MAC's LED control, except behind PHY type 7, whose own LED
// register 27 takes 0x27 (on), 0x26 (off) and 0 (back to the default).
TEST(OxalanMac, LedsOfTheFirstGeneration) {
  struct Case {
    const char *name;
    const char *lines;
    bool yoki;
  } cases[] = {{"MAC LED control", "phy_id = 0x02A80390\n", false}, {"PHY type 7", "phy_id = 0x02A80310\n", true}};
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpFamily(b, gavra_oxalan);
    gavra_hw *hw = b.hw.get();
    ASSERT_EQ(gavra_init_phy_params_oxalan(hw), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(hw->phy.type == gavra_phy_yoki, c.yoki) << c.name;
    hw->mac.led_control_default = 0x07068302;
    hw->mac.led_control_mode1 = 0x0F0F0F0F;
    hw->mac.led_control_mode2 = 0x0E0E0E0E;
    b.TakeAccesses();
    struct Step {
      int32_t (*operation)(gavra_hw *);
      uint32_t ledctl;
      uint16_t phy_led;
    } steps[] = {{gavra_led_on, 0x0E0E0E0E, 0x27}, {gavra_led_off, 0x0F0F0F0F, 0x26}, {gavra_cleanup_led, 0x07068302, 0}};
    for (const Step &step : steps) {
      EXPECT_EQ(step.operation(hw), GAVRA_SUCCESS) << c.name;
      if (c.yoki) {
        EXPECT_EQ(PhyRead(b, 27), step.phy_led) << c.name;
      } else {
        EXPECT_EQ(b.Bar0(GAVRA_LEDCTL), step.ledctl) << c.name;
      }
    }
    EXPECT_EQ(WritesTo(b.TakeAccesses(), GAVRA_LEDCTL).size(), c.yoki ? 0u : 3u) << c.name;
  }
}

// The wake-up copy of the multicast table (page 800 registers 128 + 2i and 129 + 2i) follows the
// table the generic update writes, entry by entry, low half first.
TEST(OxalanMac, MulticastTableIsCopiedIntoThePhy) {
  GavraBoard b(LanBoard("phy_id = 0x01540050\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  SetUpWithPhy(b, gavra_sx_dorn);
  gavra_hw *hw = b.hw.get();
  ASSERT_EQ(hw->mac.ops.update_mc_addr_list, gavra_update_mc_addr_list_sxblan);
  uint8_t list[3 * 6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01, 0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA,
                         0x33, 0x33, 0x00, 0x00, 0x00, 0x16};
  gavra_update_mc_addr_list(hw, list, 3);
  EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << "the PHY given back";
  auto wakeup = [](uint32_t reg) { return (reg & 0x1F) | 800u << 5 | (reg & ~0x1Fu) << 16; };
  uint32_t set = 0;
  for (uint32_t i = 0; i < 32; ++i) {
    uint32_t mta = b.Bar0(kMta + 4 * i);
    EXPECT_EQ(mta, hw->mac.multicast_table_copy[i]) << i;
    set += static_cast<uint32_t>(__builtin_popcount(mta));
    uint32_t copy = PhyRead(b, wakeup(128 + 2 * i)) | uint32_t{PhyRead(b, wakeup(129 + 2 * i))} << 16;
    EXPECT_EQ(copy, mta) << i;
  }
  EXPECT_EQ(set, 3u);
}

// ---- Whole runs ----

// Reset and initialisation as the adapter runs them, on a board with a gigabit link partner.
TEST(OxalanMac, ResetAndInitBringTheLinkUp) {
  for (gavra_mac_type type : {gavra_sxblan, gavra_sx_dorn}) {
    GavraBoard b(LanBoard("phy_id = 0x01540050\nlink_partner = 0x2F\n"), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    SetUpWithPhy(b, type);
    gavra_hw *hw = b.hw.get();
    hw->mac.autoneg = true;
    hw->phy.autoneg_advertised = 0x2F;
    hw->fc.requested_mode = GAVRA_FC_DEFAULT;
    hw->mac.max_frame_size = 1522;
    ASSERT_EQ(hw->mac.ops.reset_hw(hw), GAVRA_SUCCESS) << type;
    ASSERT_EQ(hw->mac.ops.init_hw(hw), GAVRA_SUCCESS) << type;
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << type;
    EXPECT_TRUE(b.Bar0(GAVRA_CTRL_EXT) & (1u << 17)) << type;
    // Auto-negotiation takes its second; the link check then finds the partner at 1000 Mb/s.
    AdlOsDelayMilliseconds(1500);
    hw->mac.link_check_pending = true;
    EXPECT_EQ(hw->mac.ops.check_for_link(hw), GAVRA_SUCCESS) << type;
    EXPECT_TRUE(b.Bar0(GAVRA_STATUS) & 0x2) << type;
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(hw->mac.ops.get_link_up_info(hw, &speed, &duplex), GAVRA_SUCCESS) << type;
    EXPECT_EQ(speed, 1000) << type;
  }
}

// A management bus that answers every cycle with its error bit: the PHY is never found, the
// MAC reset's post-reset sequence cannot reach it and the reset ends in that failure, and the
// jumbo-frame work-around fails at its first PHY access without changing the MAC.
TEST(OxalanMac, ResetUnderAnMdioFaultEndsInTheError) {
  GavraBoard b(LanBoard("phy_id = 0x01540050\nfault_mdic_error = 1\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  SetUpFamily(b, gavra_sxblan);
  EXPECT_NE(gavra_init_phy_params_sxalan(b.hw.get()), GAVRA_SUCCESS);
  b.TakeAccesses();
  EXPECT_LT(gavra_reset_hw_oxalan(b.hw.get()), 0);
  EXPECT_GE(FirstWrite(b.TakeAccesses(), GAVRA_CTRL, kCtrlDeviceReset | kCtrlPhyReset), 0);
  EXPECT_LT(gavra_yoti_jumbo_workaround_oxalan(b.hw.get(), true), 0);
  std::vector<Access> accesses = b.TakeAccesses();
  EXPECT_TRUE(WritesTo(accesses, kRctl).empty());
  EXPECT_TRUE(WritesTo(accesses, kRxFilter).empty());
  EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
}

}  // namespace
