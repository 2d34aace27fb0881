/*
 * Finds where a wire frame's headers lie in one pass: the ethertype at byte 12, past a whole
 * 802.1Q tag when one is there, then the fixed IPv4 or IPv6 header. Each flag is set only when its
 * bytes are in the frame, so callers test the flags before trusting the offsets they guard.
 */
#include "sim/nic/nic_frame_headers.h"

namespace sim {

namespace {

constexpr size_t kEtherType = 12, kTagBytes = 4;
constexpr size_t kIpv4Minimum = 20, kIpv4Fragment = 6, kIpv4Protocol = 9, kIpv4Addresses = 12, kIpv4AddressBytes = 8;
constexpr size_t kIpv6Header = 40, kIpv6Next = 6, kIpv6Addresses = 8, kIpv6AddressBytes = 32;
constexpr uint16_t kMoreFragments = 0x2000, kFragmentOffset = 0x1FFF;

}  // namespace

uint16_t NicBig16(const std::vector<uint8_t> &frame, size_t at) {
  return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
}

NicFrameHeaders NicParseFrameHeaders(const std::vector<uint8_t> &frame) {
  NicFrameHeaders h;
  size_t at = kEtherType;
  // A frame shorter than 14 bytes returns every field at its default, with ethernet false and l4
  // 0.
  if (frame.size() < at + 2) return h;
  h.ethernet = true;
  if (NicBig16(frame, at) == kNicVlanType && frame.size() >= at + 2 + kTagBytes) {
    h.tagged = true;
    h.tag = NicBig16(frame, at + 2);
    at += kTagBytes;
  }
  h.type = NicBig16(frame, at);
  h.ip = at + 2;
  if (h.type == kNicIpv4Type && frame.size() >= h.ip + kIpv4Minimum) {
    h.ipv4 = true;
    h.protocol = frame[h.ip + kIpv4Protocol];
    // The IHL field counts 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
    h.ip_header = size_t{frame[h.ip] & 0xFu} * 4;
    const uint16_t fragment = NicBig16(frame, h.ip + kIpv4Fragment);
    h.fragment = (fragment & (kMoreFragments | kFragmentOffset)) != 0;
    h.later_fragment = (fragment & kFragmentOffset) != 0;
    h.addresses = h.ip + kIpv4Addresses;
    h.address_bytes = kIpv4AddressBytes;
  } else if (h.type == kNicIpv6Type && frame.size() >= h.ip + kIpv6Header) {
    h.ipv6 = true;
    h.protocol = frame[h.ip + kIpv6Next];
    h.ip_header = kIpv6Header;
    h.addresses = h.ip + kIpv6Addresses;
    h.address_bytes = kIpv6AddressBytes;
  }
  // With neither IP version recognised ip_header stays 0, so l4 equals ip.
  h.l4 = h.ip + h.ip_header;
  return h;
}

}  // namespace sim
