#include "screens/config/crawl_defaults_page.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <charconv>

#include "app/background.hpp"
#include "i18n/translate.hpp"
#include "ui/accessible_names.hpp"
#include "ui/screen_header.hpp"
#include "screens/config/config_form.hpp"
#include "screens/config/crawl_defaults.hpp"

namespace brinvalk::desktop::screens::config {

CrawlDefaultsPage::CrawlDefaultsPage(app::ScreenId id, backend::BackendHandle b, QWidget* parent)
    : ScreenPage(id, std::move(b), parent), panel_(new CrawlDefaultsPanel(backend(), nullptr)) {
  setObjectName("screen-Settings");
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("settings-body");
  ui::keep_accessible_name(scroll, "settings.section.defaults");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(24, 16, 24, 16);
  col->addWidget(panel_);
  scroll->setWidget(body);
  header_ = new ui::ScreenHeader({}, {}, nullptr, this);
  retranslate();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  layout->addWidget(scroll, 1);
  connect(panel_, &CrawlDefaultsPanel::crawl_defaults_applied, this, &ScreenPage::crawl_defaults_applied);
}

void CrawlDefaultsPage::activated() { load_saved_defaults(); }

void CrawlDefaultsPage::load_saved_defaults() {
  if (panel_->form() || loading_) return;
  loading_ = true;
  app::run_in_background(
      this, [b = backend()] { return b->settings_snapshot().default_config; },
      [this](core::CrawlConfig saved) {
        loading_ = false;
        panel_->show_saved_defaults(saved);
      });
}

bool CrawlDefaultsPage::stage(std::string_view key, std::string_view value) {
  if (key != "config") return false;
  std::uint32_t section = 0;
  std::from_chars(value.data(), value.data() + value.size(), section);
  panel_->set_section(section);
  load_saved_defaults();
  return true;
}

void CrawlDefaultsPage::open_config_form(core::CrawlConfig config, std::uint32_t section) {
  panel_->open_config(std::move(config), section);
}

void CrawlDefaultsPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    QEvent e(QEvent::LanguageChange);
    QCoreApplication::sendEvent(panel_, &e);
  }
  ScreenPage::changeEvent(event);
}

}  // namespace brinvalk::desktop::screens::config

namespace brinvalk::desktop::screens::config {

void CrawlDefaultsPage::retranslate() {
  header_->set_title(QString::fromStdString(i18n::translate_key("settings.section.defaults")));
  header_->set_subtitle(QString::fromStdString(i18n::translate_key("settings.defaults.subtitle")));
}

}  // namespace brinvalk::desktop::screens::config
