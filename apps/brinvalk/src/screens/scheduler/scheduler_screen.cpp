/*
 * Builds the scheduler screen and its new-schedule dialog, and passes the user's actions to the
 * backend. Rows are drawn from tasks_, the last list the backend gave; an action changes the
 * backend in a background job, reads the list again there, and the answer replaces tasks_ and
 * rebuilds the rows. The state of the background service is asked separately and changes only the
 * header. Texts, colours and icons are fixed when widgets are built, so a new theme or language
 * rebuilds the content, while the form lives outside it and keeps its input. Row widgets are
 * short-lived: handlers hold schedule ids, never pointers to rows.
 */
#include "screens/scheduler/scheduler_screen.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/background.hpp"
#include "app/dialogs/confirmations.hpp"
#include "app/brinvalk_app.hpp"
#include "app/service_link.hpp"
#include "app/tab_extras.hpp"
#include "i18n/translate.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/choice_button.hpp"
#include "ui/guide_link.hpp"
#include "ui/elided_label.hpp"
#include "ui/flow_layout.hpp"
#include "ui/icons.hpp"
#include "ui/kept_focus.hpp"
#include "ui/screen_header.hpp"
#include "ui/setting_rows.hpp"
#include "ui/theme_roles.hpp"
#include "ui/toast.hpp"
#include "ui/window_height.hpp"

namespace brinvalk::desktop::screens::scheduler {
namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }
QColor role(const char* name) { return ui::current_theme().role(name); }
// Null when the screen's window is not the app's own, so callers check the result before using it.
app::BrinvalkApp* shell_of(QWidget* w) { return qobject_cast<app::BrinvalkApp*>(w->window()); }


// The eliding form ignores its text's width, so a long address is cut instead of widening the row.
// Plain text keeps markup in a schedule's name or message from being rendered. An invalid colour,
// the default, sets no style sheet and leaves the label its inherited colour.
QLabel* line_label(const QString& text, QWidget* parent, int pixels, const QColor& colour = QColor(),
                   bool elide = false) {
  QLabel* l = elide ? new ui::ElidedLabel(text, parent) : new QLabel(text, parent);
  if (elide) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(pixels);
  l->setFont(f);
  if (colour.isValid()) l->setStyleSheet(QString("color: %1;").arg(colour.name()));
  return l;
}

// Takes a plain function pointer, which is why cadence_q, weekday_q and export_q exist as small
// wrappers returning QString.
QStringList labels(std::size_t n, QString (*label)(std::size_t)) {
  QStringList out;
  for (std::size_t i = 0; i < n; ++i) out << label(i);
  return out;
}
QString cadence_q(std::size_t i) { return qs(cadence_label(i)); }
QString weekday_q(std::size_t i) { return qs(weekday_label(i)); }
QString export_q(std::size_t i) { return qs(export_label(i)); }

// Appends the row to the list that retranslate walks by position, so the order of calls decides
// which label a row gets later.
ui::SettingRow* form_row(const QString& label, const std::optional<QString>& hint, QWidget* control,
                         std::vector<ui::SettingRow*>& rows, QWidget* parent) {
  auto* row = new ui::SettingRow(label, hint, control, parent);
  rows.push_back(row);
  return row;
}

// Named because each key is used twice, for the first text and again through hints_. They point at
// string literals, which last as long as the program.
constexpr std::string_view kWebhookHint = "scheduler.form.webhook_hint";
constexpr std::string_view kAfterCrawlHint = "scheduler.form.after_crawl.hint";

}  // namespace

// ---- The new-schedule form ------------------------------------------------------------

NewTaskForm::NewTaskForm(QWidget* parent)
    : QWidget(parent), name_(new QLineEdit(this)), url_(new QLineEdit(this)), webhook_(new QLineEdit(this)),
      time_(new QLineEdit("06:00", this)),
      cadence_button_(new ui::ChoiceButton("sc-cad", cadence_, QString(), labels(kCadenceCount, cadence_q), this)),
      weekday_button_(new ui::ChoiceButton("sc-day", weekday_, QString(), labels(kWeekdayCount, weekday_q), this)),
      export_button_(new ui::ChoiceButton("sc-exp", export_, QString(), labels(kExportCount, export_q), this)),
      error_label_(new QLabel(this)) {
  setObjectName("sc-form");
  name_->setObjectName("sc-name");
  url_->setObjectName("sc-url");
  webhook_->setObjectName("sc-webhook");
  time_->setObjectName("sc-time");
  url_->setPlaceholderText("https://www.example.com/");
  time_->setPlaceholderText("06:00");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  // The seven rows are made in the order of kLabels in retranslate; a row added or moved here
  // needs the same change there.
  v->addWidget(form_row(tr_key("scheduler.form.name"), std::nullopt, name_, rows_, this));
  v->addWidget(form_row(tr_key("scheduler.form.url"), std::nullopt, url_, rows_, this));
  auto* webhook_row = form_row(tr_key("scheduler.form.webhook"), tr_key(kWebhookHint), webhook_, rows_, this);
  // Hints are kept with their keys, as set_label in retranslate covers the labels only.
  hints_.emplace_back(webhook_row->description(), kWebhookHint);
  v->addWidget(webhook_row);
  v->addWidget(form_row(tr_key("scheduler.form.repeats"), std::nullopt, cadence_button_, rows_, this));
  // This row and the time row are kept as members because refresh_rows hides them when the cadence
  // has no use for them.
  weekday_row_ = form_row(tr_key("scheduler.form.on"), std::nullopt, weekday_button_, rows_, this);
  v->addWidget(weekday_row_);
  time_row_ = form_row(tr_key("scheduler.form.at"), std::nullopt, time_, rows_, this);
  v->addWidget(time_row_);
  auto* export_row =
      form_row(tr_key("scheduler.form.after_crawl.label"), tr_key(kAfterCrawlHint), export_button_, rows_, this);
  hints_.emplace_back(export_row->description(), kAfterCrawlHint);
  v->addWidget(export_row);
  error_label_->setObjectName("sc-form-error");
  // Errors can be the service's own text, so they are shown as plain text, wrapped to the form's
  // width.
  error_label_->setTextFormat(Qt::PlainText);
  error_label_->setWordWrap(true);
  error_label_->setStyleSheet(QString("color: %1;").arg(role("danger.background").name()));
  v->addWidget(error_label_);
  connect(cadence_button_, &ui::ChoiceButton::chosen, this, &NewTaskForm::choose_cadence);
  connect(weekday_button_, &ui::ChoiceButton::chosen, this, &NewTaskForm::choose_weekday);
  connect(export_button_, &ui::ChoiceButton::chosen, this, &NewTaskForm::choose_export);
  // Fills in the name and webhook placeholders, which are not set above. The rows must exist by
  // now, since this also sets their labels and visibility.
  retranslate();
  refresh_rows();
}

// Copies the fields as typed; trimming and checks belong to new_schedule_request. A hidden weekday
// or time is copied too, and the cadence decides there whether it counts.
NewTaskInput NewTaskForm::input() const {
  NewTaskInput in;
  in.name = name_->text().toStdString();
  in.url = url_->text().toStdString();
  in.webhook = webhook_->text().toStdString();
  in.time = time_->text().toStdString();
  in.cadence = cadence_;
  in.weekday = weekday_;
  in.export_choice = export_;
  return in;
}

// Clears only what differs from one schedule to the next. The webhook, time, cadence, weekday and
// export choice stay as last set, so a second schedule can be added quickly.
void NewTaskForm::reset_for_dialog() {
  name_->clear();
  url_->clear();
  set_error(std::nullopt);
}

// Hides the label when there is no error, so an empty line takes no room in the form.
void NewTaskForm::set_error(std::optional<QString> error) {
  error_ = std::move(error);
  error_label_->setText(error_.value_or(QString()));
  error_label_->setVisible(error_.has_value());
}

// The choice is clamped before it is stored, so the index kept here is in range for the labels and
// for the request. refresh_rows then shows the rows this cadence needs.
void NewTaskForm::choose_cadence(std::size_t i) {
  cadence_ = std::min(i, kCadenceCount - 1);
  refresh_rows();
}
void NewTaskForm::choose_weekday(std::size_t i) {
  weekday_ = std::min(i, kWeekdayCount - 1);
  refresh_rows();
}
void NewTaskForm::choose_export(std::size_t i) {
  export_ = std::min(i, kExportCount - 1);
  refresh_rows();
}

// Brings the widgets in line with the stored choices. Daily (2) shows the time, weekly (3) shows
// weekday and time, and the other cadences show neither.
void NewTaskForm::refresh_rows() {
  cadence_button_->set_selected(cadence_);
  weekday_button_->set_selected(weekday_);
  export_button_->set_selected(export_);
  weekday_row_->setVisible(cadence_uses_weekday(cadence_));
  time_row_->setVisible(cadence_uses_time(cadence_));
}

void NewTaskForm::retranslate() {
  name_->setPlaceholderText(tr_key("scheduler.form.name_placeholder"));
  webhook_->setPlaceholderText(tr_key("scheduler.form.webhook_placeholder"));
  cadence_button_->set_entries(labels(kCadenceCount, cadence_q));
  weekday_button_->set_entries(labels(kWeekdayCount, weekday_q));
  export_button_->set_entries(labels(kExportCount, export_q));
  // Same order as the form_row calls in the constructor, because the labels are matched to rows_
  // by index.
  constexpr std::array<std::string_view, 7> kLabels{"scheduler.form.name",    "scheduler.form.url",
                                                    "scheduler.form.webhook", "scheduler.form.repeats",
                                                    "scheduler.form.on",      "scheduler.form.at",
                                                    "scheduler.form.after_crawl.label"};
  for (std::size_t i = 0; i < rows_.size() && i < kLabels.size(); ++i) rows_[i]->set_label(tr_key(kLabels[i]));
  for (const auto& [hint, key] : hints_) hint->setText(tr_key(key));
  // The buttons have new entries by now, so the stored choices are set on them again.
  refresh_rows();
}

// The typed fields and choices stay through a language change; only the texts around them are
// replaced.
void NewTaskForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    set_error(std::nullopt);  // stored translated: a new language drops it
  }
  QWidget::changeEvent(event);
}

// ---- The screen ------------------------------------------------------------------------

SchedulerScreen::SchedulerScreen(backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(app::ScreenId::Scheduler, std::move(backend), parent), form_(new NewTaskForm(this)) {
  setObjectName("screen-Scheduler");
  // The form starts as a hidden child of the screen and moves into the dialog when that is first
  // opened.
  form_->hide();
  // build() adds the content through layout(), so the layout has to be installed first.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The backend's held list, read before any list call can be under way:
  // the first frame shows the schedules, not the empty state.
  tasks_ = this->backend()->schedules();
  // Comes before spawn_reload, whose answer writes to the header that build() makes.
  build();
  spawn_reload();
}

// Replaces the whole content. Deleting content_ also deletes its children, so header_,
// rows_holder_ and rows_layout_ are stale until they are set again below. The form is not under
// content_, which is why typed input outlives a rebuild.
void SchedulerScreen::build() {
  delete content_;
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  auto* v = new QVBoxLayout(content_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* add = new QPushButton(ui::lucide_icon("plus", role("foreground"), 16), tr_key("scheduler.new.button"));
  add->setObjectName("sc-new");
  connect(add, &QPushButton::clicked, this, &SchedulerScreen::open_new_task_dialog);
  QWidget* link = nullptr;
  // Outside the app's window a link that does nothing takes the place of the real one, so the
  // header has the same parts in both cases. Its text stays empty until apply_header.
  if (auto* shell = shell_of(this)) link = app::background_service_link(QString(), *shell);
  else link = new ui::GuideLink("sc-bg-link", QString(), std::function<void()>([] {}));
  header_ = ui::ScreenHeader::with_extra(tr_key("scheduler.title"), QString(), link, add, content_);
  v->addWidget(header_);
  auto* scroll = new QScrollArea(content_);
  scroll->setObjectName("tasks");
  ui::keep_accessible_name(scroll, "scheduler.title");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
  rows_holder_ = new QWidget();
  rows_layout_ = new QVBoxLayout(rows_holder_);
  rows_layout_->setContentsMargins(16, 16, 16, 16);
  rows_layout_->setSpacing(8);
  scroll->setWidget(rows_holder_);
  v->addWidget(scroll, 1);
  // The header was made with an empty subtitle and link, and this fills both from the last known
  // service state without asking again.
  apply_header();
  rebuild_rows();
}

void SchedulerScreen::apply_header() {
  // An unknown state reads as not installed, so the header offers the install text until a check
  // has said otherwise.
  const bool installed = background_installed_.value_or(false);
  header_->set_subtitle(tr_key(installed ? "scheduler.subtitle.background" : "scheduler.subtitle.app"));
  // The link is looked up by its object name; if none is found, only the subtitle changes.
  if (auto* link = header_->findChild<ui::GuideLink*>("sc-bg-link"))
    link->set_text(tr_key(installed ? "scheduler.background_link.settings" : "scheduler.background_link.install"));
}

// Throws the old rows away and makes new ones from tasks_. The old widgets are deleted at once, so
// this must not be called from inside a row's own signal handler.
void SchedulerScreen::rebuild_rows() {
  ++row_builds_;
  // Read before the rows go. Names carry the row's index, so the focus returns to the same control
  // at the same position: "sc-run-2" stays the third row's button, whichever schedule is there
  // now.
  const QString focused = ui::focused_name_in(rows_holder_);
  // takeAt hands over the layout item but not its widget, so both are deleted. The stretch at the
  // end has no widget, and deleting null does nothing.
  while (auto* item = rows_layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (tasks_.empty()) {
    rows_layout_->addWidget(ui::empty_state(ui::lucide_icon("calendar-cog", role("muted.foreground"), 32),
                                            tr_key("scheduler.empty.title"), tr_key("scheduler.empty.body"),
                                            rows_holder_));
    return;
  }
  const auto rows = tasks_;  // the rows are built from a copy
  for (std::size_t i = 0; i < rows.size(); ++i) rows_layout_->addWidget(row_widget(rows[i], i, rows_holder_));
  // Takes up the spare height, so a few rows stay at the top instead of spreading out.
  rows_layout_->addStretch(1);
  ui::refocus_by_name(rows_holder_, focused);
}

// Builds one card. The index i goes only into object names, for styling and for finding the focus
// again; actions capture row.id by value, because the row belongs to a copy that is gone once
// rebuild_rows returns.
QWidget* SchedulerScreen::row_widget(const ScheduleRow& row, std::size_t i, QWidget* parent) {
  const auto n = QString::number(i);
  auto* card = new QFrame(parent);
  card->setObjectName("sc-row-" + n);
  // The selector names this card, so the border does not spread to the labels and buttons inside
  // it.
  card->setStyleSheet(QString("#sc-row-%1 { border: 1px solid %2; border-radius: 6px; }").arg(n, role("border").name()));
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(12, 8, 12, 8);
  h->setSpacing(12);
  const QColor secondary = role("muted.foreground");

  auto* info = new QWidget(card);
  auto* iv = new QVBoxLayout(info);
  iv->setContentsMargins(0, 0, 0, 0);
  iv->setSpacing(2);
  // The title's and the changes' pieces wrap, so a longer language does not
  // widen the card past the window; a name longer than the line is cut, its
  // whole text in the tooltip, and the row's buttons stay in view.
  auto* title = new ui::FlowLayout(nullptr, 6);
  auto* name = line_label(qs(row.name), info, 14, QColor(), true);
  // Undoes the Ignored width that line_label gives an eliding label: in the wrapping title the
  // name has to ask for its own width.
  name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QFont nf = name->font();
  nf.setWeight(QFont::DemiBold);
  name->setFont(nf);
  title->addWidget(name);
  title->addWidget(new ui::Badge(tr_key(row.kind == 0 ? "scheduler.kind.crawl" : "scheduler.kind.download"), secondary,
                                 info));
  iv->addLayout(title);
  iv->addWidget(line_label(qs(target_text(row)), info, 12, secondary, true));
  // Like the changes, the Compare button and the last run below, this line exists only when the
  // row has the data, so card heights differ.
  if (row.webhook)
    iv->addWidget(line_label(qs(i18n::translate_key("scheduler.row.webhook", std::nullopt, {{"url", *row.webhook}})),
                             info, 12, secondary, true));
  if (row.last_changes) {
    const auto texts = change_summary_texts(*row.last_changes);
    const QColor bad = role("danger.background"), good = role("success.background");
    auto* badge_row = new QHBoxLayout;
    badge_row->setSpacing(4);
    const QColor badge_colour = row.last_changes->regression ? bad : good;
    auto* icon = new QLabel(info);
    icon->setPixmap(ui::lucide_icon(row.last_changes->regression ? "triangle-alert" : "circle-check", badge_colour, 12)
                        .pixmap(12, 12));
    badge_row->addWidget(icon);
    badge_row->addWidget(new ui::Badge(qs(texts.badge), badge_colour, info));
    badge_row->addStretch(1);
    iv->addLayout(badge_row);
    // Each group wraps, so a longer language does not widen the card.
    auto add_group = [&](const std::vector<std::pair<std::string, QColor>>& lines) {
      // An empty group adds no layout, so it leaves no extra spacing in the column.
      if (lines.empty()) return;
      auto* group = new ui::FlowLayout(nullptr, 10);
      for (const auto& [text, colour] : lines) group->addWidget(line_label(qs(text), info, 12, colour));
      iv->addLayout(group);
    };
    // Turns the summary's tones into theme colours here, which keeps the logic code free of Qt.
    // Metrics are neutral, reasons are shown as bad, and counts follow their own tone.
    std::vector<std::pair<std::string, QColor>> metrics, counts, reasons;
    for (const auto& m : texts.metrics) metrics.emplace_back(m, secondary);
    for (const auto& c : texts.counts)
      counts.emplace_back(c.text, c.tone == ChangeLine::Tone::Bad    ? bad
                                  : c.tone == ChangeLine::Tone::Good ? good
                                                                     : role("info.background"));
    for (const auto& r : texts.reasons) reasons.emplace_back(r, bad);
    add_group(metrics);
    add_group(counts);
    add_group(reasons);
  }
  if (auto pair = compare_pair(row)) {
    auto* compare = new QPushButton(ui::lucide_icon("git-compare", role("foreground"), 14), tr_key("scheduler.row.compare"),
                                    info);
    compare->setObjectName("sc-cmp-" + n);
    compare->setToolTip(tr_key("scheduler.row.compare_tip"));
    // The pair is copied into the handler, so a click compares the two crawls this row was drawn
    // with.
    connect(compare, &QPushButton::clicked, this, [this, p = *pair] { compare_with_previous_run(p); });
    iv->addWidget(compare, 0, Qt::AlignLeft);
  }
  if (auto last = last_run_text(row)) {
    auto* l = line_label(qs(*last), info, 12, row.last_ok ? role("success.background") : role("danger.background"), true);
    l->setObjectName("sc-last-" + n);
    iv->addWidget(l);
  }
  // The stretch of 1 gives the info column the width that the fixed columns leave.
  h->addWidget(info, 1);

  const auto cadence = qs(when_text(row.timing));
  const auto next = qs(next_text(row.next_run));
  const auto exports = qs(exports_text(row));  // worked out in both layouts
  // The narrow layout stacks cadence and next run in one cell of 230 and leaves the exports out.
  // The wide one uses 180 + 250 + 170 plus two gaps of 12, 624 in all, so the narrow one gives 394
  // pixels back to the info column.
  if (narrow_) {
    auto* cell = new QWidget(card);
    cell->setObjectName("sc-when-" + n);
    cell->setFixedWidth(230);
    cell->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* cv = new QVBoxLayout(cell);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(line_label(cadence, cell, 13, QColor(), true));
    cv->addWidget(line_label(next, cell, 12, secondary, true));
    h->addWidget(cell);
  } else {
    auto* c1 = line_label(cadence, card, 13, QColor(), true);
    c1->setObjectName("sc-when-" + n);
    c1->setFixedWidth(180);
    c1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* c2 = line_label(next, card, 12, secondary, true);
    c2->setFixedWidth(250);
    c2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* c3 = line_label(exports, card, 12, secondary, true);
    c3->setObjectName("sc-exports-" + n);
    c3->setFixedWidth(170);
    c3->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    h->addWidget(c1);
    h->addWidget(c2);
    h->addWidget(c3);
  }
  // A fixed slot for either the spinner or the run button, so the controls beside it do not move
  // when a run starts or ends. While the schedule runs there is no button to start it again.
  auto* slot = new QWidget(card);
  slot->setFixedSize(32, 32);
  auto* sv = new QVBoxLayout(slot);
  sv->setContentsMargins(0, 0, 0, 0);
  if (row.running) {
    auto* spin = new app::Spinner(secondary, slot);
    spin->setObjectName("sc-spin-" + n);
    sv->addWidget(spin, 0, Qt::AlignCenter);
  } else {
    auto* run = new QToolButton(slot);
    run->setObjectName("sc-run-" + n);
    run->setIcon(ui::lucide_icon("play", role("foreground"), 16));
    run->setToolTip(tr_key("scheduler.row.run_now"));
    run->setAccessibleName(tr_key("scheduler.row.run_now"));
    connect(run, &QToolButton::clicked, this, [this, id = row.id] { run_now(id); });
    sv->addWidget(run, 0, Qt::AlignCenter);
  }
  h->addWidget(slot);
  auto* del = new QToolButton(card);
  del->setObjectName("sc-del-" + n);
  del->setIcon(ui::lucide_icon("trash", role("foreground"), 16));
  del->setToolTip(tr_key("scheduler.row.delete"));
  del->setAccessibleName(tr_key("scheduler.row.delete"));
  connect(del, &QToolButton::clicked, this, [this, id = row.id] { confirm_delete(id); });
  h->addWidget(del);
  auto* en = new ui::Switch("sc-en-" + n, qs(row.name), card);
  // Set before the signal is connected; the other way round, drawing an enabled row would send a
  // change to the backend.
  en->setChecked(row.enabled);
  connect(en, &QAbstractButton::toggled, this, [this, id = row.id](bool on) { set_enabled(id, on); });
  h->addWidget(en);
  return card;
}

// ---- Updates ---------------------------------------------------------------------------

void SchedulerScreen::replace_tasks(std::vector<ScheduleRow> tasks) {
  // Rebuilds even when the list is unchanged. After a change that the backend did not carry out,
  // this puts a flipped switch back to the state the backend holds.
  ++list_answers_;
  tasks_ = std::move(tasks);
  rebuild_rows();
}

// At most one refresh waits at a time; further calls are dropped until its answer comes, since
// that one reads the list anyway.
void SchedulerScreen::refresh_tasks() {
  if (refresh_waiting_) return;
  refresh_waiting_ = true;
  list_jobs_.run([backend = backend()] { return backend->schedules(); },
                 [this](std::vector<ScheduleRow> fresh) {
                   refresh_waiting_ = false;
                   // An equal list leaves the widgets alone, so repeated refreshes do not disturb
                   // the rows. The answer is counted here because replace_tasks, which counts the
                   // others, is not reached.
                   if (fresh == tasks_) {
                     ++list_answers_;
                     return;
                   }
                   replace_tasks(std::move(fresh));
                 });
}

// Runs a change and the read that follows it as one background job, so the list returned already
// includes the change. A change that returns nothing is reported to after as true, which is why
// such callers pass a lambda taking a bool.
template <class Change, class After>
void SchedulerScreen::change_then_reload(Change change, After after) {
  list_jobs_.run(
      [backend = backend(), change = std::move(change)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Change&, backend::Backend&>>) {
          change(*backend);
          return std::make_pair(true, backend->schedules());
        } else {
          auto outcome = change(*backend);
          return std::make_pair(std::move(outcome), backend->schedules());
        }
      },
      [this, after = std::move(after)](auto answer) mutable {
        // after comes last, so it finds the new rows in place. It runs for a failed change too and
        // has to look at the outcome itself.
        replace_tasks(std::move(answer.second));
        spawn_reload();
        after(std::move(answer.first));
      });
}

// Unlike refresh_tasks, this is not dropped while a refresh waits, and it also rebuilds the rows
// and asks for the service's state again.
void SchedulerScreen::activated() {
  // The read alone, in its turn among the list calls.
  change_then_reload([](backend::Backend&) {}, [](bool) {});
}

void SchedulerScreen::refresh() { refresh_tasks(); }

// Checks run side by side (each change asks one); an answer older than one
// shown is dropped, so an install seen by a later check stays shown.
void SchedulerScreen::spawn_reload() {
  auto backend = this->backend();
  // Taken before the check starts, so the numbers follow the order of asking, not of answering. If
  // checks 1 and 2 are asked and 2 answers first, the late answer of 1 is dropped.
  const auto asked = status_checks_.ask();
  app::run_in_background(
      this,
      [backend]() -> std::optional<bool> {
        auto status = backend->background_service_status();
        // A failed check gives no value, which is kept apart from false: it means unknown, not
        // uninstalled.
        if (!status) return std::nullopt;
        return status->installed;
      },
      // None is unknown: the check failed, and its text is dropped.
      [this, asked](std::optional<bool> installed) {
        // Counts answers as they come, including those dropped below, while status_redraws_ counts
        // only those that changed the header. Two answers with the same new state add 2 here and 1
        // there.
        ++status_answers_;
        if (!status_checks_.fresh(asked)) return;
        if (installed == background_installed_) return;
        background_installed_ = installed;
        ++status_redraws_;
        apply_header();
      });
}

void SchedulerScreen::resizeEvent(QResizeEvent* event) {
  ScreenPage::resizeEvent(event);
  // Measures the window, not the screen, as kNarrowBelow is a window width: 1099 is narrow, 1100
  // is not. Rows are rebuilt only when that limit is crossed, not on each step of a resize.
  const bool narrow = rows_narrow(window()->width());
  if (narrow != narrow_) {
    narrow_ = narrow;
    rebuild_rows();
  }
}

void SchedulerScreen::restyle() {
  // Colours and icons are fixed at build time, so a new theme needs new widgets. Before the first
  // build there is nothing to restyle.
  if (content_) build();
}

void SchedulerScreen::changeEvent(QEvent* event) {
  // Language events can reach the widget before it has content, hence the second test. The form is
  // told directly because it is not part of what build() replaces; sendEvent returns after
  // delivery, so an event on the stack is enough.
  if (event->type() == QEvent::LanguageChange && content_) {
    build();
    QEvent forward(QEvent::LanguageChange);
    QCoreApplication::sendEvent(form_, &forward);
  }
  ScreenPage::changeEvent(event);
}

// ---- The dialog ------------------------------------------------------------------------

bool SchedulerScreen::stage(std::string_view key, std::string_view value) {
  // The result says whether the key belongs to this screen, not whether something was done: "save"
  // without a dialog still gives true.
  if (key != "schedule") return false;
  if (value == "new") open_new_task_dialog();
  else if (value == "save" && dialog_) submit_new_task();
  return true;
}

void SchedulerScreen::open_new_task_dialog() {
  form_->reset_for_dialog();
  // The dialog is made on first use and kept. Adding the form to its layout makes the form the
  // dialog's child, and show() is needed because the constructor hid it explicitly.
  if (!dialog_) {
    dialog_ = new QDialog(this);
    dialog_->setObjectName("sc-dialog");
    dialog_->setFixedWidth(540);
    ui::follow_height_for_width(dialog_);
    auto* v = new QVBoxLayout(dialog_);
    v->addWidget(form_);
    form_->show();
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(dialog_);
    cancel->setObjectName("sc-cancel");
    save_ = new QPushButton(dialog_);
    save_->setObjectName("sc-save");
    save_->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog_, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &SchedulerScreen::submit_new_task);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    v->addLayout(buttons);
  }
  // Set at each opening rather than at creation, so a kept dialog takes up a language chosen since
  // it was last open.
  dialog_->setWindowTitle(tr_key("scheduler.new.title"));
  dialog_->findChild<QPushButton*>("sc-cancel")->setText(tr_key("scheduler.cancel"));
  save_->setText(tr_key("scheduler.new.confirm"));
  // The button may still be disabled from an earlier save whose answer has not come.
  save_->setEnabled(true);
  // open() returns at once; the dialog is closed later, by Cancel or by the answer to a save.
  dialog_->open();
}

void SchedulerScreen::submit_new_task() {
  auto request = new_schedule_request(form_->input());
  // A refusal from the form's checks ends here: nothing is sent, and the dialog stays open with
  // the input and the reason.
  if (auto* refusal = std::get_if<std::string>(&request)) {
    form_->set_error(qs(*refusal));
    return;
  }
  // Saving writes the schedule files under the settings lock: in the
  // background, with Save disabled until the answer.
  save_->setEnabled(false);
  change_then_reload(
      [r = std::get<backend::ScheduleRequest>(std::move(request))](backend::Backend& b) mutable {
        // The request is moved out of the lambda, which therefore has to be mutable and can be run
        // only once.
        return b.save_schedule(std::move(r));
      },
      [this](backend::Done saved) {
        save_->setEnabled(true);
        // On failure the dialog keeps the typed input and shows the service's text, so the user
        // can correct it and save again.
        if (!saved) {
          form_->set_error(qs(saved.error()));
          return;
        }
        form_->set_error(std::nullopt);
        // The dialog may already have been closed by Cancel while the save was under way; the
        // schedule is saved all the same, and the new list shows it.
        if (dialog_) dialog_->accept();
      });
}

// ---- Row actions -----------------------------------------------------------------------

void SchedulerScreen::run_now(const std::string& id) {
  // A refusal (already running) comes back as one of the backend's notices.
  change_then_reload([id](backend::Backend& b) { b.run_schedule_now(id); }, [](bool) {});
}

// The id is copied into the job, since the reference may not last until the job runs. The outcome
// is not looked at: the list read afterwards shows the state the backend kept.
void SchedulerScreen::set_enabled(const std::string& id, bool enabled) {
  change_then_reload([id, enabled](backend::Backend& b) { b.set_schedule_enabled(id, enabled); }, [](bool) {});
}

void SchedulerScreen::confirm_delete(const std::string& id) {
  // The dialog belongs to the window, so its answer can come after this screen is gone. The
  // QPointer is null by then, and the deletion is skipped.
  app::dialogs::open_confirmation(window(), app::dialogs::Confirmation::DeleteSchedule, {},
                                  [self = QPointer(this), id] {
                                    if (self) self->delete_confirmed(id);
                                  });
}

// Reached through the confirmation only. The row goes when the list read after the deletion
// replaces the old one.
void SchedulerScreen::delete_confirmed(const std::string& id) {
  change_then_reload([id](backend::Backend& b) { b.delete_schedule(id); }, [](bool) {});
}

void SchedulerScreen::compare_with_previous_run(std::pair<std::string, std::string> pair) {
  auto backend = this->backend();
  // Started outside list_jobs_, because storing a pair does not change the schedules and needs no
  // new list.
  app::run_in_background(
      this, [backend, pair] { return backend->set_compare_pair(pair.first, pair.second); },
      [this](backend::Done stored) {
        if (!stored) {
          ui::push_notification(window(), ui::NotificationKind::Error, qs(stored.error()));
          return;
        }
        // Follows only once the pair is stored, so the Compare screen is not opened on an earlier
        // one. Without the app's shell the pair is stored and the view stays.
        if (auto* shell = shell_of(this)) shell->dispatch(app::AppAction::GoCompare);
      });
}

// Registers how the screen is made; nothing is built until the factory is called, so this has to
// run before the app asks for the scheduler. The new screen is owned by the parent it is given.
void install_scheduler_screen() {
  app::screen_factories()[std::size_t(app::ScreenId::Scheduler)] = [](app::ScreenId, backend::BackendHandle b,
                                                                     QWidget* parent) -> app::ScreenPage* {
    return new SchedulerScreen(std::move(b), parent);
  };
}

}  // namespace brinvalk::desktop::screens::scheduler
