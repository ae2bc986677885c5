/*
 * Runs page and robots.txt fetches end to end against local HTTP servers and compares the stored
 * result with what the server logged. Tests set up routes, build a client from a crawl
 * configuration and fetch through it. A client carries state from one fetch to the next:
 * connections, cookies, remembered logins, looked-up names and the spacing of each host. Tests
 * that need a clean start therefore build another client. Where pauses matter, a ManualClock
 * records them instead of spending them, while network timeouts still run in real time.
 */
#include "brinvalk/fetch/fetch.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/disposition.hpp"
#include "brinvalk/fetch/robots_cache.hpp"
#include "brinvalk/fetch/transfer_cancel.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using namespace std::chrono_literals;
using core::FetchErrorKind;
using testkit::Encoding;
using testkit::HttpServer;
using testkit::Response;

// Only the word before the first semicolon counts, compared without case and without the white
// space around it. A longer word such as "attachments" does not match, nor does a parameter whose
// value is "attachment".
TEST(Disposition, OnlyTheAttachmentTypeIsADownload) {
  for (std::string_view v : {"attachment", "Attachment; filename=\"r.html\"", " ATTACHMENT ;filename*=UTF-8''r"})
    EXPECT_TRUE(is_attachment(v)) << v;
  for (std::string_view v : {"inline", "inline; filename=attachment", "attachments", "", "form-data; name=attachment"})
    EXPECT_FALSE(is_attachment(v)) << v;
}
using test::ManualClock;

std::string error_text(const core::FetchResult& r) { return r.error ? r.error->second : "<none>"; }

TEST(Fetch, SendsExactlyTheConfiguredHeaders) {
  HttpServer server;
  server.route("/", Response::text("hi"));
  auto cfg = test::test_config();
  // libcurl takes a custom "Name:" with nothing after it as an order to drop that header, so a
  // configured empty value needs its own form to reach the server.
  cfg.headers = {{"X-Custom", "yes"}, {"X-Empty", ""}};
  auto client = test::make_client(cfg, server);
  auto r = fetch_with_retries(*client, server.url("/"));
  ASSERT_EQ(r.status, 200) << error_text(r);
  auto req = server.requests().at(0);
  EXPECT_EQ(req.header("User-Agent"), "BrinvalkTest/1.0");
  EXPECT_EQ(req.header("Accept"), "*/*");
  EXPECT_EQ(req.header("Accept-Encoding"), "gzip, br, deflate");
  EXPECT_EQ(req.header("X-Custom"), "yes");
  EXPECT_EQ(req.header("X-Empty"), "");
  // The full set of names is compared, so a header that libcurl adds on its own would fail the
  // test. The list is sorted because the order on the wire is not the point here.
  std::vector<std::string> names;
  for (auto n : req.header_names()) names.push_back(core::ascii_lowercase(n));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"accept", "accept-encoding", "host", "user-agent", "x-custom", "x-empty"}));

  // In the stored record the order does count: Host first, then the client's default headers in
  // lower case, then Accept-Encoding.
  core::HeaderList recorded{{"Host", "127.0.0.1:" + std::to_string(server.port())},
                            {"user-agent", "BrinvalkTest/1.0"},
                            {"accept", "*/*"},
                            {"x-custom", "yes"},
                            {"x-empty", ""},
                            {"Accept-Encoding", "gzip, br, deflate"}};
  EXPECT_EQ(r.request_headers, recorded);
  EXPECT_EQ(r.status_text, "OK");
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_EQ(r.final_url, server.url("/"));
}

TEST(Fetch, ProxyOnlyWhenConfigured) {
  HttpServer server;
  // The reply repeats the request target. A direct request names only the path, "/p", while a
  // request to a proxy names the whole URL, so the body tells which way it went.
  server.fallback([](const testkit::Request& r) { return Response::text(r.target); });
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(server.port()) + "/").c_str(), 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9/", 1);
  auto cfg = test::test_config();
  // A proxy made only of spaces counts as no proxy.
  cfg.proxy = "   ";
  auto direct = test::make_client(cfg, server);
  EXPECT_EQ(fetch_with_retries(*direct, server.url("/p")).body, "/p");  // the environment is ignored
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");

  // Spaces around the address are dropped before it is used.
  cfg.proxy = " " + server.origin() + " ";
  auto proxied = test::make_client(cfg, server);
  ::setenv("no_proxy", "example.invalid", 1);  // the configured proxy serves every host
  auto r = fetch_with_retries(*proxied, "http://example.invalid/q");
  ::unsetenv("no_proxy");
  EXPECT_EQ(r.status, 200) << error_text(r);
  EXPECT_EQ(r.body, "http://example.invalid/q");  // absolute form: it went through the proxy

  // The proxy's 407 is no answer of the site; without a proxy a 407 is a status like any other.
  server.route("http://example.invalid/locked", Response::text("log in to the proxy", 407));
  server.route("/locked", Response::text("site", 407));
  auto refused = fetch_with_retries(*proxied, "http://example.invalid/locked");
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(error_text(refused), "the proxy refused the request: 407 Proxy Authentication Required");
  // A proxy that is down is named as such.
  testkit::ClosedPorts closed(1);
  cfg.proxy = "http://127.0.0.1:" + std::to_string(closed.ports[0]);
  auto down = fetch_with_retries(*test::make_client(cfg, server), "http://example.invalid/q");
  ASSERT_TRUE(down.error);
  EXPECT_EQ(down.error->first, core::FetchErrorKind::ConnectionRefused);
  EXPECT_TRUE(down.error->second.starts_with("cannot connect to the proxy: ")) << down.error->second;
  cfg.proxy.reset();
  EXPECT_EQ(fetch_with_retries(*test::make_client(cfg, server), server.url("/locked")).status, 407);
}

TEST(Fetch, ResponseHeadersGroupedAndBodiesDecoded) {
  HttpServer server;
  std::string page(3000, 'p');
  for (auto [path, enc, chunked] : {std::tuple{"/gz", Encoding::Gzip, true}, std::tuple{"/br", Encoding::Brotli, false},
                                    std::tuple{"/df", Encoding::Deflate, false}}) {
    // 299 has no standard reason phrase; the result must leave status_text empty and not make one
    // up.
    Response r = Response::text(page, 299);
    r.encoding = enc;
    r.chunked = chunked;
    r.with_header("Set-Cookie", "a=1").with_header("X-Mid", "m").with_header("Set-Cookie", "b=2");
    server.route(path, r);
  }
  auto client = test::make_client(test::test_config(), server);
  for (const char* path : {"/gz", "/br", "/df"}) {
    auto r = fetch_with_retries(*client, server.url(path));
    EXPECT_EQ(r.body, page) << path;
    // The size counts the decoded body, 3000 bytes, and not the compressed bytes that crossed the
    // network.
    EXPECT_EQ(r.size_bytes, page.size());
    EXPECT_EQ(r.status, 299);
    EXPECT_EQ(r.status_text, "");
    EXPECT_EQ(r.cookies, (std::vector<std::string>{"a=1", "b=2"}));
    auto first = std::find_if(r.headers.begin(), r.headers.end(), [](auto& h) { return h.first == "set-cookie"; });
    ASSERT_NE(first, r.headers.end());
    EXPECT_EQ((first + 1)->first, "set-cookie");  // adjacent although X-Mid stood between
  }
}

// Raw Latin-1 bytes in a header's name or value arrive as UTF-8 text (the
// stored record and every export read it as such); two names that differ
// only there still group as one.
TEST(Fetch, HeaderNamesAndValuesAreUtf8Text) {
  HttpServer server;
  server.route("/latin", Response::text("x")
                             .with_header("X-Caf\xe9", "caf\xe9")
                             .with_header("X-Mid", "m")
                             .with_header("X-Caf\xff", "v\xff")
                             .with_header("Set-Cookie", "n=caf\xe9"));
  auto client = test::make_client(test::test_config(), server);
  auto r = fetch_with_retries(*client, server.url("/latin"));
  ASSERT_EQ(r.status, 200);
  // U+FFFD, the replacement character, in UTF-8. Neither 0xE9 nor 0xFF is valid UTF-8 where it
  // stands here, so both turn into it, and two header names that differ on the wire become equal
  // in the record.
  const std::string bad = "\xEF\xBF\xBD";
  core::HeaderList wanted;
  for (const auto& [n, v] : r.headers) {
    EXPECT_TRUE(core::is_valid_utf8(n)) << n;
    EXPECT_TRUE(core::is_valid_utf8(v)) << v;
    if (n.starts_with("x-caf")) wanted.emplace_back(n, v);
  }
  EXPECT_EQ(wanted, (core::HeaderList{{"x-caf" + bad, "caf" + bad}, {"x-caf" + bad, "v" + bad}}));
  EXPECT_EQ(r.cookies, (std::vector<std::string>{"n=caf" + bad}));

  // A Location in ISO-8859-1 is followed to the bytes it names, as browsers
  // send them; in UTF-8 it is taken as it stands.
  server.route("/moved", Response::redirect(302, "/caf\xe9?q=\xfc"));
  server.route("/caf%E9", Response::text("here"));
  auto moved = fetch_with_retries(*client, server.url("/moved"));
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.final_url, server.url("/caf%E9?q=%FC"));
  ASSERT_EQ(moved.redirect_chain.size(), 1u);
  // The hop records the escaped form: 0xE9 becomes %E9 and 0xFC becomes %FC. A replacement
  // character here would have lost which bytes the server named.
  EXPECT_EQ(moved.redirect_chain[0].location, "/caf%E9?q=%FC");
  EXPECT_EQ(server.requests().back().target, "/caf%E9?q=%FC");
  server.route("/linked", Response::text("x").with_header("Link", "</caf\xe9>; rel=\"canonical\""));
  auto linked = fetch_with_retries(*client, server.url("/linked"));
  // Link values hold URLs too, so they are escaped like Location and do not get the replacement
  // character that other headers get.
  EXPECT_EQ(find_header(linked.headers, "link"), "</caf%E9>; rel=\"canonical\"");
  server.route("/moved8", Response::redirect(302, "/caf\xc3\xa9"));
  EXPECT_EQ(fetch_with_retries(*client, server.url("/moved8")).redirect_chain.at(0).location, "/caf\xc3\xa9");
}

// A coding libcurl does not know is passed on as sent, as browsers do; a body
// that does not decode under a known one stays a failed transfer.
TEST(Fetch, UnknownContentCodingsAreTakenAsSent) {
  HttpServer server;
  const std::string page = "<title>Caf\xC3\xA9</title>";
  // The last entry is a list, which is unknown as a whole as soon as one of its codings is.
  const std::vector<std::string> codings = {"utf-8", "binary", "x-foo, identity"};
  for (std::size_t i = 0; i < codings.size(); ++i) {
    Response r = Response::html(page);
    r.with_header("Content-Encoding", codings[i]);
    server.route("/c" + std::to_string(i), r);
  }
  // The body is plain text under a gzip label: a coding that is known but does not decode, so it
  // must end as an error and not be handed over raw.
  Response lying = Response::html(page);
  lying.with_header("Content-Encoding", "gzip");
  server.route("/lying", lying);
  auto client = test::make_client(test::test_config(), server);
  for (std::size_t i = 0; i < codings.size(); ++i) {
    auto r = fetch_with_retries(*client, server.url("/c" + std::to_string(i)));
    EXPECT_EQ(r.status, 200) << codings[i];
    EXPECT_EQ(r.body, page) << codings[i];
    EXPECT_EQ(r.size_bytes, page.size()) << codings[i];
    EXPECT_FALSE(r.error) << codings[i] << ": " << error_text(r);
  }
  auto lied = fetch_with_retries(*client, server.url("/lying"));
  EXPECT_EQ(lied.status, 0);
  EXPECT_TRUE(lied.error);

  // Asking again for the body as sent is a request like any: it waits its
  // turn at the rate limit.
  auto cfg = test::test_config();
  cfg.max_rps = 1.0;
  auto clock = std::make_shared<ManualClock>();
  auto limited = test::make_client(cfg, server, clock);
  // The loop above already asked for this path through another client, so only the difference
  // counts.
  const std::size_t before = server.request_count("/c0");
  EXPECT_EQ(fetch_with_retries(*limited, server.url("/c0")).body, page);
  // One call makes two requests: the first ends at the unknown coding, the second asks for the
  // body as sent.
  EXPECT_EQ(server.request_count("/c0") - before, 2u);
  // At one request per second the first goes out at once and the second waits a full second.
  EXPECT_EQ(clock->sleeps(), (std::vector<Duration>{1s}));

  // A crawl stopped while that request waits for its turn does not wait it out.
  std::atomic<bool> dropped{false};
  auto dropping = std::make_shared<test::DroppingClock>(dropped);
  // One request in 100 s: without the drop, the second request would hold the fetch for that long.
  cfg.max_rps = 0.01;
  auto slow = test::make_client(cfg, server, dropping);
  const TimePoint start = dropping->now();
  TransferCancelScope scope(&dropped);
  EXPECT_EQ(fetch_with_retries(*slow, server.url("/c0")).status, 0);
  EXPECT_LT(dropping->now() - start, 1s) << "waited out the rate limit";
}

TEST(Fetch, BodyLimits) {
  HttpServer server;
  std::string big(1000, 'b');
  server.route("/plain", Response::text(big));
  Response chunked = Response::text(big);
  chunked.chunked = true;
  chunked.chunk_size = 64;
  server.route("/chunked", chunked);
  Response gz = Response::text(big);
  gz.encoding = Encoding::Gzip;
  server.route("/gzip", gz);
  auto cfg = test::test_config();
  cfg.max_page_bytes = 100;
  auto client = test::make_client(cfg, server);

  // The announced length alone is over the limit, so the body is not kept at all, and size_bytes
  // reports the announced 1000 bytes.
  auto plain = fetch_with_retries(*client, server.url("/plain"));
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "");
  EXPECT_EQ(plain.size_bytes, 1000u);
  ASSERT_TRUE(plain.error);
  EXPECT_EQ(plain.error->first, FetchErrorKind::TooLarge);
  EXPECT_EQ(plain.error->second, "content-length 1000 exceeds limit 100");

  // Neither form can be judged by an announced length, so the body is read and cut at the limit. A
  // thousand equal letters compress to far less than 100 bytes, so the gzip case also shows that
  // the limit applies to decoded bytes.
  for (const char* path : {"/chunked", "/gzip"}) {
    auto r = fetch_with_retries(*client, server.url(path));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, big.substr(0, 100)) << path;
    EXPECT_EQ(r.size_bytes, 100u);
    EXPECT_EQ(error_text(r), "body exceeds limit of 100 bytes") << path;
  }
  // Bodiless statuses are not refused for the length they announce.
  for (int status : {204, 304}) {
    Response none = Response::text("", status);
    // A 304 may state the length the full page would have. 1000 is over the limit of 100, but no
    // body follows, so it must not count as too large.
    none.announced_length = 1000;
    server.route("/none" + std::to_string(status), none);
    auto r = fetch_with_retries(*client, server.url("/none" + std::to_string(status)));
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.size_bytes, 0u) << status;
    EXPECT_FALSE(r.error) << status << ": " << error_text(r);
  }
  // A chunked body is read whatever Content-Length it also claims.
  Response small_chunked = Response::text("<title>small</title>");
  small_chunked.chunked = true;
  // Chunked framing decides where the body ends. The claimed length is far over the limit while
  // the real body has 20 bytes, so judging by the header would refuse a small page.
  server.route("/chunked-claims", std::move(small_chunked).with_header("Content-Length", "99999999999"));
  auto claims = fetch_with_retries(*client, server.url("/chunked-claims"));
  EXPECT_EQ(claims.body, "<title>small</title>");
  EXPECT_FALSE(claims.error) << error_text(claims);

  // Zero switches the limit off; it does not mean an empty body.
  cfg.max_page_bytes = 0;
  auto unlimited = test::make_client(cfg, server);
  EXPECT_EQ(fetch_with_retries(*unlimited, server.url("/plain")).body, big);
}

// Past 1 MiB a body takes its room at once: what is kept is still exactly
// the body up to the limit.
TEST(Fetch, MultiMegabyteBodiesUpToTheLimit) {
  HttpServer server;
  std::string big;
  // Counting numbers make nearly every stretch of the text different, so a piece that is lost,
  // doubled or out of place shows up in the comparison.
  for (int i = 0; big.size() < (std::size_t{3} << 20); ++i) big += std::to_string(i) + ' ';
  Response chunked = Response::text(big);
  chunked.chunked = true;
  chunked.chunk_size = 60000;
  server.route("/chunked", chunked);
  auto cfg = test::test_config();
  // The extra 5 bytes put the cut inside one of the 60000-byte chunks, so part of a chunk has to
  // be kept.
  const std::size_t limit = (std::size_t{2} << 20) + 5;
  for (std::uint64_t max : {std::uint64_t{limit}, std::uint64_t{64} << 20}) {
    cfg.max_page_bytes = max;
    auto client = test::make_client(cfg, server);
    auto r = fetch_with_retries(*client, server.url("/chunked"));
    const std::size_t kept = std::min<std::size_t>(max, big.size());
    EXPECT_EQ(r.body.size(), kept) << max;
    // Compared as a plain truth value, so that a failure does not print megabytes of text.
    EXPECT_TRUE(r.body == big.substr(0, kept)) << max;
    EXPECT_EQ(r.size_bytes, kept) << max;
    EXPECT_EQ(r.error.has_value(), max < big.size()) << max;
  }
}

TEST(Fetch, Redirects) {
  HttpServer server;
  // The target is relative and has a fragment. It resolves against /rel to /next?x=1; the fragment
  // is kept in the recorded hop but not in final_url.
  Response rel_redirect = Response::redirect(301, "next?x=1#frag").with_header("Set-Cookie", "one=1");
  rel_redirect.body = "<a href=next>moved</a>";
  server.route("/rel", rel_redirect);
  Response slow_next = Response::text("there").with_header("Set-Cookie", "two=2");
  // A known delay on the second answer lets the test see that response_ms covers the whole chain
  // and first_response only the redirect.
  slow_next.delay = 300ms;
  server.route("/next", slow_next);
  server.route("/a", Response::redirect(302, "/b"));
  server.route("/b", Response::redirect(302, "/c"));
  server.route("/c", Response::redirect(302, "/d"));
  server.route("/d", Response::text("end"));
  server.route("/loop", Response::redirect(307, "/loop2"));
  // The fragment is no part of what is requested, so "/loop#again" is the same place as "/loop"
  // and closes the circle.
  server.route("/loop2", Response::redirect(308, "/loop#again"));
  server.route("/ftp", Response::redirect(301, "ftp://files.test/x"));
  server.route("/bare302", Response::text("no location", 302));

  auto cfg = test::test_config();
  auto client = test::make_client(cfg, server);
  auto rel = fetch_with_retries(*client, server.url("/rel"));
  EXPECT_EQ(rel.status, 200) << error_text(rel);
  ASSERT_EQ(rel.redirect_chain.size(), 1u);
  EXPECT_EQ(rel.redirect_chain[0], (core::RedirectHop{server.url("/rel"), 301, "next?x=1#frag"}));
  EXPECT_EQ(rel.final_url, server.url("/next?x=1"));
  EXPECT_EQ(rel.cookies, (std::vector<std::string>{"one=1", "two=2"}));
  EXPECT_EQ(rel.body, "there");
  // What the redirect itself set and took, apart from its target's.
  ASSERT_TRUE(rel.first_response);
  EXPECT_EQ(rel.first_response->cookies, 1u);
  EXPECT_EQ(rel.first_response->size_bytes, 22u);
  EXPECT_GE(rel.response_ms, rel.first_response->response_ms + 300);

  auto loop = fetch_with_retries(*client, server.url("/loop"));
  EXPECT_EQ(error_text(loop), "redirect loop detected at " + server.url("/loop"));
  // Both hops are recorded, /loop to /loop2 and /loop2 back to /loop. The loop is found before
  // /loop is requested a second time.
  EXPECT_EQ(loop.redirect_chain.size(), 2u);
  EXPECT_EQ(error_text(fetch_with_retries(*client, server.url("/ftp"))), "redirect to unsupported scheme ftp");
  // A redirect status without a Location leads nowhere, so it is the final answer and no error.
  auto bare = fetch_with_retries(*client, server.url("/bare302"));
  EXPECT_EQ(bare.status, 302);
  EXPECT_FALSE(bare.error);
  EXPECT_TRUE(bare.redirect_chain.empty());

  cfg.max_redirects = 2;
  auto two = test::make_client(cfg, server);
  auto r = fetch_with_retries(*two, server.url("/a"));
  EXPECT_EQ(error_text(r), "too many redirects (limit 2)");
  // The limit counts hops followed, while the chain also records the one refused: /a to /b and /b
  // to /c are followed, /c to /d is only written down. Hence three entries, and no request for /d.
  EXPECT_EQ(r.redirect_chain.size(), 3u);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(server.request_count("/d"), 0u);

  cfg.max_redirects = 0;
  auto zero = test::make_client(cfg, server);
  r = fetch_with_retries(*zero, server.url("/a"));
  EXPECT_EQ(error_text(r), "too many redirects (limit 0)");
  // With a limit of 0 the first redirect is already one too many, yet its hop is still recorded.
  EXPECT_EQ(r.redirect_chain.size(), 1u);
  EXPECT_EQ(server.request_count("/b"), 1u);  // only the first client went there
}

// Locations a hostile or broken server writes: each ends the chain with its
// own words, the hop recorded, or is followed as a browser would.
TEST(Fetch, HostileRedirectLocations) {
  HttpServer server;
  // Both spellings are routed, so the page is found either way and final_url alone shows that the
  // spaces were escaped.
  server.route("/dest with space", Response::text("spaced"));
  server.route("/dest%20with%20space", Response::text("spaced"));
  struct Case {
    std::string location;
    std::string error;  // empty: followed to a 200
  };
  // The first entry must stay first: its expected message names /r0, the route made from its
  // index.
  const std::vector<Case> cases = {
      {"", "redirect loop detected at " + server.url("/r0")},  // an empty reference names the URL itself
      {"http://127.0.0.1:99999/", "invalid redirect location http://127.0.0.1:99999/: "},
      {"http://[::1/", "invalid redirect location http://[::1/: "},
      {"javascript:alert(1)", "redirect to unsupported scheme javascript"},
      {"data:text/html,<b>x</b>", "redirect to unsupported scheme data"},
      {"mailto:a@b.test", "redirect to unsupported scheme mailto"},
      {"/dest with space", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    server.route("/r" + std::to_string(i), Response::redirect(302, cases[i].location));
  auto client = test::make_client(test::test_config(), server);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto r = fetch_with_retries(*client, server.url("/r" + std::to_string(i)));
    ASSERT_FALSE(r.redirect_chain.empty()) << c.location;
    // The hop keeps the Location as the server wrote it, even when it is refused.
    EXPECT_EQ(r.redirect_chain[0].location, c.location);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200) << c.location << ": " << error_text(r);
      EXPECT_EQ(r.final_url, server.url("/dest%20with%20space"));
      continue;
    }
    EXPECT_EQ(r.status, 302) << c.location;
    ASSERT_TRUE(r.error) << c.location;
    EXPECT_EQ(r.error->first, FetchErrorKind::Other) << c.location;
    // For a location that cannot be parsed, the parser's own reason follows the colon, so only the
    // beginning is compared.
    EXPECT_TRUE(r.error->second.starts_with(c.error)) << c.location << ": " << r.error->second;
  }
}

TEST(Fetch, InputErrors) {
  HttpServer server;
  auto client = test::make_client(test::test_config(), server);
  auto bad = fetch_with_retries(*client, "not a url");
  EXPECT_TRUE(error_text(bad).starts_with("invalid url: ")) << error_text(bad);
  // Text that does not parse is kept as it was given, so the record still shows what was asked
  // for.
  EXPECT_EQ(bad.final_url, "not a url");
  EXPECT_EQ(error_text(fetch_with_retries(*client, "ftp://x.test/")), "unsupported url scheme ftp");
}

TEST(Fetch, ServerErrorRetriesAreSpaced) {
  HttpServer server;
  server.route("/500", Response::text("down", 500));
  server.route("/503date", Response::text("down", 503).with_header("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"));
  auto clock = std::make_shared<ManualClock>();
  auto cfg = test::test_config();
  cfg.retries_5xx = 2;
  auto client = test::make_client(cfg, server, clock);
  auto r = fetch_with_retries(*client, server.url("/500"));
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(server.request_count("/500"), 3u);
  // Two retries make three requests, and the pause doubles from 250 ms.
  EXPECT_EQ(clock->sleeps(), (std::vector<Duration>{250ms, 500ms}));

  // A Retry-After date is no throttling: plain server-error retries, host untouched.
  fetch_with_retries(*client, server.url("/503date"));
  EXPECT_EQ(server.request_count("/503date"), 3u);
  // A date in Retry-After must not count against the host; only the retries of this one page are
  // spaced.
  EXPECT_EQ(client->hosts.state(host_key("http", "127.0.0.1", server.port()))->failures, 0u);

  cfg.retries_5xx = 0;
  auto none = test::make_client(cfg, server, clock);
  fetch_with_retries(*none, server.url("/503date"));
  // The count goes from 3 to 4: with no retries configured, the failing page is asked for just
  // once.
  EXPECT_EQ(server.request_count("/503date"), 4u);
}

TEST(Fetch, ThrottlingBacksOffAndRetryAfterIsCapped) {
  HttpServer server;
  server.route("/busy", Response::text("slow down", 429));
  server.route_sequence("/later", {Response::text("wait", 429).with_header("Retry-After", "120"), Response::text("ok")});
  server.route_sequence("/two", {Response::text("wait", 503).with_header("Retry-After", "2"), Response::text("ok")});
  auto clock = std::make_shared<ManualClock>();
  auto client = test::make_client(test::test_config(), server, clock);

  auto r = fetch_with_retries(*client, server.url("/busy"));
  EXPECT_EQ(r.status, 429);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(server.request_count("/busy"), 5u);
  // A throttled page is tried five times with four pauses between, each twice the one before.
  EXPECT_EQ(clock->sleeps(), (std::vector<Duration>{500ms, 1s, 2s, 4s}));
  auto st = client->hosts.state(host_key("http", "127.0.0.1", server.port()));
  EXPECT_EQ(st->failures, 5u);
  // The host's spacing grows apart from the pauses of the page: five refusals take it through 250
  // ms, 500 ms, 1 s and 2 s to 4 s.
  EXPECT_EQ(st->delay, 4s);

  // The spacing lives in the client and the recorded pauses in the clock, so both are replaced.
  // The assignment inside the call makes the clock variable name the new one for the check below.
  auto other = test::make_client(test::test_config(), server, clock = std::make_shared<ManualClock>());
  EXPECT_EQ(fetch_with_retries(*other, server.url("/later")).status, 200);
  EXPECT_EQ(fetch_with_retries(*other, server.url("/two")).status, 200);
  // 60 s capped, then the 250 ms spacing left by it, then 2 s; the good answer eased the spacing.
  EXPECT_EQ(clock->sleeps(), (std::vector<Duration>{60s, 250ms, 2s}));
}

TEST(Fetch, ErrorClasses) {
  HttpServer server;
  server.route("/stall", Response{.stall = true});
  HttpServer self_signed{testkit::TlsOptions{.self_signed = true}};
  self_signed.route("/", Response::text("x"));
  auto clock = std::make_shared<ManualClock>();
  testkit::ClosedPorts refused(1);
  auto cfg = test::test_config();
  // The stalled request spends this second in real time, as the manual clock has no say over the
  // network.
  cfg.timeout_secs = 1;
  cfg.retries_5xx = 1;
  auto client = test::make_client(cfg, server, clock);

  struct Case {
    std::string url;
    FetchErrorKind kind;
    // Only the refused connection is tried again. A name that does not resolve, a timeout and a
    // bad certificate count as final, even though one retry is configured.
    std::size_t sleeps;  // retries taken
    std::string cause = {};  // how the message ends: the system's reason, which libcurl leaves out
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(refused.ports[0]) + "/", FetchErrorKind::ConnectionRefused, 1,
       ": Connection refused"},
      {"http://nowhere.invalid/", FetchErrorKind::Dns, 0},
      {server.url("/stall"), FetchErrorKind::Timeout, 0},
      {self_signed.url("/"), FetchErrorKind::Tls, 0},
  };
  for (const auto& c : cases) {
    // The cases share one clock, whose list of pauses keeps growing, so each case looks only at
    // what it added.
    std::size_t before = clock->sleeps().size();
    auto r = fetch_with_retries(*client, c.url);
    EXPECT_EQ(r.status, 0) << c.url;
    ASSERT_TRUE(r.error) << c.url;
    EXPECT_EQ(r.error->first, c.kind) << c.url << ": " << r.error->second;
    EXPECT_EQ(clock->sleeps().size() - before, c.sleeps) << c.url;
    // Every message ends with an empty string, so this checks only the case that gives a cause.
    EXPECT_TRUE(r.error->second.ends_with(c.cause)) << r.error->second;
  }
}

// Thousands of headers are a response; a status or header line of a
// megabyte, or an informational head with no final one after it, is no
// response, and the message says which.
// Heads written loosely read as browsers read them: a status line with a
// lower-case protocol or two spaces before the code keeps its code.
TEST(Fetch, LooseHeadsReadAsBrowsersReadThem) {
  HttpServer server;
  // The server puts one space after the protocol, so the space at the end of the second entry
  // makes two on the wire.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"/lower", "http/1.1"}, {"/two-spaces", "HTTP/1.1 "}, {"/old", "HTTP/1.0"}};
  for (const auto& [path, protocol] : lines) {
    Response r = Response::html("<title>t</title>", 404);
    r.protocol = protocol;
    server.route(path, r);
  }
  server.route("/spaced-name", Response::text("moved", 302).with_header("Location ", "/there"));
  auto client = test::make_client(test::test_config(), server);
  for (const auto& [path, protocol] : lines) {
    auto r = fetch_with_retries(*client, server.url(path));
    EXPECT_EQ(r.status, 404) << protocol;
    // The reason phrase has two words of its own, so it must be read from the right place and not
    // shifted by the extra space.
    EXPECT_EQ(r.status_text, "Not Found") << protocol;
    EXPECT_FALSE(r.error) << protocol << ": " << error_text(r);
  }
  // White space before a header's colon is no part of its name.
  auto spaced = fetch_with_retries(*client, server.url("/spaced-name"));
  ASSERT_EQ(spaced.redirect_chain.size(), 1u);
  EXPECT_EQ(spaced.redirect_chain[0].location, "/there");
}

TEST(Fetch, HeadsThatAreNoResponseAreNamed) {
  HttpServer server;
  Response many = Response::html("<title>Many</title>");
  // About 36 KB of short header lines in all: many headers, but no single line near the limit.
  for (int i = 0; i < 3000; ++i) many.with_header("X-H" + std::to_string(i), "v");
  server.route("/many", many);
  server.route("/long", Response::html("<title>Long</title>").with_header("X-Long", std::string(1 << 20, 'b')));
  auto cfg = test::test_config();
  cfg.retries_5xx = 0;
  auto client = test::make_client(cfg, server, std::make_shared<ManualClock>());

  auto ok = fetch_with_retries(*client, server.url("/many"));
  EXPECT_EQ(ok.status, 200);
  // The server's own headers, such as the content type, come on top of the 3000.
  EXPECT_GE(ok.headers.size(), 3000u);

  Response long_status = Response::html("<title>Long status</title>");
  long_status.reason = std::string(1 << 20, 'r');
  server.route("/long-status", long_status);
  for (const char* path : {"/long", "/long-status"}) {
    auto r = fetch_with_retries(*client, server.url(path));
    EXPECT_EQ(r.status, 0) << path;
    ASSERT_TRUE(r.error) << path;
    EXPECT_EQ(r.error->first, FetchErrorKind::Other) << path;
    // One line of a megabyte is over the limit whether it is a header or the status line, and both
    // give the same message.
    EXPECT_EQ(r.error->second, "response head line too long (over 102400 bytes)") << path;
  }

  Response switched = Response::html("<title>Switched</title>", 101);
  // The connection closes after the 101 and its body, so no final status can follow.
  switched.close_delimited = true;
  server.route("/switch", switched);
  auto s = fetch_with_retries(*client, server.url("/switch"));
  EXPECT_EQ(s.status, 0);
  ASSERT_TRUE(s.error);
  EXPECT_EQ(s.error->first, FetchErrorKind::Other);
  EXPECT_EQ(s.error->second, "no final response (only the informational status 101)");
}

// The trailer fields after a chunked body are not part of the head: an
// X-Robots-Tag there made the page noindex, a Set-Cookie there set a cookie.
TEST(Fetch, TrailersOfAChunkedBodyAreNoHeaders) {
  HttpServer server;
  Response page = Response::html("<title>Trailers</title>");
  page.chunked = true;
  page.trailers = {{"X-Robots-Tag", "noindex"}, {"Set-Cookie", "late=1"}};
  server.route("/t", page);
  server.route("/next", Response::text("next"));
  auto client = test::make_client(test::test_config(), server);
  auto r = fetch_with_retries(*client, server.url("/t"));
  EXPECT_EQ(r.status, 200) << error_text(r);
  EXPECT_EQ(r.body, "<title>Trailers</title>");
  EXPECT_FALSE(find_header(r.headers, "x-robots-tag"));
  EXPECT_TRUE(r.cookies.empty());
  // The trailer's Set-Cookie could also have reached the jar unseen. A second request to the same
  // host would then carry the cookie.
  fetch_with_retries(*client, server.url("/next"));
  EXPECT_FALSE(server.requests().back().header("Cookie"));
}

// A body shorter than its Content-Length, a reset in the middle of the body
// and a body that stops coming: no response, whatever the status line said.
TEST(Fetch, TransfersThatFailAfterTheHeadAreNoResponse) {
  HttpServer server;
  Response cut = Response::html("<title>Half</title>" + std::string(1000, 'x'));
  // 8000 bytes are announced and 1019 sent, so the connection ends in the middle of the body.
  cut.announced_length = 8000;
  server.route("/cut", cut);
  Response reset = Response::html("<title>Reset</title>" + std::string(30000, 'r'));
  reset.reset_after = 6000;
  server.route("/reset", reset);
  Response drip = Response::html("<title>Drip</title>late");
  drip.chunked = true;
  drip.chunk_size = 4;
  // The pause of 3 s outlasts the timeout of 1 s, so the head arrives and the body does not.
  drip.body_delay = 3s;
  server.route("/drip", drip);
  auto cfg = test::test_config();
  cfg.timeout_secs = 1;
  auto client = test::make_client(cfg, server, std::make_shared<ManualClock>());
  for (const char* path : {"/cut", "/reset", "/drip"}) {
    auto r = fetch_with_retries(*client, server.url(path));
    EXPECT_EQ(r.status, 0) << path;
    ASSERT_TRUE(r.error) << path;
    // TooLarge is the kind that keeps the status and part of the body. These failures must not be
    // mistaken for it, since nothing of the response is kept.
    EXPECT_NE(r.error->first, FetchErrorKind::TooLarge) << path;
    EXPECT_EQ(r.body, "") << path;
    EXPECT_TRUE(r.headers.empty()) << path;
  }
  // The failed transfers must leave the client usable: the next request gets a working connection.
  server.route("/whole", Response::html("<title>Whole</title>"));
  EXPECT_EQ(fetch_with_retries(*client, server.url("/whole")).status, 200);
}

// Two different Content-Length values leave the body's end unknown: no
// response, not a page cut at whichever length the transfer believed. The
// same length twice, or one a chunked body overrides, is a plain response.
TEST(Fetch, ConflictingContentLengthsAreNoResponse) {
  HttpServer server;
  const std::string page = "<title>Lengths</title><p>the whole page</p>";
  // with_header adds a line beside the Content-Length the server writes itself, so the response
  // carries two values.
  server.route("/two", Response::html(page).with_header("Content-Length", "3"));
  server.route("/list", Response::html(page).with_header("Content-Length", std::to_string(page.size()) + ", 3"));
  server.route("/same", Response::html(page).with_header("Content-Length", std::to_string(page.size())));
  Response chunked = Response::html(page);
  chunked.chunked = true;
  server.route("/chunked", chunked.with_header("Content-Length", "3"));
  auto cfg = test::test_config();
  cfg.retries_5xx = 0;
  auto client = test::make_client(cfg, server, std::make_shared<ManualClock>());
  const std::string n = std::to_string(page.size());
  // The message lists the values in the order they arrived. The page has 43 bytes, so /two gives
  // "3, 43", and /list, whose first line already holds two values, gives "43, 3, 43".
  for (const auto& [path, values] : {std::pair{"/two", "3, " + n}, std::pair{"/list", n + ", 3, " + n}}) {
    auto r = fetch_with_retries(*client, server.url(path));
    EXPECT_EQ(r.status, 0) << path;
    ASSERT_TRUE(r.error) << path;
    EXPECT_EQ(r.error->first, FetchErrorKind::Other) << path;
    EXPECT_EQ(r.error->second, "conflicting Content-Length values " + values) << path;
    EXPECT_EQ(r.body, "") << path;
  }
  // The same value twice leaves no doubt about the body's end, and chunked framing settles it
  // without the header. The false length of 3 must not cut the page.
  for (const char* path : {"/same", "/chunked"}) {
    auto r = fetch_with_retries(*client, server.url(path));
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, page) << path;
  }
}

// A kept-alive connection the server reset is replaced by libcurl; the
// failure of the fresh one is reported in its own words, not under the
// reset's.
TEST(Fetch, AFailureAfterADeadReusedConnectionIsItsOwn) {
  HttpServer server;
  server.route("/first", Response::html("<title>First</title>"));
  // The first request for /stall is reset before a byte of the answer, the second gets no answer
  // at all.
  server.route_sequence("/stall", {Response{.reset_after = 0}, Response{.stall = true}});
  auto cfg = test::test_config();
  cfg.timeout_secs = 1;
  auto client = test::make_client(cfg, server, std::make_shared<ManualClock>());
  // This leaves an open connection behind for the next request to reuse. Without it there would be
  // no dead connection to replace.
  ASSERT_EQ(fetch_with_retries(*client, server.url("/first")).status, 200);
  auto r = fetch_with_retries(*client, server.url("/stall"));
  // libcurl sends a request again by itself when a reused connection dies before any answer. That
  // makes two requests out of one call, as a timeout is not retried.
  EXPECT_EQ(server.request_count("/stall"), 2u);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->first, FetchErrorKind::Timeout);
  EXPECT_EQ(r.error->second.find("reset"), std::string::npos) << r.error->second;
}

// Counts the lookups of each name; names ending in ".dead.test" do not
// resolve, live.test resolves to the loopback addresses.
struct CountingLookup {
  // Guards the counters below, since lookups for different names may run in several threads at
  // once.
  std::mutex mu;
  std::map<std::string, int> asked;
  int running = 0, most_at_once = 0;
  // How long one lookup takes. Zero will do unless a test needs lookups to overlap.
  std::chrono::milliseconds pause{0};

  // The returned function holds a pointer to this object, so the object must outlive the client
  // that uses it. The tests declare it before the client for that reason.
  NameLookup lookup() {
    return [this](const std::string& host) {
      {
        std::lock_guard lock(mu);
        ++asked[host];
        most_at_once = std::max(most_at_once, ++running);
      }
      // The pause is taken without the lock. Held through it, the lock would let in one lookup at
      // a time and most_at_once could not rise above 1.
      std::this_thread::sleep_for(pause);
      std::lock_guard lock(mu);
      --running;
      return host.ends_with(".dead.test") ? std::vector<std::string>{} : std::vector<std::string>{"::1", "127.0.0.1"};
    };
  }
};

TEST(Lookup, ANameIsAskedOnceAndEveryUrlOfADeadOneGetsTheSameResult) {
  HttpServer server;
  server.route("/", Response::text("live"));
  auto clock = std::make_shared<ManualClock>();
  auto cfg = test::test_config();
  cfg.retries_5xx = 3;
  CountingLookup names;
  auto client = test::make_client(cfg, server, clock, names.lookup());

  const std::string dead = "Couldn't resolve host name: Could not resolve host: a.dead.test";
  // Port, scheme and letter case differ, but the host name is the same, so one lookup answers for
  // all three.
  for (const char* url : {"http://a.dead.test/x", "http://a.dead.test:8080/y", "https://A.dead.test/z#f"}) {
    auto r = fetch_with_retries(*client, url);
    EXPECT_EQ(r.status, 0) << url;
    ASSERT_TRUE(r.error) << url;
    EXPECT_EQ(r.error->first, FetchErrorKind::Dns) << url;
    EXPECT_EQ(r.error->second, dead) << url;
    // Stored as if fetched: the same record a request would have given.
    auto known = known_unresolvable(*client, url);
    // Answers from the lookup already made, with no request sent. A caller can store it in place
    // of a fetch, so each field has to match.
    ASSERT_TRUE(known) << url;
    EXPECT_EQ(known->url, r.url);
    EXPECT_EQ(known->final_url, r.final_url);
    EXPECT_EQ(known->error, r.error);
    EXPECT_EQ(known->status, 0);
    EXPECT_TRUE(known->headers.empty() && known->request_headers.empty() && known->body.empty());
  }
  EXPECT_TRUE(clock->sleeps().empty());  // not retried, not paced
  EXPECT_FALSE(known_unresolvable(*client, "http://b.dead.test/"));  // not asked yet

  // A name that resolves reaches the server through the addresses found.
  for (int i = 0; i < 2; ++i) {
    auto r = fetch_with_retries(*client, server.url("/", "live.test"));
    EXPECT_EQ(r.status, 200) << error_text(r);
  }
  EXPECT_FALSE(known_unresolvable(*client, server.url("/", "live.test")));
  // Once each, also for the name written with a capital letter. b.dead.test is missing because
  // known_unresolvable only looks at what is known and starts no lookup of its own.
  EXPECT_EQ(names.asked, (std::map<std::string, int>{{"a.dead.test", 1}, {"live.test", 1}}));
}

TEST(Lookup, DistinctNamesAreAskedABoundedNumberAtATime) {
  HttpServer server;
  auto cfg = test::test_config();
  CountingLookup names;
  names.pause = 20ms;
  auto client = test::make_client(cfg, server, nullptr, names.lookup());
  std::vector<std::thread> threads;
  std::atomic<int> dns_failures{0};
  for (int t = 0; t < 48; ++t) {
    threads.emplace_back([&, t] {
      // 48 threads share 24 names, so threads 3 and 27 both want h3.dead.test. The second must
      // wait for the first one's lookup or take its result, not start another.
      auto r = fetch_with_retries(*client, "http://h" + std::to_string(t % 24) + ".dead.test/" + std::to_string(t));
      if (r.error && r.error->first == FetchErrorKind::Dns) ++dns_failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(dns_failures, 48);
  EXPECT_EQ(names.asked.size(), 24u);
  for (const auto& [host, n] : names.asked) EXPECT_EQ(n, 1) << host;
  // The pause of 20 ms makes lookups overlap, so a missing bound would let the number climb
  // towards 24.
  EXPECT_LE(names.most_at_once, static_cast<int>(kLookupsAtOnce));
}

TEST(Lookup, PageFetchHandsItsWaitsToTheCaller) {
  HttpServer server;
  server.route_sequence("/", {Response::text("busy", 503), Response::text("back")});
  auto clock = std::make_shared<ManualClock>();
  auto cfg = test::test_config();
  cfg.retries_5xx = 1;
  auto client = test::make_client(cfg, server, clock);
  // advance works until the fetch has to wait and returns the time to come back, or nothing once
  // it is finished; take_result is called after that. The caller does the waiting, so one thread
  // can look after many fetches.
  PageFetch fetch(*client, server.url("/"));
  auto first = fetch.advance();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first - clock->now(), 250ms);
  EXPECT_EQ(server.requests().size(), 1u);
  // The fetch only reported its pause. Nothing was slept on the clock, which the test moves on by
  // hand.
  EXPECT_TRUE(clock->sleeps().empty());
  clock->advance(250ms);
  EXPECT_FALSE(fetch.advance());
  auto r = fetch.take_result();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "back");
}

// A crawl's URLs waiting for one host all ask for their turn before any is
// sent; the spacing a good answer eases must reach those still waiting, not
// only the URLs that come after them.
TEST(Lookup, WaitingFetchesTakeTheSpacingEasedByEarlierAnswers) {
  HttpServer server;
  for (const char* path : {"/a", "/b", "/c", "/d"}) server.route(path, Response::text("ok"));
  auto clock = std::make_shared<ManualClock>();
  auto client = test::make_client(test::test_config(), server, clock);
  const std::string key = host_key("http", "127.0.0.1", server.port());
  for (int i = 0; i < 4; ++i) client->hosts.backoff(key, 1s);  // spacing 2 s, blocked for 1 s
  ASSERT_EQ(client->hosts.state(key)->delay, 2s);

  // Each entry pairs a fetch with the time it asked to be woken. The fetch sits behind a pointer,
  // so moving entries within the vector does not move the fetch itself.
  std::vector<std::pair<TimePoint, std::unique_ptr<PageFetch>>> waiting;
  for (const char* path : {"/a", "/b", "/c", "/d"}) {
    auto fetch = std::make_unique<PageFetch>(*client, server.url(path));
    auto until = fetch->advance();
    ASSERT_TRUE(until) << path;
    waiting.emplace_back(*until, std::move(fetch));
  }
  std::vector<TimePoint> sent;
  while (!waiting.empty()) {
    // The fetch that is due first goes next, as a scheduler would choose.
    auto next = std::min_element(waiting.begin(), waiting.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
    clock->sleep_until(next->first);
    // A fetch woken in time may still answer with a new time, because its turn is worked out again
    // on waking. The loop must accept that and not expect a finished fetch.
    if (auto until = next->second->advance()) {
      next->first = *until;
    } else {
      EXPECT_EQ(next->second->take_result().status, 200);
      sent.push_back(clock->now());
      waiting.erase(next);
    }
  }
  ASSERT_EQ(server.requests().size(), 4u);
  std::vector<Duration> gaps;
  for (std::size_t i = 1; i < sent.size(); ++i) gaps.push_back(sent[i] - sent[i - 1]);
  // Each good answer halves the spacing for those still waiting: 2 s, then 1 s, then 500 ms. Had
  // the fetches kept the turns they first got, all the gaps would be 2 s.
  EXPECT_EQ(gaps, (std::vector<Duration>{2s, 1s, 500ms}));
}

TEST(Fetch, TlsWithTheTestCaAndFailureAfterARedirect) {
  HttpServer tls{testkit::TlsOptions{}};
  testkit::ClosedPorts refused(1);
  tls.route("/", Response::redirect(301, "http://127.0.0.1:" + std::to_string(refused.ports[0]) + "/gone"));
  auto cfg = test::test_config();
  cfg.retries_5xx = 0;
  auto client = test::make_client(cfg, tls);
  auto r = fetch_with_retries(*client, tls.url("/", "site.test"));
  // Status 0 speaks of the last request, which got no answer, although the redirect before it was
  // answered with 301.
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->first, FetchErrorKind::ConnectionRefused);
  ASSERT_EQ(r.redirect_chain.size(), 1u);
  EXPECT_EQ(r.redirect_chain[0].status, 301);
  EXPECT_TRUE(r.final_url.ends_with("/gone"));
  // The headers are those of the last response that did arrive, the redirect itself.
  EXPECT_EQ(find_header(r.headers, "location"), r.redirect_chain[0].location);
}

TEST(Auth, DigestInTwoRequestsWithSummedTiming) {
  HttpServer server;
  testkit::DigestOptions opts;
  auto inner = testkit::require_digest("user", "pw", Response::text("secret"), opts);
  server.fallback([inner](const testkit::Request& r) {
    Response resp = inner(r);
    // The delay applies to the challenge and to the page alike, so a time that covers both
    // requests is at least 120 ms.
    resp.delay = 60ms;
    return resp;
  });
  auto cfg = test::test_config();
  // The start URLs decide where the login may be sent, so the host fetched below has to match.
  cfg.start_urls = {server.url("/", "site.test")};
  cfg.auth = core::HttpAuth{"user", "pw"};
  auto client = test::make_client(cfg, server);
  auto r = fetch_with_retries(*client, server.url("/a", "site.test"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "secret");
  // The first request goes out without credentials and gets the 401, the second carries the answer
  // to its challenge.
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_GE(r.response_ms, 120u);
  EXPECT_EQ(find_header(r.request_headers, "authorization"), "Digest [redacted]");
  // Later requests to the origin answer at once.
  EXPECT_EQ(fetch_with_retries(*client, server.url("/b?q=1", "site.test")).status, 200);
  // Just one more request: the remembered challenge lets the client authorize without being
  // refused first.
  EXPECT_EQ(server.requests().size(), 3u);
}

// A challenge whose nonce holds a control byte cannot be answered in a
// header: remembered, it failed every later request to the origin with "bad
// authorization header" before any was sent.
TEST(Auth, AChallengeNoHeaderCanAnswerStandsAndIsNotRemembered) {
  HttpServer server;
  server.fallback([](const testkit::Request&) {
    return Response::text("no", 401)
        .with_header("WWW-Authenticate", "Digest realm=\"r\", nonce=\"a\1b\", qop=\"auth\"");
  });
  auto cfg = test::test_config();
  cfg.start_urls = {server.url("/", "site.test")};
  cfg.auth = core::HttpAuth{"user", "pw"};
  auto client = test::make_client(cfg, server);
  for (const char* path : {"/a", "/b"}) {
    auto r = fetch_with_retries(*client, server.url(path, "site.test"));
    // The 401 is reported as the page's status, as if no login had been configured.
    EXPECT_EQ(r.status, 401) << path;
    EXPECT_FALSE(r.error) << path << ": " << r.error->second;
  }
  // Two fetches, two requests: the challenge was not answered with a second request, and the next
  // page went out without an Authorization header.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(server.requests()[1].header("Authorization"));
}

TEST(Auth, BasicOncePerAttemptAndOnlyInsideTheCrawl) {
  HttpServer server;
  server.route("/", testkit::require_basic("user", "pw", Response::text("in")));
  server.route("/wrong", testkit::require_basic("someone", "else", Response::text("never")));
  server.route("/away", Response::redirect(302, server.url("/", "other.test")));
  server.route("/both", [](const testkit::Request& r) {
    if (r.header("Authorization")) return Response::text("ok");
    return Response::text("no", 401)
        .with_header("WWW-Authenticate", "Basic realm=\"x\"")
        .with_header("WWW-Authenticate", testkit::digest_challenge({}));
  });
  auto cfg = test::test_config();
  cfg.start_urls = {server.url("/", "site.test")};
  cfg.auth = core::HttpAuth{"user", "pw"};
  auto client = test::make_client(cfg, server);

  // The Basic challenge answered here is remembered by the client, which the next check relies on.
  EXPECT_EQ(fetch_with_retries(*client, server.url("/", "site.test")).status, 200);
  // Basic is remembered for the origin, so the refused one goes out once only.
  server.clear_log();
  EXPECT_EQ(fetch_with_retries(*client, server.url("/wrong", "site.test")).status, 401);
  // The login already went out with this request, so sending the same one again after the 401
  // could change nothing.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].header("Authorization").has_value());

  server.clear_log();
  auto away = fetch_with_retries(*client, server.url("/away", "site.test"));
  EXPECT_EQ(away.status, 401);
  for (const auto& req : server.requests()) {
    // The Host header also holds the port, so only its beginning is compared.
    if (req.header("Host")->starts_with("other.test")) {
      EXPECT_FALSE(req.header("Authorization")) << req.target;
    }
  }
  // A 401 offering Basic and Digest is answered with Digest.
  server.clear_log();
  // The first client remembers Basic and would send it unasked, which /both accepts. A new client
  // has to wait for the challenge and choose.
  auto fresh = test::make_client(cfg, server);
  fetch_with_retries(*fresh, server.url("/both", "site.test"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(server.requests()[1].header("Authorization")->starts_with("Digest "));

  // Basic remembered for one origin is not sent to another port of the host
  // (another site, so no challenge there is answered either).
  HttpServer second;
  second.route("/", testkit::require_basic("user", "pw", Response::text("in")));
  auto local_cfg = cfg;
  local_cfg.start_urls = {server.url("/")};
  auto local = test::make_client(local_cfg, server);
  EXPECT_EQ(fetch_with_retries(*local, server.url("/")).status, 200);
  EXPECT_EQ(fetch_with_retries(*local, second.url("/")).status, 401);
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_FALSE(second.requests()[0].header("Authorization"));

  // No start URLs: credentials go nowhere.
  cfg.start_urls.clear();
  auto closed = test::make_client(cfg, server);
  EXPECT_EQ(fetch_with_retries(*closed, server.url("/", "site.test")).status, 401);
  // An https start URL keeps credentials off plain http.
  cfg.start_urls = {"https://site.test:" + std::to_string(server.port()) + "/"};
  auto https_only = test::make_client(cfg, server);
  EXPECT_EQ(fetch_with_retries(*https_only, server.url("/", "site.test")).status, 401);
}

TEST(Auth, CredentialCookiesAndRedactedRecords) {
  HttpServer server;
  // The reply repeats the Cookie header it received, or "-" when there was none, so the body shows
  // what really went out.
  server.fallback([](const testkit::Request& r) { return Response::text(r.header("Cookie").value_or("-")); });
  server.route("/set", Response::text("set").with_header("Set-Cookie", "site=v"));
  auto cfg = test::test_config();
  cfg.start_urls = {server.url("/", "site.test")};
  cfg.auth = core::CookieAuth{{{"sid", "s3cret"}}};
  cfg.headers = {{"Authorization", "Bearer tok"}, {"X-Api-Key", "k"}, {"X-Session-Token", "t"}};

  auto session = test::make_client(cfg, server);
  fetch_with_retries(*session, server.url("/set", "site.test"));
  auto r = fetch_with_retries(*session, server.url("/", "site.test"));
  EXPECT_EQ(r.body, "sid=s3cret; site=v");
  // The wire has the real value and the record hides it. Only the login cookie is hidden; the one
  // the site set itself stays readable.
  EXPECT_EQ(find_header(r.request_headers, "cookie"), "sid=[redacted]; site=v");
  EXPECT_EQ(find_header(r.request_headers, "authorization"), "Bearer [redacted]");
  EXPECT_EQ(find_header(r.request_headers, "x-api-key"), "[redacted]");
  EXPECT_EQ(find_header(r.request_headers, "x-session-token"), "[redacted]");
  EXPECT_EQ(fetch_with_retries(*session, server.url("/", "other.test")).body, "-");
  // Another port of the host is another site: the jar's own cookie goes
  // there, as a browser's would, the login does not.
  HttpServer other_port;
  other_port.fallback([](const testkit::Request& r) { return Response::text(r.header("Cookie").value_or("-")); });
  auto local_cfg = cfg;
  local_cfg.start_urls = {server.url("/")};
  auto local = test::make_client(local_cfg, server);
  fetch_with_retries(*local, server.url("/set"));
  EXPECT_EQ(fetch_with_retries(*local, server.url("/")).body, "sid=s3cret; site=v");
  r = fetch_with_retries(*local, other_port.url("/"));
  EXPECT_EQ(r.body, "site=v");
  EXPECT_EQ(find_header(r.request_headers, "cookie"), "site=v");

  // With cookies off, the login cookie is sent as a fixed header and not from a jar, so the site's
  // own cookie from /set must not come back.
  cfg.cookies = core::CookieMode::None;
  cfg.headers = {{"Cookie", "conf=1"}};
  auto none = test::make_client(cfg, server);
  fetch_with_retries(*none, server.url("/set", "site.test"));
  r = fetch_with_retries(*none, server.url("/", "site.test"));
  EXPECT_EQ(r.body, "sid=s3cret");  // replaces the configured Cookie; nothing remembered
  EXPECT_EQ(find_header(r.request_headers, "cookie"), "sid=[redacted]");
  // A configured credential header stays inside the crawl too.
  r = fetch_with_retries(*none, server.url("/", "other.test"));
  EXPECT_EQ(r.body, "-");
  EXPECT_EQ(find_header(r.request_headers, "cookie"), std::nullopt);
}

// Credential cookies given on https are sent on https alone, also to the
// host's other ports; on http they go on http.
TEST(Auth, CredentialCookiesSeededOnHttpsStayOnHttps) {
  auto cfg = test::test_config();
  cfg.start_urls = {"https://site.test/", "http://plain.test/"};
  cfg.auth = core::CookieAuth{{{"sid", "s3cret"}}};
  // No server is needed: the test fills the jar through seed_auth_cookies and reads it back, so it
  // can ask about https hosts that do not exist.
  auto client = build_http_client(cfg, std::nullopt);
  ASSERT_TRUE(client);
  // Each start URL is seeded by itself, since its scheme decides whether the cookie is bound to
  // https.
  for (const char* url : {"https://site.test/", "http://plain.test/"}) seed_auth_cookies(**client, *parse_url(url));
  auto sent = [&](bool https, const char* host) {
    return (*client)->with_jar([&](CookieJar& jar) { return cookie_header_text(jar.cookies_for({https, host, "/"})); });
  };
  EXPECT_EQ(sent(true, "site.test"), "sid=s3cret");
  EXPECT_EQ(sent(false, "site.test"), "");
  EXPECT_EQ(sent(false, "plain.test"), "sid=s3cret");
}

// Configured headers that carry credentials go only where the crawl's own
// credentials go: not to another site a page links to or redirects to, nor
// over plain http when the crawl started on https. The others go everywhere.
TEST(Auth, ConfiguredCredentialHeadersStayInsideTheCrawl) {
  HttpServer server;
  server.route("/away", Response::redirect(302, server.url("/landing", "other.test")));
  server.fallback([](const testkit::Request&) { return Response::text("ok"); });
  auto cfg = test::test_config();
  cfg.start_urls = {server.url("/", "site.test")};
  cfg.headers = {{"Authorization", "Bearer tok"}, {"X-Api-Key", "k"}, {"Cookie", "sid=1"}, {"Accept-Language", "de"}};
  auto client = test::make_client(cfg, server);
  const std::vector<std::string> secret = {"Authorization", "X-Api-Key", "Cookie"};

  struct Case {
    std::string url;
    // Whether the last request of the fetch is still inside the crawl, which for a redirect means
    // its target.
    bool inside;
  };
  for (const Case& c : {Case{server.url("/page", "site.test"), true}, Case{server.url("/page", "other.test"), false},
                        Case{server.url("/away", "site.test"), false}}) {
    server.clear_log();
    auto r = fetch_with_retries(*client, c.url);
    ASSERT_EQ(r.status, 200) << c.url << ": " << error_text(r);
    // For /away the log holds the redirect on site.test and the landing on other.test. The last
    // entry is the one that must have lost the credentials.
    const auto& last = server.requests().back();
    EXPECT_EQ(last.header("Accept-Language"), "de") << c.url;
    for (const auto& name : secret) EXPECT_EQ(last.header(name).has_value(), c.inside) << c.url << " " << name;
    // The stored record has to agree with the wire: a header that was held back must not be listed
    // as sent.
    EXPECT_EQ(find_header(r.request_headers, "x-api-key").has_value(), c.inside) << c.url;
  }

  // Host and port are those of the plain server and only the scheme differs, so the scheme alone
  // must hold the credentials back. The page is still fetched, without them.
  cfg.start_urls = {"https://site.test:" + std::to_string(server.port()) + "/"};
  auto https_only = test::make_client(cfg, server);
  server.clear_log();
  ASSERT_EQ(fetch_with_retries(*https_only, server.url("/page", "site.test")).status, 200);
  for (const auto& name : secret) EXPECT_FALSE(server.requests().back().header(name)) << name;
}

TEST(Pacing, ConcurrentRequestsToOneHostQueueOneDelayApart) {
  HttpServer server;
  server.route("/", Response::text("ok"));
  auto clock = std::make_shared<ManualClock>();
  auto client = test::make_client(test::test_config(), server, clock);
  std::string key = host_key("http", "127.0.0.1", server.port());
  // A back-off of zero does not block the host; it only sets the spacing.
  client->hosts.backoff(key, Duration(0s));  // spacing 250 ms
  TimePoint t0 = clock->now();
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { send_and_read(*client, *parse_url(server.url("/")), std::nullopt); });
  for (auto& t : threads) t.join();
  // The threads take their turns in no fixed order, so the recorded times are sorted before they
  // are compared.
  auto targets = clock->targets();
  std::sort(targets.begin(), targets.end());
  // The three turns are t0, t0 + 250 ms and t0 + 500 ms. The first needs no wait, so the clock saw
  // only two. The next free turn is then t0 + 750 ms.
  EXPECT_EQ(targets, (std::vector<TimePoint>{t0 + 250ms, t0 + 500ms}));
  EXPECT_EQ(*client->hosts.state(key)->next_allowed, t0 + 750ms);
}

TEST(Connections, KeptAliveAndReusedByConcurrentCallers) {
  HttpServer server;
  server.route("/", Response::text("hi"));
  auto cfg = test::test_config();
  cfg.threads = 4;
  auto client = test::make_client(cfg, server);
  std::atomic<int> intact{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto r = fetch_with_retries(*client, server.url("/"));
        intact += r.status == 200 && r.body == "hi" ? 1 : 0;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(intact.load(), 100);
  // 100 requests from four callers fit into four connections only if each connection is handed
  // back and used again.
  EXPECT_LE(server.connection_count(), 4u);

  // One caller moving between hosts keeps a connection to each.
  server.clear_log();
  std::size_t before = server.connection_count();
  // Fifteen requests move round three host names. Keeping only the latest connection would open a
  // new one at nearly every step.
  for (int i = 0; i < 5; ++i) {
    for (const char* host : {"127.0.0.1", "site.test", "other.test"}) {
      EXPECT_EQ(fetch_with_retries(*client, server.url("/", host)).status, 200) << host;
    }
  }
  EXPECT_LE(server.connection_count() - before, 3u);
}

TEST(Robots, TwentyCallersShareOneFetch) {
  HttpServer server;
  Response robots = Response::text("User-agent: *\nDisallow: /private/\nSitemap: " + server.url("/sitemap.xml") + "\n");
  // The slow answer keeps the first fetch under way while the other callers arrive, so they have
  // to join it and cannot just find it finished.
  robots.delay = 200ms;
  server.route("/robots.txt", robots);
  auto client = test::make_client(test::test_config(), server);
  std::vector<std::shared_ptr<const RobotsEntry>> got(20);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector sized beforehand, so the writes need no lock.
  for (int i = 0; i < 20; ++i) threads.emplace_back([&, i] { got[i] = robots_for_origin(*client, server.origin()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(server.request_count("/robots.txt"), 1u);
  // Compares pointers: the callers must share one entry, not merely hold equal ones.
  for (const auto& e : got) EXPECT_EQ(e, got[0]);
  ASSERT_TRUE(got[0]->rules);
  EXPECT_FALSE(got[0]->rules->allowed("/private/a"));
  EXPECT_TRUE(got[0]->rules->allowed("/public/a"));
  EXPECT_EQ(got[0]->sitemaps, (std::vector<std::string>{server.url("/sitemap.xml")}));
  EXPECT_EQ(got[0]->status, 200);
  // Letter case makes another origin text.
  robots_for_origin(*client, server.origin("LOCALHOST"));
  EXPECT_EQ(server.request_count("/robots.txt"), 2u);
}

// A crawl stopped while its robots.txt waits out a Retry-After: the wait
// ends at once, nothing more is asked, and the origin is left to ask again.
TEST(Robots, ADroppedFetchEndsItsBackOffAndIsNotKept) {
  HttpServer server;
  server.route_sequence("/robots.txt", {Response::text("busy", 429).with_header("Retry-After", "30"),
                                        Response::text("User-agent: *\nDisallow: /private/\n")});
  std::atomic<bool> dropped{false};
  auto clock = std::make_shared<test::DroppingClock>(dropped);
  auto client = test::make_client(test::test_config(), server, clock);
  {
    // The flag counts only while this scope lasts. The request after the block is made without it,
    // so the same client can ask again.
    TransferCancelScope scope(&dropped);
    const TimePoint start = clock->now();
    auto entry = robots_for_origin(*client, server.origin());
    EXPECT_FALSE(entry->rules);
    EXPECT_EQ(server.request_count("/robots.txt"), 1u);
    // The server asked for 30 s, so a clock that has moved by less than one second shows that the
    // wait was broken off.
    EXPECT_LT(clock->now() - start, 1s) << "waited out the Retry-After";
    // Dropped before it began: not even one request.
    auto page = fetch_with_retries(*client, server.url("/"));
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(error_text(page), "the fetch was dropped");
    EXPECT_EQ(server.request_count("/"), 0u);
  }
  auto entry = robots_for_origin(*client, server.origin());
  // A second request proves that the entry without rules was not kept. Had it been, the Disallow
  // line below would not have been seen for the rest of the crawl.
  EXPECT_EQ(server.request_count("/robots.txt"), 2u);
  ASSERT_TRUE(entry->rules);
  EXPECT_FALSE(entry->rules->allowed("/private/a"));
}

TEST(Robots, KeepsOnlyTheReadPartOfAHugeFile) {
  HttpServer server;
  std::string text = "User-agent: *\nDisallow: /early\n";
  while (text.size() <= core::robots::kMaxRobotsBytes) text += "# " + std::string(60, 'p') + "\n";
  // Placed past the size limit, so this rule lies in the part that is not read.
  text += "Disallow: /late\n";
  server.route("/robots.txt", Response::text(text));
  // The client is a temporary and is gone after this line, while the entry is shared and stays
  // valid.
  auto entry = robots_for_origin(*test::make_client(test::test_config(), server), server.origin());
  ASSERT_TRUE(entry->text && entry->rules);
  EXPECT_LE(entry->text->size(), core::robots::kMaxRobotsBytes);
  // What is kept must be an unchanged beginning of the file.
  EXPECT_EQ(*entry->text, text.substr(0, entry->text->size()));
  EXPECT_FALSE(entry->rules->allowed("/early"));
  EXPECT_TRUE(entry->rules->allowed("/late"));
}

TEST(Robots, StatusOutcomes) {
  HttpServer server;
  auto cfg = test::test_config();
  cfg.retries_5xx = 2;
  cfg.max_page_bytes = 30;
  server.route("/robots.txt", Response::text("x", 404));
  auto client = test::make_client(cfg, server);
  auto missing = robots_for_origin(*client, server.origin());
  // A missing file is an answer of its own: no rules and no text, but no server error either,
  // unlike the 503 below.
  EXPECT_FALSE(missing->rules || missing->text || missing->server_error);
  EXPECT_EQ(missing->status, 404);

  HttpServer failing;
  failing.route("/robots.txt", Response::text("x", 503));
  auto down = robots_for_origin(*test::make_client(cfg, failing), failing.origin());
  EXPECT_TRUE(down->server_error);
  EXPECT_EQ(down->status, 503);
  // One request and the two configured retries.
  EXPECT_EQ(failing.request_count("/robots.txt"), 3u);

  // Larger than the page limit: the kept part is parsed, whether the body
  // came in chunks or announced its length beforehand.
  for (const bool chunked : {true, false}) {
    SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
    HttpServer big;
    Response r = Response::text("User-agent: *\nDisallow: /a\nDisallow: /b-is-cut-off\n");
    r.chunked = chunked;
    big.route("/robots.txt", r);
    cfg.max_page_bytes = 30;
    auto cut = robots_for_origin(*test::make_client(cfg, big), big.origin());
    // A page with a Content-Length over the limit loses its whole body. For robots.txt the
    // beginning has to be kept even then, or its rules would be lost.
    EXPECT_EQ(cut->status, 200);
    ASSERT_TRUE(cut->rules);
    EXPECT_FALSE(cut->rules->allowed("/a"));
    // The first two lines take 27 bytes, so a limit of 30 leaves only "Dis" of the last rule,
    // which then must not apply.
    EXPECT_TRUE(cut->rules->allowed("/b-is-cut-off"));

    // Cut right after "Disallow: /": the partial line is not read as a rule
    // for the whole site.
    cfg.max_page_bytes = 38;
    auto cut_in_line = robots_for_origin(*test::make_client(cfg, big), big.origin());
    ASSERT_TRUE(cut_in_line->rules && cut_in_line->text);
    // The text is cut back to the last whole line, so text and rules agree.
    EXPECT_EQ(*cut_in_line->text, "User-agent: *\nDisallow: /a\n");
    EXPECT_FALSE(cut_in_line->rules->allowed("/a"));
    EXPECT_TRUE(cut_in_line->rules->allowed("/public"));
  }
}

}  // namespace
}  // namespace brinvalk::fetch
