/*
 * Stores adapter settings in the handle for later set-up and reset: a pool configuration copied
 * whole, a keep flag for the packet-buffer split, and the flow-steering filter set. Setting the
 * filter set copies the caller's record into the handle but keeps the handle's own entry array,
 * which is allocated on the first copying call. The caller's entries go into that array, and
 * default filters are generated into the handle's record. Getting the set does the reverse: the
 * caller keeps its entry pointer and its array is filled from the handle's.
 */
#include "src/pool_steering_settings.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "src/devicegen_i.h"

namespace {

// Default filters: address and port pairs built from the residues that are prime to 30, so the
// pairs never repeat; at most kDefaultSearchLimit candidates are tried.
constexpr uint32_t kPrimeResidues[] = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr uint32_t kResidueCount = sizeof(kPrimeResidues) / sizeof(kPrimeResidues[0]);
constexpr uint32_t kResidueBase = 30;
constexpr uint32_t kDefaultSearchLimit = 8000;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint32_t kDefaultQueues = 3;
// Where a 16-byte address field keeps an IPv4 address.
constexpr size_t kIpv4Offset = ADL_STEERIX_ADDRESS_SIZE - sizeof(uint32_t);

uint32_t FirstWord(const uint8_t *Address) {
  uint32_t word = 0;
  std::memcpy(&word, Address, sizeof(word));
  return word;
}

// True when any entry shares the candidate's first address word or port on either side; a clash on
// a single field is enough to reject the candidate.
bool PairInUse(const AdlSteerixFilterEntry *Entries, uint32_t Count, uint32_t Source, uint32_t Destination) {
  for (uint32_t n = 0; n < Count; ++n) {
    const AdlSteerixFilterEntry &entry = Entries[n];
    if (FirstWord(entry.SourceAddress) == Source || entry.SourcePort == Source ||
        FirstWord(entry.DestinationAddress) == Destination || entry.DestinationPort == Destination) {
      return true;
    }
  }
  return false;
}

// Tries j = 0, 1, ... until the generated array is full or the search limit runs out, so fewer
// entries may be made. For j = 0 the pair is 30 + 1 = 31 and 30 + 7 = 37; for j = 7 it is 240 + 29
// = 269 and 240 + 1 = 241. Each number fills the last four address bytes and, cut to 16 bits, the
// port. Receive queues go round 0, 1, 2.
void GenerateDefaults(AdlSteerixFilterSet *Set, uint32_t Count) {
  uint32_t made = 0;
  for (uint32_t j = 0; made < ADL_STEERIX_GENERATED_ENTRIES && j < kDefaultSearchLimit; ++j) {
    const uint32_t source = kResidueBase * (j + 1) + kPrimeResidues[j % kResidueCount];
    const uint32_t destination = kResidueBase * (j + 1) + kPrimeResidues[(j + 1) % kResidueCount];
    if (Set->Filters != nullptr && PairInUse(Set->Filters, Count, source, destination)) continue;
    AdlSteerixFilterEntry &entry = Set->Generated[made];
    std::memset(&entry, 0, sizeof(entry));
    entry.Valid = 1;
    std::memcpy(entry.SourceAddress + kIpv4Offset, &source, sizeof(source));
    std::memcpy(entry.DestinationAddress + kIpv4Offset, &destination, sizeof(destination));
    entry.SourcePort = static_cast<uint16_t>(source);
    entry.DestinationPort = static_cast<uint16_t>(destination);
    entry.EtherType = kEtherTypeIpv4;
    entry.ReceiveQueue = static_cast<uint8_t>(made % kDefaultQueues);
    ++made;
  }
}

}  // namespace

AdlStatus AdlSetPoolsetConfiguration(AdlAdapterHandle *Handle, const AdlPoolConfiguration *Configuration) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Configuration == nullptr) return ADL_INVALID_PARAMETER;
  std::memcpy(&Handle->PoolConfiguration, Configuration, sizeof(AdlPoolConfiguration));
  return ADL_SUCCESS;
}

// A null handle is ignored; the given pointer comes back either way.
AdlAdapterHandle *AdlSetKeepFifoSize(AdlAdapterHandle *Handle, uint8_t Keep) {
  if (Handle != nullptr) Handle->SkipFifoSplitAtReset = Keep;
  return Handle;
}

AdlStatus AdlSetPoolSettings(AdlAdapterHandle *Handle, const AdlPoolSettings *Settings) {
  return AdlSetPoolsetConfiguration(Handle, Settings);
}

AdlAdapterHandle *AdlSetKeepPacketBufferFlag(AdlAdapterHandle *Handle, uint8_t Keep) {
  return AdlSetKeepFifoSize(Handle, Keep);
}

AdlStatus AdlSetFlowSteeringConfiguration(AdlAdapterHandle *Handle, const AdlSteerixFilterSet *Record,
                                          uint8_t CopyFlag) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Record == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t count = AdlGetMaxFilterCount(Handle, ADL_FILTER_TYPE_FLOW_STEERING);
  const uint32_t bytes = count * static_cast<uint32_t>(sizeof(AdlSteerixFilterEntry));
  AdlSteerixFilterSet &set = Handle->SteerixFilterSet;
  // The array is allocated only once per handle, and only when entries are copied and the filter
  // count is nonzero. A failed allocation leaves the array null, and then no entries are copied.
  if (set.Filters == nullptr && CopyFlag == ADL_STEERIX_COPY_ENTRIES && bytes != 0) {
    set.Filters = static_cast<AdlSteerixFilterEntry *>(AdlOsAllocateMemory(bytes, __FILE__, __LINE__));
  }
  // The whole-record copy would replace the handle's array pointer with the caller's, so the
  // pointer is saved here and put back after the copy.
  AdlSteerixFilterEntry *own = set.Filters;
  std::memcpy(&set, Record, sizeof(AdlSteerixFilterSet));
  set.Filters = own;
  if (CopyFlag != ADL_STEERIX_COPY_ENTRIES) return ADL_SUCCESS;
  // When this check fails, the record's other fields are already in the handle.
  if (Record->Filters == nullptr) return ADL_INVALID_PARAMETER;
  if (own != nullptr) std::memcpy(own, Record->Filters, bytes);
  GenerateDefaults(&set, own != nullptr ? count : 0);
  return ADL_SUCCESS;
}

AdlStatus AdlGetFlowSteeringConfiguration(AdlAdapterHandle *Handle, AdlSteerixFilterSet *Record) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Record == nullptr) return ADL_INVALID_PARAMETER;
  AdlSteerixFilterEntry *callers = Record->Filters;
  std::memcpy(Record, &Handle->SteerixFilterSet, sizeof(AdlSteerixFilterSet));
  Record->Filters = callers;
  // The caller's array must hold the adapter's full flow-steering count; nothing is copied when
  // either side has no array.
  if (callers != nullptr && Handle->SteerixFilterSet.Filters != nullptr) {
    const uint32_t count = AdlGetMaxFilterCount(Handle, ADL_FILTER_TYPE_FLOW_STEERING);
    std::memcpy(callers, Handle->SteerixFilterSet.Filters, count * sizeof(AdlSteerixFilterEntry));
  }
  return ADL_SUCCESS;
}
