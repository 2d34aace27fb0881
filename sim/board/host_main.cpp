// The host program kiv: takes the simulated board for the run, powers it on, boots the tool's
// image entry with the command line, saves the board and exits with the tool's exit code.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/board_lock.h"
#include "uefi/entry.h"

namespace {
// The board could not be used; the tool's own codes are 0, 1 and 2.
constexpr int kBoardError = 3;
}  // namespace

int main(int argc, char **argv) {
  // Held until the process ends, after the board is saved (also when a reset ends the run): the
  // board directory, then the flash file board.ini names, which other boards may name too. The
  // file is held before power-on maps it.
  sim::BoardLock lock, flash_lock;
  sim::Board board;
  std::string error;
  const std::string dir = sim::BoardDirectory();
  if (!lock.Take(dir, &error) || !board.Load(dir, &error) ||
      !flash_lock.TakeFlashFile(board.StatePath(board.Text("flash", "image")), &error) || !board.PowerOn(&error)) {
    std::fprintf(stderr, "kiv: %s\n", error.c_str());
    return kBoardError;
  }
  // A reset restarts the machine: the run ends there, with what the board latched saved.
  board.SetResetHook([&board](sim::ResetKind) {
    std::fflush(nullptr);
    board.Save();
    std::fflush(nullptr);
    std::_Exit(0);
  });
  std::vector<std::string> args(argv + 1, argv + argc);
  board.firmware().SetCommandLine("KIV.efi", args);
  KivImageEntry(board.firmware().ImageHandle(), board.firmware().SystemTable());
  board.Save();
  return KivLastExitCode();
}
