// The 40 GbE module's data path on the simulated controller (0x8086:0x1572, opened with full
// initialisation and started) whose port is looped back: 100,000 frames of 1,514 bytes loaded,
// sent and received back in rounds of 25 through the adapter library, then 100,000 frames of the
// same size sent one by one with confirmation and received back. Each frame is compared byte for byte
// on arrival. Prints for both the host microseconds per frame (wall clock), the virtual
// microseconds per frame (the machine's clock) and the register accesses per frame.
//
// Usage: bench_quarv_frames
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "adapters/module5/quarv_txrx.h"
#include "bench/bench_board.h"
#include "platform/adl_os.h"
#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"

namespace {

constexpr uint32_t kLoadedFrames = 100000, kSingleFrames = 100000;
constexpr uint32_t kFrameBytes = 1514;
// A round fills less than the 31 descriptors a 32-descriptor ring can take at once and leaves
// the 64 receive slots room; each of its frames is a packet of its own.
constexpr uint32_t kRound = 25;
// Longer than the controller's latency after a tail write (2 us), in virtual time.
constexpr uint32_t kSettleUs = 10;
constexpr uint32_t kConfirmTries = 500;
constexpr uint16_t kLocalEtherType = 0x88B5;

struct Figures {
  uint32_t done = 0;
  AdlStatus status = ADL_SUCCESS;
  double host_us = 0, virtual_us = 0, accesses = 0;
};

class Meter {
 public:
  explicit Meter(sim::Board &board) : board_(board) {
    accesses_ = Accesses();
    virtual_ns_ = board_.machine().clock().NowNs();
    start_ = std::chrono::steady_clock::now();
  }
  void Stop(Figures *f) {
    const double host_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start_).count();
    const double frames = f->done == 0 ? 1.0 : f->done;
    f->host_us = host_us / frames;
    f->virtual_us = static_cast<double>(board_.machine().clock().NowNs() - virtual_ns_) / 1e3 / frames;
    f->accesses = static_cast<double>(Accesses() - accesses_) / frames;
  }

 private:
  uint64_t Accesses() {
    std::map<std::string, uint64_t> &c = board_.machine().counters();
    return c["nic0.reg.read"] + c["nic0.reg.write"];
  }
  sim::Board &board_;
  uint64_t accesses_ = 0, virtual_ns_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// Frame n to the port's own station address, its payload differing with n.
void FillFrame(const uint8_t station[6], uint32_t n, uint8_t *frame) {
  const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  memcpy(frame, station, 6);
  memcpy(frame + 6, source, sizeof(source));
  frame[12] = kLocalEtherType >> 8;
  frame[13] = kLocalEtherType & 0xFF;
  for (uint32_t i = 14; i < kFrameBytes; ++i) frame[i] = static_cast<uint8_t>(i * 7 + n);
}

// Takes one frame from RX queue 0 and compares it with `expected`.
AdlStatus ReceiveSame(AdlAdapterHandle *handle, const uint8_t *expected, std::vector<uint8_t> &back) {
  uint32_t length = static_cast<uint32_t>(back.size());
  uint32_t receive_status = 0;
  const AdlStatus status = AdlReceiveDataOnQueue(handle, 0, back.data(), &length, &receive_status);
  if (status != ADL_SUCCESS) return status;
  return length == kFrameBytes && memcmp(back.data(), expected, kFrameBytes) == 0 ? ADL_SUCCESS : ADL_INVALID_PARAMETER;
}

Figures Loaded(sim::Board &board, AdlAdapterHandle *handle, const uint8_t station[6]) {
  std::vector<uint8_t> packets(kRound * kFrameBytes), back(ADL_QUARV_RX_BUFFER_SIZE);
  Figures f;
  Meter meter(board);
  // done counts only the frames that went round whole.
  while (f.done < kLoadedFrames && f.status == ADL_SUCCESS) {
    for (uint32_t p = 0; p < kRound; ++p) FillFrame(station, f.done + p, &packets[p * kFrameBytes]);
    uint32_t count = kRound;
    f.status = AdlTransmitPackets(handle, 0, packets.data(), static_cast<uint32_t>(packets.size()), kFrameBytes, &count);
    if (f.status == ADL_SUCCESS && count != kRound) f.status = ADL_INVALID_PARAMETER;
    AdlOsDelayMicroseconds(kSettleUs);
    for (uint32_t p = 0; p < kRound && f.status == ADL_SUCCESS; ++p) {
      f.status = ReceiveSame(handle, &packets[p * kFrameBytes], back);
      if (f.status == ADL_SUCCESS) ++f.done;
    }
  }
  meter.Stop(&f);
  return f;
}

Figures Single(sim::Board &board, AdlAdapterHandle *handle, const uint8_t station[6]) {
  std::vector<uint8_t> frame(kFrameBytes), back(ADL_QUARV_RX_BUFFER_SIZE);
  Figures f;
  Meter meter(board);
  while (f.done < kSingleFrames && f.status == ADL_SUCCESS) {
    FillFrame(station, f.done, frame.data());
    f.status = AdlTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), kFrameBytes, kConfirmTries, nullptr);
    if (f.status == ADL_SUCCESS) f.status = ReceiveSame(handle, frame.data(), back);
    if (f.status == ADL_SUCCESS) ++f.done;
  }
  meter.Stop(&f);
  return f;
}

void Print(const char *what, uint32_t frames, const Figures &f) {
  std::printf("  %-40s %6u of %6u  status 0x%08lX  host us/frame %6.2f  virtual us/frame %6.2f  accesses/frame %5.1f\n",
              what, f.done, frames, static_cast<unsigned long>(f.status), f.host_us, f.virtual_us, f.accesses);
}

}  // namespace

int main() {
  bench::BenchBoard bench("quarv-frames");
  if (!bench.PowerOn("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
                     "[nic0]\npresent = 1\nquarv = 1\nregister_bar = 0xE0000000\nvendor_id = 0x8086\n"
                     "device_id = 0x1572\nwire = loopback\n")) {
    return 1;
  }
  sim::Board &board = bench.board();
  int result = 1;
  AdlDeviceLocation location = {};
  location.LocationWord = ADL_LOCATION_WORD(0, 1, 0, 0);
  AdlAdapterHandle *handle = nullptr;
  uint8_t station[6] = {};
  AdlStatus status = AdlInitializeAdapter(location, nullptr, &handle, ADL_INIT_FULL);
  if (status == ADL_SUCCESS) status = AdlStartAdapter(handle);
  if (status == ADL_SUCCESS) status = _AdlQuarvReadAdapterMacAddress(handle, station);
  if (status != ADL_SUCCESS) {
    std::fprintf(stderr, "open: 0x%08lX\n", static_cast<unsigned long>(status));
  } else {
    std::printf("40 GbE loopback, frames of %u bytes received back byte for byte:\n", kFrameBytes);
    const Figures loaded = Loaded(board, handle, station);
    Print("loaded, sent and received, 25 a round", kLoadedFrames, loaded);
    const Figures single = Single(board, handle, station);
    Print("sent one by one, confirmed and received", kSingleFrames, single);
    result = loaded.status == ADL_SUCCESS && loaded.done == kLoadedFrames && single.status == ADL_SUCCESS &&
                     single.done == kSingleFrames
                 ? 0
                 : 1;
  }
  if (handle != nullptr) AdlReleaseAdapter(handle);
  return result;
}
