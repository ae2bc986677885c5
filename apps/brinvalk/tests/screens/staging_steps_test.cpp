// Screenshot staging steps of the crawl, visualise and AI pages screens, and
// the end of a data import started from the crawl screen's Import menu,
// offscreen on the demo backend.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <fstream>
#include <mutex>

#include "../backend/backend_fixture.hpp"
#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "screen_fixture.hpp"
#include "shell/shell_fixture.hpp"
#include "app/brinvalk_app.hpp"
#include "i18n/translate.hpp"
#include "job_queue.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/import/data_import.hpp"
#include "screens/crawl/import/log_import.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "screens/crawl/tables/link_models.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "screens/visualise/visualise_screen.hpp"
#include "ui/choice_button.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

// Counts the import-source reads; the first data import fails.
class ImportGate final : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // Atomic, like the flag below, so the count holds whichever thread the screen calls the backend
  // from.
  std::atomic<int> source_reads{0};
  std::atomic<bool> fail_next{true};
  backend::Expected<backend::ImportOutcome> run_data_import(std::string path, std::string name,
                                                           std::optional<std::uint64_t> url,
                                                           std::optional<std::uint64_t> priority) override {
    // exchange returns the old value, so the first call sees true and fails, and each later one
    // sees false and goes through to the demo backend. Only one failure is ever handed out.
    if (fail_next.exchange(false)) return tl::unexpected(std::string("disk full"));
    return inner_->run_data_import(std::move(path), std::move(name), url, priority);
  }
  std::vector<backend::ImportSourceRow> import_sources() override {
    // The count rises before the rows are fetched, so a test that sees a new count knows a reload
    // began, not that its rows have arrived.
    ++source_reads;
    return inner_->import_sources();
  }
};

// A shown crawl screen on its own, with no app window around it. The backend is declared before
// the screen because the constructor body passes it on.
struct Fixture {
  std::shared_ptr<ImportGate> backend = std::make_shared<ImportGate>(backend::demo::new_demo_backend());
  std::unique_ptr<CrawlScreen> screen;
  Fixture() {
    screen = std::make_unique<CrawlScreen>(app::ScreenId::Crawl, backend, nullptr);
    screen->resize(1400, 800);
    screen->show();
    // No window switches to this screen, so the fixture makes the call itself.
    screen->activated();
  }
  // The crawl is stopped first, then the screen goes while the fixture still holds the backend.
  ~Fixture() {
    backend->stop_crawl();
    screen.reset();
  }
  QWidget* shown_table() const { return screen->findChild<QStackedWidget*>("results")->currentWidget(); }
};

TEST(CrawlStaging, StepsSetTheScreenAsClicksWould) {
  Fixture f;
  // A reference to the live state, not a copy, so each check below reads what the latest step
  // left.
  const auto& s = f.screen->state();
  struct Case {
    const char* value;
    bool shown;
  };
  // Only the exact text "0" hides the filters; "00" and an empty value show them. The "0" before
  // each shown case puts the state back, so every true is a real change.
  for (auto c : std::vector<Case>{{"0", false}, {"00", true}, {"0", false}, {"1", true}, {"0", false}, {"", true}}) {
    EXPECT_TRUE(f.screen->stage("filters", c.value));
    EXPECT_EQ(s.show_filters, c.shown) << c.value;
  }
  // The value is read as a number and capped at the last tab: "12" gives 9. Text that is no number
  // gives 0, which is seen to be set because the tab stood at 9 just before.
  for (auto [value, tab] : std::vector<std::pair<const char*, int>>{{"4", 4}, {"+4", 4}, {"12", 9}, {"x", 0}}) {
    f.screen->stage("dtab", value);
    EXPECT_EQ(s.detail_tab, tab) << value;
  }

  // "search" types into the box: the box shows the text the table is searched by.
  for (const char* text : {"50% _x_ \\ \"q\" \u00fcber", ""}) {
    // The first text holds a percent sign, underscores, a backslash, quotes and a non-ASCII
    // letter, and has to come through unchanged. The empty one then clears both the box and the
    // state.
    f.screen->stage("search", text);
    EXPECT_EQ(f.screen->findChild<QLineEdit*>("search")->text().toStdString(), text);
    EXPECT_EQ(s.search_text, text);
  }

  // Choosing a tab also moves the filter to that tab's own "all" entry.
  f.screen->stage("tab", "response_codes");
  EXPECT_EQ(s.tab, core::TabId::ResponseCodes);
  EXPECT_EQ(s.filter_id, "response_codes.all");
  f.screen->stage("tab", "no_such_tab");  // skipped
  EXPECT_EQ(s.filter_id, "response_codes.all");
  // The prefix differs from the tab staged above, and the filter is still taken.
  f.screen->stage("filter", "url.uppercase");
  EXPECT_EQ(s.filter_id, "url.uppercase");
  // Three ways to miss: a known prefix with an unknown ending, a prefix alone, and nothing. Each
  // one leaves the last good filter in place.
  for (const char* unknown : {"url.no_such_filter", "url", ""}) {
    f.screen->stage("filter", unknown);  // skipped
    EXPECT_EQ(s.filter_id, "url.uppercase") << unknown;
  }

  f.screen->stage("imported", "not_in_crawl");
  EXPECT_EQ(f.shown_table()->objectName(), "imported-table");
  // The static_cast is unchecked and relies on the page being a PagedTable, which the name check
  // above supports. The dynamic_cast gives null for any other model, and the assert stops the test
  // before it is used.
  auto* imported = dynamic_cast<tables::ImportedModel*>(static_cast<tables::PagedTable*>(f.shown_table())->view()->paged_model());
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(imported->query().filter, 2);
  // One step does three things: it brings the bot hits table to the front, sets the flag in the
  // state and turns the word into filter number 5.
  f.screen->stage("logs", "bot_error");
  EXPECT_EQ(f.shown_table()->objectName(), "bot-hits-table");
  EXPECT_TRUE(s.show_bot_hits);
  auto* hits = dynamic_cast<tables::BotHitsModel*>(static_cast<tables::PagedTable*>(f.shown_table())->view()->paged_model());
  ASSERT_NE(hits, nullptr);
  EXPECT_EQ(hits->query().filter, 5);
  f.screen->stage("logs", "all");  // any other word clears the filter
  // Read through the pointer taken earlier, so the step has to change the query of the existing
  // model and not put a new model in its place.
  EXPECT_EQ(hits->query().filter, 0);

  // The broken-links kinds are words, as the Export and filter menus name them.
  f.screen->stage("broken", "client_error");
  EXPECT_EQ(f.shown_table()->objectName(), "broken-table");
  auto* broken = dynamic_cast<tables::BrokenLinksModel*>(static_cast<tables::PagedTable*>(f.shown_table())->view()->paged_model());
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->query().filter, store::BrokenLinkFilter::ClientError);
  f.screen->stage("broken", "all");
  EXPECT_EQ(broken->query().filter, store::BrokenLinkFilter::All);

  // The list is split at commas and the blanks around each path are dropped. The comma at the end
  // yields a third, empty path.
  f.screen->stage("logsimport", " a.log , b.log,");
  auto* logs = f.screen->findChild<logs_import::Controller*>();
  ASSERT_NE(logs, nullptr);
  EXPECT_EQ(logs->state().paths, (std::vector<std::string>{"a.log", "b.log", ""}));
  // Without a value the dialog opens as a user opens it: no file chosen.
  f.screen->stage("logsimport", "");
  // An empty value gives no paths at all, not one empty path as the trailing comma did above.
  EXPECT_TRUE(logs->state().paths.empty());
}

TEST(CrawlStaging, FitColumnsFitsTheShownTable) {
  Fixture f;
  auto* pages = f.screen->findChild<tables::PagedTable*>("pages-table");
  // Rows load after the screen is shown, and the fit is measured with them in place.
  ASSERT_TRUE(testing::wait_until([&] { return pages->view()->model()->rowCount() > 0; }));
  auto* header = pages->view()->horizontalHeader();
  // Narrower than any fitted column here, so a fit shows up as growth. The width is set back
  // before the second step so that "fit" has to prove itself too.
  header->resizeSection(0, 12);
  EXPECT_TRUE(f.screen->stage("fitcols", ""));
  EXPECT_GT(header->sectionSize(0), 12);
  header->resizeSection(0, 12);
  f.screen->stage("fit", "1");
  EXPECT_GT(header->sectionSize(0), 12);
}

// The package's notice names the first file written, else the chosen path.
class WrittenAiFix final : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // Filled in by the test before each export and handed back as the list of files written.
  std::vector<std::string> written;
  // The chosen path is ignored and nothing is written; only the returned list matters to the
  // notice.
  backend::Expected<backend::AiFixExport> export_ai_fix(std::string) override {
    return backend::AiFixExport{written, 0};
  }
};

TEST(CrawlAiFix, TheNoticeNamesTheFirstWrittenFileElseTheChosenPath) {
  auto backend = std::make_shared<WrittenAiFix>(backend::demo::new_demo_backend());
  CrawlScreen screen(app::ScreenId::Crawl, backend, nullptr);
  screen.resize(1400, 800);
  screen.show();
  // Looks for the whole translated sentence with the path filled in, so a notice that names
  // another file does not match.
  const auto saved_to = [&](const std::string& path) {
    return testing::has_notice(&screen, ui::NotificationKind::Success,
                               i18n::translate_key("app.export.ai_fix_done", std::nullopt, {{"path", path}}));
  };
  backend->written = {"/out/a.zip", "/out/b.zip"};
  screen.stage("aiexport", "/chosen/fix.zip");
  EXPECT_TRUE(testing::wait_until([&] { return saved_to("/out/a.zip"); }));
  // Has to be checked before the second export, which puts up a notice with exactly this path.
  EXPECT_FALSE(saved_to("/chosen/fix.zip"));
  // With no written files to name, the notice falls back to the path the user chose.
  backend->written.clear();
  screen.stage("aiexport", "/chosen/fix.zip");
  EXPECT_TRUE(testing::wait_until([&] { return saved_to("/chosen/fix.zip"); }));
  backend->stop_crawl();
}

// Relies on ImportGate failing exactly once: the first run_import shows the error path and the
// second, with the same file and dialog, the success path.
TEST(CrawlDataImport, FailureStaysInTheDialogAndASuccessReloadsTheSources) {
  Fixture f;
  backend::testing::TempDir dir;
  const auto csv = dir.path() / "gsc.csv";
  // The temporary stream closes at the end of the statement, so the header and its one row are on
  // disk before the dialog reads them.
  std::ofstream(csv) << "Page,Clicks\nhttps://www.shop.example/,12\n";
  auto* data = f.screen->findChild<import::Controller*>();
  ASSERT_NE(data, nullptr);
  // The toolbar's menu opens the dialog the import reports into.
  auto* menu = f.screen->findChild<QMenu*>("import-menu");
  ASSERT_NE(menu, nullptr);
  // Emitted by hand to let the menu get ready as it does on opening, without a popup on screen.
  // The action is looked up only after this.
  Q_EMIT menu->aboutToShow();
  menu->findChild<QAction*>("import-menu-data")->trigger();
  ASSERT_NE(data->dialog(), nullptr);
  EXPECT_TRUE(data->dialog()->isVisible());
  const auto& s = data->state();
  // Reading finishes later, so the test waits for the flag to drop. A missing preview then prints
  // the dialog's own error.
  data->check_import_file(csv.string());
  ASSERT_TRUE(testing::wait_until([&] { return !s.reading; }));
  ASSERT_TRUE(s.preview) << s.error.value_or("");
  QTest::qWait(50);  // the screen's own first loads
  // The baseline for both halves of the test. It is taken after the pause because a late first
  // load would otherwise count as a reload.
  const int reads = f.backend->source_reads;

  data->run_import();
  ASSERT_TRUE(testing::wait_until([&] { return !s.importing; }));
  // The backend's own text, "disk full", is kept behind the dialog's wording.
  EXPECT_EQ(s.error, "The import did not run: disk full");
  EXPECT_FALSE(s.result);
  // A reload that must not happen cannot be waited for, so a late one gets a short time to show
  // itself.
  QTest::qWait(50);
  EXPECT_EQ(f.backend->source_reads, reads);  // nothing reloads after a failure

  // The next submit clears the old line before its import starts.
  data->run_import();
  // Checked straight after the call with no wait between, so the flag and the cleared error must
  // be set before run_import returns.
  EXPECT_TRUE(s.importing);
  EXPECT_FALSE(s.error);
  ASSERT_TRUE(testing::wait_until([&] { return !s.importing; }));
  ASSERT_TRUE(s.result) << s.error.value_or("");
  // The reload may come after the import flag drops, so it has a wait of its own.
  ASSERT_TRUE(testing::wait_until([&] { return f.backend->source_reads > reads; }));
}

// Records what each view export asks of the backend.
class ExportRecorder : public backend::testing::ForwardingBackend {
 public:
  ExportRecorder() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Expected<std::uint64_t> export_view(backend::TableQuery query, std::string path) override {
    // The lock is held until the forwarded export returns. A test that sees the file appear and
    // then calls taken() therefore waits for the export to end before it counts lines.
    std::lock_guard lock(mu);
    // The text is built before the query is moved into the forwarded call below; the other way
    // round it would read a moved-from query.
    calls.push_back("pages " + query.filter + " [" + query.search + "]");
    return ForwardingBackend::export_view(std::move(query), std::move(path));
  }
  backend::Expected<std::uint64_t> export_broken_links(const backend::BrokenLinkQuery& query, std::string path) override {
    std::lock_guard lock(mu);
    // The filter is recorded as its enum number, so the expected text has to be built from the
    // same cast.
    calls.push_back("broken " + std::to_string(static_cast<int>(query.filter)) + " [" + query.search + "]");
    return ForwardingBackend::export_broken_links(query, std::move(path));
  }
  backend::Expected<std::uint64_t> export_link_opportunities(const backend::LinkOpportunityQuery& query,
                                                             std::string path) override {
    std::lock_guard lock(mu);
    calls.push_back("opportunities [" + query.search + "]");
    return ForwardingBackend::export_link_opportunities(query, std::move(path));
  }
  backend::Expected<std::uint64_t> export_bot_hits(const backend::BotHitsQuery& query, std::string path) override {
    std::lock_guard lock(mu);
    // A query without a bot is recorded as "all"; Googlebot with filter 5 gives "bots googlebot
    // 5".
    calls.push_back("bots " + query.bot.value_or("all") + " " + std::to_string(int(query.filter)));
    return ForwardingBackend::export_bot_hits(query, std::move(path));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    // Hands over the list and leaves an empty one, so each check sees only the calls made since
    // the last.
    return std::exchange(calls, {});
  }
  // Guards calls, which the exports fill and the test empties.
  std::mutex mu;
  std::vector<std::string> calls;
};

std::size_t lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  // A file that does not exist yet counts as 0 lines, so this can be polled while an export is
  // still to start.
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// "Export current view" writes the table on screen with its filter and search.
TEST(CrawlViewExport, EveryViewWithItsFilterAndSearch) {
  // The factory table is shared beyond this test. The real crawl screen is put in only while the
  // window is built, and the saved entry goes back straight after for the tests that follow.
  const auto saved = app::screen_factories()[std::size_t(app::ScreenId::Crawl)];
  register_crawl_screen();
  auto backend = std::make_shared<ExportRecorder>();
  auto window = std::make_unique<app::BrinvalkApp>(backend, nullptr);
  app::screen_factories()[std::size_t(app::ScreenId::Crawl)] = saved;
  auto picker = std::make_unique<app::testing::ScriptedPicker>();
  // Kept before ownership moves to the window, so the test can still script the answers; valid
  // only while the window keeps the picker.
  auto* answers = picker.get();
  window->set_file_picker(std::move(picker));
  auto* crawl = dynamic_cast<CrawlScreen*>(window->screen(app::ScreenId::Crawl));
  ASSERT_NE(crawl, nullptr);
  backend::testing::TempDir dir;
  answers->format = app::ExportFormat::Csv;
  const auto export_to = [&](const char* name) {
    const auto file = dir.path() / name;
    // The answer has to be in place before the dispatch that asks for it. The path is returned at
    // once, perhaps before the file exists, so callers wait for it.
    answers->file = file.string();
    window->dispatch(app::AppAction::ExportView);
    return file;
  };

  // Pages: the tab's filter and the typed search.
  crawl->stage("tab", "response_codes");
  crawl->apply_search("blog");
  auto file = export_to("codes.csv");
  // The name comes from the filter id, with its dot turned into a dash: response_codes.all becomes
  // response_codes-all.
  EXPECT_EQ(answers->suggested_name, "brinvalk-response_codes-all.csv");
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(file); }));
  EXPECT_EQ(backend->taken(), (std::vector<std::string>{"pages response_codes.all [blog]"}));

  // Broken links: the table's filter and search, not the pages filter.
  crawl->update_broken_table(store::BrokenLinkFilter::ClientError);
  crawl->apply_search("shop");
  file = export_to("broken.csv");
  EXPECT_EQ(answers->suggested_name, "brinvalk-broken-links.csv");
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(file); }));
  const auto client_error = std::to_string(static_cast<int>(store::BrokenLinkFilter::ClientError));
  EXPECT_EQ(backend->taken(), (std::vector<std::string>{"broken " + client_error + " [shop]"}));
  // The bulk broken-links export keeps them too.
  answers->file = (dir.path() / "bulk-broken.csv").string();
  window->dispatch(app::AppAction::BulkBrokenLinks);
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(dir.path() / "bulk-broken.csv"); }));
  EXPECT_EQ(backend->taken(), (std::vector<std::string>{"broken " + client_error + " [shop]"}));

  // Link opportunities: the rows its search lists.
  crawl->show_opportunities_view();
  crawl->apply_search("topic 1");
  file = export_to("opportunities.csv");
  EXPECT_EQ(answers->suggested_name, "brinvalk-link-opportunities.csv");
  ASSERT_TRUE(testing::wait_until([&] { return lines_of(file) > 0; }));
  EXPECT_EQ(backend->taken(), (std::vector<std::string>{"opportunities [topic 1]"}));
  // The expected number comes from the backend with the same search. The total counts every match,
  // not just the 100 rows asked for.
  const auto listed = backend->link_opportunity_rows({"topic 1", std::nullopt}, 0, 100).total;
  // One line more than the rows, for the header.
  EXPECT_EQ(lines_of(file), listed + 1);

  // Bot hits: the chosen bot and filter, every row of them.
  crawl->show_bot_hits_view(5);
  auto* bot = crawl->findChild<ui::ChoiceButton*>("logs-bot");
  ASSERT_NE(bot, nullptr);
  // The bot choices arrive after the view is shown, so the test waits until there is more than one
  // entry.
  ASSERT_TRUE(testing::wait_until([&] { return bot->entries().size() > 1; }));
  const auto googlebot = bot->entries().indexOf("Googlebot");
  // Rejects -1, for a label that is not listed, as well as the first entry. That also makes the
  // cast to an unsigned index below valid.
  ASSERT_GT(googlebot, 0) << bot->entries().join(", ").toStdString();
  Q_EMIT bot->chosen(std::size_t(googlebot));
  file = export_to("bots.csv");
  EXPECT_EQ(answers->suggested_name, "brinvalk-logs-all.csv");
  ASSERT_TRUE(testing::wait_until([&] { return lines_of(file) > 0; }));
  // The button lists "Googlebot", while the query carries the lower-case "googlebot".
  EXPECT_EQ(backend->taken(), (std::vector<std::string>{"bots googlebot 5"}));
  backend::BotHitsQuery shown;
  shown.bot = "googlebot";
  shown.filter = 5;
  const auto total = backend->bot_hit_rows(shown)->total;
  // Without this, a file with only a header would pass the line count below.
  EXPECT_GT(total, 0u);
  EXPECT_EQ(lines_of(file), total + 1);

  // Imported data: the notice, and no file.
  crawl->show_imported_view();
  file = export_to("imported.csv");
  // Waiting for the notice first means the request has been handled by the time the test looks for
  // a file and for recorded calls, and finds neither.
  EXPECT_TRUE(testing::wait_until([&] {
    return testing::has_notice(window.get(), ui::NotificationKind::Notice,
                               i18n::translate_key("crawl.imported.export_unavailable"));
  }));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(backend->taken().empty());
  window->backend()->stop_crawl();
}

// The dialogs belong to the window; either may go first.
// Ctrl+N: the crawl screen comes back empty and what is typed next is its address.
TEST(CrawlNewCrawl, EmptiesTheAddressAndPutsTheFocusInIt) {
  const auto saved = app::screen_factories()[std::size_t(app::ScreenId::Crawl)];
  register_crawl_screen();
  auto window = std::make_unique<app::BrinvalkApp>(backend::demo::new_demo_backend(), nullptr);
  app::screen_factories()[std::size_t(app::ScreenId::Crawl)] = saved;
  window->resize(1480, 920);
  window->show();
  // A widget has focus only in the active window, so hasFocus below would stay false without this.
  QApplication::setActiveWindow(window.get());
  auto* crawl = window->screen(app::ScreenId::Crawl);
  auto* url = crawl->findChild<QLineEdit*>("url-input");
  ASSERT_NE(url, nullptr);
  // An old address, and then another screen in front, give the new crawl something to clear and
  // somewhere to come back from.
  url->setText("https://old.example/");
  window->dispatch(app::AppAction::GoHistory);
  window->dispatch(app::AppAction::NewCrawl);
  // Both halves are needed: the crawl screen has to be back in front and its address box ready for
  // typing.
  EXPECT_TRUE(testing::wait_until([&] { return window->active_screen() == app::ScreenId::Crawl && url->hasFocus(); }));
  EXPECT_TRUE(url->text().isEmpty());
}

TEST(CrawlImportMenu, DialogsOpenWhenTheScreenOrTheWindowCloses) {
  auto demo = backend::demo::new_demo_backend();
  // Runs both orders of destruction. In the second pass the window takes the screen and the open
  // dialogs down with it, and getting through that without a crash is the check.
  for (bool screen_first : {true, false}) {
    auto window = std::make_unique<QWidget>();
    // Owned by the window as its parent. Deleting it by hand below also takes it off the parent's
    // list, so the window does not delete it twice.
    auto* screen = new CrawlScreen(app::ScreenId::Crawl, demo, window.get());
    auto* menu = screen->findChild<QMenu*>("import-menu");
    Q_EMIT menu->aboutToShow();
    menu->findChild<QAction*>("import-menu-data")->trigger();
    menu->findChild<QAction*>("import-menu-logs")->trigger();
    EXPECT_EQ(window->findChildren<QDialog*>().size(), 2);
    if (screen_first) {
      delete screen;
      // No events are processed after the delete, so the dialogs have to be gone at once and not
      // by a deferred deletion.
      EXPECT_TRUE(window->findChildren<QDialog*>().isEmpty());
    }
    window.reset();
  }
  demo->stop_crawl();
}

TEST(VisualiseStaging, ModeChangesLoadOnlyOnTheScreen) {
  visualise::VisualiseScreen screen(backend::demo::new_demo_backend(), nullptr);
  // Rises with each graph load, so comparing it tells whether a step loaded anything.
  const auto generation = screen.generation();
  EXPECT_TRUE(screen.stage("vmode", "dirs"));
  EXPECT_EQ(screen.mode(), visualise::GraphMode::Directories);
  screen.stage("vmode", "1");
  EXPECT_EQ(screen.mode(), visualise::GraphMode::Links);
  // Two mode changes while the screen is hidden, and still no load.
  EXPECT_EQ(screen.generation(), generation);
  // Shown, the folder tree is loaded, not the link graph left under its title.
  screen.show();
  screen.stage("vmode", "dirs");
  EXPECT_EQ(screen.mode(), visualise::GraphMode::Directories);
  // Exactly one more: showing the screen and then changing the mode must not load twice.
  EXPECT_EQ(screen.generation(), generation + 1);
  screen.stage("vmode", "dirs");  // no change, no load
  EXPECT_EQ(screen.generation(), generation + 1);
}

TEST(AiPagesStaging, FitTakesTheScenariosTableOnTheTestsTab) {
  auto demo = backend::demo::new_demo_backend();
  core::CardScenario scenario;
  scenario.id = "s-1";
  // Long enough that a fitted column has to be wider than the 8 pixels set below.
  scenario.name = "Trail running shoes for wet paths in the mountains";
  scenario.need = "A need";
  // Saved before the screen is built, so its loads can find the scenario.
  ASSERT_TRUE(demo->save_card_scenario(scenario));
  // Holds the screen's jobs until drain is called, so the test decides when loads finish. Declared
  // before the screen so that it outlives it.
  tables::testing::JobQueue jobs;
  ai_pages::AiPagesScreen screen(app::ScreenId::AiPages, demo, nullptr, jobs.runner());
  screen.resize(1400, 800);
  screen.show();
  jobs.drain();
  auto* scenarios = screen.findChild<QTableView*>("ai-scenarios");
  ASSERT_NE(scenarios, nullptr);
  auto* cards = screen.cards_table()->view()->horizontalHeader();
  ASSERT_TRUE(screen.stage("ai", "tests"));
  // The tab switch queues the load of the scenarios; without this drain the row check below could
  // see an empty table.
  jobs.drain();
  ASSERT_GT(scenarios->model()->rowCount(), 0);
  // Every column starts too narrow, so the ones that were fitted can be told from the ones left
  // alone.
  for (int c = 0; c < scenarios->model()->columnCount(); ++c) scenarios->setColumnWidth(c, 8);
  const int cards_width = cards->sectionSize(0);
  EXPECT_TRUE(screen.stage("fit", "ai"));
  EXPECT_GT(scenarios->columnWidth(0), 8);
  EXPECT_GT(scenarios->columnWidth(4), 8);
  if (scenarios->model()->columnCount() > 5) EXPECT_EQ(scenarios->columnWidth(5), 8);  // only the first five
  // The cards table belongs to the same screen but not to this tab, so its first column has to
  // keep the width noted before the fit.
  EXPECT_EQ(cards->sectionSize(0), cards_width);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
