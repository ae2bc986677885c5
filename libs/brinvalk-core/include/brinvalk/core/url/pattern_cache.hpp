#pragma once
// The process-wide cache of compiled configuration patterns (include,
// exclude and rewrite rules), so that no pattern is compiled twice on the
// path every link takes, and a broken one fails only once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>
#include <re2/set.h>

namespace brinvalk::core::url_utils {

using CompiledPattern = std::shared_ptr<const re2::RE2>;

// The compiled pattern, or nullptr when it does not compile. With
// `full_match` a match must cover the whole searched text ("\A(?:…)\z");
// otherwise the pattern is used as written. The two forms are two entries.
// Once more than 4096 entries are held, the next miss empties the cache.
CompiledPattern cached_regex(std::string_view pattern, bool full_match);

// A list of configuration patterns in full-match form (include or exclude),
// each taken from the cache, searched together in one pass where RE2 can.
class FullMatchPatterns {
 public:
  FullMatchPatterns() = default;
  explicit FullMatchPatterns(const std::vector<std::string>& patterns);

  // No pattern configured (patterns that do not compile count as configured).
  bool empty() const { return configured_ == 0; }
  // Some pattern that compiles matches the whole text.
  bool any_matches(std::string_view text) const;

 private:
  std::size_t configured_ = 0;
  std::vector<CompiledPattern> compiled_;
  std::shared_ptr<const re2::RE2::Set> set_;  // all of compiled_ at once; null when RE2 cannot
};

struct PatternCacheStats {
  std::size_t entries = 0;
  std::uint64_t compilations = 0;  // since the process started
};
PatternCacheStats pattern_cache_stats();

}  // namespace brinvalk::core::url_utils
