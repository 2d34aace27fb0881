// The NVM modules of the integrated-copper and newest 10 GbE families: the module table, locating a
// module in a combo image, reading one from the flash, writing an image module by module, and the
// two ways of writing one module without overwriting the running one: into the free area with a
// swap of the pointer words (integrated copper), or into the free area for the firmware to
// authenticate (newest). Also both families' firmware version texts.
#include <cstdio>
#include <initializer_list>

#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_flash.h"
#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Shadow-RAM bank size in bytes for each family. A combo image holds two banks of this size back
// to back, so the image must be at least twice this long before a bank is searched for.
constexpr uint32_t kShadowBytesXvdo = 4096, kShadowBytesXveu = 0x4000;
// On integrated copper, every module except the option ROM has the fixed size kModuleSizeXvdo. The
// option ROM is given kOptionRomXvdo bytes, cut short where the flash ends.
constexpr uint32_t kModuleSizeXvdo = 0x40000, kOptionRomXvdo = 0x80000;
// Newest-family module size depends on the flash size. A flash of at most 0x200000 bytes gives
// 512000-byte modules; a larger flash gives 0x80000-byte modules.
constexpr uint32_t kSmallFlashXveu = 0x200000, kModuleSizeSmallXveu = 512000, kModuleSizeXveu = 0x80000;
// The newest family's free-area size word counts units of this many bytes.
constexpr uint32_t kFreeAreaUnitXveu = 4096;
// Byte index of the option ROM's flags in an image. The empty bit is read only when the image is
// longer than this index.
constexpr uint32_t kOptionRomFlagsByte = 33;
constexpr uint8_t kOptionRomEmptyBit = 0x08;
// The top two bits of a bank's first byte must read 01 for the bank to count as valid. For
// example, 0x7F passes, while 0xC0 and 0x00 fail.
constexpr uint8_t kBankValidMask = 0xC0, kBankValid = 0x40;
// Status from the ownership call that AcquireForReading turns into success.
constexpr uint32_t kNoOwnershipProtocol = 0xC86A0003u;
// Offsets added to flash byte addresses in _AdlXarnGetFirmwareVersion. The first is taken from the
// module base; the other three are taken from the end of the module header.
constexpr uint32_t kHeaderLengthWord = 8, kDateWord = 10, kDayWord = 12, kRevisionWord = 14;
constexpr uint32_t kTextCharacters = ADL_XARN_VERSION_TEXT_CHARACTERS;

// Callers compare a returned status with a fresh call of the same helper, as with RegionEmpty()
// and the corrupted-pointer error. Each helper must therefore keep building the same number and
// text.
AdlStatus Error(uint32_t Number, const char *Text) { return _AdlXarnError(Number, Text); }
AdlStatus ImageBad() { return Error(ADL_ERROR_XARN_FLASH_IMAGE_BAD, "Flash image is bad"); }
AdlStatus RegionEmpty() { return Error(ADL_ERROR_XARN_REGION_EMPTY, "Flash region empty"); }
AdlStatus PointersCorrupted() {
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Shadow RAM pointer corrupted!\n");
  return Error(ADL_ERROR_XARN_POINTERS_CORRUPTED, "Pointers in Shadow RAM are corrupted");
}
AdlStatus TooSmall() {
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Module too big for provisioning area.\n");
  return Error(ADL_ERROR_XARN_FLASH_TOO_SMALL, "Flash device is too small for this image");
}

// Family is decided by the order of library MAC types: ADL_XARN_XVEU and every type above it take
// the newest-family paths.
bool Newest(AdlAdapterHandle *Handle) { return _AdlXarnType(Handle) >= ADL_XARN_XVEU; }

// The shadow-RAM word that points at a module; 0 for none.
uint32_t PointerWord(AdlAdapterHandle *Handle, uint32_t Module) {
  // Only the firmware and free-area pointers differ by family; the option ROM and module 10
  // pointers are the same words for both.
  const bool N = Newest(Handle);
  // The shadow module and any unknown module give 0. _AdlXarnGetFlashModuleOffset returns before
  // this lookup for the shadow module.
  switch (Module) {
    case ADL_XARN_MODULE_OPTION_ROM: return 5;
    case ADL_XARN_MODULE_FIRMWARE: return N ? 0x3A : ADL_XARN_WORD_FIRMWARE;
    case ADL_XARN_MODULE_FIRMWARE_2: return 4;
    case ADL_XARN_MODULE_FREE_AREA: return N ? ADL_XARN_WORD_FREE_AREA_XVEU : ADL_XARN_WORD_FREE_AREA_XVDO;
    default: return 0;
  }
}

uint32_t ShadowBytes(AdlAdapterHandle *Handle) { return Newest(Handle) ? kShadowBytesXveu : kShadowBytesXvdo; }

// Words are little-endian and indexed in 16-bit units. With bytes 0x34 then 0x12 at byte 2*Word,
// the result is 0x1234.
uint16_t ImageWord(const uint8_t *Image, uint32_t Word) {
  return (uint16_t)(Image[2 * Word] | Image[2 * Word + 1] << 8);
}

// The valid shadow-RAM bank of an image: bank 0 first.
bool FindValidBank(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t *Offset) {
  // Banks are tried in order, so bank 0 wins when both are valid. The offset is the bank number
  // times the family's shadow size, for example 0x4000 for bank 1 on the newest family. The caller
  // must already know the image holds two banks.
  for (uint32_t Bank = 0; Bank < 2; ++Bank) {
    if ((Image[Bank * ShadowBytes(Handle)] & kBankValidMask) == kBankValid) {
      *Offset = Bank * ShadowBytes(Handle);
      return true;
    }
  }
  return false;
}

// The module ownership is taken through the library; a library without an ownership protocol
// answers "Not Implemented", and reading goes on without one.
AdlStatus AcquireForReading(AdlAdapterHandle *Handle) {
  const AdlStatus Status = AdlAcquireFlashOwnership(Handle, 0);
  // Only the no-protocol status becomes success. Any other ownership failure is returned, and the
  // read stops before the flash is touched.
  return Status == kNoOwnershipProtocol ? ADL_SUCCESS : Status;
}

AdlStatus UpdateModule(AdlAdapterHandle *Handle, uint32_t Module, const uint8_t *Data, uint32_t Length) {
  // Checks the module number, then the slot size, then hands the write to the family's writer.
  // Length is passed by address, but its value after the call is not used here.
  if (!_AdlXarnIsFlashModuleSupported(Handle, Module)) return ADL_INVALID_PARAMETER;
  uint32_t Size = 0;
  AdlStatus Status = AdlGetFlashModuleSize(Handle, Module, &Size);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Error reading module size.\n");
    return Status;
  }
  // The slot size is the device's module size, so an image module longer than its slot is refused
  // before anything is written.
  if (Length > Size) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Error: Requested Offset+BufferSize overlaps module size.\n");
    return ADL_INVALID_PARAMETER;
  }
  Status = Newest(Handle) ? _AdlxveuWriteFlashModule(Handle, Module, Data, &Length)
                          : _AdlxvdoWriteFlashModule(Handle, Module, Data, &Length);
  if (Status != ADL_SUCCESS) AdlDebugPrint(ADL_XARN_TRACE_NVM, "Error writing module %d.\n", Module);
  return Status;
}

// The valid bank of an image as words, with the EEPROM write of a shared image.
AdlStatus WriteEepromPortion(AdlAdapterHandle *Handle, uint8_t *Image, uint32_t Length, bool KeepFreeArea) {
  uint64_t Pointer = 0;
  uint32_t BankLength = 0;
  // Finds the valid shadow bank in the combo image. An empty region and other failures are both
  // returned; only their trace text differs.
  AdlStatus Status = _AdlXarnGetModuleFromComboImage(Handle, ADL_XARN_MODULE_SHADOW, Image, Length, &Pointer, &BankLength);
  if (Status != ADL_SUCCESS) {
    if (Status == RegionEmpty()) AdlDebugPrint(ADL_XARN_TRACE_NVM, "Warning: Empty module pointer %x\n", 0u);
    else AdlDebugPrint(ADL_XARN_TRACE_NVM, "Error: Problem updating module %x\n", 0u);
    return Status;
  }
  // BankLength is the family's shadow size, so 0x4000 bytes on the newest family become 0x2000
  // words.
  const uint32_t Words = BankLength / 2;
  uint16_t *Buffer = (uint16_t *)AdlOsAllocateMemory(BankLength, __FILE__, __LINE__);
  if (Buffer == nullptr) return Error(ADL_ERROR_XARN_RESOURCE_ALLOCATION, "Resource allocation failed");
  const uint8_t *Bank = (const uint8_t *)(uintptr_t)Pointer;
  // Copies word by word through ImageWord, so the EEPROM words take the image's little-endian
  // order whatever the host's byte order.
  for (uint32_t i = 0; i < Words; ++i) Buffer[i] = ImageWord(Bank, i);
  if (KeepFreeArea) {
    // The device's free-area pointer and size go into the new bank; a word that cannot be read
    // would put 0 there and lose the free area, so the write ends with the read's error.
    for (uint32_t Word : {ADL_XARN_WORD_FREE_AREA_XVEU, ADL_XARN_WORD_FREE_AREA_SIZE_XVEU}) {
      uint16_t Device = 0;
      Status = AdlReadEeprom16(Handle, Word, &Device);
      if (Status != ADL_SUCCESS) {
        AdlDebugPrint(ADL_XARN_TRACE_NVM, "Error: Problem updating module %x\n", 0u);
        AdlOsFreeMemory(Buffer, __FILE__, __LINE__);
        return Status;
      }
      // The word index doubles as the buffer index, replacing the image's value for that shadow
      // word with the device's.
      Buffer[Word] = Device;
    }
  }
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Writing EEPROM portion of shared flash image.\n");
  // The whole bank goes to the shared EEPROM write in one call, with the remaining arguments left
  // as zero and null.
  Status = AdlWriteSharedEepromImage(Handle, Buffer, Words, 0, 0, nullptr);
  if (Status != ADL_SUCCESS) AdlDebugPrint(ADL_XARN_TRACE_NVM, "Error: Problem updating module %x\n", 0u);
  // The buffer is freed whether or not the write succeeded.
  AdlOsFreeMemory(Buffer, __FILE__, __LINE__);
  return Status;
}

}  // namespace

bool _AdlXarnIsFlashModuleSupported(AdlAdapterHandle *, uint32_t Module) {
  // The same five modules are accepted on every handle, whatever the family; the handle is not
  // read.
  return Module == ADL_XARN_MODULE_SHADOW || Module == ADL_XARN_MODULE_OPTION_ROM || Module == ADL_XARN_MODULE_FIRMWARE ||
         Module == ADL_XARN_MODULE_FIRMWARE_2 || Module == ADL_XARN_MODULE_FREE_AREA;
}

AdlStatus _AdlXarnGetFlashModuleOffset(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Offset) {
  if (!_AdlXarnIsFlashModuleSupported(Handle, Module) || Offset == nullptr) return ADL_INVALID_PARAMETER;
  *Offset = 0;
  // The shadow module sits at flash offset 0, so no pointer word is read for it.
  if (Module == ADL_XARN_MODULE_SHADOW) return ADL_SUCCESS;
  uint16_t Word = 0;
  const AdlStatus Status = AdlReadEeprom16(Handle, PointerWord(Handle, Module), &Word);
  if (Status != ADL_SUCCESS) return Status;
  // An erased pointer (0xFFFF) is corrupt for both families. A zero pointer is corrupt only on
  // integrated copper; on the newest family it is decoded like any other value.
  if (Word == 0xFFFF || (Word == 0 && !Newest(Handle))) return PointersCorrupted();
  *Offset = _AdlXarnDecodePointerBytes(Word);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Size) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (!_AdlXarnIsFlashModuleSupported(Handle, Module) || Size == nullptr) return ADL_INVALID_PARAMETER;
  // The shadow module's size is one bank, for example 0x4000 bytes on the newest family.
  if (Module == ADL_XARN_MODULE_SHADOW) {
    *Size = ShadowBytes(Handle);
    return ADL_SUCCESS;
  }
  if (Newest(Handle)) {
    if (Module == ADL_XARN_MODULE_FREE_AREA) {
      uint16_t Units = 0;
      const AdlStatus Status = AdlReadEeprom16(Handle, ADL_XARN_WORD_FREE_AREA_SIZE_XVEU, &Units);
      if (Status != ADL_SUCCESS) return Status;
      if (!_AdlXarnIsWordPresent(Units)) {
        AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Shadow RAM FPA size corrupted!\n");
        return Error(ADL_ERROR_XARN_POINTERS_CORRUPTED, "Pointers in Shadow RAM are corrupted");
      }
      *Size = (uint32_t)Units * kFreeAreaUnitXveu;
      return ADL_SUCCESS;
    }
    uint32_t FlashSize = 0;
    const AdlStatus Status = AdlGetFlashSize(Handle, &FlashSize);
    if (Status != ADL_SUCCESS) return Status;
    *Size = FlashSize <= kSmallFlashXveu ? kModuleSizeSmallXveu : kModuleSizeXveu;
    return ADL_SUCCESS;
  }
  if (Module != ADL_XARN_MODULE_OPTION_ROM) {
    *Size = kModuleSizeXvdo;
    return ADL_SUCCESS;
  }
  uint32_t Offset = 0, FlashSize = 0;
  // The option ROM's size needs its offset and the flash size. A failure of either is returned
  // before any size is set.
  AdlStatus Status = _AdlXarnGetFlashModuleOffset(Handle, Module, &Offset);
  if (Status == ADL_SUCCESS) Status = AdlGetFlashSize(Handle, &FlashSize);
  if (Status != ADL_SUCCESS) return Status;
  *Size = kOptionRomXvdo;
  // Cuts the ROM at the end of the flash. With offset 0xC0000 in a 0x100000-byte flash, the size
  // becomes 0x40000. An offset at or past the end of the flash leaves the full 0x80000.
  if (FlashSize > Offset && FlashSize - Offset < kOptionRomXvdo) {
    *Size = FlashSize - Offset;
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "Warning! OROM size decreased to 0x%x", *Size);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetModuleFromComboImage(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t Length,
                                          uint64_t *Pointer, uint32_t *ModuleLength) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Image == nullptr || Pointer == nullptr || ModuleLength == nullptr || !_AdlXarnIsFlashModuleSupported(Handle, Module))
    return ADL_INVALID_PARAMETER;
  *Pointer = 0;
  // ModuleLength is the device's slot size, not a length measured in the image. The image must
  // hold that many bytes past the module's offset.
  AdlStatus Status = AdlGetFlashModuleSize(Handle, Module, ModuleLength);
  if (Status != ADL_SUCCESS) return Status;
  const uint8_t *Bytes = (const uint8_t *)Image;
  uint32_t Offset = 0;
  AdlStatus Result = ADL_SUCCESS;
  if (Module == ADL_XARN_MODULE_SHADOW) {
    // The newest family needs at least 2 × 0x4000 bytes. Integrated copper needs at least 2 ×
    // 4096, since "greater than 8191" means "8192 or more".
    const bool Large = Newest(Handle) ? Length >= 2 * kShadowBytesXveu : Length > 2 * kShadowBytesXvdo - 1;
    if (!Large) {
      AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Given image is too small!\n");
      return ImageBad();
    }
    if (!FindValidBank(Handle, Bytes, &Offset)) {
      AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "No valid Shadow RAM bank found in image!\n");
      return ImageBad();
    }
  } else if (Module == ADL_XARN_MODULE_OPTION_ROM && Newest(Handle)) {
    // On the newest family the option ROM's offset comes from the device's pointer word, not from
    // the image. An image whose flags byte has the empty bit still gets its pointer filled in, but
    // returns RegionEmpty.
    Status = _AdlXarnGetFlashModuleOffset(Handle, Module, &Offset);
    if (Status != ADL_SUCCESS) return Status;
    if (Length > kOptionRomFlagsByte && (Bytes[kOptionRomFlagsByte] & kOptionRomEmptyBit)) Result = RegionEmpty();
  } else {
    const uint32_t Word = PointerWord(Handle, Module);
    // Both bytes of the pointer word must lie inside the image before it is read.
    if (2 * Word + 1 >= Length) return ImageBad();
    const uint16_t Value = ImageWord(Bytes, Word);
    // A pointer of 0 or 0xFFFF in the image means the module is absent. The length is zeroed so
    // callers see nothing to write.
    if (Value == 0 || Value == 0xFFFF) {
      *ModuleLength = 0;
      AdlDebugPrint(ADL_XARN_TRACE_NVM, "Pointer for module %d is empty\n", Module);
      return RegionEmpty();
    }
    Offset = _AdlXarnDecodePointerBytes(Value);
  }
  // The sum is taken in 64 bits, so a large offset plus the module size cannot wrap past the image
  // length.
  if ((uint64_t)Offset + *ModuleLength > Length) {
    *ModuleLength = 0;
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
    return ImageBad();
  }
  *Pointer = (uint64_t)(uintptr_t)(Bytes + Offset);
  return Result;
}

AdlStatus _AdlXarnReadFlashModule(AdlAdapterHandle *Handle, uint32_t Module, uint32_t Offset, void *Buffer,
                                  uint32_t Length) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  uint32_t Size = 0;
  if (Buffer == nullptr || !_AdlXarnIsFlashModuleSupported(Handle, Module) ||
      AdlGetFlashModuleSize(Handle, Module, &Size) != ADL_SUCCESS || Offset >= Size)
    return ADL_INVALID_PARAMETER;
  uint8_t *Bytes = (uint8_t *)Buffer;
  // Fills the whole caller buffer with 0xFF before any check on size, so bytes past a shortened
  // read stay 0xFF.
  for (uint32_t i = 0; i < Length; ++i) Bytes[i] = 0xFF;
  // Cuts the read at the module's end. With Size 0x40000, Offset 0x3FFF0 and Length 0x20, only
  // 0x10 bytes are read.
  if (Size - Offset < Length) {
    Length = Size - Offset;
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to %d",
                  Length);
  }
  uint32_t ModuleOffset = 0, FlashSize = 0;
  AdlStatus Status = _AdlXarnGetFlashModuleOffset(Handle, Module, &ModuleOffset);
  if (Status != ADL_SUCCESS) return Status;
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "Requested to read Module=%d of size=0x%X from offset=0x%X", Module, Length, Offset);
  // The start is computed in 64 bits so the flash-size check below cannot wrap.
  const uint64_t Start = (uint64_t)ModuleOffset + Offset;
  if (AdlGetFlashSize(Handle, &FlashSize) != ADL_SUCCESS || Start + Length >= FlashSize) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Error: Requested read region overlaps flash size!");
    return ADL_INVALID_PARAMETER;
  }
  // Ownership is taken only after every check has passed. It is released after the loop whether
  // the reads succeeded or not.
  Status = AcquireForReading(Handle);
  if (Status != ADL_SUCCESS) return Status;
  uint32_t Done = 0;
  Status = ADL_SUCCESS;
  // Reads four bytes at a time while at least four remain, then single bytes. A length of 7 gives
  // one 32-bit read and three byte reads. Each 32-bit value is stored low byte first.
  while (Done < Length && Status == ADL_SUCCESS) {
    if (Length - Done >= 4) {
      uint32_t Value = 0;
      if (AdlReadFlash32(Handle, (uint32_t)Start + Done, &Value) != ADL_SUCCESS) {
        Status = Error(ADL_ERROR_XARN_FLASH_READ_FAILED, "Flash read failed");
        break;
      }
      for (uint32_t i = 0; i < 4; ++i) Bytes[Done + i] = (uint8_t)(Value >> (8 * i));
      Done += 4;
    } else {
      uint8_t Value = 0;
      if (AdlReadFlash8(Handle, (uint32_t)Start + Done, &Value) != ADL_SUCCESS) {
        Status = Error(ADL_ERROR_XARN_FLASH_READ_FAILED, "Flash read failed");
        break;
      }
      Bytes[Done++] = Value;
    }
  }
  (void)AdlReleaseFlashOwnership(Handle);
  return Status;
}

AdlStatus _AdlXarnWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length, AdlFlashPercentCallback Progress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Progress != nullptr) Progress(0);
  // A module the image leaves empty is skipped with a warning and leaves the result as the
  // modules written before made it: an image without, say, module 10 is not a failed write.
  AdlStatus Result = ADL_INVALID_PARAMETER;
  // Modules are visited by number from 1, skipping numbers the module table rejects. The first
  // failure stops the loop, leaving later modules unwritten. If every module is empty, the result
  // stays ADL_INVALID_PARAMETER.
  for (uint32_t Module = 1; Module <= ADL_XARN_IMAGE_MODULES_LAST; ++Module) {
    if (!_AdlXarnIsFlashModuleSupported(Handle, Module)) continue;
    uint64_t Pointer = 0;
    uint32_t ModuleLength = 0;
    const AdlStatus Located = _AdlXarnGetModuleFromComboImage(Handle, Module, Image, Length, &Pointer, &ModuleLength);
    if (Located == RegionEmpty()) {
      AdlDebugPrint(ADL_XARN_TRACE_NVM, "Warning: Empty module pointer %x\n", Module);
      continue;
    }
    Result = Located;
    // The located pointer lies inside Image and is passed on with the slot-sized length found for
    // it.
    if (Result == ADL_SUCCESS) Result = UpdateModule(Handle, Module, (const uint8_t *)(uintptr_t)Pointer, ModuleLength);
    if (Result != ADL_SUCCESS) {
      AdlDebugPrint(ADL_XARN_TRACE_NVM, "Error: Problem updating module %x\n", Module);
      return Result;
    }
    // Reports progress after each written module, scaled by ADL_XARN_PROGRESS_MODULES. Skipped
    // modules report nothing.
    if (Progress != nullptr) Progress((uint8_t)(Module * 100 / ADL_XARN_PROGRESS_MODULES));
  }
  return Result;
}

AdlStatus _AdlXarnWriteSharedFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                        AdlFlashPercentCallback Progress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Newest(Handle)) {
    // The programming mode is read before the image is written. In mode 1 the job ends after the
    // image write. Otherwise the shadow bank is written as well, keeping the device's free-area
    // pointer and size.
    const uint32_t Mode = AdlGetFlashProgrammingMode(Handle);
    const AdlStatus Status = AdlWriteFlashImage(Handle, Image, Length, Progress);
    if (Status != ADL_SUCCESS || Mode == 1) return Status;
    return WriteEepromPortion(Handle, (uint8_t *)Image, Length, true);
  }
  uint32_t Offset = 0;
  // On integrated copper, a corrupted firmware pointer sends the whole image to the generic
  // shared-flash writer. Any other result of this lookup is ignored, and the family write goes on.
  AdlStatus Status = _AdlXarnGetFlashModuleOffset(Handle, ADL_XARN_MODULE_FIRMWARE, &Offset);
  if (Status == Error(ADL_ERROR_XARN_POINTERS_CORRUPTED, "Pointers in Shadow RAM are corrupted"))
    return AdlGenericWriteSharedFlashImage(Handle, (uint8_t *)Image, Length, Progress);
  Status = AdlWriteFlashImage(Handle, Image, Length, Progress);
  if (Status != ADL_SUCCESS) return Status;
  return WriteEepromPortion(Handle, (uint8_t *)Image, Length, false);
}

// When the second pointer write fails both pointers would name one area, and the next write would
// overwrite the running module: the first pointer goes back and the checksums stay as they were.
AdlStatus _AdlxvdoWriteFlashModule(AdlAdapterHandle *Handle, uint32_t Module, const void *Data, uint32_t *Length) {
  if (!_AdlXarnIsFlashModuleSupported(Handle, Module) || Data == nullptr || Length == nullptr) return ADL_INVALID_PARAMETER;
  // The option ROM is written over its own slot. Every other module is written into the free area
  // and then swapped in by pointer.
  const uint32_t Target = Module == ADL_XARN_MODULE_OPTION_ROM ? Module : ADL_XARN_MODULE_FREE_AREA;
  uint32_t TargetOffset = 0, TargetSize = 0;
  AdlStatus Status = _AdlXarnGetFlashModuleOffset(Handle, Target, &TargetOffset);
  if (Status == ADL_SUCCESS) Status = AdlGetFlashModuleSize(Handle, Target, &TargetSize);
  if (Status != ADL_SUCCESS) return Status;
  // The whole module must fit the target slot; nothing is written otherwise.
  if (TargetSize < *Length) return TooSmall();
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Writing new image to free area\n");
  Status = AdlWriteFlashRegion(Handle, (void *)Data, *Length, TargetOffset, nullptr);
  // The option ROM has no pointer swap, so its job ends with the region write.
  if (Status != ADL_SUCCESS || Module == ADL_XARN_MODULE_OPTION_ROM) return Status;
  uint32_t OldOffset = 0;
  // The running module's offset becomes the new free area once the pointers are swapped.
  Status = _AdlXarnGetFlashModuleOffset(Handle, Module, &OldOffset);
  if (Status != ADL_SUCCESS) return Status;
  uint16_t OldPointer = 0;
  (void)AdlReadEeprom16(Handle, PointerWord(Handle, Module), &OldPointer);
  // Points the module's word at the freshly written area. The offset is shifted into units and
  // flagged as a unit count, so it must be aligned to the unit size.
  Status = AdlWriteEeprom16(Handle, PointerWord(Handle, Module),
                            (uint16_t)(TargetOffset >> ADL_XARN_UNIT_SHIFT | ADL_XARN_POINTER_IN_UNITS));
  if (Status != ADL_SUCCESS) return Status;
  // The free-area pointer takes the old module's area, so the next write lands over the module
  // that was just replaced rather than the running one.
  Status = AdlWriteEeprom16(Handle, PointerWord(Handle, ADL_XARN_MODULE_FREE_AREA),
                            (uint16_t)(OldOffset >> ADL_XARN_UNIT_SHIFT | ADL_XARN_POINTER_IN_UNITS));
  if (Status != ADL_SUCCESS) {
    (void)AdlWriteEeprom16(Handle, PointerWord(Handle, Module), OldPointer);
    return Status;
  }
  // Checksums are rewritten only after both pointers are written.
  return AdlUpdateEepromChecksums(Handle);
}

namespace {

// Code placed in the firmware-update register's code field to tell the firmware which module the
// free area holds. Modules outside this table give 0.
uint16_t UpdateCode(uint32_t Module) {
  switch (Module) {
    case ADL_XARN_MODULE_SHADOW: return 0xFF;
    case ADL_XARN_MODULE_OPTION_ROM: return 0xFE;
    case ADL_XARN_MODULE_FIRMWARE: return 1;
    case ADL_XARN_MODULE_FIRMWARE_2: return 5;
    default: return 0;
  }
}

// A failed register read yields 0. For the firmware-update register, 0 reads as "not done".
uint32_t ReadRegister(AdlAdapterHandle *Handle, uint32_t Offset) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Offset, &Value);
  return Value;
}

// Module 10 carries a version word for the EEPROM and wakes the PHY's loader.
void FinishModule10(AdlAdapterHandle *Handle, const uint8_t *Data) {
  // The version is stored big-endian in the module: bytes 0x01, 0x02 give 0x0102.
  const uint16_t Version = (uint16_t)(Data[ADL_XARN_MODULE10_VERSION_BYTE] << 8 | Data[ADL_XARN_MODULE10_VERSION_BYTE + 1]);
  (void)AdlWriteEeprom16(Handle, ADL_XARN_WORD_MODULE10_VERSION, Version);
  // Sets the kick bit and then writes the original value with the bit cleared, giving one pulse
  // whatever the bit held before.
  const uint32_t Kick = ReadRegister(Handle, ADL_XARN_REG_MODULE10_KICK);
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_MODULE10_KICK, Kick | ADL_XARN_MODULE10_KICK_BIT);
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_MODULE10_KICK, Kick & ~ADL_XARN_MODULE10_KICK_BIT);
  // The first PHY register keeps only its lowest bit, while the second gets its lowest bit set.
  // Read failures leave Value as it was.
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16(Handle, ADL_XARN_PHY_MODULE10_A, &Value);
  (void)AdlWritePhyRegister16(Handle, ADL_XARN_PHY_MODULE10_A, (uint16_t)(Value & 1u));
  (void)AdlReadPhyRegister16(Handle, ADL_XARN_PHY_MODULE10_B, &Value);
  (void)AdlWritePhyRegister16(Handle, ADL_XARN_PHY_MODULE10_B, (uint16_t)(Value | 1u));
}

}  // namespace

// Module 10's EEPROM word and PHY registers follow only an authenticated module: after a rejected
// or timed-out update they would describe a module that is not running.
AdlStatus _AdlxveuWriteFlashModule(AdlAdapterHandle *Handle, uint32_t Module, const void *Data, uint32_t *Length) {
  const bool Limited = _AdlXarnHw(Handle)->mac.limited_platform;
  // Limited platforms get their own authentication time limit.
  const uint32_t LimitMs = Limited ? ADL_XARN_FW_LIMIT_LIMITED_MS : ADL_XARN_FW_LIMIT_MS;
  // On a limited platform, module 10 is not written at all and the call reports success.
  if (Limited && Module == ADL_XARN_MODULE_FIRMWARE_2) return ADL_SUCCESS;
  if (!_AdlXarnIsFlashModuleSupported(Handle, Module) || Data == nullptr || Length == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t FreeOffset = 0, FreeSize = 0;
  AdlStatus Status = _AdlXarnGetFlashModuleOffset(Handle, ADL_XARN_MODULE_FREE_AREA, &FreeOffset);
  if (Status == ADL_SUCCESS) Status = AdlGetFlashModuleSize(Handle, ADL_XARN_MODULE_FREE_AREA, &FreeSize);
  if (Status != ADL_SUCCESS) return Status;
  if (FreeSize < *Length) return TooSmall();
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Upgrading NVM module - redirecting writes to 1st free area\n");
  // A write is refused unless the firmware reports its last update as done, since a new trigger
  // would otherwise follow an unfinished one.
  if (!(ReadRegister(Handle, ADL_XARN_REG_FW_UPDATE) & ADL_XARN_FW_UPDATE_DONE)) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Previous FW update not succeeded.\n");
    return Error(ADL_ERROR_XARN_CURRENT_AUTH_FAILED,
                 "Current firmware authentication failed - try performing full power cycle");
  }
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Previous FW update succeeded.\n");
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Storing current MAC address.\n");
  // The MAC address is saved before the write and written back after authentication.
  uint8_t Mac[6] = {};
  Status = AdlReadMacAddressFromEeprom(Handle, 0, Mac);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Error: Cannot read MAC address!\n");
    return Status;
  }
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Writing new image to free area\n");
  Status = AdlWriteFlashRegion(Handle, (void *)Data, *Length, FreeOffset, nullptr);
  if (Status != ADL_SUCCESS) return Status;
  // Read-modify-write: the code field is cleared, then the module's code and the start bit are
  // set, leaving other bits as read.
  const uint32_t Value = ReadRegister(Handle, ADL_XARN_REG_FW_UPDATE);
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Triggering the update\n");
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_FW_UPDATE,
                              (Value & ~ADL_XARN_FW_UPDATE_CODE_MASK) | UpdateCode(Module) | ADL_XARN_FW_UPDATE_START);
  // One poll interval passes before the first check, so the firmware has time to pick up the
  // trigger.
  AdlOsDelayMilliseconds(ADL_XARN_FW_POLL_MS);
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Waiting for authentication\n");
  bool Finished = false;
  uint32_t Verdict = 0;
  // Polls every ADL_XARN_FW_POLL_MS until the done bit appears or LimitMs has passed, keeping the
  // last register value for the verdict.
  for (uint32_t Waited = 0; Waited < LimitMs; Waited += ADL_XARN_FW_POLL_MS) {
    Verdict = ReadRegister(Handle, ADL_XARN_REG_FW_UPDATE);
    if (Verdict & ADL_XARN_FW_UPDATE_DONE) {
      AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "FW Image authentication finished.\n");
      Finished = true;
      break;
    }
    AdlOsDelayMilliseconds(ADL_XARN_FW_POLL_MS);
  }
  if (!Finished) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "FW authentication timeout.\n");
    return Error(ADL_ERROR_XARN_AUTH_TIMEOUT, "Firmware authentication timeout");
  }
  // The failed bit is tested only once the done bit is set. A finished update with that bit set is
  // a rejected image.
  if (Verdict & ADL_XARN_FW_UPDATE_FAILED) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Bad FW image!\n");
    return Error(ADL_ERROR_XARN_AUTH_FAILED, "FLASH image authentication failed");
  }
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "FW image authenticated.\n");
  AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Reverting MAC Address\n");
  // Checksums are updated only if the MAC address was written back.
  Status = AdlWriteMacAddressToEeprom(Handle, 0, Mac);
  if (Status == ADL_SUCCESS) Status = AdlUpdateEepromChecksums(Handle);
  // Module 10's EEPROM word and PHY registers are set whatever the MAC restore returned.
  if (Module == ADL_XARN_MODULE_FIRMWARE_2) FinishModule10(Handle, (const uint8_t *)Data);
  return Status;
}

AdlStatus _AdlxveuGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  // Programming mode 2 is treated as a device without flash.
  if (AdlGetFlashProgrammingMode(Handle) == 2) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Flash not present");
    return _AdlXarnError(ADL_ERROR_FLASH_NOT_PRESENT, "Flash does not exist");
  }
  uint32_t Offset = 0;
  AdlStatus Status = _AdlXarnGetFlashModuleOffset(Handle, ADL_XARN_MODULE_FIRMWARE, &Offset);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Error reading EEPROM");
    return Status;
  }
  uint16_t Version = 0;
  // The version word sits at a fixed byte offset from the firmware module's start.
  Status = AdlReadFlash16(Handle, Offset + ADL_XARN_FIRMWARE_VERSION_OFFSET_XVEU, &Version);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Error reading FLASH");
    return Status;
  }
  char Narrow[kTextCharacters];
  // The high byte becomes the major number and the low byte the minor: 0x0203 gives "REV:2.3".
  // snprintf cuts the text to fit the buffer.
  std::snprintf(Narrow, sizeof(Narrow), "REV:%d.%d", Version >> 8, Version & 0xFF);
  _AdlXarnStoreWideText(Text, Narrow);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t Pointer = 0;
  AdlStatus Status = AdlReadEeprom16(Handle, ADL_XARN_WORD_FIRMWARE, &Pointer);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Error reading eeprom");
    return Status;
  }
  // Only the unit bits of the pointer are kept and shifted to a byte address. The unit flag is not
  // tested.
  const uint32_t Base = (uint32_t)(Pointer & ADL_XARN_POINTER_UNITS_MASK) << ADL_XARN_UNIT_SHIFT;
  uint16_t Header = 0, Date = 0, Day = 0, Revision = 0;
  Status = AdlReadFlash16(Handle, Base + kHeaderLengthWord, &Header);
  // The header length is in words, so 0x10 words move the base 0x20 bytes forward.
  const uint32_t Words = Base + 2u * Header;
  if (Status == ADL_SUCCESS) Status = AdlReadFlash16(Handle, Words + kDateWord, &Date);
  if (Status == ADL_SUCCESS) Status = AdlReadFlash16(Handle, Words + kDayWord, &Day);
  if (Status == ADL_SUCCESS) Status = AdlReadFlash16(Handle, Words + kRevisionWord, &Revision);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_NVM, "%s", "Error reading flash");
    return Status;
  }
  char Narrow[kTextCharacters];
  // The date word is split into its high and low bytes, and only the low byte of the day word is
  // shown. Date 0x0C05, day 0x0011 and revision 0x0203 give "DATE:12-5-17 REV:2.3".
  std::snprintf(Narrow, sizeof(Narrow), "DATE:%d-%d-%d REV:%d.%d", Date >> 8, Date & 0xFF, Day & 0xFF, Revision >> 8,
                Revision & 0xFF);
  _AdlXarnStoreWideText(Text, Narrow);
  return ADL_SUCCESS;
}

// The integrated-copper family's module slots: the module operations both NVM families share.
bool _AdlxvdoIsFlashModuleSupported(AdlAdapterHandle *Handle, uint32_t Module) {
  return _AdlXarnIsFlashModuleSupported(Handle, Module);
}
AdlStatus _AdlxvdoGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Size) {
  return _AdlXarnGetFlashModuleSize(Handle, Module, Size);
}
AdlStatus _AdlxvdoWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length, AdlFlashPercentCallback Progress) {
  return _AdlXarnWriteFlashImage(Handle, Image, Length, Progress);
}
