/*
 * Reads one page's outlinks from the open crawl for the link graph, handing the store query to a
 * blocking thread so that the service runtime is not held up; a crawl that is not open is answered
 * before any job starts.
 */
#include "backend/graph_tasks.hpp"

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::backend {

boost::asio::awaitable<service::Result<std::vector<core::Link>>> link_graph_outlinks_task(
    std::shared_ptr<service::Service> service, std::string crawl_id, std::string url) {
  auto crawl = service::crawls::get_open_crawl(*service, crawl_id);
  if (!crawl) co_return tl::unexpected(crawl.error());
  // The job owns its crawl handle and URL, so it needs nothing from the references dropped below.
  auto job = [crawl = *crawl, url = std::move(url)]() -> service::Result<std::vector<core::Link>> {
    auto page = crawl->store->query_links(url, store::LinkDirection::Outbound, 0, kGraphOutlinks);
    if (!page) return tl::unexpected(service::error::from_store_error(page.error()));
    return std::move(page->rows);
  };
  // The task's own references go before the result travels on.
  service.reset();
  crawl_id.clear();
  co_return service::job_result(co_await core::async::run_blocking(std::move(job)));
}

}  // namespace brinvalk::backend
