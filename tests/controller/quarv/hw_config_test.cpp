// The hardware configuration after autoload, the filter control with its capacity check, the
// alternate structure and the multi-function set-up with its core reset.
#include <gtest/gtest.h>

#include <string>

#include "controller/quarv/quarv_hw_config.h"
#include "src/adlregister_i.h"
#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

TEST(QuarvHwConfigTest, RegistersOfThePfAndTheAutoloadCheck) {
  QuarvBoard b(QuarvIni("functions = 2\n"), quarv_test::kPfDevice, 1);
  ASSERT_TRUE(b.ok()) << b.error();
  // The register is seeded so the expected write shows which bits survive: 0xABCD0007 becomes
  // 0xABCD0001, with the upper half kept and the low bits replaced.
  AdlWriteMacRegister32(b.handle, 0x442F0, 0xABCD0007);
  b.accesses.clear();
  ASSERT_EQ(quarv_configure_hw(b.hw.get()), QUARV_SUCCESS);
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const auto &a : b.accesses)
    if (a.write) writes.push_back({a.offset, a.value});
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0xB8180, 8}, {0xC0804, 0x10001}, {0xC0C04, 1}, {0xC0B04, 0x80000000}, {0x442F0, 0xABCD0001},
      {0xAE080, 1}, {0x246280, 2}};
  EXPECT_EQ(writes, expected);

  // Autoload needs both bits; otherwise the configuration stops before its last write.
  for (uint32_t seen : {0x1u, 0x2000000u, 0u}) {
    b.on_read = [seen](uint32_t offset, uint32_t *value) {
      if (offset == 0xB6100) *value = seen;
    };
    b.accesses.clear();
    EXPECT_EQ(quarv_configure_hw(b.hw.get()), QUARV_ERR_GENERIC) << std::hex << seen;
    // The write to 0xAE080 still happens once per run while 0x246280 is never written, so the
    // autoload check sits between the two.
    EXPECT_EQ(b.Count(true, 0x246280), 0u) << std::hex << seen;
    EXPECT_EQ(b.Count(true, 0xAE080), 1u) << "the earlier writes stay";
  }
  EXPECT_NE(b.Printed().find("quarv_configure_hw: NVM Autoload failed : Error Configuring HW\n"), std::string::npos);
}

TEST(QuarvHwConfigTest, FilterControlCodesAndCapacities) {
  struct Case {
    const char *name;
    quarv_filter_control_settings settings;
    uint32_t capacity_a, capacity_b;
    int status;
  } cases[] = {
      {"all codes 0 at the capacities they need", {}, 1536, 1536, QUARV_SUCCESS},
      {"first capacity one short", {}, 1535, 0x10000, QUARV_ERR_INVALID_SIZE},
      {"second capacity one short", {}, 4096, 1535, QUARV_ERR_INVALID_SIZE},
      {"the largest codes", {10, 9, 5, 3, 0, 0, 0, 0}, 0xFFFF, 0x3FFFFFF, QUARV_SUCCESS},
      {"code2 6", {0, 0, 6, 0, 0, 0, 0, 0}, 0xFFFF, 0x3FFFFFF, QUARV_ERR_PARAM},
      {"code3 4", {0, 0, 0, 4, 0, 0, 0, 0}, 0xFFFF, 0x3FFFFFF, QUARV_ERR_PARAM},
      {"code0 11", {11, 0, 0, 0, 0, 0, 0, 0}, 0xFFFF, 0x3FFFFFF, QUARV_ERR_PARAM},
      {"code1 10", {0, 10, 0, 0, 0, 0, 0, 0}, 0xFFFF, 0x3FFFFFF, QUARV_ERR_PARAM},
      {"code2 5 needs 32768 + 512", {0, 0, 5, 0, 0, 0, 0, 0}, 33279, 0x3FFFFFF, QUARV_ERR_INVALID_SIZE},
  };
  // Each case builds its own board with both capacities taken from the ini. With all codes 0, both
  // capacities must reach 1536, so 1535 in either is refused. Code2 of 5 needs 32768 + 512 =
  // 33280, one more than 33279. The largest accepted codes are 10, 9, 5 and 3, and one more in any
  // of them is a parameter error.
  for (const Case &c : cases) {
    QuarvBoard b(QuarvIni("fcoe_filters_max = " + std::to_string(c.capacity_a) +
                          "\nhash_capacity = " + std::to_string(c.capacity_b) + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    // The register is seeded before the access log is cleared, so this write is not counted below.
    AdlWriteMacRegister32(b.handle, 0x1C0AC0, 0xFFF00000);
    b.accesses.clear();
    EXPECT_EQ(quarv_set_filter_control(b.hw.get(), &c.settings), c.status) << c.name;
    // A refused setting leaves the register unwritten, so codes and capacities are checked before
    // any write.
    if (c.status != QUARV_SUCCESS) {
      EXPECT_EQ(b.Count(true, 0x1C0AC0), 0u) << c.name << ": not written";
    }
  }
  QuarvBoard b(QuarvIni());
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(quarv_set_filter_control(b.hw.get(), nullptr), QUARV_ERR_PARAM);
}

TEST(QuarvHwConfigTest, FilterControlBits) {
  QuarvBoard b(QuarvIni());
  ASSERT_TRUE(b.ok()) << b.error();
  // Bits 17-19 are only ever added; 20-31 keep their value; 0-16 are rewritten.
  AdlWriteMacRegister32(b.handle, 0x1C0AC0, 0xABC3FFFF);
  quarv_filter_control_settings settings = {3, 2, 1, 1, 1, 0, 1, 0};
  ASSERT_EQ(quarv_set_filter_control(b.hw.get(), &settings), QUARV_SUCCESS);
  // Starting from 0xABC3FFFF, bits 20-31 keep 0xABC. Of bits 17-19, bit 17 stays and bit 18 is
  // added. Bit 16 comes from select16 = 1, and bits 0-15 hold only the new settings: bits 14 and
  // 10, 2 at bit 5, and 3.
  EXPECT_EQ(b.Bar0(0x1C0AC0), 0xABC20000u | 0x40000u | 0x10000u | 1u << 14 | 1u << 10 | 2u << 5 | 3u);
  settings.select16 = 2;  // only 1 sets the bit
  ASSERT_EQ(quarv_set_filter_control(b.hw.get(), &settings), QUARV_SUCCESS);
  // Bit 16 is rewritten on every call, so any value other than 1 clears it.
  EXPECT_EQ(b.Bar0(0x1C0AC0) & 0x10000u, 0u);
}

TEST(QuarvHwConfigTest, MultiFunctionSetUpOnlyOnPfZeroInModeOne) {
  struct Case {
    const char *name;
    std::string lines;
    uint8_t function;
    uint32_t mode;
    int status;
    bool reads;
  } cases[] = {
      {"PF 1", "functions = 2\nmfp_mode = 1\n", 1, 1, QUARV_SUCCESS, false},
      {"mode 2", "mfp_mode = 1\n", 0, 2, QUARV_ERR_CONFIG, false},
      {"multi-function mode off", "", 0, 1, QUARV_SUCCESS, true},
  };
  // Only PF 0 in mode 1 with multi-function mode on goes on to the set-up. PF 1 returns success
  // without touching a register. Mode 2 is refused with a configuration error, also without
  // touching a register. With the mode off, registers are read but none is written. No case sends
  // an admin command or resets the core.
  for (const Case &c : cases) {
    QuarvBoard b(QuarvIni(c.lines), quarv_test::kPfDevice, c.function);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), QUARV_SUCCESS);
    b.accesses.clear();
    const uint64_t commands = b.Counter("nic0.aq.commands");
    EXPECT_EQ(quarv_init_mfp_altram(b.hw.get(), c.mode), c.status) << c.name;
    EXPECT_EQ(!b.accesses.empty(), c.reads) << c.name;
    for (const auto &a : b.accesses) EXPECT_FALSE(a.write) << c.name << ": nothing written";
    EXPECT_EQ(b.Counter("nic0.aq.commands"), commands) << c.name;
    EXPECT_EQ(b.Counter("nic0.resets.core"), 0u) << c.name;
  }
}

TEST(QuarvHwConfigTest, TheAlternateStructureAndTheCoreReset) {
  QuarvBoard b(QuarvIni("mfp_mode = 1\npf_count = 4\nfw_trace = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), QUARV_SUCCESS);
  const uint64_t start = b.NowUs();
  ASSERT_EQ(quarv_init_mfp_altram(b.hw.get(), 1), QUARV_SUCCESS);
  EXPECT_GE(b.NowUs() - start, 1200000u) << "1000 ms settle and twice 100 ms around the re-arm";
  const std::vector<std::string> lines = b.TraceLines();
  // The last five commands traced are four 0x0900 commands, one per PF with the second parameter
  // counting 1 to 4, followed by the closing 0x0904.
  ASSERT_GE(lines.size(), 5u);
  const std::vector<std::string> last(lines.end() - 5, lines.end());
  const char *expected[] = {
      "opcode 0x0900 flags 0x6000 datalen 0 retval 0x0000 params 00000029 80000001 00000026 80000000",
      "opcode 0x0900 flags 0x6000 datalen 0 retval 0x0000 params 00000047 80000002 00000044 80000000",
      "opcode 0x0900 flags 0x6000 datalen 0 retval 0x0000 params 00000065 80000003 00000062 80000000",
      "opcode 0x0900 flags 0x6000 datalen 0 retval 0x0000 params 00000083 80000004 00000080 80000000",
      "opcode 0x0904 flags 0x6000 datalen 0 retval 0x0000 params 00000000 00000000 00000000 00000000"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(last[i], expected[i]);
  // The board counts one write to 0xB8190 and one core reset.
  EXPECT_EQ(b.Count(true, 0xB8190), 1u);
  EXPECT_EQ(b.Counter("nic0.resets.core"), 1u);
  const std::string printed = b.Printed();
  EXPECT_NE(printed.find("quarv_configure_alternate_structure: Start alt ram config for 4 pfs\n"), std::string::npos);
  EXPECT_NE(printed.find("quarv_configure_alternate_structure: PF[3], after alternate_set_outer _vlan_user_priority , "
                         "status = 0x0\n"),
            std::string::npos);
  EXPECT_NE(printed.find("quarv_configure_alternate_structure: end atr ram config , status = 0x0\n"), std::string::npos);
  EXPECT_NE(printed.find("quarv_init_mfp_altram: QUARV_GLNVM_ULD = 0x8\n"), std::string::npos);
  // The queue was re-armed: a command goes through with its indexes from 0.
  EXPECT_EQ(b.hw->aq.send_ring.next_to_use, 0);
  uint16_t major = 0;
  // A command after the reset shows the queue works again; the board reports major version 4.
  EXPECT_EQ(quarv_aq_get_firmware_version(b.hw.get(), &major, nullptr, nullptr, nullptr, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(major, 4);
}

TEST(QuarvHwConfigTest, RefusedWritesAndAResetThatNeverEnds) {
  {
    // Every PF's write refused: each is reported, the structure's result is the closing command's.
    QuarvBoard b(QuarvIni("mfp_mode = 1\npf_count = 2\nfault_aq_retval = 0x0900:14\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), QUARV_SUCCESS);
    EXPECT_EQ(quarv_configure_alternate_structure(b.hw.get(), 2), QUARV_SUCCESS);
    // With pf_count 2, the failure message appears once per PF, yet the status is the closing
    // command's success.
    EXPECT_EQ(adapter_test::Occurrences(b.Printed(),
                                        "AQ command set outer vlan tag priority failed Opcode 900 AQ Error: 14\n"),
              2u);
  }
  {
    // A refused closing command ends the set-up before the reset.
    QuarvBoard b(QuarvIni("mfp_mode = 1\nfault_aq_retval = 0x0904:5\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), QUARV_SUCCESS);
    EXPECT_EQ(quarv_init_mfp_altram(b.hw.get(), 1), QUARV_ERR_ADMIN_QUEUE_ERROR);
    EXPECT_NE(b.Printed().find("quarv_configure_alternate_structure: AQ command alternate_write_done failed Opcode 904 "
                               "AQ Error: 5\n"),
              std::string::npos);
    EXPECT_EQ(b.Counter("nic0.resets.core"), 0u);
  }
  {
    // The reset never completes on this board, so the wait runs until it gives up.
    QuarvBoard b(QuarvIni("mfp_mode = 1\nfault_core_reset_never_done = 1\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), QUARV_SUCCESS);
    const uint64_t start = b.NowUs();
    EXPECT_EQ(quarv_init_mfp_altram(b.hw.get(), 1), QUARV_ERR_TIMEOUT);
    // The minimum is the 1000 ms settle, 102 polls 50 ms apart, and the two 100 ms pauses around
    // the re-arm: 1000 + 5100 + 200 = 6300 ms.
    EXPECT_GE(b.NowUs() - start, (1000u + 102u * 50u + 200u) * 1000u);
    // Register 0xB6008 is read once per poll.
    EXPECT_EQ(b.Count(false, 0xB6008), 102u);
    const std::string printed = b.Printed();
    EXPECT_NE(printed.find("quarv_init_mfp_altram: wait for Reset done timeout\n"), std::string::npos);
    // The register printed after the time-out reads 0, against 0x8 after a completed reset.
    EXPECT_NE(printed.find("quarv_init_mfp_altram: QUARV_GLNVM_ULD = 0x0\n"), std::string::npos);
    uint16_t major = 0;
    EXPECT_EQ(quarv_aq_get_firmware_version(b.hw.get(), &major, nullptr, nullptr, nullptr, nullptr), QUARV_SUCCESS)
        << "re-armed after the time-out too";
  }
}

}  // namespace
