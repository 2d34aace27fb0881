// A gigabit handle's link on the simulated controllers: the link reset that renegotiates, the
// loopback modes a test of the library puts the port into and leaves again, and the link state
// the module reports with and without a cable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_oxalan.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr AdlStatus kInvalidHandle = 0xC86A2001u, kNoLink = 0xC86A2008u;
constexpr uint32_t kOpenFlags = 0xB8000000u;
constexpr uint32_t kRctl = 0x0100, kRctlLoopback = 0xC0, kIcr = 0x00C0;
constexpr uint16_t kPhyLoopback = 0x4000;
constexpr uint64_t kNegotiationNs = 2000000000;  // longer than the simulated PHY negotiates
// A type-31 copper port and its PHY (type 8).
constexpr uint16_t kCopperDevice = 0x10D3;
constexpr char kCopperPhy[] = "phy_id = 0x01410CB1\n";

AdlLinkSettings Settings(uint32_t Loopback, uint32_t Forced = ADL_LINK_NO_FORCED_SPEED) {
  AdlLinkSettings s;
  std::memset(&s, 0, sizeof(s));
  s.Size = ADL_LINK_SETTINGS_SIZE;
  s.AutoNegEnabled = 1;
  s.AutoNegAdvertisedSpeedDuplex = 0x2F;
  s.ForcedSpeedDuplex = Forced;
  s.LoopbackMode = Loopback;
  return s;
}

// A state record full of junk, as a caller's stack would hand it over.
AdlLinkState JunkState() {
  AdlLinkState s;
  std::memset(&s, 0xA5, sizeof(s));
  s.Size = ADL_LINK_STATE_SIZE;
  return s;
}

// A link reset that waits for the negotiation, as a caller does before it looks at the link.
AdlStatus ResetAndWait(AdlAdapterHandle *h, AdlLinkState *state = nullptr) {
  AdlLinkSettings wait = Settings(ADL_LINK_NO_LOOPBACK);
  wait.Flag = 1;
  return AdlResetLink(h, &wait, state);
}

uint16_t PhyControl(AdlAdapterHandle *h) {
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16(h, 0, &value), ADL_SUCCESS);
  return value;
}

TEST(GigabitLinkTest, ResetRenegotiatesAndReportsTheLink) {
  static_assert(sizeof(AdlLinkState) == 28, "callers pass 28-byte link states");
  struct Case {
    const char *name, *partner;
    AdlStatus result;
    uint8_t up;
    uint32_t speed;
  } cases[] = {
      {"partner at every speed", "link_partner = 0x2F\n", ADL_SUCCESS, 1, ADL_GAVRA_SPEED_1000_FULL},
      {"partner at 100 half only", "link_partner = 0x04\n", ADL_SUCCESS, 1, ADL_GAVRA_SPEED_100_HALF},
      {"no cable", "link_partner = 0\n", kNoLink, 0, ADL_GAVRA_SPEED_UNKNOWN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + c.partner));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
    AdlLinkState state = JunkState();
    EXPECT_EQ(AdlResetLink(b.handle, nullptr, &state), kNoLink) << "the defaults do not wait for the negotiation";
    EXPECT_EQ(state.LinkEstablished, 0u);
    AdlLinkSettings wait = Settings(ADL_LINK_NO_LOOPBACK);
    wait.Flag = 1;
    state = JunkState();
    EXPECT_EQ(AdlResetLink(b.handle, &wait, &state), c.result);
    EXPECT_EQ(wait.LoopbackMode, 0u) << "no loopback change is stored back as 0";
    EXPECT_EQ(state.Size, 28u);
    EXPECT_EQ(state.LinkEstablished, c.up);
    EXPECT_EQ(state.LinkSpeedDuplex, c.speed);
    EXPECT_EQ(state.MediaPresent, c.up);
    EXPECT_EQ(state.MediaType, 0u) << "copper";
    EXPECT_EQ(state.LoopbackMode, 0u);
    const uint8_t zeros[3] = {};
    EXPECT_EQ(std::memcmp(state.Reserved1, zeros, 3), 0) << "read as a word, LinkEstablished is 0 or 1";
    EXPECT_EQ(std::memcmp(state.Reserved2, zeros, 3), 0);
    state = JunkState();
    EXPECT_EQ(AdlResetLink(b.handle, nullptr, &state), c.result) << "the settings in force wait now";
    EXPECT_EQ(state.LinkEstablished, c.up);
    EXPECT_EQ(AdlResetLink(b.handle, nullptr, nullptr), c.result) << "without a record the module uses its own";
    EXPECT_NE(b.Log().find("gavra_setup_link success\n"), std::string::npos);
    EXPECT_EQ(AdlGavraResetLink(nullptr, nullptr, nullptr), kInvalidHandle);
    EXPECT_EQ(AdlGavraGetLinkState(b.handle, nullptr), ADL_INVALID_PARAMETER);
    EXPECT_EQ(AdlGavraGetLinkState(nullptr, &state), kInvalidHandle);
  }
}

TEST(GigabitLinkTest, MacLoopbackAndLeavingIt) {
  ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "link_partner = 0x2F\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(ResetAndWait(h), ADL_SUCCESS);
  AdlLinkSettings mac = Settings(ADL_GAVRA_LOOPBACK_MAC);
  AdlLinkState state = JunkState();
  // This type's script resets the PHY last: the link to the partner is back only after its
  // negotiation.
  EXPECT_EQ(AdlResetLink(h, &mac, &state), kNoLink);
  EXPECT_EQ((b.Bar0(kRctl) & kRctlLoopback) >> 6, 1u);
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_MAC);
  b.board.machine().clock().Advance(kNegotiationNs);
  state = JunkState();
  ASSERT_EQ(AdlGetLinkState(h, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_MAC);
  EXPECT_EQ(h->LinkSettings.LoopbackMode, ADL_GAVRA_LOOPBACK_MAC) << "the handle keeps the settings asked for";
  EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 1u) << "the MAC turns the frames";
  EXPECT_NE(b.Log().find("MAC Loop Back Set\n"), std::string::npos);

  AdlLinkSettings none = Settings(ADL_GAVRA_LOOPBACK_NONE);
  none.Flag = 1;
  state = JunkState();
  ASSERT_EQ(AdlResetLink(h, &none, &state), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kRctl) & kRctlLoopback, 0u);
  EXPECT_EQ(state.LoopbackMode, 0u);
  EXPECT_EQ(none.LoopbackMode, 0u) << "leaving loopback renegotiates and stores the mode back as 0";
  EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 0u);
}

TEST(GigabitLinkTest, PhyLoopbackLinksWithoutACableAndLeavingItResetsThePhy) {
  ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "link_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  const uint8_t stopped = h->AdapterStopped;
  AdlLinkSettings phy = Settings(ADL_GAVRA_LOOPBACK_PHY, ADL_GAVRA_SPEED_100_FULL);
  AdlLinkState state = JunkState();
  ASSERT_EQ(AdlResetLink(h, &phy, &state), ADL_SUCCESS);
  EXPECT_NE(PhyControl(h) & kPhyLoopback, 0);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.LinkSpeedDuplex, ADL_GAVRA_SPEED_100_FULL);
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_PHY);
  EXPECT_EQ(h->AdapterStopped, stopped) << "the stopped flag is cleared only while the script runs";
  EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 2u);
  EXPECT_NE(b.Log().find("Setting PHY loopback mode at 100mbit.\n"), std::string::npos);

  AdlLinkSettings none = Settings(ADL_GAVRA_LOOPBACK_NONE);
  state = JunkState();
  EXPECT_EQ(AdlResetLink(h, &none, &state), kNoLink) << "back on the cable, which has no partner";
  EXPECT_EQ(PhyControl(h) & kPhyLoopback, 0);
  EXPECT_EQ(state.LoopbackMode, 0u);
  EXPECT_EQ(state.LinkEstablished, 0u);
  EXPECT_NE(b.Log().find("Resetting PHY via shared code\n"), std::string::npos);
}

TEST(GigabitLinkTest, ExternalLoopbackThroughAPlug) {
  ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "loopback_plug = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlLinkSettings external = Settings(ADL_GAVRA_LOOPBACK_EXTERNAL, ADL_GAVRA_SPEED_1000_FULL);
  AdlLinkState state = JunkState();
  ASSERT_EQ(AdlResetLink(b.handle, &external, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.LinkSpeedDuplex, ADL_GAVRA_SPEED_1000_FULL);
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_EXTERNAL) << "the registers show none: the module's own mode";
  EXPECT_EQ(b.Bar0(kRctl) & kRctlLoopback, 0u);
  EXPECT_EQ(PhyControl(b.handle) & kPhyLoopback, 0);
  EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 4u);

  // A later link reset that leaves the loopback alone keeps reporting it.
  state = JunkState();
  ASSERT_EQ(ResetAndWait(b.handle, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_EXTERNAL);
}

// The external loopback at 10 and 100 Mb/s forces its speed in device control over whatever an
// earlier loopback left there: after a PHY loopback at 1000 Mb/s the port links at the new speed.
TEST(GigabitLinkTest, ExternalLoopbackReplacesTheSpeedAnEarlierLoopbackForced) {
  ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "loopback_plug = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  constexpr uint32_t kCtrlSpeed = 0x300;
  struct Step {
    uint32_t mode, forced, ctrl_speed, reported;
  } steps[] = {
      {ADL_GAVRA_LOOPBACK_PHY, ADL_GAVRA_SPEED_1000_FULL, 0x200, ADL_GAVRA_SPEED_1000_FULL},
      {ADL_GAVRA_LOOPBACK_EXTERNAL, ADL_GAVRA_SPEED_10_FULL, 0x000, ADL_GAVRA_SPEED_10_FULL},
      {ADL_GAVRA_LOOPBACK_PHY, ADL_GAVRA_SPEED_1000_FULL, 0x200, ADL_GAVRA_SPEED_1000_FULL},
      {ADL_GAVRA_LOOPBACK_EXTERNAL, ADL_GAVRA_SPEED_100_FULL, 0x100, ADL_GAVRA_SPEED_100_FULL},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.forced);
    AdlLinkSettings loop = Settings(s.mode, s.forced);
    (void)AdlResetLink(h, &loop, nullptr);
    EXPECT_EQ(b.Bar0(0x0000) & kCtrlSpeed, s.ctrl_speed);
    b.board.machine().clock().Advance(kNegotiationNs);
    AdlLinkState state = JunkState();
    ASSERT_EQ(AdlGetLinkState(h, &state), ADL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 1u);
    EXPECT_EQ(state.LinkSpeedDuplex, s.reported);
    EXPECT_EQ(state.LoopbackMode, s.mode);
  }
}

// PHY type 9 (on the chipset LAN of type 53) has a script of its own for the 1000 Mb/s external
// loopback: device control forced to 1000 Mb/s twice, over the 100 Mb/s an earlier setting left
// there, the debug registers through raw management frames, and its pages.
TEST(GigabitLinkTest, Type9ExternalLoopbackForcesOneGigabit) {
  ModuleBoard b(Board("chipset_lan", 0x10EA, "phy_id = 0x004DD040\nbus = 0\ndevice = 0x19\nloopback_plug = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle, 0xF8000000u), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraHw(h)->phy.type, 9u);
  constexpr uint32_t kCtrl = 0x0000, kCtrlSpeed = 0x300, kMdic = 0x0020;
  b.SetBar0(kCtrl, (b.Bar0(kCtrl) & ~kCtrlSpeed) | 0x100);
  b.RecordWrites();
  AdlLinkSettings external = Settings(ADL_GAVRA_LOOPBACK_EXTERNAL, ADL_GAVRA_SPEED_1000_FULL);
  AdlLinkState state = JunkState();
  (void)AdlResetLink(h, &external, &state);
  EXPECT_EQ(b.Bar0(kCtrl) & kCtrlSpeed, 0x200u) << "1000 Mb/s, not 100 and 1000 ORed together";
  std::vector<uint32_t> ctrl = b.WritesTo(kCtrl);
  ASSERT_GE(ctrl.size(), 2u);
  for (uint32_t value : ctrl) EXPECT_EQ(value & 0x1B41u, 0x1A41u) << std::hex << value;
  std::vector<uint32_t> debug;  // writes of registers 29 and 30 at address 2
  for (uint32_t value : b.WritesTo(kMdic)) {
    const uint32_t reg = value >> 16 & 0x1F;
    if ((value >> 21 & 0x1F) == 2 && (value >> 26 & 3) == 1 && (reg == 29 || reg == 30)) debug.push_back(value);
  }
  EXPECT_EQ(debug, (std::vector<uint32_t>{0x045D000B, 0x045E3C00, 0x045D0011, 0x045E7553}));
  struct Paged {
    uint32_t page, reg;
    uint16_t value;
  } paged[] = {{769, 16, 0x21C0}, {776, 16, 0x0440}, {776, 18, 0x0101}};
  for (const Paged &p : paged) {
    uint16_t value = 0;
    ASSERT_EQ(AdlReadPhyRegister16Ex(h, p.page, p.reg, &value), ADL_SUCCESS);
    EXPECT_EQ(value, p.value) << p.page << "." << p.reg;
  }
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_EXTERNAL);
}

TEST(GigabitLinkTest, RefusedLoopbackModes) {
  struct Case {
    const char *name;
    uint32_t mode;
    AdlStatus result;
    uint32_t mode_after;
    const char *trace;
  } cases[] = {
      {"invalid mode", 5, kInvalidHandle, 0, "Invalid Loopback Mode 5 specified - not setting loopback.\n"},
      {"above the mPHY's", 7, kInvalidHandle, 0, "Invalid Loopback Mode 7 specified - not setting loopback.\n"},
      {"transceiver on copper", ADL_GAVRA_LOOPBACK_TRANSCEIVER, kInvalidHandle, ADL_GAVRA_LOOPBACK_TRANSCEIVER,
       "Setting transceiver loopback mode.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "link_partner = 0x2F\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
    ASSERT_EQ(ResetAndWait(b.handle), ADL_SUCCESS);
    AdlLinkSettings settings = Settings(c.mode);
    AdlLinkState state = JunkState();
    EXPECT_EQ(AdlResetLink(b.handle, &settings, &state), c.result);
    EXPECT_EQ(settings.LoopbackMode, c.mode_after);
    EXPECT_EQ(state.LoopbackMode, 0u);
    EXPECT_EQ(state.LinkEstablished, 1u) << "the link to the partner stays";
    EXPECT_EQ(b.Bar0(kRctl) & kRctlLoopback, 0u);
    EXPECT_NE(b.Log().find(c.trace), std::string::npos);
  }
}

TEST(GigabitLinkTest, FiberPortLinkAndTheTransceiverModeOfItsType) {
  // Type 6 is fiber here; its transceiver loopback is the PHY's, which this type has on copper only.
  ModuleBoard b(Board("pci", 0x1009, "media = fiber\nlink_partner = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  ASSERT_EQ(AdlGetMacType(b.handle), 6u);
  AdlLinkState state = JunkState();
  EXPECT_EQ(AdlResetLink(b.handle, nullptr, &state), kNoLink);
  EXPECT_EQ(state.LinkEstablished, 0u);
  EXPECT_EQ(state.LinkSpeedDuplex, ADL_GAVRA_SPEED_UNKNOWN);
  EXPECT_EQ(state.MediaType, 1u);
  uint32_t speeds = 0;
  EXPECT_EQ(AdlGetSupportedSpeeds(b.handle, &speeds), ADL_SUCCESS);
  EXPECT_EQ(speeds, ADL_GAVRA_SPEED_1000_FULL);

  AdlLinkSettings transceiver = Settings(ADL_GAVRA_LOOPBACK_TRANSCEIVER);
  EXPECT_EQ(AdlResetLink(b.handle, &transceiver, &state), kNoLink);
  EXPECT_EQ(transceiver.LoopbackMode, ADL_GAVRA_LOOPBACK_PHY) << "the PHY's loopback stands in";
  EXPECT_NE(b.Log().find("gavra_set_phy_loopback called on non-supported adapter.  No action.\n"), std::string::npos);
}

TEST(GigabitLinkTest, LinkStatusChangeIsReadOnceFromTheCauseRegister) {
  ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "link_partner = 0x2F\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  ASSERT_EQ(ResetAndWait(b.handle), ADL_SUCCESS);
  (void)b.Bar0(kIcr);
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "nothing changed since the cause was read";
  constexpr uint16_t kPowerDown = 0x0800;
  ASSERT_EQ(AdlWritePhyRegister16(b.handle, 0, PhyControl(b.handle) | kPowerDown), ADL_SUCCESS);
  EXPECT_TRUE(AdlHasLinkStatusChanged(b.handle)) << "the link went down";
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "the read cleared the cause";
  EXPECT_FALSE(_AdlGavraHasLinkStatusChanged(nullptr));
}

TEST(GigabitLinkTest, ChipsetLanLoopbackShowsInTheInterconnectAndKeepsTheLockLossFlag) {
  // Type 50 with its PHY (type 8): the MAC loopback goes through the serial interconnect.
  ModuleBoard b(Board("chipset_lan", 0x1049, std::string(kCopperPhy) + "link_partner = 0x2F\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0x98000000u), ADL_SUCCESS);  // the chipset LAN's flash is not opened
  ASSERT_EQ(AdlGetMacType(b.handle), 50u);
  ASSERT_EQ(ResetAndWait(b.handle), ADL_SUCCESS);
  gavra_hw *hw = _AdlGavraHw(b.handle);
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    gavra_set_sirl_lock_loss_workaround_oxalan(hw, flag);
    AdlLinkSettings mac = Settings(ADL_GAVRA_LOOPBACK_MAC);
    AdlLinkState state = JunkState();
    (void)AdlResetLink(b.handle, &mac, &state);
    EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_MAC);
    EXPECT_EQ(gavra_get_sirl_lock_loss_workaround_oxalan(hw), flag) << "the link read puts the flag back";
    EXPECT_NE(b.Log().find("Disable sirl lock loss for loopback mode 1\n"), std::string::npos);
  }
  uint16_t interconnect = 0;
  ASSERT_EQ(gavra_read_sirl_reg(hw, 3, &interconnect), GAVRA_SUCCESS);
  EXPECT_EQ(interconnect & 0x3000, 0x1000);
  EXPECT_EQ(b.Bar0(kRctl) & kRctlLoopback, 0u) << "the chipset LAN loops in the interconnect only";
  EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 1u);
}

}  // namespace
