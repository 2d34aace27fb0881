// Pools of the simulated 10 GbE controllers (xarn_pools.h).
#include "sim/nic/xarn/xarn_pools.h"

#include "sim/nic/nic_registers.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using P = XarnPools;

// VT_CTL bit 0 and MRQC bit 3 together turn pools on. MRQC bits 1:0 equal to 2 selects four queues
// per pool.
constexpr uint32_t kVtEnable = 1u << 0, kMrqcPools = 1u << 3, kMrqcLowBits = 0x3, kMrqcFourQueues = 0x2;
constexpr uint32_t kAddressValid = 1u << 31, kAddressHighMask = 0xFFFF, kPoolsPerWord = 32;
constexpr uint32_t kAddressBytes = 6, kFcsBytes = 4;

void Add(NicRegisterFile &file, uint32_t offset, uint64_t amount) {
  // The sum is cast to 32 bits, so the counter wraps. A register absent from the file is skipped
  // silently.
  if (NicRegister *r = file.Find(offset)) r->Set(static_cast<uint32_t>(r->value() + amount));
}

void Add64(NicRegisterFile &file, uint32_t offset, uint64_t amount) {
  // The low word is at offset and the high word at offset + 4, and the carry moves between them.
  // Example: low 0xFFFFFFFF, high 0, plus 5 gives low 4, high 1.
  NicRegister *low = file.Find(offset), *high = file.Find(offset + 4);
  if (!low || !high) return;
  const uint64_t sum = (uint64_t{high->value()} << 32 | low->value()) + amount;
  low->Set(static_cast<uint32_t>(sum));
  high->Set(static_cast<uint32_t>(sum >> 32));
}

bool On(const NicRegisterFile &file) {
  return (NicValue(file, P::kVtControl) & kVtEnable) && (NicValue(file, P::kMrqc) & kMrqcPools);
}

// The pool's bit in a pair of 32-bit words (pools 0-31, then 32-63).
bool Bit(const NicRegisterFile &file, uint32_t first_word, int pool) {
  // Example: pool 37 reads the word at first_word + 4, bit 5.
  const uint32_t word = first_word + 4 * (static_cast<uint32_t>(pool) / kPoolsPerWord);
  return (NicValue(file, word) >> (static_cast<uint32_t>(pool) % kPoolsPerWord) & 1) != 0;
}

int LowestPool(uint32_t low, uint32_t high) {
  // The low word is checked first, so pools 0-31 win. Example: low 0 and high 0x6 give pool 33.
  if (low != 0) return __builtin_ctz(low);
  if (high != 0) return static_cast<int>(kPoolsPerWord) + __builtin_ctz(high);
  return P::kNoPool;
}

}  // namespace

int XarnPools::OfQueue(const NicRegisterFile &file, uint32_t queue) {
  if (!On(file)) return kNoPool;
  // Example: queue 9 is pool 2 with four queues per pool and pool 4 with two.
  const uint32_t per_pool = (NicValue(file, kMrqc) & kMrqcLowBits) == kMrqcFourQueues ? 4 : 2;
  return static_cast<int>(queue / per_pool);
}

int XarnPools::OfFrame(const NicRegisterFile &file, const std::vector<uint8_t> &frame) {
  if (!On(file)) return kNoPool;
  // A frame too short to hold a destination address belongs to pool 0.
  if (frame.size() < kAddressBytes) return 0;
  // The destination address is packed little-endian, bytes 0-3 into the low word and bytes 4-5
  // into the high word, as the receive address registers hold it.
  const uint32_t low = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<uint32_t>(frame[3]) << 24;
  const uint32_t high = frame[4] | frame[5] << 8;
  for (uint32_t i = 0; i < XarnMac::kAddresses; ++i) {
    const uint32_t rah = NicValue(file, XarnMac::kReceiveAddress + 8 * i + 4);
    if (!(rah & kAddressValid) || (rah & kAddressHighMask) != high || NicValue(file, XarnMac::kReceiveAddress + 8 * i) != low)
      continue;
    const int pool = LowestPool(NicValue(file, XarnMac::kPoolSelect + 8 * i), NicValue(file, XarnMac::kPoolSelect + 8 * i + 4));
    // A matching entry with an empty pool select does not end the scan; a later matching entry may
    // still name a pool.
    if (pool != kNoPool) return pool;
  }
  return 0;
}

bool XarnPools::MaySend(const NicRegisterFile &file, uint32_t queue) {
  const int pool = OfQueue(file, queue);
  return pool == kNoPool || Bit(file, kTransmitEnables, pool);
}

bool XarnPools::MayReceive(const NicRegisterFile &file, int pool) {
  return pool == kNoPool || Bit(file, kReceiveEnables, pool);
}

void XarnPools::CountSent(NicRegisterFile &file, uint32_t queue, uint64_t bytes) {
  const int pool = OfQueue(file, queue);
  if (pool == kNoPool) return;
  const uint32_t v = static_cast<uint32_t>(pool);
  Add(file, kSentPackets + kSentPacketsStride * v, 1);
  // The octet count adds the 4 check-sequence bytes, e.g. a 60-byte frame counts 64, into the
  // 64-bit low/high pair.
  Add64(file, kSentOctets + kSentOctetsStride * v, bytes + kFcsBytes);
}

void XarnPools::CountReceived(NicRegisterFile &file, int pool, const std::vector<uint8_t> &frame) {
  if (pool == kNoPool) return;
  const uint32_t v = static_cast<uint32_t>(pool);
  Add(file, kReceivedPackets + kReceivedStride * v, 1);
  // Received octets use a single 32-bit register and wrap.
  Add(file, kReceivedOctets + kReceivedStride * v, frame.size() + kFcsBytes);
  const bool broadcast = frame.size() >= kAddressBytes && frame[0] == 0xFF && frame[1] == 0xFF && frame[2] == 0xFF &&
                         frame[3] == 0xFF && frame[4] == 0xFF && frame[5] == 0xFF;
  // Multicast means the group bit (bit 0 of the first byte) is set, excluding the all-ones
  // broadcast.
  if (!frame.empty() && (frame[0] & 1) && !broadcast) Add(file, kReceivedMulticast + kReceivedStride * v, 1);
}

}  // namespace sim
