/*
 * Keeps each fixed expression in a function-local static, built on the first call, and aborts if
 * it did not compile, so a broken pattern ends the process instead of silently matching nothing.
 */
#include "patterns/patterns.hpp"

#include <cstdio>
#include <cstdlib>

namespace brinvalk::analysis::patterns {
namespace {

const re2::RE2& compiled(const re2::RE2& re) {
  if (!re.ok()) {
    std::fputs("static regex\n", stderr);
    std::abort();
  }
  return re;
}

}  // namespace

const re2::RE2& title() {
  static const re2::RE2 re(R"((?is)<title\b[^>]*>(.*?)</title>)");
  return compiled(re);
}

const re2::RE2& h1() {
  static const re2::RE2 re(R"((?is)<h1\b[^>]*>(.*?)</h1>)");
  return compiled(re);
}

const re2::RE2& img_tag() {
  static const re2::RE2 re(R"((?is)<img\b[^>]*>)");
  return compiled(re);
}

const re2::RE2& base_tag() {
  static const re2::RE2 re(R"((?is)<base\b[^>]*>)");
  return compiled(re);
}

const re2::RE2& meta_link_tag() {
  static const re2::RE2 re(R"((?is)<(meta|link)\b[^>]*>)");
  return compiled(re);
}

const re2::RE2& attribute() {
  // The literal needs its own delimiter, re, because the pattern holds a parenthesis followed by a
  // double quote, which would end a plain raw string.
  static const re2::RE2 re(R"re((?is)\b([a-z][a-z0-9:_\-]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re");
  return compiled(re);
}

}  // namespace brinvalk::analysis::patterns
