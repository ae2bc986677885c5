// logs import and logs summary on stored crawls, with real log files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "cli_env.hpp"
#include "commands/log_files.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGooglebot = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
constexpr const char* kGptbot = "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2)";

std::string log_line(const std::string& path, int status, const char* agent, int day) {
  return "198.51.100.7 - - [0" + std::to_string(day) + "/Mar/2026:08:15:00 +0000] \"GET " + path +
         " HTTP/1.1\" " + std::to_string(status) + " 321 \"-\" \"" + agent + "\"\n";
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The positions of the keys in the text, which must all be found, in order.
void expect_keys_in_order(const std::string& text, const std::vector<std::string>& keys) {
  std::size_t at = 0;
  for (const auto& k : keys) {
    auto found = text.find("\"" + k + "\":", at);
    ASSERT_NE(found, std::string::npos) << k << " after " << at << " in\n" << text;
    at = found;
  }
}

class LogsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    data.make_crawl("20260301-000000-s", "https://s.example/", {"https://s.example/", "https://s.example/a"});
    logs = data.root() / "logs";
    fs::create_directories(logs);
    write_file(logs / "access.log", log_line("/", 200, kGooglebot, 1) + log_line("/a", 404, kGooglebot, 2) +
                                        log_line("/a", 200, "curl/8.1", 2));
    write_file(logs / "other.log", log_line("/gone", 200, kGptbot, 3));
    ASSERT_EQ(std::system(("gzip -c " + (logs / "other.log").string() + " > " + (logs / "access.log.gz").string())
                              .c_str()),
              0);
    fs::remove(logs / "other.log");
  }
  std::string log(const char* name) const { return (logs / name).string(); }

  DataDir data;
  fs::path logs;
};

TEST_F(LogsCommand, ImportPrintsTheResultAndSummaryTheTables) {
  auto r = data.run({"logs", "import", "latest", log("access.log"), log("access.log.gz")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "files             2\n"
            "lines read        4\n"
            "lines parsed      4\n"
            "lines unreadable  0\n"
            "bot lines         3\n"
            "other host lines  0\n"
            "window            2026-03-01T08:15:00Z .. 2026-03-03T08:15:00Z\n"
            "host              s.example\n"
            "URL cap reached   no\n"
            "hits written      3\n"
            "days written      3\n"
            "logs.bot_error            1\n"
            "logs.hit_despite_robots   0\n"
            "logs.hit_not_in_crawl     1\n"
            "logs.indexable_never_hit  0\n");
  EXPECT_NE(r.err.find("importing 0% " + log("access.log")), std::string::npos) << r.err;

  auto summary = data.run({"logs", "summary", "latest"});
  ASSERT_EQ(summary.code, 0) << summary.err;
  EXPECT_EQ(summary.out.rfind("imported at       20", 0), 0u) << summary.out;
  EXPECT_NE(summary.out.find("\nBots\nBot        Family  Hits  URLs  Last access           Error rate\n"
                             "googlebot  search     2     2  2026-03-02T08:15:00Z       50.0%\n"
                             "gptbot     ai         1     1  2026-03-03T08:15:00Z        0.0%\n"),
            std::string::npos)
      << summary.out;
  EXPECT_NE(summary.out.find("\nFilters\nFilter                  URLs\nAll                        3\n"), std::string::npos)
      << summary.out;
  EXPECT_NE(summary.out.find("Hit despite robots.txt     0\n"), std::string::npos);

  auto json = data.run({"--json", "logs", "summary", "latest"});
  ASSERT_EQ(json.code, 0) << json.err;
  expect_keys_in_order(json.out, {"crawl_id", "import", "imported_at", "files", "lines_read", "lines_parsed",
                                  "lines_unreadable", "bot_lines", "other_host_lines", "first", "last", "host",
                                  "urls_capped", "bots", "bot_id", "family", "hits", "urls", "last", "errors",
                                  "counts", "all", "ai", "search", "not_in_crawl", "never_hit", "bot_error",
                                  "bot_redirect", "hit_not_indexable", "hit_despite_robots"});

  auto quiet = data.run({"-q", "--json", "logs", "import", "latest", log("access.log"), log("access.log")});
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  expect_keys_in_order(quiet.out, {"summary", "imported_at", "files", "urls_capped", "hits", "days", "readings",
                                   "logs.bot_error", "logs.indexable_never_hit", "formats"});
  EXPECT_NE(quiet.out.find("\"files\": [\n      \"" + log("access.log") + "\"\n    ],"), std::string::npos)
      << quiet.out;
  EXPECT_NE(quiet.out.find("\"formats\": [\n    [\n      \"" + log("access.log") + "\",\n      \"combined\"\n    ]\n  ]"),
            std::string::npos)
      << quiet.out;
}

TEST(LogsProgressLine, PercentOfTheFilesDone) {
  using commands::logs::import_progress_text;
  const std::pair<float, const char*> cases[] = {
      {-0.5f, "importing 0% a.log"},   {0.0f, "importing 0% a.log"},    {0.004f, "importing 0% a.log"},
      {0.124f, "importing 12% a.log"}, {0.125f, "importing 13% a.log"}, {0.75f, "importing 75% a.log"},
      {1.5f, "importing 100% a.log"},
      // One file of 200 done: 0.005 in single precision rounds up.
      {1.0f / 200.0f, "importing 1% a.log"},
  };
  for (const auto& [fraction, line] : cases) EXPECT_EQ(import_progress_text("a.log", fraction), line) << fraction;
  EXPECT_EQ(import_progress_text("", 1.0f), "importing 100% ");
}

TEST_F(LogsCommand, BadPathsAreRefusedBeforeTheDataIsTouched) {
  const std::string settings = read_file(data.dir() / "settings.json");
  fs::create_directories(logs / "empty");
  write_file(logs / "notes.md", "x");
  write_file(logs / "access.log.old", "x");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"http://h/a.log", "`http://h/a.log` is a remote URL: download the log first and pass the local file"},
      {log("empty"), "no .log, .txt or .gz file in " + log("empty") +
                         ": pass a folder that contains server logs, or list the files"},
      {log("access.log.old"), log("access.log.old") +
                                  " is not a server log: allowed formats are .log, .txt and .gz (pass the log file "
                                  "itself or a folder)"},
      {log("notes.md"), log("notes.md") + " is not a server log: allowed formats are .log, .txt and .gz (pass the log "
                                          "file itself or a folder)"},
      {log("none.log"), log("none.log") +
                            " does not exist: pass the path of a server log file or of the folder that contains it"},
      {"/dev/null",
       "/dev/null is not a file or a folder: pass the path of a server log file or of the folder that "
       "contains it"},
  };
  for (const auto& c : cases) {
    auto r = data.run({"logs", "import", "latest", c.path});
    EXPECT_EQ(r.code, 1) << c.path;
    EXPECT_EQ(r.err, "error: " + c.error + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(read_file(data.dir() / "settings.json"), settings);

  // A folder gives its log files once, in order, whatever else names them;
  // logrotate's newest rotation, left uncompressed, is one of them.
  write_file(logs / "access.log.1", log_line("/", 200, kGooglebot, 4));
  auto r = data.run({"logs", "import", "latest", logs.string(), log("access.log"), log("access.log.1")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("files             3\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" .. 2026-03-04T08:15:00Z\n"), std::string::npos) << r.out;
}

TEST_F(LogsCommand, SummaryWithoutImport) {
  auto r = data.run({"-q", "logs", "summary", "0301"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no server log import in this crawl: run `brinvalk-cli logs import 0301 <file|folder>`\n");
  auto json = data.run({"--json", "logs", "summary", "latest"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "{\n  \"crawl_id\": \"20260301-000000-s\",\n  \"import\": null,\n  \"bots\": [],\n"
                      "  \"counts\": null\n}\n");
}

TEST_F(LogsCommand, CtrlCDuringAnImportWritesNothing) {
  ASSERT_EQ(data.run({"logs", "import", "latest", log("access.log")}).code, 0);
  const auto before = data.run({"--json", "logs", "summary", "latest"});

  const auto fifo = logs / "slow.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  Started import(data.argv({"logs", "import", "latest", fifo.string()}), options);
  // Opening waits for the import to open its end.
  int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string line = log_line("/b", 200, kGptbot, 4);
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  for (int i = 0; i < 400 && import.err_so_far().find("importing") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  import.signal(SIGINT);
  // A later signal changes nothing: the import still ends as cancelled.
  import.signal(SIGTERM);
  // More lines until the import stops reading: it looks at the flag line by line.
  // Ignored only here: programs started later inherit the disposition.
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  for (int i = 0; i < 2000; ++i) {
    if (::write(fd, line.data(), line.size()) < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
  std::signal(SIGPIPE, old_pipe);
  auto r = import.wait();
  EXPECT_EQ(r.code, 130) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cancelled: no data was written\n"), std::string::npos) << r.err;
  EXPECT_EQ(data.run({"--json", "logs", "summary", "latest"}).out, before.out);
}

// True once the program has ended, without reaping it; false after `limit`.
bool ends_within(const Started& program, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    siginfo_t info{};
    if (::waitid(P_PID, program.pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == program.pid())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A pipe whose writer never comes, or comes and says nothing, held the
// import in open() or read(): no signal ended it, and the crawl stayed locked.
TEST_F(LogsCommand, CtrlCEndsAnImportThatWaitsOnAPipe) {
  ASSERT_EQ(data.run({"logs", "import", "latest", log("access.log")}).code, 0);
  const auto before = data.run({"--json", "logs", "summary", "latest"});
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a quiet writer" : "no writer");
    const auto fifo = logs / (writer ? "quiet.log" : "unwritten.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunOptions options;
    options.env.emplace_back("HOME", data.root().string());
    Started import(data.argv({"logs", "import", "latest", fifo.string()}), options);
    // Opening waits for the import to open its end.
    const int fd = writer ? ::open(fifo.c_str(), O_WRONLY) : -1;
    for (int i = 0; i < 400 && import.err_so_far().find("importing") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    import.signal(SIGINT);
    const bool ended = ends_within(import, std::chrono::seconds(30));
    if (!ended) import.signal(SIGKILL);
    auto r = import.wait();
    if (fd >= 0) ::close(fd);
    ASSERT_TRUE(ended) << r.err;
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_NE(r.err.find("cancelled: no data was written\n"), std::string::npos) << r.err;
    EXPECT_EQ(data.run({"--json", "logs", "summary", "latest"}).out, before.out);
  }
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Apache in the foreground writes the access log of a few requests.
TEST(LogsCommandApache, ImportsTheLogApacheWrote) {
  if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "Apache is not installed";
  DataDir data;
  char name[] = "/tmp/brinvalk-cli-apache-XXXXXX";
  ASSERT_TRUE(::mkdtemp(name));
  const std::string d = name;
  struct RemoveAtEnd {
    std::string dir;
    ~RemoveAtEnd() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{d};
  fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec);
  fs::create_directories(d + "/www");
  write_file(d + "/www/index.html", "<html><body>home</body></html>");
  write_file(d + "/www/a.html", "<html><body>a</body></html>");
  const std::uint16_t port = free_port();
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string modules = "/usr/lib/apache2/modules/";
  write_file(d + "/httpd.conf",
             "ServerRoot " + d + "\nDefaultRuntimeDir " + d + "\nPidFile " + d + "/httpd.pid\n" +
                 "LoadModule mpm_event_module " + modules + "mod_mpm_event.so\nLoadModule authz_core_module " +
                 modules + "mod_authz_core.so\n" + (::geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "") +
                 "ServerName shop.test\nListen 127.0.0.1:" + std::to_string(port) + "\nErrorLog " + d +
                 "/error.log\nDocumentRoot " + d + "/www\n<Directory " + d +
                 "/www>\n  Require all granted\n</Directory>\n"
                 "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %O \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" combined\n"
                 "CustomLog " + d + "/access.log combined\n");
  const pid_t apache = ::fork();
  if (apache == 0) {
    ::execl("/usr/sbin/apache2", "/usr/sbin/apache2", "-X", "-f", (d + "/httpd.conf").c_str(), nullptr);
    ::_exit(127);
  }
  auto get = [&](const std::string& path, const char* agent) {
    return std::system(("curl -s -o /dev/null --retry 20 --retry-connrefused --retry-delay 0 -A '" +
                        std::string(agent) + "' " + origin + path)
                           .c_str());
  };
  EXPECT_EQ(get("/index.html", kGooglebot), 0);
  EXPECT_EQ(get("/missing", kGooglebot), 0);
  EXPECT_EQ(get("/a.html", kGptbot), 0);
  EXPECT_EQ(get("/", "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"), 0);
  ::kill(apache, SIGTERM);
  int status = 0;
  ::waitpid(apache, &status, 0);

  data.make_crawl("20260301-000000-a", origin + "/", {origin + "/index.html", origin + "/a.html"});
  auto r = data.run({"logs", "import", "latest", d + "/access.log"});
  ASSERT_EQ(r.code, 0) << r.err << read_file(d + "/access.log");
  EXPECT_NE(r.out.find("lines parsed      4\nlines unreadable  0\nbot lines         3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hits written      3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("logs.bot_error            1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("logs.hit_not_in_crawl     1\n"), std::string::npos) << r.out;
  auto summary = data.run({"logs", "summary", "latest"});
  EXPECT_NE(summary.out.find("\ngooglebot  search     2     2  "), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find("\ngptbot     ai         1     1  "), std::string::npos) << summary.out;
}

}  // namespace
}  // namespace brinvalk::cli::test
