/*
 * Gives the import button a menu with two entries, one for the data import and one for the log
 * import, and owns the controllers behind them. Choosing an entry opens that controller's dialog
 * over the button's window, and a finished import comes back as a signal that is passed on to the
 * screen's hooks. Both controllers share one picker, which forwards each question to the app
 * window's own.
 */
#include "screens/crawl/import/import_menu.hpp"

#include <QDialog>
#include <QMenu>
#include <QToolButton>

#include "app/brinvalk_app.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

// The window's picker, looked up at each question: tests and the window may
// replace it after the screen is built.
class ShellPicker final : public app::FilePicker {
 public:
  // Any widget inside the window will do as the anchor, since only its window() is used.
  explicit ShellPicker(QWidget* anchor) : anchor_(anchor) {}
  std::optional<app::ExportFormat> choose_format(QWidget* w, app::ExportFormat& remembered) override {
    auto* p = picker();
    return p ? p->choose_format(w, remembered) : std::nullopt;
  }
  std::optional<std::string> save_file(QWidget* w, const std::string& folder, const std::string& name) override {
    auto* p = picker();
    return p ? p->save_file(w, folder, name) : std::nullopt;
  }
  std::optional<std::string> choose_folder(QWidget* w, const std::string& title) override {
    auto* p = picker();
    return p ? p->choose_folder(w, title) : std::nullopt;
  }
  std::optional<std::string> open_file(QWidget* w, const std::string& prompt) override {
    auto* p = picker();
    return p ? p->open_file(w, prompt) : std::nullopt;
  }
  std::vector<std::string> open_paths(QWidget* w, const std::string& prompt) override {
    auto* p = picker();
    return p ? p->open_paths(w, prompt) : std::vector<std::string>{};
  }

 private:
  // Null when the anchor has been destroyed or its window isn't the app's. The overrides then
  // answer as if the user had cancelled: no value, or an empty list.
  app::FilePicker* picker() const {
    auto* shell = anchor_ ? qobject_cast<app::BrinvalkApp*>(anchor_->window()) : nullptr;
    return shell ? &shell->file_picker() : nullptr;
  }
  QPointer<QWidget> anchor_;
};

}  // namespace

// The picker has to exist before the controllers, which receive its raw pointer. Hooks are copied
// into the connections and may be left unset.
ImportMenu::ImportMenu(QToolButton* button, backend::BackendHandle backend, Hooks hooks)
    : QObject(button),
      button_(button),
      picker_(std::make_unique<ShellPicker>(button)),
      data_(new import::Controller(backend, picker_.get(), this)),
      logs_(new logs_import::Controller(backend, picker_.get(), hooks.url_text, this)) {
  connect(data_, &import::Controller::imported, this, [h = hooks.data_imported] {
    if (h) h();
  });
  connect(logs_, &logs_import::Controller::imported, this, [h = hooks.logs_imported] {
    if (h) h();
  });
  auto* menu = new QMenu(button);
  menu->setObjectName("import-menu");
  // Filled as it opens, so the entries follow the language.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    // Without this, each opening would add the two entries again below the old ones.
    menu->clear();
    menu->addAction(QString::fromStdString(i18n::translate_key("crawl.import.menu.data")), this,
                    &ImportMenu::open_data_dialog)
        ->setObjectName("import-menu-data");
    menu->addAction(QString::fromStdString(i18n::translate_key("crawl.import.menu.logs")), this,
                    &ImportMenu::open_logs_dialog)
        ->setObjectName("import-menu-logs");
  });
  button->setMenu(menu);
  // A press on the button opens the menu straight away.
  button->setPopupMode(QToolButton::InstantPopup);
}

// The picker must outlive the controllers, and the dialogs (children of the
// window, which may outlive the screen) the controllers they call.
ImportMenu::~ImportMenu() {
  // Deleted by hand because the QObject base would delete its children only after this class's
  // members, picker_ among them, are gone. If the window has already deleted the data dialog, its
  // pointer is null and the delete does nothing.
  delete data_->dialog();
  delete logs_->dialog();
  delete data_;
  delete logs_;
}

void ImportMenu::open_data_dialog() {
  if (button_) data_->open_dialog(button_->window());
}

void ImportMenu::open_logs_dialog() {
  if (button_) logs_->open_dialog(button_->window());
}

}  // namespace brinvalk::desktop::screens::crawl
