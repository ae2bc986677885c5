// The run's one writer: gathers processed pages into batches, hands each
// batch to the store in one blocking step, then counts and announces the
// stored pages.
#include <algorithm>

#include <boost/asio/steady_timer.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/async/task.hpp"
#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

namespace {

using Batch = std::shared_ptr<std::vector<process::PageResult>>;

constexpr std::size_t kPageJobs = 4;
constexpr std::size_t kPagesPerJob = 16;

// Queues every page record; the store encodes each as it is queued. A few
// blocking jobs share a large batch, so that encoding does not add to the
// one writer's time. The first error is returned once all jobs ended.
asio::awaitable<core::Status> queue_pages(const StatePtr& c, const Batch& batch) {
  const std::size_t n = batch->size();
  const std::size_t jobs = std::clamp<std::size_t>((n + kPagesPerJob - 1) / kPagesPerJob, 1, kPageJobs);
  auto rt = *async::RuntimeHandle::current();
  std::vector<async::Task<async::JobOutcome<core::Status>>> tasks;
  for (std::size_t j = 0; j < jobs; ++j) {
    const std::size_t from = n * j / jobs, to = n * (j + 1) / jobs;
    auto job = [store = c->store, batch, from, to]() -> core::Status {
      for (std::size_t i = from; i < to; ++i)
        if (auto st = store->queue_page((*batch)[i].record); !st) return st;
      return {};
    };
    auto work = async::run_blocking(std::move(job));
    tasks.push_back(rt.spawn(std::move(work)));
  }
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

// Queues all links, then all issues; stops at the first error. They are
// moved out of the batch (only records are read after it): a page has a
// hundred links or more, each three strings.
core::Status store_links_and_issues(StoreSeam& store, std::vector<process::PageResult>& batch) {
  std::vector<core::Link> links;
  std::vector<core::Issue> issues;
  std::size_t link_count = 0;
  for (const auto& page : batch) link_count += page.links.size();
  links.reserve(link_count);
  for (auto& page : batch) {
    links.insert(links.end(), std::make_move_iterator(page.links.begin()), std::make_move_iterator(page.links.end()));
    issues.insert(issues.end(), std::make_move_iterator(page.issues.begin()),
                  std::make_move_iterator(page.issues.end()));
    page.links = {};
    page.issues = {};
  }
  if (!links.empty())
    if (auto st = store.queue_links(links); !st) return st;
  if (!issues.empty())
    if (auto st = store.queue_issues(issues); !st) return st;
  return {};
}

bool is_error_page(const core::PageRecord& r) { return r.fetch.status >= 400 || r.fetch.error.has_value(); }

}  // namespace

asio::awaitable<bool> write_results(StatePtr c, std::vector<process::PageResult> batch) {
  if (batch.empty()) co_return true;
  auto shared = std::make_shared<std::vector<process::PageResult>>(std::move(batch));
  core::Result<bool> stored = true;
  if (auto pages = co_await queue_pages(c, shared); !pages) stored = core::unexpected(pages.error());
  if (stored) {
    auto store_job = [store = c->store, shared]() -> core::Result<bool> {
      if (auto st = store_links_and_issues(*store, *shared); !st) return core::unexpected(st.error());
      return true;
    };
    stored = step_result(co_await async::run_blocking(std::move(store_job)));
  }
  if (!stored) {
    report_error(*c, "storing crawl data failed: " + stored.error().display());
    co_return false;
  }
  std::uint64_t errors = 0;
  for (const auto& page : *shared) errors += is_error_page(page.record) ? 1 : 0;
  c->crawled_count += shared->size();
  c->error_count += errors;
  for (const auto& page : *shared)
    emit_event(*c, CrawlEvent{CrawlEvent::PageWritten{page.record.fetch.status, page.record.url}});
  co_return true;
}

asio::awaitable<void> writer_loop(StatePtr c, WriterReceiver rx) {
  const auto interval = c->tuning.writer_flush_interval;
  std::vector<process::PageResult> batch;
  std::vector<FrontierEntry> next;  // next URLs of received pages, not yet queued
  std::uint64_t next_pages = 0;     // the pages they came from
  // After a failed store the run is ending failed: later pages are not
  // offered again, so the failure is reported once.
  bool failed = false;
  // The frontier gets a page's next URLs before the page is stored, so a
  // stored page never leaves its links unqueued.
  auto queue_next = [&]() -> asio::awaitable<void> {
    std::vector<FrontierEntry> taken;
    taken.swap(next);
    const std::uint64_t pages = std::exchange(next_pages, 0);
    if (!failed && !taken.empty()) {
      auto enqueue_job = [store = c->store, taken = std::move(taken)] { return store->enqueue_frontier(taken); };
      auto queued = step_result(co_await async::run_blocking(std::move(enqueue_job)));
      if (!queued) {
        report_error(*c, "frontier write failed: " + queued.error().display());
        failed = true;
      }
    }
    if (pages > 0) {
      c->unqueued -= pages;
      c->wake.notify_waiters();
    }
  };
  auto write = [&]() -> asio::awaitable<void> {
    co_await queue_next();
    std::vector<process::PageResult> taken;
    taken.swap(batch);
    if (failed) co_return;
    if (!co_await write_results(c, std::move(taken))) failed = true;
  };
  // One received message; false once the loop is to end.
  auto take = [&](WriterMessage& msg) -> asio::awaitable<bool> {
    if (auto* page = std::get_if<WriterMessage::Page>(&msg.value)) {
      c->writer_backlog.release();
      if (!page->next_urls.empty()) {
        next.insert(next.end(), std::make_move_iterator(page->next_urls.begin()),
                    std::make_move_iterator(page->next_urls.end()));
        ++next_pages;
      }
      batch.push_back(std::move(page->result));
      if (batch.size() >= c->tuning.writer_batch_size) co_await write();
      co_return true;
    }
    if (auto* flush = std::get_if<WriterMessage::Flush>(&msg.value)) {
      co_await write();
      (void)std::move(flush->reply).send(true);
      co_return true;
    }
    co_await write();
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
      co_return;
    }
    if (!co_await take(*msg)) co_return;
    // What else has arrived meanwhile, then the frontier at once: idle
    // workers wait for these URLs.
    for (;;) {
      auto more = rx.try_recv();
      if (!more) break;
      if (!co_await take(*more)) co_return;
    }
    if (next_pages > 0) co_await queue_next();
  }
}

}  // namespace brinvalk::crawler::engine
