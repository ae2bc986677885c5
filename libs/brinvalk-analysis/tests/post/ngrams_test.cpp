/*
 * Checks how text becomes counted n-gram rows, by comparing rows formatted as short strings. Most
 * tests add texts to an NgramTable and let finish_rows turn it into rows under the same options.
 * The crawl test takes the longer path, where collect_crawl_ngrams reads body text, headings or
 * link anchors from a temporary store. The last test feeds page records one at a time to the
 * keyword scan, which gathers its results in a list and a table shared by the calls.
 */
#include "brinvalk/analysis/post/ngrams.hpp"

#include "post_fixture.hpp"

namespace brinvalk::analysis::ngrams {
namespace {

using post::testing::link;
using post::testing::page_record;

// The table is moved into finish_rows, so a caller that wants rows twice must build it twice. A
// row reads "words n/count/pages": "fresh 1/2/1" is a single word seen twice on one page.
std::vector<std::string> rows_of(NgramTable table, NgramOptions o = {}) {
  std::vector<std::string> out;
  for (const auto& r : finish_rows(std::move(table), o))
    out.push_back(r.ngram + " " + std::to_string(r.n) + "/" + std::to_string(r.count) + "/" + std::to_string(r.pages));
  return out;
}

// One call to add_text_ngrams counts as one page, so rows from here end in 1.
std::vector<std::string> of_text(std::string_view text, NgramOptions o) {
  NgramTable t;
  add_text_ngrams(t, text, o);
  return rows_of(std::move(t), o);
}

TEST(Ngrams, FreshBreadAndFreshButter) {
  NgramOptions o;
  o.min_n = 1;
  o.max_n = 3;
  o.skip_stopwords = true;
  // Rows are ordered by count, highest first, then by length, longest first, then alphabetically.
  // A stop word drops an n-gram only from its edge: "bread and fresh" stays, while "fresh bread
  // and" and "and fresh butter" go.
  EXPECT_EQ(of_text("Fresh bread and fresh butter", o), (std::vector<std::string>{
                                                            "fresh 1/2/1",
                                                            "bread and fresh 3/1/1",
                                                            "fresh bread 2/1/1",
                                                            "fresh butter 2/1/1",
                                                            "bread 1/1/1",
                                                            "butter 1/1/1",
                                                        }));
  o.skip_stopwords = false;
  EXPECT_EQ(of_text("Fresh bread and fresh butter", o), (std::vector<std::string>{
                                                            "fresh 1/2/1",
                                                            "and fresh butter 3/1/1",
                                                            "bread and fresh 3/1/1",
                                                            "fresh bread and 3/1/1",
                                                            "and fresh 2/1/1",
                                                            "bread and 2/1/1",
                                                            "fresh bread 2/1/1",
                                                            "fresh butter 2/1/1",
                                                            "and 1/1/1",
                                                            "bread 1/1/1",
                                                            "butter 1/1/1",
                                                        }));
}

TEST(Ngrams, LengthsWordsAndStopWords) {
  auto with = [](std::uint64_t lo, std::uint64_t hi, bool skip = false) {
    NgramOptions o;
    o.min_n = lo;
    o.max_n = hi;
    o.skip_stopwords = skip;
    return o;
  };
  EXPECT_EQ(of_text("Apple apple APPLE", with(1, 1)), std::vector<std::string>{"apple 1/3/1"});
  // A length of 0 acts as 1, which gives the three single words.
  EXPECT_EQ(of_text("a b c", with(0, 0)).size(), 3u);
  // A maximum below the minimum is raised to it, so only three-word rows come out.
  EXPECT_EQ(of_text("a b c d", with(3, 1)), (std::vector<std::string>{"a b c 3/1/1", "b c d 3/1/1"}));
  // Lengths are capped at 4, so six words give 6 - 4 + 1 = 3 rows.
  EXPECT_EQ(of_text("a b c d e f", with(6, 6)), (std::vector<std::string>{"a b c d 4/1/1", "b c d e 4/1/1", "c d e f 4/1/1"}));
  EXPECT_TRUE(of_text("a b c", with(4, 4)).empty());
  // A number is not a word and does not join its neighbour: neither "2024" nor "2024 results" is
  // counted.
  EXPECT_EQ(of_text("2024 results", with(1, 2)), std::vector<std::string>{"results 1/1/1"});
  // Only the form with the straight apostrophe is taken for a stop word; the curly one stays, with
  // a count of 1.
  EXPECT_EQ(of_text("don't don\u2019t", with(1, 1, true)), std::vector<std::string>{"don\u2019t 1/1/1"});
}

TEST(Ngrams, OrderMinimumCountAndLimit) {
  NgramOptions o;
  o.min_n = o.max_n = 2;
  // Built anew for each check because rows_of consumes it. Three calls make three pages: "apple
  // pie" is on the first two, hence 2/2/2, and "tart apple" spans the comma of the first.
  auto t = [&] {
    NgramTable table;
    add_text_ngrams(table, "apple tart, apple pie", o);
    add_text_ngrams(table, "apple pie", o);
    add_text_ngrams(table, "apple tart", o);
    return table;
  };
  EXPECT_EQ(rows_of(t(), o), (std::vector<std::string>{"apple pie 2/2/2", "apple tart 2/2/2", "tart apple 2/1/1"}));
  for (std::uint64_t m : {0u, 1u}) {
    o.min_count = m;
    EXPECT_EQ(rows_of(t(), o).size(), 3u);
  }
  o.min_count = 2;
  EXPECT_EQ(rows_of(t(), o).size(), 2u);
  // A limit of 0 means no rows, not unlimited rows.
  o.limit = 0;
  EXPECT_TRUE(rows_of(t(), o).empty());
  o.limit = 10;
  EXPECT_EQ(rows_of(t(), o).size(), 2u);
}

TEST(Ngrams, SourcesOfACrawl) {
  post::testing::TempCrawl crawl;
  auto p1 = page_record("https://s/1", "red shoes and red socks");
  p1.data->h1 = {"Red shoes"};
  p1.data->h2 = {"Red shoes", "shoes sale"};
  crawl.add(p1);
  crawl.add(page_record("https://s/2", "red shoes"));
  core::PageRecord file;
  file.url = "https://s/file.pdf";
  crawl.add(file);
  // Only the first and last of these count as anchors: the second is blank, and the other two are
  // not hyperlinks.
  crawl.add({link("https://s/1", "https://s/2", core::LinkKind::Hyperlink, "Red shoes"),
             link("https://s/1", "https://s/2", core::LinkKind::Hyperlink, "   "),
             link("https://s/1", "https://s/x.png", core::LinkKind::Image, "red shoes"),
             link("https://s/1", "https://s/2", core::LinkKind::Canonical, "red shoes"),
             link("https://s/file.pdf", "https://s/1", core::LinkKind::Hyperlink, "shoes")});
  NgramOptions o;
  o.min_n = o.max_n = 2;
  auto rows = [&](std::vector<std::string> urls) {
    auto r = collect_crawl_ngrams(crawl.store(), urls, o);
    EXPECT_TRUE(r);
    std::vector<std::string> out;
    for (const auto& row : *r) out.push_back(row.ngram + " " + std::to_string(row.count) + "/" + std::to_string(row.pages));
    return out;
  };
  // An empty URL list selects the whole crawl.
  EXPECT_EQ(rows({}), (std::vector<std::string>{"red shoes 2/2", "and red 1/1", "red socks 1/1", "shoes and 1/1"}));
  // A URL that is not in the crawl is passed over without an error.
  EXPECT_EQ(rows({"https://s/2", "https://s/missing"}), std::vector<std::string>{"red shoes 1/1"});
  o.source = NgramSource::Headings;
  // Each heading is counted by itself: "red shoes" stands in two headings of one page, giving 2/1,
  // and no "shoes red" arises across two headings.
  EXPECT_EQ(rows({}), (std::vector<std::string>{"red shoes 2/1", "shoes sale 1/1"}));
  o.source = NgramSource::Anchors;
  o.min_n = 1;
  EXPECT_EQ(rows({}), (std::vector<std::string>{"shoes 2/2", "red shoes 1/1", "red 1/1"}));
}

TEST(Ngrams, SimilarPagesOfAKeyword) {
  NgramTable t;
  std::vector<std::uint64_t> counts;
  NgramOptions o;
  auto ext = page_record("https://o/x", "red shoes here");
  ext.is_internal = false;
  const std::vector<std::string> kw = {"red", "shoes"};
  // True means the scan goes on, whether or not the page matched. The page itself, an external
  // page and the words in the wrong order add nothing; only "Red, shoes!" leaves an entry.
  EXPECT_TRUE(keyword::scan_similar_page("https://s/me", kw, counts, t, o, page_record("https://s/me", "red shoes")));
  EXPECT_TRUE(keyword::scan_similar_page("https://s/me", kw, counts, t, o, ext));
  EXPECT_TRUE(keyword::scan_similar_page("https://s/me", kw, counts, t, o, page_record("https://s/a", "shoes red")));
  EXPECT_TRUE(keyword::scan_similar_page("https://s/me", kw, counts, t, o, page_record("https://s/b", "Red, shoes!")));
  EXPECT_EQ(counts, std::vector<std::uint64_t>{2});
  // With 499 entries present, the next match is the 500th and ends the scan.
  counts.assign(499, 1);
  EXPECT_FALSE(keyword::scan_similar_page("https://s/me", kw, counts, t, o, page_record("https://s/c", "red shoes")));
}

}  // namespace
}  // namespace brinvalk::analysis::ngrams
