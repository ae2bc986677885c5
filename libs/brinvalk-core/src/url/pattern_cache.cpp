/*
 * Keeps compiled regular expressions in a process-wide cache shared between threads, and tests a
 * text against a list of full-match patterns. Hits take only the shared lock; compiling takes the
 * exclusive one. FullMatchPatterns gets its patterns from the cache when it is built and joins
 * them into one RE2 set where it can, with the single patterns as the fallback.
 */
#include "brinvalk/core/url/pattern_cache.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "brinvalk/core/regex.hpp"

namespace brinvalk::core::url_utils {

namespace {

constexpr std::size_t kMaxEntries = 4096;

// Keys are "F:" or "P:" followed by the pattern; lookups use a view of the
// two parts so that a hit builds no string.
struct KeyView {
  bool full;
  std::string_view pattern;
};

// Each stored key starts with its two-character prefix, even for an empty pattern, so key[0] and
// substr(2) stay in range.
KeyView view_of(const std::string& key) { return {key[0] == 'F', std::string_view(key).substr(2)}; }

struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(const KeyView& k) const {
    return std::hash<std::string_view>{}(k.pattern) ^ (k.full ? 0x9E3779B97F4A7C15ull : 0);
  }
  // A stored key must hash exactly like the view it is looked up by, so it is split first and
  // hashed the same way.
  std::size_t operator()(const std::string& k) const { return (*this)(view_of(k)); }
};

struct KeyEq {
  using is_transparent = void;
  static bool same(const KeyView& a, const KeyView& b) { return a.full == b.full && a.pattern == b.pattern; }
  bool operator()(const std::string& a, const std::string& b) const { return a == b; }
  bool operator()(const KeyView& a, const std::string& b) const { return same(a, view_of(b)); }
  bool operator()(const std::string& a, const KeyView& b) const { return same(view_of(a), b); }
};

struct Cache {
  std::shared_mutex mutex;
  std::unordered_map<std::string, CompiledPattern, KeyHash, KeyEq> map;
  std::atomic<std::uint64_t> compilations{0};
};

Cache& cache() {
  static auto* c = new Cache();  // never destroyed: callers may run during exit
  return *c;
}

}  // namespace

CompiledPattern cached_regex(std::string_view pattern, bool full_match) {
  Cache& c = cache();
  const KeyView key{full_match, pattern};
  {
    std::shared_lock lock(c.mutex);
    if (auto it = c.map.find(key); it != c.map.end()) return it->second;
  }
  // Compiling under the exclusive lock makes racing threads compile a key once.
  std::unique_lock lock(c.mutex);
  // Another thread may have stored the key between the two locks.
  if (auto it = c.map.find(key); it != c.map.end()) return it->second;
  CompiledPattern compiled;
  if (full_match) {
    // The group keeps an alternation inside both anchors: without it "a|b" would become \Aa|b\z
    // and match "ax".
    std::string wrapped = "\\A(?:";
    wrapped.append(pattern);
    wrapped.append(")\\z");
    compiled = compile_regex(wrapped);
  } else {
    compiled = compile_regex(pattern);
  }
  c.compilations.fetch_add(1, std::memory_order_relaxed);
  if (c.map.size() > kMaxEntries) c.map.clear();
  std::string stored = full_match ? "F:" : "P:";
  stored.append(pattern);
  // A failed compilation is stored too, so a bad pattern is not compiled again while its entry
  // lasts.
  c.map.emplace(std::move(stored), compiled);
  return compiled;
}

// Patterns that do not compile are left out, though configured_ still counts them.
FullMatchPatterns::FullMatchPatterns(const std::vector<std::string>& patterns) : configured_(patterns.size()) {
  std::vector<std::string_view> sources;
  for (const auto& p : patterns) {
    if (auto re = cached_regex(p, true)) {
      compiled_.push_back(std::move(re));
      sources.push_back(p);
    }
  }
  if (compiled_.size() < 2) return;
  RE2::Options options;
  options.set_log_errors(false);
  auto set = std::make_shared<re2::RE2::Set>(options, RE2::ANCHOR_BOTH);
  for (const auto source : sources)
    if (set->Add(to_re2_syntax(source), nullptr) < 0) return;  // searched one by one instead
  if (set->Compile()) set_ = std::move(set);
}

bool FullMatchPatterns::any_matches(std::string_view text) const {
  if (set_) {
    re2::RE2::Set::ErrorInfo error{};
    if (set_->Match(text, nullptr, &error)) return true;
    if (error.kind == re2::RE2::Set::kNoError) return false;
    // Out of memory for this text: fall back to the single patterns.
  }
  // A partial match is enough, because these patterns were compiled with the \A and \z anchors
  // around them.
  for (const auto& re : compiled_)
    if (re2::RE2::PartialMatch(text, *re)) return true;
  return false;
}

PatternCacheStats pattern_cache_stats() {
  Cache& c = cache();
  std::shared_lock lock(c.mutex);
  // Emptying the map does not reset the compilation count, so it can exceed the number of entries.
  return {c.map.size(), c.compilations.load(std::memory_order_relaxed)};
}

}  // namespace brinvalk::core::url_utils
