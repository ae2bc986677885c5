#include "app/background.hpp"

namespace brinvalk::desktop::app {

namespace {

// Holds the window's crawl switches; a child of the window, so it goes with it.
class CrawlSwitches final : public QObject {
 public:
  explicit CrawlSwitches(QObject* window) : QObject(window) {}
  LatestJob job{this};
};

}  // namespace

LatestJob& crawl_switches(QWidget* from) {
  QWidget* window = from->window();
  for (auto* child : window->children())
    if (auto* held = dynamic_cast<CrawlSwitches*>(child)) return held->job;
  return (new CrawlSwitches(window))->job;
}

}  // namespace brinvalk::desktop::app
