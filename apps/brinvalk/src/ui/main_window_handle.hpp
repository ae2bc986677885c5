#pragma once
// The app-wide handle of the main window, through which code running outside
// the window (a job's completion, the badge) reaches it, and the count of
// finished jobs the user has not seen yet.
#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "labels/finished_jobs.hpp"

namespace brinvalk::desktop::app {

struct MainWindowHandle {
  QPointer<QWidget> window;
  std::uint32_t unseen_jobs = 0;  // saturates instead of wrapping
};

// Null until the main window registered itself.
MainWindowHandle* main_window_handle();
// Once, while the root view is built: keeps the handle and clears the badge
// whenever the window becomes active.
void register_main_window(QWidget& window);
// Delivers a finished job to the main window; dropped when there is none.
void with_main_window(FinishedJob job);

}  // namespace brinvalk::desktop::app
