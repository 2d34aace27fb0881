// Loading the flash part list: the comma-separated part file, or the binary table of known VSCC
// values when the file name says so.
#include "flash/part_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flash/spi_driver.h"

// Both the text loader and the binary table fill PartList, and PartListCount counts its records.
FlashPartDef *PartList = nullptr;
uint32_t PartListCount = 0;
// Only the binary table fills this list, with the records whose second and third id bytes are
// zero.
FlashPartDef *VendorDefaultList = nullptr;
uint32_t VendorDefaultCount = 0;
// The binary table's leading name string, copied when a table is accepted.
char VsccTableName[64] = {};
// Set to 1 once a binary table is accepted; SpiUnloadVsccTables does nothing while it is 0.
uint32_t VsccTableLoaded = 0;

namespace {

constexpr uint32_t kVsccTableSignature = 0xDEADBEEF;
constexpr uint32_t kVsccTableVersion = 2;
// The header holds the name from offset 0, the signature at 0x40, the version at 0x44 and a 16-bit
// record count at 0x48. The 7-byte records start at 0x4A.
constexpr uint32_t kVsccHeaderSize = 0x4A;
constexpr uint32_t kVsccRecordSize = 7;
// A part file is a few kilobytes; anything this large is not one and would overflow the
// normalisation buffer's size arithmetic.
constexpr long kPartFileMaxSize = 0x10000000;

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t ReadLe32(const uint8_t *Bytes) {
  return static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 |
         static_cast<uint32_t>(Bytes[2]) << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
}

bool IsKeptCharacter(char Character) {
  const unsigned char Code = static_cast<unsigned char>(Character);
  // Printable ASCII without the space, so normalisation drops spaces, tabs, carriage returns and
  // control bytes.
  return Code >= 0x21 && Code <= 0x7E;
}

// Base 0 takes decimal, "0x" hex and leading-zero octal; text that does not parse gives 0.
uint32_t UnsignedField(const char *Field) { return static_cast<uint32_t>(strtoul(Field, nullptr, 0)); }

// An unsigned field in 64 bits; a negative number or one past 64 bits reads as the largest value.
uint64_t WideField(const char *Field) {
  const char *Start = Field;
  while (*Start == ' ' || *Start == '\t') ++Start;
  // strtoull would turn a negative number into a large positive one, so the sign is refused first.
  if (*Start == '-') return UINT64_MAX;
  // errno is cleared so that an ERANGE can only come from this conversion.
  errno = 0;
  const unsigned long long Value = strtoull(Start, nullptr, 0);
  // The overflow value UINT64_MAX later fails the 32-bit fit checks, so the field is stored as 0.
  return errno == ERANGE ? UINT64_MAX : Value;
}

// Fills one record from a normalised line (fields separated by commas, terminated in place).
ToolStatus ParsePartLine(char *Line, char *LineEnd, FlashPartDef *Part) {
  // Fields a short line lacks stay empty strings, which convert to 0.
  const char *Fields[7] = {"", "", "", "", "", "", ""};
  char *Cursor = Line;
  // At most seven fields are split. Text after the seventh field is left in the last field's line
  // and ignored.
  for (uint32_t Index = 0; Index < 7 && Cursor < LineEnd; ++Index) {
    // The comma, or the line feed at LineEnd, is overwritten with a terminator, so each field
    // becomes its own string.
    char *Comma = Cursor;
    while (Comma < LineEnd && *Comma != ',') ++Comma;
    *Comma = '\0';
    Fields[Index] = Cursor;
    Cursor = Comma + 1;
  }
  // A name over kFlashPartNameMax characters fails the whole load with 53.
  if (strlen(Fields[0]) > kFlashPartNameMax) return 53;
  memcpy(Part->Name, Fields[0], strlen(Fields[0]) + 1);
  // The id field "0x123456" gives 0xE0123456: the text marker sits above the 24-bit id, and higher
  // bits of the field are dropped.
  Part->JedecId = kJedecIdTextMarker | (UnsignedField(Fields[1]) & 0xFFFFFF);
  // Sizes are given in bits: a 4 Gbit part's bit count does not fit 32 bits, its byte count does.
  // A size or erase size that does not fit 32 bits is kept as 0, which the checks refuse, rather
  // than cut to whatever its low bits say.
  const uint64_t Bytes = WideField(Fields[2]) / 8;
  // For example, the field "4294967296" (bits) gives 536870912 bytes, which fits.
  Part->Size = Bytes <= 0xFFFFFFFF ? static_cast<uint32_t>(Bytes) : 0;
  const uint64_t EraseSize = WideField(Fields[3]);
  Part->EraseSize = EraseSize <= 0xFFFFFFFF ? static_cast<uint32_t>(EraseSize) : 0;
  Part->EraseOpcode = static_cast<uint8_t>(strtol(Fields[4], nullptr, 0));
  Part->WriteGranularity = static_cast<uint8_t>(UnsignedField(Fields[5]));
  Part->WriteStatusEnable = static_cast<uint8_t>(UnsignedField(Fields[6]));
  return 0;
}

ToolStatus LoadTextPartList(char *Text, uint32_t Length) {
  // The added line feed ends a last line that had none. The buffer from LoadFlashPartFile has room
  // at index Length and beyond.
  Text[Length] = '\n';
  // Normalisation here fails only on null text or a failed allocation; either is reported as 315.
  if (PreProcessFileBuffer(Text, Length + 1) != 1) return 315;
  // The previous list is freed only after the new text has normalised.
  FreeFlashPartList();

  char *Line = Text;
  // After normalisation, each kept line ends in ",\n" and the text ends at its terminator.
  while (*Line != '\0') {
    char *LineEnd = strchr(Line, '\n');
    if (LineEnd == nullptr) LineEnd = Line + strlen(Line);
    // The list grows by one record per line. On a failed realloc, the old block stays in PartList
    // with its count.
    auto *Grown = static_cast<FlashPartDef *>(realloc(PartList, (PartListCount + 1) * sizeof(FlashPartDef)));
    if (Grown == nullptr) return 5;
    PartList = Grown;
    // The record is zeroed so that fields the line does not set read as 0.
    FlashPartDef *Part = &PartList[PartListCount++];
    memset(Part, 0, sizeof(*Part));
    const ToolStatus Status = ParsePartLine(Line, LineEnd, Part);
    // A parse error returns with the list so far still loaded, the failing record included in the
    // count.
    if (Status != 0) return Status;
    Line = *LineEnd == '\n' ? LineEnd + 1 : LineEnd;
  }

  // Validation runs only after every line is parsed, so the first bad record in list order decides
  // the code.
  for (uint32_t Index = 0; Index < PartListCount; ++Index) {
    const FlashPartDef &Part = PartList[Index];
    if (Part.EraseSize != 256 && Part.EraseSize != 4096 && Part.EraseSize != 65536) return 321;
    if (Part.WriteGranularity != 1 && Part.WriteGranularity != 64) return 322;
    if (Part.WriteStatusEnable > 1) return 323;
    // A part of no size, or one whose size does not fit, cannot be a component.
    if (Part.Size == 0) return 315;
  }
  return 0;
}

void FreeVsccLists() {
  free(PartList);
  PartList = nullptr;
  PartListCount = 0;
  free(VendorDefaultList);
  VendorDefaultList = nullptr;
  VendorDefaultCount = 0;
}

}  // namespace

ToolStatus LoadFlashPartFile(const char *FileName) {
  // A null file name is 3.
  if (FileName == nullptr) return 3;
  errno = 0;
  FILE *File = fopen(FileName, "rb");
  if (File == nullptr) {
    // errno from fopen separates a missing file (310) from refused access (311); any other failure
    // is 312.
    if (errno == ENOENT) return 310;
    if (errno == EACCES) return 311;
    return 312;
  }
  long Size = -1;
  // Size stays -1 when the seek or ftell fails. An empty file reads as 0, and both cases give 312.
  if (fseek(File, 0, SEEK_END) == 0) Size = ftell(File);
  if (Size <= 0 || fseek(File, 0, SEEK_SET) != 0) {
    fclose(File);
    return 312;
  }
  if (Size > kPartFileMaxSize) {
    fclose(File);
    return 313;
  }
  const uint32_t FileSize = static_cast<uint32_t>(Size);
  // Room for the appended line feed, the terminator and the commas normalisation adds.
  auto *Buffer = static_cast<char *>(calloc(2 * static_cast<size_t>(FileSize) + 3, 1));
  if (Buffer == nullptr) {
    fclose(File);
    return 313;
  }
  // A short read frees the buffer and gives 314.
  const size_t Read = fread(Buffer, 1, FileSize, File);
  fclose(File);
  if (Read < FileSize) {
    free(Buffer);
    return 314;
  }

  ToolStatus Status;
  // Any path containing "vsccommn.bin" anywhere in its name is parsed as the binary table.
  if (strstr(FileName, "vsccommn.bin") == nullptr) {
    Status = LoadTextPartList(Buffer, FileSize);
  } else {
    const auto *Bytes = reinterpret_cast<const uint8_t *>(Buffer);
    // A file no longer than the header is refused before its signature at offset 0x40 is read.
    const bool Accepted = FileSize > kVsccHeaderSize && ReadLe32(Bytes + 0x40) == kVsccTableSignature &&
                          SpiVsccCheckKnownTableCreate(Bytes, FileSize) == 1;
    Status = Accepted ? 0 : 314;
  }
  // The buffer is freed on both paths. Names and table data are copied into the lists, not pointed
  // to.
  free(Buffer);
  return Status;
}

void FreeFlashPartList() {
  free(PartList);
  PartList = nullptr;
  PartListCount = 0;
}

// Lines whose first character is ';' are dropped, as are unkept characters. Each non-empty line
// ends with one comma and a line feed, so " A, 1 ;x\n;c\n" becomes "A,1;x,\n".
int PreProcessFileBuffer(char *Text, uint32_t Length) {
  if (Text == nullptr) return 0;
  // Each input character yields at most two output characters, so 2*Length+1 bytes hold the result
  // and its terminator.
  auto *Result = static_cast<char *>(malloc(2 * static_cast<size_t>(Length) + 1));
  if (Result == nullptr) return 0;
  size_t Out = 0;
  size_t LineKept = 0;
  bool LineStart = true;
  bool Comment = false;
  for (uint32_t Index = 0; Index < Length; ++Index) {
    const char Character = Text[Index];
    if (Character == '\n') {
      if (LineKept > 0) {
        // Out is at least 1 here because LineKept counts characters already written on this line.
        // A line that already ends in a comma gains no second one.
        if (Result[Out - 1] != ',') Result[Out++] = ',';
        Result[Out++] = '\n';
      }
      LineKept = 0;
      LineStart = true;
      Comment = false;
      continue;
    }
    // Only a ';' as the very first character marks a comment: " ;x" is kept as ";x".
    if (LineStart && Character == ';') Comment = true;
    LineStart = false;
    if (Comment || !IsKeptCharacter(Character)) continue;
    Result[Out++] = Character;
    ++LineKept;
  }
  if (LineKept > 0) {
    if (Result[Out - 1] != ',') Result[Out++] = ',';
    Result[Out++] = '\n';
  }
  // The result is copied back into Text, which must hold Out+1 bytes.
  memcpy(Text, Result, Out);
  Text[Out] = '\0';
  free(Result);
  return 1;
}

int SpiVsccCheckKnownTableCreate(const uint8_t *Bytes, uint32_t Length) {
  if (Bytes == nullptr || Length < kVsccHeaderSize) return 0;
  // Both lists are freed before any check, so a rejected table leaves none loaded.
  FreeVsccLists();
  const uint32_t Version = ReadLe32(Bytes + 0x44);
  const uint32_t Count = static_cast<uint32_t>(Bytes[0x48]) | static_cast<uint32_t>(Bytes[0x49]) << 8;
  // At least one entry is allocated so calloc never gets a zero count. A zero count is then
  // refused by the check below.
  PartList = static_cast<FlashPartDef *>(calloc(Count == 0 ? 1 : Count, sizeof(FlashPartDef)));
  VendorDefaultList = static_cast<FlashPartDef *>(calloc(Count == 0 ? 1 : Count, sizeof(FlashPartDef)));
  // The name must end within the first 64 bytes, so the copy into VsccTableName fits.
  if (PartList == nullptr || VendorDefaultList == nullptr || Version != kVsccTableVersion || Count == 0 ||
      memchr(Bytes, '\0', sizeof(VsccTableName)) == nullptr) {
    FreeVsccLists();
    return 0;
  }
  memcpy(VsccTableName, Bytes, strlen(reinterpret_cast<const char *>(Bytes)) + 1);

  // Records beyond the header's count and a trailing partial record are ignored.
  for (uint32_t Offset = kVsccHeaderSize;
       Offset + kVsccRecordSize <= Length && PartListCount + VendorDefaultCount < Count;
       Offset += kVsccRecordSize) {
    const uint8_t *Record = Bytes + Offset;
    // Records with zero second and third bytes are manufacturer defaults and go to
    // VendorDefaultList.
    const bool VendorDefault = Record[1] == 0 && Record[2] == 0;
    FlashPartDef *Entry = VendorDefault ? &VendorDefaultList[VendorDefaultCount++] : &PartList[PartListCount++];
    // Record bytes 12 34 56 give id 0x123456, without the text marker; the next four bytes are the
    // little-endian VSCC.
    Entry->JedecId = static_cast<uint32_t>(Record[0]) << 16 | static_cast<uint32_t>(Record[1]) << 8 | Record[2];
    Entry->Vscc = ReadLe32(Record + 3);
  }
  VsccTableLoaded = 1;
  return 1;
}

int GetVsccTableName(char *Buffer, uint32_t Size) {
  if (Buffer == nullptr) return 0;
  const size_t NameLength = strnlen(VsccTableName, sizeof(VsccTableName));
  // This fails when Buffer cannot hold the name and its terminator, or when VsccTableName has no
  // terminator within its 64 bytes.
  if (NameLength >= Size || NameLength == sizeof(VsccTableName)) return 0;
  memcpy(Buffer, VsccTableName, NameLength + 1);
  return 1;
}

void SpiUnloadVsccTables() {
  if (VsccTableLoaded == 0) return;
  FreeVsccLists();
  // Besides the lists, this clears the SPI driver's component count, base, sequencing flags and
  // descriptor flag.
  ComponentCount = 0;
  SpiBase = 0;
  HwSequencingInUse = 0;
  DescriptorValid = 0;
  HwSequencingAvailable = 0;
  VsccTableLoaded = 0;
}

int CollectKnownVsccValues(uint8_t Manufacturer, uint8_t Capacity, uint8_t MemoryType, uint32_t *Values,
                           uint32_t Maximum, uint32_t *Count) {
  if (Values == nullptr || Count == nullptr) return 0;
  // The parameter order differs from the key layout: manufacturer 0x12, capacity 0x56 and memory
  // type 0x34 give key 0x123456.
  const uint32_t Key = static_cast<uint32_t>(Manufacturer) << 16 | static_cast<uint32_t>(MemoryType) << 8 | Capacity;
  const FlashPartDef *List = nullptr;
  uint32_t ListCount = 0;
  // With a memory type or capacity, the part list is searched; with only a manufacturer, the
  // default list is searched. Text-file ids carry kJedecIdTextMarker, so only binary-table records
  // can equal Key.
  if (Manufacturer != 0 && (MemoryType != 0 || Capacity != 0) && PartList != nullptr && PartListCount != 0) {
    List = PartList;
    ListCount = PartListCount;
  } else if (Manufacturer != 0 && MemoryType == 0 && Capacity == 0 && VendorDefaultList != nullptr &&
             VendorDefaultCount != 0) {
    List = VendorDefaultList;
    ListCount = VendorDefaultCount;
  } else {
    return 0;
  }
  uint32_t Collected = 0;
  // This collects at most Maximum values, in list order.
  for (uint32_t Index = 0; Index < ListCount && Collected < Maximum; ++Index) {
    if (List[Index].JedecId == Key) Values[Collected++] = List[Index].Vscc;
  }
  *Count = Collected;
  return Collected != 0 ? 1 : 0;
}

int FindKnownVscc(uint32_t Identifier, uint32_t Wanted, uint32_t *Value) {
  if (Value == nullptr) return 0;
  uint32_t Values[50];
  uint32_t Count = 0;
  // The identifier splits as manufacturer in bits 16–23, memory type in bits 8–15 and capacity in
  // bits 0–7, so 0x123456 searches key 0x123456.
  if (CollectKnownVsccValues(static_cast<uint8_t>(Identifier >> 16), static_cast<uint8_t>(Identifier),
                             static_cast<uint8_t>(Identifier >> 8), Values, 50, &Count) != 1) {
    *Value = 0;
    return 0;
  }
  for (uint32_t Index = 0; Index < Count; ++Index) {
    // Only the low 16 bits are compared, and only those 16 bits are returned on a match.
    if ((Values[Index] & 0xFFFF) == (Wanted & 0xFFFF)) {
      *Value = Values[Index] & 0xFFFF;
      return 1;
    }
  }
  *Value = Values[0];
  // With candidates but no match, the first candidate's full value is still written, yet the
  // result is 0.
  return 0;
}
