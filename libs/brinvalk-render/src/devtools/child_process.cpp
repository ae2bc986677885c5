#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace brinvalk::render::devtools {

namespace {

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// The parent-death signal comes when the thread that forked the child ends,
// not the process: children are forked by this one thread, which lives as
// long as the process (it is never joined, and never freed).
class Forker {
 public:
  static Forker& get() {
    static Forker* forker = new Forker;
    return *forker;
  }

  Spawned run(std::function<Spawned()> job) {
    std::packaged_task<Spawned()> task(std::move(job));
    auto done = task.get_future();
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(task));
    }
    cv_.notify_one();
    return done.get();
  }

 private:
  Forker() {
    std::thread([this] {
      // The child inherits this thread's signal mask: nothing blocked.
      sigset_t none;
      sigemptyset(&none);
      pthread_sigmask(SIG_SETMASK, &none, nullptr);
      for (;;) {
        std::packaged_task<Spawned()> task;
        {
          std::unique_lock lock(mu_);
          cv_.wait(lock, [this] { return !jobs_.empty(); });
          task = std::move(jobs_.front());
          jobs_.pop_front();
        }
        task();
      }
    }).detach();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<Spawned()>> jobs_;
};

// Between fork and exec: system calls only.
[[noreturn]] void become_child(const char* path, char* const* argv, char* const* envp, int stderr_fd,
                               int devtools_fd, int report_fd, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the line above.
  if (::getppid() != parent) ::_exit(127);
  ::setpgid(0, 0);
  // The descriptors handed over are moved above the ones they become: any of
  // them may be 0 to 4 itself (a program started with stdin closed), and
  // dup2 onto itself would leave it close-on-exec.
  for (int* fd : {&report_fd, &stderr_fd, &devtools_fd})
    if (*fd >= 0)
      if (int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, 10); moved >= 0) *fd = moved;
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(stderr_fd, 2) < 0) {
    int e = errno;
    (void)!::write(report_fd, &e, sizeof e);
    ::_exit(127);
  }
  // The browser reads its commands from fd 3 and answers on fd 4.
  unsigned first_closed = 3;
  if (devtools_fd >= 0) {
    if (devtools_fd < 10 || ::dup2(devtools_fd, 3) < 0 || ::dup2(devtools_fd, 4) < 0) {
      int e = errno;
      (void)!::write(report_fd, &e, sizeof e);
      ::_exit(127);
    }
    first_closed = 5;
  }
  // No other descriptor of the program reaches the browser (the report pipe
  // is close-on-exec already).
  ::syscall(SYS_close_range, first_closed, ~0u, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  int e = errno;
  (void)!::write(report_fd, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

Spawned spawn_child(const ChildSpec& spec) {
  if (spec.argv.empty()) return {-1, EINVAL};
  // Prepared before the fork: the child may not allocate.
  std::vector<std::string> argv = spec.argv, env = spec.env;
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  int stderr_fd = spec.stderr_fd, devtools_fd = spec.devtools_fd;
  return Forker::get().run([&]() -> Spawned {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
      int e = errno;
      ::close(report[0]);
      ::close(report[1]);
      return {-1, e};
    }
    if (pid == 0) become_child(cargv[0], cargv.data(), cenv.data(), stderr_fd, devtools_fd, report[1], parent);
    ::close(report[1]);
    // Set on both sides, so that the group exists whichever runs first.
    ::setpgid(pid, pid);
    int e = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &e, sizeof e);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof e)) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return {-1, e};
    }
    return {pid, 0};
  });
}

std::vector<std::string> environment_with(
    std::initializer_list<std::pair<std::string_view, std::string_view>> set) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& kv) {
      return entry.size() > kv.first.size() && entry.starts_with(kv.first) && entry[kv.first.size()] == '=';
    });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(std::string(name) + "=" + std::string(value));
  return env;
}

}  // namespace brinvalk::render::devtools
