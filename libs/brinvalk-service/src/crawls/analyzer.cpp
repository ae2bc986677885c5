#include "brinvalk/service/analyzer.hpp"

#include <spdlog/spdlog.h>

#include "brinvalk/analysis/post/driver.hpp"
#include "brinvalk/analysis/rules.hpp"

namespace brinvalk::service {

std::vector<core::Issue> Analyzer::analyse_page(const core::PageRecord& page, const core::CrawlConfig& config) {
  return analysis::rules::check_page(page, config);
}

core::Status Analyzer::crawl_finished(crawler::StoreSeam& store, const core::CrawlConfig& config,
                                      crawler::PhaseSink& phases) {
  auto done = analysis::post::run_post_analysis(
      store, store, config, [&](std::string_view phase, float percent) { phases.report(phase, percent); });
  if (!done) return done;
  phases.report("plugins", 95.0f);
  if (auto ok = plugin_db_->flush_columns(); !ok)
    spdlog::warn("plugin data flush failed: {}", ok.error().display());
  phases.report("plugins", 100.0f);
  return {};
}

}  // namespace brinvalk::service
