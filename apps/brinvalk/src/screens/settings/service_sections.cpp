// The background service section and the about and updates section.
#include <QDesktopServices>
#include <QUrl>
#include <filesystem>

#include "app/background.hpp"
#include "app/brinvalk_app.hpp"
#include "app/notices.hpp"
#include "app/update_texts.hpp"
#include "brinvalk/core/version.hpp"
#include "brinvalk/updater/updater.hpp"
#include "screens/settings/section_widgets.hpp"
#include "screens/settings/settings_screen.hpp"
#include "ui/form_rows.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"
#include "ui/setting_rows.hpp"
#include "ui/text_lists.hpp"

namespace brinvalk::desktop::screens::settings {
namespace {

using app::run_in_background;

QWidget* value_row(const char* label_key, QWidget* value, QWidget* parent) {
  return new ui::SettingRow(tr_text(label_key), std::nullopt, value, parent);
}

}  // namespace

void SettingsScreen::refresh_background_status() {
  if (background_checking_ || background_working_) return;
  background_checking_ = true;
  run_in_background(
      this, [b = backend()] { return b->background_service_status(); },
      [this, changes = background_changes_](backend::Expected<backend::BackgroundServiceStatus> status) {
        background_checking_ = false;
        if (changes != background_changes_) {
          // An install or removal asked for meanwhile answers with the newer state.
        } else if (!status) {
          notify_error(i18n::translate_key("settings.background.failed", std::nullopt, {{"err", status.error()}}));
        } else if (!background_status_ || !same_background(*background_status_, *status)) {
          background_status_ = *status;
          if (section_ == Section::Background) rebuild_section();
        }
        Q_EMIT job_applied();
      });
}

void SettingsScreen::change_background_service(bool install) {
  if (background_working_) return;
  background_working_ = true;
  ++background_changes_;
  run_in_background(
      this,
      [b = backend(), install] { return install ? b->install_background_service() : b->uninstall_background_service(); },
      [this, install](backend::Expected<backend::BackgroundServiceStatus> status) {
        background_working_ = false;
        if (!status) {
          notify_error(i18n::translate_key("settings.background.failed", std::nullopt, {{"err", status.error()}}));
        } else {
          background_status_ = *status;
          notify_success(i18n::translate_key(install ? "settings.background.installed"
                                                     : "settings.background.uninstalled"));
        }
        if (section_ == Section::Background) rebuild_section();
        Q_EMIT job_applied();
      });
  if (section_ == Section::Background) rebuild_section();
}

QWidget* SettingsScreen::build_background() {
  QVBoxLayout* col;
  auto* page = section_column(col);
  const auto c = colours(this);
  col->addWidget(heading("settings.background.title", "settings.background.hint", page));

  const char* title = "settings.background.status.checking";
  const char* hint = nullptr;
  const char* icon = "calendar-clock";
  QColor colour = c.muted_foreground;
  enum class State { Checking, NotInstalled, Running, Stopped } state = State::Checking;
  if (background_status_) {
    if (!background_status_->installed) {
      state = State::NotInstalled;
      title = "settings.background.status.not_installed";
      hint = "settings.background.status.not_installed_hint";
    } else if (background_status_->running) {
      state = State::Running;
      title = "settings.background.status.running";
      hint = "settings.background.status.running_hint";
      icon = "circle-check";
      colour = c.success;
    } else {
      state = State::Stopped;
      title = "settings.background.status.stopped";
      hint = settings_.cli_enabled ? "settings.background.status.stopped_hint"
                                   : "settings.background.status.stopped_cli_off";
      icon = "triangle-alert";
      colour = c.warning;
    }
  }
  QHBoxLayout* row;
  auto* status = card(page, row);
  status->setObjectName("bg-status");
  auto* mark = new QLabel(status);
  mark->setObjectName("bg-status-icon");
  mark->setPixmap(ui::lucide_icon(icon, colour, 20).pixmap(20, 20));
  mark->setAlignment(Qt::AlignTop);
  row->addWidget(mark);
  auto* texts = new QVBoxLayout();
  auto* t = new QLabel(tr_text(title), status);
  t->setObjectName("bg-status-title");
  QPalette p = t->palette();
  p.setColor(QPalette::WindowText, colour);
  t->setPalette(p);
  QFont f = t->font();
  f.setWeight(QFont::DemiBold);
  t->setFont(f);
  texts->addWidget(t);
  if (hint) texts->addWidget(ui::muted_line(tr_text(hint), status));
  row->addLayout(texts, 1);
  col->addWidget(status);

  auto* buttons = new QWidget(page);
  auto* brow = new QHBoxLayout(buttons);
  brow->setContentsMargins(0, 0, 0, 0);
  if (background_working_) brow->addWidget(ui::muted_line(tr_text("settings.background.working"), buttons));
  if (state == State::NotInstalled || state == State::Stopped) {
    auto* b = state == State::NotInstalled
                  ? button("bg-install", tr_text("settings.background.install"), buttons, "download")
                  : button("bg-restart", tr_text("settings.background.start_again"), buttons, "refresh-cw");
    b->setEnabled(settings_.cli_enabled && !background_working_);
    connect(b, &QPushButton::clicked, this, [this] { change_background_service(true); });
    brow->addWidget(b);
  }
  if (state == State::Running || state == State::Stopped) {
    auto* b = button("bg-uninstall", tr_text("settings.background.uninstall"), buttons, "trash");
    b->setEnabled(!background_working_);
    connect(b, &QPushButton::clicked, this, [this] { change_background_service(false); });
    brow->addWidget(b);
  }
  brow->addStretch(1);
  col->addWidget(buttons);
  if (state == State::NotInstalled && !settings_.cli_enabled) {
    col->addWidget(warning_note("bg-cli-note", tr_text("settings.background.cli_required"), page));
  }

  auto* how = heading("settings.background.how.title", nullptr, page);
  // Linux is the only platform, whatever the status says so far.
  for (const char* key : {"settings.background.how.login", "settings.background.how.same_data",
                          "settings.background.how.once", "settings.background.how.uninstall",
                          "settings.background.os.linux"})
    how->add(bullet(tr_text(key), how, 5));
  col->addWidget(how);

  if (background_status_) {
    auto* details = heading("settings.background.details.title", nullptr, page);
    auto* program = monospace_value(qs(background_status_->program), details);
    program->setObjectName("bg-program");
    details->add(value_row("settings.background.details.program", program, details));
    details->add(value_row("settings.background.details.registered",
                           monospace_value(qs(background_status_->registered), details), details));
    auto* log_box = new QWidget(details);
    auto* lrow = new QHBoxLayout(log_box);
    lrow->setContentsMargins(0, 0, 0, 0);
    lrow->addWidget(monospace_value(qs(background_status_->log), log_box), 1);
    auto* show = button("bg-log", tr_text("settings.background.details.show_log"), log_box, "folder-open");
    connect(show, &QPushButton::clicked, this, [log = background_status_->log] {
      // The folder that holds the log, also before the service first wrote it.
      const auto folder = std::filesystem::path(log).parent_path();
      if (!folder.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(qs(folder.string())));
    });
    lrow->addWidget(show);
    details->add(value_row("settings.background.details.log", log_box, details));
    col->addWidget(details);
  }
  col->addStretch(1);
  return page;
}

QWidget* SettingsScreen::build_about() {
  QVBoxLayout* col;
  auto* page = section_column(col);
  const QString version = QString::fromUtf8(core::kVersion.data(), int(core::kVersion.size()));

  auto* header = new QWidget(page);
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(0, 0, 0, 0);
  hrow->setSpacing(16);
  hrow->addWidget(new ui::Logo(56, header));
  auto* texts = new QVBoxLayout();
  auto* name = new QLabel("Brinvalk", header);
  QFont f = name->font();
  f.setPixelSize(20);
  f.setWeight(QFont::Bold);
  name->setFont(f);
  texts->addWidget(name);
  texts->addWidget(ui::muted_line(qs(i18n::translate_key("settings.about.version", std::nullopt,
                                                         {{"version", version.toStdString()}})), header));
  texts->addWidget(ui::muted_line(tr_text("settings.about.tagline"), header));
  auto* backend_line = ui::muted_line(qs(i18n::translate_key("settings.about.backend", std::nullopt,
                                                              {{"name", backend()->kind_name()}})), header);
  backend_line->setObjectName("about-backend");
  texts->addWidget(backend_line);
  hrow->addLayout(texts, 1);
  col->addWidget(header);

  auto* app = qobject_cast<app::BrinvalkApp*>(window());
  const auto updater = app ? app->updater() : nullptr;
  const auto snap = updater ? std::optional(updater->snapshot()) : std::nullopt;
  auto* updates = heading("settings.updates.title", updater ? "settings.updates.hint" : "shell.updates.unavailable_dev", page);
  auto* auto_switch = new ui::Switch("auto-update", tr_text("settings.updates.auto.label"), updates);
  auto_switch->setChecked(snap && snap->auto_update);
  auto_switch->setEnabled(updater != nullptr);
  connect(auto_switch, &ui::Switch::toggled, this, [this, updater](bool on) {
    if (updater) updater->set_auto_update(on);
    rebuild_section();
  });
  updates->add(new ui::SettingRow(tr_text("settings.updates.auto.label"), tr_text("settings.updates.auto.hint"),
                                  auto_switch, updates));
  updates->add(value_row("settings.updates.current", new QLabel(version, updates), updates));
  const QString checked = qs(app::last_check_text(snap ? snap->last_checked : std::nullopt));
  updates->add(value_row("settings.updates.last_checked", new QLabel(checked, updates), updates));
  const QString status_text = qs(app::update_state_text(snap));
  auto* status = new QLabel(status_text, updates);
  status->setObjectName("update-status");
  status->setWordWrap(true);  // a sentence: why updates are unavailable, or why a check failed
  updates->add(value_row("settings.updates.status", status, updates));
  if (snap && snap->available)
    updates->add(value_row("settings.updates.available", new QLabel(qs(snap->available->version), updates), updates));
  const auto notes = snap && snap->available ? ui::nonblank_lines(snap->available->notes) : std::vector<std::string>{};
  if (!notes.empty()) {
    auto* box = new QWidget(updates);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    for (const auto& line : notes_expanded_ ? notes : collapsed_lines(notes)) v->addWidget(ui::muted_line(qs(line), box));
    if (notes.size() > kCollapsedNoteLines) {
      auto* more = button("update-notes", tr_text(notes_expanded_ ? "settings.updates.notes.less"
                                                                  : "settings.updates.notes.more"), box);
      connect(more, &QPushButton::clicked, this, [this] {
        notes_expanded_ = !notes_expanded_;
        rebuild_section();
      });
      v->addWidget(at_start(more, box));
    }
    updates->add(value_row("settings.updates.notes", box, updates));
  }
  auto* feed = updater ? new QLabel(qs(updater::UpdaterOptions::from_build().feed_url), updates)
                       : ui::muted_line(tr_text("settings.updates.feed.not_configured"), updates);
  feed->setTextInteractionFlags(Qt::TextSelectableByMouse);
  updates->add(new ui::SettingRow(tr_text("settings.updates.feed.label"), tr_text("settings.updates.feed.hint"), feed,
                                  updates));
  auto* check_row = new QWidget(updates);
  auto* crow = new QHBoxLayout(check_row);
  crow->setContentsMargins(0, 0, 0, 0);
  auto* check = button("check-updates", tr_text("settings.updates.check_now"), check_row, "refresh-cw");
  const bool busy = snap && (snap->status.kind == updater::UpdateStatus::Kind::Checking ||
                             snap->status.kind == updater::UpdateStatus::Kind::Downloading);
  check->setEnabled(snap && !snap->status.busy());
  connect(check, &QPushButton::clicked, this, [this] {
    if (auto* a = qobject_cast<app::BrinvalkApp*>(window())) a->dispatch(app::AppAction::CheckForUpdates);
  });
  crow->addWidget(check);
  if (busy) crow->addWidget(ui::muted_line(tr_text("settings.updates.busy"), check_row));
  crow->addStretch(1);
  updates->add(check_row);
  col->addWidget(updates);

  auto* reset = heading("settings.reset.title", "settings.reset.hint", page);
  auto* reset_button = button("factory-reset", tr_text("settings.reset.button"), reset, "trash");
  reset_button->setEnabled(!reset_running_);
  connect(reset_button, &QPushButton::clicked, this, [this] { ask_reset(); });
  reset->add(at_start(reset_button, reset));
  col->addWidget(reset);

  auto* licences = heading("settings.licenses.title", "settings.licenses.hint", page);
  auto* open = button("licenses", tr_text("settings.licenses.open"), licences, "file-text");
  connect(open, &QPushButton::clicked, this, [this] { app::write_third_party_notices(*app_window()); });
  licences->add(at_start(open, licences));
  col->addWidget(licences);
  col->addStretch(1);
  return page;
}

}  // namespace brinvalk::desktop::screens::settings
