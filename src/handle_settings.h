// Settings that callers and modules exchange through the handle rather than the hardware:
// offload masks and parameters, the link-security and time-synchronisation records, the IPsec
// security-association table and the five-tuple filter set with its generated test filters.
// (The reset delay, the event callbacks and the adapter context live with the handle itself.)
#pragma once

#include <cstdint>

#include "src/device_i.h"

// The offload bit that traffic-class mode stands for.
#define ADL_OFFLOAD_TRAFFIC_CLASS 0x100000u
// Filter type of AdlGetMaxFilterCount that counts five-tuple filters.
#define ADL_FILTER_TYPE_FIVE_TUPLE 1u
// Test filters are drawn from this many candidates at most.
#define ADL_TUPLE_CANDIDATE_LIMIT 2000u
#define ADL_TUPLE_CANDIDATE_STRIDE 30u
// From this library MAC type on every test filter uses protocol selector 0.
#define ADL_TUPLE_SINGLE_PROTOCOL_MAC_TYPE 0x40u
// Direction of AdlGetResourceCalculationSetting that names the transmit side.
#define ADL_RESOURCE_DIRECTION_TRANSMIT 1u

uint32_t AdlGetResourceCalculationSetting(AdlAdapterHandle *Handle, uint8_t Direction);

uint32_t AdlGetSupportedOffloads(AdlAdapterHandle *Handle);
uint32_t AdlGetEnabledOffloads(AdlAdapterHandle *Handle);
bool AdlIsOffloadSupported(AdlAdapterHandle *Handle, uint32_t Mask);
bool AdlIsOffloadEnabled(AdlAdapterHandle *Handle, uint32_t Mask);
AdlStatus AdlSetOffloadMode(AdlAdapterHandle *Handle, uint32_t Mask);
AdlStatus AdlSetTrafficClassMode(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t *TrafficClassCount);
AdlStatus AdlSetOffloadSettings(AdlAdapterHandle *Handle, AdlOffloadSettings *Settings);
AdlStatus AdlSetOffloadParameter(AdlAdapterHandle *Handle, uint32_t Parameter);
AdlStatus AdlGetOffloadParameter(AdlAdapterHandle *Handle, uint32_t *Parameter);

AdlStatus AdlSetMaclokConfiguration(AdlAdapterHandle *Handle, const AdlMaclokConfiguration *Settings);
AdlStatus AdlGetMaclokConfiguration(AdlAdapterHandle *Handle, AdlMaclokConfiguration *Settings);
AdlStatus AdlSetTimeSyncConfiguration(AdlAdapterHandle *Handle, const AdlTimeSyncConfiguration *Configuration);
AdlStatus AdlGetTimeSyncConfiguration(AdlAdapterHandle *Handle, AdlTimeSyncConfiguration *Configuration);

AdlStatus AdlSetIpsecSaTable(AdlAdapterHandle *Handle, const AdlIpsecSaTable *Header);
AdlStatus AdlGetIpsecSaTable(AdlAdapterHandle *Handle, AdlIpsecSaTable *Header);
AdlStatus AdlGenerateTupleFilterSet(AdlAdapterHandle *Handle, const AdlTupleFilterSet *Set, uint8_t StoreFilters);
AdlStatus AdlGetTupleFilterSet(AdlAdapterHandle *Handle, AdlTupleFilterSet *Set);
