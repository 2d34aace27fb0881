/*
 * Drives one run of the tool from start to exit code. Kiv::main starts platform access, checks the
 * platform, converts the wide command line into ConvertedArgumentTable and parses it; during
 * parsing the Store callbacks fill GlobalContext with pointers into the converted strings. When
 * the parse's rule sequence id names a special operation, that operation runs. Otherwise the main
 * option's row is mapped to a command number and run either by RunEngineCommand, with no SPI
 * set-up, or by RunFlashCommand after InitSpiFlash. GlobalContext.LastError is shared by every
 * step so that an error already printed is not printed again, and every return of main passes
 * through ReleaseRunResources.
 */
#include "flash/main.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine_disable.h"
#include "engine/fpf_client.h"
#include "engine/hdcp_client.h"
#include "engine/keybox_client.h"
#include "engine/token_client.h"
#include "flash/cmdline_parser.h"
#include "flash/cmdline_tables.h"
#include "flash/descriptor_words.h"
#include "flash/engine_fronts.h"
#include "flash/flash_dump.h"
#include "flash/flash_write.h"
#include "flash/global_reset.h"
#include "flash/image_write.h"
#include "flash/part_file.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"
#include "flash/protection.h"
#include "platform/adl_os.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/fw_status.h"
#include "runtime/pci_physical.h"
#include "runtime/platform_detect.h"
#include "runtime/strings.h"
#include "uefi/entry.h"

// Filled by main in argv order; slots past the converted count stay null, and ReleaseRunResources
// frees all kMaxConvertedArguments slots.
char *ConvertedArgumentTable[kMaxConvertedArguments];

namespace {

// Counted without the terminator: a 128-character name is accepted, a 129-character one gets
// kInvalidParameter.
constexpr uint32_t kMaxFileNameLength = 128;
// "Invalid parameter value specified by user. Use -? option to see help."
constexpr ToolStatus kInvalidParameter = 365;
// Error-text buffers are declared with one extra byte for the terminator.
constexpr uint32_t kErrorTextBufferSize = 255;
constexpr uint32_t kBannerSize = 128;

// Set by InitPlatformAccess and cleared by ReleaseRunResources, so the platform layer is shut down
// at most once for each start.
bool PlatformStarted = false;
char Banner[kBannerSize];

// Option row of the main option → command number; closed by the dummy row 0.
struct OperationMapRow {
  uint32_t OptionRow;
  uint32_t Command;
};
// MapOperationToCommand scans these rows in order and stops at the first whose OptionRow is 0. A
// row value of 0 can therefore never match, and if a row were listed twice, only its first entry
// would be used.
constexpr OperationMapRow kOperationMap[] = {
    {OPTION_LIST, COMMAND_LIST_PARTS},
    {OPTION_I, COMMAND_IMAGE_INFO},
    {OPTION_F, COMMAND_WRITE},
    {OPTION_ERASE, COMMAND_ERASE},
    {OPTION_VERIFY, COMMAND_VERIFY},
    {OPTION_D, COMMAND_DUMP},
    {OPTION_B, COMMAND_BLANK_CHECK},
    {OPTION_CVARS, COMMAND_LIST_CVARS},
    {OPTION_ZADARO, COMMAND_GENERATE_CVAR_FILE},
    {OPTION_U, COMMAND_UPDATE_CVARS},
    {OPTION_CLOSEMNF, COMMAND_CLOSE_MANUFACTURING},
    {OPTION_GRESET, COMMAND_GLOBAL_RESET},
    {OPTION_DISABLEQX, COMMAND_DISABLE_QX},
    {OPTION_READFPF, COMMAND_READ_FPF},
    {OPTION_COMPAREFPF, COMMAND_COMPARE_FPF},
    {OPTION_FPFS, COMMAND_LIST_FPFS},
    {OPTION_COMMITFPF, COMMAND_COMMIT_FPF},
    {OPTION_GETPID, COMMAND_GET_PART_ID},
    {OPTION_WRITETOKEN, COMMAND_WRITE_TOKEN},
    {OPTION_ERASETOKEN, COMMAND_ERASE_TOKEN},
    {0, 0},
};

// The engine commands run without the SPI controller: every number from the first to the last of
// them, except end of manufacturing, which sits among them but needs the SPI controller.
bool IsEngineCommand(uint32_t Command) {
  // With the enum's numbers, the range is 10 to 25 without 13. So DISABLEQX (15) and ERASETOKEN
  // (25) are engine commands, while CLOSEMNF (13) and LIST (7) are flash commands.
  return Command >= COMMAND_GENERATE_CVAR_FILE && Command <= COMMAND_ERASE_TOKEN &&
         Command != COMMAND_CLOSE_MANUFACTURING;
}

// The file a numbered command was given, or null for a command that takes none.
const char *CommandFileName(uint32_t Command) {
  // Only these commands have their error text formatted with a file name when PrintClosingLines
  // reports a failure.
  static constexpr uint32_t kFileCommands[] = {COMMAND_WRITE, COMMAND_DUMP, COMMAND_VERIFY, COMMAND_GET_PART_ID,
                                               COMMAND_WRITE_TOKEN};
  for (const uint32_t FileCommand : kFileCommands) {
    if (FileCommand == Command) {
      // When no file option replaced it, this is the text "NULL" that main sets at start.
      return GlobalContext.FileName;
    }
  }
  return nullptr;
}

// Special operations: the rule sequence ids that run an operation of their own.
constexpr uint32_t kSequenceVersion = 0;
constexpr uint32_t kSequenceSpiBar = 50;
constexpr uint32_t kSequenceReadVariable = 51;
constexpr uint32_t kSequenceListVariables = 52;
constexpr uint32_t kSequenceCommitVariables = 53;
constexpr uint32_t kSequenceQxAltDisable = 54;
constexpr uint32_t kSequenceProvisionHdcp = 70;
constexpr uint32_t kSequenceReadHdcp = 71;
constexpr uint32_t kSequenceProvisionKeybox = 75;
constexpr uint32_t kSequenceVerifyKeybox = 76;

const char *ArgumentAt(uint32_t Index, char **Argv) {
  // A parser index of kMaxConvertedArguments or more gives null instead of reading past the table;
  // a slot that was never converted is null as well.
  if (Argv == nullptr || Index >= kMaxConvertedArguments) {
    return nullptr;
  }
  return Argv[Index];
}

// True when the text's only conversion is one %s, so a string argument can be given to it.
bool TakesOneString(const char *Text) {
  int Strings = 0;
  // Each '%' is examined in turn. "%%" is a literal and is skipped; any other conversion has its
  // flag, width and precision characters skipped and must then end in 's'. Examples: "File %s" is
  // true, "%d of %s" fails at 'd', "100%% of %s" is true, and "%s and %s" counts 2 and is false.
  for (const char *Cursor = strchr(Text, '%'); Cursor != nullptr; Cursor = strchr(Cursor, '%')) {
    ++Cursor;
    if (*Cursor == '%') {
      ++Cursor;
      continue;
    }
    while (*Cursor != '\0' && strchr("-+ #0123456789.", *Cursor) != nullptr) {
      ++Cursor;
    }
    // A '%' at the very end of the text reaches '\0' here and makes the whole text count as not
    // taking a string.
    if (*Cursor != 's') {
      return false;
    }
    ++Strings;
  }
  return Strings == 1;
}

// The error text in a bounded buffer; formatted only with an argument the text asks for, so a
// text is never taken as a format without its arguments.
void FormatErrorText(char (&Buffer)[kErrorTextBufferSize + 1], ToolStatus Error, const char *Argument) {
  const char *Text = GetErrorText(Error);
  Buffer[0] = '\0';
  // Without an argument, or when the text has any other conversion, the text is copied as plain
  // characters and never used as a format.
  if (Argument != nullptr && TakesOneString(Text)) {
    (void)FormatString(Buffer, kErrorTextBufferSize, kErrorTextBufferSize, Text, Argument);
    return;
  }
  // The buffer was just emptied, so strncat copies at most 254 characters plus the terminator; a
  // longer text is cut there.
  strncat(Buffer, Text, kErrorTextBufferSize - 1);
}

// A null argument or an over-long name gives kInvalidParameter. The stored pointer points into
// ConvertedArgumentTable and stays valid until ReleaseRunResources frees it.
ToolStatus StoreBoundedFileName(uint32_t Index, char **Argv, const char **Field) {
  const char *Argument = ArgumentAt(Index, Argv);
  if (Argument == nullptr || strlen(Argument) > kMaxFileNameLength) {
    return kInvalidParameter;
  }
  *Field = Argument;
  return 0;
}

// Unlike file names, these texts have no length limit; a missing argument is refused with 1.
ToolStatus StoreText(uint32_t Index, char **Argv, const char **Field) {
  const char *Argument = ArgumentAt(Index, Argv);
  if (Argument == nullptr) {
    return 1;
  }
  *Field = Argument;
  return 0;
}

// Ends an early run: releases what was taken and gives the exit code of the status.
int EndRun(ToolStatus Status) {
  ReleaseRunResources();
  return GetExitCode(Status);
}

// Used once the part file may have been loaded, so the part list is freed before the common
// release.
int EndRunWithPartList(ToolStatus Status) {
  FreeFlashPartList();
  return EndRun(Status);
}

// Both texts are printed through "%s", so a '%' inside them is printed as it stands.
void PrintOperationResult(ToolStatus Result, const char *Failed, const char *Succeeded) {
  if (Result != 0) {
    PrintWithLevel(kPrintError, "%s", Failed);
  } else {
    PrintWithLevel(kPrintSuccess, "%s", Succeeded);
  }
}

// Message 84 and the error text unformatted, both at level 3.
void PrintErrorPlain(ToolStatus Error) {
  // Message 84 serves as the format for the number. Unlike ReportError, no line feed follows the
  // text, so callers add one themselves.
  PrintWithLevel(kPrintError, GetMessageText(84), static_cast<int>(Error));
  PrintWithLevel(kPrintError, "%s", GetErrorText(Error));
}

}  // namespace

// Example: L"abc" gives "abc", and a character 0x0141 keeps its low byte 0x41, giving 'A'. A
// character 0x0100 has low byte 0 and ends the copy there.
char *ConvertArgument(const CHAR16 *Wide) {
  if (Wide == nullptr) {
    return nullptr;
  }
  size_t Length = 0;
  while (Wide[Length] != 0) {
    ++Length;
  }
  // calloc zero-fills the buffer, so the string is terminated even when the loop stops early.
  char *Narrow = static_cast<char *>(calloc(Length + 1, 1));
  if (Narrow == nullptr) {
    return nullptr;
  }
  for (size_t Index = 0; Index < Length && (Wide[Index] & 0xFF) != 0; ++Index) {
    Narrow[Index] = static_cast<char>(Wide[Index] & 0xFF);
  }
  return Narrow;
}

void ReleaseRunResources() {
  // Each slot is nulled after it is freed, so a second call has nothing left to free twice.
  for (char *&Argument : ConvertedArgumentTable) {
    free(Argument);
    Argument = nullptr;
  }
  if (PlatformStarted) {
    // The flag is cleared before the shutdown, so a failing shutdown only gets a warning and is
    // not tried again.
    PlatformStarted = false;
    if (AdlOsDeinitialize() != 0) {
      PrintWithLevel(kPrintWarning, "%s", GetToolStatusText(4));
    }
  }
}

ToolStatus InitPlatformAccess() {
  PlatformStarted = true;
  const AdlStatus Status = AdlOsInitialize(gImageHandle, gST);
  if (Status != 0) {
    return static_cast<ToolStatus>(Status);
  }
  EFI_GUID RootBridgeGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
  void *RootBridge = nullptr;
  // The && chain checks each pointer before it is used, and LocateProtocol is only called when
  // boot services exist. The console input, the console output and the PCI root bridge protocol
  // are all required.
  const bool Present = gST != nullptr && gST->ConIn != nullptr && gST->ConOut != nullptr &&
                       gST->BootServices != nullptr &&
                       gST->BootServices->LocateProtocol(&RootBridgeGuid, nullptr, &RootBridge) == EFI_SUCCESS;
  if (!Present) {
    PrintErrorPlain(63);
    // PrintErrorPlain ends without a line feed, so one is printed here.
    PrintWithLevel(kPrintNormal, "%s", "\n");
    return 63;
  }
  // Console output is redirected only after every check has passed.
  SetConsoleOutput(gST->ConOut);
  return 0;
}

void DisplayBanner() {
  (void)FormatString(Banner, kBannerSize, kBannerSize - 1, "\n%s%d.%d.%d.%d\n%s\n", GetToolStatusText(5), 11, 6, 0,
                     1069, "Copyright (C) Brenz Corporation. All rights reserved.");
  PrintWithLevel(kPrintNormal, "%s", Banner);
}

ToolStatus MapOperationToCommand() {
  // Example: an Operation that holds OPTION_ERASE's row becomes COMMAND_ERASE (6). An unknown row
  // leaves Operation unchanged and gives 2. After one successful call, Operation holds a command
  // number rather than a row.
  for (const OperationMapRow *Row = kOperationMap; Row->OptionRow != 0; ++Row) {
    if (Row->OptionRow == GlobalContext.Operation) {
      GlobalContext.Operation = Row->Command;
      return 0;
    }
  }
  return 2;
}

ToolStatus StoreFileName(uint32_t Index, char **Argv) {
  return StoreBoundedFileName(Index, Argv, &GlobalContext.FileName);
}

ToolStatus StoreCertFileName(uint32_t Index, char **Argv) {
  return StoreBoundedFileName(Index, Argv, &GlobalContext.CertFileName);
}

ToolStatus StoreInputFileName(uint32_t Index, char **Argv) {
  return StoreText(Index, Argv, &GlobalContext.InputFileName);
}

ToolStatus StoreOutputFileName(uint32_t Index, char **Argv) {
  return StoreText(Index, Argv, &GlobalContext.OutputFileName);
}

ToolStatus StoreVariableName(uint32_t Index, char **Argv) {
  return StoreText(Index, Argv, &GlobalContext.VariableName);
}

ToolStatus StoreVariableValue(uint32_t Index, char **Argv) {
  return StoreText(Index, Argv, &GlobalContext.VariableValue);
}

ToolStatus StoreReadName(uint32_t Index, char **Argv) { return StoreText(Index, Argv, &GlobalContext.ReadName); }

// First CLOSEMNF word, compared in any case: "PDR" selects the PDR region, "NO" sets
// CloseMnfNoReset, and any other word is refused with 1.
ToolStatus StoreCloseMnfWord(uint32_t Index, char **Argv) {
  const char *Word = ArgumentAt(Index, Argv);
  if (Word == nullptr) {
    return 1;
  }
  if (StrCaseCompare(Word, "PDR") == 0) {
    GlobalContext.Region = FlashRegionPdr;
    return 0;
  }
  if (StrCaseCompare(Word, "NO") == 0) {
    GlobalContext.CloseMnfNoReset = 1;
    return 0;
  }
  return 1;
}

ToolStatus StoreSecondCloseMnfWord(uint32_t Index, char **Argv) {
  // Index 0 has no word before it to compare with, so it is refused.
  if (Index == 0) {
    return 1;
  }
  const char *Word = ArgumentAt(Index, Argv);
  const char *Previous = ArgumentAt(Index - 1, Argv);
  if (Word == nullptr || Previous == nullptr) {
    return 1;
  }
  static constexpr const char *kWords[] = {"PDR", "NO"};
  // The same word given twice, such as "NO no" or "PDR PDR", is refused. "PDR NO" passes and sets
  // both the region and the no-reset flag.
  for (const char *Repeated : kWords) {
    if (StrCaseCompare(Word, Repeated) == 0 && StrCaseCompare(Previous, Repeated) == 0) {
      return 1;
    }
  }
  return StoreCloseMnfWord(Index, Argv);
}

void ReportError(ToolStatus Error, const char *Argument) {
  char Text[kErrorTextBufferSize + 1];
  FormatErrorText(Text, Error, Argument);
  // Prints the same number line as PrintErrorPlain, but the text is formatted with Argument and
  // closed with a line feed.
  PrintWithLevel(kPrintError, GetMessageText(84), static_cast<int>(Error));
  PrintWithLevel(kPrintError, "%s\n", Text);
}

void ReportErrorUnlessLast(ToolStatus Error, const char *Argument) {
  // main starts LastError at -1, so until a status is recorded, every error is reported.
  if (Error != GlobalContext.LastError) {
    ReportError(Error, Argument);
  }
}

ToolStatus InitSpiFlash() {
  // The steps run in a fixed order: SPI BAR, part file, controller set-up at the descriptor
  // signature address, then the region report. Each step after the first needs what the earlier
  // ones set.
  ToolStatus Status = GetSpiBar(&GlobalContext.SpiBar);
  if (Status != 0) {
    return Status;
  }
  Status = LoadFlashPartFile(GlobalContext.PartFileName);
  if (Status != 0) {
    // The failure line runs straight into the closing "Operation Failed" line.
    char Text[kErrorTextBufferSize + 1];
    FormatErrorText(Text, Status, GlobalContext.PartFileName);
    PrintWithLevel(kPrintError, GetMessageText(84), static_cast<int>(Status));
    PrintWithLevel(kPrintError, "%s", Text);
    PrintWithLevel(kPrintError, "%s", GetToolStatusText(1));
    // Only the part-file failure is recorded. The special operations, ReportErrorUnlessLast and
    // PrintClosingLines then skip it, since its report and the "Operation Failed" line are already
    // printed above.
    GlobalContext.LastError = Status;
    return Status;
  }
  PrintWithLevel(kPrintVerbose, "%s", "Initializing SPI utilities\n");
  Status = SpiControllerInit(GlobalContext.SpiBar, GetDescriptorSignatureAddress());
  if (Status != 0) {
    return Status;
  }
  PrintWithLevel(kPrintVerbose, "%s", "Reading region information from flash descriptor.\n");
  return ReportFlashRegions();
}

ToolStatus ReportFlashRegions() {
  const uint32_t RegionCount = GetFlashRegionCount();
  // At least one word is allocated, so a region count of 0 still gets a buffer instead of being
  // taken for out of memory (3).
  uint32_t *RegionWords = static_cast<uint32_t *>(calloc(RegionCount == 0 ? 1 : RegionCount, sizeof(uint32_t)));
  if (RegionWords == nullptr) {
    return 3;
  }
  const uint32_t SignatureAddress = GetDescriptorSignatureAddress();
  uint32_t Words[4] = {};
  ToolStatus Result = 0;
  // The signature word and the three map words that follow it are read one by one. The first word
  // fails with 371; a later word fails with 386 and stops the loop. Words[1] serves as FLMAP0 for
  // the region word addresses.
  if (SpiRead(SignatureAddress, reinterpret_cast<uint8_t *>(&Words[0]), 4, 0, 0) != 0) {
    Result = 371;
  }
  for (uint32_t Map = 1; Result == 0 && Map < 4; ++Map) {
    if (SpiRead(SignatureAddress + 4 * Map, reinterpret_cast<uint8_t *>(&Words[Map]), 4, 0, 0) != 0) {
      Result = 386;
    }
  }
  if (Result != 0) {
    free(RegionWords);
    return Result;
  }
  const uint32_t Flmap0 = Words[1];
  // The sum is 64-bit so that adding region sizes cannot overflow. Example: base 0 with last byte
  // 0xFFF adds 0x1000.
  uint64_t Covered = 0;
  for (uint32_t Region = 0; Region < RegionCount; ++Region) {
    // An unreadable region word fails the report even when later words read well: the flash
    // operation that follows must not run on a layout only partly known.
    if (SpiRead(RegionWordAddress(Flmap0, Region), reinterpret_cast<uint8_t *>(&RegionWords[Region]), 4, 0, 0) != 0) {
      Result = 389;
      continue;
    }
    const uint32_t Word = RegionWords[Region];
    if (RegionPresent(Word)) {
      PrintWithLevel(kPrintVerbose, "Base: 0x%08X, Limit: 0x%08X\n", RegionBase(Word), RegionLastByte(Word));
      Covered += static_cast<uint64_t>(RegionLastByte(Word)) - RegionBase(Word) + 1;
    }
  }
  free(RegionWords);
  // The warning is shown only for a valid descriptor whose regions cover less than the flash size,
  // and it leaves Result unchanged. Example: 0x1000000 bytes covered on a 0x2000000-byte flash.
  if (DescriptorValid == 1 && Covered < g_TotalFlashMemorySize) {
    PrintWithLevel(kPrintWarning, "%s",
                   "\nWarning: There are some addresses that are not defined in any regions.\n"
                   "Read/Write/Erase operations are not possible on those addresses.\n\n");
  }
  return Result;
}

ToolStatus RunSpecialOperation(uint32_t SequenceId, int *Handled) {
  *Handled = 1;
  ToolStatus Result = 0;
  // *Handled stays 1 for every listed id and is cleared only by default, so main should read the
  // result only when *Handled is 1. Id 0 (version) never reaches here, because main ends the run
  // on it first.
  switch (SequenceId) {
    case kSequenceSpiBar:
      // The SPI BAR display returns its own status and prints no result line.
      return DisplaySpiBar();
    case kSequenceReadVariable:
      Result = ReadNvarCommand();
      PrintOperationResult(Result, "Retrieve Operation: Failed\n", "Retrieve Operation: Successful\n");
      return Result;
    case kSequenceListVariables:
      Result = ListVariablesCommand(0);
      // A list that cannot be shown says why; a shown list is the whole answer.
      if (Result != 0) {
        ReportErrorUnlessLast(Result, nullptr);
      }
      return Result;
    case kSequenceCommitVariables:
      Result = CommitNvarCommand();
      // Like ReportErrorUnlessLast, but the error text is printed unformatted.
      if (Result != 0 && Result != GlobalContext.LastError) {
        PrintWithLevel(kPrintError, GetMessageText(84), static_cast<int>(Result));
        PrintWithLevel(kPrintError, "%s\n", GetErrorText(Result));
      }
      PrintOperationResult(Result, "\nCommit Operation: Failed \n", "\nCommit Operation: Successful \n");
      return Result;
    case kSequenceQxAltDisable:
      // This operation runs its own SPI set-up before the update.
      Result = InitSpiFlash();
      if (Result == 0) {
        Result = UpdateQxAltDisable();
      }
      // The SPI set-up reports a part file it cannot load itself; that error is not shown twice.
      if (Result != 0 && Result != GlobalContext.LastError) {
        PrintErrorPlain(Result);
      }
      PrintOperationResult(Result, "\nQX ALT DISABLE Operation: Failed\n", "\nQX ALT DISABLE Operation: Successful\n");
      return Result;
    case kSequenceProvisionHdcp:
      PrintWithLevel(kPrintNormal, "%s", "\nHDCP Rx provisioning underway, please wait.\n");
      Result = ProvisionHdcpRx(GlobalContext.FileName, GlobalContext.CertFileName);
      if (Result != 0) {
        ReportErrorUnlessLast(Result, nullptr);
      } else {
        PrintWithLevel(kPrintNormal, "%s", "\nHDCP Provisioning Operation: Successful\n");
        PrintWithLevel(kPrintNormal, "%s", "\nPlatform must now be rebooted\n");
      }
      return Result;
    case kSequenceReadHdcp:
      Result = ReadHdcpRxStatus();
      if (Result == 0) {
        PrintWithLevel(kPrintNormal, "%s", "\nHDCP Rx has been provisioned.\n");
      } else {
        ReportErrorUnlessLast(Result, nullptr);
        // Status 538 is reported like any other error and also gets the not-provisioned warning.
        if (Result == 538) {
          PrintWithLevel(kPrintWarning, "%s", "\nHDCP Rx has NOT been provisioned.\n");
        }
      }
      return Result;
    case kSequenceProvisionKeybox:
    case kSequenceVerifyKeybox:
      // Both ids share the result lines, so a verify also prints "Keybox Provisioning Operation".
      Result = SequenceId == kSequenceProvisionKeybox ? ProvisionKeybox(GlobalContext.FileName) : VerifyKeybox();
      PrintOperationResult(Result, "\nKeybox Provisioning Operation: Failed\n",
                           "\nKeybox Provisioning Operation: Successful\n");
      return Result;
    default:
      *Handled = 0;
      return 0;
  }
}

ToolStatus RunEngineCommand(uint32_t Command) {
  ToolStatus Result = 0;
  switch (Command) {
    case COMMAND_GENERATE_CVAR_FILE:
      if (GlobalContext.OutputFileName == nullptr) {
        // The default name is stored back in GlobalContext, so later steps see "KIV.cfg" as the
        // output file.
        GlobalContext.OutputFileName = "KIV.cfg";
      }
      return GenerateCvarFile(GlobalContext.OutputFileName);
    case COMMAND_UPDATE_CVARS:
      return UpdateCvarCommand();
    case COMMAND_LIST_CVARS:
      return ListVariablesCommand(1);
    case COMMAND_GLOBAL_RESET:
      return GlobalReset();
    case COMMAND_DISABLE_QX:
      // The second argument is 1 only when prompting was turned off. Status 369 is reported as the
      // QX disabled and returned as 0; any other status prints the failure line and is passed on.
      Result = DisableQx(static_cast<int32_t>(VerboseOption), GlobalContext.Prompt == 0 ? 1 : 0);
      if (Result == 369) {
        PrintWithLevel(kPrintNormal, "%s", "The QX is disabled. \n");
        return 0;
      }
      PrintWithLevel(kPrintError, "%s", "The QX failed to disable. \n");
      return Result;
    case COMMAND_READ_FPF:
      return KivReadFpf(GlobalContext.ReadName);
    case COMMAND_LIST_FPFS:
      return DisplaySupportedFpfs(3, 0);
    case COMMAND_COMMIT_FPF:
      return KivCommitFpf(GlobalContext.ReadName);
    case COMMAND_COMPARE_FPF:
      return KivCompareFpf(GlobalContext.ReadName, GlobalContext.VariableValue);
    case COMMAND_GET_PART_ID:
      return GetPartIdToFile(GlobalContext.FileName);
    case COMMAND_WRITE_TOKEN:
      return WriteToken(GlobalContext.FileName);
    case COMMAND_ERASE_TOKEN:
      return EraseToken();
    default:
      return 2;
  }
}

ToolStatus RunFlashCommand(uint32_t Command) {
  ToolStatus Result = 0;
  switch (Command) {
    case COMMAND_IMAGE_INFO:
      return DisplayImageInfo();
    case COMMAND_WRITE:
      // Write protection is lifted for the BIOS region, or, when no region was given, when
      // CheckBiosOverlap returns non-zero. If lifting fails, 368 is returned and nothing is
      // written.
      if (GlobalContext.Region == FlashRegionBios || (GlobalContext.Region == 0 && CheckBiosOverlap() != 0)) {
        if (DisableBiosWriteProtect() != 0) {
          return 368;
        }
      }
      return WriteFileToFlash(GlobalContext.FileName, GlobalContext.StartAddress, GlobalContext.Length);
    case COMMAND_DUMP:
      return DumpFlashToFile(GlobalContext.FileName, GlobalContext.StartAddress, GlobalContext.Length);
    case COMMAND_VERIFY:
      return VerifyFlash(GlobalContext.FileName, GlobalContext.StartAddress, GlobalContext.Length);
    case COMMAND_BLANK_CHECK:
      return BlankCheckFlash();
    case COMMAND_ERASE: {
      // An address without a length names no range: refused before the BIOS write protection or
      // the engine is touched, where the erase would otherwise do nothing and report success.
      if (GlobalContext.StartAddress != 0 && GlobalContext.Length == 0) {
        return kInvalidParameter;
      }
      // An erase without a region always lifts BIOS write protection, with no overlap check,
      // unlike a write.
      if (GlobalContext.Region == FlashRegionBios || GlobalContext.Region == 0) {
        if (DisableBiosWriteProtect() != 0) {
          return 368;
        }
      }
      // A plain "-ERASE" is a whole-flash erase: the QX check covers g_AvailableSpiMemory from
      // address 0, then EraseWholeFlash runs. With a region, main has already set StartAddress and
      // Length from the descriptor, so EraseAddress runs on that range.
      const bool WholeFlash =
          GlobalContext.StartAddress == 0 && GlobalContext.Length == 0 && GlobalContext.Region == 0;
      Result = DisableQxIfOverlap(GlobalContext.StartAddress, WholeFlash ? g_AvailableSpiMemory : GlobalContext.Length);
      if (Result != 0) {
        return Result;
      }
      return WholeFlash ? EraseWholeFlash() : EraseAddress(GlobalContext.StartAddress, GlobalContext.Length);
    }
    case COMMAND_LIST_PARTS:
      return ListSupportedParts();
    case COMMAND_CLOSE_MANUFACTURING:
      return CloseManufacturing();
    default:
      return 2;
  }
}

void PrintClosingLines(ToolStatus Result, const char *FileName) {
  // An error already recorded as LastError gets no closing lines at all; InitSpiFlash printed its
  // own "Operation Failed" line.
  if (Result == GlobalContext.LastError) {
    return;
  }
  if (Result == 0) {
    PrintWithLevel(kPrintSuccess, "%s", GetToolStatusText(0));
    return;
  }
  char Text[kErrorTextBufferSize + 1];
  // FileName is used only when the error text takes exactly one %s.
  FormatErrorText(Text, Result, FileName);
  PrintWithLevel(kPrintError, GetMessageText(84), static_cast<int>(Result));
  PrintWithLevel(kPrintError, "%s", Text);
  PrintWithLevel(kPrintError, "%s", GetToolStatusText(1));
}

namespace Kiv {

int main(int argc, CHAR16 **argv) {
  // GlobalContext is zeroed first, then given its defaults. LastError is -1 so that no status
  // counts as already reported.
  memset(&GlobalContext, 0, sizeof(GlobalContext));
  GlobalContext.Prompt = 1;
  GlobalContext.EraseBeforeWrite = 1;
  GlobalContext.Rewrite = 0;
  GlobalContext.Length = 0;
  GlobalContext.LastError = -1;
  GlobalContext.GresetDriveGpio = 1;
  GlobalContext.CloseMnfNoReset = 0;
  GlobalContext.NoVerify = 0;
  GlobalContext.FileName = "NULL";

  SetCommandLineTables(ParameterList, SubParameterList, "KIV.efi", UsageEmptyLines, UsageEmptyLines,
                       UsageExampleLines);

  // Any failure of InitPlatformAccess is reported as 402; for 63, InitPlatformAccess has already
  // printed its own report.
  if (InitPlatformAccess() != 0) {
    ReportError(402, nullptr);
    return EndRun(402);
  }
  if (DetectPlatform() != 1) {
    ReportErrorUnlessLast(367, "KIVEfi.efi");
    return EndRun(367);
  }
  // More than 16 flash regions is refused with 2, before the command line is parsed.
  if (GetFlashRegionCount() > 16) {
    ReportErrorUnlessLast(2, nullptr);
    return EndRun(2);
  }
  DisplayBanner();

  uint32_t Converted = 0;
  // Conversion stops at argc, at the table size or at the first failed allocation. The parser sees
  // only the converted count, so any arguments after a failed conversion are dropped.
  while (argv != nullptr && static_cast<int>(Converted) < argc && Converted < kMaxConvertedArguments) {
    ConvertedArgumentTable[Converted] = ConvertArgument(argv[Converted]);
    if (ConvertedArgumentTable[Converted] == nullptr) {
      break;
    }
    ++Converted;
  }
  const ParseResult Parsed = ParseCommandLine(Converted, ConvertedArgumentTable, RuleSequenceList, 0);
  // The low 32 bits carry the flags and the high 32 bits the rule sequence id. Example: a high
  // half of 0x33 gives SequenceId 51, which is kSequenceReadVariable.
  const uint32_t Flags = static_cast<uint32_t>(Parsed);
  const uint32_t SequenceId = static_cast<uint32_t>(Parsed >> 32);

  // This follows parsing because the parser fills VerboseOption and VerboseLogFileName, and it
  // comes before the validity check, so the log is opened even for a rejected command line.
  SetVerboseOutput(static_cast<int32_t>(VerboseOption));
  if (OpenVerboseLogFile(VerboseLogFileName) != 0) {
    ReportError(80, VerboseLogFileName);
    return EndRun(80);
  }
  if ((Flags & PARSE_VALID) == 0) {
    ReportError(kInvalidParameter, nullptr);
    return EndRun(kInvalidParameter);
  }
  // Help, examples and version end the run with status 0, before any flash or engine work.
  if ((Flags & (PARSE_HELP | PARSE_EXAMPLES)) != 0 || SequenceId == kSequenceVersion) {
    return EndRun(0);
  }
  // "chipdefs.txt" is used only when no option named a part file.
  if (GlobalContext.PartFileName[0] == '\0') {
    const ToolStatus Copied = SafeStrCopy(GlobalContext.PartFileName, sizeof(GlobalContext.PartFileName), "chipdefs.txt");
    if (Copied != 0) {
      ReportError(Copied, nullptr);
      return EndRun(Copied);
    }
  }
  // On platform codes 6 and above, six FW status registers are read first. A failure gets only a
  // warning, and its status ends the run.
  if (GetPlatformCode() >= 6) {
    uint32_t Fwsts[6] = {};
    const ToolStatus Status = ReadFwStatusRegisters(&Fwsts[0], &Fwsts[1], &Fwsts[2], &Fwsts[3], &Fwsts[4],
                                                    &Fwsts[5], static_cast<int32_t>(VerboseOption));
    if (Status != 0) {
      PrintWithLevel(kPrintWarning, "%s", "Reading FW Status failed!\n");
      return EndRunWithPartList(Status);
    }
  }
  // A region option sets StartAddress and Length from the flash descriptor, replacing any address
  // and length given on the command line.
  if (GlobalContext.Region != 0) {
    ToolStatus Status = InitSpiFlash();
    if (Status == 0) {
      Status = SpiGetRegionLocation(GlobalContext.Region, &GlobalContext.StartAddress, &GlobalContext.Length);
    }
    if (Status != 0) {
      ReportErrorUnlessLast(Status, nullptr);
      // Recording the status keeps later steps from reporting it again.
      GlobalContext.LastError = Status;
      return EndRunWithPartList(Status);
    }
  }

  int Special = 0;
  // Special operations run before the option mapping, so their sequence id decides the operation
  // over the main option.
  const ToolStatus SpecialResult = RunSpecialOperation(SequenceId, &Special);
  if (Special != 0) {
    return EndRunWithPartList(SpecialResult);
  }

  if (MapOperationToCommand() != 0) {
    ReportError(2, nullptr);
    return EndRun(2);
  }
  const uint32_t Command = GlobalContext.Operation;
  if (IsEngineCommand(Command)) {
    const ToolStatus Result = RunEngineCommand(Command);
    // The engine path frees the part list before its closing lines and ends with status text 6.
    FreeFlashPartList();
    PrintClosingLines(Result, CommandFileName(Command));
    ReleaseRunResources();
    PrintWithLevel(kPrintNormal, "%s", GetToolStatusText(6));
    return GetExitCode(Result);
  }

  ToolStatus Result = 0;
  // A non-zero SpiBar, left by the region set-up above, skips a second InitSpiFlash.
  if (GlobalContext.SpiBar == 0) {
    Result = InitSpiFlash();
  }
  if (Result == 0) {
    Result = RunFlashCommand(Command);
  }
  // Here the closing lines come before the part list is freed, and the exit code is taken before
  // the release, ending with status text 7.
  PrintClosingLines(Result, CommandFileName(Command));
  FreeFlashPartList();
  PrintWithLevel(kPrintNormal, "%s", GetToolStatusText(7));
  const int ExitCode = GetExitCode(Result);
  ReleaseRunResources();
  return ExitCode;
}

}  // namespace Kiv
