// The window's exports on a live crawl of a loopback site, read back with
// openpyxl.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "../backend/backend_fixture.hpp"
#include "app/brinvalk_app.hpp"
#include "shell_fixture.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::app::testing {
namespace {

namespace fs = std::filesystem;
using backend::testing::TempDir;

// A real crawl of the local test site is run to its end, exported through the window with a
// scripted picker, and read back by a separate Python process, so the files are judged by a reader
// other than the code that wrote them. The number of files and the sum of their rows must match
// what the final toast claims. The second test takes the opposite path: questions left unanswered
// must end without a toast. The crawl has to be finished before the export starts, or the row
// counts could still change.
TEST(Exports, AllTabsAsXlsxFromALiveCrawl) {
  TempDir dir;
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  auto live = backend::testing::open_backend(dir.path() / "data");
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->start_crawl(backend::testing::site_config(server)));
  ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Finished);

  BrinvalkApp w(live, nullptr);
  w.resize(1480, 920);
  w.show();
  auto picker = std::make_unique<ScriptedPicker>();
  picker->format = ExportFormat::Xlsx;
  picker->folder = (dir.path() / "out").string();
  // The folder is created up front, as if the user had picked an existing one.
  fs::create_directories(*picker->folder);
  w.set_file_picker(std::move(picker));
  w.dispatch(AppAction::ExportAllTabs);
  EXPECT_EQ(w.export_format(), ExportFormat::Xlsx);
  ASSERT_TRUE(wait_for_toast(&w, "Exported ")) << toast_texts(&w).join("|").toStdString();
  EXPECT_TRUE(toast_texts(&w).contains("Export…"));

  // Every tab is a workbook openpyxl reads, those without rows too (their header only).
  std::uint64_t files = 0;
  QStringList paths;
  for (auto tab : kExportTabs) {
    const auto file = dir.path() / "out" / tab_export_file_name(tab, ExportFormat::Xlsx);
    // Tabs without a file are passed over here; the fixed count of 30 below notices when one goes
    // missing.
    if (!fs::exists(file)) continue;
    ++files;
    paths << QString::fromStdString(file.string());
  }
  ASSERT_EQ(files, 30u);
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "brinvalk-internal.xlsx"));
  QProcess py;
  // Prints one sum over the files given as arguments. The header row is taken off for each: a
  // sheet with 6 used rows adds 5, one with just its header adds 0.
  py.start("/usr/bin/python3", QStringList{"-c",
                                  "import sys, openpyxl\n"
                                  "total = 0\n"
                                  "for p in sys.argv[1:]:\n"
                                  "    ws = openpyxl.load_workbook(p, read_only=True).active\n"
                                  "    total += ws.max_row - 1\n"
                                  "print(total)\n"} +
                          paths);
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString() << paths.join(" ").toStdString();
  const auto rows = py.readAllStandardOutput().trimmed().toStdString();
  // "Exported " with its trailing space picks the final toast and not "Export…", which is shown as
  // well.
  QString done;
  for (const auto& t : toast_texts(&w))
    if (t.startsWith("Exported ")) done = t;
  EXPECT_EQ(done.toStdString(), "Exported " + std::to_string(files) + " tabs to " + (dir.path() / "out").string() +
                                    " (total rows: " + rows + ")");
  live->shutdown();
}

TEST(Exports, CancelledQuestionsWriteNothing) {
  auto w = demo_window();
  auto picker = std::make_unique<ScriptedPicker>();
  auto* p = picker.get();
  w->set_file_picker(std::move(picker));
  w->dispatch(AppAction::ExportAllTabs);  // no format chosen
  p->format = ExportFormat::Csv;
  // The format is answered now, so the picker gets as far as suggesting a file name, and the
  // missing file ends the export there.
  w->dispatch(AppAction::BulkTitlesDup);  // no file chosen
  EXPECT_EQ(p->suggested_name, "brinvalk-page_titles-duplicate.csv");
  w->dispatch(AppAction::SitemapImage);  // no folder, and no format asked
  // Leaves time for a late toast, so that an empty list means none came.
  QTest::qWait(50);
  EXPECT_TRUE(toast_texts(w.get()).isEmpty());
}

}  // namespace
}  // namespace brinvalk::desktop::app::testing
