/*
 * Builds the main window and keeps it in step with the backend. Menu commands and bound keys end
 * in dispatch, while a 100 ms timer drains crawl events and, on every fifth tick, reads the
 * backend afresh. The cached crawl state, progress and active screen feed the menus, title and
 * status bar, so code that changes them refreshes the shell or the status bar afterwards. Closing
 * a crawl, reading the theme setting and shutting down run off the UI thread and report back to
 * it. Quitting hides the window first and ends the process once file jobs are done and the
 * shutdown has finished or timed out.
 */
#include "app/brinvalk_app.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <chrono>
#include <future>
#include <thread>

#include "app/background.hpp"
#include "app/keys.hpp"
#include "app/startup_options.hpp"
#include "app/theme.hpp"
#include "brinvalk/updater/updater.hpp"
#include "i18n/translate.hpp"
#include "ui/accessible_names.hpp"
#include "ui/job_notifications.hpp"
#include "ui/main_window_handle.hpp"
#include "ui/toast.hpp"
#include "ui/literal_text.hpp"

namespace brinvalk::desktop::app {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr auto kTickInterval = std::chrono::milliseconds(100);
// Five ticks of 100 ms make 500 ms, so the full reread of the backend happens about twice a
// second, while queued crawl events are picked up on every tick.
constexpr std::uint64_t kFullTickEvery = 5;
// The backend's shutdown waits at most 5 s for the crawls, then closes their
// files: this only guards against a shutdown that hangs, and must not cut
// the closing short.
constexpr auto kShutdownWait = std::chrono::seconds(10);

// Runs the focused text input's own edit command.
void run_edit_command(EditCommand c) {
  QWidget* w = QApplication::focusWidget();
  if (!w) return;
  const char* slot = "selectAll";
  switch (c) {
    case EditCommand::Undo: slot = "undo"; break;
    case EditCommand::Redo: slot = "redo"; break;
    case EditCommand::Cut: slot = "cut"; break;
    case EditCommand::Copy: slot = "copy"; break;
    case EditCommand::Paste: slot = "paste"; break;
    case EditCommand::SelectAll: break;
  }
  // The slot is looked up by name at run time, so text inputs of different classes work without a
  // cast. A focused widget that has no such slot is left as it is; Qt only logs a warning.
  QMetaObject::invokeMethod(w, slot);
}

// Flattens the backend's variant into the one struct the notifications take. Each alternative
// fills only the fields it has and the others keep their defaults: a download of 12 files sets
// kind, name and count 12, but leaves text and regression alone. A new alternative needs its own
// line here, or it arrives with the default kind.
FinishedJob shell_job(const backend::FinishedJob& job) {
  using Kind = FinishedJob::Kind;
  return std::visit(
      [](const auto& j) -> FinishedJob {
        using T = std::decay_t<decltype(j)>;
        FinishedJob out;
        out.succeeded = j.ok;
        if constexpr (std::is_same_v<T, backend::finished::Crawl>) out.kind = Kind::Crawl, out.count = j.pages;
        if constexpr (std::is_same_v<T, backend::finished::Download>)
          out.kind = Kind::Download, out.name = j.site, out.count = j.files;
        if constexpr (std::is_same_v<T, backend::finished::Schedule>)
          out.kind = Kind::Schedule, out.name = j.name, out.regression = j.regression;
        if constexpr (std::is_same_v<T, backend::finished::Chromium>) out.kind = Kind::Chromium, out.text = j.text;
        if constexpr (std::is_same_v<T, backend::finished::Export>) out.kind = Kind::Export, out.text = j.text;
        if constexpr (std::is_same_v<T, backend::finished::Compare>) out.kind = Kind::Compare;
        return out;
      },
      job);
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here, so
// title_bar_ has to be declared before menu_bar_ and title_, which take it as their parent.
BrinvalkApp::BrinvalkApp(backend::BackendHandle backend, UpdaterHandle updater, QWidget* parent)
    : QWidget(parent),
      backend_(std::move(backend)),
      updater_(std::move(updater)),
      picker_(desktop_file_picker()),
      title_bar_(new QWidget(this)),
      menu_bar_(new QMenuBar(title_bar_)),
      title_(new QLabel(title_bar_)),
      sidebar_(new Sidebar(this)),
      stack_(new QStackedWidget(this)),
      status_bar_(new StatusBar(this)) {
  setObjectName("brinvalk-main-window");
  ui::install_accessibility();
  setMinimumSize(1000, 640);
  setAutoFillBackground(true);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  title_bar_->setObjectName("brinvalk-title-bar");
  title_bar_->setAttribute(Qt::WA_StyledBackground);
  title_bar_->setFixedHeight(34);
  auto* title_row = new QHBoxLayout(title_bar_);
  title_row->setContentsMargins(12, 0, 12, 0);
  // Keeps the menus inside this row on desktops that would otherwise move them to a global menu
  // bar.
  menu_bar_->setNativeMenuBar(false);
  menu_bar_->setObjectName("brinvalk-menu-bar");
  title_row->addWidget(menu_bar_);
  title_row->addStretch(1);
  title_->setObjectName("brinvalk-title");
  title_->setTextFormat(Qt::PlainText);
  title_->setForegroundRole(QPalette::PlaceholderText);
  QFont small = title_->font();
  small.setPointSizeF(small.pointSizeF() * 0.75);
  title_->setFont(small);
  title_row->addWidget(title_);
  root->addWidget(title_bar_);
  // Passes on the fixed 34 pixels set above, so the inset follows if that height is changed.
  ui::notification_layer(this)->set_top_inset(title_bar_->height());

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(sidebar_);
  body->addWidget(stack_, 1);
  root->addLayout(body, 1);
  root->addWidget(status_bar_);

  // The crawl screen first: the event pump feeds it.
  for (std::size_t i = 0; i < kScreenCount; ++i) {
    // The loop index serves as screen number, factory index and slot in pages_ at once, so the
    // factories must stand in the order of ScreenId.
    const auto id = static_cast<ScreenId>(i);
    pages_[i] = screen_factories()[i](id, backend_, stack_);
    stack_->addWidget(pages_[i]);
  }
  // An applied crawl default is the crawl screen's next configuration.
  connect(screen(ScreenId::Settings), &ScreenPage::crawl_defaults_applied, this,
          [this](const core::CrawlConfig& config) { screen(ScreenId::Crawl)->replace_config(config); });
  events_.emplace(backend_->take_event_receiver());
  // State and progress are read once here because the menus and the status bar built below already
  // use them, before the first tick has run.
  crawl_state_ = backend_->crawl_state();
  progress_ = backend_->progress_snapshot();

  build_actions();
  // Has to come after the pages exist: menu_state asks the crawl screen whether it is in list
  // mode.
  build_menu_bar();
  connect(sidebar_, &Sidebar::screen_chosen, this, &BrinvalkApp::show_screen);
  connect(sidebar_, &Sidebar::toggle_requested, this, [this] { dispatch(AppAction::ToggleSidebar); });
  connect(sidebar_, &Sidebar::restart_requested, this, [this] {
    const auto failed = [this] {
      ui::push_notification(this, ui::NotificationKind::Error, qs(i18n::translate_key("shell.updates.restart_failed")));
    };
    // Checked before anything is stopped, so a click without a finished update only shows the
    // message and the backend keeps running.
    if (!updater_ || updater_->snapshot().status.kind != updater::UpdateStatus::Kind::Ready) return failed();
    // The service stops first, off the UI thread; then the installed build starts.
    run_in_background(
        this, [b = backend_] { b->shutdown(); },
        [this, failed] {
          if (updater_->restart_into_update()) QCoreApplication::quit();
          else failed();
        });
  });
  // The screen is switched first, so its activated() has already run when the filter is selected.
  connect(status_bar_, &StatusBar::filter_chosen, this, [this](std::string id) {
    show_screen(ScreenId::Crawl);
    screen(ScreenId::Crawl)->select_filter(id);
  });
  connect(status_bar_, &StatusBar::broken_links_chosen, this, [this] {
    show_screen(ScreenId::Crawl);
    screen(ScreenId::Crawl)->show_broken_links();
  });
  connect(&SystemAppearance::instance(), &SystemAppearance::changed, this, [this](bool) {
    // Follows the desktop only while the setting says so; the read waits on
    // the settings lock, so it runs in the background.
    run_in_background(
        this, [b = backend_] { return b->settings_snapshot(); },
        [](backend::SettingsSnapshot s) {
          if (s.theme == ThemeChoice::System) apply_theme(s.theme, s.custom_theme_path);
        });
  });
  if (updater_) {
    // The listener may be called from another thread, so it touches nothing itself and only posts
    // to the application object. The pointer is tested on the UI thread, where the window is also
    // destroyed, so a call still queued when the window goes ends at that test.
    QPointer<BrinvalkApp> self(this);
    updater_->set_listener([self] {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self] {
            if (!self) return;
            self->refresh_shell();
            if (auto* settings = self->screen(ScreenId::Settings)) settings->update_status_changed();
          },
          Qt::QueuedConnection);
    });
  }

  // Installed on the application, not on this window, so that keys are seen before the focused
  // widget gets them, whichever child that is.
  qApp->installEventFilter(this);
  register_main_window(*this);
  tick_timer_.setInterval(kTickInterval);
  connect(&tick_timer_, &QTimer::timeout, this, &BrinvalkApp::tick);
  tick_timer_.start();
  setWindowTitle(qs(i18n::translate_key("app.window.title")));
  sidebar_->set_active(active_);
  // Fills title, sidebar and status bar at once; otherwise they would stay blank until the first
  // full tick.
  refresh_shell();
}

// The updater can outlive the window, so its listener is replaced by an empty one before the
// members go.
BrinvalkApp::~BrinvalkApp() {
  if (updater_) updater_->set_listener({});
  qApp->removeEventFilter(this);
}

// Creates one QAction per action, stored at the action's number and named like
// "brinvalk::StartCrawl", so it can be found by object name. None gets a shortcut of its own:
// keystrokes are handled in eventFilter, and a shortcut here would be a second route to the same
// command.
void BrinvalkApp::build_actions() {
  for (AppAction a : all_actions()) {
    auto* qa = new QAction(this);
    qa->setObjectName(QString::fromUtf8(action_name(a).data(), int(action_name(a).size())));
    connect(qa, &QAction::triggered, this, [this, a] { dispatch(a); });
    actions_[static_cast<std::size_t>(a)] = qa;
  }
}

// Only the top-level titles are made here. The entries are filled in each time a popup is about to
// show, so they match the state at that moment.
void BrinvalkApp::build_menu_bar() {
  const auto menus = build_app_menus(menu_state());
  for (std::size_t i = 0; i < menus.size(); ++i) {
    auto* popup = menu_bar_->addMenu(ui::literal_ampersands(qs(menus[i].name)));
    popup->setObjectName(QString("menu-%1").arg(i));
    connect(popup, &QMenu::aboutToShow, this, [this, popup, i] { fill_menu(popup, {i}, menu_state()); });
  }
}

// Rebuilds one popup from scratch. The path starts with the menu's index and then gives an item
// index for each level: {1, 3} means the submenu at item 3 of menu 1. A submenu receives the state
// its parent was built with, so both levels agree even if the crawl changes while the menu is
// open.
void BrinvalkApp::fill_menu(QMenu* popup, std::vector<std::size_t> path, MenuState state) {
  popup->clear();
  const auto menus = build_app_menus(state);
  if (path.empty() || path[0] >= menus.size()) return;
  // Points into the local menus vector and is valid only during this call, which is why the
  // connected lambdas below copy the path, state and command instead of referring to an item.
  const std::vector<MenuItem>* items = &menus[path[0]].items;
  for (std::size_t depth = 1; depth < path.size(); ++depth) {
    // The menus may have changed since the parent opened: show nothing then.
    if (path[depth] >= items->size() || (*items)[path[depth]].kind != MenuItem::Kind::Submenu) return;
    items = &(*items)[path[depth]].items;
  }
  bool last_was_separator = true;  // a popup never starts with a separator
  for (std::size_t i = 0; i < items->size(); ++i) {
    const auto& item = (*items)[i];
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        if (!last_was_separator) popup->addSeparator();
        last_was_separator = true;
        // Skips the reset after the switch, so the flag stays set and separators in a row
        // collapse: separator, A, separator, separator, B becomes A, separator, B.
        continue;
      case MenuItem::Kind::Submenu: {
        auto* sub = popup->addMenu(ui::literal_ampersands(qs(item.label)));
        auto sub_path = path;
        sub_path.push_back(i);
        connect(sub, &QMenu::aboutToShow, this,
                [this, sub, sub_path, state] { fill_menu(sub, sub_path, state); });
        break;
      }
      case MenuItem::Kind::Action: {
        auto* a = popup->addAction(ui::literal_ampersands(qs(item.label)));
        // An entry is checkable only while it is checked, so unchecked ones show no empty box. The
        // toggle Qt makes on a click does not last, as the popup is rebuilt when next opened.
        a->setCheckable(item.checked);
        a->setChecked(item.checked);
        a->setEnabled(!item.disabled);
        std::visit(
            [&](auto command) {
              using T = decltype(command);
              if constexpr (std::is_same_v<T, AppAction>) {
                // Reading up to the terminating zero works here because the names are string
                // literals; a view into a longer text would run on past its end.
                a->setData(QString::fromUtf8(action_name(command).data()));
                connect(a, &QAction::triggered, this, [this, command] { dispatch(command); });
              } else {
                connect(a, &QAction::triggered, this, [command] { run_edit_command(command); });
              }
            },
            item.command);
        break;
      }
    }
    last_was_separator = false;
  }
}

// The three crawl flags come from the cached state, so at most one is true and all are false in
// any other state. Without an updater the update check is not allowed, the same as while one is
// busy.
MenuState BrinvalkApp::menu_state() const {
  MenuState s;
  s.recent = backend_->recent_urls();
  s.crawl_running = crawl_state_ == backend::CrawlState::Running;
  s.crawl_paused = crawl_state_ == backend::CrawlState::Paused;
  s.crawl_analysing = crawl_state_ == backend::CrawlState::Analysing;
  s.crawl_screen_active = active_ == ScreenId::Crawl;
  s.list_mode = screen(ScreenId::Crawl)->list_mode();
  s.update_check_allowed = updater_ && !updater_->snapshot().status.busy();
  return s;
}

QString BrinvalkApp::title_text() const {
  const auto label = screen_nav_label(active_);
  if (backend_->kind_name() == "mock")
    return qs(i18n::translate_key("app.titlebar.demo", std::nullopt, {{"screen", label}}));
  return qs(label);
}

// Recomputes everything from current values and keeps no history, so it can be called at any time
// and as often as needed. It runs after a screen change, on full ticks and on palette changes.
void BrinvalkApp::refresh_shell() {
  title_->setText(title_text());
  sidebar_collapsed_ = sidebar_collapsed(sidebar_override_, width());
  sidebar_->set_collapsed(sidebar_collapsed_);
  std::optional<std::string> ready;
  if (updater_) {
    auto snap = updater_->snapshot();
    // A version is passed on only when the update is ready and its details are known; every other
    // case passes nullopt.
    if (snap.status.kind == updater::UpdateStatus::Kind::Ready && snap.available) ready = snap.available->version;
  }
  sidebar_->set_update_ready(ready);
  update_status_bar();
}

// Joins the cached crawl state with counts asked of the crawl screen, even while another screen is
// shown.
void BrinvalkApp::update_status_bar() {
  StatusInputs in;
  in.state = crawl_state_;
  in.progress = progress_;
  in.crawl_screen_active = active_ == ScreenId::Crawl;
  auto* crawl = screen(ScreenId::Crawl);
  in.rows_in_view = crawl->rows_in_view();
  in.filter_counts = crawl->filter_counts();
  in.broken_links = crawl->broken_link_count();
  status_bar_->update_from(in);
}

// The values given here hold only until a crawl event or the next full tick replaces them with the
// backend's own.
void BrinvalkApp::set_crawl_status(backend::CrawlState state, const backend::CrawlProgress& progress) {
  crawl_state_ = state;
  progress_ = progress;
  update_status_bar();
}

// Menu titles are changed in place, matched by position, and the loop stops at the shorter of the
// two lists. The entries need nothing here, since fill_menu builds them anew when a menu opens.
void BrinvalkApp::retranslate() {
  setWindowTitle(qs(i18n::translate_key("app.window.title")));
  const auto menus = build_app_menus(menu_state());
  const auto popups = menu_bar_->actions();
  for (int i = 0; i < popups.size() && i < int(menus.size()); ++i) popups[i]->setText(ui::literal_ampersands(qs(menus[i].name)));
  sidebar_->retranslate();
  for (auto* page : pages_) {
    QEvent e(QEvent::LanguageChange);
    QCoreApplication::sendEvent(page, &e);
  }
  refresh_shell();
}

void BrinvalkApp::tick() {
  ++tick_count_;
  // Reported on the first tick, not in the constructor, so the event loop is already running when
  // the message appears.
  if (tick_count_ == 1)
    if (auto err = startup_error())
      ui::push_notification(this, ui::NotificationKind::Error,
                            qs(i18n::translate_key("app.startup.demo_data", std::nullopt, {{"err", *err}})));
  bool changed = false;
  if (events_) {
    // Empties the queue on every tick, so a burst of events leads to one status bar update instead
    // of one per event.
    while (auto r = events_->try_recv()) {
      const auto& ev = *r;
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, backend::CrawlEvent::State>) {
              crawl_state_ = v.state;
              // A phase text belongs to the analysing state alone, so a change to any other state
              // clears it.
              if (v.state != backend::CrawlState::Analysing) phase_.reset();
            } else if constexpr (std::is_same_v<T, backend::CrawlEvent::Progress>) {
              progress_ = v.progress;
            } else if constexpr (std::is_same_v<T, backend::CrawlEvent::Phase>) {
              phase_ = std::pair{v.text, v.percent};
            }
          },
          ev.value);
      // Every event goes on to the crawl screen, including kinds that change nothing in the window
      // itself.
      screen(ScreenId::Crawl)->apply_crawl_event(ev);
      changed = true;
    }
  }
  // Ticks 1 to 4 stop here and touch the status bar only if an event came; tick 5 goes on to the
  // full refresh.
  if (tick_count_ % kFullTickEvery != 0) {
    if (changed) update_status_bar();
    return;
  }
  screen(active_)->refresh();
  progress_ = backend_->progress_snapshot();
  crawl_state_ = backend_->crawl_state();
  // The lowest bit of the kind decides: an odd kind such as 3 is shown as an error, an even one
  // such as 2 as a success.
  for (auto& notice : backend_->take_pending_events())
    ui::push_notification(this, (notice.kind & 1) ? ui::NotificationKind::Error : ui::NotificationKind::Success,
                          qs(notice.message));
  for (const auto& job : backend_->take_finished_jobs()) notify_job_finished(shell_job(job), *this);
  refresh_shell();
}

// active_ is set first because refresh_shell takes the title and the status bar inputs from it.
// Focus moves to the window itself, away from any input of the previous page, so a caller that
// wants a field focused must do that after this call.
void BrinvalkApp::show_screen(ScreenId id) {
  active_ = id;
  stack_->setCurrentWidget(screen(id));
  setFocus();
  sidebar_->set_active(id);
  screen(id)->activated();
  refresh_shell();
}

// Sections run from 0 to 11, and a higher number opens the last one: 15 becomes 11. A
// configuration held by the crawl screen is handed over to the form; without one only the section
// number is staged. Both happen before the screen is shown, so they are in place when it is
// activated.
void BrinvalkApp::open_settings_section(std::uint32_t page) {
  auto* settings = screen(ScreenId::Settings);
  if (auto config = screen(ScreenId::Crawl)->held_config())
    settings->open_config_form(std::move(*config), std::min<std::uint32_t>(page, 11));
  else
    settings->stage("config", std::to_string(std::min<std::uint32_t>(page, 11)));
  show_screen(ScreenId::Settings);
}

// The list is read again, as it may have changed since the menu was built; an index past its end
// does nothing.
void BrinvalkApp::open_recent_url(std::size_t index) {
  const auto recent = backend_->recent_urls();
  if (index >= recent.size()) return;
  show_screen(ScreenId::Crawl);
  screen(ScreenId::Crawl)->set_start_url(recent[index]);
}

void BrinvalkApp::new_crawl() {
  // Copied on the UI thread, because tick may change crawl_state_ while the work runs on the pool.
  // A running or paused crawl is stopped before it is closed; in other states it is just closed.
  const auto state = crawl_state_;
  switch_crawl(
      this,
      [b = backend_, state] {
        if (state == backend::CrawlState::Running || state == backend::CrawlState::Paused) b->stop_crawl();
        b->close_crawl();
      },
      [this] {
        screen(ScreenId::Crawl)->handle_action(AppAction::NewCrawl);
        show_screen(ScreenId::Crawl);
        // The next thing typed is the new crawl's address.
        screen(ScreenId::Crawl)->focus_start_url();
      });
}

// Runs once; later calls return at the flag. The timer stops first, so no tick asks the backend
// for anything while it shuts down.
void BrinvalkApp::quit() {
  if (quitting_) return;
  quitting_ = true;
  tick_timer_.stop();
  window()->hide();
  // The window is gone at once; the service may take a moment to stop.
  QPointer<BrinvalkApp> self(this);
  // Waiting on the UI thread would hang: a queued save counts as a file job from the moment it is
  // asked for, yet starts only when the UI thread has handled the answer of the save before it. A
  // separate thread also takes no place in the pool those jobs need.
  std::thread([b = backend_, self] {
    // Exports and saves under way end first: the process would cut them
    // short, leaving part of their files and a temporary file beside them.
    FileJob::wait_for_all();
    // Shared by both threads, so a shutdown that outlasts the wait can still set its value after
    // this thread has gone. The ten seconds limit the shutdown only; the wait for file jobs before
    // it has no limit.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([b, done] {
      b->shutdown();
      done->set_value();
    }).detach();
    finished.wait_for(kShutdownWait);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
          // The signal goes out before the event loop is told to end, and is skipped if the window
          // is gone; the program quits either way.
          if (self) Q_EMIT self->quit_finished();
          QCoreApplication::quit();
        },
        Qt::QueuedConnection);
  }).detach();
}

// The search goes through all levels of children, so dialogs opened by pages are closed too;
// hidden ones are left alone.
void BrinvalkApp::close_dialog() {
  for (auto* dialog : findChildren<QDialog*>())
    if (dialog->isVisible()) dialog->close();
}

// Qt first offers a key as ShortcutOverride and then, once that is accepted, sends it as KeyPress.
// The action is dispatched only on the second, so one press runs it once. Keys without a binding
// return false and reach the input as usual.
bool BrinvalkApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // Keys pressed in another window, such as a dialog, pass through, so they cannot trigger
  // commands here.
  if (!w || w->window() != window()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const auto text = keystroke_text(*key);
  if (!text) return false;
  const auto a = action_for_keystroke(*text);
  if (!a) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    // Claims the key before a focused input's own shortcut does.
    event->accept();
    return true;
  }
  dispatch(*a);
  return true;
}

void BrinvalkApp::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool collapsed = sidebar_collapsed(sidebar_override_, width());
  // A resize sends many events, so the sidebar is touched only when the result flips.
  if (collapsed != sidebar_collapsed_) {
    sidebar_collapsed_ = collapsed;
    sidebar_->set_collapsed(collapsed);
  }
}

// Refusing the close keeps the window object and the event loop alive while quit() waits for file
// jobs and the backend.
void BrinvalkApp::closeEvent(QCloseEvent* event) {
  // The last window closing ends the program.
  event->ignore();
  quit();
}

void BrinvalkApp::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh_shell();
  QWidget::changeEvent(event);
}

}  // namespace brinvalk::desktop::app
