// NVM access: ownership with the controller's timer, shadow-RAM reads, writes through the
// firmware with their limits, and the checksum, on the simulated controller's NVM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

// Each test owns one board through board_; hw_ points into it and holds only until the next Start
// or StartRings.
class QuarvNvmTest : public ::testing::Test {
 protected:
  // The shared code and the admin queue as the module brings them up.
  void Start(const std::string &lines = "") {
    board_.reset();  // one board at a time: each takes the working directory and the globals
    board_ = std::make_unique<QuarvBoard>(QuarvIni("fw_trace = 1\n" + lines));
    ASSERT_TRUE(board_->ok()) << board_->error();
    hw_ = board_->hw.get();
    // Open includes the bring-up's own NVM read, which counts as shadow read 1 for the fault
    // settings used below.
    ASSERT_EQ(board_->Open(), QUARV_SUCCESS);
  }
  // The rings only, without the bring-up's own NVM read.
  void StartRings(const std::string &lines) {
    board_.reset();
    board_ = std::make_unique<QuarvBoard>(QuarvIni(lines));
    ASSERT_TRUE(board_->ok()) << board_->error();
    hw_ = board_->hw.get();
    // The rings are set up by hand, so the send queue is ready for ownership commands before any
    // NVM has been read.
    ASSERT_EQ(quarv_init_shared_code(hw_), QUARV_SUCCESS);
    quarv_aq_set_register_offsets(hw_);
    ASSERT_EQ(quarv_aq_init_send_queue(hw_), QUARV_SUCCESS);
    ASSERT_EQ(quarv_aq_init_receive_queue(hw_), QUARV_SUCCESS);
  }
  // This is the controller's 32-bit NVM timer. The tests below count 500 ticks per millisecond, so
  // 18000 ms is 9000000 ticks.
  uint32_t Timer() { return board_->Bar0(QUARV_REG_NVM_TIMER); }
  // Waits for the firmware to finish an NVM update.
  void WaitForUpdate() {
    quarv_aq_event event = {};
    // The firmware finishes an update later and answers with this event; the tests wait for it
    // before the next write or before reading the result.
    ASSERT_EQ(board_->WaitForEvent(QUARV_AQC_UPDATE_NVM, &event), QUARV_SUCCESS);
  }
  std::unique_ptr<QuarvBoard> board_;
  quarv_hw *hw_ = nullptr;
};

TEST_F(QuarvNvmTest, ShadowWordsUpToTheLimit) {
  ASSERT_NO_FATAL_FAILURE(Start("sr_size_code = 0\n"));
  // Size code 0 gives 512 words, so word 511 is the last readable one and 512 the first refused.
  ASSERT_EQ(hw_->sr_size, 512);
  uint16_t word = 0;
  EXPECT_EQ(quarv_read_nvm_word(hw_, 0, &word), QUARV_SUCCESS);
  EXPECT_EQ(word, 0x0040);
  EXPECT_EQ(quarv_read_nvm_word(hw_, 511, &word), QUARV_SUCCESS);
  EXPECT_EQ(word, 0xFFFF);
  board_->accesses.clear();
  // Past the limit the read reports a time-out without any access to GLNVM_SRCTL.
  EXPECT_EQ(quarv_read_nvm_word(hw_, 512, &word), QUARV_ERR_TIMEOUT);
  EXPECT_EQ(board_->Count(false, GLNVM_SRCTL) + board_->Count(true, GLNVM_SRCTL), 0u) << "the limit is checked first";
  EXPECT_NE(board_->Printed().find("quarv_read_nvm_srctl: NVM read error: Offset beyond Shadow RAM limit.\n"),
            std::string::npos);
  // Each word read is its own ownership: request and release around it.
  auto lines = board_->TraceLines();
  ASSERT_GE(lines.size(), 2u);
  // rfind from position 0 checks that the line starts with the given text.
  EXPECT_EQ(lines[lines.size() - 2].rfind("opcode 0x0008 flags 0x6000 datalen 0 retval 0x0000 params 00010001", 0), 0u);
  EXPECT_EQ(lines.back().rfind("opcode 0x0009", 0), 0u);
}

TEST_F(QuarvNvmTest, ABufferReadStopsAtTheFirstFailedWord) {
  // The bring-up reads the version word: shadow read 1. The buffer's fourth word is read 5.
  ASSERT_NO_FATAL_FAILURE(Start("fault_sr_never_done = 5\n"));
  std::vector<uint16_t> words(10, 0xEEEE);
  uint16_t count = 10;
  EXPECT_EQ(quarv_read_nvm_buffer(hw_, 0x16, &count, words.data()), QUARV_ERR_TIMEOUT);
  // count is set to the words read, 3, and words[3] keeps its fill value.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(words[2], 0x0402) << "word 0x18";
  EXPECT_EQ(words[3], 0xEEEE);
  std::string log = board_->Printed();
  EXPECT_NE(log.find("quarv_poll_sr_srctl_done_bit: Done bit in GLNVM_SRCTL not set"), std::string::npos);
  EXPECT_NE(log.find("quarv_read_nvm_srctl: NVM read error: Couldn't access Shadow RAM address: 0x19\n"),
            std::string::npos);
  EXPECT_EQ(board_->TraceLines().back().rfind("opcode 0x0009", 0), 0u) << "released after the failure";
}

TEST_F(QuarvNvmTest, AReadOutlivingItsOwnershipStops) {
  // Granted for 1 ms: the read runs into the firmware's end of the ownership. The second run
  // starts the timer so that the grant comes 200 ticks before it wraps.
  uint64_t grant_tick = 0;
  for (int run = 0; run < 2; ++run) {
    // In the second run the timer starts at 2^32 − grant_tick − 200. The grant then comes 200
    // ticks before the wrap and the 500-tick deadline falls 300 ticks after it.
    const uint64_t start = run == 0 ? 0 : (1ull << 32) - grant_tick - 200;
    ASSERT_NO_FATAL_FAILURE(StartRings("fw_nvm_timeout_ms = 1\nnvm_timer_start = " + std::to_string(start) + "\n"));
    std::vector<uint16_t> words(2000, 0xEEEE);
    uint16_t count = 2000;
    EXPECT_EQ(quarv_read_nvm_buffer(hw_, 0, &count, words.data()), QUARV_ERR_TIMEOUT) << run;
    // The deadline is the grant plus 500 ticks, which is 1 ms.
    if (run == 0) grant_tick = hw_->semaphore_timeout - 500;
    else EXPECT_GT(hw_->semaphore_timeout, 1ull << 32) << "the deadline lies past the wrap";
    ASSERT_GT(count, 0);
    ASSERT_LT(count, 2000);
    EXPECT_NE(words[count], 0xEEEE) << "the word read when time ran out is in the buffer but not counted";
    EXPECT_EQ(words[count + 1], 0xEEEE);
    EXPECT_NE(board_->Printed().find("quarv_read_nvm_buffer: NVM read error: timeout.\n"), std::string::npos);
  }
}

TEST_F(QuarvNvmTest, ABusyNvmIsWaitedForEighteenSeconds) {
  // 0xFFFFF000 is 4096 ticks before the 32-bit timer wraps, so the 9000000-tick window spans the
  // wrap.
  for (const char *start : {"0", "0xFFFFF000"}) {
    ASSERT_NO_FATAL_FAILURE(StartRings(std::string("fw_nvm_owner_ms = 20000\nnvm_timer_start = ") + start + "\n"));
    const uint32_t before = Timer();
    int status = 0;
    double host = quarv_test::HostSeconds([&] { status = quarv_acquire_nvm(hw_, QUARV_RESOURCE_READ); });
    // Unsigned 32-bit subtraction still gives the right tick count across the wrap.
    const uint32_t elapsed = Timer() - before;
    EXPECT_EQ(status, QUARV_ERR_ADMIN_QUEUE_ERROR) << start;
    EXPECT_GE(elapsed, 9000000u) << start;
    // 15000 ticks is 30 ms of slack past the 18 s window.
    EXPECT_LT(elapsed, 9000000u + 15000u) << start << ": the retries end at the window, across the timer's wrap";
    EXPECT_EQ(hw_->semaphore_timeout, 0u);
    // The other owner keeps it about 2 s more: the time to wait before trying again.
    const uint64_t wait = hw_->semaphore_wait - Timer();
    EXPECT_GT(wait, 900000u) << start;
    EXPECT_LT(wait, 1100000u) << start;
    const std::string log = board_->Printed();
    const size_t at = log.find("quarv_acquire_nvm: NVM acquire timed out, wait ");
    ASSERT_NE(at, std::string::npos);
    // The prefix is 47 characters, so the closing text begins four characters later, after a wait
    // of about 2000 ms.
    EXPECT_EQ(log.find(" ms before trying again.\n", at), at + 47 + 4) << "a four-digit wait";
    // The 18 s pass on the board's timer, not in real time, so the whole call stays under 5 host
    // seconds.
    EXPECT_LT(host, 5.0);
  }
}

TEST_F(QuarvNvmTest, AGrantSetsTheOwnershipDeadline) {
  ASSERT_NO_FATAL_FAILURE(StartRings(""));
  ASSERT_EQ(quarv_acquire_nvm(hw_, QUARV_RESOURCE_READ), QUARV_SUCCESS);
  const uint64_t now = Timer();
  // The deadline is the grant time plus 18000 ms (9000000 ticks), within 100 ticks of the timer
  // read after the grant.
  EXPECT_LE(hw_->semaphore_timeout, 18000u * 500u + now);
  EXPECT_GE(hw_->semaphore_timeout + 100u, 18000u * 500u + now);
  EXPECT_EQ(quarv_release_nvm(hw_), QUARV_SUCCESS);
  EXPECT_EQ(quarv_acquire_nvm(hw_, QUARV_RESOURCE_WRITE), QUARV_SUCCESS) << "given back, it is granted again";
}

TEST_F(QuarvNvmTest, WriteLimits) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // 16384 words; offsets and counts here are in words, while the command carries bytes.
  ASSERT_EQ(hw_->sr_size, 16384);
  std::vector<uint16_t> data(2049, 0x1234);
  struct Case {
    uint32_t offset;
    uint16_t count;
    const char *refusal;  // null: sent
    const char *trace;
  } cases[] = {
      {4096, 2048, nullptr, "opcode 0x0703 flags 0x7600 datalen 4096 retval 0x000D params 10000000 00002000 "},
      {4097, 2048, "quarv_write_nvm_aq: NVM write error: cannot spread over two sectors in a single write.\n", nullptr},
      {16383, 1, nullptr, "opcode 0x0703 flags 0x7400 datalen 2 retval 0x000D params 00020000 00007FFE "},
      {16384, 1, "quarv_write_nvm_aq: NVM write error: offset beyond Shadow RAM limit.\n", nullptr},
      {0, 2049, "quarv_write_nvm_aq: NVM write fail error: cannot write more than 4KB in a single write.\n", nullptr},
      {0xFFFFFFFF, 2, "quarv_write_nvm_aq: NVM write error: offset beyond Shadow RAM limit.\n", nullptr},
      {0, 0, "quarv_write_nvm_aq: NVM write error: offset beyond Shadow RAM limit.\n", nullptr},
  };
  // 2048 words from word 4096 are 4096 bytes at byte 0x2000, inside one 2048-word sector, so the
  // write is sent; from 4097 the same count reaches into the next sector. Word 16383 is the last,
  // at byte 0x7FFE. 2049 words are 4098 bytes, over the 4 KB limit. Offset 0xFFFFFFFF and a count
  // of 0 both get the limit message.
  for (const Case &c : cases) {
    const size_t lines = board_->TraceLines().size();
    const size_t log = board_->Printed().size();
    int status = quarv_write_nvm_buffer(hw_, 0, c.offset, c.count, data.data());
    if (c.refusal) {
      EXPECT_EQ(status, QUARV_ERR_GENERIC) << c.offset;
      EXPECT_NE(board_->Printed().find(c.refusal, log), std::string::npos) << c.offset;
      // A refused write sends no command: the trace gains no line.
      EXPECT_EQ(board_->TraceLines().size(), lines) << c.offset;
    } else {
      // Sent writes come back with retval 0x000D, 13, because the test holds no ownership.
      EXPECT_EQ(status, QUARV_ERR_ADMIN_QUEUE_ERROR) << "sent, without ownership";
      EXPECT_EQ(board_->TraceLines().back().rfind(c.trace, 0), 0u) << board_->TraceLines().back();
    }
  }
}

TEST_F(QuarvNvmTest, TheChecksumWordCompletesTheShadowRam) {
  // Words 0x10 and 0x11 are read-only here, which is why the write to 0x11 below is answered with
  // status 1.
  ASSERT_NO_FATAL_FAILURE(Start("nvm_read_only = 0x10:2\nsr_size_code = 4\n"));
  uint16_t checksum = 0;
  ASSERT_EQ(quarv_validate_nvm_checksum(hw_, &checksum), QUARV_SUCCESS) << "the board's fresh image is valid";
  // Change a word, so the stored checksum no longer fits.
  ASSERT_EQ(quarv_acquire_nvm(hw_, QUARV_RESOURCE_WRITE), QUARV_SUCCESS);
  const uint16_t value = 0x1357;
  ASSERT_EQ(quarv_write_nvm_word(hw_, 0x20, &value), QUARV_SUCCESS);
  WaitForUpdate();
  EXPECT_EQ(quarv_write_nvm_word(hw_, 0x11, &value), QUARV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_->aq.last_send_status, 1u) << "a read-only word";
  quarv_release_nvm(hw_);
  uint16_t stale = 0;
  EXPECT_EQ(quarv_validate_nvm_checksum(hw_, &stale), QUARV_ERR_NVM_CHECKSUM);
  // Word 0x20 went from 0xFFFF to 0x1357. The calculated checksum, 0xBABA minus the sum, falls by
  // that difference modulo 2^16.
  EXPECT_EQ(stale, (uint16_t)(checksum - 0x1357 + 0xFFFF)) << "the calculated value comes out even so";

  ASSERT_EQ(quarv_acquire_nvm(hw_, QUARV_RESOURCE_WRITE), QUARV_SUCCESS);
  ASSERT_EQ(quarv_update_nvm_checksum(hw_), QUARV_SUCCESS);
  // The update writes one word, 2 bytes, at byte 0x7E, which is word 0x3F.
  EXPECT_EQ(board_->TraceLines().back().rfind("opcode 0x0703 flags 0x7400 datalen 2 retval 0x0000 params 00020001 0000007E", 0),
            0u)
      << "the last command";
  WaitForUpdate();
  quarv_release_nvm(hw_);

  // Summed from the file: every shadow word but 0x3F and the 1024 the pointer in 0x2F names.
  std::vector<uint8_t> flash = board_->File("nic0-flash.bin");
  ASSERT_GE(flash.size(), 2u * hw_->sr_size);
  auto word = [&](uint32_t i) { return (uint16_t)(flash[2 * i] | flash[2 * i + 1] << 8); };
  const uint32_t pointer = word(0x2F);
  uint16_t sum = 0;
  // Words are little-endian in the file. The checksum word 0x3F and the 1024 words from the
  // pointer are left out of the sum.
  for (uint32_t i = 0; i < hw_->sr_size; ++i)
    if (i != 0x3F && (i < pointer || i >= pointer + 1024)) sum = (uint16_t)(sum + word(i));
  // The stored word brings the covered words plus itself to 0xBABA modulo 2^16.
  EXPECT_EQ(word(0x3F), (uint16_t)(0xBABA - sum));
  EXPECT_EQ(word(0x20), 0x1357);
  EXPECT_EQ(quarv_validate_nvm_checksum(hw_, nullptr), QUARV_SUCCESS);
}

TEST_F(QuarvNvmTest, AChecksumPointerOfZeroSkipsTheFirstWords) {
  // Word 0x2F holds the pointer; with it set to 0, the skipped 1024 words are 0 to 1023.
  ASSERT_NO_FATAL_FAILURE(Start("sr_size_code = 2\n"));
  ASSERT_EQ(quarv_acquire_nvm(hw_, QUARV_RESOURCE_WRITE), QUARV_SUCCESS);
  const uint16_t zero = 0;
  ASSERT_EQ(quarv_write_nvm_word(hw_, 0x2F, &zero), QUARV_SUCCESS);
  WaitForUpdate();
  uint16_t before = 0, after = 0;
  ASSERT_EQ(quarv_calc_nvm_checksum(hw_, &before), QUARV_SUCCESS);
  const uint16_t value = 0x1111;
  ASSERT_EQ(quarv_write_nvm_word(hw_, 500, &value), QUARV_SUCCESS);
  WaitForUpdate();
  ASSERT_EQ(quarv_calc_nvm_checksum(hw_, &after), QUARV_SUCCESS);
  EXPECT_EQ(after, before) << "word 500 lies in the skipped 1024";
  ASSERT_EQ(quarv_write_nvm_word(hw_, 1024, &value), QUARV_SUCCESS);
  WaitForUpdate();
  ASSERT_EQ(quarv_calc_nvm_checksum(hw_, &after), QUARV_SUCCESS);
  EXPECT_NE(after, before) << "word 1024 counts";
}

TEST_F(QuarvNvmTest, AnEraseLeavesErasedBytesAndOneOperationRunsAtATime) {
  // Operations take 50 ms of board time, so the second erase, issued while the first still runs,
  // is refused.
  ASSERT_NO_FATAL_FAILURE(Start("nvm_write_us = 50000\n"));
  ASSERT_EQ(quarv_acquire_nvm(hw_, QUARV_RESOURCE_WRITE), QUARV_SUCCESS);
  std::vector<uint8_t> data(4096, 0x00);
  // The sector at 0x20000 is first filled with 0x00 so that erased bytes stand out as 0xFF against
  // it.
  ASSERT_EQ(quarv_aq_update_nvm(hw_, 0, 0x20000, 4096, data.data(), 0, nullptr), QUARV_SUCCESS);
  quarv_aq_event event = {};
  ASSERT_EQ(board_->WaitForEvent(QUARV_AQC_UPDATE_NVM, &event), QUARV_SUCCESS);
  // 100 bytes from 0x20010: the rest of the sector keeps what it held.
  ASSERT_EQ(quarv_aq_erase_nvm(hw_, 0, 0x20010, 100, 1, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(quarv_aq_erase_nvm(hw_, 0, 0x20100, 4, 1, nullptr), QUARV_ERR_ADMIN_QUEUE_ERROR)
      << "10 ms after the first, the erase still runs";
  ASSERT_EQ(board_->WaitForEvent(QUARV_AQC_ERASE_NVM, &event), QUARV_SUCCESS);
  EXPECT_EQ(event.desc.param1, 0x20010u);
  quarv_release_nvm(hw_);
  std::vector<uint8_t> flash = board_->File("nic0-flash.bin");
  // 100 bytes from 0x20010 end at 0x20073; the bytes on either side, 0x2000F and 0x20074, keep
  // 0x00.
  EXPECT_EQ(flash[0x2000F], 0x00);
  EXPECT_EQ(flash[0x20010], 0xFF);
  EXPECT_EQ(flash[0x20073], 0xFF);
  EXPECT_EQ(flash[0x20074], 0x00);
}

TEST_F(QuarvNvmTest, WritesNeedTheWriteOwnership) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const uint16_t value = 0x2222;
  // Without any ownership the firmware answers 13.
  EXPECT_EQ(quarv_write_nvm_word(hw_, 0x20, &value), QUARV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_->aq.last_send_status, 13u);
  ASSERT_EQ(quarv_acquire_nvm(hw_, QUARV_RESOURCE_READ), QUARV_SUCCESS);
  EXPECT_EQ(quarv_write_nvm_word(hw_, 0x20, &value), QUARV_ERR_ADMIN_QUEUE_ERROR) << "read access only";
  quarv_release_nvm(hw_);
  // Neither refused write reached the flash.
  EXPECT_EQ(board_->Counter("nic0.nvm.words_written"), 0u);
}

}  // namespace
