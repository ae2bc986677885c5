/*
 * Compares the language and region code strings with pinned iso-codes JSON files, then feeds two
 * tag validators good and bad samples. The validators answer opposite questions, invalid for
 * hreflang and valid for the lang attribute, so the same EXPECT macro means different things in
 * the two tests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "brinvalk/analysis/lang_codes.hpp"
#include "brinvalk/core/json/json.hpp"

namespace brinvalk::analysis {
namespace {

// The two-letter codes of a pinned iso-codes list, in order, space-separated.
std::string iso_codes(const std::string& file, const std::string& list) {
  std::ifstream f(std::string(BRINVALK_TEST_DATA) + "/" + file);
  std::stringstream ss;
  ss << f.rdbuf();
  auto v = core::json::parse(ss.str());
  EXPECT_TRUE(v) << file;
  // The set sorts and removes duplicates, so the constants must be in alphabetical order with
  // single spaces and no trailing one. Entries without alpha_2 are skipped.
  std::set<std::string> codes;
  for (const auto& entry : v->find(list)->as_array())
    if (const auto* code = entry.find("alpha_2")) codes.insert(code->as_string());
  std::string out;
  for (const auto& c : codes) out += (out.empty() ? "" : " ") + c;
  return out;
}

TEST(LanguageCodes, MatchTheIsoCodesLists) {
  EXPECT_EQ(kLanguageCodes, iso_codes("iso_639-2.json", "639-2"));
  EXPECT_EQ(kRegionCodes, iso_codes("iso_3166-1.json", "3166-1"));
  // n two-letter codes joined by spaces take 3n - 1 characters: 184 languages give 551, 249
  // regions give 746.
  EXPECT_EQ(kLanguageCodes.size(), 551u);
  EXPECT_EQ(kRegionCodes.size(), 746u);
}

TEST(LanguageCodes, Hreflang) {
  for (const char* valid : {"x-default", "X-Default", "  x-default ", "en", "EN", "en-US", "en-us", "en-GB", "es-419",
                            "zh-Hant", "zh-Hant-TW", "sr-Latn-RS", "en-Abcd"})
    EXPECT_FALSE(is_invalid_hreflang(valid)) << valid;
  for (const char* invalid : {"xdefault", "x-default-us", "eng", "fil", "en_US", "en-UK", "en-XK", "en-USA", "en-12",
                              "en-1234", "en-", "-US", "", "en-US-x", "zh-Hant-TW-x", "sh", "iw", "mo", "zh-TW-Hant"})
    EXPECT_TRUE(is_invalid_hreflang(invalid)) << invalid;
}

TEST(LanguageCodes, LangAttribute) {
  // Three-letter gsw passes here, while the hreflang test rejects eng and fil.
  for (const char* valid : {"en-US", "de", "gsw", "zh-Hant-TW", "x-klingon", "i-navajo", " en "})
    EXPECT_TRUE(is_valid_language_tag(valid)) << valid;
  for (const char* invalid : {"EN_us", "english", "e", "en-", "qq", "en-toolongsubtag", "", "e1"})
    EXPECT_FALSE(is_valid_language_tag(invalid)) << invalid;
}

}  // namespace
}  // namespace brinvalk::analysis
