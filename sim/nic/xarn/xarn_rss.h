// Receive-side scaling (RSS), traffic classes and interrupt throttling of the simulated 10 GbE
// controllers ([nicN] xarn, every family). Each port has its own registers; all are kept
// (read-write storage, 0 at power-on and at a device reset, CTRL bit 26).
//
//   0x05C00 + 4i (i < 32)   RETA: the redirection table, four entries a register; entry 4i + j
//                           in bits 8j+3:8j names a receive queue (0-15), the other bits kept
//   0x0EE80 + 4(i - 32)     (xveu, i = 32..127) ERETA: the newest family's table goes on to 512
//                           entries; the other families have 128
//   0x05C80 + 4k (k < 10)   RSSRK: the 40-byte hash key, byte 4k + b in bits 8b+7:8b
//   0x05818 MRQC            bits 3:0 = 1 spread received frames by RSS (any other value: as
//                           without RSS; with pools, xarn_pools.h decides); hashed fields: bit 16
//                           TCP over IPv4, bit 17 IPv4, bit 20 IPv6, bit 21 TCP over IPv6, bit 22
//                           UDP over IPv4, bit 23 UDP over IPv6; the other bits kept
//   0x05000 RXCSUM          kept (bit 13: the hash in place of the checksum; the descriptors
//                           this model writes back carry neither)
//   0x00820 + 4v (v < 24), 0x12300 + 4(v - 24) (v = 24..127)   EITR: each vector's throttle,
//                           kept as written (the interval in bits 11:3)
//   traffic classes: 0x050A0 (xvam), 0x02430, 0x0C800 (the others), 0x08120   kept, not acted on
// 0x05818, 0x05000 and 0x08120 are kept here only when no other block of the port keeps them.
//
// The receive path (xarn_dma.h) asks Admits for each queue it considers. With RSS selected, a
// frame the filter took goes only to the queue its hash names: the Toeplitz hash (each set bit of
// the input, most significant first, XORs in the 32 key bits that start at that bit's position)
// of source and destination address, then source and destination port when the frame is TCP or
// UDP, not a fragment, and that protocol's bit is set (the address bit alone hashes the addresses).
// The hash's low 7 bits (xveu: 9) pick the redirection entry. A frame with no selected field (not
// IP, or none of its kind's bits set) goes to queue 0. A frame whose queue is disabled or full is
// dropped and counted as missed, as with any queue.
// No fault keys: nothing here can fail in a way software is told of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class NicRegisterFile;

struct XarnRss {
  static constexpr uint32_t kReta = 0x05C00, kEreta = 0x0EE80, kKey = 0x05C80, kMrqc = 0x05818, kRxcsum = 0x05000;
  static constexpr uint32_t kTableRegisters = 32, kTableRegistersXveu = 128, kKeyWords = 10;
  static constexpr uint32_t kThrottleLow = 0x00820, kThrottleHigh = 0x12300, kLowVectors = 24, kVectors = 128;
  static constexpr uint32_t kPacketPlaneXvam = 0x050A0, kDescriptorPlane = 0x02430, kTransmitUpToClass = 0x0C800,
                            kSecurityTransmit = 0x08120;

  // The Toeplitz hash of `bytes` input bytes under a key of at least bytes + 4 bytes.
  static uint32_t Hash(const uint8_t *key, const uint8_t *input, size_t bytes);
  // Whether receive queue `queue` may take the frame: always unless MRQC selects RSS, then only the
  // queue the frame's hash names.
  static bool Admits(const NicRegisterFile &file, const std::vector<uint8_t> &frame, uint32_t queue);
};

}  // namespace sim
