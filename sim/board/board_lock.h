// One run at a time on a board. The board's flash file is mapped shared, so two runs of the host
// program on one board would interleave their writes, and each would save its own state over the
// other's. The host program holds the board directory for its whole run with an exclusive lock on
// the directory itself (flock), taken before the board is loaded (a first run writes board.ini)
// and let go when the process ends; a second run waits for it.
//
// sim::Board takes no lock of its own: a program that embeds boards (the tests) may keep one
// powered on while it runs the host program on the same directory, and a lock there would make
// that run wait for ever. Such a program holds a board through a BoardLock when it wants runs kept
// apart from it.
#pragma once

#include <string>

namespace sim {

class BoardLock {
 public:
  BoardLock() = default;
  ~BoardLock();
  BoardLock(const BoardLock &) = delete;
  BoardLock &operator=(const BoardLock &) = delete;

  // Creates the board directory when it has none and takes it. While another process holds it,
  // says so once on stderr, naming the directory, and waits. False with a message when the
  // directory cannot be made or locked, or when this process already holds it (waiting for its
  // own lock would never end). A directory held before is let go first.
  bool Take(const std::string &dir, std::string *error);

 private:
  void Release();

  // The open directory that carries the lock, -1 while none is held.
  int fd_ = -1;
};

}  // namespace sim
