#pragma once
// The URL filter of a mirror job: which URLs beyond the start URLs may be
// fetched, and why not, in short fixed texts. Built once per job and shared
// by all workers; only the seed hosts and folders grow while it runs.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <re2/re2.h>

#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::mirror::filter {

struct FilterVerdict {
  enum class Kind { Accept, TraversalOnly, Reject };
  Kind kind = Kind::Accept;
  std::string reason;  // set for Reject only

  static FilterVerdict accept() { return {}; }
  static FilterVerdict traversal_only() { return {Kind::TraversalOnly, {}}; }
  static FilterVerdict reject(std::string reason) { return {Kind::Reject, std::move(reason)}; }
  bool operator==(const FilterVerdict&) const = default;
};

class UrlFilter {
 public:
  // Fails with a Config error "invalid regex {pattern}: {reason}".
  static core::Result<std::unique_ptr<UrlFilter>> build(const core::MirrorOptions& options);

  std::vector<std::string> domains, exclude_domains;
  std::vector<std::string> include_directories, exclude_directories;
  std::vector<std::string> accept_patterns, reject_patterns;
  std::unique_ptr<const re2::RE2> accept_regex, reject_regex;
  bool span_hosts = false, no_parent = false, ignore_case = false, relative_only = false, recursive = false;

 private:
  friend FilterVerdict check_url(const UrlFilter&, const core::Url&, bool, bool, bool);
  friend void add_seed(UrlFilter&, const core::Url&);
  mutable std::shared_mutex hosts_mu_;
  std::unordered_set<std::string> seed_hosts_;
  mutable std::shared_mutex folders_mu_;
  std::unordered_map<std::string, std::vector<std::string>> seed_folders_;
};

FilterVerdict check_url(const UrlFilter& filter, const core::Url& url, bool requisite, bool seed, bool relative);
void add_seed(UrlFilter& filter, const core::Url& url);
// A local file name against the accept and reject lists, cut at the first
// `query_mark` (paths::query_mark) when the file's URL has a query. A name
// without one is tested whole: about@me.html and what?.html (from what%3F)
// hold those characters as their own.
bool name_allowed(const UrlFilter& filter, std::string_view name, std::optional<char> query_mark);

std::string normalize_directory(std::string_view entry);
std::vector<std::string> split_pattern_list(const std::vector<std::string>& entries);
core::Result<std::unique_ptr<const re2::RE2>> compile_pattern_regex(std::string_view pattern, bool ignore_case);
bool domain_matches(std::string_view host, std::string_view entry);
std::string directory_of(std::string_view path);
bool directory_matches_any(const std::vector<std::string>& patterns, std::string_view directory, bool ignore_case);
bool name_matches_any(const std::vector<std::string>& patterns, std::string_view name, bool ignore_case);
bool looks_like_page(std::string_view name);

}  // namespace brinvalk::mirror::filter
