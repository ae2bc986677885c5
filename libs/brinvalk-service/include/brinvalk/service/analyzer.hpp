#pragma once
// The crawl's analysis interface: the page rules for every page; at the end
// the post-crawl analyses, then the plugin data written out. The plugin hooks
// join it with the plugin runtime.
#include <memory>

#include "brinvalk/crawler/seams.hpp"
#include "brinvalk/service/seams.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service {

class Analyzer final : public crawler::AnalysisSeam {
 public:
  Analyzer(std::shared_ptr<store::CrawlStore> store, std::shared_ptr<PluginData> plugin_db)
      : store_(std::move(store)), plugin_db_(std::move(plugin_db)) {}

  std::vector<core::Issue> analyse_page(const core::PageRecord& page, const core::CrawlConfig& config) override;
  // Reports the analyses' phases, then ("plugins", 95) and ("plugins", 100).
  core::Status crawl_finished(crawler::StoreSeam& store, const core::CrawlConfig& config,
                              crawler::PhaseSink& phases) override;

 private:
  std::shared_ptr<store::CrawlStore> store_;
  std::shared_ptr<PluginData> plugin_db_;
};

}  // namespace brinvalk::service
