// The firmware commands the library only offers: their descriptor layouts and buffer flags as
// the simulated firmware's trace shows them, their argument checks and the answers they copy.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/quarv/quarv_adminq_offered.h"
#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

// Fixture for the command tests. Each test builds a fresh board whose [nic0] section adds fw_trace
// = 1, so that the firmware writes the descriptor trace that LastTrace and TraceLines read. It
// then brings up the shared code and the admin queue, so every test starts with a live queue.
class QuarvOfferedCommandTest : public ::testing::Test {
 protected:
  // The order is fixed: the board must load before hw_ can be taken from it, and Open needs hw_
  // filled.
  void SetUp() override {
    // fw_trace = 1 is appended to the [nic0] lines of the standard 40 GbE board text.
    board_ = std::make_unique<QuarvBoard>(QuarvIni("fw_trace = 1\n"));
    // QuarvBoard creates its hw record only after a successful load and adapter open, so this
    // assert stops SetUp before a null record could be used.
    ASSERT_TRUE(board_->ok()) << board_->error();
    // hw_ only borrows the pointer; board_ owns the record and frees it when the fixture is
    // destroyed.
    hw_ = board_->hw.get();
    // Open runs quarv_init_shared_code and then quarv_aq_init, and returns the first status that
    // is not success.
    ASSERT_EQ(board_->Open(), QUARV_SUCCESS);
  }
  // Each call rereads the whole trace file, so the result is the line the most recent command
  // added.
  std::string LastTrace() {
    auto lines = board_->TraceLines();
    // An empty trace gives "", so a prefix check fails cleanly instead of reading past the end.
    return lines.empty() ? "" : lines.back();
  }
  std::unique_ptr<QuarvBoard> board_;
  quarv_hw *hw_ = nullptr;
};

// Each case sends one command and checks two things: the status, and that the newest trace line
// starts with the expected opcode, flags, data length, return value and parameter words. The
// expected words show the packing. For example, 0x0614 set with 0x0000ABCD12345678 puts the low
// half first (12345678 0000ABCD), while 0xFF04 puts 0x1122334455667788 high half first (11223344
// 55667788). 0x025A's six value bytes 1..6 appear little-endian, as 04030201 followed by 0605 in
// the low half of the next word.
TEST_F(QuarvOfferedCommandTest, DescriptorLayoutsAndFlags) {
  // All buffer cases share these zeroed 4096 bytes, which is more than the largest data length
  // expected (800 for 0xFF06 with 100 entries). In the expected flags, 0x6000 marks commands
  // without data. 0x7000 marks buffers the firmware fills, and 0x7400 marks buffers it reads.
  // 0x7600 appears only with the 600-byte buffers. 0x025C, 0x025D and 0xFF05 carry data but keep
  // 0x6000.
  std::vector<uint8_t> buffer(4096, 0);
  // Distinct bytes make each one's position visible in the traced parameter words.
  const uint8_t value[6] = {1, 2, 3, 4, 5, 6};
  // Answers start as values no answer gives, so each shows that its routine stored it.
  uint16_t word0220 = 0xEEEE, first0255 = 0xEEEE, second0255 = 0xEEEE, first0256 = 0xEEEE, second0256 = 0xEEEE,
           first0259 = 0xEEEE, second0259 = 0xEEEE, length0a02 = 0xEEEE, length0a04 = 0xEEEE;
  // The same sentinel scheme as the 16-bit answers: 0xEE is not what the echo returns.
  uint8_t byte0204 = 0xEE;
  // All ones, so that reading back 0 proves the 64-bit answer was written.
  uint64_t wide0616 = ~0ull;
  // A case names itself for SCOPED_TRACE, sends through a closure over the fixture and the answer
  // variables, and gives a prefix of the expected trace line.
  struct Case {
    const char *name;
    // The closure returns the library status, so each case can be compared to QUARV_SUCCESS.
    std::function<int()> send;
    // Some prefixes stop after the data length (0x0413, 0xFF05, 0xFF06), so their parameter words
    // are not compared.
    const char *trace;  // the line's start
  } cases[] = {
      {"0x0230 with both values zero", [&] { return quarv_aq_cmd_0230(hw_, 0, 0, 3, 1, nullptr, nullptr); },
       "opcode 0x0230 flags 0x6000 datalen 0 retval 0x0000 params 00000000 00030003 00000000"},
      {"0x0230 with both values", [&] { return quarv_aq_cmd_0230(hw_, 5, 6, 7, 0, nullptr, nullptr); },
       "opcode 0x0230 flags 0x6000 datalen 0 retval 0x0000 params 00060005 00070004"},
      {"0x025A, the add", [&] { return quarv_aq_cmd_025a(hw_, value, 0x1111, 0x2222, 0x3333, 0x4444, 1, nullptr, nullptr); },
       "opcode 0x025A flags 0x6000 datalen 0 retval 0x0000 params 04030201 11110605 33332222 00004444"},
      {"0x025B, the removal", [&] { return quarv_aq_cmd_025a(hw_, nullptr, 1, 2, 3, 0x4444, 0, nullptr, nullptr); },
       "opcode 0x025B flags 0x6000 datalen 0 retval 0x0000 params 00000000 00010000 00030002 00000000"},
      {"0xFF04", [&] { return quarv_aq_cmd_ff04(hw_, 0xAABBCCDD, 0x1122334455667788ull, nullptr); },
       "opcode 0xFF04 flags 0x6000 datalen 0 retval 0x0000 params 00000000 AABBCCDD 11223344 55667788"},
      {"0x0406, read by the firmware", [&] { return quarv_aq_cmd_0406(hw_, 7, buffer.data(), nullptr); },
       "opcode 0x0406 flags 0x7400 datalen 64 retval 0x0000 params 00000007 00000000"},
      {"0x0419, filled by the firmware", [&] { return quarv_aq_cmd_0419(hw_, 9, buffer.data(), nullptr); },
       "opcode 0x0419 flags 0x7000 datalen 68 retval 0x0000 params 00000009 00000000"},
      {"0x0413 with a large buffer", [&] { return quarv_aq_cmd_buffer_04xx(hw_, 1, buffer.data(), 600, 0x0413, nullptr); },
       "opcode 0x0413 flags 0x7600 datalen 600"},
      {"0x025C without buffer flags", [&] { return quarv_aq_cmd_025c(hw_, 0x200, buffer.data(), 2); },
       "opcode 0x025C flags 0x6000 datalen 32 retval 0x0000 params 02000002"},
      {"0xFF05 without buffer flags", [&] { return quarv_aq_cmd_ff05(hw_, buffer.data(), 3, nullptr); },
       "opcode 0xFF05 flags 0x6000 datalen 24"},
      {"0xFF06 never large", [&] { return quarv_aq_cmd_ff06(hw_, buffer.data(), 100, nullptr); },
       "opcode 0xFF06 flags 0x7400 datalen 800"},
      {"0x0603", [&] { return quarv_aq_cmd_0603(hw_, 1, 1, 0x1F, nullptr); },
       "opcode 0x0603 flags 0x6000 datalen 0 retval 0x0000 params 007C0001"},
      {"0x0614 set", [&] { return quarv_aq_cmd_0614_set(hw_, 0x0000ABCD12345678ull, nullptr); },
       "opcode 0x0614 flags 0x6000 datalen 0 retval 0x0000 params 12345678 0000ABCD"},
      {"0x0802 with data", [&] { return quarv_aq_cmd_0802(hw_, 1, 2, 3, buffer.data(), 16, nullptr); },
       "opcode 0x0802 flags 0x7400 datalen 16 retval 0x0000 params 00000001"},
      {"0x0A00", [&] { return quarv_aq_cmd_0a00(hw_, 1, 2, buffer.data(), 8, nullptr, nullptr, nullptr); },
       "opcode 0x0A00 flags 0x7000 datalen 8 retval 0x0000 params 00000006"},
      {"0x0A01 with the flag clear", [&] { return quarv_aq_cmd_0a01(hw_, 0, nullptr); },
       "opcode 0x0A01 flags 0x6000 datalen 0 retval 0x0000 params 00000001"},
      {"0x0301 with the flag", [&] { return quarv_aq_cmd_0301(hw_, 0x12, 1, nullptr, nullptr); },
       "opcode 0x0301 flags 0x6000 datalen 0 retval 0x0000 params 00008012"},
      {"0x0400", [&] { return quarv_aq_cmd_0400(hw_, 0x1234, 0x5678, 0x9A, nullptr); },
       "opcode 0x0400 flags 0x6000 datalen 0 retval 0x0000 params 00001234 00005678 0000009A"},
      {"0xFF07", [&] { return quarv_aq_cmd_ff07(hw_, 1, 2, 3, nullptr, nullptr); },
       "opcode 0xFF07 flags 0x6000 datalen 0 retval 0x0000 params 00000001 00000000 00000002 00000003"},
      {"0x0202", [&] { return quarv_aq_cmd_0202(hw_, 0x1111, 0x2222, 0x3333, nullptr); },
       "opcode 0x0202 flags 0x6000 datalen 0 retval 0x0000 params 22221111 00003333 00000000 00000000"},
      {"0x0203 with the first and third flags", [&] { return quarv_aq_cmd_0203(hw_, 0xABCD, 1, 0, 1, nullptr); },
       "opcode 0x0203 flags 0x6000 datalen 0 retval 0x0000 params ABCD0005 00000000"},
      {"0x0203 with the second flag", [&] { return quarv_aq_cmd_0203(hw_, 1, 0, 1, 0, nullptr); },
       "opcode 0x0203 flags 0x6000 datalen 0 retval 0x0000 params 00010002 00000000"},
      {"0x0204, filled by the firmware", [&] { return quarv_aq_cmd_0204(hw_, &byte0204, buffer.data(), 3, nullptr); },
       "opcode 0x0204 flags 0x7000 datalen 48 retval 0x0000 params 00000000 00000000"},
      {"0x0220", [&] { return quarv_aq_cmd_0220(hw_, 0x0A0A, 0x0B0B, 0x0C0C, &word0220); },
       "opcode 0x0220 flags 0x6000 datalen 0 retval 0x0000 params 0B0B0A0A 00000C0C 00000000 00000000"},
      {"0x0243", [&] { return quarv_aq_cmd_0243(hw_, 0x0243, nullptr); },
       "opcode 0x0243 flags 0x6000 datalen 0 retval 0x0000 params 00000243 00000000 00000000 00000000"},
      {"0x0255 with the flag",
       [&] { return quarv_aq_cmd_0255(hw_, 1, 0x1111, 0x2222, 0x3333, &first0255, &second0255, nullptr); },
       "opcode 0x0255 flags 0x6000 datalen 0 retval 0x0000 params 11110001 33332222 00000000 00000000"},
      {"0x0255 without the flag", [&] { return quarv_aq_cmd_0255(hw_, 0, 0x1111, 0x2222, 0x3333, nullptr, nullptr, nullptr); },
       "opcode 0x0255 flags 0x6000 datalen 0 retval 0x0000 params 11110000 00002222 00000000 00000000"},
      {"0x0256", [&] { return quarv_aq_cmd_0256(hw_, 0x5555, 0x6666, &first0256, &second0256, nullptr); },
       "opcode 0x0256 flags 0x6000 datalen 0 retval 0x0000 params 66665555 00000000 00000000 00000000"},
      {"0x0259", [&] { return quarv_aq_cmd_0259(hw_, 1, 2, 3, &first0259, &second0259, nullptr); },
       "opcode 0x0259 flags 0x6000 datalen 0 retval 0x0000 params 00020001 00000003 00000000 00000000"},
      {"0x025D without buffer flags", [&] { return quarv_aq_cmd_025d(hw_, 0x200, buffer.data(), 2); },
       "opcode 0x025D flags 0x6000 datalen 32 retval 0x0000 params 02000002"},
      {"0x0302", [&] { return quarv_aq_cmd_0302(hw_, nullptr); },
       "opcode 0x0302 flags 0x6000 datalen 0 retval 0x0000 params 00000000 00000000 00000000 00000000"},
      {"0x0407, read by the firmware", [&] { return quarv_aq_cmd_0407(hw_, 7, buffer.data(), nullptr); },
       "opcode 0x0407 flags 0x7400 datalen 32 retval 0x0000 params 00000007 00000000"},
      {"0x0408, filled by the firmware", [&] { return quarv_aq_cmd_0408(hw_, 8, buffer.data(), nullptr); },
       "opcode 0x0408 flags 0x7000 datalen 64 retval 0x0000 params 00000008 00000000"},
      {"0x040A, filled by the firmware", [&] { return quarv_aq_cmd_040a(hw_, 10, buffer.data(), nullptr); },
       "opcode 0x040A flags 0x7000 datalen 32 retval 0x0000 params 0000000A 00000000"},
      {"0x0410", [&] { return quarv_aq_cmd_0410(hw_, 0x1234, 0x5678, 0x9A, nullptr); },
       "opcode 0x0410 flags 0x6000 datalen 0 retval 0x0000 params 00001234 00005678 0000009A 00000000"},
      {"0x0416, read by the firmware", [&] { return quarv_aq_cmd_0416(hw_, 0x16, buffer.data(), nullptr); },
       "opcode 0x0416 flags 0x7400 datalen 64 retval 0x0000 params 00000016 00000000"},
      {"0x0417, read by the firmware", [&] { return quarv_aq_cmd_0417(hw_, 0x17, buffer.data(), nullptr); },
       "opcode 0x0417 flags 0x7400 datalen 32 retval 0x0000 params 00000017 00000000"},
      {"0x0418, filled by the firmware", [&] { return quarv_aq_cmd_0418(hw_, 0x18, buffer.data(), nullptr); },
       "opcode 0x0418 flags 0x7000 datalen 64 retval 0x0000 params 00000018 00000000"},
      {"0x041A, filled by the firmware", [&] { return quarv_aq_cmd_041a(hw_, 0x1A, buffer.data(), nullptr); },
       "opcode 0x041A flags 0x7000 datalen 32 retval 0x0000 params 0000001A 00000000"},
      {"0x041B", [&] { return quarv_aq_cmd_041b(hw_, 0x041B, nullptr); },
       "opcode 0x041B flags 0x6000 datalen 0 retval 0x0000 params 0000041B 00000000 00000000 00000000"},
      {"0x041C", [&] { return quarv_aq_cmd_041c(hw_, nullptr); },
       "opcode 0x041C flags 0x6000 datalen 0 retval 0x0000 params 00000000 00000000 00000000 00000000"},
      {"0x0501", [&] { return quarv_aq_cmd_0501(hw_, 0x12, 0x34, nullptr); },
       "opcode 0x0501 flags 0x6000 datalen 0 retval 0x0000 params 00003412 00000000 00000000 00000000"},
      {"0x0613", [&] { return quarv_aq_cmd_0613(hw_, 0xBEEF, nullptr); },
       "opcode 0x0613 flags 0x6000 datalen 0 retval 0x0000 params 00000000 00000000 0000BEEF 00000000"},
      {"0x0616", [&] { return quarv_aq_cmd_0616(hw_, &wide0616, nullptr); },
       "opcode 0x0616 flags 0x6000 datalen 0 retval 0x0000 params 00000000 00000000 00000000 00000000"},
      {"0x0622", [&] { return quarv_aq_cmd_0622(hw_, nullptr); },
       "opcode 0x0622 flags 0x6000 datalen 0 retval 0x0000 params 00000000 00000000 00000000 00000000"},
      {"0x0A02", [&] { return quarv_aq_cmd_0a02(hw_, 3, buffer.data(), 16, 0x77, &length0a02, nullptr); },
       "opcode 0x0A02 flags 0x7400 datalen 16 retval 0x0000 params 0077000C 00000000"},
      {"0x0A04 with a large buffer", [&] { return quarv_aq_cmd_0a04(hw_, 1, buffer.data(), 600, 0x99, &length0a04, nullptr); },
       "opcode 0x0A04 flags 0x7600 datalen 600 retval 0x0000 params 00990004 00000000"},
      {"0x0A05 with the flag", [&] { return quarv_aq_cmd_0a05(hw_, 1, nullptr); },
       "opcode 0x0A05 flags 0x6000 datalen 0 retval 0x0000 params 00000001 00000000 00000000 00000000"},
      {"0x0A05 without the flag", [&] { return quarv_aq_cmd_0a05(hw_, 0, nullptr); },
       "opcode 0x0A05 flags 0x6000 datalen 0 retval 0x0000 params 00000000 00000000 00000000 00000000"},
      {"0x0A06", [&] { return quarv_aq_cmd_0a06(hw_, nullptr); },
       "opcode 0x0A06 flags 0x6000 datalen 0 retval 0x0000 params 00000001 00000000 00000000 00000000"},
  };
  // The cases run in table order on one queue. Each case checks only the line it added, so an
  // earlier case's line cannot satisfy a later one.
  for (const Case &c : cases) {
    // Failures inside the loop are reported with the case name.
    SCOPED_TRACE(c.name);
    // A failed send is reported but the loop goes on, so one refusal does not hide the other
    // cases.
    EXPECT_EQ(c.send(), QUARV_SUCCESS);
    // rfind with position 0 is a starts-with test: it returns 0 only when the line begins with the
    // prefix. The line is printed on failure.
    EXPECT_EQ(LastTrace().rfind(c.trace, 0), 0u) << LastTrace();
  }
  // The firmware echoes these commands: each answer is the written-back byte at its position.
  EXPECT_EQ(word0220, 0x0A0A);
  // The traced parameters of 0x0204 were all zero, so the echoed byte is 0.
  EXPECT_EQ(byte0204, 0);
  // The four 0x0255, 0x0256 and 0x0259 answers all come back 0: their positions in the echoed
  // descriptor held no argument in the traced parameters.
  EXPECT_EQ(first0255, 0);
  EXPECT_EQ(second0255, 0);
  EXPECT_EQ(first0256, 0);
  EXPECT_EQ(second0256, 0);
  EXPECT_EQ(first0259, 0);
  EXPECT_EQ(second0259, 0);
  // 0x0616 sent all-zero parameters, so the echo replaces the all-ones start with 0.
  EXPECT_EQ(wide0616, 0u);
  // The answer equals the 16 traced as datalen for 0x0A02, not the 3 or 0x77 arguments.
  EXPECT_EQ(length0a02, 16) << "the written-back length";
  // Likewise 600 comes from 0x0A04's traced data length.
  EXPECT_EQ(length0a04, 600);
}

// Every call in the table breaks an argument rule and must return QUARV_ERR_PARAM before anything
// is queued. The check is that the trace gains no line.
TEST_F(QuarvOfferedCommandTest, RefusedArgumentsSendNothing) {
  // 64 bytes is enough, because no case here should reach the firmware.
  std::vector<uint8_t> buffer(64, 0);
  uint16_t word = 0;
  uint64_t wide = 0;
  // Only a name and a sender are needed, since every case expects the same status and no trace.
  struct Case {
    const char *name;
    std::function<int()> send;
  } cases[] = {
      {"0x0230, only the first value zero", [&] { return quarv_aq_cmd_0230(hw_, 0, 1, 0, 0, &word, nullptr); }},
      {"0x0230, only the second value zero", [&] { return quarv_aq_cmd_0230(hw_, 1, 0, 0, 0, &word, nullptr); }},
      {"0x04xx with 0x0409", [&] { return quarv_aq_cmd_buffer_04xx(hw_, 1, buffer.data(), 64, 0x0409, nullptr); }},
      {"0x0406 without its buffer", [&] { return quarv_aq_cmd_0406(hw_, 1, nullptr, nullptr); }},
      {"0x0002 without its bytes", [&] { return quarv_aq_cmd_0002(hw_, nullptr, nullptr); }},
      {"0x0201 with a zero", [&] { return quarv_aq_cmd_0201(hw_, 0, 1, &word, nullptr); }},
      {"0x0201 without its answer", [&] { return quarv_aq_cmd_0201(hw_, 1, 1, nullptr, nullptr); }},
      {"0x025A with c zero", [&] { return quarv_aq_cmd_025a(hw_, nullptr, 1, 1, 0, 1, 1, nullptr, nullptr); }},
      {"0x0257 without entries", [&] { return quarv_aq_cmd_0257(hw_, 1, 1, 2, nullptr, nullptr, nullptr, nullptr); }},
      {"0x0500 with one answer", [&] {
         // Only the first of 0x0500's two answer pointers is given. Giving both succeeds in the
         // next test.
         uint32_t out = 0;
         return quarv_aq_cmd_0500(hw_, &out, nullptr, nullptr);
       }},
      {"0x0A03 with d zero", [&] { return quarv_aq_cmd_0a03(hw_, 1, buffer.data(), 8, 1, 1, 0, &word, nullptr); }},
      {"0xFF03 without its answer", [&] { return quarv_aq_cmd_ff03(hw_, 1, nullptr, nullptr); }},
      {"0xFF08 without a buffer", [&] { return quarv_aq_cmd_ff08(hw_, 1, 1, 1, nullptr, 8, nullptr, nullptr, nullptr, nullptr); }},
      {"0x0202 with a zero", [&] { return quarv_aq_cmd_0202(hw_, 0, 1, 1, nullptr); }},
      {"0x0220 with c zero", [&] { return quarv_aq_cmd_0220(hw_, 1, 1, 0, &word); }},
      {"0x0243 with a zero", [&] { return quarv_aq_cmd_0243(hw_, 0, nullptr); }},
      {"0x0255 with a zero", [&] { return quarv_aq_cmd_0255(hw_, 1, 0, 1, 1, nullptr, nullptr, nullptr); }},
      {"0x0256 with a zero", [&] { return quarv_aq_cmd_0256(hw_, 0, 1, nullptr, nullptr, nullptr); }},
      {"0x0259 with a zero", [&] { return quarv_aq_cmd_0259(hw_, 0, 1, 1, nullptr, nullptr, nullptr); }},
      {"0x0408 without its buffer", [&] { return quarv_aq_cmd_0408(hw_, 1, nullptr, nullptr); }},
      {"0x0A02 with b zero", [&] { return quarv_aq_cmd_0a02(hw_, 1, buffer.data(), 8, 0, &word, nullptr); }},
      {"0x0A02 without a length", [&] { return quarv_aq_cmd_0a02(hw_, 1, buffer.data(), 0, 1, &word, nullptr); }},
      {"0x0A04 without a buffer", [&] { return quarv_aq_cmd_0a04(hw_, 1, nullptr, 8, 1, &word, nullptr); }},
  };
  // The trace length is counted before the loop; each refused case must leave it unchanged.
  const size_t sent = board_->TraceLines().size();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case must be refused, so any command that slipped through shows up here and in the
    // count below.
    EXPECT_EQ(c.send(), QUARV_ERR_PARAM);
  }
  // Equal counts mean that no refused call wrote a descriptor the firmware traced.
  EXPECT_EQ(board_->TraceLines().size(), sent);
  // The same 0xFF03 call with an answer pointer succeeds. This shows the earlier refusal came from
  // the missing answer, not from the value 1.
  EXPECT_EQ(quarv_aq_cmd_ff03(hw_, 1, &wide, nullptr), QUARV_SUCCESS) << "the answer given";
}

// Commands the simulated firmware does not serve come back unchanged, so each answer is read from
// the positions of the written-back descriptor. Start values are chosen so that a copy is visible.
TEST_F(QuarvOfferedCommandTest, AnswersComeFromTheWrittenBackDescriptor) {
  // The firmware echoes commands it does not serve, so each answer is what was sent there.
  quarv_aqc_025a_result result = {};
  // Bytes 1..6 make each byte's place in the answer words traceable.
  const uint8_t value[6] = {1, 2, 3, 4, 5, 6};
  // The result struct is filled from the written-back descriptor.
  ASSERT_EQ(quarv_aq_cmd_025a(hw_, value, 0x1111, 2, 3, 4, 1, &result, nullptr), QUARV_SUCCESS);
  // Bytes 1 and 2 combine little-endian into 0x0201; the next two words follow the same pattern
  // with 3..6.
  EXPECT_EQ(result.words[0], 0x0201);
  EXPECT_EQ(result.words[1], 0x0403);
  EXPECT_EQ(result.words[2], 0x0605);
  // The fourth word is the 0x1111 argument, in the place the trace showed as 11110605.
  EXPECT_EQ(result.words[3], 0x1111);
  uint64_t wide = 0;
  // The set is sent first, so the get shows whether the value is kept anywhere.
  ASSERT_EQ(quarv_aq_cmd_0614_set(hw_, 0x0000ABCD12345678ull, nullptr), QUARV_SUCCESS);
  ASSERT_EQ(quarv_aq_cmd_0614_get(hw_, &wide, nullptr), QUARV_SUCCESS);
  // The get reads 0 after the set, so the firmware keeps nothing between commands.
  EXPECT_EQ(wide, 0u) << "a get sends zeros and reads them back";
  uint16_t first = 0, second = 0;
  // The arguments 0x55 and 0x66 are not what comes back: both answers read 0.
  ASSERT_EQ(quarv_aq_cmd_0258(hw_, 0x55, 0x66, &first, &second, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  // The flag starts at 9 so that reading 0 shows 0x0232 overwrote it.
  uint8_t flag = 9;
  uint16_t a = 0;
  ASSERT_EQ(quarv_aq_cmd_0232(hw_, 0x77, &a, &flag, nullptr, nullptr, nullptr, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(flag, 0);
  // Both answers start at 7, so zeros prove that each was copied.
  uint32_t out = 7;
  uint8_t out2 = 7;
  ASSERT_EQ(quarv_aq_cmd_0500(hw_, &out, &out2, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(out2, 0);
}

}  // namespace
