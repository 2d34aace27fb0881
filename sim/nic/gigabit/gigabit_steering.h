// Steering of received frames to receive queues on the simulated server and flash-less gigabit
// controllers ([nicN] gigabit = server or flashless), on each physical function's port; the DMA
// engine (gigabit_dma.h) asks for the queue of every frame its station filter takes that is not
// for a virtual function's pool.
//
// Register map (kept storage; the fields are what the steering reads)
//   0x5CB0 + 4f  ethertype filters (8): bits 15:0 the ethertype, bits 18:16 the queue, bit 26
//                the filter is on, bit 31 a match goes to the queue; the other bits kept
//   0x59E0 + 4k  five-tuple control (8): bits 7:0 the IP protocol number, bit 8 a match goes to
//                the queue in bits 18:16, bit 28 the protocol is not compared
//   0x5A80 + 4k  five-tuple port and priority (8): bits 15:0 the destination port as the frame
//                carries it (its first byte in bits 7:0), bit 17 the port is not compared, bits
//                31:29 the priority
//   0x5AA0 + 4k  five-tuple extension (8): bits 11:0 the largest frame that matches (bytes,
//                without the FCS), bit 12 any size matches, bits 18:13 the TCP flags FIN, SYN,
//                RST, PSH, ACK, URG of which a TCP frame must carry one, bit 19 flags not compared
//   0x5C00 + 4i  redirection table (32): entry 4i + j in byte j of register i, its queue in bits 3:0
//   0x5C80 + 4i  hash key (10): key byte 4i + j in byte j of register i
//   0x5818       multiple receive queues control (declared here where the SR-IOV capability does
//                not declare it): bits 2:0 = 2 turn receive-side scaling on; bit 16 hashes TCP
//                over IPv4 (source and destination address, source and destination port, type
//                1), bit 17 any other IPv4 frame (the two addresses, type 2)
//
// The queue of a frame (IPv4 frames may carry one 802.1Q tag):
//   1. the first ethertype filter that is on with bit 31 and names the frame's ethertype;
//   2. else among the five-tuple filters with bit 8 whose fields match an IPv4 frame (protocol,
//      destination port of TCP, UDP and SCTP, size, TCP flags; a fragment after the first has no
//      ports) the one of highest priority, the lowest number among equals;
//   3. else, with receive-side scaling on, the redirection table's entry (hash & 0x7F);
//   4. else queue 0. A queue the port does not have is queue 0 as well.
// With receive-side scaling on, every IPv4 frame it hashes carries the Toeplitz hash (the key
// above, input in network order) whichever step chose its queue: the advanced and extended
// write-backs hold the hash in dword 1 and its type in dword 0 bits 3:0.
// Counter nicN.rx.steered: frames written to a queue that a filter or the redirection table chose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class NicRegisterFile;

struct GigabitSteering {
  static constexpr uint32_t kEthertypeFilters = 0x5CB0, kTupleControl = 0x59E0, kTuplePort = 0x5A80;
  static constexpr uint32_t kTupleExtension = 0x5AA0, kFilters = 8;
  static constexpr uint32_t kRedirectionTable = 0x5C00, kTableRegisters = 32;
  static constexpr uint32_t kHashKey = 0x5C80, kKeyRegisters = 10;
  static constexpr uint32_t kMultipleQueueControl = 0x5818;
  static constexpr uint32_t kHashTcpIpv4 = 1, kHashIpv4 = 2;  // the write-back's hash types
};

// Where one frame goes on a port, and the hash it carries (type 0: none).
struct GigabitSteer {
  uint32_t queue = 0;
  bool steered = false;  // a filter or the redirection table chose the queue
  uint32_t hash = 0;
  uint32_t type = 0;
};

GigabitSteer GigabitSteerFrame(NicRegisterFile &port, const std::vector<uint8_t> &frame);

// The Toeplitz hash of the input under a 40-byte key (input of at most 36 bytes).
uint32_t GigabitToeplitzHash(const uint8_t key[40], const uint8_t *input, size_t length);

}  // namespace sim
