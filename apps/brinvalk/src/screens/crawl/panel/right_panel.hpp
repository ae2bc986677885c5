#pragma once
// The crawl screen's right panel: its tab strip ("right-tabs") over the
// Summary, Bots, Findings, Folders and Speed tabs. It reads the screen's
// state and changes it only through the choices of its tabs; loads and
// backend calls are the screen's, reached through the hooks.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/crawl/screen_state.hpp"

class QStackedWidget;

namespace brinvalk::desktop::ui {
class TabStrip;
}

namespace brinvalk::desktop::screens::crawl {

class SummaryTab;
class FindingsTab;
class BotsTab;
class FoldersTab;
class SpeedTab;

struct PanelHooks {
  std::function<void()> changed;             // a tab changed the state: redraw the screen
  std::function<void(RightTab)> tab_chosen;  // right_tab is already set
  std::function<void(core::TabId, std::string)> select_results_tab;
  std::function<void(std::string rule)> accept;
  std::function<void(std::string rule, std::optional<std::string> url)> restore;
  std::function<void()> ai_fix;
  std::function<void(const std::string& bot)> open_bot;
  std::function<void()> open_rendering_settings;
};

class RightPanel : public QWidget {
  Q_OBJECT
 public:
  RightPanel(CrawlScreenState& state, PanelHooks hooks, QWidget* parent = nullptr);
  void update_view(const std::optional<std::string>& crawl_id);
  // The tab the body shows now.
  RightTab shown_tab() const { return shown_; }
  ui::TabStrip* strip() const { return strip_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void update_strip();

  CrawlScreenState& state_;
  PanelHooks hooks_;
  std::vector<RightTab> order_;
  RightTab shown_ = RightTab::Summary;
  std::string strip_sig_;
  ui::TabStrip* strip_ = nullptr;
  QStackedWidget* body_ = nullptr;
  SummaryTab* summary_ = nullptr;
  FindingsTab* findings_ = nullptr;
  BotsTab* bots_ = nullptr;
  FoldersTab* folders_ = nullptr;
  SpeedTab* speed_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::crawl
