// The browser's proxy as any client of it sees it: what it connects to, what
// it refuses, and what it makes of a peer that does not speak SOCKS5.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "renderer/guard_proxy.hpp"

namespace brinvalk::render {
namespace {

// A blocking client of the proxy; every read gives up after five seconds.
struct Client {
  // Stays or becomes -1 when there is no connection. Sends and reads then simply fail, and
  // reply_to ends with -1.
  int fd = -1;
  explicit Client(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A read that runs into this limit looks to read() like a closed connection, so a silent proxy
    // fails a test instead of hanging it.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  // The proxy may already have closed its end. Without MSG_NOSIGNAL such a send would raise
  // SIGPIPE and end the whole test program.
  void send(const std::string& bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Exactly n bytes, or what came before the peer closed.
  std::string read(std::size_t n) {
    std::string out;
    char buf[4096];
    while (out.size() < n) {
      // Never asks for more than is still wanted, so bytes that follow stay in the socket: read(2)
      // takes the method choice and leaves the reply for the next read.
      auto got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, std::size_t(got));
    }
    return out;
  }
  // Returns at the peer's close or after 1 MiB, so a request sent through the tunnel has to ask
  // the server to close.
  std::string read_all() { return read(1 << 20); }
};

// High byte first, as SOCKS5 wants it: port 80 gives 00 50.
std::string port_bytes(std::uint16_t port) { return {char(port >> 8), char(port & 0xff)}; }

std::string connect_name(const std::string& host, std::uint16_t port) {
  // The length is passed because the literal holds a zero byte that would otherwise end it. The
  // name follows one length byte, 9 for "site.test", so it can have at most 255 characters.
  return std::string("\x05\x01\x00\x03", 4) + char(host.size()) + host + port_bytes(port);
}

std::string connect_v4(const char* address, std::uint16_t port) {
  in_addr a{};
  ::inet_pton(AF_INET, address, &a);
  return std::string("\x05\x01\x00\x01", 4) + std::string(reinterpret_cast<const char*>(&a), 4) + port_bytes(port);
}

// Version 5 and one method offered, 0, which means no authentication.
const std::string kGreeting("\x05\x01\x00", 3);

// The reply code to a greeting and a request, or -1 when the proxy closed.
int reply_to(std::uint16_t proxy, const std::string& request, Client* keep = nullptr) {
  Client own(proxy);
  // With keep, the exchange runs over the caller's connection, which stays open afterwards and can
  // be used as the tunnel.
  Client& c = keep ? *keep : own;
  c.send(kGreeting);
  if (c.read(2) != std::string("\x05\x00", 2)) return -1;
  c.send(request);
  // A reply with an IPv4 address has ten bytes: four of header, four of address, two of port. The
  // cast below keeps codes from 0x80 up positive, apart from the -1 for no reply.
  auto answer = c.read(10);
  return answer.size() == 10 && answer[0] == 5 ? static_cast<unsigned char>(answer[1]) : -1;
}

class Proxy : public ::testing::Test {
 protected:
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
  testkit::HttpServer site;
  std::shared_ptr<GuardProxy> proxy;

  void SetUp() override {
    site.route("/", testkit::Response::text("through"));
    // Names are resolved by this function, so no DNS is needed. The unreachable first address of
    // site.test makes the proxy go on to the second; meta.test pairs an allowed address with a
    // link-local one, which must refuse the whole name.
    auto guard = std::make_shared<RequestGuard>(true, std::unordered_set<std::string>{}, [](const std::string& host) {
      if (host == "site.test") return std::vector<std::string>{"::1", "127.0.0.1"};  // ::1 is not listened on
      if (host == "meta.test") return std::vector<std::string>{"127.0.0.1", "169.254.169.254"};
      return std::vector<std::string>{};
    });
    auto started = GuardProxy::start(rt.executor(), guard);
    ASSERT_TRUE(started) << started.error().display();
    proxy = *started;
  }
  void TearDown() override {
    // TearDown also runs when SetUp has failed, and then there is no proxy to stop.
    if (proxy) proxy->stop();
  }
};

TEST_F(Proxy, ConnectsOnlyWhereTheGuardAllows) {
  Client tunnel(proxy->port());
  ASSERT_EQ(reply_to(proxy->port(), connect_name("site.test", site.port()), &tunnel), 0);
  tunnel.send("GET / HTTP/1.1\r\nHost: site.test\r\nConnection: close\r\n\r\n");
  EXPECT_NE(tunnel.read_all().find("through"), std::string::npos);

  // The codes are those of SOCKS5: 2 not allowed, 4 host unreachable, 5 connection refused, 7
  // command not supported, 8 address type not supported.
  struct Case {
    const char* name;
    std::string request;
    int reply;
  };
  for (const auto& c : std::vector<Case>{
           {"a name with a link-local address", connect_name("meta.test", site.port()), 2},
           {"a link-local address", connect_v4("169.254.169.254", 80), 2},
           {"a name that does not resolve", connect_name("nowhere.test", 80), 4},
           {"the proxy itself", connect_v4("127.0.0.1", proxy->port()), 5},
           {"nothing listening", connect_v4("127.0.0.1", 1), 5},
           {"BIND", std::string("\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 10), 7},
           {"an unknown address type", std::string("\x05\x01\x00\x09", 4), 8},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_to(proxy->port(), c.request), c.reply);
  }
  EXPECT_EQ(site.request_count("/"), 1u);
}

TEST_F(Proxy, APeerThatDoesNotSpeakSocks5IsLeftAndTheProxyServesOn) {
  for (std::string bytes : {std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), std::string("\x04\x01\x00\x50", 4),
                            std::string("\x05\x01\x02", 3), std::string("\x05\xff", 2), std::string("\x05", 1)}) {
    Client c(proxy->port());
    c.send(bytes);
    ::shutdown(c.fd, SHUT_WR);
    // The writing side is already shut, so a cut-off greeting ends for the proxy instead of
    // waiting for more, while its answer can still be read here.
    auto answer = c.read_all();
    // Nothing but a refusal of the methods offered.
    EXPECT_TRUE(answer.empty() || answer == std::string("\x05\xff", 2)) << answer.size();
  }
  {
    Client c(proxy->port());
    c.send(kGreeting);
    EXPECT_EQ(c.read(2), std::string("\x05\x00", 2));
    // The length byte promises 0x20, so 32 characters, but five are sent before the client closes
    // at the end of the block.
    c.send(std::string("\x05\x01\x00\x03\x20", 5) + "short");  // a name cut off, then gone
  }
  EXPECT_EQ(reply_to(proxy->port(), connect_name("site.test", site.port())), 0);

  // Stopping twice must do no harm; TearDown adds a third call.
  proxy->stop();
  proxy->stop();
  Client after(proxy->port());
  // After the stop a connection may be refused outright or still be taken by the system. Both are
  // fine as long as no SOCKS5 answer comes.
  if (after.fd >= 0) EXPECT_EQ(reply_to(proxy->port(), connect_name("site.test", site.port()), &after), -1);
}

}  // namespace
}  // namespace brinvalk::render
