/*
 * Maps the tool's PCI configuration and physical memory requests onto the platform layer's AdlOs
 * calls. A device address arrives either as bus, device, function and register, or as a packed
 * dword with an enable bit 31, bus in bits 16-23, device in 11-15, function in 8-10 and register
 * in 2-7. The packed form is split into an AdlDeviceLocation plus a dword index before each
 * platform call. GetSpiBar and ReadGbeBar1Dword use these reads to fetch base addresses of
 * specific functions.
 */
#include "runtime/pci_physical.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "runtime/texts.h"
#include "uefi/cpu.h"

namespace {

constexpr ToolStatus kCouldNotAccessPciDevice = 62;
constexpr ToolStatus kGbeNotFound = 60;
constexpr uint32_t kEnableBit = 0x80000000;

// The tool builds plain locations on segment 0: everything zero but the location word.
AdlDeviceLocation MakeLocation(uint32_t Bus, uint32_t Device, uint32_t Function) {
  AdlDeviceLocation location;
  std::memset(&location, 0, sizeof(location));
  // Bus in bits 0-7, device in 8-12, function in 13-15; bus 0, device 22, function 0 gives 0x1600.
  location.LocationWord = (Bus & 0xFF) | (Device & 0x1F) << 8 | (Function & 0x7) << 13;
  return location;
}

uint32_t Pack(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register) {
  // The low two register bits are dropped to keep dword alignment; (0, 22, 0, 0x40) packs to
  // 0x8000B040.
  return kEnableBit | static_cast<uint32_t>(Bus) << 16 | static_cast<uint32_t>(Device) << 11 |
         static_cast<uint32_t>(Function) << 8 | (Register & 0xFCu);
}

AdlDeviceLocation PackedToLocation(uint32_t Packed) {
  return MakeLocation((Packed >> 16) & 0xFF, (Packed >> 11) & 0x1F, (Packed >> 8) & 0x7);
}

// Bits 2-7 give the dword index 0-63; 0x8000B040 gives 16.
uint32_t PackedDwordIndex(uint32_t Packed) { return (Packed >> 2) & 0x3F; }

}  // namespace

ToolStatus ReadPciConfigDwordPacked(uint32_t PackedAddress, uint32_t *Value) {
  return static_cast<ToolStatus>(
      AdlOsReadPciConfig32(PackedToLocation(PackedAddress), PackedDwordIndex(PackedAddress), Value));
}

ToolStatus WritePciConfigDwordPacked(uint32_t PackedAddress, uint32_t Value) {
  return static_cast<ToolStatus>(
      AdlOsWritePciConfig32(PackedToLocation(PackedAddress), PackedDwordIndex(PackedAddress), Value));
}

ToolStatus ReadPciConfig32(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t *Value) {
  return ReadPciConfigDwordPacked(Pack(Bus, Device, Function, Register), Value);
}

ToolStatus WritePciConfig32(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t Value) {
  // Builds the location directly rather than through Pack; Register >> 2 is the dword index.
  return static_cast<ToolStatus>(AdlOsWritePciConfig32(MakeLocation(Bus, Device, Function), Register >> 2, Value));
}

ToolStatus ReadPciConfigSpace(uint8_t Bus, uint8_t Device, uint8_t Function, uint32_t Buffer[64]) {
  for (uint32_t index = 0; index < 64; ++index) {
    // Stops at the first failing dword, leaving the rest of Buffer as the caller left it.
    ToolStatus status = ReadPciConfig32(Bus, Device, Function, static_cast<uint8_t>(index * 4), &Buffer[index]);
    if (status != 0) return status;
  }
  return 0;
}

uint32_t FindPciBusOfDevice(uint16_t VendorId, uint16_t DeviceId) {
  // Matches the whole first dword: vendor 0x8086 with device 0x1234 is 0x12348086.
  uint32_t wanted = static_cast<uint32_t>(DeviceId) << 16 | VendorId;
  // Scans buses 0-63 at device 0, function 0 only, and returns the packed address with the enable
  // bit, so a match on bus 0 is 0x80000000 and 0 means nothing found.
  for (uint32_t bus = 0; bus < 64; ++bus) {
    uint32_t packed = kEnableBit | bus << 16;
    uint32_t value = 0;
    if (ReadPciConfigDwordPacked(packed, &value) == 0 && value == wanted) return packed;
  }
  return 0;
}

const char *GetPlatformStatusText(uint32_t Status) { return AdlGetStatusText(Status); }

ToolStatus GetSpiBar(uint32_t *SpiBar) {
  if (SpiBar == nullptr) return 3;
  uint32_t candidate = 0;
  if (GetPlatformCode() == 15) {
    // The newest chipsets show the SPI function in configuration space directly; a read that
    // fails leaves no usable base and ends below as "cannot access".
    ReadPciConfig32(0, 31, 5, 0x10, &candidate);
  } else {
    // Elsewhere the SPI function answers only through the PCI Express configuration window,
    // which the host bridge's register 0x60/0x64 places.
    uint32_t low = 0;
    uint32_t high = 0;
    ToolStatus status = ReadPciConfig32(0, 0, 0, 0x60, &low);
    status |= ReadPciConfig32(0, 0, 0, 0x64, &high);
    // Any of bits 0-6 set in the high half is reported with both halves and refused before the
    // read status is checked.
    if ((high & 0x7F) != 0) {
      PrintWithLevel(kPrintVerbose, GetMessageText(105), high, low);
      return kCouldNotAccessPciDevice;
    }
    if (status != 0) return status;
    static const uint32_t kBaseMask[3] = {0xF0000000, 0xF8000000, 0xFC000000};
    // Bits 1-2 of the low half pick the base mask; low 0xE0000001 gives code 0, base 0xE0000000,
    // address 0xE00FD010. Code 3 has no mask and is refused.
    uint32_t length_code = (low >> 1) & 0x3;
    if (length_code == 3) return kCouldNotAccessPciDevice;
    // Bus 0, device 31, function 5, register 0x10 inside the window.
    uint64_t address = static_cast<uint64_t>(low & kBaseMask[length_code]) + 0xFD010;
    status = ReadPhysicalMemory32(address, 1, &candidate);
    if (status != 0) return status;
  }
  // A base of 0 or all ones is treated as no usable base, whichever path produced it.
  if (candidate == 0 || candidate == 0xFFFFFFFF) return kCouldNotAccessPciDevice;
  *SpiBar = candidate;
  return 0;
}

ToolStatus ReadGbeBar1Dword(uint32_t *Value) {
  if (Value == nullptr) return 3;
  uint32_t ids = 0;
  ReadPciConfigDwordPacked(Pack(0, 25, 0, 0), &ids);
  // Only the vendor ID of bus 0, device 25, function 0 is checked; on a mismatch Value is zeroed
  // and kGbeNotFound returned.
  if ((ids & 0xFFFF) != 0x8086) {
    *Value = 0;
    return kGbeNotFound;
  }
  uint32_t bar1 = 0;
  ReadPciConfigDwordPacked(Pack(0, 25, 0, 0x14), &bar1);
  // The low 12 bits of the base register are cleared before the memory read; 0xFE123004 reads at
  // 0xFE123000.
  ReadPhysicalMemory32(bar1 & ~0xFFFu, 1, Value);
  return 0;
}
