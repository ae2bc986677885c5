// The AI pages screen over the live backend: a crawl of a loopback shop,
// cards built and read through the screen, the AI files exported into a
// temporary folder, and the checks that keep the OpenAI feed and the copy
// dialog from running without what they need.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "../backend/backend_fixture.hpp"
#include "job_queue.hpp"
#include "screen_fixture.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/ai_pages/export_form.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::screens::ai_pages {
namespace {

namespace fs = std::filesystem;
using backend::testing::TempDir;
using crawl::tables::testing::JobQueue;
using testing::has_notice;
using ui::NotificationKind;

// Binary mode keeps the line ends as written, so counting '\n' is exact. A file that cannot be
// opened gives an empty string, which the content checks below then fail on.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Looks a column up by its header, because the set of shown columns depends on the cards and a
// fixed number could shift. Gives -1 if no header matches; the test checks for that before using
// the index.
int column_titled(const QAbstractItemModel& model, const QString& title) {
  for (int c = 0; c < model.columnCount(); ++c)
    if (model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title) return c;
  return -1;
}

TEST(AiPagesLive, BuildReadAndExportACrawledShop) {
  // The folder and the server are declared before the backend and the window, so they are still
  // there while those are torn down.
  TempDir dir;
  testkit::HttpServer server;
  backend::testing::serve_shop(server);
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(backend::testing::site_config(server)));
  // Cards are built from the crawled pages, so the test waits for the crawl to finish; an earlier
  // build could see part of the shop.
  ASSERT_EQ(backend::testing::wait_settled(*backend), backend::CrawlState::Finished);

  JobQueue jobs;
  QWidget window;
  window.resize(1200, 800);
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner());
  screen->activated();
  jobs.drain();
  auto* build = screen->findChild<QPushButton*>("ai-build");
  EXPECT_EQ(build->text(), "Build cards");
  // Without cards there is nothing to export, so the button starts disabled.
  EXPECT_FALSE(screen->findChild<QPushButton*>("ai-export")->isEnabled());
  build->click();
  jobs.drain();
  EXPECT_TRUE(has_notice(&window, NotificationKind::Success, "4 cards built"));
  const auto* model = screen->cards_model();
  ASSERT_EQ(model->total_rows(), 4u);
  EXPECT_EQ(build->text(), "Rebuild cards");
  const int url = column_titled(*model, "URL"), type = column_titled(*model, "Type"),
            feeds = column_titled(*model, "Feeds");
  ASSERT_GE(url, 0);
  ASSERT_GE(type, 0);
  ASSERT_GE(feeds, 0);
  // Keyed by URL, so the checks do not depend on the row order. Four entries from four rows also
  // show that no URL is listed twice.
  std::map<std::string, std::pair<QString, QString>> cells;
  for (int r = 0; r < model->rowCount(); ++r)
    cells[model->data(model->index(r, url), Qt::DisplayRole).toString().toStdString()] = {
        model->data(model->index(r, type), Qt::DisplayRole).toString(),
        model->data(model->index(r, feeds), Qt::DisplayRole).toString()};
  ASSERT_EQ(cells.size(), 4u);
  // Indexing the map with an unknown URL adds an empty pair, so a missing card fails here as an
  // empty text. The size is therefore checked before these lookups.
  EXPECT_EQ(cells[server.url("/kettle")].first, "Product");
  EXPECT_EQ(cells[server.url("/")].first, "Page");
  // Priced products with an image in their JSON-LD are ready for both feeds.
  EXPECT_EQ(cells[server.url("/kettle")].second, "OpenAI, Merchant Center");
  EXPECT_EQ(cells[server.url("/")].second, "—");
  // The test has selected nothing itself: a row is selected and its detail loaded as part of the
  // reload after the build.
  ASSERT_TRUE(screen->card_detail());
  EXPECT_EQ(screen->selected_url(), screen->card_detail()->url);

  // "Everything" with the seller and the countries.
  const fs::path folder = dir.path() / "ai-files";
  auto* dialog = screen->open_export_dialog();
  ASSERT_TRUE(dialog);
  dialog->findChild<QLineEdit*>("xp-folder")->setText(QString::fromStdString(folder.string()));
  dialog->findChild<QLineEdit*>("xp-seller")->setText("Acme");
  // Typed with a semicolon, the countries must reach the feed as the list ["DE","IT"], in the
  // order typed.
  dialog->findChild<QLineEdit*>("xp-countries")->setText("DE; IT");
  dialog->findChild<QLineEdit*>("xp-store")->setText("DE");
  dialog->findChild<QPushButton*>("xp-preset-all")->click();
  dialog->findChild<QPushButton*>("xp-run")->click();
  jobs.drain();
  EXPECT_FALSE(screen->exporting());
  for (const char* name : {"llms.txt", "feeds/openai.jsonl", "feeds/merchant.tsv", "verification.csv",
                           "HOW-TO-PUBLISH.md"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  const auto feed = read_file(folder / "feeds/openai.jsonl");
  // One line for each product: three lines for four cards, as the home page is of type Page and is
  // ready for no feed.
  EXPECT_EQ(std::count(feed.begin(), feed.end(), '\n'), 3);
  // Matched as one string, so the order of the fields and the missing spaces matter as well as the
  // values.
  EXPECT_NE(feed.find("\"target_countries\":[\"DE\",\"IT\"],\"store_country\":\"DE\""), std::string::npos);
  EXPECT_NE(read_file(folder / "llms.txt").find(server.url("/kettle")), std::string::npos);

  // The OpenAI feed without a seller: a notice, and nothing written.
  const fs::path refused = dir.path() / "refused";
  // No preset is clicked this time. The dialog proposes the options of the last export, so the
  // OpenAI feed is still on and the blank seller has to stop the run.
  dialog = screen->open_export_dialog();
  dialog->findChild<QLineEdit*>("xp-folder")->setText(QString::fromStdString(refused.string()));
  dialog->findChild<QLineEdit*>("xp-seller")->setText("  ");
  dialog->findChild<QPushButton*>("xp-run")->click();
  // Runs whatever the click may have queued, so that the missing folder shows the export was
  // refused and not just waiting.
  jobs.drain();
  EXPECT_NE(dialog->result(), QDialog::Accepted);  // kept open
  EXPECT_FALSE(fs::exists(refused));
  bool noticed = false;
  // Kind and word must match in the same notice, as the window may still hold notices from the
  // build and the first export.
  for (const auto& n : testing::notices(&window))
    noticed |= n.kind == NotificationKind::Error && n.text.find("seller") != std::string::npos;
  EXPECT_TRUE(noticed);
  dialog->reject();

  // Only the open crawl is stored: no dialog, a notice.
  screen->open_copy_dialog();
  jobs.drain();
  // Hidden dialogs count too, so this shows that none was created, not just that none is visible.
  EXPECT_TRUE(screen->findChildren<CopyDialog*>().empty());
  EXPECT_TRUE(has_notice(&window, NotificationKind::Error, i18n::translate_key("ai_pages.copy.none")));
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::ai_pages
