/*
 * Turns the texts of the export form into export options and back, and builds the two dialogs
 * around them. In the export dialog the widgets hold the typed texts and `preset_` holds the
 * chosen preset; `run` takes a snapshot with `texts`, reads and checks it through the free
 * functions, then either shows a notice or emits the options and closes. No file is written here:
 * that is left to the receiver of `export_requested`. The copy dialog only keeps the index of the
 * picked crawl, for the caller to read through `chosen`.
 */
#include "screens/ai_pages/export_form.hpp"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "brinvalk/core/config/country_codes.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "screens/history/history_texts.hpp"
#include "ui/choice_button.hpp"
#include "ui/form_rows.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::ai_pages {

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }
std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_ws(s)); }

// 560 px, or what the content needs in a longer language: a minimum set by
// hand replaces the one the layout would give the dialog.
void at_least_560_wide(QDialog* dialog, QLayout* layout) {
  // The rows must already be in the layout, or its minimum would leave them out. A content minimum
  // of 610 gives 610, one of 480 gives 560.
  dialog->setMinimumWidth(std::max(560, layout->minimumSize().width()));
}
std::string text_of(const QLineEdit* e) { return e->text().toStdString(); }

// Object name and label key of each button, in the order of `ExportPreset`: a button's index is
// cast to the enum on a click and compared with it in `show_preset`.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPresets{{
    {"xp-preset-md", "ai_pages.export.preset.markdown"},
    {"xp-preset-feeds", "ai_pages.export.preset.feeds"},
    {"xp-preset-all", "ai_pages.export.preset.everything"},
}};

}  // namespace

// Drops surrounding space and one leading plus, then accepts digits only. So "007" is 7 and "0"
// stays 0, while "-5", "2.5", "++5" and an empty text give 50.
std::size_t read_llms_limit(std::string_view text) {
  std::string_view t = core::trim_unicode_ws(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // Tested before parsing because `from_chars` stops at the first character it can't use and would
  // read "2.5" as 2.
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return 50;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // With only digits left, the failure that remains is overflow: 18446744073709551616 is one above
  // the 64-bit range and gives 50.
  if (ec != std::errc() || end != t.data() + t.size()) return 50;
  return static_cast<std::size_t>(n);
}

core::CardsExportOptions read_export_form(const ExportFormTexts& form) {
  core::CardsExportOptions o;
  // Each group is switched off by the one preset that excludes it, so Everything, which is neither
  // of the two, gets both groups.
  o.markdown = o.llms = form.preset != ExportPreset::Feeds;
  o.openai_feed = o.merchant_feed = o.jsonld = form.preset != ExportPreset::Markdown;
  o.seller_name = trimmed(form.seller);
  o.target_countries = core::split_country_codes(form.countries);
  o.store_country = trimmed(form.store_country);
  o.include_unverified_price = form.include_unverified;
  o.llms_section_limit = read_llms_limit(form.llms_limit);
  return o;
}

// With the OpenAI feed off, the three fields may be empty. The texts are trimmed again here, since
// options can also come from elsewhere than `read_export_form`, and a seller made of spaces must
// not count.
bool openai_feed_complete(const core::CardsExportOptions& o) {
  return !o.openai_feed ||
         (!trimmed(o.seller_name).empty() && !o.target_countries.empty() && !trimmed(o.store_country).empty());
}

// The way back from `read_export_form`, exact only by group: options with just `jsonld` on become
// the Feeds preset, which turns on all three feeds when it is read again. With no output on at
// all, the preset is Markdown.
void fill_export_form(ExportFormTexts& form, const core::CardsExportOptions& o) {
  form.seller = o.seller_name;
  form.countries.clear();
  // The separator depends on the text so far, so IT and DE become "IT, DE" with no comma at either
  // end.
  for (const auto& c : o.target_countries) form.countries += (form.countries.empty() ? "" : ", ") + c;
  form.store_country = o.store_country;
  form.llms_limit = std::to_string(o.llms_section_limit);
  const bool files = o.markdown || o.llms, feeds = o.openai_feed || o.merchant_feed || o.jsonld;
  form.preset = files && feeds ? ExportPreset::Everything : feeds ? ExportPreset::Feeds : ExportPreset::Markdown;
  form.include_unverified = o.include_unverified_price;
}

ExportDialog::ExportDialog(const ExportFormTexts& form, std::string fallback_folder, QWidget* parent)
    : QDialog(parent), seller_(new QLineEdit(QString::fromStdString(form.seller), this)),
      countries_(new QLineEdit(QString::fromStdString(form.countries), this)),
      store_(new QLineEdit(QString::fromStdString(form.store_country), this)),
      limit_(new QLineEdit(QString::fromStdString(form.llms_limit), this)),
      folder_(new QLineEdit(QString::fromStdString(form.folder), this)),
      unverified_(new QCheckBox(this)), preset_(form.preset),
      fallback_(std::move(fallback_folder)) {
  setObjectName("xp-dialog");
  setWindowTitle(tr_key("ai_pages.export.title"));
  countries_->setPlaceholderText("IT, DE");
  store_->setPlaceholderText("IT");
  limit_->setPlaceholderText("50");
  auto* column = new QVBoxLayout(this);
  auto* presets = new QHBoxLayout;
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    auto* b = new QPushButton(tr_key(kPresets[i].second), this);
    b->setObjectName(QString::fromUtf8(kPresets[i].first.data(), int(kPresets[i].first.size())));
    b->setCheckable(true);
    // Connected to `clicked`, which `setChecked` does not emit, so `show_preset` can set the
    // buttons without coming back here. A click on the checked button unchecks it, and
    // `show_preset` checks it again, so one preset stays marked.
    connect(b, &QPushButton::clicked, this, [this, i] {
      preset_ = static_cast<ExportPreset>(i);
      show_preset();
    });
    presets_.push_back(b);
    presets->addWidget(b);
  }
  column->addLayout(presets);
  folder_->setObjectName("xp-folder");
  seller_->setObjectName("xp-seller");
  countries_->setObjectName("xp-countries");
  store_->setObjectName("xp-store");
  limit_->setObjectName("xp-limit");
  column->addWidget(ui::form_row(tr_key("ai_pages.export.folder"), std::nullopt, folder_, this));
  column->addWidget(ui::form_row(tr_key("ai_pages.export.seller"), tr_key("ai_pages.export.seller.hint"), seller_, this));
  column->addWidget(ui::form_row(tr_key("ai_pages.export.target_countries"),
                                 tr_key("ai_pages.export.target_countries.hint"), countries_, this));
  column->addWidget(ui::form_row(tr_key("ai_pages.export.store_country"), std::nullopt, store_, this));
  column->addWidget(ui::narrow_form_row(tr_key("ai_pages.export.llms_limit"), tr_key("ai_pages.export.llms_limit.hint"),
                                        limit_, this));
  unverified_->setObjectName("xp-unverified");
  unverified_->setChecked(form.include_unverified);
  unverified_->setAccessibleName(tr_key("ai_pages.export.unverified"));
  unverified_->setAccessibleDescription(tr_key("ai_pages.export.unverified.hint"));
  // The hint says why the box is off by default: shown, not left to a tooltip.
  auto* unverified_row = new ui::ToggleRow(tr_key("ai_pages.export.unverified"),
                                           tr_key("ai_pages.export.unverified.hint"), unverified_, this);
  unverified_row->setObjectName("xp-unverified-row");
  column->addWidget(unverified_row);
  auto* buttons = new QDialogButtonBox(this);
  auto* cancel = buttons->addButton(tr_key("ai_pages.export.cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("xp-cancel");
  auto* run_button = buttons->addButton(tr_key("ai_pages.export.run"), QDialogButtonBox::AcceptRole);
  run_button->setObjectName("xp-run");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Not `accepted`: a failed check keeps the dialog open.
  disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
  connect(run_button, &QPushButton::clicked, this, [this] { run(); });
  column->addWidget(buttons);
  // Needs the finished list of buttons, and marks the preset that came with the form.
  show_preset();
  at_least_560_wide(this, column);
}

// The cast holds because the constructor puts only push buttons in `presets_`.
void ExportDialog::show_preset() {
  for (std::size_t i = 0; i < presets_.size(); ++i)
    static_cast<QPushButton*>(presets_[i])->setChecked(static_cast<std::size_t>(preset_) == i);
}

// The values follow the member order of `ExportFormTexts`. The first five are all strings, so a
// swapped pair would still compile and put a text in the wrong field.
ExportFormTexts ExportDialog::texts() const {
  return {text_of(seller_),  text_of(countries_), text_of(store_), text_of(limit_),
          text_of(folder_), preset_,             unverified_->isChecked()};
}

void ExportDialog::run() {
  const auto options = read_export_form(texts());
  if (!openai_feed_complete(options)) {
    // The notice goes to the window behind the dialog, or to the dialog itself when it has no
    // parent.
    ui::push_notification(parentWidget() ? parentWidget()->window() : this, ui::NotificationKind::Error,
                          tr_key("ai_pages.export.openai_needs"));
    return;
  }
  // Trimmed first, so a folder of spaces also falls back.
  std::string folder = trimmed(text_of(folder_));
  if (folder.empty()) folder = fallback_;
  // Emitted before the dialog closes, and only after the check has passed.
  Q_EMIT export_requested(options, QString::fromStdString(folder));
  accept();
}

// Needs at least one crawl: `chosen` indexes the list, and `size() - 1` would wrap around on an
// empty one.
CopyDialog::CopyDialog(std::vector<backend::CrawlHistoryRow> crawls, QWidget* parent)
    : QDialog(parent), crawls_(std::move(crawls)), source_(nullptr) {
  setObjectName("ai-copy");
  setWindowTitle(tr_key("ai_pages.copy.title"));
  auto* column = new QVBoxLayout(this);
  auto* body = new QLabel(tr_key("ai_pages.copy.body"), this);
  body->setObjectName("ai-copy-body");
  body->setWordWrap(true);
  QFont small = body->font();
  small.setPixelSize(14);
  body->setFont(small);
  column->addWidget(body);
  QStringList labels;
  // Labels keep the order of `crawls_`, so the index of a choice is also the index of its crawl.
  // The button starts at 0, as `chosen_` does.
  for (const auto& c : crawls_) labels << QString::fromStdString(history::name_and_url_label(c));
  source_ = new ui::ChoiceButton("ai-copy-source", std::size_t{0}, QString(), labels, this);
  connect(source_, &ui::ChoiceButton::chosen, this, [this](std::size_t i) {
    chosen_ = std::min(i, crawls_.size() - 1);
    source_->set_selected(chosen_);
  });
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr_key("ai_pages.copy.from"), this));
  row->addWidget(source_, 1);
  column->addLayout(row);
  auto* buttons = new QDialogButtonBox(this);
  auto* cancel = buttons->addButton(tr_key("ai_pages.export.cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("ai-copy-cancel");
  auto* run = buttons->addButton(tr_key("ai_pages.copy.run"), QDialogButtonBox::AcceptRole);
  run->setObjectName("ai-copy-run");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // There is nothing to check here, so the accept button closes the dialog directly, unlike in the
  // export dialog.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  column->addWidget(buttons);
  at_least_560_wide(this, column);
}

}  // namespace brinvalk::desktop::screens::ai_pages
