#include "brinvalk/analysis/post/spelling.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace brinvalk::analysis::spelling {
namespace {

std::vector<std::string> typos(std::string_view text, std::size_t limit = 20) {
  SpellingContext ctx;
  ctx.dictionary = spell_dictionary();
  return find_misspellings(ctx, text, limit);
}

TEST(Spelling, TheEmbeddedDictionaryLoadsOnce) {
  const SpellDictionary* d = spell_dictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(spell_dictionary(), d);
  EXPECT_TRUE(d->check("receive"));
  EXPECT_TRUE(d->check("don't"));
  EXPECT_FALSE(d->check("recieve"));
  EXPECT_FALSE(SpellDictionary::load("", ""));
}

TEST(Spelling, WordsThatAreChecked) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      // Addresses, paths and identifiers are never words.
      {"mail qzxv@wrod.com, see http://recieve.example/teh www.wrodz.org a/teh snake_wrod C:\\wrod\\teh", {}},
      // Capitals, digits, accents, 2 or 41+ letters: never checked.
      {"Teh TEH tEh teh1 cafe\u0301x zq " + std::string(41, 'q'), {}},
      {"teh wrod teh teh teh teh recieve", {"teh", "wrod", "recieve"}},
      // Curly and straight apostrophes are one word; wrapping ones are trimmed.
      {"don\u2019t don't 'recieve' \u2019teh\u2019", {"recieve", "teh"}},
      {"recieve-wrod", {"recieve", "wrod"}},
      // Two letters around an apostrophe make a word that is checked.
      {"x'q x\u2019q xq", {"x'q"}},
      // Tokens end at any white space, ASCII or not.
      {"teh\u00a0wrod\u2003qzxv\vqzxw\fqzxy", {"teh", "wrod", "qzxv", "qzxw", "qzxy"}},
      // Bytes that start no character end no token; a lone U+2019 lead byte
      // holds no word.
      {"\xE2 qzxv\xFFwrod teh\xC3 x\xE2\x80\x99q", {"qzxv", "wrod", "teh", "x'q"}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(typos(text), expected) << text;
}

TEST(Spelling, StopsAtTheLimit) {
  std::vector<std::string> all;
  for (char c = 'a'; c < 'a' + 26; ++c) all.push_back(std::string("qzxw") + c);
  // The words apart, and joined into one long token by hyphens.
  for (const char* gap : {" ", "-"}) {
    std::string text;
    for (const auto& w : all) text += w + gap;
    SpellingContext ctx;
    ctx.dictionary = spell_dictionary();
    EXPECT_EQ(find_misspellings(ctx, text, 20), std::vector<std::string>(all.begin(), all.begin() + 20)) << gap;
    EXPECT_EQ(ctx.verdicts.size(), 20u) << gap;  // the rest of the text was not read
  }
  EXPECT_TRUE(typos("teh", 0).empty());
}

// A run's token cache would otherwise hold every long token it met (hashes
// printed on a page: 90,000 of 10 KB took 1.1 GB where the crawl needs 0.4).
TEST(Spelling, LongTokensAreCheckedButNotKept) {
  SpellingContext ctx;
  ctx.dictionary = spell_dictionary();
  for (int i = 0; i < 200; ++i) {
    const std::string blob = std::string(10000, 'a' + static_cast<char>(i % 26)) + std::to_string(i);
    EXPECT_TRUE(find_misspellings(ctx, blob + " the end", 20).empty());
  }
  EXPECT_EQ(find_misspellings(ctx, std::string(200, 'x') + "-teh", 20), std::vector<std::string>{"teh"});
  std::size_t held = 0;
  for (const auto& [token, words] : ctx.token_typos) held += token.size();
  EXPECT_LT(held, 10000u);
}

// The threads of a run share their verdicts: each text's typos are those a
// context of its own finds, whichever thread checked a word first.
TEST(Spelling, SharedVerdictsGiveEachThreadTheSameTypos) {
  std::vector<std::string> texts;
  for (int i = 0; i < 41; ++i)  // a prime: every thread's stride passes over all
    texts.push_back("teh wrod recieve the end qzx" + std::string(1, static_cast<char>('a' + i % 26)) +
                    " wrod" + std::string(1, static_cast<char>('a' + i % 7)) + " receive");
  std::vector<std::vector<std::string>> expected;
  for (const auto& t : texts) expected.push_back(typos(t));
  SharedVerdicts shared;
  std::vector<std::vector<std::vector<std::string>>> found(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < found.size(); ++w)
      threads.emplace_back([&, w] {
        SpellingContext ctx;
        ctx.dictionary = spell_dictionary();
        ctx.shared = &shared;
        // Each thread in its own order, so that first checks fall on all of them.
        found[w].resize(texts.size());
        for (std::size_t k = 0; k < texts.size(); ++k) {
          const std::size_t i = (k * (2 * w + 1) + w) % texts.size();
          found[w][i] = find_misspellings(ctx, texts[i], 20);
        }
      });
  }
  for (const auto& per_thread : found) EXPECT_EQ(per_thread, expected);
  std::size_t kept = 0;
  for (const auto& shard : shared.shards) kept += shard.verdicts.size();
  EXPECT_GT(kept, 0u);
}

}  // namespace
}  // namespace brinvalk::analysis::spelling
