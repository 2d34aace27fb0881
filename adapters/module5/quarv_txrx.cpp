// The 40 GbE module's data path: single sends with their descriptors and offloads, packet loading
// and the send of loaded packets, transmit confirmation, receive with re-arming, free and ready
// descriptor counts, the resource calculation method and the slot table of the queue code; and
// the adapter's MAC address, which opening, stop and the shadow-RAM slots read.
#include <cstring>

#include "adapters/module5/quarv_txrx.h"
#include "controller/quarv/quarv_common.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/transmit_pool.h"

namespace {

// Size codes for the generic descriptor read and write helpers; the loaded-packet send passes the
// small code and moves one ADL_QUARV_DESCRIPTOR_BYTES slot at a time.
constexpr uint32_t kSmallSizeCode = 0, kWideSizeCode = 4;
// A single send needs more than three free descriptors, or exactly three when the descriptor ends
// the packet: Free 3 with EOP is accepted, Free 3 without EOP is refused.
constexpr uint32_t kMinimumFree = 3;
constexpr uint32_t kPoolOwnerBase = 1;

// Pool ownership tag for a queue: queue 0 maps to owner 1 and queue 7 to owner 8. Every get,
// reference and release of pool buffers in this code uses the same tag for a queue.
uint32_t Owner(uint32_t Queue) { return Queue + kPoolOwnerBase; }

bool HeadWriteback(AdlAdapterHandle *Handle) {
  // True only when the transmit calculation setting is head write-back. Confirmation and the free
  // count then read the head word instead of the descriptor types.
  return AdlGetResourceCalculationSetting(Handle, ADL_RESOURCE_DIRECTION_TRANSMIT) == ADL_QUARV_CALC_HEAD_WB;
}

// The transmit offload parameters, kept in the handle's offload settings.
struct OffloadParameters {
  // Fields are filled in declaration order from the raw settings bytes, so this layout must match
  // what the settings writer stores.
  uint16_t ProtocolFlags, IpHeaderLength, IpVersion, L4HeaderLength, L4Protocol, TsoTotalLength;
};
OffloadParameters Parameters(const AdlAdapterHandle *Handle) {
  OffloadParameters P;
  // Copies the leading bytes of the settings into a local value, so callers work on a snapshot and
  // never write back into the handle.
  memcpy(&P, Handle->OffloadSettings.Settings, sizeof(P));
  return P;
}

uint64_t Qw1(const uint8_t *Descriptor) {
  uint64_t Value = 0;
  // Reads the second 64-bit word of a descriptor in native byte order; memcpy puts no alignment
  // demand on the ring byte pointer.
  memcpy(&Value, Descriptor + sizeof(uint64_t), sizeof(Value));
  return Value;
}

AdlStatus PacketTooLarge() {
  return _AdlQuarvError(ADL_QUARV_ERROR_PACKET_TOO_LARGE, "The packet size is too large for this adapter");
}

// The receive status word from a write-back quadword 1.
uint32_t ReceiveStatus(uint64_t Qw) {
  // Bit k of the error field, counted up from ADL_QUARV_RXD_ERROR_SHIFT, maps to entry k of this
  // table.
  static const uint32_t kErrorBits[ADL_QUARV_RXD_ERROR_BITS] = {0x100000, 0x200000, 0x400000, 0x40, 0x800000, 0x1000000};
  // Without end-of-packet the status is 0, even if the descriptor is done. If error bits 0 and 2
  // are set, the result is DONE with kErrorBits[0] and kErrorBits[2].
  if ((Qw & ADL_QUARV_RXD_EOP) == 0) return 0;
  uint32_t Status = ADL_QUARV_RX_STATUS_DONE;
  for (uint32_t k = 0; k < ADL_QUARV_RXD_ERROR_BITS; ++k)
    if (Qw >> (ADL_QUARV_RXD_ERROR_SHIFT + k) & 1) Status |= kErrorBits[k];
  return Status;
}

// The checksum fields of a data descriptor from the offload parameters, for an enabled mask that
// TSO may have narrowed to the packet's own protocols.
AdlStatus SetupChecksum(AdlAdapterHandle *Handle, quarv_tx_desc *Data, uint32_t Enabled) {
  const OffloadParameters P = Parameters(Handle);
  // At least one enabled offload bit must pair with its protocol flag. Otherwise the call returns
  // not-implemented and leaves the descriptor untouched, so a null Data only reaches the
  // invalid-parameter check once an offload applies.
  const bool Applies = ((Enabled & 0x4) && (P.ProtocolFlags & 0x10)) || ((Enabled & 0x8) && (P.ProtocolFlags & 0x20)) ||
                       ((Enabled & 0x200000) && (P.ProtocolFlags & 0x30)) ||
                       ((Enabled & 0x1) && (P.ProtocolFlags & 0x3));
  if (!Applies) return AdlNotImplemented();
  if (Data == nullptr) return ADL_INVALID_PARAMETER;
  uint64_t &Control = Data->control;
  Control |= ADL_QUARV_TXD_ICRC;
  // IP version 0 selects IPv6. Version 1 with offload bit 0x1 enabled selects IPv4 with checksum,
  // and any other case selects plain IPv4.
  if (P.IpVersion == 0) Control |= ADL_QUARV_TXD_IPV6;
  else if (P.IpVersion == 1 && (Enabled & 0x1)) Control |= ADL_QUARV_TXD_IPV4_CSUM;
  else Control |= ADL_QUARV_TXD_IPV4;
  // The header lengths are masked before the shift, so an oversized value wraps inside its field
  // instead of spilling into neighbouring control bits.
  Control |= (uint64_t{P.IpHeaderLength} & ADL_QUARV_TXD_IPLEN_MASK) << ADL_QUARV_TXD_IPLEN_SHIFT;
  // L4 protocol 0 selects UDP; every other value takes the TCP code.
  if (P.L4Protocol == 0) Control |= ADL_QUARV_TXD_L4_UDP;
  else Control |= ADL_QUARV_TXD_L4_TCP;  // TCP, and SCTP with the same code
  Control |= (uint64_t{P.L4HeaderLength} & ADL_QUARV_TXD_L4LEN_MASK) << ADL_QUARV_TXD_L4LEN_SHIFT;
  return ADL_SUCCESS;
}

}  // namespace

AdlStatus _AdlQuarvSetupChecksumOffload(AdlAdapterHandle *Handle, quarv_tx_desc *Data) {
  // Uses the handle's full enabled mask; the TSO path instead passes a narrowed mask to the same
  // helper.
  return SetupChecksum(Handle, Data, Handle->EnabledOffloads);
}

AdlStatus _AdlQuarvSetupTransmitOffloads(AdlAdapterHandle *Handle, quarv_tx_desc *Data,
                                         quarv_tx_context_desc *Context, uint8_t *NeedContext) {
  // Set to 1 on entry, whatever path follows, so callers send the context descriptor after
  // checksum-only setups as well.
  if (NeedContext != nullptr) *NeedContext = 1;
  const OffloadParameters P = Parameters(Handle);
  uint32_t Enabled = Handle->EnabledOffloads;
  // TSO runs when offload bit 0x2000 is enabled and protocol flag 0x10 is set; its checksum bits
  // are first narrowed to the packet's L4 protocol.
  if ((Enabled & 0x2000) && (P.ProtocolFlags & 0x10)) {
    // The checksums that go with the packet's own protocols.
    uint32_t Mask = 0x1;
    // L4 protocol 1 keeps 0x4, 0 keeps 0x8 and any other value keeps 0x200000; 0x1 is always kept.
    Mask |= P.L4Protocol == 1 ? 0x4u : P.L4Protocol == 0 ? 0x8u : 0x200000u;
    // Only the four checksum bits are cleared, and unrelated bits survive. With Enabled 0x200D and
    // L4 protocol 1, Mask is 0x5 and Enabled becomes 0x2005.
    Enabled &= Mask | ~(0x1u | 0x4u | 0x8u | 0x200000u);
    // Any checksum failure, including not-implemented, becomes invalid parameter here. TSO also
    // needs a context descriptor to write into.
    if (SetupChecksum(Handle, Data, Enabled) != ADL_SUCCESS || Context == nullptr) return ADL_INVALID_PARAMETER;
    // The segment size is the fixed 1024 code, and the total length is masked into its field.
    Context->control |= ADL_QUARV_TXCD_TSO | ADL_QUARV_TXCD_MSS_1024 |
                        (uint64_t{P.TsoTotalLength} & ADL_QUARV_TXCD_TSO_LENGTH_MASK) << ADL_QUARV_TXCD_TSO_LENGTH_SHIFT;
    return ADL_SUCCESS;
  }
  // Checksum-only path. It writes the data descriptor and leaves the context descriptor as the
  // caller built it.
  if (Enabled & (0x4 | 0x8 | 0x200000 | 0x1)) return _AdlQuarvSetupChecksumOffload(Handle, Data);
  // When no recognised offload bit is enabled, the caller treats this status as a failure and
  // sends nothing.
  return AdlNotImplemented();
}

AdlStatus _AdlQuarvTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                       uint32_t *Flags) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  quarv_tx_desc Descriptor = {0, ADL_QUARV_TXD_ICRC};
  const uint32_t Method = AdlGetResourceCalculationSetting(Handle, ADL_RESOURCE_DIRECTION_TRANSMIT);
  // RS is set only for the methods that read completion from the descriptor itself; with head
  // write-back, completion comes from the head word.
  if (Method == ADL_QUARV_CALC_DEFAULT || Method == ADL_QUARV_CALC_DESCRIPTOR_WB) Descriptor.control |= ADL_QUARV_TXD_RS;
  // A null Flags means a one-descriptor packet ending here.
  if (Flags == nullptr) {
    Descriptor.control |= ADL_QUARV_TXD_EOP;
  } else {
    // Bit 0x1 marks end of packet, and bit 0x4 inserts a VLAN tag taken from the upper 16 bits.
    // For example, 0x00640005 gives EOP with tag 0x64.
    if (*Flags & 0x1) Descriptor.control |= ADL_QUARV_TXD_EOP;
    if (*Flags & 0x4) Descriptor.control |= ADL_QUARV_TXD_IL2TAG1 | uint64_t{*Flags >> 16} << ADL_QUARV_TXD_VLAN_SHIFT;
  }
  quarv_tx_context_desc Context = {0, ADL_QUARV_TXD_TYPE_CONTEXT};
  uint8_t NeedContext = 0;
  // Offload setup runs only when some offload is enabled and the parameters name a protocol; the
  // settings' Changed mark is cleared first.
  if (Handle->EnabledOffloads != 0 && Parameters(Handle).ProtocolFlags != 0) {
    Handle->OffloadSettings.Changed = 0;
    const AdlStatus Status = _AdlQuarvSetupTransmitOffloads(Handle, &Descriptor, &Context, &NeedContext);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_QUARV_TRACE_OFFLOAD, "%s", "ERROR: Failed to configure offloads.\n");
      return Status;
    }
  }
  // With the VSI loopback path on, the context descriptor also switches the packet to the main
  // VSI; this code refuses it if TSO already claimed the context.
  if (Q->transmit_path_flag) {
    if (Context.control & ADL_QUARV_TXCD_TSO) {
      AdlDebugPrint(ADL_QUARV_TRACE_ALWAYS, "%s", "ERROR: TSO Offload is mutually exclusive with VSI Loopback.\n");
      return ADL_INVALID_PARAMETER;
    }
    Context.control |= ADL_QUARV_TXCD_SWITCH_TO_VSI | uint64_t{Q->main_vsi_seid} << ADL_QUARV_TXCD_TARGET_SHIFT;
    NeedContext = 1;
  }
  // The context descriptor is queued first so it sits in the ring just before its data descriptor.
  // If it fails, the data is not sent.
  if (NeedContext != 0) {
    const AdlStatus Status = _AdlQuarvTransmitDescriptorOnQueue(Handle, Queue, &Context);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_QUARV_TRACE_OFFLOAD, "%s", "ERROR: Failed to trensmit context descriptor.\n");
      return Status;
    }
  }
  // The data descriptor goes through the dispatch entry with the caller's Flags and the filled
  // descriptor.
  return AdlTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Flags, &Descriptor);
}

AdlStatus _AdlQuarvTransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data,
                                                    uint32_t Length, uint32_t *, void *Descriptor) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // Queue indexes tx_queues directly, so callers must pass a queue that was allocated.
  if (Descriptor == nullptr || Q->tx_queues == nullptr) return ADL_INVALID_PARAMETER;
  ADL_QUARV_TX_QUEUE &R = Q->tx_queues[Queue];
  if (R.Ring == nullptr) return _AdlQuarvResourceUnavailable();
  quarv_tx_desc D;
  memcpy(&D, Descriptor, sizeof(D));
  // Context descriptors and calls with null Data carry no buffer, so they skip the size check and
  // the pool.
  const bool IsContext = (D.control & ADL_QUARV_TXD_TYPE_MASK) == ADL_QUARV_TXD_TYPE_CONTEXT;
  // The pool buffers hold one receive buffer each; a longer frame would run past its end.
  if (Data != nullptr && !IsContext && Length > Handle->TransmitBufferPool.BufferSize) return PacketTooLarge();
  uint32_t Free = 0;
  // Free starts at 0, so a count call that leaves it unchanged ends in resource unavailable below.
  // Data sends use the generic resource count, which the descriptor-only path does not use.
  if (Data != nullptr) (void)_AdlGenericGetTransmitResourceCountOnQueue(Handle, Queue, &Free);
  else (void)_AdlQuarvGetTransmitDescriptorCountOnQueue(Handle, Queue, &Free);
  R.FreeCount = Free;
  if (Free < kMinimumFree || (Free == kMinimumFree && (D.control & ADL_QUARV_TXD_EOP) == 0))
    return _AdlQuarvResourceUnavailable();
  if (Data != nullptr && !IsContext) {
    // A pool buffer is taken only for data descriptors. Its index is stored at the slot so the
    // free count or confirmation can release it once the controller is done.
    const uint32_t Index = _AdlGetNextTransmitBuffer(Handle, Owner(Queue));
    if (Index == ADL_NO_TRANSMIT_BUFFER) return _AdlQuarvResourceUnavailable();
    R.BufferIndex[R.NextToUse] = Index;
    AdlTransmitBufferEntry &Buffer = Handle->TransmitBufferPool.Entries[Index];
    // The packet is copied into the pool buffer, and the descriptor gets that buffer's physical
    // address and the masked length.
    memcpy(reinterpret_cast<void *>(Buffer.VirtualAddress), Data, Length);
    D.address = Buffer.PhysicalAddress;
    D.control |= (uint64_t{Length} & ADL_QUARV_TXD_SIZE_MASK) << ADL_QUARV_TXD_SIZE_SHIFT;
  }
  // The descriptor is written at NextToUse, which then wraps and becomes the tail. With 256
  // descriptors, slot 255 is written and the tail becomes 0.
  memcpy(R.Ring + uint64_t{R.NextToUse} * ADL_QUARV_DESCRIPTOR_BYTES, &D, sizeof(D));
  R.NextToUse = (R.NextToUse + 1) % R.DescriptorCount;
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_TX_TAIL + 4u * Queue, R.NextToUse);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvTransmitDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor) {
  return AdlTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

AdlStatus _AdlQuarvConfirmTransmit(AdlAdapterHandle *Handle, ADL_QUARV_TX_QUEUE *R, uint32_t Tries, uint32_t Queue) {
  // Last is the slot written just before NextToUse; NextToUse 0 in a 512-entry ring gives slot
  // 511.
  const uint32_t Last = (R->NextToUse != 0 ? R->NextToUse : R->DescriptorCount) - 1;
  // The tail is read once before polling; with head write-back, the send is done when the head
  // word reaches that tail.
  const uint32_t Tail = AdlReadRegister32Value(Handle, ADL_QUARV_REG_TX_TAIL + 4u * Queue);
  const bool ByHead = HeadWriteback(Handle);
  for (uint32_t Try = 0; Try < Tries; ++Try) {
    bool Done = false;
    if (ByHead) {
      uint32_t Head = 0;
      memcpy(&Head, R->HeadWriteback, sizeof(Head));
      Done = Head == Tail;
    } else {
      // Without head write-back, the send is done when the type field in the last descriptor's
      // second word reads DONE.
      Done = (Qw1(R->Ring + uint64_t{Last} * ADL_QUARV_DESCRIPTOR_BYTES) & ADL_QUARV_TXD_TYPE_MASK) ==
             ADL_QUARV_TXD_TYPE_DONE;
    }
    if (Done) {
      (void)_AdlReleaseTransmitBuffer(Handle, &R->BufferIndex[Last], Owner(Queue));
      return ADL_SUCCESS;
    }
    // Each try waits 1 microsecond, and Tries 0 times out at once.
    AdlOsDelayMicroseconds(1);
  }
  return _AdlQuarvError(ADL_QUARV_ERROR_TRANSMIT_TIMEOUT, "Transmit packet timed out");
}

AdlStatus _AdlQuarvTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data,
                                                 uint32_t Length, uint32_t Tries, uint32_t *Flags) {
  // Sends through this module's single-send path, then polls the same queue's ring for completion.
  const AdlStatus Status = _AdlQuarvTransmitDataOnQueue(Handle, Queue, Data, Length, Flags);
  if (Status != ADL_SUCCESS) return Status;
  return _AdlQuarvConfirmTransmit(Handle, &_AdlQuarvInterface(Handle)->tx_queues[Queue], Tries, Queue);
}

AdlStatus _AdlQuarvTransmitDataAndDescriptorAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data,
                                                              uint32_t Length, uint32_t Tries, uint32_t *Flags,
                                                              void *Descriptor) {
  // Like the data send above, but with the caller's descriptor sent as given.
  const AdlStatus Status = _AdlQuarvTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Flags, Descriptor);
  if (Status != ADL_SUCCESS) return Status;
  return _AdlQuarvConfirmTransmit(Handle, &_AdlQuarvInterface(Handle)->tx_queues[Queue], Tries, Queue);
}

// The hardware tail of a queue; a value the ring cannot hold after the re-reads leaves
// ADL_QUARV_NO_TAIL.
static uint32_t ReadTail(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Count) {
  uint32_t Tail = AdlReadRegister32Value(Handle, ADL_QUARV_REG_TX_TAIL + 4u * Queue);
  // Re-reads up to ADL_QUARV_TAIL_READS times while the tail is at or past Count, so callers must
  // still check the result.
  for (uint32_t Read = 0; Tail >= Count && Read < ADL_QUARV_TAIL_READS; ++Read) {
    AdlDebugPrint(ADL_QUARV_TRACE_TAIL, "Index was invalid at %d re-reading Tail Offset\n", static_cast<int>(Tail));
    Tail = AdlReadRegister32Value(Handle, ADL_QUARV_REG_TX_TAIL + 4u * Queue);
  }
  return Tail;
}

AdlStatus _AdlQuarvLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                               uint32_t PacketSize, uint32_t *Count) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  ADL_QUARV_TX_QUEUE &R = Q->tx_queues[Queue];
  // A zero PacketSize is refused before the division below.
  if (R.Ring == nullptr || PacketSize == 0) return _AdlQuarvResourceUnavailable();
  // Data holds whole packets back to back, and a remainder is ignored: Length 1000 with PacketSize
  // 300 gives 3 packets.
  uint32_t Packets = Length / PacketSize;
  if (Packets == 0) return ADL_INVALID_PARAMETER;
  if (PacketSize > Handle->TransmitBufferPool.BufferSize) return PacketTooLarge();
  uint32_t Free = 0;
  (void)AdlGetTransmitResourceCountOnQueue(Handle, Queue, &Free);
  // The free count only decides whether any descriptor is free; it also clamps a caller-given
  // Count below.
  if (Free == 0) return _AdlQuarvResourceUnavailable();
  // Holds one pool buffer index per packet. Every return after a successful allocation frees it.
  uint32_t *Indexes =
      static_cast<uint32_t *>(AdlOsAllocateMemory(Packets * sizeof(uint32_t), ADL_QUARV_TXRX_FILE, __LINE__));
  if (Indexes == nullptr) return _AdlQuarvError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  // The default count fills the whole ring. A given count is clamped to the free count and, with
  // loopback, rounded down to even (7 becomes 6), so each data slot follows a context slot.
  if (*Count == ADL_QUARV_DEFAULT_COUNT) {
    *Count = R.DescriptorCount;
  } else {
    if (*Count > Free) *Count = Free;
    if (Q->transmit_path_flag) *Count &= ~1u;
  }
  const uint8_t *Source = static_cast<const uint8_t *>(Data);
  for (uint32_t j = 0; j < Packets; ++j) {
    Indexes[j] = _AdlGetNextTransmitBuffer(Handle, Owner(Queue));
    // If the pool runs dry after some buffers were taken, only those packets are sent; running dry
    // before the first one is an error.
    if (Indexes[j] == ADL_NO_TRANSMIT_BUFFER) {
      if (j == 0) {
        AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "Not enough buffers (%d) to transmit any of the requested packets (%d)\n",
                      static_cast<int>(j), static_cast<int>(Packets));
        AdlOsFreeMemory(Indexes, ADL_QUARV_TXRX_FILE, __LINE__);
        return _AdlQuarvResourceUnavailable();
      }
      AdlDebugPrint(ADL_QUARV_TRACE_PACKETS,
                    "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have assigned buffer will be "
                    "transmited\n",
                    static_cast<int>(j), static_cast<int>(Packets));
      Packets = j;
      break;
    }
    // Packet j is copied from offset j times PacketSize into its pool buffer.
    memcpy(reinterpret_cast<void *>(Handle->TransmitBufferPool.Entries[Indexes[j]].VirtualAddress), Source + uint64_t{j} * PacketSize, PacketSize);
  }
  const uint64_t Template = ADL_QUARV_LOAD_TEMPLATE | uint64_t{PacketSize} << ADL_QUARV_TXD_SIZE_SHIFT;
  const uint64_t ContextTemplate =
      ADL_QUARV_TXD_TYPE_CONTEXT | ADL_QUARV_TXCD_SWITCH_TO_VSI | uint64_t{Q->main_vsi_seid} << ADL_QUARV_TXCD_TARGET_SHIFT;
  // A tail the ring cannot hold leaves the shadow ring untouched.
  uint32_t i = ReadTail(Handle, Queue, R.DescriptorCount);
  // Every buffer taken above is released before returning.
  if (i >= R.DescriptorCount) {
    for (uint32_t j = 0; j < Packets; ++j) (void)_AdlReleaseTransmitBuffer(Handle, &Indexes[j], Owner(Queue));
    AdlOsFreeMemory(Indexes, ADL_QUARV_TXRX_FILE, __LINE__);
    return _AdlQuarvResourceUnavailable();
  }
  uint32_t Position = 0;
  // Fills Count slots from the tail, wrapping around the ring. Position cycles through the loaded
  // packets: with 2 packets and Count 5, the slots use buffers 0,1,0,1,0.
  for (uint32_t n = 0; n < *Count; ++n) {
    // A context descriptor in the even slots when the VSI loopback is on, else data descriptors.
    quarv_tx_desc D = {0, ContextTemplate};
    // With loopback, even n keeps the context template with address 0, and only odd n takes a
    // packet.
    if (!Q->transmit_path_flag || (n & 1) != 0) {
      AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                    static_cast<int>(Position), static_cast<int>(i), static_cast<int>(PacketSize));
      const uint32_t Index = Indexes[Position];
      // Slots at or past the packet count reuse a buffer, so each takes an extra reference for the
      // release made when that slot completes.
      if (n >= Packets) (void)_AdlReferenceTransmitBuffer(Handle, Index, Owner(Queue));
      R.BufferIndex[i] = Index;
      D.address = Handle->TransmitBufferPool.Entries[Index].PhysicalAddress;
      D.control = Template;
      Position = (Position + 1) % Packets;
    }
    // Only the shadow ring is written; the hardware ring, the tail and NextToUse stay unchanged
    // until the loaded packets are sent.
    memcpy(R.Shadow + uint64_t{i} * ADL_QUARV_DESCRIPTOR_BYTES, &D, sizeof(D));
    i = (i + 1) % R.DescriptorCount;
  }
  AdlOsFreeMemory(Indexes, ADL_QUARV_TXRX_FILE, __LINE__);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvTransmitLoadedPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                         uint32_t PacketSize, uint32_t *Count) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  ADL_QUARV_TX_QUEUE &R = Q->tx_queues[Queue];
  if (R.Ring == nullptr) return _AdlQuarvResourceUnavailable();
  AdlStatus Status = ADL_SUCCESS;
  // With Data, packets are loaded first through the dispatch entry. Without Data, the shadow ring
  // from an earlier load is reused and Count is clamped to the free descriptors.
  if (Data != nullptr) {
    Status = AdlLoadPackets(Handle, Queue, Data, Length, PacketSize, Count);
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "Packet Count from AdlLoadPackets = %d\n", static_cast<int>(*Count));
  } else {
    uint32_t Free = 0;
    (void)_AdlQuarvGetTransmitDescriptorCountOnQueue(Handle, Queue, &Free);
    if (*Count > Free) *Count = Free;
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "Packet Count = %d\n", static_cast<int>(*Count));
  }
  if (Status != ADL_SUCCESS) return Status;
  // At most DescriptorCount minus 1 slots are copied, so 512 becomes 511 and the ring is never
  // filled completely.
  if (*Count >= R.DescriptorCount) *Count = R.DescriptorCount - 1;
  uint32_t i = ReadTail(Handle, Queue, R.DescriptorCount);
  // A tail the ring cannot hold: nothing is copied and the tail stays.
  if (i >= R.DescriptorCount) return _AdlQuarvResourceUnavailable();
  // At is the pointer the read helper returns for Slot, given the local Copy and InPlace. The
  // shadow slot is copied into it, and the write helper puts it back into Slot.
  const uint8_t InPlace = AdlOsIsDmaMemoryDirect() ? 1 : 0;
  for (uint32_t n = 0; n < *Count && n < R.DescriptorCount; ++n) {
    uint8_t Copy[ADL_QUARV_DESCRIPTOR_BYTES];
    void *Slot = R.Ring + uint64_t{i} * ADL_QUARV_DESCRIPTOR_BYTES;
    void *At = _AdlReadDescriptor(Slot, Copy, kSmallSizeCode, InPlace);
    memcpy(At, R.Shadow + uint64_t{i} * ADL_QUARV_DESCRIPTOR_BYTES, ADL_QUARV_DESCRIPTOR_BYTES);
    _AdlWriteDescriptor(Slot, At, kSmallSizeCode, InPlace);
    i = (i + 1) % R.DescriptorCount;
  }
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_TX_TAIL + 4u * Queue, i);
  // The tail is written once after all copies, and NextToUse follows it so later single sends
  // continue from there.
  R.NextToUse = i;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  ADL_QUARV_TX_QUEUE &R = Q->tx_queues[Queue];
  uint32_t Free = 0;
  AdlStatus Status = ADL_SUCCESS;
  // A missing or empty ring reports 0 free descriptors.
  if (R.Ring == nullptr || R.DescriptorCount == 0) {
    *Count = 0;
    return _AdlQuarvResourceUnavailable();
  }
  if (HeadWriteback(Handle)) {
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "%s", "Using Head-Writeback to calculate TX resource count\n");
    uint32_t Head = 0;
    memcpy(&Head, R.HeadWriteback, sizeof(Head));
    if (Head >= R.DescriptorCount) {
      AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n",
                    static_cast<unsigned>(Head), static_cast<unsigned>(R.DescriptorCount));
      Status = _AdlQuarvError(ADL_QUARV_ERROR_HEAD_WRITEBACK, "Head Writeback failed");
    } else {
      const uint32_t Tail = AdlReadRegister32Value(Handle, ADL_QUARV_REG_TX_TAIL + 4u * Queue);
      if (Tail < Head) {
        // One slot always stays empty. With 512 descriptors, head 500 and tail 10 give 489; head
        // 10 and tail 500 give 512 minus 490 minus 1, which is 21.
        Free = Head - Tail - 1;
        AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      static_cast<int>(Tail), static_cast<int>(Head), static_cast<int>(R.DescriptorCount), static_cast<int>(Free));
      } else {
        Free = R.DescriptorCount - (Tail - Head) - 1;
        AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      static_cast<int>(Tail), static_cast<int>(Head), static_cast<int>(R.DescriptorCount), static_cast<int>(Free));
      }
      // The slots the controller passed since the last count, and only those: a context
      // descriptor among them owns no buffer, and a slot at or past the head may hold a buffer
      // the packet loader attached to a descriptor not yet sent.
      for (uint32_t k = R.ReservedIndex; k != Head; k = (k + 1) % R.DescriptorCount)
        if (R.BufferIndex[k] != ADL_NO_TRANSMIT_BUFFER)
          (void)_AdlReleaseTransmitBuffer(Handle, &R.BufferIndex[k], Owner(Queue));
      // The next count releases buffers starting from this head.
      R.ReservedIndex = Head;
    }
  } else {
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "%s", "Using Writeback for TX resource count\n");
    // Scans from NextToUse over at most the whole ring. All-zero slots, context slots and done
    // slots count as free, and the scan stops at the first other slot.
    uint32_t k = R.NextToUse;
    for (uint32_t n = 0; n < R.DescriptorCount; ++n) {
      quarv_tx_desc D;
      memcpy(&D, R.Ring + uint64_t{k} * ADL_QUARV_DESCRIPTOR_BYTES, sizeof(D));
      const uint64_t Type = D.control & ADL_QUARV_TXD_TYPE_MASK;
      if ((D.address == 0 && D.control == 0) || Type == ADL_QUARV_TXD_TYPE_CONTEXT) {
        ++Free;
      } else if (Type == ADL_QUARV_TXD_TYPE_DONE) {
        ++Free;
        // Done data slots give their pool buffers back here.
        if (R.BufferIndex[k] != ADL_NO_TRANSMIT_BUFFER)
          (void)_AdlReleaseTransmitBuffer(Handle, &R.BufferIndex[k], Owner(Queue));
      } else {
        AdlDebugPrint(ADL_QUARV_TRACE_PACKETS,
                      "Desc index %d not clean,                                                 TX resources available: "
                      "%d, 0x%08x'0x%08x 0x%08x'0x%08x\n",
                      static_cast<int>(k), static_cast<int>(Free), static_cast<unsigned>(D.control >> 32),
                      static_cast<unsigned>(D.control), static_cast<unsigned>(D.address >> 32),
                      static_cast<unsigned>(D.address));
        break;
      }
      k = (k + 1) % R.DescriptorCount;
    }
    // One slot is held back, as on the head path, so a fully free 512-entry ring reports 511.
    if (Free != 0) --Free;
  }
  AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "%d TX resources available\n", static_cast<int>(Free));
  // The count is cached in the queue as well as returned.
  R.FreeCount = Free;
  *Count = Free;
  (void)Status;  // a bad head write-back value counts 0 free descriptors; the call still succeeds
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvRearmReceiveDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index) {
  ADL_QUARV_RX_QUEUE &R = _AdlQuarvInterface(Handle)->rx_queues[Queue];
  // Wide descriptors take two slots, so Step scales both the byte offsets and the slot indexes.
  const uint32_t Step = R.DescriptorType == ADL_QUARV_RX_TYPE_WIDE ? 2 : 1;
  const uint32_t Bytes = Step * ADL_QUARV_DESCRIPTOR_BYTES;
  uint8_t *Slot = R.Ring + uint64_t{Index} * Bytes;
  // The completed write-back is saved to the shadow ring before the slot is rewritten.
  memcpy(R.Shadow + uint64_t{Index} * Bytes, Slot, Bytes);
  quarv_rx_desc D = {};
  D.address = R.BufferPhysical[Index * Step];
  // Both words of the fresh descriptor carry the buffer's physical address, which clears the done
  // bit the receive path tests.
  D.status = D.address;
  memcpy(Slot, &D, Bytes);
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_RX_TAIL + 4u * Queue, Index);
  // NextToClean wraps on the descriptor count: 1024 wide slots give 512 descriptors, so index 511
  // wraps to 0.
  R.NextToClean = Index + 1 == R.SlotCount / Step ? 0 : Index + 1;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvReceiveDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                   uint32_t *Length, uint32_t *Status, void *Descriptor) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "In _AdlQuarvReceiveDataAndDescriptorOnQueue function (RX Queue = %d)\n",
                static_cast<int>(Queue));
  if (Q->rx_queues == nullptr) return _AdlQuarvResourceUnavailable();
  ADL_QUARV_RX_QUEUE &R = Q->rx_queues[Queue];
  if (R.Ring == nullptr) return _AdlQuarvResourceUnavailable();
  const uint32_t Step = R.DescriptorType == ADL_QUARV_RX_TYPE_WIDE ? 2 : 1;
  const uint32_t Bytes = Step * ADL_QUARV_DESCRIPTOR_BYTES;
  // Only the descriptor at NextToClean is looked at; if it is not done, nothing is consumed.
  const uint32_t Index = R.NextToClean;
  quarv_rx_desc Copy = {};
  memcpy(&Copy, R.Ring + uint64_t{Index} * Bytes, Bytes);
  const uint64_t Word = Copy.status;
  if ((Word & ADL_QUARV_RXD_DONE) == 0) {
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "_AdlQuarvReceiveDataAndDescriptorOnQueue: Resource not available.  Queue = %X\n",
                  static_cast<unsigned>(Queue));
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "Descriptor Physical:  %08X'%08X\n",
                  static_cast<unsigned>((R.RingPhysical + uint64_t{Index} * Bytes) >> 32),
                  static_cast<unsigned>(R.RingPhysical + uint64_t{Index} * Bytes));
    return _AdlQuarvResourceUnavailable();
  }
  if (Status != nullptr) *Status = ReceiveStatus(Word);
  // The copy is skipped when Buffer or Length is null or *Length is 0, yet the descriptor is still
  // re-armed, so that packet's data is dropped.
  if (Buffer != nullptr && Length != nullptr && *Length != 0) {
    uint32_t Take = static_cast<uint32_t>(Word >> ADL_QUARV_RXD_LENGTH_SHIFT);
    if (*Length < Take) Take = *Length;
    // The length is the smallest of the reported length, *Length and MaxPacketSize; a reported
    // 1514 with *Length 2048 and MaxPacketSize 1500 copies 1500.
    if (Handle->MaxPacketSize < Take) Take = Handle->MaxPacketSize;
    *Length = Take;
    memcpy(Buffer, R.BufferVirtual[Index * Step], Take);
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "%d) Length of packet = %d\n", static_cast<int>(Index), static_cast<int>(Take));
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "%d) Buffer Address: %08X'%08X\n", static_cast<int>(Index),
                  static_cast<unsigned>(R.BufferPhysical[Index * Step] >> 32), static_cast<unsigned>(R.BufferPhysical[Index * Step]));
    AdlDebugPrint(ADL_QUARV_TRACE_PACKETS, "%d) Raw Fields: %08X'%08X\n", static_cast<int>(Index),
                  static_cast<unsigned>(Word >> 32), static_cast<unsigned>(Word));
  }
  // The raw descriptor is copied out before re-arming overwrites the ring slot.
  if (Descriptor != nullptr) memcpy(Descriptor, &Copy, Bytes);
  return _AdlQuarvRearmReceiveDescriptor(Handle, Queue, Index);
}

AdlStatus _AdlQuarvReceiveDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                      uint32_t *Status) {
  return AdlReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, Status, nullptr);
}

AdlStatus _AdlQuarvGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q->rx_queues == nullptr || Q->rx_queues[Queue].Ring == nullptr) return _AdlQuarvResourceUnavailable();
  ADL_QUARV_RX_QUEUE &R = Q->rx_queues[Queue];
  const uint32_t Step = R.DescriptorType == ADL_QUARV_RX_TYPE_WIDE ? 2 : 1;
  const uint32_t Descriptors = R.SlotCount / Step;
  uint32_t Ready = 0;
  // Counts consecutive done descriptors from NextToClean, stopping at the first one not done or
  // after a full lap.
  for (uint32_t k = R.NextToClean; Ready < Descriptors; k = (k + 1) % Descriptors, ++Ready)
    if ((Qw1(R.Ring + uint64_t{k} * Step * ADL_QUARV_DESCRIPTOR_BYTES) & ADL_QUARV_RXD_DONE) == 0) break;
  // ReadyCount is stored even when Count is null and the call then fails.
  R.ReadyCount = Ready;
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = Ready;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvSetResourceCalculationMethod(AdlAdapterHandle *Handle, uint32_t Method, uint8_t Transmit) {
  const char *Side = Transmit ? "transmit" : "receive";
  // Descriptor write-back and default are valid for both directions, and head write-back only for
  // transmit. Any other value returns invalid parameter and leaves the setting unchanged.
  if (Method == ADL_QUARV_CALC_DESCRIPTOR_WB)
    AdlDebugPrint(ADL_QUARV_TRACE_QUEUE, "Setting %s resource calculation method to descriptor writeback\n", Side);
  else if (Method == ADL_QUARV_CALC_DEFAULT)
    AdlDebugPrint(ADL_QUARV_TRACE_QUEUE, "Setting %s resource calculation method to default\n", Side);
  else if (Method == ADL_QUARV_CALC_HEAD_WB && Transmit)
    AdlDebugPrint(ADL_QUARV_TRACE_QUEUE, "Setting %s resource calculation method to head writeback\n", Side);
  else
    return ADL_INVALID_PARAMETER;
  (Transmit ? Handle->TxResourceCalculation : Handle->RxResourceCalculation) = Method;
  return ADL_SUCCESS;
}

uint32_t _AdlQuarvGetResourceCalculationMethod(AdlAdapterHandle *, uint8_t Transmit) {
  // Returns the set of supported methods for the direction, not the method currently chosen.
  return Transmit ? ADL_QUARV_TX_CALC_METHODS : ADL_QUARV_RX_CALC_METHODS;
}

void _AdlQuarvSetupQueueOperations(AdlAdapterHandle *Handle) {
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.SetStoreBadPackets = _AdlQuarvSetStoreBadPackets;
  Ops.AllocateTransmitResources = _AdlQuarvAllocateTransmitResources;
  Ops.AllocateReceiveResources = _AdlQuarvAllocateDefaultReceiveQueue;
  Ops.FreeTransmitResources = _AdlQuarvFreeTransmitResources;
  Ops.FreeReceiveResources = _AdlQuarvFreeReceiveResources;
  Ops.FreeReceiveResourcesPerQueue = _AdlQuarvFreeReceiveResourcesPerQueue;
  Ops.AllocateReceiveResourcesPerQueue = AdlQuarvAllocateReceiveResources;
  Ops.DisableReceiveQueue = _AdlQuarvDisableReceiveQueue;
  Ops.IsQueueEnabled = _AdlQuarvIsQueueEnabled;
  Ops.GetTxDescriptorCount = _AdlQuarvGetTxDescriptorCount;
  Ops.GetRxDescriptorCount = _AdlQuarvGetRxDescriptorCount;
  Ops.GetTxQueueCount = _AdlQuarvGetTxQueueCount;
  Ops.GetRxQueueCount = _AdlQuarvGetRxQueueCount;
  Ops.GetCurrentTxQueue = _AdlQuarvGetCurrentTxQueue;
  Ops.GetCurrentRxQueue = _AdlQuarvGetCurrentRxQueue;
  Ops.SetCurrentTxQueue = _AdlQuarvSetCurrentTxQueue;
  Ops.SetCurrentRxQueue = _AdlQuarvSetCurrentRxQueue;
  Ops.GetTxQueueStructure = _AdlQuarvGetTxQueueStructure;
  Ops.GetRxQueueStructure = _AdlQuarvGetRxQueueStructure;
  Ops.GetTxQueueStructureOnQueue = _AdlQuarvGetTxQueueStructureOnQueue;
  Ops.GetRxQueueStructureOnQueue = _AdlQuarvGetRxQueueStructureOnQueue;
  Ops.SetRxDescriptorType = _AdlQuarvSetRxDescriptorType;
  Ops.GetRxDescriptorType = _AdlQuarvGetRxDescriptorType;
  Ops.GetMaxPacketSize = _AdlQuarvGetMaxPacketSize;
  Ops.GetReceiveResourceCountOnQueue = _AdlQuarvGetReceiveResourceCountOnQueue;
  Ops.GetTransmitDescriptorCountOnQueue = _AdlQuarvGetTransmitDescriptorCountOnQueue;
  // LoadPackets and TransmitPackets are set as a pair, since the second sends the shadow ring the
  // first fills.
  Ops.LoadPackets = _AdlQuarvLoadPackets;
  Ops.TransmitPackets = _AdlQuarvTransmitLoadedPackets;
  Ops.TransmitDataOnQueue = _AdlQuarvTransmitDataOnQueue;
  Ops.TransmitDescriptorOnQueue = _AdlQuarvTransmitDescriptorOnQueue;
  Ops.TransmitDataAndConfirmOnQueue = _AdlQuarvTransmitDataAndConfirmOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _AdlQuarvTransmitDataAndDescriptorOnQueue;
  Ops.TransmitDataAndDescriptorAndConfirmOnQueue = _AdlQuarvTransmitDataAndDescriptorAndConfirmOnQueue;
  Ops.ReceiveDataOnQueue = _AdlQuarvReceiveDataOnQueue;
  Ops.ReceiveDataAndDescriptorOnQueue = _AdlQuarvReceiveDataAndDescriptorOnQueue;
  Ops.GetResourceCalculationMethod = _AdlQuarvGetResourceCalculationMethod;
  Ops.SetResourceCalculationMethod = _AdlQuarvSetResourceCalculationMethod;
}

AdlStatus _AdlQuarvReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // A handle without a module interface is reported as invalid before the output pointer is
  // checked.
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  // Any failure of the port read is reported as a hardware failure.
  if (quarv_read_port_mac_address(&Q->hw, MacAddress) != QUARV_SUCCESS)
    return _AdlQuarvError(ADL_QUARV_ERROR_HARDWARE, "Hardware Failure");
  return ADL_SUCCESS;
}
