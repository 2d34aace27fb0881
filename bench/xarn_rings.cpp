// The 10 GbE module's rings on one simulated controller (device 0x10F8) in MAC loopback: 100,000
// frames each sent with AdlTransmitDataAndConfirmOnQueue and received with AdlReceiveDataOnQueue
// through the adapter library. Prints for 64- and 1514-byte frames the host microseconds per
// frame (wall clock: send, confirm, receive) and the virtual microseconds per frame beside it
// (register accesses, the DMA engine's descriptor and wire time).
//
// Usage: bench_xarn_rings
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_board.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Each frame size runs this many send-and-receive rounds, and the per-frame figures are divided by
// it.
constexpr uint32_t kFrames = 100000;
constexpr uint32_t kFrameSizes[] = {64, 1514};
constexpr uint32_t kFlags = 0x80000000u;  // full initialisation: rings at start
constexpr uint32_t kConfirmPolls = 500;
constexpr uint32_t kMacLoopback = 1;
constexpr uint32_t kLinkSettingsSize = 28, kNotInForce = 0xFFFF, kTenGigabit = 0x80;

// One frame size's result: the averaged timings, how many frames came back intact, and the first
// failing status or ADL_SUCCESS.
struct Figures {
  double host_us, virtual_us;
  uint32_t received;
  AdlStatus status;
};

// Sends kFrames frames on queue 0, each confirmed then read back, and stops at the first call that
// fails; a frame counts as received only if it arrives with the same length, flags equal to 1 and
// identical bytes. The 2048-byte buffer holds the largest size, 1514.
Figures Run(sim::Board &board, AdlAdapterHandle *handle, uint32_t length) {
  std::vector<uint8_t> frame(length, 0x5A), buffer(2048);
  frame[0] = 0x02;  // unicast; the promiscuous filter takes it
  Figures f = {0, 0, 0, ADL_SUCCESS};
  const uint64_t virtual_start = board.machine().clock().NowNs();
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t n = 0; n < kFrames && f.status == ADL_SUCCESS; ++n) {
    // The last byte carries the low eight bits of the round number, so the previous round's frame
    // would not compare equal; round 300 writes 44.
    frame[length - 1] = static_cast<uint8_t>(n);
    f.status = AdlTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), length, kConfirmPolls, nullptr);
    // got is reset to the buffer's capacity each round because the receive call overwrites it with
    // the frame's length.
    uint32_t got = static_cast<uint32_t>(buffer.size()), flags = 0;
    if (f.status == ADL_SUCCESS) f.status = AdlReceiveDataOnQueue(handle, 0, buffer.data(), &got, &flags);
    if (f.status == ADL_SUCCESS && got == length && flags == 1 && std::memcmp(buffer.data(), frame.data(), length) == 0)
      ++f.received;
  }
  f.host_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kFrames;
  f.virtual_us = static_cast<double>(board.machine().clock().NowNs() - virtual_start) / 1000.0 / kFrames;
  return f;
}

// Each step runs only if the previous one succeeded, so the first failing status is returned; a
// handle set by AdlInitializeAdapter stays set even when a later step fails.
AdlStatus Open(AdlAdapterHandle **handle) {
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlStatus status = AdlInitializeAdapter(location, nullptr, handle, kFlags);
  if (status == ADL_SUCCESS) status = AdlResetAdapter(*handle);
  AdlLinkSettings settings = {};
  settings.Size = kLinkSettingsSize;
  settings.AutoNegEnabled = 1;
  settings.AutoNegAdvertisedSpeedDuplex = kTenGigabit;
  settings.ForcedSpeedDuplex = kNotInForce;
  settings.LoopbackMode = kMacLoopback;
  if (status == ADL_SUCCESS) status = AdlResetLink(*handle, &settings, nullptr);
  if (status == ADL_SUCCESS) status = AdlSetTransmitUnit(*handle, 1);
  if (status == ADL_SUCCESS) status = AdlSetReceiveUnit(*handle, 1);
  return status;
}

}  // namespace

int main() {
  bench::BenchBoard bench("xarn");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x10F8\nxarn = xvbe\n"
                     "autoc = 0xC000C000\npartner_speeds = 0xA0\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  // Starts at failure, so an adapter that will not open exits with 1.
  int result = 1;
  AdlAdapterHandle *handle = nullptr;
  const AdlStatus status = Open(&handle);
  if (status != ADL_SUCCESS) {
    std::fprintf(stderr, "open: 0x%08lX\n", static_cast<unsigned long>(status));
  } else {
    std::printf("10 GbE rings in MAC loopback, %u frames each, send, confirm and receive:\n", kFrames);
    result = 0;
    for (uint32_t length : kFrameSizes) {
      const Figures f = Run(board, handle, length);
      std::printf("  %4u bytes  status 0x%08lX  received %6u  host us/frame %6.2f  virtual us/frame %6.2f\n", length,
                  static_cast<unsigned long>(f.status), f.received, f.host_us, f.virtual_us);
      // A failing size marks the run as failed, but the remaining sizes still run.
      if (f.status != ADL_SUCCESS || f.received != kFrames) result = 1;
    }
  }
  // Open may leave a handle even when it fails after initialisation, so it is released whenever
  // one was set.
  if (handle != nullptr) AdlReleaseAdapter(handle);
  return result;
}
