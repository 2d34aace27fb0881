// BIOS write protection in the SPI controller function, and the engine disable that a write or an
// erase reaching the engine's region needs first.
#include "flash/protection.h"

#include <cstdio>

#include "engine/engine_disable.h"
#include "flash/flash_write.h"
#include "flash/global_context.h"
#include "flash/regions.h"
#include "runtime/console.h"
#include "runtime/pci_physical.h"
#include "runtime/platform_detect.h"
#include "runtime/texts.h"

namespace {

// The SPI function is addressed by bus, device and function only on platform code 15; other
// platforms reach it through the memory window.
constexpr uint8_t kSpiBus = 0;
constexpr uint8_t kSpiDevice = 31;
constexpr uint8_t kSpiFunction = 5;
// Bus 0, device 31, function 5 inside the configuration window.
constexpr uint64_t kSpiFunctionWindowOffset = 0xFD000;
// DisableQxIfOverlap starts from this code, which its switch reports as no disable needed.
constexpr uint32_t kNoDisableNeeded = 394;

// Inclusive ranges meet unless one ends before the other begins, so 0x1000–0x1FFF and
// 0x2000–0x2FFF do not meet.
bool RangesMeet(uint64_t FirstA, uint64_t LastA, uint64_t FirstB, uint64_t LastB) {
  return FirstA <= LastB && FirstB <= LastA;
}

ToolStatus ReadBiosControl(uint32_t *Value) {
  // On platform code 15, configuration reads are used directly; other platforms read the BIOS
  // control register at its window address.
  if (GetPlatformCode() == 15) return ReadPciConfig32(kSpiBus, kSpiDevice, kSpiFunction, kBiosControlRegister, Value);
  uint64_t Address = 0;
  const ToolStatus Status = SpiFunctionWindowAddress(kBiosControlRegister, &Address);
  if (Status != 0) return Status;
  PrintWithLevel(kPrintVerbose, "%s", "Reading LPC BC register... ");
  return ReadPhysicalMemory32(Address, 1, Value);
}

ToolStatus WriteBiosControl(uint32_t Value) {
  if (GetPlatformCode() == 15) return WritePciConfig32(kSpiBus, kSpiDevice, kSpiFunction, kBiosControlRegister, Value);
  uint64_t Address = 0;
  const ToolStatus Status = SpiFunctionWindowAddress(kBiosControlRegister, &Address);
  if (Status != 0) return Status;
  return WritePhysicalMemory32(Address, 1, &Value);
}

// The write range of a command line without a region: with "-A" alone the write will run over
// the file's whole length, so that is the range to check.
uint32_t WriteRangeLength() {
  // An explicit length wins. Otherwise the file's size is used, and a missing or empty file gives
  // 0, which CheckBiosOverlap treats as no overlap.
  if (GlobalContext.Length != 0) return GlobalContext.Length;
  FILE *File = fopen(GlobalContext.FileName, "rb");
  if (File == nullptr) return 0;
  long Size = -1;
  if (fseek(File, 0, SEEK_END) == 0) Size = ftell(File);
  fclose(File);
  return Size > 0 ? static_cast<uint32_t>(Size) : 0;
}

}  // namespace

ToolStatus SpiFunctionWindowAddress(uint32_t Register, uint64_t *Address) {
  uint32_t Low = 0;
  uint32_t High = 0;
  // Both reads always run because | does not short-circuit, and their statuses are combined.
  const ToolStatus Reads = ReadPciConfig32(0, 0, 0, 0x60, &Low) | ReadPciConfig32(0, 0, 0, 0x64, &High);
  // Set bits 0–6 in the high dword fail with 62, before the read statuses are looked at.
  if (High & 0x7F) {
    PrintWithLevel(kPrintVerbose, GetMessageText(105), static_cast<unsigned>(High), static_cast<unsigned>(Low));
    return 62;
  }
  if (Reads != 0) return Reads;
  static constexpr uint32_t kWindowMasks[3] = {0xF0000000, 0xF8000000, 0xFC000000};
  // Bits 1–2 of Low choose the mask. Low 0xE0000003 gives code 1, base 0xE0000000 and address
  // 0xE00FD000 plus Register.
  const uint32_t SizeCode = (Low >> 1) & 3;
  if (SizeCode == 3) return 62;
  *Address = static_cast<uint64_t>(Low & kWindowMasks[SizeCode]) + kSpiFunctionWindowOffset + Register;
  return 0;
}

ToolStatus DisableBiosWriteProtect() {
  uint32_t Value = 0;
  ToolStatus Status = ReadBiosControl(&Value);
  if (Status != 0) return Status;
  PrintWithLevel(kPrintVerbose, "0x%08X\n", static_cast<unsigned>(Value));
  // With the lock bit set, no write is tried and the result is 316.
  if (Value & kBiosLockEnable) return 316;
  // Protection is already off, so nothing is written.
  if (Value & kBiosWriteEnable) return 0;
  PrintWithLevel(kPrintVerbose, "%s", "BIOS space write protection is enabled\n");
  Status = WriteBiosControl(Value | kBiosWriteEnable);
  if (Status != 0) return Status;
  // The register is read back to verify the write. A write-enable bit that did not stick gives
  // 316.
  Status = ReadBiosControl(&Value);
  if (Status != 0) return Status;
  if (!(Value & kBiosWriteEnable)) return 316;
  PrintWithLevel(kPrintVerbose, "%s", "BIOS space write protection is now disabled\n");
  return 0;
}

int CheckBiosOverlap() {
  // Only command lines without a region are checked; any region returns 0.
  if (GlobalContext.Region != 0) return 0;
  uint32_t Base = 0;
  uint32_t Size = 0;
  const ToolStatus Status = SpiGetRegionLocation(FlashRegionBios, &Base, &Size);
  // A failed region lookup is returned as its status, which is neither 0 nor 1.
  if (Status != 0) return Status;
  const uint32_t Length = WriteRangeLength();
  const uint64_t First = GlobalContext.StartAddress;
  const uint64_t Last = First + Length - 1;
  PrintWithLevel(kPrintVerbose,
                 "    WriteStartAddress :  0x%08X \n    WriteEndAddress   :  0x%08X \n    BiosStartAddress  :  0x%08X "
                 "\n    BiosEndAddress    :  0x%08X \n",
                 static_cast<unsigned>(First), static_cast<unsigned>(Last), static_cast<unsigned>(Base),
                 static_cast<unsigned>(static_cast<uint64_t>(Base) + Size - 1));
  if (Length == 0 || !RangesMeet(First, Last, Base, static_cast<uint64_t>(Base) + Size - 1)) return 0;
  PrintWithLevel(kPrintVerbose, "%s", "Need to disable BIOS Write Protection based on Address overlap ...\n");
  return 1;
}

ToolStatus DisableQxIfOverlap(uint32_t StartAddress, uint32_t Length) {
  // Without a QX region or an overlap, this initial code maps to "not necessary" below.
  ToolStatus Status = kNoDisableNeeded;
  if (GlobalContext.Region == FlashRegionQx) {
    PrintWithLevel(kPrintVerbose, "%s", "Need to disable QX based on access to the QX Region ...\n");
    // Prompt 0 passes 1 to DisableQx, the same auto-yes rule as the overwrite prompt.
    Status = DisableQx(static_cast<int32_t>(VerboseOption), GlobalContext.Prompt == 0 ? 1 : 0);
  } else if (GlobalContext.Region == 0) {
    uint32_t Base = 0;
    uint32_t Size = 0;
    if (SpiGetRegionLocation(FlashRegionQx, &Base, &Size) == 0) {
      const uint64_t First = StartAddress;
      const uint64_t Last = First + Length - 1;
      const uint64_t QxLast = static_cast<uint64_t>(Base) + Size - 1;
      PrintWithLevel(kPrintVerbose,
                     "    WriteStartAddress :  0x%08X \n    WriteEndAddress   :  0x%08X \n    QxStartAddress    :  "
                     "0x%08X \n    QxEndAddress      :  0x%08X \n",
                     static_cast<unsigned>(First), static_cast<unsigned>(Last), static_cast<unsigned>(Base),
                     static_cast<unsigned>(QxLast));
      if (Length != 0 && RangesMeet(First, Last, Base, QxLast)) {
        PrintWithLevel(kPrintVerbose, "%s", "Need to disable QX based on Address overlap ...\n");
        Status = DisableQx(static_cast<int32_t>(VerboseOption), GlobalContext.Prompt == 0 ? 1 : 0);
      }
    }
  }

  // 0 and 369 count as disabled, and 394 and 395 need nothing, so all four return 0. 396 and 397
  // proceed only after a yes; 543 and unknown codes return their status.
  switch (Status) {
    case 394:
      PrintWithLevel(kPrintVerbose, "%s", "Disabling the QX is not necessary. \n");
      return 0;
    case 395:
      PrintWithLevel(kPrintVerbose, "%s", "QX was already disabled. \n");
      return 0;
    case 0:
    case 369:
      PrintWithLevel(kPrintVerbose, "%s", "QX disabled successfully ! \n");
      return 0;
    case 396:
    case 397:
      PrintWithLevel(kPrintWarning, "%s",
                     Status == 396 ? "Unable to detect QX disabled. \n"
                                   : "QXI Communication Failure, assuming QX is not functioning.\n");
      // A declined confirmation returns 396 or 397 as the status.
      return ConfirmWithUser("Do you wish to proceed with the flash write operation?") ? 0 : Status;
    case 543:
      PrintWithLevel(kPrintVerbose, "%s", "User aborted flash write operation due to QX recovery mode.\n");
      return Status;
    default:
      PrintWithLevel(kPrintVerbose, "%s", "Unknown error. \n");
      return Status;
  }
}
