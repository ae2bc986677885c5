#pragma once
// Long jobs that ended (or failed), as the shell reports them while the
// window is in the background, and the texts of their notifications.
#include <cstdint>
#include <string>

namespace brinvalk::desktop::app {

struct FinishedJob {
  enum class Kind : std::uint8_t { Crawl, Download, Schedule, Chromium, Export, Compare };
  Kind kind = Kind::Crawl;
  bool succeeded = true;
  std::uint64_t count = 0;  // URLs of a crawl, files of a download
  std::string name;         // the downloaded site, the schedule
  std::string text;         // an export's notice, a failed install's message
  bool regression = false;  // a schedule's run made the site worse
};

struct NotificationText {
  std::string title;
  std::string body;
};

// Translated; counts grouped with the UI locale's separators.
NotificationText finished_job_text(const FinishedJob& job);

}  // namespace brinvalk::desktop::app
