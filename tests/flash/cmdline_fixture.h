// Shared set-up for the command-line tests: pristine tables, the options record as main leaves
// it before parsing, a chosen platform code and an argument vector built from words.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "flash/cmdline_parser.h"
#include "flash/cmdline_tables.h"
#include "flash/global_context.h"
#include "runtime/platform_detect.h"
#include "tests/support/system_globals.h"

// Chooses the platform code that platform detection answers: a code already in the record is
// answered without looking at the hardware.
inline void PendingSetPlatformCode(uint8_t Code) { PlatformInfo.PlatformCode = Code; }

namespace cmdline_test {

// The parser marks the tables it reads; each test starts from the tables as built.
struct PristineTables {
  ParameterEntry Options[PARAMETER_ROWS];
  SubParameterEntry Values[SUBPARAMETER_ROWS];
  RuleSequence Sequences[RULE_SEQUENCE_ROWS];
};

inline PristineTables &Pristine() {
  static PristineTables *Saved = [] {
    auto *Copy = new PristineTables;
    memcpy(Copy->Options, ParameterList, sizeof ParameterList);
    memcpy(Copy->Values, SubParameterList, sizeof SubParameterList);
    memcpy(Copy->Sequences, RuleSequenceList, sizeof RuleSequenceList);
    return Copy;
  }();
  return *Saved;
}

class CommandLine : public ::testing::Test {
  // The options record, the platform code and the table set go back when the test ends. Held
  // apart: the saved tables are large, and a parameterized fixture's interface must stay near
  // the start of the object for the sanitizer's type check.
  std::unique_ptr<testing_support::SystemGlobals> Globals = std::make_unique<testing_support::SystemGlobals>();

 protected:
  void TearDown() override {
    PristineTables &Saved = Pristine();
    memcpy(ParameterList, Saved.Options, sizeof ParameterList);
    memcpy(SubParameterList, Saved.Values, sizeof SubParameterList);
    memcpy(RuleSequenceList, Saved.Sequences, sizeof RuleSequenceList);
  }

  void SetUp() override {
    PristineTables &Saved = Pristine();
    memcpy(ParameterList, Saved.Options, sizeof ParameterList);
    memcpy(SubParameterList, Saved.Values, sizeof SubParameterList);
    memcpy(RuleSequenceList, Saved.Sequences, sizeof RuleSequenceList);
    memset(&GlobalContext, 0, sizeof GlobalContext);
    GlobalContext.Prompt = 1;
    GlobalContext.EraseBeforeWrite = 1;
    GlobalContext.LastError = -1;
    GlobalContext.GresetDriveGpio = 1;
    GlobalContext.FileName = "NULL";
    VerboseOption = 0;
    memset(VerboseLogFileName, 0, sizeof VerboseLogFileName);
    PageOption = 0;
    PendingSetPlatformCode(15);
    SetCommandLineTables(ParameterList, SubParameterList, "KIV.efi", UsageEmptyLines,
                         UsageEmptyLines, UsageExampleLines);
  }

  // Parses "KIV.efi" followed by Words and returns the result; the screen output is kept.
  ParseResult Parse(const std::vector<std::string> &Words) {
    Storage = {"KIV.efi"};
    Storage.insert(Storage.end(), Words.begin(), Words.end());
    Argv.clear();
    for (std::string &Word : Storage) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ParseResult Result =
        ParseCommandLine(static_cast<uint32_t>(Storage.size()), Argv.data(), RuleSequenceList, 0);
    Screen = ::testing::internal::GetCapturedStdout();
    return Result;
  }

  std::vector<std::string> Storage;
  std::vector<char *> Argv;
  std::string Screen;
};

inline ParseResult Selected(uint32_t Id) { return (static_cast<uint64_t>(Id) << 32) | 1; }

}  // namespace cmdline_test
