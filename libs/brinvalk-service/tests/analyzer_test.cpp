#include <gtest/gtest.h>

#include "brinvalk/crawler/client_seams.hpp"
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
  ASSERT_GE(phases.seen.size(), 3u);
  auto n = phases.seen.size();
  EXPECT_EQ(phases.seen[n - 3].first, "done");
  EXPECT_EQ(phases.seen[n - 2], (std::pair<std::string, float>{"plugins", 95.0f}));
  EXPECT_EQ(phases.seen[n - 1], (std::pair<std::string, float>{"plugins", 100.0f}));
  EXPECT_EQ(plugin_data->flushes, 1);
}

}  // namespace
}  // namespace brinvalk::service
