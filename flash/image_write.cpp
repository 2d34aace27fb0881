// Image file write and verify. Every question comes before the first flash write, except the
// one about skipping the verify, which can only come after it.
#include "flash/image_write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flash/descriptor_words.h"
#include "flash/flash_dump.h"
#include "flash/flash_write.h"
#include "flash/gbe.h"
#include "flash/global_context.h"
#include "flash/part_file.h"
#include "flash/protection.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "runtime/strings.h"

namespace {

// Region bit → index of its region word in an image's descriptor; closed by a row with bit 0.
struct ImageRegionRow {
  // Bit is the region bit as GlobalContext.Region holds it. WordIndex is the index given to
  // RegionWordAddress and RegionNameList.
  uint32_t Bit;
  uint32_t WordIndex;
};
// A search for a bit not listed, such as 128, stops on the closing row.
constexpr ImageRegionRow kImageRegionWords[] = {
    {1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {256, 8}, {512, 10}, {1024, 11}, {2048, 12}, {0, 0},
};

// memcpy reads an unaligned word in host byte order. The caller must make sure Offset + 4 lies
// inside the buffer.
uint32_t ImageWord(const uint8_t *Image, uint64_t Offset) {
  uint32_t Word = 0;
  memcpy(&Word, Image + Offset, 4);
  return Word;
}

// The bound is checked in 64 bits before the word is read, so a signature address near 4 GiB
// cannot wrap past the file's end.
bool HoldsSignature(const uint8_t *Image, uint32_t FileLength, uint32_t SignatureAddress) {
  return static_cast<uint64_t>(SignatureAddress) + 4 <= FileLength &&
         ImageWord(Image, SignatureAddress) == kDescriptorSignature;
}

// The longest image: its length must fit the 32-bit lengths of the write path.
constexpr uint64_t kMaxImageLength = 0xFFFFFFFF;

// Every declined prompt ends here, reporting and returning 454.
ToolStatus Refuse() {
  ReportFlashErrorText(0, 454);
  return 454;
}

}  // namespace

// Both outputs are cleared first, so any failure leaves a null buffer and size 0. An empty file
// also returns 0 with a null buffer, so callers must check Buffer as well as the status.
ToolStatus LoadImageFile(const char *FileName, uint8_t **Buffer, uint32_t *Size) {
  if (Buffer == nullptr || Size == nullptr) return 2;
  *Buffer = nullptr;
  *Size = 0;
  if (FileName == nullptr || FileName[0] == '\0') {
    // 375 means no file name was given.
    ReportFlashError(1, 375, "");
    return 375;
  }
  FILE *File = fopen(FileName, "rb");
  if (File == nullptr) {
    // A missing file maps to 376, a denied one to 377, and any other open failure to 359.
    const ToolStatus Status = errno == ENOENT ? 376 : errno == EACCES ? 377 : 359;
    ReportFlashError(1, Status, FileName);
    return Status;
  }
  // Length stays 0 when the seek fails, which sends the file to the readability probe below.
  long Length = 0;
  if (fseek(File, 0, SEEK_END) == 0) {
    Length = ftell(File);
  }
  // An image is a regular file whose length the write path can count in 32 bits. A directory
  // opened as a file tells a length of 0 or of the largest long, and reads nothing: refuse both
  // it and an image of 4 GiB or more before anything is allocated or read.
  if (Length > static_cast<long>(kMaxImageLength)) {
    fclose(File);
    ReportFlashError(1, 378, FileName);
    return 378;
  }
  // This also catches ftell's −1.
  if (Length <= 0) {
    // An empty file reads as the end at once; anything else that cannot be read is refused.
    const bool Unreadable = fseek(File, 0, SEEK_SET) != 0 || (fgetc(File) == EOF && ferror(File));
    fclose(File);
    if (Unreadable) {
      ReportFlashError(1, 378, FileName);
      return 378;
    }
    return 0;
  }
  auto *Image = static_cast<uint8_t *>(malloc(static_cast<size_t>(Length)));
  if (Image == nullptr) {
    fclose(File);
    return 5;
  }
  // The buffer is filled with 0xFF before the read.
  memset(Image, 0xFF, static_cast<size_t>(Length));
  PrintWithLevel(kPrintVerbose, "Reading file \"%s\" into memory...\n", FileName);
  // A short read is refused as a whole, not kept in part.
  const bool Whole = fseek(File, 0, SEEK_SET) == 0 &&
                     fread(Image, 1, static_cast<size_t>(Length), File) == static_cast<size_t>(Length);
  fclose(File);
  if (!Whole) {
    free(Image);
    ReportFlashError(1, 378, FileName);
    return 378;
  }
  *Buffer = Image;
  *Size = static_cast<uint32_t>(Length);
  return 0;
}

// Runs three checks in order. Each asks the user, each can return 454, and the later two can
// shorten *WriteLength. The start is checked against g_AvailableSpiMemory, and the end against
// g_TotalFlashMemorySize.
ToolStatus CheckWriteLength(uint32_t Address, uint32_t *WriteLength, uint32_t FileLength, const char *FileName) {
  if (Address >= g_AvailableSpiMemory) {
    ReportFlashErrorText(1, 379);
    return 379;
  }
  // A longer file keeps WriteLength, so only its first WriteLength bytes are written.
  if (*WriteLength < FileLength) {
    PrintWithLevel(kPrintWarning,
                   "\nWarning: Not all of the file data will be written to flash because \n         the file is longer "
                   "than the flash area to be written to!  \n              File: \"%s\"\n              File Length: %i "
                   "\n              Write Length: %i\n\n",
                   FileName, static_cast<int>(FileLength), static_cast<int>(*WriteLength));
    if (!ConfirmWithUser("Do you want to continue?")) return Refuse();
  }
  // A shorter file cuts WriteLength down to FileLength.
  if (FileLength < *WriteLength) {
    PrintWithLevel(kPrintWarning,
                   "\nWarning: The file does not contain enough data to completely fill \n         the target write "
                   "area! Continuing will truncate the Write \n         Length to the File Length!\n            File: "
                   "\"%s\"\n            File Length: %i \n            Write Length: %i\n\n",
                   FileName, static_cast<int>(FileLength), static_cast<int>(*WriteLength));
    if (!ConfirmWithUser("Do you want to continue?")) return Refuse();
    *WriteLength = FileLength;
  }
  // The sum is taken in 64 bits so it cannot wrap. With Address 0x700000, length 0x200000 and an 8
  // MiB flash, the length becomes 0x100000.
  if (static_cast<uint64_t>(Address) + *WriteLength > g_TotalFlashMemorySize) {
    PrintWithLevel(kPrintWarning,
                   "\nWarning: The length of data to write to flash extends past the \n          end of flash memory!\n "
                   "            Start Address: 0x%08X\n             Write Length : %i \n             Total Flash Size: "
                   "%dKB\n\n",
                   static_cast<unsigned>(Address), static_cast<int>(*WriteLength),
                   static_cast<int>(g_TotalFlashMemorySize / 1024));
    if (!ConfirmWithUser("Do you want to truncate the data and continue?")) return Refuse();
    *WriteLength = g_TotalFlashMemorySize - Address;
  }
  return 0;
}

// At least one byte is allocated, so a zero length still gets a buffer and compares as identical.
// A mismatch is reported and returns 381.
ToolStatus CompareFlashWithBuffer(const uint8_t *Buffer, uint32_t Address, uint32_t Length) {
  auto *Flash = static_cast<uint8_t *>(malloc(Length == 0 ? 1 : Length));
  if (Flash == nullptr) return 5;
  memset(Flash, 0xFF, Length == 0 ? 1 : Length);
  const ToolStatus Status = SpiRead(Address, Flash, Length, 1, 1);
  if (Status != 0) {
    free(Flash);
    return Status;
  }
  const bool Same = memcmp(Flash, Buffer, Length) == 0;
  free(Flash);
  if (Same) {
    PrintWithLevel(kPrintNormal, "%s", "\nRESULT: The data is identical.\n");
    return 0;
  }
  ReportFlashErrorText(0, 381);
  return 381;
}

ToolStatus CutRegionFromImage(uint8_t **Image, uint32_t *FileLength, uint32_t RegionBit, uint32_t SignatureAddress) {
  const ImageRegionRow *Row = kImageRegionWords;
  while (Row->Bit != 0 && Row->Bit != RegionBit) ++Row;
  // A region bit not in the table returns 2.
  if (Row->Bit == 0) return 2;

  // Every word the cut-out reads must lie inside the file: a damaged or foreign image is refused
  // rather than read past its end.
  const uint64_t Flmap0Offset = static_cast<uint64_t>(SignatureAddress) + kFlmap0Offset;
  if (Flmap0Offset + 4 > *FileLength) return 2;
  // FLMAP0 and the row's word index give the offset of the region word inside the image.
  const uint64_t WordOffset = RegionWordAddress(ImageWord(*Image, Flmap0Offset), Row->WordIndex);
  if (WordOffset + 4 > *FileLength) return 2;
  const uint32_t Word = ImageWord(*Image, WordOffset);
  const uint32_t Base = RegionBase(Word);
  const uint32_t End = RegionLastByte(Word);

  PrintWithLevel(kPrintVerbose, "The Region selected is:  %s \n", RegionNameList(GetPlatformCode())[Row->WordIndex]);
  PrintWithLevel(kPrintVerbose, "      FREGx Register  : 0x%08X \n", static_cast<unsigned>(Word));
  PrintWithLevel(kPrintVerbose, "      Base Address    : 0x%08X \n", static_cast<unsigned>(Base));
  PrintWithLevel(kPrintVerbose, "      Ending Address  : 0x%08X \n", static_cast<unsigned>(End));
  PrintWithLevel(kPrintVerbose, "      Region Size     : 0x%08X \n", static_cast<unsigned>(End - Base));
  // A limit below the base: the image does not hold this region at all.
  if (!RegionPresent(Word)) return 2;

  if (*FileLength == End - Base) return 0;
  if (*FileLength < static_cast<uint64_t>(End) + 1) return 2;
  // The last byte is inclusive: base 0x1000 with last byte 0x2FFF gives 0x2000 bytes.
  const uint32_t Size = End - Base + 1;
  auto *Region = static_cast<uint8_t *>(malloc(Size));
  if (Region == nullptr) return 5;
  memcpy(Region, *Image + Base, Size);
  // The whole file buffer is freed and the caller's pointer now points at the region alone.
  free(*Image);
  *Image = Region;
  *FileLength = Size;
  return 0;
}

// Runs the part lookup, load, region cut, length check, PDR check, QX disable, GbE save and
// checksum, write and verify in that order. Each step runs only while Status is 0, and the image
// is freed once at the end.
ToolStatus WriteFileToFlash(const char *FileName, uint32_t Address, uint32_t Length) {
  PrintWithLevel(kPrintVerbose, "WriteFileToFlash( %s, 0x%X, 0x%X )...\n", FileName, static_cast<unsigned>(Address),
                 static_cast<unsigned>(Length));
  FlashPartDef Part = {};
  // 370 means no flash part definition could be read.
  if (GetFlashPartDef(0, &Part) != 0) return 370;
  uint8_t *Image = nullptr;
  uint32_t FileLength = 0;
  ToolStatus Status = LoadImageFile(FileName, &Image, &FileLength);
  // An empty file returns 0 with nothing written.
  if (Status != 0 || Image == nullptr) return Status;

  const uint32_t Signature = GetDescriptorSignatureAddress();
  // The region is cut out only when a region is selected and the file holds a descriptor
  // signature. Otherwise the file is written as given.
  if (GlobalContext.Region != 0 && HoldsSignature(Image, FileLength, Signature)) {
    Status = CutRegionFromImage(&Image, &FileLength, GlobalContext.Region, Signature);
  }
  // A length of 0 means the whole file.
  uint32_t WriteLength = Length == 0 ? FileLength : Length;
  if (Status == 0) Status = CheckWriteLength(Address, &WriteLength, FileLength, FileName);
  if (Status == 0) Status = CheckPdrOverlap(Address, WriteLength);
  if (Status == 0) Status = DisableQxIfOverlap(Address, WriteLength);

  if (Status == 0) {
    uint32_t GbeBase = 0;
    uint32_t GbeSize = 0;
    // A status of 329 skips the GbE steps; any other failure stops the write.
    const ToolStatus Gbe = SpiGetRegionLocation(FlashRegionGbe, &GbeBase, &GbeSize);
    if (Gbe == 0) {
      if (GlobalContext.SaveMac == 1 || GlobalContext.SaveSxid == 1) {
        // When the board's own MAC address or IDs cannot be read, writing the image would put
        // the image's values in their place: stop instead. 398 only warns that nothing was saved.
        const ToolStatus Saved = SaveGbeMacAndIds(Image, Address, WriteLength);
        if (Saved != 0 && Saved != 398) Status = Saved;
      }
      // This may replace Image and move Address and WriteLength back, so the write and verify
      // below use the grown span.
      if (Status == 0) UpdateGbeChecksums(&Image, &Address, &WriteLength);
    } else if (Gbe != 329) {
      Status = Gbe;
    }
  }

  if (Status == 0) Status = WriteBufferToFlash(Image, Address, WriteLength, 1);

  bool Verify = true;
  if (Status == 0 && GlobalContext.NoVerify == 1) {
    PrintWithLevel(kPrintWarning, "%s",
                   "\nWarning: Skipping the verify step after a flash write will fail \n         to detect any "
                   "corruption in programming the SPI part   \n         which may result in a system which will not "
                   "boot.      \n\n");
    uint8_t Answer = 0;
    PromptYesNoQuit("Do you wish to proceed without verifying the flash write process?", &Answer,
                    GlobalContext.Prompt == 0 ? 1 : 0);
    // Answer 1 skips the verify, and 2 verifies after a blank line. Any other answer returns 454,
    // even though the flash is already written.
    if (Answer == 1) {
      Verify = false;
    } else if (Answer == 2) {
      PrintWithLevel(kPrintNormal, "%s", "\n");
    } else {
      Status = Refuse();
    }
  }
  // The verify compares against the final buffer, saved MAC address and checksums included, not
  // the raw file.
  if (Status == 0 && Verify) Status = CompareFlashWithBuffer(Image, Address, WriteLength);
  free(Image);
  return Status;
}

// Unlike the write, no region is cut and no GbE bytes change: the file is compared exactly as it
// is.
ToolStatus VerifyFlash(const char *FileName, uint32_t Address, uint32_t Length) {
  PrintWithLevel(kPrintVerbose, "VerifyFlash(%s, 0x%x, 0x%x)...\n", FileName, static_cast<unsigned>(Address),
                 static_cast<unsigned>(Length));
  uint8_t *Image = nullptr;
  uint32_t FileLength = 0;
  ToolStatus Status = LoadImageFile(FileName, &Image, &FileLength);
  if (Status != 0) return Status;
  // An empty file returns 3.
  if (Image == nullptr) return 3;
  // Nothing from the end of the flash the host can reach on is compared, as nothing there is
  // written or dumped: a compare cut to no bytes would call any file identical.
  if (Address >= g_AvailableSpiMemory) {
    free(Image);
    ReportFlashErrorText(1, 379);
    return 379;
  }
  uint32_t CompareLength = Length == 0 ? FileLength : Length;
  if (FileLength > CompareLength) {
    PrintWithLevel(kPrintWarning,
                   "\nWarning: Not all of the file data will be compared to flash because \n         the file is "
                   "longer than the flash area to verify!          \n            File: \"%s\" \n            File "
                   "Length: %i \n            Verify Length: %i\n\n",
                   FileName, static_cast<int>(FileLength), static_cast<int>(CompareLength));
    if (!ConfirmWithUser("Do you want to continue?")) {
      free(Image);
      return Refuse();
    }
  } else if (FileLength < CompareLength) {
    PrintWithLevel(kPrintWarning,
                   "\nWarning: The file does not contain enough data to completely compare \n         with the target "
                   "flash area!                                 \n            File: \"%s\" \n            File Length: "
                   "%i \n            Verify Length: %i\n\n",
                   FileName, static_cast<int>(FileLength), static_cast<int>(CompareLength));
    PrintWithLevel(kPrintWarning, "%s", "The verify range will be truncated.");
    CompareLength = FileLength;
  }
  // The end is bounded by g_AvailableSpiMemory, not the total size the write path uses. With
  // 0x600000 available, Address 0x500000 and length 0x200000, the compare shrinks to 0x100000.
  if (static_cast<uint64_t>(Address) + CompareLength > g_AvailableSpiMemory) {
    PrintWithLevel(kPrintWarning,
                   "\nWarning: The length of data to compare with flash extends past the \n         end of flash "
                   "memory!  \n            Start Address: 0x%08X \n            Write Length : %i  \n            Total "
                   "Flash Size: %dKB\n\n",
                   static_cast<unsigned>(Address), static_cast<int>(CompareLength),
                   static_cast<int>(g_TotalFlashMemorySize / 1024));
    if (!ConfirmWithUser("Do you want to truncate the data and continue?")) {
      free(Image);
      return Refuse();
    }
    CompareLength = g_AvailableSpiMemory - Address;
  }
  PrintWithLevel(kPrintNormal, "%s", "\n");
  Status = CompareFlashWithBuffer(Image, Address, CompareLength);
  free(Image);
  return Status;
}
