// The Tests tab of the AI pages screen over the demo backend: scenario and
// run loads, selection rules, search, compare indexes and the table cells.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>

#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "job_queue.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/ai_pages/scenarios_model.hpp"

namespace brinvalk::desktop::screens::ai_pages {
namespace {

using crawl::tables::testing::JobQueue;

class OneRun : public backend::testing::ForwardingBackend {
 public:
  OneRun(std::shared_ptr<backend::Backend> inner) : ForwardingBackend(std::move(inner)) {}
  backend::Expected<std::vector<core::CardRun>> card_test_results() override {
    auto runs = inner_->card_test_results();
    if (runs && single) runs->resize(1);
    return runs;
  }
  bool single = false;
};

core::CardScenario scenario(std::string id, std::string name) {
  core::CardScenario s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.need = "A need";
  return s;
}

TEST(AiPagesTestsTab, LoadsSelectsSearchesAndClampsTheComparison) {
  auto demo = backend::demo::new_demo_backend();
  ASSERT_TRUE(demo->save_card_scenario(scenario("s-trail", "Trail running on wet paths")));
  ASSERT_TRUE(demo->save_card_scenario(scenario("s-jacket", "A jacket for winter")));
  auto backend = std::make_shared<OneRun>(demo);
  JobQueue jobs;
  AiPagesScreen screen(app::ScreenId::AiPages, backend, nullptr, jobs.runner());
  QAbstractItemModelTester tester(screen.scenarios_model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(screen.stage("ai", "tests:2"));
  EXPECT_EQ(screen.tests_view(), 2);
  jobs.drain();
  ASSERT_EQ(screen.scenarios().size(), 2u);
  ASSERT_EQ(screen.runs().size(), 2u);
  EXPECT_EQ(screen.runs().front().id, "run-baseline");  // earliest first
  EXPECT_EQ(screen.selected_scenario(), screen.scenarios().front().id);
  EXPECT_EQ(screen.compare_runs(), (std::pair<std::size_t, std::size_t>{0, 1}));

  // The latest run's answer fills the trail scenario's row.
  const auto* model = screen.scenarios_model();
  int trail = -1;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->data(model->index(r, 0), Qt::DisplayRole).toString() == "Trail running on wet paths") trail = r;
  ASSERT_GE(trail, 0);
  EXPECT_EQ(model->data(model->index(trail, 1), Qt::DisplayRole).toString(), "Active");
  EXPECT_EQ(model->data(model->index(trail, 2), Qt::DisplayRole).toString(), "Passed");
  EXPECT_EQ(model->data(model->index(trail, 3), Qt::DisplayRole).toString(), "100%");

  screen.tests_search()->setText("  Trail ");
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(screen.selected_scenario(), "s-trail");
  screen.stage("ai", "find:");
  EXPECT_EQ(model->rowCount(), 2);

  // The selected scenario deleted: the next load selects the first one.
  ASSERT_TRUE(demo->delete_card_scenario("s-trail"));
  backend->single = true;
  screen.reload_scenarios();
  jobs.drain();
  EXPECT_EQ(screen.selected_scenario(), "s-jacket");
  EXPECT_EQ(screen.compare_runs(), (std::pair<std::size_t, std::size_t>{0, 0}));
  // Back to Cards loads nothing for the Tests tab.
  screen.stage("ai", "cards:0");
  for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_TRUE(jobs.info(i).count);
}

TEST(AiPagesTestsTab, GroundedShareAndRunOrder) {
  for (auto [share, text] : {std::pair{0.125, "13%"}, {0.0, "0%"}, {0.5, "50%"}, {0.994, "99%"}, {0.995, "100%"}})
    EXPECT_EQ(grounded_percent(share), text) << share;
  std::vector<core::CardRun> runs(4);
  runs[0].id = "late";
  runs[0].started_at = core::DateTime{7200, 0};
  runs[1].id = "none-a";
  runs[2].id = "early";
  runs[2].started_at = core::DateTime{3600, 0};
  runs[3].id = "none-b";
  sort_runs(runs);
  std::vector<std::string> ids;
  for (const auto& r : runs) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"none-a", "none-b", "early", "late"}));
}

}  // namespace
}  // namespace brinvalk::desktop::screens::ai_pages
