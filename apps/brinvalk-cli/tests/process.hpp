#pragma once
// Running a program for the tests: its exit, stdout and stderr.
#include <string>
#include <vector>

namespace brinvalk::cli::test {

struct RunResult {
  int code = -1;   // exit code, -1 when ended by a signal
  int signal = 0;  // the signal that ended it, else 0
  std::string out;
  std::string err;
};

// With `closed_stdout`, stdout is a pipe whose reading end is already closed.
RunResult run_process(const std::vector<std::string>& argv, bool closed_stdout = false);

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
