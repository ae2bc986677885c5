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
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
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
    if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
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
