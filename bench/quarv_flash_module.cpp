// The 40 GbE module's NVM writes on the simulated controller: 64 KB into flash module 7 through
// the adapter library, the firmware erasing the module's region first and taking the data in
// update commands. Prints the update commands and the bytes the part programmed against their
// minimum (one command per 4 KB, each byte once), the region's erase, the host milliseconds per
// KB (wall clock) and the virtual seconds (the machine's clock), and checks the module reads back.
//
// Usage: bench_quarv_flash_module
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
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
#include "src/link_eeprom_flash_i.h"

namespace {

constexpr uint32_t kPart = 1u << 20;
constexpr uint32_t kModuleBytes = 64u << 10;
constexpr uint32_t kUpdateBytes = 4096;
constexpr uint32_t kModule = 7;
constexpr uint32_t kToolFlags = 0x60000000;

void PutWord(std::vector<uint8_t> &image, uint32_t word, uint16_t value) {
  image[2 * word] = static_cast<uint8_t>(value);
  image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int main() {
  bench::BenchBoard bench("quarv");
  // Module 7 at 64 KB (pointer word 0x05), inside region 13 (pointer 0x40) of 128 units of 4 KB.
  std::vector<uint8_t> nvm(kPart, 0xFF);
  PutWord(nvm, 0x05, 0x8010);
  PutWord(nvm, 0x40, 0x8010);
  PutWord(nvm, 0x41, 128);
  PutWord(nvm, 0x2F, 0x1000);
  std::ofstream(bench.dir() / "nic0-flash.bin", std::ios::binary).write(reinterpret_cast<const char *>(nvm.data()), kPart);
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\nvendor_id = 0x8086\n"
                     "device_id = 0x1572\nflash_image = nic0-flash.bin\nspi_flash_size = 0x100000\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *handle = nullptr;
  if (AdlInitializeAdapter(location, nullptr, &handle, kToolFlags) != ADL_SUCCESS) {
    std::fprintf(stderr, "the adapter did not open\n");
    return 1;
  }
  std::vector<uint8_t> data(kModuleBytes), back(kModuleBytes);
  for (uint32_t i = 0; i < kModuleBytes; ++i) data[i] = static_cast<uint8_t>((i * 29 + (i >> 11)) % 0xFF);

  std::map<std::string, uint64_t> &counters = board.machine().counters();
  const uint64_t updates = counters["nic0.nvm.update_commands"], programmed = counters["nic0.flash.bytes.programmed"];
  const uint64_t erased = counters["nic0.flash.bytes.erased"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  const auto start = std::chrono::steady_clock::now();
  const AdlStatus status = AdlUpdateFlashModule(handle, kModule, data.data(), kModuleBytes);
  const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double virtual_s = static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e9;
  const uint64_t update_count = counters["nic0.nvm.update_commands"] - updates;
  const uint64_t programmed_bytes = counters["nic0.flash.bytes.programmed"] - programmed;
  const uint64_t erased_bytes = counters["nic0.flash.bytes.erased"] - erased;
  const AdlStatus read = AdlReadFlashModule(handle, kModule, 0, back.data(), kModuleBytes);
  const bool same = read == ADL_SUCCESS && std::memcmp(data.data(), back.data(), kModuleBytes) == 0;

  std::printf("40 GbE NVM: 64 KB into flash module 7 through the firmware, %s\n",
              same ? "contents match" : "CONTENTS DIFFER");
  std::printf("  status 0x%08lX  update commands %llu (minimum %u)  bytes programmed %llu (minimum %u)\n",
              static_cast<unsigned long>(status), static_cast<unsigned long long>(update_count), kModuleBytes / kUpdateBytes,
              static_cast<unsigned long long>(programmed_bytes), kModuleBytes);
  std::printf("  region erased %llu bytes  host ms/KB %6.3f  virtual s %6.2f\n",
              static_cast<unsigned long long>(erased_bytes), host_s * 1000.0 / (kModuleBytes / 1024), virtual_s);
  result = status == ADL_SUCCESS && same && update_count == kModuleBytes / kUpdateBytes && programmed_bytes == kModuleBytes
               ? 0
               : 1;
  AdlReleaseAdapter(handle);
  return result;
}
