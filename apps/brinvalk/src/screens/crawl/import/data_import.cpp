/*
 * Leads the user from choosing a file to importing its rows into the open crawl. A chosen path is
 * checked, sniffed in the background and returned as a preview, from which the user picks columns;
 * the file, name and columns then go to the backend. Controller owns the single State and emits
 * changed after most edits, on which Dialog discards its body and footer and builds them again
 * from that State. Widgets write back through the Controller's methods. The name field is the
 * exception: one QLineEdit outlives the rebuilds, and its edits are stored without a signal.
 */
#include "screens/crawl/import/data_import.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/background.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "ui/blocks.hpp"
#include "ui/choice_button.hpp"
#include "ui/import_rows.hpp"
#include "ui/theme_colours.hpp"
#include "ui/window_height.hpp"

namespace brinvalk::desktop::screens::crawl::import {

namespace fs = std::filesystem;

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The white space of every other input: a name or host pasted with a
// no-break space, or typed with an ideographic one, is still that name.
std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_ws(s)); }

QLabel* text(const QString& t, double rem, QWidget* parent, std::optional<QColor> colour = std::nullopt,
             int weight = 0) {
  auto* label = ui::plain_label(t, static_cast<int>(rem * 16), weight, colour, parent);  // from the file
  label->setWordWrap(true);
  return label;
}

// The row takes over the value widget as its child, so deleting the row, or the body around it,
// deletes the value too. A widget that has to survive must be moved out first, as rebuild does
// with the name field.
QWidget* form_row(const QString& label, QWidget* value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  auto* l = text(label, 0.875, row);
  l->setFixedWidth(140);
  h->addWidget(l);
  value->setParent(row);
  h->addWidget(value);
  h->addStretch();
  return row;
}

// The name of the file with its last dot; empty for ".x", "..", "x".
std::string last_dot_part(const std::string& name, bool extension) {
  // Only the last dot counts, so "pages.2.csv" splits into "pages.2" and "csv". A dot in first
  // place starts a hidden file's name rather than an extension.
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return extension ? std::string() : name;
  return extension ? name.substr(dot + 1) : name.substr(0, dot);
}

// QString puts U+FFFD in place of bytes it can't decode, so finding that character means the input
// was malformed. A name that really contains U+FFFD is refused as well.
bool valid_utf8(const std::string& s) {
  return !QString::fromUtf8(s.data(), static_cast<int>(s.size())).contains(QChar::ReplacementCharacter);
}

}  // namespace

// Returns the extension in lower case, judged by the name alone without touching the disk.
// "Pages.XLSX" gives "xlsx", while ".csv" and "pages" give none.
std::optional<std::string> accepted_extension(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!valid_utf8(ext)) return std::nullopt;
  // Only ASCII letters are folded, which is enough for the accepted list and doesn't depend on the
  // locale.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view ok : {"csv", "tsv", "xls", "ods", "xlsx", "xlsm"})
    if (ext == ok) return ext;
  return std::nullopt;
}

// Serves as the suggested import name. A stem that isn't valid UTF-8 gives an empty string, so the
// user has to type a name before run_import goes ahead.
std::string file_stem(const std::string& path) {
  const std::string stem = last_dot_part(fs::path(path).filename().string(), false);
  return valid_utf8(stem) ? stem : std::string();
}

// The picker is borrowed, not owned, and has to outlive this object. It may be null, in which case
// choose_file does nothing.
Controller::Controller(backend::BackendHandle backend, app::FilePicker* picker, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), picker_(picker) {}

void Controller::prepare() {
  if (state_.importing) {
    // Reopened during an import: the dialog shows that import, whose answer
    // still lands here; a fresh form would offer a second one beside it.
    Q_EMIT changed();
    return;
  }
  // crawl_open is true in a fresh State, so the form shows until the background answer arrives; an
  // answer of false then replaces it with the notice that a crawl is needed.
  state_ = State{};
  ++previews_;  // a preview still running belongs to the earlier form
  app::run_in_background(
      this, [backend = backend_] { return backend->current_crawl_id().has_value(); },
      [this](bool open) {
        state_.crawl_open = open;
        Q_EMIT changed();
      });
  Q_EMIT changed();
}

// prepare comes first so that a newly built Dialog, whose constructor calls rebuild, already reads
// the fresh state. A dialog from an earlier opening is reused and is refreshed through changed
// instead. If the window has deleted it, the QPointer is null and a new one is made.
void Controller::open_dialog(QWidget* window) {
  prepare();
  if (!dialog_) dialog_ = new Dialog(this, window);
  dialog_->open();
  dialog_->raise();
}

void Controller::choose_file(QWidget* window) {
  if (!picker_) return;
  if (auto path = picker_->open_file(window, i18n::translate_key("crawl.import.choose_prompt")))
    check_import_file(std::move(*path));
}

// Checks the extension, then the disk, and only then starts the preview. A refused path sets an
// error and drops the preview, without which can_import answers false.
void Controller::check_import_file(std::string path) {
  if (!accepted_extension(path)) {
    state_.error = i18n::translate_key("crawl.import.error.extension");
    state_.preview.reset();
    Q_EMIT changed();
    return;
  }
  std::error_code ec;
  // The error_code overload reports failure by returning false instead of throwing, so a missing
  // or unreadable path ends in the same message. A folder named "x.csv" is refused here too.
  if (!fs::is_regular_file(path, ec)) {
    state_.error = i18n::translate_key("crawl.import.error.file");
    state_.preview.reset();
    Q_EMIT changed();
    return;
  }
  state_.file = path;
  state_.preview.reset();
  state_.result.reset();
  state_.error.reset();
  state_.reading = true;
  // Each accepted file takes the next number, and its answer counts only while that number is
  // current. If prepare raised it to 1, file A gets 2 and file B gets 3; A's late answer finds 2
  // against 3 and leaves the state, including reading, to B's answer.
  const std::uint64_t generation = ++previews_;
  app::run_in_background(
      this, [backend = backend_, path] { return backend->sniff_import_file(path); },
      [this, generation, stem = file_stem(path)](backend::Expected<backend::ImportPreview> preview) {
        // The preview of a file chosen before the current one: its columns
        // and name are not this file's.
        if (generation != previews_) return;
        state_.reading = false;
        if (!preview) {
          state_.error = i18n::translate_key("crawl.import.error.preview", std::nullopt, {{"err", preview.error()}});
        } else {
          // The preview's own guess, which may be empty; the user then has to choose a column
          // before Import is enabled. It is read here, before the preview is moved into the state
          // below.
          state_.url_column = preview->url_column;
          state_.priority_column.reset();
          state_.error.reset();
          // The stem fills in only a blank name. One that is already there, typed or taken from an
          // earlier file, is kept.
          if (trimmed(state_.name_text).empty()) state_.name_text = stem;
          state_.preview = std::move(*preview);
        }
        Q_EMIT changed();
      });
  Q_EMIT changed();
}

// The signal is needed even for this small change: the rebuild is what enables Import and removes
// the missing-column notice.
void Controller::set_url_column(std::uint64_t column) {
  state_.url_column = column;
  Q_EMIT changed();
}

void Controller::set_priority_column(std::optional<std::uint64_t> column) {
  state_.priority_column = column;
  Q_EMIT changed();
}

// Emits no changed on purpose: this runs on each keystroke, and also from setText inside rebuild,
// where a signal would start another rebuild within the first.
void Controller::set_name_text(std::string text) { state_.name_text = std::move(text); }

// A blank name doesn't disable the button; run_import answers it with an error that tells the user
// what is missing.
bool Controller::can_import() const {
  return !state_.reading && !state_.importing && state_.preview && state_.url_column;
}

// Repeats the conditions itself rather than relying on the button's enabled state. The name is
// trimmed first, so one made only of white space counts as empty.
void Controller::run_import() {
  if (state_.importing) return;
  const std::string name = trimmed(state_.name_text);
  if (name.empty()) {
    state_.error = i18n::translate_key("crawl.import.error.name");
    Q_EMIT changed();
    return;
  }
  if (!state_.file) return;
  if (!state_.url_column) {
    state_.error = i18n::translate_key("crawl.import.no_url_column");
    Q_EMIT changed();
    return;
  }
  // Set before the job starts, so a second call returns at once and prepare keeps this state when
  // the dialog is reopened.
  state_.importing = true;
  state_.error.reset();
  // The job works on copies of the path, name and columns, so later edits to the form don't reach
  // an import that is already running.
  app::run_in_background(
      this,
      [backend = backend_, path = *state_.file, name, url = state_.url_column, priority = state_.priority_column] {
        return backend->run_data_import(path, name, url, priority);
      },
      [this](backend::Expected<backend::ImportOutcome> result) {
        state_.importing = false;
        if (!result) {
          // The preview and the chosen columns stay in place after a failure, so the form returns
          // with the error and the user can try again.
          state_.error = i18n::translate_key("crawl.import.error.import", std::nullopt, {{"err", result.error()}});
        } else {
          // A stored result is what switches the dialog from the form to the summary. imported
          // goes out before changed, so directly connected listeners hear of the new source before
          // the dialog redraws.
          state_.result = std::move(*result);
          Q_EMIT imported();
        }
        Q_EMIT changed();
      });
  Q_EMIT changed();
}

// ---- the dialog ----

Dialog::Dialog(Controller* controller, QWidget* parent)
    : QDialog(parent), controller_(controller), name_input_(new QLineEdit(this)), layout_(new QVBoxLayout(this)) {
  setObjectName("data-import-dialog");
  setModal(true);
  setFixedWidth(720);
  ui::follow_height_for_width(this);
  name_input_->setObjectName("import-name");
  name_input_->setFixedWidth(220);
  connect(name_input_, &QLineEdit::textChanged, this,
          [this](const QString& t) { controller_->set_name_text(t.toStdString()); });
  connect(controller, &Controller::changed, this, &Dialog::rebuild);
  rebuild();
}

// Shows one of three pages, tested in this order: no open crawl, a finished import's summary, or
// the form. Everything but the name field is made new each time, so no pointer to a widget inside
// the body may be kept from one call to the next.
void Dialog::rebuild() {
  const State& s = controller_->state();
  // In the language of the moment: the dialog is kept from one opening to the next.
  setWindowTitle(tr_key("crawl.import.title"));
  name_input_->setPlaceholderText(tr_key("crawl.import.name_placeholder"));
  // Set only when it differs, because setText moves the cursor to the end and clears the undo
  // history, which would disturb someone typing while a background answer triggers a rebuild.
  if (name_input_->text().toStdString() != s.name_text) name_input_->setText(qs(s.name_text));
  // In the form the field sits inside body_, whose deletion would take it along, so it has to be
  // moved back to the dialog first. It stays hidden unless the form with a preview shows it again.
  name_input_->setParent(this);
  name_input_->hide();
  // Both are null on the first call, where delete does nothing. Deleting a widget also takes it
  // out of layout_, so the new pair can simply be added at the end.
  delete body_;
  delete footer_;
  const auto colours = ui::theme_colours(palette());
  body_ = new QWidget(this);
  auto* col = new QVBoxLayout(body_);
  col->addWidget(text(tr_key("crawl.import.guide"), 0.75, body_));
  footer_ = new QWidget(this);
  auto* buttons = new QHBoxLayout(footer_);
  buttons->addStretch();
  auto add_button = [&](const char* id, std::string_view key, auto&& on_click) {
    auto* b = new QPushButton(tr_key(key), footer_);
    b->setObjectName(id);
    connect(b, &QPushButton::clicked, this, on_click);
    buttons->addWidget(b);
    return b;
  };

  if (!s.crawl_open) {
    col->addWidget(text(tr_key("crawl.import.needs_crawl"), 0.875, body_));
    add_button("import-close", "crawl.import.close", [this] { accept(); });
  } else if (s.result) {
    const auto& r = *s.result;
    col->addWidget(text(tr_key("crawl.import.summary.title"), 0.875, body_, std::nullopt, QFont::DemiBold));
    const std::pair<std::string_view, std::uint64_t> counts[] = {{"crawl.import.summary.rows", r.rows_read},
                                                                 {"crawl.import.summary.matched", r.rows_matched},
                                                                 {"crawl.import.summary.not_in_crawl", r.rows_not_in_crawl},
                                                                 {"crawl.import.summary.skipped", r.rows_skipped}};
    for (const auto& [key, n] : counts)
      col->addWidget(summary_row(tr_key(key), text(qs(i18n::format_count(n)), 0.875, nullptr), body_));
    // Joined with commas behind their number: columns "clicks" and "position" read as "2 (clicks,
    // position)".
    std::string names;
    for (std::size_t i = 0; i < r.columns.size(); ++i) names += (i ? ", " : "") + r.columns[i].name;
    col->addWidget(summary_row(tr_key("crawl.import.summary.columns"),
                               text(qs(std::to_string(r.columns.size()) + " (" + names + ")"), 0.875, nullptr), body_));
    add_button("import-close", "crawl.import.close", [this] { accept(); });
  } else {
    auto* file_row = new QHBoxLayout;
    auto* choose = new QPushButton(tr_key(s.file ? "crawl.import.change" : "crawl.import.choose"), body_);
    choose->setObjectName("import-choose");
    connect(choose, &QPushButton::clicked, this, [this] { controller_->choose_file(this); });
    file_row->addWidget(choose);
    file_row->addWidget(text(tr_key("crawl.import.file"), 0.875, body_));
    auto* file = text(s.file ? qs(*s.file) : tr_key("crawl.import.no_file"), 0.875, body_);
    file->setObjectName("import-file");
    file_row->addWidget(file, 1);
    col->addLayout(file_row);
    // The error stands above the preview area rather than replacing it, so after a failed import
    // the columns remain visible below the message.
    if (s.error) {
      auto* e = text(qs(*s.error), 0.875, body_, colours.danger);
      e->setObjectName("import-error");
      col->addWidget(e);
    }
    if (s.reading) {
      col->addWidget(text(tr_key("crawl.import.loading"), 0.875, body_));
    } else if (!s.preview) {
      col->addWidget(text(tr_key("crawl.import.preview.empty"), 0.875, body_));
    } else {
      const auto& p = *s.preview;
      // The spreadsheet wording is the fallback for a delimiter that is none of the three below.
      std::string_view separator = "crawl.import.separator.spreadsheet";
      if (p.delimiter == backend::ImportDelimiter::Comma) separator = "crawl.import.separator.comma";
      if (p.delimiter == backend::ImportDelimiter::Semicolon) separator = "crawl.import.separator.semicolon";
      if (p.delimiter == backend::ImportDelimiter::Tab) separator = "crawl.import.separator.tab";
      auto* sep = text(QString::fromStdString(i18n::translate_key("crawl.import.separator", std::nullopt,
                                                                  {{"separator", i18n::translate_key(separator)}})),
                       0.875, body_);
      sep->setObjectName("import-separator");
      col->addWidget(sep);
      auto* header = text(tr_key(p.has_header ? "crawl.import.header" : "crawl.import.no_header"), 0.875, body_);
      header->setObjectName("import-header");
      col->addWidget(header);
      name_input_->setParent(nullptr);
      col->addWidget(form_row(tr_key("crawl.import.name"), name_input_, body_));
      // The field was hidden explicitly at the top of this method, so adding it to a visible row
      // isn't enough to bring it back.
      name_input_->show();
      col->addWidget(text(tr_key("crawl.import.name_hint"), 0.75, body_, colours.muted_foreground));

      QStringList names;
      for (const auto& c : p.columns) names << qs(c.name);
      // The names are listed in column order without an extra entry, so the chosen index is the
      // column number itself.
      auto* url = new ui::ChoiceButton("import-url-column", s.url_column, tr_key("crawl.import.url_column_none"), names);
      url->choice_menu()->setMinimumWidth(240);
      connect(url, &ui::ChoiceButton::chosen, this, [this](std::size_t c) { controller_->set_url_column(c); });
      col->addWidget(form_row(tr_key("crawl.import.url_column"), url, body_));

      // "None" first, so a chosen priority column can be taken back; then the
      // numeric columns only.
      QStringList priority_entries{tr_key("crawl.import.priority_none")};
      // Maps menu entries back to column numbers. If columns 1 and 3 of four are numeric, this
      // holds {1, 3} and the menu reads none, column 1, column 3. With column 3 chosen,
      // priority_at is the size after its push, 2, which is its place in the menu behind "None".
      std::vector<std::uint64_t> numeric;
      std::size_t priority_at = 0;
      for (std::uint64_t c = 0; c < p.columns.size(); ++c) {
        if (!p.columns[c].numeric) continue;
        numeric.push_back(c);
        if (s.priority_column == c) priority_at = numeric.size();
        priority_entries << qs(p.columns[c].name);
      }
      auto* priority = new ui::ChoiceButton("import-priority-column", priority_at, tr_key("crawl.import.priority_none"),
                                            priority_entries);
      priority->choice_menu()->setMinimumWidth(240);
      // The list is captured by copy because the local one is gone when a choice is made. Entry 0
      // clears the priority; entry 2 in the example above gives numeric[1], column 3.
      connect(priority, &ui::ChoiceButton::chosen, this, [this, numeric](std::size_t i) {
        if (i == 0) controller_->set_priority_column(std::nullopt);
        else if (i <= numeric.size()) controller_->set_priority_column(numeric[i - 1]);
      });
      col->addWidget(form_row(tr_key("crawl.import.priority_column"), priority, body_));

      auto* table = new QTableWidget(static_cast<int>(p.sample_rows.size()), static_cast<int>(p.columns.size()), body_);
      table->setObjectName("import-preview");
      table->setEditTriggers(QAbstractItemView::NoEditTriggers);
      table->setAlternatingRowColors(true);
      table->verticalHeader()->hide();
      table->setMaximumHeight(200);
      table->setHorizontalHeaderLabels(names);
      // Sample rows may be shorter or longer than the column list: missing cells stay empty and
      // surplus ones are dropped.
      for (std::size_t r = 0; r < p.sample_rows.size(); ++r)
        for (std::size_t c = 0; c < p.sample_rows[r].size() && c < p.columns.size(); ++c)
          table->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(qs(p.sample_rows[r][c])));
      col->addWidget(table);
      if (!s.url_column) col->addWidget(no_url_column_notice(body_));
      col->addWidget(text(tr_key("crawl.import.priority_hint"), 0.75, body_, colours.muted_foreground));
    }
    add_button("import-cancel", "app.cancel", [this] { reject(); });
    auto* run = add_button("import-run", "crawl.import.submit", [this] { controller_->run_import(); });
    // Evaluated once per rebuild, so whatever can_import depends on has to be followed by a
    // changed signal.
    run->setEnabled(controller_->can_import());
    run->setDefault(true);
  }
  layout_->addWidget(body_);
  layout_->addWidget(footer_);
}

}  // namespace brinvalk::desktop::screens::crawl::import
