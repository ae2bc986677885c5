#pragma once
// What every tool body shares: the service, the runtime it runs on, and the
// way a service error or a blocking job reaches the client.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/mcp/answers.hpp"
#include "brinvalk/mcp/server.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::mcp::tools {

namespace asio = boost::asio;

struct ToolContext {
  std::shared_ptr<service::Service> service;
  core::async::RuntimeHandle runtime;
  // The call's cancellation (the client's notifications/cancelled, or its
  // session's end): a body that waits stops waiting.
  std::shared_ptr<const std::atomic<bool>> cancelled;
  bool is_cancelled() const { return cancelled && cancelled->load(); }
  ToolContext for_call(const RequestContext& call) const {
    ToolContext c = *this;
    c.cancelled = call.cancelled;
    return c;
  }
};

inline tl::unexpected<std::string> tool_error(const service::ServiceError& e) {
  return tl::unexpected(format_tool_error(e));
}

// The body's answer; the caller waits (it is no thread of the runtime).
ToolOutcome run_on_runtime(const ToolContext& context, asio::awaitable<ToolOutcome> body);

// The coroutine body of a tool taking record P.
template <class P, class F>
void add_tool(ToolBodies& bodies, const ToolContext& context, std::string_view name, F body) {
  bodies.add<P>(name, ToolBody<P>([context, body](P params, const RequestContext& call) {
                  auto c = context.for_call(call);
                  return run_on_runtime(c, body(c, std::move(params)));
                }));
}

// The same for a tool without parameters.
template <class F>
void add_plain_tool(ToolBodies& bodies, const ToolContext& context, std::string_view name, F body) {
  bodies.add(name, ToolBody<void>([context, body](const RequestContext& call) {
               auto c = context.for_call(call);
               return run_on_runtime(c, body(c));
             }));
}

inline std::string trimmed(std::string_view id) { return std::string(core::trim_unicode_ws(id)); }

// A blocking body on an open crawl, on the blocking pool; a lookup or job
// failure as the service's error.
template <class F>
asio::awaitable<service::Result<typename std::invoke_result_t<F&, service::OpenCrawlHandle&>::value_type>>
on_open_crawl(const ToolContext& context, const std::string& id, F body) {
  auto handle = service::crawls::get_open_crawl(*context.service, id);
  if (!handle) co_return service::unexpected(handle.error());
  auto job = [h = std::move(*handle), body = std::move(body)]() mutable { return body(*h); };
  co_return service::job_result(co_await context.runtime.run_blocking(std::move(job)));
}

// The offset of the next page, null on the last one. A page that took no
// row (a limit of 0) has none either: following it would ask for the same
// empty page again.
inline core::json::Value next_offset(std::uint64_t offset, std::uint64_t returned, std::uint64_t total) {
  return returned > 0 && offset + returned < total ? core::json::Value(offset + returned) : core::json::Value();
}

// Paging: absent takes the default, 0 counts as 1, above the maximum is cut.
inline std::uint64_t page_limit(const std::optional<std::uint64_t>& limit, std::uint64_t fallback,
                                std::uint64_t maximum) {
  std::uint64_t n = limit.value_or(fallback);
  return n == 0 ? 1 : std::min(n, maximum);
}

}  // namespace brinvalk::mcp::tools
