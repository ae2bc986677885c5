#include "brinvalk/core/robots/robots_txt.hpp"

#include <gtest/gtest.h>

namespace brinvalk::core::robots {
namespace {

struct Case {
  const char* text;
  const char* agent;
  const char* path;
  bool allowed;
};

// Expectations were cross-checked with python3-protego 0.2.1 (can_fetch on
// "https://x.test" + path). Rows marked "protego:" are where it answers
// otherwise and the standard's reading is kept.
const Case kCases[] = {
    {"User-agent: *\nDisallow: /private/\n", "Brinvalk", "/private/a", false},
    {"User-agent: *\nDisallow: /private/\n", "Brinvalk", "/public/a", true},
    // Longest match wins, whatever the order.
    {"User-agent: *\nDisallow: /a\nAllow: /a/b\n", "Brinvalk", "/a/b/c", true},
    {"User-agent: *\nDisallow: /a\nAllow: /a/b\n", "Brinvalk", "/a/c", false},
    {"User-agent: *\nDisallow: /folder/\nAllow: /folder/*.html$\n", "Brinvalk", "/folder/page.html", true},
    {"User-agent: *\nDisallow: /folder/\nAllow: /folder/*.html$\n", "Brinvalk", "/folder/page.php", false},
    {"User-agent: *\nDisallow: /*.php*\nAllow: /index.php\n", "Brinvalk", "/index.php", true},
    {"User-agent: *\nAllow: /p\nDisallow: /*\n", "Brinvalk", "/page", true},
    // Allow wins a tie.
    {"User-agent: *\nDisallow: /page\nAllow: /page\n", "Brinvalk", "/page", true},
    {"User-agent: *\nAllow: /\nDisallow: /\n", "Brinvalk", "/x", true},
    // Wildcards and the end anchor.
    {"User-agent: *\nDisallow: /*.pdf$\n", "Brinvalk", "/a/b.pdf", false},
    {"User-agent: *\nDisallow: /*.pdf$\n", "Brinvalk", "/a/b.pdf?x=1", true},
    {"User-agent: *\nDisallow: /*.pdf$\n", "Brinvalk", "/a.pdfx", true},
    {"User-agent: *\nDisallow: /*?\n", "Brinvalk", "/a?b", false},
    {"User-agent: *\nDisallow: /*?\n", "Brinvalk", "/a", true},
    {"User-agent: *\nDisallow: /exact$\n", "Brinvalk", "/exact", false},
    {"User-agent: *\nDisallow: /exact$\n", "Brinvalk", "/exact/", true},
    {"User-agent: *\nDisallow: /*/private\n", "Brinvalk", "/a/b/private", false},
    {"User-agent: *\nDisallow: /*/private\n", "Brinvalk", "/private", true},
    {"User-agent: *\nDisallow: /a$b\n", "Brinvalk", "/a$b", false},
    // Each run between stars after the one before; an anchored last run
    // may not reach back over what came before it.
    {"User-agent: *\nDisallow: /*ab*ab$\n", "Brinvalk", "/xabab", false},
    {"User-agent: *\nDisallow: /*ab*ab$\n", "Brinvalk", "/xab", true},
    {"User-agent: *\nDisallow: /a*a$\n", "Brinvalk", "/a", true},
    {"User-agent: *\nDisallow: /a*a$\n", "Brinvalk", "/aa", false},
    {"User-agent: *\nDisallow: /**x*$\n", "Brinvalk", "/x", false},
    {"User-agent: *\nDisallow: /*aab*b\n", "Brinvalk", "/aaab", true},
    {"User-agent: *\nDisallow: /*aab*b\n", "Brinvalk", "/aaabb", false},
    {"User-agent: *\nDisallow: /search?q=\n", "Brinvalk", "/search?q=x", false},
    {"User-agent: *\nDisallow: /search?q=\n", "Brinvalk", "/search", true},
    // Paths compare case-sensitively; record names do not.
    {"User-agent: *\nDisallow: /Admin\n", "Brinvalk", "/admin", true},
    {"User-agent: *\nDisallow: /Admin\n", "Brinvalk", "/Admin/x", false},
    {"user-agent: *\nDISALLOW: /up\n", "Brinvalk", "/up", false},
    // Group choice by product token.
    {"User-agent: Brinvalk\nDisallow: /b\n\nUser-agent: *\nDisallow: /\n", "Brinvalk", "/a", true},
    {"User-agent: Brinvalk\nDisallow: /b\n\nUser-agent: *\nDisallow: /\n", "Brinvalk", "/b", false},
    {"User-agent: Brinvalk\nDisallow: /b\n\nUser-agent: *\nDisallow: /\n", "brinvalk/1.0 (+x)", "/a", true},
    {"User-agent: Brinvalk\nDisallow: /b\n\nUser-agent: *\nDisallow: /\n", "Otherbot", "/a", false},
    {"User-agent: Brinvalk-Extended\nDisallow: /\n", "Brinvalk", "/a", true},
    // protego: true (compares the whole line value); the token before "/" is the product.
    {"User-agent: brinvalk/2.0\nDisallow: /v\n", "Brinvalk", "/v", false},
    {"User-agent: brinvalk\nDisallow: /x\n\nUser-agent: *\nDisallow: /y\n\nUser-agent: BRINVALK\nDisallow: /z\n",
     "Brinvalk", "/x", false},
    {"User-agent: brinvalk\nDisallow: /x\n\nUser-agent: *\nDisallow: /y\n\nUser-agent: BRINVALK\nDisallow: /z\n",
     "Brinvalk", "/y", true},
    {"User-agent: brinvalk\nDisallow: /x\n\nUser-agent: *\nDisallow: /y\n\nUser-agent: BRINVALK\nDisallow: /z\n",
     "Brinvalk", "/z", false},
    {"User-agent: a\nUser-agent: brinvalk\nDisallow: /q\n", "Brinvalk", "/q", false},
    // Consecutive agent lines share a group even across a blank line.
    {"User-agent: brinvalk\n\nUser-agent: *\nDisallow: /\n", "Brinvalk", "/a", false},
    {"User-agent: googlebot\nDisallow: /\n", "Brinvalk", "/a", true},
    // Rules outside any group, empty rules, lines without a colon.
    {"Disallow: /a\n", "Brinvalk", "/a", true},
    {"User-agent: *\nDisallow:\n", "Brinvalk", "/a", true},
    {"User-agent: *\nDisallow /x\n", "Brinvalk", "/x", true},
    // protego: false (puts "/" in front); a pattern must start with "/" or "*".
    {"User-agent: *\nDisallow: private\n", "Brinvalk", "/private", true},
    // Percent-encoding normalisation on both sides.
    {"User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84\n", "Brinvalk", "/foo/bar/%E3%83%84", false},
    {"User-agent: *\nDisallow: /foo/bar/%62%61%7A\n", "Brinvalk", "/foo/bar/baz", false},
    {"User-agent: *\nDisallow: /%7euser\n", "Brinvalk", "/~user/x", false},
    // protego: false; /robots.txt itself is always allowed.
    {"User-agent: *\nDisallow: /\n", "Brinvalk", "/robots.txt", true},
    {"User-agent: *\nDisallow: /\n", "Brinvalk", "/", false},
    {"User-agent: *\r\nDisallow: /c # comment\r\n", "Brinvalk", "/c", false},
    {"User-agent: *\r\nDisallow: /c # comment\r\n", "Brinvalk", "/d", true},
    {"User-agent: *\rDisallow: /cr\r", "Brinvalk", "/cr", false},
    // A Sitemap line inside a group does not end it.
    {"User-agent: *\nSitemap: https://x.test/s.xml\nDisallow: /s\n", "Brinvalk", "/s", false},
    {"\xEF\xBB\xBFUser-agent: *\nDisallow: /bom\n", "Brinvalk", "/bom", false},
};

TEST(RobotsTxt, CaseTable) {
  for (const auto& c : kCases) {
    auto rules = parse_robots_for(c.text, c.agent);
    EXPECT_EQ(rules.allowed(c.path), c.allowed) << c.text << "agent " << c.agent << " path " << c.path;
  }
}

// A long wildcard rule against a long URL that nearly matches everywhere.
TEST(RobotsTxt, LongWildcardRules) {
  const std::string run(3000, 'a');
  auto rules = parse_robots_for("User-agent: *\nDisallow: /*" + run + "b*c$\n", "Brinvalk");
  const std::string path = "/" + std::string(30000, 'a');
  EXPECT_TRUE(rules.allowed(path));
  EXPECT_TRUE(rules.allowed(path + "b"));
  EXPECT_FALSE(rules.allowed(path + "bc"));
  EXPECT_FALSE(rules.allowed(path + "b" + path + "c"));
}

// A robots.txt of `size` bytes: an early rule, comment padding, then a rule
// that straddles kMaxRobotsBytes and rules after it.
std::string padded_robots(std::size_t straddle_at) {
  std::string text = "User-agent: *\nDisallow: /early\n";
  while (text.size() + 80 < straddle_at) text += "# " + std::string(77, 'p') + "\n";
  text += std::string(straddle_at - text.size() - 1, '#') + "\n";
  return text + "Disallow: /straddling-rule\nDisallow: /late\nSitemap: https://a.test/late.xml\n";
}

TEST(RobotsTxt, ReadsOnlyTheFirst500KiBAndWholeLines) {
  // The straddling line starts 12 bytes before the limit and is dropped, not
  // read as "Disallow: /s".
  const std::string big = padded_robots(kMaxRobotsBytes - 12);
  ASSERT_GT(big.size(), kMaxRobotsBytes);
  EXPECT_EQ(robots_read_part(big).size(), kMaxRobotsBytes - 12);
  const auto file = RobotsTxt::parse(big);
  const auto rules = file.rules_for("Brinvalk");
  EXPECT_FALSE(rules.allowed("/early"));
  for (const char* path : {"/s", "/straddling-rule", "/late"}) EXPECT_TRUE(rules.allowed(path)) << path;
  EXPECT_TRUE(file.sitemaps().empty());

  // Up to the limit everything counts, a last line without its end too.
  std::string exact = "User-agent: *\nDisallow: /early\n";
  exact += std::string(kMaxRobotsBytes - exact.size() - 15, '#') + "\nDisallow: /end";
  ASSERT_EQ(exact.size(), kMaxRobotsBytes);
  EXPECT_FALSE(parse_robots_for(exact, "Brinvalk").allowed("/end"));

  EXPECT_TRUE(robots_read_part("Disallow: /" + std::string(kMaxRobotsBytes, 'x')).empty());
}

TEST(RobotsTxt, AcceptsWholeUrls) {
  auto rules = parse_robots_for("User-agent: *\nDisallow: /private\nDisallow: /*?s=\n", "Brinvalk");
  EXPECT_FALSE(rules.allowed("https://Example.test:8443/private/a#frag"));
  EXPECT_TRUE(rules.allowed("https://example.test/public#/private"));
  EXPECT_FALSE(rules.allowed("http://example.test/find?s=1"));
  EXPECT_TRUE(rules.allowed("http://example.test"));
  EXPECT_EQ(robots_match_target("http://example.test?x=1"), "/?x=1");
}

TEST(RobotsTxt, SitemapsInOrderWhateverTheGroup) {
  auto file = RobotsTxt::parse(
      "Sitemap: https://a.test/1.xml\nUser-agent: other\nsitemap:https://a.test/2.xml\nSITEMAP :  "
      "https://a.test/3.xml # note\n");
  std::vector<std::string> want{"https://a.test/1.xml", "https://a.test/2.xml", "https://a.test/3.xml"};
  EXPECT_EQ(file.sitemaps(), want);
  EXPECT_EQ(file.rules_for("Brinvalk").sitemaps(), want);

  const std::string loose =
      "User-agent: *\nSitemap: s.test/a.xml\n  sitemap:s.test/b.xml\n# Sitemap: s.test/c.xml\n"
      "SITEMAP :  s.test/d.xml extra\nSitemap:\ns.test/e.xml\n";
  EXPECT_EQ(RobotsTxt::parse(loose).sitemaps(),
            (std::vector<std::string>{"s.test/a.xml", "s.test/b.xml", "s.test/d.xml"}));
}

}  // namespace
}  // namespace brinvalk::core::robots
