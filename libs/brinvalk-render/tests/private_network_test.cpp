// The address guard over every connection of the browser, tried where a
// guarded address really answers: in a network namespace of the test's own
// (as root), whose loopback also holds 169.254.169.254 and whose name
// server answers what the test says, a rebinding name among them. Nothing
// leaves the namespace.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "renderer_fixture.hpp"

namespace brinvalk::render::renderer {
namespace {

constexpr const char* kChildVariable = "BRINVALK_TEST_PRIVATE_NETWORK";
constexpr const char* kGuarded = "169.254.169.254";

// Loopback up, with the guarded address beside 127.0.0.1.
bool set_up_loopback() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
  ifreq alias{};
  std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* addr = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  addr->sin_family = AF_INET;
  ::inet_pton(AF_INET, kGuarded, &addr->sin_addr);
  ok = ok && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
  ::close(fd);
  return ok;
}

// The name server of the namespace (127.0.0.1:53), whose answers live no
// time: meta.test is the guarded address; rebind.test is 127.0.0.1 the first
// time it is asked and the guarded address every time after.
class NameServer {
 public:
  NameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~NameServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  int asked(const std::string& name) {
    std::lock_guard lock(mu_);
    return asked_[name];
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      unsigned char msg[512];
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      auto n = ::recvfrom(fd_, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&peer), &len);
      if (n < 17) continue;
      std::string name;
      std::size_t i = 12;
      while (i < std::size_t(n) && msg[i] != 0) {
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(msg + i + 1), msg[i]);
        i += msg[i] + 1;
      }
      std::size_t end = i + 5;
      if (end > std::size_t(n)) continue;
      bool a = msg[i + 1] == 0 && msg[i + 2] == 1;
      std::string address;
      if (name == "meta.test") address = kGuarded;
      if (name == "rebind.test") {
        std::lock_guard lock(mu_);
        if (a) ++asked_[name];
        address = asked_[name] <= 1 ? "127.0.0.1" : kGuarded;
      }
      std::string reply(reinterpret_cast<const char*>(msg), end);
      reply[2] = char(0x81);
      reply[3] = char(address.empty() ? 0x83 : 0x80);  // no such name, or no error
      for (int k = 6; k < 12; ++k) reply[k] = 0;
      if (!address.empty() && a) {
        reply[7] = 1;
        unsigned char answer[16] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4};
        ::inet_pton(AF_INET, address.c_str(), answer + 12);
        reply.append(reinterpret_cast<const char*>(answer), sizeof answer);
      }
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), len);
    }
  }

  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::string, int> asked_;
  std::thread thread_;
};

// What stands at the guarded address: counts the connections it accepts
// and answers each with a page.
class GuardedListener {
 public:
  explicit GuardedListener(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, kGuarded, &addr.sin_addr);
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~GuardedListener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool listening() const { return listening_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_;
      const char answer[] =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 24\r\n\r\n<title>metadata</title>\n";
      (void)::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int fd_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Run by the test below inside the namespace.
TEST(PrivateNetworkChild, NoConnectionOfTheBrowserReachesAGuardedAddress) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by AddressGuard.HoldsForEveryConnectionOfTheBrowser";
  ASSERT_TRUE(set_up_loopback()) << std::strerror(errno);
  test::TempDir tmp;
  test::write_file(tmp.path / "resolv.conf", "nameserver 127.0.0.1\n");
  ASSERT_EQ(::mount((tmp.path / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  NameServer names;
  ASSERT_TRUE(names.bound());
  testkit::HttpServer site;
  GuardedListener guarded(site.port());
  ASSERT_TRUE(guarded.listening());
  const std::string port = std::to_string(site.port());
  const std::string meta = "meta.test:" + port;
  site.route("/", testkit::Response::html("<title>Probe</title><link rel=preconnect href=\"http://" + meta +
                                          "\"><iframe src=\"http://" + meta + "/frame\"></iframe><p>probe</p>"));
  site.fallback([](const testkit::Request&) {
    return testkit::Response::text("ok").with_header("Access-Control-Allow-Origin", "*");
  });

  core::async::Runtime rt{{.worker_threads = 4, .blocking_threads = 4}};
  auto o = default_render_options();
  o.browser = browser::Path{chrome()};
  auto socket = [](const std::string& url) {
    return "await new Promise(done => { const s = new WebSocket('" + url +
           "'); s.onopen = () => done('open'); s.onerror = () => done('refused'); })";
  };
  o.scripts = {
      // Eight requests of a name that answers 127.0.0.1 to a first lookup and
      // the guarded address ever after.
      {"rebound", "(await Promise.all([...Array(8).keys()].map(i => fetch('http://rebind.test:" + port +
                      "/x' + i).then(r => r.ok, () => false)))).filter(Boolean).length",
       10000, false},
      {"socket by name", socket("ws://" + meta + "/ws"), 10000, false},
      {"socket by address", socket("ws://" + std::string(kGuarded) + ":" + port + "/ws"), 10000, false},
  };
  auto started = rt.block_on(start_renderer(o));
  ASSERT_TRUE(started && *started) << (started && !*started ? (*started).error().display() : "");
  auto r = **started;
  core::FetchResult f;
  f.url = site.url("/");
  f.status = 200;
  (void)rt.block_on(render_with_pool(*r, f));
  (void)rt.block_on(close_renderer(*r));
  ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);

  EXPECT_EQ(guarded.connections(), 0);
  std::map<std::string, std::string> results(f.script_results.begin(), f.script_results.end());
  // The browser went where the guard's one lookup said.
  EXPECT_EQ(results["rebound"], "8");
  EXPECT_EQ(names.asked("rebind.test"), 1);
  std::size_t rebound = 0;
  for (const auto& req : site.requests()) rebound += req.header("host") == "rebind.test:" + port;
  EXPECT_EQ(rebound, 8u);
  EXPECT_EQ(results["socket by name"], "refused");
  EXPECT_EQ(results["socket by address"], "refused");
  bool frame_refused = false;
  for (const auto& line : f.console_log)
    frame_refused |= line.find("blocked: 169.254.169.254 is a link-local address") != std::string::npos;
  EXPECT_TRUE(frame_refused) << ::testing::PrintToString(f.console_log);
}

TEST(AddressGuard, HoldsForEveryConnectionOfTheBrowser) {
  if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of the test's own needs root";
  if (std::system("unshare -n -m true 2>/dev/null") != 0) GTEST_SKIP() << "no network namespaces here";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command = "env " + std::string(kChildVariable) + "=1 unshare -n -m --propagation private '" + self +
                        "' --gtest_filter=PrivateNetworkChild.* 2>&1";
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_TRUE(child);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, child)) out.append(buf, n);
  int status = ::pclose(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace brinvalk::render::renderer
