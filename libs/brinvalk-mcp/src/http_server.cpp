// The streamable-HTTP transport on Boost.Beast: a thread per connection,
// requests of one connection answered in order.
#include "brinvalk/mcp/http_server.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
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
constexpr auto kIdleSession = std::chrono::seconds(300);
constexpr auto kKeepAlive = std::chrono::seconds(15);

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

// "host" or "host:port" or "[v6]:port", lower-cased host part.
std::optional<std::string> host_of_authority(std::string_view authority) {
  if (authority.empty()) return std::nullopt;
  std::string host;
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    auto rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      auto port = authority.substr(colon + 1);
      for (char c : port)
        if (c < '0' || c > '9') return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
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

class HttpServer final : public McpHttpServer {
 public:
  HttpServer(McpServerFactory factory, std::string token, bool loopback, std::chrono::milliseconds request_timeout)
      : factory_(std::move(factory)), token_(std::make_shared<const std::string>(std::move(token))), loopback_(loopback),
        request_timeout_(request_timeout), acceptor_(ioc_) {}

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
    accept_thread_ = std::thread([this] { accept_loop(); });
    watchdog_ = std::thread([this] { watch_deadlines(); });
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
    if (stopping_.exchange(true)) {
      if (accept_thread_.joinable()) accept_thread_.join();
      if (watchdog_.joinable()) watchdog_.join();
      return;
    }
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
    {
      std::unique_lock lock(conns_mu_);
      for (const auto& [fd, deadline] : open_fds_) ::shutdown(fd, SHUT_RDWR);
      conns_cv_.wait(lock, [this] { return open_fds_.empty(); });
    }
    conns_cv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
  }

 private:
  struct Session {
    std::shared_ptr<const McpServer> server;
    McpSession state;
    std::chrono::steady_clock::time_point last_used = std::chrono::steady_clock::now();
    std::atomic<bool> ended{false};
    // Requests in flight by their id's JSON text, for notifications/cancelled.
    std::mutex running_mu;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> running;
  };

  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

  // Closes the connections whose request is overdue.
  void watch_deadlines() {
    std::unique_lock lock(conns_mu_);
    while (!stopping_) {
      conns_cv_.wait_for(lock, std::chrono::milliseconds(200));
      auto now = Clock::now();
      for (const auto& [fd, deadline] : open_fds_)
        if (now > deadline) ::shutdown(fd, SHUT_RDWR);
    }
  }

  void set_deadline(int fd, Clock::time_point deadline) {
    std::lock_guard lock(conns_mu_);
    if (auto it = open_fds_.find(fd); it != open_fds_.end()) it->second = deadline;
  }

  void accept_loop() {
    while (!stopping_) {
      boost::system::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) {
        if (stopping_) break;
        if (ec == asio::error::invalid_argument || ec == asio::error::bad_descriptor) break;
        continue;
      }
      int fd = sock.native_handle();
      {
        std::lock_guard lock(conns_mu_);
        if (stopping_) break;
        open_fds_[fd] = Clock::now() + request_timeout_;
      }
      std::thread([this, s = std::move(sock)]() mutable { serve_connection(std::move(s)); }).detach();
    }
  }

  void serve_connection(tcp::socket sock) {
    int fd = sock.native_handle();
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
      boost::system::error_code ec;
      if (!first) set_deadline(fd, Clock::now() + request_timeout_);
      http::request_parser<http::string_body> parser;
      parser.header_limit(64 * 1024);
      parser.body_limit(kMaxHttpBody);  // before the header: an over-long Content-Length fails early
      http::read_header(sock, buffer, parser, ec);
      // An over-long Content-Length fails here with the fields already read:
      // the bearer check still comes first, then 413.
      bool over_limit = ec == http::error::body_limit;
      if (ec && !over_limit) break;
      Request& req = parser.get();
      bool keep = req.keep_alive();
      std::optional<Response> early = check_request(req);
      if (!early && over_limit) early = too_large(req);
      if (!early) {
        http::read(sock, buffer, parser, ec);
        if (ec == http::error::body_limit) early = too_large(req);
        else if (ec) break;
      }
      set_deadline(fd, kNoDeadline);  // answering, or streaming events
      if (early) {
        // The body was not read: the connection cannot carry another request.
        // Closing with unread input would reset the connection and lose the
        // answer, so what the client still sends is read and dropped first.
        early->keep_alive(false);
        http::write(sock, *early, ec);
        sock.shutdown(tcp::socket::shutdown_send, ec);
        timeval drain{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &drain, sizeof drain);
        char sink[65536];
        for (std::size_t total = 0; total < 2 * kMaxHttpBody;) {
          ssize_t n = ::recv(fd, sink, sizeof sink, 0);
          if (n <= 0) break;
          total += static_cast<std::size_t>(n);
        }
        break;
      }
      if (req.method() == http::verb::get) {
        serve_event_stream(sock, req);
        break;
      }
      if (req.method() == http::verb::post && serve_listen(sock, req)) break;
      Response res = route(req);
      res.keep_alive(keep && !stopping_);
      http::write(sock, res, ec);
      if (ec || !res.keep_alive()) break;
    }
    boost::system::error_code ignored;
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    std::lock_guard lock(conns_mu_);
    open_fds_.erase(fd);
    sock.close(ignored);
    conns_cv_.notify_all();
  }

  Response too_large(const Request& req) {
    return text_response(req, http::status::payload_too_large,
                         "Payload Too Large: request body exceeds " + std::to_string(kMaxHttpBody) + " bytes",
                         "text/plain; charset=utf-8");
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
    std::string_view path = target.substr(0, target.find('?'));
    if (path != "/mcp" && !path.starts_with("/mcp/")) return text_response(req, http::status::not_found, "");
    if (!loopback_) return std::nullopt;
    auto host = req.find(http::field::host);
    if (host == req.end()) {
      spdlog::warn("MCP: rejected request without Host header");
      return text_response(req, http::status::bad_request, "Bad Request: missing Host header", "text/plain; charset=utf-8");
    }
    std::string_view hv(host->value().data(), host->value().size());
    if (!visible_text(hv)) {
      spdlog::warn("MCP: rejected request with non-text Host header");
      return text_response(req, http::status::bad_request, "Bad Request: Invalid Host header encoding",
                           "text/plain; charset=utf-8");
    }
    auto h = host_of_authority(trim(hv));
    if (!h) {
      spdlog::warn("MCP: rejected request with malformed Host header");
      return text_response(req, http::status::bad_request, "Bad Request: Invalid Host header", "text/plain; charset=utf-8");
    }
    if (!allowed_host(*h)) {
      spdlog::warn("MCP: rejected request with disallowed Host header (possible DNS rebinding attempt)");
      return text_response(req, http::status::forbidden, "Forbidden: Host header is not allowed");
    }
    auto origin = req.find(http::field::origin);
    if (origin != req.end()) {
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

  std::shared_ptr<Session> find_session(const Request& req, std::optional<Response>& refusal) {
    auto header = req.find("mcp-session-id");
    if (header == req.end()) {
      refusal = json_response(req, http::status::bad_request,
                              rpc_failure(-32000, "Bad Request: Session ID is required"));
      return nullptr;
    }
    std::string id(header->value().data(), header->value().size());
    std::lock_guard lock(sessions_mu_);
    auto now = std::chrono::steady_clock::now();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->ended || now - it->second->last_used > kIdleSession) {
        it->second->ended = true;
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
    auto it = sessions_.find(id);
    if (it == sessions_.end()) {
      refusal = json_response(req, http::status::not_found, rpc_failure(-32001, "Not Found: Session not found"));
      return nullptr;
    }
    it->second->last_used = now;
    return it->second;
  }

  Response route(const Request& req) {
    switch (req.method()) {
      case http::verb::post: return post(req);
      case http::verb::delete_: {
        std::optional<Response> refusal;
        auto session = find_session(req, refusal);
        if (!session) return *refusal;
        session->ended = true;
        std::lock_guard lock(sessions_mu_);
        sessions_.erase(std::string(req["mcp-session-id"]));
        return text_response(req, http::status::ok, "");
      }
      default: {
        Response res = text_response(req, http::status::method_not_allowed, "Method Not Allowed",
                                     "text/plain; charset=utf-8");
        res.set(http::field::allow, "GET, POST, DELETE");
        return res;
      }
    }
  }

  Response post(const Request& req) {
    std::string_view accept(req[http::field::accept].data(), req[http::field::accept].size());
    if (accept.find("application/json") == std::string_view::npos ||
        accept.find("text/event-stream") == std::string_view::npos)
      return json_response(req, http::status::not_acceptable,
                           rpc_failure(-32000, "Not Acceptable: Client must accept both application/json and text/event-stream"));
    std::string_view type(req[http::field::content_type].data(), req[http::field::content_type].size());
    if (!type.starts_with("application/json"))
      return json_response(req, http::status::unsupported_media_type,
                           rpc_failure(-32000, "Unsupported Media Type: Content-Type must be application/json"));
    auto message = json::parse(req.body());
    if (!message) return json_response(req, http::status::bad_request, rpc_failure(-32700, "Parse error"));
    if (!is_message(*message)) return json_response(req, http::status::bad_request, rpc_failure(-32600, "Invalid request"));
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
      session->server = factory_();
      std::string id = random_session_id();
      std::optional<json::Value> answer = session->server->handle_message(session->state, *message);
      {
        std::lock_guard lock(sessions_mu_);
        sessions_[id] = session;
      }
      Response res = answer ? json_response(req, http::status::ok, *answer) : text_response(req, http::status::accepted, "");
      res.set("Mcp-Session-Id", id);
      return res;
    }
    std::optional<Response> refusal;
    auto session = find_session(req, refusal);
    if (!session) return *refusal;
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
    if (id) {
      std::lock_guard lock(session->running_mu);
      session->running[key] = flag;
    }
    std::optional<json::Value> answer = session->server->handle_message(state, *message, RequestContext{{}, flag});
    if (id) {
      std::lock_guard lock(session->running_mu);
      session->running.erase(key);
    }
    if (flag->load()) return text_response(req, http::status::accepted, "");  // cancelled: not answered
    if (!answer) return text_response(req, http::status::accepted, "");
    return json_response(req, http::status::ok, *answer);
  }

  // The head of a chunked event stream; the chunks follow.
  static void write_event_stream_head(tcp::socket& sock, const Request& req, boost::system::error_code& ec) {
    http::response<http::empty_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-cache");
    res.chunked(true);
    http::response_serializer<http::empty_body> sr{res};
    http::write_header(sock, sr, ec);
  }

  // A subscriptions/listen request is answered as an event stream: its
  // notifications, then its result. False: not such a request (or refused
  // before the stream), for route() to answer.
  bool serve_listen(tcp::socket& sock, const Request& req) {
    if (req.body().find("subscriptions/listen") == std::string::npos) return false;
    auto message = json::parse(req.body());
    if (!message || !is_message(*message)) return false;
    const json::Value* method = message->find("method");
    const json::Value* id = message->find("id");
    if (!method || method->as_string() != "subscriptions/listen" || !id) return false;
    std::string_view accept(req[http::field::accept].data(), req[http::field::accept].size());
    std::string_view type(req[http::field::content_type].data(), req[http::field::content_type].size());
    if (accept.find("text/event-stream") == std::string_view::npos || !type.starts_with("application/json"))
      return false;
    std::optional<Response> refusal;
    auto session = find_session(req, refusal);
    if (!session) return false;
    boost::system::error_code ec;
    write_event_stream_head(sock, req, ec);
    std::mutex write_mu;
    bool open = !ec;
    auto chunk = [&](std::string_view text) {
      std::lock_guard lock(write_mu);
      if (open) asio::write(sock, http::make_chunk(asio::const_buffer(text.data(), text.size())), ec);
      open = open && !ec;
      return open;
    };
    auto event = [&](const json::Value& v) { return chunk("event: message\ndata: " + json::to_compact_text(v) + "\n\n"); };
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::string key = json::to_compact_text(*id);
    {
      std::lock_guard lock(session->running_mu);
      session->running[key] = flag;
    }
    // Ends the listen with the session, the server or the client's end of the stream.
    std::atomic<bool> done{false};
    std::thread monitor([&] {
      auto next = std::chrono::steady_clock::now() + kKeepAlive;
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (stopping_ || session->ended) flag->store(true);
        if (std::chrono::steady_clock::now() >= next) {
          if (!chunk(": keep-alive\n\n")) flag->store(true);
          next += kKeepAlive;
          session->last_used = std::chrono::steady_clock::now();
        }
      }
    });
    McpSession& state = session->state;
    auto answer = session->server->handle_message(
        state, *message, RequestContext{[&](const json::Value& n) { return !flag->load() && event(n); }, flag});
    done = true;
    monitor.join();
    {
      std::lock_guard lock(session->running_mu);
      session->running.erase(key);
    }
    if (answer && !flag->load()) event(*answer);
    std::lock_guard lock(write_mu);
    if (open) asio::write(sock, http::make_chunk_last(), ec);
    return true;
  }

  // The stand-alone event stream of a session: nothing is sent on it yet
  // but keep-alive comments; it ends with the session or the server.
  void serve_event_stream(tcp::socket& sock, const Request& req) {
    boost::system::error_code ec;
    std::string_view accept(req[http::field::accept].data(), req[http::field::accept].size());
    if (accept.find("text/event-stream") == std::string_view::npos) {
      Response res = json_response(req, http::status::not_acceptable,
                                   rpc_failure(-32000, "Not Acceptable: Client must accept text/event-stream"));
      res.keep_alive(false);
      http::write(sock, res, ec);
      return;
    }
    std::optional<Response> refusal;
    auto session = find_session(req, refusal);
    if (!session) {
      refusal->keep_alive(false);
      http::write(sock, *refusal, ec);
      return;
    }
    write_event_stream_head(sock, req, ec);
    auto chunk = [&](std::string_view text) {
      asio::write(sock, http::make_chunk(asio::const_buffer(text.data(), text.size())), ec);
      return !ec;
    };
    if (!chunk("retry: 3000\n\n")) return;
    auto next = std::chrono::steady_clock::now() + kKeepAlive;
    while (!stopping_ && !session->ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (std::chrono::steady_clock::now() >= next) {
        if (!chunk(": keep-alive\n\n")) return;
        next += kKeepAlive;
        session->last_used = std::chrono::steady_clock::now();
      }
    }
    asio::write(sock, http::make_chunk_last(), ec);
  }

  McpServerFactory factory_;
  std::mutex token_mu_;
  std::shared_ptr<const std::string> token_;
  bool loopback_;
  std::chrono::milliseconds request_timeout_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};
  std::mutex conns_mu_;
  std::condition_variable conns_cv_;
  std::map<int, Clock::time_point> open_fds_;  // open connections and their request deadlines
  std::thread watchdog_;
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
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer") return false;
  std::string_view given = trim(v.substr(7));
  if (given.size() != token.size()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

tl::expected<std::unique_ptr<McpHttpServer>, std::string> start_http_server(McpServerFactory factory,
                                                                           std::string_view host, std::uint16_t port,
                                                                           std::string token,
                                                                           std::chrono::milliseconds request_timeout) {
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
  auto server = std::make_unique<HttpServer>(std::move(factory), std::move(kept), loopback, request_timeout);
  if (auto listening = server->listen(address, port); !listening) return tl::unexpected(std::move(listening.error()));
  if (!loopback)
    spdlog::warn("MCP server bound to non-loopback address {}:{}: protected by the bearer token only", server->address(),
                 server->port());
  return server;
}

}  // namespace brinvalk::mcp
