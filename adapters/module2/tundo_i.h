// Adapter module 2: the first-generation 10 GbE PCI-X controllers (vendor 0x8086, devices 0x1048,
// 0x109E, 0x1A48, 0x1B48). The module keeps its private block behind the handle, maps the
// register BAR (memory BAR 0, 128 KB) and the flash BAR (memory BAR 1), and drives the controller
// through the tundo_ controller code, whose register calls land in this module's register slots:
// memory-mapped, or the I/O BAR's offset/data port pair.
//
// tundo_i.cpp: device check, initialise, operation table, registers, life cycle, LED, interrupts,
//              units and the packet-buffer window.
// tundo_i_link.cpp: link, PHY, EEPROM, flash and statistics operations.
// tundo_i_txrx.cpp: the transmit and receive rings.
#pragma once

#include <cstdint>

#include "controller/tundo/tundo_hw.h"
#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "src/device_i.h"

#define ADL_TUNDO_VENDOR_ID 0x8086u
#define ADL_TUNDO_MAC_TYPE 0x20001u
#define ADL_TUNDO_MODULE_ID 2u

// The register window: memory BAR 0, 0x20000 bytes; the I/O BAR's address port and data port.
#define ADL_TUNDO_REGISTER_SPACE 0x20000u
#define ADL_TUNDO_IO_ADDRESS_PORT 0u
#define ADL_TUNDO_IO_DATA_PORT 4u
#define ADL_TUNDO_BAR_IO 1u
#define ADL_TUNDO_BAR_MEMORY 2u

// InitFlags bits of this module: 0x2 the I/O register path (the table's choice), the PCI command
// and PCI-X set-up, flash mapping, full operation.
#define ADL_TUNDO_FLAG_IO_PATH 0x00000002u
#define ADL_TUNDO_FLAG_ACCESS_KIND2 0x00000004u  // an access kind of 2 asked through SetRegisterAccessMethod
#define ADL_TUNDO_FLAG_ACCESS_KIND1 0x00000008u  // an access kind of 1

// Configuration dword 0x39: bits 16-23 the PCI-X command the module wants (0x2E), left alone when
// bits 17, 18, 19 and 21 are all set already.
#define ADL_TUNDO_PCIX_DWORD 0x39u
#define ADL_TUNDO_PCIX_COMMAND_BITS 0x002E0000u
#define ADL_TUNDO_PCIX_COMMAND_FIELD 0x00FF0000u

// What the module tells callers.
#define ADL_TUNDO_MAX_PACKET 0x4000u  // 16384, also the ring buffers' size
#define ADL_TUNDO_SPEED_10G_FULL 128u
#define ADL_TUNDO_NO_SPEED 0xFFFFu
#define ADL_TUNDO_MEDIA_FIBER 1u
#define ADL_TUNDO_FIFO_SIZE 0x48000u
#define ADL_TUNDO_FIFO_RECEIVE_END 0x40000u  // the receive region; the transmit region follows
#define ADL_TUNDO_FIFO_PAGE 0x1000u
#define ADL_TUNDO_FIFO_RECEIVE_PAGE 0x4058u
#define ADL_TUNDO_FIFO_TRANSMIT_PAGE 0x4060u
#define ADL_TUNDO_FIFO_RECEIVE_WINDOW 0x5000u
#define ADL_TUNDO_FIFO_TRANSMIT_WINDOW 0x6000u

// Registers the module programs beyond the controller code's (tundo_hw.h).
#define ADL_TUNDO_REGISTER_0020 0x0020u
#define ADL_TUNDO_REGISTER_0020_START 0xFFFF0000u
#define ADL_TUNDO_CONTROL0_START 0x00000010u
#define ADL_TUNDO_RECEIVE_STORE_BAD 0x00000004u
#define ADL_TUNDO_RECEIVE_START 0x04038018u
#define ADL_TUNDO_TRANSMIT_START 0x00000005u
#define ADL_TUNDO_INTERRUPT_LINK_CHANGE 0x00000004u
#define ADL_TUNDO_RX_BASE_LOW 0x0118u
#define ADL_TUNDO_RX_BASE_HIGH 0x011Cu
#define ADL_TUNDO_RX_LENGTH 0x0120u
#define ADL_TUNDO_RX_HEAD 0x0128u
#define ADL_TUNDO_RX_TAIL 0x0130u
#define ADL_TUNDO_TX_BASE_LOW 0x0608u
#define ADL_TUNDO_TX_BASE_HIGH 0x060Cu
#define ADL_TUNDO_TX_LENGTH 0x0610u
#define ADL_TUNDO_TX_HEAD 0x0618u
#define ADL_TUNDO_TX_TAIL 0x0620u
// EEPROM/flash control values that open and close the flash to writes.
#define ADL_TUNDO_FLASH_WRITES_ON 0x20u
#define ADL_TUNDO_FLASH_WRITES_OFF 0x10u

// The flash BAR: identification needs offsets up to 0x5555; the size limit by EEPROM word 15.
#define ADL_TUNDO_FLASH_ID_SPAN 0x5556u
#define ADL_TUNDO_FLASH_LIMIT_DEFAULT 0x10000u
#define ADL_TUNDO_FLASH_LIMIT_WORD 15u
#define ADL_TUNDO_FLASH_LIMIT_MASK 0x0600u

// Trace areas.
#define ADL_TUNDO_TRACE_INIT 0x200u
#define ADL_TUNDO_TRACE_INIT_ENTRY 0x10200u
#define ADL_TUNDO_TRACE_RELEASE 0x400u
#define ADL_TUNDO_TRACE_START 0x800u
#define ADL_TUNDO_TRACE_CONTROLLER 0x40u
#define ADL_TUNDO_TRACE_LINK 0x1000u
#define ADL_TUNDO_TRACE_LINK_ENTRY 0x11000u
#define ADL_TUNDO_TRACE_LINK_CALLS 0x44u
#define ADL_TUNDO_TRACE_LINK_STATE 0x2000u
#define ADL_TUNDO_TRACE_PACKETS 0x20u
#define ADL_TUNDO_TRACE_RESOURCES 0x200000u

// The 64-word EEPROM.
#define ADL_TUNDO_EEPROM_WORDS 64u

// Statistics: 60 registers, 42 counters; the sizes GetStatistics copies.
#define ADL_TUNDO_STATISTICS_REGISTERS 60u
#define ADL_TUNDO_STATISTICS_COUNTERS 42u
#define ADL_TUNDO_TOTALS_BYTES (ADL_TUNDO_STATISTICS_REGISTERS * 8u)
#define ADL_TUNDO_COUNTERS_BYTES (ADL_TUNDO_STATISTICS_COUNTERS * 8u)
#define ADL_TUNDO_COUNTER_RX_PACKETS 0u
#define ADL_TUNDO_COUNTER_CRC_ERRORS 13u
#define ADL_TUNDO_COUNTER_TX_PACKETS 17u

// Rings: 16-byte descriptors, counts in multiples of 8, 64 by default.
#define ADL_TUNDO_DEFAULT_DESCRIPTORS 64u
#define ADL_TUNDO_DESCRIPTOR_MULTIPLE 8u
#define ADL_TUNDO_DESCRIPTOR_BYTES 16u
#define ADL_TUNDO_DESCRIPTOR_SIZE_CODE 0u  // the core's code for 16-byte descriptors
#define ADL_TUNDO_RING_ALIGNMENT 4096u
#define ADL_TUNDO_MIN_FREE_DESCRIPTORS 3u
// Transmit command word: bits 0-19 length, 20-23 type (1 data), bit 24 end of packet, bit 27
// report status. Status word bit 0: done. Receive status: bit 0 done, bit 1 end of packet.
#define ADL_TUNDO_TX_LENGTH_MASK 0x000FFFFFu
#define ADL_TUNDO_TX_TYPE_MASK 0x00F00000u
#define ADL_TUNDO_TX_DATA 0x08100000u  // report status, data type
#define ADL_TUNDO_TX_END_OF_PACKET 0x01000000u
#define ADL_TUNDO_TX_BATCH (ADL_TUNDO_TX_DATA | ADL_TUNDO_TX_END_OF_PACKET)
#define ADL_TUNDO_DESCRIPTOR_DONE 0x1u
#define ADL_TUNDO_RX_END_OF_PACKET 0x2u
#define ADL_TUNDO_RX_LENGTH_MASK 0xFFFFu
#define ADL_TUNDO_FLAG_LAST_DESCRIPTOR 0x1u

struct ADL_TUNDO_TX_DESCRIPTOR {
  uint64_t BufferAddress;
  uint32_t Command;
  uint32_t Status;
};
static_assert(sizeof(ADL_TUNDO_TX_DESCRIPTOR) == ADL_TUNDO_DESCRIPTOR_BYTES, "16-byte transmit descriptors");

struct ADL_TUNDO_RX_DESCRIPTOR {
  uint64_t BufferAddress;
  uint32_t Length;  // bits 0-15
  uint32_t Status;
};
static_assert(sizeof(ADL_TUNDO_RX_DESCRIPTOR) == ADL_TUNDO_DESCRIPTOR_BYTES, "16-byte receive descriptors");

// One ring, transmit or receive.
struct ADL_TUNDO_RING {
  uint64_t RingPhysical;
  void *RingVirtual;  // null: not allocated
  uint32_t DescriptorCount;
  uint32_t FirstIndex;   // transmit: 0 from set-up on; receive: the next descriptor to examine
  uint32_t SecondIndex;  // transmit: the next descriptor to fill; receive: done descriptors last counted
  uint32_t FreeCount;    // transmit: free descriptors found by the last single-frame send
  uint64_t *BufferPhysical;
  void **BufferVirtual;
  uint32_t BufferCount;
};

struct ADL_TUNDO_REGISTER_TOTALS {
  uint64_t Total[ADL_TUNDO_STATISTICS_REGISTERS];
};
struct ADL_TUNDO_STATISTICS {
  uint64_t Counter[ADL_TUNDO_STATISTICS_COUNTERS];
};
static_assert(sizeof(ADL_TUNDO_REGISTER_TOTALS) == ADL_TUNDO_TOTALS_BYTES, "480-byte totals");
static_assert(sizeof(ADL_TUNDO_STATISTICS) == ADL_TUNDO_COUNTERS_BYTES, "336-byte counters");

// The private block, in this order.
struct ADL_TUNDO_ADAPTER_INTERFACE {
  tundo_hw Hardware;
  ADL_TUNDO_RING TransmitRing;
  ADL_TUNDO_RING ReceiveRing;
  ADL_TUNDO_REGISTER_TOTALS RegisterTotals;
  ADL_TUNDO_STATISTICS Statistics;
};

// Entry points of the dispatcher (declared in adapters/adl_module.h):
//   _AdlTundoIsDeviceSupported, _AdlTundoInitializeAdapter.

// tundo_i.cpp
ADL_TUNDO_ADAPTER_INTERFACE *_AdlTundoInterface(AdlAdapterHandle *Handle);
AdlStatus _AdlTundoInvalidHandle(void);
AdlStatus _AdlTundoResourceUnavailable(void);
AdlStatus _AdlTundoSetMacType(AdlAdapterHandle *Handle);
AdlStatus _AdlTundoSetupOperationTable(AdlAdapterHandle *Handle, void *Flags);
void _AdlTundoSetDefaultLinkSettings(AdlAdapterHandle *Handle);
uint8_t _AdlTundoInitHardware(AdlAdapterHandle *Handle);
AdlStatus AdlTundoReleaseAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlTundoStartAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlTundoStopAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlTundoResetAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlTundoSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t Method, uint32_t Kind);
AdlStatus AdlTundoSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On);
uint64_t AdlTundoGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical);
AdlStatus AdlTundoReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus AdlTundoWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus AdlTundoReadIoRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus AdlTundoWriteIoRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
uint16_t AdlTundoGetIoBaseAddress(AdlAdapterHandle *Handle);
AdlStatus AdlTundoSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlTundoSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlTundoSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlTundoSetStoreBadPackets(AdlAdapterHandle *Handle, uint8_t Enable);
uint32_t AdlTundoGetModuleId(AdlAdapterHandle *Handle);
uint32_t AdlTundoGetMediaType(AdlAdapterHandle *Handle);
AdlStatus AdlTundoGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds);
uint32_t AdlTundoGetFifoSize(AdlAdapterHandle *Handle);
AdlStatus AdlTundoGetFifoRegion(AdlAdapterHandle *Handle, uint32_t Region, uint32_t *First, uint32_t *End);
AdlStatus AdlTundoReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value);

// tundo_i_link.cpp
AdlStatus AdlTundoResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State);
AdlStatus AdlTundoGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State);
AdlStatus AdlTundoGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus AdlTundoGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime);
AdlStatus AdlTundoSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t PauseTime);
bool AdlTundoHasLinkStatusChanged(AdlAdapterHandle *Handle);
AdlStatus AdlTundoReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *Address);
AdlStatus AdlTundoReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus AdlTundoWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
AdlStatus AdlTundoSetPhyInterfaceType(AdlAdapterHandle *Handle, uint32_t Type);
uint32_t AdlTundoGetPhyAddress(AdlAdapterHandle *Handle);
AdlStatus AdlTundoGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId);
AdlStatus AdlTundoGetEepromSize(AdlAdapterHandle *Handle, uint32_t *Words);
AdlStatus AdlTundoReadEeprom16(AdlAdapterHandle *Handle, uint32_t Index, uint16_t *Value);
AdlStatus AdlTundoWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Index, uint16_t Value);
AdlStatus AdlTundoUpdateEepromChecksum(AdlAdapterHandle *Handle);
AdlStatus AdlTundoCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum);
AdlStatus AdlTundoWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t IncludeMac,
                                   uint16_t *Previous);
AdlStatus _AdlTundoGetFlashAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
AdlStatus _AdlTundoMapFlash(AdlAdapterHandle *Handle);
AdlStatus AdlTundoGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *Virtual, uint64_t *Physical);
AdlStatus AdlTundoEnableFlashWrites(AdlAdapterHandle *Handle);
AdlStatus AdlTundoDisableFlashWrites(AdlAdapterHandle *Handle);
AdlStatus AdlTundoGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Size);
AdlStatus AdlTundoUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);
uint32_t AdlTundoGetCrcErrorCount(AdlAdapterHandle *Handle);
AdlStatus AdlTundoClearStatistics(AdlAdapterHandle *Handle);

// tundo_i_txrx.cpp
AdlStatus AdlTundoAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Reserved);
AdlStatus AdlTundoAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Reserved);
AdlStatus AdlTundoFreeTransmitResources(AdlAdapterHandle *Handle);
AdlStatus AdlTundoFreeReceiveResources(AdlAdapterHandle *Handle);
void _AdlTundoSetupRings(AdlAdapterHandle *Handle);
void _AdlTundoSetupRxRing(AdlAdapterHandle *Handle);
void _AdlTundoSetupTxRing(AdlAdapterHandle *Handle);
void _AdlTundoSetupTxRxControl(AdlAdapterHandle *Handle);
void _AdlTundoReturnRxDescriptor(AdlAdapterHandle *Handle, uint32_t Index);
AdlStatus AdlTundoTransmitData(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length, uint32_t *Flags);
AdlStatus AdlTundoTransmitDataAndConfirm(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                         uint32_t Timeout, uint32_t *Flags);
AdlStatus AdlTundoTransmitDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor);
AdlStatus AdlTundoTransmitDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                            uint32_t *Flags, void *Descriptor);
AdlStatus AdlTundoReceiveData(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                              uint32_t *EndOfPacket);
AdlStatus AdlTundoReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                           uint32_t *EndOfPacket, void *Descriptor);
AdlStatus AdlTundoGetTransmitResourceCount(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlTundoGetReceiveResourceCount(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlTundoLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                              uint32_t PacketSize, uint32_t *Count);
AdlStatus AdlTundoTransmitPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                  uint32_t PacketSize, uint32_t *Count);
AdlStatus AdlTundoGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus AdlTundoGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus AdlTundoGetTxQueueStructure(AdlAdapterHandle *Handle, void *Record);
AdlStatus AdlTundoGetRxQueueStructure(AdlAdapterHandle *Handle, void *Record);
// The single-frame operations and the two counts for a caller with no queue to name: queue 0, the
// module's only one each way. No slot installs them.
AdlStatus _AdlTundoTransmitDataQueue0(AdlAdapterHandle *Handle, void *Data, uint32_t Length, uint32_t *Flags);
AdlStatus _AdlTundoTransmitDataAndConfirmQueue0(AdlAdapterHandle *Handle, void *Data, uint32_t Length,
                                                uint32_t Timeout, uint32_t *Flags);
AdlStatus _AdlTundoTransmitDescriptorQueue0(AdlAdapterHandle *Handle, void *Descriptor);
AdlStatus _AdlTundoTransmitDataAndDescriptorQueue0(AdlAdapterHandle *Handle, void *Data, uint32_t Length,
                                                   uint32_t *Flags, void *Descriptor);
AdlStatus _AdlTundoReceiveDataQueue0(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length, uint32_t *EndOfPacket);
AdlStatus _AdlTundoReceiveDataAndDescriptorQueue0(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length,
                                                  uint32_t *EndOfPacket, void *Descriptor);
AdlStatus _AdlTundoGetTransmitResourceCountQueue0(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus _AdlTundoGetReceiveResourceCountQueue0(AdlAdapterHandle *Handle, uint32_t *Count);
// The ring records in place (none for a bad handle or a handle without the private block), and
// the handle check alone.
ADL_TUNDO_RING *_AdlTundoGetTxRing(AdlAdapterHandle *Handle);
ADL_TUNDO_RING *_AdlTundoGetRxRing(AdlAdapterHandle *Handle);
AdlStatus _AdlTundoCheckRingHandle(AdlAdapterHandle *Handle);
