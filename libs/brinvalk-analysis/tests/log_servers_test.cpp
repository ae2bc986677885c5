// Real access logs: nginx (and Apache when installed) serve a small site on
// 127.0.0.1, crawler user agents request it, and the logs they write are
// imported in every supported form.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "brinvalk/analysis/log_import.hpp"
#include "log_files.hpp"

namespace brinvalk::analysis::logs {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kGoogle = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
constexpr std::string_view kBing = "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)";
constexpr std::string_view kGpt =
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)";
// A browser, whose requests are logged and parsed but must yield no bot hit.
constexpr std::string_view kFirefox = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";

// Binding to port 0, left by the zeroed address, lets the kernel pick an unused port, and
// getsockname reads back its number. The socket is closed again because the server has to bind the
// port itself.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Returns a connected socket that the caller must close, or -1 when nothing accepts on the port,
// which Server takes as "not up yet".
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

// One HTTP/1.1 request; the status code of the answer, or 0.
int get(std::uint16_t port, std::string_view path, std::string_view user_agent, std::string_view host = "") {
  const int fd = connect_to(port);
  if (fd < 0) return 0;
  // "Connection: close" makes the server end the connection after its answer. The read loop below
  // runs until that end and would otherwise wait on a connection kept open.
  const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " +
                              (host.empty() ? "127.0.0.1:" + std::to_string(port) : std::string(host)) +
                              "\r\nUser-Agent: " + std::string(user_agent) + "\r\nConnection: close\r\n\r\n";
  (void)!::write(fd, request.data(), request.size());
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // In "HTTP/1.1 200 OK" the status takes the three characters from index 9. A shorter or empty
  // answer gives 0, like a failed connection.
  return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

// A server process in the foreground, stopped (and its logs flushed) by
// the destructor or stop().
class Server {
 public:
  Server(std::vector<std::string> argv, std::vector<std::string> env, std::uint16_t port) {
    // The child gets 0 here and turns into the server. If execve fails it leaves through _exit, so
    // that it neither returns into the test run nor runs the parent's exit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
      // execve wants arrays of char pointers closed by a null. They point into argv and env, which
      // live until the call. The environment is replaced, not extended: the server sees just the
      // variables passed in.
      std::vector<char*> args, envp;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    // Tries for about five seconds (200 times 25 ms) until the port accepts a connection. If it
    // never does, ready_ stays false and the tests stop with the server's error log.
    for (int i = 0; i < 200; ++i) {
      if (const int fd = connect_to(port); fd >= 0) {
        ::close(fd);
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~Server() { stop(); }
  bool ready() const { return ready_; }
  void stop() {
    // Covers a second call, as from the destructor after stop(), and a failed fork. It also
    // matters for kill, which treats 0 and -1 as groups of processes and not as one.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting for the exit, not just sending the signal, is what makes the logs complete when the
    // caller reads them.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Two days, because a run may cross midnight UTC between the first request and the last.
struct Traffic {
  std::int32_t first_day, last_day;  // UTC days the requests fell on
};

// The same requests for every server.
Traffic send_requests(std::uint16_t port) {
  const auto today = [] {
    return static_cast<std::int32_t>(
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count());
  };
  // The first day is taken before any request and the last after all of them, so each logged day
  // must lie between the two.
  Traffic t{today(), 0};
  // Eight requests, seven of them from bots: four by Googlebot, one by Bingbot, two by GPTBot. The
  // counts in check_imports follow from this list, so the two have to change together.
  EXPECT_EQ(get(port, "/index.html", kGoogle), 200);
  EXPECT_EQ(get(port, "/a.html?x=1", kGoogle), 200);
  EXPECT_EQ(get(port, "/missing", kGoogle), 404);
  EXPECT_EQ(get(port, "/index.html", kBing), 200);
  EXPECT_EQ(get(port, "/a.html?x=1", kGpt), 200);
  EXPECT_EQ(get(port, "/missing", kGpt), 404);
  EXPECT_EQ(get(port, "/index.html", kFirefox), 200);
  get(port, "/elsewhere.html", kGoogle, "other.test");
  t.last_day = today();
  return t;
}

// bot id -> URL path -> (hits, 2xx, 4xx)
using HitTable = std::map<std::string, std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>>;

// Cutting off the origin, which has no trailing slash, leaves paths such as "/a.html?x=1". Rows
// are assigned, not added up, so this relies on one row per bot and URL.
HitTable table_of(const LogImportResult& r, std::string_view origin) {
  HitTable t;
  for (const auto& h : r.hits) {
    EXPECT_TRUE(h.url.starts_with(origin)) << h.url;
    t[h.bot_id][h.url.substr(origin.size())] = {h.hits, h.s2xx, h.s4xx};
  }
  return t;
}

void expect_bot_days(const LogImportResult& r, const Traffic& t, const std::map<std::string, std::uint64_t>& per_bot) {
  std::map<std::string, std::uint64_t> sums;
  // The split over days depends on when the test runs, so each day is checked against the range
  // and only the sums per bot are compared exactly.
  for (const auto& d : r.days) {
    EXPECT_GE(d.day, t.first_day);
    EXPECT_LE(d.day, t.last_day);
    sums[d.bot_id] += d.hits;
  }
  EXPECT_EQ(sums, per_bot);
}

core::Result<LogImportResult> import_one(const fs::path& file, std::uint16_t port) {
  return import_server_logs({file}, "http://127.0.0.1:" + std::to_string(port) + "/", std::nullopt, LogFormat::Auto, {},
                            {}, {});
}

// The site and its requests seen through the logs of one server.
void check_imports(const fs::path& combined, const fs::path& common, const std::optional<fs::path>& vhost,
                   std::uint16_t port, const Traffic& traffic) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  // The page /elsewhere.html does not exist in the site, so its request shows up as a 404: one
  // hit, no 2xx, one 4xx.
  const HitTable with_other_host = {
      {"googlebot",
       {{"/index.html", {1, 1, 0}},
        {"/a.html?x=1", {1, 1, 0}},
        {"/missing", {1, 0, 1}},
        {"/elsewhere.html", {1, 0, 1}}}},
      {"bingbot", {{"/index.html", {1, 1, 0}}}},
      {"gptbot", {{"/a.html?x=1", {1, 1, 0}}, {"/missing", {1, 0, 1}}}},
  };

  // Without a host field the request for another host looks like the site's.
  auto r = import_one(combined, port);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->lines_read, 8u);
  EXPECT_EQ(r->lines_parsed, 8u);
  EXPECT_EQ(r->bot_lines, 7u);
  EXPECT_EQ(r->other_host_lines, 0u);
  EXPECT_EQ(table_of(*r, origin), with_other_host);
  expect_bot_days(*r, traffic, {{"bingbot", 1}, {"googlebot", 4}, {"gptbot", 2}});
  ASSERT_TRUE(r->first && r->last);
  EXPECT_LE(r->first->secs, r->last->secs);
  EXPECT_EQ(r->formats, (std::vector<std::pair<std::string, LogFormat>>{{combined.string(), LogFormat::Combined}}));

  // The Common Log Format carries no User-Agent: no bot.
  r = import_one(common, port);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->lines_parsed, 8u);
  EXPECT_EQ(r->bot_lines, 0u);
  EXPECT_TRUE(r->hits.empty() && r->days.empty());

  // With the virtual host the request for another host is counted apart.
  if (!vhost) return;
  r = import_one(*vhost, port);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->lines_parsed, 8u);
  EXPECT_EQ(r->other_host_lines, 1u);
  EXPECT_EQ(r->bot_lines, 6u);
  HitTable own_host = with_other_host;
  // Dropping that one request leaves Googlebot 3 of its 4 hits and the bots together 6 of 7.
  own_host["googlebot"].erase("/elsewhere.html");
  EXPECT_EQ(table_of(*r, origin), own_host);
  expect_bot_days(*r, traffic, {{"bingbot", 1}, {"googlebot", 3}, {"gptbot", 2}});
}

void make_site(const TempDir& dir) {
  fs::create_directories(dir / "www");
  write_file(dir / "www" / "index.html", "<!doctype html><title>Home</title>");
  write_file(dir / "www" / "a.html", "<!doctype html><title>A</title>");
}

TEST(RealServerLogs, Nginx) {
  if (!fs::exists("/usr/sbin/nginx")) GTEST_SKIP() << "nginx is not installed";
  TempDir dir;
  make_site(dir);
  // The parent folder of the temporary paths in the configuration has to exist before nginx
  // starts.
  fs::create_directories(dir / "tmp");
  const std::uint16_t port = free_port();
  const std::string d = dir.path().string();
  // Without "daemon off" nginx would fork away from the process that Server started, and stop()
  // would wait for the wrong one. All paths lie in the temporary folder. Four access_log lines
  // record every request in four forms, which makes the imports comparable.
  write_file(dir / "nginx.conf",
             (::geteuid() == 0 ? "user root;\n" : "") + std::string("daemon off;\nmaster_process off;\n") +
                 "error_log " + d + "/error.log;\npid " + d +
                 "/nginx.pid;\nevents { worker_connections 64; }\n"
                 "http {\n"
                 "  client_body_temp_path " +
                 d + "/tmp/body; proxy_temp_path " + d +
                 "/tmp/proxy;\n"
                 "  fastcgi_temp_path " +
                 d + "/tmp/fcgi; uwsgi_temp_path " + d +
                 "/tmp/uwsgi;\n"
                 "  scgi_temp_path " +
                 d +
                 "/tmp/scgi;\n"
                 "  log_format common_log '$remote_addr - $remote_user [$time_local] \"$request\" $status "
                 "$body_bytes_sent';\n"
                 "  log_format vhost_combined '$host:$server_port $remote_addr - $remote_user [$time_local] "
                 "\"$request\" $status $body_bytes_sent \"$http_referer\" \"$http_user_agent\"';\n"
                 "  server {\n    listen 127.0.0.1:" +
                 std::to_string(port) + ";\n    root " + d +
                 "/www;\n"
                 "    access_log " +
                 d +
                 "/combined.log combined;\n"
                 "    access_log " +
                 d +
                 "/common.log common_log;\n"
                 "    access_log " +
                 d +
                 "/vhost.log vhost_combined;\n"
                 "    access_log " +
                 d +
                 "/combined.log.gz combined gzip buffer=512;\n"
                 "  }\n}\n");
  // Declared outside the block, because the block's end stops the server and thereby flushes its
  // logs. They must not be read before that.
  Traffic traffic{};
  {
    // Local times two hours behind UTC, so the offsets are applied.
    Server nginx({"/usr/sbin/nginx", "-c", d + "/nginx.conf", "-p", d}, {"TZ=Etc/GMT+2"}, port);
    ASSERT_TRUE(nginx.ready()) << testing::read_file(dir / "error.log");
    traffic = send_requests(port);
  }
  // Zone names of the Etc/GMT family have their sign reversed: Etc/GMT+2 is two hours behind UTC
  // and is logged as -0200.
  EXPECT_NE(testing::read_file(dir / "combined.log").find(" -0200]"), std::string::npos);
  check_imports(dir / "combined.log", dir / "common.log", dir / "vhost.log", port, traffic);

  // nginx writes its gzip log as one member per buffer flush.
  const std::string gz = testing::read_file(dir / "combined.log.gz");
  ASSERT_GT(gz.size(), 2u);
  // The search starts at offset 1 to pass the magic bytes of the first member. Eight lines of well
  // over 100 bytes each overflow the 512-byte buffer, so more members must follow.
  EXPECT_NE(gz.find("\x1f\x8b", 1), std::string::npos) << "expected several gzip members";
  const auto zipped = import_one(dir / "combined.log.gz", port);
  ASSERT_TRUE(zipped) << zipped.error().display();
  const auto plain = import_one(dir / "combined.log", port);
  // The same requests went into both logs, so the rows must be equal, which they would not be if
  // reading ended with the first member.
  EXPECT_EQ(zipped->hits, plain->hits);
  EXPECT_EQ(zipped->days, plain->days);
  EXPECT_EQ(zipped->lines_read, 8u);
}

TEST(RealServerLogs, Apache) {
  if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "Apache is not installed";
  TempDir dir;
  make_site(dir);
  const std::uint16_t port = free_port();
  const std::string d = dir.path().string();
  const std::string modules = "/usr/lib/apache2/modules/";
  // The "Require" directive needs authz_core, so that module is loaded next to the one that runs
  // the connections. User and Group are written for root only, since other users cannot switch
  // accounts.
  write_file(dir / "httpd.conf",
             "ServerRoot " + d + "\nDefaultRuntimeDir " + d + "\nPidFile " + d + "/httpd.pid\n" +
                 "LoadModule mpm_event_module " + modules + "mod_mpm_event.so\n" + "LoadModule authz_core_module " +
                 modules + "mod_authz_core.so\n" + (::geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "") +
                 "ServerName shop.test\n" + "Listen 127.0.0.1:" + std::to_string(port) + "\nErrorLog " + d +
                 "/error.log\n" + "DocumentRoot " + d + "/www\n<Directory " + d +
                 "/www>\n  Require all granted\n</Directory>\n" +
                 "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %O \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" combined\n"
                 "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b\" common\n"
                 "LogFormat \"%v:%p %h %l %u %t \\\"%r\\\" %>s %O \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" "
                 "vhost_combined\n" +
                 "CustomLog " + d + "/combined.log combined\nCustomLog " + d + "/common.log common\n" + "CustomLog " +
                 d + "/vhost.log vhost_combined\n");
  Traffic traffic{};
  {
    // With -X Apache stays one process in the foreground, so stop() signals and waits for the
    // right one. Etc/GMT-3 is three hours ahead of UTC, the opposite side from the nginx test.
    Server apache({"/usr/sbin/apache2", "-X", "-f", d + "/httpd.conf"}, {"TZ=Etc/GMT-3"}, port);
    ASSERT_TRUE(apache.ready()) << testing::read_file(dir / "error.log");
    traffic = send_requests(port);
  }
  EXPECT_NE(testing::read_file(dir / "combined.log").find(" +0300]"), std::string::npos);

  // Apache names the virtual host by its ServerName and canonical port
  // ("shop.test:80"), not by the Host header: the vhost log is read against
  // that host.
  check_imports(dir / "combined.log", dir / "common.log", std::nullopt, port, traffic);
  // Every line carries shop.test:80, also the one requested as other.test, so no line counts as
  // another host's and all seven bot lines remain. The port disappears from the URLs because 80 is
  // the default of http.
  const auto r = import_server_logs({dir / "vhost.log"}, "http://127.0.0.1:" + std::to_string(port) + "/", "shop.test",
                                    LogFormat::Auto, {}, {}, {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->lines_parsed, 8u);
  EXPECT_EQ(r->other_host_lines, 0u);
  EXPECT_EQ(r->bot_lines, 7u);
  ASSERT_FALSE(r->hits.empty());
  EXPECT_EQ(r->hits.front().url, "http://shop.test/a.html?x=1");
}

}  // namespace
}  // namespace brinvalk::analysis::logs
