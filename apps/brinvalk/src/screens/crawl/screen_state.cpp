/*
 * Turns the crawl screen's state into what its parts show: the active results view, the start
 * URLs, the toolbar button's look and the tab counts. Four flags choose a side view, and
 * active_tab falls back to `tab` when none is set. show_view writes the flags that active_tab
 * reads, so switching through it leaves at most one set.
 */
#include "screens/crawl/screen_state.hpp"

#include <QRegularExpression>
#include <QString>
#include <charconv>
#include <cmath>

#include "i18n/translate.hpp"

namespace brinvalk::desktop::screens::crawl {

using backend::CrawlState;

ResultsTab CrawlScreenState::active_tab() const {
  // The order decides when more than one flag is set: bot hits and broken links together give
  // kBotHitsTab.
  if (show_bot_hits) return kBotHitsTab;
  if (show_opportunities) return kOpportunitiesTab;
  if (show_broken) return kBrokenTab;
  if (show_imported) return kImportedTab;
  return static_cast<ResultsTab>(tab);
}

bool CrawlScreenState::has_crawl_rows() const {
  std::uint64_t sum = 0;
  for (const char* key : {"internal.all", "external.all"})
    if (auto it = filter_counts.find(key); it != filter_counts.end()) sum += it->second;
  return sum != 0;
}

void CrawlScreenState::show_view(ResultsTab view) {
  // A view that matches none, such as 0 for Internal, clears all four flags. `tab` and the filter
  // stay as they were.
  show_broken = view == kBrokenTab;
  show_opportunities = view == kOpportunitiesTab;
  show_imported = view == kImportedTab;
  show_bot_hits = view == kBotHitsTab;
  selected_row.reset();
}

std::vector<std::string> start_urls_from_input(std::string_view text, CrawlMode mode) {
  // Unicode white space: the field may hold pasted text with any of it.
  const QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
  if (mode == CrawlMode::List) {
    std::vector<std::string> urls;
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    for (const auto& piece : trimmed.split(space, Qt::SkipEmptyParts)) urls.push_back(piece.toStdString());
    return urls;
  }
  std::string url = trimmed.toStdString();
  if (url.empty() || url.find("://") != std::string::npos) return {url};
  return {"https://" + url};
}

PrimaryButtonLook primary_button_look(CrawlState state, bool start_pending) {
  switch (state) {
    case CrawlState::Analysing: return {"crawl.action.busy", "", "", false};
    case CrawlState::Running: return {"crawl.action.pause", "pause", "crawl.tip.pause", true};
    case CrawlState::Paused: return {"crawl.action.resume", "play", "crawl.tip.resume", true};
    default:
      // A pending start shows only outside the three states above.
      if (start_pending) return {"crawl.action.starting", "loader", "crawl.tip.start", false};
      return {"crawl.action.start", "play", "crawl.tip.start", true};
  }
}

bool stop_enabled(CrawlState state) { return state == CrawlState::Running; }

std::string phase_text(const std::optional<std::pair<std::string, float>>& phase) {
  if (!phase) return i18n::translate_key("crawl.analysing");
  // A 64-bit number takes at most 20 characters with its sign, so to_chars cannot run out of room.
  char buf[24];
  // Casting NaN or infinity to an integer is undefined, so those count as 0; 49.6 gives 50.
  const double pct = std::isfinite(phase->second) ? std::round(static_cast<double>(phase->second)) : 0.0;
  const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(pct)).ptr;
  return i18n::translate_key("crawl.analysing_phase", std::nullopt,
                             {{"phase", phase->first}, {"percent", std::string(buf, end)}});
}

std::optional<std::uint64_t> tab_count(const CrawlScreenState& s, ResultsTab tab) {
  std::uint64_t n = 0;
  switch (tab) {
    case kImportedTab: n = s.import_stats.urls; break;
    case kBrokenTab: n = s.broken_counts.total; break;
    case kOpportunitiesTab: n = s.opportunity_count; break;
    case kBotHitsTab: n = s.bot_hits_summary.all; break;
    case static_cast<ResultsTab>(core::TabId::Internal):
    case static_cast<ResultsTab>(core::TabId::External):
    case static_cast<ResultsTab>(core::TabId::ResponseCodes): {
      const auto it = s.filter_counts.find(all_filter_id(static_cast<core::TabId>(tab)));
      n = it == s.filter_counts.end() ? 0 : it->second;
      break;
    }
    default: return std::nullopt;
  }
  // A missing filter count and a stored 0 both end as no badge.
  if (n == 0) return std::nullopt;
  return n;
}

}  // namespace brinvalk::desktop::screens::crawl
