#include "brinvalk/analysis/stop_words.hpp"

#include <gtest/gtest.h>

namespace brinvalk::analysis::stop_words {
namespace {

TEST(StopWords, LanguageOfAPage) {
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::string_view>>> cases = {
      {"EN-us", "en"},
      {"en_GB", "en"},
      {"  en ", "en"},
      {std::nullopt, "en"},
      {"", "en"},
      {"-en", "en"},
      {"pt-BR", "pt"},
      {"fr-CA", "fr"},
      {"NL", "nl"},
      {"TR", "tr"},
      {"english", std::nullopt},
      {"ja", std::nullopt},
      {"zh-Hans", std::nullopt},
  };
  for (const auto& [lang, code] : cases) EXPECT_EQ(stopword_language(lang), code) << lang.value_or("<absent>");
}

TEST(StopWords, ListsAndLookups) {
  const std::vector<std::pair<std::string_view, std::size_t>> sizes = {
      {"en", 177}, {"it", 128}, {"fr", 89}, {"de", 102}, {"es", 78}, {"pt", 75}, {"nl", 73}, {"pl", 77}, {"tr", 47}};
  ASSERT_EQ(stop_word_lists().size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(stop_word_lists()[i].code, sizes[i].first);
    EXPECT_EQ(stop_word_lists()[i].words.size(), sizes[i].second) << sizes[i].first;
  }
  const auto& en = *stopwords_for("en");
  EXPECT_TRUE(en.contains("aren't"));
  EXPECT_FALSE(en.contains("arent"));
  for (auto w : {"a", "i", "s", "t"}) EXPECT_TRUE(en.contains(w)) << w;
  EXPECT_TRUE(stopwords_for("it")->contains("l'"));
  EXPECT_TRUE(stopwords_for("fr")->contains("l'"));
  EXPECT_FALSE(stopwords_for("fr")->contains("l"));
  EXPECT_TRUE(stopwords_for("de")->contains("daß"));
  EXPECT_TRUE(stopwords_for("tr")->contains("çünkü"));
  for (auto code : {"EN", "De", "de-AT", ""}) EXPECT_EQ(stopwords_for(code), nullptr) << code;
}

}  // namespace
}  // namespace brinvalk::analysis::stop_words
