/*
 * Checks the functions that prepare rows for several screens: AI page cards and scenarios, changed
 * download options, custom rules, and the history list. The inputs are built by hand and the
 * results compared directly; a locale is set where translated health texts are read.
 */
#include "labels/screen_lists.hpp"

#include <gtest/gtest.h>

#include "in_locale.hpp"
#include "labels/text_width.hpp"

namespace brinvalk::desktop::screens {
namespace {

// Fills in the two fields that the splitting looks at and leaves the rest at their defaults.
core::CardProperty property(std::string key, core::CardPropertyStatus status) {
  core::CardProperty p;
  p.key = std::move(key);
  p.status = status;
  return p;
}

TEST(ScreenLists, CardPropertiesSplitIntoProposalsAndTheRest) {
  using S = core::CardPropertyStatus;
  const std::vector<core::CardProperty> props = {property("price", S::Proposed), property("name", S::Verified),
                                                 property("brand", S::Proposed), property("gtin", S::Rejected)};
  const auto proposed = ai_pages::proposed_properties(props);
  const auto settled = ai_pages::settled_properties(props);
  ASSERT_EQ(proposed.size(), 2u);
  ASSERT_EQ(settled.size(), 2u);
  // The lists hold pointers into `props` rather than copies, so the vector must outlive them and
  // must not be resized meanwhile.
  EXPECT_EQ(proposed[0], &props[0]);
  EXPECT_EQ(settled[1], &props[3]);
  // Keys keep the order of the card, and statuses other than `Proposed` are left out.
  EXPECT_EQ(ai_pages::proposal_keys(props), (std::vector<std::string>{"price", "brand"}));
  EXPECT_TRUE(ai_pages::proposal_keys({property("a", S::Accepted)}).empty());
}

TEST(ScreenLists, ScenarioSearchAndTheSelectedRunsAnswers) {
  std::vector<core::CardScenario> scenarios(3);
  scenarios[0].id = "s1", scenarios[0].name = "Family TENTS under 300";
  scenarios[1].id = "s2", scenarios[1].name = "Sleeping bags";
  scenarios[2].id = "s3", scenarios[2].name = "Tent pegs";
  core::CardRun run;
  // The run answers scenario s3 alone, so other rows must come back without a result.
  run.answers.push_back({"s3", "Tent pegs", {}, {}});
  const std::vector<core::CardRun> runs = {run};
  // The search text is trimmed, including the ideographic space U+3000, and matched without regard
  // to case. "tent" therefore finds "Family TENTS under 300" and "Tent pegs", but not "Sleeping
  // bags". The last argument picks the run whose answers are attached.
  auto rows = ai_pages::scenario_rows(scenarios, "  tent \u3000", runs, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].scenario.id, "s1");
  EXPECT_FALSE(rows[0].result);
  ASSERT_TRUE(rows[1].result);
  EXPECT_EQ(rows[1].result->scenario_id, "s3");
  EXPECT_EQ(ai_pages::scenario_rows(scenarios, "", runs, std::nullopt).size(), 3u);
  for (const auto& r : ai_pages::scenario_rows(scenarios, "", runs, 1)) EXPECT_FALSE(r.result);  // past the end
}

TEST(ScreenLists, ChangedDownloadOptions) {
  auto options = core::default_mirror_options();
  EXPECT_TRUE(download::changed_options(options).empty());
  // One option moved off its default must be reported by name, and no other.
  options.wait = 2.5;
  EXPECT_EQ(download::changed_options(options), (std::vector<std::string>{"wait"}));
}

TEST(ScreenLists, CustomRulesReadBackFromTheRows) {
  const auto scripts = config::read_custom_scripts(
      {{"Price", " document.title ", true}, {"", "   ", false}, {"  ", "return 1", false}});
  // Code is trimmed and a row with blank code is dropped. A blank name is filled from the row's
  // position before dropping, hence "script 3" for the second script that remains.
  EXPECT_EQ(scripts, (std::vector<core::CustomScript>{{"Price", "document.title", true}, {"script 3", "return 1", false}}));
  // A search may have an empty name, but a row without search text goes.
  EXPECT_EQ(config::read_custom_searches({{"", " sale ", true, false}, {"x", "", false, false}}),
            (std::vector<core::CustomSearch>{{"", "sale", true, false}}));
  // A blank attribute becomes `nullopt` and a filled one is trimmed; the row with a blank
  // expression is dropped.
  EXPECT_EQ(config::read_custom_extractors({{"h1", core::ExtractorKind::CssPath, " h1 ", "  "},
                                            {"img", core::ExtractorKind::XPath, "//img", " src "},
                                            {"none", core::ExtractorKind::Regex, " ", "x"}}),
            (std::vector<core::CustomExtractor>{{"h1", core::ExtractorKind::CssPath, "h1", std::nullopt},
                                                {"img", core::ExtractorKind::XPath, "//img", "src"}}));
}

TEST(ScreenLists, HealthTextsByLevel) {
  test::InLocale en("en");
  const auto texts = history::health_texts({49, std::nullopt, 50, 79, 80});
  // Five scores give four texts because the missing one is skipped, so positions in the result do
  // not match those in the input.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[0].find("Poor"), std::string::npos);
  EXPECT_NE(texts[1].find("Fair"), std::string::npos);
  EXPECT_NE(texts[2].find("Fair"), std::string::npos);
  EXPECT_NE(texts[3].find("Good"), std::string::npos);
}

TEST(ScreenLists, HistoryLabelColumnsFrom90To200Pixels) {
  const std::string wide(400, 'W');
  // The expected width is the estimated text width at size 14, plus 8 percent, plus 4 pixels.
  const float mid = ui::estimate_text_width("12,345,678 URLs", 14) * 1.08f + 4;
  // The sample must lie strictly between floor and cap, or the middle cases would pass by
  // clamping.
  ASSERT_GT(mid, 90.0f);
  ASSERT_LT(mid, 200.0f);
  const struct {
    std::vector<std::string> texts;
    std::string header;
    float width;
  } cases[] = {
      {{}, "URLs", 90.0f},                     // an empty list with a short header
      {{"1 URL"}, "URLs", 90.0f},              // short cells keep the floor
      {{"12,345,678 URLs", "1 URL"}, "URLs", mid},  // the widest cell
      {{"1 URL"}, "12,345,678 URLs", mid},     // or the header
      {{wide}, "URLs", 200.0f},                // a cell wider than the cap
      {{}, wide, 200.0f},                      // a header wider than the cap
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(history::label_column_width(c.texts, c.header), c.width) << c.texts.size() << " " << c.header;
}

}  // namespace
}  // namespace brinvalk::desktop::screens
