#include "sim/board/board.h"
#include "sim/board/board_lock.h"
#include "sim/chipset/spi/spi_flash_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// A part as a device model would write it: keys, power-on from them, a state file, resets.
struct TestPart : sim::BoardPart {
  bool PowerOn(sim::Board &board, std::string *error) override {
    if (board.Number("widget", "depth") == 13) {
      *error = "widget depth 13 is not buildable";
      return false;
    }
    depth = board.Number("widget", "depth");
    note = board.Text("widget", "note");
    std::ifstream in(board.StatePath("widget.state"));
    in >> runs;
    board.machine().Count("widget.power_ons");
    board.machine().AddPciFunction({0, 0, 25, 0}, &function);
    return true;
  }
  void Save(sim::Board &board) override { std::ofstream(board.StatePath("widget.state")) << runs + 1; }
  void Reset(sim::Board &, sim::ResetKind kind) override { resets.push_back(kind); }

  uint64_t depth = 0;
  std::string note;
  int runs = 0;
  std::vector<sim::ResetKind> resets;
  sim::PciFunction function{0x8086, 0x15A1};
};

sim::BoardPartRegistration registration({"widget",
                                         20,
                                         {{"widget", "depth", sim::BoardKeyKind::kNumber, "4", "how deep"},
                                          {"widget", "note", sim::BoardKeyKind::kText, nullptr, "a remark"}},
                                         [] { return std::make_unique<TestPart>(); }});

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BoardDir : public ::testing::Test {
 protected:
  BoardDir() {
    char pattern[] = "/tmp/kiv-board-test-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~BoardDir() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST(BoardIni, MalformedOrUnknownKeysNameFileLineAndKey) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"[widget]\ndepth = 5\ncolour = red\n", "b.ini:3: unknown key \"colour\" in [widget]"},
      {"[gadget]\ndepth = 5\n", "b.ini:2: unknown key \"depth\" in [gadget]"},
      {"# top\n[widget]\ndepth 5\n", "b.ini:3: expected \"key = value\", found \"depth 5\""},
      {"[widget]\ndepth = 0x\n", "b.ini:2: key \"depth\" in [widget] needs a number"},
      {"[widget]\ndepth = 12abc\n", "b.ini:2: key \"depth\" in [widget] needs a number"},
      {"[widget]\ndepth = -1\n", "b.ini:2: key \"depth\" in [widget] needs a number"},
      {"[widget]\ndepth = 1\ndepth = 2\n", "b.ini:3: key \"depth\" in [widget] is given twice"},
      {"depth = 1\n", "b.ini:1: key \"depth\" comes before any [section]"},
      {"[widget\n", "b.ini:1: malformed section header \"[widget\""},
  };
  for (const Case &c : cases) {
    sim::Board board;
    std::string error;
    EXPECT_FALSE(board.Parse(c.text, "b.ini", &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(BoardIni, NumbersAreDecimalOrHexAndCommentsAreIgnored) {
  sim::Board board;
  std::string error;
  ASSERT_TRUE(board.Parse("; board\n[firmware]\nrevision = 0x0001000A   # 1.10\n[widget]\ndepth=17\n"
                          "note = C:\\path;x.bin\n",
                          "b.ini", &error))
      << error;
  EXPECT_EQ(board.Number("firmware", "revision"), 0x0001000Au);
  EXPECT_EQ(board.Number("widget", "depth"), 17u);
  EXPECT_EQ(board.Text("widget", "note"), "C:\\path;x.bin") << "a ; inside a value is not a comment";
  EXPECT_EQ(board.Number("cpu", "tsc_hz"), 2000000000u) << "unset keys take their default";
  EXPECT_FALSE(board.Given("cpu", "tsc_hz"));
}

TEST_F(BoardDir, FirstUseWritesTheDefaultBoardWhichReadsBackAsTheDefaults) {
  sim::Board board;
  std::string error;
  ASSERT_TRUE(board.Load(dir, &error)) << error;
  std::string ini = ReadFile(dir + "/board.ini");
  EXPECT_NE(ini.find("[firmware]\n# UEFI revision"), std::string::npos) << ini;
  EXPECT_NE(ini.find("depth = 4\n"), std::string::npos);
  EXPECT_NE(ini.find("# note =\n"), std::string::npos) << "keys without default are shown, unset";
  for (const char *key : {"revision", "tsc_hz", "depth"}) EXPECT_NE(ini.find(key), std::string::npos);
  EXPECT_EQ(board.Number("widget", "depth"), 4u);
}

TEST_F(BoardDir, PartsPowerOnSaveTheirStateAndSeeResets) {
  std::ofstream(dir + "/board.ini") << "[widget]\ndepth = 0x20\nnote = hello\n[firmware]\nrevision = 0x0001000A\n";
  for (int run = 0; run < 2; ++run) {
    sim::Board board;
    std::string error;
    ASSERT_TRUE(board.Load(dir, &error)) << error;
    ASSERT_TRUE(board.PowerOn(&error)) << error;
    auto *part = dynamic_cast<TestPart *>(board.Part("widget"));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->depth, 0x20u);
    EXPECT_EQ(part->note, "hello");
    EXPECT_EQ(part->runs, run) << "the state the last run saved";
    EXPECT_EQ(board.firmware().SystemTable()->Hdr.Revision, 0x0001000Au);

    board.firmware().SystemTable()->RuntimeServices->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
    ASSERT_EQ(part->resets.size(), 1u);
    EXPECT_EQ(part->resets[0], sim::ResetKind::kWarm);
    board.firmware().SystemTable()->BootServices->Stall(1500);
    board.Save();
  }
  std::string last_run = ReadFile(dir + "/last-run.txt");
  EXPECT_NE(last_run.find("clock.virtual_us = 1500\n"), std::string::npos) << last_run;
  EXPECT_NE(last_run.find("widget.power_ons = 1\n"), std::string::npos);
  EXPECT_NE(last_run.find("board.resets = 1\n"), std::string::npos);
  EXPECT_NE(last_run.find("spi.cycles.read = 0\n"), std::string::npos) << "stable names are always there";
}

// Whether another process could take the board directory or flash file now (the lock of another
// open of it stands for that process's).
bool AnotherProcessCouldTake(const std::string &dir) {
  // Non-blocking: a pipe would wait for a writer.
  int fd = open(dir.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  int failure = errno;
  close(fd);
  EXPECT_TRUE(free || failure == EWOULDBLOCK) << std::strerror(failure);
  return free;
}

TEST_F(BoardDir, ARunHoldsItsBoardDirectoryUntilTheLockGoes) {
  const std::string board_dir = dir + "/board";
  char pattern[] = "/tmp/kiv-board-test-XXXXXX";
  const std::string other_dir = mkdtemp(pattern);
  std::string error;
  {
    sim::BoardLock lock;
    ASSERT_TRUE(lock.Take(board_dir, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(board_dir)) << "a first run makes the directory it holds";
    EXPECT_FALSE(AnotherProcessCouldTake(board_dir));
    sim::BoardLock other;
    EXPECT_TRUE(other.Take(other_dir, &error)) << "two boards held at once: " << error;
    // Waiting would never end: the lock is this process's own.
    sim::BoardLock second;
    EXPECT_FALSE(second.Take(board_dir + "/.", &error));
    EXPECT_EQ(error, "the board directory " + board_dir + "/. is already held by this program");
    EXPECT_FALSE(AnotherProcessCouldTake(board_dir)) << "the refused lock leaves the board with the first";
    // A program that embeds a board takes no lock by loading it: it may keep a board while a run
    // it starts uses the same directory.
    sim::Board board;
    EXPECT_TRUE(board.Load(board_dir, &error)) << error;
  }
  EXPECT_TRUE(AnotherProcessCouldTake(board_dir));
  EXPECT_TRUE(AnotherProcessCouldTake(other_dir));
  sim::BoardLock again;
  EXPECT_TRUE(again.Take(board_dir, &error)) << "the next run takes the board: " << error;
  std::filesystem::remove_all(other_dir);
}

TEST_F(BoardDir, ARunHoldsItsFlashFileWhereverItLiesAndAFirstRunFillsTheFileItMade) {
  const std::string board_dir = dir + "/board", shared = dir + "/shared.bin";
  // How the board names the missing file: directly, or through symbolic links made in the board
  // directory first (the run's working directory is elsewhere, so a relative link read from it
  // would make another file).
  struct Case {
    const char *image;
    std::vector<std::pair<std::string, std::string>> links;  // name in the board directory, target
  } cases[] = {
      {"../shared.bin", {}},
      {"flash.bin", {{"flash.bin", "../shared.bin"}}},
      {"flash.bin", {{"flash.bin", "next.bin"}, {"next.bin", shared}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.image) + (c.links.empty() ? "" : " -> " + c.links.front().second));
    std::filesystem::remove_all(board_dir);
    std::filesystem::remove(shared);
    std::filesystem::create_directories(board_dir);
    for (const auto &[name, target] : c.links) std::filesystem::create_symlink(target, board_dir + "/" + name);
    std::ofstream(board_dir + "/board.ini")
        << "[flash]\nimage = " << c.image << "\ncomponent0 = 0xEF4013, 524288, 4096\n";
    std::string error;
    {
      sim::BoardLock board_lock, flash_lock;
      ASSERT_TRUE(board_lock.Take(board_dir, &error)) << error;
      sim::Board board;
      ASSERT_TRUE(board.Load(board_dir, &error)) << error;
      ASSERT_TRUE(flash_lock.TakeFlashFile(board.StatePath(board.Text("flash", "image")), &error)) << error;
      ASSERT_TRUE(std::filesystem::exists(shared)) << "the lock stands on the file before anyone fills it";
      EXPECT_EQ(std::filesystem::file_size(shared), 0u);
      EXPECT_FALSE(AnotherProcessCouldTake(shared));
      // Another name of the same file is the same lock.
      sim::BoardLock second;
      EXPECT_FALSE(second.TakeFlashFile(dir + "/./shared.bin", &error));
      EXPECT_EQ(error, "the [flash] image " + dir + "/./shared.bin is already held by this program");
      // The empty file the lock made is a missing flash to the board: a first run gets the default one.
      ASSERT_TRUE(board.PowerOn(&error)) << error;
      ASSERT_NE(sim::SpiFlashOf(board), nullptr);
      EXPECT_TRUE(sim::SpiFlashOf(board)->controller().DescriptorValid());
      board.Save();
      EXPECT_EQ(std::filesystem::file_size(shared), 524288u);
      EXPECT_FALSE(AnotherProcessCouldTake(shared)) << "filling the file keeps the lock on it";
    }
    EXPECT_TRUE(AnotherProcessCouldTake(shared));
    EXPECT_TRUE(std::filesystem::exists(shared)) << "a filled file stays";
    for (const auto &link : c.links) EXPECT_TRUE(std::filesystem::is_symlink(board_dir + "/" + link.first));
  }
  // A flash file that cannot be made is refused before the board maps anything, naming the file
  // that could not be made: a link's target, not the link.
  std::filesystem::create_symlink(dir + "/missing/target.bin", dir + "/link.bin");
  struct Refused {
    std::string path, error;
  } refusals[] = {
      {dir + "/missing/flash.bin",
       "cannot create the [flash] image " + dir + "/missing/flash.bin: No such file or directory"},
      {dir + "/link.bin", "cannot create " + dir + "/missing/target.bin, the file the [flash] image " + dir +
                              "/link.bin links to: No such file or directory"},
  };
  for (const Refused &r : refusals) {
    std::string error;
    sim::BoardLock refused;
    EXPECT_FALSE(refused.TakeFlashFile(r.path, &error));
    EXPECT_EQ(error, r.error);
  }
}

// Only a regular file is flash. Anything else the image names is refused before it is opened or
// locked: a directory (another board's, or the board's own when the image is empty) would keep
// runs of other boards out, and a pipe would hang the open waiting for a writer.
TEST_F(BoardDir, AFlashImageThatIsNotARegularFileIsRefusedBeforeItIsOpenedOrLocked) {
  const std::string board_dir = dir + "/board";
  std::filesystem::create_directories(board_dir);
  std::filesystem::create_directories(dir + "/other");
  std::filesystem::create_symlink("../other", board_dir + "/link");
  ASSERT_EQ(mkfifo((board_dir + "/pipe").c_str(), 0644), 0);
  const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket_fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = board_dir + "/socket";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  const int bound = bind(socket_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  close(socket_fd);  // the socket's file stays
  ASSERT_EQ(bound, 0);
  struct Case {
    const char *image;
    const char *kind;
  } cases[] = {
      {"", "a directory"},  // the board directory itself
      {"../other", "a directory"},
      {"link", "a directory"},
      {"pipe", "a named pipe"},
      {"/dev/null", "a character device"},
      {"socket", "a socket"},
  };
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("image = ") + c.image);
    std::ofstream(board_dir + "/board.ini") << "[flash]\nimage = " << c.image << "\n";
    sim::Board board;
    std::string error;
    ASSERT_TRUE(board.Load(board_dir, &error)) << error;
    const std::string path = board.StatePath(board.Text("flash", "image"));
    const std::vector<std::string> before = listing();
    sim::BoardLock lock;
    EXPECT_FALSE(lock.TakeFlashFile(path, &error));
    EXPECT_EQ(error, "the [flash] image " + path + " is " + c.kind + ", not a regular file");
    EXPECT_EQ(listing(), before) << "nothing made";
    // A socket cannot be opened, so nothing could lock it.
    if (path != socket_path) {
      EXPECT_TRUE(AnotherProcessCouldTake(path)) << "nothing locked";
    }
  }
}

// A run that ends before its board fills the flash file goes with the file only when its lock made
// it: a file someone made empty is theirs. The run ends at a part that cannot power on, which
// comes before the flash.
TEST_F(BoardDir, AnEmptyFlashFileGoesWithTheRunOnlyWhenTheRunMadeIt) {
  const std::string flash = dir + "/flash.bin", link = dir + "/link.bin";
  struct Case {
    const char *name;
    const char *image;
    bool empty_file_there;  // the file is there, empty, before the run
    bool link_there;        // link.bin is a link to flash.bin
    bool file_stays;
  } cases[] = {
      {"a file made empty before", "flash.bin", true, false, true},
      {"a missing file", "flash.bin", false, false, false},
      {"a link to a missing file", "link.bin", false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(flash);
    std::filesystem::remove(link);
    if (c.empty_file_there) std::ofstream{flash};
    if (c.link_there) std::filesystem::create_symlink("flash.bin", link);
    std::ofstream(dir + "/board.ini") << "[widget]\ndepth = 13\n[flash]\nimage = " << c.image << "\n";
    {
      sim::Board board;
      sim::BoardLock flash_lock;
      std::string error;
      ASSERT_TRUE(board.Load(dir, &error)) << error;
      ASSERT_TRUE(flash_lock.TakeFlashFile(board.StatePath(board.Text("flash", "image")), &error)) << error;
      EXPECT_FALSE(board.PowerOn(&error));
      EXPECT_EQ(error, "widget depth 13 is not buildable");
      ASSERT_EQ(std::filesystem::file_size(flash), 0u) << "the run ended before its board filled the file";
    }
    EXPECT_EQ(std::filesystem::exists(flash), c.file_stays);
    EXPECT_EQ(std::filesystem::is_symlink(link), c.link_there) << "the link stays: only the file it names was made";
  }
}

// A run that ends before its board fills the flash file it made takes the file with it; a run
// that waited on that file takes the one the path names afterwards, made anew.
TEST_F(BoardDir, AFlashFileLeftEmptyGoesWithItsLockAndARunThatWaitedOnItTakesTheNextOne) {
  const std::string flash = dir + "/flash.bin";
  std::string error;
  // The waiter is forked before the first run takes the file: a process does not wait for a
  // lock it holds itself.
  int taken[2], said[2];
  ASSERT_EQ(pipe(taken), 0);
  ASSERT_EQ(pipe(said), 0);
  const pid_t waiter = fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    // The waiting line comes through the pipe; the exit code says whether the lock stands on the
    // file the path names (another open of it cannot be locked).
    close(taken[1]);
    close(said[0]);
    char go;
    if (read(taken[0], &go, 1) != 1 || dup2(said[1], 2) < 0) _exit(2);
    int verdict = 3;
    {
      sim::BoardLock second;
      std::string child_error;
      if (second.TakeFlashFile(flash, &child_error)) {
        const int fd = open(flash.c_str(), O_RDONLY);
        verdict = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1;
        if (fd >= 0) close(fd);
      }
    }
    _exit(verdict);
  }
  close(taken[0]);
  std::optional<sim::BoardLock> first(std::in_place);
  ASSERT_TRUE(first->TakeFlashFile(flash, &error)) << error;
  ASSERT_EQ(write(taken[1], "g", 1), 1);
  close(taken[1]);
  close(said[1]);
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && read(said[0], &c, 1) == 1) line += c;
  close(said[0]);
  EXPECT_EQ(line, "sim: the flash file " + flash + " is in use by another run; waiting until it ends\n");
  first.reset();
  int status = 0;
  ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the waiter holds the file the path names";
  EXPECT_FALSE(std::filesystem::exists(flash)) << "each run took the empty file it made with it";
}

TEST_F(BoardDir, APartThatCannotPowerOnStopsTheRunWithItsMessage) {
  std::ofstream(dir + "/board.ini") << "[widget]\ndepth = 13\n";
  sim::Board board;
  std::string error;
  ASSERT_TRUE(board.Load(dir, &error));
  EXPECT_FALSE(board.PowerOn(&error));
  EXPECT_EQ(error, "widget depth 13 is not buildable");
}

TEST_F(BoardDir, PowerOnGivesAPciIoInstanceToEveryFunctionThePartsBuilt) {
  sim::Board board;
  std::string error;
  ASSERT_TRUE(board.Load(dir, &error));
  ASSERT_TRUE(board.PowerOn(&error));
  EFI_BOOT_SERVICES *bs = board.firmware().SystemTable()->BootServices;
  EFI_GUID pci_io_guid = EFI_PCI_IO_PROTOCOL_GUID;
  // The chipset's functions are there too; the test part's function must be among them.
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  ASSERT_EQ(bs->LocateHandleBuffer(ByProtocol, &pci_io_guid, nullptr, &count, &handles), EFI_SUCCESS);
  bool found_test_function = false;
  for (UINTN i = 0; i < count; ++i) {
    EFI_PCI_IO_PROTOCOL *io = nullptr;
    ASSERT_EQ(bs->HandleProtocol(handles[i], &pci_io_guid, reinterpret_cast<void **>(&io)), EFI_SUCCESS);
    UINTN seg, bus, dev, fn;
    io->GetLocation(io, &seg, &bus, &dev, &fn);
    if (dev == 25u) found_test_function = true;
  }
  bs->FreePool(handles);
  EXPECT_TRUE(found_test_function);
  EFI_GUID root_bridge = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
  void *found = nullptr;
  EXPECT_EQ(bs->LocateProtocol(&root_bridge, nullptr, &found), EFI_SUCCESS);
}

}  // namespace
