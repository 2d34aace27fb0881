// GbE preservation and checksums. Both routines work on the image buffer; the flash is only read.
#include "flash/gbe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "flash/flash_write.h"
#include "flash/global_context.h"
#include "flash/regions.h"
#include "runtime/console.h"

namespace {

// The GbE region is handled as two equal halves, each a bank with its own header. LocateBanks puts
// the second bank at the region's midpoint.
constexpr uint32_t kBankCount = 2;

// The write range [First, End) of the image, by flash address.
struct WriteRange {
  // Both ends are held in 64 bits so that End, a 32-bit address plus a 32-bit length, cannot wrap.
  // For example, 0xFFFFF000 + 0x2000 gives 0x100001000, not 0x1000.
  uint64_t First;
  uint64_t End;
  // The range is half-open, so End itself is outside it.
  bool Holds(uint64_t Address) const { return Address >= First && Address < End; }
  // True when [Start, Start + Length) overlaps the range by at least one byte. For example, range
  // [0x1000, 0x2000) meets a block at 0x1F00 of length 0x200, because 0x1F00 < 0x2000 and 0x1000 <
  // 0x2100.
  bool Meets(uint64_t Start, uint64_t Length) const { return Start < End && First < Start + Length; }
};

// Base holds each bank's flash address. RegionBase and RegionSize hold the GbE region as the SPI
// region lookup reports it.
struct GbeBanks {
  uint32_t Base[kBankCount];
  uint32_t RegionBase;
  uint32_t RegionSize;
};

// Returns the lookup's status unchanged on failure. Base 0x1000 with size 0x2000 gives banks at
// 0x1000 and 0x2000; an odd size rounds the half down.
ToolStatus LocateBanks(GbeBanks *Banks) {
  const ToolStatus Status = SpiGetRegionLocation(FlashRegionGbe, &Banks->RegionBase, &Banks->RegionSize);
  if (Status != 0) return Status;
  Banks->Base[0] = Banks->RegionBase;
  Banks->Base[1] = Banks->RegionBase + Banks->RegionSize / 2;
  return 0;
}

// These message tables are indexed by bank number.
const char *const kSaveMacTexts[kBankCount] = {"Saving the MAC Address to the first GbE Bank. \n",
                                               "Saving the MAC Address to the second GbE Bank. \n"};
const char *const kSaveIdsTexts[kBankCount] = {"Saving the SSID/SVID to the first GbE Bank. \n",
                                               "Saving the SSID/SVID to the second GbE Bank. \n"};

// Puts the saved bytes of one field into the image, only where the field lies inside the range.
void CopyField(uint8_t *Image, const WriteRange &Range, uint32_t FieldAddress, const uint8_t *Saved,
               uint32_t Length) {
  // The copy goes byte by byte, so a field that straddles the range edge is copied only in part,
  // and its bytes outside the range stay as the flash holds them. The image index is the flash
  // address minus Range.First.
  for (uint32_t Index = 0; Index < Length; ++Index) {
    if (Range.Holds(FieldAddress + Index)) Image[FieldAddress + Index - Range.First] = Saved[Index];
  }
}

}  // namespace

// Bytes 0x80 to 0xBF pass; an erased 0xFF or a byte such as 0x40 fails.
bool GbeBankValid(uint8_t ValidityByte) { return ValidityByte != 0xFF && (ValidityByte & 0xC0) == 0x80; }

// The sum wraps modulo 2^16, and the result is the word that brings the total to Target. A sum of
// 0x1234 with target 0xBABA returns 0xA886.
uint16_t ComputeGbeChecksum(const uint16_t *Words, uint32_t Count, uint16_t Target) {
  uint16_t Sum = 0;
  for (uint32_t Index = 0; Index < Count; ++Index) Sum = static_cast<uint16_t>(Sum + Words[Index]);
  return static_cast<uint16_t>(Target - Sum);
}

// The image changes only when the write selects the GbE region, or selects no region and overlaps
// it; otherwise this returns 0 at once. Both banks' headers are read from flash before any image
// byte is touched.
ToolStatus SaveGbeMacAndIds(uint8_t *Image, uint32_t Address, uint32_t Length) {
  GbeBanks Banks = {};
  ToolStatus Status = LocateBanks(&Banks);
  if (Status != 0) return Status;
  const WriteRange Range = {Address, static_cast<uint64_t>(Address) + Length};
  // With Region 0 (no region selected), a save happens only when the range overlaps the GbE
  // region.
  const bool Reaches = GlobalContext.Region == 0 && Range.Meets(Banks.RegionBase, Banks.RegionSize);
  if (GlobalContext.Region != FlashRegionGbe && !Reaches) return 0;

  // Each header buffer is filled with 0xFF before its read.
  uint8_t Flash[kBankCount][kGbeHeaderLength];
  bool FlashValid[kBankCount];
  for (uint32_t Bank = 0; Bank < kBankCount; ++Bank) {
    memset(Flash[Bank], 0xFF, kGbeHeaderLength);
    // All 128 header bytes of each bank are read. Any read failure returns before the image is
    // changed.
    Status = ReadFlashData(Banks.Base[Bank], Flash[Bank], kGbeHeaderLength, 0);
    if (Status != 0) return Status;
    FlashValid[Bank] = GbeBankValid(Flash[Bank][kGbeValidityOffset]);
  }
  if (!FlashValid[0] && !FlashValid[1]) {
    PrintWithLevel(kPrintWarning, "%s", "Warning: The system does not contain an active GbE region that the \n");
    PrintWithLevel(kPrintWarning, "%s", "        MAC Address and/or SSID/SVID can be saved from.\n");
    // 398 is a warning status; WriteFileToFlash goes on with the write when it sees it.
    return 398;
  }

  bool ImageValid[kBankCount];
  for (uint32_t Bank = 0; Bank < kBankCount; ++Bank) {
    const uint64_t Validity = Banks.Base[Bank] + kGbeValidityOffset;
    // An image bank whose validity byte lies outside the range counts as not valid, so that bank
    // receives nothing.
    ImageValid[Bank] = Range.Holds(Validity) && GbeBankValid(Image[Validity - Range.First]);
  }
  if (!ImageValid[0] && !ImageValid[1]) {
    PrintWithLevel(kPrintWarning, "%s", "Warning: The input file does not contain an Active GbE Region to \n");
    PrintWithLevel(kPrintWarning, "%s", "        save the MAC Address and/or SSID/SVID to. \n");
    return 398;
  }

  for (uint32_t Bank = 0; Bank < kBankCount; ++Bank) {
    if (!ImageValid[Bank]) continue;
    // Each image bank takes its own flash bank's values, the other bank's when its own is not valid.
    const uint8_t *Saved = FlashValid[Bank] ? Flash[Bank] : Flash[1 - Bank];
    if (GlobalContext.SaveMac) {
      PrintWithLevel(kPrintVerbose, "%s", kSaveMacTexts[Bank]);
      CopyField(Image, Range, Banks.Base[Bank] + kGbeMacOffset, Saved + kGbeMacOffset, kGbeMacLength);
    }
    if (GlobalContext.SaveSxid) {
      PrintWithLevel(kPrintVerbose, "%s", kSaveIdsTexts[Bank]);
      CopyField(Image, Range, Banks.Base[Bank] + kGbeIdsOffset, Saved + kGbeIdsOffset, kGbeIdsLength);
    }
  }
  return 0;
}

// Returns 2 on any null pointer. A write to some other selected region takes no bank, so it ends
// at the no-counted-bank return with the image unchanged.
ToolStatus UpdateGbeChecksums(uint8_t **Image, uint32_t *Address, uint32_t *Length) {
  if (Image == nullptr || *Image == nullptr || Address == nullptr || Length == nullptr) return 2;
  GbeBanks Banks = {};
  ToolStatus Status = LocateBanks(&Banks);
  if (Status != 0) return Status;
  WriteRange Range = {*Address, static_cast<uint64_t>(*Address) + *Length};

  bool Taken[kBankCount] = {false, false};
  if (GlobalContext.Region == FlashRegionGbe) {
    PrintWithLevel(kPrintVerbose, "%s", "Need to recalculate the GbE region checksum(s)...\n");
    // A write to the GbE region itself touches both banks.
    Taken[0] = Taken[1] = true;
  } else if (GlobalContext.Region == 0) {
    PrintWithLevel(kPrintVerbose,
                   "    WriteStartAddress  :  0x%08X \n    WriteEndAddress    :  0x%08X \n    GbEStartAddress    :  "
                   "0x%08X \n    GbEEndAddress      :  0x%08X \n",
                   static_cast<unsigned>(Range.First), static_cast<unsigned>(Range.End - 1),
                   static_cast<unsigned>(Banks.RegionBase),
                   static_cast<unsigned>(static_cast<uint64_t>(Banks.RegionBase) + Banks.RegionSize - 1));
    // With no region selected, a bank is taken only when the range overlaps the first 128 bytes of
    // that bank.
    for (uint32_t Bank = 0; Bank < kBankCount; ++Bank) Taken[Bank] = Range.Meets(Banks.Base[Bank], kGbeHeaderLength);
  }

  uint8_t Flash[kBankCount][kGbeHeaderLength];
  bool Counted[kBankCount] = {false, false};
  for (uint32_t Bank = 0; Bank < kBankCount; ++Bank) {
    if (!Taken[Bank]) continue;
    memset(Flash[Bank], 0xFF, kGbeHeaderLength);
    // Only the 126 bytes before the checksum word are read, because the word is recomputed. Bytes
    // 126 and 127 of Flash stay 0xFF and are never summed.
    Status = ReadFlashData(Banks.Base[Bank], Flash[Bank], kGbeChecksumOffset, 0);
    if (Status != 0) return Status;
    const uint64_t Validity = Banks.Base[Bank] + kGbeValidityOffset;
    // The validity byte comes from the image when it lies in the range, since that is what will be
    // written; otherwise it comes from flash.
    const uint8_t Byte = Range.Holds(Validity) ? (*Image)[Validity - Range.First] : Flash[Bank][kGbeValidityOffset];
    Counted[Bank] = GbeBankValid(Byte);
  }
  // No valid bank is touched, so the buffer, address and length are all left as given.
  if (!Counted[0] && !Counted[1]) return 0;

  // The range grows to hold every counted bank's whole checksum word: forward with the flash's
  // own bytes when it ends too early, back by one byte when it starts inside the word.
  uint64_t First = Range.First;
  uint64_t End = Range.End;
  for (uint32_t Bank = 0; Bank < kBankCount; ++Bank) {
    if (!Counted[Bank]) continue;
    const uint64_t Word = Banks.Base[Bank] + kGbeChecksumOffset;
    // Only a range that starts exactly on the high byte of the word moves back. One that starts
    // further in is handled by the skip in the update loop.
    if (First == Word + 1) First = Word;
    // For a bank at 0x1000, the word is at 0x107E, so a range [0x1000, 0x1050) grows to end at
    // 0x1080.
    End = std::max(End, Word + 2);
  }
  if (First != Range.First || End != Range.End) {
    const auto NewLength = static_cast<uint32_t>(End - First);
    auto *Grown = static_cast<uint8_t *>(malloc(NewLength));
    // When allocation fails, the caller's buffer is untouched and still owned by the caller.
    if (Grown == nullptr) return 5;
    memset(Grown, 0xFF, NewLength);
    // The added bytes are the flash's own; the image's bytes go on top.
    Status = ReadFlashData(static_cast<uint32_t>(First), Grown, NewLength, 0);
    if (Status != 0) {
      free(Grown);
      return Status;
    }
    memcpy(Grown + (Range.First - First), *Image, static_cast<size_t>(Range.End - Range.First));
    // The old buffer is freed and replaced, and the address and length are updated to match. A
    // caller must not keep the old pointer.
    free(*Image);
    *Image = Grown;
    Range = {First, End};
    *Address = static_cast<uint32_t>(First);
    *Length = NewLength;
  }

  static const char *const kUpdateTexts[kBankCount] = {"Need to update the GbE NVM Bank 1 checksum . . .\n",
                                                       "Need to update the GbE NVM Bank 2 checksum . . .\n"};
  static const char *const kValueTexts[kBankCount] = {"    GbE Bank 1 checksum = %02X%02X \n",
                                                      "    GbE Bank 2 checksum = %02X%02X \n"};
  for (uint32_t Bank = 0; Bank < kBankCount; ++Bank) {
    if (!Counted[Bank]) continue;
    // A checksum word that lies before the start of the range (a range starting further into
    // the region) has no place in the image: that bank is left as the flash holds it.
    const uint64_t ChecksumWord = Banks.Base[Bank] + kGbeChecksumOffset;
    // The checksum is written only when both bytes of its word lie in the range.
    if (!Range.Holds(ChecksumWord) || !Range.Holds(ChecksumWord + 1)) continue;
    PrintWithLevel(kPrintVerbose, "%s", kUpdateTexts[Bank]);
    // The words start at zero. Even offsets fill the low byte and odd offsets the high byte, so
    // the last word, the checksum slot, stays 0.
    uint16_t Words[kGbeHeaderLength / 2] = {};
    for (uint32_t Offset = 0; Offset < kGbeChecksumOffset; ++Offset) {
      const uint64_t At = Banks.Base[Bank] + Offset;
      // Bytes outside the range come from the flash header read above.
      const uint8_t Byte = Range.Holds(At) ? (*Image)[At - Range.First] : Flash[Bank][Offset];
      Words[Offset / 2] = static_cast<uint16_t>(Words[Offset / 2] | Byte << (8 * (Offset % 2)));
    }
    // The checksum slot counts as 0 in the sum.
    const uint16_t Checksum = ComputeGbeChecksum(Words, kGbeHeaderLength / 2, kGbeChecksumTarget);
    // The low byte is stored first, matching the little-endian word layout.
    const uint64_t Word = Banks.Base[Bank] + kGbeChecksumOffset;
    (*Image)[Word - Range.First] = static_cast<uint8_t>(Checksum & 0xFF);
    (*Image)[Word + 1 - Range.First] = static_cast<uint8_t>(Checksum >> 8);
    // The high byte is printed first, so the text reads as the 16-bit value.
    PrintWithLevel(kPrintVerbose, kValueTexts[Bank], static_cast<unsigned>(Checksum >> 8),
                   static_cast<unsigned>(Checksum & 0xFF));
  }
  // Returns 0 even when a counted bank was skipped because its word lay outside the range.
  return 0;
}
