#include "brinvalk/render/devtools/connection.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "brinvalk/core/json/json.hpp"
#include "devtools/lone_surrogates.hpp"

namespace brinvalk::render::devtools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = core::json;
using Clock = std::chrono::steady_clock;

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

struct Connection::Pending {
  std::string session;
  std::optional<core::async::ChannelSender<RenderResult<json::Value>>> tx;
  std::optional<core::async::ChannelReceiver<RenderResult<json::Value>>> rx;
};

Connection::Connection(Strand strand, std::chrono::milliseconds command_timeout)
    : strand_(strand), ws_(strand), command_timeout_(command_timeout) {
  auto [tx, rx] = core::async::make_channel<bool>(1);
  closed_tx_.emplace(std::move(tx));
  closed_rx_.emplace(std::move(rx));
}

Connection::~Connection() = default;

asio::awaitable<RenderResult<std::shared_ptr<Connection>>> Connection::connect(std::string ws_url,
                                                                               std::chrono::milliseconds timeout) {
  // ws://host:port/path
  std::string rest = ws_url.starts_with("ws://") ? ws_url.substr(5) : ws_url;
  auto slash = rest.find('/');
  std::string hostport = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  auto colon = hostport.rfind(':');
  if (colon == std::string::npos) co_return tl::unexpected(RenderError::launch("bad DevTools address " + ws_url));
  std::string host = hostport.substr(0, colon), port = hostport.substr(colon + 1);
  auto ex = co_await asio::this_coro::executor;
  auto conn = std::shared_ptr<Connection>(new Connection(asio::make_strand(ex), timeout));
  try {
    asio::ip::tcp::resolver resolver(ex);
    auto endpoints = co_await resolver.async_resolve(host, port, asio::use_awaitable);
    co_await asio::async_connect(beast::get_lowest_layer(conn->ws_), endpoints, asio::use_awaitable);
    conn->ws_.read_message_max(256 << 20);
    beast::websocket::stream_base::timeout limits{};
    limits.handshake_timeout = timeout;
    limits.idle_timeout = beast::websocket::stream_base::none();
    limits.keep_alive_pings = false;
    conn->ws_.set_option(limits);
    co_await conn->ws_.async_handshake(hostport, path, asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return tl::unexpected(RenderError::launch(std::string("cannot connect to DevTools: ") + e.what()));
  }
  asio::co_spawn(conn->strand_, conn->read_loop(), asio::detached);
  co_return conn;
}

asio::awaitable<void> Connection::read_loop() {
  auto self = shared_from_this();
  beast::flat_buffer buffer;
  std::string why = "connection closed";
  int errors_in_a_row = 0;
  for (;;) {
    try {
      buffer.clear();
      co_await ws_.async_read(buffer, asio::use_awaitable);
    } catch (const std::exception& e) {
      why = std::string("connection closed: ") + e.what();
      break;
    }
    auto message = parse_chromium_json(beast::buffers_to_string(buffer.data()));
    if (!message || !message->is_object()) {
      // A connection that only produces garbage counts as gone.
      if (++errors_in_a_row > 100) {
        why = "connection closed: 101 unreadable messages in a row";
        break;
      }
      continue;
    }
    errors_in_a_row = 0;
    if (const auto* id = message->find("id"); id && id->type() == json::Value::Type::UInt) {
      std::shared_ptr<Pending> p;
      {
        std::lock_guard lock(mu_);
        auto it = pending_.find(id->as_uint());
        if (it == pending_.end()) continue;
        p = it->second;
        pending_.erase(it);
      }
      RenderResult<json::Value> r = json::Value::object();
      if (const auto* error = message->find("error")) {
        const auto* text = error->find("message");
        r = tl::unexpected(RenderError::protocol(text && text->is_string() ? text->as_string() : "error"));
      } else if (const auto* result = message->find("result")) {
        r = *result;
      }
      (void)p->tx->try_send(std::move(r));
      continue;
    }
    const auto* method = message->find("method");
    if (!method || !method->is_string()) continue;
    const auto* session = message->find("sessionId");
    std::string key = session && session->is_string() ? session->as_string() : std::string();
    const auto* params = message->find("params");
    Handler handler;
    {
      std::lock_guard lock(mu_);
      if (auto h = handlers_.find({key, method->as_string()}); h != handlers_.end()) handler = h->second;
    }
    if (handler) {
      handler(params ? *params : json::Value::object());
      continue;
    }
    std::lock_guard lock(mu_);
    auto it = subscribers_.find(key);
    if (it == subscribers_.end()) continue;
    (void)it->second.try_send(Event{method->as_string(), params ? *params : json::Value::object()});
  }
  alive_ = false;
  fail_all(why);
  (void)closed_tx_->try_send(true);
}

void Connection::fail_all(const std::string& why) {
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;
  std::map<std::string, core::async::ChannelSender<Event>> subscribers;
  {
    std::lock_guard lock(mu_);
    pending.swap(pending_);
    subscribers.swap(subscribers_);
    handlers_.clear();
  }
  for (auto& [id, p] : pending) (void)p->tx->try_send(tl::unexpected(RenderError::protocol(why)));
}

void Connection::fail_session(std::string_view session, const std::string& why) {
  std::vector<std::shared_ptr<Pending>> failed;
  {
    std::lock_guard lock(mu_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second->session == session) {
        failed.push_back(std::move(it->second));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& p : failed) (void)p->tx->try_send(tl::unexpected(RenderError::protocol(why)));
}

asio::awaitable<void> Connection::write_loop() {
  auto self = shared_from_this();
  for (;;) {
    std::string message;
    {
      std::lock_guard lock(mu_);
      if (outbox_.empty()) {
        writing_ = false;
        co_return;
      }
      message = std::move(outbox_.front());
      outbox_.pop_front();
    }
    try {
      ws_.text(true);
      co_await ws_.async_write(asio::buffer(message), asio::use_awaitable);
    } catch (const std::exception&) {
      std::lock_guard lock(mu_);
      outbox_.clear();
      writing_ = false;
      co_return;
    }
  }
}

std::uint64_t Connection::enqueue(std::string_view method, json::Value params, std::string_view session,
                                  std::shared_ptr<Pending> pending) {
  std::uint64_t id;
  bool start_writer = false;
  {
    std::lock_guard lock(mu_);
    id = next_id_++;
    if (pending) pending_[id] = std::move(pending);
    json::Value message = json::Value::object();
    message.set("id", id);
    message.set("method", std::string(method));
    message.set("params", std::move(params));
    if (!session.empty()) message.set("sessionId", std::string(session));
    auto text = json::to_compact(message);
    outbox_.push_back(text ? std::move(*text) : std::string("{}"));
    if (!writing_) start_writer = writing_ = true;
  }
  if (start_writer) asio::co_spawn(strand_, write_loop(), asio::detached);
  return id;
}

asio::awaitable<RenderResult<json::Value>> Connection::call(std::string_view method, json::Value params,
                                                            std::string_view session,
                                                            std::optional<std::chrono::milliseconds> limit) {
  const auto wait = limit ? std::max(*limit, command_timeout_) : command_timeout_;
  if (!alive_) co_return tl::unexpected(RenderError::protocol("connection closed"));
  auto p = std::make_shared<Pending>();
  p->session = std::string(session);
  auto [tx, rx] = core::async::make_channel<RenderResult<json::Value>>(1);
  p->tx.emplace(std::move(tx));
  p->rx.emplace(std::move(rx));
  std::uint64_t id = enqueue(method, std::move(params), session, p);
  auto answer = co_await p->rx->recv_until(Clock::now() + wait);
  if (!answer) {
    std::lock_guard lock(mu_);
    pending_.erase(id);
    co_return tl::unexpected(RenderError::protocol("no answer within " + std::to_string(wait.count()) + " ms"));
  }
  co_return std::move(*answer);
}

void Connection::post(std::string_view method, json::Value params, std::string_view session) {
  if (alive_) (void)enqueue(method, std::move(params), session, nullptr);
}

core::async::ChannelReceiver<Event> Connection::subscribe(const std::string& session, std::size_t capacity) {
  auto [tx, rx] = core::async::make_channel<Event>(capacity);
  std::lock_guard lock(mu_);
  if (alive_) subscribers_.insert_or_assign(session, std::move(tx));
  return std::move(rx);
}

void Connection::unsubscribe(const std::string& session) {
  std::lock_guard lock(mu_);
  subscribers_.erase(session);
}

void Connection::handle(const std::string& session, const std::string& method, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_.insert_or_assign({session, method}, std::move(handler));
}

asio::awaitable<void> Connection::closed() {
  if (!alive_) co_return;
  (void)co_await closed_rx_->recv();
}

void Connection::close() {
  asio::dispatch(strand_, [self = shared_from_this()] {
    beast::error_code ec;
    beast::get_lowest_layer(self->ws_).close(ec);
  });
}

#pragma GCC diagnostic pop

}  // namespace brinvalk::render::devtools
