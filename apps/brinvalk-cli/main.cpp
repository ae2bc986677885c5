#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_tree.hpp"
#include "cli/completions.hpp"
#include "cli/wget_flags.hpp"

namespace {

// Standard descriptors that are closed are opened on /dev/null, so later
// writes to stdout or stderr never land in an unrelated file.
void open_missing_std_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened != -1 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Writes all of `text`; errno tells why when it fails.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  open_missing_std_descriptors();
  // A closed pipe becomes a write error (EPIPE) instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(argv, argv + argc);
  auto cli = brinvalk::cli::read_cli(brinvalk::cli::rewrite_wget_short_flags(std::move(args)));
  if (!cli) {
    const auto& exit = cli.error();
    write_all(STDOUT_FILENO, exit.out);
    write_all(STDERR_FILENO, exit.err);
    return exit.code;
  }

  if (const auto* c = std::get_if<brinvalk::cli::Completions>(&cli->command)) {
    if (write_all(STDOUT_FILENO, brinvalk::cli::completion_script(c->shell)) || errno == EPIPE) return 0;
    std::string message = std::string("error: ") + std::strerror(errno) + "\n";
    write_all(STDERR_FILENO, message);
    return 1;
  }

  write_all(STDERR_FILENO, "error: not implemented yet\n");
  return 1;
}
