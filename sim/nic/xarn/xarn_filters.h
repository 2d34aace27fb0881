// The receive filter registers of the simulated later 10 GbE controllers ([nicN] xarn = xvbe, xvdo
// or xveu): storage for what software programs, so it reads back; the DMA engine (xarn_dma.h)
// does not act on these filters. Offsets are bytes; 0 at power-on and device reset.
//   0x0E000, 0x0E200, 0x0E400, 0x0E600, 0x0E800 (128 each)   five-tuple filters: source and
//                        destination address, ports, control, queue   kept
//   0x05128 (8)          ethertype filters, kept; 0x0EC00 (8) their queue registers, kept
//   0x04A90, 0x08B00     congestion notification: rate control and control, kept
//   0x05B00-0x05B8C      management filters (36 words), kept
//   0x0ED00-0x0ED2C      FCoE control and redirection (12 words), kept
//   0x05808              wake-up filter control, kept
//   0x05810              wake-up status: each 1 written clears its bit (no wake-up event is
//                        modelled, so only a test sets them)
#pragma once

#include <cstdint>

namespace sim {

struct XarnFilters {
  static constexpr uint32_t kTupleSource = 0x0E000, kTupleDestination = 0x0E200, kTuplePorts = 0x0E400;
  static constexpr uint32_t kTupleControl = 0x0E600, kTupleQueue = 0x0E800, kTupleFilters = 128;
  static constexpr uint32_t kEthertypeFilter = 0x05128, kEthertypeQueue = 0x0EC00, kEthertypeFilters = 8;
  static constexpr uint32_t kBcnRateControl = 0x04A90, kBcnControl = 0x08B00;
  static constexpr uint32_t kManagement = 0x05B00, kManagementWords = 36;
  static constexpr uint32_t kFcoe = 0x0ED00, kFcoeWords = 12;
  static constexpr uint32_t kWakeUpControl = 0x05808, kWakeUpStatus = 0x05810;
};

}  // namespace sim
