#include "app/screenshot.hpp"

#include <QDialog>
#include <QPainter>

#include <QAbstractAnimation>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/accessible_tree.hpp"
#include "app/background.hpp"
#include "app/brinvalk_app.hpp"
#include "app/cut_texts.hpp"
#include "app/ui_language.hpp"
#include "app/theme.hpp"
#include "backend/settings_change.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/service/crawl_list.hpp"  // the state words
#include "ui/toast.hpp"

namespace brinvalk::desktop::app {
namespace {

void log_stderr(const std::string& line) {
  std::cerr << line << '\n';
  std::cerr.flush();
}

// A dialog is a window of its own; offscreen it has no frame and no place on
// a screen, so the shots draw it over the window's centre below a stand-in
// title bar, and the input steps find it there.
constexpr int kDialogTitle = 30;

QPoint dialog_origin(const QWidget* window, const QWidget* dialog) {
  return {(window->width() - dialog->width()) / 2, (window->height() - dialog->height() + kDialogTitle) / 2};
}

// The dialog in front: the last one opened that is still shown.
QDialog* front_dialog(QWidget* window) {
  QDialog* front = nullptr;
  for (auto* dialog : window->findChildren<QDialog*>())
    if (dialog->isVisible() && dialog->isWindow()) front = dialog;
  return front;
}

// Counts the frames a widget paints, for the scroll benchmark.
class FrameCounter : public QObject {
 public:
  FrameCounter(QObject* parent, std::shared_ptr<std::uint64_t> frames) : QObject(parent), frames_(std::move(frames)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++*frames_;
    return false;
  }

 private:
  std::shared_ptr<std::uint64_t> frames_;
};

ScreenId screen_for_value(const std::string& v) {
  static const std::vector<std::pair<std::string_view, ScreenId>> kScreens{
      {"list", ScreenId::List},       {"serp", ScreenId::Serp},         {"compare", ScreenId::Compare},
      {"visualise", ScreenId::Visualise}, {"download", ScreenId::Download}, {"ai_pages", ScreenId::AiPages},
      {"history", ScreenId::History}, {"scheduler", ScreenId::Scheduler}, {"plugins", ScreenId::Plugins},
      {"settings", ScreenId::Settings}};
  for (auto [name, id] : kScreens)
    if (v == name) return id;
  return ScreenId::Crawl;
}

// Keys handed on to a screen: the crawl screen's, then the others'.
bool is_crawl_screen_key(const std::string& k) {
  static const std::vector<std::string_view> kKeys{
      "url",      "start",    "search",   "tab",          "filter",     "showerrors",       "filters",
      "select",   "scroll",   "sort",   "rtab",     "dtab",         "fitcols",    "fit",              "fitright",
      "broken",   "imported", "logs",     "importdialog", "logsimport", "logsrun",          "ai-export-dialog",
      "aiexport"};
  for (auto key : kKeys)
    if (k == key) return true;
  return false;
}

}  // namespace

void screenshot_mode_from_env(BrinvalkApp& app) {
  const char* folder = std::getenv("BRINVALK_SCREENSHOT");
  if (!folder) return;
  QString checked = QString::fromUtf8(folder);
  if (checked.toUtf8() != QByteArray(folder)) return;  // not valid text: sized for shots, no script
  const char* script = std::getenv("BRINVALK_SCRIPT");
  std::string text = script ? script : std::string(kDefaultScript);
  if (script && QString::fromUtf8(script).toUtf8() != QByteArray(script)) text = kDefaultScript;
  auto* runner = new ScreenshotRunner(app, parse_script(text), folder, log_stderr);
  runner->start();
}

ScreenshotRunner::ScreenshotRunner(BrinvalkApp& app, std::vector<ScriptStep> steps, std::string folder, Log log)
    : QObject(&app), app_(&app), steps_(std::move(steps)), folder_(std::move(folder)), log_(std::move(log)) {}

namespace {

// Starts the script once the window has drawn its first frame, so that no
// step acts on a window the user could not have seen yet.
class FirstPaint : public QObject {
 public:
  FirstPaint(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
    // A window that is never drawn (minimised) still runs its script.
    QTimer::singleShot(2000, this, [this] { fire(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { fire(); });
    return false;
  }

 private:
  void fire() {
    if (!then_) return;
    auto then = std::move(then_);
    then_ = nullptr;
    then();
    deleteLater();
  }
  std::function<void()> then_;
};

}  // namespace

void ScreenshotRunner::start() {
  since_idle_.start();
  new FirstPaint(app_->window(), [this] { next(); });
}

void ScreenshotRunner::after(int ms, std::function<void()> then) { QTimer::singleShot(ms, this, std::move(then)); }

// On a loaded machine a fixed wait can end before an animation's last
// frame, and the shot catches it half-way.
void ScreenshotRunner::when_still(std::function<void()> then, int tries) {
  if (!app_) return;
  // A screen that settles by itself always ends: its wait takes no tries.
  if (auto* page = app_->screen(app_->active_screen()); page && page->settling())
    return after(50, [this, then = std::move(then), tries] { when_still(then, tries); });
  bool moving = false;
  for (auto* a : app_->window()->findChildren<QAbstractAnimation*>())
    moving = moving || (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0);
  // A screen's load still on its way (a list, a section's status) would be
  // drawn after the shot. A running crawl keeps loading: its shots are taken
  // as it goes.
  if (background_work_in_flight() > 0 && !backend::is_active(app_->backend()->crawl_state())) moving = true;
  if (!moving || tries <= 0) return then();
  after(50, [this, then = std::move(then), tries] { when_still(then, tries - 1); });
}

void ScreenshotRunner::next() {
  if (!app_ || position_ >= steps_.size()) return;
  const auto step = steps_[position_++];
  if (step.key == "wait") return after(int(std::min<std::uint64_t>(step_number_or(step.value, 500), INT32_MAX)),
                                       [this] { next(); });
  if (step.key == "shot") return shot(step.value);
  if (step.key == "fps") return fps(step_number_or(step.value, 3));
  if (step.key == "waitcrawl") return wait_crawl(step_number_or(step.value, 3'600'000));
  if (step.key == "cuts") return cuts(step.value);
  if (step.key == "texts") return texts(step.value);
  if (step.key == "names") return names(step.value);
  if (step.key == "idle") return idle(step.value);
  if (step.key == "quit") {
    steps_.clear();
    app_->quit();
    return;
  }
  if (!stage(step.key, step.value)) log_("unknown script step " + step.key);
  next();
}

void ScreenshotRunner::shot(const std::string& name) {
  after(350, [this, name] {
    if (!app_) return;
    log_("[shot " + name + "] screen=" + std::string(screen_name(app_->active_screen())));
    app_->window()->repaint();
    after(300, [this, name] { when_still([this, name] { grab_shot(name); }); });
  });
}

void ScreenshotRunner::grab_shot(const std::string& name) {
  if (!app_) return;
  QWidget* window = app_->window();
  window->repaint();
  QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  // An open dialog is a window of its own: drawn over the centre, as shown.
  if (!image.isNull()) {
    QPainter painter(&image);
    for (auto* dialog : window->findChildren<QDialog*>())
      if (dialog->isVisible() && dialog->isWindow()) {
        // Offscreen windows have no frame: a title bar and a border stand in.
        const QPixmap pixmap = dialog->grab();
        const QSize logical = pixmap.deviceIndependentSize().toSize();
        const QPoint at = dialog_origin(window, dialog);
        const QRect frame(at.x() - 1, at.y() - kDialogTitle - 1, logical.width() + 1,
                          logical.height() + kDialogTitle + 1);
        painter.fillRect(frame, dialog->palette().color(QPalette::Window));
        painter.setPen(dialog->palette().color(QPalette::Mid));
        painter.drawRect(frame);
        painter.setPen(dialog->palette().color(QPalette::WindowText));
        QFont title = dialog->font();
        title.setWeight(QFont::DemiBold);
        painter.setFont(title);
        painter.drawText(QRect(at.x() + 16, at.y() - kDialogTitle, logical.width() - 32, kDialogTitle),
                         Qt::AlignVCenter, dialog->windowTitle());
        painter.drawPixmap(QRect(at, logical), pixmap);
      }
  }
  if (image.isNull()) {
    log_("screenshot failed: the window gave no image");
    return next();
  }
  const std::string path = folder_ + "/" + name + ".png";
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  if (image.save(QString::fromStdString(path), "PNG")) log_("saved " + path);
  else log_("save " + path + ": could not write the PNG file");
  next();
}

void ScreenshotRunner::cuts(const std::string& name) {
  after(350, [this, name] {
    if (!app_) return;
    // Whatever has laid out by now is what the user sees.
    QApplication::processEvents();
    const auto found = find_cut_texts(app_->window());
    log_("[cuts " + name + "] screen=" + std::string(screen_name(app_->active_screen())) + " found=" +
         std::to_string(found.size()));
    for (const auto& cut : found) log_(cut_text_line(cut));
    next();
  });
}

void ScreenshotRunner::texts(const std::string& name) {
  after(350, [this, name] {
    if (!app_) return;
    QApplication::processEvents();
    const auto found = find_shown_texts(app_->window());
    log_("[texts " + name + "] screen=" + std::string(screen_name(app_->active_screen())) + " found=" +
         std::to_string(found.size()));
    for (const auto& shown : found) log_(shown_text_line(shown));
    next();
  });
}

void ScreenshotRunner::names(const std::string& name) {
  after(350, [this, name] {
    if (!app_) return;
    QApplication::processEvents();
    const auto found = find_accessible_controls(app_->window());
    log_("[names " + name + "] screen=" + std::string(screen_name(app_->active_screen())) + " found=" +
         std::to_string(found.size()));
    for (const auto& control : found) log_(accessible_control_line(control));
    next();
  });
}

namespace {

// VmRSS and VmHWM of this process, in kB.
std::pair<std::uint64_t, std::uint64_t> resident_kb() {
  std::uint64_t rss = 0, hwm = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      std::string_view l(line);
      auto field = [&](std::string_view name, std::uint64_t& out) {
        if (!l.starts_with(name)) return;
        l.remove_prefix(name.size());
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        std::from_chars(l.data(), l.data() + l.size(), out);
      };
      field("VmRSS:", rss);
      field("VmHWM:", hwm);
    }
    std::fclose(f);
  }
  return {rss, hwm};
}

// The clock the stall probe stamps its lines with.
std::int64_t monotonic_ms() {
  QElapsedTimer clock;
  clock.start();
  return clock.msecsSinceReference();
}

}  // namespace

void ScreenshotRunner::idle(const std::string& name) {
  // Typing and sorting start their work after a short debounce: quiet must
  // last past it before the action counts as done.
  constexpr std::int64_t kQuietMs = 800;
  auto busy_until = std::make_shared<std::int64_t>(since_idle_.elapsed());
  auto loop = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weak = loop;
  *loop = [this, name, busy_until, weak] {
    if (!app_) return;
    const std::int64_t now = since_idle_.elapsed();
    if (QThreadPool::globalInstance()->activeThreadCount() > 0) *busy_until = now;
    if (now - *busy_until >= kQuietMs) {
      const auto [rss, hwm] = resident_kb();
      log_("[idle " + name + "] ms=" + std::to_string(*busy_until) + " rss_kb=" + std::to_string(rss) +
           " hwm_kb=" + std::to_string(hwm) + " monotonic=" + std::to_string(monotonic_ms()));
      since_idle_.restart();
      return next();
    }
    if (auto again = weak.lock()) after(5, [again] { (*again)(); });
  };
  (*loop)();
}

void ScreenshotRunner::fps(std::uint64_t seconds) {
  auto frames = std::make_shared<std::uint64_t>(0);
  auto* crawl = app_->screen(ScreenId::Crawl);
  crawl->installEventFilter(new FrameCounter(crawl, frames));
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto jumps = std::make_shared<std::uint64_t>(0);
  // The pending timer holds the loop; the loop itself only knows it weakly.
  auto loop = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weak = loop;
  *loop = [this, frames, clock, jumps, seconds, weak] {
    if (!app_) return;
    if (std::uint64_t(clock->elapsed() / 1000) >= seconds) {
      const double rate = seconds ? double(*frames) / double(seconds) : 0.0;
      char buf[32];
      const auto end = std::to_chars(buf, buf + sizeof buf, rate, std::chars_format::fixed, 0).ptr;
      log_("scroll benchmark: " + std::to_string(*frames) + " frames in " + std::to_string(seconds) + "s = " +
           std::string(buf, end) + " fps, " + std::to_string(*jumps) + " jumps");
      return next();
    }
    ++*jumps;
    auto* page = app_->screen(ScreenId::Crawl);
    page->stage("scroll", std::to_string((*jumps * 7919) % 900000));
    page->update();
    if (auto again = weak.lock()) after(2, [again] { (*again)(); });
  };
  (*loop)();
}

void ScreenshotRunner::wait_crawl(std::uint64_t limit_ms) {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto seen_active = std::make_shared<bool>(false);
  auto loop = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weak = loop;
  *loop = [this, clock, seen_active, limit_ms, weak, before = crawl_before_start_] {
    if (!app_) return;
    // Lock-only reads: a start still on its way reads as idle, so the wait
    // ends only once the crawl was seen active, or once another crawl than
    // the one open at the start step is open (it ran before the wait began).
    const auto state = app_->backend()->crawl_state();
    if (backend::is_active(state)) *seen_active = true;
    const bool started = *seen_active || (before && app_->backend()->current_crawl_id() != *before);
    const bool timed_out = std::uint64_t(clock->elapsed()) >= limit_ms;
    if ((started && !backend::is_active(state)) || timed_out) {
      log_(std::string("[crawl ended] state=") + (timed_out ? "timeout" : std::string(core::json::enum_word(state))) +
           " crawled=" + std::to_string(app_->backend()->progress_snapshot().crawled) +
           " ms=" + std::to_string(clock->elapsed()));
      return next();
    }
    if (auto again = weak.lock()) after(250, [again] { (*again)(); });
  };
  (*loop)();
}

void ScreenshotRunner::report_failure(std::string prefix, std::function<std::optional<std::string>()> work) {
  run_in_background(app_.data(), std::move(work), [this, prefix](std::optional<std::string> error) {
    if (error) log_(prefix + *error);
  });
}

bool ScreenshotRunner::stage(const std::string& key, const std::string& value) {
  BrinvalkApp& app = *app_;
  const auto& backend = app.backend();
  QWidget* window = app.window();
  if (key == "screen") return app.show_screen(screen_for_value(value)), true;
  if (key == "lang") return apply_ui_language(&app, value), true;
  if (key == "sidebar") return app.dispatch(AppAction::ToggleSidebar), true;
  if (key == "theme") {
    const auto choice = value == "light" ? ThemeChoice::Light : ThemeChoice::Dark;
    apply_theme(choice, std::nullopt);
    app.retranslate();
    // Saving waits on the settings lock: never on the UI thread.
    run_in_background(&app, [backend, choice] {
      (void)backend::change_settings(*backend, [choice](backend::SettingsSnapshot& s) { s.theme = choice; });
    });
    return true;
  }
  if (key == "toast") {
    if (value == "err")
      ui::push_notification(&app, ui::NotificationKind::Error, "Could not save the file: the folder is read-only.");
    else if (value == "long")
      ui::push_notification(&app, ui::NotificationKind::Success,
                            "Exported 4,812 rows to brinvalk-internal-all.xlsx in the folder you picked; the file is "
                            "ready to open in your spreadsheet app.");
    else ui::push_notification(&app, ui::NotificationKind::Success, "Exported 4,812 rows.");
    return true;
  }
  if (key == "config") {
    app.open_settings_section(static_cast<std::uint32_t>(std::min<std::uint64_t>(step_number_or(value, 0), 11)));
    return true;
  }
  if (key == "exportall") return app.start_export_job(value, app.export_format()), true;
  if (key == "exportview") {
    app.export_current_view((std::filesystem::path(value) / suggested_export_name(view_export_stem(app.screen(ScreenId::Crawl)->view_export()), app.export_format()))
                                .string());
    return true;
  }
  if (key == "open") {
    const auto n = step_number_or(value, 0);
    run_in_background(
        &app,
        [backend, n]() -> std::optional<std::string> {
          auto history = backend->crawl_history();
          if (n >= history.size())
            return "open: no crawl #" + std::to_string(n) + " (" + std::to_string(history.size()) + " saved)";
          if (auto done = backend->open_stored_crawl(history[n].path); !done) return "open: " + done.error();
          return std::nullopt;
        },
        [this](std::optional<std::string> error) {
          if (error) log_(*error);
          if (app_) app_->show_screen(ScreenId::Crawl);
        });
    return true;
  }
  if (key == "mcp") {
    run_in_background(&app, [backend] {
      (void)backend::change_settings(*backend, [](backend::SettingsSnapshot& s) { s.mcp_enabled = true; });
      (void)backend->settings_snapshot();  // makes the token exist
    });
    return true;
  }
  if (key == "cli") {
    const bool on = value == "on";
    run_in_background(
        &app,
        [backend, on] {
          (void)backend::change_settings(*backend, [on](backend::SettingsSnapshot& s) { s.cli_enabled = on; });
        },
        [this] {
          if (app_) app_->screen(ScreenId::Settings)->stage("reload", "");
        });
    return true;
  }
  if (key == "chromium") return run_in_background(&app, [backend] { backend->install_chromium(); }), true;
  if (key == "srun") return run_in_background(&app, [backend, value] { backend->run_schedule_now(value); }), true;
  if (key == "scheduler") {
    report_failure("scheduler: ", [backend, value]() -> std::optional<std::string> {
      backend::ScheduleRequest request;
      request.name = "Nightly fixture crawl";
      request.timing = backend::timing::Daily{"03:30"};
      request.url = value;
      if (auto done = backend->save_schedule(std::move(request)); !done) return done.error();
      return std::nullopt;
    });
    return true;
  }
  if (key == "mirror") {
    report_failure("mirror: ", [backend, value]() -> std::optional<std::string> {
      auto options = core::default_mirror_options();
      options.urls = {value};
      options.directory_prefix = std::filesystem::temp_directory_path() / "brinvalk-shot-mirror";
      if (auto id = backend->start_download(std::move(options)); !id) return id.error();
      return std::nullopt;
    });
    return true;
  }
  if (key == "demo") {
    const auto n = step_number_or(value, 1'000'000);
    run_in_background(&app, [backend, n] { backend->demo_stage_analysis(n); },
                      [this] {
                        if (app_) app_->screen(ScreenId::Crawl)->stage("reload", "");
                      });
    return true;
  }
  if (key == "dialog") {
    app.open_dialog(value);
    return true;
  }
  if (key == "closedialog") return app.close_dialog(), true;
  if (key == "fit" && value == "ai") return app.screen(ScreenId::AiPages)->stage(key, value), true;
  if (is_crawl_screen_key(key)) {
    if (key == "start") crawl_before_start_ = backend->current_crawl_id();
    if (key == "showerrors" || key == "broken") app.show_screen(ScreenId::Crawl);
    app.screen(ScreenId::Crawl)->stage(key, value);
    return true;
  }
  if (key == "ai") return app.screen(ScreenId::AiPages)->stage(key, value), true;
  if (key == "dl") return app.screen(ScreenId::Download)->stage(key, value), true;
  if (key == "compare") return app.screen(ScreenId::Compare)->stage(key, value), true;
  if (key == "vmode") return app.screen(ScreenId::Visualise)->stage(key, value), true;
  if (key == "schedule") return app.screen(ScreenId::Scheduler)->stage(key, value), true;
  if (key == "ssec" || key == "mcpclient" || key == "bgservice")
    return app.screen(ScreenId::Settings)->stage(key, value), true;

  // Window input, as if from the user, to the widget under the point: inside
  // an open dialog where the shots draw it; a window that a modal dialog
  // blocks takes none.
  QDialog* dialog = front_dialog(window);
  const auto at = [window, dialog](double x, double y) -> std::pair<QWidget*, QPointF> {
    QWidget* top = window;
    QPointF point(x, y);
    if (dialog) {
      const QPointF in = point - QPointF(dialog_origin(window, dialog));
      if (dialog->rect().contains(in.toPoint())) {
        top = dialog;
        point = in;
      } else if (dialog->windowModality() != Qt::NonModal) {
        return {nullptr, {}};
      }
    }
    QWidget* target = top->childAt(point.toPoint());
    if (!target) target = top;
    return {target, target->mapFrom(top, point)};
  };
  const auto move_to = [](QWidget* w, QPointF local) {
    QMouseEvent e(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  if (key == "move" || key == "click") {
    auto n = step_number_list(value);
    if (n.size() != 2) return true;
    auto [w, local] = at(n[0], n[1]);
    if (!w) return true;
    move_to(w, local);
    if (key == "click") {
      // Qt gives focus on a click only for events from the platform: as it
      // does, the first widget from the target up that takes focus by click.
      for (QWidget* f = w; f; f = f->isWindow() ? nullptr : f->parentWidget())
        if (f->isEnabled() && (f->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
          f->setFocus(Qt::MouseFocusReason);
          break;
        }
      QMouseEvent press(QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(w, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, local, w->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(w, &release);
    }
    return true;
  }
  if (key == "wheel") {
    auto n = step_number_list(value);
    if (n.size() != 4) return true;
    auto [w, local] = at(n[0], n[1]);
    if (!w) return true;
    move_to(w, local);
    // Qt hands a wheel that a widget leaves on to its parent only for events
    // from the platform: as it does, up to the window. A touchpad's wheel
    // carries an angle as well, which Qt's scroll bars read.
    const QPointF global = w->mapToGlobal(local);
    const QPoint delta{int(n[2]), int(n[3])};
    for (QWidget* t = w; t; t = t->isWindow() ? nullptr : t->parentWidget()) {
      QWheelEvent e(t->mapFromGlobal(global), global, delta, delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
      QApplication::sendEvent(t, &e);
      if (e.isAccepted()) break;
    }
    return true;
  }
  if (key == "type" || key == "key") {
    // Offscreen no window need be active: the keys go where the window in
    // front last put its focus.
    QWidget* front = dialog ? static_cast<QWidget*>(dialog) : window;
    QWidget* target = front->focusWidget() ? front->focusWidget() : front;
    if (key == "type") {
      for (QChar c : QString::fromStdString(value)) {
        QKeyEvent e(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &e);
      }
    } else {
      static const std::vector<std::pair<std::string_view, int>> kKeys{
          {"enter", Qt::Key_Return}, {"escape", Qt::Key_Escape}, {"tab", Qt::Key_Tab},   {"backspace", Qt::Key_Backspace},
          {"up", Qt::Key_Up},        {"down", Qt::Key_Down},     {"left", Qt::Key_Left}, {"right", Qt::Key_Right},
          {"space", Qt::Key_Space},  {"home", Qt::Key_Home},     {"end", Qt::Key_End},   {"pageup", Qt::Key_PageUp},
          {"pagedown", Qt::Key_PageDown}, {"delete", Qt::Key_Delete}};
      int code = 0;
      for (auto [name, k] : kKeys)
        if (value == name) code = k;
      QKeyEvent e(QEvent::KeyPress, code, Qt::NoModifier);
      QApplication::sendEvent(target, &e);
    }
    return true;
  }
  return false;
}

}  // namespace brinvalk::desktop::app
