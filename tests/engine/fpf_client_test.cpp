// The fuse client against the simulated engine: lookups and lists, the value display of each
// handler kind, comparisons, the read and commit statuses and the replies that cannot be trusted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/fpf_client.h"
#include "flash/global_context.h"
#include "runtime/console.h"
#include "tests/engine/nvar_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Counts non-overlapping matches, since each search resumes just past the end of the previous
// match: "aaaa" holds "aa" twice, not three times.
size_t Occurrences(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size())) ++Count;
  return Count;
}

// Fixture that lays out the engine's file system, with its fuse files and manufacturing flag,
// before powering the simulated board on.
class FpfBoard : public NvarBoard {
 protected:
  // Fuses burnt with the given values, and the engine's manufacturing ended or not, before the
  // board powers on.
  void PowerOnWithFuses(const std::map<std::string, Bytes> &Burnt, bool EndOfManufacturing = false,
                        const std::string &EngineKeys = "") {
    // The fuse values live as one file each under /fpf, and the names of the burnt ones are listed
    // in a sibling file Root + ".fuses".
    const std::string Root = Capture.Directory + "/board/engine-fs";
    std::filesystem::create_directories(Root + "/fpf");
    std::filesystem::create_directories(Root + "/home/mca");
    // One name per line; each value goes in binary to its own file, which the temporary stream
    // closes at the end of the statement.
    std::ofstream Names(Root + ".fuses");
    for (const auto &[Name, Value] : Burnt) {
      Names << Name << "\n";
      std::ofstream(Root + "/fpf/" + Name, std::ios::binary)
          .write(reinterpret_cast<const char *>(Value.data()), static_cast<std::streamsize>(Value.size()));
    }
    // The name list is closed so that its contents are written out before the engine starts and
    // reads it.
    Names.close();
    // The end-of-manufacturing state is a single byte, 1 or 0, in the engine's home directory.
    std::ofstream(Root + "/home/mca/eom", std::ios::binary) << static_cast<char>(EndOfManufacturing ? 1 : 0);
    // EngineKeys carries the board keys, such as the fault keys the tests below use to make reads
    // or commits fail.
    PowerOn(EngineKeys);
  }
  // Copies a table row by name, by default among the readable and commitable rows; an unknown name
  // fails the test but still returns a zeroed entry.
  static FpfEntry Row(const char *Name, uint8_t OperationMask = kFpfRead | kFpfCommitable, uint8_t Exclusion = 0) {
    FpfEntry Copy = {};
    EXPECT_EQ(FindFpfEntry(Name, &Copy, OperationMask, Exclusion), 0) << Name;
    return Copy;
  }
  // What the call printed from the value line on.
  std::string ValueLine() const {
    const std::string Text = Output();
    // Without a value line the result is empty, so a case that expects a value then fails on the
    // comparison.
    const size_t At = Text.find("Value: ");
    return At == std::string::npos ? "" : Text.substr(At);
  }
};

TEST(FpfTableTest, RowsListsAndValueNames) {
  // The table ends in a sentinel row, which the loop below leaves out.
  EXPECT_STREQ(FpfTable[kFpfTableRows - 1].FuseFileId, kFpfEndFileId);
  EXPECT_STREQ(FpfTable[kFpfTableRows - 1].Name, "End_Of_FPF_List");
  std::set<std::string> Names;
  // Index + 1 < kFpfTableRows stops before the sentinel row.
  for (uint32_t Index = 0; Index + 1 < kFpfTableRows; ++Index) {
    const FpfEntry &Entry = FpfTable[Index];
    // Each row name must be unique; insert reports false for a second copy.
    EXPECT_TRUE(Names.insert(Entry.Name).second) << Entry.Name;
    EXPECT_LT(strlen(Entry.FuseFileId), 64u) << Entry.Name;
    // Rows without value names are shown in a form other than by name.
    if (Entry.ValueNames == nullptr) continue;
    uint32_t Length = 0;
    while (Entry.ValueNames[Length] < kFpfValueNameEnd) ++Length;
    // Each value-name list is counted up to its first entry that is not below kFpfValueNameEnd,
    // and it must hold at least one entry before it.
    EXPECT_GT(Length, 0u) << Entry.Name;
  }
  // These pin the commit codes of three rows; row 17 is also the row that RetrievePostProcess
  // refuses in display mode further down.
  EXPECT_EQ(FpfTable[17].CommitCode, 15u);
  EXPECT_EQ(FpfTable[11].CommitCode, 1u);
  EXPECT_EQ(FpfTable[16].CommitCode, 0u);
  EXPECT_STREQ(FpfValueNameTable[33].Name, "Enabled");
  EXPECT_EQ(FpfValueNameTable[33].Value, 1);
  EXPECT_STREQ(FpfValueNameTable[45].Name, "Restricted");
  EXPECT_STREQ(FpfValueNameTable[46].Name, "");
}

// Short names match without regard to case ("kestrum", "VYR" and "vyr" all succeed), while
// Operations and Exclusion filter the rows: exclusion 32 drops the SVN row, as in the compare list
// below, and "All" is found only under operations 6.
TEST(FpfTableTest, LookupByNameShortNameAndMasks) {
  struct Case {
    const char *Name;
    uint8_t Operations, Exclusion;
    ToolStatus Status;
    // Null when the lookup is expected to fail, so no row is checked.
    const char *Found;
  } Cases[] = {
      {"kestrum", 3, 16, 0, "Kestrum Profile Configuration"},
      {"VYR", 3, 16, 0, "Enable Brenz (R) Veyra"},
      {"vyr", 6, 0, 0, "Enable Brenz (R) Veyra"},
      {"Kestrum Module SVN", 3, 16, 0, "Kestrum Module SVN"},
      {"Kestrum Module SVN", 3, 32, 73, nullptr},
      {"CPU Debugging", 6, 0, 73, nullptr},
      {"all", 6, 0, 0, "All"},
      {"All", 3, 16, 73, nullptr},
      {"End_Of_FPF_List", 15, 0, 73, nullptr},
      {"", 3, 0, 73, nullptr},  // an empty name is no short name of the rows that have none
  };
  // Only a successful lookup has its copied row compared by name.
  for (const Case &C : Cases) {
    FpfEntry Found = {};
    EXPECT_EQ(FindFpfEntry(C.Name, &Found, C.Operations, C.Exclusion), C.Status) << C.Name;
    if (C.Found != nullptr) {
      EXPECT_STREQ(Found.Name, C.Found) << C.Name;
    }
  }
  FpfEntry Found = {};
  // A null name or a null output gives status 3.
  EXPECT_EQ(FindFpfEntry(nullptr, &Found, 3, 0), 3);
  EXPECT_EQ(FindFpfEntry("VYR", nullptr, 3, 0), 3);
}

TEST_F(NvarConsole, TheListsShowTheFusesOfEachOperation) {
  // Lists every row under operations 3: a header, then each name in table order, with its short
  // name in parentheses when it has one.
  EXPECT_EQ(DisplaySupportedFpfs(3, 0), 0);
  const std::string All = Output();
  // rfind at position 0 checks only that the output begins with the header and the first two rows.
  EXPECT_EQ(All.rfind("    FPF Name   \n   --------------------------------- \n"
                      "   \"Kestrum Profile Configuration\" (\"Kestrum\")\n"
                      "   \"Force Kestrum ACM Enabled\" \n",
                      0),
            0u)
      << All;
  EXPECT_NE(All.find("   \"Enable Brenz (R) Veyra\" (\"VYR\")\n   \"Kestrum Module SVN\" \n"), std::string::npos);
  EXPECT_NE(All.find("   \"Vexil Encryption Key\" \n"), std::string::npos);
  // "All" is not listed under operations 3, matching the failed lookup above.
  EXPECT_EQ(All.find("\"All\""), std::string::npos);
  // Each listed row begins with a newline, three blanks and a quote, so this counts the rows.
  EXPECT_EQ(Occurrences(All, "\n   \""), 17u);
}

TEST_F(NvarConsole, TheCompareListLeavesOutTheVersionFuses) {
  // Exclusion 32 drops the version rows, which brings the count down from 17 to 14.
  EXPECT_EQ(DisplaySupportedFpfs(3, 32), 0);
  const std::string Compared = Output();
  EXPECT_EQ(Compared.find("SVN"), std::string::npos) << Compared;
  EXPECT_NE(Compared.find("   \"OEM Credential\" \n"), std::string::npos) << Compared;
  EXPECT_EQ(Occurrences(Compared, "\n   \""), 14u);
}

struct DisplayCase {
  const char *Label;
  const char *Fuse;
  std::map<std::string, Bytes> Burnt;
  const char *Shown;  // from "Value: " on
};

// Names each case by its label in test listings and failure messages.
void PrintTo(const DisplayCase &C, std::ostream *Out) { *Out << C.Label; }

class FpfDisplay : public ::testing::WithParamInterface<DisplayCase>, public FpfBoard {};

TEST_P(FpfDisplay, ShowsTheValueInItsForm) {
  const DisplayCase &C = GetParam();
  PowerOnWithFuses(C.Burnt);
  // Looked up with the default read and commitable mask.
  const FpfEntry Fuse = Row(C.Fuse);
  EXPECT_EQ(DisplayFpfValue(&Fuse), 0) << Output();
  EXPECT_EQ(ValueLine(), C.Shown) << Output();
  // The header line quotes the row's full name, not the name the test asked for.
  EXPECT_NE(Output().find(std::string("\n FPF: \"") + Fuse.Name + "\"\n"), std::string::npos) << Output();
}

// Worked values: "CPU Debugging" shows Enabled / 00 when bit 1 of SbPolicies is clear (0xFD); 0x34
// 0x12 is printed in byte order and then as the little-endian word 0x1234; 0x80 0x02 is the word
// 0x0280, whose four bits from bit 6 up give 0x0A; Enf1 = 1 and Enf0 = 0 combine to 2, shown by
// the name Diagnostics; and a 32-byte value is dumped 16 bytes per line, with offsets.
INSTANTIATE_TEST_SUITE_P(
    Forms, FpfDisplay,
    ::testing::Values(
        DisplayCase{"BitEnabledWhenZero", "CPU Debugging", {{"SbPolicies", {0xFD, 0xFF}}}, "Value: Enabled / 00\n\n"},
        DisplayCase{"BitEnabledWhenOne", "VYR", {{"VyrEnabled", {0x01}}}, "Value: Enabled / 01\n\n"},
        DisplayCase{"BitDisabled", "Measured Boot Enabled", {{"SbPolicies", {0xEF, 0xFF}}},
                    "Value: Disabled / 00\n\n"},
        // Each policy bit alone differs from its neighbours, so only its own position shows it.
        DisplayCase{"PolicyBit0", "Force Kestrum ACM Enabled", {{"SbPolicies", {0x01, 0x00}}},
                    "Value: Enabled / 01\n\n"},
        DisplayCase{"PolicyBit2", "BSP Initialization", {{"SbPolicies", {0xFB, 0xFF}}}, "Value: Enabled / 00\n\n"},
        DisplayCase{"PolicyBit3", "Protect BIOS Environment Enabled", {{"SbPolicies", {0x08, 0x00}}},
                    "Value: Enabled / 01\n\n"},
        DisplayCase{"PolicyBit5", "Verified Boot Enabled", {{"SbPolicies", {0xDF, 0xFF}}},
                    "Value: Disabled / 00\n\n"},
        DisplayCase{"WordBytes", "Kestrum", {{"SbPolicies", {0x34, 0x12}}}, "Value: 34 12 (0x1234)\n\n"},
        DisplayCase{"NibbleAcrossTheWord", "Key Manifest ID", {{"SbPolicies", {0x80, 0x02}}}, "Value: 0x0A\n\n"},
        DisplayCase{"NibbleOfTheFirstByte", "Kestrum Module SVN", {{"SbAcmSvn", {0x05}}}, "Value: 0x05\n\n"},
        DisplayCase{"OneBitWithoutNames", "Error Enforcement Policy 1", {{"Enf1", {0x01}}}, "Value: 01\n\n"},
        DisplayCase{"PolicyOfTwoFuses", "Error Enforcement Policy", {{"Enf0", {0x00}}, {"Enf1", {0x01}}},
                    "Value: Diagnostics / 02\n\n"},
        DisplayCase{"LongValueAsDump", "OEM Credential", {{"OemCred", Bytes(32, 0xA5)}},
                    "Value: \n  ------    ----------------------------------------------- \n"
                    "  0x0000 :  A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5: ................ \n"
                    "  0x0010 :  A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5: ................ \n\n\n"}));

struct CompareCase {
  const char *Label;
  const char *Fuse;
  Bytes Value;
  // The user's text for the comparison, in hex when it starts with 0x.
  const char *Text;
  ToolStatus Status;
  const char *Shown;  // a part of the report, or empty when nothing is shown
};

void PrintTo(const CompareCase &C, std::ostream *Out) { *Out << C.Label; }

class FpfCompare : public ::testing::WithParamInterface<CompareCase>, public FpfBoard {};

// Every case burns its Value into SbPolicies, the fuse file behind both compared rows.
TEST_P(FpfCompare, ComparesTheUserBytesWithTheFuse) {
  const CompareCase &C = GetParam();
  PowerOnWithFuses({{"SbPolicies", C.Value}});
  const FpfEntry Fuse = Row(C.Fuse);
  EXPECT_EQ(CompareFpf(&Fuse, C.Text), C.Status) << Output();
  // An empty Shown means the comparison fails before reporting, so not even the "FPF:" header may
  // appear.
  if (C.Shown[0] != '\0') {
    EXPECT_NE(Output().find(C.Shown), std::string::npos) << Output();
  } else {
    EXPECT_EQ(Output().find("FPF:"), std::string::npos) << Output();
  }
}

// 1026 characters, which is too long to be accepted as the user's value (status 2).
const std::string kTooLong = std::string(1026, 'A');

// "CPU Debugging" reads bit 1, so 0x01 gives 0 and matches "0", while 0x02 gives 1 and is reported
// as Expecting 00, FW Returned 01. "0x12" is zero-extended to 12 00 for the two-byte fuse. In
// "0x123" the odd first digit forms a byte by itself, so the bytes are 01 23. Three bytes against
// a two-byte fuse is a size mismatch.
INSTANTIATE_TEST_SUITE_P(
    Cases, FpfCompare,
    ::testing::Values(
        CompareCase{"FieldEqual", "CPU Debugging", {0x01, 0x00}, "0", 0, "Data match!\n"},
        CompareCase{"FieldDiffers", "CPU Debugging", {0x02, 0x00}, "0", 71,
                    "Data Mismatch!\n\nExpecting:\n00 \n\nFW Returned:\n01 \n"},
        CompareCase{"ShortValueZeroExtended", "Kestrum", {0x12, 0x00}, "0x12", 0, "Data match!\n"},
        CompareCase{"ShortValueDiffers", "Kestrum", {0x12, 0x01}, "0x12", 71, "Data Mismatch!\n"},
        CompareCase{"OddDigitsFirstAlone", "Kestrum", {0x01, 0x23}, "0x123", 0, "Data match!\n"},
        CompareCase{"LongerThanTheFuse", "Kestrum", {0x12, 0x34}, "0x123456", 71,
                    "Data Size Mismatch!\n\nExpecting:12 34 56 \n\nFW Returned:12 34 \n"},
        CompareCase{"NoDigits", "Kestrum", {0x00, 0x00}, "0x", 3, ""},
        CompareCase{"NotHex", "Kestrum", {0x00, 0x00}, "0x1G", 2, ""},
        CompareCase{"MoreThanAReply", "Kestrum", {0x00, 0x00}, kTooLong.c_str(), 2, ""}));

TEST_F(FpfBoard, AMatchIsShownInVerboseModeOnly) {
  PowerOnWithFuses({{"SbPolicies", {0x00, 0x00}}});
  // Verbose output is turned off after power-on, so only the comparison's own output is captured.
  SetVerboseOutput(0);
  const FpfEntry Fuse = Row("CPU Debugging");
  EXPECT_EQ(CompareFpf(&Fuse, "0"), 0);
  // A match with verbose output off prints nothing at all.
  EXPECT_EQ(Output(), "");
}

TEST_F(FpfBoard, ReadsOfFusesNotBurntOrFailing) {
  // The fault key makes the read of OemCred fail with file status 5, while VyrEnabled is left
  // unburnt.
  PowerOnWithFuses({{"OemCred", Bytes(32, 0)}}, false, "fault_file_status = /fpf/OemCred, 5\n");
  const FpfEntry Vyr = Row("VYR");
  // A fuse that was never burnt gives 74, and a failed read gives 72.
  EXPECT_EQ(DisplayFpfValue(&Vyr), 74);
  const FpfEntry Credential = Row("OEM Credential");
  EXPECT_EQ(DisplayFpfValue(&Credential), 72);
  // Neither failure prints a value line.
  EXPECT_EQ(Output().find("Value"), std::string::npos) << Output();
  // The sentinel row and a null row are both refused with status 3.
  EXPECT_EQ(DisplayFpfValue(&FpfTable[kFpfTableRows - 1]), 3);
  EXPECT_EQ(DisplayFpfValue(nullptr), 3);
}

TEST_F(FpfBoard, AReplyClaimingMoreBitsThanItCarriesIsNeverShown) {
  // The fault key makes each reply claim 4000 bits, far more than its bytes hold.
  PowerOnWithFuses({{"VyrEnabled", {0x01}}, {"OemCred", Bytes(32, 0x11)}}, false, "fault_fpf_bits = 4000\n");
  const FpfEntry Credential = Row("OEM Credential");
  // Display and compare both refuse such a reply with 72 and show nothing from it.
  EXPECT_EQ(DisplayFpfValue(&Credential), 72);
  const FpfEntry Vyr = Row("VYR");
  EXPECT_EQ(CompareFpf(&Vyr, "1"), 72);
  EXPECT_EQ(Output().find("FPF:"), std::string::npos) << Output();
}

TEST_F(FpfBoard, TheReadRequestCarriesTheSizeInBits) {
  PowerOnWithFuses({{"SbPolicies", {0x34, 0x12}}});
  uint8_t Reply[kFpfReplyCapacity];
  uint32_t Length = 0;
  const FpfEntry Fuse = Row("Key Manifest ID");
  // The fuse's MaxDataSize is passed as the requested size, which is 4 bits for this row.
  ASSERT_EQ(ReadFpfFile(Fuse.MaxDataSize, &Fuse, Reply, &Length), 0);
  // Header of the answer, the smaller of the 4 bits asked and the fuse's 16, the whole value.
  EXPECT_EQ(Bytes(Reply, Reply + Length), (Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 0x34, 0x12}));
  // A null row gives status 3 even with a valid buffer.
  EXPECT_EQ(ReadFpfFile(4, nullptr, Reply, &Length), 3);
}

TEST(FpfPostProcess, RefusesWhatCannotBeHandled) {
  // A copy of the first row, used where an argument other than the row is under test.
  const FpfEntry Fuse = FpfTable[0];
  const uint8_t Value[2] = {1, 2};
  // The argument checks give status 3: a zero third argument, mode 0 or 5, a zero or null output,
  // and row 17 in display mode.
  EXPECT_EQ(RetrievePostProcess(&Fuse, Value, 0, kFpfModeDisplay, Value, 16), 3);
  EXPECT_EQ(RetrievePostProcess(&Fuse, Value, 16, 0, Value, 16), 3);
  EXPECT_EQ(RetrievePostProcess(&Fuse, Value, 16, 5, Value, 16), 3);
  EXPECT_EQ(RetrievePostProcess(&Fuse, Value, 16, kFpfModeCompare, Value, 0), 3);
  EXPECT_EQ(RetrievePostProcess(&Fuse, Value, 16, kFpfModeCompare, nullptr, 2), 3);
  EXPECT_EQ(RetrievePostProcess(&FpfTable[17], Value, 16, kFpfModeDisplay, Value, 16), 3);
  // Modes 3 and 4 are admitted but no fuse handler has them: a failure of the handler.
  EXPECT_EQ(RetrievePostProcess(&Fuse, Value, 16, 4, Value, 16), 2);
}

struct CommitCase {
  const char *Label;
  const char *Fuse;
  bool EndOfManufacturing;
  std::vector<std::string> AlreadyBurnt;
  const char *EngineKeys;
  ToolStatus Status;
  std::vector<std::string> BurntAfter;
};

void PrintTo(const CommitCase &C, std::ostream *Out) { *Out << C.Label; }

class FpfCommit : public ::testing::WithParamInterface<CommitCase>, public FpfBoard {};

// Each fuse listed as already burnt gets one zero byte. The commit row is looked up among the
// commitable and commit-only rows, and afterwards the fuses are scanned in a fixed order.
TEST_P(FpfCommit, BurnsTheFusesOfItsCode) {
  const CommitCase &C = GetParam();
  std::map<std::string, Bytes> Burnt;
  for (const std::string &Name : C.AlreadyBurnt) Burnt[Name] = {0};
  PowerOnWithFuses(Burnt, C.EndOfManufacturing, C.EngineKeys);
  const FpfEntry Fuse = Row(C.Fuse, kFpfCommitable | kFpfCommitOnly);
  EXPECT_EQ(CommitFpf(&Fuse), C.Status);
  std::vector<std::string> After;
  // The scan order fixes the order of After, so BurntAfter and the two lists below must keep this
  // sequence.
  for (const char *Name : {"SbPolicies", "Enf0", "Enf1", "VyrEnabled", "SbAcmSvn", "SbKmSvn", "SbBsmmSvn", "OemCred",
                           "VexilHash"}) {
    if (Files().fuses().Burnt(Name)) After.push_back(Name);
  }
  EXPECT_EQ(After, C.BurntAfter);
}

// The same order as the scan in the test above.
const std::vector<std::string> kEveryFuse = {"SbPolicies", "Enf0",      "Enf1",    "VyrEnabled", "SbAcmSvn",
                                             "SbKmSvn",    "SbBsmmSvn", "OemCred", "VexilHash"};
const std::vector<std::string> kAllButVyr = {"SbPolicies", "Enf0",      "Enf1",    "SbAcmSvn",
                                             "SbKmSvn",    "SbBsmmSvn", "OemCred", "VexilHash"};

// Before end of manufacturing the commit is refused (408) and nothing is burnt. The Kestrum row's
// code burns every fuse except VyrEnabled, and "All" burns them all. A fuse already burnt gives
// 410, and each engine commit status maps to its own tool status.
INSTANTIATE_TEST_SUITE_P(
    Statuses, FpfCommit,
    ::testing::Values(CommitCase{"BeforeEndOfManufacturing", "VYR", false, {}, "", 408, {}},
                      CommitCase{"VyrAlone", "VYR", true, {}, "", 0, {"VyrEnabled"}},
                      CommitCase{"CodeZeroBurnsTheOthers", "Kestrum", true, {}, "", 0, kAllButVyr},
                      CommitCase{"AllBurnsEveryFuse", "All", true, {"VyrEnabled"}, "", 0, kEveryFuse},
                      CommitCase{"AlreadyCommitted", "VYR", true, {"VyrEnabled"}, "", 410, {"VyrEnabled"}},
                      CommitCase{"ResetRequired", "VYR", true, {}, "fpf_commit_status = 1\n", 411, {}},
                      CommitCase{"AccessDenied", "VYR", true, {}, "fpf_commit_status = 2\n", 17, {}},
                      CommitCase{"NotAllowed", "VYR", true, {}, "fpf_commit_status = 21\n", 409, {}},
                      // The engine burnt the fuse, but an answer that never came is no success.
                      CommitCase{"EmptyReply", "VYR", true, {}, "fault_empty_reply = 1\n", 411, {"VyrEnabled"}},
                      CommitCase{"NoHciClient", "VYR", true, {}, "absent_clients = hci\n", 21, {}},
                      CommitCase{"EngineDisabled", "VYR", true, {}, "fwsts1 = 0x90030255\n", 369, {}}));

}  // namespace
