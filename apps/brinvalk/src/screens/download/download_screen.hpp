#pragma once
// The download screen: the form over a mirror job's options (addresses,
// folder, presets, seven option groups, the at-a-glance summary and the
// start button) beside the list of download jobs.
#include <QTimer>
#include <array>
#include <optional>
#include <vector>

#include "app/screens.hpp"
#include "screens/download/download_form.hpp"
#include "screens/download/job_list.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brinvalk::desktop::ui {
class Badge;
class ChoiceButton;
class Switch;
}  // namespace brinvalk::desktop::ui

namespace brinvalk::desktop::screens::download {

class OptionGroupCard;

class DownloadScreen : public app::ScreenPage {
  Q_OBJECT
 public:
  DownloadScreen(backend::BackendHandle backend, QWidget* parent);

  void activated() override;
  void refresh() override;
  bool stage(std::string_view key, std::string_view value) override;

  // The form's texts and unit choices as typed now.
  FormTexts form() const;
  FormRead read_form() const { return download::read_form(form(), options_); }
  void load_form(const MirrorOptions& options);
  const MirrorOptions& options() const { return options_; }
  void apply_preset(DownloadPreset preset);
  void toggle_group(std::size_t index);
  bool group_open(std::size_t index) const { return open_groups_[index]; }
  void start_clicked();
  // Asks first; confirmed, drops the ended jobs (the files stay).
  void confirm_delete_finished();
  // Takes the backend's list; redraws the cards only when something shown changed.
  void refresh_jobs();
  const std::vector<DownloadRow>& jobs() const { return jobs_; }
  // Recomputes the glance, warnings, preset match and badges at once
  // (otherwise they follow an edit on a zero-delay timer).
  void update_derived();
  // Refreshes that changed the shown cards.
  std::uint64_t job_list_redraws() const { return job_list_redraws_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void restyle() override;

 private:
  void clear_finished_jobs();
  void build();
  // Built again in the current language and theme; what the form holds stays.
  void rebuild_keeping_form();
  // Now when shown, else once it is shown next.
  void rebuild_when_shown();
  void build_form_column(QVBoxLayout* column);
  void build_group(std::size_t g, OptionGroupCard* card);
  QWidget* make_input(FormInput input);
  void set_input_text(FormInput input, const std::string& text);
  std::string input_text(FormInput input) const;
  QWidget* switch_row(std::string_view id, QWidget* parent);
  QWidget* size_row(FormInput input, bool rate, QWidget* parent);
  QWidget* path_row(FormInput input, const char* button_id, bool folder, QWidget* parent);
  QWidget* text_row(FormInput input, bool narrow, QWidget* parent);
  void browse(FormInput input, bool folder);
  void schedule_update() { derive_timer_.start(); }
  void sync_switches();
  void sync_dependents();
  void request_chromium_status();
  void rebuild_job_cards();
  // Same jobs in the same states: moves bars, counts and messages only.
  bool update_job_cards_in_place(const std::vector<DownloadRow>& fresh);
  QWidget* job_card(const DownloadRow& row, std::size_t position, QWidget* parent);

  MirrorOptions options_;
  std::vector<DownloadRow> jobs_;
  std::array<QWidget*, kFormInputCount> inputs_{};
  FormTexts pending_;  // the texts carried over a rebuild
  std::array<bool, kGroupCount> open_groups_{true, false, false, false, false, false, false};
  std::size_t limit_rate_unit_ = 0, quota_unit_ = 1, max_file_size_unit_ = 1;
  bool depth_unlimited_ = false;
  bool chromium_ready_ = false;
  bool chromium_asking_ = false;
  bool rebuild_on_show_ = false;
  std::uint64_t job_list_redraws_ = 0;
  struct CardParts {
    QWidget* bar;
    QLabel* files;
    QLabel* bytes;
    QLabel* percent;
    QLabel* message;
  };
  std::vector<CardParts> card_parts_;
  QTimer derive_timer_;

  QWidget* content_ = nullptr;
  QScrollArea* form_scroll_ = nullptr;
  std::array<OptionGroupCard*, kGroupCount> groups_{};
  std::array<QPushButton*, kPresetCount> preset_cards_{};
  ui::Badge* custom_badge_ = nullptr;
  QLabel* what_hint_ = nullptr;
  QLabel* glance_ = nullptr;
  QWidget* glance_warnings_ = nullptr;
  std::vector<std::pair<DownloadWarning, QWidget*>> warning_notes_;
  QWidget* chromium_note_ = nullptr;
  std::vector<std::pair<std::string_view, ui::Switch*>> switches_;
  ui::Switch* no_limit_switch_ = nullptr;
  QLineEdit* level_input_ = nullptr;
  ui::ChoiceButton* file_style_ = nullptr;
  QLabel* file_style_hint_ = nullptr;
  std::array<ui::ChoiceButton*, 3> unit_pickers_{};  // max file size, limit rate, quota
  QPushButton* delete_all_ = nullptr;
  QVBoxLayout* jobs_layout_ = nullptr;
  QWidget* jobs_holder_ = nullptr;
};

// Puts the download screen into the shell's screen registry.
void install_download_screen();

}  // namespace brinvalk::desktop::screens::download
