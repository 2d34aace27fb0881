// Tables the platform firmware leaves in low physical memory: the ACPI root pointer and root
// table with the "MCFG" and "ASF!" tables they list, the SMBIOS entry point, the PCI interrupt
// routing table "$PIR" and the iSCSI boot firmware table.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "platform/pci_location.h"

#define ADL_LEGACY_SCAN_START 0xE0000ull
#define ADL_LEGACY_SCAN_LENGTH 0x20000u
#define ADL_SMBIOS_ENTRY_POINT_SIZE 31u
#define ADL_PIR_HEADER_SIZE 32u
#define ADL_IBFT_COPY_SIZE 470u
#define ADL_DEBUG_MASK_ISCSI 0x200u

// The PCI Express window base, found once per run.
extern uint32_t AdlMcfgBaseAddress;
extern bool AdlMcfgBaseFound;

uint64_t AdlFindRsdp(uint64_t Start);
uint32_t _AdlFindMcfgBaseAddress(uint64_t Start);
AdlStatus AdlGetPciExpressConfigAddress(const AdlDeviceLocation *Location, uint32_t *Address);
AdlStatus AdlIsMcfgTablePresent(void);
uint64_t _AdlFindAsfTable(uint32_t *Length, uint64_t Start);
AdlStatus AdlIsAsfTablePresent(void);

uint64_t AdlFindSmbiosEntryPoint(void);
AdlStatus AdlGetSmbiosTable(uint8_t *EntryPoint, void *Buffer, uint32_t *Length);

uint64_t _AdlFindPirTable(uint64_t MappedStart);
AdlStatus AdlGetPciIrqRoutingTable(void *Buffer, uint32_t *Length);

uint64_t AdlFindIscsiBootTable(void);
uint64_t _AdlFindIscsiBootTableInChunk(uint64_t ChunkAddress, uint32_t ChunkSize);
bool AdlIsIscsiBootAdapter(const uint32_t *LocationWord);

uint32_t _AdlReadDword(uint64_t Address);
