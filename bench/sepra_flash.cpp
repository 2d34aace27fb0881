// The queue-pair 10 GbE module's flash images on the simulated controller: a 1 MiB image written
// into a blank 1 MiB part and read back, through the adapter library, every dword one opcode on
// the flash controller's command register and one frame on the part's pins. Prints for each
// direction the host seconds per MiB (wall clock), the virtual seconds (the machine's clock) and
// the register accesses and SPI frames per dword.
//
// Usage: bench_sepra_flash
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "adapters/adl_module.h"
#include "bench/bench_board.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/device_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"

namespace {

constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kDwords = kMiB / 4;

struct Figures {
  double host_s;
  double virtual_s;
  double accesses_per_dword;
  double frames_per_dword;
};

Figures Measure(sim::Board &board, const std::function<AdlStatus()> &run, AdlStatus *status) {
  std::map<std::string, uint64_t> &before = board.machine().counters();
  const uint64_t accesses = before["nic0.reg.read"] + before["nic0.reg.write"];
  const uint64_t frames = before["nic0.spi.frames"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  const auto start = std::chrono::steady_clock::now();
  *status = run();
  const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::map<std::string, uint64_t> &after = board.machine().counters();
  return {host_s, static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e9,
          static_cast<double>(after["nic0.reg.read"] + after["nic0.reg.write"] - accesses) / kDwords,
          static_cast<double>(after["nic0.spi.frames"] - frames) / kDwords};
}

void Print(const char *what, const Figures &f, AdlStatus status) {
  std::printf("  %-6s status 0x%08lX  host s/MiB %6.2f  virtual s %6.2f  accesses/dword %5.1f  frames/dword %4.1f\n",
              what, static_cast<unsigned long>(status), f.host_s, f.virtual_s, f.accesses_per_dword,
              f.frames_per_dword);
}

}  // namespace

int main() {
  bench::BenchBoard bench("sepra");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nvendor_id = 0x1678\ndevice_id = 0x0110\nfamily = sepra\n"
                     "eeprom_words = 1024\nspi_flash_jedec_id = 0x202014\nspi_flash_size = 0x100000\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *handle = nullptr;
  if (AdlInitializeAdapter(location, nullptr, &handle, ADL_INIT_FLASH) != ADL_SUCCESS) {
    std::fprintf(stderr, "the adapter did not open\n");
    return 1;
  }

  std::vector<uint8_t> image(kMiB), back(kMiB);
  for (uint32_t i = 0; i < kMiB; ++i) image[i] = static_cast<uint8_t>((i * 29 + (i >> 11)) % 0xFF);
  AdlStatus written = 0, read = 0;
  const Figures write = Measure(board, [&] { return AdlWriteFlashImage(handle, image.data(), kMiB, nullptr); },
                                &written);
  uint32_t size = kMiB;
  const Figures readback = Measure(board, [&] { return AdlReadFlashImage(handle, back.data(), &size, nullptr); },
                                   &read);
  const bool same = std::memcmp(image.data(), back.data(), kMiB) == 0;
  std::printf("queue-pair 10 GbE flash: 1 MiB image into a blank 1 MiB part and back, %s\n",
              same ? "contents match" : "CONTENTS DIFFER");
  Print("write", write, written);
  Print("read", readback, read);
  result = written == ADL_SUCCESS && read == ADL_SUCCESS && same ? 0 : 1;
  AdlReleaseAdapter(handle);
  return result;
}
