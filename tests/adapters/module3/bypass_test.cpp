// The bypass adapters' controller through module 3's slots, against the simulated bypass
// controller: per-event actions and the watchdog on page 0, refused arguments that send nothing,
// the event log walked back from its current index and cleared oldest first, the failures of the
// frames and of the EEPROM reads, and the pin descriptors function 1 records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_bypass.h"
#include "sim/nic/xarn/xarn_bypass.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// Statuses expected in the failure cases: the first when a bypass frame fails, the second when an
// EEPROM byte read fails.
constexpr AdlStatus kConfigurationFailed = 0xC86A0006u, kEepromReadFailed = 0xC86A2029u;
// Every ClearBypassLog starts with these two frames, which address and then read the log status.
constexpr uint32_t kLogStatusAddress = 0xA0000100, kLogStatusRead = 0x80000100;
constexpr uint8_t kLogFirst = 0x10;  // the first entry's address, byte 1 of the bypass EEPROM

// The bypass controller's EEPROM as a file outside the board directory, for the board to load.
class BypassEeprom {
 public:
  // All 256 bytes start erased, so any entry the test does not write reads back as the word
  // 0xFFFFFFFF.
  BypassEeprom() : bytes(256, 0xFF) {}
  // Entry `index` of the log: its word, little-endian, and a fifth byte.
  void Entry(uint32_t index, uint32_t word) {
    // Entries are five bytes apart after kLogFirst; entry 3, for example, starts at 0x10 + 15 =
    // 0x1F.
    const uint32_t start = kLogFirst + 5 * index;
    // Byte i holds bits 8i to 8i+7, so 0x26ABCDEF is stored as EF CD AB 26 and its top byte 0x26
    // sits at start + 3; the & 0xFF keeps every write inside the 256 bytes.
    for (uint32_t i = 0; i < 4; ++i) bytes[(start + i) & 0xFF] = static_cast<uint8_t>(word >> (8 * i));
    bytes[(start + 4) & 0xFF] = 0xEE;
  }
  // Must be called after the last Entry, because the file is written here and later changes to
  // bytes never reach the board.
  std::string Key() {
    bytes[1] = kLogFirst;
    // The process id and the shared serial give each instance its own file, even with several
    // tests or processes running at once.
    path_ = std::filesystem::temp_directory_path() /
            ("kiv-bypass-eeprom-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_) + ".bin");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the returned key reaches the board.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), 256);
    return "bypass_eeprom = " + path_.string() + "\n";
  }
  // path_ is set only by Key, so an instance that never wrote a file removes nothing.
  ~BypassEeprom() {
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  std::vector<uint8_t> bytes;

 private:
  // Shared by every instance and never reset, so each Key call in one process produces a new name.
  static inline int serial_ = 0;
  std::filesystem::path path_;
};

// A bypass adapter (0x155D, second generation; 0x155C, integrated copper) opened on function 0.
struct BypassBoard : ModuleBoard {
  // "xvbe" selects device 0x155D and any other family selects 0x155C; "bypass = 1" always comes
  // before the caller's keys.
  explicit BypassBoard(const std::string &keys = "", const std::string &family = "xvbe")
      : ModuleBoard(Board(family, family == "xvbe" ? 0x155D : 0x155C, "bypass = 1\n" + keys)) {
    // opened stays false if the board failed to build or Open(0) failed, which is why each test
    // asserts it before using handle.
    if (ok()) opened = Open(0) == ADL_SUCCESS;
  }
  const AdlAdapterOperations &Ops() { return handle->Operations; }
  // Every frame the simulated controller recorded on port 0, in the order it was sent.
  std::vector<uint32_t> Frames() {
    std::vector<uint32_t> frames;
    EXPECT_TRUE(sim::XarnBypassFrames(board.machine(), 0, &frames));
    return frames;
  }
  uint32_t Page0() {
    uint32_t value = 0;
    EXPECT_TRUE(sim::XarnBypassPage(board.machine(), 0, 0, &value));
    return value;
  }
  bool opened = false;
};

// The frame expected to clear an entry: the 0xA0010000 store prefix, the address of the entry's
// top byte (start + 3) and the byte given. ClearFrame(3, 0x04) is 0xA0010000 | 0x22 << 8 | 0x04 =
// 0xA0012204.
uint32_t ClearFrame(uint32_t index, uint8_t top_byte) {
  return 0xA0010000u | ((kLogFirst + 5 * index + 3) & 0xFF) << 8 | top_byte;
}

TEST(XarnBypassModuleTest, EventActionsLandInTheirFieldsAndReadBackAsKinds) {
  for (const char *family : {"xvbe", "xvdo"}) {
    SCOPED_TRACE(family);
    BypassBoard b("", family);
    ASSERT_TRUE(b.opened) << b.error();
    // Kinds 0 and 4 both leave the field empty, which reads back as 0 for event 0 and 4 for the others.
    const uint32_t set[6] = {4, 1, 4, 2, 3, 0}, read[6] = {0, 1, 4, 2, 3, 4};
    for (uint32_t event = 0; event < 6; ++event)
      EXPECT_EQ(b.Ops().SetBypassEventAction(b.handle, event, set[event]), ADL_SUCCESS) << event;
    // Event n's two-bit field starts at bit 2n + 2: event 1 kind 1 gives 1 << 4, event 3 kind 2
    // gives 2 << 8 and event 4 kind 3 gives 3 << 10, while events 0, 2 and 5 add nothing.
    EXPECT_EQ(b.Page0(), 1u << 4 | 2u << 8 | 3u << 10) << "events 1, 3 and 4 in bits 5-4, 9-8 and 11-10";
    for (uint32_t event = 0; event < 6; ++event) {
      uint32_t kind = 99;
      EXPECT_EQ(b.Ops().GetBypassEventAction(b.handle, event, &kind), ADL_SUCCESS) << event;
      EXPECT_EQ(kind, read[event]) << event;
    }
    // Event 2 kind 4 over a field that held 3.
    ASSERT_EQ(b.Ops().SetBypassEventAction(b.handle, 2, 3), ADL_SUCCESS);
    ASSERT_EQ(b.Ops().SetBypassEventAction(b.handle, 2, 4), ADL_SUCCESS);
    uint32_t kind = 99;
    ASSERT_EQ(b.Ops().GetBypassEventAction(b.handle, 2, &kind), ADL_SUCCESS);
    EXPECT_EQ(kind, 4u);
    // Kind 4 clears the 3 that was written first, so page 0 is the same as before the two writes.
    EXPECT_EQ(b.Page0(), 1u << 4 | 2u << 8 | 3u << 10);
  }
}

TEST(XarnBypassModuleTest, WatchdogCodeAndEnable) {
  BypassBoard b;
  ASSERT_TRUE(b.opened) << b.error();
  ASSERT_EQ(b.Ops().SetBypassEventAction(b.handle, 5, 2), ADL_SUCCESS);
  ASSERT_EQ(b.Ops().SetBypassWatchdogTimeout(b.handle, 5), ADL_SUCCESS);
  ASSERT_EQ(b.Ops().EnableBypassWatchdog(b.handle, 1), ADL_SUCCESS);
  // Event 5 kind 2 at bits 13-12, the enable bit 0x4000 and timeout code 5 from bit 16 up.
  EXPECT_EQ(b.Page0(), 2u << 12 | 0x4000u | 5u << 16);
  struct Case {
    uint8_t enable;
    uint8_t enabled;
  } cases[] = {{1, 1}, {0, 0}, {2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.enable));
    ASSERT_EQ(b.Ops().EnableBypassWatchdog(b.handle, c.enable), ADL_SUCCESS);
    uint8_t enabled = 9;
    uint32_t code = 99;
    ASSERT_EQ(b.Ops().GetBypassWatchdogSettings(b.handle, &enabled, &code), ADL_SUCCESS);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(code, 5u);
  }
  EXPECT_EQ(b.Page0() & 0x3000u, 2u << 12) << "event 5's action stays";
}

TEST(XarnBypassModuleTest, RefusedArgumentsSendNothing) {
  BypassBoard b;
  ASSERT_TRUE(b.opened) << b.error();
  // Timeout 8, event 6, kind 5 and null outputs are refused; the counter and page 0 below show
  // that the checks come before any frame is sent.
  EXPECT_EQ(b.Ops().SetBypassWatchdogTimeout(b.handle, 8), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Ops().SetBypassEventAction(b.handle, 6, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Ops().SetBypassEventAction(b.handle, 1, 5), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Ops().GetBypassEventAction(b.handle, 0, nullptr), ADL_INVALID_PARAMETER);
  uint8_t enabled = 0;
  EXPECT_EQ(b.Ops().GetBypassWatchdogSettings(b.handle, &enabled, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Counter("nic0.bypass.frames"), 0u);
  EXPECT_EQ(b.Page0(), 0u);
  uint32_t kind = 99;
  EXPECT_EQ(b.Ops().GetBypassEventAction(b.handle, 6, &kind), ADL_INVALID_PARAMETER);
  // A refused getter leaves its output as it was.
  EXPECT_EQ(kind, 99u);
  // The unary + turns both captureless lambdas into one function-pointer type; a null handle
  // answers with a status other than ADL_INVALID_PARAMETER.
  for (auto call : {+[](const AdlAdapterOperations &o) { return o.SetBypassWatchdogTimeout(nullptr, 1); },
                    +[](const AdlAdapterOperations &o) { return o.ClearBypassLog(nullptr); }})
    EXPECT_EQ(call(b.Ops()), 0xC86A2001u);
}

TEST(XarnBypassModuleTest, AnUnconfirmedPage0WriteFailsTheSetters) {
  // With the simulated controller answering busy to six read-backs, each setter gives up and
  // reports ADL_INVALID_PARAMETER.
  BypassBoard b("fault_bypass_busy_reads = 6\n");
  ASSERT_TRUE(b.opened) << b.error();
  EXPECT_EQ(b.Ops().SetBypassEventAction(b.handle, 1, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Ops().SetBypassWatchdogTimeout(b.handle, 3), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Ops().EnableBypassWatchdog(b.handle, 1), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.Counter("nic0.bypass.frames"), 3u * 8u) << "each: read, write, six read-backs";
}

TEST(XarnBypassModuleTest, EmptyLogsClearNothing) {
  struct Case {
    const char *name;
    uint32_t index;
    uint32_t word;  // the entry at the current index
  } cases[] = {
      {"an erased entry: the end of the log", 7, 0xFFFFFFFF},
      {"an entry not marked to clear", 7, 0x13000000},
  };
  // In both cases the walk stops at the current entry 7, so the marked entry 6 is never read.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BypassEeprom eeprom;
    eeprom.Entry(c.index, c.word);
    eeprom.Entry(c.index - 1, 0x04000000);
    BypassBoard b(eeprom.Key() + "bypass_log_index = " + std::to_string(c.index) + "\n");
    ASSERT_TRUE(b.opened) << b.error();
    EXPECT_EQ(b.Ops().ClearBypassLog(b.handle), ADL_SUCCESS);
    const std::vector<uint32_t> frames = b.Frames();
    ASSERT_EQ(frames.size(), 2u + 10u) << "the status, then one entry's five bytes";
    EXPECT_EQ(frames[0], kLogStatusAddress);
    EXPECT_EQ(frames[1], kLogStatusRead);
    const uint32_t start = kLogFirst + 5 * c.index;
    // Each EEPROM byte costs two frames, an address frame and a read frame: frames[2] addresses
    // the entry's first byte and frames[11] reads its fifth.
    EXPECT_EQ(frames[2], 0xA0000000u | start << 8);
    EXPECT_EQ(frames[11], 0x80000000u | (start + 4) << 8);
  }
}

TEST(XarnBypassModuleTest, ThreeEntriesAreClearedOldestFirst) {
  BypassEeprom eeprom;
  eeprom.Entry(5, 0x26ABCDEF);  // newest
  eeprom.Entry(4, 0x15000001);
  eeprom.Entry(3, 0x04000002);  // oldest
  eeprom.Entry(2, 0x10000003);  // not marked: the walk stops
  BypassBoard b(eeprom.Key() + "bypass_log_index = 5\n");
  ASSERT_TRUE(b.opened) << b.error();
  ASSERT_EQ(b.Ops().ClearBypassLog(b.handle), ADL_SUCCESS);
  const std::vector<uint32_t> frames = b.Frames();
  // Two status frames, four entries read (5, 4, 3 and the unmarked 2 that ends the walk), and
  // three clears.
  ASSERT_EQ(frames.size(), 2u + 4u * 10u + 3u);
  EXPECT_EQ(std::vector<uint32_t>(frames.end() - 3, frames.end()),
            (std::vector<uint32_t>{ClearFrame(3, 0x04), ClearFrame(4, 0x15), ClearFrame(5, 0x26)}));
}

TEST(XarnBypassModuleTest, AFullRingIsWalkedBackOverAtMost43Entries) {
  BypassEeprom eeprom;
  // All 44 entries are marked, so only the bound ends the walk.
  for (uint32_t i = 0; i < 44; ++i) eeprom.Entry(i, 0x04000000u | i);
  BypassBoard b(eeprom.Key() + "bypass_log_index = 2\n");
  ASSERT_TRUE(b.opened) << b.error();
  ASSERT_EQ(b.Ops().ClearBypassLog(b.handle), ADL_SUCCESS);
  const std::vector<uint32_t> frames = b.Frames();
  // From index 2 the walk reads 2, 1 and 0, wraps to 43 and reads down to 4: 3 + 40 = 43 entries,
  // each read and each cleared.
  ASSERT_EQ(frames.size(), 2u + 43u * 10u + 43u);
  // 2, 1, 0, 43 ... 4 were found; entry 3 was never read. The oldest found, 4, is cleared first.
  const std::vector<uint32_t> clears(frames.end() - 43, frames.end());
  // Clears run from the oldest found: 4 through 43 fill clears[0] to clears[39], then 0, 1 and 2
  // fill clears[40] to clears[42].
  EXPECT_EQ(clears.front(), ClearFrame(4, 0x04));
  EXPECT_EQ(clears[39], ClearFrame(43, 0x04));
  EXPECT_EQ(clears[40], ClearFrame(0, 0x04));
  EXPECT_EQ(clears.back(), ClearFrame(2, 0x04));
  // Checks that no frame in the read phase addresses entry 3's first byte, 0x1F.
  for (uint32_t f = 2; f < 2 + 43 * 10; ++f)
    ASSERT_NE(frames[f] & 0xFF00u, ((kLogFirst + 5 * 3) & 0xFFu) << 8) << "entry 3 was read";
}

// Module 3's record as the controller code keeps it, with one slot of the bypass routines
// replaced: a frame that stores a byte fails, or every EEPROM byte read does.
int32_t RwFailingOnStores(xarn_hw *hw, uint32_t command, uint32_t *reply) {
  // Only frames with the store prefix that ClearFrame uses fail; every other frame goes through
  // the generic routine.
  if ((command & 0xE0010000u) == 0xA0010000u) return XARN_ERR_INVALID_ARGUMENT;
  return xarn_bypass_rw_generic(hw, command, reply);
}
int32_t RdEepFailing(xarn_hw *, uint32_t, uint8_t *) { return XARN_ERR_INVALID_ARGUMENT; }

// Only the pin-less MAC type also breaks the getters; the EEPROM and store failures leave the
// getters working and fail only the clear.
TEST(XarnBypassModuleTest, FailedFramesAndReadsAnswerTheirStatus) {
  struct Case {
    const char *name;
    void (*spoil)(xarn_hw *);
    AdlStatus getters, clear;
    const char *trace;
  } cases[] = {
      {"no bypass pins for the MAC type", [](xarn_hw *hw) { hw->mac.type = xarn_mac_xveu; }, kConfigurationFailed,
       kConfigurationFailed, "Error in _AdlXarnClearBypassLog: xarn_bypass_rw() failed "},
      {"an EEPROM byte read fails", [](xarn_hw *hw) { hw->mac.ops.bypass_rd_eep = RdEepFailing; }, ADL_SUCCESS,
       kEepromReadFailed, "Error in _AdlXarnClearBypassLog: xarn_bypass_rd_eep() failed "},
      {"clearing an entry fails", [](xarn_hw *hw) { hw->mac.ops.bypass_rw = RwFailingOnStores; }, ADL_SUCCESS,
       kConfigurationFailed, "Error in _AdlXarnClearBypassLog: xarn_bypass_rw() failed "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BypassEeprom eeprom;
    // A marked entry 0 gives the store-failing case an entry to try to clear.
    eeprom.Entry(0, 0x04000000);
    BypassBoard b(eeprom.Key());
    ASSERT_TRUE(b.opened) << b.error();
    // The hardware record is spoiled only after Open succeeded, so each failure hits just the
    // calls below.
    c.spoil(b.Hw());
    uint32_t kind = 0, code = 0;
    uint8_t enabled = 0;
    EXPECT_EQ(b.Ops().GetBypassEventAction(b.handle, 1, &kind), c.getters);
    EXPECT_EQ(b.Ops().GetBypassWatchdogSettings(b.handle, &enabled, &code), c.getters);
    EXPECT_EQ(b.Ops().ClearBypassLog(b.handle), c.clear);
    EXPECT_TRUE(b.Logged(c.trace));
  }
}

TEST(XarnBypassModuleTest, Function1OfABypassDeviceRecordsItsPins) {
  const std::vector<uint32_t> none(9, 0);
  // Three triples, each 0x20, a bit and that bit shifted left by eight.
  const std::vector<uint32_t> xvbe = {0x20, 0x40, 0x4000, 0x20, 0x80, 0x8000, 0x20, 0x1, 0x100};
  const std::vector<uint32_t> xvdo = {0x20, 0x1, 0x100, 0x20, 0x2, 0x200, 0x20, 0x8, 0x800};
  struct Case {
    const char *personality;
    uint16_t device;
    uint8_t function;
    uint8_t present;
    const std::vector<uint32_t> &registers;
  } cases[] = {
      {"xvbe", 0x155D, 1, 1, xvbe},
      {"xvdo", 0x155C, 1, 1, xvdo},
      {"xvbe", 0x155D, 0, 0, none},
      {"xvbe", 0x10F8, 1, 0, none},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " function " + std::to_string(c.function));
    // "functions = 2" makes function 1 exist on the board.
    ModuleBoard b(Board(c.personality, c.device, "functions = 2\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0, c.function), ADL_SUCCESS);
    // Only function 1 of devices 0x155D and 0x155C records pins; function 0, and function 1 of
    // 0x10F8, leave the flag and all nine words zero.
    EXPECT_EQ(b.handle->BypassPresent, c.present);
    EXPECT_EQ(std::vector<uint32_t>(b.handle->BypassRegisters, b.handle->BypassRegisters + 9), c.registers);
  }
}

}  // namespace
