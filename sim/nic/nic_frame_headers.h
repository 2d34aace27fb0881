// Where the headers of a frame as on the wire lie: the ethertype behind an optional 802.1Q tag,
// the IPv4 or IPv6 header and the TCP/UDP header behind it. The simulated controllers' steering,
// scaling and filters all read frames this one way; each applies its own further checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline constexpr uint16_t kNicVlanType = 0x8100, kNicIpv4Type = 0x0800, kNicIpv6Type = 0x86DD;
inline constexpr uint8_t kNicTcp = 6, kNicUdp = 17;

// Offsets count from the frame's first byte.
struct NicFrameHeaders {
  bool ethernet = false;  // the frame holds the ethertype
  bool tagged = false;    // a whole tag is in the frame; a cut one reads as ethertype 0x8100
  uint16_t tag = 0;       // the tag's control field
  uint16_t type = 0;      // the ethertype behind the tag
  size_t ip = 0;          // the header behind the ethertype
  bool ipv4 = false, ipv6 = false;  // the ethertype says so and the fixed header is in the frame
  uint8_t protocol = 0;             // IPv4 protocol or IPv6 next header
  size_t ip_header = 0;             // IPv4: the header length field's bytes; IPv6: the fixed header
  bool fragment = false;            // IPv4: a piece of a fragmented datagram (more fragments or an offset)
  bool later_fragment = false;      // IPv4: a piece after the first (an offset)
  size_t addresses = 0, address_bytes = 0;  // source then destination address
  size_t l4 = 0;                            // the header behind the IP header
};

uint16_t NicBig16(const std::vector<uint8_t> &frame, size_t at);
NicFrameHeaders NicParseFrameHeaders(const std::vector<uint8_t> &frame);

}  // namespace sim
