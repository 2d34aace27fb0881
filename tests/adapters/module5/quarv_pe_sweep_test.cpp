// Module 5's RDMA work with each firmware allocation failing in turn: the protocol engine's
// bring-up and teardown on an opened adapter, then a connection's resources, registered regions
// and one send and receive on a running engine, each undone again. A run whose Nth allocation
// fails must answer an error where it met the failure, go on sensibly, give back every pool block
// and DMA page, and leave the adapter so that the same work succeeds afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "adapters/module5/quarv_iwarp.h"
#include "adapters/module5/quarv_pe_resources.h"
#include "tests/adapters/module5/quarv_board.h"
#include "tests/support/allocation_sweep.h"

namespace {

using adapter_test::Steps;
using adapter_test::SweepAllocations;
using quarv_module_test::kShadowRam;
using quarv_module_test::Occurrences;
using quarv_module_test::QuarvAdapterBoard;

constexpr uint16_t kVsi = 20;
constexpr uint32_t kLines = 0x2000000 | 0x2000200;
const uint8_t kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// An engine whose objects are 1 byte each keeps its host memory cache to a few pages.
const char *const kSmallEngine = "pe = 1\nfault_pe_fpm_log2 = 0\n";

// An opened PF, its engine brought up when `running`.
struct PeSweepBoard : QuarvAdapterBoard {
  explicit PeSweepBoard(bool running) : QuarvAdapterBoard(kSmallEngine) {
    AdlDebugSetMask(quarv_module_test::kTraceMask | kLines);
    ready = QuarvAdapterBoard::ok() && Open(kShadowRam) == ADL_SUCCESS &&
            (!running || _AdlQuarvInitializeProtocolEngine(handle, kVsi, 1) == ADL_SUCCESS);
    (void)TakeTrace();
  }
  bool ok() { return ready; }
  bool ready = false;
};

// Bring-up and teardown. The bring-up absorbs a failure only where it retries the transmit area
// at half its count, which its trace shows.
void BringUpAndTearDown(PeSweepBoard &b, Steps &s) {
  std::string trace;
  s.Call(
      "bring-up",
      [&] {
        b.TakeTrace();
        const AdlStatus up = _AdlQuarvInitializeProtocolEngine(b.handle, kVsi, 1);
        trace = b.TakeTrace();
        return up;
      },
      [&] { return Occurrences(trace, "Create_hmc_object returned error") == 1; });
  // Teardown's only allocations are the lists of its HMC object deletes; an object it could not
  // delete is reported by its line (the CQ has none) and the teardown goes on, so it answers
  // success. What the sweep holds it to is that nothing is left behind.
  s.Call("teardown", [&] { return _AdlQuarvDestroyPeControlQueuePair(b.handle); }, true);
}

// A loopback connection with two regions moving 64 bytes, then everything undone.
void Connection(PeSweepBoard &b, Steps &s) {
  ADL_QUARV_IWARP_CONNECTION c{};
  c.mac_addr = kMac;
  c.arp_index = 7;
  c.local_ipaddr = c.remote_ipaddr = 0x0A000001;
  c.local_port = c.remote_port = 5000;
  c.pd_id = 3;
  c.qp_id = 4;
  c.cq_id = 5;
  ADL_QUARV_IWARP_RESOURCES res{};
  const bool connected = s.Call("connect", [&] { return _AdlQuarvInitializeIwarpResources(b.handle, &c, &res); });
  ADL_QUARV_PE_MEMORY_REGION from{}, to{};
  auto registration = [&](uint32_t tag, ADL_QUARV_PE_MEMORY_REGION *region) {
    return [&b, &res, tag, region] { return _AdlQuarvRegisterPeSteeringTag(b.handle, &res.pd, tag, 64, 0x1F, region); };
  };
  const bool regions =
      connected && s.Call("register", registration(0x100, &from)) && s.Call("register", registration(0x101, &to));
  if (regions && s.Call("receive", [&] { return _AdlQuarvPostWorkRequestToIwarpReceiveQueue(&to, &res, 2); }) &&
      s.Call("send", [&] { return _AdlQuarvPostWorkRequestToIwarpSendQueue(&from, &res, 1); })) {
    for (int done = 0, n = 0; done < 2 && n < 50; ++n) {
      qrdx_cq_poll_info info{};
      if (_AdlQuarvGetWorkQueueCompletion(&res, &info) == ADL_SUCCESS) {
        EXPECT_EQ(info.error, 0);
        ++done;
      } else {
        AdlOsDelayMicroseconds(10);
      }
    }
  }
  // The connection goes first: a receive still posted on its QP names a region, and the engine
  // keeps such a region until the QP is gone.
  s.Call("free connection", [&] { return _AdlQuarvFreeIwarpResources(b.handle, &res); });
  if (from.buffer != nullptr) s.Call("free region", [&] { return _AdlQuarvFreePeSteeringTag(b.handle, &from); });
  if (to.buffer != nullptr) s.Call("free region", [&] { return _AdlQuarvFreePeSteeringTag(b.handle, &to); });
}

// The stage swept: bring-up and teardown on an opened adapter, or a connection on a running
// engine; each run of either costs a fresh board, so a long stage is swept in parts.
void Sweep(const char *service, bool running, uint64_t first = 1, uint64_t last = UINT64_MAX) {
  const auto stage = running ? Connection : BringUpAndTearDown;
  SweepAllocations<PeSweepBoard>(
      service, [running] { return std::make_unique<PeSweepBoard>(running); }, stage, stage, first, last);
}

constexpr const char *kPool = "AllocatePool";
constexpr const char *kDma = "PciIo.AllocateBuffer";

TEST(QrdxAllocationSweep, BringUpPoolCalls1To6) { Sweep(kPool, false, 1, 6); }
TEST(QrdxAllocationSweep, BringUpPoolCalls7To12) { Sweep(kPool, false, 7, 12); }
TEST(QrdxAllocationSweep, BringUpPoolCalls13To18) { Sweep(kPool, false, 13, 18); }
TEST(QrdxAllocationSweep, BringUpPoolCallsFrom19) { Sweep(kPool, false, 19); }
TEST(QrdxAllocationSweep, BringUpDmaCalls1To7) { Sweep(kDma, false, 1, 7); }
TEST(QrdxAllocationSweep, BringUpDmaCalls8To14) { Sweep(kDma, false, 8, 14); }
TEST(QrdxAllocationSweep, BringUpDmaCalls15To21) { Sweep(kDma, false, 15, 21); }
TEST(QrdxAllocationSweep, BringUpDmaCalls22To28) { Sweep(kDma, false, 22, 28); }
TEST(QrdxAllocationSweep, BringUpDmaCallsFrom29) { Sweep(kDma, false, 29); }
TEST(QrdxAllocationSweep, ConnectionPool) { Sweep(kPool, true); }
TEST(QrdxAllocationSweep, ConnectionDma) { Sweep(kDma, true); }

}  // namespace
