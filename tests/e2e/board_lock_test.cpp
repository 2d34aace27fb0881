// Two runs of kiv on one board, or on two boards that name one flash file: the second waits until
// the first has ended, says so once, and the flash ends as the image of the run that ended last.
// The first run is held still (SIGSTOP) once the tool is under way, so the second always finds the
// board, or the file, in use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kiv_run.h"

extern char **environ;

namespace {

// The smallest chip a descriptor describes, so that two whole-image writes stay quick; QX starts
// at 0x5000 in its default layout.
constexpr uint32_t kFlashSize = 1u << 19;
constexpr uint32_t kQxBase = 0x5000;
// FWSTS1 of an engine already disabled: a write reaching the QX region asks it nothing.
constexpr const char *kEngineDisabled = "0x00030002";
constexpr const char *kBanner = "Kivern. Version:";
constexpr auto kPatience = std::chrono::seconds(8);

// A kiv run in the background: its standard output and standard error, interleaved, come through
// one pipe.
struct Background {
  pid_t pid = -1;
  int out = -1;
  std::string output;
};

class BoardLock : public kiv_e2e::KivRun {
 protected:
  void SetUp() override {
    std::ofstream(work + "/chipdefs.txt") << "W25Q40, 0xEF4013, 4194304, 4096, 0x20, 64, 0\n";
    WriteBoard("[flash]\ncomponent0 = 0xEF4013, " + std::to_string(kFlashSize) + ", 4096\n[engine]\nfwsts1 = " +
               kEngineDisabled + "\n");
    const kiv_e2e::RunResult first = Kiv("-I");
    ASSERT_EQ(first.exit_code, 0) << first.output;
  }
  // A run a failed assertion left behind (perhaps stopped) goes with the test.
  void TearDown() override {
    for (Background *run : {&one_, &two_}) {
      if (run->out >= 0) close(run->out);
      if (run->pid > 0) {
        kill(run->pid, SIGKILL);
        waitpid(run->pid, nullptr, 0);
      }
    }
  }

  // The flash file's contents with a pattern of its own from the QX region on, written to the
  // work directory as name.
  std::string Image(const std::string &name, uint8_t seed, const std::string &flash) {
    std::string image = Read(flash);
    for (uint32_t at = kQxBase; at < image.size(); ++at) image[at] = static_cast<char>(at * seed + (at >> 11));
    std::ofstream(work + "/" + name, std::ios::binary) << image;
    return image;
  }

  // Starts kiv -F file -Y on the board in board_dir.
  void Start(Background *run, const std::string &file, const std::string &board_dir) {
    std::vector<std::string> environment{"KIV_BOARD=" + board_dir};
    for (char **e = environ; *e; ++e)
      if (std::string(*e).rfind("KIV_BOARD=", 0) != 0) environment.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = KIV_BINARY_DIR "/kiv";
    std::string kiv = "kiv", f = "-F", name = file, y = "-Y";
    char *argv[] = {kiv.data(), f.data(), name.data(), y.data(), nullptr};
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    run->pid = fork();
    ASSERT_GE(run->pid, 0);
    if (run->pid == 0) {
      int nothing = open("/dev/null", O_RDONLY);
      if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(pipe_ends[1], 1) < 0 || dup2(pipe_ends[1], 2) < 0 ||
          chdir(work.c_str()) != 0)
        _exit(127);
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    close(pipe_ends[1]);
    run->out = pipe_ends[0];
  }

  // Reads the run's output until it holds text (true), or until it ends or patience runs out.
  static bool ReadUntil(Background *run, const std::string &text) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (run->output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      pollfd ready{run->out, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(run->out, buffer, sizeof buffer);
      if (n <= 0) return false;
      run->output.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // Reads the run's output to its end and gives its exit code.
  static int Finish(Background *run) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(run->out, buffer, sizeof buffer)) > 0) run->output.append(buffer, static_cast<size_t>(n));
    close(run->out);
    run->out = -1;
    int status = 0;
    waitpid(run->pid, &status, 0);
    run->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Writes one.bin then two.bin to the flash file, from the boards in first_board and
  // second_board, the first run held still until the second says waiting: both succeed, the
  // second starts the tool only once the first has ended, and the file holds two.bin.
  void TakeTurns(const std::string &first_board, const std::string &second_board, const std::string &flash,
                 const std::string &waiting) {
    Image("one.bin", 7, flash);
    const std::string two = Image("two.bin", 13, flash);

    Start(&one_, "one.bin", first_board);
    ASSERT_TRUE(ReadUntil(&one_, kBanner)) << one_.output;
    ASSERT_EQ(kill(one_.pid, SIGSTOP), 0);
    Start(&two_, "two.bin", second_board);
    const bool two_waited = ReadUntil(&two_, waiting);
    ASSERT_EQ(kill(one_.pid, SIGCONT), 0);
    EXPECT_TRUE(two_waited) << two_.output;

    EXPECT_EQ(Finish(&one_), 0) << one_.output;
    EXPECT_EQ(Finish(&two_), 0) << two_.output;
    EXPECT_EQ(kiv_e2e::Occurrences(one_.output, "waiting"), 0u) << one_.output;
    EXPECT_EQ(kiv_e2e::Occurrences(two_.output, waiting), 1u) << two_.output;
    EXPECT_EQ(kiv_e2e::Occurrences(two_.output, "waiting"), 1u) << "one wait, on one lock: " << two_.output;
    EXPECT_LT(two_.output.find(waiting), two_.output.find(kBanner)) << "the tool starts once the board is free";
    for (const Background *run : {&one_, &two_}) {
      EXPECT_NE(run->output.find("\nRESULT: The data is identical.\n"), std::string::npos) << run->output;
      EXPECT_NE(run->output.find("\nKIV Operation Successful.\n"), std::string::npos) << run->output;
    }
    EXPECT_TRUE(Read(flash) == two) << "the flash is the image of the run that ended last";
  }

  Background one_, two_;
};

TEST_F(BoardLock, ASecondRunWaitsForTheFirstAndItsImageIsTheFlashAfterBoth) {
  TakeTurns(board, board, board + "/flash.bin",
            "sim: the board " + board + " is in use by another run; waiting until it ends\n");
}

// Two boards share nothing but the flash file, which each names in its own way: the file alone
// keeps their runs apart. The first run on it makes the file.
TEST_F(BoardLock, TwoBoardsThatNameOneFlashFileTakeTurnsOnItAndItsImageIsTheFlashAfterBoth) {
  const std::string other = work + "/other", shared = work + "/shared.bin";
  const std::string keys = "component0 = 0xEF4013, " + std::to_string(kFlashSize) + ", 4096\n[engine]\nfwsts1 = " +
                           kEngineDisabled + "\n";
  WriteBoard("[flash]\nimage = " + shared + "\n" + keys);
  std::filesystem::create_directories(other);
  std::ofstream(other + "/board.ini") << "[flash]\nimage = ../shared.bin\n" + keys;
  const kiv_e2e::RunResult first = Kiv("-I");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  ASSERT_EQ(Read(shared).size(), kFlashSize) << "a first run fills the file it made";

  TakeTurns(board, other, shared,
            "sim: the flash file " + other + "/../shared.bin is in use by another run; waiting until it ends\n");
}

// A flash image that names something other than a regular file stops kiv before the board is
// powered on, with exit code 3: another board's directory (two boards that each name the other's
// would lock each other out when run at once), or the board's own when the image is left empty.
using FlashImage = kiv_e2e::KivRun;

TEST_F(FlashImage, ThatIsADirectoryStopsTheRunBeforeTheTool) {
  std::filesystem::create_directories(work + "/other");
  struct Case {
    const char *image;
    std::string path;
  } cases[] = {
      {"../other", board + "/../other"},
      {"", board + "/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("image = ") + c.image);
    WriteBoard(std::string("[flash]\nimage = ") + c.image + "\n");
    const kiv_e2e::RunResult run = Kiv("-I");
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.output, "kiv: the [flash] image " + c.path + " is a directory, not a regular file\n");
  }
}

// A flash image that cannot be opened, made or written stops kiv with exit code 3 and one line that
// names the key to change, the file (a link's target where the link leads to a file that cannot be
// made) and the system's reason. Files a user cannot open are made with permissions a root run
// ignores: a root run drops the capability to override them.
TEST_F(FlashImage, ThatCannotBeOpenedOrMadeNamesTheKeyTheFileAndTheReason) {
  const std::string unprivileged =
      geteuid() == 0 ? "exec setpriv --bounding-set=-dac_override,-dac_read_search env" : "";
  const std::string ini = board + "/board.ini", image = board + "/flash.bin";
  struct Case {
    const char *what;
    std::string contents;  // of flash.bin; none: no such file
    std::filesystem::perms permissions;
    std::string message;
  } cases[] = {
      {"unreadable", "flash", std::filesystem::perms::none,
       "cannot open the [flash] image " + image + ": Permission denied"},
      {"empty and read-only", "", std::filesystem::perms::owner_read,
       ini + ":2: [flash] image: cannot open " + image + " for writing: Permission denied"},
      {"filled and read-only", std::string(512 * 1024, '\xFF'), std::filesystem::perms::owner_read,
       ini + ":2: [flash] image: cannot open " + image + " for writing: Permission denied"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteBoard("[flash]\nimage = flash.bin\ncomponent0 = 0xEF4013, 524288, 4096\n");
    std::filesystem::remove(image);
    std::ofstream(image, std::ios::binary) << c.contents;
    std::filesystem::permissions(image, c.permissions);
    const kiv_e2e::RunResult run = Kiv("-I", "", unprivileged);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.output, "kiv: " + c.message + "\n");
    std::filesystem::permissions(image, std::filesystem::perms::owner_all);
    EXPECT_EQ(Read(image), c.contents) << "the image is left as it was";
  }

  // A link to a file in a directory that does not exist: the file is what cannot be made.
  WriteBoard("[flash]\nimage = link.bin\n");
  std::filesystem::create_symlink(work + "/nowhere/flash.bin", board + "/link.bin");
  const kiv_e2e::RunResult run = Kiv("-I");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, "kiv: cannot create " + work + "/nowhere/flash.bin, the file the [flash] image " + board +
                            "/link.bin links to: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(work + "/nowhere"));
}

}  // namespace
