// The guards opened before the tool writes or erases flash: the chipset's BIOS space write
// protection, and the engine, which owns its flash region and is disabled before it is touched.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// The BIOS control register: register 0xDC of the SPI controller function (bus 0, device 31, function 5).
constexpr uint8_t kBiosControlRegister = 0xDC;
constexpr uint32_t kBiosWriteEnable = 1u << 0;
constexpr uint32_t kBiosLockEnable = 1u << 1;

ToolStatus DisableBiosWriteProtect();
// Nonzero when a write range without a region option reaches the BIOS region.
int CheckBiosOverlap();
ToolStatus DisableQxIfOverlap(uint32_t StartAddress, uint32_t Length);

// End of manufacturing: locks the descriptor's region access and ends with a global reset.
ToolStatus CloseManufacturing();

// Physical address of a register of bus 0, device 31, function 5 in the PCI Express configuration
// window the host bridge places; 62 when the window cannot be used.
ToolStatus SpiFunctionWindowAddress(uint32_t Register, uint64_t *Address);
