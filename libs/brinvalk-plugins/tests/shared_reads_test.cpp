#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "api/shared_reads.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::plugins::api {
namespace {

namespace fs = std::filesystem;

class SharedReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brinvalk-shared-reads-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    store_ = *store::CrawlStore::create((dir_ / "site.brinvalk").string(), core::CrawlConfig{});
  }
  void TearDown() override {
    store_.reset();
    fs::remove_all(dir_);
  }
  void add_pages(int n) {
    for (int i = 0; i < n; ++i) {
      core::PageRecord r;
      r.url = "https://a.test/" + std::to_string(i);
      r.fetch.status = 200;
      r.data.emplace().text = "page " + std::to_string(i);
      ASSERT_TRUE(store_->queue_page(r));
      urls_.push_back(r.url);
    }
    ASSERT_TRUE(store_->flush());
  }
  // The URLs a walk saw, up to `stop` of them.
  static std::vector<std::string> walk(SharedPageReads& reads, std::size_t stop = SIZE_MAX) {
    std::vector<std::string> seen;
    auto st = reads.walk([&](const SharedPageReads::Shared& r) {
      EXPECT_EQ(r->data->text, "page " + r->url.substr(r->url.rfind('/') + 1));
      seen.push_back(r->url);
      return seen.size() < stop;
    });
    EXPECT_TRUE(st) << st.error().display();
    return seen;
  }
  fs::path dir_;
  std::shared_ptr<store::CrawlStore> store_;
  std::vector<std::string> urls_;
};

// A crawl whose records all fit in the held batches is read once however
// many walks come, one after another or side by side.
TEST_F(SharedReadsTest, WalksOfACrawlThatFitsShareOneRead) {
  add_pages(40);
  SharedPageReads reads(*store_, 8, 8);
  EXPECT_EQ(walk(reads), urls_);
  EXPECT_EQ(walk(reads, 3), std::vector<std::string>(urls_.begin(), urls_.begin() + 3));
  auto beside = std::async(std::launch::async, [&] { return walk(reads); });
  EXPECT_EQ(walk(reads), urls_);
  EXPECT_EQ(beside.get(), urls_);
  EXPECT_EQ(reads.reads_begun(), 1u);
}

// Past the held batches a walk that comes late reads the records again, and
// walks side by side each see every record once, in order, whichever of them
// stops early or lags behind.
TEST_F(SharedReadsTest, WalksPastTheHeldBatchesSeeEveryRecordInOrder) {
  add_pages(50);
  for (std::size_t window : {1u, 2u, 5u}) {
    SharedPageReads reads(*store_, 3, window);
    EXPECT_EQ(walk(reads), urls_);
    EXPECT_EQ(walk(reads), urls_);
    EXPECT_EQ(reads.reads_begun(), 2u);
    std::vector<std::future<std::vector<std::string>>> walks;
    for (std::size_t stop : {std::size_t{1}, std::size_t{7}, SIZE_MAX, SIZE_MAX})
      walks.push_back(std::async(std::launch::async, [&, stop] { return walk(reads, stop); }));
    EXPECT_EQ(walks[0].get(), std::vector<std::string>(urls_.begin(), urls_.begin() + 1));
    EXPECT_EQ(walks[1].get(), std::vector<std::string>(urls_.begin(), urls_.begin() + 7));
    EXPECT_EQ(walks[2].get(), urls_);
    EXPECT_EQ(walks[3].get(), urls_);
    // A read its walks all left early is not joined: the next walk sees all.
    EXPECT_EQ(walk(reads, 2).size(), 2u);
    EXPECT_EQ(walk(reads), urls_);
  }
}

// A record that cannot be decoded ends each walk of the read after the
// records before it, with the failure; the next walk reads again.
TEST_F(SharedReadsTest, ADamagedRecordFailsEveryWalkOfTheReadAtThatRecord) {
  add_pages(40);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "site.brinvalk").string().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE page_blobs SET data=x'02' WHERE id=(SELECT id FROM urls WHERE url='https://a.test/20')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  SharedPageReads reads(*store_, 3, 2);
  auto failing = [&] {
    std::vector<std::string> seen;
    auto st = reads.walk([&](const SharedPageReads::Shared& r) {
      seen.push_back(r->url);
      return true;
    });
    if (st) ADD_FAILURE() << "the walk did not fail";
    else EXPECT_EQ(st.error().message, "unknown blob codec");
    return seen;
  };
  const std::vector<std::string> before(urls_.begin(), urls_.begin() + 20);
  auto beside = std::async(std::launch::async, failing);
  EXPECT_EQ(failing(), before);
  EXPECT_EQ(beside.get(), before);
  const auto reads_so_far = reads.reads_begun();
  EXPECT_EQ(failing(), before);
  EXPECT_EQ(reads.reads_begun(), reads_so_far + 1);
}

// Batches are weighed by all their records hold: pages of thousands of
// images, with a few words of text, are held a batch each, so twelve of them
// no longer fit in eight batches and a second walk reads them again.
TEST_F(SharedReadsTest, BatchesOfImageHeavyPagesEndEarly) {
  for (int i = 0; i < 12; ++i) {
    core::PageRecord r;
    r.url = "https://a.test/" + std::to_string(i);
    r.fetch.status = 200;
    auto& data = r.data.emplace();
    data.text = "page " + std::to_string(i);
    for (int j = 0; j < 12000; ++j) data.images.push_back({.src = "https://a.test/img/" + std::to_string(j) + ".png"});
    ASSERT_TRUE(store_->queue_page(r));
    urls_.push_back(r.url);
  }
  ASSERT_TRUE(store_->flush());
  SharedPageReads reads(*store_, 8, 8);
  EXPECT_EQ(walk(reads), urls_);
  EXPECT_EQ(walk(reads), urls_);
  EXPECT_EQ(reads.reads_begun(), 2u);
}

TEST_F(SharedReadsTest, AnEmptyCrawlEndsEveryWalk) {
  SharedPageReads reads(*store_);
  EXPECT_TRUE(walk(reads).empty());
  EXPECT_TRUE(walk(reads).empty());
}

}  // namespace
}  // namespace brinvalk::plugins::api
