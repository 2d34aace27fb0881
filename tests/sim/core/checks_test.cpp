// The host build checks the simulated machine and the tests for undefined behaviour as it checks
// the system code; there a failed check stops the program at once with the sanitizer's report of
// the place. A check that went quiet would let a fault of the machine pass as a result.
#include <gtest/gtest.h>

#include <climits>

namespace {

int Add(int a, int b) { return a + b; }

TEST(HostChecks, AnOverflowInTheMachineOrATestStopsTheProgramWithAReport) {
#if defined(__SANITIZE_ADDRESS__)
  volatile int big = INT_MAX;
  EXPECT_DEATH(Add(big, 1), "AddressSanitizer: ILL|runtime error: signed integer overflow");
#else
  GTEST_SKIP() << "built without the sanitizers";
#endif
}

}  // namespace
