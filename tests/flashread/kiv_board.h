// Runs the host program kiv in a temporary working directory on a board made for the test, and
// reads back what the run left: the console, the exit code, files, the flash image, the SPI trace.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace flashread {

struct KivRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// One cycle of the SPI model's trace: master, kind, flash address, bytes, result.
struct TracedCycle {
  std::string master, kind;
  uint32_t address = 0, length = 0;
  std::string result;
  bool operator==(const TracedCycle &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const TracedCycle &c) {
  return out << c.master << ' ' << c.kind << " 0x" << std::hex << c.address << std::dec << ' ' << c.length << ' '
             << c.result;
}

class KivBoard : public ::testing::Test {
 protected:
  KivBoard() {
    char pattern[] = "/tmp/kiv-flashread-XXXXXX";
    work = mkdtemp(pattern);
    board = work + "/board";
    std::filesystem::create_directories(board);
    std::filesystem::copy_file(std::string(KIV_SOURCE_DIR) + "/chipdefs.txt", work + "/chipdefs.txt");
  }
  ~KivBoard() override { std::filesystem::remove_all(work); }

  // Writes board.ini before the first run; keys left out take the default board's values.
  void BoardIni(const std::string &text) { Write(board + "/board.ini", text); }

  // Runs kiv with args in the work directory; input is what the user types.
  KivRun Kiv(const std::string &args, const std::string &input = "") {
    Write(work + "/.input", input);
    std::string command = "cd '" + work + "' && KIV_BOARD='" + board + "' '" KIV_BINARY_DIR "/kiv' " + args +
                          " <.input 2>&1";
    KivRun run;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string Flash() const { return Read(board + "/flash.bin"); }

  uint32_t FlashWord(uint32_t at) const {
    std::string f = Flash();
    if (f.size() < at + 4) return 0xFFFFFFFF;
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = w << 8 | static_cast<uint8_t>(f[at + i]);
    return w;
  }

  std::vector<TracedCycle> Trace() const {
    std::vector<TracedCycle> cycles;
    std::istringstream in(Read(board + "/spi-trace.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      uint64_t time_us;
      std::string address;
      TracedCycle c;
      fields >> time_us >> c.master >> c.kind >> address >> c.length >> c.result;
      c.address = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
      cycles.push_back(c);
    }
    return cycles;
  }

  // The value of one counter of the run's last-run.txt, -1 when absent.
  long long Counter(const std::string &name) const {
    std::istringstream in(Read(board + "/last-run.txt"));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(name + " = ", 0) == 0) return std::stoll(line.substr(name.size() + 3));
    return -1;
  }

  static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string work, board;
};

}  // namespace flashread
