// A simulated board with the platform layer started, for tests of adapter handles: written as a
// board directory (so last-run.txt can be looked at), with the adapter trace areas caught in a
// file, and a test module that can be put into empty module slot 7. The test module reaches the
// simulated controller's register file as a module does: MAC register slots over the memory
// accessors (or the I/O BAR pair, or the configuration window, as InitFlags bits 0-1 ask) and
// EEPROM word slots over the word registers 0x14 and 0x102C. Every global the tests touch
// (handle table, module slot 7, status texts, driver-stop count, accessor and DMA tables) is put
// back at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "adapters/adl_module.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "platform/adl_status.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_function.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_flsw.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/device_i.h"
#include "src/device_services.h"
#include "src/efi/efidevice_i.h"
#include "src/eeprom_image_verify.h"
#include "src/link_modes.h"
#include "src/otp_generic.h"
#include "src/pciexp_i.h"
#include "tests/support/platform_globals.h"

namespace adapter_test {

// Areas of initialise, release, reset and start, and the driver protocol.
constexpr uint32_t kTraceMask = 0x200 | 0x400 | 0x800 | 0x4000;

// Zeroes every table the adapter code keeps between calls, so nothing from one board reaches the
// next; the board calls it both when it is built and when it is destroyed.
inline void ResetAdapterGlobals() {
  std::memset(AdlHandleTable, 0, sizeof(AdlHandleTable));
  std::memset(AdlStatusTextRegistry, 0, sizeof(AdlStatusTextRegistry));
  std::memset(&AdlDeviceAccessors, 0, sizeof(AdlDeviceAccessors));
  std::memset(AdlDmaAllocationTable, 0, sizeof(AdlDmaAllocationTable));
  AdlNetworkDriverStopCount = 0;
  AdlLastDmaAllocationLine = 0;
  std::memset(AdlLinkModeNameRegistry, 0, sizeof(AdlLinkModeNameRegistry));
  testing_support::ForgetTheLastBoard();
}

// The test module's one-time-programmable memory (see its OTP slots).
constexpr uint32_t kTestOtpMaxBytes = 1024;
// State of the test OTP, replaced whole by ResetServiceSlots.
struct TestOtp {
  bool slots = false;
  uint8_t available = 1;
  // Copied into the handle's OtpInfo when the OTP slots are added; OtpBytes and OtpSpan take their
  // sizes from it.
  AdlOtpInfo info = {4, 64, 2, 0};
  // UINT32_MAX can never be the offset of a unit that fits the array, so by default no unit fails.
  uint32_t failing_offset = UINT32_MAX;
  uint8_t bytes[kTestOtpMaxBytes] = {};
  uint8_t locks[kTestOtpMaxBytes] = {};
  // Offsets each primitive was called with, in call order.
  std::vector<uint32_t> unit_writes, lock_reads, lock_writes;
};

// The test module: claims the simulated controllers' default IDs (0xFFFE:0x0001) and fills the
// life-cycle entries with routines that count their calls.
struct TestModule {
  // The controllers' default IDs, which Check claims.
  static constexpr uint16_t kVendor = 0xFFFE;
  static constexpr uint16_t kDevice = 0x0001;
  static constexpr AdlMacType kMacType = 0x70001;
  // Calls per entry name, cleared each time a board is built.
  static inline std::map<std::string, int> calls;
  static inline AdlStatus reset_answer = ADL_SUCCESS;
  static inline AdlStatus init_answer = ADL_SUCCESS;
  // Opens with the bit-banged serial flash port of register 0x1201C described, its part
  // detected and the flash slots on the bit-banged calls.
  static inline bool serial_flash = false;
  static constexpr uint32_t kFlashPort = 0x1201C;
  // Opens with the parallel flash behind the flash window (BAR 4) mapped and identified, and
  // the flash slots on the window and the parallel routines.
  static inline bool parallel_flash = false;
  // Opens with the serial part found through the bit-banged port, then reached through the
  // software-sequencing registers.
  static inline bool flsw_flash = false;
  static constexpr uint32_t kFlswControl = 0x12048, kFlswData = 0x1204C, kFlswCount = 0x12050;

  // Vendor and device are the first two 16-bit fields of configuration space; memcpy avoids an
  // unaligned read.
  static bool Check(const uint8_t *Configuration) {
    uint16_t vendor, device;
    std::memcpy(&vendor, Configuration, 2);
    std::memcpy(&device, Configuration + 2, 2);
    return vendor == kVendor && device == kDevice;
  }
  static bool IsDeviceSupported(AdlDeviceLocation Location) {
    return _AdlModuleCheckDevice(Location, Check, __FILE__, __LINE__);
  }
  static AdlStatus Count(const char *name) {
    ++calls[name];
    return ADL_SUCCESS;
  }
  static AdlStatus Release(AdlAdapterHandle *) { return Count("release"); }
  // Start and stop set AdapterStopped so tests can see the state they leave.
  static AdlStatus Start(AdlAdapterHandle *h) {
    h->AdapterStopped = 0;
    return Count("start");
  }
  static AdlStatus Stop(AdlAdapterHandle *h) {
    h->AdapterStopped = 1;
    return Count("stop");
  }
  static AdlStatus Reset(AdlAdapterHandle *) {
    Count("reset");
    return reset_answer;
  }
  static AdlStatus ResetPhy(AdlAdapterHandle *) { return Count("reset_phy"); }
  static uint32_t GetModuleId(AdlAdapterHandle *) { return 7; }
  // Every call is counted before the device check, including calls for a device the module does
  // not claim.
  static AdlStatus Initialize(AdlDeviceLocation Location, const void *, AdlAdapterHandle **Handle, uint32_t) {
    ++calls["initialize"];
    if (!IsDeviceSupported(Location)) return _AdlWrongModule();
    // A set init_answer fails the open before the handle is filled in.
    if (init_answer != ADL_SUCCESS) return init_answer;
    AdlAdapterHandle *h = *Handle;
    h->MacType = kMacType;
    h->RegisterBasePhysical = 0xF7E00000;
    h->RegisterBase = 0xF7E00000;
    h->AdapterStopped = 1;
    h->Operations.ReleaseAdapter = Release;
    h->Operations.StartAdapter = Start;
    h->Operations.StopAdapter = Stop;
    h->Operations.ResetAdapter = Reset;
    h->Operations.ResetPhy = ResetPhy;
    h->Operations.GetModuleId = GetModuleId;
    // The I/O BAR and configuration-window fields are filled even when the memory path is used, so
    // InitFlags alone picks the path.
    h->IoBase = kIoBase;
    h->CsrWindowAddressRegister = kWindowAddress;
    h->CsrWindowDataRegister = kWindowData;
    h->CsrWindowEnableBit = kWindowEnable;
    h->Operations.ReadMacRegister32 = ReadRegister32;
    h->Operations.WriteMacRegister32 = WriteRegister32;
    h->Operations.ReadMacRegister16 = ReadRegister16;
    h->Operations.WriteMacRegister16 = WriteRegister16;
    h->Operations.ReadMacRegister8 = ReadRegister8;
    h->Operations.WriteMacRegister8 = WriteRegister8;
    h->EepromInfo.SizeInWords = kEepromWords;
    h->Operations.ReadEeprom16 = ReadEeprom16;
    h->Operations.WriteEeprom16 = WriteEeprom16;
    // The flsw case also runs the serial description, so the part is found through the bit-banged
    // port; DescribeFlswFlash then replaces the flash slots.
    if (serial_flash || flsw_flash) DescribeSerialFlash(h);
    if (flsw_flash) DescribeFlswFlash(h);
    if (parallel_flash) DescribeParallelFlash(h);
    // Service slots come last and are added only for the groups a test turned on before opening.
    AddServiceSlots(h);
    return ADL_SUCCESS;
  }
  static void PreAccess(AdlAdapterHandle *) { ++calls["flash_pre_access"]; }
  static void PostAccess(AdlAdapterHandle *) { ++calls["flash_post_access"]; }
  // One register serves as both control and data: bit 0 clock, bit 1 chip select, bit 2 data out
  // and bit 3 data in, shifted down by 3.
  static void DescribeSerialFlash(AdlAdapterHandle *h) {
    AdlFlashInfo &info = h->FlashInfo;
    info.SpiControlRegister = kFlashPort;
    info.SpiDataRegister = kFlashPort;
    info.SpiClockMask = 1u << 0;
    info.SpiChipSelectMask = 1u << 1;
    info.SpiDataOutMask = 1u << 2;
    info.SpiDataInMask = 1u << 3;
    info.SpiDataInShift = 3;
    info.PreAccessHook = PreAccess;
    info.PostAccessHook = PostAccess;
    h->Operations.ReadFlash8 = _AdlSpiReadFlashByte;
    h->Operations.ReadFlash16 = _AdlSpiReadFlash16;
    h->Operations.ReadFlash32 = _AdlSpiReadFlash32;
    h->Operations.WriteFlash8 = _AdlSpiWriteFlash8;
    h->Operations.WriteFlash16 = _AdlSpiWriteFlash16;
    h->Operations.WriteFlash32 = _AdlSpiWriteFlash32;
    h->Operations.EraseEntireFlashImage = _AdlSpiEraseFlashChip;
    h->Operations.EraseFlashSector = _AdlGenericEraseFlashSector;
    h->Operations.WriteFlashImage = AdlGenericWriteFlashImage;
    h->Operations.WriteFlashRegion = AdlGenericWriteFlashRegion;
    // The module uses the whole part it finds.
    if (_AdlDetectSerialFlash(h) == ADL_SUCCESS) info.FlashSize = info.PhysicalFlashSize;
  }

  // Chip erase and whole-image write are left null, so writers must go by region and sector.
  static void DescribeFlswFlash(AdlAdapterHandle *h) {
    AdlFlashInfo &info = h->FlashInfo;
    info.FlswControlRegister = kFlswControl;
    info.FlswDataRegister = kFlswData;
    info.FlswCountRegister = kFlswCount;
    h->Operations.ReadFlash8 = _AdlFlswReadFlash8;
    h->Operations.ReadFlash16 = _AdlFlswReadFlash16;
    h->Operations.ReadFlash32 = _AdlFlswReadFlash32;
    h->Operations.WriteFlash8 = _AdlFlswWriteFlash8;
    h->Operations.WriteFlash16 = _AdlFlswWriteFlash16;
    h->Operations.WriteFlash32 = _AdlFlswWriteFlash32;
    h->Operations.EnableFlashWrites = _AdlEnableFlashWritesNoop;
    h->Operations.DisableFlashWrites = _AdlDisableFlashWritesNoop;
    h->Operations.EraseEntireFlashImage = nullptr;
    h->Operations.EraseFlashSector = AdlFlswEraseFlashRegion;
    h->Operations.ReadFlashImage = _AdlFlswReadFlashImage;
    h->Operations.WriteFlashImage = nullptr;
    h->Operations.WriteFlashRegion = _AdlFlswWriteFlashRegion;
  }
  // The window's size comes from the BAR itself (all ones written, the size bits read back).
  static constexpr uint32_t kFlashBarDword = 8, kBarAddressMask = ~0xFu, kCommandDword = 1, kMemoryDecode = 0x2;
  static void DescribeParallelFlash(AdlAdapterHandle *h) {
    AdlFlashInfo &info = h->FlashInfo;
    // Sized with memory decode off, as firmware does, so the all-ones address never decodes.
    uint32_t bar = 0, sizing = 0, command = 0;
    // Saves the command and BAR dwords, writes all ones, reads the size bits back, then restores
    // the BAR before the command, so decode comes back on only once the real address is in place.
    AdlReadPciConfig32(h->DeviceLocation, kCommandDword, &command);
    AdlWritePciConfig32(h->DeviceLocation, kCommandDword, command & ~kMemoryDecode);
    AdlReadPciConfig32(h->DeviceLocation, kFlashBarDword, &bar);
    AdlWritePciConfig32(h->DeviceLocation, kFlashBarDword, 0xFFFFFFFFu);
    AdlReadPciConfig32(h->DeviceLocation, kFlashBarDword, &sizing);
    AdlWritePciConfig32(h->DeviceLocation, kFlashBarDword, bar);
    AdlWritePciConfig32(h->DeviceLocation, kCommandDword, command);
    // A BAR with no address means no window, and the flash slots are left as they were.
    if ((bar & kBarAddressMask) == 0) return;
    info.FlashBarPhysicalAddress = bar & kBarAddressMask;
    // The window is used through its physical address as a pointer.
    info.FlashBarMapping = reinterpret_cast<void *>(static_cast<uintptr_t>(info.FlashBarPhysicalAddress));
    // The two's complement of the size bits gives the window size: sizing 0xFFF80000 gives
    // 0x80000, 512 KB.
    info.FlashSize = ~(sizing & kBarAddressMask) + 1;
    h->Operations.ReadFlash8 = _AdlReadFlashBar8;
    h->Operations.ReadFlash16 = _AdlReadFlashBar16;
    h->Operations.ReadFlash32 = _AdlReadFlashBar32;
    h->Operations.WriteFlash8 = _AdlWriteFlashBar8;
    h->Operations.WriteFlash16 = _AdlWriteFlashBar16;
    h->Operations.WriteFlash32 = _AdlWriteFlashBar32;
    h->Operations.EnableFlashWrites = _AdlEnableFlashWritesNoop;
    h->Operations.DisableFlashWrites = _AdlDisableFlashWritesNoop;
    h->Operations.EraseEntireFlashImage = _AdlGenericEraseFlash;
    h->Operations.EraseFlashSector = _AdlEraseFlashSectorUnsupported;
    h->Operations.WriteFlashImage = AdlGenericWriteFlashImage;
    uint32_t size = 0;
    uint16_t id = 0;
    // The size found by identifying the part then replaces the BAR size.
    _AdlGetFlashIdAndSize(h, &size, &id);
    info.FlashId = id;
    info.FlashSize = size;
  }

  // Register slots. The register space is 128 KB; the path follows InitFlags bits 0-1.
  static constexpr uint32_t kRegisterSpace = 0x20000;
  static constexpr uint16_t kIoBase = 0xE000, kIoData = 4;
  static constexpr uint32_t kWindowAddress = 0x26, kWindowData = 0x27, kWindowEnable = 0x80000000u;
  static AdlStatus IoFailure() { return AdlMakeStatus(3, 10, 0x8002, "IO Failure"); }
  static AdlStatus BadRegister() { return AdlMakeStatus(3, 10, 0x2006, "Invalid MAC register"); }
  // Bits 0-1 of InitFlags select the memory, I/O BAR or configuration-window path; other bits are
  // ignored.
  static uint32_t Path(const AdlAdapterHandle *h) { return h->InitFlags & ADL_INIT_REGISTER_PATH_MASK; }
  static AdlStatus ReadRegister32(AdlAdapterHandle *h, uint32_t offset, uint32_t *value) {
    // Offsets at or past 128 KB are refused before any path is tried.
    if (offset >= kRegisterSpace) return BadRegister();
    if (Path(h) == ADL_INIT_REGISTERS_BY_IO_BAR) {
      // Index-data pair: the offset goes to the base port and the value moves through the port 4
      // above it.
      if (!AdlWriteIoPort32(h, h->IoBase, offset)) return IoFailure();
      *value = AdlReadIoPort32(h, static_cast<uint16_t>(h->IoBase + kIoData));
      return ADL_SUCCESS;
    }
    if (Path(h) == ADL_INIT_REGISTERS_BY_WINDOW) {
      // The offset with the enable bit set goes to the window address register, the data register
      // then carries the value, and the first failing config access is returned.
      AdlStatus status = AdlWritePciConfig32(h->DeviceLocation, h->CsrWindowAddressRegister, offset | h->CsrWindowEnableBit);
      return status != ADL_SUCCESS ? status : AdlReadPciConfig32(h->DeviceLocation, h->CsrWindowDataRegister, value);
    }
    *value = AdlReadMemory32(h, h->RegisterBase + offset);
    return ADL_SUCCESS;
  }
  static AdlStatus WriteRegister32(AdlAdapterHandle *h, uint32_t offset, uint32_t value) {
    if (offset >= kRegisterSpace) return BadRegister();
    if (Path(h) == ADL_INIT_REGISTERS_BY_IO_BAR)
      return AdlWriteIoPort32(h, h->IoBase, offset) && AdlWriteIoPort32(h, static_cast<uint16_t>(h->IoBase + kIoData), value)
                 ? ADL_SUCCESS
                 : IoFailure();
    if (Path(h) == ADL_INIT_REGISTERS_BY_WINDOW) {
      AdlStatus status = AdlWritePciConfig32(h->DeviceLocation, h->CsrWindowAddressRegister, offset | h->CsrWindowEnableBit);
      return status != ADL_SUCCESS ? status : AdlWritePciConfig32(h->DeviceLocation, h->CsrWindowDataRegister, value);
    }
    return AdlWriteMemory32(h, h->RegisterBase + offset, value) ? ADL_SUCCESS : IoFailure();
  }
  static AdlStatus ReadRegister16(AdlAdapterHandle *h, uint32_t offset, uint16_t *value) {
    // The 16-bit and 8-bit slots always use the memory path, whatever InitFlags says.
    if (offset >= kRegisterSpace) return BadRegister();
    *value = AdlReadMemory16(h, h->RegisterBase + offset);
    return ADL_SUCCESS;
  }
  static AdlStatus WriteRegister16(AdlAdapterHandle *h, uint32_t offset, uint16_t value) {
    if (offset >= kRegisterSpace) return BadRegister();
    return AdlWriteMemory16(h, h->RegisterBase + offset, value) ? ADL_SUCCESS : IoFailure();
  }
  static AdlStatus ReadRegister8(AdlAdapterHandle *h, uint32_t offset, uint8_t *value) {
    if (offset >= kRegisterSpace) return BadRegister();
    *value = AdlReadMemory8(h, h->RegisterBase + offset);
    return ADL_SUCCESS;
  }
  static AdlStatus WriteRegister8(AdlAdapterHandle *h, uint32_t offset, uint8_t value) {
    if (offset >= kRegisterSpace) return BadRegister();
    return AdlWriteMemory8(h, h->RegisterBase + offset, value) ? ADL_SUCCESS : IoFailure();
  }

  // EEPROM word slots: start bit 0, done bit 1, word address from bit 2, data in bits 16-31;
  // done is polled up to kEepromPolls times, 5 microseconds apart, through the register slots.
  static constexpr uint32_t kEepromRead = 0x14, kEepromWrite = 0x102C;
  static constexpr uint32_t kEepromStart = 0x1, kEepromDone = 0x2, kEepromAddressShift = 2, kEepromDataShift = 16;
  static constexpr uint32_t kEepromPolls = 100000, kEepromPollUs = 5;
  static constexpr uint32_t kEepromWords = 256;
  // Up to 100000 polls 5 microseconds apart, about half a second, made through the 32-bit register
  // slot so the chosen path applies; a failing register read stops the poll at once.
  static AdlStatus PollEeprom(AdlAdapterHandle *h, uint32_t reg, uint32_t *value) {
    for (uint32_t i = 0; i < kEepromPolls; ++i) {
      AdlStatus status = h->Operations.ReadMacRegister32(h, reg, value);
      if (status != ADL_SUCCESS) return status;
      if (*value & kEepromDone) return ADL_SUCCESS;
      AdlOsDelayMicroseconds(kEepromPollUs);
    }
    // The timeout status depends on which register was polled.
    return reg == kEepromRead ? AdlMakeStatus(3, 10, 0x2029, "Failed to read EEPROM or EEPROM image.")
                              : AdlMakeStatus(3, 10, 0x200C, "EEPROM write failure");
  }
  static AdlStatus ReadEeprom16(AdlAdapterHandle *h, uint32_t word, uint16_t *value) {
    // Words at or past SizeInWords (256 here) are refused before any register access.
    if (word >= h->EepromInfo.SizeInWords) return AdlMakeStatus(3, 10, 0x200A, "EEPROM index is bad or out of range");
    // Word 3, for example, writes 3 << 2 | 1 = 0x0D to register 0x14; the data is then bits 16-31
    // of the value that showed done.
    AdlStatus status = h->Operations.WriteMacRegister32(h, kEepromRead, word << kEepromAddressShift | kEepromStart);
    uint32_t reg = 0;
    if (status == ADL_SUCCESS) status = PollEeprom(h, kEepromRead, &reg);
    if (status == ADL_SUCCESS) *value = static_cast<uint16_t>(reg >> kEepromDataShift);
    return status;
  }
  static AdlStatus WriteEeprom16(AdlAdapterHandle *h, uint32_t word, uint16_t value) {
    if (word >= h->EepromInfo.SizeInWords) return AdlMakeStatus(3, 10, 0x200A, "EEPROM index is bad or out of range");
    uint32_t reg = 0;
    // Waits for done first, so a write is never started while the previous one is still running.
    AdlStatus status = PollEeprom(h, kEepromWrite, &reg);
    if (status == ADL_SUCCESS)
      status = h->Operations.WriteMacRegister32(
          h, kEepromWrite, uint32_t{value} << kEepromDataShift | word << kEepromAddressShift | kEepromStart);
    // The second poll waits for this write to finish.
    return status == ADL_SUCCESS ? PollEeprom(h, kEepromWrite, &reg) : status;
  }
  // OTP, link-mode, media-type and verify slots, each group off until a test turns it on. The OTP
  // is an array whose bits a write can only set, one lock byte per lock span; its primitives note
  // the offsets they are called with, and the unit at otp.failing_offset answers an I/O failure.
  static inline TestOtp otp;
  // Read by AddServiceSlots while the adapter opens, so a test must set them before opening.
  static inline bool link_mode_slots = false, media_type_slot = false, verify_slots = false;
  static inline uint32_t link_mode = 0, media_type = 0;
  static inline std::vector<uint32_t> supported_modes, link_modes_set;
  static inline AdlStatus verify_start_answer = ADL_SUCCESS;
  static void ResetServiceSlots() {
    otp = TestOtp();
    link_mode_slots = media_type_slot = verify_slots = false;
    link_mode = media_type = 0;
    supported_modes.clear();
    link_modes_set.clear();
    verify_start_answer = ADL_SUCCESS;
  }
  // Bytes in the OTP: unit size times number of units.
  static uint32_t OtpBytes() { return uint32_t{otp.info.AccessUnitSizeInBytes} * otp.info.SizeInAccessUnits; }
  // Bytes covered by one lock byte: unit size times units per lock bit.
  static uint32_t OtpSpan() { return uint32_t{otp.info.AccessUnitSizeInBytes} * otp.info.AccessUnitsPerLockBit; }
  static AdlStatus OtpUnit(uint32_t offset) {
    // A whole 4-byte unit must fit both the declared size and the backing array.
    if (offset + 4 > OtpBytes() || offset + 4 > kTestOtpMaxBytes) return BadRegister();
    return offset == otp.failing_offset ? IoFailure() : ADL_SUCCESS;
  }
  static AdlStatus OtpAvailable(AdlAdapterHandle *, uint8_t *value) {
    *value = otp.available;
    return ADL_SUCCESS;
  }
  static AdlStatus OtpRead32(AdlAdapterHandle *, uint32_t offset, uint32_t *value) {
    AdlStatus status = OtpUnit(offset);
    if (status == ADL_SUCCESS) std::memcpy(value, otp.bytes + offset, 4);
    return status;
  }
  static AdlStatus OtpWrite32(AdlAdapterHandle *, uint32_t offset, uint32_t value) {
    AdlStatus status = OtpUnit(offset);
    if (status != ADL_SUCCESS) return status;
    otp.unit_writes.push_back(offset);
    // Bits can only be set: the value is ORed in byte by byte, low byte first.
    for (uint32_t b = 0; b < 4; ++b) otp.bytes[offset + b] |= static_cast<uint8_t>(value >> (8 * b));
    return ADL_SUCCESS;
  }
  static AdlStatus OtpGetLock(AdlAdapterHandle *, uint32_t offset, uint8_t *value) {
    otp.lock_reads.push_back(offset);
    *value = otp.locks[offset / OtpSpan()];
    return ADL_SUCCESS;
  }
  static AdlStatus OtpSetLock(AdlAdapterHandle *, uint32_t offset, uint8_t value) {
    otp.lock_writes.push_back(offset);
    // Any nonzero value locks the span and zero changes nothing, so a lock is never cleared.
    if (value != 0) otp.locks[offset / OtpSpan()] = 1;
    return ADL_SUCCESS;
  }
  static uint32_t GetLinkMode(AdlAdapterHandle *) { return link_mode; }
  static AdlStatus SetLinkMode(AdlAdapterHandle *, uint32_t code) {
    link_modes_set.push_back(code);
    link_mode = code;
    return ADL_SUCCESS;
  }
  // Count: in the list's room; out the number of modes, of which the room's worth are copied.
  static AdlStatus GetSupportedLinkModes(AdlAdapterHandle *, uint32_t *codes, uint32_t *count) {
    const uint32_t room = *count;
    *count = static_cast<uint32_t>(supported_modes.size());
    // Copies no more than the room given, while count reports the full number.
    for (uint32_t i = 0; i < room && i < *count; ++i) codes[i] = supported_modes[i];
    return ADL_SUCCESS;
  }
  static uint32_t GetMediaType(AdlAdapterHandle *) { return media_type; }
  static AdlStatus VerifyStart(AdlAdapterHandle *, uint32_t *offset) {
    *offset = 0;
    return verify_start_answer;
  }
  static void AddServiceSlots(AdlAdapterHandle *h) {
    AdlAdapterOperations &ops = h->Operations;
    if (otp.slots) {
      // The handle's OTP description is copied from otp.info as it stands when the adapter opens.
      h->OtpInfo = otp.info;
      ops.IsOtpAvailable = OtpAvailable;
      ops.ReadOtp32 = OtpRead32;
      ops.WriteOtp32 = OtpWrite32;
      ops.GetOtpLockBit = OtpGetLock;
      ops.SetOtpLockBit = OtpSetLock;
      // The higher-level OTP slots are the library's generic routines, built on the primitives
      // above.
      ops.GetOtpSize = _AdlGetOtpSize;
      ops.ReadOtp = _AdlReadOtp;
      ops.WriteOtp = _AdlWriteOtp;
      ops.GetAvailableOtpSize = _AdlGetAvailableOtpSize;
    }
    if (link_mode_slots) {
      ops.GetLinkMode = GetLinkMode;
      ops.SetLinkMode = SetLinkMode;
      ops.GetSupportedLinkModes = GetSupportedLinkModes;
    }
    if (media_type_slot) ops.GetMediaType = GetMediaType;
    if (verify_slots) {
      // Flash verification uses the library's generic routine with this module's start offset.
      ops.VerifyFlash = _AdlGenericVerifyFlash;
      ops.GetFlashVerifyStartOffset = VerifyStart;
    }
  }
  // The remaining entry points are minimal: no name, always present, slot 7's signature and a hook
  // that does nothing.
  static AdlStatus GetName(AdlDeviceLocation, char *, uint32_t *) { return AdlNotImplemented(); }
  static bool IsPresent() { return true; }
  static uint32_t Signature() { return AdlModuleSignatureTable[7]; }
  static uint32_t Hook(void *, uint64_t) { return 0; }
  static AdlStatus VirtualInfo(AdlDeviceLocation, ADL_DEVICE *) { return ADL_SUCCESS; }
  static AdlModuleEntryPoints Entries() {
    // Listed in the order of the AdlModuleEntryPoints fields.
    return {IsDeviceSupported, Initialize, GetName, IsPresent, Signature, Hook, VirtualInfo};
  }
};

class AdapterBoard {
 public:
  // ini: board.ini text; with_test_module puts the test module into slot 7; without trace_file
  // the adapter traces are not caught (the named log would end the second log, "DEZUD.LOG").
  explicit AdapterBoard(const std::string &ini, bool with_test_module = false, bool trace_file = true) {
    // The directory name carries the process id and a per-process counter, so boards in one run or
    // in parallel runs never share one.
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-adapter-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(dir_);
    // board.ini is written before Load reads the directory.
    std::ofstream(dir_ / "board.ini") << ini;
    // Globals are cleared before slot 7 is saved, and the slot is saved before it is replaced, so
    // the destructor can put it back.
    ResetAdapterGlobals();
    saved_slot_ = AdlModuleTable[7];
    // The test module's switches are static and shared by every board, so each board starts them
    // from defaults.
    TestModule::calls.clear();
    TestModule::reset_answer = ADL_SUCCESS;
    TestModule::init_answer = ADL_SUCCESS;
    TestModule::serial_flash = false;
    TestModule::parallel_flash = false;
    TestModule::flsw_flash = false;
    TestModule::ResetServiceSlots();
    if (with_test_module) AdlModuleTable[7] = TestModule::Entries();
    std::string error;
    // PowerOn runs only if Load succeeded; either failure leaves its text in error_.
    ok_ = board.Load(dir_.string(), &error) && board.PowerOn(&error);
    error_ = error;
    // On failure the platform layer is not started and no trace is set up.
    if (!ok_) return;
    // The platform layer starts with the simulated firmware's image handle and system table.
    ok_ = AdlOsInitialize(board.firmware().ImageHandle(), board.firmware().SystemTable()) == ADL_SUCCESS;
    log_ = (dir_ / "trace.log").string();
    AdlDebugSetMask(kTraceMask);
    if (trace_file) AdlDebugOpenLogFile(log_.c_str());
  }
  ~AdapterBoard() {
    // Teardown runs in reverse: the log closes, tracing stops, the platform layer stops only if it
    // started, slot 7 and the flash switches are put back, globals are cleared and the directory
    // is removed.
    AdlDebugCloseLogFile();
    AdlDebugSetMask(0);
    if (ok_) AdlOsDeinitialize();
    AdlModuleTable[7] = saved_slot_;
    TestModule::serial_flash = false;
    TestModule::parallel_flash = false;
    TestModule::flsw_flash = false;
    ResetAdapterGlobals();
    std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }

  std::string TakeTrace() {
    // Closing flushes the log; the file is then read, deleted and opened afresh, so each call
    // returns only what was written since the previous one.
    AdlDebugCloseLogFile();
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(log_);
    AdlDebugOpenLogFile(log_.c_str());
    return text;
  }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  // The register file of a simulated controller's function.
  sim::NicRegisterFile &Registers(uint8_t bus, uint8_t device, uint8_t function) {
    return static_cast<sim::NicFunction *>(board.machine().FindPciFunction({0, bus, device, function}))->registers();
  }
  // The counters as the board writes them after a run.
  std::string LastRun() {
    // The board writes last-run.txt into its directory, which is then read back whole.
    board.WriteLastRun();
    std::ifstream in(dir_ / "last-run.txt");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  sim::Board board;

 private:
  // Shared by all boards in the process.
  static inline int serial_ = 0;
  std::filesystem::path dir_;
  std::string log_, error_;
  bool ok_ = false;
  // Slot 7 as it was before this board, restored by the destructor.
  AdlModuleEntryPoints saved_slot_{};
};

inline AdlDeviceLocation At(uint8_t bus, uint8_t device, uint8_t function) {
  AdlDeviceLocation location = {};
  // Segment 0; only bus, device and function vary.
  location.LocationWord = ADL_LOCATION_WORD(0, bus, device, function);
  return location;
}

inline size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  // The search resumes after each match, so matches never overlap: "aa" occurs twice in "aaaa".
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// A board with only a flash section and no controller.
inline const char kSmallFlash[] = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n";
// A controller with its own vendor and device IDs, which the test module's Check does not claim.
inline const char kSwitchBoard[] =
    "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
    "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x15A4\n"
    "[firmware]\nnetwork_drivers = 2\n";
// A controller with two functions and no IDs set, so it keeps the default IDs the test module
// claims.
inline const char kPlainNicBoard[] =
    "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
    "[nic0]\npresent = 1\nfunctions = 2\n"
    "[firmware]\nnetwork_drivers = 2\n";

}  // namespace adapter_test
