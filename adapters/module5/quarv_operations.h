// The 40 GbE module's operations beyond the life cycle: PHY registers over the controller's MDIO
// master (clause 22 or 45 by PHY type), alternate RAM, the link (reset with new settings, state,
// settings, change detection, speeds, physical layers, media), offloads and time
// synchronisation, wake-up and FCoE registers, the host-memory-cache page reader, and the
// statistics, VLAN-tagging and promiscuous-mode slots of the transmit/receive file.
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_i.h"

// MDIO master: one command and one data register per MDIO port.
#define ADL_QUARV_REG_MDIO_COMMAND 0x8818Cu
#define ADL_QUARV_REG_MDIO_DATA 0x8819Cu
#define ADL_QUARV_MDIO_BUSY 0x40000000u
// The clause-22 read and write words differ only in bits 26 and 27 (0x58000000 against
// 0x54000000), and the clause-45 read and write words only in bit 27 (0x4C000000 against
// 0x44000000).
#define ADL_QUARV_MDIO_CLAUSE22_READ 0x58000000u
#define ADL_QUARV_MDIO_CLAUSE22_WRITE 0x54000000u
#define ADL_QUARV_MDIO_CLAUSE45_ADDRESS 0x40000000u
#define ADL_QUARV_MDIO_CLAUSE45_READ 0x4C000000u
#define ADL_QUARV_MDIO_CLAUSE45_WRITE 0x44000000u
#define ADL_QUARV_MDIO_REGISTER_SHIFT 16u
#define ADL_QUARV_MDIO_PORT_SHIFT 21u
#define ADL_QUARV_MDIO_READ_SHIFT 16u
#define ADL_QUARV_MDIO_ADDRESS_MASK 0xFFFFu
#define ADL_QUARV_MDIO_LAST_PORT 3u
#define ADL_QUARV_MDIO_FIELD_LIMIT 32u  // register and device addresses are 5-bit fields
#define ADL_QUARV_MDIO_BUSY_READS 10u
#define ADL_QUARV_MDIO_WAIT_MS 1u
#define ADL_QUARV_PHY_DEFAULT_PAGE 1u

// Alternate RAM.
#define ADL_QUARV_ALT_RAM_SIZE 2048u
// _AdlQuarvReadAltRam32 and _AdlQuarvReadAltRam return the read code, and the two write functions
// the write code, for any failed firmware command.
#define ADL_QUARV_ERROR_ALT_RAM_READ 0x2040
#define ADL_QUARV_ERROR_ALT_RAM_WRITE 0x2041

// Link.
#define ADL_QUARV_DEVICE_FIXED_LINK 0x154Bu
// Each fixed-link reset and link-state query waits this many milliseconds before returning.
#define ADL_QUARV_FIXED_LINK_WAIT_MS 100u
// Library speed bits: SpeedDuplex returns one of them, and _AdlQuarvGetSupportedSpeeds ORs
// together those the PHY offers.
#define ADL_QUARV_SPEED_100M 0x8u
#define ADL_QUARV_SPEED_1G 0x20u
#define ADL_QUARV_SPEED_10G 0x80u
#define ADL_QUARV_SPEED_40G 0x800u
// PhySpeed tests this mask, so either 100 Mb/s bit (0x4 or 0x8) selects the 100 Mb/s PHY speed
// ahead of every faster one.
#define ADL_QUARV_SPEED_100M_ANY 0xCu  // 100 Mb/s half and full duplex
// PHY speed bits, used both in the configuration record's speed byte and in the same byte of the
// capability block read back.
#define ADL_QUARV_PHY_SPEED_100M 0x2u
#define ADL_QUARV_PHY_SPEED_1G 0x4u
#define ADL_QUARV_PHY_SPEED_10G 0x8u
#define ADL_QUARV_PHY_SPEED_40G 0x10u
// Byte offsets: SPEED_AT indexes both the configuration record and the capability block, while
// ABILITIES_AT is used only in the configuration record.
#define ADL_QUARV_PHY_CONFIG_SPEED_AT 4u
#define ADL_QUARV_PHY_CONFIG_ABILITIES_AT 5u
#define ADL_QUARV_PHY_ABILITY_AUTONEG 0x02u
// ConfigureLink masks these bits out of the abilities byte before it may set the autonegotiation
// bit.
#define ADL_QUARV_PHY_ABILITIES_CLEARED 0x18u  // bits 3 and 4
#define ADL_QUARV_LINK_FLOW_RECEIVE 0x20u      // link flags bit 5
#define ADL_QUARV_LINK_FLOW_TRANSMIT 0x40u     // link flags bit 6
// An admin-queue event with this opcode makes _AdlQuarvHasLinkStatusChanged report a change.
#define ADL_QUARV_EVENT_LINK_STATUS 0x0607u
// _AdlQuarvSetLoopbackMode reads and writes the port mode register directly, not through the
// firmware: MAC loopback sets 0x8000 and clears 0x80000.
#define ADL_QUARV_REG_PORT_MODE 0x1E2000u
#define ADL_QUARV_PORT_LOOPBACK 0x8000u
#define ADL_QUARV_PORT_LOOPBACK_OTHER 0x80000u
// Also the loopback mode reported for the fixed-link device.
#define ADL_QUARV_LOOPBACK_MAC 1u
// Line tags passed with the allocation and the free of the temporary settings in
// _AdlQuarvResetLink.
#define ADL_QUARV_LINE_LINK_SETTINGS 2871u
#define ADL_QUARV_LINE_LINK_SETTINGS_FREE 2959u
// The media types GetMediaType answers.
#define ADL_QUARV_MEDIA_COPPER 0u
#define ADL_QUARV_MEDIA_FIBER 1u
#define ADL_QUARV_MEDIA_SERDES 3u
// Returned for an invalid handle or any media class outside 1 to 4; no media type value of 2 is
// ever answered.
#define ADL_QUARV_MEDIA_UNKNOWN 0xFFFFu

// Offloads and time synchronisation.
#define ADL_QUARV_OFFLOAD_CHECKSUMS 0x20000Du  // IP, TCP, UDP and SCTP checksums
// The TSO value includes the checksum bit 0x1 along with 0x400.
#define ADL_QUARV_PORT_MODE_TSO 0x401u
#define ADL_QUARV_PORT_MODE_CHECKSUM 0x1u
#define ADL_QUARV_OFFLOAD_WAIT_MS 100u
#define ADL_QUARV_ERROR_NOT_SUPPORTED 0x2026
#define ADL_QUARV_ERROR_NO_TIMESTAMP 0x2030
#define ADL_QUARV_REG_TIME_SYNC_CONTROL 0x1E4200u
#define ADL_QUARV_REG_RX_TIME_SYNC_CONTROL 0x85020u
#define ADL_QUARV_TIME_SYNC_ENABLE 0x80000000u
#define ADL_QUARV_REG_SYSTEM_TIME_LOW 0x1E4100u
#define ADL_QUARV_REG_SYSTEM_TIME_HIGH 0x1E4120u
#define ADL_QUARV_REG_INCREMENT_LOW 0x1E4040u
#define ADL_QUARV_REG_INCREMENT_HIGH 0x1E4060u
#define ADL_QUARV_INCREMENT_HIGH_MASK 0x3Fu
#define ADL_QUARV_REG_TIME_ADJUST 0x1E4280u
#define ADL_QUARV_TIME_ADJUST_NEGATIVE 0x80000000u
#define ADL_QUARV_TIME_ADJUST_LIMIT 0x80000000u
#define ADL_QUARV_REG_TX_STAMP_STATUS 0x1E4220u
#define ADL_QUARV_TX_STAMP_VALID 0x10u
#define ADL_QUARV_REG_TX_STAMP_LOW 0x1E41C0u
#define ADL_QUARV_REG_TX_STAMP_HIGH 0x1E41E0u
#define ADL_QUARV_REG_RX_STAMP_STATUS 0x85140u
#define ADL_QUARV_RX_STAMP_SLOTS 4u
#define ADL_QUARV_REG_RX_STAMP_LOW 0x850C0u
#define ADL_QUARV_REG_RX_STAMP_HIGH 0x85040u
#define ADL_QUARV_RX_STAMP_STRIDE 32u

// Wake-up and FCoE registers.
#define ADL_QUARV_REG_WAKE_UP_CONTROL 0xB8080u
#define ADL_QUARV_REG_WAKE_UP_FILTER 0x6B400u
#define ADL_QUARV_REG_WAKE_UP_STATUS 0x6B600u

// Host-memory-cache pages.
#define ADL_QUARV_ERROR_HMC_NOT_INITIALIZED 0x2032
#define ADL_QUARV_ERROR_HMC_NOT_ALLOCATED 0x2033
#define ADL_QUARV_ERROR_HMC_NOT_VALID 0x2034
#define ADL_QUARV_HMC_PAGE_NONE 0u
#define ADL_QUARV_HMC_PAGE_DIRECT 1u
#define ADL_QUARV_HMC_PAGE_PAGED 2u

// The caller's record of _AdlQuarvReadHmcPage.
struct ADL_QUARV_HMC_PAGE {
  void *Buffer;
  uint32_t SdIndex;
  uint32_t PdIndex;
  uint32_t SdCount;
  uint32_t PageKind;
  uint32_t BufferSize;
  uint64_t PageSize;
  uint32_t ReferenceCount;
  uint8_t Valid;
};

// Statistics registers (+ 8 x port).
#define ADL_QUARV_PORT_STRIDE 8u
// With the port stride of 8, port 2's counterpart of this register would be 0x300090.
#define ADL_QUARV_REG_CRC_ERRORS 0x300080u
// 664 bytes is room for 83 64-bit counters.
#define ADL_QUARV_STATISTICS_BYTES 664u
#define ADL_QUARV_VLAN_IDS 127u
#define ADL_QUARV_VLAN_ID_LIMIT 128u
#define ADL_QUARV_VLAN_FLAGS 1u

// Filled into the slot table at initialisation (quarv_i.cpp).
void _AdlQuarvSetupAdapterOperations(AdlAdapterHandle *Handle);

// PHY registers.
AdlStatus _AdlQuarvReadPhyRegisterClause22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus _AdlQuarvWritePhyRegisterClause22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
AdlStatus _AdlQuarvReadPhyRegisterClause45(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register,
                                           uint16_t *Value);
AdlStatus _AdlQuarvWritePhyRegisterClause45(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register,
                                            uint16_t Value);
AdlStatus _AdlQuarvReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus _AdlQuarvWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
AdlStatus _AdlQuarvReadPhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value);
AdlStatus _AdlQuarvWritePhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value);
AdlStatus _AdlQuarvGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId);

// Alternate RAM.
AdlStatus _AdlQuarvReadAltRam32(AdlAdapterHandle *Handle, uint32_t Address, uint32_t *Value);
AdlStatus _AdlQuarvWriteAltRam32(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Value);
AdlStatus _AdlQuarvReadAltRam(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Count, void *Buffer);
AdlStatus _AdlQuarvWriteAltRam(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Count, void *Buffer);
// Answers ADL_QUARV_ALT_RAM_SIZE without using the handle.
AdlStatus _AdlQuarvGetAltRamSize(AdlAdapterHandle *Handle, uint32_t *Size);

// Link.
AdlStatus _AdlQuarvResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State);
AdlStatus _AdlQuarvGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State);
AdlStatus _AdlQuarvGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
// Drains pending admin-queue events as a side effect and drops those that are not link-status
// events.
bool _AdlQuarvHasLinkStatusChanged(AdlAdapterHandle *Handle);
// On the fixed-link device, both this function and the next one return AdlNotImplemented, with
// Speeds set to 2 and Layers set to 0.
AdlStatus _AdlQuarvGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds);
AdlStatus _AdlQuarvGetSupportedPhysicalLayer(AdlAdapterHandle *Handle, uint32_t *Layers);
// Returns a media value, not a status, and 0xFFFF for an invalid handle.
uint32_t _AdlQuarvGetMediaType(AdlAdapterHandle *Handle);
// Acts only for ADL_QUARV_LOOPBACK_MAC and always returns success.
AdlStatus _AdlQuarvSetLoopbackMode(AdlAdapterHandle *Handle, const AdlLinkSettings *Settings);

// Offloads, time synchronisation and the remaining registers.
AdlStatus _AdlQuarvSetOffloadMode(AdlAdapterHandle *Handle, uint32_t Mask);
AdlStatus _AdlQuarvEnableTimeSync(AdlAdapterHandle *Handle, uint8_t Reload, uint8_t Enable);
bool _AdlQuarvReturnFalse(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvGetSystemTime(AdlAdapterHandle *Handle, uint64_t *Time);
AdlStatus _AdlQuarvGetTxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp);
AdlStatus _AdlQuarvClearTxTimestamp(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvGetRxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp);
AdlStatus _AdlQuarvClearRxTimestamp(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvAdjustSystemTime(AdlAdapterHandle *Handle, int64_t Delta);
AdlStatus _AdlQuarvAdjustTimeIncrement(AdlAdapterHandle *Handle, uint64_t Divisor, uint64_t Amount);
AdlStatus _AdlQuarvSetTimeSyncClock(AdlAdapterHandle *Handle, void *Value);
uint32_t _AdlQuarvGetMaxFilterCount(AdlAdapterHandle *Handle, uint32_t FilterType);
AdlStatus _AdlQuarvSetBcnQueueFilter(AdlAdapterHandle *Handle, uint8_t Queue, uint8_t Filter, uint16_t EtherType,
                                     uint8_t Enable);
AdlStatus _AdlQuarvSetTrafficClassMode(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t *Count);
uint32_t _AdlQuarvGetInterruptVectorMask(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvNotImplemented(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvEnableRxFcoeFiltering(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlQuarvSetWakeUpFilterControl(AdlAdapterHandle *Handle, uint32_t Value);
AdlStatus _AdlQuarvClearWakeUpStatus(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvGetWakeUpStatus(AdlAdapterHandle *Handle, uint32_t *Value);
AdlStatus _AdlQuarvReadHmcPage(AdlAdapterHandle *Handle, uint32_t SdIndex, uint32_t PdIndex, ADL_QUARV_HMC_PAGE *Page);

// Statistics, VLAN tagging and promiscuous modes.
AdlStatus _AdlQuarvGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Size);
AdlStatus _AdlQuarvClearStatistics(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);
uint32_t _AdlQuarvGetCrcErrorCount(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvSetVlanTagging(AdlAdapterHandle *Handle, uint8_t Enable);
bool _AdlQuarvIsVlanIdEnabled(AdlAdapterHandle *Handle, uint32_t VlanId);
AdlStatus _AdlQuarvSetPromiscuousMode(AdlAdapterHandle *Handle, uint32_t Mode);
// One counter: the register at LowRegister, joined with HighRegister's as its upper half unless
// that is 0, less the baseline.
void _AdlQuarvReadStatisticCounter(AdlAdapterHandle *Handle, uint32_t LowRegister, uint32_t HighRegister,
                                   uint64_t *Counter, uint64_t Baseline);
