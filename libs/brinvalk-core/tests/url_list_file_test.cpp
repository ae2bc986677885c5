/*
 * Checks how a list file is classified and cut into candidate lines. The kind follows from the
 * lowercased extension, without a look at the content. The lines come either from a text in
 * memory, through list_lines, or from a file, through read_list_lines, which passes them to a
 * callback and returns how many were too long.
 */
#include "brinvalk/core/url_list_file.hpp"

#include <unistd.h>

#include <fstream>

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
    // The directory has an extension of its own, which must not be taken for that of a name
    // without one.
    const auto ext = lowercase_extension(std::filesystem::path("dir.csv") / c.name);
    EXPECT_EQ(ext, c.extension) << c.name;
    EXPECT_EQ(list_file_kind(ext), c.kind) << c.name;
  }
}

TEST(UrlListFile, CandidateLines) {
  // A lone \r ends a line just as \n and \r\n do, and byte order marks are dropped at the start of
  // later lines too, even two in a row.
  const std::string text =
      "\xEF\xBB\xBF" "a\r\n"
      "  # comment\r\n"
      "\n \t \n"
      "\xEF\xBB\xBF\xEF\xBB\xBF b c \n"
      "\xEF\xBB\xBF#bom comment\n"
      "d\re\r\rf";
  EXPECT_EQ(list_lines(text), (std::vector<std::string_view>{"a", "b c", "d", "e", "f"}));
  EXPECT_TRUE(list_lines("").empty());
}

// Read line by line, the same candidates come out, whatever the read size;
// lines past the bound are counted, not held.
TEST(UrlListFile, LinesReadOneAtATime) {
  const auto path = std::filesystem::temp_directory_path() / ("brinvalk-list-lines-" + std::to_string(::getpid()));
  const std::string long_line(70000, 'L');  // spans reads of the file
  // The first long line is exactly as long as the bound and is kept; the second, one "x" longer,
  // is the one counted as skipped.
  const std::string text = "\xEF\xBB\xBF" "a\r\n  # comment\r\n\n" + long_line + "\n \xFF b \n" + long_line + "x\rd\re";
  std::ofstream(path, std::ios::binary) << text;
  std::vector<std::string> got;
  auto skipped = read_list_lines(path, [&](std::string_view line) { got.emplace_back(line); }, 70000);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, 1u);
  EXPECT_EQ(got, (std::vector<std::string>{"a", long_line, "\xEF\xBF\xBD b", "d", "e"}));
  std::filesystem::remove(path);
  // The file has just been removed, so the same path now stands for a missing one.
  auto missing = read_list_lines(path, [](std::string_view) {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Io);
}

}  // namespace
}  // namespace brinvalk::core::url_list
