#include <gtest/gtest.h>

#include "brinvalk/export/ai_fix.hpp"

namespace {

using namespace brinvalk::exports::ai_fix;

AiFixFinding finding(std::string id, std::uint8_t cls, std::uint8_t prio, std::uint64_t count = 0) {
  AiFixFinding f;
  f.id = std::move(id);
  f.label = "Label " + f.id;
  f.description = "What it means";
  f.fix = "Do\n  this\n";
  f.finding_class = cls;
  f.priority = prio;
  f.count = count;
  return f;
}

TEST(AiFix, FindingsFolderPaths) {
  EXPECT_EQ(write_findings_folder(1, "page_titles.duplicate"), "findings/001-page_titles-duplicate.csv");
  EXPECT_EQ(write_findings_folder(1000, "x"), "findings/1000-x.csv");
  EXPECT_EQ(write_findings_folder(2, "..."), "findings/002-.csv");
  EXPECT_EQ(collapse_lines(" a \r\n\n b\n"), "a b");
}

TEST(AiFix, ListOrderAndForms) {
  auto low = finding("b.low", 0, 0, 1);
  auto high_small = finding("b.high", 0, 2, 1);
  auto high_big = finding("a.high", 0, 2, 5);
  auto improvement = finding("c", 2, 1);
  improvement.description = "Label c";
  improvement.detail = " \n ";
  std::string list = write_findings_list({low, improvement, high_small, high_big}, false);
  EXPECT_EQ(list,
            "## Error\n\n### High impact\n\n"
            "#### Label a.high\n\n- **Finding ID:** `a.high`\n- **Description:** What it means\n"
            "- **Suggested fix:** Do this\n\n"
            "#### Label b.high\n\n- **Finding ID:** `b.high`\n- **Description:** What it means\n"
            "- **Suggested fix:** Do this\n\n"
            "### Low impact\n\n"
            "#### Label b.low\n\n- **Finding ID:** `b.low`\n- **Description:** What it means\n"
            "- **Suggested fix:** Do this\n\n"
            "## Improvement\n\n### Medium impact\n\n"
            "#### Label c\n\n- **Finding ID:** `c`\n- **Suggested fix:** Do this\n\n");
  std::string empty = write_instructions("https://s.test/", {});
  EXPECT_NE(empty.find("the suggested fix.\n\n## Instructions\n"), std::string::npos);
}

TEST(AiFix, PackageContentsListTheFindingCsvs) {
  auto dup = finding("page_titles.duplicate", 0, 2);
  auto missing = finding("page_titles.missing", 1, 1);
  auto package = ai_fix_package_contents(
      {missing, dup}, {{{"https://s.test/m", ""}}, {{"https://s.test/a", "Same"}, {"https://s.test/a", "Again"},
                                                   {"https://s.test/b", "x,y"}}});
  EXPECT_EQ(package.guide_path, "AI-FIX-INSTRUCTIONS.md");
  ASSERT_EQ(package.files.size(), 2u);
  EXPECT_EQ(package.files[0].path, "findings/001-page_titles-duplicate.csv");
  EXPECT_EQ(package.files[0].bytes,
            "URL,Finding ID,Detail\n"
            "https://s.test/a,page_titles.duplicate,Same\n"
            "https://s.test/b,page_titles.duplicate,\"x,y\"\n");
  EXPECT_EQ(package.files[1].path, "findings/002-page_titles-missing.csv");
  EXPECT_NE(package.guide.find("- **Affected URLs:** 2\n- **CSV:** `findings/001-page_titles-duplicate.csv`\n"),
            std::string::npos)
      << package.guide;
  EXPECT_EQ(package.guide.rfind("# Resolve Brinvalk findings with AI\n\n", 0), 0u);
}

}  // namespace
