#pragma once
// The settings screen's "Crawl defaults": the section tabs "config-sections",
// the configuration form, "cfg-reset" and "cfg-ok". Apply reads the form
// back, stores it as the default of new crawls through the backend (one
// background job: a fresh snapshot with only `default_config` changed) and
// hands it on with `crawl_defaults_applied`, even when saving failed.
#include <QWidget>
#include <cstdint>
#include <optional>

#include "backend/backend.hpp"
#include "brinvalk/core/config/crawl_config.hpp"

class QPushButton;
class QVBoxLayout;

namespace brinvalk::desktop::ui {
class TabStrip;
}

namespace brinvalk::desktop::screens::config {

class ConfigForm;

class CrawlDefaultsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CrawlDefaultsPanel(backend::BackendHandle backend, QWidget* parent = nullptr);

  // The first visit: a form from the saved defaults, unless there is one
  // already (with whatever was typed into it).
  void show_saved_defaults(const core::CrawlConfig& saved);
  // A new form on this configuration at this page; edits in the old one go.
  void open_config(core::CrawlConfig config, std::uint32_t section);
  // A new form on the built-in defaults; nothing is saved.
  void reset_to_defaults();
  void apply();

  ConfigForm* form() const { return form_; }
  std::uint32_t section() const { return section_; }
  void set_section(std::uint32_t section);
  bool applying() const { return applying_; }
  QPushButton* apply_button() const { return apply_; }
  QPushButton* reset_button() const { return reset_; }
  ui::TabStrip* tabs() const { return tabs_; }

 Q_SIGNALS:
  // After every Apply whose form read back, saved or not.
  void crawl_defaults_applied(const core::CrawlConfig& config);
  // The snapshot that was saved: the settings screen's new working copy.
  void settings_saved(const backend::SettingsSnapshot& snapshot);
  // The end of an Apply's background job.
  void apply_finished();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void replace_form(core::CrawlConfig config);
  void refresh_tabs();
  void retranslate();

  backend::BackendHandle backend_;
  std::uint32_t section_ = 0;
  bool applying_ = false;
  ui::TabStrip* tabs_;
  QWidget* panel_;
  QVBoxLayout* panel_layout_;
  ConfigForm* form_ = nullptr;
  QPushButton* reset_;
  QPushButton* apply_;
};

}  // namespace brinvalk::desktop::screens::config
