// Crawl references, tab names and filter ids, formats from file names.
#include <gtest/gtest.h>

#include "util/crawl_ref.hpp"

namespace brinvalk::cli::test {
namespace {

using service::crawls::CrawlListEntry;

CrawlListEntry entry(std::string name, std::int64_t secs, std::uint32_t nanos = 0) {
  CrawlListEntry e;
  e.name = std::move(name);
  e.created = {secs, nanos};
  return e;
}

std::string pick(const std::vector<CrawlListEntry>& list, std::string_view ref) {
  auto r = util::resolve_crawl_ref(list, ref);
  return r ? (*r)->name : "error: " + r.error().message;
}

TEST(CrawlRef, ResolvesByKeywordNameAndPart) {
  std::vector<CrawlListEntry> list{entry("20240101-shop", 100, 5), entry("20240102-blog", 100, 9),
                                   entry("latest", 50), entry("shop", 10), entry("20240103-shop-b", 100, 9)};
  EXPECT_EQ(pick(list, "latest"), "20240103-shop-b");  // same time: the later in the list
  EXPECT_EQ(pick(list, "last"), "20240103-shop-b");
  EXPECT_EQ(pick(list, "shop"), "shop");  // exact before contained
  EXPECT_EQ(pick(list, "blog"), "20240102-blog");
  EXPECT_EQ(pick(list, "Latest"), "error: no crawl matches 'Latest' (see `brinvalk-cli crawls list`)");
  EXPECT_EQ(pick(list, "2024"),
            "error: '2024' matches 3 crawls (20240101-shop, 20240102-blog, 20240103-shop-b); be more specific");
  std::vector<CrawlListEntry> six;
  for (int i = 0; i < 6; ++i) six.push_back(entry("c" + std::to_string(i), i));
  EXPECT_EQ(pick(six, ""), "error: '' matches 6 crawls (c0, c1, c2, c3); be more specific");
  EXPECT_EQ(pick({entry("only", 1)}, ""), "only");
  EXPECT_EQ(pick({}, "latest"),
            "error: there are no crawls in the data directory (run `brinvalk-cli crawl ...` first, or pass a "
            ".brinvalk file)");
}

TEST(TabNames, ParseAndResolve) {
  ASSERT_EQ(util::tab_list().size(), 30u);
  EXPECT_EQ(util::tab_name(util::tab_list()[11]), "links");  // links right after content
  EXPECT_EQ(*util::parse_tab_name(" Page Titles "), core::TabId::PageTitles);
  EXPECT_EQ(*util::parse_tab_name("response-codes"), core::TabId::ResponseCodes);
  auto bad = util::parse_tab_name("titles");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("unknown tab 'titles'. Tabs: internal, external, security, response_codes,", 0),
            0u);
  EXPECT_FALSE(bad.error().kind);

  auto by_filter = util::resolve_tab_filter(std::nullopt, std::string("page_titles.missing"));
  ASSERT_TRUE(by_filter);
  EXPECT_EQ(by_filter->first, core::TabId::PageTitles);
  auto as_given = util::resolve_tab_filter(std::string("url"), std::string("page_titles.missing"));
  ASSERT_TRUE(as_given);
  EXPECT_EQ(as_given->first, core::TabId::Url);
  EXPECT_EQ(util::resolve_tab_filter(std::nullopt, std::string("nope")).error().message,
            "cannot tell which tab the filter 'nope' belongs to: pass --tab (see `brinvalk-cli filters`)");
  EXPECT_EQ(util::resolve_tab_filter(std::nullopt, std::nullopt).error().message,
            "--tab is required (see `brinvalk-cli filters` for the tab names)");
}

TEST(TabNames, FormatFromPath) {
  EXPECT_EQ(util::format_from_path("out/report.NDJSON"), ExportFormatArg::Ndjson);
  EXPECT_EQ(util::format_from_path("a.jsonl"), ExportFormatArg::Ndjson);
  EXPECT_EQ(util::format_from_path("x.xlsx"), ExportFormatArg::Xlsx);
  EXPECT_EQ(util::format_from_path("data.tar.gz"), std::nullopt);
  EXPECT_EQ(util::format_from_path(".csv"), std::nullopt);
  EXPECT_EQ(util::format_from_path("dir/.."), std::nullopt);
  EXPECT_EQ(util::format_from_path("noext"), std::nullopt);
}

}  // namespace
}  // namespace brinvalk::cli::test
