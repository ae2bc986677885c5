/*
 * Checks n-gram counting on short texts whose rows can be worked out by hand, then on texts large
 * enough to strain the table's storage. Texts are added to an NgramTable with add_text_ngrams, and
 * finish_rows consumes the table and returns the sorted, filtered rows. The last test feeds the
 * same pages to ShardedNgramCounter and to a single table and demands equal rows.
 */
#include "brinvalk/analysis/ngrams.hpp"

#include <gtest/gtest.h>

namespace brinvalk::analysis::ngrams {
namespace {

NgramOptions opts(std::uint64_t lo, std::uint64_t hi, bool skip = false) {
  NgramOptions o;
  o.min_n = lo;
  o.max_n = hi;
  o.skip_stopwords = skip;
  return o;
}

NgramOptions counted(std::uint64_t min_count, std::optional<std::uint64_t> limit = std::nullopt) {
  NgramOptions o;
  o.min_count = min_count;
  o.limit = limit;
  return o;
}

// Each text counts as a page of its own. The same options go to both steps, since lengths and stop
// words act while counting, the minimum count and the limit on the finished rows.
std::vector<NgramRow> rows_of(std::vector<std::string_view> texts, NgramOptions options) {
  NgramTable table;
  for (auto t : texts) add_text_ngrams(table, t, options);
  return finish_rows(std::move(table), options);
}

std::vector<std::string> grams(const std::vector<NgramRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ngram);
  return out;
}

TEST(Ngrams, StopWordsOnlyAtTheEndsOfARun) {
  const auto rows = rows_of({"Fresh bread and fresh butter"}, opts(1, 3, true));
  // A row holds the n-gram, its length, its count and its pages. "and" may stand inside "bread and
  // fresh" but not begin or end a row.
  EXPECT_EQ(rows, (std::vector<NgramRow>{{"fresh", 1, 2, 1},
                                         {"bread and fresh", 3, 1, 1},
                                         {"fresh bread", 2, 1, 1},
                                         {"fresh butter", 2, 1, 1},
                                         {"bread", 1, 1, 1},
                                         {"butter", 1, 1, 1}}));
  auto all = grams(rows_of({"Fresh bread and fresh butter"}, opts(1, 3)));
  for (auto g : {"and", "bread and", "and fresh", "fresh bread and", "and fresh butter"})
    EXPECT_NE(std::find(all.begin(), all.end(), g), all.end()) << g;
}

TEST(Ngrams, CountsPagesAndLengths) {
  EXPECT_EQ(rows_of({"Apple apple APPLE"}, opts(1, 1)), (std::vector<NgramRow>{{"apple", 1, 3, 1}}));
  EXPECT_EQ(rows_of({"apple", "apple"}, opts(1, 1)), (std::vector<NgramRow>{{"apple", 1, 2, 2}}));
  // Lengths out of range are adjusted, not refused: 0 becomes 1, a maximum below the minimum is
  // raised to it (3 to 1 gives length 3), and 6 is cut to 4.
  EXPECT_EQ(grams(rows_of({"a b c d e"}, opts(0, 0))), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(grams(rows_of({"w x y"}, opts(3, 1))), std::vector<std::string>{"w x y"});
  EXPECT_EQ(rows_of({"w x y z v"}, opts(6, 6)).front().n, 4u);
  EXPECT_TRUE(rows_of({"w x y"}, opts(4, 4)).empty());
  // The number yields no row, neither alone nor as part of "2024 results".
  EXPECT_EQ(grams(rows_of({"2024 results"}, opts(1, 2))), std::vector<std::string>{"results"});
  // The stop word is written with U+0027; U+2019 is another word.
  EXPECT_TRUE(rows_of({"don't"}, opts(1, 1, true)).empty());
  EXPECT_EQ(grams(rows_of({"don\u2019t"}, opts(1, 1, true))), std::vector<std::string>{"don\u2019t"});
}

// Two rows that read the same would list one word twice.
TEST(Ngrams, SoftHyphenatedWordIsTheWord) {
  EXPECT_EQ(rows_of({"Stra\u00DFen\u00ADbahn", "Stra\u00DFenbahn"}, opts(1, 1)),
            (std::vector<NgramRow>{{"stra\u00DFenbahn", 1, 2, 2}}));
}

TEST(Ngrams, RowOrderCountAndLimit) {
  const auto rows = rows_of({"apple tart apple pie apple pie tart"}, opts(1, 2));
  // Higher counts come first (apple has 3), then longer n-grams, then alphabetical order. So
  // "apple pie" precedes "pie" and "tart", though all three occur twice.
  EXPECT_EQ(grams(rows), (std::vector<std::string>{"apple", "apple pie", "pie", "tart", "apple tart", "pie apple",
                                                   "pie tart", "tart apple"}));
  EXPECT_EQ(rows_of({"x y x"}, counted(0)), rows_of({"x y x"}, counted(1)));
  EXPECT_EQ(grams(rows_of({"x y x"}, counted(2))), std::vector<std::string>{"x"});
  EXPECT_TRUE(rows_of({"x y x"}, counted(1, 0)).empty());
  // The five are x, y, "x y", "y x" and "x y x"; a limit above that changes nothing.
  EXPECT_EQ(rows_of({"x y x"}, counted(1, 99)).size(), 5u);
}

// The table keeps its texts in blocks of its own: a text past a block's size,
// many texts past the first block, and a table moved away and used again.
TEST(Ngrams, TextsOfAnySizeOutliveTheirPages) {
  // About 1.5 million bytes in a single word.
  const std::string long_word(3 << 19, 'q');
  std::string many;
  // Every word from w0 to w19999 occurs twice per page, so the two pages give it a count of 4. The
  // long word reaches 2 and falls below the minimum of 4 used later.
  for (int i = 0; i < 40000; ++i) many += "w" + std::to_string(i % 20000) + ' ';
  NgramTable table;
  for (int page = 0; page < 2; ++page) {
    add_text_ngrams(table, long_word + " tail", opts(1, 2));
    add_text_ngrams(table, many, opts(1, 1));
  }
  NgramTable moved = std::move(table);
  // The table was just moved from. It must start empty again and share nothing with the moved one,
  // which is finished first.
  add_text_ngrams(table, "fresh start", opts(1, 1));
  const auto rows = finish_rows(std::move(moved), counted(4));
  ASSERT_EQ(rows.size(), 20000u);
  EXPECT_EQ(rows.front(), (NgramRow{"w0", 1, 4, 2}));
  auto all = finish_rows(std::move(table), counted(1));
  EXPECT_EQ(grams(all), (std::vector<std::string>{"fresh", "start"}));
  NgramTable again;
  add_text_ngrams(again, long_word + " tail", opts(1, 2));
  add_text_ngrams(again, long_word + " tail", opts(1, 2));
  all = finish_rows(std::move(again), counted(2));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (NgramRow{long_word + " tail", 2, 2, 2}));
  EXPECT_EQ(all[1].ngram, long_word);
  EXPECT_EQ(all[2].ngram, "tail");
}

// Counted on several threads, each n-gram in one table of its own, the rows
// are those of one table: pages counted once across their texts and across
// batches, the stop words, lengths, counts and limits the same.
TEST(Ngrams, ShardedCountsAreOneTablesCounts) {
  std::vector<std::vector<std::string>> pages;
  for (int p = 0; p < 300; ++p) {
    std::string text;
    // Fixed arithmetic makes the pages differ yet stay the same on every run. "the" after every
    // fifth word gives the stop-word options something to drop.
    for (int w = 0; w < 40; ++w) text += "w" + std::to_string((p * 7 + w * w) % 53) + (w % 5 ? " " : " the ");
    // "apple pie" occurs in two texts of most pages, which must still count as one page. Every
    // third page has an empty text instead.
    pages.push_back({text, "Apple pie and the apple tart", p % 3 ? "apple pie" : ""});
  }
  for (const auto& options : {opts(1, 3), opts(2, 4, true), counted(3, 25), opts(4, 4)}) {
    NgramTable one;
    for (const auto& texts : pages) {
      std::vector<std::string_view> views(texts.begin(), texts.end());
      add_texts_ngrams(one, views, options);
    }
    const auto expected = finish_rows(std::move(one), options);
    ASSERT_FALSE(expected.empty());
    for (unsigned threads : {1u, 3u}) {
      ShardedNgramCounter counter(options, threads);
      const std::span<const std::vector<std::string>> all(pages);
      // Batches of 7, 0 and 293 pages: an empty batch must change nothing, and the split must not
      // show in the rows.
      counter.add_pages(all.subspan(0, 7));
      counter.add_pages(all.subspan(7, 0));
      counter.add_pages(all.subspan(7));
      EXPECT_EQ(counter.finish(), expected) << threads << " threads, n " << options.min_n << "-" << options.max_n;
    }
  }
}

}  // namespace
}  // namespace brinvalk::analysis::ngrams
