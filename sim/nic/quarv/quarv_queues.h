// The LAN queues of the simulated 40 GbE controller: each PF's host memory cache (segment table
// and LAN object registers), its transmit and receive queues with their enable, tail and control
// registers, the transmit engine, the wire between the ports and the receive path.
//
// Registers of each PF (q: the PF's queue index, 0 .. [nicN] queues - 1; fn: an HMC function)
//   0xC0200 / 0xC0100 / 0xC0000  SD data high, data low, command (kept); a command with bit 31
//        makes segment (command bits 11:0) of the PF's table {high:low}: low bit 0 valid, bit 1
//        direct (else paged), bits 31:12 with high the backing page's or PD page's address
//   0xC81C0 / 0xC80C0 / 0xC7FC0 + 4 fn   the same for HMC function fn, 0 to 46 (the table of the
//        PF of that number; a function without a PF keeps the registers only)
//   0xC0300, 0xC82C0 + 4 fn   PD invalidate: bits 31:16 a page index; drops the page descriptor
//        the controller holds for it (it reads it from the PD page again when next needed)
//   Every SD command with bit 31 counts nicN.hmc.sd_writes.
//   GL 0xC2008 lan_queues_max (1536); object size codes 0xC2004 7 (transmit), 0xC200C 5
//        (receive), 0xC2010 7, 0xC2018 5; 0xC2014 the FCoE context maximum (4096); read-only
//   0xC6200/0xC6400/0xC6600/0xC6800 + 4 fn  object bases / 512; 0xC6300/0xC6500/0xC6700/0xC6900
//        + 4 fn  object counts (kept)
//   0x100000 + 4q TX enable, 0x120000 + 4q RX enable: bit 0 the request (kept); bit 2 (read-only)
//        follows bit 0 queue_enable_us (100) after it changed. Turning a queue on reads its
//        context (object PF x queues + q of the PF's HMC space) from host memory through the
//        segment table: a context whose segment or page is not valid, or beyond the object count,
//        refuses the enable (bit 2 stays clear, counter nicN.hmc.faults). fault_queue_enable_never:
//        bit 2 never sets; fault_queue_disable_never: once set, bit 2 never clears.
//   0x104000 + 4q TX queue control, 0x38480, 0x3A000 + 4q, 0x1E2000 kept; 0x1E2000 bit 15 loops
//        the port's frames back to itself
//   0x108000 + 4q TX tail, 0x128000 + 4q RX tail (bits 12:0, kept)
// Transmit: tx_latency_us (2) after a tail write of an enabled queue the engine takes the
//   descriptors from its head up to the tail (16 bytes each, the ring from the context: base x
//   128, qlen descriptors). Type 1 (context): bit 4 TSO with the MSS in bits 50-63 (the next frame
//   is cut into MSS-byte payloads behind its headers), switch mode 3 (bits 8-9) sends the next
//   frame to the VSI in bits 50-63 instead of the wire. Type 0 (data): bytes 34-47 of its buffer
//   at quadword 0 join the frame; bit 6 appends the frame check sequence, bit 7 inserts the VLAN
//   tag of bits 48-63, IP type 0x600 fills the IPv4 header checksum and L4 types 0x1000 / 0x3000
//   the TCP / UDP checksum (headers as the frame gives them); bit 4 ends the frame; bit 5 writes
//   type 0xF back into the descriptor. With head write-back (context bit 160) the index of the
//   next descriptor is stored at the context's 64-bit address. Counters nicN.tx.frames, .bytes.
// Wire ([nicN] wire): loopback (frames come back to the port that sent them), ports (function 0
//   and 1 are cabled together) or none; capture = 1 writes nicN-wire.pcap.
// Receive: a frame whose destination address is one of the VSI's MAC filters (the firmware's)
//   goes to RX queue 0 of the port: the descriptor at the queue's head (from the head up to the
//   tail, 16 or 32 bytes as context bit 116 says) gets the frame at its quadword 0 address and
//   quadword 1 = done | end of packet | length << 38 (error bit 0 at bit 19 with fault_rx_crc);
//   context bit 117 strips the frame check sequence. A frame longer than the context's maximum
//   (bits 174-187) or buffer (bits 102-108 x 128), or without a descriptor, is dropped
//   (nicN.rx.dropped); one that no filter takes counts nicN.rx.filtered, as does a tagged frame
//   (0x8100) of a VLAN the VSI's VLAN filters do not hold.
// Time stamps: a frame sent from a queue whose context has bit 90 set latches the transmit
//   stamp; statistics count every frame at the port (quarv_port.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/nic_registers.h"

namespace sim {

enum class QuarvWire { kNone, kLoopback, kPorts };

struct QuarvQueueEngineConfig {
  std::string counter_prefix = "nic0";
  uint32_t queues = 64;  // per PF
  uint64_t queue_enable_ns = 100000;
  uint64_t tx_latency_ns = 2000;
  QuarvWire wire = QuarvWire::kNone;
  bool enable_never = false;
  bool disable_never = false;
  bool rx_crc_fault = false;
  std::string capture_path;  // empty: no capture
  // Whether PF pf's VSI takes frames for this destination address (the firmware's filters).
  std::function<bool(unsigned pf, uint64_t address)> accepts;
  // Whether PF pf's VSI takes tagged frames of this VLAN (the firmware's VLAN filters).
  std::function<bool(unsigned pf, uint16_t vlan)> accepts_vlan;
  // Each frame that leaves port pf (bytes without the frame check sequence; stamp: its queue's
  // context asks for a transmit time stamp), and each frame that arrives at port pf.
  std::function<void(unsigned pf, size_t bytes, bool stamp)> on_transmit;
  std::function<void(unsigned pf, size_t bytes, bool crc_error)> on_receive;
};

class QuarvQueueEngine {
 public:
  static constexpr uint32_t kLanQueuesMax = 1536, kFcoeContextsMax = 4096;
  static constexpr uint32_t kTxSizeCode = 7, kRxSizeCode = 5, kFcoeContextSizeCode = 7, kFcoeFilterSizeCode = 5;

  QuarvQueueEngine(Machine &machine, const QuarvQueueEngineConfig &config);
  ~QuarvQueueEngine();
  QuarvQueueEngine(const QuarvQueueEngine &) = delete;
  QuarvQueueEngine &operator=(const QuarvQueueEngine &) = delete;

  bool AttachPf(NicRegisterFile &file, unsigned pf);
  // Power-on or a reset of the function: queues off, tables empty.
  void ResetPf(unsigned pf);
  void Reset();
  // Whether the HMC address fpm of PF pf is backed: a valid segment, and a valid page descriptor
  // when the segment is paged (the protocol engine's objects live in the same table).
  bool Backed(unsigned pf, uint64_t fpm);

 private:
  struct Queue {
    NicRegister *enable = nullptr;
    uint32_t tail = 0, head = 0;
    bool up = false;
    uint64_t change_due = Clock::kNever;  // when bit 2 follows bit 0
    uint64_t tx_due = Clock::kNever;
    // The context as read at enable.
    uint64_t ring = 0, head_wb = 0;
    uint32_t count = 0, buffer = 0, max_frame = 0;
    bool head_wb_on = false, wide = false, strip = false, stamp = false;
  };
  struct Pf;
  struct Frame;

  bool ReadContext(Pf &pf, bool tx, uint32_t q, std::vector<uint8_t> *context);
  bool Translate(Pf &pf, uint64_t fpm, uint64_t *pa);
  void OnEnableWrite(Pf &pf, bool tx, uint32_t q);
  void Settle(Pf &pf, bool tx, uint32_t q);
  void Transmit(Pf &pf, uint32_t q);
  void Send(Pf &pf, Frame &frame);
  void Receive(unsigned to, const std::vector<uint8_t> &frame, bool has_fcs);
  void Capture(const std::vector<uint8_t> &frame);
  void OnClock(uint64_t now);
  void Reschedule();

  Machine &machine_;
  QuarvQueueEngineConfig config_;
  std::vector<std::unique_ptr<Pf>> pfs_;
  int listener_ = 0;
  FILE *capture_ = nullptr;
  std::string tx_frames_, tx_bytes_, rx_frames_, rx_dropped_, rx_filtered_, hmc_faults_, sd_writes_, dma_faults_;
};

}  // namespace sim
