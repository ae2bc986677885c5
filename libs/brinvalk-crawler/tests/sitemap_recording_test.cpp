// Sitemap URLs and their links as the main loop stores them, against a real
// crawl file behind a store that can fail.
#include <gtest/gtest.h>

#include "engine/sitemap_seeding.hpp"
#include "engine_support.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using namespace brinvalk::crawler::test;

namespace {

// Owns a temporary folder with a real crawl file and two handles on the one store: `raw` for
// counting what was written, and `faulty` for the code under test, which wraps `raw` so that calls
// can be logged and made to fail.
struct TempStore {
  TempStore() {
    // Process id and counter together keep apart the folders of parallel test processes and of
    // several stores in one process.
    dir = fs::temp_directory_path() / ("brinvalk-sitemaps-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::create_directories(dir);
    auto config = core::default_crawl_config();
    config.start_urls = {"http://site.test/"};
    auto created = store::CrawlStore::create((dir / "crawl.brinvalk").string(), config);
    if (!created) throw std::runtime_error(created.error().display());
    raw = *created;
    faulty = std::make_shared<FaultyStore>(raw);
  }
  ~TempStore() {
    // The wrapper and the store it shares are let go before the folder holding the crawl file is
    // deleted.
    faulty.reset();
    raw.reset();
    fs::remove_all(dir);
  }
  // Flushes first, so that rows the store may still hold are in the file when it is counted
  // through its path.
  std::int64_t rows(const std::string& table) {
    (void)raw->flush();
    return count_rows(raw->path(), "SELECT COUNT(*) FROM " + table);
  }
  static inline int n = 0;
  fs::path dir;
  std::shared_ptr<store::CrawlStore> raw;
  std::shared_ptr<FaultyStore> faulty;
};

// URLs p0 to p(n-1), all distinct and under one sitemap, so n records must give n URL rows and n
// link rows.
std::vector<SitemapUrl> listed(std::size_t n) {
  std::vector<SitemapUrl> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].url = "http://site.test/p" + std::to_string(i);
    out[i].sitemap = "http://site.test/sitemap.xml";
  }
  return out;
}

}  // namespace

TEST(SitemapRecording, RowsAndLinksGoInChunksOf5000) {
  struct Case {
    std::size_t records;
    std::vector<std::size_t> calls;
  };
  // 12001 records are 5000 + 5000 + 2001; with no records the store is not called at all.
  const std::vector<Case> cases = {
      {5000, {5000}},
      {5001, {5000, 1}},
      {12001, {5000, 5000, 2001}},
      {0, {}},
  };
  for (const auto& c : cases) {
    TempStore s;
    ASSERT_TRUE(engine::record_sitemap_urls(*s.faulty, listed(c.records))) << c.records;
    EXPECT_EQ(s.faulty->sitemap_calls, c.calls) << c.records;
    EXPECT_EQ(s.rows("sitemap_urls"), static_cast<std::int64_t>(c.records));
    EXPECT_EQ(s.rows("links"), static_cast<std::int64_t>(c.records));
    // Stored again (a run that reads the sitemaps anew): no second link.
    ASSERT_TRUE(engine::record_sitemap_urls(*s.faulty, listed(c.records))) << c.records;
    EXPECT_EQ(s.rows("links"), static_cast<std::int64_t>(c.records));
  }
}

TEST(SitemapRecording, LinkRowsFromTheSitemapToEachUrl) {
  auto rows = engine::sitemap_link_rows(listed(2));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].from, "http://site.test/sitemap.xml");
  EXPECT_EQ(rows[1].to, "http://site.test/p1");
  EXPECT_EQ(rows[1].kind, core::LinkKind::Sitemap);
  EXPECT_EQ(rows[1].position, core::LinkPosition::Unknown);
  EXPECT_EQ(rows[1].path_type, core::LinkPathType::Absolute);
  EXPECT_EQ(rows[1].anchor, "");
  EXPECT_FALSE(rows[1].nofollow);
  EXPECT_FALSE(rows[1].alt || rows[1].target || rows[1].rel);
}

TEST(SitemapRecording, AFailedWriteEndsItWithTheStoresError) {
  TempStore s;  // the second chunk: the third is never offered, the first stays whole
  // Calls count from 0, so 1 is the second chunk. It shows up in `sitemap_calls` although refused,
  // and only the first 5000 rows stay in each table.
  s.faulty->fail_sitemap_call = 1;
  auto st = engine::record_sitemap_urls(*s.faulty, listed(12001));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "storage: disk full");
  EXPECT_EQ(s.faulty->sitemap_calls, (std::vector<std::size_t>{5000, 5000}));
  EXPECT_EQ(s.rows("sitemap_urls"), 5000);
  EXPECT_EQ(s.rows("links"), 5000);
}
