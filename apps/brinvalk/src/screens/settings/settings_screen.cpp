/*
 * Keeps a working copy of the settings and backend statuses and builds the widgets of one section
 * at a time from it. Backend reads and writes made after construction run as background jobs;
 * their results replace the working copy on the UI thread, then a deferred rebuild draws the
 * section anew and job_applied is emitted. Saves and reloads share one queue, while status reads
 * and the factory reset run outside it. Five input fields and the crawl defaults panel outlive the
 * sections: they are borrowed by the section on view and must be taken back before its widgets are
 * deleted.
 */
#include "screens/settings/settings_screen.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/background.hpp"
#include "app/ui_language.hpp"
#include "app/brinvalk_app.hpp"
#include "app/dialogs/confirmations.hpp"
#include "app/shot_script.hpp"
#include "app/theme.hpp"
#include "backend/settings_change.hpp"
#include "screens/config/crawl_defaults.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "screens/settings/section_widgets.hpp"
#include "ui/accessible_names.hpp"
#include "ui/icons.hpp"
#include "ui/screen_header.hpp"
#include "ui/theme_roles.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::settings {

using app::run_in_background;

// The first settings and statuses are read directly here, so the first section can be built at
// once. The calls go through this->backend() because the parameter of that name has already been
// moved into the base class. The MCP client entries are not read here; they stay empty until the
// first reload.
SettingsScreen::SettingsScreen(backend::BackendHandle backend, QWidget* parent)
    : app::ScreenPage(app::ScreenId::Settings, std::move(backend), parent),
      settings_(this->backend()->settings_snapshot()),
      chromium_(this->backend()->chromium_status()),
      system_browser_(this->backend()->system_chrome_path()),
      mcp_status_(this->backend()->mcp_server_status()),
      theme_file_input_(new QLineEdit(this)),
      data_dir_input_(new QLineEdit(this)),
      mcp_port_input_(new QLineEdit(this)),
      mcp_token_input_(new QLineEdit(this)),
      mcp_import_dir_input_(new QLineEdit(this)),
      nav_(new QListWidget(this)),
      header_(new ui::ScreenHeader(QString(), QString(), nullptr, this)),
      body_(new QScrollArea(this)),
      pages_(new QStackedWidget()) {
  setObjectName("screen-Settings");
  theme_file_input_->setObjectName("theme-file");
  theme_file_input_->setText(qs(settings_.custom_theme_path.value_or("")));
  data_dir_input_->setObjectName("data-dir");
  data_dir_input_->setText(qs(settings_.data_dir));
  mcp_port_input_->setObjectName("mcp-port");
  mcp_port_input_->setPlaceholderText("8765");
  mcp_port_input_->setText(QString::number(settings_.mcp_port));
  mcp_token_input_->setObjectName("mcp-token");
  mcp_token_input_->setEchoMode(QLineEdit::Password);
  mcp_token_input_->setText(qs(settings_.mcp_token));
  mcp_import_dir_input_->setObjectName("mcp-import-dir");
  mcp_import_dir_input_->setText(qs(settings_.mcp_import_dir.value_or("")));
  // A child widget outside any layout would show in the screen's top-left corner, so the fields
  // stay hidden until a section borrows them.
  for (auto* input : {theme_file_input_, data_dir_input_, mcp_port_input_, mcp_token_input_, mcp_import_dir_input_})
    input->hide();
  // These two sit under their section's heading, with no label of their own.
  ui::keep_accessible_name(theme_file_input_, "settings.custom_theme.title");
  ui::keep_accessible_name(data_dir_input_, "settings.data.title");

  nav_->setObjectName("settings-nav");
  ui::keep_accessible_name(nav_, "app.nav.settings");
  nav_->setFrameShape(QFrame::NoFrame);
  nav_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(nav_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means that the list has no current entry. A row equal to section_ needs no switch.
    if (row >= 0 && row != static_cast<int>(section_)) select_section(static_cast<Section>(row));
  });
  // The current entry again: the section is drawn anew.
  connect(nav_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = nav_->row(item);
    if (row == static_cast<int>(section_)) select_section(section_);
  });
  body_->setObjectName("settings-body");
  body_->setWidgetResizable(true);
  body_->setFrameShape(QFrame::NoFrame);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // One empty holder for each section, added in the order of the Section values, because
  // rebuild_now uses the section's number as the page index.
  for (int i = 0; i < kSectionCount; ++i) {
    auto* holder = new QWidget();
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(24, 16, 24, 24);
    pages_->addWidget(holder);
  }
  // The stack was made without a parent; the scroll area takes ownership of it here.
  body_->setWidget(pages_);

  auto* right = new QVBoxLayout();
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  right->addWidget(header_);
  right->addWidget(body_, 1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(nav_);
  row->addLayout(right, 1);
  // Comes last because it also builds the first section, which needs the header, the holders and
  // the input fields in place.
  retranslate();
}

QWidget* SettingsScreen::app_window() const { return window(); }

app::FilePicker* SettingsScreen::file_picker() const {
  auto* app = qobject_cast<app::BrinvalkApp*>(window());
  return app ? &app->file_picker() : nullptr;
}

// The widest translated title at 14 pixels, with 6% to spare and 74 pixels added, kept between 210
// and 320. A title 100 pixels wide gives 180 and so 210; one of 200 pixels gives 286; one of 240
// pixels gives 329 and so 320.
int SettingsScreen::navigation_width() const {
  QFont f = font();
  f.setPixelSize(14);
  const QFontMetrics metrics(f);
  double widest = 0;
  for (int i = 0; i < kSectionCount; ++i)
    widest = std::max(widest, metrics.horizontalAdvance(qs(section_title(static_cast<Section>(i)))) * 1.06 + 74);
  return std::clamp(static_cast<int>(std::ceil(widest)), 210, 320);
}

void SettingsScreen::rebuild_navigation() {
  // Emptying and refilling the list moves its current row. With signals on, that could pass for a
  // choice by the user and reach select_section.
  const QSignalBlocker block(nav_);
  nav_->clear();
  QFont f = font();
  f.setPixelSize(14);
  // Indexed by the Section value, so the order must follow the enum. A new section needs its icon
  // here too: a missing initialiser would leave a null name.
  static constexpr std::array<const char*, kSectionCount> kIcons{
      "palette",           "globe-check",        "plug-2", "square-text", "calendar-cog",
      "hard-drive-download", "sliders-horizontal", "info"};
  const auto muted = ui::current_theme().role("muted.foreground");
  nav_->setIconSize(QSize(16, 16));
  for (int i = 0; i < kSectionCount; ++i) {
    auto* item = new QListWidgetItem(ui::lucide_icon(kIcons[static_cast<std::size_t>(i)], muted, 16),
                                     qs(section_title(static_cast<Section>(i))), nav_);
    item->setFont(f);
    item->setSizeHint(QSize(0, 34));
  }
  nav_->setCurrentRow(static_cast<int>(section_));
  mark_current_entry();
  nav_->setFixedWidth(navigation_width());
}

void SettingsScreen::mark_current_entry() {
  for (int i = 0; i < nav_->count(); ++i) {
    auto* item = nav_->item(i);
    QFont f = item->font();
    f.setWeight(i == static_cast<int>(section_) ? QFont::Medium : QFont::Normal);
    item->setFont(f);
  }
}

// Placeholders belong to the long-lived fields and must be set again here; the section's own texts
// come with its rebuild. The rebuild runs at once, not deferred.
void SettingsScreen::retranslate() {
  theme_file_input_->setPlaceholderText(tr_text("settings.theme.file_placeholder"));
  data_dir_input_->setPlaceholderText(tr_text("settings.data.dir_placeholder"));
  mcp_token_input_->setPlaceholderText(tr_text("settings.mcp.token_placeholder"));
  mcp_import_dir_input_->setPlaceholderText(tr_text("settings.mcp.import_dir.placeholder"));
  rebuild_navigation();
  rebuild_now();
}

void SettingsScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    // The panel survives rebuilds, so drawing the section anew does not renew its texts. It gets
    // an event of its own, also while another section is on view; sendEvent returns after
    // delivery, so a local event is enough.
    if (defaults_) {
      QEvent e(QEvent::LanguageChange);
      QCoreApplication::sendEvent(defaults_, &e);
    }
  }
  app::ScreenPage::changeEvent(event);
}

// Moves the borrowed widgets back under the screen. Deleting a section deletes its children, so
// without this step the fields and the panel would go with it, along with unsaved text, and leave
// dangling pointers.
void SettingsScreen::release_inputs() {
  if (defaults_ && defaults_->parent() != this) {
    defaults_->hide();
    defaults_->setParent(this);
  }
  for (auto* input : {theme_file_input_, data_dir_input_, mcp_port_input_, mcp_token_input_, mcp_import_dir_input_}) {
    if (input->parent() == this) continue;
    input->hide();
    input->setParent(this);
  }
}

void SettingsScreen::rebuild_section() {
  // Deferred: a handler may belong to a control the rebuild deletes.
  if (rebuild_pending_) return;
  // Several requests within one turn of the event loop end in a single rebuild. If rebuild_now
  // runs before the timer fires, it clears the flag and the timer does nothing. With the screen as
  // context, the timer is dropped when the screen is destroyed.
  rebuild_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (rebuild_pending_) rebuild_now();
  });
}

// Deletes the old section on the spot, so a handler of a control inside that section must go
// through rebuild_section instead.
void SettingsScreen::rebuild_now() {
  rebuild_pending_ = false;
  header_->set_title(qs(section_title(section_)));
  body_->setAccessibleName(qs(section_title(section_)));
  header_->set_subtitle(tr_text(section_ == Section::Defaults ? "settings.defaults.subtitle" : "settings.subtitle"));
  release_inputs();
  // The QPointer turns null by itself here. The deleted widget also leaves its holder's layout, so
  // only the section on view has content, whichever page held the last one.
  if (content_) delete content_;
  QWidget* built = nullptr;
  // A new Section value needs its own case: the pointer is used unchecked right after the switch.
  switch (section_) {
    case Section::Appearance: built = build_appearance(); break;
    case Section::Rendering: built = build_rendering(); break;
    case Section::Mcp: built = build_mcp(); break;
    case Section::Cli: built = build_cli(); break;
    case Section::Background: built = build_background(); break;
    case Section::Data: built = build_data(); break;
    case Section::Defaults: built = build_defaults(); break;
    case Section::About: built = build_about(); break;
  }
  // "mcp server" becomes "settings-mcp-server". Only the view's data pointer is passed on, so
  // section_name must return zero-terminated text.
  built->setObjectName(QString("settings-") + QString::fromUtf8(section_name(section_).data()).replace(' ', '-'));
  auto* holder = pages_->widget(static_cast<int>(section_));
  holder->layout()->addWidget(built);
  content_ = built;
  pages_->setCurrentIndex(static_cast<int>(section_));
  // release_inputs hid the fields explicitly, and Qt does not show such a child along with its
  // parent. Those the new section has taken in need a show of their own; the others stay hidden.
  for (auto* input : {theme_file_input_, data_dir_input_, mcp_port_input_, mcp_token_input_, mcp_import_dir_input_})
    if (input->parent() != this) input->show();
}

// section_ is set before the list row and the list's signals are blocked, so the switch does not
// call itself again. The rebuild is immediate and also settles one still pending.
void SettingsScreen::select_section(Section section) {
  section_ = section;
  {
    const QSignalBlocker block(nav_);
    nav_->setCurrentRow(static_cast<int>(section));
  }
  mark_current_entry();
  if (section == Section::Background) refresh_background_status();
  rebuild_now();
}

// A section built into the page on view is shown only at the next turn of
// the event loop (Qt queues the show of a widget laid into a shown parent).
bool SettingsScreen::settling() const {
  return rebuild_pending_ || (isVisible() && content_ && !content_->isVisible());
}

bool SettingsScreen::open_section_by_name(std::string_view name) {
  auto s = section_by_name(name);
  if (!s) return false;
  select_section(*s);
  return true;
}

void SettingsScreen::activated() { reload_from_backend(); }

// In the queue of the saves: a read taken before a save would otherwise put
// the saved field back on show.
void SettingsScreen::reload_from_backend() {
  saves_.run(
      [b = backend()] {
        // Carries the three reads over together, so the section is not rebuilt from a mix of old
        // and new values.
        struct Read {
          backend::SettingsSnapshot settings;
          std::optional<std::string> browser;
          std::vector<backend::McpClientSnippet> clients;
        };
        return Read{b->settings_snapshot(), b->system_chrome_path(), b->mcp_client_setup()};
      },
      [this](auto read) {
        settings_ = std::move(read.settings);
        system_browser_ = std::move(read.browser);
        mcp_clients_ = std::move(read.clients);
        rebuild_section();
        Q_EMIT job_applied();
      });
}

// The updates block reads the updater's status when it is built.
void SettingsScreen::update_status_changed() {
  if (section_ == Section::About) rebuild_section();
}

void SettingsScreen::refresh() {
  // One status read at a time, off the UI thread: the tick never waits.
  if (status_refresh_running_) return;
  status_refresh_running_ = true;
  run_in_background(
      this, [b = backend()] { return std::make_pair(b->chromium_status(), b->mcp_server_status()); },
      [this](std::pair<backend::ChromiumState, backend::McpServerStatus> read) {
        status_refresh_running_ = false;
        // A rebuild replaces the controls the user may be working with, so an unchanged status
        // leaves the section alone.
        const bool changed = !same_chromium(read.first, chromium_) || read.second != mcp_status_;
        if (changed) {
          chromium_ = std::move(read.first);
          mcp_status_ = std::move(read.second);
          // Other sections are not redrawn for these two statuses; the stored values serve the
          // next build.
          if (section_ == Section::Rendering || section_ == Section::Mcp) rebuild_section();
        }
        // An installed service that is not running yet is asked about again at each refresh, so
        // its start shows without a new visit. Nothing is asked here before a first status is
        // known.
        if (section_ == Section::Background && background_status_ && background_status_->installed &&
            !background_status_->running)
          refresh_background_status();
        Q_EMIT job_applied();
      });
}

bool SettingsScreen::handle_action(app::AppAction) { return false; }

// Returns false for an unknown key or an unusable value. True for "reload" means only that the job
// was queued; job_applied tells when its result is in place.
bool SettingsScreen::stage(std::string_view key, std::string_view value) {
  if (key == "ssec") return open_section_by_name(value);
  if (key == "reload") return reload_from_backend(), true;
  if (key == "mcpclient") {
    // A choice past the end falls back to the last client.
    mcp_client_ = std::min<std::size_t>(app::mcp_client_choice(value), kMcpClientCount - 1);
    if (section_ == Section::Mcp) rebuild_section();
    return true;
  }
  if (key == "bgservice") return select_section(Section::Background), true;
  if (key == "config") {
    // The cap is applied after each digit, so a long number cannot overflow: "7" gives 7, "12"
    // gives 11, and "999" goes 9, 11, 11. An empty value gives page 0; "1x" is refused before
    // anything changes.
    std::uint32_t page = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      page = std::min<std::uint32_t>(page * 10 + static_cast<std::uint32_t>(c - '0'), 11);
    }
    // The panel pointer is null until the first visit, so it must be made before its page is set.
    ensure_defaults_panel();
    defaults_->set_section(page);
    select_section(Section::Defaults);
    return true;
  }
  return false;
}

void SettingsScreen::notify_error(const std::string& text) {
  ui::push_notification(app_window(), ui::NotificationKind::Error, qs(text));
}

void SettingsScreen::notify_success(const std::string& text) {
  ui::push_notification(app_window(), ui::NotificationKind::Success, qs(text));
}

// `change` runs in the background job, so it must work on the snapshot it is given and not touch
// widgets.
void SettingsScreen::save_field(Change change, std::function<void(bool)> after) {
  saves_.run(
      [b = backend(), change = std::move(change)] {
        auto changed = backend::change_settings(*b, change);
        // A refused field goes back to what is stored.
        auto shown = changed.saved ? std::move(changed.snapshot) : b->settings_snapshot();
        return std::make_pair(std::move(changed.saved), std::move(shown));
      },
      [this, after = std::move(after)](std::pair<backend::Done, backend::SettingsSnapshot> outcome) {
        settings_ = std::move(outcome.second);
        if (!outcome.first) notify_error(outcome.first.error());
        // Runs after the stored settings are in place and before the rebuild, so `after` can still
        // correct the working copy that will be shown.
        if (after) after(outcome.first.has_value());
        rebuild_section();
        Q_EMIT job_applied();
      });
}

// After a refused save the working copy holds the stored value, so the change is applied to it
// once more. If dark is chosen over a stored light theme, the screen keeps showing dark until
// settings are next read from the backend. `change` must therefore bear being run twice, the
// second time on the UI thread.
void SettingsScreen::save_choice(Change change) {
  save_field(change, [this, change](bool ok) {
    if (!ok) change(settings_);
  });
}

void SettingsScreen::ask_reset() {
  app::dialogs::open_confirmation(app_window(), app::dialogs::Confirmation::FactoryReset, {},
                                  [self = QPointer(this)] {
                                    if (self) self->start_factory_reset();
                                  });
}

void SettingsScreen::start_factory_reset() {
  // A second request while one reset runs is dropped.
  if (reset_running_) return;
  reset_running_ = true;
  rebuild_section();
  run_in_background(
      this,
      [b = backend()] {
        // The inner function limits the turn to the reset itself; it ends before the reads below
        // begin.
        auto done = [&] {
          // A change read before the reset would put the old settings back.
          backend::SettingsTurn turn;
          return b->reset_settings();
        }();
        // The client snippets carry the port and token, which the reset renews.
        return std::make_tuple(std::move(done), b->settings_snapshot(), b->mcp_server_status(),
                               b->system_chrome_path(), b->mcp_client_setup());
      },
      [this](std::tuple<backend::Done, backend::SettingsSnapshot, backend::McpServerStatus,
                        std::optional<std::string>, std::vector<backend::McpClientSnippet>>
                 outcome) {
        reset_running_ = false;
        auto& [done, fresh, status, browser, clients] = outcome;
        // A failed reset leaves the working copy and the fields as they were and only reports the
        // error.
        if (!done) {
          notify_error(done.error());
        } else {
          settings_ = fresh;
          system_browser_ = std::move(browser);
          mcp_clients_ = std::move(clients);
          mcp_status_ = status;
          // The fields keep their own text across rebuilds, so the renewed values must be written
          // into them; otherwise the old port and token would stay on show.
          mcp_port_input_->setText(QString::number(settings_.mcp_port));
          mcp_token_input_->setText(qs(settings_.mcp_token));
          mcp_import_dir_input_->setText(qs(settings_.mcp_import_dir.value_or("")));
          theme_file_input_->setText(qs(settings_.custom_theme_path.value_or("")));
          // Stored values alone do not change the running window. settings_ is replaced first
          // because a language change reaching this screen rebuilds the section from it.
          app::apply_theme(settings_.theme, settings_.custom_theme_path);
          app::apply_ui_language(app_window(), settings_.language, false);
          // The reset erased the crawl defaults: an editor or a crawl screen
          // still holding the old ones (credentials included) would crawl
          // with them, and an Apply would store them again.
          if (defaults_) defaults_->open_config(settings_.default_config, defaults_->section());
          Q_EMIT crawl_defaults_applied(settings_.default_config);
          notify_success(i18n::translate_key("settings.reset.done"));
        }
        // Needed after a failure too, since the section was last drawn with the reset running.
        rebuild_section();
        Q_EMIT job_applied();
      });
}

// Fills the factory slot for ScreenId::Settings. The parent passed in owns the new screen; without
// one, the caller does.
void register_settings_screen() {
  app::screen_factories()[static_cast<std::size_t>(app::ScreenId::Settings)] =
      [](app::ScreenId, backend::BackendHandle b, QWidget* parent) -> app::ScreenPage* {
    return new SettingsScreen(std::move(b), parent);
  };
}

}  // namespace brinvalk::desktop::screens::settings
