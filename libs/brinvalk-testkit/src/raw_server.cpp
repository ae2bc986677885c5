#include "brinvalk/testkit/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "brinvalk/core/text.hpp"

namespace brinvalk::testkit {

namespace {

// The Content-Length of a request head; 0 without one.
std::size_t request_body_length(std::string_view head) {
  std::size_t at = 0;
  while ((at = head.find('\n', at)) != std::string_view::npos) {
    ++at;
    std::string_view line = head.substr(at, head.find('\n', at) - at);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !core::iequals_ascii(core::trim_ascii_ws(line.substr(0, colon)), "content-length"))
      continue;
    std::string_view value = core::trim_ascii_ws(line.substr(colon + 1));
    std::size_t n = 0;
    std::from_chars(value.data(), value.data() + value.size(), n);
    return n;
  }
  return 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

struct RawServer::Impl {
  RawHandler handler;
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::thread acceptor;
  mutable std::mutex mu;
  bool stopping = false;
  std::set<int> open_fds;
  std::list<std::thread> workers;
  std::vector<RawRequest> log;
  std::uint64_t connections = 0;

  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mu);
      if (stopping) {
        ::close(fd);
        return;
      }
      open_fds.insert(fd);
      const std::uint64_t id = ++connections;
      workers.emplace_back([this, fd, id] { serve(fd, id); });
    }
  }

  void serve(int fd, std::uint64_t id) {
    std::string buffer;
    std::size_t count = 0;
    bool open = true;
    while (open) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
          open = false;
          break;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      if (!open) break;
      RawRequest req;
      req.head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      std::size_t body = request_body_length(req.head);
      while (buffer.size() < body) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      buffer.erase(0, std::min(body, buffer.size()));
      const std::size_t sp = req.head.find(' ');
      req.target = sp == std::string::npos ? "" : req.head.substr(sp + 1, req.head.find(' ', sp + 1) - sp - 1);
      req.connection = id;
      req.on_connection = ++count;
      {
        std::lock_guard lock(mu);
        log.push_back(req);
      }
      for (const RawStep& step : handler(req)) {
        if (step.before) step.before();
        if (!step.bytes.empty() && !write_all(fd, step.bytes)) open = false;
        if (step.close || !open) {
          open = false;
          break;
        }
      }
    }
    std::lock_guard lock(mu);
    if (open_fds.erase(fd) > 0) ::close(fd);
  }
};

RawServer::RawServer(RawHandler handler) : impl_(std::make_unique<Impl>()) {
  // A client that closes first must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->handler = std::move(handler);
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0 ||
      ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("raw test server: cannot listen on 127.0.0.1");
  impl_->port = ntohs(addr.sin_port);
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

RawServer::~RawServer() { stop(); }

std::uint16_t RawServer::port() const { return impl_->port; }

std::string RawServer::url(std::string_view path, std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(impl_->port) + std::string(path);
}

std::vector<RawRequest> RawServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::size_t RawServer::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

void RawServer::stop() {
  std::list<std::thread> to_join;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping) return;
    impl_->stopping = true;
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    to_join.swap(impl_->workers);
  }
  ::shutdown(impl_->listen_fd, SHUT_RDWR);
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  ::close(impl_->listen_fd);
  for (auto& t : to_join) t.join();
}

}  // namespace brinvalk::testkit
