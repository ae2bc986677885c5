/*
 * Runs real transfers from local test servers through StreamClient and checks what reaches the
 * caller's sink. A transfer hands over the head first and then the body in pieces, and the sink's
 * return value decides after each call whether it goes on. The result tells how the transfer
 * ended, complete, failed, cancelled or stopped by the sink, and keeps the head if one arrived.
 * The tests also cover the request headers sent, proxying, certificate checks and the reuse of a
 * client after a stopped transfer.
 */
#include "brinvalk/fetch/stream_get.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "brinvalk/core/gzip.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::fetch {
namespace {

using namespace std::chrono_literals;
using testkit::HttpServer;
using testkit::Request;
using testkit::Response;

// Keeps everything it is given, so a test can compare it with what the server sent. Returning
// false from either callback stops the transfer.
struct Collect final : StreamSink {
  StreamHead head;
  int heads = 0;
  std::string body;
  std::size_t chunks = 0;
  std::size_t stop_after = 0;  // bytes; 0: never
  bool refuse_head = false;
  bool on_head(const StreamHead& h) override {
    head = h;
    ++heads;
    return !refuse_head;
  }
  bool on_body(std::string_view chunk) override {
    body.append(chunk);
    ++chunks;
    // The chunk is stored before the limit is tested, so the body may end up longer than
    // stop_after by part of a chunk.
    return stop_after == 0 || body.size() < stop_after;
  }
};

StreamRequest at(std::string url) {
  StreamRequest r;
  r.url = std::move(url);
  return r;
}

std::unique_ptr<StreamClient> client(StreamSettings s = {}) {
  auto c = StreamClient::create(std::move(s));
  // Throws because a fatal gtest assertion cannot be used in a function that returns a value.
  if (!c) throw std::runtime_error(c.error().display());
  return std::move(*c);
}

std::string big_body(std::size_t n) {
  std::string s(n, '\0');
  // The letters repeat every 26 bytes, as 7919 leaves 15 when divided by 26: a, p, e and so on.
  // Neighbouring 64 KiB chunks start 16 places apart in that cycle, so swapping them changes the
  // body.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7919) % 26);
  return s;
}

TEST(StreamGet, StreamsTheWholeBodyWithIdentityAndUserAgent) {
  HttpServer server;
  std::string body = big_body(3 << 20);
  Response chunked = Response::text(body);
  chunked.chunked = true;
  // 3 MiB in pieces of 64 KiB makes 48 chunks on the wire.
  chunked.chunk_size = 64 << 10;
  server.route("/plain", Response::text(body, 200, "application/octet-stream"));
  server.route("/chunked", chunked);
  StreamSettings s;
  s.user_agent = "BrinvalkTest/1.0";
  auto c = client(s);
  for (const char* path : {"/plain", "/chunked"}) {
    Collect sink;
    auto r = c->get(at(server.url(path)), sink);
    ASSERT_EQ(r.end, StreamEnd::Complete) << path << ": " << r.error;
    EXPECT_EQ(sink.heads, 1);
    EXPECT_EQ(r.head.status, 200);
    EXPECT_EQ(sink.body, body) << path;
    // More than one call shows that the body is passed on as it arrives and not collected first.
    EXPECT_GT(sink.chunks, 1u);
    EXPECT_EQ(r.body_bytes, body.size());
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Accept-Encoding"), "identity");
  EXPECT_EQ(reqs[0].header("Accept"), "*/*");
  EXPECT_EQ(reqs[0].header("User-Agent"), "BrinvalkTest/1.0");
  EXPECT_FALSE(reqs[0].header("Range"));
  // The pooled handle's connection is kept for the next transfer.
  EXPECT_EQ(server.connection_count(), 1u);
}

TEST(StreamGet, NeitherFollowsRedirectsNorDecodes) {
  HttpServer server;
  server.route("/moved", Response::redirect(301, "/target").with_header("X-Extra", "one"));
  server.route("/target", Response::text("target"));
  Response gz = Response::text(std::string(5000, 'x'));
  gz.encoding = testkit::Encoding::Gzip;
  server.route("/gz", gz);
  auto c = client();

  Collect moved;
  auto r = c->get(at(server.url("/moved")), moved);
  // A redirect counts as a complete transfer, and its status and Location are left for the caller
  // to act on.
  ASSERT_EQ(r.end, StreamEnd::Complete) << r.error;
  EXPECT_EQ(r.head.status, 301);
  EXPECT_EQ(r.head.header("Location"), "/target");
  // The server sent X-Extra, so this also checks that header names are matched without regard to
  // case.
  EXPECT_EQ(r.head.header("x-extra"), "one");
  EXPECT_EQ(server.request_count("/target"), 0u);

  Collect packed;
  r = c->get(at(server.url("/gz")), packed);
  ASSERT_EQ(r.end, StreamEnd::Complete) << r.error;
  EXPECT_EQ(r.head.header("content-encoding"), "gzip");
  ASSERT_GE(packed.body.size(), 2u);
  // 0x1f is the first byte of the gzip format, so the body is still packed. Its announced length
  // therefore counts packed bytes too.
  EXPECT_EQ(static_cast<unsigned char>(packed.body[0]), 0x1f);
  EXPECT_EQ(packed.head.content_length(), packed.body.size());
  EXPECT_EQ(core::gunzip(packed.body, 1 << 20).value(), std::string(5000, 'x'));
}

TEST(StreamGet, RangeIfRangeAndCallerHeaders) {
  HttpServer server;
  std::string body = "0123456789abcdefghij";
  server.route("/file", [body](const Request& req) {
    auto range = req.header("Range");
    if (!range) return Response::text(body);
    // Skips the six characters of "bytes="; for "bytes=10-" the number parser then reads 10 and
    // stops at the dash.
    auto from = std::stoull(range->substr(6));
    if (from >= body.size()) return Response::text("", 416);
    return Response::text(body.substr(from), 206)
        .with_header("Content-Range", "bytes " + std::to_string(from) + "-19/20");
  });
  auto c = client();
  StreamRequest req = at(server.url("/file"));
  req.range_from = 10;
  req.if_range = "\"v1\"";
  req.headers = {{"Referer", "http://site.test/"}, {"Cookie", "a=b"}, {"X-Empty", ""}};
  Collect sink;
  auto r = c->get(req, sink);
  ASSERT_EQ(r.end, StreamEnd::Complete) << r.error;
  EXPECT_EQ(r.head.status, 206);
  EXPECT_EQ(r.head.header("content-range"), "bytes 10-19/20");
  EXPECT_EQ(sink.body, "abcdefghij");
  auto got = server.requests().at(0);
  EXPECT_EQ(got.header("Range"), "bytes=10-");
  EXPECT_EQ(got.header("If-Range"), "\"v1\"");
  EXPECT_EQ(got.header("Referer"), "http://site.test/");
  EXPECT_EQ(got.header("Cookie"), "a=b");
  // The lookup gives an optional, so a header that was never sent would not compare equal to the
  // empty string.
  EXPECT_EQ(got.header("X-Empty"), "");

  // A caller's header replaces the built-in one; no If-Range without a Range.
  StreamRequest plain = at(server.url("/file"));
  plain.if_range = "\"v1\"";
  plain.headers = {{"Accept-Encoding", "gzip"}};
  Collect whole;
  ASSERT_EQ(c->get(plain, whole).end, StreamEnd::Complete);
  got = server.requests().at(1);
  EXPECT_EQ(got.header("Accept-Encoding"), "gzip");
  EXPECT_FALSE(got.header("If-Range"));
  EXPECT_EQ(whole.body, body);
}

TEST(StreamGet, SinkStopsAtTheHeadOrInTheBody) {
  HttpServer server;
  std::string body = big_body(4 << 20);
  server.route("/big", Response::text(body));
  auto c = client();
  Collect no_body;
  no_body.refuse_head = true;
  auto r = c->get(at(server.url("/big")), no_body);
  EXPECT_EQ(r.end, StreamEnd::StoppedBySink);
  // Refusing the head ends the transfer before any body is passed on, but the head stays readable
  // in the result.
  EXPECT_TRUE(r.head_done);
  EXPECT_EQ(r.head.content_length(), body.size());
  EXPECT_TRUE(no_body.body.empty());

  Collect part;
  part.stop_after = 100000;
  r = c->get(at(server.url("/big")), part);
  EXPECT_EQ(r.end, StreamEnd::StoppedBySink);
  // The exact size depends on how the chunks fall, so only two things are fixed: the body is cut
  // short and what arrived is a true prefix.
  EXPECT_LT(part.body.size(), body.size());
  EXPECT_EQ(part.body, body.substr(0, part.body.size()));
  // The handle is usable again after a stopped transfer.
  Collect again;
  EXPECT_EQ(c->get(at(server.url("/big")), again).end, StreamEnd::Complete);
  EXPECT_EQ(again.body.size(), body.size());
}

TEST(StreamGet, FailuresCutBodiesStallsAndCancel) {
  HttpServer server;
  Response cut = Response::text("only part");
  // Nine bytes are sent where 1000 are announced, so the end of the connection must be reported as
  // a failure.
  cut.announced_length = 1000;
  server.route("/cut", cut);
  Response stall;
  stall.stall = true;
  server.route("/stall", stall);
  Response slow_body = Response::text(std::string(100, 'x'));
  slow_body.chunked = true;
  slow_body.chunk_size = 10;
  // The pause has to stay longer than the stall time-out of 1 s set below, or the transfer would
  // complete.
  slow_body.body_delay = 3s;
  server.route("/slow", slow_body);

  StreamSettings s;
  s.stall_timeout = 1s;
  auto c = client(s);
  Collect sink;
  auto r = c->get(at(server.url("/cut")), sink);
  EXPECT_EQ(r.end, StreamEnd::Failed);
  EXPECT_TRUE(r.head_done);
  // The bytes that came before the cut still reach the sink, so a caller must look at the end
  // state before it takes a body as whole.
  EXPECT_EQ(sink.body, "only part");
  EXPECT_FALSE(r.error.empty());

  Collect stalled;
  r = c->get(at(server.url("/stall")), stalled);
  EXPECT_EQ(r.end, StreamEnd::Failed);
  EXPECT_TRUE(r.timed_out);
  // Nothing was answered at all, so the time-out comes before any head.
  EXPECT_FALSE(r.head_done);

  Collect slow;
  r = c->get(at(server.url("/slow")), slow);
  EXPECT_EQ(r.end, StreamEnd::Failed);
  EXPECT_TRUE(r.timed_out);

  testkit::ClosedPorts closed(1);
  Collect refused;
  r = client()->get(at("http://127.0.0.1:" + std::to_string(closed.ports[0]) + "/"), refused);
  EXPECT_EQ(r.end, StreamEnd::Failed);
  EXPECT_FALSE(r.timed_out);
  // Leaves out the first letter so that both "Connect" and "connect" match.
  EXPECT_NE(r.error.find("onnect"), std::string::npos) << r.error;

  StreamCancel cancel;
  Collect cancelled;
  // get() blocks this thread, so the cancel has to come from another one. The stopper holds a
  // reference to cancel and is joined before any check, since destroying a thread that is still
  // joinable ends the program.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  r = client()->get(at(server.url("/stall")), cancelled, &cancel);
  stopper.join();
  EXPECT_EQ(r.end, StreamEnd::Cancelled);
}

TEST(StreamGet, GoesThroughTheProxy) {
  HttpServer proxy;
  // Echoes the request target: a proxy is sent the whole URL, where a server would get only the
  // path and query.
  proxy.fallback([](const Request& req) { return Response::text("via proxy " + req.target); });
  StreamSettings s;
  s.proxy = proxy.origin();
  auto c = StreamClient::create(s).value();
  Collect sink;
  auto r = c->get(at("http://site.test/page?q=1"), sink);
  ASSERT_EQ(r.end, StreamEnd::Complete) << r.error;
  EXPECT_EQ(sink.body, "via proxy http://site.test/page?q=1");
}

TEST(StreamGet, TlsWithTheTestCa) {
  HttpServer server(testkit::TlsOptions{});
  server.route("/", Response::text("secure"));
  StreamSettings s;
  s.extra_ca_pem = testkit::test_ca_pem();
  // Sends site.test to the loopback address while the URL, and so the name checked against the
  // certificate, stays site.test.
  s.resolve.push_back("site.test:" + std::to_string(server.port()) + ":127.0.0.1");
  auto trusted = StreamClient::create(s).value();
  Collect ok;
  auto r = trusted->get(at(server.url("/", "site.test")), ok);
  ASSERT_EQ(r.end, StreamEnd::Complete) << r.error;
  EXPECT_EQ(ok.body, "secure");

  StreamSettings bare;
  // Same address mapping but without the test CA, so the trust settings are what make this
  // transfer fail. With verify_tls off the same request completes.
  bare.resolve = s.resolve;
  Collect refused;
  r = StreamClient::create(bare).value()->get(at(server.url("/", "site.test")), refused);
  EXPECT_EQ(r.end, StreamEnd::Failed);
  bare.verify_tls = false;
  Collect unchecked;
  EXPECT_EQ(StreamClient::create(bare).value()->get(at(server.url("/", "site.test")), unchecked).end,
            StreamEnd::Complete);
}

}  // namespace
}  // namespace brinvalk::fetch
