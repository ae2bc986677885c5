/*
 * Gathers one Overview from a run of backend calls, checking for log data first because that
 * settles the shown tab and with it which of the optional queries run.
 */
#include "screens/crawl/panel/overview_load.hpp"

#include "screens/crawl/panel/panel_rules.hpp"

namespace brinvalk::desktop::screens::crawl {

Overview load_overview(backend::Backend& b, RightTab stored_tab) {
  Overview o;
  o.has_log_data = b.log_import_info().has_value();
  const RightTab tab = o.shown_tab = effective_right_tab(stored_tab, o.has_log_data);
  o.filter_counts = b.filter_counts();
  if (tab == RightTab::Findings || tab == RightTab::Summary) o.findings = b.findings_overview();
  if (tab == RightTab::Folders) o.folders = b.site_structure();
  if (tab == RightTab::Speed) o.speed_buckets = b.response_time_buckets();
  o.broken = b.broken_link_count();
  o.opportunities = b.link_opportunity_count();
  o.bot_hits = b.bot_hits_summary();
  o.open_crawl_id = b.current_crawl_id();
  // For other tabs health stays empty and used_rendering keeps its default of true, so neither
  // says anything about the crawl there.
  if (tab == RightTab::Summary) {
    o.health = b.health_summary();
    o.used_rendering = b.crawl_renders_javascript();
  }
  return o;
}

}  // namespace brinvalk::desktop::screens::crawl
