/*
 * Keeps one process-wide record of the main window and its unseen job count. Registering fills the
 * record and installs an event filter that zeroes the count on activation; finished jobs are
 * passed on through the same record.
 */
#include "ui/main_window_handle.hpp"

#include <QEvent>
#include <optional>

#include "ui/job_notifications.hpp"
#include "ui/launcher_badge.hpp"

namespace brinvalk::desktop::app {

namespace {

std::optional<MainWindowHandle>& the_handle() {
  static std::optional<MainWindowHandle> handle;
  return handle;
}

// Coming back to the window clears the badge.
class ActivationWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) {
      auto* handle = main_window_handle();
      // The badge is only sent when there was something to clear, so ordinary activations cost
      // nothing.
      if (handle && handle->window == watched && handle->unseen_jobs != 0) {
        handle->unseen_jobs = 0;
        send_launcher_badge(std::nullopt);
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

MainWindowHandle* main_window_handle() { return the_handle() ? &*the_handle() : nullptr; }

void register_main_window(QWidget& window) {
  the_handle() = MainWindowHandle{&window, 0};
  // The window owns the watcher, which goes when the window does.
  window.installEventFilter(new ActivationWatcher(&window));
}

void with_main_window(FinishedJob job) {
  auto* handle = main_window_handle();
  // The handle outlives the window: its QPointer turns null once the widget is deleted, hence the
  // second test.
  if (!handle || !handle->window) return;
  notify_job_finished(std::move(job), *handle->window);
}

}  // namespace brinvalk::desktop::app
