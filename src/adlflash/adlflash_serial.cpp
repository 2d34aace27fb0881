/*
 * Drives serial flash by toggling bits in two MAC registers: chip select and clock in a control
 * register, data out and data in in a data register. The masks and shift for these bits come from
 * the handle's flash info. Bits are built into bytes, most significant bit first, and bytes into
 * framed commands for status, write enable, reads, programs and erases. Identification tries the
 * JEDEC ID and then three legacy styles, and copies the matching part row into the flash info,
 * which later chooses erase opcodes, erase units and the write method. The image writer tries byte
 * writes through the flash window first and falls back to page or auto-increment programming in
 * 256-byte chunks.
 */
#include "src/adlflash/adlflash_serial.h"

#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// A delay follows each clock edge, so one bit costs at least 2 us on top of its register accesses.
constexpr uint32_t kClockHalfPeriodUs = 1;
// Each auto-increment program frame is followed by this delay.
constexpr uint32_t kAaiSettleUs = 2;
constexpr uint32_t kUnprotectSettleMs = 10;
// Addresses go out as 24 bits, and offsets are masked to fit. For example, 0x1234567 is sent as
// 0x234567.
constexpr uint32_t kAddressBits = 24;
constexpr uint32_t kAddressMask = 0xFFFFFFu;
constexpr uint32_t kJedecCapacityUnit = 0x20000;  // maker 0x1F counts capacity in 128 KB steps
constexpr uint8_t kMakerAtmel = 0x1F;
// The 0x2020 family names its exact part only by the capacity code.
constexpr uint16_t kFamilyM25P = 0x2020, kFamilyM25PE = 0x2080;
constexpr uint16_t kPartM25P05 = 0x20FC, kPartM25P10 = 0x20FD, kPartM25P = 0x20FE, kPartM25PE16 = 0x20FB;
constexpr uint8_t kCapacityM25P05 = 0x10, kCapacityM25P10 = 0x11, kCapacityM25PLow = 0x12, kCapacityM25PHigh = 0x17;
constexpr uint8_t kCapacityM25PE16 = 0x15;

// Erases read the status up to 100 times, 100 ms apart, so one erase step may wait about 10 s.
constexpr uint32_t kErasePolls = 100;
constexpr uint32_t kErasePollMs = 100;
// A program waits up to 1000 status reads, each preceded by 5 us.
constexpr uint32_t kProgramPolls = 1000;
constexpr uint32_t kProgramPollUs = 5;
// Window byte writes: up to 25 tries per byte, 25 us after the write and 100 us after a mismatch.
constexpr uint32_t kBarAttempts = 25;
constexpr uint32_t kBarSettleUs = 25;
constexpr uint32_t kBarRetryUs = 100;
// The page and auto-increment writers start one program sequence per 256 bytes.
constexpr uint32_t kChunkSize = 256;
constexpr uint32_t kProgressStep = 1024;
constexpr uint32_t kPercent = 100;

AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}
AdlStatus Timeout() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_TIMEOUT, "Timeout Error"); }
AdlStatus WriteFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_WRITE_FAILED, "Flash write failed");
}
AdlStatus FlashIdUnknown() {
  return AdlMakeStatus(ADL_SEVERITY_NOTICE, ADL_MODULE, ADL_NOTICE_FLASH_ID_UNKNOWN, "Flash ID is unknown");
}

// Calls the module's pre-access hook when one is set, and does nothing when it is null.
void PreAccess(AdlAdapterHandle *Handle) {
  if (Handle->FlashInfo.PreAccessHook != nullptr) Handle->FlashInfo.PreAccessHook(Handle);
}
void PostAccess(AdlAdapterHandle *Handle) {
  if (Handle->FlashInfo.PostAccessHook != nullptr) Handle->FlashInfo.PostAccessHook(Handle);
}

// Every change of a port bit is a read-modify-write of the whole register: the other bits may
// belong to the controller.
AdlStatus SetBits(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Mask, uint32_t Level) {
  uint32_t value = 0;
  AdlReadMacRegister32(Handle, Register, &value);
  // Level 1 sets the mask bits and 0 clears them. Any other level writes the register back
  // unchanged.
  if (Level == 1) value |= Mask;
  else if (Level == 0) value &= ~Mask;
  return AdlWriteMacRegister32(Handle, Register, value);
}

void SendAddress(AdlAdapterHandle *Handle, uint32_t Address) {
  // Sends 24 bits, most significant first: the post-decrement runs the loop for bits 23 down to 0.
  for (uint32_t bit = kAddressBits; bit-- > 0;) _AdlSpiClockOutBit(Handle, (Address >> bit) & 1u);
}

// A byte right after the last bit sent: its first bit is already on the line (the part drives it
// on the falling edge that ended the command), so it is sampled before any pulse.
uint8_t ReceiveByte(AdlAdapterHandle *Handle, bool AfterCommand) {
  uint32_t byte = AfterCommand ? _AdlSpiReadDataIn(Handle) : _AdlSpiClockInBit(Handle);
  // Seven more pulses shift in the remaining bits. Without AfterCommand the first bit also takes a
  // pulse, so eight pulses in all.
  for (int bit = 0; bit < 7; ++bit) byte = (byte << 1) | _AdlSpiClockInBit(Handle);
  return static_cast<uint8_t>(byte);
}

// Chip select is active low: 0 opens a frame and 1 closes it.
void BeginFrame(AdlAdapterHandle *Handle) { _AdlSpiSetChipSelect(Handle, 0); }
void EndFrame(AdlAdapterHandle *Handle) { _AdlSpiSetChipSelect(Handle, 1); }

void SendFrame(AdlAdapterHandle *Handle, uint8_t Opcode) {
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, Opcode);
  EndFrame(Handle);
}

// Returns 0 for Total 0 and multiplies in 64 bits. For example, Done 512 of 2048 gives 25.
uint8_t Percent(uint64_t Done, uint64_t Total) {
  return static_cast<uint8_t>(Total == 0 ? 0 : Done * kPercent / Total);
}

// Waits for the busy bit of a program; false when it never clears.
bool WaitProgramDone(AdlAdapterHandle *Handle) {
  // The wait comes before each read, so the first status check happens 5 us after the program.
  for (uint32_t poll = 0; poll < kProgramPolls; ++poll) {
    AdlOsDelayMicroseconds(kProgramPollUs);
    if ((_AdlSpiReadStatusRegister(Handle) & ADL_SPI_STATUS_BUSY) == 0) return true;
  }
  return false;
}

// The erase commands from Start while below Start + Length, one Step apart. The end is computed
// in 64 bits: a range that ends at the top of the 32-bit space must not wrap to an empty or
// endless loop.
AdlStatus EraseSteps(AdlAdapterHandle *Handle, uint32_t Start, uint32_t Length, uint8_t Opcode, uint32_t Step) {
  // Length 0 leaves the loop unrun, so it returns Timeout and not success.
  AdlStatus result = Timeout();
  const uint64_t end = static_cast<uint64_t>(Start) + Length;
  // Steps from Start, not from a unit boundary. For example, Start 0x3000, Length 0x1800 and Step
  // 0x1000 send erases at 0x3000 and 0x4000.
  for (uint64_t address = Start; address < end; address += Step) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Erasing Sector cmd(%x) range %d-%d\n", Opcode,
                  static_cast<int>(address), static_cast<int>(address + Step));
    _AdlSpiWriteEnable(Handle);
    BeginFrame(Handle);
    _AdlSpiSendByte(Handle, Opcode);
    SendAddress(Handle, static_cast<uint32_t>(address));
    EndFrame(Handle);
    uint8_t status = 0;
    // Reset on each step, so a step that never clears busy returns Timeout and stops the loop
    // before any later units are erased.
    result = Timeout();
    for (uint32_t poll = 0; poll < kErasePolls; ++poll) {
      AdlOsDelayMilliseconds(kErasePollMs);
      status = _AdlSpiReadStatusRegister(Handle);
      if ((status & ADL_SPI_STATUS_BUSY) == 0) {
        result = ADL_SUCCESS;
        break;
      }
    }
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Status Register = %08X\n", status);
    if (result != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Timeout error on erase\n");
      break;
    }
  }
  return result;
}

}  // namespace

// ---- Bits and frames -----------------------------------------------------------------------------

AdlStatus _AdlSpiSetChipSelect(AdlAdapterHandle *Handle, uint32_t Level) {
  return SetBits(Handle, Handle->FlashInfo.SpiControlRegister, Handle->FlashInfo.SpiChipSelectMask, Level);
}

AdlStatus _AdlSpiSetDataOut(AdlAdapterHandle *Handle, uint32_t Level) {
  return SetBits(Handle, Handle->FlashInfo.SpiDataRegister, Handle->FlashInfo.SpiDataOutMask, Level);
}

// The raise and lower helpers each end with a half-period delay.
void _AdlSpiRaiseClock(AdlAdapterHandle *Handle) {
  SetBits(Handle, Handle->FlashInfo.SpiControlRegister, Handle->FlashInfo.SpiClockMask, 1);
  AdlOsDelayMicroseconds(kClockHalfPeriodUs);
}

void _AdlSpiLowerClock(AdlAdapterHandle *Handle) {
  SetBits(Handle, Handle->FlashInfo.SpiControlRegister, Handle->FlashInfo.SpiClockMask, 0);
  AdlOsDelayMicroseconds(kClockHalfPeriodUs);
}

// Masks the data-in bit and shifts it down. For example, mask 0x8 with shift 3 turns a register
// value of 0x0A into 1.
uint32_t _AdlSpiReadDataIn(AdlAdapterHandle *Handle) {
  uint32_t value = 0;
  AdlReadMacRegister32(Handle, Handle->FlashInfo.SpiDataRegister, &value);
  return (value & Handle->FlashInfo.SpiDataInMask) >> Handle->FlashInfo.SpiDataInShift;
}

// Data out is set while the clock is low, and then a full pulse follows.
void _AdlSpiClockOutBit(AdlAdapterHandle *Handle, uint32_t Bit) {
  _AdlSpiSetDataOut(Handle, Bit ? 1 : 0);
  _AdlSpiRaiseClock(Handle);
  _AdlSpiLowerClock(Handle);
}

// Samples after the falling edge. That is why a byte that directly follows a command reads its
// first bit before any pulse.
uint32_t _AdlSpiClockInBit(AdlAdapterHandle *Handle) {
  _AdlSpiRaiseClock(Handle);
  _AdlSpiLowerClock(Handle);
  return _AdlSpiReadDataIn(Handle);
}

void _AdlSpiSendByte(AdlAdapterHandle *Handle, uint8_t Byte) {
  for (int bit = 7; bit >= 0; --bit) _AdlSpiClockOutBit(Handle, (Byte >> bit) & 1u);
}

// Checks only that the handle is not null, not that it is fully valid.
AdlStatus _AdlSpiSendDataByte(AdlAdapterHandle *Handle, uint8_t Byte) {
  if (Handle == nullptr) return InvalidHandle();
  _AdlSpiSendByte(Handle, Byte);
  return ADL_SUCCESS;
}

// High byte first. Only the high byte, which directly follows the command, skips the leading
// pulse.
void _AdlSpiReceiveWord(AdlAdapterHandle *Handle, uint16_t *Word) {
  uint8_t high = ReceiveByte(Handle, true);
  uint8_t low = ReceiveByte(Handle, false);
  *Word = static_cast<uint16_t>(high << 8 | low);
}

// ---- Commands ------------------------------------------------------------------------------------

uint8_t _AdlSpiReadStatusRegister(AdlAdapterHandle *Handle) {
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, ADL_SPI_OP_READ_STATUS);
  // The status byte directly follows the opcode, so its first bit is read without a pulse.
  uint8_t status = ReceiveByte(Handle, true);
  EndFrame(Handle);
  return status;
}

// Sends write enable as two separate frames.
void _AdlSpiWriteEnable(AdlAdapterHandle *Handle) {
  SendFrame(Handle, ADL_SPI_OP_WRITE_ENABLE);
  SendFrame(Handle, ADL_SPI_OP_WRITE_ENABLE);
}

void _AdlSpiWriteDisable(AdlAdapterHandle *Handle) { SendFrame(Handle, ADL_SPI_OP_WRITE_DISABLE); }

// Opcode, 24-bit address, then one byte. Offsets of 16 MB and above alias lower addresses.
AdlStatus _AdlSpiReadFlashByte(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  *Value = 0;
  PreAccess(Handle);
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, ADL_SPI_OP_READ);
  SendAddress(Handle, Offset & kAddressMask);
  *Value = ReceiveByte(Handle, true);
  EndFrame(Handle);
  PostAccess(Handle);
  return ADL_SUCCESS;
}

// Two single-byte reads, low byte first; only the second read's status is returned. For example,
// 0x34 at Offset and 0x12 at Offset + 1 give 0x1234.
AdlStatus _AdlSpiReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint8_t low = 0, high = 0;
  _AdlSpiReadFlashByte(Handle, Offset, &low);
  AdlStatus status = _AdlSpiReadFlashByte(Handle, Offset + 1, &high);
  *Value = static_cast<uint16_t>(low | high << 8);
  return status;
}

// Two 16-bit reads, low half first. For example, 0x5678 at Offset and 0x1234 at Offset + 2 give
// 0x12345678.
AdlStatus _AdlSpiReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t low = 0, high = 0;
  _AdlSpiReadFlash16(Handle, Offset, &low);
  AdlStatus status = _AdlSpiReadFlash16(Handle, Offset + 2, &high);
  *Value = static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 16;
  return status;
}

// Reads Count bytes in one frame starting at flash address 0. Only the first byte directly follows
// the address, so only it skips the leading pulse.
AdlStatus _AdlSpiReadFlashBlock(AdlAdapterHandle *Handle, uint32_t Count, uint8_t *Buffer) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
  PreAccess(Handle);
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, ADL_SPI_OP_READ);
  SendAddress(Handle, 0);
  for (uint32_t i = 0; i < Count; ++i) {
    Buffer[i] = 0;
    Buffer[i] = ReceiveByte(Handle, i == 0);
  }
  EndFrame(Handle);
  PostAccess(Handle);
  return ADL_SUCCESS;
}

// The byte programs send no write enable and do not wait: they serve modules whose own write
// enabling and settling wrap them (the image writer's byte path reads every byte back).
AdlStatus _AdlSpiWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, ADL_SPI_OP_PAGE_PROGRAM);
  SendAddress(Handle, Offset & kAddressMask);
  _AdlSpiSendByte(Handle, Value);
  EndFrame(Handle);
  return ADL_SUCCESS;
}

// Low byte at Offset and high byte at Offset + 1, each in its own program frame.
AdlStatus _AdlSpiWriteFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  _AdlSpiWriteFlash8(Handle, Offset, static_cast<uint8_t>(Value));
  return _AdlSpiWriteFlash8(Handle, Offset + 1, static_cast<uint8_t>(Value >> 8));
}

// Four frames, least significant byte first. Only the last frame's status is kept.
AdlStatus _AdlSpiWriteFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  AdlStatus status = ADL_SUCCESS;
  for (uint32_t i = 0; i < 4; ++i) status = _AdlSpiWriteFlash8(Handle, Offset + i, static_cast<uint8_t>(Value >> (8 * i)));
  return status;
}

// Sends the opcode, the address and the first byte without opening or closing a frame. The caller
// opens the frame, sends the rest of the chunk, and then closes it.
AdlStatus _AdlSpiSendProgramCommand(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t FirstByte) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  _AdlSpiSendByte(Handle, ADL_SPI_OP_PAGE_PROGRAM);
  SendAddress(Handle, Offset & kAddressMask);
  _AdlSpiSendByte(Handle, FirstByte);
  return ADL_SUCCESS;
}

// Starts an auto-increment sequence at Offset with its first byte. The following bytes go through
// _AdlSpiAaiProgramNext.
AdlStatus _AdlSpiAaiProgramFirst(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Byte) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, ADL_SPI_OP_AAI_PROGRAM);
  SendAddress(Handle, Offset & kAddressMask);
  _AdlSpiSendByte(Handle, Byte);
  EndFrame(Handle);
  AdlOsDelayMicroseconds(kAaiSettleUs);
  return ADL_SUCCESS;
}

// Sends the opcode and one byte with no address, so the byte lands after the address set by the
// first frame.
AdlStatus _AdlSpiAaiProgramNext(AdlAdapterHandle *Handle, uint8_t Byte) {
  if (Handle == nullptr) return InvalidHandle();
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, ADL_SPI_OP_AAI_PROGRAM);
  _AdlSpiSendByte(Handle, Byte);
  EndFrame(Handle);
  AdlOsDelayMicroseconds(kAaiSettleUs);
  return ADL_SUCCESS;
}

// Writes a fixed status value: the unprotected value for 1, and the protected value for anything
// else.
AdlStatus _AdlSerialFlashWriteStatusRegister(AdlAdapterHandle *Handle, uint8_t Unprotect) {
  AdlDebugPrint(ADL_DEBUG_MASK_SERIAL_ENTRY, "%s",
                "Entering _AdlSerialFlashWriteStatusRegister - writing status register\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  // Auto-address-increment parts open the status register with their own enable command.
  SendFrame(Handle, Handle->FlashInfo.WriteMethod == ADL_FLASH_WRITE_AAI ? ADL_SPI_OP_ENABLE_WRITE_STATUS
                                                                         : ADL_SPI_OP_WRITE_ENABLE);
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, ADL_SPI_OP_WRITE_STATUS);
  _AdlSpiSendByte(Handle, Unprotect == 1 ? ADL_SPI_STATUS_UNPROTECTED : ADL_SPI_STATUS_PROTECTED);
  EndFrame(Handle);
  return ADL_SUCCESS;
}

// Acts only when the part row asks for unprotecting, and then waits 10 ms after the status write.
void _AdlUnprotectSerialFlash(AdlAdapterHandle *Handle) {
  if (Handle->FlashInfo.Unprotect != 1) return;
  PreAccess(Handle);
  _AdlSerialFlashWriteStatusRegister(Handle, 1);
  PostAccess(Handle);
  AdlOsDelayMilliseconds(kUnprotectSettleMs);
}

// ---- Identification ------------------------------------------------------------------------------

bool AdlLookupFlashPart(uint16_t *Id, const AdlFlashPartRow **Row) {
  for (const AdlFlashPartRow *row = AdlFlashPartTable; row->Name != nullptr; ++row) {
    if (row->Id == *Id) {
      *Row = row;
      return true;
    }
  }
  *Id = ADL_FLASH_GENERIC_ID;
  *Row = &AdlFlashPartTable[0];
  return false;
}

// Three bytes follow the JEDEC ID opcode: maker, device and capacity. For example, maker 0xAB and
// device 0xCD give ID 0xABCD.
bool _AdlSpiReadJedecId(AdlAdapterHandle *Handle, uint32_t *Size, uint16_t *Id, const AdlFlashPartRow **Row) {
  PreAccess(Handle);
  BeginFrame(Handle);
  _AdlSpiSendByte(Handle, ADL_SPI_OP_READ_JEDEC_ID);
  uint8_t maker = ReceiveByte(Handle, true);
  uint8_t device = ReceiveByte(Handle, false);
  uint8_t capacity = ReceiveByte(Handle, false);
  EndFrame(Handle);
  PostAccess(Handle);

  *Id = static_cast<uint16_t>(maker << 8 | device);
  bool found = AdlLookupFlashPart(Id, Row);
  // For these two families the capacity code picks a specific part ID, and the lookup runs again.
  // A code that picks none looks up the family ID once more.
  if (found && *Id == kFamilyM25P) {
    if (capacity == kCapacityM25P05) *Id = kPartM25P05;
    else if (capacity == kCapacityM25P10) *Id = kPartM25P10;
    else if (capacity >= kCapacityM25PLow && capacity <= kCapacityM25PHigh) *Id = kPartM25P;
    found = AdlLookupFlashPart(Id, Row);
  } else if (found && *Id == kFamilyM25PE) {
    if (capacity == kCapacityM25PE16) *Id = kPartM25PE16;
    found = AdlLookupFlashPart(Id, Row);
  }
  // The size comes from the row if it has one, and a miss uses the first row's size. Otherwise
  // maker 0x1F gives capacity × 128 KB (code 4 gives 512 KB), and any other maker gives 2 to the
  // code's power (code 0x14 gives 1 MB).
  if ((*Row)->Size != 0) {
    *Size = (*Row)->Size;
  } else if (maker == kMakerAtmel) {
    *Size = capacity * kJedecCapacityUnit;
  } else {
    // A capacity code is a power of two in bytes; a code past the 32-bit range (an erased or
    // absent part answers 0xFF) gives no size rather than an undefined shift.
    *Size = capacity < 32 ? 1u << capacity : 0;
  }
  // Reports whether the table knew the part. *Size and *Row are set even on a miss.
  return found;
}

// Tries three legacy ID opcodes in order, sending a zero address for all but the last. It stops at
// the first answer found in the table, and the outputs change only on a match.
bool _AdlSpiReadLegacyId(AdlAdapterHandle *Handle, uint32_t *Size, uint16_t *Id, const AdlFlashPartRow **Row) {
  static const uint8_t kStyles[] = {ADL_SPI_OP_READ_ID_LEGACY_90, ADL_SPI_OP_READ_ID_LEGACY_AB,
                                    ADL_SPI_OP_READ_ID_LEGACY_15};
  uint16_t id = 0;
  const AdlFlashPartRow *row = nullptr;
  bool found = false;
  PreAccess(Handle);
  for (uint8_t opcode : kStyles) {
    BeginFrame(Handle);
    _AdlSpiSendByte(Handle, opcode);
    if (opcode != ADL_SPI_OP_READ_ID_LEGACY_15) SendAddress(Handle, 0);
    _AdlSpiReceiveWord(Handle, &id);
    EndFrame(Handle);
    found = AdlLookupFlashPart(&id, &row);
    if (found) break;
  }
  PostAccess(Handle);
  if (!found) return false;
  *Id = id;
  *Size = row->Size;
  *Row = row;
  return true;
}

// Tries JEDEC first and the legacy styles only when JEDEC fails. A miss on both marks the IDs
// generic and leaves the rest of the flash info unchanged.
AdlStatus _AdlDetectSerialFlash(AdlAdapterHandle *Handle) {
  uint32_t size = 0;
  uint16_t id = 0;
  const AdlFlashPartRow *row = nullptr;
  if (_AdlSpiReadJedecId(Handle, &size, &id, &row) || _AdlSpiReadLegacyId(Handle, &size, &id, &row)) {
    _AdlSetFlashPartInfo(Handle, row, size);
    return ADL_SUCCESS;
  }
  Handle->FlashInfo.FlashId = ADL_FLASH_GENERIC_ID;
  Handle->FlashInfo.PartId = ADL_FLASH_GENERIC_ID;
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_DOES_NOT_EXIST, "Flash does not exist");
}

// Copies the row into the flash info and marks the part known, which the writers and erases check.
// It unprotects at once when the row asks for it.
AdlStatus _AdlSetFlashPartInfo(AdlAdapterHandle *Handle, const AdlFlashPartRow *Row, uint32_t Size) {
  if (Handle == nullptr || Row == nullptr) return ADL_INVALID_PARAMETER;
  AdlFlashInfo &info = Handle->FlashInfo;
  info.FlashId = Row->Id;
  info.PartId = Row->Id;
  info.PhysicalFlashSize = Size;
  info.PartSize = Size;
  info.PartKnown = 1;
  info.SectorSize = Row->SectorSize;
  info.BlockSize = Row->BlockSize;
  info.PartName = Row->Name;
  info.WriteMethod = Row->WriteMethod;
  info.ChipEraseOpcode = Row->ChipEraseOpcode;
  info.SectorEraseOpcode = Row->SectorEraseOpcode;
  info.BlockEraseOpcode = Row->BlockEraseOpcode;
  info.ReadOpcode = Row->ReadOpcode;
  info.ProgramOpcode = Row->ProgramOpcode;
  info.WriteEnableOpcodes = Row->WriteEnableOpcodes;
  info.Unprotect = Row->Unprotect;
  if (info.Unprotect == 1) _AdlUnprotectSerialFlash(Handle);
  return ADL_SUCCESS;
}

// ---- Erases --------------------------------------------------------------------------------------

AdlStatus _AdlSpiEraseFlashChip(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  // Without an opcode of its own the chip is erased by the sector choice, which for an unknown
  // part hands the erase back to this slot: nothing known can be sent, so nothing is.
  if (Handle->FlashInfo.ChipEraseOpcode == 0 && Handle->FlashInfo.PartKnown == 0) return FlashIdUnknown();
  AdlStatus result = ADL_SUCCESS;
  PreAccess(Handle);
  // Write enable goes before the frame, and the chip-erase opcode is the frame's only byte.
  _AdlSpiWriteEnable(Handle);
  BeginFrame(Handle);
  if (Handle->FlashInfo.ChipEraseOpcode != 0) {
    _AdlSpiSendByte(Handle, Handle->FlashInfo.ChipEraseOpcode);
  } else {
    // With no opcode, the erase falls to the sector choice over the whole physical size, run while
    // this frame is still open.
    result = _AdlEraseFlashBySectorChoice(Handle, Handle->FlashInfo.PhysicalFlashSize);
  }
  EndFrame(Handle);
  // A part still busy after the polls has not finished erasing: reporting success here would let
  // the image writers program over unerased cells instead of retrying.
  bool done = false;
  for (uint32_t poll = 0; poll < kErasePolls; ++poll) {
    AdlOsDelayMilliseconds(kErasePollMs);
    if ((_AdlSpiReadStatusRegister(Handle) & ADL_SPI_STATUS_BUSY) == 0) {
      done = true;
      break;
    }
  }
  PostAccess(Handle);
  if (!done) return Timeout();
  return result;
}

// Forwards unchanged to _AdlEraseFlashSectors.
AdlStatus _AdlGenericEraseFlashSector(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length) {
  return _AdlEraseFlashSectors(Handle, Offset, Length);
}

// Uses the sector size and opcode if there is a sector size, and the block size and opcode
// otherwise. An invalid handle, no unit, or Length 0 all return Timeout.
AdlStatus _AdlEraseFlashSectors(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return Timeout();
  const AdlFlashInfo &info = Handle->FlashInfo;
  uint32_t step = info.SectorSize;
  uint8_t opcode = info.SectorEraseOpcode;
  if (step == 0) {
    step = info.BlockSize;
    opcode = info.BlockEraseOpcode;
  }
  // A part with neither unit would never advance: nothing is sent.
  if (step == 0 || Length == 0) return Timeout();
  PreAccess(Handle);
  // For example, Offset 0x10000, Length 0x2000 and 4 KB sectors erase at 0x10000 and 0x11000.
  AdlStatus result = EraseSteps(Handle, Offset, Length, opcode, step);
  PostAccess(Handle);
  return result;
}

// Erases a range starting at address 0, and refuses Step 0 instead of looping without advancing.
AdlStatus _AdlEraseFlashRange(AdlAdapterHandle *Handle, uint32_t Length, uint8_t Opcode, uint32_t Step) {
  if (Step == 0) return Timeout();
  return EraseSteps(Handle, 0, Length, Opcode, Step);
}

AdlStatus _AdlEraseFlashBySectorChoice(AdlAdapterHandle *Handle, uint32_t Length) {
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  const AdlFlashInfo &info = Handle->FlashInfo;
  // An unknown part is erased whole.
  if (info.PartKnown == 0) return AdlEraseEntireFlashImage(Handle);
  uint8_t opcode = info.SectorEraseOpcode;
  uint32_t step = info.SectorSize;
  // Uses block erase when there is no sector opcode, or when a block opcode exists and Length
  // exceeds one sector. For example, with 4 KB sectors, Length 0x3000 uses one block erase at 0.
  if (info.SectorEraseOpcode == 0 || (info.BlockEraseOpcode != 0 && info.SectorSize < Length)) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Running large sector erase\n");
    opcode = info.BlockEraseOpcode;
    step = info.BlockSize;
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Running small sector erase\n");
  }
  // A part listed without an erase unit of that kind can still be erased whole.
  if (step == 0 && info.ChipEraseOpcode != 0) return _AdlSpiEraseFlashChip(Handle);
  PreAccess(Handle);
  // Always starts at offset 0, so it covers images that are written from the start of the flash.
  AdlStatus result = _AdlEraseFlashRange(Handle, Length, opcode, step);
  PostAccess(Handle);
  return result;
}

// ---- Image writers -------------------------------------------------------------------------------

AdlStatus _AdlWriteSerialFlashImage(AdlAdapterHandle *Handle, const uint8_t *Data, uint32_t Length, uint32_t Offset,
                                    AdlFlashPercentCallback Progress) {
  // Starts as FlashIdUnknown, which is also the result for an unknown part or an unsupported write
  // method.
  AdlStatus result = FlashIdUnknown();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  AdlFlashInfo scratch = {};
  // The flash info is copied into scratch and never used; the checks below read Handle->FlashInfo.
  AdlGetFlashInfo(Handle, &scratch);
  if (Handle->FlashInfo.PartKnown == 0) return result;
  // In 64 bits: an offset near the top of the 32-bit space must not wrap into the flash.
  if (static_cast<uint64_t>(Offset) + Length <= Handle->FlashInfo.FlashSize) {
    // Window writes come first when the range fits. Any failure there falls through to the
    // command-based writers, which program the same range again.
    if (_AdlSerialFlashUsingBarsWriteImage(Handle, Data, Length, Offset, Progress) == ADL_SUCCESS) return ADL_SUCCESS;
  }
  switch (Handle->FlashInfo.WriteMethod) {
    case ADL_FLASH_WRITE_PAGE: return _AdlAtmelSerialFlashWriteImage(Handle, Data, Length, Offset, Progress);
    case ADL_FLASH_WRITE_AAI: return _AdlSstSerialFlashWriteImage(Handle, Data, Length, Offset, Progress);
    default: return result;
  }
}

// Writes byte by byte through the window: enable, write at Offset + i, wait 25 us, disable, read
// back. It makes up to 25 tries 100 us apart before the whole write fails.
AdlStatus _AdlSerialFlashUsingBarsWriteImage(AdlAdapterHandle *Handle, const uint8_t *Data, uint32_t Length,
                                             uint32_t Offset, AdlFlashPercentCallback Progress) {
  for (uint32_t i = 0; i < Length; ++i) {
    if (Progress != nullptr && i % kProgressStep == 0) Progress(Percent(i, Length));
    bool written = false;
    for (uint32_t attempt = 0; attempt < kBarAttempts && !written; ++attempt) {
      AdlEnableFlashWrites(Handle);
      AdlWriteFlash8(Handle, Offset + i, Data[i]);
      AdlOsDelayMicroseconds(kBarSettleUs);
      AdlDisableFlashWrites(Handle);
      uint8_t back = 0;
      AdlReadFlash8(Handle, Offset + i, &back);
      written = back == Data[i];
      if (!written) AdlOsDelayMicroseconds(kBarRetryUs);
    }
    if (!written) {
      AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "_AdlSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x%x\n",
                    Offset + i);
      return WriteFailed();
    }
  }
  return ADL_SUCCESS;
}

// One page program per 256-byte chunk: write enable, a single frame with the opcode, the address
// and every byte of the chunk, then the busy wait. For example, Length 600 gives chunks 0-255,
// 256-511 and 512-599.
AdlStatus _AdlAtmelSerialFlashWriteImage(AdlAdapterHandle *Handle, const uint8_t *Data, uint32_t Length,
                                         uint32_t Offset, AdlFlashPercentCallback Progress) {
  AdlStatus result = ADL_SUCCESS;
  PreAccess(Handle);
  for (uint32_t i = 0; i < Length; i += kChunkSize) {
    // Chunk starts land on multiples of 1024 every fourth chunk, so progress is reported that
    // often.
    if (Progress != nullptr && i % kProgressStep == 0) Progress(Percent(i, Length));
    uint32_t end = Length - i > kChunkSize ? i + kChunkSize : Length;
    _AdlSpiWriteEnable(Handle);
    BeginFrame(Handle);
    _AdlSpiSendProgramCommand(Handle, Offset + i, Data[i]);
    for (uint32_t j = i + 1; j < end; ++j) _AdlSpiSendDataByte(Handle, Data[j]);
    EndFrame(Handle);
    if (!WaitProgramDone(Handle)) {
      result = WriteFailed();
      AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "_AdlAtmelSerialFlashWriteImage: Flash write failed for offset 0x%x\n", i);
      break;
    }
  }
  PostAccess(Handle);
  return result;
}

// Per 256-byte chunk: write enable, a first frame with the address, one frame per following byte,
// then write disable and the busy wait. The first chunk that stays busy stops the write.
AdlStatus _AdlSstSerialFlashWriteImage(AdlAdapterHandle *Handle, const uint8_t *Data, uint32_t Length, uint32_t Offset,
                                       AdlFlashPercentCallback Progress) {
  AdlStatus result = ADL_SUCCESS;
  PreAccess(Handle);
  for (uint32_t i = 0; i < Length; i += kChunkSize) {
    if (Progress != nullptr && i % kProgressStep == 0) Progress(Percent(i, Length));
    uint32_t end = Length - i > kChunkSize ? i + kChunkSize : Length;
    _AdlSpiWriteEnable(Handle);
    _AdlSpiAaiProgramFirst(Handle, Offset + i, Data[i]);
    for (uint32_t j = i + 1; j < end; ++j) _AdlSpiAaiProgramNext(Handle, Data[j]);
    _AdlSpiWriteDisable(Handle);
    if (!WaitProgramDone(Handle)) {
      result = WriteFailed();
      AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "_AdlSstSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
                    Offset + i);
      break;
    }
  }
  PostAccess(Handle);
  return result;
}
