// The Internet checksums the simulated network controllers insert and check: the ones'-complement
// sums over frame bytes, the pseudo-header of TCP and UDP over IPv4 and IPv6, and the check of a
// received IPv4 or IPv6 packet's header and TCP/UDP checksums. Frames are as on the wire, the
// fields big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// The ones'-complement sum of bytes [from, to) added to `sum`, not yet folded.
uint32_t NicChecksumSum(const std::vector<uint8_t> &frame, size_t from, size_t to, uint32_t sum = 0);
// The sum folded to 16 bits.
uint16_t NicChecksumFold(uint32_t sum);
// The pseudo-header sum of an L4 segment of `length` bytes behind the IPv4 or IPv6 header at `ip`.
uint32_t NicPseudoHeaderSum(const std::vector<uint8_t> &frame, size_t ip, uint8_t protocol, size_t length);

// What the check of one received packet found; a checksum not checked is neither good nor bad.
struct NicChecksumCheck {
  bool ip_checked = false, ip_error = false;
  bool l4_checked = false, l4_error = false;
};
// Which checks the receiver does.
struct NicChecksumChecks {
  bool ipv4_header = false, l4_over_ipv4 = false, l4_over_ipv6 = false;
};
// Checks the packet at `ip` whose ethertype is `type`. Fragments and UDP sent without a
// checksum get no L4 check; anything but IPv4 and IPv6 none at all.
NicChecksumCheck NicCheckReceivedChecksums(const std::vector<uint8_t> &frame, size_t ip, uint16_t type,
                                           NicChecksumChecks checks);

}  // namespace sim
