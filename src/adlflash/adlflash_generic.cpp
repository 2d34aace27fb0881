/*
 * Implements flash access for adapters, both through the memory-mapped flash window and for
 * parallel parts that are identified by a two-byte ID. The BAR accessors check the handle and the
 * window bounds before each access. Identification sends autoselect after the unlock cycles. The
 * resulting ID then selects an erase and a programming routine from kFamilies, and a size from
 * kSizes. The image writers erase with up to ten attempts, wait, do one discarded read, enable
 * writes, program, and then disable writes. The shared-image writer updates manageability CRCs in
 * the caller's buffer, writes everything from 0x2000 as a flash region, and then sends the saved
 * EEPROM words to the EEPROM.
 */
#include "src/adlflash/adlflash_generic.h"

#include <cstdint>

#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/devicegen_i.h"
#include "src/efi/efidevice_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Every BAR write waits this many microseconds before it touches the window.
constexpr uint32_t kBarWriteSettleUs = 2;
constexpr uint32_t kIdSettleUs = 10;
// Bit 6 of a byte read from offset 0: two successive reads that agree in this bit end a toggle
// wait.
constexpr uint32_t kToggleBit = 0x40;
// _AdlPollFlashToggleBit gives up after 1000 unequal read pairs that are 10 us apart, so at least
// 10 ms of delay.
constexpr uint32_t kTogglePolls = 1000;
constexpr uint32_t kTogglePollUs = 10;
// The value of an erased byte: the erase checks compare against it, and the JEDEC byte writer
// skips image bytes equal to it.
constexpr uint8_t kErased = 0xFF;

// Program-verify family: up to 10 erase passes, each followed by a 20 ms wait and a per-byte
// verify.
constexpr uint32_t kPvEraseAttempts = 10;
constexpr uint32_t kPvEraseSettleMs = 20;
constexpr uint32_t kPvVerifyUs = 10;
// Each byte of the program-verify family gets up to 25 program-verify rounds, with 20 us after the
// program and 10 us after the verify command.
constexpr uint32_t kPvProgramAttempts = 25;
constexpr uint32_t kPvProgramUs = 20;

// A chip erase runs up to 100000 outer polls, each 50 us plus a full toggle poll, before it falls
// back to reading the whole part.
constexpr uint32_t kChipErasePolls = 100000;
constexpr uint32_t kChipErasePollUs = 50;

// JEDEC byte writer: 50 us after the byte, up to 200 toggle rounds 50 us apart, then up to 25
// read-backs 50 us apart.
constexpr uint32_t kByteProgramSettleUs = 50;
constexpr uint32_t kByteToggleRounds = 200;
constexpr uint32_t kByteToggleRoundUs = 50;
constexpr uint32_t kByteReadBacks = 25;
constexpr uint32_t kByteReadBackUs = 50;

// JEDEC page writer: 10 us after the program command, 50 us after the page bytes, 100 toggle
// rounds with no wait between them, and 10 verify passes.
constexpr uint32_t kPageOpenUs = 10;
constexpr uint32_t kPageSettleUs = 50;
constexpr uint32_t kPageToggleRounds = 100;
constexpr uint32_t kPageVerifyPasses = 10;
// The page size depends on the ID: 256 bytes for kLargePageId, 64 for kSmallPageId and 128 for any
// other page-family ID.
constexpr uint32_t kLargePage = 256, kSmallPage = 64, kDefaultPage = 128;
constexpr uint16_t kLargePageId = 0x1FBA, kSmallPageId = 0x1FDC;

// The image and region writers try their erase up to 10 times and return the last failure.
constexpr uint32_t kImageEraseAttempts = 10;
constexpr uint32_t kProgramSettleUs = 100;
// Progress is reported when the current offset is a multiple of 1024. For example, 0, 1024, 2048
// and so on.
constexpr uint32_t kProgressStep = 1024;
constexpr uint32_t kPercent = 100;

// The shared image: an EEPROM portion of 4 KB at 0 or 0x1000, the flash part from 0x2000.
constexpr uint64_t kSharedImageMinimum = 0x100000;
constexpr uint32_t kEepromPortionSecond = 0x1000;
constexpr uint32_t kEepromPortionBytes = 4096;
// 2048 words: the EEPROM portion read as little-endian 16-bit words.
constexpr uint32_t kEepromPortionWords = kEepromPortionBytes / 2;
constexpr uint32_t kSharedFlashStart = 0x2000;
// Bits 7:6 of an EEPROM portion's first byte are 01.
constexpr uint8_t kEepromSignatureMask = 0xC0, kEepromSignature = 0x40;

// A row of kFamilies. The lookup walks the array until it reaches the zero-Id row, so that row
// must stay last.
struct FamilyRow {
  uint16_t Id;  // 0 closes the table
  AdlParallelFamily Family;
};
// An ID missing from this table yields AdlParallelNone. ProgramByFamily then treats the part as
// serial flash.
const FamilyRow kFamilies[] = {
    {0x012A, AdlParallelProgramVerify}, {0x2002, AdlParallelProgramVerify}, {0x31B4, AdlParallelProgramVerify},
    {0x31B8, AdlParallelProgramVerify}, {0x31B9, AdlParallelProgramVerify}, {0x31BD, AdlParallelProgramVerify},
    {0x89B4, AdlParallelProgramVerify}, {0x89BD, AdlParallelProgramVerify}, {0x1F03, AdlParallelJedecByte},
    {0x1F05, AdlParallelJedecByte},     {0x1F07, AdlParallelJedecByte},     {0x1F13, AdlParallelJedecByte},
    {0x1F17, AdlParallelJedecByte},     {0x1F3D, AdlParallelJedecByte},     {0x2027, AdlParallelJedecByte},
    {0xBFB4, AdlParallelJedecByte},     {0xBFD4, AdlParallelJedecByte},     {0xBFD5, AdlParallelJedecByte},
    {0xBFD6, AdlParallelJedecByte},     {0xBFD7, AdlParallelJedecByte},     {0x1F35, AdlParallelJedecPage},
    {0x1FBA, AdlParallelJedecPage},     {0x1FDC, AdlParallelJedecPage},     {0xBF3D, AdlParallelJedecPage},
    {0, AdlParallelNone},
};

// A row of kSizes. The lookup ends at the zero-Id row, as in kFamilies.
struct SizeRow {
  uint16_t Id;  // 0 closes the table
  uint32_t Size;
};
// An ID missing from this table yields size 0 and a debug message from _AdlGetParallelFlashSize.
const SizeRow kSizes[] = {
    {0x1FDC, 0x8000},  {0x31B9, 0x8000},  {0x1F03, 0x10000}, {0x1F3D, 0x10000}, {0x2002, 0x10000}, {0x2027, 0x10000},
    {0x31B8, 0x10000}, {0xBF3D, 0x10000}, {0xBFB4, 0x10000}, {0xBFD4, 0x10000}, {0x1F05, 0x20000}, {0x1F17, 0x20000},
    {0x1F35, 0x20000}, {0x31B4, 0x20000}, {0x89B4, 0x20000}, {0xBFD5, 0x20000}, {0x012A, 0x40000}, {0x1F07, 0x40000},
    {0x1FBA, 0x40000}, {0x31BD, 0x40000}, {0x89BD, 0x40000}, {0xBFD6, 0x40000}, {0x1F13, 0x80000}, {0xBFD7, 0x80000},
    {0, 0},
};

AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}
AdlStatus WriteFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_WRITE_FAILED, "Flash write failed");
}
AdlStatus ImageBad() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_IMAGE_BAD, "Flash image is bad");
}
AdlStatus IndexBad() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_INDEX_BAD, "Flash index is bad or our of range");
}

// Multiplies in 64 bits so that Done * 100 cannot overflow 32 bits. For example, Done 0x8000 and
// Total 0x10000 give 50. The callers call it only inside loops that run while an offset is below a
// nonzero Total.
uint8_t Percent(uint32_t Done, uint32_t Total) {
  return static_cast<uint8_t>(static_cast<uint64_t>(Done) * kPercent / Total);
}

// The window must hold the whole access. The end is computed in 64 bits: an offset near the top
// of the 32-bit range would otherwise wrap below the size and pass.
bool BarAccessAllowed(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Width) {
  uint32_t size = 0;
  AdlGetFlashSize(Handle, &size);
  // A null mapping refuses every access, even when the reported size is nonzero.
  if (Handle->FlashInfo.FlashBarMapping == nullptr) return false;
  // For example, with a 0x10000-byte window, Offset 0xFFFE with width 2 ends exactly at 0x10000
  // and passes, while width 4 ends at 0x10002 and is refused.
  return static_cast<uint64_t>(Offset) + Width <= size;
}

// Adds the offset to the mapping pointer to form the 64-bit address the memory accessors take.
// Callers check the bounds before using it.
uint64_t BarAddress(AdlAdapterHandle *Handle, uint32_t Offset) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Handle->FlashInfo.FlashBarMapping)) + Offset;
}

// Every width takes the same checks: a valid handle, somewhere to put a read, and a mapping that
// holds the whole access. A write lets the part settle first.
template <typename T>
AdlStatus ReadBar(AdlAdapterHandle *Handle, uint32_t Offset, T *Value, T (*Read)(AdlAdapterHandle *, uint64_t)) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (Value == nullptr || !BarAccessAllowed(Handle, Offset, sizeof(T))) return ADL_INVALID_PARAMETER;
  *Value = Read(Handle, BarAddress(Handle, Offset));
  return ADL_SUCCESS;
}

template <typename T>
AdlStatus WriteBar(AdlAdapterHandle *Handle, uint32_t Offset, T Value, bool (*Write)(AdlAdapterHandle *, uint64_t, T)) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (!BarAccessAllowed(Handle, Offset, sizeof(T))) return ADL_INVALID_PARAMETER;
  AdlOsDelayMicroseconds(kBarWriteSettleUs);
  // The write accessor's bool result is not examined: ADL_SUCCESS here only means the checks
  // passed.
  Write(Handle, BarAddress(Handle, Offset), Value);
  return ADL_SUCCESS;
}

// The two unlock cycles that come before every parallel command: UNLOCK1 to its offset, then
// UNLOCK2 to its own offset.
void Unlock(AdlAdapterHandle *Handle) {
  AdlWriteFlash8(Handle, ADL_PARALLEL_UNLOCK1_OFFSET, ADL_PARALLEL_UNLOCK1);
  AdlWriteFlash8(Handle, ADL_PARALLEL_UNLOCK2_OFFSET, ADL_PARALLEL_UNLOCK2);
}

// A full three-cycle command: the unlock cycles, then the command byte written to the first unlock
// offset. These are flash writes, so the callers enable flash writes around them.
void Command(AdlAdapterHandle *Handle, uint8_t Command) {
  Unlock(Handle);
  AdlWriteFlash8(Handle, ADL_PARALLEL_UNLOCK1_OFFSET, Command);
}

// size starts at 0, so a call that does not set it makes this return 0. Every byte loop over the
// flash then runs zero times.
uint32_t FlashSize(AdlAdapterHandle *Handle) {
  uint32_t size = 0;
  AdlGetFlashSize(Handle, &size);
  return size;
}

// Retries the toggle-bit poll a number of rounds, waiting between rounds.
bool PollRounds(AdlAdapterHandle *Handle, uint32_t Rounds, uint32_t WaitUs) {
  for (uint32_t round = 0; round < Rounds; ++round) {
    if (_AdlPollFlashToggleBit(Handle) == ADL_SUCCESS) return true;
    // A zero wait retries at once, but each round already spends up to 1000 read pairs inside
    // _AdlPollFlashToggleBit.
    if (WaitUs != 0) AdlOsDelayMicroseconds(WaitUs);
  }
  return false;
}

// Chooses the programming routine from the handle's flash ID. An ID missing from kFamilies is
// written as serial flash starting at offset 0.
AdlStatus ProgramByFamily(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t Length,
                          AdlFlashPercentCallback Progress) {
  switch (_AdlGetParallelFamily(Handle->FlashInfo.FlashId)) {
    case AdlParallelProgramVerify: return _AdlProgramVerifyWriteImage(Handle, Image, Length, Progress);
    case AdlParallelJedecByte: return _AdlJedecByteWriteImage(Handle, Image, Length, Progress);
    case AdlParallelJedecPage: return _AdlJedecPageWriteImage(Handle, Image, Length, Progress);
    default: return _AdlWriteSerialFlashImage(Handle, Image, Length, 0, Progress);
  }
}

// Little-endian: byte 2k is the low byte of word k.
void BytesToWords(const uint8_t *Bytes, uint32_t WordCount, uint16_t *Words) {
  for (uint32_t k = 0; k < WordCount; ++k)
    Words[k] = static_cast<uint16_t>(Bytes[2 * k] | static_cast<uint16_t>(Bytes[2 * k + 1]) << 8);
}
// The inverse of BytesToWords: each word's low byte goes first, at the even index.
void WordsToBytes(const uint16_t *Words, uint32_t WordCount, uint8_t *Bytes) {
  for (uint32_t k = 0; k < WordCount; ++k) {
    Bytes[2 * k] = static_cast<uint8_t>(Words[k]);
    Bytes[2 * k + 1] = static_cast<uint8_t>(Words[k] >> 8);
  }
}

}  // namespace

// Linear search of kFamilies. A FlashId of 0 never matches, because the loop stops at the closing
// row first.
AdlParallelFamily _AdlGetParallelFamily(uint16_t FlashId) {
  for (const FamilyRow *row = kFamilies; row->Id != 0; ++row)
    if (row->Id == FlashId) return row->Family;
  return AdlParallelNone;
}

// Linear search of kSizes. For example, 0x1F05 gives 0x20000, and an ID that is not listed gives
// 0, which callers take as unknown.
uint32_t _AdlGetParallelFlashSize(uint16_t FlashId) {
  for (const SizeRow *row = kSizes; row->Id != 0; ++row)
    if (row->Id == FlashId) return row->Size;
  AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Flash ID 0x%04x not recognized\n", FlashId);
  return 0;
}

// ---- Flash BAR ------------------------------------------------------------------------------------

AdlStatus _AdlReadFlashBar32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // The six BAR accessors differ only in width and in the memory accessor they pass to ReadBar or
  // WriteBar.
  return ReadBar(Handle, Offset, Value, AdlReadMemory32);
}

AdlStatus _AdlReadFlashBar16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  return ReadBar(Handle, Offset, Value, AdlReadMemory16);
}

AdlStatus _AdlReadFlashBar8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  return ReadBar(Handle, Offset, Value, AdlReadMemory8);
}

AdlStatus _AdlWriteFlashBar32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  return WriteBar(Handle, Offset, Value, AdlWriteMemory32);
}

AdlStatus _AdlWriteFlashBar16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  return WriteBar(Handle, Offset, Value, AdlWriteMemory16);
}

AdlStatus _AdlWriteFlashBar8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  return WriteBar(Handle, Offset, Value, AdlWriteMemory8);
}

// ---- Parallel identification and erase ------------------------------------------------------------

AdlStatus _AdlGetFlashIdAndSize(AdlAdapterHandle *Handle, uint32_t *Size, uint16_t *FlashId) {
  AdlDebugPrint(ADL_DEBUG_MASK_PARALLEL_ID, "%s", "Entering _AdlGetFlashIdAndSize - Issuing Parallel Flash ID Command\n");
  if (Size == nullptr || FlashId == nullptr) return ADL_INVALID_PARAMETER;
  // Autoselect is a write sequence, so writes are enabled first. While the part is in that mode,
  // the reads at offsets 0 and 1 return its maker and device bytes.
  AdlEnableFlashWrites(Handle);
  Command(Handle, ADL_PARALLEL_AUTOSELECT);
  AdlOsDelayMicroseconds(kIdSettleUs);
  uint8_t maker = 0, device = 0;
  AdlReadFlash8(Handle, 0, &maker);
  AdlReadFlash8(Handle, 1, &device);
  *FlashId = static_cast<uint16_t>(maker << 8 | device);
  // Returns the part to array reads, so that later reads see data and not ID bytes.
  Command(Handle, ADL_PARALLEL_READ_ARRAY);
  AdlOsDelayMicroseconds(kIdSettleUs);
  AdlDisableFlashWrites(Handle);
  *Size = _AdlGetParallelFlashSize(*FlashId);
  return ADL_SUCCESS;
}

// Reads offset 0 twice per poll, with 10 us between polls. Equal bit-6 values mean the operation
// ended. After 1000 unequal pairs it returns the flash-write-failed status.
AdlStatus _AdlPollFlashToggleBit(AdlAdapterHandle *Handle) {
  for (uint32_t poll = 0; poll < kTogglePolls; ++poll) {
    uint8_t first = 0, second = 0;
    AdlReadFlash8(Handle, 0, &first);
    AdlReadFlash8(Handle, 0, &second);
    if ((first & kToggleBit) == (second & kToggleBit)) return ADL_SUCCESS;
    AdlOsDelayMicroseconds(kTogglePollUs);
  }
  return WriteFailed();
}

// Reads byte by byte up to the flash size and stops at the first byte that is not 0xFF. A size of
// 0 reports that no erase is needed.
bool _AdlIsFlashEraseNeeded(AdlAdapterHandle *Handle) {
  const uint32_t size = FlashSize(Handle);
  for (uint32_t offset = 0; offset < size; ++offset) {
    uint8_t value = 0;
    AdlReadFlash8(Handle, offset, &value);
    if (value != kErased) return true;
  }
  return false;
}

// Each pass writes the erase command twice to offset 0, waits 20 ms, and then writes erase-verify
// before reading back each byte. The first byte that is not 0xFF ends the pass and starts another
// one, up to 10 passes.
AdlStatus _AdlEraseProgramVerifyFlash(AdlAdapterHandle *Handle) {
  AdlStatus result = ADL_SUCCESS;
  const uint32_t size = FlashSize(Handle);
  AdlEnableFlashWrites(Handle);
  for (uint32_t attempt = 0; attempt < kPvEraseAttempts; ++attempt) {
    AdlWriteFlash8(Handle, 0, ADL_PV_ERASE);
    AdlWriteFlash8(Handle, 0, ADL_PV_ERASE);
    AdlOsDelayMilliseconds(kPvEraseSettleMs);
    // Reset on every pass, so the function returns the result of the last pass it ran.
    result = ADL_SUCCESS;
    for (uint32_t offset = 0; offset < size; ++offset) {
      AdlWriteFlash8(Handle, offset, ADL_PV_ERASE_VERIFY);
      AdlOsDelayMicroseconds(kPvVerifyUs);
      uint8_t value = 0;
      AdlReadFlash8(Handle, offset, &value);
      if (value != kErased) {
        result = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_IO_FAILURE, "IO Failure");
        break;
      }
    }
    if (result == ADL_SUCCESS) break;
  }
  AdlDisableFlashWrites(Handle);
  return result;
}

// Sends erase setup and chip erase, each as a full unlocked command, and then polls. Writes are
// disabled before any manual check.
AdlStatus _AdlJedecChipErase(AdlAdapterHandle *Handle) {
  AdlEnableFlashWrites(Handle);
  Command(Handle, ADL_PARALLEL_ERASE_SETUP);
  Command(Handle, ADL_PARALLEL_CHIP_ERASE);
  bool done = false;
  // Each outer poll waits 50 us and then runs a full toggle poll, so one outer poll can itself
  // last over 10 ms.
  for (uint32_t poll = 0; poll < kChipErasePolls && !done; ++poll) {
    AdlOsDelayMicroseconds(kChipErasePollUs);
    done = _AdlPollFlashToggleBit(Handle) == ADL_SUCCESS;
  }
  AdlDisableFlashWrites(Handle);
  if (done) return ADL_SUCCESS;
  // The part never reported the end; what it holds decides.
  AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Flash polling didnt work. Checking flash manually\n");
  const uint32_t size = FlashSize(Handle);
  for (uint32_t offset = 0; offset < size; ++offset) {
    uint8_t value = 0;
    AdlReadFlash8(Handle, offset, &value);
    if (value != kErased) {
      AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Byte %d did not erase. Contains: %02x\n", static_cast<int>(offset), value);
      return WriteFailed();
    }
  }
  return ADL_SUCCESS;
}

// Skips the erase when every byte already reads 0xFF. The program-verify family uses its own
// erase, and any other ID, listed or not, gets the JEDEC chip erase.
AdlStatus _AdlGenericEraseFlash(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (!_AdlIsFlashEraseNeeded(Handle)) return ADL_SUCCESS;
  if (_AdlGetParallelFamily(Handle->FlashInfo.FlashId) == AdlParallelProgramVerify)
    return _AdlEraseProgramVerifyFlash(Handle);
  return _AdlJedecChipErase(Handle);
}

// Fills the sector-erase slot for parts that have none. It ignores its arguments and always
// returns a timeout status.
AdlStatus _AdlEraseFlashSectorUnsupported(AdlAdapterHandle *, uint32_t, uint32_t) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_TIMEOUT, "Timeout Error");
}

// ---- Parallel programming -------------------------------------------------------------------------

AdlStatus _AdlProgramVerifyWriteImage(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t Length,
                                      AdlFlashPercentCallback Progress) {
  // For each byte: the program command at 0, the byte at its offset, the verify command at 0, then
  // a read-back. Unlike the JEDEC byte writer, it also programs 0xFF bytes.
  for (uint32_t offset = 0; offset < Length; ++offset) {
    // For example, offset 2048 of 8192 reports 25. Progress here never reaches 100, because offset
    // stays below Length.
    if (Progress != nullptr && offset % kProgressStep == 0) Progress(Percent(offset, Length));
    bool written = false;
    for (uint32_t attempt = 0; attempt < kPvProgramAttempts && !written; ++attempt) {
      AdlWriteFlash8(Handle, 0, ADL_PV_PROGRAM);
      AdlWriteFlash8(Handle, offset, Image[offset]);
      AdlOsDelayMicroseconds(kPvProgramUs);
      AdlWriteFlash8(Handle, 0, ADL_PV_PROGRAM_VERIFY);
      AdlOsDelayMicroseconds(kPvVerifyUs);
      uint8_t back = 0;
      AdlReadFlash8(Handle, offset, &back);
      written = back == Image[offset];
    }
    if (!written) return WriteFailed();
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlJedecByteWriteImage(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t Length,
                                  AdlFlashPercentCallback Progress) {
  AdlStatus result = ADL_SUCCESS;
  // The loop condition stops at the first failed byte while keeping its status.
  for (uint32_t offset = 0; offset < Length && result == ADL_SUCCESS; ++offset) {
    if (Progress != nullptr && offset % kProgressStep == 0) Progress(Percent(offset, Length));
    // The part is erased: an 0xFF byte is already there.
    if (Image[offset] == kErased) continue;
    Command(Handle, ADL_PARALLEL_PROGRAM);
    AdlWriteFlash8(Handle, offset, Image[offset]);
    AdlOsDelayMicroseconds(kByteProgramSettleUs);
    // The toggle poll's result is ignored: only the read-back below decides whether the byte took.
    PollRounds(Handle, kByteToggleRounds, kByteToggleRoundUs);
    bool written = false;
    for (uint32_t read = 0; read < kByteReadBacks && !written; ++read) {
      uint8_t back = 0;
      AdlReadFlash8(Handle, offset, &back);
      written = back == Image[offset];
      if (!written) AdlOsDelayMicroseconds(kByteReadBackUs);
    }
    if (!written) result = WriteFailed();
  }
  // Of the programming routines in this code, only this one reports 100 on success.
  if (result == ADL_SUCCESS && Progress != nullptr) Progress(kPercent);
  uint8_t dummy = 0;
  // One read from offset 0 after the last byte, with the value discarded; it runs on failure too.
  AdlReadFlash8(Handle, 0, &dummy);
  return result;
}

AdlStatus _AdlJedecPageWriteImage(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t Length,
                                  AdlFlashPercentCallback Progress) {
  const uint16_t id = Handle->FlashInfo.FlashId;
  // For example, kLargePageId writes in 256-byte pages, so a 0x40000 image takes 1024 page
  // commands.
  const uint32_t page = id == kLargePageId ? kLargePage : id == kSmallPageId ? kSmallPage : kDefaultPage;
  for (uint32_t start = 0; start < Length; start += page) {
    // All three page sizes divide 1024, so progress is reported every 1024 bytes.
    if (Progress != nullptr && start % kProgressStep == 0) Progress(Percent(start, Length));
    // The last page may be short. For example, Length 300 with 128-byte pages gives pages 0-127,
    // 128-255 and 256-299.
    const uint32_t end = Length - start > page ? start + page : Length;
    // One program command opens the page, and all of its bytes follow without a command each.
    Command(Handle, ADL_PARALLEL_PROGRAM);
    AdlOsDelayMicroseconds(kPageOpenUs);
    for (uint32_t offset = start; offset < end; ++offset) AdlWriteFlash8(Handle, offset, Image[offset]);
    AdlOsDelayMicroseconds(kPageSettleUs);
    PollRounds(Handle, kPageToggleRounds, 0);
    bool written = false;
    // Each pass rereads the page from its start and stops at the first mismatch. Up to 10 passes
    // give the page time to settle before the write fails.
    for (uint32_t pass = 0; pass < kPageVerifyPasses && !written; ++pass) {
      written = true;
      for (uint32_t offset = start; offset < end && written; ++offset) {
        uint8_t back = 0;
        AdlReadFlash8(Handle, offset, &back);
        written = back == Image[offset];
      }
    }
    if (!written) return WriteFailed();
  }
  return ADL_SUCCESS;
}

// ---- Image writers --------------------------------------------------------------------------------

AdlStatus AdlGenericWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize,
                                    AdlFlashPercentCallback Progress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  uint32_t size = FlashSize(Handle);
  // For a known part, its physical size replaces the reported size as the limit. An image larger
  // than the limit is refused before anything is erased.
  if (Handle->FlashInfo.PartKnown != 0) size = Handle->FlashInfo.PhysicalFlashSize;
  if (Image == nullptr || ImageSize > size) return ImageBad();
  AdlStatus result = ADL_SUCCESS;
  for (uint32_t attempt = 0; attempt < kImageEraseAttempts; ++attempt) {
    // A known part is erased by sectors over only ImageSize bytes from 0, and an unknown part is
    // erased whole.
    result = Handle->FlashInfo.PartKnown != 0 ? _AdlEraseFlashBySectorChoice(Handle, ImageSize)
                                             : AdlEraseEntireFlashImage(Handle);
    if (result == ADL_SUCCESS) break;
  }
  if (result != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Flash erase error\n");
    return result;
  }
  // After the erase: a 100 us wait and one discarded read from offset 0, before writes are enabled
  // for programming.
  AdlOsDelayMicroseconds(kProgramSettleUs);
  uint8_t dummy = 0;
  AdlReadFlash8(Handle, 0, &dummy);
  AdlEnableFlashWrites(Handle);
  result = ProgramByFamily(Handle, static_cast<const uint8_t *>(Image), ImageSize, Progress);
  AdlDisableFlashWrites(Handle);
  return result;
}

AdlStatus AdlGenericWriteFlashRegion(AdlAdapterHandle *Handle, void *Data, uint32_t Length, uint32_t FlashOffset,
                                     AdlFlashPercentCallback Progress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  const AdlFlashInfo &info = Handle->FlashInfo;
  // Region writes need a known part: its physical size bounds the region, and its sector or block
  // size sets the alignment.
  if (info.PartKnown == 0) return AdlNotImplemented();
  const uint32_t size = info.PhysicalFlashSize;
  // An offset equal to the size passes this check, but then only Length 0 passes the next one.
  if (FlashOffset > size) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Incorrect Region Offset 0x%X\n", FlashOffset);
    return IndexBad();
  }
  // Written as size - FlashOffset so the comparison cannot wrap. For example, size 0x100000 and
  // offset 0xFF000 allow at most 0x1000 bytes.
  if (Data == nullptr || Length > size - FlashOffset) return ImageBad();
  // The sector size is preferred, and the block size is used when the part lists no sector size.
  const uint32_t unit = info.SectorSize != 0 ? info.SectorSize : info.BlockSize;
  // Without any erase unit, only offset 0 is accepted.
  if (unit == 0 && FlashOffset != 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS,
                  "Flash sector erase not supported on this hardware.  Unable to program flash at region offset 0x%X\n",
                  FlashOffset);
    return IndexBad();
  }
  // For example, with 4 KB sectors, offset 0x2000 passes and 0x2100 is refused.
  if (unit != 0 && FlashOffset % unit != 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS,
                  "Flash region offset does not align to Flash sector size.  Sector size = 0x%X and requested Region Offset = 0x%X\n",
                  unit, FlashOffset);
    return IndexBad();
  }
  AdlStatus result = ADL_SUCCESS;
  for (uint32_t attempt = 0; attempt < kImageEraseAttempts; ++attempt) {
    // Only the sectors of the region are erased, starting at FlashOffset.
    result = _AdlEraseFlashSectors(Handle, FlashOffset, Length);
    if (result == ADL_SUCCESS) break;
  }
  if (result != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Flash erase error\n");
    return result;
  }
  AdlOsDelayMicroseconds(kProgramSettleUs);
  uint8_t dummy = 0;
  AdlReadFlash8(Handle, 0, &dummy);
  AdlEnableFlashWrites(Handle);
  // A region is always written with the serial writer at its offset, whatever the parallel family.
  result = _AdlWriteSerialFlashImage(Handle, static_cast<const uint8_t *>(Data), Length, FlashOffset, Progress);
  AdlDisableFlashWrites(Handle);
  return result;
}

AdlStatus AdlGenericWriteSharedFlashImage(AdlAdapterHandle *Handle, uint8_t *Image, uint64_t ImageSize,
                                          AdlFlashPercentCallback Progress) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Entering AdlGenericWriteSharedFlashImage. \n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  const AdlEepromInfo *eeprom = AdlGetEepromInformation(Handle);
  if (eeprom == nullptr || eeprom->Type != ADL_EEPROM_TYPE_IN_FLASH) return AdlNotImplemented();
  // The image must be between 1 MB and the flash size. The upper check also keeps the 64-bit size
  // within 32 bits before the cast.
  if (ImageSize < kSharedImageMinimum || ImageSize > FlashSize(Handle)) return ImageBad();
  const uint32_t size = static_cast<uint32_t>(ImageSize);
  uint32_t portion = 0;
  // The EEPROM portion is at 0 when its signature matches there, and otherwise at 0x1000. For
  // example, a first byte of 0x45 masks to 0x40 and matches.
  if ((Image[0] & kEepromSignatureMask) != kEepromSignature) {
    if ((Image[kEepromPortionSecond] & kEepromSignatureMask) != kEepromSignature)
      return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_EEPROM_IMAGE_BAD, "EEPROM image is bad");
    portion = kEepromPortionSecond;
  }
  // Built once, so both allocation failures return the same status.
  const AdlStatus no_memory =
      AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  // The EEPROM words as they came, before the CRC update: that is what the EEPROM receives.
  uint16_t *eeprom_words =
      static_cast<uint16_t *>(AdlOsAllocateMemory(kEepromPortionWords * sizeof(uint16_t), __FILE__, __LINE__));
  if (eeprom_words == nullptr) return no_memory;
  BytesToWords(Image + portion, kEepromPortionWords, eeprom_words);
  // An odd size drops its last byte from the word copy and from the copy back.
  const uint32_t image_words = size / 2;
  uint16_t *words = static_cast<uint16_t *>(AdlOsAllocateMemory(image_words * sizeof(uint16_t), __FILE__, __LINE__));
  if (words == nullptr) {
    AdlOsFreeMemory(eeprom_words, __FILE__, __LINE__);
    return no_memory;
  }
  BytesToWords(Image, image_words, words);
  // The CRC update works on the whole image as words. On success the words are copied back over
  // Image, so the caller's buffer changes.
  AdlStatus result = AdlUpdateManageabilityCrcs(Handle, words, image_words);
  if (result == ADL_SUCCESS) {
    WordsToBytes(words, image_words, Image);
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Writing Flash portion of shared flash image.\n");
    // Only the part from 0x2000 to the end goes to flash, as a region write at offset 0x2000.
    result = AdlWriteFlashRegion(Handle, Image + kSharedFlashStart, size - kSharedFlashStart, kSharedFlashStart, Progress);
  }
  if (result == ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_SHARED_EEPROM, "%s", "Writing EEPROM portion of shared flash image.\n");
    // The EEPROM receives the 2048 words saved before the CRC update, and only after the flash
    // part succeeded.
    result = AdlWriteSharedEepromImage(Handle, eeprom_words, kEepromPortionWords, 0, 1, nullptr);
  }
  // Both buffers are freed on every path past the second allocation.
  AdlOsFreeMemory(words, __FILE__, __LINE__);
  AdlOsFreeMemory(eeprom_words, __FILE__, __LINE__);
  return result;
}

// Installed where an adapter needs no write enabling: both of these always return success.
AdlStatus _AdlEnableFlashWritesNoop(AdlAdapterHandle *) { return ADL_SUCCESS; }
AdlStatus _AdlDisableFlashWritesNoop(AdlAdapterHandle *) { return ADL_SUCCESS; }
