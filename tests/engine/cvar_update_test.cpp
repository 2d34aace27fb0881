// The CVAR update engine against the simulated engine: the manufacturing-mode-done byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine/cvar_update.h"
#include "tests/engine/nvar_board.h"

namespace {

constexpr char kEomFile[] = "/home/mca/eom";

class CvarBoard : public NvarBoard {
 protected:
  std::vector<uint8_t> Committed(const std::string &Path) {
    std::ifstream In(HostPath(Path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
};

struct ModeDoneCase {
  const char *Label;
  uint8_t Stored;
  ToolStatus Result;
  const char *Shown;
};
void PrintTo(const ModeDoneCase &Case, std::ostream *Out) { *Out << Case.Label; }

class ModeDoneReads : public ::testing::WithParamInterface<ModeDoneCase>, public CvarBoard {};

TEST_P(ModeDoneReads, GiveTheStoredByteAndItsVerdict) {
  PowerOn();
  WriteEngineFile(kEomFile, {GetParam().Stored});
  const uint32_t SavedVerbose = VerboseOption;
  VerboseOption = 1;
  uint8_t State = 0x5A;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, &State), GetParam().Result);
  VerboseOption = SavedVerbose;
  EXPECT_EQ(State, GetParam().Stored);
  EXPECT_NE(Output().find(GetParam().Shown), std::string::npos) << Output();
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ModeDoneReads,
    ::testing::Values(ModeDoneCase{"Unlocked", 0, 0, "Reading \"QXManufacturingModeDone\" bit ... Unlocked \n"},
                      ModeDoneCase{"Locked", 1, 361, "bit ... Locked \n"},
                      ModeDoneCase{"AlreadyUpdated", 255, 0, "bit ... Already Updated \n"},
                      ModeDoneCase{"Invalid", 7, 360, "bit ... Invalid value :  0x07 \n"}),
    [](const ::testing::TestParamInfo<ModeDoneCase> &Info) { return std::string(Info.param.Label); });

TEST_F(CvarBoard, ModeDoneReadIsQuietWithoutTheVerboseOption) {
  PowerOn();
  uint8_t State = 0x5A;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, &State), 0);
  EXPECT_EQ(State, 0);
  EXPECT_EQ(Output().find("Reading"), std::string::npos);
}

TEST_F(CvarBoard, ModeDoneSetWritesAndCommitsTheLock) {
  PowerOn();
  uint8_t State = kMfgModeUnlocked;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 0);
  EXPECT_EQ(State, kMfgModeLocked);
  EXPECT_EQ(Files().counters().commits, 1u);
  EXPECT_EQ(Committed(kEomFile), std::vector<uint8_t>{1});
  EXPECT_NE(Output().find("Updating QXManufacturingModeDone bit..\n"), std::string::npos);
  // Once locked, the next run reads it as set.
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, &State), 361);
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 361);
  EXPECT_EQ(Files().counters().commits, 1u);
}

TEST_F(CvarBoard, ModeDoneSetLeavesOtherStatesAlone) {
  PowerOn();
  uint8_t State = kMfgModeAlreadyUpdated;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 0);
  EXPECT_EQ(State, kMfgModeAlreadyUpdated);
  EXPECT_EQ(Files().counters().writes, 0u);
}

TEST_F(CvarBoard, ModeDoneFailuresKeepTheStateUnlocked) {
  PowerOn("fault_commit_status = 10\n");
  uint8_t State = kMfgModeUnlocked;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 516);
  EXPECT_EQ(State, kMfgModeUnlocked);
  EXPECT_EQ(Committed(kEomFile), std::vector<uint8_t>{0});
}

TEST_F(CvarBoard, ModeDoneWriteFailureIsGivenBack) {
  PowerOn(std::string("fault_file_status = ") + kEomFile + ", 2\n");
  uint8_t State = kMfgModeUnlocked;
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneSet, &State), 508);
  EXPECT_EQ(State, kMfgModeUnlocked);
  EXPECT_EQ(Files().counters().commits, 0u);
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, &State), 508);
}

TEST_F(CvarBoard, ModeDoneRefusesBadArguments) {
  PowerOn();
  EXPECT_EQ(ReadOrSetMfgModeDone(kMfgModeDoneRead, nullptr), 2);
  uint8_t State = 0;
  EXPECT_EQ(ReadOrSetMfgModeDone(2, &State), 357);
  EXPECT_NE(Output().find("Invalid Operation Request value in QXManufacturingModeDone ... 0x02"), std::string::npos);
  EXPECT_EQ(Files().counters().writes, 0u);
}

}  // namespace
