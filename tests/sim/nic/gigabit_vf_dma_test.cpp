// The simulated DMA engine and a server part's virtual function: the VF's own rings, the PF's
// VFTE and VFRE gates, the pool of a receive address that sends a frame to the VF, and the VF's
// own counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_dma.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitDma;

constexpr uint32_t kRctl = 0x0100, kTctl = 0x0400, kEnable = 0x2, kUnicastPromiscuous = 0x8, kMacLoopback = 0x40;
constexpr uint32_t kRal1 = 0x5408, kRah1 = 0x540C, kRal2 = 0x5410, kRah2 = 0x5414, kAddressValid = 0x80000000u;
constexpr uint32_t kPool0 = 1u << 18;
constexpr uint32_t kEndOfPacket = 0x01000000, kReportStatus = 0x08000000;
constexpr uint32_t kDescriptors = 8, kBufferBytes = 2048;

struct Ring {
  uint32_t *descriptors = nullptr;
  uint8_t *buffers = nullptr;
  uint8_t *Buffer(uint32_t i) { return buffers + kBufferBytes * i; }
};

uint64_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// A server part with one VF switched on, the PF looping its frames back to itself; PF receive
// queue 0 and VF 0's queues 0 set up in host memory.
class VfDmaBoard : public nic_test::NicBoard {
 public:
  VfDmaBoard()
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = server\n"
                 "vf_functions = 1\nvf_bar0 = 0xF0000000\npf_agent = 0\n") {
    if (!ok) return;
    sim::PciFunction &pf = *board.machine().FindPciFunction({0, 1, 0, 0});
    pf.ConfigWrite(0x170, 2, 1);
    pf.ConfigWrite(0x168, 2, 0x19);
    pf_rx = Make(Pf(), GigabitDma::kRxBlock, true);
    vf_rx = Make(Vf(), GigabitDma::kRxBlock, true);
    vf_tx = Make(Vf(), GigabitDma::kTxBlock, false);
    Pf().Write(kRctl, kEnable | kUnicastPromiscuous | kMacLoopback);
    Pf().Write(kTctl, kEnable);
    // Entry 1: the VF's address in pool 0; entry 2: a multicast address in pool 0.
    Pf().Write(kRal1, 0x33221102);
    Pf().Write(kRah1, kAddressValid | kPool0 | 0x5544);
    Pf().Write(kRal2, 0x33221101);
    Pf().Write(kRah2, kAddressValid | kPool0 | 0x5544);
  }
  sim::NicRegisterFile &Pf() { return Registers(1, 0, 0); }
  sim::NicRegisterFile &Vf() { return Registers(1, 0, 1); }
  void Send(const std::vector<uint8_t> &frame) {
    std::memcpy(vf_tx.Buffer(next_), frame.data(), frame.size());
    uint32_t *d = vf_tx.descriptors + 4 * next_;
    d[0] = static_cast<uint32_t>(Address(vf_tx.Buffer(next_)));
    d[1] = static_cast<uint32_t>(Address(vf_tx.Buffer(next_)) >> 32);
    d[2] = kReportStatus | kEndOfPacket | static_cast<uint32_t>(frame.size());
    d[3] = 0;
    next_ = (next_ + 1) % kDescriptors;
    Vf().Write(GigabitDma::kTxBlock + GigabitDma::kTail, next_);
  }
  uint32_t Head(sim::NicRegisterFile &f, uint32_t block) { return f.Read(block + GigabitDma::kHead); }

  Ring pf_rx, vf_rx, vf_tx;

 private:
  Ring Make(sim::NicRegisterFile &f, uint32_t block, bool receive) {
    Ring r;
    r.descriptors = static_cast<uint32_t *>(board.firmware().pool().AllocatePages(1));
    r.buffers = static_cast<uint8_t *>(board.firmware().pool().AllocatePages(kBufferBytes * kDescriptors / 4096));
    std::memset(r.descriptors, 0, 4096);
    for (uint32_t i = 0; receive && i < kDescriptors; ++i) {
      r.descriptors[4 * i] = static_cast<uint32_t>(Address(r.Buffer(i)));
      r.descriptors[4 * i + 1] = static_cast<uint32_t>(Address(r.Buffer(i)) >> 32);
    }
    f.Write(block + GigabitDma::kBaseLow, static_cast<uint32_t>(Address(r.descriptors)));
    f.Write(block + GigabitDma::kBaseHigh, static_cast<uint32_t>(Address(r.descriptors) >> 32));
    f.Write(block + GigabitDma::kLength, kDescriptors * 16);
    f.Write(block + GigabitDma::kControl, GigabitDma::kQueueEnable);
    if (receive) f.Write(block + GigabitDma::kTail, kDescriptors - 1);
    return r;
  }
  uint32_t next_ = 0;
};

std::vector<uint8_t> Frame(uint8_t first, size_t length) {
  std::vector<uint8_t> bytes(length, 0x5A);
  const uint8_t destination[6] = {first, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(bytes.data(), destination, 6);
  return bytes;
}

TEST(GigabitVfDmaModelTest, TheVfSendsAndReceivesOnlyWhileThePfLetsIt) {
  VfDmaBoard b;
  ASSERT_TRUE(b.ok) << b.error;
  sim::NicRegisterFile &pf = b.Pf(), &vf = b.Vf();
  b.Send(Frame(0x02, 100));
  EXPECT_EQ(b.Head(vf, GigabitDma::kTxBlock), 0u) << "VFTE bit 0 clear: nothing fetched";
  EXPECT_EQ(vf.Read(GigabitDma::kVfSentPackets), 0u);

  // Sent, looped back, and without VFRE the frame stays with the PF.
  pf.Write(GigabitDma::kVfTransmitEnables, 1);
  b.Send(Frame(0x02, 100));
  EXPECT_EQ(b.Head(vf, GigabitDma::kTxBlock), 2u);
  EXPECT_EQ(vf.Read(GigabitDma::kVfSentPackets), 2u) << "the waiting descriptor went too";
  EXPECT_EQ(vf.Read(GigabitDma::kVfSentOctets), 2u * 104);
  EXPECT_EQ(b.Head(pf, GigabitDma::kRxBlock), 2u);
  EXPECT_EQ(vf.Read(GigabitDma::kVfReceivedPackets), 0u);

  // With VFRE the pool's frames reach the VF's own ring and counts; the PF's counts see them too.
  pf.Write(GigabitDma::kVfReceiveEnables, 1);
  (void)pf.Read(0x4074);  // good frames received, cleared when read
  b.Send(Frame(0x02, 200));
  b.Send(Frame(0x01, 80));
  b.Send(Frame(0x04, 60));  // no entry names it: the PF's
  EXPECT_EQ(b.Head(vf, GigabitDma::kRxBlock), 2u);
  EXPECT_EQ(std::memcmp(b.vf_rx.Buffer(0), Frame(0x02, 200).data(), 200), 0);
  EXPECT_EQ(b.vf_rx.descriptors[3] & 1, 1u) << "written back done (legacy layout)";
  EXPECT_EQ(b.Head(pf, GigabitDma::kRxBlock), 3u);
  EXPECT_EQ(vf.Read(GigabitDma::kVfReceivedPackets), 2u);
  EXPECT_EQ(vf.Read(GigabitDma::kVfReceivedOctets), 204u + 84);
  EXPECT_EQ(vf.Read(GigabitDma::kVfMulticastReceived), 1u);
  EXPECT_EQ(pf.Read(0x4074), 3u);
  // The VF's counts are kept through reads, and software cannot set them.
  vf.Write(GigabitDma::kVfReceivedPackets, 0);
  EXPECT_EQ(vf.Read(GigabitDma::kVfReceivedPackets), 2u);
}

}  // namespace
