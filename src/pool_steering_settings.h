// Settings the modules read from the handle at set-up and reset: the pool configuration, whether
// a reset keeps the packet-buffer split, and the flow-steering filter set with its generated
// default filters.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// Filter type of AdlGetMaxFilterCount that counts flow-steering filters.
#define ADL_FILTER_TYPE_FLOW_STEERING 2u
#define ADL_STEERIX_COPY_ENTRIES 1u

static_assert(sizeof(AdlPoolConfiguration) == 12, "callers pass a 12-byte pool configuration");

// 1 for an invalid handle or a missing configuration.
AdlStatus AdlSetPoolsetConfiguration(AdlAdapterHandle *Handle, const AdlPoolConfiguration *Configuration);
// Answers the handle pointer it was given.
AdlAdapterHandle *AdlSetKeepFifoSize(AdlAdapterHandle *Handle, uint8_t Keep);
// The same two settings under the names the modules' callers know them by.
AdlStatus AdlSetPoolSettings(AdlAdapterHandle *Handle, const AdlPoolSettings *Settings);
AdlAdapterHandle *AdlSetKeepPacketBufferFlag(AdlAdapterHandle *Handle, uint8_t Keep);

// With CopyFlag 1 the caller's filter entries are copied into the handle's array (allocated here
// on first use, freed by the module at release) and the default filters are generated into the
// handle's record; 1 when the caller's record points to no entries.
AdlStatus AdlSetFlowSteeringConfiguration(AdlAdapterHandle *Handle, const AdlSteerixFilterSet *Record,
                                          uint8_t CopyFlag);
// The caller's record keeps its own entry pointer; its entries receive the handle's.
AdlStatus AdlGetFlowSteeringConfiguration(AdlAdapterHandle *Handle, AdlSteerixFilterSet *Record);
