#include "flash/part_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tests/flash/spi_driver_fixture.h"

namespace spitest {
namespace {

// The text goes in a heap buffer of exactly the size the routine asks for, so the sanitizer
// catches a result or terminator written past it.
std::string Normalise(const std::string &Input) {
  const uint32_t Length = static_cast<uint32_t>(Input.size());
  std::unique_ptr<char[]> Buffer(new char[PartTextBufferSize(Length)]);
  memcpy(Buffer.get(), Input.data(), Input.size());
  EXPECT_EQ(PreProcessFileBuffer(Buffer.get(), Length), 1);
  return Buffer.get();
}

TEST(PartFileText, NormalisationKeepsDataAndEndsEveryLineWithCommaAndLineFeed) {
  struct Case {
    const char *Input;
    const char *Output;
  } Cases[] = {
      {"  PART1 , 0x123456,67108864, 4096,0x20,64,0\r\n", "PART1,0x123456,67108864,4096,0x20,64,0,\n"},
      {"; comment line\nA,1,\n", "A,1,\n"},
      {" ;x\n", ";x,\n"},  // only a semicolon in the first column makes a comment
      {"\n \t\r\n\xC3\xA9\n", ""},  // blank lines and bytes outside 0x21-0x7E vanish
      {"a\nb\nc\n", "a,\nb,\nc,\n"},  // the result may be longer than the input
      {"A", "A,\n"},  // a last line without its line feed gains two characters
      {"A\nB", "A,\nB,\n"},  // the longest result: it and its terminator fill the buffer
  };
  for (const Case &C : Cases) EXPECT_EQ(Normalise(C.Input), C.Output) << C.Input;
}

class PartFile : public SpiBoard {};

TEST_F(PartFile, LoadsEveryFieldInTheUsualNumberNotations) {
  const std::string Path = WriteFile("parts.txt",
                                     "; name, id, bits, erase, opcode, granularity, wse\n"
                                     "PartA, 0xEF4018, 134217728, 0x1000, 0x20, 64, 1\n"
                                     "PartB,12345,8388608,010000,-1,1,0,extra,fields\n"
                                     "PartC,0x1C2016,4294967296,65536,0xD8,1,0");  // no final line feed
  ASSERT_EQ(LoadFlashPartFile(Path.c_str()), 0);
  ASSERT_EQ(PartListCount, 3u);
  EXPECT_STREQ(PartList[0].Name, "PartA");
  EXPECT_EQ(PartList[0].JedecId, 0xE0EF4018u);
  EXPECT_EQ(PartList[0].Size, 16u * kMiB);
  EXPECT_EQ(PartList[0].EraseSize, 4096u);
  EXPECT_EQ(PartList[0].EraseOpcode, 0x20);
  EXPECT_EQ(PartList[0].WriteGranularity, 64);
  EXPECT_EQ(PartList[0].WriteStatusEnable, 1);
  EXPECT_EQ(PartList[0].Vscc, 0u);
  EXPECT_EQ(PartList[1].JedecId, 0xE0000000u | 12345u);
  EXPECT_EQ(PartList[1].EraseSize, 4096u);  // octal
  EXPECT_EQ(PartList[1].EraseOpcode, 0xFF);
  EXPECT_STREQ(PartList[2].Name, "PartC");
  EXPECT_EQ(PartList[2].EraseSize, 65536u);
  EXPECT_EQ(PartList[2].Size, 512u * kMiB);
}

TEST_F(PartFile, ErrorsOfTheTextFile) {
  struct Case {
    const char *Content;
    ToolStatus Expected;
  } Cases[] = {
      {"OnlyAName\n", 321},
      {" ;x\n", 321},
      {"P,1,8,512,0x20,64,0\n", 321},
      {"P,1,8,4096,0x20,8,0\n", 322},
      {"P,1,8,4096,0x20,64,2\n", 323},
      {"P,1,8,4096,0x20,8,2\nQ,1,8,100,0x20,64,0\n", 322},  // records are checked in order
      {"ThisNameIsLongerThanThirtyTwoChars,1,8,4096,0x20,64,0\n", 53},
      // Erase sizes that need more than 32 bits are not cut to the 4096 of their low bits.
      {"P,1,8,0x100001000,0x20,64,0\n", 321},
      {"P,1,8,4294971392,0x20,64,0\n", 321},
      {"P,1,8,-4294963200,0x20,64,0\n", 321},
      // A part of no size, or of a size that does not fit, is no part.
      {"P,1,0,4096,0x20,64,0\n", 315},
      {"P,1,34359738376,4096,0x20,64,0\n", 315},
      {"P,1,-8,4096,0x20,64,0\n", 315},
      {"; only comments\n;\n", 0},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(LoadFlashPartFile(WriteFile("parts.txt", C.Content).c_str()), C.Expected) << C.Content;
  }
  EXPECT_EQ(PartListCount, 0u);  // the comment-only file loads an empty list
}

TEST_F(PartFile, MissingAndEmptyFiles) {
  EXPECT_EQ(LoadFlashPartFile((Dir / "absent.txt").c_str()), 310);
  EXPECT_EQ(LoadFlashPartFile(WriteFile("empty.txt", "").c_str()), 312);
}

std::string VsccTable(uint32_t Version, uint16_t Count, const std::string &Records) {
  std::string Table(0x4A, '\0');
  memcpy(Table.data(), "Known parts", 11);
  const uint32_t Signature = 0xDEADBEEF;
  memcpy(&Table[0x40], &Signature, 4);
  memcpy(&Table[0x44], &Version, 4);
  memcpy(&Table[0x48], &Count, 2);
  return Table + Records;
}

TEST_F(PartFile, BinaryTableSplitsVendorDefaultsAndKeepsBareIdentifiers) {
  const std::string Records = std::string("\xEF\x40\x18\x25\x20\x00\x00", 7) +  // EF 40 18, VSCC 0x2025
                              std::string("\xEF\x00\x00\x05\x20\x00\x00", 7) +  // EF default, VSCC 0x2005
                              std::string("\xC2\x20\x17\x11\x22\x33\x44", 7) +  // beyond the count
                              std::string("\x01\x02", 2);  // a partial record
  ASSERT_EQ(LoadFlashPartFile(WriteFile("my_vsccommn.bin.txt", VsccTable(2, 2, Records)).c_str()), 0);
  ASSERT_EQ(PartListCount, 1u);
  EXPECT_EQ(PartList[0].JedecId, 0xEF4018u);
  EXPECT_EQ(PartList[0].Vscc, 0x2025u);
  ASSERT_EQ(VendorDefaultCount, 1u);
  EXPECT_EQ(VendorDefaultList[0].JedecId, 0xEF0000u);
  char Name[64];
  EXPECT_EQ(GetVsccTableName(Name, sizeof(Name)), 1);
  EXPECT_STREQ(Name, "Known parts");

  uint32_t Value = 0;
  EXPECT_EQ(FindKnownVscc(0xEF4018, 0xAB002025, &Value), 1);
  EXPECT_EQ(Value, 0x2025u);
  EXPECT_EQ(FindKnownVscc(0xEF4018, 0x1111, &Value), 0);
  EXPECT_EQ(Value, 0x2025u);
  EXPECT_EQ(FindKnownVscc(0xEF0000, 0x2005, &Value), 1);
  SpiUnloadVsccTables();
  EXPECT_EQ(VsccTableLoaded, 0u);
  EXPECT_EQ(PartListCount, 0u);
}

TEST_F(PartFile, RefusedBinaryTablesGive314) {
  const std::string Record("\xEF\x40\x18\x25\x20\x00\x00", 7);
  std::string BadSignature = VsccTable(2, 1, Record);
  BadSignature[0x40] = 0;
  std::string Unterminated = VsccTable(2, 1, Record);
  memset(Unterminated.data(), 'A', 64);
  const std::string Cases[] = {VsccTable(1, 1, Record), VsccTable(2, 0, Record), BadSignature, Unterminated,
                               VsccTable(2, 1, "")};
  for (const std::string &Table : Cases) {
    EXPECT_EQ(LoadFlashPartFile(WriteFile("vsccommn.bin", Table).c_str()), 314);
  }
}

}  // namespace
}  // namespace spitest
