// The 10 GbE module (module slot 3): its library MAC types, its private block with the controller
// record first, and the open, life cycle, register access and small queries of a physical
// function's handle. Every register access, the controller code's included, goes through the
// handle's register slots, so the path the init flags choose (memory BAR, I/O BAR or the CSR
// window in configuration space) serves everyone.
#pragma once

#include <cstdint>

#include "adapters/module0/gavra_txrx.h"
#include "controller/xarn/xarn_hw.h"
#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "src/device_i.h"

// Library MAC types. Decisions compare them numerically; the virtual-function type lies above
// every family, so each "from this type up" test includes it.
#define ADL_XARN_UNSUPPORTED 0u
#define ADL_XARN_XVAM 0x30001u
#define ADL_XARN_XVBE 0x30002u
#define ADL_XARN_XVDO 0x30003u
#define ADL_XARN_XVEU 0x30004u
#define ADL_XARN_VF 0x30064u

#define ADL_XARN_MODULE_ID 3u
#define ADL_XARN_VENDOR_ID 0x8086u
#define ADL_XARN_STATISTICS_COUNT 200u
#define ADL_XARN_ALL_QUEUES 0xFFFFFFFFu
#define ADL_XARN_OFFLOAD_BIT17 0x00020000u

// Offload flags whose defaults a full open fills, in the order it fills them.
#define ADL_XARN_OFFLOAD_PARAMETER 0x00002000u
#define ADL_XARN_OFFLOAD_MACLOK 0x00004000u
#define ADL_XARN_OFFLOAD_IPSEC 0x00008000u
#define ADL_XARN_OFFLOAD_TUPLE_FILTERS 0x04000000u
#define ADL_XARN_OFFLOAD_TIME_SYNC 0x00010000u

// The environment variable holding the Maclok default key word (8 hexadecimal digits), and the
// words of each key.
#define ADL_XARN_MACLOK_KEY_VARIABLE "ZR_MACLOK_KEY"
#define ADL_XARN_MACLOK_KEY_WORDS 4u
#define ADL_XARN_LOCATION_FUNCTION_MASK 0xE000u  // bits 13-15 of the location word

// Device IDs the module treats apart.
#define ADL_XARN_DEVICE_FLUSHED_WRITES 0xF0C7u  // a register write is followed by a read of register 0
#define ADL_XARN_DEVICE_BYPASS_155C 0x155Cu
#define ADL_XARN_DEVICE_BYPASS_155D 0x155Du

// Register spaces, mappings and sizes in bytes.
#define ADL_XARN_REGISTER_SPACE 0x20000u
#define ADL_XARN_REGISTER_SPACE_XVEU 0x40000u
#define ADL_XARN_MSIX_SPACE 0x4000u
#define ADL_XARN_MSIX_ENTRIES (ADL_XARN_MSIX_SPACE / 4u)
#define ADL_XARN_MAX_BUFFER 0x4000u
#define ADL_XARN_MAX_PACKET_XVAM 8128u
#define ADL_XARN_MAX_PACKET 0x3E00u
#define ADL_XARN_FLASH_OFFSET 0x20000u
#define ADL_XARN_FLASH_OFFSET_XVEU 0x40000u

// Packet-buffer and descriptor-cache sizes.
#define ADL_XARN_TX_PACKET_BUFFER_XVAM 0x50000u
#define ADL_XARN_TX_PACKET_BUFFER 0x28000u
#define ADL_XARN_RX_PACKET_BUFFER 0x80000u
#define ADL_XARN_RX_PACKET_BUFFER_XVDO 0x60000u
#define ADL_XARN_DESCRIPTOR_CACHE_PER_QUEUE 1024u
#define ADL_XARN_TX_DESCRIPTOR_CACHE 0x14000u
#define ADL_XARN_RX_DESCRIPTOR_CACHE 0x870u

// Registers.
#define ADL_XARN_REG_CTRL 0x00000u
#define ADL_XARN_CTRL_LINK_RESET 0x00000008u
#define ADL_XARN_REG_CTRL_EXT 0x00018u
#define ADL_XARN_CTRL_EXT_DRIVER_LOADED 0x10000000u
#define ADL_XARN_REG_EEPROM_SEMAPHORE_PROBE 0x05010u
#define ADL_XARN_REG_FLASH_PRESENT 0x110F4u
#define ADL_XARN_FLASH_PRESENT_BITS 0x2700u  // bits 8-10 or 13
#define ADL_XARN_REG_FLASH_PRESENT_XVEU 0x11048u
#define ADL_XARN_FLASH_PRESENT_BITS_XVEU 0x01C4u  // bits 6-8 or 2
#define ADL_XARN_REG_WINDOW_PROBE 0x10014u
#define ADL_XARN_WINDOW_PROBE_FIRST 0x19u
#define ADL_XARN_WINDOW_PROBE_DONE 0x2u
#define ADL_XARN_WINDOW_PROBE_START 0x1u
#define ADL_XARN_WINDOW_PROBE_STEP 2u
#define ADL_XARN_WINDOW_PROBE_SHIFT 16u
#define ADL_XARN_WINDOW_PROBE_ADDRESS_UNIT 4u

// The CSR window in configuration space: the address and data dwords and the enable bit.
#define ADL_XARN_CSR_WINDOW_ADDRESS_DWORD 38u
#define ADL_XARN_CSR_WINDOW_DATA_DWORD 39u
#define ADL_XARN_CSR_WINDOW_ENABLE 0x80000000u

// Supported offloads by type.
#define ADL_XARN_OFFLOADS_BASIC 0x0010205Du
#define ADL_XARN_OFFLOADS_FULL 0x0FFFE05Du
#define ADL_XARN_OFFLOADS_MANAGEMENT 0x7FFFE05Du
#define ADL_XARN_OFFLOADS_MANAGEMENT_BITS 0x70000000u
#define ADL_XARN_XVBE_MANAGEMENT_REVISION 2u
#define ADL_XARN_RESET_ENABLED_OFFLOADS 0x50u

// Init flags the module keeps for a virtual-function device ID.
#define ADL_XARN_VIRTUAL_FUNCTION_FLAGS 0x000000FFu
#define ADL_XARN_EEPROM_AND_FLASH (ADL_INIT_EEPROM | ADL_INIT_FLASH)

// Link-setting defaults.
#define ADL_XARN_LINK_SETTINGS_SIZE 28u
#define ADL_XARN_SPEED_NOT_IN_FORCE 0xFFFFu
#define ADL_XARN_VELOSHIFT_NO_PROBE 2u

// Waits of the reset (milliseconds unless named otherwise) and its poll count.
#define ADL_XARN_LINK_RESET_SETTLE_MS 1u
#define ADL_XARN_LINK_RESET_POLLS 10u
#define ADL_XARN_LINK_RESET_POLL_US 1u
#define ADL_XARN_LINK_RESET_PHY_WAIT_MS 50u
#define ADL_XARN_VF_RESET_WAIT_MS 1000u
#define ADL_XARN_RELEASE_STOP_WAIT_MS 10u

// Error numbers (severity 3, component 10).
#define ADL_ERROR_INVALID_MAC_REGISTER 0x2006
#define ADL_ERROR_ADAPTER_RESET 0x2005
#define ADL_ERROR_HARDWARE_FAILURE 0x2019
#define ADL_ERROR_FLASH_NOT_PRESENT 0x200D
#define ADL_ERROR_RESOURCE_UNAVAILABLE 0x2014
#define ADL_ERROR_INITIALIZATION_FAILED 0x8001
#define ADL_ERROR_XARN_IO_FAILURE 0x8002

// Media types the module reports (the link state's MediaType).
#define ADL_XARN_MEDIA_COPPER 0u
#define ADL_XARN_MEDIA_FIBER 1u
#define ADL_XARN_MEDIA_QSFP 2u
#define ADL_XARN_MEDIA_SERDES 3u
#define ADL_XARN_MEDIA_UNKNOWN 0xFFFFu

// Loopback modes.
#define ADL_XARN_LOOPBACK_NONE 0u
#define ADL_XARN_LOOPBACK_MAC 1u
#define ADL_XARN_LOOPBACK_PHY 2u
#define ADL_XARN_LOOPBACK_TRANSCEIVER 3u
#define ADL_XARN_LOOPBACK_EXTERNAL 4u

// Trace areas.
#define ADL_XARN_TRACE_LINK_STATE 0x2000u
#define ADL_XARN_TRACE_LINK_RESET 0x11000u
#define ADL_XARN_TRACE_LINK_SETTINGS 0x1000u
#define ADL_XARN_TRACE_LOOPBACK_FAILURE 0x101000u
#define ADL_XARN_TRACE_INITIALIZE_ENTRY 0x10200u
#define ADL_XARN_TRACE_MAC_TYPE 0x200000u
#define ADL_XARN_TRACE_FLASH 0x80200u
#define ADL_XARN_TRACE_CONTROLLER_FAILURE 0x40u
#define ADL_XARN_TRACE_MACLOK 0x100000u

// The module's private block, the handle's adapter interface.
struct ADL_XARN_ADAPTER_INTERFACE {
  xarn_hw Hw;  // first: the block and the controller record share one address
  uint32_t TransmitQueueCount;
  uint32_t ReceiveQueueCount;
  uint32_t CurrentTransmitQueue;
  uint32_t CurrentReceiveQueue;
  uint32_t TransmitSplitMode;  // 0 one buffer, 1 eight, 2 four
  uint32_t ReceiveSplitMode;
  uint32_t TransmitPacketBufferSize;
  uint32_t ReceivePacketBufferSize;
  uint32_t TransmitDescriptorCacheSize;
  uint32_t ReceiveDescriptorCacheSize;
  TxControl *TransmitQueues;
  RxControl *ReceiveQueues;
  uint32_t LoopbackMode;  // 0 none, 1 MAC, 2 PHY, 3 transceiver, 4 external
  uint64_t Statistics[ADL_XARN_STATISTICS_COUNT];
  // A virtual function's 32-bit packet and octet counters, each extended by its count of wraps.
  uint32_t StatisticsWrapCounters[4];
};

// Block, record and type of a handle (null or 0 without a block).
ADL_XARN_ADAPTER_INTERFACE *_AdlXarnInterface(AdlAdapterHandle *Handle);
xarn_hw *_AdlXarnHw(AdlAdapterHandle *Handle);
uint32_t _AdlXarnType(const AdlAdapterHandle *Handle);
AdlStatus _AdlXarnInvalidHandle(void);
AdlStatus _AdlXarnError(uint32_t Number, const char *Text);

// Device check, MAC types and the open.
uint64_t _AdlXarnGetMacTypeFromSharedCode(xarn_hw *Hw);
uint64_t _AdlXarnGetMacTypeFromPci(const uint8_t *Configuration);
bool _AdlXarnSetMacTypeFromHandle(AdlAdapterHandle *Handle);
bool _AdlXarnIsVirtualFunctionDeviceId(uint16_t DeviceId);
void _AdlXarnMapRegisterSet(AdlAdapterHandle *Handle, const ADL_DEVICE *Device, uint64_t *Virtual, uint64_t *Physical);
void _AdlXarnGetIoBaseFromDevice(AdlAdapterHandle *Handle, const ADL_DEVICE *Device, uint16_t *IoBase);
void _AdlXarnMapMsixTable(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
AdlStatus _AdlXarnFindFlashAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
void _AdlXarnGetDefaultLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
void _AdlXarnSetDriverLoaded(AdlAdapterHandle *Handle, uint8_t Loaded);
uint32_t _AdlXarnRegisterSpace(uint32_t Type);

AdlStatus _AdlXarnIdentifyAndInitPhy(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetLoopbackMode(AdlAdapterHandle *Handle, const AdlLinkSettings *Settings);

// Life cycle (operation slots).
AdlStatus _AdlXarnReleaseAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlXarnStartAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnStopAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnResetAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSkipResetAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnResetPhy(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnInitializeOffloadCapabilities(AdlAdapterHandle *Handle);

// The operation table.
void _AdlXarnSetupOperationTable(AdlAdapterHandle *Handle, uint32_t InitFlags);

// Register path, MSI-X and small queries.
// The library's MAC register access for the module's own register sequences: a failed read
// reads as 0 and a write's status is not acted on, as those sequences go on regardless.
uint32_t _AdlXarnReadMac32(AdlAdapterHandle *Handle, uint32_t Offset);
void _AdlXarnWriteMac32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlXarnReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlXarnWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlXarnReadMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlXarnWriteMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlXarnSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t Method, uint32_t Kind);
uint64_t _AdlXarnGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical);
uint16_t _AdlXarnGetIoBaseAddress(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetMsixTableSize(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnReadMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlXarnWriteMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);
AdlStatus _AdlXarnGetMaxPacketSize(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetModuleId(AdlAdapterHandle *Handle);
bool _AdlXarnIsCsrAccessViaPciIoAllowed(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetupCsrAccessThroughConfig(AdlAdapterHandle *Handle);

// PHY, analog, I2C, LEDs, interrupts and small queries.
uint32_t _AdlXarnGetPhyAddress(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetPhyAddress(AdlAdapterHandle *Handle, uint32_t Address);
AdlStatus _AdlXarnGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId);
AdlStatus _AdlXarnReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus _AdlXarnReadPhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register, uint16_t *Value);
AdlStatus _AdlXarnWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
AdlStatus _AdlXarnWritePhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register, uint16_t Value);
AdlStatus _AdlXarnGetPhyFirmwareVersion(AdlAdapterHandle *Handle, void *Version);
AdlStatus _AdlXarnSetPhySpecialControl(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnReadAnalogRegisterDirect(AdlAdapterHandle *Handle, uint32_t Register, uint8_t *Value);
AdlStatus _AdlXarnWriteAnalogRegisterDirect(AdlAdapterHandle *Handle, uint32_t Register, uint8_t Value);
AdlStatus _AdlXarnReadAnalogRegister8(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint8_t *Value);
AdlStatus _AdlXarnWriteAnalogRegister8(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint8_t Value);
AdlStatus _AdlXarnReadI2cByte(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Address, uint8_t *Value);
AdlStatus _AdlXarnWriteI2cByte(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Address, uint8_t Value);
AdlStatus _AdlXarnReadSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t *Value);
AdlStatus _AdlXarnWriteSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Value);
AdlStatus _AdlXarnSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On);
AdlStatus _AdlXarnBlinkAdapterLeds(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t IntervalMs);
AdlStatus _AdlXarnSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable);
uint32_t _AdlXarnGetInterruptVectorMask(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *Address);
AdlStatus _AdlXarnGetPbaNumber(AdlAdapterHandle *Handle, uint32_t *Number);
AdlStatus _AdlXarnGetPbaString(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Length);
uint32_t _AdlXarnGetMediaType(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetSfpModuleType(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetSupportedPhysicalLayer(AdlAdapterHandle *Handle, uint32_t *Layer);
uint32_t _AdlXarnGetReceiveAddressCount(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetReceiveAddressEntry(AdlAdapterHandle *Handle, uint32_t Index, void *Address);

// Link, loopback, pause time, and the firmware and thermal state.
AdlStatus AdlXarnResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State);
AdlStatus AdlXarnGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State);
AdlStatus _AdlXarnGetLoopbackMode(AdlAdapterHandle *Handle, uint32_t *Mode);
AdlStatus _AdlXarnGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus _AdlXarnGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds);
bool _AdlXarnHasLinkStatusChanged(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime);
AdlStatus _AdlXarnSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t PauseTime);
AdlStatus _AdlXarnApplyLoopbackMode(AdlAdapterHandle *Handle, uint32_t Mode);
AdlStatus _AdlXarnRevertLoopbackMode(AdlAdapterHandle *Handle, uint32_t Mode);
void _AdlXarnSetMacLoopbackAnalog(AdlAdapterHandle *Handle);
void _AdlXarnClearMacLoopbackAnalog(AdlAdapterHandle *Handle);
bool _AdlXarnIsPhyResetBlocked(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnCheckOverheating(AdlAdapterHandle *Handle, uint8_t *Overheated);
AdlStatus _AdlXarnReadThermalData(AdlAdapterHandle *Handle, void *Record);
AdlStatus _AdlXarnGetFirmwareStatus(AdlAdapterHandle *Handle, uint32_t *Status);

// Offload defaults of a full open, the Maclok defaults, and the header description of the
// offload settings.
AdlStatus _AdlXarnInitializeOffloadDefaults(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnInitializeMaclokDefaults(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetBcnSettings(AdlAdapterHandle *Handle, void *Record);

// Receive filters: filter counts, the BCN ethertype filter, the receive-address search, FCoE
// filtering, the wake-up registers, the management filter registers and the extended VLAN
// (operation slots).
#define ADL_XARN_FILTER_TYPE_ETHERTYPE 0u
#define ADL_XARN_FILTER_TYPE_TUPLE 1u
#define ADL_XARN_FILTER_TYPE_STEERIX 2u
#define ADL_XARN_ETHERTYPE_FILTERS 8u
#define ADL_XARN_TUPLE_FILTERS 128u
#define ADL_XARN_STEERIX_FILTERS 8191u
#define ADL_XARN_MANAGEMENT_FILTER_A 0x10000000u
#define ADL_XARN_MANAGEMENT_FILTER_B 0x20000000u
#define ADL_XARN_MANAGEMENT_FILTER_C 0x40000000u
uint32_t _AdlXarnGetMaxFilterCount(AdlAdapterHandle *Handle, uint32_t FilterType);
AdlStatus _AdlXarnSetBcnQueueFilter(AdlAdapterHandle *Handle, uint8_t Queue, uint8_t Filter, uint16_t EtherType,
                                    uint8_t Enable);
AdlStatus _AdlXarnFindReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t Pool);
AdlStatus AdlXarnEnableRxFcoeFiltering(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetFcoeLegacyMode(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetWakeUpFilterControl(AdlAdapterHandle *Handle, uint32_t FilterControl);
AdlStatus _AdlXarnClearWakeUpStatus(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetWakeUpStatus(AdlAdapterHandle *Handle, uint32_t *Value);
AdlStatus _AdlXarnReadFilterRegisterSet(AdlAdapterHandle *Handle, uint32_t Filter, uint32_t *Value, uint32_t *Control,
                                        uint32_t *Position, uint32_t *Position2, uint32_t *Position3);
AdlStatus _AdlXarnSetExtendedVlan(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetManageabilityFilters(AdlAdapterHandle *Handle, uint32_t Value, uint32_t Control);
// The five-tuple defaults of a full open: one example entry and the library's ten test filters.
AdlStatus _AdlXarnSetTupleFilterDefaults(AdlAdapterHandle *Handle);

// The time defaults and the bypass pin records of a full open.
AdlStatus _AdlXarnSetTimeSyncDefaults(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetupBypassRegisters(AdlAdapterHandle *Handle);

// The feature set-ups the offload switch runs: enable 1 switches a feature on, 0 off. The receive
// steering ones (five-tuple, congestion notification, Steerix, management test filters, receive-side
// scaling) take the enable alone; the management test filters also see the requested mask. The
// security and time ones can first store their defaults; the switch never asks for that.
AdlStatus _AdlXarnSetupTupleFilters(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetupCongestionNotification(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetupSteerixFilters(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetupManagementTestFilters(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t Mask);
AdlStatus _AdlXarnSetupRss(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetupMaclok(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable);
AdlStatus _AdlXarnSetupIpsec(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable);
AdlStatus _AdlXarnSetupTimeSync(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable);

AdlStatus _AdlXarnSetupFlash(AdlAdapterHandle *Handle);

// The bypass controller of devices 0x155C and 0x155D on function 0: per-event actions (kinds 0-4,
// 0 and 4 meaning none), the watchdog (time-out codes 0-7) and the event log. The setters answer 1
// for any failure.
AdlStatus _AdlXarnSetBypassEventAction(AdlAdapterHandle *Handle, uint32_t Event, uint32_t Action);
AdlStatus _AdlXarnSetBypassWatchdogTimeout(AdlAdapterHandle *Handle, uint32_t TimeoutCode);
AdlStatus _AdlXarnEnableBypassWatchdog(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnGetBypassEventAction(AdlAdapterHandle *Handle, uint32_t Event, uint32_t *Action);
AdlStatus _AdlXarnGetBypassWatchdogSettings(AdlAdapterHandle *Handle, uint8_t *Enabled, uint32_t *TimeoutCode);
AdlStatus _AdlXarnClearBypassLog(AdlAdapterHandle *Handle);

// Receive-side scaling, traffic classes, interrupt throttling and the virtualization limits
// (operation slots; SetRss is _AdlXarnSetupRss, which the offload switch runs as well).
uint32_t _AdlXarnGetRssQueueForHash(AdlAdapterHandle *Handle, uint32_t Hash);
AdlStatus _AdlXarnGetVirtualizationLimits(AdlAdapterHandle *Handle, uint32_t *QueueCount, uint32_t *PoolLimit);
AdlStatus _AdlXarnSetTrafficClassMode(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t *ClassCount);
AdlStatus _AdlXarnSetInterruptThrottle(AdlAdapterHandle *Handle, uint32_t Vector, uint32_t Interval);

// The physical function's side of the virtual-function mailbox and its count of VFs.
uint32_t _AdlXarnGetNumOfSupportedVfs(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSendMailboxMessage(AdlAdapterHandle *Handle, void *Message);
AdlStatus _AdlXarnReceiveMailboxMessage(AdlAdapterHandle *Handle, void *Message);

// Link modes of the first two families (codes and names: the table in xarn_link_modes.cpp).
uint32_t _AdlXarnGetLinkMode(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetLinkMode(AdlAdapterHandle *Handle, uint32_t Code);
AdlStatus _AdlXarnGetSupportedLinkModes(AdlAdapterHandle *Handle, uint32_t *Codes, uint32_t *Count);

// The offload switch and the receive modes. Offload flags beyond the defaults above: the transmit
// checksums, the segmentation of the register set-up, SCTP and FCoE CRC, congestion notification,
// the traffic-class mode, receive-side scaling, flow steering, the checksum path's IPsec and the
// management test filters.
#define ADL_XARN_OFFLOAD_IP_CHECKSUM 0x00000001u
#define ADL_XARN_OFFLOAD_TCP_CHECKSUM 0x00000004u
#define ADL_XARN_OFFLOAD_UDP_CHECKSUM 0x00000008u
#define ADL_XARN_OFFLOAD_RX_CHECKSUMS 0x000000F0u
#define ADL_XARN_OFFLOAD_SEGMENTATION ADL_XARN_OFFLOAD_BIT17
#define ADL_XARN_OFFLOAD_CONGESTION 0x00080000u
#define ADL_XARN_OFFLOAD_TRAFFIC_CLASS 0x00100000u
#define ADL_XARN_OFFLOAD_SCTP_CRC 0x00200000u
#define ADL_XARN_OFFLOAD_FCOE_CRC 0x00800000u
#define ADL_XARN_OFFLOAD_RSS 0x01000000u
#define ADL_XARN_OFFLOAD_STEERIX 0x02000000u
#define ADL_XARN_OFFLOAD_TUPLE_FILTERS_SERVER 0x00040000u
#define ADL_XARN_OFFLOAD_IPSEC_CHECKSUM 0x20000000u
#define ADL_XARN_OFFLOAD_MANAGEMENT_FILTERS 0x70000000u
#define ADL_XARN_OFFLOAD_SETTLE_MS 100u

// Receive-mode registers.
#define ADL_XARN_VLNCTRL 0x05088u
#define ADL_XARN_VFTA 0x0A000u
#define ADL_XARN_VLAN_WORDS 128u
#define ADL_XARN_MRQC 0x05818u
#define ADL_XARN_RX_DMA_CONTROL 0x02F00u
#define ADL_XARN_VT_CONTROL 0x051B0u
#define ADL_XARN_POOL_RECEIVE_ENABLES 0x051E0u
#define ADL_XARN_PSRTYPE 0x05480u
#define ADL_XARN_PSRTYPE_HIGH 0x0EA00u

AdlStatus _AdlXarnSetOffloadMode(AdlAdapterHandle *Handle, uint32_t Mask);
AdlStatus _AdlXarnSetupSegmentationRegisters(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetVlanTagging(AdlAdapterHandle *Handle, uint8_t Enable);
bool _AdlXarnIsVlanIdEnabled(AdlAdapterHandle *Handle, uint32_t VlanId);
AdlStatus _AdlXarnSetStoreBadPackets(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetPromiscuousMode(AdlAdapterHandle *Handle, uint32_t Mask);
AdlStatus _AdlXarnSetMultiQueueMode(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnGetPoolConfiguration(AdlAdapterHandle *Handle, uint32_t *Count, uint32_t *Second, uint8_t *Flag);

// Maclok, IPsec and time synchronisation: the security-association table commands, the IPsec
// enable bits and table clear, the slots of the IPsec table and of the time unit.
#define ADL_XARN_IPSEC_SA_COUNT 1024u
#define ADL_XARN_IPSEC_IP_ENTRIES 128u
#define ADL_XARN_IPSEC_TABLE_IP 2u
#define ADL_XARN_IPSEC_TABLE_SPI 4u
#define ADL_XARN_IPSEC_TABLE_KEY 6u
#define ADL_ERROR_XARN_NO_TIMESTAMP 0x2030
#define ADL_ERROR_XARN_REGISTER_TEST 0x202F

void AdlIpSecStoreTxSaTableEntry(AdlAdapterHandle *Handle, uint32_t Index);
void AdlIpSecStoreRxSaTableEntry(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Table);
void AdlIpSecLoadRxSaTableEntry(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Table);
void AdlIpSecLoadTxSaTableEntry(AdlAdapterHandle *Handle, uint32_t Index);
AdlStatus _AdlXarnSetIpsecEnable(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);
void _AdlXarnClearIpsecTables(AdlAdapterHandle *Handle);
uint32_t _AdlXarnFindFreeIpsecSpiEntry(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetMaxIpsecSaCount(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetFreeIpsecSaIndex(AdlAdapterHandle *Handle);

AdlStatus _AdlXarnGetSystemTime(AdlAdapterHandle *Handle, uint64_t *Time);
AdlStatus _AdlXarnGetTxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp);
AdlStatus _AdlXarnClearTxTimestamp(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetRxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp);
AdlStatus _AdlXarnClearRxTimestamp(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetRxTimestampSequenceId(AdlAdapterHandle *Handle, uint16_t *SequenceId);
AdlStatus _AdlXarnAdjustTimeIncrement(AdlAdapterHandle *Handle, uint64_t ReferencePeriod, uint64_t Adjustment);
AdlStatus _AdlXarnAdjustSystemTime(AdlAdapterHandle *Handle, int64_t Offset);
AdlStatus _AdlXarnTestTimeSyncRegisters(AdlAdapterHandle *Handle);
