// Crawl references, tab names and filter ids, formats from file names.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <tuple>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/store/read/overview.hpp"
#include "cli_env.hpp"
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

// A command's crawl argument: a regular file is opened whatever its name,
// anything else is looked up among the stored crawls.
TEST(CrawlArg, FileFirstThenStoredCrawls) {
  namespace fs = std::filesystem;
  DataDir data;
  data.make_crawl("20240101-shop", "https://shop.test/", {"https://shop.test/"});
  data.make_crawl("20240102-blog", "https://blog.test/", {"https://blog.test/"});
  // A crawl file named like the keyword, outside the crawls folder.
  fs::rename(data.make_crawl("elsewhere", "https://other.test/", {"https://other.test/"}), data.root() / "latest");
  std::ofstream(data.root() / "notes.txt") << "not a crawl\n";
  fs::create_directory(data.root() / "blog");
  fs::create_symlink(data.crawls() / "20240101-shop.brinvalk", data.root() / "link");
  auto urls = [&](const std::string& arg) {
    return data.run({"--json", "urls", arg}, {.env = {}, .cwd = data.root().string()});
  };
  auto shows = [&](const std::string& arg, const std::string& url) {
    auto r = urls(arg);
    EXPECT_EQ(r.code, 0) << arg << ": " << r.err;
    EXPECT_NE(r.out.find("\"url\": \"" + url + "\""), std::string::npos) << arg << ": " << r.out;
  };
  shows("latest", "https://other.test/");  // the file in the working directory
  shows("link", "https://shop.test/");     // a link to a crawl file is a file
  shows("blog", "https://blog.test/");     // a directory is a reference

  auto text = urls("notes.txt");  // tried as a crawl file: the store's refusal
  EXPECT_EQ(text.code, 1);
  EXPECT_NE(text.out.find("\"kind\": \"Storage\""), std::string::npos) << text.out;
  EXPECT_EQ(text.err.find("no crawl matches"), std::string::npos) << text.err;

  auto slash = urls("./blog");
  EXPECT_EQ(slash.code, 1);
  EXPECT_EQ(slash.err, "error: no crawl matches './blog' (see `brinvalk-cli crawls list`)\n");

  // The same crawl by path and by name is opened once, under one id.
  auto same = data.run({"compare", (data.crawls() / "20240101-shop.brinvalk").string(), "shop"});
  EXPECT_EQ(same.code, 1);
  EXPECT_EQ(same.err, "error: the two arguments are the same crawl\n");

  // A copy outside the data directory is another file: a name or `latest`
  // after it still means a crawl of the data directory.
  fs::create_directory(data.root() / "backup");
  fs::copy_file(data.crawls() / "20240102-blog.brinvalk", data.root() / "backup" / "20240102-blog.brinvalk");
  const std::string copy = (data.root() / "backup" / "20240102-blog.brinvalk").string();
  for (const std::string ref : {"20240102-blog", "blog", "latest"}) {
    auto r = data.run({"--json", "compare", copy, ref});
    EXPECT_EQ(r.code, 0) << ref << ": " << r.err;
    EXPECT_NE(r.out.find("\"unchanged\""), std::string::npos) << ref << ": " << r.out;
  }
}

TEST(CrawlArg, EmptyCrawlsFolder) {
  DataDir data;
  auto file = data.make_crawl("kept", "https://kept.test/", {"https://kept.test/"});
  std::filesystem::rename(file, data.root() / "kept.brinvalk");
  auto ref = data.run({"urls", "latest"});
  EXPECT_EQ(ref.code, 1);
  EXPECT_EQ(ref.err,
            "error: there are no crawls in the data directory (run `brinvalk-cli crawl ...` first, or pass a .brinvalk "
            "file)\n");
  auto path = data.run({"urls", (data.root() / "kept.brinvalk").string()});
  EXPECT_EQ(path.code, 0) << path.err;
  EXPECT_NE(path.out.find("https://kept.test/"), std::string::npos) << path.out;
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
}

// Filters are checked against the catalogue and against the tab they are
// given with; every refusal is a usage error.
TEST(TabNames, FiltersResolveOrAreRefusedWithTheirReason) {
  using O = std::optional<std::string>;
  struct Case {
    O tab, filter;
    std::optional<core::TabId> tab_found;
    std::string error;  // how the message begins
  };
  const std::vector<Case> cases = {
      {std::nullopt, "page_titles.missing", core::TabId::PageTitles, ""},
      {std::nullopt, "response_codes.2xx", core::TabId::ResponseCodes, ""},  // an overview key
      {std::nullopt, "h1.all", core::TabId::H1, ""},
      // Overview keys of no tab: the internal pages they select, or the tab given.
      {std::nullopt, "indexability.indexable", core::TabId::Internal, ""},
      {"directives", "indexability.non_indexable", core::TabId::Directives, ""},
      {"url", "plugin.mine", core::TabId::Url, ""},
      {"page_titles", "page_titles.missing", core::TabId::PageTitles, ""},
      {"url", "page_titles.missing", std::nullopt,
       "the filter 'page_titles.missing' belongs to the tab page_titles, not url: pass --tab page_titles or leave "
       "--tab out"},
      {std::nullopt, "nope", std::nullopt, "unknown filter 'nope' (see `brinvalk-cli filters` for the filter ids)"},
      {std::nullopt, "page_titles.mising", std::nullopt,
       "unknown filter 'page_titles.mising' (did you mean 'page_titles.missing'?) (see `brinvalk-cli filters` for "
       "the filter ids)"},
      {"h1", "h1.nosuch", std::nullopt, "unknown filter 'h1.nosuch' for the tab h1. Its filters: h1."},
      {std::nullopt, "plugin.mine", std::nullopt,
       "the plugin finding 'plugin.mine' has no tab of its own: pass the tab whose columns to show, such as --tab "
       "internal --filter plugin.mine"},
      {std::nullopt, std::nullopt, std::nullopt, "--tab is required (see `brinvalk-cli filters` for the tab names)"},
  };
  // Every key the pages table takes by name resolves alone.
  for (const auto& f : store::read::overview_filters())
    EXPECT_TRUE(util::resolve_tab_filter(std::nullopt, std::string(f.key))) << f.key;
  for (const auto& f : analysis::catalogue())
    EXPECT_TRUE(util::resolve_tab_filter(std::nullopt, std::string(f.id))) << f.id;
  for (const auto& c : cases) {
    auto r = util::resolve_tab_filter(c.tab, c.filter);
    if (c.tab_found) {
      ASSERT_TRUE(r) << c.filter.value_or("") << ": " << r.error().message;
      EXPECT_EQ(r->first, *c.tab_found);
      EXPECT_EQ(r->second, c.filter);
    } else {
      ASSERT_FALSE(r) << c.filter.value_or("");
      EXPECT_EQ(r.error().message.substr(0, c.error.size()), c.error);
    }
  }
}

// A tab export also takes what the export reads itself: blanks around the
// id, "all" and the quick-filter words; the unknown stay refused.
TEST(TabNames, ExportFiltersTheExportReads) {
  using O = std::optional<std::string>;
  const std::vector<std::tuple<O, O, O>> taken = {
      {"internal", "ALL", "ALL"},
      {"internal", " internal.html ", "internal.html"},
      {"response_codes", "4xx", "4xx"},
      {"logs", " LOGS.ALL ", "LOGS.ALL"},
      {std::nullopt, " page_titles.missing", "page_titles.missing"},
  };
  for (const auto& [tab, filter, handed_on] : taken) {
    auto r = util::resolve_export_tab_filter(tab, filter);
    ASSERT_TRUE(r) << *filter << ": " << r.error().message;
    EXPECT_EQ(r->second, handed_on);
  }
  auto unknown = util::resolve_export_tab_filter("h1", "h1.nosuch");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message.rfind("unknown filter 'h1.nosuch' for the tab h1.", 0), 0u);
  EXPECT_FALSE(util::resolve_export_tab_filter(std::nullopt, "all"));  // no tab to take it from
  // The Bot hits table takes no filter: the refusal names none to try,
  // whether the id is unknown or one of the tab's findings, and it is the
  // export's own Config refusal, so `--json` names the same kind.
  for (const auto& [tab, filter] : std::vector<std::pair<O, std::string>>{
           {"logs", "nosuch"}, {"logs", "logs.bot_error"}, {std::nullopt, "logs.indexable_never_hit"}}) {
    auto r = util::resolve_export_tab_filter(tab, filter);
    ASSERT_FALSE(r) << filter;
    EXPECT_EQ(r.error().message, "the Bot hits tab has no filter '" + filter + "': export it without a filter");
    EXPECT_EQ(r.error().kind, service::ServiceErrorKind::Config) << filter;
  }
}

TEST(TabNames, FindingIdsAndSortColumns) {
  EXPECT_TRUE(util::check_finding_id("page_titles.missing"));
  EXPECT_TRUE(util::check_finding_id("plugin.anything"));
  auto id = util::check_finding_id("nosuch.id");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "unknown finding id 'nosuch.id' (see `brinvalk-cli filters` for the ids)");
  EXPECT_EQ(util::check_finding_id("h1.mising").error().message,
            "unknown finding id 'h1.mising' (did you mean 'h1.missing'?) (see `brinvalk-cli filters` for the ids)");

  EXPECT_TRUE(util::check_sort_column("address"));
  EXPECT_TRUE(util::check_sort_column("word_count"));
  auto sort = util::check_sort_column("adress");
  ASSERT_FALSE(sort);
  EXPECT_EQ(sort.error().message.rfind("cannot sort by 'adress' (did you mean 'address'?). Columns: id, url, status,", 0),
            0u)
      << sort.error().message;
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
