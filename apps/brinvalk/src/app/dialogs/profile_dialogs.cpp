/*
 * Loads, deletes and saves configuration profiles through backend calls that run as background
 * jobs. The job lambdas hold their own copies of the backend handle and the data they need, so the
 * work touches no widget; the answer lambdas then go back to the dialog. Load, delete and save
 * share one cycle: disable the buttons, start the job, enable them again, then either report an
 * error and stay open or report success and accept. Loading has an extra step in front, because
 * the names are fetched before the dialog is created.
 */
#include "app/dialogs/profile_dialogs.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <array>

#include "app/background.hpp"
#include "app/dialogs/dialog_frame.hpp"
#include "i18n/translate.hpp"
#include "ui/elided_label.hpp"
#include "ui/icons.hpp"
#include "ui/scroll_column.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::app::dialogs {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Folds only A to Z and ignores the locale; the bytes of other UTF-8 characters must match
// exactly. "LARGE SITE" equals "Large site", while a trailing space already fails the length test.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The target is the window behind the dialog, because a success notice is followed by accept() and
// would otherwise sit on a dialog that is closing. A dialog without a parent has to show its own
// notices.
void notify(QWidget* dialog, ui::NotificationKind kind, const std::string& text) {
  QWidget* target = dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
  ui::push_notification(target, kind, qs(text));
}

template <class D>
D* open_modal(D* d) {
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowModality(Qt::WindowModal);
  d->open();
  return d;
}

}  // namespace

bool is_builtin_profile(std::string_view name) {
  constexpr std::array<std::string_view, 4> kBuiltIn{"Quick audit", "E-commerce", "Large site",
                                                     "JavaScript-heavy site"};
  for (auto b : kBuiltIn)
    if (ascii_iequal(name, b)) return true;
  return false;
}

LoadProfileDialog::LoadProfileDialog(std::vector<std::string> names, backend::BackendHandle backend,
                                     std::function<void(core::CrawlConfig)> on_loaded, QWidget* parent)
    : QDialog(parent), backend_(std::move(backend)), on_loaded_(std::move(on_loaded)) {
  setObjectName("load-profile-dialog");
  auto* body = frame_dialog(this, tr_text("app.profile.load.title"), 460, 0);
  if (names.empty()) {
    auto* empty = new QLabel(tr_text("app.profile.load.empty"), this);
    empty->setObjectName("lp-empty");
    empty->setWordWrap(true);
    empty->setForegroundRole(QPalette::PlaceholderText);
    body->addWidget(empty);
  }
  // Created without a parent, since it is only placed in the dialog at the end of the constructor
  // and only if there are names to show.
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& name = names[i];
    auto* row = new QWidget(list);
    row->setObjectName(QString("lp-row%1").arg(i));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 4, 0, 4);
    l->setSpacing(8);
    // A long name is cut (whole in its tooltip), not the buttons after it.
    l->addWidget(new ui::ElidedLabel(qs(name), row), 1);
    const bool builtin = is_builtin_profile(name);
    if (builtin) {
      auto* tag = new QLabel(tr_text("app.profile.builtin"), row);
      tag->setObjectName(QString("lp-builtin%1").arg(i));
      tag->setForegroundRole(QPalette::PlaceholderText);
      l->addWidget(tag);
    }
    // The helper takes a QDialog as parent, so the button starts on the dialog and is moved into
    // its row afterwards; the object name, which needs the row number, is set last. It is not a
    // default button, so Enter does not pick a profile.
    auto* load = footer_button(this, "", tr_text("app.load"), false);
    load->setParent(row);
    load->setObjectName(QString("lp-load%1").arg(i));
    // `name` refers to an element of the constructor's parameter, but the capture copies the
    // string, so the handler still has it after the vector is gone.
    connect(load, &QPushButton::clicked, this, [this, name] { this->load(name); });
    l->addWidget(load);
    // Built-in profiles get a tag and a Load button but no way to delete them from this list.
    if (!builtin) {
      auto* del = new QPushButton(ui::lucide_icon("trash", palette().color(QPalette::ButtonText), 16), QString(), row);
      del->setObjectName(QString("lp-del%1").arg(i));
      del->setAutoDefault(false);
      del->setFlat(true);
      del->setToolTip(tr_text("app.delete"));
      connect(del, &QPushButton::clicked, this, [this, name] { remove(name); });
      l->addWidget(del);
    }
    rows->addWidget(row);
  }
  // The unused list has no parent that would delete it, so it is deleted here; the message added
  // above is then the whole body.
  if (names.empty())
    delete list;
  else
    body->addWidget(ui::scroll_column(list, "lp-rows", this));
}

// findChildren searches the whole child tree, which reaches the Load and delete buttons nested
// inside the rows. One running job therefore blocks every row, not just its own.
void LoadProfileDialog::set_busy(bool busy) {
  for (auto* b : findChildren<QPushButton*>()) b->setEnabled(!busy);
}

void LoadProfileDialog::load(const std::string& name) {
  set_busy(true);
  run_in_background(
      this, [b = backend_, name] { return b->load_profile(name); },
      [this, name](backend::Expected<core::CrawlConfig> config) {
        // Done before the result is examined, so that after a failure the dialog is usable again
        // and another profile can be tried.
        set_busy(false);
        if (!config) {
          notify(this, ui::NotificationKind::Error,
                 i18n::translate_key("app.profile.load.failed", std::nullopt, {{"err", config.error()}}));
          return;
        }
        // The callback runs while the dialog is still open, before the notice and accept(). The
        // configuration is moved out, so `config` must not be read after this line.
        if (on_loaded_) on_loaded_(std::move(*config));
        notify(this, ui::NotificationKind::Success,
               i18n::translate_key("app.profile.load.loaded", std::nullopt, {{"name", name}}));
        accept();
      });
}

// Success closes the dialog as well: the rows are built once, from the names given to the
// constructor, and a deleted profile would otherwise stay listed. On failure the backend's text is
// shown without a translated sentence around it.
void LoadProfileDialog::remove(const std::string& name) {
  set_busy(true);
  run_in_background(
      this, [b = backend_, name] { return b->delete_profile(name); },
      [this, name](backend::Done done) {
        set_busy(false);
        if (!done) {
          notify(this, ui::NotificationKind::Error, done.error());
          return;
        }
        notify(this, ui::NotificationKind::Success,
               i18n::translate_key("app.profile.load.deleted", std::nullopt, {{"name", name}}));
        accept();
      });
}

SaveProfileDialog::SaveProfileDialog(core::CrawlConfig config, backend::BackendHandle backend, QWidget* parent)
    : QDialog(parent), config_(std::move(config)), backend_(std::move(backend)), name_(new QLineEdit(this)) {
  setObjectName("save-profile-dialog");
  auto* body = frame_dialog(this, tr_text("app.profile.save.title"), 460, 8);
  body->addWidget(body_text(tr_text("app.profile.save.description"), this));
  name_->setObjectName("sp-name");
  name_->setPlaceholderText(tr_text("app.profile.save.placeholder"));
  name_->setText("default");
  body->addWidget(name_);
  auto* cancel = footer_button(this, "sp-cancel", tr_text("app.cancel"), false);
  auto* save = footer_button(this, "sp-save", tr_text("app.save"), true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, [this] { this->save(); });
  add_footer(this, {cancel, save});
}

void SaveProfileDialog::save() {
  // An empty name goes to the backend, which refuses it in its own words.
  const auto name = name_->text().trimmed().toStdString();
  for (auto* b : findChildren<QPushButton*>()) b->setEnabled(false);
  // `config_` is copied into the job and not moved, so after a failed save the dialog still holds
  // it and the user can try again, for instance under another name.
  run_file_job(
      this, [b = backend_, name, config = config_] { return b->save_profile(name, config); },
      [this, name](backend::Done done) {
        for (auto* b : findChildren<QPushButton*>()) b->setEnabled(true);
        if (!done) {
          notify(this, ui::NotificationKind::Error,
                 i18n::translate_key("app.profile.save.failed", std::nullopt, {{"err", done.error()}}));
          return;
        }
        notify(this, ui::NotificationKind::Success,
               i18n::translate_key("app.profile.save.saved", std::nullopt, {{"name", name}}));
        accept();
      });
}

// Returns nothing because the dialog does not exist until the names have arrived. An empty list
// opens it too, showing the message for no profiles.
void open_load_profile_dialog(QWidget* window, backend::BackendHandle backend,
                              std::function<void(core::CrawlConfig)> on_loaded) {
  run_in_background(
      window, [b = backend] { return b->list_profiles(); },
      [window = QPointer(window), backend, on_loaded](std::vector<std::string> names) {
        // The window may be destroyed while the names are being fetched; the QPointer is null
        // then, and no dialog is created on a dead parent.
        if (window) open_modal(new LoadProfileDialog(std::move(names), backend, on_loaded, window));
      });
}

// Needs no backend answer first, so the dialog is already open when this returns. The pointer is
// valid until the dialog closes.
SaveProfileDialog* open_save_profile_dialog(QWidget* window, core::CrawlConfig config, backend::BackendHandle backend) {
  return open_modal(new SaveProfileDialog(std::move(config), std::move(backend), window));
}

}  // namespace brinvalk::desktop::app::dialogs
