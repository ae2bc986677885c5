#pragma once
// The crawl screen's state apart from its widgets, and the pure rules read
// from it: start URLs from the URL field, the toolbar's look per crawl state,
// the active results tab.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/records.hpp"
#include "screens/crawl/panel/reload_gate.hpp"
#include "screens/crawl/results_tabs.hpp"

namespace brinvalk::desktop::screens::crawl {

enum class CrawlMode : std::uint8_t { Spider = 0, List = 1 };
// The right panel's tabs, by their stored value.
enum class RightTab : std::uint8_t { Findings = 0, Summary = 1, Bots = 2, Folders = 3, Speed = 4 };

struct CrawlScreenState {
  core::CrawlConfig config;
  CrawlMode mode = CrawlMode::Spider;
  backend::CrawlState crawl_state = backend::CrawlState::Idle;
  backend::CrawlProgress progress;
  std::optional<std::pair<std::string, float>> phase;  // text, percent
  std::optional<std::string> crawl_id;
  bool start_pending = false;
  std::optional<std::uint64_t> seen_revision;
  // Showing the screen reloaded the pages table and the overview: the next
  // poll takes the revision it reads as seen instead of counting it all again.
  bool reloaded_on_show = false;

  core::TabId tab = core::TabId::Internal;
  std::string filter_id = "internal.all";
  std::string search_text;
  bool show_broken = false, show_opportunities = false, show_imported = false, show_bot_hits = false;
  std::set<std::string> opened_tabs{"Internal"};
  std::optional<int> selected_row;
  std::map<std::string, std::uint64_t> filter_counts;

  bool show_right_panel = true;
  bool show_details = true;
  bool show_filters = true;
  store::BrokenLinkCounts broken_counts;
  std::uint64_t opportunity_count = 0;
  backend::ImportStats import_stats;
  store::LogFilterCounts bot_hits_summary;
  bool has_log_data = false;
  std::optional<backend::HealthRecord> summary;
  ReloadGate overview_reload;
  std::uint8_t detail_tab = 0;  // the URL detail panel's tab, 0 to 9

  // The right panel's tabs; their data is reloaded only while their tab is chosen.
  RightTab right_tab = RightTab::Summary;
  bool summary_flag = false;  // the open crawl ran without rendering
  backend::FindingsOverview findings;
  std::optional<std::string> selected_finding;
  bool accepted_expanded = false;
  std::optional<analysis::FilterKind> findings_kind_filter;
  std::optional<std::uint8_t> findings_priority_filter;
  std::vector<backend::StructureNode> folders;
  std::vector<backend::ResponseBucket> speed_buckets;
  std::vector<backend::BotTotal> bot_summaries;
  bool bot_summaries_loaded = false;

  // Bot hits, opportunities, broken links, imported data, else the pages tab.
  ResultsTab active_tab() const;
  // Internal plus external pages are not 0.
  bool has_crawl_rows() const;
  // Shows one of the side views, or none for the pages table.
  void show_view(ResultsTab view);
};

// Spider mode: one URL, "https://" added unless it has "://" or is empty.
// List mode: every run of white space separates URLs, taken as written.
std::vector<std::string> start_urls_from_input(std::string_view text, CrawlMode mode);

struct PrimaryButtonLook {
  std::string_view label_key;
  std::string_view icon;  // empty: the busy spinner
  std::string_view tip_key;  // empty: none
  bool enabled = true;
};
PrimaryButtonLook primary_button_look(backend::CrawlState state, bool start_pending);
bool stop_enabled(backend::CrawlState state);
// "Analysing: Duplicates 50%", or "Analysing…" before the first phase.
std::string phase_text(const std::optional<std::pair<std::string, float>>& phase);

// The count badge of a results tab, none when it is 0 or has no count.
std::optional<std::uint64_t> tab_count(const CrawlScreenState& s, ResultsTab tab);

}  // namespace brinvalk::desktop::screens::crawl
