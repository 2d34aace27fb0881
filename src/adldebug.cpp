/*
 * Routes masked trace lines to a named log file or to the OS debug output and, when enabled, also
 * to a second append-only log. All functions share the one AdlDebugGlobals record: a stack of
 * masks whose top is CurrentMask, the SDK log's own mask, the open files and a lock. A line prints
 * when its area bits meet either the current mask or the SDK log mask. AdlDebugSetMask and
 * AdlDebugEnableSdkLog initialize the lock that AdlDebugPrint takes.
 */
#include "src/adldebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/adl_memory.h"
#include "platform/adl_os.h"

namespace {

const char kOpeningBanner[] = "-------------Opening debuglog file-------------\n";
const char kClosingBanner[] = "-------------Closing debuglog file-------------\n";
const char kSdkLogName[] = "DEZUD.LOG";
const char kRevisionDate[] = "$Date: 2013/03/13 13:47:09 $";

// True only when every bit of Area is set in Entry: Contains(0x201, 0x200) holds, Contains(0x200,
// 0x201) does not.
bool Contains(uint32_t Entry, uint32_t Area) { return (Entry & Area) == Area; }

}  // namespace

AdlDebugState AdlDebugGlobals;

uint32_t AdlDebugPrint(AdlDebugMask Mask, const char *Format, ...) {
  // Either mask is enough; the line then goes to every active destination below, not only the one
  // whose mask matched.
  if ((Mask & AdlDebugGlobals.CurrentMask) == 0 && (Mask & AdlDebugGlobals.SdkLogMask) == 0) {
    return 0;
  }
  uint64_t TicksPerMillisecond = AdlOsGetTicksPerMillisecond();
  AdlOsAcquireLock(&AdlDebugGlobals.Lock);
  char Line[ADL_DEBUG_LINE_SIZE];
  int Prefix;
  // Without a tick rate the line carries only the mask.
  if (TicksPerMillisecond != 0) {
    uint64_t Now = AdlOsReadTimeStampCounter();
    // The first stamped line sets time zero for all later ones.
    if (AdlDebugGlobals.FirstTimeStamp == 0) {
      AdlDebugGlobals.FirstTimeStamp = Now;
    }
    uint64_t Elapsed = (Now - AdlDebugGlobals.FirstTimeStamp) / TicksPerMillisecond;
    // Only the low 16 bits of the milliseconds are printed: after 70000 ms the stamp reads 04464.
    Prefix = snprintf(Line, sizeof(Line), "%08x:%05d: ", Mask, (int)(Elapsed & 0xFFFF));
  } else {
    Prefix = snprintf(Line, sizeof(Line), "%08x: ", Mask);
  }
  va_list Arguments;
  va_start(Arguments, Format);
  // A text longer than the line is cut at the buffer's end.
  vsnprintf(Line + Prefix, sizeof(Line) - (size_t)Prefix, Format, Arguments);
  va_end(Arguments);
  // An open named log replaces the OS debug output.
  if (AdlDebugGlobals.NamedLogOpen) {
    fputs(Line, AdlDebugGlobals.NamedLog);
  } else {
    AdlOsPrintDebugString(Line);
  }
  if (AdlDebugGlobals.SdkLogEnabled && AdlDebugGlobals.SdkLog != nullptr) {
    fputs(Line, AdlDebugGlobals.SdkLog);
  }
  AdlOsReleaseLock(&AdlDebugGlobals.Lock);
  return 0;
}

// Gated only by the error bit of the current mask; no prefix, no lock, and nothing goes to the SDK
// log.
uint32_t AdlDebugPrintError(const char *Format, ...) {
  if ((AdlDebugGlobals.CurrentMask & ADL_DEBUG_MASK_ERROR) == 0) {
    return 0;
  }
  char Line[ADL_DEBUG_ERROR_LINE_SIZE];
  va_list Arguments;
  va_start(Arguments, Format);
  vsnprintf(Line, sizeof(Line), Format, Arguments);
  va_end(Arguments);
  if (AdlDebugGlobals.NamedLogOpen) {
    fputs(Line, AdlDebugGlobals.NamedLog);
  } else {
    AdlOsPrintDebugString(Line);
  }
  return 0;
}

AdlStatus AdlDebugPushMask(AdlDebugMask Mask) {
  // Slot 0 is the base level, so at most 255 pushes fit on the 256-slot stack.
  if (AdlDebugGlobals.StackTop >= ADL_DEBUG_STACK_SIZE - 1) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8010, "Debug Stack Space Is Full");
  }
  AdlDebugGlobals.StackTop++;
  AdlDebugGlobals.CurrentMask = Mask;
  AdlDebugGlobals.MaskStack[AdlDebugGlobals.StackTop] = Mask;
  return ADL_SUCCESS;
}

// Pushes only while the top-of-stack mask holds all Area bits; otherwise returns success and
// leaves Position untouched. Position receives the level just reached, for the caller to pass back
// to AdlDebugPopMaskIf.
AdlStatus AdlDebugPushMaskIf(AdlDebugMask Area, AdlDebugMask Mask, uint32_t *Position, bool Combine) {
  if (Position == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  if (!Contains(AdlDebugGlobals.MaskStack[AdlDebugGlobals.StackTop], Area)) {
    return ADL_SUCCESS;
  }
  // With Combine the new level keeps the current bits: current 0x1 and Mask 0x400000 give
  // 0x400001.
  AdlStatus Status = AdlDebugPushMask(Combine ? (Mask | AdlDebugGlobals.CurrentMask) : Mask);
  *Position = AdlDebugGlobals.StackTop;
  return Status;
}

AdlDebugMask AdlDebugPopMask(void) {
  // Returns the mask in force before the pop; the base level is never popped.
  uint32_t Previous = AdlDebugGlobals.CurrentMask;
  if (AdlDebugGlobals.StackTop > 0) {
    AdlDebugGlobals.StackTop--;
    AdlDebugGlobals.CurrentMask = AdlDebugGlobals.MaskStack[AdlDebugGlobals.StackTop];
  }
  return Previous;
}

AdlDebugMask AdlDebugPopMaskIf(AdlDebugMask Area, uint32_t Position) {
  // Pops the top level when the mask recorded at Position holds Area; returns 0 and pops nothing
  // otherwise.
  if (Position > AdlDebugGlobals.StackTop || !Contains(AdlDebugGlobals.MaskStack[Position], Area)) {
    return 0;
  }
  return AdlDebugPopMask();
}

AdlDebugMask AdlDebugGetMask(void) { return AdlDebugGlobals.CurrentMask; }

// Resets the stack to one base level holding Mask, discarding every pushed level.
void AdlDebugSetMask(AdlDebugMask Mask) {
  AdlDebugGlobals.MaskStack[0] = Mask;
  AdlDebugGlobals.CurrentMask = Mask;
  AdlDebugGlobals.StackTop = 0;
  if (Mask & ADL_DEBUG_MASK_DEBUG_SWITCH) {
    AdlOsSetDebugSwitch(1);
  }
  AdlOsInitializeLock(&AdlDebugGlobals.Lock);
}

bool AdlDebugReadEnvironmentMask(AdlDebugMask *Mask) {
  const char *Text = getenv("ZR_DEBUG_LOG");
  if (Text == nullptr) {
    return false;
  }
  uint32_t Value = 0;
  // Only exactly "0x" or "0X" followed by eight characters is parsed; any other text leaves Value
  // at 0.
  if (strlen(Text) == 10 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    for (int Index = 2; Index < 10; Index++) {
      char Digit = Text[Index];
      // A character that is not a hex digit counts as 0.
      uint32_t Nibble = 0;
      if (Digit >= '0' && Digit <= '9') {
        Nibble = (uint32_t)(Digit - '0');
      } else if (Digit >= 'a' && Digit <= 'f') {
        Nibble = (uint32_t)(Digit - 'a' + 10);
      } else if (Digit >= 'A' && Digit <= 'F') {
        Nibble = (uint32_t)(Digit - 'A' + 10);
      }
      Value = Value << 4 | Nibble;
    }
  }
  // Zero counts as a bad setting: "0x00400201" gives 0x400201, but "0x00000000" and malformed text
  // both print the hint and return false.
  if (Value != 0) {
    if (Mask != nullptr) {
      *Mask = Value;
    }
    return true;
  }
  AdlOsPrintDebugString("Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n");
  return false;
}

AdlStatus AdlDebugOpenSdkLog(void) {
  // The same error is returned when the log is already open and when fopen fails.
  AdlStatus Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2014, "Resource is unavailable");
  if (AdlDebugGlobals.SdkLog != nullptr) {
    return Status;
  }
  AdlDebugGlobals.SdkLog = fopen(kSdkLogName, "a");
  if (AdlDebugGlobals.SdkLog == nullptr) {
    return Status;
  }
  fputs(kOpeningBanner, AdlDebugGlobals.SdkLog);
  return ADL_SUCCESS;
}

void AdlDebugEnableSdkLog(AdlDebugMask Mask) {
  // Lines matching this mask reach the SDK log even when the current mask excludes them, provided
  // AdlDebugOpenSdkLog has opened the file.
  AdlDebugGlobals.SdkLogMask = Mask;
  if (Mask & ADL_DEBUG_MASK_DEBUG_SWITCH) {
    AdlOsSetDebugSwitch(1);
  }
  AdlDebugGlobals.SdkLogEnabled = true;
  AdlOsInitializeLock(&AdlDebugGlobals.Lock);
}

AdlStatus AdlDebugCloseSdkLog(void) {
  if (AdlDebugGlobals.SdkLog != nullptr) {
    fputs(kClosingBanner, AdlDebugGlobals.SdkLog);
    fclose(AdlDebugGlobals.SdkLog);
    AdlDebugGlobals.SdkLog = nullptr;
  }
  return ADL_SUCCESS;
}

AdlStatus AdlDebugOpenLogFile(const char *FileName) {
  AdlStatus Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2014, "Resource is unavailable");
  if (FileName == nullptr || AdlDebugGlobals.NamedLogOpen) {
    return Status;
  }
  // One log file at a time: the named log ends the second log.
  if (AdlDebugGlobals.SdkLogEnabled) {
    // The SDK log is closed and disabled before fopen, so a failed open leaves neither log active.
    AdlDebugCloseSdkLog();
    AdlDebugGlobals.SdkLogMask = 0;
    AdlDebugGlobals.SdkLogEnabled = false;
  }
  AdlDebugGlobals.NamedLog = fopen(FileName, "a");
  if (AdlDebugGlobals.NamedLog == nullptr) {
    return Status;
  }
  AdlDebugGlobals.NamedLogOpen = true;
  fputs(kOpeningBanner, AdlDebugGlobals.NamedLog);
  return ADL_SUCCESS;
}

AdlStatus AdlDebugCloseLogFile(void) {
  if (AdlDebugGlobals.NamedLogOpen) {
    fputs(kClosingBanner, AdlDebugGlobals.NamedLog);
    fclose(AdlDebugGlobals.NamedLog);
    AdlDebugGlobals.NamedLog = nullptr;
  }
  // Cleared even when no file was open, so the call can be repeated.
  AdlDebugGlobals.NamedLogOpen = false;
  return ADL_SUCCESS;
}

bool AdlDebugIsLogFileOpen(void) { return AdlDebugGlobals.NamedLogOpen; }

uint32_t AdlReverseBits(uint32_t Value, uint32_t Count) {
  uint32_t Result = 0;
  // Bit i moves to Count - 1 - i: Value 0b0011 with Count 4 gives 0b1100; bits at or above Count
  // are dropped.
  for (uint32_t Bit = 0; Bit < Count && Bit < 32; Bit++) {
    // With a count above 32 the low bits land beyond the 32-bit result and are dropped.
    uint32_t Target = Count - 1 - Bit;
    if ((Value & (1u << Bit)) && Target < 32) {
      Result |= 1u << Target;
    }
  }
  return Result;
}

const char *AdlGetLibraryYear(void) {
  // Static buffer: every call returns the same storage, rewritten each time.
  static char Year[5];
  // Takes the four characters after "$Date: " in the revision string.
  memcpy(Year, kRevisionDate + 7, 4);
  Year[4] = 0;
  return Year;
}
