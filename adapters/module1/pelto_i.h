// Adapter module 1, the fast-Ethernet family: the device table, the private block, the 32-byte
// block of control registers, the command unit and its command blocks, PHY access and the adapter
// lifecycle (pelto_i.cpp), the command-block and receive rings with transmit, receive and the
// statistics (pelto_txrx.cpp), link, loopback and the flash ROM (pelto_link.cpp) and the serial
// EEPROM (pelto_eeprom.cpp).
#pragma once

#include <cstdint>

#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "src/device_i.h"

// ---- Device table and MAC types -----------------------------------------------------------------
#define ADL_PELTO_VENDOR_ID 0x8086u
#define ADL_PELTO_DEVICE_ROWS 41
#define ADL_PELTO_MODULE_ID 1u
// Module 1 in bits 16 and up; class 0 adds its revision, every other class is one type.
#define ADL_PELTO_MAC_TYPE_BASE 0x10000u
#define ADL_PELTO_MAC_TYPE_LATER_CLASSES 0x10011u
// From this MAC type on the configure command carries 24 bytes, below it 22.
#define ADL_PELTO_MAC_TYPE_24_BYTE_MAP 0x10008u
// Classes from which the manageability CRC and the EEPROM version string exist.
#define ADL_PELTO_CLASS_MANAGEABILITY_CRC 5u
#define ADL_PELTO_CLASS_VERSION_STRING 6u

struct AdlPeltoDeviceRow {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint32_t Class;
};
extern const AdlPeltoDeviceRow AdlPeltoDeviceTable[ADL_PELTO_DEVICE_ROWS];

// ---- Control registers (offsets into the 32-byte window) ----------------------------------------
#define ADL_PELTO_REGISTER_WINDOW 32u
inline constexpr uint32_t CsrStatus = 0u;
inline constexpr uint32_t CsrStatusAck = 1u;
inline constexpr uint32_t CsrCommand = 2u;
inline constexpr uint32_t CsrInterruptMask = 3u;
inline constexpr uint32_t CsrGeneralPointer = 4u;
inline constexpr uint32_t CsrPort = 8u;
inline constexpr uint32_t CsrFlashControl = 12u;
inline constexpr uint32_t CsrEepromControl = 14u;
inline constexpr uint32_t CsrMdiControl = 16u;
inline constexpr uint32_t CsrLinkChange = 24u;
inline constexpr uint32_t CsrGeneralControl = 28u;
inline constexpr uint32_t CsrGeneralStatus = 29u;

// The number a transmit answers while the command unit is off.
inline constexpr uint32_t ADL_ADAPTER_START_REQUIRED = ADL_ERROR_START_REQUIRED;

// CsrLinkChange bit 31 latches a change of the link.
#define ADL_PELTO_LINK_CHANGED 0x80000000u
// CsrStatus byte 0.
#define ADL_PELTO_CU_STATUS_MASK 0xC0u
#define ADL_PELTO_CU_IDLE 0x00u
#define ADL_PELTO_RU_STATUS_MASK 0x3Cu
// CsrInterruptMask bit 0 masks every interrupt.
#define ADL_PELTO_INTERRUPTS_MASKED 0x01u
// CsrPort functions.
#define ADL_PELTO_PORT_SOFTWARE_RESET 0u
#define ADL_PELTO_PORT_SELECTIVE_RESET 2u
// CsrGeneralControl bit 3 holds the PHY in reset; bit 2 is set and cleared by spare routines.
#define ADL_PELTO_GENERAL_CONTROL_PHY_RESET 0x08u
#define ADL_PELTO_GENERAL_CONTROL_BIT2 0x04u
#define ADL_PELTO_GENERAL_STATUS_BIT6 0x40u

// Command byte values: the command unit's in the high half, the receive unit's in the low one.
#define ADL_PELTO_CU_START 0x10u
#define ADL_PELTO_CU_RESUME 0x20u
#define ADL_PELTO_CU_LOAD_DUMP_ADDRESS 0x40u
#define ADL_PELTO_CU_LOAD_BASE 0x60u
#define ADL_PELTO_CU_DUMP_AND_RESET 0x70u
#define ADL_PELTO_RU_START 0x01u
#define ADL_PELTO_RU_ABORT 0x04u
#define ADL_PELTO_RU_LOAD_BASE 0x06u

// ---- Command blocks -----------------------------------------------------------------------------
#define ADL_PELTO_CB_SIZE 2048u
#define ADL_PELTO_CB_ALIGNMENT 4096u
#define ADL_PELTO_CB_PARAMETERS (ADL_PELTO_CB_SIZE - 8u)
#define ADL_PELTO_STAT_COMPLETE 0x8000u
#define ADL_PELTO_CMD_NOP 0x0000u
#define ADL_PELTO_CMD_ADDRESS_SETUP 0x0001u
#define ADL_PELTO_CMD_CONFIGURE 0x0002u
#define ADL_PELTO_CMD_TRANSMIT 0x0004u
#define ADL_PELTO_CMD_SUSPEND 0x4000u
#define ADL_PELTO_CMD_END_OF_LIST 0x8000u
// The transmit layout of a block's parameters: no buffer descriptors, the frame inside.
#define ADL_PELTO_TBD_ADDRESS_OFFSET 0u
#define ADL_PELTO_NO_TBD_ADDRESS 0xFFFFFFFFu
#define ADL_PELTO_TX_BYTE_COUNT_OFFSET 4u
#define ADL_PELTO_TX_END_OF_FRAME 0x8000u
#define ADL_PELTO_TX_THRESHOLD_OFFSET 6u
#define ADL_PELTO_TX_TBD_COUNT_OFFSET 7u
#define ADL_PELTO_TX_FRAME_OFFSET 8u  // byte 16 of the block
#define ADL_PELTO_MAX_FRAME 1518u

struct ADL_PELTO_COMMAND_BLOCK {
  uint16_t Stat;
  uint16_t Cmd;
  uint32_t Link;
  uint8_t Parameters[ADL_PELTO_CB_PARAMETERS];
};
static_assert(sizeof(ADL_PELTO_COMMAND_BLOCK) == ADL_PELTO_CB_SIZE, "a command block fills its 2048 bytes");

// One command block of the ring: host memory, in an array that forms a circular doubly linked ring.
struct AdlPeltoCbNode {
  uint64_t Physical;
  ADL_PELTO_COMMAND_BLOCK *Virtual;  // 2048 bytes of DMA memory, 4096-aligned
  uint32_t ByteCount;                // bytes of the frame while outstanding, else 0
  uint8_t *HostBuffer;               // 2048 bytes the packet loader fills
  uint32_t LoadedLength;
  AdlPeltoCbNode *Next;
  AdlPeltoCbNode *Previous;
};

// ---- Receive frame descriptors ------------------------------------------------------------------
#define ADL_PELTO_RFD_DATA_SIZE 2048u
#define ADL_PELTO_RFD_SIZE (16u + ADL_PELTO_RFD_DATA_SIZE)
#define ADL_PELTO_RFD_ALIGNMENT 4096u
#define ADL_PELTO_NO_RBD_ADDRESS 0xFFFFFFFFu
// The actual count: bits 13-0 the bytes, 15 and 14 both set for a frame received whole.
#define ADL_PELTO_RFD_COUNT_MASK 0x3FFFu
#define ADL_PELTO_RFD_END_OF_FRAME 0x8000u
#define ADL_PELTO_RFD_COUNT_UPDATED 0x4000u

struct ADL_PELTO_RFD {
  uint16_t Stat;
  uint16_t Cmd;
  uint32_t Link;
  uint32_t BufferAddress;
  uint16_t ActualCount;
  uint16_t Size;
  uint8_t Data[ADL_PELTO_RFD_DATA_SIZE];
};
static_assert(sizeof(ADL_PELTO_RFD) == ADL_PELTO_RFD_SIZE, "an RFD fills its 2064 bytes");

struct AdlPeltoRfdNode {
  uint64_t Physical;
  ADL_PELTO_RFD *Virtual;  // 2064 bytes of DMA memory, 4096-aligned
  AdlPeltoRfdNode *Next;
  AdlPeltoRfdNode *Previous;
};

#define ADL_PELTO_DEFAULT_RFD_COUNT 256u
#define ADL_PELTO_DEFAULT_CB_COUNT 64u
#define ADL_PELTO_DEFAULT_COUNT_ZERO 0u
#define ADL_PELTO_DEFAULT_COUNT_ALL 0xFFFFFFFFu

// ---- Private block --------------------------------------------------------------------------------
#define ADL_PELTO_STATISTICS_TOTALS 23
#define ADL_PELTO_TOTAL_TRANSMIT_BYTES 21
#define ADL_PELTO_TOTAL_RECEIVE_BYTES 22
#define ADL_PELTO_DUMP_COUNTERS 16
#define ADL_PELTO_TOTAL_CRC_ERRORS 10
#define ADL_PELTO_TOTAL_ALIGNMENT_ERRORS 11
#define ADL_PELTO_MAP_SIZE 32u
// Configuration byte map bytes other operations change.
#define ADL_PELTO_MAP_BYTE_COUNT 0u
#define ADL_PELTO_MAP_PAUSE_LOW 16u
#define ADL_PELTO_MAP_PAUSE_HIGH 17u
#define ADL_PELTO_MAP_BYTE_COUNT_22 0x16u
#define ADL_PELTO_MAP_BYTE_COUNT_24 0x18u

struct ADL_PELTO_ADAPTER_INTERFACE {
  uint64_t AdlPeltoStatistics[ADL_PELTO_STATISTICS_TOTALS];
  uint8_t *StatisticsDumpArea;
  AdlPeltoRfdNode *RfdRing;
  AdlPeltoRfdNode *RxToProcess;
  AdlPeltoCbNode *CbRing;
  AdlPeltoCbNode *CbToCleanUp;
  AdlPeltoCbNode *CbToSend;
  uint16_t PauseTime;
  uint16_t RequestedPauseTime;
  uint8_t AdapterStarted;
  uint8_t ReceiveUnitRunning;
  uint8_t CommandUnitRunning;
  uint16_t EepromSize;
  uint8_t HardwareResetDone;
  uint8_t ConfigurationByteMap[ADL_PELTO_MAP_SIZE];
  uint32_t CurrentLoopbackMode;
};
static_assert(sizeof(ADL_PELTO_ADAPTER_INTERFACE) == 280, "the private block is 280 bytes");
#define ADL_PELTO_STATISTICS_BYTES (ADL_PELTO_STATISTICS_TOTALS * 8u)
// The dump area: sixteen u32 counters, the completion word at byte 64; 84 bytes are copied.
#define ADL_PELTO_DUMP_AREA_SIZE 184u
#define ADL_PELTO_DUMP_AREA_ALIGNMENT 4u
#define ADL_PELTO_DUMP_COMPLETION_OFFSET 64u
#define ADL_PELTO_DUMP_COMPLETE 0xA007u
#define ADL_PELTO_DUMP_COPY_BYTES 84u

// ---- Errors and trace areas ---------------------------------------------------------------------
#define ADL_PELTO_ERROR_NOT_ENOUGH_SPACE 0x0002
#define ADL_PELTO_ERROR_TIMEOUT 0x0004
#define ADL_PELTO_ERROR_INVALID_MAC_REGISTER 0x2006
#define ADL_PELTO_ERROR_EEPROM_IMAGE_BAD 0x200B
#define ADL_PELTO_ERROR_RESOURCE_UNAVAILABLE 0x2014
#define ADL_PELTO_ERROR_NO_LINK 0x2008
#define ADL_PELTO_ERROR_NO_FLASH 0x200D
#define ADL_PELTO_ERROR_HARDWARE_FAILURE 0x2019
#define ADL_PELTO_ERROR_PACKET_TOO_LARGE 0x2022
#define ADL_PELTO_ERROR_NO_RECEIVE 0x2023
#define ADL_PELTO_ERROR_TRANSMIT_TIMEOUT 0x2024
#define ADL_PELTO_ERROR_MAPPING_FAILED 0x8004

#define ADL_PELTO_DEBUG_RING 0x20u
#define ADL_PELTO_DEBUG_PHY_WRITE 0x100u
#define ADL_PELTO_DEBUG_LINK_STATE 0x2000u
#define ADL_PELTO_DEBUG_PHY_TIMEOUT 0x180u
#define ADL_PELTO_DEBUG_INIT 0x200u
#define ADL_PELTO_DEBUG_RELEASE 0x400u
#define ADL_PELTO_DEBUG_START 0x800u
#define ADL_PELTO_DEBUG_LINK 0x1000u
#define ADL_PELTO_DEBUG_MAP (ADL_PELTO_DEBUG_START | ADL_PELTO_DEBUG_LINK)
#define ADL_PELTO_DEBUG_ENTRY 0x10000u
#define ADL_PELTO_DEBUG_RESOURCES 0x200000u

// An error of the module: severity 3, component 10, the text registered on first use.
inline AdlStatus _AdlPeltoError(int32_t Code, const char *Text) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, Code, Text);
}
inline ADL_PELTO_ADAPTER_INTERFACE *_AdlPeltoInterface(AdlAdapterHandle *Handle) {
  return static_cast<ADL_PELTO_ADAPTER_INTERFACE *>(Handle->AdapterInterface);
}

// ---- Device table, initialise, registers, operation table, lifecycle (pelto_i.cpp) -------------
bool _AdlPeltoIsDeviceInTable(uint16_t DeviceId, AdlPeltoDeviceRow *Row);
// AdlPeltoInitializeAdapter and _AdlPeltoIsDeviceSupported are declared with the module slots
// (adapters/adl_module.h).
AdlStatus _AdlPeltoSetMacType(AdlAdapterHandle *Handle);
void _AdlPeltoGetMacTypeFromPhy(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoMapRegisters(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
void _AdlPeltoSetIoBaseAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
AdlStatus _AdlPeltoSetupOperationTable(AdlAdapterHandle *Handle, uint32_t Flags);
AdlStatus AdlPeltoSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t Type, uint32_t Kind);
uint64_t AdlPeltoGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical);
uint16_t AdlPeltoGetIoBaseAddress(AdlAdapterHandle *Handle);
uint32_t AdlPeltoGetModuleId(AdlAdapterHandle *Handle);

AdlStatus AdlPeltoReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus AdlPeltoReadMacRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus AdlPeltoReadMacRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus AdlPeltoWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus AdlPeltoWriteMacRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus AdlPeltoWriteMacRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);
AdlStatus AdlPeltoReadIoRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus AdlPeltoReadIoRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus AdlPeltoReadIoRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus AdlPeltoWriteIoRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus AdlPeltoWriteIoRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus AdlPeltoWriteIoRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);

AdlStatus _AdlPeltoResetHardware(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoStartAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoStopAdapter(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoResetAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoReleaseAdapter(AdlAdapterHandle *Handle);
// Spare routine, called by nothing.
bool _AdlPeltoMatchesSiliconList(AdlAdapterHandle *Handle);

// ---- Command unit and configuration byte map (pelto_i.cpp) --------------------------------------
// A fill writes one command into a block; its own result is not looked at.
typedef AdlStatus (*AdlPeltoFillCb)(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                    uint32_t Length);

AdlStatus _AdlPeltoIssueCsrCommand(AdlAdapterHandle *Handle, uint8_t Command, uint32_t Pointer);
uint8_t _AdlPeltoGetCuStatus(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoExecuteCb(AdlAdapterHandle *Handle, const void *Data, uint32_t Length, AdlPeltoFillCb Fill);
AdlStatus _AdlPeltoFillAddressSetupCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                      uint32_t Length);
AdlStatus _AdlPeltoFillConfigureCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                   uint32_t Length);
AdlStatus _AdlPeltoFillSuspendCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                 uint32_t Length);
AdlStatus _AdlPeltoIssueFirstCb(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlPeltoSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlPeltoSetConfigurationByteMap(AdlAdapterHandle *Handle, void *Map, uint32_t *Length);
AdlStatus AdlPeltoGetConfigurationByteMap(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length);
void _AdlPeltoSetDefaultConfigurationByteMap(AdlAdapterHandle *Handle);
void _AdlPeltoPrintConfigurationByteMap(AdlAdapterHandle *Handle);
// Spare routines, called by nothing.
void _AdlPeltoSetGeneralControlBit2(AdlAdapterHandle *Handle);
void _AdlPeltoClearGeneralControlBit2(AdlAdapterHandle *Handle);
bool _AdlPeltoWaitGeneralStatusBit6(AdlAdapterHandle *Handle);
bool _AdlPeltoIsStatusAckSet(AdlAdapterHandle *Handle);

// ---- PHY access (pelto_i.cpp) ---------------------------------------------------------------------
#define ADL_PELTO_MDI_READ 0x08000000u
#define ADL_PELTO_MDI_WRITE 0x04000000u
#define ADL_PELTO_MDI_READY 0x10000000u
// The fiber adapter: its PHY answers at address 0 and runs at 100 Mb/s full duplex only.
#define ADL_PELTO_FIBER_SUBSYSTEM_VENDOR 0x0E11u
#define ADL_PELTO_FIBER_SUBSYSTEM 0xB0E1u
// PHYs that keep link, speed and LED in vendor registers.
#define ADL_PELTO_PHY_VENDOR_A 0x154061u
#define ADL_PELTO_PHY_VENDOR_B 0x4DD061u

uint16_t _AdlPeltoMdioCtrl(AdlAdapterHandle *Handle, uint32_t PhyAddress, uint32_t Opcode, uint32_t Register,
                           uint32_t Data);
AdlStatus AdlPeltoReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus AdlPeltoWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
uint32_t AdlPeltoGetPhyAddress(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoReadPhyIdRegisters(AdlAdapterHandle *Handle, uint16_t *High, uint16_t *Low);
AdlStatus AdlPeltoGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId);
void _AdlPeltoSetupMdix(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On);
uint32_t AdlPeltoGetMediaType(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds);
void _AdlPeltoInitLinkSettings(AdlAdapterHandle *Handle);
void _AdlPeltoInitLinkSettingsAutoNeg(AdlAdapterHandle *Handle);

// ---- Command-block ring (pelto_txrx.cpp) ----------------------------------------------------------
AdlStatus AdlPeltoAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused);
AdlStatus AdlPeltoFreeTransmitResources(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoSetupTransmitStructures(AdlAdapterHandle *Handle);
void _AdlPeltoDumpTransmitRing(AdlAdapterHandle *Handle);
void _AdlPeltoClearCb(ADL_PELTO_COMMAND_BLOCK *Block);
AdlStatus AdlPeltoGetTransmitResourceCount(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);

// ---- Serial EEPROM (pelto_eeprom.cpp) -----------------------------------------------------------
AdlStatus AdlPeltoGetEepromSize(AdlAdapterHandle *Handle, uint32_t *Size);
AdlStatus AdlPeltoReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value);
AdlStatus AdlPeltoWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value);
AdlStatus AdlPeltoWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t WriteAddress,
                                   uint16_t *Current);
AdlStatus AdlPeltoUpdateEepromChecksum(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum);
AdlStatus AdlPeltoEvaluateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                            uint8_t Update);
uint32_t AdlPeltoGetManageabilityCrcType(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount);
AdlStatus AdlPeltoGetEepromVersionString(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus AdlPeltoReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress);
// Spare routine, called by nothing.
bool _AdlPeltoIsWord13Flagged(AdlAdapterHandle *Handle);
// Bit-level routines of the EEPROM's three-wire protocol.
void _AdlPeltoEepromStandby(AdlAdapterHandle *Handle);
void _AdlPeltoEepromClock(AdlAdapterHandle *Handle);
bool _AdlPeltoEepromWaitReady(AdlAdapterHandle *Handle);
void _AdlPeltoEepromPrepare(AdlAdapterHandle *Handle);
void _AdlPeltoEepromFinish(AdlAdapterHandle *Handle);
void _AdlPeltoEepromShiftOut(AdlAdapterHandle *Handle, uint16_t Value, uint16_t Count);
uint16_t _AdlPeltoEepromShiftIn16(AdlAdapterHandle *Handle);
void _AdlPeltoEepromClockHigh(AdlAdapterHandle *Handle);
void _AdlPeltoEepromClockLow(AdlAdapterHandle *Handle);

// ---- Transmit, receive and statistics (pelto_txrx.cpp) -------------------------------------------
AdlStatus AdlPeltoAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused);
AdlStatus AdlPeltoFreeReceiveResources(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoSetupReceiveStructures(AdlAdapterHandle *Handle);
void _AdlPeltoDumpReceiveRing(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoFillTransmitCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                  uint32_t Length);
AdlStatus AdlPeltoTransmitData(AdlAdapterHandle *Handle, uint32_t Queue, const void *Frame, uint32_t Length);
AdlStatus AdlPeltoTransmitDataAndConfirm(AdlAdapterHandle *Handle, uint32_t Queue, const void *Frame, uint32_t Length,
                                         uint32_t Polls);
AdlStatus AdlPeltoGetReceiveResourceCount(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlPeltoReceiveData(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                              uint32_t *WholeFrame);
void _AdlPeltoRecycleRfd(AdlAdapterHandle *Handle, AdlPeltoRfdNode *Node);
void _AdlPeltoRecoverReceiveUnit(AdlAdapterHandle *Handle);
uint8_t _AdlPeltoGetRuStatus(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlPeltoAllocateStatsMemory(AdlAdapterHandle *Handle);
void _AdlPeltoFreeStatsMemory(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoLoadStatsAddress(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length);
AdlStatus AdlPeltoClearStatistics(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);
uint32_t AdlPeltoGetCrcErrorCount(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus AdlPeltoGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus AdlPeltoGetRxQueueStructure(AdlAdapterHandle *Handle, void *Node);
AdlStatus AdlPeltoGetTxQueueStructure(AdlAdapterHandle *Handle, void *Node);
AdlStatus AdlPeltoLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, uint64_t Source, uint32_t SourceLength,
                              uint32_t PacketSize, uint32_t *Count);
AdlStatus AdlPeltoTransmitPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Source, uint32_t SourceLength,
                                  uint32_t PacketSize, uint32_t *Count);
// Spare routines, called by nothing.
AdlStatus _AdlPeltoGetReceiveResourceCountQueue0(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus _AdlPeltoReceiveDataQueue0(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length, uint32_t *WholeFrame);
AdlStatus _AdlPeltoTransmitDataQueue0(AdlAdapterHandle *Handle, const void *Frame, uint32_t Length);
AdlStatus _AdlPeltoTransmitDataAndConfirmQueue0(AdlAdapterHandle *Handle, const void *Frame, uint32_t Length,
                                                uint32_t Polls);
void _AdlPeltoSwapCbHeader(void *Header);
void _AdlPeltoSwapTcbHeader(void *Header);
void _AdlPeltoSwapBufferDescriptor(void *Descriptor);

// ---- Link, loopback and flash ROM (pelto_link.cpp) ----------------------------------------------
// Speed and duplex codes of the link settings and state.
#define ADL_PELTO_SPEED_10_HALF 1u
#define ADL_PELTO_SPEED_10_FULL 2u
#define ADL_PELTO_SPEED_100_HALF 4u
#define ADL_PELTO_SPEED_100_FULL 8u
#define ADL_PELTO_SPEED_NONE 0xFFFFu
// Loopback modes.
#define ADL_PELTO_LOOPBACK_NONE 0u
#define ADL_PELTO_LOOPBACK_MAC 1u
#define ADL_PELTO_LOOPBACK_PHY 2u
inline constexpr uint32_t LOOPBACK_MODE_EXTERNAL_10_100 = 4u;
#define ADL_PELTO_LOOPBACK_NO_CHANGE 0xFFFFu

AdlStatus AdlPeltoResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State);
AdlStatus _AdlPeltoSetupLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus _AdlPeltoSetupCopperLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus _AdlPeltoSetAutoNegSpeedDuplex(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus _AdlPeltoSetFlowControl(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus _AdlPeltoSetForcedSpeedDuplex(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus _AdlPeltoSetupFiberLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus _AdlPeltoSetupFiberPhy(AdlAdapterHandle *Handle);
void _AdlPeltoForceFiberLink(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoWaitForLink(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoWaitForAutoNegComplete(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoSetLoopbackMode(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
void _AdlPeltoInitLinkState(AdlLinkState *State);
AdlStatus AdlPeltoGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State);
bool AdlPeltoHasLinkStatusChanged(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings);
AdlStatus AdlPeltoGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime);
AdlStatus AdlPeltoSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint16_t PauseTime);
bool _AdlPeltoIsMiniPciAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlPeltoDetectFlash(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
AdlStatus _AdlPeltoMapAndIdFlash(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoEnableFlashWrites(AdlAdapterHandle *Handle);
AdlStatus AdlPeltoDisableFlashWrites(AdlAdapterHandle *Handle);
