/*
 * Decides which URLs belong to a crawl. The first tests cover the building blocks: comparing
 * sites, finding the registrable domain, splitting hosts and ports, and reading start URLs and
 * their folders. The later ones combine these through is_internal_url, which looks at the site and
 * CDN hosts, and should_crawl_url, which adds limits, patterns and start folders. Both exist as
 * free functions taking a config and as methods of a UrlScope built once from it, and several
 * tests hold the two forms against each other.
 */
#include <string>

#include <gtest/gtest.h>

#include "brinvalk/core/url/url_scope.hpp"

namespace brinvalk::core::url_utils {
namespace {

// Only the start URLs are set; a test changes the other settings it needs and leaves the rest at
// their defaults.
CrawlConfig site(std::vector<std::string> starts) {
  CrawlConfig c;
  c.start_urls = std::move(starts);
  return c;
}

TEST(UrlScope, SameSite) {
  struct Case {
    const char* a;
    const char* b;
    bool subdomains;
    bool want;
  };
  const Case cases[] = {
      {"site.test", "www.site.test", false, true},
      {"Site.Test.", "site.test", false, true},
      {"site.test:8080", "site.test", true, false},
      {"site.test:8080", "SITE.test:8080", false, true},
      {"blog.site.test", "site.test", false, false},
      {"blog.site.test", "www.site.test", true, true},
      {"a.shop.co.uk", "b.shop.co.uk", true, true},
      {"shop.co.uk", "other.co.uk", true, false},
      {"alice.github.io", "bob.github.io", true, false},  // private section of the list
      {"10.0.0.1", "10.0.0.2", true, false},
      {"[::1]:80", "[::1]:80", false, true},
      {"[::1]:80", "[::2]:80", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_site(c.a, c.b, c.subdomains), c.want) << c.a << " / " << c.b;
}

TEST(UrlScope, RegistrableDomain) {
  struct Case {
    const char* host;
    const char* want;
  };
  // The result is the public suffix plus one label: for "a.b.shop.co.uk." the suffix is "co.uk",
  // giving "shop.co.uk". A host that is itself a suffix or has a single label comes back whole, as
  // do IP addresses.
  const Case cases[] = {
      {"a.b.shop.co.uk.", "shop.co.uk"},
      {" WWW.Example.COM ", "example.com"},
      {"co.uk", "co.uk"},
      {"localhost", "localhost"},
      {"a.b.unlisted-tld", "b.unlisted-tld"},  // an unknown last label is a suffix
      {"x.y.github.io", "y.github.io"},
      {"[::1]", "[::1]"},
      {"192.168.0.1", "192.168.0.1"},
      {"", ""},
      {"...", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(registrable_domain(c.host), c.want) << c.host;
}

TEST(UrlScope, HostHelpers) {
  // A port is split off only when it is all digits, so "site.test:8a" and "site.test:" stay whole.
  // Brackets mark where an IPv6 address ends; without them "::1" has no port.
  EXPECT_EQ(split_host_port("site.test:8080"), (HostPort{"site.test", "8080"}));
  EXPECT_EQ(split_host_port("[::1]:80"), (HostPort{"::1", "80"}));
  EXPECT_EQ(split_host_port("::1"), (HostPort{"::1", std::nullopt}));
  EXPECT_EQ(split_host_port("[::1]"), (HostPort{"::1", std::nullopt}));
  EXPECT_EQ(split_host_port("site.test:8a"), (HostPort{"site.test:8a", std::nullopt}));
  EXPECT_EQ(split_host_port("site.test:"), (HostPort{"site.test:", std::nullopt}));

  EXPECT_EQ(host_with_port(*Url::parse("https://[::1]:8443/")), "[::1]:8443");
  // Port 443 is the default for https and is dropped, and the brackets go with it, since nothing
  // follows the address.
  EXPECT_EQ(host_with_port(*Url::parse("https://[::1]:443/")), "::1");
  EXPECT_EQ(host_with_port(*Url::parse("http://Site.Test.:81/")), "site.test:81");
  EXPECT_EQ(host_of(*Url::parse("mailto:x@site.test")), std::nullopt);

  // A last segment with a dot counts as a file and is cut off, which makes "/release-1.2" start at
  // "/". One without a dot is a folder and gains a slash. Dots in earlier segments do not count,
  // so "/a.b/c" becomes "/a.b/c/".
  for (auto [path, folder] : {std::pair{"/shop/", "/shop/"}, {"/shop/index.html", "/shop/"}, {"/shop", "/shop/"},
                              {"/release-1.2", "/"}, {"", "/"}, {"/", "/"}, {"/a.b/c", "/a.b/c/"}})
    EXPECT_EQ(start_folder(path), folder) << path;

  struct Start {
    const char* text;
    std::optional<std::string> href;
  };
  const Start starts[] = {
      {" https://Site.Test/shop ", "https://site.test/shop"},
      {"site.test/shop/", "http://site.test/shop/"},
      {"localhost:8080", "http://localhost:8080/"},
      {"", std::nullopt},
      {"//site.test/", std::nullopt},
      {"weird://", std::nullopt},
      {"bad host/", std::nullopt},
  };
  for (const auto& s : starts) {
    auto url = parse_start_url(s.text);
    EXPECT_EQ(url ? std::optional<std::string>(url->href()) : std::nullopt, s.href) << s.text;
  }
}

TEST(UrlScope, InternalUrls) {
  auto config = site({"https://site.test/shop/"});
  // Entries may be full URLs, wildcards or names with stray dots, and a blank one matches nothing.
  // An entry covers the host and those below it, but only at a dot: "img.cdn.site.test" is
  // internal, "notcdn.site.test" is not.
  config.cdn_domains = {"https://CDN.site.test/assets", "*.*.cdn.site.test", ".cdn.site.test.", "img.test:8080", "  ",
                        "*.Bücher.test", "https://ÉCOLE.test/img"};
  struct Case {
    const char* url;
    bool want;
  };
  const Case cases[] = {
      {"https://site.test/anywhere", true},
      {" http://www.site.test/ ", true},
      {"https://site.test:8443/", false},  // an explicit port is another site
      {"https://blog.site.test/", false},
      {"https://cdn.site.test/x.js", true},
      {"https://img.cdn.site.test/x.png", true},
      {"https://notcdn.site.test/", false},
      {"http://img.test:8080/", false},  // an entry with a port matches no host
      // Entries written in Unicode match the parsed hosts' ASCII form.
      {"https://xn--bcher-kva.test/a.css", true},
      {"https://img.bücher.test/a.png", true},
      {"https://école.test/", true},
      {"https://bucher.test/", false},
      {"ftp://site.test/", false},
      {"not a url", false},
  };
  const UrlScope scope(config);
  for (const auto& c : cases) {
    // The prepared scope and the function that takes the config must give the same answer.
    EXPECT_EQ(scope.is_internal_url(c.url), c.want) << c.url;
    EXPECT_EQ(is_internal_url(c.url, config), c.want) << c.url;
  }
  config.crawl_subdomains = true;
  EXPECT_TRUE(is_internal_url("https://blog.site.test/", config));
  EXPECT_FALSE(is_internal_url("https://site.other/", config));
}

TEST(UrlScope, LimitsAndPatterns) {
  auto config = site({"https://site.test/"});
  config.max_url_length = 30;
  const std::string exact = "https://site.test/" + std::string(12, 'a');
  EXPECT_TRUE(should_crawl_url("  " + exact + "  ", config));  // surrounding spaces do not count
  EXPECT_FALSE(should_crawl_url(exact + "a", config));
  // Zero means no limit, not that nothing fits.
  config.max_url_length = 0;
  EXPECT_TRUE(should_crawl_url(exact + std::string(5000, 'a'), config));

  // Empty pieces between "&" are not counted: "a=1&&b=2&" holds two parameters.
  config.max_query_strings = 2;
  EXPECT_TRUE(should_crawl_url("https://site.test/?a=1&b=2", config));
  EXPECT_FALSE(should_crawl_url("https://site.test/?a=1&b=2&c=3", config));
  EXPECT_TRUE(should_crawl_url("https://site.test/?a=1&&b=2&", config));
  EXPECT_TRUE(should_crawl_url("https://site.test/?", config));
  // Without this the limit of two would also apply to the pattern checks below.
  config.max_query_strings.reset();

  EXPECT_FALSE(should_crawl_url("mailto:x@site.test", config));
  EXPECT_FALSE(should_crawl_url("https://", config));

  config.include = {"/blog/"};
  EXPECT_FALSE(should_crawl_url("https://site.test/blog/", config));  // patterns match the whole URL
  config.include = {"/blog/", ".*/blog/.*"};
  EXPECT_TRUE(should_crawl_url("https://site.test/blog/post", config));
  config.exclude = {".*\\?.*", "("};  // a broken exclude pattern is ignored
  EXPECT_TRUE(should_crawl_url("https://site.test/blog/post", config));
  EXPECT_FALSE(should_crawl_url("https://site.test/blog/post?x", config));
  config.include = {"("};  // a broken include pattern never matches
  EXPECT_FALSE(should_crawl_url("https://site.test/blog/post", config));

  // Several patterns are searched together; the outcome is that of each alone.
  config.include = {".*/(?<section>news|blog)/.*", ".*\\.pdf", "(", "x)|(.*/raw"};
  // Exclusion wins over inclusion: "/news/2024/a" matches the first include but also the year
  // pattern, so it is refused. "/about" matches no include at all.
  config.exclude = {".*/(?<year>\\d{4})/.*", ".*/drafts?/.*"};
  for (auto [url, want] : {std::pair{"https://site.test/news/a", true}, {"https://site.test/f.pdf", true},
                           {"https://site.test/raw", true},  // the last include, taken as "\\A(?:x)|(?:.*/raw)\\z"
                           {"https://site.test/news/2024/a", false}, {"https://site.test/blog/draft/a", false},
                           {"https://site.test/about", false}})
    EXPECT_EQ(should_crawl_url(url, config), want) << url;
}

TEST(UrlScope, StartFolders) {
  struct Case {
    std::vector<std::string> starts;
    bool subdomains;
    const char* url;
    bool want;
  };
  // Only URLs on a start site are held to a start folder. The folder of "/shop" is "/shop/", yet
  // "/shop" itself is accepted while "/shopping" is not. With subdomains on, "www" counts as the
  // start site and keeps its folder limit, but "blog" does not. A start URL that cannot be parsed
  // neither adds a folder nor lifts the limit set by the others.
  const Case cases[] = {
      {{"site.test"}, false, "http://site.test/any/path", true},
      {{"https://site.test/shop/index.html"}, false, "https://site.test/shop/a", true},
      {{"https://site.test/shop/index.html"}, false, "https://site.test/about", false},
      {{"https://site.test/shop"}, false, "https://site.test/shop", true},
      {{"https://site.test/shop"}, false, "https://site.test/shopping", false},
      {{"https://site.test/release-1.2"}, false, "https://site.test/other", true},
      {{"https://site.test/shop/"}, false, "https://other.test/x", true},  // not this site: the other test's question
      {{"https://site.test/shop/"}, true, "https://blog.site.test/x", true},
      {{"https://site.test/shop/"}, true, "https://www.site.test/x", false},
      {{"https://site.test/shop/"}, true, "https://www.site.test/shop/x", true},
      {{"https://site.test/a/", "https://site.test/b/"}, false, "https://site.test/b/x", true},
      {{"https://site.test/a/", "not a url://"}, false, "https://site.test/c", false},
  };
  for (const auto& c : cases) {
    auto config = site(c.starts);
    config.crawl_subdomains = c.subdomains;
    EXPECT_EQ(should_crawl_url(c.url, config), c.want) << c.url << " from " << c.starts[0];
  }
  auto config = site({"https://site.test/shop/"});
  config.crawl_outside_start_folder = true;
  EXPECT_TRUE(should_crawl_url("https://site.test/about", config));
  // Switched back so that the next check passes because of list mode alone.
  config.crawl_outside_start_folder = false;
  config.mode = CrawlMode::List;
  EXPECT_TRUE(should_crawl_url("https://site.test/about", config));
}

// A list's URLs of one site in a row are taken as that site once; every
// site of the list stays a start site, however the list mixes them.
TEST(UrlScope, ListSitesAmongRunsOfOneSite) {
  // The list returns to a.test after other sites, and holds two broken URLs in a row, mixed case
  // and an entry without a scheme. None of these may hide the entries after them: d.test comes
  // after the broken ones.
  auto config = site({"https://a.test/1", "https://a.test/2?x", "  https://b.test:8443/  ", "https://a.test/3",
                      "https://[bad/1", "https://[bad/2", "HTTP://C.Test/x", "http://c.test", "d.test/page",
                      "https://a.test/4"});
  config.mode = CrawlMode::List;
  struct Case {
    const char* url;
    bool want;
  };
  const Case cases[] = {
      {"https://a.test/any", true},  {"https://b.test:8443/x", true}, {"https://b.test/x", false},
      {"http://c.test/y", true},     {"http://d.test/z", true},       {"https://e.test/", false},
  };
  const UrlScope scope(config);
  for (const auto& c : cases) EXPECT_EQ(scope.is_internal_url(c.url), c.want) << c.url;
}

TEST(UrlScope, TestsAParsedUrlAsItsText) {
  // The settings give the URLs below different reasons to be refused: "?a&b" has two parameters
  // where one is allowed, the long path makes 42 characters against a limit of 40, and "x.zip" is
  // excluded.
  auto config = site({"https://site.test/shop/", "http://[::1]:8080/"});
  config.cdn_domains = {"cdn.test"};
  config.include = {".*/(shop|a)/.*"};
  config.exclude = {".*\\.zip"};
  config.max_url_length = 40;
  config.max_query_strings = 1;
  const UrlScope scope(config);
  for (const char* text : {"https://site.test/shop/a", "https://www.site.test/shop/x.zip", "https://site.test/a/b",
                           "https://cdn.test/a/x", "http://[::1]:8080/a/", "http://[::1]/a/", "https://site.test/shop/?a&b",
                           "https://site.test/shop/" "very/long/path/name", "https://other.test/shop/"}) {
    const auto url = Url::parse(text);
    // The text must already be in its normal form, or the two overloads would be given different
    // strings and could rightly disagree.
    ASSERT_TRUE(url && url->href() == text) << text;
    // No expected values are listed: this test only demands agreement, and the tests above decide
    // what is right.
    EXPECT_EQ(scope.is_internal_url(*url), scope.is_internal_url(std::string_view(text))) << text;
    EXPECT_EQ(scope.should_crawl_url(*url), scope.should_crawl_url(std::string_view(text))) << text;
  }
}

}  // namespace
}  // namespace brinvalk::core::url_utils
