#include <gtest/gtest.h>

#include "brinvalk/core/sheets/workbook.hpp"

using namespace brinvalk::core::sheets;
namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::vector<std::string>>> sheets_of(const fs::path& path) {
  auto book = open_workbook_auto(path);
  EXPECT_TRUE(book) << path << ": " << (book ? "" : book.error());
  std::vector<std::vector<std::vector<std::string>>> out;
  if (!book) return out;
  for (std::size_t i = 0; i < (*book)->sheet_names().size(); ++i) {
    auto cells = (*book)->read_cells(i);
    EXPECT_TRUE(cells) << path << " sheet " << i;
    if (cells) out.push_back(used_range_rows(*cells));
  }
  return out;
}

}  // namespace

TEST(Workbooks, EveryFormatGivesTheSameCells) {
  const fs::path dir = fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-crawler/tests/data/listfile";
  const auto xlsx = sheets_of(dir / "book.xlsx");
  ASSERT_FALSE(xlsx.empty());
  for (const char* name : {"book.xls", "book.xlsb"}) EXPECT_EQ(sheets_of(dir / name), xlsx) << name;
  // A number, a date kept as its serial number, text as stored; the hidden
  // second sheet too.
  using Rows = std::vector<std::vector<std::string>>;
  ASSERT_EQ(xlsx.size(), 2u);
  EXPECT_EQ(xlsx[0], (Rows{{"URL", "Note", ""},
                           {"https://site.test/a", "42", ""},
                           {"  https://site.test/b  ", "45352", ""},
                           {"1", "http://site.test/c?x=1,2", "HTTPS://site.test/D"},
                           {"ftp://site.test/no", "https://site.test/a", ""}}));
  EXPECT_EQ(xlsx[1], (Rows{{"https://site.test/a", "https://site.test/hidden"}}));
}
