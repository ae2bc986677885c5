/*
 * Checks the user's regular expressions by compiling them with RE2 and reports the first one that
 * fails as text; no value means that all compiled.
 */
#include "brinvalk/core/config/url_patterns.hpp"

#include <fmt/format.h>

#include "brinvalk/core/regex.hpp"

namespace brinvalk::core {

std::optional<std::string> invalid_regex_message(std::string_view pattern) {
  re2::RE2::Options options;
  // RE2 logs failed patterns by default; here the returned message reports them.
  options.set_log_errors(false);
  const re2::RE2 re(to_re2_syntax(pattern), options);
  if (re.ok()) return std::nullopt;
  return fmt::format("invalid regex '{}': {}", pattern, re.error());
}

std::optional<std::string> url_pattern_error(const CrawlConfig& config) {
  for (const auto* list : {&config.include, &config.exclude})
    for (const auto& pattern : *list)
      if (auto message = invalid_regex_message(pattern)) return message;
  // Only the pattern half of a rewrite rule is a regex.
  for (const auto& rule : config.url_rewrite.regex_replace)
    if (auto message = invalid_regex_message(rule.first)) return message;
  return std::nullopt;
}

}  // namespace brinvalk::core
