// Variable access against the simulated engine: the result mappings of the file messages, the
// write and commit cycle, and the bounds the exchanges keep.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

#include "engine/nvar_messages.h"
#include "tests/engine/nvar_board.h"

namespace {

// The engine path named in the "OEM Tag" row's requests; the attribute request carries it as a
// NUL-terminated string starting at byte 4.
constexpr char kRules[] = "/home/policy/cfgmgr/cfg_rules";

// One engine fault. Engine is the status the simulated engine gives for the rules file, Read is
// what ReadNvarFile returns and stores, and Attribute is what both GetNvarAttribute and
// SetNvarFile return.
struct StatusCase {
  const char *Label;
  int Engine;
  ToolStatus Read;
  ToolStatus Attribute;
};
// Test names and failure messages show the case by its name.
void PrintTo(const StatusCase &Case, std::ostream *Out) { *Out << Case.Label; }

// The parameter interface first: the sanitizer's type check wants it near the start of a large fixture.
class EngineStatuses : public ::testing::WithParamInterface<StatusCase>, public NvarBoard {};

TEST_P(EngineStatuses, MapToTheirResults) {
  // Appends "fault_file_status = <rules path>, <code>" under the board's [engine] section, so
  // exchanges on the rules file answer with that code.
  PowerOn(std::string("fault_file_status = ") + kRules + ", " + std::to_string(GetParam().Engine) + "\n");
  NvarSupportEntry Tag = Row("OEM Tag");
  uint8_t Reply[kNvarReplyCapacity] = {};
  uint16_t Size = 0;
  // Status starts at -1 so the check proves that ReadNvarFile stored the result rather than
  // leaving the variable untouched.
  int32_t Status = -1;
  EXPECT_EQ(ReadNvarFile(&Tag, 0, Reply, sizeof Reply, &Size, &Status, 1), GetParam().Read);
  EXPECT_EQ(Status, GetParam().Read);
  uint8_t Attribute[kMcaAttributeReplySize];
  EXPECT_EQ(GetNvarAttribute(&Tag, Attribute), GetParam().Attribute);
  // A write stops at its attribute query.
  const uint8_t Value[4] = {1, 2, 3, 4};
  // SetNvarFile queries the attributes first and returns that failure, and the write counter shows
  // that no write reached the engine.
  EXPECT_EQ(SetNvarFile(&Tag, 0, Value, 4, &Status), GetParam().Attribute);
  EXPECT_EQ(Files().counters().writes, 0u);
}

// The read path gives each engine code its own result, 529 for an unknown one, while the attribute
// path folds 5, 22 and 99 together into 41.
INSTANTIATE_TEST_SUITE_P(
    Faults, EngineStatuses,
    ::testing::Values(StatusCase{"NoAccess", 2, 508, 508}, StatusCase{"NotFound", 3, 509, 509},
                      StatusCase{"ReadFailed", 5, 511, 41}, StatusCase{"NoAttributes", 7, 513, 513},
                      StatusCase{"BadParameter", 11, 517, 517}, StatusCase{"NoPermission", 22, 528, 41},
                      StatusCase{"Unknown", 99, 529, 41}),
    [](const ::testing::TestParamInfo<StatusCase> &Info) { return std::string(Info.param.Label); });

TEST(NvarMessages, MappingsOfSetAndCommit) {
  const struct {
    int32_t Engine;
    ToolStatus Set;
  } SetCases[] = {{0, 0}, {2, 508}, {3, 509}, {5, 511}, {7, 513}, {11, 517}, {22, 529}, {kEngineNoValidReply, 529}};
  for (const auto &C : SetCases) EXPECT_EQ(MapNvarSetStatus(C.Engine), C.Set) << C.Engine;
  int32_t Reset = 0;
  // Commit codes 0 and 1 both succeed and only 1 sets Reset; other codes map to failures, such as
  // 514 for 8.
  EXPECT_EQ(MapNvarCommitStatus(0, &Reset), 0);
  EXPECT_EQ(Reset, 0);
  EXPECT_EQ(MapNvarCommitStatus(1, &Reset), 0);
  EXPECT_EQ(Reset, 1);
  EXPECT_EQ(MapNvarCommitStatus(8, &Reset), 514);
  EXPECT_EQ(MapNvarCommitStatus(10, &Reset), 516);
  EXPECT_EQ(MapNvarCommitStatus(41, &Reset), 529);
}

TEST(NvarMessages, RequestsByteByByte) {
  NvarSupportEntry Tag = {};
  ASSERT_EQ(FindNvarEntry("OEM Tag", "", &Tag), 0);
  uint8_t Request[kMcaFileRequestSize + 32];
  // The attribute request is 69 bytes: a 4-byte header, the path from byte 4 with zeros after its
  // terminator, and byte 68 set to 1, so the path field spans bytes 4 to 67.
  ASSERT_EQ(BuildNvarAttributeRequest(&Tag, Request), 69u);
  EXPECT_EQ(std::vector<uint8_t>(Request, Request + 4), (std::vector<uint8_t>{0x0A, 0x01, 0, 0}));
  EXPECT_STREQ(reinterpret_cast<char *>(Request + 4), kRules);
  EXPECT_EQ(Request[4 + strlen(kRules) + 1], 0);
  EXPECT_EQ(Request[68], 1);

  // The read request has the same header with second byte 2, plus 9 row-dependent bytes at 68 to
  // 76. The password row's bytes differ from the tag's, including a last byte of 1.
  ASSERT_EQ(BuildNvarReadRequest(&Tag, 0, Request), 77u);
  EXPECT_EQ(std::vector<uint8_t>(Request, Request + 4), (std::vector<uint8_t>{0x0A, 0x02, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(Request + 68, Request + 77), (std::vector<uint8_t>{0x04, 0x02, 0, 0, 12, 0, 0, 0, 0}));

  NvarSupportEntry Password = {};
  ASSERT_EQ(FindNvarEntry("QXBxPassword", "", &Password), 0);
  BuildNvarReadRequest(&Password, 0, Request);
  EXPECT_EQ(std::vector<uint8_t>(Request + 68, Request + 77), (std::vector<uint8_t>{0, 0, 0, 0, 32, 0, 0, 0, 1}));

  const uint8_t Value[4] = {0x78, 0x56, 0x34, 0x12};
  // NvarSetDataSize decides how many data bytes the set request carries: 12 for the tag with a
  // 4-byte value, the full 32 for the key row, and only the value's 5 for HostName.
  ASSERT_EQ(NvarSetDataSize(&Tag, 4, 768), 12u);
  BuildNvarSetRequest(&Tag, 0, Value, 4, 12, Request);
  EXPECT_EQ(std::vector<uint8_t>(Request, Request + 4), (std::vector<uint8_t>{0x0A, 0x03, 0, 0}));
  // The set request repeats the read request's 9 bytes at 68, then further bytes, with the value's
  // four bytes at 85 to 88 in the order they were given.
  EXPECT_EQ(std::vector<uint8_t>(Request + 68, Request + 89),
            (std::vector<uint8_t>{0x04, 0x02, 0, 0, 12, 0, 0, 0, 0, 43, 0, 0, 0, 0, 0, 0, 4, 0x78, 0x56, 0x34, 0x12}));

  // A row written whole takes the file's size; what the value does not cover stays zero.
  NvarSupportEntry Vexil = {};
  ASSERT_EQ(FindNvarEntry("Vexil Encryption Key", "", &Vexil), 0);
  ASSERT_EQ(NvarSetDataSize(&Vexil, 4, 32), 32u);
  // Filling the buffer with 0xEE first shows which bytes BuildNvarSetRequest writes. The data
  // field runs from 77 to 108, which is 32 bytes, and everything after the 4-byte value is zeroed
  // rather than left at 0xEE.
  memset(Request, 0xEE, sizeof Request);
  BuildNvarSetRequest(&Vexil, 0, Value, 4, 32, Request);
  EXPECT_EQ(Request[76], 1);
  EXPECT_EQ(Request[77], 0x78);
  EXPECT_EQ(Request[81], 0);
  EXPECT_EQ(Request[108], 0);
  NvarSupportEntry Host = {};
  ASSERT_EQ(FindNvarEntry("HostName", "", &Host), 0);
  EXPECT_EQ(NvarSetDataSize(&Host, 5, 256), 5u);

  // A commit request is the 4-byte header alone.
  EXPECT_EQ(BuildNvarCommitRequest(Request), 4u);
  EXPECT_EQ(std::vector<uint8_t>(Request, Request + 4), (std::vector<uint8_t>{0x0A, 0x04, 0, 0}));

  const uint8_t Reply[4] = {0x0A, 0x82, 0, 5};
  // NvarReplyStatus takes the status from the fourth byte only when the second byte is the reply
  // code of the given command: 0x82 answers a read but not a set, and an echoed 0x02 answers
  // nothing.
  EXPECT_EQ(NvarReplyStatus(Reply, kMcaReadFile), 5);
  EXPECT_EQ(NvarReplyStatus(Reply, kMcaSetFile), kEngineNoValidReply);
  const uint8_t NotAnswer[4] = {0x0A, 0x02, 0, 0};
  EXPECT_EQ(NvarReplyStatus(NotAnswer, kMcaReadFile), kEngineNoValidReply);
}

TEST_F(NvarBoard, WrittenValuesAreReadBackAndCommittedOnce) {
  PowerOn();
  const uint8_t Value[4] = {0x78, 0x56, 0x34, 0x12};
  // The lowercase underscore name finds the same row as "OEM Tag".
  ASSERT_EQ(WriteNvarByName("oem_tag", Value, 4), 0);
  NvarValueRecord Record = {};
  ASSERT_EQ(ReadNvarWithHandler("OEM Tag", &Record, kNvarModeFormat, 1), 0);
  // The value bytes 78 56 34 12 read back as the little-endian number 0x12345678.
  EXPECT_EQ(Record.Number, 0x12345678u);
  int32_t Reset = 0;
  EXPECT_EQ(CommitNvars(&Reset), 0);
  EXPECT_EQ(Reset, 0);
  // A second commit right after the first returns 514, the code that MapNvarCommitStatus gives for
  // engine status 8.
  EXPECT_EQ(CommitNvars(&Reset), 514);
}

TEST_F(NvarBoard, WritesOutsideTheLimitsNeverReachTheEngine) {
  PowerOn();
  std::vector<uint8_t> Big(513, 1);
  // Both an empty value and a 513-byte one return 3 without any engine exchange.
  EXPECT_EQ(WriteNvarByName("OEM Tag", Big.data(), 0), 3);
  EXPECT_EQ(WriteNvarByName("OEM Tag", Big.data(), 513), 3);
  // An engine file larger than a value can be: refused before the write is sent.
  WriteEngineFile("/home/corvel/vexil_hash", std::vector<uint8_t>(600, 0xAB));
  // One attribute query reports the file's 600 bytes, and the write is refused with 519 before any
  // write request is sent.
  EXPECT_EQ(WriteNvarByName("Vexil Encryption Key", Big.data(), 32), 519);
  EXPECT_EQ(Files().counters().writes, 0u);
  EXPECT_EQ(Files().counters().attribute_queries, 1u);
}

TEST_F(NvarBoard, ShortWholeFileWriteZeroFillsTheRest) {
  PowerOn();
  // The key row's file is 32 bytes of 0xAB; after a 4-byte whole-file write, bytes 4 to 31 read
  // back as zero, not 0xAB.
  WriteEngineFile("/home/corvel/vexil_hash", std::vector<uint8_t>(32, 0xAB));
  const uint8_t Value[4] = {1, 2, 3, 4};
  ASSERT_EQ(WriteNvarByName("Vexil Encryption Key", Value, 4), 0);
  uint8_t Back[32];
  ASSERT_EQ(ReadNvarValue("Vexil Encryption Key", Back, sizeof Back), 0);
  EXPECT_EQ(std::vector<uint8_t>(Back, Back + 6), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(Back[31], 0);
}

TEST_F(NvarBoard, RuleReplyWithoutItsWholeRecordIsAGeneralError) {
  PowerOn();
  // A 520-byte file with byte 516 set to 43 gives a rule record that ends early. The read fails
  // with 529 and resets Size from 0xFFFF to 0.
  std::vector<uint8_t> Short(520, 0);
  Short[516] = 43;
  WriteEngineFile(kRules, Short);
  NvarSupportEntry Tag = Row("OEM Tag");
  uint8_t Reply[kNvarReplyCapacity];
  uint16_t Size = 0xFFFF;
  int32_t Status = 0;
  EXPECT_EQ(ReadNvarFile(&Tag, 0, Reply, sizeof Reply, &Size, &Status, 1), 529);
  EXPECT_EQ(Size, 0u);
  // The engine refuses the write beyond its file with 11.
  const uint8_t Value[4] = {1, 2, 3, 4};
  // 517 is the code that MapNvarSetStatus gives for engine status 11.
  EXPECT_EQ(SetNvarFile(&Tag, 0, Value, 4, &Status), 517);
}

TEST_F(NvarBoard, EmptyAttributeReplyIsACommunicationError) {
  // The fault key makes attribute queries get an empty reply, which maps to 397 with its console
  // message; the read and the commit fail as well.
  PowerOn("fault_empty_reply = 1\n");
  NvarSupportEntry Tag = Row("OEM Tag");
  uint8_t Attribute[kMcaAttributeReplySize];
  EXPECT_EQ(GetNvarAttribute(&Tag, Attribute), 397);
  EXPECT_NE(Output().find("\nError 397: There was a communications error between KIV and the QX."), std::string::npos);
  uint8_t Reply[kNvarReplyCapacity];
  uint16_t Size = 0;
  int32_t Status = 0;
  EXPECT_NE(ReadNvarFile(&Tag, 0, Reply, sizeof Reply, &Size, &Status, 1), 0);
  int32_t Reset = 0;
  EXPECT_NE(CommitNvars(&Reset), 0);
}

TEST_F(NvarBoard, RuleOfAnotherSlotPresentsNothingAndShortRuleFails) {
  PowerOn();
  // With 42 instead of 43 at offset 516, the record presents nothing and the call still returns 0.
  // With 43 and a data size of 2, the record is too short for the row's 4 bytes, so the call fails
  // with 57.
  PatchEngineFile(kRules, 516, {42, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4});
  int32_t Unused = 0;
  EXPECT_EQ(ReadNvarWithHandler("OEM Tag", &Unused, kNvarModeShow, 1), 0);
  EXPECT_EQ(Output().find("Value:"), std::string::npos);
  PatchEngineFile(kRules, 516, {43, 0, 0, 0, 0, 0, 0, 2, 1, 2, 3, 4});
  EXPECT_EQ(ReadNvarWithHandler("OEM Tag", &Unused, kNvarModeShow, 1), 57);
  EXPECT_NE(Output().find("Unexpected variable data size 2 expected size at least 4\n"), std::string::npos);
}

TEST_F(NvarBoard, ProfileIsFoundFromTheTwoOtherWords) {
  PowerOn();
  WriteEngineFile("/home/secureboot/bootpoltype", std::vector<uint8_t>{0x03, 0});
  WriteEngineFile("/home/secureboot/bootpolres", {0x08, 0});
  WriteEngineFile("/home/secureboot/enfpolicy", {0x01, 0});
  int32_t Unused = 0;
  // The profile is shown from three engine files, each read once, as the reads counter of 3
  // confirms.
  EXPECT_EQ(ReadNvarWithHandler("Kestrum Profile Configuration", &Unused, kNvarModeShow, 1), 0);
  EXPECT_NE(Output().find("Value: VME\n\n"), std::string::npos) << Output();
  EXPECT_EQ(Files().counters().reads, 3u);
}

TEST_F(NvarBoard, ProfileFailsWhenAnotherWordCannotBeRead) {
  // Failing the enfpolicy file alone fails the whole profile read with 57 and error 10.
  PowerOn("fault_file_status = /home/secureboot/enfpolicy, 2\n");
  int32_t Unused = 0;
  EXPECT_EQ(ReadNvarWithHandler("Kestrum Profile Configuration", &Unused, kNvarModeShow, 1), 57);
  EXPECT_NE(Output().find("\nError 10: Failed getting variable \"Kestrum Profile Configuration\" value"),
            std::string::npos)
      << Output();
}

TEST_F(NvarBoard, PasswordNeverReachesTheEngineStateOrTheTrace) {
  PowerOn("trace = 1\n");
  const std::string Password = "Cl3ar-Pa55word";
  // The plain text is written, but only its SHA-256 digest is read back.
  ASSERT_EQ(WriteNvarByName("QXBxPassword", reinterpret_cast<const uint8_t *>(Password.data()),
                            static_cast<uint16_t>(Password.size())),
            0);
  uint8_t Digest[32];
  ASSERT_EQ(ReadNvarValue("QXBxPassword", Digest, sizeof Digest), 0);
  uint8_t Expected[32];
  Sha256Digest(Password.data(), static_cast<uint32_t>(Password.size()), Expected);
  EXPECT_EQ(memcmp(Digest, Expected, 32), 0);
  // Save writes the board's state into BoardDir. The scan then checks every regular file there,
  // the trace file included, for the plain text.
  Board.Save();
  for (const auto &Entry : std::filesystem::recursive_directory_iterator(BoardDir)) {
    if (!Entry.is_regular_file()) continue;
    std::ifstream In(Entry.path(), std::ios::binary);
    const std::string Content((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Content.find(Password), std::string::npos) << Entry.path();
  }
  EXPECT_TRUE(std::filesystem::exists(BoardDir + "/zubi-trace.txt"));
  EXPECT_EQ(Output().find(Password), std::string::npos);
}

}  // namespace

namespace {

TEST_F(NvarBoard, CheckComparesBytesOrText) {
  PowerOn();
  PatchEngineFile(kRules, 516, {43, 0, 0, 0, 0, 0, 0, 4, 0x78, 0x56, 0x34, 0x12});
  const uint8_t Same[4] = {0x78, 0x56, 0x34, 0x12};
  // CheckNvarValue returns 0 and prints "passed" when the bytes match; one differing byte gives
  // 344 with a warning.
  EXPECT_EQ(CheckNvarValue("OEM Tag", Same, 4, 0, 0), 0);
  EXPECT_NE(Output().find("Checking variable \"OEM Tag\" passed\n"), std::string::npos);
  const uint8_t Other[4] = {0x78, 0x56, 0x34, 0x13};
  EXPECT_EQ(CheckNvarValue("OEM Tag", Other, 4, 0, 1), 344);
  EXPECT_NE(Output().find("\nWarning 344: Checking variable \"OEM Tag\" failed.\n"), std::string::npos) << Output();
  // With the fourth argument set to 1, the expected value is passed as the text "false". An
  // unknown row name gives 57.
  EXPECT_EQ(CheckNvarValue("Brenz(R) QX Region Flash Protection Override", "false", 0, 1, 0), 0);
  EXPECT_EQ(CheckNvarValue("Nonesuch", "x", 0, 1, 0), 57);
}

TEST(NvarHints, ListNamesOrTheKindOfInput) {
  NvarSupportEntry Row = {};
  ASSERT_EQ(FindNvarEntry("LAN Power Well", "", &Row), 0);
  char *List = nullptr;
  uint32_t Count = 0;
  char Hint[40];
  // GetNvarValueHints allocates List as Count entries of sizeof Hint bytes each, so entry 3 starts
  // at byte 120; the caller releases it with free.
  ASSERT_EQ(GetNvarValueHints(&Row, &List, &Count, sizeof Hint, Hint), 0);
  EXPECT_EQ(Count, 8u);
  EXPECT_STREQ(List + 3 * sizeof Hint, "SLP_LAN#(MGPIO3)");
  // Hint receives its own text: "Core Well" here, and a zero GUID in text form for the hex row.
  EXPECT_STREQ(Hint, "Core Well");
  free(List);
  Row = {};
  ASSERT_EQ(FindNvarEntry("Firmware Update OEM ID", "", &Row), 0);
  ASSERT_EQ(GetNvarValueHints(&Row, &List, &Count, sizeof Hint, Hint), 0);
  // This row lists no names, so it gives one entry naming its kind of input.
  EXPECT_EQ(Count, 1u);
  EXPECT_STREQ(List, "Hex");
  EXPECT_STREQ(Hint, "00000000-0000-0000-0000-000000000000");
  free(List);
}

}  // namespace
