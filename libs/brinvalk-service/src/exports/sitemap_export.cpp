/*
 * Runs the sitemap and card exports of one crawl and turns their failures into service errors. The
 * two task functions do the work on the calling thread against a store already open.
 * write_sitemaps is the asynchronous way in: it finds the open crawl, then hands sitemap_task to
 * run_blocking.
 */
#include "brinvalk/service/sitemap_export.hpp"

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/export/sitemaps.hpp"
#include "brinvalk/service/cards.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::exports {

Result<std::vector<std::filesystem::path>> sitemap_task(store::CrawlStore& store, const core::SitemapOptions& options,
                                                        const std::filesystem::path& folder, std::uint64_t* urls) {
  auto written = brinvalk::exports::export_sitemaps(store, options, folder, urls);
  if (!written) return unexpected(error::from_store_error(written.error()));
  return std::move(*written);
}

Result<std::vector<std::filesystem::path>> cards_export_task(store::CrawlStore& store,
                                                             const core::CardsExportOptions& options,
                                                             const std::filesystem::path& folder,
                                                             const std::atomic<bool>& cancel) {
  // Checked here as well as in run_exports, so a direct call with bad options also gets
  // invalid_input before any card is built.
  if (auto ok = core::check_cards_export(options); !ok) return unexpected(ServiceError::invalid_input(ok.error()));
  auto files = cards::export_cards_blocking(store, options, folder, cancel);
  if (!files) return unexpected(files.error());
  // The folder stands for the whole export: callers get one path, not one per file written.
  return std::vector<std::filesystem::path>{folder};
}

boost::asio::awaitable<Result<std::vector<std::filesystem::path>>> write_sitemaps(std::shared_ptr<Service> service,
                                                                                 std::string crawl_id,
                                                                                 core::SitemapOptions options,
                                                                                 std::filesystem::path folder) {
  auto crawl = crawls::get_open_crawl(*service, crawl_id);
  if (!crawl) co_return unexpected(crawl.error());
  // The job carries its own crawl handle, options and folder, as it runs while this coroutine is
  // suspended.
  auto job = [crawl = *crawl, options = std::move(options), folder = std::move(folder)]() {
    return sitemap_task(*crawl->store, options, folder);
  };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

}  // namespace brinvalk::service::exports
