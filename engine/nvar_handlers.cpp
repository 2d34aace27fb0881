// Special value handlers: each derives the part of the value its row stands for, adjusts its
// private row copy where needed, and hands the part to the generic handler.
#include "engine/nvar_handlers.h"

#include <cstdlib>
#include <cstring>

#include "engine/nvar_client.h"
#include "engine/nvar_present.h"
#include "flash/global_context.h"
#include "runtime/console.h"
#include "runtime/sha256.h"
#include "runtime/strings.h"

// Filled by BuildGpioPinNames; each entry's Value is its own index in the table, cut to 8 bits.
ValueNameEntry GpioPinNameTable[kGpioPinNameCapacity];

namespace {

// Message text indices for GetMessageText; several are formats that take a size, a name or the
// error number.
constexpr int32_t kMessageUnexpectedSize = 35;
constexpr int32_t kMessageActive = 36;
constexpr int32_t kMessageFriendlyName = 37;
constexpr int32_t kMessageStream = 38;
constexpr int32_t kMessageValue = 45;
constexpr int32_t kMessageInvalidFormat = 46;
constexpr int32_t kMessageExpectedGuidFormat = 47;
constexpr int32_t kMessageUseCompleteName = 51;
constexpr int32_t kMessageUseActive = 52;
constexpr int32_t kMessageUseFriendlyName = 53;
constexpr int32_t kMessageUseStream = 54;
constexpr int32_t kMessageNoData = 56;
constexpr int32_t kMessageError = 84;
// Error numbers printed through kMessageError and GetErrorText; kStatusNoMemory is also returned
// by the handlers that allocate.
constexpr ToolStatus kErrorComplexCompare = 58;
constexpr ToolStatus kErrorFailedGettingVariable = 57;
constexpr ToolStatus kStatusFailedRead = 10;
constexpr ToolStatus kStatusNoMemory = 5;

// Local buffer sizes. A GUID is 16 bytes, and its text form is 36 characters: 32 hex digits and 4
// dashes.
constexpr uint32_t kFieldBufferSize = 32;
constexpr uint32_t kPartBufferSize = 256;
constexpr uint32_t kTextBufferSize = 80;
constexpr uint32_t kGuidSize = 16;
constexpr uint32_t kGuidTextLength = 36;
constexpr uint32_t kOptInValueSize = 16;
constexpr uint32_t kProfileWordSize = 2;

// Reports a value shorter than the handler needs; the read still counts as done.
int32_t ShortValue(uint32_t Length, uint32_t Needed) {
  // Printed only at verbose level. kNvarPresentedNothing rather than an error ends the handler
  // quietly.
  PrintWithLevel(kPrintVerbose, GetMessageText(kMessageUnexpectedSize), static_cast<int>(Length),
                 static_cast<int>(Needed));
  return kNvarPresentedNothing;
}

// Reads up to Width bytes, low byte first, and stops at Length, so the missing high bytes count as
// zero: bytes 34 12 with Width 4 and Length 2 give 0x1234.
uint32_t LeadingWord(const uint8_t *Value, uint32_t Length, uint32_t Width) {
  uint32_t Word = 0;
  for (uint32_t i = 0; i < Width && i < Length; ++i) Word |= static_cast<uint32_t>(Value[i]) << (8 * i);
  return Word;
}

// The bit-field pattern: the field becomes the first byte of a cleared 32-byte buffer, which goes
// on as a one-byte value. The row copy keeps its size, so the file line shows the byte in hex.
int32_t PassField(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode, void *Argument,
                  int32_t ArgumentLength, uint32_t Width, uint32_t Shift, uint32_t FieldMask, bool Inverted) {
  if (Value == nullptr || Length == 0) return kNvarPresentedNothing;
  uint8_t Field[kFieldBufferSize] = {};
  // For NvarBit12Of32Handler the bytes 00 10 00 00 give the word 0x1000, and (0x1000 >> 12) & 1 =
  // 1. For NvarBits2To5Of16Handler the bytes 3C 00 give (0x3C >> 2) & 15 = 15.
  uint32_t Bits = (LeadingWord(Value, Length, Width) >> Shift) & FieldMask;
  // The inversion flips only the bits under the mask: for NvarNotBit1Of16Handler, a set bit 1 is
  // presented as 0.
  if (Inverted) Bits ^= FieldMask;
  Field[0] = static_cast<uint8_t>(Bits);
  return GenericNvarHandler(Row, Field, 1, Mode, Argument, ArgumentLength);
}

}  // namespace

// Each use defines an exported handler with the common handler signature. The arguments are the
// word width in bytes, the shift, the mask and whether the field is inverted.
#define KIV_FIELD_HANDLER(Name, Width, Shift, FieldMask, Inverted)                                           \
  int32_t Name(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode, void *Argument,    \
               int32_t ArgumentLength) {                                                                     \
    return PassField(Row, Value, Length, Mode, Argument, ArgumentLength, Width, Shift, FieldMask, Inverted); \
  }

// Rows named Of32 read a 4-byte word and rows named Of16 a 2-byte word; the masks 3 and 15 take
// two- and four-bit fields.
KIV_FIELD_HANDLER(NvarBit0Of32Handler, 4, 0, 1, false)
KIV_FIELD_HANDLER(NvarBit2Of32Handler, 4, 2, 1, false)
KIV_FIELD_HANDLER(NvarBit4Of32Handler, 4, 4, 1, false)
KIV_FIELD_HANDLER(NvarBit12Of32Handler, 4, 12, 1, false)
KIV_FIELD_HANDLER(NvarBit16Of32Handler, 4, 16, 1, false)
KIV_FIELD_HANDLER(NvarBit18Of32Handler, 4, 18, 1, false)
KIV_FIELD_HANDLER(NvarBit20Of32Handler, 4, 20, 1, false)
KIV_FIELD_HANDLER(NvarBit21Of32Handler, 4, 21, 1, false)
KIV_FIELD_HANDLER(NvarBit29Of32Handler, 4, 29, 1, false)
KIV_FIELD_HANDLER(NvarBit31Of32Handler, 4, 31, 1, false)
KIV_FIELD_HANDLER(NvarBit0Of16Handler, 2, 0, 1, false)
KIV_FIELD_HANDLER(NvarBit1Of16Handler, 2, 1, 1, false)
KIV_FIELD_HANDLER(NvarBit3Of16Handler, 2, 3, 1, false)
KIV_FIELD_HANDLER(NvarNotBit1Of16Handler, 2, 1, 1, true)
KIV_FIELD_HANDLER(NvarNotBit2Of16Handler, 2, 2, 1, true)
KIV_FIELD_HANDLER(NvarBits0To1Of16Handler, 2, 0, 3, false)
KIV_FIELD_HANDLER(NvarBits2To5Of16Handler, 2, 2, 15, false)

#undef KIV_FIELD_HANDLER

uint32_t CertHashLength(uint32_t AlgorithmIndex) {
  // An index above 7, or one whose entry is 0, gives length 0. Index 2, for example, gives 32.
  constexpr uint32_t kLengths[8] = {48, 20, 32, 48, 64, 0, 0, 0};
  return AlgorithmIndex < 8 ? kLengths[AlgorithmIndex] : 0;
}

// Rewrites the row as a one-byte, non-string value named through kValueNamesACT with first-byte
// mask 1. The changes stay in Row for whatever handler is called next.
int32_t CertActiveHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                          void *Argument, int32_t ArgumentLength) {
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  if (Length < kCertRecordSize) return ShortValue(Length, kCertRecordSize);
  // Reduces the flag byte to 0 or 1, so the one-byte value matches the mask of 1.
  const uint8_t Active = (Value[kCertFlagsAt] & kCertActiveBit) != 0 ? 1 : 0;
  Row->MaxDataSize = 1;
  Row->ValueNames = kValueNamesACT;
  Row->FirstByteMask = 1;
  Row->NvarDetail &= ~kNvarString;
  if (Mode == kNvarModeShow) PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageActive));
  return GenericNvarHandler(Row, &Active, 1, Mode, Argument, ArgumentLength);
}

int32_t CertFriendlyNameHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                                void *Argument, int32_t ArgumentLength) {
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  if (Length < kCertRecordSize) return ShortValue(Length, kCertRecordSize);
  uint32_t NameLength = Value[kCertFriendlyNameLengthAt];
  // The field holds 32 bytes; a larger length byte would carry the name into the hash fields.
  if (NameLength == 0 || NameLength > kCertFriendlyNameMax) NameLength = kCertFriendlyNameMax;
  // The generic handler shows exactly NameLength bytes as a string; the 256-byte buffer is
  // zero-filled, so no stale bytes follow the name.
  Row->MaxDataSize = NameLength;
  Row->ValueNames = nullptr;
  Row->FirstByteMask = 0;
  Row->NvarDetail |= kNvarString;
  if (Mode == kNvarModeShow) PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageFriendlyName));
  uint8_t Name[kPartBufferSize] = {};
  // Length was checked against kCertRecordSize, so the copy stays inside the record.
  memcpy(Name, Value + kCertFriendlyNameAt, NameLength);
  return GenericNvarHandler(Row, Name, Row->MaxDataSize, Mode, Argument, ArgumentLength);
}

int32_t CertStreamHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                          void *Argument, int32_t ArgumentLength) {
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  if (Length < kCertRecordSize) return ShortValue(Length, kCertRecordSize);
  // The shown length follows the record's algorithm byte through CertHashLength, so streams of
  // different algorithms show different widths.
  Row->MaxDataSize = CertHashLength(Value[kCertAlgorithmAt]);
  Row->ValueNames = nullptr;
  Row->FirstByteMask = 0;
  Row->NvarDetail &= ~kNvarString;
  if (Mode == kNvarModeShow) PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageStream));
  // 256 bytes hold the largest table length, 64.
  uint8_t Stream[kPartBufferSize] = {};
  // An algorithm without a hash length has no stream to show: the refused copy is the result.
  const ToolStatus Copied = SafeMemCopy(Stream, sizeof Stream, Value + kCertStreamAt, Row->MaxDataSize);
  if (Copied != 0) return Copied;
  return GenericNvarHandler(Row, Stream, Row->MaxDataSize, Mode, Argument, ArgumentLength);
}

// Splits a certificate record into three shown parts. Comparison modes are refused with guidance
// to compare the parts one by one. Any other mode runs the parts in order and returns the last
// result.
int32_t CertHashEntryHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                             void *Argument, int32_t ArgumentLength) {
  if (Row == nullptr) return kNvarBadArguments;
  if (Mode == kNvarModeCompare || Mode == kNvarModeCheckText) {
    PrintWithLevel(kPrintError, GetMessageText(kMessageError), static_cast<int>(kErrorComplexCompare));
    PrintWithLevel(kPrintError, GetErrorText(kErrorComplexCompare), Row->ExternalName);
    PrintWithLevel(kPrintVerbose, "%s", GetMessageText(kMessageUseCompleteName));
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageUseActive), Row->ExternalName);
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageUseFriendlyName), Row->ExternalName);
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageUseStream), Row->ExternalName);
    return kNvarMismatch;
  }
  // The order matters because each part rewrites the Row fields: the stream part clears the string
  // flag that the friendly-name part set.
  const NvarValueHandler Parts[] = {CertActiveHandler, CertFriendlyNameHandler, CertStreamHandler};
  int32_t Result = kNvarPresentedNothing;
  for (NvarValueHandler Part : Parts) {
    Result = Part(Row, Value, Length, Mode, Argument, ArgumentLength);
    // A value shorter than kCertRecordSize stops at the first part with kNvarPresentedNothing, so
    // nothing more is printed.
    if (Result == kNvarPresentedNothing || Result == kNvarBadArguments) break;
  }
  return Result;
}

namespace {

// The first three groups are written high byte first from the stored order and the last two as
// stored: bytes 00 01 … 0F give 03020100-0504-0706-0809-0A0B0C0D0E0F.
void WriteGuidLine(FILE *File, const uint8_t *Guid) {
  fprintf(File, "%02X%02X%02X%02X-", Guid[3], Guid[2], Guid[1], Guid[0]);
  fprintf(File, "%02X%02X-", Guid[5], Guid[4]);
  fprintf(File, "%02X%02X-", Guid[7], Guid[6]);
  fprintf(File, "%02X%02X-", Guid[8], Guid[9]);
  fprintf(File, "%02X%02X%02X%02X%02X%02X\n", Guid[10], Guid[11], Guid[12], Guid[13], Guid[14], Guid[15]);
}

// The mismatch and match reports of a GUID, both sides in GUID text form where they are whole.
int32_t CompareGuid(const char *Name, const uint8_t *Value, uint32_t Length, const uint8_t *Expected,
                    uint32_t ExpectedLength) {
  // A match needs both sides to be exactly 16 bytes and equal; every other case prints the
  // mismatch report.
  if (Expected != nullptr && ExpectedLength == Length && Length == kGuidSize &&
      memcmp(Value, Expected, kGuidSize) == 0) {
    PrintNvarMatch(Name);
    return kNvarMatch;
  }
  PrintNvarMismatchHead(Name, false);
  // The expected side is printed only when it was given; one shorter than 16 bytes is printed as
  // raw bytes instead of GUID text.
  if (Expected != nullptr && ExpectedLength != 0) {
    if (ExpectedLength >= kGuidSize) {
      PrintGuidText(Expected);
    } else {
      PrintNvarReportBytes(Expected, ExpectedLength);
    }
  }
  PrintNvarMismatchEngineHead();
  if (Length >= kGuidSize) {
    PrintGuidText(Value);
  } else {
    PrintNvarReportBytes(Value, Length);
  }
  return kNvarMismatch;
}

// The text form of a GUID back to its binary layout; false when the text is not that form.
bool ParseGuidText(const char *Text, uint8_t *Guid) {
  // Byte of the binary layout that each digit pair of the text form gives, by pair position.
  constexpr struct {
    // Offset in the text of the pair's first hex digit.
    uint32_t At;
    // Index in the 16-byte binary layout. The table mirrors WriteGuidLine, so parsing its text
    // gives back the same bytes.
    uint32_t Byte;
  } kPairs[kGuidSize] = {{0, 3},  {2, 2},  {4, 1},  {6, 0},  {9, 5},  {11, 4}, {14, 7}, {16, 6},
                         {19, 8}, {21, 9}, {24, 10}, {26, 11}, {28, 12}, {30, 13}, {32, 14}, {34, 15}};
  // The text must be exactly 36 characters, with dashes at 8, 13, 18 and 23 and hex digits
  // everywhere else; the whole text is checked before any byte is converted.
  if (strlen(Text) != kGuidTextLength) return false;
  for (uint32_t At = 0; At < kGuidTextLength; ++At) {
    const bool Dash = At == 8 || At == 13 || At == 18 || At == 23;
    if (Dash ? Text[At] != '-' : IsCharClass(static_cast<unsigned char>(Text[At]), kCharClassHexDigit) == 0) {
      return false;
    }
  }
  for (const auto &Pair : kPairs) {
    // Each pair is converted alone, so strtoul sees exactly two hex digits.
    const char Digits[3] = {Text[Pair.At], Text[Pair.At + 1], 0};
    Guid[Pair.Byte] = static_cast<uint8_t>(strtoul(Digits, nullptr, 16));
  }
  return true;
}

}  // namespace

// Show and file-line modes require exactly 16 bytes. When GlobalContext.Hashed is set, they print
// the SHA-256 digest of the value instead of its GUID text.
int32_t GuidNvarHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode, void *Argument,
                        int32_t ArgumentLength) {
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  const char *Name = Row->ExternalName;
  switch (Mode) {
    case kNvarModeShow: {
      if (Length != kGuidSize) return ShortValue(Length, kGuidSize);
      PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageValue));
      if (GlobalContext.Hashed != 0) {
        uint8_t Digest[kSha256DigestSize];
        NvarValueSha256(Value, Length, Digest);
        PrintHexDump(Digest, kSha256DigestSize, 0);
      } else {
        PrintGuidText(Value);
      }
      return kNvarShown;
    }
    case kNvarModeFileLine: {
      if (Length != kGuidSize) return ShortValue(Length, kGuidSize);
      // The file line goes to the global NvarOutputFile, which must already be open.
      if (NvarOutputFile == nullptr) return kNvarBadArguments;
      if (GlobalContext.Hashed != 0) {
        uint8_t Digest[kSha256DigestSize];
        NvarValueSha256(Value, Length, Digest);
        fprintf(NvarOutputFile, "\"%s\" (HASHED) = ", Name);
        // Each digest byte is followed by a space, and one newline ends the line.
        for (uint8_t Byte : Digest) fprintf(NvarOutputFile, "%02X ", Byte);
        fprintf(NvarOutputFile, "%s", "\n");
      } else {
        fprintf(NvarOutputFile, "\"%s\" = ", Name);
        WriteGuidLine(NvarOutputFile, Value);
      }
      return kNvarShown;
    }
    case kNvarModeCompare:
      // Argument carries the expected binary GUID, and ArgumentLength its size.
      return CompareGuid(Name, Value, Length, static_cast<const uint8_t *>(Argument),
                         static_cast<uint32_t>(ArgumentLength));
    case kNvarModeCheckText: {
      const char *Text = static_cast<const char *>(Argument);
      if (Text == nullptr) return kNvarBadArguments;
      uint8_t Guid[kGuidSize] = {};
      // Text that is not in GUID form is reported and presents nothing rather than counting as a
      // mismatch.
      if (!ParseGuidText(Text, Guid)) {
        PrintWithLevel(kPrintNormal, GetMessageText(kMessageInvalidFormat), Text);
        PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageExpectedGuidFormat));
        return kNvarPresentedNothing;
      }
      return CompareGuid(Name, Value, Length, Guid, kGuidSize);
    }
    case kNvarModeFormat:
      // GUID rows have no format output.
      return kNvarPresentedNothing;
    default:
      return kNvarBadArguments;
  }
}

namespace {

// One row per profile, compared field by field with the profile built from the engine's values;
// the row's position is the value presented.
struct KestrumProfile {
  uint8_t ForceAcm;
  uint8_t Verified;
  uint8_t Measured;
  uint8_t ProtectBios;
  uint8_t Enforcement;
};

// Index order; the last row repeats the first and is never the first match.
constexpr KestrumProfile kKestrumProfiles[] = {
    {0, 0, 0, 0, 0}, {0, 1, 0, 1, 1}, {0, 1, 1, 1, 1}, {0, 1, 1, 1, 0}, {1, 1, 0, 1, 3}, {1, 1, 1, 1, 3}, {0, 0, 0, 0, 0},
};

}  // namespace

// Builds the current profile from its own word and two more variables read by name, then presents
// the index of the first matching table row as the first byte of a MaxDataSize-wide value.
int32_t KestrumProfileHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                              void *Argument, int32_t ArgumentLength) {
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  if (Length < kProfileWordSize) return ShortValue(Length, kProfileWordSize);
  const uint32_t ProfileWord = LeadingWord(Value, Length, kProfileWordSize);
  uint8_t ProtectWord[kProfileWordSize] = {};
  uint8_t EnforcementWord[kProfileWordSize] = {};
  // Both extra reads happen in every mode, each a further engine exchange; a failure of either is
  // reported and returns kNvarBadArguments.
  if (ReadNvarValue("Protect BIOS Environment Enabled", ProtectWord, kProfileWordSize) != 0 ||
      ReadNvarValue("Error Enforcement Policy", EnforcementWord, kProfileWordSize) != 0) {
    PrintWithLevel(kPrintError, GetMessageText(kMessageError), static_cast<int>(kStatusFailedRead));
    PrintWithLevel(kPrintError, GetErrorText(kErrorFailedGettingVariable), Row->ExternalName);
    return kNvarBadArguments;
  }
  const uint32_t Protect = LeadingWord(ProtectWord, kProfileWordSize, kProfileWordSize);
  const uint32_t Enforcement = LeadingWord(EnforcementWord, kProfileWordSize, kProfileWordSize);
  // ProfileWord 0x2, Protect 0x8 and Enforcement 1 give {0,1,0,1,1}, which matches index 1.
  const KestrumProfile Actual = {static_cast<uint8_t>(Protect & 1), static_cast<uint8_t>((ProfileWord >> 1) & 1),
                                 static_cast<uint8_t>(ProfileWord & 1), static_cast<uint8_t>((Protect >> 3) & 1),
                                 static_cast<uint8_t>(Enforcement & 3)};
  // Without a match the index stays 0, the same as the all-zero first row.
  uint8_t Index = 0;
  for (uint8_t i = 0; i < sizeof kKestrumProfiles / sizeof kKestrumProfiles[0]; ++i) {
    const KestrumProfile &P = kKestrumProfiles[i];
    if (P.ForceAcm == Actual.ForceAcm && P.Verified == Actual.Verified && P.Measured == Actual.Measured &&
        P.ProtectBios == Actual.ProtectBios && P.Enforcement == Actual.Enforcement) {
      Index = i;
      break;
    }
  }
  // The buffer is as wide as the row, so the generic handler gets a value of the full width with
  // the index in byte 0 and zeros after it.
  if (Row->MaxDataSize == 0) return kNvarPresentedNothing;
  uint8_t *Presented = static_cast<uint8_t *>(calloc(Row->MaxDataSize, 1));
  if (Presented == nullptr) return kStatusNoMemory;
  Presented[0] = Index;
  const int32_t Result = GenericNvarHandler(Row, Presented, Row->MaxDataSize, Mode, Argument, ArgumentLength);
  free(Presented);
  return Result;
}

int32_t OptInPolicyHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                           void *Argument, int32_t ArgumentLength) {
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  uint8_t Policy[kOptInValueSize] = {};
  // Only a value of at most 16 bytes is copied; a longer one leaves the buffer zero and presents
  // 0.
  if (Length <= kOptInValueSize) memcpy(Policy, Value, Length);
  const uint32_t Word0 = LeadingWord(Policy, kOptInValueSize, 4);
  const uint32_t Word1 = LeadingWord(Policy + 4, kOptInValueSize - 4, 4);
  // The low four bits of the first word become bits 0 to 3, and bit 0 of the second word becomes
  // bit 4: Word0 0x5 and Word1 1 give 0x15.
  const uint8_t Presented = static_cast<uint8_t>((Word0 & 0x0F) | ((Word1 & 1) << 4));
  Row->MaxDataSize = 1;
  return GenericNvarHandler(Row, &Presented, 1, Mode, Argument, ArgumentLength);
}

int32_t GpioNvarHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode, void *Argument,
                        int32_t ArgumentLength) {
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  if (Length == 0) {
    // An empty value gives format mode a single zero byte, and shows the no-data message as a
    // string in every other mode.
    if (Mode == kNvarModeFormat) {
      const uint8_t Zero = 0;
      Row->MaxDataSize = 1;
      return GenericNvarHandler(Row, &Zero, 1, Mode, Argument, ArgumentLength);
    }
    const char *NoData = GetMessageText(kMessageNoData);
    Row->NvarDetail |= kNvarString;
    // The size is the message text without its terminator.
    Row->MaxDataSize = static_cast<uint32_t>(strlen(NoData));
    return GenericNvarHandler(Row, reinterpret_cast<const uint8_t *>(NoData), Row->MaxDataSize, Mode, Argument,
                              ArgumentLength);
  }
  // The row asks the engine for 80 bytes; anything beyond is not a pin record of this row.
  uint8_t Pins[kTextBufferSize] = {};
  // A 100-byte value keeps its first 80 bytes, and the row's size is narrowed to match.
  const uint32_t Kept = Length < kTextBufferSize ? Length : kTextBufferSize;
  memcpy(Pins, Value, Kept);
  Row->MaxDataSize = Kept;
  return GenericNvarHandler(Row, Pins, Kept, Mode, Argument, ArgumentLength);
}

namespace {

// The position in kGpioGroups is the group number that pin records carry.
struct GpioGroup {
  const char *Name;
  uint32_t PinCount;
};

// Groups with no pins and the empty last entry add no names; the others give 17 + 5 × 24 + 8 + 12
// = 157 names.
constexpr GpioGroup kGpioGroups[kGpioGroupCount] = {
    {"GPP_A", 17}, {"GPP_B", 24}, {"GPP_C", 24}, {"GPP_D", 24}, {"GPP_E", 24}, {"GPP_F", 24},
    {"GPP_G", 8},  {"GPP_H", 0},  {"GPP_I", 0},  {"GPD", 12},   {"", 0},
};

}  // namespace

// Rebuilt on every call: GPP_A_0 to GPP_A_16 take entries 0 to 16, and GPP_B_0 starts at 17.
// Filling stops at kGpioPinNameCapacity, and the count written is returned.
uint32_t BuildGpioPinNames() {
  uint32_t Next = 0;
  for (const GpioGroup &Group : kGpioGroups) {
    for (uint32_t Pin = 0; Pin < Group.PinCount && Next < kGpioPinNameCapacity; ++Pin, ++Next) {
      FormatString(GpioPinNameTable[Next].Name, kValueNameLength, kValueNameLength - 1, "%s_%lu", Group.Name,
                   static_cast<unsigned long>(Pin));
      GpioPinNameTable[Next].Value = static_cast<uint8_t>(Next);
    }
  }
  return Next;
}

int32_t NfcGpioSelectHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                             void *Argument, int32_t ArgumentLength) {
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  if (Length < kGpioPinRecordSize) return ShortValue(Length, kGpioPinRecordSize);
  // The wanted function follows the row's name, compared without case; any other name asks for the
  // NFC reset function.
  uint32_t Wanted = kGpioFunctionNfcReset;
  if (StrCaseCompare(Row->ExternalName, "NFC IRQ GPIO Select") == 0) {
    Wanted = kGpioFunctionNfcInterrupt;
  } else if (StrCaseCompare(Row->ExternalName, "NFC DFU GPIO Select") == 0) {
    Wanted = kGpioFunctionNfcDownload;
  }
  char Text[kTextBufferSize] = {};
  const uint32_t Names = BuildGpioPinNames();
  // Only a record of the wanted function names a pin; without one the text stays empty rather
  // than reading whatever follows the value.
  for (uint32_t At = 0; At + kGpioPinRecordSize <= Length; At += kGpioPinRecordSize) {
    // The first record of the wanted function ends the search at the break below, whether or not
    // its pin is found in the table.
    if (LeadingWord(Value + At, 4, 4) != Wanted) continue;
    const uint32_t Group = LeadingWord(Value + At + 4, 4, 4);
    const uint32_t Pin = LeadingWord(Value + At + 8, 4, 4);
    // A group number beyond the table, or a pin number beyond its group's count (GPP_G_9, say),
    // leaves the text empty, because the candidate must appear in the name table.
    if (Group < kGpioGroupCount) {
      char Candidate[kTextBufferSize] = {};
      FormatString(Candidate, sizeof Candidate, sizeof Candidate - 1, "%s_%lu", kGpioGroups[Group].Name,
                   static_cast<unsigned long>(Pin));
      for (uint32_t i = 0; i < Names; ++i) {
        if (StrCaseCompare(Candidate, GpioPinNameTable[i].Name) == 0) {
          SafeStrCopy(Text, sizeof Text, Candidate);
          break;
        }
      }
    }
    break;
  }
  // The zero-filled 80-byte text goes on at the row's size, capped at 80.
  return GenericNvarHandler(Row, reinterpret_cast<const uint8_t *>(Text), Row->MaxDataSize < kTextBufferSize ? Row->MaxDataSize : kTextBufferSize, Mode,
                            Argument, ArgumentLength);
}

// The family is the first two bytes, low byte first, and the address starts at byte 2. The row's
// size becomes the text's length, so only the formatted characters are shown.
int32_t IpAddressHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode, void *Argument,
                         int32_t ArgumentLength) {
  constexpr uint32_t kAddressAt = 2;
  if (Row == nullptr || Value == nullptr) return kNvarBadArguments;
  if (Length < kIpRecordSize) return ShortValue(Length, kIpRecordSize);
  char Text[kTextBufferSize] = {};
  const uint8_t *A = Value + kAddressAt;
  // A first address byte of 0 formats nothing and leaves the row's size as it was, so zeros are
  // shown up to that size.
  if (A[0] != 0) {
    const uint32_t Family = LeadingWord(Value, Length, 2);
    if (Family == kAddressFamilyIpv4) {
      FormatString(Text, sizeof Text, sizeof Text - 1, "%d.%d.%d.%d", A[0], A[1], A[2], A[3]);
    } else if (Family == kAddressFamilyIpv6) {
      FormatString(Text, sizeof Text, sizeof Text - 1,
                   "%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X", A[0], A[1], A[2], A[3],
                   A[4], A[5], A[6], A[7], A[8], A[9], A[10], A[11], A[12], A[13], A[14], A[15]);
    }
    // A family that is neither IPv4 nor IPv6 leaves the text empty and sets the size to 0.
    Row->MaxDataSize = static_cast<uint32_t>(strlen(Text));
  }
  const uint32_t Shown = Row->MaxDataSize < kTextBufferSize ? Row->MaxDataSize : kTextBufferSize;
  return GenericNvarHandler(Row, reinterpret_cast<const uint8_t *>(Text), Shown, Mode, Argument, ArgumentLength);
}

uint32_t GetGpioPinRecordSize() { return kGpioPinRecordSize; }
uint32_t GetFixedTypeCode() { return 2; }
