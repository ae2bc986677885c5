// The streamable-HTTP transport on Boost.Beast. One reactor thread accepts
// the connections and reads their requests; a request that passed the checks
// in front of the protocol is answered on a thread of its own, after which
// its connection goes back to the reactor for the next one. A connection
// waiting for a request, and a session's stand-alone event stream, thus hold
// no thread, and every phase of a connection has a deadline.
#include "brinvalk/mcp/http_server.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include "brinvalk/core/text.hpp"

namespace brinvalk::mcp {

namespace json = core::json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kUnauthorisedBody =
    R"B({"error":"unauthorized","message":"send the header 'Authorization: Bearer <token>' (token: Settings > MCP in Brinvalk)"})B";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
// A session nobody used for this long is ended: clients that vanish without
// their DELETE leave nothing behind for long.
constexpr auto kIdleSession = std::chrono::seconds(300);
constexpr auto kKeepAlive = std::chrono::seconds(15);
// Stand-alone stream messages a session keeps for a client that resumes.
constexpr std::size_t kKeptEvents = 64;
// Real clients send a few hundred bytes of head; a waiting connection holds
// at most this much.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::string random_session_id() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a session id");
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id;
}

// A port is up to five digits naming 0 to 65535; an empty one (a bare
// "host:") is allowed, as the URI grammar allows it.
bool valid_port(std::string_view port) {
  if (port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// ASCII only: the desktop program may have switched the C locale.
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A registered name or IPv4 address: unreserved, sub-delims and %-escapes.
bool valid_reg_name(std::string_view host) {
  for (char c : host)
    if (!ascii_alnum(c) && std::string_view("-._~!$&'()*+,;=%").find(c) == std::string_view::npos) return false;
  return true;
}

// "host" or "host:port" or "[v6]:port", lower-cased host part; nullopt when
// the text is no host with an optional port.
std::optional<std::string> host_of_authority(std::string_view authority) {
  if (authority.empty()) return std::nullopt;
  std::string host;
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    for (char c : host)
      if (!ascii_hex(c) && c != ':' && c != '.') return std::nullopt;
    auto rest = authority.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !valid_port(rest.substr(1)))) return std::nullopt;
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (!valid_reg_name(host)) return std::nullopt;
    if (colon != std::string_view::npos && !valid_port(authority.substr(colon + 1))) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (auto& c : host) c = core::ascii_lower(c);
  return host;
}

// The client closed its end (or the connection broke): a write would only
// tell at the second keep-alive.
bool client_gone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool visible_text(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c > 0x7E) return false;
  return true;
}

bool allowed_host(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response text_response(const Request& req, http::status status, std::string body, std::string_view type = {}) {
  Response res{status, req.version()};
  if (!type.empty()) res.set(http::field::content_type, type);
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response json_response(const Request& req, http::status status, const json::Value& v) {
  return text_response(req, status, json::to_compact_text(v), "application/json");
}

json::Value rpc_failure(int code, std::string_view message) { return rpc_error(nullptr, code, message); }

bool is_message(const json::Value& v) {
  if (!v.is_object()) return false;
  const json::Value* version = v.find("jsonrpc");
  if (!version || *version != json::Value("2.0")) return false;
  const json::Value* method = v.find("method");
  if (method) return method->is_string();
  const json::Value* id = v.find("id");
  return id && (v.find("result") || v.find("error"));
}

// A request served without a session: one that names its revision in its
// _meta (the generation that knows no initialize).
bool sessionless(const json::Value& message) {
  const json::Value* method = message.is_object() ? message.find("method") : nullptr;
  const json::Value* id = message.is_object() ? message.find("id") : nullptr;
  if (!method || !method->is_string() || !id || method->as_string() == "initialize") return false;
  const json::Value* params = message.find("params");
  const json::Value* meta = params && params->is_object() ? params->find("_meta") : nullptr;
  const json::Value* version = meta && meta->is_object() ? meta->find(kMetaVersionKey) : nullptr;
  return version && version->is_string();
}

// The revision from which a request repeats its method and target in the
// Mcp-Method and Mcp-Name headers.
constexpr std::string_view kHeaderRevision = "2026-07-28";
constexpr int kHeaderMismatch = -32020;

// "=?base64?...?=" carries a header value that is not plain ASCII; anything
// else is the value itself. nullopt: the Base64 inside is not valid.
std::optional<std::string> decode_header_value(std::string_view value) {
  constexpr std::string_view open = "=?base64?", close = "?=";
  if (value.size() < open.size() + close.size() || !value.starts_with(open) || !value.ends_with(close))
    return std::string(value);
  std::string_view inner = value.substr(open.size(), value.size() - open.size() - close.size());
  if (inner.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '=') {
      if (i + 2 < inner.size()) return std::nullopt;
      ++pad;
    } else if (pad > 0 || !(ascii_alnum(c) || c == '+' || c == '/')) {
      return std::nullopt;
    }
  }
  std::string out(inner.size() / 4 * 3, '\0');
  if (!inner.empty() &&
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(inner.data()), static_cast<int>(inner.size())) < 0)
    return std::nullopt;
  out.resize(out.size() - pad);
  if (!core::is_valid_utf8(out)) return std::nullopt;
  return out;
}

// The one value of a header: nullopt when absent; an error text when repeated
// or not text.
std::optional<std::string_view> single_header(const Request& req, std::string_view name, std::string& error) {
  auto [first, end] = req.equal_range(name);
  if (first == end) return std::nullopt;
  if (std::next(first) != end) {
    error = "duplicate " + std::string(name) + " header";
    return std::nullopt;
  }
  std::string_view value(first->value().data(), first->value().size());
  if (!visible_text(value)) error = std::string(name) + " header contains invalid characters";
  return value;
}

// From revision 2026-07-28 on (as the MCP-Protocol-Version header names it) a
// request or notification repeats its method in Mcp-Method and, for a named
// target, that name in Mcp-Name: what a proxy routes on must be what is served.
// The text of the first disagreement, if any.
std::optional<std::string> header_mismatch(const Request& req, const json::Value& message) {
  auto version = req.find("mcp-protocol-version");
  if (version == req.end()) return std::nullopt;
  std::string_view revision(version->value().data(), version->value().size());
  if (!visible_text(revision) || revision < kHeaderRevision) return std::nullopt;
  const json::Value* method_value = message.find("method");
  if (!method_value || !method_value->is_string()) return std::nullopt;
  const std::string& method = method_value->as_string();
  if (method == "initialize") {
    // Optional here, but one that is sent must be the only one and agree.
    auto [first, end] = req.equal_range("mcp-method");
    if (first == end) return std::nullopt;
    if (std::next(first) != end) return "multiple Mcp-Method header values supplied; initialize requires exactly one";
    std::string_view value(first->value().data(), first->value().size());
    if (value != "initialize")
      return "Mcp-Method header `" + std::string(value) + "` does not match body method `initialize`";
    return std::nullopt;
  }
  std::string error;
  auto header = single_header(req, "Mcp-Method", error);
  if (!error.empty()) return error;
  if (!header) return "missing required Mcp-Method header";
  if (*header != method)
    return "Mcp-Method header `" + std::string(*header) + "` does not match body method `" + method + "`";
  std::string_view key;
  if (method == "tools/call" || method == "prompts/get")
    key = "name";
  else if (method == "resources/read" || method == "resources/subscribe" || method == "resources/unsubscribe")
    key = "uri";
  else if (method == "tasks/get" || method == "tasks/update" || method == "tasks/cancel")
    key = "taskId";
  const json::Value* params = message.find("params");
  const json::Value* target = !key.empty() && params && params->is_object() ? params->find(key) : nullptr;
  if (!target || !target->is_string()) return std::nullopt;
  auto name = single_header(req, "Mcp-Name", error);
  if (!error.empty()) return error;
  if (!name) return "missing required Mcp-Name header for `" + method + "`";
  auto decoded = decode_header_value(*name);
  if (!decoded) return "Mcp-Name header is not valid Base64";
  if (*decoded != target->as_string())
    return "Mcp-Name header `" + *decoded + "` does not match body value `" + target->as_string() + "`";
  return std::nullopt;
}

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// After a refusal the connection cannot carry another request, and closing
// it with unread input would reset it and lose the answer: what the client
// still sends is read and dropped, for this long and this much at most.
constexpr auto kRefusalDrainTime = std::chrono::seconds(2);
constexpr std::size_t kRefusalDrainBytes = 2 * kMaxHttpBody;
// Out of file descriptors, accepting again at once would fail again at once.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Connections past the cap that are being told so (503) at the same time;
// more are closed unanswered.
constexpr std::size_t kMaxRefusing = 64;
// How often the reactor looks at its event streams: ended sessions, the
// server's stop, keep-alives due.
constexpr auto kStreamTick = std::chrono::milliseconds(250);

// One chunk of a chunked body.
std::string chunk_text(std::string_view data) {
  char size[20];
  auto end = std::to_chars(size, size + sizeof size, data.size(), 16).ptr;
  std::string out(size, end);
  out += "\r\n";
  out += data;
  out += "\r\n";
  return out;
}

// A malformed request head or body: the answer HTTP/1.1 asks for, or none
// when the client only went away.
std::optional<std::pair<http::status, std::string>> malformed(const boost::system::error_code& ec) {
  if (ec.category() != http::make_error_code(http::error::bad_method).category()) return std::nullopt;
  switch (static_cast<http::error>(ec.value())) {
    case http::error::end_of_stream:
    case http::error::partial_message:
    case http::error::short_read:
    case http::error::need_more:
    case http::error::body_limit:
      return std::nullopt;
    case http::error::header_limit:
    case http::error::buffer_overflow:
      return std::pair{http::status::request_header_fields_too_large, std::string("Request Header Fields Too Large")};
    case http::error::bad_content_length:
      return std::pair{http::status::bad_request, std::string("Bad Request: invalid Content-Length header")};
    case http::error::multiple_content_length:
      return std::pair{http::status::bad_request, std::string("Bad Request: conflicting Content-Length headers")};
    default:
      return std::pair{http::status::bad_request, std::string("Bad Request: malformed request")};
  }
}

class HttpServer final : public McpHttpServer {
 public:
  HttpServer(std::shared_ptr<const McpServer> handler, std::string token, bool loopback, HttpLimits limits)
      : handler_(std::move(handler)), token_(std::make_shared<const std::string>(std::move(token))), loopback_(loopback),
        limits_(limits), acceptor_(ioc_), accept_pause_(ioc_), stream_tick_(ioc_), work_(asio::make_work_guard(ioc_)) {
    rlimit fds{};
    if (::getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur != RLIM_INFINITY)
      limits_.max_connections = std::min<std::size_t>(limits_.max_connections, fds.rlim_cur / 2);
    limits_.max_connections = std::max<std::size_t>(limits_.max_connections, 1);
    limits_.max_sessions = std::max<std::size_t>(limits_.max_sessions, 1);
    if (limits_.max_connections < limits.max_connections)
      limits_.max_streams = limits_.max_streams * limits_.max_connections / std::max<std::size_t>(limits.max_connections, 1);
    limits_.max_streams = std::min(limits_.max_streams, limits_.max_connections);
  }

  ~HttpServer() override { stop(); }

  tl::expected<void, std::string> listen(const asio::ip::address& address, std::uint16_t port) {
    boost::system::error_code ec;
    tcp::endpoint ep(address, port);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
      return tl::unexpected("cannot listen on " + address.to_string() + ":" + std::to_string(port) + ": " + ec.message() +
                            ". Is the port already in use? Pick another port.");
    auto local = acceptor_.local_endpoint(ec);
    if (ec) return tl::unexpected(ec.message());
    address_ = local.address().to_string();
    port_ = local.port();
    accept_next();
    reactor_ = std::thread([this] {
      for (;;) {
        try {
          ioc_.run();
          return;
        } catch (const std::exception& e) {
          spdlog::error("MCP HTTP server: {}", e.what());  // the reactor goes on with the others
        }
      }
    });
    watchdog_ = std::thread([this] { watch(); });
    watch_resource_list();
    return {};
  }

  std::string address() const override { return address_; }
  std::uint16_t port() const override { return port_; }
  std::string url() const override {
    bool v6 = address_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_) + "/mcp";
  }

  void set_token(std::string token) override {
    auto t = std::make_shared<const std::string>(std::string(trim(token)));
    std::lock_guard lock(token_mu_);
    token_ = std::move(t);
  }

  void stop() override {
    std::lock_guard guard(stop_mu_);
    if (stopped_) return;
    stopping_ = true;
    watch_stop_->store(true);
    asio::post(ioc_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      accept_pause_.cancel();
      stream_tick_.cancel();
    });
    // The sessions end with the server: what still waits in them stops
    // waiting, so the connections it holds can finish.
    end_sessions();
    {
      // A request being answered gets its answer (with "Connection: close");
      // the others end at once. Writes stay bounded by the watchdog.
      std::unique_lock lock(conns_mu_);
      for (const auto& [raw, conn] : conns_)
        if (!conn->answering) ::shutdown(conn->fd, SHUT_RDWR);
      conns_cv_.wait(lock, [this] { return conns_.empty() && workers_ == 0; });
      drained_ = true;
    }
    conns_cv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    work_.reset();
    ioc_.stop();
    if (reactor_.joinable()) reactor_.join();
    stopped_ = true;
  }

 private:
  // One client connection. The reactor owns it while it waits for a
  // request; a worker thread while that request is answered.
  struct Connection {
    explicit Connection(tcp::socket s) : sock(std::move(s)), fd(sock.native_handle()) {}
    tcp::socket sock;
    const int fd;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    std::size_t drained = 0;
    // Under conns_mu_:
    Clock::time_point deadline = kNoDeadline;
    std::uint64_t waiting = 0;  // its place in waiting_ (0: not waiting for a request)
    bool refusing = false;      // past the cap, being told so
    bool answering = false;     // a worker answers its request
  };
  using ConnPtr = std::shared_ptr<Connection>;

  struct Session {
    McpSession state;
    std::atomic<Clock::rep> last_used{Clock::now().time_since_epoch().count()};
    std::atomic<int> busy{0};  // requests and streams in progress
    std::atomic<bool> ended{false};
    // Requests in flight by their id's JSON text, for notifications/cancelled.
    std::mutex running_mu;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> running;
    // The latest messages meant for the stand-alone stream, by event id, so a
    // client that lost its stream resumes after the last one it saw
    // (Last-Event-Id). Kept on the reactor thread only.
    std::uint64_t last_event = 0;
    std::deque<std::pair<std::uint64_t, std::string>> events;

    void touch() { last_used = Clock::now().time_since_epoch().count(); }
    // A request in flight, for its cancellation. Its id is the client's to
    // keep unique: when it is not, the one that ends first leaves the later
    // one's entry in place.
    void track(const std::string& key, const std::shared_ptr<std::atomic<bool>>& flag) {
      std::lock_guard lock(running_mu);
      running[key] = flag;
    }
    void untrack(const std::string& key, const std::shared_ptr<std::atomic<bool>>& flag) {
      std::lock_guard lock(running_mu);
      if (auto it = running.find(key); it != running.end() && it->second == flag) running.erase(it);
    }
    // The session's end cancels what still runs in it: a wait stops waiting.
    void end() {
      ended = true;
      std::lock_guard lock(running_mu);
      for (const auto& [id, flag] : running) flag->store(true);
    }
    Clock::duration idle(Clock::time_point now) const { return now - Clock::time_point(Clock::duration(last_used)); }
    bool expired(Clock::time_point now) const { return ended || (busy == 0 && idle(now) > kIdleSession); }
  };
  // A session in use: never dropped for the cap, nor idle.
  class SessionUse {
   public:
    explicit SessionUse(std::shared_ptr<Session> s) : s_(std::move(s)) {
      if (s_) ++s_->busy;
    }
    SessionUse(SessionUse&& o) noexcept : s_(std::move(o.s_)) {}
    ~SessionUse() {
      if (!s_) return;
      s_->touch();
      --s_->busy;
    }
    SessionUse(const SessionUse&) = delete;
    SessionUse& operator=(const SessionUse&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    Session* operator->() const { return s_.get(); }

   private:
    std::shared_ptr<Session> s_;
  };

  // --- the reactor: accepting and reading requests -----------------------

  void accept_next() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket sock) {
      if (ec == asio::error::operation_aborted || stopping_) return;
      if (ec) {
        int err = ec.value();
        if (ec.category() == boost::system::system_category() &&
            (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)) {
          if (!out_of_descriptors_) spdlog::warn("MCP HTTP server cannot accept connections: {}", ec.message());
          out_of_descriptors_ = true;
          accept_pause_.expires_after(kAcceptPause);
          accept_pause_.async_wait([this](const boost::system::error_code& e) {
            if (!e && !stopping_) accept_next();
          });
          return;
        }
        accept_next();
        return;
      }
      out_of_descriptors_ = false;
      try {
        admit(std::move(sock));
      } catch (const std::exception& e) {
        spdlog::warn("MCP HTTP server: {}", e.what());  // that connection only; accepting goes on
      }
      accept_next();
    });
  }

  // Under conns_mu_: the connections that count against the cap.
  std::size_t counted_connections() const { return conns_.size() - refusing_; }

  void admit(tcp::socket sock) {
    auto conn = std::make_shared<Connection>(std::move(sock));
    std::unique_lock lock(conns_mu_);
    if (!stopping_ && counted_connections() >= limits_.max_connections && !waiting_.empty()) {
      // The connection that has waited longest for its request makes room.
      auto oldest = waiting_.begin();
      ConnPtr old = conns_.at(oldest->second);
      waiting_.erase(oldest);
      conns_.erase(old.get());
      old->waiting = 0;
      ::shutdown(old->fd, SHUT_RDWR);  // its read ends, and it closes
    }
    if (stopping_ || (counted_connections() >= limits_.max_connections && refusing_ >= kMaxRefusing)) {
      boost::system::error_code ignored;
      conn->sock.close(ignored);
      return;
    }
    conns_.emplace(conn.get(), conn);
    if (counted_connections() > limits_.max_connections) {
      // Every connection is being answered: refused at once, with the reason.
      conn->refusing = true;
      ++refusing_;
      lock.unlock();
      Request plain;
      plain.version(11);
      refuse(conn, json_response(plain, http::status::service_unavailable,
                                 rpc_failure(-32000, "Service Unavailable: all " + std::to_string(limits_.max_connections) +
                                                         " connections of the MCP server are busy, retry later")));
      return;
    }
    wait_for_request(conn);
  }

  // Under conns_mu_. The handler runs later, on the reactor.
  void wait_for_request(const ConnPtr& conn) {
    conn->answering = false;
    conn->waiting = ++waiting_seq_;
    waiting_.emplace(conn->waiting, conn.get());
    conn->deadline = Clock::now() + limits_.request_timeout;
    conn->parser.emplace();
    conn->parser->header_limit(kMaxRequestHead);
    conn->parser->body_limit(kMaxHttpBody);  // before the header: an over-long Content-Length fails early
    http::async_read_header(conn->sock, conn->buffer, *conn->parser,
                            [this, conn](const boost::system::error_code& ec, std::size_t) {
                              guarded(conn, [&] { on_header(conn, ec); });
                            });
  }

  // A connection whose answer is done goes back to wait for its next request.
  void await_next_request(const ConnPtr& conn) {
    asio::post(ioc_, [this, conn] {
      std::unique_lock lock(conns_mu_);
      if (stopping_ || !conns_.contains(conn.get())) {
        lock.unlock();
        close(conn);
        return;
      }
      wait_for_request(conn);
    });
  }

  void on_header(const ConnPtr& conn, const boost::system::error_code& ec) {
    // An over-long Content-Length fails here with the fields already read:
    // the bearer check still comes first, then 413.
    bool over_limit = ec == http::error::body_limit;
    if (ec && !over_limit) {
      if (auto bad = malformed(ec)) {
        refuse(conn, malformed_response(*bad));
      } else {
        close(conn);
      }
      return;
    }
    const Request& req = conn->parser->get();
    std::optional<Response> early = check_request(req);
    if (!early && over_limit) early = too_large(req);
    if (early) {
      refuse(conn, std::move(*early));
      return;
    }
    if (conn->parser->is_done()) {
      dispatch(conn);
      return;
    }
    http::async_read(conn->sock, conn->buffer, *conn->parser,
                     [this, conn](const boost::system::error_code& e, std::size_t) {
                       guarded(conn, [&] {
                         if (e == http::error::body_limit) {
                           refuse(conn, too_large(conn->parser->get()));
                         } else if (auto bad = e ? malformed(e) : std::nullopt) {
                           refuse(conn, malformed_response(*bad));
                         } else if (e) {
                           close(conn);
                         } else {
                           dispatch(conn);
                         }
                       });
                     });
  }

  // A handler that fails ends its connection, not the reactor.
  template <class Step>
  void guarded(const ConnPtr& conn, Step&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      spdlog::warn("MCP HTTP server: {}", e.what());
      close(conn);
    }
  }

  static Response malformed_response(const std::pair<http::status, std::string>& bad) {
    Request plain;  // what was read may not even hold a version
    plain.version(11);
    return text_response(plain, bad.first, bad.second, kPlainText);
  }

  // Answers a request that is not read whole, then drains and closes, all
  // within kRefusalDrainTime.
  void refuse(const ConnPtr& conn, Response res) {
    {
      std::lock_guard lock(conns_mu_);
      if (!conns_.contains(conn.get())) return;
      stop_waiting(*conn);
      conn->deadline = Clock::now() + kRefusalDrainTime;
    }
    res.keep_alive(false);
    auto message = std::make_shared<Response>(std::move(res));
    http::async_write(conn->sock, *message, [this, conn, message](const boost::system::error_code& ec, std::size_t) {
      if (ec) {
        close(conn);
        return;
      }
      boost::system::error_code ignored;
      conn->sock.shutdown(tcp::socket::shutdown_send, ignored);
      drain(conn);
    });
  }

  void drain(const ConnPtr& conn) {
    conn->sock.async_read_some(asio::buffer(scratch_), [this, conn](const boost::system::error_code& ec, std::size_t n) {
      conn->drained += n;
      if (ec || conn->drained >= kRefusalDrainBytes) {
        close(conn);
        return;
      }
      drain(conn);
    });
  }

  // The request passed the checks in front of the protocol: answered on a
  // thread of its own, since a tool call may take long; an event stream stays
  // with the reactor.
  void dispatch(const ConnPtr& conn) {
    if (conn->parser->get().method() == http::verb::get) {
      open_event_stream(conn);
      return;
    }
    {
      std::lock_guard lock(conns_mu_);
      if (!conns_.contains(conn.get())) return;
      stop_waiting(*conn);
      conn->deadline = kNoDeadline;
      conn->answering = true;
      ++workers_;
    }
    try {
      std::thread([this, conn]() mutable {
        answer(std::move(conn));
        // The connection is gone by now: stop() may go on.
        std::lock_guard lock(conns_mu_);
        --workers_;
        conns_cv_.notify_all();
      }).detach();
    } catch (const std::system_error& e) {
      spdlog::warn("MCP HTTP server cannot answer a request: {}", e.what());
      {
        std::lock_guard lock(conns_mu_);
        --workers_;
      }
      close(conn);
    }
  }

  // Under conns_mu_.
  void stop_waiting(Connection& conn) {
    if (conn.waiting != 0) waiting_.erase(conn.waiting);
    conn.waiting = 0;
  }

  void close(const ConnPtr& conn) {
    std::lock_guard lock(conns_mu_);
    if (auto it = conns_.find(conn.get()); it != conns_.end()) {
      stop_waiting(*conn);
      if (conn->refusing) --refusing_;
      conns_.erase(it);
    }
    boost::system::error_code ignored;
    conn->sock.shutdown(tcp::socket::shutdown_both, ignored);
    conn->sock.close(ignored);
    conns_cv_.notify_all();
  }

  // --- deadlines and idle sessions ----------------------------------------

  // Ends the connections past their deadline (a blocked read or write
  // fails once its socket is shut down) and the sessions idle too long.
  void watch() {
    auto next_purge = Clock::now();
    std::unique_lock lock(conns_mu_);
    while (!drained_) {
      conns_cv_.wait_for(lock, std::chrono::milliseconds(200));
      auto now = Clock::now();
      for (const auto& [raw, conn] : conns_) {
        if (now <= conn->deadline) continue;
        ::shutdown(conn->fd, SHUT_RDWR);
        conn->deadline = kNoDeadline;
      }
      if (now >= next_purge) {
        lock.unlock();
        purge_sessions(now);
        lock.lock();
        next_purge = now + std::chrono::seconds(1);
      }
    }
  }

  void end_sessions() {
    std::lock_guard lock(sessions_mu_);
    for (const auto& [id, session] : sessions_) session->end();
    sessions_.clear();
  }

  void purge_sessions(Clock::time_point now) {
    std::lock_guard lock(sessions_mu_);
    std::erase_if(sessions_, [&](const auto& entry) {
      const auto& s = entry.second;
      if (!s->expired(now)) return false;
      s->end();
      return true;
    });
  }

  // Blocking writes of a worker, bounded by the request timeout.
  template <class Write>
  void write_within(Connection& conn, Write&& write) {
    {
      std::lock_guard lock(conns_mu_);
      conn.deadline = Clock::now() + limits_.request_timeout;
    }
    write();
    std::lock_guard lock(conns_mu_);
    conn.deadline = kNoDeadline;
  }

  // --- answering, on a worker thread ------------------------------------

  void answer(ConnPtr conn) {
    Request req = conn->parser->release();
    bool keep = req.keep_alive();
    boost::system::error_code ec;
    if (req.method() == http::verb::post && serve_listen(*conn, req)) {
      keep = false;
    } else {
      Response res = route(req);
      res.keep_alive(keep && !stopping_);
      keep = res.keep_alive();
      write_within(*conn, [&] { http::write(conn->sock, res, ec); });
    }
    if (keep && !ec && !stopping_) await_next_request(conn);
    else close(conn);
  }

  Response too_large(const Request& req) {
    return text_response(req, http::status::payload_too_large,
                         "Payload Too Large: request body exceeds " + std::to_string(kMaxHttpBody) + " bytes",
                         kPlainText);
  }

  // Bearer token (every path), path, then Host and Origin on loopback.
  std::optional<Response> check_request(const Request& req) {
    std::shared_ptr<const std::string> token;
    {
      std::lock_guard lock(token_mu_);
      token = token_;
    }
    auto auth = req.find(http::field::authorization);
    std::optional<std::string_view> value;
    if (auth != req.end()) value = std::string_view(auth->value().data(), auth->value().size());
    if (!check_bearer_token(value, *token)) {
      Response res = text_response(req, http::status::unauthorized, std::string(kUnauthorisedBody), "application/json");
      res.set(http::field::www_authenticate, R"(Bearer realm="brinvalk")");
      return res;
    }
    std::string_view target(req.target().data(), req.target().size());
    // An absolute request line ("POST http://127.0.0.1:8765/mcp") names its authority itself.
    std::optional<std::string_view> line_authority;
    if (target.starts_with("http://") || target.starts_with("https://")) {
      std::string_view rest = target.substr(target.find("://") + 3);
      const auto end = rest.find_first_of("/?");
      line_authority = rest.substr(0, end);
      target = end == std::string_view::npos ? std::string_view("/") : rest.substr(end);
    }
    std::string_view path = target.substr(0, target.find('?'));
    if (path != "/mcp" && !path.starts_with("/mcp/")) return text_response(req, http::status::not_found, "");
    if (!loopback_) return std::nullopt;
    // HTTP/1.1 allows one Host; with two, a proxy and this server could each
    // read another one, so the request is refused as the protocol asks.
    auto hosts = req.equal_range(http::field::host);
    if (hosts.first != hosts.second && std::next(hosts.first) != hosts.second) {
      spdlog::warn("MCP: rejected request with more than one Host header");
      return text_response(req, http::status::bad_request, "Bad Request: multiple Host headers", kPlainText);
    }
    auto host = hosts.first;
    if (host == hosts.second && (!line_authority || line_authority->empty())) {
      spdlog::warn("MCP: rejected request without Host header");
      return text_response(req, http::status::bad_request, "Bad Request: missing Host header", kPlainText);
    }
    // Every authority the request names must be this server's: the request
    // line's one and the Host header when both are given.
    std::vector<std::string_view> authorities;
    if (line_authority && !line_authority->empty()) authorities.push_back(*line_authority);
    if (host != hosts.second) authorities.emplace_back(host->value().data(), host->value().size());
    for (std::string_view hv : authorities) {
      if (!visible_text(hv)) {
        spdlog::warn("MCP: rejected request with non-text Host header");
        return text_response(req, http::status::bad_request, "Bad Request: Invalid Host header encoding",
                             kPlainText);
      }
      auto h = host_of_authority(trim(hv));
      if (!h) {
        spdlog::warn("MCP: rejected request with malformed Host header");
        return text_response(req, http::status::bad_request, "Bad Request: Invalid Host header", kPlainText);
      }
      if (!allowed_host(*h)) {
        spdlog::warn("MCP: rejected request with disallowed Host header (possible DNS rebinding attempt)");
        return text_response(req, http::status::forbidden, "Forbidden: Host header is not allowed");
      }
    }
    // A browser sends one Origin; every one given is checked.
    for (auto [origin, end] = req.equal_range(http::field::origin); origin != end; ++origin) {
      std::string_view ov(origin->value().data(), origin->value().size());
      if (!visible_text(ov)) {
        spdlog::warn("MCP: rejected request with non-text Origin header");
        return text_response(req, http::status::forbidden, "Forbidden: Invalid Origin header encoding");
      }
      ov = trim(ov);
      if (!ov.starts_with("http://")) {
        if (ov.find("://") == std::string_view::npos) {
          spdlog::warn("MCP: rejected request with malformed Origin header");
          return text_response(req, http::status::forbidden, "Forbidden: Invalid Origin header");
        }
        spdlog::warn("MCP: rejected request with disallowed Origin header (possible cross-origin attack)");
        return text_response(req, http::status::forbidden, "Forbidden: Origin header is not allowed");
      }
      auto oh = host_of_authority(ov.substr(7));
      if (!oh) {
        spdlog::warn("MCP: rejected request with malformed Origin header");
        return text_response(req, http::status::forbidden, "Forbidden: Invalid Origin header");
      }
      if (!allowed_host(*oh)) {
        spdlog::warn("MCP: rejected request with disallowed Origin header (possible cross-origin attack)");
        return text_response(req, http::status::forbidden, "Forbidden: Origin header is not allowed");
      }
    }
    return std::nullopt;
  }

  // The request's session, in use from the moment it is found (under the
  // lock, so the cap cannot end it meanwhile).
  // message: the request posted, when it may go without a session.
  SessionUse find_session(const Request& req, std::optional<Response>& refusal,
                          const json::Value* message = nullptr) {
    auto header = req.find("mcp-session-id");
    // A request that carries its revision in its _meta is served without
    // initialize, as over stdio: in a session of its own.
    if (header == req.end() && message && sessionless(*message)) return SessionUse(std::make_shared<Session>());
    if (header == req.end()) {
      refusal = text_response(req, http::status::bad_request, "Bad Request: Session ID is required", kPlainText);
      return SessionUse(nullptr);
    }
    std::string id(header->value().data(), header->value().size());
    std::lock_guard lock(sessions_mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->expired(Clock::now())) {
      refusal = text_response(req, http::status::not_found, "Not Found: Session not found", kPlainText);
      return SessionUse(nullptr);
    }
    return SessionUse(it->second);
  }

  // Registers a new session; at the cap the one idle longest ends first.
  bool add_session(const std::string& id, std::shared_ptr<Session> session) {
    std::lock_guard lock(sessions_mu_);
    if (sessions_.size() >= limits_.max_sessions) {
      auto now = Clock::now();
      auto oldest = sessions_.end();
      for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->second->busy > 0) continue;
        if (oldest == sessions_.end() || it->second->idle(now) > oldest->second->idle(now)) oldest = it;
      }
      if (oldest == sessions_.end()) return false;
      spdlog::info("MCP: {} sessions open: the one idle longest ended", sessions_.size());
      oldest->second->end();
      sessions_.erase(oldest);
    }
    sessions_.emplace(id, std::move(session));
    return true;
  }

  Response route(const Request& req) {
    switch (req.method()) {
      case http::verb::post: return post(req);
      case http::verb::delete_: {
        std::optional<Response> refusal;
        auto session = find_session(req, refusal);
        if (!session) return *refusal;
        session->end();
        std::lock_guard lock(sessions_mu_);
        sessions_.erase(std::string(req["mcp-session-id"]));
        return text_response(req, http::status::ok, "");
      }
      default: {
        Response res = text_response(req, http::status::method_not_allowed, "Method Not Allowed",
                                     kPlainText);
        res.set(http::field::allow, "GET, POST, DELETE");
        return res;
      }
    }
  }

  Response post(const Request& req) {
    std::string_view accept(req[http::field::accept].data(), req[http::field::accept].size());
    if (accept.find("application/json") == std::string_view::npos ||
        accept.find("text/event-stream") == std::string_view::npos)
      return text_response(req, http::status::not_acceptable,
                           "Not Acceptable: Client must accept both application/json and text/event-stream", kPlainText);
    std::string_view type(req[http::field::content_type].data(), req[http::field::content_type].size());
    if (!type.starts_with("application/json"))
      return text_response(req, http::status::unsupported_media_type,
                           "Unsupported Media Type: Content-Type must be application/json", kPlainText);
    auto message = json::parse_keeping_repeats(req.body());
    if (!message) {
      // Refused with its id, so the client is answered: the text is JSON, but its strings are
      // not Unicode, a number fits no number type or it nests too deeply.
      if (auto refused = refuse_well_formed(req.body()); refused && *refused)
        return json_response(req, http::status::bad_request, **refused);
      return json_response(req, http::status::bad_request, rpc_failure(-32700, "Parse error"));
    }
    if (auto refused = refuse_repeated_keys(*message)) return json_response(req, http::status::bad_request, *refused);
    if (!is_message(*message)) return json_response(req, http::status::bad_request, rpc_failure(-32600, "Invalid request"));
    if (auto mismatch = header_mismatch(req, *message)) {
      const json::Value* id = message->find("id");
      return json_response(req, http::status::bad_request,
                           rpc_error(id ? *id : json::Value(), kHeaderMismatch, *mismatch));
    }
    const json::Value* method = message->find("method");
    if (method && method->as_string() == "initialize") {
      // The version header of an initialize must agree with its parameters.
      if (auto header = req.find("mcp-protocol-version"); header != req.end()) {
        std::string value(header->value().data(), header->value().size());
        bool utf8 = core::is_valid_utf8(value);
        const json::Value* params = message->find("params");
        const json::Value* asked = params && params->is_object() ? params->find("protocolVersion") : nullptr;
        std::string asked_text = asked && asked->is_string() ? asked->as_string() : std::string();
        if (!utf8)
          return json_response(req, http::status::bad_request,
                               rpc_failure(-32600, "Invalid Request: MCP-Protocol-Version header is not valid UTF-8"));
        if (value != asked_text)
          return json_response(req, http::status::bad_request,
                               rpc_failure(-32600, "Invalid Request: MCP-Protocol-Version header (" + value +
                                                       ") does not match initialize params.protocolVersion (" +
                                                       asked_text + ")"));
      }
      auto session = std::make_shared<Session>();
      std::string id = random_session_id();
      std::optional<json::Value> answer = handler_->handle_message(session->state, *message);
      if (!add_session(id, session))
        return json_response(req, http::status::service_unavailable,
                             rpc_failure(-32000, "Service Unavailable: every MCP session is in use, retry later"));
      Response res = answer ? json_response(req, http::status::ok, *answer) : text_response(req, http::status::accepted, "");
      res.set("Mcp-Session-Id", id);
      return res;
    }
    std::optional<Response> refusal;
    SessionUse session = find_session(req, refusal, &*message);
    if (!session) return *refusal;
    if (auto refused = refuse_before_initialize(session->state, *message))
      return json_response(req, http::status::ok, *refused);
    if (method && method->as_string() == "notifications/cancelled") {
      const json::Value* params = message->find("params");
      const json::Value* id = params && params->is_object() ? params->find("requestId") : nullptr;
      std::lock_guard lock(session->running_mu);
      if (auto it = id ? session->running.find(json::to_compact_text(*id)) : session->running.end();
          it != session->running.end())
        it->second->store(true);
      return text_response(req, http::status::accepted, "");
    }
    // The session's state changes only at its initialize, which made the
    // session: its other requests only read it.
    McpSession& state = session->state;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    const json::Value* id = message->find("id");
    std::string key = id ? json::to_compact_text(*id) : std::string();
    if (id) session->track(key, flag);
    std::optional<json::Value> answer = handler_->handle_message(state, *message, RequestContext{{}, flag});
    if (id) session->untrack(key, flag);
    // Cancelled by its client or its session's DELETE: not answered. One cut
    // short by the server's stop still gets what it answered.
    if (flag->load() && !stopping_) return text_response(req, http::status::accepted, "");
    if (!answer) return text_response(req, http::status::accepted, "");
    return json_response(req, http::status::ok, *answer);
  }

  // The head of a chunked event stream; the chunks follow.
  void write_event_stream_head(Connection& conn, const Request& req, boost::system::error_code& ec) {
    http::response<http::empty_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-cache");
    res.chunked(true);
    http::response_serializer<http::empty_body> sr{res};
    write_within(conn, [&] { http::write_header(conn.sock, sr, ec); });
  }

  // A subscriptions/listen request is answered as an event stream: its
  // notifications, then its result. False: not such a request (or refused
  // before the stream), for route() to answer.
  bool serve_listen(Connection& conn, const Request& req) {
    if (req.body().find("subscriptions/listen") == std::string::npos) return false;
    auto message = json::parse_keeping_repeats(req.body());
    if (!message || refuse_repeated_keys(*message) || !is_message(*message) || header_mismatch(req, *message))
      return false;
    const json::Value* method = message->find("method");
    const json::Value* id = message->find("id");
    if (!method || method->as_string() != "subscriptions/listen" || !id) return false;
    std::string_view accept(req[http::field::accept].data(), req[http::field::accept].size());
    std::string_view type(req[http::field::content_type].data(), req[http::field::content_type].size());
    if (accept.find("text/event-stream") == std::string_view::npos || !type.starts_with("application/json"))
      return false;
    std::optional<Response> refusal;
    SessionUse session = find_session(req, refusal, &*message);
    if (!session || refuse_before_initialize(session->state, *message)) return false;
    boost::system::error_code ec;
    if (!take_stream()) {
      Response res = too_many_streams(req);
      res.keep_alive(false);
      write_within(conn, [&] { http::write(conn.sock, res, ec); });
      return true;
    }
    write_event_stream_head(conn, req, ec);
    std::mutex write_mu;
    bool open = !ec;
    auto chunk = [&](std::string_view text) {
      std::lock_guard lock(write_mu);
      if (open)
        write_within(conn, [&] { asio::write(conn.sock, http::make_chunk(asio::const_buffer(text.data(), text.size())), ec); });
      open = open && !ec;
      return open;
    };
    auto event = [&](const json::Value& v) { return chunk("event: message\ndata: " + json::to_compact_text(v) + "\n\n"); };
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::string key = json::to_compact_text(*id);
    session->track(key, flag);
    // Ends the listen with the session, the server or the client's end of the stream.
    std::atomic<bool> done{false};
    std::thread monitor([&] {
      auto next = Clock::now() + kKeepAlive;
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (stopping_ || session->ended || client_gone(conn.fd)) flag->store(true);
        if (Clock::now() >= next) {
          if (!chunk(": keep-alive\n\n")) flag->store(true);
          next += kKeepAlive;
          session->touch();
        }
      }
    });
    McpSession& state = session->state;
    auto answer = handler_->handle_message(
        state, *message, RequestContext{[&](const json::Value& n) { return !flag->load() && event(n); }, flag});
    done = true;
    monitor.join();
    session->untrack(key, flag);
    if (answer && !flag->load()) event(*answer);
    {
      std::lock_guard lock(write_mu);
      if (open) write_within(conn, [&] { asio::write(conn.sock, http::make_chunk_last(), ec); });
    }
    release_stream();
    return true;
  }

  // --- event streams --------------------------------------------------------

  // A stream slot, counted among the connections; false at the cap.
  bool take_stream() {
    std::lock_guard lock(conns_mu_);
    if (open_streams_ >= limits_.max_streams) return false;
    ++open_streams_;
    return true;
  }
  void release_stream() {
    std::lock_guard lock(conns_mu_);
    --open_streams_;
  }

  Response too_many_streams(const Request& req) {
    return json_response(req, http::status::service_unavailable,
                         rpc_failure(-32000, "Service Unavailable: " + std::to_string(limits_.max_streams) +
                                                 " event streams are open, the most this server holds; close one, "
                                                 "or retry later"));
  }

  // The stand-alone event stream of a session: nothing is sent on it yet
  // but keep-alive comments; it ends with the session, the server or the
  // client. The reactor holds it: a write at a time, each within the
  // request timeout, and a read that notices the client's end at once.
  struct EventStream {
    EventStream(ConnPtr c, SessionUse s) : conn(std::move(c)), session(std::move(s)) {}
    ConnPtr conn;
    SessionUse session;
    Clock::time_point next_keep_alive = Clock::now() + kKeepAlive;
    std::string out;  // the text being written
    bool writing = false;
    bool ending = false;       // the last chunk is due
    bool last_sent = false;    // the last chunk is being written
    bool done = false;         // its slot is given back
    std::size_t dropped = 0;   // bytes the client sent meanwhile
    std::array<char, 1024> in{};
    std::deque<std::string> queued;  // messages waiting for the write under way
  };
  using StreamPtr = std::shared_ptr<EventStream>;

  // On the reactor.
  void open_event_stream(const ConnPtr& conn) {
    {
      std::lock_guard lock(conns_mu_);
      if (!conns_.contains(conn.get())) return;
      stop_waiting(*conn);
      conn->deadline = kNoDeadline;
    }
    const Request& req = conn->parser->get();
    std::string_view accept(req[http::field::accept].data(), req[http::field::accept].size());
    if (accept.find("text/event-stream") == std::string_view::npos) {
      refuse(conn, text_response(req, http::status::not_acceptable, "Not Acceptable: Client must accept text/event-stream",
                                 kPlainText));
      return;
    }
    std::optional<Response> refusal;
    SessionUse session = find_session(req, refusal);
    if (!session) {
      refuse(conn, std::move(*refusal));
      return;
    }
    if (!take_stream()) {
      refuse(conn, too_many_streams(req));
      return;
    }
    http::response<http::empty_body> head{http::status::ok, req.version()};
    head.set(http::field::content_type, "text/event-stream");
    head.set(http::field::cache_control, "no-cache");
    head.chunked(true);
    std::ostringstream text;
    text << head.base();
    auto stream = std::make_shared<EventStream>(conn, std::move(session));
    streams_.insert(stream);
    write_stream(stream, text.str() + chunk_text("retry: 3000\n\n"));
    if (auto last = req.find("last-event-id"); last != req.end()) {
      std::uint64_t seen = 0;
      std::string_view v(last->value().data(), last->value().size());
      if (std::from_chars(v.data(), v.data() + v.size(), seen).ptr == v.data() + v.size())
        for (const auto& [id, message] : stream->session->events)
          if (id > seen) send_on_stream(stream, id, message);
    }
    read_stream(stream);
    if (!ticking_) {
      ticking_ = true;
      tick_streams();
    }
  }

  // The sessions' stand-alone streams tell their clients when the list of
  // crawl resources changes: one thread waits for the changes for all of them
  // and hands each to the reactor. stop() waits for it among the workers.
  void watch_resource_list() {
    {
      std::lock_guard lock(conns_mu_);
      ++workers_;
    }
    try {
      std::thread([this] {
        handler_->watch_resource_list(RequestContext{{}, watch_stop_}, [this] {
          if (watch_stop_->load()) return false;
          asio::post(ioc_, [this] {
            constexpr std::string_view message = R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})";
            std::vector<std::shared_ptr<Session>> sessions;
            {
              std::lock_guard lock(sessions_mu_);
              for (const auto& [id, session] : sessions_) sessions.push_back(session);
            }
            // Every session keeps it, with a stream open or not, for a resume.
            for (const auto& session : sessions) {
              session->events.emplace_back(++session->last_event, message);
              if (session->events.size() > kKeptEvents) session->events.pop_front();
            }
            for (const auto& stream : std::vector<StreamPtr>(streams_.begin(), streams_.end()))
              if (!stream->session->events.empty())
                send_on_stream(stream, stream->session->events.back().first, stream->session->events.back().second);
          });
          return true;
        });
        std::lock_guard lock(conns_mu_);
        --workers_;
        conns_cv_.notify_all();
      }).detach();
    } catch (const std::system_error& e) {
      spdlog::warn("MCP HTTP server cannot watch the crawl resources: {}", e.what());
      std::lock_guard lock(conns_mu_);
      --workers_;
    }
  }

  // On the reactor: one server message as an event, after the write under way.
  void send_on_stream(const StreamPtr& stream, std::uint64_t id, std::string_view message) {
    if (stream->done || stream->ending) return;
    std::string text = chunk_text("id: " + std::to_string(id) + "\ndata: " + std::string(message) + "\n\n");
    if (stream->writing) stream->queued.push_back(std::move(text));
    else write_stream(stream, std::move(text));
  }

  void write_stream(const StreamPtr& stream, std::string text) {
    stream->writing = true;
    stream->out = std::move(text);
    {
      std::lock_guard lock(conns_mu_);
      stream->conn->deadline = Clock::now() + limits_.request_timeout;
    }
    asio::async_write(stream->conn->sock, asio::buffer(stream->out),
                      [this, stream](const boost::system::error_code& ec, std::size_t) {
                        {
                          std::lock_guard lock(conns_mu_);
                          stream->conn->deadline = kNoDeadline;
                        }
                        stream->writing = false;
                        if (ec || stream->done) {
                          drop_stream(stream);
                        } else if (stream->ending) {
                          if (stream->last_sent) drop_stream(stream);
                          else write_last_chunk(stream);
                        } else if (!stream->queued.empty()) {
                          std::string next = std::move(stream->queued.front());
                          stream->queued.pop_front();
                          write_stream(stream, std::move(next));
                        }
                      });
  }

  // What the client sends on its stream is dropped; its end ends the stream.
  void read_stream(const StreamPtr& stream) {
    stream->conn->sock.async_read_some(asio::buffer(stream->in),
                                       [this, stream](const boost::system::error_code& ec, std::size_t n) {
                                         stream->dropped += n;
                                         if (ec || stream->done || stream->dropped > kMaxRequestHead) {
                                           drop_stream(stream);
                                           return;
                                         }
                                         read_stream(stream);
                                       });
  }

  // Sends the last chunk once no write is under way, then closes.
  void end_stream(const StreamPtr& stream) {
    if (stream->ending || stream->done) return;
    stream->ending = true;
    if (!stream->writing) write_last_chunk(stream);
  }

  void write_last_chunk(const StreamPtr& stream) {
    stream->last_sent = true;
    write_stream(stream, "0\r\n\r\n");
  }

  void drop_stream(const StreamPtr& stream) {
    if (stream->done) return;
    stream->done = true;
    streams_.erase(stream);
    release_stream();
    close(stream->conn);
  }

  void tick_streams() {
    stream_tick_.expires_after(kStreamTick);
    stream_tick_.async_wait([this](const boost::system::error_code& ec) {
      std::vector<StreamPtr> due(streams_.begin(), streams_.end());
      auto now = Clock::now();
      for (const auto& stream : due) {
        if (ec || stopping_ || stream->session->ended) {
          end_stream(stream);
        } else if (now >= stream->next_keep_alive && !stream->writing && !stream->ending) {
          stream->next_keep_alive = now + kKeepAlive;
          stream->session->touch();
          write_stream(stream, chunk_text(": keep-alive\n\n"));
        }
      }
      if (streams_.empty() || ec) {
        ticking_ = false;
        return;
      }
      tick_streams();
    });
  }

  std::shared_ptr<const McpServer> handler_;
  std::mutex token_mu_;
  std::shared_ptr<const std::string> token_;
  bool loopback_;
  HttpLimits limits_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  asio::steady_timer accept_pause_;
  asio::steady_timer stream_tick_;                 // reactor only
  std::set<std::shared_ptr<EventStream>> streams_;  // the stand-alone streams (reactor only)
  bool ticking_ = false;                           // reactor only
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  bool out_of_descriptors_ = false;  // reactor only
  std::array<char, 65536> scratch_{};  // drained bytes land here (reactor only)
  std::string address_;
  std::uint16_t port_ = 0;
  std::thread reactor_;
  std::thread watchdog_;
  std::mutex stop_mu_;
  bool stopped_ = false;  // under stop_mu_
  std::atomic<bool> stopping_{false};
  std::mutex conns_mu_;
  std::condition_variable conns_cv_;
  std::unordered_map<Connection*, ConnPtr> conns_;
  std::map<std::uint64_t, Connection*> waiting_;  // connections waiting for a request, oldest first
  std::uint64_t waiting_seq_ = 0;
  std::size_t workers_ = 0;  // answering threads and the resource watch
  bool drained_ = false;     // stop() saw every connection and worker end (under conns_mu_)
  std::shared_ptr<std::atomic<bool>> watch_stop_ = std::make_shared<std::atomic<bool>>(false);
  std::size_t refusing_ = 0;  // connections past the cap being told so
  std::size_t open_streams_ = 0;  // event streams of both kinds
  std::mutex sessions_mu_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace

bool check_bearer_token(std::optional<std::string_view> value, std::string_view token) {
  if (!value) return false;
  if (!visible_text(*value)) return false;
  std::string_view v = trim(*value);
  auto space = v.find(' ');
  if (space != 6) return false;
  std::string scheme(v.substr(0, 6));
  for (auto& c : scheme) c = core::ascii_lower(c);
  if (scheme != "bearer") return false;
  std::string_view given = trim(v.substr(7));
  if (given.size() != token.size()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

tl::expected<std::unique_ptr<McpHttpServer>, std::string> start_http_server(std::shared_ptr<const McpServer> handler,
                                                                           std::string_view host, std::uint16_t port,
                                                                           std::string token, HttpLimits limits) {
  // A token with white space around it would match no header (the header's
  // value is trimmed): the trimmed token is the one compared.
  std::string kept(trim(token));
  if (kept.empty()) return tl::unexpected(std::string("an MCP bearer token is required (use Service::ensure_mcp_token)"));
  std::string_view h = trim(host);
  asio::ip::address address;
  if (h.empty() || h == "localhost") {
    address = asio::ip::make_address_v4("127.0.0.1");
  } else {
    std::string_view bare = h;
    while (!bare.empty() && (bare.front() == '[' || bare.front() == ']')) bare.remove_prefix(1);
    while (!bare.empty() && (bare.back() == '[' || bare.back() == ']')) bare.remove_suffix(1);
    boost::system::error_code ec;
    auto v4 = asio::ip::make_address_v4(std::string(bare), ec);
    if (!ec) {
      address = v4;
    } else {
      auto v6 = asio::ip::make_address_v6(std::string(bare), ec);
      if (ec) return tl::unexpected("invalid bind address '" + std::string(h) + "': use an IP address such as 127.0.0.1");
      address = v6;
    }
  }
  bool loopback = address.is_v4() ? address.to_v4().to_bytes()[0] == 127 : address.to_v6() == asio::ip::address_v6::loopback();
  auto server = std::make_unique<HttpServer>(std::move(handler), std::move(kept), loopback, limits);
  if (auto listening = server->listen(address, port); !listening) return tl::unexpected(std::move(listening.error()));
  if (!loopback) {
    // A socket address as it is written: an IPv6 address in brackets before its port.
    const std::string shown = address.is_v6() ? "[" + server->address() + "]" : server->address();
    spdlog::warn("MCP server bound to non-loopback address {}:{}: protected by the bearer token only", shown,
                 server->port());
  }
  return server;
}

}  // namespace brinvalk::mcp
