// The DevTools connection ends after more than a hundred unreadable messages
// in a row, and only then; an answer holding half of a surrogate pair is
// read, with U+FFFD for the half.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/render/devtools/connection.hpp"

namespace brinvalk::render::devtools {
namespace {

namespace json = core::json;

// Answers each command after sending as many lines of garbage as its "n";
// a "raw" text goes into the answer's "value" string as it is.
class BurstServer {
 public:
  BurstServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~BurstServer() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (socket_) ::shutdown(socket_->native_handle(), SHUT_RDWR);
    thread_.join();
  }
  std::string ws_url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/devtools/browser/x";
  }

 private:
  void serve() {
    namespace ws = boost::beast::websocket;
    boost::system::error_code ec;
    socket_.emplace(io_);
    acceptor_.accept(*socket_, ec);
    if (ec) return;
    ws::stream<boost::asio::ip::tcp::socket&> stream(*socket_);
    stream.accept(ec);
    while (!ec) {
      boost::beast::flat_buffer buffer;
      stream.read(buffer, ec);
      if (ec) break;
      auto message = json::parse(boost::beast::buffers_to_string(buffer.data()));
      if (!message) continue;
      const auto* id = message->find("id");
      const auto* params = message->find("params");
      const auto* n = params ? params->find("n") : nullptr;
      stream.text(true);
      for (std::uint64_t i = 0; n && i < n->as_uint() && !ec; ++i) stream.write(boost::asio::buffer(std::string("{")), ec);
      const auto* raw = params ? params->find("raw") : nullptr;
      const std::string result = raw ? "{\"value\":\"" + raw->as_string() + "\"}" : std::string("{}");
      if (!ec) stream.write(boost::asio::buffer("{\"id\":" + std::to_string(id->as_uint()) + ",\"result\":" + result + "}"), ec);
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::optional<boost::asio::ip::tcp::socket> socket_;
  std::thread thread_;
};

TEST(DevToolsConnection, EndsOnTheHundredAndFirstUnreadableMessageInARow) {
  core::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
  BurstServer server;
  auto connected = rt.block_on(Connection::connect(server.ws_url(), std::chrono::seconds(20)));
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

// Chromium sends a JavaScript string as it is, also when a script cut it
// inside an emoji: the answer arrives instead of the call waiting out its limit.
TEST(DevToolsConnection, ReadsAnswersWithHalfASurrogatePair) {
  core::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
  BurstServer server;
  auto connected = rt.block_on(Connection::connect(server.ws_url(), std::chrono::seconds(20)));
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

}  // namespace
}  // namespace brinvalk::render::devtools
