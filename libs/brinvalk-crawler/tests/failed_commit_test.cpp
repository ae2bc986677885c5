// A crawl whose file stops taking writes (a full disk) while a group of
// grouped writes is open: its frontier claims are rolled back while the
// workers hold their URLs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <thread>

#include "engine_support.hpp"
#include "gate.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using namespace brinvalk::crawler::test;
using testkit::Response;

namespace {

constexpr int kPages = 10;

// "/" links /p0 … /p9; each waits at its gate.
struct GatedSite {
  testkit::HttpServer server;
  Gate home, pages;
  GatedSite() {
    std::vector<std::string> paths;
    for (int i = 0; i < kPages; ++i) paths.push_back("/p" + std::to_string(i));
    server.route("/robots.txt", Response::text("", 404));
    server.route("/llms.txt", Response::text("", 404));
    server.route("/", [this, paths](const testkit::Request&) {
      home.wait();
      return links_page(paths);
    });
    server.fallback([this](const testkit::Request&) {
      pages.wait();
      return Response::html("<p>page</p>");
    });
  }
  std::vector<std::string> all_paths() const {
    std::vector<std::string> out{"/"};
    for (int i = 0; i < kPages; ++i) out.push_back("/p" + std::to_string(i));
    return out;
  }
  std::size_t page_requests() const {
    std::size_t n = 0;
    for (int i = 0; i < kPages; ++i) n += server.request_count("/p" + std::to_string(i));
    return n;
  }
};

bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// No file of the process may grow while it lives.
class NoFileGrows {
 public:
  NoFileGrows() {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &before_);
    rlimit none = before_;
    none.rlim_cur = 0;
    set_ = setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  ~NoFileGrows() { lift(); }
  void lift() {
    if (set_) setrlimit(RLIMIT_FSIZE, &before_);
    set_ = false;
  }

 private:
  rlimit before_{};
  bool set_ = false;
};

// Up to the point where "/" is stored with its links queued and claimed, and
// two pages are being fetched, all in one open group.
void crawl_until_pages_fetched(CrawlHarness& h, GatedSite& site, std::thread& runner, core::Status& ran,
                               bool long_group) {
  h.config.threads = 2;
  h.make();
  runner = std::thread([&] { ran = h.run(); });
  ASSERT_TRUE(wait_for([&] { return site.server.request_count("/") == 1; }));
  // Committed only by another write, not by age.
  if (long_group) h.raw_store().set_commit_interval(std::chrono::hours(1));
  site.home.release();
  ASSERT_TRUE(wait_for([&] { return site.page_requests() >= 2; }));
}

}  // namespace

// The pause's state write commits the group and fails; the space is back
// before the pause's flush, which writes the group again. The claimed URLs
// stay claimed: none is handed out and fetched a second time.
TEST(FailedCommit, AGroupWrittenAgainKeepsItsClaims) {
  GatedSite site;
  CrawlHarness h(site.server);
  std::thread runner;
  core::Status ran;
  crawl_until_pages_fetched(h, site, runner, ran, true);
  {
    NoFileGrows full;
    ASSERT_TRUE(engine::pause_crawl(h.crawler()));
  }
  site.pages.release();
  const std::string path = h.raw_store().path();
  EXPECT_TRUE(wait_for([&] { return count_rows(path, "SELECT COUNT(*) FROM pages") >= 3; }));
  ASSERT_TRUE(engine::resume_crawl(h.crawler()));
  runner.join();
  ASSERT_TRUE(ran) << ran.error().display();

  EXPECT_EQ(h.lines_starting("error: "), std::vector<std::string>{});
  EXPECT_EQ(h.trace().back(), "finished");
  for (const auto& p : site.all_paths()) EXPECT_EQ(site.server.request_count(p), 1u) << p;
  EXPECT_EQ(h.pages().size(), static_cast<std::size_t>(kPages + 1));
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM frontier WHERE state<>2"), 0);
}

// The space stays gone: the run fails with the store's error and fetches
// nothing twice. Once there is room again, the file opens and a resume
// fetches what was not stored, once, and nothing that was.
TEST(FailedCommit, AFullDiskEndsTheRunAndAResumeGoesOn) {
  GatedSite site;
  CrawlHarness h(site.server);
  std::thread runner;
  core::Status ran;
  std::optional<NoFileGrows> full;
  crawl_until_pages_fetched(h, site, runner, ran, false);
  full.emplace();
  site.pages.release();
  runner.join();
  full->lift();
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(h.trace().back(), "failed");
  EXPECT_EQ(h.lines_starting("error: ").size(), 1u);
  std::map<std::string, std::size_t> first;
  for (const auto& p : site.all_paths()) {
    first[p] = site.server.request_count(p);
    EXPECT_LE(first[p], 1u) << p;
  }

  h.reopen();
  std::set<std::string> stored;
  for (const auto& [url, page] : h.pages()) stored.insert(url);
  h.make();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.trace().back(), "finished");
  for (const auto& p : site.all_paths()) {
    const bool was_stored = stored.contains(h.site(p));
    EXPECT_EQ(site.server.request_count(p), first[p] + (was_stored ? 0 : 1)) << p;
  }
  EXPECT_EQ(h.pages().size(), static_cast<std::size_t>(kPages + 1));
}
