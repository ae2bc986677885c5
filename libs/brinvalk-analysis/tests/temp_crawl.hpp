#pragma once
// A crawl file in a fresh folder, removed at scope end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"

namespace brinvalk::store::testing {

class TempCrawl {
 public:
  explicit TempCrawl(core::CrawlConfig config = {}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brinvalk-crawl-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    auto s = CrawlStore::create(dir_ + "/crawl.brinvalk", config);
    EXPECT_TRUE(s) << (s ? "" : s.error().display());
    store_ = *s;
  }
  ~TempCrawl() {
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempCrawl(const TempCrawl&) = delete;
  TempCrawl& operator=(const TempCrawl&) = delete;

  CrawlStore& store() { return *store_; }
  std::string path() const { return dir_ + "/crawl.brinvalk"; }

  void add(const core::PageRecord& r) { ASSERT_TRUE(store_->queue_page(r)); }
  void add(const std::vector<core::Link>& links) { ASSERT_TRUE(store_->queue_links(links)); }

  // Runs SQL on a connection of its own: rows or faults the store's writers
  // would never produce.
  void sql(const std::string& text) {
    ASSERT_TRUE(store_->flush());
    auto c = open_connection(path(), ConnectionRole::Writer);
    ASSERT_TRUE(c) << c.error().display();
    auto st = c->exec(text);
    ASSERT_TRUE(st) << st.error().display() << " in " << text;
  }

 private:
  std::string dir_;
  std::shared_ptr<CrawlStore> store_;
};

}  // namespace brinvalk::store::testing
