// The chipset LAN's flash: the adapter's NVM and option-ROM area in the platform's SPI flash,
// behind the chipset's flash controller. The slots run the controller code's hardware-sequenced
// cycles; the software-sequenced method drives the controller's opcode menu itself and is
// installed by no table fill.
#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/link_eeprom_flash_i.h"
#include "src/strings/flash_names.h"

namespace {

constexpr uint32_t kDebugFlash = 0x80000u;
// Erase granularity: the bank erase rounds ranges to 4 KB, and the software-sequenced sector erase
// steps by this size.
constexpr uint32_t kSector = 4096;
constexpr uint32_t kHalfShift = 16;

// Registers of the chipset flash controller (offsets from the mapped base).
constexpr uint32_t kHardwareStatus = 0x04, kAddress = 0x08, kData = 0x10;
// When this bit is clear in the controller's hardware status, the descriptor read installs the
// software-sequenced slots.
constexpr uint16_t kDescriptorValid = 1u << 14;
// Only 24 address bits reach the controller, so any higher bits of an offset are dropped.
constexpr uint32_t kAddressMask = 0x00FFFFFF;
// The cycle status byte and the control bits (the 32-bit register at 0x90 shifted right by 8).
constexpr uint8_t kInProgress = 1u << 0, kDone = 1u << 2, kError = 1u << 3;
// These status-byte bits are copied into the data register as the value of the part's status
// write.
constexpr uint8_t kStatusWriteMask = 0x32;
constexpr uint32_t kControlShift = 8;
// Control layout before the shift by kControlShift: go at bit 1, prefix-first at bit 2, prefix
// slot at bit 3, menu slot from bit 4, byte count minus one from bit 8, data phase at bit 14.
constexpr uint32_t kGo = 1u << 1, kPrefixFirst = 1u << 2, kPrefixSlotShift = 3, kSlotShift = 4, kCountShift = 8,
                   kDataPhase = 1u << 14;
// Each poll is followed by a 1 µs delay, so the idle and short limits are about 5 ms and the erase
// limit is about 15 s.
constexpr uint32_t kIdlePolls = 5000, kShortGoUs = 5000, kEraseGoUs = 15000000;

// Menu slots.
constexpr uint32_t kSlotStatusWrite = 0, kSlotWrite = 1, kSlotRead = 2, kSlotWriteDisable = 3, kSlotId = 5,
                   kSlotSectorErase = 6, kSlotBlockErase = 7;
// Fixed opcodes for menu slots 0-4. Slots 5-7 come from ProgramMenu's arguments.
constexpr uint8_t kMenu[] = {0x01, 0x02, 0x03, 0x04, 0x05};
// These ID opcodes are tried in this order until one returns an ID that the name table knows and
// that is not blank.
constexpr uint8_t kIdOpcodes[] = {0x90, 0xAB, 0x15, 0x9F};
constexpr uint32_t kMenuSlots = 8;
constexpr uint32_t kMakerBf = 0xBF;
constexpr uint32_t kDefaultPartSize = 64 * 1024;

// The flash descriptor's signature and its component section.
constexpr uint32_t kDescriptorSignature = 0x0FF0A55A;
// Byte 4 of the descriptor, multiplied by 16, is the byte offset of the component section.
constexpr uint32_t kComponentPointer = 4, kComponentScale = 16;
constexpr uint32_t kDensityMask = 0x7;
// A density of 0 means 512 KB, and each step doubles it.
constexpr uint32_t kDescriptorBase = 512 * 1024;

gavra_hw *Hw(AdlAdapterHandle *Handle) { return _AdlGavraHw(Handle); }
uint64_t Base(AdlAdapterHandle *Handle) { return Hw(Handle)->flash_reg_base; }

uint8_t Status(AdlAdapterHandle *Handle) { return gavra_read_flash_reg8(Handle, Base(Handle), ADL_GAVRA_SWSEQ_STATUS); }

AdlStatus Timeout() { return _AdlGavraError(ADL_GAVRA_ERROR_TIMEOUT, "Timeout Error"); }

AdlStatus _AdlGavraSwseqWaitIdle(AdlAdapterHandle *Handle) {
  // An error already set skips the wait. Only a cycle still in progress after 5000 polls fails.
  // Otherwise the status byte is written back with done and error set, which are the bits the
  // control writes mask out.
  uint8_t S = Status(Handle);
  if ((S & kError) == 0) {
    for (uint32_t Poll = 0; Poll < kIdlePolls && (S & kInProgress); ++Poll) {
      (void)AdlOsDelayMicroseconds(1);
      S = Status(Handle);
    }
    if (S & kInProgress) return Timeout();
  }
  gavra_write_flash_reg8(Handle, Base(Handle), ADL_GAVRA_SWSEQ_STATUS, static_cast<uint8_t>(S | kDone | kError));
  return ADL_SUCCESS;
}

// Programs the control bits (the go bit apart) for the next cycle.
void SetControl(AdlAdapterHandle *Handle, uint32_t Slot, uint32_t Bytes, bool DataPhase, int PrefixSlot) {
  // Example: a one-byte read on slot 2 gives 0x20 | 0x4000 = 0x4020, written as 0x402000 above the
  // status byte. A three-byte read adds 2 << 8.
  uint32_t Control = Slot << kSlotShift;
  if (DataPhase) Control |= kDataPhase | (Bytes - 1) << kCountShift;
  if (PrefixSlot >= 0) Control |= kPrefixFirst | static_cast<uint32_t>(PrefixSlot) << kPrefixSlotShift;
  // The register's low byte is kept without done and error, and every control bit is replaced, so
  // go stays clear until _AdlGavraSwseqGo sets it.
  const uint32_t Register = gavra_read_flash_reg32(Handle, Base(Handle), ADL_GAVRA_SWSEQ_STATUS);
  gavra_write_flash_reg32(Handle, Base(Handle), ADL_GAVRA_SWSEQ_STATUS,
                          (Register & 0xFF & ~static_cast<uint32_t>(kDone | kError)) | Control << kControlShift);
}

AdlStatus _AdlGavraSwseqGo(AdlAdapterHandle *Handle, uint32_t LimitUs) {
  const uint32_t Register = gavra_read_flash_reg32(Handle, Base(Handle), ADL_GAVRA_SWSEQ_STATUS);
  gavra_write_flash_reg32(Handle, Base(Handle), ADL_GAVRA_SWSEQ_STATUS,
                          (Register & ~static_cast<uint32_t>(kDone | kError)) | kGo << kControlShift);
  // LimitUs counts polls rather than measured time; each poll that is not yet done adds a 1 µs
  // delay.
  for (uint32_t Poll = 0; Poll < LimitUs; ++Poll) {
    const uint8_t S = Status(Handle);
    // Error is tested before done, so a cycle that shows both fails.
    if (S & kError) return _AdlGavraError(ADL_GAVRA_ERROR_HARDWARE, "Hardware Failure");
    if (S & kDone) return ADL_SUCCESS;
    (void)AdlOsDelayMicroseconds(1);
  }
  return Timeout();
}

AdlStatus Cycle(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Slot, uint32_t Bytes, bool DataPhase,
                int PrefixSlot, uint32_t LimitUs) {
  // The wait for idle comes first, so the address and control registers are never changed under a
  // cycle that is still running.
  const AdlStatus Idle = _AdlGavraSwseqWaitIdle(Handle);
  if (Idle != ADL_SUCCESS) return Idle;
  gavra_write_flash_reg32(Handle, Base(Handle), kAddress, Address & kAddressMask);
  SetControl(Handle, Slot, Bytes, DataPhase, PrefixSlot);
  return _AdlGavraSwseqGo(Handle, LimitUs);
}

// The part's status write after a cycle that ended done or in error.
AdlStatus StatusWrite(AdlAdapterHandle *Handle) {
  // When the last cycle ended neither done nor in error, there is nothing to write. Otherwise the
  // masked status bits go to the part in a one-byte cycle on slot 0, preceded by the opcode in
  // prefix slot 1.
  const uint8_t S = Status(Handle);
  if ((S & (kDone | kError)) == 0) return ADL_SUCCESS;
  (void)AdlOsDelayMilliseconds(1);
  gavra_write_flash_reg32(Handle, Base(Handle), kData, S & kStatusWriteMask);
  return Cycle(Handle, 0, kSlotStatusWrite, 1, true, kSlotWrite, kShortGoUs);
}

void ProgramMenu(AdlAdapterHandle *Handle, uint8_t IdOpcode, uint8_t SectorErase, uint8_t BlockErase) {
  // Starting from zeros keeps any slot that is not set here at 0.
  uint8_t Menu[kMenuSlots] = {};
  for (uint32_t Slot = 0; Slot < sizeof(kMenu); ++Slot) Menu[Slot] = kMenu[Slot];
  Menu[kSlotId] = IdOpcode;
  Menu[kSlotSectorErase] = SectorErase;
  Menu[kSlotBlockErase] = BlockErase;
  for (uint32_t Slot = 0; Slot < kMenuSlots; ++Slot)
    gavra_write_flash_reg8(Handle, Base(Handle), ADL_GAVRA_SWSEQ_MENU + Slot, Menu[Slot]);
  // The opcode-type register gets one fixed value that covers all eight slots.
  gavra_write_flash_reg16(Handle, Base(Handle), ADL_GAVRA_SWSEQ_TYPES, ADL_GAVRA_SWSEQ_OPCODE_TYPES);
}

AdlStatus ReadId(AdlAdapterHandle *Handle, uint16_t *Id) {
  // The ID is built even when the cycle failed, and the cycle's status is returned with it. Bytes
  // 0xBF, 0x25 give 0xBF25; equal bytes 0x14, 0x14 give 0xEF14.
  const AdlStatus Status = Cycle(Handle, 0, kSlotId, 3, true, -1, kShortGoUs);
  const uint32_t Data = gavra_read_flash_reg32(Handle, Base(Handle), kData);
  const uint8_t First = static_cast<uint8_t>(Data), Second = static_cast<uint8_t>(Data >> 8);
  *Id = First == Second ? static_cast<uint16_t>(0xEF00 | Second) : static_cast<uint16_t>(First << 8 | Second);
  return Status;
}

bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

}  // namespace

// ---- Hardware-sequenced slots ----------------------------------------------------------------------

AdlStatus _AdlGavraWriteFlash8Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  if (gavra_write_flash_byte_oxalan(Hw(Handle), Offset, Value) != GAVRA_SUCCESS) return _AdlGavraFlashWriteFailed();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteFlash16Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // Byte offsets are halved to word offsets, so an odd offset writes the word that holds it:
  // offset 0x11 goes to word 8.
  if (gavra_write_flash_word_oxalan(Hw(Handle), Offset / 2, Value) != GAVRA_SUCCESS) return _AdlGavraFlashWriteFailed();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteFlash32Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // Both halves are written before either result is checked. Offset 8 writes word 4 with the low
  // half and word 5 with the high half.
  const int32_t Low = gavra_write_flash_word_oxalan(Hw(Handle), Offset / 2, static_cast<uint16_t>(Value));
  const int32_t High = gavra_write_flash_word_oxalan(Hw(Handle), (Offset + 2) / 2, static_cast<uint16_t>(Value >> kHalfShift));
  if (Low != GAVRA_SUCCESS || High != GAVRA_SUCCESS) return _AdlGavraFlashWriteFailed();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadFlash8Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  if (gavra_read_flash_byte_oxalan(Hw(Handle), Offset, Value) != GAVRA_SUCCESS) return _AdlGavraFlashReadFailed();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadFlash16Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  if (gavra_read_flash_word_oxalan(Hw(Handle), Offset / 2, Value) != GAVRA_SUCCESS) return _AdlGavraFlashReadFailed();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadFlash32Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t Low = 0, High = 0;
  // Both words are read before either result is checked; on a failure *Value is left untouched.
  const int32_t LowStatus = gavra_read_flash_word_oxalan(Hw(Handle), Offset / 2, &Low);
  const int32_t HighStatus = gavra_read_flash_word_oxalan(Hw(Handle), (Offset + 2) / 2, &High);
  if (LowStatus != GAVRA_SUCCESS || HighStatus != GAVRA_SUCCESS) return _AdlGavraFlashReadFailed();
  *Value = static_cast<uint32_t>(High) << kHalfShift | Low;
  return ADL_SUCCESS;
}

// A failed bank erase is reported: the caller would otherwise program over cells that were never
// erased.
AdlStatus _AdlGavraEraseFlashChipset(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  (void)AdlGavraMapAndIdFlash(Handle);
  // The second bank is erased even when the first bank fails, and either failure fails the call.
  const int32_t First = gavra_erase_flash_bank_oxalan(Hw(Handle), 0);
  const int32_t Second = gavra_erase_flash_bank_oxalan(Hw(Handle), 1);
  if (First != GAVRA_SUCCESS || Second != GAVRA_SUCCESS) return _AdlGavraFlashWriteFailed();
  return ADL_SUCCESS;
}

// Only the banks the range covers are erased: erasing the other would wipe the adapter's
// settings for a range that never reached them.
AdlStatus _AdlGavraEraseFlashSectorChipset(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  (void)AdlGavraMapAndIdFlash(Handle);
  // Example: Offset 0x1234 with Length 0x100 gives Start 0x1000 and Span 0x1000. Span is rounded
  // from Length alone.
  const uint64_t Start = Offset & ~static_cast<uint64_t>(kSector - 1);
  const uint64_t Span = (static_cast<uint64_t>(Length) + kSector - 1) & ~static_cast<uint64_t>(kSector - 1);
  // A range that runs past FlashSize is rejected before any bank is erased.
  if (Handle->FlashInfo.FlashSize < Start + Span) return ADL_INVALID_PARAMETER;
  // Doubling flash_bank_size gives the byte boundary between the two banks that Start and Start +
  // Span are compared against.
  const uint64_t BankBytes = static_cast<uint64_t>(Hw(Handle)->nvm.flash_bank_size) * 2;
  int32_t Result = GAVRA_SUCCESS;
  // Bank statuses are ORed together, so any nonzero status from either erase reports failure.
  if (Start < BankBytes) Result |= gavra_erase_flash_bank_oxalan(Hw(Handle), 0);
  if (Start + Span > BankBytes) Result |= gavra_erase_flash_bank_oxalan(Hw(Handle), 1);
  return Result == GAVRA_SUCCESS ? ADL_SUCCESS : _AdlGavraFlashWriteFailed();
}

// ---- Software-sequenced method -------------------------------------------------------------------

AdlStatus _AdlGavraSwseqReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  // The data register is read even when the cycle failed; the caller gets the cycle's status with
  // that byte.
  const AdlStatus Status = Cycle(Handle, Offset, kSlotRead, 1, true, -1, kShortGoUs);
  *Value = static_cast<uint8_t>(gavra_read_flash_reg32(Handle, Base(Handle), kData));
  return Status;
}

AdlStatus _AdlGavraSwseqWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // The wait for idle comes before the data register is loaded, so an earlier cycle's data is not
  // replaced mid-cycle. Cycle then waits again before it starts.
  const AdlStatus Idle = _AdlGavraSwseqWaitIdle(Handle);
  if (Idle != ADL_SUCCESS) return Idle;
  gavra_write_flash_reg32(Handle, Base(Handle), kData, Value);
  // Prefix slot 0 sends the first opcode of the prefix register ahead of the one-byte write.
  return Cycle(Handle, Offset, kSlotWrite, 1, true, 0, kShortGoUs);
}

AdlStatus _AdlGavraSwseqEraseFlash(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  const AdlFlashInfo &Info = Handle->FlashInfo;
  // A zero block size would divide by zero in the loop, so it is answered with the timeout status.
  if (Info.BlockSize == 0) return Timeout();
  // Example: a 512 KB part with 64 KB blocks gets eight block erases at 0, 0x10000 and so on, each
  // followed by a wait for idle.
  for (uint32_t Block = 0; Block < Info.PartSize / Info.BlockSize; ++Block) {
    const AdlStatus Status = Cycle(Handle, Info.BlockSize * Block, kSlotBlockErase, 0, false, 0, kEraseGoUs);
    if (Status != ADL_SUCCESS) return Status;
    const AdlStatus Idle = _AdlGavraSwseqWaitIdle(Handle);
    if (Idle != ADL_SUCCESS) return Idle;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSwseqEraseFlashSector(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // The part's status write runs first; if it fails, the erase stops before any sector is erased.
  const AdlStatus Unlocked = StatusWrite(Handle);
  if (Unlocked != ADL_SUCCESS) return Unlocked;
  const uint64_t End = static_cast<uint64_t>(Offset) + Length;
  // End is taken in 64 bits so it cannot wrap. Offset 0 with Length 8192 erases at 0 and 4096, and
  // Offset 0 with Length 0 erases nothing.
  for (uint64_t At = Offset; At < End; At += kSector) {
    const AdlStatus Status = Cycle(Handle, static_cast<uint32_t>(At), kSlotSectorErase, 0, false, 0, kEraseGoUs);
    if (Status != ADL_SUCCESS) return Status;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSwseqEnableFlashWrites(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // Only parts whose ID has 0xBF as its high byte get the status write; any other part succeeds
  // without a cycle.
  if ((Handle->FlashInfo.PartId >> 8) != kMakerBf) return ADL_SUCCESS;
  return StatusWrite(Handle);
}

AdlStatus _AdlGavraSwseqDisableFlashWrites(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // The write-disable slot runs with no data phase and no prefix.
  return Cycle(Handle, 0, kSlotWriteDisable, 0, false, -1, kShortGoUs);
}

void _AdlGavraInstallSwseqOperations(AdlAdapterHandle *Handle) {
  // Only the 8-bit access, erase and write-switch slots are replaced; the 16- and 32-bit slots
  // keep their previous entries.
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.WriteFlash8 = _AdlGavraSwseqWriteFlash8;
  Ops.ReadFlash8 = _AdlGavraSwseqReadFlash8;
  Ops.EraseEntireFlashImage = _AdlGavraSwseqEraseFlash;
  Ops.EraseFlashSector = _AdlGavraSwseqEraseFlashSector;
  Ops.EnableFlashWrites = _AdlGavraSwseqEnableFlashWrites;
  Ops.DisableFlashWrites = _AdlGavraSwseqDisableFlashWrites;
}

AdlStatus _AdlGavraSwseqIdentifyFlash(AdlAdapterHandle *Handle) {
  if (!Valid(Handle) || !_AdlGavraIsChipsetLan(_AdlGavraType(Handle)) || Base(Handle) == 0)
    return _AdlGavraFlashImageBad();
  uint16_t Id = 0;
  uint8_t IdOpcode = 0;
  bool Found = false;
  for (uint8_t Opcode : kIdOpcodes) {
    IdOpcode = Opcode;
    // Both erase slots stay zero while the part is being identified.
    ProgramMenu(Handle, Opcode, 0, 0);
    (void)ReadId(Handle, &Id);
    // An ID the name table does not know moves on to the next opcode. A known ID of 0 or 0xFFFF
    // also falls through to the next opcode, because only a non-blank ID breaks out.
    if (AdlLookupFlashName(Id, nullptr) != ADL_SUCCESS) {
      AdlDebugPrint(kDebugFlash, "FlashId 0x%04x is not recognized, trying another method to ID\n", Id);
      continue;
    }
    if (Id != 0 && Id != ADL_GAVRA_FLASH_ID_NONE) {
      Found = true;
      break;
    }
  }
  if (!Found) return _AdlGavraFlashImageBad();
  uint16_t Looked = Id;
  const AdlFlashPartRow *Row = nullptr;
  (void)AdlLookupFlashPart(&Looked, &Row);
  (void)_AdlSetFlashPartInfo(Handle, Row, Row->Size);
  Handle->FlashInfo.FlashId = Id;
  AdlFlashInfo &Info = Handle->FlashInfo;
  // The menu is programmed again with the ID opcode that worked and the part's erase opcodes, and
  // the prefix register then gets its write-enable opcodes.
  ProgramMenu(Handle, IdOpcode, Info.SectorEraseOpcode, Info.BlockEraseOpcode);
  gavra_write_flash_reg16(Handle, Base(Handle), ADL_GAVRA_SWSEQ_PREFIX, Info.WriteEnableOpcodes);
  // A part the table leaves at size zero gets 64 KB for both its part size and its physical size.
  if (Info.PartSize == 0) {
    AdlDebugPrint(kDebugFlash, "Flash 0x%04x not in table, setting size to 64k default\n", Id);
    Info.PartSize = kDefaultPartSize;
    Info.PhysicalFlashSize = kDefaultPartSize;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadChipsetFlashDescriptor(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  const uint16_t Hardware = gavra_read_flash_reg16(Handle, Base(Handle), kHardwareStatus);
  // Without the descriptor-valid bit, the software-sequenced slots are installed before the reads,
  // so the AdlReadFlash8 calls below go through them.
  if ((Hardware & kDescriptorValid) == 0) _AdlGavraInstallSwseqOperations(Handle);
  uint8_t Bytes[5] = {};
  // The status of each read is ignored; a bad read shows up as a signature mismatch.
  for (uint32_t At = 0; At < sizeof(Bytes); ++At) (void)AdlReadFlash8(Handle, At, &Bytes[At]);
  // The first four bytes are assembled little-endian before they are compared with the signature.
  const uint32_t Signature = Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
  if (Signature != kDescriptorSignature) return _AdlGavraFlashImageBad();
  uint8_t Component = 0;
  (void)AdlReadFlash8(Handle, static_cast<uint32_t>(Bytes[kComponentPointer]) * kComponentScale, &Component);
  // Example: a density of 1 gives 512 KB << 1 = 1 MB, which becomes the part size, the physical
  // size and the flash size.
  const uint32_t Size = kDescriptorBase << (Component & kDensityMask);
  Handle->FlashInfo.PartSize = Size;
  Handle->FlashInfo.PhysicalFlashSize = Size;
  Handle->FlashInfo.FlashSize = Size;
  return ADL_SUCCESS;
}
