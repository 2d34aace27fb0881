/*
 * Keeps per-adapter settings on the handle: offload masks and a parameter, whole link-security and
 * time-sync records, an IPsec security-association table and a five-tuple filter set. The simple
 * getters read handle fields and return 0 or false on a bad handle. Setters check the handle and
 * pointers, then either store the value or call the module's Operations entry, with a null entry
 * treated as not implemented. The SA table and the filter set each own one zeroed array on the
 * handle, allocated on the first store and reused afterwards. The caller's array pointers are
 * never left in the handle, and storing a filter set also rebuilds its test filters from the
 * stored ones.
 */
#include "src/handle_settings.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "src/devicegen_i.h"

namespace {

AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

AdlStatus ResourceAllocationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
}

bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

// Prime offsets inside each stride of 30 that the test filters' addresses and ports are built from.
constexpr uint32_t kTuplePrimes[] = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr uint32_t kTuplePrimeCount = sizeof(kTuplePrimes) / sizeof(kTuplePrimes[0]);
constexpr uint32_t kTupleProtocolCount = 3;

// A zeroed array of Count records of Size bytes; null when it cannot be had (or is too large to ask for).
void *AllocateArray(uint32_t Count, uint32_t Size) {
  // Multiplying in 64 bits lets an oversized request be refused instead of wrapping: 65536 records
  // of 65536 bytes make 2^32 bytes, one over UINT32_MAX, so null comes back.
  const uint64_t Bytes = (uint64_t)Count * Size;
  if (Bytes > UINT32_MAX) return nullptr;
  void *Array = AdlOsAllocateMemory((uint32_t)Bytes, __FILE__, __LINE__);
  if (Array != nullptr) memset(Array, 0, (size_t)Bytes);
  return Array;
}

// A candidate pair is rejected when any stored filter uses A as its source address or source port,
// or B as its destination address or destination port. A null array or a Count of 0 means nothing
// collides.
bool CollidesWithStored(const AdlFiveTupleFilter *Stored, uint32_t Count, uint32_t A, uint32_t B) {
  if (Stored == nullptr) return false;
  for (uint32_t Index = 0; Index < Count; ++Index) {
    const AdlFiveTupleFilter &Filter = Stored[Index];
    if (Filter.SourceAddress == A || Filter.DestinationAddress == B || Filter.SourcePort == A ||
        Filter.DestinationPort == B) {
      return true;
    }
  }
  return false;
}

// Test filters that collide with no stored filter, so a run can tell its own traffic apart.
void GenerateTestFilters(AdlAdapterHandle *Handle, uint32_t Count) {
  AdlTupleFilterSet &Set = Handle->TupleFilterSet;
  const bool SingleProtocol = AdlGetMacType(Handle) >= ADL_TUPLE_SINGLE_PROTOCOL_MAC_TYPE;
  uint32_t Made = 0;
  // Candidates are tried in order until enough test filters exist or the candidate limit is spent.
  // Made advances only on acceptance, so rejected candidates leave no gap in TestFilters.
  for (uint16_t J = 0; Made < ADL_TUPLE_TEST_FILTER_COUNT && J < ADL_TUPLE_CANDIDATE_LIMIT; ++J) {
    // Each candidate sits in its own stride of 30, offset by two neighbouring primes. J=0 gives
    // Base 30, A 31, B 37; J=1 gives 60, 67, 71; J=7 wraps the second index to give 240, 269, 241.
    const uint32_t Base = ((uint32_t)J + 1) * ADL_TUPLE_CANDIDATE_STRIDE;
    const uint32_t A = Base + kTuplePrimes[J % kTuplePrimeCount];
    const uint32_t B = Base + kTuplePrimes[(J + 1u) % kTuplePrimeCount];
    if (CollidesWithStored(Set.Filters, Count, A, B)) continue;
    AdlFiveTupleFilter &Filter = Set.TestFilters[Made];
    Filter.SourceAddress = A;
    Filter.DestinationAddress = B;
    // Ports take the low 16 bits of the same values, so A=31 yields source port 31.
    Filter.SourcePort = (uint16_t)A;
    Filter.DestinationPort = (uint16_t)B;
    // Below the single-protocol MAC type the protocol selector cycles 0, 1, 2 over accepted
    // filters; from that MAC type on, each filter is TCP.
    Filter.Protocol = SingleProtocol ? ADL_TUPLE_PROTOCOL_TCP : (uint8_t)(Made % kTupleProtocolCount);
    ++Made;
  }
}

}  // namespace

uint32_t AdlGetResourceCalculationSetting(AdlAdapterHandle *Handle, uint8_t Direction) {
  if (!Valid(Handle)) return 0;
  // Any direction other than transmit reads the receive setting.
  return Direction == ADL_RESOURCE_DIRECTION_TRANSMIT ? Handle->TxResourceCalculation : Handle->RxResourceCalculation;
}

// Offloads.

uint32_t AdlGetSupportedOffloads(AdlAdapterHandle *Handle) { return Valid(Handle) ? Handle->SupportedOffloads : 0; }

uint32_t AdlGetEnabledOffloads(AdlAdapterHandle *Handle) { return Valid(Handle) ? Handle->EnabledOffloads : 0; }

bool AdlIsOffloadSupported(AdlAdapterHandle *Handle, uint32_t Mask) {
  return Valid(Handle) && (Handle->SupportedOffloads & Mask) == Mask;
}

bool AdlIsOffloadEnabled(AdlAdapterHandle *Handle, uint32_t Mask) {
  return Valid(Handle) && (Handle->EnabledOffloads & Mask) == Mask;
}

AdlStatus AdlSetOffloadMode(AdlAdapterHandle *Handle, uint32_t Mask) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // If the mask equals what is already enabled, or is empty on an adapter that supports nothing,
  // the call succeeds without calling the module.
  if ((Handle->SupportedOffloads == 0 && Mask == 0) || Mask == Handle->EnabledOffloads) return ADL_SUCCESS;
  // Every requested bit must be supported. With SupportedOffloads 0x3, a mask of 0x4 is refused
  // before the module sees it.
  if ((Mask & ~Handle->SupportedOffloads) != 0) return ADL_INVALID_PARAMETER;
  const AdlStatus Status =
      Handle->Operations.SetOffloadMode == nullptr ? AdlNotImplemented() : Handle->Operations.SetOffloadMode(Handle, Mask);
  // A module that failed half-way may have left anything on: nothing counts as enabled.
  Handle->EnabledOffloads = Status == ADL_SUCCESS ? Mask : 0;
  return Status;
}

AdlStatus AdlSetTrafficClassMode(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t *TrafficClassCount) {
  if (!Valid(Handle) || TrafficClassCount == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetTrafficClassMode == nullptr) return AdlNotImplemented();
  const AdlStatus Status = Handle->Operations.SetTrafficClassMode(Handle, Enable, TrafficClassCount);
  // On success the whole enabled mask is replaced by the traffic-class bit alone, or by nothing
  // when Enable is anything but 1. The status of that inner call is not passed on.
  if (Status == ADL_SUCCESS) (void)AdlSetOffloadMode(Handle, Enable == 1 ? ADL_OFFLOAD_TRAFFIC_CLASS : 0);
  return Status;
}

AdlStatus AdlSetOffloadSettings(AdlAdapterHandle *Handle, AdlOffloadSettings *Settings) {
  // A bad handle is reported with the invalid-handle status here, not with the
  // ADL_INVALID_PARAMETER that the neighbouring setters return.
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  if (Settings == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetOffloadSettings == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetOffloadSettings(Handle, Settings);
}

AdlStatus AdlSetOffloadParameter(AdlAdapterHandle *Handle, uint32_t Parameter) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // The parameter is only stored on the handle; no module operation is called.
  Handle->OffloadParameter = Parameter;
  return ADL_SUCCESS;
}

AdlStatus AdlGetOffloadParameter(AdlAdapterHandle *Handle, uint32_t *Parameter) {
  if (!Valid(Handle) || Parameter == nullptr) return ADL_INVALID_PARAMETER;
  *Parameter = Handle->OffloadParameter;
  return ADL_SUCCESS;
}

// Records copied whole.

AdlStatus AdlSetMaclokConfiguration(AdlAdapterHandle *Handle, const AdlMaclokConfiguration *Settings) {
  if (!Valid(Handle) || Settings == nullptr) return ADL_INVALID_PARAMETER;
  Handle->MaclokSettings = *Settings;
  return ADL_SUCCESS;
}

AdlStatus AdlGetMaclokConfiguration(AdlAdapterHandle *Handle, AdlMaclokConfiguration *Settings) {
  if (!Valid(Handle) || Settings == nullptr) return ADL_INVALID_PARAMETER;
  *Settings = Handle->MaclokSettings;
  return ADL_SUCCESS;
}

AdlStatus AdlSetTimeSyncConfiguration(AdlAdapterHandle *Handle, const AdlTimeSyncConfiguration *Configuration) {
  if (!Valid(Handle) || Configuration == nullptr) return ADL_INVALID_PARAMETER;
  // Only these three fields are copied, here and in the matching getter.
  Handle->TimeSyncOption = Configuration->TimeSyncOption;
  Handle->SystemTimeBase = Configuration->SystemTimeBase;
  Handle->TimeSyncTarget = Configuration->TimeSyncTarget;
  return ADL_SUCCESS;
}

AdlStatus AdlGetTimeSyncConfiguration(AdlAdapterHandle *Handle, AdlTimeSyncConfiguration *Configuration) {
  if (!Valid(Handle) || Configuration == nullptr) return ADL_INVALID_PARAMETER;
  Configuration->TimeSyncOption = Handle->TimeSyncOption;
  Configuration->SystemTimeBase = Handle->SystemTimeBase;
  Configuration->TimeSyncTarget = Handle->TimeSyncTarget;
  return ADL_SUCCESS;
}

// Security associations: the handle keeps its own entry array, allocated on first use.

AdlStatus AdlSetIpsecSaTable(AdlAdapterHandle *Handle, const AdlIpsecSaTable *Header) {
  const uint32_t Count = AdlGetMaxIpsecSaCount(Handle);
  if (!Valid(Handle) || Header == nullptr) return ADL_INVALID_PARAMETER;
  // Once allocated, the handle's array is reused, so a later store overwrites entries in place.
  AdlIpsecSaEntry *Entries = Handle->IpsecSaHeader.Entries;
  // With a Count of 0 no array is made and Entries stays null, so the header is stored but no
  // entries are.
  if (Entries == nullptr && Count != 0) {
    Entries = (AdlIpsecSaEntry *)AllocateArray(Count, sizeof(AdlIpsecSaEntry));
    // An allocation failure returns before the handle's header is touched.
    if (Entries == nullptr) return ResourceAllocationFailed();
  }
  // The whole header is taken first, then Entries is pointed back at the handle's own array so the
  // caller's pointer is never kept.
  Handle->IpsecSaHeader = *Header;
  Handle->IpsecSaHeader.Entries = Entries;
  // Exactly Count entries are copied, so the caller's array must hold AdlGetMaxIpsecSaCount
  // entries.
  if (Header->Entries != nullptr && Entries != nullptr) memcpy(Entries, Header->Entries, (size_t)Count * sizeof(*Entries));
  return ADL_SUCCESS;
}

AdlStatus AdlGetIpsecSaTable(AdlAdapterHandle *Handle, AdlIpsecSaTable *Header) {
  const uint32_t Count = AdlGetMaxIpsecSaCount(Handle);
  if (!Valid(Handle) || Header == nullptr) return ADL_INVALID_PARAMETER;
  // The caller's Entries pointer is saved so the header copy cannot replace it with the handle's
  // array. The caller's array must have room for Count entries.
  AdlIpsecSaEntry *Callers = Header->Entries;
  *Header = Handle->IpsecSaHeader;
  if (Callers != nullptr && Handle->IpsecSaHeader.Entries != nullptr) {
    memcpy(Callers, Handle->IpsecSaHeader.Entries, (size_t)Count * sizeof(*Callers));
  }
  Header->Entries = Callers;
  return ADL_SUCCESS;
}

// Five-tuple filters.

AdlStatus AdlGenerateTupleFilterSet(AdlAdapterHandle *Handle, const AdlTupleFilterSet *Set, uint8_t StoreFilters) {
  const uint32_t Count = AdlGetMaxFilterCount(Handle, ADL_FILTER_TYPE_FIVE_TUPLE);
  if (!Valid(Handle) || Set == nullptr) return ADL_INVALID_PARAMETER;
  AdlFiveTupleFilter *Filters = Handle->TupleFilterSet.Filters;
  // Only a store request allocates. With StoreFilters other than 1, just the header is updated and
  // the handle keeps whatever array it already had.
  if (Filters == nullptr && StoreFilters == 1 && Count != 0) {
    Filters = (AdlFiveTupleFilter *)AllocateArray(Count, sizeof(AdlFiveTupleFilter));
    if (Filters == nullptr) return ResourceAllocationFailed();
  }
  Handle->TupleFilterSet = *Set;
  Handle->TupleFilterSet.Filters = Filters;
  if (StoreFilters != 1) return ADL_SUCCESS;
  // The header has already been taken by this point; a null filter array only skips the filter
  // copy and test generation.
  if (Set->Filters == nullptr) return ADL_INVALID_PARAMETER;
  if (Filters != nullptr) memcpy(Filters, Set->Filters, (size_t)Count * sizeof(*Filters));
  // Without an array, test filters are built against zero stored filters, so no candidate is
  // rejected.
  GenerateTestFilters(Handle, Filters == nullptr ? 0 : Count);
  return ADL_SUCCESS;
}

AdlStatus AdlGetTupleFilterSet(AdlAdapterHandle *Handle, AdlTupleFilterSet *Set) {
  const uint32_t Count = AdlGetMaxFilterCount(Handle, ADL_FILTER_TYPE_FIVE_TUPLE);
  if (!Valid(Handle) || Set == nullptr) return ADL_INVALID_PARAMETER;
  // As in the SA getter, the caller's array pointer survives the header copy and receives Count
  // filters.
  AdlFiveTupleFilter *Callers = Set->Filters;
  *Set = Handle->TupleFilterSet;
  if (Callers != nullptr && Handle->TupleFilterSet.Filters != nullptr) {
    memcpy(Callers, Handle->TupleFilterSet.Filters, (size_t)Count * sizeof(*Callers));
  }
  Set->Filters = Callers;
  return ADL_SUCCESS;
}
