/*
 * Takes a server-log import from the choice of files to its summary. The Controller holds one
 * State, and its operations change that State and then emit changed(); the Dialog answers by
 * building its content anew from it. Backend calls go through run_in_background, and their results
 * are matched against an opening or run number, so a late answer can't overwrite newer state. A
 * running import shares only a locked progress cell and an atomic cancel flag with the dialog,
 * which polls the progress on a timer. prepare() has to come before the dialog is shown, as
 * open_dialog() does it.
 */
#include "screens/crawl/import/log_import.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/background.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_scope.hpp"
#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/blocks.hpp"
#include "ui/choice_button.hpp"
#include "ui/icons.hpp"
#include "ui/list_rows.hpp"
#include "ui/scroll_column.hpp"
#include "ui/theme_colours.hpp"
#include "ui/window_height.hpp"

namespace brinvalk::desktop::screens::crawl::logs_import {

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The white space of every other input: a name or host pasted with a
// no-break space, or typed with an ideographic one, is still that name.
std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_ws(s)); }

// Sizes are given in rem and become pixels at 16 to one: 0.875 gives 14, 0.75 gives 12. The cast
// drops any fraction.
QLabel* text(const QString& t, double rem, QWidget* parent, std::optional<QColor> colour = std::nullopt,
             int weight = 0) {
  auto* label = ui::plain_label(t, static_cast<int>(rem * 16), weight, colour, parent);  // from the file
  label->setWordWrap(true);
  return label;
}

// A label cell and its value; a control of its own width stays beside the
// label instead of being centred in the rest of the row.
QWidget* labelled_row(const QString& label, QWidget* value, int label_width, QWidget* parent,
                      bool control = false) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(12);
  auto* l = text(label, 0.875, row, ui::theme_colours(row->palette()).muted_foreground);
  l->setFixedWidth(label_width);
  h->addWidget(l, 0, Qt::AlignVCenter);
  // Takes the value out of whatever parent it had, so callers may build it without one. Qt hides a
  // widget when its parent changes.
  value->setParent(row);
  if (control) {
    l->setBuddy(value);
    h->addWidget(value, 0, Qt::AlignVCenter);
    h->addStretch(1);
  } else {
    h->addWidget(value, 1);
  }
  return row;
}

// The 250 pixel label column is the one the format and finding rows of the summary use too, so all
// values start at the same edge.
QWidget* value_row(std::string_view key, const std::string& value, QWidget* parent) {
  return labelled_row(tr_key(key), text(qs(value), 0.875, nullptr), 250, parent);
}

// 0 and any number above 2 fall to the detect label. The format menu is filled by calling this for
// 0, 1 and 2 in turn, so a menu index is also the format number.
std::string_view format_key(std::uint8_t f) {
  switch (f) {
    case 1: return "crawl.logs.dialog.format.combined";
    case 2: return "crawl.logs.dialog.format.w3c";
    default: return "crawl.logs.dialog.format.auto";
  }
}

}  // namespace

// Text with "://" in it or "//" at its start goes to Url::parse; anything else, such as
// "example.com:8080", goes to parse_start_url. Blank text, a failed parse and a URL without a host
// all give nullopt, for which the dialog shows its "none" hint.
std::optional<std::string> default_host_of(std::string_view candidate) {
  const std::string t = trimmed(candidate);
  if (t.empty()) return std::nullopt;
  std::optional<core::Url> url;
  if (t.find("://") != std::string::npos || t.starts_with("//")) {
    auto parsed = core::Url::parse(t);
    if (parsed) url = std::move(*parsed);
  } else {
    url = core::url_utils::parse_start_url(t);
  }
  if (!url) return std::nullopt;
  // With its port, as the import takes it when the field is left empty: a
  // site on :8080 keeps only the lines of that port.
  auto host = core::url_utils::host_with_port(*url);
  if (!host || host->empty()) return std::nullopt;
  return host;
}

// Two files give "2 (a.log, b.log)", an empty list gives "0 ()".
std::string files_text(const std::vector<std::string>& files) {
  std::string out = std::to_string(files.size()) + " (";
  for (std::size_t i = 0; i < files.size(); ++i) out += (i ? ", " : "") + files[i];
  return out + ")";
}

std::vector<std::pair<std::string, std::uint64_t>> finding_labels(
    std::vector<std::pair<std::string, std::uint64_t>> readings) {
  // Sorted while the first member is still the id. After the loop below it may be a translated
  // label, and the order would then change with the language. Equal ids keep their incoming order.
  std::stable_sort(readings.begin(), readings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [id, n] : readings)
    if (const analysis::FilterDef* def = analysis::find_filter(id)) id = i18n::issue_filter_label(*def);
  return readings;
}

std::string written_text(const backend::LogImportOutcome& o) {
  return i18n::translate_with_args("crawl.logs.dialog.summary.rows", o.hits_written,
                                   {{"hits", i18n::format_count(o.hits_written)},
                                    {"days", i18n::format_count(o.days_written)}});
}

std::string log_window_text(const backend::LogImportOutcome& o) {
  if (!o.first || !o.last) return "–";
  return format_local_time(*o.first) + " – " + format_local_time(*o.last);
}

// The picker is borrowed and must outlive the controller; without one, choose_paths() does
// nothing. url_text may be empty too, which prepare() reads as no typed address.
Controller::Controller(backend::BackendHandle backend, app::FilePicker* picker, std::function<std::string()> url_text,
                       QObject* parent)
    : QObject(parent), backend_(std::move(backend)), picker_(picker), url_text_(std::move(url_text)) {}

void Controller::prepare() {
  if (state_.running) {
    // Reopened during a run: the dialog shows that run, and its figures.
    Q_EMIT changed();
    return;
  }
  // Drops the paths, host text, format, error and summary of the last opening. crawl_open starts
  // as true, so the form shows at once and gives way to the notice only if the facts say that no
  // crawl is open.
  state_ = State{};
  // Read here and not in the background task, because the hook may read a widget, as the crawl
  // screen's does with its address field.
  const std::string typed = url_text_ ? url_text_() : std::string();
  // Numbers this opening. If the dialog is opened twice in quick succession, the first task
  // carries 1 while opening_ is already 2, and its facts are dropped.
  const std::uint64_t opening = ++opening_;
  struct Facts {
    std::optional<std::string> start_url;
    std::optional<backend::LogImportOutcome> info;
    bool crawl_open = false;
  };
  app::run_in_background(
      this,
      [backend = backend_] {
        Facts f;
        f.crawl_open = backend->current_crawl_id().has_value();
        if (auto config = backend->current_crawl_config(); config && !config->second.start_urls.empty())
          f.start_url = config->second.start_urls.front();
        f.info = backend->log_import_info();
        return f;
      },
      [this, typed, opening](Facts f) {
        if (opening != opening_) return;
        state_.crawl_open = f.crawl_open;
        // The open crawl's first start URL goes before the address typed in the toolbar, which
        // counts only when the crawl has no start URL to offer.
        state_.default_host = default_host_of(f.start_url ? *f.start_url : typed);
        // An import may have been started, or even finished, while these facts were being read.
        // The stored import they describe could then be the replaced one, so it is left out.
        if (!state_.running && !state_.summary) state_.current_import = std::move(f.info);
        Q_EMIT changed();
      });
  Q_EMIT changed();
}

// The state is reset first, so a new dialog already builds itself from it, while a kept one
// rebuilds through changed(). The QPointer turns null when the window has deleted the dialog, and
// the next call then makes another.
void Controller::open_dialog(QWidget* window) {
  prepare();
  if (!dialog_) dialog_ = new Dialog(this, window);
  dialog_->open();
  dialog_->raise();
}

void Controller::choose_paths(QWidget* window) {
  if (!picker_) return;
  auto paths = picker_->open_paths(window, i18n::translate_key("crawl.logs.dialog.choose_prompt"));
  // An empty answer from the picker leaves the earlier choice in place.
  if (!paths.empty()) set_paths(std::move(paths));
}

// Replaces the earlier choice instead of adding to it. Clearing the summary brings the dialog back
// from the result to the form.
void Controller::set_paths(std::vector<std::string> paths) {
  state_.paths = std::move(paths);
  state_.summary.reset();
  state_.error.reset();
  Q_EMIT changed();
}

void Controller::set_format(std::uint8_t format) {
  // Keeps the number within 0 to 2, since start_import() casts it straight to the backend's enum;
  // a 3 becomes 0, detect.
  state_.format = format <= 2 ? format : 0;
  Q_EMIT changed();
}

// Emits no changed(), unlike the other setters. A rebuild hides the host field and moves it to
// another parent, which would take the focus away at each keystroke.
void Controller::set_host_text(std::string text) { state_.host_text = std::move(text); }

void Controller::start_import() {
  if (state_.running) return;
  // The dialog disables its button without paths; this check covers direct callers and gives them
  // an error text.
  if (state_.paths.empty()) {
    state_.error = i18n::translate_key("crawl.logs.dialog.error.no_paths");
    Q_EMIT changed();
    return;
  }
  std::optional<std::string> host;
  if (auto h = trimmed(state_.host_text); !h.empty()) host = std::move(h);
  Run run;
  run.id = ++runs_;
  // The copy in the state and the lambdas below share one progress cell and one cancel flag, since
  // Run holds both by shared_ptr.
  state_.running = run;
  state_.error.reset();
  state_.summary.reset();
  // Holds the cell itself and not the controller, so the backend can go on reporting after the
  // state has let go of the run. The lock keeps the fraction and the file name of one report
  // together.
  backend::LogImportProgress progress = [cell = run.progress](std::string_view file, float fraction) {
    std::lock_guard lock(cell->mu);
    cell->fraction = fraction;
    cell->file = std::string(file);
  };
  backend::LogImportCancel cancel = [flag = run.cancel] { return flag->load(); };
  // The paths, host and format are copied into the task, so later edits of the state don't reach a
  // run under way.
  app::run_in_background(
      this,
      [backend = backend_, paths = state_.paths, host, format = static_cast<backend::LogFormat>(state_.format),
       progress, cancel] { return backend->import_server_logs(paths, host, format, progress, cancel); },
      [this, id = run.id](backend::Expected<backend::LogImportOutcome> result) { finish(id, std::move(result)); });
  Q_EMIT changed();
}

// The place where a run ends: running stays set until the backend has returned, after a Cancel as
// well. A result whose id isn't that of the current run is ignored.
void Controller::finish(std::uint64_t run_id, backend::Expected<backend::LogImportOutcome> result) {
  if (!state_.running || state_.running->id != run_id) return;
  // Read before the reset, which destroys the state's hold on the flag.
  const bool cancelled = state_.running->cancel->load();
  state_.running.reset();
  // Success is tested before the cancel flag. When Cancel comes too late to stop the import, its
  // hits are written, so the summary is shown and imported() is emitted all the same.
  if (result) {
    state_.summary = std::move(*result);
    Q_EMIT imported();
  } else if (cancelled) {
    state_.error = i18n::translate_key("crawl.logs.dialog.error.cancelled");
  } else {
    state_.error = i18n::translate_key("crawl.logs.dialog.error.import", std::nullopt, {{"err", result.error()}});
  }
  Q_EMIT changed();
}

// Only raises the flag, which the backend reads through its cancel callback. The dialog keeps
// showing progress until finish() is called.
void Controller::cancel_import() {
  if (!state_.running) return;
  state_.running->cancel->store(true);
  Q_EMIT changed();
}

// ---- the dialog ----

Dialog::Dialog(Controller* controller, QWidget* parent)
    : QDialog(parent), controller_(controller), host_input_(new QLineEdit(this)), layout_(new QVBoxLayout(this)),
      timer_(new QTimer(this)) {
  setObjectName("logs-import-dialog");
  setModal(true);
  setFixedWidth(720);
  ui::follow_height_for_width(this);
  host_input_->setObjectName("logs-host");
  host_input_->setFixedWidth(220);
  connect(host_input_, &QLineEdit::textChanged, this,
          [this](const QString& t) { controller_->set_host_text(t.toStdString()); });
  // prepare() has emitted changed() before a new dialog is connected, hence the direct rebuild()
  // at the end of this constructor.
  connect(controller, &Controller::changed, this, &Dialog::rebuild);
  // About eight readings a second. rebuild() starts the timer for a run and stops it otherwise.
  timer_->setInterval(120);
  connect(timer_, &QTimer::timeout, this, &Dialog::update_progress);
  rebuild();
}

void Dialog::update_progress() {
  const auto& s = controller_->state();
  // bar_ exists only while the progress view is built.
  if (!s.running || !bar_) return;
  const auto [fraction, file] = s.running->progress->read();
  const double percent = std::clamp(static_cast<double>(fraction) * 100.0, 0.0, 100.0);
  // The bar cuts the fraction off and the line below rounds it: 0.666 sets the bar to 66 and reads
  // 67 percent.
  bar_->setValue(static_cast<int>(percent));
  progress_line_->setText(QString::fromStdString(i18n::translate_key(
      "crawl.logs.dialog.progress", std::nullopt,
      {{"file", file}, {"percent", std::to_string(static_cast<int>(std::lround(percent)))}})));
}

void Dialog::rebuild() {
  const State& s = controller_->state();
  // In the language of the moment: the dialog is kept from one opening to the next.
  setWindowTitle(tr_key("crawl.logs.dialog.title"));
  host_input_->setPlaceholderText(tr_key("crawl.logs.dialog.host_placeholder"));
  // Set only on a difference, because setText() would move the cursor to the end. After prepare()
  // this empties the field.
  if (host_input_->text().toStdString() != s.host_text) host_input_->setText(qs(s.host_text));
  // The host field outlives the rebuilds. It must leave the old body before that is deleted, or it
  // would be deleted along with it.
  host_input_->setParent(this);
  host_input_->hide();
  delete body_;
  delete footer_;
  // Both were children of the deleted body; null tells update_progress() that there is no bar to
  // write to.
  bar_ = nullptr;
  progress_line_ = nullptr;
  body_ = new QWidget(this);
  auto* col = new QVBoxLayout(body_);
  col->setSpacing(4);
  const auto colours = ui::theme_colours(palette());
  col->addWidget(text(tr_key("crawl.logs.dialog.guide"), 0.75, body_, colours.muted_foreground));
  col->addWidget(text(tr_key("crawl.logs.dialog.ua_note"), 0.75, body_, colours.muted_foreground));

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

  // One of four views is built, and the order of the tests decides: a run is shown even if no
  // crawl is open, and a missing crawl hides both summary and form.
  if (!s.crawl_open && !s.running) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* icon = new QLabel(body_);
    icon->setObjectName("logs-needs-crawl-icon");
    icon->setPixmap(ui::lucide_icon("circle-alert", colours.warning, 16).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text(tr_key("crawl.import.needs_crawl"), 0.875, body_), 1);
    col->addLayout(row);
    add_button("logs-import-close", "crawl.logs.dialog.close", [this] { accept(); });
  } else if (s.running) {
    bar_ = new QProgressBar(body_);
    bar_->setObjectName("logs-import-progress");
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    progress_line_ = text(QString(), 0.875, body_, colours.muted_foreground);
    progress_line_->setObjectName("logs-import-progress-line");
    col->addWidget(bar_);
    col->addWidget(progress_line_);
    // Fills the still empty line now instead of at the first tick, 120 ms later.
    update_progress();
    add_button("logs-import-cancel", "app.cancel", [this] { controller_->cancel_import(); });
  } else if (s.summary) {
    const auto& o = *s.summary;
    col->addWidget(text(tr_key("crawl.logs.dialog.summary.title"), 0.875, body_, std::nullopt, QFont::DemiBold));
    col->addWidget(value_row("crawl.logs.dialog.summary.files", files_text(o.files), body_));
    if (!o.formats.empty()) {
      auto* lines = new QWidget;
      lines->setObjectName("logs-summary-formats");
      auto* v = new QVBoxLayout(lines);
      v->setContentsMargins(0, 0, 0, 0);
      v->setSpacing(2);
      for (const auto& [file, format] : o.formats) v->addWidget(ui::log_file_format_line(qs(file), qs(format), lines));
      col->addWidget(labelled_row(tr_key("crawl.logs.dialog.summary.formats"),
                                  ui::scroll_column(lines, "logs-summary-format-lines", body_), 250, body_));
    }
    const std::pair<std::string_view, std::uint64_t> counts[] = {
        {"crawl.logs.dialog.summary.lines", o.lines_read},
        {"crawl.logs.dialog.summary.parsed", o.lines_parsed},
        {"crawl.logs.dialog.summary.unreadable", o.lines_unreadable},
        {"crawl.logs.dialog.summary.bot", o.bot_lines},
        {"crawl.logs.dialog.summary.other_host", o.other_host_lines}};
    for (const auto& [key, n] : counts) col->addWidget(value_row(key, i18n::format_count(n), body_));
    col->addWidget(value_row("crawl.logs.dialog.summary.window", log_window_text(o), body_));
    col->addWidget(value_row("crawl.logs.dialog.summary.host", o.host, body_));
    col->addWidget(value_row("crawl.logs.dialog.summary.written", written_text(o), body_));
    if (o.urls_capped)
      col->addWidget(text(tr_key("crawl.logs.dialog.summary.capped"), 0.75, body_, colours.warning));
    // The heading is a row with an empty value; the findings follow it as rows of their own, and
    // without findings neither appears.
    if (!o.readings.empty()) {
      col->addWidget(value_row("crawl.logs.dialog.summary.readings", "", body_));
      for (const auto& [label, n] : finding_labels(o.readings))
        col->addWidget(labelled_row(qs(label), text(qs(i18n::format_count(n)), 0.875, nullptr), 250, body_));
    }
    col->addWidget(text(tr_key("crawl.logs.dialog.replaces"), 0.75, body_, colours.muted_foreground));
    add_button("logs-import-close", "crawl.logs.dialog.close", [this] { accept(); });
  } else {
    auto* choose_row = new QHBoxLayout;
    auto* choose = new QPushButton(ui::lucide_icon("folder-open", colours.foreground, 16),
                                   tr_key(s.paths.empty() ? "crawl.logs.dialog.choose" : "crawl.logs.dialog.change"),
                                   body_);
    choose->setObjectName("logs-choose");
    connect(choose, &QPushButton::clicked, this, [this] { controller_->choose_paths(this); });
    choose_row->addWidget(choose);
    choose_row->addWidget(text(tr_key("crawl.logs.dialog.files"), 0.75, body_, colours.muted_foreground), 1);
    col->addLayout(choose_row);
    if (s.paths.empty())
      col->addWidget(text(tr_key("crawl.logs.dialog.no_files"), 0.875, body_));
    if (!s.paths.empty()) {
      auto* files = new QWidget;
      auto* v = new QVBoxLayout(files);
      v->setContentsMargins(0, 0, 0, 0);
      v->setSpacing(4);
      for (const auto& p : s.paths) v->addWidget(ui::log_file_line(qs(p), files));
      col->addWidget(ui::scroll_column(files, "logs-files", body_));
    }

    host_input_->setParent(nullptr);
    col->addWidget(labelled_row(tr_key("crawl.logs.dialog.host"), host_input_, 150, body_, true));
    // Needed after the hide() above: a widget hidden explicitly doesn't reappear with its parent.
    host_input_->show();
    col->addWidget(text(s.default_host ? QString::fromStdString(i18n::translate_key(
                                             "crawl.logs.dialog.host_hint", std::nullopt, {{"host", *s.default_host}}))
                                       : tr_key("crawl.logs.dialog.host_hint_none"),
                        0.75, body_, colours.muted_foreground));
    QStringList formats;
    for (std::uint8_t f = 0; f < 3; ++f) formats << tr_key(format_key(f));
    auto* format = new ui::ChoiceButton("logs-format", std::optional<std::size_t>(s.format), formats[0], formats);
    format->choice_menu()->setMinimumWidth(240);
    connect(format, &ui::ChoiceButton::chosen, this,
            [this](std::size_t f) { controller_->set_format(static_cast<std::uint8_t>(f)); });
    col->addWidget(labelled_row(tr_key("crawl.logs.dialog.format"), format, 150, body_, true));
    col->addWidget(text(tr_key("crawl.logs.dialog.format_hint"), 0.75, body_, colours.muted_foreground));
    if (s.current_import) {
      // The number goes in twice, as the count that selects the plural form and as the text put
      // into it.
      const auto files = s.current_import->files.size();
      col->addWidget(text(QString::fromStdString(i18n::translate_with_args(
                              "crawl.logs.dialog.current", files,
                              {{"files", std::to_string(files)}, {"window", log_window_text(*s.current_import)}})),
                          0.75, body_, colours.muted_foreground));
    }
    col->addWidget(text(tr_key("crawl.logs.dialog.replaces"), 0.75, body_, colours.muted_foreground));
    // A failed or cancelled run has no summary, so the dialog comes back to this form with paths,
    // host and format kept for another try.
    if (s.error) {
      auto* e = text(qs(*s.error), 0.75, body_, colours.danger);
      e->setObjectName("logs-import-error");
      col->addWidget(e);
    }
    add_button("logs-import-dismiss", "app.cancel", [this] { reject(); });
    auto* run = add_button("logs-import-run", "crawl.logs.dialog.submit", [this] { controller_->start_import(); });
    // Nothing to read yet: choosing a file or a folder above enables it.
    run->setEnabled(!s.paths.empty());
    // Return in the host field then starts the import, provided the button is enabled.
    run->setDefault(true);
  }
  layout_->addWidget(body_);
  layout_->addWidget(footer_);
  if (s.running)
    timer_->start();
  else
    timer_->stop();
}

}  // namespace brinvalk::desktop::screens::crawl::logs_import
