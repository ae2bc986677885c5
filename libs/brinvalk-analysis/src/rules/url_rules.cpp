// Findings about an internal page's URL itself: its characters, path and
// query parameters.
#include <algorithm>
#include <unordered_map>

#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

// Entries must be lower case, as query names are lower-cased before the comparison. A name has to
// match in full, so "q" matches but "q1" does not.
constexpr std::string_view kSearchParameters[] = {
    "s", "q", "qs", "find", "term", "query", "search", "keyword", "keywords", "searchterm", "search_term",
    "search_query",
};
// Also compared in full against lower-cased names. The "utm_" family is open-ended and is tested
// by prefix in check_url_rules instead of being listed here.
constexpr std::string_view kTrackingParameters[] = {
    "_ga", "_gl", "_gac", "gclid", "dclid", "yclid", "gclsrc", "fbclid", "wbraid", "gbraid", "ttclid", "twclid",
    "igshid", "mc_cid", "mc_eid", "msclkid", "srsltid",
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "%[89A-Fa-f][0-9A-Fa-f]": an escaped byte of 0x80 or more.
bool has_high_escape(std::string_view s) {
  // The bound keeps both hex digits inside the text, so an escape cut short at the end, such as
  // "%C", never matches. "%C3" does, and "%20" does not, because its first digit is below 8.
  for (std::size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == '%' && is_hex(s[i + 1]) && !(s[i + 1] >= '0' && s[i + 1] <= '7') && is_hex(s[i + 2])) return true;
  return false;
}

// An ASCII capital outside "%[0-9A-Fa-f]{2}" escapes.
bool has_capital_outside_escapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      // Together with the loop's own increment this steps over the whole escape, so the F of "%2F"
      // is not taken for a capital. In "%ZZ" nothing is skipped and the Z counts.
      i += 2;
      continue;
    }
    if (s[i] >= 'A' && s[i] <= 'Z') return true;
  }
  return false;
}

bool has_non_ascii_byte(std::string_view s) {
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and the
  // comparison would never hold.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Empty pieces are passed on too: "/a//b" split at "/" gives "", "a", "" and "b", and an empty
// text gives one empty piece. Callers that don't want them must filter. The pieces are views into
// s.
template <class F>
void for_each_piece(std::string_view s, char sep, F&& f) {
  std::size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    f(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return;
    start = at + 1;
  }
}

// One segment three times or more, or a run of segments followed at once by
// the same run.
bool is_repetitive(std::string_view path) {
  std::vector<std::string_view> segments;
  for_each_piece(path, '/', [&](std::string_view p) {
    // Dropping empty segments makes "/a//a" count as the same repetition as "/a/a".
    if (!p.empty()) segments.push_back(p);
  });
  std::unordered_map<std::string_view, std::vector<std::size_t>> positions;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto& at = positions[segments[i]];
    at.push_back(i);
    if (at.size() >= 3) return true;
  }
  // Every segment now occurs at most twice, so a repeated run of length L is
  // L consecutive positions j whose segment recurs at j + L.
  std::unordered_map<std::size_t, std::vector<std::size_t>> starts_by_length;
  // In "/a/b/a/b", a stands at 0 and 2 and b at 1 and 3, so length 2 gets the starts 0 and 1: a
  // run of 2, which is repetitive. In "/a/b/c/a", length 3 gets the single start 0, which is too
  // short.
  for (const auto& [seg, at] : positions)
    if (at.size() == 2) starts_by_length[at[1] - at[0]].push_back(at[0]);
  for (auto& [length, starts] : starts_by_length) {
    // The starts arrive in the hash map's order, which is arbitrary; the run count below needs
    // them ascending.
    std::sort(starts.begin(), starts.end());
    std::size_t run = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      run = k > 0 && starts[k] == starts[k - 1] + 1 ? run + 1 : 1;
      if (run >= length) return true;
    }
  }
  return false;
}

struct PathQuery {
  std::string path;
  std::optional<std::string> query;
};

PathQuery split_url(std::string_view raw, const std::optional<core::Url>& url) {
  if (url) {
    PathQuery pq{std::string(url->pathname()), std::nullopt};
    if (auto q = url->query()) pq.query = std::string(*q);
    return pq;
  }
  std::string_view rest = raw;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  // The fragment goes first, so that a "/" or "?" inside it is not taken for the start of the path
  // or query.
  rest = rest.substr(0, rest.find('#'));
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  rest.remove_prefix(slash);
  const auto question = rest.find('?');
  if (question == std::string_view::npos) return {std::string(rest), std::nullopt};
  return {std::string(rest.substr(0, question)), std::string(rest.substr(question + 1))};
}

}  // namespace

void check_url_rules(RuleContext& ctx, const std::optional<core::Url>& url) {
  const std::string_view raw = ctx.page.url;
  const PathQuery pq = split_url(raw, url);
  const std::string_view path = pq.path;
  std::string path_and_query = pq.path;
  if (pq.query) path_and_query.append("?").append(*pq.query);

  std::vector<std::string> names;
  if (pq.query)
    for_each_piece(*pq.query, '&', [&](std::string_view piece) {
      // Only the part before the first "=" is kept, or the whole piece if it has none: "A=1&&b"
      // gives "a" and "b". Repeated names stay repeated in the list.
      if (!piece.empty()) names.push_back(core::ascii_lowercase(piece.substr(0, piece.find('='))));
    });

  // Literal bytes are looked for in the whole raw URL, escaped ones only in its path and query.
  if (has_non_ascii_byte(raw) || has_high_escape(path_and_query)) push_issue(ctx, "url.non_ascii");
  if (path.find('_') != std::string_view::npos) push_issue(ctx, "url.underscores");
  if (has_capital_outside_escapes(path)) push_issue(ctx, "url.uppercase");
  if (path.find("//") != std::string_view::npos) push_issue(ctx, "url.multiple_slashes");
  if (is_repetitive(path)) push_issue(ctx, "url.repetitive_path");
  if (raw.find(' ') != std::string_view::npos || raw.find("%20") != std::string_view::npos)
    push_issue(ctx, "url.contains_space");
  // The search and tracking findings depend on there being parameters: "/search" alone is not
  // reported as internal search, while "/search?page=2" is.
  if (!names.empty()) {
    push_issue(ctx, "url.parameters", list_detail(names));
    bool search = std::any_of(names.begin(), names.end(), [](const std::string& n) {
      return std::find(std::begin(kSearchParameters), std::end(kSearchParameters), n) != std::end(kSearchParameters);
    });
    // Adds to the result of the parameter test. The whole segment has to match, in either case, so
    // "/Search" counts and "/research" does not.
    for_each_piece(path, '/', [&](std::string_view p) { search |= core::iequals_ascii(p, "search"); });
    if (search) push_issue(ctx, "url.internal_search");
    std::vector<std::string> tracking;
    for (const auto& n : names)
      if (n.starts_with("utm_") ||
          std::find(std::begin(kTrackingParameters), std::end(kTrackingParameters), n) != std::end(kTrackingParameters))
        tracking.push_back(n);
    if (!tracking.empty()) push_issue(ctx, "url.tracking_parameters", list_detail(tracking));
  }
  if (const std::size_t n = text::char_count(raw); n > ctx.config.thresholds.url_max_chars)
    push_issue(ctx, "url.too_long", count_detail(n, " characters"));
}

}  // namespace brinvalk::analysis::rules
