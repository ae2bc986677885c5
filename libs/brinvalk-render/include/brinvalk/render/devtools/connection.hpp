#pragma once
// A Chrome DevTools Protocol client over the browser's DevTools channel (a
// stream socket, each message ended by a NUL byte): commands to the browser
// or to a flattened target session, answered by id within the command time
// limit; events fanned out per session by the one reader task.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/strand.hpp>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/json/value.hpp"
#include "brinvalk/render/error.hpp"

namespace brinvalk::render::devtools {

// One protocol event: its method and params.
struct Event {
  std::string method;
  core::json::Value params;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;

  // Takes over `fd`, this side of the browser's channel (closed on failure
  // too), and starts the reader task.
  static boost::asio::awaitable<RenderResult<std::shared_ptr<Connection>>> open(
      int fd, std::chrono::milliseconds command_timeout);
  ~Connection();

  // The command's result object, or Protocol with the browser's message
  // (or "connection closed", or a time-out text). The answer is awaited for
  // the connection's command limit, or for `limit` when that is longer: a
  // command with a longer limit of its own (a long audit) must not be cut
  // short.
  // (Views, not strings: g++ 12 destroys a temporary among the arguments
  // of an awaited call twice; callers name the params they move in.)
  boost::asio::awaitable<RenderResult<core::json::Value>> call(
      std::string_view method, core::json::Value params, std::string_view session = {},
      std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Whether `error` is a call's failure for want of an answer in time.
  static bool unanswered(const RenderError& error);
  // Sends a command whose answer nobody waits for.
  void post(std::string_view method, core::json::Value params, std::string_view session = {});
  // Events of a session ("" for the browser), from now on; the channel
  // closes with the connection. Events beyond `capacity` waiting are dropped.
  core::async::ChannelReceiver<Event> subscribe(const std::string& session, std::size_t capacity = 4096);
  // Ends the session's events and handlers.
  void unsubscribe(const std::string& session);
  // Ends the session's commands still waiting with Protocol `why`: a
  // crashed tab answers none of them.
  void fail_session(std::string_view session, const std::string& why);
  // One event of a session handled by the reader itself, ahead of any
  // subscriber: for what the browser waits on. The handler must not block.
  using Handler = std::function<void(const core::json::Value& params)>;
  void handle(const std::string& session, const std::string& method, Handler handler);
  // Every other event of a session handled by the reader, in the order the
  // browser sent them across all sessions (as no subscriber's task can). The
  // handler must not block.
  using EventHandler = std::function<void(const Event& event)>;
  void handle_all(const std::string& session, EventHandler handler);

  // False once the reader task has ended (the browser closed or died).
  bool alive() const { return alive_.load(); }
  // Completes when the reader task has ended.
  boost::asio::awaitable<void> closed();
  void close();

 private:
  struct Pending;
  Connection(Strand strand, std::chrono::milliseconds command_timeout);
  boost::asio::awaitable<void> read_loop();
  // One message; false when it could not be read.
  bool dispatch(std::string_view text);
  boost::asio::awaitable<void> write_loop();
  void fail_all(const std::string& why);
  // Queues one command; its answer goes to `pending` when there is one.
  std::uint64_t enqueue(std::string_view method, core::json::Value params, std::string_view session,
                        std::shared_ptr<Pending> pending);

  Strand strand_;
  boost::asio::local::stream_protocol::socket socket_;
  std::chrono::milliseconds command_timeout_;
  std::atomic<bool> alive_{true};
  std::mutex mu_;  // everything below
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
  std::map<std::string, core::async::ChannelSender<Event>> subscribers_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::map<std::string, EventHandler> session_handlers_;
  std::deque<std::string> outbox_;
  bool writing_ = false;
  std::optional<core::async::ChannelSender<bool>> closed_tx_;
  std::optional<core::async::ChannelReceiver<bool>> closed_rx_;
};

}  // namespace brinvalk::render::devtools
