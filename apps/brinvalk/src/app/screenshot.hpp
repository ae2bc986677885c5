#pragma once
// Screenshot mode: a script from the environment drives the window through
// prepared states, writes PNG captures, measures scrolling and quits. Every
// report goes to stderr, one line each.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shot_script.hpp"

namespace brinvalk::desktop::app {

class BrinvalkApp;

// Reads BRINVALK_SCREENSHOT and BRINVALK_SCRIPT; does nothing when the mode
// is off. The runner works alongside the event loop.
void screenshot_mode_from_env(BrinvalkApp& app);

class ScreenshotRunner : public QObject {
  Q_OBJECT
 public:
  using Log = std::function<void(const std::string&)>;
  ScreenshotRunner(BrinvalkApp& app, std::vector<ScriptStep> steps, std::string folder, Log log);
  void start();

 private:
  void next();
  void after(int ms, std::function<void()> then);
  // Runs `then` once the screen in front has settled, no background work's
  // answer is still to be applied and no animation that ends (the sidebar's)
  // is running.
  void when_still(std::function<void()> then, int tries = 200);
  void shot(const std::string& name);
  void grab_shot(const std::string& name);
  void fps(std::uint64_t seconds);
  // Waits until a crawl has run and ended (or `limit_ms` passed), then logs
  // its end state: benchmarks sample the program around it.
  void wait_crawl(std::uint64_t limit_ms);
  // Logs every text wider than its widget, a line each.
  void cuts(const std::string& name);
  // Logs every text on screen, a line each.
  void texts(const std::string& name);
  // Logs every control a screen reader meets and the name it says, a line each.
  void names(const std::string& name);
  // Waits until the window's background work has been quiet for a while,
  // then logs how long the steps since the last such wait kept it busy and
  // the process's memory: benchmarks time each action with it.
  void idle(const std::string& name);
  // Applies one staging step to the window; false when the key is unknown.
  bool stage(const std::string& key, const std::string& value);
  // Runs backend work in the background and logs its error text, if any.
  void report_failure(std::string prefix, std::function<std::optional<std::string>()> work);

  QPointer<BrinvalkApp> app_;
  std::vector<ScriptStep> steps_;
  std::size_t position_ = 0;
  std::string folder_;
  QElapsedTimer since_idle_;
  Log log_;
  // The open crawl's id when the last `start` step ran: a crawl that has
  // ended by the time `waitcrawl` looks was never seen running.
  std::optional<std::optional<std::string>> crawl_before_start_;
};

}  // namespace brinvalk::desktop::app
