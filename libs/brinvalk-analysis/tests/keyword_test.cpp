#include "brinvalk/analysis/keyword.hpp"

#include <gtest/gtest.h>

#include "memory_store.hpp"
#include "support.hpp"

namespace brinvalk::analysis::keyword {
namespace {

using testing::MemoryStore;

constexpr std::string_view kUrl = "https://shop.test/shoes/running-guide.html";

core::PageRecord page(std::string url, std::string text, std::uint64_t words) {
  auto p = testing::html_page(std::move(url));
  p.data->text = std::move(text);
  p.data->word_count = words;
  p.data->lang = "en";
  return p;
}

std::string repeat(std::string_view word, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += std::string(word) + " ";
  return out;
}

// id:status:weight:detail per check.
std::vector<std::string> summary(const KeywordGrade& g) {
  std::vector<std::string> out;
  for (const auto& c : g.checks)
    out.push_back(std::string(c.id) + ":" + std::string(status_word(c.status)) + ":" + std::to_string(c.weight) + ":" +
                  c.detail);
  return out;
}

KeywordGrade grade(MemoryStore& store, std::optional<std::string_view> keyword, std::string_view url = kUrl) {
  auto g = grade_keyword(store, url, keyword);
  EXPECT_TRUE(g.has_value());
  EXPECT_TRUE(g->has_value());
  return **g;
}

TEST(KeywordTerms, WordsWithLetters) {
  EXPECT_EQ(text_terms("Don't STOP 2024 naïve-Café 3.5 ÉTÉ"),
            (std::vector<std::string>{"don't", "stop", "naïve", "café", "été"}));
  EXPECT_TRUE(text_terms("12 -- 3.5").empty());
}

TEST(KeywordMain, FromTitleAndHeading) {
  struct Case {
    std::string title, h1, lang;
    std::optional<std::string> keyword;
  };
  const Case cases[] = {
      {"Trail Running Shoes | Shop", "Trail running shoes for women", "en", "trail running shoes"},
      {"The Best of Rome: Guide", "", "en", "best of rome"},
      {"Blue Widgets - Acme Store", "", "en-GB", "blue widgets"},
      {"Completely different", "Blue widgets for sale", "en", "blue widgets for sale"},
      {"", "Cheap red running shoes for trail and road", "en", "cheap red running shoes"},
      {"red shoes and blue running shoes", "blue running shoes red shoes", "en", "blue running shoes"},
      {"Home", "", "en", std::nullopt},
      {"Trail Running Shoes", "Trail running shoes", "ja", std::nullopt},
      {"Scarpe da corsa | Negozio", "", "it", "scarpe da corsa"},
  };
  for (const auto& c : cases) {
    core::PageData data;
    data.titles = {"  ", c.title};
    if (!c.h1.empty()) data.h1 = {c.h1};
    data.lang = c.lang;
    EXPECT_EQ(derive_main_keyword(data), c.keyword) << c.title << " / " << c.h1;
  }
}

TEST(KeywordGrade, ChecksInOrderAndTheScore) {
  MemoryStore store;
  auto p = page(std::string(kUrl), "", 0);
  p.data->titles = {"Best running shoes 2025"};
  p.data->h1 = {"Running shoes"};
  store.pages = {p};

  const auto g = grade(store, "  Running Shoes  ");
  EXPECT_EQ(g.keyword, "Running Shoes");
  EXPECT_EQ(summary(g), (std::vector<std::string>{
                            "keyword_in_title:pass:15:title: Best running shoes 2025",
                            "keyword_at_title_start:fail:5:",
                            "keyword_in_h1:pass:15:H1: Running shoes",
                            "keyword_in_url:pass:10:shoes/running-guide.html",
                            "keyword_in_meta_description:fail:10:",
                            "keyword_in_first_100_words:fail:10:",
                            "keyword_density:skipped:10:0 time(s), 0.0% of the words",
                            "keyword_in_h2:fail:5:0 of 0 H2",
                            "keyword_in_image_alt:skipped:5:0 of 0 images",
                            "inlink_anchor_with_keyword:fail:5:0 inlink(s)",
                            "content_length:fail:5:0 words (300 or more is expected without similar pages to compare)",
                            "readability:skipped:5:",
                        }));
  EXPECT_EQ(g.score, 50);  // (40 × 100 + 40) ÷ 80
  EXPECT_TRUE(g.related.empty());
  EXPECT_EQ(g.peers, 0u);

  // Phrase order matters for the title, not for the URL.
  EXPECT_EQ(summary(grade(store, "shoes running"))[0], "keyword_in_title:fail:15:title: Best running shoes 2025");
  EXPECT_EQ(summary(grade(store, "shoes running"))[3], "keyword_in_url:pass:10:shoes/running-guide.html");
}

TEST(KeywordGrade, PageSignals) {
  MemoryStore store;
  auto p = page(std::string(kUrl), "running shoes " + repeat("filler", 196), 400);
  p.data->meta_descriptions = {"", " Our running shoes "};
  p.data->h2 = {"Shoes for running", "Other"};
  p.data->images = {testing::image("a.jpg", "Red running shoes"), testing::image("b.jpg"),
                    testing::image("c.jpg", "other")};
  p.readability = 49.5;
  store.pages = {p};
  auto anchor = [](std::string text, core::LinkKind kind, bool nofollow) {
    auto l = testing::link(std::string(kUrl), kind, std::move(text));
    l.nofollow = nofollow;
    return l;
  };
  store.links = {anchor("Running shoes guide", core::LinkKind::Hyperlink, false),
                 anchor("shoes for running", core::LinkKind::Hyperlink, true),
                 anchor("running shoes", core::LinkKind::Image, false)};

  const auto s = summary(grade(store, "running shoes"));
  EXPECT_EQ(s[4], "keyword_in_meta_description:pass:10:");
  EXPECT_EQ(s[5], "keyword_in_first_100_words:pass:10:");
  EXPECT_EQ(s[6], "keyword_density:pass:10:1 time(s), 1.0% of the words");
  EXPECT_EQ(s[7], "keyword_in_h2:pass:5:1 of 2 H2");
  EXPECT_EQ(s[8], "keyword_in_image_alt:pass:5:1 of 3 images");
  EXPECT_EQ(s[9], "inlink_anchor_with_keyword:pass:5:2 inlink(s)");
  EXPECT_EQ(s[10], "content_length:pass:5:400 words (300 or more is expected without similar pages to compare)");
  EXPECT_EQ(s[11], "readability:fail:5:Flesch reading ease 50");

  // Density over 200 terms: 3 occurrences of two terms give 3.0 (passes), 4 give 4.0.
  store.pages[0].data->text = repeat("running shoes", 3) + repeat("filler", 194);
  EXPECT_EQ(summary(grade(store, "running shoes"))[6], "keyword_density:pass:10:3 time(s), 3.0% of the words");
  store.pages[0].data->text = repeat("running shoes", 4) + repeat("filler", 192);
  EXPECT_EQ(summary(grade(store, "running shoes"))[6], "keyword_density:fail:10:4 time(s), 4.0% of the words");
  // Past the first 100 terms only.
  store.pages[0].data->text = repeat("filler", 100) + "running shoes";
  EXPECT_EQ(summary(grade(store, "running shoes"))[5], "keyword_in_first_100_words:fail:10:");
}

TEST(KeywordGrade, SimilarPagesMedianAndRelatedTerms) {
  MemoryStore store;
  store.pages = {page(std::string(kUrl), "best running shoes", 799),
                 page("https://shop.test/a", "Running shoes carbon plate", 800),
                 page("https://shop.test/b", "running shoes, carbon plate!", 1200),
                 page("https://shop.test/c", "running shoes foam", 1000),
                 page("https://other.test/x", "running shoes carbon plate", 5),
                 page("https://shop.test/d", "", 5),
                 page("https://shop.test/e", "shoes running carbon plate", 5)};
  store.pages[4].is_internal = false;
  store.pages.push_back(store.pages[1]);
  store.pages.back().url = "https://shop.test/raw";
  store.pages.back().data.reset();

  auto g = grade(store, "running shoes");
  EXPECT_EQ(g.peers, 3u);
  EXPECT_EQ(summary(g)[10], "content_length:fail:5:799 words, the median of 3 similar pages is 1000");
  EXPECT_EQ(g.related,
            (std::vector<std::string>{"shoes carbon plate", "carbon plate", "shoes carbon", "carbon", "plate"}));

  store.pages[0].data->word_count = 800;
  EXPECT_EQ(summary(grade(store, "running shoes"))[10],
            "content_length:pass:5:800 words, the median of 3 similar pages is 1000");

  // No related terms for a language without a stop-word list, or with fewer than 3 similar pages.
  store.pages[0].data->lang = "ja";
  EXPECT_TRUE(grade(store, "running shoes").related.empty());
  store.pages[0].data->lang = "en";
  store.pages.erase(store.pages.begin() + 3);
  g = grade(store, "running shoes");
  EXPECT_EQ(g.peers, 2u);
  EXPECT_TRUE(g.related.empty());
  EXPECT_EQ(summary(g)[10],
            "content_length:pass:5:800 words (300 or more is expected without similar pages to compare)");
}

TEST(KeywordGrade, ScanStopsAtTheFiveHundredthSimilarPage) {
  MemoryStore store;
  store.pages.push_back(page(std::string(kUrl), "x", 1));
  for (int i = 0; i < 520; ++i) store.pages.push_back(page("https://shop.test/p" + std::to_string(i), "blue hat", 1));
  EXPECT_EQ(grade(store, "blue hat").peers, 500u);
  EXPECT_EQ(store.page_visits, 501u);
}

TEST(KeywordGrade, KeywordChoiceAndMissingPages) {
  MemoryStore store;
  auto p = page(std::string(kUrl), "", 0);
  p.data->titles = {"Trail Running Shoes | Shop"};
  p.data->h1 = {"Trail running shoes for women"};
  store.pages = {p};
  EXPECT_EQ(grade(store, std::nullopt).keyword, "trail running shoes");
  EXPECT_EQ(grade(store, " ").keyword, "trail running shoes");
  store.pages[0].main_keyword = "stored words";
  EXPECT_EQ(grade(store, std::nullopt).keyword, "stored words");
  store.pages[0].main_keyword = "";  // graded as stored: no keyword at all
  const auto none = grade(store, std::nullopt);
  EXPECT_EQ(none, (KeywordGrade{std::string(kUrl), std::nullopt, 0, {}, {}, 0}));
  EXPECT_FALSE(grade(store, "2024 !!").keyword);

  EXPECT_EQ(*grade_keyword(store, "https://shop.test/missing", "x"), std::nullopt);
  store.pages[0].data.reset();
  EXPECT_EQ(*grade_keyword(store, kUrl, "x"), std::nullopt);
}

TEST(KeywordGrade, StoreErrorsEndTheCall) {
  struct FailingLinks : MemoryStore {
    core::Result<std::vector<core::Link>> inlinks_of(std::string_view) override {
      return tl::unexpected(core::CoreError::storage("disk I/O error"));
    }
  } store;
  store.pages = {page(std::string(kUrl), "running shoes", 2)};
  const auto g = grade_keyword(store, kUrl, "running shoes");
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().display(), "storage: disk I/O error");
}

}  // namespace
}  // namespace brinvalk::analysis::keyword
