// The generic handler's five modes, the hex dump and GUID text, and the character classes.
#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <vector>

#include "tests/engine/nvar_fixture.h"

namespace {

// Output() accumulates all console text of a test, so the later checks in a test search from an
// earlier size or look for a substring rather than comparing the whole text.
class Present : public NvarConsole {};

// The four bytes 78 56 34 12 are read little-endian: the last byte, 0x12, becomes the top of the
// number, so the raw bytes are followed by 0x12345678.
TEST_F(Present, FourByteValueShowsBytesAndLittleEndianNumber) {
  NvarSupportEntry Tag = Row("OEM Tag");
  const uint8_t Value[] = {0x78, 0x56, 0x34, 0x12};
  // The handler takes the row, the value and its length, a mode, and an extra argument with its
  // length; show mode needs no extra argument, so it is null with length 0.
  EXPECT_EQ(GenericNvarHandler(&Tag, Value, 4, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_EQ(Output(), "Value: 78 56 34 12 (0x12345678)\n\n");
}

// The width of the number follows the value length: two bytes, 34 12, read little-endian give
// 0x1234 rather than a 32-bit number.
TEST_F(Present, TwoByteValueShowsSixteenBitNumber) {
  NvarSupportEntry Port = Row("CfgSrvPort");
  const uint8_t Value[] = {0x34, 0x12};
  EXPECT_EQ(GenericNvarHandler(&Port, Value, 2, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_EQ(Output(), "Value: 34 12 (0x1234)\n\n");
}

// Value 1 matches more than one name in the row's list. The console joins all of them with " / "
// ("True / 01"), while the file line keeps only the first name, True.
TEST_F(Present, OneByteValueShowsEveryMatchingNameButTheFileLineKeepsTheFirst) {
  NvarSupportEntry Override = Row("Brenz(R) QX Region Flash Protection Override");
  const uint8_t One = 1;
  EXPECT_EQ(GenericNvarHandler(&Override, &One, 1, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_EQ(Output(), "Value: True / 01\n\n");
  // File-line mode writes to the global NvarOutputFile. It is opened before the call, then closed
  // and set back to null, because a stale handle would reach later tests (a null handle is
  // refused, as the test at 105 checks).
  NvarOutputFile = fopen("out.txt", "w");
  EXPECT_EQ(GenericNvarHandler(&Override, &One, 1, kNvarModeFileLine, nullptr, 0), kNvarShown);
  fclose(NvarOutputFile);
  NvarOutputFile = nullptr;
  EXPECT_EQ(Capture.ReadFile("out.txt"), "\"Brenz(R) QX Region Flash Protection Override\" = True\n");
}

// The array holds two bytes but the length passed is 1, so only 7E is shown, as bare hex with no
// number or name after it.
TEST_F(Present, UnnamedByteIsShownInHex) {
  NvarSupportEntry Proc = Row("PROC_MISSING");
  const uint8_t Value[] = {0x7E, 0};
  EXPECT_EQ(GenericNvarHandler(&Proc, Value, 1, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_EQ(Output(), "Value: 7E\n\n");
}

// Seventeen bytes come out as a dump. Each line shows its offset and up to 16 bytes, each byte
// followed by a space. The second line holds one byte, and the 15 missing bytes are padded with
// three spaces each (45 in all) so the columns line up.
TEST_F(Present, SeventeenBytesMakeATwoLineDump) {
  NvarSupportEntry Ports = Row("MCTP Device Ports");
  uint8_t Value[17];
  for (int i = 0; i < 17; ++i) Value[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(GenericNvarHandler(&Ports, Value, 17, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_EQ(Output(),
            std::string("Value: \n\n  0x0000 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ") +
                "\n  0x0010 : 10 " + std::string(15 * 3, ' ') + "\n\n");
}

TEST_F(Present, TextWithoutNulIsShownWithinItsLength) {
  NvarSupportEntry Host = Row("Host Name");
  // Exactly four bytes on the heap: reading past them is caught by the sanitizer.
  std::unique_ptr<uint8_t[]> Value(new uint8_t[4]{'h', 'o', 's', 't'});
  EXPECT_EQ(GenericNvarHandler(&Host, Value.get(), 4, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_EQ(Output(), "Value: host\n\n");
  // The text check ignores case ("HOST" matches "host") and uses the given length. "hos" with
  // length 3 against the four stored bytes is a mismatch, so a prefix does not count.
  EXPECT_EQ(GenericNvarHandler(&Host, Value.get(), 4, kNvarModeCheckText, const_cast<char *>("HOST"), 4), kNvarMatch);
  EXPECT_EQ(GenericNvarHandler(&Host, Value.get(), 4, kNvarModeCheckText, const_cast<char *>("hos"), 3), kNvarMismatch);
}

// With Hashed set, the four bytes of a plain row are not shown; a 32-byte dump appears in their
// place. A hash row's value is already a digest and is dumped as stored, A0 A1 A2 onwards. The
// search starts at Before so that the first dump cannot match.
TEST_F(Present, HashedShowsTheDigestOfTheRowSizeForPlainRowsAndTheStoredDigestForHashRows) {
  GlobalContext.Hashed = 1;
  NvarSupportEntry Tag = Row("OEM Tag");
  const uint8_t Value[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(GenericNvarHandler(&Tag, Value, 4, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_EQ(Output(),
            "Value: \n\n  0x0000 : 1A 2D E6 90 56 85 87 E6 CD 9A DB D7 D9 F6 5E F2 "
            "\n  0x0010 : 69 BE CD 2F 89 FB 89 C2 24 97 5B 0C 59 44 B9 73 \n\n");
  NvarSupportEntry Password = Row("QXBxPassword");
  uint8_t Digest[32];
  for (int i = 0; i < 32; ++i) Digest[i] = static_cast<uint8_t>(0xA0 + i);
  const size_t Before = Output().size();
  EXPECT_EQ(GenericNvarHandler(&Password, Digest, 32, kNvarModeShow, nullptr, 0), kNvarShown);
  EXPECT_NE(Output().find("0x0000 : A0 A1 A2", Before), std::string::npos);
}

// In a file line, a number row is written as its bytes in hex, each followed by a space, without
// the little-endian number. In hashed mode " (HASHED)" follows the name, and the same 32 bytes as
// the console dump at 74 appear on one line.
TEST_F(Present, FileLinesOfNumbersBitFieldsAndHashedValues) {
  NvarOutputFile = fopen("out.txt", "w");
  NvarSupportEntry Sku = Row("OEMSkuRule");
  const uint8_t Value[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(GenericNvarHandler(&Sku, Value, 4, kNvarModeFileLine, nullptr, 0), kNvarShown);
  // A one-bit field of a four-byte word is written as its byte in hex.
  NvarSupportEntry Rdv = Row("Brenz(R) RDV Supported");
  const uint8_t Bit = 1;
  EXPECT_EQ(GenericNvarHandler(&Rdv, &Bit, 1, kNvarModeFileLine, nullptr, 0), kNvarShown);
  // Hashed is turned on only after the first two lines, so only the third line is hashed.
  GlobalContext.Hashed = 1;
  EXPECT_EQ(GenericNvarHandler(&Sku, Value, 4, kNvarModeFileLine, nullptr, 0), kNvarShown);
  fclose(NvarOutputFile);
  NvarOutputFile = nullptr;
  EXPECT_EQ(Capture.ReadFile("out.txt"),
            "\"OEMSkuRule\" = 78 56 34 12 \n"
            "\"Brenz(R) RDV Supported\" = 01 \n"
            "\"OEMSkuRule\" (HASHED) = 1A 2D E6 90 56 85 87 E6 CD 9A DB D7 D9 F6 5E F2 69 BE CD 2F 89 FB 89 C2 24 97 "
            "5B 0C 59 44 B9 73 \n");
}

// File-line mode with no open NvarOutputFile returns kNvarBadArguments rather than writing
// anywhere.
TEST_F(Present, FileLineWithoutAnOpenFileIsRefused) {
  NvarSupportEntry Sku = Row("OEMSkuRule");
  const uint8_t Value[] = {1, 2, 3, 4};
  EXPECT_EQ(GenericNvarHandler(&Sku, Value, 4, kNvarModeFileLine, nullptr, 0), kNvarBadArguments);
}

// One compare case: the expected bytes are handed to the handler, and Result and Report are what
// it must return and print.
struct CompareCase {
  const char *Name;
  std::vector<uint8_t> Expected;
  int32_t Result;
  const char *Report;
};
// Test names and failure messages show the case by its name.
void PrintTo(const CompareCase &Case, std::ostream *Out) { *Out << Case.Name; }


// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class Compare : public ::testing::WithParamInterface<CompareCase>, public NvarConsole {};

// In compare mode the extra argument carries the expected bytes and their count. The report names
// the variable. On a mismatch it prints "Expecting" and "FW Returned" as byte lists, and a length
// difference is reported as a size mismatch even when the shared bytes agree.
TEST_P(Compare, ReportsAsTheValuesDiffer) {
  NvarSupportEntry Sku = Row("OEMSkuRule");
  const uint8_t Value[] = {0x78, 0x56, 0x34, 0x12};
  std::vector<uint8_t> Expected = GetParam().Expected;
  EXPECT_EQ(GenericNvarHandler(&Sku, Value, 4, kNvarModeCompare, Expected.data(), static_cast<int32_t>(Expected.size())),
            GetParam().Result);
  EXPECT_EQ(Output(), GetParam().Report);
}

// The lambda names each instance after CompareCase::Name, so each name has to be unique and usable
// as a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Compare,
    ::testing::Values(
        CompareCase{"Equal", {0x78, 0x56, 0x34, 0x12}, kNvarMatch, "\nVariable: \"OEMSkuRule\"\nData match!\n"},
        CompareCase{"OtherByte", {0x78, 0x56, 0x34, 0x13}, kNvarMismatch,
                    "\nVariable: \"OEMSkuRule\"\nData Mismatch!\n\nExpecting:78 56 34 13 \n\nFW Returned:78 56 34 12 \n"},
        CompareCase{"OtherSize", {0x78, 0x56}, kNvarMismatch,
                    "\nVariable: \"OEMSkuRule\"\nData Size Mismatch!\n\nExpecting:78 56 \n\nFW Returned:78 56 34 12 \n"}),
    [](const ::testing::TestParamInfo<CompareCase> &Info) { return std::string(Info.param.Name); });

// The text is checked against the row's value names: "true" matches True with case ignored. The
// mismatch report quotes the typed text and shows the firmware value as show mode does.
TEST_F(Present, CheckTextAgainstValueNames) {
  NvarSupportEntry Override = Row("Brenz(R) QX Region Flash Protection Override");
  const uint8_t One = 1;
  EXPECT_EQ(GenericNvarHandler(&Override, &One, 1, kNvarModeCheckText, const_cast<char *>("true"), 4), kNvarMatch);
  EXPECT_EQ(GenericNvarHandler(&Override, &One, 1, kNvarModeCheckText, const_cast<char *>("False"), 5), kNvarMismatch);
  EXPECT_NE(Output().find("Data Mismatch!\n\nExpecting: \"False\"\n\nFW Returned:True / 01\n"), std::string::npos);
}

// A row without value names never matches typed text, even text that spells out its bytes.
TEST_F(Present, CheckTextOnAPlainHexRowAlwaysMismatches) {
  NvarSupportEntry Sku = Row("OEMSkuRule");
  const uint8_t Value[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(GenericNvarHandler(&Sku, Value, 4, kNvarModeCheckText, const_cast<char *>("78 56 34 12"), 0), kNvarMismatch);
}

// The stored value is the SHA-256 of "abc". "abc" matches and "abd" does not, so the typed text is
// hashed and the digests are compared.
TEST_F(Present, CheckTextOfAHashRowComparesDigests) {
  NvarSupportEntry Password = Row("QXBxPassword");
  uint8_t Digest[32];
  Sha256Digest("abc", 3, Digest);
  EXPECT_EQ(GenericNvarHandler(&Password, Digest, 32, kNvarModeCheckText, const_cast<char *>("abc"), 0), kNvarMatch);
  EXPECT_EQ(GenericNvarHandler(&Password, Digest, 32, kNvarModeCheckText, const_cast<char *>("abd"), 0), kNvarMismatch);
  // The typed text itself never appears, only digests.
  EXPECT_EQ(Output().find("abd"), std::string::npos);
}

// Record is first filled with 0xEE so that untouched bytes stay visible. A two-byte number sets
// only the low 16 bits of Number (0xEEEE1234) and leaves Data[0] alone.
TEST_F(Present, FormatForTheCaller) {
  NvarValueRecord Record;
  memset(&Record, 0xEE, sizeof Record);
  NvarSupportEntry Port = Row("CfgSrvPort");
  const uint8_t Two[] = {0x34, 0x12};
  EXPECT_EQ(GenericNvarHandler(&Port, Two, 2, kNvarModeFormat, &Record, 0), kNvarFormatted);
  EXPECT_EQ(Record.Kind, kNvarKindNumber);
  EXPECT_EQ(Record.Length, 2);
  EXPECT_EQ(Record.Number, 0xEEEE1234u);
  EXPECT_EQ(Record.Data[0], 0xEE);

  // For a row with value names the record becomes text: the low byte of Number holds the value,
  // and Data holds the matching names, with Data[1] and Data[29] written and Data[28] zero between
  // them.
  NvarSupportEntry Override = Row("Brenz(R) QX Region Flash Protection Override");
  const uint8_t One = 1;
  EXPECT_EQ(GenericNvarHandler(&Override, &One, 1, kNvarModeFormat, &Record, 0), kNvarFormatted);
  EXPECT_EQ(Record.Kind, kNvarKindText);
  EXPECT_EQ(Record.Number & 0xFF, 1u);
  EXPECT_NE(Record.Data[29], 0);  // "True"
  EXPECT_NE(Record.Data[1], 0);   // "01"
  EXPECT_EQ(Record.Data[28], 0);

  // Text without a NUL is copied into Data with an ending NUL, which is why EXPECT_STREQ can read
  // it after the earlier 0xEE fill.
  NvarSupportEntry Host = Row("Host Name");
  const uint8_t Text[] = {'h', 'o', 's', 't'};
  EXPECT_EQ(GenericNvarHandler(&Host, Text, 4, kNvarModeFormat, &Record, 0), kNvarFormatted);
  EXPECT_EQ(Record.Kind, kNvarKindText);
  EXPECT_STREQ(reinterpret_cast<const char *>(Record.Data), "host");
}

// A null value, a zero length or a null row each return kNvarPresentedNothing. Mode 5 and format
// mode without a record return kNvarBadArguments. None of these cases prints anything.
TEST_F(Present, UnusableArgumentsAndModes) {
  NvarSupportEntry Tag = Row("OEM Tag");
  const uint8_t Value[] = {1, 2, 3, 4};
  EXPECT_EQ(GenericNvarHandler(&Tag, nullptr, 4, kNvarModeShow, nullptr, 0), kNvarPresentedNothing);
  EXPECT_EQ(GenericNvarHandler(&Tag, Value, 0, kNvarModeShow, nullptr, 0), kNvarPresentedNothing);
  EXPECT_EQ(GenericNvarHandler(nullptr, Value, 4, kNvarModeShow, nullptr, 0), kNvarPresentedNothing);
  EXPECT_EQ(GenericNvarHandler(&Tag, Value, 4, 5, nullptr, 0), kNvarBadArguments);
  EXPECT_EQ(GenericNvarHandler(&Tag, Value, 4, kNvarModeFormat, nullptr, 0), kNvarBadArguments);
  EXPECT_EQ(Output(), "");
}

// The first three GUID fields are printed little-endian (bytes 15 67 6A 8E become 8E6A6715, BC 9A
// becomes 9ABC) and the last eight bytes in order. A null GUID returns 1 and prints nothing.
TEST_F(Present, GuidTextAndCharacterClasses) {
  const uint8_t Guid[16] = {0x15, 0x67, 0x6A, 0x8E, 0xBC, 0x9A, 0x43, 0x40, 0x88, 0xEF, 0x9E, 0x39, 0xC6, 0xF6, 0x3E, 0x0F};
  EXPECT_EQ(PrintGuidText(Guid), 0);
  EXPECT_EQ(PrintGuidText(nullptr), 1);
  EXPECT_EQ(Output(), "8E6A6715-9ABC-4043-88EF-9E39C6F63E0F\n\n");
  // The hex-digit class accepts both letter cases. Codes outside 0..255, such as -1, 256 and
  // 0x1030, return 0 like any other non-digit.
  for (int Code : {'0', '9', 'a', 'f', 'A', 'F'}) EXPECT_NE(IsCharClass(Code, kCharClassHexDigit), 0) << Code;
  for (int Code : {int{'g'}, int{'G'}, int{':'}, int{'-'}, -1, 256, 0x1030}) EXPECT_EQ(IsCharClass(Code, kCharClassHexDigit), 0) << Code;
  uint8_t Digest[32];
  // NvarValueSha256 returns -5 when either the input or the output pointer is null.
  EXPECT_EQ(NvarValueSha256(nullptr, 1, Digest), -5);
  EXPECT_EQ(NvarValueSha256(Guid, 16, nullptr), -5);
}

}  // namespace
