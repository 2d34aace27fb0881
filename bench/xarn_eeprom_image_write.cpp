// A whole 4096-word image written to a 10 GbE controller's serial EEPROM through its pins:
// xarn_write_eeprom_buffer on the bit-banged SPI routines, every pin change going
// AdlWriteMacRegister32 -> register slot -> BAR 0 -> register file -> the part, which has 16-word
// pages. The controller carries the switch device's IDs, whose slot refuses it after taking a
// handle; the handle gets register slots over BAR 0, as module 3's memory path would give them.
// Two writes:
//   - on a fresh record: page-size detection first (one 128-word burst), then the pages, with
//     the controller code's own semaphore delay (10 ms after each 256-word transaction);
//   - again, the page size known and the semaphore delay 0, as the adapter module sets it.
// Prints, per write: write cycles against the page minimum (256), words the part wrote, virtual
// and host milliseconds, register accesses, and whether the part holds the image.
//
// Usage: bench_xarn_eeprom_image_write
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_board.h"
#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_hw.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_eeprom.h"
#include "src/device_i.h"

namespace {

constexpr uint16_t kWords = 4096;
constexpr uint32_t kPageWords = 16;

struct Figures {
  int32_t status;
  uint64_t cycles, words_written, accesses;
  double virtual_ms, host_ms;
  bool holds_image;
};

Figures WriteImage(sim::Board &board, xarn_hw *hw, std::vector<uint16_t> &image) {
  std::map<std::string, uint64_t> &counters = board.machine().counters();
  const uint64_t cycles = counters["nic0.eeprom.write_cycles"], words = counters["nic0.eeprom.words_written"];
  const uint64_t accesses = counters["nic0.reg.read"] + counters["nic0.reg.write"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  auto start = std::chrono::steady_clock::now();
  Figures f{};
  f.status = xarn_write_eeprom_buffer(hw, 0, kWords, image.data());
  f.host_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  f.virtual_ms = static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e6;
  f.cycles = counters["nic0.eeprom.write_cycles"] - cycles;
  f.words_written = counters["nic0.eeprom.words_written"] - words;
  f.accesses = counters["nic0.reg.read"] + counters["nic0.reg.write"] - accesses;
  f.holds_image = true;
  for (uint32_t i = 0; i < kWords; ++i) {
    uint16_t word = 0;
    f.holds_image = f.holds_image && sim::NicEepromPeek(board.machine(), 0, i, &word) && word == image[i];
  }
  return f;
}

void Print(const char *title, const Figures &f) {
  std::printf("%s: status %d, %s\n", title, f.status, f.holds_image ? "the part holds the image" : "IMAGE NOT WRITTEN");
  std::printf("  write cycles                  %llu (page minimum %u)\n", static_cast<unsigned long long>(f.cycles),
              kWords / kPageWords);
  std::printf("  words the part wrote          %llu\n", static_cast<unsigned long long>(f.words_written));
  std::printf("  virtual ms                    %.1f\n", f.virtual_ms);
  std::printf("  host ms                       %.1f\n", f.host_ms);
  std::printf("  register accesses            %llu\n", static_cast<unsigned long long>(f.accesses));
}

}  // namespace

int main() {
  bench::BenchBoard bench("xarn");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x15A4\nxarn = xvbe\n"
                     "eeprom_words = 4096\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlAdapterHandle *handle = bench.OpenRawHandle();
  if (handle == nullptr) return 1;
  xarn_hw hw;
  std::memset(&hw, 0, sizeof(hw));
  hw.register_base = handle->RegisterBase;
  hw.adapter = handle;
  hw.vendor_id = 0x8086;
  hw.device_id = 0x10FB;
  hw.mac.type = xarn_mac_xvbe;
  xarn_init_ops_generic(&hw);

  std::vector<uint16_t> image(kWords);
  for (uint32_t i = 0; i < kWords; ++i) image[i] = static_cast<uint16_t>(0x5000 + 7 * i);
  Figures fresh = WriteImage(board, &hw, image);
  std::printf("10 GbE EEPROM image write (4096 words, SPI, 16-word pages, bit by bit)\n");
  Print("fresh record, page size detected, semaphore delay 10 ms", fresh);
  std::printf("  page size found               %u words\n", hw.eeprom.word_page_size);
  for (uint32_t i = 0; i < kWords; ++i) image[i] = static_cast<uint16_t>(~image[i]);
  hw.eeprom.semaphore_delay = 0;
  Figures again = WriteImage(board, &hw, image);
  Print("page size known, semaphore delay 0", again);
  result = fresh.status == 0 && again.status == 0 && fresh.holds_image && again.holds_image ? 0 : 1;
  AdlReleaseAdapter(handle);
  return result;
}
