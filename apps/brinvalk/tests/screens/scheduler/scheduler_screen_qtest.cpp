// The scheduler screen offscreen: the new-schedule dialog's checks on the
// demo backend; saving, Run now, the refusal of a second run and Compare on
// the live backend crawling a loopback site; the narrow layout; the order in
// which the list's and the background check's answers are shown.
#include <QAbstractButton>

#include <atomic>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QThread>
#include <functional>
#include <mutex>

#include "../download/screens_fixture.hpp"
#include "../forwarding_backend.hpp"
#include "../gate.hpp"
#include "app/theme.hpp"
#include "backend/demo/demo_backend.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "i18n/translate.hpp"
#include "screens/scheduler/scheduler_screen.hpp"
#include "ui/choice_button.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::scheduler {
namespace {

using namespace screens::testing;

struct Shown {
  std::unique_ptr<app::BrinvalkApp> window;
  SchedulerScreen* screen;
};

Shown show_scheduler(backend::BackendHandle backend, int width = 1480) {
  install_scheduler_screen();
  i18n::set_current_locale("en");
  auto window = window_on(std::move(backend), width);
  window->show_screen(app::ScreenId::Scheduler);
  auto* screen = dynamic_cast<SchedulerScreen*>(window->screen(app::ScreenId::Scheduler));
  EXPECT_NE(screen, nullptr);
  // The read on show has answered.
  EXPECT_TRUE(wait_until([&] { return screen->list_answers() > 0; }, 10000));
  return {std::move(window), screen};
}

QString tr_key(const char* key) { return QString::fromStdString(i18n::translate_key(key)); }

void fill(SchedulerScreen* s, const char* name, const char* url, const char* hook = "") {
  s->form()->name_input()->setText(name);
  s->form()->url_input()->setText(url);
  s->form()->webhook_input()->setText(hook);
}

// Save, then wait for the answer (the dialog closes on success).
void save(SchedulerScreen* s) {
  s->dialog()->findChild<QPushButton*>("sc-save")->click();
  wait_until([&] { return s->dialog()->findChild<QPushButton*>("sc-save")->isEnabled(); }, 10000);
}

TEST(SchedulerScreen, NewScheduleDialogChecks) {
  auto [window, screen] = show_scheduler(backend::demo::new_demo_backend());
  const auto before = screen->tasks().size();
  screen->open_new_task_dialog();
  ASSERT_TRUE(screen->dialog()->isVisible());
  EXPECT_EQ(screen->form()->time_input()->text(), "06:00");
  fill(screen, "   ", "https://site.example/");
  save(screen);
  EXPECT_EQ(screen->form()->error(), tr_key("scheduler.new.invalid"));
  fill(screen, "Site", "HTTPS://site.example/");
  save(screen);
  EXPECT_EQ(screen->form()->error(), tr_key("scheduler.new.invalid"));
  fill(screen, "Site", "https://site.example/", "ftp://hooks.example/");
  save(screen);
  EXPECT_EQ(screen->form()->error(), tr_key("scheduler.new.invalid_webhook"));
  EXPECT_TRUE(screen->dialog()->isVisible());
  EXPECT_EQ(screen->tasks().size(), before);

  // Once in 24 hours: the weekday row goes and its choice is not used.
  screen->form()->choose_weekday(4);
  screen->form()->choose_cadence(5);
  EXPECT_FALSE(screen->form()->findChild<ui::ChoiceButton*>("sc-day")->isVisibleTo(screen->form()));
  fill(screen, "Site", "https://site.example/", "");
  save(screen);
  EXPECT_EQ(screen->form()->error(), std::nullopt);
  EXPECT_FALSE(screen->dialog()->isVisible());
  ASSERT_EQ(screen->tasks().size(), before + 1);
  const auto& saved = screen->tasks().back();
  EXPECT_EQ(saved.webhook, std::nullopt);
  EXPECT_EQ(saved.timing, backend::ShownTiming(backend::shown_timing::InHours{24}));  // not "Every 24 hours"

  // Reopened: empty name and URL, the choices of the last use.
  screen->open_new_task_dialog();
  EXPECT_TRUE(screen->form()->name_input()->text().isEmpty());
  EXPECT_EQ(screen->form()->input().cadence, 5u);
  EXPECT_EQ(screen->form()->input().weekday, 4u);
  screen->dialog()->reject();
}

// Every text of the form follows a change of language, the help lines under
// the labels too, and the error line goes.
TEST(SchedulerScreen, TheFormFollowsALanguageChange) {
  auto [window, screen] = show_scheduler(backend::demo::new_demo_backend());
  screen->open_new_task_dialog();
  fill(screen, "", "https://site.example/");
  save(screen);
  ASSERT_TRUE(screen->form()->error().has_value());
  const auto shown = [&] {
    QStringList texts;
    for (auto* l : screen->form()->findChildren<QLabel*>())
      if (l->isVisibleTo(screen->form())) texts << l->text();
    return texts;
  };
  const QStringList english = shown();
  ASSERT_TRUE(english.contains("Optional; receives a JSON summary when a run is a regression"));
  i18n::set_current_locale("de");
  window->retranslate();
  const QStringList german = shown();
  i18n::set_current_locale("en");
  EXPECT_EQ(screen->form()->error(), std::nullopt);
  EXPECT_EQ(german.size(), english.size() - 1);  // the error line
  // Keys whose German text differs from the English one.
  for (const char* key : {"scheduler.form.webhook", "scheduler.form.webhook_hint",
                          "scheduler.form.after_crawl.label", "scheduler.form.after_crawl.hint"}) {
    i18n::set_current_locale("de");
    const QString de = tr_key(key);
    i18n::set_current_locale("en");
    EXPECT_TRUE(german.contains(de)) << key;
    EXPECT_FALSE(german.contains(tr_key(key))) << key;
  }
  screen->dialog()->reject();
}

// Answers the background-service checks from a script, the last one for
// every later check.
class ScriptedStatus final : public backend::testing::ForwardingBackend {
 public:
  ScriptedStatus(std::shared_ptr<backend::Backend> inner, std::vector<std::optional<bool>> answers)
      : ForwardingBackend(std::move(inner)), answers_(std::move(answers)) {}
  backend::Expected<backend::BackgroundServiceStatus> background_service_status() override {
    std::lock_guard lock(mu_);
    const auto answer = answers_[std::min(calls_++, answers_.size() - 1)];
    if (!answer) return tl::unexpected(std::string("systemctl is not there"));
    backend::BackgroundServiceStatus status;
    status.installed = *answer;
    return status;
  }

 private:
  std::mutex mu_;
  std::vector<std::optional<bool>> answers_;
  std::size_t calls_ = 0;
};

TEST(SchedulerScreen, StatusRedrawsOnlyWhenItChanges) {
  // Construction and showing check twice: both "installed", one redraw.
  auto backend = std::make_shared<ScriptedStatus>(
      backend::demo::new_demo_backend(), std::vector<std::optional<bool>>{true, true, std::nullopt, std::nullopt});
  auto [window, screen] = show_scheduler(backend);
  ASSERT_TRUE(wait_until([&] { return screen->status_answers() == 2; }, 5000));
  EXPECT_EQ(screen->background_installed(), true);
  EXPECT_EQ(screen->status_redraws(), 1u);
  // A failure after the success makes the status unknown once; the next
  // failure changes nothing.
  screen->activated();
  ASSERT_TRUE(wait_until([&] { return screen->status_answers() == 3; }, 5000));
  EXPECT_EQ(screen->background_installed(), std::nullopt);
  EXPECT_EQ(screen->status_redraws(), 2u);
  screen->activated();
  ASSERT_TRUE(wait_until([&] { return screen->status_answers() == 4; }, 5000));
  EXPECT_EQ(screen->status_redraws(), 2u);
}

TEST(SchedulerScreen, RowsAreNarrowBelow1100Pixels) {
  auto [window, screen] = show_scheduler(backend::demo::new_demo_backend(), 1099);
  ASSERT_FALSE(screen->tasks().empty());
  EXPECT_TRUE(screen->narrow());
  EXPECT_EQ(screen->findChild<QWidget*>("sc-exports-0"), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("sc-when-0")->width(), 230);
  window->resize(1100, 920);
  QApplication::processEvents();
  EXPECT_FALSE(screen->narrow());
  ASSERT_NE(screen->findChild<QWidget*>("sc-exports-0"), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("sc-exports-0")->width(), 170);
  // An equal list redraws nothing.
  const auto builds = screen->row_builds();
  const auto answers = screen->list_answers();
  screen->refresh_tasks();
  ASSERT_TRUE(wait_until([&] { return screen->list_answers() > answers; }, 10000));
  EXPECT_EQ(screen->row_builds(), builds);
}

// The run and delete buttons draw the play and the plain trash icons.
TEST(SchedulerScreen, RowButtonsDrawTheirIcons) {
  auto [window, screen] = show_scheduler(backend::demo::new_demo_backend());
  ASSERT_FALSE(screen->tasks().empty());
  const QColor fg = ui::current_theme().role("foreground");
  const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
  for (auto [id, name] : {std::pair{"sc-run-0", "play"}, std::pair{"sc-del-0", "trash"}}) {
    auto* b = screen->findChild<QAbstractButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(image(b->icon()), image(ui::lucide_icon(name, fg, 16))) << id;
  }
}

// An address with a query string and a name that looks like markup: their
// cut lines' tooltips show them as written.
class MarkupLikeSchedule : public backend::testing::ForwardingBackend {
 public:
  MarkupLikeSchedule() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  std::vector<ScheduleRow> schedules() override {
    auto rows = ForwardingBackend::schedules();
    if (!rows.empty()) {
      rows[0].target = "https://shop.example/?a=1&b=<2>";
      rows[0].webhook = "https://hooks.example/x?k=1&t=2";
    }
    return rows;
  }
};

TEST(SchedulerScreen, CutLinesShowTheWholeTextInTheirTooltips) {
  auto [window, screen] = show_scheduler(std::make_shared<MarkupLikeSchedule>());
  ASSERT_FALSE(screen->tasks().empty());
  QStringList shown;
  for (auto* l : screen->findChild<QWidget*>("sc-row-0")->findChildren<QLabel*>())
    if (!l->toolTip().isEmpty()) shown << shown_tooltip(l->toolTip());
  EXPECT_TRUE(shown.contains("https://shop.example/?a=1&b=<2>")) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains("Alerts: https://hooks.example/x?k=1&t=2")) << shown.join(" | ").toStdString();
}

// A name longer than the window is cut: the row's buttons and switch stay
// inside the list, with no sideways scrolling, and the tooltip holds the name.
class LongNamedSchedule : public backend::testing::ForwardingBackend {
 public:
  LongNamedSchedule() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  std::vector<ScheduleRow> schedules() override {
    auto rows = ForwardingBackend::schedules();
    if (!rows.empty()) rows[0].name = long_name();
    return rows;
  }
  static std::string long_name() {
    std::string name = "Nächtlich – 日本語 ";
    for (int i = 0; i < 40; ++i) name += "and on ";
    return name;
  }
};

TEST(SchedulerScreen, ALongNameKeepsTheRowsButtonsInView) {
  auto [window, screen] = show_scheduler(std::make_shared<LongNamedSchedule>());
  ASSERT_FALSE(screen->tasks().empty());
  QApplication::processEvents();
  auto* list = screen->findChild<QScrollArea*>("tasks");
  ASSERT_NE(list, nullptr);
  const int right = list->viewport()->width();
  for (const char* id : {"sc-exports-0", "sc-run-0", "sc-del-0", "sc-en-0", "sc-run-1"}) {
    auto* w = screen->findChild<QWidget*>(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_LE(w->mapTo(list->viewport(), QPoint(w->width(), 0)).x(), right) << id;
  }
  QStringList tips;
  for (auto* l : screen->findChild<QWidget*>("sc-row-0")->findChildren<QLabel*>()) tips << shown_tooltip(l->toolTip());
  EXPECT_TRUE(tips.contains(QString::fromStdString(LongNamedSchedule::long_name()))) << tips.join(" | ").toStdString();
}

class NoSchedules : public backend::testing::ForwardingBackend {
 public:
  NoSchedules() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  std::vector<ScheduleRow> schedules() override { return {}; }
};

TEST(SchedulerScreen, NothingScheduledKeepsTheHeaderAboveTheEmptyState) {
  auto [window, screen] = show_scheduler(std::make_shared<NoSchedules>());
  ASSERT_TRUE(screen->tasks().empty());
  EXPECT_NE(screen->findChild<QPushButton*>("sc-new"), nullptr);
  EXPECT_NE(screen->findChild<QWidget*>("sc-bg-link"), nullptr);
  QStringList texts;
  for (auto* l : screen->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Nothing scheduled"));
  EXPECT_TRUE(texts.contains("Schedules run while Brinvalk is open."));
  auto* icon = screen->findChild<QLabel*>("empty-icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  EXPECT_FALSE(ui::lucide_icon("calendar-cog", Qt::black, 32).isNull());  // the icon file is there
}

// A theme chosen while the screen is built: its rows and header are built
// again in the new theme's colours, with the schedules as they were.
TEST(SchedulerScreen, AThemeChangeRebuildsTheRowsInItsColours) {
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  auto [window, screen] = show_scheduler(backend::demo::new_demo_backend());
  ASSERT_FALSE(screen->tasks().empty());
  const auto row_style = [&] { return screen->findChild<QFrame*>("sc-row-0")->styleSheet(); };
  const QString light = ui::current_theme().role("border").name();
  EXPECT_TRUE(row_style().contains(light));
  const auto tasks = screen->tasks();
  app::apply_theme(app::ThemeChoice::Dark, std::nullopt);
  const QString dark = ui::current_theme().role("border").name();
  ASSERT_NE(dark, light);
  QApplication::processEvents();
  EXPECT_TRUE(row_style().contains(dark)) << row_style().toStdString();
  EXPECT_EQ(screen->tasks(), tasks);
  EXPECT_NE(screen->findChild<QPushButton*>("sc-new"), nullptr);
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
}

// A backend on which another schedule changes while one is switched, and
// which counts the checks of the background service.
class ChangingSchedules : public backend::testing::ForwardingBackend {
 public:
  ChangingSchedules() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  std::vector<ScheduleRow> schedules() override {
    auto rows = ForwardingBackend::schedules();
    if (switched && rows.size() > 1) rows[1].name = "Renamed elsewhere";
    return rows;
  }
  void set_schedule_enabled(std::string id, bool enabled) override {
    switched = true;
    ForwardingBackend::set_schedule_enabled(std::move(id), enabled);
  }
  backend::Expected<backend::BackgroundServiceStatus> background_service_status() override {
    ++status_checks;
    return ForwardingBackend::background_service_status();
  }
  std::atomic<bool> switched = false;
  std::atomic<int> status_checks = 0;
};

TEST(SchedulerScreen, TheEnableSwitchRereadsEverySchedule) {
  auto backend = std::make_shared<ChangingSchedules>();
  auto [window, screen] = show_scheduler(backend);
  ASSERT_GE(screen->tasks().size(), 2u);
  ASSERT_TRUE(screen->tasks()[0].enabled);
  wait_until([&] { return backend->status_checks > 0; });
  const int checks = backend->status_checks;
  auto* en = screen->findChild<QAbstractButton*>("sc-en-0");
  ASSERT_NE(en, nullptr);
  en->click();
  ASSERT_TRUE(wait_until([&] { return !screen->tasks()[0].enabled; }, 10000));
  EXPECT_EQ(screen->tasks()[1].name, "Renamed elsewhere");
  EXPECT_TRUE(wait_until([&] { return backend->status_checks > checks; }, 10000));
}

// The rows are built again from the list the switch's change reads back: the
// switch flipped from the keyboard keeps the focus, so Tab goes on from it.
TEST(SchedulerScreen, ASwitchFlippedFromTheKeyboardKeepsTheFocus) {
  auto [window, screen] = show_scheduler(backend::demo::new_demo_backend());
  ASSERT_GE(screen->tasks().size(), 2u);
  QApplication::setActiveWindow(window.get());
  const bool was = screen->tasks()[1].enabled;
  auto* en = screen->findChild<QAbstractButton*>("sc-en-1");
  en->setFocus(Qt::TabFocusReason);
  const auto builds = screen->row_builds();
  QTest::keyClick(en, Qt::Key_Space);
  ASSERT_TRUE(wait_until([&] { return screen->row_builds() > builds; }, 10000));
  EXPECT_NE(screen->tasks()[1].enabled, was);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "sc-en-1");
}

// The row's delete asks with the window's question: Cancel keeps the
// schedule, the destructive Delete removes it and the list is read again.
TEST(SchedulerScreen, DeleteAsksFirst) {
  auto [window, screen] = show_scheduler(backend::demo::new_demo_backend());
  const auto before = screen->tasks().size();
  ASSERT_GE(before, 1u);
  const auto open_box = [&] {
    screen->findChild<QAbstractButton*>("sc-del-0")->click();
    QMessageBox* box = nullptr;
    wait_until([&] { return (box = window->findChild<QMessageBox*>("confirm-0")) != nullptr && box->isVisible(); });
    return box;
  };
  auto* box = open_box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Delete this schedule?");
  EXPECT_EQ(box->text(), "It stops running. Crawls it already made stay in History.");
  box->findChild<QPushButton*>("confirm-cancel")->click();
  QTest::qWait(50);
  EXPECT_EQ(screen->tasks().size(), before);
  box = open_box();
  ASSERT_NE(box, nullptr);
  auto* ok = box->findChild<QPushButton*>("confirm-ok");
  EXPECT_EQ(box->buttonRole(ok), QMessageBox::DestructiveRole);
  ok->click();
  EXPECT_TRUE(wait_until([&] { return screen->tasks().size() == before - 1; }, 10000));
}

// Holds the next list read made off the UI thread until the test lets it
// go: the answer it carries then arrives after what the test did meanwhile.
class HeldSchedules final : public backend::testing::ForwardingBackend {
 public:
  HeldSchedules() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  void hold_next_read() {
    std::lock_guard lock(mu_);
    gate_ = std::make_shared<backend::testing::Gate>();
    armed_ = true;
  }
  void release() {
    std::lock_guard lock(mu_);
    gate_->release();
  }
  bool holding() const { return holding_; }
  std::vector<ScheduleRow> schedules() override {
    auto rows = ForwardingBackend::schedules();
    std::shared_ptr<backend::testing::Gate> gate;
    if (QThread::currentThread() != ui_thread_) {
      std::lock_guard lock(mu_);
      if (std::exchange(armed_, false)) gate = gate_;
    }
    if (gate) {
      holding_ = true;
      gate->wait();
      holding_ = false;
    }
    return rows;
  }
  bool stored_enabled(const std::string& id) {
    for (const auto& row : ForwardingBackend::schedules())
      if (row.id == id) return row.enabled;
    ADD_FAILURE() << id << " is not stored";
    return false;
  }

 private:
  QThread* const ui_thread_ = QThread::currentThread();
  std::mutex mu_;
  std::shared_ptr<backend::testing::Gate> gate_;
  bool armed_ = false;
  std::atomic<bool> holding_ = false;
};

// Without the window, whose tick would ask for refreshes of its own.
std::unique_ptr<SchedulerScreen> bare_scheduler(backend::BackendHandle backend) {
  i18n::set_current_locale("en");
  auto screen = std::make_unique<SchedulerScreen>(std::move(backend), nullptr);
  screen->resize(1480, 900);
  screen->show();
  return screen;
}

bool shown_enabled(const SchedulerScreen& screen, const std::string& id) {
  for (const auto& row : screen.tasks())
    if (row.id == id) return row.enabled;
  ADD_FAILURE() << id << " is not shown";
  return false;
}

// A schedule switched off while a save's, a delete's or a Run now's list
// read is still on its way: the list shown last is the one after the switch.
TEST(SchedulerScreen, ASwitchDuringAWriteIsShownAfterIt) {
  const std::pair<const char*, std::function<void(SchedulerScreen&)>> writes[] = {
      {"save",
       [](SchedulerScreen& s) {
         s.open_new_task_dialog();
         fill(&s, "Hourly", "https://example.com/");
         s.form()->choose_cadence(0);
         s.submit_new_task();
       }},
      {"delete", [](SchedulerScreen& s) { s.delete_confirmed("1"); }},
      {"run now", [](SchedulerScreen& s) { s.run_now("1"); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    auto backend = std::make_shared<HeldSchedules>();
    auto screen = bare_scheduler(backend);
    ASSERT_TRUE(shown_enabled(*screen, "2"));
    const auto before = screen->list_answers();
    backend->hold_next_read();
    write(*screen);
    ASSERT_TRUE(wait_until([&] { return backend->holding(); }, 10000));
    screen->set_enabled("2", false);
    const bool parted = wait_until([&] { return screen->list_waiting() || !shown_enabled(*screen, "2"); }, 10000);
    backend->release();
    ASSERT_TRUE(parted);
    ASSERT_TRUE(wait_until([&] { return screen->list_answers() >= before + 2; }, 10000));
    EXPECT_FALSE(shown_enabled(*screen, "2"));
    EXPECT_FALSE(backend->stored_enabled("2"));
  }
}

// A refresh, or the read when the screen is shown again, asked while a
// switch's list read is on its way: the newer list, which holds a change made
// elsewhere in between, is the one shown last.
TEST(SchedulerScreen, AReadAfterASwitchShowsTheNewerList) {
  const std::pair<const char*, std::function<void(SchedulerScreen&)>> reads[] = {
      {"refresh", [](SchedulerScreen& s) { s.refresh(); }},
      {"shown again", [](SchedulerScreen& s) { s.activated(); }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    auto backend = std::make_shared<HeldSchedules>();
    auto screen = bare_scheduler(backend);
    ASSERT_TRUE(shown_enabled(*screen, "1"));
    const auto before = screen->list_answers();
    backend->hold_next_read();
    screen->set_enabled("2", false);
    ASSERT_TRUE(wait_until([&] { return backend->holding(); }, 10000));
    backend->set_schedule_enabled("1", false);  // as another program would
    read(*screen);
    backend->release();
    ASSERT_TRUE(wait_until([&] { return screen->list_answers() >= before + 2; }, 10000));
    EXPECT_FALSE(shown_enabled(*screen, "1"));
    EXPECT_FALSE(shown_enabled(*screen, "2"));
  }
}

// The first background-service check answers "not installed" only after a
// later one has answered "installed".
class LateFirstStatus final : public backend::testing::ForwardingBackend {
 public:
  LateFirstStatus() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Expected<backend::BackgroundServiceStatus> background_service_status() override {
    backend::BackgroundServiceStatus status;
    status.installed = calls_++ > 0;
    if (!status.installed) {
      holding = true;
      gate.wait();
    }
    return status;
  }
  backend::testing::Gate gate;
  std::atomic<bool> holding = false;

 private:
  std::atomic<int> calls_ = 0;
};

TEST(SchedulerScreen, AnOlderServiceCheckDoesNotOverwriteANewerOne) {
  auto backend = std::make_shared<LateFirstStatus>();
  auto screen = bare_scheduler(backend);
  ASSERT_TRUE(wait_until([&] { return backend->holding.load(); }, 10000));
  screen->activated();
  ASSERT_TRUE(wait_until([&] { return screen->background_installed() == true; }, 10000));
  backend->gate.release();
  ASSERT_TRUE(wait_until([&] { return screen->status_answers() == 2; }, 10000));
  EXPECT_EQ(screen->background_installed(), true);
}

TEST(SchedulerScreen, SaveRunNowRefusalAndCompareOnTheLiveBackend) {
  setenv("TZ", "UTC", 1);
  TempDir work;
  testkit::HttpServer site;
  auto slow = testkit::Response::html("<html><head><title>Home</title></head><body><a href=\"/a\">A</a></body></html>");
  slow.delay = std::chrono::milliseconds(1500);
  site.routes({{"/", slow}, {"/a", testkit::Response::html("<p>a</p>")}});
  auto live = live_backend(work.path() / "data");
  ASSERT_TRUE(live);
  auto [window, screen] = show_scheduler(live);

  screen->open_new_task_dialog();
  fill(screen, "Nightly", site.url("/").c_str());
  screen->form()->choose_cadence(2);
  screen->form()->time_input()->setText("03:00");
  save(screen);
  ASSERT_EQ(screen->form()->error(), std::nullopt);
  auto stored = service::scheduler::list_schedules(*live->service());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Nightly");
  EXPECT_TRUE(std::holds_alternative<core::DailySpec>(stored[0].spec));
  ASSERT_EQ(screen->tasks().size(), 1u);

  const auto id = screen->tasks()[0].id;
  auto run_and_wait = [&](bool try_twice) {
    screen->findChild<QAbstractButton*>("sc-run-0")->click();
    ASSERT_TRUE(wait_until([&] { return service::scheduler::is_schedule_running(*live->service(), id); }, 10000));
    if (try_twice) {
      // A running schedule shows the spinner in place of its run button.
      EXPECT_TRUE(wait_until(
          [&] {
            screen->refresh_tasks();
            return screen->findChild<QWidget*>("sc-spin-0") != nullptr;
          },
          1200));
      EXPECT_EQ(screen->findChild<QWidget*>("sc-run-0"), nullptr);
      screen->run_now(id);
      EXPECT_TRUE(wait_until([&] { return has_toast(window.get(), "already running"); }, 10000));
    }
    ASSERT_TRUE(wait_until([&] { return !service::scheduler::is_schedule_running(*live->service(), id); }, 60000));
    ASSERT_TRUE(wait_until(
        [&] {
          screen->refresh_tasks();
          return !screen->tasks()[0].running && screen->tasks()[0].last_crawl;
        },
        10000));
  };
  run_and_wait(true);
  const auto first = *screen->tasks()[0].last_crawl;
  ASSERT_TRUE(wait_until([&] { return screen->findChild<QAbstractButton*>("sc-run-0") != nullptr; }, 5000));
  run_and_wait(false);
  ASSERT_TRUE(wait_until(
      [&] {
        screen->refresh_tasks();
        return screen->findChild<QPushButton*>("sc-cmp-0") != nullptr;
      },
      10000));
  const auto second = *screen->tasks()[0].last_crawl;
  EXPECT_NE(first, second);
  screen->findChild<QPushButton*>("sc-cmp-0")->click();
  ASSERT_TRUE(wait_until([&] { return window->active_screen() == app::ScreenId::Compare; }, 5000));
  const auto pair = live->take_compare_pair();
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->second, second);
  EXPECT_EQ(pair->first, first);
  window.reset();
  live->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::scheduler
