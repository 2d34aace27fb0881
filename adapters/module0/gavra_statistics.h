// The gigabit module's statistics block and the receive-address entries: the running totals of
// the read-to-clear counters and the routines behind their operation slots.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

struct AdlAdapterHandle;

// Places in the statistics block that more than one routine fills.
#define ADL_GAVRA_STAT_CRC_ERRORS 0
#define ADL_GAVRA_STAT_ALIGNMENT_ERRORS 1
#define ADL_GAVRA_STAT_RECEIVED_PACKETS 42
#define ADL_GAVRA_STAT_TRANSMITTED_PACKETS 43

AdlStatus _AdlGavraGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length);
AdlStatus _AdlGavraClearStatistics(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);
uint32_t _AdlGavraGetCrcErrorCount(AdlAdapterHandle *Handle);

AdlStatus _AdlGavraSetReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t Index);
// Answers 1 also when it filled the outputs: callers of the slot take 1 as the read done.
AdlStatus _AdlGavraGetReceiveAddress(AdlAdapterHandle *Handle, uint32_t Index, uint8_t *MacAddress, uint64_t *Pool,
                                     uint8_t *Valid);
