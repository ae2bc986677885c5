#pragma once
// Another process's /proc files, read as they are now: the process may end
// while it is read, and a C++ stream then throws from inside its buffer.

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace brinvalk::testkit {

// The whole file, or what was read of it before an error ("" if none).
inline std::string read_proc_file(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace brinvalk::testkit
