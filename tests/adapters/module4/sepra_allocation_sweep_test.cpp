// Module 4's life cycle with each firmware allocation failing in turn: open with the full
// initialisation, start (queue records, transmit pool, receive buffers, the control queue pair,
// completion queues, event queue and NIC queue pair), frames both ways and a burst, a reset that
// builds the queues again, stop and release, on a port whose wire plug returns every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "adapters/module4/sepra_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module4/sepra_board.h"
#include "tests/support/allocation_sweep.h"

namespace {

using adapter_test::Steps;
using adapter_test::SweepAllocations;
using sepra_test::SepraBoard;

constexpr uint32_t kFullOpen = ADL_INIT_FULL | ADL_INIT_FLASH | ADL_INIT_EEPROM;
constexpr uint32_t kFrameBytes = 60;

// One port, and a 64 KB part whose words are not blank, so the open keeps its full initialisation.
std::unique_ptr<SepraBoard> MakeBoard() {
  std::vector<uint8_t> flash(0x10000);
  for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>(i % 0xFF);
  auto board = std::make_unique<SepraBoard>("loopback_plug = 1\nfunctions = 1\n", sepra_test::EepromImage(), flash);
  AdlDebugSetMask(0);  // many runs: no trace to write
  return board;
}

// Where the open may go on past a failed allocation: only another module's device check, made
// before this module is asked. Every other failure in it fails the open.
const adapter_test::Absorbables kOpenAbsorbs = adapter_test::DeviceChecksBefore(4);

AdlStatus Open(AdlAdapterHandle **h) {
  return AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, h, kFullOpen);
}

void SendAndReceive(Steps &s, AdlAdapterHandle *h, uint8_t seed) {
  std::vector<uint8_t> frame(kFrameBytes, seed);
  s.Retry("send and confirm",
          [&] { return AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), kFrameBytes, 0, nullptr); });
  uint8_t buffer[kFrameBytes];
  uint32_t length = 0;
  s.Retry("receive", [&] {
    length = sizeof(buffer);
    return AdlReceiveDataOnQueue(h, 0, buffer, &length, nullptr);
  });
}

void LifeCycle(SepraBoard &, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  if (!s.Call("open", [&] { return Open(&h); }, kOpenAbsorbs)) {
    if (h != nullptr) s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
    return;
  }
  s.Retry("start", [&] { return AdlStartAdapter(h); });
  SendAndReceive(s, h, 0x11);
  SendAndReceive(s, h, 0x22);
  std::vector<uint8_t> frame(kFrameBytes, 0x33);
  uint32_t count = 0;
  s.Retry("packets", [&] {
    count = 2;
    return AdlTransmitPackets(h, 0, frame.data(), kFrameBytes, kFrameBytes, &count);
  });
  s.Retry("reset", [&] { return AdlResetAdapter(h); });
  SendAndReceive(s, h, 0x44);
  s.Call("stop", [&] { return AdlStopAdapter(h); });
  s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
}

void Reopen(SepraBoard &, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  s.Call("open", [&] { return Open(&h); });
  s.Call("start", [&] { return AdlStartAdapter(h); });
  if (h != nullptr) s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
}

uint64_t Sweep(const char *service, uint64_t first = 1, uint64_t last = UINT64_MAX) {
  return SweepAllocations<SepraBoard>(service, MakeBoard, LifeCycle, Reopen, first, last);
}

// Each run builds a board and starts the port, so the sweeps go in parts of under 20 calls that
// each stay well within a test's time.
#define SEPRA_SWEEP_PART(Name, Service, First, Last) \
  TEST(SepraAllocationSweep, Name) { Sweep(Service, First, Last); }

// 36 pool calls: the library's open and the private block, then the start's queue records, the
// transmit pool's entries, the slot array and the receive buffer arrays.
SEPRA_SWEEP_PART(PoolCalls1To18, "AllocatePool", 1, 18)
SEPRA_SWEEP_PART(PoolCalls19On, "AllocatePool", 19, UINT64_MAX)

// 85 DMA calls: the start's event ring, 32 transmit and 32 receive buffers, the control queue
// pair, both completion queues, the event queue and the NIC queue pair; the reset's queues again.
SEPRA_SWEEP_PART(DmaCalls1To17, "PciIo.AllocateBuffer", 1, 17)
SEPRA_SWEEP_PART(DmaCalls18To34, "PciIo.AllocateBuffer", 18, 34)
SEPRA_SWEEP_PART(DmaCalls35To51, "PciIo.AllocateBuffer", 35, 51)
SEPRA_SWEEP_PART(DmaCalls52To68, "PciIo.AllocateBuffer", 52, 68)
SEPRA_SWEEP_PART(DmaCalls69On, "PciIo.AllocateBuffer", 69, UINT64_MAX)

}  // namespace
