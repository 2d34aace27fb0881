// The offloads of the simulated gigabit controllers' DMA engine (gigabit_dma.h): checksum
// insertion and segmentation on transmit through context descriptors, VLAN tags inserted,
// stripped and filtered, and received IP and TCP/UDP checksums checked. Every personality but
// first_gen and none.
//
// Registers (each port's own):
//   0x5000 RXCSUM   bit 8 checks the IPv4 header checksum of received frames, bit 9 the TCP and
//                   UDP checksums over IPv4, bit 10 those over IPv6; bit 11 kept (the SCTP CRC is
//                   not checked); the other bits kept. 0 at power-on. Another block of the
//                   personality may declare it first: its value is used then.
//   0x0000 CTRL     bit 30 VLAN mode: a received frame tagged 0x8100 loses its tag into the
//                   descriptor, and a transmit descriptor with command bit 0x40 (dword 2 bit 30)
//                   gets dword 3 bits 31:16 inserted as a tag after the source address
//   0x0100 RCTL     bit 18 VLAN filter: a tagged frame passes only when bit (id & 31) of the VLAN
//                   table word 0x5600 + 4 (id >> 5) is set; untagged frames always pass
//
// Transmit. The engine keeps each queue's last context descriptor and applies it to the data
// descriptors of a packet (the first one's command and options count):
//   extended context (dword 2 & 0x20F00000 = 0x20000000): dword 0 IP checksum start 7:0, offset
//     15:8, end 31:16; dword 1 the TCP/UDP checksum start 7:0, offset 15:8, end 31:16 (0: the
//     frame's end); dword 2 bit 24 TCP (else UDP), bit 25 IPv4; dword 3 header length 15:8,
//     segment size 31:16. Its data descriptors (0x20100000): segmentation command bit 0x04
//     (dword 2 bit 26).
//   advanced context (0x20200000): dword 0 IP header length 8:0, MAC header length 15:9; dword 2
//     bit 10 IPv4, bits 12:11 L4 type (0 UDP, 1 TCP, 2 SCTP); dword 3 L4 header length 15:8,
//     segment size 31:16. Its data descriptors (0x20300000): segmentation command bit 0x80
//     (dword 2 bit 31).
//   Data options (dword 3): bit 8 insert the IP header checksum, bit 9 the TCP/UDP checksum. The
//   model computes the pseudo-header itself: what software left in a checksum field does not count.
//   Segmentation cuts the payload after the header length into segment-size pieces, each sent
//   with a copy of the headers: IPv4 total length and identification (+1 a segment), TCP sequence
//   number (+ the bytes before it), FIN and PSH kept on the last segment only, UDP length. A
//   segment size or header length of 0, or a header length not shorter than the packet, sends
//   nothing (counter nicN.tx.segment_errors). Legacy descriptors carry no offloads but the tag.
//
// Receive write-back (legacy dword 3, extended and advanced dword 2): status bit 3 a tag was
// stripped (the tag in dword 3 bits 31:16), bit 5 TCP/UDP checksum checked, bit 6 IP checksum
// checked; errors: TCP/UDP checksum wrong legacy error bit 0x20 (dword 3 bit 13), extended and
// advanced bit 29; IP checksum wrong 0x40 (bit 14), bit 30.
//
// Keys of [nicN]: fault_tx_checksum_skip (1: the engine inserts no checksums, the segments keep
// the fields software left). Counters: nicN.tx.segments (frames segmentation made),
// nicN.tx.segment_errors, nicN.rx.vlan_dropped (tagged frames the VLAN filter refused).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;
class NicRegisterFile;

struct GigabitOffloads {
  static constexpr uint32_t kRxcsum = 0x5000, kVlanTable = 0x5600;
  static constexpr uint32_t kRxcsumIp = 1u << 8, kRxcsumL4 = 1u << 9, kRxcsumIpv6L4 = 1u << 10;
  static constexpr uint32_t kCtrlVlanMode = 1u << 30, kRctlVlanFilter = 1u << 18;
  static constexpr uint32_t kStatusVlan = 0x08, kStatusL4Checked = 0x20, kStatusIpChecked = 0x40;
};

// What the receive side made of one frame.
struct GigabitReceiveOffload {
  bool drop = false;       // the VLAN filter refused it
  uint32_t status = 0;     // GigabitOffloads::kStatus* bits
  bool l4_error = false, ip_error = false;
  uint16_t tag = 0;        // the stripped tag (with kStatusVlan)
};

// Applies the receive offloads of the port whose registers are `file` to `frame` (the tag
// stripped in place).
GigabitReceiveOffload GigabitOffloadReceive(NicRegisterFile &file, std::vector<uint8_t> &frame);

// The frames one packet leaves as: `context` is the queue's last context descriptor (all zero
// when none came), `data` the packet's first data or legacy descriptor.
std::vector<std::vector<uint8_t>> GigabitOffloadTransmit(Machine &machine, unsigned number, NicRegisterFile &file,
                                                         const uint32_t *context, const uint32_t *data,
                                                         std::vector<uint8_t> frame);

}  // namespace sim
