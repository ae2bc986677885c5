// The data and server-log import dialogs over the live backend, with a crawl
// of a loopback site open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "../backend/backend_fixture.hpp"
#include "../shell/shell_fixture.hpp"
#include "app/cut_texts.hpp"
#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "gate.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "job_queue.hpp"
#include "screens/crawl/import/data_import.hpp"
#include "screens/crawl/import/log_import.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "ui/choice_button.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

namespace fs = std::filesystem;
using backend::testing::TempDir;

// Runs the event loop while it polls, because results from worker threads reach the dialogs as
// events on this thread. The condition is tested before the clock, so one that already holds
// returns true without handling any event. A time-out returns false and leaves the failure to the
// caller.
template <class Pred>
bool wait_until(Pred pred, int ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Matches the whole text exactly. Hidden labels count too, so the dialogs need not be shown.
bool has_label(QWidget* w, const QString& text) {
  for (auto* l : w->findChildren<QLabel*>())
    if (l->text() == text) return true;
  return false;
}

// The folder and the server are declared before the backend and so outlive it. Tests declare this
// first for the same reason: controllers and dialogs are gone before the backend shuts down.
struct LiveCrawl {
  TempDir dir;
  testkit::HttpServer server;
  std::shared_ptr<backend::ServiceBackend> backend;
  LiveCrawl() {
    backend = backend::testing::open_backend(dir.path());
    backend::testing::serve_site(server);
    // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(backend->start_crawl(backend::testing::site_config(server)));
    EXPECT_EQ(backend::testing::wait_settled(*backend), backend::CrawlState::Finished);
  }
  ~LiveCrawl() { backend->shutdown(); }
};

TEST(ImportChecks, ExtensionsStemsAndDefaultHosts) {
  for (const char* ok : {"/d/a.csv", "/d/b.XLSX", "/d/c.Tsv", "/d/d.ods", "/d/e.xls", "/d/f.xlsm"})
    EXPECT_TRUE(import::accepted_extension(ok)) << ok;
  // A dot at the start makes a hidden file with no extension, and a dot at the end leaves an empty
  // one; both are refused.
  for (const char* bad : {"/d/.csv", "/d/notes.txt", "/d/noext", "/d/trailing.", "/d/.."})
    EXPECT_FALSE(import::accepted_extension(bad)) << bad;
  // Only the last extension is taken off, so a.b.xlsx keeps a.b.
  EXPECT_EQ(import::file_stem("/d/gsc-pages.csv"), "gsc-pages");
  EXPECT_EQ(import::file_stem("/d/a.b.xlsx"), "a.b");
  // The host is trimmed, put in lower case and freed of scheme and path. Port 443 is dropped since
  // it is the default for https, while 8080 stays because it is part of what tells the host apart.
  EXPECT_EQ(logs_import::default_host_of("  Shop.Example.COM  "), "shop.example.com");
  EXPECT_EQ(logs_import::default_host_of(" https://www.site.test/path "), "www.site.test");
  EXPECT_EQ(logs_import::default_host_of("https://www.site.test:443/"), "www.site.test");
  EXPECT_EQ(logs_import::default_host_of("http://staging.site.test:8080/a"), "staging.site.test:8080");
  EXPECT_EQ(logs_import::default_host_of("http://"), std::nullopt);
  EXPECT_EQ(logs_import::default_host_of("   "), std::nullopt);
  // Unicode white space, as pasted from a page or typed with an input method.
  EXPECT_EQ(logs_import::default_host_of("\u00a0shop.example.com\u3000"), "shop.example.com");
  EXPECT_EQ(logs_import::default_host_of("\u2003"), std::nullopt);
}

TEST(DataImportDialog, SearchConsoleCsvPreviewsImportsAndFillsTheTable) {
  LiveCrawl live;
  app::testing::ScriptedPicker picker;
  import::Controller controller(live.backend, &picker);
  import::Dialog dialog(&controller, nullptr);
  // Whether a crawl is open is learned through the backend, so the test waits for it before it
  // chooses a file.
  controller.prepare();
  ASSERT_TRUE(wait_until([&] { return controller.state().crawl_open; }));

  TempDir files;
  const auto csv = files.path() / "gsc-pages.csv";
  // Two of the three rows are pages of the crawled site and one is not, which gives the counts 3
  // read, 2 matched and 1 not in the crawl further down. The leading byte-order mark must not end
  // up in the first column's name.
  std::ofstream(csv) << "\xEF\xBB\xBFTop pages,Clicks,Impressions,CTR,Position\n"
                     << live.server.url("/") << ",120,1000,12.5%,3.2\n"
                     << live.server.url("/a") << ",8,400,2%,11.5\n"
                     << "https://elsewhere.test/gone,1,50,2%,40\n";
  const auto txt = files.path() / "notes.txt";
  std::ofstream(txt) << "x";

  // Refused by its extension alone, so the error is there as soon as the call returns.
  picker.file = txt.string();
  controller.choose_file(&dialog);
  EXPECT_EQ(controller.state().error, "Choose a CSV, TSV or XLSX file.");
  EXPECT_TRUE(has_label(&dialog, "Choose a CSV, TSV or XLSX file."));
  // A folder with an accepted extension passes the name check and has to be caught by the check
  // that the file can be read.
  fs::create_directory(files.path() / "folder.csv");
  controller.check_import_file((files.path() / "folder.csv").string());
  EXPECT_EQ(controller.state().error, "The file cannot be read: choose another file or check its permissions.");

  picker.file = csv.string();
  controller.choose_file(&dialog);
  ASSERT_TRUE(wait_until([&] { return !controller.state().reading; }));
  // The later checks rely on this following the controller's live state: it is taken once and read
  // again after each change.
  const auto& s = controller.state();
  ASSERT_TRUE(s.preview) << s.error.value_or("");
  EXPECT_EQ(s.preview->delimiter, backend::ImportDelimiter::Comma);
  EXPECT_TRUE(s.preview->has_header);
  EXPECT_EQ(s.url_column, 0u);
  ASSERT_EQ(s.preview->columns.size(), 5u);
  EXPECT_EQ(s.preview->columns[0].name, "Top pages");  // the byte-order mark is gone
  EXPECT_FALSE(s.preview->columns[0].numeric);
  for (std::size_t c = 1; c < 5; ++c) EXPECT_TRUE(s.preview->columns[c].numeric) << c;  // "12.5%" too
  // No name was typed, so the source takes the file's stem.
  EXPECT_EQ(s.name_text, "gsc-pages");
  EXPECT_TRUE(has_label(&dialog, "Separator: comma"));
  EXPECT_TRUE(has_label(&dialog, "The first row is a header"));
  EXPECT_TRUE(dialog.findChild<QPushButton*>("import-run")->isEnabled());
  // The priority menu: "None", then the numeric columns only; "None" can
  // take a chosen column back.
  const auto priority_menu = [&] {
    // Looked up anew on each call, so no pointer is kept across changes that may rebuild the form.
    auto* menu = dialog.findChild<ui::ChoiceButton*>("import-priority-column");
    EXPECT_NE(menu, nullptr);
    return menu;
  };
  const auto checked = [&] {
    QStringList out;
    auto* menu = priority_menu()->choice_menu();
    // The menu is never opened here, so its signal is sent by hand before the check marks are
    // read.
    Q_EMIT menu->aboutToShow();
    for (auto* a : menu->actions())
      if (a->isChecked()) out << a->text();
    return out;
  };
  EXPECT_EQ(priority_menu()->entries(), (QStringList{"None", "Clicks", "Impressions", "CTR", "Position"}));
  EXPECT_EQ(priority_menu()->text(), "None");
  EXPECT_EQ(checked(), QStringList{"None"});
  // The signal carries the entry's place in the menu, not a column number. The two agree here only
  // because the one column left out, Top pages, is column 0, where "None" stands: entry 2 is
  // Impressions and also column 2.
  Q_EMIT priority_menu()->chosen(2);
  EXPECT_EQ(s.priority_column, 2u);  // Impressions
  EXPECT_EQ(checked(), QStringList{"Impressions"});
  Q_EMIT priority_menu()->chosen(0);
  EXPECT_EQ(s.priority_column, std::nullopt);
  EXPECT_EQ(checked(), QStringList{"None"});
  Q_EMIT priority_menu()->chosen(2);

  // An empty name gives the name error and starts no job.
  controller.set_name_text("   ");
  controller.run_import();
  EXPECT_EQ(s.error, "Give the source a name, for example gsc, and import again.");
  EXPECT_FALSE(s.importing);

  bool imported = false;
  QObject::connect(&controller, &import::Controller::imported, [&] { imported = true; });
  controller.set_name_text("gsc");
  // Column 1 is Clicks; this replaces the Impressions chosen through the menu.
  controller.set_priority_column(1);
  controller.run_import();
  // Set before run_import returns, while the work itself goes on elsewhere; without that the wait
  // below could end before the import had begun.
  EXPECT_TRUE(s.importing);
  ASSERT_TRUE(wait_until([&] { return !controller.state().importing; }));
  ASSERT_TRUE(s.result) << s.error.value_or("");
  EXPECT_TRUE(imported);
  EXPECT_EQ(s.result->rows_read, 3u);
  EXPECT_EQ(s.result->rows_matched, 2u);
  EXPECT_EQ(s.result->rows_not_in_crawl, 1u);
  EXPECT_TRUE(has_label(&dialog, "Import complete"));
  EXPECT_NE(dialog.findChild<QPushButton*>("import-close"), nullptr);
  // Every summary label shows whole, the longest too.
  dialog.show();
  // Sizes are settled only after the shown dialog has handled its events, and a text can be judged
  // as cut only then. Each cut text is reported as its own failure.
  QApplication::processEvents();
  for (const auto& cut : app::find_cut_texts(&dialog)) ADD_FAILURE() << app::cut_text_line(cut);
  dialog.hide();

  // The imported table lists matched and not-in-crawl rows.
  tables::testing::JobQueue jobs;
  // The table's reads go into the queue, so nothing is in the table until drain() has run them.
  // That makes each check below follow a finished read.
  tables::ImportedModel table(live.backend, jobs.runner());
  table.set_sources(live.backend->import_sources());
  jobs.drain();
  ASSERT_EQ(table.source(), "gsc");
  ASSERT_EQ(table.rowCount(), 3);
  // The file's five columns follow three of the table's own.
  EXPECT_EQ(table.columnCount(), 3 + 5);
  int matched = 0;
  for (int r = 0; r < 3; ++r)
    matched += table.data(table.index(r, 1), Qt::DisplayRole).toString() == "In crawl";
  EXPECT_EQ(matched, 2);
  // This choice leaves the rows not in the crawl, one of the three.
  table.choose_state_filter(2);
  jobs.drain();
  ASSERT_EQ(table.rowCount(), 1);
  EXPECT_EQ(table.data(table.index(0, 1), Qt::DisplayRole).toString(), "Not in crawl");

  // Opening again shows the empty form.
  controller.prepare();
  // Preparing after a finished import drops both its result and its file.
  EXPECT_FALSE(s.result);
  EXPECT_TRUE(has_label(&dialog, "No file chosen"));
}

// Previews named after their file; the one of "slow.csv" answers only once
// the test lets it go.
class GatedPreviews : public backend::testing::ForwardingBackend {
 public:
  GatedPreviews() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  // The wait blocks the thread that asked for the preview, so the dialog has to ask from a worker;
  // on the test's own thread the test would hang here.
  backend::Expected<backend::ImportPreview> sniff_import_file(std::string path) override {
    const bool slow = fs::path(path).filename() == "slow.csv";
    if (slow) {
      gate_.wait();
    }
    backend::ImportPreview p;
    // The two answers differ in URL column and column names, so a late answer that took over the
    // state would be visible in the checks.
    p.url_column = slow ? 1 : 0;
    p.columns = {{slow ? "Slow" : "Address", false}, {slow ? "Page" : "Clicks", true}};
    p.has_header = true;
    return p;
  }
  // An open gate stays open, so it does not matter whether the release comes before or after the
  // wait.
  void release() { gate_.release(); }

 private:
  backend::testing::Gate gate_;
};

TEST(DataImportDialog, APreviewOfAFileChosenBeforeTheCurrentOneIsDropped) {
  TempDir files;
  // The files have to exist, because the controller checks that a file can be read before it asks
  // for a preview.
  for (const char* name : {"slow.csv", "fast.csv"}) std::ofstream(files.path() / name) << "a,b\n";
  const auto slow = (files.path() / "slow.csv").string(), fast = (files.path() / "fast.csv").string();
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "dialog opened again" : "another file chosen");
    // A new backend for each round: a gate cannot be closed again, so a reused one would not hold
    // the slow preview.
    auto backend = std::make_shared<GatedPreviews>();
    import::Controller controller(backend, nullptr);
    controller.prepare();
    controller.check_import_file(slow);
    // In the second round the dialog is prepared again between the two files, and that alone must
    // make the slow preview stale too.
    if (reopen) controller.prepare();
    controller.check_import_file(fast);
    // The slow preview is still held, so the one that arrives here is that of fast.csv.
    ASSERT_TRUE(wait_until([&] { return controller.state().preview.has_value(); }));
    // The order matters: let the slow answer go, wait for its worker to end, then handle the event
    // that brings it. Without all three the checks could pass simply because the answer had not
    // arrived.
    backend->release();
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    const auto& s = controller.state();
    EXPECT_EQ(s.file, fast);
    ASSERT_TRUE(s.preview);
    EXPECT_EQ(s.preview->columns.front().name, "Address");
    EXPECT_EQ(s.url_column, 0u);
    EXPECT_EQ(s.name_text, "fast");
    // The dropped answer must not leave the dialog waiting either.
    EXPECT_FALSE(s.reading);
  }
}

TEST(DataImportDialog, ANameOfOnlyUnicodeWhiteSpaceIsNoName) {
  TempDir files;
  const auto file = (files.path() / "fast.csv").string();
  std::ofstream(file) << "a,b\n";
  auto backend = std::make_shared<GatedPreviews>();
  import::Controller controller(backend, nullptr);
  controller.prepare();
  const auto& s = controller.state();
  // Blank as the preview finds it: it takes the file's name.
  controller.set_name_text("\u00a0\u3000");
  controller.check_import_file(file);
  ASSERT_TRUE(wait_until([&] { return controller.state().preview.has_value(); }));
  // A blank name counts as not given when the preview arrives, so the file's stem fills it in. The
  // same blank at Import is an error, since no preview follows to replace it.
  EXPECT_EQ(s.name_text, "fast");
  // Blank at Import: the dialog's own name error, no import started.
  controller.set_name_text("\u2003\u00a0");
  controller.run_import();
  EXPECT_EQ(s.error, "Give the source a name, for example gsc, and import again.");
  EXPECT_FALSE(s.importing);
}

// Imports held until the test lets them go; counts the imports started.
class GatedImports : public GatedPreviews {
 public:
  backend::Expected<backend::ImportOutcome> run_data_import(std::string, std::string name, std::optional<std::uint64_t>,
                                                            std::optional<std::uint64_t>) override {
    // Counted before the wait, so a test can see that an import has begun while it is still held.
    ++started;
    import_gate_.wait();
    backend::ImportOutcome o;
    // The name comes back as the source, which lets the test tell whose result is shown.
    o.source = std::move(name);
    o.rows_read = 3;
    return o;
  }
  void release_imports() { import_gate_.release(); }
  // Raised on a worker thread and read by the test, hence atomic.
  std::atomic<int> started{0};

 private:
  // Separate from the gate for previews, so letting the imports go does not also let a slow
  // preview through, or the other way round.
  backend::testing::Gate import_gate_;
};

TEST(DataImportDialog, ReopeningDuringAnImportShowsItAndStartsNoSecond) {
  TempDir files;
  const auto file = (files.path() / "fast.csv").string();
  std::ofstream(file) << "a,b\n";
  auto backend = std::make_shared<GatedImports>();
  import::Controller controller(backend, nullptr);
  import::Dialog dialog(&controller, nullptr);
  controller.prepare();
  controller.check_import_file(file);
  ASSERT_TRUE(wait_until([&] { return controller.state().preview.has_value(); }));
  controller.run_import();
  // Waits until the worker is inside the import, so that the reopening below really falls in the
  // middle of it.
  ASSERT_TRUE(wait_until([&] { return backend->started == 1; }));

  // Reopened, the file chosen again and Import pressed: still the one import.
  controller.prepare();
  const auto& s = controller.state();
  EXPECT_TRUE(s.importing);
  EXPECT_EQ(s.file, file);
  controller.check_import_file(file);
  ASSERT_TRUE(wait_until([&] { return controller.state().preview.has_value(); }));
  // A file and its preview are there again, so the running import is what stands in the way.
  EXPECT_FALSE(controller.can_import());
  auto* run = dialog.findChild<QPushButton*>("import-run");
  ASSERT_NE(run, nullptr);
  EXPECT_FALSE(run->isEnabled());
  // Called directly, past the disabled button: the controller has to refuse by itself.
  controller.run_import();

  backend->release_imports();
  ASSERT_TRUE(wait_until([&] { return !controller.state().importing; }));
  // A second import, had one started, would have raised the count by the time the pool is done;
  // the check on started depends on this wait.
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();
  EXPECT_EQ(backend->started, 1);
  ASSERT_TRUE(s.result);
  EXPECT_EQ(s.result->source, "fast");
  EXPECT_TRUE(has_label(&dialog, "Import complete"));
  controller.prepare();  // the next opening after the import is a fresh form
  EXPECT_FALSE(controller.state().result);
  EXPECT_FALSE(controller.state().file);
}

// Combined-format lines of Googlebot and GPTBot on the crawl's pages.
std::string log_lines(const std::string& day, int n) {
  std::string out;
  const char* agents[] = {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
                          "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.1; "
                          "+https://openai.com/gptbot)"};
  // Bots alternate and paths repeat every four lines, so Googlebot gets / and /b while GPTBot gets
  // /a and /not-crawled. That is four pairs of bot and path however long the log is, and only the
  // last path answers 404.
  const char* paths[] = {"/", "/a", "/b", "/not-crawled"};
  for (int i = 0; i < n; ++i)
    out += "66.249.66.1 - - [" + day + ":10:00:0" + std::to_string(i % 10) + " +0000] \"GET " + paths[i % 4] +
           " HTTP/1.1\" " + (i % 4 == 3 ? "404" : "200") + " 512 \"-\" \"" + agents[i % 2] + "\"\n";
  return out;
}

// Answers every log import at once; keeps the host filter each was asked for.
class HostRecorder : public backend::testing::ForwardingBackend {
 public:
  HostRecorder() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Expected<backend::LogImportOutcome> import_server_logs(std::vector<std::string>, std::optional<std::string> host,
                                                                  backend::LogFormat, backend::LogImportProgress,
                                                                  backend::LogImportCancel) override {
    // The import may run on a worker while the test reads the list, so both sides take the lock.
    std::lock_guard lock(mu);
    hosts.push_back(std::move(host));
    return backend::LogImportOutcome{};
  }
  std::mutex mu;
  std::vector<std::optional<std::string>> hosts;
};

TEST(LogImportDialog, TheHostIsTrimmedOfUnicodeWhiteSpace) {
  auto backend = std::make_shared<HostRecorder>();
  logs_import::Controller controller(backend, nullptr, [] { return std::string(); });
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {" www.site.test\t", "www.site.test"},
      {"\u00a0www.site.test\u3000", "www.site.test"},
      {"\u2003\u00a0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [typed, sent] : cases) {
    SCOPED_TRACE(typed);
    // Each round starts from a fresh form, so no path or host is left over from the round before.
    controller.prepare();
    controller.set_paths({"/logs/access.log"});
    controller.set_host_text(typed);
    controller.start_import();
    ASSERT_TRUE(wait_until([&] { return !controller.state().running; }));
    // Taken only after the run has ended and given back at the end of the round; held across
    // start_import it would block the recorder.
    std::lock_guard lock(backend->mu);
    ASSERT_FALSE(backend->hosts.empty());
    EXPECT_EQ(backend->hosts.back(), sent);
  }
}

TEST(LogImportDialog, FolderImportCancelAndReopenDuringARun) {
  LiveCrawl live;
  app::testing::ScriptedPicker picker;
  logs_import::Controller controller(live.backend, &picker, [] { return std::string(); });
  logs_import::Dialog dialog(&controller, nullptr);
  controller.prepare();
  ASSERT_TRUE(wait_until([&] { return controller.state().default_host.has_value(); }));
  // The hint names the host an empty field stands for: the start URL's, port included.
  EXPECT_EQ(controller.state().default_host, "127.0.0.1:" + std::to_string(live.server.port()));
  const auto& s = controller.state();

  // Import waits for a path; started without one anyway, it says what is missing.
  auto* run = dialog.findChild<QPushButton*>("logs-import-run");
  ASSERT_NE(run, nullptr);
  // The button and the controller are tested apart: the button stays disabled without a path, and
  // the direct call below still has to answer with an error instead of a run.
  EXPECT_FALSE(run->isEnabled());
  ASSERT_NE(dialog.findChild<QPushButton*>("logs-import-dismiss"), nullptr);
  controller.start_import();
  EXPECT_EQ(s.error, "Choose at least one log file or a folder.");
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(has_label(&dialog, "Choose at least one log file or a folder."));

  TempDir logs;
  const auto folder = logs.path() / "nginx";
  fs::create_directory(folder);
  // 40 lines here and 20 in the rotated file make the 60 read below, and every one comes from a
  // bot.
  std::ofstream(folder / "access.log") << log_lines("18/Dec/2026", 40);
  std::ofstream(folder / "access.log.1") << log_lines("17/Dec/2026", 20);
  // gzip puts access.log.1.gz in the place of access.log.1, so the folder holds one plain and one
  // packed file, two in all. The test needs the gzip program on the machine.
  ASSERT_EQ(std::system(("gzip " + (folder / "access.log.1").string()).c_str()), 0);

  bool imported = false;
  QObject::connect(&controller, &logs_import::Controller::imported, [&] { imported = true; });
  picker.paths = {folder.string()};
  controller.choose_paths(&dialog);
  EXPECT_TRUE(wait_until([&] {
    auto* chosen = dialog.findChild<QPushButton*>("logs-import-run");
    return chosen && chosen->isEnabled();
  }));
  dialog.findChild<QPushButton*>("logs-import-run")->click();
  // The run is on record before the click returns, so the wait that follows cannot end too early.
  EXPECT_TRUE(s.running);
  ASSERT_TRUE(wait_until([&] { return !controller.state().running; }));
  ASSERT_TRUE(s.summary) << s.error.value_or("");
  EXPECT_TRUE(imported);
  // No host was typed, so the import uses the one the hint named.
  EXPECT_EQ(s.summary->host, s.default_host);
  EXPECT_EQ(s.summary->files.size(), 2u);
  EXPECT_EQ(s.summary->lines_read, 60u);
  EXPECT_EQ(s.summary->bot_lines, 60u);
  EXPECT_TRUE(has_label(&dialog, "Import complete"));
  // One line per file read, each with its format; the rows written in words.
  auto* formats = dialog.findChild<QWidget*>("logs-summary-formats");
  ASSERT_NE(formats, nullptr);
  QStringList lines;
  for (auto* l : formats->findChildren<QLabel*>()) lines << l->text();
  // Sorted, since the order of the labels is not what is tested. A space sorts before a dot, so
  // access.log comes before access.log.1.gz.
  lines.sort();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].endsWith("access.log \u2014 Combined")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith("access.log.1.gz \u2014 Combined")) << lines[1].toStdString();
  // More than one row is required because the label below is checked in its plural form.
  EXPECT_GT(s.summary->hits_written, 1u);
  EXPECT_TRUE(has_label(&dialog, QString::fromStdString(std::to_string(s.summary->hits_written) + " hit rows, day rows: " +
                                                        std::to_string(s.summary->days_written))));
  {
    tables::testing::JobQueue jobs;
    tables::BotHitsModel hits(live.backend, jobs.runner());
    hits.reload(false);
    jobs.drain();
    // One row for each pair of bot and path that log_lines produces.
    EXPECT_EQ(hits.rowCount(), 4);
  }

  // A run that waits on a named pipe: reopening shows it, a second Import
  // starts nothing beside it, and Cancel ends it without writing.
  const auto fifo = logs.path() / "live.log";
  // Opening a pipe to read blocks until someone opens it to write. With no writer yet the run
  // cannot finish, which keeps it going for the steps below without any timing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  controller.set_paths({folder.string(), fifo.string()});
  controller.start_import();
  ASSERT_TRUE(s.running);
  // Kept to show that the second Import leaves the same run in place and does not put a new one
  // there.
  const auto run_id = s.running->id;
  controller.prepare();
  ASSERT_TRUE(s.running);
  controller.start_import();
  EXPECT_EQ(s.running->id, run_id);
  EXPECT_NE(dialog.findChild<QWidget*>("logs-import-progress"), nullptr);
  auto* cancel = dialog.findChild<QPushButton*>("logs-import-cancel");
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  // The import may stop before it opens the pipe; the writer never blocks.
  std::atomic<bool> done{false};
  // Opening the pipe to write without blocking fails while no reader has it open, so the thread
  // tries again every 5 ms. Once it gets in, it writes 30 lines and closes, which gives the reader
  // an end of file, so the import is no longer stuck on the pipe and can act on the cancel.
  std::thread writer([&] {
    while (!done) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        const std::string more = log_lines("19/Dec/2026", 30);
        (void)!::write(fd, more.data(), more.size());
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const bool ended = wait_until([&] { return !controller.state().running; });
  // The flag ends the writer's loop when the import stopped without opening the pipe. The join has
  // to come before the assertion: returning with a thread still joinable would end the whole
  // program.
  done = true;
  writer.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(s.error, "The import was cancelled; no data was written.");
  EXPECT_TRUE(has_label(&dialog, "The import was cancelled; no data was written."));
  const auto kept = live.backend->log_import_info();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->files.size(), 2u);  // the previous import stays
}

// A folder's worth of rotated logs chosen one by one: the list scrolls, and
// the dialog with its Import button stays on the screen.
TEST(LogImportDialog, ManyChosenFilesKeepImportOnTheScreen) {
  LiveCrawl live;
  app::testing::ScriptedPicker picker;
  logs_import::Controller controller(live.backend, &picker, [] { return std::string(); });
  logs_import::Dialog dialog(&controller, nullptr);
  controller.prepare();
  ASSERT_TRUE(wait_until([&] { return controller.state().default_host.has_value(); }));
  // Nothing is imported here, so these paths serve only to fill the list.
  for (int i = 0; i < 200; ++i) picker.paths.push_back("/var/log/nginx/access.log." + std::to_string(i));
  controller.choose_paths(&dialog);
  dialog.show();
  QTest::qWait(50);
  EXPECT_LE(dialog.height(), dialog.screen()->availableGeometry().height());
  auto* run = dialog.findChild<QPushButton*>("logs-import-run");
  ASSERT_NE(run, nullptr);
  // The button's corner is mapped to the dialog's coordinates, and its whole rectangle has to lie
  // inside, not just a part of it.
  EXPECT_TRUE(dialog.rect().contains(QRect(run->mapTo(&dialog, QPoint(0, 0)), run->size())));
  EXPECT_NE(dialog.findChild<QWidget*>("logs-files"), nullptr);
}

TEST(LogImportTexts, FilesRowsWrittenAndFindingsInIdOrder) {
  i18n::set_current_locale("en");
  EXPECT_EQ(logs_import::files_text({"access.log"}), "1 (access.log)");
  EXPECT_EQ(logs_import::files_text({}), "0 ()");
  // The number of files has no thousands separator, unlike the hit rows below, where 12345 reads
  // 12,345.
  std::vector<std::string> many(1200, "a.log");
  EXPECT_TRUE(logs_import::files_text(many).starts_with("1200 (a.log, a.log"));  // plain digits
  // The form follows the hit rows alone, so the day rows are named before
  // their count: "1 hit row and 3 day row" and "12 hit rows and 1 day rows"
  // read wrong in every language with a plural.
  struct Written {
    const char* locale;
    std::uint64_t hits, days;
    const char* text;
  };
  // The counts are picked so that a wrong form shows: one hit row beside several day rows and the
  // reverse. Polish gets 5 because its nouns take another form there than after 2. Turkish nouns
  // stay singular after a number, so both counts can stand before theirs.
  for (const auto& c : std::vector<Written>{
           {"en", 1, 3, "1 hit row, day rows: 3"},
           {"en", 12345, 1, "12,345 hit rows, day rows: 1"},
           {"de", 12345, 1, "12.345 Zugriffszeilen, Tageszeilen: 1"},
           {"fr", 1, 3, "1 ligne d’accès, lignes par jour : 3"},
           {"es", 2, 1, "2 filas de accesos, filas por día: 1"},
           {"it", 2, 1, "2 righe di accessi, righe giornaliere: 1"},
           {"pt-BR", 2, 1, "2 linhas de acessos, linhas diárias: 1"},
           {"pt-PT", 1, 2, "1 linha de acessos, linhas diárias: 2"},
           {"nl", 2, 1, "2 hitrijen, dagrijen: 1"},
           {"tr", 2, 1, "2 istek satırı ve 1 gün satırı"},
           {"pl", 5, 1, "5 wierszy wizyt, wiersze dzienne: 1"},
       }) {
    i18n::set_current_locale(c.locale);
    backend::LogImportOutcome o;
    o.hits_written = c.hits;
    o.days_written = c.days;
    EXPECT_EQ(logs_import::written_text(o), c.text) << c.locale << " " << c.hits << "/" << c.days;
  }
  i18n::set_current_locale("en");
  // The findings go in out of order and come back sorted by id, not by label or count: "Not in
  // crawl" stands before "Never hit" because hit_not_in_crawl sorts before indexable_never_hit. An
  // id without a text of its own is shown as it is.
  const auto labels = logs_import::finding_labels({{"logs.indexable_never_hit", 4},
                                                   {"logs.unknown_reading", 5},
                                                   {"logs.bot_error", 1},
                                                   {"logs.hit_not_in_crawl", 2},
                                                   {"logs.hit_despite_robots", 3}});
  EXPECT_EQ(labels, (std::vector<std::pair<std::string, std::uint64_t>>{{"Bot got an error", 1},
                                                                         {"Hit despite robots.txt", 3},
                                                                         {"Not in crawl", 2},
                                                                         {"Never hit", 4},
                                                                         {"logs.unknown_reading", 5}}));
}

TEST(LogImportDialog, WithoutAnOpenCrawlOnlyTheNoteAndClose) {
  i18n::set_current_locale("en");
  TempDir dir;
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  app::testing::ScriptedPicker picker;
  logs_import::Controller controller(backend, &picker, [] { return std::string(); });
  logs_import::Dialog dialog(&controller, nullptr);
  controller.prepare();
  ASSERT_TRUE(wait_until([&] { return !controller.state().crawl_open; }));
  EXPECT_TRUE(has_label(&dialog, "Import adds a file to the crawl that is open. Start a crawl or open one from "
                                 "History, then import again."));
  auto* icon = dialog.findChild<QLabel*>("logs-needs-crawl-icon");
  ASSERT_NE(icon, nullptr);
  // A missing icon file gives an empty pixmap and no error, so the label's presence alone proves
  // nothing.
  EXPECT_FALSE(icon->pixmap().isNull());
  // Collects all push buttons, so an Import or Cancel button left in this state fails the test as
  // well.
  QStringList buttons;
  for (auto* b : dialog.findChildren<QPushButton*>()) buttons << b->objectName();
  EXPECT_EQ(buttons, QStringList{"logs-import-close"});
  // The kept dialog follows a change of language when it is shown again.
  EXPECT_EQ(dialog.windowTitle(), "Import server logs");
  i18n::set_current_locale("de");
  // Preparing again is what renews the title; the language change alone is not tested here.
  controller.prepare();
  EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(i18n::translate_key("crawl.logs.dialog.title")));
  // Guards against a missing German text, where the key's translation could fall back to the
  // English title and the check above would still pass.
  EXPECT_NE(dialog.windowTitle(), "Import server logs");
  i18n::set_current_locale("en");
  // Shut down by hand, since no LiveCrawl does it here.
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
