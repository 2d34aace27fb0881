// Where a gigabit adapter's flash is reached and which part it is. The window is found when the
// adapter opens; the part is identified by the first flash operation that asks, once per handle:
// a mapped window (or, on type 68, a recorded usable size) marks it done.
#include "adapters/module0/gavra_flash.h"

#include <cstring>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/link_eeprom_flash_i.h"
#include "src/strings/flash_names.h"

namespace {

// Debug mask passed with every trace message this file prints.
constexpr uint32_t kDebugFlash = 0x10200u;
constexpr uint32_t kKilobyte = 1024;
// Size limits in bytes: the EEPROM code shifts the 64 KiB base, and 128 KiB is taken off a limit
// of 256 KiB or more when the full-size bit is clear.
constexpr uint32_t kSizeLimitBase = 64 * kKilobyte;
constexpr uint32_t kSizeLimitTaken = 128 * kKilobyte;
constexpr uint32_t kSizeLimitTakenFrom = 256 * kKilobyte;
// Size assumed for the protected shared part, and recorded for any part found from the opcode
// register's sector-erase byte.
constexpr uint32_t kSharedFlashSize = 512 * kKilobyte;
// Size recorded for the part found by the protected-flash trial.
constexpr uint32_t kTrialFlashSize = 1024 * kKilobyte;
// The chipset region register holds the first sector in bits 0-12 and the last sector in bits
// 16-28, each counted in 4 KiB sectors.
constexpr uint32_t kChipsetSectorBytes = 4096;
constexpr uint32_t kRegionFieldMask = 0x1FFF;
constexpr uint32_t kRegionLimitShift = 16;

// EEPROM words that limit the flash size.
constexpr uint32_t kWordFlashSize = 0x0F, kWordFlashSizeGvbo = 0x28, kWordFlashSizeGvxa = 0x11;
// When this bit is clear in the type's size word, 128 KiB is taken off limits of 256 KiB or more.
constexpr uint16_t kFullSizeBitGvti = 0x0020, kFullSizeBitGvbo = 0x0001;

// The controller's JEDEC register on type 68.
constexpr uint32_t kJedecMakerShift = 8, kJedecDeviceShift = 16, kJedecDeviceShiftBf = 24;
// For this maker byte the device byte is read from bits 24-31 of the JEDEC register instead of
// bits 16-23.
constexpr uint32_t kMakerBf = 0xBF;

// The opcode register.
constexpr uint32_t kOpcodeSectorShift = 8;
// Opcode register bit 16 marks 4 KiB sectors, and bit 18 marks a maker other than 0xBF.
constexpr uint32_t kOpcodeSmallSectors = 1u << 16;
constexpr uint32_t kOpcodeNotBf = 1u << 18;
constexpr uint32_t kSmallSector = 4096;

// Grant polls of the pre-access hook.
constexpr uint32_t kGrantPolls = 10000, kGrantPollUs = 100;

// Type 7's pin-level SPI sits in CTRL and CTRL_EXT.
constexpr uint32_t kCtrl = 0x00, kCtrlExt = 0x18;
// On type 7, clock and chip select sit in CTRL_EXT, while data out and data in sit in CTRL. Data
// in is bit 18, so the shift of 18 brings it down to bit 0.
constexpr uint32_t kGvamClock = 0x40, kGvamChipSelect = 0x80, kGvamDataOut = 0x80000, kGvamDataIn = 0x40000;
constexpr uint8_t kGvamDataInShift = 18;
constexpr uint32_t kGvamCtrlPinDirection = 1u << 22, kGvamCtrlPinEnable = 1u << 23;
constexpr uint32_t kGvamExtPins = (1u << 10) | (1u << 11), kGvamExtSpi = 1u << 4;

// The protected-flash trial of types 30 and 31.
constexpr uint32_t kTrialImageBytes = 4096, kTrialImageWords = 2048;
// Flash offsets written to zero before the trial and read back after each commit.
constexpr uint32_t kTrialProbe = 0x46, kTrialProbeHigh = 0x1046;
constexpr uint32_t kTrialWaitMs = 100, kCommitWaitMs = 200;
// EEPROM words the trial rewrites for each attempt. The restore pass skips them, so they keep the
// last attempt's values.
constexpr uint32_t kTrialWordSector = 0x11, kTrialWordSize = 0x12, kTrialWordOpcodes = 0x4A;
constexpr uint16_t kTrialSizeWord = 0x7E10;
constexpr uint16_t kTrialSizeWordSmallSectors = 1u << 2;
constexpr uint32_t kTrialFlagShift = 5;
// First 80 words of the trial image; the rest of the 4096-byte buffer stays 0xFF.
constexpr uint16_t kTrialImage[] = {
    0x8888, 0x8888, 0x8887, 0x0B30, 0xFFFF, 0x00AB, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x226B, 0x0000, 0x8086, 0x108B,
    0x8086, 0x9D5E, 0x0001, 0x2000, 0x7E14, 0x0000, 0x0000, 0x0008, 0x0000, 0x0700, 0x6CC9, 0x3150, 0x070E, 0x040B,
    0x0984, 0x0000, 0xC100, 0x0706, 0x1000, 0x0000, 0x0F04, 0xFFFF, 0x4D01, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0100, 0x4000, 0x0001, 0x4007, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x8000, 0x8000, 0x108D, 0x108F, 0x108E, 0x0000,
    0x0000, 0x0000, 0x00F0, 0x0EC0, 0x6000, 0x0000, 0xE000, 0x0000, 0x0701, 0x000C};
// Guarantees the memcpy into the trial buffer copies exactly 80 words (160 bytes).
static_assert(sizeof(kTrialImage) / sizeof(kTrialImage[0]) == 0x50, "the trial image's first 80 words");

// One opcode and sector configuration tried by _AdlGavraFillAndCommitShadowRam. FlashId is
// recorded when that attempt's probe succeeds.
struct TrialAttempt {
  uint8_t ChipErase, SectorErase;
  uint32_t SectorSize;
  uint8_t Flag;
  uint16_t FlashId;
};
// Tried in order, and the first success wins. A 4096 sector size sets the small-sector bits; the
// 256 row sets neither.
constexpr TrialAttempt kTrialAttempts[] = {
    {0x60, 0x20, 4096, 0, 0xBF86},
    {0xC7, 0xD7, 4096, 1, 0x9D86},
    {0x00, 0xDB, 256, 1, 0x2086},
};

// Configured IDs (opcode register bits 0-7) and IDs by sector opcode (bits 8-15), each table
// closed by a row of ID 0.
struct OpcodeId {
  // Opcode matched: bits 0-7 of the opcode register for kConfiguredIds, bits 8-15 for
  // kRegisterIds.
  uint8_t Opcode;
  uint16_t FlashId;
};
// Only the first kConfiguredIdRows rows are searched. An opcode that matches no row leaves ID 0.
constexpr OpcodeId kConfiguredIds[] = {{0x62, 0x1F86}, {0x60, 0xBF86}, {0xC7, 0x9D86}, {0x00, 0x2086}, {0, 0}};
// Searched until the closing row whose FlashId is 0.
constexpr OpcodeId kRegisterIds[] = {{0x20, 0xBF00}, {0xD7, 0x9D00}, {0xDB, 0x2000}, {0, 0}};
// The four listed rows of kConfiguredIds, without its closing row.
constexpr uint32_t kConfiguredIdRows = 4;

// Register write whose status is dropped; callers read back where it matters.
void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }
// EEPROM word read whose status is dropped. Value starts at 0, so a read that stores nothing
// yields 0.
uint16_t Word(AdlAdapterHandle *Handle, uint32_t Offset) {
  uint16_t Value = 0;
  (void)AdlReadEeprom16(Handle, Offset, &Value);
  return Value;
}

// True when the hardware layer's NVM is not flash-backed. In that case types GVLA and GVME report
// no flash.
bool IsWithoutNvmFlash(AdlAdapterHandle *Handle) { return _AdlGavraHw(Handle)->nvm.type != GAVRA_NVM_TYPE_FLASH; }

// Marks the handle as having no flash part. The window address and mapping are left as they are.
void SetNoFlash(AdlFlashInfo &Info) {
  Info.FlashSize = 0;
  Info.PhysicalFlashSize = 0;
  Info.FlashId = ADL_GAVRA_FLASH_ID_NONE;
  Info.PartId = ADL_GAVRA_FLASH_ID_NONE;
}

// Records the table's row for Id (the generic row when it is not listed) with Size.
void RecordPart(AdlAdapterHandle *Handle, uint16_t Id, uint32_t Size) {
  // A copy is passed to the lookup, so the ID stored below is the caller's value whatever the
  // lookup does to its argument.
  uint16_t Looked = Id;
  const AdlFlashPartRow *Row = nullptr;
  (void)AdlLookupFlashPart(&Looked, &Row);
  (void)_AdlSetFlashPartInfo(Handle, Row, Size);
  // Set after _AdlSetFlashPartInfo, so both fields hold Id even when the row is the generic one.
  Handle->FlashInfo.FlashId = Id;
  Handle->FlashInfo.PartId = Id;
}

// Maps Length bytes at the recorded window address. A zero length or a failed map returns false
// and leaves FlashBarMapping unchanged.
bool MapWindow(AdlAdapterHandle *Handle, uint32_t Length) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  uint64_t Virtual = 0;
  uint32_t Mapped = Length;
  if (Length == 0 || AdlOsMapPhysicalMemory(&Virtual, Info.FlashBarPhysicalAddress, &Mapped) != ADL_SUCCESS) return false;
  Info.FlashBarMapping = reinterpret_cast<void *>(static_cast<uintptr_t>(Virtual));
  return true;
}

// No-op when nothing is mapped. Clearing the pointer makes IdentificationDone treat the handle as
// not identified again. Length must match the mapped length.
void UnmapWindow(AdlAdapterHandle *Handle, uint32_t Length) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  if (Info.FlashBarMapping == nullptr) return;
  (void)AdlOsUnmapPhysicalMemory(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Info.FlashBarMapping)),
                                 Info.FlashBarPhysicalAddress, Length);
  Info.FlashBarMapping = nullptr;
}

// The chipset LAN's flash is the GbE region of the platform flash, reached through the chipset's
// flash controller whose registers the window holds.
AdlStatus IdentifyChipsetFlash(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  // No chipset window address was recorded, so there is no GbE region to size.
  if (Info.FlashBarPhysicalAddress == 0) return _AdlGavraFlashAbsent();
  uint64_t Virtual = 0;
  uint32_t Length = ADL_GAVRA_CHIPSET_FLASH_SPACE;
  const AdlStatus Mapped = AdlOsMapPhysicalMemory(&Virtual, Info.FlashBarPhysicalAddress, &Length);
  if (Mapped != ADL_SUCCESS) return Mapped;
  Info.FlashBarMapping = reinterpret_cast<void *>(static_cast<uintptr_t>(Virtual));
  // The hardware layer's flash register accesses go through this base.
  _AdlGavraHw(Handle)->flash_reg_base = Virtual;
  const uint32_t Region = gavra_read_flash_reg32(Handle, Virtual, 0);
  // For example, first sector 0x001 and last 0x003 give 3 sectors, so FlashSize is 3 × 4096 =
  // 12288 bytes.
  const uint32_t Sectors = ((Region >> kRegionLimitShift) & kRegionFieldMask) - (Region & kRegionFieldMask) + 1;
  // The mapping is kept, so later calls find FlashBarMapping set and skip identification.
  Info.FlashSize = Sectors * kChipsetSectorBytes;
  Info.PhysicalFlashSize = Info.FlashSize;
  Info.FlashId = ADL_GAVRA_FLASH_ID_CHIPSET;
  Info.PartId = ADL_GAVRA_FLASH_ID_NONE;
  return ADL_SUCCESS;
}

// The flash-backed NVM of types 30 and 31 shares its part with the firmware; when the serial
// detection cannot read it, the configuration tells (or the trial finds) which part it is.
void IdentifySharedFlash(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  // With the configured bit set, the part is unprotected and identified either from the configured
  // opcode (valid EEPROM) or by the trial (invalid EEPROM).
  if (_AdlGavraReadMac32(Handle, GAVRA_EECD) & ADL_GAVRA_EECD_FLASH_CONFIGURED) {
    Info.Unprotect = 1;
    _AdlUnprotectSerialFlash(Handle);
    if (_AdlGavraIsEepromValid(Handle)) (void)_AdlGavraGetConfiguredMorwenFlashIdAndSize(Handle);
    else (void)_AdlGavraGetMorwenFlashIdAndSize(Handle);
    return;
  }
  AdlDebugPrint(kDebugFlash, "%s", "Shared and protected flash. Reading configuration data from register set\n");
  // Protected case: the size is taken as 512 KiB and FlashSize stays 0. The register lookup below
  // may replace FlashId through RecordPart.
  Info.FlashId = ADL_GAVRA_FLASH_ID_SHARED;
  Info.PhysicalFlashSize = kSharedFlashSize;
  Info.PartSize = kSharedFlashSize;
  Info.FlashSize = 0;
  Info.PartKnown = 0;
  (void)_AdlGavraGetMorwenFlashIdFromRegisters(Handle);
  uint32_t Words = 0;
  (void)AdlGetEepromSize(Handle, &Words);
  AdlDebugPrint(kDebugFlash, "%s", "Validating and correcting EEPROM checksum\n");
  (void)gavra_validate_nvm_checksum(_AdlGavraHw(Handle));
}

// Step 7: the part behind the window or the pins; answers the size found.
uint32_t IdentifyPart(AdlAdapterHandle *Handle, uint32_t Type) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  // GVLA and GVME share their part with the firmware and fall back to IdentifySharedFlash.
  const bool Shared = (Type == ADL_GAVRA_GVLA || Type == ADL_GAVRA_GVME);
  if (Type == ADL_GAVRA_GVAM || Type >= ADL_GAVRA_GVBE) {
    AdlStatus Status = ADL_SUCCESS;
    // GVXA and later in programming mode 0 use their own identification; every other type in this
    // branch uses the generic serial detection.
    if (Type >= ADL_GAVRA_GVXA && AdlGetFlashProgrammingMode(Handle) == 0) Status = _AdlgvxaIdentifyFlash(Handle);
    else Status = _AdlDetectSerialFlash(Handle);
    // On GVWULAN a failed serial detection falls back to the generic ID-and-size query, which
    // fills the fields only when it succeeds.
    if (Status != ADL_SUCCESS && Type == ADL_GAVRA_GVWULAN) {
      uint32_t Size = 0;
      uint16_t Id = 0;
      if (_AdlGetFlashIdAndSize(Handle, &Size, &Id) == ADL_SUCCESS) {
        Info.FlashId = Id;
        Info.PhysicalFlashSize = Size;
      }
    }
    // Once a part is detected, GVNI and later get its erase opcodes in the opcode register.
    if (Status == ADL_SUCCESS && Type >= ADL_GAVRA_GVNI) _AdlGavraSetFlashOpcodesInRegisterSet(Handle);
    // A shared part that was detected but has an invalid EEPROM still needs the opcodes written,
    // since nothing else configures them.
    if (Shared) {
      if (Status != ADL_SUCCESS) IdentifySharedFlash(Handle);
      else if (!_AdlGavraIsEepromValid(Handle)) _AdlGavraSetFlashOpcodesInRegisterSet(Handle);
    }
  } else {
    // Types outside the serial branch take the generic query's ID and size as they are, even on
    // failure.
    uint32_t Size = 0;
    uint16_t Id = 0;
    (void)_AdlGetFlashIdAndSize(Handle, &Size, &Id);
    Info.FlashId = Id;
    Info.PhysicalFlashSize = Size;
  }
  // Whichever path ran, the answer is the recorded physical size; it stays 0 when nothing set it.
  return Info.PhysicalFlashSize;
}

// A live mapping means identification already ran. GVXA unmaps at the end of identification, so
// there a nonzero FlashSize marks it done, except in programming mode 2.
bool IdentificationDone(AdlAdapterHandle *Handle, uint32_t Type) {
  const AdlFlashInfo &Info = Handle->FlashInfo;
  if (Info.FlashBarMapping != nullptr) return true;
  return Type == ADL_GAVRA_GVXA && AdlGetFlashProgrammingMode(Handle) != 2 && Info.FlashSize != 0;
}

// Type 7 drives the part through CTRL and CTRL_EXT; the others hold the flash access register
// while the firmware grants it.
void PreAccess(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  const uint32_t Port = Info.SpiControlRegister;
  // The GVAM order: chip select set and clock low, data out low, then the CTRL pins enabled and
  // direction cleared, and only then the CTRL_EXT pins and SPI function turned on.
  if (_AdlGavraType(Handle) == ADL_GAVRA_GVAM) {
    Write(Handle, Port, (_AdlGavraReadMac32(Handle, Port) | kGvamChipSelect) & ~(kGvamClock));
    Write(Handle, kCtrl, _AdlGavraReadMac32(Handle, kCtrl) & ~kGvamDataOut);
    Write(Handle, kCtrl, (_AdlGavraReadMac32(Handle, kCtrl) & ~kGvamCtrlPinDirection) | kGvamCtrlPinEnable);
    Write(Handle, kCtrlExt, _AdlGavraReadMac32(Handle, kCtrlExt) | kGvamExtPins);
    Write(Handle, kCtrlExt, _AdlGavraReadMac32(Handle, kCtrlExt) | kGvamExtSpi);
    return;
  }
  // The others request the flash access register, then poll for the firmware's grant.
  Write(Handle, Port, _AdlGavraReadMac32(Handle, Port) | ADL_GAVRA_FLA_REQUEST);
  bool Granted = false;
  // At most 10000 polls 100 µs apart, about one second, before giving up on the grant.
  for (uint32_t Poll = 0; Poll < kGrantPolls && !Granted; ++Poll) {
    Granted = (_AdlGavraReadMac32(Handle, Port) & ADL_GAVRA_FLA_GRANT) != 0;
    if (!Granted) (void)AdlOsDelayMicroseconds(kGrantPollUs);
  }
  // Chip select set and clock and data out cleared, whether or not the grant arrived.
  const uint32_t Value =
      (_AdlGavraReadMac32(Handle, Port) | ADL_GAVRA_FLA_CHIP_SELECT) & ~(ADL_GAVRA_FLA_DATA_OUT | ADL_GAVRA_FLA_CLOCK);
  Write(Handle, Port, Value);
  // Without the grant the firmware drives the part: chip select stays high (the frame code's
  // chip-select changes then move no bit) so that nothing of ours reaches it.
  if (!Granted) Info.SpiChipSelectMask = 0;
}

// Undoes PreAccess. On GVAM the SPI function is turned off before the CTRL pin enable and the
// CTRL_EXT pins, the reverse of PreAccess.
void PostAccess(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  const uint32_t Port = Info.SpiControlRegister;
  if (_AdlGavraType(Handle) == ADL_GAVRA_GVAM) {
    Write(Handle, Port, (_AdlGavraReadMac32(Handle, Port) | kGvamChipSelect) & ~kGvamClock);
    Write(Handle, kCtrl, _AdlGavraReadMac32(Handle, kCtrl) & ~kGvamDataOut);
    Write(Handle, kCtrlExt, _AdlGavraReadMac32(Handle, kCtrlExt) & ~kGvamExtSpi);
    Write(Handle, kCtrl, _AdlGavraReadMac32(Handle, kCtrl) & ~kGvamCtrlPinEnable);
    Write(Handle, kCtrlExt, _AdlGavraReadMac32(Handle, kCtrlExt) & ~kGvamExtPins);
    return;
  }
  // Restores the chip-select mask PreAccess may have zeroed, so the next access starts from the
  // full mask, then drops the request.
  Info.SpiChipSelectMask = ADL_GAVRA_FLA_CHIP_SELECT;
  Write(Handle, Port, _AdlGavraReadMac32(Handle, Port) & ~ADL_GAVRA_FLA_REQUEST);
}

}  // namespace

AdlStatus _AdlGavraFlashAbsent(void) { return _AdlGavraError(ADL_GAVRA_ERROR_FLASH_ABSENT, "Flash does not exist"); }
AdlStatus _AdlGavraFlashUnknown(void) {
  return AdlMakeStatus(ADL_SEVERITY_NOTICE, ADL_MODULE, ADL_GAVRA_NOTICE_FLASH_UNKNOWN, "Flash ID is unknown");
}
AdlStatus _AdlGavraFlashWriteFailed(void) { return _AdlGavraError(ADL_GAVRA_ERROR_FLASH_ACCESS, "Flash write failed"); }
AdlStatus _AdlGavraFlashReadFailed(void) { return _AdlGavraError(ADL_GAVRA_ERROR_FLASH_ACCESS, "Flash read failed"); }
AdlStatus _AdlGavraFlashImageBad(void) { return _AdlGavraError(ADL_GAVRA_ERROR_FLASH_IMAGE, "Flash image is bad"); }

// A failed name lookup is answered as is. A known name whose part has no row answers the
// notice-level unknown status rather than an error.
AdlStatus _AdlGavraFlashIdStatus(uint16_t FlashId) {
  const AdlStatus Status = AdlLookupFlashName(FlashId, nullptr);
  if (Status != ADL_SUCCESS) return Status;
  uint16_t Id = FlashId;
  const AdlFlashPartRow *Row = nullptr;
  return AdlLookupFlashPart(&Id, &Row) ? ADL_SUCCESS : _AdlGavraFlashUnknown();
}

AdlStatus _AdlGavraGetFlashBarAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  const uint32_t Type = _AdlGavraType(Handle);
  AdlFlashInfo &Info = Handle->FlashInfo;
  // BAR 1 is the default window; the type branches below may replace or clear it.
  uint64_t Window = AdlGetDeviceBarAddress(Device, 1, ADL_BAR_TYPE_MEMORY);
  if (Type >= ADL_GAVRA_GVXA) {
    Window = 0;
    const uint32_t Jedec = _AdlGavraReadMac32(Handle, ADL_GAVRA_FLASH_JEDEC_GVXA);
    // An all-ones low byte or all-ones upper 24 bits means no part answered. For example,
    // 0x1234EF00 gives maker 0xEF and device 0x34, so ID 0xEF34, while 0x4125BF00 gives maker 0xBF
    // and device 0x41, so ID 0xBF41.
    if ((Jedec & 0xFF) == 0xFF || (Jedec >> 8) == 0xFFFFFF) {
      Info.FlashId = ADL_GAVRA_FLASH_ID_NONE;
    } else {
      const uint32_t Maker = (Jedec >> kJedecMakerShift) & 0xFF;
      const uint32_t DeviceByte = (Jedec >> (Maker == kMakerBf ? kJedecDeviceShiftBf : kJedecDeviceShift)) & 0xFF;
      Info.FlashId = static_cast<uint16_t>(Maker << 8 | DeviceByte);
      // A window inside register space is used only when the attached bits are set. Otherwise the
      // ID stays recorded but there is no window.
      if (_AdlGavraReadMac32(Handle, ADL_GAVRA_FLASH_ATTACHED) & ADL_GAVRA_FLASH_ATTACHED_BITS)
        Window = Handle->RegisterBasePhysical + ADL_GAVRA_FLASH_WINDOW_OFFSET;
      else
        AdlDebugPrint(kDebugFlash, "%s", "Flash does not exist\n");
    }
  } else if ((Type >= ADL_GAVRA_GVNI && Type <= ADL_GAVRA_VF) || Type == ADL_GAVRA_GVME) {
    // For these types the BAR 1 window counts only when BAR 2 is also present.
    if (AdlGetDeviceBarAddress(Device, 2, ADL_BAR_TYPE_MEMORY) == 0) Window = 0;
  } else if (Type >= ADL_GAVRA_GVTI && Type <= ADL_GAVRA_GVBU) {
    // GVTI reads its own attached register; the others in this range share one. The window exists
    // only when the attached bits are set.
    const uint32_t Attached =
        _AdlGavraReadMac32(Handle, Type == ADL_GAVRA_GVTI ? ADL_GAVRA_FLASH_ATTACHED_GVTI : ADL_GAVRA_FLASH_ATTACHED);
    Window = 0;
    if (Attached & ADL_GAVRA_FLASH_ATTACHED_BITS) Window = Handle->RegisterBasePhysical + ADL_GAVRA_FLASH_WINDOW_OFFSET;
    else AdlDebugPrint(kDebugFlash, "%s", "Flash does not exist\n");
  }
  // Recorded even when zero; AdlGavraMapAndIdFlash later reads this to decide whether a window
  // exists.
  Info.FlashBarPhysicalAddress = Window;
  return Window != 0 ? ADL_SUCCESS : _AdlGavraFlashAbsent();
}

AdlStatus AdlGavraMapAndIdFlash(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  AdlFlashInfo &Info = Handle->FlashInfo;
  AdlDebugPrint(kDebugFlash, "Entering AdlGavraMapAndIdFlash, MacType: %x\n", Type);
  // GVBU, or a handle opened without ADL_INIT_FLASH, always reports no flash, on every call.
  if (Type == ADL_GAVRA_GVBU || (Handle->InitFlags & ADL_INIT_FLASH) == 0) {
    SetNoFlash(Info);
    return _AdlGavraFlashAbsent();
  }
  if (IdentificationDone(Handle, Type)) return ADL_SUCCESS;
  // GVXA in programming mode 2 has no usable part. Success is returned, but the ID is the none
  // value.
  if (Type == ADL_GAVRA_GVXA && AdlGetFlashProgrammingMode(Handle) == 2) {
    SetNoFlash(Info);
    return ADL_SUCCESS;
  }
  // These shared types without flash-backed NVM record ID 0 rather than the none value.
  if ((Type == ADL_GAVRA_GVLA || Type == ADL_GAVRA_GVME) && IsWithoutNvmFlash(Handle)) {
    Info.FlashSize = 0;
    Info.PhysicalFlashSize = 0;
    Info.FlashId = 0;
    return ADL_SUCCESS;
  }
  if (_AdlGavraIsChipsetLan(Type)) return IdentifyChipsetFlash(Handle);
  const bool Window = Info.FlashBarPhysicalAddress != 0;
  // Only GVXA may go on without a window, since it is identified through registers.
  if (!Window && Type != ADL_GAVRA_GVXA) return _AdlGavraFlashAbsent();
  // A short mapping is enough for identification. It is replaced below by one of the usable size.
  if (Window && !MapWindow(Handle, ADL_GAVRA_FLASH_ID_MAPPING)) return _AdlGavraFlashAbsent();

  const uint32_t Found = IdentifyPart(Handle, Type);
  Info.PartSize = Found;
  if (Window) {
    AdlDebugPrint(kDebugFlash, "Flash ID: %04X Size: %08X\n", Info.FlashId, Found);
    UnmapWindow(Handle, ADL_GAVRA_FLASH_ID_MAPPING);
  }
  // The EEPROM limit can shrink the usable size; the shared types skip it. For example, a 1 MiB
  // part with a 384 KiB limit yields FlashSize 384 KiB and PhysicalFlashSize 1 MiB.
  uint32_t Usable = Found;
  if (Type != ADL_GAVRA_GVLA && Type != ADL_GAVRA_GVME) {
    const uint32_t Limit = _AdlGavraGetEepromFlashSizeLimit(Handle);
    if (Limit < Found) {
      AdlDebugPrint(kDebugFlash, "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
                    static_cast<int>(Limit));
      Usable = Limit;
    }
  }
  Info.PhysicalFlashSize = Found;
  // Remaps with the usable size. A failed map leaves FlashBarMapping null, so the next call
  // identifies again.
  if (Window) (void)MapWindow(Handle, Usable);
  Info.FlashSize = Usable;
  // GVTI gets one byte read from offset 0 right after mapping; the value is only printed.
  if (Type == ADL_GAVRA_GVTI) {
    uint8_t First = 0;
    (void)AdlReadFlash8(Handle, 0, &First);
    AdlDebugPrint(kDebugFlash, "Workaround for first FLASH read: value 0x%02X (0x%08x)\n", First, 0u);
  }
  // GVXA installs its register-based operations, drops the window and reports the whole physical
  // size. A nonzero size is what IdentificationDone then checks.
  if (Type == ADL_GAVRA_GVXA) {
    (void)_AdlgvxaInstallFlashOperations(Handle);
    UnmapWindow(Handle, Usable);
    Info.FlashSize = Info.PhysicalFlashSize;
  }
  return ADL_SUCCESS;
}

uint32_t _AdlGavraGetEepromFlashSizeLimit(AdlAdapterHandle *Handle) {
  // An invalid EEPROM limits the part to 64 KiB.
  if (!_AdlGavraIsEepromValid(Handle)) return kSizeLimitBase;
  const uint32_t Type = _AdlGavraType(Handle);
  uint32_t Code = 0;
  if (Type == ADL_GAVRA_GVBO) {
    Code = (Word(Handle, kWordFlashSizeGvbo) >> 1) & 0x7;
  } else if (Type < ADL_GAVRA_GVJO) {
    Code = (Word(Handle, kWordFlashSize) >> 9) & 0x3;
  } else if (Type < ADL_GAVRA_GVXA) {
    Code = (Word(Handle, kWordFlashSize) >> 8) & 0x7;
  } else {
    // On GVXA and later, codes 0-2 all mean the 64 KiB base.
    Code = Word(Handle, kWordFlashSizeGvxa) & 0x7;
    if (Code <= 2) Code = 0;
  }
  // For example, code 2 gives 64 KiB << 2 = 256 KiB. On GVTI and later, with the full-size bit
  // clear, that becomes 256 − 128 = 128 KiB.
  uint32_t Limit = kSizeLimitBase << Code;
  if (Type >= ADL_GAVRA_GVTI) {
    const bool Full = Type == ADL_GAVRA_GVTI ? (Word(Handle, kWordFlashSize) & kFullSizeBitGvti) != 0
                                              : (Word(Handle, kWordFlashSizeGvbo) & kFullSizeBitGvbo) != 0;
    if (!Full && Limit >= kSizeLimitTakenFrom) Limit -= kSizeLimitTaken;
  }
  return Limit;
}

void _AdlGavraSetFlashOpcodesInRegisterSet(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  const AdlFlashInfo &Info = Handle->FlashInfo;
  // Sector-erase opcode in bits 8-15, chip-erase in bits 0-7. For example, 0x20 and 0x60 give
  // 0x2060, which becomes 0x12060 with 4 KiB sectors and 0x52060 when the maker is not 0xBF.
  uint32_t Value = static_cast<uint32_t>(Info.SectorEraseOpcode) << kOpcodeSectorShift | Info.ChipEraseOpcode;
  if (Type == ADL_GAVRA_GVLA || Type == ADL_GAVRA_GVME) {
    if (Info.SectorSize == kSmallSector) Value |= kOpcodeSmallSectors;
    if ((Info.PartId >> 8) != kMakerBf) Value |= kOpcodeNotBf;
  } else if (Type < ADL_GAVRA_GVNI) {
    return;
  }
  Write(Handle, ADL_GAVRA_FLASH_OPCODES, Value);
  AdlDebugPrint(kDebugFlash, "Wrote 0x%08X to FLOP offset 0x%08X register\n", Value, ADL_GAVRA_FLASH_OPCODES);
}

AdlStatus _AdlGavraGetConfiguredMorwenFlashIdAndSize(AdlAdapterHandle *Handle) {
  const uint32_t Code =
      (_AdlGavraReadMac32(Handle, GAVRA_EECD) >> ADL_GAVRA_EECD_FLASH_SIZE_SHIFT) & ADL_GAVRA_EECD_FLASH_SIZE_MASK;
  // Code 0 gives 128 and each step doubles it; for example, code 3 gives 1024.
  const uint32_t Size = 128u << Code;
  const uint8_t Opcode = static_cast<uint8_t>(_AdlGavraReadMac32(Handle, ADL_GAVRA_FLASH_OPCODES));
  uint16_t Id = 0;
  // The loop does not break, so a later match would override an earlier one. The listed opcodes
  // are distinct.
  for (uint32_t Row = 0; Row < kConfiguredIdRows; ++Row)
    if (kConfiguredIds[Row].Opcode == Opcode) Id = kConfiguredIds[Row].FlashId;
  RecordPart(Handle, Id, Size);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetMorwenFlashIdFromRegisters(AdlAdapterHandle *Handle) {
  const uint8_t Opcode =
      static_cast<uint8_t>(_AdlGavraReadMac32(Handle, ADL_GAVRA_FLASH_OPCODES) >> kOpcodeSectorShift);
  for (const OpcodeId *Row = kRegisterIds; Row->FlashId != 0; ++Row) {
    if (Row->Opcode == Opcode) {
      RecordPart(Handle, Row->FlashId, kSharedFlashSize);
      return ADL_SUCCESS;
    }
  }
  return _AdlGavraFlashUnknown();
}

AdlStatus _AdlGavraFillAndCommitShadowRam(AdlAdapterHandle *Handle, uint8_t ChipErase, uint8_t SectorErase,
                                          uint32_t SectorSize, uint8_t Flag) {
  const bool Small = SectorSize == kSmallSector;
  // The flag goes to bit 18. For example, the first attempt writes 0x12060 here, and EEPROM words
  // 0x2000, 0x7E14 and 0x6000. The third attempt writes 0x4DB00, and words 0xDB00, 0x7E10 and
  // 0x0020.
  Write(Handle, ADL_GAVRA_FLASH_OPCODES,
        static_cast<uint32_t>(Flag) << 18 | (Small ? kOpcodeSmallSectors : 0) |
            static_cast<uint32_t>(SectorErase) << kOpcodeSectorShift | ChipErase);
  (void)AdlWriteEeprom16(Handle, kTrialWordSector, static_cast<uint16_t>(SectorErase << 8));
  (void)AdlWriteEeprom16(Handle, kTrialWordSize, static_cast<uint16_t>(kTrialSizeWord | (Small ? kTrialSizeWordSmallSectors : 0)));
  (void)AdlWriteEeprom16(Handle, kTrialWordOpcodes, static_cast<uint16_t>(ChipErase << 8 | Flag << kTrialFlagShift));
  // The commit loads the words just written. The 200 ms wait comes before the probe bytes are
  // read.
  Write(Handle, GAVRA_EECD, _AdlGavraReadMac32(Handle, GAVRA_EECD) | ADL_GAVRA_EECD_FLASH_COMMIT);
  (void)AdlOsDelayMilliseconds(kCommitWaitMs);
  uint8_t Low = 0, High = 0;
  (void)AdlReadFlash8(Handle, kTrialProbe, &Low);
  (void)AdlReadFlash8(Handle, kTrialProbeHigh, &High);
  // Success when either probe byte reads 0xFF after the commit.
  return Low == 0xFF || High == 0xFF ? ADL_SUCCESS : _AdlGavraFlashUnknown();
}

// The trial writes a test image into the NVM; the adapter's own words are read first and put
// back (and committed) afterwards, so that only the words the trial is meant to set (the part's
// opcodes and size) stay changed.
AdlStatus _AdlGavraGetMorwenFlashIdAndSize(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  // Two 4096-byte buffers: the trial image, and the adapter's saved words.
  auto *Image = static_cast<uint16_t *>(AdlOsAllocateMemory(kTrialImageBytes, __FILE__, __LINE__));
  auto *Kept = static_cast<uint16_t *>(AdlOsAllocateMemory(kTrialImageBytes, __FILE__, __LINE__));
  if (Image == nullptr || Kept == nullptr) {
    AdlOsFreeMemory(Image, __FILE__, __LINE__);
    AdlOsFreeMemory(Kept, __FILE__, __LINE__);
    return _AdlGavraError(ADL_GAVRA_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
  }
  // The buffer is filled with 0xFF first, so words past the 80-word table are 0xFFFF.
  std::memset(Image, 0xFF, kTrialImageBytes);
  std::memcpy(Image, kTrialImage, sizeof(kTrialImage));
  uint32_t Words = 0;
  (void)AdlGetEepromSize(Handle, &Words);
  // At most 2048 words are saved and restored; the image is written for all 2048 words regardless.
  if (Words > kTrialImageWords) Words = kTrialImageWords;
  for (uint32_t W = 0; W < Words; ++W) Kept[W] = Word(Handle, W);

  // The sector bit is cleared, then both probe offsets are written with zero, 100 ms apart, before
  // the image goes in.
  Write(Handle, GAVRA_EECD, _AdlGavraReadMac32(Handle, GAVRA_EECD) & ~ADL_GAVRA_EECD_FLASH_SECTOR);
  (void)AdlEnableFlashWrites(Handle);
  (void)AdlWriteFlash8(Handle, kTrialProbe, 0);
  (void)AdlOsDelayMilliseconds(kTrialWaitMs);
  (void)AdlWriteFlash8(Handle, kTrialProbeHigh, 0);
  (void)AdlDisableFlashWrites(Handle);
  (void)AdlOsDelayMilliseconds(kTrialWaitMs);
  for (uint32_t W = 0; W < kTrialImageWords; ++W) (void)AdlWriteEeprom16(Handle, W, Image[W]);

  AdlStatus Status = _AdlGavraFlashUnknown();
  uint16_t Id = ADL_GAVRA_FLASH_ID_NONE;
  for (const TrialAttempt &Attempt : kTrialAttempts) {
    Status = _AdlGavraFillAndCommitShadowRam(Handle, Attempt.ChipErase, Attempt.SectorErase, Attempt.SectorSize,
                                             Attempt.Flag);
    if (Status == ADL_SUCCESS) {
      Id = Attempt.FlashId;
      break;
    }
  }
  // Only words that differ from the image are rewritten. The three trial words keep the last
  // attempt's values.
  for (uint32_t W = 0; W < Words; ++W) {
    if (W == kTrialWordSector || W == kTrialWordSize || W == kTrialWordOpcodes) continue;
    if (Kept[W] != Image[W]) (void)AdlWriteEeprom16(Handle, W, Kept[W]);
  }
  // This commit makes the restored words take effect whether or not any attempt succeeded.
  Write(Handle, GAVRA_EECD, _AdlGavraReadMac32(Handle, GAVRA_EECD) | ADL_GAVRA_EECD_FLASH_COMMIT);
  (void)AdlOsDelayMilliseconds(kCommitWaitMs);
  AdlOsFreeMemory(Image, __FILE__, __LINE__);
  AdlOsFreeMemory(Kept, __FILE__, __LINE__);
  // On failure the ID becomes the none value and the size 0, and the last attempt's unknown status
  // is returned.
  if (Status != ADL_SUCCESS) {
    Info.FlashId = ADL_GAVRA_FLASH_ID_NONE;
    Info.PhysicalFlashSize = 0;
    return Status;
  }
  RecordPart(Handle, Id, kTrialFlashSize);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetupSpiPins(AdlAdapterHandle *Handle) {
  AdlFlashInfo &Info = Handle->FlashInfo;
  // Every field is reset and both hooks are installed for every type, then set from the type's pin
  // layout.
  Info.SpiControlRegister = 0;
  Info.SpiClockMask = 0;
  Info.SpiChipSelectMask = 0;
  Info.SpiDataRegister = 0;
  Info.SpiDataOutMask = 0;
  Info.SpiDataInMask = 0;
  Info.SpiDataInShift = 0;
  Info.PreAccessHook = PreAccess;
  Info.PostAccessHook = PostAccess;
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type == ADL_GAVRA_GVAM) {
    Info.SpiControlRegister = kCtrlExt;
    Info.SpiClockMask = kGvamClock;
    Info.SpiChipSelectMask = kGvamChipSelect;
    Info.SpiDataRegister = kCtrl;
    Info.SpiDataOutMask = kGvamDataOut;
    Info.SpiDataInMask = kGvamDataIn;
    Info.SpiDataInShift = kGvamDataInShift;
    return ADL_SUCCESS;
  }
  // GVXA has its own flash access register; the other types share one. Clock, chip select and both
  // data pins all sit in that single register.
  const uint32_t Port = Type == ADL_GAVRA_GVXA ? ADL_GAVRA_FLASH_ACCESS_GVXA : ADL_GAVRA_FLASH_ACCESS;
  Info.SpiControlRegister = Port;
  Info.SpiClockMask = ADL_GAVRA_FLA_CLOCK;
  Info.SpiChipSelectMask = ADL_GAVRA_FLA_CHIP_SELECT;
  Info.SpiDataRegister = Port;
  Info.SpiDataOutMask = ADL_GAVRA_FLA_DATA_OUT;
  Info.SpiDataInMask = ADL_GAVRA_FLA_DATA_IN;
  Info.SpiDataInShift = ADL_GAVRA_FLA_DATA_IN_SHIFT;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *Virtual, uint64_t *Physical) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Virtual == nullptr) return ADL_INVALID_PARAMETER;
  (void)AdlGavraMapAndIdFlash(Handle);
  const AdlFlashInfo &Info = Handle->FlashInfo;
  // Answers absent unless there is an ID, a window address and a live mapping.
  if (Info.FlashId == 0 || Info.FlashBarPhysicalAddress == 0 || Info.FlashBarMapping == nullptr)
    return _AdlGavraFlashAbsent();
  *Virtual = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Info.FlashBarMapping));
  if (Physical != nullptr) *Physical = Info.FlashBarPhysicalAddress;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetFlashInfo(AdlAdapterHandle *Handle, AdlFlashInfo *FlashInfo) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (FlashInfo == nullptr) return ADL_INVALID_PARAMETER;
  (void)AdlGavraMapAndIdFlash(Handle);
  *FlashInfo = Handle->FlashInfo;
  return _AdlGavraFlashIdStatus(Handle->FlashInfo.FlashId);
}

AdlStatus _AdlGavraGetFlashSize(AdlAdapterHandle *Handle, uint32_t *Size) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  (void)AdlGavraMapAndIdFlash(Handle);
  *Size = Handle->FlashInfo.FlashSize;
  return _AdlGavraFlashIdStatus(Handle->FlashInfo.FlashId);
}

AdlStatus _AdlGavraGetFlashId(AdlAdapterHandle *Handle, uint16_t *FlashId) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (FlashId == nullptr) return ADL_INVALID_PARAMETER;
  (void)AdlGavraMapAndIdFlash(Handle);
  *FlashId = Handle->FlashInfo.FlashId;
  return _AdlGavraFlashIdStatus(Handle->FlashInfo.FlashId);
}

uint32_t _AdlGavraGetFlashProgrammingMode(AdlAdapterHandle *Handle) {
  // Mode 2 when the commit bit is clear. Otherwise mode 1 when the programming bit is clear, and
  // mode 0 when it is set.
  if ((_AdlGavraReadMac32(Handle, GAVRA_EECD) & ADL_GAVRA_EECD_FLASH_COMMIT) == 0) return 2;
  return (_AdlGavraReadMac32(Handle, ADL_GAVRA_FLASH_ACCESS) & ADL_GAVRA_FLA_PROGRAMMING) == 0 ? 1 : 0;
}

AdlStatus _AdlGavraGetFlashVerifyStartOffset(AdlAdapterHandle *Handle, uint32_t *Offset) {
  (void)Handle;
  // Verification always starts at offset 0; a null Offset is accepted and ignored.
  if (Offset != nullptr) *Offset = 0;
  return ADL_SUCCESS;
}
