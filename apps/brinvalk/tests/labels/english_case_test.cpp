/*
 * Checks the conversion of title-case English labels to sentence case, directly and through the
 * locale-aware wrapper, and the text built for a health score. The direct cases need no locale,
 * while the wrapper and score cases set one through `InLocale`, which puts the earlier locale back
 * at scope end.
 */
#include "labels/english_case.hpp"

#include <gtest/gtest.h>

#include "in_locale.hpp"

namespace brinvalk::desktop::i18n {
namespace {

TEST(EnglishCase, SentenceCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Page Titles Over Pixels", "Page titles over pixels"},
      {"Missing URL Column", "Missing URL column"},       // acronym
      {"Uses JavaScript Links", "Uses JavaScript links"},  // mixed case
      {"Open In Google Chrome", "Open in Google Chrome"},
      {"\"Flesch\" Reading Ease", "\"Flesch\" reading ease"},
      {"Top 100 Words", "Top 100 words"},
      {"Follow-Up Items", "Follow-up items"},
      {"Two  Spaces", "Two  spaces"},
      {"(Quoted) Word", "(Quoted) word"},
      {"Now \"Quoted\"", "Now \"Quoted\""},  // the capital is not the part's first character
      {"Über Ärger", "Über ärger"},
      {"Size × Count", "Size × count"},
      {"Greek Ωmega", "Greek ωmega"},
      {"", ""},
  };
  // Capitals inside a word protect it, so "URL" and "JavaScript" survive while "Column" is
  // lowered.
  for (const auto& c : cases) EXPECT_EQ(sentence_case_english(c.in), c.out) << c.in;
}

TEST(EnglishCase, OnlyInEnglishAndHealthLabels) {
  {
    // Under German the same label must come back untouched, because lowering nouns would misspell
    // them.
    test::InLocale de("de");
    EXPECT_EQ(english_label_case("Page Titles"), "Page Titles");
  }
  test::InLocale en("en");
  EXPECT_EQ(english_label_case("Page Titles"), "Page titles");
  // No score gives no label, whereas 0 is a real score and reads "Poor".
  EXPECT_EQ(health_score_label(std::nullopt), std::nullopt);
  EXPECT_EQ(health_score_label(80), "80 \u00B7 Good");
  EXPECT_EQ(health_score_label(79), "79 \u00B7 Fair");
  EXPECT_EQ(health_score_label(50), "50 \u00B7 Fair");
  EXPECT_EQ(health_score_label(0), "0 \u00B7 Poor");
}

}  // namespace
}  // namespace brinvalk::desktop::i18n
