// The fast-Ethernet module's rings and traffic: the command-block ring (allocation and freeing,
// the links set at every start, the reclaim that frees completed blocks and counts the free
// ones), transmit with and without confirmation, the receive ring with its descriptors, receive,
// recycling and the recovery of a receive unit that ran out of descriptors, the statistics the
// controller dumps into host memory, the packet loader and sender, and the queue information.
#include <cstring>

#include "adapters/module1/pelto_i.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"

namespace {

constexpr uint32_t kHostBufferSize = 2048;
constexpr uint32_t kAddressHalfShift = 32;
constexpr uint64_t kLowHalf = 0xFFFFFFFFull;

// Receive unit status values (CsrStatus & 0x3C).
constexpr uint8_t kRuNoResources = 0x08, kRuReady = 0x10;
constexpr uint32_t kReceiveUnitSettleMs = 10;
constexpr uint32_t kConfirmPollUs = 1;
constexpr uint32_t kDumpWaitMs = 20;
constexpr uint32_t kThresholdUnit = 8;  // the transmit threshold counts 8-byte units
constexpr uint8_t kOneBufferDescriptor = 1;
constexpr uint64_t kBelowFourGigabytes = 0xFFFFFFFFull;

AdlStatus AllocationFailed() { return _AdlPeltoError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"); }
AdlStatus InvalidHandle() { return _AdlPeltoError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid"); }
AdlStatus StartRequired() {
  return _AdlPeltoError(ADL_ADAPTER_START_REQUIRED, "Adapter start required for this operation");
}
AdlStatus Unavailable() { return _AdlPeltoError(ADL_PELTO_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable"); }
bool Valid(const AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

uint16_t StatOf(const AdlPeltoCbNode *Node) {
  uint16_t Stat = 0;
  memcpy(&Stat, &Node->Virtual->Stat, sizeof(Stat));
  return Stat;
}

// The buffer-descriptor word and the byte-count word of a block's transmit layout.
void SetNoBufferDescriptors(ADL_PELTO_COMMAND_BLOCK *Block) {
  const uint32_t NoAddress = ADL_PELTO_NO_TBD_ADDRESS;
  memcpy(Block->Parameters + ADL_PELTO_TBD_ADDRESS_OFFSET, &NoAddress, sizeof(NoAddress));
}

// The nodes of a ring in order from the first, however many there are.
template <typename Node>
uint32_t RingLength(const Node *First) {
  if (First == nullptr) return 0;
  uint32_t Length = 1;
  for (const Node *Next = First->Next; Next != First; Next = Next->Next) ++Length;
  return Length;
}

uint16_t RfdStat(const AdlPeltoRfdNode *Node) {
  uint16_t Stat = 0;
  memcpy(&Stat, &Node->Virtual->Stat, sizeof(Stat));
  return Stat;
}

// The header of an RFD: everything before its data area.
constexpr uint32_t kRfdHeaderBytes = ADL_PELTO_RFD_SIZE - ADL_PELTO_RFD_DATA_SIZE;

// A frame longer than the module hands to the controller is sent cut; the caller learns it.
AdlStatus Oversized(AdlStatus Status, uint32_t Length) {
  if (Status != ADL_SUCCESS || Length <= ADL_PELTO_MAX_FRAME) return Status;
  return _AdlPeltoError(ADL_PELTO_ERROR_PACKET_TOO_LARGE, "The packet size is too large for this adapter");
}

// A zeroed node array linked into a circle, or null. Its size is computed in 64 bits: a count
// whose array does not fit an allocation is refused rather than wrapped into a small one.
template <typename Node>
Node *NewNodeCircle(uint32_t Count) {
  const uint64_t ArrayBytes = uint64_t{Count} * sizeof(Node);
  if (ArrayBytes > UINT32_MAX) return nullptr;
  Node *Nodes = static_cast<Node *>(AdlOsAllocateMemory(static_cast<uint32_t>(ArrayBytes), __FILE__, __LINE__));
  if (Nodes == nullptr) return nullptr;
  memset(Nodes, 0, static_cast<size_t>(ArrayBytes));
  for (uint32_t Index = 0; Index < Count; ++Index) {
    Nodes[Index].Next = &Nodes[(Index + 1) % Count];
    Nodes[Index].Previous = &Nodes[(Index + Count - 1) % Count];
  }
  return Nodes;
}

}  // namespace

AdlStatus AdlPeltoAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused) {
  (void)Unused;
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) {
    return _AdlPeltoError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  }
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  Private->CbToCleanUp = nullptr;
  Private->CbToSend = nullptr;
  if (Count == ADL_PELTO_DEFAULT_COUNT_ZERO || Count == ADL_PELTO_DEFAULT_COUNT_ALL) Count = ADL_PELTO_DEFAULT_CB_COUNT;
  AdlPeltoCbNode *Nodes = NewNodeCircle<AdlPeltoCbNode>(Count);
  if (Nodes == nullptr) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "CB resource allocation failed.\n");
    return AllocationFailed();
  }
  AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "Allocating %d command block descriptors\n", static_cast<int>(Count));
  Private->CbRing = Nodes;
  bool Allocated = true;
  for (uint32_t Index = 0; Index < Count && Allocated; ++Index) {
    AdlPeltoCbNode &Node = Nodes[Index];
    Node.ByteCount = 0;
    Node.Virtual = static_cast<ADL_PELTO_COMMAND_BLOCK *>(
        AdlAllocateDmaMemory(Handle, ADL_PELTO_CB_SIZE, ADL_PELTO_CB_ALIGNMENT, &Node.Physical, __FILE__, __LINE__));
    Node.HostBuffer = static_cast<uint8_t *>(AdlOsAllocateMemory(kHostBufferSize, __FILE__, __LINE__));
    Allocated = Node.Virtual != nullptr && Node.HostBuffer != nullptr;
    if (Node.Virtual != nullptr) memset(Node.Virtual, 0, ADL_PELTO_CB_SIZE);
  }
  if (!Allocated) {
    // No partial ring is left behind.
    (void)AdlPeltoFreeTransmitResources(Handle);
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "CB resource allocation failed.\n");
    return AllocationFailed();
  }
  Private->CbToCleanUp = Nodes;
  Private->CbToSend = Nodes;
  AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "CB descriptor ring at physical addr: 0x%08X'%08X\n",
                static_cast<unsigned>(Nodes->Physical >> kAddressHalfShift),
                static_cast<unsigned>(Nodes->Physical & kLowHalf));
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoFreeTransmitResources(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "AdlPeltoFreeTransmitResources: Handle is not valid\n");
    return _AdlPeltoError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  }
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlPeltoCbNode *Nodes = Private->CbRing;
  if (Nodes != nullptr) {
    const uint32_t Count = RingLength(Nodes);
    for (uint32_t Index = 0; Index < Count; ++Index) {
      AdlFreeDmaMemory(Handle, Nodes[Index].Virtual, __FILE__, __LINE__);
      AdlOsFreeMemory(Nodes[Index].HostBuffer, __FILE__, __LINE__);
    }
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "AdlPeltoFreeTransmitResources: freeing virtual memory.\n");
    AdlOsFreeMemory(Nodes, __FILE__, __LINE__);
  }
  // The ring positions go with the ring: nothing may walk freed nodes afterwards.
  Private->CbRing = nullptr;
  Private->CbToSend = nullptr;
  Private->CbToCleanUp = nullptr;
  return ADL_SUCCESS;
}

void _AdlPeltoClearCb(ADL_PELTO_COMMAND_BLOCK *Block) {
  const uint32_t Link = Block->Link;
  memset(Block, 0, ADL_PELTO_CB_SIZE);
  Block->Link = Link;
  SetNoBufferDescriptors(Block);
}

// Every start links each block to the next, the last back to the first, and empties them.
AdlStatus _AdlPeltoSetupTransmitStructures(AdlAdapterHandle *Handle) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlPeltoCbNode *First = Private->CbRing;
  if (First == nullptr) return ADL_SUCCESS;
  ADL_PELTO_COMMAND_BLOCK *Block =
      static_cast<ADL_PELTO_COMMAND_BLOCK *>(AdlOsAllocateMemory(ADL_PELTO_CB_SIZE, __FILE__, __LINE__));
  if (Block == nullptr) return AllocationFailed();
  AdlPeltoCbNode *Node = First;
  do {
    memset(Block, 0, ADL_PELTO_CB_SIZE);
    Block->Link = static_cast<uint32_t>(Node->Next->Physical);
    SetNoBufferDescriptors(Block);
    const uint16_t EndOfFrame = ADL_PELTO_TX_END_OF_FRAME;
    memcpy(Block->Parameters + ADL_PELTO_TX_BYTE_COUNT_OFFSET, &EndOfFrame, sizeof(EndOfFrame));
    memcpy(Node->Virtual, Block, ADL_PELTO_CB_SIZE);
    Node = Node->Next;
  } while (Node != First);
  AdlOsFreeMemory(Block, __FILE__, __LINE__);
  _AdlPeltoDumpTransmitRing(Handle);
  Private->CbToCleanUp = First;
  Private->CbToSend = First;
  return ADL_SUCCESS;
}

// The ring traces keep their texts' pointer formats as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
void _AdlPeltoDumpTransmitRing(AdlAdapterHandle *Handle) {
  if ((AdlDebugGetMask() & ADL_PELTO_DEBUG_RING) == 0) return;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlDebugPrint(ADL_PELTO_DEBUG_RING, "Tx pointers: CbToSend=%08p, CbToCleanUp=%08p\n",
                static_cast<void *>(Private->CbToSend), static_cast<void *>(Private->CbToCleanUp));
  AdlPeltoCbNode *First = Private->CbRing;
  if (First == nullptr) return;
  int Index = 0;
  AdlPeltoCbNode *Node = First;
  do {
    ADL_PELTO_COMMAND_BLOCK Header = {};
    memcpy(&Header, Node->Virtual, sizeof(Header.Stat) + sizeof(Header.Cmd) + sizeof(Header.Link));
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "Tx-%02i) Stat=%04x Cmd=%04x Link=%08x Cur=%08p Next=%08p, Phys=%08x\n", Index,
                  static_cast<unsigned>(Header.Stat), static_cast<unsigned>(Header.Cmd),
                  static_cast<unsigned>(Header.Link), static_cast<void *>(Node), static_cast<void *>(Node->Next),
                  static_cast<unsigned>(Node->Physical));
    ++Index;
    Node = Node->Next;
  } while (Node != First);
}
#pragma GCC diagnostic pop

// Reclaims the completed blocks and counts the free ones. The newest completed block stays
// outstanding until a later one completes: the command unit is suspended on it.
AdlStatus AdlPeltoGetTransmitResourceCount(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  (void)Queue;
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  *Count = 0;
  // Without a ring there is nothing to reclaim and no block free, as the queue getters say.
  if (Private->CbToSend == nullptr || Private->CbToCleanUp == nullptr) return StartRequired();

  AdlPeltoCbNode *Mark = Private->CbToCleanUp;
  for (AdlPeltoCbNode *Node = Private->CbToSend->Previous; Node != Private->CbToCleanUp; Node = Node->Previous) {
    if (StatOf(Node) & ADL_PELTO_STAT_COMPLETE) {
      Mark = Node;
      break;
    }
  }
  if (Private->CbToCleanUp != Mark) {
    ADL_PELTO_COMMAND_BLOCK *Block =
        static_cast<ADL_PELTO_COMMAND_BLOCK *>(AdlOsAllocateMemory(ADL_PELTO_CB_SIZE, __FILE__, __LINE__));
    if (Block == nullptr) return AllocationFailed();
    // Cleared once, the copy serves every block: Link is the one word each block keeps of its
    // own. Every block still goes back whole; of the old one only Stat and Link are read.
    _AdlPeltoClearCb(Block);
    while (Private->CbToCleanUp != Mark) {
      AdlPeltoCbNode *Node = Private->CbToCleanUp;
      if (StatOf(Node) & ADL_PELTO_STAT_COMPLETE) {
        Private->AdlPeltoStatistics[ADL_PELTO_TOTAL_TRANSMIT_BYTES] += Node->ByteCount;
      }
      Node->ByteCount = 0;
      memcpy(&Block->Link, &Node->Virtual->Link, sizeof(Block->Link));
      memcpy(Node->Virtual, Block, ADL_PELTO_CB_SIZE);
      Private->CbToCleanUp = Node->Next;
    }
    AdlOsFreeMemory(Block, __FILE__, __LINE__);
  }
  for (AdlPeltoCbNode *Node = Private->CbToSend; Node->Next != Private->CbToCleanUp; Node = Node->Next) ++*Count;
  return ADL_SUCCESS;
}

// ---- Transmit -----------------------------------------------------------------------------------

// The frame goes inside the block, so the block has no buffer descriptor to fetch.
AdlStatus _AdlPeltoFillTransmitCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                  uint32_t Length) {
  AdlStatus Status = ADL_SUCCESS;
  if (Length > ADL_PELTO_MAX_FRAME) {
    Length = ADL_PELTO_MAX_FRAME;
    Status = _AdlPeltoError(ADL_PELTO_ERROR_PACKET_TOO_LARGE, "The packet size is too large for this adapter");
  }
  if (Data != nullptr) memcpy(Block->Parameters + ADL_PELTO_TX_FRAME_OFFSET, Data, Length);
  Block->Cmd = ADL_PELTO_CMD_TRANSMIT;
  SetNoBufferDescriptors(Block);
  const uint16_t ByteCount = static_cast<uint16_t>(Length | ADL_PELTO_TX_END_OF_FRAME);
  memcpy(Block->Parameters + ADL_PELTO_TX_BYTE_COUNT_OFFSET, &ByteCount, sizeof(ByteCount));
  Block->Parameters[ADL_PELTO_TX_THRESHOLD_OFFSET] = static_cast<uint8_t>(Length / kThresholdUnit);
  Block->Parameters[ADL_PELTO_TX_TBD_COUNT_OFFSET] = kOneBufferDescriptor;
  _AdlPeltoInterface(Handle)->CbToSend->ByteCount = Length;
  return Status;
}

AdlStatus AdlPeltoTransmitData(AdlAdapterHandle *Handle, uint32_t Queue, const void *Frame, uint32_t Length) {
  (void)Queue;
  if (_AdlPeltoInterface(Handle)->CommandUnitRunning != 1) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "%s", "AdlPeltoTransmitData: ADL_ADAPTER_START_REQUIRED!!!\n");
    return StartRequired();
  }
  return Oversized(_AdlPeltoExecuteCb(Handle, Frame, Length, _AdlPeltoFillTransmitCb), Length);
}

// The block just issued is the one before CbToSend; the controller sets its Stat bit 15 when the
// frame has gone. Stat is the one word of the block the confirmation looks at, so each poll copies
// that word into the host copy rather than the whole block: a frame takes up to a hundred and
// more polls. The copy is still taken first, so a pool with no room answers as it always has.
AdlStatus AdlPeltoTransmitDataAndConfirm(AdlAdapterHandle *Handle, uint32_t Queue, const void *Frame, uint32_t Length,
                                         uint32_t Polls) {
  (void)Queue;
  ADL_PELTO_COMMAND_BLOCK *Copy =
      static_cast<ADL_PELTO_COMMAND_BLOCK *>(AdlOsAllocateMemory(ADL_PELTO_CB_SIZE, __FILE__, __LINE__));
  if (Copy == nullptr) return AllocationFailed();
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->CommandUnitRunning != 1) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "%s", "AdlPeltoTransmitData: ADL_ADAPTER_START_REQUIRED!!!\n");
    AdlOsFreeMemory(Copy, __FILE__, __LINE__);
    return StartRequired();
  }
  AdlStatus Status = _AdlPeltoExecuteCb(Handle, Frame, Length, _AdlPeltoFillTransmitCb);
  if (Status == ADL_SUCCESS) {
    Status = _AdlPeltoError(ADL_PELTO_ERROR_TRANSMIT_TIMEOUT, "Transmit packet timed out");
    const AdlPeltoCbNode *Issued = Private->CbToSend->Previous;
    for (uint32_t Poll = 0; Poll < Polls; ++Poll) {
      Copy->Stat = StatOf(Issued);
      if (Copy->Stat & ADL_PELTO_STAT_COMPLETE) {
        Status = ADL_SUCCESS;
        break;
      }
      (void)AdlOsDelayMicroseconds(kConfirmPollUs);
    }
  }
  AdlOsFreeMemory(Copy, __FILE__, __LINE__);
  return Oversized(Status, Length);
}

// ---- Receive ring -------------------------------------------------------------------------------

AdlStatus AdlPeltoAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused) {
  (void)Unused;
  if (!Valid(Handle)) return InvalidHandle();
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  Private->RxToProcess = nullptr;
  if (Count == ADL_PELTO_DEFAULT_COUNT_ZERO || Count == ADL_PELTO_DEFAULT_COUNT_ALL) Count = ADL_PELTO_DEFAULT_RFD_COUNT;
  AdlPeltoRfdNode *Nodes = NewNodeCircle<AdlPeltoRfdNode>(Count);
  if (Nodes == nullptr) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "RX resource allocation failed.\n");
    return AllocationFailed();
  }
  AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "Allocating %d receive resources\n", static_cast<int>(Count));
  Private->RfdRing = Nodes;
  bool Allocated = true;
  for (uint32_t Index = 0; Index < Count && Allocated; ++Index) {
    AdlPeltoRfdNode &Node = Nodes[Index];
    Node.Virtual = static_cast<ADL_PELTO_RFD *>(
        AdlAllocateDmaMemory(Handle, ADL_PELTO_RFD_SIZE, ADL_PELTO_RFD_ALIGNMENT, &Node.Physical, __FILE__, __LINE__));
    Allocated = Node.Virtual != nullptr;
    if (Allocated) memset(Node.Virtual, 0, ADL_PELTO_RFD_SIZE);
  }
  if (!Allocated) {
    // No partial ring is left behind.
    (void)AdlPeltoFreeReceiveResources(Handle);
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "RX resource allocation failed.\n");
    return AllocationFailed();
  }
  Private->RxToProcess = Nodes;
  AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                static_cast<unsigned>(Nodes->Physical >> kAddressHalfShift),
                static_cast<unsigned>(Nodes->Physical & kLowHalf));
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoFreeReceiveResources(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "AdlPeltoFreeReceiveResources: Handle is not valid\n");
    return InvalidHandle();
  }
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlPeltoRfdNode *Nodes = Private->RfdRing;
  if (Nodes != nullptr) {
    const uint32_t Count = RingLength(Nodes);
    for (uint32_t Index = 0; Index < Count; ++Index) AdlFreeDmaMemory(Handle, Nodes[Index].Virtual, __FILE__, __LINE__);
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "AdlPeltoFreeReceiveResources: freeing virtual memory.\n");
    AdlOsFreeMemory(Nodes, __FILE__, __LINE__);
  }
  Private->RfdRing = nullptr;
  Private->RxToProcess = nullptr;
  return ADL_SUCCESS;
}

// Every start links each RFD to the next; the last one ends the list.
AdlStatus _AdlPeltoSetupReceiveStructures(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_PELTO_DEBUG_ENTRY, "%s", "Entering _AdlPeltoSetupReceiveStructures\n");
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlPeltoRfdNode *First = Private->RfdRing;
  if (First == nullptr) return ADL_SUCCESS;
  ADL_PELTO_RFD *Rfd = static_cast<ADL_PELTO_RFD *>(AdlOsAllocateMemory(ADL_PELTO_RFD_SIZE, __FILE__, __LINE__));
  if (Rfd == nullptr) return AllocationFailed();
  AdlPeltoRfdNode *Node = First;
  do {
    memset(Rfd, 0, ADL_PELTO_RFD_SIZE);
    Rfd->Link = static_cast<uint32_t>(Node->Next->Physical);
    Rfd->BufferAddress = ADL_PELTO_NO_RBD_ADDRESS;
    Rfd->Size = ADL_PELTO_RFD_DATA_SIZE;
    Rfd->Cmd = Node->Next == First ? ADL_PELTO_CMD_END_OF_LIST : 0;
    memcpy(Node->Virtual, Rfd, ADL_PELTO_RFD_SIZE);
    Node = Node->Next;
  } while (Node != First);
  AdlOsFreeMemory(Rfd, __FILE__, __LINE__);
  Private->RxToProcess = First;
  return ADL_SUCCESS;
}

// The ring traces keep their texts' pointer formats as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
void _AdlPeltoDumpReceiveRing(AdlAdapterHandle *Handle) {
  if ((AdlDebugGetMask() & ADL_PELTO_DEBUG_RING) == 0) return;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->RxToProcess == nullptr) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "%s", "Rx pointer is NULL\n");
  } else {
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "Rx pointers: RxToProcess=%08p\n", static_cast<void *>(Private->RxToProcess));
  }
  AdlPeltoRfdNode *First = Private->RfdRing;
  if (First == nullptr) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "%s", "Current = NULL\n");
    return;
  }
  int Index = 0;
  AdlPeltoRfdNode *Node = First;
  do {
    ADL_PELTO_RFD Header;
    memcpy(&Header, Node->Virtual, kRfdHeaderBytes);
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "Rx-%02i) Stat=%04x Cmd=%04x Link=%08x Cur=%08p Next=%08p, Phys=%08x\n", Index,
                  static_cast<unsigned>(Header.Stat), static_cast<unsigned>(Header.Cmd),
                  static_cast<unsigned>(Header.Link), static_cast<void *>(Node), static_cast<void *>(Node->Next),
                  static_cast<unsigned>(Node->Physical));
    ++Index;
    Node = Node->Next;
  } while (Node != First);
}
#pragma GCC diagnostic pop

// ---- Receive ------------------------------------------------------------------------------------

uint8_t _AdlPeltoGetRuStatus(AdlAdapterHandle *Handle) {
  uint8_t Status = 0;
  (void)AdlReadMacRegister8(Handle, CsrStatus, &Status);
  return Status & ADL_PELTO_RU_STATUS_MASK;
}

// A unit that ran out of descriptors waits for a new start; it starts again where the host reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
void _AdlPeltoRecoverReceiveUnit(AdlAdapterHandle *Handle) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->RxToProcess == nullptr || _AdlPeltoGetRuStatus(Handle) != kRuNoResources) return;
  AdlDebugPrint(ADL_PELTO_DEBUG_RING, "RNR at Rx pointers: RxToProcess=%08p\n", static_cast<void *>(Private->RxToProcess));
  (void)_AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_RU_START, static_cast<uint32_t>(Private->RxToProcess->Physical));
}
#pragma GCC diagnostic pop

// The processed RFD becomes the end of the list before the one before it stops being the end,
// so the unit never runs past the last free descriptor. Only the processed RFD's header is
// written (its data area means nothing until the unit fills it again), and of the RFD before it
// only Cmd: the unit may be filling that one at this very moment, and Cmd is the host's alone.
void _AdlPeltoRecycleRfd(AdlAdapterHandle *Handle, AdlPeltoRfdNode *Node) {
  (void)Handle;
  ADL_PELTO_RFD Header;
  memcpy(&Header, Node->Virtual, kRfdHeaderBytes);
  Header.Cmd = ADL_PELTO_CMD_END_OF_LIST;
  Header.Stat = 0;
  Header.ActualCount = 0;
  Header.BufferAddress = ADL_PELTO_NO_RBD_ADDRESS;
  Header.Size = ADL_PELTO_RFD_DATA_SIZE;
  memcpy(Node->Virtual, &Header, kRfdHeaderBytes);
  const uint16_t Run = 0;
  memcpy(&Node->Previous->Virtual->Cmd, &Run, sizeof(Run));
}

AdlStatus AdlPeltoGetReceiveResourceCount(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  (void)Queue;
  if (!Valid(Handle)) return InvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = 0;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->RxToProcess == nullptr) return StartRequired();
  const AdlPeltoRfdNode *Node = Private->RxToProcess;
  do {
    if ((RfdStat(Node) & ADL_PELTO_STAT_COMPLETE) == 0) break;
    ++*Count;
    Node = Node->Next;
  } while (Node != Private->RxToProcess);
  if (*Count == 0) _AdlPeltoRecoverReceiveUnit(Handle);
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoReceiveData(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                              uint32_t *WholeFrame) {
  (void)Queue;
  if (!Valid(Handle)) return InvalidHandle();
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlPeltoRfdNode *Node = Private->RxToProcess;
  if (Node == nullptr) return StartRequired();
  ADL_PELTO_RFD *Rfd = static_cast<ADL_PELTO_RFD *>(AdlOsAllocateMemory(ADL_PELTO_RFD_SIZE, __FILE__, __LINE__));
  if (Rfd == nullptr) return AllocationFailed();
  // The header is what is looked at; the frame's bytes go from the descriptor to the caller in
  // one copy instead of passing through the host copy's data area.
  memcpy(Rfd, Node->Virtual, kRfdHeaderBytes);
  AdlStatus Status = ADL_SUCCESS;
  if (Rfd->Stat & ADL_PELTO_STAT_COMPLETE) {
    const uint16_t Whole = ADL_PELTO_RFD_END_OF_FRAME | ADL_PELTO_RFD_COUNT_UPDATED;
    if ((Rfd->ActualCount & Whole) != Whole) {
      Status = _AdlPeltoError(ADL_PELTO_ERROR_HARDWARE_FAILURE, "Hardware Failure");
    }
    if (WholeFrame != nullptr) *WholeFrame = (Rfd->ActualCount & ADL_PELTO_RFD_END_OF_FRAME) ? 1 : 0;
    const uint32_t FrameLength = Rfd->ActualCount & ADL_PELTO_RFD_COUNT_MASK;
    if (FrameLength > ADL_PELTO_RFD_DATA_SIZE) {
      // The count has room for more than the data area holds: a count no frame in it can have.
      Status = _AdlPeltoError(ADL_PELTO_ERROR_HARDWARE_FAILURE, "Hardware Failure");
      if (Length != nullptr) *Length = 0;
    } else {
      if (Buffer != nullptr && Length != nullptr && *Length != 0) {
        if (FrameLength < *Length) *Length = FrameLength;
        memcpy(Buffer, Node->Virtual->Data, *Length);
      }
      Private->AdlPeltoStatistics[ADL_PELTO_TOTAL_RECEIVE_BYTES] += FrameLength;
    }
    _AdlPeltoRecycleRfd(Handle, Node);
    _AdlPeltoRecoverReceiveUnit(Handle);
    Private->RxToProcess = Node->Next;
  } else {
    _AdlPeltoRecoverReceiveUnit(Handle);
    Status = _AdlPeltoError(ADL_PELTO_ERROR_NO_RECEIVE, "No receive is pending");
  }
  AdlOsFreeMemory(Rfd, __FILE__, __LINE__);
  return Status;
}

AdlStatus AdlPeltoSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return InvalidHandle();
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlStatus Status = ADL_SUCCESS;
  if (Enable == 1 && Private->ReceiveUnitRunning == 0) {
    AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Enabling the receive unit\n");
    // Without a ring there is no descriptor to start the unit on.
    if (Private->RfdRing == nullptr) return StartRequired();
    Status = _AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_RU_START, static_cast<uint32_t>(Private->RfdRing->Physical));
    (void)AdlOsDelayMilliseconds(kReceiveUnitSettleMs);
    const uint8_t RuStatus = _AdlPeltoGetRuStatus(Handle);
    if (RuStatus != kRuReady) {
      AdlDebugPrint(ADL_PELTO_DEBUG_START, "RU did not start RuStatus = %02X\n", static_cast<unsigned>(RuStatus));
      return StartRequired();
    }
    Private->ReceiveUnitRunning = 1;
  } else if (Enable == 0 && Private->ReceiveUnitRunning != 0) {
    AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Stopping the receive unit\n");
    Status = _AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_RU_ABORT, 0);
    (void)AdlOsDelayMilliseconds(kReceiveUnitSettleMs);
    if (_AdlPeltoGetRuStatus(Handle) == kRuReady) {
      AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "RU did not stop\n");
      return StartRequired();
    }
    Private->ReceiveUnitRunning = 0;
  }
  return Status;
}

// ---- Statistics ---------------------------------------------------------------------------------

AdlStatus _AdlPeltoAllocateStatsMemory(AdlAdapterHandle *Handle) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->StatisticsDumpArea != nullptr) return ADL_SUCCESS;
  uint64_t Physical = 0;
  uint8_t *Area = static_cast<uint8_t *>(AdlAllocateDmaMemory(Handle, ADL_PELTO_DUMP_AREA_SIZE,
                                                              ADL_PELTO_DUMP_AREA_ALIGNMENT, &Physical, __FILE__, __LINE__));
  AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "Allocated stats memory at 0x%08x'%08x\n",
                static_cast<unsigned>(Physical >> kAddressHalfShift), static_cast<unsigned>(Physical & kLowHalf));
  if (Area == nullptr || Physical >= kBelowFourGigabytes) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s",
                  "Stats memory either out of range for adapter or failed to allocate\n");
    AdlFreeDmaMemory(Handle, Area, __FILE__, __LINE__);
    return AllocationFailed();
  }
  Private->StatisticsDumpArea = Area;
  AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "Issuing CSR command giving HW stats memory address\n");
  (void)_AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_CU_LOAD_DUMP_ADDRESS, static_cast<uint32_t>(Physical));
  return ADL_SUCCESS;
}

void _AdlPeltoFreeStatsMemory(AdlAdapterHandle *Handle) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "Freeing statistics memory\n");
  AdlFreeDmaMemory(Handle, Private->StatisticsDumpArea, __FILE__, __LINE__);
  Private->StatisticsDumpArea = nullptr;
}

// A software reset makes the controller forget where its counters go: the reset tells it again.
AdlStatus _AdlPeltoLoadStatsAddress(AdlAdapterHandle *Handle) {
  uint8_t *Area = _AdlPeltoInterface(Handle)->StatisticsDumpArea;
  if (Area == nullptr) return ADL_SUCCESS;
  const uint64_t Physical = AdlOsVirtualToPhysical(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Area)));
  return _AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_CU_LOAD_DUMP_ADDRESS, static_cast<uint32_t>(Physical));
}

namespace {

// The controller dumps its sixteen counters and starts them again; each dump is added once.
AdlStatus DumpCounters(AdlAdapterHandle *Handle) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  uint8_t *Area = Private->StatisticsDumpArea;
  // Without an area the controller has no address to dump to: nothing is asked of it.
  if (Area == nullptr) return Unavailable();
  (void)_AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_CU_DUMP_AND_RESET, 0);
  (void)AdlOsDelayMilliseconds(kDumpWaitMs);
  uint32_t Dump[ADL_PELTO_DUMP_COPY_BYTES / sizeof(uint32_t)];
  memcpy(Dump, Area, ADL_PELTO_DUMP_COPY_BYTES);
  if (Dump[ADL_PELTO_DUMP_COMPLETION_OFFSET / sizeof(uint32_t)] != ADL_PELTO_DUMP_COMPLETE) {
    // The totals stay as they were; the caller learns they are not fresh.
    return _AdlPeltoError(ADL_PELTO_ERROR_TIMEOUT, "Timeout Error");
  }
  const uint32_t Cleared = 0;
  memcpy(Area + ADL_PELTO_DUMP_COMPLETION_OFFSET, &Cleared, sizeof(Cleared));
  for (uint32_t Counter = 0; Counter < ADL_PELTO_DUMP_COUNTERS; ++Counter) {
    Private->AdlPeltoStatistics[Counter] += Dump[Counter];
  }
  return ADL_SUCCESS;
}

}  // namespace

AdlStatus AdlPeltoGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  if (!Valid(Handle)) return ADL_SUCCESS;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlStatus Status = Private->AdapterStarted == 1 ? DumpCounters(Handle) : StartRequired();
  if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
  if (Length < ADL_PELTO_STATISTICS_BYTES) {
    return _AdlPeltoError(ADL_PELTO_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  }
  memcpy(Buffer, Private->AdlPeltoStatistics, ADL_PELTO_STATISTICS_BYTES);
  return Status;
}

AdlStatus AdlPeltoUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  (void)Transmit;
  (void)Receive;
  (void)AdlPeltoGetStatistics(Handle, nullptr, 0);
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoClearStatistics(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return InvalidHandle();
  (void)AdlUpdatePacketCounts(Handle, 0, 0);
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  memset(Private->AdlPeltoStatistics, 0, ADL_PELTO_STATISTICS_BYTES);
  if (Private->StatisticsDumpArea != nullptr) memset(Private->StatisticsDumpArea, 0, ADL_PELTO_DUMP_COPY_BYTES);
  return ADL_SUCCESS;
}

uint32_t AdlPeltoGetCrcErrorCount(AdlAdapterHandle *Handle) {
  (void)AdlUpdatePacketCounts(Handle, 0, 0);
  const uint64_t *Totals = _AdlPeltoInterface(Handle)->AdlPeltoStatistics;
  return static_cast<uint32_t>(Totals[ADL_PELTO_TOTAL_CRC_ERRORS] + Totals[ADL_PELTO_TOTAL_ALIGNMENT_ERRORS]);
}

// ---- Queue information --------------------------------------------------------------------------

namespace {

template <typename Node>
AdlStatus CountNodes(AdlAdapterHandle *Handle, const Node *First, uint32_t *Count) {
  if (!Valid(Handle)) return InvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  if (First == nullptr) return Unavailable();
  *Count = RingLength(First);
  return ADL_SUCCESS;
}

template <typename Node>
AdlStatus CopyFirstNode(AdlAdapterHandle *Handle, Node *(ADL_PELTO_ADAPTER_INTERFACE::*Ring), void *Out) {
  if (Out == nullptr) return ADL_INVALID_PARAMETER;
  if (!Valid(Handle)) return InvalidHandle();
  const Node *First = _AdlPeltoInterface(Handle)->*Ring;
  if (First == nullptr) return StartRequired();
  memcpy(Out, First, sizeof(Node));
  return ADL_SUCCESS;
}

}  // namespace

AdlStatus AdlPeltoGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  return CountNodes(Handle, Valid(Handle) ? _AdlPeltoInterface(Handle)->RfdRing : nullptr, Count);
}

AdlStatus AdlPeltoGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  return CountNodes(Handle, Valid(Handle) ? _AdlPeltoInterface(Handle)->CbRing : nullptr, Count);
}

AdlStatus AdlPeltoGetRxQueueStructure(AdlAdapterHandle *Handle, void *Node) {
  return CopyFirstNode(Handle, &ADL_PELTO_ADAPTER_INTERFACE::RfdRing, Node);
}

AdlStatus AdlPeltoGetTxQueueStructure(AdlAdapterHandle *Handle, void *Node) {
  return CopyFirstNode(Handle, &ADL_PELTO_ADAPTER_INTERFACE::CbRing, Node);
}

// ---- Packet loader and sender -------------------------------------------------------------------

// Places packets in the host buffers of the free blocks from CbToSend on, going round the source.
AdlStatus AdlPeltoLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, uint64_t Source, uint32_t SourceLength,
                              uint32_t PacketSize, uint32_t *Count) {
  (void)Queue;
  if (PacketSize > Handle->MaxPacketSize || Count == nullptr) return ADL_INVALID_PARAMETER;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->CbToSend == nullptr) return StartRequired();
  // A count that could not reclaim the completed blocks says nothing of what is free: the load
  // ends with its failure rather than with nothing loaded and success.
  uint32_t Free = 0;
  const AdlStatus Counted = AdlGetTransmitResourceCount(Handle, &Free);
  if (Counted != ADL_SUCCESS) {
    *Count = 0;
    return Counted;
  }
  if (Free < *Count) *Count = Free;
  const uint8_t *From = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Source));
  uint32_t Offset = 0;
  AdlPeltoCbNode *Node = Private->CbToSend;
  for (uint32_t Packet = 0; Packet < *Count; ++Packet, Node = Node->Next) {
    // Round the source again when the next packet would run past its end (the callers' sources
    // hold whole packets, so that is where the end is reached).
    if (uint64_t{Offset} + PacketSize > SourceLength) Offset = 0;
    memcpy(Node->HostBuffer, From + Offset, PacketSize);
    Node->LoadedLength = PacketSize;
    Offset += PacketSize;
  }
  return ADL_SUCCESS;
}

// Sends the loaded packets from where CbToSend stood, one transmit block each.
AdlStatus AdlPeltoTransmitPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Source, uint32_t SourceLength,
                                  uint32_t PacketSize, uint32_t *Count) {
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  AdlPeltoCbNode *Node = _AdlPeltoInterface(Handle)->CbToSend;
  if (Node == nullptr) return StartRequired();
  if (Source != nullptr) {
    AdlStatus Loaded = AdlLoadPackets(Handle, Queue, Source, SourceLength, PacketSize, Count);
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "Packet Count from AdlLoadPackets = %d\n", static_cast<int>(*Count));
    // Nothing was loaded: the buffers hold older packets, which are not sent.
    if (Loaded != ADL_SUCCESS) return Loaded;
  } else {
    uint32_t Free = 0;
    const AdlStatus Counted = AdlGetTransmitResourceCount(Handle, &Free);
    if (Counted != ADL_SUCCESS) {
      *Count = 0;
      return Counted;
    }
    if (Free < *Count) *Count = Free;
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "Packet Count = %d\n", static_cast<int>(*Count));
  }
  // A send that fails ends the burst with its status, the count saying how many went: a later
  // send that works must not cover a packet that never left.
  for (uint32_t Packet = 0; Packet < *Count; ++Packet, Node = Node->Next) {
    const AdlStatus Status = AdlTransmitData(Handle, Node->HostBuffer, Node->LoadedLength, nullptr);
    if (Status != ADL_SUCCESS) {
      *Count = Packet;
      return Status;
    }
  }
  return ADL_SUCCESS;
}

// ---- Spare routines -----------------------------------------------------------------------------

AdlStatus _AdlPeltoGetReceiveResourceCountQueue0(AdlAdapterHandle *Handle, uint32_t *Count) {
  return AdlPeltoGetReceiveResourceCount(Handle, 0, Count);
}
AdlStatus _AdlPeltoReceiveDataQueue0(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length, uint32_t *WholeFrame) {
  return AdlPeltoReceiveData(Handle, 0, Buffer, Length, WholeFrame);
}
AdlStatus _AdlPeltoTransmitDataQueue0(AdlAdapterHandle *Handle, const void *Frame, uint32_t Length) {
  return AdlPeltoTransmitData(Handle, 0, Frame, Length);
}
AdlStatus _AdlPeltoTransmitDataAndConfirmQueue0(AdlAdapterHandle *Handle, const void *Frame, uint32_t Length,
                                                uint32_t Polls) {
  return AdlPeltoTransmitDataAndConfirm(Handle, 0, Frame, Length, Polls);
}

// The controller's blocks and descriptors are little-endian, as the host is: the headers need no
// conversion here.
void _AdlPeltoSwapCbHeader(void *Header) { (void)Header; }
void _AdlPeltoSwapTcbHeader(void *Header) { (void)Header; }
void _AdlPeltoSwapBufferDescriptor(void *Descriptor) { (void)Descriptor; }
