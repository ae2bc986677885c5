/*
 * Tests how a crawled page is graded for a keyword, from splitting text into terms and deriving a
 * main keyword up to the weighted score. Most grading tests fill a temporary crawl store, grade a
 * URL through it and compare each check as one string. The checks come in a fixed order and tests
 * pick them by index, so moving or inserting a check shifts those indexes. Adding a page again
 * under the same URL replaces the stored record, which is how a test varies one signal at a time.
 */
#include "brinvalk/analysis/keyword.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "temp_crawl.hpp"

namespace brinvalk::analysis::keyword {
namespace {

using store::testing::TempCrawl;

// The path names "shoes" before "running", so a URL match for "running shoes" shows that word
// order does not matter there.
constexpr std::string_view kUrl = "https://shop.test/shoes/running-guide.html";

// The word count is independent of the text and need not match it: content_length reports this
// number, while density and the first-100-words check work on the terms of the text.
core::PageRecord page(std::string url, std::string text, std::uint64_t words) {
  auto p = testing::html_page(std::move(url));
  p.data->text = std::move(text);
  p.data->word_count = words;
  p.data->lang = "en";
  return p;
}

std::string repeat(std::string_view word, std::size_t n) {
  std::string out;
  // Every copy ends in a space, so the result can be joined to more text without two words
  // merging.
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

// The result has two layers: the outer one carries a store error, the inner one is empty when
// there is no page to grade. This helper is for pages stored with parsed data; tests of the other
// outcomes call grade_keyword themselves.
KeywordGrade grade(TempCrawl& crawl, std::optional<std::string_view> keyword, std::string_view url = kUrl) {
  auto g = grade_keyword(crawl.store(), url, keyword);
  EXPECT_TRUE(g.has_value());
  EXPECT_TRUE(g->has_value());
  return **g;
}

TEST(KeywordTerms, WordsWithLetters) {
  // A hyphen separates terms while an apostrophe stays inside one, lowercasing covers accented
  // letters, and numbers are dropped.
  EXPECT_EQ(text_terms("Don't STOP 2024 naïve-Café 3.5 ÉTÉ"),
            (std::vector<std::string>{"don't", "stop", "naïve", "café", "été"}));
  EXPECT_TRUE(text_terms("12 -- 3.5").empty());
  // A soft hyphen only shows where a line breaks: the word reads without it.
  EXPECT_EQ(text_terms("Fu\u00DF\u00ADg\u00E4nger\u00AD\u00ADweg \u00AD"),
            (std::vector<std::string>{"fu\u00DFg\u00E4ngerweg"}));
}

// German pages break long compounds with &shy;: the keyword is still found
// in the heading, the text and the main keyword.
TEST(KeywordGrade, SoftHyphensDoNotHideTheKeyword) {
  TempCrawl crawl;
  auto p = page(std::string(kUrl), "Der Fu\u00DF\u00ADg\u00E4nger\u00ADweg ist breit.", 5);
  p.data->lang = "de";
  p.data->titles = {"Fu\u00DFg\u00E4ngerweg Stadtplan"};
  p.data->h1 = {"Fu\u00DF\u00ADg\u00E4nger\u00ADweg Stadt\u00ADplan"};
  crawl.add(p);
  EXPECT_EQ(derive_main_keyword(*p.data), "fu\u00DFg\u00E4ngerweg stadtplan");
  const auto checks = summary(grade(crawl, "Fu\u00DFg\u00E4ngerweg"));
  // Matching ignores the soft hyphens, but the detail still shows the heading as it was crawled.
  EXPECT_EQ(checks[2], "keyword_in_h1:pass:15:H1: Fu\u00DF\u00ADg\u00E4nger\u00ADweg Stadt\u00ADplan");
  EXPECT_EQ(checks[5], "keyword_in_first_100_words:pass:10:");
}

TEST(KeywordMain, FromTitleAndHeading) {
  struct Case {
    std::string title, h1, lang;
    std::optional<std::string> keyword;
  };
  // A phrase shared by title and heading wins, the longest first: "blue running shoes" beats "red
  // shoes". With nothing shared the heading goes before the title. A title is cut at its separator
  // and loses a leading stop word, so "The Best of Rome: Guide" gives "best of rome" with the
  // inner "of" kept. "Home" alone yields nothing, and neither does Japanese, even though its title
  // and heading agree.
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
    // The blank first title has to be passed over in favour of the next one.
    data.titles = {"  ", c.title};
    if (!c.h1.empty()) data.h1 = {c.h1};
    data.lang = c.lang;
    EXPECT_EQ(derive_main_keyword(data), c.keyword) << c.title << " / " << c.h1;
  }
}

TEST(KeywordGrade, ChecksInOrderAndTheScore) {
  TempCrawl crawl;
  auto p = page(std::string(kUrl), "", 0);
  p.data->titles = {"Best running shoes 2025"};
  p.data->h1 = {"Running shoes"};
  crawl.add(p);

  // The surrounding spaces are trimmed from the reported keyword, but its capitals are kept.
  const auto g = grade(crawl, "  Running Shoes  ");
  EXPECT_EQ(g.keyword, "Running Shoes");
  // With no text, images or reading score, the density, alt and readability checks are skipped,
  // whereas a missing description or H2 counts as a failure.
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
  // Skipped checks leave the divisor: the weights sum to 100, less 10 + 5 + 5 skipped, which is
  // 80. The passes bring 15 + 15 + 10 = 40, and the added 40 is half the divisor, for rounding to
  // the nearest whole number.
  EXPECT_EQ(g.score, 50);  // (40 × 100 + 40) ÷ 80
  EXPECT_TRUE(g.related.empty());
  EXPECT_EQ(g.peers, 0u);

  // Phrase order matters for the title, not for the URL.
  EXPECT_EQ(summary(grade(crawl, "shoes running"))[0], "keyword_in_title:fail:15:title: Best running shoes 2025");
  EXPECT_EQ(summary(grade(crawl, "shoes running"))[3], "keyword_in_url:pass:10:shoes/running-guide.html");
}

// Crawled URLs carry non-ASCII slugs percent-encoded; the detail keeps the
// path as crawled.
TEST(KeywordGrade, EncodedSlugHoldsTheKeyword) {
  struct Case {
    std::string_view url, keyword, expected;
  };
  // The second keyword reverses the order of the path's words, which also sit in different
  // segments, so matching needs the decoded terms of the whole path.
  const Case cases[] = {
      {"https://shop.test/schuhe-gr%C3%B6%C3%9Fe.html", "Schuhe Größe",
       "keyword_in_url:pass:10:schuhe-gr%C3%B6%C3%9Fe.html"},
      {"https://shop.test/%D0%BA%D0%BE%D0%B6%D0%B0/%D1%82%D1%83%D1%84%D0%BB%D0%B8", "туфли кожа",
       "keyword_in_url:pass:10:%D0%BA%D0%BE%D0%B6%D0%B0/%D1%82%D1%83%D1%84%D0%BB%D0%B8"},
      // Bytes that are no UTF-8 are not decoded: "%FF" still reads as the word ff.
      {"https://shop.test/caf%C3-x%FF", "caf ff", "keyword_in_url:pass:10:caf%C3-x%FF"},
  };
  for (const auto& c : cases) {
    TempCrawl crawl;
    crawl.add(page(std::string(c.url), "", 0));
    EXPECT_EQ(summary(grade(crawl, c.keyword, c.url))[3], c.expected) << c.url;
  }
}

TEST(KeywordGrade, PageSignals) {
  TempCrawl crawl;
  // This makes 198 terms, and the one occurrence of the keyword covers two of them: 2 ÷ 198 is the
  // 1.0% expected below.
  auto p = page(std::string(kUrl), "running shoes " + repeat("filler", 196), 400);
  p.data->meta_descriptions = {"", " Our running shoes "};
  p.data->h2 = {"Shoes for running", "Other"};
  p.data->images = {testing::image("a.jpg", "Red running shoes"), testing::image("b.jpg"),
                    testing::image("c.jpg", "other")};
  // The detail shows this rounded to 50, and the check still fails.
  p.readability = 49.5;
  crawl.add(p);
  auto anchor = [](std::string from, std::string text, core::LinkKind kind, bool nofollow) {
    auto l = testing::link(std::string(kUrl), kind, std::move(text));
    l.from = std::move(from);
    l.nofollow = nofollow;
    return l;
  };
  // The expected count of 2 includes the nofollow link but not the image link, although its text
  // is the exact keyword.
  crawl.add({anchor("https://shop.test/", "Running shoes guide", core::LinkKind::Hyperlink, false),
             anchor("https://shop.test/blog", "shoes for running", core::LinkKind::Hyperlink, true),
             anchor("https://shop.test/", "running shoes", core::LinkKind::Image, false)});
  // A link from the page, not to it.
  auto out = anchor(std::string(kUrl), "running shoes", core::LinkKind::Hyperlink, false);
  out.to = "https://shop.test/";
  crawl.add({out});

  const auto s = summary(grade(crawl, "running shoes"));
  EXPECT_EQ(s[4], "keyword_in_meta_description:pass:10:");
  EXPECT_EQ(s[5], "keyword_in_first_100_words:pass:10:");
  EXPECT_EQ(s[6], "keyword_density:pass:10:1 time(s), 1.0% of the words");
  EXPECT_EQ(s[7], "keyword_in_h2:pass:5:1 of 2 H2");
  // The image without an alt text still counts towards the total.
  EXPECT_EQ(s[8], "keyword_in_image_alt:pass:5:1 of 3 images");
  EXPECT_EQ(s[9], "inlink_anchor_with_keyword:pass:5:2 inlink(s)");
  EXPECT_EQ(s[10], "content_length:pass:5:400 words (300 or more is expected without similar pages to compare)");
  EXPECT_EQ(s[11], "readability:fail:5:Flesch reading ease 50");

  // Density over 200 terms: 3 occurrences of two terms give 3.0 (passes), 4 give 4.0.
  p.data->text = repeat("running shoes", 3) + repeat("filler", 194);
  crawl.add(p);
  EXPECT_EQ(summary(grade(crawl, "running shoes"))[6], "keyword_density:pass:10:3 time(s), 3.0% of the words");
  p.data->text = repeat("running shoes", 4) + repeat("filler", 192);
  crawl.add(p);
  EXPECT_EQ(summary(grade(crawl, "running shoes"))[6], "keyword_density:fail:10:4 time(s), 4.0% of the words");
  // Past the first 100 terms only.
  p.data->text = repeat("filler", 100) + "running shoes";
  crawl.add(p);
  EXPECT_EQ(summary(grade(crawl, "running shoes"))[5], "keyword_in_first_100_words:fail:10:");
}

TEST(KeywordGrade, SimilarPagesMedianAndRelatedTerms) {
  TempCrawl crawl;
  // One word below the limit: the similar pages have a median of 1000 words, and the later run
  // with 800 passes, so the limit is 80% of the median.
  auto self = page(std::string(kUrl), "best running shoes", 799);
  auto external = page("https://other.test/x", "running shoes carbon plate", 5);
  external.is_internal = false;
  auto c = page("https://shop.test/c", "running shoes foam", 1000);
  auto raw = page("https://shop.test/raw", "Running shoes carbon plate", 800);
  raw.data.reset();
  for (const auto& p : {self, page("https://shop.test/a", "Running shoes carbon plate", 800),
                        page("https://shop.test/b", "running shoes, carbon plate!", 1200), c, external,
                        page("https://shop.test/d", "", 5), page("https://shop.test/e", "shoes running carbon plate", 5),
                        raw})
    crawl.add(p);

  auto g = grade(crawl, "running shoes");
  // Pages a, b and c count. The external page, the one without text, the one with the words
  // reversed and the record without parsed data do not; their low word counts would otherwise pull
  // the median down.
  EXPECT_EQ(g.peers, 3u);
  EXPECT_EQ(summary(g)[10], "content_length:fail:5:799 words, the median of 3 similar pages is 1000");
  // Each phrase listed occurs in both a and b, while "foam", found only in c, is left out. Longer
  // phrases come first, and those of equal length are in alphabetical order.
  EXPECT_EQ(g.related,
            (std::vector<std::string>{"shoes carbon plate", "carbon plate", "shoes carbon", "carbon", "plate"}));

  self.data->word_count = 800;
  crawl.add(self);
  EXPECT_EQ(summary(grade(crawl, "running shoes"))[10],
            "content_length:pass:5:800 words, the median of 3 similar pages is 1000");

  // No related terms for a language without a stop-word list, or with fewer than 3 similar pages.
  self.data->lang = "ja";
  crawl.add(self);
  EXPECT_TRUE(grade(crawl, "running shoes").related.empty());
  self.data->lang = "en";
  crawl.add(self);
  // Without the keyword in its text, c is no longer a similar page, which leaves two.
  c.data->text = "foam";
  crawl.add(c);
  g = grade(crawl, "running shoes");
  EXPECT_EQ(g.peers, 2u);
  EXPECT_TRUE(g.related.empty());
  // Two similar pages are too few for a median, so the fixed minimum of 300 words applies again.
  EXPECT_EQ(summary(g)[10],
            "content_length:pass:5:800 words (300 or more is expected without similar pages to compare)");
}

TEST(KeywordGrade, ScanStopsAtTheFiveHundredthSimilarPage) {
  TempCrawl crawl;
  crawl.add(page(std::string(kUrl), "x", 1));
  // The graded page holds only "x", so the similar pages are these 501. The statement below relies
  // on the last one added having the highest blob id.
  for (int i = 0; i < 501; ++i) crawl.add(page("https://shop.test/p" + std::to_string(i), "blue hat", 1));
  // A record the scan cannot read, after the 500th similar page: reading on would fail.
  crawl.sql("UPDATE page_blobs SET data=x'00' WHERE id=(SELECT MAX(id) FROM page_blobs)");
  EXPECT_EQ(grade(crawl, "blue hat").peers, 500u);
}

TEST(KeywordGrade, KeywordChoiceAndMissingPages) {
  TempCrawl crawl;
  auto p = page(std::string(kUrl), "", 0);
  p.data->titles = {"Trail Running Shoes | Shop"};
  p.data->h1 = {"Trail running shoes for women"};
  crawl.add(p);
  EXPECT_EQ(grade(crawl, std::nullopt).keyword, "trail running shoes");
  // A blank keyword is treated like none given, so the main keyword is derived.
  EXPECT_EQ(grade(crawl, " ").keyword, "trail running shoes");
  p.main_keyword = "stored words";
  crawl.add(p);
  // A stored main keyword takes precedence over one derived from title and heading.
  EXPECT_EQ(grade(crawl, std::nullopt).keyword, "stored words");
  p.main_keyword = "";  // graded as stored: no keyword at all
  crawl.add(p);
  const auto none = grade(crawl, std::nullopt);
  EXPECT_EQ(none, (KeywordGrade{std::string(kUrl), std::nullopt, 0, {}, {}, 0}));
  // A keyword without a single word of letters is graded as no keyword.
  EXPECT_FALSE(grade(crawl, "2024 !!").keyword);

  // An unknown URL is a successful call with an empty result, not an error; a record without
  // parsed data gives the same.
  EXPECT_EQ(*grade_keyword(crawl.store(), "https://shop.test/missing", "x"), std::nullopt);
  p.data.reset();
  crawl.add(p);
  EXPECT_EQ(*grade_keyword(crawl.store(), kUrl, "x"), std::nullopt);
}

TEST(KeywordGrade, StoreErrorsEndTheCall) {
  TempCrawl crawl;
  crawl.add(page(std::string(kUrl), "running shoes", 2));
  // The page itself can still be read, but the inlink check needs this table, and its failure must
  // end the whole call instead of giving a partial grade.
  crawl.sql("DROP TABLE links");
  const auto g = grade_keyword(crawl.store(), kUrl, "running shoes");
  // ASSERT stops the test here, because error() may only be read when the call has failed.
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().display(), "storage: no such table: links");
}

}  // namespace
}  // namespace brinvalk::analysis::keyword
