// The queue-pair 10 GbE module (module slot 4): its private block, the queue records the private
// block points at, the register map, and the device check, initialise, register access, stop,
// reset and release of the adapter.
//
// Each port of a controller is a PCI function with a handle of its own; the port is the function
// number. The module maps the first 4096 bytes of memory BAR 0:
//   0x20/0x24  EEPROM word command and data        0x28/0x2C  flash command/status and data
//   0x30       global control (port enables, resets)
//   0x40       queue-pair doorbell                  0x44       completion-queue acknowledge
//   0x50 + 8w / 0x54 + 8w  address and data of indirect window w (the port's own window, except
//              for the MDIO frame register 0x2084, reached through window 0 by every port)
// Indirect registers: per-port blocks at 0x2000 + 0x200 * port (transmit enable +0x00, interface
// mode +0x04, +0x08, receive enable +0x0C, port status +0x10) and lane blocks at 0x2800 (port 0)
// and 0x2A00 (other ports), PCS control at 0x2808 + 0x200 * port.
//
// The handle's HardwareInitialized byte is this module's adapter-started flag: set by a
// successful start, cleared by reset and release.
#pragma once

#include <cstdint>

#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "src/device_i.h"

#define ADL_SEPRA_MAC_TYPE 0x40001u
#define ADL_SEPRA_MODULE_NUMBER 4u
#define ADL_SEPRA_VENDOR_ID 0x1678u
#define ADL_SEPRA_DEVICE_ID_0100 0x0100u
#define ADL_SEPRA_DEVICE_ID_0110 0x0110u

// The slice of BAR 0 the module maps, and the largest frame it hands to the queues.
#define ADL_SEPRA_REGISTER_SPACE 0x1000u
#define ADL_SEPRA_MAX_FRAME_SIZE 2048u
#define ADL_SEPRA_QUEUE_COUNT 1u

// Direct registers.
#define ADL_SEPRA_REG_EEPROM_COMMAND 0x20u
#define ADL_SEPRA_REG_EEPROM_DATA 0x24u
#define ADL_SEPRA_REG_FLASH_COMMAND 0x28u
#define ADL_SEPRA_REG_FLASH_DATA 0x2Cu
#define ADL_SEPRA_REG_GLOBAL_CONTROL 0x30u
#define ADL_SEPRA_REG_INDIRECT_ADDRESS 0x50u
#define ADL_SEPRA_REG_INDIRECT_DATA 0x54u
#define ADL_SEPRA_INDIRECT_WINDOW_STRIDE 8u

// Indirect registers.
#define ADL_SEPRA_IND_INIT_STATUS 0xA0u
#define ADL_SEPRA_INIT_STATUS_NEEDED 0x80u  // the controller's blocks wait for the hardware set-up
#define ADL_SEPRA_IND_MDIO_FRAME 0x2084u
#define ADL_SEPRA_IND_PORT_BLOCK 0x2000u
#define ADL_SEPRA_IND_PORT_STRIDE 0x200u
#define ADL_SEPRA_PORT_TRANSMIT_ENABLE 0x00u
#define ADL_SEPRA_PORT_INTERFACE_MODE 0x04u
#define ADL_SEPRA_PORT_INTERFACE_MODE_2 0x08u
#define ADL_SEPRA_PORT_RECEIVE_ENABLE 0x0Cu
#define ADL_SEPRA_PORT_STATUS 0x10u
#define ADL_SEPRA_IND_LANE_BLOCK_PORT0 0x2800u
#define ADL_SEPRA_IND_LANE_BLOCK_OTHER 0x2A00u
#define ADL_SEPRA_LANE_PCS_CONTROL 0x08u
#define ADL_SEPRA_LANE_34 0x34u
#define ADL_SEPRA_LANE_38 0x38u
#define ADL_SEPRA_PCS_RESET 0x1u

// Global control: the port enables the MAC reset sets again, and the masks it clears with.
#define ADL_SEPRA_PORT0_ENABLES 0x1Du
#define ADL_SEPRA_OTHER_PORT_ENABLES 0x2Du
#define ADL_SEPRA_CONTROL_PHY1_VALUE 0xB0EE2840u
#define ADL_SEPRA_CONTROL_MODE_BIT 0x100u
#define ADL_SEPRA_CONTROL_RESET_MASK_MODE 0xFFCCFFFFu
#define ADL_SEPRA_CONTROL_RESET_MASK 0xFFEEFFFFu

// PHY types the register sequences tell apart (the rest belong to the PHY code).
#define ADL_SEPRA_PHY_TYPE_1 1u

// Ports and queue-pair IDs.
#define ADL_SEPRA_NIC_BASE_PORT0 16u
#define ADL_SEPRA_NIC_BASE_OTHER 18u

// Error numbers of the module (severity 3, component 10).
#define ADL_ERROR_INVALID_MAC_REGISTER 0x2006
#define ADL_ERROR_RESOURCE_UNAVAILABLE 0x2014

// Trace areas.
#define ADL_SEPRA_TRACE_INITIALIZE_ENTRY 0x10200u
#define ADL_SEPRA_TRACE_INITIALIZE 0x200u
#define ADL_SEPRA_TRACE_QUEUE_MODEL 0x100000u
#define ADL_SEPRA_TRACE_START 0x800u
#define ADL_SEPRA_TRACE_FLASH 0x80000u
#define ADL_SEPRA_TRACE_EEPROM 0x40000u

// The EEPROM's sections.
#define ADL_SEPRA_EEPROM_WORDS 1024u
#define ADL_SEPRA_EEPROM_SECTIONS 5u

struct ADL_SEPRA_EVENT_RING {
  void *Ring;  // 256-byte DMA block of 32 event entries
  uint64_t RingBusAddress;
  uint32_t EntryCount;
  uint32_t NextIndex;
  void *ContextBlock;  // 16-byte DMA block
};

// Index 0 the control CQ, index 1 the NIC CQ.
#define ADL_SEPRA_CQ_RECORDS 2u
struct ADL_SEPRA_CQ {
  ADL_SEPRA_EVENT_RING *EventRing;
  void *CqeRing;  // DMA block of EntryCount entries
  uint64_t CqeRingBusAddress;
  uint32_t EntryCount;
  uint32_t NextIndex;
  uint32_t CqId;
  void *ContextBlock;  // 32-byte DMA block; its address is the CQ's tag
};

struct ADL_SEPRA_QP {
  uint32_t OutstandingSends;
  uint32_t SendCleanIndex;
  void *SqRing;  // 2048-byte DMA block of 32 send WQEs
  uint64_t SqRingBusAddress;
  uint32_t SqEntryCount;
  uint32_t SqProducerIndex;
  ADL_SEPRA_CQ *SqCq;
  uint32_t *SlotBuffers;  // transmit-pool buffer index per SQ slot (plain memory)
  void *RqRing;  // 2048-byte DMA block of 32 receive WQEs
  uint64_t RqRingBusAddress;
  uint32_t RqEntryCount;
  uint32_t RqPostIndex;
  uint32_t ReceiveConsumeIndex;
  ADL_SEPRA_CQ *RqCq;
  uint64_t *ReceiveBufferBusAddresses;  // plain memory
  void **ReceiveBuffers;                // plain memory; each entry a DMA buffer
  uint32_t ReceiveBufferCount;
  uint32_t QpId;
  uint32_t PciFunction;
  uint8_t Posted;
  void *ContextBlock;  // 24-byte DMA block
  uint64_t ContextBusAddress;
};

#define ADL_SEPRA_STATISTICS_TOTALS 19u
struct ADL_SEPRA_STATISTICS {
  uint64_t Totals[ADL_SEPRA_STATISTICS_TOTALS];
};
static_assert(sizeof(ADL_SEPRA_STATISTICS) == 152, "callers copy the statistics as 152 bytes");

// The private block behind the handle's AdapterInterface, zeroed at allocation.
struct ADL_SEPRA_ADAPTER_INTERFACE {
  uint64_t RegisterSet;  // the handle's register-set virtual address
  AdlAdapterHandle *Handle;
  uint32_t PhyType;  // 1-10, 0 until identified
  uint32_t PhyAddress;
  uint32_t PhyId;
  uint32_t PhyRevision;
  uint8_t PhyResetRequest;  // 1: the next reset sets up hardware and PHY again
  uint8_t Clause22Phy;
  uint32_t PhyLoopbackEngaged;
  uint8_t TenGigabitPhyPresent;
  uint32_t EepromLayoutKnown;
  uint16_t EepromSize;  // words
  uint16_t SectionStart[ADL_SEPRA_EEPROM_SECTIONS];  // sections 1 to 5
  uint16_t DeviceId;
  uint16_t VendorId;
  uint16_t SubsystemId;
  uint16_t SubsystemVendorId;
  uint8_t Port;
  uint8_t Revision;
  uint32_t TxQueueCount;
  uint32_t RxQueueCount;
  uint32_t CurrentTxQueue;
  uint32_t CurrentRxQueue;
  uint32_t LoopbackMode;
  ADL_SEPRA_QP *QueuePairs;          // one record
  ADL_SEPRA_CQ *CompletionQueues;    // ADL_SEPRA_CQ_RECORDS records
  ADL_SEPRA_EVENT_RING *EventRing;   // one record
  void *ControlQpContext;            // 16-byte DMA block
  void *ControlWqeRing;              // 2048-byte DMA block of 32 control WQEs
  uint32_t ControlRingIndex;
  ADL_SEPRA_STATISTICS Statistics;
};

// What the device check copies from the configuration header.
struct ADL_SEPRA_DEVICE_IDS {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint8_t RevisionId;
};

ADL_SEPRA_ADAPTER_INTERFACE *_AdlSepraInterface(AdlAdapterHandle *Handle);
uint8_t _AdlSepraPort(AdlAdapterHandle *Handle);
uint32_t _AdlSepraNicBase(uint8_t Port);

bool _AdlSepraIsDeviceSupported(const uint8_t *Configuration);
AdlMacType _AdlSepraGetMacType(const ADL_SEPRA_DEVICE_IDS *Ids);
bool _AdlSepraSetMacType(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags);
AdlStatus _AdlSepraSetupOperationTable(AdlAdapterHandle *Handle, void *Flags);
void _AdlSepraMapRegisters(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
uint64_t AdlSepraGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical);
AdlStatus AdlSepraReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus AdlSepraWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus AdlSepraReadIndirectRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t *Value);
AdlStatus AdlSepraWriteIndirectRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Value);
AdlStatus AdlSepraStopAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlSepraResetAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraReleaseAdapter(AdlAdapterHandle *Handle);
uint32_t AdlSepraGetModuleId(AdlAdapterHandle *Handle);
void _AdlSepraInitializeHardware(AdlAdapterHandle *Handle);
void _AdlSepraResetMac(AdlAdapterHandle *Handle);
void _AdlSepraInitLinkSettings(AdlAdapterHandle *Handle);

// Operations the module file holds without putting them into the table.
uint32_t _AdlSepraGetMaxFrameSize(AdlAdapterHandle *Handle);
uint32_t _AdlSepraReturnZero(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraNotImplemented(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraNotImplementedEx(AdlAdapterHandle *Handle, uint32_t Value);

// Freeing of the queue records and what hangs from them.
AdlStatus AdlSepraFreeTransmitResources(AdlAdapterHandle *Handle);
AdlStatus AdlSepraFreeReceiveResources(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraFreeReceiveResourcesOnQueue(AdlAdapterHandle *Handle, uint32_t Queue);
void _AdlSepraFreeQueueRecords(AdlAdapterHandle *Handle);
void _AdlSepraFreeQueueBlocks(AdlAdapterHandle *Handle);

// Queue teardown and PHY set-up: their own code is still to come (module4_pending.cpp).
AdlStatus _AdlSepraDestroyQueues(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraInitializePhy(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraResetPhy(AdlAdapterHandle *Handle);
