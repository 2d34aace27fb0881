// Clause 45 access through registers 13 and 14, over a PHY of the test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controller/gavra/gavra_xmdio.h"

namespace {

// One PHY register access as the stubs record it. For a read, data holds the value handed back.
struct Frame {
  bool write;
  uint32_t reg;
  uint16_t data;
};
// Shared by Read and Write and cleared by SetUp. g_fail_at is the frame index whose access fails,
// and -1 means no access fails.
std::vector<Frame> g_frames;
int g_fail_at = -1;

// A failing access returns before recording, so a failure at index n leaves exactly n frames.
// Every successful read returns 0x1234.
int32_t Read(gavra_hw *, uint32_t reg, uint16_t *data) {
  if ((int)g_frames.size() == g_fail_at) return GAVRA_ERR_PHY;
  *data = 0x1234;
  g_frames.push_back({false, reg, *data});
  return GAVRA_SUCCESS;
}

int32_t Write(gavra_hw *, uint32_t reg, uint16_t data) {
  if ((int)g_frames.size() == g_fail_at) return GAVRA_ERR_PHY;
  g_frames.push_back({true, reg, data});
  return GAVRA_SUCCESS;
}

class XmdioTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&hw_, 0, sizeof(hw_));
    hw_.phy.ops.read_reg = Read;
    hw_.phy.ops.write_reg = Write;
    g_frames.clear();
    g_fail_at = -1;
  }
  gavra_hw hw_;
};

// Each access writes the device to 13, the register number to 14, then 0x4000 | device to 13,
// moves the data through 14, and writes 0 to 13. A read of device 7 therefore sends 0x4007.
TEST_F(XmdioTest, ReadAndWriteFrames) {
  uint16_t value = 0;
  ASSERT_EQ(gavra_read_xmdio_reg(&hw_, 60, 7, &value), GAVRA_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  ASSERT_EQ(gavra_write_xmdio_reg(&hw_, 1, 3, 0xBEEF), GAVRA_SUCCESS);
  std::vector<Frame> expected = {{true, 13, 7},  {true, 14, 60},     {true, 13, 0x4007}, {false, 14, 0x1234},
                                 {true, 13, 0},  {true, 13, 3},      {true, 14, 1},      {true, 13, 0x4003},
                                 {true, 14, 0xBEEF}, {true, 13, 0}};
  ASSERT_EQ(g_frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_frames[i].write, expected[i].write) << i;
    EXPECT_EQ(g_frames[i].reg, expected[i].reg) << i;
    EXPECT_EQ(g_frames[i].data, expected[i].data) << i;
  }
}

// A read takes five frames. Failing at n leaving n frames shows that no access follows the first
// failure and the final write of 0 is skipped.
TEST_F(XmdioTest, FirstFailureEndsTheAccess) {
  for (int fail = 0; fail < 5; ++fail) {
    g_frames.clear();
    g_fail_at = fail;
    uint16_t value = 0;
    EXPECT_EQ(gavra_read_xmdio_reg(&hw_, 60, 7, &value), GAVRA_ERR_PHY) << fail;
    EXPECT_EQ(g_frames.size(), static_cast<size_t>(fail));
  }
}

}  // namespace
