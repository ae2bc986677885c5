/*
 * Pins the contract of the filter catalogue and of pushing issues. A lookup hands back a pointer
 * into the array behind catalogue(), so the tests turn it into a position by pointer subtraction
 * and check the order with it. The text mappings and the per-class URL counts rest on the same
 * entries. Issues are collected in a RuleContext built for one page, which is also the scope in
 * which an id counts as a duplicate.
 */
#include <gtest/gtest.h>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/analysis/post/compare.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "support.hpp"

namespace brinvalk::analysis {
namespace {

TEST(Catalogue, FindsEveryEntryByItsExactIdOnly) {
  const auto all = catalogue();
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(find_filter(all[i].id), &all[i]) << all[i].id;

  const FilterDef* f = find_filter("page_titles.missing");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f - all.data(), 57);  // the 58th entry
  EXPECT_EQ(f->tab, TabId::PageTitles);
  EXPECT_EQ(f->kind, FilterKind::Error);
  EXPECT_EQ(f->priority, FilterPriority::High);
  EXPECT_TRUE(f->is_issue);

  // Near misses: another case, a trailing blank, the empty id, a bare tab name and an unknown id.
  for (const char* miss : {"Page_titles.missing", "page_titles.missing ", "", "page_titles", "zzz.unknown"})
    EXPECT_EQ(find_filter(miss), nullptr) << miss;

  const FilterDef* plain = find_filter("internal.html");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->is_issue);
  EXPECT_TRUE(plain->fix.empty());
}

TEST(Catalogue, KeepsItsOrderAcrossTabs) {
  const auto all = catalogue();
  // Takes ids that exist only: the subtraction has a meaning just for a pointer into the array.
  auto pos = [&](std::string_view id) { return find_filter(id) - all.data(); };
  EXPECT_EQ(pos("links.internal_link_opportunities"), pos("content.keyword_cannibalization") + 1);
  EXPECT_EQ(pos("content.spelling_errors"), pos("links.internal_link_opportunities") + 1);
  EXPECT_LT(pos("geo.bot_duckassistbot"), pos("accessibility.missing_lang"));
  EXPECT_EQ(all.back().id, "logs.hit_despite_robots");
  for (const auto& f : all) EXPECT_TRUE(f.id.starts_with(std::string(tab_name(f.tab)) + ".")) << f.id;
}

TEST(Catalogue, UrlsOfClassCountOnlyCatalogueEntriesOfThatClass) {
  const compare::FindingSet pairs = {
      {"h1.missing", "A"}, {"h1.duplicate", "A"}, {"url.uppercase", "B"}, {"plugin.custom_rule", "C"}};
  // A carries an error and a notice, so it counts once in each class; B adds the second notice. C
  // counts nowhere, as its id has no entry.
  EXPECT_EQ(compare::urls_with_class(pairs, FilterKind::Error), 1u);
  EXPECT_EQ(compare::urls_with_class(pairs, FilterKind::Notice), 2u);
  EXPECT_EQ(compare::urls_with_class(pairs, FilterKind::Improvement), 0u);
}

TEST(Catalogue, ReadsClassesFromTheirWordsAndThePluginWords) {
  EXPECT_EQ(kind_from_text("Error"), FilterKind::Error);
  EXPECT_EQ(kind_from_text("ISSUE"), FilterKind::Error);
  EXPECT_EQ(kind_from_text("warning"), FilterKind::Notice);
  EXPECT_EQ(kind_from_text("Opportunity"), FilterKind::Improvement);
  // Case is ignored, but blanks are not trimmed.
  EXPECT_EQ(kind_from_text(" error"), std::nullopt);
  EXPECT_EQ(kind_text(FilterKind::Improvement), "improvement");
  EXPECT_EQ(priority_text(FilterPriority::Medium), "medium");
  EXPECT_EQ(tab_name(TabId::CustomJs), "custom_js");
}

TEST(PushIssue, KeepsTheFirstPushOfAnIdPerPage) {
  const core::CrawlConfig config;
  const auto page = testing::html_page("https://a.example/");
  rules::RuleContext ctx(page, config);
  rules::push_issue(ctx, "page_titles.over_chars", "70 characters");
  rules::push_issue(ctx, "page_titles.over_chars", "80 characters");
  rules::push_issue(ctx, "h1.missing");
  ASSERT_EQ(ctx.issues.size(), 2u);
  EXPECT_EQ(ctx.issues[0], (Issue{"page_titles.over_chars", "https://a.example/", "70 characters"}));
  EXPECT_EQ(ctx.issues[1], (Issue{"h1.missing", "https://a.example/", std::nullopt}));

  const auto other = testing::html_page("https://b.example/");
  rules::RuleContext ctx2(other, config);
  // A new context starts with no ids seen, so the same id is accepted again.
  rules::push_issue(ctx2, "page_titles.over_chars", "90 characters");
  EXPECT_EQ(ctx2.issues.size(), 1u);
}

}  // namespace
}  // namespace brinvalk::analysis
