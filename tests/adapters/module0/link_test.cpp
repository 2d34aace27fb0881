// A gigabit handle's link on the simulated controllers: the link reset that renegotiates, the
// loopback modes a test of the library puts the port into and leaves again, and the link state
// the module reports with and without a cable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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
// Open flags for the copper, fiber and SerDes ports here. The chipset LAN cases open with
// 0x98000000 or 0xF8000000 instead.
constexpr uint32_t kOpenFlags = 0xB8000000u;
// kRctlLoopback covers bits 6 and 7 of the receive control. Shifted down by 6, the MAC loopback
// reads 1, and the transceiver rows expect 0xC0, which is 3.
constexpr uint32_t kRctl = 0x0100, kRctlLoopback = 0xC0, kIcr = 0x00C0;
constexpr uint32_t kCtrl = 0x0000, kCtrlSpeed = 0x300, kCtrlExt = 0x0018;
// Bit 14 of PHY register 0, checked through PhyControl.
constexpr uint16_t kPhyLoopback = 0x4000;
// Tests advance the simulated clock by this amount so the renegotiation finishes before they read
// the link state.
constexpr uint64_t kNegotiationNs = 2000000000;  // longer than the simulated PHY negotiates
// A type-31 copper port and its PHY (type 8).
constexpr uint16_t kCopperDevice = 0x10D3;
constexpr char kCopperPhy[] = "phy_id = 0x01410CB1\n";

// Builds a zeroed settings record with the given loopback and forced mode, autonegotiation on and
// advertisement 0x2F. Flag stays 0, so a reset with it does not wait for the negotiation unless
// the caller sets Flag.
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
  // Every byte starts as 0xA5, so any field the module leaves unwritten fails its check. Only Size
  // is valid.
  std::memset(&s, 0xA5, sizeof(s));
  s.Size = ADL_LINK_STATE_SIZE;
  return s;
}

// A link reset that waits for the negotiation, as a caller does before it looks at the link.
AdlStatus ResetAndWait(AdlAdapterHandle *h, AdlLinkState *state = nullptr) {
  // Setting Flag to 1 is what makes the reset wait; without it ResetRenegotiatesAndReportsTheLink
  // sees kNoLink even with a partner.
  AdlLinkSettings wait = Settings(ADL_LINK_NO_LOOPBACK);
  wait.Flag = 1;
  return AdlResetLink(h, &wait, state);
}

// Reads PHY register 0. It uses EXPECT rather than ASSERT, so a failed read records a failure and
// returns 0, which reads as no loopback.
uint16_t PhyControl(AdlAdapterHandle *h) {
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16(h, 0, &value), ADL_SUCCESS);
  return value;
}

TEST(GigabitLinkTest, ResetRenegotiatesAndReportsTheLink) {
  static_assert(sizeof(AdlLinkState) == 28, "callers pass 28-byte link states");
  // Three partners: one advertising 0x2F links at 1000 full, one advertising only 0x04 links at
  // 100 half, and with 0 there is no link and the reset returns kNoLink.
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
    // No settings are passed, so the defaults apply. They do not wait, so the call reports no link
    // for every partner.
    EXPECT_EQ(AdlResetLink(b.handle, nullptr, &state), kNoLink) << "the defaults do not wait for the negotiation";
    EXPECT_EQ(state.LinkEstablished, 0u);
    AdlLinkSettings wait = Settings(ADL_LINK_NO_LOOPBACK);
    wait.Flag = 1;
    state = JunkState();
    EXPECT_EQ(AdlResetLink(b.handle, &wait, &state), c.result);
    // The record passed in is written back by the reset.
    EXPECT_EQ(wait.LoopbackMode, 0u) << "no loopback change is stored back as 0";
    EXPECT_EQ(state.Size, 28u);
    EXPECT_EQ(state.LinkEstablished, c.up);
    EXPECT_EQ(state.LinkSpeedDuplex, c.speed);
    EXPECT_EQ(state.MediaPresent, c.up);
    EXPECT_EQ(state.MediaType, 0u) << "copper";
    EXPECT_EQ(state.LoopbackMode, 0u);
    const uint8_t zeros[3] = {};
    // JunkState filled both reserved areas with 0xA5, so zeros here mean the module clears them.
    EXPECT_EQ(std::memcmp(state.Reserved1, zeros, 3), 0) << "read as a word, LinkEstablished is 0 or 1";
    EXPECT_EQ(std::memcmp(state.Reserved2, zeros, 3), 0);
    state = JunkState();
    // The waiting reset left its Flag in the handle's settings, so a reset with no record now
    // waits too and returns the partner's result.
    EXPECT_EQ(AdlResetLink(b.handle, nullptr, &state), c.result) << "the settings in force wait now";
    EXPECT_EQ(state.LinkEstablished, c.up);
    EXPECT_EQ(AdlResetLink(b.handle, nullptr, nullptr), c.result) << "without a record the module uses its own";
    EXPECT_NE(b.Log().find("gavra_setup_link success\n"), std::string::npos);
    // A null handle is refused with kInvalidHandle before any settings or state are looked at.
    EXPECT_EQ(AdlGavraResetLink(nullptr, nullptr, nullptr), kInvalidHandle);
    EXPECT_EQ(AdlGavraGetLinkState(b.handle, nullptr), ADL_INVALID_PARAMETER);
    EXPECT_EQ(AdlGavraGetLinkState(nullptr, &state), kInvalidHandle);
  }
}

// Settings handed to the controller record read back from it: its byte and word fields come back
// zero-extended, with no loopback change.
TEST(GigabitLinkTest, TheControllerRecordGivesBackTheSettingsItWasGiven) {
  ModuleBoard b(Board("pcie", kCopperDevice, kCopperPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  // Values wider than the controller record's fields. 0x10028 comes back as 0x28 (0x10028 &
  // 0xFFFF), and the forced 0x0120 comes back as 0x20 (& 0xFF). The MAC loopback asked for is not
  // carried into the record.
  AdlLinkSettings given = Settings(ADL_GAVRA_LOOPBACK_MAC, 0x0120);
  given.AutoNegEnabled = 0;
  given.AutoNegAdvertisedSpeedDuplex = 0x10028;
  given.AutoNegAdvertisedFlowControl = 3;
  given.Flag = 1;
  _AdlGavraApplyLinkSettings(&given, _AdlGavraHw(b.handle));
  AdlLinkSettings read;
  // Filled with 0xA5 so that every field checked below must be written by the read.
  std::memset(&read, 0xA5, sizeof(read));
  _AdlGavraReadLinkSettings(_AdlGavraHw(b.handle), &read);
  EXPECT_EQ(read.Size, 28u);
  EXPECT_EQ(read.AutoNegEnabled, 0);
  EXPECT_EQ(read.AutoNegAdvertisedSpeedDuplex, 0x28u) << "16 bits of the advertisement";
  EXPECT_EQ(read.AutoNegAdvertisedFlowControl, 3u);
  EXPECT_EQ(read.ForcedSpeedDuplex, 0x20u) << "8 bits of the forced mode";
  EXPECT_EQ(read.Flag, 1);
  EXPECT_EQ(read.LoopbackMode, ADL_LINK_NO_LOOPBACK);
}

TEST(GigabitLinkTest, MacLoopbackAndLeavingIt) {
  ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "link_partner = 0x2F\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // The link to the partner is established first, so the MAC loopback starts from a live link.
  ASSERT_EQ(ResetAndWait(h), ADL_SUCCESS);
  AdlLinkSettings mac = Settings(ADL_GAVRA_LOOPBACK_MAC);
  AdlLinkState state = JunkState();
  // This type's script resets the PHY last: the link to the partner is back only after its
  // negotiation.
  EXPECT_EQ(AdlResetLink(h, &mac, &state), kNoLink);
  // The two receive-control loopback bits shifted down must read 1 for the MAC loopback.
  EXPECT_EQ((b.Bar0(kRctl) & kRctlLoopback) >> 6, 1u);
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_MAC);
  // After the negotiation time the link is back, still looping in the MAC.
  b.board.machine().clock().Advance(kNegotiationNs);
  state = JunkState();
  ASSERT_EQ(AdlGetLinkState(h, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_MAC);
  EXPECT_EQ(h->LinkSettings.LoopbackMode, ADL_GAVRA_LOOPBACK_MAC) << "the handle keeps the settings asked for";
  EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 1u) << "the MAC turns the frames";
  EXPECT_NE(b.Log().find("MAC Loop Back Set\n"), std::string::npos);

  // Flag is set so this reset waits for the partner and can return success.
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
  // Sampled before the loopback. The script clears the stopped flag while it runs and must restore
  // this value.
  const uint8_t stopped = h->AdapterStopped;
  // Forced to 100 full with no partner, so the link can come up only through the PHY loop, at that
  // speed.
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

  // Flag is left at 0 and there is no partner, so leaving the loopback ends with no link.
  AdlLinkSettings none = Settings(ADL_GAVRA_LOOPBACK_NONE);
  state = JunkState();
  EXPECT_EQ(AdlResetLink(h, &none, &state), kNoLink) << "back on the cable, which has no partner";
  EXPECT_EQ(PhyControl(h) & kPhyLoopback, 0);
  EXPECT_EQ(state.LoopbackMode, 0u);
  EXPECT_EQ(state.LinkEstablished, 0u);
  EXPECT_NE(b.Log().find("Resetting PHY via shared code\n"), std::string::npos);
}

// The PHY loopback runs the script of the adapter's PHY generation, which leaves its own marks in
// the PHY, in device control and in the trace; every one ends with the PHY looping at the speed
// asked for (1000 Mb/s runs the 100 Mb/s script on the PHY without gigabit), without a cable.
TEST(GigabitLinkTest, PhyLoopbackRunsThePhyGenerationsScript) {
  // Sentinel page for rows read with the plain PHY read instead of the paged one.
  constexpr uint32_t kPlain = 0xFFFFFFFF;  // a register read without a page
  struct PhyWord {
    uint32_t page, reg;
    uint16_t mask, value;
  };
  // Each row gives the board, the forced speed, the speed the state must report, the CTRL speed
  // bits, a trace line and PHY words compared under a mask. The reported speed can differ from the
  // forced one: the type-3 row forces 1000 and reports 10 full, and the yoki row forces 1000 and
  // reports 100 full.
  struct Case {
    const char *name, *personality;
    uint16_t device;
    const char *lines;
    bool chipset_lan;
    uint32_t forced, reported, ctrl_speed;
    const char *trace;
    std::vector<PhyWord> phy;
  } cases[] = {
      {"type 3, m88: the workaround", "early", 0x1004, "phy_id = 0x01410C54\n", false, ADL_GAVRA_SPEED_1000_FULL,
       ADL_GAVRA_SPEED_10_FULL, 0x000, "Setting PHY loopback mode at 1gb.\n",
       {{kPlain, 0, 0xFFFF, 0x4100}, {kPlain, 20, 0xFFFF, 0x0070}, {kPlain, 29, 0xFFFF, 0x001A}, {kPlain, 16, 0x0860, 0x0800}}},
      {"type 7, m88", "pci", 0x100E, "phy_id = 0x01410C50\n", false, ADL_GAVRA_SPEED_100_FULL, ADL_GAVRA_SPEED_100_FULL,
       0x100, "PHY 0 = 0x6100, PHY 16 = 0x0808, PHY 20 = 0x0C14\n",
       {{kPlain, 0, 0xFFFF, 0x6100}, {kPlain, 29, 0xFFFF, 26}}},
      {"type 40, hesper", "pcie", 0x10BA, "phy_id = 0x01410CA0\n", false, ADL_GAVRA_SPEED_1000_FULL,
       ADL_GAVRA_SPEED_1000_FULL, 0x000, "Setting PHY loopback mode at 1gb.\n",
       {{kPlain, 0, 0xFFFF, 0x4140}, {kPlain, 0x1830, 0xFFFF, 0x01CC}, {kPlain, 0x55, 0xFFFF, 0x1046}}},
      {"chipset LAN, yoki: no gigabit", "chipset_lan", 0x1049, "phy_id = 0x02A80320\n", true, ADL_GAVRA_SPEED_1000_FULL,
       ADL_GAVRA_SPEED_100_FULL, 0x100, "Setting PHY loopback mode at 1gb.\n", {{kPlain, 0, 0xFFFF, 0x6100}}},
      {"chipset LAN, yopa 3: through the interconnect", "chipset_lan", 0x1049, "phy_id = 0x02A80390\n", true,
       ADL_GAVRA_SPEED_10_FULL, ADL_GAVRA_SPEED_10_FULL, 0x000, "Brisk loopback link at 10 Mb/s\n",
       {{kPlain, 0, 0xFFFF, 0x4100}, {kPlain, 16, 0x4000, 0x4000}}},
      {"chipset LAN, ath", "chipset_lan", 0x10EA, "phy_id = 0x004DD040\n", true, ADL_GAVRA_SPEED_100_FULL,
       ADL_GAVRA_SPEED_100_FULL, 0x000, "Setting PHY loopback mode at 100mbit.\n",
       {{0, 0, 0xFFFF, 0x6100}, {769, 16, 0xFFFF, 0x21C0}, {776, 16, 0xFFFF, 0x0440}, {776, 18, 0xFFFF, 0x0101}}},
      {"chipset LAN, integrated with the fenwary set-up", "chipset_lan", 0x10EA, "phy_id = 0x01540090\n", true,
       ADL_GAVRA_SPEED_1000_FULL, ADL_GAVRA_SPEED_1000_FULL, 0x000, "Entering Fenwary special PHY setup\n",
       {{0, 0, 0xFFFF, 0x4140}, {0, 19, 0xFFFF, 0x8001}, {776, 18, 0x0001, 0x0001}, {0, 21, 0x0008, 0}}},
      {"type 62, brisk", "server", 0x10C9, "phy_id = 0x01410C00\n", false, ADL_GAVRA_SPEED_1000_FULL,
       ADL_GAVRA_SPEED_1000_FULL, 0x200, "Brisk loopback link at 1000 Mb/s\n", {{0, 0, 0xFFFF, 0x4140}}},
      {"type 68", "flashless", 0x1533, "phy_id = 0x01410C00\n", false, ADL_GAVRA_SPEED_100_FULL,
       ADL_GAVRA_SPEED_100_FULL, 0x100, "Setting gvxa PHY into loopback at 100 Mbps\n",
       {{0, 0, 0xFFFF, 0x6100}, {2, 21, 0x4007, 0x4005}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every board has no link partner and sits at bus 0, device 0x19, the location that At(0,
    // 0x19, 0) passes to the open.
    ModuleBoard b(Board(c.personality, c.device, std::string(c.lines) + "link_partner = 0\nbus = 0\ndevice = 0x19\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    // Chipset LAN rows open with 0xF8000000, the flags that, in the life-cycle test, let the
    // chipset LAN's PHY be found. The other rows use kOpenFlags.
    ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle,
                                   c.chipset_lan ? 0xF8000000u : kOpenFlags),
              ADL_SUCCESS);
    AdlAdapterHandle *h = b.handle;
    // Every row starts the adapter before asking for the loopback.
    ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    AdlLinkSettings phy = Settings(ADL_GAVRA_LOOPBACK_PHY, c.forced);
    AdlLinkState state = JunkState();
    EXPECT_EQ(AdlResetLink(h, &phy, &state), ADL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 1u);
    EXPECT_EQ(state.LinkSpeedDuplex, c.reported);
    EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_PHY);
    // Only the two speed bits 0x300 of CTRL are compared. The rows expect 0x000, 0x100 or 0x200.
    EXPECT_EQ(b.Bar0(kCtrl) & kCtrlSpeed, c.ctrl_speed) << std::hex << b.Bar0(kCtrl);
    for (const PhyWord &w : c.phy) {
      uint16_t value = 0;
      // kPlain rows use the plain 16-bit read; the others use the paged read with the row's page.
      ASSERT_EQ(w.page == kPlain ? AdlReadPhyRegister16(h, w.reg, &value) : AdlReadPhyRegister16Ex(h, w.page, w.reg, &value),
                ADL_SUCCESS);
      EXPECT_EQ(value & w.mask, w.value) << "PHY " << w.page << "." << w.reg;
    }
    EXPECT_TRUE(b.Logged(c.trace)) << c.trace;
    // Every row must leave the simulator's loopback level at 2, the level of the PHY loopback.
    EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 2u);
  }
}

TEST(GigabitLinkTest, ExternalLoopbackThroughAPlug) {
  ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "loopback_plug = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  // The board has a loopback plug. The external loopback at 1000 full must link while neither the
  // RCTL loopback bits nor the PHY loopback bit is set, and the level counter must read 4.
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
  // ResetAndWait asks for no loopback change, and the state still reports the external mode set
  // before.
  ASSERT_EQ(ResetAndWait(b.handle, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_EXTERNAL);
}

// The 1000 Mb/s external loopback of the yopa PHYs (types 3 and 4) forces the PHY to 1000 Mb/s
// full duplex as master and writes its DSP registers; the type-3 script also sets the MAC up.
TEST(GigabitLinkTest, ExternalLoopbackScriptsOfTheYopaPhys) {
  struct PhyWord {
    uint32_t reg;
    uint16_t value;
  };
  // Each row gives the MAC type, the PHY type the start must find, PHY words read back exactly,
  // and whether the script also writes CTRL, RCTL and CTRL_EXT.
  struct Case {
    const char *name, *personality;
    uint16_t device;
    uint32_t phy_type;
    std::vector<PhyWord> phy;
    bool mac_set_up;
  } cases[] = {
      {"type 11, PHY type 3", "pci", 0x1076, 3,
       {{0, 0x0140}, {9, 0x1A00}, {18, 0x1C10}, {0x1F37, 0x0076}, {0x1F33, 0}}, true},
      {"type 20, PHY type 4", "pcie", 0x105E, 4,
       {{0, 0x0140}, {9, 0x1A00}, {18, 0x1C10}, {0x1F35, 0x0065}, {0x1837, 0x3F7C}, {0x1437, 0x3FDC}, {0x1237, 0x3F7C},
        {0x1137, 0x3FDC}},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both rows use the same PHY id, and only the device differs. The start must then report PHY
    // type 3 or 4, as the row says.
    ModuleBoard b(Board(c.personality, c.device, "phy_id = 0x02A80380\nloopback_plug = 1\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
    AdlAdapterHandle *h = b.handle;
    ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    ASSERT_EQ(_AdlGavraHw(h)->phy.type, c.phy_type);
    // Recording starts after the start, so the lists below hold only the loopback's writes.
    b.RecordWrites();
    AdlLinkSettings external = Settings(ADL_GAVRA_LOOPBACK_EXTERNAL, ADL_GAVRA_SPEED_1000_FULL);
    AdlLinkState state = JunkState();
    (void)AdlResetLink(h, &external, &state);
    EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_EXTERNAL);
    for (const PhyWord &w : c.phy) {
      uint16_t value = 0;
      ASSERT_EQ(AdlReadPhyRegister16(h, w.reg, &value), ADL_SUCCESS);
      EXPECT_EQ(value, w.value) << "PHY " << w.reg;
    }
    // WritesTo gives each register's written values in order.
    const std::vector<uint32_t> ctrl = b.WritesTo(kCtrl), rctl = b.WritesTo(kRctl), ctrl_ext = b.WritesTo(kCtrlExt);
    if (c.mac_set_up) {
      ASSERT_FALSE(ctrl.empty());
      // Only the first CTRL write is compared. RCTL and CTRL_EXT must each be written exactly
      // once, with 0x803E and 0xDD0.
      EXPECT_EQ(ctrl[0], 0x40u);
      EXPECT_EQ(rctl, (std::vector<uint32_t>{0x803Eu}));
      EXPECT_EQ(ctrl_ext, (std::vector<uint32_t>{0xDD0u}));
    } else {
      EXPECT_TRUE(rctl.empty());
      EXPECT_TRUE(ctrl_ext.empty());
    }
  }
}

// The transceiver loopback of a fiber or SerDes port, by family: the receive control's loopback
// bits where the MAC turns the frames in its transceiver, the SerDes control's loopback word
// (0x410) and the PCS forced up where the family's script says so.
TEST(GigabitLinkTest, TransceiverLoopbackByFamily) {
  // Offsets of the SerDes control, the PCS link control and TXCW in BAR 0. The server SerDes
  // boards also take link_mode 3.
  constexpr uint32_t kSerdesControl = 0x0024, kPcsLinkControl = 0x4208, kTxcw = 0x0178;
  constexpr char kServerSerdes[] = "media = serdes\nlink_mode = 3\n";
  struct Case {
    const char *name;
    uint16_t device;
    const char *personality, *lines;
    uint32_t rctl_loopback;
    std::vector<uint32_t> serdes_control;
    uint32_t pcs_set;  // bits the script leaves set in the PCS link control
  } cases[] = {
      {"type 20", 0x105F, "pcie", "media = fiber\n", 0x00, {0x410}, 0},
      {"type 60", 0x10A7, "server", kServerSerdes, 0x00, {0x410}, 0},
      {"type 62", 0x10C9, "server", kServerSerdes, 0xC0, {0x410}, 0x3D},
      {"type 64", 0x150E, "server", kServerSerdes, 0xC0, {0x410}, 0},
      {"type 40, the other types", 0x1098, "pcie", "media = serdes\n", 0xC0, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board(c.personality, c.device, c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
    AdlAdapterHandle *h = b.handle;
    ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
    // The start must report a media type other than 0, which the copper tests report.
    ASSERT_NE(AdlGetMediaType(h), 0u);
    b.RecordWrites();
    AdlLinkSettings transceiver = Settings(ADL_GAVRA_LOOPBACK_TRANSCEIVER);
    AdlLinkState state = JunkState();
    (void)AdlResetLink(h, &transceiver, &state);
    EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_TRANSCEIVER);
    EXPECT_EQ(b.Bar0(kRctl) & kRctlLoopback, c.rctl_loopback);
    // The list must match exactly: a single 0x410 write for the first four rows, and none for type
    // 40.
    EXPECT_EQ(b.WritesTo(kSerdesControl), c.serdes_control);
    // With pcs_set 0 this check always passes, so only the type-62 row tests that bits 0x3D are
    // set.
    EXPECT_EQ(b.Bar0(kPcsLinkControl) & c.pcs_set, c.pcs_set);
    // Only the type-20 fiber row checks that the first TXCW write clears its top bit and the first
    // CTRL write sets 0x40.
    if (c.device == 0x105F) {
      const std::vector<uint32_t> txcw = b.WritesTo(kTxcw), ctrl = b.WritesTo(kCtrl);
      ASSERT_FALSE(txcw.empty());
      ASSERT_FALSE(ctrl.empty());
      EXPECT_EQ(txcw[0] & 0x80000000u, 0u) << "the port stops negotiating";
      EXPECT_NE(ctrl[0] & 0x40u, 0u) << "and forces its link up";
    }
    // Only rows with loopback bits 0xC0 are expected to link and to reach loopback level 3.
    if (c.rctl_loopback != 0) {
      EXPECT_EQ(state.LinkEstablished, 1u) << "the port sees its own signal";
      EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 3u);
    }
  }
}

// The external loopback at 10 and 100 Mb/s forces its speed in device control over whatever an
// earlier loopback left there: after a PHY loopback at 1000 Mb/s the port links at the new speed.
TEST(GigabitLinkTest, ExternalLoopbackReplacesTheSpeedAnEarlierLoopbackForced) {
  ModuleBoard b(Board("pcie", kCopperDevice, std::string(kCopperPhy) + "loopback_plug = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // The steps alternate the PHY loopback at 1000 with the external loopback at 10 and then 100.
  // Each expects one exact speed field: 0x200, 0x000, 0x200, then 0x100. So a 0x200 left over from
  // a PHY step fails the external step that follows.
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
    EXPECT_EQ(b.Bar0(kCtrl) & kCtrlSpeed, s.ctrl_speed);
    // Advanced before reading so the link can finish coming up at the new speed.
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
  constexpr uint32_t kMdic = 0x0020;
  // CTRL's speed field is set to 0x100 and its other bits are kept, as an earlier 100 Mb/s setting
  // would leave them, before recording begins.
  b.SetBar0(kCtrl, (b.Bar0(kCtrl) & ~kCtrlSpeed) | 0x100);
  b.RecordWrites();
  AdlLinkSettings external = Settings(ADL_GAVRA_LOOPBACK_EXTERNAL, ADL_GAVRA_SPEED_1000_FULL);
  AdlLinkState state = JunkState();
  (void)AdlResetLink(h, &external, &state);
  EXPECT_EQ(b.Bar0(kCtrl) & kCtrlSpeed, 0x200u) << "1000 Mb/s, not 100 and 1000 ORed together";
  std::vector<uint32_t> ctrl = b.WritesTo(kCtrl);
  ASSERT_GE(ctrl.size(), 2u);
  // Every CTRL write, not only the last, must have 0x200 set and 0x100 clear inside 0x300, and
  // bits 0x1841 set.
  for (uint32_t value : ctrl) EXPECT_EQ(value & 0x1B41u, 0x1A41u) << std::hex << value;
  std::vector<uint32_t> debug;  // writes of registers 29 and 30 at address 2
  // The write is read the way this test decodes it: bits 16–20 are the register, 21–25 the PHY
  // address, and 26–27 the opcode, with 1 taken as a write. For example, 0x045D000B is register
  // 0x1D = 29 at address 2 with data 0x000B.
  for (uint32_t value : b.WritesTo(kMdic)) {
    const uint32_t reg = value >> 16 & 0x1F;
    if ((value >> 21 & 0x1F) == 2 && (value >> 26 & 3) == 1 && (reg == 29 || reg == 30)) debug.push_back(value);
  }
  // Two select and data pairs in order: 29 takes 0x000B, then 30 takes 0x3C00; 29 takes 0x0011,
  // then 30 takes 0x7553.
  EXPECT_EQ(debug, (std::vector<uint32_t>{0x045D000B, 0x045E3C00, 0x045D0011, 0x045E7553}));
  struct Paged {
    uint32_t page, reg;
    uint16_t value;
  } paged[] = {{769, 16, 0x21C0}, {776, 16, 0x0440}, {776, 18, 0x0101}};
  // Each paged register is read back after the script and compared exactly.
  for (const Paged &p : paged) {
    uint16_t value = 0;
    ASSERT_EQ(AdlReadPhyRegister16Ex(h, p.page, p.reg, &value), ADL_SUCCESS);
    EXPECT_EQ(value, p.value) << p.page << "." << p.reg;
  }
  EXPECT_EQ(state.LoopbackMode, ADL_GAVRA_LOOPBACK_EXTERNAL);
}

// Type 30's own 1000 Mb/s external loopback script: PHY 18 cleared and PHY 9 set, the PHY reset,
// then three debug registers (29 selects, 30 holds the data) each with one bit set. The family's
// controller code gives every type-30 port PHY type 2, whose script comes first; the test takes
// the PHY type away, as an untyped PHY would leave it, so that the type's script is the one found.
TEST(GigabitLinkTest, Type30ExternalLoopbackSetsTheDebugBits) {
  constexpr uint32_t kMdic = 0x0020;
  ModuleBoard b(Board("pcie", 0x108B, "phy_id = 0x01410C00\nloopback_plug = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpenFlags), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlGetMacType(h), 30u);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  ASSERT_EQ(_AdlGavraHw(h)->phy.type, 2u) << "the family's PHY type, which an earlier script takes";
  // The PHY type is cleared so that the type-30 script is the one chosen.
  _AdlGavraHw(h)->phy.type = gavra_phy_none;
  b.RecordWrites();
  AdlLinkSettings external = Settings(ADL_GAVRA_LOOPBACK_EXTERNAL, ADL_GAVRA_SPEED_1000_FULL);
  AdlLinkState state = JunkState();
  (void)AdlResetLink(h, &external, &state);
  EXPECT_TRUE(b.Logged("Setting up Morwen external loopback at 1gb\n"));
  // The PHY's register writes, in order: (register, data).
  std::vector<std::pair<uint32_t, uint32_t>> phy;
  // Keeps only the writes (opcode 1) as register and data pairs, at any PHY address.
  for (uint32_t value : b.WritesTo(kMdic))
    if ((value >> 26 & 3) == 1) phy.emplace_back(value >> 16 & 0x1F, value & 0xFFFF);
  // Starts at the first write of 0 to register 18. Nine writes from there are needed: [0] register
  // 18, [1] register 9 = 0x1B00, [2] register 0 with 0x8000, then three select and data pairs at
  // [3,4], [5,6] and [7,8].
  const auto first = std::find(phy.begin(), phy.end(), std::pair<uint32_t, uint32_t>{18, 0});
  ASSERT_NE(first, phy.end());
  ASSERT_GE(phy.end() - first, 9);
  EXPECT_EQ(first[1], (std::pair<uint32_t, uint32_t>{9, 0x1B00}));
  EXPECT_EQ(first[2].first, 0u);
  EXPECT_NE(first[2].second & 0x8000u, 0u) << "the PHY reset";
  // Select 7 must carry bit 0x8, 16 bit 0x2 and 18 bit 0x1. Each data word is checked only for its
  // one bit.
  const uint32_t selects[] = {7, 16, 18}, bits[] = {0x8, 0x2, 0x1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first[3 + 2 * i], (std::pair<uint32_t, uint32_t>{29, selects[i]})) << i;
    EXPECT_EQ(first[4 + 2 * i].first, 30u) << i;
    EXPECT_NE(first[4 + 2 * i].second & bits[i], 0u) << i;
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
    // The link is established first, so the check that it stays up is meaningful.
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
  // No settings and no partner give kNoLink. MediaType reads 1 on this fiber port, where the
  // copper tests read 0.
  EXPECT_EQ(AdlResetLink(b.handle, nullptr, &state), kNoLink);
  EXPECT_EQ(state.LinkEstablished, 0u);
  EXPECT_EQ(state.LinkSpeedDuplex, ADL_GAVRA_SPEED_UNKNOWN);
  EXPECT_EQ(state.MediaType, 1u);
  uint32_t speeds = 0;
  EXPECT_EQ(AdlGetSupportedSpeeds(b.handle, &speeds), ADL_SUCCESS);
  EXPECT_EQ(speeds, ADL_GAVRA_SPEED_1000_FULL);

  AdlLinkSettings transceiver = Settings(ADL_GAVRA_LOOPBACK_TRANSCEIVER);
  // The reset still returns kNoLink, and the record is written back with the PHY loopback mode.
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
  // Reading the cause register just before clears any pending cause, so nothing is reported.
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "nothing changed since the cause was read";
  constexpr uint16_t kPowerDown = 0x0800;
  // Setting the power-down bit 0x0800 in PHY register 0 takes the link down, which raises the
  // cause that the next call reads.
  ASSERT_EQ(AdlWritePhyRegister16(b.handle, 0, PhyControl(b.handle) | kPowerDown), ADL_SUCCESS);
  EXPECT_TRUE(AdlHasLinkStatusChanged(b.handle)) << "the link went down";
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "the read cleared the cause";
  // A null handle answers false rather than a status code.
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
  // The lock-loss workaround is set to each value before a MAC loopback, and the reset must leave
  // it as it was set.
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
  // Interconnect register 3 must read 0x1000 within 0x3000 after the loopback.
  ASSERT_EQ(gavra_read_sirl_reg(hw, 3, &interconnect), GAVRA_SUCCESS);
  EXPECT_EQ(interconnect & 0x3000, 0x1000);
  EXPECT_EQ(b.Bar0(kRctl) & kRctlLoopback, 0u) << "the chipset LAN loops in the interconnect only";
  // Level 1, the same level the MAC loopback reaches on the type-31 port.
  EXPECT_EQ(b.SavedCounter("nic0.loopback.level"), 1u);
}

}  // namespace
