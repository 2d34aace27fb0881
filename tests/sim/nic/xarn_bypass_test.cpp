// The simulated bypass controller ([nicN] bypass) on port 0's pins, driven bit by bit through
// the pin control register as a host would: frames on each family's pins, its pages and EEPROM,
// frames it drops, the board keys it refuses and its EEPROM file.
#include "sim/nic/xarn/xarn_bypass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/nic/nic_test_board.h"

namespace {

constexpr uint32_t kEsdp = 0x20;

struct Pins {
  const char *family;
  uint32_t clock, out, in, directions;  // directions: the clock's and data out's
};
constexpr Pins kXvbe = {"xvbe", 0x80, 0x01, 0x40, 0x8100};
constexpr Pins kXvdo = {"xvdo", 0x04, 0x01, 0x02, 0x0500};

std::string Board(const std::string &family, const std::string &lines) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nfunctions = 2\nxarn = " + family +
         "\n" + lines;
}

class BypassBoard : public nic_test::NicBoard {
 public:
  BypassBoard(const Pins &pins, const std::string &lines = "bypass = 1\n", const nic_test::Files &files = {})
      : NicBoard(Board(pins.family, lines), files), pins_(pins) {}

  void Lines(bool clock, bool data, uint8_t function = 0) {
    Registers(1, 0, function).Write(kEsdp, pins_.directions | (clock ? pins_.clock : 0) | (data ? pins_.out : 0));
  }
  bool In(uint8_t function = 0) { return (Registers(1, 0, function).Read(kEsdp) & pins_.in) != 0; }

  // A start, `bits` bits of the command from bit 31 down, each taken on the rising clock with the
  // device's bit read after the fall, and a stop.
  uint32_t Frame(uint32_t command, unsigned bits = 32, uint8_t function = 0) {
    Lines(true, true, function);
    Lines(true, false, function);
    Lines(false, false, function);
    uint32_t in = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const bool bit = (command >> (31 - i)) & 1;
      Lines(false, bit, function);
      Lines(true, bit, function);
      Lines(false, bit, function);
      in = in << 1 | (In(function) ? 1 : 0);
    }
    Lines(true, false, function);
    Lines(true, true, function);
    return in;
  }
  void Use(const Pins &pins) { pins_ = pins; }
  std::vector<uint32_t> Frames() {
    std::vector<uint32_t> frames;
    EXPECT_TRUE(sim::XarnBypassFrames(board.machine(), 0, &frames));
    return frames;
  }

 private:
  Pins pins_;
};

TEST(XarnBypassModelTest, PagesAndEepromOverEachFamilysPins) {
  for (const Pins &p : {kXvbe, kXvdo}) {
    SCOPED_TRACE(p.family);
    std::vector<uint8_t> eeprom(256, 0xFF);
    eeprom[0x34] = 0xA7;
    BypassBoard b(p, "bypass = 1\nbypass_log_index = 0x2B\n", {{"nic0-bypass.bin", eeprom}});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(b.In()) << "the device's line idles high";
    EXPECT_EQ(b.Frame(0x00000000), 0xC0000004u) << "page 0 with its status, the page bits come in as 11";
    b.Frame(0x3FFFFFFF);  // page-0 write: bits 28-0 kept but the status bits
    EXPECT_EQ(b.Frame(0x00000000), 0xDFFFFFF7u);
    b.Frame(0x7ABCDEF1);
    EXPECT_EQ(b.Frame(0x40000000), 0xDABCDEF1u) << "page 1 as written without the write bit";
    b.Frame(0xA0003400);
    EXPECT_EQ(b.Frame(0x80003400), 0xC2B000A7u) << "the log index in bits 27-20, the byte in 7-0";
    b.Frame(0xA0015566);  // bit 16: store 0x66 at 0x55
    b.Frame(0xA0005500);
    EXPECT_EQ(b.Frame(0x80005500) & 0xFF, 0x66u);
    b.Frame(0xE0000000);
    EXPECT_EQ(b.Frame(0xC0000000), 0xC0000000u) << "page 3 holds nothing";
    EXPECT_EQ(b.Counter("nic0.bypass.frames"), 12u);
    EXPECT_EQ(b.Counter("nic0.bypass.page0_writes"), 1u);
    uint32_t page = 0;
    ASSERT_TRUE(sim::XarnBypassPage(b.board.machine(), 0, 1, &page));
    EXPECT_EQ(page, 0x1ABCDEF1u);
    const std::vector<uint8_t> saved = b.SavedFile("nic0-bypass.bin");
    ASSERT_EQ(saved.size(), 256u);
    EXPECT_EQ(saved[0x55], 0x66);
    EXPECT_EQ(saved[0x34], 0xA7);
  }
}

TEST(XarnBypassModelTest, FramesItDoesNotTake) {
  BypassBoard b(kXvbe);
  ASSERT_TRUE(b.ok) << b.error;
  b.Frame(0x7FFFFFFF, 30);  // cut short
  b.Frame(0x60000001, 32, 1);  // port 1's pins lead elsewhere
  // A clock whose direction bit is clear is no output: the line stays pulled high.
  Pins undriven = kXvbe;
  undriven.directions = 0x0100;
  b.Use(undriven);
  b.Frame(0x60000001);
  EXPECT_EQ(b.Frames(), std::vector<uint32_t>{});
  EXPECT_EQ(b.Counter("nic0.bypass.frames"), 0u);
  b.Use(kXvbe);
  b.Frame(0x60000001);
  EXPECT_EQ(b.Frames(), std::vector<uint32_t>{0x60000001u});
}

TEST(XarnBypassModelTest, BusyReadsAfterAPage0Write) {
  BypassBoard b(kXvdo, "bypass = 1\nfault_bypass_busy_reads = 2\n");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Frame(0x00000000) & 0xC, 0x4u) << "no write yet";
  b.Frame(0x20000010);
  EXPECT_EQ(b.Frame(0x00000000) & 0xFC, 0x10u);
  EXPECT_EQ(b.Frame(0x00000000) & 0xFC, 0x10u);
  EXPECT_EQ(b.Frame(0x00000000) & 0xFC, 0x14u) << "taken after two busy read-backs";
}

TEST(XarnBypassModelTest, BoardKeysItRefuses) {
  struct Case {
    const char *name;
    const char *family;
    std::string lines;
    nic_test::Files files;
    const char *error;  // null: the board powers on
  } cases[] = {
      {"the newest family has no bypass pins", "xveu", "msix_bar = 0xF7F00000\nbypass = 1\n", {},
       "bypass needs xarn = xvbe or xvdo"},
      {"nor the first", "xvam", "bypass = 1\n", {}, "bypass needs xarn = xvbe or xvdo"},
      {"log index 255", "xvbe", "bypass = 1\nbypass_log_index = 255\n", {}, nullptr},
      {"log index 256", "xvbe", "bypass = 1\nbypass_log_index = 256\n", {}, "bypass_log_index must be 0 to 255"},
      {"a short EEPROM file", "xvbe", "bypass = 1\n", {{"nic0-bypass.bin", std::vector<uint8_t>(255, 0)}},
       "must hold the bypass controller's 256 bytes"},
      {"a long EEPROM file", "xvbe", "bypass = 1\n", {{"nic0-bypass.bin", std::vector<uint8_t>(257, 0)}},
       "must hold the bypass controller's 256 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nic_test::NicBoard b(Board(c.family, c.lines), c.files);
    if (c.error == nullptr) {
      EXPECT_TRUE(b.ok) << b.error;
    } else {
      EXPECT_FALSE(b.ok);
      EXPECT_NE(b.error.find(c.error), std::string::npos) << b.error;
    }
  }
}

}  // namespace
