// The chipset LAN family on a simulated chipset_lan controller: its set-up tables, the software
// flag shared with the firmware, the manageability and reset-block tests, the shared receive
// addresses under the firmware's lock, the address CRC and the identification LEDs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "platform/adl_os.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_regs.h"
#include "tests/controller/gavra/gavra_board.h"
#include "tests/controller/gavra/oxalan_board.h"

namespace {

using gavra_test::GavraBoard;
using oxalan_test::kLanBus;
using oxalan_test::kLanDevice;
using oxalan_test::LanBoard;
using oxalan_test::SetUpMacAndNvm;

// The identification-LED word the test's valid_led_default answers.
uint16_t current_word = 0;

TEST(OxalanFamily, MacParametersPerType) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    uint16_t addresses;
    bool shared_rar;
  } cases[] = {
      {"19", gavra_oxalan, 6, false}, {"20", gavra_oxblan, 7, false}, {"21", gavra_oxclan, 7, false},
      {"22", gavra_sxalan, 7, false}, {"23", gavra_sxblan, 5, true},  {"24", gavra_sx_dorn, 12, true},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->mac.type = c.type;
    gavra_init_mac_ops_generic(b.hw.get());
    gavra_init_function_pointers_oxalan(b.hw.get());
    ASSERT_EQ(b.hw->mac.ops.init_mac_params(b.hw.get()), GAVRA_SUCCESS);
    EXPECT_EQ(b.hw->mac.receive_address_count, c.addresses) << c.name;
    EXPECT_EQ(b.hw->mac.multicast_table_size, 32u) << c.name;
    EXPECT_EQ(b.hw->mac.ops.rar_set != gavra_rar_set_sxblan && b.hw->mac.ops.rar_set != gavra_rar_set_sx_dorn,
              !c.shared_rar)
        << c.name;
    EXPECT_EQ(b.hw->family_data.oxalan.lock_loss_workaround, c.type == gavra_oxalan) << c.name;
    EXPECT_EQ(b.hw->phy.ops.init_phy_params == gavra_init_phy_params_sxalan, c.type >= gavra_sxalan) << c.name;
    EXPECT_EQ(b.hw->nvm.ops.init_nvm_params, gavra_init_nvm_params_oxalan) << c.name;
  }
}

// The firmware holds the flag: after 100 ms the acquire gives up without touching the register.
TEST(OxalanFamily, SoftwareFlagHeldElsewhere) {
  GavraBoard b(LanBoard("fault_swflag_held = 1\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  b.hw->mac.type = gavra_sx_dorn;
  uint64_t start = b.NowUs();
  EXPECT_EQ(gavra_acquire_swflag_oxalan(b.hw.get()), GAVRA_ERR_CONFIG);
  uint64_t waited = b.NowUs() - start;
  EXPECT_GE(waited, 100000u);
  EXPECT_LT(waited, 120000u);
  EXPECT_EQ(b.Writes(), 0u);
  std::string log = b.Log();
  EXPECT_NE(log.find("gavra_acquire_swflag_oxalan: SW has already locked the resource."), std::string::npos);
  EXPECT_NE(log.find("Shared code requesting mutex release, we ignore"), std::string::npos);
}

TEST(OxalanFamily, SoftwareFlagTakenAndGivenBack) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  b.hw->mac.type = gavra_sx_dorn;
  ASSERT_EQ(gavra_acquire_swflag_oxalan(b.hw.get()), GAVRA_SUCCESS);
  EXPECT_TRUE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
  gavra_release_swflag_oxalan(b.hw.get());
  EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
  b.TakeAccesses();
  // A second release finds it clear and only prints.
  gavra_release_swflag_oxalan(b.hw.get());
  EXPECT_EQ(b.Writes(), 0u);
  EXPECT_NE(b.Log().find("Semaphore unexpectedly released by sw/fw/hw"), std::string::npos);
}

TEST(OxalanFamily, ManageabilityAndResetBlockFromFwsm) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t fwsm_bits;  // answered over the board's FWSM
    bool mng_oxalan, mng_sxalan;
    int32_t block;
  } cases[] = {
      {"no firmware", "", 0x4, false, false, GAVRA_SUCCESS},
      {"firmware, mode 2", "fw_valid = 1\n", 0x4, true, true, GAVRA_SUCCESS},
      {"firmware, mode 3", "fw_valid = 1\n", 0x6, false, true, GAVRA_SUCCESS},
      {"firmware, mode 4", "fw_valid = 1\n", 0x8, false, false, GAVRA_SUCCESS},
      {"reset blocked", "phy_reset_blocked = 1\n", 0, false, false, GAVRA_BLK_PHY_RESET},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->mac.type = gavra_sx_dorn;
    b.on_read = [&](uint32_t offset, uint32_t *value) {
      if (offset == GAVRA_OXALAN_FWSM) *value |= c.fwsm_bits;
    };
    EXPECT_EQ(gavra_check_mng_mode_oxalan(b.hw.get()), c.mng_oxalan) << c.name;
    EXPECT_EQ(gavra_check_mng_mode_sxalan(b.hw.get()), c.mng_sxalan) << c.name;
    EXPECT_EQ(gavra_check_reset_block_oxalan(b.hw.get()), c.block) << c.name;
    b.hw->phy.reset_disable = true;
    EXPECT_EQ(gavra_check_reset_block_oxalan(b.hw.get()), GAVRA_BLK_PHY_RESET) << c.name;
  }
}

// The firmware's lock 3 leaves entries 1-3 to software; the others are refused with the message.
TEST(OxalanFamily, SharedReceiveAddressesUnderTheFirmwareLock) {
  GavraBoard b(LanBoard("shra_lock = 3\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  b.hw->mac.type = gavra_sx_dorn;
  gavra_init_mac_ops_generic(b.hw.get());
  ASSERT_EQ(gavra_init_mac_params_oxalan(b.hw.get()), GAVRA_SUCCESS);
  uint8_t addr[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  for (uint32_t index = 1; index < 12; ++index) {
    addr[5] = static_cast<uint8_t>(index);
    int32_t status = b.hw->mac.ops.rar_set(b.hw.get(), addr, index);
    EXPECT_EQ(status, index <= 3 ? GAVRA_SUCCESS : GAVRA_ERR_CONFIG) << index;
    uint32_t high = b.Bar0(GAVRA_RA + 8 * index + 4);
    EXPECT_EQ(high, index <= 3 ? (0x80000000u | uint32_t{index} << 8 | 0x4D) : 0u) << index;
  }
  std::string log = b.Log();
  for (int index = 4; index < 12; ++index)
    EXPECT_NE(log.find("gavra_rar_set_sx_dorn: Failed to write receive address at index " + std::to_string(index)),
              std::string::npos)
        << index;
  EXPECT_EQ(log.find("at index 3\n"), std::string::npos);
  // Index 0 with a zero address: both registers 0, no valid bit.
  uint8_t zero[6] = {};
  EXPECT_EQ(b.hw->mac.ops.rar_set(b.hw.get(), zero, 0), GAVRA_SUCCESS);
  EXPECT_EQ(b.Bar0(GAVRA_RA + 4), 0u);
}

TEST(OxalanFamily, SharedReceiveAddressLockAll) {
  GavraBoard b(LanBoard("shra_lock = 1\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  b.hw->mac.type = gavra_sx_dorn;
  b.hw->mac.receive_address_count = 12;
  uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
  for (uint32_t index = 1; index < 12; ++index) EXPECT_EQ(gavra_rar_set_sx_dorn(b.hw.get(), addr, index), GAVRA_ERR_CONFIG);
}

// Type 23: entries 1-4 are the four SHRA registers; one the firmware holds reads back unchanged,
// and the count itself is past the end.
TEST(OxalanFamily, TypeTwentyThreeSharedReceiveAddresses) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t index;
    int32_t status;
    const char *shra_message;  // null: none
  } cases[] = {
      {"free", "shared_addresses = shra\n", 2, GAVRA_SUCCESS, nullptr},
      {"inside lock 3", "shared_addresses = shra\nshra_lock = 3\n", 3, GAVRA_SUCCESS, nullptr},
      {"above lock 3", "shared_addresses = shra\nshra_lock = 3\n", 4, GAVRA_ERR_CONFIG,
       "gavra_rar_set_sxblan: SHRA[3] might be locked by QX - FWSM=0x000001c0"},
      {"all locked", "shared_addresses = shra\nshra_lock = 1\n", 1, GAVRA_ERR_CONFIG,
       "gavra_rar_set_sxblan: SHRA[0] might be locked by QX - FWSM=0x000000c0"},
      {"past the count", "shared_addresses = shra\n", 5, GAVRA_ERR_CONFIG, nullptr},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->mac.type = gavra_sxblan;
    b.hw->mac.receive_address_count = 5;
    uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(gavra_rar_set_sxblan(b.hw.get(), addr, c.index), c.status) << c.name;
    EXPECT_EQ(b.Bar0(0x5430 + 8 * c.index), c.status == GAVRA_SUCCESS ? 0x04030201u : 0u) << c.name;
    std::string log = b.Log();
    if (c.shra_message) {
      EXPECT_NE(log.find(c.shra_message), std::string::npos) << c.name << log;
    } else {
      EXPECT_EQ(log.find("might be locked"), std::string::npos) << c.name;
    }
    bool failed = log.find("gavra_rar_set_sxblan: Failed to write receive address at index " +
                           std::to_string(c.index)) != std::string::npos;
    EXPECT_EQ(failed, c.status != GAVRA_SUCCESS) << c.name;
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
  }
}

TEST(OxalanFamily, ReceiveAddressCrcIsTheEthernetCrc) {
  struct Case {
    uint8_t addr[6];
    uint32_t crc;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0xB1C2A1A3u},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x41D9ED00u},
      {{'1', '2', '3', '4', '5', '6'}, 0x0972D361u},
  };
  for (Case &c : cases) EXPECT_EQ(gavra_calc_rx_da_crc(c.addr), c.crc);
}

TEST(OxalanFamily, IdentificationLedModes) {
  GavraBoard b(LanBoard(), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  b.hw->mac.type = gavra_sx_dorn;
  struct Case {
    const char *name;
    uint16_t word;
    uint32_t mode1, mode2;  // LED 0's field
  } cases[] = {
      {"5 on in both", 0x0005, 2, 2},   {"9 off in both", 0x0009, 10, 10}, {"2 default, on", 0x0002, 7, 2},
      {"7 off, default", 0x0007, 10, 7}, {"1 default", 0x0001, 7, 7},      {"0 default", 0x0000, 7, 7},
  };
  for (const Case &c : cases) {
    b.SetBar0(GAVRA_LEDCTL, 0x00000007);
    b.hw->nvm.ops.valid_led_default = [](gavra_hw *, uint16_t *data) -> int32_t {
      *data = current_word;
      return GAVRA_SUCCESS;
    };
    current_word = c.word;
    ASSERT_EQ(gavra_id_led_init_sxalan(b.hw.get()), GAVRA_SUCCESS);
    EXPECT_EQ(b.hw->mac.led_control_mode1 & 0x1F, c.mode1) << c.name;
    EXPECT_EQ(b.hw->mac.led_control_mode2 & 0x1F, c.mode2) << c.name;
    EXPECT_EQ(b.hw->mac.led_control_default, 7u) << c.name;
  }
}

// The CTRL writes that pulsed LANPHYPC low (bit 16 set with bit 17 clear, then bit 16 clear).
size_t LanPhyPcPulses(const std::vector<gavra_test::Access> &accesses) {
  size_t pulses = 0;
  bool low = false;
  for (const gavra_test::Access &a : accesses) {
    if (!a.write || a.offset != GAVRA_CTRL) continue;
    bool override_low = (a.value & GAVRA_OXALAN_CTRL_LANPHYPC_OVERRIDE) && !(a.value & GAVRA_OXALAN_CTRL_LANPHYPC_VALUE);
    if (low && !(a.value & GAVRA_OXALAN_CTRL_LANPHYPC_OVERRIDE)) ++pulses;
    low = override_low;
  }
  return pulses;
}

TEST(OxalanFamily, NewerGenerationFindsItsPhy) {
  GavraBoard b(LanBoard("phy_id = 0x01540050\n"), {}, 0, kLanBus, kLanDevice);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(SetUpMacAndNvm(b, gavra_sx_dorn), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_init_phy_params_sxalan(b.hw.get()), GAVRA_SUCCESS);
  EXPECT_EQ(b.hw->phy.id, 0x01540050u);
  EXPECT_EQ(b.hw->phy.type, gavra_phy_gvqu);
  EXPECT_EQ(b.hw->phy.ops.get_phy_info, gavra_get_phy_info_gvqu);
  EXPECT_EQ(LanPhyPcPulses(b.accesses), 0u);
  EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG);
}

// A PHY that does not answer on MDIO: type 24 forces SMBus off and on, power-cycles the PHY once
// and gives up with -2, the flag given back; type 22 with valid firmware never power-cycles it.
TEST(OxalanFamily, AnUnansweringPhyIsPowerCycledOnlyWhereAllowed) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    const char *lines;
    size_t pulses;
  } cases[] = {
      {"type 24", gavra_sx_dorn, "", 1},
      {"type 22, firmware valid", gavra_sxalan, "fw_valid = 1\n", 0},
      {"type 24, reset blocked", gavra_sx_dorn, "phy_reset_blocked = 1\n", 0},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(std::string("phy_id = 0x01540050\nfault_mdic_error = 1\n") + c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpMacAndNvm(b, c.type), GAVRA_SUCCESS);
    b.TakeAccesses();
    EXPECT_NE(gavra_init_phy_params_sxalan(b.hw.get()), GAVRA_SUCCESS) << c.name;
    std::vector<gavra_test::Access> accesses = b.TakeAccesses();
    EXPECT_EQ(LanPhyPcPulses(accesses), c.pulses) << c.name;
    bool forced = false;
    for (const gavra_test::Access &a : accesses)
      if (a.write && a.offset == GAVRA_CTRL_EXT && (a.value & GAVRA_OXALAN_CTRL_EXT_FORCE_SMBUS)) forced = true;
    EXPECT_EQ(forced, c.type == gavra_sx_dorn) << c.name;
    // Only the blocked power cycle leaves SMBus forced: nothing after it gets to clear it.
    EXPECT_EQ((b.Bar0(GAVRA_CTRL_EXT) & GAVRA_OXALAN_CTRL_EXT_FORCE_SMBUS) != 0,
              c.type == gavra_sx_dorn && c.pulses == 0)
        << c.name;
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
    if (c.type == gavra_sx_dorn && c.pulses == 0) {
      EXPECT_NE(b.Log().find("Required LANPHYPC toggle blocked by QX"), std::string::npos) << c.name;
    }
  }
}

// A PHY that starts on SMBus: type 24 forces the MAC onto SMBus, power-cycles the PHY once
// through LANPHYPC, lets go of SMBus and finds the PHY; the others toggle only where the firmware
// leaves it to them.
TEST(OxalanFamily, SmbusPhyIsBroughtOntoMdioAtSetUp) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    const char *lines;
    int32_t status;
    uint64_t toggles;
  } cases[] = {
      {"type 24", gavra_sx_dorn, "phy_smbus = 1\n", GAVRA_SUCCESS, 1},
      {"type 23", gavra_sxblan, "phy_smbus = 1\n", GAVRA_SUCCESS, 1},
      {"type 22", gavra_sxalan, "phy_smbus = 1\n", GAVRA_SUCCESS, 1},
      {"type 22, firmware valid", gavra_sxalan, "fw_valid = 1\n", GAVRA_SUCCESS, 0},
      // The firmware owns the PHY and keeps it on SMBus: no toggle, so no PHY for this code.
      {"type 22, firmware valid, SMBus", gavra_sxalan, "fw_valid = 1\nphy_smbus = 1\n", GAVRA_ERR_PHY, 0},
      {"type 24, PHY stuck on SMBus", gavra_sx_dorn, "phy_smbus = 1\nfault_phy_smbus_stuck = 1\n", GAVRA_ERR_PHY, 1},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(std::string("phy_id = 0x01540050\n") + c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpMacAndNvm(b, c.type), GAVRA_SUCCESS);
    b.TakeAccesses();
    EXPECT_EQ(gavra_init_phy_params_sxalan(b.hw.get()), c.status) << c.name;
    std::vector<gavra_test::Access> accesses = b.TakeAccesses();
    EXPECT_EQ(b.Counter("nic0.lanphypc.toggles"), c.toggles) << c.name;
    EXPECT_EQ(LanPhyPcPulses(accesses), c.toggles) << c.name;
    bool forced = false;
    for (const gavra_test::Access &a : accesses)
      if (a.write && a.offset == GAVRA_CTRL_EXT && (a.value & GAVRA_OXALAN_CTRL_EXT_FORCE_SMBUS)) forced = true;
    EXPECT_EQ(forced, c.type == gavra_sx_dorn && c.toggles != 0) << c.name;
    // The access check lets go of SMBus once the PHY answers.
    EXPECT_FALSE(b.Bar0(GAVRA_CTRL_EXT) & GAVRA_OXALAN_CTRL_EXT_FORCE_SMBUS) << c.name;
    EXPECT_FALSE(b.Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
    if (c.status != GAVRA_SUCCESS) continue;
    EXPECT_EQ(b.hw->phy.id, 0x01540050u) << c.name;
    EXPECT_EQ(b.hw->phy.type, gavra_phy_gvqu) << c.name;
  }
}

// Each chipset LAN PHY the family drives answers its set-up as the family expects: the first
// generation by searching the bus, the newer ones through the two-address pages.
TEST(OxalanFamily, ChipsetLanPhysAreIdentified) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    uint32_t phy_id;
    gavra_phy_type phy_type;
  } cases[] = {
      {"yopa_3 on 19", gavra_oxalan, 0x02A80390, gavra_phy_yopa_3},
      {"yoki on 20", gavra_oxblan, 0x02A80320, gavra_phy_yoki},
      {"yoki 0x001378E0 on 21", gavra_oxclan, 0x001378E0, gavra_phy_yoki},
      {"gvra on 22", gavra_sxalan, 0x004DD040, gavra_phy_gvra},
      {"gvra 0x004DD3A0 on 22", gavra_sxalan, 0x004DD3A0, gavra_phy_gvra},
      {"gvqu on 22", gavra_sxalan, 0x01540050, gavra_phy_gvqu},
      {"gvse on 23", gavra_sxblan, 0x01540090, gavra_phy_gvse},
      {"gvzi on 24", gavra_sx_dorn, 0x015400A0, gavra_phy_gvzi},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard("phy_id = " + std::to_string(c.phy_id | 2) + "\n"), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpMacAndNvm(b, c.type), GAVRA_SUCCESS);
    gavra_init_function_pointers_oxalan(b.hw.get());
    ASSERT_EQ(b.hw->phy.ops.init_phy_params(b.hw.get()), GAVRA_SUCCESS) << c.name << b.Log();
    EXPECT_EQ(b.hw->phy.id, c.phy_id) << c.name;
    EXPECT_EQ(b.hw->phy.revision, 2u) << c.name;
    EXPECT_EQ(b.hw->phy.type, c.phy_type) << c.name;
    if (c.type < gavra_sxalan) {
      EXPECT_EQ(b.hw->phy.addr, 1u) << c.name << ": found by the search";
    }
    // Type 22 without valid firmware always power-cycles its PHY; the others only an unanswering one.
    EXPECT_EQ(b.Counter("nic0.lanphypc.toggles"), c.type == gavra_sxalan ? 1u : 0u) << c.name;
  }
}

// Power-up handshakes that never complete only print or cost their wait: set-up still finds the
// PHY.
TEST(OxalanFamily, HandshakesThatNeverCompleteOnlyPrintOrWait) {
  struct Case {
    const char *name;
    const char *lines;
    const char *message;  // null: none
    uint64_t at_least_us;
  } cases[] = {
      // 50 ms on forced SMBus, 20 ms of power-up, 30 ms settling.
      {"both complete", "phy_smbus = 1\n", nullptr, 100000},
      {"LAN init never done", "phy_smbus = 1\nfault_lan_init_never_done = 1\n",
       "gavra_lan_init_done_oxalan: LAN_INIT_DONE not set, increase timeout", 100000 + 150000},
      // 21 polls of 5 ms instead of 20 ms.
      {"LANPHYPC done never shows", "phy_smbus = 1\nfault_lanphypc_never_done = 1\n", nullptr, 50000 + 105000 + 30000},
  };
  for (const Case &c : cases) {
    GavraBoard b(LanBoard(std::string("phy_id = 0x01540050\n") + c.lines), {}, 0, kLanBus, kLanDevice);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(SetUpMacAndNvm(b, gavra_sx_dorn), GAVRA_SUCCESS);
    uint64_t start = b.NowUs();
    EXPECT_EQ(gavra_init_phy_params_sxalan(b.hw.get()), GAVRA_SUCCESS) << c.name;
    uint64_t took = b.NowUs() - start;
    EXPECT_GE(took, c.at_least_us) << c.name;
    EXPECT_LT(took, c.at_least_us + 40000) << c.name;
    EXPECT_EQ(b.hw->phy.type, gavra_phy_gvqu) << c.name;
    std::string log = b.Log();
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(log.find("LAN_INIT_DONE not set"), std::string::npos) << c.name;
    }
    // Cleared by the wait either way.
    EXPECT_FALSE(b.Bar0(GAVRA_STATUS) & GAVRA_OXALAN_STATUS_LAN_INIT_DONE) << c.name;
  }
}

}  // namespace
