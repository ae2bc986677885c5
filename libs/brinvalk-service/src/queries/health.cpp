#include "brinvalk/service/health.hpp"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/service/collectors.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::service::health {

std::vector<std::string> tab_error_ids(analysis::TabId tab) {
  std::vector<std::string> ids;
  for (const auto& f : analysis::catalogue())
    if (f.tab == tab && f.is_issue && f.kind == analysis::FilterKind::Error) ids.emplace_back(f.id);
  return ids;
}

std::vector<HealthGroup> catalogue_groups() {
  std::vector<analysis::TabId> tabs;
  for (const auto& f : analysis::catalogue())
    if (std::find(tabs.begin(), tabs.end(), f.tab) == tabs.end()) tabs.push_back(f.tab);
  std::vector<HealthGroup> groups;
  for (auto tab : tabs)
    if (auto ids = tab_error_ids(tab); !ids.empty()) groups.push_back({std::string(analysis::tab_name(tab)), std::move(ids)});
  return groups;
}

std::vector<std::string> all_error_ids(const std::vector<HealthGroup>& groups) {
  std::vector<std::string> ids;
  for (const auto& g : groups) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
  return ids;
}

Grade grade_for(std::uint8_t score) {
  if (score >= 80) return Grade::Good;
  if (score >= 50) return Grade::Fair;
  return Grade::Poor;
}

std::uint8_t score_for(std::uint64_t html_pages, std::uint64_t pages_with_errors) {
  if (html_pages == 0) return 100;
  double share = static_cast<double>(html_pages - std::min(pages_with_errors, html_pages)) * 100.0 /
                 static_cast<double>(html_pages);
  return static_cast<std::uint8_t>(std::clamp(std::round(share), 0.0, 100.0));
}

namespace {

// Sets the URL's bit; false when it was set before.
bool mark_url(std::vector<bool>& bits, std::int64_t url_id) {
  if (url_id < 0) return false;
  const auto i = static_cast<std::size_t>(url_id);
  if (i >= bits.size()) bits.resize(i + 1);
  if (bits[i]) return false;
  bits[i] = true;
  return true;
}

}  // namespace

Result<HealthSummary> compute_health_summary(const Service& service, OpenCrawlHandle& crawl, bool store_score) {
  auto& store = *crawl.store;
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  auto exclusions = queries::issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());

  auto overview = store.page_counts();
  if (!overview) return unexpected(error::from_store_error(overview.error()));
  HealthSummary out;
  auto html = std::find_if(overview->begin(), overview->end(),
                           [](const store::OverviewCount& c) { return c.key == "internal.html"; });
  if (html != overview->end()) out.html_pages = static_cast<std::uint64_t>(std::max<std::int64_t>(html->count, 0));

  auto groups = catalogue_groups();
  auto defs = crawl.plugin_db->read_issue_defs();
  if (!defs) return unexpected(defs.error());
  HealthGroup plugins{"plugins", {}};
  for (const auto& d : *defs)
    if (d.kind == analysis::FilterKind::Error) plugins.ids.push_back(d.id);
  if (!plugins.ids.empty()) groups.push_back(std::move(plugins));

  // The pages of each group, and those of any group, are bits by URL id, a
  // group read at a time: a bit a URL, where a map of every page with an
  // error to its groups took about a hundred bytes a page.
  // The patterns are tested once per URL, not once per finding.
  std::vector<bool> excluded;
  if (!exclusions->empty()) {
    auto ids = queries::excluded_url_ids(crawl, *exclusions);
    if (!ids) return unexpected(ids.error());
    for (auto id : **ids) mark_url(excluded, id);
  }
  std::vector<bool> any, in_group;
  std::vector<std::uint64_t> per_group(groups.size());
  std::uint64_t affected = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    in_group.assign(in_group.size(), false);
    auto walked = store.url_ids_with_issues(groups[g].ids, [&](std::int64_t url_id) {
      if (url_id >= 0 && static_cast<std::uint64_t>(url_id) < excluded.size() && excluded[url_id]) return;
      if (mark_url(in_group, url_id)) ++per_group[g];
      if (mark_url(any, url_id)) ++affected;
    });
    if (!walked) return unexpected(error::from_store_error(walked.error()));
  }
  out.pages_with_errors = std::min(affected, out.html_pages);
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (per_group[g] > 0) out.pages_with_errors_by_tab.emplace_back(groups[g].name, per_group[g]);
  out.score = score_for(out.html_pages, out.pages_with_errors);

  auto stored = store.health_score();
  if (!stored) return unexpected(error::from_store_error(stored.error()));
  core::HealthRecord record{out.score, out.html_pages, out.pages_with_errors};
  // Without an HTML page that answered there is no score to keep: listings
  // would show 100 for a site that never answered.
  if (store_score && out.html_pages != 0 && (!*stored || **stored != record)) {
    // A file that another process writes (a crawl running elsewhere) keeps
    // the score that process stores: reading it does not fail for that.
    if (auto ok = store.set_health_score(record); !ok) {
      if (store.has_writer()) return unexpected(error::from_store_error(ok.error()));
      spdlog::debug("health score not stored: {}", ok.error().display());
    }
  }
  out.grade = grade_for(out.score);
  return out;
}

}  // namespace brinvalk::service::health
