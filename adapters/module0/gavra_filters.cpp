// The gigabit module's receive filters: the five-tuple filters that steer matching frames to a
// queue, the receive-address filter slot and the search through the receive addresses, the
// ethertype filter and the settings of congestion notification, the per-packet header
// description the transmit path reads, and the wake-up registers.
#include <cstring>

#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"

namespace {

constexpr uint32_t kFilterCount = 8;
constexpr uint32_t kNoFilters = 0;

// Five-tuple filter k: control, port and priority, extension (stride 4).
constexpr uint32_t kTupleControl = 0x59E0, kTuplePort = 0x5A80, kTupleExtension = 0x5AA0;
// Control: protocol number in bits 0-7, bit 8 steers to the queue in bits 16-23, bit 28 leaves the
// protocol out of the match.
constexpr uint32_t kControlProtocol = 0xFFu, kControlQueueEnable = 1u << 8, kControlQueueShift = 16;
constexpr uint32_t kControlQueue = 0xFFu << kControlQueueShift, kControlProtocolBypass = 1u << 28;
// Port and priority: destination port in network order in bits 0-15, bit 17 leaves the port out
// of the match, bits 18-27 belong to the hardware, priority from bit 29.
constexpr uint32_t kPortKept = 0x0FFC0000u, kPortBypass = 1u << 17, kPriorityShift = 29;
constexpr uint32_t kPortClearKept = 0x0FFE0000u;
// Extension: the size threshold at its largest with the size and control-flag bypasses.
constexpr uint32_t kExtensionMatchAll = 0x81FFFu, kExtensionClearKept = 0xFFF80000u;
// Bits of a filter entry's mask byte.
constexpr uint8_t kMaskProtocol = 0x10, kMaskPort = 0x08;
// The protocol numbers of the entry's selector (TCP, UDP, SCTP).
constexpr uint32_t kProtocolNumbers[] = {6, 17, 132};

// The entry's bytes after the protocol selector.
enum TupleByte : uint32_t { kQueue = 0, kMask = 1, kPriority = 2, kQueueEnable = 3 };

// Ethertype filters and congestion notification.
constexpr uint32_t kEthertypeFilter = 0x5CB0;
constexpr uint32_t kEthertypeQueueEnable = 0xA400u, kEthertypeQueueEnableBcn = 0xB400u;
constexpr uint16_t kBcnEthertype = 0x8886;
constexpr uint32_t kBcnControl = 0xB200, kBcnEnable = 0x88860001u, kBcnEthertypeBits = 0x88860000u;
constexpr uint32_t kBcnTransmitControl = 0x35A4, kBcnTransmitOn = 0x3u, kBcnTransmitBits = 0x80000003u;
constexpr uint32_t kCtrlExtCongestion = 1u << 29;

constexpr uint32_t kWakeUpFilterControl = 0x5808, kWakeUpStatus = 0x5810, kClearAll = 0xFFFFFFFFu;

// Receive addresses the flexible-filter slot reaches: the server parts' second table too.
constexpr uint32_t kServerAddressFilters = 24, kAddressFilters = 8;
constexpr uint32_t kMacAddressBytes = 6;
constexpr uint32_t kPayloadLengthType = 60;  // from here on the payload length changes per packet

constexpr uint32_t kErrorInitializationFailed = 0x8001;
AdlStatus InitializationFailed() { return _AdlGavraError(kErrorInitializationFailed, "Initialization Failed"); }

uint16_t NetworkOrder(uint16_t Port) { return static_cast<uint16_t>(Port >> 8 | Port << 8); }

void ProgramTupleFilter(AdlAdapterHandle *Handle, uint32_t Index, const AdlFiveTupleFilter &Entry) {
  // The fields this entry sets are cleared first: OR-ing a new protocol or queue over the one a
  // filter still held would steer by a number neither entry named.
  uint32_t Control = _AdlGavraReadMac32(Handle, kTupleControl + 4 * Index);
  Control &= ~(kControlProtocol | kControlQueueEnable | kControlQueue | kControlProtocolBypass);
  if (Entry.Protocol < sizeof(kProtocolNumbers) / sizeof(kProtocolNumbers[0])) Control |= kProtocolNumbers[Entry.Protocol];
  if (Entry.ModuleFields[kMask] & kMaskProtocol) Control |= kControlProtocolBypass;
  if (Entry.ModuleFields[kQueueEnable] == 1) Control |= kControlQueueEnable;
  Control |= uint32_t{Entry.ModuleFields[kQueue]} << kControlQueueShift;
  _AdlGavraWriteMac32(Handle, kTupleControl + 4 * Index, Control);

  uint32_t Port = _AdlGavraReadMac32(Handle, kTuplePort + 4 * Index) & kPortKept;
  Port |= NetworkOrder(Entry.DestinationPort);
  Port |= uint32_t{Entry.ModuleFields[kPriority]} << kPriorityShift;
  if (Entry.ModuleFields[kMask] & kMaskPort) Port |= kPortBypass;
  _AdlGavraWriteMac32(Handle, kTuplePort + 4 * Index, Port);

  _AdlGavraWriteMac32(Handle, kTupleExtension + 4 * Index,
                      _AdlGavraReadMac32(Handle, kTupleExtension + 4 * Index) | kExtensionMatchAll);
}

void ClearTupleFilters(AdlAdapterHandle *Handle, uint32_t Count) {
  for (uint32_t Index = 0; Index < Count; ++Index) (void)_AdlGavraClearTupleFilter(Handle, Index);
}

}  // namespace

uint32_t _AdlGavraGetMaxFilterCount(AdlAdapterHandle *Handle, uint32_t FilterKind) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return kNoFilters;
  if (FilterKind == ADL_GAVRA_FILTER_KIND_ETHERTYPE) return kFilterCount;
  if (FilterKind == ADL_GAVRA_FILTER_KIND_FIVE_TUPLE) return _AdlGavraType(Handle) >= ADL_GAVRA_GVTI ? kFilterCount : kNoFilters;
  return kNoFilters;
}

AdlStatus _AdlGavraClearTupleFilter(AdlAdapterHandle *Handle, uint32_t Index) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  _AdlGavraWriteMac32(Handle, kTupleControl + 4 * Index, 0);
  _AdlGavraWriteMac32(Handle, kTuplePort + 4 * Index,
                      _AdlGavraReadMac32(Handle, kTuplePort + 4 * Index) & kPortClearKept);
  _AdlGavraWriteMac32(Handle, kTupleExtension + 4 * Index,
                      _AdlGavraReadMac32(Handle, kTupleExtension + 4 * Index) & kExtensionClearKept);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetupTupleFilters(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Count = AdlGetMaxFilterCount(Handle, ADL_GAVRA_FILTER_KIND_FIVE_TUPLE);
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "In function _AdlGavraSetupTupleFilters\n");
  const AdlTupleFilterSet &Set = Handle->TupleFilterSet;
  if (Enable == 1 && Set.Filters != nullptr) {
    if (Set.ClearAllFirst == 1) ClearTupleFilters(Handle, Count);
    for (uint32_t Index = 0; Index < Count; ++Index) {
      const AdlFiveTupleFilter &Entry = Set.Filters[Index];
      if (Entry.ClearFilter == 0 && Entry.DestinationPort != 0) {
        ProgramTupleFilter(Handle, Index, Entry);
      } else if (Entry.ClearFilter == 1) {
        (void)_AdlGavraClearTupleFilter(Handle, Index);
      }
    }
    return ADL_SUCCESS;
  }
  if (Enable != 0) return InitializationFailed();
  ClearTupleFilters(Handle, Count);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetTupleFilterDefaults(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Count = AdlGetMaxFilterCount(Handle, ADL_GAVRA_FILTER_KIND_FIVE_TUPLE);
  auto *Filters = static_cast<AdlFiveTupleFilter *>(
      AdlOsAllocateMemory(Count * static_cast<uint32_t>(sizeof(AdlFiveTupleFilter)), __FILE__, __LINE__));
  if (Filters == nullptr) return ADL_SUCCESS;
  if (Count != 0) {
    AdlFiveTupleFilter &First = Filters[0];
    First.SourceAddress = 20;
    First.DestinationAddress = 21;
    First.SourcePort = 20;
    First.DestinationPort = 21;
    First.Protocol = ADL_TUPLE_PROTOCOL_TCP;
    First.ModuleFields[kQueue] = 1;
    First.ModuleFields[kMask] = 0;
    First.ModuleFields[kPriority] = 1;
    First.ModuleFields[kQueueEnable] = 1;
    First.ClearFilter = 1;
  }
  AdlTupleFilterSet Set = {};
  Set.Filters = Filters;
  Set.ClearAllFirst = 1;
  (void)AdlGenerateTupleFilterSet(Handle, &Set, 1);
  AdlOsFreeMemory(Filters, __FILE__, __LINE__);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetReceiveAddressFilter(AdlAdapterHandle *Handle, uint32_t Index, void *MacAddress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t Bound = Type == ADL_GAVRA_GVPO || Type > ADL_GAVRA_VF ? kServerAddressFilters : kAddressFilters;
  if (Index >= Bound || MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  uint8_t Address[kMacAddressBytes];
  std::memcpy(Address, MacAddress, sizeof(Address));
  gavra_rar_set(_AdlGavraHw(Handle), Address, Index);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraFindReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t Pool) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || MacAddress == nullptr) return 0;
  uint32_t PoolCount = 0, Pools = 1;
  (void)AdlGetPoolConfiguration(Handle, &PoolCount, &Pools, nullptr);
  // A pool number may name a pool of a larger layout: its remainder is the pool here.
  const uint64_t Folded = Pools != 0 ? Pool % Pools : Pool;
  const uint32_t Count = AdlGetReceiveAddressCount(Handle);
  for (uint32_t Index = 0; Index < Count; ++Index) {
    uint8_t Address[kMacAddressBytes] = {};
    uint64_t EntryPool = 0;
    uint8_t Valid = 0;
    (void)AdlGetReceiveAddress(Handle, Index, Address, &EntryPool, &Valid);
    if (Valid == 1 && (EntryPool == Pool || EntryPool == Folded) &&
        std::memcmp(Address, MacAddress, kMacAddressBytes) == 0) {
      return 1;
    }
  }
  return 0;
}

AdlStatus _AdlGavraSetCongestionNotification(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (_AdlGavraType(Handle) != ADL_GAVRA_GVPO) {
    return Enable != 0 ? _AdlGavraError(ADL_GAVRA_ERROR_NOT_SUPPORTED, "The adapter does not support this feature")
                       : ADL_SUCCESS;
  }
  const uint32_t Extended = _AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT);
  const uint32_t Transmit = _AdlGavraReadMac32(Handle, kBcnTransmitControl);
  if (Enable == 1) {
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT, Extended | kCtrlExtCongestion);
    _AdlGavraWriteMac32(Handle, kBcnTransmitControl, (Transmit & ~kBcnTransmitBits) | kBcnTransmitOn);
    _AdlGavraWriteMac32(Handle, kBcnControl, _AdlGavraReadMac32(Handle, kBcnControl) | kBcnEthertypeBits);
  } else {
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT, Extended & ~kCtrlExtCongestion);
    _AdlGavraWriteMac32(Handle, kBcnTransmitControl, Transmit & ~kBcnTransmitBits);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetBcnQueueFilter(AdlAdapterHandle *Handle, uint8_t Queue, uint8_t Filter, uint16_t EtherType,
                                     uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (_AdlGavraType(Handle) != ADL_GAVRA_GVPO) return AdlNotImplemented();
  const uint32_t Queues = AdlGetRxQueueCount(Handle), Filters = AdlGetMaxFilterCount(Handle, ADL_GAVRA_FILTER_KIND_ETHERTYPE);
  const uint32_t Steered = Queues != 0 ? Queue % Queues : 0;
  const uint32_t Slot = Filters != 0 ? Filter % Filters : 0;
  uint32_t Value = 0;
  if (Enable != 1) {
    _AdlGavraWriteMac32(Handle, kBcnControl, 0);
    _AdlGavraWriteMac32(Handle, kBcnTransmitControl, 0);
  } else if (EtherType == kBcnEthertype) {
    _AdlGavraWriteMac32(Handle, kBcnControl, kBcnEnable);
    _AdlGavraWriteMac32(Handle, kBcnTransmitControl, kBcnTransmitOn);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Queue %d and filter %d for BCN\n", Queue, Filter);
    Value = (kEthertypeQueueEnableBcn + Steered) << 16 | kBcnEthertype;
  } else {
    Value = (kEthertypeQueueEnable + Steered) << 16 | EtherType;
  }
  _AdlGavraWriteMac32(Handle, kEthertypeFilter + 4 * Slot, Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetBcnSettings(AdlAdapterHandle *Handle, void *Parameters) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Parameters == nullptr) return ADL_INVALID_PARAMETER;
  AdlOffloadDescriptorParameters New, Scratch;
  std::memcpy(&New, Parameters, sizeof(New));
  std::memcpy(&Scratch, &Handle->OffloadSettings, sizeof(Scratch));
  // The protocol mask, the flag itself and (on the server families) the payload length change
  // packet by packet; only the rest of the block asks for a new context descriptor.
  Scratch.ProtocolMask = New.ProtocolMask;
  Scratch.Changed = New.Changed;
  if (_AdlGavraType(Handle) >= kPayloadLengthType) Scratch.PayloadLength = New.PayloadLength;
  if (std::memcmp(&Scratch, &New, sizeof(New)) != 0) New.Changed = 1;
  std::memcpy(&Handle->OffloadSettings, &New, sizeof(New));
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetWakeUpFilterControl(AdlAdapterHandle *Handle, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  return AdlWriteMacRegister32(Handle, kWakeUpFilterControl, Value);
}

AdlStatus _AdlGavraClearWakeUpStatus(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  return AdlWriteMacRegister32(Handle, kWakeUpStatus, kClearAll);
}

AdlStatus _AdlGavraGetWakeUpStatus(AdlAdapterHandle *Handle, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  return AdlReadMacRegister32(Handle, kWakeUpStatus, Value);
}
