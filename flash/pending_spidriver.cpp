// Placeholder until the SPI driver and its read path land; that work replaces this file.
#include "flash/flash_dump.h"
#include "flash/part_file.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"

uint32_t DescriptorValid = 0;
uint32_t g_TotalFlashMemorySize = 0;
uint32_t g_AvailableSpiMemory = 0;

ToolStatus SpiControllerInit(uint32_t, uint32_t) { return 45; }
ToolStatus SpiRead(uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t) { return 320; }
ToolStatus LoadFlashPartFile(const char *) { return 45; }
void FreeFlashPartList() {}
ToolStatus SpiGetRegionLocation(uint32_t, uint32_t *, uint32_t *) { return 45; }
ToolStatus DumpFlashToFile(const char *, uint32_t, uint32_t) { return 45; }
ToolStatus DisplayImageInfo() { return 45; }
ToolStatus BlankCheckFlash() { return 45; }
ToolStatus ListSupportedParts() { return 45; }
