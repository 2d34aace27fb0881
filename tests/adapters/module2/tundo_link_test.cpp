// Module 2's link, PHY, EEPROM, flash and statistics operations on the simulated controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/adlflash/adlflash_generic.h"
#include "src/forwarded_operations.h"
#include "tests/adapters/module2/tundo_board.h"

namespace {

using tundo_module_test::Interface;
using tundo_module_test::TundoAdapterBoard;
namespace t = tundo_module_test;

// Both pause bits are compared as one: each reset case expects either both set or neither.
constexpr uint32_t kPauseBits = TUNDO_CONTROL0_RX_PAUSE | TUNDO_CONTROL0_TX_PAUSE;

bool Contains(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Starts from the settings the handle already keeps, so only flow control and loopback differ from
// what the open left.
AdlLinkSettings Settings(AdlAdapterHandle *h, uint32_t flow_control, uint32_t loopback) {
  AdlLinkSettings settings = h->LinkSettings;
  settings.AutoNegAdvertisedFlowControl = flow_control;
  settings.LoopbackMode = loopback;
  return settings;
}

// Each case starts from a link already in MAC loopback with a pause time stored. What a reset
// changes shows against that: mode 0 clears loopback, mode 1 leaves flow control alone, 255 keeps
// loopback and sets up flow control, and mode 7 or no settings leave both as they were.
TEST(TundoLinkTest, AResetLinkSetsLoopbackOrFlowControlAsItsSettingsAsk) {
  struct Case {
    const char *name;
    bool with_settings;
    uint32_t flow_control, loopback;
    AdlStatus status;
    bool loopback_on, pause_bits, pause_time;
  } cases[] = {
      {"loopback 0: removed, flow control set up", true, 3, 0, ADL_SUCCESS, false, true, true},
      {"loopback 1: set, flow control untouched", true, 3, 1, ADL_SUCCESS, true, false, false},
      {"none requested: flow control set up", true, 3, 255, ADL_SUCCESS, true, true, true},
      {"no settings: nothing touched", false, 0, 0, ADL_SUCCESS, true, false, false},
      {"an unknown mode is the caller's mistake", true, 3, 7, ADL_INVALID_PARAMETER, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoAdapterBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.OpenStarted();
    ASSERT_NE(h, nullptr);
    AdlLinkSettings loop = Settings(h, 0, 1);
    ASSERT_EQ(AdlResetLink(h, &loop, nullptr), ADL_SUCCESS);
    // The pause time is only stored here. The register gets its low 16 bits (0x12345 gives 0x2345)
    // when a reset sets flow control up, and reads 0 in the cases that do not.
    ASSERT_EQ(AdlSetFlowControlPauseTime(h, 0x12345), ADL_SUCCESS);
    // Drops the trace made so far, so the checks below see only this reset's lines.
    b.TakeTrace();
    AdlLinkSettings settings = Settings(h, c.flow_control, c.loopback);
    AdlLinkState state = {};
    state.Size = 28;
    EXPECT_EQ(AdlResetLink(h, c.with_settings ? &settings : nullptr, &state), c.status);
    EXPECT_EQ((b.Reg(TUNDO_CONTROL0) & TUNDO_CONTROL0_MAC_LOOPBACK) != 0, c.loopback_on);
    EXPECT_EQ(b.Reg(TUNDO_CONTROL0) & kPauseBits, c.pause_bits ? kPauseBits : 0u);
    EXPECT_EQ(b.Reg(TUNDO_PAUSE_TIME), c.pause_time ? 0x2345u : 0u) << "the low 16 bits, at the next set-up";
    // The state record is filled even when the reset answers an invalid mode.
    EXPECT_EQ(state.LinkEstablished, 1u);
    EXPECT_EQ(state.LoopbackMode, c.loopback_on ? 1u : 0u);
    const std::string trace = b.TakeTrace();
    EXPECT_TRUE(Contains(trace, "Entering AdlTundoResetLink ....\n"));
    EXPECT_TRUE(Contains(trace, "LoopbackMode   0x"));
    EXPECT_EQ(Contains(trace, "Invalid loopback mode 0x7 specified.\n"), c.loopback == 7) << trace;
    // The handle keeps whatever mode was asked, 7 and 255 included. Without settings it keeps 1
    // from the earlier loopback reset.
    EXPECT_EQ(h->LinkSettings.LoopbackMode, c.with_settings ? c.loopback : 1u) << "the settings are kept";
  }
}

// The optics_link = 0 key leaves the controller with no partner.
TEST(TundoLinkTest, WithoutALinkPartnerTheStateSaysSoAndAResetLinkFails) {
  TundoAdapterBoard b("optics_link = 0\n");
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  AdlLinkState state;
  // Every byte starts as 0xA5, so a field the call skipped would show. A zero in Reserved1 proves
  // the whole record was cleared.
  std::memset(&state, 0xA5, sizeof(state));
  state.Size = 28;
  EXPECT_EQ(AdlGetLinkState(h, &state), ADL_SUCCESS);
  EXPECT_EQ(state.Size, 28u) << "the caller's";
  EXPECT_EQ(state.LinkEstablished, 0u);
  EXPECT_EQ(state.Reserved1[0], 0u) << "the record is zeroed before it is filled";
  EXPECT_EQ(state.LinkSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(state.MediaPresent, 0u);
  EXPECT_EQ(state.MediaType, 1u);
  AdlLinkSettings settings = Settings(h, 0, 7);
  // The invalid mode 7 still gets kNoLink, so the link check comes before the mode check.
  EXPECT_EQ(AdlResetLink(h, &settings, nullptr), t::kNoLink) << "no link wins over the mode";
  EXPECT_EQ(AdlResetLink(h, nullptr, nullptr), t::kNoLink);
  EXPECT_TRUE(Contains(b.TakeTrace(), "AdlTundoGetLinkState: returning(00000000)\n"));
}

TEST(TundoLinkTest, LinkStateAndSettingsReportTheController) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  AdlLinkState state = {};
  EXPECT_EQ(AdlGetLinkState(h, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.LinkSpeedDuplex, 128u);
  EXPECT_EQ(state.MediaPresent, 1u);
  EXPECT_EQ(state.LinkFlowControl, 0u);
  EXPECT_EQ(state.LoopbackMode, 0u);
  // This calls the module's operation table entry itself, so the null record reaches the module.
  EXPECT_EQ(h->Operations.GetLinkState(h, nullptr), ADL_INVALID_PARAMETER);

  // The hardware record's flow control type and the loopback bit are changed behind the module's
  // back. The settings read then disagree with those the handle keeps, and the trace reports both
  // values.
  Interface(h)->Hardware.fc_type = 2;
  b.SetReg(TUNDO_CONTROL0, b.Reg(TUNDO_CONTROL0) | TUNDO_CONTROL0_MAC_LOOPBACK);
  b.TakeTrace();
  AdlLinkSettings settings = {};
  // These preset fields show that the call fills Size and the auto-negotiation and loopback fields
  // but leaves these two as the caller had them.
  settings.ForcedSpeedDuplex = 0x1234;
  settings.Flag = 9;
  EXPECT_EQ(AdlGetLinkSettings(h, &settings), ADL_SUCCESS);
  EXPECT_EQ(settings.Size, 28u);
  EXPECT_EQ(settings.AutoNegEnabled, 1u);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 128u);
  EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, 2u);
  EXPECT_EQ(settings.LoopbackMode, 1u);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0x1234u) << "the caller's";
  EXPECT_EQ(settings.Flag, 9u);
  const std::string trace = b.TakeTrace();
  EXPECT_TRUE(Contains(trace, "AdlTundoGetLinkSettings: Current link settings do no match shared code.\n"));
  EXPECT_TRUE(Contains(trace, "AutoNeg FC     0x00000000             0x00000002\n")) << trace;

  uint32_t pause = 0;
  // The pause time is read back from the register as it stands: 0x77 gives 0x77.
  b.SetReg(TUNDO_PAUSE_TIME, 0x77);
  EXPECT_EQ(AdlGetFlowControlPauseTime(h, &pause), ADL_SUCCESS);
  EXPECT_EQ(pause, 0x77u);
}

TEST(TundoLinkTest, PhyRegistersAreReachedOnTheChosenMdioDevice) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AdlGetPhyAddress(h), 0u);
  // Types 0, 2 and 5 are refused. Types 3 and 1 are accepted, and type 3 makes the PHY address 3.
  for (uint32_t type : {0u, 2u, 5u}) EXPECT_EQ(AdlSetPhyInterfaceType(h, type), ADL_INVALID_PARAMETER) << type;
  ASSERT_EQ(AdlSetPhyInterfaceType(h, 3), ADL_SUCCESS);
  EXPECT_EQ(AdlGetPhyAddress(h), 3u);
  EXPECT_EQ(AdlWritePhyRegister16(h, 0x0020, 0xBEEF), ADL_SUCCESS);
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16(h, 0x0020, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0xBEEFu);
  // Type 1 reaches another MDIO device: register 0x0020 there reads 0, and 0x803A reads 'B'.
  ASSERT_EQ(AdlSetPhyInterfaceType(h, 1), ADL_SUCCESS);
  EXPECT_EQ(AdlReadPhyRegister16(h, 0x0020, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 0u) << "another device";
  EXPECT_EQ(AdlReadPhyRegister16(h, 0x803A, &value), ADL_SUCCESS);
  EXPECT_EQ(value, 'B');
  // Register numbers above 16 bits are refused for reads and writes alike.
  EXPECT_EQ(AdlReadPhyRegister16(h, 0x10000, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlWritePhyRegister16(h, 0x10000, 1), ADL_INVALID_PARAMETER);
  uint32_t id = 9;
  EXPECT_EQ(AdlGetPhyId(h, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0u);

  // An optics reset drops the link for a while: the cause bit says so once.
  (void)AdlHasLinkStatusChanged(h);
  // The earlier call takes away any change already pending, so the true that follows comes from
  // this write and the false shows it is not reported twice.
  EXPECT_EQ(AdlWritePhyRegister16(h, 0, 0x8000), ADL_SUCCESS);
  EXPECT_TRUE(AdlHasLinkStatusChanged(h));
  EXPECT_FALSE(AdlHasLinkStatusChanged(h));
}

// Opened with no flags: the EEPROM operations work without the full set-up.
TEST(TundoEepromTest, WordsAreReadAndWrittenOnThePartAndAWriteItNeverFinishedFails) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  uint32_t size = 0;
  EXPECT_EQ(AdlGetEepromSize(h, &size), ADL_SUCCESS);
  EXPECT_EQ(size, 64u);
  uint16_t word = 0;
  // Index 64 is one past the 64 words.
  EXPECT_EQ(AdlReadEeprom16(h, 64, &word), t::kEepromIndexBad);
  EXPECT_EQ(AdlWriteEeprom16(h, 64, 0), t::kEepromIndexBad);
  EXPECT_EQ(AdlReadEeprom16(h, 13, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0x1048u);
  uint16_t checksum = 0;
  EXPECT_EQ(AdlCalculateEepromChecksum(h, &checksum), ADL_SUCCESS);
  EXPECT_EQ(checksum, t::EepromImage()[63]);

  EXPECT_EQ(AdlWriteEeprom16(h, 20, 0x5A5A), ADL_SUCCESS);
  EXPECT_EQ(AdlReadEeprom16(h, 20, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0x5A5Au);
  EXPECT_EQ(AdlUpdateEepromChecksum(h), ADL_SUCCESS);
  uint16_t sum = 0;
  // The stored words sum to 0xBABA in 16 bits once the checksum is updated. EepromImage keeps the
  // same rule by setting word 63 to 0xBABA minus the sum of words 0 to 62.
  for (uint16_t w : b.SavedEeprom()) sum = static_cast<uint16_t>(sum + w);
  EXPECT_EQ(sum, 0xBABAu);
  uint8_t mac[6] = {};
  // The address comes from words 0 to 2, low byte first: 0x1B00, 0xAA21 and 0xCCBB give
  // 00:1B:21:AA:BB:CC.
  EXPECT_EQ(AdlReadAdapterMacAddress(h, mac), ADL_SUCCESS);
  const uint8_t expected[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
}

// The spoilt checksum makes the checksum update a write as well, so it fails with the word write.
// The image differs at word 20, so its write is tried too.
TEST(TundoEepromTest, APartThatStaysBusyFailsEveryWrite) {
  TundoAdapterBoard b("fault_eeprom_busy = 1\n", t::EepromImage(0, false));  // a checksum to repair
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AdlWriteEeprom16(h, 20, 0x5A5A), t::kHardwareFailure);
  EXPECT_EQ(AdlUpdateEepromChecksum(h), t::kHardwareFailure);
  std::vector<uint16_t> image = t::EepromImage();
  image[20] ^= 1;
  EXPECT_EQ(AdlWriteEepromImage(h, image.data(), 64, 0, nullptr), t::kHardwareFailure);
  EXPECT_EQ(b.Counter("nic0.eeprom.words_written"), 0u);
}

// With a previous image only words 30 and 40 differ (word 1 is skipped without the address), so 2
// + 1 = 3 writes. With no previous image, words 3 to 63 are 61 writes plus the checksum, 62.
// Adding the address words gives 64 + 1 = 65.
TEST(TundoEepromTest, AnImageWritesOnlyTheWordsThatChangedAndThenTheChecksum) {
  struct Case {
    const char *name;
    uint8_t include_mac;
    bool previous;
    uint64_t words_written;
  } cases[] = {
      {"against the previous image: the two changed words, then the checksum", 0, true, 3},
      {"no previous image, without the address: words 3-63 and the checksum", 0, false, 62},
      {"no previous image, with the address: words 0-63 and the checksum", 1, false, 65},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoAdapterBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(0);
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> previous = t::EepromImage();
    std::vector<uint16_t> image = previous;
    image[1] = 0x1111;  // skipped without the address words
    image[30] = 0x3030;
    image[40] = 0x4040;
    EXPECT_EQ(AdlWriteEepromImage(h, image.data(), 64, c.include_mac, c.previous ? previous.data() : nullptr),
              ADL_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.eeprom.words_written"), c.words_written);
    const std::vector<uint16_t> saved = b.SavedEeprom();
    EXPECT_EQ(saved[30], 0x3030u);
    // Word 1 is an address word, so it takes the new value only when include_mac is set.
    EXPECT_EQ(saved[1], c.include_mac ? 0x1111u : previous[1]);
    uint16_t sum = 0;
    for (uint16_t w : saved) sum = static_cast<uint16_t>(sum + w);
    EXPECT_EQ(sum, 0xBABAu);
  }
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Operations.WriteEepromImage(h, nullptr, 64, 0, nullptr), 0xC86A200Bu);
  std::vector<uint16_t> same = t::EepromImage();
  // No word differs from the previous image, yet the counter reaches 1: the checksum word is
  // written anyway.
  EXPECT_EQ(AdlWriteEepromImage(h, same.data(), 64, 1, same.data()), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.eeprom.words_written"), 1u) << "nothing but the checksum repair";
}

// The mapped size is the identified part size cut to the limit in word 15 bits 9-10. 0x0200 allows
// 128 KB, 0x0600 allows 512 KB, and 0 keeps the 64 KB default. A spoilt checksum drops back to 64
// KB even where word 15 allows more.
TEST(TundoFlashTest, TheMappingIsTheIdentifiedSizeWithinTheEepromLimit) {
  struct Case {
    const char *name;
    const char *id;
    uint32_t part_size;
    uint16_t word15;
    bool good_checksum;
    uint16_t flash_id;
    uint32_t mapped, identified;
  } cases[] = {
      {"64 KB part, default limit", "0xBFB4", 0x10000, 0x0000, true, 0xBFB4, 0x10000, 0x10000},
      {"128 KB part, word 15 allows 128 KB", "0x1F05", 0x20000, 0x0200, true, 0x1F05, 0x20000, 0x20000},
      {"128 KB part, word 15 allows 512 KB", "0x1F05", 0x20000, 0x0600, true, 0x1F05, 0x20000, 0x20000},
      {"128 KB part, bad checksum", "0x1F05", 0x20000, 0x0200, false, 0x1F05, 0x10000, 0x20000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoAdapterBoard b(t::FlashLines(c.id, c.part_size), t::EepromImage(c.word15, c.good_checksum));
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(ADL_INIT_FLASH);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->FlashInfo.FlashId, c.flash_id);
    EXPECT_EQ(h->FlashInfo.FlashSize, c.mapped);
    EXPECT_EQ(h->FlashInfo.PhysicalFlashSize, c.identified);
    EXPECT_TRUE(Contains(b.TakeTrace(), "Mapping the flash\n"));
    uint64_t virtual_address = 0, physical = 0;
    EXPECT_EQ(AdlGetFlashMapping(h, &virtual_address, &physical), ADL_SUCCESS);
    EXPECT_EQ(physical, t::kFlashBar);
    EXPECT_EQ(virtual_address, reinterpret_cast<uintptr_t>(h->FlashInfo.FlashBarMapping));
    uint8_t last = 0;
    // The last mapped byte reads; one past it is refused.
    EXPECT_EQ(AdlReadFlash8(h, c.mapped - 1, &last), ADL_SUCCESS);
    EXPECT_EQ(AdlReadFlash8(h, c.mapped, &last), ADL_INVALID_PARAMETER) << "outside the mapping";
    EXPECT_EQ(b.Reg(TUNDO_EEPROM_CONTROL) & 0x30u, 0x10u) << "writes closed again after the identification";
    EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
    // After the release no pool block taken for the mapping is left.
    EXPECT_EQ(b.ExtraPoolBlocks(), 0);
  }
  // A board without flash lines has no flash part behind BAR 4.
  TundoAdapterBoard none;
  ASSERT_TRUE(none.ok()) << none.error();
  AdlAdapterHandle *h = none.Open();
  ASSERT_NE(h, nullptr);
  uint64_t virtual_address = 0;
  EXPECT_EQ(AdlGetFlashMapping(h, &virtual_address, nullptr), t::kFlashDoesNotExist);
}

TEST(TundoFlashTest, AnImageIsWrittenThroughTheWindowOnlyWhileWritesAreOpen) {
  TundoAdapterBoard b(t::FlashLines("0xBFB4", 0x10000));
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(ADL_INIT_FLASH);
  ASSERT_NE(h, nullptr);
  const uint64_t refused = b.Counter("nic0.flash.refused_writes");
  // With writes closed the part refuses the byte and counts it, but the call still answers
  // success.
  EXPECT_EQ(AdlWriteFlash8(h, 0x100, 0x00), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.flash.refused_writes"), refused + 1) << "writes are closed";

  std::vector<uint8_t> image(0x10000);
  // Bytes follow i * 31 + 5, so neighbouring bytes differ and the verify compares real content.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 5);
  ASSERT_EQ(AdlWriteFlashImage(h, image.data(), static_cast<uint32_t>(image.size()), nullptr), ADL_SUCCESS);
  uint32_t mismatch = 0;
  EXPECT_EQ(AdlVerifyFlash(h, 0, image.data(), static_cast<uint32_t>(image.size()), &mismatch, nullptr), ADL_SUCCESS);
  // The writer opens writes itself, so no refusal is added, and it closes them again afterwards
  // (bits 4-5 read 0x10).
  EXPECT_EQ(b.Counter("nic0.flash.refused_writes"), refused + 1) << "the writer opens them itself";
  EXPECT_EQ(b.Reg(TUNDO_EEPROM_CONTROL) & 0x30u, 0x10u);
}

// Reading a statistics register clears it, and the sums are kept in the handle. The small buffer
// fails yet still reads the registers, and the two later calls fill both layouts from the same
// sums.
TEST(TundoStatisticsTest, EveryRegisterIsReadAndSummedWhateverTheBufferSize) {
  TundoAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.OpenStarted();
  ASSERT_NE(h, nullptr);
  sim::NicRegisterFile &regs = b.Function().registers();
  regs.Find(0x2008)->Set(1);
  regs.Find(0x200C)->Set(2);
  regs.Find(0x2150)->Set(7);
  regs.Find(0x21D8)->Set(9);
  uint8_t small[100] = {};
  EXPECT_EQ(AdlGetStatistics(h, small, sizeof(small)), t::kNotEnoughSpace);
  EXPECT_EQ(b.Reg(0x2008), 0u) << "read, and so cleared";
  uint64_t counters[ADL_TUNDO_STATISTICS_COUNTERS] = {};
  uint64_t totals[ADL_TUNDO_STATISTICS_REGISTERS] = {};
  ASSERT_EQ(AdlGetStatistics(h, counters, sizeof(counters)), ADL_SUCCESS);
  ASSERT_EQ(AdlGetStatistics(h, totals, sizeof(totals)), ADL_SUCCESS);
  // Registers 0x2008 (low, 1) and 0x200C (high, 2) make one counter: 2 << 32 | 1. The register
  // totals keep them apart in entries 2 and 3.
  EXPECT_EQ(counters[1], 0x200000001ull) << "a pair adds high << 32 | low";
  EXPECT_EQ(totals[2], 1u);
  EXPECT_EQ(totals[3], 2u);
  EXPECT_EQ(counters[27], 7u);
  EXPECT_EQ(totals[45], 7u);
  EXPECT_EQ(counters[41], 9u);
  EXPECT_EQ(totals[59], 9u);

  // CRC errors: the count is 64 bits, the answer its low 32.
  regs.Find(0x2068)->Set(0xFFFFFFFF);
  EXPECT_EQ(AdlGetCrcErrorCount(h), 0xFFFFFFFFu);
  // The CRC register counts 0xFFFFFFFF and then 1, so the 64-bit counter reaches 0x100000000 and
  // its low 32 bits, the answer, are 0.
  regs.Find(0x2068)->Set(1);
  EXPECT_EQ(AdlGetCrcErrorCount(h), 0u);
  EXPECT_EQ(Interface(h)->Statistics.Counter[ADL_TUNDO_COUNTER_CRC_ERRORS], 0x100000000ull);

  // Clearing zeroes both the counters and the register totals kept in the handle.
  EXPECT_EQ(AdlClearStatistics(h), ADL_SUCCESS);
  EXPECT_EQ(Interface(h)->Statistics.Counter[ADL_TUNDO_COUNTER_CRC_ERRORS], 0u);
  EXPECT_EQ(Interface(h)->RegisterTotals.Total[45], 0u);
}

}  // namespace
