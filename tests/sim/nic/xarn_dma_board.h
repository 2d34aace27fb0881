// The 10 GbE DMA engine's test board: one or two controllers, each port's queue 0 rings in host
// memory with 2 KB buffers, both units on and receive address 0 set, frames sent through the
// transmit ring and read back from the receive ring.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/nic/xarn/xarn_dma.h"
#include "tests/sim/nic/nic_dma_rings.h"
#include "tests/sim/nic/nic_test_board.h"

namespace xarn_dma_test {

using nic_test::Address;
using nic_test::Descriptor;
using nic_test::Frame;
using nic_test::kBufferBytes;
using nic_test::kDescriptors;
using nic_test::kEndOfPacket;
using nic_test::kReportStatus;
using sim::XarnDma;

inline constexpr uint32_t kRxctrl = 0x3000, kHlreg0 = 0x4240, kFctrl = 0x5080, kTxdctl = 0x6028, kRxdctl = 0x1028;
inline constexpr uint32_t kRal0 = 0xA200, kRah0 = 0xA204, kAddressValid = 0x80000000u, kQueueEnable = 1u << 25;
inline constexpr uint32_t kLoopback = 1u << 15, kBroadcastAccept = 1u << 10, kUnicastPromiscuous = 1u << 9;
inline constexpr uint32_t kAdvancedData = 0x20300000;
inline constexpr uint32_t kCrcErrors = 0x4000, kMissed = 0x3FA0, kGoodReceived = 0x4074, kGoodSent = 0x4080;
inline constexpr uint32_t kOctetsReceived = 0x4088, kOctetsSent = 0x4090, kTotalReceived = 0x40D0, kTotalSent = 0x40D4;
inline constexpr uint64_t kSecondNs = 1000000000;

inline const std::vector<uint8_t> kStation = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// nic0 and, with lines for it, nic1 (device 1): each port's queue 0 rings of kDescriptors with
// 2 KB buffers in host memory, both units on, receive address 0 = kStation; the engine's DMA
// transmit enable is on unless the test says otherwise.
class DmaBoard : public nic_test::NicBoard {
 public:
  explicit DmaBoard(const std::string &nic0_lines, const std::string &nic1_lines = "", bool dma_enable = true)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + nic0_lines +
                 (nic1_lines.empty() ? "" : "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\n" + nic1_lines)) {
    if (!ok) return;
    for (uint32_t port = 0; port < (nic1_lines.empty() ? 1u : 2u); ++port) {
      Rings &r = rings[port];
      r.Allocate(board.firmware().pool());
      Program(port, XarnDma::kTxBlock, Address(r.tx));
      Program(port, XarnDma::kRxBlock, Address(r.rx));
      Write(port, XarnDma::kRxBlock + XarnDma::kSrrctl, kBufferBytes / 1024);
      Write(port, XarnDma::kRxBlock + XarnDma::kTail, kDescriptors - 1);
      Write(port, kRal0, 0x33221102u);
      Write(port, kRah0, kAddressValid | 0x5544);
      Write(port, kTxdctl, kQueueEnable);
      Write(port, kRxdctl, kQueueEnable);
      Write(port, kRxctrl, 1);
      if (dma_enable) Write(port, XarnDma::kDmaTxControl, 1);
    }
  }
  using Rings = nic_test::DmaRings;
  sim::NicRegisterFile &Port(uint32_t port) { return Registers(1, static_cast<uint8_t>(port), 0); }
  uint32_t Read(uint32_t port, uint32_t offset) { return Port(port).Read(offset); }
  void Write(uint32_t port, uint32_t offset, uint32_t value) { Port(port).Write(offset, value); }
  void Program(uint32_t port, uint32_t block, uint64_t ring) {
    Write(port, block + XarnDma::kBaseLow, static_cast<uint32_t>(ring));
    Write(port, block + XarnDma::kBaseHigh, static_cast<uint32_t>(ring >> 32));
    Write(port, block + XarnDma::kLength, kDescriptors * 16);
  }
  // Puts a descriptor that carries no data (a context descriptor) before the next frame.
  void Put(uint32_t port, const Descriptor &d) {
    rings[port].tx[next_[port]] = d;
    next_[port] = (next_[port] + 1) % kDescriptors;
  }
  // Puts the frame into the next transmit descriptors, `pieces` of them, and moves the tail;
  // `options` is each descriptor's dword 3.
  void Send(uint32_t port, const std::vector<uint8_t> &frame, uint32_t command = kReportStatus, uint32_t pieces = 1,
            uint32_t options = 0) {
    rings[port].Put(&next_[port], frame, command, pieces, options);
    Write(port, XarnDma::kTxBlock + XarnDma::kTail, next_[port]);
  }
  std::vector<uint8_t> Received(uint32_t port, uint32_t i, bool advanced = false) {
    const uint32_t length = (advanced ? rings[port].rx[i].d[3] : rings[port].rx[i].d[2]) & 0xFFFF;
    return std::vector<uint8_t>(rings[port].RxBuffer(i), rings[port].RxBuffer(i) + length);
  }
  uint64_t Now() { return board.machine().clock().NowNs(); }

  Rings rings[2];

 private:
  uint32_t next_[2] = {};
};

}  // namespace xarn_dma_test
