/*
 * Asks the export and import questions through dialogs that block until the user answers. Saving,
 * choosing a folder and opening one file are single Qt calls whose empty path becomes nullopt.
 * open_paths instead builds Qt's widget dialog, changes its views and its Open button, and
 * collects the paths when Open is pressed.
 */
#include "app/file_picker.hpp"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

#include "app/dialogs/export_format_dialog.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::app {
namespace {

// The folder dialog turns Open off whenever the first name selected is a
// file; here a file is as good a choice as a folder.
class KeepEnabled final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Enabling the button raises a second EnabledChange, which stops here because isEnabled is
    // then true.
    if (event->type() == QEvent::EnabledChange)
      if (auto* w = qobject_cast<QWidget*>(watched); w && !w->isEnabled()) w->setEnabled(true);
    // The event still has to reach the button, which redraws itself on it.
    return false;
  }
};

class DesktopFilePicker final : public FilePicker {
 public:
  std::optional<ExportFormat> choose_format(QWidget* window, ExportFormat& remembered) override {
    return dialogs::ask_export_format(window, remembered);
  }

  std::optional<std::string> save_file(QWidget* window, const std::string& start_folder,
                                       const std::string& suggested_name) override {
    // Folder and name go in as one path: the dialog opens in the folder with the name filled in.
    const auto start = QString::fromStdString(start_folder) + "/" + QString::fromStdString(suggested_name);
    const auto path = QFileDialog::getSaveFileName(window, QString(), start);
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  std::optional<std::string> choose_folder(QWidget* window, const std::string& title) override {
    const auto path = QFileDialog::getExistingDirectory(window, QString::fromStdString(title));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  std::optional<std::string> open_file(QWidget* window, const std::string& prompt) override {
    const auto path = QFileDialog::getOpenFileName(window, QString::fromStdString(prompt));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  std::vector<std::string> open_paths(QWidget* window, const std::string& prompt) override {
    // Qt's dialogs pick files or one folder. Its own dialog, with the views'
    // selection opened up and Open taking whatever is selected, picks both.
    QFileDialog dialog(window, QString::fromStdString(prompt));
    // A native dialog has no child widgets, so the searches below would find nothing to change.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const auto views = dialog.findChildren<QAbstractItemView*>();
    // This has to come after setFileMode, which puts the views back to single selection for a
    // folder.
    for (auto* view : views)
      if (view->objectName() == "listView" || view->objectName() == "treeView")
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    std::vector<std::string> out;
    if (auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox")) {
      if (auto* open = box->button(QDialogButtonBox::Open)) {
        open->setEnabled(true);
        // The button is the filter's parent and deletes it.
        open->installEventFilter(new KeepEnabled(open));
      }
      // Qt's own handler does not accept a file in Directory mode, so it is removed before the one
      // below takes over.
      QObject::disconnect(box, &QDialogButtonBox::accepted, &dialog, nullptr);
      QObject::connect(box, &QDialogButtonBox::accepted, &dialog, [&] {
        for (auto* view : views) {
          if (!view->isVisible() || !view->selectionModel()) continue;
          for (const auto& index : view->selectionModel()->selectedRows())
            out.push_back(index.data(QFileSystemModel::FilePathRole).toString().toStdString());
          // The rows of one view are enough; going on could list the same paths again.
          if (!out.empty()) break;
        }
        // With no row selected the dialog's own answer counts, such as a typed name.
        if (out.empty())
          for (const auto& p : dialog.selectedFiles()) out.push_back(p.toStdString());
        // done is protected in QFileDialog but public in QDialog, hence the cast; the call is
        // virtual and still runs QFileDialog's version.
        static_cast<QDialog&>(dialog).done(QDialog::Accepted);
      });
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    // Covers a dialog accepted without the handler above, for instance when no "buttonBox" was
    // found.
    if (out.empty())
      for (const auto& p : dialog.selectedFiles()) out.push_back(p.toStdString());
    return out;
  }
};

}  // namespace

std::unique_ptr<FilePicker> desktop_file_picker() { return std::make_unique<DesktopFilePicker>(); }

}  // namespace brinvalk::desktop::app
