// The fast-Ethernet module's command-block ring: allocation and freeing, the links set at every
// start, and the reclaim that frees completed blocks and counts the free ones.
#include <cstring>

#include "adapters/module1/pelto_i.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/device_services.h"

namespace {

constexpr uint32_t kHostBufferSize = 2048;
constexpr uint32_t kAddressHalfShift = 32;
constexpr uint64_t kLowHalf = 0xFFFFFFFFull;

AdlStatus AllocationFailed() { return _AdlPeltoError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"); }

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

// The nodes of the ring in order from the first, however many there are.
uint32_t RingLength(const AdlPeltoCbNode *First) {
  if (First == nullptr) return 0;
  uint32_t Length = 1;
  for (const AdlPeltoCbNode *Node = First->Next; Node != First; Node = Node->Next) ++Length;
  return Length;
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
  // The node array's size is computed in 64 bits: a count whose array does not fit an allocation
  // is refused rather than wrapped into a small one.
  const uint64_t ArrayBytes = uint64_t{Count} * sizeof(AdlPeltoCbNode);
  AdlPeltoCbNode *Nodes = ArrayBytes > UINT32_MAX ? nullptr
                                                  : static_cast<AdlPeltoCbNode *>(AdlOsAllocateMemory(
                                                        static_cast<uint32_t>(ArrayBytes), __FILE__, __LINE__));
  if (Nodes == nullptr) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "%s", "CB resource allocation failed.\n");
    return AllocationFailed();
  }
  memset(Nodes, 0, static_cast<size_t>(ArrayBytes));
  AdlDebugPrint(ADL_PELTO_DEBUG_RESOURCES, "Allocating %d command block descriptors\n", static_cast<int>(Count));
  for (uint32_t Index = 0; Index < Count; ++Index) {
    Nodes[Index].Next = &Nodes[(Index + 1) % Count];
    Nodes[Index].Previous = &Nodes[(Index + Count - 1) % Count];
  }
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
void _AdlPeltoSetupTransmitStructures(AdlAdapterHandle *Handle) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlPeltoCbNode *First = Private->CbRing;
  if (First == nullptr) return;
  ADL_PELTO_COMMAND_BLOCK *Block =
      static_cast<ADL_PELTO_COMMAND_BLOCK *>(AdlOsAllocateMemory(ADL_PELTO_CB_SIZE, __FILE__, __LINE__));
  if (Block == nullptr) return;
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
  // Without a ring there is nothing to reclaim and no block free.
  if (Private->CbToSend == nullptr || Private->CbToCleanUp == nullptr) return ADL_SUCCESS;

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
    while (Private->CbToCleanUp != Mark) {
      AdlPeltoCbNode *Node = Private->CbToCleanUp;
      memcpy(Block, Node->Virtual, ADL_PELTO_CB_SIZE);
      if (Block->Stat & ADL_PELTO_STAT_COMPLETE) Private->AdlPeltoStatistics[ADL_PELTO_TOTAL_TRANSMIT_BYTES] += Node->ByteCount;
      Node->ByteCount = 0;
      _AdlPeltoClearCb(Block);
      memcpy(Node->Virtual, Block, ADL_PELTO_CB_SIZE);
      Private->CbToCleanUp = Node->Next;
    }
    AdlOsFreeMemory(Block, __FILE__, __LINE__);
  }
  for (AdlPeltoCbNode *Node = Private->CbToSend; Node->Next != Private->CbToCleanUp; Node = Node->Next) ++*Count;
  return ADL_SUCCESS;
}
