// The 10 GbE virtual function's start, stop and reset, ring programming, queue selection and
// enables, descriptor types, link and statistics. Register offsets are the VF's own (the
// handle's register path takes them to the parent's mirrors); parent registers are written on
// the parent's handle. The rings themselves are the module's queue records, allocated and
// filled by the module's queue code, which hands each VF queue's programming back here.
#include <cstring>

#include "adapters/module3/xarn_txrx.h"
#include "adapters/module3/xarn_virt.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/service_status.h"
#include "src/transmit_pool.h"

namespace {

// Each queue's registers sit 64 bytes past the previous queue's, so queue 3's RXDCTL is 0x1028 + 3
// x 64 = 0x10E8.
constexpr uint32_t kQueueStride = 64;
// Bit 25 of RXDCTL or TXDCTL is the queue-enable bit that is set, polled and cleared in this file.
constexpr uint32_t kRxdctl = 0x1028, kTxdctl = 0x2028, kSrrctl = 0x1014, kRdt = 0x1018, kQueueEnable = 0x02000000u;
// The VF's ring registers of queue 0; queue q's are kQueueStride x q further.
constexpr uint32_t kRxBase = 0x1000, kRxHead = 0x1010, kTxBase = 0x2000, kTxHead = 0x2010, kTxTail = 0x2018;
// From a ring's base register, the high address dword is 4 bytes further on and the ring length in
// bytes is 8 bytes further on.
constexpr uint32_t kBaseHighOffset = 4, kLengthOffset = 8;
// The head write-back address is split into low and high registers, and bit 0 of the low register
// switches write-back on.
constexpr uint32_t kTxWriteBackLow = 0x2038, kTxWriteBackHigh = 0x203C, kWriteBackEnable = 1;
// Descriptors are 16 bytes each. A transmit resource setting equal to kHeadWriteBackMethod selects
// head write-back.
constexpr uint32_t kDescriptorBytes = 16, kDescriptorSizeCode = 1, kHeadWriteBackMethod = 4;
// Bits of the VF's LINKS register: link up, ten-gigabit speed, and the bit that the link-change
// query samples.
constexpr uint32_t kLinks = 0x42A4, kLinksUp = 0x40000000u, kLinksTenGig = 0x20000000u, kLinksChangeBit = 0x80;
constexpr uint32_t kSpeedTenGig = 0x80, kSpeedOneGig = 0x20, kVfMediaType = 5;
// The VF's 32-bit packet, octet and multicast counters, which are widened to 64 bits in the
// Statistics block.
constexpr uint32_t kVfGprc = 0x101C, kVfGptc = 0x201C, kVfGorc = 0x1020, kVfGotc = 0x2020, kVfMprc = 0x1034;
// Indexes into StatisticsWrapCounters, one wrap count for each widened counter.
enum WrapCounter : uint32_t { kWrapRxPackets, kWrapTxPackets, kWrapRxOctets, kWrapTxOctets };

// Parent registers.
constexpr uint32_t kPoolEnables[] = {0x51E0, 0x51E4, 0x8110, 0x8114};
// Each VF has its own VMOLR at 0xF000 + 4 x VF number. DMA transmit control and receive control
// are single PF registers whose bit 0 gets set.
constexpr uint32_t kVmolr = 0xF000, kVmolrBits = 0x19000000u, kDmaTxControl = 0x4A80, kRxControl = 0x3000;
// PSRTYPE on the parent: bit 12 is set only when bit 16 is clear.
constexpr uint32_t kPsrType = 0x2F00, kPsrTypeBit16 = 0x10000, kPsrTypeBit12 = 0x1000;

// The top byte of InitFlags selects hardware initialisation. Queue-enable polling gives up after
// 500 polls spaced 1 ms apart.
constexpr uint32_t kFlagsHardwareBits = 0xFF000000u, kQueueEnablePolls = 500, kQueueEnablePollMs = 1;
constexpr uint32_t kStopWaitMs = 500, kAdvancedDescriptors = 1, kSrrctlDescriptorShift = 25;
// The SRRCTL bits cleared before rewriting include the 6-bit buffer-size field (in 1 KB units) and
// the descriptor-type field at bit 25.
constexpr uint32_t kSrrctlSizeMask = 0x3F, kSrrctlCleared = 0x07C03F00u | kSrrctlSizeMask, kSrrctlUnit = 1024;
constexpr uint32_t kDefaultBuffer = 2048, kVfOffloads = 0x2055;
// The statistics copy is always exactly 1600 bytes, whatever larger Length is passed.
constexpr uint32_t kMinimumStatisticsBytes = 1600;

// Debug trace masks for the start/stop path and the queue path.
constexpr uint32_t kTraceStart = 0x10000, kTraceQueues = 0x8;

// The link bit last seen by the link-change query, one for the whole module.
uint8_t LinkMemory = 1;

// Register access on the given handle; for a VF handle, offsets travel through the VF register
// path to the parent's mirrors.
uint32_t Read(AdlAdapterHandle *Handle, uint32_t Offset) { return AdlReadRegister32Value(Handle, Offset); }
// The write's status is discarded, so none of the helpers below can report a failed register
// write.
void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

// Sets the enable bit and then waits for the hardware to report it. Returns false after about 500
// ms if the bit never reads back as set.
bool SetAndWaitEnabled(AdlAdapterHandle *Handle, uint32_t Offset) {
  Write(Handle, Offset, Read(Handle, Offset) | kQueueEnable);
  for (uint32_t Poll = 0; Poll < kQueueEnablePolls; ++Poll) {
    if (Read(Handle, Offset) & kQueueEnable) return true;
    AdlOsDelayMilliseconds(kQueueEnablePollMs);
  }
  return false;
}

// Writes the ring's physical address as two dwords, then its length in bytes; for example, 256
// descriptors gives 256 x 16 = 4096.
void WriteRingBase(AdlAdapterHandle *Handle, uint32_t Base, uint64_t Physical, uint32_t Count) {
  Write(Handle, Base, static_cast<uint32_t>(Physical));
  Write(Handle, Base + kBaseHighOffset, static_cast<uint32_t>(Physical >> 32));
  Write(Handle, Base + kLengthOffset, Count * kDescriptorBytes);
}

// Sets every bit in all four parent pool-enable registers. It runs on every start and every
// receive enable.
void OpenPools(AdlAdapterHandle *Handle) {
  for (uint32_t Offset : kPoolEnables) Write(Handle->ParentHandle, Offset, 0xFFFFFFFFu);
}

// A limited platform keeps its VFs' counts in the PF's own slots. The VF's own record always reads
// limited (the VF set-up marks every VF so) and its ID is only ever a VF ID: the parent decides.
bool ParentIsLimitedPlatform(AdlAdapterHandle *Handle) {
  const xarn_hw *Parent = _AdlXarnHw(Handle->ParentHandle);
  // A parent without a module record counts as not limited.
  return Parent != nullptr && Parent->mac.limited_platform;
}

}  // namespace

// Restores the starting value of 1, so the next query reports a change only if the sampled bit
// reads clear.
void _AdlXarnVirtResetLinkMemory(void) { LinkMemory = 1; }

// Returns success at once if the adapter is already running. Otherwise it stops the adapter,
// optionally initialises the hardware, opens the pools and, for a full init, builds the rings
// before marking the adapter started.
AdlStatus _AdlXarnVirtStartAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlDebugPrint(kTraceStart, "%s", "_AdlXarnVirtStartAdapter: Begin ");
  if (!Handle->AdapterStopped) {
    AdlDebugPrint(kTraceStart, "%s", "Adapter is already started, exiting _AdlXarnVirtStartAdapter\n");
    return ADL_SUCCESS;
  }
  (void)AdlStopAdapter(Handle);
  // Hardware initialisation runs when any top-byte flag is set, unless the top byte equals exactly
  // ADL_INIT_FULL.
  const uint32_t HardwareBits = Handle->InitFlags & kFlagsHardwareBits;
  const bool InitHardware = HardwareBits != 0 && HardwareBits != ADL_INIT_FULL;
  if (InitHardware) {
    const AdlStatus Status = _AdlXarnVirtInitHardware(Handle);
    if (Status != ADL_SUCCESS) return Status;
  }
  OpenPools(Handle);
  // Full tests whether any ADL_INIT_FULL bit is present, independently of the hardware test above.
  const bool Full = (Handle->InitFlags & ADL_INIT_FULL) != 0;
  if (Full) {
    // Each failure returns early, leaving AdapterStopped set. Resources allocated by the earlier
    // steps are not released here.
    AdlStatus Status = AdlAllocateTransmitResources(Handle, ADL_XARN_ALL_QUEUES, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(kTraceStart, "%s", "_AdlXarnVirtStartAdapter failed to allocate TX resources\n");
      return Status;
    }
    Status = AdlAllocateReceiveResources(Handle, ADL_XARN_ALL_QUEUES, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(kTraceStart, "%s", "_AdlXarnVirtStartAdapter failed to allocate RX resources\n");
      return Status;
    }
    Status = _AdlXarnVirtSetupTxRxStructures(Handle);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(kTraceStart, "%s", "_AdlXarnVirtStartAdapter setup TX and RX resources\n");
      return Status;
    }
  }
  // Only queue 0's receive control is rewritten here; the other queues get theirs when their own
  // ring is programmed.
  if (InitHardware && Full) {
    AdlDebugPrint(kTraceStart, "%s", "Setting up tx/rx defaults by writing to several tx and rx registers\n");
    (void)_AdlXarnVirtSetupRxControl(Handle, 0);
  }
  Handle->AdapterStopped = 0;
  return ADL_SUCCESS;
}

// Stops transmit and receive, masks interrupts and marks the handle stopped, then waits 500 ms
// before returning. Each step's status is ignored and the result is always success.
AdlStatus _AdlXarnVirtStopAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlDebugPrint(kTraceStart, "%s", "_AdlXarnVirtStopAdapter: Begin ");
  AdlDebugPrint(kTraceStart, "%s", "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  (void)AdlSetTransmitUnit(Handle, 0);
  (void)AdlSetReceiveUnit(Handle, 0);
  (void)AdlSetInterrupts(Handle, 0);
  Handle->AdapterStopped = 1;
  AdlOsDelayMilliseconds(kStopWaitMs);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtResetAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  (void)AdlStopAdapter(Handle);
  // Clears HardwareInitialized before the restart, which then goes through the full start path
  // above.
  Handle->HardwareInitialized = 0;
  return AdlStartAdapter(Handle);
}

// Every queue gets advanced descriptors, then the module's ring programming, which comes back
// here for each queue.
AdlStatus _AdlXarnVirtSetupTxRxStructures(AdlAdapterHandle *Handle) {
  // A null queue array is skipped rather than dereferenced; the count is only consulted when the
  // array exists.
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  for (uint32_t Queue = 0; Block->TransmitQueues != nullptr && Queue < Block->TransmitQueueCount; ++Queue)
    Block->TransmitQueues[Queue].DescriptorType = kAdvancedDescriptors;
  for (uint32_t Queue = 0; Block->ReceiveQueues != nullptr && Queue < Block->ReceiveQueueCount; ++Queue)
    Block->ReceiveQueues[Queue].DescriptorType = kAdvancedDescriptors;
  return _AdlXarnSetupTxRxStructures(Handle);
}

// The ring's head and tail offsets are stored in Control so the module's queue code can use them
// later. Both are zeroed, which leaves the ring empty.
AdlStatus _AdlXarnVirtProgramTransmitQueue(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Queue) {
  const uint32_t Step = kQueueStride * Queue;
  WriteRingBase(Handle, kTxBase + Step, Control->RingPhysicalAddress, Control->DescriptorCount);
  Control->HeadRegister = kTxHead + Step;
  Control->TailRegister = kTxTail + Step;
  Write(Handle, Control->HeadRegister, 0);
  Write(Handle, Control->TailRegister, 0);
  if (AdlGetResourceCalculationSetting(Handle, ADL_RESOURCE_DIRECTION_TRANSMIT) == kHeadWriteBackMethod) {
    AdlDebugPrint(kTraceQueues, "%s", "Turning on head write-back feature.\n");
    // The write-back address's low dword is ORed with the enable bit, so bit 0 of that address
    // must be free.
    const uint32_t Low = static_cast<uint32_t>(Control->HeadWriteBackPhysicalAddress) | kWriteBackEnable;
    const uint32_t High = static_cast<uint32_t>(Control->HeadWriteBackPhysicalAddress >> 32);
    Write(Handle, kTxWriteBackLow + Step, Low);
    Write(Handle, kTxWriteBackHigh + Step, High);
    AdlDebugPrint(kTraceQueues, "Wrote 0x%08X'0x%08X to VFTDWBAH'VFTDWBAL \n", (unsigned)High, (unsigned)Low);
  }
  return ADL_SUCCESS;
}

// Order matters here. The descriptors are filled first and the queue is enabled. Then SRRCTL and
// VMOLR are written, and only after that the base, length, head and tail. The tail at Count - 1
// hands all but one descriptor to hardware: 512 descriptors give tail 511.
AdlStatus _AdlXarnVirtProgramReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  RxControl &Control = _AdlXarnInterface(Handle)->ReceiveQueues[Queue];
  const uint32_t Step = kQueueStride * Queue;
  Control.TailRegister = kRdt + Step;
  Control.HeadRegister = kRxHead + Step;
  Control.NextToClean = 0;
  Control.DescriptorType = kAdvancedDescriptors;
  uint8_t *Ring = static_cast<uint8_t *>(Control.Ring);
  uint8_t *Shadow = static_cast<uint8_t *>(Control.DescriptorShadow);
  for (uint32_t Index = 0; Index < Control.DescriptorCount; ++Index) {
    // Both 8-byte halves of each receive descriptor carry the buffer's physical address; the
    // shadow copy starts zeroed.
    uint64_t Descriptor[2] = {Control.BufferPhysicalAddresses[Index], Control.BufferPhysicalAddresses[Index]};
    _AdlWriteDescriptor(Ring + Index * kDescriptorBytes, Descriptor, kDescriptorSizeCode, 0);
    if (Shadow != nullptr) std::memset(Shadow + Index * kDescriptorBytes, 0, kDescriptorBytes);
  }
  (void)SetAndWaitEnabled(Handle, kRxdctl + Step);
  (void)_AdlXarnVirtSetupRxControl(Handle, Queue);
  WriteRingBase(Handle, kRxBase + Step, Control.RingPhysicalAddress, Control.DescriptorCount);
  Write(Handle, Control.HeadRegister, 0);
  Write(Handle, Control.TailRegister, Control.DescriptorCount - 1);
  Control.NextToClean = 0;
  return ADL_SUCCESS;
}

// Hands one used descriptor back to hardware. The descriptor as hardware left it is kept in the
// shadow, then the slot is rewritten and the tail moves to Index.
AdlStatus _AdlXarnVirtRearmReceiveDescriptorAt(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index) {
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  if (Block->ReceiveQueues == nullptr || Queue >= Block->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  RxControl &Control = Block->ReceiveQueues[Queue];
  if (Control.Ring == nullptr || Index >= Control.DescriptorCount) return ADL_INVALID_PARAMETER;
  uint8_t *Slot = static_cast<uint8_t *>(Control.Ring) + Index * kDescriptorBytes;
  uint64_t Copy[2];
  (void)_AdlReadDescriptor(Slot, Copy, kDescriptorSizeCode, 0);
  std::memcpy(static_cast<uint8_t *>(Control.DescriptorShadow) + Index * kDescriptorBytes, Copy, kDescriptorBytes);
  // The second qword is always cleared. With advanced descriptors both qwords are reset to the
  // buffer address; otherwise the first qword keeps what was read.
  Copy[1] = 0;
  if (Control.DescriptorType == kAdvancedDescriptors) Copy[0] = Copy[1] = Control.BufferPhysicalAddresses[Index];
  _AdlWriteDescriptor(Slot, Copy, kDescriptorSizeCode, 0);
  Write(Handle, Control.TailRegister, Index);
  // NextToClean wraps around the ring: with 256 descriptors, rearming index 255 sets it to 0.
  Control.NextToClean = Index + 1 == Control.DescriptorCount ? 0 : Index + 1;
  return ADL_SUCCESS;
}

// The buffer size is clamped to ADL_XARN_MAX_BUFFER. A size that is not a whole number of KB falls
// back to 2048. For example, 3000 becomes 2048, giving a size field of 2, and 4096 within the
// clamp gives 4.
AdlStatus _AdlXarnVirtSetupRxControl(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  uint32_t Size = AdlOsGetMaxBufferSize();
  if (Size > ADL_XARN_MAX_BUFFER) Size = ADL_XARN_MAX_BUFFER;
  if (Size % kSrrctlUnit != 0) Size = kDefaultBuffer;
  const uint32_t Offset = kSrrctl + kQueueStride * Queue;
  uint32_t Srrctl = Read(Handle, Offset) & ~kSrrctlCleared;
  Srrctl |= (Size / kSrrctlUnit) & kSrrctlSizeMask;
  // The queue record's descriptor type goes into bit 25 of SRRCTL, so the record must already hold
  // the right type.
  Srrctl |= Block->ReceiveQueues[Queue].DescriptorType << kSrrctlDescriptorShift;
  Write(Handle, Offset, Srrctl);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the VF SRRCTL%d\n", (unsigned)Srrctl, (int)Queue);
  // Also sets VMOLR bits for this VF on the parent; VF 2, for example, writes 0xF008. This happens
  // on every call, for any queue.
  const uint32_t Vmolr = kVmolr + 4 * _AdlXarnVfNumber(Handle);
  const uint32_t Value = Read(Handle->ParentHandle, Vmolr) | kVmolrBits;
  Write(Handle->ParentHandle, Vmolr, Value);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the VMOLR\n", (unsigned)Value);
  return ADL_SUCCESS;
}

// A queue without a ring is allocated and programmed on its first selection; a queue is enabled
// only once it has a ring to fetch from.
AdlStatus _AdlXarnVirtSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  if (Block->TransmitQueues == nullptr || Queue >= Block->TransmitQueueCount) return ADL_INVALID_PARAMETER;
  Block->CurrentTransmitQueue = Queue;
  TxControl &Record = Block->TransmitQueues[Queue];
  AdlStatus Status = ADL_INVALID_PARAMETER;  // 1: nothing needed allocating
  if (Record.Ring == nullptr) {
    // A missing ring triggers allocation for all queues, but only this queue's structures are then
    // set up.
    Status = AdlAllocateTransmitResources(Handle, ADL_XARN_ALL_QUEUES, 0);
    if (Status == ADL_SUCCESS) (void)_AdlXarnSetupTransmitStructuresPerQueue(Handle, &Record, Queue);
  }
  // Sets the enable bit without waiting for it, unlike SetAndWaitEnabled. It is skipped if
  // allocation left the ring null or the queue is already on.
  if (Record.Ring != nullptr && !AdlIsQueueEnabled(Handle, Queue, 1)) {
    const uint32_t Offset = kTxdctl + kQueueStride * Queue;
    Write(Handle, Offset, Read(Handle, Offset) | kQueueEnable);
  }
  return Status;
}

AdlStatus _AdlXarnVirtSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  if (Block->ReceiveQueues == nullptr || Queue >= Block->ReceiveQueueCount) return _AdlXarnInvalidHandle();
  Block->CurrentReceiveQueue = Queue;
  if (Block->ReceiveQueues[Queue].Ring != nullptr) return _AdlXarnInvalidHandle();
  // A receive queue is allocated with the default descriptor count, and only for the selected
  // queue.
  const AdlStatus Status = AdlXarnAllocateReceiveResources(Handle, ADL_XARN_DEFAULT_COUNT, Queue);
  if (Status == ADL_SUCCESS) (void)_AdlXarnSetupReceiveStructuresPerQueue(Handle, Queue);
  return Status;
}

AdlStatus _AdlXarnVirtSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  // Enabling sets bit 0 of the parent's DMA transmit control, then enables and waits on queue 0
  // only. A time-out is only traced and still returns success.
  if (Enable) {
    const uint32_t Dma = Read(Handle->ParentHandle, kDmaTxControl);
    Write(Handle->ParentHandle, kDmaTxControl, Dma | 1u);
    if (!SetAndWaitEnabled(Handle, kTxdctl)) AdlDebugPrint(kTraceQueues, "%s", "Unable to Set Transmit Path\n");
    return ADL_SUCCESS;
  }
  // Disabling clears the enable bit only on queues that currently report enabled, up to the
  // handle's transmit queue count.
  const uint32_t Count = AdlGetTxQueueCount(Handle);
  for (uint32_t Queue = 0; Queue < Count; ++Queue) {
    if (!_AdlXarnVirtIsQueueEnabled(Handle, Queue, 1)) continue;
    const uint32_t Offset = kTxdctl + kQueueStride * Queue;
    Write(Handle, Offset, Read(Handle, Offset) & ~kQueueEnable);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  if (Enable) {
    // Enabling acts on the current receive queue only: it opens the pools, enables the queue, sets
    // the tail to Count - 1 when the ring has descriptors, and turns on the parent's receive
    // control bit 0 if it is off.
    const uint32_t Queue = Block->CurrentReceiveQueue;
    OpenPools(Handle);
    (void)SetAndWaitEnabled(Handle, kRxdctl + kQueueStride * Queue);
    const uint32_t Count = Block->ReceiveQueues[Queue].DescriptorCount;
    if (Count != 0) Write(Handle, kRdt + kQueueStride * Queue, Count - 1);
    const uint32_t Control = Read(Handle->ParentHandle, kRxControl);
    if (!(Control & 1u)) Write(Handle->ParentHandle, kRxControl, Control | 1u);
    const uint32_t Split = Read(Handle->ParentHandle, kPsrType);
    if (!(Split & kPsrTypeBit16)) Write(Handle->ParentHandle, kPsrType, Split | kPsrTypeBit12);
    return ADL_SUCCESS;
  }
  // Disabling clears the enable bit on every receive queue, whether it is on or not.
  const uint32_t Count = AdlGetRxQueueCount(Handle);
  for (uint32_t Queue = 0; Queue < Count; ++Queue) {
    const uint32_t Offset = kRxdctl + kQueueStride * Queue;
    Write(Handle, Offset, Read(Handle, Offset) & ~kQueueEnable);
  }
  return ADL_SUCCESS;
}

bool _AdlXarnVirtIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  // Reads the enable bit of TXDCTL or RXDCTL for the queue, on the VF's own register path.
  return (Read(Handle, (Transmit ? kTxdctl : kRxdctl) + kQueueStride * Queue) & kQueueEnable) != 0;
}

AdlStatus _AdlXarnVirtSetTxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  // Any requested type is traced and ignored; every queue ends with advanced descriptors.
  if (Type != kAdvancedDescriptors) {
    AdlDebugPrint(kTraceQueues, "_AdlXarnVirtSetTxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                  (int)Type);
  }
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  for (uint32_t Queue = 0; Queue < Block->TransmitQueueCount; ++Queue) {
    TxControl &Record = Block->TransmitQueues[Queue];
    if (Record.DescriptorType == kAdvancedDescriptors) continue;
    AdlDebugPrint(kTraceQueues, "Setting TX descriptor type %d\n", (int)kAdvancedDescriptors);
    Record.DescriptorType = kAdvancedDescriptors;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Type != kAdvancedDescriptors) {
    AdlDebugPrint(kTraceQueues, "_AdlXarnVirtSetRxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                  (int)Type);
  }
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  for (uint32_t Queue = 0; Queue < Block->ReceiveQueueCount; ++Queue) {
    RxControl &Record = Block->ReceiveQueues[Queue];
    if (Record.DescriptorType == kAdvancedDescriptors) continue;
    Record.DescriptorType = kAdvancedDescriptors;
    // Queues that already have a ring get SRRCTL rewritten so its descriptor-type field matches
    // the record.
    if (Record.Ring != nullptr) (void)_AdlXarnVirtSetupRxControl(Handle, Queue);
  }
  return ADL_SUCCESS;
}

// The speed reads as ten gigabit when that LINKS bit is set and one gigabit otherwise, even while
// the link is down.
void _AdlXarnVirtCheckLink(AdlAdapterHandle *Handle, uint32_t *Speed, uint8_t *LinkUp) {
  const uint32_t Links = Read(Handle, kLinks);
  *LinkUp = (Links & kLinksUp) ? 1 : 0;
  *Speed = (Links & kLinksTenGig) ? kSpeedTenGig : kSpeedOneGig;
}

AdlStatus _AdlXarnVirtGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (State == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Speed = 0;
  uint8_t Up = 0;
  _AdlXarnVirtCheckLink(Handle, &Speed, &Up);
  State->LinkEstablished = Up;
  // MediaPresent simply mirrors the link bit, and the media type is fixed at 5.
  State->MediaPresent = Up;
  State->LinkSpeedDuplex = Speed;
  State->MediaType = kVfMediaType;
  return ADL_SUCCESS;
}

// The settings are ignored and no link is reset on the VF; State, when given, is filled from the
// parent's link state.
AdlStatus _AdlXarnVirtResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *Settings, AdlLinkState *State) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  (void)Settings;
  if (State != nullptr) (void)AdlGetLinkState(Handle->ParentHandle, State);
  return ADL_SUCCESS;
}

// Reports true only on an edge of the sampled bit. With memory 1, a clear reading reports a change
// and stores 0; the next clear reading reports none. The memory is shared by every VF handle in
// the module.
bool _AdlXarnVirtHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  const bool Up = (Read(Handle, kLinks) & kLinksChangeBit) != 0;
  const bool Changed = Up ? LinkMemory == 0 : LinkMemory == 1;
  LinkMemory = Up ? 1 : 0;
  return Changed;
}

AdlStatus _AdlXarnVirtGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds) {
  return AdlGetSupportedSpeeds(Handle->ParentHandle, Speeds);
}

uint32_t _AdlXarnVirtGetMediaType(AdlAdapterHandle *Handle) { return AdlGetMediaType(Handle->ParentHandle); }

// A reading below the low 32 bits of the total counts as one wrap. For example, total 0x1FFFFFFF0
// with wrap 1 and a reading of 0x10 gives wrap 2 and total 0x200000010. Two wraps between calls
// are seen as one.
void _AdlXarnExtendCounter32(uint64_t *Total, uint32_t Reading, uint32_t *WrapCounter) {
  if (Reading < (uint32_t)*Total) ++*WrapCounter;
  *Total = (uint64_t)*WrapCounter << 32 | Reading;
}

// Refreshes only the directions requested, each through its own wrap counter.
AdlStatus _AdlXarnVirtUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  uint64_t *Counters = _AdlXarnInterface(Handle)->Statistics;
  uint32_t *Wraps = _AdlXarnInterface(Handle)->StatisticsWrapCounters;
  if (Transmit)
    _AdlXarnExtendCounter32(&Counters[ADL_XARN_STAT_VF_TX_PACKETS], Read(Handle, kVfGptc), &Wraps[kWrapTxPackets]);
  if (Receive)
    _AdlXarnExtendCounter32(&Counters[ADL_XARN_STAT_VF_RX_PACKETS], Read(Handle, kVfGprc), &Wraps[kWrapRxPackets]);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  uint64_t *Counters = _AdlXarnInterface(Handle)->Statistics;
  uint32_t *Wraps = _AdlXarnInterface(Handle)->StatisticsWrapCounters;
  // On a limited parent, the VF slots are copied from the PF slots. Otherwise the VF registers are
  // read and mirrored into the general slots, and multicast is stored as a raw 32-bit reading.
  if (ParentIsLimitedPlatform(Handle)) {
    Counters[ADL_XARN_STAT_VF_TX_PACKETS] = Counters[ADL_XARN_STAT_TX_PACKETS];
    Counters[ADL_XARN_STAT_VF_RX_PACKETS] = Counters[ADL_XARN_STAT_RX_PACKETS];
  } else {
    (void)_AdlXarnVirtUpdatePacketCounts(Handle, 1, 1);
    Counters[ADL_XARN_STAT_TX_PACKETS] = Counters[ADL_XARN_STAT_VF_TX_PACKETS];
    Counters[ADL_XARN_STAT_RX_PACKETS] = Counters[ADL_XARN_STAT_VF_RX_PACKETS];
    _AdlXarnExtendCounter32(&Counters[ADL_XARN_STAT_VF_RX_OCTETS], Read(Handle, kVfGorc), &Wraps[kWrapRxOctets]);
    Counters[ADL_XARN_STAT_RX_OCTETS] = Counters[ADL_XARN_STAT_VF_RX_OCTETS];
    _AdlXarnExtendCounter32(&Counters[ADL_XARN_STAT_VF_TX_OCTETS], Read(Handle, kVfGotc), &Wraps[kWrapTxOctets]);
    Counters[ADL_XARN_STAT_RX_MULTICAST] = Read(Handle, kVfMprc);
  }
  // The counters are refreshed before the buffer checks, so even a null or short buffer updates
  // the block.
  if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
  if (Length < kMinimumStatisticsBytes) return _AdlXarnError(ADL_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  std::memcpy(Buffer, Counters, kMinimumStatisticsBytes);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *Address) {
  if (Address != nullptr)
    (void)AdlGetReceiveAddress(Handle->ParentHandle, _AdlXarnVfNumber(Handle) + 1, Address, nullptr, nullptr);
  return ADL_SUCCESS;
}

// Nothing is written for interrupts, and the result is always success.
AdlStatus _AdlXarnVirtSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle;
  (void)Enable;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnVirtInitializeOffloadCapabilities(AdlAdapterHandle *Handle) {
  // A fixed offload mask for every VF, whatever the parent supports.
  Handle->SupportedOffloads = kVfOffloads;
  return ADL_SUCCESS;
}
