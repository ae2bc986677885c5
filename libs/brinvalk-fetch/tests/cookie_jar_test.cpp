#include "brinvalk/fetch/cookie_jar.hpp"

#include <clocale>

#include <gtest/gtest.h>

namespace brinvalk::fetch {
namespace {

using namespace std::chrono_literals;

CookieTarget at(const char* host, const char* path = "/", bool https = true) { return {https, host, path}; }

std::string sent(const CookieJar& jar, const CookieTarget& t) { return cookie_header_text(jar.cookies_for(t)); }

TEST(CookieJar, DomainPathSecureAndExpiryRules) {
  CookieJar jar;
  EXPECT_TRUE(jar.store("host=1", at("www.site.test", "/a/b")));              // host-only, path /a
  EXPECT_TRUE(jar.store("dom=2; Domain=.site.test; Path=/", at("www.site.test")));
  EXPECT_TRUE(jar.store("sec=3; Secure; Path=/", at("www.site.test")));
  EXPECT_FALSE(jar.store("evil=4; Domain=other.test", at("www.site.test")));  // not a domain of the host
  EXPECT_FALSE(jar.store("tld=5; Domain=test", at("www.site.test")));         // public suffix
  EXPECT_FALSE(jar.store("novalue", at("www.site.test")));
  EXPECT_TRUE(jar.store("gone=6; Max-Age=0", at("www.site.test")));           // accepted, not kept
  EXPECT_FALSE(jar.store("bin=\xD8; Path=/", at("www.site.test")));            // not UTF-8: no JSON text holds it
  // A control byte would go out in every later request, which strict servers refuse.
  for (const std::string ctl : {"c=a\1b", "c=a\x7F", "c=1; Path=/\x1F", "c=a\nb"})
    EXPECT_FALSE(jar.store(ctl, at("www.site.test"))) << ctl;
  EXPECT_FALSE(jar.store(std::string("c=a\0b", 5), at("www.site.test")));
  EXPECT_TRUE(jar.store("tab=a\tb; Path=/tab", at("www.site.test")));

  EXPECT_EQ(sent(jar, at("www.site.test", "/a/x")), "host=1; dom=2; sec=3");
  EXPECT_EQ(sent(jar, at("www.site.test", "/ab")), "dom=2; sec=3");            // /ab is not under /a
  EXPECT_EQ(sent(jar, at("api.site.test", "/a/x")), "dom=2");                 // host-only stays home
  EXPECT_EQ(sent(jar, at("www.site.test", "/a/x", false)), "host=1; dom=2");  // secure needs https
  EXPECT_EQ(sent(jar, at("other.test")), "");

  // Replacing keeps the position; an expiry in the past deletes.
  jar.store("host=7", at("www.site.test", "/a/c"));
  EXPECT_EQ(sent(jar, at("www.site.test", "/a/x")), "host=7; dom=2; sec=3");
  jar.store("dom=x; Domain=site.test; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT", at("www.site.test"));
  EXPECT_EQ(sent(jar, at("www.site.test", "/")), "sec=3");
  auto now = std::chrono::system_clock::now();
  jar.store("short=1; Max-Age=10", at("www.site.test"), now);
  EXPECT_EQ(sent(jar, at("x.test")), "");
  EXPECT_TRUE(jar.cookies_for(at("www.site.test"), now + 11s).size() == 1);  // only sec=3 left
}

// A site that sets new cookies on every page once grew the Cookie header of
// every request until libcurl refused to send one ("Out of memory").
TEST(CookieJar, OldestCookiesGiveWayPastTheLimits) {
  auto now = std::chrono::system_clock::now();
  CookieJar jar;
  EXPECT_FALSE(jar.store("big=" + std::string(4094, 'v'), at("site.test"), now));
  EXPECT_TRUE(jar.store("fits=" + std::string(4092, 'v'), at("site.test"), now));
  for (int i = 0; i < 200; ++i) jar.store("c" + std::to_string(i) + "=1", at("site.test"), now);
  auto kept = jar.cookies_for(at("site.test"), now);
  ASSERT_EQ(kept.size(), 180u);
  EXPECT_EQ(kept.front().first, "c20");  // the oldest went first
  EXPECT_EQ(kept.back().first, "c199");
  jar.store("other=1", at("other.test"), now);
  EXPECT_EQ(sent(jar, at("other.test")), "other=1");  // another domain has its own share

  // 3000 in all: expired ones go first, then the oldest of every domain.
  CookieJar many;
  for (int h = 0; h < 31; ++h) {
    if (h == 15) many.store("soon=1; Max-Age=5", at("h0.test"), now);
    for (int i = 0; i < 100; ++i) many.store("c" + std::to_string(i) + "=1", at(("h" + std::to_string(h) + ".test").c_str()), now + 10s);
  }
  EXPECT_EQ(many.all().size(), 3000u);
  EXPECT_EQ(many.cookies_for(at("h0.test"), now + 10s).size(), 0u);
  EXPECT_EQ(many.cookies_for(at("h1.test"), now + 10s).size(), 100u);
}

// A Max-Age that is not all digits is left out: "0x10" once read as 0 and
// deleted the cookie, "10s" as 10 s.
TEST(CookieJar, MaxAgeWithOtherCharactersIsIgnored) {
  struct Case {
    const char* raw;
    std::optional<std::chrono::seconds> lasts;  // nullopt: a session cookie
  };
  const Case cases[] = {
      {"a=1; Max-Age=0x10", std::nullopt},
      {"a=1; Max-Age=10s", std::nullopt},
      {"a=1; Max-Age= 1e3", std::nullopt},
      {"a=1; Max-Age=-", std::nullopt},
      {"a=1; Max-Age=5; Max-Age=junk", 5s},
      {"a=1; Max-Age=007", 7s},
  };
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  for (const auto& c : cases) {
    CookieJar jar;
    ASSERT_TRUE(jar.store(c.raw, at("site.test"), now)) << c.raw;
    ASSERT_EQ(jar.all().size(), 1u) << c.raw;
    if (c.lasts) {
      EXPECT_EQ(jar.all()[0].expires, now + *c.lasts) << c.raw;
    } else {
      EXPECT_FALSE(jar.all()[0].expires.has_value()) << c.raw;
    }
  }
}

// Times past what the clock holds are kept until its end, and survive the JSON form.
TEST(CookieJar, FarFutureExpiryIsKeptAndSent) {
  const char* cases[] = {
      "far=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT",
      "far=1; Expires=Sat, 12 Apr 2262 00:00:00 GMT",
      "far=1; Max-Age=99999999999",
      "far=1; Max-Age=1099511627776",
      "far=1; Max-Age=9223372036854775807",
      "far=1; Max-Age=99999999999999999999999",
      "far=1; Max-Age=99999999999; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
  };
  auto now = std::chrono::system_clock::now();
  for (const char* raw : cases) {
    CookieJar jar;
    ASSERT_TRUE(jar.store(raw, at("site.test"), now)) << raw;
    ASSERT_EQ(jar.all().size(), 1u) << raw;
    ASSERT_TRUE(jar.all()[0].expires.has_value()) << raw;
    EXPECT_GT(*jar.all()[0].expires, now + 24h * 365 * 200) << raw;
    EXPECT_EQ(sent(jar, at("site.test")), "far=1") << raw;
    auto back = CookieJar::from_json(jar.to_json());
    ASSERT_TRUE(back.has_value()) << raw;
    EXPECT_EQ(sent(*back, at("site.test")), "far=1") << raw;
  }
}

TEST(CookieJar, JsonFormRoundTrips) {
  CookieJar jar;
  jar.store("a=1; Path=/p; Expires=Wed, 01 Jan 2100 10:00:00 GMT", at("site.test", "/p/q"));
  jar.store("b=2; Domain=site.test", at("www.site.test", "/x/y"));
  std::string text = jar.to_json();
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\n  {\n    \"raw_cookie\": \"a=1; Path=/p; Expires=Wed, 01 Jan 2100 10:00:00 GMT\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"AtUtc\": \"2100-01-01T10:00:00Z\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Suffix\": \"site.test\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"HostOnly\": \"site.test\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"SessionEnd\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"/x\",\n      false"), std::string::npos) << text;

  auto back = CookieJar::from_json(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->to_json(), text);
  EXPECT_EQ(sent(*back, at("www.site.test", "/x/z")), "b=2");
  EXPECT_EQ(sent(*back, at("site.test", "/p/z")), "a=1");
  EXPECT_EQ(sent(*back, at("site.test", "/x")), "b=2");

  // A stored time with a fraction and an offset reads the same in any locale.
  const char* stored =
      R"([{"raw_cookie":"c=3","path":["/",true],"domain":{"HostOnly":"site.test"},)"
      R"("expires":{"AtUtc":"2100-01-01T12:00:00.5+02:00"}}])";
  for (const char* name : {"C", "de_DE.UTF-8"}) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, name)) continue;
    auto read = CookieJar::from_json(stored);
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_TRUE(read.has_value()) << name;
    ASSERT_EQ(read->all().size(), 1u);
    EXPECT_NE(read->to_json().find("\"AtUtc\": \"2100-01-01T10:00:00Z\""), std::string::npos) << name;
  }

  EXPECT_FALSE(CookieJar::from_json("{not json").has_value());
  EXPECT_FALSE(CookieJar::from_json(R"([{"raw_cookie":"a=1","path":["/",true],"domain":"Bogus","expires":"SessionEnd"}])"));
  EXPECT_TRUE(CookieJar::from_json(R"([{"raw_cookie":"a=1","path":["/",true],"domain":"NotPresent","expires":"SessionEnd"}])"));
}

}  // namespace
}  // namespace brinvalk::fetch
