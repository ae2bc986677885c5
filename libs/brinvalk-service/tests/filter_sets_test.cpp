// One filter, one set of pages: the URL table, the filter counts, the tab
// export and the issue summary answer the same pages for every filter id.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/page_table.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/service/tab_keys.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::queries {
namespace {

using service::testing::crawl_with;
using service::testing::html_page;
using service::testing::TempDir;
using Urls = std::set<std::string>;

const std::string kSite = "https://site.test";

class FilterSets : public ::testing::Test {
 protected:
  TempDir tmp;
  std::shared_ptr<Service> svc = service::testing::open_test_service(tmp.path());
  crawls::CrawlHandle crawl;

  // Rules run on the answered pages only, so the 404 pages carry no
  // directive rows; the default settings exclude /wp-admin/ from findings.
  void SetUp() override {
    auto missing = html_page(kSite + "/gone");
    missing.fetch.status = 404;
    missing.data.reset();
    auto admin_missing = html_page(kSite + "/wp-admin/gone");
    admin_missing.fetch.status = 404;
    admin_missing.data.reset();
    auto outside = html_page("https://other.test/");
    outside.is_internal = false;
    std::vector<core::Issue> issues;
    for (const auto& path : {"/", "/a", "/wp-admin/"}) {
      issues.push_back({"directives.index", kSite + path, std::nullopt});
      issues.push_back({"structured_data.json_ld", kSite + path, std::nullopt});
    }
    for (const auto& path : {"/gone", "/wp-admin/gone"})
      issues.push_back({"response_codes.client_error_4xx", kSite + path, "404"});
    crawl = crawl_with(*svc, "c",
                       {html_page(kSite + "/"), html_page(kSite + "/a"), html_page(kSite + "/wp-admin/"), missing,
                        admin_missing, outside},
                       issues);
  }

  Urls table(const std::string& filter) {
    store::UrlQuery q;
    q.filter = filter;
    q.limit = 100;
    auto page = query_urls(*svc, *crawl, q);
    EXPECT_TRUE(page) << filter;
    Urls out;
    if (page)
      for (const auto& r : page->rows) out.insert(r.url);
    EXPECT_EQ(page ? page->total : 0, out.size()) << filter;
    return out;
  }

  Urls desktop_table(const std::string& filter) {
    PageQuery q;
    q.filter = filter;
    q.limit = 100;
    auto page = query_pages(*svc, *crawl, q);
    EXPECT_TRUE(page) << filter;
    Urls out;
    if (page)
      for (const auto& r : page->rows) out.insert(r.url);
    return out;
  }

  Urls exported(const std::string& filter) {
    auto path = tmp.path() / "out.csv";
    auto tab = filter_tab(filter);
    EXPECT_TRUE(tab) << filter;
    auto rows = exports::write_tab_export(*svc, *crawl, tab.value_or(core::TabId::Internal), filter, core::Format::Csv, false,
                                 path);
    EXPECT_TRUE(rows) << filter;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    Urls out;
    while (std::getline(in, line)) out.insert(line.substr(0, line.find(',')));
    EXPECT_EQ(rows.value_or(0), out.size()) << filter;
    return out;
  }

  // The URLs of one filter as `issues --id` and the MCP get_issue_urls list them.
  Urls finding_urls(const std::string& filter) {
    auto page = issue_url_page(*svc, *crawl, filter, 0, 100);
    EXPECT_TRUE(page) << filter;
    Urls out;
    if (page)
      for (const auto& hit : page->hits) out.insert(hit.url);
    EXPECT_EQ(page ? page->total : 0, out.size()) << filter;
    return out;
  }

  std::uint64_t listed_count(const std::string& filter) {
    auto tabs = tab_filter_counts(*svc, *crawl);
    EXPECT_TRUE(tabs);
    if (tabs)
      for (const auto& t : *tabs)
        for (const auto& f : t.filters)
          if (f.id == filter) return f.count;
    ADD_FAILURE() << filter << " is not listed";
    return 0;
  }
};

TEST_F(FilterSets, EverySurfaceListsTheSamePages) {
  const std::string root = kSite + "/", a = kSite + "/a", admin = kSite + "/wp-admin/";
  const std::pair<std::string, Urls> cases[] = {
      // An overview filter that rules also write as rows: the condition holds
      // on the 404 pages too, and a view keeps excluded URLs.
      {"directives.index", {root, a, admin, kSite + "/gone", kSite + "/wp-admin/gone"}},
      // A view written only as rows keeps its excluded URL.
      {"structured_data.json_ld", {root, a, admin}},
      // An issue that is also an overview key: its findings, exclusions applied.
      {"response_codes.client_error_4xx", {kSite + "/gone"}},
      // An alias of an overview filter.
      {"response_codes.success_2xx", {root, a, admin, "https://other.test/"}},
      // A tab's whole view, also the one the catalogue lists.
      {"custom_js.all", {root, a, admin, kSite + "/gone", kSite + "/wp-admin/gone"}},
      {"internal.all", {root, a, admin, kSite + "/gone", kSite + "/wp-admin/gone"}},
  };
  for (const auto& [filter, want] : cases) {
    EXPECT_EQ(table(filter), want) << filter;
    EXPECT_EQ(desktop_table(filter), want) << filter;
    EXPECT_EQ(exported(filter), want) << filter;
    EXPECT_EQ(finding_urls(filter), want) << filter;
    if (analysis::find_filter(filter)) {
      EXPECT_EQ(listed_count(filter), want.size()) << filter;
    }
  }
  // The filters whose pages are their rows list the same pages by id.
  for (const std::string filter : {"structured_data.json_ld", "response_codes.client_error_4xx"})
    EXPECT_EQ(finding_urls(filter), table(filter)) << filter;
  auto summary = issue_summary(*svc, *crawl);
  ASSERT_TRUE(summary);
  auto four = std::find_if(summary->begin(), summary->end(),
                           [](const store::IssueCount& c) { return c.issue_id == "response_codes.client_error_4xx"; });
  ASSERT_NE(four, summary->end());
  EXPECT_EQ(four->count, 1);
}

}  // namespace
}  // namespace brinvalk::service::queries
