// The gigabit module's own flash access for adapters that carry their flash: the write switch in
// EECD, byte/word/dword access through the I/O window, the whole-flash erases the flash access
// register or the part's opcodes give, and type 31's image write that keeps the NVM in the
// flash's first 8 KB.
#include <cstring>

#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_regs.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/efi/efidevice_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

constexpr uint32_t kDebugFlash = 0x80000u;
constexpr uint32_t kErasePolls = 100000, kErasePollMs = 1;
constexpr uint32_t kMorwenEraseWaitMs = 3000;
constexpr uint16_t kMorwenErasableIds[] = {0x9D86, 0xBF86, 0x1F86};
constexpr uint32_t kByteInDword = 3;

void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

void SetWriteControl(AdlAdapterHandle *Handle, uint32_t Bits) {
  Write(Handle, GAVRA_EECD, (_AdlGavraReadMac32(Handle, GAVRA_EECD) & ~ADL_GAVRA_EECD_FLASH_WRITE_MASK) | Bits);
}

// Selects the flash byte for the data port; false when the handle is not one.
bool Select(AdlAdapterHandle *Handle, uint32_t Offset) {
  (void)AdlGavraMapAndIdFlash(Handle);
  return AdlWriteIoPort32(Handle, static_cast<uint16_t>(Handle->IoBase + ADL_GAVRA_IO_ADDRESS_PORT),
                          ADL_GAVRA_IO_FLASH_SELECT + Offset);
}
// The data port shows the flash dword that holds the selected byte: a byte or a word is on the
// port's lane where the byte sits in that dword, a word at a byte offset of 2 on lanes 2-3.
uint16_t DataPort(AdlAdapterHandle *Handle, uint32_t Lane) {
  return static_cast<uint16_t>(Handle->IoBase + ADL_GAVRA_IO_DATA_PORT + Lane);
}

}  // namespace

// Both write-control bits are replaced with the enable pattern; the status of the EECD write is
// dropped, so this reports success whatever the register did.
AdlStatus _AdlGavraEnableFlashWrites(AdlAdapterHandle *Handle) {
  SetWriteControl(Handle, ADL_GAVRA_EECD_FLASH_WRITE_ENABLE);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraDisableFlashWrites(AdlAdapterHandle *Handle) {
  SetWriteControl(Handle, ADL_GAVRA_EECD_FLASH_WRITE_DISABLE);
  return ADL_SUCCESS;
}

// Lane 0 gives the whole dword that holds the selected byte, so an unaligned offset returns the
// dword that contains it.
AdlStatus _AdlGavraReadFlash32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  (void)Select(Handle, Offset);
  *Value = AdlReadIoPort32(Handle, DataPort(Handle, 0));
  return ADL_SUCCESS;
}

// A word at offset 6 is read from lane 2, which is the upper half of the dword at offset 4.
AdlStatus _AdlGavraReadFlash16Io(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  (void)Select(Handle, Offset);
  *Value = AdlReadIoPort16(Handle, DataPort(Handle, Offset & kByteInDword));
  return ADL_SUCCESS;
}

// The byte comes from the lane its offset gives within the dword: offset 0x105 reads lane 1.
AdlStatus _AdlGavraReadFlash8Io(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  (void)Select(Handle, Offset);
  *Value = AdlReadIoPort8(Handle, DataPort(Handle, Offset & kByteInDword));
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteFlash32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  (void)Select(Handle, Offset);
  (void)AdlWriteIoPort32(Handle, DataPort(Handle, 0), Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteFlash16Io(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  (void)Select(Handle, Offset);
  (void)AdlWriteIoPort16(Handle, DataPort(Handle, Offset & kByteInDword), Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteFlash8Io(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  (void)Select(Handle, Offset);
  (void)AdlWriteIoPort8(Handle, DataPort(Handle, Offset & kByteInDword), Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraEraseFlashByRegister(AdlAdapterHandle *Handle) {
  // EECD is saved so it can be restored whatever the erase's outcome; both write-control bits are
  // cleared while the erase runs.
  const uint32_t Kept = _AdlGavraReadMac32(Handle, GAVRA_EECD);
  Write(Handle, GAVRA_EECD, Kept & ~ADL_GAVRA_EECD_FLASH_WRITE_MASK);
  // Writing only the erase bit replaces the whole access register, so the pin-level, request and
  // grant bits are written as zero too.
  Write(Handle, ADL_GAVRA_FLASH_ACCESS, ADL_GAVRA_FLA_ERASE);
  bool Busy = true;
  // The busy bit is polled up to 100000 times with a 1 ms pause after each busy reading, so the
  // erase gets roughly 100 seconds.
  for (uint32_t Poll = 0; Poll < kErasePolls && Busy; ++Poll) {
    Busy = (_AdlGavraReadMac32(Handle, ADL_GAVRA_FLASH_ACCESS) & ADL_GAVRA_FLA_BUSY) != 0;
    if (Busy) (void)AdlOsDelayMilliseconds(kErasePollMs);
  }
  AdlStatus Status = ADL_SUCCESS;
  // Busy still set after the last poll means the erase was never seen to finish; EECD is restored
  // before the failure is returned.
  if (Busy) {
    AdlDebugPrint(kDebugFlash, "%s", "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
    Status = _AdlGavraFlashWriteFailed();
  }
  Write(Handle, GAVRA_EECD, Kept);
  return Status;
}

AdlStatus _AdlGavraEraseMorwenFlash(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  (void)AdlGavraMapAndIdFlash(Handle);
  const uint32_t Eecd = _AdlGavraReadMac32(Handle, GAVRA_EECD);
  const uint16_t Id = Handle->FlashInfo.FlashId;
  // The shared ID, or an EECD that does not name a configured part, refuses the erase before any
  // register is written.
  if (Id == ADL_GAVRA_FLASH_ID_SHARED || (Eecd & ADL_GAVRA_EECD_FLASH_CONFIGURED) == 0) return _AdlGavraFlashWriteFailed();
  // Only the listed IDs take the register erase; the erase bit is ORed into the access register so
  // its other bits stay as they were.
  for (uint16_t Erasable : kMorwenErasableIds) {
    if (Id != Erasable) continue;
    Write(Handle, GAVRA_EECD, Eecd & ~ADL_GAVRA_EECD_FLASH_WRITE_MASK);
    Write(Handle, ADL_GAVRA_FLASH_ACCESS, _AdlGavraReadMac32(Handle, ADL_GAVRA_FLASH_ACCESS) | ADL_GAVRA_FLA_ERASE);
    (void)AdlOsDelayMilliseconds(kMorwenEraseWaitMs);
    (void)AdlDisableFlashWrites(Handle);
    return ADL_SUCCESS;
  }
  // Configured parts that are not in the list are erased with the SPI chip-erase command.
  return _AdlSpiEraseFlashChip(Handle);
}

AdlStatus _AdlGavraEraseFlashAbove8K(AdlAdapterHandle *Handle) {
  AdlFlashInfo Info = {};
  (void)AdlGetFlashInfo(Handle, &Info);
  // A flash no larger than the kept 8 KB leaves nothing to erase, and it is reported absent.
  if (Info.PhysicalFlashSize <= ADL_GAVRA_FLASH_KEPT_BYTES) return _AdlGavraFlashAbsent();
  // Example: a 64 KB part is erased from 0x2000 for 0xE000 bytes.
  return _AdlEraseFlashSectors(Handle, ADL_GAVRA_FLASH_KEPT_BYTES, Info.PhysicalFlashSize - ADL_GAVRA_FLASH_KEPT_BYTES);
}

// The kept bytes are read before anything is erased; a failed read stops the write there, since
// writing back bytes that were never read would replace the adapter's NVM.
AdlStatus _AdlGavraWriteFlashImageKeep8K(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                         AdlFlashPercentCallback Progress) {
  AdlFlashInfo Info = {};
  (void)AdlGetFlashInfo(Handle, &Info);
  // The sum is taken in 64 bits so a Length near 4 GB cannot wrap past the check. The image must
  // fit after the kept 8 KB: a 120 KB image on a 128 KB part fits exactly.
  if (Image == nullptr || static_cast<uint64_t>(Info.PhysicalFlashSize) < static_cast<uint64_t>(Length) + ADL_GAVRA_FLASH_KEPT_BYTES)
    return _AdlGavraFlashImageBad();
  const uint32_t Total = Length + ADL_GAVRA_FLASH_KEPT_BYTES;
  // The buffer holds the kept bytes followed by the image, so a single generic write rewrites the
  // whole span from offset 0.
  auto *Combined = static_cast<uint8_t *>(AdlOsAllocateMemory(Total, __FILE__, __LINE__));
  if (Combined == nullptr) return _AdlGavraError(ADL_GAVRA_ERROR_ALLOCATION, "Resource allocation failed");
  for (uint32_t Offset = 0; Offset < ADL_GAVRA_FLASH_KEPT_BYTES; ++Offset) {
    if (AdlReadFlash8(Handle, Offset, &Combined[Offset]) != ADL_SUCCESS) {
      AdlOsFreeMemory(Combined, __FILE__, __LINE__);
      return _AdlGavraFlashReadFailed();
    }
  }
  std::memcpy(Combined + ADL_GAVRA_FLASH_KEPT_BYTES, Image, Length);
  // The generic write's status is kept so it can be returned after the buffer is freed.
  const AdlStatus Status = AdlGenericWriteFlashImage(Handle, Combined, Total, Progress);
  AdlOsFreeMemory(Combined, __FILE__, __LINE__);
  return Status;
}
