/*
 * Shows the download form on the left and the job list on the right. Typed texts live in the input
 * widgets, switch values in options_, and units and the no-limit flag in members beside them; an
 * edit schedules update_derived, which reads them together and redraws summary, warnings, badges
 * and preset cards. Starting a download validates the same state and hands it to the backend in
 * the background. Job cards are patched in place while only their progress moves and are rebuilt
 * otherwise. A theme or language change rebuilds the whole widget tree, so the typed texts must
 * first be saved in pending_.
 */
#include "screens/download/download_screen.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "app/background.hpp"
#include "app/dialogs/confirmations.hpp"
#include "app/brinvalk_app.hpp"
#include "app/shot_script.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/download/option_widgets.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/choice_button.hpp"
#include "ui/elided_label.hpp"
#include "ui/flow_layout.hpp"
#include "ui/icons.hpp"
#include "ui/kept_focus.hpp"
#include "ui/literal_text.hpp"
#include "ui/list_rows.hpp"
#include "ui/screen_header.hpp"
#include "ui/setting_rows.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/theme_roles.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::download {
namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }
// A view need not end in a zero byte, so the length is passed along instead of being searched for.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), int(s.size())); }
// The colour is read from the current theme at the moment of the call and then baked into icons
// and style sheets, which is why a theme change has to build the widgets again.
QColor role(const char* name) { return ui::current_theme().role(name); }

// The 27 on/off options; three read as the opposite of their field.
struct SwitchSpec {
  // Does three jobs: it finds the entry in switch_spec, finds the texts in option_text, and names
  // the row's widgets.
  std::string_view id;
  // A pointer to member, so that one handler and one loop serve all the switches: options_.*field
  // reads or writes the right flag.
  bool MirrorOptions::*field;
  // True when the switch is worded positively while the field says "no": switch on then means
  // field false.
  bool inverted = false;
};
// The entries have static storage, and the toggle handlers made in switch_row keep references to
// them. The order here does not matter on screen, since build_group decides where each row goes.
constexpr SwitchSpec kSwitches[] = {
    {"RECURSIVE", &MirrorOptions::recursive},
    {"MIRROR", &MirrorOptions::mirror},
    {"PAGE_REQUISITES", &MirrorOptions::page_requisites},
    {"USE_SITEMAPS", &MirrorOptions::use_sitemaps},
    {"RELATIVE_ONLY", &MirrorOptions::relative_only},
    {"NO_PARENT", &MirrorOptions::no_parent},
    {"SPAN_HOSTS", &MirrorOptions::span_hosts},
    {"IGNORE_CASE", &MirrorOptions::ignore_case},
    {"CONVERT_LINKS", &MirrorOptions::convert_links},
    {"BACKUP_CONVERTED", &MirrorOptions::backup_converted},
    {"ADJUST_EXTENSION", &MirrorOptions::adjust_extension},
    {"NO_HOST_DIRECTORIES", &MirrorOptions::no_host_directories, true},
    {"NO_DIRECTORIES", &MirrorOptions::no_directories, true},
    {"SAVE_HEADERS", &MirrorOptions::save_headers},
    {"CONTENT_ON_ERROR", &MirrorOptions::content_on_error},
    {"RANDOM_WAIT", &MirrorOptions::random_wait},
    {"ROBOTS", &MirrorOptions::robots},
    {"FOLLOW_REDIRECTS", &MirrorOptions::follow_redirects},
    {"NO_COOKIES", &MirrorOptions::no_cookies, true},
    {"NO_PROXY", &MirrorOptions::no_proxy},
    {"NO_CHECK_CERTIFICATE", &MirrorOptions::no_check_certificate},
    {"TIMESTAMPING", &MirrorOptions::timestamping},
    {"USE_SERVER_TIMESTAMPS", &MirrorOptions::use_server_timestamps},
    {"CONTINUE_DOWNLOAD", &MirrorOptions::continue_download},
    {"NO_CLOBBER", &MirrorOptions::no_clobber},
    {"IGNORE_STATE", &MirrorOptions::ignore_state},
    {"USE_RENDERER", &MirrorOptions::use_renderer},
};

// Looks an entry up by id and returns a reference into the static table, so it may be kept. An
// unknown id yields the first entry, RECURSIVE, and not an error: a mistyped id would give a
// switch that changes recursion.
const SwitchSpec& switch_spec(std::string_view id) {
  for (const auto& s : kSwitches)
    if (s.id == id) return s;
  return kSwitches[0];
}

// The position in this list is the numeric value of core::RestrictFileNames. The picker's index is
// cast to that enum and back, so the order must follow the enum's.
constexpr std::array<std::string_view, 7> kFileStyles{"auto",      "unix",      "windows", "nocontrol",
                                                      "ascii",     "lowercase", "uppercase"};
std::string file_style_key(std::size_t i, std::string_view part) {
  // An index past the end is held at 6: 9 with part "hint" gives
  // "download.file_style.uppercase.hint".
  return "download.file_style." + std::string(kFileStyles[std::min<std::size_t>(i, 6)]) + "." + std::string(part);
}

// Indexed by the value of DownloadPreset, so the order must follow that enum.
constexpr std::array<std::string_view, kPresetCount> kPresetIcons{"globe-check", "file-code", "image-down", "refresh-cw-off"};

// Text is always taken as plain text, so a site address or job message containing markup is shown
// literally. Zero pixels keeps the inherited font size. Callers that need a single line turn the
// wrapping off again.
QLabel* text_label(const QString& text, QWidget* parent, int pixels = 0, bool bold = false) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont f = l->font();
  if (pixels) f.setPixelSize(pixels);
  if (bold) f.setWeight(QFont::DemiBold);
  l->setFont(f);
  return l;
}

QColor state_colour(JobState s) {
  // There is no default branch, so a compiler that checks enum switches can point out a state
  // added later. Queued leaves the switch and takes the muted colour below.
  switch (s) {
    case JobState::Running: return role("primary.background");
    case JobState::Finished: return role("success.background");
    case JobState::Cancelled: return role("warning.background");
    case JobState::Failed: return role("danger.background");
    case JobState::Queued: break;
  }
  return role("muted.foreground");
}

// Null when the top-level window is not the app's own window class, so callers must test it.
app::BrinvalkApp* shell_of(QWidget* w) { return qobject_cast<app::BrinvalkApp*>(w->window()); }

}  // namespace

DownloadScreen::DownloadScreen(backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(app::ScreenId::Download, std::move(backend), parent) {
  setObjectName("screen-Download");
  derive_timer_.setSingleShot(true);
  // A single shot with interval zero fires once control is back in the event loop. Several changes
  // made within one handler therefore lead to one update_derived, after all of them are in place.
  derive_timer_.setInterval(0);
  connect(&derive_timer_, &QTimer::timeout, this, &DownloadScreen::update_derived);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The jobs are fetched before build, which draws its first cards from jobs_.
  jobs_ = this->backend()->download_rows();
  auto initial = core::default_mirror_options();
  // The folder is set first and the preset applied on top; the preset keeps the fields that are
  // not its own.
  initial.directory_prefix = default_download_folder();
  initial = apply_download_preset(initial, DownloadPreset::OfflineCopy);
  options_ = initial;
  // The inputs take their first text from pending_, so it and the no-limit flag must be filled
  // before build creates the widgets.
  pending_ = form_texts(initial);
  depth_unlimited_ = pending_.depth_unlimited;
  build();
}

// ---- The form's inputs ---------------------------------------------------------------

QWidget* DownloadScreen::make_input(FormInput input) {
  // Creates the widget for one input, fills it from pending_ and records it in inputs_, where
  // input_text and set_input_text find it. The widget has no parent yet: the row or layout that
  // receives it takes ownership, and the pointer in inputs_ is only borrowed.
  const auto& option = input_option(input);
  QWidget* w = nullptr;
  if (input_kind(input) == InputKind::Multi) {
    auto* e = new QPlainTextEdit();
    // Tab would otherwise type a tab character into a multi-line editor and trap keyboard users
    // there.
    ui::tab_moves_on(e);
    e->setPlaceholderText(qs(input_placeholder(input)));
    // The text goes in before the signal is connected, so filling a new form does not count as an
    // edit.
    e->setPlainText(qs(pending_[input]));
    connect(e, &QPlainTextEdit::textChanged, this, [this] { schedule_update(); });
    w = e;
  } else {
    auto* e = new QLineEdit();
    e->setPlaceholderText(qs(input_placeholder(input)));
    e->setText(qs(pending_[input]));
    // Masking changes only what is drawn; text() still returns the real characters to input_text.
    if (input_kind(input) == InputKind::Masked) e->setEchoMode(QLineEdit::Password);
    connect(e, &QLineEdit::textChanged, this, [this] { schedule_update(); });
    w = e;
  }
  w->setObjectName(QString("input-") + qs(option.id));
  w->setAccessibleName(qs(option.label()));
  inputs_[std::size_t(input)] = w;
  return w;
}

// Reads the live widget, whichever of the two editor classes it is. While an input has no widget,
// both casts give null and the saved text in pending_ answers instead.
std::string DownloadScreen::input_text(FormInput input) const {
  QWidget* w = inputs_[std::size_t(input)];
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText().toStdString();
  return pending_[input];
}

// Setting a text emits textChanged, so the summary follows as if the user had typed it, unless the
// caller blocks signals as load_form does. An input without a widget is left alone.
void DownloadScreen::set_input_text(FormInput input, const std::string& text) {
  QWidget* w = inputs_[std::size_t(input)];
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(qs(text));
  else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->setPlainText(qs(text));
}

// Takes a snapshot of the form as typed, without parsing numbers or judging the input. A
// half-typed or invalid number therefore survives a rebuild of the form unchanged.
FormTexts DownloadScreen::form() const {
  FormTexts t;
  for (std::size_t i = 0; i < kFormInputCount; ++i) t.text[i] = input_text(FormInput(i));
  t.limit_rate_unit = limit_rate_unit_;
  t.quota_unit = quota_unit_;
  t.max_file_size_unit = max_file_size_unit_;
  t.depth_unlimited = depth_unlimited_;
  return t;
}

// Replaces the whole form by the given options. All the stored state is written before the
// switches are synchronised, because sync_switches shows options_, the units and the no-limit flag
// and does not take them from the argument.
void DownloadScreen::load_form(const MirrorOptions& options) {
  const auto t = form_texts(options);
  for (std::size_t i = 0; i < kFormInputCount; ++i) {
    // The blocker lives for one turn of the loop. The inputs change silently, and the one
    // update_derived at the end answers for all of them.
    QSignalBlocker block(inputs_[i]);
    set_input_text(FormInput(i), t.text[i]);
  }
  limit_rate_unit_ = t.limit_rate_unit;
  quota_unit_ = t.quota_unit;
  max_file_size_unit_ = t.max_file_size_unit;
  depth_unlimited_ = t.depth_unlimited;
  options_ = options;
  sync_switches();
  update_derived();
}

// The switches, unit pickers and file-name style show `options_` and the units.
void DownloadScreen::sync_switches() {
  for (auto& [id, sw] : switches_) {
    const auto& spec = switch_spec(id);
    QSignalBlocker block(sw);
    // Comparing the field with "inverted" flips it where needed: no_cookies false with inverted
    // true shows the switch on, while recursive false with inverted false shows it off. The
    // blocker keeps this display step from running the toggle handler.
    sw->setChecked(options_.*spec.field != spec.inverted);
  }
  if (no_limit_switch_) {
    QSignalBlocker block(no_limit_switch_);
    no_limit_switch_->setChecked(depth_unlimited_);
  }
  // Must come after the loop above: it overrides the state just given to NO_HOST_DIRECTORIES when
  // the folder is flat.
  sync_dependents();
  // The slots are those handed out by size_row: 0 for the file size limit, 1 for the speed limit,
  // 2 for the quota.
  if (unit_pickers_[0]) unit_pickers_[0]->set_selected(max_file_size_unit_);
  if (unit_pickers_[1]) unit_pickers_[1]->set_selected(limit_rate_unit_);
  if (unit_pickers_[2]) unit_pickers_[2]->set_selected(quota_unit_);
  if (file_style_) {
    const auto style = std::size_t(options_.restrict_file_names);
    // The picker and the hint under it are set together, so the explanation belongs to the style
    // shown. The hint is created along with the picker, so the one test covers both.
    file_style_->set_selected(style);
    file_style_hint_->setText(tr_key(file_style_key(style, "hint")));
  }
}

// Controls whose meaning hangs on another one show what they do now.
void DownloadScreen::sync_dependents() {
  if (level_input_) {
    // The typed depth stays in the disabled input, so switching "no limit" off brings the old
    // number back.
    level_input_->setEnabled(!depth_unlimited_);
    // An empty depth means 5 only without mirror mode, which has no limit.
    const bool unlimited = depth_unlimited_ || options_.mirror;
    level_input_->setPlaceholderText(unlimited ? tr_key("download.screen.no_limit")
                                               : qs(input_placeholder(FormInput::Level)));
  }
  // A flat folder has no website folders either: that switch then has no effect.
  for (auto& [id, sw] : switches_) {
    if (id != "NO_HOST_DIRECTORIES") continue;
    const bool flat = options_.no_directories;
    // Without the blocker, showing the switch as off would run its toggle handler, which for this
    // inverted switch would store no_host_directories = true. As it is, the field keeps its value,
    // and the switch returns to it once no_directories is off again.
    QSignalBlocker block(sw);
    sw->setEnabled(!flat);
    sw->setChecked(!flat && !options_.no_host_directories);
    if (auto* row = sw->parentWidget()) row->setEnabled(!flat);
  }
}

// ---- Rows --------------------------------------------------------------------------------

QWidget* DownloadScreen::switch_row(std::string_view id, QWidget* parent) {
  // The outer widget exists to carry the tooltip and a findable name; the switch row inside it
  // shows label and hint. The switch is also entered in switches_, through which later
  // synchronisation reaches it.
  const auto& spec = switch_spec(id);
  const auto* option = option_text(id);
  auto* tip = new QWidget(parent);
  tip->setObjectName(QString("tip-") + qs(id));
  tip->setToolTip(ui::literal_tooltip(qs(option->tip())));
  auto* v = new QVBoxLayout(tip);
  v->setContentsMargins(0, 0, 0, 0);
  auto* row = new ui::SwitchRow(qs(id), qs(option->label()), qs(option->hint()), options_.*spec.field != spec.inverted,
                                tip);
  v->addWidget(row);
  ui::Switch* sw = row->switch_button();
  switches_.emplace_back(spec.id, sw);
  // Capturing the entry by reference is sound because it lies in the static table and outlives the
  // widget. For an inverted switch, turning it on stores false in the field.
  connect(sw, &QAbstractButton::toggled, this, [this, &spec](bool on) {
    options_.*spec.field = spec.inverted ? !on : on;
    // The renderer switch also decides whether the browser note is shown, so the note is refreshed
    // at once.
    if (spec.field == &MirrorOptions::use_renderer) request_chromium_status();
    // Runs after the field is written, since mirror changes the depth placeholder and
    // no_directories disables another switch.
    sync_dependents();
    schedule_update();
  });
  return tip;
}

QWidget* DownloadScreen::text_row(FormInput input, bool narrow, QWidget* parent) {
  QWidget* control = make_input(input);
  // A narrow input is wrapped in a box with a stretch behind it, so it keeps its fixed width at
  // the left instead of being spread over the row.
  if (narrow) {
    control->setFixedWidth(120);
    auto* box = new QWidget();
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(control);
    h->addStretch(1);
    control = box;
  }
  return option_row(input_option(input), control, parent);
}

// A number input with a unit picker beside it. The number stays text in the input and the unit is
// an index in a member; they are combined only when the form is read.
QWidget* DownloadScreen::size_row(FormInput input, bool rate, QWidget* parent) {
  auto* line = new QWidget();
  auto* h = new QHBoxLayout(line);
  h->setContentsMargins(0, 0, 0, 0);
  QWidget* edit = make_input(input);
  edit->setFixedWidth(96);
  h->addWidget(edit);
  QStringList labels;
  // The defaults suit MaxFileSize. LimitRate arrives with rate set and takes the rate units and
  // slot 1; Quota keeps the size units but switches to its own member and slot 2. Any other input
  // passed here without rate would share the file size's unit.
  std::size_t* unit = &max_file_size_unit_;
  std::size_t slot = 0;
  if (rate) {
    for (const auto& u : kRateUnits) labels << qs(u.label);
    unit = &limit_rate_unit_;
    slot = 1;
  } else {
    for (const auto& u : kSizeUnits) labels << qs(u.label);
    if (input == FormInput::Quota) unit = &quota_unit_, slot = 2;
  }
  auto* picker = new ui::ChoiceButton(qs(input_option(input).id), *unit, labels.front(), labels, line);
  unit_pickers_[slot] = picker;
  // The pointer refers to a member of this screen, so it stays valid across rebuilds. Choosing a
  // unit does not convert the typed number: 5 stays 5 and now counts in the new unit.
  connect(picker, &ui::ChoiceButton::chosen, this, [this, unit, picker](std::size_t i) {
    *unit = i;
    picker->set_selected(i);
    schedule_update();
  });
  h->addWidget(picker);
  h->addStretch(1);
  return option_row(input_option(input), line, parent);
}

QWidget* DownloadScreen::path_row(FormInput input, const char* button_id, bool folder, QWidget* parent) {
  auto* line = new QWidget();
  auto* h = new QHBoxLayout(line);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(make_input(input), 1);
  auto* button = new QPushButton(tr_key(folder ? "download.screen.browse" : "download.screen.choose"), line);
  button->setObjectName(button_id);
  // The same handler serves folders and files; the flag captured here decides which dialog opens.
  connect(button, &QPushButton::clicked, this, [this, input, folder] { browse(input, folder); });
  h->addWidget(button);
  return option_row(input_option(input), line, parent);
}

void DownloadScreen::browse(FormInput input, bool folder) {
  auto* shell = shell_of(this);
  // Without the app window there is no file picker, so the click has no effect.
  if (!shell) return;
  const auto prompt = i18n::translate_key("download.screen.choose");
  auto picked = folder ? shell->file_picker().choose_folder(shell, prompt) : shell->file_picker().open_file(shell, prompt);
  // No choice was made, so the input keeps its text.
  if (!picked) return;
  // The picker's path as it is: absolute, no "~"; invalid bytes replaced.
  set_input_text(input, core::lossy_utf8(*picked));
}

// ---- Layout ------------------------------------------------------------------------------

void DownloadScreen::build() {
  // Builds the entire widget tree from the screen's members, for the first time or again. The
  // lists and pointers into the old tree are emptied before that tree is deleted, so the null
  // tests elsewhere do not meet a dead widget.
  switches_.clear();
  warning_notes_.clear();
  inputs_.fill(nullptr);
  groups_.fill(nullptr);
  preset_cards_.fill(nullptr);
  unit_pickers_.fill(nullptr);
  no_limit_switch_ = nullptr;
  level_input_ = nullptr;
  file_style_ = nullptr;
  chromium_note_ = nullptr;
  // On the first run this is null and the delete does nothing. Later it destroys all the old
  // widgets with their connections, and Qt takes the destroyed widget out of the layout.
  delete content_;
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* left = new QWidget(content_);
  left->setObjectName("dl-left");
  left->setFixedWidth(620);
  left->setStyleSheet(QString("#dl-left { border-right: 1px solid %1; }").arg(role("border").name()));
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ui::ScreenHeader(tr_key("download.screen.title"), tr_key("download.screen.subtitle"),
                                         new QWidget(), left));
  build_form_column(column);
  row->addWidget(left);

  auto* right = new QWidget(content_);
  auto* jobs_column = new QVBoxLayout(right);
  jobs_column->setContentsMargins(0, 0, 0, 0);
  jobs_column->setSpacing(0);
  // Kept in a member because rebuild_job_cards shows, hides and enables it according to the job
  // list.
  delete_all_ = new QPushButton(ui::lucide_icon("trash", role("foreground"), 16),
                                tr_key("download.jobs.delete_all.button"));
  delete_all_->setObjectName("jobs-del-all");
  connect(delete_all_, &QPushButton::clicked, this, &DownloadScreen::confirm_delete_finished);
  jobs_column->addWidget(new ui::ScreenHeader(tr_key("download.screen.jobs_title"),
                                              tr_key("download.screen.jobs_subtitle"), delete_all_, right));
  auto* jobs_scroll = new QScrollArea(right);
  jobs_scroll->setObjectName("dl-jobs");
  ui::keep_accessible_name(jobs_scroll, "download.screen.jobs_title");
  jobs_scroll->setWidgetResizable(true);
  jobs_scroll->setFrameShape(QFrame::NoFrame);
  jobs_holder_ = new QWidget();
  jobs_layout_ = new QVBoxLayout(jobs_holder_);
  jobs_layout_->setContentsMargins(16, 16, 16, 16);
  jobs_layout_->setSpacing(12);
  jobs_scroll->setWidget(jobs_holder_);
  jobs_column->addWidget(jobs_scroll, 1);
  row->addWidget(right, 1);

  // These need the finished tree: the first sets switches, pickers and placeholders, the second
  // fills the job column, and the last writes the summary, badges and notes, which were created
  // empty or hidden.
  sync_switches();
  rebuild_job_cards();
  update_derived();
}

void DownloadScreen::build_form_column(QVBoxLayout* column) {
  form_scroll_ = new QScrollArea();
  form_scroll_->setObjectName("dl-form");
  ui::keep_accessible_name(form_scroll_, "download.screen.title");
  form_scroll_->setWidgetResizable(true);
  form_scroll_->setFrameShape(QFrame::NoFrame);
  form_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget();
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(16, 16, 16, 16);
  v->setSpacing(12);

  // Addresses and folder.
  QWidget* urls = make_input(FormInput::Urls);
  urls->setFixedHeight(78);
  v->addWidget(option_row(input_option(FormInput::Urls), urls, body));
  v->addWidget(path_row(FormInput::Directory, "browse-dir", true, body));

  // What to download: the preset cards.
  auto* what = new QHBoxLayout();
  auto* what_title = text_label(tr_key("download.screen.what_title"), body, 15, true);
  what_title->setWordWrap(false);
  what->addWidget(what_title);
  // Created once and afterwards only shown or hidden by update_derived, depending on whether the
  // form matches a preset.
  custom_badge_ = new ui::Badge(tr_key("download.screen.custom"), role("warning.background"), body);
  what->addWidget(custom_badge_);
  what->addStretch(1);
  v->addLayout(what);
  what_hint_ = text_label(QString(), body, 12);
  what_hint_->setStyleSheet(QString("color: %1;").arg(role("muted.foreground").name()));
  v->addWidget(what_hint_);
  auto* grid = new QGridLayout();
  grid->setSpacing(8);
  for (std::size_t i = 0; i < kPresetCount; ++i) {
    auto* card = new QPushButton(body);
    card->setObjectName(QString("preset-%1").arg(i));
    // A click flips the checked state by itself, before the handler runs. The handler ends in
    // update_derived, which sets the marks from the form's actual content, so clicking the card
    // that is already chosen leaves it checked.
    card->setCheckable(true);
    card->setMinimumHeight(86);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(12, 10, 12, 10);
    auto* icon = new QLabel(card);
    icon->setPixmap(ui::lucide_icon(kPresetIcons[i], role("primary.background"), 20).pixmap(20, 20));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    auto* title = text_label(qs(preset_title(DownloadPreset(i))), card, 13, true);
    auto* summary = text_label(qs(preset_summary(DownloadPreset(i))), card, 12);
    // The labels lie on top of the button and must let the mouse through, or clicks on the text
    // would not reach the card.
    for (auto* l : {title, summary}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Its texts are labels inside it: a screen reader hears them from the card.
    card->setAccessibleName(title->text());
    card->setAccessibleDescription(summary->text());
    texts->addWidget(title);
    texts->addWidget(summary);
    texts->addStretch(1);
    h->addLayout(texts, 1);
    connect(card, &QPushButton::clicked, this, [this, i] { apply_preset(DownloadPreset(i)); });
    preset_cards_[i] = card;
    // Two cards to a line: preset 3 goes to row 1, column 1.
    grid->addWidget(card, int(i / 2), int(i % 2));
  }
  v->addLayout(grid);

  // The option groups.
  v->addWidget(text_label(tr_key("download.screen.sections_title"), body, 15, true));
  auto* sections_hint = text_label(tr_key("download.screen.sections_hint"), body, 12);
  sections_hint->setStyleSheet(QString("color: %1;").arg(role("muted.foreground").name()));
  v->addWidget(sections_hint);
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    auto* card = new OptionGroupCard(g, body);
    card->set_texts(qs(kOptionGroups[g].title()), qs(kOptionGroups[g].summary()));
    build_group(g, card);
    // The open state comes from open_groups_, which outlives the widgets, so a rebuild leaves the
    // same groups open.
    card->set_open(open_groups_[g]);
    connect(card, &OptionGroupCard::header_clicked, this, &DownloadScreen::toggle_group);
    groups_[g] = card;
    v->addWidget(card);
  }
  v->addStretch(1);
  form_scroll_->setWidget(body);
  column->addWidget(form_scroll_, 1);

  // The summary panel under the form.
  auto* panel = new QWidget();
  panel->setObjectName("dl-summary");
  panel->setStyleSheet(QString("#dl-summary { border-top: 1px solid %1; }").arg(role("border").name()));
  auto* p = new QVBoxLayout(panel);
  p->setContentsMargins(16, 12, 16, 12);
  auto* box = new QFrame(panel);
  box->setObjectName("dl-glance-box");
  box->setStyleSheet(QString("#dl-glance-box { border: 1px solid %1; border-radius: 8px; }").arg(role("border").name()));
  auto* b = new QVBoxLayout(box);
  b->addWidget(text_label(tr_key("download.screen.glance_title"), box, 13, true));
  auto* glance_scroll = new QScrollArea(box);
  glance_scroll->setObjectName("dl-glance");
  ui::keep_accessible_name(glance_scroll, "download.screen.glance_title");
  glance_scroll->setWidgetResizable(true);
  glance_scroll->setFrameShape(QFrame::NoFrame);
  glance_scroll->setMaximumHeight(90);
  glance_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Has no parent at first; the scroll area adopts it in setWidget below. Wrapping text in an area
  // of limited height lets a long summary scroll instead of squeezing the form.
  glance_ = text_label(QString(), nullptr, 12);
  glance_->setObjectName("dl-glance-text");
  glance_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  glance_scroll->setWidget(glance_);
  b->addWidget(glance_scroll);
  glance_warnings_ = new QWidget(box);
  auto* gw = new QVBoxLayout(glance_warnings_);
  gw->setContentsMargins(0, 0, 0, 0);
  gw->setSpacing(2);
  b->addWidget(glance_warnings_);
  p->addWidget(box);
  auto* start = new QPushButton(ui::lucide_icon("download", role("foreground"), 16), tr_key("download.screen.start"),
                                panel);
  start->setObjectName("dl-start");
  start->setDefault(true);
  connect(start, &QPushButton::clicked, this, &DownloadScreen::start_clicked);
  auto* sl = new QHBoxLayout();
  sl->addStretch(1);
  sl->addWidget(start);
  p->addLayout(sl);
  column->addWidget(panel);
}

// Fills one group's body. The order of the add calls is the order on screen, and g is the index
// used for kOptionGroups, open_groups_ and the changed-options badges, so moving an option to
// another case also concerns the lookup that assigns it a group.
void DownloadScreen::build_group(std::size_t g, OptionGroupCard* card) {
  QWidget* body = card->body();
  auto* v = card->body_layout();
  auto add = [&](QWidget* w) { v->addWidget(w); };
  auto warning = [&](DownloadWarning w) {
    auto* note = notice_line(tr_key(download_warning_key(w)), true, body);
    // Only the part after the last point of the key is used: "download.warn.very_large" gives the
    // name "warn-very_large".
    note->setObjectName(QString("warn-") + qs(download_warning_key(w)).section('.', -1));
    // Starts hidden and is registered by its kind; update_derived shows it while that warning
    // applies.
    note->hide();
    warning_notes_.emplace_back(w, note);
    add(note);
  };
  using enum FormInput;
  switch (g) {
    case 0: {
      add(switch_row("RECURSIVE", body));
      auto* box = new QWidget();
      auto* h = new QHBoxLayout(box);
      h->setContentsMargins(0, 0, 0, 0);
      // The cast is unchecked and relies on Level not being a multi-line input, for which
      // make_input would return a different class.
      level_input_ = static_cast<QLineEdit*>(make_input(Level));
      level_input_->setFixedWidth(120);
      h->addWidget(level_input_);
      h->addStretch(1);
      add(option_row(*option_text("LEVEL"), box, body));
      auto* holder = new QWidget(body);
      holder->setObjectName("depth-unlimited");
      holder->setToolTip(ui::literal_tooltip(tr_key("download.screen.no_limit_tip")));
      auto* hv = new QVBoxLayout(holder);
      hv->setContentsMargins(0, 0, 0, 0);
      auto* sw = new ui::SwitchRow("depth-unlimited-switch", tr_key("download.screen.no_limit"),
                                   tr_key("download.screen.no_limit_hint"), depth_unlimited_, holder);
      no_limit_switch_ = sw->switch_button();
      // Unlike the other switches this one has no boolean field in options_: the flag travels with
      // the form texts and is turned into a depth when the form is read.
      connect(no_limit_switch_, &QAbstractButton::toggled, this, [this](bool on) {
        depth_unlimited_ = on;
        sync_dependents();
        schedule_update();
      });
      hv->addWidget(sw);
      add(holder);
      add(switch_row("MIRROR", body));
      add(switch_row("PAGE_REQUISITES", body));
      add(switch_row("USE_SITEMAPS", body));
      add(text_row(FollowTags, false, body));
      add(text_row(IgnoreTags, false, body));
      add(switch_row("RELATIVE_ONLY", body));
      break;
    }
    case 1:
      add(switch_row("NO_PARENT", body));
      add(switch_row("SPAN_HOSTS", body));
      add(text_row(Domains, false, body));
      add(text_row(ExcludeDomains, false, body));
      warning(DownloadWarning::VeryLarge);
      for (auto i : {IncludeDirectories, ExcludeDirectories, Accept, Reject, AcceptRegex, RejectRegex})
        add(text_row(i, false, body));
      add(switch_row("IGNORE_CASE", body));
      add(size_row(MaxFileSize, false, body));
      break;
    case 2: {
      add(switch_row("CONVERT_LINKS", body));
      add(switch_row("BACKUP_CONVERTED", body));
      add(switch_row("ADJUST_EXTENSION", body));
      auto* control = new QWidget();
      auto* cv = new QVBoxLayout(control);
      cv->setContentsMargins(0, 0, 0, 0);
      QStringList styles;
      for (std::size_t i = 0; i < kFileStyles.size(); ++i) styles << tr_key(file_style_key(i, "label"));
      const auto style = std::size_t(options_.restrict_file_names);
      file_style_ = new ui::ChoiceButton("RESTRICT_FILE_NAMES", style, styles.front(), styles, control);
      file_style_hint_ = ui::muted_line(tr_key(file_style_key(style, "hint")), control);
      connect(file_style_, &ui::ChoiceButton::chosen, this, [this](std::size_t i) {
        // The clamp keeps the cast within the seven known styles. sync_switches then moves the
        // picker to the new style and replaces the hint.
        options_.restrict_file_names = core::RestrictFileNames(std::min<std::size_t>(i, 6));
        sync_switches();
        schedule_update();
      });
      cv->addWidget(file_style_, 0, Qt::AlignLeft);
      cv->addWidget(file_style_hint_);
      add(option_row(*option_text("RESTRICT_FILE_NAMES"), control, body));
      add(switch_row("NO_HOST_DIRECTORIES", body));
      add(switch_row("NO_DIRECTORIES", body));
      add(text_row(CutDirs, true, body));
      add(text_row(DefaultPage, false, body));
      add(text_row(MaxNameLength, true, body));
      add(switch_row("SAVE_HEADERS", body));
      add(switch_row("CONTENT_ON_ERROR", body));
      break;
    }
    case 3:
      add(text_row(Wait, true, body));
      add(switch_row("RANDOM_WAIT", body));
      add(text_row(WaitRetry, true, body));
      add(size_row(LimitRate, true, body));
      add(text_row(Concurrency, true, body));
      warning(DownloadWarning::Hammering);
      add(text_row(Tries, true, body));
      add(text_row(Timeout, true, body));
      add(switch_row("ROBOTS", body));
      warning(DownloadWarning::RobotsOff);
      add(switch_row("FOLLOW_REDIRECTS", body));
      add(text_row(MaxRedirects, true, body));
      break;
    case 4: {
      add(text_row(UserAgent, false, body));
      QWidget* headers = make_input(Headers);
      headers->setFixedHeight(66);
      add(option_row(input_option(Headers), headers, body));
      add(text_row(Referer, false, body));
      add(path_row(LoadCookies, "browse-cookies", false, body));
      add(switch_row("NO_COOKIES", body));
      add(text_row(HttpUser, false, body));
      add(text_row(HttpPassword, false, body));
      add(notice_line(tr_key("download.warn.credentials"), false, body));
      add(text_row(Proxy, false, body));
      add(switch_row("NO_PROXY", body));
      add(switch_row("NO_CHECK_CERTIFICATE", body));
      warning(DownloadWarning::InsecureTls);
      break;
    }
    case 5:
      add(switch_row("TIMESTAMPING", body));
      add(switch_row("USE_SERVER_TIMESTAMPS", body));
      add(switch_row("CONTINUE_DOWNLOAD", body));
      add(switch_row("NO_CLOBBER", body));
      add(size_row(Quota, false, body));
      add(switch_row("IGNORE_STATE", body));
      break;
    // Group 6, the last one. Its number is also written out in update_derived, toggle_group and
    // request_chromium_status, so these must change together if the groups are reordered.
    default:
      add(switch_row("USE_RENDERER", body));
      // An empty container: request_chromium_status puts the notice in once the answer is there.
      // Its layout must exist by then, because the old notice is removed through it.
      chromium_note_ = new QWidget(body);
      chromium_note_->setObjectName("chromium-note");
      new QVBoxLayout(chromium_note_);
      chromium_note_->layout()->setContentsMargins(0, 0, 0, 0);
      add(chromium_note_);
      break;
  }
}

// ---- What follows the form -------------------------------------------------------------

void DownloadScreen::update_derived() {
  // A direct call makes a waiting timer run redundant, so it is cancelled.
  derive_timer_.stop();
  // Before the summary label exists there is nothing to update.
  if (!glance_) return;
  // The form is read once and everything below uses that one result, so summary, warnings, preset
  // marks and badges cannot contradict each other.
  const auto read = read_form();
  const auto& o = read.options;
  const auto warnings = download_warnings(o);
  const auto matched = form_matches_preset(o);
  const auto active = changed_download_options(o);

  glance_->setText(qs(i18n::join_sentences(download_glance_summary(o))));
  auto* gw = glance_warnings_->layout();
  // takeAt hands over the layout item but not its widget, so both are deleted. Taking index 0
  // until null empties the layout without shifting indices.
  while (auto* item = gw->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (auto w : warnings) gw->addWidget(ui::download_warning_row(static_cast<std::uint8_t>(w), glance_warnings_));
  for (auto& [w, note] : warning_notes_)
    note->setVisible(std::find(warnings.begin(), warnings.end(), w) != warnings.end());

  // Badge and hint tell the same thing: with no matching preset the badge appears and the hint
  // changes to the custom text.
  custom_badge_->setVisible(!matched);
  what_hint_->setText(tr_key(matched ? "download.screen.what_hint" : "download.screen.custom_hint"));
  for (std::size_t i = 0; i < kPresetCount; ++i) {
    QSignalBlocker block(preset_cards_[i]);
    // At most one card is checked, and none when the form matches no preset.
    preset_cards_[i]->setChecked(matched && std::size_t(*matched) == i);
  }
  // Counts the changed options per group; a name that belongs to no group is left out. Two changes
  // in one group give that card n = 2, and a count of zero clears its badge.
  std::array<std::uint64_t, kGroupCount> counts{};
  for (const auto& key : active)
    if (auto g = option_group_of(key)) ++counts[*g];
  for (std::size_t g = 0; g < kGroupCount; ++g)
    groups_[g]->set_badge(counts[g] == 0 ? QString()
                                         : qs(i18n::translate_key("download.screen.changed", std::nullopt,
                                                                  {{"n", i18n::format_count(counts[g])}})));
  if (open_groups_[6]) request_chromium_status();
}

void DownloadScreen::request_chromium_status() {
  // Called from several places and cheap to call: it asks the backend only while the note exists,
  // the renderer option is on and its group is open. In the other cases it at most hides the note.
  if (!chromium_note_) return;
  if (!options_.use_renderer || !open_groups_[6]) {
    chromium_note_->hide();
    return;
  }
  // Only one question runs at a time. Calls made meanwhile are dropped, which loses nothing, as
  // the pending answer is applied to the state the screen has when it arrives.
  if (chromium_asking_) return;
  chromium_asking_ = true;
  auto backend = this->backend();
  // The work captures the backend handle by value and touches no widget; everything on screen is
  // left to the second function, which receives the answer.
  app::run_in_background(
      this, [backend] { return std::holds_alternative<backend::chromium::Installed>(backend->chromium_status()); },
      [this](bool ready) {
        chromium_asking_ = false;
        chromium_ready_ = ready;
        // The member is read again here because a rebuild may have replaced the note while the
        // question ran.
        if (!chromium_note_) return;
        auto* l = chromium_note_->layout();
        while (auto* item = l->takeAt(0)) {
          delete item->widget();
          delete item;
        }
        l->addWidget(notice_line(tr_key(ready ? "download.warn.chromium_ready" : "download.warn.chromium_missing"),
                                 !ready, chromium_note_));
        // Looks at the option as it is now, not as it was when asked: it may have been switched
        // off in between.
        chromium_note_->setVisible(options_.use_renderer);
      });
}

// Starts from the form as currently filled in, so options outside the preset, such as typed
// addresses, are carried over. The preset's group is then opened both in the stored state and on
// the card, which must agree.
void DownloadScreen::apply_preset(DownloadPreset preset) {
  auto read = read_form();
  load_form(apply_download_preset(read.options, preset));
  const auto g = preset_group(preset);
  open_groups_[g] = true;
  groups_[g]->set_open(true);
}

void DownloadScreen::toggle_group(std::size_t index) {
  if (index >= kGroupCount) return;
  open_groups_[index] = !open_groups_[index];
  groups_[index]->set_open(open_groups_[index]);
  // Opening this group may need the browser's state asked for, and closing it hides the note; the
  // request handles both.
  if (index == 6) request_chromium_status();
}

void DownloadScreen::start_clicked() {
  // The result holds either an error or complete options. On an error the message is shown and
  // nothing reaches the backend, so the form can be corrected and sent again.
  auto checked = validate_start(form(), options_);
  if (auto* error = std::get_if<DownloadFormError>(&checked)) {
    ui::push_notification(window(), ui::NotificationKind::Error, qs(download_form_error_text(*error)));
    return;
  }
  auto backend = this->backend();
  // The checked options are moved into the task, so edits made while the download is being started
  // do not affect it.
  app::run_in_background(
      this, [backend, options = std::get<MirrorOptions>(std::move(checked))] { return backend->start_download(options); },
      [this](backend::Expected<std::string> started) {
        // The backend can still refuse options that passed the form's checks; its own message is
        // then shown as it is.
        if (!started) {
          ui::push_notification(window(), ui::NotificationKind::Error, qs(started.error()));
          return;
        }
        refresh_jobs();
      });
}

// ---- Jobs ------------------------------------------------------------------------------

void DownloadScreen::activated() { refresh_jobs(); }
void DownloadScreen::refresh() { refresh_jobs(); }

// Fetches the rows and does nothing when they show no change. Otherwise it first tries to update
// the existing cards and rebuilds the column only if that is refused.
void DownloadScreen::refresh_jobs() {
  auto fresh = backend()->download_rows();
  if (!job_list_changed(jobs_, fresh)) return;
  ++job_list_redraws_;
  // Must run before jobs_ is replaced, because it compares the new rows with the old ones still
  // stored there.
  const bool same_cards = update_job_cards_in_place(fresh);
  jobs_ = std::move(fresh);
  if (!same_cards) rebuild_job_cards();
}

bool DownloadScreen::update_job_cards_in_place(const std::vector<DownloadRow>& fresh) {
  // The cards can be reused only if old rows, new rows and card parts pair up one to one by
  // position.
  if (fresh.size() != jobs_.size() || card_parts_.size() != fresh.size()) return false;
  // These fields decide a card's title, badge, buttons and error text, which are fixed when it is
  // built. All rows are compared before any is written, so a refusal leaves no card half updated.
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const auto &a = jobs_[i], &b = fresh[i];
    if (a.id != b.id || a.status != b.status || a.index_page != b.index_page || a.error != b.error || a.site != b.site)
      return false;
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const auto& row = fresh[i];
    auto& parts = card_parts_[i];
    // The bar runs from 0 to 1000, a tenth of a percent per step: 42.5 percent becomes 425.
    // job_card sets the range and uses the same formula.
    static_cast<QProgressBar*>(parts.bar)->setValue(int(bar_percent(row.percent) * 10));
    parts.files->setText(
        qs(i18n::translate_with_args("download.job.files", row.files, {{"n", i18n::format_count(row.files)}})));
    parts.bytes->setText(qs(ui::format_bytes(row.bytes)));
    parts.percent->setText(qs(percent_text(row.percent)));
    parts.message->setText(qs(job_message(row)));
  }
  return true;
}

void DownloadScreen::rebuild_job_cards() {
  // Emptied first because job_card appends one entry per card; building in row order keeps
  // card_parts_[i] and jobs_[i] together.
  card_parts_.clear();
  // The focused widget is about to be deleted, so its name is noted and looked up again among the
  // new cards. Names contain the position, not the job: "job-open-0" is the first card's button,
  // whichever job that now is.
  const QString focused = ui::focused_name_in(jobs_holder_);
  while (auto* item = jobs_layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // With no jobs the button disappears; with jobs of which none has ended it stays visible but
  // disabled.
  delete_all_->setVisible(!jobs_.empty());
  delete_all_->setEnabled(ended_job_count(jobs_) > 0);
  if (jobs_.empty()) {
    jobs_layout_->addWidget(ui::empty_state(ui::lucide_icon("download", role("muted.foreground"), 32),
                                            tr_key("download.screen.empty_title"), tr_key("download.screen.empty_body"),
                                            jobs_holder_));
    return;
  }
  for (std::size_t i = 0; i < jobs_.size(); ++i) jobs_layout_->addWidget(job_card(jobs_[i], i, jobs_holder_));
  jobs_layout_->addStretch(1);
  ui::refocus_by_name(jobs_holder_, focused);
}

// Builds one card. Widget names use the position i, while the actions use the job's own id, so a
// click reaches the right job even if the list has moved since the card was drawn.
QWidget* DownloadScreen::job_card(const DownloadRow& row, std::size_t i, QWidget* parent) {
  const auto state = job_state(row);
  const auto id = QString::number(i);
  auto* card = new QFrame(parent);
  card->setObjectName("job-" + id);
  card->setStyleSheet(QString("#job-%1 { border: 1px solid %2; border-radius: 8px; }").arg(id, role("border").name()));
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(12, 12, 12, 12);
  auto* title = new QHBoxLayout();
  // An address does not wrap: cut, its whole text in the tooltip, so that a
  // narrow column still shows the state beside it.
  auto* title_label = new ui::ElidedLabel(qs(row.site), card);
  QFont title_font = title_label->font();
  title_font.setPixelSize(13);
  title_font.setWeight(QFont::DemiBold);
  title_label->setFont(title_font);
  // Ignored lets the label become narrower than its text, so a long address cannot widen the
  // column.
  title_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_label->setObjectName("job-title-" + id);
  title->addWidget(title_label, 1);
  auto* badge = new ui::Badge(tr_key(job_state_key(state)), state_colour(state), card);
  badge->setObjectName("job-state-" + id);
  title->addWidget(badge, 0, Qt::AlignTop);
  v->addLayout(title);
  auto* bar = new QProgressBar(card);
  bar->setObjectName("job-prog-" + id);
  bar->setRange(0, 1000);
  bar->setValue(int(bar_percent(row.percent) * 10));
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  v->addWidget(bar);
  auto* counts = new QHBoxLayout();
  const auto files = i18n::translate_with_args("download.job.files", row.files, {{"n", i18n::format_count(row.files)}});
  CardParts parts{bar, nullptr, nullptr, nullptr, nullptr};
  // Pointers to the fields of parts, filled by the loop below in this order. The order must match
  // the name and text pairs there, or later refreshes would write bytes where files belong.
  QLabel** slots[] = {&parts.files, &parts.bytes, &parts.percent};
  std::size_t slot = 0;
  for (const auto& [name, text] : {std::pair{"job-files-", files}, std::pair{"job-bytes-", ui::format_bytes(row.bytes)},
                                   std::pair{"job-percent-", percent_text(row.percent)}}) {
    auto* l = text_label(qs(text), card, 12);
    l->setWordWrap(false);  // moves on every refresh of a running job: no height-for-width relayout
    l->setObjectName(name + id);
    counts->addWidget(l);
    *slots[slot++] = l;
  }
  counts->addStretch(1);
  v->addLayout(counts);
  auto* message = text_label(qs(job_message(row)), card, 12);
  // The message is replaced on refreshes as well, so it stays on one line, and its length is not
  // allowed to set the column's width.
  message->setWordWrap(false);
  message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  message->setObjectName("job-message-" + id);
  message->setStyleSheet(QString("color: %1;").arg(role("muted.foreground").name()));
  v->addWidget(message);
  parts.message = message;
  // Stored by value; the pointers stay valid until rebuild_job_cards clears the list and deletes
  // the cards.
  card_parts_.push_back(parts);
  // Failure and error lines exist only when there is text for them, so an ordinary card has no
  // empty gap.
  if (const auto failures = job_failures_text(row)) {
    auto* failed = text_label(qs(*failures), card, 12);
    failed->setObjectName("job-failed-" + id);
    failed->setStyleSheet(QString("color: %1;").arg(role("danger.background").name()));
    v->addWidget(failed);
  }
  if (const auto error_text = job_error_text(row)) {
    auto* error = text_label(qs(*error_text), card, 12);
    error->setObjectName("job-error-" + id);
    error->setStyleSheet(QString("color: %1;").arg(role("danger.background").name()));
    v->addWidget(error);
  }
  // The buttons wrap in a narrow column; Delete keeps the line's right end.
  auto* actions = new ui::FlowLayout(nullptr, 6);
  // Copied because row refers to an element of jobs_, which refresh_jobs replaces while the button
  // can still be clicked.
  const auto job_id = row.id;
  auto backend = this->backend();
  if (state == JobState::Running) {
    auto* cancel = new QPushButton(tr_key("download.screen.cancel"), card);
    cancel->setObjectName("job-cancel-" + id);
    connect(cancel, &QPushButton::clicked, this, [this, backend, job_id] {
      // Cancelling runs in the background, and the list is read again afterwards, so the card
      // changes by what the backend then reports and not by assumption.
      app::run_in_background(this, [backend, job_id] { backend->cancel_download(job_id); }, [this] { refresh_jobs(); });
    });
    actions->addWidget(cancel);
  }
  auto* open = new QPushButton(ui::lucide_icon("folder-open", role("foreground"), 16), tr_key("download.screen.open_folder"),
                               card);
  open->setObjectName("job-open-" + id);
  // Worked out now and captured by value, for the same reason as the id.
  const auto folder = qs(expanded_folder(row.output));
  connect(open, &QPushButton::clicked, this, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
  actions->addWidget(open);
  // Only a finished download offers its offline page; the folder button above is there in every
  // state.
  if (state == JobState::Finished) {
    auto* offline = new QPushButton(ui::lucide_icon("globe", role("foreground"), 16),
                                    tr_key("download.screen.open_offline"), card);
    offline->setObjectName("job-browser-" + id);
    const auto page = qs(offline_path(row));
    connect(offline, &QPushButton::clicked, this, [page] { QDesktopServices::openUrl(QUrl::fromLocalFile(page)); });
    actions->addWidget(offline);
  }
  if (job_ended(row)) {
    auto* del = new QPushButton(ui::lucide_icon("trash", role("danger.background"), 16), tr_key("download.job.delete"),
                                card);
    del->setObjectName("job-del-" + id);
    del->setFixedHeight(32);
    del->setFlat(true);
    del->setStyleSheet(QString("color: %1;").arg(role("danger.background").name()));
    connect(del, &QPushButton::clicked, this, [this, backend, job_id] {
      app::run_in_background(this, [backend, job_id] { backend->delete_download(job_id); }, [this] { refresh_jobs(); });
    });
    actions->addWidget(del);
    actions->setAlignment(del, Qt::AlignRight);
  }
  v->addLayout(actions);
  return card;
}

void DownloadScreen::confirm_delete_finished() {
  // The count comes from the rows last fetched and is what the question shows. With nothing to
  // delete, no dialog is opened.
  const auto n = ended_job_count(jobs_);
  if (n == 0) return;
  app::dialogs::open_confirmation(window(), app::dialogs::Confirmation::DeleteDownloadHistory, {.n = n},
                                  [self = QPointer(this)] {
                                    if (self) self->clear_finished_jobs();
                                  });
}

void DownloadScreen::clear_finished_jobs() {
  auto backend = this->backend();
  // It writes the job list under the service's lock: never on the UI thread.
  app::run_in_background(this, [backend] { backend->clear_finished_downloads(); }, [this] { refresh_jobs(); });
}

// ---- Shell hooks -------------------------------------------------------------------------

void DownloadScreen::changeEvent(QEvent* event) {
  // Translated texts are fixed when the widgets are made, so a new language needs the form built
  // again. The event still goes on to the base class.
  if (event->type() == QEvent::LanguageChange) rebuild_when_shown();
  ScreenPage::changeEvent(event);
}

void DownloadScreen::restyle() { rebuild_when_shown(); }

// Building the form again takes about a tenth of a second: a theme or
// language switched on another screen would hold the window up for a screen
// nobody sees, so a hidden one waits until it is shown.
void DownloadScreen::rebuild_when_shown() {
  if (isVisible()) return rebuild_keeping_form();
  // Only the wish is remembered: several changes while hidden lead to a single rebuild.
  rebuild_on_show_ = true;
}

void DownloadScreen::showEvent(QShowEvent* event) {
  // Reads and clears the flag in one step, and rebuilds before the base class handles the event,
  // so the screen appears already renewed.
  if (std::exchange(rebuild_on_show_, false)) rebuild_keeping_form();
  ScreenPage::showEvent(event);
}

void DownloadScreen::rebuild_keeping_form() {
  if (!content_) return;
  // Must come before build, which deletes the inputs holding the typed texts and fills the new
  // ones from pending_. Switch values, units and open groups need no saving, since they live in
  // members that build leaves alone.
  pending_ = form();
  // The new scroll area starts at the top, so the old offset is noted here and put back after the
  // build.
  const int scroll = form_scroll_ ? form_scroll_->verticalScrollBar()->value() : 0;
  build();
  form_scroll_->verticalScrollBar()->setValue(scroll);
}

// Drives the screen from a script directive. A key other than "dl" is left to others by returning
// false; with "dl" the result is true even for an unknown directive, which merely refreshes the
// derived parts.
bool DownloadScreen::stage(std::string_view key, std::string_view value) {
  if (key != "dl") return false;
  const auto [name, arg] = app::download_directive(value);
  if (name == "url") {
    set_input_text(FormInput::Urls, std::string(arg));
  } else if (name == "open" || name == "close") {
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      open_groups_[g] = name == "open";
      groups_[g]->set_open(open_groups_[g]);
    }
  } else if (name == "tweak") {
    // Writes the fields directly instead of through the switches, so sync_switches has to bring
    // the display in line.
    options_.recursive = true;
    options_.span_hosts = true;
    options_.no_check_certificate = true;
    depth_unlimited_ = true;
    sync_switches();
  } else if (name == "scroll") {
    // The layout must be settled for the offset to reach that far down.
    QApplication::processEvents();
    // The scroll bar holds the value within its range, so an offset past the end stops at the
    // bottom.
    form_scroll_->verticalScrollBar()->setValue(int(app::download_scroll(arg)));
  } else if (name == "preset") {
    // A missing or too large number is ignored, which keeps the cast within the enum: with four
    // presets, 3 is the last one accepted.
    if (const auto preset = app::download_preset(arg); preset && *preset < kPresetCount)
      apply_preset(DownloadPreset(*preset));
  }
  update_derived();
  return true;
}

void install_download_screen() {
  // Registers the way to make this screen under its id; nothing is built until the factory is
  // called. The new screen is owned by the parent passed in, as usual in Qt.
  app::screen_factories()[std::size_t(app::ScreenId::Download)] = [](app::ScreenId, backend::BackendHandle b,
                                                                    QWidget* parent) -> app::ScreenPage* {
    return new DownloadScreen(std::move(b), parent);
  };
}

}  // namespace brinvalk::desktop::screens::download
