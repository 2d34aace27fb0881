// The DMA engine of the simulated gigabit controllers (every personality): the transmit and
// receive rings in host memory, the frames they carry and the counts the MAC keeps of them.
//
// Queue blocks of a port (offsets of the current layout): receive queue n at 0x2800 + 0x100 n for
// n <= 3 and 0xC000 + 0x40 n above (n 4-7, server and flashless only); transmit queue n at
// 0x3800 + 0x100 n and 0xE000 + 0x40 n the same way. first_gen decodes its own: receive queue 0
// at 0x0110, transmit queue 0 at 0x0420, with the same offsets inside the block:
//   0x00 base low, 0x04 base high   the ring's bus address (kept)
//   0x08 length                     ring bytes (kept; descriptors = length / 16)
//   0x0C SRRCTL (receive; server, flashless) bits 6:0 buffer size in KB (0: RCTL's), bits 27:25
//        descriptor type (0 legacy, else the advanced one-buffer format)
//   0x10 head                       kept; the engine moves it past each descriptor it is done with
//   0x18 tail                       kept; a transmit tail write starts the engine
//   0x28 descriptor control         kept; on server and flashless bit 25 enables the queue (every
//                                   other personality works every queue whose length is set)
//   0x38, 0x3C (transmit) head write-back address low/high: bit 0 of the low word enables it,
//        the engine then stores the head (32 bits) at the address with bits 1:0 cleared
// Where another block of the personality already declares a queue register (descriptor control
// on pcie and server) the engine keeps its value there.
//
// Transmit: on a tail write while TCTL (0x0400) bit 1 is set and the queue works, the engine
// fetches descriptors from head to tail. Dword 2 & 0x20F00000 names the kind: 0x20000000 and
// 0x20200000 are context descriptors (no data), 0x20100000 and 0x20300000 data descriptors of the
// extended and advanced formats, anything else legacy; data and legacy descriptors carry dwords
// 0-1 buffer address and dword 2 bits 15:0 length, their buffers gathered until the one with end
// of packet (dword 2 bit 24); then the frame goes out. A descriptor with report status (dword 2
// bit 27) gets the done bit (dword 3 bit 0). The head moves past every descriptor fetched and,
// when enabled, is written to the head write-back word.
// Where a frame goes: back to the port's own receiver when the port loops it (the loopback
// levels of gigabit_phy.h, the closest first), else onto the cable: with [nicN] wire = nicM,
// function 0 of the two controllers share one cable, and a frame leaves only while the MAC link
// (STATUS bit 1 as gigabit_phy.h has it) is up on both ends; without a wire it is lost.
//
// Receive, while RCTL (0x0100) bit 1 is set: the station filter takes broadcast frames with RCTL
// bit 15, multicast with bit 4, unicast with bit 3, and any frame whose destination is a receive
// address marked valid (RAH bit 31; server 32 entries); the multicast table is not consulted.
// Frames land in receive queue 0 (server and flashless: the queue gigabit_steering.h chooses,
// which also puts the receive-side-scaling hash into the write-back) from head onwards while
// head != tail: each descriptor takes at
// most the buffer size (SRRCTL's, else RCTL bits 17:16 with bit 25: 2048, 1024, 512, 256 or
// 16384, 8192, 4096), the last one gets end of packet. Written back: legacy dword 2 bits 15:0
// length, dword 3 status (bit 0 done, 1 end of packet) and error byte (bits 15:8, 0x01 CRC);
// extended (RFCTL 0x5008 bit 15 on the layouts with it) and advanced: dword 2 status and errors
// (bit 0 done, 1 end of packet, bit 24 CRC), dword 3 bits 15:0 length. A frame that finds too few
// descriptors is dropped and counted in 0x4010.
//
// Offloads (checksums, segmentation, VLAN tags) on both paths: gigabit_offloads.h.
//
// Each frame the filter takes, and each descriptor the engine fetches, is also handed to the
// packet buffer and descriptor caches (gigabit_packet_buffer.h).
// Each frame the filter takes and each frame a port sends is shown to the time unit
// (gigabit_timesync.h); each frame sent, to the security engines (gigabit_security.h).
//
// Statistics (the MAC's read-to-clear registers): 0x4000 CRC errors, 0x4010 missed frames, 0x4074
// good frames received, 0x4080 good frames sent, 0x4088/0x408C good octets received, 0x4090/0x4094
// good octets sent (64-bit, the frame with its 4-byte FCS), 0x40D0 frames received, 0x40D4 frames
// sent, 0x40C0/0x40C4 and 0x40C8/0x40CC total octets received (errored frames too) and sent;
// good frames by kind, 0x4078/0x407C broadcast/multicast received, 0x40F4/0x40F0 sent; and by
// length with the FCS in six bins (64, 65-127, 128-255, 256-511, 512-1023, 1024 and up):
// received 0x405C-0x4070, sent 0x40D8-0x40EC. DMA needs bus mastering (PCI command bit 2) and host RAM; without either the engine
// stops for that ring.
//
// Virtual functions (server): VF n has receive and transmit queues 0 and 1 in its own register
// file, at the same offsets, worked only with bit 25 of their descriptor control. A VF's tail
// write sends while the PF's TCTL bit 1 and its bit n in VFTE (PF 0x0C90) are set; its frames
// leave as the PF's do (the PF's counts see them). A frame the PF's filter takes whose
// destination is a valid receive-address entry with pool bit 18 + n (RAH, the lowest one set)
// lands in VF n's receive queue 0 while its bit n in VFRE (PF 0x0C8C) is set; the PF's counts
// see it too. Each VF counts in its own file (read-only, wrapping at 32 bits): 0x0F10 good
// frames received, 0x0F18 their octets, 0x0F14 frames sent, 0x0F34 their octets, 0x0F3C
// multicast frames received (octets with the FCS).
//
// Keys of [nicN]: wire (none, or nicM), fault_tx_stall (1: the engine fetches nothing, the head
// stays), fault_rx_crc_every (n: every n-th frame the filter takes has the CRC error bit and
// counts in 0x4000). On pci, fault_tx_fifo_busy (gigabit_pci.h) makes queue 0's tail read one
// past its head.
// Counters: nicN.tx.frames (frames sent), nicN.rx.frames (frames written to a ring),
// nicN.rx.dropped (frames taken by the filter that found no descriptor or a stopped receiver),
// nicN.dma.bytes (frame bytes moved between host memory and the controller), nicN.rx.steered
// (gigabit_steering.h).
#pragma once

#include <cstdint>

namespace sim {

struct GigabitDma {
  static constexpr uint32_t kRxBlock = 0x2800, kTxBlock = 0x3800, kBlockStride = 0x100;
  static constexpr uint32_t kRxHighBlock = 0xC000, kTxHighBlock = 0xE000, kHighStride = 0x40;
  static constexpr uint32_t kFirstGenRxBlock = 0x0110, kFirstGenTxBlock = 0x0420;
  static constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kSrrctl = 0x0C;
  static constexpr uint32_t kHead = 0x10, kTail = 0x18, kControl = 0x28;
  static constexpr uint32_t kWriteBackLow = 0x38, kWriteBackHigh = 0x3C;
  static constexpr uint32_t kQueueEnable = 1u << 25;
  static constexpr uint32_t kDescriptorBytes = 16;
  static constexpr uint32_t kVfQueues = 2;
  static constexpr uint32_t kVfReceiveEnables = 0x0C8C, kVfTransmitEnables = 0x0C90;
  static constexpr uint32_t kPoolMask = 0x03FC0000, kPoolShift = 18;
  static constexpr uint32_t kVfReceivedPackets = 0x0F10, kVfSentPackets = 0x0F14, kVfReceivedOctets = 0x0F18,
                            kVfSentOctets = 0x0F34, kVfMulticastReceived = 0x0F3C;
};

}  // namespace sim
