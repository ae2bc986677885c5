/*
 * Decides whether the crawl takes a URL, refuses it with a reason or reads it for its links alone.
 * build turns the options into a UrlFilter, add_seed records the host and folder of each start
 * URL, and check_url then tests scheme, host, regexes, directory and file name in that order,
 * stopping at the first refusal. Seeds have to be added before the links found from them are
 * checked, because without span_hosts their hosts alone pass. The recorded hosts and folders are
 * each guarded by their own shared mutex, so many checks can run together. name_allowed applies
 * just the accept and reject lists to a bare name.
 */
#include "brinvalk/mirror/filter.hpp"

#include <mutex>

#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/util.hpp"
#include "unicode_case.hpp"

namespace brinvalk::mirror::filter {

std::string normalize_directory(std::string_view entry) {
  // " docs/ " becomes "/docs", while an empty entry and "/" both become "/". The trailing slashes
  // go because directory_of gives directories without one.
  auto s = core::trim_unicode_ws(entry);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return "/";
  if (s.front() == '/') return std::string(s);
  return "/" + std::string(s);
}

std::vector<std::string> split_pattern_list(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (std::string_view e : entries) {
    std::size_t start = 0;
    while (true) {
      auto comma = e.find(',', start);
      auto piece = core::trim_unicode_ws(e.substr(start, comma == std::string_view::npos ? comma : comma - start));
      // Empty pieces are dropped because an empty pattern would match each name as its ending.
      // {"*.jpg, png", ",gif"} gives "*.jpg", "png" and "gif".
      if (!piece.empty()) out.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

core::Result<std::unique_ptr<const re2::RE2>> compile_pattern_regex(std::string_view pattern, bool ignore_case) {
  re2::RE2::Options opts;
  opts.set_case_sensitive(!ignore_case);
  // RE2 would otherwise print a bad pattern to its log; the caller gets the message through ok()
  // and error() instead.
  opts.set_log_errors(false);
  auto re = std::make_unique<const re2::RE2>(core::to_re2_syntax(pattern), opts);
  if (!re->ok())
    return core::unexpected(core::CoreError::config("invalid regex " + util::quoted_literal(pattern) + ": " + re->error()));
  return re;
}

core::Result<std::unique_ptr<UrlFilter>> UrlFilter::build(const core::MirrorOptions& o) {
  // The filter holds mutexes, which cannot be moved, so it is built in place on the heap. One
  // invalid regex fails the whole build and the half-filled filter is released.
  auto f = std::make_unique<UrlFilter>();
  f->domains = o.domains;
  f->exclude_domains = o.exclude_domains;
  for (const auto& d : o.include_directories) f->include_directories.push_back(normalize_directory(d));
  for (const auto& d : o.exclude_directories) f->exclude_directories.push_back(normalize_directory(d));
  f->accept_patterns = split_pattern_list(o.accept);
  f->reject_patterns = split_pattern_list(o.reject);
  if (o.accept_regex) {
    auto re = compile_pattern_regex(*o.accept_regex, o.ignore_case);
    if (!re) return core::unexpected(re.error());
    f->accept_regex = std::move(*re);
  }
  if (o.reject_regex) {
    auto re = compile_pattern_regex(*o.reject_regex, o.ignore_case);
    if (!re) return core::unexpected(re.error());
    f->reject_regex = std::move(*re);
  }
  f->span_hosts = o.span_hosts;
  f->no_parent = o.no_parent;
  f->ignore_case = o.ignore_case;
  f->relative_only = o.relative_only;
  f->recursive = o.recursive;
  return f;
}

bool domain_matches(std::string_view host, std::string_view entry) {
  auto e = core::trim_unicode_ws(entry);
  while (!e.empty() && e.front() == '.') e.remove_prefix(1);
  if (e.empty()) return false;
  // The entry is lowered here, but the host has to arrive in lower case.
  std::string lower = core::ascii_lowercase(e);
  if (host == lower) return true;
  return host.size() > lower.size() && host.substr(host.size() - lower.size()) == lower &&
         host[host.size() - lower.size() - 1] == '.';
}

std::string directory_of(std::string_view path) {
  auto slash = path.rfind('/');
  // "/a/b.html" gives "/a", and a file at the root, "/b.html", gives an empty string.
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool directory_matches_any(const std::vector<std::string>& patterns, std::string_view directory, bool ignore_case) {
  for (const auto& p : patterns)
    if (util::glob_match_folders(p, directory, ignore_case)) return true;
  return false;
}

bool name_matches_any(const std::vector<std::string>& patterns, std::string_view name, bool ignore_case) {
  std::string lower_name;
  for (const auto& p : patterns) {
    // A pattern with a wildcard goes to the glob matcher. Any other is compared with the end of
    // the name, so "jpg" takes "photo.jpg" and also "photojpg".
    if (p.find_first_of("*?[") != std::string::npos) {
      if (util::glob_match(p, name, ignore_case, false)) return true;
      continue;
    }
    std::string_view n = name, s = p;
    std::string lower_p;
    if (ignore_case) {
      // The name is lowered once, at the first plain pattern that needs it, and reused for the
      // others.
      if (lower_name.empty()) lower_name = detail::unicode_lower(name);
      lower_p = detail::unicode_lower(p);
      n = lower_name;
      s = lower_p;
    }
    if (n.size() >= s.size() && n.substr(n.size() - s.size()) == s) return true;
  }
  return false;
}

bool looks_like_page(std::string_view name) {
  std::string lower = core::ascii_lowercase(name);
  auto dot = lower.rfind('.');
  // A name without a dot may well be a page, so it counts as one. Otherwise the last extension
  // decides.
  if (dot == std::string::npos) return true;
  std::string_view ext = std::string_view(lower).substr(dot + 1);
  for (std::string_view page : {"pl", "htm", "php", "asp", "jsp", "cgi", "html", "aspx", "xhtml", "shtml"})
    if (ext == page) return true;
  return false;
}

namespace {

std::string seed_folder(std::string_view path) {
  auto slash = path.rfind('/');
  // The final slash is kept so that the prefix test in check_url treats "/docs/" as a folder:
  // "/docs2/x" does not start with it.
  return slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash + 1));
}

enum class ListResult { Pass, Rejected, NotAccepted };

ListResult check_lists(const UrlFilter& f, std::string_view name) {
  if (f.accept_patterns.empty() && f.reject_patterns.empty()) return ListResult::Pass;
  // The reject list goes first, so a name found in both lists is refused.
  if (name_matches_any(f.reject_patterns, name, f.ignore_case)) return ListResult::Rejected;
  if (!f.accept_patterns.empty() && !name_matches_any(f.accept_patterns, name, f.ignore_case))
    return ListResult::NotAccepted;
  return ListResult::Pass;
}

}  // namespace

void add_seed(UrlFilter& f, const core::Url& url) {
  auto key = util::url_host_lower(url);
  {
    // The two locks are taken one after the other and not held together, here or in check_url, so
    // they cannot deadlock against each other.
    std::unique_lock lock(f.hosts_mu_);
    f.seed_hosts_.insert(key);
  }
  std::unique_lock lock(f.folders_mu_);
  f.seed_folders_[key].push_back(seed_folder(url.pathname()));
}

// A seed skips the host rules and is accepted once scheme and reject_regex let it through. A
// requisite skips relative_only, no_parent and the directory rules, but not the host rules, the
// regexes or the name lists.
FilterVerdict check_url(const UrlFilter& f, const core::Url& url, bool requisite, bool seed, bool relative) {
  if (url.scheme() != "http" && url.scheme() != "https") return FilterVerdict::reject("unsupported scheme");
  // The host is compared with the domain entries, while the key has to be built as add_seed builds
  // it, or the seed lookups would miss.
  const std::string host = core::ascii_lowercase(url.hostname());
  const std::string key = util::url_host_lower(url);
  if (!seed) {
    for (const auto& e : f.exclude_domains)
      if (domain_matches(host, e)) return FilterVerdict::reject("excluded domain");
    if (f.span_hosts) {
      if (!f.domains.empty()) {
        bool any = false;
        for (const auto& d : f.domains) any = any || domain_matches(host, d);
        if (!any) return FilterVerdict::reject("domain not in the allowed list");
      }
    } else {
      std::shared_lock lock(f.hosts_mu_);
      if (!f.seed_hosts_.count(key)) return FilterVerdict::reject("different host (span_hosts is off)");
    }
  }
  // Tested before the seed is accepted, so even a start URL can be refused by this regex.
  if (f.reject_regex && re2::RE2::PartialMatch(url.href(), *f.reject_regex))
    return FilterVerdict::reject("matches reject_regex");
  if (seed) return FilterVerdict::accept();
  if (f.accept_regex && !re2::RE2::PartialMatch(url.href(), *f.accept_regex))
    return FilterVerdict::reject("does not match accept_regex");
  const std::string_view path = url.pathname();
  if (!requisite) {
    if (f.relative_only && !relative) return FilterVerdict::reject("absolute link (relative_only)");
    if (f.no_parent) {
      std::shared_lock lock(f.folders_mu_);
      // A host with no recorded folder, as reached through span_hosts, is not bound by no_parent.
      // With several seeds on one host, lying inside any of their folders is enough.
      if (auto it = f.seed_folders_.find(key); it != f.seed_folders_.end()) {
        bool inside = false;
        for (const auto& folder : it->second) inside = inside || path.substr(0, folder.size()) == folder;
        if (!inside) return FilterVerdict::reject("outside the parent directory (no_parent)");
      }
    }
    const std::string dir = directory_of(path);
    if (!f.include_directories.empty() && !directory_matches_any(f.include_directories, dir, f.ignore_case))
      return FilterVerdict::reject("directory not included");
    if (directory_matches_any(f.exclude_directories, dir, f.ignore_case))
      return FilterVerdict::reject("directory excluded");
  }
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A path ending in "/" has no file name to hold against the lists, so it passes.
  if (name.empty()) return FilterVerdict::accept();
  auto lists = check_lists(f, name);
  if (lists == ListResult::Pass) return FilterVerdict::accept();
  // A page that the lists refuse may still lead to files they accept, so in a recursive crawl it
  // is read for its links.
  if (!requisite && f.recursive && looks_like_page(name)) return FilterVerdict::traversal_only();
  return FilterVerdict::reject(lists == ListResult::Rejected ? "matches reject list" : "not in accept list");
}

bool name_allowed(const UrlFilter& f, std::string_view name, std::optional<char> query_mark) {
  // find gives npos when the mark is absent, and min turns that into the whole name. With '?' as
  // the mark, "a.jpg?x=1" is judged as "a.jpg".
  if (query_mark) name = name.substr(0, std::min(name.size(), name.find(*query_mark)));
  if (name.empty()) return true;
  return check_lists(f, name) == ListResult::Pass;
}

}  // namespace brinvalk::mirror::filter
