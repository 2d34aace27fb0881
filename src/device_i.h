// Adapter handles: the record of one opened PCI network function, the table of 128 handle slots,
// opening and releasing an adapter, its life-cycle calls and the settings kept in the handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/adl_device.h"
#include "platform/adl_memory.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "src/adl_operations.h"
#include "src/efi/efidevice_i.h"

#define ADL_MAX_ADAPTER_HANDLES 128
#define ADL_EVENT_CALLBACK_COUNT 4
#define ADL_VIRTUAL_FUNCTION_OPERATION_COUNT 20
// Entries of that second table (VirtualFunctionOperations) that modules fill for every handle.
#define ADL_EXTENDED_GET_NVM_IMAGE_ID 18
#define ADL_EXTENDED_SET_NVM_IMAGE_ID 19
#define ADL_BYPASS_REGISTER_COUNT 9

// Error numbers of the adapter library (severity 3, component 10).
#define ADL_ERROR_NOT_IMPLEMENTED 0x0003
#define ADL_ERROR_INVALID_HANDLE 0x2001
#define ADL_ERROR_INITIALIZATION 0x2002
#define ADL_ERROR_START_REQUIRED 0x2003
#define ADL_ERROR_RESOURCE_ALLOCATION 0x2013
#define ADL_ERROR_DRIVER_CONNECTION 0x2015
#define ADL_ERROR_ADAPTER_IN_USE 0x201A
#define ADL_ERROR_NO_VALIDITY_SIGNATURE 0x201E
#define ADL_ERROR_WRONG_MODULE 0x201F
#define ADL_ERROR_PARTIAL_ALLOCATION 0x202E

// InitFlags of AdlInitializeAdapter.
#define ADL_INIT_REGISTER_PATH_MASK 0x00000003u
#define ADL_INIT_REGISTERS_BY_WINDOW 0x00000001u
#define ADL_INIT_REGISTERS_BY_IO_BAR 0x00000002u
#define ADL_INIT_FLASH_BY_REGISTERS 0x00000008u
#define ADL_INIT_PHY_RESET_BLOCK_CHECK 0x00000010u
#define ADL_INIT_MULTI_FUNCTION_PORTS 0x01000000u
#define ADL_INIT_PCI_COMMAND 0x08000000u
#define ADL_INIT_STOP_NETWORK_DRIVERS 0x10000000u
#define ADL_INIT_EEPROM 0x20000000u
#define ADL_INIT_FLASH 0x40000000u
#define ADL_INIT_FULL 0x80000000u

// Trace areas of the adapter handles and their glue.
#define ADL_DEBUG_MASK_INIT 0x200u
#define ADL_DEBUG_MASK_RELEASE 0x400u
#define ADL_DEBUG_MASK_RESET 0x800u
#define ADL_DEBUG_MASK_LINK_DELAY 0x1000u
#define ADL_DEBUG_MASK_DRIVER 0x4000u
#define ADL_DEBUG_MASK_ENTRY 0x10000u
#define ADL_DEBUG_MASK_DMA 0x200000u

// Event callback indexes.
#define ADL_EVENT_RESET 0
#define ADL_EVENT_START 1
#define ADL_EVENT_TRANSMIT_UNIT 2
#define ADL_EVENT_RECEIVE_UNIT 3

typedef uint64_t AdlMacType;

struct AdlOsAdapterRecord;

// Link settings as ResetLink takes them and GetLinkSettings answers them.
// Natural alignment gives the 28 bytes callers pass.
struct AdlLinkSettings {
  uint32_t Size;
  uint8_t AutoNegEnabled;
  uint32_t AutoNegAdvertisedSpeedDuplex;
  uint32_t AutoNegAdvertisedFlowControl;
  uint32_t ForcedSpeedDuplex;
  uint32_t LoopbackMode;
  uint8_t Flag;
};
static_assert(sizeof(AdlLinkSettings) == 28, "callers pass 28-byte link settings");
#define ADL_LINK_SETTINGS_SIZE 28u
#define ADL_LINK_ALL_SPEEDS 0xFFFFu
#define ADL_LINK_NO_FORCED_SPEED 0xFFFFu
#define ADL_LINK_NO_LOOPBACK 0xFFFFu

// Link state as a GetLinkState operation fills it: 28 bytes, each field at a 4-byte offset, the
// two flag bytes padded out to their words. A module zeroes the record before filling it.
struct AdlLinkState {
  uint32_t Size;
  uint8_t LinkEstablished;
  uint8_t Reserved1[3];
  uint32_t LinkSpeedDuplex;
  uint32_t LinkFlowControl;
  uint8_t MediaPresent;
  uint8_t Reserved2[3];
  uint32_t MediaType;
  uint32_t LoopbackMode;
};
static_assert(sizeof(AdlLinkState) == 28, "callers pass 28-byte link states");
static_assert(offsetof(AdlLinkState, LinkEstablished) == 4, "link state layout");
static_assert(offsetof(AdlLinkState, LinkSpeedDuplex) == 8, "link state layout");
static_assert(offsetof(AdlLinkState, LinkFlowControl) == 12, "link state layout");
static_assert(offsetof(AdlLinkState, MediaPresent) == 16, "link state layout");
static_assert(offsetof(AdlLinkState, MediaType) == 20, "link state layout");
static_assert(offsetof(AdlLinkState, LoopbackMode) == 24, "link state layout");
#define ADL_LINK_STATE_SIZE 28u

struct AdlOtpInfo {
  uint8_t AccessUnitSizeInBytes;
  uint16_t SizeInAccessUnits;
  uint8_t AccessUnitsPerLockBit;
  uint32_t OneBitWriteTimeoutUs;
};

// The flash record of the handle; the adapter flash code reads and writes it, API callers copy
// it whole (AdlGetFlashInfo), so the order and widths are the API's.
typedef void (*AdlFlashAccessHook)(AdlAdapterHandle *Handle);

struct AdlFlashInfo {
  uint16_t FlashId;  // maker << 8 | device; 0xFDFD after a serial detection that found nothing
  uint32_t FlashSize;  // the size the flash operations use
  uint32_t PhysicalFlashSize;  // the detected part's size
  uint64_t FlashBarPhysicalAddress;
  void *FlashBarMapping;
  uint8_t ExpansionRomEnabled;
  uint32_t SavedExpansionRomBar;
  // The bit-banged serial port the module describes.
  uint32_t SpiControlRegister;
  uint32_t SpiClockMask;
  uint32_t SpiChipSelectMask;
  uint32_t SpiDataRegister;
  uint32_t SpiDataOutMask;
  uint32_t SpiDataInMask;
  uint8_t SpiDataInShift;
  AdlFlashAccessHook PreAccessHook;
  AdlFlashAccessHook PostAccessHook;
  // Flash software-sequencing registers.
  uint32_t FlswControlRegister;
  uint32_t FlswDataRegister;
  uint32_t FlswCountRegister;
  // A copy of the detected serial part's row.
  uint16_t PartId;
  uint32_t PartSize;
  uint32_t SectorSize;
  uint32_t BlockSize;
  const char *PartName;
  uint32_t WriteMethod;  // 0 page program, 1 auto-address-increment program, 2 protected
  uint8_t ChipEraseOpcode;
  uint8_t SectorEraseOpcode;
  uint8_t BlockEraseOpcode;
  uint8_t ReadOpcode;
  uint8_t ProgramOpcode;
  uint16_t WriteEnableOpcodes;  // low byte write enable, high byte enable-write-status
  uint8_t Unprotect;
  uint8_t PartKnown;
  uint8_t ReadOwnershipHeld;
  uint8_t WriteOwnershipHeld;
};

// EEPROM types of AdlEepromInfo.
#define ADL_EEPROM_TYPE_MICROWIRE 0u
#define ADL_EEPROM_TYPE_SPI 1u
#define ADL_EEPROM_TYPE_IN_FLASH 2u  // the words live in flash the controller reaches
#define ADL_EEPROM_TYPE_NONE 3u

// The handle's EEPROM description as the module's detection keeps it; zero at handle creation.
struct AdlEepromInfo {
  uint32_t SizeInWords;
  uint32_t Type;
  uint16_t AddressBits;
  uint8_t SizeValid;
  uint8_t TypeValid;
  uint8_t Present;
  uint8_t Detected;  // detection has run
  uint16_t PageSize;
  uint8_t AddressWidthDetermined;
};

struct AdlTransmitBufferEntry {
  uint64_t PhysicalAddress;
  uint64_t VirtualAddress;
  uint32_t UseCount;
  uint32_t OwnerPlusOne;
};

struct AdlTransmitBufferPool {
  AdlTransmitBufferEntry *Entries;
  uint32_t Count;
  uint32_t Next;
  uint32_t BufferSize;
  AdlOsLock Lock;
  void *AuxiliaryBlock;
};

typedef void (*AdlEventFunction)(void *Context);

struct AdlEventCallback {
  AdlEventFunction Function;
  void *Context;
};

struct AdlScaledTime {
  uint64_t Value;
  int32_t Exponent;
};

// Records whose fields belong to the code that fills them (offloads, filters): kept here as
// opaque storage of their size until that code lands.
struct AdlOffloadSettings {
  uint8_t Changed;
  uint8_t Settings[63];
};
// The per-packet header description the gigabit and 10 GbE modules keep at the start of the
// handle's offload settings: stored through their SetOffloadSettings entries, read by their
// transmit paths.
struct AdlOffloadDescriptorParameters {
  uint16_t ProtocolMask;  // bits 0-1 IP versions, 4 TCP, 5 UDP, 9 IPsec payload
  uint16_t MacHeaderLength;
  uint16_t IpHeaderLength;
  uint16_t Ipv4;  // 1: IPv4
  uint16_t L4HeaderLength;
  uint16_t L4Type;  // 1 TCP, 2 SCTP
  uint8_t Snap;
  uint8_t Spare0;
  uint16_t ChecksumOffset;  // older context format; low bytes used
  uint16_t ChecksumStart;
  uint16_t Spare1;
  uint32_t SegmentSize;
  uint16_t PayloadLength;
  uint16_t IpChecksumOffset;  // added to the MAC header length
  uint8_t IpsecTrailer;
  uint8_t Changed;
  uint16_t FcoeHeaderLength;
};
static_assert(sizeof(AdlOffloadDescriptorParameters) == 32 && offsetof(AdlOffloadDescriptorParameters, Changed) == 29,
              "callers hand the modules this 32-byte block");
static_assert(sizeof(AdlOffloadDescriptorParameters) <= sizeof(AdlOffloadSettings), "it lives in the offload settings");

// The link-security (Maclok) configuration the gigabit and 10 GbE modules keep and program; the
// fields a module does not use are its neighbour's or nobody's. The keys and packet numbers are
// secrets: nothing prints them.
struct AdlMaclokConfiguration {
  uint32_t ReceiveSciLow;   // MAC address bytes 0-3, byte 0 in bits 0-7
  uint32_t ReceiveSciHigh;  // bytes 4-5, byte 4 in bits 0-7
  uint32_t TransmitKey[4];
  uint32_t ReceiveKey[4];
  uint8_t Reserved0[128];
  uint32_t TransmitPacketNumber[2];
  uint32_t TransmitSaFlag;
  uint32_t ReceiveSaFlag;
  uint32_t ReceiveAssociationNumber;
  uint8_t Reserved1[12];
  uint32_t TransmitThreshold;
  uint32_t ReceivePortIdentifier;
  uint32_t ReceiveMode;
  uint32_t TransmitMode;
  uint8_t AlwaysIncludeSci;
  uint8_t ReceiveControlA;
  uint8_t ReceiveControlB;
  uint8_t KeepCurrentSettings;
};
static_assert(sizeof(AdlMaclokConfiguration) == 220 && offsetof(AdlMaclokConfiguration, TransmitPacketNumber) == 168 &&
                  offsetof(AdlMaclokConfiguration, TransmitThreshold) == 200,
              "callers hand the modules this 220-byte record");

// One security association, as the adapter modules read it. An all-zero key ends the table for
// the modules that walk it; key and salt are secrets: nothing prints them.
#define ADL_IPSEC_KEY_SIZE 16
#define ADL_IPSEC_KEY_WORDS 4
#define ADL_IPSEC_ADDRESS_WORDS 4
struct AdlIpsecSaEntry {
  uint32_t Key[ADL_IPSEC_KEY_WORDS];
  uint32_t Salt;
  uint32_t IpAddress[ADL_IPSEC_ADDRESS_WORDS];  // an IPv4 address in the last word
  uint32_t Spi;
  uint32_t Mode;  // 0 none, 1 or 2: the transmit context takes it
  uint32_t Unused[2];
  uint8_t Remove;  // 1: the set-up removes this association instead of adding it
  uint8_t Ipv6;
  uint8_t Reserved[2];
};
static_assert(sizeof(AdlIpsecSaEntry) == 56 && offsetof(AdlIpsecSaEntry, Spi) == 36 &&
                  offsetof(AdlIpsecSaEntry, Remove) == 52,
              "modules walk the table in 56-byte entries");

struct AdlIpsecSaHeader {
  AdlIpsecSaEntry *Entries;
  uint16_t Value;
  uint8_t CurrentEntry;
  uint8_t TransmitEnable;
  uint8_t ReceiveEnable;
  uint8_t ClearTablesFirst;
  uint8_t SkipSetup;
};
typedef AdlIpsecSaHeader AdlIpsecSaTable;

#define ADL_TUPLE_TEST_FILTER_COUNT 10
// Protocol selectors as the gigabit module programs them.
#define ADL_TUPLE_PROTOCOL_TCP 0
#define ADL_TUPLE_PROTOCOL_UDP 1
#define ADL_TUPLE_PROTOCOL_SCTP 2
struct AdlFiveTupleFilter {
  uint32_t SourceAddress;
  uint32_t DestinationAddress;
  uint16_t SourcePort;
  uint16_t DestinationPort;
  uint8_t Protocol;
  uint8_t ModuleFields[4];
  uint8_t ClearFilter;  // 1: the module clears the filter at this position instead of programming it
};
struct AdlTupleFilterSet {
  AdlFiveTupleFilter *Filters;  // the caller's array of AdlGetMaxFilterCount (type 1) filters
  uint8_t ClearAllFirst;        // 1: the modules clear every filter before programming
  uint8_t Settings[7];
  AdlFiveTupleFilter TestFilters[ADL_TUPLE_TEST_FILTER_COUNT];
};
struct AdlPoolConfiguration {
  uint8_t Enabled;
  uint32_t PoolCount;
  uint32_t Value;
};
// The same record under the name the modules' callers know it by.
using AdlPoolSettings = AdlPoolConfiguration;
// One flow-steering filter; the receive queue is the entry's last byte.
#define ADL_STEERIX_ADDRESS_SIZE 16
struct AdlSteerixFilterEntry {
  uint16_t Valid;
  uint8_t SourceAddress[ADL_STEERIX_ADDRESS_SIZE];  // an IPv4 address in the last 32 bits
  uint8_t DestinationAddress[ADL_STEERIX_ADDRESS_SIZE];
  uint16_t SourcePort;
  uint16_t DestinationPort;
  uint16_t EtherType;
  uint8_t Reserved[7];
  uint8_t ReceiveQueue;
};
static_assert(sizeof(AdlSteerixFilterEntry) == 48, "modules walk the filters in 48-byte entries");
#define ADL_STEERIX_GENERATED_ENTRIES 10
struct AdlSteerixFilterSet {
  AdlSteerixFilterEntry *Filters;  // AdlGetMaxFilterCount (type 2) entries, owned by the handle
  uint8_t Settings[16];
  AdlSteerixFilterEntry Generated[ADL_STEERIX_GENERATED_ENTRIES];
};
static_assert(sizeof(AdlSteerixFilterSet) == 504, "callers copy the flow-steering record as 504 bytes");
struct AdlTimeSyncTarget {
  AdlScaledTime SdpPeriod;
  uint64_t SdpDelay;
  uint8_t SdpValue;
};
// The time-synchronisation fields of the handle as one record, the way the API copies them.
struct AdlTimeSyncConfiguration {
  uint32_t TimeSyncOption;
  AdlScaledTime SystemTimeBase;
  AdlTimeSyncTarget TimeSyncTarget;
};

struct AdlAdapterHandle {
  AdlMacType MacType;
  uint8_t HardwareInitialized;
  uint8_t AdapterStopped;
  uint32_t InitFlags;
  uint64_t RegisterBase;
  uint64_t RegisterBasePhysical;
  uint64_t MsixTableBase;
  uint64_t MsixTableBasePhysical;
  uint16_t IoBase;
  AdlOtpInfo OtpInfo;
  AdlFlashInfo FlashInfo;
  void *AdapterInterface;
  AdlDeviceLocation DeviceLocation;
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint8_t RevisionId;
  uint8_t PciXMode;
  AdlLinkSettings LinkSettings;
  AdlOsAdapterRecord *OsRecord;
  AdlAdapterOperations Operations;
  AdlEepromInfo EepromInfo;
  uint32_t ResetDelay;
  void *LoopbackRestoreBlock;
  AdlEventCallback EventCallbacks[ADL_EVENT_CALLBACK_COUNT];
  uint32_t MaxPacketSize;
  AdlTransmitBufferPool TransmitBufferPool;
  uint32_t TxResourceCalculation;
  uint32_t RxResourceCalculation;
  AdlOffloadSettings OffloadSettings;
  uint32_t SupportedOffloads;
  uint32_t EnabledOffloads;
  uint32_t OffloadParameter;
  AdlMaclokConfiguration MaclokSettings;
  AdlIpsecSaHeader IpsecSaHeader;
  AdlTupleFilterSet TupleFilterSet;
  AdlPoolConfiguration PoolConfiguration;
  AdlSteerixFilterSet SteerixFilterSet;
  uint32_t TimeSyncOption;
  AdlScaledTime SystemTimeBase;
  AdlTimeSyncTarget TimeSyncTarget;
  uint8_t IsVirtualFunction;
  uint32_t VirtualFunctionIndex;
  AdlDeviceLocation ParentLocation;
  AdlAdapterHandle *ParentHandle;
  uint64_t AdapterContext;
  uint8_t SkipFifoSplitAtReset;
  uint32_t CsrWindowAddressRegister;
  uint32_t CsrWindowDataRegister;
  uint32_t CsrWindowEnableBit;
  AdlOsLock CsrWindowLock;
  uint32_t BypassRegisters[ADL_BYPASS_REGISTER_COUNT];
  uint8_t BypassPresent;
  void **VirtualFunctionOperations;
  uint32_t LastRssHash;  // dword 1 of the last received descriptor that carried an RSS type
};

// The routines of ADL_EXTENDED_GET_NVM_IMAGE_ID and ADL_EXTENDED_SET_NVM_IMAGE_ID.
typedef AdlStatus (*AdlGetNvmImageIdRoutine)(AdlAdapterHandle *Handle, uint32_t *ImageId);
typedef AdlStatus (*AdlSetNvmImageIdRoutine)(AdlAdapterHandle *Handle, uint32_t ImageId);

// Null entries are free handle slots.
extern AdlAdapterHandle *AdlHandleTable[ADL_MAX_ADAPTER_HANDLES];

// 0xC86A0003 "Not Implemented": the answer of an operation the module left empty.
AdlStatus AdlNotImplemented(void);

bool AdlIsHandleValid(const AdlAdapterHandle *Handle, const char *File, uint32_t Line);
// DeviceRecord: an ADL_DEVICE, a PCI_DEVICE header or null.
AdlStatus AdlInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                               uint32_t InitFlags);
AdlStatus AdlReleaseAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlStartAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlStopAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlResetAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlResetPhy(AdlAdapterHandle *Handle);

AdlMacType AdlGetMacType(AdlAdapterHandle *Handle);
int32_t AdlGetModuleNumberForLocation(const AdlDeviceLocation *Location);
int32_t AdlGetModuleId(AdlAdapterHandle *Handle);
bool AdlIsDeviceSupported(const AdlDeviceLocation *Location);
bool AdlIsPciDeviceSupported(const PCI_DEVICE *Header);
AdlStatus AdlMarkAdapterInUse(AdlAdapterHandle *Handle);

AdlStatus _AdlAllocateHandle(AdlDeviceLocation Location, AdlAdapterHandle **Handle);
void _AdlClearOperationTable(AdlAdapterHandle *Handle);

// Settings kept in the handle.
AdlStatus AdlSetResetDelay(AdlAdapterHandle *Handle, uint32_t Milliseconds);
AdlStatus AdlRegisterEventCallback(AdlAdapterHandle *Handle, AdlEventFunction Function, uint32_t Index, void *Context);
AdlStatus AdlUnregisterEventCallback(AdlAdapterHandle *Handle, uint32_t Index);
void AdlSetAdapterContext(AdlAdapterHandle *Handle, uint64_t Value);
uint64_t AdlGetAdapterContext(AdlAdapterHandle *Handle);

// Entry 7 of module slots 0 and 3, which the device records of virtual functions are built from.
AdlStatus Module0GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);
AdlStatus Module3GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);
