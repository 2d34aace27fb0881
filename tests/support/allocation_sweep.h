// Fails every firmware allocation of an adapter's life cycle in turn, as out-of-memory tests of
// careful C libraries do: one run counts the calls of an allocation service ("AllocatePool", or
// "PciIo.AllocateBuffer" for DMA memory), then one run per N on a fresh board makes the Nth call
// fail. Each run holds the module to what a failure part-way must leave:
//   - the call that met the failure answers an error (unless the life cycle says that step may
//     absorb it, as a bring-up that retries at a smaller size does);
//   - nothing crashes or hangs (the sanitizers and the test's time limit watch that);
//   - after the life cycle's release, the firmware's pool and DMA pages hold what they held before
//     it started;
//   - a fresh open and release on the same board then works.
//
// The life cycle reports each call through Steps::Call, and must go on sensibly after a failure
// (the generic calls answer an error for a handle that never opened). A typical use:
//
//   SweepAllocations<GavraBoard>("AllocatePool",
//       [] { return std::make_unique<GavraBoard>(); },
//       [](GavraBoard &b, Steps &s) {
//         AdlAdapterHandle *h = nullptr;
//         s.Call("open", AdlInitializeAdapter(b.Location(), nullptr, &h, kFullInit));
//         s.Call("start", AdlStartAdapter(h));
//         ...
//         if (h != nullptr) s.Call("release", AdlReleaseAdapter(h));
//       },
//       [](GavraBoard &b, Steps &s) { ...open and release only... });
//
// A life cycle whose whole sweep would run too long is swept a stretch at a time: the last
// argument names the first and last step of the stretch (as given to Steps::Call), and only the
// calls those steps make are failed, each still on a fresh board with the whole life cycle run.
// A stretch may be cut further into `parts` runs of calls of nearly equal length, one per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/adl_status.h"
#include "sim/board/board.h"

namespace adapter_test {

// What a life cycle tells the sweep of each call it makes.
class Steps {
 public:
  Steps(sim::Firmware &firmware, const std::string &service, uint64_t fail_at)
      : firmware_(firmware), service_(service), start_(firmware.Calls(service)), fail_at_(fail_at) {}

  // Records one call's status and returns whether it worked. The call during which the injected
  // failure fired must answer an error unless `absorbs`; with no failure injected every call must
  // work.
  bool Call(const char *what, AdlStatus status, bool absorbs = false) {
    const uint64_t made = firmware_.Calls(service_) - start_;
    if (fail_at_ == 0) {
      EXPECT_EQ(status, ADL_SUCCESS) << what << " with no failure injected";
    } else if (!fired_ && made >= fail_at_) {
      fired_ = true;
      met_by_ = what;
      if (!absorbs) {
        EXPECT_NE(status, ADL_SUCCESS) << what << " met failed " << service_ << " call " << fail_at_
                                       << " and answered success";
      }
    }
    made_after_.push_back({what, made});
    return status == ADL_SUCCESS;
  }
  uint64_t Made() const { return firmware_.Calls(service_) - start_; }
  // Each call reported so far, with the number of service calls made by the time it returned.
  const std::vector<std::pair<std::string, uint64_t>> &MadeAfter() const { return made_after_; }
  bool Fired() const { return fired_; }
  const std::string &MetBy() const { return met_by_; }

 private:
  sim::Firmware &firmware_;
  std::string service_;
  uint64_t start_, fail_at_;
  bool fired_ = false;
  std::string met_by_;
  std::vector<std::pair<std::string, uint64_t>> made_after_;
};

// The stretch of a life cycle to sweep, from the step named `first` to the step named `last`
// (their first reports); null names mean the life cycle's start and end. Of its calls cut into
// `parts` runs, part `part` (1 to parts) is swept. A test that counts its own stages names the
// calls instead: only calls `first_call` to `last_call` (counted from 1) are failed.
struct SweepStretch {
  const char *first = nullptr;
  const char *last = nullptr;
  uint64_t part = 1, parts = 1;
  uint64_t first_call = 1, last_call = UINT64_MAX;
};

struct PoolState {
  uint64_t blocks, bytes;
  bool operator==(const PoolState &) const = default;
};
inline PoolState PoolNow(sim::Board &board) {
  return {board.firmware().pool().LiveBlocks(), board.firmware().pool().LiveBytes()};
}

// Runs the sweep and returns how many calls of `service` the whole life cycle makes. `Board` has
// a public `sim::Board board` and `ok()`, as ModuleBoard does.
template <class Board>
uint64_t SweepAllocations(const std::string &service, const std::function<std::unique_ptr<Board>()> &make_board,
                          const std::function<void(Board &, Steps &)> &life_cycle,
                          const std::function<void(Board &, Steps &)> &reopen, SweepStretch stretch = {}) {
  uint64_t count = 0, from = 1, to = 0;
  {
    std::unique_ptr<Board> b = make_board();
    if (!b->ok()) {
      ADD_FAILURE() << "the board did not come up";
      return 0;
    }
    const PoolState before = PoolNow(b->board);
    Steps steps(b->board.firmware(), service, 0);
    life_cycle(*b, steps);
    count = steps.Made();
    to = count;
    EXPECT_EQ(PoolNow(b->board), before) << "the life cycle with no failure gives back what it took";
    if (stretch.first != nullptr || stretch.last != nullptr) {
      bool first_found = stretch.first == nullptr, last_found = stretch.last == nullptr;
      uint64_t previous = 0;
      for (const auto &[what, made] : steps.MadeAfter()) {
        if (!first_found && what == stretch.first) {
          first_found = true;
          from = previous + 1;
        }
        if (first_found && !last_found && what == stretch.last) {
          last_found = true;
          to = made;
        }
        previous = made;
      }
      EXPECT_TRUE(first_found && last_found) << "the life cycle has no such stretch";
    }
    if (stretch.parts > 1 && stretch.part >= 1 && stretch.part <= stretch.parts && from <= to) {
      const uint64_t length = to - from + 1, start = from;
      from = start + length * (stretch.part - 1) / stretch.parts;
      to = start + length * stretch.part / stretch.parts - 1;
    }
    from = std::max(from, stretch.first_call);
    to = std::min(to, stretch.last_call);
  }
  EXPECT_GT(count, 0u) << "the life cycle makes no " << service << " call";
  EXPECT_LE(from, to) << "the stretch makes no " << service << " call";
  std::printf("[ sweep    ] %s: %llu calls, calls %llu to %llu failed in turn\n", service.c_str(),
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(from),
              static_cast<unsigned long long>(to));
  for (uint64_t n = from; n <= to; ++n) {
    SCOPED_TRACE(service + " call " + std::to_string(n) + " fails");
    std::unique_ptr<Board> b = make_board();
    if (!b->ok()) {
      ADD_FAILURE() << "the board did not come up";
      return count;
    }
    const PoolState before = PoolNow(b->board);
    b->board.firmware().InjectFailure(service, EFI_OUT_OF_RESOURCES, static_cast<int>(n - 1), 1);
    Steps steps(b->board.firmware(), service, n);
    life_cycle(*b, steps);
    b->board.firmware().ClearFailures();
    EXPECT_TRUE(steps.Fired()) << "the failure was never met: the life cycle took another road";
    EXPECT_EQ(PoolNow(b->board), before) << "blocks left behind after the failure met by " << steps.MetBy();
    Steps again(b->board.firmware(), service, 0);
    reopen(*b, again);
    EXPECT_EQ(PoolNow(b->board), before) << "blocks left behind by the open after the failure";
    if (::testing::Test::HasFailure()) return count;  // one broken N tells; the rest would repeat it
  }
  return count;
}

// The same sweep over calls `first` to `last` of the life cycle (counted from 1).
template <class Board>
uint64_t SweepAllocations(const std::string &service, const std::function<std::unique_ptr<Board>()> &make_board,
                          const std::function<void(Board &, Steps &)> &life_cycle,
                          const std::function<void(Board &, Steps &)> &reopen, uint64_t first,
                          uint64_t last = UINT64_MAX) {
  SweepStretch stretch;
  stretch.first_call = first;
  stretch.last_call = last;
  return SweepAllocations<Board>(service, make_board, life_cycle, reopen, stretch);
}

}  // namespace adapter_test
