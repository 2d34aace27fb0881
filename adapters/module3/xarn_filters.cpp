// The 10 GbE module's receive filters: the five-tuple filters that steer matching IPv4 flows to a
// queue, congestion notification and its ethertype filter, FCoE filtering, the search through the
// receive addresses, the wake-up registers, the management filter registers with their test
// values, and the extended VLAN switch.
#include <cstdlib>
#include <cstring>

#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"

namespace {

// Reported for the first family, for an invalid handle and for any unknown filter kind.
constexpr uint32_t kNoFilters = 0;

// Five-tuple filter i (stride 4): addresses and ports in network order, control, queue.
constexpr uint32_t kTupleSource = 0xE000, kTupleDestination = 0xE200, kTuplePorts = 0xE400;
// Each filter's five registers sit at base + 4 * index, e.g. filter 3's control register is at
// 0xE60C.
constexpr uint32_t kTupleControl = 0xE600, kTupleQueue = 0xE800;
// Control layout: protocol in bits 0-1, priority in bits 2-4, mask in bits 25-29, bit 30 always
// set, and bit 31 as the queue enable.
constexpr uint32_t kControlProtocolBits = 0x3, kControlPriorityShift = 2, kControlPriorityBits = 0x7;
constexpr uint32_t kControlMaskShift = 25, kControlMaskBits = 0x1F;
constexpr uint32_t kControlPoolMaskAlways = 1u << 30, kControlQueueEnable = 1u << 31;
// The queue number fills bits 21-27 of the queue register, so kQueueField is 0x0FE00000.
constexpr uint32_t kQueueShift = 21, kQueueBits = 0x7F, kQueueField = kQueueBits << kQueueShift;

// The entry's bytes after the protocol.
enum TupleByte : uint32_t { kQueue = 0, kMask = 1, kPriority = 2, kQueueEnable = 3 };

// Ethertype filters f (stride 4) and their queue registers, congestion notification.
constexpr uint32_t kEthertypeFilter = 0x5128, kEthertypeQueue = 0xEC00;
// The ethertype filter's queue sits in bits 16-22 of its queue register, with bit 31 as its
// enable.
constexpr uint32_t kEthertypeQueueShift = 16, kEthertypeQueueField = 0x7Fu << kEthertypeQueueShift;
constexpr uint32_t kEthertypeQueueEnable = 1u << 31;
// The two filter values share their low 16 bits with kBcnEthertype and differ only in bit 28.
constexpr uint32_t kBcnFilter = 0x80008886u, kBcnFilterWithTag = 0x90008886u;
constexpr uint16_t kBcnEthertype = 0x8886;
constexpr uint32_t kBcnControl = 0x8B00, kBcnEthertypeBits = 0x88860000u;
// The rate register keeps bits 8-30. Turning it on fills the low byte with 0xFF, turning it off
// clears that byte, and bit 31 is cleared either way.
constexpr uint32_t kBcnRateControl = 0x4A90, kBcnRateKept = 0x7FFFFF00u, kBcnRateOn = 0xFFu;

// FCoE: the redirection table, the ethertype filter 2 and its queue, the control register.
constexpr uint32_t kFcoeControl = 0xED00, kFcoeRedirection = 0xED10, kFcoeRedirectionEntries = 8;
constexpr uint32_t kFcoeEthertypeFilter = 0x5130, kFcoeFilterValue = 0x88008906u;
// Bits 26 and 31 of the FCoE queue register, which are cleared when filtering is turned on.
constexpr uint32_t kFcoeEthertypeQueue = 0xEC08, kFcoeQueueBits = (1u << 26) | (1u << 31);
constexpr uint32_t kFcoeEnable = 1u, kFcoeLegacy = 3u;

constexpr uint32_t kWakeUpFilterControl = 0x5808, kWakeUpStatus = 0x5810, kClearAll = 0xFFFFFFFFu;

// Management filter registers: value and control of each kind.
constexpr uint32_t kManagementValueA = 0x5B80, kManagementControlA = 0x5B84;
constexpr uint32_t kManagementValueB = 0x5B88, kManagementControlB = 0x5B8C;
constexpr uint32_t kManagementValueC = 0x5B00, kManagementControlC = 0x5B04;
constexpr uint32_t kManagementOff = 0x7FFFFFFFu;
constexpr uint32_t kTestControlA = 0x80008909u, kTestControlB = 0x80003263u, kTestControlC = 0x80000000u;
// Bit positions where the test values are placed in the management registers, and which
// _AdlXarnReadFilterRegisterSet reports.
constexpr uint32_t kPositionA = 18, kPositionB = 19, kPositionC = 18, kPositionC2 = 16, kPositionC3 = 17;

// Extended VLAN: a bit of the transmit DMA control and one of the extended control register.
constexpr uint32_t kDmaTxControl = 0x4A80, kDmaTxVlan = 1u << 3, kCtrlExtVlan = 1u << 26;

constexpr uint32_t kMacAddressBytes = 6, kPoolBits = 64;

AdlStatus InitializationFailed() { return _AdlXarnError(ADL_ERROR_INITIALIZATION_FAILED, "Initialization Failed"); }

// Byte swap of a 16-bit port, e.g. port 20 (0x0014) becomes 0x1400.
uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }

// Only the queue field of the queue register is cleared and its other bits are kept; the other
// four registers are zeroed whole.
void ClearTupleFilter(AdlAdapterHandle *Handle, uint32_t Index) {
  const uint32_t Queue = _AdlXarnReadMac32(Handle, kTupleQueue + 4 * Index);
  _AdlXarnWriteMac32(Handle, kTupleQueue + 4 * Index, Queue & ~kQueueField);
  _AdlXarnWriteMac32(Handle, kTupleControl + 4 * Index, 0);
  _AdlXarnWriteMac32(Handle, kTupleSource + 4 * Index, 0);
  _AdlXarnWriteMac32(Handle, kTupleDestination + 4 * Index, 0);
  _AdlXarnWriteMac32(Handle, kTuplePorts + 4 * Index, 0);
}

void ClearTupleFilters(AdlAdapterHandle *Handle) {
  for (uint32_t Index = 0; Index < ADL_XARN_TUPLE_FILTERS; ++Index) ClearTupleFilter(Handle, Index);
}

// Addresses are byte-swapped whole and the ports one by one, with the destination in the high
// half. For example, source port 20 and destination port 21 give 0x15001400.
void ProgramTupleFilter(AdlAdapterHandle *Handle, uint32_t Index, const AdlFiveTupleFilter &Entry) {
  _AdlXarnWriteMac32(Handle, kTupleSource + 4 * Index, __builtin_bswap32(Entry.SourceAddress));
  _AdlXarnWriteMac32(Handle, kTupleDestination + 4 * Index, __builtin_bswap32(Entry.DestinationAddress));
  _AdlXarnWriteMac32(Handle, kTuplePorts + 4 * Index,
                     uint32_t{Swap16(Entry.DestinationPort)} << 16 | Swap16(Entry.SourcePort));
  // With priority 1, mask 0 and the queue enable set, Control is the protocol bits | 0x4 |
  // 0x40000000 | 0x80000000.
  uint32_t Control = (Entry.Protocol & kControlProtocolBits) |
                     (Entry.ModuleFields[kPriority] & kControlPriorityBits) << kControlPriorityShift |
                     (Entry.ModuleFields[kMask] & kControlMaskBits) << kControlMaskShift | kControlPoolMaskAlways;
  // Only the value 1 sets the enable; any other value leaves bit 31 clear.
  if (Entry.ModuleFields[kQueueEnable] == 1) Control |= kControlQueueEnable;
  _AdlXarnWriteMac32(Handle, kTupleControl + 4 * Index, Control);
  // A read-modify-write: queue 1 puts 0x00200000 into bits 21-27, and the register's other bits
  // stay.
  const uint32_t Queue = _AdlXarnReadMac32(Handle, kTupleQueue + 4 * Index) & ~kQueueField;
  _AdlXarnWriteMac32(Handle, kTupleQueue + 4 * Index, Queue | (Entry.ModuleFields[kQueue] & kQueueBits) << kQueueShift);
}

// Congestion notification's rate control on, and the BCN ethertype in its control register.
void BcnOn(AdlAdapterHandle *Handle) {
  // OR-ing the ethertype bits in keeps whatever else the control register holds.
  _AdlXarnWriteMac32(Handle, kBcnControl, _AdlXarnReadMac32(Handle, kBcnControl) | kBcnEthertypeBits);
  _AdlXarnWriteMac32(Handle, kBcnRateControl, (_AdlXarnReadMac32(Handle, kBcnRateControl) & kBcnRateKept) | kBcnRateOn);
}

// Families above XVAM in the type order. Only these get filter counts and the BCN set-ups; the
// first family gets 0, not supported or not implemented.
bool LaterThanFirst(AdlAdapterHandle *Handle) { return _AdlXarnType(Handle) > ADL_XARN_XVAM; }

// Whether a receive address's pool field names the pool: the first family keeps a pool number,
// the later ones a pool bit map.
bool PoolMatches(AdlAdapterHandle *Handle, uint64_t Field, uint32_t Pool, uint32_t Pools, uint8_t Grouped) {
  // A layout of no pools reads as one: the pool itself is then the only choice.
  if (Pools == 0) Pools = 1;
  // For the first family the field is compared as a number, e.g. Pools 4 and Pool 6 match a field
  // of 6 or 2.
  if (!LaterThanFirst(Handle)) return Field == Pool || Field == Pool % Pools;
  // Later families test a single bit. With Pools 4 and Pool 6 this is bit 1 when grouped and bit 2
  // otherwise. A bit of 64 or more never matches, so the shift never passes the field's width.
  const uint32_t Bit = Grouped == 1 ? Pool / Pools : Pool % Pools;
  return Bit < kPoolBits && ((Field >> Bit) & 1u) != 0;
}

}  // namespace

// Counts are returned only for families above the first; any other kind, and an invalid handle,
// give 0.
uint32_t _AdlXarnGetMaxFilterCount(AdlAdapterHandle *Handle, uint32_t FilterType) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || !LaterThanFirst(Handle)) return kNoFilters;
  switch (FilterType) {
    case ADL_XARN_FILTER_TYPE_ETHERTYPE: return ADL_XARN_ETHERTYPE_FILTERS;
    case ADL_XARN_FILTER_TYPE_TUPLE: return ADL_XARN_TUPLE_FILTERS;
    case ADL_XARN_FILTER_TYPE_STEERIX: return ADL_XARN_STEERIX_FILTERS;
    default: return kNoFilters;
  }
}

// The stored set is applied only for Enable 1 with a filter array. Enable 1 without one, or any
// other nonzero value, fails with the initialization error and writes no register. Enable 0 clears
// every filter.
AdlStatus _AdlXarnSetupTupleFilters(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "In function _AdlXarnSetupTupleFilters\n");
  const AdlTupleFilterSet &Set = Handle->TupleFilterSet;
  if (Enable == 1 && Set.Filters != nullptr) {
    if (Set.ClearAllFirst == 1) ClearTupleFilters(Handle);
    // The array must hold at least this many entries, because every index below the count is read
    // from it.
    const uint32_t Count = AdlGetMaxFilterCount(Handle, ADL_XARN_FILTER_TYPE_TUPLE);
    for (uint32_t Index = 0; Index < Count; ++Index) {
      const AdlFiveTupleFilter &Entry = Set.Filters[Index];
      // An entry with ClearFilter 0 and a zero source address is skipped and the filter keeps its
      // contents; ClearFilter values other than 0 and 1 are skipped too.
      if (Entry.ClearFilter == 0 && Entry.SourceAddress != 0) {
        ProgramTupleFilter(Handle, Index, Entry);
      } else if (Entry.ClearFilter == 1) {
        ClearTupleFilter(Handle, Index);
      }
    }
    return ADL_SUCCESS;
  }
  if (Enable != 0) return InitializationFailed();
  ClearTupleFilters(Handle);
  return ADL_SUCCESS;
}

// Builds a zeroed array of ADL_XARN_TUPLE_FILTERS entries with only the first filled, hands it to
// AdlGenerateTupleFilterSet with 1, and frees it afterwards. The generator's status is not passed
// on.
AdlStatus _AdlXarnSetTupleFilterDefaults(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  const uint32_t Bytes = ADL_XARN_TUPLE_FILTERS * static_cast<uint32_t>(sizeof(AdlFiveTupleFilter));
  auto *Filters = static_cast<AdlFiveTupleFilter *>(AdlOsAllocateMemory(Bytes, __FILE__, __LINE__));
  if (Filters == nullptr) return ADL_SUCCESS;
  std::memset(Filters, 0, Bytes);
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
  AdlTupleFilterSet Set = {};
  Set.Filters = Filters;
  (void)AdlGenerateTupleFilterSet(Handle, &Set, 1);
  AdlOsFreeMemory(Filters, __FILE__, __LINE__);
  return ADL_SUCCESS;
}

// For the first family, enabling is refused with not supported, while disabling succeeds without
// touching any register. On later families, enabling sets the rate's low byte and ORs the BCN
// ethertype into the control register. Disabling clears only the rate's low byte and bit 31,
// leaving the control register as it was.
AdlStatus _AdlXarnSetupCongestionNotification(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (!LaterThanFirst(Handle)) {
    return Enable != 0 ? _AdlXarnError(ADL_ERROR_XARN_NOT_SUPPORTED, "The adapter does not support this feature")
                       : ADL_SUCCESS;
  }
  const uint32_t Rate = _AdlXarnReadMac32(Handle, kBcnRateControl);
  if (Enable != 0) {
    _AdlXarnWriteMac32(Handle, kBcnRateControl, (Rate & kBcnRateKept) | kBcnRateOn);
    _AdlXarnWriteMac32(Handle, kBcnControl, _AdlXarnReadMac32(Handle, kBcnControl) | kBcnEthertypeBits);
  } else {
    _AdlXarnWriteMac32(Handle, kBcnRateControl, Rate & kBcnRateKept);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetBcnQueueFilter(AdlAdapterHandle *Handle, uint8_t Queue, uint8_t Filter, uint16_t EtherType,
                                    uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (!LaterThanFirst(Handle)) return AdlNotImplemented();
  const uint32_t Queues = AdlGetRxQueueCount(Handle);
  // Queue and filter numbers wrap into range, e.g. queue 9 with 8 receive queues becomes 1; with
  // no queues reported the queue is 0.
  const uint32_t QueueIndex = Queues != 0 ? Queue % Queues : 0;
  const uint32_t Index = Filter % ADL_XARN_ETHERTYPE_FILTERS;
  // Disabling zeroes the BCN control and rate registers whole and the chosen ethertype filter, but
  // leaves that filter's queue register as it is.
  if (Enable == 0) {
    _AdlXarnWriteMac32(Handle, kBcnControl, 0);
    _AdlXarnWriteMac32(Handle, kBcnRateControl, 0);
    _AdlXarnWriteMac32(Handle, kEthertypeFilter + 4 * Index, 0);
    return ADL_SUCCESS;
  }
  uint32_t Value = kBcnFilter;
  // The EtherType argument only chooses between the two values: the BCN ethertype turns BCN on and
  // uses the bit-28 value, and any other argument programs kBcnFilter.
  if (EtherType == kBcnEthertype) {
    BcnOn(Handle);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Queue %d and filter %d for BCN\n", (int)QueueIndex, (int)Index);
    Value = kBcnFilterWithTag;
  }
  _AdlXarnWriteMac32(Handle, kEthertypeFilter + 4 * Index, Value);
  uint32_t QueueRegister = _AdlXarnReadMac32(Handle, kEthertypeQueue + 4 * Index) & ~kEthertypeQueueField;
  // Queue index 5 gives 0x80050000 in the cleared field plus the enable bit.
  QueueRegister |= kEthertypeQueueEnable | (QueueIndex << kEthertypeQueueShift & kEthertypeQueueField);
  _AdlXarnWriteMac32(Handle, kEthertypeQueue + 4 * Index, QueueRegister);
  return ADL_SUCCESS;
}

// Answers 1 when a valid receive address equals MacAddress and its pool field matches Pool,
// otherwise 0. An invalid handle or a null address also gives 0. The pool layout defaults to one
// ungrouped pool if the query leaves the values unchanged.
AdlStatus _AdlXarnFindReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t Pool) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || MacAddress == nullptr) return 0;
  uint32_t Pools = 1, Second = 1;
  uint8_t Grouped = 0;
  (void)AdlGetPoolConfiguration(Handle, &Pools, &Second, &Grouped);
  const uint32_t Count = AdlGetReceiveAddressCount(Handle);
  for (uint32_t Index = 0; Index < Count; ++Index) {
    uint8_t Address[kMacAddressBytes] = {};
    uint64_t Field = 0;
    uint8_t Valid = 0;
    (void)AdlGetReceiveAddress(Handle, Index, Address, &Field, &Valid);
    if (Valid == 1 && PoolMatches(Handle, Field, Pool, Pools, Grouped) &&
        std::memcmp(Address, MacAddress, kMacAddressBytes) == 0) {
      return 1;
    }
  }
  return 0;
}

AdlStatus AdlXarnEnableRxFcoeFiltering(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Entering AdlXarnEnableRxFcoeFiltering\n");
  // Disabling zeroes the eight redirection entries, removes the filter value's bits from the
  // ethertype filter and clears only the enable bit of the control register.
  if (Enable == 0) {
    for (uint32_t i = 0; i < kFcoeRedirectionEntries; ++i) _AdlXarnWriteMac32(Handle, kFcoeRedirection + 4 * i, 0);
    _AdlXarnWriteMac32(Handle, kFcoeEthertypeFilter, _AdlXarnReadMac32(Handle, kFcoeEthertypeFilter) & ~kFcoeFilterValue);
    _AdlXarnWriteMac32(Handle, kFcoeControl, _AdlXarnReadMac32(Handle, kFcoeControl) & ~kFcoeEnable);
    return ADL_SUCCESS;
  }
  AdlStatus Status = ADL_SUCCESS;
  // Entry i gets the value i, from 0 to 7. The loop stops at the first failed write, but the
  // filter, queue and control writes still follow, and the call returns the loop's status.
  for (uint32_t i = 0; i < kFcoeRedirectionEntries && Status == ADL_SUCCESS; ++i)
    Status = AdlWriteMacRegister32(Handle, kFcoeRedirection + 4 * i, i);
  _AdlXarnWriteMac32(Handle, kFcoeEthertypeFilter, kFcoeFilterValue);
  _AdlXarnWriteMac32(Handle, kFcoeEthertypeQueue, _AdlXarnReadMac32(Handle, kFcoeEthertypeQueue) & ~kFcoeQueueBits);
  // The control register is overwritten whole with the enable value.
  _AdlXarnWriteMac32(Handle, kFcoeControl, kFcoeEnable);
  return Status;
}

AdlStatus _AdlXarnSetFcoeLegacyMode(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Enable != 0) AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Testing FCoE in LEGACY mode.");
  // The whole control register is written: 3 for legacy mode, otherwise 1.
  _AdlXarnWriteMac32(Handle, kFcoeControl, Enable != 0 ? kFcoeLegacy : kFcoeEnable);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetWakeUpFilterControl(AdlAdapterHandle *Handle, uint32_t FilterControl) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  return AdlWriteMacRegister32(Handle, kWakeUpFilterControl, FilterControl);
}

AdlStatus _AdlXarnClearWakeUpStatus(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  return AdlWriteMacRegister32(Handle, kWakeUpStatus, kClearAll);
}

AdlStatus _AdlXarnGetWakeUpStatus(AdlAdapterHandle *Handle, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  return AdlReadMacRegister32(Handle, kWakeUpStatus, Value);
}

// Filters A and B report only Position, while C reports all three; positions a filter lacks are
// left untouched. An unknown filter zeroes Value and Control, leaves the positions alone and still
// returns success.
AdlStatus _AdlXarnReadFilterRegisterSet(AdlAdapterHandle *Handle, uint32_t Filter, uint32_t *Value, uint32_t *Control,
                                        uint32_t *Position, uint32_t *Position2, uint32_t *Position3) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  uint32_t ValueRegister = 0, ControlRegister = 0;
  switch (Filter) {
    case ADL_XARN_MANAGEMENT_FILTER_A:
      ValueRegister = kManagementValueA;
      ControlRegister = kManagementControlA;
      if (Position != nullptr) *Position = kPositionA;
      break;
    case ADL_XARN_MANAGEMENT_FILTER_B:
      ValueRegister = kManagementValueB;
      ControlRegister = kManagementControlB;
      if (Position != nullptr) *Position = kPositionB;
      break;
    case ADL_XARN_MANAGEMENT_FILTER_C:
      ValueRegister = kManagementValueC;
      ControlRegister = kManagementControlC;
      if (Position != nullptr) *Position = kPositionC;
      if (Position2 != nullptr) *Position2 = kPositionC2;
      if (Position3 != nullptr) *Position3 = kPositionC3;
      break;
    default:
      if (Value != nullptr) *Value = 0;
      if (Control != nullptr) *Control = 0;
      return ADL_SUCCESS;
  }
  if (Value != nullptr) *Value = _AdlXarnReadMac32(Handle, ValueRegister);
  if (Control != nullptr) *Control = _AdlXarnReadMac32(Handle, ControlRegister);
  return ADL_SUCCESS;
}

// Both bits are always written together, so a state with only one bit set ends with both set or
// both clear. When both already match the request, no register is written.
AdlStatus _AdlXarnSetExtendedVlan(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  const uint32_t Dma = _AdlXarnReadMac32(Handle, kDmaTxControl);
  const uint32_t Extended = _AdlXarnReadMac32(Handle, ADL_XARN_REG_CTRL_EXT);
  const bool DmaOn = (Dma & kDmaTxVlan) != 0, ExtendedOn = (Extended & kCtrlExtVlan) != 0;
  if (Enable != 0) {
    if (DmaOn && ExtendedOn) return ADL_SUCCESS;
    _AdlXarnWriteMac32(Handle, kDmaTxControl, Dma | kDmaTxVlan);
    _AdlXarnWriteMac32(Handle, ADL_XARN_REG_CTRL_EXT, Extended | kCtrlExtVlan);
  } else {
    if (!DmaOn && !ExtendedOn) return ADL_SUCCESS;
    _AdlXarnWriteMac32(Handle, kDmaTxControl, Dma & ~kDmaTxVlan);
    _AdlXarnWriteMac32(Handle, ADL_XARN_REG_CTRL_EXT, Extended & ~kCtrlExtVlan);
  }
  return ADL_SUCCESS;
}

// Filter C's value and control are each written only when they differ from what the register
// holds.
AdlStatus _AdlXarnSetManageabilityFilters(AdlAdapterHandle *Handle, uint32_t Value, uint32_t Control) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (_AdlXarnReadMac32(Handle, kManagementValueC) != Value) _AdlXarnWriteMac32(Handle, kManagementValueC, Value);
  if (_AdlXarnReadMac32(Handle, kManagementControlC) != Control) _AdlXarnWriteMac32(Handle, kManagementControlC, Control);
  return ADL_SUCCESS;
}

// All three controls are set off first, so any Enable other than 1 leaves every filter off. Only
// the first filter named in Mask, in the order A, B, C, gets test values.
AdlStatus _AdlXarnSetupManagementTestFilters(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t Mask) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  _AdlXarnWriteMac32(Handle, kManagementControlA, kManagementOff);
  _AdlXarnWriteMac32(Handle, kManagementControlB, kManagementOff);
  _AdlXarnWriteMac32(Handle, kManagementControlC, kManagementOff);
  if (Enable != 1) return ADL_SUCCESS;
  // Test values: random field contents within each filter's range, from the C library's generator.
  if (Mask & ADL_XARN_MANAGEMENT_FILTER_A) {
    // A's value is 2 to 31 placed at bit 18, e.g. a rand result of 45 gives 17 << 18 = 0x00440000.
    const uint32_t r = static_cast<uint32_t>(std::rand());
    _AdlXarnWriteMac32(Handle, kManagementValueA, (r % 30 + 2) << kPositionA);
    _AdlXarnWriteMac32(Handle, kManagementControlA, kTestControlA);
  } else if (Mask & ADL_XARN_MANAGEMENT_FILTER_B) {
    // B's value register gets 1, and its control gets the test bits with 1 to 15 at bit 19.
    const uint32_t r = static_cast<uint32_t>(std::rand());
    _AdlXarnWriteMac32(Handle, kManagementValueB, 1);
    _AdlXarnWriteMac32(Handle, kManagementControlB, kTestControlB | (r % 15 + 1) << kPositionB);
  } else if (Mask & ADL_XARN_MANAGEMENT_FILTER_C) {
    // C's value holds 2 to 29 at bit 18 and two random single bits at 16 and 17, from three rand
    // calls made in this order.
    const uint32_t r1 = static_cast<uint32_t>(std::rand());
    const uint32_t r2 = static_cast<uint32_t>(std::rand());
    const uint32_t r3 = static_cast<uint32_t>(std::rand());
    _AdlXarnWriteMac32(Handle, kManagementValueC,
                       (r1 % 28 + 2) << kPositionC | (r2 % 2) << kPositionC2 | (r3 % 2) << kPositionC3);
    _AdlXarnWriteMac32(Handle, kManagementControlC, kTestControlC);
  }
  return ADL_SUCCESS;
}
