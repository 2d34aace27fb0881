// Flash access through the controllers' software-sequencing registers: the host writes a byte
// count, then a command with a 24-bit flash address, moves the cycle's data through a data
// register and polls the command register until the cycle is done. Single transfers of 1 to 4
// bytes, sector erase of a region, chunked reads and writes, the whole-flash read and the region
// write. The three register offsets come from the handle's flash record.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// Control register.
#define ADL_FLSW_ADDRESS_MASK 0x00FFFFFFu
#define ADL_FLSW_COMMAND_MASK 0x0F000000u
#define ADL_FLSW_COMMAND_READ 0x00000000u
#define ADL_FLSW_COMMAND_WRITE 0x01000000u
#define ADL_FLSW_COMMAND_ERASE 0x02000000u
#define ADL_FLSW_ACCEPTED 0x10000000u
#define ADL_FLSW_RUNNING 0x20000000u
#define ADL_FLSW_DONE 0x40000000u
#define ADL_FLSW_FLAG 0x80000000u
#define ADL_FLSW_MAX_COUNT 4095u
#define ADL_FLSW_SECTOR_SIZE 0x1000u

#define ADL_ERROR_NOT_ENOUGH_SPACE 0x0002
#define ADL_DEBUG_MASK_FLSW_FAILURE 0x880000u

AdlStatus _AdlFlswWaitForDone(AdlAdapterHandle *Handle, uint8_t *Flag);
AdlStatus _AdlFlswIssueCommand(AdlAdapterHandle *Handle, uint32_t Command, uint32_t Address);
AdlStatus _AdlFlswSetByteCount(AdlAdapterHandle *Handle, uint32_t Count);
AdlStatus _AdlFlswWriteBytes(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Count, uint32_t Value);
AdlStatus _AdlFlswReadBytes(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Count, uint32_t *Value);

AdlStatus _AdlFlswWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);
AdlStatus _AdlFlswWriteFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus _AdlFlswWriteFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlFlswReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlFlswReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus _AdlFlswReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);

AdlStatus AdlFlswEraseFlashRegion(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Size);
AdlStatus _AdlFlswReadFlashData(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length, void *Buffer,
                                AdlFlashPercentCallback Progress);
AdlStatus _AdlFlswReadFlashImage(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Size, AdlFlashPercentCallback Progress);
AdlStatus _AdlFlswWriteFlashData(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length, const void *Data,
                                 AdlFlashPercentCallback Progress);
AdlStatus _AdlFlswWriteFlashRegion(AdlAdapterHandle *Handle, void *Data, uint32_t Length, uint32_t Offset,
                                   AdlFlashPercentCallback Progress);
