// Module 1's link: auto-negotiation and the link state it leaves, forced speeds, flow control,
// the loopback modes, the fiber adapter, the link-change latch, and the flash ROM behind the
// second memory BAR with the expansion ROM the Mini PCI boards need.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module1/pelto_board.h"

namespace {

using pelto_test::Image;
using pelto_test::Nic;
using pelto_test::PeltoBoard;

// This is the status AdlResetLink and AdlGetLinkState return when the link is not up or its state
// is unknown.
constexpr AdlStatus kNoLink = 0xC86A2008;
// This is the physical address the simulated flash BAR is placed at through the flash_bar setting,
// and the address the module must record.
constexpr uint32_t kFlashBar = 0xF7D00000;

// This collects every MDIO frame the simulated PHY has seen since the board was built, in order. A
// failed lookup is recorded as a test failure and yields an empty list.
std::vector<sim::MdioFrame> Frames(PeltoBoard &b) {
  std::vector<sim::MdioFrame> frames;
  EXPECT_TRUE(sim::GigabitPhyFrames(b.board.machine(), 0, 0, &frames));
  return frames;
}

// The last value written to a PHY register, or -1 when none was.
int LastWritten(PeltoBoard &b, uint32_t reg) {
  int value = -1;
  // Frames are scanned to the end, so a later write to the same register replaces an earlier one.
  for (const sim::MdioFrame &f : Frames(b))
    if (f.write && f.reg == reg) value = f.data;
  return value;
}

AdlLinkSettings Settings(uint8_t autoneg, uint32_t forced = 0xFFFF, uint32_t flow = 0, uint32_t loopback = 0xFFFF,
                         uint8_t wait = 0) {
  // Aggregate initialisation follows AdlLinkSettings' field order: Size 28, negotiation on or off,
  // advertised modes, flow control, forced speed, loopback and wait flag. The advertised value 15
  // sets all four speed and duplex bits (1, 2, 4, 8 as these tests use them).
  return {28, autoneg, 15, flow, forced, loopback, wait};
}

// Opened with its command-block ring and started: the configure blocks reset link sends go out.
void OpenStarted(PeltoBoard &b) {
  // The command-block ring must exist before the start, because the configure blocks that a link
  // reset sends travel through it.
  b.OpenWithRing();
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
}

// Configuration byte `byte` as the controller took it with the last configure block.
uint8_t Configured(PeltoBoard &b, uint32_t byte) {
  // The simulation runs a little so the controller takes the last configure block before its bytes
  // are read.
  b.Advance(100);
  std::vector<uint8_t> configuration = b.State().configuration;
  EXPECT_GT(configuration.size(), byte);
  // If the configuration is shorter than asked, the failure is already recorded and 0 is returned
  // instead of reading past the end.
  return configuration.size() > byte ? configuration[byte] : 0;
}

TEST(PeltoLinkTest, NegotiationSettlesOnTheBestCommonModeAndTheStateNamesIt) {
  struct Case {
    const char *name;
    uint32_t phy_id;
    const char *partner;
    uint32_t speed;
    const char *trace;
  } cases[] = {
      {"100 full", pelto_test::kPlainPhy, "0x08", 8, "AdlPeltoGetLinkState: 100_FULL\n"},
      {"10 half", pelto_test::kPlainPhy, "0x01", 1, "AdlPeltoGetLinkState: 10_HALF\n"},
      {"100 half", pelto_test::kPlainPhy, "0x0C", 8, "AdlPeltoGetLinkState: 100_FULL\n"},
      {"vendor registers", 0x00154061, "0x08", 8, "AdlPeltoGetLinkState: 100_FULL\n"},
      {"vendor registers, 10 full", 0x004DD061, "0x03", 2, "AdlPeltoGetLinkState: 10_FULL\n"},
  };
  for (const Case &c : cases) {
    Nic nic;
    nic.phy_id = c.phy_id;
    nic.extra = std::string("link_partner = ") + c.partner + "\n";
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    OpenStarted(b);
    b.TakeTrace();
    AdlLinkSettings settings = Settings(1, 0xFFFF, 0, 0xFFFF, 1);  // waits for the negotiation
    AdlLinkState state;
    // Filling the record with 0xA5 shows which fields the reset writes, including the zeroed
    // reserved ones.
    std::memset(&state, 0xA5, sizeof(state));
    EXPECT_EQ(AdlResetLink(b.handle, &settings, &state), ADL_SUCCESS) << c.name;
    EXPECT_EQ(state.Size, 28u);
    EXPECT_EQ(state.LinkEstablished, 1u) << c.name;
    EXPECT_EQ(state.MediaPresent, 1u) << c.name;
    EXPECT_EQ(state.LinkSpeedDuplex, c.speed) << c.name;
    EXPECT_EQ(state.LinkFlowControl, 0xFFFFu);
    EXPECT_EQ(state.MediaType, 0u);
    EXPECT_EQ(state.LoopbackMode, 0u) << "none since the hardware reset";
    EXPECT_EQ(state.Reserved1[0] | state.Reserved2[0], 0) << "the record is zeroed before it is filled";
    std::string trace = b.TakeTrace();
    EXPECT_NE(trace.find(c.trace), std::string::npos) << c.name;
    EXPECT_NE(trace.find(" AutoNegEnabled               = 1\n"), std::string::npos);
    EXPECT_NE(trace.find("Returning from AdlPeltoResetLink w/ 0x00000000\n"), std::string::npos);
    // Register 4 bits 5 to 8 are the four 10/100 ability bits, and all must be advertised whatever
    // the partner offers.
    EXPECT_EQ(LastWritten(b, 4) & 0x1E0, 0x1E0) << c.name << ": all four modes advertised";
    // In register 0, 0x1000 enables negotiation, 0x0200 restarts it and 0x4000 is loopback. The
    // mask 0x5200 must read 0x1200.
    EXPECT_EQ(LastWritten(b, 0) & 0x5200, 0x1200) << c.name << ": negotiation on and restarted, no loopback";
  }
}

TEST(PeltoLinkTest, WithoutAWaitTheLinkIsNotThereYetAndResetLinkSaysSo) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  OpenStarted(b);
  // Null settings make the reset use the handle's own settings. Their wait flag is clear, so the
  // call returns before the link comes up and reports kNoLink.
  EXPECT_EQ(AdlResetLink(b.handle, nullptr, nullptr), kNoLink) << "the handle's settings, no wait";
  // Two simulated seconds are enough for the link to come up.
  b.Advance(2000000);
  AdlLinkState state = {};
  EXPECT_EQ(AdlGetLinkState(b.handle, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.LinkSpeedDuplex, 0xFFFFu) << "negotiation off in the handle's settings: the forced value";
}

TEST(PeltoLinkTest, AResetLinkOfAnAdapterNotStartedStartsItFirst) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing();
  // Only OpenWithRing is called, so the reset finds the adapter not started. The result is ignored
  // because only the start matters here.
  AdlLinkSettings settings = Settings(1);
  (void)AdlResetLink(b.handle, &settings, nullptr);
  EXPECT_EQ(b.Private().AdapterStarted, 1u);
  EXPECT_NE(b.TakeTrace().find("AdlPeltoResetLink - WARNING: Resetting link before calling AdlStartAdapter!!!\n"
                               "Starting adapter\n"),
            std::string::npos);
}

TEST(PeltoLinkTest, AForcedSpeedSetsTheControlRegisterAndTheFullDuplexBit) {
  struct Case {
    uint32_t forced;
    uint16_t control;  // speed and duplex bits written
    bool full_duplex;  // configuration byte 19 bit 6
    uint32_t state_speed;
  } cases[] = {
      {1, 0x0000, false, 1}, {2, 0x0100, true, 2}, {4, 0x2000, false, 4}, {8, 0x2100, true, 8},
      {3, 0x0100, false, 3},  // an unknown value leaves speed and duplex as the PHY had them
  };
  for (const Case &c : cases) {
    Nic nic;
    nic.extra = "link_partner = 0x0F\n";
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    OpenStarted(b);
    AdlLinkSettings settings = Settings(0, c.forced);
    (void)AdlResetLink(b.handle, &settings, nullptr);
    int control = LastWritten(b, 0);
    // The mask 0x7100 covers loopback, negotiation, speed 100 and full duplex. With a forced
    // speed, only the speed and duplex bits may be set.
    EXPECT_EQ(control & 0x7100, c.control) << c.forced << ": no negotiation, no loopback";
    EXPECT_EQ((Configured(b, 19) & 0x40) != 0, c.full_duplex) << c.forced;
    b.Advance(2000000);
    AdlLinkState state = {};
    EXPECT_EQ(AdlGetLinkState(b.handle, &state), ADL_SUCCESS);
    EXPECT_EQ(state.LinkSpeedDuplex, c.state_speed) << c.forced;
    // A forced speed is also copied into the handle's advertised modes, so the two values agree.
    EXPECT_EQ(b.handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, c.state_speed) << "the forced value is advertised";
    // Calling the helper directly shows that the unknown value 3 is refused there. ResetLink above
    // went on anyway.
    EXPECT_EQ(_AdlPeltoSetForcedSpeedDuplex(b.handle, &settings), c.forced == 3 ? ADL_INVALID_PARAMETER : ADL_SUCCESS);
  }
}

TEST(PeltoLinkTest, FlowControlGoesIntoThePauseBitAndConfigurationByteNineteen) {
  struct Case {
    uint32_t flow;
    uint8_t byte19;  // the default 0x80 with bits 2-4 as the flow asks
    bool pause;
    AdlStatus status;
  } cases[] = {
      {0, 0x84, false, ADL_SUCCESS}, {1, 0x8C, true, ADL_SUCCESS},        {2, 0x80, true, ADL_SUCCESS},
      {3, 0x98, true, ADL_SUCCESS},  {4, 0x80, true, ADL_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    OpenStarted(b);
    AdlLinkSettings settings = Settings(1, 0xFFFF, c.flow);
    (void)AdlResetLink(b.handle, &settings, nullptr);
    EXPECT_EQ(Configured(b, 19), c.byte19) << c.flow;
    EXPECT_EQ((LastWritten(b, 4) & 0x400) != 0, c.pause) << c.flow;
    // The helper alone reports the out-of-range flow value that ResetLink did not pass back.
    EXPECT_EQ(_AdlPeltoSetFlowControl(b.handle, &settings), c.status) << c.flow;
  }
}

TEST(PeltoLinkTest, LoopbackModesAndTheWayBackToNone) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  OpenStarted(b);
  // Receive buffers are allocated before a stop and start, and the receive unit is then enabled.
  // This lets a looped-back frame be received and counted.
  ASSERT_EQ(AdlAllocateReceiveResources(b.handle, 8, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(b.handle, 1), ADL_SUCCESS);
  b.Advance(2000000);  // the link is up by now

  AdlLinkSettings settings = Settings(1, 0xFFFF, 0, ADL_PELTO_LOOPBACK_PHY);
  AdlLinkState state = {};
  // A PHY in loopback links with its MAC at once, cable or not.
  EXPECT_EQ(AdlResetLink(b.handle, &settings, &state), ADL_SUCCESS);
  // The loopback bit alone is written to register 0, so negotiation is off and the PHY links with
  // its MAC.
  EXPECT_EQ(LastWritten(b, 0), 0x4000);
  // PHY loopback also sets configuration byte 10 bits 6-7 and the full-duplex bit in byte 19.
  EXPECT_EQ(Configured(b, 10) & 0xC0, 0xC0);
  EXPECT_EQ(Configured(b, 19) & 0x40, 0x40);
  b.Advance(2000000);
  b.TakeTrace();
  // In a loopback mode the state is reported as unknown through kNoLink, even though the PHY shows
  // a link.
  EXPECT_EQ(AdlGetLinkState(b.handle, &state), kNoLink) << "whatever the PHY shows";
  EXPECT_EQ(state.LoopbackMode, ADL_PELTO_LOOPBACK_PHY);
  EXPECT_NE(b.TakeTrace().find("AdlPeltoGetLinkState: Unknown link status\n"), std::string::npos);
  // A minimum-size frame with a broadcast destination, zero elsewhere, is enough for the receive
  // side to accept.
  uint8_t frame[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(AdlTransmitDataAndConfirm(b.handle, frame, sizeof(frame), 0, nullptr), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 1u) << "the PHY loops the frame back";

  settings.LoopbackMode = ADL_PELTO_LOOPBACK_NONE;
  (void)AdlResetLink(b.handle, &settings, &state);
  // Asking for no loopback clears it. The handle's mode becomes 0, and the caller's field is set
  // to 0xFFFF, meaning no change is requested.
  EXPECT_EQ(settings.LoopbackMode, 0xFFFFu) << "the caller's record comes back without a change to ask";
  EXPECT_EQ(b.handle->LinkSettings.LoopbackMode, 0u);
  EXPECT_EQ(LastWritten(b, 0) & 0x4000, 0);
  EXPECT_EQ(Configured(b, 10) & 0xC0, 0);
  EXPECT_EQ(b.Private().CurrentLoopbackMode, 0u);
  EXPECT_EQ(AdlTransmitDataAndConfirm(b.handle, frame, sizeof(frame), 0, nullptr), ADL_SUCCESS);
  // With loopback off, the count stays at 1: the second frame leaves on the wire and is not
  // received.
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 1u) << "the frame leaves on the wire";

  settings.LoopbackMode = 3;
  // An unknown mode returns kNoLink from the reset and the state call alike, and the state still
  // reports the mode asked for.
  EXPECT_EQ(AdlResetLink(b.handle, &settings, &state), kNoLink) << "a mode the module does not know";
  EXPECT_EQ(AdlGetLinkState(b.handle, &state), kNoLink);
  EXPECT_EQ(state.LoopbackMode, 3u);
}

TEST(PeltoLinkTest, TheExternalLoopbackWaitsForTheLinkAndAPlugReturnsTheFrames) {
  Nic nic;
  // The simulated loopback plug sends transmitted frames back into the port.
  nic.extra = "loopback_plug = 1\n";
  PeltoBoard b(nic);
  ASSERT_TRUE(b.ok()) << b.error();
  OpenStarted(b);
  ASSERT_EQ(AdlAllocateReceiveResources(b.handle, 8, 0), ADL_SUCCESS);
  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlSetReceiveUnit(b.handle, 1), ADL_SUCCESS);
  uint64_t before = b.board.machine().clock().NowUs();
  AdlLinkSettings settings = Settings(1, 0xFFFF, 0, LOOPBACK_MODE_EXTERNAL_10_100);
  EXPECT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS) << "the mode waited for the link";
  // The mode waits 500 ms and then for the negotiation, so at least one simulated second passes.
  EXPECT_GE(b.board.machine().clock().NowUs() - before, 1000000u) << "500 ms, then the negotiation";
  AdlLinkState state = {};
  EXPECT_EQ(AdlGetLinkState(b.handle, &state), kNoLink) << "a loopback mode: the link state is unknown";
  EXPECT_EQ(state.LinkEstablished, 1u);
  // Register 0 gets reset (0x8000), negotiation enable (0x1000) and restart (0x0200) together.
  EXPECT_EQ(LastWritten(b, 0) & 0x9200, 0x9200);
  uint8_t frame[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(AdlTransmitDataAndConfirm(b.handle, frame, sizeof(frame), 0, nullptr), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.rx.frames"), 1u) << "back through the plug";
}

TEST(PeltoLinkTest, TheFiberAdapterForcesOneHundredFullWhateverItIsAsked) {
  Nic nic;
  // This subsystem pair is the one the module treats as the fiber board. Its PHY sits at address
  // 0.
  nic.subsystem_vendor = 0x0E11;
  nic.subsystem = 0xB0E1;
  nic.phy_addr = 0;
  PeltoBoard b(nic);
  ASSERT_TRUE(b.ok()) << b.error();
  OpenStarted(b);
  uint32_t speeds = 0;
  EXPECT_EQ(AdlGetSupportedSpeeds(b.handle, &speeds), ADL_SUCCESS);
  EXPECT_EQ(speeds, 8u);
  EXPECT_EQ(AdlGetMediaType(b.handle), 1u);
  b.TakeTrace();
  AdlLinkSettings settings = Settings(1, 0xFFFF);
  AdlLinkState state = {};
  EXPECT_EQ(AdlResetLink(b.handle, &settings, &state), ADL_SUCCESS);
  // The fiber path writes its forced choice back into the caller's settings: negotiation off, 100
  // full (8).
  EXPECT_EQ(settings.AutoNegEnabled, 0u) << "written into the caller's settings";
  EXPECT_EQ(settings.ForcedSpeedDuplex, 8u);
  EXPECT_EQ(state.LinkSpeedDuplex, 8u);
  EXPECT_EQ(state.MediaType, 1u);
  EXPECT_NE(b.TakeTrace().find("Setting up link for fiber adapter\n"), std::string::npos);
  int isolates = 0;
  for (const sim::MdioFrame &f : Frames(b)) {
    EXPECT_EQ(f.address, 0u) << "the fiber PHY answers at 0";
    // A register 0 write of 0x0400 sets the isolate bit, and the fiber set-up is expected to send
    // 31 of them.
    if (f.write && f.reg == 0 && f.data == 0x0400) ++isolates;
  }
  EXPECT_EQ(isolates, 31);
  // The fiber set-up leaves register 19 with bit 7 set and bit 6 clear.
  EXPECT_EQ(LastWritten(b, 19) & 0xC0, 0x80);
}

TEST(PeltoLinkTest, TheLinkChangeLatchTellsEachChangeOnce) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  // The latch is read-and-clear. Each change is reported by one call, and a second call without a
  // new change returns false.
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "no link yet";
  b.Advance(2000000);
  EXPECT_TRUE(AdlHasLinkStatusChanged(b.handle)) << "the link came up";
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "told once";
  // Restarting negotiation takes the link down and back up, yet the two changes collapse into one
  // latched report.
  ASSERT_EQ(AdlWritePhyRegister16(b.handle, 0, 0x1200), ADL_SUCCESS);  // negotiation restarted
  b.Advance(2000000);
  EXPECT_TRUE(AdlHasLinkStatusChanged(b.handle)) << "down and up again: one latch";
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle));
  AdlAdapterHandle stranger = *b.handle;
  // A copied handle at another address gets false instead of an error status.
  EXPECT_FALSE(AdlPeltoHasLinkStatusChanged(&stranger));
}

TEST(PeltoLinkTest, SettingsAndPauseTimeComeFromTheHandleAndTheLastConfigure) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  OpenStarted(b);
  AdlLinkSettings settings = {};
  EXPECT_EQ(AdlGetLinkSettings(b.handle, &settings), ADL_SUCCESS);
  // The settings returned are a byte-for-byte copy of the handle's LinkSettings.
  EXPECT_EQ(std::memcmp(&settings, &b.handle->LinkSettings, sizeof(settings)), 0);
  uint32_t pause = 0;
  EXPECT_EQ(AdlSetFlowControlPauseTime(b.handle, 0x1234), ADL_SUCCESS);
  EXPECT_EQ(b.Private().RequestedPauseTime, 0x1234u);
  EXPECT_EQ(AdlGetFlowControlPauseTime(b.handle, &pause), ADL_SUCCESS);
  // The request is stored in the private data, but the reported pause time comes from the
  // configure command last sent, bytes 16 and 17, which hold 0x4000.
  EXPECT_EQ(pause, 0x4000u) << "the configure command's bytes 16-17, not the request";
  AdlAdapterHandle stranger = *b.handle;
  EXPECT_EQ(AdlPeltoGetLinkSettings(&stranger, &settings), pelto_test::kInvalidHandle);
  EXPECT_EQ(AdlPeltoGetLinkSettings(b.handle, nullptr), ADL_INVALID_PARAMETER);
  // Every pause-time and settings entry point checks the handle first and refuses a copy.
  EXPECT_EQ(AdlPeltoGetFlowControlPauseTime(&stranger, &pause), pelto_test::kInvalidHandle);
  EXPECT_EQ(AdlPeltoSetFlowControlPauseTime(&stranger, 1), pelto_test::kInvalidHandle);
}

TEST(PeltoFlashTest, TheFlashIsIdentifiedAndMappedUpToSixtyFourKilobytes) {
  struct Case {
    const char *name;
    const char *id;
    uint32_t size;
    uint16_t lom_word;  // EEPROM word 3
    uint16_t flash_id;
    uint32_t mapped, detected;
  } cases[] = {
      {"64 KB part", "0xBFB4", 0x10000, 0, 0xBFB4, 0x10000, 0x10000},
      {"128 KB part", "0x1F05", 0x20000, 0, 0x1F05, 0x10000, 0x20000},
      {"32 KB part", "0x1FDC", 0x8000, 0, 0x1FDC, 0x8000, 0x8000},
      {"on the board, no ROM BAR", "0xBFB4", 0x10000, 0x0800, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Nic nic;
    char extra[160];
    snprintf(extra, sizeof(extra), "flash_bar = 0x%X\nparallel_flash_id = %s\nparallel_flash_size = 0x%X\n", kFlashBar,
             c.id, c.size);
    nic.extra = extra;
    PeltoBoard b(nic, Image(64, {{3, c.lom_word}}));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS) << c.name;
    const AdlFlashInfo &flash = b.handle->FlashInfo;
    EXPECT_EQ(flash.FlashId, c.flash_id) << c.name;
    EXPECT_EQ(flash.FlashSize, c.mapped) << c.name;
    EXPECT_EQ(flash.PhysicalFlashSize, c.detected) << c.name;
    std::string trace = b.TakeTrace();
    if (c.flash_id == 0) {
      EXPECT_NE(trace.find("_AdlPeltoDetectFlash - Flash LOM detection\n"), std::string::npos) << c.name;
      EXPECT_EQ(flash.FlashBarPhysicalAddress, 0u) << c.name;
      continue;
    }
    EXPECT_EQ(flash.FlashBarPhysicalAddress, kFlashBar) << c.name;
    EXPECT_NE(trace.find("_AdlPeltoMapAndIdFlash: ReMapping Flash for size " + std::to_string(c.mapped) + "\n"),
              std::string::npos)
        << c.name;
    uint8_t value = 0;
    // The last mapped byte is readable, and one byte further is refused as a bad parameter.
    EXPECT_EQ(AdlReadFlash8(b.handle, c.mapped - 1, &value), ADL_SUCCESS) << c.name << ": the last byte mapped";
    EXPECT_EQ(AdlReadFlash8(b.handle, c.mapped, &value), ADL_INVALID_PARAMETER) << c.name << ": and no further";
    // The low two bits of the flash control register read 2 while writes are disabled and 1 while
    // they are enabled.
    EXPECT_EQ(b.Bar0(CsrFlashControl) & 0x3, 0x2) << c.name << ": writes disabled after identification";
  }
}

TEST(PeltoFlashTest, TheFlashTakesWritesOnlyWhileTheyAreEnabled) {
  Nic nic;
  nic.extra = "flash_bar = 0xF7D00000\nparallel_flash_id = 0xBFB4\nparallel_flash_size = 0x10000\n";
  PeltoBoard b(nic);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS);
  std::vector<uint8_t> image(0x10000);
  // The byte pattern i * 7 varies from one byte to the next, so a misplaced write would read back
  // wrong.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  // The image write opens the flash for writing and closes it again when done.
  ASSERT_EQ(AdlWriteFlashImage(b.handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(CsrFlashControl) & 0x3, 0x2) << "closed again";
  uint8_t value = 0;
  ASSERT_EQ(AdlReadFlash8(b.handle, 0x1234, &value), ADL_SUCCESS);
  EXPECT_EQ(value, image[0x1234]);
  // With writes disabled a command never reaches the part.
  uint64_t commands = b.Counter("nic0.parallel.commands");
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0x5555, 0xAA), ADL_SUCCESS);
  // The command counter does not move while writes are disabled, even though the write call
  // reports success.
  EXPECT_EQ(b.Counter("nic0.parallel.commands"), commands);
  ASSERT_EQ(AdlEnableFlashWrites(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(CsrFlashControl) & 0x3, 0x1);
  ASSERT_EQ(AdlWriteFlash8(b.handle, 0x5555, 0xAA), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.parallel.commands"), commands + 1);
}

TEST(PeltoFlashTest, AMiniPciBoardHasItsExpansionRomEnabledAndPutBackAtRelease) {
  struct Case {
    const char *name;
    uint32_t flags;
    uint32_t rom_before;  // the ROM BAR as the firmware left it
    uint32_t rom_open;    // while the adapter is open
    uint32_t rom_after;   // after release
  } cases[] = {
      {"disabled ROM", ADL_INIT_FLASH | ADL_INIT_PCI_COMMAND, 0, 0xE001, 0},
      {"enabled ROM", ADL_INIT_FLASH | ADL_INIT_PCI_COMMAND, 0xFEB00001, 0xFEB00001, 0xFEB00001},
      {"no command register asked", ADL_INIT_FLASH, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Nic nic;
    nic.device = 0x1039;
    nic.subsystem = 0x2010;  // Mini PCI
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    sim::PciFunction *function = b.board.machine().FindPciFunction({0, 1, 0, 0});
    function->ConfigWrite(0x30, 4, c.rom_before);
    ASSERT_EQ(b.Open(c.flags), ADL_SUCCESS) << c.name;
    EXPECT_EQ(function->ConfigRead(0x30, 4), c.rom_open) << c.name << ": BAR 2 with the enable bit";
    // ExpansionRomEnabled is 1 only when the open changed the ROM BAR.
    EXPECT_EQ(b.handle->FlashInfo.ExpansionRomEnabled, c.rom_open != c.rom_before ? 1u : 0u) << c.name;
    EXPECT_NE(b.TakeTrace().find("_AdlPeltoDetectFlash - Mini PCI Flash ROM detection\n"), std::string::npos);
    ASSERT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
    b.handle = nullptr;
    EXPECT_EQ(function->ConfigRead(0x30, 4), c.rom_after) << c.name;
  }
}

}  // namespace
