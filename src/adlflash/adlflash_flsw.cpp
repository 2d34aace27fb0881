/*
 * Moves data between host and flash one cycle at a time, driven through the three registers named
 * in the handle's flash record. Each operation first checks its range against the reported flash
 * size and waits for an idle interface. It then writes the byte count, issues a command carrying
 * the address, and moves dwords through the data register, polling the control register between
 * steps. Single transfers carry up to four bytes in one data-register value, while bulk reads and
 * writes go in chunks and report progress after each chunk. Writes and erases hold flash ownership
 * only around the cycles that change the flash, and release it before returning.
 */
#include "src/adlflash/adlflash_flsw.h"

#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// At one microsecond per poll, a wait gives up after at least ten seconds of delay, plus the time
// spent on register reads.
constexpr uint32_t kWaitPolls = 10000000;
constexpr uint32_t kWaitPollUs = 1;
// One 32-bit data register carries the whole single transfer, so Count is limited to 1 to 4 bytes.
constexpr uint32_t kMaxSingleBytes = 4;
constexpr uint32_t kDwordBytes = 4;
// 1023 dwords is 4092 bytes, the largest multiple of four that fits in the 4095-byte count
// register.
constexpr uint32_t kReadChunkDwords = 1023;
constexpr uint32_t kWriteChunkDwords = 64;
// Erase runs in passes of four sectors, holding ownership for one pass and pausing 10 ms between
// passes.
constexpr uint32_t kErasePassSectors = 4;
constexpr uint32_t kErasePauseMs = 10;
constexpr uint32_t kPercent = 100;
constexpr uint8_t kWriteAccess = 1;

AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}
AdlStatus Timeout() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_TIMEOUT, "Timeout Error"); }

// Multiplies in 64 bits so that Done times 100 cannot overflow, e.g. Done 1023 of Total 2046 gives
// 50. Total must be nonzero, and callers only reach this inside loops where it is.
uint8_t Percent(uint32_t Done, uint32_t Total) {
  return static_cast<uint8_t>(static_cast<uint64_t>(Done) * kPercent / Total);
}

// Every range check adds in 64 bits: an offset near the top of the 32-bit range must not wrap
// below the flash size and pass.
bool Beyond(uint64_t Offset, uint64_t Length, uint32_t FlashSize) { return Offset + Length > FlashSize; }

AdlStatus Ready(AdlAdapterHandle *Handle) {
  AdlStatus status = _AdlFlswWaitForDone(Handle, nullptr);
  if (status != ADL_SUCCESS) AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Flash not ready!\n");
  return status;
}

// Steps 1 to 3 of both single transfers: the handle, the range, the width, an idle interface.
AdlStatus SingleTransferChecks(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Count) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  uint32_t size = 0;
  AdlGetFlashSize(Handle, &size);
  if (Beyond(Offset, Count, size)) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Error: Trying to write beyond Flash Size");
    return ADL_INVALID_PARAMETER;
  }
  if (Count > kMaxSingleBytes) return ADL_INVALID_PARAMETER;
  // The result is Timeout if the interface stays busy; a rejection by this wait ends the transfer
  // before any register is written.
  return _AdlFlswWaitForDone(Handle, nullptr);
}

// The share of the chunks before the last one: the last chunk repeats the value before it.
struct ChunkProgress {
  AdlFlashPercentCallback Callback;
  uint32_t Total;
  uint8_t Reported = 0;
  // With 2046 dwords read as two 1023-dword chunks, the first call reports 50 and the last call
  // passes 50 again.
  void After(uint32_t Done, bool Last) {
    if (!Last) Reported = Percent(Done, Total);
    if (Callback != nullptr) Callback(Reported);
  }
};

uint32_t LittleEndian(const uint8_t *Bytes) {
  return static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 | static_cast<uint32_t>(Bytes[2]) << 16 |
         static_cast<uint32_t>(Bytes[3]) << 24;
}

void StoreLittleEndian(uint8_t *Bytes, uint32_t Value) {
  for (uint32_t i = 0; i < kDwordBytes; ++i) Bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
}

}  // namespace

// Done means the DONE bit is set and RUNNING is clear. Flag, when given, is rewritten on every
// poll and is set only if FLAG is set while the interface is not running. The method gives up with
// Timeout after kWaitPolls polls.
AdlStatus _AdlFlswWaitForDone(AdlAdapterHandle *Handle, uint8_t *Flag) {
  for (uint32_t poll = 0; poll < kWaitPolls; ++poll) {
    uint32_t control = 0;
    AdlReadMacRegister32(Handle, Handle->FlashInfo.FlswControlRegister, &control);
    const bool running = (control & ADL_FLSW_RUNNING) != 0;
    if (Flag != nullptr) *Flag = (control & ADL_FLSW_FLAG) != 0 && !running;
    if ((control & ADL_FLSW_DONE) != 0 && !running) return ADL_SUCCESS;
    AdlOsDelayMicroseconds(kWaitPollUs);
  }
  return Timeout();
}

// Rejects addresses wider than 24 bits, and commands with bits outside the command field, before
// touching hardware. The command and address go in one register write, e.g. a write at 0x1000 is
// written as 0x01001000. A clear ACCEPTED bit on read-back counts as a rejection.
AdlStatus _AdlFlswIssueCommand(AdlAdapterHandle *Handle, uint32_t Command, uint32_t Address) {
  if (Address > ADL_FLSW_ADDRESS_MASK || (Command & ~ADL_FLSW_COMMAND_MASK) != 0) return ADL_INVALID_PARAMETER;
  const uint32_t control = Handle->FlashInfo.FlswControlRegister;
  AdlWriteMacRegister32(Handle, control, Command | Address);
  uint32_t back = 0;
  AdlReadMacRegister32(Handle, control, &back);
  if ((back & ADL_FLSW_ACCEPTED) == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Hardware rejected opcode=%x, addr=%x\n", static_cast<unsigned>(Command),
                  static_cast<unsigned>(Address));
    return ADL_INVALID_PARAMETER;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlFlswSetByteCount(AdlAdapterHandle *Handle, uint32_t Count) {
  if (Count > ADL_FLSW_MAX_COUNT) return ADL_INVALID_PARAMETER;
  return AdlWriteMacRegister32(Handle, Handle->FlashInfo.FlswCountRegister, Count);
}

// Runs in this order: count, write command, wait, data register, wait. Ownership is taken only
// after the checks pass and is released on every path that follows.
AdlStatus _AdlFlswWriteBytes(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Count, uint32_t Value) {
  AdlStatus status = SingleTransferChecks(Handle, Offset, Count);
  if (status != ADL_SUCCESS) return status;
  AdlAcquireFlashOwnership(Handle, kWriteAccess);
  status = _AdlFlswSetByteCount(Handle, Count);
  if (status == ADL_SUCCESS) status = _AdlFlswIssueCommand(Handle, ADL_FLSW_COMMAND_WRITE, Offset);
  if (status == ADL_SUCCESS) {
    _AdlFlswWaitForDone(Handle, nullptr);
    status = AdlWriteMacRegister32(Handle, Handle->FlashInfo.FlswDataRegister, Value);
    if (status == ADL_SUCCESS) status = _AdlFlswWaitForDone(Handle, nullptr);
  }
  AdlReleaseFlashOwnership(Handle);
  return status;
}

// Takes no flash ownership, and returns the whole 32-bit data register, leaving callers to narrow
// it.
AdlStatus _AdlFlswReadBytes(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Count, uint32_t *Value) {
  AdlStatus status = SingleTransferChecks(Handle, Offset, Count);
  if (status != ADL_SUCCESS) return status;
  status = _AdlFlswSetByteCount(Handle, Count);
  if (status == ADL_SUCCESS) status = _AdlFlswIssueCommand(Handle, ADL_FLSW_COMMAND_READ, Offset);
  if (status != ADL_SUCCESS) return status;
  _AdlFlswWaitForDone(Handle, nullptr);
  uint32_t data = 0;
  status = AdlReadMacRegister32(Handle, Handle->FlashInfo.FlswDataRegister, &data);
  if (Value != nullptr) *Value = data;
  return status;
}

// sizeof gives the byte count of 1, 2 or 4, and the value is widened to 32 bits for the data
// register.
AdlStatus _AdlFlswWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  return _AdlFlswWriteBytes(Handle, Offset, sizeof(Value), Value);
}
AdlStatus _AdlFlswWriteFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  return _AdlFlswWriteBytes(Handle, Offset, sizeof(Value), Value);
}
AdlStatus _AdlFlswWriteFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  return _AdlFlswWriteBytes(Handle, Offset, sizeof(Value), Value);
}

// Keeps the low bytes of the data register. *Value is written even when the read fails, and is 0
// if the failure came before the data register was read.
AdlStatus _AdlFlswReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t data = 0;
  AdlStatus status = _AdlFlswReadBytes(Handle, Offset, sizeof(*Value), &data);
  *Value = static_cast<uint8_t>(data);
  return status;
}
AdlStatus _AdlFlswReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t data = 0;
  AdlStatus status = _AdlFlswReadBytes(Handle, Offset, sizeof(*Value), &data);
  *Value = static_cast<uint16_t>(data);
  return status;
}
AdlStatus _AdlFlswReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  return _AdlFlswReadBytes(Handle, Offset, sizeof(*Value), Value);
}

AdlStatus AdlFlswEraseFlashRegion(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Size) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Entering AdlFlswEraseFlashRegion\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  uint32_t flash_size = 0;
  AdlGetFlashSize(Handle, &flash_size);
  // Every sector the range touches; the end in 64 bits so a range near 4 GB cannot wrap to 0.
  const uint64_t start = Offset & ~static_cast<uint64_t>(ADL_FLSW_SECTOR_SIZE - 1);
  const uint64_t end = (static_cast<uint64_t>(Offset) + Size + ADL_FLSW_SECTOR_SIZE - 1) &
                       ~static_cast<uint64_t>(ADL_FLSW_SECTOR_SIZE - 1);
  if (end > flash_size) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                  static_cast<unsigned>(Offset), static_cast<unsigned>(Size), static_cast<unsigned>(flash_size));
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus status = Ready(Handle);
  if (status != ADL_SUCCESS) return status;
  const uint64_t pass_size = static_cast<uint64_t>(kErasePassSectors) * ADL_FLSW_SECTOR_SIZE;
  // Ten sectors run as passes of 4, 4 and 2, with two pauses. There is no pause after the last
  // pass or after a failure.
  for (uint64_t pass = start; pass < end && status == ADL_SUCCESS; pass += pass_size) {
    AdlAcquireFlashOwnership(Handle, kWriteAccess);
    const uint64_t pass_end = end - pass > pass_size ? pass + pass_size : end;
    for (uint64_t sector = pass; sector < pass_end; sector += ADL_FLSW_SECTOR_SIZE) {
      // Because end is at most the 32-bit flash size, every sector address fits this cast.
      const uint32_t address = static_cast<uint32_t>(sector);
      if (_AdlFlswIssueCommand(Handle, ADL_FLSW_COMMAND_ERASE, address) != ADL_SUCCESS) {
        AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Cannot erase sector %08x\n", static_cast<unsigned>(address));
        status = ADL_INVALID_PARAMETER;
        break;
      }
      if (_AdlFlswWaitForDone(Handle, nullptr) != ADL_SUCCESS) {
        AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "Sector erase timed out for sector %08x\n",
                      static_cast<unsigned>(address));
        status = Timeout();
        break;
      }
    }
    AdlReleaseFlashOwnership(Handle);
    if (status == ADL_SUCCESS && pass_end < end) AdlOsDelayMilliseconds(kErasePauseMs);
  }
  return status;
}

// Length must be a multiple of four, and zero returns right after the readiness check. Each chunk
// issues one read command for chunk times 4 bytes, then waits before each dword of the data
// register. Advancing Offset per dword makes the next chunk's command start just past the last
// dword read.
AdlStatus _AdlFlswReadFlashData(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length, void *Buffer,
                                AdlFlashPercentCallback Progress) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Entering _AdlFlswReadFlashData\n");
  uint32_t flash_size = 0;
  AdlStatus status = AdlGetFlashSize(Handle, &flash_size);
  if (status != ADL_SUCCESS) return status;
  if (Buffer == nullptr || Length % kDwordBytes != 0 || Beyond(Offset, Length, flash_size)) return ADL_INVALID_PARAMETER;
  status = Ready(Handle);
  if (status != ADL_SUCCESS || Length == 0) return status;
  uint8_t *out = static_cast<uint8_t *>(Buffer);
  const uint32_t total = Length / kDwordBytes;
  ChunkProgress progress{Progress, total};
  uint32_t done = 0;
  while (done < total) {
    const uint32_t chunk = total - done > kReadChunkDwords ? kReadChunkDwords : total - done;
    status = _AdlFlswSetByteCount(Handle, chunk * kDwordBytes);
    if (status == ADL_SUCCESS) status = _AdlFlswIssueCommand(Handle, ADL_FLSW_COMMAND_READ, Offset);
    for (uint32_t i = 0; i < chunk && status == ADL_SUCCESS; ++i) {
      status = _AdlFlswWaitForDone(Handle, nullptr);
      if (status != ADL_SUCCESS) break;
      uint32_t data = 0;
      AdlReadMacRegister32(Handle, Handle->FlashInfo.FlswDataRegister, &data);
      // Stores the register value least significant byte first, the reverse of LittleEndian on the
      // write path.
      StoreLittleEndian(out, data);
      out += kDwordBytes;
      Offset += kDwordBytes;
    }
    if (status != ADL_SUCCESS) return status;
    done += chunk;
    progress.After(done, done == total);
  }
  return ADL_SUCCESS;
}

// When the buffer is null or too small, the needed size goes back in *Size with a not-enough-space
// error. Otherwise *Size bytes are read from offset 0, and a *Size above the flash size fails the
// range check in the read.
AdlStatus _AdlFlswReadFlashImage(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Size, AdlFlashPercentCallback Progress) {
  AdlDebugPrint(ADL_DEBUG_MASK_FLASH_PROGRESS, "%s", "Entering _AdlFlswReadFlashImage\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t flash_size = 0;
  AdlGetFlashSize(Handle, &flash_size);
  if (Buffer == nullptr || *Size < flash_size) {
    *Size = flash_size;
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  }
  return _AdlFlswReadFlashData(Handle, 0, *Size, Buffer, Progress);
}

// Length need not be a multiple of four: whole dwords go in chunks of 64, and the remaining 1 to 3
// bytes go one at a time through AdlWriteFlash8. Example: Length 262 gives 65 dwords as chunks of
// 64 and 1, then bytes at Offset plus 260 and 261. Length 0 succeeds after the readiness check.
AdlStatus _AdlFlswWriteFlashData(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length, const void *Data,
                                 AdlFlashPercentCallback Progress) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Entering _AdlFlswWriteFlashData\n");
  uint32_t flash_size = 0;
  AdlStatus status = AdlGetFlashSize(Handle, &flash_size);
  if (status != ADL_SUCCESS) return status;
  if (Data == nullptr || Beyond(Offset, Length, flash_size)) return ADL_INVALID_PARAMETER;
  status = Ready(Handle);
  if (status != ADL_SUCCESS) return status;
  const uint8_t *in = static_cast<const uint8_t *>(Data);
  const uint32_t total = Length / kDwordBytes;
  ChunkProgress progress{Progress, total};
  uint32_t done = 0;
  while (done < total) {
    const uint32_t chunk = total - done > kWriteChunkDwords ? kWriteChunkDwords : total - done;
    status = _AdlFlswSetByteCount(Handle, chunk * kDwordBytes);
    if (status == ADL_SUCCESS) status = _AdlFlswIssueCommand(Handle, ADL_FLSW_COMMAND_WRITE, Offset);
    if (status != ADL_SUCCESS) return status;
    // The interface is waited on after the command and before ownership is taken for the data
    // writes.
    _AdlFlswWaitForDone(Handle, nullptr);
    AdlAcquireFlashOwnership(Handle, kWriteAccess);
    for (uint32_t i = 0; i < chunk && status == ADL_SUCCESS; ++i) {
      AdlWriteMacRegister32(Handle, Handle->FlashInfo.FlswDataRegister, LittleEndian(in));
      in += kDwordBytes;
      Offset += kDwordBytes;
      status = _AdlFlswWaitForDone(Handle, nullptr);
    }
    AdlReleaseFlashOwnership(Handle);
    if (status != ADL_SUCCESS) return status;
    done += chunk;
    progress.After(done, done == total);
  }
  const uint32_t tail = Length % kDwordBytes;
  if (tail == 0) return ADL_SUCCESS;
  for (uint32_t i = 0; i < tail; ++i) {
    status = AdlWriteFlash8(Handle, Offset + i, in[i]);
    if (status != ADL_SUCCESS) return status;
  }
  // 100 is reported only after tail bytes are written. Otherwise the last report is the value
  // ChunkProgress passed last.
  if (Progress != nullptr) Progress(kPercent);
  return ADL_SUCCESS;
}

// Rejects an empty or out-of-range region with a bad-image error, then erases through
// AdlEraseFlashSector before writing. The parameter order is Data, Length, Offset, unlike the
// Offset, Length, Data of the write it calls.
AdlStatus _AdlFlswWriteFlashRegion(AdlAdapterHandle *Handle, void *Data, uint32_t Length, uint32_t Offset,
                                   AdlFlashPercentCallback Progress) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Entering _AdlFlswWriteFlashRegion\n");
  uint32_t flash_size = 0;
  AdlStatus status = AdlGetFlashSize(Handle, &flash_size);
  if (status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLSW_FAILURE, "%s", "Flash size cannot be defined\n");
    return status;
  }
  if (Data == nullptr || Length == 0 || Beyond(Offset, Length, flash_size)) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLSW_FAILURE, "%s", "Flash image doesn't fit flash device\n");
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_IMAGE_BAD, "Flash image is bad");
  }
  status = AdlEraseFlashSector(Handle, Offset, Length);
  if (status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_FLSW_FAILURE, "%s", "Flash region cannot be erased\n");
    return status;
  }
  status = _AdlFlswWriteFlashData(Handle, Offset, Length, Data, Progress);
  if (status != ADL_SUCCESS) AdlDebugPrint(ADL_DEBUG_MASK_FLSW_FAILURE, "%s", "Flash region cannot be written\n");
  return status;
}
