/*
 * Runs the scripted server with one accepting thread and one thread per connection. Each
 * connection thread reads a request, logs it, picks the answer from the routes, the fallback or
 * the directory, and writes it with the faults the Response asks for, until one side ends the
 * connection. One mutex guards the routes, the log and the set of open sockets, which tests and
 * connection threads share. Stopping shuts the sockets down and wakes waiting threads, then joins
 * them all.
 */
#include "brinvalk/testkit/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <fstream>
#include <list>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <variant>

#include "brinvalk/core/text.hpp"
#include "tls.hpp"

namespace brinvalk::testkit {

// --- Request and Response helpers -------------------------------------------

std::string Request::path() const { return target.substr(0, target.find('?')); }

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (core::iequals_ascii(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Request::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (core::iequals_ascii(n, name)) out.push_back(v);
  }
  return out;
}

std::vector<std::string> Request::header_names() const {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.first);
  return out;
}

Response Response::text(std::string body, int status, std::string content_type) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

Response Response::html(std::string body, int status) {
  return text(std::move(body), status, "text/html; charset=utf-8");
}

Response Response::redirect(int status, std::string location) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Lets a temporary be extended in a chain without copying its body. The result refers to that
// temporary, so it must be moved into a Response before the full expression ends.
Response&& Response::with_header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Response& Response::with_header(std::string name, std::string value) & {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Other codes get this filler unless the response sets its own reason.
    default: return "Status";
  }
}

std::string content_type_for(const std::filesystem::path& p) {
  static const std::map<std::string, std::string> kTypes{
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css"},                  {".js", "application/javascript"},
      {".json", "application/json"},         {".xml", "application/xml"},
      {".txt", "text/plain"},                {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".gif", "image/gif"},
      {".svg", "image/svg+xml"},             {".pdf", "application/pdf"},
      {".gz", "application/gzip"}};
  // Only the last extension counts, in any case: "a.tar.GZ" is looked up as ".gz".
  auto it = kTypes.find(core::ascii_lowercase(p.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// One accepted connection, plain or TLS.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;

  // A result of zero or less means the connection ended or failed, with TLS and without.
  long read(char* buf, std::size_t n) {
    if (ssl != nullptr) {
      int r = SSL_read(ssl, buf, static_cast<int>(n));
      return r > 0 ? r : -1;
    }
    return ::recv(fd, buf, n, 0);
  }
  // Loops because a send may take only part of the data. Empty data succeeds without a write.
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      long w = ssl != nullptr ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                              : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (w <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
  }
};

struct Sequence {
  std::vector<Response> responses;
  // Counts the answers given and may pass the end of the list; answer() clamps it when indexing.
  std::size_t next = 0;
};

}  // namespace

// The server's state, shared by its threads. The TLS context, the listening socket and the port
// are set before the accepting thread starts and are read without the lock; the members after mu
// are guarded by it.
struct HttpServer::Impl {
  std::optional<TlsOptions> tls;
  std::shared_ptr<SSL_CTX> ctx;
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::thread acceptor;

  mutable std::mutex mu;
  std::condition_variable cv;  // woken on stop
  bool stopping = false;
  std::list<std::thread> workers;
  std::set<int> open_fds;
  std::uint64_t connections = 0;
  std::vector<Request> log;
  std::map<std::string, std::variant<Response, Handler, Sequence>> routes;
  Handler fallback;
  std::optional<std::filesystem::path> root;

  void start() {
    // TLS writes go through write(2): a client hanging up must not kill the test.
    static std::once_flag ignore_sigpipe;
    // The setting holds for the whole process. Plain sockets pass MSG_NOSIGNAL instead, which
    // SSL_write has no way to do.
    std::call_once(ignore_sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    if (tls) ctx = detail::make_server_context(*tls);
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname reads back below; servers can thus
    // run side by side.
    addr.sin_port = 0;
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd, 512) != 0) {
      throw std::runtime_error("test server cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Comes last, since the new thread uses the socket and the TLS context at once.
    acceptor = std::thread([this] { accept_loop(); });
  }

  void accept_loop() {
    while (true) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // Taken after accept returns, so a connection arriving during a stop is either already in
      // open_fds, where stop() shuts it down, or closed here.
      std::lock_guard lock(mu);
      if (stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Registered under the same lock, before its worker exists, so the worker finds the
      // descriptor there when it comes to close it.
      open_fds.insert(fd);
      std::uint64_t id = ++connections;
      workers.emplace_back([this, fd, id] { serve_connection(fd, id); });
    }
  }

  // Waits d unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    // The predicate covers a stop that came before the wait, as well as spurious wakeups.
    return !cv.wait_for(lock, d, [this] { return stopping; });
  }

  void serve_connection(int fd, std::uint64_t id) {
    Conn conn{fd, nullptr};
    if (ctx) {
      conn.ssl = SSL_new(ctx.get());
      SSL_set_fd(conn.ssl, fd);
      // A failed handshake marks only conn as unusable, which skips the loop; the fd parameter
      // keeps the descriptor for the close at the end.
      if (SSL_accept(conn.ssl) != 1) conn.fd = -1;
    }
    // Lives across requests: bytes read past one request's end are the start of the next, so
    // pipelined requests are answered in order.
    std::string buf;
    char chunk[16384];
    while (conn.fd >= 0) {
      std::size_t head_end;
      while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
        long n = conn.read(chunk, sizeof chunk);
        if (n <= 0) goto done;
        buf.append(chunk, static_cast<std::size_t>(n));
      }
      Request req = parse_head(std::string_view(buf).substr(0, head_end));
      buf.erase(0, head_end + 4);
      // Without a Content-Length the body is taken as empty.
      std::size_t body_len = 0;
      if (auto cl = req.header("Content-Length")) body_len = std::stoull(*cl);
      while (buf.size() < body_len) {
        long n = conn.read(chunk, sizeof chunk);
        if (n <= 0) goto done;
        buf.append(chunk, static_cast<std::size_t>(n));
      }
      req.body = buf.substr(0, body_len);
      buf.erase(0, body_len);
      req.connection = id;
      req.received = std::chrono::steady_clock::now();
      {
        // Logged before it is answered, so a client that has its response can count on the request
        // being in the log.
        std::lock_guard lock(mu);
        log.push_back(req);
      }
      Response resp = answer(req);
      // Such an answer has no length, so the client sees its end only when the connection closes.
      bool close_after = resp.close_delimited;
      if (auto c = req.header("Connection"); c && core::iequals_ascii(*c, "close")) close_after = true;
      if (!write_response(conn, resp)) break;
      if (close_after) break;
    }
  done:
    // The TLS state goes first because its shutdown still writes to the socket; SSL_free leaves a
    // descriptor given by SSL_set_fd open.
    if (conn.ssl != nullptr) {
      SSL_shutdown(conn.ssl);
      SSL_free(conn.ssl);
    }
    std::lock_guard lock(mu);
    // Erased and closed under one lock, so stop() cannot shut down a descriptor number that the
    // system has already given to something else.
    if (open_fds.erase(fd) > 0) ::close(fd);
  }

  // Takes the head without its closing blank line, so the last line has no line break after it.
  static Request parse_head(std::string_view head) {
    Request req;
    auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto sp1 = line.find(' ');
    // The target lies between the first and the last space, so "GET /a b HTTP/1.1" gives "/a b".
    auto sp2 = line.rfind(' ');
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    req.version = std::string(line.substr(sp2 + 1));
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      auto end = head.find("\r\n", pos);
      if (end == std::string_view::npos) end = head.size();
      std::string_view h = head.substr(pos, end - pos);
      pos = end + 2;
      auto colon = h.find(':');
      if (colon == std::string_view::npos) continue;
      req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(core::trim_ascii_ws(h.substr(colon + 1))));
    }
    return req;
  }

  // Order of choice: the route of the exact target, the route of the path, the fallback, the
  // directory, then 404. With a fallback set, the directory is not consulted.
  Response answer(const Request& req) {
    Handler handler;
    {
      std::lock_guard lock(mu);
      auto it = routes.find(req.target);
      if (it == routes.end()) it = routes.find(req.path());
      if (it != routes.end()) {
        if (auto* r = std::get_if<Response>(&it->second)) return *r;
        if (auto* s = std::get_if<Sequence>(&it->second)) {
          if (s->responses.empty()) return Response::text("no response scripted", 500);
          // The index stops at the last response: with two scripted, requests 1, 2 and 3 get
          // entries 0, 1 and 1.
          Response r = s->responses[std::min(s->next, s->responses.size() - 1)];
          ++s->next;
          return r;
        }
        handler = std::get<Handler>(it->second);
      } else if (fallback) {
        handler = fallback;
      } else if (root) {
        return from_directory(*root, req.path());
      }
    }
    // Runs on a copy with the lock released, so a handler may itself add routes or read the log,
    // and a slow one does not hold up other connections. An empty handler falls through to the
    // 404.
    if (handler) return handler(req);
    return Response::text("not found", 404);
  }

  static Response from_directory(const std::filesystem::path& base, std::string path) {
    // Refuses two dots anywhere in the path, even within a file name such as "a..b".
    if (path.find("..") != std::string::npos) return Response::text("forbidden", 403);
    // relative_path drops the leading slash; joining an absolute path would replace the base
    // instead of extending it.
    std::filesystem::path p = base / std::filesystem::path(path).relative_path();
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) p /= "index.html";
    std::ifstream in(p, std::ios::binary);
    if (!in) return Response::text("not found", 404);
    std::ostringstream ss;
    ss << in.rdbuf();
    return Response::text(ss.str(), 200, content_type_for(p));
  }

  // Returns true when the connection may carry another request; on false the caller closes it.
  bool write_response(Conn& conn, const Response& r) {
    if (r.drop) return false;
    if (r.stall) {
      std::unique_lock lock(mu);
      // Holds the connection thread until stop() sets the flag and wakes it.
      cv.wait(lock, [this] { return stopping; });
      return false;
    }
    if (r.delay.count() > 0 && !pause(r.delay)) return false;
    // Encoded before the head is built, so Content-Length counts the compressed bytes.
    std::string body = encode_body(r.body, r.encoding);
    std::string head = r.protocol + " " + std::to_string(r.status) + " " +
                       (r.reason.empty() ? std::string(reason_phrase(r.status)) : r.reason) + "\r\n";
    for (const auto& [n, v] : r.headers) head += n + ": " + v + "\r\n";
    switch (r.encoding) {
      case Encoding::Gzip: head += "Content-Encoding: gzip\r\n"; break;
      case Encoding::Deflate: head += "Content-Encoding: deflate\r\n"; break;
      case Encoding::Brotli: head += "Content-Encoding: br\r\n"; break;
      case Encoding::Identity: break;
    }
    // Chunked framing wins over close_delimited and ignores an announced length.
    if (r.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (r.close_delimited) {
      head += "Connection: close\r\n";
    } else {
      head += "Content-Length: " + std::to_string(r.announced_length.value_or(body.size())) + "\r\n";
    }
    head += "\r\n";
    if (r.reset_after) {
      // The count runs over head and body together: with a head of 100 bytes, 150 lets 50 bytes of
      // the body out.
      std::string wire = head + body;
      conn.write_all(std::string_view(wire).substr(0, std::min(*r.reset_after, wire.size())));
      // Lingering with a zero timeout makes the close at the end of serve_connection() send a
      // reset instead of an orderly end.
      linger hard{1, 0};
      ::setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      return false;
    }
    if (!conn.write_all(head)) return false;
    if (r.body_delay.count() > 0 && !pause(r.body_delay)) return false;
    // The client cannot tell where a short body ends but by the connection closing.
    if (!r.chunked) return conn.write_all(body) && !(r.announced_length && *r.announced_length > body.size());
    // At least one byte per chunk, or a size of 0 would keep the loop from advancing.
    std::size_t step = std::max<std::size_t>(r.chunk_size, 1);
    for (std::size_t i = 0; i < body.size(); i += step) {
      std::string_view part = std::string_view(body).substr(i, step);
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", part.size());
      if (!conn.write_all(size_line) || !conn.write_all(part) || !conn.write_all("\r\n")) return false;
      if (r.body_delay.count() > 0 && i + step < body.size() && !pause(r.body_delay)) return false;
    }
    std::string last = "0\r\n";
    // Trailers belong between the zero-size chunk and the blank line that ends the message.
    for (const auto& [name, value] : r.trailers) last += name + ": " + value + "\r\n";
    return conn.write_all(last + "\r\n");
  }

  // Must not be called from a handler: it joins the connection threads, and a thread cannot join
  // itself.
  void stop() {
    std::list<std::thread> to_join;
    {
      std::lock_guard lock(mu);
      // Lets the destructor follow an explicit stop without joining or closing twice.
      if (stopping) return;
      stopping = true;
      // Shut down, not closed: this wakes threads blocked in a read or write, and each then closes
      // its own descriptor.
      for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    cv.notify_all();
    ::shutdown(listen_fd, SHUT_RDWR);
    // Once the acceptor is gone no worker can be added, so the list taken below is complete.
    if (acceptor.joinable()) acceptor.join();
    ::close(listen_fd);
    {
      std::lock_guard lock(mu);
      to_join.swap(workers);
    }
    // Joined without the lock, which each worker needs to close its socket.
    for (auto& t : to_join) t.join();
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) { impl_->start(); }

HttpServer::HttpServer(TlsOptions tls) : impl_(std::make_unique<Impl>()) {
  // Has to be in place before start(), which builds the TLS context from it.
  impl_->tls = std::move(tls);
  impl_->start();
}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return impl_->port; }

std::string HttpServer::origin(std::string_view host) const {
  return std::string(impl_->tls ? "https://" : "http://") + std::string(host) + ":" + std::to_string(impl_->port);
}

std::string HttpServer::url(std::string_view path, std::string_view host) const {
  return origin(host) + std::string(path);
}

void HttpServer::route(std::string path, Response response) {
  // Routes may change while the server runs. Setting a path again replaces whatever it had, and a
  // sequence set again starts from its first response.
  std::lock_guard lock(impl_->mu);
  impl_->routes[std::move(path)] = std::move(response);
}

void HttpServer::route(std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[std::move(path)] = std::move(handler);
}

void HttpServer::routes(std::map<std::string, Response> site) {
  std::lock_guard lock(impl_->mu);
  // Adds to the existing routes, replacing only the paths that the site names.
  for (auto& [path, response] : site) impl_->routes[path] = std::move(response);
}

void HttpServer::route_sequence(std::string path, std::vector<Response> responses) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[std::move(path)] = Sequence{std::move(responses), 0};
}

void HttpServer::fallback(Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

void HttpServer::serve_directory(std::filesystem::path root) {
  std::lock_guard lock(impl_->mu);
  impl_->root = std::move(root);
}

std::vector<Request> HttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::size_t HttpServer::request_count(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::size_t n = 0;
  // A request for "/a?x=1" counts for "/a" and also for "/a?x=1".
  for (const auto& r : impl_->log) n += (r.path() == path || r.target == path) ? 1 : 0;
  return n;
}

std::size_t HttpServer::connection_count() const {
  std::lock_guard lock(impl_->mu);
  // Counted on accept, so a client that fails the handshake or sends no request is included.
  return impl_->connections;
}

void HttpServer::clear_log() {
  std::lock_guard lock(impl_->mu);
  // Connection numbers and sequence positions carry on; only the logged requests go.
  impl_->log.clear();
}

void HttpServer::stop() {
  if (impl_) impl_->stop();
}

}  // namespace brinvalk::testkit
