// Appearance, rendering, command line, data and storage, and the crawl
// defaults slot.
#include <QDesktopServices>
#include <QFileDialog>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QScrollArea>
#include <cstdlib>
#include <filesystem>

#include "brinvalk/core/replacing_file.hpp"
#include "app/background.hpp"
#include "brinvalk/core/text.hpp"
#include "app/file_picker.hpp"
#include "app/ui_language.hpp"
#include "app/theme.hpp"
#include "i18n/languages.hpp"
#include "labels/list_choices.hpp"
#include "screens/config/crawl_defaults.hpp"
#include "screens/settings/cli_reference.hpp"
#include "screens/settings/section_widgets.hpp"
#include "screens/settings/settings_screen.hpp"
#include "ui/accessible_names.hpp"
#include "ui/choice_button.hpp"
#include "ui/icons.hpp"
#include "ui/setting_rows.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::settings {
namespace {

using backend::ThemeMode;

// One choice in the theme picker. The id becomes the button's object name, the key supplies both
// its accessible name and its visible label, and the choice is what a click hands to set_theme.
struct ThemeButton {
  const char* id;
  const char* key;
  const char* icon;
  ThemeMode choice;
};
// The buttons appear in this order from left to right. build_appearance marks the entry whose
// choice equals settings_.theme as the current one.
constexpr ThemeButton kThemeButtons[] = {{"th-sys", "settings.theme.system", "monitor-check", ThemeMode::System},
                                         {"th-light", "settings.theme.light", "sun-dim", ThemeMode::Light},
                                         {"th-dark", "settings.theme.dark", "moon-star", ThemeMode::Dark},
                                         {"th-custom", "settings.theme.custom", "file-code", ThemeMode::Custom}};

// Icon, label and, on the current choice, a check after the label; the
// current choice is drawn checked (highlighted).
QPushButton* theme_option(const ThemeButton& t, bool current, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(t.id);
  b->setAccessibleName(tr_text(t.key));
  // In a dialog, Qt would otherwise let the Enter key press an auto-default button, and pressing
  // Enter in a text field could change the theme.
  b->setAutoDefault(false);
  b->setCheckable(true);
  b->setChecked(current);
  b->setFixedHeight(32);
  // The icon and texts are child labels in a layout rather than the button's own text and icon,
  // because a push button has no place for a second icon after its text.
  auto* l = new QHBoxLayout(b);
  l->setContentsMargins(10, 0, 10, 0);
  l->setSpacing(6);
  const auto& theme = ui::current_theme();
  // One colour serves the icon, the label and the check, so all three stay readable on whichever
  // background the style sheet below picks for this state.
  const auto colour = theme.role(current ? "accent.foreground" : "foreground");
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; }")
                       .arg(current ? theme.role("accent.background").name(QColor::HexArgb) : QStringLiteral("transparent"),
                            theme.role("border").name(QColor::HexArgb)));
  auto icon_label = [&](const char* name) {
    auto* icon = new QLabel(b);
    icon->setPixmap(ui::lucide_icon(name, colour, 16).pixmap(16, 16));
    // Mouse events pass through the label to the button beneath, so a click on the icon counts as
    // a click on the button.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
  };
  l->addWidget(icon_label(t.icon));
  auto* label = new QLabel(tr_text(t.key), b);
  label->setObjectName("theme-option-label");
  QFont f = label->font();
  f.setPixelSize(14);
  f.setWeight(QFont::Medium);
  label->setFont(f);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
  l->addWidget(label);
  if (current) {
    auto* check = icon_label("check");
    check->setObjectName("theme-option-check");
    l->addWidget(check);
  }
  // A push button sizes itself from its own text and icon, which are empty here, and takes no
  // account of the layout inside it. Without this minimum the labels would be squeezed.
  b->setMinimumWidth(l->sizeHint().width());
  return b;
}

// ASCII case only: std::tolower follows the process locale, and under a
// Turkish one "I" does not lower to "i".
bool same_code(std::string a, const std::string& b) {
  // Only the first argument has its underscores changed, on a copy, so the second must already use
  // hyphens. For example "pt_br" becomes "pt-br" here and then equals "pt-BR" without regard to
  // case.
  for (char& c : a)
    if (c == '_') c = '-';
  return core::iequals_ascii(a, b);
}

// The template goes to the temporary folder unless the user picks another.
std::string template_folder() {
  // The error_code overload reports a missing temporary folder through ec instead of throwing, and
  // the fallback below then applies.
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : dir.string();
}

// Lays the widgets out in one line: the first takes all the spare width and the others keep their
// natural size. Adding them to the layout makes the row their parent, and that includes long-lived
// member inputs such as theme_file_input_.
QWidget* input_row(std::initializer_list<QWidget*> widgets, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  bool first = true;
  for (auto* w : widgets) {
    l->addWidget(w, first ? 1 : 0);
    first = false;
  }
  return row;
}

}  // namespace

// The index of the stored language among the choices (0 is the system).
std::size_t language_choice_index(const std::optional<std::string>& stored,
                                  const std::vector<i18n::LanguageEntry>& languages) {
  // No stored language means the system entry. The same index comes back for a stored code that
  // matches no listed language.
  if (!stored) return 0;
  // The system entry occupies index 0 of the choices, so each language sits one place further on
  // than in its own list. With de, en and pt-BR listed, a stored "pt_BR" matches at i = 2 and
  // gives 3.
  for (std::size_t i = 0; i < languages.size(); ++i)
    if (same_code(*stored, languages[i].code)) return i + 1;
  return 0;
}

// Builds the page afresh from settings_. The handlers change nothing on the page directly where a
// setting is concerned: they go through set_theme, set_language and write_theme_template, and
// set_theme then rebuilds the section to show the result.
QWidget* SettingsScreen::build_appearance() {
  QVBoxLayout* col;
  auto* page = section_column(col);
  auto* theme = new ui::Section(
      tr_text("settings.theme.title"),
      qs(i18n::translate_key("settings.theme.hint", std::nullopt, {{"modifier", "Ctrl"}})), page);
  auto* buttons = new QWidget(theme);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  for (const auto& t : kThemeButtons) {
    auto* b = theme_option(t, settings_.theme == t.choice, buttons);
    // The choice is copied into the handler, which runs long after this loop has ended.
    connect(b, &QPushButton::clicked, this, [this, choice = t.choice] { set_theme(choice); });
    row->addWidget(b);
  }
  row->addStretch(1);
  theme->add(buttons);
  col->addWidget(theme);

  auto* language = heading("settings.language.title", "common.language.restart_hint", page);
  const auto& languages = i18n::load_language_list();
  const auto choices = i18n::language_choices(i18n::translate_key("common.language.system"),
                                              i18n::translate_key("common.language.beta"), languages);
  QStringList labels;
  for (const auto& c : choices) labels << qs(c.label);
  // The selected index counts over the choices, so they must hold the system entry first and then
  // the languages in the order of the same list. Asking for labels.value(0) yields an empty string
  // for an empty list, where plain indexing would be out of range.
  auto* select = new ui::ChoiceButton("lang-select", language_choice_index(settings_.language, languages),
                                      labels.value(0), labels, language);
  // The choices are local to this function, so the handler keeps its own copy. The index is
  // checked against that copy before its code is read.
  connect(select, &ui::ChoiceButton::chosen, this, [this, choices](std::size_t i) {
    // After the menu has closed: the switch rebuilds the button itself.
    if (i < choices.size())
      QTimer::singleShot(0, this, [this, code = choices[i].code] { set_language(code); });
  });
  language->add(new ui::SettingRow(tr_text("settings.language.field"), std::nullopt, select, language));
  col->addWidget(language);

  auto* custom = heading("settings.custom_theme.title", "settings.custom_theme.hint", page);
  auto* browse = button("th-browse", tr_text("settings.browse"), custom);
  auto* apply = button("th-apply", tr_text("settings.apply"), custom);
  // Browsing only fills in the field. The theme changes when Apply or the Custom button is
  // pressed, and a cancelled dialog leaves the typed path as it was.
  connect(browse, &QPushButton::clicked, this, [this] {
    if (auto* picker = file_picker())
      if (auto p = picker->open_file(app_window(), i18n::translate_key("settings.theme.choose_prompt")))
        theme_file_input_->setText(qs(*p));
  });
  // Apply takes the same route as the Custom button, so a newly typed path can be loaded while the
  // custom theme is already the current one.
  connect(apply, &QPushButton::clicked, this, [this] { set_theme(ThemeMode::Custom); });
  custom->add(input_row({theme_file_input_, browse, apply}, custom));
  auto* tmpl = button("th-template", tr_text("settings.custom_theme.save_template"), custom, "download");
  connect(tmpl, &QPushButton::clicked, this, [this] {
    if (auto* picker = file_picker())
      if (auto p = picker->save_file(app_window(), template_folder(), "brinvalk-theme.json")) write_theme_template(*p);
  });
  // The empty widget comes first and so takes the spare width. Reversing the direction below puts
  // it on the right and leaves the button at the left edge at its natural size.
  auto* tmpl_row = input_row({new QWidget(custom), tmpl}, custom);
  // The cast relies on input_row giving its row a QHBoxLayout. Changing the layout type there
  // would make this undefined behaviour.
  static_cast<QHBoxLayout*>(tmpl_row->layout())->setDirection(QBoxLayout::RightToLeft);
  custom->add(tmpl_row);
  col->addWidget(custom);
  col->addStretch(1);
  return page;
}

// Takes a theme choice from check to screen: validate, update settings_, apply, save, rebuild. The
// one early return comes before the first change, so a refused custom file leaves the settings,
// the look and the stored values as they were.
void SettingsScreen::set_theme(ThemeMode choice) {
  // The path field is read for every choice, not just Custom. Picking Dark with a path typed in
  // stores that path as well, and picking Dark with an empty field clears the stored one.
  const auto typed = theme_file_input_->text().trimmed().toStdString();
  const auto path = typed.empty() ? std::nullopt : std::optional<std::string>(typed);
  if (choice == ThemeMode::Custom) {
    std::error_code ec;
    // The test for a missing path comes first, as it guards the dereference after it. With ec, a
    // path that does not exist or cannot be examined simply counts as no regular file, without an
    // exception.
    if (!path || !std::filesystem::is_regular_file(*path, ec)) {
      notify_error(i18n::translate_key("settings.theme.choose_file_first"));
      return;
    }
  }
  settings_.theme = choice;
  settings_.custom_theme_path = path;
  app::apply_theme(choice, path);
  // The change function touches just these two fields of the snapshot it receives, so it cannot
  // overwrite other settings with older values held by this screen. It carries copies, not
  // references to the locals.
  save_choice([choice, path](backend::SettingsSnapshot& s) {
    s.theme = choice;
    s.custom_theme_path = path;
  });
  // The rebuild comes last because theme_option reads both settings_.theme and the current theme's
  // colours while drawing. Run earlier, it would mark the previous choice or paint it in the
  // previous colours.
  rebuild_section();
}

// A null code stands for the system language, in line with language_choice_index, which maps null
// to the system entry. The handler in build_appearance calls this from a zero-delay timer, once
// its menu has closed.
void SettingsScreen::set_language(const std::optional<std::string>& code) {
  app::apply_ui_language(app_window(), code);
  settings_.language = code;
  save_choice([code](backend::SettingsSnapshot& s) { s.language = code; });
}

// Writes the template to the chosen path and tells the user how it went. The result repeats that
// outcome for callers; the button's handler ignores it, since the notice has already been given.
bool SettingsScreen::write_theme_template(const std::string& path) {
  if (auto ok = core::replace_file(path, theme_template()); !ok) {
    notify_error(i18n::translate_key("settings.custom_theme.template_failed", std::nullopt,
                                     {{"err", ok.error().message}}));
    return false;
  }
  notify_success(i18n::translate_key("settings.custom_theme.template_saved", std::nullopt, {{"path", path}}));
  return true;
}

// Shows two cards, one for the managed browser and one for a browser found on the system. Both are
// drawn from chromium_ and system_browser_ as they stand at build time, so a change in either
// shows up only after another rebuild.
QWidget* SettingsScreen::build_rendering() {
  QVBoxLayout* col;
  auto* page = section_column(col);
  const auto c = colours(this);
  auto* managed = heading("settings.rendering.managed.title", "settings.rendering.managed.hint", page);
  QHBoxLayout* row;
  // card returns the box and hands its layout back through row. The same variable is pointed at
  // the second card's layout further down, so widgets for this card must be added before that.
  auto* box = card(managed, row);
  namespace ch = backend::chromium;
  // Exactly one branch runs, chosen by the alternative the status variant holds. A new alternative
  // would compile without a branch here and leave the card empty.
  if (std::holds_alternative<ch::NotInstalled>(chromium_)) {
    row->addWidget(new ui::Badge(tr_text("settings.rendering.not_installed"), c.info, box));
    row->addStretch(1);
    auto* dl = button("chr-dl", tr_text("settings.rendering.download"), box, "download");
    // The click starts the job and leaves the page alone. The progress view appears once chromium_
    // holds the installing state and the section is built again.
    connect(dl, &QPushButton::clicked, this, [this] { run_in_background_install(); });
    row->addWidget(dl);
  } else if (auto* d = std::get_if<ch::Installing>(&chromium_)) {
    row->addWidget(new QLabel(tr_text("settings.rendering.downloading"), box));
    row->addWidget(new QLabel(QString::number(d->percent) + "%", box));
    auto* bar = new QProgressBar(box);
    bar->setObjectName("chr-prog");
    bar->setRange(0, 100);
    // QProgressBar ignores a value outside its range instead of limiting it. A reported 103 is
    // therefore cut to 100 for the bar, while the label before it prints the number as reported.
    bar->setValue(std::min<int>(d->percent, 100));
    bar->setTextVisible(false);
    row->addWidget(bar, 1);
  } else if (auto* i = std::get_if<ch::Installed>(&chromium_)) {
    row->addWidget(new ui::Badge(tr_text("settings.rendering.installed"), c.success, box));
    auto* texts = new QVBoxLayout();
    texts->addWidget(new QLabel(qs(i18n::translate_key("settings.rendering.version", std::nullopt,
                                                       {{"version", i->version}})), box));
    texts->addWidget(ui::muted_line(qs(i->path), box));
    row->addLayout(texts, 1);
    auto* re = button("chr-re", tr_text("settings.rendering.redownload"), box);
    connect(re, &QPushButton::clicked, this, [this] { run_in_background_install(); });
    row->addWidget(re);
  } else if (auto* f = std::get_if<ch::Failed>(&chromium_)) {
    row->addWidget(new ui::Badge(tr_text("settings.rendering.failed"), c.danger, box));
    row->addWidget(ui::muted_line(qs(f->error), box), 1);
  }
  managed->add(box);
  col->addWidget(managed);

  auto* fallback = heading("settings.rendering.fallback.title", "settings.rendering.fallback.hint", page);
  auto* fbox = card(fallback, row);
  // system_browser_ is empty when none was found; otherwise its text is shown under the name as
  // the detail line.
  if (system_browser_) {
    row->addWidget(new ui::Badge(tr_text("settings.rendering.found"), c.success, fbox));
    auto* texts = new QVBoxLayout();
    texts->addWidget(new QLabel(tr_text("settings.rendering.system_chrome"), fbox));
    texts->addWidget(ui::muted_line(qs(*system_browser_), fbox));
    row->addLayout(texts, 1);
  } else {
    row->addWidget(new ui::Badge(tr_text("settings.rendering.none_found"), c.muted_foreground, fbox));
    row->addWidget(new QLabel(tr_text("settings.rendering.none_detected"), fbox), 1);
  }
  fallback->add(fbox);
  col->addWidget(fallback);
  col->addStretch(1);
  return page;
}

// Shows the switch for the command line, what it is for, and the help of one command at a time.
// The help comes from cli_reference, and cli_command_ remembers which command is open.
QWidget* SettingsScreen::build_cli() {
  QVBoxLayout* col;
  auto* page = section_column(col);
  const auto c = colours(this);
  auto* head = new QWidget(page);
  auto* row = new QHBoxLayout(head);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* mark = icon_mark("square-text", ui::current_theme().role("primary.background"), 16, head, true);
  mark->setObjectName("cli-icon");
  row->addWidget(mark);
  auto* title = new QLabel(tr_text("settings.cli.title"), head);
  QFont f = title->font();
  f.setPixelSize(15);
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  row->addWidget(title);
  auto* state = new QLabel(tr_text(settings_.cli_enabled ? "settings.cli.enabled" : "settings.cli.disabled"), head);
  state->setObjectName("cli-state");
  QPalette p = state->palette();
  p.setColor(QPalette::WindowText, settings_.cli_enabled ? c.success : c.muted_foreground);
  state->setPalette(p);
  row->addWidget(state);
  row->addStretch(1);
  auto* sw = new ui::Switch("cli-switch", tr_text("settings.cli.title"), head);
  // The state is set before the signal is connected. The other way round, building the page with
  // the switch on would count as a user's toggle and trigger a save.
  sw->setChecked(settings_.cli_enabled);
  connect(sw, &ui::Switch::toggled, this, [this](bool on) {
    settings_.cli_enabled = on;
    save_field([on](backend::SettingsSnapshot& s) { s.cli_enabled = on; });
  });
  row->addWidget(sw);
  col->addWidget(head);

  auto* what = heading("settings.cli.what.title", nullptr, page);
  for (const char* key : {"settings.cli.what.disabled", "settings.cli.what.background", "settings.cli.what.help"})
    what->add(bullet(tr_text(key), what));
  col->addWidget(what);

  auto* commands = heading("settings.cli.commands.title", "settings.cli.commands.hint", page);
  const auto& reference = cli_reference();
  std::vector<ui::TabItem> tabs;
  for (const auto& e : reference) tabs.push_back({cli_tab_label(e.path), std::nullopt, {}, std::nullopt});
  // The empty case is handled apart because size() - 1 would wrap round to a huge number.
  // Otherwise a remembered index past the end is limited to the last command: with 9 commands, 12
  // becomes 8.
  const std::size_t selected = reference.empty() ? 0 : std::min(cli_command_, reference.size() - 1);
  auto* strip = new ui::TabStrip("cli-command-tabs", 13, 40, commands);
  strip->set_tabs(tabs, selected);
  // The index lives in the screen, not in the strip, so the selection survives the rebuild that
  // replaces the strip and loads the matching help.
  connect(strip, &ui::TabStrip::tab_selected, this, [this](std::size_t i) {
    cli_command_ = i;
    rebuild_section();
  });
  commands->add(strip);
  auto* path = new QLabel(qs(reference.empty() ? std::string("brinvalk-cli") : reference[selected].path), commands);
  path->setObjectName("cli-command-path");
  // A label left to itself guesses whether its text is rich text. Plain text keeps any angle
  // brackets visible as characters.
  path->setTextFormat(Qt::PlainText);
  commands->add(path);
  auto* help = new QScrollArea(commands);
  help->setObjectName("cli-command-help");
  ui::keep_accessible_name(help, "settings.cli.commands.title");
  help->setMaximumHeight(420);
  help->setWidgetResizable(true);
  auto* text = monospace_value(qs(reference.empty() ? std::string() : reference[selected].help), help);
  text->setObjectName("cli-command-text");
  // Wrapping would break the aligned columns of the help text. Lines wider than the area are
  // reached by scrolling instead.
  text->setWordWrap(false);
  text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  help->setWidget(text);
  commands->add(help);
  col->addWidget(commands);
  col->addStretch(1);
  return page;
}

// The folder is stored only when Save is pressed, whereas the two switches store their value as
// soon as they are toggled.
QWidget* SettingsScreen::build_data() {
  QVBoxLayout* col;
  auto* page = section_column(col);
  auto* dir = heading("settings.data.title", "settings.data.hint", page);
  auto* browse = button("dd-browse", tr_text("settings.browse"), dir);
  auto* open = button("dd-open", tr_text("settings.data.open"), dir, "folder-open");
  auto* save = button("dd-save", tr_text("settings.save"), dir);
  connect(browse, &QPushButton::clicked, this, [this] {
    if (auto* picker = file_picker())
      if (auto p = picker->choose_folder(app_window(), i18n::translate_key("settings.data.choose_prompt")))
        data_dir_input_->setText(qs(*p));
  });
  connect(open, &QPushButton::clicked, this, [this] { open_data_dir(); });
  connect(save, &QPushButton::clicked, this, [this] {
    // The text is stored as typed. Expanding the home folder happens in open_data_dir, on the way
    // to opening it.
    const auto folder = data_dir_input_->text().toStdString();
    // The success notice waits for the result of the save, and the callback says nothing when it
    // failed.
    save_field([folder](backend::SettingsSnapshot& s) { s.data_dir = folder; },
               [this](bool ok) {
                 if (ok) notify_success(i18n::translate_key("settings.data.saved"));
               });
  });
  dir->add(input_row({data_dir_input_, browse, open, save}, dir));
  col->addWidget(dir);
  auto* crawls = heading("settings.data.crawls", nullptr, page);
  auto* autosave = new ui::SwitchRow("autosave", tr_text("settings.data.autosave.label"),
                                     tr_text("settings.data.autosave.hint"), settings_.autosave, crawls);
  connect(autosave->switch_button(), &ui::Switch::toggled, this, [this](bool on) {
    // The screen's own copy changes along with the stored one, so a later rebuild draws the switch
    // in its new position.
    settings_.autosave = on;
    save_choice([on](backend::SettingsSnapshot& s) { s.autosave = on; });
  });
  crawls->add(autosave);
  auto* quit = new ui::SwitchRow("confirm-quit", tr_text("settings.data.confirm_quit"), std::nullopt,
                                 settings_.confirm_on_quit, crawls);
  connect(quit->switch_button(), &ui::Switch::toggled, this, [this](bool on) {
    settings_.confirm_on_quit = on;
    save_choice([on](backend::SettingsSnapshot& s) { s.confirm_on_quit = on; });
  });
  crawls->add(quit);
  col->addWidget(crawls);
  col->addStretch(1);
  return page;
}

// Opens the folder named in the field at this moment, which may differ from the stored one if it
// has not been saved yet.
void SettingsScreen::open_data_dir() {
  // getenv returns null when HOME is not set, so expand_home has to accept a null second argument.
  const auto path = expand_home(data_dir_input_->text().toStdString(), std::getenv("HOME"));
  // A file URL encodes "#" and spaces; the path is never read as a URL.
  QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path)));
}

// Serves both the first download and the repeated one. The job holds its own handle to the backend
// and does not touch the screen from the worker.
void SettingsScreen::run_in_background_install() {
  // The download reports itself through the status the tick reads.
  app::run_in_background(this, [b = backend()] { b->install_chromium(); });
}

// Creates the panel on first need and does nothing afterwards. That keeps its signals connected
// once, so one save is not handled twice, and both callers can use defaults_ without a null check.
void SettingsScreen::ensure_defaults_panel() {
  if (defaults_) return;
  defaults_ = new config::CrawlDefaultsPanel(backend(), this);
  defaults_->setObjectName("crawl-defaults");
  defaults_->show_saved_defaults(settings_.default_config);
  connect(defaults_, &config::CrawlDefaultsPanel::crawl_defaults_applied, this,
          &app::ScreenPage::crawl_defaults_applied);
  // The panel saves by itself, so the whole snapshot it reports replaces this screen's copy.
  // Otherwise sections built later would still draw the values from before that save.
  connect(defaults_, &config::CrawlDefaultsPanel::settings_saved, this,
          [this](const backend::SettingsSnapshot& saved) { settings_ = saved; });
}

QWidget* SettingsScreen::build_defaults() {
  QVBoxLayout* col;
  auto* page = section_column(col);
  ensure_defaults_panel();
  // Unlike the other sections' contents, the panel is kept and moved into each newly built page.
  // Changing a widget's parent hides it in Qt, which is why show() follows.
  defaults_->setParent(page);
  col->addWidget(defaults_);
  defaults_->show();
  col->addStretch(1);
  return page;
}

// Opens a given configuration in the panel from elsewhere in the program. The panel is created
// first, since the section may never have been visited, and the form is filled before the section
// is selected, so the page appears with it in place.
void SettingsScreen::open_config_form(core::CrawlConfig config, std::uint32_t section) {
  ensure_defaults_panel();
  defaults_->open_config(std::move(config), section);
  select_section(Section::Defaults);
}

}  // namespace brinvalk::desktop::screens::settings
