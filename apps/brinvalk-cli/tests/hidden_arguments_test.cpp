#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "process.hpp"
#include "util/hidden_arguments.hpp"

namespace brinvalk::cli::test {
namespace {

using namespace std::chrono_literals;

// Each argument list as the program gets it, and as a process list shows
// it afterwards.
TEST(HiddenArguments, PasswordsAreOverwrittenAndNothingElse) {
  struct Case {
    std::vector<std::string> in, shown;
  };
  const std::vector<Case> cases = {
      {{"mirror", "--http-user", "u", "--http-password", "s3cret", "http://h/"},
       {"mirror", "--http-user", "u", "--http-password", "xxxxxx", "http://h/"}},
      {{"mirror", "--http-password=s3cret", "--password", "pw"},
       {"mirror", "--http-password=xxxxxx", "--password", "xx"}},
      {{"mirror", "-e", "http_password = s3cret", "-e", "httpPasswd=pw", "-e", "robots=off"},
       {"mirror", "-e", "http_password = xxxxxx", "-e", "httpPasswd=xx", "-e", "robots=off"}},
      {{"mirror", "--wget", "wget -r --http-password s3cret --password='a b' http://h/"},
       {"mirror", "--wget", "wget -r --http-password xxxxxx --password='xxx' http://h/"}},
      {{"crawl", "https://user:pa:ss@site.example/a@b?x=1", "--proxy", "http://p:q@127.0.0.1:3128"},
       {"crawl", "https://user:xxxxx@site.example/a@b?x=1", "--proxy", "http://p:x@127.0.0.1:3128"}},
      // No login, or no password in it; a word "password" without a value.
      {{"crawl", "https://user@site.example/", "http://h/?q=a@b", "--search", "reset password page"},
       {"crawl", "https://user@site.example/", "http://h/?q=a@b", "--search", "reset password page"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> storage = c.in;
    storage.insert(storage.begin(), "brinvalk-cli");
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    util::hide_secret_arguments(int(argv.size()), argv.data());
    std::vector<std::string> shown(storage.begin() + 1, storage.end());
    EXPECT_EQ(shown, c.shown) << ::testing::PrintToString(c.in);
  }
}

// While a download runs, its password is nowhere in the process's command line.
TEST(HiddenArguments, ARunningMirrorShowsNoPasswordInItsCommandLine) {
  testkit::HttpServer server;
  testkit::Response held;
  held.stall = true;
  server.fallback([held](const testkit::Request&) { return held; });
  DataDir data;
  Started mirror(data.argv({"mirror", "--http-user", "u", "--http-password", "s3cret-word", "-P",
                            (data.root() / "out").string(), "http://u:s3cret-url@" + server.url("/").substr(7)}),
                 {});
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(server.requests().empty()) << mirror.err_so_far();
  const std::string cmdline = slurp("/proc/" + std::to_string(mirror.pid()) + "/cmdline");
  EXPECT_NE(cmdline.find("--http-password"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos) << cmdline;
  mirror.signal(SIGKILL);
  (void)mirror.wait();
}

}  // namespace
}  // namespace brinvalk::cli::test
