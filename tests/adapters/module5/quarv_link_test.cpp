// The 40 GbE module's link and PHY operations on a simulated controller: the link state from the
// firmware's link record, a link reset's PHY configuration, restart and loopback, the link coming
// back at the speed both ends share, and PHY registers over the MDIO master by PHY type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module5/quarv_operations.h"
#include "platform/adl_memory.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module5/quarv_board.h"

namespace {

using quarv_module_test::QuarvAdapterBoard;

// Turned on only after a board is built and before it opens, so the clause-level "out of
// boundaries" and "unidentified phy type" lines land in the trace the PHY tests read.
constexpr uint32_t kPhyTraces = 0x80 | 0x100 | 0x2 | 0x800000;
// Size 28 is the size the link state reports; the second field turns autonegotiation on and 0x8 is
// the single speed offered, which the reset test later reads back as 100 Mb/s.
constexpr AdlLinkSettings kAutoneg100M = {28, 1, 0x8, 0, 0xFFFF, 0, 0};
// Autonegotiation off, and 0x800 is the forced speed, the value the link state reports for 40
// Gb/s.
constexpr AdlLinkSettings kForced40G = {28, 0, 0xFFFF, 0, 0x800, 0, 0};

// The last firmware command of an opcode, as the firmware's trace shows it.
std::string LastCommand(QuarvAdapterBoard &b, const char *opcode) {
  // Overwritten on every match, so the latest command wins; with no match it stays empty, find on
  // it gives npos, and the caller's EXPECT_NE fails.
  std::string found;
  for (const std::string &line : b.AqTrace())
    if (line.find(std::string("opcode ") + opcode) == 0) found = line;
  return found;
}

AdlLinkState LinkState(QuarvAdapterBoard &b) {
  // Zeroed first so a failing call still hands back a defined record; EXPECT rather than ASSERT
  // lets the helper return a value.
  AdlLinkState state = {};
  EXPECT_EQ(AdlGetLinkState(b.handle, &state), ADL_SUCCESS);
  return state;
}

// Each case builds its own board, so one case's lines never carry into the next; clearing partner
// pause drops flow control from 3 to 1, and an unknown PHY type reports speed 0 with media type
// 0xFFFF.
TEST(QuarvLinkTest, StateFromTheFirmwaresLinkRecord) {
  struct Case {
    const char *name, *lines;
    uint8_t established, media_present;
    uint32_t speed, flow_control, media_type;
  } cases[] = {
      {"fibre, partner pausing (flags 0x61)", "", 1, 1, 0x800, 3, 1},
      {"no pause (flags 0x41)", "partner_pause = 0\n", 1, 1, 0x800, 1, 1},
      {"speed code 1", "link_speed = 1\n", 1, 1, 0x8, 3, 1},
      {"speed code 2, copper", "link_speed = 2\nphy_type = 10\n", 1, 1, 0x20, 3, 0},
      {"speed code 3, SerDes", "link_speed = 3\nphy_type = 1\n", 1, 1, 0x80, 3, 3},
      {"speed code 5, unknown PHY type", "link_speed = 5\nphy_type = 12\n", 1, 1, 0, 3, 0xFFFF},
      {"no cable", "link_partner = 0\n", 0, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QuarvAdapterBoard b(c.lines);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
    const AdlLinkState s = LinkState(b);
    EXPECT_EQ(s.Size, 28u);
    EXPECT_EQ(s.LinkEstablished, c.established);
    EXPECT_EQ(s.MediaPresent, c.media_present);
    EXPECT_EQ(s.LinkSpeedDuplex, c.speed);
    EXPECT_EQ(s.LinkFlowControl, c.flow_control);
    // AdlGetMediaType must agree with the media type in the state record.
    EXPECT_EQ(s.MediaType, c.media_type);
    EXPECT_EQ(AdlGetMediaType(b.handle), c.media_type);
  }
}

TEST(QuarvLinkTest, ResetSendsThePhyConfigurationAndTheLinkComesBackAtTheSharedSpeed) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  AdlLinkSettings settings = kAutoneg100M;
  AdlLinkState state = {};
  // The state pointer is filled as part of the reset itself, before any delay.
  ASSERT_EQ(AdlResetLink(b.handle, &settings, &state), ADL_SUCCESS);
  // Speed byte 0x2 (byte 20) and abilities bit 1 (byte 21); the restart with byte 16 = 2.
  EXPECT_NE(LastCommand(b, "0x0601").find("params 00000000 00000202 00000000 00000000"), std::string::npos)
      << LastCommand(b, "0x0601");
  EXPECT_NE(LastCommand(b, "0x0605").find("params 00000002 "), std::string::npos);
  // The state comes from the reset call, so it shows the PHY restarting, not the link that comes
  // back later.
  EXPECT_EQ(state.LinkEstablished, 0) << "down while the PHY restarts";
  AdlLinkSettings cached = {};
  ASSERT_EQ(AdlGetLinkSettings(b.handle, &cached), ADL_SUCCESS);
  // Compared byte for byte, so every field of the settings, including ones not read here, is kept
  // as given.
  EXPECT_EQ(0, memcmp(&cached, &settings, sizeof(cached))) << "the handle keeps the settings given";

  // Advances the simulated clock so the firmware can bring the link up and raise its link event.
  AdlOsDelayMilliseconds(1000);
  EXPECT_TRUE(AdlHasLinkStatusChanged(b.handle)) << "the firmware's link event";
  // Reading the flag consumes the event: a second read with no new event is false.
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "taken";
  EXPECT_EQ(LinkState(b).LinkSpeedDuplex, 0x8u) << "100 Mb/s, the one speed asked for";

  // Forced 40 Gb/s, and then the cached settings again when none are given.
  settings = kForced40G;
  // A null state pointer is accepted; only the settings drive the reset.
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  EXPECT_NE(LastCommand(b, "0x0601").find("params 00000000 00000010 "), std::string::npos) << "no autonegotiation";
  AdlOsDelayMilliseconds(1000);
  EXPECT_EQ(LinkState(b).LinkSpeedDuplex, 0x800u);
  // Counted first so the next reset can be shown to send exactly one more PHY configuration.
  const size_t configurations = quarv_module_test::LinesWith(b.AqTrace(), "opcode 0x0601");
  // With null settings the handle's cached forced-40G settings are reused, so the new
  // configuration again has autonegotiation off.
  ASSERT_EQ(AdlResetLink(b.handle, nullptr, nullptr), ADL_SUCCESS);
  EXPECT_EQ(quarv_module_test::LinesWith(b.AqTrace(), "opcode 0x0601"), configurations + 1);
  EXPECT_NE(LastCommand(b, "0x0601").find("params 00000000 00000010 "), std::string::npos) << "from the cache";
}

TEST(QuarvLinkTest, LoopbackModeOneSetsThePortLoopbackBit) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  // Starts with the other loopback bit and bit 0 set, so the checks below show which bits a reset
  // touches.
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, ADL_QUARV_REG_PORT_MODE, ADL_QUARV_PORT_LOOPBACK_OTHER | 0x1), ADL_SUCCESS);
  AdlLinkSettings settings = kForced40G;
  settings.LoopbackMode = 2;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  // Loopback mode 2 leaves the port mode register exactly as written.
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_PORT_MODE), ADL_QUARV_PORT_LOOPBACK_OTHER | 0x1) << "mode 2 changes nothing";
  settings.LoopbackMode = 1;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  // Mode 1 swaps the other loopback bit for the port loopback bit and keeps bit 0.
  EXPECT_EQ(b.Bar0(ADL_QUARV_REG_PORT_MODE), ADL_QUARV_PORT_LOOPBACK | 0x1) << "bit 15 set, bit 19 cleared";
}

TEST(QuarvLinkTest, NoSpeedBothEndsOfferLeavesTheLinkDown) {
  // The partner offers only 0x4, which neither reset below asks for alone.
  QuarvAdapterBoard b("partner_speeds = 0x4\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  AdlLinkSettings settings = kForced40G;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  // Two seconds, twice the wait the working resets use, so a link that stays down is not just
  // slow.
  AdlOsDelayMilliseconds(2000);
  EXPECT_EQ(LinkState(b).LinkEstablished, 0) << "the partner has only 1 Gb/s";
  // Autonegotiation offering 0x20 and 0x800; the partner shares only 0x20.
  settings = {28, 1, 0x20 | 0x800, 0, 0xFFFF, 0, 0};
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  AdlOsDelayMilliseconds(1000);
  EXPECT_EQ(LinkState(b).LinkSpeedDuplex, 0x20u) << "the speed byte names the lowest speed asked for: 1 Gb/s";
}

TEST(QuarvLinkTest, FailedFirmwareCommandsOfAReset) {
  // Each fault makes the firmware answer one opcode, the PHY configuration or the restart, with
  // return value 14.
  for (const char *fault : {"fault_aq_retval = 0x0601:14\n", "fault_aq_retval = 0x0605:14\n"}) {
    SCOPED_TRACE(fault);
    QuarvAdapterBoard b(fault);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
    AdlLinkSettings settings = kAutoneg100M;
    // Loopback mode 1 is asked for, so the check below shows whether a failed command leaves the
    // bit clear.
    settings.LoopbackMode = 1;
    EXPECT_EQ(AdlResetLink(b.handle, &settings, nullptr), quarv_module_test::kCommandFailed);
    EXPECT_EQ(b.Bar0(ADL_QUARV_REG_PORT_MODE) & ADL_QUARV_PORT_LOOPBACK, 0u) << "no loopback after a failure";
  }
}

TEST(QuarvLinkTest, SpeedsAndPhysicalLayersFromThePhyCapabilities) {
  uint32_t speeds = 0, layers = 0xFFFFFFFF;
  {
    QuarvAdapterBoard b("phy_type = 2\n");
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
    ASSERT_EQ(AdlGetSupportedSpeeds(b.handle, &speeds), ADL_SUCCESS);
    // PHY type 2 yields four speeds, 100 Mb/s and 40 Gb/s among them.
    EXPECT_EQ(speeds, 0x8u | 0x20 | 0x80 | 0x800);
    ASSERT_EQ(b.handle->Operations.GetSupportedPhysicalLayer(b.handle, &layers), ADL_SUCCESS);
    EXPECT_EQ(layers, 0x80u) << "PHY type bit 2";
  }
  // The capabilities command 0x0600 fails, and both speed and layer queries depend on it.
  QuarvAdapterBoard failing("fault_aq_retval = 0x0600:14\n");
  ASSERT_TRUE(failing.ok()) << failing.error();
  ASSERT_EQ(failing.Open(ADL_INIT_FULL), ADL_SUCCESS);
  EXPECT_EQ(AdlGetSupportedSpeeds(failing.handle, &speeds), quarv_module_test::kCommandFailed);
  EXPECT_EQ(failing.handle->Operations.GetSupportedPhysicalLayer(failing.handle, &layers),
            quarv_module_test::kCommandFailed);
  // The failing query clears the layers out, from the 0x80 left by the first board.
  EXPECT_EQ(layers, 0u);
}

// PHY registers: the clause follows the PHY type the link record names.
class QuarvPhyTest : public ::testing::Test {
 protected:
  void Open(const std::string &lines) {
    // The old board goes before the new one is made, so two simulated boards never exist together.
    b_.reset();  // one board at a time
    b_ = std::make_unique<QuarvAdapterBoard>(lines);
    ASSERT_TRUE(b_->ok()) << b_->error();
    // Set after construction, so only lines of the open and the test itself are traced.
    AdlDebugSetMask(kPhyTraces);
    ASSERT_EQ(b_->Open(ADL_INIT_FULL), ADL_SUCCESS);
    (void)LinkState(*b_);  // the link record, with its PHY type
  }
  std::unique_ptr<QuarvAdapterBoard> b_;
};

TEST_F(QuarvPhyTest, ClauseTwentyTwoTypesReachThePhysIdentifierAndKeptRegisters) {
  ASSERT_NO_FATAL_FAILURE(Open("phy_type = 1\n"));
  uint16_t value = 0;
  // Registers 2 and 3 are the PHY's identifier words for type 1.
  ASSERT_EQ(AdlReadPhyRegister16(b_->handle, 2, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x0141);
  ASSERT_EQ(AdlReadPhyRegister16(b_->handle, 3, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x0DD1);
  // The write goes the way the read does, so the value comes back.
  ASSERT_EQ(AdlWritePhyRegister16Ex(b_->handle, 1, 4, 0x1234), ADL_SUCCESS);
  ASSERT_EQ(AdlReadPhyRegister16Ex(b_->handle, 1, 4, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  // Three reads: the two identifier reads and the read-back after the write.
  EXPECT_EQ(b_->Counter("nic0.mdio.reads"), 3u);
  EXPECT_EQ(b_->Counter("nic0.mdio.writes"), 1u);
  // Register 32 would spill into the PHY-address field.
  EXPECT_EQ(AdlReadPhyRegister16(b_->handle, 32, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWritePhyRegister16(b_->handle, 32, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b_->Counter("nic0.mdio.reads") + b_->Counter("nic0.mdio.writes"), 4u);
}

TEST_F(QuarvPhyTest, ClauseFortyFiveTypesAddressADeviceAndCheckTheirFields) {
  // With no lines the board's default PHY type is 21, a clause 45 type.
  ASSERT_NO_FATAL_FAILURE(Open(""));  // PHY type 21
  uint16_t value = 0;
  ASSERT_EQ(AdlWritePhyRegister16Ex(b_->handle, 7, 0x10, 0xBEEF), ADL_SUCCESS);
  ASSERT_EQ(AdlReadPhyRegister16Ex(b_->handle, 7, 0x10, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0xBEEF) << "written and read in the same clause";
  ASSERT_EQ(AdlReadPhyRegister16Ex(b_->handle, 3, 0x10, &value), ADL_SUCCESS);
  // Same register number, another device: the value written to device 7 is not seen here.
  EXPECT_EQ(value, 0) << "another device's register";
  // 0x1F is the last register accepted; 0x20 below is refused.
  ASSERT_EQ(AdlReadPhyRegister16Ex(b_->handle, 1, 0x1F, &value), ADL_SUCCESS);
  // Drops everything traced so far, so the counts below cover only the refused calls.
  b_->TakeTrace();
  const uint64_t writes = b_->Counter("nic0.mdio.writes");
  value = 0x5555;
  EXPECT_EQ(AdlReadPhyRegister16Ex(b_->handle, 1, 0x20, &value), ADL_INVALID_PARAMETER);
  // A refused read leaves the caller's value as it was.
  EXPECT_EQ(value, 0x5555);
  EXPECT_EQ(AdlWritePhyRegister16Ex(b_->handle, 33, 5, 0x1111), ADL_INVALID_PARAMETER)
      << "device 33 would spill into the PHY address";
  EXPECT_EQ(AdlWritePhyRegister16Ex(b_->handle, 1, 40, 0x1111), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b_->Counter("nic0.mdio.writes"), writes) << "nothing reached a PHY";
  const std::string trace = b_->TakeTrace();
  EXPECT_NE(trace.find("_AdlQuarvReadPhyRegisterClause45: Register out of boundaries\n"), std::string::npos);
  // Both refused writes, device 33 and register 40, give the same register message.
  EXPECT_EQ(quarv_module_test::Occurrences(trace, "_AdlQuarvWritePhyRegisterClause45: Register out of boundaries\n"), 2u);
}

TEST_F(QuarvPhyTest, UnknownTypesAndPortsOutOfBounds) {
  ASSERT_NO_FATAL_FAILURE(Open("phy_type = 12\n"));
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16(b_->handle, 2, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWritePhyRegister16(b_->handle, 2, 1), ADL_INVALID_PARAMETER);
  std::string trace = b_->TakeTrace();
  EXPECT_NE(trace.find("_AdlQuarvReadPhyRegister16Ex: unidentified phy type.\n"), std::string::npos);
  EXPECT_NE(trace.find("_AdlQuarvWritePhyRegister16Ex: unidentified phy type.\n"), std::string::npos);

  // Type 17 takes the clause 22 path, where MDIO port 4 is past the 0..3 range.
  ASSERT_NO_FATAL_FAILURE(Open("phy_type = 17\nmdio_port = 4\n"));
  EXPECT_EQ(AdlReadPhyRegister16(b_->handle, 2, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWritePhyRegister16(b_->handle, 2, 1), ADL_INVALID_PARAMETER);
  trace = b_->TakeTrace();
  EXPECT_NE(trace.find("_AdlQuarvReadPhyRegisterClause22: Port number out of boundaries <0;3>"), std::string::npos);
  EXPECT_NE(trace.find("_AdlQuarvWritePhyRegisterClause22: Port number out of boundaries <0;3>"), std::string::npos);
  // Neither refusal reaches the MDIO master on this board.
  EXPECT_EQ(b_->Counter("nic0.mdio.reads") + b_->Counter("nic0.mdio.writes"), 0u);
}

TEST_F(QuarvPhyTest, ABusyBitThatNeverClearsFailsAfterTenWaits) {
  ASSERT_NO_FATAL_FAILURE(Open("fault_mdio_busy = 1\n"));
  uint16_t value = 0x7777;
  // Time is read from the simulated clock, so the bounds below count waits exactly rather than
  // host time.
  const uint64_t start = b_->board.machine().clock().NowNs();
  EXPECT_EQ(AdlReadPhyRegister16Ex(b_->handle, 1, 2, &value), ADL_INVALID_PARAMETER);
  const uint64_t waited = b_->board.machine().clock().NowNs() - start;
  // Ten 1 ms waits take at least 10 ms; less than 11 ms shows no eleventh.
  EXPECT_GE(waited, 10000000u) << "ten 1 ms waits";
  EXPECT_LT(waited, 11000000u) << "and no more";
  EXPECT_NE(b_->TakeTrace().find("Failed to execute clause 45 'address' command"), std::string::npos);
  // The failed address command leaves the value untouched.
  EXPECT_EQ(value, 0x7777);
  // Writes use the same address command and fail the same way.
  EXPECT_EQ(AdlWritePhyRegister16Ex(b_->handle, 1, 2, 1), ADL_INVALID_PARAMETER);
}

TEST(QuarvLinkTest, TheFixedLinkDevice) {
  // Device ID 0x154B selects the fixed-link path, which answers without the firmware's link
  // record.
  QuarvAdapterBoard b("", 0x154B);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  const uint64_t start = b.NowMs();
  const AdlLinkState s = LinkState(b);
  // Reading the link state spends at least 100 ms of simulated time on this device.
  EXPECT_GE(b.NowMs() - start, 100u);
  EXPECT_EQ(s.LinkEstablished, 1);
  EXPECT_EQ(s.MediaPresent, 1);
  EXPECT_EQ(s.LinkSpeedDuplex, 0x20u);
  EXPECT_EQ(s.LoopbackMode, 1u);
  EXPECT_EQ(s.MediaType, 1u);
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle));
  uint32_t speeds = 0;
  // Reported as not implemented, yet the speed mask is still written as 2.
  EXPECT_EQ(AdlGetSupportedSpeeds(b.handle, &speeds), quarv_module_test::kNotImplemented);
  EXPECT_EQ(speeds, 2u);
  AdlLinkSettings settings = kAutoneg100M;
  EXPECT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  // The reset succeeds with no PHY configuration command sent to the firmware.
  EXPECT_EQ(quarv_module_test::LinesWith(b.AqTrace(), "opcode 0x0601"), 0u) << "nothing sent";
}

}  // namespace
