#pragma once
// The settings screen's page until that screen embeds the crawl defaults
// itself: the crawl defaults panel in a scroll area, opened by the
// configuration actions and the screenshot step "config".
#include <optional>

#include "app/screens.hpp"

namespace brinvalk::desktop::ui {
class ScreenHeader;
}

namespace brinvalk::desktop::screens::config {

class CrawlDefaultsPanel;

class CrawlDefaultsPage : public app::ScreenPage {
  Q_OBJECT
 public:
  CrawlDefaultsPage(app::ScreenId id, backend::BackendHandle backend, QWidget* parent);
  CrawlDefaultsPanel* panel() const { return panel_; }

  void activated() override;
  bool stage(std::string_view key, std::string_view value) override;
  void open_config_form(core::CrawlConfig config, std::uint32_t section) override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // The first visit builds the form from the saved defaults.
  void load_saved_defaults();
  void retranslate();
  ui::ScreenHeader* header_;
  CrawlDefaultsPanel* panel_;
  bool loading_ = false;
};

}  // namespace brinvalk::desktop::screens::config
