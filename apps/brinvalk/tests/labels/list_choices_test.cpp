/*
 * Checks the fixed titles of settings sections and bot-hit columns, and the list of languages
 * offered to the user, all under an English locale.
 */
#include "labels/list_choices.hpp"

#include <gtest/gtest.h>

#include "in_locale.hpp"

namespace brinvalk::desktop {
namespace {

TEST(ListChoices, Titles) {
  test::InLocale en("en");
  EXPECT_EQ(screens::settings::section_title(screens::settings::Section::Mcp), "MCP Server");
  EXPECT_EQ(screens::settings::section_title(screens::settings::Section::Data), "Data & Storage");
  EXPECT_EQ(screens::crawl::bot_hits::translate_column_title(5), "Other search bots");
  // An index past the known columns falls back to "URL" instead of failing.
  EXPECT_EQ(screens::crawl::bot_hits::translate_column_title(99), "URL");
}

TEST(ListChoices, Languages) {
  test::InLocale en("en");
  const auto choices = i18n::language_choices("Use the system language", "beta",
                                              {{"en", "English", false}, {"de", "Deutsch", true}});
  // The system choice comes first and carries no code; the beta flag becomes a translated suffix
  // on the name.
  EXPECT_EQ(choices, (std::vector<i18n::LanguageChoice>{
                         {std::nullopt, "Use the system language"}, {"en", "English"}, {"de", "Deutsch (beta)"}}));
}

}  // namespace
}  // namespace brinvalk::desktop
