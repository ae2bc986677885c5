/*
 * Derives URLs, header values and cookie parts from what a crawl recorded about a page. The
 * functions keep no state and report a missing or unusable input as nullopt or an empty result,
 * not as an error. Redirect lookups go from redirect_target through redirect_hops to header_value.
 * Redirect, refresh and canonical targets are resolved by absolute_url, and the last two are
 * compared with the page through without_fragment, so a link to the same page is not a target.
 */
#include "brinvalk/core/records/honoured_canonicals.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/export/util.hpp"

namespace brinvalk::exports::util {

// The reference is tried against the base first and then alone, so an absolute reference still
// resolves when the base cannot be parsed. A relative one such as "/a" then gives nullopt.
std::optional<std::string> absolute_url(std::string_view base, std::string_view reference) {
  std::string_view ref = core::trim_unicode_ws(reference);
  if (ref.empty()) return std::nullopt;
  if (auto b = core::Url::parse(base)) {
    if (auto u = core::Url::parse(ref, &*b)) return std::string(u->href());
  }
  if (auto u = core::Url::parse(ref)) return std::string(u->href());
  return std::nullopt;
}

std::optional<std::string> url_host(std::string_view url) {
  auto u = core::Url::parse(url);
  // A URL can carry a host that is empty, as file: URLs do; that counts as having none.
  if (!u || !u->has_host() || u->hostname().empty()) return std::nullopt;
  return core::ascii_lowercase(u->hostname());
}

std::string url_path(std::string_view url) {
  auto u = core::Url::parse(url);
  if (!u) return {};
  return std::string(u->pathname());
}

// Without a '#', find gives npos and substr keeps the whole text. The result is a view, so the
// argument's storage must outlive it.
std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

std::string content_type(const core::PageRecord& page) {
  if (!page.fetch.content_type) return {};
  std::string_view ct = *page.fetch.content_type;
  // Parameters are cut off: "Text/HTML; charset=utf-8" gives "text/html". With no ';' the whole
  // value is used.
  ct = core::trim_unicode_ws(ct.substr(0, ct.find(';')));
  return core::ascii_lowercase(ct);
}

// The first header with this name wins, ignoring ASCII case; header_values returns the repeated
// ones too.
std::optional<std::string> header_value(const core::PageRecord& page, std::string_view name) {
  for (const auto& [k, v] : page.fetch.headers) {
    if (core::iequals_ascii(k, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string_view> header_values(const core::HeaderList& headers, std::string_view name) {
  // These are views, not copies: the header list must outlive the result.
  std::vector<std::string_view> out;
  for (const auto& [k, v] : headers) {
    if (core::iequals_ascii(k, name)) out.push_back(v);
  }
  return out;
}

// A recorded chain is used as it stands. Without one, a 3xx status with a Location makes a single
// hop, so a 301 to "/new" still counts, while a 304 without Location gives no hops.
std::vector<core::RedirectHop> redirect_hops(const core::PageRecord& page) {
  if (!page.fetch.redirect_chain.empty()) return page.fetch.redirect_chain;
  if (page.fetch.status >= 300 && page.fetch.status <= 399) {
    if (auto location = header_value(page, "location")) {
      return {core::RedirectHop{page.url, page.fetch.status, *location}};
    }
  }
  return {};
}

std::optional<std::string> redirect_target(const core::PageRecord& page) {
  auto hops = redirect_hops(page);
  if (hops.empty()) return std::nullopt;
  // Only the first hop matters here, and its location is relative to that hop's own URL. A
  // location that cannot be resolved is returned raw, so the caller still sees it.
  if (auto abs = absolute_url(hops.front().url, hops.front().location)) return abs;
  return hops.front().location;
}

std::optional<std::string> meta_refresh_target(const core::PageRecord& page) {
  if (!page.data || !page.data->meta_refresh) return std::nullopt;
  std::string_view content = *page.data->meta_refresh;
  // The parser keeps the target it resolved rather than the tag's content (a
  // delay alone keeps the page's own URL); such a value is already the target.
  if (auto resolved = core::Url::parse(core::trim_unicode_ws(content))) {
    std::string target(resolved->href());
    if (without_fragment(target) == without_fragment(page.url)) return std::nullopt;
    return target;
  }
  // ASCII lowercasing keeps the length, so a position in `lower` is valid in `content`. For "5;
  // URL='/next'" `at` is 3, the rest is "='/next'", and "/next" is left once the '=' and the
  // quotes are gone.
  std::string lower = core::ascii_lowercase(content);
  auto at = lower.find("url");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = content.substr(at + 3);
  while (!rest.empty() && core::is_unicode_whitespace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  rest = core::trim_unicode_ws(rest.substr(1));
  while (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == '\'' || rest.back() == '"')) rest.remove_suffix(1);
  return absolute_url(page.url, rest);
}

std::optional<std::string> canonical_elsewhere(const core::PageRecord& page, std::string_view base) {
  if (!page.data) return std::nullopt;
  const auto canonicals = core::honoured_canonicals(*page.data);
  // Only the first canonical is considered: if it is empty, later ones are not tried.
  if (canonicals.empty() || canonicals.front().empty()) return std::nullopt;
  auto target = absolute_url(base, canonicals.front());
  if (!target || without_fragment(*target) == without_fragment(base)) return std::nullopt;
  // A search engine ignores a canonical it cannot fetch (a file: URL), as the
  // crawler does when it judges the page's indexability.
  auto u = core::Url::parse(*target);
  if (!u || (u->scheme() != "http" && u->scheme() != "https")) return std::nullopt;
  return target;
}

ParsedCookie parse_set_cookie(std::string_view text) {
  ParsedCookie c;
  bool first = true;
  std::size_t start = 0;
  // The `<=` gives an empty text one pass too. The loop ends because the last piece sets `end` to
  // the size and `start` to one past it.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = core::trim_unicode_ws(text.substr(start, end - start));
    auto eq = piece.find('=');
    // The split is at the first '=', so "a=b=c" has key "a" and value "b=c". Without '=' the whole
    // piece is the key.
    std::string_view key = core::trim_unicode_ws(piece.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : core::trim_unicode_ws(piece.substr(eq + 1));
    // The first piece is the cookie itself even if it is named "path" or has no '='. Later pieces
    // are attributes: unknown ones are skipped, and a repeated one overwrites the earlier value.
    if (first) {
      c.name = key;
      c.value = value;
      first = false;
    } else if (!key.empty()) {
      std::string k = core::ascii_lowercase(key);
      if (k == "path") {
        c.path = value;
      } else if (k == "domain") {
        while (!value.empty() && value.front() == '.') value.remove_prefix(1);
        c.domain = value;
      } else if (k == "secure") {
        c.secure = true;
      } else if (k == "expires") {
        c.expires = value;
      } else if (k == "max-age") {
        c.max_age = value;
      } else if (k == "httponly") {
        c.http_only = true;
      } else if (k == "samesite") {
        c.same_site = value;
      }
    }
    start = end + 1;
  }
  return c;
}

}  // namespace brinvalk::exports::util
