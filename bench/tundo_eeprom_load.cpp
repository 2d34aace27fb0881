// The first-generation 10 GbE controller's EEPROM image load: tundo_get_eeprom_data reads all 64
// words of the simulated controller's Microwire part bit by bit, every pin change going
// AdlWriteMacRegister32 -> register slot -> BAR 0 -> register file -> the part, with a 50 us wait
// after every clock edge (63 a word). The controller carries the switch device's IDs, whose slot
// refuses it after taking a handle; the handle gets register slots over BAR 0, as module 2's
// memory path would give them. Prints, per load:
//   - host milliseconds (wall clock) and virtual milliseconds (the machine's clock),
//   - register accesses and the waits the virtual time stands for.
//
// Usage: bench_tundo_eeprom_load [loads]   (default 20)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/bench_board.h"
#include "controller/tundo/tundo_eeprom.h"
#include "controller/tundo/tundo_hw.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/device_i.h"

namespace {

constexpr uint32_t kWaitsPerWord = 63;

// 00:1B:21:AA:BB:CC, the signature, QOMA optics and the checksum.
void WriteImage(const std::filesystem::path &path) {
  uint16_t words[TUNDO_EEPROM_WORDS] = {0x1B00, 0xAA21, 0xCCBB};
  words[TUNDO_EEPROM_SIGNATURE_WORD] = TUNDO_EEPROM_SIGNATURE;
  words[TUNDO_EEPROM_DEVICE_ID_WORD] = TUNDO_DEVICE_ID_QOMA;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < TUNDO_EEPROM_CHECKSUM_WORD; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  words[TUNDO_EEPROM_CHECKSUM_WORD] = static_cast<uint16_t>(TUNDO_EEPROM_CHECKSUM - sum);
  std::ofstream out(path, std::ios::binary);
  for (uint16_t w : words) out.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
}

}  // namespace

int main(int argc, char **argv) {
  const int loads = argc > 1 ? std::atoi(argv[1]) : 20;
  if (loads <= 0) {
    std::fprintf(stderr, "usage: bench_tundo_eeprom_load [loads]\n");
    return 2;
  }
  bench::BenchBoard bench("tundo");
  WriteImage(bench.dir() / "nic0-eeprom.bin");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x15A4\nfamily = tundo\n"
                     "eeprom_words = 64\neeprom_kind = microwire\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlAdapterHandle *handle = bench.OpenRawHandle();
  if (handle == nullptr) return 1;
  tundo_hw hw;
  std::memset(&hw, 0, sizeof(hw));
  hw.reg_base = handle->RegisterBase;
  hw.adapter = handle;

  std::map<std::string, uint64_t> &counters = board.machine().counters();
  const uint64_t accesses_before = counters["nic0.reg.read"] + counters["nic0.reg.write"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  bool all_loaded = true;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < loads; ++i) {
    hw.eeprom[TUNDO_EEPROM_SIGNATURE_WORD] = 0;
    all_loaded = tundo_get_eeprom_data(&hw) && all_loaded;
  }
  const double host_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::map<std::string, uint64_t> &after = board.machine().counters();
  const double accesses =
      static_cast<double>(after["nic0.reg.read"] + after["nic0.reg.write"] - accesses_before) / loads;
  const double virtual_ms = static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e6 / loads;

  std::printf("EEPROM image load (64 words, Microwire, bit by bit): %d loads, %s\n", loads,
              all_loaded ? "all valid" : "A LOAD FAILED");
  std::printf("  host ms per load              %.2f\n", host_ms / loads);
  std::printf("  virtual ms per load           %.1f\n", virtual_ms);
  std::printf("  waits per load (50 us each)   %u\n", TUNDO_EEPROM_WORDS * kWaitsPerWord);
  std::printf("  register accesses per load    %.0f\n", accesses);
  result = all_loaded ? 0 : 1;
  AdlReleaseAdapter(handle);
  return result;
}
