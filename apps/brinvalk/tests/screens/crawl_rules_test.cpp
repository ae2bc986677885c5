// The crawl screen's rules without widgets: tab groups and stepping, start
// URLs from the URL field, the toolbar per crawl state, tab counts, the
// overview reload's pace.
#include <gtest/gtest.h>

#include "screens/crawl/panel/reload_gate.hpp"
#include "screens/crawl/results_tabs.hpp"
#include "screens/crawl/screen_state.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using core::TabId;
constexpr ResultsTab t(TabId id) { return static_cast<ResultsTab>(id); }

TEST(CrawlTabs, GroupsHoldTheSpecialTablesBesideTheirTabs) {
  EXPECT_EQ(group_tabs(0), (std::vector<ResultsTab>{0, 1, kImportedTab}));
  EXPECT_EQ(group_tabs(3), (std::vector<ResultsTab>{t(TabId::Links), kBrokenTab, kOpportunitiesTab}));
  EXPECT_EQ(group_tabs(7), (std::vector<ResultsTab>{t(TabId::Geo)}));
  // Tabs of no group mark Pages and its first tab.
  EXPECT_EQ(group_of(t(TabId::Url)), 0u);
  EXPECT_EQ(position_in_group(t(TabId::Url)), 0u);
  EXPECT_EQ(group_of(kBotHitsTab), 4u);
  EXPECT_EQ(position_in_group(kBotHitsTab), 2u);
  EXPECT_EQ(shown_tab(TabId::Url), TabId::Internal);
  EXPECT_EQ(shown_tab(TabId::Amp), TabId::Mobile);
  EXPECT_EQ(shown_tab(TabId::CustomJs), TabId::CustomSearch);
  EXPECT_EQ(all_filter_id(TabId::PageTitles), "page_titles.all");
}

TEST(CrawlTabs, StepWrapsBothWays) {
  const auto all = all_group_tabs();
  EXPECT_EQ(step_tab(all.back(), 1), all.front());
  EXPECT_EQ(step_tab(all.front(), -1), all.back());
  EXPECT_EQ(step_tab(t(TabId::External), 1), kImportedTab);
  // A tab missing from the list counts as the first.
  EXPECT_EQ(step_tab(t(TabId::Url), 1), all[1]);
  EXPECT_EQ(step_tab(t(TabId::Url), -1), all.back());
}

TEST(CrawlTabs, LogFilterCodes) {
  EXPECT_EQ(log_filter_code("logs.bot_error"), 5);
  EXPECT_EQ(log_filter_code("logs.hit_despite_robots"), 8);
  EXPECT_EQ(log_filter_code("logs.all"), 255);
}

TEST(CrawlStart, UrlsFromTheField) {
  struct Case {
    const char* text;
    CrawlMode mode;
    std::vector<std::string> urls;
  };
  const std::vector<Case> cases{
      {"example.com/path ", CrawlMode::Spider, {"https://example.com/path"}},
      {"ftp://host/x", CrawlMode::Spider, {"ftp://host/x"}},
      {"  ", CrawlMode::Spider, {""}},
      {"https://a.test/\nb.test/x\thttp://c.test", CrawlMode::List, {"https://a.test/", "b.test/x", "http://c.test"}},
      {"a.test\u2003b.test", CrawlMode::List, {"a.test", "b.test"}},  // em space
      {" \n ", CrawlMode::List, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(start_urls_from_input(c.text, c.mode), c.urls) << c.text;
}

TEST(CrawlToolbar, PrimaryAndStopFollowTheState) {
  using S = backend::CrawlState;
  struct Case {
    S state;
    bool pending;
    std::string_view label, icon;
    bool enabled, stop;
  };
  const std::vector<Case> cases{
      {S::Idle, false, "crawl.action.start", "play", true, false},
      {S::Idle, true, "crawl.action.starting", "loader", false, false},
      {S::Running, false, "crawl.action.pause", "pause", true, true},
      {S::Paused, false, "crawl.action.resume", "play", true, false},
      {S::Analysing, false, "crawl.action.busy", "", false, false},
      {S::Finished, false, "crawl.action.start", "play", true, false},
      {S::Failed, true, "crawl.action.starting", "loader", false, false},
  };
  for (const auto& c : cases) {
    const auto look = primary_button_look(c.state, c.pending);
    EXPECT_EQ(look.label_key, c.label);
    EXPECT_EQ(look.icon, c.icon);
    EXPECT_EQ(look.enabled, c.enabled);
    EXPECT_EQ(stop_enabled(c.state), c.stop);
  }
  EXPECT_TRUE(primary_button_look(S::Analysing, false).tip_key.empty());
  EXPECT_EQ(phase_text(std::pair{std::string("Duplicates"), 50.0f}), "Analysing: Duplicates 50%");
  EXPECT_EQ(phase_text(std::pair{std::string("Links"), 66.4f}), "Analysing: Links 66%");
  EXPECT_EQ(phase_text(std::nullopt), "Analysing…");
}

TEST(CrawlToolbar, CountsAndRows) {
  CrawlScreenState s;
  EXPECT_FALSE(s.has_crawl_rows());
  EXPECT_FALSE(tab_count(s, 0));
  s.filter_counts = {{"internal.all", 1234}, {"external.all", 0}, {"response_codes.all", 7}};
  EXPECT_TRUE(s.has_crawl_rows());
  EXPECT_EQ(tab_count(s, 0), 1234u);
  EXPECT_FALSE(tab_count(s, 1));  // 0 shows no badge
  EXPECT_EQ(tab_count(s, t(TabId::ResponseCodes)), 7u);
  EXPECT_FALSE(tab_count(s, t(TabId::PageTitles)));
  s.broken_counts.total = 3;
  EXPECT_EQ(tab_count(s, kBrokenTab), 3u);
  s.show_view(kBrokenTab);
  EXPECT_EQ(s.active_tab(), kBrokenTab);
  s.show_view(0);
  EXPECT_EQ(s.active_tab(), 0);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl

#include "screens/crawl/summary_tab.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

TEST(CrawlSummary, HealthLevelsAndIdTruncation) {
  EXPECT_EQ(health_level(80), HealthLevel::Good);
  EXPECT_EQ(health_level(79), HealthLevel::Fair);
  EXPECT_EQ(health_level(50), HealthLevel::Fair);
  EXPECT_EQ(health_level(49), HealthLevel::Poor);
  EXPECT_EQ(truncate_chars("c-live-1234", 10), "c-live-123…");
  EXPECT_EQ(truncate_chars("c-live-123", 10), "c-live-123");
  EXPECT_EQ(truncate_chars("ééééééééééé", 10), "éééééééééé…");  // characters, not bytes
}

// ---- the overview reload's pace, on a clock the test moves ----------------------

using Kind = ReloadGate::Step::Kind;
using std::chrono::milliseconds;

struct FakeClock {
  ReloadGate::Clock::time_point now{};
  ReloadGate::Clock::time_point at(int ms) { return now = ReloadGate::Clock::time_point(milliseconds(ms)); }
};

TEST(CrawlOverviewReload, WhileACrawlRunsOneInFlightOneOwedAtMostOncePerSecond) {
  ReloadGate gate;
  FakeClock c;
  EXPECT_EQ(gate.request(c.at(0), true).kind, Kind::Start);
  // Requests while one is in flight are remembered once.
  EXPECT_EQ(gate.request(c.at(100), true).kind, Kind::Nothing);
  EXPECT_EQ(gate.request(c.at(200), true).kind, Kind::Nothing);
  EXPECT_TRUE(gate.owed());
  // It ends early: the owed one waits for the rest of the second.
  auto step = gate.finished(c.at(300), true);
  EXPECT_EQ(step.kind, Kind::Wait);
  EXPECT_EQ(step.delay, milliseconds(700));
  // More requests meanwhile add nothing.
  EXPECT_EQ(gate.request(c.at(500), true).kind, Kind::Nothing);
  EXPECT_EQ(gate.timer_fired(c.at(1000), true).kind, Kind::Start);
  EXPECT_FALSE(gate.owed());
  // Nothing owed: the next answer starts nothing.
  EXPECT_EQ(gate.finished(c.at(1200), true).kind, Kind::Nothing);
  EXPECT_FALSE(gate.in_flight());

  // A slow reload: the owed one runs as soon as it ends, a second after the last start.
  EXPECT_EQ(gate.request(c.at(2500), true).kind, Kind::Start);
  EXPECT_EQ(gate.request(c.at(2600), true).kind, Kind::Nothing);
  EXPECT_EQ(gate.finished(c.at(4000), true).kind, Kind::Start);
  // A timer that fires a little early waits again for the rest.
  EXPECT_EQ(gate.finished(c.at(4100), true).kind, Kind::Nothing);
  EXPECT_EQ(gate.request(c.at(4200), true).delay, milliseconds(800));
  step = gate.timer_fired(c.at(4990), true);
  EXPECT_EQ(step.kind, Kind::Wait);
  EXPECT_EQ(step.delay, milliseconds(10));
  EXPECT_EQ(gate.timer_fired(c.at(5000), true).kind, Kind::Start);
}

TEST(CrawlOverviewReload, WithoutACrawlOnlyTheInFlightRuleHolds) {
  ReloadGate gate;
  FakeClock c;
  EXPECT_EQ(gate.request(c.at(0), false).kind, Kind::Start);
  EXPECT_EQ(gate.request(c.at(10), false).kind, Kind::Nothing);
  EXPECT_EQ(gate.finished(c.at(20), false).kind, Kind::Start);
  EXPECT_EQ(gate.finished(c.at(30), false).kind, Kind::Nothing);
  EXPECT_EQ(gate.request(c.at(40), false).kind, Kind::Start);
  // A wait armed during the crawl is kept: its timer runs what is owed.
  EXPECT_EQ(gate.request(c.at(50), true).kind, Kind::Nothing);
  EXPECT_EQ(gate.finished(c.at(60), true).kind, Kind::Wait);
  EXPECT_EQ(gate.request(c.at(70), false).kind, Kind::Nothing);
  EXPECT_EQ(gate.timer_fired(c.at(80), false).kind, Kind::Start);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
