// The generic value handler and the presentation routines it and the special handlers share.
#include "engine/nvar_present.h"

#include <cctype>
#include <cstring>

#include "flash/global_context.h"
#include "runtime/console.h"
#include "runtime/sha256.h"
#include "runtime/strings.h"

// While null, the file-line mode returns kNvarBadArguments without writing.
FILE *NvarOutputFile = nullptr;

namespace {

// Message ids for GetMessageText; 39 is used as a format taking the variable name, the others are
// printed as plain text through "%s".
constexpr int32_t kMessageVariableName = 39;
constexpr int32_t kMessageDataMismatch = 40;
constexpr int32_t kMessageExpecting = 41;
constexpr int32_t kMessageEngineReturned = 42;
constexpr int32_t kMessageDataMatch = 43;
constexpr int32_t kMessageSizeMismatch = 44;
constexpr int32_t kMessageValue = 45;

constexpr uint32_t kHexDumpLineBytes = 16;
// Byte lists longer than this are shown as hex dumps.
constexpr uint32_t kShortByteList = 16;
// Given by NvarValueSha256 in place of the digest status when either buffer is null.
constexpr int32_t kDigestMissingBuffer = -5;

// Text values need not carry their NUL: they end at the first NUL or at their length.
uint32_t TextLength(const uint8_t *Value, uint32_t Length) {
  // Example: "ABC\0xx" with length 6 gives 3, and "ABC" with length 3 and no NUL gives 3, so text
  // output never reads past Length.
  const void *Nul = memchr(Value, 0, Length);
  return Nul == nullptr ? Length : static_cast<uint32_t>(static_cast<const uint8_t *>(Nul) - Value);
}

bool IsHashRow(const NvarSupportEntry *Row) { return (Row->NvarDetail & kNvarHash) != 0; }
bool IsStringRow(const NvarSupportEntry *Row) { return (Row->NvarDetail & kNvarString) != 0; }

bool NameMatches(const NvarSupportEntry *Row, int32_t Index, uint8_t FirstByte) {
  // The first byte is masked by the row's FirstByteMask before comparing, so a name can stand for
  // some bits only: mask 0x03 and byte 0x41 compare as 1.
  return NvarValueNameTable[Index].Value == (FirstByte & Row->FirstByteMask);
}

// Shows every name of the row's list that the first byte matches, joined by " / "; the count
// of names shown.
uint32_t PrintMatchingNames(const NvarSupportEntry *Row, uint8_t FirstByte) {
  uint32_t Shown = 0;
  // ValueNames indexes NvarValueNameTable and ends at the first index at or above
  // kValueNameListEnd; several names can match one masked byte.
  for (const int32_t *Index = Row->ValueNames; *Index < kValueNameListEnd; ++Index) {
    if (!NameMatches(Row, *Index, FirstByte)) continue;
    PrintWithLevel(kPrintNormal, Shown == 0 ? "%s" : " / %s", NvarValueNameTable[*Index].Name);
    ++Shown;
  }
  return Shown;
}

// Gives only the first match, or null when none matches, for the single name of a file line.
const char *FirstMatchingName(const NvarSupportEntry *Row, uint8_t FirstByte) {
  for (const int32_t *Index = Row->ValueNames; *Index < kValueNameListEnd; ++Index) {
    if (NameMatches(Row, *Index, FirstByte)) return NvarValueNameTable[*Index].Name;
  }
  return nullptr;
}

// Count is at most 4 here; byte 0 is least significant, so 34 12 gives 0x1234.
uint32_t LittleEndian(const uint8_t *Value, uint32_t Count) {
  uint32_t Number = 0;
  for (uint32_t i = 0; i < Count; ++i) Number |= static_cast<uint32_t>(Value[i]) << (8 * i);
  return Number;
}

void PrintEngineNamesOrByte(const NvarSupportEntry *Row, uint8_t FirstByte) {
  // With no matching name the raw first byte is shown in hex; either way the line is ended.
  if (PrintMatchingNames(Row, FirstByte) == 0) {
    PrintWithLevel(kPrintNormal, "%02X\n", FirstByte);
  } else {
    PrintWithLevel(kPrintNormal, "%s", "\n");
  }
}

}  // namespace

void PrintNvarMatch(const char *Name) {
  PrintWithLevel(kPrintVerbose, GetMessageText(kMessageVariableName), Name);
  PrintWithLevel(kPrintVerbose, "%s", GetMessageText(kMessageDataMatch));
}

void PrintNvarMismatchHead(const char *Name, bool SizeMismatch) {
  PrintWithLevel(kPrintNormal, GetMessageText(kMessageVariableName), Name);
  PrintWithLevel(kPrintNormal, "%s", GetMessageText(SizeMismatch ? kMessageSizeMismatch : kMessageDataMismatch));
  PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageExpecting));
}

void PrintNvarMismatchEngineHead() { PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageEngineReturned)); }

void PrintNvarReportBytes(const uint8_t *Bytes, uint32_t Count) {
  // 16 bytes or fewer print on one line; 17 or more go to PrintHexDump.
  if (Count > kShortByteList) {
    PrintHexDump(Bytes, Count, 0);
    return;
  }
  for (uint32_t i = 0; i < Count; ++i) PrintWithLevel(kPrintNormal, "%02X ", Bytes[i]);
  PrintWithLevel(kPrintNormal, "%s", "\n");
}

void PrintHexDump(const uint8_t *Bytes, uint32_t Count, uint32_t Start) {
  if (Bytes == nullptr || Count == 0) {
    DebugPrint("%s", "PrintHexDump: nothing to dump\n");
    return;
  }
  PrintWithLevel(kPrintNormal, "%s", "\n");
  // One line per 16 bytes, rounded up; 20 bytes give two lines, the second with 4 bytes and 12
  // blank columns.
  const uint32_t Lines = (Count + kHexDumpLineBytes - 1) / kHexDumpLineBytes;
  for (uint32_t Line = 0; Line < Lines; ++Line) {
    if (Line == 0) {
      PrintWithLevel(kPrintNormal, "%s", "\n  0x0000 : ");
    } else {
      PrintWithLevel(kPrintNormal, "\n  0x%04X : ", (Start + kHexDumpLineBytes * Line) & 0xFF);
    }
    for (uint32_t Column = 0; Column < kHexDumpLineBytes; ++Column) {
      const uint32_t At = Line * kHexDumpLineBytes + Column;
      if (At < Count) {
        PrintWithLevel(kPrintNormal, "%02X ", Bytes[At]);
      } else {
        PrintWithLevel(kPrintNormal, "%s", "   ");
      }
    }
  }
  PrintWithLevel(kPrintNormal, "%s", "\n");
}

int32_t PrintGuidText(const uint8_t *Guid) {
  if (Guid == nullptr) return 1;
  // The first three fields are stored little-endian and print reversed, the last eight bytes in
  // stored order: bytes 00 01 ... 0F print as 03020100-0504-0706-0809-0A0B0C0D0E0F.
  PrintWithLevel(kPrintNormal, "%02X%02X%02X%02X-", Guid[3], Guid[2], Guid[1], Guid[0]);
  PrintWithLevel(kPrintNormal, "%02X%02X-", Guid[5], Guid[4]);
  PrintWithLevel(kPrintNormal, "%02X%02X-", Guid[7], Guid[6]);
  PrintWithLevel(kPrintNormal, "%02X%02X-", Guid[8], Guid[9]);
  PrintWithLevel(kPrintNormal, "%02X%02X%02X%02X%02X%02X\n\n", Guid[10], Guid[11], Guid[12], Guid[13], Guid[14],
                 Guid[15]);
  return 0;
}

int32_t NvarValueSha256(const uint8_t *Bytes, uint32_t Count, uint8_t *Digest) {
  if (Bytes == nullptr || Digest == nullptr) return kDigestMissingBuffer;
  return Sha256Digest(Bytes, Count, Digest);
}

int32_t IsCharClass(int32_t Code, uint32_t ClassMask) {
  // The range check keeps isxdigit within the values it accepts; only the hex-digit class is
  // tested, so any other mask bits give 0.
  if (Code < 0 || Code > 255) return 0;
  if ((ClassMask & kCharClassHexDigit) != 0 && isxdigit(Code) != 0) return 1;
  return 0;
}

int32_t DisplayNvarValue(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length) {
  PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageValue));
  // In hashed mode a non-hash row shows the SHA-256 of its MaxDataSize bytes instead of the value;
  // a hash row already holds a digest and is shown as bytes.
  if (GlobalContext.Hashed != 0 && !IsHashRow(Row)) {
    uint8_t Digest[kSha256DigestSize];
    NvarValueSha256(Value, Row->MaxDataSize, Digest);
    PrintHexDump(Digest, kSha256DigestSize, 0);
    PrintWithLevel(kPrintNormal, "%s", "\n");
    return kNvarShown;
  }
  // Length 1 is tested first, so a one-byte text value shows as a name or hex byte, not as text.
  if (Length == 1) {
    if (Row->ValueNames != nullptr) {
      PrintEngineNamesOrByte(Row, Value[0]);
    } else {
      PrintWithLevel(kPrintNormal, "%02X\n", Value[0]);
    }
  } else if (IsStringRow(Row)) {
    PrintWithLevel(kPrintNormal, "%.*s\n", static_cast<int>(TextLength(Value, Length)),
                   reinterpret_cast<const char *>(Value));
  } else if (Row->ValueNames != nullptr) {
    PrintEngineNamesOrByte(Row, Value[0]);
  } else if (Length > kShortByteList) {
    PrintHexDump(Value, Length, 0);
  } else {
    for (uint32_t i = 0; i < Length; ++i) PrintWithLevel(kPrintNormal, "%02X ", Value[i]);
    // Two bytes 34 12 add "(0x1234)"; three or four bytes add an eight-digit number read least
    // significant byte first.
    if (Length == 2) {
      PrintWithLevel(kPrintNormal, "(0x%04X)", LittleEndian(Value, 2));
    } else if (Length == 3 || Length == 4) {
      PrintWithLevel(kPrintNormal, "(0x%08lX)", static_cast<unsigned long>(LittleEndian(Value, Length)));
    }
    PrintWithLevel(kPrintNormal, "%s", "\n");
  }
  PrintWithLevel(kPrintNormal, "%s", "\n");
  return kNvarShown;
}

int32_t WriteNvarValueLine(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length) {
  FILE *File = NvarOutputFile;
  if (File == nullptr) return kNvarBadArguments;
  const char *Name = Row->ExternalName;
  if (GlobalContext.Hashed != 0 && !IsHashRow(Row)) {
    uint8_t Digest[kSha256DigestSize];
    NvarValueSha256(Value, Row->MaxDataSize, Digest);
    fprintf(File, "\"%s\" (HASHED) = ", Name);
    for (uint8_t Byte : Digest) fprintf(File, "%02X ", Byte);
    fprintf(File, "%s", "\n");
    return kNvarShown;
  }
  // A hash row in hashed mode still gets the "(HASHED)" label but writes its stored bytes.
  fprintf(File, GlobalContext.Hashed != 0 ? "\"%s\" (HASHED) = " : "\"%s\" = ", Name);
  // The case is chosen by the row's MaxDataSize, not by Length; a named one-byte row writes just
  // its first matching name.
  if (Row->MaxDataSize == 1) {
    const char *Match = Row->ValueNames != nullptr ? FirstMatchingName(Row, Value[0]) : nullptr;
    if (Match != nullptr) {
      fprintf(File, "%s\n", Match);
      return kNvarShown;
    }
    fprintf(File, "%02X", Value[0]);
  } else if (IsStringRow(Row)) {
    if (Length == 1) {
      fprintf(File, "%02X", Value[0]);
    } else {
      fprintf(File, "%.*s\n", static_cast<int>(TextLength(Value, Length)), reinterpret_cast<const char *>(Value));
    }
  } else {
    for (uint32_t i = 0; i < Length; ++i) fprintf(File, "%02X ", Value[i]);
  }
  fprintf(File, "%s", "\n");
  return kNvarShown;
}

int32_t CompareNvarValue(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, const uint8_t *Expected,
                         uint32_t ExpectedLength) {
  const char *Name = Row->ExternalName;
  // A hash value that is not exactly 32 bytes gives a mismatch without any report; an expected
  // value of another size is reported as a size mismatch.
  if (IsHashRow(Row)) {
    if (Length != kSha256DigestSize) return kNvarMismatch;
    if (ExpectedLength != kSha256DigestSize) {
      PrintNvarMismatchHead(Name, true);
      PrintNvarReportBytes(Expected, ExpectedLength);
      PrintNvarMismatchEngineHead();
      PrintNvarReportBytes(Value, Length);
      return kNvarMismatch;
    }
  } else if (ExpectedLength != Length) {
    PrintNvarMismatchHead(Name, true);
    PrintNvarReportBytes(Expected, ExpectedLength);
    PrintNvarMismatchEngineHead();
    PrintNvarReportBytes(Value, Length);
    return kNvarMismatch;
  }
  // Lengths are equal by now, so memcmp stays within both buffers.
  if (memcmp(Value, Expected, Length) != 0) {
    PrintNvarMismatchHead(Name, false);
    PrintNvarReportBytes(Expected, ExpectedLength);
    PrintNvarMismatchEngineHead();
    PrintNvarReportBytes(Value, Length);
    return kNvarMismatch;
  }
  PrintNvarMatch(Name);
  return kNvarMatch;
}

int32_t CheckNvarValueText(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, const char *Text) {
  const char *Name = Row->ExternalName;
  if (IsHashRow(Row)) {
    uint8_t Digest[kSha256DigestSize];
    // The text's SHA-256 is compared with the stored 32-byte digest, so a hash row is checked
    // against its plain text.
    if (NvarValueSha256(reinterpret_cast<const uint8_t *>(Text), static_cast<uint32_t>(strlen(Text)), Digest) != 0) {
      return kNvarMismatch;
    }
    if (Length != kSha256DigestSize || memcmp(Digest, Value, kSha256DigestSize) != 0) {
      PrintNvarMismatchHead(Name, false);
      PrintHexDump(Digest, kSha256DigestSize, 0);
      PrintNvarMismatchEngineHead();
      PrintHexDump(Value, Length, 0);
      return kNvarMismatch;
    }
  } else if (Row->ValueNames != nullptr) {
    const int32_t *Named = Row->ValueNames;
    while (*Named < kValueNameListEnd && StrCaseCompare(NvarValueNameTable[*Named].Name, Text) != 0) ++Named;
    if (*Named >= kValueNameListEnd || !NameMatches(Row, *Named, Value[0])) {
      PrintNvarMismatchHead(Name, false);
      PrintWithLevel(kPrintNormal, " \"%s\"\n", Text);
      PrintNvarMismatchEngineHead();
      PrintEngineNamesOrByte(Row, Value[0]);
      return kNvarMismatch;
    }
  } else if (IsStringRow(Row)) {
    const uint32_t Shown = TextLength(Value, Length);
    // Text compares case-insensitively up to the first NUL and must have the same length: "abc"
    // matches "ABC\0..." but not "ABCD".
    if (strlen(Text) != Shown || StrCaseCompareN(Text, reinterpret_cast<const char *>(Value), Shown) != 0) {
      PrintNvarMismatchHead(Name, false);
      PrintWithLevel(kPrintNormal, " \"%s\"\n", Text);
      PrintNvarMismatchEngineHead();
      PrintWithLevel(kPrintNormal, " \"%.*s\"\n", static_cast<int>(Shown), reinterpret_cast<const char *>(Value));
      return kNvarMismatch;
    }
  } else {
    // Rows that are neither hash, named nor text cannot be checked against text and always report
    // a mismatch.
    PrintNvarMismatchHead(Name, false);
    PrintWithLevel(kPrintNormal, " %s\n", Text);
    PrintNvarMismatchEngineHead();
    PrintNvarReportBytes(Value, Length);
    return kNvarMismatch;
  }
  PrintNvarMatch(Name);
  return kNvarMatch;
}

int32_t FormatNvarValue(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, NvarValueRecord *Record) {
  constexpr uint8_t kNameMark = 1;
  if (Row == nullptr || Value == nullptr || Record == nullptr) return kNvarBadArguments;
  Record->Length = static_cast<uint8_t>(Length);
  DebugPrint("FormatNvarValue: \"%s\" %lu bytes\n", Row->ExternalName, static_cast<unsigned long>(Length));
  const uint8_t FirstByte = Value[0];
  // Each matching name sets Data at that name's table index to 1, so Data serves as flags by table
  // entry; the result tells whether any name matched.
  auto MarkNames = [&]() {
    bool Any = false;
    for (const int32_t *Index = Row->ValueNames; *Index < kValueNameListEnd; ++Index) {
      if (NameMatches(Row, *Index, FirstByte)) {
        Record->Data[*Index] = kNameMark;
        Any = true;
      }
    }
    return Any;
  };
  // Only the low byte of Number is replaced; its higher bytes stay as the caller left them.
  auto SetLowByte = [&]() { Record->Number = (Record->Number & ~0xFFu) | FirstByte; };
  if (Row->MaxDataSize == 1 && Row->ValueNames != nullptr) {
    Record->Kind = kNvarKindText;
    memset(Record->Data, 0, sizeof Record->Data);
    // When no name matches, Data[0] holds the raw byte so the record is not all zero.
    if (!MarkNames()) Record->Data[0] = FirstByte;
    SetLowByte();
  } else if (Row->MaxDataSize == 1) {
    SetLowByte();
  } else if (IsStringRow(Row)) {
    Record->Kind = kNvarKindText;
    // A value starting with NUL becomes empty text; otherwise the copy is clipped to 511 bytes so
    // its terminating NUL fits.
    if (FirstByte == 0) {
      Record->Length = 0;
      Record->Data[0] = 0;
    } else {
      uint32_t Copy = TextLength(Value, Length);
      if (Copy > kNvarValueDataSize - 1) Copy = kNvarValueDataSize - 1;
      memcpy(Record->Data, Value, Copy);
      Record->Data[Copy] = 0;
    }
  } else if (Row->ValueNames != nullptr) {
    if (!MarkNames()) SetLowByte();
  } else if (Length <= kShortByteList) {
    Record->Kind = kNvarKindNumber;
    // Two bytes replace the low 16 bits of Number, three or four replace all of it, other lengths
    // up to 16 are copied into Data.
    if (Length == 2) {
      Record->Number = (Record->Number & ~0xFFFFu) | LittleEndian(Value, 2);
    } else if (Length == 3 || Length == 4) {
      Record->Number = LittleEndian(Value, Length);
    } else {
      memcpy(Record->Data, Value, Length);
    }
  } else {
    // Longer values are clipped to the 512 bytes of Data.
    memcpy(Record->Data, Value, Length < kNvarValueDataSize ? Length : kNvarValueDataSize);
  }
  return kNvarFormatted;
}

int32_t GenericNvarHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                           void *Argument, int32_t ArgumentLength) {
  // A missing or empty value stops here with kNvarPresentedNothing, so no mode routine sees Length
  // 0 or reads Value[0] of nothing.
  if (Value == nullptr || Length == 0 || Row == nullptr) return kNvarPresentedNothing;
  switch (Mode) {
    case kNvarModeShow:
      return DisplayNvarValue(Row, Value, Length);
    case kNvarModeFileLine:
      return WriteNvarValueLine(Row, Value, Length);
    case kNvarModeCompare:
      // Compare and check-text need Argument; the format mode passes it on and FormatNvarValue
      // rejects a null record itself.
      if (Argument == nullptr) return kNvarBadArguments;
      return CompareNvarValue(Row, Value, Length, static_cast<const uint8_t *>(Argument),
                              static_cast<uint32_t>(ArgumentLength));
    case kNvarModeCheckText:
      if (Argument == nullptr) return kNvarBadArguments;
      return CheckNvarValueText(Row, Value, Length, static_cast<const char *>(Argument));
    case kNvarModeFormat:
      return FormatNvarValue(Row, Value, Length, static_cast<NvarValueRecord *>(Argument));
    default:
      return kNvarBadArguments;
  }
}
