// Pools of the simulated 10 GbE controllers that offer virtual functions (xvbe, xvdo, xveu; not
// xvam): how the DMA engine (xarn_dma.h) splits a port's queues among pools, which pool may send
// and receive, where a received frame goes and what each pool counts. A virtual function (VF) v
// of xarn_sriov.h is pool v: its queues are the port's queues of that pool, reached through the
// VF mirrors, so its frames move through the port's own rings and MAC.
//
// Pools are on while VT_CTL (0x051B0) bit 0 and MRQC (0x05818) bit 3 are both set. MRQC bits 1:0
// = 2 gives 32 pools of 4 queues (pool v owns queues 4v to 4v + 3 of each direction), any other
// value 64 pools of 2 (queues 2v and 2v + 1). With pools on:
//   transmit  a queue of pool v sends only while bit v of VFTE (0x08110 for pools 0-31, 0x08114
//             for 32-63) is set, on top of the port's own gates;
//   receive   a frame the port's filter takes belongs to the pool of the lowest bit set in the
//             pool selects (0x0A600 + 8i low word pools 0-31, 0x0A604 + 8i pools 32-63) of the
//             first valid receive address i (0x0A200 + 8i) that is its destination; a frame that
//             names no such entry (broadcast, multicast, promiscuous) belongs to pool 0, since the
//             model does not copy frames to several pools. It lands in the first enabled queue of
//             its pool with room while bit v of VFRE (0x051E0 pools 0-31, 0x051E4 32-63) is set;
//             otherwise it is dropped and counted as missed.
//   counts    pool v's own counters (kept by xarn_sriov.h, never cleared by reading, wrapping at
//             32 bits): 0x0101C + 64v frames received, 0x01020 + 64v their octets, 0x0D01C + 64v
//             multicast frames received, 0x08300 + 4v frames sent, 0x08400 + 8v and 0x08404 + 8v
//             their octets (low, high); octets count the 4-byte frame check sequence. The port's
//             own counts see every frame as before.
// With pools off the engine works as xarn_dma.h says and no pool counts.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class NicRegisterFile;

struct XarnPools {
  static constexpr uint32_t kVtControl = 0x051B0, kMrqc = 0x05818;
  static constexpr uint32_t kTransmitEnables = 0x08110, kReceiveEnables = 0x051E0;
  static constexpr uint32_t kReceivedPackets = 0x0101C, kReceivedOctets = 0x01020, kReceivedMulticast = 0x0D01C,
                            kReceivedStride = 64;
  static constexpr uint32_t kSentPackets = 0x08300, kSentPacketsStride = 4, kSentOctets = 0x08400,
                            kSentOctetsStride = 8;
  static constexpr int kNoPool = -1;

  // The pool that owns queue `queue`, kNoPool with pools off.
  static int OfQueue(const NicRegisterFile &file, uint32_t queue);
  // The pool a frame the filter took belongs to, kNoPool with pools off.
  static int OfFrame(const NicRegisterFile &file, const std::vector<uint8_t> &frame);
  // Whether the pool of transmit queue `queue` may send (always with pools off).
  static bool MaySend(const NicRegisterFile &file, uint32_t queue);
  // Whether pool `pool` may receive (always for kNoPool).
  static bool MayReceive(const NicRegisterFile &file, int pool);
  // A frame sent from transmit queue `queue`, `bytes` long without its check sequence.
  static void CountSent(NicRegisterFile &file, uint32_t queue, uint64_t bytes);
  // A good frame written to pool `pool`'s queue.
  static void CountReceived(NicRegisterFile &file, int pool, const std::vector<uint8_t> &frame);
};

}  // namespace sim
