/*
 * Starts a program with posix_spawn, sends its stdout and stderr to two temporary files and reads
 * them back once it has ended. run_process() is a Started object that is waited for at once; tests
 * that need the program while it runs hold the Started themselves. Files rather than pipes mean
 * that a program with much output cannot block on a reader that is not there yet.
 */
#include "process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace brinvalk::cli::test {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkstemp replaces the X's in place, so the template must be a writable array. The loop is there
// because write() may take fewer bytes than it was given.
TempFile::TempFile(const std::string& content) {
  char name[] = "/tmp/brinvalk-cli-test-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  path_ = name;
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  close(fd);
}

TempFile::~TempFile() { unlink(path_.c_str()); }

namespace {

// Leaves an empty file behind for the caller to remove. It has to exist, because spawn() opens its
// output files without O_CREAT.
std::string temp_path() {
  char name[] = "/tmp/brinvalk-cli-test-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return name;
}

// Spawns with stdout and stderr in the given files (stdout a closed pipe when
// asked), stdin on /dev/null unless a file is named.
int spawn(const std::vector<std::string>& argv, const RunOptions& options, const std::string& out,
          const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  if (options.closed_stdout) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    // With the reading end closed before the start, the program's very first write already meets a
    // broken pipe.
    close(pipe_fds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  } else if (options.full_stdout) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_TRUNC, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_TRUNC, 0);
  const std::string in = options.stdin_path.empty() ? "/dev/null" : options.stdin_path;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  // File actions run in the order they were added, so a relative stdin_path is resolved in the
  // test's directory and not in the new one.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    // An inherited entry is dropped when the options name its key, compared with the '=' so that
    // HOME does not hit HOMEDRIVE. Only non-empty values are added back below, which is how an
    // empty value unsets a variable.
    std::string entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : options.env)
      if (entry.rfind(k + "=", 0) == 0) replaced = true;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : options.env)
    if (!v.empty()) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers go into env_strings, so they are taken only after its last push_back; a later
  // growth would leave them dangling.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The program starts with the signals a terminal gives it, whatever the
  // test runner was started with: a shell's background job ignores SIGINT,
  // and an ignored disposition would outlive the exec.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A blocked signal would also pass through the exec, so the mask is emptied too. Without the two
  // flags set next, both signal sets would be ignored.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy by now; this one would otherwise stay open in the test process
  // after every such run.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Collects the exit status first and reads the files after, so the output is what the program had
// written by its end. The code stays -1 when a signal ended it.
RunResult reap(int pid, const std::string& out, const std::string& err) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  RunResult r;
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace

RunResult run_process(const std::vector<std::string>& argv, bool closed_stdout) {
  RunOptions options;
  options.closed_stdout = closed_stdout;
  return run_process(argv, options);
}

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  Started started(argv, options);
  return started.wait();
}

Started::Started(const std::vector<std::string>& argv, const RunOptions& options)
    : out_path_(temp_path()), err_path_(temp_path()) {
  pid_ = spawn(argv, options, out_path_, err_path_);
}

// A test that stops early leaves no process behind: the program is killed and reaped. The files go
// last because wait() reads them.
Started::~Started() {
  if (!waited_) {
    kill(pid_, SIGKILL);
    (void)wait();
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

// Meant for the time before wait(): once the process is reaped, its number may be given to another
// one.
void Started::signal(int sig) const { kill(pid_, sig); }

std::string Started::out_so_far() const { return slurp(out_path_); }
std::string Started::err_so_far() const { return slurp(err_path_); }

RunResult Started::wait() {
  // Set first, so that the destructor does not signal or wait for a process that was already
  // collected.
  waited_ = true;
  return reap(pid_, out_path_, err_path_);
}

}  // namespace brinvalk::cli::test
