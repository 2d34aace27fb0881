/*
 * Drives the queue-pair adapter's serial flash and word EEPROM through MAC registers. Every flash
 * operation goes through _AdlSepraIssueFlashCommand: it waits for the command register to go idle,
 * writes an opcode and a 24-bit address, and waits again. Data moves one dword at a time through
 * the flash data register, and whole images move in progress steps planned by PlanSteps. The
 * EEPROM section layout is read once into the adapter interface's SectionStart table and cached
 * behind EepromLayoutKnown. Section 2's start is the base for the signature, checksum and station
 * address words.
 */
#include "adapters/module4/sepra_flash.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adleeprom_generic.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/service_status.h"

namespace {

// Flash command and status register.
constexpr uint32_t kFlashBusy = 0x1;
// Bits 1-2 of the flash command register; the write preparation polls them until they show
// kFlashWriteReady.
constexpr uint32_t kFlashWriteStateMask = 0x6;
constexpr uint32_t kFlashWriteReady = 0x2;  // bits 1-2 read 01
// A command word puts the opcode in bits 24-31 and the address in the low 24 bits, so opcode 0x05
// at address 0x001000 is written as 0x05001000.
constexpr uint32_t kOpcodeShift = 24;
constexpr uint32_t kAddressMask = 0xFFFFFF;
// Clears the low two address bits so dword reads and programs start on a 4-byte boundary: 0x1003
// becomes 0x1000.
constexpr uint32_t kDwordAddressMask = 0xFFFFFC;
constexpr uint32_t kStatusWriteInProgress = 0x1;
// With a 1 µs delay per poll, a flash wait gives up after about 10 seconds of delays, plus the
// register reads.
constexpr uint32_t kFlashPolls = 10000000;
constexpr uint32_t kFlashPollUs = 1;
// Rounds of polling and status-register writes the write preparation makes before it reports the
// flash as not ready.
constexpr uint32_t kWritePreparationTries = 8;
constexpr uint32_t kDwordBytes = 4;
constexpr uint32_t kProgressSteps = 100;

// EEPROM command register.
constexpr uint32_t kEepromReadRequest = 0x10000;
// Word index and request bit are ORed into one command; the request is done when the bit reads
// back 0.
constexpr uint32_t kEepromWriteRequest = 0x20000;
constexpr uint32_t kEepromWordMask = 0xFFFF;
// 100000 polls of 10 µs each allow about one second per EEPROM request.
constexpr uint32_t kEepromPolls = 100000;
constexpr uint32_t kEepromPollUs = 10;

// EEPROM layout.
constexpr uint16_t kLengthMask = 0x7F;
constexpr uint16_t kLengthDoubled = 0x80;
// With 4 words per unit, a first word of 0x85 gives a length of 5, doubled to 10, so the next
// section starts at 4 * 10 + 1 = 41.
constexpr uint32_t kSectionUnit = 4;  // words per length unit
constexpr uint32_t kHeaderWord = 1;   // the header is the word after a section's start
constexpr uint32_t kByteBits = 8;
constexpr uint16_t kByteMask = 0xFF;
// One expected signature per section, indexed by section number minus one.
constexpr uint16_t kSectionSignatures[ADL_SEPRA_EEPROM_SECTIONS] = {0x5746, 0x5753, 0x414D, 0x4F52, 0x464E};
constexpr uint32_t kStationAddressWords = 3;
// Index of the address byte to which the port number is added.
constexpr uint32_t kStationAddressLastByte = 5;

// Turns this module's own result codes into the library's status type.
constexpr AdlStatus Raw(int32_t Result) { return static_cast<AdlStatus>(Result); }

AdlStatus Timeout() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_TIMEOUT, "Timeout Error"); }
AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}
AdlStatus NotEnoughSpace() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
}
AdlStatus EepromImageBad() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_EEPROM_IMAGE_BAD, "EEPROM image is bad");
}

// The seven listed opcodes are the only ones written to the command register; any other is refused
// only after the idle wait has run.
bool IsAcceptedOpcode(uint8_t Opcode) {
  switch (Opcode) {
    case ADL_SEPRA_OP_WRITE_STATUS:
    case ADL_SEPRA_OP_PAGE_PROGRAM:
    case ADL_SEPRA_OP_READ_STATUS:
    case ADL_SEPRA_OP_WRITE_ENABLE:
    case ADL_SEPRA_OP_FAST_READ:
    case ADL_SEPRA_OP_CHIP_ERASE:
    case ADL_SEPRA_OP_BLOCK_ERASE:
      return true;
    default:
      return false;
  }
}

// Sets the part's write-enable latch; status writes, programs and erases each call this first.
AdlStatus EnableWrites(AdlAdapterHandle *Handle) {
  const AdlStatus Status = _AdlSepraIssueFlashCommand(Handle, ADL_SEPRA_OP_WRITE_ENABLE, 0);
  if (Status != ADL_SUCCESS) AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Failed to enable flash for write\n");
  return Status;
}

// Whole images move in 100 steps of Chunk dwords, the last step taking what is left; an image
// under 400 bytes moves one dword a step.
struct StepPlan {
  uint32_t Chunk;
  uint32_t Steps;
};
// Worked example: 1,048,576 bytes are 262,144 dwords, giving Chunk 2,621 over 100 steps. A
// 200-byte image gives Chunk 0, so 50 steps of one dword. An image under 4 bytes gives zero steps.
StepPlan PlanSteps(uint32_t Total) {
  const uint32_t Chunk = Total / kDwordBytes / kProgressSteps;
  if (Chunk == 0) return {1, Total / kDwordBytes};
  return {Chunk, kProgressSteps};
}

// Runs the steps of an image of Total bytes; Move reads or programs Dwords dwords at Offset.
template <typename MoveFunction>
AdlStatus RunSteps(uint32_t Total, AdlFlashPercentCallback Progress, MoveFunction Move) {
  const StepPlan Plan = PlanSteps(Total);
  uint32_t Offset = 0;
  for (uint32_t Left = Plan.Steps; Left > 0; --Left) {
    // The last step takes every remaining whole dword: for 262,144 dwords with Chunk 2,621 that is
    // 262,144 - 99 * 2,621 = 6,665. Bytes after the last whole dword are left to the caller, as
    // the image write does with WriteImageTail.
    const uint32_t Dwords = Left == 1 ? (Total - Offset) / kDwordBytes : Plan.Chunk;
    const AdlStatus Status = Move(Offset, Dwords);
    if (Status != ADL_SUCCESS) return Status;
    Offset += kDwordBytes * Dwords;
    // The callback gets 100 minus the steps left before this one, so a 100-step plan reports 0 to
    // 99 and a 50-step plan reports 50 to 99.
    if (Progress != nullptr) Progress(static_cast<uint8_t>(kProgressSteps - Left));
  }
  return ADL_SUCCESS;
}

// A write or read request on the EEPROM word register, and the wait for its request bit.
AdlStatus RunEepromRequest(AdlAdapterHandle *Handle, uint32_t Command, uint32_t RequestBit) {
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_EEPROM_COMMAND, Command);
  // The first read comes one delay after the command is written. On a time-out, the trace shows
  // the last value read.
  uint32_t Value = Command;
  for (uint32_t Poll = 0; Poll < kEepromPolls; ++Poll) {
    (void)AdlOsDelayMicroseconds(kEepromPollUs);
    (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_EEPROM_COMMAND, &Value);
    if ((Value & RequestBit) == 0) return ADL_SUCCESS;
  }
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "Eeprom command is in progress, Read Command: 0x%x\n",
                static_cast<unsigned>(Value));
  return Timeout();
}

// Reads the layout first when it is not known yet; false for a word beyond the EEPROM.
bool CheckEepromWord(AdlAdapterHandle *Handle, uint32_t Word) {
  // The first word access reads the layout, which also sets EepromSize to ADL_SEPRA_EEPROM_WORDS.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Interface->EepromLayoutKnown == 0) (void)_AdlSepraInitEepromLayout(Handle);
  if (Word < Interface->EepromSize) return true;
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "Invalid word offset: 0x%x\n", static_cast<unsigned>(Word));
  return false;
}

// The status is dropped; Value starts at 0, and callers see that 0 if the read stores nothing.
uint16_t ReadWord(AdlAdapterHandle *Handle, uint32_t Word) {
  uint16_t Value = 0;
  (void)AdlReadEeprom16(Handle, Word, &Value);
  return Value;
}

// Goes through the getter, so the layout is read first if it is not yet known.
uint32_t Section2Start(AdlAdapterHandle *Handle) {
  return _AdlSepraGetEepromSectionStartOffset(Handle, ADL_SEPRA_SECTION2);
}

}  // namespace

// The flash part.

void _AdlSepraSetupFlashInfo(AdlAdapterHandle *Handle) {
  // Adapters of any other MAC type keep their flash information untouched.
  if (Handle->MacType != ADL_SEPRA_MAC_TYPE) return;
  AdlFlashInfo &Info = Handle->FlashInfo;
  Info.FlashId = ADL_SEPRA_FLASH_ID;
  Info.FlashSize = ADL_SEPRA_FLASH_SIZE;
  Info.PhysicalFlashSize = ADL_SEPRA_FLASH_SIZE;
  // Marking the part known lets image writes pass the unknown-part check in
  // _AdlSepraWriteFlashImage.
  Info.PartKnown = 1;
  Info.PartId = ADL_SEPRA_FLASH_ID;
  Info.PartSize = ADL_SEPRA_FLASH_SIZE;
  // With no sector size or sector-erase opcode, erasing here is done only by whole blocks of
  // BlockSize or by the chip erase.
  Info.SectorSize = 0;
  Info.BlockSize = ADL_SEPRA_FLASH_BLOCK_SIZE;
  Info.PartName = ADL_SEPRA_FLASH_NAME;
  Info.WriteMethod = 0;
  Info.ChipEraseOpcode = ADL_SEPRA_OP_CHIP_ERASE;
  Info.SectorEraseOpcode = 0;
  Info.BlockEraseOpcode = ADL_SEPRA_OP_BLOCK_ERASE;
  Info.ReadOpcode = ADL_SEPRA_OP_FAST_READ;
  Info.ProgramOpcode = ADL_SEPRA_OP_PAGE_PROGRAM;
  Info.WriteEnableOpcodes = ADL_SEPRA_OP_WRITE_ENABLE;
  Info.Unprotect = 0;
}

AdlStatus AdlSepraGetFlashSize(AdlAdapterHandle *Handle, uint32_t *Size) {
  // Only the output pointer is checked; the handle is used as given.
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  *Size = Handle->FlashInfo.PartSize;
  return ADL_SUCCESS;
}

AdlStatus AdlSepraGetFlashId(AdlAdapterHandle *Handle, uint16_t *FlashId) {
  if (FlashId == nullptr) return ADL_INVALID_PARAMETER;
  *FlashId = Handle->FlashInfo.FlashId;
  return ADL_SUCCESS;
}

// The size answered on "Not enough space" is the name's length without its terminating zero. An
// adapter opened without its part record has no name: the library then names the flash by its ID.
AdlStatus AdlSepraGetFlashName(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Size) {
  if (Buffer == nullptr || Size == nullptr) return ADL_INVALID_PARAMETER;
  const char *Name = Handle->FlashInfo.PartName;
  if (Name == nullptr) return AdlNotImplemented();
  const uint32_t Length = static_cast<uint32_t>(strlen(Name));
  // The buffer must hold the name plus its zero: a 10-character name fails with *Size 10 and is
  // answered 10. A caller retrying with that answer must add one.
  if (*Size < Length + 1) {
    *Size = Length;
    return NotEnoughSpace();
  }
  memcpy(Buffer, Name, Length + 1);
  return ADL_SUCCESS;
}

// Flash commands.

AdlStatus _AdlSepraWaitFlashCommandIdle(AdlAdapterHandle *Handle) {
  // The register is read before any delay, so an idle register returns at once.
  for (uint32_t Poll = 0; Poll < kFlashPolls; ++Poll) {
    uint32_t Value = 0;
    (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_FLASH_COMMAND, &Value);
    if ((Value & kFlashBusy) == 0) return ADL_SUCCESS;
    (void)AdlOsDelayMicroseconds(kFlashPollUs);
  }
  AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Flash command register busy timeout. Fatal flash controller error\n");
  return Timeout();
}

AdlStatus _AdlSepraIssueFlashCommand(AdlAdapterHandle *Handle, uint8_t Opcode, uint32_t Address) {
  AdlStatus Status = _AdlSepraWaitFlashCommandIdle(Handle);
  if (Status != ADL_SUCCESS) return Status;
  // The refusal comes after the idle wait, so a refused opcode can still end in a time-out.
  if (!IsAcceptedOpcode(Opcode)) return Raw(ADL_SEPRA_OPCODE_REFUSED);
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_FLASH_COMMAND,
                              static_cast<uint32_t>(Opcode) << kOpcodeShift | (Address & kAddressMask));
  // Waiting again means that, once this returns successfully, the command has left the register
  // and its result can be read from the data register, as the reads do.
  return _AdlSepraWaitFlashCommandIdle(Handle);
}

// Each poll issues a read-status command and takes bit 0 of the data register as
// write-in-progress. A failed command counts as a poll and is tried again after the delay.
AdlStatus _AdlSepraWaitFlashReady(AdlAdapterHandle *Handle) {
  for (uint32_t Poll = 0; Poll < kFlashPolls; ++Poll) {
    if (_AdlSepraIssueFlashCommand(Handle, ADL_SEPRA_OP_READ_STATUS, 0) == ADL_SUCCESS) {
      // Preset to in progress, so a read that stores nothing is taken as busy.
      uint32_t Status = kStatusWriteInProgress;
      (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_FLASH_DATA, &Status);
      if ((Status & kStatusWriteInProgress) == 0) return ADL_SUCCESS;
    }
    (void)AdlOsDelayMicroseconds(kFlashPollUs);
  }
  AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Flash command is in progress. Fatal flash controller error\n");
  return Timeout();
}

// Each round polls bits 1-2 for the ready pattern. When they never show it, the round sets
// write-enable and writes the status register, then the next round polls again. A part ready on
// the first round returns with no status write.
AdlStatus _AdlSepraPrepareFlashWrite(AdlAdapterHandle *Handle) {
  bool Ready = false;
  bool AfterStatusWrite = false;
  for (uint32_t Try = 0; Try < kWritePreparationTries && !Ready; ++Try) {
    for (uint32_t Poll = 0; Poll < kFlashPolls; ++Poll) {
      uint32_t Value = 0;
      (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_FLASH_COMMAND, &Value);
      if ((Value & kFlashWriteStateMask) == kFlashWriteReady) {
        Ready = true;
        break;
      }
      (void)AdlOsDelayMicroseconds(kFlashPollUs);
    }
    if (Ready) break;
    AdlStatus Status = EnableWrites(Handle);
    if (Status != ADL_SUCCESS) return Status;
    Status = _AdlSepraIssueFlashCommand(Handle, ADL_SEPRA_OP_WRITE_STATUS, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Failed to write flash status register\n");
      return Status;
    }
    AfterStatusWrite = true;
  }
  if (!Ready) {
    AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Flash FIFO is not empty. Fatal flash controller error\n");
    return Raw(ADL_SEPRA_FLASH_NOT_READY);
  }
  // After any status write, it loads 0 into the data register, which the program step also loads
  // before its command. It then waits for the part and repeats write-enable and status write once
  // more.
  if (!AfterStatusWrite) return ADL_SUCCESS;
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_FLASH_DATA, 0);
  AdlStatus Status = _AdlSepraWaitFlashReady(Handle);
  if (Status != ADL_SUCCESS) return Status;
  Status = EnableWrites(Handle);
  if (Status != ADL_SUCCESS) return Status;
  return _AdlSepraIssueFlashCommand(Handle, ADL_SEPRA_OP_WRITE_STATUS, 0);
}

// Reads.

AdlStatus AdlSepraReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // The address goes out masked to 24 bits; the data register then holds the dword read.
  const AdlStatus Status = _AdlSepraIssueFlashCommand(Handle, ADL_SEPRA_OP_FAST_READ, Offset);
  if (Status != ADL_SUCCESS) return Status;
  return AdlReadMacRegister32(Handle, ADL_SEPRA_REG_FLASH_DATA, Value);
}

AdlStatus AdlSepraReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  uint32_t Dword = 0;
  const AdlStatus Status = AdlSepraReadFlash32(Handle, Offset, &Dword);
  if (Status != ADL_SUCCESS) return Status;
  *Value = static_cast<uint16_t>((Offset & 1) != 0 ? Dword >> 16 : Dword);
  return ADL_SUCCESS;
}

AdlStatus AdlSepraReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  uint32_t Dword = 0;
  const AdlStatus Status = AdlSepraReadFlash32(Handle, Offset, &Dword);
  if (Status != ADL_SUCCESS) return Status;
  // Bit 1 of the offset picks the half and bit 0 picks the byte in it. For 0xAABBCCDD, offsets
  // ending in 0, 1, 2 and 3 give 0xDD, 0xCC, 0xBB and 0xAA.
  const uint16_t Half = static_cast<uint16_t>((Offset & 2) != 0 ? Dword >> 16 : Dword);
  *Value = static_cast<uint8_t>((Offset & 1) != 0 ? Half >> kByteBits : Half);
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraReadFlashDwords(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Count, void *Dwords) {
  uint8_t *Out = static_cast<uint8_t *>(Dwords);
  for (uint32_t Index = 0; Index < Count; ++Index) {
    uint32_t Value = 0;
    // The offset is aligned down, but output is filled from its first byte, so an offset of 0x1002
    // reads from 0x1000.
    const AdlStatus Status = AdlSepraReadFlash32(Handle, (Offset & kDwordAddressMask) + kDwordBytes * Index, &Value);
    if (Status != ADL_SUCCESS) return Status;
    // Copying bytewise lets the output be unaligned and keeps each dword in host byte order.
    memcpy(Out + kDwordBytes * Index, &Value, kDwordBytes);
  }
  return ADL_SUCCESS;
}

// A size above the flash is read as the flash: the part's addresses would wrap past its end.
AdlStatus _AdlSepraReadFlashImage(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Size,
                                  AdlFlashPercentCallback Progress) {
  AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Entering _AdlSepraReadFlashImage ...\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t FlashSize = 0;
  (void)AdlGetFlashSize(Handle, &FlashSize);
  // With no buffer, the call only answers the size needed.
  if (Buffer == nullptr || *Size < FlashSize) {
    *Size = FlashSize;
    return NotEnoughSpace();
  }
  *Size = FlashSize;
  uint8_t *Bytes = static_cast<uint8_t *>(Buffer);
  // Each step reads into the buffer at the same offset it reads from the flash.
  return RunSteps(FlashSize, Progress, [Handle, Bytes](uint32_t Offset, uint32_t Dwords) {
    return _AdlSepraReadFlashDwords(Handle, Offset, Dwords, Bytes + Offset);
  });
}

// Writes.

AdlStatus _AdlSepraWriteFlashDwords(AdlAdapterHandle *Handle, const void *Dwords, uint32_t Offset, uint32_t Count) {
  // Preparation runs once per call, so an image write prepares once per progress step, not once
  // per dword.
  AdlStatus Status = _AdlSepraPrepareFlashWrite(Handle);
  if (Status != ADL_SUCCESS) return Status;
  const uint8_t *In = static_cast<const uint8_t *>(Dwords);
  for (uint32_t Index = 0; Index < Count; ++Index) {
    uint32_t Value = 0;
    // Bytewise copy lets the source be unaligned.
    memcpy(&Value, In + kDwordBytes * Index, kDwordBytes);
    (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_FLASH_DATA, Value);
    // Serial flash parts clear the write-enable latch after each program, so it is set again for
    // every dword.
    Status = EnableWrites(Handle);
    if (Status != ADL_SUCCESS) return Status;
    (void)_AdlSepraIssueFlashCommand(Handle, Handle->FlashInfo.ProgramOpcode,
                                     (Offset & kDwordAddressMask) + kDwordBytes * Index);
    // A part that never finishes a program ends the write with its time-out.
    Status = _AdlSepraWaitFlashReady(Handle);
    if (Status != ADL_SUCCESS) return Status;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraEraseFlashSectors(AdlAdapterHandle *Handle, uint32_t Length, uint8_t Opcode, uint32_t SectorSize) {
  AdlStatus Status = Timeout();
  AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Entering _AdlSepraEraseFlashSectors...\n");
  // Rounds up in 64 bits so Length + SectorSize - 1 cannot overflow. Length 70,000 with blocks of
  // 65,536 erases two blocks, 0-65536 and 65536-131072. A length or block size of 0 runs no erase
  // and returns the preset time-out.
  const uint64_t Sectors = SectorSize == 0 ? 0 : (uint64_t{Length} + SectorSize - 1) / SectorSize;
  for (uint64_t Sector = 0; Sector < Sectors; ++Sector) {
    // Erasing always starts at address 0 and covers the image length rounded up to whole blocks.
    const uint32_t Start = static_cast<uint32_t>(SectorSize * Sector);
    const uint32_t End = static_cast<uint32_t>(SectorSize * (Sector + 1));
    AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "Erasing Sector cmd(%x) range %d-%d\n", static_cast<unsigned>(Opcode),
                  static_cast<int>(Start), static_cast<int>(End));
    Status = EnableWrites(Handle);
    if (Status != ADL_SUCCESS) break;
    Status = _AdlSepraIssueFlashCommand(Handle, Opcode, Start);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "Failed to erase Sector range %d-%d\n", static_cast<int>(Start),
                    static_cast<int>(End));
      break;
    }
    Status = _AdlSepraWaitFlashReady(Handle);
    if (Status != ADL_SUCCESS) break;
  }
  return Status;
}

namespace {

// The part programs whole dwords. An image whose length is not a multiple of 4 ends inside a
// dword: its last bytes go out with 0xFF after them, which programs nothing there, so those bytes
// keep their erased value and none of the image is lost.
AdlStatus WriteImageTail(AdlAdapterHandle *Handle, const uint8_t *Bytes, uint32_t Length) {
  // Worked example: Length 10 gives Whole 8, so bytes 8 and 9 go out with 0xFF 0xFF after them as
  // one dword at offset 8.
  const uint32_t Whole = Length & ~(kDwordBytes - 1);
  if (Whole == Length) return ADL_SUCCESS;
  uint8_t Tail[kDwordBytes];
  memset(Tail, 0xFF, sizeof(Tail));
  memcpy(Tail, Bytes + Whole, Length - Whole);
  return _AdlSepraWriteFlashDwords(Handle, Tail, Whole, 1);
}

}  // namespace

AdlStatus _AdlSepraWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                   AdlFlashPercentCallback Progress) {
  AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Entering _AdlSepraWriteFlashImage...\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  uint32_t FlashSize = 0;
  (void)AdlGetFlashSize(Handle, &FlashSize);
  // A null image or one longer than the flash is refused before anything is erased.
  if (Image == nullptr || Length > FlashSize) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_IMAGE_BAD, "Flash image is bad");
  }
  const AdlFlashInfo &Info = Handle->FlashInfo;
  // An unknown part is refused when it has no block-erase opcode or when its sector size is not
  // below the image length. For this MAC the part is set up as known.
  if (Info.PartKnown == 0 && (Info.BlockEraseOpcode == 0 || Info.SectorSize >= Length)) {
    return AdlMakeStatus(ADL_SEVERITY_NOTICE, ADL_MODULE, ADL_NOTICE_FLASH_ID_UNKNOWN, "Flash ID is unknown");
  }
  // All needed blocks are erased before any programming starts; an erase failure writes nothing.
  const AdlStatus Status = _AdlSepraEraseFlashSectors(Handle, Length, Info.BlockEraseOpcode, Info.BlockSize);
  if (Status != ADL_SUCCESS) return Status;
  const uint8_t *Bytes = static_cast<const uint8_t *>(Image);
  const AdlStatus Programmed = RunSteps(Length, Progress, [Handle, Bytes](uint32_t Offset, uint32_t Dwords) {
    return _AdlSepraWriteFlashDwords(Handle, Bytes + Offset, Offset, Dwords);
  });
  if (Programmed != ADL_SUCCESS) return Programmed;
  // The part of a dword after the stepped whole dwords is programmed last.
  return WriteImageTail(Handle, Bytes, Length);
}

AdlStatus _AdlSepraEraseEntireFlashImage(AdlAdapterHandle *Handle) {
  (void)AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_NOT_ERASED, "Flash could not be erased");
  AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Entering _AdlSepraEraseEntireFlashImage ...\n");
  // Chip erase follows the same order as a block erase: enable, erase command, then wait until the
  // part reports done.
  AdlStatus Status = EnableWrites(Handle);
  if (Status != ADL_SUCCESS) return Status;
  Status = _AdlSepraIssueFlashCommand(Handle, Handle->FlashInfo.ChipEraseOpcode, 0);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_SEPRA_TRACE_FLASH, "%s", "Failed to erase entire flash\n");
    return Status;
  }
  return _AdlSepraWaitFlashReady(Handle);
}

// EEPROM layout and words.

// The layout is marked known before its header words are read: those reads come back through
// the word read, which would otherwise read the layout again.
AdlStatus _AdlSepraInitEepromLayout(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  Interface->EepromLayoutKnown = 1;
  // The size is fixed and does not depend on what the EEPROM holds.
  Interface->EepromSize = ADL_SEPRA_EEPROM_WORDS;
  uint16_t *Start = Interface->SectionStart;
  // Only starts that are still 0 are computed from the EEPROM, so starts already stored are kept.
  if (Start[0] == 0) {
    const uint16_t Word0 = ReadWord(Handle, 0);
    uint32_t Length = Word0 & kLengthMask;
    if ((Word0 & kLengthDoubled) != 0) Length *= 2;
    Start[0] = static_cast<uint16_t>(kSectionUnit * Length + 1);
  }
  uint32_t LengthSum = 0;
  for (uint32_t Section = 0; Section + 1 < ADL_SEPRA_EEPROM_SECTIONS; ++Section) {
    // Each header word is at its section's start plus one: its low byte is a length in 4-word
    // units, and its high byte is a count less one.
    const uint16_t Header = ReadWord(Handle, uint32_t{Start[Section]} + kHeaderWord);
    const uint32_t Low = Header & kByteMask;
    const uint32_t High = Header >> kByteBits;
    // Lengths are summed before the skip below, so stored starts still add to the last section's
    // sum.
    LengthSum += Low;
    const bool Last = Section + 2 == ADL_SEPRA_EEPROM_SECTIONS;
    if (Start[Section + 1] != 0) continue;
    // Sections 2 to 4 follow their header; section 5 follows the four lengths together.
    const uint32_t Next = Last ? Start[Section] + kSectionUnit * LengthSum
                               : Start[Section] + kSectionUnit * Low * (High + 1);
    Start[Section + 1] = static_cast<uint16_t>(Next);
  }
  return ADL_SUCCESS;
}

uint16_t _AdlSepraGetEepromSectionStartOffset(AdlAdapterHandle *Handle, uint32_t Section) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraGetEepromSectionStartOffset ...\n");
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Interface->EepromLayoutKnown == 0) (void)_AdlSepraInitEepromLayout(Handle);
  // Sections are numbered from 1; any number outside 1 to ADL_SEPRA_EEPROM_SECTIONS gives 0.
  if (Section < 1 || Section > ADL_SEPRA_EEPROM_SECTIONS) return 0;
  return Interface->SectionStart[Section - 1];
}

AdlStatus _AdlSepraGetEepromSize(AdlAdapterHandle *Handle, uint32_t *Words) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraGetEepromSize ...\n");
  if (Words == nullptr) return ADL_INVALID_PARAMETER;
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // Reads the layout only while no size is set.
  if (Interface->EepromSize == 0) (void)_AdlSepraInitEepromLayout(Handle);
  *Words = Interface->EepromSize;
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraReadEeprom16 ...\n");
  if (!CheckEepromWord(Handle, Word)) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_EEPROM_INDEX_BAD,
                         "EEPROM index is bad or out of range");
  }
  // The word index shares the command with the request bit: word 0x12 is requested as 0x10012.
  const AdlStatus Status = RunEepromRequest(Handle, Word | kEepromReadRequest, kEepromReadRequest);
  if (Status != ADL_SUCCESS) return Status;
  uint32_t Data = 0;
  (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_EEPROM_DATA, &Data);
  *Value = static_cast<uint16_t>(Data & kEepromWordMask);
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraWriteEeprom16 ...\n");
  if (!CheckEepromWord(Handle, Word)) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_EEPROM_INDEX_BAD,
                         "EEPROM index is bad or out of range");
  }
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_EEPROM_DATA, Value);
  return RunEepromRequest(Handle, Word | kEepromWriteRequest, kEepromWriteRequest);
}

// Signature and checksum.

AdlStatus _AdlSepraVerifyEepromSignature(AdlAdapterHandle *Handle, uint32_t Section) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraVerifyEepromSignature ...\n");
  const uint32_t Start = _AdlSepraGetEepromSectionStartOffset(Handle, Section);
  // A section number out of range compares against 0 at start 0. Each section's signature is read
  // at its start plus the section-2 signature offset.
  const uint16_t Expected =
      Section >= 1 && Section <= ADL_SEPRA_EEPROM_SECTIONS ? kSectionSignatures[Section - 1] : 0;
  if (ReadWord(Handle, Start + ADL_SEPRA_S2_SIGNATURE) == Expected) return ADL_SUCCESS;
  return EepromImageBad();
}

AdlStatus _AdlSepraUpdateEepromSwSignature(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraUpdateEepromSwSignature ...\n");
  // Stores section 2's signature at its place in that section.
  return AdlWriteEeprom16(Handle, Section2Start(Handle) + ADL_SEPRA_S2_SIGNATURE, ADL_SEPRA_SIGNATURE_SECTION2);
}

AdlStatus _AdlSepraCalculateEepromSwChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraCalculateEepromSwChecksum ...\n");
  const uint32_t Start = Section2Start(Handle);
  uint16_t Sum = 0;
  AdlStatus Status = ADL_SUCCESS;
  // Adds, modulo 65536, the words from section 2's start up to but not including its checksum
  // word. On a failed read it stops, reports the partial sum and returns that failure.
  for (uint32_t Word = Start; Word < Start + ADL_SEPRA_S2_CHECKSUM; ++Word) {
    uint16_t Value = 0;
    Status = AdlReadEeprom16(Handle, Word, &Value);
    if (Status != ADL_SUCCESS) break;
    Sum = static_cast<uint16_t>(Sum + Value);
  }
  // A null output still runs the sum, which then only yields the status.
  if (Checksum != nullptr) *Checksum = Sum;
  return Status;
}

AdlStatus _AdlSepraUpdateEepromSwChecksum(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraUpdateEepromSwChecksum ...\n");
  (void)_AdlSepraUpdateEepromSwSignature(Handle);
  uint16_t Word0 = 0;
  // A failed read of word 0 ends the update before the checksum is computed or written.
  const AdlStatus Status = AdlReadEeprom16(Handle, 0, &Word0);
  if (Status != ADL_SUCCESS) return Status;
  uint16_t Sum = 0;
  (void)AdlCalculateEepromChecksum(Handle, &Sum);
  return AdlWriteEeprom16(Handle, Section2Start(Handle) + ADL_SEPRA_S2_CHECKSUM, Sum);
}

AdlStatus _AdlSepraVerifyEepromChecksum(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraVerifyEepromChecksum ...\n");
  uint16_t Word0 = 0;
  // Word 0 is read first; an EEPROM that cannot answer it fails with a read error, not a checksum
  // error.
  if (AdlReadEeprom16(Handle, 0, &Word0) != ADL_SUCCESS) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_EEPROM_READ_FAILED,
                         "Failed to read EEPROM or EEPROM image.");
  }
  uint16_t Sum = 0;
  (void)AdlCalculateEepromChecksum(Handle, &Sum);
  // The computed sum must equal the word stored at section 2's checksum place.
  if (Sum != ReadWord(Handle, Section2Start(Handle) + ADL_SEPRA_S2_CHECKSUM)) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_MANAGEABILITY_CRC,
                         "Failed to calculate Manageability CRC/Checksum.");
  }
  return ADL_SUCCESS;
}

// Images.

void _AdlSepraWriteMacAddressToImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraWriteMacAddressToImage ...\n");
  const uint32_t First = Section2Start(Handle) + ADL_SEPRA_S2_STATION_ADDRESS;
  // Copies the adapter's three station-address words into the image at their own indices, stopping
  // at Count, so the image carries the adapter's current address.
  for (uint32_t Word = First; Word < First + kStationAddressWords && Word < Count; ++Word) {
    (void)AdlReadEeprom16(Handle, Word, &Image[Word]);
  }
}

AdlStatus _AdlSepraWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t KeepAddress,
                                    uint16_t *OldImage) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraWriteEepromImage\n");
  if (Image == nullptr) return EepromImageBad();
  if (KeepAddress == 0) _AdlSepraWriteMacAddressToImage(Handle, Image, Count);
  uint32_t Size = 0;
  (void)AdlGetEepromSize(Handle, &Size);
  // Writes at most as many words as both the image and the EEPROM hold. Words equal to OldImage
  // are skipped, and the checksum is rewritten at the end.
  const uint32_t Words = Count < Size ? Count : Size;
  for (uint32_t Word = 0; Word < Words; ++Word) {
    if (OldImage != nullptr && OldImage[Word] == Image[Word]) continue;
    (void)AdlWriteEeprom16(Handle, Word, Image[Word]);
  }
  return AdlUpdateEepromChecksum(Handle);
}

AdlStatus _AdlSepraWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count,
                                            uint8_t KeepAddress, uint16_t *Buffer, uint32_t BufferCount) {
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraWriteEepromImageToBuffer ...\n");
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) return EepromImageBad();
  if (KeepAddress == 0) _AdlSepraWriteMacAddressToImage(Handle, Image, Count);
  // Copies the shorter of the two lengths; buffer words past that keep their contents.
  const uint32_t Words = Count < BufferCount ? Count : BufferCount;
  memcpy(Buffer, Image, sizeof(uint16_t) * Words);
  return ADL_SUCCESS;
}

// Station address.

AdlStatus AdlSepraReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *Address) {
  const AdlStatus Status = _AdlSepraVerifyEepromSignature(Handle, ADL_SEPRA_SECTION2);
  if (Status != ADL_SUCCESS) return Status;
  const uint32_t First = Section2Start(Handle) + ADL_SEPRA_S2_STATION_ADDRESS;
  for (uint32_t Pair = 0; Pair < kStationAddressWords; ++Pair) {
    const uint16_t Word = ReadWord(Handle, First + Pair);
    // Each word holds two address bytes, high byte first: 0x0A1B gives 0x0A then 0x1B.
    Address[2 * Pair] = static_cast<uint8_t>(Word >> kByteBits);
    Address[2 * Pair + 1] = static_cast<uint8_t>(Word & kByteMask);
  }
  // Each port answers the board's address plus its port number.
  Address[kStationAddressLastByte] = static_cast<uint8_t>(Address[kStationAddressLastByte] + _AdlSepraPort(Handle));
  return Status;
}

AdlStatus _AdlSepraWriteMacAddressToEeprom(AdlAdapterHandle *Handle, uint32_t Flag, const uint8_t *Address) {
  const AdlStatus NotSupported = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FEATURE_NOT_SUPPORTED,
                                               "The adapter does not support this feature");
  // Only flag 0 is handled; any other value is answered as not supported before anything is
  // written.
  if (Flag != 0) return NotSupported;
  AdlDebugPrint(ADL_SEPRA_TRACE_EEPROM, "%s", "Entering function _AdlSepraWriteMacAddressToEeprom ...\n");
  const uint32_t First = Section2Start(Handle) + ADL_SEPRA_S2_STATION_ADDRESS;
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Pair = 0; Pair < kStationAddressWords; ++Pair) {
    // Packs the bytes high byte first, as the read unpacks them, and writes them as given, with no
    // port number taken off.
    const uint16_t Word = static_cast<uint16_t>(Address[2 * Pair] << kByteBits | Address[2 * Pair + 1]);
    Status = AdlWriteEeprom16(Handle, First + Pair, Word);
  }
  return Status;
}
