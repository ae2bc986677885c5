#pragma once
// Results on standard output, one line at a time, and the lines meant for a
// person on standard error. Each line is written whole under its stream's
// lock, so lines of different threads never mix.
#include <mutex>
#include <string_view>

#include "brinvalk/core/json/json.hpp"
#include "util/error.hpp"

namespace brinvalk::cli {

// The text and "\n" on stdout; a failed write (a closed pipe included) is
// the command's error.
CliStatus print_stdout_line(std::string_view text);
// The text as it is, in one write under the lock.
CliStatus write_stdout(std::string_view text);

// The text as it is on stderr; write errors are ignored.
void write_stderr(std::string_view text);
// The lock every stderr write holds; the progress line takes it across its
// clear-and-write steps.
std::recursive_mutex& stderr_lock();

// One pretty JSON document (two-space indent) and "\n" on stdout. A document
// that cannot be written (a path that is not UTF-8) prints nothing.
CliStatus print_json_text(core::json::Result<std::string> text);

template <class T>
CliStatus print_json(const T& value) {
  return print_json_text(core::json::to_pretty_shown(value));
}
CliStatus print_json_value(const core::json::Value& value);

// Ends the process with the code once stdout and stderr are out; tasks still
// running end with it.
[[noreturn]] void exit_process(int code);

}  // namespace brinvalk::cli
