#pragma once
// Running a program for the tests: its exit, stdout and stderr.
#include <string>
#include <utility>
#include <vector>

namespace brinvalk::cli::test {

struct RunResult {
  int code = -1;   // exit code, -1 when ended by a signal
  int signal = 0;  // the signal that ended it, else 0
  std::string out;
  std::string err;
};

struct RunOptions {
  bool closed_stdout = false;  // stdout is a pipe whose reading end is already closed
  bool full_stdout = false;    // stdout is /dev/full: every write fails with ENOSPC
  std::vector<std::pair<std::string, std::string>> env;  // set (or, with an empty value, unset)
  std::string cwd;                                       // empty: the test's own
  std::string stdin_path;                                // empty: /dev/null
};

// A whole file; empty when it cannot be read.
std::string slurp(const std::string& path);

// With `closed_stdout`, stdout is a pipe whose reading end is already closed.
RunResult run_process(const std::vector<std::string>& argv, bool closed_stdout = false);
RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options);

// A program started in the background; its output is read when it ends.
class Started {
 public:
  Started(const std::vector<std::string>& argv, const RunOptions& options);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  void signal(int sig) const;
  int pid() const { return pid_; }
  // What stdout and stderr hold so far.
  std::string out_so_far() const;
  std::string err_so_far() const;
  RunResult wait();

 private:
  int pid_ = -1;
  std::string out_path_;
  std::string err_path_;
  bool waited_ = false;
};

// A file in the temporary directory that is removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& content);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace brinvalk::cli::test
