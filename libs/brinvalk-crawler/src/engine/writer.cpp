// The run's one writer: gathers processed pages into batches and hands each
// batch to the store, then counts and announces the stored pages.
//
// The store writes its buffer on one connection; everything else about a
// batch (queuing its next URLs, encoding its rows) runs beside that write.
// So the writer takes the next batches while the one before is still being
// written: up to four batches are on their way, so that rows are ready
// whenever a write ends, and each one's events and counts follow those of
// the batch before it.
#include <algorithm>
#include <deque>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/async/task.hpp"
#include "brinvalk/core/records/held_bytes.hpp"
#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

namespace {

using Batch = std::shared_ptr<std::vector<process::PageResult>>;

constexpr std::size_t kPageJobs = 4;
constexpr std::size_t kPagesPerJob = 16;
constexpr std::size_t kBatchesOnTheirWay = 4;

using Prepared = std::shared_ptr<std::vector<store::PreparedPage>>;
using Jobs = std::vector<async::Task<async::JobOutcome<core::Status>>>;

// Encodes every page's rows for the store on a few blocking jobs. Started
// before the batch's next URLs are queued, the encoding runs while that
// frontier write waits for the store's writer, and the rows then only need
// appending: the writer goes from one batch to the next without waiting for
// the rows. Nothing reads a page's links after this.
Jobs start_preparing(const StatePtr& c, const Batch& batch, const Prepared& out) {
  const std::size_t n = batch->size();
  out->resize(n);
  const std::size_t jobs = std::clamp<std::size_t>((n + kPagesPerJob - 1) / kPagesPerJob, 1, kPageJobs);
  auto rt = *async::RuntimeHandle::current();
  Jobs tasks;
  for (std::size_t j = 0; j < jobs; ++j) {
    const std::size_t from = n * j / jobs, to = n * (j + 1) / jobs;
    auto job = [store = c->store, batch, out, from, to]() -> core::Status {
      for (std::size_t i = from; i < to; ++i) {
        process::PageResult& page = (*batch)[i];
        // Taken out of the batch, so that its buffer goes with this call
        // rather than staying with the batch until it is stored.
        std::vector<core::Link> links = std::move(page.links);
        auto prepared = store->prepare_page(page.record, std::move(links), page.issues);
        if (!prepared) return core::unexpected(std::move(prepared.error()));
        (*out)[i] = std::move(*prepared);
        // Only the status, error and URL are read from here on: the batch
        // waiting for its turn need not hold the page's bytes, nor its text
        // and lists (four batches of 400 pages of 200 KB text held 300 MB).
        core::FetchResult& fetch = page.record.fetch;
        std::string().swap(fetch.body);
        fetch.rendered_html.reset();
        fetch.screenshot_png.reset();
        page.record.data.reset();
        std::vector<core::Issue>().swap(page.issues);
      }
      return {};
    };
    auto work = async::run_blocking(std::move(job));
    tasks.push_back(rt.spawn(std::move(work)));
  }
  return tasks;
}

// The first error of the jobs, once all of them ended.
asio::awaitable<core::Status> join_jobs(Jobs tasks) {
  core::Status first;
  for (auto& task : tasks) {
    auto outcome = co_await task.join();
    core::Status st;
    if (!outcome) st = core::unexpected(core::CoreError::other(outcome.error().message));
    else st = async::job_result(std::move(*outcome));
    if (!st && first) first = std::move(st);
  }
  co_return first;
}

// Appends the prepared rows in page order; the call that fills the store's
// buffer writes it.
asio::awaitable<core::Status> queue_prepared(const StatePtr& c, const Prepared& rows) {
  auto job = [store = c->store, rows]() -> core::Status {
    for (auto& page : *rows)
      if (auto st = store->queue_prepared(std::move(page)); !st) return st;
    return {};
  };
  co_return step_result(co_await async::run_blocking(std::move(job)));
}

bool is_error_page(const core::PageRecord& r) { return r.fetch.status >= 400 || r.fetch.error.has_value(); }

// How a batch on its way ended: its own outcome, whatever the batches before it did.
enum class BatchEnd : std::uint8_t { Running, Stored, Failed };
using BatchCell = std::shared_ptr<async::WatchCell<BatchEnd>>;

asio::awaitable<BatchEnd> batch_end(const BatchCell& cell) {
  auto ended = [](BatchEnd e) { return e != BatchEnd::Running; };
  co_return co_await cell->wait_until(ended);
}

// Sets the batch's end for the batch after it and the writer, also when its
// task ends by an exception: the run then fails, for the batch is lost.
struct EndMark {
  CrawlerState& c;
  BatchCell cell;
  BatchEnd end = BatchEnd::Running;
  ~EndMark() {
    if (end == BatchEnd::Running) {
      end = BatchEnd::Failed;
      try {
        report_error(c, "storing crawl data failed: the writer's task ended unexpectedly");
      } catch (...) {
      }
    }
    cell->set(end);
  }
};

// What the writer hands on: pages, and the next URLs of the pages received
// since the last frontier write.
struct Handover {
  Batch pages;
  std::vector<FrontierEntry> next;
  std::uint64_t next_pages = 0;  // the pages those came from
  std::vector<DepthHold> holds;  // theirs
};

void release_unqueued(CrawlerState& c, std::uint64_t pages) {
  if (pages == 0) return;
  c.unqueued -= pages;
  c.wake.notify_waiters();
}

// The frontier gets a page's next URLs before the page is queued, so a
// stored page never leaves its links unqueued. Releases the pages' unqueued
// count and their places in the depth gate either way.
asio::awaitable<core::Status> queue_next_urls(const StatePtr& c, std::vector<FrontierEntry> next,
                                              std::uint64_t pages, std::vector<DepthHold> holds) {
  core::Status st;
  if (!next.empty()) {
    auto enqueue_job = [store = c->store, next = std::move(next)]() mutable { return store->enqueue_frontier(std::move(next)); };
    auto queued = step_result(co_await async::run_blocking(std::move(enqueue_job)));
    if (!queued) st = core::unexpected(queued.error());
  }
  holds.clear();
  release_unqueued(*c, pages);
  co_return st;
}

// One batch's way to the store: next URLs, rows, then, once the batch before
// is through, counts and events. A batch after a failed one is still offered
// to the store: a store that failed once may take the next rows, and what it
// takes is counted and announced.
asio::awaitable<void> write_results(StatePtr c, Handover batch, std::optional<BatchCell> before, BatchCell cell) {
  EndMark mark{*c, std::move(cell)};
  auto prepared = std::make_shared<std::vector<store::PreparedPage>>();
  Jobs preparing;
  if (!batch.pages->empty()) preparing = start_preparing(c, batch.pages, prepared);
  auto next = co_await queue_next_urls(c, std::move(batch.next), batch.next_pages, std::move(batch.holds));
  auto encoded = co_await join_jobs(std::move(preparing));
  std::optional<std::string> failure;
  if (!next) failure = "frontier write failed: " + next.error().display();
  bool stored = false;
  if (!failure && !batch.pages->empty()) {
    core::Status rows = encoded;
    if (rows) rows = co_await queue_prepared(c, prepared);
    if (!rows) failure = "storing crawl data failed: " + rows.error().display();
    else stored = true;
  }
  prepared.reset();
  if (before) (void)co_await batch_end(*before);
  if (failure) {
    report_error(*c, std::move(*failure));
    mark.end = BatchEnd::Failed;
    co_return;
  }
  mark.end = BatchEnd::Stored;
  if (!stored) co_return;
  const auto& pages = *batch.pages;
  std::uint64_t errors = 0;
  for (const auto& page : pages) errors += is_error_page(page.record) ? 1 : 0;
  c->crawled_count += pages.size();
  c->error_count += errors;
  for (const auto& page : pages) emit_event(*c, CrawlEvent{CrawlEvent::PageWritten{page.record.fetch.status, page.record.url}});
}

}  // namespace

asio::awaitable<void> writer_loop(StatePtr c, WriterReceiver rx) {
  const auto interval = c->tuning.writer_flush_interval;
  const std::uint64_t low_water = 2 * claim_batch_size(c->config->threads);
  auto rt = *async::RuntimeHandle::current();
  std::vector<process::PageResult> batch;
  std::size_t batch_rows = 0;       // link rows and next URLs of the batch
  std::size_t batch_bytes = 0;      // what its pages hold
  std::vector<FrontierEntry> next;  // next URLs of received pages, not yet queued
  std::uint64_t next_pages = 0;     // the pages they came from
  std::vector<DepthHold> holds;     // theirs
  std::deque<BatchCell> on_their_way;

  // Hands the batch (perhaps empty) and the next URLs on; waits while
  // kBatchesOnTheirWay batches are on their way.
  auto hand_on = [&]() -> asio::awaitable<void> {
    Handover h{std::make_shared<std::vector<process::PageResult>>(std::move(batch)), std::move(next),
               std::exchange(next_pages, 0), std::move(holds)};
    batch.clear();
    batch_rows = 0;
    batch_bytes = 0;
    next.clear();
    holds.clear();
    while (!on_their_way.empty()) {
      const BatchCell& oldest = on_their_way.front();
      if (oldest->get() == BatchEnd::Running && on_their_way.size() < kBatchesOnTheirWay) break;
      (void)co_await batch_end(oldest);
      on_their_way.pop_front();
    }
    std::optional<BatchCell> before;
    if (!on_their_way.empty()) before = on_their_way.back();
    auto cell = std::make_shared<async::WatchCell<BatchEnd>>(BatchEnd::Running);
    on_their_way.push_back(cell);
    rt.spawn(write_results(c, std::move(h), std::move(before), std::move(cell)));
  };
  // Waits until every batch handed on is through.
  auto drain = [&]() -> asio::awaitable<void> {
    while (!on_their_way.empty()) {
      (void)co_await batch_end(on_their_way.front());
      on_their_way.pop_front();
    }
  };
  auto write = [&]() -> asio::awaitable<void> {
    if (batch.empty() && next_pages == 0) co_return;
    co_await hand_on();
  };
  // One received message; false once the loop is to end.
  auto take = [&](WriterMessage& msg) -> asio::awaitable<bool> {
    if (auto* page = std::get_if<WriterMessage::Page>(&msg.value)) {
      c->writer_backlog.release(page->backlog);
      batch_rows += page->rows;
      if (!page->next_urls.empty()) {
        next.insert(next.end(), std::make_move_iterator(page->next_urls.begin()),
                    std::make_move_iterator(page->next_urls.end()));
        ++next_pages;
        holds.push_back(std::move(page->hold));
      }
      batch_bytes += core::record_held_bytes(page->result.record);
      batch.push_back(std::move(page->result));
      if (batch.size() >= c->tuning.writer_batch_size || batch_rows >= kBatchRows || batch_bytes >= kBatchHeldBytes)
        co_await write();
      co_return true;
    }
    if (std::holds_alternative<WriterMessage::QueueNext>(msg.value)) co_return true;  // seen below
    if (auto* flush = std::get_if<WriterMessage::Flush>(&msg.value)) {
      co_await write();
      co_await drain();
      (void)std::move(flush->reply).send(true);
      co_return true;
    }
    co_await write();
    co_await drain();
    co_return false;
  };
  auto next_tick = SteadyClock::now();  // the first tick comes at once
  for (;;) {
    auto msg = co_await rx.recv_until(next_tick);
    if (!msg) {
      if (msg.error().status == async::RecvStatus::TimedOut) {
        if (!batch.empty()) co_await write();
        next_tick = SteadyClock::now() + interval;
        continue;
      }
      co_await write();  // closed: every sender is gone
      co_await drain();
      co_return;
    }
    if (!co_await take(*msg)) co_return;
    // What else has arrived meanwhile, then the frontier at once when the
    // workers run short of URLs. Otherwise the URLs go with their batch: one
    // frontier write per batch instead of one per page or two.
    for (;;) {
      auto more = rx.try_recv();
      if (!more) break;
      if (!co_await take(*more)) co_return;
    }
    if (next_pages > 0 &&
        (c->claims_gated.load() || c->store->pending_frontier_count() + c->claimed_ahead.load() < low_water)) {
      c->claims_gated = false;
      auto urls = std::exchange(next, {});
      const std::uint64_t pages = std::exchange(next_pages, 0);
      auto held = std::exchange(holds, {});
      auto status = co_await queue_next_urls(c, std::move(urls), pages, std::move(held));
      if (!status) {
        // Pages already on their way report first; this failure ends the run.
        co_await drain();
        report_error(*c, "frontier write failed: " + status.error().display());
      }
    }
  }
}

}  // namespace brinvalk::crawler::engine
