// The manageability host interface against the simulated firmware's command window.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_manage.h"
#include "controller/gavra/gavra_regs.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// Builds a board whose configuration text starts with the mng and fw_mode settings and then adds
// the caller's lines. It marks the manageability subsystem, alert firmware and firmware semaphore
// present and installs the generic mode check, so each host-interface path starts usable unless a
// test clears a flag. It uses EXPECT rather than ASSERT because gtest's ASSERT macros return from
// the enclosing function and only compile in void functions; callers repeat the check with
// ASSERT_TRUE(board->ok()).
std::unique_ptr<GavraBoard> HostBoard(const std::string &lines = "", const std::string &personality = "server",
                                      int fw_mode = 3, int mng = 1) {
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard(
      personality, "mng = " + std::to_string(mng) + "\nfw_mode = " + std::to_string(fw_mode) + "\n" + lines));
  EXPECT_TRUE(board->ok()) << board->error();
  if (board->ok()) {
    gavra_hw *hw = board->hw.get();
    hw->mac.manageability_valid = true;
    hw->mac.alert_firmware_present = true;
    hw->mac.has_firmware_semaphore = true;
    hw->mac.ops.check_mng_mode = gavra_check_mng_mode_generic;
  }
  return board;
}

// One length case: the byte count handed to the command and the status it must return; every -11
// case must also leave the buffer-length line in the log.
struct LengthCase {
  const char *name;
  uint32_t length;
  int32_t status;
};
// Makes gtest print only the case name when a parameter is reported.
void PrintTo(const LengthCase &c, std::ostream *out) { *out << c.name; }

class HostCommandLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(HostCommandLengthTest, LengthRules) {
  auto board = HostBoard();
  ASSERT_TRUE(board->ok());
  // 450 words, 1800 bytes, so even the refused 1796-byte length stays inside the buffer; a refused
  // length must log the buffer-length line and leave the command counter at zero.
  std::vector<uint32_t> buffer(1800 / 4, 0x11223344);
  EXPECT_EQ(gavra_host_interface_command(board->hw.get(), buffer.data(), GetParam().length), GetParam().status);
  bool refused = board->Log().find("gavra_host_interface_command: Buffer length failure.") != std::string::npos;
  EXPECT_EQ(refused, GetParam().status != GAVRA_SUCCESS);
  EXPECT_EQ(board->Counter("nic0.hicr.commands"), GetParam().status == GAVRA_SUCCESS ? 1u : 0u);
}

// Lengths must be whole 32-bit words from 4 to 1792 bytes: 1796 is one word past the largest, 6 is
// not a multiple of 4 and 0 is empty; the lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Lengths, HostCommandLengthTest,
                         testing::Values(LengthCase{"largest", 1792, 0}, LengthCase{"smallest", 4, 0},
                                         LengthCase{"one_word_too_many", 1796, -11}, LengthCase{"not_whole_words", 6, -11},
                                         LengthCase{"empty", 0, -11}),
                         [](const testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.name); });

TEST(HostCommandTest, AnswerComesBackOverTheRequest) {
  auto board = HostBoard();
  ASSERT_TRUE(board->ok());
  uint32_t buffer[2] = {0xA5A5A5A5, 0x01020304};
  uint64_t start = board->NowUs();
  // A successful command spends at least 2000 µs of the board's simulated clock.
  ASSERT_EQ(gavra_host_interface_command(board->hw.get(), buffer, sizeof(buffer)), GAVRA_SUCCESS);
  EXPECT_GE(board->NowUs() - start, 2000u);
  board->SetBar0(GAVRA_HOST_IF + 4, 0xCAFEF00D);  // the firmware's answer
  // The buffer must come back holding the request words, so the word planted at offset 4 does not
  // reach the caller through this second command.
  ASSERT_EQ(gavra_host_interface_command(board->hw.get(), buffer, sizeof(buffer)), GAVRA_SUCCESS);
  EXPECT_EQ(buffer[0], 0xA5A5A5A5u);
  EXPECT_EQ(buffer[1], 0x01020304u);
}

TEST(HostCommandTest, FailuresAreNeverSuccess) {
  {
    // With the simulated firmware never answering, the command gives up only after at least 0.5 s
    // of simulated time and reports the missing status rather than success.
    auto board = HostBoard("fault_fw_no_answer = 1\n");
    ASSERT_TRUE(board->ok());
    uint32_t word = 1;
    uint64_t start = board->NowUs();
    EXPECT_EQ(gavra_host_interface_command(board->hw.get(), &word, 4), GAVRA_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_GE(board->NowUs() - start, 500000u);
    EXPECT_NE(board->Log().find("Command has failed with no status valid."), std::string::npos);
  }
  // Without the subsystem or its firmware nothing is sent, and that is a failure.
  auto board = HostBoard();
  ASSERT_TRUE(board->ok());
  uint32_t word = 1;
  board->hw->mac.manageability_valid = false;
  EXPECT_EQ(gavra_host_interface_command(board->hw.get(), &word, 4), GAVRA_ERR_HOST_INTERFACE_COMMAND);
  board->hw->mac.manageability_valid = true;
  board->hw->mac.alert_firmware_present = false;
  EXPECT_EQ(gavra_host_interface_command(board->hw.get(), &word, 4), GAVRA_ERR_HOST_INTERFACE_COMMAND);
  // Neither refusal touched the command window, so the counter stays at zero across both calls.
  EXPECT_EQ(board->Counter("nic0.hicr.commands"), 0u);
  std::string log = board->Log();
  EXPECT_NE(log.find("gavra_host_interface_command: Hardware doesn't support host interface command."), std::string::npos);
  EXPECT_NE(log.find("gavra_host_interface_command: Firmware is not present."), std::string::npos);
}

// A DHCP cookie case: the four signature bytes plus the literal's terminating NUL, the status
// byte, whether to corrupt the checksum, and the filtering result expected.
struct CookieCase {
  const char *name;
  const char signature[5];
  uint8_t status;
  bool break_checksum;
  bool filtering;
};
void PrintTo(const CookieCase &c, std::ostream *out) { *out << c.name; }

class CookieTest : public testing::TestWithParam<CookieCase> {};

TEST_P(CookieTest, CookieDecidesTransmitFiltering) {
  const CookieCase &c = GetParam();
  auto board = HostBoard();
  ASSERT_TRUE(board->ok());
  // The 16-byte cookie holds the signature in bytes 0-3, the status in byte 4, a fixed byte 9 and
  // the checksum in byte 15. The checksum is computed while byte 15 is still zero, so all 16 bytes
  // sum to zero modulo 256; flipping its low bit breaks that sum.
  uint8_t cookie[16] = {};
  std::memcpy(cookie, c.signature, 4);
  cookie[4] = c.status;
  cookie[9] = 0x5A;
  cookie[15] = gavra_calculate_checksum(cookie, 16);
  if (c.break_checksum) cookie[15] ^= 1;
  // The cookie is copied into the host-interface window word by word in host byte order, starting
  // at the cookie offset.
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t word;
    std::memcpy(&word, cookie + 4 * i, 4);
    board->SetBar0(GAVRA_HOST_IF + GAVRA_MNG_DHCP_COOKIE_OFFSET + 4 * i, word);
  }
  // The return value and the stored tx_packet_filtering flag must agree.
  EXPECT_EQ(gavra_enable_tx_pkt_filtering(board->hw.get()), c.filtering);
  EXPECT_EQ(board->hw->mac.tx_packet_filtering, c.filtering);
}

// Only a cookie with the right signature and checksum can turn filtering off, through a status of
// 0; a bad checksum or signature leaves filtering on even though its status is 0.
INSTANTIATE_TEST_SUITE_P(Cookies, CookieTest,
                         testing::Values(CookieCase{"valid_wants_filtering", "BRDV", 1, false, true},
                                         CookieCase{"valid_no_filtering", "BRDV", 0, false, false},
                                         CookieCase{"bad_checksum", "BRDV", 0, true, true},
                                         CookieCase{"bad_signature", "BRDW", 0, false, true}),
                         [](const testing::TestParamInfo<CookieCase> &info) { return std::string(info.param.name); });

TEST(CookieTest, WithoutManageabilityModeTheMemoryIsNotRead) {
  // Uses fw_mode 2 in place of the default 3. TakeAccesses drains the recorded register accesses
  // so the loop sees only those of this call, and none of them may fall between the host-interface
  // window and HICR.
  auto board = HostBoard("", "server", 2);
  ASSERT_TRUE(board->ok());
  board->TakeAccesses();
  EXPECT_FALSE(gavra_enable_tx_pkt_filtering_generic(board->hw.get()));
  for (const gavra_test::Access &a : board->TakeAccesses()) EXPECT_FALSE(a.offset >= GAVRA_HOST_IF && a.offset < GAVRA_HICR);
}

TEST(DhcpInfoTest, HeaderAndDataSumToZero) {
  auto board = HostBoard();
  ASSERT_TRUE(board->ok());
  uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Offset 16 starts as all ones, so the zero padding in the last word shows it was written and
  // not left over.
  board->SetBar0(GAVRA_HOST_IF + 16, 0xFFFFFFFF);
  ASSERT_EQ(gavra_mng_write_dhcp_info(board->hw.get(), data, sizeof(data)), GAVRA_SUCCESS);
  uint8_t bytes[20];
  // Reads back five words, 20 bytes: the header in bytes 0-7 with the length 10 little-endian in
  // bytes 6-7, the data in 8-17 and padding in 18-19. The 18 header and data bytes must sum to
  // zero.
  for (uint32_t i = 0; i < 5; ++i) {
    uint32_t word = board->Bar0(GAVRA_HOST_IF + 4 * i);
    std::memcpy(bytes + 4 * i, &word, 4);
  }
  EXPECT_EQ(bytes[0], GAVRA_MNG_DHCP_TX_PAYLOAD_CMD);
  EXPECT_EQ(bytes[6] | bytes[7] << 8, 10);
  EXPECT_EQ(std::memcmp(bytes + 8, data, 10), 0);
  EXPECT_EQ(bytes[18], 0);  // the last word padded with zero bytes
  EXPECT_EQ(bytes[19], 0);
  uint8_t sum = 0;
  for (int i = 0; i < 18; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  EXPECT_EQ(sum, 0);
  EXPECT_TRUE(board->Bar0(GAVRA_HICR) & GAVRA_HICR_C);  // left pending for the firmware
}

// The interface is ready for a command when the subsystem is valid, the interface enabled and
// the previous command finished within ten 1 ms polls.
TEST(EnableHostIfTest, ReadinessOfTheInterface) {
  // Each case sets whether the interface is enabled through mng, whether the subsystem is valid,
  // and whether a DHCP write is left pending first. Validity is applied only after that optional
  // write.
  struct Case {
    const char *name;
    const char *lines;
    int mng;  // the interface enabled
    bool valid;
    bool pending;  // a DHCP command left pending first
    int32_t status;
    const char *text;
  } cases[] = {
      {"ready", "", 1, true, false, GAVRA_SUCCESS, nullptr},
      {"the previous command ends in time", "", 1, true, true, GAVRA_SUCCESS, nullptr},
      {"subsystem not valid", "", 1, false, false, GAVRA_ERR_HOST_INTERFACE_COMMAND,
       "gavra_mng_enable_host_if_generic: ARC subsystem not valid.\n"},
      {"interface disabled", "", 0, true, false, GAVRA_ERR_HOST_INTERFACE_COMMAND,
       "gavra_mng_enable_host_if_generic: GAVRA_HOST_EN bit disabled.\n"},
      {"the previous command never ends", "fault_fw_no_answer = 1\n", 1, true, true, GAVRA_ERR_HOST_INTERFACE_COMMAND,
       "gavra_mng_enable_host_if_generic: Previous command timeout failed .\n"},
  };
  for (const Case &c : cases) {
    auto board = HostBoard(c.lines, "server", 3, c.mng);
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    if (c.pending) {
      uint8_t data[4] = {1, 2, 3, 4};
      ASSERT_EQ(gavra_mng_write_dhcp_info(hw, data, sizeof(data)), GAVRA_SUCCESS) << c.name;
    }
    hw->mac.manageability_valid = c.valid;
    uint64_t start = board->NowUs();
    EXPECT_EQ(gavra_mng_enable_host_if(hw), c.status) << c.name;
    uint64_t took = board->NowUs() - start;
    if (c.pending) {
      // A pending command costs at least one 1 ms poll when it finishes and at least nine when it
      // never does; both stay under eleven polls' worth.
      EXPECT_GE(took, c.status == GAVRA_SUCCESS ? 1000u : 9000u) << c.name << ": waited for the command";
      EXPECT_LT(took, 11000u) << c.name;
    }
    if (c.text != nullptr) {
      EXPECT_NE(board->Log().find(c.text), std::string::npos) << c.name;
    }
  }
}

// The header goes to host-interface bytes 0-7 as two words, each flushed, with the checksum that
// makes the header and the data sum to zero.
TEST(CommandHeaderTest, ChecksumCoversHeaderAndData) {
  auto board = HostBoard();
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  // The checksum field goes in holding the data's byte sum, 0x37, and comes back replaced by the
  // value that brings header plus data to zero; bytes 6-7 carry the data length 10.
  gavra_host_mng_command_header header{GAVRA_MNG_DHCP_TX_PAYLOAD_CMD, 0x37 /* the data's byte sum */, 0, 0, 10};
  // Drains earlier accesses so that exactly the two word writes and their two STATUS reads remain.
  board->TakeAccesses();
  ASSERT_EQ(gavra_mng_write_cmd_header(hw, &header), GAVRA_SUCCESS);
  std::vector<gavra_test::Access> accesses = board->TakeAccesses();
  ASSERT_EQ(accesses.size(), 4u);
  EXPECT_TRUE(accesses[0].write && accesses[0].offset == GAVRA_HOST_IF);
  EXPECT_TRUE(!accesses[1].write && accesses[1].offset == GAVRA_STATUS) << "flushed";
  EXPECT_TRUE(accesses[2].write && accesses[2].offset == GAVRA_HOST_IF + 4);
  EXPECT_TRUE(!accesses[3].write && accesses[3].offset == GAVRA_STATUS) << "flushed";
  uint8_t bytes[8];
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t word = board->Bar0(GAVRA_HOST_IF + 4 * i);
    std::memcpy(bytes + 4 * i, &word, 4);
  }
  EXPECT_EQ(bytes[0], GAVRA_MNG_DHCP_TX_PAYLOAD_CMD);
  EXPECT_EQ(bytes[6] | bytes[7] << 8, 10);
  // Starting from the data's sum 0x37 and adding all eight header bytes must wrap to zero.
  uint8_t sum = 0x37;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  EXPECT_EQ(sum, 0) << "header and data sum to zero";
  EXPECT_EQ(header.checksum, bytes[1]) << "the caller's header carries the checksum too";
}

TEST(HostIfWriteTest, BoundsAndShortUnalignedWrites) {
  auto board = HostBoard();
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  // 1776 bytes at offset 8 is accepted while 1777 is refused, and a zero length is refused too.
  std::vector<uint8_t> data(1777, 0x42);
  uint8_t sum = 0;
  EXPECT_EQ(gavra_mng_host_if_write(hw, data.data(), 1777, 8, &sum), GAVRA_ERR_PARAM);
  EXPECT_EQ(gavra_mng_host_if_write(hw, data.data(), 1776, 8, &sum), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_mng_host_if_write(hw, data.data(), 0, 8, &sum), GAVRA_ERR_PARAM);
  // One byte at offset 9 changes that byte only; the caller's buffer is read no further.
  board->SetBar0(GAVRA_HOST_IF + 8, 0x11223344);
  // A one-byte heap allocation, so any read past it leaves the allocation, where a memory checker
  // can catch it.
  auto one = std::make_unique<uint8_t[]>(1);
  one[0] = 0xAB;
  sum = 0;
  EXPECT_EQ(gavra_mng_host_if_write_generic(hw, one.get(), 1, 9, &sum), GAVRA_SUCCESS);
  // Offset 9 is byte 1 of the little-endian word at 8, so 0x11223344 becomes 0x1122AB44. The next
  // word keeps the 0x42 bytes of the earlier write, and the running sum, reset to 0, gains only
  // 0xAB.
  EXPECT_EQ(board->Bar0(GAVRA_HOST_IF + 8), 0x1122AB44u);
  EXPECT_EQ(board->Bar0(GAVRA_HOST_IF + 12), 0x42424242u);
  EXPECT_EQ(sum, 0xAB);
}

TEST(LoadFirmwareTest, ImageGoesPageByPage) {
  auto board = HostBoard("", "flashless");
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  hw->mac.type = gavra_gvxa;
  // 257 words make 1028 bytes, one word more than a 1024-byte page, so the load needs two page
  // base writes to HIBBA, 0x10000 and 0x10400, which are 0x400 apart.
  std::vector<uint32_t> image(257);
  for (uint32_t i = 0; i < image.size(); ++i) image[i] = 0x1000 + i;
  board->TakeAccesses();
  ASSERT_EQ(gavra_load_firmware(hw, image.data(), 1028), GAVRA_SUCCESS);
  std::vector<uint32_t> pages;
  for (const gavra_test::Access &a : board->TakeAccesses())
    if (a.write && a.offset == GAVRA_HIBBA) pages.push_back(a.value);
  EXPECT_EQ(pages, (std::vector<uint32_t>{0x10000, 0x10400}));
  EXPECT_EQ(board->Bar0(GAVRA_HOST_IF), 0x1100u);  // word 256 on page 1
  // Page 1 received only word 256, so offset 4 still holds word 1 from page 0; the load also sets
  // FW_VALID in FWSM.
  EXPECT_EQ(board->Bar0(GAVRA_HOST_IF + 4), 0x1001u);
  EXPECT_TRUE(board->Bar0(GAVRA_FWSM) & GAVRA_FWSM_FW_VALID);

  // The gvbu family is refused with a configuration error, and a 6-byte image is refused with an
  // invalid-argument error.
  hw->mac.type = gavra_gvbu;
  EXPECT_EQ(gavra_load_firmware(hw, image.data(), 1028), GAVRA_ERR_CONFIG);
  hw->mac.type = gavra_gvxa;
  EXPECT_EQ(gavra_load_firmware(hw, image.data(), 6), GAVRA_ERR_INVALID_ARGUMENT);
}

TEST(PassThroughTest, FirmwareModeAndManageabilityControl) {
  // fw_mode 2 with MANC at 0x20000 passes, and clearing MANC stops pass-through.
  auto board = HostBoard("manc = 0x20000\n", "server", 2);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  EXPECT_TRUE(gavra_enable_mng_pass_thru(hw));
  board->SetBar0(GAVRA_MANC, 0);
  EXPECT_FALSE(gavra_enable_mng_pass_thru(hw));
  // A family without the firmware semaphore reads the NVM; a failed read means no pass-through.
  board->SetBar0(GAVRA_MANC, 0x20000);
  hw->mac.has_firmware_semaphore = false;
  hw->mac.type = gavra_gvme;
  EXPECT_FALSE(gavra_enable_mng_pass_thru(hw));
}

// The NVM read of the manageability control word that answers failure although the word came
// back: what it holds must not count.
int32_t (*ReadNvmWord)(gavra_hw *, uint16_t, uint16_t, uint16_t *) = nullptr;
// Forwards to the saved read op so the words are filled in, then reports failure. The saved op
// lives in a global because a plain function pointer cannot capture it.
int32_t ReadThenFail(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  (void)ReadNvmWord(hw, offset, words, data);
  return GAVRA_ERR_NVM;
}

// The families without the firmware semaphore take pass-through from the NVM's manageability
// control word 0x0F: mode 2 (bits 13-14 = 0x4000) passes, modes 3 and 1 do not, and a word whose
// read failed does not pass whatever it holds.
TEST(PassThroughTest, TypeSixteenTakesTheModeFromTheNvmWord) {
  struct Case {
    const char *name;
    uint16_t word;
    bool read_fails;
    bool pass;
  } cases[] = {
      {"pass-through", 0x4000, false, true},
      {"mode 3", 0x6000, false, false},
      {"mode 1", 0x2000, false, false},
      {"unreadable pass-through word", 0x4000, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A 64-word NVM with only word 0x0F set. Device id 0x10D3 must yield the gvme family without
    // the firmware semaphore, and MANC has RCV_TCO_EN set in every case.
    std::vector<uint16_t> nvm(64, 0);
    nvm[0x0F] = c.word;
    auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("pcie", "eeprom_words = 64\n"), nvm);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->device_id = 0x10D3;
    ASSERT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_init_nvm_params(hw), GAVRA_SUCCESS);
    ASSERT_EQ(hw->mac.type, gavra_gvme);
    ASSERT_FALSE(hw->mac.has_firmware_semaphore);
    board->SetBar0(GAVRA_MANC, GAVRA_MANC_RCV_TCO_EN);
    // The failing read is installed only after initialization, so the init calls above use the
    // board's own read. ReadNvmWord is refreshed in each case because each case builds a new
    // board.
    if (c.read_fails) {
      ReadNvmWord = hw->nvm.ops.read;
      hw->nvm.ops.read = ReadThenFail;
    }
    EXPECT_EQ(gavra_enable_mng_pass_thru(hw), c.pass);
  }
}

TEST(FlexAreaTest, BytesThroughTheRegisterWindow) {
  // MANC starts at 0x1. Three bytes at flex offset 0x10 land little-endian in the low 24 bits of
  // that window word, so 0xDE 0xAD 0xBE reads as 0xBEADDE.
  auto board = HostBoard("manc = 0x1\n");
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  uint8_t out[3] = {0xDE, 0xAD, 0xBE};
  ASSERT_EQ(gavra_flex_write(hw, 0x10, out, 3), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_HOST_IF + 0x10) & 0xFFFFFF, 0xBEADDEu);
  uint8_t in[3] = {};
  ASSERT_EQ(gavra_flex_read(hw, 0x10, in, 3), GAVRA_SUCCESS);
  EXPECT_EQ(std::memcmp(in, out, 3), 0);
  // Two bytes at 2047 are refused, and clearing MANC makes even an in-range read fail with the
  // host-interface error.
  EXPECT_EQ(gavra_flex_read(hw, 2047, in, 2), GAVRA_ERR_PARAM);
  board->SetBar0(GAVRA_MANC, 0);
  EXPECT_EQ(gavra_flex_read(hw, 0x10, in, 1), GAVRA_ERR_HOST_INTERFACE_COMMAND);
}

TEST(ChecksumTest, TwosComplementOfTheByteSum) {
  uint8_t abc[] = {'a', 'b', 'c'};
  // 'a'+'b'+'c' = 294 = 0x126, and the low byte 0x26 negated modulo 256 gives 0xDA; a null buffer
  // yields 0.
  EXPECT_EQ(gavra_calculate_checksum(abc, 3), 0xDA);
  EXPECT_EQ(gavra_calculate_checksum(nullptr, 3), 0);
}

}  // namespace
