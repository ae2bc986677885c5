// The main window offscreen: its size limit, title, sidebar rule, keys,
// menus, status bar and the start-up notice.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QAbstractButton>
#include <QLabel>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "../screens/forwarding_backend.hpp"
#include "../screens/held_settings_read.hpp"
#include "backend/settings_change.hpp"
#include "app/dialogs/confirmations.hpp"
#include "app/sidebar.hpp"
#include "app/startup_options.hpp"
#include "app/theme.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "shell_fixture.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::app::testing {
namespace {

TEST(Window, CannotGoBelowItsMinimumAndNamesTheDemo) {
  auto w = demo_window();
  EXPECT_EQ(w->minimumSize(), QSize(1000, 640));
  // Both sides of the request are below the minimum, so the window must hold at 1000 by 640 or
  // more.
  w->resize(600, 300);
  QApplication::processEvents();
  EXPECT_GE(w->width(), 1000);
  EXPECT_GE(w->height(), 640);
  EXPECT_EQ(w->title_text(), "Crawl (demo data)");
  w->show_screen(ScreenId::History);
  EXPECT_EQ(w->title_text(), "History (demo data)");
}

// The sidebar is fixed in width: a longer label ends in "…" and shows whole as its tooltip.
TEST(Window, LongSidebarLabelsEndInAnEllipsis) {
  auto w = demo_window();
  auto* serp = w->sidebar()->entry_button(ScreenId::Serp);
  EXPECT_EQ(serp->text(), "Snippet preview");
  EXPECT_TRUE(serp->toolTip().isEmpty());
  // The pseudo-locale brackets and pads each text, which makes the label too long for the fixed
  // width. Widgets hold their translated text, so retranslate() has to follow the change of
  // locale.
  i18n::set_current_locale("xx");
  w->retranslate();
  const QString full = QString::fromStdString(i18n::translate_key("app.nav.serp"));
  EXPECT_TRUE(serp->text().endsWith(QChar(0x2026))) << serp->text().toStdString();
  // Shorter than the full text proves that the label was cut, not just given an ellipsis at its
  // end.
  EXPECT_LT(serp->text().size(), full.size());
  EXPECT_EQ(serp->toolTip(), full);
  // The locale belongs to the whole process, not to this window, so later tests would read
  // pseudo-texts if it stayed.
  i18n::set_current_locale("en");
  w->retranslate();
  EXPECT_EQ(serp->text(), "Snippet preview");
}

// The width rules at first: 1179 px gives the icon rail and 1180 px the full sidebar. After the
// first toggle the user's choice holds at any width.
TEST(Window, SidebarFollowsTheWidthUntilToggled) {
  auto w = demo_window(1179, 800);
  EXPECT_TRUE(w->sidebar_is_collapsed());
  w->resize(1180, 800);
  QApplication::processEvents();
  EXPECT_FALSE(w->sidebar_is_collapsed());
  EXPECT_FALSE(w->sidebar()->entry_button(ScreenId::Crawl)->text().isEmpty());

  // Going back below the limit shows that the rule works in both directions before a toggle
  // switches it off.
  w->resize(1179, 800);
  QApplication::processEvents();
  ASSERT_TRUE(w->sidebar_is_collapsed());
  EXPECT_TRUE(w->sidebar()->entry_button(ScreenId::Crawl)->text().isEmpty());  // the icon rail
  w->dispatch(AppAction::ToggleSidebar);
  EXPECT_FALSE(w->sidebar_is_collapsed());
  // 1000 and 1100 are below the 1180 limit and would collapse the sidebar if the width still
  // counted. 1600 in between makes sure that crossing the limit does not bring the rule back.
  for (int width : {1000, 1600, 1100}) {
    w->resize(width, 800);
    QApplication::processEvents();
    EXPECT_FALSE(w->sidebar_is_collapsed()) << width;
  }
  w->dispatch(AppAction::ToggleSidebar);
  EXPECT_TRUE(w->sidebar_is_collapsed());

  // The logo toggles too, and AI pages is the second entry.
  w->sidebar()->logo_button()->click();
  EXPECT_FALSE(w->sidebar_is_collapsed());
  w->show_screen(ScreenId::AiPages);
  EXPECT_TRUE(w->sidebar()->entry_button(ScreenId::AiPages)->isChecked());
  EXPECT_FALSE(w->sidebar()->entry_button(ScreenId::Download)->isChecked());
}

// The header row is one target: a click on the logo, the name or the
// tagline toggles the sidebar, and hovering any of them lights the row.
TEST(Window, TheWholeSidebarHeaderTogglesAndHighlights) {
  using Part = QWidget* (*)(Sidebar*);
  const std::pair<const char*, Part> parts[] = {
      {"logo", [](Sidebar* s) -> QWidget* { return s->logo_button(); }},
      {"name", [](Sidebar* s) -> QWidget* { return s->name_label(); }},
      {"tagline", [](Sidebar* s) -> QWidget* { return s->tagline_label(); }},
  };
  // Each part gets a new window, because the click collapses the sidebar and would leave the next
  // part with a different start.
  for (const auto& [what, part] : parts) {
    auto w = demo_window();
    ASSERT_FALSE(w->sidebar_is_collapsed());
    QWidget* target = part(w->sidebar());
    ASSERT_TRUE(target->isVisible()) << what;
    // Through the window, as a pointer reaches it: the widget under the point decides.
    const QPoint at = target->mapTo(w.get(), target->rect().center() + QPoint(target->width() / 4, 0));
    // The point lies a quarter of the width to the right of the centre: in a part 40 px wide, at
    // about x = 30. Sending the move to the window handle makes Qt find the widget there by
    // itself.
    QTest::mouseMove(w->windowHandle(), at);
    QApplication::processEvents();
    // The logo button stands for the whole row: it must count as hovered even when the pointer is
    // over the name or the tagline.
    EXPECT_TRUE(w->sidebar()->logo_button()->underMouse()) << what;
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    EXPECT_TRUE(w->sidebar_is_collapsed()) << what;
  }
}

TEST(Window, EveryKeystrokeDispatchesItsAction) {
  auto w = demo_window();
  auto picker = std::make_unique<ScriptedPicker>();  // every export is cancelled
  w->set_file_picker(std::move(picker));
  DismissDialogs dismiss;
  std::vector<AppAction> seen;
  QObject::connect(w.get(), &BrinvalkApp::action_dispatched, [&](AppAction a) { seen.push_back(a); });
  struct Key {
    int key;
    Qt::KeyboardModifiers mods;
  };
  // Turns the text of a binding into a Qt key and its modifiers by stripping prefixes until none
  // is left. "ctrl-shift-e" gives Control and Shift with "e" remaining, which becomes Key_A + 4,
  // that is Key_E.
  const auto key_of = [](std::string_view text) {
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    while (true) {
      if (text.starts_with("ctrl-")) mods |= Qt::ControlModifier, text.remove_prefix(5);
      else if (text.starts_with("shift-")) mods |= Qt::ShiftModifier, text.remove_prefix(6);
      else if (text.starts_with("alt-")) mods |= Qt::AltModifier, text.remove_prefix(4);
      else break;
    }
    int key = 0;
    // The named keys are compared before the single letters, since "enter" starts with a letter
    // and would otherwise be taken for the E key.
    if (text == "enter") key = Qt::Key_Return;
    else if (text == "backspace") key = Qt::Key_Backspace;
    else if (text[0] >= 'a' && text[0] <= 'z') key = Qt::Key_A + (text[0] - 'a');
    else key = text[0];  // digits and punctuation are their ASCII codes
    return Key{key, mods};
  };
  for (const auto& b : key_bindings()) {
    // Quit hides the window, so the bindings after it in the table could no longer be tried.
    if (b.action == AppAction::Quit) continue;  // below, on its own
    seen.clear();
    const auto k = key_of(b.keystroke);
    QTest::keyClick(w.get(), static_cast<Qt::Key>(k.key), k.mods);
    // Exactly one action: none means the binding is dead, two that a key press is handled twice.
    // The assertion also guards seen[0] on the next line.
    ASSERT_EQ(seen.size(), 1u) << b.keystroke;
    EXPECT_EQ(seen[0], b.action) << b.keystroke;
  }
  // The digits follow the screens but skip AI pages.
  QTest::keyClick(w.get(), Qt::Key_6, Qt::ControlModifier);
  EXPECT_EQ(w->active_screen(), ScreenId::Download);
  QTest::keyClick(w.get(), Qt::Key_7, Qt::ControlModifier);
  EXPECT_EQ(w->active_screen(), ScreenId::History);

  // The spy has to exist before the key press, or a signal sent early would be lost.
  QSignalSpy quit(w.get(), &BrinvalkApp::quit_finished);
  QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(seen.back(), AppAction::Quit);
  EXPECT_FALSE(w->isVisible());
  // QSignalSpy::wait only counts a signal that arrives during the wait. Hiding the window
  // therefore comes at once, and the end of the shutdown later, from the event loop.
  EXPECT_TRUE(quit.wait(6000));
}

// Counts the crawl controls that reach the backend.
class ControlCounter : public backend::testing::ForwardingBackend {
 public:
  ControlCounter() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Expected<std::string> start_crawl(backend::CrawlConfig config) override {
    // Counted before the call is passed on, so a test that sees the number rise cannot yet rely on
    // the demo backend having finished the work.
    ++starts;
    return ForwardingBackend::start_crawl(std::move(config));
  }
  void pause_crawl() override { ++pauses, ForwardingBackend::pause_crawl(); }
  void resume_crawl() override { ++resumes, ForwardingBackend::resume_crawl(); }
  void stop_crawl() override { ++stops, ForwardingBackend::stop_crawl(); }
  void close_crawl() override { ++closes, ForwardingBackend::close_crawl(); }
  // Atomic, so the test can read the counts while a backend call runs on another thread.
  std::atomic<int> starts = 0, pauses = 0, resumes = 0, stops = 0, closes = 0;
};

// Polls the condition up to 1000 times, 10 ms apart, so for about 10 seconds, and keeps the event
// loop running meanwhile. The condition is evaluated once more at the end, so it must bear being
// called repeatedly.
bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) QTest::qWait(10);
  return done();
}

// A save that stores the light theme takes its time, as on a busy disk.
class SlowLightSave : public backend::testing::ForwardingBackend {
 public:
  SlowLightSave() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Done save_settings(backend::SettingsSnapshot snapshot) override {
    // Only the light save is slow. If two saves ran side by side, the light one, asked for first,
    // would finish last and overwrite the dark one.
    if (snapshot.theme == backend::ThemeMode::Light) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto done = ForwardingBackend::save_settings(std::move(snapshot));
    // Counted after the store, unlike the crawl controls: a count of two means that both saves are
    // in the backend.
    ++saves;
    return done;
  }
  std::atomic<int> saves = 0;
};

TEST(Window, TheThemeKeyPressedTwiceStoresTheThemeShown) {
  auto slow = std::make_shared<SlowLightSave>();
  auto stored = slow->settings_snapshot();
  stored.theme = backend::ThemeMode::Dark;
  ASSERT_TRUE(slow->save_settings(stored));
  // The applied theme is shared by the whole process, so the test notes it here and puts it back
  // at the end.
  const bool was_dark = current_theme_is_dark();
  apply_theme(ThemeChoice::Dark, std::nullopt);
  BrinvalkApp w(slow, nullptr);
  w.show();
  QApplication::processEvents();
  // The save that prepared the settings above has already been counted, so the test compares
  // against this start value.
  const int before = slow->saves;
  w.dispatch(AppAction::ToggleTheme);  // light
  w.dispatch(AppAction::ToggleTheme);  // dark again
  ASSERT_TRUE(wait_for([&] { return slow->saves - before >= 2; }));
  // 400 ms is longer than the 300 ms that a light save sleeps.
  QTest::qWait(400);  // a save still on its way would land here
  EXPECT_EQ(slow->settings_snapshot().theme, backend::ThemeMode::Dark);
  EXPECT_TRUE(current_theme_is_dark());
  apply_theme(was_dark ? ThemeChoice::Dark : ThemeChoice::Light, std::nullopt);
}

// The theme key saves the whole settings it read: another owner's change
// made while that read is held stays.
TEST(Window, TheThemeKeyKeepsAChangeMadeWhileItSaves) {
  auto held = std::make_shared<backend::testing::HeldSettingsRead>(backend::demo::new_demo_backend());
  // Its destructor lets the held read go on every way out of the test, including an early return
  // from an assertion.
  struct Answer {
    backend::testing::HeldSettingsRead& b;
    ~Answer() { b.answer.release(); }
  } answer_at_the_end{*held};
  auto before = held->settings_snapshot();
  before.theme = backend::ThemeMode::Dark;
  ASSERT_TRUE(held->save_settings(before));
  const bool was_dark = current_theme_is_dark();
  apply_theme(ThemeChoice::Dark, std::nullopt);
  BrinvalkApp w(held, nullptr);
  w.show();
  QApplication::processEvents();
  const int saved_before = held->saves;
  // The hold starts only after the window is up, so that start-up reads pass and the read caught
  // is the one made by the theme key.
  held->hold = true;
  w.dispatch(AppAction::ToggleTheme);
  held->read.wait();
  // Taken before the other thread starts, so a later rise can be put down to that thread asking
  // for its turn.
  const auto asked = backend::SettingsTurn::asked();
  std::thread other([&] {
    (void)backend::change_settings(*held, [&](backend::SettingsSnapshot& s) { s.cli_enabled = !before.cli_enabled; });
  });
  // The other change has saved over the held read, or waits for it to end.
  const bool raced = wait_for([&] {
    std::lock_guard lock(held->mu);
    return held->saves > saved_before || backend::SettingsTurn::asked() > asked;
  });
  held->answer.release();
  other.join();
  // Asserted only after the join. A failed assertion returns from the test, and destroying a
  // std::thread that is still joinable ends the whole process.
  ASSERT_TRUE(raced);
  // Both changes must have saved, and no background work may be left, or the snapshot below could
  // be read too early.
  ASSERT_TRUE(wait_for([&] { return held->saves >= saved_before + 2 && app::background_work_in_flight() == 0; }));
  const auto after = held->settings_snapshot();
  // Each change must survive the other: the theme comes from the key, the flipped flag from the
  // other thread. A theme save built on the old read would put the flag back.
  EXPECT_EQ(after.theme, backend::ThemeMode::Light);
  EXPECT_EQ(after.cli_enabled, !before.cli_enabled);
  apply_theme(was_dark ? ThemeChoice::Dark : ThemeChoice::Light, std::nullopt);
}

// Refuses every save without passing it on, so the settings held by the demo backend stay as they
// were while the window gets an error text.
class RefusedSave : public backend::testing::ForwardingBackend {
 public:
  RefusedSave() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Done save_settings(backend::SettingsSnapshot) override {
    ++saves;
    return tl::unexpected(std::string("no space left on device"));
  }
  std::atomic<int> saves = 0;
};

TEST(Window, TheThemeKeyTellsARefusedSave) {
  auto refusing = std::make_shared<RefusedSave>();
  const bool was_dark = current_theme_is_dark();
  BrinvalkApp w(refusing, nullptr);
  w.show();
  QApplication::processEvents();
  w.dispatch(AppAction::ToggleTheme);
  ASSERT_TRUE(wait_for([&] { return !ui::notification_layer(&w)->toasts().isEmpty(); }));
  // One attempt only: a refused save is not tried again before the user is told.
  EXPECT_EQ(refusing->saves, 1);
  EXPECT_NE(current_theme_is_dark(), was_dark);  // shown all the same
  const auto toasts = ui::notification_layer(&w)->toasts();
  // The error must come as a single toast with the backend's own words, not wrapped in another
  // sentence.
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0]->kind(), ui::NotificationKind::Error);
  EXPECT_EQ(toasts[0]->message(), "no space left on device");
  apply_theme(was_dark ? ThemeChoice::Dark : ThemeChoice::Light, std::nullopt);
}

TEST(Window, CrawlActionsReachTheBackendInTheirStates) {
  auto counter = std::make_shared<ControlCounter>();
  BrinvalkApp w(counter, nullptr);
  w.resize(1480, 920);
  w.show();
  QApplication::processEvents();
  // No crawl: pause, resume and stop call nothing.
  w.dispatch(AppAction::PauseResume);
  w.dispatch(AppAction::StopCrawl);
  // Nothing is expected to happen, so there is no condition to wait for. The pause gives a wrongly
  // sent call time to arrive before the counts are read.
  QTest::qWait(50);
  EXPECT_EQ(counter->pauses + counter->resumes + counter->stops, 0);

  backend::CrawlConfig config;
  config.start_urls = {"https://shop.example/"};
  // Started on the backend directly, not through the window. This sets starts to 1, and the window
  // has to find out about the crawl by itself before the keys are tried.
  ASSERT_TRUE(counter->start_crawl(config));
  ASSERT_TRUE(wait_for([&] { return w.crawl_state() == backend::CrawlState::Running; }));
  w.dispatch(AppAction::PauseResume);
  ASSERT_TRUE(wait_for([&] { return w.crawl_state() == backend::CrawlState::Paused; }));
  EXPECT_EQ(counter->pauses, 1);
  // Start is refused while a crawl is active: it would stop this one unasked.
  w.dispatch(AppAction::StartCrawl);
  QTest::qWait(50);
  // Still the one start made by the test itself; a second would mean that the action got through.
  EXPECT_EQ(counter->starts, 1);
  // Stop is for a running crawl: while paused the key does nothing.
  w.dispatch(AppAction::StopCrawl);
  QTest::qWait(50);
  EXPECT_EQ(counter->stops, 0);
  // The same action pauses a running crawl and resumes a paused one, so the window has to know the
  // current state before each press.
  w.dispatch(AppAction::PauseResume);
  ASSERT_TRUE(wait_for([&] { return w.crawl_state() == backend::CrawlState::Running; }));
  EXPECT_EQ(counter->resumes, 1);
  w.dispatch(AppAction::StopCrawl);
  ASSERT_TRUE(wait_for([&] { return counter->stops == 1; }));
  // The stop is counted before it is passed on, so the window's state needs a wait of its own.
  ASSERT_TRUE(wait_for([&] { return !backend::is_active(w.crawl_state()); }));
}

// Reports an analysis until the crawl is closed.
class Analysing : public ControlCounter {
 public:
  // The inherited close_crawl raises closes before it forwards the call. From then on the demo
  // backend's real state shows through, and the window sees the analysis end.
  backend::CrawlState crawl_state() override {
    return closes == 0 ? backend::CrawlState::Analysing : ControlCounter::crawl_state();
  }
};

// A new crawl during the analysis asks first; confirmed, it closes the crawl
// without stopping it.
TEST(Window, NewCrawlDuringTheAnalysisAsksThenClosesWithoutAStop) {
  auto counter = std::make_shared<Analysing>();
  BrinvalkApp w(counter, nullptr);
  w.resize(1480, 920);
  w.show();
  ASSERT_TRUE(wait_for([&] { return w.crawl_state() == backend::CrawlState::Analysing; }));
  w.dispatch(AppAction::NewCrawl);
  // The dialog is looked up by an object name built from the number of its confirmation kind. It
  // must exist as soon as dispatch returns, since nothing is waited for here.
  auto* box = w.findChild<QMessageBox*>("confirm-" + QString::number(int(dialogs::Confirmation::NewCrawl)));
  ASSERT_NE(box, nullptr);
  // Asking alone must change nothing; the crawl is closed only after the OK button.
  EXPECT_EQ(counter->closes, 0);
  box->findChild<QAbstractButton*>("confirm-ok")->click();
  ASSERT_TRUE(wait_for([&] { return counter->closes == 1; }));
  EXPECT_EQ(counter->stops, 0);
  EXPECT_TRUE(wait_for([&] { return w.active_screen() == ScreenId::Crawl; }));
}

// Records the report kinds the menus ask for.
class ReportRecorder : public backend::testing::ForwardingBackend {
 public:
  ReportRecorder() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Expected<backend::ExportResult> export_reports(std::vector<core::Report> reports, core::Format format,
                                                          std::string folder) override {
    // The lock lets taken() be polled from the test while an export runs on another thread. All
    // kinds of one call go in together, so a poll never sees half of a list.
    std::lock_guard lock(mu);
    for (const auto& r : reports) kinds.push_back(r.kind);
    return backend::ExportResult{};
  }
  std::vector<core::ReportKind> taken() {
    std::lock_guard lock(mu);
    // Returns a copy made under the lock, so the caller can compare it while more reports come in.
    return kinds;
  }
  std::mutex mu;
  std::vector<core::ReportKind> kinds;
};

// Each menu action stands for a fixed list of report kinds. A new window and recorder per case
// keeps the kinds of one action out of the next, and the comparison checks the order as well as
// the content.
TEST(Window, ReportActionsAskForTheirKindsInOrder) {
  using K = core::ReportKind;
  struct Case {
    AppAction action;
    std::vector<K> kinds;
  };
  std::vector<K> hreflang;
  // Kinds 7 to 18 by number, twelve in all. The loop at the end of the test checks that their
  // titles begin with "Hreflang", so a renumbered enum is noticed.
  for (int k = 7; k <= 18; ++k) hreflang.push_back(K(k));
  const Case cases[] = {
      {AppAction::ReportHreflang, hreflang},
      {AppAction::ReportRedirectChains, {K::RedirectHops, K::RedirectCanonicalPaths}},
      {AppAction::ReportCanonicalChains, {K::CanonicalHops, K::CanonicalsToNonIndexable}},
      {AppAction::ReportHeaders, {K::ResponseHeaderInventory, K::CookieInventory}},
      {AppAction::ReportOrphans, {K::OrphanPages}},
  };
  for (const auto& c : cases) {
    auto recorder = std::make_shared<ReportRecorder>();
    BrinvalkApp w(recorder, nullptr);
    auto picker = std::make_unique<ScriptedPicker>();
    picker->format = ExportFormat::Csv;
    picker->folder = "/nonexistent-brinvalk-test";  // the recorder writes nothing
    w.set_file_picker(std::move(picker));
    w.dispatch(c.action);
    ASSERT_TRUE(wait_for([&] { return recorder->taken().size() >= c.kinds.size(); }));
    // The wait above ends as soon as enough kinds are in. This short pause lets one kind too many
    // show up as well.
    QTest::qWait(20);
    EXPECT_EQ(recorder->taken(), c.kinds) << static_cast<int>(c.action);
  }
  for (std::size_t i = 0; i < hreflang.size(); ++i)
    EXPECT_TRUE(core::report_title(hreflang[i]).starts_with("Hreflang")) << i;
}

TEST(Window, ClosingTheLastWindowShutsDown) {
  auto w = demo_window();
  QSignalSpy quit(w.get(), &BrinvalkApp::quit_finished);
  // Closing by hand must lead to the same shutdown as the Quit action, and the signal must come
  // during the wait below, not within close().
  w->close();
  EXPECT_TRUE(quit.wait(6000));
}

// An export or a settings save held until the test lets it go, and the
// order in which it and the backend's shutdown ended.
class HeldWrite : public backend::testing::ForwardingBackend {
 public:
  HeldWrite() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Expected<std::uint64_t> export_view(backend::TableQuery, std::string) override {
    hold("export");
    // The export is never passed on, so no file is written and the path given by the test need not
    // exist.
    return 0;
  }
  backend::Done save_settings(backend::SettingsSnapshot) override {
    hold("save");
    return {};
  }
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      // Logged before the real shutdown begins, so its place in the list shows when the window
      // asked for it. The inner block ends the lock first, so it is not held during the shutdown
      // itself.
      events_.push_back("shutdown");
    }
    ForwardingBackend::shutdown();
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so that a writer between its check and its sleep cannot miss the
      // wake-up. It is never set back: writes that come after release() pass straight through.
      open_ = true;
    }
    released_.notify_all();
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::atomic<bool> started = false;

 private:
  void hold(const char* what) {
    // Set before blocking, so the test can tell that the write is under way and only then quit.
    started = true;
    std::unique_lock lock(mutex_);
    // The condition guards against waking without cause and lets a write through that arrives
    // after the release.
    released_.wait(lock, [&] { return open_; });
    // Logged once the write is let go and while the mutex is held again, so the list gives the
    // true order of write and shutdown.
    events_.push_back(what);
  }
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  std::vector<std::string> events_;
};

// Quitting while an export writes or a setting is saved lets it end before
// the service stops: cut short, Export all tabs left part of its files and a
// temporary file in the user's folder.
TEST(Window, QuittingLetsARunningWriteEndFirst) {
  const std::vector<std::pair<std::string, std::function<void(BrinvalkApp&)>>> writes{
      {"export", [](BrinvalkApp& w) { w.export_current_view("/nonexistent-brinvalk-test/view.csv"); }},
      {"save", [](BrinvalkApp& w) { w.dispatch(AppAction::ToggleTheme); }},
  };
  for (const auto& [what, start] : writes) {
    auto backend = std::make_shared<HeldWrite>();
    BrinvalkApp w(backend, nullptr);
    w.show();
    start(w);
    // Quitting before the write has begun would test nothing, since there would be no write to
    // wait for.
    ASSERT_TRUE(wait_for([&] { return backend->started.load(); })) << what;
    QSignalSpy quit(&w, &BrinvalkApp::quit_finished);
    w.quit();
    // Here the wait has to time out: a full second passes with the write still held, and the
    // application must not have finished quitting.
    EXPECT_FALSE(quit.wait(1000)) << what;
    // Empty means that neither the write has ended nor the shutdown been asked for, so the service
    // is still running for the write.
    EXPECT_EQ(backend->events(), std::vector<std::string>{}) << what;
    backend->release();
    EXPECT_TRUE(quit.wait(6000)) << what;
    // The order is the point: the write ends first, then the service is shut down.
    EXPECT_EQ(backend->events(), (std::vector<std::string>{what, "shutdown"}));
  }
}

TEST(Window, MenuPopupsSkipLeadingAndDoubledSeparators) {
  auto w = demo_window();
  auto menus = w->menu_bar()->actions();
  ASSERT_EQ(menus.size(), 8);
  auto* file = menus[0]->menu();
  // The menu is never opened here, so the signal that goes before a popup is sent by hand. The
  // entries are read only after it, as a handler may fill the menu then.
  Q_EMIT file->aboutToShow();
  auto entries = file->actions();
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_FALSE(entries.front()->isSeparator());
  // Starts at 1 because each entry is compared with the one before it; the first is checked above.
  for (int i = 1; i < entries.size(); ++i) EXPECT_FALSE(entries[i]->isSeparator() && entries[i - 1]->isSeparator());
  // Open Recent lists the demo's addresses or the disabled placeholder.
  auto* recent = entries[2]->menu();
  ASSERT_TRUE(recent);
  Q_EMIT recent->aboutToShow();
  ASSERT_FALSE(recent->actions().isEmpty());

  // Choosing an entry dispatches its action.
  QSignalSpy dispatched(w.get(), &BrinvalkApp::action_dispatched);
  auto* view = menus[2]->menu();
  Q_EMIT view->aboutToShow();
  view->actions().at(0)->trigger();  // Toggle Sidebar
  ASSERT_EQ(dispatched.count(), 1);
  EXPECT_EQ(dispatched.at(0).at(0).value<AppAction>(), AppAction::ToggleSidebar);
}

TEST(Window, DialogsOpenWithoutBlockingAndClose) {
  auto w = demo_window();
  w->open_dialog("shortcuts");  // returns at once: no nested event loop
  auto* shortcuts = w->findChild<QDialog*>("shortcuts-dialog");
  ASSERT_TRUE(shortcuts);
  EXPECT_TRUE(shortcuts->isVisible());
  // One label for each row of the dialog, so this number changes along with the list of shortcuts
  // shown.
  EXPECT_EQ(shortcuts->findChildren<QLabel*>("shortcut-keys").size(), 16);
  w->close_dialog();
  // The pointer is still used after closing, so close_dialog() must hide the dialog at once but
  // not delete it within the call.
  EXPECT_FALSE(shortcuts->isVisible());
}

TEST(StatusBar, TimesRatesAndTheErrorsDropDown) {
  // Time is cut down to whole seconds, never rounded up: 3599.99 stays 59:59. Hours show only from
  // 3600 on and have no upper limit: 97389 is 27 hours (97200) and 189 seconds, so 27:03:09.
  // Negative times count as zero.
  EXPECT_EQ(elapsed_text(59.9), "0:59");
  EXPECT_EQ(elapsed_text(7), "0:07");
  EXPECT_EQ(elapsed_text(3599.99), "59:59");
  EXPECT_EQ(elapsed_text(3600), "1:00:00");
  EXPECT_EQ(elapsed_text(97389), "27:03:09");
  EXPECT_EQ(elapsed_text(-4), "0:00");
  // Unlike the time, the rate is rounded to the nearest whole number.
  EXPECT_EQ(rate_text(12.7), "13");

  auto w = demo_window();
  backend::CrawlProgress p;
  w->set_crawl_status(backend::CrawlState::Idle, p);
  auto* errors = w->status_bar()->errors_button();
  EXPECT_FALSE(errors->isEnabled());
  EXPECT_TRUE(errors->toolTip().isEmpty());
  // isVisibleTo asks whether the item itself is hidden within the window, whatever the state of
  // the window on screen.
  EXPECT_FALSE(w->status_bar()->item_text("status-elapsed")->isVisibleTo(w.get()));
  EXPECT_FALSE(w->status_bar()->item_text("status-rate")->isVisibleTo(w.get()));

  // A single error is enough to enable the button that was disabled with none.
  p.errors = 1;
  p.crawled = 1234567;
  p.elapsed_secs = 97389;
  p.urls_per_sec = 12.7;
  w->set_crawl_status(backend::CrawlState::Running, p);
  EXPECT_TRUE(errors->isEnabled());
  EXPECT_EQ(w->status_bar()->item_text("status-crawled")->text(), "Crawled 1,234,567");
  EXPECT_EQ(w->status_bar()->item_text("status-elapsed")->text(), "27:03:09");
  EXPECT_EQ(w->status_bar()->item_text("status-rate")->text(), "13 URLs/s");
  const auto entries = w->status_bar()->error_entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "response_codes.client_error_4xx");
  EXPECT_EQ(entries[2].first, "response_codes.no_response");
}

TEST(Window, StartupErrorIsShownOnceOnTheFirstTick) {
  // Only the first error is remembered. Both calls come before the window is made, since the
  // window picks the text up when it first ticks.
  remember_startup_error("data folder is a file");
  remember_startup_error("a second one is ignored");
  auto w = demo_window();
  // Gives the first tick time to come, and further ticks time to show the notice again by mistake.
  QTest::qWait(450);
  const auto toasts = ui::notification_layer(w.get())->toasts();
  // Counts every label with the exact text in all toasts, so a notice shown twice fails just as a
  // missing one does.
  int found = 0;
  for (auto* t : toasts)
    for (auto* label : t->findChildren<QLabel*>())
      if (label->text() ==
          "Could not start the data service (data folder is a file). Brinvalk is showing demo data and nothing will "
          "be saved.")
        ++found;
  EXPECT_EQ(found, 1);
}

// Save crawl writes nothing: its notice says where the crawls already are.
TEST(Window, SaveCrawlPointsToTheHistory) {
  auto w = demo_window();
  // No wait follows, so the notice has to be up by the time dispatch returns.
  w->dispatch(AppAction::SaveCrawl);
  EXPECT_TRUE(toast_texts(w.get()).contains("Crawls are saved automatically as they run. Find them in History."))
      << toast_texts(w.get()).join("|").toStdString();
}

}  // namespace
}  // namespace brinvalk::desktop::app::testing
