#include <algorithm>
#include <atomic>
#include <thread>
#include <csignal>
#include <fstream>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "i18n/locale.hpp"

namespace brinvalk::backend::testing {
namespace {

// The notices a finished crawl queues reach the window within a few polls.
std::vector<PendingUiEvent> wait_for_notices(ServiceBackend& backend) {
  std::vector<PendingUiEvent> notices;
  for (int i = 0; i < 100 && notices.empty(); ++i) {
    notices = backend.take_pending_events();
    if (notices.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return notices;
}

// A crawl whose file cannot grow (the process's file size limit, in place of
// a full disk) ends failed, and the window hears why.
TEST(RunControl, ACrawlThatFailsQueuesItsReasonAsANotice) {
  TempDir dir;
  testkit::HttpServer server;
  // Text that does not compress, so the stored pages surely outgrow the limit.
  std::string body;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 20'000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    body += static_cast<char>('a' + (seed >> 24) % 26);
    if (i % 9 == 8) body += ' ';
  }
  std::vector<std::pair<std::string, testkit::Response>> routes;
  std::string links;
  for (int i = 0; i < 60; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
  // The start page waits for the limit: a crawl that ran ahead of it would
  // store the whole site and end finished.
  std::atomic<bool> limited{false};
  server.route("/", [&, page = "<html><body>" + links + "</body></html>"](const testkit::Request&) {
    for (int i = 0; i < 1000 && !limited.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return testkit::Response::html(page);
  });
  for (int i = 0; i < 60; ++i)
    routes.emplace_back("/p" + std::to_string(i), testkit::Response::html("<html><body><p>" + body + std::to_string(i) +
                                                                          "</p></body></html>"));
  for (auto& [path, response] : routes) server.route(path, std::move(response));
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);

  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  auto id = backend->start_crawl(site_config(server));
  // From now on the crawl's files may grow by a little, far less than the site.
  std::uintmax_t largest = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "crawls")) largest = std::max(largest, e.file_size());
  rlimit small = before;
  small.rlim_cur = largest + 64 * 1024;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  limited = true;
  auto state = id ? wait_settled(*backend) : CrawlState::Idle;
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(state, CrawlState::Failed);

  auto notices = wait_for_notices(*backend);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, 1);
  EXPECT_TRUE(notices[0].message.starts_with("Crawl failed: ")) << notices[0].message;
  auto jobs = backend->take_finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(std::get<finished::Crawl>(jobs[0]).ok);
  backend->shutdown();
}

// A plugin hook that fails leaves the crawl finished; the window hears which.
// A start refused while a failed crawl is open leaves that crawl failed: it
// read finished until the next poll said failed again, with a second notice.
TEST(RunControl, ARefusedStartLeavesTheOpenFailedCrawlFailed) {
  TempDir dir;
  testkit::ClosedPorts closed{1};
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = core::default_crawl_config();
  config.start_urls = {"http://127.0.0.1:" + std::to_string(closed.ports[0]) + "/"};
  auto id = backend->start_crawl(config);
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(wait_settled(*backend), CrawlState::Failed);
  ASSERT_EQ(wait_for_notices(*backend).size(), 1u);
  config.start_urls.clear();
  ASSERT_FALSE(backend->start_crawl(config));
  EXPECT_EQ(backend->crawl_state(), CrawlState::Failed);
  EXPECT_EQ(backend->current_crawl_id(), *id);
  backend->shutdown();
}

TEST(RunControl, AFailedPluginHookQueuesANotice) {
  TempDir dir;
  testkit::HttpServer server;
  server.route("/", testkit::Response::html("<html><head><title>Home</title></head><body>Home</body></html>"));
  fs::create_directories(dir.path() / "plugins");
  std::ofstream(dir.path() / "plugins" / "late.lua")
      << "//! id = \"late\"\n//! name = \"Late\"\nfunction on_crawl_complete(ctx) error('too late', 0) end\n";
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto id = backend->start_crawl(site_config(server));
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  auto notices = wait_for_notices(*backend);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], (PendingUiEvent{1, "plugin 'late' hook 'on_crawl_complete' failed: too late"}));
  auto jobs = backend->take_finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(std::get<finished::Crawl>(jobs[0]).ok);
  backend->shutdown();
}

// A crawl that lost a page to the network still finishes (its start page
// answered), and the window hears in its own language that pages are missing.
TEST(RunControl, PagesLostToNetworkErrorsQueueAnIncompleteNotice) {
  TempDir dir;
  testkit::HttpServer server;
  server.route("/", testkit::Response::html("<html><body><a href=\"/lost\">lost</a></body></html>"));
  testkit::Response dropped;
  dropped.drop = true;
  server.route("/lost", std::move(dropped));
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = core::default_crawl_config();
  config.start_urls = {server.url("/")};
  const std::pair<std::string, std::string> cases[] = {
      {"en", "The crawl is incomplete: 1 page was lost to network errors."},
      {"de", "Der Crawl ist unvollständig: 1 Seite ging durch Netzwerkfehler verloren."},
  };
  for (const auto& [locale, text] : cases) {
    desktop::i18n::set_current_locale(locale);
    auto id = backend->start_crawl(config);
    ASSERT_TRUE(id) << id.error();
    ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
    auto notices = wait_for_notices(*backend);
    ASSERT_EQ(notices.size(), 1u) << locale;
    EXPECT_EQ(notices[0], (PendingUiEvent{1, text}));
    auto jobs = backend->take_finished_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(std::get<finished::Crawl>(jobs[0]).ok);
  }
  desktop::i18n::set_current_locale("en");
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::backend::testing
