// The 10 GbE module's flash identification and access: the pin description, the software-
// sequencing registers, the one identification per adapter with its usable-size limit, and the
// small flash slots. The generic flash code (window access, pin-level transfers, part table,
// software sequencing) is the library's.
#include "adapters/module3/xarn_flash.h"

#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_flsw.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/adlregister_i.h"
#include "src/eeprom_image_verify.h"
#include "src/link_eeprom_flash_i.h"
#include "src/strings/flash_names.h"

namespace {

// Flash and part id stored when flash initialization was not requested at open.
constexpr uint16_t kNoFlashId = 0xFFFF;
// Part-table id used in protected mode, where the part is not probed over the pins; it also
// becomes the flash id when its table row has no size.
constexpr uint16_t kProtectedFlashId = 0xFAFA;

// Shared error for every path that finds no usable flash: no init flag, no BAR address, or (in the
// mapping getter) no id or mapping.
AdlStatus FlashMissing() { return _AdlXarnError(ADL_ERROR_FLASH_NOT_PRESENT, "Flash does not exist"); }

// Returns the register value and ignores the read status.
uint32_t ReadRegister(AdlAdapterHandle *Handle, uint32_t Offset) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Offset, &Value);
  return Value;
}

// FLOP gets the chip-erase opcode shifted up by ADL_XARN_FLOP_CHIP_SHIFT and the erase opcode in
// the low byte. Families after XVBE use the part's sector-erase opcode and earlier ones the
// block-erase opcode. For example, chip opcode 0xAB and erase opcode 0xCD give 0xABCD. The write
// is skipped when FLOP already holds that value.
void _AdlXarnSetFlashOpcodes(AdlAdapterHandle *Handle) {
  const AdlFlashInfo &Info = Handle->FlashInfo;
  const uint8_t Erase = _AdlXarnType(Handle) > ADL_XARN_XVBE ? Info.SectorEraseOpcode : Info.BlockEraseOpcode;
  const uint32_t Wanted = (uint32_t)Info.ChipEraseOpcode << ADL_XARN_FLOP_CHIP_SHIFT | Erase;
  if (ReadRegister(Handle, ADL_XARN_REG_FLOP) == Wanted) return;
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_FLOP, Wanted);
  AdlDebugPrint(ADL_XARN_TRACE_FLASH, "Wrote %X to FLOP register\n", Wanted);
}

bool _AdlXarnIsEepromChecksumValid(AdlAdapterHandle *Handle) {
  uint16_t Checksum = 0;
  // The computed checksum is discarded; only whether the calculation succeeded matters.
  return _AdlXarnCalculateEepromChecksum(Handle, &Checksum) == ADL_SUCCESS;
}

// The size the NVM's settings allow, by family.
uint32_t SizeLimit(AdlAdapterHandle *Handle) {
  // Every branch computes ADL_XARN_FLASH_SIZE_UNIT shifted left by a 3-bit size code. For XVAM the
  // code is read from the EEPROM: the PCIe block pointer, then the size word at that pointer plus
  // ADL_XARN_PCIE_FLASH_SIZE_WORD. An invalid checksum falls back to a single unit (0x10000). Code
  // 2 gives 0x40000.
  const uint32_t Type = _AdlXarnType(Handle);
  if (Type == ADL_XARN_XVAM) {
    uint16_t Pcie = 0, Word = 0;
    if (!_AdlXarnIsEepromChecksumValid(Handle)) return ADL_XARN_FLASH_SIZE_UNIT;
    (void)AdlReadEeprom16(Handle, ADL_XARN_WORD_PCIE_BLOCK, &Pcie);
    (void)AdlReadEeprom16(Handle, (uint32_t)Pcie + ADL_XARN_PCIE_FLASH_SIZE_WORD, &Word);
    return ADL_XARN_FLASH_SIZE_UNIT << ((Word >> ADL_XARN_SIZE_CODE_SHIFT) & ADL_XARN_SIZE_CODE_FIELD);
  }
  // For XVEU and later, the code is taken from bit 6 of the XVEU presence register. When the
  // full-size bit is clear, 0x40000 is taken off.
  if (Type >= ADL_XARN_XVEU) {
    const uint32_t Value = ReadRegister(Handle, ADL_XARN_REG_FLASH_PRESENT_XVEU);
    uint32_t Limit = ADL_XARN_FLASH_SIZE_UNIT << ((Value >> ADL_XARN_SIZE_CODE_SHIFT_XVEU) & ADL_XARN_SIZE_CODE_FIELD);
    if (!(Value & ADL_XARN_SIZE_FULL_XVEU)) Limit -= ADL_XARN_FLASH_LESS_XVEU;
    return Limit;
  }
  const uint32_t Value = ReadRegister(Handle, ADL_XARN_REG_FLASH_PRESENT);
  uint32_t Limit = ADL_XARN_FLASH_SIZE_UNIT << ((Value >> ADL_XARN_SIZE_CODE_SHIFT) & ADL_XARN_SIZE_CODE_FIELD);
  // For older families the 0x20000 reduction applies only above 0x20000, so codes 0 and 1 keep
  // their size. For example, code 3 with the full bit clear gives 0x80000, reduced to 0x60000.
  if (!(Value & ADL_XARN_SIZE_FULL) && Limit > ADL_XARN_FLASH_LESS_XVBE) Limit -= ADL_XARN_FLASH_LESS_XVBE;
  return Limit;
}

// The size comes from the protected id's table row. When that row's size is zero, the size is read
// from FLA instead: the field at bit 17 is used first, and the field at bit 12 only if the first
// is zero. For example, a high code of 0 and a low code of 4 give 0x100000. The flash id is
// written only in that zero-size case.
void _AdlXarnIdentifyProtectedFlash(AdlAdapterHandle *Handle) {
  uint16_t Id = kProtectedFlashId;
  const AdlFlashPartRow *Row = nullptr;
  (void)AdlLookupFlashPart(&Id, &Row);
  uint32_t Size = Row->Size;
  if (Size == 0) {
    Handle->FlashInfo.FlashId = kProtectedFlashId;
    const uint32_t Fla = ReadRegister(Handle, ADL_XARN_REG_FLA);
    uint32_t Code = (Fla >> ADL_XARN_FLA_SIZE_HIGH_SHIFT) & ADL_XARN_FLA_SIZE_FIELD;
    if (Code == 0) Code = (Fla >> ADL_XARN_FLA_SIZE_LOW_SHIFT) & ADL_XARN_FLA_SIZE_FIELD;
    Size = ADL_XARN_FLASH_SIZE_UNIT << Code;
  }
  (void)_AdlSetFlashPartInfo(Handle, Row, Size);
}

bool ProtectedMode(AdlAdapterHandle *Handle) {
  // Protected mode means an XVEU-or-later family together with programming mode 0.
  return _AdlXarnType(Handle) >= ADL_XARN_XVEU && _AdlXarnGetFlashProgrammingMode(Handle) == 0;
}

// Programming mode 0 of the newest family: the software-sequencing routines and the module slots
// take over from the window.
void _AdlXarnInstallFlswOperations(AdlAdapterHandle *Handle) {
  // Called after the usable-size mapping is made, and that mapping is then released, so every
  // later flash access goes through these routines.
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.ReadFlash32 = _AdlFlswReadFlash32;
  Ops.ReadFlash16 = _AdlFlswReadFlash16;
  Ops.ReadFlash8 = _AdlFlswReadFlash8;
  Ops.WriteFlash8 = _AdlFlswWriteFlash8;
  Ops.WriteFlash16 = _AdlFlswWriteFlash16;
  Ops.WriteFlash32 = _AdlFlswWriteFlash32;
  Ops.EnableFlashWrites = _AdlEnableFlashWritesNoop;
  Ops.DisableFlashWrites = _AdlDisableFlashWritesNoop;
  Ops.EraseFlashSector = AdlFlswEraseFlashRegion;
  Ops.ReadFlashImage = _AdlFlswReadFlashImage;
  Ops.WriteFlashRegion = _AdlFlswWriteFlashRegion;
  Ops.VerifyFlash = _AdlGenericVerifyFlash;
  Ops.IsFlashModuleSupported = _AdlXarnIsFlashModuleSupported;
  Ops.GetFlashModuleSize = _AdlXarnGetFlashModuleSize;
  Ops.WriteFlashImage = _AdlXarnWriteFlashImage;
  Ops.WriteSharedFlashImage = _AdlXarnWriteSharedFlashImage;
  Ops.ReadFlashModule = _AdlXarnReadFlashModule;
}

// Clearing the pointer matters because _AdlXarnInitializeFlash treats a non-null mapping as
// "already identified".
void Unmap(AdlAdapterHandle *Handle, uint32_t Length) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  (void)AdlOsUnmapPhysicalMemory((uint64_t)(uintptr_t)Info.FlashBarMapping, Info.FlashBarPhysicalAddress, Length);
  Info.FlashBarMapping = nullptr;
}

// The getters return this status, so an id with no name entry reports failure even though the
// value was already copied out.
AdlStatus LookupStatus(AdlAdapterHandle *Handle) { return AdlLookupFlashName(Handle->FlashInfo.FlashId, nullptr); }

}  // namespace

// Clock, chip select and both data lines are all bits of the single FLA register. The hooks wrap
// each pin-level access in the firmware request/grant handshake.
void _AdlXarnSetupSpiPins(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  Info.SpiControlRegister = ADL_XARN_REG_FLA;
  Info.SpiClockMask = ADL_XARN_FLA_CLOCK;
  Info.SpiChipSelectMask = ADL_XARN_FLA_CHIP_SELECT;
  Info.SpiDataRegister = ADL_XARN_REG_FLA;
  Info.SpiDataOutMask = ADL_XARN_FLA_DATA_OUT;
  Info.SpiDataInMask = ADL_XARN_FLA_DATA_IN;
  Info.SpiDataInShift = ADL_XARN_FLA_DATA_IN_SHIFT;
  Info.PreAccessHook = _AdlXarnSpiAccessBegin;
  Info.PostAccessHook = _AdlXarnSpiAccessEnd;
}

void _AdlXarnSetFlswRegisters(AdlAdapterHandle *Handle) {
  // Only XVEU gets software-sequencing registers; every other family gets zero for all three.
  const bool Newest = _AdlXarnType(Handle) == ADL_XARN_XVEU;
  Handle->FlashInfo.FlswControlRegister = Newest ? ADL_XARN_REG_FLSW_CONTROL : 0;
  Handle->FlashInfo.FlswDataRegister = Newest ? ADL_XARN_REG_FLSW_DATA : 0;
  Handle->FlashInfo.FlswCountRegister = Newest ? ADL_XARN_REG_FLSW_COUNT : 0;
}

// Without the firmware's grant the pins are not ours: the request is dropped and chip select
// stays high, so the part is never clocked against the firmware (an identification then reads
// nothing).
void _AdlXarnSpiAccessBegin(AdlAdapterHandle *Handle) {
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_FLA, ReadRegister(Handle, ADL_XARN_REG_FLA) | ADL_XARN_FLA_REQUEST);
  // Up to 10000 polls 100 µs apart, about one second in all.
  bool Granted = false;
  for (uint32_t Poll = 0; Poll < ADL_XARN_GRANT_POLLS && !Granted; ++Poll) {
    Granted = (ReadRegister(Handle, ADL_XARN_REG_FLA) & ADL_XARN_FLA_GRANT) != 0;
    if (!Granted) AdlOsDelayMicroseconds(ADL_XARN_GRANT_POLL_US);
  }
  if (!Granted) {
    AdlDebugPrint(ADL_XARN_TRACE_FLASH, "%s", "Flash access not granted\n");
    const uint32_t Value = ReadRegister(Handle, ADL_XARN_REG_FLA) & ~ADL_XARN_FLA_REQUEST;
    (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_FLA, Value | ADL_XARN_FLA_CHIP_SELECT);
    return;
  }
  (void)_AdlSpiSetChipSelect(Handle, 1);
  (void)_AdlSpiSetDataOut(Handle, 0);
  _AdlSpiLowerClock(Handle);
}

void _AdlXarnSpiAccessEnd(AdlAdapterHandle *Handle) {
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_FLA, ReadRegister(Handle, ADL_XARN_REG_FLA) & ~ADL_XARN_FLA_REQUEST);
}

// Runs from the open and again from every getter. Identification uses a small mapping, then the
// BAR is remapped at the smaller of the part size and the NVM limit.
AdlStatus _AdlXarnInitializeFlash(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  const uint32_t Type = _AdlXarnType(Handle);
  // Without ADL_INIT_FLASH, the record is reset to the no-flash ids and each call fails.
  if (!(Handle->InitFlags & ADL_INIT_FLASH)) {
    Info.FlashSize = 0;
    Info.PhysicalFlashSize = 0;
    Info.FlashId = kNoFlashId;
    Info.PartId = kNoFlashId;
    Info.SavedExpansionRomBar = 0;
    return FlashMissing();
  }
  // A live mapping means identification already ran, so the getters' calls cost nothing.
  if (Info.FlashBarMapping != nullptr) return ADL_SUCCESS;
  // The protected path releases its mapping but keeps FlashSize nonzero. This test is what stops
  // later calls from identifying again.
  if (Type >= ADL_XARN_XVEU && _AdlXarnGetFlashProgrammingMode(Handle) != 2 && Info.FlashSize != 0) return ADL_SUCCESS;
  AdlDebugPrint(ADL_XARN_TRACE_FLASH, "Flash Address: %08X'%08X\n", (unsigned)(Info.FlashBarPhysicalAddress >> 32),
                (unsigned)Info.FlashBarPhysicalAddress);
  if (Info.FlashBarPhysicalAddress == 0) return FlashMissing();
  uint64_t Virtual = 0;
  // The OS call may change Length, and FlashSize records the mapped length during identification.
  uint32_t Length = ADL_XARN_IDENTIFY_MAPPING;
  (void)AdlOsMapPhysicalMemory(&Virtual, Info.FlashBarPhysicalAddress, &Length);
  Info.FlashBarMapping = (void *)(uintptr_t)Virtual;
  Info.FlashSize = Length;
  const bool Protected = ProtectedMode(Handle);
  if (Protected) _AdlXarnIdentifyProtectedFlash(Handle);
  else (void)_AdlDetectSerialFlash(Handle);
  AdlDebugPrint(ADL_XARN_TRACE_FLASH, "Flash ID: %04X Size: %08X\n", Info.FlashId, Info.PhysicalFlashSize);
  // Set after identification because the opcodes come from the part info just filled in.
  _AdlXarnSetFlashOpcodes(Handle);
  Unmap(Handle, Length);
  // The id is held across the size limit and the second mapping and written back after them.
  const uint16_t FlashId = Info.FlashId;
  // PhysicalFlashSize keeps the full part size, while the mapping uses the limit. For example, a
  // 0x100000 part with a limit of 0x60000 is mapped at 0x60000.
  const uint32_t Limit = SizeLimit(Handle);
  uint32_t Size = Info.PartSize;
  Info.PhysicalFlashSize = Info.PartSize;
  if (Limit < Size) {
    AdlDebugPrint(ADL_XARN_TRACE_FLASH, "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
                  Limit);
    Size = Limit;
  }
  Length = Size;
  (void)AdlOsMapPhysicalMemory(&Virtual, Info.FlashBarPhysicalAddress, &Length);
  Info.FlashBarMapping = (void *)(uintptr_t)Virtual;
  Info.FlashSize = Length;
  Info.FlashId = FlashId;
  Info.SavedExpansionRomBar = 0;
  // In protected mode the window is dropped and its address zeroed, and FlashSize becomes the
  // whole part size rather than the limit.
  if (Protected) {
    _AdlXarnInstallFlswOperations(Handle);
    Unmap(Handle, Length);
    Info.FlashBarPhysicalAddress = 0;
    Info.FlashSize = Info.PartSize;
  }
  return ADL_SUCCESS;
}

// The open's flash set-up: the pins, the software-sequencing registers, then the identification.
AdlStatus _AdlXarnSetupFlash(AdlAdapterHandle *Handle) {
  _AdlXarnSetupSpiPins(Handle);
  _AdlXarnSetFlswRegisters(Handle);
  return _AdlXarnInitializeFlash(Handle);
}

AdlStatus _AdlXarnGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *Virtual, uint64_t *Physical) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Virtual == nullptr) return ADL_INVALID_PARAMETER;
  (void)_AdlXarnInitializeFlash(Handle);
  const AdlFlashInfo &Info = Handle->FlashInfo;
  // After protected-mode set-up the BAR address is zero, so this getter reports missing flash
  // there.
  if (Info.FlashId == 0 || Info.FlashBarPhysicalAddress == 0 || Info.FlashBarMapping == nullptr) return FlashMissing();
  *Virtual = (uint64_t)(uintptr_t)Info.FlashBarMapping;
  if (Physical != nullptr) *Physical = Info.FlashBarPhysicalAddress;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetFlashSize(AdlAdapterHandle *Handle, uint32_t *Size) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  (void)_AdlXarnInitializeFlash(Handle);
  *Size = Handle->FlashInfo.FlashSize;
  return LookupStatus(Handle);
}

AdlStatus _AdlXarnGetFlashId(AdlAdapterHandle *Handle, uint16_t *Id) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Id == nullptr) return ADL_INVALID_PARAMETER;
  (void)_AdlXarnInitializeFlash(Handle);
  *Id = Handle->FlashInfo.FlashId;
  return LookupStatus(Handle);
}

AdlStatus _AdlXarnGetFlashInfo(AdlAdapterHandle *Handle, AdlFlashInfo *Info) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Info == nullptr) return ADL_INVALID_PARAMETER;
  (void)_AdlXarnInitializeFlash(Handle);
  *Info = Handle->FlashInfo;
  return LookupStatus(Handle);
}

AdlStatus _AdlXarnEnableFlashWrites(AdlAdapterHandle *Handle) {
  // Both write-control bits of EEC are cleared before the enable bit is set, so exactly one of
  // enable and disable is left set.
  const uint32_t Value = ReadRegister(Handle, ADL_XARN_REG_EEC) & ~ADL_XARN_EEC_FLASH_WRITE_MASK;
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_EEC, Value | ADL_XARN_EEC_FLASH_WRITE_ENABLE);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnDisableFlashWrites(AdlAdapterHandle *Handle) {
  const uint32_t Value = ReadRegister(Handle, ADL_XARN_REG_EEC) & ~ADL_XARN_EEC_FLASH_WRITE_MASK;
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_EEC, Value | ADL_XARN_EEC_FLASH_WRITE_DISABLE);
  return ADL_SUCCESS;
}

uint32_t _AdlXarnGetFlashProgrammingMode(AdlAdapterHandle *Handle) {
  // Returns 2 when the EEC programming bit is clear. Otherwise it returns 0 if the FLA programming
  // bit is set and 1 if not.
  if (!(ReadRegister(Handle, ADL_XARN_REG_EEC) & ADL_XARN_EEC_PROGRAMMING)) return 2;
  return (ReadRegister(Handle, ADL_XARN_REG_FLA) & ADL_XARN_FLA_PROGRAMMING) ? 0 : 1;
}

AdlStatus _AdlXarnEraseFlashByRegister(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  // EEC is saved so it can be restored whether or not the erase completes.
  const uint32_t Saved = ReadRegister(Handle, ADL_XARN_REG_EEC);
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_EEC, Saved & ~ADL_XARN_EEC_FLASH_WRITE_MASK);
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_FLA, ADL_XARN_FLA_DEVICE_ERASE);
  bool Done = false;
  // Up to 100000 polls 1 ms apart, about 100 seconds, waiting for the busy bit to clear.
  for (uint32_t Poll = 0; Poll < ADL_XARN_ERASE_POLLS && !Done; ++Poll) {
    Done = (ReadRegister(Handle, ADL_XARN_REG_FLA) & ADL_XARN_FLA_BUSY) == 0;
    if (!Done) AdlOsDelayMilliseconds(ADL_XARN_ERASE_POLL_MS);
  }
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_EEC, Saved);
  if (Done) return ADL_SUCCESS;
  AdlDebugPrint(ADL_XARN_TRACE_FLASH, "%s", "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
  return _AdlXarnError(ADL_ERROR_XARN_FLASH_WRITE_FAILED, "Flash write failed");
}
