// Turning a region bit into a flash address range by reading the descriptor, and reading single
// words inside regions and the descriptor's master access words.
#include "flash/regions.h"

#include <cstring>

#include "flash/descriptor_words.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "runtime/texts.h"

// Maps each region bit to its name and region word index; no row uses region word 9. FindRegionRow
// stops at the closing row, so bit 0 or a mix of bits finds nothing.
const FlashRegionRow FlashRegionTable[] = {
    {FlashRegionDescriptor, "DESCRIPTOR", 0},
    {FlashRegionBios, "BIOS", 1},
    {FlashRegionQx, "QXUNIT", 2},
    {FlashRegionGbe, "GbE", 3},
    {FlashRegionPdr, "PDR", 4},
    {FlashRegionDeviceExpansion, "DEVICE EXPANSION", 5},
    {FlashRegionBios2, "BIOS_2", 6},
    {FlashRegionMicroCode, "MICRO CODE", 7},
    {FlashRegionEmbeddedController, "EMBEDDED CONTROLLER", 8},
    {FlashRegionYurel, "YUREL", 10},
    {FlashRegionLorvik10Gbe, "LORVIK 10GBE", 11},
    {FlashRegionLorvikUplinkRom, "LORVIK UPLINK INITIALIZATION ROM", 12},
    {0, nullptr, 0},
};

const char *const RegionNamesDefault[kRegionWordCount] = {
    "DESC", "BIOS", "QXUNIT", "GbE", "PDR", "", "", "", "EC", "", "", "", "", "", "", "",
};
const char *const RegionNamesPlatform15[kRegionWordCount] = {
    "DESC", "BIOS", "QXUNIT", "GbE", "PDR", "", "", "", "EC", "", "YU", "10GBE", "10GBE UI", "", "", "",
};

// Platform code 15 gets the list that also names region words 10 to 12; every other code gets the
// default list.
const char *const *RegionNameList(uint8_t PlatformCode) {
  return PlatformCode == 15 ? RegionNamesPlatform15 : RegionNamesDefault;
}

namespace {

// The QX region's word, whose access bits the QX access queries read, and the master words they
// read it from: FLMSTR1 (the host) and FLMSTR5.
constexpr uint32_t kQxRegionWord = 2;
constexpr uint32_t kHostMasterWord = 0;
constexpr uint32_t kMaster5Word = 4;

// Prints message text 84 formatted with the number, then the error text for that number, then a
// newline.
void ReportError(ToolStatus Number) {
  PrintWithLevel(kPrintError, GetMessageText(84), Number);
  PrintWithLevel(kPrintError, "%s", GetErrorText(Number));
  PrintWithLevel(kPrintError, "%s", "\n");
}

const FlashRegionRow *FindRegionRow(uint32_t Bit) {
  for (const FlashRegionRow *Row = FlashRegionTable; Row->Bit != 0; ++Row) {
    if (Row->Bit == Bit) return Row;
  }
  return nullptr;
}

// Reads four flash bytes straight into the word's storage, so on the little-endian host the first
// flash byte becomes the low byte.
ToolStatus ReadFlashDword(uint32_t Address, uint32_t *Value) {
  return SpiRead(Address, reinterpret_cast<uint8_t *>(Value), 4, 0, 0);
}

// The region is located first, so a failure there returns that routine's own status and message.
// The read starts at region base plus Offset. A failed read is printed only when its region
// differs from the one in LastReported. Statuses 316 to 319 are printed as they are and any other
// as 320, but the real status is returned either way. A successful read does not clear the memory,
// so a later failure on the same region stays quiet.
ToolStatus ReadRegionBytes(uint32_t RegionBit, uint32_t Offset, uint8_t *Out, uint32_t Length,
                           uint32_t *LastReported) {
  uint32_t Base = 0;
  uint32_t Size = 0;
  ToolStatus Status = SpiGetRegionLocation(RegionBit, &Base, &Size);
  if (Status != 0) return Status;
  Status = SpiRead(Base + Offset, Out, Length, 0, 0);
  if (Status != 0 && *LastReported != RegionBit) {
    ReportError(Status >= 316 && Status <= 319 ? Status : 320);
    *LastReported = RegionBit;
  }
  return Status;
}

// Reads FLMAP1 after the signature to find the master section, then reads the chosen master word
// and takes that master's read and write bits for the QX region word.
ToolStatus ReadQxAccess(uint32_t *ReadFlag, uint32_t *WriteFlag, uint32_t SignatureAddress, uint32_t MasterIndex) {
  uint32_t Flmap1 = 0;
  ToolStatus Status = ReadFlashDword(SignatureAddress + kFlmap1Offset, &Flmap1);
  if (Status != 0) return Status;
  uint32_t Master = 0;
  Status = ReadFlashDword(MasterWordAddress(Flmap1, MasterIndex), &Master);
  if (Status != 0) return Status;
  *ReadFlag = MasterMayRead(Master, kQxRegionWord);
  *WriteFlag = MasterMayWrite(Master, kQxRegionWord);
  return 0;
}

}  // namespace

RegionReportMemory RegionLastReported = {kNoRegionReported, kNoRegionReported, kNoRegionReported};

// Null outputs give 3. An invalid descriptor gives 328, printed once per region in a row through
// RegionLastReported.Location. A failed map word read gives 335 with no message.
ToolStatus SpiGetRegionLocation(uint32_t RegionBit, uint32_t *Base, uint32_t *Size) {
  if (Base == nullptr || Size == nullptr) return 3;
  if (DescriptorValid == 0) {
    if (RegionLastReported.Location != RegionBit) {
      ReportError(328);
      RegionLastReported.Location = RegionBit;
    }
    return 328;
  }
  // The map word follows the signature, wherever the platform puts the signature.
  uint32_t Flmap0 = 0;
  if (ReadFlashDword(GetDescriptorSignatureAddress() + kFlmap0Offset, &Flmap0) != 0) return 335;
  const FlashRegionRow *Row = FindRegionRow(RegionBit);
  // An unknown bit is printed on every call and not remembered, unlike the invalid-descriptor and
  // absent-region cases.
  if (Row == nullptr) {
    ReportError(328);
    return 328;
  }
  uint32_t Word = 0;
  const ToolStatus Status = ReadFlashDword(RegionWordAddress(Flmap0, Row->RegionWord), &Word);
  if (Status != 0) return Status;
  // The limit is the region's last byte, so the size includes it: a base of 0x1000 and a last byte
  // of 0x1FFF give 0x1000 bytes.
  if (RegionPresent(Word)) {
    *Base = RegionBase(Word);
    *Size = RegionLastByte(Word) - RegionBase(Word) + 1;
    return 0;
  }
  // An absent region leaves Base and Size untouched and returns 329.
  if (RegionLastReported.Location != RegionBit) {
    PrintWithLevel(kPrintWarning, "%s Region does not exist.\n", Row->Name);
    RegionLastReported.Location = RegionBit;
  }
  return 329;
}

ToolStatus SpiReadRegionWord(uint32_t RegionBit, uint32_t Offset, uint16_t *Word) {
  if (Word == nullptr) return 3;
  return ReadRegionBytes(RegionBit, Offset, reinterpret_cast<uint8_t *>(Word), 2, &RegionLastReported.Word);
}

ToolStatus SpiReadRegionDword(uint32_t RegionBit, uint32_t Offset, uint32_t *Dword) {
  if (Dword == nullptr) return 3;
  return ReadRegionBytes(RegionBit, Offset, reinterpret_cast<uint8_t *>(Dword), 4, &RegionLastReported.Dword);
}

// Reads the 16-bit word at byte offset 10 of the GbE region and swaps its bytes, so the first
// flash byte ends up high: bytes 0x12 then 0x34 give 0x1234.
ToolStatus ReadGbeRegionWordAt10(uint16_t *Word) {
  const ToolStatus Status = SpiReadRegionWord(FlashRegionGbe, 10, Word);
  if (Status == 0) *Word = static_cast<uint16_t>(*Word >> 8 | *Word << 8);
  return Status;
}

// Gives 328 when the descriptor is not valid; the FLMSTR5 variant below makes no such check.
ToolStatus GetHostQxRegionAccess(uint32_t *ReadFlag, uint32_t *WriteFlag, uint32_t SignatureAddress) {
  if (ReadFlag == nullptr || WriteFlag == nullptr) return 3;
  if (DescriptorValid == 0) return 328;
  return ReadQxAccess(ReadFlag, WriteFlag, SignatureAddress, kHostMasterWord);
}

ToolStatus GetMaster5QxRegionAccess(uint32_t *ReadFlag, uint32_t *WriteFlag, uint32_t SignatureAddress) {
  if (ReadFlag == nullptr || WriteFlag == nullptr) return 3;
  return ReadQxAccess(ReadFlag, WriteFlag, SignatureAddress, kMaster5Word);
}

// Reads master words 0, 1, 2 and 4, skipping word 3, and reads FRACC from the controller register
// rather than the flash. A null output or a failed read gives -1, with any words read before the
// failure already written.
ToolStatus ReadDescriptorComponentWords(uint32_t *Flmstr1, uint32_t *Flmstr2, uint32_t *Flmstr3, uint32_t *Flmstr5,
                                        uint32_t *Fracc, uint32_t SignatureAddress) {
  if (Flmstr1 == nullptr || Flmstr2 == nullptr || Flmstr3 == nullptr || Flmstr5 == nullptr || Fracc == nullptr) {
    return -1;
  }
  uint32_t Flmap1 = 0;
  if (ReadFlashDword(SignatureAddress + kFlmap1Offset, &Flmap1) != 0) return -1;
  if (ReadFlashDword(MasterWordAddress(Flmap1, 0), Flmstr1) != 0 ||
      ReadFlashDword(MasterWordAddress(Flmap1, 1), Flmstr2) != 0 ||
      ReadFlashDword(MasterWordAddress(Flmap1, 2), Flmstr3) != 0 ||
      ReadFlashDword(MasterWordAddress(Flmap1, 4), Flmstr5) != 0) {
    return -1;
  }
  *Fracc = SpiReadRegister(kSpiFracc);
  return 0;
}

// Words must hold six entries, master words 0 to 5 in order. On failure 0xFFFFFFFF is returned
// with the entries read so far already written; Fracc is set only on success.
uint32_t ReadMasterAccessWords(uint32_t *Words, uint32_t *Fracc, uint32_t SignatureAddress) {
  if (Words == nullptr || Fracc == nullptr) return 0xFFFFFFFF;
  uint32_t Flmap1 = 0;
  if (ReadFlashDword(SignatureAddress + kFlmap1Offset, &Flmap1) != 0) return 0xFFFFFFFF;
  for (uint32_t Index = 0; Index < 6; ++Index) {
    if (ReadFlashDword(MasterWordAddress(Flmap1, Index), &Words[Index]) != 0) return 0xFFFFFFFF;
  }
  *Fracc = SpiReadRegister(kSpiFracc);
  return 0;
}
