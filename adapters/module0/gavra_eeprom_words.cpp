// EEPROM words the gigabit module interprets: the checksum update with its per-family fix-ups,
// the manageability CRC blocks the management firmware checks, the LAN port and the MAC address
// blocks it selects, the version texts and the NVM image identifier.
#include <cstdio>
#include <initializer_list>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvxa.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/pci_location.h"
#include "src/adldebug.h"
#include "src/adleeprom_generic.h"
#include "src/adlregister_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Checksum fix-ups of the chipset LAN and of type 31's flash-backed NVM.
constexpr uint32_t kWord03 = 0x03, kWord11 = 0x11, kWord15 = 0x15, kWord19 = 0x19;
// Bits the checksum update sets before the checksum is recomputed: SX_DORN gets bit 0 of word 3
// and every chipset LAN type gets bit 6 of word 0x19, each only when the word can be read.
constexpr uint16_t kWord03Bit0 = 0x0001, kWord19Bit6 = 0x0040;
// Word 0x11 keeps the sector-erase opcode in its high byte; for example, opcode 0xD8 is stored as
// 0xD8xx, with the low byte kept.
constexpr uint16_t kOpcodeMask = 0xFF00, kOpcodeShift = 8;
// In the size word, bits 2-3 code the sector size (0 for 256 bytes, 0x4 for 4K), and bit 7 set
// means the flash opcodes are loaded from the NVM.
constexpr uint16_t kSectorSizeMask = 0x000C, kSectorSize4K = 0x0004, kOpcodesFromNvm = 0x0080;
constexpr uint16_t kHardwareNvmId = 0x0080;
// Compared against the flash part's reported sector size; a part of any other size leaves the
// sector bits as they are.
constexpr uint32_t kSmallSector = 256, kLargeSector = 4096;

// Manageability blocks: the mode is the mode word's bits 8-10; 0x200 adds blocks.
constexpr uint16_t kModeMask = 0x0700, kModeFull = 0x0200;
// CRC word and byte offset pairs of the first alert-standard area; GVLA uses the alternate pair
// when bit 0 of word 0x10 is set.
constexpr uint32_t kAsf1Word = 0xF7, kAsf1Offset = 0x80, kAsf1WordAlternate = 0x137, kAsf1OffsetAlternate = 0x100;
constexpr uint32_t kAsf1EntryWord = 0xB7;  // the CRC word of an area found through a pointer: pointer + this
// Mode words: 0x13 for the older types and 0x54 for the server and GVTI types; word 0x10 is GVLA's
// area selector.
constexpr uint32_t kModeWord = 0x13, kModeWordServer = 0x54, kType30Select = 0x10;
constexpr uint16_t kType30SelectBit = 0x0001;
// Words that hold pointers: the area pointers feed PointedAsf1, and word 0x51 points to
// TableBlocks' table; 0xFFFF there means no table.
constexpr uint32_t kGvwulanAreaPointer = 0x44, kServerAreaPointer = 0x56, kBlockTablePointer = 0x51;
constexpr uint16_t kPointerErased = 0xFFFF;

// The values _AdlGavraGetManageabilityCrcType returns.
constexpr uint32_t kCrcTypeNone = 0, kCrcTypeAsf1 = 1, kCrcTypeAsf2 = 2;

// LAN ports and MAC addresses.
constexpr uint32_t kWord21 = 0x21;
// Bit 12 of word 0x21; when it is set, functions 0 and 1 report each other's port.
constexpr uint16_t kFunctionsSwapped = 0x1000;
// XORed into the last byte of address 0 for port 1, so both ports share one stored address and
// differ in bit 0.
constexpr uint8_t kPortBit = 0x01;
// Word 0x37 points to a table of per-function address blocks; functions above 3 use the first
// block.
constexpr uint32_t kAlternateMacPointer = 0x37, kLastPortFunction = 3;
constexpr uint32_t kPortRule = 1;  // the port whose address differs from port 0's in bit 0
// The only address index besides 0 that the EEPROM address calls accept.
constexpr uint32_t kSecondAddressIndex = 2;
// A pointer of 0 or 0xFFFF at word 0x37 means there is no alternate address table.
constexpr uint16_t kPointerAbsent = 0x0000;

// Version texts.
constexpr uint32_t kWord08 = 0x08, kWord09 = 0x09;
constexpr uint16_t kVersionTextBit = 0x0800;  // word 3 bit 11
constexpr uint16_t kBlank = 0xFFFF;
// Shifts and masks for the version texts; for example, word 5 = 0x1234 gives major (0x1234 >> 12)
// & 7 = 1 and minor (0x1234 >> 4) & 0xFF = 35, which reads "1.35".
constexpr uint32_t kNibble = 4, kNibbleMask = 0xF, kMajorShift = 12, kMinorShift = 4, kByteMask = 0xFF;
constexpr uint32_t kChipsetMajorMask = 0x7;

// NVM image identifier.
constexpr uint32_t kImageIdLow = 0x42, kImageIdHigh = 0x43, kHalfShift = 16;
constexpr uint32_t kHalfMask = 0xFFFF;

// Returned for blank version words and for types that have no version text.
AdlStatus NotImplemented() { return AdlNotImplemented(); }
AdlStatus NotSupported() {
  return _AdlGavraError(ADL_GAVRA_ERROR_NOT_SUPPORTED, "The adapter does not support this feature");
}

// Collapses any read failure to false, so callers skip the fix-up instead of writing from a value
// that was never read.
bool ReadWord(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value) {
  return AdlReadEeprom16(Handle, Word, Value) == ADL_SUCCESS;
}

// Sets bits of a word that lacks them; a word that cannot be read is left alone.
void SetWordBits(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Bits) {
  uint16_t Value = 0;
  if (ReadWord(Handle, Word, &Value)) (void)AdlWriteEeprom16(Handle, Word, (uint16_t)(Value | Bits));
}

// Type 31 keeps its flash part's opcodes and sector size in words 0x11, 0x12 and 0x15.
void FixType31FlashWords(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Checking and updating gvme flash OpCodes");
  AdlFlashInfo Flash = {};
  // Without flash information, none of the four words is touched.
  if (AdlGetFlashInfo(Handle, &Flash) != ADL_SUCCESS) return;
  uint16_t Word = 0;
  // Example: word 0x2012 with opcode 0xD8 has high byte 0x20, which differs from 0xD8, so 0xD812
  // is written and the low byte 0x12 is kept.
  if (ReadWord(Handle, kWord11, &Word) && (Word & kOpcodeMask) >> kOpcodeShift != Flash.SectorEraseOpcode) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "  Fixing word 11h, was incorrect sector erase opcode.");
    (void)AdlWriteEeprom16(Handle, kWord11, (uint16_t)((Word & ~kOpcodeMask) | Flash.SectorEraseOpcode << kOpcodeShift));
  }
  if (ReadWord(Handle, ADL_GAVRA_WORD_SIZE, &Word)) {
    const uint16_t Sector = Word & kSectorSizeMask;
    uint16_t Fixed = Word;
    // Example: sector bits 0x8 on a 4096-byte part are not 0x4, so they become 0x4; on a 256-byte
    // part any nonzero value is cleared; other bits are kept.
    if (Flash.SectorSize == kSmallSector && Sector != 0) Fixed = (uint16_t)(Word & ~kSectorSizeMask);
    if (Flash.SectorSize == kLargeSector && Sector != kSectorSize4K) Fixed = (uint16_t)((Word & ~kSectorSizeMask) | kSectorSize4K);
    if (Fixed != Word) {
      AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "  Fixing word 12h, was incorrect sector erase size.");
      (void)AdlWriteEeprom16(Handle, ADL_GAVRA_WORD_SIZE, Fixed);
    }
  }
  // The word is read again so the bit test sees any sector-size value just written, and the
  // written-back word keeps it.
  if (ReadWord(Handle, ADL_GAVRA_WORD_SIZE, &Word) && !(Word & kOpcodesFromNvm)) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "  Fixing word 12h, setting FLOP loaded from NVM.");
    (void)AdlWriteEeprom16(Handle, ADL_GAVRA_WORD_SIZE, (uint16_t)(Word | kOpcodesFromNvm));
  }
  // Bit 7 of word 0x15 is cleared only when it is set, so a word that is already correct is not
  // rewritten.
  if (ReadWord(Handle, kWord15, &Word) && (Word & kHardwareNvmId)) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "  Fixing word 15h, disabling HW NVM ID.");
    (void)AdlWriteEeprom16(Handle, kWord15, (uint16_t)(Word & ~kHardwareNvmId));
  }
}

// The manageability blocks of one EEPROM (or image), checked or stored.
class Blocks {
 public:
  // Handle, image, word count and Store are passed unchanged to every generic evaluator, so the
  // block lookups and the CRC work use the same image and flag.
  Blocks(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t Store)
      : Handle_(Handle), Image_(Image), Count_(Count), Store_(Store) {}

  // Reads through the same image and count as the CRC evaluators, so pointers and mode words come
  // from the data being checked.
  AdlStatus Word(uint32_t Index, uint16_t *Value) { return _AdlGenericReadEepromWord(Handle_, Index, Image_, Count_, Value); }
  AdlStatus Asf1(uint32_t CrcWord, uint32_t ByteOffset) {
    return _AdlEvaluateAsf1Crc(Handle_, Image_, Count_, CrcWord, ByteOffset, Store_);
  }
  AdlStatus Asf2() { return _AdlEvaluateAsf2Checksum(Handle_, Image_, Count_, 0, 0, Store_); }
  AdlStatus PassThrough(uint32_t Pointer) { return _AdlEvaluatePassThroughCrc(Handle_, Image_, Count_, Pointer, Store_); }
  AdlStatus Pointer(uint32_t Pointer) { return _AdlEvaluatePointerBlockCrc(Handle_, Image_, Count_, Pointer, Store_); }

  // The pass-through blocks of a list, up to the first that fails.
  template <size_t N>
  AdlStatus PassThroughs(const uint32_t (&Pointers)[N]) {
    // Stops at the first failing pointer; blocks later in the list are not evaluated.
    for (uint32_t Pointer : Pointers) {
      const AdlStatus Status = PassThrough(Pointer);
      if (Status != ADL_SUCCESS) return Status;
    }
    return ADL_SUCCESS;
  }

  // Whether the mode word selects the full set of blocks.
  AdlStatus FullMode(uint32_t ModeWord, bool *Full) {
    uint16_t Value = 0;
    const AdlStatus Status = Word(ModeWord, &Value);
    *Full = (Value & kModeMask) == kModeFull;
    return Status;
  }

  // The first alert-standard area found through a pointer word, when the pointer is set.
  AdlStatus PointedAsf1(uint32_t PointerWord) {
    uint16_t Entry = 0;
    const AdlStatus Status = Word(PointerWord, &Entry);
    // A pointer of 0 means there is no area, so success is returned without evaluating a CRC.
    // Example: Entry 0x40 gives CRC word 0x40 + 0xB7 = 0xF7 and byte offset 0x80.
    if (Status != ADL_SUCCESS || Entry == 0) return Status;
    return Asf1(Entry + kAsf1EntryWord, 2u * Entry);
  }

 private:
  AdlAdapterHandle *Handle_;
  uint16_t *Image_;
  uint32_t Count_;
  uint8_t Store_;
};

// Each step runs only if every earlier one succeeded; the mode is read first because it decides
// whether blocks 0xFC and 0xFD are added.
AdlStatus Type20Blocks(Blocks &B) {
  bool Full = false;
  AdlStatus Status = B.FullMode(kModeWord, &Full);
  if (Status == ADL_SUCCESS) Status = B.Asf1(kAsf1Word, kAsf1Offset);
  if (Status == ADL_SUCCESS) Status = B.PassThroughs({0xFAu, 0xFBu});
  if (Status == ADL_SUCCESS && Full) Status = B.PassThroughs({0xFCu, 0xFDu});
  return Status;
}

// In non-full mode the area behind pointer 0x44 is checked as an alert-standard area; in full mode
// 0x44 is instead one of the pass-through blocks.
AdlStatus Type40Blocks(Blocks &B) {
  bool Full = false;
  AdlStatus Status = B.FullMode(kModeWord, &Full);
  if (Status == ADL_SUCCESS && !Full) Status = B.PointedAsf1(kGvwulanAreaPointer);
  if (Status == ADL_SUCCESS) Status = B.PassThrough(0x45);
  if (Status == ADL_SUCCESS && Full) Status = B.PassThroughs({0x48u, 0x44u, 0x40u, 0x46u, 0x47u});
  return Status;
}

// Same structure as Type40Blocks, keyed on mode word 0x54 and area pointer 0x56.
AdlStatus ServerBlocks(Blocks &B) {
  bool Full = false;
  AdlStatus Status = B.FullMode(kModeWordServer, &Full);
  if (Status == ADL_SUCCESS && !Full) Status = B.PointedAsf1(kServerAreaPointer);
  if (Status == ADL_SUCCESS) Status = B.PassThroughs({0x50u, 0x57u});
  if (Status == ADL_SUCCESS && Full) Status = B.PassThroughs({0x56u, 0x58u, 0x59u, 0x5Bu});
  return Status;
}

// Outside full mode there is nothing to check, and the successful mode read is returned as is; in
// full mode the pointer blocks are evaluated in list order up to the first failure.
AdlStatus Type64Blocks(Blocks &B) {
  bool Full = false;
  AdlStatus Status = B.FullMode(kModeWordServer, &Full);
  if (Status != ADL_SUCCESS || !Full) return Status;
  for (uint32_t Pointer : {0x57u, 0x11u, 0x91u, 0xD1u, 0x111u}) {
    Status = B.Pointer(Pointer);
    if (Status != ADL_SUCCESS) return Status;
  }
  return ADL_SUCCESS;
}

// The newer server parts keep a table of block pointers at word 0x51; every block is processed
// and the last one's status is the answer.
AdlStatus TableBlocks(Blocks &B) {
  uint16_t P = 0;
  AdlStatus Status = B.Word(kBlockTablePointer, &P);
  // An erased table pointer returns success without evaluating any block.
  if (Status != ADL_SUCCESS || P == kPointerErased) return Status;
  // Example: P = 0x100 evaluates pass-throughs at 0x103, 0x107 and 0x10B, then the pointer block
  // at 0x10F.
  for (uint32_t Offset : {3u, 7u, 11u}) Status = B.PassThrough(P + Offset);
  Status = B.Pointer(P + 15u);
  uint16_t Q = 0;
  bool Full = false;
  // Word P + 3 holds the mode word's index less one; for example, if it holds 0x20, the mode is
  // read from word 0x21.
  AdlStatus ModeStatus = B.Word(P + 3u, &Q);
  if (ModeStatus == ADL_SUCCESS) ModeStatus = B.FullMode(Q + 1u, &Full);
  // A failure to read the mode is returned in place of the block status.
  if (ModeStatus != ADL_SUCCESS) return ModeStatus;
  if (Full)
    for (uint32_t Offset : {6u, 5u, 8u, 13u, 14u}) Status = B.PassThrough(P + Offset);
  return Status;
}

// The wide text of a formatted version, at most ADL_GAVRA_VERSION_TEXT_CHARACTERS with the
// terminator.
void PutText(uint16_t *Text, const char *Narrow) {
  uint32_t i = 0;
  // Each byte is widened through uint8_t so bytes above 0x7F are not sign-extended. Text must hold
  // ADL_GAVRA_VERSION_TEXT_CHARACTERS units, and a longer source is cut one short of that to leave
  // room for the terminator.
  for (; i + 1 < ADL_GAVRA_VERSION_TEXT_CHARACTERS && Narrow[i] != '\0'; ++i) Text[i] = (uint8_t)Narrow[i];
  Text[i] = 0;
}

// Word 5 as the chipset LAN and the first server parts show it.
AdlStatus ChipsetVersion(uint16_t Word5, char *Narrow, size_t Size) {
  // A blank word 5 writes nothing to Narrow.
  if (Word5 == kBlank) return NotImplemented();
  std::snprintf(Narrow, Size, "%d.%d", (int)((Word5 >> kMajorShift) & kChipsetMajorMask),
                (int)((Word5 >> kMinorShift) & kByteMask));
  return ADL_SUCCESS;
}

// Where address 2 lives, by type; false when the type has none.
bool SecondAddressWord(AdlAdapterHandle *Handle, uint32_t Port, uint32_t *Word, AdlStatus *Status) {
  const uint32_t Type = _AdlGavraType(Handle);
  *Status = ADL_SUCCESS;
  switch (Type) {
    case ADL_GAVRA_GVJO:
    case ADL_GAVRA_GVWULAN:
      *Word = Port == kPortRule ? 0x52 : 0x42;
      return true;
    case ADL_GAVRA_GVBE:
      *Word = 0x9B;
      return true;
    case ADL_GAVRA_GVLA:
      *Word = 0x80;
      return true;
    case ADL_GAVRA_GVPO: {
      uint16_t Pointer = 0;
      *Status = AdlReadEeprom16(Handle, Port == kPortRule ? 0x59 : 0x56, &Pointer);
      *Word = Pointer + 9u;
      return true;
    }
    default:
      // Any other type has no second address, and callers answer NotSupported.
      return false;
  }
}

uint16_t AddressWord(const uint8_t *Address, uint32_t i) {
  // Packs two address bytes with the first in the low byte; for example, bytes 0x00 and 0x1B give
  // 0x1B00, which is the inverse of ReadAddressBlock's unpacking.
  return (uint16_t)(Address[2 * i] | Address[2 * i + 1] << 8);
}

AdlStatus ReadAddressBlock(AdlAdapterHandle *Handle, uint32_t First, uint8_t *Address) {
  AdlStatus Status = ADL_SUCCESS;
  // Unpacks ADL_GAVRA_MAC_WORDS words, low byte first, into twice as many bytes.
  for (uint32_t i = 0; i < ADL_GAVRA_MAC_WORDS; ++i) {
    uint16_t Word = 0;
    Status = AdlReadEeprom16(Handle, First + i, &Word);
    Address[2 * i] = (uint8_t)Word;
    Address[2 * i + 1] = (uint8_t)(Word >> 8);
  }
  return Status;
}

AdlStatus WriteAddressBlock(AdlAdapterHandle *Handle, uint32_t First, const uint8_t *Address) {
  AdlStatus Status = ADL_SUCCESS;
  // Writes the words in order from First; the status returned is that of the last write.
  for (uint32_t i = 0; i < ADL_GAVRA_MAC_WORDS; ++i) Status = AdlWriteEeprom16(Handle, First + i, AddressWord(Address, i));
  return Status;
}

}  // namespace

// ---- Checksums ------------------------------------------------------------------------------------

AdlStatus _AdlGavraUpdateEepromChecksum(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  // The fix-ups come before gavra_update_nvm_checksum so that the new checksum covers the changed
  // words.
  if (Type == ADL_GAVRA_SX_DORN)
    SetWordBits(Handle, kWord03, kWord03Bit0);
  else if (_AdlGavraIsChipsetLan(Type))
    SetWordBits(Handle, kWord19, kWord19Bit6);
  // The flash-word fix-ups run only for GVME when its EEPROM is kept in flash.
  if (Type == ADL_GAVRA_GVME && Handle->EepromInfo.Type == ADL_EEPROM_TYPE_IN_FLASH) FixType31FlashWords(Handle);
  gavra_hw *Hw = _AdlGavraHw(Handle);
  (void)gavra_update_nvm_checksum(Hw);
  uint16_t Word0 = 0;
  (void)gavra_read_nvm(Hw, 0, 1, &Word0);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraEvaluateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Store) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  Blocks B(Handle, Image, WordCount, Store);
  const uint32_t Type = _AdlGavraType(Handle);
  // Every type from GVNI through VF takes the server layout before the switch is reached.
  if (Type >= ADL_GAVRA_GVNI && Type <= ADL_GAVRA_VF) return ServerBlocks(B);
  switch (Type) {
    case ADL_GAVRA_GVAM:
    case ADL_GAVRA_GVFA:
      return B.Asf1(kAsf1Word, kAsf1Offset);
    case ADL_GAVRA_GVBE:
    case ADL_GAVRA_GVHI: {
      const AdlStatus Status = B.Asf1(kAsf1Word, kAsf1Offset);
      // The second alert-standard checksum is evaluated only after the first CRC succeeds.
      return Status != ADL_SUCCESS ? Status : B.Asf2();
    }
    case ADL_GAVRA_GVJO:
      return Type20Blocks(B);
    case ADL_GAVRA_GVLA: {
      uint16_t Select = 0;
      const AdlStatus Status = B.Word(kType30Select, &Select);
      if (Status != ADL_SUCCESS) return Status;
      // A failed read of the selector word is returned before any CRC is evaluated.
      return (Select & kType30SelectBit) ? B.Asf1(kAsf1WordAlternate, kAsf1OffsetAlternate) : B.Asf1(kAsf1Word, kAsf1Offset);
    }
    case ADL_GAVRA_GVWULAN:
      return Type40Blocks(B);
    case ADL_GAVRA_GVTI:
      return Type64Blocks(B);
    case ADL_GAVRA_GVBO:
    case ADL_GAVRA_GVBU:
    case ADL_GAVRA_GVXA:
      return TableBlocks(B);
    default:
      // Types with no manageability blocks report success without touching the image.
      return ADL_SUCCESS;
  }
}

uint32_t _AdlGavraGetManageabilityCrcType(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  (void)Image;
  (void)WordCount;
  // The answer depends on the type alone; the image and word count are not read.
  switch (_AdlGavraType(Handle)) {
    case ADL_GAVRA_GVAM:
    case ADL_GAVRA_GVFA:
    case ADL_GAVRA_GVLA:
    case ADL_GAVRA_GVME:
      return kCrcTypeAsf1;
    case ADL_GAVRA_GVBE:
    case ADL_GAVRA_GVHI:
    case ADL_GAVRA_GVJO:
    case ADL_GAVRA_GVWULAN:
    case ADL_GAVRA_GVNI:
    case ADL_GAVRA_GVPO:
      return kCrcTypeAsf2;
    default:
      return kCrcTypeNone;
  }
}

// ---- LAN port and MAC addresses -------------------------------------------------------------------

uint32_t _AdlGavraGetLanPortNumber(AdlAdapterHandle *Handle) {
  // An invalid handle yields 0, the same value as port 0.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t Function = ADL_LOCATION_FUNCTION(Handle->DeviceLocation.LocationWord);
  // For GVTI and later types, the port is the function field of the status register; if that read
  // fails, Status stays 0 and port 0 is reported.
  if (Type >= ADL_GAVRA_GVTI) {
    uint32_t Status = 0;
    (void)AdlReadMacRegister32(Handle, GAVRA_STATUS, &Status);
    return (Status & GAVRA_STATUS_FUNC_MASK) >> GAVRA_STATUS_FUNC_SHIFT;
  }
  uint16_t Word = 0;
  // On these parts word 0x21 may swap the two functions' ports.
  if ((Type == ADL_GAVRA_GVJO || Type >= ADL_GAVRA_GVNI) && ReadWord(Handle, kWord21, &Word) && (Word & kFunctionsSwapped))
    return Function == 0 ? 1 : 0;
  // Without the swap bit, or when word 0x21 cannot be read, the PCI function number is the port.
  return Function;
}

AdlStatus _AdlGavraReadMacAddressFromEeprom(AdlAdapterHandle *Handle, uint32_t AddressIndex, uint8_t *MacAddress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  // The port decides both the bit-0 flip for address 0 and the location of address 2.
  const uint32_t Port = AdlGetLanPortNumber(Handle);
  if (AddressIndex == 0) {
    const AdlStatus Status = ReadAddressBlock(Handle, 0, MacAddress);
    // Example: stored address bytes ending in 0x10 are read as ending in 0x11 on port 1.
    if (Port == kPortRule) MacAddress[GAVRA_ETH_ADDR_LEN - 1] ^= kPortBit;
    return Status;
  }
  uint32_t First = 0;
  AdlStatus Status = ADL_SUCCESS;
  // Any index other than 0 and 2, or a type with no second address, is refused before the EEPROM
  // is read.
  if (AddressIndex != kSecondAddressIndex || !SecondAddressWord(Handle, Port, &First, &Status)) return NotSupported();
  if (Status != ADL_SUCCESS) return Status;
  return ReadAddressBlock(Handle, First, MacAddress);
}

AdlStatus _AdlGavraWriteMacAddressToEeprom(AdlAdapterHandle *Handle, uint32_t AddressIndex, const uint8_t *MacAddress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Port = AdlGetLanPortNumber(Handle);
  if (AddressIndex == 0) {
    // Port 1's words hold port 0's address: bit 0 flips on a copy, never in the caller's buffer.
    uint8_t Address[GAVRA_ETH_ADDR_LEN];
    for (uint32_t i = 0; i < GAVRA_ETH_ADDR_LEN; ++i) Address[i] = MacAddress[i];
    if (Port == kPortRule) Address[GAVRA_ETH_ADDR_LEN - 1] ^= kPortBit;
    // Example: on port 1, writing an address ending in 0x11 stores 0x10, and the read path flips
    // it back to 0x11.
    return WriteAddressBlock(Handle, 0, Address);
  }
  uint32_t First = 0;
  AdlStatus Status = ADL_SUCCESS;
  if (AddressIndex != kSecondAddressIndex || !SecondAddressWord(Handle, Port, &First, &Status)) return NotSupported();
  if (Status != ADL_SUCCESS) return Status;
  // The second address is stored exactly as given, with no port flip.
  return WriteAddressBlock(Handle, First, MacAddress);
}

AdlStatus _AdlGavraReadPortMacAddress(AdlAdapterHandle *Handle, uint32_t AddressIndex, uint8_t *MacAddress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  if (AddressIndex != 0) return NotSupported();
  // Example: port 2 reads the block at word 0xC0; a port above 3 falls back to block 0 at word 0.
  return ReadAddressBlock(Handle, _AdlGavraMacBlockWord(AdlGetLanPortNumber(Handle)), MacAddress);
}

AdlStatus _AdlGavraWritePortMacAddress(AdlAdapterHandle *Handle, uint32_t AddressIndex, const uint8_t *MacAddress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  if (AddressIndex != 0) return NotSupported();
  AdlStatus Status = WriteAddressBlock(Handle, _AdlGavraMacBlockWord(AdlGetLanPortNumber(Handle)), MacAddress);
  // Types up to GVTI have no alternate table, so the status of the port block write is the result.
  if (_AdlGavraType(Handle) <= ADL_GAVRA_GVTI) return Status;
  uint16_t Alternate = 0;
  if (!ReadWord(Handle, kAlternateMacPointer, &Alternate) || Alternate == kPointerAbsent || Alternate == kPointerErased)
    return Status;
  uint32_t Function = ADL_LOCATION_FUNCTION(Handle->DeviceLocation.LocationWord);
  // Example: function 2 writes the block two block lengths past the pointer; a function above 3
  // writes the first block.
  if (Function > kLastPortFunction) Function = 0;
  return WriteAddressBlock(Handle, Alternate + ADL_GAVRA_MAC_WORDS * Function, MacAddress);
}

uint32_t _AdlGavraMacBlockCount(uint32_t Type) {
  // The listed types keep a single address block and the others keep four, one for each entry of
  // _AdlGavraMacBlockWord's table.
  const bool FirstOnly = Type == ADL_GAVRA_GVME || (Type >= ADL_GAVRA_OXALAN && Type <= ADL_GAVRA_SX_DORN) ||
                         Type == ADL_GAVRA_GVNI || Type == ADL_GAVRA_GVPO || Type >= ADL_GAVRA_GVXA;
  return FirstOnly ? 1 : 4;
}

uint32_t _AdlGavraMacBlockWord(uint32_t Block) {
  static constexpr uint32_t kBlocks[] = {0x000, 0x080, 0x0C0, 0x100};
  // A block number past the table maps to word 0 instead of reading past the array.
  return Block < sizeof(kBlocks) / sizeof(kBlocks[0]) ? kBlocks[Block] : kBlocks[0];
}

// ---- Version texts and the image identifier --------------------------------------------------------

AdlStatus _AdlGavraGetEepromVersionString(AdlAdapterHandle *Handle, uint16_t *Text) {
  // Both pointers are checked before the handle is validated, because Text is written only later.
  if (Handle == nullptr || Text == nullptr) return ADL_INVALID_PARAMETER;
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  uint16_t Word3 = 0, Word8 = 0, Word9 = 0, Word5 = 0;
  const struct {
    uint32_t Index;
    uint16_t *Value;
  } Reads[] = {{kWord03, &Word3}, {kWord08, &Word8}, {kWord09, &Word9}, {ADL_GAVRA_WORD_VERSION, &Word5}};
  // All four words are read before any formatting, and the first failed read's status is returned
  // with Text untouched.
  for (const auto &R : Reads) {
    const AdlStatus Status = AdlReadEeprom16(Handle, R.Index, R.Value);
    if (Status != ADL_SUCCESS) return Status;
  }
  const uint32_t Type = _AdlGavraType(Handle);
  char Narrow[ADL_GAVRA_VERSION_TEXT_CHARACTERS] = {};
  AdlStatus Status = ADL_SUCCESS;
  if (Type >= ADL_GAVRA_GVBO) {
    if (Word5 == kBlank) return NotImplemented();
    // GVBO and later types show word 5 in hex; for example, 0x1234 gives "1.34".
    std::snprintf(Narrow, sizeof(Narrow), "%x.%x", (unsigned)(Word5 >> kMajorShift), (unsigned)(Word5 & kByteMask));
  } else if (Type >= ADL_GAVRA_OXALAN) {
    Status = ChipsetVersion(Word5, Narrow, sizeof(Narrow));
  } else if (Type >= ADL_GAVRA_GVBE && (Word3 & kVersionTextBit)) {
    if (Word8 == kBlank && Word9 == kBlank)
      Status = ChipsetVersion(Word5, Narrow, sizeof(Narrow));
    else
      std::snprintf(Narrow, sizeof(Narrow), "%d.%d.%d", (int)(Word8 >> kMajorShift), (int)((Word8 >> kMinorShift) & kByteMask),
                    (int)(Word8 & kNibbleMask));
  } else if (Type >= ADL_GAVRA_GVBE) {
    // Example: word 8 = 0x0012 and word 9 = 0x00AB give "001200ab".
    std::snprintf(Narrow, sizeof(Narrow), "%04x%04x", (unsigned)Word8, (unsigned)Word9);
  } else {
    Status = NotImplemented();
  }
  // Text is written only when formatting succeeded.
  if (Status == ADL_SUCCESS) PutText(Text, Narrow);
  return Status;
}

AdlStatus _AdlGavraGetOptionRomVersionString(AdlAdapterHandle *Handle, uint16_t *Text) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  gavra_fw_version Version = {};
  // A library error code is returned as the status itself, and Text is not touched.
  const int32_t Result = gavra_read_invm_version(_AdlGavraHw(Handle), &Version);
  if (Result != GAVRA_SUCCESS) return (AdlStatus)Result;
  char Narrow[ADL_GAVRA_VERSION_TEXT_CHARACTERS] = {};
  // Example: invm_major 0x12, invm_minor 3 and image type 1 give "1", "2", then ".3-1", which
  // reads "12.3-1".
  std::snprintf(Narrow, sizeof(Narrow), "%d%d.%d-%d", (int)((Version.invm_major >> kNibble) & kNibbleMask),
                (int)(Version.invm_major & kNibbleMask), (int)Version.invm_minor, (int)Version.invm_image_type);
  PutText(Text, Narrow);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetNvmImageId(AdlAdapterHandle *Handle, uint32_t *ImageId) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (ImageId == nullptr) return ADL_INVALID_PARAMETER;
  gavra_fw_version Version = {};
  gavra_get_fw_version(_AdlGavraHw(Handle), &Version);
  *ImageId = Version.track_id;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetNvmImageId(AdlAdapterHandle *Handle, uint32_t ImageId) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // The high half is written only after the low half's write succeeds; for example, 0x12345678
  // puts 0x5678 in word 0x42 and 0x1234 in word 0x43.
  if (AdlWriteEeprom16(Handle, kImageIdLow, (uint16_t)(ImageId & kHalfMask)) == ADL_SUCCESS)
    (void)AdlWriteEeprom16(Handle, kImageIdHigh, (uint16_t)(ImageId >> kHalfShift));
  return ADL_SUCCESS;
}
