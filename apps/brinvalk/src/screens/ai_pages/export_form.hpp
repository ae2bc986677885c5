#pragma once
// The AI files export form: its texts read into `CardsExportOptions`, the
// OpenAI feed's required fields, and the export and copy dialogs.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"

class QCheckBox;
class QLineEdit;

namespace brinvalk::desktop::ui {
class ChoiceButton;
}

namespace brinvalk::desktop::screens::ai_pages {

enum class ExportPreset : std::uint8_t { Markdown = 0, Feeds = 1, Everything = 2 };

struct ExportFormTexts {
  std::string seller, countries, store_country, llms_limit, folder;
  ExportPreset preset = ExportPreset::Everything;
  bool include_unverified = false;
};

core::CardsExportOptions read_export_form(const ExportFormTexts& form);
// "+20" is 20; anything unreadable is 50.
std::size_t read_llms_limit(std::string_view text);
// The OpenAI feed needs a seller, target countries and a store country.
bool openai_feed_complete(const core::CardsExportOptions& options);
// The form's texts for proposed options (the folder is left as it is).
void fill_export_form(ExportFormTexts& form, const core::CardsExportOptions& options);

class ExportDialog : public QDialog {
  Q_OBJECT
 public:
  // `fallback_folder` is used when the folder input is left empty.
  ExportDialog(const ExportFormTexts& form, std::string fallback_folder, QWidget* parent);
  ExportFormTexts texts() const;
  // Reads and checks the form: the options and the folder, or a notice and
  // the dialog stays open.
  void run();

 Q_SIGNALS:
  void export_requested(core::CardsExportOptions options, QString folder);

 private:
  void show_preset();
  QLineEdit *seller_, *countries_, *store_, *limit_, *folder_;
  QCheckBox* unverified_;
  std::vector<QWidget*> presets_;
  ExportPreset preset_;
  std::string fallback_;
};

class CopyDialog : public QDialog {
  Q_OBJECT
 public:
  // The stored crawls other than the open one, labelled "url — date".
  CopyDialog(std::vector<backend::CrawlHistoryRow> crawls, QWidget* parent);
  const backend::CrawlHistoryRow& chosen() const { return crawls_[chosen_]; }
  ui::ChoiceButton* source() const { return source_; }

 private:
  std::vector<backend::CrawlHistoryRow> crawls_;
  std::size_t chosen_ = 0;
  ui::ChoiceButton* source_;
};

}  // namespace brinvalk::desktop::screens::ai_pages
