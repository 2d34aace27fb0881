#include "sim/board/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// How many links a missing flash file's path may go through before it is refused, as the kernel
// bounds a path's links.
constexpr int kMaxLinks = 40;
// How many times the flash file is looked for and made before it is refused: each new attempt
// means another run made the file, or took away the one it had made, in between.
constexpr int kOpenAttempts = 8;
// The flash file's descriptor only carries the lock and is only read (the board opens the file for
// writing itself, and says so when it cannot). Non-blocking: a pipe put in the file's place after
// it was checked must not hang the open; the file's kind is checked again on the descriptor.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// What a file that is not a regular one is, for the message that refuses it.
const char *KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::string NotRegularFile(const std::string &path, mode_t mode) {
  return std::string("the [flash] image ") + path + " is " + KindOf(mode) + ", not a regular file";
}

// The file to make for a missing path: the path itself, or, when it is a symbolic link that leads
// to no file, the file its last link names (a relative link is read from the link's directory).
// Making the path itself would never follow the link: the link is there. False, with errno, when
// a link cannot be read or the links go on beyond kMaxLinks (ELOOP).
bool FileToMake(std::string path, std::string *file) {
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *file = path;
      return true;
    }
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0) return false;
    if (static_cast<size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string next(target, static_cast<size_t>(length));
    path = !next.empty() && next.front() == '/' ? next : path.substr(0, path.rfind('/') + 1) + next;
  }
}

// Opens the flash file at path for its lock, creating it empty when missing; *made is then the
// file created (the one a dangling link names, else path), empty when the file was found. When
// the file could not be made, *making names it, so that the message names the file the user must
// see to (a link's target, not the link).
int OpenFile(const std::string &path, std::string *made, std::string *making) {
  making->clear();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    made->clear();
    int fd = open(path.c_str(), kFileFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    std::string file;
    if (!FileToMake(path, &file)) return -1;
    fd = open(file.c_str(), kFileFlags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      *made = file;
      return fd;
    }
    // Another run made it meanwhile: open that one.
    if (errno != EEXIST) {
      *making = file;
      return fd;
    }
  }
  return -1;
}

// Why the file or directory at path could not be opened (or made, when making names what was
// being made), with the system's reason. what names it ("board directory", "[flash] image").
std::string CannotOpen(const std::string &what, const std::string &path, const std::string &making, int error) {
  const std::string reason = std::strerror(error);
  if (making.empty()) return "cannot open the " + what + " " + path + ": " + reason;
  if (making == path) return "cannot create the " + what + " " + path + ": " + reason;
  return "cannot create " + making + ", the file the " + what + " " + path + " links to: " + reason;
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
  Release();
  // Only a regular file is flash, and anything else is refused before it is opened: opening a
  // pipe waits for a writer, opening a device may act on it, and a board directory named as
  // another board's flash would lock that board out.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = NotRegularFile(path, st.st_mode);
    return false;
  }
  return Hold(path, false, "[flash] image", "flash file", error);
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
    std::string made, making;
    int fd = directory ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : OpenFile(path, &made, &making);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      *error = CannotOpen(what, path, making, errno);
      if (fd >= 0) close(fd);
      return false;
    }
    // Something else took the checked file's place before the open.
    if (!directory && !S_ISREG(st.st_mode)) {
      *error = NotRegularFile(path, st.st_mode);
      close(fd);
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
    made_ = made;
    return true;
  }
}

}  // namespace sim
