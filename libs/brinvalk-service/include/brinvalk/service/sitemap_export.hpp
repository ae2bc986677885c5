#pragma once
// Sitemap files and the cards export folder as exports of an open crawl, for
// the sitemap command, the crawl command's --sitemap and scheduled exports.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/cards_export_options.hpp"
#include "brinvalk/core/config/sitemap_options.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::exports {

// Blocking bodies. The sitemap task answers the files it wrote (and, when
// asked, the number of URLs they list); the cards
// task answers the folder (checked options first, nothing written when the
// OpenAI feed lacks its seller facts).
Result<std::vector<std::filesystem::path>> sitemap_task(store::CrawlStore& store, const core::SitemapOptions& options,
                                                        const std::filesystem::path& folder,
                                                        std::uint64_t* urls = nullptr);
Result<std::vector<std::filesystem::path>> cards_export_task(store::CrawlStore& store,
                                                             const core::CardsExportOptions& options,
                                                             const std::filesystem::path& folder,
                                                             const std::atomic<bool>& cancel);

// The sitemap files of the open crawl in the folder (created with its parents).
boost::asio::awaitable<Result<std::vector<std::filesystem::path>>> write_sitemaps(std::shared_ptr<Service> service,
                                                                                 std::string crawl_id,
                                                                                 core::SitemapOptions options,
                                                                                 std::filesystem::path folder);

}  // namespace brinvalk::service::exports
