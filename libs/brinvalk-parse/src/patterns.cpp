/*
 * Compiles a pattern into a heap object that is not freed, so the reference stays valid; each call
 * compiles anew.
 */
#include "patterns.hpp"

#include <cstdio>
#include <cstdlib>

namespace brinvalk::parse {

const re2::RE2& static_regex(std::string_view pattern) {
  re2::RE2::Options opts;
  opts.set_log_errors(false);
  auto* re = new re2::RE2(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re->ok()) {
    std::fputs("static regex\n", stderr);
    std::abort();
  }
  return *re;  // lives for the process
}

}  // namespace brinvalk::parse
