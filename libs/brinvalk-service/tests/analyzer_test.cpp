/*
 * Drives an Analyzer over a small stored crawl: the page rules run on one record first, then the
 * post-crawl analyses and the plugin phases run against the crawl's own store. A recording sink
 * keeps the phases in the order they arrive, and a plugin-data stub counts its flushes and makes
 * each one fail, so a storage error that is swallowed can be told from one that is returned. The
 * second test puts a real script in the plugins folder before the service opens, then reads the
 * outcome back from both the store and the plugin's log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "brinvalk/crawler/client_seams.hpp"
#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/analyzer.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service {
namespace {

struct Phases final : crawler::PhaseSink {
  std::vector<std::pair<std::string, float>> seen;
  void report(std::string_view phase, float percent) override { seen.emplace_back(std::string(phase), percent); }
};

class CountingPluginData final : public PluginData {
 public:
  std::size_t queue_columns(PluginColumnRow) override { return 0; }
  void store_issue_def(const PluginIssueDef&) override {}
  Result<std::vector<std::pair<std::string, core::json::Value>>> columns_for_url(std::string_view) override {
    return std::vector<std::pair<std::string, core::json::Value>>{};
  }
  // Fails on purpose: crawl_finished has to succeed all the same, and the counter proves that the
  // flush was tried rather than skipped.
  Status flush_columns() override {
    ++flushes;
    return unexpected(ServiceError::make(ServiceErrorKind::Storage, "disk full"));
  }
  Result<std::vector<PluginIssueDef>> read_issue_defs() override { return std::vector<PluginIssueDef>{}; }
  int flushes = 0;
};

TEST(Analyzer, PageRulesThenPostCrawlAnalysesThenPluginPhases) {
  testing::TempDir tmp;
  auto svc = testing::open_test_service(tmp.path());
  auto page = testing::html_page("http://site.test/");
  auto crawl = testing::crawl_with(*svc, "c", {page}, {});
  auto plugin_data = std::make_shared<CountingPluginData>();
  Analyzer analyzer(crawl->store, plugin_data);

  auto issues = analyzer.analyse_page(page, crawl->store->config());
  EXPECT_NE(std::find_if(issues.begin(), issues.end(),
                         [](const core::Issue& i) { return i.issue_id == "security.http_urls"; }),
            issues.end());

  Phases phases;
  // A failing flush of the plugin data is logged, not returned.
  ASSERT_TRUE(analyzer.crawl_finished(*crawl->store, crawl->store->config(), phases));
  // Checked before the indexes below, which count back from the end: with fewer than three
  // entries, n - 3 would wrap round to a huge unsigned index.
  ASSERT_GE(phases.seen.size(), 3u);
  auto n = phases.seen.size();
  EXPECT_EQ(phases.seen[n - 3].first, "done");
  EXPECT_EQ(phases.seen[n - 2], (std::pair<std::string, float>{"plugins", 95.0f}));
  EXPECT_EQ(phases.seen[n - 1], (std::pair<std::string, float>{"plugins", 100.0f}));
  EXPECT_EQ(plugin_data->flushes, 1);
}

// A site-wide issue without its page's `url` is left out, and the plugin's
// log says how many were.
TEST(Analyzer, SiteWideIssuesWithoutAUrlAreLeftOutAndLogged) {
  testing::TempDir tmp;
  // The folder and the script have to be there before open_test_service, because the plugin is
  // expected to be loaded once the service is open.
  std::filesystem::create_directories(tmp / "plugins");
  std::ofstream(tmp / "plugins" / "site.lua")
      << "//! id = \"site\"\n//! name = \"Site\"\n"
         "function on_crawl_complete(ctx)\n"
         " return { { id = 'kept', url = 'http://site.test/' }, { id = 'lost' }, { id = 'lost2' } }\nend\n";
  auto svc = testing::open_test_service(tmp.path());
  ASSERT_TRUE(svc && svc->plugins);
  auto page = testing::html_page("http://site.test/");
  auto crawl = testing::crawl_with(*svc, "c", {page}, {});
  Analyzer analyzer(crawl->store, std::make_shared<CountingPluginData>(), svc->plugins);
  Phases phases;
  ASSERT_TRUE(analyzer.crawl_finished(*crawl->store, crawl->store->config(), phases));
  auto issues = crawl->store->all_issues();
  ASSERT_TRUE(issues);
  std::vector<std::string> ids;
  for (const auto& i : *issues)
    if (i.issue_id.starts_with("plugin.")) ids.push_back(i.issue_id);
  // A stored id is built as "plugin.", the plugin's id and the issue's own id, so `kept` from
  // `site` becomes plugin.site.kept; the two issues without a `url` leave no trace in the store.
  EXPECT_EQ(ids, std::vector<std::string>{"plugin.site.kept"});
  auto log = (*svc->plugins->get_plugin("site"))->context()->log_entries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().message, "on_crawl_complete: 2 of its 3 issues have no `url` and are left out");
  EXPECT_EQ(log.back().level, 2);
}

}  // namespace
}  // namespace brinvalk::service
