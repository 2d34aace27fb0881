// The software/firmware semaphores, the host interface and the driver-version report on the
// simulated 10 GbE controller and its firmware stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_regs.h"
#include "tests/controller/xarn/xarn_board.h"

namespace {

using xarn_test::Access;
using xarn_test::NicBoard;
using xarn_test::XarnBoard;

// Counts the accesses that match both the direction (read or write) and the register offset.
size_t Count(const std::vector<Access> &accesses, bool write, uint32_t offset) {
  size_t n = 0;
  for (const Access &a : accesses) n += a.write == write && a.offset == offset;
  return n;
}

TEST(XarnManageTest, TheResourceStaysTheFirmwaresAndTheEepromSemaphoreIsFreeWhileWaiting) {
  // Builds the board without an SFP image or PHY setup. Those are needed only for I2C tests.
  XarnBoard b(NicBoard("xvbe", "fw_holds = 0x2\n"));  // the firmware holds PHY 0: bit 6
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  uint64_t start = b.NowUs();
  EXPECT_EQ(xarn_acquire_swfw_semaphore(hw, XARN_GSSR_PHY0_SM), XARN_ERR_SWFW_SYNC);
  // The refusal comes only after the whole resource wait, at least 0.9 s.
  EXPECT_GE(b.NowUs() - start, 900000u);
  EXPECT_TRUE(b.Logged("xarn_acquire_swfw_sync: Driver can't access resource, SW_FW_SYNC timeout.\n"));
  std::vector<Access> accesses = b.TakeAccesses();
  // A refused take must never write SW_FW_SYNC.
  EXPECT_EQ(Count(accesses, true, XARN_SW_FW_SYNC), 0u);
  // Each of the 200 looks at SW_FW_SYNC is followed by the EEPROM semaphore's release before
  // the next one (and the wait between them).
  size_t looks = 0;
  // Starts true because nothing is held before the first look.
  bool released = true;
  for (const Access &a : accesses) {
    if (a.offset == XARN_SW_FW_SYNC) {
      EXPECT_TRUE(released) << "look " << looks;
      released = false;
      ++looks;
    }
    // A release is a SWSM write with both SMBI and SWESMBI clear. Any other SWSM write does not
    // count.
    if (a.write && a.offset == XARN_SWSM && (a.value & (XARN_SWSM_SMBI | XARN_SWSM_SWESMBI)) == 0) released = true;
  }
  EXPECT_EQ(looks, 200u);
  EXPECT_TRUE(released);
  // Another resource is free.
  EXPECT_EQ(xarn_acquire_swfw_semaphore(hw, XARN_GSSR_PHY1_SM), XARN_SUCCESS);
  // The firmware's bit from fw_holds is still set alongside the newly taken software bit, and only
  // the software bit goes on release.
  EXPECT_EQ(b.Bar0(XARN_SW_FW_SYNC), 0x44u);
  xarn_release_swfw_semaphore(hw, XARN_GSSR_PHY1_SM);
  EXPECT_EQ(b.Bar0(XARN_SW_FW_SYNC), 0x40u);
  EXPECT_EQ(b.Bar0(XARN_SWSM), 0u) << "the EEPROM semaphore was given back";
}

TEST(XarnManageTest, TheResourceIsTakenOnceTheFirmwareLetsGo) {
  XarnBoard b(NicBoard("xvbe"));
  ASSERT_TRUE(b.ok()) << b.error();
  int looks = 0;
  // Makes the first three reads of SW_FW_SYNC show the firmware holding the resource, so the
  // fourth read finds it free.
  b.on_read = [&](uint32_t offset, uint32_t *value) {
    if (offset == XARN_SW_FW_SYNC && ++looks <= 3) *value |= 0x40;
  };
  uint64_t start = b.NowUs();
  EXPECT_EQ(xarn_acquire_swfw_sync(b.hw.get(), XARN_GSSR_PHY0_SM), XARN_SUCCESS);
  // Three refused looks and their waits must come to between 15 and 20 ms.
  EXPECT_GE(b.NowUs() - start, 15000u);
  EXPECT_LT(b.NowUs() - start, 20000u);
  EXPECT_EQ(looks, 4);
  b.on_read = nullptr;
  // Once the hook is removed, only the software bit taken for PHY 0 remains.
  EXPECT_EQ(b.Bar0(XARN_SW_FW_SYNC), 0x2u);
  // The software bit of a resource software holds keeps the next taker out as well.
  EXPECT_EQ(xarn_acquire_swfw_sync(b.hw.get(), XARN_GSSR_PHY0_SM), XARN_ERR_SWFW_SYNC);
}

TEST(XarnManageTest, EepromSemaphore) {
  struct Case {
    const char *keys;
    bool stale_smbi, skip;
    int32_t status;
    std::vector<std::string> texts;
  } cases[] = {
      {"", false, false, XARN_SUCCESS, {}},
      {"", true, false, XARN_SUCCESS, {"xarn_get_eeprom_semaphore: Driver can't access the Eeprom - SMBI Semaphore not granted.\n"}},
      {"fault_smbi_stuck = 1\n", false, false, XARN_ERR_EEPROM,
       {"xarn_get_eeprom_semaphore: Driver can't access the Eeprom - SMBI Semaphore not granted.\n",
        "xarn_get_eeprom_semaphore: Software semaphore SMBI between device drivers not granted.\n"}},
      {"fault_swesmbi_held = 1\n", false, false, XARN_ERR_EEPROM,
       {"xarn_get_eeprom_semaphore: SWESMBI Software EEPROM semaphore not granted.\n"}},
      {"fault_smbi_stuck = 1\n", false, true, XARN_SUCCESS, {}},
  };
  for (const Case &c : cases) {
    XarnBoard b(NicBoard("xvbe", c.keys));
    ASSERT_TRUE(b.ok()) << b.error();
    // With the skip flag set, the call must succeed without touching any register.
    b.hw->mac.skip_eeprom_semaphore = c.skip;
    // A driver that died holding SMBI: its read took it and nobody gave it back.
    if (c.stale_smbi) (void)b.Bar0(XARN_SWSM);
    // In the stale SMBI case, the warning is logged and the call still succeeds.
    EXPECT_EQ(xarn_get_eeprom_semaphore(b.hw.get()), c.status) << c.keys;
    for (const std::string &text : c.texts) EXPECT_TRUE(b.Logged(text)) << c.keys << text;
    if (c.skip) {
      EXPECT_TRUE(b.accesses.empty());
      continue;
    }
    if (c.status == XARN_SUCCESS) {
      // A granted semaphore shows both SMBI and SWESMBI set until it is released.
      EXPECT_EQ(b.Bar0(XARN_SWSM), XARN_SWSM_SMBI | XARN_SWSM_SWESMBI);
      xarn_release_eeprom_semaphore(b.hw.get());
    }
    // The fault cases keep SWSM bits set, so the free check applies only to the cases without
    // config keys.
    if (!std::string(c.keys).empty()) continue;
    EXPECT_EQ(b.Bar0(XARN_SWSM), 0u) << "free again";
  }
}

TEST(XarnManageTest, WithoutTheEepromSemaphoreNoResourceChangesHands) {
  XarnBoard b(NicBoard("xvbe", "fault_smbi_stuck = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_init_ops_generic(b.hw.get());
  // Marks PHY 0 as held by software so the release below has a bit to clear.
  b.SetBar0(XARN_SW_FW_SYNC, XARN_GSSR_PHY0_SM);
  uint64_t start = b.NowUs();
  EXPECT_EQ(xarn_acquire_swfw_semaphore(b.hw.get(), XARN_GSSR_PHY1_SM), XARN_ERR_SWFW_SYNC);
  // Without the EEPROM semaphore the call gives up before the full 0.9 s resource wait.
  EXPECT_LT(b.NowUs() - start, 900000u) << "no use waiting for the resource";
  xarn_release_swfw_semaphore(b.hw.get(), XARN_GSSR_PHY0_SM);
  // Neither the take nor the release may write SW_FW_SYNC while the EEPROM semaphore is
  // unobtainable.
  EXPECT_EQ(Count(b.accesses, true, XARN_SW_FW_SYNC), 0u);
  EXPECT_EQ(b.Bar0(XARN_SW_FW_SYNC), XARN_GSSR_PHY0_SM) << "the resource stays marked held";
  EXPECT_TRUE(b.Logged("xarn_release_swfw_sync: Driver can't access resource, semaphore not released.\n"));
}

TEST(XarnManageTest, TheChecksumMakesTheBytesSumToZero) {
  const uint8_t bytes[] = {0xDD, 5, 0, 0, 0, 4, 3, 2, 1};
  uint8_t checksum = xarn_calculate_checksum(bytes, sizeof(bytes));
  uint32_t sum = checksum;
  for (uint8_t byte : bytes) sum += byte;
  EXPECT_EQ(sum % 256, 0u);
  // Worked example: 0xDD + 5 + 4 + 3 + 2 + 1 = 236, and 256 - 236 = 20 = 0x14.
  EXPECT_EQ(checksum, 0x14u);
  // A null buffer and a zero length both give 0.
  EXPECT_EQ(xarn_calculate_checksum(nullptr, 9), 0u);
  EXPECT_EQ(xarn_calculate_checksum(bytes, 0), 0u);
}

TEST(XarnManageTest, HostInterfaceCommandFailures) {
  struct Case {
    const char *keys;
    uint32_t length;
    uint32_t header;
    const char *text;
    uint64_t min_us;
  } cases[] = {
      {"mng = 1\n", 0, 0x31, "Buffer length failure.\n", 0},
      {"mng = 1\n", 6, 0x31, "Buffer length failure.\n", 0},
      {"mng = 1\n", 1796, 0x31, "Buffer length failure.\n", 0},
      {"", 4, 0x31, "XARN_HOST_EN bit disabled.\n", 0},
      {"mng = 1\nfault_fw_no_answer = 1\n", 4, 0x31, "Command has failed with no status valid.\n", 500000},
      // The echoed header says 8 bytes follow: more than the caller's 4-byte buffer holds.
      {"mng = 1\n", 4, 0x0831, "Buffer not large enough for reply message.\n", 1000},
  };
  for (const Case &c : cases) {
    XarnBoard b(NicBoard("xvbe", c.keys));
    ASSERT_TRUE(b.ok()) << b.error();
    // The buffer holds 450 words, so reading a reply cannot overrun it even when the length passed
    // is smaller.
    std::vector<uint32_t> buffer(450, 0);
    buffer[0] = c.header;
    uint64_t start = b.NowUs();
    EXPECT_EQ(xarn_host_interface_command(b.hw.get(), buffer.data(), c.length), XARN_ERR_HOST_INTERFACE_COMMAND)
        << c.text;
    EXPECT_GE(b.NowUs() - start, c.min_us) << c.text;
    EXPECT_TRUE(b.Logged(std::string("xarn_host_interface_command: ") + c.text)) << c.text;
    // On every failure path only the header word may be read back from the window.
    EXPECT_EQ(Count(b.accesses, false, XARN_HOST_WINDOW + 4), 0u) << "nothing past the header is read";
  }
}

TEST(XarnManageTest, HostInterfaceCommandFillsTheWindowAndReadsOnlyTheReply) {
  XarnBoard b(NicBoard("xvbe", "mng = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  std::vector<uint32_t> command(256);
  // Word i holds i + 1 in each of its four bytes, so every word is recognisable in the window.
  for (uint32_t i = 0; i < command.size(); ++i) command[i] = 0x01010101u * (i + 1);
  command[0] = 0x31;  // no data in the reply
  EXPECT_EQ(xarn_host_interface_command(b.hw.get(), command.data(), 1024), XARN_SUCCESS);
  EXPECT_EQ(b.Bar0(XARN_HOST_WINDOW + 4), 0x02020202u);
  // 256 words of 4 bytes fill offsets 0 to 1020. The last word, 256 copies of 0x01010101, wraps to
  // 32 bits the same way on both sides.
  EXPECT_EQ(b.Bar0(XARN_HOST_WINDOW + 1020), 0x01010101u * 256);
  // Nothing is written past the 1024 bytes that were asked for.
  EXPECT_EQ(b.Bar0(XARN_HOST_WINDOW + 1024), 0u);
  EXPECT_EQ(b.Counter("nic0.hic.commands"), 1u);
  // A reply of two data bytes: one word after the header is read, no more.
  b.answers[XARN_HOST_WINDOW + 4] = 0xAAAAAAAA;
  b.answers[XARN_HOST_WINDOW + 8] = 0xBBBBBBBB;
  uint32_t buffer[3] = {0x0231, 0x11111111, 0x22222222};
  b.TakeAccesses();
  EXPECT_EQ(xarn_host_interface_command(b.hw.get(), buffer, sizeof(buffer)), XARN_SUCCESS);
  // The reply's header word comes back unchanged in buffer[0].
  EXPECT_EQ(buffer[0], 0x0231u);
  EXPECT_EQ(buffer[1], 0xAAAAAAAAu);
  // Two data bytes round up to one word, so buffer[2] keeps its old value and window + 8 is never
  // read.
  EXPECT_EQ(buffer[2], 0x22222222u);
  EXPECT_EQ(Count(b.accesses, false, XARN_HOST_WINDOW + 8), 0u);
  EXPECT_EQ(b.Counter("nic0.hic.commands"), 2u);
}

TEST(XarnManageTest, TheDriverVersionReachesTheFirmware) {
  XarnBoard b(NicBoard("xvbe", "mng = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  for (uint16_t port : {0, 1}) {
    // The same board is reused for both ports, so the command counter grows by one per pass.
    hw->bus.func = port;
    b.TakeAccesses();
    // The arguments 1, 2, 3, 4 reach the firmware as 0x01020304.
    EXPECT_EQ(xarn_set_fw_drv_ver_generic(hw, 1, 2, 3, 4), XARN_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.hic.commands"), port + 1u);
    EXPECT_EQ(b.Counter("nic0.hic.driver_version"), 0x01020304u);
    std::vector<uint32_t> sent;
    for (const Access &a : b.accesses)
      if (a.write && a.offset >= XARN_HOST_WINDOW && a.offset < XARN_HICR) sent.push_back(a.value);
    // The nine-byte command spans three window words.
    ASSERT_EQ(sent.size(), 3u);
    uint32_t sum = 0;
    // Byte i is taken from word i / 4 at byte position i % 4, low byte first.
    for (uint32_t i = 0; i < 9; ++i) sum += (sent[i / 4] >> (8 * (i % 4))) & 0xFF;
    EXPECT_EQ(sum % 256, 0u) << "checksum over nine bytes";
    // The fourth byte is left out because it changes with the port, while the nine-byte sum must
    // still come to zero.
    EXPECT_EQ(sent[0] & 0x00FFFFFF, 0x0005DDu);
    // Low byte to high: port, then 4, 3, 2.
    EXPECT_EQ(sent[1], 0x02030400u | port) << "port, sub, build, minor";
    EXPECT_EQ(sent[2], 0x01u) << "major";
    EXPECT_EQ(b.Bar0(XARN_SW_FW_SYNC), 0u) << "the management resource is given back";
    EXPECT_EQ(Count(b.accesses, true, XARN_SW_FW_SYNC), 2u) << "taken and given back";
  }
}

TEST(XarnManageTest, DriverVersionFailures) {
  struct Case {
    const char *keys;
    bool refused;
    int32_t status;
    size_t sends;
    uint64_t min_us;
  } cases[] = {
      {"mng = 1\nfault_fw_no_answer = 1\n", false, XARN_ERR_HOST_INTERFACE_COMMAND, 4, 2000000},
      {"", false, XARN_ERR_HOST_INTERFACE_COMMAND, 0, 0},
      {"mng = 1\n", true, XARN_ERR_HOST_INTERFACE_COMMAND, 1, 1000},
      {"mng = 1\nfw_holds = 0x400\n", false, XARN_ERR_SWFW_SYNC, 0, 900000},
  };
  for (const Case &c : cases) {
    XarnBoard b(NicBoard("xvbe", c.keys));
    ASSERT_TRUE(b.ok()) << b.error();
    xarn_init_ops_generic(b.hw.get());
    // The firmware answers the command with a failure.
    if (c.refused) b.answers[XARN_HOST_WINDOW] = 0x000200DD;
    uint64_t start = b.NowUs();
    EXPECT_EQ(xarn_set_fw_drv_ver_generic(b.hw.get(), 1, 2, 3, 4), c.status) << c.keys;
    EXPECT_GE(b.NowUs() - start, c.min_us) << c.keys;
    size_t sends = 0;
    // A send is a HICR write with the command bit set.
    for (const Access &a : b.accesses) sends += a.write && a.offset == XARN_HICR && (a.value & XARN_HICR_C);
    EXPECT_EQ(sends, c.sends) << c.keys;
    // Whether the call fails before or after sending, the management semaphore's software bit must
    // end clear.
    EXPECT_EQ(b.Bar0(XARN_SW_FW_SYNC) & XARN_GSSR_SW_MNG_SM, 0u) << c.keys;
  }
}

}  // namespace
