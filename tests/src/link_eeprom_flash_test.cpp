/*
 * Tests the adapter library's EEPROM, reset, LAN-port and flash calls against a handle whose
 * operation slots are filled by hand with fake functions over one shared word array, then checks
 * results, handle fields and trace text. SetUp builds a small simulated board that supplies the
 * clock and trace capture, resets the fake, zeroes the handle and stores it in the handle table
 * before any call. Parameterized cases reuse that fixture to check name truncation and terminators
 * in exactly sized buffers. A last test runs the MAC fallback over a fully initialized simulated
 * adapter instead of the fake.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/adldebug.h"
#include "src/device_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/strings/flash_names.h"
#include "tests/support/adapter_board.h"

namespace {

// Status codes compared against the calls' results. kIdUnknown is also what FlashIdUnknown returns
// and what AdlGetFlashName must pass back.
constexpr AdlStatus kInvalid = 0xC86A2001u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kFailure = 0xC86A2002u;
constexpr AdlStatus kNoFlash = 0xC86A200Du;
constexpr AdlStatus kIdUnknown = 0x086A200Eu;

// What the fake module holds and what it saw.
struct Fake {
  // Backing store for ReadWord and WriteWord: 64 zeroed words. Any index of 64 or more fails with
  // kFailure.
  std::vector<uint16_t> words = std::vector<uint16_t>(64, 0);
  // Reported by EepromSize. Setting it to 0 makes the generic erase return kNotImplemented.
  uint32_t eeprom_size = 64;
  // Returned by Acquire, Release and ResetLink alike, so one assignment makes all three fail.
  AdlStatus answer = ADL_SUCCESS;
  int acquires = 0, releases = 0, resets = 0;
  // Starts at 0xFF so a recorded access of 0 can be told apart from no call at all.
  uint8_t last_access = 0xFF;
  uint16_t flash_id = 0;
};
// One global instance, because the fakes are plain function pointers with no context argument.
// SetUp resets it before each test.
Fake fake;

AdlStatus ReadWord(AdlAdapterHandle *, uint32_t word, uint16_t *value) {
  // Bounds come from the vector size, not from eeprom_size, so shrinking eeprom_size does not
  // change which words are readable.
  if (word >= fake.words.size()) return kFailure;
  *value = fake.words[word];
  return ADL_SUCCESS;
}
AdlStatus WriteWord(AdlAdapterHandle *, uint32_t word, uint16_t value) {
  if (word >= fake.words.size()) return kFailure;
  fake.words[word] = value;
  return ADL_SUCCESS;
}
AdlStatus EepromSize(AdlAdapterHandle *h, uint32_t *size) {
  *size = fake.eeprom_size;
  // Also writes the size into the handle. This is how PbaNumberAndEepromInformation sees that
  // AdlGetEepromInformation asked for it.
  h->EepromInfo.SizeInWords = fake.eeprom_size;
  return ADL_SUCCESS;
}
AdlStatus Acquire(AdlAdapterHandle *, uint8_t access) {
  ++fake.acquires;
  fake.last_access = access;
  return fake.answer;
}
AdlStatus Release(AdlAdapterHandle *) {
  ++fake.releases;
  return fake.answer;
}
AdlStatus ResetLink(AdlAdapterHandle *, AdlLinkSettings *, AdlLinkState *) {
  ++fake.resets;
  return fake.answer;
}
// Hands back fake.flash_id but always returns kIdUnknown. This checks what AdlGetFlashName writes
// when the module cannot name the id.
AdlStatus FlashIdUnknown(AdlAdapterHandle *, uint16_t *id) {
  *id = fake.flash_id;
  return kIdUnknown;
}

class LinkEepromFlashTest : public ::testing::Test {
 protected:
  // The board is built first because NowMs and TakeTrace read from it. The handle is zeroed before
  // being registered, so every operation slot starts null and the library's own fallbacks are what
  // gets tested.
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kSmallFlash);
    ASSERT_TRUE(board_->ok()) << board_->error();
    fake = Fake{};
    std::memset(&handle_, 0, sizeof(handle_));
    AdlHandleTable[3] = &handle_;
    // Turns on the trace kinds whose text the tests search for. TearDown clears the mask again.
    AdlDebugSetMask(ADL_DEBUG_MASK_EEPROM | ADL_DEBUG_MASK_WARNING | ADL_DEBUG_MASK_ENTRY | ADL_DEBUG_MASK_LINK_DELAY);
  }
  void TearDown() override { AdlDebugSetMask(0); }
  // Fills only the word read, word write and size slots. The buffer slots stay null unless a test
  // sets them.
  void WithEeprom() {
    handle_.Operations.ReadEeprom16 = ReadWord;
    handle_.Operations.WriteEeprom16 = WriteWord;
    handle_.Operations.GetEepromSize = EepromSize;
  }
  // Integer division of the virtual clock's nanoseconds: 100,999,999 ns reads as 100 ms.
  uint64_t NowMs() { return board_->board.machine().clock().NowNs() / 1000000; }

  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle handle_{};
};

TEST_F(LinkEepromFlashTest, MacAddressComesFromTheFirstThreeWords) {
  WithEeprom();
  fake.words[0] = 0x1100;
  fake.words[1] = 0x3322;
  fake.words[2] = 0x5544;
  uint8_t mac[6] = {};
  EXPECT_EQ(AdlReadMacAddressFromEeprom(&handle_, 0, mac), ADL_SUCCESS);
  // Each word gives its low byte first: 0x1100, 0x3322 and 0x5544 give 00 11 22 33 44 55.
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
  // Index 1 returns a distinct status, whose text is checked next. Index 2 is not implemented, a
  // null output buffer gives 1 and a null handle gives kInvalid.
  EXPECT_EQ(AdlReadMacAddressFromEeprom(&handle_, 1, mac), 0xC86A2026u);
  EXPECT_STREQ(AdlGetStatusText(0xC86A2026u), "The adapter does not support this feature");
  EXPECT_EQ(AdlReadMacAddressFromEeprom(&handle_, 2, mac), kNotImplemented);
  EXPECT_EQ(AdlReadMacAddressFromEeprom(&handle_, 0, nullptr), 1u);
  EXPECT_EQ(AdlReadMacAddressFromEeprom(nullptr, 0, mac), kInvalid);
}

TEST_F(LinkEepromFlashTest, MacAddressWriteFallsBackOnlyForIndexZero) {
  WithEeprom();
  const uint8_t mac[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  // Only index 0 falls back to word writes. Index 2 is refused and word 0 stays 0.
  EXPECT_EQ(AdlWriteMacAddressToEeprom(&handle_, 2, mac), kNotImplemented);
  EXPECT_EQ(fake.words[0], 0);
  EXPECT_EQ(AdlWriteMacAddressToEeprom(&handle_, 0, mac), ADL_SUCCESS);
  // Bytes pack low byte first: 0x00,0x1B makes 0x1B00, 0x21,0xAA makes 0xAA21 and 0xBB,0xCC makes
  // 0xCCBB.
  EXPECT_EQ(fake.words[0], 0x1B00);
  EXPECT_EQ(fake.words[1], 0xAA21);
  EXPECT_EQ(fake.words[2], 0xCCBB);
}

TEST_F(LinkEepromFlashTest, EepromWordCallsTraceTheirOutcome) {
  WithEeprom();
  // The buffer read slot always fails and the buffer write slot always succeeds, so both outcomes
  // reach the trace.
  handle_.Operations.ReadEepromBuffer16 = [](AdlAdapterHandle *, uint32_t, uint32_t, uint16_t *) { return kFailure; };
  handle_.Operations.WriteEepromBuffer16 = [](AdlAdapterHandle *, uint32_t, uint32_t, uint16_t *) { return ADL_SUCCESS; };
  // The failure lines expected below carry this text after code c86a2002, the kFailure value.
  AdlMakeStatus(3, 10, 0x2002, "Adapter initialization failed");
  fake.words[5] = 0xBEEF;
  uint16_t value = 0;
  uint16_t words[2] = {};
  EXPECT_EQ(AdlReadEeprom16(&handle_, 5, &value), ADL_SUCCESS);
  // Word 300 lies past the fake's 64 words, so WriteWord fails. The trace shows the word number in
  // decimal.
  EXPECT_EQ(AdlWriteEeprom16(&handle_, 300, 0x1234), kFailure);
  EXPECT_EQ(AdlWriteEeprom16(&handle_, 7, 0x00AB), ADL_SUCCESS);
  EXPECT_EQ(AdlReadEepromBuffer16(&handle_, 0x10, 2, words), kFailure);
  EXPECT_EQ(AdlWriteEepromBuffer16(&handle_, 0x20, 2, words), ADL_SUCCESS);
  // A count of 0, a null buffer and a null value pointer each give 1.
  EXPECT_EQ(AdlReadEepromBuffer16(&handle_, 0x10, 0, words), 1u);
  EXPECT_EQ(AdlWriteEepromBuffer16(&handle_, 0x10, 2, nullptr), 1u);
  EXPECT_EQ(AdlReadEeprom16(&handle_, 5, nullptr), 1u);
  // Lines are matched as substrings, so their order and any lines in between do not matter.
  // Failure lines are matched without a line ending.
  std::string trace = board_->TakeTrace();
  for (const char *line : {"Read 0xbeef from word 0x0005\n",
                           "Write to word 300 failed code c86a2002 Adapter initialization failed",
                           "Wrote 0x00ab to word 7\n",
                           "Read from offset 0x0010 failed code c86a2002 Adapter initialization failed",
                           "Writen buffer of 0002 words from offset 0x0020\n"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  }
}

TEST_F(LinkEepromFlashTest, GenericEraseWritesEveryWordOfTheSize) {
  WithEeprom();
  // The generic erase writes 0xFFFF to every word up to the size EepromSize reports, here 64.
  EXPECT_EQ(AdlEraseEeprom(&handle_), ADL_SUCCESS);
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(fake.words[i], 0xFFFF) << i;
  EXPECT_NE(board_->TakeTrace().find("Erasing EEPROM generically\n"), std::string::npos);

  fake.words.assign(64, 0);
  // With a reported size of 0 the erase returns kNotImplemented and writes no word.
  fake.eeprom_size = 0;
  EXPECT_EQ(AdlEraseEeprom(&handle_), kNotImplemented);
  EXPECT_EQ(fake.words[0], 0);
}

TEST_F(LinkEepromFlashTest, PbaNumberAndEepromInformation) {
  WithEeprom();
  fake.words[8] = 0x1234;
  fake.words[9] = 0x5678;
  uint32_t pba = 0;
  // Words 8 and 9 join high word first: 0x1234 and 0x5678 give 0x12345678.
  EXPECT_EQ(AdlGetPbaNumber(&handle_, &pba), ADL_SUCCESS);
  EXPECT_EQ(pba, 0x12345678u);
  // Reading the PBA number leaves SizeInWords at 0. AdlGetEepromInformation fills it through the
  // size slot before returning the handle's own record.
  EXPECT_EQ(handle_.EepromInfo.SizeInWords, 0u);
  EXPECT_EQ(AdlGetEepromInformation(&handle_), &handle_.EepromInfo);
  EXPECT_EQ(handle_.EepromInfo.SizeInWords, 64u) << "the size was asked for first";
  EXPECT_EQ(AdlGetEepromInformation(nullptr), nullptr);
}

TEST_F(LinkEepromFlashTest, ManageabilityPairPassesItsFixFlag) {
  // Static so that the capture-free lambda, which converts to a plain function pointer, can record
  // the flag. Starting at 9 shows that both 1 and 0 were actually written.
  static uint8_t fix = 9;
  handle_.Operations.EvaluateManageabilityCrcs = [](AdlAdapterHandle *, uint16_t *, uint32_t, uint8_t f) {
    fix = f;
    return ADL_SUCCESS;
  };
  // Update and validate share one module slot: update passes a fix flag of 1, validate passes 0.
  EXPECT_EQ(AdlUpdateManageabilityCrcs(&handle_, nullptr, 0), ADL_SUCCESS);
  EXPECT_EQ(fix, 1);
  EXPECT_EQ(AdlValidateManageabilityCrcs(&handle_, nullptr, 0), ADL_SUCCESS);
  EXPECT_EQ(fix, 0);
  EXPECT_EQ(AdlValidateManageabilityCrcs(nullptr, nullptr, 0), kInvalid);
}

TEST_F(LinkEepromFlashTest, ResetLinkWaitsTheDelayAlsoAfterAFailure) {
  handle_.Operations.ResetLink = ResetLink;
  // The 100 ms delay is waited after a module failure and also when the slot is null, measured on
  // the virtual clock.
  handle_.ResetDelay = 100;
  fake.answer = kFailure;
  uint64_t before = NowMs();
  EXPECT_EQ(AdlResetLink(&handle_, nullptr, nullptr), kFailure);
  EXPECT_GE(NowMs() - before, 100u);
  EXPECT_EQ(fake.resets, 1);
  handle_.Operations.ResetLink = nullptr;
  before = NowMs();
  EXPECT_EQ(AdlResetLink(&handle_, nullptr, nullptr), kNotImplemented);
  EXPECT_GE(NowMs() - before, 100u);
  std::string trace = board_->TakeTrace();
  // Each of the two calls traces its entry and the delay once. The null-handle call comes after
  // the trace is taken.
  EXPECT_EQ(adapter_test::Occurrences(trace, "Entering AdlResetLink\n"), 2u);
  EXPECT_EQ(adapter_test::Occurrences(trace, "Delaying 100 milliseconds requested by AdlSetResetDelay\n"), 2u);
  EXPECT_EQ(AdlResetLink(nullptr, nullptr, nullptr), kInvalid);
}

TEST_F(LinkEepromFlashTest, LanPortFallsBackToTheFunctionNumber) {
  // With no port slot, the port number falls back to the function number in the location word, 1
  // here. A module slot overrides it.
  handle_.DeviceLocation.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 1);
  EXPECT_EQ(AdlGetLanPortNumber(&handle_), 1u);
  handle_.Operations.GetLanPortNumber = [](AdlAdapterHandle *) -> uint32_t { return 5; };
  EXPECT_EQ(AdlGetLanPortNumber(&handle_), 5u);
  EXPECT_EQ(AdlGetLanPortNumber(nullptr), 0u);
}

TEST_F(LinkEepromFlashTest, FlashSizeIdAndRecordFallBackOnTheHandle) {
  handle_.FlashInfo.FlashId = 0xEF40;
  handle_.FlashInfo.FlashSize = 0x100000;
  uint32_t size = 0;
  uint16_t id = 0;
  // With no module slots, the size, the id and the whole record are read from the handle's
  // FlashInfo.
  EXPECT_EQ(AdlGetFlashSize(&handle_, &size), ADL_SUCCESS);
  EXPECT_EQ(size, 0x100000u);
  EXPECT_EQ(AdlGetFlashId(&handle_, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0xEF40u);
  AdlFlashInfo copy{};
  EXPECT_EQ(AdlGetFlashInfo(&handle_, &copy), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(&copy, &handle_.FlashInfo, sizeof(copy)), 0);

  handle_.FlashInfo.FlashId = 0xFFFF;
  // Id 0xFFFF is one the name lookup treats as no flash, so all three calls return kNoFlash. The
  // id is still written out.
  EXPECT_EQ(AdlGetFlashSize(&handle_, &size), kNoFlash) << "stored, but the lookup says no flash";
  EXPECT_EQ(AdlGetFlashId(&handle_, &id), kNoFlash);
  EXPECT_EQ(id, 0xFFFFu);
  // The 0xAA fill shows that no byte of the record is copied on failure.
  std::memset(&copy, 0xAA, sizeof(copy));
  EXPECT_EQ(AdlGetFlashInfo(&handle_, &copy), kNoFlash);
  EXPECT_EQ(copy.FlashId, 0xAAAAu) << "nothing copied";
  EXPECT_EQ(AdlGetFlashSize(&handle_, nullptr), 1u);
  EXPECT_EQ(AdlGetFlashInfo(nullptr, &copy), kInvalid);
}

TEST_F(LinkEepromFlashTest, ProgrammingModeAndFlashModuleRange) {
  EXPECT_EQ(AdlGetFlashProgrammingMode(&handle_), 3u);
  EXPECT_EQ(AdlGetFlashProgrammingMode(nullptr), 1u);
  // Reset on each run and shared by both capture-free lambdas, so it counts the calls to either
  // slot.
  static int calls;
  calls = 0;
  handle_.Operations.ReadFlashModule = [](AdlAdapterHandle *, uint32_t, uint32_t, void *, uint32_t) {
    ++calls;
    return ADL_SUCCESS;
  };
  handle_.Operations.IsFlashModuleSupported = [](AdlAdapterHandle *, uint32_t) {
    ++calls;
    return true;
  };
  uint8_t buffer[4];
  // Module 17 is refused before either slot is called: the read gives 1 and the support check
  // false. Modules 16 and 0 reach the slots.
  EXPECT_EQ(AdlReadFlashModule(&handle_, 17, 0, buffer, 4), 1u);
  EXPECT_FALSE(AdlIsFlashModuleSupported(&handle_, 17));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(AdlReadFlashModule(&handle_, 16, 0, buffer, 4), ADL_SUCCESS);
  EXPECT_TRUE(AdlIsFlashModuleSupported(&handle_, 0));
  EXPECT_EQ(calls, 2);
  // A length of 0 is refused with 1 even for an accepted module.
  EXPECT_EQ(AdlReadFlashModule(&handle_, 16, 0, buffer, 0), 1u);
  EXPECT_EQ(AdlGetFlashModuleSize(&handle_, 17, nullptr), 1u);
  // In-range module 3 has no image or update slot, so both return kNotImplemented. Module 17 is
  // refused first with 1.
  EXPECT_EQ(AdlGetFlashModuleFromImage(&handle_, 3, buffer, 4, nullptr), kNotImplemented);
  EXPECT_EQ(AdlUpdateFlashModule(&handle_, 3, buffer, 4), kNotImplemented);
  EXPECT_EQ(AdlUpdateFlashModule(&handle_, 17, buffer, 4), 1u);
}

TEST_F(LinkEepromFlashTest, OwnershipHasThreeStates) {
  handle_.Operations.AcquireFlashOwnership = Acquire;
  handle_.Operations.ReleaseFlashOwnership = Release;
  EXPECT_EQ(AdlAcquireFlashOwnership(&handle_, 1), ADL_SUCCESS);
  // A second write acquisition while write is held only warns and does not call the module.
  EXPECT_EQ(AdlAcquireFlashOwnership(&handle_, 1), ADL_SUCCESS);
  EXPECT_EQ(fake.acquires, 1) << "write ownership acquired twice calls the module once";
  EXPECT_EQ(handle_.FlashInfo.WriteOwnershipHeld, 1);

  // Read access while write is held first releases the write ownership, then acquires with access
  // 0 and swaps the two held flags.
  EXPECT_EQ(AdlAcquireFlashOwnership(&handle_, 0), ADL_SUCCESS);
  EXPECT_EQ(fake.releases, 1) << "read while write is held releases first";
  EXPECT_EQ(fake.acquires, 2);
  EXPECT_EQ(fake.last_access, 0);
  EXPECT_EQ(handle_.FlashInfo.ReadOwnershipHeld, 1);
  EXPECT_EQ(handle_.FlashInfo.WriteOwnershipHeld, 0);

  EXPECT_EQ(AdlReleaseFlashOwnership(&handle_), ADL_SUCCESS);
  // The second release finds nothing held, so it warns and skips the module.
  EXPECT_EQ(AdlReleaseFlashOwnership(&handle_), ADL_SUCCESS);
  EXPECT_EQ(fake.releases, 2) << "releasing twice calls the module once";

  fake.answer = kFailure;
  EXPECT_EQ(AdlAcquireFlashOwnership(&handle_, 1), kFailure);
  EXPECT_EQ(handle_.FlashInfo.WriteOwnershipHeld, 0) << "a failed acquisition holds nothing";
  std::string trace = board_->TakeTrace();
  // The two reacquire warnings come from the repeated write acquisition and from the
  // read-over-write switch.
  EXPECT_EQ(adapter_test::Occurrences(trace, "Warning! Trying to reacquire flash ownership!\n"), 2u);
  EXPECT_EQ(adapter_test::Occurrences(trace, "Warning! Trying to release flash ownership that was not acquired!\n"), 1u);
  EXPECT_NE(trace.find("Entering AdlAcquireFlashOwnership\n"), std::string::npos);
}

TEST_F(LinkEepromFlashTest, FlashNameLookupKnowsTheIdsWithoutFlash) {
  const char *name = "unchanged";
  // These five ids mean no flash: kNoFlash, and the name pointer is set to null even though it
  // started non-null.
  for (uint16_t id : {0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF}) {
    EXPECT_EQ(AdlLookupFlashName(id, &name), kNoFlash) << id;
    EXPECT_EQ(name, nullptr);
  }
  // Other ids succeed. An id missing from the table gets the generic name, and a null name pointer
  // is accepted.
  EXPECT_EQ(AdlLookupFlashName(0x1234, &name), ADL_SUCCESS);
  EXPECT_STREQ(name, "Generic JEDEC Flash");
  EXPECT_EQ(AdlLookupFlashName(0xBF8E, &name), ADL_SUCCESS);
  EXPECT_STREQ(name, "SST 25VF080B");
  EXPECT_EQ(AdlLookupFlashName(0xBF8E, nullptr), ADL_SUCCESS);
}

// One AdlGetFlashName case: the handle's id and optional known part, whether the module's id slot
// reports unknown, the caller's buffer size, and the expected status, text and length.
struct NameCase {
  const char *name;
  uint16_t flash_id;
  const char *part_name;  // a known part's name, or null
  // When true, GetFlashId is pointed at FlashIdUnknown, which reports flash_id.
  bool module_says_unknown;
  // Passed in as the length, and exactly this many bytes are given to the buffer.
  uint32_t size;
  AdlStatus result;
  const char *text;
  uint32_t length;  // the length afterwards
};

// Cases show by name in test listings and failure messages.
void PrintTo(const NameCase &Case, std::ostream *Out) { *Out << Case.name; }

class FlashNameTest : public LinkEepromFlashTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FlashNameTest, WritesTheNameTruncatedWithItsTerminator) {
  const NameCase &c = GetParam();
  handle_.FlashInfo.FlashId = c.flash_id;
  if (c.part_name != nullptr) {
    // The part name is only used when PartKnown is set.
    handle_.FlashInfo.PartKnown = 1;
    handle_.FlashInfo.PartName = c.part_name;
  }
  if (c.module_says_unknown) {
    fake.flash_id = c.flash_id;
    handle_.Operations.GetFlashId = FlashIdUnknown;
  }
  // The buffer is sized exactly, so the sanitizer sees any write past it.
  std::vector<char> storage(c.size + 2, '#');
  // The buffer starts one byte in, with a '#' guard byte on each side, so a write before or after
  // it changes a guard.
  char *buffer = storage.data() + 1;
  uint32_t length = c.size;
  EXPECT_EQ(AdlGetFlashName(&handle_, buffer, &length), c.result);
  EXPECT_EQ(storage.front(), '#') << "nothing before the buffer";
  EXPECT_EQ(storage.back(), '#') << "nothing after it";
  // With size 0 the first buffer byte keeps its guard, so not even a terminator was written.
  if (c.size == 0) EXPECT_EQ(storage[1], '#') << "a buffer of size 0 receives nothing";
  else EXPECT_STREQ(buffer, c.text);
  EXPECT_EQ(length, c.length);
}

// A 19-character name in 8 bytes gives 7 characters plus the terminator, and in exactly 19 bytes
// it gives 18 plus the terminator. When a name is found, length comes back as the full length, 19.
// For the no-flash and unknown texts it stays as passed in, 32 or 3. The unknown text shows the id
// as upper-case hex: 0x12AB gives "Unknown [12AB]".
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashNameTest,
    ::testing::Values(NameCase{"KnownPart", 0xEF40, "Winbond W25Q Family", false, 64, ADL_SUCCESS, "Winbond W25Q Family", 19},
                      NameCase{"Truncated", 0xEF40, "Winbond W25Q Family", false, 8, ADL_SUCCESS, "Winbond", 19},
                      NameCase{"ExactlyTheNameLeavesOffItsLastCharacter", 0xEF40, "Winbond W25Q Family", false, 19,
                               ADL_SUCCESS, "Winbond W25Q Famil", 19},
                      NameCase{"LookedUpWhenNoPartIsKnown", 0x1F44, nullptr, false, 32, ADL_SUCCESS, "Atmel 25DF041A", 14},
                      NameCase{"UnknownIdIsGeneric", 0x4242, nullptr, false, 32, ADL_SUCCESS, "Generic JEDEC Flash", 19},
                      NameCase{"NoFlash", 0xFFFF, nullptr, false, 32, kNoFlash, "No FLASH", 32},
                      NameCase{"NoFlashTruncated", 0x0000, nullptr, false, 3, kNoFlash, "No", 3},
                      NameCase{"ModuleSaysUnknown", 0x12AB, nullptr, true, 32, kIdUnknown, "Unknown [12AB]", 32},
                      NameCase{"ModuleSaysUnknownTruncated", 0x12AB, nullptr, true, 10, kIdUnknown, "Unknown [", 10},
                      NameCase{"SizeZeroWritesNothing", 0xEF40, "Winbond W25Q Family", false, 0, ADL_SUCCESS, "", 19},
                      NameCase{"SizeZeroNoFlash", 0xFFFF, nullptr, false, 0, kNoFlash, "", 0}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST_F(LinkEepromFlashTest, FlashNameOfAKnownPartWithoutANameSaysNoFlash) {
  handle_.FlashInfo.FlashId = 0xEF40;
  // PartKnown with a null PartName makes the call report no flash.
  handle_.FlashInfo.PartKnown = 1;
  char buffer[16] = "untouched";
  uint32_t length = sizeof(buffer);
  EXPECT_EQ(AdlGetFlashName(&handle_, buffer, &length), kNoFlash);
  EXPECT_STREQ(buffer, "No FLASH");
  static AdlStatus module_answer = ADL_SUCCESS;
  // A filled name slot takes over, and its text and status are passed back as they are.
  handle_.Operations.GetFlashName = [](AdlAdapterHandle *, char *b, uint32_t *) {
    b[0] = 'M';
    b[1] = 0;
    return module_answer;
  };
  EXPECT_EQ(AdlGetFlashName(&handle_, buffer, &length), ADL_SUCCESS);
  EXPECT_STREQ(buffer, "M");
  EXPECT_EQ(AdlGetFlashName(nullptr, buffer, &length), kInvalid);
  // A null handle gives kInvalid and a null buffer gives 1.
  EXPECT_EQ(AdlGetFlashName(&handle_, nullptr, &length), 1u);
}

}  // namespace

namespace {

// The MAC address fallback over the simulated EEPROM, through the test module's word slots.
TEST(LinkEepromFlashBoardTest, MacAddressComesFromTheSimulatedEeprom) {
  adapter_test::AdapterBoard b(
      "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\neeprom_words = 256\n", true);
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *handle = nullptr;
  // The handle comes from AdlInitializeAdapter, so the word calls reach the simulated EEPROM and
  // not the fake.
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &handle, 0), ADL_SUCCESS);
  const uint16_t words[3] = {0x1100, 0x3322, 0x5544};
  // Writes the same three words as the fake-based test, so the same six bytes must come back
  // through the real path.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(AdlWriteEeprom16(handle, i, words[i]), ADL_SUCCESS);
  uint8_t mac[6] = {};
  EXPECT_EQ(AdlReadMacAddressFromEeprom(handle, 0, mac), ADL_SUCCESS);
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
  EXPECT_EQ(AdlReleaseAdapter(handle), ADL_SUCCESS);
}

}  // namespace
