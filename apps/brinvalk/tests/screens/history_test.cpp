// The history screen on the demo backend: rows, columns, open and resume,
// delete, delete all and rename through stand-in dialogs.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "screen_fixture.hpp"
#include "screens/history/history_delegate.hpp"
#include "screens/history/history_dialogs.hpp"
#include "screens/history/history_model.hpp"
#include "screens/history/history_screen.hpp"
#include "screens/history/history_texts.hpp"
#include "shell/shell_fixture.hpp"

namespace brinvalk::desktop::screens::history {
namespace {

using app::ScreenId;
using testing::has_notice;
using testing::wait_until;
using Kind = ui::NotificationKind;

TEST(HistoryTexts, IdsDurationsAndCounts) {
  // Ten characters is the longest id shown whole; the eleventh is replaced by an ellipsis.
  EXPECT_EQ(short_id("0123456789"), "0123456789");
  EXPECT_EQ(short_id("0123456789a"), "0123456789\u2026");
  // The limit counts characters, not bytes: eleven two-byte letters are 22 bytes, and ten whole
  // letters are kept. A cut by bytes would keep five.
  EXPECT_EQ(short_id("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026");
  EXPECT_EQ(short_id(""), "");
  // Hours appear from 3600 seconds on, and the minutes are then padded to two digits: 3725 = 3600
  // + 2 * 60 + 5 gives 1:02:05. A known zero reads 0:00, while an unknown duration stays blank.
  const std::pair<std::optional<std::uint64_t>, std::string> durations[] = {
      {0, "0:00"}, {59, "0:59"}, {412, "6:52"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"},
      {std::nullopt, ""}};
  for (const auto& [secs, text] : durations) EXPECT_EQ(duration_text(secs), text);
  EXPECT_EQ(urls_text(1), "1 URL");
  EXPECT_EQ(urls_text(12345), "12,345 URLs");
}

TEST(HistoryTexts, MeasuredColumnsStayBetween90And200) {
  std::vector<backend::CrawlHistoryRow> rows(1);
  EXPECT_EQ(health_width(rows, "Health"), 90.0f);  // no score: the header, at least 90
  // Twelve digits make a text wide enough to pass the 90 minimum, which the empty rows above fall
  // back to.
  rows[0].pages = 123'456'789'012;
  const float urls = urls_column_width(rows, "URLs");
  EXPECT_GT(urls, 90.0f);
  EXPECT_LE(urls, 200.0f);
}

// The crawl cell's badges are as wide as their texts in each language; the
// URL is cut instead, so nothing is drawn over the URLs cell beside it.
TEST(HistoryDelegate, CrawlCellBadgesStayInsideTheCell) {
  QStandardItemModel model(1, ColCount);
  const auto cell = model.index(0, ColCrawl);
  model.setData(cell, QString("https://www.example.com/a/rather/long/start/address/of/this/crawl/"));
  model.setData(cell, true, IsOpenRole);
  HistoryDelegate delegate(nullptr, nullptr);
  const QRect rect(0, 0, 320, 56);
  for (const char* code : {"en", "de", "ja"}) {
    i18n::set_current_locale(code);
    model.setData(cell, QString::fromStdString(i18n::translate_key("history.mode.spider")), ModeKeyRole);
    // The image is 120 pixels wider than the cell, so paint that runs over the edge lands where it
    // can be counted. It starts transparent, so any alpha above zero was drawn by the delegate.
    QImage image(rect.width() + 120, rect.height(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      // The painter lives in a block of its own: it has to end before the image's pixels are read.
      QPainter painter(&image);
      QStyleOptionViewItem option;
      option.rect = rect;
      delegate.paint(&painter, option, cell);
    }
    // QRect::right() is 319 here, so the count covers x from 314 to 439: the last six pixels of
    // the cell and everything beyond it.
    int drawn_past = 0;
    for (int y = 0; y < rect.height() - 1; ++y)  // the last line is the row's border
      for (int x = rect.right() - 5; x < image.width(); ++x) drawn_past += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_EQ(drawn_past, 0) << code;
  }
  // The locale is shared by the whole process; left at "ja" it would change the texts later tests
  // compare.
  i18n::set_current_locale("en");
}

// Confirms every question; the rename answers with `new_name`.
struct ScriptedDialogs final : HistoryDialogs {
  // Runs after the question is asked and before it is confirmed, so a test can change the stored
  // crawls while the screen still works from its old list.
  std::function<void()> before_delete_all;
  std::string new_name = "renamed";
  int asked = 0;
  // Confirms within the call, so the click that asked the question has already begun the deletion
  // when it returns.
  void confirm_delete(QWidget*, const std::string&, std::function<void()> confirmed) override {
    ++asked;
    confirmed();
  }
  void confirm_delete_all(QWidget*, std::size_t, std::function<void()> confirmed) override {
    ++asked;
    if (before_delete_all) before_delete_all();
    confirmed();
  }
  // Keeps the text the field held before the new name is handed over; tests read it to see what
  // the rename started from.
  void ask_rename(QWidget*, QLineEdit* input, std::function<void(std::string)> renamed) override {
    ++asked;
    seen_name = input->text().toStdString();
    renamed(new_name);
  }
  std::string seen_name;
};

// Each test gets a demo window with the history screen loaded and dialogs that answer by
// themselves. The dialogs are set for the whole process, not per window, so TearDown has to put
// the window's own back.
class HistoryScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs_ = std::make_shared<ScriptedDialogs>();
    set_history_dialogs(dialogs_);
    window_ = app::testing::demo_window();
    window_->show_screen(ScreenId::History);
    screen_ = dynamic_cast<HistoryScreen*>(window_->screen(ScreenId::History));
    // A fatal failure in SetUp skips the test body, so no test runs on a null screen_; TearDown
    // still runs.
    ASSERT_NE(screen_, nullptr);
    // Both conditions are needed: a screen whose load has not begun could also report that it is
    // not loading, but it would have no rows.
    ASSERT_TRUE(wait_until([&] { return !screen_->loading() && screen_->model()->rowCount() > 0; }));
  }
  void TearDown() override { set_history_dialogs(window_dialogs()); }

  // Null means either that the row has no action widget or that the widget has no button of this
  // name. The resume check relies on the second case.
  QPushButton* row_button(int row, const char* name) {
    auto* cell = screen_->table()->indexWidget(screen_->model()->index(row, ColActions));
    return cell == nullptr ? nullptr : cell->findChild<QPushButton*>(name);
  }

  std::shared_ptr<ScriptedDialogs> dialogs_;
  // Declared after dialogs_, so the window is destroyed first.
  std::unique_ptr<app::BrinvalkApp> window_;
  // Borrowed from window_, and valid only as long as the window is.
  HistoryScreen* screen_ = nullptr;
};

TEST_F(HistoryScreenTest, ListsTheStoredCrawlsAndPassesTheModelTester) {
  // The tester listens to the model's signals for as long as it lives, and in Fatal mode a broken
  // model rule ends the program at once.
  QAbstractItemModelTester tester(screen_->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  const auto& rows = screen_->model()->entries();
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(screen_->model()->index(0, ColUrls).data().toString(), "4,800 URLs");
  // The same 412 seconds as in the duration table above.
  EXPECT_EQ(screen_->model()->index(0, ColDuration).data().toString(), "6:52");
  EXPECT_EQ(screen_->model()->index(0, ColStatus).data().toString(), "Finished");
  // Only the paused crawl can be resumed; every row has the other three buttons.
  for (int r = 0; r < 5; ++r) {
    EXPECT_NE(row_button(r, "h-open"), nullptr);
    EXPECT_NE(row_button(r, "h-ren"), nullptr);
    EXPECT_NE(row_button(r, "h-del"), nullptr);
    // Compares presence with the flag, so both a missing resume button and one on a row that
    // cannot be resumed fail.
    EXPECT_EQ(row_button(r, "h-res") != nullptr, rows[static_cast<std::size_t>(r)].resumable) << r;
  }
  screen_->model()->set_entries({});  // the tester watches the reset
}

TEST_F(HistoryScreenTest, SizeAndDurationDropBelow1100Pixels) {
  // 1099 and 1100 are the two sides of the limit, so a comparison off by one fails here. The
  // events have to run after each resize before the columns are read.
  window_->resize(1099, 900);
  QApplication::processEvents();
  EXPECT_TRUE(screen_->table()->isColumnHidden(ColSize));
  EXPECT_TRUE(screen_->table()->isColumnHidden(ColDuration));
  EXPECT_FALSE(screen_->table()->isColumnHidden(ColHealth));
  window_->resize(1100, 900);
  QApplication::processEvents();
  EXPECT_FALSE(screen_->table()->isColumnHidden(ColSize));
  EXPECT_FALSE(screen_->table()->isColumnHidden(ColDuration));
  // With the two columns back, the id and action columns must have exactly these widths.
  EXPECT_EQ(screen_->table()->horizontalHeader()->sectionSize(ColId), 150);
  EXPECT_EQ(screen_->table()->horizontalHeader()->sectionSize(ColActions), 270);
}

// The row buttons are widgets of their own: a language change reaches them too.
TEST_F(HistoryScreenTest, RowButtonsFollowALanguageChange) {
  ASSERT_EQ(row_button(0, "h-open")->text(), "Open");
  i18n::set_current_locale("de");
  // The event is sent by hand to the screen. sendEvent delivers it before it returns, so the
  // buttons can be read right after.
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(screen_, &change);
  for (int r = 0; r < screen_->model()->rowCount(); ++r) {
    EXPECT_EQ(row_button(r, "h-open")->text().toStdString(), i18n::translate_key("history.open")) << r;
    EXPECT_EQ(row_button(r, "h-del")->toolTip().toStdString(), i18n::translate_key("history.delete.tooltip")) << r;
  }
  // Checked against a literal as well: if the German text were missing, the comparisons with
  // translate_key could still agree on a fallback.
  EXPECT_EQ(row_button(0, "h-open")->text(), QString::fromUtf8("\u00d6ffnen"));
  i18n::set_current_locale("en");
  QApplication::sendEvent(screen_, &change);
  EXPECT_EQ(row_button(0, "h-open")->text(), "Open");
}

TEST_F(HistoryScreenTest, OpenShowsTheCrawlScreenAndResumeSaysSoFirst) {
  // Opening leaves the history screen, so the test comes back and waits for the reload before it
  // looks for the row to resume.
  row_button(0, "h-open")->click();
  ASSERT_TRUE(wait_until([&] { return window_->active_screen() == ScreenId::Crawl; }));
  window_->show_screen(ScreenId::History);
  ASSERT_TRUE(wait_until([&] { return !screen_->loading(); }));
  int resumable = -1;
  for (int r = 0; r < screen_->model()->rowCount(); ++r)
    if (screen_->model()->entries()[static_cast<std::size_t>(r)].resumable) resumable = r;
  // The index stays -1 when no row is resumable; stopping here keeps it from being used as a row.
  ASSERT_GE(resumable, 0);
  row_button(resumable, "h-res")->click();
  // Read straight after the click with no wait, so the notice has to be put up within the click
  // itself.
  EXPECT_TRUE(has_notice(window_.get(), Kind::Success, "Resuming\u2026"));  // before the answer
  EXPECT_TRUE(wait_until([&] { return window_->active_screen() == ScreenId::Crawl; }));
}

TEST_F(HistoryScreenTest, OpeningAMissingCrawlStaysWithAnError) {
  screen_->open_crawl("/nowhere/gone.brinvalk", false);
  ASSERT_TRUE(wait_until([&] { return has_notice(window_.get(), Kind::Error, "Crawl not found"); }));
  // Read after the error notice, when the answer has arrived; an earlier check would pass before
  // the screen had any reason to change.
  EXPECT_EQ(window_->active_screen(), ScreenId::History);
}

TEST_F(HistoryScreenTest, DeleteOneReloadsTheList) {
  row_button(1, "h-del")->click();
  ASSERT_TRUE(wait_until([&] { return has_notice(window_.get(), Kind::Success, "Crawl deleted"); }));
  // Five rows become four only through a reload, which starts after the deletion is answered, so
  // this has to wait as well.
  EXPECT_TRUE(wait_until([&] { return !screen_->loading() && screen_->model()->rowCount() == 4; }));
}

TEST_F(HistoryScreenTest, DeleteAllCountsAndThenShowsTheEmptyState) {
  window_->findChild<QPushButton*>("h-del-all")->click();
  ASSERT_TRUE(wait_until([&] { return has_notice(window_.get(), Kind::Success, "5 crawls deleted"); }));
  ASSERT_TRUE(wait_until([&] { return !screen_->loading() && screen_->model()->rowCount() == 0; }));
  // With no rows there is nothing to delete: the button hides, and the one for a new crawl stays
  // in view.
  EXPECT_FALSE(window_->findChild<QPushButton*>("h-del-all")->isVisible());
  EXPECT_TRUE(window_->findChild<QPushButton*>("h-new")->isVisible());
  EXPECT_NE(screen_->findChild<QWidget*>("history-empty"), nullptr);
}

TEST_F(HistoryScreenTest, DeleteAllReportsThePartOfItThatFailed) {
  const auto second = screen_->model()->entries()[1].path;
  auto backend = window_->backend();
  // The second crawl is deleted behind the screen's back while the question is open. The screen
  // still tries all five: four go and one is no longer found. The list ends empty all the same,
  // since the missing one is gone too.
  dialogs_->before_delete_all = [backend, second] { ASSERT_TRUE(backend->delete_crawl(second)); };
  window_->findChild<QPushButton*>("h-del-all")->click();
  ASSERT_TRUE(wait_until(
      [&] { return has_notice(window_.get(), Kind::Error, "Deleted: 4. Not deleted: 1 (Crawl not found)"); }));
  EXPECT_TRUE(wait_until([&] { return !screen_->loading() && screen_->model()->rowCount() == 0; }));
}

TEST_F(HistoryScreenTest, RenameStartsFromTheNameAndShowsTheNewOne) {
  // The id is copied before the rename, to show later that a new name leaves it unchanged.
  const auto id = screen_->model()->entries()[0].id;
  row_button(0, "h-ren")->click();
  // A crawl without a name of its own offers its id as the starting text; after the rename, the
  // second question below starts from the new name.
  EXPECT_EQ(dialogs_->seen_name, id);
  EXPECT_TRUE(wait_until([&] { return has_notice(window_.get(), Kind::Success, "Crawl renamed"); }));
  ASSERT_TRUE(wait_until([&] { return !screen_->loading() && screen_->model()->entries()[0].name == "renamed"; }));
  EXPECT_EQ(screen_->model()->index(0, ColId).data().toString(), "renamed");
  EXPECT_EQ(screen_->model()->entries()[0].id, id);  // the copy button still copies the id
  row_button(0, "h-ren")->click();
  EXPECT_EQ(dialogs_->seen_name, "renamed");
}

// The window's own dialogs: a cancelled question deletes nothing, a
// confirmed one does; the rename dialog starts from the id and hands over
// the typed name.
TEST_F(HistoryScreenTest, TheWindowsDialogsAskBeforeDeletingAndRenaming) {
  // Replaces the scripted answers from SetUp, so this test has to press the real buttons.
  set_history_dialogs(window_dialogs());
  // Waits for the box to exist and be visible. On a time-out it hands back whatever the last
  // lookup found, which may be null.
  const auto open_box = [&](const char* name) {
    QWidget* box = nullptr;
    wait_until([&] { return (box = window_->findChild<QWidget*>(name)) != nullptr && box->isVisible(); });
    return box;
  };
  row_button(1, "h-del")->click();
  auto* box = qobject_cast<QMessageBox*>(open_box("confirm-2"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(QString::fromStdString(screen_->model()->entries()[1].start_url)));
  box->findChild<QPushButton*>("confirm-cancel")->click();
  // Nothing signals that a deletion did not happen, so a short fixed wait gives an unwanted one
  // time to show up.
  QTest::qWait(50);
  EXPECT_EQ(screen_->model()->rowCount(), 5);
  row_button(1, "h-del")->click();
  open_box("confirm-2")->findChild<QPushButton*>("confirm-ok")->click();
  ASSERT_TRUE(wait_until([&] { return has_notice(window_.get(), Kind::Success, "Crawl deleted"); }));
  EXPECT_TRUE(wait_until([&] { return !screen_->loading() && screen_->model()->rowCount() == 4; }));

  window_->findChild<QPushButton*>("h-del-all")->click();
  box = qobject_cast<QMessageBox*>(open_box("confirm-1"));
  ASSERT_NE(box, nullptr);
  // One of the five crawls was deleted above, so the question has to name the four that are left.
  EXPECT_TRUE(box->text().contains("4")) << box->text().toStdString();
  // Cancelled, so there are still rows for the rename below.
  box->findChild<QPushButton*>("confirm-cancel")->click();

  const auto id = QString::fromStdString(screen_->model()->entries()[0].id);
  row_button(0, "h-ren")->click();
  auto* dialog = open_box("rename-dialog");
  ASSERT_NE(dialog, nullptr);
  auto* input = dialog->findChild<QLineEdit*>("rename-input");
  EXPECT_EQ(input->text(), id);
  QTest::keyClicks(input, "Spring audit");  // over the selected id
  dialog->findChild<QPushButton*>("rn-ok")->click();
  EXPECT_TRUE(wait_until([&] { return has_notice(window_.get(), Kind::Success, "Crawl renamed"); }));
  EXPECT_EQ(screen_->findChild<QLineEdit*>("rename-input")->text(), "Spring audit");
}

TEST_F(HistoryScreenTest, CopyTakesTheWholeId) {
  auto* cell = screen_->table()->indexWidget(screen_->model()->index(0, ColId));
  ASSERT_NE(cell, nullptr);
  cell->findChild<QPushButton*>("h-copy")->click();
  // Compared with the entry's own id and not with the cell's text, which may be cut or show a
  // name.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), screen_->model()->entries()[0].id);
  EXPECT_TRUE(has_notice(window_.get(), Kind::Success, "Crawl ID copied"));
}

}  // namespace
}  // namespace brinvalk::desktop::screens::history
