// Fails every firmware allocation of an adapter's life cycle in turn, as out-of-memory tests of
// careful C libraries do: one run counts the calls of an allocation service ("AllocatePool", or
// "PciIo.AllocateBuffer" for DMA memory), then one run per N on a fresh board makes the Nth call
// fail. Each run holds the module to what a failure part-way must leave:
//   1. the call that met the failure answers an error. It may go on only where the module may
//      carry on without what it could not get: where the failed allocation was made under a
//      routine of the step's list of absorbable places (each named with its reason), or where the
//      step's own check of what it left says so (a transmit pool that kept its minimum). After a
//      call that went on, every call must work;
//   2. nothing crashes or hangs (the sanitizers and the test's time limit watch that; each run
//      prints its number before it starts, so an abort names it);
//   3. after the life cycle's release, the firmware's pool and DMA pages hold what they held
//      before it started;
//   4. a step the life cycle can take again on the same handle (Steps::Retry) is taken again
//      when it met the failure, and must then work, as must every call after it: whatever the
//      failure left on the handle (a half-built ring) is met on the way. And a fresh open and
//      release on the same board then works.
//
// Where a failed allocation was made is read from the call stack the firmware keeps of the call
// it failed: the routines it passed through, each return address named by this program's debug
// information with the routines an optimising build inlined there (through addr2line, one child
// process per program, tests/support/frame_names.h), else by its symbol table alone. So the verdict
// is the same in every build type; where an optimising build's inlined routines cannot be read and
// no place of the step's list is seen, the run is not judged: the sweep goes on with the calls
// after it, and where none of its runs broke a rule it ends as a skip that names every call left
// unjudged and why.
//
// The life cycle makes each library call through Steps::Call (the handle's release through
// Steps::GiveBack), and must go on sensibly after a failure (the generic calls answer an error for
// a handle that never opened). The first broken rule ends it: from there on Steps::Call makes no
// call and answers false, so a life cycle that gives back the handle and returns on a failed open
// does so there, and Steps::Retry takes no more steps; only the handle is given back. A typical use:
//
//   SweepAllocations<GavraBoard>("AllocatePool",
//       [] { return std::make_unique<GavraBoard>(); },
//       [](GavraBoard &b, Steps &s) {
//         AdlAdapterHandle *h = nullptr;
//         s.Call("open", [&] { return AdlInitializeAdapter(b.Location(), nullptr, &h, kFullInit); },
//                kOpenAbsorbs);
//         s.Retry("start", [&] { return AdlStartAdapter(h); });
//         ...
//         if (h != nullptr) s.GiveBack("release", [&] { return AdlReleaseAdapter(h); });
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
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapters/adl_module.h"
#include "platform/adl_status.h"
#include "sim/board/board.h"
#include "tests/support/frame_names.h"

namespace adapter_test {

// A place where a step may go on past a failed allocation: a routine the failed call passed
// through (as Routines::At names it), and why the module may carry on without what it asked for.
struct Absorbable {
  std::string routine;
  std::string reason;
};
using Absorbables = std::vector<Absorbable>;

// The library asks each slot of AdlModuleTable in turn whether a device is its own. A module's
// check ends in a call of the shared check, which an optimising build makes a jump that leaves no
// frame of the module's own: so a sweep has the library ask through forwarders of its own, one a
// slot, that keep their frames in every build, and the device checks are named by them.
inline bool (*forwarded_device_checks[ADL_MODULE_SLOT_COUNT])(AdlDeviceLocation) = {};

#define ADAPTER_TEST_DEVICE_CHECK(slot)                                                  \
  [[gnu::noinline]] inline bool DeviceCheckOfModule##slot(AdlDeviceLocation Location) { \
    const bool supported = forwarded_device_checks[slot](Location);                      \
    /* Work left after the call: it stays a call, and this frame stays on the stack. */  \
    asm volatile("" ::: "memory");                                                       \
    return supported;                                                                    \
  }
ADAPTER_TEST_DEVICE_CHECK(0)
ADAPTER_TEST_DEVICE_CHECK(1)
ADAPTER_TEST_DEVICE_CHECK(2)
ADAPTER_TEST_DEVICE_CHECK(3)
ADAPTER_TEST_DEVICE_CHECK(4)
ADAPTER_TEST_DEVICE_CHECK(5)
ADAPTER_TEST_DEVICE_CHECK(6)
ADAPTER_TEST_DEVICE_CHECK(7)
ADAPTER_TEST_DEVICE_CHECK(8)
ADAPTER_TEST_DEVICE_CHECK(9)
#undef ADAPTER_TEST_DEVICE_CHECK
static_assert(ADL_MODULE_SLOT_COUNT == 10, "one forwarder a slot");

// Puts the forwarders into the table for its life, and the modules' checks back after.
class ForwardedDeviceChecks {
 public:
  ForwardedDeviceChecks() {
    static bool (*const forwarders[ADL_MODULE_SLOT_COUNT])(AdlDeviceLocation) = {
        DeviceCheckOfModule0, DeviceCheckOfModule1, DeviceCheckOfModule2, DeviceCheckOfModule3,
        DeviceCheckOfModule4, DeviceCheckOfModule5, DeviceCheckOfModule6, DeviceCheckOfModule7,
        DeviceCheckOfModule8, DeviceCheckOfModule9};
    for (uint32_t slot = 0; slot < ADL_MODULE_SLOT_COUNT; ++slot) {
      forwarded_device_checks[slot] = AdlModuleTable[slot].IsDeviceSupported;
      AdlModuleTable[slot].IsDeviceSupported = forwarders[slot];
    }
  }
  ~ForwardedDeviceChecks() {
    for (uint32_t slot = 0; slot < ADL_MODULE_SLOT_COUNT; ++slot)
      AdlModuleTable[slot].IsDeviceSupported = forwarded_device_checks[slot];
  }
  ForwardedDeviceChecks(const ForwardedDeviceChecks &) = delete;
  ForwardedDeviceChecks &operator=(const ForwardedDeviceChecks &) = delete;
};

// The device checks of the modules before `module`, as the library asks them through a sweep's
// forwarders: it asks them first whether the device is theirs, and one that cannot allocate for
// its check rightly answers that it is not.
inline Absorbables DeviceChecksBefore(int module) {
  Absorbables checks;
  for (int m = 0; m < module; ++m)
    checks.push_back({"adapter_test::DeviceCheckOfModule" + std::to_string(m),
                      "module " + std::to_string(m) + "'s device check answers that the device is not its own"});
  return checks;
}

inline Absorbables operator+(Absorbables a, const Absorbables &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a life cycle tells the sweep of each call it makes.
class Steps {
 public:
  Steps(sim::Firmware &firmware, const std::string &service, uint64_t fail_at)
      : firmware_(firmware), service_(service), start_(firmware.Calls(service)), fail_at_(fail_at) {}

  using Step = std::function<AdlStatus()>;

  // Makes one library call and returns whether the life cycle may go on with what it gave:
  // whether it worked and broke no rule. The call during which the injected failure fired must
  // answer an error unless `absorbs` (the step's own check of what it left); with no failure
  // injected, or after a call that went on past the failure, every call must work.
  //
  // The first broken rule ends the life cycle: no library call is made from there on but the one
  // that gives back the handle (GiveBack), every call answers false, and no step is taken (again).
  // So an open that answered success past a failure it could not carry is not used on: the run
  // reports it and ends, where using the handle could crash the program before its other tests ran.
  // A call is a callable, so that it is not made at all once the life cycle has ended.
  bool Call(const char *what, const Step &step, bool absorbs = false) {
    if (ended_) return false;
    return Judge(what, step(), absorbs);
  }

  // The same, for a step that may go on past a failed allocation made under one of `places`.
  bool Call(const char *what, const Step &step, const Absorbables &places) {
    if (ended_) return false;
    const AdlStatus status = step();
    const bool meets = fail_at_ != 0 && must_work_.empty() && !fired_ && Made() >= fail_at_;
    if (!meets || status != ADL_SUCCESS) return Judge(what, status, false);
    const FailedCall failed = FailedFrames();
    for (const Absorbable &place : places)
      for (const Routines::Frame &frame : failed.frames)
        if (frame.routine == place.routine) {
          absorbed_by_ = place.routine;
          reason_ = place.reason;
          return Judge(what, status, true);
        }
    if (!failed.unread.empty()) {
      // A place the optimising build inlined is on the stack only under the routine it was inlined
      // into: without those routines the verdict could name a call that broke no rule.
      fired_ = true;
      met_by_ = what;
      ended_ = true;
      unjudged_ = std::string(what) + " met " + Failure() +
                  " and answered success; whether it was made under a place it may go on past cannot be told";
      made_after_.push_back({what, Made()});
      return false;
    }
    return Judge(what, status, false);
  }

  // The call that gives back the handle: made also after the life cycle ended, so that whatever
  // the handle holds goes back, and judged only while it runs.
  bool GiveBack(const char *what, const Step &step) {
    if (!ended_) return Call(what, step);
    step();
    return false;
  }

  // The same, for a step whose own check of what it left can only be asked after it (its trace).
  // A check written as a lambda without captures would also convert to the bool above, and the
  // build refuses the call as ambiguous: write it with [&].
  bool Call(const char *what, const Step &step, const std::function<bool()> &absorbs) {
    if (ended_) return false;
    const AdlStatus status = step();
    return Judge(what, status, absorbs());
  }

  // A step the life cycle can take again on the same handle: when it met the failure and answered
  // an error, it is taken once more (the failure spent) and must now work, as must every call
  // after it. `absorbs`, when given, is the step's own check of what it left, asked after it.
  bool Retry(const char *what, const Step &step, const std::function<bool()> &absorbs = {}) {
    if (ended_) return false;
    const bool met_before = fired_;
    const AdlStatus status = step();
    const bool worked = Judge(what, status, absorbs && absorbs());
    if (worked || ended_ || met_before || !fired_) return worked;
    must_work_ = std::string(what) + ", taken again on the same handle after it met " + Failure();
    const AdlStatus again = step();
    EXPECT_EQ(again, ADL_SUCCESS) << what << " again on the same handle after it met " << Failure();
    ended_ = again != ADL_SUCCESS;
    made_after_.push_back({std::string(what) + " again", Made()});
    return !ended_;
  }

  uint64_t Made() const { return firmware_.Calls(service_) - start_; }
  // Each call reported so far, with the number of service calls made by the time it returned.
  const std::vector<std::pair<std::string, uint64_t>> &MadeAfter() const { return made_after_; }
  bool Fired() const { return fired_; }
  // Whether a broken rule ended the life cycle.
  bool Ended() const { return ended_; }
  const std::string &MetBy() const { return met_by_; }
  // The place of its list that let the step which met the failure go on ("" when none).
  const std::string &AbsorbedBy() const { return absorbed_by_; }
  // Why the run could not be judged ("" when it was): a step went on past the failure, and the
  // routines it passed through were not all seen. It ended the life cycle.
  const std::string &Unjudged() const { return unjudged_; }

  // The routines the failed call passed through, innermost first, from the system's allocator
  // outwards (the firmware's own frames left out).
  std::vector<std::string> FailedStack() const {
    std::vector<std::string> stack;
    for (Routines::Frame &frame : FailedFrames().frames) stack.push_back(std::move(frame.routine));
    return stack;
  }

 private:
  // Records the status of a call the life cycle made (see Call).
  bool Judge(const char *what, AdlStatus status, bool absorbs) {
    const uint64_t made = Made();
    if (fail_at_ == 0) {
      EXPECT_EQ(status, ADL_SUCCESS) << what << " with no failure injected";
      ended_ = status != ADL_SUCCESS;
    } else if (!must_work_.empty()) {
      EXPECT_EQ(status, ADL_SUCCESS) << what << " after " << must_work_;
      ended_ = status != ADL_SUCCESS;
    } else if (!fired_ && made >= fail_at_) {
      fired_ = true;
      met_by_ = what;
      if (status == ADL_SUCCESS) {
        if (!absorbs) ADD_FAILURE() << what << " met " << Failure() << " and answered success";
        ended_ = !absorbs;
        must_work_ = std::string(what) + ", which went on past " + Failure() +
                     (reason_.empty() ? "" : " (" + reason_ + ")");
      }
    }
    made_after_.push_back({what, made});
    return status == ADL_SUCCESS && !ended_;
  }

  // The routines the failed call passed through, and why those an optimising build inlined into
  // the system's routines on the way are not all known ("" when they are). Only the routines up to
  // the life cycle's own count there: the life cycle calls each step through the standard
  // library, and what lies beyond is the test's machinery, with no place of the system's.
  struct FailedCall {
    std::vector<Routines::Frame> frames;
    std::string unread;
  };
  FailedCall FailedFrames() const {
    FailedCall call;
    bool beyond = false;
    for (void *address : firmware_.FailedCallStack()) {
      const std::string routine = Routines::Get().At(address);
      if (call.frames.empty() && (routine.starts_with("sim::") || routine == "?")) continue;
      Routines::Answer answer = Routines::Get().Frames(address);
      if (!beyond && call.unread.empty()) call.unread = answer.unread;
      for (Routines::Frame &frame : answer.frames) {
        beyond = beyond || frame.library;
        call.frames.push_back(std::move(frame));
      }
    }
    return call;
  }

  // The failed call and where it was made, for a message: the routines up to the life cycle's
  // own (the test's machinery around it calls through the standard library), and, where those
  // are not all known, why.
  std::string Failure() const {
    std::string text = "failed " + service_ + " call " + std::to_string(fail_at_) + " (made in";
    const FailedCall failed = FailedFrames();
    constexpr size_t kShown = 14;
    for (size_t i = 0; i < failed.frames.size() && i < kShown && !failed.frames[i].library; ++i)
      text += (i == 0 ? " " : " < ") + failed.frames[i].routine;
    if (!failed.unread.empty())
      text += "; the routines an optimising build inlined there are not known: " + failed.unread;
    return text + ")";
  }

  sim::Firmware &firmware_;
  std::string service_;
  uint64_t start_, fail_at_;
  bool fired_ = false, ended_ = false;
  std::string met_by_, absorbed_by_, reason_, unjudged_;
  // Set once a call went on past the failure or a step was taken again: every call after must work.
  std::string must_work_;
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
  const ForwardedDeviceChecks forwarded;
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
    if (steps.Ended()) return count;  // reported: a life cycle that fails on its own sweeps nothing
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
  // The runs that could not be judged, each with why: the calls after them are still failed in
  // turn, and the sweep ends as a skip naming them all only where no run broke a rule.
  std::vector<std::string> unjudged;
  for (uint64_t n = from; n <= to; ++n) {
    const std::string run = service + " call " + std::to_string(n) + " fails";
    // Before the run, and out at once: a sanitizer's abort then follows the run it ended.
    std::printf("[ sweep    ] %s\n", run.c_str());
    std::fflush(stdout);
    SCOPED_TRACE(run);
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
    // A verdict on routines that were not seen could name a call that broke no rule: this run
    // gets none, and what its life cycle held past the failure is not looked at.
    if (!steps.Unjudged().empty()) {
      unjudged.push_back("call " + std::to_string(n) + ": " + steps.Unjudged());
      continue;
    }
    // A broken rule ended the run where it was reported; what the life cycle held past it (all but
    // the handle) is not given back, and the runs after it would repeat it.
    if (steps.Ended()) return count;
    EXPECT_TRUE(steps.Fired()) << "the failure was never met: the life cycle took another road";
    EXPECT_EQ(PoolNow(b->board), before) << "blocks left behind after the failure met by " << steps.MetBy();
    Steps again(b->board.firmware(), service, 0);
    reopen(*b, again);
    EXPECT_EQ(PoolNow(b->board), before) << "blocks left behind by the open after the failure";
    if (::testing::Test::HasFailure()) return count;  // one broken N tells; the rest would repeat it
  }
  if (!unjudged.empty() && !::testing::Test::HasFailure()) {
    std::string calls;
    for (const std::string &why : unjudged) calls += "\n  " + why;
    // Its return value leaves GTEST_SKIP to a lambda.
    [&] { GTEST_SKIP() << "not judged, " << unjudged.size() << " of " << (to - from + 1) << " calls:" << calls; }();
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
