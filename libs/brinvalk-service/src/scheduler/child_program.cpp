// Running a program to its end with its output captured: posix_spawn with
// an argument vector (never a shell), stdin on /dev/null.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fmt/format.h>

#include "brinvalk/service/background.hpp"

extern char** environ;

namespace brinvalk::service::background {

namespace {

// Closes whatever ends are still open on each return path; -1 marks an end that was not opened or
// is already closed.
struct Pipe {
  int r = -1, w = -1;
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
};

// Reads both pipes together: read one after the other, a child that fills the second pipe would
// block while the first still waits for its end.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

// The error side means the program could not be started; a program that ran and failed is an
// outcome with its exit code or signal.
tl::expected<ProgramOutcome, std::string> run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return tl::unexpected(std::string("no program"));
  Pipe out, err;
  int p[2];
  // Close-on-exec leaves the child only the copies on 1 and 2, which dup2 makes without that flag.
  if (::pipe2(p, O_CLOEXEC) != 0) return tl::unexpected(std::string(std::strerror(errno)));
  out.r = p[0], out.w = p[1];
  if (::pipe2(p, O_CLOEXEC) != 0) return tl::unexpected(std::string(std::strerror(errno)));
  err.r = p[0], err.w = p[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.w, 1);
  posix_spawn_file_actions_adddup2(&actions, err.w, 2);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) return tl::unexpected(fmt::format("{} (os error {})", std::strerror(rc), rc));
  ::close(out.w), out.w = -1;
  ::close(err.w), err.w = -1;
  ProgramOutcome outcome;
  // Ends only when no write end is left open, which is why the parent's own were closed first.
  // Waiting for the child comes after, since a child stuck on a full pipe would never exit.
  drain(out.r, err.r, outcome.out, outcome.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

std::string exit_status_text(const ProgramOutcome& outcome) {
  if (outcome.signal != 0) {
    // Null for a number without a name; 9 gives "signal: 9 (SIGKILL)".
    const char* name = ::sigabbrev_np(outcome.signal);
    return name ? fmt::format("signal: {} (SIG{})", outcome.signal, name) : fmt::format("signal: {}", outcome.signal);
  }
  return fmt::format("exit status: {}", outcome.exit_code);
}

}  // namespace brinvalk::service::background
