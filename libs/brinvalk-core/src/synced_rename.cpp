#include "brinvalk/core/synced_rename.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace brinvalk::core {

namespace fs = std::filesystem;

int rename_synced(int fd, const fs::path& from, const fs::path& to) {
  while (::fsync(fd) != 0) {
    // A file system that cannot sync (some FUSE and network mounts) still
    // gets the file, unsynced.
    if (errno == EINVAL || errno == ENOTSUP) break;
    if (errno != EINTR) return errno;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  sync_folder(to.parent_path());
  return 0;
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

void sync_file_system(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::syncfs(fd);
  ::close(fd);
}

}  // namespace brinvalk::core
