// The adapter library's masked debug log: a mask stack, a named log file, and the second log
// "DEZUD.LOG" switched on from "ZR_DEBUG_LOG".
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/adl_memory.h"
#include "platform/adl_status.h"

#define ADL_DEBUG_STACK_SIZE 256
#define ADL_DEBUG_LINE_SIZE 560
#define ADL_DEBUG_ERROR_LINE_SIZE 512
// Areas of the OS layer.
#define ADL_DEBUG_MASK_ERROR 0x1u
#define ADL_DEBUG_MASK_STARTUP 0x200u
#define ADL_DEBUG_MASK_DEBUG_SWITCH 0x20000u
#define ADL_DEBUG_MASK_PCI 0x400000u

// A trace line's area bits; each caller chooses the bits of its areas.
typedef uint32_t AdlDebugMask;

// The debug log's state, one for the program, zero at its start.
struct AdlDebugState {
  uint32_t CurrentMask;
  uint32_t MaskStack[ADL_DEBUG_STACK_SIZE];
  uint32_t StackTop;
  uint32_t SdkLogMask;
  bool SdkLogEnabled;
  FILE *SdkLog;
  FILE *NamedLog;
  bool NamedLogOpen;
  // The time-stamp counter at the first timestamped line, 0 until then.
  uint64_t FirstTimeStamp;
  AdlOsLock Lock;
};
extern AdlDebugState AdlDebugGlobals;

uint32_t AdlDebugPrint(AdlDebugMask Mask, const char *Format, ...) __attribute__((format(printf, 2, 3)));
uint32_t AdlDebugPrintError(const char *Format, ...) __attribute__((format(printf, 1, 2)));

AdlStatus AdlDebugPushMask(AdlDebugMask Mask);
AdlStatus AdlDebugPushMaskIf(AdlDebugMask Area, AdlDebugMask Mask, uint32_t *Position, bool Combine);
AdlDebugMask AdlDebugPopMask(void);
AdlDebugMask AdlDebugPopMaskIf(AdlDebugMask Area, uint32_t Position);
AdlDebugMask AdlDebugGetMask(void);
void AdlDebugSetMask(AdlDebugMask Mask);

bool AdlDebugReadEnvironmentMask(AdlDebugMask *Mask);
AdlStatus AdlDebugOpenSdkLog(void);
void AdlDebugEnableSdkLog(AdlDebugMask Mask);
AdlStatus AdlDebugCloseSdkLog(void);

AdlStatus AdlDebugOpenLogFile(const char *FileName);
AdlStatus AdlDebugCloseLogFile(void);
bool AdlDebugIsLogFileOpen(void);

uint32_t AdlReverseBits(uint32_t Value, uint32_t Count);
const char *AdlGetLibraryYear(void);
