#include "util/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "brinvalk/service/process_exit.hpp"

namespace brinvalk::cli {

namespace {

std::mutex& stdout_lock() {
  static std::mutex m;
  return m;
}

// Writes all of `text`; the errno of the failure, else 0.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

CliStatus write_stdout(std::string_view text) {
  int err;
  {
    std::lock_guard lock(stdout_lock());
    err = write_all(STDOUT_FILENO, text);
  }
  if (err != 0) return fail(CliError::from_errno("cannot write to standard output", err));
  return {};
}

CliStatus print_stdout_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  return write_stdout(line);
}

std::recursive_mutex& stderr_lock() {
  static std::recursive_mutex m;
  return m;
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_lock());
  (void)write_all(STDERR_FILENO, text);
}

CliStatus print_json_text(core::json::Result<std::string> text) {
  if (!text) return fail_msg(text.error().message);
  return print_stdout_line(*text);
}

void exit_process(int code) {
  // No destructor runs: a browser being started, or running, would leave its
  // profile folder in the temporary folder, and a crawl being set up its
  // placeholder and half-built file in the crawls folder.
  service::end_process_work();
  std::fflush(nullptr);
  ::_exit(code);
}

CliStatus print_json_value(const core::json::Value& value) {
  return print_stdout_line(core::json::to_pretty_text(value));
}

}  // namespace brinvalk::cli
