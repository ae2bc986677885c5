#pragma once
// Issue exclusion patterns: URLs the user does not want to see findings for.
// A pattern with "*" or "?" and no regular-expression syntax is a wildcard
// pattern; anything else is a regular expression. Either matches anywhere in
// a URL. Stored findings never change; the queries leave excluded URLs out.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "brinvalk/service/error.hpp"

namespace brinvalk::service::queries {

// "empty exclude pattern" for a blank text, "invalid pattern: …" when it
// does not compile.
Result<std::shared_ptr<const re2::RE2>> compile_exclude_pattern(std::string_view pattern);

// The matcher of one crawl: pattern texts and their expressions, in order.
struct ExclusionSet {
  std::vector<std::string> patterns;
  std::vector<std::shared_ptr<const re2::RE2>> regexes;

  bool empty() const { return regexes.empty(); }
  // True when any expression matches somewhere in the URL.
  bool is_excluded(std::string_view url) const;
};

// Compiles in order; the first failure is the error.
Result<ExclusionSet> build_exclusion_set(const std::vector<std::string>& patterns);

// The settings' patterns, then the crawl's that are not already listed, with
// blank ones dropped.
std::vector<std::string> gather_exclusion_patterns(const std::vector<std::string>& settings_patterns,
                                                   const std::vector<std::string>& crawl_patterns);

}  // namespace brinvalk::service::queries
