// Whole runs of the host program kiv: each test gets a scratch directory as the current
// directory of its runs and a board directory of its own inside it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kiv_e2e {

struct RunResult {
  int exit_code;
  std::string output;  // standard output and standard error, interleaved as written
};

class KivRun : public ::testing::Test {
 protected:
  KivRun() {
    char pattern[] = "/tmp/kiv-run-XXXXXX";
    work = mkdtemp(pattern);
    board = work + "/board";
  }
  ~KivRun() override { std::filesystem::remove_all(work); }

  // Replaces the board's board.ini.
  void WriteBoard(const std::string &board_ini) {
    std::filesystem::create_directories(board);
    std::ofstream(board + "/board.ini") << board_ini;
  }

  // Runs kiv with the arguments; standard input is the given text (empty: end of input at
  // once). environment holds assignments such as "NAME=value " put before the command.
  RunResult Kiv(const std::string &args, const std::string &input = "", const std::string &environment = "") {
    std::ofstream(work + "/.stdin") << input;
    std::string command = "cd '" + work + "' && " + environment + " KIV_BOARD='" + board + "' '" KIV_BINARY_DIR
                          "/kiv' " + args + " <.stdin 2>&1";
    RunResult run{-1, ""};
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // A file's content; a path without a leading '/' is taken in the work directory.
  std::string Read(const std::string &path) const {
    std::ifstream in(path.empty() || path[0] == '/' ? path : work + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string &relative) const { return std::filesystem::exists(work + "/" + relative); }

  std::string work, board;
};

inline size_t Occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace kiv_e2e
