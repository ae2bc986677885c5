// Servers that frame their responses wrongly or drop connections at the
// worst moment: what the client takes as a response, and which connections
// it may send the next request on.
#include <gtest/gtest.h>

#include <future>

#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/fetch/stream_get.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "brinvalk/testkit/raw_server.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using testkit::RawRequest;
using testkit::RawServer;
using testkit::RawStep;
using testkit::send_and_close;
using testkit::send_bytes;

std::string error_text(const core::FetchResult& r) { return r.error ? r.error->second : "<none>"; }

std::string answer(std::string_view status, std::string_view headers, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

std::string plain(std::string_view body) {
  return answer("200 OK", "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n", body);
}

const std::string kSmuggled = answer("404 Not Found", "Content-Length: 4\r\n", "evil");

core::CrawlConfig config() {
  auto c = test::test_config();
  c.retries_5xx = 0;
  return c;
}

// Bytes after a response's end that arrive once the client has read it: on a
// kept-alive connection they read as the next URL's response (its status,
// its page). A smuggled answer, or the 408 some servers send on an idle
// connection before they close it. The next request goes on a fresh
// connection instead.
TEST(Framing, BytesPastAResponsesEndAreNoPartOfTheNext) {
  const std::vector<RawStep> late = {
      RawStep{{}, kSmuggled, false},
      RawStep{{}, answer("408 Request Timeout", "Connection: close\r\nContent-Length: 0\r\n", ""), true}};
  for (const RawStep& bytes : late) {
    SCOPED_TRACE(bytes.bytes);
    std::promise<void> go, sent;
    RawServer server([&](const RawRequest& req) -> std::vector<RawStep> {
      if (req.target != "/first") return {send_bytes(plain("<title>Next</title>"))};
      return {send_bytes(answer("200 OK", "Content-Length: 5\r\n", "hello")),
              RawStep{[&] { go.get_future().wait(); }, bytes.bytes},
              RawStep{[&] { sent.set_value(); }, "", bytes.close}};
    });
    auto client = test::make_client(config(), server.port());
    auto first = fetch_with_retries(*client, server.url("/first"));
    EXPECT_EQ(first.status, 200) << error_text(first);
    EXPECT_EQ(first.body, "hello");
    go.set_value();
    sent.get_future().wait();
    auto next = fetch_with_retries(*client, server.url("/next"));
    EXPECT_EQ(next.status, 200) << error_text(next);
    EXPECT_EQ(next.body, "<title>Next</title>");
    EXPECT_EQ(server.connection_count(), 2u);
  }
}

// What a TLS server sends besides its answers (session tickets) is no unread
// response: its kept-alive connection stays in use.
TEST(Framing, ATlsConnectionStaysInUse) {
  testkit::HttpServer tls{testkit::TlsOptions{}};
  tls.route("/", testkit::Response::html("<title>Secure</title>"));
  auto client = test::make_client(config(), tls);
  for (int i = 0; i < 10; ++i) {
    auto r = fetch_with_retries(*client, tls.url("/", "site.test"));
    ASSERT_EQ(r.status, 200) << error_text(r);
  }
  EXPECT_EQ(tls.connection_count(), 1u);
}

// The same for downloads streamed to disk (mirror copies, browser archives):
// their client keeps connections alive too.
TEST(Framing, BytesPastAStreamedResponsesEndAreNoPartOfTheNext) {
  struct Keep final : StreamSink {
    std::uint16_t status = 0;
    std::string body;
    bool on_head(const StreamHead& h) override {
      status = h.status;
      return true;
    }
    bool on_body(std::string_view chunk) override {
      body.append(chunk);
      return true;
    }
  };
  std::promise<void> go, sent;
  RawServer server([&](const RawRequest& req) -> std::vector<RawStep> {
    if (req.target == "/first")
      return {send_bytes(answer("200 OK", "Content-Length: 5\r\n", "hello")),
              RawStep{[&] { go.get_future().wait(); }, kSmuggled}, RawStep{[&] { sent.set_value(); }}};
    return {send_bytes(plain("<title>Next</title>"))};
  });
  auto client = StreamClient::create({});
  ASSERT_TRUE(client);
  Keep first;
  EXPECT_EQ((*client)->get({server.url("/first")}, first).end, StreamEnd::Complete);
  go.set_value();
  sent.get_future().wait();
  Keep next;
  EXPECT_EQ((*client)->get({server.url("/next")}, next).end, StreamEnd::Complete);
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "<title>Next</title>");
  EXPECT_EQ(server.connection_count(), 2u);
}

// A kept-alive connection the server closes as the next request arrives:
// sent again once on a fresh connection when no line of a response came
// back (a cut status line counts as nothing, as for curl: the GET is safe to
// repeat), not when a status line did (that was the server's answer).
TEST(Framing, AConnectionClosedUnderTheNextRequest) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 2}, {"HTT", 2}, {"HTTP/1.1 200 OK\r\nContent-", 1}, {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhel", 1}};
  for (const auto& [part, asked] : cases) {
    SCOPED_TRACE(part);
    RawServer server([&](const RawRequest& req) -> std::vector<RawStep> {
      if (req.connection == 1 && req.on_connection == 2) return {send_and_close(part)};
      return {send_bytes(plain("<title>Page</title>"))};
    });
    auto client = test::make_client(config(), server.port());
    ASSERT_EQ(fetch_with_retries(*client, server.url("/first")).status, 200);
    auto next = fetch_with_retries(*client, server.url("/next"));
    std::size_t count = 0;
    for (const auto& req : server.requests()) count += req.target == "/next";
    EXPECT_EQ(count, asked);
    if (asked == 2) {
      EXPECT_EQ(next.status, 200) << error_text(next);
      EXPECT_EQ(next.body, "<title>Page</title>");
    } else {
      EXPECT_EQ(next.status, 0);
      EXPECT_TRUE(next.error);
      EXPECT_EQ(next.body, "");
    }
  }
}

// A head of many lines, none too long on its own, past 300 KiB in all: no
// response, in words that say so, not a head held whole in memory.
TEST(Framing, AHugeHeadIsNoResponse) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 400; ++i) head += "X-H" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
  RawServer server([&](const RawRequest&) -> std::vector<RawStep> {
    return {send_and_close(head + "Content-Length: 2\r\n\r\nok")};
  });
  auto client = test::make_client(config(), server.port());
  auto r = fetch_with_retries(*client, server.url("/"));
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->second.find("Too large response headers"), std::string::npos) << r.error->second;
}

// Coded bodies: stacked codings undone in order, a body that does not decode
// is no response, and one that decodes to far more than was sent (a bomb) is
// cut at the page limit. A gzip stream that stops short of its end inside a
// whole transfer gives what it decodes to, as for curl and browsers.
TEST(Framing, CodedBodies) {
  using testkit::encode_body;
  using testkit::Encoding;
  const std::string page = "<title>Coded</title>" + std::string(5000, 'c');
  const std::string zeros(8 << 20, '\0');
  const std::string gzip = encode_body(page, Encoding::Gzip);
  struct Case {
    const char* name;
    std::string coding;
    std::string bytes;
    std::uint16_t status;
    std::string body;
    std::string error;
    bool prefix = false;  // the body is the page's start
  };
  const std::vector<Case> cases = {
      {"gzip then br", "gzip, br", encode_body(gzip, Encoding::Brotli), 200, page, ""},
      {"deflate then gzip", "deflate, gzip", encode_body(encode_body(page, Encoding::Deflate), Encoding::Gzip), 200,
       page, ""},
      {"a gzip bomb", "gzip", encode_body(zeros, Encoding::Gzip), 200, std::string(65536, '\0'),
       "body exceeds limit of 65536 bytes"},
      {"a br bomb", "br", encode_body(zeros, Encoding::Brotli), 200, std::string(65536, '\0'),
       "body exceeds limit of 65536 bytes"},
      {"gzip cut short", "gzip", gzip.substr(0, gzip.size() / 2), 200, "", "", true},
      {"br that is no br", "br", "not brotli at all", 0, "", ""},
      {"deflate that is no deflate", "deflate", "not deflate at all", 0, "", ""},
  };
  auto cfg = config();
  cfg.max_page_bytes = 65536;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const RawRequest&) -> std::vector<RawStep> {
      return {send_bytes(answer(
          "200 OK", "Content-Encoding: " + c.coding + "\r\nContent-Length: " + std::to_string(c.bytes.size()) + "\r\n",
          c.bytes))};
    });
    auto client = test::make_client(cfg, server.port());
    auto r = fetch_with_retries(*client, server.url("/"));
    EXPECT_EQ(r.status, c.status) << error_text(r);
    EXPECT_TRUE(c.prefix ? page.starts_with(r.body) : r.body == c.body) << r.body.size() << " bytes";
    if (c.status == 0 || !c.error.empty()) {
      ASSERT_TRUE(r.error);
      EXPECT_TRUE(r.error->second.starts_with(c.error)) << r.error->second;
    } else {
      EXPECT_FALSE(r.error) << error_text(r);
    }
  }
}

// One response each, written as it stands, then "/next" on the same client:
// what the client takes from it, and whether it asks the connection again.
struct FramingCase {
  const char* name;
  std::string bytes;
  bool close = false;          // the server ends the connection after the bytes
  std::uint16_t status = 200;  // 0: no response
  std::string body = "hello";
  std::string error = {};                          // the start of the message, with status 0
  enum { Fresh, Reused, Either } next_on = Fresh;  // the connection "/next" goes on
};

std::string chunked(std::string_view extra_headers, std::string_view chunks) {
  return answer("200 OK", "Transfer-Encoding: chunked\r\n" + std::string(extra_headers), chunks);
}

TEST(Framing, ResponsesAndTheConnectionsAfterThem) {
  const std::string head5 = "Content-Length: 5\r\n";
  const std::vector<FramingCase> cases = {
      {"a plain response", plain("hello"), false, 200, "hello", "", FramingCase::Reused},
      {"bytes past the length in the same write", answer("200 OK", head5, "hello") + kSmuggled},
      {"a length list of one value", answer("200 OK", "Content-Length: 5, 5\r\n", "hello"), false, 200, "hello", "",
       FramingCase::Reused},
      {"a length list of two values", answer("200 OK", "Content-Length: 5, 6\r\n", "hello!"), false, 0, "",
       "conflicting Content-Length values 5, 6"},
      {"two lengths", answer("200 OK", head5 + "Content-Length: 6\r\n", "hello!"), false, 0, "",
       "conflicting Content-Length values 5, 6"},
      {"a length shorter than the chunks", chunked("Content-Length: 3\r\n", "5\r\nhello\r\n0\r\n\r\n")},
      // libcurl drops what it read past the last chunk; what came later would be caught as above.
      {"bytes past the last chunk in the same write", chunked("", "5\r\nhello\r\n0\r\n\r\n") + kSmuggled, false, 200,
       "hello", "", FramingCase::Either},
      {"chunk extensions", chunked("", "5;name=\"v\"\r\nhello\r\n0;last\r\n\r\n"), false, 200, "hello", "",
       FramingCase::Reused},
      {"trailers", chunked("", "5\r\nhello\r\n0\r\nX-Robots-Tag: noindex\r\n\r\n"), false, 200, "hello", "",
       FramingCase::Reused},
      {"a chunk size that is no number", chunked("", "zz\r\nhello\r\n0\r\n\r\n"), false, 0, ""},
      {"a chunk size past 64 bits", chunked("", "1ffffffffffffffff\r\nhello\r\n0\r\n\r\n"), false, 0, ""},
      {"no last chunk", chunked("", "5\r\nhello\r\n"), true, 0, ""},
      {"closed inside a chunk", chunked("", "a\r\nhello"), true, 0, ""},
      {"closed inside a long body", answer("200 OK", "Content-Length: 10\r\n", "hello"), true, 0, ""},
      // The bytes libcurl read with the head are dropped; those that came later would be caught as above.
      {"a body after a 204", answer("204 No Content", head5, "hello") + kSmuggled, false, 204, "", "",
       FramingCase::Either},
      {"a body after a 304", answer("304 Not Modified", head5, "hello") + kSmuggled, false, 304, "", "",
       FramingCase::Either},
      {"no length, read to the close", answer("200 OK", "Content-Type: text/html\r\n", "hello"), true},
      {"informational heads first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n" + plain("hello"),
       false, 200, "hello", "", FramingCase::Reused},
      {"a length that is no number", answer("200 OK", "Content-Length: abc\r\n", "hello"), true, 0, ""},
      {"a folded header line", answer("200 OK", head5 + "X-Folded: one\r\n  two\r\n", "hello"), false, 200, "hello", "",
       FramingCase::Reused},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Type: text/html\nContent-Length: 5\n\nhello", false, 200, "hello",
       "", FramingCase::Reused},
      {"an HTTP/1.0 chunked body",
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const RawRequest& req) -> std::vector<RawStep> {
      if (req.target == "/case") return {RawStep{{}, c.bytes, c.close}};
      return {send_bytes(plain("<title>Next</title>"))};
    });
    auto client = test::make_client(config(), server.port());
    auto r = fetch_with_retries(*client, server.url("/case"));
    EXPECT_EQ(r.status, c.status) << error_text(r);
    EXPECT_EQ(r.body, c.body);
    if (c.status == 0) {
      ASSERT_TRUE(r.error);
      EXPECT_TRUE(r.error->second.starts_with(c.error)) << r.error->second;
    } else {
      EXPECT_FALSE(r.error) << error_text(r);
    }
    if (c.bytes.find("X-Folded") != std::string::npos) {
      EXPECT_EQ(find_header(r.headers, "x-folded"), "one two");
    }
    if (c.bytes.find("\nContent-Type") != std::string::npos) {
      EXPECT_EQ(r.content_type, "text/html");
    }
    // Neither an informational head's fields nor the trailers are the response's.
    EXPECT_FALSE(find_header(r.headers, "link"));
    EXPECT_FALSE(find_header(r.headers, "x-robots-tag"));
    auto next = fetch_with_retries(*client, server.url("/next"));
    EXPECT_EQ(next.status, 200) << error_text(next);
    EXPECT_EQ(next.body, "<title>Next</title>");
    if (c.next_on != FramingCase::Either) {
      EXPECT_EQ(server.requests().back().connection, c.next_on == FramingCase::Reused ? 1u : 2u);
    }
  }
}

}  // namespace
}  // namespace brinvalk::fetch
