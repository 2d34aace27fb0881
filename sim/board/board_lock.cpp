#include "sim/board/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace sim {

namespace {

// The directories and files this process holds, by device and inode (a path may name one in
// several ways). A lock belongs to one open of the directory or file, so a second open of it by
// the same process would wait for its own lock.
std::set<std::pair<dev_t, ino_t>> &Held() {
  static std::set<std::pair<dev_t, ino_t>> held;
  return held;
}

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the flash file at path for its lock, creating it empty when missing (*made). A file is
// only read through this descriptor: the board opens it for writing itself, and says so when it
// cannot.
int OpenFile(const std::string &path, bool *made) {
  for (;;) {
    *made = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      *made = true;
      return fd;
    }
    // Another run made it meanwhile: open that one.
    if (errno != EEXIST) return fd;
  }
}

}  // namespace

BoardLock::~BoardLock() { Release(); }

void BoardLock::Release() {
  if (fd_ < 0) return;
  struct stat st, now;
  if (fstat(fd_, &st) == 0) {
    Held().erase({st.st_dev, st.st_ino});
    // The run ended before its board filled the file this lock made: it goes, as it came.
    if (!made_.empty() && st.st_size == 0 && stat(made_.c_str(), &now) == 0 && SameFile(st, now))
      unlink(made_.c_str());
  }
  close(fd_);
  fd_ = -1;
  made_.clear();
}

bool BoardLock::Take(const std::string &dir, std::string *error) {
  return Hold(dir, true, "board directory", "board", error);
}

bool BoardLock::TakeFlashFile(const std::string &path, std::string *error) {
  return Hold(path, false, "flash file", "flash file", error);
}

bool BoardLock::Hold(const std::string &path, bool directory, const std::string &what,
                     const std::string &waiting_what, std::string *error) {
  Release();
  if (directory && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot create the " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  bool said_waiting = false;
  for (;;) {
    bool made = false;
    int fd = directory ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : OpenFile(path, &made);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      *error = "cannot open the " + what + " " + path + ": " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    if (Held().count({st.st_dev, st.st_ino}) != 0) {
      *error = "the " + what + " " + path + " is already held by this program";
      close(fd);
      return false;
    }
    int locked = flock(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EWOULDBLOCK) {
      if (!said_waiting)
        std::fprintf(stderr, "sim: the %s %s is in use by another run; waiting until it ends\n",
                     waiting_what.c_str(), path.c_str());
      said_waiting = true;
      do {
        locked = flock(fd, LOCK_EX);
      } while (locked != 0 && errno == EINTR);
    }
    if (locked != 0) {
      *error = "cannot lock the " + what + " " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    // The run this one waited for removed the file it had made and not filled: the path names
    // another file now, or none.
    struct stat now;
    if (!directory && (stat(path.c_str(), &now) != 0 || !SameFile(st, now))) {
      close(fd);
      continue;
    }
    Held().insert({st.st_dev, st.st_ino});
    fd_ = fd;
    if (made) made_ = path;
    return true;
  }
}

}  // namespace sim
