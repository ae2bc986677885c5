#pragma once
// Parsing a command line the way the program does, for the tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_tree.hpp"
#include "cli/wget_flags.hpp"

namespace brinvalk::cli::test {

inline tl::expected<Cli, parser::ParseExit> run_cli(const std::vector<std::string>& words) {
  std::vector<std::string> argv{"brinvalk-cli"};
  argv.insert(argv.end(), words.begin(), words.end());
  return read_cli(rewrite_wget_short_flags(std::move(argv)));
}

inline Cli parse_ok(const std::vector<std::string>& words) {
  auto r = run_cli(words);
  if (!r) {
    ADD_FAILURE() << "refused with code " << r.error().code << ":\n" << r.error().err << r.error().out;
    return Cli{};
  }
  return std::move(*r);
}

inline parser::ParseExit parse_exit(const std::vector<std::string>& words) {
  auto r = run_cli(words);
  if (r) {
    ADD_FAILURE() << "accepted";
    return {};
  }
  return r.error();
}

// The record of the command, or a default one after a test failure.
template <class T>
T command_as(const std::vector<std::string>& words) {
  Cli cli = parse_ok(words);
  if (const T* t = std::get_if<T>(&cli.command)) return *t;
  ADD_FAILURE() << "parsed as another command: " << command_name(cli.command);
  return T{};
}

}  // namespace brinvalk::cli::test
