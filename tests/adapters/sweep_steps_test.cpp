// How a swept life cycle ends (tests/support/allocation_sweep.h): once a rule is broken, no step
// is made any more, whatever its kind, but the one that gives the handle back; before that, the
// giving back is judged like any call. The steps here stand in for library calls: each takes a
// pool block from the board's firmware, as the library's calls do, so the injected failure meets
// them where it would meet the library.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/adl_memory.h"
#include "tests/support/adapter_board.h"
#include "tests/support/allocation_sweep.h"

namespace {

using adapter_test::Steps;

constexpr char kPool[] = "AllocatePool";
constexpr AdlStatus kRefused = ADL_INVALID_PARAMETER;

// A call that takes a pool block for its work and answers `answer`, whether or not the block came.
AdlStatus TakesABlock(AdlStatus answer) {
  void *block = AdlOsAllocateMemory(32, __FILE__, __LINE__);
  if (block != nullptr) AdlOsFreeMemory(block, __FILE__, __LINE__);
  return answer;
}

// A way a life cycle breaks a rule, with the message the sweep gives for it. The first pool call
// of the board fails.
struct Ending {
  const char *name;
  std::function<void(Steps &)> steps;
  const char *message;
};

TEST(SweepStepsTest, AfterABrokenRuleOnlyTheHandleIsGivenBack) {
  const Ending endings[] = {
      {"a call that met the failure answered success",
       [](Steps &s) { s.Call("open", [] { return TakesABlock(ADL_SUCCESS); }); },
       "open met failed AllocatePool call 1"},
      {"a call after one that went on past the failure answered an error",
       [](Steps &s) {
         s.Call("open", [] { return TakesABlock(ADL_SUCCESS); }, true);
         s.Call("start", [] { return TakesABlock(kRefused); });
       },
       "start after open, which went on past failed AllocatePool call 1"},
      {"a step taken again after the failure failed again",
       [](Steps &s) { s.Retry("start", [] { return TakesABlock(kRefused); }); },
       "start again on the same handle after it met failed AllocatePool call 1"},
  };
  for (const Ending &ending : endings) {
    SCOPED_TRACE(ending.name);
    adapter_test::AdapterBoard b(adapter_test::kSmallFlash);
    ASSERT_TRUE(b.ok()) << b.error();
    b.board.firmware().InjectFailure(kPool, EFI_OUT_OF_RESOURCES, 0, 1);
    Steps s(b.board.firmware(), kPool, 1);
    ::testing::TestPartResultArray reported;
    {
      ::testing::ScopedFakeTestPartResultReporter catching(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
      ending.steps(s);
    }
    b.board.firmware().ClearFailures();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_NE(std::string(reported.GetTestPartResult(0).message()).find(ending.message), std::string::npos)
        << reported.GetTestPartResult(0).message();
    ASSERT_TRUE(s.Ended());

    // Every kind of step answers false there, unmade.
    int made = 0;
    const Steps::Step step = [&] {
      ++made;
      return ADL_SUCCESS;
    };
    EXPECT_FALSE(s.Call("stop", step));
    EXPECT_FALSE(s.Call("stop that may absorb", step, true));
    EXPECT_FALSE(s.Call("stop with its places", step, adapter_test::Absorbables{{"Anywhere", "any reason"}}));
    EXPECT_FALSE(s.Call("stop with its own check", step, [&] { return true; }));
    EXPECT_FALSE(s.Retry("statistics", step));
    EXPECT_EQ(made, 0);
    const size_t reports = s.MadeAfter().size();

    // The giving back is made, and not judged: it answers false whatever the release says.
    EXPECT_FALSE(s.GiveBack("release", step));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(s.MadeAfter().size(), reports);
  }
}

// While the life cycle runs, a release that answers an error is a broken rule as any call's.
TEST(SweepStepsTest, BeforeTheEndTheGivingBackIsJudged) {
  adapter_test::AdapterBoard b(adapter_test::kSmallFlash);
  ASSERT_TRUE(b.ok()) << b.error();
  Steps s(b.board.firmware(), kPool, 0);
  EXPECT_TRUE(s.GiveBack("VF release", [] { return TakesABlock(ADL_SUCCESS); }));
  ::testing::TestPartResultArray reported;
  bool released = true;
  {
    ::testing::ScopedFakeTestPartResultReporter catching(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
    released = s.GiveBack("release", [] { return TakesABlock(kRefused); });
  }
  EXPECT_FALSE(released);
  ASSERT_EQ(reported.size(), 1);
  EXPECT_NE(std::string(reported.GetTestPartResult(0).message()).find("release with no failure injected"),
            std::string::npos)
      << reported.GetTestPartResult(0).message();
  EXPECT_TRUE(s.Ended());
}

}  // namespace
