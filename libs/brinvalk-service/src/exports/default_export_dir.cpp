/*
 * Names a crawl's default export folder after the host of its first start URL and its id, as in
 * "example.com-7"; "crawl" stands in when the crawl is not open or that URL gives no host.
 */
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::exports {

std::filesystem::path default_export_dir(const Service& service, std::string_view crawl_id) {
  std::string label = "crawl";
  if (auto handle = crawls::get_open_crawl(service, crawl_id)) {
    auto config = (*handle)->store->config();
    if (!config.start_urls.empty()) {
      if (auto url = core::Url::parse(config.start_urls.front()); url && url->has_host() && !url->hostname().empty())
        label = url->hostname();
    }
  }
  return user_download_dir() / "Brinvalk" / (label + "-" + std::string(crawl_id));
}

}  // namespace brinvalk::service::exports
