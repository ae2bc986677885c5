#include "labels/list_choices.hpp"

#include <gtest/gtest.h>

#include "in_locale.hpp"

namespace brinvalk::desktop {
namespace {

using screens::crawl::import::ColumnChoice;
using screens::crawl::import::PreviewColumn;

TEST(ListChoices, PreviewColumnsHeadersAndNumericShare) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 20; ++i)
    rows.push_back({"https://a.example/" + std::to_string(i), i < 19 ? std::to_string(i) : "many",
                    i < 18 ? "1,5" : "word", "", " "});
  rows.push_back({"https://a.example/short"});  // a short row counts as empty cells
  const auto cols = screens::crawl::import::import_preview_columns({"url", " ", "clicks"}, rows, true, 0, 5);
  EXPECT_EQ(cols, (std::vector<PreviewColumn>{{"url", false},
                                              {"Column 2", true},  // 19 of 20 is 95 %
                                              {"clicks", false},   // 18 of 20 is not
                                              {"Column 4", false},
                                              {"Column 5", false}}));
  // Without data rows nothing is numeric.
  EXPECT_FALSE(screens::crawl::import::import_preview_columns({"n"}, {}, false, 0, 1)[0].numeric);
  EXPECT_EQ(screens::crawl::import::priority_column_choices(cols), (std::vector<ColumnChoice>{{"Column 2", 1}}));
  EXPECT_EQ(screens::crawl::import::import_column_choices({"url", ""}, 3),
            (std::vector<ColumnChoice>{{"url", 3}, {"", 4}}));
}

TEST(ListChoices, ColumnLabelsAndTitles) {
  test::InLocale en("en");
  using screens::crawl::import::column_label;
  EXPECT_EQ(column_label(std::vector<std::string>{"url", "clicks"}, 1), "clicks");
  EXPECT_EQ(column_label(std::vector<std::string>{"url"}, 1), "");
  EXPECT_EQ(column_label(std::nullopt, 0), "");
  EXPECT_EQ(screens::settings::section_title(screens::settings::Section::Mcp), "MCP Server");
  EXPECT_EQ(screens::settings::section_title(screens::settings::Section::Data), "Data & Storage");
  EXPECT_EQ(screens::crawl::bot_hits::translate_column_title(5), "Other search bots");
  EXPECT_EQ(screens::crawl::bot_hits::translate_column_title(99), "URL");
}

TEST(ListChoices, LanguagesAndReadings) {
  test::InLocale en("en");
  const auto choices = i18n::language_choices("Use the system language", "beta",
                                              {{"en", "English", false}, {"de", "Deutsch", true}});
  EXPECT_EQ(choices, (std::vector<i18n::LanguageChoice>{
                         {std::nullopt, "Use the system language"}, {"en", "English"}, {"de", "Deutsch (beta)"}}));
  const auto readings = screens::crawl::import::log_import_readings(
      {{"plugin.unknown_thing", 3}, {"response_codes.client_error_4xx", 12}});
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0].label, "plugin.unknown_thing");
  EXPECT_EQ(readings[0].count, 3u);
  EXPECT_NE(readings[1].label, "response_codes.client_error_4xx");
  EXPECT_FALSE(readings[1].label.empty());
}

}  // namespace
}  // namespace brinvalk::desktop
