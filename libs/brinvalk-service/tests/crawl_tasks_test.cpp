/*
 * Builds small crawl files in temporary folders and checks what a new crawl takes over from them.
 * make_crawl writes each file through the store and then sets its modification time by hand, so
 * their order of age doesn't depend on how fast a test runs. Two tests hand such a folder to
 * find_inherited_findings and compare the rules that come back; the last passes a finding to
 * create_crawl_file_task and reads it from the returned store.
 */
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "brinvalk/service/crawl_tasks.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::crawls {
namespace {

using service::testing::html_page;
using service::testing::TempDir;
namespace fs = std::filesystem;

// A crawl file of `start` with `pages` pages and one accepted finding named
// after it, last modified at `mtime`.
void make_crawl(const fs::path& path, const std::string& start, int pages, const std::string& rule, time_t mtime) {
  auto config = core::default_crawl_config();
  config.start_urls = {start};
  auto store = *store::CrawlStore::create(path.string(), config);
  // A failed ASSERT returns from this helper alone: the calling test is marked as failed but runs
  // on.
  for (int i = 0; i < pages; ++i) ASSERT_TRUE(store->queue_page(html_page(start + "p" + std::to_string(i))));
  ASSERT_TRUE(store->flush());
  if (pages > 0) {
    ASSERT_TRUE(store->accept_finding(rule, std::nullopt, "known"));
  }
  ASSERT_TRUE(store->close());
  store.reset();
  // Set after the close, since any later write to the file would replace this time with the
  // current one.
  struct utimbuf t {mtime, mtime};
  ::utime(path.c_str(), &t);
}

TEST(CrawlTasks, InheritFromTheNewestEarlierCrawlOfTheSameTargetWithPages) {
  TempDir tmp;
  auto folder = tmp / "crawls";
  fs::create_directories(folder);
  make_crawl(folder / "old.brinvalk", "https://a.test/", 2, "h1.missing", 1000);
  make_crawl(folder / "empty.brinvalk", "https://a.test/", 0, "unused", 3000);
  make_crawl(folder / "other.brinvalk", "https://b.test/", 2, "page_titles.missing", 4000);
  service::testing::write_text(folder / "broken.brinvalk", "not a crawl");
  auto config = core::default_crawl_config();
  config.start_urls = {"https://a.test/"};
  auto found = find_inherited_findings(config, folder);
  // empty.brinvalk (3000) is newer than old.brinvalk (1000) but has no pages, and other.brinvalk
  // starts at b.test, so old.brinvalk supplies the one finding. The unreadable broken.brinvalk,
  // newest of all, must not end the search.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rule, "h1.missing");

  config.start_urls = {"https://c.test/"};
  EXPECT_TRUE(find_inherited_findings(config, folder).empty());
  EXPECT_TRUE(find_inherited_findings(config, tmp / "missing").empty());
}

TEST(CrawlTasks, InheritFromACrawlWhoseLatestWritesAreStillInItsLog) {
  TempDir tmp;
  auto folder = tmp / "crawls";
  fs::create_directories(folder);
  make_crawl(folder / "full.brinvalk", "https://a.test/", 2, "h1.missing", 1000);
  make_crawl(folder / "partial.brinvalk", "https://a.test/", 1, "page_titles.missing", 2000);
  // The full crawl is open and a finding is accepted in it now: the crawl
  // file itself keeps its old time until the log is written back.
  auto config = core::default_crawl_config();
  config.start_urls = {"https://a.test/"};
  auto open = *store::CrawlStore::open((folder / "full.brinvalk").string());
  ASSERT_TRUE(open->accept_finding("h1.multiple", std::nullopt, "deliberate"));
  // By the crawl file's own time partial.brinvalk would win, 2000 against 1000, and
  // page_titles.missing would come back.
  struct utimbuf t {1000, 1000};
  ASSERT_EQ(::utime((folder / "full.brinvalk").c_str(), &t), 0);
  ASSERT_TRUE(fs::exists(folder / "full.brinvalk-wal"));
  auto found = find_inherited_findings(config, folder);
  std::vector<std::string> rules;
  for (const auto& f : found) rules.push_back(f.rule);
  EXPECT_EQ(rules, (std::vector<std::string>{"h1.missing", "h1.multiple"}));
  ASSERT_TRUE(open->close());
}

TEST(CrawlTasks, CreateMakesFoldersAndImportsFindings) {
  TempDir tmp;
  auto path = tmp / "deep" / "er" / "new.brinvalk";
  auto config = core::default_crawl_config();
  config.start_urls = {"https://a.test/"};
  store::AcceptedFinding f;
  f.rule = "h1.missing";
  f.note = "kept";
  auto store = create_crawl_file_task(path, config, {f});
  ASSERT_TRUE(store) << store.error().display();
  auto listed = (*store)->list_accepted();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].note, "kept");
  // Zeroed, so that a failed stat leaves mode 0 and the comparison with 0600 fails.
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace brinvalk::service::crawls
