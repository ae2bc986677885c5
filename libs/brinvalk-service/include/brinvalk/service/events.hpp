#pragma once
// What the service tells every listener of its event channel.
#include <optional>
#include <string>
#include <variant>

#include "brinvalk/core/config/change_summary.hpp"
#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/crawler/events.hpp"
#include "brinvalk/mirror/events.hpp"
#include "brinvalk/render/chromium/download.hpp"

namespace brinvalk::service {

namespace event {
// A state change of a running crawl.
struct Crawl {
  std::string crawl_id;
  crawler::CrawlEvent event;
};
// A crawl was registered as open (opened from its file or newly started).
struct CrawlOpened {
  std::string crawl_id;
};
// An open crawl was closed and left the registry.
struct CrawlClosed {
  std::string crawl_id;
};
// Started, Progress or Finished of a running mirror job.
struct Mirror {
  std::string job_id;
  brinvalk::mirror::events::MirrorEvent event;
};
// A mirror job ended; its record as the list now holds it.
struct MirrorFinished {
  std::string job_id;
  core::MirrorJob job;
};
struct ScheduleStarted {
  std::string schedule_id;
};
struct ScheduleFinished {
  std::string schedule_id;
  std::string message;  // the error text when the run failed
  std::optional<core::ChangeSummary> changes;
  bool ok = false;
};
// New settings were saved.
struct SettingsChanged {};
// A managed Chromium install moved on (a new phase, or 5 points more).
struct ChromiumProgress {
  render::InstallProgress progress;
};
}  // namespace event

using ServiceEvent = std::variant<event::Crawl, event::CrawlOpened, event::CrawlClosed, event::MirrorFinished,
                                  event::ScheduleStarted, event::ScheduleFinished, event::SettingsChanged,
                                  event::Mirror,
                                  event::ChromiumProgress>;

}  // namespace brinvalk::service
