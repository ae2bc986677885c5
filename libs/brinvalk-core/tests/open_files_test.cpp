// The soft limit on open files goes up to the hard one; checked in a child
// process so that this one keeps its own limits.
#include "brinvalk/core/open_files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brinvalk::core {
namespace {

TEST(OpenFiles, SoftLimitRaisedToTheHardOne) {
  rlimit fds{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &fds), 0);
  if (fds.rlim_max != RLIM_INFINITY && fds.rlim_max <= 64) GTEST_SKIP() << "hard limit on open files too low";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit low = fds;
    low.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(2);
    raise_open_file_limit();
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) ::_exit(3);
    ::_exit(now.rlim_cur == fds.rlim_max ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: limit not raised, 2 or 3: the limit could not be set or read";
}

}  // namespace
}  // namespace brinvalk::core
