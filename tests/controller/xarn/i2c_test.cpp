// The bit-banged module I2C bus against the simulated bus and its devices: what goes over the
// wire, the port's semaphore, retries and bus clears, and clock stretching.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_i2c.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_sfp.h"
#include "sim/nic/xarn/xarn_i2c.h"
#include "tests/controller/xarn/xarn_board.h"
#include "tests/controller/xarn/xarn_phy_board.h"

namespace {

using xarn_test::Access;
using xarn_test::NicBoard;
using xarn_test::SfpImage;
using xarn_test::XarnBoard;

// Builds a two-function board whose SFP module is backed by the given image, with any extra config
// lines appended, and sets up the PHY layers only if construction succeeded. A failed board is
// still returned so each test can stop on its own ASSERT_TRUE(b->ok()).
std::unique_ptr<XarnBoard> Board(const SfpImage &image, const std::string &lines = "", uint8_t function = 0) {
  auto b = std::make_unique<XarnBoard>(NicBoard("xvbe", "functions = 2\nsfp_image = " + image.path() + "\n" + lines),
                                       0x10FB, std::vector<uint16_t>{}, function);
  EXPECT_TRUE(b->ok()) << b->error();
  if (b->ok()) xarn_test::InitPhyLayers(b->hw.get());
  return b;
}

// Returns the simulated bus's record of transfers for the given function. S is a start, P a stop,
// and each byte is followed by + when acknowledged or - when not. The record accumulates, so later
// calls include earlier transfers.
std::string Trace(XarnBoard &b, unsigned function = 0) {
  std::string trace;
  EXPECT_TRUE(sim::XarnI2cTrace(b.board.machine(), 0, function, &trace));
  return trace;
}

size_t CountOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  // The search resumes at at + 1, so overlapping matches are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(XarnI2cTest, ARandomReadAndAByteWrite) {
  SfpImage image({0x03, 0x10, 0, 0, 0x001B21});
  auto b = Board(image);
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  uint8_t value = 0xEE;
  // The device address, the register, then the read address after a repeated start.
  EXPECT_EQ(xarn_read_i2c_eeprom(hw, 0x00, &value), XARN_SUCCESS);
  EXPECT_EQ(value, 0x03);
  // The final 03- is the master declining to acknowledge the last byte it reads, which ends the
  // read before the stop.
  EXPECT_EQ(Trace(*b), "S A0+ 00+ S A1+ 03- P");
  // 0xA2 is the second device address the module answers, and the trace shows it as A2/A3.
  EXPECT_EQ(hw->phy.ops.read_i2c_sff8472(hw, 0x05, &value), XARN_SUCCESS);
  EXPECT_EQ(value, 0x85);
  EXPECT_EQ(xarn_write_i2c_eeprom(hw, 0x7F, 0x5A), XARN_SUCCESS);
  EXPECT_EQ(xarn_read_i2c_byte(hw, 0x7F, 0xA0, &value), XARN_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // A byte write is a single start-to-stop transfer (address, register, data), while each read
  // uses a repeated start.
  EXPECT_EQ(Trace(*b), "S A0+ 00+ S A1+ 03- P S A2+ 05+ S A3+ 85- P S A0+ 7F+ 5A+ P S A0+ 7F+ S A1+ 5A- P");
  EXPECT_EQ(b->Counter("nic0.i2c.bus_clears"), 0u);
  EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u);
  // Both lines and their input readbacks are high, so neither clock nor data is being driven low
  // after the transfers.
  EXPECT_EQ(b->Bar0(XARN_I2CCTL), XARN_I2C_CLK_IN | XARN_I2C_CLK_OUT | XARN_I2C_DATA_IN | XARN_I2C_DATA_OUT)
      << "the bus is left idle";

  xarn_i2c_bus_clear(hw);
  // substr takes only the last nine characters, which is the tail the bus clear adds to the trace.
  EXPECT_EQ(Trace(*b).substr(Trace(*b).size() - 9), "S FF- S P") << "nine clocks with data released";
  EXPECT_EQ(b->Counter("nic0.i2c.bus_clears"), 1u);
}

TEST(XarnI2cTest, EachPortTakesItsOwnSemaphore) {
  SfpImage image({0x03, 0x10, 0, 0, 0x001B21});
  struct Case {
    uint8_t function;
    int32_t status;
  } cases[] = {{0, XARN_ERR_SWFW_SYNC}, {1, XARN_SUCCESS}};
  for (const Case &c : cases) {
    auto b = Board(image, "fw_holds = 0x2\n", c.function);  // the firmware holds port 0's
    ASSERT_TRUE(b->ok());
    xarn_hw *hw = b->hw.get();
    uint8_t value = 0;
    // Clears the access log so the count below covers only the read and write.
    b->TakeAccesses();
    EXPECT_EQ(xarn_read_i2c_byte(hw, 0, 0xA0, &value), c.status) << int(c.function);
    EXPECT_EQ(xarn_write_i2c_byte(hw, 0x10, 0xA0, 0x11), c.status) << int(c.function);
    size_t bus_accesses = 0;
    for (const Access &a : b->TakeAccesses()) bus_accesses += a.offset == XARN_I2CCTL;
    // When the semaphore is refused, I2CCTL must not be touched at all, and when it is granted the
    // bus must be used.
    EXPECT_EQ(bus_accesses > 0, c.status == XARN_SUCCESS) << int(c.function);
  }
}

TEST(XarnI2cTest, AReadIsTriedTenTimesAndAWriteOnce) {
  SfpImage image({0x03, 0x10, 0, 0, 0x001B21});
  auto b = Board(image, "fault_i2c_no_ack = 1\n");
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  uint8_t value = 0xEE;
  uint64_t start = b->NowUs();
  EXPECT_EQ(xarn_read_i2c_byte(hw, 0x00, 0xA0, &value), XARN_ERR_I2C);
  // Ten attempts with a 100 ms wait after each come to at least 1 000 000 us.
  EXPECT_GE(b->NowUs() - start, 1000000u) << "100 ms after each of the ten attempts";
  // A failed read leaves 0 in the output, not the 0xEE it held before.
  EXPECT_EQ(value, 0);
  std::string log = b->Log();
  EXPECT_EQ(CountOf(log, "xarn_get_i2c_ack: I2C ack was not received.\n"), 10u);
  EXPECT_EQ(CountOf(log, "xarn_read_i2c_byte_generic: I2C byte read error - Retrying.\n"), 9u);
  EXPECT_EQ(CountOf(log, "xarn_read_i2c_byte_generic: I2C byte read error.\n"), 1u);
  EXPECT_EQ(CountOf(Trace(*b), "S A0-"), 10u);
  // One bus clear follows each failed attempt, so the clear count equals the attempt count.
  EXPECT_EQ(b->Counter("nic0.i2c.bus_clears"), 10u);
  EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u);

  start = b->NowUs();
  EXPECT_EQ(xarn_write_i2c_byte(hw, 0x10, 0xA0, 0x11), XARN_ERR_I2C);
  // A single failed write must finish well under one 100 ms retry wait.
  EXPECT_LT(b->NowUs() - start, 100000u) << "no retry";
  // The write adds exactly one more unacknowledged address, 10 + 1 = 11, and one more bus clear.
  EXPECT_EQ(CountOf(Trace(*b), "S A0-"), 11u);
  EXPECT_EQ(b->Counter("nic0.i2c.bus_clears"), 11u);
  EXPECT_TRUE(b->Logged("xarn_write_i2c_byte_generic: I2C byte write error.\n"));
  EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u);
}

TEST(XarnI2cTest, AStretchedClockIsWaitedForUpToItsLimit) {
  SfpImage image({0x03, 0x10, 0, 0, 0x001B21});
  // Filled by the held_us = 0 case, so that case must stay first in the table.
  uint64_t plain_us = 0;
  struct Case {
    uint32_t held_us;
    int32_t status;
  } cases[] = {{0, XARN_SUCCESS}, {100, XARN_SUCCESS}, {1000, XARN_ERR_I2C}};
  for (const Case &c : cases) {
    auto b = Board(image, "fault_i2c_clock_held_us = " + std::to_string(c.held_us) + "\n");
    ASSERT_TRUE(b->ok());
    uint8_t value = 0;
    uint64_t start = b->NowUs();
    EXPECT_EQ(xarn_read_i2c_byte(b->hw.get(), 0x00, 0xA0, &value), c.status) << c.held_us;
    uint64_t took = b->NowUs() - start;
    if (c.held_us == 0) plain_us = took;
    if (c.status == XARN_SUCCESS) {
      EXPECT_EQ(value, 0x03) << c.held_us;
      // The module holds the clock after each of the three bytes it acknowledges.
      EXPECT_GE(took, plain_us + 3 * c.held_us - 3 * 10) << c.held_us;
    } else {
      // Past the limit the transfer goes on without the clock; the next acknowledge is missing.
      EXPECT_TRUE(b->Logged("xarn_get_i2c_ack: I2C ack was not received.\n"));
      EXPECT_NE(Trace(*b).find("S A0+"), std::string::npos) << "the address itself was acknowledged";
    }
  }
}

}  // namespace
