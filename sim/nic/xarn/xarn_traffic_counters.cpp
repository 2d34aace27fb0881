// Statistics of the frames the simulated 10 GbE DMA engine moves (xarn_traffic_counters.h).
#include "sim/nic/xarn/xarn_traffic_counters.h"

#include <algorithm>

#include "sim/nic/nic_registers.h"

namespace sim {

namespace {

using C = XarnTrafficCounters;

constexpr uint32_t kAddressBytes = 6, kDword = 4;
// The upper end of each size bin but the last, in octets.
constexpr uint32_t kBinEnds[] = {64, 127, 255, 511, 1023};

// A register that no block has added is skipped; the sum wraps at 32 bits.
void Bump(NicRegisterFile &file, uint32_t offset, uint32_t amount) {
  if (NicRegister *r = file.Find(offset)) r->Set(r->value() + amount);
}

// The low word is at offset and the high word at offset + 4; for example, a low word of 0xFFFFFFF0
// plus 0x20 leaves 0x10 and carries 1 into the high word.
void Bump64(NicRegisterFile &file, uint32_t offset, uint64_t amount) {
  NicRegister *low = file.Find(offset), *high = file.Find(offset + kDword);
  if (!low || !high) return;
  const uint64_t sum = (uint64_t{high->value()} << 32 | low->value()) + amount;
  low->Set(static_cast<uint32_t>(sum));
  high->Set(static_cast<uint32_t>(sum >> 32));
}

// Example: a 60-byte frame counts as 64 octets and lands in bin 0.
uint32_t Octets(const std::vector<uint8_t> &frame) { return static_cast<uint32_t>(frame.size()) + C::kFcsBytes; }

uint32_t Bin(uint32_t octets) {
  // The bin is the index of the first end that is at least octets; 128 gives bin 2, and anything
  // above 1023 finds no end and gives 5.
  const uint32_t *end = std::find_if(std::begin(kBinEnds), std::end(kBinEnds), [octets](uint32_t e) { return octets <= e; });
  return static_cast<uint32_t>(end - std::begin(kBinEnds));
}

bool Broadcast(const std::vector<uint8_t> &frame) {
  return frame.size() >= kAddressBytes && std::all_of(frame.begin(), frame.begin() + kAddressBytes, [](uint8_t b) { return b == 0xFF; });
}
// A broadcast address also has the group bit set, so it is excluded here to keep the two counts
// apart.
bool Multicast(const std::vector<uint8_t> &frame) { return !frame.empty() && (frame[0] & 1) != 0 && !Broadcast(frame); }

}  // namespace

void XarnCountSent(NicRegisterFile &file, bool xvam, uint32_t queue, const std::vector<uint8_t> &frame) {
  Bump(file, C::kTotalSent, 1);
  Bump(file, C::kGoodSent, 1);
  Bump64(file, C::kOctetsSent, Octets(frame));
  if (Broadcast(frame)) Bump(file, C::kBroadcastSent, 1);
  if (Multicast(frame)) Bump(file, C::kMulticastSent, 1);
  Bump(file, C::kSentBins + kDword * Bin(Octets(frame)), 1);
  // Queues 16 and above update only the port-wide counters.
  if (queue >= C::kCountedQueues) return;
  Bump(file, C::kQueueSent + C::kQueueStride * queue, 1);
  // xvam keeps per-queue sent octets in the same 64-byte-stride block as the frame count; later
  // families use a separate array with an 8-byte stride.
  Bump(file,
       xvam ? C::kQueueOctetsSentXvam + C::kQueueStride * queue : C::kQueueOctetsSent + C::kQueueOctetsSentStride * queue,
       Octets(frame));
}

void XarnCountTaken(NicRegisterFile &file, const std::vector<uint8_t> &frame) {
  Bump(file, C::kTotalReceived, 1);
  Bump64(file, C::kTotalOctetsReceived, Octets(frame));
}

void XarnCountDelivered(NicRegisterFile &file, bool xvam, uint32_t queue, const std::vector<uint8_t> &frame, bool crc_error) {
  if (crc_error) {
    // A frame with a CRC error updates only this counter, with no good, octet or bin counts.
    Bump(file, C::kCrcErrors, 1);
    return;
  }
  Bump(file, C::kGoodReceived, 1);
  Bump64(file, C::kOctetsReceived, Octets(frame));
  if (Broadcast(frame)) Bump(file, C::kBroadcastReceived, 1);
  // On xvam a broadcast frame is counted in both the broadcast and the multicast counter.
  if (Multicast(frame) || (xvam && Broadcast(frame))) Bump(file, C::kMulticastReceived, 1);
  Bump(file, C::kReceivedBins + kDword * Bin(Octets(frame)), 1);
  if (queue >= C::kCountedQueues) return;
  Bump(file, C::kQueueReceived + C::kQueueStride * queue, 1);
  Bump(file, C::kQueueOctetsReceived + C::kQueueStride * queue, Octets(frame));
}

void XarnCountMissed(NicRegisterFile &file, bool xvam) {
  Bump(file, C::kMissed, 1);
  // On xvam a missed frame is also counted as a good frame received.
  if (xvam) Bump(file, C::kGoodReceived, 1);
}

}  // namespace sim
