// VLAN tags and received checksums in the simulated 10 GbE controllers' DMA engine (xarn_dma.h),
// every family, and the receive-mode registers the offload switch programs.
//
// Registers (each port's own; a register another block of the personality declares first is
// left to it and its value is used):
//   0x05000 RXCSUM    bit 8 checks the IPv4 header checksum of received frames, bit 9 their TCP
//                     and UDP checksums over IPv4 and IPv6; the other bits kept. 0 at power-on.
//   0x05088 VLNCTRL   bits 15:0 the VLAN ethertype (0x8100 at power-on); bit 30 VLAN filter:
//                     a frame tagged with that ethertype passes only while bit (id & 31) of the
//                     VLAN table word 0x0A000 + 4 (id >> 5) is set (untagged frames always pass);
//                     xvam: bit 31 strips the tag of every received tagged frame. Other bits kept.
//   RXDCTL (the MAC's, 0x01028 + 64q, 0x0D028 + 64(q - 64)), not xvam: bit 30 strips the tag of
//                     the tagged frames that land in queue q.
//   kept, 0 at power-on: 0x00900, 0x12000, 0x05480 + 4p (p < 16), and where no other
//                     block keeps them 0x02F00, 0x0581C, 0x05818, 0x051E0, 0x051E4; not xvam
//                     0x0EA00 + 4p (16 <= p < 64).
//
// Receive write-back of the frame's last descriptor: a stripped tag sets status bit 3 and its
// tag control word goes to dword 3 bits 31:16 (both formats). A checked IP header checksum sets
// status bit 6, a checked TCP/UDP checksum bit 5; a wrong one sets error bit 31 (IP) or 30
// (TCP/UDP) of dword 2 (advanced), error byte bits 7 and 6 (legacy, dword 3 bits 15 and 14).
// Transmit: a legacy or advanced data descriptor with command bit 30 (dword 2) on the packet's
// first descriptor inserts an 0x8100 tag after the source address: legacy with dword 3 bits
// 31:16, advanced with bits 31:16 of dword 0 of the queue's last context descriptor.
//
// Keys of [nicN]: fault_rx_checksum_bad (n: every n-th frame whose checksums are checked reads
// with both checksums wrong). Counters: nicN.rx.vlan_dropped (tagged frames the filter refused),
// nicN.tx.vlan_inserted.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;
class NicRegisterFile;

struct XarnVlanChecksum {
  static constexpr uint32_t kRxcsum = 0x05000, kVlnctrl = 0x05088, kVlanTable = 0x0A000;
  static constexpr uint32_t kRxcsumIp = 1u << 8, kRxcsumL4 = 1u << 9;
  static constexpr uint32_t kVlanFilter = 1u << 30, kVlanStripXvam = 1u << 31, kRxdctlStrip = 1u << 30;
  static constexpr uint32_t kEtherTypeMask = 0xFFFF, kDefaultEtherType = 0x8100;
  static constexpr uint32_t kInsertTag = 1u << 30;
  static constexpr uint32_t kStatusVlan = 1u << 3, kStatusL4Checked = 1u << 5, kStatusIpChecked = 1u << 6;
  static constexpr uint32_t kAdvancedL4Error = 1u << 30, kAdvancedIpError = 1u << 31;
  static constexpr uint32_t kLegacyL4Error = 0x40u << 8, kLegacyIpError = 0x80u << 8;
};

// What the receiver made of one frame, for its last descriptor.
struct XarnReceiveMarks {
  uint32_t status = 0;  // XarnVlanChecksum::kStatus* bits
  bool ip_error = false, l4_error = false;
  uint16_t tag = 0;  // the stripped tag control word (with kStatusVlan)
};

// Whether the VLAN filter of controller `number`'s port (registers `file`) refuses `frame`
// (counted in nicN.rx.vlan_dropped).
bool XarnVlanFiltered(Machine &machine, unsigned number, const NicRegisterFile &file, const std::vector<uint8_t> &frame);
// The tag stripped from `frame` in place when the port strips on queue `queue`, and the
// checksums checked as RXCSUM asks.
XarnReceiveMarks XarnReceiveOffloads(Machine &machine, unsigned number, const NicRegisterFile &file, bool xvam,
                                     uint32_t queue, std::vector<uint8_t> &frame);
// Writes `marks` into the last receive descriptor of a frame (`advanced`: the advanced format).
void XarnMarkReceived(const XarnReceiveMarks &marks, bool advanced, uint32_t (&descriptor)[4]);
// The tag a packet leaves with: `context` the queue's last context descriptor, `first` the
// packet's first data or legacy descriptor.
void XarnInsertTag(Machine &machine, unsigned number, const uint32_t *context, const uint32_t *first,
                   std::vector<uint8_t> &frame);

}  // namespace sim
