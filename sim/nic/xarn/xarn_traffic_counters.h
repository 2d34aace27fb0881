// The statistics the DMA engine of the simulated 10 GbE controllers (xarn_dma.h) keeps of the
// frames it moves, in the MAC's read-to-clear counters (xarn_mac.h). Octets count the frame with
// its 4-byte frame check sequence; a size bin takes the frame by that length too.
//
// Each frame sent: 0x040D4 total and 0x04080 good frames, 0x04090/0x04094 good octets (64 bits),
//   0x040F0 multicast or 0x040F4 broadcast frames, the size bin 0x040D8 + 4 b; transmit queue
//   q < 16: 0x06030 + 64 q frames and its octets in 0x08700 + 8 q (xvam: 0x06034 + 64 q).
// Each frame the receive filter takes: 0x040D0 total frames and 0x040C0/0x040C4 total octets.
//   Delivered with a CRC error: 0x04000. Delivered good: 0x04074 good frames, 0x04088/0x0408C
//   good octets, 0x04078 broadcast or 0x0407C multicast frames, the size bin 0x0405C + 4 b;
//   receive queue q < 16: 0x01030 + 64 q frames and 0x01034 + 64 q octets.
//   Dropped for want of descriptors: 0x03FA0.
// Size bins b: 0 up to 64 octets, 1 up to 127, 2 up to 255, 3 up to 511, 4 up to 1023, 5 more.
// The first generation (xvam) counts as its silicon does: a dropped frame is counted as a good
// frame received as well (0x04074), and a broadcast frame as a multicast one too (0x0407C), so
// software takes the drops and the broadcasts back out of those counts.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class NicRegisterFile;

struct XarnTrafficCounters {
  static constexpr uint32_t kCrcErrors = 0x04000, kMissed = 0x03FA0;
  static constexpr uint32_t kReceivedBins = 0x0405C, kGoodReceived = 0x04074, kBroadcastReceived = 0x04078,
                            kMulticastReceived = 0x0407C, kGoodSent = 0x04080;
  static constexpr uint32_t kOctetsReceived = 0x04088, kOctetsSent = 0x04090, kTotalOctetsReceived = 0x040C0;
  static constexpr uint32_t kTotalReceived = 0x040D0, kTotalSent = 0x040D4, kSentBins = 0x040D8,
                            kMulticastSent = 0x040F0, kBroadcastSent = 0x040F4;
  static constexpr uint32_t kQueueReceived = 0x01030, kQueueOctetsReceived = 0x01034, kQueueSent = 0x06030,
                            kQueueOctetsSentXvam = 0x06034, kQueueOctetsSent = 0x08700;
  static constexpr uint32_t kQueueStride = 64, kQueueOctetsSentStride = 8, kCountedQueues = 16;
  static constexpr uint32_t kFcsBytes = 4;
};

// The frame went out of transmit queue `queue`.
void XarnCountSent(NicRegisterFile &file, bool xvam, uint32_t queue, const std::vector<uint8_t> &frame);
// The receive filter took the frame (before it looks for room).
void XarnCountTaken(NicRegisterFile &file, const std::vector<uint8_t> &frame);
// The frame was written to receive queue `queue`.
void XarnCountDelivered(NicRegisterFile &file, bool xvam, uint32_t queue, const std::vector<uint8_t> &frame, bool crc_error);
// No enabled receive queue had room for the frame.
void XarnCountMissed(NicRegisterFile &file, bool xvam);

}  // namespace sim
