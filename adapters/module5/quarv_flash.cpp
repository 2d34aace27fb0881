/*
 * Flash access for the quarv adapter: finding and mapping the flash window in the register space,
 * reading single values or the whole part, erasing and writing the whole image, and reading,
 * erasing and updating single flash modules through admin-queue NVM commands.
 * _AdlQuarvSetupFlashOperations puts these calls into the handle's operation table, choosing by
 * the programming mode: in normal mode the firmware owns the part and module calls run under NVM
 * ownership, while in blank mode the host reaches the part itself after requesting access in the
 * access register. _AdlQuarvGetFlashPhysicalAddress must store the window address before
 * _AdlQuarvMapFlash maps it, and the size, id and image queries fail until that mapping exists. A
 * module update takes ownership, erases the module's region, writes in chunks each confirmed by an
 * admin-queue event, and releases ownership; shared images are split into modules through the
 * pointer words they carry.
 */
#include "adapters/module5/quarv_flash.h"

#include <cstring>

#include "controller/quarv/quarv_adminq.h"
#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_nvm.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/device_services.h"

namespace {

// Access to the serial interface: the grant is polled this often, this long.
constexpr uint32_t kGrantPollUs = 10, kGrantPolls = 10;
// The busy check and the whole-device erase.
constexpr uint32_t kBusyPollMs = 10, kBusyLimitMs = 300;
// The whole-device erase is polled every 10 ms for up to 400000 ms, 400 seconds in all.
constexpr uint32_t kErasePollMs = 10, kEraseLimitMs = 400000;
// A whole-image write tries the whole-device erase up to this many times before giving up.
constexpr uint32_t kEraseAttempts = 10;
// The flash engine.
constexpr uint32_t kReadyPolls = 100, kReadyPollUs = 5;
// Reads wait 100 polls of 20 us, about 2 ms, for data valid; a program waits 200 polls of 20 us,
// about 4 ms, for done.
constexpr uint32_t kReadPolls = 100, kReadPollUs = 20;
constexpr uint32_t kProgramPolls = 200, kProgramPollUs = 20;
constexpr uint32_t kWriteSettleUs = 100;
// Progress goes to the callback at each address that is a multiple of this many bytes.
constexpr uint32_t kProgressStep = 10000;
constexpr uint32_t kPercent = 100;
// Erased flash reads as 0xFF: image bytes of this value are skipped, and module buffers are filled
// with it first.
constexpr uint8_t kErased = 0xFF;
// Module operations: the erase's event wait and the update's.
constexpr uint32_t kEraseEventRounds = 2000, kEventPollMs = 100, kUpdateWaitMs = 200000;
// Ownership is taken again when less than this many timer ticks are left.
constexpr uint32_t kRenewTicks = 200000;
// An EraseRegion of this value means the module has no region to erase, so the erase call rejects
// it.
constexpr uint8_t kNoEraseRegion = 0xFF;
// The values passed as WriteAccess to the ownership call; any value other than kWriteAccess asks
// for read access.
constexpr uint8_t kReadAccess = 0, kWriteAccess = 1;

// One flash module: its pointer word, its size (bytes, or the shadow-RAM word holding it in 4 KB
// units), whether the module takes updates, and the module whose region its erase clears.
struct ModuleRow {
  // The module number callers pass; kNoModule ends the table.
  uint32_t Module;
  // Shadow-RAM word that holds the module's pointer; a shared image keeps the same word at byte
  // offset 2 * PointerWord.
  uint8_t PointerWord;
  uint32_t Size;
  uint16_t SizeWord;  // 0: Size holds the size
  bool Supported;
  // Module number, looked up again in this table, whose pointer word and size define the region an
  // erase of this module clears.
  uint8_t EraseRegion;
};
// Terminator value: FindModule walks kModules until it meets a row with this number.
constexpr uint32_t kNoModule = 0xFFFFFFFFu;
constexpr uint32_t k4K = 4096, k512K = 512 * 1024;
// Modules 1 to 6 share erase region 14 and modules 7 to 9 share region 13; modules 15 and 16 are
// listed but unsupported, and modules 10 and 12 have no row at all.
const ModuleRow kModules[] = {
    {0, 0x00, k4K, 0, true, kNoEraseRegion},     {1, 0x03, k4K, 0, true, 14},
    {2, 0x04, k4K, 0, true, 14},                 {3, 0x09, k4K, 0, true, 14},
    {4, 0x07, k4K, 0, true, 14},                 {5, 0x0E, k4K, 0, true, 14},
    {6, 0x0F, k4K, 0, true, 14},                 {7, 0x05, k512K, 0, true, 13},
    {8, 0x0C, k512K, 0, true, 13},               {9, 0x0B, k512K, 0, true, 13},
    {11, 0x3D, k4K, 0, true, kNoEraseRegion},    {13, 0x40, 0, 0x41, true, kNoEraseRegion},
    {14, 0x46, 0, 0x47, true, kNoEraseRegion},   {15, 0x44, 0, 0x45, false, kNoEraseRegion},
    {16, 0x42, 0, 0x43, false, kNoEraseRegion},  {kNoModule, 0, 0, 0, false, kNoEraseRegion},
};

// A linear walk up to the terminator row; a number without a row, such as 10 or 12, gives null,
// which every caller treats as an invalid parameter.
const ModuleRow *FindModule(uint32_t Module) {
  for (const ModuleRow *row = kModules; row->Module != kNoModule; ++row)
    if (row->Module == Module) return row;
  return nullptr;
}

// A pointer word's value as a byte offset.
uint32_t PointerOffset(uint16_t Value) {
  // With the units flag set, the value's masked bits count module units, so a masked value of 3
  // gives 3 * ADL_QUARV_MODULE_UNIT bytes; without it the value itself is the byte offset.
  if (Value & ADL_QUARV_POINTER_IN_UNITS) return uint32_t{Value & ADL_QUARV_POINTER_VALUE} * ADL_QUARV_MODULE_UNIT;
  return Value;
}

// Each of these builds its status through _AdlQuarvError with its own code and text, so callers
// can return it directly.
AdlStatus Unavailable() { return _AdlQuarvError(ADL_QUARV_ERROR_UNAVAILABLE, "Resource is unavailable"); }
AdlStatus FlashMissing() { return _AdlQuarvError(ADL_QUARV_ERROR_FLASH_MISSING, "Flash does not exist"); }
AdlStatus NotMapped() { return _AdlQuarvError(ADL_QUARV_ERROR_FLASH_NOT_MAPPED, "Flash is not mapped in the memory BAR"); }
AdlStatus CommandFailed() { return _AdlQuarvError(ADL_QUARV_ERROR_AQ_COMMAND, "Admin Queue command failed"); }
AdlStatus NotEnoughSpace() { return _AdlQuarvError(ADL_QUARV_ERROR_NOT_ENOUGH_SPACE, "Not enough space"); }

uint32_t Read(AdlAdapterHandle *Handle, uint32_t Offset) { return AdlReadRegister32Value(Handle, Offset); }
// The register write's status is dropped; callers find failures by reading back.
void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  (void)AdlWriteMacRegister32(Handle, Offset, Value);
}

// Any mode other than normal counts as blank, the mode in which the host drives the part itself.
bool BlankMode(AdlAdapterHandle *Handle) {
  return _AdlQuarvGetFlashProgrammingMode(Handle) != ADL_QUARV_FLASH_MODE_NORMAL;
}

// Both the window address and the virtual mapping must be set: a found window that was never
// mapped still counts as not mapped.
bool Mapped(const AdlAdapterHandle *Handle) {
  return Handle->FlashInfo.FlashBarPhysicalAddress != 0 && Handle->FlashInfo.FlashBarMapping != nullptr;
}

// Ready means neither running nor data valid is set while done is; the check runs 100 times 5 us
// apart, about 0.5 ms, before giving up.
bool EngineReady(AdlAdapterHandle *Handle) {
  for (uint32_t poll = 0; poll < kReadyPolls; ++poll) {
    const uint32_t control = Read(Handle, ADL_QUARV_REG_ENGINE_CONTROL);
    if ((control & (ADL_QUARV_ENGINE_RUNNING | ADL_QUARV_ENGINE_DATA_VALID)) == 0 &&
        (control & ADL_QUARV_ENGINE_DONE) != 0)
      return true;
    AdlOsDelayMicroseconds(kReadyPollUs);
  }
  return false;
}

// Polls the engine control for a bit; true once it is set.
bool EngineBit(AdlAdapterHandle *Handle, uint32_t Bit, uint32_t Polls, uint32_t PollUs) {
  for (uint32_t poll = 0; poll < Polls; ++poll) {
    if (Read(Handle, ADL_QUARV_REG_ENGINE_CONTROL) & Bit) return true;
    AdlOsDelayMicroseconds(PollUs);
  }
  return false;
}

// The status passes through unchanged, and only a failure is printed, with the caller's name.
AdlStatus ReportModule(const char *Name, AdlStatus Status) {
  if (Status != ADL_SUCCESS)
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "Error: %s returned %x\n", Name, static_cast<unsigned>(Status));
  return Status;
}

// The parameters an NVM event repeats: byte 17 the module pointer, u16 at 18 the length, u32 at
// 20 the offset.
uint8_t EventPointer(const quarv_aq_descriptor &d) { return static_cast<uint8_t>(d.param0 >> 8); }
// The length sits in the upper 16 bits of param0; the pointer sits in bits 8 to 15, and the offset
// is param1 as a whole.
uint16_t EventLength(const quarv_aq_descriptor &d) { return static_cast<uint16_t>(d.param0 >> 16); }

// Whether the NVM ownership runs out within the renewal margin.
bool OwnershipEnding(AdlAdapterHandle *Handle) {
  // semaphore_timeout is the timer value at which ownership runs out, compared with the current
  // NVM timer.
  const quarv_hw &Hw = _AdlQuarvInterface(Handle)->hw;
  // With a timeout of 0x00000100 and a timer already wrapped to 0xFFFFFF00, the difference is
  // 0x200, 512 ticks, below 200000, so ownership is renewed; with 1000000 and 500000, 500000 ticks
  // remain and nothing is done.
  const uint32_t now = Read(Handle, QUARV_REG_NVM_TIMER);
  // Timer values are 32 bits and wrap: the ticks left are taken modulo 2^32.
  return static_cast<int32_t>(static_cast<uint32_t>(Hw.semaphore_timeout) - now) < static_cast<int32_t>(kRenewTicks);
}

}  // namespace

// Both helpers use the same error code and differ only in their text.
AdlStatus _AdlQuarvFlashReadFailed(void) { return _AdlQuarvError(ADL_QUARV_ERROR_FLASH, "Flash read failed"); }
AdlStatus _AdlQuarvFlashWriteFailed(void) { return _AdlQuarvError(ADL_QUARV_ERROR_FLASH, "Flash write failed"); }

void _AdlQuarvSetupFlashOperations(AdlAdapterHandle *Handle, uint32_t InitFlags) {
  AdlAdapterOperations &Ops = Handle->Operations;
  // Without ADL_INIT_FLASH in the init flags the table is left exactly as it was.
  if ((InitFlags & ADL_INIT_FLASH) == 0) return;
  Ops.ReadFlash32 = _AdlQuarvReadFlash32;
  Ops.ReadFlash16 = _AdlQuarvReadFlash16;
  Ops.ReadFlash8 = _AdlQuarvReadFlash8;
  Ops.ReadFlashImage = _AdlQuarvReadFlashImage;
  Ops.GetFlashSize = _AdlQuarvGetFlashSize;
  Ops.GetFlashId = _AdlQuarvGetFlashId;
  Ops.AcquireFlashOwnership = _AdlQuarvAcquireFlashOwnership;
  Ops.ReleaseFlashOwnership = _AdlQuarvReleaseFlashOwnership;
  Ops.EraseEntireFlashImage = _AdlQuarvEraseEntireFlashImage;
  Ops.WriteFlashImage = _AdlQuarvWriteFlashImage;
  // Each mode's slots, and the other mode's emptied: opening fills the table again once the
  // mode is read.
  const bool Normal = !BlankMode(Handle);
  // In normal mode the module calls are installed and the single-value writes emptied; in blank
  // mode it is the other way round, since module calls need firmware and single writes need host
  // access.
  Ops.IsFlashModuleSupported = Normal ? _AdlQuarvIsFlashModuleSupported : nullptr;
  Ops.GetFlashModuleSize = Normal ? _AdlQuarvGetFlashModuleSize : nullptr;
  Ops.ReadFlashModule = Normal ? _AdlQuarvReadFlashModule : nullptr;
  Ops.GetModuleFromComboImage = Normal ? _AdlQuarvGetModuleFromComboImage : nullptr;
  Ops.UpdateFlashModule = Normal ? _AdlQuarvUpdateFlashModule : nullptr;
  Ops.WriteFlash32 = Normal ? nullptr : _AdlQuarvWriteFlash32;
  Ops.WriteFlash16 = Normal ? nullptr : _AdlQuarvWriteFlash16;
  Ops.WriteFlash8 = Normal ? nullptr : _AdlQuarvWriteFlash8;
}

// ---- Mapping -------------------------------------------------------------------------------------

AdlStatus _AdlQuarvGetFlashPhysicalAddress(AdlAdapterHandle *Handle) {
  // The window register tells whether the flash is present in the memory BAR and which position
  // the window takes.
  const uint32_t Window = Read(Handle, ADL_QUARV_REG_FLASH_WINDOW);
  uint64_t Address = 0;
  // In blank mode the window is placed even without the present bit; otherwise the address stays
  // 0, which later makes the map call report missing flash.
  if ((Window & ADL_QUARV_WINDOW_PRESENT) != 0 || BlankMode(Handle)) {
    Address = Handle->RegisterBasePhysical + ADL_QUARV_WINDOW_OFFSET;
    // A moved window lies one more window offset further, at twice ADL_QUARV_WINDOW_OFFSET past
    // the register base.
    if (((Window >> ADL_QUARV_WINDOW_SELECT_SHIFT) & ADL_QUARV_WINDOW_SELECT_MASK) == ADL_QUARV_WINDOW_MOVED)
      Address += ADL_QUARV_WINDOW_OFFSET;
  }
  Handle->FlashInfo.FlashBarPhysicalAddress = Address;
  AdlDebugPrint(ADL_QUARV_TRACE_FLASH_ADDRESS, "Flash Physical Address: %08X'%08X\n",
                static_cast<unsigned>(Address >> 32), static_cast<unsigned>(Address));
  return ADL_SUCCESS;
}

// Clock, chip select and both data lines sit in the single access register; the hooks request host
// access before each serial transfer and release it afterwards.
AdlStatus _AdlQuarvSetupBitBangedFlash(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  Info.SpiControlRegister = ADL_QUARV_REG_FLASH_ACCESS;
  Info.SpiClockMask = ADL_QUARV_FLASH_CLOCK;
  Info.SpiChipSelectMask = ADL_QUARV_FLASH_CHIP_SELECT;
  Info.SpiDataRegister = ADL_QUARV_REG_FLASH_ACCESS;
  Info.SpiDataOutMask = ADL_QUARV_FLASH_DATA_OUT;
  Info.SpiDataInMask = ADL_QUARV_FLASH_DATA_IN;
  Info.SpiDataInShift = ADL_QUARV_FLASH_DATA_IN_SHIFT;
  Info.PreAccessHook = _AdlQuarvSpiPreAccess;
  Info.PostAccessHook = _AdlQuarvSpiPostAccess;
  return ADL_SUCCESS;
}

// Mapping happens once: a call with a mapping already present returns success without touching
// anything.
AdlStatus _AdlQuarvMapFlash(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  if (Info.FlashBarMapping != nullptr) return ADL_SUCCESS;
  AdlDebugPrint(ADL_QUARV_TRACE_FLASH_ADDRESS, "Flash Address: %08X'%08X\n",
                static_cast<unsigned>(Info.FlashBarPhysicalAddress >> 32),
                static_cast<unsigned>(Info.FlashBarPhysicalAddress));
  // A zero address means _AdlQuarvGetFlashPhysicalAddress found no window, or has not yet run.
  if (Info.FlashBarPhysicalAddress == 0) return FlashMissing();
  uint32_t Size = 0;
  // In blank mode the host detects the serial part itself, and the size comes from that detection.
  if (BlankMode(Handle)) {
    (void)_AdlDetectSerialFlash(Handle);
    Size = Info.PhysicalFlashSize;
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH_ADDRESS, "Flash ID: %04X Size: %08X; read using the serial interface.\n",
                  static_cast<unsigned>(Info.FlashId), static_cast<unsigned>(Size));
  } else {
    const uint16_t Swapped = static_cast<uint16_t>(Read(Handle, ADL_QUARV_REG_FLASH_ID));
    // The register holds the id with its bytes swapped: a low half of 0x3412 becomes id 0x1234.
    const uint16_t Id = static_cast<uint16_t>(Swapped << 8 | Swapped >> 8);
    uint16_t Found = Id;
    const AdlFlashPartRow *Row = nullptr;
    (void)AdlLookupFlashPart(&Found, &Row);
    (void)_AdlSetFlashPartInfo(Handle, Row, Row->Size);
    Size = Row->Size;
    // PartId keeps the id read from the register, while FlashId, the value the id query answers,
    // is set to the firmware's flash id.
    Info.PartId = Id;
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH_ADDRESS, "Flash ID: %04X Size: %08X; read using the GLNVM_FLASHID register.\n",
                  static_cast<unsigned>(Id), static_cast<unsigned>(Size));
    Info.FlashId = ADL_QUARV_FIRMWARE_FLASH_ID;
  }
  const uint32_t Code = (Read(Handle, ADL_QUARV_REG_FLASH_WINDOW) >> ADL_QUARV_WINDOW_CODE_SHIFT) &
                        ADL_QUARV_WINDOW_CODE_MASK;
  // The window size is the unit shifted left by the register's code, so a code of 3 gives 8 units.
  const uint32_t WindowSize = ADL_QUARV_WINDOW_UNIT << Code;
  // A size that could not be found, or one larger than the window, is cut to the window so the
  // mapping never goes past the BAR.
  if (Size == 0 || Size > WindowSize) {
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH_ADDRESS,
                  "Physical Flash size is larger than NVM setting or we could not read the real Flash size - setting "
                  "flash size to %d (Flash BAR size).\n",
                  static_cast<int>(WindowSize));
    Size = WindowSize;
    Info.PartSize = WindowSize;
  }
  uint64_t Virtual = 0;
  // Length is handed to the mapping call as the requested size.
  uint32_t Length = Size;
  (void)AdlOsMapPhysicalMemory(&Virtual, Info.FlashBarPhysicalAddress, &Length);
  Info.FlashBarMapping = reinterpret_cast<void *>(Virtual);
  AdlDebugPrint(ADL_QUARV_TRACE_FLASH_ADDRESS, "%s", "Flash was mapped.\n");
  // FlashSize is what the size query reports from here on, and what image reads and writes are
  // bounded by.
  Info.FlashSize = Size;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetFlashSize(AdlAdapterHandle *Handle, uint32_t *Size) {
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  // The size query answers missing flash when unmapped, while the id and info queries answer not
  // mapped.
  if (!Mapped(Handle)) return FlashMissing();
  *Size = Handle->FlashInfo.FlashSize;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetFlashId(AdlAdapterHandle *Handle, uint16_t *FlashId) {
  if (FlashId == nullptr) return ADL_INVALID_PARAMETER;
  if (!Mapped(Handle)) return NotMapped();
  *FlashId = Handle->FlashInfo.FlashId;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetFlashInfo(AdlAdapterHandle *Handle, AdlFlashInfo *FlashInfo) {
  if (FlashInfo == nullptr) return ADL_INVALID_PARAMETER;
  if (!Mapped(Handle)) return NotMapped();
  *FlashInfo = Handle->FlashInfo;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *Virtual, uint64_t *Physical) {
  if (Virtual == nullptr) return ADL_INVALID_PARAMETER;
  // Physical is optional; Virtual must be given.
  if (!Mapped(Handle)) return FlashMissing();
  *Virtual = reinterpret_cast<uint64_t>(Handle->FlashInfo.FlashBarMapping);
  if (Physical != nullptr) *Physical = Handle->FlashInfo.FlashBarPhysicalAddress;
  return ADL_SUCCESS;
}

// ---- The host's access ---------------------------------------------------------------------------

bool _AdlQuarvIsFlashBusy(AdlAdapterHandle *Handle) {
  // Busy is only ever reported in blank mode; in normal mode the answer is always false.
  if (!BlankMode(Handle)) return false;
  constexpr uint32_t kBusyBits = ADL_QUARV_FLASH_BUSY | ADL_QUARV_FLASH_REQUEST | ADL_QUARV_FLASH_GRANTED;
  for (uint32_t waited = 0;; waited += kBusyPollMs) {
    // The part counts as busy only while busy, request and granted are all set; with them held the
    // wait reads the register 31 times, at 0 to 300 ms, before answering true.
    if ((Read(Handle, ADL_QUARV_REG_FLASH_ACCESS) & kBusyBits) != kBusyBits) return false;
    if (waited >= kBusyLimitMs) return true;
    AdlOsDelayMilliseconds(kBusyPollMs);
  }
}

// Host access exists only in blank mode; in normal mode the firmware owns the part and the request
// is refused.
AdlStatus _AdlQuarvRequestFlashAccess(AdlAdapterHandle *Handle) {
  if (!BlankMode(Handle)) return Unavailable();
  Write(Handle, ADL_QUARV_REG_FLASH_ACCESS, Read(Handle, ADL_QUARV_REG_FLASH_ACCESS) | ADL_QUARV_FLASH_REQUEST);
  // The grant is read after each 10 us wait, 10 times, so a request gives up after about 100 us.
  for (uint32_t poll = 0; poll < kGrantPolls; ++poll) {
    AdlOsDelayMicroseconds(kGrantPollUs);
    if (Read(Handle, ADL_QUARV_REG_FLASH_ACCESS) & ADL_QUARV_FLASH_GRANTED) return ADL_SUCCESS;
  }
  return Unavailable();
}

AdlStatus _AdlQuarvReleaseFlashAccess(AdlAdapterHandle *Handle) {
  if (!BlankMode(Handle)) return Unavailable();
  // Only the request bit is cleared; the rest of the register is written back as read.
  Write(Handle, ADL_QUARV_REG_FLASH_ACCESS, Read(Handle, ADL_QUARV_REG_FLASH_ACCESS) & ~ADL_QUARV_FLASH_REQUEST);
  return ADL_SUCCESS;
}

// Access is requested before chip select, data and clock are set, so the serial lines are set up
// only after the request; the request's status is not checked.
void _AdlQuarvSpiPreAccess(AdlAdapterHandle *Handle) {
  (void)_AdlQuarvRequestFlashAccess(Handle);
  (void)_AdlSpiSetChipSelect(Handle, 1);
  (void)_AdlSpiSetDataOut(Handle, 0);
  _AdlSpiLowerClock(Handle);
}

void _AdlQuarvSpiPostAccess(AdlAdapterHandle *Handle) { (void)_AdlQuarvReleaseFlashAccess(Handle); }

// ---- Reads and writes ----------------------------------------------------------------------------

AdlStatus _AdlQuarvReadFlash(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value, uint32_t Width) {
  // Width is a code for 1 << Width bytes, as the write path uses it, so 32 bits is the largest
  // width accepted.
  if (Width > ADL_QUARV_WIDTH_32) return ADL_INVALID_PARAMETER;
  // Each path that fails without a status of its own returns this read failure.
  AdlStatus Status = _AdlQuarvFlashReadFailed();
  // A mapped part is read through the BAR; in blank mode the busy check comes first, since the
  // host then shares the part with its own serial access.
  if (Mapped(Handle)) {
    if (_AdlQuarvIsFlashBusy(Handle)) {
      AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s", "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
      return Status;
    }
    if (Width == ADL_QUARV_WIDTH_32) return _AdlReadFlashBar32(Handle, Offset, Value);
    if (Width == ADL_QUARV_WIDTH_16) {
      uint16_t Half = 0;
      Status = _AdlReadFlashBar16(Handle, Offset, &Half);
      *Value = Half;
      return Status;
    }
    uint8_t Byte = 0;
    Status = _AdlReadFlashBar8(Handle, Offset, &Byte);
    *Value = Byte;
    return Status;
  }
  // Without a mapping, a part in blank mode is read over the serial interface once host access is
  // granted.
  if (BlankMode(Handle)) {
    if (_AdlQuarvRequestFlashAccess(Handle) != ADL_SUCCESS) {
      AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s", "FLASH bit banging read failed - FLASH access was not granted.\n");
      return Status;
    }
    if (Width == ADL_QUARV_WIDTH_32) return _AdlSpiReadFlash32(Handle, Offset, Value);
    if (Width == ADL_QUARV_WIDTH_16) {
      uint16_t Half = 0;
      Status = _AdlSpiReadFlash16(Handle, Offset, &Half);
      *Value = Half;
      return Status;
    }
    uint8_t Byte = 0;
    Status = _AdlSpiReadFlashByte(Handle, Offset, &Byte);
    *Value = Byte;
    return Status;
  }
  // The firmware owns the part and reads it for nobody byte by byte.
  (void)AdlAcquireFlashOwnership(Handle, kReadAccess);
  (void)AdlReleaseFlashOwnership(Handle);
  // The ownership call's answers are dropped, and this path always answers not implemented.
  return AdlNotImplemented();
}

AdlStatus _AdlQuarvReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  return _AdlQuarvReadFlash(Handle, Offset, Value, ADL_QUARV_WIDTH_32);
}

AdlStatus _AdlQuarvReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Wide = 0;
  // The low 16 bits are stored even when the read failed, so the caller must check the status
  // first.
  const AdlStatus Status = _AdlQuarvReadFlash(Handle, Offset, &Wide, ADL_QUARV_WIDTH_16);
  *Value = static_cast<uint16_t>(Wide);
  return Status;
}

AdlStatus _AdlQuarvReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Wide = 0;
  const AdlStatus Status = _AdlQuarvReadFlash(Handle, Offset, &Wide, ADL_QUARV_WIDTH_8);
  *Value = static_cast<uint8_t>(Wide);
  return Status;
}

// Single writes go only through host access in blank mode; in normal mode they answer not
// implemented after taking and releasing ownership.
AdlStatus _AdlQuarvWriteFlash(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value, uint32_t Width) {
  if (Width > ADL_QUARV_WIDTH_32) return ADL_INVALID_PARAMETER;
  if (!BlankMode(Handle)) {
    (void)AdlAcquireFlashOwnership(Handle, kWriteAccess);
    (void)AdlReleaseFlashOwnership(Handle);
    return AdlNotImplemented();
  }
  if (_AdlQuarvRequestFlashAccess(Handle) != ADL_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s", "FLASH bit banging write failed - FLASH access was not granted.\n");
    return _AdlQuarvFlashWriteFailed();
  }
  // Byte programs, low byte first. A serial part takes a program only after a write enable and
  // ignores commands while it programs, so each byte gets its enable and waits out the last one.
  const uint32_t Bytes = 1u << Width;
  AdlStatus Status = ADL_SUCCESS;
  // The loop ends at the first failed byte, and the bytes after it are not written.
  for (uint32_t i = 0; i < Bytes && Status == ADL_SUCCESS; ++i) {
    _AdlSpiWriteEnable(Handle);
    Status = _AdlSpiWriteFlash8(Handle, Offset + i, static_cast<uint8_t>(Value >> (8 * i)));
    uint32_t Polls = 0;
    // The post-increment makes Polls 201 only when the part is still busy after 200 waits of 20
    // us; a part that clears earlier stops the loop before the count is raised again.
    while ((_AdlSpiReadStatusRegister(Handle) & ADL_SPI_STATUS_BUSY) != 0 && Polls++ < kProgramPolls)
      AdlOsDelayMicroseconds(kProgramPollUs);
    if (Polls > kProgramPolls) Status = _AdlQuarvFlashWriteFailed();
  }
  (void)_AdlQuarvReleaseFlashAccess(Handle);
  return Status;
}

AdlStatus _AdlQuarvWriteFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  return _AdlQuarvWriteFlash(Handle, Offset, Value, ADL_QUARV_WIDTH_32);
}

AdlStatus _AdlQuarvWriteFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  return _AdlQuarvWriteFlash(Handle, Offset, Value, ADL_QUARV_WIDTH_16);
}

AdlStatus _AdlQuarvWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  return _AdlQuarvWriteFlash(Handle, Offset, Value, ADL_QUARV_WIDTH_8);
}

// The busy check only applies in blank mode, so in normal mode the erase bit is set without it.
AdlStatus _AdlQuarvEraseEntireFlashImage(AdlAdapterHandle *Handle) {
  if (_AdlQuarvIsFlashBusy(Handle)) {
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s",
                  "Flash is busy (or you are in the normal programming mode)and is not clearing. Erase did not "
                  "succeed.\n");
    return _AdlQuarvFlashWriteFailed();
  }
  Write(Handle, ADL_QUARV_REG_FLASH_ACCESS, Read(Handle, ADL_QUARV_REG_FLASH_ACCESS) | ADL_QUARV_FLASH_ERASE_ALL);
  // The busy bit is read at 0, 10, ... 400000 ms, 40001 reads, and the erase counts as done at the
  // first read with it clear.
  for (uint32_t waited = 0; waited <= kEraseLimitMs; waited += kErasePollMs) {
    if ((Read(Handle, ADL_QUARV_REG_FLASH_ACCESS) & ADL_QUARV_FLASH_BUSY) == 0) return ADL_SUCCESS;
    AdlOsDelayMilliseconds(kErasePollMs);
  }
  AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s",
                "FL_BUSY bit indicates Flash is busy and is not clearing. Erase did not succeed.\n");
  return _AdlQuarvFlashWriteFailed();
}

// The engine sequence: wait for it to be idle, turn on read enable, write the address with start,
// then wait up to about 2 ms for data valid before the data register is read.
AdlStatus _AdlQuarvReadFlashDword(AdlAdapterHandle *Handle, uint32_t Address, uint32_t *Value) {
  if (!EngineReady(Handle)) return _AdlQuarvFlashReadFailed();
  Write(Handle, ADL_QUARV_REG_ENGINE_READ, Read(Handle, ADL_QUARV_REG_ENGINE_READ) | ADL_QUARV_ENGINE_READ_ENABLE);
  Write(Handle, ADL_QUARV_REG_ENGINE_CONTROL, (Address & ADL_QUARV_ENGINE_ADDRESS_MASK) | ADL_QUARV_ENGINE_START);
  if (!EngineBit(Handle, ADL_QUARV_ENGINE_DATA_VALID, kReadPolls, kReadPollUs)) return _AdlQuarvFlashReadFailed();
  *Value = Read(Handle, ADL_QUARV_REG_ENGINE_DATA);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvReadFlashImage(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Size,
                                  AdlFlashPercentCallback Progress) {
  // Size is in and out: too small a Size or a null buffer gets the flash size back with not enough
  // space, so a call with Size 0 is the way to learn the size needed.
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t FlashSize = 0;
  (void)AdlGetFlashSize(Handle, &FlashSize);
  if (Buffer == nullptr || *Size < FlashSize) {
    *Size = FlashSize;
    return NotEnoughSpace();
  }
  if (!Mapped(Handle)) {
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s", "FLASH mem-mapped read failed - it seems the FLASH in not MM.\n");
    return _AdlQuarvFlashReadFailed();
  }
  if (_AdlQuarvIsFlashBusy(Handle)) {
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s", "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
    return _AdlQuarvFlashReadFailed();
  }
  uint8_t *Bytes = static_cast<uint8_t *>(Buffer);
  AdlStatus Status = ADL_SUCCESS;
  // The image is read a dword at a time through the engine, even though the mapping must exist.
  for (uint32_t Address = 0; Address < FlashSize; Address += sizeof(uint32_t)) {
    // Addresses step by 4, and 10000 is a multiple of 4, so each multiple of 10000 is hit; on a
    // 1048576-byte part, address 500000 reports 47 percent.
    if (Progress != nullptr && Address % kProgressStep == 0)
      Progress(static_cast<uint8_t>(uint64_t{Address} * kPercent / FlashSize));
    uint32_t Dword = 0;
    Status = _AdlQuarvReadFlashDword(Handle, Address, &Dword);
    // A dword that could not be read leaves the image incomplete: later reads cannot mend it.
    if (Status != ADL_SUCCESS) break;
    // A flash size that is not a multiple of 4 gets only the remaining bytes of the last dword
    // copied, so the buffer is never written past FlashSize.
    const uint32_t Left = FlashSize - Address;
    memcpy(Bytes + Address, &Dword, Left < sizeof(Dword) ? Left : sizeof(Dword));
  }
  return Status;
}

AdlStatus _AdlQuarvWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Size,
                                   AdlFlashPercentCallback Progress) {
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t FlashSize = 0;
  (void)AdlGetFlashSize(Handle, &FlashSize);
  // Past the flash the engine's addresses would wrap onto bytes already written: refused before
  // anything is erased.
  if (Size > FlashSize)
    return _AdlQuarvError(ADL_QUARV_ERROR_FLASH_TOO_SMALL, "Flash device is too small for this image");
  // Status keeps the last erase's answer, so after 10 failed attempts the caller gets the final
  // failure.
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Attempt = 0; Attempt < kEraseAttempts; ++Attempt) {
    Status = AdlEraseEntireFlashImage(Handle);
    if (Status == ADL_SUCCESS) break;
  }
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s", "Flash erase error\n");
    return Status;
  }
  // A 100 us pause after the erase, before the first read and before writes are enabled.
  AdlOsDelayMicroseconds(kWriteSettleUs);
  uint8_t First = 0;
  (void)AdlReadFlash8(Handle, 0, &First);
  (void)AdlEnableFlashWrites(Handle);
  const uint8_t *Bytes = static_cast<const uint8_t *>(Image);
  // The image is programmed one byte per engine operation, at the byte's own address.
  for (uint32_t Address = 0; Address < Size; ++Address) {
    if (Progress != nullptr && Address % kProgressStep == 0)
      Progress(static_cast<uint8_t>(uint64_t{Address} * kPercent / Size));
    // After the whole-device erase every byte already reads 0xFF, so such bytes need no program
    // and are skipped.
    if (Bytes[Address] == kErased) continue;
    (void)EngineReady(Handle);
    Write(Handle, ADL_QUARV_REG_ENGINE_DATA, Bytes[Address]);
    Write(Handle, ADL_QUARV_REG_ENGINE_CONTROL,
          (Address & ADL_QUARV_ENGINE_ADDRESS_MASK) | ADL_QUARV_ENGINE_WRITE | ADL_QUARV_ENGINE_START);
    // Each byte waits up to about 4 ms for done; the first byte without it ends the write with
    // that status.
    if (!EngineBit(Handle, ADL_QUARV_ENGINE_DONE, kProgramPolls, kProgramPollUs)) {
      Status = _AdlQuarvFlashReadFailed();
      break;
    }
  }
  (void)AdlDisableFlashWrites(Handle);
  return Status;
}

// ---- Ownership and modules -----------------------------------------------------------------------

AdlStatus _AdlQuarvAcquireFlashOwnership(AdlAdapterHandle *Handle, uint8_t WriteAccess) {
  // In blank mode no firmware owns the part, so both calls succeed without any admin-queue
  // command.
  if (BlankMode(Handle)) return ADL_SUCCESS;
  const uint16_t Access = WriteAccess == kWriteAccess ? QUARV_RESOURCE_WRITE : QUARV_RESOURCE_READ;
  if (quarv_acquire_nvm(&_AdlQuarvInterface(Handle)->hw, Access) != QUARV_SUCCESS) return CommandFailed();
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvReleaseFlashOwnership(AdlAdapterHandle *Handle) {
  if (BlankMode(Handle)) return ADL_SUCCESS;
  (void)quarv_release_nvm(&_AdlQuarvInterface(Handle)->hw);
  return ADL_SUCCESS;
}

// Supported means the module has a row and that row's Supported is set; modules 15 and 16 have
// rows but are not supported.
bool _AdlQuarvIsFlashModuleSupported(AdlAdapterHandle *, uint32_t Module) {
  const ModuleRow *Row = FindModule(Module);
  return Row != nullptr && Row->Supported;
}

AdlStatus _AdlQuarvGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Size) {
  const ModuleRow *Row = FindModule(Module);
  if (Row == nullptr || Size == nullptr) return ADL_INVALID_PARAMETER;
  // A SizeWord of 0 means the row gives the size in bytes; otherwise the shadow-RAM word at
  // SizeWord counts module units, so module 13 reads word 0x41 and a value of 3 gives 3 *
  // ADL_QUARV_MODULE_UNIT bytes.
  if (Row->SizeWord == 0) {
    *Size = Row->Size;
    return ADL_SUCCESS;
  }
  uint16_t Units = 0;
  const AdlStatus Status = AdlReadEeprom16(Handle, Row->SizeWord, &Units);
  if (Status != ADL_SUCCESS) return Status;
  *Size = uint32_t{Units} * ADL_QUARV_MODULE_UNIT;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetModulePointer(AdlAdapterHandle *, uint32_t Module, uint8_t *Pointer) {
  const ModuleRow *Row = FindModule(Module);
  if (Row == nullptr || Pointer == nullptr) return ADL_INVALID_PARAMETER;
  *Pointer = Row->PointerWord;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetModuleOffset(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Offset) {
  const ModuleRow *Row = FindModule(Module);
  if (Row == nullptr || Offset == nullptr) return ADL_INVALID_PARAMETER;
  // Module 0 starts the flash; every other module's offset comes from its pointer word in shadow
  // RAM, converted by PointerOffset.
  if (Module == 0) {
    *Offset = 0;
    return ADL_SUCCESS;
  }
  uint16_t Value = 0;
  const AdlStatus Status = AdlReadEeprom16(Handle, Row->PointerWord, &Value);
  if (Status == ADL_SUCCESS) *Offset = PointerOffset(Value);
  return Status;
}

AdlStatus _AdlQuarvReadFlashModule(AdlAdapterHandle *Handle, uint32_t Module, uint32_t Offset, void *Buffer,
                                   uint32_t Size) {
  uint32_t ModuleSize = 0;
  // An offset at or past the module's end is rejected, so Offset is always inside the module.
  if (!_AdlQuarvIsFlashModuleSupported(Handle, Module) || Buffer == nullptr ||
      AdlGetFlashModuleSize(Handle, Module, &ModuleSize) != ADL_SUCCESS || Offset >= ModuleSize)
    return ReportModule("_AdlQuarvReadFlashModule", ADL_INVALID_PARAMETER);
  // The whole caller buffer is first filled with 0xFF, so bytes past the module's end read as
  // erased.
  memset(Buffer, kErased, Size);
  // With a 4096-byte module, offset 4000 and Size 200, only 96 bytes are read and the last 104
  // stay 0xFF.
  if (Size > ModuleSize - Offset) {
    Size = ModuleSize - Offset;
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to %d",
                  static_cast<int>(Size));
  }
  AdlStatus Status = AdlAcquireFlashOwnership(Handle, kReadAccess);
  if (Status != ADL_SUCCESS) return ReportModule("_AdlQuarvReadFlashModule", Status);
  quarv_hw *Hw = &_AdlQuarvInterface(Handle)->hw;
  const uint8_t Pointer = FindModule(Module)->PointerWord;
  uint8_t *Bytes = static_cast<uint8_t *>(Buffer);
  for (uint32_t Done = 0; Done < Size;) {
    // Reads go in chunks of at most ADL_QUARV_NVM_CHUNK bytes, and only the final chunk has the
    // last flag set.
    const uint32_t Chunk = Size - Done < ADL_QUARV_NVM_CHUNK ? Size - Done : ADL_QUARV_NVM_CHUNK;
    const uint8_t Last = Done + Chunk == Size ? 1 : 0;
    if (quarv_aq_read_nvm(Hw, Pointer, Offset + Done, static_cast<uint16_t>(Chunk), Bytes + Done, Last, nullptr) !=
        QUARV_SUCCESS) {
      Status = _AdlQuarvFlashReadFailed();
      break;
    }
    Done += Chunk;
  }
  (void)AdlReleaseFlashOwnership(Handle);
  return ReportModule("_AdlQuarvReadFlashModule", Status);
}

AdlStatus _AdlQuarvEraseFlashModule(AdlAdapterHandle *Handle, uint32_t Module) {
  const ModuleRow *Row = FindModule(Module);
  // Modules without an erase region, such as 0, 11 and 13, are rejected before ownership is taken.
  if (Row == nullptr || !Row->Supported || Row->EraseRegion == kNoEraseRegion)
    return ReportModule("_AdlQuarvEraseFlashModule", ADL_INVALID_PARAMETER);
  // The region is itself a table row: region 14 is erased through pointer word 0x46 with its size
  // from word 0x47, region 13 through 0x40 with 0x41.
  const ModuleRow *Region = FindModule(Row->EraseRegion);
  uint32_t RegionSize = 0;
  AdlStatus Status = AdlGetFlashModuleSize(Handle, Region->Module, &RegionSize);
  if (Status != ADL_SUCCESS) return ReportModule("_AdlQuarvEraseFlashModule", Status);
  Status = AdlAcquireFlashOwnership(Handle, kWriteAccess);
  if (Status != ADL_SUCCESS) return ReportModule("_AdlQuarvEraseFlashModule", Status);
  quarv_hw *Hw = &_AdlQuarvInterface(Handle)->hw;
  // The whole region is erased from offset 0, and the length is the region's size in module units,
  // the very value its size word holds.
  if (quarv_aq_erase_nvm(Hw, Region->PointerWord, 0, static_cast<uint16_t>(RegionSize / ADL_QUARV_MODULE_UNIT), 1,
                         nullptr) != QUARV_SUCCESS) {
    (void)AdlReleaseFlashOwnership(Handle);
    return ReportModule("_AdlQuarvEraseFlashModule", _AdlQuarvFlashWriteFailed());
  }
  // No completion within the rounds is a failed erase: the region may be half erased.
  Status = _AdlQuarvFlashWriteFailed();
  // Up to 2000 rounds 100 ms apart, about 200 seconds; only an erase event ends the wait, and its
  // return value 0 alone means success.
  for (uint32_t Round = 0; Round < kEraseEventRounds; ++Round) {
    quarv_aq_event Event = {};
    if (quarv_aq_receive_event(Hw, &Event, nullptr) == QUARV_SUCCESS && Event.desc.opcode == QUARV_AQC_ERASE_NVM) {
      Status = Event.desc.retval == 0 ? ADL_SUCCESS : _AdlQuarvFlashWriteFailed();
      break;
    }
    AdlOsDelayMilliseconds(kEventPollMs);
  }
  (void)AdlReleaseFlashOwnership(Handle);
  return ReportModule("_AdlQuarvEraseFlashModule", Status);
}

// A write chunk counts as done only when an update event names the same pointer, length and offset
// the command was sent with.
AdlStatus _AdlQuarvWaitForNvmUpdateCompletion(AdlAdapterHandle *Handle, uint8_t Pointer, uint32_t Offset,
                                              uint16_t Length) {
  quarv_hw *Hw = &_AdlQuarvInterface(Handle)->hw;
  // Every event taken counts as a wait, matching or not, so a stream of other events cannot keep
  // the wait going for ever.
  for (uint32_t Elapsed = 0; Elapsed < kUpdateWaitMs; Elapsed += kEventPollMs) {
    quarv_aq_event Event = {};
    uint16_t Pending = 0;
    const int Result = quarv_aq_receive_event(Hw, &Event, &Pending);
    if (Result == QUARV_SUCCESS) {
      if (Event.desc.opcode == QUARV_AQC_UPDATE_NVM && EventPointer(Event.desc) == Pointer &&
          EventLength(Event.desc) == Length && Event.desc.param1 == Offset)
        return ADL_SUCCESS;
    } else if (Result == QUARV_ERR_ADMIN_QUEUE_NO_WORK) {
      AdlOsDelayMilliseconds(kEventPollMs);
    } else {
      AdlDebugPrint(ADL_QUARV_TRACE_AQ_ERROR, "%s - error on AQ %x\n", "_AdlQuarvWaitForNvmUpdateCompletion",
                    static_cast<unsigned>(Result));
    }
  }
  return CommandFailed();
}

AdlStatus _AdlQuarvWriteFlashModule(AdlAdapterHandle *Handle, uint32_t Module, const void *Data, uint32_t Size) {
  uint32_t ModuleSize = 0;
  // A size of 0, or one larger than the module, is rejected; the write always starts at offset 0
  // of the module.
  if (!_AdlQuarvIsFlashModuleSupported(Handle, Module) || Data == nullptr || Size == 0 ||
      AdlGetFlashModuleSize(Handle, Module, &ModuleSize) != ADL_SUCCESS || Size > ModuleSize)
    return ReportModule("_AdlQuarvWriteFlashModule", ADL_INVALID_PARAMETER);
  AdlStatus Status = AdlAcquireFlashOwnership(Handle, kWriteAccess);
  if (Status != ADL_SUCCESS) return ReportModule("_AdlQuarvWriteFlashModule", Status);
  quarv_hw *Hw = &_AdlQuarvInterface(Handle)->hw;
  const uint8_t Pointer = FindModule(Module)->PointerWord;
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  // The loop also ends when a completion wait fails, since that wait's status becomes Status.
  for (uint32_t Done = 0; Done < Size && Status == ADL_SUCCESS;) {
    const uint32_t Chunk = Size - Done < ADL_QUARV_NVM_CHUNK ? Size - Done : ADL_QUARV_NVM_CHUNK;
    const uint8_t Last = Done + Chunk == Size ? 1 : 0;
    // Before each chunk, ownership that is about to run out is released and taken again, so a long
    // write does not lose it while a chunk is in flight.
    if (OwnershipEnding(Handle)) {
      (void)AdlReleaseFlashOwnership(Handle);
      if (AdlAcquireFlashOwnership(Handle, kWriteAccess) != ADL_SUCCESS) {
        Status = _AdlQuarvFlashWriteFailed();
        break;
      }
    }
    // The chunk's offset in the module is Done, the same value the wait below matches the event
    // against.
    if (quarv_aq_update_nvm(Hw, Pointer, Done, static_cast<uint16_t>(Chunk), const_cast<uint8_t *>(Bytes + Done), Last,
                            nullptr) != QUARV_SUCCESS) {
      Status = _AdlQuarvFlashWriteFailed();
      break;
    }
    Status = _AdlQuarvWaitForNvmUpdateCompletion(Handle, Pointer, Done, static_cast<uint16_t>(Chunk));
    Done += Chunk;
  }
  (void)AdlReleaseFlashOwnership(Handle);
  return ReportModule("_AdlQuarvWriteFlashModule", Status);
}

AdlStatus _AdlQuarvUpdateFlashModule(AdlAdapterHandle *Handle, uint32_t Module, void *Offset, void *Data,
                                     uint32_t Size) {
  // Offset points to a 32-bit start offset, and null means 0.
  const uint32_t Start = Offset != nullptr ? *static_cast<const uint32_t *>(Offset) : 0;
  uint32_t ModuleSize = 0;
  if (!_AdlQuarvIsFlashModuleSupported(Handle, Module) || Data == nullptr ||
      AdlGetFlashModuleSize(Handle, Module, &ModuleSize) != ADL_SUCCESS)
    return ReportModule("_AdlQuarvUpdateFlashModule", ADL_INVALID_PARAMETER);
  // The check is written as Size > ModuleSize - Start so it cannot overflow: with a 4096-byte
  // module, Start 4000 and Size 100 are refused, since 100 is more than 96.
  if (Start >= ModuleSize || Size > ModuleSize - Start) {
    AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "%s", "Error: Requested Offset+BufferSize overlaps module size.\n");
    return ReportModule("_AdlQuarvUpdateFlashModule", ADL_INVALID_PARAMETER);
  }
  const void *Source = Data;
  uint32_t Length = Size;
  uint8_t *Whole = nullptr;
  // An update that does not start at 0 reads the whole module, lays the caller's bytes over it and
  // writes the whole module back; one starting at 0 writes only Size bytes after the erase.
  if (Start != 0) {
    Whole = static_cast<uint8_t *>(AdlOsAllocateMemory(ModuleSize, ADL_QUARV_FILE, __LINE__));
    if (Whole == nullptr)
      return ReportModule("_AdlQuarvUpdateFlashModule",
                          _AdlQuarvError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"));
    memset(Whole, kErased, ModuleSize);
    // The module's other bytes are written back from this copy: without them the erase below
    // would lose them, so a failed read ends the update before anything is erased.
    const AdlStatus ReadStatus = AdlReadFlashModule(Handle, Module, 0, Whole, ModuleSize);
    if (ReadStatus != ADL_SUCCESS) {
      AdlOsFreeMemory(Whole, ADL_QUARV_FILE, __LINE__);
      return ReportModule("_AdlQuarvUpdateFlashModule", ReadStatus);
    }
    memcpy(Whole + Start, Data, Size);
    Source = Whole;
    Length = ModuleSize;
  }
  AdlStatus Status = ADL_SUCCESS;
  // Module 0 has no erase region, so the erase call would reject it; it is written without an
  // erase.
  if (Module != 0) Status = _AdlQuarvEraseFlashModule(Handle, Module);
  if (Status == ADL_SUCCESS) Status = _AdlQuarvWriteFlashModule(Handle, Module, Source, Length);
  AdlOsFreeMemory(Whole, ADL_QUARV_FILE, __LINE__);
  return ReportModule("_AdlQuarvUpdateFlashModule", Status);
}

// Finds a module inside a shared image in the caller's memory and gives its address in that memory
// and its size; nothing is read from flash except size words.
AdlStatus _AdlQuarvGetModuleFromComboImage(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t ImageSize,
                                           uint64_t *ModuleAddress, uint32_t *ModuleSize) {
  const char *Name = "_AdlQuarvGetModuleFromComboImage";
  if (Image == nullptr || ModuleAddress == nullptr || ModuleSize == nullptr ||
      !_AdlQuarvIsFlashModuleSupported(Handle, Module))
    return ReportModule(Name, ADL_INVALID_PARAMETER);
  const uint8_t *Bytes = static_cast<const uint8_t *>(Image);
  uint32_t Offset = 0;
  if (Module != 0) {
    // The pointer word must itself lie in the image.
    const uint32_t At = 2u * FindModule(Module)->PointerWord;
    // Module 7's pointer word 0x05 sits at bytes 10 and 11 of the image, read little-endian;
    // module 0 always starts at offset 0.
    if (uint64_t{At} + sizeof(uint16_t) > ImageSize) return ReportModule(Name, ADL_INVALID_PARAMETER);
    Offset = PointerOffset(static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8));
  }
  uint32_t Size = 0;
  AdlStatus Status = AdlGetFlashModuleSize(Handle, Module, &Size);
  if (Status != ADL_SUCCESS) return ReportModule(Name, Status);
  // A module that runs past the image's end would have its writer read beyond the caller's buffer.
  if (uint64_t{Offset} + Size > ImageSize) return ReportModule(Name, ADL_INVALID_PARAMETER);
  *ModuleAddress = reinterpret_cast<uint64_t>(Bytes + Offset);
  *ModuleSize = Size;
  return ADL_SUCCESS;
}

namespace {

// Module 0 of a shared image as little-endian words, in a scratch buffer of the caller's.
AdlStatus CopyModuleWords(const uint8_t *Bytes, uint32_t Size, uint16_t **Words) {
  *Words = static_cast<uint16_t *>(AdlOsAllocateMemory(Size, ADL_QUARV_FILE, __LINE__));
  if (*Words == nullptr) return _AdlQuarvError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  for (uint32_t Word = 0; Word < Size / sizeof(uint16_t); ++Word)
    (*Words)[Word] = static_cast<uint16_t>(Bytes[2 * Word] | Bytes[2 * Word + 1] << 8);
  return ADL_SUCCESS;
}

// The shared image's supported modules 0-11 in order, each taken out of the image and updated
// whole; with WriteModule0 clear module 0 is only copied out as words, not written. An update
// erases the whole region holding its module, which would wipe the modules of that region the
// image has just written: a region is erased once, before its first module, and its later
// modules are only written.
AdlStatus WriteSharedModules(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize,
                             AdlFlashPercentCallback Progress, bool WriteModule0, const char *Name) {
  // Status carries each module's result, and the first failure ends the loop and is reported.
  AdlStatus Status = ADL_SUCCESS;
  uint16_t *Words = nullptr;
  uint32_t ErasedRegions = 0;  // bit n: region n erased by this write
  for (uint32_t Module = 0; Module < ADL_QUARV_SHARED_IMAGE_MODULES; ++Module) {
    // Unsupported modules in the range are skipped without any progress report.
    if (!_AdlQuarvIsFlashModuleSupported(Handle, Module)) continue;
    uint64_t Address = 0;
    uint32_t Size = 0;
    Status = _AdlQuarvGetModuleFromComboImage(Handle, Module, Image, ImageSize, &Address, &Size);
    if (Status == ADL_SUCCESS) {
      void *Data = reinterpret_cast<void *>(Address);
      const uint8_t Region = FindModule(Module)->EraseRegion;
      // A module without a region gets bit 0 here, which is never set in ErasedRegions, so it
      // always takes the update path.
      const uint32_t RegionBit = Region != kNoEraseRegion ? 1u << Region : 0;
      if (Module == 0 && !WriteModule0) {
        Status = CopyModuleWords(static_cast<const uint8_t *>(Data), Size, &Words);
      } else if ((ErasedRegions & RegionBit) != 0) {
        Status = _AdlQuarvWriteFlashModule(Handle, Module, Data, Size);
      } else {
        Status = _AdlQuarvUpdateFlashModule(Handle, Module, nullptr, Data, Size);
        if (Status == ADL_SUCCESS) ErasedRegions |= RegionBit;
      }
    }
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_QUARV_TRACE_FLASH, "Error: Problem updating module %x\n", static_cast<unsigned>(Module));
      break;
    }
    // Progress is reported after each module written, as its number's share of the shared image's
    // module count.
    if (Progress != nullptr) Progress(static_cast<uint8_t>(Module * kPercent / ADL_QUARV_SHARED_IMAGE_MODULES));
  }
  // The word copy of module 0, when one was made, is freed here on every path.
  AdlOsFreeMemory(Words, ADL_QUARV_FILE, __LINE__);
  return ReportModule(Name, Status);
}

}  // namespace

// All supported modules of the shared image, module 0 included, are written to flash.
AdlStatus _AdlQuarvWriteSharedFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize,
                                         AdlFlashPercentCallback Progress) {
  return WriteSharedModules(Handle, Image, ImageSize, Progress, true, "_AdlQuarvWriteSharedFlashImage");
}

// The same walk, but module 0 is only copied out as words and never written to flash.
AdlStatus _AdlQuarvWriteSharedFlashImageWithoutModule0(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize,
                                                       AdlFlashPercentCallback Progress) {
  return WriteSharedModules(Handle, Image, ImageSize, Progress, false,
                            "_AdlQuarvWriteSharedFlashImageWithoutModule0");
}
