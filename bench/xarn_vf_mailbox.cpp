// A 10 GbE virtual function talking to its physical function through the mailbox, on a
// second-generation controller whose PF driver is the simulated stand-in: module 3 opens the PF,
// enables four VFs and opens VF 1's handle, whose registers are the PF's mirrors.
//   - the VF reset exchange: the VF's function reset, the wait for its indication to go, the
//     reset message and the stand-in's reply with the address;
//   - a 16-word message round trip: the VF sends a full multicast message, waits for the
//     acknowledgement and reads the stand-in's 16-word reply.
// Prints, for each, the status, virtual microseconds, host milliseconds and register accesses,
// over a number of repetitions.
//
// Usage: bench_xarn_vf_mailbox [repetitions, default 100]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "adapters/module3/xarn_virt.h"
#include "bench/bench_board.h"
#include "platform/adl_enumerate.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/devicegen_i.h"

namespace {

struct Figures {
  AdlStatus status;
  double virtual_us, host_ms, accesses;
};

Figures Measure(sim::Board &board, uint32_t repetitions, const std::function<AdlStatus()> &run) {
  std::map<std::string, uint64_t> &counters = board.machine().counters();
  const uint64_t accesses = counters["nic0.reg.read"] + counters["nic0.reg.write"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  const auto start = std::chrono::steady_clock::now();
  Figures f{};
  for (uint32_t i = 0; i < repetitions && f.status == ADL_SUCCESS; ++i) f.status = run();
  f.host_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repetitions;
  f.virtual_us = static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e3 / repetitions;
  f.accesses = static_cast<double>(counters["nic0.reg.read"] + counters["nic0.reg.write"] - accesses) / repetitions;
  return f;
}

void Print(const char *title, const Figures &f) {
  std::printf("%s: status 0x%08lX\n", title, static_cast<unsigned long>(f.status));
  std::printf("  virtual us                    %.1f\n", f.virtual_us);
  std::printf("  host ms                       %.3f\n", f.host_ms);
  std::printf("  register accesses             %.1f\n", f.accesses);
}

}  // namespace

int main(int argc, char **argv) {
  const uint32_t repetitions = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100;
  if (repetitions == 0) return 1;
  bench::BenchBoard bench("xarn-vf");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x10FB\nxarn = xvbe\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *pf = nullptr, *vf = nullptr;
  if (AdlInitializeAdapter(location, nullptr, &pf, 0) != ADL_SUCCESS || AdlEnableVirtualDevices(pf, 4, 1) != ADL_SUCCESS) {
    std::fprintf(stderr, "the PF did not open or enable its VFs\n");
    return 1;
  }
  AdlDeviceLocation vfs[4] = {};
  uint32_t count = 0;
  (void)AdlGetVirtualDeviceInfo(pf, vfs, &count);
  if (count != 4 || AdlInitializeAdapter(vfs[1], nullptr, &vf, 0) != ADL_SUCCESS) {
    std::fprintf(stderr, "the VF did not open\n");
    return 1;
  }
  std::printf("10 GbE VF mailbox with the PF stand-in (%u repetitions)\n", repetitions);
  Figures reset = Measure(board, repetitions, [&] { return _AdlXarnVirtResetHardware(vf); });
  Print("VF reset exchange", reset);
  Figures trip = Measure(board, repetitions, [&] {
    AdlXarnMailboxMessage message{};
    message.WordCount = 16;
    message.Words[0] = 3 | 30u << 16;
    for (uint32_t i = 1; i < 16; ++i) message.Words[i] = 0x01230123u + i;
    AdlStatus status = AdlSendMailboxMessage(vf, &message);
    if (status != ADL_SUCCESS) return status;
    AdlXarnMailboxMessage reply{};
    reply.WordCount = 16;
    return AdlReceiveMailboxMessage(vf, &reply);
  });
  Print("16-word message round trip", trip);
  (void)AdlReleaseAdapter(vf);
  (void)AdlEnableVirtualDevices(pf, 0, 0);
  (void)AdlReleaseAdapter(pf);
  return reset.status == ADL_SUCCESS && trip.status == ADL_SUCCESS ? 0 : 1;
}
