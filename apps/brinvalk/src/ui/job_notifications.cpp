/*
 * Announces a finished job in three ways when its window is not active: launcher badge, window
 * alert and a D-Bus notification. The count behind the badge lives in the main window handle and
 * is only raised here.
 */
#include "ui/job_notifications.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>
#include <atomic>
#include <limits>

#include "ui/launcher_badge.hpp"
#include "ui/main_window_handle.hpp"

namespace brinvalk::desktop::app {

namespace {

const QString kDesktopEntry = QStringLiteral("com.mostrevallen.brinvalk");

// org.freedesktop.Notifications; sent without waiting for the answer, and
// lost quietly when no notification service runs.
void show_desktop_notification(const std::string& id, const NotificationText& text) {
  // Notify has a fixed D-Bus signature, so the integers below carry explicit widths. The 0 asks
  // for a new notification instead of replacing one, and -1 leaves the display time to the server.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
  hints.insert(QStringLiteral("x-brinvalk-id"), QString::fromStdString(id));
  // The body is markup for some servers: crawled names must stay text.
  call << QStringLiteral("Brinvalk") << quint32{0} << kDesktopEntry << QString::fromStdString(text.title)
       << QString::fromStdString(text.body).toHtmlEscaped() << QStringList{} << hints << qint32{-1};
  QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace

// fetch_add returns the value before the increment, so the first id ends in 1 and the next in 2,
// and concurrent calls still get different ids.
std::string next_notification_id() {
  static std::atomic<std::uint64_t> next{1};
  return "brinvalk.finished." + std::to_string(next.fetch_add(1));
}

void notify_job_finished(FinishedJob job, QWidget& window) {
  if (window.isActiveWindow()) return;
  MainWindowHandle* handle = main_window_handle();
  // Without a handle there is nothing to count in, and the badge shows 1.
  std::uint32_t unseen = 1;
  if (handle) {
    // The count stops at its maximum, since wrapping round would show 0 unseen jobs.
    if (handle->unseen_jobs < std::numeric_limits<std::uint32_t>::max()) ++handle->unseen_jobs;
    unseen = handle->unseen_jobs;
  }
  send_launcher_badge(unseen);
  QApplication::alert(&window);
  show_desktop_notification(next_notification_id(), finished_job_text(job));
}

}  // namespace brinvalk::desktop::app
