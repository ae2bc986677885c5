#include "brinvalk/crawler/process.hpp"

#include <algorithm>

#include <boost/unordered/unordered_flat_set.hpp>
#include <re2/re2.h>

#include "brinvalk/core/records/body_refused.hpp"
#include "brinvalk/core/records/honoured_canonicals.hpp"
#include "brinvalk/core/records/link_cap.hpp"
#include "brinvalk/core/records/render_results.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/parse/css.hpp"
#include "brinvalk/parse/directives.hpp"

namespace brinvalk::crawler::process {

namespace {

using core::Link;
using core::LinkKind;
using core::ResourceType;

constexpr std::size_t kScriptScanBytes = 262144;
constexpr std::size_t kCssScanBytes = 2097152;
constexpr std::uint64_t kScriptScanMaxWords = 31;

// Fixed patterns, compiled once per process.
const re2::RE2& pattern(const char* text) {
  auto* re = new re2::RE2(text);
  if (!re->ok()) {
    std::fputs("static regex\n", stderr);
    std::abort();
  }
  return *re;
}
const re2::RE2& meta_refresh_re() {
  static const re2::RE2& re = pattern(R"re((?i)url\s*=\s*['"]?([^'";]+))re");
  return re;
}
const re2::RE2& script_location_re() {
  static const re2::RE2& re = pattern(
      R"re((?i)(?:(?:window|document|top|self)\.)?location(?:\.href)?\s*=\s*["']([^"']+)["']|location\.(?:replace|assign)\(\s*["']([^"']+)["'])re");
  return re;
}
const re2::RE2& css_url_re() {
  static const re2::RE2& re = pattern(R"re((?i)url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s'"]+))\s*\))re");
  return re;
}
const re2::RE2& css_import_re() {
  static const re2::RE2& re = pattern(R"re((?i)@import\s+["']([^"']+)["'])re");
  return re;
}

std::string lossy_prefix(std::string_view body, std::size_t limit) {
  return core::lossy_utf8(body.substr(0, std::min(limit, body.size())));
}

std::string_view sv(const re2::StringPiece& p) { return {p.data(), p.size()}; }

Link extra_link(const std::string& from, std::string to, LinkKind kind) {
  Link l;
  l.from = from;
  l.to = std::move(to);
  l.kind = kind;
  l.path_type = core::LinkPathType::Absolute;
  l.position = core::LinkPosition::Unknown;
  return l;
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    default: return "";
  }
}

// The directives of the response's X-Robots-Tag headers, read as the page
// parser reads them: an agent prefix scopes what follows it, and only
// "robots", "googlebot" and the crawl's robots user agent apply. So
// "bingbot: noindex" leaves the page indexable, as its directive columns
// and findings say; pages that were not parsed (PDFs, images) get the same
// reading.
core::Directives header_directives(const core::HeaderList& headers, const core::CrawlConfig& config) {
  core::Directives d;
  for (const auto& [name, value] : headers)
    if (name.size() == 12 && core::iequals_ascii(name, "x-robots-tag"))
      parse::parse_directives(d, value, config.robots_user_agent);
  return d;
}

bool mentions_ascii_ci(std::string_view text, std::string_view word) {
  auto eq = [](char a, char b) { return core::ascii_lower(a) == b; };
  return std::search(text.begin(), text.end(), word.begin(), word.end(), eq) != text.end();
}

// Google does not render a page whose served HTML says noindex, so a script
// that takes the tag away leaves the page out of the index all the same. The
// served HTML is read for its directives only when it could hold such a tag.
bool served_html_says_noindex(const core::FetchResult& fetch, const engine::CrawlContext& ctx,
                              const core::CrawlConfig& config) {
  if (!fetch.rendered_html) return false;
  if (!mentions_ascii_ci(fetch.body, "noindex") && !mentions_ascii_ci(fetch.body, "none")) return false;
  const core::Directives served = ctx.parse_seam->served_directives(fetch, config);
  return served.noindex || served.none;
}

bool follows_kind(LinkKind kind, const core::CrawlConfig& c) {
  switch (kind) {
    case LinkKind::Hyperlink:
    case LinkKind::MetaRefresh:
    case LinkKind::Iframe:
    case LinkKind::Redirect: return true;
    case LinkKind::Image: return c.crawl_images;
    case LinkKind::Css: return c.crawl_css;
    case LinkKind::Js: return c.crawl_js;
    case LinkKind::Media: return c.crawl_media;
    case LinkKind::Canonical: return c.crawl_canonicals;
    case LinkKind::Next:
    case LinkKind::Prev: return c.crawl_pagination;
    case LinkKind::Hreflang: return c.crawl_hreflang;
    case LinkKind::Amp: return c.crawl_amp;
    case LinkKind::MobileAlt:
    case LinkKind::Sitemap: return false;
  }
  return false;
}

class Resolver {
 public:
  explicit Resolver(const engine::CrawlContext& ctx) : ctx_(ctx) {}
  std::optional<std::string> operator()(std::string_view base, std::string_view link) const {
    auto r = ctx_.url_seam->resolve_and_normalize_link(base, link, *ctx_.base_config);
    if (!r || !*r) return std::nullopt;
    return std::move(**r);
  }

 private:
  const engine::CrawlContext& ctx_;
};

void scan_script_location(const std::string& url, const core::FetchResult& fetch, const Resolver& resolve,
                          std::vector<Link>& links) {
  const std::string body = lossy_prefix(fetch.body, kScriptScanBytes);
  re2::StringPiece input(body), g1, g2;
  if (!re2::RE2::PartialMatch(input, script_location_re(), &g1, &g2)) return;
  std::string_view target = core::trim_unicode_ws(g1.data() ? sv(g1) : sv(g2));
  if (target.empty()) return;
  if (auto to = resolve(fetch.final_url, target)) links.push_back(extra_link(url, std::move(*to), LinkKind::Redirect));
}

// `max_links`: the per-page limit (0: none).
void scan_css(const std::string& url, const core::FetchResult& fetch, const Resolver& resolve, std::size_t max_links,
              std::vector<Link>& links) {
  std::string body = lossy_prefix(fetch.body, kCssScanBytes);
  parse::blank_css_comments(body);
  std::vector<std::pair<std::string, LinkKind>> candidates;
  {
    re2::StringPiece input(body), g1, g2, g3;
    while (re2::RE2::FindAndConsume(&input, css_url_re(), &g1, &g2, &g3)) {
      re2::StringPiece g = g1.data() ? g1 : g2.data() ? g2 : g3;
      std::string_view text = core::trim_unicode_ws(sv(g));
      if (text.empty() || text.starts_with('#') || core::istarts_with_ascii(text, "data:")) continue;
      LinkKind kind = resource_kind_from_path(text) == ResourceType::Image ? LinkKind::Image : LinkKind::Css;
      candidates.emplace_back(std::string(text), kind);
    }
  }
  {
    re2::StringPiece input(body), g1;
    while (re2::RE2::FindAndConsume(&input, css_import_re(), &g1))
      candidates.emplace_back(std::string(core::trim_unicode_ws(sv(g1))), LinkKind::Css);
  }
  // A target is kept once per kind. The set holds copies: the links'
  // strings move as the vector grows. A search of the links for each
  // candidate cost a style sheet of 60,000 url()s 10 s.
  boost::unordered_flat_set<std::string> held;
  held.reserve(links.size() + candidates.size());
  std::string key;
  for (const auto& l : links) {
    core::link_pair_key(key, l.to, l.kind);
    held.insert(key);
  }
  for (auto& [text, kind] : candidates) {
    // Past the limit every target here is a new one, which the cap would
    // leave out: 250,000 url()s of a sheet at a 2,000-byte address took
    // 500 MB resolved, at a longer one reached by a redirect more.
    if (max_links != 0 && links.size() >= max_links) break;
    auto to = resolve(fetch.final_url, text);
    if (!to) continue;
    core::link_pair_key(key, *to, kind);
    if (held.insert(key).second) links.push_back(extra_link(url, std::move(*to), kind));
  }
}

}  // namespace

core::ResourceType resource_kind_from_path(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto dot = segment.rfind('.');
  if (dot == std::string_view::npos) return ResourceType::Unknown;
  const std::string ext = core::ascii_lowercase(segment.substr(dot + 1));
  if (ext.empty()) return ResourceType::Unknown;
  static const std::pair<const char*, ResourceType> table[] = {
      {"htm", ResourceType::Html},  {"html", ResourceType::Html}, {"xhtml", ResourceType::Html},
      {"php", ResourceType::Html},  {"asp", ResourceType::Html},  {"aspx", ResourceType::Html},
      {"jsp", ResourceType::Html},  {"js", ResourceType::Js},     {"mjs", ResourceType::Js},
      {"css", ResourceType::Css},   {"png", ResourceType::Image}, {"jpg", ResourceType::Image},
      {"jpeg", ResourceType::Image}, {"gif", ResourceType::Image}, {"svg", ResourceType::Image},
      {"ico", ResourceType::Image}, {"bmp", ResourceType::Image}, {"webp", ResourceType::Image},
      {"avif", ResourceType::Image}, {"pdf", ResourceType::Pdf},  {"mp4", ResourceType::Media},
      {"mp3", ResourceType::Media}, {"ogg", ResourceType::Media}, {"wav", ResourceType::Media},
      {"mov", ResourceType::Media}, {"webm", ResourceType::Media}, {"ttf", ResourceType::Font},
      {"otf", ResourceType::Font},  {"eot", ResourceType::Font},  {"woff", ResourceType::Font},
      {"woff2", ResourceType::Font},
  };
  for (const auto& [e, t] : table)
    if (ext == e) return t;
  return ResourceType::Unknown;
}

core::ResourceType resource_kind_from_mime(const std::optional<std::string>& content_type, std::string_view url) {
  if (!content_type) return resource_kind_from_path(url);
  std::string_view essence = *content_type;
  essence = essence.substr(0, essence.find(';'));
  const std::string m = core::ascii_lowercase(core::trim_unicode_ws(essence));
  if (m == "text/html" || m == "application/xhtml+xml") return ResourceType::Html;
  if (m == "text/css") return ResourceType::Css;
  if (m == "application/pdf") return ResourceType::Pdf;
  if (m == "application/ogg") return ResourceType::Media;
  if (m.find("javascript") != std::string::npos || m.find("ecmascript") != std::string::npos || m == "text/jscript")
    return ResourceType::Js;
  if (m.starts_with("image/")) return ResourceType::Image;
  if (m.starts_with("audio/") || m.starts_with("video/")) return ResourceType::Media;
  if (m.starts_with("font/") || m.find("font") != std::string::npos) return ResourceType::Font;
  return ResourceType::Other;
}

std::vector<std::string> x_robots_tag_directives(const core::HeaderList& headers) {
  std::vector<std::string> out;
  for (const auto& [name, value] : headers) {
    if (name.size() != 12 || !core::iequals_ascii(name, "x-robots-tag")) continue;
    const std::string lower = core::ascii_lowercase(value);
    std::size_t start = 0;
    while (start <= lower.size()) {
      std::size_t comma = lower.find(',', start);
      if (comma == std::string::npos) comma = lower.size();
      std::string_view piece = core::trim_unicode_ws(std::string_view(lower).substr(start, comma - start));
      if (!piece.empty()) out.emplace_back(piece);
      start = comma + 1;
    }
  }
  return out;
}

ProcessedPage process_page(const engine::CrawlContext& ctx, const std::string& url, std::uint32_t depth,
                           engine::ScopeDecision scope, core::FetchResult fetch, bool blocked, bool robots_report,
                           const KnownUrl& known) {
  const core::CrawlConfig& config = *ctx.base_config;
  const Resolver resolve(ctx);
  ProcessedPage out;
  std::vector<Link>& links = out.page.links;

  const bool internal = ctx.list_mode || ctx.url_seam->is_internal_url(url, config);
  if (fetch.url.empty()) fetch.url = url;
  if (fetch.final_url.empty()) fetch.final_url = url;

  std::optional<std::string> redirect_target;
  std::uint16_t redirect_status = 0;
  if (blocked) {
    fetch.status = 0;
    if (!fetch.error) fetch.error = std::pair{core::FetchErrorKind::BlockedByRobots, std::string("Blocked by robots.txt")};
  } else {
    std::string location, base;
    if (!fetch.redirect_chain.empty()) {
      const auto& hop = fetch.redirect_chain.front();
      redirect_status = hop.status;
      location = hop.location;
      base = hop.url;
    } else if (fetch.status >= 300 && fetch.status <= 399) {
      for (const auto& [name, value] : fetch.headers)
        if (core::iequals_ascii(name, "location")) {
          location = value;
          break;
        }
      redirect_status = fetch.status;
      base = url;
    }
    std::string_view trimmed = core::trim_unicode_ws(location);
    if (!trimmed.empty()) redirect_target = resolve(base, trimmed);
  }

  ResourceType resource_type = resource_kind_from_mime(fetch.content_type, url);

  if (redirect_target) {
    // Once the fetch went on, the body and size it kept are those of a later
    // response (the target is crawled as its own page, and the redirect must
    // not carry its bytes): the redirect keeps the size its own body had. They
    // are the redirect's own when the fetch stopped at the first hop, or failed
    // right after it.
    const auto& chain = fetch.redirect_chain;
    const bool first_hop_response = chain.empty() || (fetch.status == 0 ? chain.size() == 1
                                                                         : fetch.final_url == chain.front().url);
    if (!first_hop_response) {
      fetch.body = std::string();
      fetch.size_bytes = fetch.first_response ? fetch.first_response->size_bytes : 0;
    }
    // The later hops and the chain's end are as the server wrote them
    // ("%c3%a9", "%7E"): kept so, the redirect column, its reports and the
    // post-crawl lookups would name a URL stored under no page.
    for (std::size_t i = 1; i < fetch.redirect_chain.size(); ++i)
      if (auto hop = resolve(url, fetch.redirect_chain[i].url)) fetch.redirect_chain[i].url = std::move(*hop);
    if (auto end = resolve(url, fetch.final_url)) fetch.final_url = std::move(*end);
    // The cookies the targets set and the time they took are theirs: each is
    // crawled as its own page.
    if (const auto& first = fetch.first_response) {
      if (first->cookies < fetch.cookies.size()) fetch.cookies.resize(first->cookies);
      fetch.response_ms = first->response_ms;
    }
    if (!chain.empty()) fetch.redirect_end_status = fetch.status;
    fetch.status = redirect_status;
    fetch.status_text = std::string(reason_phrase(redirect_status));
    // Lower case, as the client stores every response header name.
    fetch.headers = {{"location", *redirect_target}};
    fetch.content_type.reset();
    fetch.rendered_html.reset();
    fetch.rendered = false;
    resource_type = resource_kind_from_path(url);
    links.push_back(extra_link(url, *redirect_target, LinkKind::Redirect));
  }

  const bool ok_2xx = fetch.status >= 200 && fetch.status <= 299;
  std::optional<core::PageData> data;
  std::size_t own_from = 0, own_count = 0;
  bool lent = false;
  if (scope == engine::ScopeDecision::Crawl) {
    // A body refused unread is not parsed: the parse of nothing would pass for
    // a page without title, headings or links.
    if (!blocked && !redirect_target && resource_type == ResourceType::Html && ok_2xx &&
        !core::body_refused_unread(fetch)) {
      data = ctx.parse_seam->parse_page(fetch, config);
      // The page's own links are moved, not copied (a hundred or more, three
      // strings each), and lent back to the analysis below; unless the cap
      // could cut into them, when they are copied. At most one link is added
      // after them: a meta refresh or a script's location.
      own_from = links.size();
      own_count = data->links.size();
      if (config.max_links_per_page == 0 || own_from + own_count + 1 <= config.max_links_per_page) {
        links.insert(links.end(), std::make_move_iterator(data->links.begin()),
                     std::make_move_iterator(data->links.end()));
        lent = true;
      } else {
        links.insert(links.end(), data->links.begin(), data->links.end());
      }
      bool refreshed = false;
      if (data->meta_refresh) {
        // The parser keeps the refresh's target, already resolved: read as
        // content, a target such as /login?next_url=/x would name /x. Content
        // (a delay and a url= key) is read through the pattern.
        std::string_view target = core::trim_unicode_ws(*data->meta_refresh);
        if (!core::Url::parse(target)) {
          re2::StringPiece g1;
          target = re2::RE2::PartialMatch(*data->meta_refresh, meta_refresh_re(), &g1) ? core::trim_unicode_ws(sv(g1))
                                                                                        : std::string_view();
        }
        if (!target.empty()) {
          refreshed = true;
          if (auto to = resolve(fetch.final_url, target)) {
            bool held = false;
            for (const auto& l : links)
              if (l.kind == LinkKind::MetaRefresh && l.to == *to) held = true;
            if (!held) links.push_back(extra_link(url, std::move(*to), LinkKind::MetaRefresh));
          }
        }
      }
      if (!refreshed) {
        // The browser saw where the page went; without it, the page's text tells.
        if (fetch.js_redirect) {
          if (auto to = resolve(fetch.final_url, *fetch.js_redirect))
            links.push_back(extra_link(url, std::move(*to), LinkKind::Redirect));
        } else if (data->word_count < kScriptScanMaxWords) {
          scan_script_location(url, fetch, resolve, links);
        }
      }
    } else if (!redirect_target && resource_type == ResourceType::Css && ok_2xx) {
      scan_css(url, fetch, resolve, config.max_links_per_page, links);
    }
  }

  // Repeats go first, as the parser's own limit does (0 means no limit).
  if (const std::uint64_t cut = core::cap_links(links, config.max_links_per_page); cut && data)
    data->links_cut.count += cut;

  const core::Directives from_headers = header_directives(fetch.headers, config);
  const bool page_nofollow = (data && (data->directives.nofollow || data->directives.none)) ||
                             from_headers.nofollow || from_headers.none;

  const std::uint32_t next_depth = depth == UINT32_MAX ? depth : depth + 1;
  const bool may_queue = scope == engine::ScopeDecision::Crawl && !blocked && !ctx.list_mode &&
                         (!config.max_depth || *config.max_depth >= next_depth);
  if (may_queue) {
    boost::unordered_flat_set<std::string_view, std::hash<std::string_view>> seen;  // no node per link
    seen.reserve(links.size());
    for (const auto& link : links) {
      if (!follows_kind(link.kind, config)) continue;
      if (link.to.empty()) continue;
      if (!seen.insert(link.to).second) continue;
      // Most links of a site lead to pages already queued: their scope
      // (several URL parses each) would be decided again for nothing.
      if (known && known(link.to, next_depth)) continue;
      if (link.kind == LinkKind::Hyperlink && (link.nofollow || page_nofollow)) {
        bool follow = ctx.url_seam->is_internal_url(link.to, config) ? config.follow_internal_nofollow
                                                                      : config.follow_external_nofollow;
        if (!follow) continue;
      }
      if (engine::scope_decision(ctx, link.to) == engine::ScopeDecision::Skip) continue;
      out.next_urls.push_back(FrontierEntry{link.to, next_depth});
    }
  }

  core::Indexability indexability = core::Indexability::NonIndexable;
  std::optional<std::string> reason;
  if (blocked) {
    reason = "Disallowed in robots.txt";
  } else if (fetch.status == 0) {
    reason = "Unreachable";
  } else if (fetch.status >= 300 && fetch.status <= 399) {
    reason = "Redirects";
  } else if (fetch.status >= 400 && fetch.status <= 499) {
    reason = "4xx error";
  } else if (fetch.status >= 500) {
    // Past 599 no status is a success either: counted with the server errors,
    // as the post-crawl reasons count every status of 500 or more.
    reason = "5xx error";
  } else if (fetch.status < 200) {
    // A 1xx as the final answer brought no page.
    reason = "Unreachable";
  } else {
    const bool noindex = (data && (data->directives.noindex || data->directives.none)) || from_headers.noindex ||
                         from_headers.none || (data && served_html_says_noindex(fetch, ctx, config));
    if (noindex) {
      reason = "noindex";
    } else if (const auto canonicals = data ? core::honoured_canonicals(*data) : std::vector<std::string_view>();
               !canonicals.empty()) {
      const std::string& base = fetch.final_url.empty() ? url : fetch.final_url;
      // Search engines ignore a canonical they cannot fetch (a file: URL, no
      // URL at all): the page stays indexable, and the post-crawl canonical
      // findings name the canonical itself.
      if (auto canonical = resolve(base, canonicals.front());
          canonical && *canonical != url && *canonical != fetch.final_url)
        reason = "Canonical points elsewhere";
    }
    if (!reason) indexability = core::Indexability::Indexable;
  }

  core::PageRecord& record = out.page.record;
  record.url = url;
  record.depth = depth;
  record.is_internal = internal;
  record.resource_type = resource_type;
  record.fetch = std::move(fetch);
  record.data = std::move(data);
  record.indexability = indexability;
  record.indexability_reason = std::move(reason);
  record.blocked_by_robots = blocked || robots_report;
  record.in_sitemap = ctx.in_sitemap(url);
  core::lift_render_results(record);

  if (lent)
    for (std::size_t i = 0; i < own_count; ++i) record.data->links[i] = std::move(links[own_from + i]);
  out.page.issues = ctx.analysis_seam->analyse_page(record, config);
  if (lent)
    for (std::size_t i = 0; i < own_count; ++i) links[own_from + i] = std::move(record.data->links[i]);

  // Freed, not just emptied: the links now live in out.page.links, and the
  // page waits in the writer's queue and batch with its buffer of dead ones
  // (megabytes on a page of thousands of links).
  if (record.data) std::vector<Link>().swap(record.data->links);
  if (!config.store_html) {
    // Freed, not just emptied: the page waits in the writer's queue and
    // batch, and its body's capacity would stay with it.
    record.fetch.body = std::string();
    record.fetch.rendered_html.reset();
  }
  return out;
}

}  // namespace brinvalk::crawler::process
