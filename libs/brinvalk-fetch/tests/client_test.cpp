/*
 * Checks how a crawl configuration becomes a fetch client, and how that client's cookie jar is
 * kept on disk. The build tests compare default headers, limiter, proxy and login cookies, or the
 * exact error when a setting cannot be used. The jar tests follow a client through its life: the
 * file is read when the client is built and written when it is released or save_cookie_jar is
 * called, so inner blocks mark the moment of saving. Several tests change process-wide environment
 * variables and must put them back or remove them before they end.
 */
#include "brinvalk/fetch/client.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "brinvalk/fetch/fetch.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using namespace std::chrono_literals;

// No jar path is given, so these clients have no cookie file to load or save.
core::Result<std::shared_ptr<FetchClient>> build(const core::CrawlConfig& c) { return build_http_client(c, std::nullopt); }

// A rendered crawl's fetch asks in the browser's language, unless the crawl
// names one; a crawl without rendering sends no Accept-Language.
TEST(ClientBuild, ARenderedCrawlAsksInTheBrowsersLanguage) {
  struct Case {
    core::RenderMode render;
    std::vector<core::StringPair> headers;
    core::HeaderList want;
  } cases[] = {
      {core::RenderMode::TextOnly, {}, {{"user-agent", "BrinvalkTest/1.0"}, {"accept", "*/*"}}},
      {core::RenderMode::JavaScript,
       {},
       {{"user-agent", "BrinvalkTest/1.0"}, {"accept", "*/*"}, {"accept-language", "en-US,en;q=0.9"}}},
      {core::RenderMode::JavaScript,
       {{"Accept-Language", "de-DE"}},
       {{"user-agent", "BrinvalkTest/1.0"}, {"accept", "*/*"}, {"accept-language", "de-DE"}}},
  };
  for (const auto& c : cases) {
    auto cfg = test::test_config();
    cfg.render = c.render;
    cfg.headers = c.headers;
    auto client = build(cfg);
    ASSERT_TRUE(client.has_value());
    // The lists are compared whole, so order and lower-case names count as much as the values.
    EXPECT_EQ((*client)->default_headers(), c.want);
  }
}

TEST(ClientBuild, HeaderMapAndItsErrors) {
  auto c = test::test_config();
  // Three rules meet in this list: spaces around a name are dropped, a name that is already a
  // default replaces its value in place, and of two names that differ only in case the later value
  // wins at the earlier position. That is why x-dup carries "2" yet still stands before x-other.
  c.headers = {{" X-Trim ", "a"}, {"Accept", "text/html"}, {"x-dup", "1"}, {"X-Other", "o"}, {"X-DUP", "2"}};
  auto client = build(c);
  ASSERT_TRUE(client.has_value());
  core::HeaderList want{{"user-agent", "BrinvalkTest/1.0"}, {"accept", "text/html"}, {"x-trim", "a"},
                        {"x-dup", "2"}, {"x-other", "o"}};
  EXPECT_EQ((*client)->default_headers(), want);

  struct Bad {
    std::string ua;
    core::StringPair header;
    std::string error;
  } bad[] = {
      {"line\nfeed", {}, "config: invalid header value line\nfeed: failed to parse header value"},
      {"ok", {"X Bad", "v"}, "config: invalid header name X Bad: invalid HTTP header name"},
      {"ok", {"", "v"}, "config: invalid header name : invalid HTTP header name"},
      // Headers the request itself decides.
      {"ok", {" Host", "other.test"}, "config: invalid header name  Host: the crawler sets this header itself"},
      {"ok", {"content-length", "5"}, "config: invalid header name content-length: the crawler sets this header itself"},
      {"ok", {"Transfer-Encoding", "chunked"},
       "config: invalid header name Transfer-Encoding: the crawler sets this header itself"},
      {"ok", {"CONNECTION", "close"}, "config: invalid header name CONNECTION: the crawler sets this header itself"},
      {"ok", {"X-Ok", "del\x7f"}, "config: invalid header value del\x7f: failed to parse header value"},
      // Secrets are not echoed.
      {"ok", {"Authorization", "Bearer abc\r\n"}, "config: invalid header value Bearer [redacted]: failed to parse header value"},
      {"ok", {"X-Api-Key", "k\n"}, "config: invalid header value [redacted]: failed to parse header value"},
  };
  for (const auto& b : bad) {
    auto cfg = test::test_config();
    cfg.user_agent = b.ua;
    // A pair with both halves empty stands for no extra header. The case with an empty name has a
    // value, so it still gets through to be refused.
    if (!b.header.first.empty() || !b.header.second.empty()) cfg.headers = {b.header};
    auto r = build(cfg);
    ASSERT_FALSE(r.has_value()) << b.error;
    EXPECT_EQ(r.error().display(), b.error);
  }
  auto utf8 = test::test_config();
  // Bytes above 0x7F and a tab may stand in a header value, unlike the line feed and the 0x7F byte
  // refused above.
  utf8.user_agent = "Bot-\xC3\xA9\t1";
  EXPECT_TRUE(build(utf8).has_value());
}

TEST(ClientBuild, LimiterProxyAndCredentialCookies) {
  // The period is one second divided by the rate: 4 per second gives 250 ms. A rate of 0.0001
  // would give 10000 s and is held at 3600 s. Zero, negative and NaN rates mean no limiter at all,
  // so none of them may reach the division.
  struct Case {
    std::optional<double> rps;
    std::optional<Duration> period;
  } cases[] = {{std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-1.0, std::nullopt},
               {std::nan(""), std::nullopt}, {4.0, Duration(250ms)}, {0.0001, Duration(3600s)}};
  for (const auto& c : cases) {
    auto cfg = test::test_config();
    cfg.max_rps = c.rps;
    auto client = build(cfg);
    ASSERT_TRUE(client.has_value());
    ASSERT_EQ((*client)->limiter().has_value(), c.period.has_value());
    if (c.period) {
      EXPECT_EQ((*client)->limiter()->period(), *c.period);
    }
  }

  auto cfg = test::test_config();
  // The bracket of the IPv6 host is not closed, so the URL cannot be parsed and its text ends up
  // in the error message. The password has to be cut out of text that has no parsed parts to go
  // by.
  cfg.proxy = "http://user:s3cret@[::1";
  auto bad = build(cfg);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display().find("s3cret"), std::string::npos) << bad.error().display();
  EXPECT_TRUE(bad.error().display().starts_with("config: invalid proxy http://user:[redacted]@[::1: ")) << bad.error().display();
  // A password with an "@" of its own is hidden whole.
  cfg.proxy = "http://user:s3@cret@[::1";
  bad = build(cfg);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().display().starts_with("config: invalid proxy http://user:[redacted]@[::1: ")) << bad.error().display();

  cfg = test::test_config();
  cfg.cookies = core::CookieMode::None;
  // With cookies off there is no jar to hold the login cookies, so the client keeps them as one
  // ready header text.
  cfg.auth = core::CookieAuth{{{"sid", "abc"}, {"t", "1"}}};
  auto client = build(cfg);
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ((*client)->credential_cookie_header(), "sid=abc; t=1");
  EXPECT_FALSE((*client)->has_jar());
  // The login cookies must stay out of the default headers, which are not tied to the crawl's own
  // site.
  for (const auto& [n, v] : (*client)->default_headers()) EXPECT_NE(n, "cookie");
  cfg.auth = core::CookieAuth{{{"sid", "a\nb"}}};
  // The message names the cookie header but not the value, which is a login secret.
  EXPECT_EQ(build(cfg).error().display(), "config: invalid header value cookie: failed to parse header value");
}

// A folder of its own for one test, removed with its contents at the end of the scope. The process
// id keeps test programs that run side by side apart, since an unseeded rand gives each of them
// the same numbers.
struct TempDir {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("brinvalk-fetch-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(PersistentJar, SavedPrivatelyOnReleaseAndLoadedAgain) {
  testkit::HttpServer server;
  server.route("/set", testkit::Response::text("ok").with_header("Set-Cookie", "sid=42; Path=/"));
  server.route("/echo", [](const testkit::Request& r) { return testkit::Response::text(r.header("Cookie").value_or("")); });
  TempDir home;
  ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  auto file = home.path / "Brinvalk" / "cookies.json";
  auto cfg = test::test_config();
  cfg.cookies = core::CookieMode::Persistent;
  {
    // The client lives in a block of its own because the jar is saved when the last reference to
    // it goes. The file checks after the block depend on that release.
    auto client = open_http_client(cfg);
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ((*client)->cookie_jar_path(), file);
    EXPECT_FALSE(std::filesystem::exists(file));  // opening never writes
    EXPECT_EQ(fetch_with_retries(**client, server.url("/set")).status, 200);
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The file holds login sessions, so it must be readable by its owner alone, whatever umask the
  // test runs under. The same goes for its folder below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat(file.parent_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(text.starts_with("[\n  {")) << text;
  EXPECT_EQ(text.back(), '\n');
  {
    auto client = open_http_client(cfg);
    // sid was set without an expiry, so this also shows that session cookies outlive the client
    // that received them.
    EXPECT_EQ(fetch_with_retries(**client, server.url("/echo")).body, "sid=42");
  }

  // A jar file that is not JSON gives an empty jar, and is replaced on release.
  std::ofstream(file) << "{oops";
  {
    auto client = open_http_client(cfg);
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(fetch_with_retries(**client, server.url("/echo")).body, "");
  }
  std::ifstream again(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "[]\n");
  ::unsetenv("XDG_DATA_HOME");
}

// Crawls stopped together release their clients together: each save must
// put a whole jar in place, never another save's half-written file.
TEST(PersistentJar, SavesSideBySideEachPutAWholeJarInPlace) {
  // Declared before the clients so that it is destroyed after them: each client saves once more
  // when released, and the folder must still be there.
  TempDir base;
  const auto file = base.path / "Brinvalk" / "cookies.json";
  auto cfg = test::test_config();
  cfg.cookies = core::CookieMode::Persistent;
  constexpr int kClients = 8;
  std::vector<std::shared_ptr<FetchClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    auto client = build_http_client(cfg, file);
    ASSERT_TRUE(client.has_value());
    // Jars of different sizes, so that a partial file cannot pass for a whole one.
    (*client)->with_jar([&](CookieJar& jar) {
      // Client i stores i * 40 + 1 cookies with values of 100 bytes: 1 for the first client, 161
      // for the fifth.
      for (int k = 0; k <= i * 40; ++k)
        jar.store("c" + std::to_string(k) + "=" + std::string(100, 'v'), {false, "site.test", "/"});
    });
    clients.push_back(std::move(*client));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> savers;
  for (auto& client : clients) {
    // The thread keeps a reference to the vector's element, so the vector must not grow or shrink
    // until the threads are joined.
    savers.emplace_back([&client, &failures] {
      for (int round = 0; round < 20; ++round)
        if (!save_cookie_jar(*client)) ++failures;
    });
  }
  for (auto& t : savers) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(CookieJar::from_json(text).has_value()) << text.size() << " bytes";
  // One entry means that only the jar itself is left: whatever files the 160 saves wrote on the
  // way are gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(PersistentJar, RefusesASymlinkedFolder) {
  TempDir base;
  std::filesystem::create_directories(base.path / "elsewhere");
  std::filesystem::create_directory_symlink(base.path / "elsewhere", base.path / "Brinvalk");
  auto cfg = test::test_config();
  cfg.cookies = core::CookieMode::Persistent;
  auto client = build_http_client(cfg, base.path / "Brinvalk" / "cookies.json");
  ASSERT_TRUE(client.has_value());
  // Saving directly returns a status to check, which a release cannot do.
  auto st = save_cookie_jar(**client);
  EXPECT_FALSE(st.has_value());
  // A save that followed the link would have put its file here.
  EXPECT_TRUE(std::filesystem::is_empty(base.path / "elsewhere"));
}

// Without HOME the account's home is still known: the jar was not kept at
// all ("no user data directory"), as for a crawl run from cron or a service.
TEST(PersistentJar, KeptInTheUsersDataDirectoryWhateverTheEnvironmentLacks) {
  const char* home = std::getenv("HOME");
  // The text is copied before the environment changes, as the pointer from getenv may not stay
  // valid after setenv or unsetenv.
  const std::string saved_home = home != nullptr ? home : "";
  ::setenv("XDG_DATA_HOME", "relative/share", 1);  // not absolute: not taken
  ::unsetenv("HOME");
  // The expected path comes from the account database, the one source of a home folder left once
  // HOME is unset.
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(default_cookie_jar_path(),
            std::filesystem::path(pw->pw_dir) / ".local" / "share" / "Brinvalk" / "cookies.json");
  ::unsetenv("XDG_DATA_HOME");
  if (home != nullptr) ::setenv("HOME", saved_home.c_str(), 1);
}

// In the shared temporary folder another account could leave a jar of its
// own cookies: a jar file this account does not own is not read.
TEST(PersistentJar, AJarOfAnotherAccountIsNotRead) {
  TempDir base;
  const auto file = base.path / "cookies.json";
  auto cfg = test::test_config();
  cfg.cookies = core::CookieMode::Persistent;
  {
    auto client = build_http_client(cfg, file);
    ASSERT_TRUE(client.has_value());
    (*client)->with_jar([](CookieJar& jar) { jar.store("sid=planted; Path=/", {false, "site.test", "/"}); });
  }
  // Builds a new client from the file and answers whether its jar is empty. False therefore means
  // that the planted cookie was read, true that the file was passed over.
  auto loaded = [&] {
    return build_http_client(cfg, file).value()->with_jar([](CookieJar& jar) { return jar.empty(); });
  };
  EXPECT_FALSE(loaded());
  // Giving a file to another account takes root, so for other users the test ends here as skipped,
  // with only the first half checked.
  if (::geteuid() != 0 || ::chown(file.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give the file away";
  EXPECT_TRUE(loaded());
}

}  // namespace
}  // namespace brinvalk::fetch
