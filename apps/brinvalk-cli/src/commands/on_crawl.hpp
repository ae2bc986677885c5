#pragma once
// The crawl a command names, open in a new service, and blocking bodies run
// on it on the blocking pool.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "util/context.hpp"
#include "util/crawl_ref.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::commands {

struct OpenedCrawl {
  std::shared_ptr<service::Service> svc;
  std::string id;
};

inline boost::asio::awaitable<CliResult<OpenedCrawl>> open_crawl_for(const CliContext& ctx, const std::string& arg) {
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  auto id = co_await util::open_crawl_arg(*svc, arg);
  if (!id) co_return tl::unexpected(std::move(id.error()));
  co_return OpenedCrawl{std::move(*svc), std::move(*id)};
}

// A blocking body on the open crawl; its failure as the service's error.
template <class F>
boost::asio::awaitable<CliResult<typename std::invoke_result_t<F&, service::OpenCrawlHandle&>::value_type>> on_crawl(
    const std::shared_ptr<service::Service>& svc, const std::string& id, F body) {
  auto handle = service::crawls::get_open_crawl(*svc, id);
  if (!handle) co_return fail(handle.error());
  auto job = [h = std::move(*handle), body = std::move(body)]() mutable { return body(*h); };
  auto result = service::job_result(co_await core::async::run_blocking(std::move(job)));
  if (!result) co_return fail(result.error());
  co_return std::move(*result);
}

inline CmdResult done(CliStatus printed) {
  if (!printed) return tl::unexpected(std::move(printed.error()));
  return 0;
}

}  // namespace brinvalk::cli::commands
