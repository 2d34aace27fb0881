// Placeholder until the tool spine lands (console, texts, prompt, timers, the options record);
// the integrator deletes this file. Printing goes to a capture buffer and the few numbered texts
// the flash read path prints are carried here, so the driver's tests can read what it printed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "flash/global_context.h"
#include "runtime/console.h"
#include "runtime/strings.h"
#include "runtime/texts.h"

GlobalContextRecord GlobalContext = {};
uint32_t VerboseOption = 0;
char VerboseLogFileName[128] = {};
uint32_t PageOption = 0;

namespace {
// 1 MiB of capture. Text that would not fit is dropped whole, not cut.
char Capture[1 << 20];
size_t CaptureUsed = 0;
int32_t PagedOutput = 0;
}  // namespace

// Test hooks of the stand-in console.
const char *PendingConsoleCapture() { return Capture; }
// Clearing the first byte keeps Capture a valid empty string for PendingConsoleCapture.
void PendingConsoleReset() {
  CaptureUsed = 0;
  Capture[0] = '\0';
}
int32_t PendingPagedOutput() { return PagedOutput; }

ToolStatus PrintWithLevel(int32_t Level, const char *Format, ...) {
  if (Format == nullptr) return 3;
  // Levels 1 and 2 are captured only when VerboseOption is exactly 1; other levels are always
  // captured.
  if ((Level == 1 || Level == 2) && VerboseOption != 1) return 0;
  char Text[4096];
  va_list Arguments;
  va_start(Arguments, Format);
  // vsnprintf cuts the text to 4095 characters but returns the uncut length, so the captured
  // length comes from strlen.
  const int Length = vsnprintf(Text, sizeof(Text), Format, Arguments);
  va_end(Arguments);
  // An empty result, as from the format "", returns 50 and captures nothing.
  if (Length <= 0) return 50;
  const size_t Kept = strlen(Text);
  // The strict comparison keeps a byte for the terminator, which is copied with the text so
  // Capture stays one string.
  if (CaptureUsed + Kept < sizeof(Capture)) {
    memcpy(Capture + CaptureUsed, Text, Kept + 1);
    CaptureUsed += Kept;
  }
  return 0;
}

void SetPagedOutput(int32_t Flag) { PagedOutput = Flag; }

// Numbers without a case get a generic failure text. Some texts hold %s, %x or %08X, so callers
// print them as formats with arguments.
const char *GetErrorText(int32_t Number) {
  switch (Number) {
    case 316: return "Protected Range Registers are currently set by BIOS, preventing flash access.\nPlease contact the target system BIOS vendor for an option to disable Protected Range Registers.";
    case 317: return "Hardware sequencing failed. Make sure that you have access to target flash area!";
    case 318: return "The host CPU does not have read access to the target flash area. To enable read access for this operation you must modify the descriptor settings to give host access to this region.";
    case 319: return "An attempt was made to read beyond the end of flash memory";
    case 320: return "Software sequencing failed. Make sure that you have access to target flash area!";
    case 328: return "Invalid descriptor region.";
    case 333: return "The address 0x%08X of the block to erase is not aligned correctly.";
    case 379: return "The address is outside the boundaries of the flash area.";
    case 382: return "Access was denied creating the file \"%s\".";
    case 383: return "An unknown error occurred while creating %s.";
    case 384: return "Failed to write the entire flash contents to file.";
    case 391: return "Flash is not blank.";
    case 454: return "Confirmation is not received from the user to perform operation.";
    case 3: return "Internal Error. Unexpected error occurred";
    case 5: return "Memory allocation error occurred";
    case 63: return "Operation is not supported";
    case 329: return "Region does not exist.";
    case 330: return "An attempt was made to write beyond the end of flash memory";
    case 331: return "An attempt was made to erase beyond the end of flash memory";
    case 332: return "General Erase failure.";
    case 334: return "The host CPU does not have erase access to the target flash area.  To enable erase access for this operation you must modify the descriptor settings to give host access to this region.";
    case 337: return "Hardware timeout occurred in SPI device.";
    case 340: return "AEL is not equal to zero.";
    case 341: return "FCERR is not equal to zero.";
    case 359: return "An unknown error occurred while opening the file \"%s\".\n";
    case 370: return "Failed to get information about the installed flash devices!";
    case 371: return "An error occurred reading the flash descriptor signature.";
    case 372: return "Flash descriptor does not have correct signature.";
    case 375: return "\"%s\" is not a valid file name.";
    case 376: return "Image file \"%s\" not found.";
    case 377: return "Access was denied opening the file \"%s\".";
    case 378: return "Failed to read the entire file into memory. File: %s";
    case 380: return "Unable to write data to flash. Address 0x%x.";
    case 381: return "Data verify mismatch found.";
    case 398: return "There is a problem with the GbE binary which prevents saving the data.";
    case 451: return "The host CPU does not have write access to the target flash area.  To enable write access for this operation you must modify the descriptor settings to give host access to this region.";
    default: return "Failure. Unexpected error occurred";
  }
}

// Unknown numbers give an empty string, so printing it with "%s" adds nothing.
const char *GetMessageText(int32_t Number) {
  switch (Number) {
    case 84: return "\nError %d: ";
    case 85: return "\nWarning %d: ";
    case 105: return "\nUnexpected value reading PCI BAR Register (%08X%08X)\n";
    default: return "";
  }
}

ToolStatus StartTimer(TimeStamp *Stamp) {
  if (Stamp == nullptr) return 3;
  // Only whole seconds are kept, and SubSeconds is 0, so elapsed times are multiples of 1000 ms.
  Stamp->Seconds = static_cast<uint32_t>(time(nullptr));
  Stamp->SubSeconds = 0;
  return 0;
}

ToolStatus GetElapsedMilliseconds(const TimeStamp *Start, const TimeStamp *End, uint64_t *Milliseconds) {
  // Seconds 10 to 13 with SubSeconds 0 gives 3000 ms.
  if (Start == nullptr || End == nullptr || Milliseconds == nullptr) return 3;
  *Milliseconds = static_cast<uint64_t>(End->Seconds - Start->Seconds) * 1000 + (End->SubSeconds - Start->SubSeconds);
  return 0;
}

ToolStatus PromptYesNoQuit(const char *Question, uint8_t *Answer, int32_t AutoYes) {
  if (Question == nullptr || Answer == nullptr) return 2;
  // With AutoYes, the answer is 1 and no input is read.
  if (AutoYes) {
    *Answer = 1;
    return 0;
  }
  // Only the first character decides, and the rest of the line is consumed. 'y' or 'Y' gives 1,
  // 'q' or 'Q' gives 3, and anything else, EOF included, gives 2.
  const int First = getchar();
  int Next = First;
  while (Next != '\n' && Next != EOF) Next = getchar();
  *Answer = (First == 'y' || First == 'Y') ? 1 : (First == 'q' || First == 'Q') ? 3 : 2;
  return 0;
}
