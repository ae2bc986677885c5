#include "screens/config/crawl_defaults.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/background.hpp"
#include "backend/settings_change.hpp"
#include "i18n/translate.hpp"
#include "screens/config/config_form.hpp"
#include "screens/config/sections.hpp"
#include "ui/icons.hpp"
#include "ui/tab_strip.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::config {
namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

}  // namespace

CrawlDefaultsPanel::CrawlDefaultsPanel(backend::BackendHandle backend, QWidget* parent)
    : QWidget(parent),
      backend_(std::move(backend)),
      tabs_(new ui::TabStrip("config-sections", 13, 40, this)),
      panel_(new QWidget(this)),
      panel_layout_(new QVBoxLayout(panel_)),
      reset_(new QPushButton(this)),
      apply_(new QPushButton(this)) {
  setObjectName("crawl-defaults");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  col->addWidget(tabs_);
  panel_->setObjectName("config-panel");
  panel_layout_->setContentsMargins(16, 16, 16, 16);
  col->addWidget(panel_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  reset_->setObjectName("cfg-reset");
  apply_->setObjectName("cfg-ok");
  apply_->setDefault(true);
  buttons->addWidget(reset_);
  buttons->addWidget(apply_);
  col->addLayout(buttons);
  col->addStretch(1);
  connect(tabs_, &ui::TabStrip::tab_selected, this, [this](std::size_t i) { set_section(static_cast<std::uint32_t>(i)); });
  connect(reset_, &QPushButton::clicked, this, &CrawlDefaultsPanel::reset_to_defaults);
  connect(apply_, &QPushButton::clicked, this, &CrawlDefaultsPanel::apply);
  retranslate();
}

void CrawlDefaultsPanel::show_saved_defaults(const core::CrawlConfig& saved) {
  if (!form_) replace_form(saved);
}

void CrawlDefaultsPanel::open_config(core::CrawlConfig config, std::uint32_t section) {
  section_ = std::min(section, kLastSection);
  replace_form(std::move(config));
}

void CrawlDefaultsPanel::reset_to_defaults() { replace_form(core::default_crawl_config()); }

void CrawlDefaultsPanel::set_section(std::uint32_t section) {
  section_ = section;  // kept as chosen, shown clamped
  if (form_) form_->set_section(section_);
  refresh_tabs();
}

void CrawlDefaultsPanel::replace_form(core::CrawlConfig config) {
  if (form_) {
    form_->hide();
    form_->setParent(nullptr);  // its inputs and names go with it now
    form_->deleteLater();       // a click of the old form may still be on the stack
  }
  form_ = new ConfigForm(std::move(config), panel_);
  panel_layout_->addWidget(form_);
  form_->set_section(section_);
  refresh_tabs();
}

void CrawlDefaultsPanel::refresh_tabs() {
  std::vector<ui::TabItem> items;
  const QColor icon_colour = palette().color(QPalette::WindowText);
  for (std::uint32_t i = 0; i < kSectionCount; ++i)
    items.push_back({section_label(i), std::nullopt, ui::lucide_icon(section_icon(i), icon_colour, 16), std::nullopt});
  tabs_->set_tabs(std::move(items), std::min(section_, kLastSection));
}

void CrawlDefaultsPanel::apply() {
  if (!form_ || applying_) return;
  auto config = form_->read_back();
  if (!config) {
    form_->set_error(config.error());
    return;
  }
  form_->set_error(std::nullopt);
  applying_ = true;
  apply_->setEnabled(false);
  struct Outcome {
    backend::Done saved;
    backend::SettingsSnapshot snapshot;
    bool refused = false;
  };
  // The backend takes its settings lock and writes files: not on the UI thread.
  app::run_file_job(
      this,
      [backend = backend_, applied = *config] {
        Outcome out;
        if (auto checked = backend->check_crawl_config(applied); !checked) {
          out.saved = std::move(checked);
          out.refused = true;
          return out;
        }
        auto changed =
            backend::change_settings(*backend, [&](backend::SettingsSnapshot& s) { s.default_config = applied; });
        out.saved = std::move(changed.saved);
        out.snapshot = std::move(changed.snapshot);
        return out;
      },
      [this, applied = *config](Outcome result) {
        applying_ = false;
        apply_->setEnabled(true);
        if (result.saved) {
          Q_EMIT settings_saved(result.snapshot);
          ui::push_notification(window(), ui::NotificationKind::Success, tr_key("settings.defaults.applied"));
        } else {
          ui::push_notification(window(), ui::NotificationKind::Error, QString::fromStdString(result.saved.error()));
        }
        // Refused values stay off the crawl screen, whose crawls they would
        // fail; values that only could not be written still reach it.
        if (!result.refused) Q_EMIT crawl_defaults_applied(applied);
        Q_EMIT apply_finished();
      });
}

void CrawlDefaultsPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    if (form_) {
      QEvent e(QEvent::LanguageChange);
      QCoreApplication::sendEvent(form_, &e);
    }
  }
  QWidget::changeEvent(event);
}

void CrawlDefaultsPanel::retranslate() {
  reset_->setText(tr_key("config.button.reset"));
  apply_->setText(tr_key("config.button.apply"));
  refresh_tabs();
}

}  // namespace brinvalk::desktop::screens::config
