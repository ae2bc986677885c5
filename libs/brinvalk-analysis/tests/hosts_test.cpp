/*
 * Checks the host helpers used by the link rules: taking host and port out of a URL string,
 * telling local hosts from remote ones, and deciding whether a link stays on the page's host. The
 * string shortcut runs against the full URL parser over a product of schemes, hosts and tails, so
 * the parser is the reference and no expected values are listed.
 */
#include <gtest/gtest.h>

#include <random>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "support.hpp"

namespace brinvalk::analysis::rules {
namespace {

// What the URL parser says, for comparison with the shortcut for plain hosts.
std::optional<std::string> parsed_host_with_port(std::string_view url) {
  auto u = core::Url::parse(url);
  if (!u || !u->has_host() || u->hostname().empty()) return std::nullopt;
  std::string h = core::ascii_lowercase(u->hostname());
  // Under the WHATWG rules a scheme's default port parses as no port: ":80" vanishes after http
  // but stays after https.
  if (u->port()) h += ":" + std::to_string(*u->port());
  return h;
}

TEST(Hosts, HostWithPortAgreesWithTheUrlParser) {
  const std::vector<std::string> schemes = {"http://", "https://", "HTTP://", "ftp://", "mailto:", "", " http://"};
  const std::vector<std::string> hosts = {
      "example.com", "www.example.com", "a.b-c.d", "xn--nxasmq6b.com", "xn--a.com", "1.2.3.4", "0x7f.1",
      "a.123", "a..b", ".a", "a.", "-a.com", "a-.com", "a--b.com", "EXAMPLE.com", "exa_mple.com", "[::1]",
      "user:pw@example.com", "example.com\t", "0", "a.0x", "a.09", std::string(64, 'a') + ".com", "b\xC3\xBC.de",
      "127.0.0.1", "0.0.0.0", "255.255.255.255", "256.0.0.1", "1.2.3.256", "01.2.3.4", "1.2.3.04", "1.2.3",
      "1.2.3.4.5", "1.2.3.4.", "1..3.4", "1.2.3.-4", "1.2.3.4a", "1234.0.0.1"};
  const std::vector<std::string> tails = {"", "/", "/p?q#f", ":", ":80", ":443/x", ":8080", ":080/", ":65535",
                                          ":65536", ":123456", ":8a", "?x", "#x", "\\x", "@x"};
  for (const auto& s : schemes)
    for (const auto& h : hosts)
      for (const auto& t : tails) {
        // The tail joins the host directly, so "@x" turns the host before it into user info and
        // makes x the host.
        const std::string url = s + h + t;
        EXPECT_EQ(host_with_port(url), parsed_host_with_port(url)) << url;
      }
}

TEST(Hosts, UrlHostAndLocalHosts) {
  EXPECT_EQ(url_host("https://Example.COM:8080/x"), "example.com");
  EXPECT_EQ(url_host("mailto:a@b.c"), std::nullopt);
  EXPECT_EQ(url_host("not a url"), std::nullopt);
  for (const char* local : {"localhost", "127.0.0.1", "127.1.2.3", "0.0.0.0", "[::1]", "app.localhost"})
    EXPECT_TRUE(is_local_host(local)) << local;
  for (const char* remote : {"example.com", "localhost.example.com", "10.0.0.1", "[::2]"})
    EXPECT_FALSE(is_local_host(remote)) << remote;
}

TEST(Hosts, SameHostLinks) {
  core::CrawlConfig config;
  const auto page = testing::html_page("https://shop.example/");
  RuleContext ctx(page, config);
  auto same = [&](const char* to) { return is_same_host_link(ctx, testing::link(to)); };
  EXPECT_TRUE(same("https://www.shop.example:443/a"));
  EXPECT_TRUE(same("http://SHOP.example/"));
  EXPECT_FALSE(same("https://shop.example:8080/"));
  EXPECT_FALSE(same("https://blog.shop.example/"));
  EXPECT_FALSE(same("mailto:x@shop.example"));
  // ctx already exists and has to see this change, so it must refer to config, which has to
  // outlive it.
  config.crawl_subdomains = true;
  EXPECT_TRUE(same("https://blog.shop.example/"));
  // A subdomain must end at a dot: "notshop.example" merely shares the suffix.
  EXPECT_FALSE(same("https://notshop.example/"));

  const auto sub_page = testing::html_page("https://blog.shop.example/");
  RuleContext sub(sub_page, config);
  EXPECT_TRUE(is_same_host_link(sub, testing::link("https://shop.example/")));

  const auto ipv6 = testing::html_page("http://[::1]:8080/");
  RuleContext v6(ipv6, config);
  EXPECT_TRUE(is_same_host_link(v6, testing::link("http://[::1]:8080/x")));
  EXPECT_FALSE(is_same_host_link(v6, testing::link("http://[::1]/x")));
}

TEST(Hosts, HttpLinks) {
  EXPECT_TRUE(is_http_link(testing::link(" \u00A0HTTPS://a")));
  EXPECT_FALSE(is_http_link(testing::link("tel:+1")));
  // A scheme-relative link has no scheme of its own to match.
  EXPECT_FALSE(is_http_link(testing::link("//a.example/")));
}

}  // namespace
}  // namespace brinvalk::analysis::rules
