// Module 5's LAN life cycle with each firmware allocation failing in turn: open with the admin
// queue and the queue records, start (transmit pool, rings, LAN host memory cache), frames both
// ways and loaded packets, a link reset, statistics, a flash module updated at an offset, a
// virtual function with an admin queue of its own, stop and release, on a one-queue controller
// whose wire brings every frame back.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "adapters/module5/quarv_operations.h"
#include "adapters/module5/quarv_txrx.h"
#include "adapters/module5/quarv_vf.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/transmit_pool.h"
#include "tests/adapters/module5/quarv_board.h"
#include "tests/adapters/module5/quarv_nvm_image.h"
#include "tests/support/allocation_sweep.h"

namespace {

using namespace quarv_module_test;
using adapter_test::Steps;
using adapter_test::SweepAllocations;
using adapter_test::SweepStretch;

constexpr uint32_t kFlags = ADL_INIT_FULL | ADL_INIT_EEPROM | ADL_INIT_FLASH;
constexpr uint32_t kFrameBytes = 60;
// A VF admin queue of a few entries reaches every allocation of its set-up.
constexpr uint32_t kVfEntries = 2;

// The part is built before the board that names it.
struct NvmPart {
  NvmImage image{0x20000, 512};
};
struct SweepBoard : NvmPart, QuarvAdapterBoard {
  // No trace: the sweeps run the life cycle many times over.
  SweepBoard() : QuarvAdapterBoard(image.Lines() + "sr_size_code = 0\nqueues = 1\nwire = loopback\n") { AdlDebugSetMask(0); }
};

std::unique_ptr<SweepBoard> MakeBoard() { return std::make_unique<SweepBoard>(); }

// Where the open may go on past a failed allocation: another module's device check, made before
// this module is asked; and the admin queue's bring-up, where the open only reports what failed
// (the first place of the list that the failed call passed through names it).
constexpr char kAdminQueue[] = "quarv_aq_init";
const adapter_test::Absorbables kOpenAbsorbs =
    adapter_test::DeviceChecksBefore(5) +
    adapter_test::Absorbables{
        {kAdminQueue, "without its admin queue the adapter still opens, for register work"},
        {"_AdlQuarvGetSwitchConfiguration", "the switch copy: a switch configuration that fails is only reported"},
        {"BringUpAdminQueue", "the capability lists: discovery asks again for a buffer it lacks, and then only reports"}};

// A transmit pool short of what start asked for, but of at least the pool's minimum, is the
// pool's own answer to a failed buffer: start goes on with it.
bool StartAbsorbed(AdlAdapterHandle *h) {
  const uint32_t buffers = h->TransmitBufferPool.Count;
  return buffers >= ADL_TRANSMIT_POOL_MINIMUM && buffers < ADL_QUARV_DEFAULT_TX_COUNT;
}

// A frame to the port's own station address, so the looped wire brings it back.
std::vector<uint8_t> Frame(AdlAdapterHandle *h) {
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  (void)AdlReadAdapterMacAddress(h, frame.data());
  frame[6] = 0x02;
  frame[12] = 0x88;
  frame[13] = 0xB5;
  return frame;
}

void Release(Steps &s, AdlAdapterHandle *h) {
  if (h != nullptr) s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
}

void LifeCycle(SweepBoard &, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  const Steps::Step open = [&] { return AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &h, kFlags); };
  if (!s.Call("open", open, kOpenAbsorbs))
    return Release(s, h);
  // An adapter opened without its admin queue serves register work only: nothing here is that.
  if (s.AbsorbedBy() == kAdminQueue) return Release(s, h);
  s.Retry("start", [&] { return AdlStartAdapter(h); }, [&] { return StartAbsorbed(h); });
  // The frame asks the handle for its station address: not once a broken rule ended the run.
  if (s.Ended()) return Release(s, h);

  std::vector<uint8_t> frame = Frame(h);
  s.Retry("send", [&] { return AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), kFrameBytes, 0, nullptr); });
  std::vector<uint8_t> in(ADL_QUARV_RX_BUFFER_SIZE);
  uint32_t length = 0, status = 0;
  s.Retry("receive", [&] {
    length = static_cast<uint32_t>(in.size());
    return AdlReceiveDataOnQueue(h, 0, in.data(), &length, &status);
  });
  std::vector<uint8_t> two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  uint32_t count = 0;
  s.Retry("packets", [&] {
    count = 2;
    return AdlTransmitPackets(h, 0, two.data(), 2 * kFrameBytes, kFrameBytes, &count);
  });

  AdlLinkState state = {};
  s.Retry("link", [&] { return AdlResetLink(h, nullptr, &state); });
  std::vector<uint8_t> statistics(ADL_QUARV_STATISTICS_BYTES);
  s.Retry("statistics", [&] { return AdlGetStatistics(h, statistics.data(), ADL_QUARV_STATISTICS_BYTES); });

  // At an offset the update reads the whole module, merges and writes it back.
  uint32_t offset = 0;
  uint8_t patch[] = {0x01, 0x02, 0x03};
  s.Retry("flash module", [&] {
    offset = 100;
    return h->Operations.UpdateFlashModule(h, 3, &offset, patch, sizeof(patch));
  });

  quarv_vf_adapter *vf = nullptr;
  if (s.Call("VF", [&] { return _AdlQuarv_VfInitializeAdapter(h, 3, &vf, 0); }))
    s.Retry("VF admin queue", [&] { return _AdlQuarvVfInitializeAdminQ(vf, kVfEntries); });
  // A VF record handed out is the caller's to release, also when its set-up failed.
  if (vf != nullptr) s.GiveBack("VF release", [&] { return _AdlQuarv_VfReleaseAdapter(vf); });

  s.Call("stop", [&] { return AdlStopAdapter(h); });
  Release(s, h);
}

void Reopen(SweepBoard &, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  s.Call("reopen", [&] { return AdlInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &h, kFlags); });
  Release(s, h);
}

// The whole sweep runs long (every run builds a board), so each test takes a share of one
// stretch of the life cycle, about eight runs.
struct Share {
  const char *name;
  const char *service;
  SweepStretch stretch;
};

std::vector<Share> Shares() {
  struct Stretch {
    const char *name, *service, *first, *last;
    uint64_t parts;
  } stretches[] = {
      // The core's device checks and handle, the private block, the admin queue's records, the
      // capability buffers, the switch copy and the queue records.
      {"PoolDuringOpen", "AllocatePool", "open", "open", 5},
      // The rings' shadows and lists, the packet list, the link settings, the module copy and the
      // VF records.
      {"PoolFromStartToRelease", "AllocatePool", "start", "release", 2},
      // The admin queue's rings and buffers.
      {"DmaDuringOpen", "PciIo.AllocateBuffer", "open", "open", 8},
      // The transmit pool, the rings, the head write-back word, the receive buffers and the LAN
      // host memory cache.
      {"DmaDuringStart", "PciIo.AllocateBuffer", "start", "start", 12},
      // The VF's admin queue.
      {"DmaFromSendToRelease", "PciIo.AllocateBuffer", "send", "release", 1},
  };
  std::vector<Share> shares;
  for (const Stretch &s : stretches)
    for (uint64_t part = 1; part <= s.parts; ++part)
      shares.push_back({s.name, s.service, {s.first, s.last, part, s.parts}});
  return shares;
}

void PrintTo(const Share &share, std::ostream *out) {
  *out << share.name << " part " << share.stretch.part << " of " << share.stretch.parts;
}

class QuarvAllocationSweep : public ::testing::TestWithParam<Share> {};

TEST_P(QuarvAllocationSweep, Stretch) {
  SweepAllocations<SweepBoard>(GetParam().service, MakeBoard, LifeCycle, Reopen, GetParam().stretch);
}

INSTANTIATE_TEST_SUITE_P(, QuarvAllocationSweep, ::testing::ValuesIn(Shares()),
                         [](const ::testing::TestParamInfo<Share> &info) {
                           return std::string(info.param.name) + std::to_string(info.param.stretch.part);
                         });

}  // namespace
