// The DevTools connection ends after more than a hundred unreadable messages
// in a row, and only then; an answer holding half of a surrogate pair is
// read, with U+FFFD for the half; answers of many megabytes arrive whole.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>


#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/render/devtools/connection.hpp"

namespace brinvalk::render::devtools {
namespace {

namespace json = core::json;

// The browser's side of a channel: answers each command after sending as
// many unreadable messages as its "n"; a "raw" text goes into the answer's
// "value" string as it is; a "big" asks for a value of that many bytes.
class BurstServer {
 public:
  BurstServer() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    client_fd_ = fds[0];
    peer_ = fds[1];
    thread_ = std::thread([this] { serve(); });
  }
  ~BurstServer() {
    ::shutdown(peer_, SHUT_RDWR);
    thread_.join();
    ::close(peer_);
  }
  int client_fd() const { return client_fd_; }

 private:
  void send(const std::string& text) {
    std::string framed = text + '\0';
    for (std::size_t at = 0; at < framed.size();) {
      ssize_t n = ::send(peer_, framed.data() + at, framed.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += std::size_t(n);
    }
  }
  void serve() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      ssize_t got = ::recv(peer_, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      buffer.append(chunk, std::size_t(got));
      for (auto end = buffer.find('\0'); end != std::string::npos; end = buffer.find('\0')) {
        auto message = json::parse(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        if (!message) continue;
        const auto* id = message->find("id");
        const auto* params = message->find("params");
        const auto* n = params ? params->find("n") : nullptr;
        for (std::uint64_t i = 0; n && i < n->as_uint(); ++i) send("{");
        const auto* raw = params ? params->find("raw") : nullptr;
        const auto* big = params ? params->find("big") : nullptr;
        std::string result = "{}";
        if (raw) result = "{\"value\":\"" + raw->as_string() + "\"}";
        if (big) result = "{\"value\":\"" + std::string(big->as_uint(), 'x') + "\"}";
        send("{\"id\":" + std::to_string(id->as_uint()) + ",\"result\":" + result + "}");
      }
    }
  }

  int client_fd_ = -1;
  int peer_ = -1;
  std::thread thread_;
};

TEST(DevToolsConnection, EndsOnTheHundredAndFirstUnreadableMessageInARow) {
  core::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
  BurstServer server;
  auto connected = rt.block_on(Connection::open(server.client_fd(), std::chrono::seconds(20)));
  ASSERT_TRUE(connected && *connected) << (connected && !*connected ? (*connected).error().display() : "");
  auto conn = **connected;
  auto burst = [&](std::uint64_t n) {
    json::Value params = json::Value::object();
    params.set("n", json::Value(n));
    auto r = rt.block_on(conn->call("Test.burst", std::move(params)));
    return r && *r;
  };
  EXPECT_TRUE(burst(100));
  EXPECT_TRUE(conn->alive());
  // The answer in between started the count again.
  EXPECT_TRUE(burst(100));
  EXPECT_TRUE(conn->alive());
  EXPECT_FALSE(burst(101));
  (void)rt.block_on(conn->closed());
  EXPECT_FALSE(conn->alive());
  conn->close();
}

// A browser gone mid-command ends it with the reason in plain words.
TEST(DevToolsConnection, ABrowserGoneEndsItsCommandsInPlainWords) {
  core::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto connected = rt.block_on(Connection::open(fds[0], std::chrono::seconds(20)));
  ASSERT_TRUE(connected && *connected);
  auto conn = **connected;
  auto call = rt.spawn(conn->call("Test.never", json::Value::object()));
  char sent[64];
  ASSERT_GT(::recv(fds[1], sent, sizeof sent, 0), 0);  // the command is out
  ::close(fds[1]);
  auto r = call.blocking_join();
  ASSERT_TRUE(r && !*r);
  EXPECT_EQ((*r).error().display(), "browser protocol error: connection closed: End of file");
  conn->close();
}

// Chromium sends a JavaScript string as it is, also when a script cut it
// inside an emoji: the answer arrives instead of the call waiting out its limit.
TEST(DevToolsConnection, ReadsAnswersWithHalfASurrogatePair) {
  core::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
  BurstServer server;
  auto connected = rt.block_on(Connection::open(server.client_fd(), std::chrono::seconds(20)));
  ASSERT_TRUE(connected && *connected) << (connected && !*connected ? (*connected).error().display() : "");
  auto conn = **connected;
  const std::pair<const char*, const char*> cases[] = {
      {"a\\ud800b", "a\ufffdb"},
      {"\\udc00", "\ufffd"},
      {"\\ud83d\\ude00 \\ud83d", "\U0001F600 \ufffd"},
      {"\\\\ud800\\ud800", "\\ud800\ufffd"},  // an escaped backslash, then a lone half
  };
  for (const auto& [raw, want] : cases) {
    json::Value params = json::Value::object();
    params.set("raw", json::Value(std::string(raw)));
    auto r = rt.block_on(conn->call("Test.raw", std::move(params)));
    ASSERT_TRUE(r && *r) << raw;
    const auto* value = (**r).find("value");
    ASSERT_TRUE(value && value->is_string()) << raw;
    EXPECT_EQ(value->as_string(), want) << raw;
  }
  conn->close();
}

// A screenshot or a large DOM comes in many reads, and several answers may
// share one read: each arrives whole and in its own call.
TEST(DevToolsConnection, ReadsLargeAndBackToBackAnswers) {
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 1}};
  BurstServer server;
  auto connected = rt.block_on(Connection::open(server.client_fd(), std::chrono::seconds(20)));
  ASSERT_TRUE(connected && *connected) << (connected && !*connected ? (*connected).error().display() : "");
  auto conn = **connected;
  auto value_size = [&](std::uint64_t n) -> std::size_t {
    json::Value params = json::Value::object();
    params.set("big", json::Value(n));
    auto r = rt.block_on(conn->call("Test.big", std::move(params)));
    if (!r || !*r) return 0;
    const auto* value = (**r).find("value");
    return value && value->is_string() ? value->as_string().size() : 0;
  };
  for (std::uint64_t n : {1u, 300'000u, 40'000'000u, 5u}) EXPECT_EQ(value_size(n), n);
  std::vector<core::async::Task<RenderResult<json::Value>>> calls;
  for (std::uint64_t n = 1; n <= 50; ++n) {
    json::Value params = json::Value::object();
    params.set("big", json::Value(n));
    calls.push_back(rt.spawn(conn->call("Test.big", std::move(params))));
  }
  for (std::uint64_t n = 1; n <= 50; ++n) {
    auto r = calls[n - 1].blocking_join();
    ASSERT_TRUE(r && *r) << n;
    EXPECT_EQ((**r).find("value")->as_string().size(), n);
  }
  EXPECT_TRUE(conn->alive());
  conn->close();
  (void)rt.block_on(conn->closed());
  EXPECT_FALSE(conn->alive());
}

}  // namespace
}  // namespace brinvalk::render::devtools
