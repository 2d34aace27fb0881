// The read-only flash commands. All flash bytes come through SpiRead.
#include "flash/flash_dump.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "flash/descriptor_words.h"
#include "flash/global_context.h"
#include "flash/flash_write.h"
#include "flash/part_file.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/fw_status.h"
#include "runtime/platform_detect.h"
#include "runtime/strings.h"
#include "runtime/texts.h"

namespace {

// Sixteen bytes per hex line and sixteen lines per page, so the console view pauses after every
// 256 bytes shown.
constexpr uint32_t kDumpBytesPerLine = 16;
constexpr uint32_t kDumpLinesPerPage = 16;
// The part list pauses after every 15 rows, and only when the list holds more than 15 parts.
constexpr uint32_t kPartsPerScreen = 15;
// Size of the first read in the blank check; a flash smaller than this is read in that one read.
constexpr uint32_t kBlankCheckHead = 64;

// Reports an error the caller found, once: an error already reported last stays quiet.
ToolStatus ReportUnlessLast(ToolStatus Number, const char *Argument) {
  // LastError is overwritten on every call, so an error is printed again once a different one has
  // been reported in between.
  if (Number != GlobalContext.LastError) {
    PrintWithLevel(kPrintError, GetMessageText(84), Number);
    if (Argument != nullptr) {
      // With an argument, the error text itself is the format and the argument fills it, for
      // example the file name.
      PrintWithLevel(kPrintError, GetErrorText(Number), Argument);
    } else {
      PrintWithLevel(kPrintError, "%s", GetErrorText(Number));
    }
  }
  GlobalContext.LastError = Number;
  return Number;
}

ToolStatus ReadFlashWord(uint32_t Address, uint32_t *Word) {
  // The four bytes are copied into Word as they come, so the value takes the host's byte order.
  return SpiRead(Address, reinterpret_cast<uint8_t *>(Word), 4, 0, 0);
}

// Codes 0 to 7 select a power-of-two size from 512 KiB up: code 0 gives 512 KiB, code 3 gives 4
// MiB and code 7 gives 64 MiB. A larger code is returned unchanged as a byte count.
uint32_t DensityToSize(uint32_t Code) { return Code <= 7 ? (512u * 1024u) << Code : Code; }

void PrintHexView(const uint8_t *Buffer, uint32_t Address, uint32_t Length) {
  for (uint32_t Offset = 0; Offset < Length; Offset += kDumpBytesPerLine) {
    const uint32_t Count = std::min(kDumpBytesPerLine, Length - Offset);
    char Line[128];
    // Each line holds the address, up to 16 hex bytes and the character column, which fits well
    // inside 128 bytes.
    int Used = snprintf(Line, sizeof(Line), "\n0x%06X |", static_cast<unsigned>(Address + Offset));
    for (uint32_t Index = 0; Index < Count; ++Index) {
      // A dash instead of a space comes before byte 8, splitting the line into two groups of
      // eight.
      Used += snprintf(Line + Used, sizeof(Line) - Used, "%s%02X", Index == 8 ? "-" : " ", Buffer[Offset + Index]);
    }
    Used += snprintf(Line + Used, sizeof(Line) - Used, " | ");
    for (uint32_t Index = 0; Index < Count; ++Index) {
      const uint8_t Byte = Buffer[Offset + Index];
      // Only bytes 48 to 126 are shown as characters, so space and the punctuation below '0' also
      // appear as '.'.
      Line[Used++] = (Byte >= 48 && Byte <= 126) ? static_cast<char>(Byte) : '.';
    }
    Line[Used] = '\0';
    PrintWithLevel(kPrintNormal, "%s", Line);

    const uint32_t LinesShown = Offset / kDumpBytesPerLine + 1;
    if (LinesShown % kDumpLinesPerPage == 0 && Offset + Count < Length) {
      PrintWithLevel(kPrintNormal, "%s", "\nPress ENTER to view next page (or 'q' to exit): ");
      fflush(stdout);
      // Only 'q' ends the view; any other character shows the next page.
      if (getchar() == 'q') return;
    }
  }
}

ToolStatus DumpToDestination(const char *FileName, uint32_t Address, uint32_t Length) {
  fflush(nullptr);
  // The whole range is held in memory at once and filled with 0xFF before the read.
  auto *Buffer = static_cast<uint8_t *>(malloc(Length));
  if (Buffer == nullptr) return 5;
  memset(Buffer, 0xFF, Length);
  PrintWithLevel(kPrintNormal, "%s", "\n");
  // This read shows progress, unlike the word reads used for image information.
  const ToolStatus Status = SpiRead(Address, Buffer, Length, 1, 0);
  if (Status != 0) {
    free(Buffer);
    return Status;
  }

  // The name STDOUT in any letter case selects the hex view instead of a file.
  if (strcasecmp(FileName, "STDOUT") != 0) {
    PrintWithLevel(kPrintNormal, "\nWriting flash contents to file \"%s\"...\n", FileName);
    errno = 0;
    FILE *File = fopen(FileName, "wb");
    if (File == nullptr) {
      // A permission error maps to 382 and any other open failure to 383; both report the file
      // name.
      const ToolStatus Error = errno == EACCES ? 382 : 383;
      free(Buffer);
      return ReportUnlessLast(Error, FileName);
    }
    const size_t Written = fwrite(Buffer, 1, Length, File);
    // The file is closed even after a short write, and a failed close counts as a failed write.
    const bool Closed = fclose(File) == 0;
    if (Written != Length || !Closed) {
      free(Buffer);
      return ReportUnlessLast(384, nullptr);
    }
  } else {
    PrintHexView(Buffer, Address, Length);
  }
  PrintWithLevel(kPrintNormal, "%s", "\nMemory Dump Complete");
  free(Buffer);
  return 0;
}

ToolStatus DumpFlashChecked(const char *FileName, uint32_t Address, uint32_t Length) {
  // The overwrite question comes before any range check, so declining returns 454 without touching
  // the flash.
  if (CheckFileExists(FileName) == kFileExists) {
    PrintWithLevel(kPrintWarning, "[%s] file already exists\n", FileName);
    if (!ConfirmWithUser("Do you want to overwrite file?")) return ReportUnlessLast(454, nullptr);
  }
  // Length 0 means up to the end of accessible memory; for example, address 0x1000 on 8 MiB gives
  // 0x7FF000. An address at or past the end is rejected on the next line before this length is
  // used.
  if (Length == 0) Length = g_AvailableSpiMemory - Address;
  if (Address >= g_AvailableSpiMemory) return ReportUnlessLast(379, nullptr);
  // The sum is taken in 64 bits so that a range near the top of the 32-bit space cannot wrap and
  // pass the check.
  if (static_cast<uint64_t>(Address) + Length > g_AvailableSpiMemory) {
    PrintWithLevel(kPrintWarning,
                   "\nWarning: The length of data to read from flash extends past the end \n         of flash "
                   "memory!           \n            Start Address: 0x%08X   \n            Read Length: %i         "
                   "\n            Total Flash Size: %dKB\n\n",
                   static_cast<unsigned>(Address), static_cast<int>(Length),
                   static_cast<int>(g_AvailableSpiMemory / 1024));
    if (!ConfirmWithUser("Do you want to truncate the data and continue?")) {
      PrintWithLevel(kPrintNormal, "%s", "\n");
      return ReportUnlessLast(454, nullptr);
    }
    // Truncation keeps the start address and cuts the length to the bytes that remain.
    Length = g_AvailableSpiMemory - Address;
  }
  return DumpToDestination(FileName, Address, Length);
}

void PrintListHeader(int NameWidth) {
  PrintWithLevel(kPrintNormal, " %-*s", NameWidth, "Device Name");
  PrintWithLevel(kPrintNormal, "%*s\n", 10, "JEDEC Id");
  PrintWithLevel(kPrintNormal, "%s", " ===============================\n");
}

}  // namespace

ToolStatus DumpFlashToFile(const char *FileName, uint32_t Address, uint32_t Length) {
  // A null name returns 3 before anything is printed.
  if (FileName == nullptr) return 3;
  PrintWithLevel(kPrintVerbose, "DumpFlashToFile (%s, 0x%x, 0x%x)...\n", FileName, static_cast<unsigned>(Address),
                 static_cast<unsigned>(Length));
  // The dump has its own pages; the console's paging would interleave its prompt with them.
  const bool Paging = PageOption != 0;
  if (Paging) SetPagedOutput(0);
  const ToolStatus Status = DumpFlashChecked(FileName, Address, Length);
  // Paging is restored whatever DumpFlashChecked returned, because no return path skips this line.
  if (Paging) SetPagedOutput(1);
  return Status;
}

ToolStatus DisplayImageInfo() {
  PrintWithLevel(kPrintNormal, "%s", "\t--- Flash Image Information --\n");
  // Read access to the first 4 KiB is checked: a result of 1 becomes 318, 316 is passed through,
  // and any other value carries on.
  const ToolStatus Access = SpiCheckAccess(0, 4096, 0);
  if (Access == 1) return 318;
  if (Access == 316) return 316;

  const uint32_t Signature = GetDescriptorSignatureAddress();
  uint32_t Word = 0;
  if (ReadFlashWord(Signature, &Word) != 0) return 371;
  if (Word != kDescriptorSignature) {
    PrintWithLevel(kPrintWarning, "%s", "\tSignature: INVALID! No more information can be displayed.\n\n");
    return 372;
  }
  PrintWithLevel(kPrintNormal, "%s", "\tSignature: VALID\n");
  // The signature can read valid while DescriptorValid is 0; that case stops with 387 after VALID
  // has been printed.
  if (DescriptorValid == 0) return 387;

  uint32_t Flmap0 = 0, Flmap1 = 0, Flmap2 = 0;
  // The three map words are read in order, the first failure stops the rest, and any failure gives
  // 386.
  if (ReadFlashWord(Signature + kFlmap0Offset, &Flmap0) != 0 ||
      ReadFlashWord(Signature + kFlmap1Offset, &Flmap1) != 0 ||
      ReadFlashWord(Signature + kFlmap2Offset, &Flmap2) != 0) {
    return 386;
  }
  uint32_t Flcomp = 0;
  if (ReadFlashWord(DescriptorComponentSection(Flmap0), &Flcomp) != 0) return 388;
  // The count is capped at the size of the Regions array, so a larger reported count cannot
  // overrun it.
  const uint32_t RegionCount = std::min<uint32_t>(GetFlashRegionCount(), kRegionWordCount);
  uint32_t Regions[kRegionWordCount] = {};
  for (uint32_t Index = 0; Index < RegionCount; ++Index) {
    if (ReadFlashWord(RegionWordAddress(Flmap0, Index), &Regions[Index]) != 0) return 389;
  }
  uint32_t Masters[6] = {};
  for (uint32_t Index = 0; Index < 6; ++Index) {
    if (ReadFlashWord(MasterWordAddress(Flmap1, Index), &Masters[Index]) != 0) return 390;
  }

  const uint32_t ComponentTotal = DescriptorComponentCount(Flmap0);
  PrintWithLevel(kPrintNormal, "\tNumber of Flash Components: %d\n", static_cast<int>(ComponentTotal));
  for (uint32_t Index = 0; Index < ComponentTotal; ++Index) {
    const uint32_t Size = DensityToSize(ComponentDensityCode(Flcomp, Index));
    // The bit count is computed in 64 bits: a 16 MiB component prints 16384KB and 131072Kb.
    PrintWithLevel(kPrintNormal, "\t\tComponent %i - %dKB (%dKb)\n", static_cast<int>(Index + 1),
                   static_cast<int>(Size / 1024), static_cast<int>(static_cast<uint64_t>(Size) * 8 / 1024));
  }

  const uint8_t PlatformCode = GetPlatformCode();
  const char *const *RegionNames = RegionNameList(PlatformCode);
  PrintWithLevel(kPrintNormal, "%s", "\tRegions:\n");
  for (uint32_t Index = 0; Index < RegionCount; ++Index) {
    // Regions with an empty name in this platform's list are skipped, both in the read words and
    // in the table.
    if (RegionNames[Index][0] == '\0') continue;
    PrintWithLevel(kPrintNormal, "\t\t%-8s - ", RegionNames[Index]);
    if (!RegionPresent(Regions[Index])) {
      PrintWithLevel(kPrintWarning, "%s", "Not present\n");
    } else {
      PrintWithLevel(kPrintNormal, "Base: 0x%08X, Limit: 0x%08X\n", static_cast<unsigned>(RegionBase(Regions[Index])),
                     static_cast<unsigned>(RegionLastByte(Regions[Index])));
    }
  }

  static const char *const MasterNamesPlatform15[6] = {"CPU/BIOS", "QX", "GbE", "DEV EXP", "EC", "YU"};
  static const char *const MasterNamesDefault[6] = {"CPU/BIOS", "QX", "GbE", "", "EC", ""};
  // Platform 15 names all six masters; on other platforms masters 3 and 5 have empty names and are
  // skipped.
  const char *const *MasterNames = PlatformCode == 15 ? MasterNamesPlatform15 : MasterNamesDefault;
  PrintWithLevel(kPrintNormal, "%s", "\tMaster Region Access:\n");
  for (uint32_t Index = 0; Index < 6; ++Index) {
    if (MasterNames[Index][0] == '\0') continue;
    PrintWithLevel(kPrintNormal, "\t\t%-8s - ID: ", MasterNames[Index]);
    PrintWithLevel(kPrintNormal, "0x%02X, Read: 0x%03X, Write: 0x%03X\n",
                   static_cast<unsigned>(MasterRequesterId(Masters[Index])),
                   static_cast<unsigned>(MasterReadAccess(Masters[Index])),
                   static_cast<unsigned>(MasterWriteAccess(Masters[Index])));
  }

  uint32_t Flmstr1 = 0, Flmstr2 = 0, Flmstr3 = 0, Flmstr5 = 0, Fracc = 0;
  // The access table is shown only when the words read and Flmstr1 is below 0xFFFF0000.
  if (ReadDescriptorComponentWords(&Flmstr1, &Flmstr2, &Flmstr3, &Flmstr5, &Fracc, Signature) == 0 &&
      Flmstr1 < 0xFFFF0000) {
    PrintWithLevel(kPrintVerbose, " Based on the Host Region FRACC the Host/CPU/BIOS has ( 0x%08X ) : \n",
                   static_cast<unsigned>(Fracc));
    PrintWithLevel(kPrintVerbose, "%s", "             Read    Write  \n");
    for (uint32_t Index = 0; Index < 6; ++Index) {
      if (RegionNames[Index][0] == '\0') continue;
      PrintWithLevel(kPrintVerbose, "    %-14s  : %4s    %4s \n", RegionNames[Index],
                     (Fracc >> Index) & 1 ? "Yes" : "No", (Fracc >> (8 + Index)) & 1 ? "Yes" : "No");
    }
  }

  PrintWithLevel(kPrintNormal, "\nTotal Accessable SPI Memory: %dKB, Total Installed SPI Memory : %dKB\n",
                 static_cast<int>(g_AvailableSpiMemory / 1024), static_cast<int>(g_TotalFlashMemorySize / 1024));
  if (VerboseOption == 1) {
    uint8_t Phase = 0;
    uint8_t PhaseStatus = 0;
    GetEngineCurrentState(&Phase, &PhaseStatus, 1);
  }
  return 0;
}

ToolStatus BlankCheckFlash() {
  const uint32_t Size = g_AvailableSpiMemory;
  // A size of 0 still allocates one byte, and the memsets below then write nothing.
  auto *Flash = static_cast<uint8_t *>(malloc(Size == 0 ? 1 : Size));
  auto *Blank = static_cast<uint8_t *>(malloc(Size == 0 ? 1 : Size));
  if (Flash == nullptr || Blank == nullptr) {
    free(Flash);
    free(Blank);
    return 5;
  }
  memset(Flash, 0xFF, Size);
  // Blank is the all-0xFF reference against which the read bytes are compared.
  memset(Blank, 0xFF, Size);
  PrintWithLevel(kPrintNormal, "%s", "\n");

  // A used descriptor shows in the first bytes: fail fast before reading the whole flash.
  const uint32_t Head = std::min(Size, kBlankCheckHead);
  ToolStatus Status = SpiRead(0, Flash, Head, 0, 0);
  // A failed head read leaves IsBlank false and its status is returned below.
  bool IsBlank = Status == 0 && memcmp(Flash, Blank, Head) == 0;
  if (Status == 0 && IsBlank && Size > Head) {
    Status = SpiRead(Head, Flash + Head, Size - Head, 1, 0);
    // The comparison covers the whole buffer, including the head that was already checked.
    IsBlank = Status == 0 && memcmp(Flash, Blank, Size) == 0;
  }
  free(Flash);
  free(Blank);
  // A read error is returned without a message of its own.
  if (Status != 0) return Status;
  if (IsBlank) {
    PrintWithLevel(kPrintSuccess, "%s", "\n\nRESULT: The flash is blank.\n");
    return 0;
  }
  // Unlike ReportUnlessLast, this prints 391 even when it was the last error.
  PrintWithLevel(kPrintError, GetMessageText(84), 391);
  PrintWithLevel(kPrintError, "%s", GetErrorText(391));
  GlobalContext.LastError = 391;
  return 391;
}

ToolStatus ListSupportedParts() {
  size_t Longest = 0;
  for (uint32_t Index = 0; Index < PartListCount; ++Index) {
    // strnlen is bounded by the size of the Name array, so a name that fills the array without a
    // terminator still gives a length.
    Longest = std::max(Longest, strnlen(PartList[Index].Name, sizeof(PartList[Index].Name)));
  }
  // With a longest name of 20 characters, the header column is 21 wide and the rows are 23 wide;
  // names shorter than 12 still get a header column of 13.
  const int NameWidth = static_cast<int>(std::max<size_t>(Longest, 12) + 1);
  const int RowWidth = static_cast<int>(Longest + 3);
  PrintListHeader(NameWidth);
  for (uint32_t Index = 0; Index < PartListCount; ++Index) {
    PrintWithLevel(kPrintNormal, " %-*s", RowWidth, PartList[Index].Name);
    PrintWithLevel(kPrintNormal, "%X\n", static_cast<unsigned>(PartList[Index].JedecId));
    const uint32_t Shown = Index + 1;
    // When the count is a multiple of 15, the list also pauses after its last row; 30 parts pause
    // after rows 15 and 30.
    if (PartListCount > kPartsPerScreen && Shown % kPartsPerScreen == 0) {
      PrintWithLevel(kPrintNormal, "%s", "Press ENTER key to continue.. Type 'Q' to quit..\n");
      const int Key = getchar();
      // Quitting early still returns 0.
      if (Key == 'Q' || Key == 'q') return 0;
      PrintWithLevel(kPrintNormal, "%s", "\n");
      // The header is printed again so each screen starts with column titles.
      PrintListHeader(NameWidth);
    }
  }
  return 0;
}
