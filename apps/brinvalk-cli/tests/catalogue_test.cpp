// filters and serp.
#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace json = core::json;

// What count_filters found: tabs, filters over all tabs, and those filters that are views rather
// than issues.
struct Counted {
  std::size_t groups = 0;
  std::size_t rows = 0;
  std::size_t views = 0;
};
// A text that does not parse is recorded as a failure and gives zero counts, so the caller goes on
// to its own checks.
Counted count_filters(const std::string& text) {
  auto doc = json::parse(text);
  EXPECT_TRUE(doc);
  Counted c;
  if (!doc) return c;
  for (const auto& group : doc->as_array()) {
    ++c.groups;
    for (const auto& f : group.find("filters")->as_array()) {
      ++c.rows;
      // A view is not a finding, so its kind and impact must be null; this is checked for each row
      // counted.
      if (!f.find("is_issue")->as_bool()) {
        ++c.views;
        EXPECT_TRUE(f.find("kind")->is_null());
        EXPECT_TRUE(f.find("impact")->is_null());
      }
    }
  }
  return c;
}

TEST(Filters, TheWholeCatalogueGroupedByTab) {
  DataDir data;
  auto all = count_filters(data.run({"--json", "filters"}).out);
  EXPECT_EQ(all.groups, 30u);
  EXPECT_EQ(all.rows, 276u);
  auto issues = count_filters(data.run({"--json", "filters", "--issues-only"}).out);
  // 276 filters less 207 issues leaves 69 views, and --issues-only must drop them all.
  EXPECT_EQ(issues.rows, 207u);
  EXPECT_EQ(issues.views, 0u);

  // The tab may be typed by its title, "Page Titles", as well as by its id. The shorter "titles"
  // is refused at the end of the test.
  auto text = data.run({"filters", "--tab", "Page Titles"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out.rfind("Titles (--tab page_titles)\n  Filter id                 Name                      Kind"
                           "         Impact\n  page_titles.missing       Missing                   error        high\n",
                           0),
            0u)
      << text.out;
  // A blank line closes the tab's block.
  EXPECT_EQ(text.out.substr(text.out.size() - 2), "\n\n");
  // Plugins name their findings as a crawl runs: the listing says where to find them.
  EXPECT_EQ(text.err,
            "plugin findings (plugin.<plugin>.<finding>) are listed per crawl by `brinvalk-cli issues CRAWL`; pass "
            "one as --tab internal --filter plugin.<plugin>.<finding>\n");
  auto views = data.run({"filters", "--tab", "internal"});
  EXPECT_NE(views.out.find("\n  internal.html        HTML        view\n"), std::string::npos) << views.out;
  EXPECT_EQ(data.run({"filters", "--tab", "titles"}).code, 1);
}

TEST(Serp, PreviewInTextAndJson) {
  DataDir data;
  auto r = data.run({"serp", "Short title", "A description.", "--url", "https://a.example/b/c"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nShort title\nA description.\n\ntitle        "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(truncated)"), std::string::npos);
  // 120 wide letters are far more than a result title can show, so the title must come back marked
  // as truncated and shorter in bytes.
  std::string long_title(120, 'W');
  auto cut = data.run({"--json", "serp", long_title, "d"});
  auto doc = json::parse(cut.out);
  ASSERT_TRUE(doc) << cut.out;
  EXPECT_TRUE(doc->find("title_truncated")->as_bool());
  EXPECT_LT(doc->find("title")->as_string().size(), long_title.size());
  // The object keeps its keys in order, so the last one can be checked by position.
  EXPECT_EQ(doc->as_object().back().first, "display_url");
}

}  // namespace
}  // namespace brinvalk::cli::test
