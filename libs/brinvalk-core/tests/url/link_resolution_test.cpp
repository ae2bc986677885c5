/*
 * Turns raw links into the addresses a crawl keeps and compares them as text. The outcome helper
 * folds a URL, a skipped link and an error into one string, and resolve wraps it around
 * resolve_and_normalize_link, so the tables for plain links, kept logins, removed parameters and
 * rewrite rules need one column for the result. The later tests call LinkNormalizer, the escape
 * normaliser, origin_of and stored_url_form directly. Error texts are compared in full, so a
 * change of wording fails here too.
 */
#include <gtest/gtest.h>

#include "brinvalk/core/url/url_utils.hpp"

namespace brinvalk::core::url_utils {
namespace {

// "=" + URL, "none", or the error's display text.
std::string outcome(const Result<std::optional<std::string>>& r) {
  // The "=" in front of a URL keeps it apart from "none" and from error text. A skipped link is a
  // success without a value, not an error.
  if (!r) return r.error().display();
  return *r ? "=" + **r : "none";
}

std::string resolve(std::optional<std::string_view> base, std::string_view link, const CrawlConfig& config = {}) {
  return outcome(resolve_and_normalize_link(base, link, config));
}

TEST(LinkResolution, ResolvesAndNormalises) {
  struct Case {
    std::optional<std::string_view> base;
    const char* link;
    const char* want;
  };
  // The first row goes through the steps at once: spaces trimmed, scheme and host lowercased, port
  // 80 dropped as the default, "/a/.." removed, "%7e" and "%41" decoded, "%2f" only put in upper
  // case because a decoded slash would split the path, and the empty query and the fragment
  // dropped.
  const Case cases[] = {
      {std::nullopt, "  HTTP://Site.TEST:80/a/../%7e/p%2fq%41?#x ", "=http://site.test/~/p%2FqA"},
      {std::nullopt, "\u0085\thttps://site.test/\u00a0\u3000\x01", "=https://site.test/"},
      {"https://site.test/dir/page?x#f", "//other.test/p", "=https://other.test/p"},
      {"https://site.test/dir/page?x#f", "", "=https://site.test/dir/page?x"},
      {"https://site.test/dir/page", "../up?b=%7e%2a#top", "=https://site.test/up?b=~%2A"},
      {"https://site.test/", "mailto:someone@site.test", "none"},
      {"https://site.test/", "tel:+123", "none"},
      {"https://site.test/", "javascript:void(0)", "none"},
      {std::nullopt, "ftp://site.test/file", "none"},
      {"https://site.test/", "/sale%%41b?q=%a%41", "=https://site.test/sale%%41b?q=%a%41"},
      {std::nullopt, "http://Site.Test.../p", "=http://site.test/p"},
      // A login in a link is not part of the page's address.
      {"https://site.test/", "https://ann:pw@site.test/x", "=https://site.test/x"},
      {"https://ann:pw@site.test/dir/", "y", "=https://site.test/dir/y"},
      {"https://site.test/", "http://ann@[::1]:8080/z", "=http://[::1]:8080/z"},
      {std::nullopt, "http://.../p", "invalid url: http://.../p"},
      {"not a url", "http://site.test/", "invalid url: not a url: relative URL without a base"},
      {" https://site.test/ ", " http://[::1 ", "invalid url: http://[::1 (base  https://site.test/ ): invalid IPv6 address"},
      {std::nullopt, "/relative", "invalid url: /relative: relative URL without a base"},
      {"mailto:x@site.test", "page", "invalid url: page (base mailto:x@site.test): relative URL with a cannot-be-a-base base"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.base, c.link), c.want) << c.link;
}

// A crawl whose first start URL holds a login was stored by an earlier build
// in that form: its links keep their logins, the rest of it as above.
TEST(LinkResolution, ACrawlStoredWithLoginsKeepsThem) {
  CrawlConfig stored;
  stored.start_urls = {"https://ann:pw@site.test/", "https://site.test/other"};
  stored.url_rewrite.lowercase = true;
  // The first start URL alone decides. The lists below have no URL, no login, an empty one before
  // "@", or a login in the second URL only.
  EXPECT_TRUE(keeps_url_logins(stored.start_urls));
  const std::vector<std::string> without[] = {
      {}, {"https://site.test/"}, {"https://@site.test/"}, {"https://site.test/", "https://ann:pw@site.test/"}};
  for (const auto& urls : without) EXPECT_FALSE(keeps_url_logins(urls)) << (urls.empty() ? "" : urls.front());
  // A relative link takes the login over from its base, but an absolute link without one does not
  // gain it.
  const struct {
    std::optional<std::string_view> base;
    const char* link;
    const char* want;
  } cases[] = {
      {"https://ann:pw@site.test/dir/", "Y#top", "=https://ann:pw@site.test/dir/y"},
      {std::nullopt, "https://ann:pw@site.test/", "=https://ann:pw@site.test/"},
      {"https://ann:pw@site.test/", "https://site.test/x", "=https://site.test/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.base, c.link, stored), c.want) << c.link;
}

TEST(LinkResolution, RemovesQueryParameters) {
  CrawlConfig named;
  // The name with a space is matched after decoding, so both "a+b" and "a%20b" are removed.
  named.url_rewrite.remove_parameters = {"utm_source", "a b"};
  CrawlConfig all;
  all.url_rewrite.remove_all_parameters = true;
  all.url_rewrite.remove_parameters = {"never consulted"};
  struct Case {
    const CrawlConfig* config;
    const char* link;
    const char* want;
  };
  // Removal works on the pieces between "&": "utm_source&&y=%zz" splits into "utm_source", an
  // empty piece and "y=%zz", and joining the last two gives "&y=%zz". When no piece is left, the
  // "?" goes too.
  const Case cases[] = {
      {&named, "http://s.test/?utm_source=x&id=3", "=http://s.test/?id=3"},
      {&named, "http://s.test/p?utm_source=x", "=http://s.test/p"},
      {&named, "http://s.test/?UTM_SOURCE=x", "=http://s.test/?UTM_SOURCE=x"},  // names match exactly
      {&named, "http://s.test/?a+b=1&c=2", "=http://s.test/?c=2"},             // "+" decodes to a space
      {&named, "http://s.test/?utm_source&&y=%zz", "=http://s.test/?&y=%zz"},  // pieces kept as written
      {&named, "http://s.test/?utm%5fsource=1&a%20b", "=http://s.test/"},      // names are decoded
      {&all, "http://s.test/p?a=1&b=2", "=http://s.test/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(std::nullopt, c.link, *c.config), c.want) << c.link;
}

TEST(LinkResolution, AppliesRewriteRules) {
  auto with_rules = [](std::vector<StringPair> rules, bool lowercase = false) {
    CrawlConfig c;
    c.url_rewrite.regex_replace = std::move(rules);
    c.url_rewrite.lowercase = lowercase;
    return c;
  };
  struct Case {
    CrawlConfig config;
    const char* link;
    const char* want;
  };
  const Case cases[] = {
      {with_rules({{"^http://", "https://"}}), "http://s.test/a", "=https://s.test/a"},
      {with_rules({{"^(?<s>https?)://www\\.(.*)$", "$s://$2"}}), "http://www.s.test/x", "=http://s.test/x"},
      {with_rules({{"/+", "/"}, {"/index\\.html$", "/"}}), "http://s.test//a///index.html", "=http://s.test/a/"},
      {with_rules({{"^https?", "ftp"}}), "https://s.test/", "none"},
      {with_rules({{"(", "x"}}), "http://s.test/", "config: invalid url_rewrite regex: ("},
      {with_rules({{".*", "no scheme"}}), "http://s.test/", "invalid url: no scheme: relative URL without a base"},
      {with_rules({}, true), "http://s.test/Path/%C3%89?Q=%c3%a9", "=http://s.test/path/%C3%89?q=%C3%A9"},
      {with_rules({{"A", "%7e"}}, false), "http://s.test/A", "=http://s.test/~"},  // normalised again
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(std::nullopt, c.link, c.config), c.want) << c.link;
}

TEST(LinkResolution, ParsesAPageBaseOnce) {
  const LinkNormalizer normalizer(UrlRewrite{});
  // One base serves several links: "a.html" replaces the file name and "../b.html" climbs out of
  // /docs/.
  const LinkBase base("https://site.test/docs/index.html");
  EXPECT_EQ(outcome(normalizer.resolve(&base, "a.html")), "=https://site.test/docs/a.html");
  EXPECT_EQ(outcome(normalizer.resolve(&base, "../b.html#x")), "=https://site.test/b.html");
  const auto parsed = normalizer.resolve_url(&base, "C.html?#y");
  // Two layers are checked before the double dereference: the call may fail, or succeed without a
  // URL.
  ASSERT_TRUE(parsed && *parsed);
  EXPECT_EQ((*parsed)->href(), "https://site.test/docs/C.html");
  // A bare "?" leaves no query at all, not an empty one.
  EXPECT_EQ((*parsed)->query(), std::nullopt);
  // A base that does not parse is reported when a link is resolved against it, even for an
  // absolute link that does not need it.
  const LinkBase broken("::");
  EXPECT_EQ(outcome(normalizer.resolve(&broken, "https://site.test/")),
            "invalid url: ::: relative URL without a base");
}

TEST(PercentEncoding, NormalisesEscapes) {
  struct Case {
    const char* in;
    const char* want;
  };
  // In "%%34%31" the first "%" is stray and "%34" decodes to "4". Decoding "%31" as well would
  // give "%41", a new escape that a second pass would turn into "A", so it stays encoded.
  const Case cases[] = {
      {"/plain", "/plain"}, {"/p%2fq%41", "/p%2FqA"}, {"%7e%2D%2e%5f", "~-._"}, {"%e9%C3", "%E9%C3"},
      {"%", "%"},           {"a%4", "a%4"},           {"%g1%%41", "%g1%A"},   {"%20%", "%20%"},
      // A decoded hex digit never joins a stray "%" into a new escape.
      {"%%41a", "%%41a"},   {"%a%41", "%a%41"},       {"%%34%31", "%4%31"},   {"%%41%42", "%A%42"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_percent_encoding(c.in), c.want) << c.in;
    EXPECT_EQ(normalize_percent_encoding(c.want), c.want) << c.in;  // a stored form stays as it is
  }
}

TEST(Origin, KeepsSchemeHostAndOtherPorts) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"https://S.test:8443/p?q=1", "https://s.test:8443"},
      {"http://s.test:80/x", "http://s.test"},
      {" ftp://[::1]:2121/f ", "ftp://[::1]:2121"},
      {"mailto:x@s.test", std::nullopt},
      {"file:///etc/hosts", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.in), c.want) << c.in;
}

// Called with the URL alone, so no rewrite rules apply; escapes, the trailing dot of a host, an
// empty query and the fragment are treated as for links. Text that is not an absolute web address
// gives no value.
TEST(StoredUrlForm, IsTheTextACrawlStoresAPageUnder) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"https://s.test/a%2fb#top", "https://s.test/a%2Fb"},
      {"https://s.test/%7Euser/?", "https://s.test/~user/"},
      {"https://S.test./caf%c3%a9?q=%41", "https://s.test/caf%C3%A9?q=A"},
      {"https://s.test/plain", "https://s.test/plain"},
      {"/relative", std::nullopt},
      {"mailto:x@s.test", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_url_form(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace brinvalk::core::url_utils
