/*
 * Checks the demo backend's page, phrase, site, link and search-preview views against values
 * worked out independently or fixed in the test. Many expectations are rebuilt from the same
 * generator functions the demo data comes from, such as page_url_for_index, page_traits_for_index
 * and imported_row, so the views have to agree with the generated pages and with each other. Each
 * test builds its own backend, and the one that closes the crawl does so last, because the views
 * read before it need the open crawl.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>

#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/imported_data.hpp"
#include "backend/demo/phrase_words.hpp"

namespace demo = brinvalk::backend::demo;

namespace {
const std::string kHome = "https://" + std::string(demo::kShopHost) + "/";
}

// Letters and digits of every script make words; punctuation of any script separates.
TEST(DemoSiteViews, PhraseWordsSplitOnEveryNonAlphanumericCharacter) {
  // Covers dashes, an ellipsis, a hyphen and an ideographic comma as separators, lowercasing
  // beyond ASCII, and a text of spaces alone, which has no words.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"Tents — and backpacks…", {"tents", "and", "backpacks"}},
      {"Trail-ready, 2024", {"trail", "ready", "2024"}},
      {"Größe ÜBER 2x", {"größe", "über", "2x"}},
      {"テント、寝袋", {"テント", "寝袋"}},
      {"  ", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(demo::phrase_words(text), words) << text;
}

TEST(DemoSiteViews, PerPageViewsOfDemoAndOtherUrls) {
  demo::DemoBackend b;
  // Pages are numbered from 0 to 4799, so index 4800 gives a well-formed URL of the same generator
  // that belongs to no page.
  const std::string outside = demo::page_url_for_index(4800);
  EXPECT_FALSE(b.page_record(outside));
  EXPECT_FALSE(b.page_detail(outside));
  EXPECT_FALSE(b.page_html(outside, false));
  EXPECT_TRUE(b.inlinks(outside).empty());
  EXPECT_TRUE(b.page_ngrams(outside, 1).empty());
  // Unlike the other views, the keyword checks return a value for a URL without a page.
  EXPECT_TRUE(b.keyword_checks(outside, std::nullopt).has_value());

  const auto raw = b.page_html(kHome, false).value();
  const auto rendered = b.page_html(kHome, true).value();
  // The rendered HTML is longer than the raw HTML by exactly these two lines. Only the sizes are
  // compared, so any change to the injected text must be repeated here.
  EXPECT_EQ(rendered.size(), raw.size() + std::string("    <!-- rendered: 14 elements injected by app.js -->\n    <div id=\"reviews\" data-hydrated=\"true\">…</div>\n").size());
  EXPECT_TRUE(raw.starts_with("<!DOCTYPE html>\n"));

  const auto detail = b.page_detail(kHome).value();
  ASSERT_EQ(detail.findings.size(), 4U);
  EXPECT_EQ(detail.findings[0].first, "security.http_urls");
  EXPECT_EQ(detail.findings[3].first, "structured_data.missing");
  // The catalogue's first three issues, each naming the page.
  for (const std::string& url : {kHome, demo::page_url_for_index(7)}) {
    const auto findings = b.page_detail(url).value().findings;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& def : b.filter_catalogue())
      if (def.is_issue && expected.size() < 3)
        expected.emplace_back(std::string(def.id), std::string(def.label) + " \u2014 " + url);
    // At least three, not exactly three: a page may have findings of its own after the shared
    // ones, as the home page does with its fourth.
    ASSERT_GE(findings.size(), 3U);
    EXPECT_EQ(std::vector(findings.begin(), findings.begin() + 3), expected) << url;
  }
  EXPECT_EQ(detail.bot_hits.size(), 2U);
  EXPECT_EQ(detail.outlinks_total, b.outlinks(kHome).size());

  // The canned source matched its first 468 rows: pages 0 to 467 show their
  // row's cells, the imported-data table's figures, under their columns.
  const auto source = demo::canned_import_source();
  const auto row = demo::imported_row(source, 7, true);
  const auto values = b.page_detail(demo::page_url_for_index(7)).value().imported_values;
  ASSERT_EQ(values.size(), 5U);
  // Position k must mean the same column in the page's values, the source's column list and the
  // row's cells.
  for (std::size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(values[k].source, "gsc");
    EXPECT_EQ(values[k].column, source.columns[k].name);
    EXPECT_EQ(values[k].text, row.values[k].text);
    EXPECT_EQ(values[k].number, row.values[k].number);
  }
  EXPECT_EQ(values[0].text, demo::page_url_for_index(7));
  EXPECT_EQ(b.page_detail(demo::page_url_for_index(467)).value().imported_values.size(), 5U);
  EXPECT_TRUE(b.page_detail(demo::page_url_for_index(468)).value().imported_values.empty());

  const auto words = b.page_ngrams(kHome, 0);
  // A size of 0 is taken as single words, hence no space in the result. A size beyond the number
  // of words in the text gives no rows.
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0].ngram.find(' '), std::string::npos);
  EXPECT_TRUE(b.page_ngrams(kHome, 100000).empty());
}

// The 60 most frequent distinct pairs of words of the page, with their
// counts; most frequent first, then in byte order.
TEST(DemoSiteViews, PhrasesListTheSixtyMostFrequentOfThePage) {
  demo::DemoBackend b;
  std::optional<std::string> url;
  std::map<std::string, std::uint32_t> counts;
  // Takes the first of 200 pages with more than 100 distinct pairs, so that the limit of 60 really
  // cuts something off. The counts left when the loop stops are those of the chosen page.
  for (std::uint64_t i = 0; i < 200 && !url; ++i) {
    const auto record = b.page_record(demo::page_url_for_index(i));
    if (!record || !record->data) continue;
    // Drops the pairs of the page tried before, which had too few.
    counts.clear();
    const auto words = demo::phrase_words(record->data->text);
    for (std::size_t k = 0; k + 1 < words.size(); ++k) ++counts[words[k] + " " + words[k + 1]];
    if (counts.size() > 100) url = record->url;
  }
  ASSERT_TRUE(url) << "no demo page with more than 100 word pairs";
  std::vector<std::pair<std::string, std::uint32_t>> expected(counts.begin(), counts.end());
  // The map hands over its pairs in byte order and the stable sort keeps that order among equal
  // counts, which gives the tie-break without a second comparison.
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  expected.resize(60);
  const auto rows = b.page_ngrams(*url, 2);
  ASSERT_EQ(rows.size(), 60U);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].ngram, expected[k].first);
    EXPECT_EQ(rows[k].count, counts.at(rows[k].ngram)) << rows[k].ngram;
    EXPECT_EQ(rows[k].pages, 1U);
    // Checks the order once more from the rows alone: a row has either a lower count than the one
    // above it or the same count and a greater phrase.
    if (k > 0) {
      const auto& p = rows[k - 1];
      EXPECT_TRUE(p.count > rows[k].count || (p.count == rows[k].count && p.ngram < rows[k].ngram));
    }
  }
}

TEST(DemoSiteViews, SiteViewsFollowTheRevision) {
  demo::DemoBackend b;
  const auto buckets = b.response_time_buckets();
  ASSERT_EQ(buckets.size(), 9U);
  std::uint64_t answered = 0;
  for (std::uint64_t i = 0; i < 4800; ++i) {
    const auto t = demo::page_traits_for_index(i);
    // Adds 1 for an internal page that got a response. External pages and those with status 0 have
    // no place in the histogram.
    answered += t.internal && t.status != 0;
  }
  // The 0ULL start value makes the running sum 64 bits wide; a plain 0 would make it an int.
  EXPECT_EQ(std::accumulate(buckets.begin(), buckets.end(), 0ULL, [](auto s, const auto& x) { return s + x.count; }),
            answered);
  const auto tree = b.site_structure();
  EXPECT_GT(tree.size(), 1U);
  for (std::size_t k = 1; k < tree.size(); ++k) EXPECT_GE(tree[k - 1].pages, tree[k].pages);

  // With room for a single node no edge can be drawn, and the node that stays is the root.
  const auto one = b.link_graph(1);
  EXPECT_EQ(one.nodes.size(), 1U);
  EXPECT_TRUE(one.edges.empty());
  EXPECT_EQ(one.labels, std::vector<std::string>{"/"});
  EXPECT_LE(b.structure_graph(500).nodes.size(), 200U);

  // After closing, the tree keeps one row with 0 pages instead of becoming empty, and the
  // histogram keeps its nine buckets, so callers still get the same shape.
  b.close_crawl();
  ASSERT_EQ(b.site_structure().size(), 1U);
  EXPECT_EQ(b.site_structure()[0].pages, 0U);
  EXPECT_EQ(b.response_time_buckets().size(), 9U);
}

TEST(DemoSiteViews, LinkOpportunitiesSearchAndSlice) {
  demo::DemoBackend b;
  EXPECT_EQ(b.link_opportunity_count(), 24U);
  brinvalk::backend::LinkOpportunityQuery q;
  // The search ignores case: the URLs have "topic-3" in lower case.
  q.search = "TOPIC-3";
  const auto found = b.link_opportunity_rows(q, 0, 100);
  EXPECT_EQ(found.total, 4U);
  for (const auto& row : found.rows) EXPECT_EQ(row.target_url, "https://journal.example/guides/topic-3");
  q.search = " post-1 ";  // trimmed: rows 1 and 10 to 19
  EXPECT_EQ(b.link_opportunity_rows(q, 0, 100).total, 11U);
  q.search = "readers";  // the context is not searched
  EXPECT_EQ(b.link_opportunity_rows(q, 0, 100).total, 0U);
  // Of 24 rows, those from offset 20 are 20 to 23, so a request for 10 returns 4 while the total
  // still counts them all.
  const auto slice = b.link_opportunity_rows({}, 20, 10);
  EXPECT_EQ(slice.total, 24U);
  ASSERT_EQ(slice.rows.size(), 4U);
  EXPECT_TRUE(slice.rows[0].via_redirect);  // i = 20
}

TEST(DemoSiteViews, SearchPreviewFitsTitleAndDescription) {
  demo::DemoBackend b;
  const auto fits = b.serp_snippet("Alpine tents", "Light tents.", kHome, false);
  EXPECT_EQ(fits.title, "Alpine tents");
  EXPECT_FALSE(fits.title_truncated);
  EXPECT_FALSE(fits.description_truncated);
  EXPECT_GT(fits.title_px, 0U);
  EXPECT_EQ(fits.display_url, kHome);

  const std::string long_title =
      "Alpine tents for four seasons, tested on the highest passes of the Dolomites and the Valais Alps";
  const auto desktop = b.serp_snippet(long_title, "", kHome, false);
  const auto mobile = b.serp_snippet(long_title, "", kHome, true);
  EXPECT_TRUE(desktop.title_truncated);
  EXPECT_TRUE(desktop.title.ends_with("…"));
  // Both titles are cut from the same text, so the shorter byte length shows that the desktop cut
  // came earlier.
  EXPECT_LT(desktop.title.size(), mobile.title.size());  // 561 px against 580 px
  EXPECT_EQ(desktop.title_px, mobile.title_px);          // the full title's width
  std::string description(400, 'a');
  // The same letter repeated, so length alone decides: 60 characters fit on mobile, 400 do not.
  EXPECT_FALSE(b.serp_snippet("t", description.substr(0, 60), kHome, true).description_truncated);
  EXPECT_TRUE(b.serp_snippet("t", description, kHome, true).description_truncated);
}
