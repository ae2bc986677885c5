// The open crawls as resources: their summary and their issues, and the
// watch that tells a listening client when the set changes.
#include <chrono>
#include <thread>
#include <variant>

#include "brinvalk/service/crawl_summary.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "tools/crawl_answers.hpp"
#include "tools/issue_answers.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;
using core::CrawlState;
using service::OpenCrawlHandle;

// -32603 is JSON-RPC's code for an internal error. Both readers below use it for whatever the
// service refuses, so a client tells one cause from another only by the text, which is worded as
// for a tool's error.
RpcError internal(const service::ServiceError& e) { return RpcError{-32603, format_tool_error(e), std::nullopt}; }

// The parameters are taken by value because the coroutine frame must own them: the task may still
// run after the caller's arguments are gone.
asio::awaitable<RpcAnswer> read_summary(ToolContext c, std::string id) {
  auto handle = service::crawls::get_open_crawl(*c.service, id);
  if (!handle) co_return tl::unexpected(internal(handle.error()));
  auto summary = co_await service::crawls::summarize_open_crawl(*handle);
  if (!summary) co_return tl::unexpected(internal(summary.error()));
  json::Value v = crawl_status_value(*summary);
  // The state is copied from the summary just read, so the counts are worked out for the same
  // state that the answer reports, even if the crawl moves on in between.
  auto job = [svc = c.service, state = summary->state](OpenCrawlHandle& h) {
    return service::Result<std::optional<json::Value>>(issue_counts_value(*svc, h, state));
  };
  auto counts = co_await on_open_crawl(c, id, std::move(job));
  // Two checks: the job may fail, or succeed with no counts to give. Either way the key is left
  // out and the summary is still answered.
  if (counts && *counts) v.set("issue_counts", std::move(**counts));
  co_return v;
}

asio::awaitable<RpcAnswer> read_issues(ToolContext c, std::string id) {
  auto job = [svc = c.service](OpenCrawlHandle& h) {
    return service::queries::summarize_issues(*svc, h);
  };
  auto summary = co_await on_open_crawl(c, id, std::move(job));
  if (!summary) co_return tl::unexpected(internal(summary.error()));
  auto health_job = [svc = c.service](OpenCrawlHandle& h) {
    return service::queries::cached_health_summary(*svc, h);
  };
  auto health = co_await on_open_crawl(c, id, std::move(health_job));
  // Health is an extra: if its job fails, a null pointer goes in and the issues are listed without
  // it. The result stays in this frame, so the raw pointer holds for the length of the call.
  co_return issue_list_value(id, *summary, health ? health->get() : nullptr, IssueQuery{});
}

// Crawls opened or closed, and runs that start, finish or fail.
bool changes_the_list(const service::ServiceEvent& e) {
  if (std::holds_alternative<service::event::CrawlOpened>(e) || std::holds_alternative<service::event::CrawlClosed>(e))
    return true;
  const auto* crawl = std::get_if<service::event::Crawl>(&e);
  if (!crawl) return false;
  // Other crawl events, and states other than the three below, do not count as a change of the
  // list.
  const auto* state = std::get_if<crawler::CrawlEvent::State>(&crawl->event.value);
  return state && (state->state == CrawlState::Running || state->state == CrawlState::Finished ||
                   state->state == CrawlState::Failed);
}

}  // namespace

CrawlResources crawl_resources(const ToolContext& context) {
  CrawlResources r;
  r.open_crawls = [svc = context.service] { return service::crawls::list_open_crawls(*svc); };
  // Bridges a blocking caller to the coroutines, so it must not be called on a thread of the
  // runtime it waits for. A failed join means that the task itself broke; an error of the reader
  // arrives inside the joined value.
  r.read = [context](const std::string& id, bool issues) -> RpcAnswer {
    auto task = context.runtime.spawn(issues ? read_issues(context, id) : read_summary(context, id));
    auto out = task.blocking_join();
    if (!out) return tl::unexpected(RpcError{-32603, "background task failed: " + out.error().message, std::nullopt});
    return std::move(*out);
  };
  // Holds its thread until the request is cancelled, the event stream closes or the callback
  // returns false. It subscribes before the loop, so events sent while the callback runs are met
  // on a later turn.
  r.watch = [svc = context.service](const RequestContext& request, const std::function<bool()>& changed) {
    auto events = service::subscribe_events(*svc);
    while (!request.is_cancelled()) {
      auto next = events.try_recv();
      if (next) {
        if (changes_the_list(*next) && !changed()) return;
        // Takes the next event without a pause, so a backlog is drained at full speed. Only an
        // empty queue sleeps, which also bounds how late an idle watch sees a cancellation: about
        // 50 ms.
        continue;
      }
      if (next.error().status == core::async::RecvStatus::Closed) return;
      if (next.error().status == core::async::RecvStatus::Empty)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  return r;
}

}  // namespace brinvalk::mcp::tools
