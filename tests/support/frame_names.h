// The names of the routines a call passed through, read from this program's own file: each return
// address on a call stack named with the routines an optimising build inlined there, so that tests
// that judge where a call was made give one verdict in every build type. Where those inlined
// routines cannot be read (no addr2line, one that stopped answering, no debug information) in a
// program that inlines, the answer says why, so that no verdict is given on frames nobody saw.
#pragma once

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace adapter_test {

// Whether this program was compiled to inline routines into their callers: then the symbol table
// names only the routine a call was made in, and the routines inlined there need the debug
// information.
#ifdef __OPTIMIZE__
inline constexpr bool kProgramInlines = true;
#else
inline constexpr bool kProgramInlines = false;
#endif

// How long addr2line may take over one answer. The first answer is the slow one: it reads the
// program's debug information then, about a second for the largest test program here on an idle
// machine, so a loaded one keeps a wide margin.
inline constexpr int kAddr2lineAnswersWithinSeconds = 10;

// How a Routines reads the debug information.
struct FrameReading {
  // The addr2line to start: a path, or a name looked up on PATH.
  std::string addr2line = "addr2line";
  // How long it may take over one answer before it is stopped.
  std::chrono::milliseconds answer_within = std::chrono::seconds(kAddr2lineAnswersWithinSeconds);
  // Whether the program inlines routines: where it does not, the symbol table names every frame.
  bool inlines = kProgramInlines;
};

// The routines of this program by address: the routine a call was made in, read once from the
// program's own symbol table, and the routines an optimising build inlined at the call, read from
// its debug information.
class Routines {
 public:
  // The program's routines as the sweeps name them: read the usual way, or by the Routines a test
  // put in their place (InPlace).
  static Routines &Get() {
    if (in_place_ != nullptr) return *in_place_;
    static Routines routines;
    return routines;
  }

  // Puts a Routines in place of the program's own for its life, for a test of what names frames.
  class InPlace {
   public:
    explicit InPlace(Routines &routines) : previous_(in_place_) { in_place_ = &routines; }
    ~InPlace() { in_place_ = previous_; }
    InPlace(const InPlace &) = delete;
    InPlace &operator=(const InPlace &) = delete;

   private:
    Routines *previous_;
  };

  explicit Routines(FrameReading reading = {}) : reading_(std::move(reading)) { ReadSymbolTable(); }

  // addr2line holds nothing to save: it is stopped and waited for, so that no program ends with
  // its child left behind. A process forked from the one that started it only lets go of its copy
  // of the socket.
  ~Routines() {
    if (socket_ >= 0) close(socket_);
    if (child_ > 0 && owner_ == getpid()) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (mapped_ != nullptr) munmap(mapped_, mapped_size_);
  }
  Routines(const Routines &) = delete;
  Routines &operator=(const Routines &) = delete;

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
  // routine the call was made in, each named as At names it. Where the routines inlined there
  // could not be read, the symbol table's routine alone, and why they could not (`unread`). That
  // is "" where nothing can be missing: in a program that inlines nothing, outside the program,
  // and in the standard library's and the test framework's routines, which hold none of the
  // system's.
  struct Answer {
    std::vector<Frame> frames;
    std::string unread;
  };
  Answer Frames(const void *return_address) {
    const std::string routine = At(return_address);
    if (routine == "?") return {{{routine, false}}, ""};
    const uintptr_t at = reinterpret_cast<uintptr_t>(return_address) - 1;
    auto known = answers_.find(at);
    if (known != answers_.end()) return known->second;
    Answer answer;
    std::string unread;
    answer.frames = FromDebugInformation(at - bias_, routine, &unread);
    if (answer.frames.empty()) {
      const bool library = Library(routine, "");
      answer.frames.push_back({routine, library});
      if (unread.empty()) unread = "addr2line named no routine at " + routine;
      if (reading_.inlines && !library) answer.unread = unread;
    }
    answers_[at] = answer;
    return answer;
  }

 private:
  struct Row {
    uintptr_t start, end;
    const char *name;
  };

  static inline Routines *in_place_ = nullptr;

  static std::string Plain(std::string name) {
    const std::string nameless = "(anonymous namespace)::";
    for (size_t at_nameless; (at_nameless = name.find(nameless)) != std::string::npos;)
      name.erase(at_nameless, nameless.size());
    return name.substr(0, name.find('('));
  }

  static bool Library(const std::string &routine, const std::string &source) {
    return routine.find("std::") != std::string::npos || routine.find("testing::") != std::string::npos ||
           source.starts_with("/usr/");
  }

  // The address an answer's line gives, in any hexadecimal spelling ("0x0" or
  // "0x0000000000000000" for 0); none for a name or a source line, as no name starts so.
  static std::optional<uint64_t> AddressIn(const std::string &line) {
    if (line.size() < 3 || line.size() > 18 || !line.starts_with("0x")) return std::nullopt;
    if (line.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return std::nullopt;
    return std::strtoull(line.c_str() + 2, nullptr, 16);
  }

  // Why an addr2line that let its time pass was stopped.
  std::string Silence() const {
    char text[96];
    std::snprintf(text, sizeof(text), "addr2line did not answer within %g s; it was stopped",
                  static_cast<double>(reading_.answer_within.count()) / 1000.0);
    return text;
  }

  // addr2line, started at the first question and kept for the program's life, answers one
  // address at a time: with -a each answer starts with the address asked, then a name and a
  // source line per routine, innermost first. An address of 0 asked after each one marks the
  // answer's end; what follows its address line (its own answer, of one routine or several) is
  // passed over as the next answer is looked for by its address. Addresses are compared by value:
  // binutils' addr2line writes them in 16 digits, LLVM's in as few as they need. A socket rather
  // than a pipe: a writer whose reader has gone gets an error, not a signal. The socket is read
  // with a time limit, so that an addr2line that does not answer is stopped, not waited for.
  //
  // The first time addr2line meets an inlined routine that has no linkage name (one of internal
  // linkage), it names the innermost routine after the symbol that holds the address, which is
  // the routine it was inlined into; from then on by its own name. So each address is asked
  // twice, and the second answer read.
  std::vector<Frame> FromDebugInformation(uint64_t address, const std::string &routine, std::string *unread) {
    if (!started_) Start();
    if (socket_ < 0) {
      *unread = unavailable_;
      return {};
    }
    char question[64];
    const unsigned long long asked = address;
    const int length = std::snprintf(question, sizeof(question), "0x%llx\n0x%llx\n0\n", asked, asked);
    if (send(socket_, question, static_cast<size_t>(length), MSG_NOSIGNAL) != length)
      return Stop("addr2line stopped taking questions", unread);
    const auto deadline = std::chrono::steady_clock::now() + reading_.answer_within;
    std::string line;
    // The address asked, after what is left of the last answer's end.
    do {
      if (std::string why = ReadLine(deadline, &line); !why.empty()) return Stop(why, unread);
    } while (AddressIn(line) != address);
    std::vector<std::string> lines = {line};
    for (;;) {
      if (std::string why = ReadLine(deadline, &line); !why.empty()) return Stop(why, unread);
      if (AddressIn(line) == 0u) break;
      lines.push_back(line);
    }
    // The address, then a name and a source line per routine; the same again.
    size_t second = 1;
    while (second < lines.size() && AddressIn(lines[second]) != address) ++second;
    if (second == lines.size() || (lines.size() - second - 1) % 2 != 0)
      return Stop("addr2line answered out of turn", unread);
    std::vector<Frame> frames;
    for (size_t i = second + 1; i + 1 < lines.size(); i += 2) {
      // A name without a source (or none at all) came from the symbol table: the program has no
      // debug information there, and so nothing of what was inlined.
      if (lines[i] == "??" || lines[i + 1].starts_with("??")) {
        *unread = "the program has no debug information for " + routine;
        return {};
      }
      Frame frame = {Plain(lines[i]), Library(lines[i], lines[i + 1])};
      // An optimising build may describe a routine split in parts as inlined into itself.
      if (frames.empty() || frames.back().routine != frame.routine) frames.push_back(std::move(frame));
    }
    return frames;
  }

  // The next line of addr2line's answers, or why none came ("" when one did): nothing before the
  // deadline, or the end of its answers.
  std::string ReadLine(std::chrono::steady_clock::time_point deadline, std::string *line) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line->assign(pending_, 0, end);
        pending_.erase(0, end + 1);
        return "";
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Silence();
      pollfd ready = {socket_, POLLIN, 0};
      const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) return Silence();
      if (polled < 0) return std::string("addr2line could not be heard: ") + std::strerror(errno);
      char chunk[4096];
      const ssize_t got = recv(socket_, chunk, sizeof(chunk), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return "addr2line ended its answers";
      pending_.append(chunk, static_cast<size_t>(got));
    }
  }

  void Start() {
    started_ = true;
    // This process's own program, even when a build has since put a new file at its path.
    char program[64];
    std::snprintf(program, sizeof(program), "/proc/%d/exe", static_cast<int>(getpid()));
    const std::string unstarted = "addr2line could not be started: " + reading_.addr2line + ": ";
    // Close-on-exec: no program the tests start holds addr2line's questions open.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      unavailable_ = unstarted + std::strerror(errno);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char *arguments[] = {const_cast<char *>(reading_.addr2line.c_str()),
                         const_cast<char *>("-a"),
                         const_cast<char *>("-f"),
                         const_cast<char *>("-i"),
                         const_cast<char *>("-C"),
                         const_cast<char *>("-e"),
                         program,
                         nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, reading_.addr2line.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
      close(ends[0]);
      unavailable_ = unstarted + std::strerror(spawned);
      return;
    }
    socket_ = ends[0];
    child_ = child;
    owner_ = getpid();
  }

  // A child that stopped answering is stopped for good, once and said so: the symbol table names
  // what is left.
  std::vector<Frame> Stop(const std::string &why, std::string *unread) {
    unavailable_ = why;
    std::fprintf(stderr, "frame names: %s, and the symbol table names the frames from here\n", unavailable_.c_str());
    close(socket_);
    socket_ = -1;
    // Never kill(-1): that would reach every process this one may signal.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    child_ = -1;
    pending_.clear();
    *unread = unavailable_;
    return {};
  }

  void ReadSymbolTable() {
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      return;
    }
    // Kept mapped for the Routines' life: the names are read where they lie.
    void *mapped = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return;
    mapped_ = mapped;
    mapped_size_ = static_cast<size_t>(st.st_size);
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

  FrameReading reading_;
  std::vector<Row> rows_;
  void *mapped_ = nullptr;
  size_t mapped_size_ = 0;
  // Where the loader put the program: the debug information speaks of addresses before it moved.
  uintptr_t bias_ = 0;
  bool started_ = false;
  int socket_ = -1;
  pid_t child_ = -1, owner_ = -1;
  // What addr2line said that is not yet a whole line.
  std::string pending_;
  // Why there is no addr2line to ask ("" while there is, or before it was started).
  std::string unavailable_;
  std::map<uintptr_t, Answer> answers_;
};

}  // namespace adapter_test
