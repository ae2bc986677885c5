// The browser's own requests: a rendered crawl asks only the sites it
// renders, never the browser maker's services. Seen through a proxy of the
// test's own, which the browser sends every request to by name.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "renderer_fixture.hpp"

namespace brinvalk::render::renderer {
namespace {

// Answers every request 502 and keeps the host each one named.
class NamingProxy {
 public:
  NamingProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~NamingProxy() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::set<std::string> hosts() {
    std::lock_guard lock(mu_);
    return hosts_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0) break;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, std::size_t(n));
      }
      // "CONNECT host:443 HTTP/1.1" or "GET http://host/path HTTP/1.1".
      auto sp = head.find(' ');
      if (sp != std::string::npos) {
        std::string target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        if (auto scheme = target.find("://"); scheme != std::string::npos) target = target.substr(scheme + 3);
        target = target.substr(0, target.find_first_of(":/"));
        std::lock_guard lock(mu_);
        hosts_.insert(target);
      }
      static const char reply[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::set<std::string> hosts_;
};

TEST_F(Renderer, TheBrowserAsksNoServiceOfItsOwn) {
  NamingProxy proxy;
  auto o = options();
  o.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/");
  ASSERT_TRUE(f.rendered_html);
  // The account check and the component install come in the browser's
  // first seconds; until both have been asked for their stand-in names,
  // any host of the browser's own services would have shown up too.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    auto seen = proxy.hosts();
    if (seen.count("gaia.invalid") && seen.count("update.invalid")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const auto& host : proxy.hosts())
    EXPECT_TRUE(host == "127.0.0.1" || host.ends_with(".invalid")) << "the browser asked " << host;
  (void)rt.block_on(close_renderer(*r));
}

}  // namespace
}  // namespace brinvalk::render::renderer
