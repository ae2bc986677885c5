/*
 * Checks the text measures against hand-counted cases and against hashes rebuilt here with xxHash.
 * The first test runs each text through the separate counters and through measure_text, so the two
 * routes must agree. The second checks that both fingerprints ignore case and punctuation but
 * depend on word order.
 */
#include <gtest/gtest.h>
#include <xxhash.h>

#include "brinvalk/parse/measures.hpp"

namespace brinvalk::parse {
namespace {

TEST(Measures, WordsAndSentences) {
  // Letter words and their syllables feed the reading ease.
  struct Case {
    const char* text;
    // "Chapter 1\nText." has three words but two letter words, since "1" has no letter, and the
    // line break ends a sentence without a full stop. A hyphen splits a word; the apostrophe in
    // "can't" and the point in "3.14" do not.
    std::uint64_t words, sentences, letter_words, syllables;
  } cases[] = {
      {"", 0, 0, 0, 0},
      {"... !!! --", 0, 0, 0, 0},
      {"can't 3.14", 2, 1, 1, 1},
      {"e-mail", 2, 1, 2, 2},
      {"One. Two! Three?", 3, 3, 3, 3},
      {"One.\nTwo!\nThree?", 3, 3, 3, 3},
      {"Chapter 1\nText.", 3, 2, 2, 3},
      {"...", 0, 0, 0, 0},
      {"Hello, World!", 2, 1, 2, 3},
      {"Caf\u00e9 na\u00efve 42x", 3, 1, 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_words(c.text), c.words) << c.text;
    EXPECT_EQ(count_sentences(c.text), c.sentences) << c.text;
    auto m = measure_text(c.text);
    EXPECT_EQ(m.word_count, c.words) << c.text;
    EXPECT_EQ(m.sentence_count, c.sentences) << c.text;
    EXPECT_EQ(m.letter_words, c.letter_words) << c.text;
    EXPECT_EQ(m.syllables, c.syllables) << c.text;
  }
}

TEST(Measures, Fingerprints) {
  EXPECT_EQ(compute_content_hash(""), "");
  // Text without words has the fingerprint 0.
  EXPECT_EQ(compute_simhash("!?"), 0u);
  EXPECT_EQ(compute_content_hash("Hello, World!"), compute_content_hash("hello world"));
  EXPECT_EQ(compute_simhash("Hello, World!"), compute_simhash("hello world"));
  EXPECT_NE(compute_content_hash("Hello World"), compute_content_hash("World Hello"));
  EXPECT_NE(compute_simhash("Hello World"), compute_simhash("World Hello"));
  EXPECT_EQ(compute_content_hash("ÉCOLE ΟΔΟΣ Straße"), compute_content_hash("école οδος straße"));
  EXPECT_EQ(compute_simhash("ÉCOLE ΟΔΟΣ"), compute_simhash("école οδος"));
  EXPECT_EQ(normalize_for_hash("  Hello,  WORLD!  "), "hello world");

  // One or two words: the hash of the lower-cased words joined by a space.
  EXPECT_EQ(compute_simhash("Word"), XXH3_64bits("word", 4));
  EXPECT_EQ(compute_simhash("Two Words"), XXH3_64bits("two words", 9));

  // 128-bit hash written high half first, zero padded.
  auto h = compute_content_hash("a");
  XXH128_hash_t x = XXH3_128bits("a", 1);
  char want[33];
  // 32 hex digits and the terminating null fill the 33 bytes exactly.
  std::snprintf(want, sizeof want, "%016llx%016llx", (unsigned long long)x.high64, (unsigned long long)x.low64);
  EXPECT_EQ(h, want);
  for (const char* t : {"a", "b c", "zzz yyy xxx", "12 34"}) EXPECT_EQ(compute_content_hash(t).size(), 32u);

  // Three or more words: one shingle per start position.
  std::string_view feats[] = {"a b c", "b c d"};
  int counters[64] = {};
  for (auto f : feats) {
    auto v = XXH3_64bits(f.data(), f.size());
    // Each shingle votes on every bit: +1 where its hash has a 1, -1 where it has a 0.
    for (int i = 0; i < 64; ++i) counters[i] += (v >> i) & 1 ? 1 : -1;
  }
  std::uint64_t want_sim = 0;
  // A tie leaves the bit 0. With two shingles a counter ends at 2, 0 or -2, so only bits set in
  // both hashes survive.
  for (int i = 0; i < 64; ++i)
    if (counters[i] > 0) want_sim |= 1ull << i;
  EXPECT_EQ(compute_simhash("A b, C d."), want_sim);
}

}  // namespace
}  // namespace brinvalk::parse
