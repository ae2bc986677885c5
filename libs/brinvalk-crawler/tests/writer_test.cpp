// The run's writer on its own: pages sent to its channel, a real crawl file
// behind a store that can refuse a page.
#include <gtest/gtest.h>

#include "engine/state.hpp"
#include "engine_support.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using namespace brinvalk::crawler::test;
using namespace std::chrono_literals;

namespace {

class WriterBench {
 public:
  explicit WriterBench(std::chrono::milliseconds flush_interval) {
    dir_ = fs::temp_directory_path() / ("brinvalk-writer-" + std::to_string(::getpid()) + "-" + std::to_string(++n_));
    fs::create_directories(dir_);
    auto config = core::default_crawl_config();
    config.start_urls = {"http://site.test/"};
    auto created = store::CrawlStore::create((dir_ / "crawl.brinvalk").string(), config);
    if (!created) throw std::runtime_error(created.error().display());
    raw_ = *created;
    store = std::make_shared<FaultyStore>(raw_);
    CrawlSeams seams;
    seams.fetch = tl::unexpected(std::string("no client"));
    EngineTuning tuning;
    tuning.writer_flush_interval = flush_interval;
    tuning.writer_batch_size = 100;  // the cases below are cut in batches of 100
    crawler_.emplace(engine::new_crawler(store, config, std::move(seams), tuning));
    events_.emplace(subscribe_crawl_events(*crawler_));
    auto [tx, rx] = core::async::make_channel<engine::WriterMessage>(engine::kWriterCapacity);
    tx_.emplace(std::move(tx));
    rx_.emplace(std::move(rx));
  }
  ~WriterBench() {
    tx_.reset();
    if (writer_.valid()) (void)writer_.blocking_join();
    runtime_.shutdown();
    crawler_.reset();
    store.reset();
    raw_.reset();
    fs::remove_all(dir_);
  }

  void start() { writer_ = runtime_.spawn(engine::writer_loop(crawler_->shared_state(), std::move(*rx_))); }

  void page(const std::string& path, std::uint16_t status = 200, bool failed = false) {
    process::PageResult r;
    r.record.url = "http://site.test" + path;
    r.record.fetch.url = r.record.url;
    r.record.fetch.final_url = r.record.url;
    r.record.fetch.status = status;
    if (failed) r.record.fetch.error = std::pair{core::FetchErrorKind::Other, std::string("refused")};
    ASSERT_TRUE(tx_->blocking_send(engine::WriterMessage{engine::WriterMessage::Page{std::move(r), {}, {}}}));
  }
  // A page with `links` link rows, their targets `pad` bytes longer.
  void linked_page(const std::string& path, std::size_t links, std::size_t pad = 0) {
    process::PageResult r;
    r.record.url = "http://site.test" + path;
    r.record.fetch.url = r.record.url;
    r.record.fetch.final_url = r.record.url;
    r.record.fetch.status = 200;
    r.links.reserve(links);
    for (std::size_t i = 0; i < links; ++i) {
      core::Link l;
      l.from = r.record.url;
      l.to = "http://site.test/to/" + std::to_string(i) + std::string(pad, 'x');
      r.links.push_back(std::move(l));
    }
    const std::size_t rows = engine::row_units(r.links, {});
    ASSERT_TRUE(tx_->blocking_send(engine::WriterMessage{engine::WriterMessage::Page{std::move(r), {}, {}, 1, rows}}));
  }
  // A page whose text is `bytes` long.
  void text_page(const std::string& path, std::size_t bytes) {
    process::PageResult r;
    r.record.url = "http://site.test" + path;
    r.record.fetch.url = r.record.url;
    r.record.fetch.final_url = r.record.url;
    r.record.fetch.status = 200;
    r.record.data.emplace().text.assign(bytes, 'w');
    ASSERT_TRUE(tx_->blocking_send(engine::WriterMessage{engine::WriterMessage::Page{std::move(r), {}, {}}}));
  }
  void pages(int from, int to) {
    for (int i = from; i < to; ++i) page("/p" + std::to_string(i));
  }
  // Sends a flush and waits for its answer.
  void flush() {
    auto [reply, answer] = core::async::make_oneshot<bool>();
    ASSERT_TRUE(tx_->blocking_send(engine::WriterMessage{engine::WriterMessage::Flush{std::move(reply)}}));
    auto work = [](core::async::OneshotReceiver<bool> r) -> boost::asio::awaitable<bool> {
      auto got = co_await r.recv();
      co_return got.has_value();
    };
    auto answered = runtime_.block_on(work(std::move(answer)));
    ASSERT_TRUE(answered && *answered);
  }
  void finish() {
    ASSERT_TRUE(tx_->blocking_send(engine::WriterMessage{engine::WriterMessage::Finish{}}));
    ASSERT_TRUE(writer_.blocking_join());
  }

  // The URLs of the next `n` pages announced, and every log line met on the way.
  std::vector<std::string> written(std::size_t n) {
    std::vector<std::string> urls;
    while (urls.size() < n) {
      auto ev = events_->blocking_recv();
      if (!ev) continue;
      if (auto* p = std::get_if<CrawlEvent::PageWritten>(&ev->value)) urls.push_back(p->url);
      if (auto* l = std::get_if<CrawlEvent::Log>(&ev->value)) logs.push_back(l->level + ": " + l->message);
    }
    return urls;
  }
  // The events still held, after the writer ended.
  std::size_t written_after_end() {
    std::size_t pages = 0;
    for (;;) {
      auto ev = events_->try_recv();
      if (!ev && ev.error().status == core::async::RecvStatus::Empty) break;
      if (!ev) continue;
      if (std::holds_alternative<CrawlEvent::PageWritten>(ev->value)) ++pages;
      if (auto* l = std::get_if<CrawlEvent::Log>(&ev->value)) logs.push_back(l->level + ": " + l->message);
    }
    return pages;
  }

  engine::CrawlerState& state() { return crawler_->state(); }

  std::shared_ptr<FaultyStore> store;
  std::vector<std::string> logs;

 private:
  static inline int n_ = 0;
  fs::path dir_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{2, 8, "writer-test", "writer-block"}};
  std::shared_ptr<store::CrawlStore> raw_;
  std::optional<Crawler> crawler_;
  std::optional<CrawlEventReceiver> events_;
  std::optional<engine::WriterSender> tx_;
  std::optional<engine::WriterReceiver> rx_;
  core::async::Task<void> writer_;
};

}  // namespace

// Full batches go to the store without waiting for a tick (an hour away
// here). The writer's first tick comes at once and may take what it holds
// then; of 300 pages, at least 200 are still written in batches of 100.
TEST(ResultWriter, FullBatchesGoWithoutATick) {
  WriterBench b(1h);
  b.start();
  b.pages(0, 300);
  auto first = b.written(200);
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], "http://site.test/p" + std::to_string(i));
  b.flush();
  EXPECT_EQ(b.state().crawled_count.load(), 300u);
  b.finish();
}

TEST(ResultWriter, OnePageGoesAtTheNextTickAndAnEmptyFlushIsAnswered) {
  WriterBench b(150ms);
  b.start();
  b.flush();  // nothing held
  b.page("/only");
  EXPECT_EQ(b.written(1), std::vector<std::string>{"http://site.test/only"});
  b.finish();
}

TEST(ResultWriter, CountsStoredPagesAndErrorPages) {
  WriterBench b(1h);
  b.page("/ok", 200);
  b.page("/gone", 404);
  b.page("/down", 503);
  b.page("/nothing", 0, true);
  b.start();
  b.finish();
  EXPECT_EQ(b.written_after_end(), 4u);
  EXPECT_EQ(b.state().crawled_count.load(), 4u);
  EXPECT_EQ(b.state().error_count.load(), 3u);
}

// A batch the store refuses is reported and neither counted nor announced;
// the batches after it are still offered, and what the store takes counts.
TEST(ResultWriter, AfterAStoreErrorLaterBatchesAreStillOffered) {
  WriterBench b(1h);
  b.store->fail_url = "http://site.test/p1";
  b.pages(0, 100);  // the second page is refused: the rest of the batch is not queued
  b.pages(100, 200);
  b.start();
  b.finish();
  EXPECT_EQ(b.written_after_end(), 100u);
  EXPECT_EQ(b.state().crawled_count.load(), 100u);
  EXPECT_EQ(b.store->pages_offered.load(), 2 + 100);
  EXPECT_EQ(b.logs, std::vector<std::string>{"error: storing crawl data failed: storage: disk full"});
  EXPECT_EQ(engine::stop_requested(b.state()), true);
  std::lock_guard lock(b.state().first_error_mu);
  EXPECT_EQ(b.state().first_error, "storing crawl data failed: storage: disk full");
}

// Pages that lead to thousands of URLs go to the store in smaller batches:
// a batch is also full once its link rows reach the row bound. Seen through
// a refused page: only its own batch is lost.
TEST(ResultWriter, PagesWithManyLinksGoInSmallerBatches) {
  WriterBench b(1h);
  b.store->fail_url = "http://site.test/l1";
  const std::size_t half = engine::kBatchRows / 2 + 1;
  for (int i = 0; i < 4; ++i) b.linked_page("/l" + std::to_string(i), half);
  b.start();
  b.finish();
  EXPECT_EQ(b.written_after_end(), 2u);
  EXPECT_EQ(b.state().crawled_count.load(), 2u);
  EXPECT_EQ(b.store->pages_offered.load(), 2 + 2);
}

// Pages that hold much (their text, here) go to the store in smaller
// batches too.
TEST(ResultWriter, PagesHoldingMuchGoInSmallerBatches) {
  WriterBench b(1h);
  b.store->fail_url = "http://site.test/t1";
  for (int i = 0; i < 4; ++i) b.text_page("/t" + std::to_string(i), engine::kBatchHeldBytes / 2 + 1);
  b.start();
  b.finish();
  EXPECT_EQ(b.written_after_end(), 2u);
  EXPECT_EQ(b.state().crawled_count.load(), 2u);
}

// Rows of long links count by their size: half as many links of some 540
// bytes fill a batch as soon.
TEST(ResultWriter, PagesWithLongLinksGoInSmallerBatches) {
  WriterBench b(1h);
  b.store->fail_url = "http://site.test/l1";
  const std::size_t half = engine::kBatchRows / 2 + 1;
  for (int i = 0; i < 4; ++i) b.linked_page("/l" + std::to_string(i), half / 2 + 1, 500);
  b.start();
  b.finish();
  EXPECT_EQ(b.written_after_end(), 2u);
  EXPECT_EQ(b.state().crawled_count.load(), 2u);
}
