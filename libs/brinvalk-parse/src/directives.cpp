/*
 * Reads robots directives and merges them into one core::Directives. Both entry points split a
 * value at its commas and apply the pieces one by one, but only parse_directives heeds user agent
 * prefixes. Flags are only ever switched on, so values from several places can be applied to the
 * same object, while for settings with a value the last one applied stays.
 */
#include "brinvalk/parse/directives.hpp"

#include "patterns.hpp"
#include "util.hpp"

namespace brinvalk::parse {

namespace {

// "max-snippet: 50" fits this pattern as well, so callers must rule out a known directive before
// they take the name for a user agent.
const re2::RE2& agent_prefix_re() {
  // \s spelled out: a Unicode white space class, as the prefix rule expects.
  static const re2::RE2& re = static_regex("^([A-Za-z0-9_\\-]+)" WS "*:" WS "*(.*)$");
  return re;
}

// Words such as "all" and "index" set nothing, but they must be listed to be told apart from parts
// of a date.
constexpr std::string_view kWords[] = {"none", "noindex", "nofollow", "noarchive", "nocache", "nosnippet",
                                       "noimageindex", "all", "index", "follow", "noodp", "noydir",
                                       "notranslate", "indexifembedded"};
// These count only with a colon after them; the value is not checked.
constexpr std::string_view kKeys[] = {"max-snippet", "max-image-preview", "max-video-preview", "unavailable_after"};

template <std::size_t N>
bool in(std::string_view s, const std::string_view (&list)[N]) {
  for (auto w : list)
    if (w == s) return true;
  return false;
}

// The views point into `piece`, and both are left untouched if there is no prefix.
bool agent_prefix(std::string_view piece, std::string_view& name, std::string_view& rest) {
  re2::StringPiece n, r;
  if (!re2::RE2::FullMatch(re2::StringPiece(piece.data(), piece.size()), agent_prefix_re(), &n, &r)) return false;
  name = std::string_view(n.data(), n.size());
  rest = r.data() ? std::string_view(r.data(), r.size()) : std::string_view();
  return true;
}

}  // namespace

bool is_known_directive(std::string_view piece) {
  std::string p = core::ascii_lowercase(core::trim_unicode_ws(piece));
  if (in(p, kWords)) return true;
  auto colon = p.find(':');
  if (colon == std::string::npos) return false;
  return in(core::trim_unicode_ws(std::string_view(p).substr(0, colon)), kKeys);
}

// Splits at commas, but puts a date back together: "unavailable_after: Friday, 25 Jun 2030,
// noindex" gives two entries, as "noindex" is known and ends the date. Pieces are not trimmed, and
// empty ones are kept.
std::vector<std::string> parse_robots_values(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto comma = value.find(',', start);
    std::string_view piece = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string_view name, rest;
    // Searched for anywhere in the entry, since a user agent prefix may stand before it. A time
    // such as "25 Jun 2030 10:00" is not taken for a prefix, because a prefix name has no spaces.
    if (!out.empty() && core::ascii_lowercase(out.back()).find("unavailable_after") != std::string::npos &&
        !is_known_directive(piece) && !agent_prefix(piece, name, rest)) {
      out.back() += ", ";
      out.back() += piece;
    } else {
      out.emplace_back(piece);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

void apply_directive(core::Directives& d, std::string_view piece) {
  std::string p = core::ascii_lowercase(core::trim_unicode_ws(piece));
  if (p == "none") {
    d.none = d.noindex = d.nofollow = true;
    return;
  }
  if (p == "noindex") { d.noindex = true; return; }
  if (p == "nofollow") { d.nofollow = true; return; }
  if (p == "noarchive" || p == "nocache") { d.noarchive = true; return; }
  if (p == "nosnippet") { d.nosnippet = true; return; }
  if (p == "noimageindex") { d.noimageindex = true; return; }
  // "index" and "follow" do not undo a flag: "noindex, index" leaves noindex set.
  if (in(p, kWords)) return;
  // Cut from the piece as written, not from the lower-case copy, so a date keeps its case. Only
  // the first colon splits, so the colons of a time stay in the value.
  auto colon = piece.find(':');
  if (colon == std::string_view::npos) return;
  std::string key = core::ascii_lowercase(core::trim_unicode_ws(piece.substr(0, colon)));
  std::string value(core::trim_unicode_ws(piece.substr(colon + 1)));
  if (key == "max-snippet") d.max_snippet = value;
  else if (key == "max-image-preview") d.max_image_preview = core::ascii_lowercase(value);
  else if (key == "max-video-preview") d.max_video_preview = value;
  else if (key == "unavailable_after") d.unavailable_after = value;
}

void apply_meta_robots(core::Directives& d, std::string_view content, bool outside_head) {
  d.meta_robots.push_back(core::ascii_lowercase(core::trim_unicode_ws(content)));
  if (outside_head) d.outside_head = true;
  for (const auto& piece : parse_robots_values(content)) apply_directive(d, piece);
}

void parse_directives(core::Directives& d, std::string_view value, std::string_view robots_user_agent) {
  d.x_robots.push_back(core::ascii_lowercase(core::trim_unicode_ws(value)));
  std::string agent = core::ascii_lowercase(robots_user_agent);
  // Directives before the first prefix hold for everyone. A prefix then rules the pieces after it
  // until the next one: in "otherbot: noindex, nofollow" neither applies unless otherbot is our
  // agent.
  bool applies = true;
  for (const auto& piece : parse_robots_values(value)) {
    if (is_known_directive(piece)) {
      if (applies) apply_directive(d, piece);
      continue;
    }
    std::string_view name, rest;
    if (agent_prefix(piece, name, rest)) {
      std::string n = core::ascii_lowercase(name);
      applies = n == "robots" || n == "googlebot" || (!agent.empty() && n == agent);
      // The rest of the piece is itself a directive, so "googlebot: noindex" sets the flag here.
      if (applies && is_known_directive(rest)) apply_directive(d, rest);
    }
  }
}

}  // namespace brinvalk::parse
