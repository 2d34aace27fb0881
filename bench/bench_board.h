// A benchmark's simulated board: a scratch directory of its own for the board text and any image
// files the benchmark puts there first, the board powered on from it, and the adapter library's OS
// layer bound to its firmware. All of it is undone when the object goes, early returns included,
// so a failed run leaves nothing behind in the temporary directory.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/adl_os.h"
#include "sim/board/board.h"

namespace bench {

class BenchBoard {
 public:
  explicit BenchBoard(const std::string &name)
      : dir_(std::filesystem::temp_directory_path() / ("kiv-bench-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~BenchBoard() {
    if (bound_) AdlOsDeinitialize();
    board_.reset();  // the board may still write its state files
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchBoard(const BenchBoard &) = delete;
  BenchBoard &operator=(const BenchBoard &) = delete;

  const std::filesystem::path &dir() const { return dir_; }

  // Writes the board text, loads and powers the board on and binds the OS layer to its firmware;
  // prints why not and answers false when the board does not come up.
  bool PowerOn(const std::string &board_text) {
    std::ofstream(dir_ / "board.ini") << board_text;
    board_ = std::make_unique<sim::Board>();
    std::string error;
    if (!board_->Load(dir_.string(), &error) || !board_->PowerOn(&error)) {
      std::fprintf(stderr, "board: %s\n", error.c_str());
      return false;
    }
    AdlOsInitialize(board_->firmware().ImageHandle(), board_->firmware().SystemTable());
    bound_ = true;
    return true;
  }

  sim::Board &board() { return *board_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<sim::Board> board_;
  bool bound_ = false;
};

}  // namespace bench
