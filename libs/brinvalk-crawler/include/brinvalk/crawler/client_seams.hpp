#pragma once
// The crawl's fetch interface over its FetchClient, and the crawl file's
// store interface over an open CrawlStore.
#include <memory>

#include "brinvalk/crawler/seams.hpp"
#include "brinvalk/crawler/store_seam.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::crawler {

// Each operation runs the client's blocking calls on the runtime's blocking
// pool. robots.txt comes from the client's cache, fetched once per origin.
class ClientFetchSeam final : public FetchSeam {
 public:
  explicit ClientFetchSeam(std::shared_ptr<fetch::FetchClient> client) : client_(std::move(client)) {}
  asio::awaitable<core::FetchResult> fetch_page(std::string url) override;
  asio::awaitable<bool> fetch_robots(std::string url) override;
  asio::awaitable<core::SiteFacts> fetch_llms_txt(std::string origin) override;

  fetch::FetchClient& client() { return *client_; }

 private:
  std::shared_ptr<fetch::FetchClient> client_;
};

// The crawler's seams of one crawl: the fetch seam over the client, or the
// client's construction error, beside the core URL policy.
CrawlSeams make_crawl_seams(core::Result<std::shared_ptr<fetch::FetchClient>> client,
                            std::shared_ptr<ParseSeam> parse, std::shared_ptr<AnalysisSeam> analysis,
                            std::shared_ptr<RenderSeam> render = std::make_shared<NoRender>());

class CrawlStoreSeam final : public StoreSeam {
 public:
  explicit CrawlStoreSeam(std::shared_ptr<store::CrawlStore> store) : store_(std::move(store)) {}

  core::Status queue_page(const core::PageRecord& record) override { return store_->queue_page(record); }
  core::Status queue_links(const std::vector<core::Link>& links) override { return store_->queue_links(links); }
  core::Status queue_issues(const std::vector<core::Issue>& issues) override { return store_->queue_issues(issues); }
  core::Status set_site_facts(const core::SiteFacts& facts) override { return store_->set_site_facts(facts); }
  core::Result<std::uint64_t> flush_and_count() override;
  core::Result<std::uint64_t> enqueue_frontier(const std::vector<FrontierEntry>& entries) override {
    return store_->enqueue_frontier(entries);
  }
  core::Result<std::vector<FrontierEntry>> claim_frontier_batch(std::uint64_t max) override {
    return store_->claim_frontier_batch(max);
  }
  core::Status reset_in_progress() override { return store_->reset_in_progress(); }
  std::uint64_t pending_frontier_count() override { return store_->pending_frontier_count(); }
  core::Result<bool> is_known_url(std::string_view url) override { return store_->is_known_url(url); }
  core::Status mark_urls_done(const std::vector<std::string>& urls) override { return store_->mark_urls_done(urls); }
  std::uint64_t crawl_file_size() override;
  core::Status write_sitemap_urls(const std::vector<SitemapUrl>& urls) override {
    return store_->write_sitemap_urls(urls);
  }
  core::Status flush() override { return store_->flush(); }
  core::Status close() override { return store_->close(); }
  core::Status set_state(core::CrawlState state) override { return store_->set_state(state); }

  store::CrawlStore& crawl_store() { return *store_; }

 private:
  std::shared_ptr<store::CrawlStore> store_;
};

}  // namespace brinvalk::crawler
