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
// information with the routines an optimising build inlined there (through binutils' addr2line,
// one child process per program), else by its symbol table alone. So the verdict is the same in
// every build type.
//
// The life cycle reports each call through Steps::Call, and must go on sensibly after a failure
// (the generic calls answer an error for a handle that never opened). The first broken rule ends
// it: Steps::Call answers false from there on, so a life cycle that gives back the handle and
// returns on a failed open does so there, and Steps::Retry takes no more steps. A typical use:
//
//   SweepAllocations<GavraBoard>("AllocatePool",
//       [] { return std::make_unique<GavraBoard>(); },
//       [](GavraBoard &b, Steps &s) {
//         AdlAdapterHandle *h = nullptr;
//         s.Call("open", AdlInitializeAdapter(b.Location(), nullptr, &h, kFullInit), kOpenAbsorbs);
//         s.Retry("start", [&] { return AdlStartAdapter(h); });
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

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace adapter_test {

// The routines of this program by address: the routine a call was made in, read once from the
// program's own symbol table, and the routines an optimising build inlined at the call, read from
// its debug information.
class Routines {
 public:
  static Routines &Get() {
    static Routines routines;
    return routines;
  }

  // The routine a return address lies in, from the symbol table: its name without namespaces of
  // no name and without its parameters ("?" outside every routine).
  std::string At(const void *return_address) const {
    // The call itself lies before the address it returns to.
    const uintptr_t at = reinterpret_cast<uintptr_t>(return_address) - 1;
    auto row = std::upper_bound(rows_.begin(), rows_.end(), at, [](uintptr_t a, const Row &r) { return a < r.start; });
    if (row == rows_.begin() || at >= (--row)->end) return "?";
    int failed = 0;
    char *plain = abi::__cxa_demangle(row->name, nullptr, nullptr, &failed);
    std::string name = failed == 0 ? plain : row->name;
    std::free(plain);
    return Plain(name);
  }

  // A routine a call passed through, and whether it is the standard library's or the test
  // framework's (named so, or, from the debug information, written in a system header): no place
  // of the system's, and where a failure's message stops.
  struct Frame {
    std::string routine;
    bool library;
  };

  // The routines a return address lies in, innermost first: those inlined at the call, then the
  // routine the call was made in, each named as At names it. Without debug information for the
  // address (or without addr2line), the symbol table's routine alone.
  std::vector<Frame> Frames(const void *return_address) {
    const std::string routine = At(return_address);
    if (routine == "?") return {{routine, false}};
    const uintptr_t at = reinterpret_cast<uintptr_t>(return_address) - 1;
    auto known = frames_.find(at);
    if (known != frames_.end()) return known->second;
    std::vector<Frame> frames = FromDebugInformation(at - bias_);
    if (frames.empty()) frames.push_back({routine, Library(routine, "")});
    frames_[at] = frames;
    return frames;
  }

 private:
  struct Row {
    uintptr_t start, end;
    const char *name;
  };

  static std::string Plain(std::string name) {
    const std::string nameless = "(anonymous namespace)::";
    for (size_t at_nameless; (at_nameless = name.find(nameless)) != std::string::npos;) name.erase(at_nameless, nameless.size());
    return name.substr(0, name.find('('));
  }

  static bool Library(const std::string &routine, const std::string &source) {
    return routine.find("std::") != std::string::npos || routine.find("testing::") != std::string::npos ||
           source.starts_with("/usr/");
  }

  // addr2line, started at the first question and kept for the program's life, answers one
  // address at a time: with -a each answer starts with the address asked, then a name and a
  // source line per routine, innermost first. An address of 0 asked after each one marks the
  // answer's end. A socket rather than a pipe: a writer whose reader has gone gets an error, not
  // a signal.
  //
  // The first time addr2line meets an inlined routine that has no linkage name (one of internal
  // linkage), it names the innermost routine after the symbol that holds the address, which is
  // the routine it was inlined into; from then on by its own name. So each address is asked
  // twice, and the second answer read.
  std::vector<Frame> FromDebugInformation(uintptr_t address) {
    if (!started_) Start();
    if (answers_ == nullptr) return {};
    char question[64];
    const unsigned long long asked = address;
    const int length = std::snprintf(question, sizeof(question), "0x%llx\n0x%llx\n0\n", asked, asked);
    if (send(socket_, question, static_cast<size_t>(length), MSG_NOSIGNAL) != length) return Stop();
    std::vector<std::string> lines;
    char line[4096];
    const std::string end = "0x0000000000000000";
    for (bool at_end = false; !at_end;) {
      if (std::fgets(line, sizeof(line), answers_) == nullptr) return Stop();
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      at_end = text == end;
      lines.push_back(std::move(text));
    }
    // The end's own answer (a name and a line of none) follows its address.
    for (int i = 0; i < 2; ++i)
      if (std::fgets(line, sizeof(line), answers_) == nullptr) return Stop();
    // The address, then a name and a source line per routine; the same again; then the end's
    // address. No name starts as an address does.
    if (!lines[0].starts_with("0x")) return Stop();
    const size_t second = static_cast<size_t>(std::find(lines.begin() + 1, lines.end(), lines[0]) - lines.begin());
    if (second == lines.size()) return Stop();
    std::vector<Frame> frames;
    for (size_t i = second + 1; i + 2 < lines.size(); i += 2) {
      if (lines[i] == "??") return {};
      Frame frame = {Plain(lines[i]), Library(lines[i], lines[i + 1])};
      // An optimising build may describe a routine split in parts as inlined into itself.
      if (frames.empty() || frames.back().routine != frame.routine) frames.push_back(std::move(frame));
    }
    return frames;
  }

  void Start() {
    started_ = true;
    // This process's own program, even when a build has since put a new file at its path.
    char program[64];
    std::snprintf(program, sizeof(program), "/proc/%d/exe", static_cast<int>(getpid()));
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char *arguments[] = {const_cast<char *>("addr2line"), const_cast<char *>("-a"), const_cast<char *>("-f"),
                         const_cast<char *>("-i"),        const_cast<char *>("-C"), const_cast<char *>("-e"),
                         program,                         nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "addr2line", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
      close(ends[0]);
      return;
    }
    socket_ = ends[0];
    answers_ = fdopen(dup(socket_), "r");
  }

  // A child that stopped answering is not asked again: the symbol table names what is left.
  std::vector<Frame> Stop() {
    if (answers_ != nullptr) std::fclose(answers_);
    answers_ = nullptr;
    return {};
  }

  Routines() {
    const int fd = open("/proc/self/exe", O_RDONLY);
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      return;
    }
    // Kept mapped for the process's life: the names are read where they lie.
    void *mapped = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return;
    const auto *file = static_cast<const uint8_t *>(mapped);
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(file);
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(file + header->e_shoff);
    // A position-independent program runs where the loader put it, the first object it lists.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
          *static_cast<uintptr_t *>(out) = info->dlpi_addr;
          return 1;
        },
        &bias_);
    const uintptr_t bias = bias_;
    for (unsigned i = 0; i < header->e_shnum; ++i) {
      if (sections[i].sh_type != SHT_SYMTAB) continue;
      const auto *symbols = reinterpret_cast<const Elf64_Sym *>(file + sections[i].sh_offset);
      const char *names = reinterpret_cast<const char *>(file + sections[sections[i].sh_link].sh_offset);
      for (size_t n = 0; n < sections[i].sh_size / sizeof(Elf64_Sym); ++n) {
        const Elf64_Sym &s = symbols[n];
        if (ELF64_ST_TYPE(s.st_info) == STT_FUNC && s.st_size != 0 && s.st_shndx != SHN_UNDEF)
          rows_.push_back({bias + s.st_value, bias + s.st_value + s.st_size, names + s.st_name});
      }
    }
    std::sort(rows_.begin(), rows_.end(), [](const Row &a, const Row &b) { return a.start < b.start; });
  }

  std::vector<Row> rows_;
  // Where the loader put the program: the debug information speaks of addresses before it moved.
  uintptr_t bias_ = 0;
  bool started_ = false;
  int socket_ = -1;
  FILE *answers_ = nullptr;
  std::map<uintptr_t, std::vector<Frame>> frames_;
};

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

  // Records one call's status and returns whether the life cycle may go on with what it gave:
  // whether it worked and broke no rule. The call during which the injected failure fired must
  // answer an error unless `absorbs` (the step's own check of what it left); with no failure
  // injected, or after a call that went on past the failure, every call must work.
  //
  // The first broken rule ends the life cycle: that call and every later one return false
  // unchecked, and no step is taken (again). A life cycle ends on a call that answers false as on
  // a failed open, giving back the handle: so an open that answered success past a failure it
  // could not carry is not used on. The run reports it and ends, where using the handle could
  // crash the program before its other tests ran.
  bool Call(const char *what, AdlStatus status, bool absorbs = false) {
    if (ended_) return false;
    const uint64_t made = firmware_.Calls(service_) - start_;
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

  // The same, for a step that may go on past a failed allocation made under one of `places`.
  bool Call(const char *what, AdlStatus status, const Absorbables &places) {
    const bool meets = fail_at_ != 0 && must_work_.empty() && !fired_ && Made() >= fail_at_;
    if (!meets || status != ADL_SUCCESS) return Call(what, status);
    const std::vector<std::string> stack = FailedStack();
    for (const Absorbable &place : places)
      if (std::find(stack.begin(), stack.end(), place.routine) != stack.end()) {
        absorbed_by_ = place.routine;
        reason_ = place.reason;
        return Call(what, status, true);
      }
    return Call(what, status, false);
  }

  // A step the life cycle can take again on the same handle: when it met the failure and answered
  // an error, it is taken once more (the failure spent) and must now work, as must every call
  // after it. `absorbs`, when given, is the step's own check of what it left, asked after it.
  bool Retry(const char *what, const std::function<AdlStatus()> &step, const std::function<bool()> &absorbs = {}) {
    if (ended_) return false;
    const bool met_before = fired_;
    const AdlStatus status = step();
    const bool worked = Call(what, status, absorbs && absorbs());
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

  // The routines the failed call passed through, innermost first, from the system's allocator
  // outwards (the firmware's own frames left out).
  std::vector<std::string> FailedStack() const {
    std::vector<std::string> stack;
    for (Routines::Frame &frame : FailedFrames()) stack.push_back(std::move(frame.routine));
    return stack;
  }

 private:
  std::vector<Routines::Frame> FailedFrames() const {
    std::vector<Routines::Frame> frames;
    for (void *address : firmware_.FailedCallStack()) {
      const std::string routine = Routines::Get().At(address);
      if (frames.empty() && (routine.starts_with("sim::") || routine == "?")) continue;
      for (Routines::Frame &frame : Routines::Get().Frames(address)) frames.push_back(std::move(frame));
    }
    return frames;
  }

  // The failed call and where it was made, for a message: the routines up to the life cycle's
  // own (the test's machinery around it calls through the standard library).
  std::string Failure() const {
    std::string text = "failed " + service_ + " call " + std::to_string(fail_at_) + " (made in";
    const std::vector<Routines::Frame> frames = FailedFrames();
    constexpr size_t kShown = 14;
    for (size_t i = 0; i < frames.size() && i < kShown && !frames[i].library; ++i)
      text += (i == 0 ? " " : " < ") + frames[i].routine;
    return text + ")";
  }

  sim::Firmware &firmware_;
  std::string service_;
  uint64_t start_, fail_at_;
  bool fired_ = false, ended_ = false;
  std::string met_by_, absorbed_by_, reason_;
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
