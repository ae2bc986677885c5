#pragma once
// The crawl's fetch interface over its FetchClient. The crawl file's store
// interface is the open CrawlStore itself.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "brinvalk/core/async/notify.hpp"
#include "brinvalk/core/async/watch.hpp"
#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/crawler/seams.hpp"
#include "brinvalk/crawler/store_seam.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/fetch/robots_cache.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::crawler {

// Each operation runs the client's blocking calls on the runtime's blocking
// pool. robots.txt comes from the client's cache, fetched once per origin.
class ClientFetchSeam final : public FetchSeam {
 public:
  explicit ClientFetchSeam(std::shared_ptr<fetch::FetchClient> client);
  asio::awaitable<core::FetchResult> fetch_page(std::string url) override;
  asio::awaitable<core::FetchResult> fetch_page_in_slot(std::string url, FetchSlot& slot) override;
  std::optional<core::FetchResult> known_result(std::string_view url) override;
  std::optional<core::HostWait> host_wait() const override { return client_->hosts.longest_wait(); }
  asio::awaitable<bool> fetch_robots(std::string url, const std::atomic<bool>* dropped) override;
  std::optional<std::string> robots_refusal(std::string_view url) override;
  asio::awaitable<core::SiteFacts> fetch_llms_txt(std::string origin, const std::atomic<bool>* dropped) override;

  fetch::FetchClient& client() { return *client_; }

 private:
  // Until `until` on the client's clock, without a thread unless a test clock is in use.
  asio::awaitable<void> wait_until(fetch::TimePoint until);

  std::shared_ptr<fetch::FetchClient> client_;
  // Where a site crawl's redirects may lead: not to an excluded URL (nor one
  // past the length or query limits), while leaving the included folders and
  // the site is only checked, as for a link. None in list mode.
  std::shared_ptr<const core::url_utils::UrlScope> redirect_scope_;
  // The client keeps each origin's robots.txt for its life; known ones are
  // read here without a trip to the blocking pool for every page.
  std::mutex robots_mu_;
  std::unordered_map<std::string, std::shared_ptr<const fetch::RobotsEntry>> robots_known_;
};

// The crawler's seams of one crawl: the fetch seam over the client, or the
// client's construction error, beside the core URL policy.
CrawlSeams make_crawl_seams(core::Result<std::shared_ptr<fetch::FetchClient>> client,
                            std::shared_ptr<ParseSeam> parse, std::shared_ptr<AnalysisSeam> analysis,
                            std::shared_ptr<RenderSeam> render = std::make_shared<NoRender>());

}  // namespace brinvalk::crawler
