// A million demo pages in the real view: scroll-bar jumps and wheel turns
// keep one window in flight at most and the cache bounded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <thread>

#include "backend/demo/demo_backend.hpp"
#include "job_queue.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "screens/crawl/tables/pages_model.hpp"

namespace brinvalk::desktop::screens::crawl::tables {
namespace {

// The demo backend with a finished crawl of that many pages.
std::shared_ptr<backend::demo::DemoBackend> finished_demo(std::uint64_t pages) {
  auto backend = backend::demo::new_demo_backend();
  backend->demo_stage_analysis(pages);
  for (int i = 0; i < 1200 && backend->crawl_state() != backend::CrawlState::Finished; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return backend;
}

TEST(TableScroll, AMillionPagesKeepOneWindowAndABoundedCache) {
  auto backend = finished_demo(1'000'000);
  ASSERT_EQ(backend->crawl_state(), backend::CrawlState::Finished);

  testing::JobQueue jobs;
  auto* model = new PagesModel(backend, jobs.runner());
  PagedTable table(model);
  table.resize(1200, 800);
  table.show();
  model->reload(false);
  jobs.drain();
  ASSERT_GT(model->rowCount(), 800'000);
  auto* view = table.view();
  auto* bar = view->verticalScrollBar();
  std::size_t most_cached = 0;
  for (int step = 0; step < 100; ++step) {
    bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * step / 99));
    QApplication::processEvents();
    EXPECT_LE(jobs.row_jobs().size(), 1u) << step;
    const QPoint at = view->viewport()->rect().center();
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QApplication::processEvents();
    EXPECT_LE(jobs.row_jobs().size(), 1u) << step;
    jobs.drain();
    most_cached = std::max(most_cached, model->cached_rows());
    const RowRange shown = view->visible_range();
    ASSERT_LT(shown.start, shown.end);
    for (auto r = shown.start; r < shown.end; ++r)
      ASSERT_TRUE(model->data(model->index(static_cast<int>(r), 0), kCachedRole).toBool()) << r;
  }
  EXPECT_LE(most_cached, 4160u);
  EXPECT_GT(most_cached, 160u);
}

// A table behind another one (the crawl screen keeps its broken-links,
// opportunities and bot-hits tables so) has no visible rows: its count must
// not make it fetch, keep and measure every row of the crawl, which froze the
// window for seconds when a crawl with many broken links was opened.
TEST(TableScroll, AViewWithoutHeightAsksOnlyTheFirstWindow) {
  auto backend = finished_demo(20'000);
  ASSERT_EQ(backend->crawl_state(), backend::CrawlState::Finished);

  testing::JobQueue jobs;
  auto* model = new PagesModel(backend, jobs.runner());
  PagedTable table(model);
  table.resize(1200, 0);
  model->reload(true);
  jobs.drain();
  ASSERT_GT(model->rowCount(), 10'000);
  EXPECT_LE(model->cached_rows(), 160u);
  EXPECT_EQ(table.view()->visible_range().start, table.view()->visible_range().end);

  // Given a height, it fetches the rows it shows and not the rest.
  table.resize(1200, 800);
  table.show();
  QApplication::processEvents();
  jobs.drain();
  const RowRange shown = table.view()->visible_range();
  ASSERT_LT(shown.start, shown.end);
  EXPECT_TRUE(model->data(model->index(static_cast<int>(shown.end - 1), 0), kCachedRole).toBool());
  EXPECT_LE(model->cached_rows(), 400u);
}

// A width the user gives outlives the next query; one below what the
// column's title needs gives way to that at once.
TEST(TableScroll, ColumnWidthsOutliveQueriesAndNeverFallBelowTheirTitle) {
  testing::JobQueue jobs;
  auto* model = new PagesModel(backend::demo::new_demo_backend(), jobs.runner());
  PagedTable table(model);
  table.resize(1200, 800);
  table.show();
  model->reload(false);
  jobs.drain();
  auto* header = table.view()->horizontalHeader();
  header->resizeSection(1, 500);
  model->reload(false);
  jobs.drain();
  EXPECT_EQ(header->sectionSize(1), 500);

  header->resizeSection(1, 5);
  const int least = header->sectionSize(1);
  EXPECT_GT(least, 40);
  model->reload(false);
  jobs.drain();
  EXPECT_EQ(header->sectionSize(1), least);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl::tables
