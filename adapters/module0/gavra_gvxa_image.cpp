// Whole images on the flash of type 68: with separately updatable modules (programming mode 0)
// an image goes in module by module and is verified module by module, leaving the parts the
// controller owns (its MAC address, pointers, checksum); in mode 1 the flash is erased and
// rewritten whole, keeping the adapter's MAC address.
#include <cstring>
#include <initializer_list>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_gvxa_flash.h"
#include "adapters/module0/gavra_i.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_flsw.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/adlregister_i.h"
#include "src/forwarded_operations.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Debug category passed with every trace in this file.
constexpr uint32_t kDebugFlash = 0x10200u;
// Percentages reported by the shared-image write: 30 after the option ROM when it goes first or
// when there is none, 40 after the firmware when the option ROM has to wait, and 70 once both are
// in.
constexpr uint8_t kPercentOptionRomFirst = 30, kPercentFirmwareFirst = 40, kPercentBothDone = 70, kPercentStart = 0;
constexpr uint32_t kMacBytes = 6;
// Words 0 through 0x3E plus the checksum word 0x3F must add up to kChecksumTarget, modulo 0x10000.
constexpr uint16_t kChecksumTarget = 0xBABA;
constexpr uint32_t kChecksumWord = 0x3F;
// One shadow-RAM bank in 16-bit words: 4096 / 2 = 2048.
constexpr uint32_t kBankWords = ADL_GVXA_BANK_BYTES / 2;
// The mode-1 erase.
constexpr uint32_t kFirmwareStatus = 0x5B54, kFirmwareValid = 0x8000;
// The retry erase path clears this bit of the FLSW configuration register and keeps all its other
// bits.
constexpr uint32_t kFlswConfig = 0x12044, kFlswConfigRetryBit = 0x00080000;
constexpr uint32_t kFlswEraseDevice = 0x03000000;
// The mode-0 verify: words the controller keeps as its own, and the blocks at words 0x2F and 0x37.
constexpr uint32_t kSkippedWords[] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x30, 0x31, 0x3F, 0x40, 0x41, 0xFFFFFFFFu};
// Words 0x2F and 0x37 of the device's shadow RAM hold word numbers where a block starts; the
// verify skips the block's bytes from twice that number. For example, 0x100 in word 0x2F skips
// bytes 0x200 to 0x5FF of the bank.
constexpr uint32_t kWordSkippedBlock = 0x2F, kSkippedBlockBytes = 1024;
constexpr uint32_t kWordMacBlock = 0x37, kMacBlockBytes = 6;
constexpr uint16_t kNoBlock = 0xFFFF;
// Byte 0x24 is the low byte of signature word 0x12. The high byte at 0x25 is tested with
// 0xC0/0x40, which is the byte form of the word test 0xC000/0x4000.
constexpr uint32_t kBankSignatureByte = 2 * ADL_GVXA_WORD_BANK_SIGNATURE;
constexpr uint8_t kBankSignatureHighMask = 0xC0, kBankSignatureHighValid = 0x40;
constexpr uint16_t kBankSignatureMask = 0xC000, kBankSignatureValid = 0x4000;
// Progress is reported at each offset that is a multiple of 1000.
constexpr uint32_t kProgressStep = 1000;

// Every allocation failure in this file returns this same number and text.
AdlStatus Allocation() { return _AdlGavraError(ADL_GAVRA_ERROR_ALLOCATION, "Resource allocation failed"); }

// The progress callback is optional; a null callback reports nothing.
void Report(AdlFlashPercentCallback Progress, uint8_t Percent) {
  if (Progress != nullptr) Progress(Percent);
}

// Updates one module from the whole image through the handle's module-update operation and traces
// the module number when that fails.
AdlStatus Update(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t Length) {
  const AdlStatus Status = AdlUpdateFlashModule(Handle, Module, Image, Length);
  if (Status != ADL_SUCCESS) AdlDebugPrint(kDebugFlash, "Error: Problem updating module %x\n", static_cast<unsigned>(Module));
  return Status;
}

// Traces a failed shared-image write with its status and returns the status unchanged, so each
// early return in that write stays one line.
AdlStatus TracedShared(AdlStatus Status) {
  if (Status != ADL_SUCCESS)
    AdlDebugPrint(kDebugFlash, "Error: _AdlgvxaWriteSharedFlashImage returned %x\n", static_cast<unsigned>(Status));
  return Status;
}

// Step 1 of the shared-and-EEPROM write in mode 1: the adapter's own MAC address, no alternate
// addresses (in both banks: the whole image is handed over) and a checksum that fits.
AdlStatus AdoptDeviceIdentity(AdlAdapterHandle *Handle, uint8_t *Image, uint32_t Length) {
  // The image must hold at least 2 * 2048 = 4096 bytes. That also covers the 128 bytes the
  // checksum fix reads and the six MAC bytes.
  if (Length < 2 * kBankWords) return _AdlGavraFlashImageBad();
  uint8_t Mac[kMacBytes] = {};
  // Reads MAC address 0 from the adapter. A failure ends the step before any byte of the image is
  // changed.
  const AdlStatus Status = AdlReadMacAddressFromEeprom(Handle, 0, Mac);
  if (Status != ADL_SUCCESS) return Status;
  // The adapter's MAC goes into the first six bytes, the start of bank 0 in the image.
  std::memcpy(Image, Mac, kMacBytes);
  // Every word of the image is converted, not just one bank, so the alternate-address clearing
  // sees both banks.
  const uint32_t Count = Length / 2;
  auto *Words = static_cast<uint16_t *>(AdlOsAllocateMemory(2 * Count, __FILE__, __LINE__));
  if (Words == nullptr) return Allocation();
  // Words are little-endian. For example, bytes 0x34, 0x12 become word 0x1234.
  for (uint32_t i = 0; i < Count; ++i) Words[i] = static_cast<uint16_t>(Image[2 * i] | Image[2 * i + 1] << 8);
  _AdlGavraClearAltMacBlocksInImage(Handle, Words, Count);
  // The words, with the alternate addresses cleared, go back into the caller's buffer in the same
  // byte order. The caller's image is changed in place.
  for (uint32_t i = 0; i < Count; ++i) {
    Image[2 * i] = static_cast<uint8_t>(Words[i]);
    Image[2 * i + 1] = static_cast<uint8_t>(Words[i] >> 8);
  }
  AdlOsFreeMemory(Words, __FILE__, __LINE__);
  (void)_AdlgvxaFixImageChecksum(Image);
  return ADL_SUCCESS;
}

// Step 3 of the shared-and-EEPROM write in mode 0: the image's valid bank becomes the shadow RAM,
// with the device's own free-area pointer and size.
AdlStatus WriteEepromPortion(AdlAdapterHandle *Handle, void *Image, uint32_t Length) {
  uint64_t Address = 0;
  uint32_t Size = 0;
  // Finds the image's bank whose signature has 01 in its top two bits, with size 4096. Address
  // points into the caller's image; the bank is not copied.
  AdlStatus Status = AdlGetModuleFromComboImage(Handle, ADL_GVXA_MODULE_SHADOW_RAM, Image, Length, &Address, &Size);
  if (Status != ADL_SUCCESS) {
    // An empty-region status counts as success with a warning; any other failure ends the step
    // with that status.
    if (Status == _AdlGavraError(ADL_GVXA_ERROR_EMPTY, "Flash region empty")) {
      AdlDebugPrint(kDebugFlash, "Warning: Empty module pointer %x\n", ADL_GVXA_MODULE_SHADOW_RAM);
      return ADL_SUCCESS;
    }
    AdlDebugPrint(kDebugFlash, "Error: Problem updating module %x\n", ADL_GVXA_MODULE_SHADOW_RAM);
    return Status;
  }
  // The combo lookup returns the bank's address as an integer; it is turned back into a pointer
  // into Image here.
  const uint8_t *Bank = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Address));
  const uint32_t Count = Size / 2;
  auto *Words = static_cast<uint16_t *>(AdlOsAllocateMemory(Count * 2, __FILE__, __LINE__));
  if (Words == nullptr) return Allocation();
  for (uint32_t i = 0; i < Count; ++i) Words[i] = static_cast<uint16_t>(Bank[2 * i] | Bank[2 * i + 1] << 8);
  // These words are read from the device after the flash write, so the free-area pointer and size
  // that the firmware update just stored win over the image's values. A failed read is ignored,
  // and the guard keeps the write inside the bank's words.
  for (uint32_t Word : {ADL_GVXA_WORD_FREE_AREA_POINTER, ADL_GVXA_WORD_FREE_AREA_SIZE})
    if (Word < Count) (void)AdlReadEeprom16(Handle, Word, &Words[Word]);
  AdlDebugPrint(kDebugFlash, "%s", "Writing EEPROM portion of shared flash image.\n");
  // The whole bank of 2048 words is written from EEPROM word 0, with no progress callback. The
  // word copy is freed whatever the status.
  Status = AdlWriteEepromImage(Handle, Words, Count, 0, nullptr);
  AdlOsFreeMemory(Words, __FILE__, __LINE__);
  return Status;
}

// Erases the whole device with the FLSW erase command. With the firmware's valid bit clear, only
// the retry path runs. Otherwise a time-out after the first erase falls into that same retry path.
AdlStatus EraseThroughFlsw(AdlAdapterHandle *Handle) {
  uint32_t Firmware = 0;
  (void)AdlReadMacRegister32(Handle, kFirmwareStatus, &Firmware);
  // Bit 0x8000 of the firmware status register clear means the firmware is not valid, and the
  // first attempt is skipped.
  const bool Retry = (Firmware & kFirmwareValid) == 0;
  if (Retry) AdlDebugPrint(kDebugFlash, "%s", "Firmware is corrupted!.\n");
  if (!Retry) {
    // The FLSW must report done before it accepts a new command. If it does not, that wait's
    // status is returned and the retry path is never reached.
    const AdlStatus Ready = _AdlFlswWaitForDone(Handle, nullptr);
    if (Ready != ADL_SUCCESS) {
      AdlDebugPrint(kDebugFlash, "%s", "Flash not ready!\n");
      return Ready;
    }
    if (_AdlFlswIssueCommand(Handle, kFlswEraseDevice, 0) != ADL_SUCCESS) {
      AdlDebugPrint(kDebugFlash, "%s", "Command not valid!\n");
      // A rejected command reports an invalid parameter, not the FLSW status.
      return ADL_INVALID_PARAMETER;
    }
    if (_AdlFlswWaitForDone(Handle, nullptr) == ADL_SUCCESS) {
      AdlDebugPrint(kDebugFlash, "%s", "Flash erased successfully.\n");
      return ADL_SUCCESS;
    }
    AdlDebugPrint(kDebugFlash, "%s", "Flash erase timed out Retrying.\n");
  }
  // The retry bit is cleared, with every other configuration bit kept, before the erase is issued
  // once more. The final wait's status is what the erase returns.
  uint32_t Config = 0;
  (void)AdlReadMacRegister32(Handle, kFlswConfig, &Config);
  (void)AdlWriteMacRegister32(Handle, kFlswConfig, Config & ~kFlswConfigRetryBit);
  if (_AdlFlswIssueCommand(Handle, kFlswEraseDevice, 0) != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Command not valid!\n");
    return ADL_INVALID_PARAMETER;
  }
  const AdlStatus Status = _AdlFlswWaitForDone(Handle, nullptr);
  if (Status != ADL_SUCCESS) AdlDebugPrint(kDebugFlash, "%s", "Flash erase timed out.\n");
  return Status;
}

// One byte of each side of a verify; false when the flash read failed.
bool FlashByte(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  return AdlReadFlash8(Handle, Offset, Value) == ADL_SUCCESS;
}

// Byte is an offset within one bank. Byte / 2 gives its word, so byte 0x21 falls in word 0x10,
// which is in the list and skipped.
bool SkippedInBank(uint32_t Byte, uint16_t Block, uint16_t MacBlock) {
  // The list ends at the sentinel 0xFFFFFFFF, which matches no word of a 4096-byte bank.
  for (const uint32_t *Word = kSkippedWords; *Word != 0xFFFFFFFFu; ++Word)
    if (Byte / 2 == *Word) return true;
  // Block is a word number; the skipped range starts at byte 2 * Block and runs for 1024 bytes.
  // kNoBlock (0xFFFF) disables the range.
  if (Block != kNoBlock && Byte >= 2u * Block && Byte < 2u * Block + kSkippedBlockBytes) return true;
  if (MacBlock != kNoBlock && Byte >= 2u * MacBlock && Byte < 2u * MacBlock + kMacBlockBytes) return true;
  return false;
}

// Stores the failing offset in *Mismatch, traces it with the given format and returns the
// flash-read-failed status. For EEPROM word reads, the stored value is the word number, not a
// flash offset.
AdlStatus ReadFailed(uint32_t *Mismatch, uint32_t Offset, const char *Trace) {
  *Mismatch = Offset;
  AdlDebugPrint(kDebugFlash, Trace, static_cast<unsigned>(Offset));
  return _AdlGavraFlashReadFailed();
}

// Compares Size bytes of the flash from FlashAt with the image from ImageAt. A read failure is
// 0x2011, a difference `Difference`, both with the flash offset.
AdlStatus CompareRange(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t FlashAt, uint32_t ImageAt, uint32_t Size,
                       AdlStatus Difference, uint32_t *Mismatch, AdlProgressCallback Progress, uint32_t Total) {
  // Compares one byte at a time. *Mismatch gets the flash offset, FlashAt + i, not the image
  // offset.
  for (uint32_t i = 0; i < Size; ++i) {
    uint8_t Value = 0;
    if (!FlashByte(Handle, FlashAt + i, &Value)) return ReadFailed(Mismatch, FlashAt + i, "Flash read error at offset 0x%x\n");
    if (Value != Image[ImageAt + i]) {
      *Mismatch = FlashAt + i;
      AdlDebugPrint(kDebugFlash, "Flash verify error at offset 0x%x\n", static_cast<unsigned>(FlashAt + i));
      return Difference;
    }
    // The position is the flash offset and the total is the image length, so the callback sees
    // where in the flash the compare is, not how far through this range.
    if (Progress != nullptr && (FlashAt + i) % kProgressStep == 0) Progress(FlashAt + i, Total);
  }
  return ADL_SUCCESS;
}

// Compares the device's valid shadow-RAM bank with the image's valid bank, skipping the words the
// controller keeps. Each bank is chosen on its own, so flash bank 1 may be checked against image
// bank 0.
AdlStatus VerifyBank(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t Length, uint32_t *Mismatch,
                     AdlProgressCallback Progress) {
  // The block words come from the device's shadow RAM, not from the image, so the device's own MAC
  // and alternate blocks are skipped.
  uint16_t Block = 0, MacBlock = 0, Signature = 0;
  if (AdlReadEeprom16(Handle, kWordSkippedBlock, &Block) != ADL_SUCCESS)
    return ReadFailed(Mismatch, kWordSkippedBlock, "Flash read error at offset 0x%x\n");
  if (AdlReadEeprom16(Handle, kWordMacBlock, &MacBlock) != ADL_SUCCESS)
    return ReadFailed(Mismatch, kWordMacBlock, "Flash read error at offset 0x%x\n");
  uint32_t BankBytes = 0;
  // Module 0 always reports 4096 bytes, which is also the offset of bank 1.
  AdlStatus Status = AdlGetFlashModuleSize(Handle, ADL_GVXA_MODULE_SHADOW_RAM, &BankBytes);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Error reading flash Shadow Ram module siz\n");
    return Status;
  }
  if (AdlReadFlash16(Handle, kBankSignatureByte, &Signature) != ADL_SUCCESS)
    return ReadFailed(Mismatch, kBankSignatureByte, "Flash read error at offset 0x%x\n");
  // A flash signature with 01 in its top two bits selects bank 0 at offset 0. Any other value
  // selects bank 1 at BankBytes, without checking that bank 1's signature is valid.
  const uint32_t DeviceBank = (Signature & kBankSignatureMask) == kBankSignatureValid ? 0 : BankBytes;
  // The image must reach byte 0x25, the high byte of its bank-0 signature.
  if (Length <= kBankSignatureByte + 1) return _AdlGavraFlashImageBad();
  const uint32_t ImageBank =
      (Image[kBankSignatureByte + 1] & kBankSignatureHighMask) == kBankSignatureHighValid ? 0 : BankBytes;
  // An image that ends inside the bank it names cannot be compared with it.
  if (static_cast<uint64_t>(ImageBank) + BankBytes > Length) return _AdlGavraFlashImageBad();
  for (uint32_t i = 0; i < BankBytes; ++i) {
    // Progress uses the bank offset as position and the image length as total.
    if (Progress != nullptr && i % kProgressStep == 0) Progress(i, Length);
    if (SkippedInBank(i, Block, MacBlock)) continue;
    uint8_t Value = 0;
    if (!FlashByte(Handle, DeviceBank + i, &Value))
      return ReadFailed(Mismatch, DeviceBank + i, "Flash read error at offset 0x%x\n");
    if (Value != Image[ImageBank + i]) {
      // *Mismatch records the flash offset of the differing byte, DeviceBank + i.
      AdlDebugPrint(kDebugFlash, "Flash verify error at offset 0x%x\n", static_cast<unsigned>(DeviceBank + i));
      *Mismatch = DeviceBank + i;
      return _AdlGavraFlashReadFailed();
    }
  }
  return ADL_SUCCESS;
}

// Reads pointer word Word from the device's shadow RAM and decodes it to a byte offset. A value of
// 0 or 0xFFFF fails, with *Mismatch set to the word number.
AdlStatus DevicePointer(AdlAdapterHandle *Handle, uint32_t Word, uint32_t *Offset, uint32_t *Mismatch) {
  uint16_t Value = 0xFFFF;
  if (AdlReadEeprom16(Handle, Word, &Value) != ADL_SUCCESS)
    return ReadFailed(Mismatch, Word, "Eeprom read error at offset 0x%x\n");
  if (!_AdlgvxaDecodePointer(Value, Offset)) {
    *Mismatch = Word;
    AdlDebugPrint(kDebugFlash, "%s", "Shadow RAM FW pointer corrupted!\n");
    return _AdlGavraFlashReadFailed();
  }
  return ADL_SUCCESS;
}

}  // namespace

// Sets word 0x3F so that words 0 to 0x3F add up to kChecksumTarget modulo 0x10000. The image must
// hold at least 128 bytes; this function does not check that.
AdlStatus _AdlgvxaFixImageChecksum(uint8_t *Image) {
  // The word copy holds the 63 words before the checksum word and is used only for the sum.
  auto *Words = static_cast<uint16_t *>(AdlOsAllocateMemory(2 * kChecksumWord, __FILE__, __LINE__));
  if (Words == nullptr) return Allocation();
  uint16_t Sum = 0;
  for (uint32_t i = 0; i < kChecksumWord; ++i) {
    Words[i] = static_cast<uint16_t>(Image[2 * i] | Image[2 * i + 1] << 8);
    Sum = static_cast<uint16_t>(Sum + Words[i]);
  }
  AdlOsFreeMemory(Words, __FILE__, __LINE__);
  // For example, a sum of 0x1234 gives 0xBABA - 0x1234 = 0xA886, stored little-endian as 0x86 at
  // byte 0x7E and 0xA8 at byte 0x7F.
  const uint16_t Checksum = static_cast<uint16_t>(kChecksumTarget - Sum);
  Image[2 * kChecksumWord] = static_cast<uint8_t>(Checksum);
  Image[2 * kChecksumWord + 1] = static_cast<uint8_t>(Checksum >> 8);
  return ADL_SUCCESS;
}

// Copies the adapter's MAC address over the first six bytes of the image, unless the adapter's
// address is blank.
AdlStatus _AdlgvxaKeepMacAddressInImage(AdlAdapterHandle *Handle, uint8_t *Image, uint32_t Length) {
  uint8_t Mac[kMacBytes] = {};
  const AdlStatus Status = AdlReadMacAddressFromEeprom(Handle, 0, Mac);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "MAC Address cannot be saved\n");
    return Status;
  }
  // An all-zero or all-0xFF address counts as no address; the image then keeps the MAC it carries.
  bool AllZero = true, AllOnes = true;
  for (uint8_t Byte : Mac) {
    AllZero = AllZero && Byte == 0x00;
    AllOnes = AllOnes && Byte == 0xFF;
  }
  // An image shorter than six bytes is left alone, and the call still succeeds.
  if (!AllZero && !AllOnes && Length >= kMacBytes) std::memcpy(Image, Mac, kMacBytes);
  return ADL_SUCCESS;
}

// The mode-0 whole-image write: the option ROM and the firmware go in as modules, each through the
// module-update operation. The shadow RAM is left to the caller.
AdlStatus _AdlgvxaWriteSharedFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                        AdlFlashPercentCallback Progress) {
  Report(Progress, kPercentStart);
  bool OptionRomDone = true;
  AdlStatus Status = ADL_SUCCESS;
  // The option ROM is supported only when the flash is larger than 1 MB. Without it, progress
  // jumps straight to 30.
  if (AdlIsFlashModuleSupported(Handle, ADL_GVXA_MODULE_OPTION_ROM)) {
    uint32_t Current = 0, New = 0;
    Status = AdlGetFlashModuleSize(Handle, ADL_GVXA_MODULE_OPTION_ROM, &Current);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(kDebugFlash, "Error: Could not get module size: %x\n", static_cast<unsigned>(Status));
      return TracedShared(Status);
    }
    Status = AdlGetFlashModuleFromImage(Handle, ADL_GVXA_MODULE_OPTION_ROM, Image, Length, &New);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(kDebugFlash, "Error: Could not get module size from buffer: %x\n", static_cast<unsigned>(Status));
      return TracedShared(Status);
    }
    // From here the option ROM counts as pending until one of the two updates below has written
    // it.
    OptionRomDone = false;
    // A new option ROM that fits the current area goes first; a larger one waits for the
    // firmware update, which may move the free area.
    if (Current >= New) {
      // For example, a current area of 56 KB and a new option ROM of 48 KB: it goes first and 30
      // is reported.
      Status = Update(Handle, ADL_GVXA_MODULE_OPTION_ROM, Image, Length);
      if (Status != ADL_SUCCESS) return TracedShared(Status);
      Report(Progress, kPercentOptionRomFirst);
      OptionRomDone = true;
    }
  } else {
    Report(Progress, kPercentOptionRomFirst);
  }
  // The firmware update also moves the free-area pointer and writes the new free-area size, which
  // can change the room left for the option ROM.
  Status = Update(Handle, ADL_GVXA_MODULE_FIRMWARE, Image, Length);
  if (Status != ADL_SUCCESS) return TracedShared(Status);
  // For example, with a current area of 56 KB and a new option ROM of 64 KB, the firmware goes
  // first and 40 is reported; the option ROM follows and 70 is reported.
  Report(Progress, OptionRomDone ? kPercentBothDone : kPercentFirmwareFirst);
  if (!OptionRomDone) {
    Status = Update(Handle, ADL_GVXA_MODULE_OPTION_ROM, Image, Length);
    if (Status != ADL_SUCCESS) return TracedShared(Status);
    Report(Progress, kPercentBothDone);
  }
  return ADL_SUCCESS;
}

// Writes a shared image. In mode 1 the image first takes the adapter's identity and is then
// written whole. In mode 0 the modules are written and then the image's shadow-RAM bank goes to
// the EEPROM.
AdlStatus _AdlgvxaWriteSharedFlashAndEepromImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                                 AdlFlashPercentCallback Progress) {
  if (Image == nullptr || Length == 0) return ADL_INVALID_PARAMETER;
  uint8_t *Bytes = static_cast<uint8_t *>(Image);
  // Mode 0 installs module-by-module writing, mode 1 erase-and-rewrite; mode 2 never installs this
  // operation.
  const uint32_t Mode = AdlGetFlashProgrammingMode(Handle);
  AdlStatus Status = ADL_SUCCESS;
  if (Mode == 1) {
    // This changes the caller's buffer: MAC, alternate blocks and checksum are rewritten before
    // anything reaches the flash.
    Status = AdoptDeviceIdentity(Handle, Bytes, Length);
    if (Status != ADL_SUCCESS) return Status;
  }
  // The handle's whole-image operation for the mode: in mode 0 the shared module write, in mode 1
  // the erase and rewrite below.
  Status = AdlWriteFlashImage(Handle, Image, Length, Progress);
  // In mode 1 the banks were written with the image itself. Only mode 0 still needs the EEPROM
  // portion, and only after the flash write succeeded.
  if (Status != ADL_SUCCESS || Mode == 1) return Status;
  return WriteEepromPortion(Handle, Image, Length);
}

// The mode-1 image write: the adapter's MAC is kept, the whole flash is erased, and the image is
// written from offset 0.
AdlStatus _AdlgvxaWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                  AdlFlashPercentCallback Progress) {
  AdlDebugPrint(kDebugFlash, "%s", "Entering _AdlgvxaWriteFlashImage\n");
  uint32_t Size = 0;
  AdlStatus Status = AdlGetFlashSize(Handle, &Size);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Flash size cannot be defined\n");
    return Status;
  }
  // Length must be between 1 and the flash size. For example, a 2 MB image on a 1 MB flash is
  // refused.
  if (Image == nullptr || Length == 0 || Length > Size) {
    AdlDebugPrint(kDebugFlash, "%s", "Flash image doesn't fit flash device\n");
    return _AdlGavraFlashImageBad();
  }
  uint8_t *Bytes = static_cast<uint8_t *>(Image);
  // This changes the caller's buffer before the erase, so a later failure leaves the buffer
  // carrying the adapter's MAC.
  Status = _AdlgvxaKeepMacAddressInImage(Handle, Bytes, Length);
  if (Status != ADL_SUCCESS) return Status;
  // The handle's erase operation, which mode 1 installs as _AdlgvxaEraseFlashmage.
  Status = AdlEraseEntireFlashImage(Handle);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Flash region cannot be erased\n");
    return Status;
  }
  // Written through the FLSW data path from flash offset 0, with the caller's progress callback.
  Status = _AdlFlswWriteFlashData(Handle, 0, Length, Image, Progress);
  if (Status != ADL_SUCCESS) AdlDebugPrint(kDebugFlash, "%s", "Flash region cannot be written\n");
  return Status;
}

AdlStatus _AdlgvxaEraseFlashmage(AdlAdapterHandle *Handle) {
  AdlDebugPrint(kDebugFlash, "%s", "Entering _AdlgvxaEraseFlashmage\n");
  // The FLSW erase is tried first; only its failure leads to the chip erase over the SPI pins.
  const AdlStatus Status = EraseThroughFlsw(Handle);
  if (Status == ADL_SUCCESS) return ADL_SUCCESS;
  // The pins' chip erase needs the part's opcodes; for a part never identified the library's
  // erase would come back to this very slot, without end.
  uint32_t Size = 0;
  (void)AdlGetFlashSize(Handle, &Size);
  if (Handle->FlashInfo.PartKnown == 0) return Status;
  AdlDebugPrint(kDebugFlash, "%s", "Erase operation failed using FLSW! Trying to erase using Bit-banging\n");
  // The bit-banged chip erase's status is returned as the result.
  return _AdlSpiEraseFlashChip(Handle);
}

AdlStatus _AdlgvxaVerifyFlash(AdlAdapterHandle *Handle, uint32_t Offset, void *Image, uint32_t Length,
                              uint32_t *Mismatch, AdlProgressCallback Progress) {
  // The modules are found by their own places; the verify start does not move them.
  (void)Offset;
  // Length is checked by each comparison before it reads the image.
  if (Image == nullptr || Mismatch == nullptr) return ADL_INVALID_PARAMETER;
  const uint8_t *Bytes = static_cast<const uint8_t *>(Image);
  // The bank check runs first; its failure ends the verify before any pointer is read.
  AdlStatus Status = VerifyBank(Handle, Bytes, Length, Mismatch, Progress);
  if (Status != ADL_SUCCESS) return Status;

  uint32_t FreeArea = 0, Firmware = 0;
  // Both pointers come from the device. The firmware pointer read is skipped when the free-area
  // pointer fails.
  Status = DevicePointer(Handle, ADL_GVXA_WORD_FREE_AREA_POINTER, &FreeArea, Mismatch);
  if (Status == ADL_SUCCESS) Status = DevicePointer(Handle, ADL_GVXA_WORD_FIRMWARE_POINTER, &Firmware, Mismatch);
  if (Status != ADL_SUCCESS) return Status;

  // A module starting at 8 KB leaves no room for an option ROM, so its comparison is skipped.
  if (FreeArea == ADL_GVXA_OPTION_ROM_OFFSET || Firmware == ADL_GVXA_OPTION_ROM_OFFSET) {
    AdlDebugPrint(kDebugFlash, "%s", "Option ROM not present in Flash \n");
  } else {
    uint32_t Current = 0, New = 0;
    // The current option ROM size comes from the device's pointers; its failure ends the verify.
    Status = AdlGetFlashModuleSize(Handle, ADL_GVXA_MODULE_OPTION_ROM, &Current);
    if (Status != ADL_SUCCESS) return Status;
    // An image whose option ROM size cannot be found skips the option ROM comparison without
    // failing the verify.
    if (AdlGetFlashModuleFromImage(Handle, ADL_GVXA_MODULE_OPTION_ROM, Image, Length, &New) == ADL_SUCCESS) {
      // A size difference fails before any byte is read, with *Mismatch set to 8192.
      if (Current != New) {
        AdlDebugPrint(kDebugFlash, "%s", "Option ROM in file has different size than Option ROM in NVM!\n");
        *Mismatch = ADL_GVXA_OPTION_ROM_OFFSET;
        return ADL_INVALID_PARAMETER;
      }
      if (static_cast<uint64_t>(ADL_GVXA_OPTION_ROM_OFFSET) + New > Length) return _AdlGavraFlashImageBad();
      Status = CompareRange(Handle, Bytes, ADL_GVXA_OPTION_ROM_OFFSET, ADL_GVXA_OPTION_ROM_OFFSET, New,
                            ADL_INVALID_PARAMETER, Mismatch, Progress, Length);
      if (Status != ADL_SUCCESS) return Status;
    }
  }

  // The firmware size is the device's free-area size word times 4096, and it is used for both
  // sides.
  uint32_t FirmwareSize = 0, ImageFirmware = 0;
  Status = AdlGetFlashModuleSize(Handle, ADL_GVXA_MODULE_FIRMWARE, &FirmwareSize);
  if (Status != ADL_SUCCESS) return Status;
  Status = _AdlgvxaGetImageModuleOffset(Handle, ADL_GVXA_MODULE_FIRMWARE, Bytes, Length, &ImageFirmware);
  if (Status != ADL_SUCCESS) return Status;
  if (static_cast<uint64_t>(ImageFirmware) + FirmwareSize > Length) return _AdlGavraFlashImageBad();
  // The flash side starts at the device's firmware pointer and the image side at the image's own
  // pointer, so the firmware may lie in different places in the two.
  return CompareRange(Handle, Bytes, Firmware, ImageFirmware, FirmwareSize, ADL_INVALID_PARAMETER, Mismatch, Progress,
                      Length);
}
