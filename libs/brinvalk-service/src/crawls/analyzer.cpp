#include "brinvalk/service/analyzer.hpp"

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/analysis/post/driver.hpp"
#include "brinvalk/analysis/rules.hpp"
#include "brinvalk/core/free_memory.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/parse/html.hpp"
#include "brinvalk/plugins/host.hpp"

namespace brinvalk::service {
namespace {

PluginIssueDef definition(const brinvalk::plugins::PluginIssue& issue, const std::string& plugin_id) {
  return PluginIssueDef{issue.id, plugin_id, static_cast<analysis::FilterKind>(issue.kind),
                        static_cast<analysis::FilterPriority>(issue.impact), issue.description, issue.fix};
}

core::Issue issue_for_url(const brinvalk::plugins::PluginIssue& issue, std::string url) {
  return core::Issue{issue.id, std::move(url), issue.detail};
}

}  // namespace

bool Analyzer::switched_off(const std::string& plugin_id) const {
  // Only the failure count sets a reason; a user's switch-off leaves none.
  auto plugin = plugins_->get_plugin(plugin_id);
  return plugin && !(*plugin)->enabled() && (*plugin)->disabled_reason().has_value();
}

std::vector<core::Issue> Analyzer::analyse_page(const core::PageRecord& page, const core::CrawlConfig& config) {
  auto issues = analysis::rules::check_page(page, config);
  if (!plugins_) return issues;
  for (auto& outcome : plugins_->run_on_page(page)) {
    if (outcome.error) {
      spdlog::debug("plugin on_page failed: {} plugin={} url={}", *outcome.error, outcome.plugin_id, outcome.url);
      if (failed_) failed_->add(outcome.plugin_id, "on_page", *outcome.error, switched_off(outcome.plugin_id));
      continue;
    }
    for (const auto& issue : outcome.issues) {
      plugin_db_->store_issue_def(definition(issue, outcome.plugin_id));
      issues.push_back(issue_for_url(issue, page.url));
    }
    if (outcome.columns.empty()) continue;
    std::string data;
    data.reserve(128);
    data = core::json::to_compact_text(core::json::Value(std::move(outcome.columns)));
    auto before = plugin_db_->queue_columns(PluginColumnRow{page.url, outcome.plugin_id, std::move(data)});
    if (before + 1 >= plugin_data::kFlushRows) plugin_db_->log_flush(plugin_db_->stage_columns());
  }
  return issues;
}

core::Status Analyzer::crawl_finished(crawler::StoreSeam& store, const core::CrawlConfig& config,
                                      crawler::PhaseSink& phases) {
  // The crawl-complete hooks start now, beside the analysis: what they read
  // of its results waits for the gate, which opens when it is done.
  brinvalk::plugins::AnalysisGate gate;
  std::vector<brinvalk::plugins::CrawlHookOutcome> outcomes;
  core::Status done;
  // The crawl's parsing is over: the trees it kept for its next pages go.
  parse::html::release_pooled_trees();
  std::optional<std::jthread> ahead_of_close;  // joined last
  std::optional<std::jthread> columns_ahead;
  {
    std::optional<std::jthread> hooks;
    if (plugins_) {
      try {
        hooks.emplace([&] { outcomes = plugins_->run_on_crawl_complete(store, &gate); });
      } catch (const std::system_error&) {
        // No thread to be had: the hooks run after the analysis.
      }
    }
    struct Open {
      brinvalk::plugins::AnalysisGate& gate;
      ~Open() { gate.open(); }
    } open_at_end{gate};
    // While the analysis only reads, the sort indexes of the columns it
    // does not write are made beside it: they were most of the work after
    // it, and took longer than the hooks. Made on through the write-back
    // too (300,000 pages), they delayed it by about what they saved after
    // the hooks: both wait for the one writer.
    std::atomic<bool> writing = false;
    std::optional<std::jthread> indexes_ahead;
    std::string last_phase;
    auto report = [&](std::string_view phase, float percent) {
      // What the phase before freed goes back to the system, and so do the
      // page caches its readers keep idle (some 14 MB at the start of the
      // write-back of 100,000 pages, where the run peaks).
      if (phase != last_phase) {
        last_phase = phase;
        store.release_idle_readers();
        core::hand_back_free_memory();
      }
      if (!analysis::post::reads_only(phase)) {
        writing = true;
      } else if (!indexes_ahead && !writing && phase == "pages" && percent > 0.0f) {
        // After the analysis's first look at the writer (its count).
        try {
          indexes_ahead.emplace([&store, &writing] {
            if (auto ok = store.prepare_sort_indexes(analysis::post::kWrittenPageColumns, writing); !ok)
              spdlog::debug("sort indexes put off: {}", ok.error().display());
          });
        } catch (const std::system_error&) {
          writing = true;  // none made ahead: prepare_close makes them all
        }
      }
      phases.report(phase, percent);
    };
    done = analysis::post::run_post_analysis(store, store, config, report);
    writing = true;
    indexes_ahead.reset();
    gate.open();
    if (done) phases.report("plugins", 95.0f);
    // The pages are final now: their sort indexes and the planner's
    // statistics are made beside the hooks, which only read. What fails here
    // is left to close().
    if (done)
      ahead_of_close.emplace([&store] {
        if (auto ok = store.prepare_close(); !ok) spdlog::debug("closing work put off: {}", ok.error().display());
      });
    // The pages' column values are all queued by now: their sort into the
    // plugin file goes beside the hooks and the sort indexes, not after
    // both (the findings below wait for the crawl file's writer, which the
    // indexes hold). The flush at the end takes what the hooks add.
    if (done && plugins_) {
      try {
        columns_ahead.emplace([this] { plugin_db_->log_flush(plugin_db_->flush_columns()); });
      } catch (const std::system_error&) {
        // No thread to be had: the flush at the end sorts them all.
      }
    }
    if (hooks) hooks.reset();
    else if (plugins_ && done) outcomes = plugins_->run_on_crawl_complete(store);
  }
  // A failed analysis keeps no hook's findings.
  if (!done) return done;
  std::vector<core::Issue> found;
  for (auto& outcome : outcomes) {
    if (outcome.error) {
      spdlog::warn("plugin on_crawl_complete failed: {} plugin={}", *outcome.error, outcome.plugin_id);
      if (failed_)
        failed_->add(outcome.plugin_id, "on_crawl_complete", *outcome.error, switched_off(outcome.plugin_id));
      continue;
    }
    std::size_t without_url = 0;
    for (const auto& issue : outcome.issues) {
      if (!issue.url) {
        ++without_url;
        continue;
      }
      plugin_db_->store_issue_def(definition(issue, outcome.plugin_id));
      // Exactly this id: another id that merely begins with it stays.
      if (auto ok = store.clear_issue_id(issue.id); !ok) return ok;
      found.push_back(issue_for_url(issue, *issue.url));
    }
    // A site-wide finding names its page: one without is dropped, and would
    // vanish without a word.
    if (without_url)
      if (auto p = plugins_->get_plugin(outcome.plugin_id))
        (*p)->context()->log(2, fmt::format("on_crawl_complete: {} of its {} issues have no `url` and are left out",
                                            without_url, outcome.issues.size()));
  }
  if (!found.empty())
    if (auto ok = store.queue_issues(found); !ok) return ok;
  columns_ahead.reset();
  plugin_db_->log_flush(plugin_db_->flush_columns());
  phases.report("plugins", 100.0f);
  return {};
}

}  // namespace brinvalk::service
