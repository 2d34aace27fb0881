// The bypass controller's serial frame on both families that carry one, against the simulated
// bypass controller: the frame on each family's pins and its timing, the reply check, the
// read-modify-write with its read-backs, the EEPROM byte read, and the MAC type without pins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_bypass.h"
#include "sim/nic/xarn/xarn_bypass.h"
#include "tests/controller/xarn/xarn_board.h"
#include "tests/controller/xarn/xvbe_board.h"
#include "tests/controller/xarn/xvdo_board.h"

namespace {

using namespace xarn_test;

// The least time one frame takes on the simulated clock, in microseconds; the first test allows at
// most one millisecond more, and the set-bits and EEPROM tests expect two frames plus at least 100
// ms.
constexpr uint64_t kFrameUs = 132000;
// Set before a frame so the test can see that the frame's writes to ESDP keep a bit that none of
// the pin masks below use.
constexpr uint32_t kLaserOff = 0x8;  // a pin of ESDP that is not the bypass controller's

// ESDP bit masks for one family: the values of the clock, data-out and data-in lines, then the
// direction bit of each; after a frame clock and data-out are expected as high outputs and data-in
// with its direction bit clear.
struct Pins {
  const char *family;
  uint32_t clock, data_out, data_in, clock_dir, data_out_dir, data_in_dir;
};
// One row per family that carries a bypass controller; the frame and page-0 read-back tests run
// once for each.
constexpr Pins kPins[] = {
    {"xvbe", 0x80, 0x01, 0x40, 0x8000, 0x100, 0x4000},
    {"xvdo", 0x04, 0x01, 0x02, 0x0400, 0x100, 0x0200},
};

// A bypass adapter of the family (0x155D second generation, 0x155C integrated copper) with the
// bypass controller on its pins; xveu gets a newest-family controller without one.
struct BypassAdapter {
  // keys are appended to the NIC lines; xvbe and xvdo get "bypass = 1" before them, while xveu
  // gets only the keys and so no bypass controller.
  explicit BypassAdapter(const std::string &family, const std::string &keys = "") {
    if (family == "xvbe") {
      XvbeOptions o;
      o.device_id = 0x155D;
      o.keys += "bypass = 1\n" + keys;
      board = XvbeBoard(o);
    } else {
      flash = std::make_unique<FlashFile>(Image());
      board = family == "xvdo" ? XvdoBoard(*flash, "bypass = 1\n" + keys, 1, "xvdo", 0x155C)
                               : XvdoBoard(*flash, keys, 1, "xveu", 0x1563);
    }
  }
  xarn_hw *hw() { return board->hw.get(); }
  // Every 32-bit frame the simulated bypass controller on NIC 0 has taken so far, in order; a
  // missing bypass controller adds a test failure.
  std::vector<uint32_t> Frames() {
    std::vector<uint32_t> frames;
    EXPECT_TRUE(sim::XarnBypassFrames(board->board.machine(), 0, &frames)) << "no bypass controller";
    return frames;
  }
  // The value the simulated controller holds for a page, without the page and write bits: Page(1)
  // reads 0x02ABCDEF after the frame 0x62ABCDEF.
  uint32_t Page(unsigned page) {
    uint32_t value = 0;
    EXPECT_TRUE(sim::XarnBypassPage(board->board.machine(), 0, page, &value));
    return value;
  }

  // Declared before board, so board is destroyed first and the flash image outlives it.
  std::unique_ptr<FlashFile> flash;
  std::unique_ptr<XarnBoard> board;
};

TEST(XarnBypassTest, OneFrameOnEachFamilysPinsTakes132Milliseconds) {
  for (const Pins &p : kPins) {
    SCOPED_TRACE(p.family);
    BypassAdapter a(p.family);
    ASSERT_TRUE(a.board->ok()) << a.board->error();
    a.board->SetBar0(XARN_ESDP, kLaserOff);
    // Drops the set-up's accesses so the write count below covers just this frame.
    a.board->TakeAccesses();
    const uint64_t start = a.board->NowUs();
    uint32_t reply = 0;
    // Bits 31-30 carry the page and bit 29 the write flag, so this command goes out as 0x62ABCDEF:
    // 0x60000000 on top of the payload 0x02ABCDEF.
    ASSERT_EQ(xarn_bypass_rw(a.hw(), XARN_BYPASS_PAGE_1 | XARN_BYPASS_WRITE | 0x02ABCDEF, &reply), XARN_SUCCESS);
    const uint64_t took = a.board->NowUs() - start;
    EXPECT_GE(took, kFrameUs);
    EXPECT_LT(took, kFrameUs + 1000) << "one wait of 1 ms per pin change and per bit read";
    // 101 ESDP writes per frame: three for each of the 32 bits and five around them.
    EXPECT_EQ(WritesTo(a.board->TakeAccesses(), XARN_ESDP).size(), 3u + 3u * 32u + 2u);
    EXPECT_EQ(a.Frames(), std::vector<uint32_t>{0x62ABCDEFu});
    EXPECT_EQ(a.Page(1), 0x02ABCDEFu);
    const uint32_t esdp = a.board->Bar0(XARN_ESDP);
    EXPECT_EQ(esdp & (p.clock | p.data_out | p.clock_dir | p.data_out_dir), p.clock | p.data_out | p.clock_dir | p.data_out_dir)
        << "both lines left as high outputs";
    EXPECT_EQ(esdp & p.data_in_dir, 0u);
    EXPECT_EQ(esdp & kLaserOff, kLaserOff) << "the other pins stay as they were";

    // The page came in as 11 before the device knew it; the reply carries the command's.
    ASSERT_EQ(xarn_bypass_rw(a.hw(), XARN_BYPASS_PAGE_1, &reply), XARN_SUCCESS);
    EXPECT_EQ(reply, XARN_BYPASS_PAGE_1 | 0x02ABCDEF);
    ASSERT_EQ(xarn_bypass_rw(a.hw(), XARN_BYPASS_PAGE_0, &reply), XARN_SUCCESS);
    // The page-0 read answers 0x4: no payload yet, and status bits 3-2 reading 01.
    EXPECT_EQ(reply, 0x4u) << "page 0 with its status bits 01";
    // The counter counts frames of both directions: one write and two reads so far.
    EXPECT_EQ(a.board->Counter("nic0.bypass.frames"), 3u);
  }
}

TEST(XarnBypassTest, ReplyCheck) {
  struct Case {
    const char *name;
    uint32_t command, reply;
    bool confirmed;
  } cases[] = {
      {"page 0 as written, status 01", 0x20073FF0, 0x00073FF4, true},
      {"page 0 status 11", 0x20073FF0, 0x00073FFC, true},
      {"page 0 status 00", 0x20073FF0, 0x00073FF0, false},
      {"page 0 bit 4 differs", 0x20073FF0, 0x00073FE4, false},
      {"page 0 bit 18 differs", 0x20073FF0, 0x00033FF4, false},
      {"page 0 bits 0-1, 14-15 and 19 up differ", 0x2000C003, 0x1FF80004, true},
      {"page 0 command against a page-1 reply", 0x20000010, 0x40000014, false},
      {"page 1 low 26 bits equal", 0x63FFFFFF, 0x43FFFFFF, true},
      {"page 1 bit 26 differs", 0x63FFFFFF, 0x47FFFFFF, true},
      {"page 1 bit 25 differs", 0x63FFFFFF, 0x41FFFFFF, false},
      {"page 2", 0xA0001200, 0x80000000, true},
      {"page 3", 0xE0000000, 0xC1234567, true},
  };
  // The table pins these rules: page 0 needs a non-zero status in bits 3-2, is rejected when bit
  // 4, bit 18 or the page differs, and ignores differences in bits 0-1, 14-15 and 19 to 28; page 1
  // compares bits 0 to 25 only; pages 2 and 3 are confirmed whatever comes back.
  for (const Case &c : cases) EXPECT_EQ(xarn_bypass_check_response_generic(c.command, c.reply), c.confirmed) << c.name;
}

// The xveu MAC type has the generic routine installed but no bypass pins, so each call must refuse
// before it touches ESDP.
TEST(XarnBypassTest, MacTypeWithoutPinsRefusesBeforeAnyPinChanges) {
  BypassAdapter a("xveu");
  ASSERT_TRUE(a.board->ok()) << a.board->error();
  ASSERT_EQ(a.hw()->mac.type, xarn_mac_xveu);
  ASSERT_EQ(a.hw()->mac.ops.bypass_rw, xarn_bypass_rw_generic) << "the newest family has the routines";
  a.board->TakeAccesses();
  uint32_t reply = 0x1234;
  EXPECT_EQ(xarn_bypass_rw(a.hw(), XARN_BYPASS_PAGE_0, &reply), XARN_ERR_DEVICE_NOT_SUPPORTED);
  // The reply is cleared even though nothing was sent.
  EXPECT_EQ(reply, 0u);
  // A null reply gives XARN_ERR_PARAM on this adapter rather than the not-supported status.
  EXPECT_EQ(xarn_bypass_rw(a.hw(), XARN_BYPASS_PAGE_0, nullptr), XARN_ERR_PARAM);
  EXPECT_EQ(xarn_bypass_set_bits(a.hw(), XARN_BYPASS_PAGE_0, 0x3, 0x1), XARN_ERR_INVALID_ARGUMENT);
  uint8_t byte = 0;
  EXPECT_EQ(xarn_bypass_rd_eep(a.hw(), 0x12, &byte), XARN_ERR_INVALID_ARGUMENT);
  for (const Access &access : a.board->TakeAccesses()) EXPECT_NE(access.offset, XARN_ESDP) << "a pin changed";
}

TEST(XarnBypassTest, SetOnPage1SendsTwoFramesAndSettles) {
  BypassAdapter a("xvbe");
  ASSERT_TRUE(a.board->ok()) << a.board->error();
  uint32_t reply = 0;
  // Puts 0x00ABCDEF into page 1 first, so the set can be seen to keep the bits outside its mask.
  ASSERT_EQ(xarn_bypass_rw(a.hw(), XARN_BYPASS_PAGE_1 | XARN_BYPASS_WRITE | 0x00ABCDEF, &reply), XARN_SUCCESS);
  const uint64_t start = a.board->NowUs();
  ASSERT_EQ(xarn_bypass_set_bits(a.hw(), XARN_BYPASS_PAGE_1, 0xFF, 0x12), XARN_SUCCESS);
  // Two frames, a read and a write, plus at least 100 ms more.
  EXPECT_GE(a.board->NowUs() - start, 2 * kFrameUs + 100000);
  const std::vector<uint32_t> frames = a.Frames();
  // The set-up write, then the set's read of page 1 and its write.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1], XARN_BYPASS_PAGE_1);
  EXPECT_EQ(frames[2], 0x60ABCD12u) << "the page as read, the field replaced, the write bit";
  EXPECT_EQ(a.Page(1), 0x00ABCD12u);
}

TEST(XarnBypassTest, SetOnPage0ReadsBackUntilConfirmedAtMostSixTimes) {
  struct Case {
    // busy_reads is how many read-backs the simulated controller leaves unconfirmed; frames counts
    // the read, the write and the read-backs, which stop at the first confirmed one or after six.
    uint32_t busy_reads;
    size_t frames;
    int32_t status;
  } cases[] = {{0, 3, XARN_SUCCESS}, {5, 8, XARN_SUCCESS}, {6, 8, XARN_ERR_BYPASS}};
  for (const Pins &p : kPins) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(p.family) + " busy for " + std::to_string(c.busy_reads) + " read-backs");
      BypassAdapter a(p.family, "fault_bypass_busy_reads = " + std::to_string(c.busy_reads) + "\n");
      ASSERT_TRUE(a.board->ok()) << a.board->error();
      EXPECT_EQ(xarn_bypass_set_bits(a.hw(), XARN_BYPASS_PAGE_0, 0x70000, 0x50000), c.status);
      std::vector<uint32_t> expected(c.frames, XARN_BYPASS_PAGE_0);
      // The read answered 0x4, so the write carries that status together with the new field
      // 0x50000 under mask 0x70000.
      expected[1] = XARN_BYPASS_WRITE | 0x50000 | 0x4;  // the page as read, its status bits included
      EXPECT_EQ(a.Frames(), expected);
      // The page holds the new field even when the read-backs never confirm, and only one page-0
      // write was made.
      EXPECT_EQ(a.Page(0), 0x50000u);
      EXPECT_EQ(a.board->Counter("nic0.bypass.page0_writes"), 1u);
    }
  }
}

TEST(XarnBypassTest, EepromByteReadWritesTheAddressThenReadsIt) {
  BypassAdapter a("xvdo");
  ASSERT_TRUE(a.board->ok()) << a.board->error();
  uint32_t reply = 0;
  // A page-2 write with bit 16 stores its low byte at the address.
  ASSERT_EQ(xarn_bypass_rw(a.hw(), 0xA0011200 | 0x5A, &reply), XARN_SUCCESS);
  const uint64_t start = a.board->NowUs();
  uint8_t byte = 0;
  ASSERT_EQ(xarn_bypass_rd_eep(a.hw(), 0x12, &byte), XARN_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_GE(a.board->NowUs() - start, 2 * kFrameUs + 100000);
  // The set-up write, then a page-2 write frame with address 0x12 in bits 15-8 and bit 16 clear,
  // then the same frame without the write bit.
  EXPECT_EQ(a.Frames(), (std::vector<uint32_t>{0xA001125Au, 0xA0001200u, 0x80001200u}));
  ASSERT_EQ(xarn_bypass_rd_eep(a.hw(), 0x13, &byte), XARN_SUCCESS);
  // A byte never written reads 0xFF.
  EXPECT_EQ(byte, 0xFF) << "erased";
  EXPECT_EQ(xarn_bypass_rd_eep(a.hw(), 0x13, nullptr), XARN_ERR_INVALID_ARGUMENT);
  // One set-up frame and two per read: a null byte pointer sends nothing.
  EXPECT_EQ(a.Frames().size(), 5u) << "nothing sent without a place for the byte";
}

}  // namespace
