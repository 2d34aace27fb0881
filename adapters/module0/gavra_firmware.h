// The gigabit module's thermal checks, manageability-firmware version texts, firmware load and
// status of the flash-less family, the silicon information decoded from the identification fuses
// (gavra_firmware.cpp), and the two host-interface command senders no slot uses yet.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

struct AdlAdapterHandle;

// Thermal registers: the status, and three threshold registers whose low byte is the
// temperature and whose bit 24 enables the matching status bit.
#define ADL_GAVRA_THERMAL_STATUS 0x8110u
#define ADL_GAVRA_THERMAL_THRESHOLD_MAX 0x8104u      // status bit 29
#define ADL_GAVRA_THERMAL_THRESHOLD_MIDDLE 0x8108u   // status bit 21
#define ADL_GAVRA_THERMAL_THRESHOLD_CAUTION 0x810Cu  // status bit 13
#define ADL_GAVRA_THERMAL_CRITICAL 0x00000001u
#define ADL_GAVRA_THERMAL_HIGH 0x00000002u
#define ADL_GAVRA_THERMAL_CAUTION_REACHED 0x00002000u
#define ADL_GAVRA_THERMAL_MIDDLE_REACHED 0x00200000u
#define ADL_GAVRA_THERMAL_MAX_REACHED 0x20000000u
#define ADL_GAVRA_THERMAL_THRESHOLD_ENABLE 0x01000000u

// What GetThermalSensorStatus stores.
#define ADL_GAVRA_SENSOR_NORMAL 0u
#define ADL_GAVRA_SENSOR_HIGH 1u
#define ADL_GAVRA_SENSOR_CRITICAL 2u
#define ADL_GAVRA_SENSOR_THRESHOLD 3u
#define ADL_GAVRA_SENSOR_NOT_COPPER 4u

// The firmware status register of the flash-less family and its valid bit.
#define ADL_GAVRA_FIRMWARE_SEMAPHORE 0x5B54u
#define ADL_GAVRA_FIRMWARE_VALID 0x00008000u
// What GetFirmwareStatus stores.
#define ADL_GAVRA_FIRMWARE_IS_VALID 0u
#define ADL_GAVRA_FIRMWARE_CORRUPTED 1u

// The identification fuses, low and high dword.
#define ADL_GAVRA_SILICON_FUSES_LOW 0x5B7Cu
#define ADL_GAVRA_SILICON_FUSES_HIGH 0x5B80u

// Host-interface commands: the buffer is this long, its checksum in byte 3.
#define ADL_GAVRA_HOST_COMMAND_BYTES 256u
#define ADL_GAVRA_HOST_COMMAND_HEADER 4u
#define ADL_GAVRA_HOST_COMMAND_FIRST 0x00u
#define ADL_GAVRA_HOST_COMMAND_SECOND 0x2Fu

#define ADL_GAVRA_ERROR_HOST_INTERFACE 0x201C

AdlStatus _AdlGavraCheckOverheating(AdlAdapterHandle *Handle, uint8_t *Overheating);
AdlStatus _AdlGavraGetThermalSensorStatus(AdlAdapterHandle *Handle, uint32_t *Status);
AdlStatus _AdlgvboReadThermalData(AdlAdapterHandle *Handle, void *Buffer);
// Text: at most ADL_GAVRA_VERSION_TEXT_CHARACTERS wide characters with the terminator.
AdlStatus _AdlGavraGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus _AdlgvxaGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus _AdlgvxaLoadFirmware(AdlAdapterHandle *Handle, void *Image, uint32_t Size);
AdlStatus _AdlgvxaGetFirmwareStatus(AdlAdapterHandle *Handle, uint32_t *Status);
// Record: an AdlSiliconInfo (src/device_services.h).
AdlStatus _AdlGavraGetSiliconInfo(AdlAdapterHandle *Handle, void *Record);

AdlStatus _AdlGavraSendHostInterfaceCommand(AdlAdapterHandle *Handle, uint8_t Code);
// The first command's failure as an adapter status; the second's controller-code result as is.
AdlStatus _AdlGavraSendHostInterfaceCommandPair(AdlAdapterHandle *Handle);
uint8_t _AdlGavraHostInterfaceChecksum(const uint8_t *Bytes, uint32_t Length);
