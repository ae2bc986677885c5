#include "brinvalk/analysis/post/spelling.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brinvalk::analysis::spelling
