// Module 2's life cycle with each firmware allocation failing in turn: open with every set-up,
// start, frames both ways in MAC loopback, EEPROM words, the flash, statistics, stop, the rings
// given back and taken again through the allocation slots for a second start, and release. Every
// failure must end in an error of the call that met it, leave the pool and the DMA pages as they
// were once the adapter is released, and leave the controller to a fresh open. A run whose rings
// met the failure and were built again on the same handle then moves a frame through every slot
// of both rings, where a half-built ring shows.
//
// The sweeps go by stage, to stay short: the open's pool blocks, then the pool blocks after it
// (the rings' address arrays, at the start and again from the slots), then the DMA pages of rings
// of eight descriptors taken through the allocation slots before the start, the DMA pages of the
// start's own rings, and those the slots take again after the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "tests/adapters/module2/tundo_board.h"
#include "tests/support/allocation_sweep.h"

namespace {

using adapter_test::Steps;
using tundo_module_test::TundoAdapterBoard;
namespace t = tundo_module_test;

constexpr uint32_t kSmallRing = 8;

// No trace: the sweeps run the life cycle many times over.
std::unique_ptr<TundoAdapterBoard> MakeBoard() {
  return std::make_unique<TundoAdapterBoard>(t::FlashLines("0xBFB4", 0x10000), t::EepromImage(), 0);
}

std::vector<uint8_t> Frame(size_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  for (size_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + 3 * i);
  return frame;
}

// Where the open may go on past a failed allocation: only another module's device check, made
// before this module is asked. Every other failure in it fails the open.
const adapter_test::Absorbables kOpenAbsorbs = adapter_test::DeviceChecksBefore(2);

// Reports each call of a life cycle, to the sweep or into a record of statuses by step.
class Cycle {
 public:
  explicit Cycle(Steps &steps) : steps_(&steps) {}
  explicit Cycle(std::map<std::string, AdlStatus> &record) : record_(&record) {}

  AdlAdapterHandle *Open() {
    AdlAdapterHandle *h = nullptr;
    const Steps::Step open = [&] {
      return AdlInitializeAdapter(TundoAdapterBoard::Location(), nullptr, &h, t::kFullFlags);
    };
    const bool ok = steps_ != nullptr ? steps_->Call("open", open, kOpenAbsorbs) : Call("open", open);
    if (!ok && h != nullptr) {
      // A handle the open kept goes back through the release, as a caller gives it back.
      GiveBack("release after a failed open", [&] { return AdlReleaseAdapter(h); });
      return nullptr;
    }
    return ok ? h : nullptr;
  }
  bool Call(const char *what, const Steps::Step &step) {
    if (steps_ != nullptr) return steps_->Call(what, step);
    return Record(what, step());
  }
  // The release: made also after a broken rule ended the sweep's life cycle.
  bool GiveBack(const char *what, const Steps::Step &step) {
    if (steps_ != nullptr) return steps_->GiveBack(what, step);
    return Record(what, step());
  }
  // A step the sweep takes again on the same handle when it met the failure.
  bool Retry(const char *what, const Steps::Step &step) {
    return steps_ != nullptr ? steps_->Retry(what, step) : Record(what, step());
  }
  void Receive(AdlAdapterHandle *h, const char *what) {
    std::vector<uint8_t> buffer(128);
    uint32_t length = 0;
    Retry(what, [&] {
      length = static_cast<uint32_t>(buffer.size());
      return AdlReceiveDataOnQueue(h, 0, buffer.data(), &length, nullptr);
    });
  }
  // Whether one of `steps` met the sweep's failure, answered its error and, taken again on the
  // same handle, worked: the ring steps have no place to go on past a failure, so meeting it
  // without ending the life cycle means just that.
  bool TakenAgain(std::initializer_list<std::string_view> steps) const {
    if (steps_ == nullptr || steps_->Ended()) return false;
    return std::find(steps.begin(), steps.end(), steps_->MetBy()) != steps.end();
  }

 private:
  bool Record(const char *what, AdlStatus status) {
    (*record_)[what] = status;
    return status == ADL_SUCCESS;
  }

  Steps *steps_ = nullptr;
  std::map<std::string, AdlStatus> *record_ = nullptr;
};

// A frame out and back through the loopback in every slot of both rings, from where the frames
// before left them: a step that met a failure part-way through a ring and was taken again may
// have kept the ring half built, and the few frames of the life cycle use only its first slots.
// Only the runs whose rings were built again pay for it.
void RoundTheRings(Cycle &c, AdlAdapterHandle *h, std::vector<uint8_t> &frame) {
  ADL_TUNDO_RING transmit = {}, receive = {};
  if (!c.Call("transmit ring's size", [&] { return AdlGetTxQueueStructure(h, &transmit); }) ||
      !c.Call("receive ring's size", [&] { return AdlGetRxQueueStructure(h, &receive); }))
    return;
  const uint32_t slots = std::max(transmit.DescriptorCount, receive.DescriptorCount);
  for (uint32_t n = 0; n < slots; ++n) {
    if (!c.Call("send round the rings",
                [&] { return AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), 60, 10, nullptr); }))
      return;
    c.Receive(h, "receive round the rings");
  }
}

void OpenAndRelease(TundoAdapterBoard &, Steps &s) {
  Cycle c(s);
  AdlAdapterHandle *h = c.Open();
  if (h != nullptr) c.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
}

// The whole life cycle. With `slot_rings` the rings (eight descriptors each) come from the
// allocation slots before the start; without, the start takes its default rings, and after the
// stop the slots give them back and take rings of eight again for a second start.
void LifeCycle(Cycle &c, bool slot_rings) {
  AdlAdapterHandle *h = c.Open();
  if (h == nullptr) return;
  if (slot_rings) {
    c.Retry("transmit ring", [&] { return AdlAllocateTransmitResources(h, kSmallRing, 0); });
    c.Retry("receive ring", [&] { return AdlAllocateReceiveResources(h, kSmallRing, 0); });
  }
  c.Retry("start", [&] { return AdlStartAdapter(h); });
  c.Call("transmitter on", [&] { return AdlSetTransmitUnit(h, 1); });
  c.Call("receiver on", [&] { return AdlSetReceiveUnit(h, 1); });
  AdlLinkSettings settings = h->LinkSettings;
  settings.LoopbackMode = 1;
  c.Call("MAC loopback", [&] { return AdlResetLink(h, &settings, nullptr); });

  std::vector<uint8_t> frame = Frame(60, 1);
  c.Retry("send and confirm", [&] { return AdlTransmitDataAndConfirmOnQueue(h, 0, frame.data(), 60, 10, nullptr); });
  c.Receive(h, "receive the frame");
  uint32_t count = 0;
  c.Retry("send a batch", [&] {
    count = 2;
    return AdlTransmitPackets(h, 0, frame.data(), 60, 60, &count);
  });
  c.Receive(h, "receive the batch's first");
  c.Receive(h, "receive the batch's second");
  if (c.TakenAgain({"transmit ring", "receive ring", "start"})) RoundTheRings(c, h, frame);

  // The EEPROM and flash operations take no memory of their own: a word, an image copy, the
  // flash window.
  uint16_t word = 0;
  c.Call("EEPROM word read", [&] { return AdlReadEeprom16(h, 40, &word); });
  c.Call("EEPROM word written", [&] { return AdlWriteEeprom16(h, 40, static_cast<uint16_t>(word ^ 0x0101)); });
  c.Call("EEPROM word put back", [&] { return AdlWriteEeprom16(h, 40, word); });
  std::vector<uint16_t> image = t::EepromImage(), copy(64);
  c.Call("EEPROM image to a buffer",
         [&] { return AdlWriteEepromImageToBuffer(h, image.data(), 64, 0, copy.data(), 64); });
  uint64_t mapped = 0;
  c.Call("flash mapping", [&] { return AdlGetFlashMapping(h, &mapped, nullptr); });
  std::vector<uint8_t> blank(256, 0xFF);
  uint32_t mismatch = 0;
  c.Call("flash verify",
         [&] { return AdlVerifyFlash(h, 0, blank.data(), static_cast<uint32_t>(blank.size()), &mismatch, nullptr); });
  uint16_t phy = 0;
  c.Call("PHY register", [&] { return AdlReadPhyRegister16(h, 0, &phy); });

  uint64_t counters[ADL_TUNDO_STATISTICS_COUNTERS] = {};
  c.Call("statistics", [&] { return AdlGetStatistics(h, counters, sizeof(counters)); });
  c.Call("statistics cleared", [&] { return AdlClearStatistics(h); });
  ADL_TUNDO_RING ring = {};
  c.Call("transmit ring record", [&] { return AdlGetTxQueueStructure(h, &ring); });
  c.Call("stop", [&] { return AdlStopAdapter(h); });

  if (!slot_rings) {
    c.Call("transmit ring given back", [&] { return AdlFreeTransmitResources(h); });
    c.Call("receive ring given back", [&] { return AdlFreeReceiveResources(h); });
    c.Retry("smaller transmit ring", [&] { return AdlAllocateTransmitResources(h, kSmallRing, 0); });
    c.Retry("smaller receive ring", [&] { return AdlAllocateReceiveResources(h, kSmallRing, 0); });
    c.Retry("start on them", [&] { return AdlStartAdapter(h); });
    c.Call("transmitter on again", [&] { return AdlSetTransmitUnit(h, 1); });
    c.Call("receiver on again", [&] { return AdlSetReceiveUnit(h, 1); });
    c.Retry("send on them", [&] { return AdlTransmitDataOnQueue(h, 0, frame.data(), 60, nullptr); });
    c.Receive(h, "receive on them");
    if (c.TakenAgain({"smaller transmit ring", "smaller receive ring", "start on them"})) RoundTheRings(c, h, frame);
  }
  c.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
}

void Reopen(TundoAdapterBoard &, Steps &s) {
  AdlAdapterHandle *h = nullptr;
  const Steps::Step open = [&] {
    return AdlInitializeAdapter(TundoAdapterBoard::Location(), nullptr, &h, t::kFullFlags);
  };
  if (!s.Call("open again", open)) return;
  s.GiveBack("release again", [&] { return AdlReleaseAdapter(h); });
}

// How many calls of `service` a stage of the life cycle has made by its end: the sweeps of the
// later stages start after it.
uint64_t CallsThrough(const std::string &service, const std::function<void(AdlAdapterHandle *)> &stage) {
  std::unique_ptr<TundoAdapterBoard> b = MakeBoard();
  EXPECT_TRUE(b->ok()) << b->error();
  const uint64_t before = b->board.firmware().Calls(service);
  AdlAdapterHandle *h = b->Open();
  if (h == nullptr) return 0;
  stage(h);
  const uint64_t made = b->board.firmware().Calls(service) - before;
  AdlReleaseAdapter(h);
  return made;
}

void WholeCycleWithStartRings(TundoAdapterBoard &, Steps &s) {
  Cycle c(s);
  LifeCycle(c, false);
}
void WholeCycleWithSlotRings(TundoAdapterBoard &, Steps &s) {
  Cycle c(s);
  LifeCycle(c, true);
}

// The open's pool blocks, in two halves: the library's device look-up and module checks, then
// the handle, its firmware record and the module's private block.
TEST(TundoAllocationSweep, PoolInTheOpenFirstHalf) {
  const uint64_t open = CallsThrough("AllocatePool", [](AdlAdapterHandle *) {});
  adapter_test::SweepAllocations<TundoAdapterBoard>("AllocatePool", MakeBoard, OpenAndRelease, Reopen, 1,
                                                    (open + 1) / 2);
}

TEST(TundoAllocationSweep, PoolInTheOpenSecondHalf) {
  const uint64_t open = CallsThrough("AllocatePool", [](AdlAdapterHandle *) {});
  adapter_test::SweepAllocations<TundoAdapterBoard>("AllocatePool", MakeBoard, OpenAndRelease, Reopen,
                                                    (open + 1) / 2 + 1);
}

// The rings' address arrays: those the start takes, then those the allocation slots take again.
TEST(TundoAllocationSweep, PoolAtTheStart) {
  const uint64_t open = CallsThrough("AllocatePool", [](AdlAdapterHandle *) {});
  const uint64_t start = CallsThrough("AllocatePool", [](AdlAdapterHandle *h) {
    EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  });
  adapter_test::SweepAllocations<TundoAdapterBoard>("AllocatePool", MakeBoard, WholeCycleWithStartRings, Reopen,
                                                    open + 1, start);
}

TEST(TundoAllocationSweep, PoolFromTheSlots) {
  const uint64_t start = CallsThrough("AllocatePool", [](AdlAdapterHandle *h) {
    EXPECT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  });
  adapter_test::SweepAllocations<TundoAdapterBoard>("AllocatePool", MakeBoard, WholeCycleWithStartRings, Reopen,
                                                    start + 1);
}

// The DMA pages: the transmit ring and its buffers, then the receive ring's.
TEST(TundoAllocationSweep, DmaTransmitRing) {
  const uint64_t transmit = CallsThrough("PciIo.AllocateBuffer", [](AdlAdapterHandle *h) {
    EXPECT_EQ(AdlAllocateTransmitResources(h, kSmallRing, 0), ADL_SUCCESS);
  });
  adapter_test::SweepAllocations<TundoAdapterBoard>("PciIo.AllocateBuffer", MakeBoard, WholeCycleWithSlotRings,
                                                    Reopen, 1, transmit);
}

TEST(TundoAllocationSweep, DmaReceiveRing) {
  const uint64_t transmit = CallsThrough("PciIo.AllocateBuffer", [](AdlAdapterHandle *h) {
    EXPECT_EQ(AdlAllocateTransmitResources(h, kSmallRing, 0), ADL_SUCCESS);
  });
  adapter_test::SweepAllocations<TundoAdapterBoard>("PciIo.AllocateBuffer", MakeBoard, WholeCycleWithSlotRings,
                                                    Reopen, transmit + 1);
}

// The DMA pages the start takes for its own rings of 64 descriptors each way (the ring, then a
// buffer per descriptor), in four parts to stay short; then those the slots take after the stop
// for the second start's rings of eight.
void DmaAtTheStart(uint64_t part) {
  adapter_test::SweepStretch stretch;
  stretch.first = "start";
  stretch.last = "start";
  stretch.part = part;
  stretch.parts = 4;
  adapter_test::SweepAllocations<TundoAdapterBoard>("PciIo.AllocateBuffer", MakeBoard, WholeCycleWithStartRings,
                                                    Reopen, stretch);
}
TEST(TundoAllocationSweep, DmaAtTheStartFirstQuarter) { DmaAtTheStart(1); }
TEST(TundoAllocationSweep, DmaAtTheStartSecondQuarter) { DmaAtTheStart(2); }
TEST(TundoAllocationSweep, DmaAtTheStartThirdQuarter) { DmaAtTheStart(3); }
TEST(TundoAllocationSweep, DmaAtTheStartFourthQuarter) { DmaAtTheStart(4); }

TEST(TundoAllocationSweep, DmaFromTheSlotsAfterTheStop) {
  adapter_test::SweepStretch stretch;
  stretch.first = "transmit ring given back";
  stretch.last = "start on them";
  adapter_test::SweepAllocations<TundoAdapterBoard>("PciIo.AllocateBuffer", MakeBoard, WholeCycleWithStartRings,
                                                    Reopen, stretch);
}

// The waits on the controller that can run out, each under the board key that makes it never
// finish: the whole life cycle still ends, the call whose wait ran out answers its error (the
// sends' confirm wait; the EEPROM write, which the part never took; the receives then find no
// frame), every other call works, and the release gives back everything. The MDIO and link-reset
// waits are not reported: the PHY read and the link state go on.
TEST(TundoAllocationSweep, WaitsThatNeverFinish) {
  struct Case {
    const char *key;
    std::map<std::string, AdlStatus> failing;
  } cases[] = {
      {"fault_tx_stuck",
       {{"send and confirm", t::kTransmitTimedOut},
        {"receive the frame", t::kUnavailable},
        {"receive the batch's first", t::kUnavailable},
        {"receive the batch's second", t::kUnavailable},
        {"receive on them", t::kUnavailable}}},
      {"fault_eeprom_busy", {{"EEPROM word written", t::kHardwareFailure}}},
      {"fault_mdio_stuck", {}},
      {"fault_lanes_never_align", {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.key);
    TundoAdapterBoard b(t::FlashLines("0xBFB4", 0x10000) + k.key + " = 1\n", t::EepromImage(), 0);
    ASSERT_TRUE(b.ok()) << b.error();
    const adapter_test::PoolState before = adapter_test::PoolNow(b.board);
    std::map<std::string, AdlStatus> record;
    Cycle c(record);
    LifeCycle(c, false);
    ASSERT_TRUE(record.count("release")) << "the life cycle did not reach the release";
    for (const auto &[what, status] : record) {
      const auto failing = k.failing.find(what);
      EXPECT_EQ(status, failing == k.failing.end() ? ADL_SUCCESS : failing->second) << what;
    }
    EXPECT_EQ(adapter_test::PoolNow(b.board), before);
    AdlAdapterHandle *h = b.Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AdlReleaseAdapter(h), ADL_SUCCESS);
  }
}

}  // namespace
