// One run at a time on a board, and on a flash file. The board's flash file is mapped shared, so
// two runs of the host program on one board would interleave their writes, and each would save
// its own state over the other's. The host program holds the board directory for its whole run
// with an exclusive lock on the directory itself (flock), taken before the board is loaded (a
// first run writes board.ini) and let go when the process ends; a second run waits for it.
//
// The flash file may lie outside the board directory, and boards may share it, so the host
// program holds the flash file too, the same way: taken after the board is loaded (board.ini names
// the file) and before it is powered on (power-on maps the file). Whatever name each board gives
// the file, the lock is the file's own.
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
  // own lock would never end). A directory or file held before is let go first.
  bool Take(const std::string &dir, std::string *error);

  // Takes the flash file at path as Take takes a directory. A missing file is created empty, so
  // that the lock stands before anyone fills it (the board gives an empty flash file its default
  // contents); a path that is a symbolic link to a missing file creates the file the link names.
  // If the file this lock created is still empty when the lock goes, the run ended before its
  // board filled it, and the file goes too; a file found empty stays. A run that waited on it then
  // takes the file the path names by then. False with a message, before anything is opened, when
  // the path names something other than a regular file (a directory, a pipe, a device).
  bool TakeFlashFile(const std::string &path, std::string *error);

 private:
  void Release();
  // Takes path, made first when missing: a directory or a file. what names it in messages ("board
  // directory", "[flash] image": the key the user changes), waiting_what in the line that says the
  // run waits ("board").
  bool Hold(const std::string &path, bool directory, const std::string &what, const std::string &waiting_what,
            std::string *error);

  // The open directory or file that carries the lock, -1 while none is held.
  int fd_ = -1;
  // The path of the flash file this lock made (a dangling link's target, not the link), empty when
  // it found the file.
  std::string made_;
};

}  // namespace sim
