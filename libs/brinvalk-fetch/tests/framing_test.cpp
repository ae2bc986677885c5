// Servers that frame their responses wrongly or drop connections at the
// worst moment: what the client takes as a response, and which connections
// it may send the next request on.
#include <gtest/gtest.h>

#include <future>

#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/testkit/raw_server.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using core::FetchErrorKind;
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
// its page). The next request goes on a fresh connection instead.
TEST(Framing, BytesPastAResponsesEndAreNoPartOfTheNext) {
  std::promise<void> go, sent;
  RawServer server([&](const RawRequest& req) -> std::vector<RawStep> {
    if (req.target == "/first")
      return {send_bytes(answer("200 OK", "Content-Length: 5\r\n", "hello")),
              RawStep{[&] { go.get_future().wait(); }, kSmuggled}, RawStep{[&] { sent.set_value(); }}};
    return {send_bytes(plain("<title>Next</title>"))};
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

}  // namespace
}  // namespace brinvalk::fetch
