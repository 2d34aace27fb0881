// Adapter module 0, the gigabit (Gavra) family: the library MAC types the module derives from
// the controller code's, the private block behind a handle, and the module's routines that its
// other files, the operation table and the controller code call.
#pragma once

#include <cstdint>

#include "adapters/module0/gavra_txrx.h"
#include "controller/gavra/gavra_hw.h"
#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "src/device_i.h"

// Library MAC types of the handle's MacType, named after the controller family they come from.
// The module compares them by value and by range (chipset-integrated LAN 50-56, server families
// 60 and up, flash-less family 68 and up).
enum ADL_GAVRA_MAC_TYPE : uint32_t {
  ADL_GAVRA_UNSUPPORTED = 0,
  ADL_GAVRA_GVCI = 1,  // the oldest MAC; register offsets are translated for it
  ADL_GAVRA_GVDO = 3,
  ADL_GAVRA_GVEU = 6,
  ADL_GAVRA_GVAM = 7,
  ADL_GAVRA_GVFA = 8,
  ADL_GAVRA_GVBE = 11,
  ADL_GAVRA_GVHI = 13,
  ADL_GAVRA_GVJO = 20,
  ADL_GAVRA_GVLA = 30,
  ADL_GAVRA_GVME = 31,
  ADL_GAVRA_GVWULAN = 40,
  ADL_GAVRA_OXALAN = 50,
  ADL_GAVRA_OXBLAN = 51,
  ADL_GAVRA_OXCLAN = 52,
  ADL_GAVRA_SXALAN = 53,
  ADL_GAVRA_SXBLAN = 54,
  ADL_GAVRA_SX_DORN = 55,
  ADL_GAVRA_CHIPSET_LAST = 56,
  ADL_GAVRA_GVNI = 60,
  ADL_GAVRA_GVPO = 62,
  ADL_GAVRA_VF = 63,
  ADL_GAVRA_GVTI = 64,
  ADL_GAVRA_GVBO = 65,
  ADL_GAVRA_VF_GVBO = 66,
  ADL_GAVRA_GVBU = 67,
  ADL_GAVRA_GVXA = 68,
  ADL_GAVRA_GVYE = 69,
};

// One row of the map from the controller code's MAC type; closed by a row of gavra_undefined.
struct AdlGavraMacTypeRow {
  gavra_mac_type ControllerType;
  ADL_GAVRA_MAC_TYPE LibraryType;
};
extern const AdlGavraMacTypeRow AdlGavraMacTypeMap[];
#define ADL_GAVRA_MAC_TYPE_MAP_ROWS 33u

#define ADL_GAVRA_VENDOR_ID 0x8086u
// The device IDs the controller code knows under another ID.
#define ADL_GAVRA_DEVICE_10BE 0x10BEu
#define ADL_GAVRA_DEVICE_10F5 0x10F5u
#define ADL_GAVRA_DEVICE_FF20 0xFF20u
#define ADL_GAVRA_DEVICE_F0E0 0xF0E0u
#define ADL_GAVRA_DEVICE_F0F3 0xF0F3u

// InitFlags as this module reads them, beside the library's own (src/device_i.h).
#define ADL_GAVRA_INIT_PHY_RESET_ALLOWED 0x10000000u
#define ADL_GAVRA_INIT_HARDWARE_MASK 0xFF000000u
#define ADL_GAVRA_INIT_HARDWARE_SHIFT 24
#define ADL_GAVRA_INIT_FULL_ONLY 0x80u  // top byte of flags that ask for rings but no hardware set-up
#define ADL_GAVRA_VIRTUAL_FUNCTION_FLAGS 0x000000FFu
// The table-fill flags word of a register-access change: flash method 2 (no slot follows it).
#define ADL_GAVRA_TABLE_FLASH_METHOD_2 0x00000004u

// Offload bits whose defaults the module sets up at initialisation, in this order.
#define ADL_GAVRA_OFFLOAD_PARAMETER 0x00002000u
#define ADL_GAVRA_OFFLOAD_MACLOK 0x00004000u
#define ADL_GAVRA_OFFLOAD_IPSEC 0x00008000u
#define ADL_GAVRA_OFFLOAD_TUPLE_FILTERS 0x04000000u
#define ADL_GAVRA_OFFLOAD_TIME_SYNC 0x00010000u

#define ADL_GAVRA_STATISTICS_COUNT 84
struct AdlGavraStatistics {
  uint64_t Counters[ADL_GAVRA_STATISTICS_COUNT];
};
static_assert(sizeof(AdlGavraStatistics) == 672, "callers get the 672-byte statistics block");

// The private block of a gigabit handle: the handle's AdapterInterface points at it, and since
// the controller record comes first the same pointer is the controller record.
struct ADL_GAVRA_ADAPTER_INTERFACE {
  gavra_hw Hw;
  uint32_t TransmitQueueCount;
  uint32_t ReceiveQueueCount;
  uint32_t CurrentTransmitQueue;
  uint32_t CurrentReceiveQueue;
  TxControl *TransmitQueues;
  RxControl *ReceiveQueues;
  uint32_t LoopbackMode;  // 0 none, 1 MAC, 2 PHY, 3 transceiver, 4 external, 6 mPHY
  AdlGavraStatistics Statistics;
};

// Register-space sizes the module maps.
#define ADL_GAVRA_REGISTER_SPACE 0x20000u
#define ADL_GAVRA_MSIX_SPACE 0x4000u
#define ADL_GAVRA_CHIPSET_FLASH_SPACE 160u
#define ADL_GAVRA_MAX_BUFFER 0x4000u

// Registers and bits the module's own routines use, beside the controller code's names.
#define ADL_GAVRA_PBA 0x1000u
#define ADL_GAVRA_PBA_RECEIVE_MASK 0x3FFu
#define ADL_GAVRA_PBA_TRANSMIT_SHIFT 16
#define ADL_GAVRA_ERT 0x2008u  // early receive threshold of the chipset LAN
#define ADL_GAVRA_ERT_VALUE 0x100u
#define ADL_GAVRA_ERT_THRESHOLD_MASK 0x1FFFu
#define ADL_GAVRA_CTRL_EXT_EEPROM_RELOAD 0x00002000u
#define ADL_GAVRA_CTRL_EXT_DRIVER_LOADED 0x10000000u
#define ADL_GAVRA_MANC_DRIVER_LOADED 0x08000000u
#define ADL_GAVRA_MANC_PHY_RESET_BLOCKED 0x00040000u
#define ADL_GAVRA_SWSM_DRIVER_LOADED 0x00000008u
#define ADL_GAVRA_CTRL_EXT_OLD_PHY_ACCESS 0x00000F10u
#define ADL_GAVRA_FCTTV 0x0170u
#define ADL_GAVRA_RAL0 0x5400u
#define ADL_GAVRA_RAH0 0x5404u
#define ADL_GAVRA_LEDCTL_TYPE31_LEDS 0x00404040u
#define ADL_GAVRA_IMS 0x00D0u
#define ADL_GAVRA_EIMC 0x1528u
#define ADL_GAVRA_MSIX_PENDING_CLEAR 0x5B68u

// Error numbers of this module (severity 3, component 10).
#define ADL_GAVRA_ERROR_NOT_ENOUGH_SPACE 0x0002
#define ADL_GAVRA_ERROR_TIMEOUT 0x0004
#define ADL_GAVRA_ERROR_CONFIGURATION 0x0006
#define ADL_GAVRA_ERROR_NO_LINK 0x2008
#define ADL_GAVRA_ERROR_NOT_SUPPORTED 0x2026
#define ADL_GAVRA_ERROR_MPHY_READ 0x203C
#define ADL_GAVRA_ERROR_MPHY_WRITE 0x203D
#define ADL_GAVRA_ERROR_SFP_EEPROM 0x100A
#define ADL_GAVRA_ERROR_PHY_MODE 0x100D
#define ADL_GAVRA_ERROR_RESET_FAILED 0x2005
#define ADL_GAVRA_ERROR_RESOURCE_UNAVAILABLE 0x2014
#define ADL_GAVRA_ERROR_HARDWARE 0x2019
#define ADL_GAVRA_ERROR_EEPROM_READ 0x2029
#define ADL_GAVRA_ERROR_D3_STATE 0x4011

// The I/O BAR's offset/data port pair reaches register offsets 0 to 0x1FFFF.
#define ADL_GAVRA_IO_REGISTER_LIMIT 0x20000u
#define ADL_GAVRA_IO_ADDRESS_PORT 0u
#define ADL_GAVRA_IO_DATA_PORT 4u
#define ADL_ERROR_INVALID_MAC_REGISTER 0x2006
#define ADL_ERROR_IO_FAILURE 0x8002

// The handle's private block and controller record, and its library MAC type.
ADL_GAVRA_ADAPTER_INTERFACE *_AdlGavraInterface(AdlAdapterHandle *Handle);
gavra_hw *_AdlGavraHw(AdlAdapterHandle *Handle);
uint32_t _AdlGavraType(AdlAdapterHandle *Handle);
bool _AdlGavraIsChipsetLan(uint32_t Type);
AdlStatus _AdlGavraInvalidHandle(void);
AdlStatus _AdlGavraError(uint32_t Number, const char *Text);

// Initialisation and release, the life cycle and the handle-level operations.
bool _AdlGavraIsVirtualFunctionDevice(uint16_t DeviceId);
uint64_t _AdlGavraGetMacIdFromPci(const uint8_t *Configuration, gavra_hw *Hw);
bool _AdlGavraSetMacType(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupControllerCode(AdlAdapterHandle *Handle, uint32_t Flags);
void _AdlGavraSetQueueCounts(AdlAdapterHandle *Handle);
void _AdlGavraSetPacketBufferSplit(AdlAdapterHandle *Handle);
bool _AdlGavraInitHardware(AdlAdapterHandle *Handle);
AdlStatus AdlGavraReleaseAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlGavraStartAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraStopAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraResetAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSkipReset(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraResetPhy(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On);
AdlStatus _AdlGavraSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t RegisterMethod, uint32_t FlashMethod);
AdlStatus _AdlGavraGetMaxPacketSize(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetPbaString(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Length);
void _AdlGavraInitializeOffloadDefaults(AdlAdapterHandle *Handle);

// The operation table.
void _AdlGavraSetupOperationTable(AdlAdapterHandle *Handle, uint32_t Flags);

// Register paths: memory-mapped, the I/O BAR pair, and the CSR window in configuration space.
// The library's MAC register access for the module's own register sequences: a failed read
// reads as 0 and a write's status is not acted on, as those sequences go on regardless.
uint32_t _AdlGavraReadMac32(AdlAdapterHandle *Handle, uint32_t Offset);
void _AdlGavraWriteMac32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlGavraReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlGavraWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlGavraReadMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlGavraWriteMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
uint64_t _AdlGavraGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical);
uint16_t _AdlGavraGetIoBaseAddress(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupCsrWindow(AdlAdapterHandle *Handle);
bool _AdlGavraIsCsrAccessViaPciIoAllowed(AdlAdapterHandle *Handle);

// PHY, SFP and media.
uint32_t _AdlGavraGetPhyAddress(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetPhyAddress(AdlAdapterHandle *Handle, uint32_t PhyAddress);
AdlStatus _AdlGavraGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId);
AdlStatus _AdlGavraReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus _AdlGavraWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
// 1 when the write selects a PHY page (the value is reduced to the page number), else 0.
AdlStatus _AdlGavraDecodePhyPageSelect(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus _AdlGavraReadSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t *Value);
AdlStatus _AdlGavraWriteSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Value);
uint32_t _AdlGavraGetMediaType(AdlAdapterHandle *Handle);

// Hardware reset, link-settings defaults, PHY detection and LEDs.
AdlStatus _AdlGavraPerformHardwareReset(AdlAdapterHandle *Handle, uint8_t ForceEepromReload);
void _AdlGavraIdentifyPhy(AdlAdapterHandle *Handle);
void _AdlGavraSetDefaultLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
void _AdlGavraApplyLinkSettings(const AdlLinkSettings *Settings, gavra_hw *Hw);
void _AdlGavraReadLinkSettings(const gavra_hw *Hw, AdlLinkSettings *Settings);
void _AdlGavraSetDriverLoaded(AdlAdapterHandle *Handle, uint8_t Loaded);
void _AdlGavraGetBusInfo(AdlAdapterHandle *Handle);
void _AdlGavraSetFamilyTransmitBits(AdlAdapterHandle *Handle);
bool _AdlGavraIsModulePlugged(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus _AdlGavraGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime);
AdlStatus _AdlGavraSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t PauseTime);
AdlStatus _AdlGavraReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress);
bool _AdlGavraIsPhyResetBlocked(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraBlinkAdapterLeds(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t PeriodInMilliseconds);
AdlStatus _AdlGavraBlinkAdapterLedsEx(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t CycleInMilliseconds);

// Interrupts.
AdlStatus _AdlGavraSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable);

// The five-tuple filters' defaults, which initialisation stores in the handle.
AdlStatus _AdlGavraSetTupleFilterDefaults(AdlAdapterHandle *Handle);

// Loopback modes of the link settings, the link state and the private block.
#define ADL_GAVRA_LOOPBACK_NONE 0u
#define ADL_GAVRA_LOOPBACK_MAC 1u
#define ADL_GAVRA_LOOPBACK_PHY 2u
#define ADL_GAVRA_LOOPBACK_TRANSCEIVER 3u
#define ADL_GAVRA_LOOPBACK_EXTERNAL 4u
#define ADL_GAVRA_LOOPBACK_MPHY 6u
// Speed and duplex codes of the link settings, the link state and the supported-speeds mask.
#define ADL_GAVRA_SPEED_10_HALF 0x01u
#define ADL_GAVRA_SPEED_10_FULL 0x02u
#define ADL_GAVRA_SPEED_100_HALF 0x04u
#define ADL_GAVRA_SPEED_100_FULL 0x08u
#define ADL_GAVRA_SPEED_1000_HALF 0x10u
#define ADL_GAVRA_SPEED_1000_FULL 0x20u
#define ADL_GAVRA_SPEED_UNKNOWN 0xFFFFu
#define ADL_GAVRA_SPEED_MAX 0x8000u  // external loopback at the best speed the PHY has a script for

// Link reset, loopback modes and link state.
AdlStatus AdlGavraResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State);
AdlStatus AdlGavraGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State);
AdlStatus _AdlGavraGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *SpeedMask);
bool _AdlGavraHasLinkStatusChanged(AdlAdapterHandle *Handle);
bool _AdlGavraSetLoopbackMode(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
bool _AdlGavraSetMacLoopback(AdlAdapterHandle *Handle);
bool _AdlGavraSetSerdesLoopback(AdlAdapterHandle *Handle);
bool _AdlGavraSetExternalLoopback(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
void _AdlGavraGetLoopbackMode(AdlAdapterHandle *Handle, uint32_t *Mode, uint32_t Media);
// PHY loopback at 10, 100 or 1000 Mb/s, with the script of the PHY the adapter has.
bool gavra_set_phy_loopback(AdlAdapterHandle *Handle, uint32_t Speed);

// Paged PHY access, the wake-up registers, the mPHY, media and SFP answers and link modes.
AdlStatus _AdlGavraReadPhyRegisterPaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value);
AdlStatus _AdlGavraWritePhyRegisterPaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value);
int32_t _AdlGavraAccessWakeupRegister(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Data, uint8_t Read,
                                      uint8_t Host);
AdlStatus _AdlGavraReadMphyRegister(AdlAdapterHandle *Handle, uint32_t Address, uint32_t *Value);
AdlStatus _AdlGavraWriteMphyRegister(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Value);
AdlStatus _AdlGavraSetMphyGbeMode(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetMphyGbeModeAlternate(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetMphyGbeModeExtended(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetPhySpecialControl(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraSetPhyControlBit14(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t Page, uint32_t Register);
uint32_t _AdlGavraGetSfpModuleType(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetLinkMode(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetLinkMode(AdlAdapterHandle *Handle, uint32_t Code);
AdlStatus _AdlGavraGetSupportedLinkModes(AdlAdapterHandle *Handle, uint32_t *Codes, uint32_t *Count);
uint32_t _AdlGavraGetReceiveAddressCount(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetModuleId(AdlAdapterHandle *Handle);
bool _AdlgvxaSetPhyLoopback(AdlAdapterHandle *Handle, uint32_t Speed);
void _AdlGavraSetExternalLoopbackPhyType3(AdlAdapterHandle *Handle);
void _AdlGavraSetExternalLoopbackPhyType4(AdlAdapterHandle *Handle);

// K1, the jumbo-frame workaround, packet-buffer ECC, EEE and the indirect register access.
AdlStatus _AdlGavraSetK1(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraSetJumboFrameWorkaround(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraSetPacketBufferEcc(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraSetEeeRegisterField(AdlAdapterHandle *Handle, uint32_t Field, uint32_t Value);
AdlStatus _AdlGavraGetEeeRegisterField(AdlAdapterHandle *Handle, uint32_t Field, uint32_t *Value);
AdlStatus _AdlGavraSetDefaultEeeSettings(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraIsEeeAdvertised(AdlAdapterHandle *Handle, uint8_t *Advertised);
AdlStatus _AdlGavraSetEee(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraReadRegisterIndirect(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlGavraWriteRegisterIndirect(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);

// Receive steering: five-tuple and ethertype filters, the receive-address filter slot, congestion
// notification, receive-side scaling, the wake-up registers, the interrupt vectors and the MSI-X
// table. The five-tuple, congestion-notification and receive-side-scaling set-ups have no slot:
// the offload switch runs them (enable 1 on, 0 off).
#define ADL_GAVRA_FILTER_KIND_ETHERTYPE 0u
#define ADL_GAVRA_FILTER_KIND_FIVE_TUPLE 1u
uint32_t _AdlGavraGetMaxFilterCount(AdlAdapterHandle *Handle, uint32_t FilterKind);
AdlStatus _AdlGavraSetupTupleFilters(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraClearTupleFilter(AdlAdapterHandle *Handle, uint32_t Index);
AdlStatus _AdlGavraSetReceiveAddressFilter(AdlAdapterHandle *Handle, uint32_t Index, void *MacAddress);
AdlStatus _AdlGavraFindReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t Pool);
AdlStatus _AdlGavraSetCongestionNotification(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraSetBcnQueueFilter(AdlAdapterHandle *Handle, uint8_t Queue, uint8_t Filter, uint16_t EtherType,
                                     uint8_t Enable);
AdlStatus _AdlGavraSetBcnSettings(AdlAdapterHandle *Handle, void *Parameters);
AdlStatus _AdlGavraSetupRss(AdlAdapterHandle *Handle, uint8_t Enable);
void _AdlGavraFillRssRedirectionTable(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetRssQueueForHash(AdlAdapterHandle *Handle, uint32_t Index);
AdlStatus _AdlGavraGetVirtualizationLimits(AdlAdapterHandle *Handle, uint32_t *QueueCount, uint32_t *SecondLimit);
AdlStatus _AdlGavraSetWakeUpFilterControl(AdlAdapterHandle *Handle, uint32_t Value);
AdlStatus _AdlGavraClearWakeUpStatus(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetWakeUpStatus(AdlAdapterHandle *Handle, uint32_t *Value);
uint32_t _AdlGavraGetInterruptVectorMask(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetMsixTableSize(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraReadMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);
AdlStatus _AdlGavraWriteMsixTable32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value);

// Offloads: the switch, the capabilities, the per-packet descriptors and the receive decoders;
// VLAN, promiscuous and bad-packet receive modes, pools and traffic classes.
#define ADL_GAVRA_OFFLOAD_IP_CHECKSUM 0x00000001u
#define ADL_GAVRA_OFFLOAD_TCP_CHECKSUM 0x00000004u
#define ADL_GAVRA_OFFLOAD_RX_IP_CHECKSUM 0x00000010u
#define ADL_GAVRA_OFFLOAD_RX_IPV6_CHECKSUM 0x00000020u
#define ADL_GAVRA_OFFLOAD_RX_L4_CHECKSUM 0x000000C0u
#define ADL_GAVRA_OFFLOAD_CONGESTION 0x00080000u
#define ADL_GAVRA_OFFLOAD_TUPLE_FILTERS_SERVER 0x00040000u
#define ADL_GAVRA_OFFLOAD_L4_CHECKSUM 0x00200000u
#define ADL_GAVRA_OFFLOAD_RX_CHECKSUM_MODE 0x00400000u
#define ADL_GAVRA_OFFLOAD_RSS 0x01000000u
#define ADL_GAVRA_RXCSUM 0x5000u
#define ADL_GAVRA_VLAN_WORDS 128u
AdlStatus _AdlGavraSetOffloadMode(AdlAdapterHandle *Handle, uint32_t Mask);
AdlStatus _AdlGavraInitializeOffloadCapabilities(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetMaxIpsecSaCount(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetFreeIpsecSaIndex(AdlAdapterHandle *Handle);
bool _AdlGavraIsMacType52OrAbove61(AdlAdapterHandle *Handle);
// Data and context descriptor words (four dwords each) of a type-1 queue; Needed says whether
// the context descriptor goes out before the data descriptor.
AdlStatus _AdlGavraSetupOffloadInDescriptors(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Data,
                                             uint32_t *Context, uint8_t *Needed);
AdlStatus _AdlGavraGetIpsecReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags);
AdlStatus _AdlGavraGetMaclokReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags);
void _AdlGavraGetRssReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags);
AdlStatus _AdlGavraSetVlanTagging(AdlAdapterHandle *Handle, uint8_t Enable);
bool _AdlGavraIsVlanIdEnabled(AdlAdapterHandle *Handle, uint32_t VlanId);
AdlStatus _AdlGavraSetStoreBadPackets(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraSetPromiscuousMode(AdlAdapterHandle *Handle, uint32_t Mask);
AdlStatus _AdlGavraGetPoolConfiguration(AdlAdapterHandle *Handle, uint32_t *Count, uint32_t *Second, uint8_t *Flag);
AdlStatus _AdlGavraSetMultiQueueMode(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraSetTrafficClassMode(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t *ClassCount);


// Maclok and IPsec set-up (types 52-54 and 62; IPsec 62 only). The offload switch runs the
// set-ups with reset-defaults 0: enable 1 programs the handle's configuration, 0 turns the engine
// off. An enable while a Maclok key is all zero answers "Configuration failed".
AdlStatus _AdlGavraSetMaclokDefaults(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupMaclok(AdlAdapterHandle *Handle, uint8_t ResetDefaults, uint8_t Enable);
AdlStatus _AdlGavraSetupIpsec(AdlAdapterHandle *Handle, uint8_t ResetDefaults, uint8_t Enable);
AdlStatus _AdlGavraSetIpsecEnable(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);

// Time synchronisation (types 31, 52, 62 and 64 up): the set-up the offload switch runs with
// apply-defaults 0, the defaults of initialisation and the routines of the time slots, which
// _AdlGavraSetTimeSyncOperations installs for those types.
#define ADL_GAVRA_ERROR_REGISTER_TEST 0x202F
#define ADL_GAVRA_ERROR_NO_TIMESTAMP 0x2030
AdlStatus _AdlGavraSetTimeSyncDefaults(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupTimeSync(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable);
void _AdlGavraWriteSystemTime(AdlAdapterHandle *Handle, uint64_t Time);
void _AdlGavraResetTimeSyncOutputs(AdlAdapterHandle *Handle, uint8_t PinOutput);
AdlStatus _AdlGavraGetSystemTime(AdlAdapterHandle *Handle, uint64_t *Time);
AdlStatus _AdlGavraGetTxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp);
AdlStatus _AdlGavraClearTxTimestamp(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetRxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp);
AdlStatus _AdlGavraClearRxTimestamp(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetRxTimestampSequenceId(AdlAdapterHandle *Handle, uint16_t *SequenceId);
// Adjustment: a signed 64-bit value carried in the slot's unsigned argument.
AdlStatus _AdlGavraAdjustTimeIncrementLegacy(AdlAdapterHandle *Handle, uint64_t ReferencePeriod, uint64_t Adjustment);
AdlStatus _AdlGavraAdjustTimeIncrement(AdlAdapterHandle *Handle, uint64_t ReferencePeriod, uint64_t Adjustment);
// TimeValue: an AdlScaledTime clock period.
AdlStatus _AdlGavraSetTimeSyncClockLegacy(AdlAdapterHandle *Handle, void *TimeValue);
AdlStatus _AdlGavraSetTimeSyncClock(AdlAdapterHandle *Handle, void *TimeValue);
AdlStatus _AdlGavraAdjustSystemTime(AdlAdapterHandle *Handle, int64_t Offset);
AdlStatus _AdlGavraAdjustSystemTimeLarge(AdlAdapterHandle *Handle, int64_t Offset);
AdlStatus _AdlGavraResetTimeSyncTarget(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraTestTimeSyncRegisters(AdlAdapterHandle *Handle);
void _AdlGavraSetTimeSyncOperations(AdlAdapterOperations &Ops, uint32_t Type);
