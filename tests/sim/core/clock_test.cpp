// The virtual clock's listeners: when they run, in which order, and what a listener may do to the
// list while listeners run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"

namespace {

using sim::Clock;

TEST(Clock, ListenerRunsFromItsDeadlineOnUntilItSetsAnother) {
  Clock clock;
  std::vector<uint64_t> runs;
  int id = clock.AddListener([&](uint64_t now) { runs.push_back(now); }, 1000);
  for (int i = 0; i < 9; ++i) clock.Advance(100);
  EXPECT_TRUE(runs.empty());
  clock.Advance(100);
  clock.Advance(100);  // a deadline in the past stays due
  EXPECT_EQ(runs, (std::vector<uint64_t>{1000, 1100}));
  clock.SetDeadline(id, Clock::kNever);
  clock.Advance(1'000'000);
  EXPECT_EQ(runs.size(), 2u);
  clock.SetDeadline(id, 5000);  // already passed: due at the next advance
  clock.Advance(1);
  EXPECT_EQ(runs.back(), 1'001'101u);
}

TEST(Clock, EarliestDeadlineIsKeptAcrossAddsRemovesAndRuns) {
  Clock clock;
  EXPECT_EQ(clock.NextDeadline(), Clock::kNever);
  int late = clock.AddListener([](uint64_t) {}, 5000);
  int early = -1;
  early = clock.AddListener([&](uint64_t now) { clock.SetDeadline(early, now + 700); }, 2000);
  EXPECT_EQ(clock.NextDeadline(), 2000u);
  clock.Advance(2500);
  EXPECT_EQ(clock.NextDeadline(), 3200u);  // set from inside the listener
  clock.RemoveListener(early);
  EXPECT_EQ(clock.NextDeadline(), 5000u);
  clock.RemoveListener(late);
  EXPECT_EQ(clock.NextDeadline(), Clock::kNever);
}

TEST(Clock, OneAdvanceRunsDueListenersInDeadlineOrderOnceEach) {
  Clock clock;
  std::string order;
  clock.AddListener([&](uint64_t) { order += 'c'; }, 300);
  clock.AddListener([&](uint64_t) { order += 'a'; }, 100);
  clock.AddListener([&](uint64_t) { order += 'd'; }, 300);  // same deadline: added later, runs later
  clock.AddListener([&](uint64_t) { order += 'b'; }, 200);
  clock.AddListener([&](uint64_t) { order += 'x'; }, 5000);
  clock.Advance(1000);
  EXPECT_EQ(order, "abcd");
}

TEST(Clock, ListenerAddedWhileListenersRunFirstRunsOnALaterAdvance) {
  Clock clock;
  std::string order;
  bool added = false;
  clock.AddListener([&](uint64_t) {
    order += 'a';
    if (!added) clock.AddListener([&](uint64_t) { order += 'n'; }, 0);
    added = true;
  }, 0);
  clock.Advance(1);
  EXPECT_EQ(order, "a");
  clock.Advance(1);
  EXPECT_EQ(order, "aan");
}

TEST(Clock, ListenerRemovedWhileListenersRunDoesNotRunAgain) {
  Clock clock;
  std::string order;
  int second = 0, self = 0;
  // The first listener removes the second before its turn; the third removes itself while its
  // own callable runs (its captured state must survive until it returns).
  clock.AddListener([&](uint64_t) {
    order += 'a';
    clock.RemoveListener(second);
  }, 10);
  second = clock.AddListener([&](uint64_t) { order += 'b'; }, 20);
  auto tag = std::make_shared<std::string>("c");
  self = clock.AddListener([&, tag](uint64_t) {
    clock.RemoveListener(self);
    order += *tag;
  }, 30);
  clock.Advance(100);
  clock.Advance(100);
  EXPECT_EQ(order, "aca");
  EXPECT_EQ(tag.use_count(), 1);  // the removed listener's callable is gone
}

TEST(Clock, ListenerThatAdvancesTimeIsNotInterruptedByOthers) {
  Clock clock;
  bool stalling = false;
  std::vector<uint64_t> runs;
  int staller = 0;
  staller = clock.AddListener([&](uint64_t) {
    clock.SetDeadline(staller, Clock::kNever);
    stalling = true;
    clock.Advance(1000);  // a notify function that stalls
    stalling = false;
  }, 100);
  // Falls due during the stall: runs after the staller returns, in the same round.
  clock.AddListener([&](uint64_t now) {
    EXPECT_FALSE(stalling);
    runs.push_back(now);
  }, 600);
  clock.Advance(100);
  EXPECT_EQ(clock.NowNs(), 1100u);
  EXPECT_EQ(runs, std::vector<uint64_t>{1100});
}

}  // namespace
