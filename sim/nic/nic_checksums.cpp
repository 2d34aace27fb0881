/*
 * Computes the ones'-complement Internet checksums over frame bytes: NicChecksumSum adds
 * big-endian 16-bit words, NicChecksumFold folds the carries back into 16 bits, and
 * NicPseudoHeaderSum seeds a TCP or UDP sum. NicCheckReceivedChecksums uses all three to verify a
 * received packet's IPv4 header and its TCP or UDP checksum.
 */
#include "sim/nic/nic_checksums.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint16_t kIpv4Type = 0x0800, kIpv6Type = 0x86DD;
constexpr uint8_t kTcp = 6, kUdp = 17;
constexpr size_t kIpv4Header = 20, kIpv6Header = 40, kTcpHeader = 20, kUdpHeader = 8;
constexpr uint16_t kFragmentBits = 0x3FFF;  // more-fragments and the offset

uint16_t Get16(const std::vector<uint8_t> &f, size_t at) { return static_cast<uint16_t>(f[at] << 8 | f[at + 1]); }

}  // namespace

uint32_t NicChecksumSum(const std::vector<uint8_t> &f, size_t from, size_t to, uint32_t sum) {
  // An odd last byte is padded with a zero low byte: bytes 12 34 56 add 0x1234 and 0x5600.
  for (size_t i = from; i < to; i += 2) sum += static_cast<uint32_t>(f[i] << 8 | (i + 1 < to ? f[i + 1] : 0));
  return sum;
}

// Carries wrap into the low bits until none remain: 0x12345 becomes 0x2345 + 1 = 0x2346.
uint16_t NicChecksumFold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// The version nibble picks the addresses: IPv6 source and destination at ip+8 to ip+40, IPv4 at
// ip+12 to ip+20; protocol plus length starts the sum.
uint32_t NicPseudoHeaderSum(const std::vector<uint8_t> &f, size_t ip, uint8_t protocol, size_t length) {
  if ((f[ip] >> 4) == 6) return NicChecksumSum(f, ip + 8, ip + 40, protocol + static_cast<uint32_t>(length));
  return NicChecksumSum(f, ip + 12, ip + 20, protocol + static_cast<uint32_t>(length));
}

NicChecksumCheck NicCheckReceivedChecksums(const std::vector<uint8_t> &f, size_t ip, uint16_t type,
                                           NicChecksumChecks checks) {
  NicChecksumCheck r;
  size_t l4 = 0, end = 0;
  uint8_t protocol = 0;
  if (type == kIpv4Type && f.size() >= ip + kIpv4Header && (f[ip] >> 4) == 4) {
    const size_t header = (f[ip] & 0xF) * 4u;
    // The packet ends at its total length, or at the frame's end if the frame is shorter.
    end = std::min<size_t>(f.size(), ip + Get16(f, ip + 2));
    if (header < kIpv4Header || ip + header > end) return r;
    if (checks.ipv4_header) {
      r.ip_checked = true;
      // A correct header, its checksum field included, sums to 0xFFFF.
      r.ip_error = NicChecksumFold(NicChecksumSum(f, ip, ip + header)) != 0xFFFF;
    }
    // Set more-fragments or offset bits mean only part of the segment is here.
    if (!checks.l4_over_ipv4 || (Get16(f, ip + 6) & kFragmentBits) != 0) return r;
    protocol = f[ip + 9];
    l4 = ip + header;
  } else if (type == kIpv6Type && f.size() >= ip + kIpv6Header && (f[ip] >> 4) == 6) {
    if (!checks.l4_over_ipv6) return r;
    // Only a TCP or UDP header directly behind the fixed header is checked; any extension header
    // fails the protocol test below.
    protocol = f[ip + 6];
    l4 = ip + kIpv6Header;
    end = std::min<size_t>(f.size(), l4 + Get16(f, ip + 4));
  } else {
    return r;
  }
  if ((protocol != kTcp && protocol != kUdp) || l4 + (protocol == kTcp ? kTcpHeader : kUdpHeader) > end) return r;
  if (protocol == kUdp && Get16(f, l4 + 6) == 0) return r;  // sent without a checksum
  r.l4_checked = true;
  r.l4_error = NicChecksumFold(NicChecksumSum(f, l4, end, NicPseudoHeaderSum(f, ip, protocol, end - l4))) != 0xFFFF;
  return r;
}

}  // namespace sim
