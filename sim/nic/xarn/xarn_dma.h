// The DMA engine of the simulated 10 GbE controllers ([nicN] xarn, every family): the transmit and
// receive rings in host memory, the frames they carry, where the frames go and the counts the MAC
// keeps of them. Each port (PCI function) has its own queues.
//
// Queue registers (kept, 0 at power-on and device reset; offsets are bytes):
//   receive queue q (xvam 64, the others 128): block 0x01000 + 0x40 q for q < 64, 0x0C000 + 0x40 q
//   from 64 on; transmit queue q (xvam 32, the others 128): block 0x06000 + 0x40 q.
//     +0x00, +0x04  ring bus address low, high
//     +0x08         ring length in bytes (descriptors = length / 16)
//     +0x10         head: the engine moves it past each descriptor it is done with
//     +0x14         (receive) SRRCTL: bits 4:0 buffer size in KB (0: 2 KB), bits 27:25 descriptor
//                   format (0 legacy, else advanced one-buffer); queues 0-15 show it again at
//                   0x02100 + 4 q
//     +0x18         tail; a transmit tail write starts the engine on that queue
//     +0x28         descriptor control, the MAC's RXDCTL/TXDCTL (xarn_mac.h): bit 25 enables
//     +0x38, +0x3C  (transmit) head write-back address low, high: bit 0 of the low word enables it;
//                   the engine then stores the head (32 bits) at the address with bits 1:0 cleared
//   0x04A80 DMATXCTL (not xvam) bit 0 transmit enable; a write that sets it starts every queue
//   0x04268 MHADD, 0x04900 (xvam 0x07F40) arbitration control, 0x0CD00, 0x0F000 + 4 q (q < 64,
//   not xvam) VMOLR   kept, not acted on
//
// Transmit, while the queue is enabled, its length set and (not xvam) DMATXCTL bit 0 set: the
// engine fetches descriptors from head to tail through host memory. Dword 2 & 0x20F00000 names the
// kind: 0x20200000 a context descriptor (no data; it belongs to the next data descriptor),
// 0x20300000 an advanced data descriptor, anything else legacy; data and legacy descriptors carry
// dwords 0-1 the buffer address and dword 2 bits 15:0 the length, gathered until the one with end
// of packet (dword 2 bit 24); then the frame goes out (a frame over 16384 bytes is dropped). After
// each descriptor the head moves on; with the head write-back enabled the head is stored in host
// memory, otherwise a descriptor with report status (dword 2 bit 27) gets the done bit (dword 3
// bit 0).
// Where a frame goes: with HLREG0 (0x04240) bit 15 back to the same port's receiver; else, with
// [nicN] link_peer = M, to the same port of [nicM] while LINKS (xarn_link.h) shows the link up on
// both ends; else it is lost. Frames carry no frame check sequence in host memory; the octet
// counts add its 4 bytes.
//
// Receive, while RXCTRL (0x03000) bit 0 is set: the filter takes broadcast frames with FCTRL
// (0x05080) bit 10, multicast with bit 8, unicast with bit 9, and frames for any receive address
// whose valid bit (high word bit 31) is set (xvam 16 at 0x05400, the others 128 at 0x0A200). The
// frame goes to the first enabled receive queue with enough free descriptors from head to tail, one
// SRRCTL-sized buffer each, the last with end of packet. Written back: legacy dword 2 bits 15:0
// length, dword 3 status (bit 0 done, 1 end of packet) and error byte (bits 15:8, 0x01 CRC);
// advanced dword 0-1 zero, dword 2 status and errors (bit 0 done, 1 end of packet, bit 24 CRC),
// dword 3 bits 15:0 length. A frame without room is dropped (counted in 0x03FA0 and
// nicN.rx.dropped).
// With pools on (the virtual functions' queues, not xvam) xarn_pools.h decides which queues may
// send, which queue a frame lands in, and counts each pool's frames. With RSS selected in MRQC
// (xarn_rss.h) only the queue the frame's hash names may take it.
// On xvbe the Steerix table (xarn_steerix.h) may send a TCP or UDP frame to one queue only.
//
// Statistics (the MAC's read-to-clear registers): 0x04000 CRC errors, 0x04074 good frames received,
// 0x04080 good frames sent, 0x04088/0x0408C good octets received, 0x04090/0x04094 good octets sent,
// 0x040D0 frames received, 0x040D4 frames sent, and the rest that xarn_traffic_counters.h lists.
// xvam with [nicN] revision_id 0 keeps its descriptors complemented (all 128 bits inverted) in host
// memory: the engine complements each descriptor it fetches before using it and each it writes
// back. Each fetched descriptor is also copied to the descriptor caches (xarn_packet_buffer.h).
// Time: each descriptor fetch or write-back takes 200 ns of virtual time, a frame on the wire
// 0.8 ns a byte (10 Gb/s). DMA needs bus mastering (PCI command bit 2) and host RAM; without
// either the engine stops for that ring.
//
// Keys of [nicN]: link_peer (none, or the number M of another controller), fault_rx_crc (n: every
// n-th frame the filter takes has the CRC error and counts in 0x04000), fault_tx_hang (1: the
// engine fetches nothing, the head stays).
// Counters: nicN.tx.packets, nicN.tx.bytes (frames and bytes sent), nicN.rx.packets (frames
// written to a ring), nicN.rx.dropped, nicN.dma.descriptors (descriptors fetched).
#pragma once

#include <cstdint>

namespace sim {

struct XarnDma {
  static constexpr uint32_t kRxBlock = 0x01000, kRxHighBlock = 0x0C000, kTxBlock = 0x06000, kStride = 0x40;
  static constexpr uint32_t kLowRxQueues = 64;
  static constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kHead = 0x10, kSrrctl = 0x14;
  static constexpr uint32_t kTail = 0x18, kControl = 0x28, kWriteBackLow = 0x38, kWriteBackHigh = 0x3C;
  static constexpr uint32_t kSrrctlLegacy = 0x02100, kSrrctlLegacyQueues = 16;
  static constexpr uint32_t kDmaTxControl = 0x04A80, kMhadd = 0x04268, kArbitration = 0x04900,
                            kArbitrationXvam = 0x07F40, kDcbTransmit = 0x0CD00, kVmolr = 0x0F000;
  static constexpr uint32_t kVmolrQueues = 64;
  static constexpr uint32_t kQueueEnable = 1u << 25;
  static constexpr uint32_t kDescriptorBytes = 16;
  static constexpr uint64_t kDescriptorNs = 200;
  // 0.8 ns a byte: four fifths of a nanosecond.
  static constexpr uint64_t kWireNsPerFiveBytes = 4;
};

}  // namespace sim
