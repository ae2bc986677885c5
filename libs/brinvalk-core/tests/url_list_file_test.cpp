#include "brinvalk/core/url_list_file.hpp"

#include <gtest/gtest.h>

namespace brinvalk::core::url_list {
namespace {

TEST(UrlListFile, KindByExtensionAlone) {
  struct Case {
    std::string name;
    std::optional<std::string> extension;
    ListFileKind kind;
  };
  const std::vector<Case> cases = {
      {"urls.CSV", "csv", ListFileKind::Csv},
      {"urls.tsv", "tsv", ListFileKind::Tsv},
      {"book.XlsB", "xlsb", ListFileKind::Workbook},
      {"book.ods", "ods", ListFileKind::Workbook},
      {"macros.xlam", "xlam", ListFileKind::Text},
      {"map.xml.GZ", "gz", ListFileKind::Sitemap},
      {"map.xml", "xml", ListFileKind::Sitemap},
      {".csv", std::nullopt, ListFileKind::Text},
      {"..", std::nullopt, ListFileKind::Text},
      {"urls.", std::nullopt, ListFileKind::Text},
      {"urls", std::nullopt, ListFileKind::Text},
      {"urls.\xFF", std::nullopt, ListFileKind::Text},
  };
  for (const auto& c : cases) {
    const auto ext = lowercase_extension(std::filesystem::path("dir.csv") / c.name);
    EXPECT_EQ(ext, c.extension) << c.name;
    EXPECT_EQ(list_file_kind(ext), c.kind) << c.name;
  }
}

TEST(UrlListFile, CandidateLines) {
  const std::string text =
      "\xEF\xBB\xBF" "a\r\n"
      "  # comment\r\n"
      "\n \t \n"
      "\xEF\xBB\xBF\xEF\xBB\xBF b c \n"
      "\xEF\xBB\xBF#bom comment\n"
      "d\re";
  EXPECT_EQ(list_lines(text), (std::vector<std::string_view>{"a", "b c", "d\re"}));
  EXPECT_TRUE(list_lines("").empty());
}

}  // namespace
}  // namespace brinvalk::core::url_list
