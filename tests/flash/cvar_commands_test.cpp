// The name = value line reader of the CVAR fronts and their argument checks.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "flash/engine_fronts.h"
#include "tests/support/console_capture.h"

namespace {

// One parameter row: the line fed in, the expected return, and for a parsed line the expected
// name, value kind and value.
struct LineCase {
  const char *Label;
  std::string Line;
  int32_t Parsed;
  const char *Name;
  uint32_t Kind;
  std::vector<uint8_t> Value;  // the bytes, or the text's characters
};
// Lets GoogleTest print a row by its label instead of dumping the struct's bytes.
void PrintTo(const LineCase &Case, std::ostream *Out) { *Out << Case.Label; }

class VariableLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(VariableLines, NameAndValue) {
  const LineCase &Case = GetParam();
  char Name[64] = {};
  uint8_t Value[600] = {};
  uint32_t Bad = 0;
  uint32_t Kind = 0;
  uint32_t Count = 0;
  EXPECT_EQ(ParseVariableLine(Case.Line.c_str(), Name, sizeof Name, Value, sizeof Value, &Bad, &Kind, &Count), Case.Parsed);
  // A line that does not parse leaves name, kind and value unchecked.
  if (Case.Parsed == 0) return;
  EXPECT_EQ(Bad, 0u);
  EXPECT_STREQ(Name, Case.Name);
  EXPECT_EQ(Kind, Case.Kind);
  // Byte values take their length from Count. Text is measured up to its first zero byte, which
  // the zeroed Value buffer supplies, so "Name =" gives length 0.
  const size_t Size = Case.Kind == kVariableLineBytes ? Count : std::string(reinterpret_cast<char *>(Value)).size();
  EXPECT_EQ(std::vector<uint8_t>(Value, Value + Size), Case.Value);
}

std::vector<uint8_t> Chars(const std::string &Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

INSTANTIATE_TEST_SUITE_P(
    Lines, VariableLines,
    ::testing::Values(LineCase{"QuotedText", "  \"Host Name\" = \"my host/1\"  ", 1, "Host Name", kVariableLineText, Chars("my host/1")},
                      LineCase{"ByteList", "GPIO = 1 a2 FF 0", 1, "GPIO", kVariableLineBytes, {0x01, 0xA2, 0xFF, 0x00}},
                      LineCase{"CommentDropped", "Tag = 12 34 / the tag", 1, "Tag", kVariableLineBytes, {0x12, 0x34}},
                      LineCase{"OtherText", "Name = 123 abc", 1, "Name", kVariableLineText, Chars("123 abc")},
                      LineCase{"EmptyValue", "Name =", 1, "Name", kVariableLineText, {}},
                      // Only the first 512 characters of a line are read: 169 of these tokens.
                      LineCase{"LongListIsCut", "Big = " + [] {
                        // "Big = " uses 6 of the 512 characters read. The 506 left hold 168 "AA "
                        // tokens plus a final "AA", hence 169 bytes.
                        std::string List;
                        for (int i = 0; i < 513; ++i) List += "AA ";
                        return List;
                      }(), 1, "Big", kVariableLineBytes, std::vector<uint8_t>(169, 0xAA)}),
    [](const ::testing::TestParamInfo<LineCase> &Info) { return std::string(Info.param.Label); });

// Bad accumulates across calls: the plain text and the null line bring it to 2, and the long line
// brings it to 3.
TEST(VariableLineCounts, LinesWithoutEqualsAreCounted) {
  char Name[16];
  uint8_t Value[16];
  uint32_t Bad = 0;
  uint32_t Kind = 0;
  uint32_t Count = 0;
  EXPECT_EQ(ParseVariableLine("no equals here", Name, sizeof Name, Value, sizeof Value, &Bad, &Kind, &Count), 0);
  EXPECT_EQ(ParseVariableLine(nullptr, Name, sizeof Name, Value, sizeof Value, &Bad, &Kind, &Count), 0);
  EXPECT_EQ(Bad, 2u);
  // Only the first 512 characters count: an "=" beyond them is not seen.
  const std::string Long = std::string(600, 'x') + "= 1";
  EXPECT_EQ(ParseVariableLine(Long.c_str(), Name, sizeof Name, Value, sizeof Value, &Bad, &Kind, &Count), 0);
  EXPECT_EQ(Bad, 3u);
}

// UpdateSingleCvar gives 3 for a null name or a null value, and GenerateCvarFile gives 2 for a
// null argument.
TEST(CvarFronts, MissingArguments) {
  testing_support::ConsoleCapture Capture;
  EXPECT_EQ(UpdateSingleCvar(nullptr, "1"), 3);
  EXPECT_EQ(UpdateSingleCvar("OEM_TAG", nullptr), 3);
  EXPECT_EQ(GenerateCvarFile(nullptr), 2);
}

}  // namespace
