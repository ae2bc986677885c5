#pragma once
// robots.txt rules (RFC 9309): groups chosen by product token, the longest
// matching rule decides, allow wins a tie, `*` and a final `$` in patterns,
// and the file's Sitemap lines.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::core::robots {

struct Rule {
  bool allow = false;
  std::string pattern;  // percent-encoding normalised
};

// The rules that apply to one user agent.
class RobotsRules {
 public:
  RobotsRules() = default;
  RobotsRules(std::vector<Rule> rules, std::vector<std::string> sitemaps)
      : rules_(std::move(rules)), sitemaps_(std::move(sitemaps)) {}

  // Takes an absolute URL or a path (with its query); the fragment is ignored.
  bool allowed(std::string_view url_or_path) const;
  const std::vector<Rule>& rules() const { return rules_; }
  const std::vector<std::string>& sitemaps() const { return sitemaps_; }

 private:
  std::vector<Rule> rules_;
  std::vector<std::string> sitemaps_;
};

// How much of a robots.txt is read (RFC 9309's minimum); the rest is ignored.
inline constexpr std::size_t kMaxRobotsBytes = 500 * 1024;
// The part of a robots.txt that is read: all of it up to kMaxRobotsBytes,
// else the lines that end within that many bytes.
std::string_view robots_read_part(std::string_view text);
// The lines of a text cut short that came whole: a line cut inside could
// read as a wider rule ("Disallow: /" of "/private").
std::string_view robots_whole_lines(std::string_view cut);

// A whole parsed robots.txt: every group and every Sitemap line.
class RobotsTxt {
 public:
  // Never fails: lines that are not records are skipped. Only
  // robots_read_part(text) is read.
  static RobotsTxt parse(std::string_view text);

  // The merged groups whose product token equals the agent's (case
  // insensitive); else the merged `*` groups; else no rules (all allowed).
  // The agent may be a bare token or a full User-Agent text: its leading run
  // of letters, `-` and `_` is the token.
  RobotsRules rules_for(std::string_view user_agent) const;
  // The values of the Sitemap lines, in file order, each up to its first
  // blank; not checked or resolved.
  const std::vector<std::string>& sitemaps() const { return sitemaps_; }

 private:
  struct Group {
    std::vector<std::string> agents;  // lower-cased tokens, "*" for any
    std::vector<Rule> rules;
  };
  std::vector<Group> groups_;
  std::vector<std::string> sitemaps_;
};

// Shorthand for RobotsTxt::parse(text).rules_for(user_agent).
RobotsRules parse_robots_for(std::string_view text, std::string_view user_agent);

// Percent-encoding normalisation used on both sides of a match: escapes of
// unreserved characters decoded, other escapes upper-cased, bytes outside
// ASCII escaped.
std::string normalise_robots_path(std::string_view s);

// The path and query of a URL (or the text itself when it is a path),
// without fragment; "/" when the path is empty.
std::string robots_match_target(std::string_view url_or_path);

}  // namespace brinvalk::core::robots
