// The gigabit module's rings on two simulated controllers joined by a wire: 10,000 frames sent
// on one with AdlTransmitDataOnQueue and received on the other with AdlReceiveDataOnQueue,
// through the adapter library. Prints for 64- and 1514-byte frames the host microseconds per
// frame (wall clock, send plus receive) and the register accesses per frame (both controllers).
//
// Usage: bench_gavra_rings
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_board.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"

namespace {

constexpr uint32_t kFrames = 10000;
constexpr uint32_t kFrameSizes[] = {64, 1514};
constexpr uint32_t kFlags = 0xB8000000u;
constexpr uint64_t kLinkNs = 5000000000ull;

// Per-frame averages for one frame size; received counts only frames that came back with exactly
// the length sent, and status holds the first failure, which ends the loop.
struct Figures {
  double host_us, accesses;
  uint32_t received;
  AdlStatus status;
};

// Both controllers' register reads and writes summed, so a send on one and a receive on the other
// are both counted; Run takes the difference of two snapshots.
uint64_t Accesses(sim::Board &board) {
  auto &c = board.machine().counters();
  return c["nic0.reg.read"] + c["nic0.reg.write"] + c["nic1.reg.read"] + c["nic1.reg.write"];
}

// The frame's first 6 bytes are 0xFF (the broadcast destination) and the rest 0x5A; got is reset
// to the buffer size before each receive because the call writes the received length back into it.
Figures Run(sim::Board &board, AdlAdapterHandle *sender, AdlAdapterHandle *receiver, uint32_t length) {
  std::vector<uint8_t> frame(length, 0x5A), buffer(2048);
  std::memset(frame.data(), 0xFF, 6);
  const uint64_t accesses = Accesses(board);
  Figures f = {0, 0, 0, ADL_SUCCESS};
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t n = 0; n < kFrames && f.status == ADL_SUCCESS; ++n) {
    f.status = AdlTransmitDataOnQueue(sender, 0, frame.data(), length, nullptr);
    uint32_t got = static_cast<uint32_t>(buffer.size());
    if (f.status == ADL_SUCCESS) f.status = AdlReceiveDataOnQueue(receiver, 0, buffer.data(), &got, nullptr);
    if (f.status == ADL_SUCCESS && got == length) ++f.received;
  }
  // Both averages divide by kFrames even when a failure stopped the loop early, e.g. 120,000
  // accesses over 10,000 frames prints 12.0.
  f.host_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kFrames;
  f.accesses = static_cast<double>(Accesses(board) - accesses) / kFrames;
  return f;
}

// Each step runs only if the one before succeeded, so the status returned is the first failure;
// the handle may already be set when a later step fails.
AdlStatus Open(uint8_t device, AdlAdapterHandle **handle) {
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, device, 0);
  AdlStatus status = AdlInitializeAdapter(location, nullptr, handle, kFlags);
  if (status == ADL_SUCCESS) status = AdlStartAdapter(*handle);
  if (status == ADL_SUCCESS) status = AdlSetTransmitUnit(*handle, 1);
  if (status == ADL_SUCCESS) status = AdlSetReceiveUnit(*handle, 1);
  return status;
}

}  // namespace

int main() {
  bench::BenchBoard bench("gavra");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x10D3\ngigabit = pcie\n"
                     "phy_id = 0x01410CB1\nwire = nic1\n"
                     "[nic1]\npresent = 1\ndevice = 1\nregister_bar = 0xF7C00000\nio_bar = 0xD000\n"
                     "msix_bar = 0xF7C20000\nvendor_id = 0x8086\ndevice_id = 0x10D3\ngigabit = pcie\n"
                     "phy_id = 0x01410CB1\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlAdapterHandle *sender = nullptr, *receiver = nullptr;
  AdlStatus status = Open(0, &sender);
  if (status == ADL_SUCCESS) status = Open(1, &receiver);
  // Virtual time is advanced once, after both opens and before any frame, whether or not the opens
  // succeeded.
  board.machine().clock().Advance(kLinkNs);
  if (status != ADL_SUCCESS) {
    std::fprintf(stderr, "open: 0x%08lX\n", static_cast<unsigned long>(status));
  } else {
    std::printf("gigabit rings over a wire, %u frames each, send plus receive:\n", kFrames);
    result = 0;
    for (uint32_t length : kFrameSizes) {
      Figures f = Run(board, sender, receiver, length);
      std::printf("  %4u bytes  status 0x%08lX  received %5u  host us/frame %7.2f  accesses/frame %5.1f\n", length,
                  static_cast<unsigned long>(f.status), f.received, f.host_us, f.accesses);
      // A failed size sets the exit code to 1 but the remaining size still runs.
      if (f.status != ADL_SUCCESS || f.received != kFrames) result = 1;
    }
  }
  // Any handle that was set is released, even after a failed open, in the reverse order of
  // opening.
  if (receiver != nullptr) AdlReleaseAdapter(receiver);
  if (sender != nullptr) AdlReleaseAdapter(sender);
  return result;
}
