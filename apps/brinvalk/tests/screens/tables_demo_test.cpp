// The five crawl tables over the demo backend: Qt's model tester through
// reloads, sorts, filters, searches and late answers; header sort cycles.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFontMetrics>

#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "i18n/locale.hpp"
#include "job_queue.hpp"
#include "ui/theme_colours.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "screens/crawl/tables/link_models.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"

namespace brinvalk::desktop::screens::crawl::tables {
namespace {

using testing::JobQueue;
using Tester = QAbstractItemModelTester;

// Every cell of the cached rows answers the roles the view reads.
void read_cells(const QAbstractItemModel& m) {
  // The cap of 200 rows bounds the work on a long table. The returned values are thrown away: the
  // point is that data() copes with each role in every column, on rows whose contents have arrived
  // and on rows still waiting.
  for (int r = 0; r < std::min(m.rowCount(), 200); ++r)
    for (int c = 0; c < m.columnCount(); ++c)
      for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::ForegroundRole), int(Qt::FontRole),
                       int(Qt::TextAlignmentRole), int(kCachedRole), int(kPlaceholderRole)})
        (void)m.data(m.index(r, c), role);
}

// A reload, another one before the first answers (late answers), then a
// keeping reload over cached rows.
void reload_cycle(PagedModelBase& model, JobQueue& jobs) {
  // Nothing runs until the queue is told to, so both reloads are pending together and the second
  // overtakes the first.
  model.reload(false);
  model.reload(false);
  // Answers the newer reload first. The drain that follows then delivers the older answer, which
  // the model has to recognise as out of date.
  jobs.release_last();
  jobs.drain();
  // Not drained before the keeping reload, so a request for rows in the middle of the table is
  // still under way when that reload starts.
  model.request_rows(100, 130);
  model.reload(true);
  jobs.drain();
  read_cells(model);
}

TEST(DemoTables, PagesModelThroughTabsSortsAndSearches) {
  // The variable may share its name with the namespace: a name before "::" is looked up among
  // namespaces, types and templates only, so the later backend:: uses still reach the namespace.
  auto backend = backend::demo::new_demo_backend();
  JobQueue jobs;
  PagesModel model(backend, jobs.runner());
  // The tester listens to the model's signals and ends the process on the first broken rule, such
  // as a row count that changes without its begin and end signals. Much of what this test checks
  // therefore has no EXPECT of its own. Declared after the model, it is destroyed before it.
  Tester tester(&model, Tester::FailureReportingMode::Fatal);
  reload_cycle(model, jobs);
  // With an empty table the sorts and searches below would run over nothing and prove nothing.
  ASSERT_GT(model.total_rows(), 0u);
  model.select_tab(core::TabId::PageTitles, "page_titles.all");
  jobs.drain();
  // The click, the search and the change of tab follow each other without a drain, so the answers
  // to the first two arrive when the model already asks for something else.
  model.header_clicked(1);
  model.set_search("tent");
  model.select_tab(core::TabId::ResponseCodes, "response_codes.all");
  jobs.drain();
  reload_cycle(model, jobs);
  // A search without matches takes the table from filled to empty, which puts the removal of all
  // rows before the tester too.
  model.set_search("no page has this text");
  jobs.drain();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(DemoTables, SideTablesThroughTheirViews) {
  auto backend = backend::demo::new_demo_backend();
  JobQueue jobs;
  // The four models share one queue, so a drain answers whichever of them have jobs waiting.
  ImportedModel imported(backend, jobs.runner());
  BotHitsModel bots(backend, jobs.runner());
  OpportunitiesModel opps(backend, jobs.runner());
  BrokenLinksModel broken(backend, jobs.runner());
  Tester t1(&imported, Tester::FailureReportingMode::Fatal), t2(&bots, Tester::FailureReportingMode::Fatal),
      t3(&opps, Tester::FailureReportingMode::Fatal), t4(&broken, Tester::FailureReportingMode::Fatal);

  imported.set_sources(backend->import_sources());
  jobs.drain();
  // No source was chosen by hand: handing over the list is enough to select one.
  ASSERT_EQ(imported.source(), "gsc");
  // Three columns are the same for all sources, and the chosen source's own columns follow them
  // from index 3.
  EXPECT_EQ(imported.columnCount(), 3 + static_cast<int>(imported.data_columns().size()));
  reload_cycle(imported, jobs);
  // Index 4 is the source's second own column, after the fixed 0 to 2 and its first at 3. The sort
  // and the state filter then go out together.
  imported.header_clicked(4);
  imported.choose_state_filter(2);
  jobs.drain();
  EXPECT_EQ(imported.rowCount(), 38);
  // Without a single source there are no own columns to show, so the table shrinks to its three
  // fixed ones while a sort on one of the others was in use.
  imported.choose_source(std::nullopt);
  jobs.drain();
  EXPECT_EQ(imported.columnCount(), 3);

  reload_cycle(bots, jobs);
  bots.header_clicked(3);
  bots.choose_bot("gptbot");
  bots.choose_filter(1);
  jobs.drain();
  read_cells(bots);

  // The casts give both pointers one type, which the braced list needs for its element type to be
  // deduced.
  for (PagedModelBase* m : {static_cast<PagedModelBase*>(&opps), static_cast<PagedModelBase*>(&broken)}) {
    reload_cycle(*m, jobs);
    // Two clicks on one header step the sort on twice before either has been answered.
    m->header_clicked(0);
    m->header_clicked(0);
    jobs.drain();
    read_cells(*m);
  }
  opps.set_search("zzzz-nothing");
  broken.set_filter(store::BrokenLinkFilter::ServerError);
  jobs.drain();
  EXPECT_EQ(opps.rowCount(), 0);
}

// Fixed link rows in place of the demo's.
class LinkRowsBackend final : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // Query, offset and limit are ignored: any request gets this one row and a total of 1.
  backend::LinkOpportunityRows link_opportunity_rows(const backend::LinkOpportunityQuery&, std::uint64_t,
                                                     std::uint64_t) override {
    return {{{"https://s.test/a", "https://s.test/b", "tents", "tents", "", true}}, 1};
  }
  backend::BrokenLinkRows broken_link_rows(const backend::BrokenLinkQuery&, std::uint64_t, std::uint64_t) override {
    // A status of 0 stands for no HTTP answer and carries an error kind instead of a status text.
    // So row(103, nullopt) has the text "Early Hints" and no error, while row(0, "tls") has the
    // error and no text.
    auto row = [](std::uint16_t status, std::optional<std::string> error) {
      backend::BrokenLinkRow r;
      r.source = "https://s.test/";
      r.target = "https://s.test/x";
      r.status = status;
      r.status_text = status ? std::optional<std::string>("Early Hints") : std::nullopt;
      r.error_kind = std::move(error);
      return r;
    };
    return {{row(103, std::nullopt), row(0, "tls"), row(0, "blocked_by_robots"), row(0, "timeout")}, 4};
  }
};

TEST(DemoTables, LinkTableCellsAndTheirEmptyValues) {
  // The cell texts compared below are the English ones, so the locale is set before any of them is
  // read.
  i18n::set_current_locale("en");
  auto backend = std::make_shared<LinkRowsBackend>(backend::demo::new_demo_backend());
  JobQueue jobs;
  OpportunitiesModel opps(backend, jobs.runner());
  BrokenLinksModel broken(backend, jobs.runner());
  opps.reload(false);
  broken.reload(false);
  jobs.drain();
  ASSERT_EQ(opps.rowCount(), 1);
  // An empty sentence stays empty; a via-redirect link reads "Yes".
  EXPECT_EQ(opps.data(opps.index(0, 5), Qt::DisplayRole).toString(), "");
  EXPECT_EQ(opps.data(opps.index(0, 4), Qt::DisplayRole).toString(), "Yes");

  ASSERT_EQ(broken.rowCount(), 4);
  // Taken from the application's palette, as the expected colour depends on the theme in use.
  const auto colours = ui::theme_colours(QApplication::palette());
  // Display position 0 is the status code, 2 the status.
  auto text = [&](int row, int position) { return broken.data(broken.index(row, position), Qt::DisplayRole).toString(); };
  EXPECT_EQ(text(0, 0), "103");
  // A 1xx code as the final answer is drawn like a failure: heavier, and in the danger colour.
  EXPECT_EQ(broken.data(broken.index(0, 0), Qt::FontRole).value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(broken.data(broken.index(0, 0), Qt::ForegroundRole).value<QColor>(), colours.danger);
  // Status 0 is not shown as a number. The code cell has a dash and the status cell tells the
  // reason, taken from the error kind.
  EXPECT_EQ(text(1, 0), "–");
  EXPECT_EQ(text(1, 2), "TLS/SSL error");
  EXPECT_EQ(broken.data(broken.index(1, 2), Qt::ForegroundRole).value<QColor>(), colours.danger);
  EXPECT_EQ(text(2, 2), "No Response");
  EXPECT_EQ(text(3, 2), "Timed out");
}

// Broken links in the store's order (status, then target) while the crawl
// finds more: the one found late lands among the rows already shown.
class GrowingBrokenLinks final : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // Plays the part of the store's sorted result. Nothing here sorts it, so a test that adds a
  // target must insert it where the order puts it.
  std::vector<std::string> targets;
  backend::BrokenLinkRows broken_link_rows(const backend::BrokenLinkQuery&, std::uint64_t offset,
                                           std::uint64_t limit) override {
    // The total is read at each call, so it grows as soon as a target is added, even for a request
    // far down the table.
    backend::BrokenLinkRows page{{}, targets.size()};
    // The end is cut to the list's size: offset 250 with limit 100 over 301 targets gives rows 250
    // to 300. An offset past the end gives no rows, but still the total.
    for (auto i = offset; i < std::min<std::uint64_t>(offset + limit, targets.size()); ++i) {
      backend::BrokenLinkRow r;
      r.source = "https://s.test/";
      r.target = targets[i];
      r.status = 404;
      page.rows.push_back(r);
    }
    return page;
  }
};

TEST(DemoTables, BrokenLinksFoundDuringTheCrawlShowEachRowOnceInItsPlace) {
  auto backend = std::make_shared<GrowingBrokenLinks>(backend::demo::new_demo_backend());
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    // Padding to three digits makes text order equal number order: 7 becomes p007 and 45 becomes
    // p045.
    backend->targets.push_back("https://s.test/p" + std::string(3 - n.size(), '0') + n);
  }
  JobQueue jobs;
  BrokenLinksModel broken(backend, jobs.runner());
  Tester tester(&broken, Tester::FailureReportingMode::Fatal);
  broken.reload(false);
  jobs.drain();
  // Brings in rows far from the top, so that the insertion below shifts rows already held in a
  // second place.
  broken.request_rows(200, 230);
  jobs.drain();
  // "p0045" sorts after "p004" and before "p005", hence index 5. Every later row moves down by
  // one: row 200 held p200 and must now hold p199.
  backend->targets.insert(backend->targets.begin() + 5, "https://s.test/p0045");
  broken.reload(true);  // the crawl screen's tick
  jobs.drain();
  // These rows are asked for after the insertion and must line up with the ones fetched before it,
  // without a repeat or a gap where they meet.
  broken.request_rows(150, 180);
  jobs.drain();
  ASSERT_EQ(broken.rowCount(), 301);
  for (std::uint64_t r = 0; r < 301; ++r) {
    // row_at gives null for a row that is not held, and such rows are skipped. The loop alone
    // would pass with no rows at all, so the check after it demands the inserted one.
    if (const auto* row = broken.row_at(r)) ASSERT_EQ(row->target, backend->targets[r]) << "row " << r;
  }
  ASSERT_TRUE(broken.row_at(5));
}

// The row the user chose stays chosen as rows sort in before it, and loses
// its mark, not its place, once another row stands where it was.
TEST(DemoTables, TheChosenBrokenLinkStaysChosenAsRowsSortInBeforeIt) {
  auto backend = std::make_shared<GrowingBrokenLinks>(backend::demo::new_demo_backend());
  // Only even numbers, which leaves gaps for later rows. Row 20 is p040.
  for (int i = 0; i < 300; i += 2) {
    const std::string n = std::to_string(i);
    backend->targets.push_back("https://s.test/p" + std::string(3 - n.size(), '0') + n);
  }
  JobQueue jobs;
  BrokenLinksModel broken(backend, jobs.runner());
  PagedTableView view(&broken);
  view.resize(900, 600);
  broken.reload(false);
  jobs.drain();
  view.selectRow(20);
  // A copy of the text, since the reloads below replace the rows that row_at points into.
  const std::string chosen = broken.row_at(20)->target;
  const auto current_target = [&] {
    const auto current = view.selectionModel()->currentIndex();
    return current.isValid() ? broken.row_at(current.row())->target : std::string();
  };
  const auto tick = [&] {
    broken.reload(true);
    jobs.drain();
  };
  // The later position goes first, so the insertion at 1 does not shift the one at 3. Both land
  // before row 20, which moves the chosen row to 22.
  backend->targets.insert(backend->targets.begin() + 3, "https://s.test/p005");
  backend->targets.insert(backend->targets.begin() + 1, "https://s.test/p001");
  tick();
  EXPECT_EQ(view.selectionModel()->currentIndex().row(), 22);
  EXPECT_EQ(current_target(), chosen);
  // Pushed out of the rows fetched: no row is marked in its place.
  backend->targets.insert(backend->targets.begin(), 400, "https://s.test/a");
  tick();
  EXPECT_FALSE(view.selectionModel()->currentIndex().isValid());
  // Back among them (the crawl's end took those rows out again): marked again.
  backend->targets.erase(backend->targets.begin(), backend->targets.begin() + 400);
  // The view had no current row in between, so the choice must have been remembered by what the
  // row is, not by its index.
  tick();
  EXPECT_EQ(current_target(), chosen);
}

TEST(DemoTables, PagesHeaderClicksCycleAscendingDescendingUnsorted) {
  auto backend = backend::demo::new_demo_backend();
  JobQueue jobs;
  PagesModel model(backend, jobs.runner());
  // A reference to the model's own query, so each check below sees the state after the latest
  // click.
  const auto& q = model.query();
  model.header_clicked(1);  // status code
  ASSERT_TRUE(q.sort);
  EXPECT_EQ(q.sort->column, static_cast<std::uint8_t>(ui::CrawlColumn::status_code));
  EXPECT_TRUE(q.sort->ascending);
  EXPECT_EQ(model.sort_indicator().column, 1);
  model.header_clicked(1);
  ASSERT_TRUE(q.sort);
  EXPECT_FALSE(q.sort->ascending);
  EXPECT_EQ(model.sort_indicator().order, Qt::DescendingOrder);
  model.header_clicked(1);
  EXPECT_FALSE(q.sort);
  EXPECT_EQ(model.sort_indicator().column, -1);
  model.header_clicked(1);
  EXPECT_TRUE(q.sort && q.sort->ascending);
  model.header_clicked(1);  // descending on status code …
  model.header_clicked(2);  // … then another header starts at ascending
  EXPECT_TRUE(q.sort && q.sort->ascending);
  EXPECT_EQ(q.sort->column, static_cast<std::uint8_t>(ui::CrawlColumn::status));
  // Every click reloads from row 0: one count job each.
  std::size_t counts = 0;
  // Nothing has been drained, so the jobs of all six clicks are still in the queue, and jobs that
  // do not count add 0.
  for (std::size_t i = 0; i < jobs.size(); ++i) counts += jobs.info(i).count;
  EXPECT_EQ(counts, 6u);
  // The meta-keywords tab has no status column: the table is unsorted.
  model.select_tab(core::TabId::MetaKeywords, "meta_keywords.all");
  EXPECT_FALSE(q.sort);
  EXPECT_EQ(model.sort_indicator().column, -1);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), "URL. Click to sort");
}

TEST(DemoTables, ImportedAndBotHitHeadersCycleByKey) {
  auto backend = backend::demo::new_demo_backend();
  JobQueue jobs;
  ImportedModel imported(backend, jobs.runner());
  imported.set_sources(backend->import_sources());
  const auto& q = imported.query();
  // The query changes in the click itself, so these checks need no drain.
  imported.header_clicked(1);
  EXPECT_EQ(q.sort, "matched");
  EXPECT_FALSE(q.descending);
  imported.header_clicked(1);
  EXPECT_TRUE(q.descending);
  imported.header_clicked(1);
  EXPECT_FALSE(q.sort);
  // Columns with equal keys are one column for the cycle.
  std::vector<backend::ImportSourceRow> sources(1);
  sources[0].name = "dup";
  // This source's "url" lands at index 3 and has the same key as the fixed column 0. A click on 0
  // and then on 3 therefore goes from ascending to descending instead of starting again.
  sources[0].columns = {{"url", false}, {"Clicks", true}};
  imported.set_sources(sources);
  imported.header_clicked(0);
  imported.header_clicked(3);  // the imported "url"
  EXPECT_EQ(q.sort, "url");
  EXPECT_TRUE(q.descending);

  BotHitsModel bots(backend, jobs.runner());
  // A click on a header that cannot sort must leave the queue as it was, not just the query.
  const auto before = jobs.size();
  bots.header_clicked(4);  // Googlebot: not sortable
  EXPECT_FALSE(bots.query().sort);
  EXPECT_EQ(jobs.size(), before);
  bots.header_clicked(7);
  EXPECT_EQ(bots.query().sort, "last");

  BrokenLinksModel broken(backend, jobs.runner());
  broken.header_clicked(2);  // "Status": sorts by status, marked on the code
  ASSERT_TRUE(broken.query().sort);
  EXPECT_EQ(broken.query().sort->column, store::BrokenLinkSort::Status);
  EXPECT_EQ(broken.sort_indicator().column, 0);
  broken.header_clicked(0);  // the same key
  EXPECT_FALSE(broken.query().sort->ascending);
}

TEST(DemoTables, ImportedWidthsBelongToTheirColumnSet) {
  auto backend = backend::demo::new_demo_backend();
  JobQueue jobs;
  ImportedModel imported(backend, jobs.runner());
  std::vector<backend::ImportSourceRow> sources(2);
  sources[0].name = "a";
  sources[0].columns = {{"Clicks", true}, {"Query", false}};
  sources[1].name = "b";
  sources[1].columns = {{"Notes", false}};
  imported.set_sources(sources);
  EXPECT_EQ(imported.column_width(0), 260);
  EXPECT_EQ(imported.column_width(1), 100);
  EXPECT_EQ(imported.column_width(2), 85);
  EXPECT_EQ(imported.column_width(3), 85);  // numeric
  EXPECT_EQ(imported.column_width(4), 110);
  imported.store_user_width(0, 400);
  imported.store_user_width(3, 300);
  // Widths set by hand outlive a repeated load, because the set of columns is still the same.
  imported.set_sources(sources);  // the same sources loaded again
  EXPECT_EQ(imported.column_width(0), 400);
  EXPECT_EQ(imported.column_width(3), 300);
  imported.choose_source("b");
  // Even the URL column, which both sources have, returns to its default: a stored width counts
  // for the whole column set.
  EXPECT_EQ(imported.column_width(0), 260);
  EXPECT_EQ(imported.column_width(3), 110);  // "Notes", not the width "Clicks" had
}

// Short URLs for the tables that draw them in the monospace font: the fit
// then stays below its cap and shows what it measured.
class ShortUrlRows final : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  static constexpr const char* kUrls[] = {"https://s.test/guides/page-00001", "https://s.test/a"};
  backend::Expected<backend::BotHitPage> bot_hit_rows(backend::BotHitsQuery q) override {
    backend::BotHitPage page{{}, 2};
    for (const char* url : kUrls) {
      backend::BotUrlRow row;
      row.url = url;
      row.hits = 1;
      // A request with limit 0 gets the total of 2 and no rows.
      if (q.offset == 0 && q.limit > 0) page.rows.push_back(row);
    }
    return page;
  }
  backend::Expected<backend::ImportedRowsPage> imported_rows(backend::ImportedRowsQuery q) override {
    backend::ImportedRowsPage page{{}, {}, 2};
    for (const char* url : kUrls) {
      store::ImportedRow row;
      row.source = "gsc";
      row.url = url;
      if (q.offset == 0 && q.limit > 0) page.rows.push_back(row);
    }
    return page;
  }
};

// Fitting a column leaves room for its texts as they are drawn: in the
// view's font, or the cell's own (the URLs in the monospace font).
TEST(DemoTables, FittedColumnsHoldTheirTextsAsDrawn) {
  auto demo = backend::demo::new_demo_backend();
  auto fixed = std::make_shared<ShortUrlRows>(demo);
  JobQueue jobs;
  ImportedModel imported(fixed, jobs.runner());
  BotHitsModel bots(fixed, jobs.runner());
  OpportunitiesModel opps(demo, jobs.runner());
  BrokenLinksModel broken(demo, jobs.runner());
  // Each model is paired with the index of its URL column, which is 1 for broken links and 0 for
  // the rest.
  const std::pair<PagedModelBase*, int> urls[] = {{&imported, 0}, {&bots, 0}, {&opps, 0}, {&broken, 1}};
  for (auto [model, column] : urls) {
    PagedTableView view(model);
    view.resize(1200, 600);
    model->reload(false);
    jobs.drain();
    // The rows must have arrived before the fit, which can measure only texts the model holds.
    model->request_rows(0, 60);
    jobs.drain();
    ASSERT_GT(model->rowCount(), 0);
    view.fit_columns();
    int checked = 0;
    for (int r = 0; r < std::min(model->rowCount(), 60); ++r) {
      const QModelIndex at = model->index(r, column);
      const QVariant own = at.data(Qt::FontRole);
      const QFont font = own.isValid() ? own.value<QFont>() : view.font();
      const int drawn = QFontMetrics(font).horizontalAdvance(at.data(Qt::DisplayRole).toString());
      // A text 321 pixels wide comes to 340 and is checked; one of 322 is skipped, as a capped
      // column may be narrower than its text.
      if (drawn + 19 > 340) continue;  // beyond the fit's cap
      ++checked;
      EXPECT_GE(view.columnWidth(column), drawn + 8) << at.data(Qt::DisplayRole).toString().toStdString();
    }
    // Fails if every row was skipped as too wide, when the loop would have compared nothing.
    EXPECT_GT(checked, 0);
  }
}

TEST(DemoTables, SelectingARowNamesWhatTheDetailPanelShows) {
  auto backend = backend::demo::new_demo_backend();
  JobQueue jobs;
  auto* imported = new ImportedModel(backend, jobs.runner());
  PagedTableView view(imported);
  std::vector<RowTarget> seen;
  QObject::connect(&view, &PagedTableView::row_selected, [&](int, RowTarget t) { seen.push_back(t); });
  imported->set_sources(backend->import_sources());
  imported->choose_state_filter(2);  // not in the crawl
  jobs.drain();
  ASSERT_GT(imported->rowCount(), 1);
  view.selectRow(0);
  ASSERT_EQ(seen.size(), 1u);
  // A URL outside the crawl has no detail to show, so the target names no URL and asks for the
  // panel to be closed.
  EXPECT_TRUE(seen[0].close_detail);
  EXPECT_FALSE(seen[0].url);
  imported->choose_state_filter(1);
  jobs.drain();
  view.selectRow(1);
  // Only the last target is looked at, so it does not matter whether the change of filter sent one
  // of its own.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().url);
  EXPECT_FALSE(seen.back().close_detail);

  // A link-opportunity row still on its way opens nothing.
  OpportunitiesModel opps(backend, jobs.runner());
  opps.reload(false);
  // With the count answered and the rows still queued, the table has its length but no contents,
  // so row 0 has no URL to give.
  jobs.release(0);  // the count only
  ASSERT_GT(opps.rowCount(), 0);
  EXPECT_FALSE(opps.row_target(0).url);
  // The view does not own its model, so the test deletes it.
  delete imported;
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl::tables
