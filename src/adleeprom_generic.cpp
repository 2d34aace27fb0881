/*
 * Sizes an adapter's EEPROM by probing, and checks or repairs the integrity words of its
 * manageability areas, working either on the EEPROM itself or on a word image the caller holds.
 * Every access goes through _AdlGenericReadEepromWord and _AdlGenericWriteEepromWord, which use
 * the device when Image is null and the array bounded by Count otherwise. Each area has a Compute
 * function that derives its CRC-8 or 16-bit checksum and an Evaluate function that compares it
 * with the stored word or, with ADL_MANAGEABILITY_FIX, writes it. Pass-through, pointer and
 * firmware block lengths are read from the data and checked against the available words before any
 * loop.
 */
#include "src/adleeprom_generic.h"

#include <array>

#include "src/adldebug.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// CRC-8 polynomial x^8 + x^2 + x + 1, processed most significant bit first from an initial value
// of 0 in every user below.
constexpr uint8_t kCrc8Polynomial = 0x07;
constexpr uint32_t kProbeLowest = 64;   // the probe halves its start while above this
constexpr uint32_t kProbeSmallest = 31;  // candidates below 32 words are not tried

constexpr uint32_t kAsf1Bytes = 367;
constexpr uint32_t kAsf1MinimumWords = 256;
constexpr uint32_t kAsf2MinimumWords = 0x1F0;
constexpr uint32_t kAsf2PointerWord = 0xF8;
// Words 0x100 through 0x190 inclusive, 145 words, always enter the ASF2 sum.
constexpr uint32_t kAsf2FixedFirst = 0x100, kAsf2FixedLast = 0x190;
constexpr uint32_t kAsf2AreaWords = 92;  // the checksum follows the area
constexpr uint32_t kBlockMinimumWords = 0x1FF;
// Block pointer values meaning no block (0) and unprogrammed memory (all ones).
constexpr uint16_t kPointerAbsent = 0x0000, kPointerErased = 0xFFFF;
constexpr uint16_t kLowByte = 0x00FF;

// Builds the byte-wise lookup table at compile time: entry i is i shifted through eight rounds of
// the polynomial, so AdlCrc8Update handles one byte with one lookup.
constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (uint32_t i = 0; i < table.size(); ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ kCrc8Polynomial : crc << 1);
    table[i] = crc;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();

// Builds an error status of this module; the three helpers below fix the codes and texts the
// Evaluate functions use.
AdlStatus Error(int32_t Code, const char *Text) { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, Code, Text); }
AdlStatus CalculationFailed() {
  return Error(ADL_ERROR_MANAGEABILITY_CRC, "Failed to calculate Manageability CRC/Checksum.");
}
AdlStatus ReadFailed() { return Error(ADL_ERROR_EEPROM_READ_FAILED, "Failed to read EEPROM or EEPROM image."); }
AdlStatus WriteFailure() { return Error(ADL_ERROR_EEPROM_WRITE_FAILURE, "EEPROM write failure"); }

// The words the checks may use: the image's count, else the EEPROM's size.
uint32_t Size(AdlAdapterHandle *Handle, const uint16_t *Image, uint32_t Count) {
  if (Image != nullptr) return Count;
  // Size starts at 0, so if the query leaves it unset, the callers' minimum-size checks refuse the
  // call.
  uint32_t size = 0;
  AdlGetEepromSize(Handle, &size);
  return size;
}

// Exchanges the two bytes: 0x1234 becomes 0x3412.
uint16_t Swap(uint16_t Value) { return static_cast<uint16_t>(Value << 8 | Value >> 8); }

// Feeds the low byte first, then the high byte.
uint8_t FeedWord(uint8_t Crc, uint16_t Word) {
  Crc = AdlCrc8Update(Crc, static_cast<uint8_t>(Word));
  return AdlCrc8Update(Crc, static_cast<uint8_t>(Word >> 8));
}

}  // namespace

// Table-driven step: XOR the byte into the running CRC and look the result up.
uint8_t AdlCrc8Update(uint8_t Crc, uint8_t Byte) { return kCrc8Table[Crc ^ Byte]; }

void _AdlGenericDetectEepromSize(AdlAdapterHandle *Handle, uint32_t *Size) {
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM_SIZE_ENTRY, "%s", "Entering _AdlGenericDetectEepromSize\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return;
  // Stays at the probe size only if no smaller size is found.
  uint32_t size = ADL_EEPROM_PROBE_WORDS;
  for (uint32_t candidate = ADL_EEPROM_PROBE_WORDS;; candidate /= 2) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Testing for a %d word EEPROM\n", static_cast<int>(candidate));
    // The module's word access checks indices against the record.
    Handle->EepromInfo.SizeInWords = candidate;
    // The word at the top of the candidate range is saved before the marker overwrites it.
    uint16_t saved = 0;
    AdlReadEeprom16(Handle, candidate - 1, &saved);
    AdlWriteEeprom16(Handle, candidate - 1, ADL_EEPROM_PROBE_MARKER);
    // A smaller part ignores the high address bits: the marker shows at every c - 1 down to its
    // real size, and the first miss is at half of it.
    size = candidate;
    for (uint32_t c = candidate; c > kProbeSmallest; c /= 2) {
      uint16_t word = 0;
      AdlReadEeprom16(Handle, c - 1, &word);
      if (word != ADL_EEPROM_PROBE_MARKER) {
        // Probing 1024 words on a 256-word part, the marker written at 1023 lands at 255, so it
        // shows at 1023, 511 and 255; the first miss is at c = 128, giving 256.
        size = 2 * c;
        AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Size is %d word\n", static_cast<int>(size));
        break;
      }
    }
    // Puts the saved word back at the top of the detected size.
    AdlWriteEeprom16(Handle, size - 1, saved);
    // A halved candidate is tried only when the top of the candidate itself failed to show the
    // marker (size became twice the candidate) and the half is still above 64 words.
    if (size <= candidate || candidate / 2 <= kProbeLowest) break;
  }
  // The record ends with the detected size, replacing the candidate set for the probe.
  Handle->EepromInfo.SizeInWords = size;
  if (Size != nullptr) *Size = size;
}

AdlStatus _AdlGenericReadEepromWord(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Image, uint32_t Count,
                                    uint16_t *Value) {
  // With no image the call goes straight to the device, and Count is ignored.
  if (Image == nullptr) return AdlReadEeprom16(Handle, Word, Value);
  if (Word >= Count) return Error(ADL_ERROR_EEPROM_INDEX_BAD, "EEPROM index is bad or out of range");
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  *Value = Image[Word];
  return ADL_SUCCESS;
}

AdlStatus _AdlGenericWriteEepromWord(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Image, uint32_t Count,
                                     uint16_t Value) {
  if (Image == nullptr) return AdlWriteEeprom16(Handle, Word, Value);
  if (Word >= Count) return Error(ADL_ERROR_EEPROM_INDEX_BAD, "EEPROM index is bad or out of range");
  Image[Word] = Value;
  return ADL_SUCCESS;
}

// ---- Alert-standard areas -------------------------------------------------------------------------

AdlStatus _AdlComputeAsf1Crc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t ByteOffset, uint8_t *Crc) {
  // Needs at least 256 words. Bytes run from ByteOffset for 367 bytes; word b/2 gives its low byte
  // at b and its high byte at b + 1.
  if (Crc == nullptr || Size(Handle, Image, Count) < kAsf1MinimumWords) return ADL_INVALID_PARAMETER;
  const uint32_t end = ByteOffset + kAsf1Bytes;
  uint8_t crc = 0;
  for (uint32_t b = ByteOffset; b < end; b += 2) {
    uint16_t word = 0;
    _AdlGenericReadEepromWord(Handle, b / 2, Image, Count, &word);
    crc = AdlCrc8Update(crc, static_cast<uint8_t>(word));
    // 367 is odd, so from an even offset the last word contributes only its low byte: offset 0
    // reads 184 words and ends at byte 366.
    if (b + 1 != end) crc = AdlCrc8Update(crc, static_cast<uint8_t>(word >> 8));
  }
  *Crc = crc;
  return ADL_SUCCESS;
}

AdlStatus _AdlEvaluateAsf1Crc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t CrcWord,
                              uint32_t ByteOffset, uint8_t Fix) {
  uint16_t word = 0;
  AdlStatus status = _AdlGenericReadEepromWord(Handle, CrcWord, Image, Count, &word);
  if (status != ADL_SUCCESS) return status;
  uint8_t crc = 0;
  status = _AdlComputeAsf1Crc(Handle, Image, Count, ByteOffset, &crc);
  if (status != ADL_SUCCESS) return status;
  if (Fix == ADL_MANAGEABILITY_FIX)
    return _AdlGenericWriteEepromWord(Handle, CrcWord, Image, Count, static_cast<uint16_t>(crc << 8 | (word & kLowByte)));
  if (crc != static_cast<uint8_t>(word >> 8)) return Error(ADL_ERROR_ASF1_CRC, "ASF1 CRC validation failed.");
  return ADL_SUCCESS;
}

AdlStatus _AdlComputeAsf2Checksum(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t AreaPointer,
                                  uint16_t *Checksum) {
  if (Checksum == nullptr || Size(Handle, Image, Count) < kAsf2MinimumWords) return ADL_INVALID_PARAMETER;
  uint16_t sum = 0;
  // Each word enters byte-swapped, and the sum wraps at 16 bits.
  for (uint32_t w = kAsf2FixedFirst; w <= kAsf2FixedLast; ++w) {
    uint16_t word = 0;
    _AdlGenericReadEepromWord(Handle, w, Image, Count, &word);
    sum = static_cast<uint16_t>(sum + Swap(word));
  }
  for (uint32_t w = AreaPointer; w < AreaPointer + kAsf2AreaWords; ++w) {
    uint16_t word = 0;
    _AdlGenericReadEepromWord(Handle, w, Image, Count, &word);
    sum = static_cast<uint16_t>(sum + Swap(word));
  }
  *Checksum = static_cast<uint16_t>(0 - sum);
  return ADL_SUCCESS;
}

// The last two parameters are unused; the area is found through the pointer word instead.
AdlStatus _AdlEvaluateAsf2Checksum(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t, uint32_t,
                                   uint8_t Fix) {
  uint16_t pointer = 0;
  if (_AdlGenericReadEepromWord(Handle, kAsf2PointerWord, Image, Count, &pointer) != ADL_SUCCESS) return ReadFailed();
  // The pointer is stored byte-swapped: a stored 0x0002 means area 0x200, whose checksum word is
  // 0x25C.
  const uint32_t area = Swap(pointer);
  // No area means nothing to check, so success; an erased pointer is reported as a read failure.
  if (area == kPointerAbsent) return ADL_SUCCESS;
  if (area == kPointerErased) return ReadFailed();
  const uint32_t checksum_word = area + kAsf2AreaWords;
  if ((Size(Handle, Image, Count) & 0xFFFF) < checksum_word)
    return Error(ADL_ERROR_EEPROM_INDEX_BAD, "EEPROM index is bad or out of range");
  uint16_t checksum = 0;
  if (_AdlComputeAsf2Checksum(Handle, Image, Count, area, &checksum) != ADL_SUCCESS) return CalculationFailed();
  // The checksum is stored byte-swapped, matching how the words are summed.
  const uint16_t stored = Swap(checksum);
  if (Fix == ADL_MANAGEABILITY_FIX) return _AdlGenericWriteEepromWord(Handle, checksum_word, Image, Count, stored);
  uint16_t word = 0;
  if (_AdlGenericReadEepromWord(Handle, checksum_word, Image, Count, &word) != ADL_SUCCESS) return ReadFailed();
  if (word != stored) return Error(ADL_ERROR_ASF2_CHECKSUM, "ASF2 Checksum validation failed.");
  return ADL_SUCCESS;
}

// ---- Pass-through, pointer and firmware blocks ----------------------------------------------------
// Their lengths come from the EEPROM itself: a block that would reach past the words there are
// (or wrap past 0xFFFF) is refused, so nothing is read or stored outside it.

AdlStatus _AdlComputePassThroughCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t PointerWord,
                                    uint8_t *Crc, uint16_t *BlockStart) {
  const uint32_t size = Size(Handle, Image, Count);
  if (Crc == nullptr || BlockStart == nullptr || size < kBlockMinimumWords) return ADL_INVALID_PARAMETER;
  uint32_t eeprom_size = 0;
  AdlGetEepromSize(Handle, &eeprom_size);
  uint16_t start = 0;
  AdlStatus status = ADL_SUCCESS;
  // Pointer indices inside the EEPROM are read there; larger ones are read from flash at byte
  // address 2 × PointerWord and must lie below the flash size.
  if (PointerWord < eeprom_size) {
    status = _AdlGenericReadEepromWord(Handle, PointerWord, Image, Count, &start);
  } else {
    // The pointer lives in the flash.
    uint32_t flash_size = 0;
    AdlGetFlashSize(Handle, &flash_size);
    if (PointerWord >= flash_size) return ADL_INVALID_PARAMETER;
    status = AdlReadFlash16(Handle, 2 * PointerWord, &start);
    // A flash pointer beyond the available words is treated as absent (0).
    if (status == ADL_SUCCESS && start >= size) start = 0;
  }
  if (status != ADL_SUCCESS) return CalculationFailed();
  *BlockStart = start;
  // BlockStart is reported even for absent or erased pointers so the Evaluate caller can tell the
  // cases apart; Crc is left unset then.
  if (start == kPointerAbsent || start == kPointerErased) return ADL_SUCCESS;
  uint16_t head = 0;
  if (_AdlGenericReadEepromWord(Handle, start, Image, Count, &head) != ADL_SUCCESS) return CalculationFailed();
  // The head word's low byte is the block length in words, head included; its high byte holds the
  // CRC.
  const uint32_t length = head & kLowByte;
  // Start 0x200 with length 0x10 covers words 0x200-0x20F and needs at least 0x210 words.
  if (static_cast<uint32_t>(start) + length > size) return CalculationFailed();
  uint8_t crc = 0;
  for (uint32_t w = start; w < start + length; ++w) {
    uint16_t word = 0;
    if (_AdlGenericReadEepromWord(Handle, w, Image, Count, &word) != ADL_SUCCESS) return CalculationFailed();
    // The CRC byte itself counts as 0.
    if (w == start) word &= kLowByte;
    crc = FeedWord(crc, word);
  }
  *Crc = crc;
  return ADL_SUCCESS;
}

AdlStatus _AdlEvaluatePassThroughCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t PointerWord,
                                     uint8_t Fix) {
  uint8_t crc = 0;
  uint16_t start = 0;
  // Any failure inside the computation, such as an unreadable pointer or an overlong block, is
  // reported as a calculation failure.
  if (_AdlComputePassThroughCrc(Handle, Image, Count, PointerWord, &crc, &start) != ADL_SUCCESS) return CalculationFailed();
  if (start == kPointerAbsent) return ADL_SUCCESS;
  if (start == kPointerErased) return ReadFailed();
  uint16_t head = 0;
  if (_AdlGenericReadEepromWord(Handle, start, Image, Count, &head) != ADL_SUCCESS) return ReadFailed();
  if (Fix == ADL_MANAGEABILITY_FIX) {
    // Writes the CRC into the head's high byte, keeping the length byte.
    if (_AdlGenericWriteEepromWord(Handle, start, Image, Count, static_cast<uint16_t>(crc << 8 | (head & kLowByte))) !=
        ADL_SUCCESS)
      return WriteFailure();
    return ADL_SUCCESS;
  }
  if (crc != static_cast<uint8_t>(head >> 8)) return Error(ADL_ERROR_BLOCK_CRC, "Failed to calculate Manageability CRC/Checksum.");
  return ADL_SUCCESS;
}

AdlStatus _AdlComputePointerBlockCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t PointerWord,
                                     uint8_t *Crc, uint16_t *BlockStart) {
  const uint32_t size = Size(Handle, Image, Count);
  if (Crc == nullptr || BlockStart == nullptr || size < kBlockMinimumWords) return ADL_INVALID_PARAMETER;
  uint16_t start = 0;
  if (_AdlGenericReadEepromWord(Handle, PointerWord, Image, Count, &start) != ADL_SUCCESS) return CalculationFailed();
  *BlockStart = start;
  if (start == kPointerAbsent || start == kPointerErased) return ADL_SUCCESS;
  // The first word of a pointer block is its length and the second its CRC; the data follows from
  // start + 2.
  uint16_t length = 0;
  if (_AdlGenericReadEepromWord(Handle, start, Image, Count, &length) != ADL_SUCCESS) return CalculationFailed();
  const uint32_t first = static_cast<uint32_t>(start) + 2;
  // Start 0x300 with length 0x20 reads words 0x302-0x321 and needs at least 0x322 words.
  if (first + length > size) return CalculationFailed();
  uint8_t crc = 0;
  for (uint32_t w = first; w < first + length; ++w) {
    uint16_t word = 0;
    if (_AdlGenericReadEepromWord(Handle, w, Image, Count, &word) != ADL_SUCCESS) return CalculationFailed();
    crc = FeedWord(crc, word);
  }
  *Crc = crc;
  return ADL_SUCCESS;
}

AdlStatus _AdlEvaluatePointerBlockCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t PointerWord,
                                      uint8_t Fix) {
  uint8_t crc = 0;
  uint16_t start = 0;
  if (_AdlComputePointerBlockCrc(Handle, Image, Count, PointerWord, &crc, &start) != ADL_SUCCESS) return CalculationFailed();
  if (start == kPointerAbsent) return ADL_SUCCESS;
  if (start == kPointerErased) return ReadFailed();
  const uint32_t crc_word = static_cast<uint32_t>(start) + 1;
  uint16_t stored = 0;
  if (_AdlGenericReadEepromWord(Handle, crc_word, Image, Count, &stored) != ADL_SUCCESS) return ReadFailed();
  if (Fix == ADL_MANAGEABILITY_FIX) {
    // The whole word is written, so the CRC word's high byte becomes 0.
    if (_AdlGenericWriteEepromWord(Handle, crc_word, Image, Count, crc) != ADL_SUCCESS) return WriteFailure();
    return ADL_SUCCESS;
  }
  // The stored word is compared whole: a nonzero high byte fails even when the low byte matches.
  if (stored != crc) return Error(ADL_ERROR_BLOCK_CRC, "Failed to calculate Manageability CRC/Checksum.");
  return ADL_SUCCESS;
}

AdlStatus _AdlComputeFirmwareBlockCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t StartWord,
                                      uint8_t *Crc, uint32_t *EndWord) {
  const uint32_t size = Size(Handle, Image, Count);
  if (Crc == nullptr || EndWord == nullptr || StartWord >= size) return ADL_INVALID_PARAMETER;
  // The start word holds the block length and is itself part of the CRC.
  uint16_t length = 0;
  AdlStatus status = _AdlGenericReadEepromWord(Handle, StartWord, Image, Count, &length);
  if (status != ADL_SUCCESS) return status;
  // The CRC goes into the word after the block: it must be inside the EEPROM too. A shared flash
  // image holds more than 65,536 words, so the end stays 32-bit: cut to 16 bits, a block at
  // 0x10000 would put its CRC near the image start and one ending at 0x10000 would be skipped.
  const uint32_t end = StartWord + length;
  // Start 0x40 with length 0x30 sums words 0x40-0x6F and stores the CRC at 0x70, so at least 0x71
  // words are needed.
  if (end >= size) return CalculationFailed();
  uint8_t crc = 0;
  for (uint32_t w = StartWord; w < end; ++w) {
    uint16_t word = 0;
    status = _AdlGenericReadEepromWord(Handle, w, Image, Count, &word);
    if (status != ADL_SUCCESS) return status;
    crc = FeedWord(crc, word);
  }
  *Crc = crc;
  *EndWord = end;
  return ADL_SUCCESS;
}

AdlStatus _AdlEvaluateFirmwareBlockCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t StartWord,
                                       uint8_t Fix) {
  uint8_t crc = 0;
  uint32_t end = 0;
  if (_AdlComputeFirmwareBlockCrc(Handle, Image, Count, StartWord, &crc, &end) != ADL_SUCCESS) return CalculationFailed();
  if (end == kPointerAbsent) return ADL_SUCCESS;
  if (end == kPointerErased) return ReadFailed();
  uint16_t stored = 0;
  if (_AdlGenericReadEepromWord(Handle, end, Image, Count, &stored) != ADL_SUCCESS) return ReadFailed();
  // The CRC sits in the high byte with the low byte zero, and the word is written or compared
  // whole.
  const uint16_t expected = static_cast<uint16_t>(crc << 8);
  if (Fix == ADL_MANAGEABILITY_FIX) {
    if (_AdlGenericWriteEepromWord(Handle, end, Image, Count, expected) != ADL_SUCCESS) return WriteFailure();
    return ADL_SUCCESS;
  }
  if (stored != expected) return Error(ADL_ERROR_BLOCK_CRC, "Failed to calculate Firmware CRC/Checksum.");
  return ADL_SUCCESS;
}
