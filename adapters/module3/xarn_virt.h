// The 10 GbE module's SR-IOV: on a physical function's handle, switching its virtual functions
// (VFs) on and off and listing where they sit; for such a location, the VF's device record and
// its own handle, which opens the parent's handle and reaches every register through the
// parent's mirror for its VF number; and the VF handle's operations.
#pragma once

#include <cstdint>

#include "adapters/module3/xarn_i.h"

// The SR-IOV capability of the PF's configuration space (byte offsets) and its bits.
#define ADL_XARN_SRIOV_CONFIG_BYTES 4096u
#define ADL_XARN_SRIOV_CONTROL 0x168u
#define ADL_XARN_SRIOV_TOTAL_VFS 0x16Cu  // bits 16-31
#define ADL_XARN_SRIOV_NUM_VFS 0x170u    // bits 0-15
#define ADL_XARN_SRIOV_OFFSET_STRIDE 0x174u
#define ADL_XARN_SRIOV_VF_ENABLE 0x1u
#define ADL_XARN_SRIOV_VF_MEMORY 0x8u
#define ADL_XARN_SRIOV_NUM_VFS_MASK 0xFFFFu
#define ADL_XARN_MAX_VFS 64u
// A VF's registers are the mirrors of its pool's queues: four queues per pool (the pool layout
// the enabling selects) over the port's 128 leave queues for VFs 0-31 only; the queue registers
// of VF 32 and up would land on other registers of the PF (other VFs' mirrors among them).
#define ADL_XARN_QUEUES_PER_VF 4u
#define ADL_XARN_PORT_QUEUES 128u
#define ADL_XARN_VFS_WITH_QUEUES (ADL_XARN_PORT_QUEUES / ADL_XARN_QUEUES_PER_VF)

// A VF location: bits 8-14 of its location word give its slot, ((bits) - 16) >> 1, and its VF
// number is the slot - 16.
#define ADL_XARN_VF_SLOT_BASE 16u
#define ADL_XARN_VF_MODULE 3u

// Statistics counters of the private block a VF fills.
#define ADL_XARN_STAT_VF_RX_PACKETS 80u
#define ADL_XARN_STAT_VF_TX_PACKETS 81u
#define ADL_XARN_STAT_VF_RX_OCTETS 79u
#define ADL_XARN_STAT_VF_TX_OCTETS 63u
#define ADL_XARN_STAT_RX_PACKETS 58u
#define ADL_XARN_STAT_TX_PACKETS 61u
#define ADL_XARN_STAT_RX_OCTETS 62u
#define ADL_XARN_STAT_RX_MULTICAST 60u
#define ADL_XARN_STATISTICS_BYTES (ADL_XARN_STATISTICS_COUNT * 8u)

// The mailbox message record of the adapter API.
struct AdlXarnMailboxMessage {
  uint16_t MailboxId;  // the VF number on the PF side; a VF always uses mailbox 0
  uint16_t WordCount;
  uint32_t Words[16];
};

// The physical function's side.
AdlStatus _AdlXarnEnableVirtualDevices(AdlAdapterHandle *Handle, uint32_t Count, uint8_t Enable);
AdlStatus _AdlXarnGetVirtualDeviceInfo(AdlAdapterHandle *Handle, void *Locations, uint32_t *Count);
// The module-wide count of enabled VFs.
uint32_t _AdlXarnEnabledVirtualFunctions(void);
AdlStatus _AdlXarnSetReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *Address, uint32_t Index);
AdlStatus _AdlXarnGetReceiveAddress(AdlAdapterHandle *Handle, uint32_t Index, uint8_t *Address, uint64_t *Pool,
                                    uint8_t *Valid);

// The VF handle (entry points are in adapters/adl_module.h).
uint32_t _AdlXarnGetVfSlotFromLocation(AdlDeviceLocation Location);
uint32_t _AdlXarnVfNumber(const AdlAdapterHandle *Handle);
void _AdlXarnVirtSetupOperationTable(AdlAdapterHandle *Handle, uint32_t Flags);
AdlStatus _AdlXarnVirtReleaseAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnVirtReadRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlXarnVirtWriteRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
// A dword of this VF's own configuration space, through the parent's window onto its VFs (no
// slot installs them).
AdlStatus _AdlXarnVirtReadParentRegister32(AdlAdapterHandle *Handle, uint32_t Register, uint32_t *Value);
AdlStatus _AdlXarnVirtWriteParentRegister32(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Value);
AdlStatus _AdlXarnVirtSendMailboxMessage(AdlAdapterHandle *Handle, void *Message);
AdlStatus _AdlXarnVirtReceiveMailboxMessage(AdlAdapterHandle *Handle, void *Message);
uint32_t _AdlXarnVirtGetModuleId(AdlAdapterHandle *Handle);
// Success, or the time-out of a VF reset that never ended.
AdlStatus _AdlXarnVirtInitHardware(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnVirtResetHardware(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnVirtCheckForReset(AdlAdapterHandle *Handle);

// The VF handle's start, queues, link and statistics.
AdlStatus _AdlXarnVirtStartAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnVirtStopAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnVirtResetAdapter(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnVirtSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnVirtSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnVirtSetupRxControl(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnVirtSetupTxRxStructures(AdlAdapterHandle *Handle);
// The ring programming and receive re-arm that the module's queue code hands a VF's queues to.
AdlStatus _AdlXarnVirtProgramTransmitQueue(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Queue);
AdlStatus _AdlXarnVirtProgramReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnVirtRearmReceiveDescriptorAt(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index);
AdlStatus _AdlXarnVirtSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnVirtSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable);
bool _AdlXarnVirtIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit);
AdlStatus _AdlXarnVirtSetTxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type);
AdlStatus _AdlXarnVirtSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type);
AdlStatus _AdlXarnVirtResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State);
AdlStatus _AdlXarnVirtGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State);
void _AdlXarnVirtCheckLink(AdlAdapterHandle *Handle, uint32_t *Speed, uint8_t *LinkUp);
bool _AdlXarnVirtHasLinkStatusChanged(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnVirtGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds);
uint32_t _AdlXarnVirtGetMediaType(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnVirtUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);
AdlStatus _AdlXarnVirtGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length);
void _AdlXarnExtendCounter32(uint64_t *Total, uint32_t Reading, uint32_t *WrapCounter);
AdlStatus _AdlXarnVirtReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *Address);
AdlStatus _AdlXarnVirtSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnVirtInitializeOffloadCapabilities(AdlAdapterHandle *Handle);
// Module-wide link memory of the link-change query: the link bit last seen, 1 at start.
void _AdlXarnVirtResetLinkMemory(void);
