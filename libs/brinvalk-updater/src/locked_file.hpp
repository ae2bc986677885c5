#pragma once
// A file that this program alone writes, renames or removes while it holds
// it: an exclusive flock taken before the file is cut to zero length, so two
// programs replacing the same file (the state file, the staging file of an
// install) never write into each other's copy.
#include <filesystem>

namespace brinvalk::updater {

class LockedFile {
 public:
  // `wait`: wait for another holder to finish; otherwise give up at once.
  LockedFile(std::filesystem::path path, bool wait);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Creates the file, or cuts the existing one to zero length, once it is
  // held; false when it cannot be opened or (without waiting) someone else
  // holds it. Where the file system has no locks the file is used unheld.
  // Opens once; later calls answer the first answer.
  bool open();
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool wait_;
  bool tried_ = false;
  int fd_ = -1;
};

}  // namespace brinvalk::updater
