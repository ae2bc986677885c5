#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "backend_fixture.hpp"

extern char** environ;

namespace brinvalk::backend::testing {
namespace {

// brinvalk-cli crawls a site on the window's data folder; its last page is
// held until the test lets it go.
struct CliCrawl {
  testkit::HttpServer server;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  pid_t pid = -1;

  explicit CliCrawl(const fs::path& data_dir) {
    std::string home = "<html><head><title>Home</title></head><body>";
    for (int i = 0; i < 5; ++i) home += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
    home += "<a href=\"/held\">held</a></body></html>";
    server.route("/", testkit::Response::html(home));
    for (int i = 0; i < 5; ++i)
      server.route("/p" + std::to_string(i),
                   testkit::Response::html("<html><head><title>P" + std::to_string(i) + "</title></head><body>" +
                                           "<p>words</p></body></html>"));
    server.route("/held", [this](const testkit::Request&) {
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
      return testkit::Response::html("<p>held</p>");
    });
    std::ofstream(data_dir / "settings.json") << R"({"cli":{"enabled":true}})";
    std::vector<std::string> args{BRINVALK_CLI, "--data-dir", data_dir.string(), "-q", "crawl", server.url("/")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, BRINVALK_CLI, nullptr, nullptr, argv.data(), environ), 0);
  }
  void release() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
  }
  int wait() {
    int status = 0;
    waitpid(std::exchange(pid, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~CliCrawl() {
    release();
    if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  }
};

// While the other program crawls, the window may show the crawl but not
// take it over: resume, rename and delete are refused and change nothing,
// and the shown crawl follows the other program's run to its end.
TEST(CrawlOfAnotherProgram, IsShownButNotResumedRenamedOrDeleted) {
  TempDir dir;
  CliCrawl cli(dir.path());
  ASSERT_GT(cli.pid, 0);
  while (cli.server.request_count("/held") == 0 && waitpid(cli.pid, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(cli.server.request_count("/held"), 1u);

  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto rows = backend->crawl_history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, CrawlState::Running);
  EXPECT_FALSE(rows[0].resumable);
  const std::string path = rows[0].path;
  ASSERT_TRUE(backend->open_stored_crawl(path));
  const auto id = backend->current_crawl_id();

  const std::string elsewhere =
      path +
      " is open for writing elsewhere (a crawl running or open in another program); stop or close it there first";
  auto resumed = backend->resume_stored_crawl(path);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error(), elsewhere);
  auto renamed = backend->rename_crawl(path, "moved");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), elsewhere);
  auto deleted = backend->delete_crawl(path);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), elsewhere);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(dir.path() / "crawls" / "moved.brinvalk"));
  EXPECT_EQ(backend->current_crawl_id(), id);

  cli.release();
  ASSERT_EQ(cli.wait(), 0);
  // Home, five pages and the held one, as the other program stored them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (
      (backend->crawl_state() != CrawlState::Finished || backend->page_count({"internal.all", "", std::nullopt}) < 7) &&
      std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(backend->crawl_state(), CrawlState::Finished);
  EXPECT_EQ(backend->page_count({"internal.all", "", std::nullopt}), 7u);
  rows = backend->crawl_history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].is_current);
  EXPECT_EQ(rows[0].pages, 7u);
  EXPECT_TRUE(backend->take_pending_events().empty());

  // Now nothing else holds it: the window's delete goes through.
  ASSERT_TRUE(backend->delete_crawl(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(backend->current_crawl_id());
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::backend::testing
