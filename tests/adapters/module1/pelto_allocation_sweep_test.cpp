// Module 1's life cycle with each firmware allocation failing in turn: open with rings and
// statistics, start, frames both ways and the packet sender, stop and release, on a fast-Ethernet
// controller whose wire plug returns every frame. The module's statistics, EEPROM and flash
// images take no memory of the firmware, so they are not part of it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module1/pelto_board.h"
#include "tests/support/allocation_sweep.h"

namespace {

using adapter_test::Steps;
using adapter_test::SweepAllocations;
using pelto_test::Nic;
using pelto_test::PeltoBoard;

constexpr uint32_t kFullOpen = ADL_INIT_FULL | ADL_INIT_EEPROM;
constexpr uint32_t kFrameBytes = 60;

std::unique_ptr<PeltoBoard> MakeBoard() {
  Nic nic;
  nic.extra = "loopback_plug = 1\n";
  auto board = std::make_unique<PeltoBoard>(nic);
  AdlDebugSetMask(0);  // hundreds of runs: no trace to write
  return board;
}

void Release(PeltoBoard &b, Steps &s) {
  if (b.handle == nullptr) return;
  s.GiveBack("release", [&] { return AdlReleaseAdapter(b.handle); });
  b.handle = nullptr;
}

// Where the open may go on past a failed allocation: only another module's device check, made
// before this module is asked. Every other failure in it (the private block, the rings, the
// command blocks, the statistics area) fails the open.
const adapter_test::Absorbables kOpenAbsorbs = adapter_test::DeviceChecksBefore(1);

void LifeCycle(PeltoBoard &b, Steps &s) {
  if (!s.Call("open", [&] { return b.Open(kFullOpen); }, kOpenAbsorbs)) return Release(b, s);
  AdlAdapterHandle *h = b.handle;
  // A start that failed part-way still counts as started: taken again, it is stopped first, as a
  // caller does, and started again at once; a stop that breaks a rule ends the life cycle there,
  // and the start is not made on its handle.
  bool again = false;
  s.Retry("start", [&] {
    if (again) {
      AdlStatus stopped = ADL_SUCCESS;
      s.Call("stop before the start again", [&] { return stopped = AdlStopAdapter(h); });
      if (s.Ended()) return stopped;
    }
    again = true;
    return AdlStartAdapter(h);
  });
  s.Call("receive unit on", [&] { return AdlSetReceiveUnit(h, 1); });
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  for (int i = 0; i < 2; ++i) {
    s.Retry("send and confirm", [&] { return AdlTransmitDataAndConfirm(h, frame.data(), kFrameBytes, 0, nullptr); });
    uint8_t buffer[kFrameBytes];
    uint32_t length = sizeof(buffer);
    s.Call("receive", [&] { return AdlReceiveData(h, buffer, &length, nullptr); });
  }
  uint32_t count = 0;
  s.Retry("packets", [&] {
    count = 2;
    return AdlTransmitPackets(h, 0, frame.data(), kFrameBytes, kFrameBytes, &count);
  });
  s.Call("stop", [&] { return AdlStopAdapter(h); });
  s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
  b.handle = nullptr;
}

void Reopen(PeltoBoard &b, Steps &s) {
  s.Call("open", [&] { return b.Open(kFullOpen); });
  Release(b, s);
}

uint64_t Sweep(const char *service, uint64_t first, uint64_t last = UINT64_MAX) {
  return SweepAllocations<PeltoBoard>(service, MakeBoard, LifeCycle, Reopen, first, last);
}

// Each run builds a board and opens the controller with its 256 receive descriptors, so the
// sweeps go in parts of 20 calls that each stay well within a test's time.
#define PELTO_SWEEP_PART(Name, Service, First, Last) \
  TEST(PeltoAllocationSweep, Name) { Sweep(Service, First, Last); }

// 108 pool calls: the library's open and the module's rings with the 64 host buffers of the
// command blocks come first; the start, the frames, the packet sender and the stop take a few
// block copies each.
PELTO_SWEEP_PART(PoolCalls1To20, "AllocatePool", 1, 20)
PELTO_SWEEP_PART(PoolCalls21To40, "AllocatePool", 21, 40)
PELTO_SWEEP_PART(PoolCalls41To60, "AllocatePool", 41, 60)
PELTO_SWEEP_PART(PoolCalls61To80, "AllocatePool", 61, 80)
PELTO_SWEEP_PART(PoolCalls81To100, "AllocatePool", 81, 100)
PELTO_SWEEP_PART(PoolCalls101On, "AllocatePool", 101, UINT64_MAX)

// 321 DMA calls, all at the open: 256 receive descriptors, 64 command blocks and the statistics
// area.
PELTO_SWEEP_PART(DmaCalls1To20, "PciIo.AllocateBuffer", 1, 20)
PELTO_SWEEP_PART(DmaCalls21To40, "PciIo.AllocateBuffer", 21, 40)
PELTO_SWEEP_PART(DmaCalls41To60, "PciIo.AllocateBuffer", 41, 60)
PELTO_SWEEP_PART(DmaCalls61To80, "PciIo.AllocateBuffer", 61, 80)
PELTO_SWEEP_PART(DmaCalls81To100, "PciIo.AllocateBuffer", 81, 100)
PELTO_SWEEP_PART(DmaCalls101To120, "PciIo.AllocateBuffer", 101, 120)
PELTO_SWEEP_PART(DmaCalls121To140, "PciIo.AllocateBuffer", 121, 140)
PELTO_SWEEP_PART(DmaCalls141To160, "PciIo.AllocateBuffer", 141, 160)
PELTO_SWEEP_PART(DmaCalls161To180, "PciIo.AllocateBuffer", 161, 180)
PELTO_SWEEP_PART(DmaCalls181To200, "PciIo.AllocateBuffer", 181, 200)
PELTO_SWEEP_PART(DmaCalls201To220, "PciIo.AllocateBuffer", 201, 220)
PELTO_SWEEP_PART(DmaCalls221To240, "PciIo.AllocateBuffer", 221, 240)
PELTO_SWEEP_PART(DmaCalls241To260, "PciIo.AllocateBuffer", 241, 260)
PELTO_SWEEP_PART(DmaCalls261To280, "PciIo.AllocateBuffer", 261, 280)
PELTO_SWEEP_PART(DmaCalls281To300, "PciIo.AllocateBuffer", 281, 300)
PELTO_SWEEP_PART(DmaCalls301On, "PciIo.AllocateBuffer", 301, UINT64_MAX)

}  // namespace
