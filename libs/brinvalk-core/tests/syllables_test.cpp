/*
 * Pins syllable_count to expected counts for a table of words, with the failing word printed
 * beside a wrong count.
 */
#include "brinvalk/core/syllables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace brinvalk::core {
namespace {

TEST(Syllables, CountsVowelGroupsWithTheEnglishCorrections) {
  // Text without letters counts 0 ("42"), while a word with no vowel but "y", such as "rhythm",
  // still counts 1.
  const std::pair<std::string, unsigned> cases[] = {
      {"the", 1}, {"table", 2}, {"make", 1},   {"wanted", 2}, {"jumped", 1}, {"wishes", 2},
      {"boxes", 1}, {"rhythm", 1}, {"don't", 1}, {"42", 0},     {"Café", 1},  {"I", 1},
      {"watches", 2}, {"uses", 2}, {"sizes", 2}, {"added", 2}, {"rated", 2}, {"loved", 1},
      {"LOVED", 1}, {"ye", 1}, {"be", 1}, {"free", 1}, {"queueing", 1}, {"x-ray-ed", 1},
      {"Zoë", 1}, {"hello" + std::string(70, 'a') + "es", 1},  // longer than the ASCII buffer
  };
  for (auto [word, n] : cases) EXPECT_EQ(syllable_count(word), n) << word;
}

}  // namespace
}  // namespace brinvalk::core
