#pragma once
// The crawl's analysis interface: the page rules, then every enabled
// plugin's on_page for every page (their issues join the page's, their
// columns go to the plugin database); at the end the post-crawl analyses,
// then every plugin's on_crawl_complete, then the plugin data written out.
#include <memory>

#include "brinvalk/crawler/seams.hpp"
#include "brinvalk/service/hook_failures.hpp"
#include "brinvalk/service/seams.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::plugins {
class PluginHost;
}

namespace brinvalk::service {

class Analyzer final : public crawler::AnalysisSeam {
 public:
  // `plugins` may be null: no plugin hooks. The hooks that fail are noted
  // in `failed` when it is given.
  Analyzer(std::shared_ptr<store::CrawlStore> store, std::shared_ptr<PluginData> plugin_db,
           std::shared_ptr<brinvalk::plugins::PluginHost> plugins = nullptr,
           std::shared_ptr<HookFailures> failed = nullptr)
      : store_(std::move(store)),
        plugin_db_(std::move(plugin_db)),
        plugins_(std::move(plugins)),
        failed_(std::move(failed)) {}

  std::vector<core::Issue> analyse_page(const core::PageRecord& page, const core::CrawlConfig& config) override;
  // Reports the analyses' phases, then ("plugins", 95) and ("plugins", 100).
  core::Status crawl_finished(crawler::StoreSeam& store, const core::CrawlConfig& config,
                              crawler::PhaseSink& phases) override;

 private:
  // The plugin's failures have switched it off.
  bool switched_off(const std::string& plugin_id) const;

  std::shared_ptr<store::CrawlStore> store_;
  std::shared_ptr<PluginData> plugin_db_;
  std::shared_ptr<brinvalk::plugins::PluginHost> plugins_;
  std::shared_ptr<HookFailures> failed_;
};

}  // namespace brinvalk::service
