// The Steerix flow-steering table of the simulated second-generation 10 GbE controllers ([nicN]
// xarn = xvbe): a filter table per port that sends received IPv4 TCP and UDP frames of a known
// flow to a chosen receive queue. The DMA engine (xarn_dma.h) asks it, per candidate queue,
// whether a frame may land there.
//
// Registers (offsets are bytes; 0 at power-on and device reset):
//   0x0EE00 control      bits 1:0 the table's allocation, bit 4 perfect-match mode (else signature
//                        mode), bits 20:16 the flex word's place in the frame in 16-bit words, the
//                        other bits kept; bit 3 (read-only) initialisation done: any write clears
//                        the table and the bit, which sets kInitNs later
//   0x0EE18, 0x0EE1C     first (source) and second (destination) IPv4 address of the filter being
//                        added, the frame's four address bytes read low byte first
//   0x0EE20              ports: first (source) port bits 15:0, second (destination) bits 31:16
//   0x0EE24              VLAN tag control bits 15:0, flex word bits 31:16 (the frame's two bytes
//                        read low byte first)
//   0x0EE28              hash word of the command: perfect mode soft identifier << 16 | bucket
//                        hash (13 bits), signature mode signature << 16 | bucket hash (15 bits each)
//   0x0EE2C command      bits 1:0 the command: 1 add, 2 remove, 3 look-up; a written command is
//                        carried out at once and the bits clear kCommandNs later; bit 2
//                        (read-only) set by a look-up that found the hash word's filter, cleared
//                        by the next command; bits 7:5 flow type, bit 9 drop, bits 23:16 queue,
//                        bits 31:24 pool of an add; a write with bit 8 set empties the table;
//                        the other bits kept
//   0x0EE38, 0x0EE3C, 0x0EE40   kept; 0x0EE3C and 0x0EE40 are the second and first address masks
//                        (a set bit leaves that bit out of the match)
//   0x0EE44              port masks: each half the bit-reversed complement of the port's mask
//                        (first port low); 0x0EE48 kept alike
//   0x0EE4C              (read-only) filters stored
//   0x0EE50, 0x0EE54     (read to clear) adds and removes carried out; 0x0EE58, 0x0EE5C read 0
//   0x0EE68, 0x0EE6C     bucket-hash and signature-hash keys, kept
//   0x0EE70 field mask   bit 0 VLAN identifier, bit 1 VLAN priority, bit 2 pool, bit 3 ports and
//                        flow type beyond IPv4/IPv6, bit 4 flex word left out of the match
// An add stores the filter under its hash word (a second add under the same word replaces it):
// in perfect mode with the addresses, ports, VLAN and flex registers, in signature mode the hash
// word alone with the flow type. Flow types: 1 UDP, 2 TCP, 3 SCTP, 0 other IP, +4 for IPv6.
// Receive, once initialisation is done and the table holds filters: a frame of IPv4 TCP (flow 2)
// or UDP (flow 1), with or without one VLAN tag, is hashed as the hardware's flow input (eleven
// 32-bit words: pool | flow type << 8 | byte-swapped VLAN << 16; the destination address; three
// zero words; the source address; three zero words; the ports in network order, source first;
// the flex word with a zero bucket field). Perfect mode masks the input by the mask registers,
// computes its bucket hash with the bucket key and takes the first stored filter of that bucket
// whose fields match under the masks; signature mode hashes the unmasked input (VLAN and pool
// left out as the field mask says) with both keys and takes the filter stored under that word. A
// taken frame goes only to its filter's queue (nowhere with the drop bit); a frame no filter takes
// goes where it would go without the table.
//
// Keys of [nicN]: fault_steerix_busy (1: command bits 1:0 never clear and no command is carried
// out), fault_steerix_init_stuck (1: control bit 3 never sets).
// Counter: nicN.steerix.filters (filters stored now, every port).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class NicRegisterFile;

struct XarnSteerix {
  static constexpr uint32_t kControl = 0x0EE00, kFirstAddress = 0x0EE18, kSecondAddress = 0x0EE1C;
  static constexpr uint32_t kPorts = 0x0EE20, kVlanFlex = 0x0EE24, kHash = 0x0EE28, kCommand = 0x0EE2C;
  static constexpr uint32_t kTableWord = 0x0EE38, kSecondAddressMask = 0x0EE3C, kFirstAddressMask = 0x0EE40;
  static constexpr uint32_t kPortMask = 0x0EE44, kPortMask2 = 0x0EE48, kStored = 0x0EE4C;
  static constexpr uint32_t kAdds = 0x0EE50, kRemoves = 0x0EE54, kCountWords = 0x0EE58;
  static constexpr uint32_t kBucketKey = 0x0EE68, kSignatureKey = 0x0EE6C, kFieldMask = 0x0EE70;
  static constexpr uint64_t kInitNs = 1000000, kCommandNs = 1000;

  // Whether receive queue `queue` of the port may take `frame`: false when the table steers the
  // frame to another queue or drops it.
  static bool Takes(NicRegisterFile &file, const std::vector<uint8_t> &frame, uint32_t queue);
  // The two hashes as the hardware computes them over an eleven-word flow input.
  static uint32_t SignatureHash(const uint32_t (&input)[11], uint32_t bucket_key, uint32_t signature_key);
  static uint32_t BucketHash(const uint32_t (&input)[11], uint32_t bucket_key);
};

}  // namespace sim
