// Helpers several adapter modules share without owning them: the register read of the
// controller code, configuration access by handle, the register window in configuration space,
// paged PHY access, MSI and MSI-X discovery, the virtual-function MAC address rule, the IPsec and
// offload defaults, and the API calls whose answers differ from the common rule.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// Capability IDs looked for in a configuration copy.
#define ADL_PCI_CAPABILITY_MSI 0x05u
#define ADL_PCI_CAPABILITY_MSIX 0x11u
// MSI-X table register: BAR indicator in bits 0-2, the table offset above them.
#define ADL_MSIX_TABLE_REGISTER_OFFSET 4u
#define ADL_MSIX_BIR_MASK 0x7u
// Dword index of BAR 0; a BAR keeps four flag bits, its type in bits 1-2 (non-zero: 64-bit).
#define ADL_PCI_BAR0_DWORD 4u
#define ADL_PCI_BAR_FLAG_MASK 0xFu
#define ADL_PCI_BAR_TYPE_MASK 0x6u

// PHY register numbers of a paged PHY: the page above five bits of register.
#define ADL_PHY_PAGE_SHIFT 5u
#define ADL_PHY_REGISTER_MASK 0x1Fu

// A virtual function's address: the parent's with its number added to byte 2.
#define ADL_MAX_VIRTUAL_FUNCTION_NUMBER 254u
#define ADL_VF_MAC_BYTE 2u
#define ADL_MAC_ADDRESS_SIZE 6u

// The placeholder security association of the default table.
#define ADL_IPSEC_PLACEHOLDER_SALT 0x12345678u
#define ADL_IPSEC_SA_KEY_VARIABLE "ZR_IPSEC_SA_KEY"
#define ADL_IPSEC_SA_KEY_DIGITS (2 * ADL_IPSEC_KEY_SIZE)

// What _AdlGetCurrentIpsecSa answers when there is no current association to copy.
#define ADL_NO_IPSEC_SA 0xFFFFFFFFu

#define ADL_DEFAULT_OFFLOAD_PARAMETER 560u

#define ADL_DEBUG_MASK_FIRMWARE_LOAD_FAILED 0x810000u

uint32_t AdlReadRegister32Value(AdlAdapterHandle *Handle, uint32_t Offset);
uint64_t AdlReadRegister64Value(AdlAdapterHandle *Handle, uint32_t Offset);
uint16_t AdlReadPciConfig16ByHandle(AdlAdapterHandle *Handle, uint32_t ByteOffset);
AdlStatus AdlWritePciConfig16ByHandle(AdlAdapterHandle *Handle, uint32_t ByteOffset, uint16_t Value);
AdlStatus _AdlReadCsrThroughPciIo(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlWriteCsrThroughPciIo(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);

AdlStatus AdlReadPhyRegisterPaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value);
AdlStatus AdlWritePhyRegisterPaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value);

AdlStatus _AdlGenericGetMsiInfo(AdlAdapterHandle *Handle, uint32_t *CapabilityOffset, uint8_t *Present);
AdlStatus _AdlGenericGetMsixInfo(AdlAdapterHandle *Handle, uint32_t *VectorMask, uint64_t *TableAddress,
                                 uint32_t *TableOffset, uint32_t *CapabilityOffset, uint8_t *Present);

uint32_t _AdlGenerateVfMacAddress(const uint8_t *ParentAddress, uint32_t Number, uint8_t *Address);

// The key of the placeholder association: "ZR_IPSEC_SA_KEY" when it holds 32 hexadecimal digits,
// else the built-in test pattern. Never printed.
void _AdlGetIpsecPlaceholderKey(uint8_t Key[ADL_IPSEC_KEY_SIZE]);
AdlStatus _AdlInitializeIpsecSaTable(AdlAdapterHandle *Handle);
uint32_t _AdlGetCurrentIpsecSa(AdlAdapterHandle *Handle, AdlIpsecSaEntry *Entry);
AdlStatus _AdlSetCurrentIpsecSa(AdlAdapterHandle *Handle, uint8_t Index, uint8_t Flag);
// The advanced context descriptor of a frame the current association protects, as both adapter
// families build it: IPv4 and TCP bits, the header lengths, the association's index (never its
// key), the trailer length and the ESP and encryption bits of its mode; the data descriptor asks
// for IPsec.
void _AdlBuildIpsecContext(AdlAdapterHandle *Handle, const AdlOffloadDescriptorParameters &P, uint32_t *Data,
                           uint32_t *Context);
AdlStatus _AdlInitializeOffloadParameter(AdlAdapterHandle *Handle);
void AdlStringToUpper(char *Text);

uint8_t AdlDecodePhyPageSelect(AdlAdapterHandle *Handle, uint16_t Register, uint16_t *Value);
uint32_t AdlGetFreeIpsecSaIndex(AdlAdapterHandle *Handle);
AdlStatus AdlGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlSetInterruptThrottle(AdlAdapterHandle *Handle, uint32_t Vector, uint32_t Interval);
AdlStatus AdlGetVirtualizationLimits(AdlAdapterHandle *Handle, uint32_t *Value, uint32_t *Value2);
AdlStatus AdlSetRss(AdlAdapterHandle *Handle, uint8_t Enable);
uint32_t AdlGetRssQueueForHash(AdlAdapterHandle *Handle, uint32_t Hash);
AdlStatus AdlSetPacketBufferEcc(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlLoadFirmware(AdlAdapterHandle *Handle, void *Image, uint32_t Size);
AdlStatus AdlGetOffloadSettings(AdlAdapterHandle *Handle, AdlOffloadSettings *Settings);
