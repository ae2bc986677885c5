// What counts as a secret when a configuration is shown, and the way back
// from a masked form to the stored values.
#include <gtest/gtest.h>

#include "brinvalk/core/config/secrets.hpp"

using namespace brinvalk::core;

namespace {

const std::string kMask(kSecretMask);

CrawlConfig with_secrets() {
  CrawlConfig c;
  c.headers = {{"Authorization", "Bearer t"}, {"X-Session-Token", "s"}, {"Accept", "text/html"}, {"Cookie", ""}};
  c.auth = CookieAuth{{{"sid", "c1"}, {"empty", ""}}};
  c.proxy = "http://pu:pp@proxy.test:3128";
  c.start_urls = {"https://ann:pw@site.test/shop/", "https://site.test/a@b", "https://www.site.test/?to=x@y"};
  return c;
}

}  // namespace

TEST(Secrets, HeaderNames) {
  struct Case {
    const char* name;
    bool secret;
  } cases[] = {{"Authorization", true},   {"proxy-authorization", true}, {"COOKIE", true}, {"X-Api-Key", true},
               {"X-Auth-Token", true},    {"Client-Secret", true},       {"Accept", false}, {"Set-Cookie2", false},
               {"X-Forwarded-For", false}};
  for (const auto& c : cases) EXPECT_EQ(is_secret_header(c.name), c.secret) << c.name;
}

TEST(Secrets, CrawlConfigMaskedAndRestored) {
  CrawlConfig shown = with_secrets();
  mask_secrets(shown);
  EXPECT_EQ(shown.headers[0].second, kMask);
  EXPECT_EQ(shown.headers[1].second, kMask);
  EXPECT_EQ(shown.headers[2].second, "text/html");
  EXPECT_EQ(shown.headers[3].second, "") << "an empty value hides nothing";
  const auto& cookies = std::get<CookieAuth>(*shown.auth).cookies;
  EXPECT_EQ(cookies[0].second, kMask);
  EXPECT_EQ(cookies[1].second, "");
  EXPECT_EQ(shown.proxy, "http://proxy.test:3128");
  // An "@" in a path or query is no login.
  EXPECT_EQ(shown.start_urls,
            StartUrls({"https://site.test/shop/", "https://site.test/a@b", "https://www.site.test/?to=x@y"}));

  CrawlConfig http;
  http.auth = HttpAuth{"u", "pw"};
  mask_secrets(http);
  EXPECT_EQ(std::get<HttpAuth>(*http.auth), (HttpAuth{"u", kMask}));

  EXPECT_EQ(masked_secret_left(shown), "the header 'Authorization'");
  EXPECT_EQ(masked_secret_left(http), "the HTTP password");
  shown.headers.clear();
  EXPECT_EQ(masked_secret_left(shown), "the cookie 'sid'");

  // Sent back unchanged, the masked form is the stored configuration again.
  shown = with_secrets();
  mask_secrets(shown);
  keep_masked_secrets(shown, with_secrets());
  EXPECT_EQ(shown, with_secrets());
  EXPECT_EQ(masked_secret_left(shown), std::nullopt);
  // The mask in a header that holds no secret is a value like any other.
  CrawlConfig plain;
  plain.headers = {{"Accept", kMask}};
  EXPECT_EQ(masked_secret_left(plain), std::nullopt);
}

TEST(Secrets, MirrorOptionsAndSchedules) {
  MirrorOptions o;
  o.headers = {"Authorization: Basic dTpw", "Accept: */*", "X-Api-Key:   "};
  o.http_password = "pw";
  o.proxy = "pu:pp@proxy.test:3128";
  o.urls = {"https://ann:p%40ss@site.test/", "https://site.test/a@b"};
  Schedule s;
  s.action = o;
  mask_secrets(s);
  const auto& m = std::get<MirrorOptions>(s.action);
  EXPECT_EQ(m.headers, (std::vector<std::string>{"Authorization: " + kMask, "Accept: */*", "X-Api-Key:   "}));
  EXPECT_EQ(m.http_password, kMask);
  EXPECT_EQ(m.proxy, "proxy.test:3128");
  EXPECT_EQ(m.urls, (std::vector<std::string>{"https://site.test/", "https://site.test/a@b"}));
  EXPECT_EQ(masked_secret_left(m), "the header 'Authorization'");
  MirrorOptions shown_password = m;
  shown_password.headers.clear();
  EXPECT_EQ(masked_secret_left(shown_password), "the HTTP password");
  EXPECT_EQ(masked_secret_left(o), std::nullopt);

  MirrorOptions unset;
  mask_secrets(unset);
  EXPECT_FALSE(unset.http_password) << "a password that is not set stays unset";

  Schedule crawl;
  crawl.action = CrawlAction{std::nullopt, with_secrets(), std::nullopt};
  mask_secrets(crawl);
  EXPECT_EQ(std::get<CrawlAction>(crawl.action).config->proxy, "http://proxy.test:3128");
}

// A password may hold an "@": the login ends at the authority's last one.
TEST(Secrets, LoginOfAUrl) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://pu:p@ss@proxy.test:3128", "http://proxy.test:3128"},
      {"pu:p@s@s@proxy.test:3128", "proxy.test:3128"},
      {"https://ann:a@b@site.test/x@y?to=c@d#e@f", "https://site.test/x@y?to=c@d#e@f"},
      {"https://site.test/a@b", "https://site.test/a@b"},
      {"https://@site.test/", "https://site.test/"},
      {"site.test", "site.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_without_credentials(c.url), c.shown) << c.url;

  CrawlConfig config;
  config.proxy = "http://pu:p@ss@proxy.test:3128";
  config.start_urls = {"https://ann:a@b@site.test/"};
  const CrawlConfig stored = config;
  mask_secrets(config);
  EXPECT_EQ(config.proxy, "http://proxy.test:3128");
  EXPECT_EQ(config.start_urls, StartUrls({"https://site.test/"}));
  keep_masked_secrets(config, stored);
  EXPECT_EQ(config, stored);
}
