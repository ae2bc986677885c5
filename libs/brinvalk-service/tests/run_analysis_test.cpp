/*
 * Runs the post-crawl analysis on a small stored crawl and checks the status it returns, its
 * refusal while the crawl is busy, and what a failure leaves behind. Every test builds its own
 * service in a temporary directory and waits for each call with block_on. Flags and events are
 * reached directly through the crawl handle, while results come back through the service calls.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::crawls {
namespace {

using service::testing::TempDir;

// Gives the shell's wait status, so 0 means the statement succeeded, and -1 if no pipe could be
// opened. The SQL sits inside double quotes on a shell command line, so it must hold no double
// quotes, dollar signs or backticks.
int sqlite3(const std::filesystem::path& db, const std::string& sql) {
  const std::string cmd = "sqlite3 '" + db.string() + "' \"" + sql + "\" 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  return p ? ::pclose(p) : -1;
}

// Member order matters: each initialiser uses the members above it, and destruction runs in
// reverse, so the directory goes last.
struct Analysed {
  TempDir tmp;
  std::shared_ptr<Service> svc = service::testing::open_test_service(tmp.path());
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 4}};
  CrawlHandle crawl = service::testing::crawl_with(
      *svc, "c", {service::testing::html_page("https://site.test/"), service::testing::html_page("https://site.test/a")},
      {});
  Result<CrawlStatus> run() { return *rt.block_on(run_analysis(svc, "c")); }
};

TEST(RunAnalysis, AnalysesAStoredCrawlAndAnswersItsStatus) {
  Analysed a;
  auto status = a.run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, core::CrawlState::Finished);
  EXPECT_EQ(status->counters.crawled, 2u);
  EXPECT_FALSE(status->error);
  EXPECT_FALSE(a.crawl->analysing);
}

// A run being started, or another analysis under way, is refused and left as it is.
TEST(RunAnalysis, ARunOrAnotherAnalysisIsAConflict) {
  Analysed a;
  for (auto* flag : {&a.crawl->starting, &a.crawl->analysing}) {
    *flag = true;
    auto refused = a.run();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ServiceError::conflict("crawl 'c' is running"));
    // The refused call must not clear a flag that it did not set itself.
    EXPECT_TRUE(*flag);
    *flag = false;
  }
  // While one runs, the crawl reads as analysing.
  a.crawl->analysing = true;
  auto during = *a.rt.block_on(crawl_status(a.svc, "c"));
  ASSERT_TRUE(during);
  EXPECT_EQ(during->state, core::CrawlState::Analysing);
  a.crawl->analysing = false;
  auto unknown = *a.rt.block_on(run_analysis(a.svc, "nope"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ServiceErrorKind::NotFound);
}

// The analysis's own error comes back with its kind; the crawl ends failed
// with the error in its status, and a later analysis can run again.
TEST(RunAnalysis, AFailedAnalysisLeavesTheCrawlFailedWithItsError) {
  Analysed a;
  // Subscribed before the run, so that the log event it sends can be read afterwards.
  auto events = a.crawl->events.subscribe();
  ASSERT_EQ(sqlite3(a.crawl->path, "DROP TABLE link_opportunities"), 0);
  auto failed = a.run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ServiceErrorKind::Storage);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(failed.error().message.rfind("storage: ", 0), 0u) << failed.error().message;
  auto status = *a.rt.block_on(crawl_status(a.svc, "c"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, core::CrawlState::Failed);
  EXPECT_EQ(status->error, "post-crawl analysis failed: " + failed.error().message);
  std::optional<std::string> logged;
  while (auto ev = events.try_recv())
    if (const auto* log = std::get_if<crawler::CrawlEvent::Log>(&ev->value)) logged = log->level + ": " + log->message;
  EXPECT_EQ(logged, "error: post-crawl analysis failed: " + failed.error().message);
  EXPECT_FALSE(a.crawl->analysing);
}

}  // namespace
}  // namespace brinvalk::service::crawls
