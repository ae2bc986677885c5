#pragma once
// The rule groups of one page and the terms they share.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/rules.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::analysis::rules {

// Steps of check_page for internal pages.
void check_security_rules(RuleContext& ctx);
void check_url_rules(RuleContext& ctx, const std::optional<core::Url>& url);

// The groups of check_page_rules, in their order.
void check_title_rules(RuleContext& ctx, const core::PageData& data);
void check_description_rules(RuleContext& ctx, const core::PageData& data);
void check_keyword_rules(RuleContext& ctx, const core::PageData& data);
void check_heading_rules(RuleContext& ctx, const core::PageData& data);
void check_content_rules(RuleContext& ctx, const core::PageData& data);
void check_image_rules(RuleContext& ctx, const core::PageData& data);
void check_canonical_rules(RuleContext& ctx, const core::PageData& data);
void check_directive_rules(RuleContext& ctx, const core::PageData& data);
void check_hreflang_rules(RuleContext& ctx, const core::PageData& data);
void check_link_rules(RuleContext& ctx, const core::PageData& data);
void check_amp_rules(RuleContext& ctx, const core::PageData& data);
void check_structured_data_rules(RuleContext& ctx, const core::PageData& data);
void check_social_rules(RuleContext& ctx, const core::PageData& data);
void check_mobile_rules(RuleContext& ctx, const core::PageData& data);
void check_accessibility_rules(RuleContext& ctx, const core::PageData& data);
void check_performance_rules(RuleContext& ctx, const core::PageData& data);
void check_validation_rules(RuleContext& ctx, const core::PageData& data);
void check_custom_rules(RuleContext& ctx, const core::PageData& data);
void check_readiness_rules(RuleContext& ctx, const core::PageData& data);

// The findings of an HTML page that its size alone decides; all that a page
// refused unread for its announced length gets.
void check_large_page(RuleContext& ctx);
void check_html_over_limit(RuleContext& ctx);

// --- shared terms ------------------------------------------------------------

inline std::string_view trimmed(std::string_view s) { return core::trim_unicode_ws(s); }
inline bool is_blank(std::string_view s) { return trimmed(s).empty(); }

// The trimmed text of the first entry that is not blank.
inline std::optional<std::string_view> first_non_blank(const std::vector<std::string>& list) {
  for (const auto& e : list)
    if (auto t = trimmed(e); !t.empty()) return t;
  return std::nullopt;
}

inline std::size_t count_non_blank(const std::vector<std::string>& list) {
  std::size_t n = 0;
  for (const auto& e : list) n += !is_blank(e);
  return n;
}

// Appends every piece of the text between separators, trimmed, empty
// pieces included: n separators give n + 1 pieces.
inline void push_split_trimmed(std::vector<std::string>& out, std::string_view text, char sep) {
  for (;;) {
    const auto at = text.find(sep);
    out.emplace_back(trimmed(text.substr(0, at)));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

inline std::string_view without_fragment(std::string_view s) { return s.substr(0, s.find('#')); }

// A number followed by a unit: "70 characters".
inline std::string count_detail(std::uint64_t n, std::string_view unit) {
  std::string s = std::to_string(n);
  s += unit;
  return s;
}

// A number with exactly `digits` digits after the point.
inline std::string fixed_decimals(double v, int digits) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// A decimal floating-point number making up the whole text (one leading "+"
// allowed). Digits it must have: from_chars also reads "inf" and "nan".
inline std::optional<double> parse_decimal(std::string_view s) {
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && *begin == '-') return std::nullopt;
  }
  const char* first = begin != end && *begin == '-' ? begin + 1 : begin;
  if (first == end || !((*first >= '0' && *first <= '9') || *first == '.')) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(begin, end, v);
  if (begin == end || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

// The items joined with ", ", at most three of them.
inline constexpr std::size_t kListDetailItems = 3;
inline std::string list_detail(const std::vector<std::string>& items) {
  return text::join_limited(items, kListDetailItems);
}
// The same for a list of `total` items of which only the first are at hand.
inline std::string list_detail(const std::vector<std::string>& first, std::size_t total) {
  return text::join_limited(first, kListDetailItems, total);
}

inline bool is_2xx(std::uint16_t s) { return s >= 200 && s <= 299; }

// Search crawlers read no more of a file than this (15 MiB).
inline constexpr std::uint64_t kCrawlerSizeLimit = 15728640;

// The response's size: the body read, or the size the fetch counted when larger.
inline std::uint64_t response_size(const core::FetchResult& fetch) {
  return std::max<std::uint64_t>(fetch.body.size(), fetch.size_bytes);
}

// The first response header of that name, any ASCII case.
inline const std::string* find_header(const core::HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (core::iequals_ascii(n, name)) return &v;
  return nullptr;
}

// Host and port of a URL, as host_with_port sees them.
struct HostPort {
  std::string host;
  std::optional<std::uint16_t> port;
};
std::optional<HostPort> host_port_of(std::string_view url);
// The site side of the same-host test, split from the context's host.
struct SiteHost {
  std::string_view host;
  std::optional<std::string_view> port;
};
SiteHost split_host_port(std::string_view host_with_port);
bool same_host(const SiteHost& site, const HostPort& link, bool subdomains);

}  // namespace brinvalk::analysis::rules
