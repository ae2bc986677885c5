#include "app/background.hpp"

namespace brinvalk::desktop::app {

namespace {

// Holds the window's crawl switches; a child of the window, so it goes with it.
class CrawlSwitches final : public QObject {
 public:
  explicit CrawlSwitches(QObject* window) : QObject(window) {}
  LatestJob job{this};
};

std::atomic<std::uint64_t>& in_flight() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

}  // namespace

std::uint64_t background_work_in_flight() { return in_flight().load(); }

std::shared_ptr<void> count_background_work() {
  in_flight().fetch_add(1);
  return std::shared_ptr<void>(nullptr, [](void*) { in_flight().fetch_sub(1); });
}

LatestJob& crawl_switches(QWidget* from) {
  QWidget* window = from->window();
  for (auto* child : window->children())
    if (auto* held = dynamic_cast<CrawlSwitches*>(child)) return held->job;
  return (new CrawlSwitches(window))->job;
}

}  // namespace brinvalk::desktop::app
