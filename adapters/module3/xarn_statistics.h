// The 10 GbE module's statistics: the controller's read-to-clear counters added into the 200
// 64-bit counters of the private block, which callers receive whole (1600 bytes).
#pragma once

#include <cstdint>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_status.h"

struct AdlAdapterHandle;

#define ADL_XARN_STATISTICS_BYTES (ADL_XARN_STATISTICS_COUNT * 8u)

// Counter numbers the variants treat apart.
#define ADL_XARN_STAT_MISSED_TOTAL 4u
#define ADL_XARN_STAT_GOOD_RECEIVED 58u
#define ADL_XARN_STAT_BROADCAST_RECEIVED 59u
#define ADL_XARN_STAT_MULTICAST_RECEIVED 60u
#define ADL_XARN_STAT_PHY_COUNTER_A 194u
#define ADL_XARN_STAT_PHY_COUNTER_B 195u

AdlStatus _AdlXarnGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length);
AdlStatus _AdlXarnxvamGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length);
AdlStatus _AdlXarnClearStatistics(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);
