// The window's own dialogs: the nine confirmations, rename and accept, the
// export format and the delete-all outcome.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTemporaryDir>
#include <fstream>
#include <sys/stat.h>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <array>

#include "app/dialogs/confirmations.hpp"
#include "app/dialogs/crawl_deletion.hpp"
#include "app/dialogs/export_format_dialog.hpp"
#include "app/dialogs/info_dialogs.hpp"
#include "app/dialogs/profile_dialogs.hpp"
#include "app/dialogs/line_dialogs.hpp"
#include "../backend/backend_fixture.hpp"
#include "backend/demo/demo_backend.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "shell_fixture.hpp"
#include "ui/elided_label.hpp"
#include "ui/icons.hpp"

namespace brinvalk::desktop::app {
namespace {

using dialogs::Confirmation;

// The dialogs are opened without blocking, driven by finding their widgets through object names
// and clicking them, and judged by their callbacks, their texts and whether they stay open. Tests
// that compare English words first create an English object, which switches the current locale and
// puts the former one back when the scope ends, also when an ASSERT leaves the test early. The
// demo backend serves where canned data is enough; the last test uses a real data folder and waits
// for toasts. Several tests go through the main window with a scripted file picker in place of the
// system's dialog.
struct English {
  English() : saved(i18n::current_locale_code()) { i18n::set_current_locale("en"); }
  ~English() { i18n::set_current_locale(saved); }
  std::string saved;
};

TEST(Confirmations, TextsAndDestructiveButtons) {
  English en;
  struct Case {
    Confirmation kind;
    const char* title;
    const char* confirm;
    bool destructive;
  };
  // The array takes its size from kConfirmationCount, so a row too many doesn't compile, while a
  // new kind without a row would leave a zeroed entry with null texts at the end. A new
  // confirmation therefore needs its row here.
  const std::array<Case, dialogs::kConfirmationCount> cases{{
      {Confirmation::DeleteSchedule, "Delete this schedule?", "Delete", true},
      {Confirmation::DeleteAllCrawls, "Delete all crawls?", "Delete all", true},
      {Confirmation::DeleteCrawl, "Delete this crawl?", "Delete", true},
      {Confirmation::DeleteDownloadHistory, "Delete the download history?", "Delete all", true},
      {Confirmation::AiFindingsExport, "Resolve findings with AI", "Save ZIP", false},
      {Confirmation::FactoryReset, "Reset Brinvalk?", "Confirm", true},
      {Confirmation::Quit, "Quit Brinvalk?", "Quit", false},
      {Confirmation::NewCrawl, "A crawl is running", "Stop and start new", false},
      {Confirmation::DeleteScenario, "Delete scenario", "Delete", true},
  }};
  int destructive = 0;
  for (const auto& c : cases) {
    // The same three arguments, a count, an address and a name, go to all the kinds; a text uses
    // those it has a place for.
    const auto t = dialogs::confirmation_texts(c.kind, {3, "https://a.example/", "Menu"});
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.confirm, c.confirm);
    EXPECT_EQ(t.destructive, c.destructive) << c.title;
    EXPECT_FALSE(t.body.empty());
    destructive += t.destructive;
  }
  // Six of the nine rows are marked destructive; the export, quitting and starting a new crawl are
  // not.
  EXPECT_EQ(destructive, 6);
  // The count is grouped by the locale, 1500 becoming "1,500", and a count of 1 further down takes
  // a sentence of its own instead of the plural one.
  EXPECT_EQ(dialogs::confirmation_texts(Confirmation::DeleteAllCrawls, {1500}).body,
            "All 1,500 crawls and their data will be removed. This cannot be undone.");
  EXPECT_EQ(dialogs::confirmation_texts(Confirmation::DeleteDownloadHistory, {1}).body,
            "1 finished, cancelled or failed download will be removed from this list. The downloaded files stay on "
            "your disk.");
  EXPECT_EQ(dialogs::confirmation_texts(Confirmation::DeleteAllCrawls, {1}).body,
            "1 crawl and all its data will be removed. This cannot be undone.");
  // The count of 0 plays no part for a single crawl; its address goes on a line of its own above
  // the warning.
  EXPECT_EQ(dialogs::confirmation_texts(Confirmation::DeleteCrawl, {0, "https://a.example/"}).body,
            "https://a.example/\nThe crawl file and all its data will be removed. This cannot be undone.");
  EXPECT_EQ(dialogs::confirmation_texts(Confirmation::DeleteScenario, {0, "", "Menu"}).body,
            "The scenario \"Menu\" is removed. The answers already recorded stay.");
}

// "Delete all" removes every ended download: the question names the three
// states by the words of their badges, not the finished one alone.
TEST(Confirmations, DownloadHistoryNamesEveryEndedState) {
  // This test walks through five languages, so it saves and restores the locale by hand. The
  // checks in between are EXPECTs, which don't leave the test; an ASSERT that failed would skip
  // the restore at the end.
  const std::string saved = i18n::current_locale_code();
  for (const char* lang : {"en", "de", "fr", "es", "nl"})
    for (const std::uint64_t n : {1u, 3u}) {
      // Both 1 and 3 are tried in each language because singular and plural are separate
      // sentences, and either could lack one of the states.
      i18n::set_current_locale(lang);
      // Body and badge are both lowered, since a badge may start with a capital where the sentence
      // has the word in its middle.
      const auto body = QString::fromStdString(dialogs::confirmation_texts(Confirmation::DeleteDownloadHistory, {n}).body)
                            .toLower();
      for (const char* badge : {"download.job.finished", "download.job.cancelled", "download.job.failed"})
        EXPECT_TRUE(body.contains(QString::fromStdString(i18n::translate_key(badge)).toLower()))
            << lang << " " << n << " " << badge << ": " << body.toStdString();
    }
  i18n::set_current_locale(saved);
}

TEST(Confirmations, ConfirmRunsOnceCancelNever) {
  English en;
  QWidget parent;
  parent.show();
  int runs = 0;
  // The call returns while the box is still open, so the test can press its buttons itself.
  auto* box = dialogs::open_confirmation(&parent, Confirmation::FactoryReset, {}, [&] { ++runs; });
  auto* ok = box->findChild<QPushButton*>("confirm-ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(box->buttonRole(ok), QMessageBox::DestructiveRole);
  ok->click();
  // Running the event loop after the click gives a second, delayed call of the callback the chance
  // to show up in the count.
  QTest::qWait(20);
  EXPECT_EQ(runs, 1);
  auto* other = dialogs::open_confirmation(&parent, Confirmation::Quit, {}, [&] { ++runs; });
  EXPECT_EQ(other->buttonRole(other->findChild<QPushButton*>("confirm-ok")), QMessageBox::AcceptRole);
  other->findChild<QPushButton*>("confirm-cancel")->click();
  QTest::qWait(20);
  // Both boxes share the counter, so it would be 2 if cancelling ran the callback.
  EXPECT_EQ(runs, 1);
}

TEST(CrawlDeletion, OneFailureOfThreeGivesThePartialNotice) {
  English en;
  auto demo = backend::demo::new_demo_backend();
  auto rows = demo->crawl_history();
  // The first two rows are used by index below.
  ASSERT_GE(rows.size(), 2u);
  // The unknown id stands in the middle, so the two deletions counted next also prove that a
  // failure doesn't stop the ones after it.
  const auto outcome = dialogs::delete_crawls(*demo, {rows[0].id, "no-such-crawl", rows[1].id});
  EXPECT_EQ(outcome.deleted, 2u);
  EXPECT_EQ(outcome.failed, 1u);
  const auto notice = dialogs::delete_all_notice(outcome);
  EXPECT_FALSE(notice.success);
  // With a failure the notice gives both counts and the reason in brackets; without one, as in the
  // next call, it is a plain sentence with the grouped count.
  EXPECT_EQ(notice.text, "Deleted: 2. Not deleted: 1 (Crawl not found)");
  EXPECT_EQ(dialogs::delete_all_notice({1500, 0, ""}).text, "1,500 crawls deleted");
}

TEST(LineDialogs, RenameTrimsAndIgnoresBlank) {
  English en;
  std::vector<std::string> names;
  auto* d = dialogs::open_rename_crawl_dialog(nullptr, "shop 2026", [&](std::string n) { names.push_back(n); });
  // The dialog may delete itself once accepted. The guard turns null in that case, where the plain
  // pointer would dangle.
  QPointer<QDialog> guard(d);
  EXPECT_EQ(d->windowTitle(), "Rename crawl");
  EXPECT_EQ(d->input()->text(), "shop 2026");
  // The name is selected in the focused input: typing replaces it.
  EXPECT_EQ(d->focusWidget(), d->input());
  EXPECT_EQ(d->input()->selectedText(), "shop 2026");
  QTest::keyClicks(d->input(), "shop 2027");
  EXPECT_EQ(d->input()->text(), "shop 2027");
  // Three spaces trim to nothing: the callback isn't called and the dialog stays open, which lets
  // the same dialog be used for the valid name after it.
  d->input()->setText("   ");
  d->findChild<QPushButton*>("rn-ok")->click();
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(d->isVisible());
  d->input()->setText("  spring audit ");
  d->findChild<QPushButton*>("rn-ok")->click();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "spring audit");
  QTest::qWait(10);
  // Deleted or merely hidden both count as closed.
  EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}

TEST(ExportFormatDialog, ChoiceBeforeCancelIsPreselectedNextTime) {
  English en;
  ExportFormat remembered = ExportFormat::Csv;
  {
    // The callback stores the format in the variable the next dialog starts from. It has to run
    // although the dialog is cancelled: the result is Rejected, yet Json is remembered.
    dialogs::ExportFormatDialog d(remembered, [&](ExportFormat f) { remembered = f; });
    EXPECT_TRUE(d.findChild<QRadioButton*>("export-format-csv")->isChecked());
    d.findChild<QRadioButton*>("export-format-json")->click();
    d.findChild<QPushButton*>("ef-cancel")->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  EXPECT_EQ(remembered, ExportFormat::Json);
  dialogs::ExportFormatDialog again(remembered, {});
  EXPECT_TRUE(again.findChild<QRadioButton*>("export-format-json")->isChecked());
  EXPECT_EQ(again.selected(), ExportFormat::Json);
}

TEST(ExportFormatDialog, TheScriptedDialogDoesNotWaitAndRemembersTheChoice) {
  English en;
  auto w = testing::demo_window();
  // This returns with the dialog still open, unlike a modal question that waits for its answer, so
  // the dialog can be looked up as a child of the window.
  w->open_dialog("export");
  auto* d = w->findChild<dialogs::ExportFormatDialog*>("export-format-dialog");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  d->findChild<QRadioButton*>("export-format-ndjson")->click();
  w->close_dialog();
  // Nothing was confirmed before closing; the click on the radio button alone is enough for the
  // window to keep the format.
  EXPECT_EQ(w->export_format(), ExportFormat::Ndjson);
}

TEST(ExportFormatDialog, InternalAsXlsxSuggestsInternalAll) {
  English en;
  auto w = testing::demo_window();
  auto picker = std::make_unique<testing::ScriptedPicker>();
  // The window takes ownership of the picker; the raw pointer stays usable for as long as the
  // window keeps it.
  auto* p = picker.get();
  w->set_file_picker(std::move(picker));
  p->format = ExportFormat::Xlsx;
  // The picker is still asked for a file, so the suggested name can be read although no export
  // follows. The ending comes from the chosen format, and the window remembers that format all the
  // same.
  w->dispatch(AppAction::BulkInternal);  // no file chosen: nothing exported
  EXPECT_EQ(p->suggested_name, "brinvalk-internal-all.xlsx");
  EXPECT_EQ(w->export_format(), ExportFormat::Xlsx);
}

TEST(InfoDialogs, AboutNamesTheBackendAndShortcutsListSixteenRows) {
  English en;
  QWidget parent;
  auto* about = dialogs::open_about_dialog(&parent, "mock");
  EXPECT_EQ(about->windowTitle(), "About Brinvalk");
  EXPECT_TRUE(about->findChild<QLabel*>("about-backend")->text().endsWith("mock"));
  EXPECT_TRUE(about->findChild<QLabel*>("about-name")->text().startsWith("Brinvalk "));
  EXPECT_FALSE(about->findChild<QPushButton*>("about-licenses")->icon().isNull());
  auto* shortcuts = dialogs::open_shortcuts_dialog(&parent, "Ctrl");
  const auto keys = shortcuts->findChildren<QLabel*>("shortcut-keys");
  // Stops the test before the fixed indexes up to 15 are read.
  ASSERT_EQ(keys.size(), 16);
  EXPECT_EQ(keys[0]->text(), "Ctrl+N");
  EXPECT_EQ(keys[8]->text(), "Ctrl+]  /  Ctrl+[");
  EXPECT_EQ(keys[9]->text(), QString::fromUtf8("Ctrl+1 \u2026 Ctrl+9"));
  EXPECT_EQ(keys[15]->text(), "Ctrl+Shift+T");
  const auto& groups = dialogs::shortcut_groups();
  // The dialog's labels and the table of groups have to agree, so a shortcut added to a group
  // changes this sum as well as the number of labels above.
  EXPECT_EQ(groups[0].count + groups[1].count + groups[2].count, 16u);
}

TEST(InfoDialogs, FailingMailProgramOpensSupportAndCopyTakesTheBareAddress) {
  English en;
  // A fake xdg-open first on PATH that exits 1.
  QTemporaryDir bin;
  const auto fake = bin.path().toStdString() + "/xdg-open";
  { std::ofstream(fake) << "#!/bin/sh\nexit 1\n"; }
  ::chmod(fake.c_str(), 0755);
  const QByteArray old_path = qgetenv("PATH");
  // The folder goes in front of the old PATH, so the fake is found before a real xdg-open while
  // the shell and other programs can still be found.
  qputenv("PATH", bin.path().toUtf8() + ":" + old_path);
  auto w = testing::demo_window();
  w->dispatch(AppAction::AskSupport);
  QDialog* support = nullptr;
  // The mail program's failure arrives through the event loop, so the dialog is polled for, at
  // most 100 times 20 ms or about two seconds.
  for (int i = 0; i < 100 && !support; ++i) {
    QTest::qWait(20);
    support = w->findChild<QDialog*>("support-dialog");
  }
  // Restored before the ASSERT below, which would otherwise leave the fake on the PATH for later
  // tests in this process when it fails.
  qputenv("PATH", old_path);
  ASSERT_NE(support, nullptr);
  const auto address = support->findChild<QLabel*>("support-address")->text();
  EXPECT_FALSE(address.startsWith("mailto:"));
  EXPECT_FALSE(support->findChild<QPushButton*>("support-copy")->icon().isNull());
  support->findChild<QPushButton*>("support-copy")->click();
  // The clipboard has to equal the label exactly, and the label was just shown to carry no
  // "mailto:".
  EXPECT_EQ(QApplication::clipboard()->text(), address);
  EXPECT_TRUE(support->isVisible());
}

TEST(ProfileDialogs, BuiltInProfilesHaveNoDelete) {
  English en;
  // Names are compared without regard to case but as a whole, so "quick audit 2" is not built in
  // although it begins like one.
  EXPECT_TRUE(dialogs::is_builtin_profile("QUICK AUDIT"));
  EXPECT_TRUE(dialogs::is_builtin_profile("javascript-heavy site"));
  EXPECT_FALSE(dialogs::is_builtin_profile("quick audit 2"));
  auto demo = backend::demo::new_demo_backend();
  // Object names end in the row's index: row 0 is the built-in profile with a label in place of
  // the delete button, row 1 the user's own with the button.
  dialogs::LoadProfileDialog d({"QUICK AUDIT", "quick audit 2"}, demo, {});
  EXPECT_NE(d.findChild<QLabel*>("lp-builtin0"), nullptr);
  EXPECT_EQ(d.findChild<QPushButton*>("lp-del0"), nullptr);
  auto* del = d.findChild<QPushButton*>("lp-del1");
  ASSERT_NE(del, nullptr);  // the trash icon, no label
  EXPECT_FALSE(del->icon().isNull());
  // Icons can't be compared directly, so both are drawn at 16 pixels in the same colour and their
  // images compared.
  EXPECT_EQ(del->icon().pixmap(16, 16).toImage(),
            ui::lucide_icon("trash", d.palette().color(QPalette::ButtonText), 16).pixmap(16, 16).toImage());
  EXPECT_TRUE(del->text().isEmpty());
  EXPECT_EQ(del->toolTip(), "Delete");
  EXPECT_EQ(d.findChild<QLabel*>("lp-builtin1"), nullptr);
  dialogs::LoadProfileDialog empty({}, demo, {});
  EXPECT_NE(empty.findChild<QLabel*>("lp-empty"), nullptr);
  dialogs::SaveProfileDialog save({}, demo);
  EXPECT_EQ(save.name_input()->text(), "default");
}

// However many profiles and however long their names, every row's buttons
// stay on the screen: the rows scroll, and a long name is cut, whole in its
// tooltip.
TEST(ProfileDialogs, ManyProfilesAndLongNamesStayWithinReach) {
  English en;
  auto demo = backend::demo::new_demo_backend();
  QWidget window;
  window.resize(1000, 700);
  window.show();
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) names.push_back("client " + std::to_string(i));
  const std::string long_name(80, 'W');
  // The sixty names take rows 0 to 59, so the long one is row 60, the last and the one farthest
  // from reach.
  names.push_back(long_name);
  auto* d = new dialogs::LoadProfileDialog(names, demo, {}, &window);
  d->show();
  QTest::qWait(50);
  // At most half of the usable screen height, however many rows there are.
  EXPECT_LE(d->height(), d->screen()->availableGeometry().height() / 2);
  auto* scroll = d->findChild<QScrollArea*>("lp-rows");
  ASSERT_NE(scroll, nullptr);
  auto* last = d->findChild<QPushButton*>("lp-load60");
  ASSERT_NE(last, nullptr);
  scroll->ensureWidgetVisible(last);
  QTest::qWait(50);
  // The button's position is converted to the dialog's coordinates after scrolling, because its
  // place within the scrolled page says nothing about being visible.
  const QRect at(last->mapTo(d, QPoint(0, 0)), last->size());
  EXPECT_TRUE(d->rect().contains(at));
  ui::ElidedLabel* name = nullptr;
  // The label is found by its full text, since the text it shows is already shortened and ends in
  // an ellipsis.
  for (auto* label : d->findChildren<ui::ElidedLabel*>())
    if (label->full_text() == QString::fromStdString(long_name)) name = label;
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(name->toolTip(), QString::fromStdString(long_name));
  delete d;
}

// Profile dialogs on a live data folder: a trimmed name, a refusal that keeps
// the dialog open, a load and a delete that close theirs.
TEST(ProfileDialogs, SaveLoadAndDeleteTellTheirOutcome) {
  using testing::toast_texts;
  using testing::wait_for_toast;
  English en;
  backend::testing::TempDir dir;
  auto live = backend::testing::open_backend(dir.path() / "data");
  ASSERT_TRUE(live);
  QWidget window;
  window.resize(800, 600);
  window.show();

  auto* save = new dialogs::SaveProfileDialog(core::CrawlConfig{}, live, &window);
  save->show();
  save->name_input()->setText("  Shop audit  ");
  save->save();
  // The outcome is reported as a toast on the parent window, so the test waits for it before
  // looking at the dialog. The waits in this test look for different wordings, so an earlier toast
  // that is still showing can't satisfy a later one.
  ASSERT_TRUE(wait_for_toast(&window, "Saved profile")) << toast_texts(&window).join("|").toStdString();
  EXPECT_TRUE(toast_texts(&window).contains("Saved profile \"Shop audit\""));
  EXPECT_FALSE(save->isVisible());
  // Asks the backend afresh at each call, so the same check serves after saving and again after
  // deleting.
  const auto listed = [&] {
    const auto names = live->list_profiles();
    return std::find(names.begin(), names.end(), "Shop audit") != names.end();
  };
  EXPECT_TRUE(listed());

  auto* blank = new dialogs::SaveProfileDialog(core::CrawlConfig{}, live, &window);
  blank->show();
  blank->name_input()->setText("   ");
  // A name of spaces is refused and the dialog stays open for another try.
  blank->save();
  ASSERT_TRUE(wait_for_toast(&window, "Could not save profile: ")) << toast_texts(&window).join("|").toStdString();
  EXPECT_TRUE(blank->isVisible());

  core::CrawlConfig loaded_config;
  bool loaded = false;
  auto* load = new dialogs::LoadProfileDialog({"Shop audit", "gone"}, live, [&](core::CrawlConfig c) {
    loaded = true;
    loaded_config = std::move(c);
  }, &window);
  load->show();
  // The profile "gone" was never saved, so this load fails first: the callback isn't called and
  // the dialog stays open. That order matters, as the successful load of row 0 afterwards closes
  // the same dialog.
  load->findChild<QPushButton*>("lp-load1")->click();
  ASSERT_TRUE(wait_for_toast(&window, "Could not load profile: ")) << toast_texts(&window).join("|").toStdString();
  EXPECT_TRUE(load->isVisible());
  EXPECT_FALSE(loaded);
  load->findChild<QPushButton*>("lp-load0")->click();
  ASSERT_TRUE(wait_for_toast(&window, "Loaded profile")) << toast_texts(&window).join("|").toStdString();
  EXPECT_TRUE(loaded);
  EXPECT_FALSE(load->isVisible());

  auto* del = new dialogs::LoadProfileDialog({"Shop audit"}, live, {}, &window);
  del->show();
  del->findChild<QPushButton*>("lp-del0")->click();
  ASSERT_TRUE(wait_for_toast(&window, "Deleted profile")) << toast_texts(&window).join("|").toStdString();
  EXPECT_FALSE(del->isVisible());
  EXPECT_FALSE(listed());
}

}  // namespace
}  // namespace brinvalk::desktop::app
