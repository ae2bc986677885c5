// The crawl tables over the live backend: a crawl of a loopback site, a
// crawl file with the cells that matter, and the empty views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QLabel>

#include "../backend/backend_fixture.hpp"
#include "brinvalk/service/program_options.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "job_queue.hpp"
#include "labels/crawl_columns.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "screens/crawl/tables/link_models.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/blocks.hpp"
#include "ui/text_measure.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::tables {
namespace {

using backend::testing::TempDir;
using testing::JobQueue;
using Tester = QAbstractItemModelTester;

// The texts of every label in a widget tree.
QStringList label_texts(QWidget* w) {
  QStringList out;
  for (auto* l : w->findChildren<QLabel*>()) out << l->text();
  return out;
}

TEST(LiveTables, AllFiveModelsOverACrawlOfALoopbackSite) {
  TempDir dir;
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  ASSERT_TRUE(backend->start_crawl(backend::testing::site_config(server)));
  JobQueue jobs;
  PagesModel pages(backend, jobs.runner());
  ImportedModel imported(backend, jobs.runner());
  BotHitsModel bots(backend, jobs.runner());
  OpportunitiesModel opps(backend, jobs.runner());
  BrokenLinksModel broken(backend, jobs.runner());
  Tester t0(&pages, Tester::FailureReportingMode::Fatal), t1(&imported, Tester::FailureReportingMode::Fatal),
      t2(&bots, Tester::FailureReportingMode::Fatal), t3(&opps, Tester::FailureReportingMode::Fatal),
      t4(&broken, Tester::FailureReportingMode::Fatal);
  const std::vector<PagedModelBase*> all{&pages, &imported, &bots, &opps, &broken};
  // Reloads that keep rows while the crawl runs, as the crawl screen's ticks do.
  while (backend::is_active(backend->crawl_state())) {
    for (auto* m : all) m->reload(true);
    jobs.drain();
  }
  ASSERT_EQ(backend::testing::wait_settled(*backend), backend::CrawlState::Finished);
  for (auto* m : all) {
    m->reload(false);
    m->reload(true);
  }
  jobs.drain();
  EXPECT_EQ(pages.rowCount(), 4);  // home, a, b and the missing page
  EXPECT_EQ(broken.rowCount(), 1);
  EXPECT_EQ(bots.rowCount(), 0);
  ASSERT_TRUE(bots.error_message() || bots.total_rows() == 0);

  pages.header_clicked(1);
  pages.header_clicked(1);
  jobs.drain();
  EXPECT_EQ(pages.data(pages.index(0, 1), Qt::DisplayRole).toString(), "404");
  pages.set_search("/a");
  pages.select_tab(core::TabId::PageTitles, "page_titles.all");
  // A late answer: the search changes again before the first one answers.
  pages.set_search("/b");
  jobs.release_last();
  jobs.drain();
  ASSERT_EQ(pages.rowCount(), 1);
  EXPECT_TRUE(pages.data(pages.index(0, 0), Qt::DisplayRole).toString().endsWith("/b"));
  broken.set_filter(store::BrokenLinkFilter::ServerError);
  broken.header_clicked(3);
  opps.set_search("x");
  jobs.drain();
  EXPECT_EQ(broken.rowCount(), 0);
  backend->shutdown();
}

// A finding on a URL the crawl has no page for (a sitemap file) lists that
// URL under its filter, as many rows as the filter's count says, with no
// values of a page.
TEST(LiveTables, AFindingsUrlWithoutAPageHasItsRowUnderItsFilter) {
  TempDir dir;
  auto file =
      backend::testing::make_crawl_file(dir.path(), "sitemap", backend::testing::pages_of("https://site.test/p", 2));
  const std::string sitemap = "https://site.test/sitemap.xml";
  ASSERT_TRUE(file.store->queue_issues({{"sitemaps.too_many_urls", sitemap, "50001 URLs"}}));
  ASSERT_TRUE(file.store->flush());
  file.store.reset();
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->open_stored_crawl(file.path.string()));
  EXPECT_EQ(backend->filter_counts()["sitemaps.too_many_urls"], 1u);
  JobQueue jobs;
  PagesModel model(backend, jobs.runner());
  Tester tester(&model, Tester::FailureReportingMode::Fatal);
  model.select_tab(core::TabId::Sitemaps, "sitemaps.too_many_urls");
  jobs.drain();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.total_rows(), 1u);
  const auto& columns = model.columns();
  const auto shown = [&](ui::CrawlColumn c) {
    const auto at = std::find(columns.begin(), columns.end(), c) - columns.begin();
    EXPECT_LT(at, model.columnCount()) << ui::column_name(c);
    return model.data(model.index(0, static_cast<int>(at)), Qt::DisplayRole).toString().toStdString();
  };
  EXPECT_EQ(shown(ui::CrawlColumn::address), sitemap);
  EXPECT_EQ(shown(ui::CrawlColumn::status_code), "–");  // as for a URL that never answered
  EXPECT_EQ(shown(ui::CrawlColumn::indexability), "Non-Indexable");
  // Never crawled, it shows no crawl time.
  auto rows = backend->page_rows(backend::TableQuery{"sitemaps.too_many_urls", "", std::nullopt}, 0, 10);
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(ui::cell_text(rows.rows[0], ui::CrawlColumn::crawled), "");
}

// A column the store cannot order by keeps crawl order: it shows no arrow and
// offers no sort, while the others still sort.
TEST(LiveTables, ColumnsWithoutAStoreOrderShowNoSort) {
  TempDir dir;
  auto file = backend::testing::make_crawl_file(dir.path(), "sorts", backend::testing::pages_of("https://site.test/p", 3));
  file.store.reset();
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->open_stored_crawl(file.path.string()));
  JobQueue jobs;
  PagesModel model(backend, jobs.runner());
  model.reload(false);
  jobs.drain();
  const auto& columns = model.columns();
  const auto at = [&](ui::CrawlColumn c) {
    return static_cast<int>(std::find(columns.begin(), columns.end(), c) - columns.begin());
  };
  const int robots = at(ui::CrawlColumn::meta_robots);
  ASSERT_LT(robots, model.columnCount());
  model.header_clicked(robots);
  EXPECT_FALSE(model.query().sort);
  EXPECT_EQ(model.sort_indicator().column, -1);
  EXPECT_TRUE(model.headerData(robots, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty());
  const int size = at(ui::CrawlColumn::size);
  model.header_clicked(size);
  ASSERT_TRUE(model.query().sort);
  EXPECT_EQ(model.sort_indicator().column, size);
  EXPECT_EQ(model.headerData(size, Qt::Horizontal, Qt::ToolTipRole).toString(), "Size (bytes) (sorted ascending)");
  // A click before the first count has answered is dropped once it has.
  PagesModel fresh(backend, jobs.runner());
  fresh.select_tab(core::TabId::Directives, "directives.all");
  const auto& directive_columns = fresh.columns();
  fresh.header_clicked(static_cast<int>(
      std::find(directive_columns.begin(), directive_columns.end(), ui::CrawlColumn::meta_robots) -
      directive_columns.begin()));
  ASSERT_TRUE(fresh.query().sort);
  jobs.drain();
  EXPECT_FALSE(fresh.query().sort);
  EXPECT_EQ(fresh.sort_indicator().column, -1);
}

// The Error share column orders by the share it shows, not by the count of
// errors behind it.
TEST(LiveTables, BotHitsSortByTheErrorShareTheyShow) {
  TempDir dir;
  auto file = backend::testing::make_crawl_file(dir.path(), "logs", backend::testing::pages_of("https://site.test/p", 3));
  file.store.reset();
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->open_stored_crawl(file.path.string()));
  // p0: 2 errors in 100 hits; p1: 1 in 1; p2: none in 10.
  std::string log;
  const auto line = [&](const char* path, int status) {
    log += std::string("66.249.66.1 - - [01/Mar/2026:08:00:00 +0000] \"GET ") + path + " HTTP/1.1\" " +
           std::to_string(status) + " 512 \"-\" \"Googlebot/2.1\"\n";
  };
  for (int i = 0; i < 100; ++i) line("/p0", i < 2 ? 404 : 200);
  line("/p1", 500);
  for (int i = 0; i < 10; ++i) line("/p2", 200);
  const auto path = dir.path() / "access.log";
  std::ofstream(path) << log;
  ASSERT_TRUE(backend->import_server_logs({path.string()}, std::nullopt, backend::LogFormat::Auto, {}, {}));

  JobQueue jobs;
  BotHitsModel bots(backend, jobs.runner());
  Tester tester(&bots, Tester::FailureReportingMode::Fatal);
  const auto order = [&] {
    jobs.drain();
    QStringList out;
    for (int r = 0; r < bots.rowCount(); ++r)
      out << bots.data(bots.index(r, 0), Qt::DisplayRole).toString().remove("https://site.test/") + " " +
                 bots.data(bots.index(r, 8), Qt::DisplayRole).toString();
    return out;
  };
  bots.reload(false);
  jobs.drain();
  bots.header_clicked(8);
  EXPECT_EQ(order(), (QStringList{"p2 0.0%", "p0 2.0%", "p1 100.0%"}));
  bots.header_clicked(8);
  EXPECT_EQ(order(), (QStringList{"p1 100.0%", "p0 2.0%", "p2 0.0%"}));
  EXPECT_EQ(bots.sort_indicator().column, 8);
  backend->shutdown();
}

TEST(LiveTables, PageCellsFromACrawlFile) {
  TempDir dir;
  using backend::testing::page;
  auto unanswered = page("https://site.test/down", 0);
  unanswered.fetch.status_text.clear();
  unanswered.fetch.size_bytes = 900;
  unanswered.fetch.response_ms = 5000;
  auto slow = page("https://site.test/slow");
  slow.fetch.response_ms = 3001;
  auto steady = page("https://site.test/steady");
  steady.fetch.response_ms = 3000;
  auto typed = page("https://site.test/typed");
  typed.fetch.content_type = "text/html; charset=utf-8";
  auto hostile = page("https://site.test/hostile");
  hostile.data->titles = {"<img src=file:///etc/passwd>"};
  auto sheet = page("https://site.test/sheet");
  sheet.fetch.content_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet; charset=binary";
  sheet.data->content_hash = "9f86d081884c7d659a2feaa0c55ad015";
  auto early = page("https://site.test/early", 101);
  auto gone = page("https://site.test/gone", 404);
  auto broke = page("https://site.test/broke", 503);
  auto unparsed = page("https://site.test/unparsed", 404);  // an error page kept without page data
  unparsed.data.reset();
  auto file = backend::testing::make_crawl_file(
      dir.path(), "cells", {unanswered, slow, steady, typed, hostile, sheet, early, gone, broke, unparsed});
  file.store.reset();
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->open_stored_crawl(file.path.string()));

  JobQueue jobs;
  PagesModel model(backend, jobs.runner());
  model.reload(false);
  jobs.drain();
  ASSERT_EQ(model.rowCount(), 10);
  auto find_row = [&](const std::string& suffix) {
    for (int r = 0; r < model.rowCount(); ++r)
      if (model.data(model.index(r, 0), Qt::DisplayRole).toString().endsWith(QString::fromStdString(suffix))) return r;
    return -1;
  };
  auto column_of = [&](ui::CrawlColumn c) {
    const auto& cols = model.columns();
    return static_cast<int>(std::find(cols.begin(), cols.end(), c) - cols.begin());
  };
  auto text = [&](int row, ui::CrawlColumn c) {
    return model.data(model.index(row, column_of(c)), Qt::DisplayRole).toString();
  };
  const int down = find_row("/down");
  ASSERT_GE(down, 0);
  for (auto c : {ui::CrawlColumn::status_code, ui::CrawlColumn::size, ui::CrawlColumn::response_time})
    EXPECT_EQ(text(down, c), "–");
  const QColor danger = ui::theme_colours(QApplication::palette()).danger;
  auto colour = [&](int row) {
    return model.data(model.index(row, column_of(ui::CrawlColumn::response_time)), Qt::ForegroundRole);
  };
  EXPECT_EQ(colour(find_row("/slow")).value<QColor>(), danger);
  EXPECT_NE(colour(find_row("/steady")).value<QColor>(), danger);
  // A page without page data has no counts: empty as in its URL detail, not 0.
  const int unparsed_row = find_row("/unparsed");
  for (auto c : {ui::CrawlColumn::word_count, ui::CrawlColumn::title_len}) EXPECT_EQ(text(unparsed_row, c), "–");
  EXPECT_EQ(text(find_row("/gone"), ui::CrawlColumn::word_count), "5");
  // The content type stops at ";": a cell that fits has no tooltip, one that
  // overflows shows the whole value in it.
  auto tip_of = [&](int row, ui::CrawlColumn c) {
    return model.data(model.index(row, column_of(c)), Qt::ToolTipRole).toString();
  };
  const int typed_row = find_row("/typed");
  EXPECT_EQ(text(typed_row, ui::CrawlColumn::content_type), "text/html");
  EXPECT_TRUE(tip_of(typed_row, ui::CrawlColumn::content_type).isEmpty());
  const int sheet_row = find_row("/sheet");
  EXPECT_EQ(text(sheet_row, ui::CrawlColumn::content_type),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_TRUE(tip_of(sheet_row, ui::CrawlColumn::content_type).contains("sheet; charset=binary"));
  // The copy key takes the current cell's whole text: the content type with
  // its parameters, an empty cell as empty rather than its dash.
  {
    PagedTableView view(&model);
    view.resize(1200, 600);
    auto copied = [&](int row, ui::CrawlColumn c) {
      QApplication::clipboard()->setText("before");
      view.setCurrentIndex(model.index(row, column_of(c)));
      QTest::keySequence(&view, QKeySequence::Copy);
      return QApplication::clipboard()->text();
    };
    EXPECT_EQ(copied(typed_row, ui::CrawlColumn::content_type), "text/html; charset=utf-8");
    EXPECT_EQ(copied(down, ui::CrawlColumn::status_code), "");
    EXPECT_EQ(copied(find_row("/hostile"), ui::CrawlColumn::title), "<img src=file:///etc/passwd>");
  }
  // The status code's weight by class: 4xx 500, 1xx and 5xx 600.
  auto weight = [&](const std::string& suffix) {
    return model.data(model.index(find_row(suffix), column_of(ui::CrawlColumn::status_code)), Qt::FontRole)
        .value<QFont>()
        .weight();
  };
  EXPECT_EQ(weight("/gone"), QFont::Medium);
  EXPECT_EQ(weight("/broke"), QFont::DemiBold);
  EXPECT_EQ(weight("/early"), QFont::DemiBold);
  EXPECT_EQ(weight("/steady"), QApplication::font().weight());
  // Crawled markup stays text: the cell as it was, the tooltip escaped.
  const int hostile_row = find_row("/hostile");
  EXPECT_EQ(text(hostile_row, ui::CrawlColumn::title), "<img src=file:///etc/passwd>");
  const QString tip =
      model.data(model.index(hostile_row, column_of(ui::CrawlColumn::title)), Qt::ToolTipRole).toString();
  EXPECT_FALSE(tip.contains("<img"));

  // Fitting measures in the fonts the cells are drawn in: the status code at
  // its weight of 600, the content hash in the monospace cell font.
  const QFont font = QApplication::font();
  QFont bold = font;
  bold.setWeight(QFont::DemiBold);
  auto fitted = [](float widest) { return std::clamp(static_cast<int>(std::ceil(widest)), 48, 900); };
  const int code_column = column_of(ui::CrawlColumn::status_code);
  const float code_header = table_text_width(ui::column_header(ui::CrawlColumn::status_code), font) + 37;
  float codes = 0;
  for (const char* code : {"101", "200", "404", "503"}) codes = std::max(codes, table_text_width(code, bold) + 19);
  EXPECT_EQ(model.fit_width(code_column, font), fitted(std::max(code_header, codes)));
  model.select_tab(core::TabId::Content, "content.all");
  jobs.drain();
  const int hash_column = column_of(ui::CrawlColumn::hash);
  ASSERT_LT(hash_column, model.columnCount());
  const float hash_header = table_text_width(ui::column_header(ui::CrawlColumn::hash), font) + 37;
  const float hash_text = table_text_width(sheet.data->content_hash, mono_cell_font());
  EXPECT_EQ(model.fit_width(hash_column, font), fitted(std::max(hash_header, hash_text + 19)));
  backend->shutdown();
}

// A rendered crawl: what the browser, the page scripts, an extractor and a
// plugin measured reaches the performance and custom tables, the filter
// counts and the URL detail. The stored record is the oracle.
TEST(LiveTables, MeasuredValuesReachTheTablesAndTheDetail) {
  // No managed browser, and its bucket unreachable: Debian's chromium.
  testkit::ClosedPorts closed{1};
  setenv("BRINVALK_CHROME", "/usr/lib/chromium/chromium", 1);
  setenv("BRINVALK_TEST_CHROMIUM_BUCKET",
         ("https://127.0.0.1:" + std::to_string(closed.ports[0]) + "/chrome-for-testing-public").c_str(), 1);
  setenv("BRINVALK_TEST_RETRY_MS", "1", 1);
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "plugins");
  std::ofstream(dir.path() / "plugins" / "vals.lua")
      << "//! id = \"vals\"\n//! name = \"Values\"\n//! [[columns]]\n//! id = \"n\"\n//! label = \"URL length\"\n"
         "//! type = \"number\"\nfunction on_page(p) return { n = #p.url } end\n";
  // The program's own service, with its browser and renderer.
  auto options = service::program_options(dir.path());
  options.write_builtin_plugins = false;
  auto opened = backend::open_service_for_gui(std::move(options));
  ASSERT_TRUE(opened) << opened.error();
  auto backend = *opened;
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  auto config = backend::testing::site_config(server);
  config.render = core::RenderMode::JavaScript;
  config.custom_scripts = {{"num", "6 * 7", false}, {"blank", "''", false}};
  config.custom_extractors = {{"heading", core::ExtractorKind::CssPath, "h1", std::nullopt}};
  auto started = backend->start_crawl(config);
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(backend::testing::wait_settled(*backend), backend::CrawlState::Finished);
  const std::string home = server.url("/");
  auto record = backend->page_record(home);
  ASSERT_TRUE(record && record->perf && record->data);
  EXPECT_TRUE(record->perf->fcp_ms && record->perf->ttfb_ms);
  EXPECT_EQ(record->data->custom_js, (core::json::OrderedMap<std::string>{{"num", "42"}, {"blank", ""}}));
  EXPECT_EQ(record->data->custom_extraction,
            (core::json::OrderedMap<std::vector<std::string>>{{"heading", {"Home"}}}));

  JobQueue jobs;
  PagesModel pages(backend, jobs.runner());
  auto home_cells = [&](core::TabId tab, const std::string& filter) {
    pages.select_tab(tab, filter);
    jobs.drain();
    std::map<ui::CrawlColumn, QString> out;
    for (int r = 0; r < pages.rowCount(); ++r) {
      if (pages.data(pages.index(r, 0), Qt::DisplayRole).toString() != QString::fromStdString(home)) continue;
      for (std::size_t c = 0; c < pages.columns().size(); ++c)
        out[pages.columns()[c]] = pages.data(pages.index(r, static_cast<int>(c)), Qt::DisplayRole).toString();
    }
    return out;
  };
  using C = ui::CrawlColumn;
  auto performance = home_cells(core::TabId::Performance, "performance.all");
  for (auto c : {C::lcp, C::cls, C::tbt, C::fcp, C::ttfb, C::page_weight, C::requests, C::lcp_element}) {
    const std::string expected = ui::cell_text(*record, c);
    if (c == C::fcp || c == C::ttfb || c == C::page_weight || c == C::requests) EXPECT_FALSE(expected.empty());
    if (!expected.empty()) EXPECT_EQ(performance[c].toStdString(), expected) << ui::column_name(c);
  }
  auto custom = home_cells(core::TabId::CustomJs, "custom_js.has_value");
  EXPECT_EQ(custom[C::script_results].toStdString(), ui::cell_text(*record, C::script_results));
  EXPECT_TRUE(custom[C::script_results].startsWith("num: 42")) << custom[C::script_results].toStdString();
  EXPECT_EQ(custom[C::extracted].toStdString(), "heading: Home");

  auto counts = backend->filter_counts();
  EXPECT_EQ(counts["custom_js.has_value"], 3u);  // the three pages that answered 200
  EXPECT_EQ(counts["custom_js.empty"], 3u);
  EXPECT_EQ(counts["performance.not_measured"], 0u);

  auto detail = backend->page_detail(home);
  ASSERT_TRUE(detail);
  ASSERT_EQ(detail->plugin_values.size(), 1u);
  const auto& value = detail->plugin_values[0];
  EXPECT_EQ(value.plugin, "vals");
  EXPECT_EQ(value.column, "n");
  EXPECT_EQ(value.label, "URL length");
  EXPECT_EQ(value.value, std::to_string(home.size()));
  backend->shutdown();
}

TEST(LiveTables, EmptyViews) {
  TempDir dir;
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  JobQueue jobs;
  auto* pages = new PagesModel(backend, jobs.runner());
  PagedTable table(pages);
  pages->reload(false);
  jobs.drain();
  ASSERT_TRUE(table.showing_empty_view());
  EXPECT_EQ(table.empty_view()->objectName(), "start-panel");
  EXPECT_NE(table.empty_view()->findChild<QWidget*>("start-open"), nullptr);
  pages->set_search("shoes");
  jobs.drain();
  EXPECT_TRUE(label_texts(table.empty_view()).contains("No URLs match your search"));

  // Imported data and bot hits show the backend's error text.
  auto* imported = new ImportedModel(backend, jobs.runner());
  auto* bots = new BotHitsModel(backend, jobs.runner());
  PagedTable imported_table(imported), bots_table(bots);
  imported->reload(false);
  bots->reload(false);
  jobs.drain();
  ASSERT_TRUE(imported->error_message());
  EXPECT_TRUE(label_texts(imported_table.empty_view()).contains(QString::fromStdString(*imported->error_message())));
  ASSERT_TRUE(bots->error_message());
  EXPECT_TRUE(label_texts(bots_table.empty_view()).contains(QString::fromStdString(*bots->error_message())));

  // A text-only crawl: the tabs that need rendered pages say so.
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  ASSERT_TRUE(backend->start_crawl(backend::testing::site_config(server)));
  ASSERT_EQ(backend::testing::wait_settled(*backend), backend::CrawlState::Finished);
  pages->set_search("");
  for (auto [tab, filter] : {std::pair{core::TabId::JavaScript, "javascript.title_updated_by_js"},
                             std::pair{core::TabId::Accessibility, "accessibility.axe_critical"},
                             std::pair{core::TabId::Performance, "performance.lcp_needs_improvement"}}) {
    pages->select_tab(tab, filter);
    jobs.drain();
    ASSERT_TRUE(table.showing_empty_view()) << filter;
    EXPECT_EQ(table.empty_view()->objectName(), "needs-rendering") << filter;
    EXPECT_TRUE(label_texts(table.empty_view()).contains("Turn on JavaScript rendering"));
  }
  // Bot hits of a crawl without logs: the invitation to import, its body
  // wider than the shared empty state's; a filter narrows to nothing instead.
  bots->reload(false);
  jobs.drain();
  ASSERT_FALSE(bots->error_message()) << *bots->error_message();
  ASSERT_TRUE(bots_table.showing_empty_view());
  EXPECT_NE(bots_table.empty_view()->findChild<QWidget*>("logs-empty-import"), nullptr);
  auto* invitation = bots_table.empty_view()->findChild<QLabel*>("empty-body");
  ASSERT_NE(invitation, nullptr);
  EXPECT_EQ(invitation->maximumWidth(), 420);
  bots->choose_filter(1);
  jobs.drain();
  EXPECT_TRUE(label_texts(bots_table.empty_view()).contains("No URLs match this view"));
  EXPECT_EQ(bots_table.empty_view()->findChild<QLabel*>("empty-body")->maximumWidth(), 360);

  // A search of white space only (an ideographic space here) filters
  // nothing: the opportunities' empty view is the unfiltered one.
  auto* opps = new OpportunitiesModel(backend, jobs.runner());
  PagedTable opps_table(opps);
  opps->set_search("\u3000");
  jobs.drain();
  ASSERT_TRUE(opps_table.showing_empty_view());
  EXPECT_TRUE(label_texts(opps_table.empty_view()).contains("No link opportunities"));

  // Any other empty tab shows the plain empty view.
  pages->select_tab(core::TabId::PageTitles, "page_titles.duplicate");
  jobs.drain();
  ASSERT_TRUE(table.showing_empty_view());
  EXPECT_TRUE(label_texts(table.empty_view()).contains("No URLs in this view"));
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl::tables
