#include "locked_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brinvalk::updater {

LockedFile::LockedFile(std::filesystem::path path, bool wait) : path_(std::move(path)), wait_(wait) {}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool LockedFile::open() {
  if (tried_) return fd_ >= 0;
  tried_ = true;
  // The holder before us may have renamed or removed the file we opened:
  // then the name stands for another file (or none), and we open again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The name is this program's alone: a link there (planted in a shared
    // folder, or left by anyone) is replaced, never written through, so no
    // file elsewhere is cut, overwritten or renamed over the program file.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == ELOOP) {
      if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return false;
      continue;
    }
    if (fd < 0) return false;
    int rc = 0;
    while ((rc = ::flock(fd, wait_ ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // A file system without locks (some network and FUSE mounts) still gets
    // its file, unguarded.
    if (rc != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return false;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
      }
      fd_ = fd;
      return true;
    }
    ::close(fd);
  }
  return false;
}

}  // namespace brinvalk::updater
