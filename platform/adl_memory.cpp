/*
 * Services of the OS layer built on firmware boot services. They cover delays through Stall, a
 * time-stamp counter rate measured at start-up, and pool allocations that can be aligned and are
 * freed through a hidden back-pointer. They also cover reference-counted legacy IRQ vectors on the
 * two cascaded interrupt controllers and a single periodic timer driven by a firmware timer event.
 * The IRQ tables and the timer record are globals shared by the enable/disable and start/stop
 * pairs; AdlOsInitialize resets the timer record and stores the calibrated rate. Locks are empty,
 * and the remaining helpers read words or narrow strings in place.
 */
#include "platform/adl_memory.h"

#include <cstdio>
#include <cstring>

#include "platform/adl_io.h"
#include "platform/adl_os.h"
#include "uefi/cpu.h"

// Indexed by the vector itself, so any uint8_t vector lies within the 256 rows. Only vectors 105
// and 107–119 pass the enable check.
AdlIrqVectorRow AdlIrqVectorTable[ADL_IRQ_VECTOR_COUNT];
AdlIrqHandler AdlSavedIrqHandlers[ADL_IRQ_VECTOR_COUNT];
AdlIrqHandler AdlLayerIrqHandlers[ADL_IRQ_VECTOR_COUNT];
AdlPeriodicTimerRecord AdlPeriodicTimer;
EFI_EVENT AdlPeriodicTimerEvent;

namespace {

// The legacy interrupt controllers.
constexpr uint16_t kMasterCommand = 0x20;
constexpr uint16_t kMasterMask = 0x21;
constexpr uint16_t kSlaveCommand = 0xA0;
constexpr uint16_t kSlaveMask = 0xA1;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kCascadeInput = 0x04;

// A 100 ms calibration window: the tick difference over it, divided by this, gives ticks per
// microsecond.
constexpr uint32_t kCalibrationStallUs = 100000;

// IRQ 0 (timer) and IRQ 2 (cascade) belong to the firmware.
bool IsAcceptedVector(uint8_t Vector) {
  return Vector == ADL_IRQ_VECTOR_BASE + 1 || (Vector >= ADL_IRQ_VECTOR_BASE + 3 && Vector <= ADL_IRQ_VECTOR_BASE + 15);
}

// Irq 3 gives master bit 0x08 and slave bit 0. Irq 10 gives the master's cascade bit 0x04 plus
// slave bit 0x04 (1 << 2), since a slave line reaches the CPU through the master's input 2.
void ControllerBits(uint8_t Vector, uint8_t *MasterBit, uint8_t *SlaveBit) {
  uint32_t Irq = (uint32_t)Vector - ADL_IRQ_VECTOR_BASE;
  if (Irq < 8) {
    *MasterBit = (uint8_t)(1u << Irq);
    *SlaveBit = 0;
  } else {
    *MasterBit = kCascadeInput;
    *SlaveBit = (uint8_t)(1u << (Irq - 8));
  }
}

}  // namespace

uint64_t AdlOsVirtualToPhysical(uint64_t Address) { return Address; }

EFI_STATUS AdlOsDelayMilliseconds(uint32_t Milliseconds) {
  // The product is computed in 32 bits, so it wraps above 4294967 ms; Stall takes microseconds.
  return AdlOsGlobals.BootServices->Stall((UINTN)(uint32_t)(Milliseconds * 1000u));
}

EFI_STATUS AdlOsDelayMicroseconds(uint32_t Microseconds) { return AdlOsGlobals.BootServices->Stall(Microseconds); }

uint64_t AdlOsReadTimeStampCounter(void) { return CpuReadTimeStampCounter(); }

uint64_t AdlOsCalibrateTimeStampCounter(void) {
  uint64_t First = AdlOsReadTimeStampCounter();
  AdlOsGlobals.BootServices->Stall(kCalibrationStallUs);
  uint64_t Second = AdlOsReadTimeStampCounter();
  // Example: 300,000,000 ticks over the 100 ms stall gives 3000 ticks per microsecond. A result of
  // 0, from a counter slower than one tick per microsecond, becomes 1 so callers can divide by it.
  uint64_t TicksPerMicrosecond = (Second - First) / kCalibrationStallUs;
  return TicksPerMicrosecond == 0 ? 1 : TicksPerMicrosecond;
}

uint64_t AdlOsGetTicksPerMicrosecond(void) { return AdlOsGlobals.TicksPerMicrosecond; }

// Derived from the stored per-microsecond rate, so the sub-microsecond remainder is lost,
// multiplied by 1000.
uint64_t AdlOsGetTicksPerMillisecond(void) { return 1000 * AdlOsGlobals.TicksPerMicrosecond; }

void *AdlOsAllocateMemory(uint32_t Size, const char *File, uint32_t) {
  // Alignment 0 reserves only the 8-byte back-pointer: the block starts 8 bytes into the pool
  // allocation.
  return _AdlOsAllocateAligned(Size, 0, nullptr, File);
}

void AdlOsFreeMemory(void *Memory, const char *, uint32_t) {
  if (Memory == nullptr) {
    return;
  }
  void *PoolBlock;
  // Memory must come from _AdlOsAllocateAligned, which stored the pool block's address in the 8
  // bytes just below it; memcpy tolerates an unaligned slot.
  memcpy(&PoolBlock, (uint8_t *)Memory - 8, sizeof(PoolBlock));
  AdlOsGlobals.BootServices->FreePool(PoolBlock);
}

void *_AdlOsAllocateAligned(uint32_t Size, uint32_t Alignment, uint64_t *PhysicalAddress, const char *) {
  // The pool block's address is kept in the 8 bytes below the handed-out block, so an alignment
  // must leave room for it.
  if (Alignment != 0 && Alignment < 8) {
    Alignment = 8;
  }
  // Padding stays below 2 × Alignment (or is exactly 8 with no alignment), so this covers the data
  // plus the back-pointer. Totals above 32 bits are refused.
  uint64_t Total = (uint64_t)Size + 2ull * Alignment + 8;
  if (Total > UINT32_MAX) {
    return nullptr;
  }
  void *PoolBlock = nullptr;
  if (EFI_ERROR(AdlOsGlobals.BootServices->AllocatePool(AdlOsGlobals.PoolType, (UINTN)Total, &PoolBlock)) ||
      PoolBlock == nullptr) {
    return nullptr;
  }
  // The whole pool block is zeroed, so callers get zero-filled memory.
  memset(PoolBlock, 0, (size_t)Total);
  uint64_t Physical = AdlOsVirtualToPhysical((uint64_t)(uintptr_t)PoolBlock);
  // Example with Alignment 16: a block at 0x1000 gets Pad 16. At 0x100C, Pad is 4, too small for
  // the back-pointer, so it becomes 20 and the data starts at 0x1020.
  uint64_t Pad = Alignment != 0 ? Alignment - Physical % Alignment : 0;
  if (Pad < 8) {
    Pad = Alignment != 0 ? Pad + Alignment : 8;
  }
  if (PhysicalAddress != nullptr) {
    *PhysicalAddress = Physical + Pad;
  }
  uint8_t *Block = (uint8_t *)PoolBlock + Pad;
  memcpy(Block - 8, &PoolBlock, sizeof(PoolBlock));
  return Block;
}

// Reference counted: only the first enable unmasks the line and hooks the vector; later calls only
// raise EnableCount.
AdlStatus AdlOsEnableIrqVector(uint8_t Vector) {
  if (!IsAcceptedVector(Vector)) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8007, "IRQ Vector Init Failed");
  }
  AdlIrqVectorRow &Row = AdlIrqVectorTable[Vector];
  if (Row.EnableCount == 0) {
    uint8_t MasterBit, SlaveBit;
    ControllerBits(Vector, &MasterBit, &SlaveBit);
    uint8_t MasterMask = AdlOsReadPort8(kMasterMask);
    uint8_t SlaveMask = AdlOsReadPort8(kSlaveMask);
    AdlOsWritePort8(kMasterMask, (uint8_t)(MasterMask & ~MasterBit));
    AdlOsWritePort8(kSlaveMask, (uint8_t)(SlaveMask & ~SlaveBit));
    // Sends end-of-interrupt to the slave, then the master, so any request either controller still
    // holds in service is cleared before the line is used.
    AdlOsWritePort8(kSlaveCommand, kEndOfInterrupt);
    AdlOsWritePort8(kMasterCommand, kEndOfInterrupt);
    _AdlOsHookIrqVector(Vector);
  }
  Row.EnableCount++;
  return ADL_SUCCESS;
}

// The same error is returned for an unaccepted vector and for one that is not enabled.
AdlStatus AdlOsDisableIrqVector(uint8_t Vector) {
  AdlStatus Invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8006, "Invalid IRQ Vector");
  if (!IsAcceptedVector(Vector)) {
    return Invalid;
  }
  AdlIrqVectorRow &Row = AdlIrqVectorTable[Vector];
  if (Row.EnableCount == 0) {
    return Invalid;
  }
  // Only the last disable masks the line, unhooks the vector and clears the count.
  if (Row.EnableCount >= 2) {
    Row.EnableCount--;
    return ADL_SUCCESS;
  }
  uint8_t MasterBit, SlaveBit;
  ControllerBits(Vector, &MasterBit, &SlaveBit);
  uint8_t MasterMask = AdlOsReadPort8(kMasterMask);
  uint8_t SlaveMask = AdlOsReadPort8(kSlaveMask);
  AdlOsWritePort8(kMasterMask, (uint8_t)(MasterMask | MasterBit));
  AdlOsWritePort8(kSlaveMask, (uint8_t)(SlaveMask | SlaveBit));
  _AdlOsUnhookIrqVector(Vector);
  Row.EnableCount = 0;
  return ADL_SUCCESS;
}

// The pending flag is consumed only on an enabled vector, and only when it equals exactly 1.
bool AdlOsCheckAndClearInterrupt(uint8_t Vector) {
  AdlIrqVectorRow &Row = AdlIrqVectorTable[Vector];
  if (Row.EnableCount == 0 || Row.Pending != 1) {
    return false;
  }
  Row.Pending = 0;
  return true;
}

// Maps IRQ 0–15 to vectors 104–119 (e.g. IRQ 5 to 109) without applying the enable path's accepted
// set.
AdlStatus AdlOsGetIrqVector(uint8_t Irq, uint8_t *Vector) {
  if (Irq > 15 || Vector == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  *Vector = (uint8_t)(ADL_IRQ_VECTOR_BASE + Irq);
  return ADL_SUCCESS;
}

// Saves the current handler so the unhook can restore it, then installs the layer's handler. Both
// get and set are empty here, so the saved value is null.
AdlStatus _AdlOsHookIrqVector(uint8_t Vector) {
  if (Vector < ADL_IRQ_VECTOR_BASE + 1 || Vector > ADL_IRQ_VECTOR_BASE + 15) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8006, "Invalid IRQ Vector");
  }
  AdlSavedIrqHandlers[Vector] = _AdlOsGetIrqHandler(Vector);
  _AdlOsSetIrqHandler(Vector, AdlLayerIrqHandlers[Vector]);
  return ADL_SUCCESS;
}

AdlStatus _AdlOsUnhookIrqVector(uint8_t Vector) {
  _AdlOsSetIrqHandler(Vector, AdlSavedIrqHandlers[Vector]);
  return ADL_SUCCESS;
}

// The firmware environment offers no interrupt descriptor table to the application.
AdlIrqHandler _AdlOsGetIrqHandler(uint8_t) { return nullptr; }
void _AdlOsSetIrqHandler(uint8_t, AdlIrqHandler) {}

// TimerId 0 marks the record free. The reserved ID is claimed before any setup, so a second start
// fails until a stop or reset clears it.
AdlStatus AdlOsStartPeriodicTimer(AdlTimerCallback Callback, uint32_t *PeriodMs, uint64_t Context,
                                  uint32_t *TimerId) {
  if (Callback == nullptr || PeriodMs == nullptr || TimerId == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x800C, "Timer Callback Failed");
  if (AdlPeriodicTimer.TimerId == 0) {
    AdlPeriodicTimer.TimerId = ADL_TIMER_ID_RESERVED;
  } else {
    return Status;
  }
  // State stays FREE while the fields are filled, so a tick arriving meanwhile runs nothing.
  AdlPeriodicTimer.State = ADL_TIMER_FREE;
  AdlPeriodicTimer.Callback = Callback;
  AdlPeriodicTimer.Context = Context;
  AdlPeriodicTimer.PeriodMs = *PeriodMs;
  AdlPeriodicTimer.State = ADL_TIMER_ARMED;
  if (AdlPeriodicTimerEvent == nullptr) {
    EFI_BOOT_SERVICES *BootServices = AdlOsGlobals.BootServices;
    EFI_EVENT Event = nullptr;
    // A timer the firmware refused would never tick: give the record back and say so.
    if (EFI_ERROR(BootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, _AdlOsTimerNotify,
                                            nullptr, &Event))) {
      _AdlOsResetPeriodicTimer();
      return Status;
    }
    // SetTimer counts in 100 ns units, so 10 ms gives 100000; the product is computed in 32 bits.
    uint64_t TriggerTime = (uint32_t)(*PeriodMs * 10000u);
    if (EFI_ERROR(BootServices->SetTimer(Event, TimerPeriodic, TriggerTime))) {
      BootServices->CloseEvent(Event);
      _AdlOsResetPeriodicTimer();
      return Status;
    }
    AdlPeriodicTimerEvent = Event;
  }
  // The caller's ID is the low 32 bits of the event handle, and stop must be given this exact
  // value.
  AdlPeriodicTimer.TimerId = (uint32_t)(uintptr_t)AdlPeriodicTimerEvent;
  *TimerId = AdlPeriodicTimer.TimerId;
  return ADL_SUCCESS;
}

// Cancels and closes the event first, so no further tick arrives. It then calls the notify by hand
// in STOPPING state, which clears the record and frees TimerId for the next start.
AdlStatus AdlOsStopPeriodicTimer(uint32_t TimerId) {
  if (AdlPeriodicTimer.TimerId != TimerId) {
    return ADL_INVALID_PARAMETER;
  }
  if (AdlPeriodicTimerEvent != nullptr) {
    AdlOsGlobals.BootServices->SetTimer(AdlPeriodicTimerEvent, TimerCancel, 0);
    AdlOsGlobals.BootServices->CloseEvent(AdlPeriodicTimerEvent);
    AdlPeriodicTimerEvent = nullptr;
  }
  AdlPeriodicTimer.State = ADL_TIMER_STOPPING;
  _AdlOsTimerNotify(nullptr, nullptr);
  return ADL_SUCCESS;
}

void EFIAPI _AdlOsTimerNotify(EFI_EVENT, void *) {
  switch (AdlPeriodicTimer.State) {
    case ADL_TIMER_IDLE:
    case ADL_TIMER_ARMED:
      AdlPeriodicTimer.State = ADL_TIMER_RUNNING;
      if (AdlPeriodicTimer.Callback != nullptr) {
        AdlPeriodicTimer.Callback(AdlPeriodicTimer.Context);
      }
      AdlPeriodicTimer.State = ADL_TIMER_IDLE;
      break;
    case ADL_TIMER_STOPPING:
      _AdlOsResetPeriodicTimer();
      break;
    default:  // running: a tick during the callback is dropped; free: nothing to do
      break;
  }
}

void _AdlOsResetPeriodicTimer(void) { AdlPeriodicTimer = AdlPeriodicTimerRecord{}; }

void AdlOsInitializeLock(AdlOsLock *) {}
void AdlOsAcquireLock(AdlOsLock *) {}
void AdlOsReleaseLock(AdlOsLock *) {}
void AdlOsDestroyLock(AdlOsLock *) {}

// Returns the word's value after the attempt, not the old one. With *Word 5, comparand 5 and new
// value 7 it returns 7; with *Word 6 it returns 6. Null gives 0.
uint32_t AdlOsCompareAndSet(uint32_t *Word, uint32_t Comparand, uint32_t NewValue) {
  if (Word == nullptr) {
    return 0;
  }
  if (*Word == Comparand) {
    *Word = NewValue;
  }
  return *Word;
}

// Bytes 4–7 of the record, copied to avoid an unaligned load.
uint32_t AdlOsGetSecondWord(const void *Record) {
  if (Record == nullptr) {
    return 0;
  }
  uint32_t Word;
  memcpy(&Word, (const uint8_t *)Record + 4, sizeof(Word));
  return Word;
}

// The four bytes just below Address.
uint32_t AdlOsGetPrecedingWord(const void *Address) {
  if (Address == nullptr) {
    return 0;
  }
  uint32_t Word;
  memcpy(&Word, (const uint8_t *)Address - 4, sizeof(Word));
  return Word;
}

uint32_t AdlOsGetZero(void) { return 0; }

int AdlOsPrintAndWaitForKey(const CHAR16 *Text) {
  SIMPLE_TEXT_OUTPUT_INTERFACE *ConOut = AdlOsGlobals.SystemTable->ConOut;
  ConOut->OutputString(ConOut, (CHAR16 *)Text);
  ConOut->OutputString(ConOut, (CHAR16 *)u"\r\n");
  // Returns getchar's value: the character read, or EOF.
  return getchar();
}

uint8_t AdlOsNarrowArguments(uint8_t Count, CHAR16 **Arguments) {
  for (uint8_t Index = 0; Index < Count; Index++) {
    const CHAR16 *Wide = Arguments[Index];
    char *Narrow = (char *)Arguments[Index];
    size_t Position = 0;
    // Narrowing in place is safe: byte i is written after character i was read.
    for (; Wide[Position] != 0; Position++) {
      // Keeps only the low byte, so characters above 0xFF are truncated.
      Narrow[Position] = (char)(Wide[Position] & 0xFF);
    }
    Narrow[Position] = 0;
  }
  return Count;
}
