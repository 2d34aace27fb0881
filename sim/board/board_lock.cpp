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

// The directories this process holds, by device and inode (a path may name one in several ways).
// A lock belongs to one open of the directory, so a second open of it by the same process would
// wait for its own lock.
std::set<std::pair<dev_t, ino_t>> &Held() {
  static std::set<std::pair<dev_t, ino_t>> held;
  return held;
}

}  // namespace

BoardLock::~BoardLock() { Release(); }

void BoardLock::Release() {
  if (fd_ < 0) return;
  struct stat st;
  if (fstat(fd_, &st) == 0) Held().erase({st.st_dev, st.st_ino});
  close(fd_);
  fd_ = -1;
}

bool BoardLock::Take(const std::string &dir, std::string *error) {
  Release();
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot create the board directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = "cannot open the board directory " + dir + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (Held().count({st.st_dev, st.st_ino}) != 0) {
    *error = "the board directory " + dir + " is already held by this program";
    close(fd);
    return false;
  }
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EWOULDBLOCK) {
    std::fprintf(stderr, "sim: the board %s is in use by another run; waiting until it ends\n", dir.c_str());
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
  }
  if (locked != 0) {
    *error = "cannot lock the board directory " + dir + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  Held().insert({st.st_dev, st.st_ino});
  fd_ = fd;
  return true;
}

}  // namespace sim
