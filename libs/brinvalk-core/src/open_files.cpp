/*
 * Raises the process's soft limit on open files to the hard limit, where they differ.
 */
#include "brinvalk/core/open_files.hpp"

#include <sys/resource.h>

namespace brinvalk::core {

void raise_open_file_limit() {
  rlimit fds{};
  if (::getrlimit(RLIMIT_NOFILE, &fds) != 0 || fds.rlim_cur == fds.rlim_max) return;
  fds.rlim_cur = fds.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &fds);
}

}  // namespace brinvalk::core
