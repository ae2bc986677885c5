/*
 * Passes badge updates from any calling thread through a locked queue to one detached thread,
 * which sends each as a D-Bus signal in the order of arrival. The first send creates the queue and
 * the thread together. Errors from the bus are written to stderr and do not reach the caller.
 */
#include "ui/launcher_badge.hpp"

#include <pthread.h>

#include <QDBusError>
#include <QDBusMessage>
#include <QVariantMap>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace brinvalk::desktop::app {

namespace {

const QString kPath = QStringLiteral("/com/mostrevallen/brinvalk/launcher");
const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString kAppUri = QStringLiteral("application://com.mostrevallen.brinvalk.desktop");

class BadgeQueue {
 public:
  void push(BadgeUpdate u) {
    {
      // The inner block releases the mutex before the notify, so the woken thread does not run
      // straight into a held lock.
      std::lock_guard lock(mutex_);
      updates_.push_back(u);
    }
    ready_.notify_one();
  }
  BadgeUpdate pop() {
    std::unique_lock lock(mutex_);
    // The condition covers spurious wake-ups and updates pushed before the wait began.
    ready_.wait(lock, [&] { return !updates_.empty(); });
    BadgeUpdate u = updates_.front();
    updates_.pop_front();
    return u;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<BadgeUpdate> updates_;
};

void run_badge_thread(std::shared_ptr<BadgeQueue> queue) {
  // Thread names hold 15 characters.
  pthread_setname_np(pthread_self(), "brinvalk-launch");
  // The thread opens a connection under its own name, separate from the shared sessionBus() one.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("brinvalk-launcher"));
  if (!bus.isConnected()) {
    std::fprintf(stderr, "brinvalk: launcher badge: no session bus (%s)\n", bus.lastError().message().toUtf8().constData());
    return;
  }
  // The loop has no exit: the detached thread lasts until the process ends, and a failed send only
  // costs that one update.
  for (;;) {
    QString error = emit_launcher_badge(bus, queue->pop());
    if (!error.isEmpty()) std::fprintf(stderr, "brinvalk: launcher badge: %s\n", error.toUtf8().constData());
  }
}

// Filled on the first send; stays empty when the thread cannot start.
std::shared_ptr<BadgeQueue> badge_queue() {
  // Initialisation of a static local runs once even with concurrent callers. A null result is kept
  // too, so a failed start is not tried again.
  static const std::shared_ptr<BadgeQueue> queue = []() -> std::shared_ptr<BadgeQueue> {
    auto q = std::make_shared<BadgeQueue>();
    try {
      // The thread holds its own shared_ptr, so the queue stays alive for it when statics are
      // destroyed at exit.
      std::thread(run_badge_thread, q).detach();
    } catch (const std::system_error&) {
      return nullptr;
    }
    return q;
  }();
  return queue;
}

}  // namespace

QString emit_launcher_badge(QDBusConnection& bus, BadgeUpdate update) {
  // Presence decides, not the number: 3 gives count 3 with both flags true, an empty update gives
  // count 0 with both false, and an update holding 0 still counts as shown.
  const bool shown = update.has_value();
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(shown ? static_cast<qint64>(*update) : 0));
  properties.insert(QStringLiteral("count-visible"), shown);
  properties.insert(QStringLiteral("urgent"), shown);
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
  signal << kAppUri << properties;
  if (bus.send(signal)) return {};
  QString error = bus.lastError().message();
  // An empty text means success to the caller, so a failure without a message needs a text of its
  // own.
  return error.isEmpty() ? QStringLiteral("could not send the signal") : error;
}

void send_launcher_badge(BadgeUpdate update) {
  if (auto queue = badge_queue()) queue->push(update);
}

}  // namespace brinvalk::desktop::app
