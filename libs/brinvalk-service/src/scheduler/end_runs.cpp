#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::scheduler {

namespace {

// Stops the crawl a run names and tells whether the run is still to be
// waited for: not one whose mirror job the caller leaves running, nor one
// whose schedule is gone (deleted while its run began, the run keeps its
// place among the running ones with no follow-up to end it, and nothing is
// left to record).
bool stop_run(Service& service, const std::string& id) {
  auto schedule = get_schedule(service, id);
  if (!schedule) return false;
  if (!schedule->last_result) return true;
  const auto& record = *schedule->last_result;
  if (record.crawl_id) (void)crawls::stop_crawl(service, *record.crawl_id);
  if (!record.mirror_job) return true;
  auto job = mirror::get_job(service, *record.mirror_job);
  return !job || job->status != core::MirrorJobStatus::Running;
}

}  // namespace

awaitable<void> end_schedule_runs(std::shared_ptr<Service> service, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Looked at again each time: a run whose start was under way names its
    // crawl only once the crawl has begun.
    bool waiting = false;
    for (const auto& id : running_schedule_ids(*service)) waiting = stop_run(*service, id) || waiting;
    if (!waiting || std::chrono::steady_clock::now() >= deadline) co_return;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(50));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace brinvalk::service::scheduler
