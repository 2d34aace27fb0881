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
//
// The queue engine. The controller reads and writes rings in host memory; per port the module
// keeps a control queue pair (its 32-slot WQE ring handed over through indirect registers
// 0x00/0x04 + 8 * port), a control CQ (ID = port, 32 entries), an event ring of 32 entries naming
// the CQ that has new entries, one NIC queue pair (ID = the NIC base, 16 for port 0 and 18 for the
// others) with a send and a receive queue of 32 WQEs each, and a NIC CQ (ID = the NIC base, 66
// entries) for both. Everything but the control QP is made by control WQEs. A CQ's tag is the
// address of its context block; tag >> 1 is its completion context, which the events carry.
//   0x40  doorbell: bits 0-17 QP ID, bit 23 send queue (clear: receive queue), bits 24-31 the
//         number of WQEs made ready
//   0x44  CQ credit: bits 0-14 CQ ID, bits 16 and up a number of entries given back, bit 29 set
// Indirect 0x40 + 8 * port is the queue status: bit 8 control QP, bit 9 control CQ, bit 11 event
// queue ready.
#pragma once

#include <cstddef>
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
#define ADL_SEPRA_REG_DOORBELL 0x40u
#define ADL_SEPRA_REG_CQ_CREDIT 0x44u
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

// Doorbell and CQ credit words.
#define ADL_SEPRA_DOORBELL_QP_MASK 0x3FFFFu
#define ADL_SEPRA_DOORBELL_SEND_QUEUE 0x800000u
#define ADL_SEPRA_DOORBELL_COUNT_SHIFT 24u
#define ADL_SEPRA_CQ_ID_MASK 0x7FFFu
#define ADL_SEPRA_CQ_COUNT_SHIFT 16u
#define ADL_SEPRA_CQ_CREDIT_FLAG 0x20000000u

// Indirect registers of the queue engine, per port (stride 8).
#define ADL_SEPRA_IND_CONTROL_QP_LOW 0x00u
#define ADL_SEPRA_IND_CONTROL_QP_HIGH 0x04u
#define ADL_SEPRA_IND_QUEUE_STATUS 0x40u
#define ADL_SEPRA_IND_QUEUE_STRIDE 8u
#define ADL_SEPRA_STATUS_CONTROL_QP_READY 0x100u
#define ADL_SEPRA_STATUS_CONTROL_CQ_READY 0x200u
#define ADL_SEPRA_STATUS_EVENT_QUEUE_READY 0x800u

// Ring sizes: entries and bytes per entry.
#define ADL_SEPRA_CONTROL_RING_ENTRIES 32u
#define ADL_SEPRA_CONTROL_CQ_ENTRIES 32u
#define ADL_SEPRA_NIC_CQ_ENTRIES 66u
#define ADL_SEPRA_EVENT_ENTRIES 32u
#define ADL_SEPRA_QUEUE_ENTRIES 32u  // send and receive queues
#define ADL_SEPRA_CONTROL_CQ_INDEX 0u
#define ADL_SEPRA_NIC_CQ_INDEX 1u

// Control WQE opcodes (bits 0-5 of the header) and the rest of each header.
#define ADL_SEPRA_WQE_OPCODE_MASK 0x3Fu
#define ADL_SEPRA_WQE_CREATE_QP 0u
#define ADL_SEPRA_WQE_DESTROY_QP 2u
#define ADL_SEPRA_WQE_CREATE_CQ 3u
#define ADL_SEPRA_WQE_DESTROY_CQ 5u
#define ADL_SEPRA_WQE_CREATE_EVENT_QUEUE 22u
#define ADL_SEPRA_WQE_DESTROY_EVENT_QUEUE 24u
#define ADL_SEPRA_HEADER_CREATE_QP 0x258000u
#define ADL_SEPRA_HEADER_DESTROY_QP 0x50000u
#define ADL_SEPRA_HEADER_CQ 0x400u
#define ADL_SEPRA_HEADER_DESTROY_CQ 0x200000u
#define ADL_SEPRA_HEADER_CQ_ENTRIES_SHIFT 16u
#define ADL_SEPRA_HEADER_CREATE_EVENT_QUEUE 0x4000u
#define ADL_SEPRA_HEADER_PORT_SHIFT 8u
#define ADL_SEPRA_OBJECT_PORT_SHIFT 16u

// Context words.
#define ADL_SEPRA_CONTROL_QP_CONTEXT_WORD 0x400u
#define ADL_SEPRA_EVENT_QUEUE_CONTEXT_WORD 0x80000020u  // 32 entries, bit 31 set
#define ADL_SEPRA_CQ_CONTEXT_ID_WORD 1u
#define ADL_SEPRA_CQ_CONTEXT_ID_SHIFT 8u
#define ADL_SEPRA_QP_CONTEXT_WORD 0x500u
#define ADL_SEPRA_QP_CONTEXT_PORT_SHIFT 12u

// Completion entries and events.
#define ADL_SEPRA_CQE_CONTROL 0x100u
#define ADL_SEPRA_CQE_VALID 0x80000000u
#define ADL_SEPRA_NIC_CQE_BYTES_MASK 0xFFFFu
#define ADL_SEPRA_NIC_CQE_ERROR_SHIFT 16u
#define ADL_SEPRA_NIC_CQE_ERROR_MASK 0xFFu
#define ADL_SEPRA_NIC_CQE_SEND 0x1000000u
#define ADL_SEPRA_EVENT_VALID 0x8000000000000000ull
#define ADL_SEPRA_EVENT_CONTEXT_MASK 0x7FFFFFFFFFFFFFFFull
#define ADL_SEPRA_SEND_COMPLETION_REQUESTED 0x80000000u
#define ADL_SEPRA_SEND_LENGTH_SHIFT 16u

// Error numbers of the module (severity 3, component 10).
#define ADL_ERROR_INVALID_MAC_REGISTER 0x2006
#define ADL_ERROR_RESOURCE_UNAVAILABLE 0x2014
#define ADL_ERROR_QUEUE_INITIALIZATION 0x8001
#define ADL_ERROR_QUEUE_TIMEOUT 0x0004

// Trace areas.
#define ADL_SEPRA_TRACE_INITIALIZE_ENTRY 0x10200u
#define ADL_SEPRA_TRACE_INITIALIZE 0x200u
#define ADL_SEPRA_TRACE_QUEUE_MODEL 0x100000u
#define ADL_SEPRA_TRACE_START 0x800u
#define ADL_SEPRA_TRACE_FLASH 0x80000u
#define ADL_SEPRA_TRACE_PACKET 0x20u
#define ADL_SEPRA_TRACE_PACKET_DETAIL 0x8u
#define ADL_SEPRA_TRACE_BAD_QP 0x900000u
#define ADL_SEPRA_TRACE_EEPROM 0x40000u

// The EEPROM's sections.
#define ADL_SEPRA_EEPROM_WORDS 1024u
#define ADL_SEPRA_EEPROM_SECTIONS 5u

// Host-memory formats (little-endian; bytes not named are 0).
struct ADL_SEPRA_CONTROL_QP_CONTEXT {
  uint32_t Word;  // ADL_SEPRA_CONTROL_QP_CONTEXT_WORD
  uint32_t Reserved4;
  uint64_t RingBusAddress;
};
static_assert(sizeof(ADL_SEPRA_CONTROL_QP_CONTEXT) == 16, "control QP context");

struct ADL_SEPRA_EVENT_QUEUE_CONTEXT {
  uint32_t Word;  // ADL_SEPRA_EVENT_QUEUE_CONTEXT_WORD
  uint32_t Reserved4;
  uint64_t RingBusAddress;
};
static_assert(sizeof(ADL_SEPRA_EVENT_QUEUE_CONTEXT) == 16, "event-queue context");

struct ADL_SEPRA_CQ_CONTEXT {
  uint32_t Reserved0;
  uint16_t IdWord;  // 1 | CQ ID << 8
  uint16_t Reserved6;
  uint16_t EntryCount;
  uint16_t Reserved10;
  uint32_t Reserved12;
  uint64_t RingBusAddress;
  uint64_t CompletionContext;  // tag >> 1
};
static_assert(sizeof(ADL_SEPRA_CQ_CONTEXT) == 32 && offsetof(ADL_SEPRA_CQ_CONTEXT, IdWord) == 4 &&
                  offsetof(ADL_SEPRA_CQ_CONTEXT, EntryCount) == 8 && offsetof(ADL_SEPRA_CQ_CONTEXT, RingBusAddress) == 16,
              "CQ context");

struct ADL_SEPRA_QP_CONTEXT {
  uint32_t Word;  // 0x500 | port << 12
  uint32_t Reserved4;
  uint64_t SqBusAddress;
  uint64_t RqBusAddress;
};
static_assert(sizeof(ADL_SEPRA_QP_CONTEXT) == 24, "QP context");

struct ADL_SEPRA_CONTROL_WQE {
  uint32_t Header;  // bits 0-5 the opcode
  uint32_t ObjectWord;
  uint64_t CqTag;
  uint64_t Reserved16;
  uint64_t BusAddress;
  uint64_t CompletionContext;
  uint64_t Reserved40[3];
};
static_assert(sizeof(ADL_SEPRA_CONTROL_WQE) == 64 && offsetof(ADL_SEPRA_CONTROL_WQE, BusAddress) == 24 &&
                  offsetof(ADL_SEPRA_CONTROL_WQE, CompletionContext) == 32,
              "control WQE");

struct ADL_SEPRA_CONTROL_CQE {
  uint64_t Reserved0;
  uint64_t CompletionContext;
  uint32_t Reserved16;
  uint32_t QpId;
  uint32_t Status;  // 0 success
  uint32_t Flags;   // bits 0-5 opcode, bit 8 control completion, bit 31 valid
};
static_assert(sizeof(ADL_SEPRA_CONTROL_CQE) == 32 && offsetof(ADL_SEPRA_CONTROL_CQE, QpId) == 20,
              "control CQE");

struct ADL_SEPRA_NIC_CQE {
  uint8_t Reserved0[12];
  uint32_t Status;  // bits 0-15 bytes received, 16-23 error code, 24 send completion, 31 valid
};
static_assert(sizeof(ADL_SEPRA_NIC_CQE) == 16, "NIC CQE");

// Bits 0-62 the completion context of a CQ with new entries, bit 63 valid.
typedef uint64_t ADL_SEPRA_EVENT;
static_assert(sizeof(ADL_SEPRA_EVENT) == 8, "event entry");

struct ADL_SEPRA_SEND_WQE {
  uint32_t Flags;  // bit 31 completion requested
  uint32_t FrameLength;
  uint32_t Reserved8;
  uint32_t FrameLengthHigh;  // frame length << 16
  uint64_t Reserved16;
  uint64_t BufferBusAddress;
  uint64_t Reserved32[4];
};
static_assert(sizeof(ADL_SEPRA_SEND_WQE) == 64 && offsetof(ADL_SEPRA_SEND_WQE, FrameLengthHigh) == 12 &&
                  offsetof(ADL_SEPRA_SEND_WQE, BufferBusAddress) == 24,
              "send WQE");

struct ADL_SEPRA_RECEIVE_WQE {
  uint32_t BufferLength;
  uint32_t Reserved4;
  uint64_t BufferBusAddress;
  uint64_t Reserved16[6];
};
static_assert(sizeof(ADL_SEPRA_RECEIVE_WQE) == 64, "receive WQE");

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
  // Kept per port: the link HasLinkStatusChanged saw last, and whether this port's type-9 PHY
  // has been reset into loopback (so leaving loopback resets it again).
  uint8_t LastLinkUp;
  uint8_t Type9LoopbackActive;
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

// The queue engine: start, the records, the control commands, completions and teardown.
AdlStatus AdlSepraStartAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraAllocateQueueRecords(AdlAdapterHandle *Handle, uint32_t Index);
void _AdlSepraResetQueueRecords(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraDestroyQueues(AdlAdapterHandle *Handle);
void _AdlSepraFreeQueueRecords(AdlAdapterHandle *Handle);
// Gives back the rings and context blocks the records still hold (what a start that failed left).
void _AdlSepraFreeQueueBlocks(AdlAdapterHandle *Handle);
void _AdlSepraPostControlWqe(AdlAdapterHandle *Handle, const ADL_SEPRA_CONTROL_WQE *Wqe);
AdlStatus _AdlSepraCreateControlQp(AdlAdapterHandle *Handle, uint8_t Port);
AdlStatus _AdlSepraCreateCq(AdlAdapterHandle *Handle, uint32_t CqId, uint8_t Port);
AdlStatus _AdlSepraDestroyCq(AdlAdapterHandle *Handle, uint32_t CqId, uint8_t Port);
AdlStatus _AdlSepraCreateEventQueue(AdlAdapterHandle *Handle, uint8_t Port);
AdlStatus _AdlSepraDestroyEventQueue(AdlAdapterHandle *Handle, uint8_t Port);
AdlStatus _AdlSepraCreateQp(AdlAdapterHandle *Handle, uint32_t QpId);
AdlStatus _AdlSepraDestroyQp(AdlAdapterHandle *Handle, uint32_t QpId);
AdlStatus _AdlSepraCheckControlCompletion(AdlAdapterHandle *Handle, uint32_t CqId, uint8_t ExpectedOpcode,
                                          uint8_t SkipEvents, uint64_t *Context);
AdlStatus _AdlSepraCheckTransmitCompletion(AdlAdapterHandle *Handle, uint32_t CqId, uint8_t ConsultEvents);
AdlStatus _AdlSepraCheckReceiveCompletion(AdlAdapterHandle *Handle, uint32_t CqId, uint32_t *Length);
void _AdlSepraDrainEventRing(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraDrainCompletionQueue(AdlAdapterHandle *Handle, uint32_t CqId);
void _AdlSepraRingSendDoorbell(AdlAdapterHandle *Handle, uint32_t QpId, uint32_t Count);
void _AdlSepraRingReceiveDoorbell(AdlAdapterHandle *Handle, uint32_t QpId, uint32_t Count);
void _AdlSepraCreditCompletionQueue(AdlAdapterHandle *Handle, uint32_t CqId, uint32_t Count);

// PHY set-up (sepra_phy.cpp).
AdlStatus _AdlSepraInitializePhy(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraResetPhy(AdlAdapterHandle *Handle);

// Link state, link reset and loopback (sepra_i_link.cpp). A port with a 10G PHY has its link
// from the PHY firmware; any other port from the lane status registers.
AdlStatus AdlSepraResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State);
AdlStatus AdlSepraGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State);
AdlStatus AdlSepraGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus AdlSepraGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds);
bool AdlSepraHasLinkStatusChanged(AdlAdapterHandle *Handle);
bool _AdlSepraSetLoopbackMode(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
void _AdlSepraGetLoopbackState(AdlAdapterHandle *Handle, uint32_t *Mode);
uint32_t _AdlSepraGetMediaType(AdlAdapterHandle *Handle);
