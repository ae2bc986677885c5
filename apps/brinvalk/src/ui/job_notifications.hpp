#pragma once
// What the shell does when a long job ends while the user looks elsewhere: a
// desktop notification, an attention request and the launcher badge.
#include <QWidget>
#include <string>

#include "labels/finished_jobs.hpp"

namespace brinvalk::desktop::app {

// Nothing while the window is active (it shows its own notices).
void notify_job_finished(FinishedJob job, QWidget& window);

// "brinvalk.finished.<n>", n counting from 1 for each notification of the run.
std::string next_notification_id();

}  // namespace brinvalk::desktop::app
