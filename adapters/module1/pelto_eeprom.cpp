// The fast-Ethernet module's serial EEPROM: a Microwire part of 64 or 256 words on the four low
// bits of CsrEepromControl, driven bit by bit; its size, words, image, checksum, manageability
// CRC, version string and the station address kept in it.
#include <cstdio>
#include <cstring>

#include "adapters/module1/pelto_i.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adleeprom_generic.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// CsrEepromControl lines.
constexpr uint8_t kClock = 0x01, kChipSelect = 0x02, kDataIn = 0x04, kDataOut = 0x08;
// The bits above data out are kept as well, so only the four line bits are touched.
constexpr uint8_t kPrepareKeep = 0xF2;  // clock, data in and data out low; chip select as it is
// ShiftIn16 writes these as whole register values rather than merging them into the current lines,
// so every other control bit drops to zero while it runs.
constexpr uint8_t kShiftInHigh = 0x01, kShiftInLow = 0x00;
constexpr uint32_t kClockUs = 5, kStandbyUs = 10, kReadyPollUs = 5;
// Each poll carries two 5 us delays, so a part that never shows ready is given up on after roughly
// 200000 × 10 us = 2 s, plus register access time.
constexpr uint32_t kReadyPolls = 200000;

// Commands, start bit first.
constexpr uint16_t kReadOpcode = 0x6, kWriteOpcode = 0x5;
// Read and write go out as three bits, start bit first, ahead of the address.
constexpr uint16_t kOpcodeBits = 3;
constexpr uint16_t kEnableCommand = 0x13;
// The enable command is shifted left by the address width minus this base and sent as width plus
// three bits, so it always fills the whole command frame.
constexpr uint16_t kEnableShiftBase = 2;
// One disable value serves each address width, and the write routine picks it by width.
constexpr uint16_t kDisableCommand6 = 0x10F, kDisableCommand8 = 0x43C;
constexpr uint16_t kWordBits = 16;
// The size probe never reports more than 256 words. A 64-word part takes 6 address bits, and any
// other size takes 8.
constexpr uint32_t kSmallPartWords = 64, kLargestPartWords = 256;
constexpr uint16_t kSmallAddressBits = 6, kLargeAddressBits = 8;

// The checksum word makes all words of the part sum to 0xBABA modulo 2^16.
constexpr uint16_t kChecksumTarget = 0xBABA;
constexpr uint32_t kFirstWordWithoutAddress = 3;  // words 0-2 hold the station address
constexpr uint32_t kStationAddressWords = 3;
constexpr uint32_t kBitsPerByte = 8;
constexpr uint16_t kByteMask = 0xFF;

// Manageability CRC: the word whose high byte holds it, and where its bytes begin.
constexpr uint32_t kAsfCrcWord = 247, kAsfCrcByteOffset = 128;
constexpr uint16_t kCrcType0Device = 0x1229;
// Device 0x1229 below revision 15 is treated as having no manageability CRC.
constexpr uint8_t kCrcType0BelowRevision = 15;

// Version words and the fields of word 8.
constexpr uint32_t kVersionWord = 8, kVersionWordHigh = 9;
// Both version words reading as this value means no version was ever written.
constexpr uint16_t kErased = 0xFFFF;
// Word 8 holds major in bits 15-12, minor in bits 11-4 and build in bits 3-0. For example, 0x1234
// gives 1.35.4.
constexpr unsigned kMajorShift = 12, kMinorShift = 4;
constexpr uint16_t kMinorMask = 0xFF, kBuildMask = 0xF;
// The longest possible text, "15.255.15", is 9 characters, so this leaves room for the terminator.
constexpr uint32_t kVersionTextSize = 16;

constexpr uint32_t kFlaggedWord = 13;
// Word 13 counts as flagged only when bit 15 is set and bit 14 is clear.
constexpr uint16_t kFlagSet = 0x8000, kFlagClear = 0x4000;

// The register read status is ignored, so a failed read yields 0.
uint8_t ReadControl(AdlAdapterHandle *Handle) {
  uint8_t Value = 0;
  (void)AdlReadMacRegister8(Handle, CsrEepromControl, &Value);
  return Value;
}
void WriteControl(AdlAdapterHandle *Handle, uint8_t Value) {
  (void)AdlWriteMacRegister8(Handle, CsrEepromControl, Value);
}
// Both helpers read, modify and write the register, so lines other than the named ones keep their
// state.
void SetLines(AdlAdapterHandle *Handle, uint8_t Lines) { WriteControl(Handle, ReadControl(Handle) | Lines); }
void ClearLines(AdlAdapterHandle *Handle, uint8_t Lines) {
  WriteControl(Handle, static_cast<uint8_t>(ReadControl(Handle) & ~Lines));
}

// Only exactly 64 words gets 6 address bits; every other size, including 2 or 128, gets 8.
uint16_t AddressBits(uint32_t Size) { return Size == kSmallPartWords ? kSmallAddressBits : kLargeAddressBits; }

AdlStatus IndexBad() { return _AdlPeltoError(ADL_ERROR_EEPROM_INDEX_BAD, "EEPROM index is bad or out of range"); }

// The stored size; a part whose size was never found is measured first, so an index is never
// taken on trust and the address is never sent with the wrong width.
uint32_t KnownSize(AdlAdapterHandle *Handle) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->EepromSize == 0) {
    uint32_t Size = 0;
    (void)AdlPeltoGetEepromSize(Handle, &Size);
    // The probe always reports at least 2 words, so the cached size is nonzero after the first
    // call and later calls skip the probe.
    Private->EepromSize = static_cast<uint16_t>(Size);
  }
  return Private->EepromSize;
}

bool TableRowOf(AdlAdapterHandle *Handle, AdlPeltoDeviceRow *Row) {
  return _AdlPeltoIsDeviceInTable(Handle->DeviceId, Row);
}

}  // namespace

// ---- Bit level ----------------------------------------------------------------------------------

void _AdlPeltoEepromStandby(AdlAdapterHandle *Handle) {
  // Dropping chip select for 10 us and raising it again ends any command in progress and starts a
  // fresh one.
  ClearLines(Handle, kChipSelect);
  (void)AdlOsDelayMicroseconds(kStandbyUs);
  SetLines(Handle, kChipSelect);
}

void _AdlPeltoEepromClockHigh(AdlAdapterHandle *Handle) {
  SetLines(Handle, kClock);
  (void)AdlOsDelayMicroseconds(kClockUs);
}

void _AdlPeltoEepromClockLow(AdlAdapterHandle *Handle) {
  ClearLines(Handle, kClock);
  (void)AdlOsDelayMicroseconds(kClockUs);
}

// One full clock pulse takes about 10 us: 5 us high and 5 us low.
void _AdlPeltoEepromClock(AdlAdapterHandle *Handle) {
  _AdlPeltoEepromClockHigh(Handle);
  _AdlPeltoEepromClockLow(Handle);
}

void _AdlPeltoEepromPrepare(AdlAdapterHandle *Handle) { WriteControl(Handle, ReadControl(Handle) & kPrepareKeep); }

// The part is deselected with data in low, and one extra clock completes the cycle.
void _AdlPeltoEepromFinish(AdlAdapterHandle *Handle) {
  ClearLines(Handle, kChipSelect | kDataIn);
  _AdlPeltoEepromClock(Handle);
}

void _AdlPeltoEepromShiftOut(AdlAdapterHandle *Handle, uint16_t Value, uint16_t Count) {
  // The low Count bits of Value are moved to the top and sent most significant first. For example,
  // read (0x6, 3 bits) becomes 0xC000 and is sent as 1, 1, 0. Count is expected to be between 1
  // and 16.
  const uint16_t Top = static_cast<uint16_t>(Value << (kWordBits - Count));
  for (uint16_t Bit = 0; Bit < Count; ++Bit) {
    const bool One = (Top << Bit) & (1u << (kWordBits - 1));
    uint8_t Control = ReadControl(Handle);
    // Each bit is placed on data in and held 5 us before the clock pulse latches it.
    Control = One ? static_cast<uint8_t>(Control | kDataIn) : static_cast<uint8_t>(Control & ~kDataIn);
    WriteControl(Handle, Control);
    (void)AdlOsDelayMicroseconds(kClockUs);
    _AdlPeltoEepromClock(Handle);
  }
}

// Clocks out the word after the size probe with exact control values; the bits are not used.
uint16_t _AdlPeltoEepromShiftIn16(AdlAdapterHandle *Handle) {
  uint16_t Value = 0;
  for (uint16_t Bit = 0; Bit < kWordBits; ++Bit) {
    WriteControl(Handle, kShiftInHigh);
    (void)AdlOsDelayMicroseconds(kClockUs);
    Value = static_cast<uint16_t>(Value << 1 | ((ReadControl(Handle) & kDataOut) ? 1 : 0));
    (void)AdlOsDelayMicroseconds(kClockUs);
    WriteControl(Handle, kShiftInLow);
    (void)AdlOsDelayMicroseconds(kClockUs);
  }
  return Value;
}

// True once the part shows ready on DO.
bool _AdlPeltoEepromWaitReady(AdlAdapterHandle *Handle) {
  // The part shows its ready or busy status on data out after being reselected, so standby comes
  // before polling.
  _AdlPeltoEepromStandby(Handle);
  for (uint32_t Poll = 0; Poll < kReadyPolls; ++Poll) {
    (void)AdlOsDelayMicroseconds(kReadyPollUs);
    if (ReadControl(Handle) & kDataOut) return true;
    (void)AdlOsDelayMicroseconds(kReadyPollUs);
  }
  return false;
}

// ---- Size, words, image -------------------------------------------------------------------------

// The part pulls DO low after the last address bit of a read: the size is 2 to the number of
// address bits clocked before that.
AdlStatus AdlPeltoGetEepromSize(AdlAdapterHandle *Handle, uint32_t *Size) {
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  // Words doubles before each address bit is clocked, so after n bits it equals 2^n. A 64-word
  // part pulls data out low after the sixth bit: 2, 4, 8, 16, 32, 64.
  uint32_t Words = 1;
  _AdlPeltoEepromPrepare(Handle);
  _AdlPeltoEepromStandby(Handle);
  _AdlPeltoEepromShiftOut(Handle, kReadOpcode, kOpcodeBits);
  for (;;) {
    Words *= 2;
    // Each address bit is sent as zero on data in, with data out written high so the part's
    // pull-down can be seen.
    WriteControl(Handle, static_cast<uint8_t>((ReadControl(Handle) & ~kDataIn) | kDataOut));
    (void)AdlOsDelayMicroseconds(kClockUs);
    _AdlPeltoEepromClock(Handle);
    const bool High = (ReadControl(Handle) & kDataOut) != 0;
    // The cap is checked before the data out level, so on the ninth bit (512) the result is 256
    // whatever the line shows. A part that never pulls low also reads as 256.
    if (Words > kLargestPartWords) {
      Words = kLargestPartWords;
      break;
    }
    if (!High) break;
  }
  (void)_AdlPeltoEepromShiftIn16(Handle);
  _AdlPeltoEepromFinish(Handle);
  *Size = Words;
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value) {
  if (Handle == nullptr || Value == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Size = KnownSize(Handle);
  // Size is checked for zero first so that Size - 1 cannot wrap; the valid words are 0 through
  // Size - 1.
  if (Size == 0 || Word > Size - 1) return IndexBad();
  _AdlPeltoEepromPrepare(Handle);
  _AdlPeltoEepromStandby(Handle);
  _AdlPeltoEepromShiftOut(Handle, kReadOpcode, kOpcodeBits);
  _AdlPeltoEepromShiftOut(Handle, static_cast<uint16_t>(Word), AddressBits(Size));
  uint8_t Control = ReadControl(Handle);
  uint16_t Read = 0;
  // Sixteen bits are read most significant first: clock high, wait, sample data out, wait, clock
  // low.
  for (uint16_t Bit = 0; Bit < kWordBits; ++Bit) {
    WriteControl(Handle, Control | kClock);
    (void)AdlOsDelayMicroseconds(kClockUs);
    Control = ReadControl(Handle);
    Read = static_cast<uint16_t>(Read << 1 | ((Control & kDataOut) ? 1 : 0));
    (void)AdlOsDelayMicroseconds(kClockUs);
    WriteControl(Handle, static_cast<uint8_t>(Control & ~kClock));
    (void)AdlOsDelayMicroseconds(kClockUs);
  }
  _AdlPeltoEepromFinish(Handle);
  *Value = Read;
  return ADL_SUCCESS;
}

// The part programs a word between the write command and DO showing ready again. A part that
// never shows ready has not written the word, and the write says so. It is not waited for again:
// the write command is left out, but the part is still deselected with writes disabled.
AdlStatus AdlPeltoWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value) {
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Size = KnownSize(Handle);
  if (Size == 0 || Word > Size - 1) return IndexBad();
  const uint16_t Bits = AddressBits(Size);
  _AdlPeltoEepromPrepare(Handle);
  _AdlPeltoEepromStandby(Handle);
  // For 6 address bits this sends 0x13 << 4 as 9 bits; for 8 address bits it sends 0x13 << 6 as 11
  // bits.
  _AdlPeltoEepromShiftOut(Handle, static_cast<uint16_t>(kEnableCommand << (Bits - kEnableShiftBase)),
                          static_cast<uint16_t>(Bits + kOpcodeBits));
  _AdlPeltoEepromStandby(Handle);
  bool Ready = _AdlPeltoEepromWaitReady(Handle);
  if (Ready) {
    // Write opcode, address and the 16 data bits go out only after the part showed ready following
    // the enable command.
    _AdlPeltoEepromShiftOut(Handle, kWriteOpcode, kOpcodeBits);
    _AdlPeltoEepromShiftOut(Handle, static_cast<uint16_t>(Word), Bits);
    _AdlPeltoEepromShiftOut(Handle, Value, kWordBits);
    Ready = _AdlPeltoEepromWaitReady(Handle);
  }
  _AdlPeltoEepromStandby(Handle);
  // Writes are disabled even when a wait failed, so the part is not left write-enabled.
  _AdlPeltoEepromShiftOut(Handle, Bits == kSmallAddressBits ? kDisableCommand6 : kDisableCommand8,
                          static_cast<uint16_t>(Bits + kOpcodeBits));
  // A final ready wait after the disable runs only if every earlier wait succeeded.
  if (Ready) Ready = _AdlPeltoEepromWaitReady(Handle);
  _AdlPeltoEepromFinish(Handle);
  if (!Ready) return _AdlPeltoError(ADL_ERROR_EEPROM_WRITE_FAILURE, "EEPROM write failure");
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t WriteAddress,
                                   uint16_t *Current) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) {
    return _AdlPeltoError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  }
  if (Image == nullptr) return _AdlPeltoError(ADL_PELTO_ERROR_EEPROM_IMAGE_BAD, "EEPROM image is bad");
  uint32_t Size = 0;
  (void)AdlGetEepromSize(Handle, &Size);
  // The count is clamped to the part's size, so words past the end are never addressed.
  if (WordCount > Size) WordCount = Size;
  // A WriteAddress of zero skips words 0-2, so the station address stored in the part is kept.
  const uint32_t First = WriteAddress == 0 ? kFirstWordWithoutAddress : 0;
  for (uint32_t Word = First; Word < WordCount; ++Word) {
    // Current, when given, is indexed like Image and must cover WordCount entries; words that
    // already match are not rewritten.
    if (Current != nullptr && Current[Word] == Image[Word]) continue;
    // A word the part did not take ends the image: the rest would fail the same way.
    const AdlStatus Status = AdlPeltoWriteEeprom16(Handle, Word, Image[Word]);
    if (Status != ADL_SUCCESS) return Status;
  }
  // Checksums are updated once, after all words are written.
  return AdlUpdateEepromChecksums(Handle);
}

AdlStatus AdlPeltoCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum) {
  if (Handle == nullptr || Checksum == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Size = KnownSize(Handle);
  uint16_t Sum = 0;
  // Words 0 through Size - 2 are summed, and the last word is excluded because it holds the
  // checksum. A failed read adds 0. For example, a sum of 0xBA00 gives a checksum of 0x00BA.
  for (uint32_t Word = 0; Word + 1 < Size; ++Word) {
    uint16_t Value = 0;
    (void)AdlPeltoReadEeprom16(Handle, Word, &Value);
    Sum = static_cast<uint16_t>(Sum + Value);
  }
  *Checksum = static_cast<uint16_t>(kChecksumTarget - Sum);
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoUpdateEepromChecksum(AdlAdapterHandle *Handle) {
  uint16_t Checksum = 0;
  AdlStatus Status = AdlPeltoCalculateEepromChecksum(Handle, &Checksum);
  if (Status != ADL_SUCCESS) return Status;
  // The checksum is written to the last word, Size - 1.
  return AdlPeltoWriteEeprom16(Handle, KnownSize(Handle) - 1, Checksum);
}

// ---- Manageability CRC, version, station address ------------------------------------------------

uint32_t AdlPeltoGetManageabilityCrcType(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  (void)Image;
  (void)WordCount;
  // A type of 0 means no manageability CRC. It is returned for a null handle, a device class below
  // the manageability class, or the excepted early revisions; every other case gives 1. Image and
  // WordCount are not used.
  if (Handle == nullptr) return 0;
  AdlPeltoDeviceRow Row = {};
  (void)TableRowOf(Handle, &Row);
  if (Row.Class < ADL_PELTO_CLASS_MANAGEABILITY_CRC) return 0;
  if (Handle->DeviceId == kCrcType0Device && Handle->RevisionId < kCrcType0BelowRevision) return 0;
  return 1;
}

AdlStatus AdlPeltoEvaluateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                            uint8_t Update) {
  // With no manageability CRC there is nothing to check, and success is returned without touching
  // Image.
  if (AdlPeltoGetManageabilityCrcType(Handle, Image, WordCount) == 0) return ADL_SUCCESS;
  return _AdlEvaluateAsf1Crc(Handle, Image, WordCount, kAsfCrcWord, kAsfCrcByteOffset, Update);
}

AdlStatus AdlPeltoGetEepromVersionString(AdlAdapterHandle *Handle, uint16_t *Text) {
  if (Handle == nullptr || Text == nullptr) return ADL_INVALID_PARAMETER;
  AdlPeltoDeviceRow Row = {};
  (void)TableRowOf(Handle, &Row);
  uint16_t Low = 0, High = 0;
  // Word 9 is read only for the erased test; the version itself comes from word 8 alone.
  AdlStatus Status = AdlReadEeprom16(Handle, kVersionWord, &Low);
  if (Status == ADL_SUCCESS) Status = AdlReadEeprom16(Handle, kVersionWordHigh, &High);
  if (Status != ADL_SUCCESS) return Status;
  // The error is returned when the table row's class is below the version-string class, or when
  // both words are erased.
  if (Row.Class < ADL_PELTO_CLASS_VERSION_STRING || (Low == kErased && High == kErased)) {
    return _AdlPeltoError(ADL_ERROR_NOT_IMPLEMENTED, "Not Implemented");
  }
  char Narrow[kVersionTextSize];
  snprintf(Narrow, sizeof(Narrow), "%d.%d.%d", static_cast<int>(Low >> kMajorShift),
           static_cast<int>((Low >> kMinorShift) & kMinorMask), static_cast<int>(Low & kBuildMask));
  // The narrow text is widened into Text one unit at a time, including the terminator, so Text
  // needs room for up to 10 units.
  for (uint32_t Index = 0;; ++Index) {
    Text[Index] = static_cast<uint8_t>(Narrow[Index]);
    if (Narrow[Index] == '\0') break;
  }
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress) {
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  // Word n supplies address byte 2n from its low byte and byte 2n+1 from its high byte. For
  // example, 0x1100 gives 0x00 then 0x11. MacAddress must hold 6 bytes, and read failures are
  // ignored.
  for (uint32_t Word = 0; Word < kStationAddressWords; ++Word) {
    uint16_t Value = 0;
    (void)AdlPeltoReadEeprom16(Handle, Word, &Value);
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%d) offset = %d, EepromWord = %04X\n", static_cast<int>(2 * Word),
                  static_cast<int>(Word), static_cast<unsigned>(Value));
    MacAddress[2 * Word] = static_cast<uint8_t>(Value & kByteMask);
    MacAddress[2 * Word + 1] = static_cast<uint8_t>(Value >> kBitsPerByte);
  }
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "AdlPeltoReadAdapterMacAddress: MacAddress = %02X-%02X-%02X-%02X-%02X-%02X\n",
                MacAddress[0], MacAddress[1], MacAddress[2], MacAddress[3], MacAddress[4], MacAddress[5]);
  return ADL_SUCCESS;
}

bool _AdlPeltoIsWord13Flagged(AdlAdapterHandle *Handle) {
  uint16_t Value = 0;
  // A failed read counts as not flagged.
  if (AdlReadEeprom16(Handle, kFlaggedWord, &Value) != ADL_SUCCESS) return false;
  return (Value & kFlagSet) != 0 && (Value & kFlagClear) == 0;
}
