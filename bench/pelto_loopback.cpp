// The fast-Ethernet module's traffic on the simulated controller: 10,000 frames sent with
// confirmation and received again in MAC loopback, through the adapter library. Prints for each
// frame size (60 and 1514 bytes, or the sizes given) the host nanoseconds per frame (the
// processor time of the benchmark's thread, send-confirm plus receive: on a shared machine it
// moves less than the wall clock), the virtual microseconds per frame (the machine's clock) and
// the register accesses per frame. Host instructions per frame, which repeat exactly from run to
// run, come from bench/pelto_loopback_cost.sh.
//
// Usage: bench_pelto_loopback [bytes ...]     (each 1 to 1518)
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "bench/bench_board.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

double ThreadNs() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

constexpr uint32_t kFrames = 10000;
constexpr uint32_t kDefaultSizes[] = {60, 1514};
constexpr uint32_t kLargestFrame = 1518;

struct Figures {
  double host_ns, virtual_us, accesses;
  uint32_t received;
  AdlStatus status;
};

// The frame loop, a function of its own so that an instruction count can take it alone.
[[gnu::noinline]] Figures SendAndReceive(sim::Board &board, AdlAdapterHandle *handle, uint32_t length) {
  std::vector<uint8_t> frame(length, 0x5A), buffer(2048);
  std::memset(frame.data(), 0xFF, 6);
  auto &counters = board.machine().counters();
  const uint64_t accesses = counters["nic0.reg.read"] + counters["nic0.reg.write"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  Figures f = {0, 0, 0, 0, ADL_SUCCESS};
  const double start = ThreadNs();
  for (uint32_t n = 0; n < kFrames && f.status == ADL_SUCCESS; ++n) {
    f.status = AdlTransmitDataAndConfirm(handle, frame.data(), length, 0, nullptr);
    uint32_t got = static_cast<uint32_t>(buffer.size());
    if (f.status == ADL_SUCCESS) f.status = AdlReceiveData(handle, buffer.data(), &got, nullptr);
    if (f.status == ADL_SUCCESS && got == length) ++f.received;
  }
  f.host_ns = (ThreadNs() - start) / kFrames;
  f.virtual_us = static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1000.0 / kFrames;
  f.accesses = static_cast<double>(counters["nic0.reg.read"] + counters["nic0.reg.write"] - accesses) / kFrames;
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<uint32_t> sizes(std::begin(kDefaultSizes), std::end(kDefaultSizes));
  if (argc > 1) sizes.clear();
  for (int i = 1; i < argc; ++i) {
    char *end = nullptr;
    const unsigned long bytes = std::strtoul(argv[i], &end, 10);
    if (*argv[i] == '\0' || *end != '\0' || bytes == 0 || bytes > kLargestFrame) {
      std::fprintf(stderr, "usage: bench_pelto_loopback [bytes ...]  (each 1 to %u)\n", kLargestFrame);
      return 2;
    }
    sizes.push_back(static_cast<uint32_t>(bytes));
  }
  bench::BenchBoard bench("pelto");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nfamily = pelto\nmsix_bar = 0\nvendor_id = 0x8086\n"
                     "device_id = 0x1229\nrevision_id = 8\neeprom_words = 64\n"
                     "eeprom_kind = microwire\nphy_id = 0x02A80154\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *handle = nullptr;
  AdlStatus status = AdlInitializeAdapter(location, nullptr, &handle, ADL_INIT_FULL | ADL_INIT_EEPROM);
  if (status == ADL_SUCCESS) status = AdlStartAdapter(handle);
  if (status == ADL_SUCCESS) status = AdlSetReceiveUnit(handle, 1);
  if (status == ADL_SUCCESS) {
    AdlLinkSettings settings = handle->LinkSettings;
    settings.LoopbackMode = ADL_PELTO_LOOPBACK_MAC;
    (void)AdlResetLink(handle, &settings, nullptr);  // the link state is unknown in a loopback mode
  }
  if (status != ADL_SUCCESS) {
    std::fprintf(stderr, "open: 0x%08lX\n", static_cast<unsigned long>(status));
  } else {
    std::printf("fast-Ethernet MAC loopback, %u frames each, send-confirm plus receive:\n", kFrames);
    result = 0;
    for (uint32_t length : sizes) {
      Figures f = SendAndReceive(board, handle, length);
      std::printf("  %4u bytes  status 0x%08lX  received %5u  host ns/frame %8.0f  virtual us/frame %7.2f  "
                  "accesses/frame %5.1f\n",
                  length, static_cast<unsigned long>(f.status), f.received, f.host_ns, f.virtual_us, f.accesses);
      if (f.status != ADL_SUCCESS || f.received != kFrames) result = 1;
    }
  }
  if (handle != nullptr) AdlReleaseAdapter(handle);
  return result;
}
