#pragma once
// Starting the browser as a child that cannot outlive this program: it gets
// SIGKILL when the program ends, however it ends, and leads a process group
// of its own, so that its helper processes can be ended with it.
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::render::devtools {

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the executable's path
  std::vector<std::string> env;   // "NAME=value"
  int stderr_fd = -1;             // the child's stderr; stdin and stdout are /dev/null
  int devtools_fd = -1;           // becomes both the child's fd 3 and 4, when set
};

// The child's pid, or the errno of the failed fork or exec.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

Spawned spawn_child(const ChildSpec& spec);

// This process's environment with each name set to its value.
std::vector<std::string> environment_with(
    std::initializer_list<std::pair<std::string_view, std::string_view>> set);

}  // namespace brinvalk::render::devtools
