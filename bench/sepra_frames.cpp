// The queue-pair 10 GbE module's packet path on the simulated controller with a loopback plug:
// 10,000 frames of 1,000 bytes, each sent with confirmation and received back, through the
// adapter library. Prints the host microseconds per frame (wall clock), the virtual microseconds
// per frame (the machine's clock) and the register accesses per frame.
//
// Usage: bench_sepra_frames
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
#include "src/adlregister_i.h"
#include "src/device_i.h"

namespace {

constexpr uint32_t kFrames = 10000;
constexpr uint32_t kFrameBytes = 1000;

// Word 0 and section 2 of an EEPROM the module takes as written (not blank).
std::vector<uint8_t> Eeprom() {
  std::vector<uint8_t> bytes(2048, 0x11);
  bytes[0] = 0x85;
  bytes[1] = 0x00;
  return bytes;
}

}  // namespace

int main() {
  bench::BenchBoard bench("sepra-frames");
  const std::vector<uint8_t> eeprom = Eeprom();
  std::ofstream(bench.dir() / "nic0-eeprom.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(eeprom.data()), static_cast<std::streamsize>(eeprom.size()));
  const std::vector<uint8_t> flash(0x100000, 0x22);
  std::ofstream(bench.dir() / "nic0-flash.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(flash.data()), static_cast<std::streamsize>(flash.size()));
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nvendor_id = 0x1678\ndevice_id = 0x0110\nfamily = sepra\n"
                     "eeprom_words = 1024\nspi_flash_jedec_id = 0x202014\nspi_flash_size = 0x100000\n"
                     "loopback_plug = 1\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *handle = nullptr;
  if (AdlInitializeAdapter(location, nullptr, &handle, ADL_INIT_FULL | ADL_INIT_FLASH) != ADL_SUCCESS ||
      AdlStartAdapter(handle) != ADL_SUCCESS) {
    std::fprintf(stderr, "the adapter did not open and start\n");
    return 1;
  }

  std::vector<uint8_t> frame(kFrameBytes), back(kFrameBytes);
  std::map<std::string, uint64_t> &before = board.machine().counters();
  const uint64_t accesses = before["nic0.reg.read"] + before["nic0.reg.write"];
  const uint64_t virtual_ns = board.machine().clock().NowNs();
  uint32_t done = 0;
  AdlStatus status = ADL_SUCCESS;
  const auto start = std::chrono::steady_clock::now();
  // done counts only the frames that went round whole.
  for (; done < kFrames; ++done) {
    std::memcpy(frame.data(), &done, sizeof(done));
    status = AdlTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), kFrameBytes, 0, nullptr);
    uint32_t length = kFrameBytes;
    if (status == ADL_SUCCESS) status = AdlReceiveDataOnQueue(handle, 0, back.data(), &length, nullptr);
    if (status == ADL_SUCCESS && (length != kFrameBytes || back != frame)) status = ADL_INVALID_PARAMETER;
    if (status != ADL_SUCCESS) break;
  }
  const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint32_t timed = done == 0 ? 1 : done;
  std::map<std::string, uint64_t> &after = board.machine().counters();
  std::printf("queue-pair 10 GbE frames: %u of %u frames of %u bytes sent, confirmed and received back, status 0x%08lX\n",
              done, kFrames, kFrameBytes, static_cast<unsigned long>(status));
  std::printf("  host us/frame %6.2f  virtual us/frame %6.2f  register accesses/frame %5.1f\n", host_s * 1e6 / timed,
              static_cast<double>(board.machine().clock().NowNs() - virtual_ns) / 1e3 / timed,
              static_cast<double>(after["nic0.reg.read"] + after["nic0.reg.write"] - accesses) / timed);
  result = status == ADL_SUCCESS && done == kFrames ? 0 : 1;
  AdlReleaseAdapter(handle);
  return result;
}
