// The command-line parser on any words: no crash, no read or write out of bounds, and a number
// accepted after -A or -L is stored with its value.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flash/cmdline_parser.h"
#include "flash/cmdline_tables.h"
#include "flash/global_context.h"
#include "fuzz/fuzz_support.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"

namespace {

// The parser marks the tables it reads: each input starts from the tables as built.
struct Tables {
  ParameterEntry Options[PARAMETER_ROWS];
  SubParameterEntry Values[SUBPARAMETER_ROWS];
  RuleSequence Sequences[RULE_SEQUENCE_ROWS];
};
Tables Pristine;

// A plain decimal or 0x-hexadecimal number of 32 bits, as the command line writes numbers.
bool PlainNumber(const std::string &Word, uint32_t *Value) {
  const bool Hex = Word.size() > 2 && Word[0] == '0' && (Word[1] == 'x' || Word[1] == 'X');
  const std::string Digits = Hex ? Word.substr(2) : Word;
  if (Digits.empty() || Digits.size() > (Hex ? 8u : 9u)) return false;
  for (char C : Digits) {
    if (!(Hex ? std::isxdigit(static_cast<unsigned char>(C)) : std::isdigit(static_cast<unsigned char>(C)))) return false;
  }
  *Value = static_cast<uint32_t>(std::stoul(Digits, nullptr, Hex ? 16 : 10));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  kivfuzz::Machine();
  memcpy(Pristine.Options, ParameterList, sizeof ParameterList);
  memcpy(Pristine.Values, SubParameterList, sizeof SubParameterList);
  memcpy(Pristine.Sequences, RuleSequenceList, sizeof RuleSequenceList);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Words are separated by line feeds; at most 40 of them after the program's name.
  std::vector<std::string> Words = {"KIV.efi"};
  std::string Word;
  for (size_t I = 0; I < Size && Words.size() < 41; ++I) {
    if (Data[I] == '\n') {
      Words.push_back(Word);
      Word.clear();
    } else if (Data[I] != 0) {
      Word.push_back(static_cast<char>(Data[I]));
    }
  }
  if (!Word.empty() && Words.size() < 41) Words.push_back(Word);

  memcpy(ParameterList, Pristine.Options, sizeof ParameterList);
  memcpy(SubParameterList, Pristine.Values, sizeof SubParameterList);
  memcpy(RuleSequenceList, Pristine.Sequences, sizeof RuleSequenceList);
  memset(&GlobalContext, 0, sizeof GlobalContext);
  GlobalContext.Prompt = 1;
  GlobalContext.EraseBeforeWrite = 1;
  GlobalContext.LastError = -1;
  GlobalContext.FileName = "NULL";
  VerboseOption = 0;
  memset(VerboseLogFileName, 0, sizeof VerboseLogFileName);
  PageOption = 0;
  PlatformInfo.PlatformCode = 15;
  SetCommandLineTables(ParameterList, SubParameterList, "KIV.efi", UsageEmptyLines, UsageEmptyLines,
                       UsageExampleLines);

  std::vector<char *> Argv;
  for (std::string &W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  const ParseResult Result = ParseCommandLine(static_cast<uint32_t>(Words.size()), Argv.data(), RuleSequenceList, 0);

  if ((Result & 1) != 0) {
    // Each option may appear once on a valid line, so its value is the word after it.
    for (size_t I = 1; I + 1 < Words.size(); ++I) {
      uint32_t Value = 0;
      if (!PlainNumber(Words[I + 1], &Value)) continue;
      if (strcasecmp(Words[I].c_str(), "-A") == 0 && GlobalContext.StartAddress != Value) kivfuzz::Broken("-A stores its number");
      if (strcasecmp(Words[I].c_str(), "-L") == 0 && GlobalContext.Length != Value) kivfuzz::Broken("-L stores its number");
    }
  }
  return 0;
}
