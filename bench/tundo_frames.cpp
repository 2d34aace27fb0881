// Frames through module 2 in MAC loopback: each frame sent with a confirm
// (AdlTransmitDataAndConfirmOnQueue: copy into the ring buffer, descriptor, tail; the simulated
// controller fetches, sends and loops it back; the module polls the descriptor's done bit) and
// received (AdlReceiveDataOnQueue: descriptor, copy out, descriptor back, tail). The controller
// is 0x8086:0x1048 on a simulated board, opened, started and looped back as a caller does. Prints,
// per frame:
//   - host microseconds (wall clock) for the send-confirm and for the receive, measured apart,
//   - virtual microseconds (the machine's clock) and register accesses.
//
// Usage: bench_tundo_frames [frames] [bytes]   (default 10000 frames of 60 bytes)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_board.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kOpenFlags = 0xC8000000;  // full operation, flash, PCI set-up
constexpr uint32_t kMacLoopback = 1;
constexpr uint32_t kLargest = 16384;

// 00:1B:21:AA:BB:CC, the signature, device 0x1048 and the checksum.
void WriteImage(const std::filesystem::path &path) {
  uint16_t words[64] = {0x1B00, 0xAA21, 0xCCBB};
  words[10] = 0x4000;
  words[13] = 0x1048;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  words[63] = static_cast<uint16_t>(0xBABA - sum);
  std::ofstream out(path, std::ios::binary);
  for (uint16_t w : words) out.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
}

uint64_t Accesses(sim::Board &board) {
  std::map<std::string, uint64_t> &counters = board.machine().counters();
  return counters["nic0.reg.read"] + counters["nic0.reg.write"];
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int bytes = argc > 2 ? std::atoi(argv[2]) : 60;
  if (frames <= 0 || bytes <= 0 || bytes > static_cast<int>(kLargest)) {
    std::fprintf(stderr, "usage: bench_tundo_frames [frames] [bytes up to 16384]\n");
    return 2;
  }
  bench::BenchBoard bench("tundo-frames");
  WriteImage(bench.dir() / "nic0-eeprom.bin");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x1048\nfamily = tundo\n"
                     "eeprom_words = 64\neeprom_kind = microwire\npci_bus = pcix133\nmsix_bar = 0\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *handle = nullptr;
  AdlLinkSettings settings = {};
  bool ready = AdlInitializeAdapter(location, nullptr, &handle, kOpenFlags) == ADL_SUCCESS &&
               AdlStartAdapter(handle) == ADL_SUCCESS && AdlSetTransmitUnit(handle, 1) == ADL_SUCCESS &&
               AdlSetReceiveUnit(handle, 1) == ADL_SUCCESS;
  if (ready) {
    settings = handle->LinkSettings;
    settings.LoopbackMode = kMacLoopback;
    ready = AdlResetLink(handle, &settings, nullptr) == ADL_SUCCESS;
  }
  if (!ready) {
    std::fprintf(stderr, "the adapter did not open, start or loop back\n");
    return 1;
  }

  std::vector<uint8_t> frame(static_cast<size_t>(bytes)), received(kLargest);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 1);
  Clock::duration sending{}, receiving{};
  const uint64_t accesses_before = Accesses(board);
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  int good = 0;
  for (int i = 0; i < frames; ++i) {
    const Clock::time_point start = Clock::now();
    const AdlStatus sent =
        AdlTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), static_cast<uint32_t>(bytes), 0, nullptr);
    const Clock::time_point middle = Clock::now();
    uint32_t length = kLargest, end_of_packet = 0;
    const AdlStatus got = AdlReceiveDataOnQueue(handle, 0, received.data(), &length, &end_of_packet);
    receiving += Clock::now() - middle;
    sending += middle - start;
    good += sent == ADL_SUCCESS && got == ADL_SUCCESS && length == static_cast<uint32_t>(bytes) &&
            std::memcmp(received.data(), frame.data(), frame.size()) == 0;
  }
  const double per_frame_accesses = static_cast<double>(Accesses(board) - accesses_before) / frames;
  const double virtual_us = static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e3 / frames;
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / frames; };

  std::printf("Frames in MAC loopback: %d frames of %d bytes, %s\n", frames, bytes,
              good == frames ? "all received whole" : "A FRAME WAS LOST");
  std::printf("  host us per send-confirm      %.2f\n", us(sending));
  std::printf("  host us per receive           %.2f\n", us(receiving));
  std::printf("  host us per frame             %.2f\n", us(sending + receiving));
  std::printf("  virtual us per frame          %.2f\n", virtual_us);
  std::printf("  register accesses per frame   %.1f\n", per_frame_accesses);
  result = good == frames ? 0 : 1;
  AdlReleaseAdapter(handle);
  return result;
}
