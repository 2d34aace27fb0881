// Memory mapping, delays, the time-stamp counter, pool memory, legacy interrupt vectors, the
// periodic timer and the small helpers of the OS layer.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "uefi/uefi.h"

// Physical memory is identity mapped. Defined here, so that a register access through a mapping
// (every flash cycle makes dozens) costs no calls for the mapping itself.
inline AdlStatus AdlOsMapPhysicalMemory(uint64_t *VirtualAddress, uint64_t PhysicalAddress, uint32_t *Length) {
  if (VirtualAddress == nullptr || Length == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  *VirtualAddress = PhysicalAddress;
  return ADL_SUCCESS;
}
inline AdlStatus AdlOsUnmapPhysicalMemory(uint64_t, uint64_t, uint32_t) { return ADL_SUCCESS; }
uint64_t AdlOsVirtualToPhysical(uint64_t Address);

// Busy waits through the firmware's Stall; they return its status.
EFI_STATUS AdlOsDelayMilliseconds(uint32_t Milliseconds);
EFI_STATUS AdlOsDelayMicroseconds(uint32_t Microseconds);

uint64_t AdlOsReadTimeStampCounter(void);
uint64_t AdlOsCalibrateTimeStampCounter(void);
uint64_t AdlOsGetTicksPerMicrosecond(void);
uint64_t AdlOsGetTicksPerMillisecond(void);

// Pool memory that remembers its pool block in the 8 bytes below the handed-out address.
void *AdlOsAllocateMemory(uint32_t Size, const char *File, uint32_t Line);
void AdlOsFreeMemory(void *Memory, const char *File, uint32_t Line);
void *_AdlOsAllocateAligned(uint32_t Size, uint32_t Alignment, uint64_t *PhysicalAddress, const char *File);

// Legacy interrupt vectors: vector = 104 + IRQ.
#define ADL_IRQ_VECTOR_BASE 104
#define ADL_IRQ_VECTOR_COUNT 256

struct AdlIrqVectorRow {
  uint8_t Pending;
  uint32_t EnableCount;
};
typedef void (*AdlIrqHandler)(void);

extern AdlIrqVectorRow AdlIrqVectorTable[ADL_IRQ_VECTOR_COUNT];
extern AdlIrqHandler AdlSavedIrqHandlers[ADL_IRQ_VECTOR_COUNT];
extern AdlIrqHandler AdlLayerIrqHandlers[ADL_IRQ_VECTOR_COUNT];

AdlStatus AdlOsEnableIrqVector(uint8_t Vector);
AdlStatus AdlOsDisableIrqVector(uint8_t Vector);
bool AdlOsCheckAndClearInterrupt(uint8_t Vector);
AdlStatus AdlOsGetIrqVector(uint8_t Irq, uint8_t *Vector);
AdlStatus _AdlOsHookIrqVector(uint8_t Vector);
AdlStatus _AdlOsUnhookIrqVector(uint8_t Vector);
AdlIrqHandler _AdlOsGetIrqHandler(uint8_t Vector);
void _AdlOsSetIrqHandler(uint8_t Vector, AdlIrqHandler Handler);

// The one periodic timer, ticking on a firmware timer event.
typedef void (*AdlTimerCallback)(uint64_t Context);

#define ADL_TIMER_FREE 0u
#define ADL_TIMER_IDLE 1u
#define ADL_TIMER_ARMED 2u
#define ADL_TIMER_RUNNING 3u
#define ADL_TIMER_STOPPING 4u
#define ADL_TIMER_ID_RESERVED 0xFFFFFFFFu

struct AdlPeriodicTimerRecord {
  AdlTimerCallback Callback;
  uint64_t Context;
  uint32_t TimerId;
  uint32_t PeriodMs;
  uint32_t State;
};

extern AdlPeriodicTimerRecord AdlPeriodicTimer;
extern EFI_EVENT AdlPeriodicTimerEvent;

AdlStatus AdlOsStartPeriodicTimer(AdlTimerCallback Callback, uint32_t *PeriodMs, uint64_t Context,
                                  uint32_t *TimerId);
AdlStatus AdlOsStopPeriodicTimer(uint32_t TimerId);
void EFIAPI _AdlOsTimerNotify(EFI_EVENT Event, void *Context);
// Clears the record (start-up does this once).
void _AdlOsResetPeriodicTimer(void);

// Locks do nothing: the environment is single-threaded.
struct AdlOsLock {
  uint64_t Reserved;
};
void AdlOsInitializeLock(AdlOsLock *Lock);
void AdlOsAcquireLock(AdlOsLock *Lock);
void AdlOsReleaseLock(AdlOsLock *Lock);
void AdlOsDestroyLock(AdlOsLock *Lock);

uint32_t AdlOsCompareAndSet(uint32_t *Word, uint32_t Comparand, uint32_t NewValue);
uint32_t AdlOsGetSecondWord(const void *Record);
uint32_t AdlOsGetPrecedingWord(const void *Address);
uint32_t AdlOsGetZero(void);
int AdlOsPrintAndWaitForKey(const CHAR16 *Text);
uint8_t AdlOsNarrowArguments(uint8_t Count, CHAR16 **Arguments);
