// Count texts in every language of the list: the plural form of the
// language's rule, with the number grouped as that language writes it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "i18n/catalogue.hpp"
#include "i18n/languages.hpp"
#include "i18n/translate.hpp"
#include "in_locale.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop {
namespace {

// Checks three steps for each listed language: the plural category of a number, the text chosen
// for that category and the number put into it. A language added to the list needs an entry in
// kRule, or the test stops at its code.
TEST(CountTexts, EachLanguagePicksItsFormAndGroupsTheNumber) {
  // The counts separate the rules: 0 is "one" in French only, 12 and 22 part "many" from "few" in
  // Polish, and 1,000,000 is "many" in the Romance languages where 1000 is still "other".
  const std::uint64_t kCounts[] = {0, 1, 2, 5, 12, 22, 1000, 1'000'000};
  // The forms for those counts, by the language's rule.
  const std::map<std::string, std::vector<std::string>> kForms{
      {"one-other", {"other", "one", "other", "other", "other", "other", "other", "other"}},
      {"romance", {"other", "one", "other", "other", "other", "other", "other", "many"}},
      {"fr", {"one", "one", "other", "other", "other", "other", "other", "many"}},
      {"pl", {"many", "one", "few", "many", "many", "few", "many", "many"}},
      {"other", {"other", "other", "other", "other", "other", "other", "other", "other"}},
  };
  const std::map<std::string, std::string> kRule{
      {"en", "one-other"}, {"de", "one-other"}, {"nl", "one-other"}, {"tr", "one-other"}, {"it", "romance"},
      {"es", "romance"},   {"pt-BR", "romance"}, {"pt-PT", "romance"}, {"fr", "fr"},       {"pl", "pl"},
      {"ja", "other"},     {"ko", "other"}};
  const auto& tables = i18n::catalogue();
  for (const auto& lang : i18n::load_language_list()) {
    ASSERT_TRUE(kRule.count(lang.code)) << lang.code;
    const auto& forms = kForms.at(kRule.at(lang.code));
    test::InLocale in(lang.code);
    for (const char* key : {"crawl.urls", "history.delete_all.description"}) {
      for (std::size_t i = 0; i < std::size(kCounts); ++i) {
        auto n = kCounts[i];
        EXPECT_EQ(i18n::plural_name(i18n::plural_category(lang.code, n)), forms[i]) << lang.code << " " << n;
        auto grouped = i18n::format_count(n);
        auto text = i18n::translate_with_args(key, n, {{"n", grouped}});
        // The language's own form; "many" has no texts and reads ".other".
        auto table = tables.find(lang.code);
        // A language without a table of its own is checked against the English texts.
        const auto* own = table == tables.end() ? &tables.at("en") : &table->second;
        auto form = own->find(std::string(key) + "." + forms[i]);
        if (form == own->end()) form = own->find(std::string(key) + ".other");
        ASSERT_NE(form, own->end()) << lang.code << " " << key;
        EXPECT_EQ(text, i18n::substitute_args(form->second, {{"n", grouped}})) << lang.code << " " << n;
        // A form may leave the number out, for instance by writing "one" as a word, so the grouped
        // number is required only where the placeholder stands.
        if (form->second.find("%{n}") != std::string_view::npos) {
          EXPECT_NE(text.find(grouped), std::string::npos) << lang.code << " " << text;
        }
      }
    }
  }
  // A fixed value, because the loop takes its grouping from format_count itself and would not
  // notice a wrong separator.
  test::InLocale de("de");
  EXPECT_EQ(i18n::format_count(1'000'000), "1.000.000");
}

}  // namespace
}  // namespace brinvalk::desktop
