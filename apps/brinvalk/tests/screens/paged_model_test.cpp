// The paged model over a backend double whose answers the test releases:
// which windows it asks for, late answers, and the signals Qt's model tester
// checks.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>

#include "backend/demo/demo_backend.hpp"
#include "screens/crawl/tables/paged_table_model.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "job_queue.hpp"

namespace brinvalk::desktop::screens::crawl::tables {
namespace {

using testing::JobQueue;

struct Script {
  std::uint64_t total = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;  // offset, limit
  // A sorted table: a row that arrived later, ahead of the rows from here on.
  std::optional<std::uint64_t> inserted_at;
  std::uint64_t value(std::uint64_t i) const {
    if (!inserted_at || i < *inserted_at) return i * 10;
    return i == *inserted_at ? i * 10 - 5 : (i - 1) * 10;
  }
};

// A table of numbers: row i holds i (tens, in the sorted form).
class NumbersModel final : public PagedTableModel<int, std::uint64_t> {
 public:
  NumbersModel(std::shared_ptr<Script> script, JobRunner runner)
      : PagedTableModel(
            backend::demo::new_demo_backend(), std::move(runner),
            [script](backend::Backend&, const int&) { return CountAnswer{script->total}; },
            [script](backend::Backend&, const int&, std::uint64_t offset, std::uint64_t limit) {
              script->reads.emplace_back(offset, limit);
              RowsAnswer<std::uint64_t> a;
              for (auto i = offset; i < std::min(offset + limit, script->total); ++i)
                a.rows.push_back(script->inserted_at ? script->value(i) : i);
              a.total = script->total;
              return a;
            },
            nullptr) {}
  RowRange visible;
  bool appends = true;
  void header_clicked(int) override {}
  SortIndicator sort_indicator() const override { return {}; }
  QWidget* make_empty_view(QWidget*) override { return nullptr; }
  void add_row_actions(int, QMenu&) override {}
  void expose_visible() {
    set_visible_rows_source([this] { return visible; });
  }

 protected:
  bool appends_only() const override { return appends; }
  int column_count() const override { return 2; }
  int default_width(int) const override { return 100; }
  QString header_label(int c) const override { return QString::number(c); }
  std::string cell_text(const std::uint64_t& row, int) const override { return std::to_string(row); }
};

struct Fixture {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  JobQueue jobs;
  NumbersModel model{script, jobs.runner()};
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

  explicit Fixture(std::uint64_t total) {
    script->total = total;
    model.expose_visible();
    model.reload(false);
    jobs.release(0);  // the count; it asks for rows 0-40
  }
};

TEST(PagedModel, AsksForOneWindowAroundTheVisibleRows) {
  Fixture f(5000);
  ASSERT_EQ(f.jobs.row_jobs().size(), 1u);
  EXPECT_EQ(f.jobs.row_jobs()[0].window, (RowRange{0, 160}));
  f.jobs.release(0);
  f.model.request_rows(1000, 1025);
  f.model.request_rows(1000, 1025);
  f.model.request_rows(1005, 1020);  // inside the window in flight
  ASSERT_EQ(f.jobs.size(), 1u);
  EXPECT_EQ(f.jobs.info(0).window, (RowRange{960, 1120}));
  f.jobs.release(0);
  EXPECT_EQ(f.script->reads.back(), (std::pair<std::uint64_t, std::uint64_t>{960, 160}));
  EXPECT_EQ(f.model.data(f.model.index(1000, 0), Qt::DisplayRole).toString(), "1000");
  EXPECT_FALSE(f.model.data(f.model.index(900, 0), kCachedRole).toBool());
}

TEST(PagedModel, AsksOffset60Limit160For100To130Of1000) {
  Fixture f(1000);
  f.jobs.release(0);
  f.model.request_rows(100, 130);
  ASSERT_EQ(f.jobs.size(), 1u);
  f.jobs.release(0);
  EXPECT_EQ(f.script->reads.back(), (std::pair<std::uint64_t, std::uint64_t>{60, 160}));
  f.model.request_rows(150, 180);
  EXPECT_EQ(f.jobs.size(), 0u);
  f.model.request_rows(200, 230);
  ASSERT_EQ(f.jobs.size(), 1u);
  EXPECT_EQ(f.jobs.info(0).window, (RowRange{160, 320}));
}

TEST(PagedModel, AnAnswerOfAnOlderGenerationChangesNothing) {
  Fixture f(1000);
  // A new view while the first rows are still on their way.
  f.script->total = 300;
  f.model.reload(false);
  ASSERT_EQ(f.jobs.size(), 2u);
  f.jobs.release(0);  // the old rows answer
  EXPECT_EQ(f.model.cached_rows(), 0u);
  EXPECT_EQ(f.model.pending_window(), std::nullopt);
  EXPECT_EQ(f.model.rowCount(), 1000);  // the old total stays until the new count
  f.jobs.release(0);  // the new count
  EXPECT_EQ(f.model.rowCount(), 300);
  f.jobs.drain();
  EXPECT_EQ(f.model.cached_rows(), 160u);
  // Late answers to two reloads in a row: only the last one counts.
  f.script->total = 50;
  f.model.reload(false);
  f.script->total = 70;
  f.model.reload(false);
  f.jobs.release(1);
  f.jobs.release(0);
  EXPECT_EQ(f.model.rowCount(), 70);
}

TEST(PagedModel, KeepingReloadKeepsPositionAndRows) {
  Fixture f(1000);
  f.jobs.drain();
  f.model.request_rows(500, 530);
  f.jobs.drain();
  const auto cached = f.model.cached_rows();
  f.model.visible = {500, 530};
  f.script->total = 1200;  // new rows were appended
  f.model.reload(true);
  f.jobs.drain();
  EXPECT_EQ(f.model.rowCount(), 1200);
  EXPECT_EQ(f.model.cached_rows(), cached);  // nothing fetched again
  EXPECT_FALSE(f.model.loading());
  // With nothing visible it asks for rows around 0-40.
  f.model.visible = {};
  f.model.reload(true);
  f.jobs.release(0);
  EXPECT_EQ(f.jobs.size(), 0u);  // rows 0-159 are cached already
}

// Another crawl opened (a fresh reload) and the poll's reload that keeps the
// view asked before the fresh count answered: the table still waits for its
// first count, and starts at the top, not where the old crawl's view stood.
TEST(PagedModel, KeepingReloadBeforeAFreshCountAnswersStartsAtTheTop) {
  Fixture f(1000);
  f.jobs.drain();
  f.model.visible = {500, 530};
  f.model.request_rows(500, 530);
  f.jobs.drain();
  int scrolled = 0;
  QObject::connect(&f.model, &PagedModelBase::scroll_to_top, [&] { ++scrolled; });
  f.script->total = 3;
  f.model.reload(false);
  f.model.reload(true);
  EXPECT_TRUE(f.model.loading());
  f.jobs.release(0);  // the fresh count, dropped
  EXPECT_TRUE(f.model.loading());
  f.model.visible = {};  // the view went to the top
  f.jobs.release(0);
  EXPECT_FALSE(f.model.loading());
  EXPECT_EQ(scrolled, 1);
  EXPECT_EQ(f.model.rowCount(), 3);
  ASSERT_EQ(f.jobs.row_jobs().size(), 1u);
  EXPECT_EQ(f.jobs.row_jobs()[0].window, (RowRange{0, 3}));
}

// A sorted table while the crawl goes on: a new row lands among the cached
// ones, which must be fetched again rather than shown in their old places
// (one row lost, another shown twice at the edge of the cache).
TEST(PagedModel, KeepingReloadOfAnOrderNewRowsCanEnterFetchesItsRowsAgain) {
  Fixture f(1000);
  f.model.appends = false;
  f.script->inserted_at = 5000;  // tens, none inserted yet
  f.model.reload(false);
  f.jobs.drain();
  f.model.request_rows(200, 230);
  f.jobs.drain();
  ASSERT_EQ(f.model.cached_rows(), 320u);
  f.model.visible = {0, 30};
  f.script->inserted_at = 5;
  f.script->total = 1001;
  f.model.reload(true);
  f.jobs.release(0);  // the count
  EXPECT_EQ(f.model.rowCount(), 1001);
  EXPECT_EQ(f.model.data(f.model.index(5, 0), Qt::DisplayRole).toString(), "50");  // shown until replaced
  f.jobs.drain();
  f.model.request_rows(150, 180);
  f.jobs.drain();
  for (int r = 0; r < f.model.rowCount(); ++r) {
    if (!f.model.data(f.model.index(r, 0), kCachedRole).toBool()) continue;
    ASSERT_EQ(f.model.data(f.model.index(r, 0), Qt::DisplayRole).toString(), QString::number(f.script->value(r)))
        << "row " << r;
  }
  EXPECT_EQ(f.model.data(f.model.index(5, 0), Qt::DisplayRole).toString(), "45");
  EXPECT_TRUE(f.model.data(f.model.index(160, 0), kCachedRole).toBool());
}

TEST(PagedModel, EmptyViewAsksNoRowsButReloadsStillCount) {
  Fixture f(0);
  EXPECT_EQ(f.jobs.size(), 0u);
  f.model.request_rows(0, 40);
  EXPECT_EQ(f.jobs.size(), 0u);
  f.model.reload(false);
  ASSERT_EQ(f.jobs.size(), 1u);
  EXPECT_TRUE(f.jobs.info(0).count);
}

TEST(PagedModel, ACompletionAfterTheModelIsGoneIsDropped) {
  auto script = std::make_shared<Script>();
  script->total = 10;
  JobQueue jobs;
  {
    NumbersModel model(script, jobs.runner());
    model.reload(false);
  }
  jobs.release(0);  // runs the backend call, drops the completion
  EXPECT_EQ(jobs.size(), 0u);
}

// A screen reader meets a row still on its way as loading, not as empty
// cells, and reads the row's text once it arrives.
TEST(PagedModel, ARowOnItsWaySaysLoadingToAScreenReader) {
  Fixture f(5000);  // counted; rows 0-160 asked for, not yet answered
  PagedTableView view(&f.model);
  view.resize(400, 300);
  view.show();
  auto* table = QAccessible::queryAccessibleInterface(&view)->tableInterface();
  ASSERT_NE(table, nullptr);
  const auto cell_name = [&] { return table->cellAt(0, 1)->text(QAccessible::Name); };
  EXPECT_EQ(cell_name(), "Loading row…");
  EXPECT_EQ(f.model.data(f.model.index(0, 1), Qt::DisplayRole), QVariant());  // nothing to copy
  f.jobs.release(0);
  EXPECT_EQ(cell_name(), "0");
  // Its column header says how the column sorts.
  auto* at = QAccessible::queryAccessibleInterface(&view);
  QAccessibleInterface* header = nullptr;
  for (int i = 0; i < at->childCount() && !header; ++i)
    if (at->child(i)->role() == QAccessible::ColumnHeader) header = at->child(i);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->text(QAccessible::Name), "0");
  EXPECT_EQ(header->text(QAccessible::Description), "0. Click to sort");
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl::tables
