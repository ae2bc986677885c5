// Link-local addresses: the decision on a numeric address, and the socket
// hook that applies it to every connection. The test's own socket opener
// refuses anything but loopback, so nothing leaves the machine even if the
// guard let an address through.
#include "brinvalk/fetch/address_guard.hpp"

#include <sys/socket.h>

#include <gtest/gtest.h>
#include <mutex>

#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/fetch/url.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using testkit::HttpServer;
using testkit::Response;

TEST(AddressGuard, LinkLocalRanges) {
  const std::pair<const char*, bool> cases[] = {
      {"169.254.169.254", true}, {"169.254.0.0", true},     {"169.254.255.255", true}, {"169.253.255.255", false},
      {"169.255.0.0", false},    {"127.0.0.1", false},      {"10.0.0.1", false},       {"fe80::1", true},
      {"fe80::1%eth0", true},    {"[fe80::1]", true},       {"febf:ffff::1", true},    {"fec0::1", false},
      {"fe7f::1", false},        {"::1", false},            {"::ffff:169.254.169.254", true},
      {"::ffff:127.0.0.1", false}, {"169.254.1", false},    {"", false},               {"meta.test", false},
  };
  for (auto [address, link_local] : cases) EXPECT_EQ(is_link_local(address), link_local) << address;
}

// Records every address a connection is opened to; opens only loopback ones.
struct LoopbackOnly {
  std::mutex mu;
  std::vector<std::string> asked;
  SocketOpener opener() {
    return [this](int family, int socktype, int protocol, const std::string& address) {
      {
        std::lock_guard lock(mu);
        asked.push_back(address);
      }
      if (address != "127.0.0.1" && address != "::1") return -1;
      return ::socket(family, socktype, protocol);
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return asked;
  }
};

NameLookup names() {
  return [](const std::string& host) -> std::vector<std::string> {
    if (host == "meta.test") return {"169.254.169.254"};
    if (host == "v6.test") return {"fe80::a9fe:a9fe"};
    if (host == "mixed.test") return {"169.254.1.1", "127.0.0.1"};
    return {};
  };
}

// A long list is parsed once for each run of URLs with one origin text; the
// hosts are those every URL gives when parsed alone, however the texts are
// written.
TEST(AddressGuard, StartHostsOfAListAreThoseOfEachUrl) {
  core::CrawlConfig config;
  config.start_urls = {"http:///a.test/x",   "http:///b.test/y",        "https://A.test:8080/p", "https://a.test:8080?q",
                       "http://u://p@c.test/", "http:/d.test/x://y",     "HTTP://E.test",         "http://f.test\\x",
                       "http://f.test\\y",  "  http://g.test/  ",      "http://g.test/2",       "not a url",
                       "http://[::1]:8/",     "http://h.test#f",         "http://h.test?x"};
  std::unordered_set<std::string> expected;
  for (const auto& s : config.start_urls)
    if (auto u = parse_url(core::trim_unicode_ws(s)); u && !u->host.empty()) expected.insert(core::ascii_lowercase(u->host));
  EXPECT_EQ(start_hosts(config), expected);
  EXPECT_EQ(expected.size(), 9u);  // a, b, u, d, e, f, g, [::1] and h
}

TEST(AddressGuard, NoConnectionOpensToALinkLocalAddress) {
  HttpServer server;
  const std::string port = std::to_string(server.port());
  server.route("/", Response::text("home"));
  server.route("/go", Response::redirect(302, "http://meta.test:" + port + "/latest/meta-data/"));
  LoopbackOnly sockets;
  auto cfg = test::test_config();
  cfg.start_urls = {server.url("/")};
  auto client = test::make_client(cfg, server, nullptr, names(), sockets.opener());

  for (const std::string& url : std::vector<std::string>{"http://meta.test:" + port + "/latest/meta-data/", std::string("http://169.254.169.254/"),
                                "http://v6.test:" + port + "/", "http://[fe80::1]:" + port + "/",
                                "http://[::ffff:169.254.169.254]:" + port + "/", server.url("/go")}) {
    auto r = fetch_with_retries(*client, url);
    EXPECT_EQ(r.status, 0) << url;
    ASSERT_TRUE(r.error) << url;
    EXPECT_EQ(r.error->first, core::FetchErrorKind::Other) << url;
    EXPECT_TRUE(r.error->second.starts_with("blocked: ")) << url << ": " << r.error->second;
    EXPECT_NE(r.error->second.find(" is a link-local address"), std::string::npos) << r.error->second;
  }
  // A name with a loopback address beside the link-local one is reached there.
  EXPECT_EQ(fetch_with_retries(*client, "http://mixed.test:" + port + "/").status, 200);
  for (const auto& address : sockets.seen()) EXPECT_FALSE(is_link_local(address)) << address;
  EXPECT_FALSE(sockets.seen().empty());
}

TEST(AddressGuard, ACrawlThatStartsAtALinkLocalHostMayConnectThere) {
  HttpServer server;
  const std::string start = "http://meta.test:" + std::to_string(server.port()) + "/";
  LoopbackOnly sockets;
  auto cfg = test::test_config();
  cfg.start_urls = {start};
  cfg.retries_5xx = 0;
  auto client = test::make_client(cfg, server, nullptr, names(), sockets.opener());
  auto r = fetch_with_retries(*client, start);
  // The guard let it through; the test's opener refused the connection.
  EXPECT_EQ(sockets.seen(), std::vector<std::string>{"169.254.169.254"});
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.error->second.starts_with("blocked: ")) << r.error->second;
  // Another link-local host is still refused.
  auto other = fetch_with_retries(*client, "http://169.254.1.1/");
  ASSERT_TRUE(other.error);
  EXPECT_TRUE(other.error->second.starts_with("blocked: 169.254.1.1 ")) << other.error->second;
  EXPECT_EQ(sockets.seen().size(), 1u);
}

}  // namespace
}  // namespace brinvalk::fetch
