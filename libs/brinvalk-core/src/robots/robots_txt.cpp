/*
 * Reads robots.txt text into groups of user agents and rules, then decides whether a URL may be
 * fetched. Parsing cuts the text to a size limit, splits it into records and stores rule patterns
 * in a normalised percent-encoding. A lookup merges the rules of the groups naming one agent, or
 * of the `*` groups if none does. The check brings its URL into the same normal form, so that
 * patterns and targets compare byte by byte, and lets the longest matching pattern decide.
 */
#include "brinvalk/core/robots/robots_txt.hpp"

#include <cstring>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core::robots {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

// Keeps the leading letters, `-` and `_` in lower case: Bot-x/2.1 gives bot-x. Anything else ends
// the token, digits included, so a name starting with a digit gives an empty token.
std::string product_token(std::string_view agent) {
  agent = trim_ascii_ws(agent);
  std::size_t n = 0;
  while (n < agent.size() && is_token_char(agent[n])) ++n;
  return ascii_lowercase(agent.substr(0, n));
}

// The first place at or after `from` where `needle` starts in `hay`, or npos.
// glibc's memmem is linear in both lengths, where a plain search is not.
std::size_t find_from(std::string_view hay, std::string_view needle, std::size_t from) {
  // `from` must not exceed hay.size(), or the length below wraps around. An empty needle, as
  // between two adjacent stars, matches at once.
  if (needle.empty()) return from;
  const void* at = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos : std::size_t(static_cast<const char*>(at) - hay.data());
}

// Glob match of a normalised pattern against the whole start of a target:
// `*` is any run of bytes, a final `$` anchors the end. The literal runs
// between stars are each taken at their first place after the one before
// (the last one, when anchored, at the end): a backtracking match cost the
// pattern's length times the target's on a long rule against a long URL.
bool pattern_matches(std::string_view pat, std::string_view target) {
  bool anchored = !pat.empty() && pat.back() == '$';
  if (anchored) pat.remove_suffix(1);
  auto star = pat.find('*');
  if (star == std::string_view::npos) return anchored ? target == pat : target.starts_with(pat);
  if (!target.starts_with(pat.substr(0, star))) return false;
  std::size_t pos = star;
  pat.remove_prefix(star + 1);
  while ((star = pat.find('*')) != std::string_view::npos) {
    pos = find_from(target, pat.substr(0, star), pos);
    if (pos == std::string_view::npos) return false;
    pos += star;
    pat.remove_prefix(star + 1);
  }
  // Without the size test the tail could overlap bytes already used: /a*a$ on /a leaves pos at 2
  // with 0 bytes left, fewer than the 1 needed, so it fails.
  if (anchored) return target.size() - pos >= pat.size() && target.ends_with(pat);
  return find_from(target, pat, pos) != std::string_view::npos;
}

}  // namespace

std::string normalise_robots_path(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // A `%` without two hex digits after it is copied as it stands. Valid escapes are decoded only
    // for unreserved characters: %61 becomes a, while %2a becomes %2A and so can't act as a star
    // in a pattern.
    if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      auto v = static_cast<unsigned char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      if (is_unreserved(v)) {
        out += static_cast<char>(v);
      } else {
        append_escape(out, v);
      }
      i += 2;
    } else if (c >= 0x80 || c < 0x21 || c == 0x7F) {
      append_escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string robots_match_target(std::string_view s) {
  s = trim_ascii_ws(s);
  if (auto hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
  // A path may hold `://` in its query, so text starting with a slash is kept whole. Otherwise
  // scheme and host go, and a host followed directly by ?q=1 ends up as /?q=1.
  if (auto scheme_end = s.find("://"); scheme_end != std::string_view::npos && !s.starts_with('/')) {
    auto rest = s.substr(scheme_end + 3);
    auto path_start = rest.find_first_of("/?");
    s = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
  }
  std::string target = normalise_robots_path(s);
  if (target.empty() || target[0] != '/') target.insert(target.begin(), '/');
  return target;
}

// Drops the line cut short at the end, since a shortened rule could cover more than the full one,
// as /p does for /private. With no line end at all, nothing remains.
std::string_view robots_whole_lines(std::string_view cut) {
  auto last_end = cut.find_last_of("\r\n");
  return last_end == std::string_view::npos ? std::string_view{} : cut.substr(0, last_end + 1);
}

std::string_view robots_read_part(std::string_view text) {
  if (text.size() <= kMaxRobotsBytes) return text;
  return robots_whole_lines(text.substr(0, kMaxRobotsBytes));
}

RobotsTxt RobotsTxt::parse(std::string_view text) {
  RobotsTxt out;
  text = robots_read_part(text);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool in_agents = false;  // the last record was a user-agent line
  Group* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = ascii_lowercase(trim_ascii_ws(line.substr(0, colon)));
    std::string_view value = trim_ascii_ws(line.substr(colon + 1));

    if (key == "user-agent") {
      // Agent lines in a row share one group; the first one after a rule opens the next. `current`
      // is set anew after emplace_back because growth may move the groups.
      if (!in_agents) {
        out.groups_.emplace_back();
        current = &out.groups_.back();
        in_agents = true;
      }
      std::string token = value.starts_with('*') ? std::string("*") : product_token(value);
      if (!token.empty()) current->agents.push_back(std::move(token));
    } else if (key == "allow" || key == "disallow") {
      in_agents = false;
      // An empty value adds no rule, but it has already ended the run of agent lines. Rules before
      // the first agent line belong to no group and are dropped.
      if (current == nullptr || value.empty()) continue;
      current->rules.push_back({key == "allow", normalise_robots_path(value)});
    } else if (key == "sitemap") {
      // A URL holds no blank: what follows one is not part of it.
      std::string_view url = value.substr(0, value.find_first_of(" \t\f\v"));
      if (!url.empty()) out.sitemaps_.emplace_back(url);
    } else {
      // Other records neither open nor close a group.
    }
  }
  return out;
}

RobotsRules RobotsTxt::rules_for(std::string_view user_agent) const {
  std::string token = product_token(user_agent);
  auto collect = [&](std::string_view want) {
    std::vector<Rule> rules;
    bool found = false;
    for (const auto& g : groups_) {
      for (const auto& a : g.agents) {
        if (a == want) {
          found = true;
          rules.insert(rules.end(), g.rules.begin(), g.rules.end());
          break;
        }
      }
    }
    return std::pair{found, std::move(rules)};
  };
  if (!token.empty()) {
    // A group that names the agent shuts out the `*` groups even when it has no rules, which is
    // why `found` is kept apart from the list.
    if (auto [found, rules] = collect(token); found) return RobotsRules(std::move(rules), sitemaps_);
  }
  auto [found, rules] = collect("*");
  return RobotsRules(found ? std::move(rules) : std::vector<Rule>{}, sitemaps_);
}

bool RobotsRules::allowed(std::string_view url_or_path) const {
  std::string target = robots_match_target(url_or_path);
  if (target == "/robots.txt") return true;
  const Rule* best = nullptr;
  for (const auto& r : rules_) {
    if (!pattern_matches(r.pattern, target)) continue;
    // Length counts the normalised pattern, stars and `$` included, and allow wins a tie. With
    // disallow /a and allow /a/b, the target /a/b/c is allowed by 4 bytes against 2.
    if (best == nullptr || r.pattern.size() > best->pattern.size() ||
        (r.pattern.size() == best->pattern.size() && r.allow && !best->allow)) {
      best = &r;
    }
  }
  return best == nullptr || best->allow;
}

RobotsRules parse_robots_for(std::string_view text, std::string_view user_agent) {
  return RobotsTxt::parse(text).rules_for(user_agent);
}

}  // namespace brinvalk::core::robots
