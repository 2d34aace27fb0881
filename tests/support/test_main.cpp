// The test programs' main. Run as GoogleTest's own main runs them (every selected test in this one
// process), unless asked for the form the whole suite runs in:
//
//   test_<folder> --kiv_each_test_forked[=I/N]
//
// Every test then runs in a process of its own, a child forked from this one before any test ran,
// so each starts from the globals as the program starts them, exactly as when CTest starts the
// program once per test; only the program's start-up (loading, the sanitizers' set-up, the static
// registrations) is paid once instead of once per test. With I/N only the tests whose index in
// the program is I modulo N run, so one program can be spread over several CTest entries.
// Each child keeps the sanitizers' checks, the leak check at its exit included. A child still
// running after KIV_TEST_TIME_LIMIT seconds (default 120, CTest's limit per test) is stopped and
// its test fails. The summary names every failed test and the slowest ones by CPU time.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KIV_LEAK_CHECK 1
#else
#define KIV_LEAK_CHECK 0
#endif
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char kForkedFlag[] = "--kiv_each_test_forked";

struct Outcome {
  std::string name;
  bool passed;
  double cpu_seconds;
  double wall_seconds;
  std::string why;  // empty when passed
};

// The full names of the tests the program would run without a filter, in their order.
std::vector<std::string> AllTests() {
  std::vector<std::string> names;
  const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite &suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo &test = *suite.GetTestInfo(j);
      // Disabled tests stay disabled, as without a filter.
      if (std::strncmp(suite.name(), "DISABLED_", 9) == 0 || std::strncmp(test.name(), "DISABLED_", 9) == 0)
        continue;
      names.push_back(std::string(suite.name()) + "." + test.name());
    }
  }
  return names;
}

double Seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

Outcome RunForked(const std::string &name, unsigned limit_seconds) {
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return {name, false, 0, 0, std::string("fork failed: ") + std::strerror(errno)};
  if (child == 0) {
    // The default action of SIGALRM ends the child: a test that hangs fails instead of the run.
    alarm(limit_seconds);
    GTEST_FLAG_SET(filter, name);
    GTEST_FLAG_SET(brief, true);
    int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
#if KIV_LEAK_CHECK
    // The leak check a program makes at its exit, made here: a leak fails the test with the
    // sanitizer's report and exit status. The program's static objects are still alive and seen
    // as roots, as they are when the check runs at exit.
    if (__lsan_do_recoverable_leak_check() != 0) status = 1;
#endif
    // The static objects are not torn down: that only undoes the program's start-up, which the
    // test never changed, and costs as much as the test itself under the sanitizers.
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return {name, false, 0, 0, std::string("wait failed: ") + std::strerror(errno)};
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {name, true, cpu, wall, ""};
  std::string why;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    why = "still running after " + std::to_string(limit_seconds) + " s";
  else if (WIFSIGNALED(status))
    why = "ended by signal " + std::to_string(WTERMSIG(status));
  else
    why = "exit status " + std::to_string(WEXITSTATUS(status));
  return {name, false, cpu, wall, why};
}

int RunEachTestForked(const char *selection) {
  unsigned index = 0, count = 1;
  if (*selection == '=' && (std::sscanf(selection + 1, "%u/%u", &index, &count) != 2 || count == 0 || index >= count)) {
    std::fprintf(stderr, "%s: expected =I/N with I < N, got \"%s\"\n", kForkedFlag, selection + 1);
    return 2;
  }
  unsigned limit = 120;
  if (const char *text = std::getenv("KIV_TEST_TIME_LIMIT")) limit = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
  if (limit == 0) limit = 120;

  const std::vector<std::string> names = AllTests();
  std::vector<Outcome> outcomes;
  for (size_t k = index; k < names.size(); k += count) {
    Outcome outcome = RunForked(names[k], limit);
    std::printf("[ %s ] %s (%.2f s CPU)%s%s\n", outcome.passed ? "    OK" : "FAILED", outcome.name.c_str(),
                outcome.cpu_seconds, outcome.passed ? "" : ": ", outcome.why.c_str());
    outcomes.push_back(std::move(outcome));
  }

  std::vector<const Outcome *> failed, slowest;
  double cpu = 0;
  for (const Outcome &o : outcomes) {
    if (!o.passed) failed.push_back(&o);
    slowest.push_back(&o);
    cpu += o.cpu_seconds;
  }
  std::sort(slowest.begin(), slowest.end(), [](const Outcome *a, const Outcome *b) { return a->cpu_seconds > b->cpu_seconds; });
  std::printf("%zu tests, each in its own process: %zu failed, %.1f s CPU\n", outcomes.size(), failed.size(), cpu);
  for (size_t i = 0; i < slowest.size() && i < 3; ++i)
    std::printf("  slowest: %s %.2f s CPU, %.2f s\n", slowest[i]->name.c_str(), slowest[i]->cpu_seconds,
                slowest[i]->wall_seconds);
  for (const Outcome *o : failed) std::printf("  FAILED: %s: %s\n", o->name.c_str(), o->why.c_str());
  return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  const char *forked = nullptr;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kForkedFlag, sizeof kForkedFlag - 1) == 0 &&
        (argv[i][sizeof kForkedFlag - 1] == '\0' || argv[i][sizeof kForkedFlag - 1] == '=')) {
      forked = argv[i] + sizeof kForkedFlag - 1;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  testing::InitGoogleTest(&argc, argv);
  if (!forked) return RUN_ALL_TESTS();
  return RunEachTestForked(forked);
}
