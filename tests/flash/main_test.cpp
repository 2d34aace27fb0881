// The spine through its own interface. Routines of later work are still placeholders that fail,
// so whole runs end early; the dispatch and closing steps are driven one by one.
#include "flash/main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flash/cmdline_tables.h"
#include "flash/regions.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "tests/flash/cmdline_fixture.h"
#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "sim/pci/root_bridge.h"
#include "tests/support/console_capture.h"
#include "uefi/entry.h"

using testing_support::ConsoleCapture;

namespace {

class MainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleOutput(Capture.Console());
    memset(&GlobalContext, 0, sizeof(GlobalContext));
    GlobalContext.LastError = -1;
    GlobalContext.Prompt = 1;
    GlobalContext.FileName = "NULL";
  }
  ConsoleCapture Capture;
};

std::vector<CHAR16> Wide(const std::vector<uint16_t> &Characters) {
  std::vector<CHAR16> Text(Characters.begin(), Characters.end());
  Text.push_back(0);
  return Text;
}

}  // namespace

TEST_F(MainTest, RunWithoutPlatformAccessEndsWithError402) {
  std::vector<CHAR16> Program = Wide({'K', 'I', 'V'});
  CHAR16 *Argv[] = {Program.data(), nullptr};
  EXPECT_EQ(Kiv::main(1, Argv), 1);
  const std::string Red = Capture.TextIn(EFI_RED);
  EXPECT_EQ(Red, "\nError 402: Fail to load driver (PCI access for Windows)\n");
  EXPECT_EQ(ConsoleCapture::ReadFile("error.log"), "Fail to load driver (PCI access for Windows)\n");
  // Defaults are in place before anything can fail.
  EXPECT_EQ(GlobalContext.LastError, -1);
  EXPECT_EQ(GlobalContext.EraseBeforeWrite, 1u);
  EXPECT_EQ(GlobalContext.GresetDriveGpio, 1u);
  EXPECT_STREQ(GlobalContext.FileName, "NULL");
  for (char *Argument : ConvertedArgumentTable) EXPECT_EQ(Argument, nullptr);
}

TEST_F(MainTest, ConvertArgumentKeepsTheLowByteAndStopsAtALowZero) {
  struct Case {
    std::vector<uint16_t> Text;
    const char *Narrow;
  } Cases[] = {
      {{'-', 'F'}, "-F"}, {{0x0141, 'b'}, "Ab"}, {{'a', 0x4100, 'b'}, "a"}, {{}, ""},
  };
  for (const Case &C : Cases) {
    std::vector<CHAR16> Text = Wide(C.Text);
    char *Narrow = ConvertArgument(Text.data());
    ASSERT_NE(Narrow, nullptr);
    EXPECT_STREQ(Narrow, C.Narrow);
    free(Narrow);
  }
  EXPECT_EQ(ConvertArgument(nullptr), nullptr);
}

TEST_F(MainTest, ReleaseFreesEveryConvertedArgument) {
  std::vector<CHAR16> Text = Wide({'x'});
  for (uint32_t Index = 0; Index < kMaxConvertedArguments; ++Index) {
    ConvertedArgumentTable[Index] = ConvertArgument(Text.data());
  }
  ReleaseRunResources();
  for (char *Argument : ConvertedArgumentTable) EXPECT_EQ(Argument, nullptr);
  EXPECT_EQ(Capture.Output(), "");  // the platform layer was never started
}

// What the user types, parsed as the tool parses it, reaches the command that runs it.
constexpr uint32_t kNotMapped = 0xFFFFFFFF;

struct CommandLineCase {
  const char *Name;
  std::vector<std::string> Words;
  uint32_t Command;
};

void PrintTo(const CommandLineCase &Case, std::ostream *Out) { *Out << Case.Name; }

const CommandLineCase kCommandLines[] = {
    {"ListParts", {"-LIST"}, COMMAND_LIST_PARTS},
    {"ImageInfo", {"-I"}, COMMAND_IMAGE_INFO},
    {"Write", {"-F", "image.bin"}, COMMAND_WRITE},
    {"Erase", {"-ERASE"}, COMMAND_ERASE},
    {"Verify", {"-VERIFY", "image.bin"}, COMMAND_VERIFY},
    {"Dump", {"-D", "dump.bin"}, COMMAND_DUMP},
    {"BlankCheck", {"-B"}, COMMAND_BLANK_CHECK},
    {"ListCvars", {"-CVARS"}, COMMAND_LIST_CVARS},
    {"GenerateCvarFile", {"-ZADARO"}, COMMAND_GENERATE_CVAR_FILE},
    {"UpdateCvars", {"-U", "-N", "Name", "-V", "0x12"}, COMMAND_UPDATE_CVARS},
    {"CloseManufacturing", {"-CLOSEMNF"}, COMMAND_CLOSE_MANUFACTURING},
    {"GlobalReset", {"-GRESET"}, COMMAND_GLOBAL_RESET},
    {"DisableQx", {"-DISABLEQX"}, COMMAND_DISABLE_QX},
    {"ReadFpf", {"-READFPF", "Fuse"}, COMMAND_READ_FPF},
    {"CompareFpf", {"-COMPAREFPF", "Fuse", "-V", "1"}, COMMAND_COMPARE_FPF},
    {"ListFpfs", {"-FPFS"}, COMMAND_LIST_FPFS},
    {"CommitFpf", {"-COMMITFPF"}, COMMAND_COMMIT_FPF},
    {"GetPartId", {"-GETPID", "pid.bin"}, COMMAND_GET_PART_ID},
    {"WriteToken", {"-WRITETOKEN", "tok.bin"}, COMMAND_WRITE_TOKEN},
    {"EraseToken", {"-ERASETOKEN"}, COMMAND_ERASE_TOKEN},
    // Run before the command map (the variable list and commit, the keybox): never mapped, so
    // if one reached the map the run would stop with error 2 rather than run something else.
    {"ListVariablesIsNotMapped", {"-VARS"}, kNotMapped},
    {"CommitVariablesIsNotMapped", {"-COMMIT"}, kNotMapped},
    {"KeyboxIsNotMapped", {"-PROVKB", "kb.enc"}, kNotMapped},
};

class CommandLinesReach : public cmdline_test::CommandLine,
                          public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLinesReach, TheirCommand) {
  ASSERT_EQ(Parse(GetParam().Words) & PARSE_VALID, PARSE_VALID) << Screen;
  if (GetParam().Command == kNotMapped) {
    const uint32_t Operation = GlobalContext.Operation;
    EXPECT_EQ(MapOperationToCommand(), 2);
    EXPECT_EQ(GlobalContext.Operation, Operation);
    return;
  }
  EXPECT_EQ(MapOperationToCommand(), 0);
  EXPECT_EQ(GlobalContext.Operation, GetParam().Command);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLinesReach, ::testing::ValuesIn(kCommandLines),
                         [](const ::testing::TestParamInfo<CommandLineCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// Lines that run before the command map (the variable list and commit, the keybox) never reach it; if one did, the run would stop with error 2 instead of running something else.
TEST_F(MainTest, FileNamesLongerThan128CharactersAreRefused) {
  std::string Fits(128, 'f'), TooLong(129, 'f');
  char *Argv[] = {const_cast<char *>("KIV.efi"), Fits.data(), TooLong.data(), nullptr};
  EXPECT_EQ(StoreFileName(1, Argv), 0);
  EXPECT_EQ(GlobalContext.FileName, Argv[1]);
  EXPECT_EQ(StoreFileName(2, Argv), 365);
  EXPECT_EQ(GlobalContext.FileName, Argv[1]);
  EXPECT_EQ(StoreCertFileName(2, Argv), 365);
  EXPECT_EQ(StoreCertFileName(1, Argv), 0);
  EXPECT_EQ(GlobalContext.CertFileName, Argv[1]);
}

TEST_F(MainTest, TextCallbacksStoreTheirArgument) {
  char *Argv[] = {const_cast<char *>("KIV.efi"), const_cast<char *>("value"), nullptr};
  struct Case {
    ToolStatus (*Callback)(uint32_t, char **);
    const char **Field;
  } Cases[] = {{StoreInputFileName, &GlobalContext.InputFileName},
               {StoreOutputFileName, &GlobalContext.OutputFileName},
               {StoreVariableName, &GlobalContext.VariableName},
               {StoreVariableValue, &GlobalContext.VariableValue},
               {StoreReadName, &GlobalContext.ReadName}};
  for (const Case &C : Cases) {
    EXPECT_EQ(C.Callback(1, Argv), 0);
    EXPECT_EQ(*C.Field, Argv[1]);
  }
}

TEST_F(MainTest, CloseManufacturingWords) {
  struct Case {
    std::vector<const char *> Words;  // after "-CLOSEMNF" at index 1
    ToolStatus Status;
    uint32_t Region;
    uint32_t NoReset;
  } Cases[] = {
      {{"NO", "PDR"}, 0, FlashRegionPdr, 1},
      {{"pdr", "no"}, 0, FlashRegionPdr, 1},
      {{"NO"}, 0, 0, 1},
      {{"Pdr"}, 0, FlashRegionPdr, 0},
      {{"NO", "NO"}, 1, 0, 1},
      {{"PDR", "pdr"}, 1, FlashRegionPdr, 0},
      {{"YES"}, 1, 0, 0},
      {{"NO", "X"}, 1, 0, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Words[0]);
    GlobalContext.Region = 0;
    GlobalContext.CloseMnfNoReset = 0;
    std::vector<char *> Argv = {const_cast<char *>("KIV.efi"), const_cast<char *>("-CLOSEMNF")};
    for (const char *Word : C.Words) Argv.push_back(const_cast<char *>(Word));
    Argv.push_back(nullptr);
    ToolStatus Status = StoreCloseMnfWord(2, Argv.data());
    if (Status == 0 && C.Words.size() == 2) Status = StoreSecondCloseMnfWord(3, Argv.data());
    EXPECT_EQ(Status, C.Status);
    EXPECT_EQ(GlobalContext.Region, C.Region);
    EXPECT_EQ(GlobalContext.CloseMnfNoReset, C.NoReset);
  }
  char *Argv[] = {const_cast<char *>("NO"), nullptr};
  EXPECT_EQ(StoreSecondCloseMnfWord(0, Argv), 1);
  EXPECT_EQ(StoreSecondCloseMnfWord(1, Argv), 1);
  EXPECT_EQ(StoreCloseMnfWord(1, Argv), 1);
}

TEST_F(MainTest, BannerShowsProductAndVersion) {
  DisplayBanner();
  const std::string Output = Capture.Output();
  EXPECT_EQ(Output.rfind("\nBrenz (R) Kivern. Version:  11.6.0.1069\n", 0), 0u);
  EXPECT_LE(Output.size(), 127u);
  EXPECT_EQ(Output.back(), '\n');
}

TEST_F(MainTest, ErrorReportsNameTheirArgumentAndNeverTakeATextAsAFormat) {
  ReportError(367, "KIVEfi.efi");
  ReportError(7, "ignored");  // a %d text given a string: shown as it stands
  ReportError(402, nullptr);
  EXPECT_EQ(Capture.TextIn(EFI_RED),
            "\nError 367: [KIVEfi.efi] cannot be run on the current platform.\nPlease contact your vendor.\n"
            "\nError 7: The function \"GetSystemFirmwareTable\" failed with Windows Error Code: %d \n\n"
            "\nError 402: Fail to load driver (PCI access for Windows)\n");
}

TEST_F(MainTest, ErrorAlreadyReportedIsNotReportedAgain) {
  GlobalContext.LastError = 367;
  ReportErrorUnlessLast(367, "KIVEfi.efi");
  EXPECT_EQ(Capture.Output(), "");
  ReportErrorUnlessLast(2, nullptr);
  EXPECT_EQ(Capture.Output(), "\nError 2: Failure. Unexpected error occurred\n");
}

TEST_F(MainTest, ClosingLinesFollowTheResultOnce) {
  PrintClosingLines(381, nullptr);
  EXPECT_EQ(Capture.TextIn(EFI_RED), "\nError 381: Data verify mismatch found.\nKIV Operation Failed.\n");
  EXPECT_STREQ(GetLastErrorText(), "\nKIV Operation Failed.\n");
}

// The command's file goes only into an error text that names one; no text is taken as a format
// without its argument.
TEST_F(MainTest, ClosingLinesNameTheCommandsFile) {
  struct Case {
    ToolStatus Result;
    const char *FileName;
    const char *Red;
  } Cases[] = {
      {10, "tok.bin", "\nError 10: Error occurred while reading the file \"tok.bin\"\nKIV Operation Failed.\n"},
      {381, "image.bin", "\nError 381: Data verify mismatch found.\nKIV Operation Failed.\n"},
      {10, nullptr, "\nError 10: Error occurred while reading the file \"%s\"\nKIV Operation Failed.\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Red);
    ConsoleCapture Each;
    SetConsoleOutput(Each.Console());
    PrintClosingLines(C.Result, C.FileName);
    EXPECT_EQ(Each.TextIn(EFI_RED), C.Red);
  }
}

TEST_F(MainTest, ClosingLinesStayQuietForAnErrorTheOperationReported) {
  GlobalContext.LastError = 454;
  PrintClosingLines(454, nullptr);
  EXPECT_EQ(Capture.Output(), "");
  PrintClosingLines(0, nullptr);
  EXPECT_EQ(Capture.TextIn(EFI_GREEN), "\nKIV Operation Successful.\n");
}

TEST_F(MainTest, SpecialOperationsPrintOnlyTheirOwnLines) {
  struct Case {
    uint32_t Id;
    const char *Red;
    const char *Normal;
  } Cases[] = {
      {50, "", "SPI BAR: 00000000\n"},
      {51, "Retrieve Operation: Failed\n", "Variable: \"\" \n"},
      {54, "\nError 62: Could not access PCI device\nQX ALT DISABLE Operation: Failed\n", ""},
      {70, "\nError 535: Failure. Unexpected error occurred.\n", "\nHDCP Rx provisioning underway, please wait.\n"},
      {71, "\nError 22: Cannot locate QX device\n", ""},
      {75, "\nKeybox Provisioning Operation: Failed\n", ""},
      {76, "\nKeybox Provisioning Operation: Failed\n", ""},
  };
  // A current chipset whose SPI function cannot be read here: the SPI base lookup answers 62.
  PlatformInfo.PlatformCode = 15;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Id);
    ConsoleCapture Each;
    SetConsoleOutput(Each.Console());
    int Handled = 0;
    const ToolStatus Result = RunSpecialOperation(C.Id, &Handled);
    EXPECT_EQ(Handled, 1);
    EXPECT_NE(Result, 0);
    EXPECT_EQ(Each.TextIn(EFI_RED), C.Red);
    EXPECT_EQ(Each.TextIn(EFI_LIGHTGRAY), C.Normal);
    EXPECT_EQ(Each.Output().find("KIV Operation"), std::string::npos);
  }
  int Handled = 1;
  for (uint32_t Id : {1u, 10u, 20u, 55u, 65u, 72u, 74u}) {
    EXPECT_EQ(RunSpecialOperation(Id, &Handled), 0);
    EXPECT_EQ(Handled, 0) << Id;
  }
}

// An error the operation (or the SPI set-up before it) already reported is not reported again;
// the operation's own result line still follows.
TEST_F(MainTest, SpecialOperationsDoNotRepeatAnErrorAlreadyReported) {
  struct Case {
    uint32_t Id;
    ToolStatus Reported;
    const char *Red;
  } Cases[] = {
      {54, 62, "\nQX ALT DISABLE Operation: Failed\n"},
      {70, 535, ""},
      {71, 22, ""},
  };
  // A current chipset whose SPI function cannot be read here: the SPI base lookup answers 62.
  PlatformInfo.PlatformCode = 15;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Id);
    ConsoleCapture Each;
    SetConsoleOutput(Each.Console());
    GlobalContext.LastError = C.Reported;
    int Handled = 0;
    EXPECT_EQ(RunSpecialOperation(C.Id, &Handled), C.Reported);
    EXPECT_EQ(Each.TextIn(EFI_RED), C.Red);
    EXPECT_EQ(Each.Output().find("Error "), std::string::npos);
  }
}

TEST_F(MainTest, EngineCommandsGetTheirArguments) {
  // No engine on this machine: the CVAR list cannot be read and no file is written.
  EXPECT_NE(RunEngineCommand(COMMAND_GENERATE_CVAR_FILE), 0);
  EXPECT_FALSE(std::filesystem::exists("KIV.cfg"));
  EXPECT_STREQ(GlobalContext.OutputFileName, "KIV.cfg");
  GlobalContext.OutputFileName = "mine.cfg";
  RunEngineCommand(COMMAND_GENERATE_CVAR_FILE);
  EXPECT_STREQ(GlobalContext.OutputFileName, "mine.cfg");
  // No engine on this machine: the disable cannot even read the engine's state.
  EXPECT_NE(RunEngineCommand(COMMAND_DISABLE_QX), 0);
  EXPECT_EQ(Capture.TextIn(EFI_RED), "The QX failed to disable. \n");
  // Numbers between the engine commands that no command has, and the flash commands.
  for (uint32_t Command : {uint32_t{COMMAND_IMAGE_INFO}, uint32_t{COMMAND_CLOSE_MANUFACTURING}, 18u, 21u, 22u, 26u}) {
    EXPECT_EQ(RunEngineCommand(Command), 2) << Command;
  }
}

TEST_F(MainTest, FlashWritesStopWhenBiosProtectionCannotBeCleared) {
  GlobalContext.Region = FlashRegionBios;
  EXPECT_EQ(RunFlashCommand(COMMAND_WRITE), 368);
  EXPECT_EQ(RunFlashCommand(COMMAND_ERASE), 368);
  GlobalContext.Region = 0;
  EXPECT_EQ(RunFlashCommand(COMMAND_ERASE), 368);
  GlobalContext.Region = FlashRegionGbe;
  EXPECT_EQ(RunFlashCommand(COMMAND_WRITE), 370);  // no flash part was identified
  for (uint32_t Command : {0u, 8u, uint32_t{COMMAND_GENERATE_CVAR_FILE}, uint32_t{COMMAND_GLOBAL_RESET}}) {
    EXPECT_EQ(RunFlashCommand(Command), 2) << Command;
  }
}

// An erase at an address without a length names no range: it is refused before the BIOS write
// protection, which this machine cannot clear (368), is touched. A range, or no address at all
// (the whole flash), goes on to it.
TEST_F(MainTest, AnEraseAtAnAddressWithoutALengthIsRefusedFirst) {
  struct Case {
    uint32_t StartAddress;
    uint32_t Length;
    ToolStatus Result;
  } Cases[] = {
      {0x400000, 0, 365},
      {0x400800, 0, 365},
      {0x400000, 0x1000, 368},
      {0, 0x1000, 368},
      {0, 0, 368},
  };
  for (const Case &C : Cases) {
    GlobalContext.StartAddress = C.StartAddress;
    GlobalContext.Length = C.Length;
    EXPECT_EQ(RunFlashCommand(COMMAND_ERASE), C.Result) << std::hex << C.StartAddress << " " << C.Length;
  }
}

TEST_F(MainTest, SpiSetUpReturnsTheControllerLookupFailureUnchanged) {
  // A current chipset whose SPI function cannot be read here: the SPI base lookup answers 62.
  PlatformInfo.PlatformCode = 15;
  EXPECT_EQ(InitSpiFlash(), 62);
  EXPECT_EQ(Capture.Output(), "");
  EXPECT_EQ(GlobalContext.LastError, -1);
}

TEST_F(MainTest, RegionReportFailsWhenTheSignatureCannotBeRead) {
  // No SPI controller answers: every cycle fails, starting with the signature read.
  sim::Machine Machine;
  EXPECT_EQ(ReportFlashRegions(), 371);
}

TEST_F(MainTest, PlatformAccessWithoutFirmwareFailsAndIsShutDownQuietly) {
  ASSERT_EQ(gST, nullptr);
  EXPECT_NE(InitPlatformAccess(), 0);
  ReleaseRunResources();
  EXPECT_EQ(Capture.Output(), "");
}

// The image entry refuses a system table without console, so main meets a missing console only
// when it went away after entry; a root bridge the handle search finds but LocateProtocol does not
// is a firmware answering its two searches differently. Both start the platform layer first.
TEST_F(MainTest, MissingConsoleOrRootBridgeProtocolAfterStartUpEndsWithError402) {
  struct Case {
    const char *Name;
    bool NoConIn, NoConOut, NoRootBridgeProtocol;
  } Cases[] = {
      {"no console input", true, false, false},
      {"no console output", false, true, false},
      {"no root bridge protocol", false, false, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    ConsoleCapture Each;
    SetConsoleOutput(Each.Console());
    sim::Machine Machine;
    sim::Firmware Firmware(Machine);
    sim::RootBridge Bridge(Firmware, 0, 0, 255);
    gImageHandle = Firmware.ImageHandle();
    gST = Firmware.SystemTable();
    gBS = gST->BootServices;
    if (C.NoConIn) gST->ConIn = nullptr;
    if (C.NoConOut) gST->ConOut = nullptr;
    if (C.NoRootBridgeProtocol) Firmware.InjectFailure("LocateProtocol", EFI_NOT_FOUND, 0, -1);
    std::vector<CHAR16> Program = Wide({'K', 'I', 'V'});
    CHAR16 *Argv[] = {Program.data(), nullptr};
    EXPECT_EQ(Kiv::main(1, Argv), 1);
    EXPECT_EQ(Each.Output(),
              "\nError 63: Operation is not supported\n"
              "\nError 402: Fail to load driver (PCI access for Windows)\n");
    EXPECT_EQ(Each.TextIn(EFI_RED),
              "\nError 63: Operation is not supported"
              "\nError 402: Fail to load driver (PCI access for Windows)\n");
    EXPECT_EQ(ConsoleCapture::ReadFile("error.log"), "Fail to load driver (PCI access for Windows)\n");
    EXPECT_EQ(Firmware.pool().LiveBlocks(), 0u);  // the platform layer was shut down again
    gImageHandle = nullptr;
    gST = nullptr;
    gBS = nullptr;
  }
}
