// The issue exclusion patterns of a crawl, applied before any rule runs.
// Patterns come from users and MCP clients, so they run on RE2 and each
// distinct text is compiled once per process; the cache only grows.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "brinvalk/core/regex.hpp"
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Pattern text, exactly as configured, to its expression (null: does not compile).
using PatternMap = std::unordered_map<std::string, std::shared_ptr<const re2::RE2>, TextHash, std::equal_to<>>;

struct ExclusionCache {
  std::mutex lock;
  PatternMap patterns;
};

ExclusionCache& cache() {
  static ExclusionCache c;
  return c;
}

// "^", the glob with "*" as ".*", "?" as "." and every other character
// standing for itself, "$".
std::string glob_to_regex(std::string_view glob) {
  std::string re = "^";
  std::size_t i = 0;
  while (i < glob.size()) {
    const std::size_t start = i;
    core::utf8_next(glob, i);
    const std::string_view ch = glob.substr(start, i - start);
    if (ch == "*") re += ".*";
    else if (ch == "?") re += ".";
    else re += re2::RE2::QuoteMeta(ch);
  }
  return re + "$";
}

std::shared_ptr<const re2::RE2> compile_exclusion(std::string_view pattern) {
  auto re = is_glob_pattern(pattern) ? core::compile_regex(glob_to_regex(pattern)) : core::compile_regex(pattern);
  return std::shared_ptr<const re2::RE2>(std::move(re));
}

// The path and query of a URL that parses; empty otherwise.
std::string exclusion_target(std::string_view url) {
  auto parsed = core::Url::parse(url);
  if (!parsed) return {};
  std::string target(parsed->pathname());
  if (auto q = parsed->query()) target.append("?").append(*q);
  return target;
}

}  // namespace

bool is_glob_pattern(std::string_view pattern) {
  if (pattern.find_first_of("*?") == std::string_view::npos) return false;
  if (pattern.find_first_of("$()+[]^{|}\\") != std::string_view::npos) return false;
  return pattern.find(".*") == std::string_view::npos && pattern.find(".+") == std::string_view::npos &&
         pattern.find(".?") == std::string_view::npos;
}

bool is_excluded(std::string_view url, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return false;
  struct Compiled {
    std::shared_ptr<const re2::RE2> re;
    bool glob;
  };
  std::vector<Compiled> compiled;
  compiled.reserve(patterns.size());
  {
    ExclusionCache& c = cache();
    std::lock_guard guard(c.lock);
    for (const auto& p : patterns) {
      if (is_blank(p)) continue;
      auto it = c.patterns.find(std::string_view(p));
      if (it == c.patterns.end()) it = c.patterns.emplace(p, compile_exclusion(p)).first;
      if (it->second) compiled.push_back({it->second, is_glob_pattern(p)});
    }
  }
  // Matching runs outside the lock; compiled expressions are safe to share.
  std::optional<std::string> target;
  for (const auto& [re, glob] : compiled) {
    if (re2::RE2::PartialMatch(url, *re)) return true;
    if (!glob) continue;
    if (!target) target = exclusion_target(url);
    if (!target->empty() && re2::RE2::PartialMatch(*target, *re)) return true;
  }
  return false;
}

}  // namespace brinvalk::analysis::rules
