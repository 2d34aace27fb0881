// Timer events of the simulated firmware as the clock drives them: order within one long wait,
// notify functions that change other timers, and no timer work while none is due.
#include <gtest/gtest.h>

#include <string>

#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"

namespace {

class TimersTest : public ::testing::Test {
 protected:
  TimersTest() : firmware(machine) { firmware.console().SetHostOutput(nullptr); }
  EFI_BOOT_SERVICES *bs() { return firmware.SystemTable()->BootServices; }

  EFI_EVENT Timer(EFI_EVENT_NOTIFY notify, void *context) {
    EFI_EVENT event = nullptr;
    EXPECT_EQ(bs()->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, notify, context, &event), EFI_SUCCESS);
    return event;
  }

  sim::Machine machine;
  sim::Firmware firmware;
};

constexpr UINT64 kMs = 10000;  // in the 100 ns units of SetTimer

std::string g_order;
void EFIAPI Mark(EFI_EVENT, VOID *context) { g_order += *static_cast<const char *>(context); }

TEST_F(TimersTest, OneLongStallFiresTimersInDeadlineOrder) {
  g_order.clear();
  static const char kA = 'A', kP = 'p', kC = 'C';
  EFI_EVENT a = Timer(Mark, const_cast<char *>(&kA));
  EFI_EVENT p = Timer(Mark, const_cast<char *>(&kP));
  EFI_EVENT c = Timer(Mark, const_cast<char *>(&kC));
  bs()->SetTimer(a, TimerRelative, 3 * kMs);
  bs()->SetTimer(p, TimerPeriodic, 1 * kMs);
  bs()->SetTimer(c, TimerRelative, 3 * kMs);  // same deadline as A, created later
  bs()->Stall(5500);
  // At 3 ms the three fall due together: in the order they were created.
  EXPECT_EQ(g_order, "ppApCpp");
  for (EFI_EVENT e : {a, p, c}) bs()->CloseEvent(e);
}

struct Closer {
  EFI_BOOT_SERVICES *bs;
  EFI_EVENT victim;
  int runs = 0;
};
void EFIAPI CloseVictim(EFI_EVENT, VOID *context) {
  auto *closer = static_cast<Closer *>(context);
  ++closer->runs;
  closer->bs->CloseEvent(closer->victim);
}
void EFIAPI Count(EFI_EVENT, VOID *context) { ++*static_cast<int *>(context); }

TEST_F(TimersTest, TimerClosedByAnEarlierNotifyInTheSameStallDoesNotFire) {
  int victim_runs = 0;
  Closer closer{bs(), Timer(Count, &victim_runs)};
  EFI_EVENT first = Timer(CloseVictim, &closer);
  bs()->SetTimer(closer.victim, TimerRelative, 2 * kMs);
  bs()->SetTimer(first, TimerRelative, 1 * kMs);
  bs()->Stall(10000);
  EXPECT_EQ(closer.runs, 1);
  EXPECT_EQ(victim_runs, 0);
  EXPECT_EQ(firmware.OpenEvents(), 1u);
  bs()->CloseEvent(first);
}

struct Rearm {
  EFI_BOOT_SERVICES *bs;
  int runs = 0;
};
void EFIAPI RearmTwice(EFI_EVENT event, VOID *context) {
  auto *rearm = static_cast<Rearm *>(context);
  if (++rearm->runs < 3) rearm->bs->SetTimer(event, TimerRelative, 2 * kMs);
}

TEST_F(TimersTest, NotifyThatArmsItsOwnTimerAgainFiresAtTheNewDeadline) {
  Rearm rearm{bs()};
  EFI_EVENT event = Timer(RearmTwice, &rearm);
  bs()->SetTimer(event, TimerRelative, 1 * kMs);
  bs()->Stall(1000);
  EXPECT_EQ(rearm.runs, 1);
  bs()->Stall(1999);
  EXPECT_EQ(rearm.runs, 1);
  bs()->Stall(1);
  EXPECT_EQ(rearm.runs, 2);
  bs()->Stall(100000);
  EXPECT_EQ(rearm.runs, 3);
  bs()->CloseEvent(event);
}

TEST_F(TimersTest, ClockWaitsForTheEarliestArmedTimerOnly) {
  sim::Clock &clock = machine.clock();
  // Nothing armed: the clock has no deadline to check accesses against.
  EXPECT_EQ(clock.NextDeadline(), sim::Clock::kNever);
  int count = 0;
  EFI_EVENT slow = Timer(Count, &count), fast = Timer(Count, &count);
  uint64_t start = clock.NowNs();
  bs()->SetTimer(slow, TimerPeriodic, 10 * kMs);
  EXPECT_EQ(clock.NextDeadline(), start + 10'000'000);
  bs()->SetTimer(fast, TimerRelative, 1 * kMs);
  EXPECT_EQ(clock.NextDeadline(), start + 1'000'000);
  bs()->Stall(1000);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clock.NextDeadline(), start + 10'000'000);  // the one-shot timer is spent
  bs()->SetTimer(slow, TimerCancel, 0);
  EXPECT_EQ(clock.NextDeadline(), sim::Clock::kNever);
  bs()->SetTimer(slow, TimerRelative, 5 * kMs);
  bs()->CloseEvent(slow);
  EXPECT_EQ(clock.NextDeadline(), sim::Clock::kNever);
  bs()->CloseEvent(fast);
}

}  // namespace
