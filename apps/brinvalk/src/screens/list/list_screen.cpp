/*
 * Keeps the text box as the one source of the URLs: an import replaces its text, each change of
 * the text is parsed again for the counts, and a start parses it once more. Loading a file and
 * starting a crawl run as background jobs that answer through callbacks, where the widgets are
 * updated. busy_ is set from a start until one of its two callbacks runs and keeps the start
 * button disabled meanwhile. The last error is kept as data, so it can be worded again when the
 * language changes.
 */
#include "screens/list/list_screen.hpp"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/background.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/browse/screen_kit.hpp"
#include "ui/accessible_names.hpp"
#include "ui/icons.hpp"
#include "ui/screen_header.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/text_lists.hpp"
#include "ui/theme_roles.hpp"
#include "ui/themed_colours.hpp"

namespace brinvalk::desktop::screens::list {
namespace {

// The text is shown as plain text, so markup in a backend message is not interpreted. The colour
// goes through ThemedColours, which restyle() applies again.
QLabel* line_label(ui::ThemedColours& colours, const QString& id, std::string role, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(id);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(14);
  l->setFont(f);
  return colours.text(l, std::move(role));
}

std::optional<std::string> qt_file_chooser(QWidget* parent, const QString& prompt) {
  const auto path = QFileDialog::getOpenFileName(parent, prompt);
  // The dialog returns an empty path when cancelled; as nullopt it makes import_file() stop with
  // the text and the error left as they were.
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

}  // namespace

// chooser_ starts as the Qt dialog and can be replaced through set_file_chooser().
ListScreen::ListScreen(backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(app::ScreenId::List, std::move(backend), parent), chooser_(qt_file_chooser) {
  setObjectName("screen-List");
  auto* actions = new QWidget(this);
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  // Made without text: the key attached by keyed() supplies it, and retranslate_keyed() in
  // changeEvent() renews it.
  auto* import = keyed(make_button("l-import", {}, ButtonStyle::Plain, actions), "compare.list.import");
  colours_.icon(import, "upload", "foreground", 14);
  auto* clear = keyed(make_button("l-clear", {}, ButtonStyle::Plain, actions), "compare.list.clear");
  row->addWidget(import);
  row->addWidget(clear);
  connect(import, &QPushButton::clicked, this, &ListScreen::import_file);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* screen_header = new ui::ScreenHeader({}, {}, actions, this);
  keyed(screen_header->title_label(), "compare.list.title");
  keyed(screen_header->subtitle_label(), "compare.list.subtitle");
  layout->addWidget(screen_header);
  auto* scroll = new QScrollArea(this);
  ui::keep_accessible_name(scroll, "compare.list.title");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  input_ = new QPlainTextEdit(body);
  input_->setObjectName("l-urls");
  ui::keep_accessible_name(input_, "compare.list.placeholder");
  ui::tab_moves_on(input_);
  input_->setFixedHeight(360);
  input_->setPlaceholderText(tr_key("compare.list.placeholder"));
  QFont f = input_->font();
  f.setPixelSize(14);
  input_->setFont(f);
  column->addWidget(input_);
  auto* counts = new QHBoxLayout;
  counts->setSpacing(12);
  crawl_ = make_button("l-start", {}, ButtonStyle::Main, body);
  colours_.icon(crawl_, "play", "primary.foreground", 14);
  valid_ = line_label(colours_, "l-valid", "muted.foreground", body);
  ignored_ = line_label(colours_, "l-ignored", "warning.background", body);
  error_ = line_label(colours_, "l-error", "danger.background", body);
  error_->setWordWrap(true);
  counts->addWidget(crawl_);
  counts->addWidget(valid_);
  counts->addWidget(ignored_);
  counts->addWidget(error_, 1);
  counts->addStretch(0);  // keeps the button at its width while no error shows
  column->addLayout(counts);
  column->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  // Clearing changes the text, so the counts follow through the textChanged connection below.
  connect(clear, &QPushButton::clicked, input_, &QPlainTextEdit::clear);
  connect(input_, &QPlainTextEdit::textChanged, this, &ListScreen::update_counts);
  connect(crawl_, &QPushButton::clicked, this, &ListScreen::start_list_crawl);
  // No signal has fired yet, so these two calls set the first state: error hidden, start button
  // labelled and disabled.
  set_error(std::nullopt);
  update_counts();
}

// Derives every count from the current text. With 2 URLs and 1 invalid entry parsed, the button
// and the valid label say 2, and the ignored label appears with 1.
void ListScreen::update_counts() {
  const auto parsed = ui::parse_url_list(input_->toPlainText().toStdString());
  const auto n = parsed.urls.size();
  crawl_->setText(qs(i18n::translate_with_args("compare.list.crawl", n, {{"n", std::to_string(n)}})));
  // Depends on busy_ as well as on the text, so each change of busy_ must be followed by a call of
  // this method.
  crawl_->setEnabled(n > 0 && !busy_);
  valid_->setText(qs(i18n::translate_with_args("compare.list.valid", n, {{"n", i18n::format_count(n)}})));
  ignored_->setVisible(parsed.invalid > 0);
  ignored_->setText(
      qs(i18n::translate_with_args("compare.list.ignored", parsed.invalid, {{"n", std::to_string(parsed.invalid)}})));
}

// Stores the words and their kind before drawing; nullopt clears the error and, by the default
// argument, the import flag too.
void ListScreen::set_error(std::optional<std::string> error, bool import) {
  last_error_ = std::move(error);
  import_error_ = import;
  show_error();
}

void ListScreen::show_error() {
  error_->setVisible(last_error_.has_value());
  if (!last_error_) return error_->setText(QString());
  error_->setText(qs(import_error_
                         ? i18n::translate_key("compare.list.import_error", std::nullopt, {{"err", *last_error_}})
                         : *last_error_));
}

void ListScreen::import_file() {
  // An empty chooser function counts as a cancelled dialog.
  const auto path = chooser_ ? chooser_(window(), tr_key("compare.list.import_prompt")) : std::nullopt;
  if (!path) return;
  auto b = backend();
  // The job holds its own copies of the backend handle and the path and touches no widget; the
  // second callback does that.
  app::run_in_background(this, [b, p = *path] { return b->load_url_list(p); },
                         [this](backend::Expected<std::vector<std::string>> urls) {
                           if (!urls) {
                             // A failed import leaves the typed URLs in place.
                             set_error(urls.error(), true);
                             return;
                           }
                           set_error(std::nullopt);
                           // Replaces the whole text rather than adding to it; textChanged then
                           // updates the counts.
                           input_->setPlainText(qs(ui::url_list_text(*urls)));
                         });
}

void ListScreen::start_list_crawl() {
  // The button is disabled in both of these cases, but the method is public and can be called
  // without it.
  if (busy_) return;
  auto urls = ui::parse_url_list(input_->toPlainText().toStdString()).urls;
  if (urls.empty()) return;
  // Must come before update_counts(), which reads it to disable the button.
  busy_ = true;
  update_counts();
  auto b = backend();
  app::switch_crawl(
      this,
      [b, urls = std::move(urls)]() mutable {
        // Starts from a copy of the default settings and changes only the mode and the start URLs,
        // so the stored defaults stay as they are. The URLs are moved out of the capture, so the
        // job can use them only once.
        auto config = b->settings_snapshot().default_config;
        config.mode = core::CrawlMode::List;
        config.start_urls = std::move(urls);
        return b->start_crawl(std::move(config));
      },
      [this](backend::Expected<std::string> started) {
        // Released before the result is looked at, so the button works again after a refusal as
        // well.
        busy_ = false;
        update_counts();
        // A refused start stays on this page with the list intact; only a started crawl leads on
        // to the crawl screen.
        if (!started) return set_error(started.error());
        set_error(std::nullopt);
        dispatch_in_window(this, app::AppAction::GoCrawl);
      },
      // A crawl opened after it is the one shown.
      [this](auto&&...) {
        // Only the button is released here: no error is set and the window is not sent to the
        // crawl screen.
        busy_ = false;
        update_counts();
      });
}

void ListScreen::restyle() { colours_.apply(); }

void ListScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    input_->setPlaceholderText(tr_key("compare.list.placeholder"));
    // Covers the keyed texts only. The placeholder, the counts and the error are not keyed or
    // carry arguments, so they are rebuilt by their own calls.
    retranslate_keyed(this);
    update_counts();
    show_error();  // it stays until the next import or start
  }
  ScreenPage::changeEvent(event);
}

}  // namespace brinvalk::desktop::screens::list
