/*
 * Polls a condition while the Qt event loop keeps running, and turns the toasts on a window's
 * notification layer into plain kind-and-text records that a test can compare.
 */
#pragma once
// Waiting on background work and reading the window's notices.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::testing {

// Runs the event loop until `done` holds (false after 10 s).
inline bool wait_until(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 10000) return false;
    // qWait handles events while it waits, so an answer posted to this thread can arrive between
    // two checks of the condition.
    QTest::qWait(10);
  }
  return true;
}

struct Notice {
  ui::NotificationKind kind;
  std::string text;
};

inline std::vector<Notice> notices(QWidget* window) {
  std::vector<Notice> out;
  for (auto* toast : ui::notification_layer(window)->toasts()) {
    std::string text;
    // The last label with text wins; a toast with none gives an empty string.
    for (auto* label : toast->findChildren<QLabel*>())
      if (!label->text().isEmpty()) text = label->text().toStdString();
    out.push_back({toast->kind(), text});
  }
  return out;
}

inline bool has_notice(QWidget* window, ui::NotificationKind kind, const std::string& text) {
  for (const auto& n : notices(window))
    if (n.kind == kind && n.text == text) return true;
  return false;
}

}  // namespace brinvalk::desktop::screens::testing
