/*
 * Speaks DevTools over a local stream socket, each message being a JSON text ended by a NUL byte.
 * call() and post() queue their text through enqueue(), and write_loop() sends the queue in order.
 * read_loop() cuts the incoming bytes at the NULs, and dispatch() gives each message to the call
 * waiting for its id, or to a handler or subscriber of its session. Both loops run on one strand,
 * while mu_ guards the maps, the queue and writing_. When reading ends, the waiting calls fail
 * with the reason.
 */
#include "brinvalk/render/devtools/connection.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/read.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "brinvalk/core/json/json.hpp"
#include "devtools/lone_surrogates.hpp"

namespace brinvalk::render::devtools {

namespace asio = boost::asio;
namespace json = core::json;
using Clock = std::chrono::steady_clock;

// call() begins its timeout error with this text and unanswered() recognises the error by it, so
// both must keep using the one constant.
constexpr std::string_view kNoAnswer = "no answer within ";

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

struct Connection::Pending {
  // Lets fail_session() pick out the calls of one session.
  std::string session;
  std::optional<core::async::ChannelSender<RenderResult<json::Value>>> tx;
  std::optional<core::async::ChannelReceiver<RenderResult<json::Value>>> rx;
};

Connection::Connection(Strand strand, std::chrono::milliseconds command_timeout)
    : strand_(strand), socket_(strand), command_timeout_(command_timeout) {
  // Room for the single value read_loop() sends at its end, so that the signal is kept for a
  // closed() that receives it later.
  auto [tx, rx] = core::async::make_channel<bool>(1);
  closed_tx_.emplace(std::move(tx));
  closed_rx_.emplace(std::move(rx));
}

Connection::~Connection() = default;

// Takes over fd whatever the outcome: the socket owns it on success, and a failed assign closes it
// here, so the caller must not close it again.
asio::awaitable<RenderResult<std::shared_ptr<Connection>>> Connection::open(int fd, std::chrono::milliseconds timeout) {
  auto ex = co_await asio::this_coro::executor;
  auto conn = std::shared_ptr<Connection>(new Connection(asio::make_strand(ex), timeout));
  boost::system::error_code ec;
  if (fd < 0) ec = asio::error::bad_descriptor;
  else conn->socket_.assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    if (fd >= 0) ::close(fd);
    co_return tl::unexpected(RenderError::launch("cannot connect to DevTools: " + ec.message()));
  }
  asio::co_spawn(conn->strand_, conn->read_loop(), asio::detached);
  co_return conn;
}

asio::awaitable<void> Connection::read_loop() {
  // Keeps the connection alive while the loop runs: dropping the other pointers does not end it,
  // close() or a read error does.
  auto self = shared_from_this();
  // As much as one message may hold (a screenshot, a large DOM).
  constexpr std::size_t kLargest = std::size_t(256) << 20;
  constexpr std::size_t kChunk = std::size_t(256) << 10;
  std::vector<char> chunk(kChunk);
  std::string buffer;
  std::size_t scanned = 0;  // no NUL before this offset
  std::string why = "connection closed";
  int errors_in_a_row = 0;
  for (bool open = true; open;) {
    std::size_t got = 0;
    try {
      got = co_await socket_.async_read_some(asio::buffer(chunk), asio::use_awaitable);
    } catch (const boost::system::system_error& e) {
      // The code's own text: what() adds Boost's source location, which
      // reached the page's console line.
      why = "connection closed: " + e.code().message();
      break;
    } catch (const std::exception& e) {
      why = std::string("connection closed: ") + e.what();
      break;
    }
    buffer.append(chunk.data(), got);
    std::size_t start = 0;
    for (;;) {
      const void* nul = std::memchr(buffer.data() + scanned, '\0', buffer.size() - scanned);
      if (!nul) break;
      const std::size_t end = std::size_t(static_cast<const char*>(nul) - buffer.data());
      // A connection that only produces garbage counts as gone.
      if (dispatch(std::string_view(buffer).substr(start, end - start))) {
        errors_in_a_row = 0;
      } else if (++errors_in_a_row > 100) {
        why = "connection closed: 101 unreadable messages in a row";
        open = false;
        break;
      }
      start = scanned = end + 1;
    }
    // Keeps the unfinished tail and does not search it twice. With "ab", NUL, "cd" in the buffer,
    // "ab" is dispatched, start becomes 3, "cd" remains and scanned is 2, so the next search
    // begins at the newly read bytes.
    buffer.erase(0, start);
    scanned = buffer.size();
    // The complete messages are gone by now, so this measures a single unfinished one. Testing
    // open first keeps the reason set for unreadable messages.
    if (open && buffer.size() > kLargest) {
      why = "connection closed: a message over " + std::to_string(kLargest >> 20) + " MiB";
      break;
    }
  }
  // Cleared before fail_all() takes the lock: a subscribe() that still saw it true has inserted
  // its sender by then, and fail_all() removes it.
  alive_ = false;
  fail_all(why);
  (void)closed_tx_->try_send(true);
}

// False means the text was not a JSON object, which read_loop() counts towards giving up. A
// readable message that nobody wants still returns true.
bool Connection::dispatch(std::string_view text) {
  auto message = parse_chromium_json(text);
  if (!message || !message->is_object()) return false;
  if (const auto* id = message->find("id"); id && id->type() == json::Value::Type::UInt) {
    std::shared_ptr<Pending> p;
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(id->as_uint());
      // No entry is normal: the message answers a post(), or a call that has already timed out or
      // been failed.
      if (it == pending_.end()) return true;
      p = it->second;
      pending_.erase(it);
    }
    // An answer with neither "error" nor "result" counts as success with an empty object.
    RenderResult<json::Value> r = json::Value::object();
    if (const auto* error = message->find("error")) {
      const auto* text = error->find("message");
      r = tl::unexpected(RenderError::protocol(text && text->is_string() ? text->as_string() : "error"));
    } else if (const auto* result = message->find("result")) {
      r = *result;
    }
    (void)p->tx->try_send(std::move(r));
    return true;
  }
  const auto* method = message->find("method");
  if (!method || !method->is_string()) return true;
  const auto* session = message->find("sessionId");
  // Messages without a sessionId go under the empty key.
  std::string key = session && session->is_string() ? session->as_string() : std::string();
  const auto* params = message->find("params");
  Handler handler;
  EventHandler session_handler;
  {
    std::lock_guard lock(mu_);
    // The handler of the exact method wins over the one for the whole session, and a subscriber
    // gets the event just when neither exists.
    if (auto h = handlers_.find({key, method->as_string()}); h != handlers_.end())
      handler = h->second;
    else if (auto all = session_handlers_.find(key); all != session_handlers_.end())
      session_handler = all->second;
  }
  // Runs on a copy with mu_ released, because a handler may call post() or unsubscribe(), which
  // lock it. Reading waits until the handler returns.
  if (handler) {
    handler(params ? *params : json::Value::object());
    return true;
  }
  if (session_handler) {
    session_handler(Event{method->as_string(), params ? *params : json::Value::object()});
    return true;
  }
  std::lock_guard lock(mu_);
  auto it = subscribers_.find(key);
  if (it == subscribers_.end()) return true;
  (void)it->second.try_send(Event{method->as_string(), params ? *params : json::Value::object()});
  return true;
}

void Connection::fail_all(const std::string& why) {
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;
  std::map<std::string, core::async::ChannelSender<Event>> subscribers;
  {
    std::lock_guard lock(mu_);
    // Swapped out so that the answers are sent, and the subscribers' senders destroyed, after the
    // lock is released.
    pending.swap(pending_);
    subscribers.swap(subscribers_);
    handlers_.clear();
    session_handlers_.clear();
  }
  for (auto& [id, p] : pending) (void)p->tx->try_send(tl::unexpected(RenderError::protocol(why)));
}

// Ends the waiting calls of one session at once instead of at their timeouts; calls of other
// sessions stay in the map.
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
      // writing_ is cleared under the same lock that found the queue empty. A message pushed later
      // therefore sees false and starts a new loop, and none is left behind without a writer.
      if (outbox_.empty()) {
        writing_ = false;
        co_return;
      }
      message = std::move(outbox_.front());
      outbox_.pop_front();
    }
    try {
      co_await asio::async_write(socket_, asio::buffer(message), asio::use_awaitable);
    } catch (const std::exception&) {
      // Drops what is still queued. The calls behind it stay pending until read_loop() ends and
      // fails them, or until they time out.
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
    // Registered before the text can be sent, so that even the quickest answer finds its entry.
    if (pending) pending_[id] = std::move(pending);
    json::Value message = json::Value::object();
    message.set("id", id);
    message.set("method", std::string(method));
    message.set("params", std::move(params));
    if (!session.empty()) message.set("sessionId", std::string(session));
    auto text = json::to_compact(message);
    outbox_.push_back(text ? std::move(*text) : std::string("{}"));
    outbox_.back().push_back('\0');
    // At most one write_loop() runs at a time; two writing to the same socket could mix the bytes
    // of their messages.
    if (!writing_) start_writer = writing_ = true;
  }
  if (start_writer) asio::co_spawn(strand_, write_loop(), asio::detached);
  return id;
}

asio::awaitable<RenderResult<json::Value>> Connection::call(std::string_view method, json::Value params,
                                                            std::string_view session,
                                                            std::optional<std::chrono::milliseconds> limit) {
  // A limit can lengthen the wait but not shorten it: with a command timeout of 30 s, a limit of 5
  // s still waits 30 s and one of 60 s waits 60 s.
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
    // An answer that comes after this finds no entry and is dropped by dispatch(). Erasing does
    // nothing if dispatch() took the entry just before.
    pending_.erase(id);
    co_return tl::unexpected(RenderError::protocol(std::string(kNoAnswer) + std::to_string(wait.count()) + " ms"));
  }
  co_return std::move(*answer);
}

bool Connection::unanswered(const RenderError& error) {
  return error.kind == RenderErrorKind::Protocol && error.message.starts_with(kNoAnswer);
}

// Sends without waiting: no Pending is registered, so the browser's answer, even an error, is
// ignored.
void Connection::post(std::string_view method, json::Value params, std::string_view session) {
  if (alive_) (void)enqueue(method, std::move(params), session, nullptr);
}

core::async::ChannelReceiver<Event> Connection::subscribe(const std::string& session, std::size_t capacity) {
  auto [tx, rx] = core::async::make_channel<Event>(capacity);
  std::lock_guard lock(mu_);
  // A second subscription to the same session replaces the first. Once the connection has ended
  // nothing is stored, and the sender goes away when this returns.
  if (alive_) subscribers_.insert_or_assign(session, std::move(tx));
  return std::move(rx);
}

// Removes the session's handlers too, both those for single methods and the one for the whole
// session.
void Connection::unsubscribe(const std::string& session) {
  std::lock_guard lock(mu_);
  subscribers_.erase(session);
  std::erase_if(handlers_, [&](const auto& h) { return h.first.first == session; });
  session_handlers_.erase(session);
}

void Connection::handle(const std::string& session, const std::string& method, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_.insert_or_assign({session, method}, std::move(handler));
}

void Connection::handle_all(const std::string& session, EventHandler handler) {
  std::lock_guard lock(mu_);
  session_handlers_.insert_or_assign(session, std::move(handler));
}

asio::awaitable<void> Connection::closed() {
  if (!alive_) co_return;
  (void)co_await closed_rx_->recv();
}

// The socket is closed on the strand, where the loops use it. The pending read then fails, and
// read_loop() does the rest: it fails the calls and signals closed().
void Connection::close() {
  asio::dispatch(strand_, [self = shared_from_this()] {
    boost::system::error_code ec;
    self->socket_.close(ec);
  });
}

#pragma GCC diagnostic pop

}  // namespace brinvalk::render::devtools
