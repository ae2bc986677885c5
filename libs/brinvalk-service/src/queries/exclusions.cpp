/*
 * Compiles exclude patterns and tests URLs against them. gather_exclusion_patterns merges the
 * lists of the settings and the crawl, build_exclusion_set compiles the result, and
 * ExclusionSet::is_excluded answers for each URL.
 */
#include "brinvalk/service/exclusions.hpp"

#include <algorithm>

#include "brinvalk/core/config/hide_patterns.hpp"
#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::service::queries {

Result<std::shared_ptr<const re2::RE2>> compile_exclude_pattern(std::string_view pattern) {
  auto text = core::trim_unicode_ws(pattern);
  if (text.empty()) return unexpected(ServiceError::invalid_input("empty exclude pattern"));
  std::string source = core::hide_pattern_regex(text);
  re2::RE2::Options options;
  // A bad pattern is reported through the returned error, so RE2 need not log it as well.
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(source, options);
  if (!re->ok()) return unexpected(ServiceError::invalid_input("invalid pattern: " + re->error()));
  return re;
}

bool ExclusionSet::is_excluded(std::string_view url) const {
  // One matching pattern is enough, and it may match anywhere in the URL unless its regex is
  // anchored. An empty set excludes nothing.
  return std::any_of(regexes.begin(), regexes.end(), [&](const auto& re) {
    return re2::RE2::PartialMatch(re2::StringPiece(url.data(), url.size()), *re);
  });
}

Result<ExclusionSet> build_exclusion_set(const std::vector<std::string>& patterns) {
  ExclusionSet set;
  for (const auto& p : patterns) {
    auto re = compile_exclude_pattern(p);
    // The first pattern that does not compile, a blank one included, fails the whole set.
    if (!re) return unexpected(re.error());
    set.patterns.push_back(p);
    set.regexes.push_back(std::move(*re));
  }
  return set;
}

std::vector<std::string> gather_exclusion_patterns(const std::vector<std::string>& settings_patterns,
                                                   const std::vector<std::string>& crawl_patterns) {
  std::vector<std::string> out = settings_patterns;
  for (const auto& p : crawl_patterns) {
    // Patterns are compared as written, so "/a" and " /a" both stay. The search covers what was
    // added so far, which also drops repeats within crawl_patterns.
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  std::erase_if(out, [](const std::string& p) { return core::trim_unicode_ws(p).empty(); });
  return out;
}

}  // namespace brinvalk::service::queries
