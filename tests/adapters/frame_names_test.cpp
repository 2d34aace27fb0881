// The names the allocation sweeps give a failed call's return addresses, read from this program
// through an addr2line: here fakes (small shell scripts) that answer as the known addr2lines do,
// or not at all, against this program's own routines; and what a sweep makes of a failed call
// whose inlined routines nobody could read.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/adl_memory.h"
#include "tests/support/adapter_board.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/frame_names.h"

namespace {

using adapter_test::Routines;
using namespace std::chrono_literals;

// Two routines of this program for the fakes to name. Unlike bodies: an optimising build would
// fold like ones into one.
[[gnu::noinline]] int FirstRoutine(int x) {
  asm volatile("" : "+r"(x));
  return x + 1;
}
[[gnu::noinline]] int SecondRoutine(int x) {
  asm volatile("" : "+r"(x));
  return x * 3 + 7;
}

// An address a call in the routine returns to: just past the routine's start.
const void *ReturnInto(int (*routine)(int)) { return reinterpret_cast<const char *>(routine) + 1; }

// The address addr2line is asked for that return address: the call's own, where the program
// would lie had the loader not moved it.
uint64_t AskedFor(const void *return_address) {
  uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *out) {
        *static_cast<uintptr_t *>(out) = info->dlpi_addr;
        return 1;
      },
      &bias);
  return reinterpret_cast<uintptr_t>(return_address) - 1 - bias;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
  return text;
}

// A directory of fake addr2lines, each a shell script of shell built-ins only.
class Fakes {
 public:
  Fakes() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-frame-names-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    EXPECT_FALSE(dir_.empty()) << "no directory for the fakes";
  }
  ~Fakes() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  Fakes(const Fakes &) = delete;
  Fakes &operator=(const Fakes &) = delete;

  // The path of a script named `name` that runs `body`, which may write "$pid" with its process.
  std::string Script(const std::string &name, const std::string &body) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\npid='" << dir_ << "/" << name << ".pid'\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }
  // A path where no program lies.
  std::string Absent() const { return dir_ + "/absent-addr2line"; }
  // The process the script `name` wrote to "$pid".
  pid_t Process(const std::string &name) const {
    long pid = 0;
    std::ifstream(dir_ + "/" + name + ".pid") >> pid;
    return static_cast<pid_t>(pid);
  }

 private:
  std::string dir_;
};

// Answers as LLVM's addr2line does: each address in as few digits as it needs, the end's address
// as "0x0", and for that end routines of its own (an address of 0 lies in code a link dropped).
// Every other address holds "InlinedAt_<address>" inlined into "CalledIn_<address>".
const char kLlvmLike[] =
    "echo $$ > \"$pid\"\n"
    "while read -r address; do\n"
    "  if [ $((address)) -eq 0 ]; then\n"
    "    printf '0x0\\nstd::__is_constant_evaluated()\\n/usr/include/c++/12/type_traits:3520\\n'\n"
    "    printf 'std::vector<int>::size() const\\n/usr/include/c++/12/bits/stl_vector.h:919\\n'\n"
    "  else\n"
    "    printf '0x%x\\nInlinedAt_%x(int)\\n/src/inlined.cpp:10\\nCalledIn_%x(int)\\n/src/outer.cpp:20\\n' \\\n"
    "      $((address)) $((address)) $((address))\n"
    "  fi\n"
    "done\n";

// Answers as binutils' addr2line does: addresses in 16 digits, and "??" for the end.
const char kBinutilsLike[] =
    "while read -r address; do\n"
    "  printf '0x%016x\\n' $((address))\n"
    "  if [ $((address)) -eq 0 ]; then printf '??\\n??:0\\n'; continue; fi\n"
    "  printf 'InlinedAt_%x(int)\\n/src/inlined.cpp:10\\nCalledIn_%x(int)\\n/src/outer.cpp:20\\n' \\\n"
    "    $((address)) $((address))\n"
    "done\n";

// As binutils' addr2line answers the first question about an inlined routine of internal
// linkage: by the name of the routine it was inlined into. Later answers name it.
const char kNamesLateLike[] =
    "asked=' '\n"
    "while read -r address; do\n"
    "  printf '0x%016x\\n' $((address))\n"
    "  if [ $((address)) -eq 0 ]; then printf '??\\n??:0\\n'; continue; fi\n"
    "  inner=InlinedAt\n"
    "  case \"$asked\" in *\" $address \"*) ;; *) inner=CalledIn; asked=\"$asked$address \" ;; esac\n"
    "  printf '%s_%x(int)\\n/src/inlined.cpp:10\\nCalledIn_%x(int)\\n/src/outer.cpp:20\\n' \\\n"
    "    $inner $((address)) $((address))\n"
    "done\n";

// As addr2line answers for a program without debug information: the symbol table's name, and no
// source.
const char kNoDebugInformation[] =
    "while read -r address; do\n"
    "  printf '0x%016x\\n' $((address))\n"
    "  if [ $((address)) -eq 0 ]; then printf '??\\n??:0\\n'; else printf 'SymbolOnly(int)\\n??:?\\n'; fi\n"
    "done\n";

// Nothing known at all.
const char kUnknowing[] =
    "while read -r address; do printf '0x%x\\n??\\n??:0\\n' $((address)); done\n";

// Every address holds "InlinedPlace" inlined into "CalledIn_<address>".
const char kInlinedPlace[] =
    "while read -r address; do\n"
    "  if [ $((address)) -eq 0 ]; then printf '0x0\\n??\\n??:0\\n'; continue; fi\n"
    "  printf '0x%x\\nInlinedPlace()\\n/src/inlined.cpp:10\\nCalledIn_%x(int)\\n/src/outer.cpp:20\\n' \\\n"
    "    $((address)) $((address))\n"
    "done\n";

// This machine's own addr2line, on this program's own debug information.
const char kThisMachines[] = "exec addr2line \"$@\"\n";

// How long a fake may take over an answer: the fakes answer at once, so the sweeps' own margin.
constexpr std::chrono::seconds kFakesAnswerWithin(adapter_test::kAddr2lineAnswersWithinSeconds);
// How long this machine's addr2line may take: before its first answer it reads the whole debug
// information of this program, the largest here (1 to 2 s on an idle machine, over 5 s on a
// loaded one). A wide margin; and where even that passes, the routines were not seen, which
// says nothing of the sweep, so the case is skipped, saying so.
constexpr auto kThisMachinesAnswersWithin = 30s;

// Takes the questions and never answers.
const char kSilent[] =
    "echo $$ > \"$pid\"\n"
    "while read -r question; do :; done\n";

std::vector<std::string> Names(const Routines::Answer &answer) {
  std::vector<std::string> names;
  for (const Routines::Frame &frame : answer.frames) names.push_back(frame.routine);
  return names;
}

struct FramesCase {
  const char *what;
  const char *script;  // null: no addr2line where it is looked for
  bool inlines;
  bool named_by_answer;  // else the symbol table's routine alone
  const char *unread;    // in why the inlined routines are not known; null: they are
};

void PrintTo(const FramesCase &c, std::ostream *out) { *out << c.what; }

class FramesTest : public ::testing::TestWithParam<FramesCase> {};

// Each of two routines asked, then the first again: an answer is its own address's, whatever
// the answer before it left behind, and a known address is not asked again.
TEST_P(FramesTest, EachAddressIsNamedByItsOwnAnswer) {
  const FramesCase &c = GetParam();
  Fakes fakes;
  Routines routines(
      {c.script != nullptr ? fakes.Script("addr2line", c.script) : fakes.Absent(), kFakesAnswerWithin, c.inlines});
  const std::string symbol[] = {"FirstRoutine", "SecondRoutine"};
  const void *addresses[] = {ReturnInto(FirstRoutine), ReturnInto(SecondRoutine)};
  for (int i : {0, 1, 0}) {
    SCOPED_TRACE(symbol[i]);
    ASSERT_EQ(routines.At(addresses[i]), symbol[i]);
    const Routines::Answer answer = routines.Frames(addresses[i]);
    const std::string at = Hex(AskedFor(addresses[i]));
    if (c.named_by_answer)
      EXPECT_EQ(Names(answer), (std::vector<std::string>{"InlinedAt_" + at, "CalledIn_" + at}));
    else
      EXPECT_EQ(Names(answer), std::vector<std::string>{symbol[i]});
    for (const Routines::Frame &frame : answer.frames) EXPECT_FALSE(frame.library) << frame.routine;
    if (c.unread == nullptr)
      EXPECT_EQ(answer.unread, "");
    else
      EXPECT_NE(answer.unread.find(c.unread), std::string::npos) << answer.unread;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addr2lines, FramesTest,
    ::testing::Values(
        FramesCase{"LlvmSpelling", kLlvmLike, true, true, nullptr},
        FramesCase{"BinutilsSpelling", kBinutilsLike, true, true, nullptr},
        FramesCase{"SecondAnswerRead", kNamesLateLike, true, true, nullptr},
        FramesCase{"NoDebugInformation", kNoDebugInformation, true, false, "no debug information for "},
        FramesCase{"NothingKnown", kUnknowing, true, false, "no debug information for "},
        FramesCase{"NoAddr2line", nullptr, true, false, "/absent-addr2line: No such file or directory"},
        // Where nothing was inlined the symbol table names every frame: nothing is missing.
        FramesCase{"NoDebugInformationNothingInlined", kNoDebugInformation, false, false, nullptr},
        FramesCase{"NoAddr2lineNothingInlined", nullptr, false, false, nullptr}),
    [](const ::testing::TestParamInfo<FramesCase> &info) { return std::string(info.param.what); });

bool Reaped(pid_t pid) { return pid > 0 && kill(pid, 0) == -1 && errno == ESRCH; }

// Ends the program, saying why, when a wait that must end in time does not: a hang would
// otherwise be told only when the test runner gives up on the whole program.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, const char *what)
      : thread_([this, limit, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
            // Standard output: the test may hold standard error to read it.
            std::printf("%s: still waiting after %lld s\n", what, static_cast<long long>(limit.count()));
            std::fflush(stdout);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// An addr2line that takes the questions and never answers is waited for no longer than the time
// given, then stopped and waited for, and said so once; the symbol table names what is left.
TEST(FrameNamesTest, AnAddr2lineThatDoesNotAnswerIsStoppedInTime) {
  Fakes fakes;
  constexpr auto kWithin = 300ms;
  Routines routines({fakes.Script("silent", kSilent), kWithin, true});
  const Watchdog watchdog(20s, "the frames of an addr2line that does not answer");
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const Routines::Answer first = routines.Frames(ReturnInto(FirstRoutine));
  const auto first_took = std::chrono::steady_clock::now() - start;
  const Routines::Answer second = routines.Frames(ReturnInto(SecondRoutine));
  const auto both_took = std::chrono::steady_clock::now() - start;
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_GE(first_took, kWithin);
  EXPECT_LT(first_took, kWithin + 3s);
  EXPECT_LT(both_took - first_took, kWithin) << "a stopped addr2line is not waited for again";
  EXPECT_EQ(Names(first), std::vector<std::string>{"FirstRoutine"});
  EXPECT_EQ(Names(second), std::vector<std::string>{"SecondRoutine"});
  const std::string why = "addr2line did not answer within 0.3 s; it was stopped";
  EXPECT_EQ(first.unread, why);
  EXPECT_EQ(second.unread, why);
  EXPECT_EQ(adapter_test::Occurrences(said, "frame names: " + why +
                                                ", and the symbol table names the frames from here\n"),
            1u)
      << said;
  EXPECT_TRUE(Reaped(fakes.Process("silent"))) << "the stopped addr2line is waited for";
}

// The addr2line a Routines started ends with it, waited for: no program leaves it behind.
TEST(FrameNamesTest, Addr2lineIsWaitedForWhenItsRoutinesEnd) {
  Fakes fakes;
  pid_t child = 0;
  {
    Routines routines({fakes.Script("addr2line", kLlvmLike), kFakesAnswerWithin, true});
    ASSERT_EQ(routines.Frames(ReturnInto(FirstRoutine)).unread, "");
    child = fakes.Process("addr2line");
    ASSERT_GT(child, 0);
    EXPECT_EQ(kill(child, 0), 0) << "it serves the routines while they last";
  }
  EXPECT_TRUE(Reaped(child));
}

// The sockets this process holds, by descriptor and what it is.
std::map<int, std::string> Sockets() {
  std::map<int, std::string> sockets;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:")) sockets[std::stoi(entry.path().filename().string())] = target;
  }
  return sockets;
}

// addr2line's socket stays with this process: a program the tests start does not inherit it.
TEST(FrameNamesTest, Addr2linesSocketIsClosedOnExec) {
  Fakes fakes;
  const std::map<int, std::string> before = Sockets();
  Routines routines({fakes.Script("addr2line", kLlvmLike), kFakesAnswerWithin, true});
  ASSERT_EQ(routines.Frames(ReturnInto(FirstRoutine)).unread, "");
  int added = 0;
  for (const auto &[fd, socket] : Sockets()) {
    if (before.contains(fd) && before.at(fd) == socket) continue;
    ++added;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "socket " << fd << " would pass to a program started";
  }
  EXPECT_GE(added, 1) << "the routines talk to addr2line over a socket";
}

// --- What a sweep makes of a failed call's frames -------------------------------------------

// A life cycle of one step that goes on past its failed allocation, which it makes through the
// system's allocator.
AdlStatus AllocateAndGoOn() {
  void *memory = AdlOsAllocateMemory(64, __FILE__, __LINE__);
  AdlOsFreeMemory(memory, __FILE__, __LINE__);
  return ADL_SUCCESS;
}

struct VerdictCase {
  const char *what;
  const char *script;  // null: no addr2line where it is looked for
  bool inlines;
  const char *place;  // the one place the step may go on past a failure made under
  ::testing::TestPartResult::Type reported;
  const char *said;  // in what was reported; null: nothing reported
};

void PrintTo(const VerdictCase &c, std::ostream *out) { *out << c.what; }

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// The step answers success past its failed allocation. A verdict is given on the routines the
// failed call passed through where they were all seen; where they were not, in a program that
// inlines, a place is still one the stack shows, but no place shown is no verdict: the sweep ends
// as a skip that says why, once.
TEST_P(VerdictTest, AStepThatGoesOnIsJudgedOnlyOnRoutinesSeen) {
  const VerdictCase &c = GetParam();
  if (c.script == kThisMachines && std::system("command -v addr2line > /dev/null") != 0)
    GTEST_SKIP() << "this machine has no addr2line";
  Fakes fakes;
  const bool this_machines = c.script == kThisMachines;
  Routines routines({c.script != nullptr ? fakes.Script("addr2line", c.script) : fakes.Absent(),
                     this_machines ? kThisMachinesAnswersWithin : kFakesAnswerWithin, c.inlines});
  const Routines::InPlace in_place(routines);
  const adapter_test::Absorbables places = {{c.place, "the test's own place"}};
  ::testing::TestPartResultArray reported;
  {
    const ::testing::ScopedFakeTestPartResultReporter catcher(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
    adapter_test::SweepAllocations<adapter_test::AdapterBoard>(
        "AllocatePool", [] { return std::make_unique<adapter_test::AdapterBoard>(adapter_test::kSmallFlash); },
        [&](adapter_test::AdapterBoard &, adapter_test::Steps &s) { s.Call("allocate", AllocateAndGoOn, places); },
        [](adapter_test::AdapterBoard &, adapter_test::Steps &s) { s.Call("allocate", AllocateAndGoOn); });
  }
  if (c.said == nullptr) {
    for (int i = 0; i < reported.size(); ++i) ADD_FAILURE() << reported.GetTestPartResult(i).message();
    return;
  }
  ASSERT_EQ(reported.size(), 1);
  const ::testing::TestPartResult &result = reported.GetTestPartResult(0);
  const std::string message = result.message();
  if (this_machines && result.type() == ::testing::TestPartResult::kSkip &&
      message.find("addr2line did not answer within") != std::string::npos)
    GTEST_SKIP() << "this machine's addr2line was too slow to name the frames: " << message;
  EXPECT_EQ(result.type(), c.reported) << message;
  EXPECT_NE(message.find(c.said), std::string::npos) << message;
  EXPECT_EQ(message.find("not known") != std::string::npos, c.reported == ::testing::TestPartResult::kSkip) << message;
}

using Reported = ::testing::TestPartResult;
INSTANTIATE_TEST_SUITE_P(
    Sweeps, VerdictTest,
    ::testing::Values(
        VerdictCase{"NoAddr2lineNoPlaceShown", nullptr, true, "AdlNoSuchPlace", Reported::kSkip,
                    "made in _AdlOsAllocateAligned"},
        VerdictCase{"NoDebugInformationNoPlaceShown", kNoDebugInformation, true, "AdlNoSuchPlace", Reported::kSkip,
                    "no debug information for _AdlOsAllocateAligned"},
        VerdictCase{"NoAddr2lineAPlaceShown", nullptr, true, "_AdlOsAllocateAligned", Reported::kSuccess, nullptr},
        VerdictCase{"NoAddr2lineNothingInlined", nullptr, false, "AdlNoSuchPlace", Reported::kNonFatalFailure,
                    "met failed AllocatePool call 1 (made in _AdlOsAllocateAligned"},
        VerdictCase{"InlinedPlaceSeen", kInlinedPlace, true, "InlinedPlace", Reported::kSuccess, nullptr},
        VerdictCase{"SeenAndNoPlace", kInlinedPlace, true, "AdlNoSuchPlace", Reported::kNonFatalFailure,
                    "met failed AllocatePool call 1 (made in InlinedPlace < CalledIn_"},
        // Beyond the life cycle's own routines lies the test's machinery, some of it without debug
        // information (the test framework's main): nothing of the system's is missing there.
        VerdictCase{"SeenUpToTheLifeCycle", kThisMachines, true, "AdlNoSuchPlace", Reported::kNonFatalFailure,
                    "met failed AllocatePool call 1 (made in "}),
    [](const ::testing::TestParamInfo<VerdictCase> &info) { return std::string(info.param.what); });

// A run that cannot be judged hides nothing after it: the sweep fails each later call in turn, and
// ends as a skip, naming every call left unjudged, only where no run broke a rule. Here with no
// addr2line in a program that inlines: a step that goes on past its failed allocation is judged
// only where a place of its list is on the stack the symbol table shows.
TEST(SweepVerdictTest, AnUnjudgedRunLeavesTheCallsAfterItSwept) {
  const adapter_test::Absorbables nowhere = {{"AdlNoSuchPlace", "no place the stack shows"}};
  const adapter_test::Absorbables allocator = {{"_AdlOsAllocateAligned", "a place the stack shows"}};
  struct Case {
    const char *what;
    const adapter_test::Absorbables *second;  // the second step's places; null: it may go on nowhere
    Reported::Type reported;
    std::vector<std::string> said;
    std::vector<std::string> unsaid;
  } cases[] = {
      {"the second call breaks a rule", nullptr, Reported::kNonFatalFailure,
       {"then met failed AllocatePool call 2 (made in _AdlOsAllocateAligned"},
       {"not judged"}},
      {"neither call can be judged", &nowhere, Reported::kSkip,
       {"not judged, 2 of 2 calls:", "\n  call 1: first met failed AllocatePool call 1 ",
        "\n  call 2: then met failed AllocatePool call 2 "},
       {}},
      {"the second call goes on where it may", &allocator, Reported::kSkip,
       {"not judged, 1 of 2 calls:", "\n  call 1: first met failed AllocatePool call 1 "},
       {"call 2:"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fakes fakes;
    Routines routines({fakes.Absent(), kFakesAnswerWithin, true});
    const Routines::InPlace in_place(routines);
    ::testing::TestPartResultArray reported;
    {
      const ::testing::ScopedFakeTestPartResultReporter catcher(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
      adapter_test::SweepAllocations<adapter_test::AdapterBoard>(
          "AllocatePool", [] { return std::make_unique<adapter_test::AdapterBoard>(adapter_test::kSmallFlash); },
          [&](adapter_test::AdapterBoard &, adapter_test::Steps &s) {
            s.Call("first", AllocateAndGoOn, nowhere);
            if (c.second != nullptr)
              s.Call("then", AllocateAndGoOn, *c.second);
            else
              s.Call("then", AllocateAndGoOn);
          },
          [](adapter_test::AdapterBoard &, adapter_test::Steps &s) { s.Call("allocate", AllocateAndGoOn); });
    }
    ASSERT_EQ(reported.size(), 1);
    const ::testing::TestPartResult &result = reported.GetTestPartResult(0);
    const std::string message = result.message();
    EXPECT_EQ(result.type(), c.reported) << message;
    for (const std::string &text : c.said) EXPECT_NE(message.find(text), std::string::npos) << text << "\n" << message;
    for (const std::string &text : c.unsaid)
      EXPECT_EQ(message.find(text), std::string::npos) << text << "\n" << message;
  }
}

}  // namespace
