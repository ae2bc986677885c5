/*
 * Checks how findings are chosen and how they are written for a client. The first test runs one
 * list of five findings through several queries and compares the ids that come back, in order. The
 * second builds answers from oversized plugin texts and checks which fields are cut and which stay
 * whole. Both build their findings with the same small helper, and neither needs a crawl or a
 * service.
 */
#include <gtest/gtest.h>

#include "tools/issue_answers.hpp"

namespace brinvalk::mcp::tools {
namespace {

using analysis::FilterKind;
using analysis::FilterPriority;
using service::queries::FilterCount;

// Sets the id and the three fields that the queries select by; the rest keeps its defaults, and a
// test that needs more sets it afterwards.
FilterCount finding(std::string id, std::string tab, FilterKind kind, FilterPriority impact) {
  FilterCount f;
  f.id = std::move(id);
  f.tab = std::move(tab);
  f.kind = kind;
  f.impact = impact;
  return f;
}

// A criterion left out lets everything through, those given must all hold, and the impact is a
// lower bound. The list mixes impacts on purpose: "medium and up" drops only links.a and returns
// High, Medium, High, Medium, which a sort by impact would change.
TEST(FilterFindings, KindImpactAndTabKeepTheInputOrder) {
  const std::vector<FilterCount> findings = {
      finding("links.a", "links", FilterKind::Notice, FilterPriority::Low),
      finding("titles.b", "page_titles", FilterKind::Error, FilterPriority::High),
      finding("links.c", "links", FilterKind::Error, FilterPriority::Medium),
      finding("links.d", "links", FilterKind::Notice, FilterPriority::High),
      finding("h1.e", "h1", FilterKind::Improvement, FilterPriority::Medium),
  };
  struct Case {
    // Printed when a case fails, since the loop below reports the same line for all of them.
    const char* name;
    IssueQuery query;
    std::vector<std::string> ids;
  };
  auto q = [](std::optional<FilterKind> kind, std::optional<FilterPriority> impact, std::optional<std::string> tab) {
    IssueQuery query;
    query.kind = kind;
    query.min_impact = impact;
    query.tab = std::move(tab);
    return query;
  };
  const std::vector<Case> cases = {
      {"no criteria", q({}, {}, {}), {"links.a", "titles.b", "links.c", "links.d", "h1.e"}},
      {"medium and up", q({}, FilterPriority::Medium, {}), {"titles.b", "links.c", "links.d", "h1.e"}},
      {"low and up", q({}, FilterPriority::Low, {}), {"links.a", "titles.b", "links.c", "links.d", "h1.e"}},
      {"high", q({}, FilterPriority::High, {}), {"titles.b", "links.d"}},
      {"notices of links", q(FilterKind::Notice, {}, "links"), {"links.a", "links.d"}},
      {"tab case matters", q({}, {}, "Links"), {}},
      {"no match", q(FilterKind::Improvement, FilterPriority::High, {}), {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto* f : filter_findings(findings, c.query)) got.push_back(f->id);
    EXPECT_EQ(got, c.ids) << c.name;
  }
  EXPECT_TRUE(filter_findings({}, q({}, {}, {})).empty());
  // References into the list, not copies.
  EXPECT_EQ(filter_findings(findings, q({}, FilterPriority::High, {}))[0], &findings[1]);
}

// A plugin's finding texts come as long as it wrote them: the answers that
// list findings cut them, so that one plugin cannot make them too large for a
// client; the catalogue's own texts stay whole.
TEST(FilterFindings, LongFindingTextsAreCut) {
  const std::string huge(1'000'000, 'D');
  // 400 characters are kept and the ellipsis is added to them, so a cut text is 401 long.
  const std::string cut = std::string(400, 'D') + "\u2026";
  service::queries::IssueSummary summary;
  // 9 + 500 = 509 characters, more than the 400 at which texts are cut, so an id that comes back
  // whole shows that ids are exempt.
  const std::string long_id = "plugin.p." + std::string(500, 'x');
  auto f = finding(long_id, "plugins", FilterKind::Error, FilterPriority::High);
  f.description = f.fix = huge;
  f.plugin_id = "p";
  summary.issues = {f, finding("h1.missing", "h1", FilterKind::Error, FilterPriority::High)};
  summary.issues[1].description = std::string(143, 'b');
  IssueQuery query;
  // The fix is looked up in the row below, so the query has to ask for it.
  query.include_fix = true;
  const auto list = issue_list_value("c", summary, nullptr, query);
  const auto& rows = list.find("issues")->as_array();
  // Stops the test here on a wrong count, because the lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].find("id")->as_string(), long_id);  // the next call names it
  EXPECT_EQ(rows[0].find("description")->as_string(), cut);
  EXPECT_EQ(rows[0].find("fix")->as_string(), cut);
  EXPECT_EQ(rows[1].find("description")->as_string(), std::string(143, 'b'));

  // The tab counts carry the plugin's text as a filter label, a second way into an answer; it has
  // to be cut at the same length, again with the id left whole.
  service::queries::TabCounts plugins{"plugins", "Plugins", 3, {{long_id, huge, 3, true}}};
  const auto tabs = tab_counts_value("c", {plugins}, std::nullopt, false);
  const auto& filter = tabs.find("tabs")->as_array()[0].find("filters")->as_array()[0];
  EXPECT_EQ(filter.find("label")->as_string(), cut);
  EXPECT_EQ(filter.find("id")->as_string(), long_id);
}

}  // namespace
}  // namespace brinvalk::mcp::tools
