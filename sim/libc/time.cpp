// time() and difftime() of the host build: the firmware's C library answers from the machine's
// clock, so the simulated machine owns the answer. Without a running machine (a test that
// builds none) the host's real time serves.
#include <ctime>

#include "sim/core/machine.h"

time_t time(time_t *result) noexcept {
  time_t now;
  if (sim::Machine::HasCurrent()) {
    now = static_cast<time_t>(sim::Machine::Current().clock().UnixTime());
  } else {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (result) *result = now;
  return now;
}

double difftime(time_t end, time_t start) noexcept { return static_cast<double>(end) - static_cast<double>(start); }
