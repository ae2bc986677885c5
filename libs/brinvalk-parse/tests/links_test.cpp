/*
 * Checks how link text is classified, resolved against a page's base and read out of Link header
 * values. LinkBase holds the page URL and may be redirected by a base href, after which resolve()
 * answers against the new base. Its results are compared both with fixed URLs and with
 * core::url_utils::resolve_and_normalize_link over a grid of bases, hrefs and configurations.
 */
#include <gtest/gtest.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/links.hpp"

namespace brinvalk::parse {
namespace {

using core::LinkPathType;

TEST(Links, PathTypesAndRelativeUrls) {
  struct Case {
    const char* raw;
    LinkPathType want;
  } cases[] = {
      {"//cdn.test/x", LinkPathType::ProtocolRelative}, {"/x", LinkPathType::RootRelative},
      {" /x", LinkPathType::RootRelative},              {"https://a.test/", LinkPathType::Absolute},
      {"mailto:a@b.test", LinkPathType::Absolute},      {"javascript:void(0)", LinkPathType::Absolute},
      {"x/y.html", LinkPathType::PathRelative},         {"", LinkPathType::PathRelative},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_path_type(c.raw), c.want) << c.raw;
  // Another scheme is absolute, only unfollowable: Sphinx writes file: canonicals.
  for (const char* absolute : {"HTTPS://A.TEST/", "ftp://a.test/", " file:///usr/share/doc/x.html", "urn:isbn:1"})
    EXPECT_FALSE(is_relative_url(absolute)) << absolute;
  // An http or https scheme without "//" still counts as relative, unlike other schemes:
  // "http:x.html" is relative, "urn:isbn:1" is not.
  for (const char* relative : {"/page", "", "x.html", "//cdn.test/x", "http:x.html", "HTTPS:/x"})
    EXPECT_TRUE(is_relative_url(relative)) << relative;
}

TEST(Links, ResolutionTrimsAndDropsFragments) {
  auto cfg = core::default_crawl_config();
  LinkBase base("https://site.test/dir/page.html", cfg);
  EXPECT_EQ(base.resolve("  #top  "), std::nullopt);
  EXPECT_EQ(base.resolve(" /about "), "https://site.test/about");
  EXPECT_EQ(base.resolve("tel:123"), std::nullopt);
  // A base href that cannot serve as a base leaves the earlier one in force, so "a" still resolves
  // under /dir/.
  base.apply_base_href("mailto:x@y.test");
  EXPECT_EQ(base.resolve("a"), "https://site.test/dir/a");
  base.apply_base_href("https://other.test/b/");
  EXPECT_EQ(base.resolve("a#f"), "https://other.test/b/a");
}

// Links are resolved without a full parse where that gives the same URL: the
// results must match the general resolution for every kind of text.
TEST(Links, ResolutionMatchesTheFullParser) {
  const char* bases[] = {
      "https://site.test/dir/sub/page.html?x=1#frag", "http://user:pw@Site.Test:8080/a/", "https://site.test",
      "https://[::1]/a/b", "https://site.test./x/y", "https://site.test/%7Ea/b%2fc", "HTTPS://site.test/a/b/",
      "ftp://site.test/a/b", "not a url",
  };
  // The dot segments include climbs past the root: "../../../../a" has more steps than /dir/sub/
  // has directories. "a:b" reads as a scheme, while "./a:b", "a/b:c" and "1a:b" do not, since a
  // scheme has no slash and cannot start with a digit.
  const char* hrefs[] = {
      "a", "a/b", "./a", "../a", "../../a", "../../../../a", "..", ".", "./", "../", "a/./b", "a/../b", "a//b",
      "a/..", "a/.", "x/../../..", ".../a", "..a", "a..", "/", "/a/../b", "/..", "//host/x", "//host", "///x",
      "?q", "?", "??", "?q'x", "a?b?c", "a?", "a?q#f", "a#f", "#f", "a#", "", "  a  ", "../..", "a\\b",
      "\\\\host\\x", " a\tb ", "a\nb", "\ta", "javascript:void(0)", "mailto:x@y.test", "http:foo",
      "HTTPS://Other.Test/Z?", "a:b", "./a:b", "a/b:c", "1a:b", "\xC3\xA9.html", "%7e/x", "a%2e%2e/b",
      "%2e%2e/x", ".%2E/x", "a b", "~user/", "a;b=c,d(e)*!$+", "@x", "{x}", "a|b", "a^b", "a`b", "a\"b",
      "a<b>", "\x01a", "a\x7f",
  };
  // The second configuration removes the parameter x, so a shortcut that skipped URL rewriting
  // would differ from the full resolution here.
  core::CrawlConfig rewriting = core::default_crawl_config();
  rewriting.url_rewrite.remove_parameters = {"x"};
  for (const auto& cfg : {core::default_crawl_config(), rewriting}) {
    for (const char* b : bases) {
      // One LinkBase serves all hrefs of a base, so a result that depended on an earlier href
      // would show as a mismatch.
      LinkBase base(b, cfg);
      for (const char* h : hrefs) {
        std::optional<std::string> want;
        auto t = core::trim_ascii_ws(h);
        // Empty and fragment-only hrefs expect no URL and never reach the full resolver, which is
        // given the trimmed text: "  a  " goes in as "a", "#f" not at all. A failed resolution
        // also leaves the expectation empty.
        if (!t.empty() && t.front() != '#')
          if (auto r = core::url_utils::resolve_and_normalize_link(b, t, cfg)) want = *r;
        EXPECT_EQ(base.resolve(h), want) << "base " << b << ", href " << h;
      }
    }
  }
}

TEST(Links, LinkHeaderValues) {
  auto entries = parse_link_header(R"(<https://a.test/c>; rel="canonical", <https://a.test/de>; rel=alternate; hreflang=de)");
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].url, "https://a.test/c");
  EXPECT_EQ(entries[0].params, (std::vector<std::pair<std::string, std::string>>{{"rel", "canonical"}}));
  EXPECT_EQ(entries[1].params,
            (std::vector<std::pair<std::string, std::string>>{{"rel", "alternate"}, {"hreflang", "de"}}));

  // A comma separates entries only outside quotes and before a "<". The one in the title is
  // quoted, and the one before c has no "<" after it, so rel becomes "next, c"; the last comma
  // starts the entry y. Parameter names are lowercased.
  entries = parse_link_header(R"(<x>; title="a, <b>"; Rel=next, c, <y>)");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].params,
            (std::vector<std::pair<std::string, std::string>>{{"title", "a, <b>"}, {"rel", "next, c"}}));
  EXPECT_EQ(entries[1].url, "y");
  EXPECT_TRUE(entries[1].params.empty());
  // Without angle brackets there is no URL, so the parameters alone make no entry.
  EXPECT_TRUE(parse_link_header("no brackets; rel=next").empty());
}

}  // namespace
}  // namespace brinvalk::parse
