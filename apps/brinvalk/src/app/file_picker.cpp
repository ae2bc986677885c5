#include "app/file_picker.hpp"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QDir>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

#include "i18n/translate.hpp"

namespace brinvalk::desktop::app {
namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

class DesktopFilePicker final : public FilePicker {
 public:
  std::optional<ExportFormat> choose_format(QWidget* window, ExportFormat current) override {
    QDialog dialog(window);
    dialog.setObjectName("export-format-dialog");
    dialog.setWindowTitle(tr_key("app.export.format.title"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* description = new QLabel(tr_key("app.export.format.description"), &dialog);
    description->setWordWrap(true);
    layout->addWidget(description);
    QButtonGroup group(&dialog);
    constexpr std::array kFormats{ExportFormat::Csv, ExportFormat::Xlsx, ExportFormat::Json, ExportFormat::Ndjson,
                                  ExportFormat::Xml};
    for (auto f : kFormats) {
      const auto ext = QString::fromUtf8(export_extension(f).data());
      auto* b = new QRadioButton(ext.toUpper() + "  " + QString::fromStdString(export_format_hint(f)), &dialog);
      b->setChecked(f == current);
      group.addButton(b, static_cast<int>(f));
      layout->addWidget(b);
    }
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(tr_key("app.cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(tr_key("app.export.format.continue"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return static_cast<ExportFormat>(group.checkedId());
  }

  std::optional<std::string> save_file(QWidget* window, const std::string& start_folder,
                                       const std::string& suggested_name) override {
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
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const auto views = dialog.findChildren<QAbstractItemView*>();
    for (auto* view : views)
      if (view->objectName() == "listView" || view->objectName() == "treeView")
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    std::vector<std::string> out;
    if (auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox")) {
      QObject::disconnect(box, &QDialogButtonBox::accepted, &dialog, nullptr);
      QObject::connect(box, &QDialogButtonBox::accepted, &dialog, [&] {
        for (auto* view : views) {
          if (!view->isVisible() || !view->selectionModel()) continue;
          for (const auto& index : view->selectionModel()->selectedRows())
            out.push_back(index.data(QFileSystemModel::FilePathRole).toString().toStdString());
          if (!out.empty()) break;
        }
        if (out.empty())
          for (const auto& p : dialog.selectedFiles()) out.push_back(p.toStdString());
        static_cast<QDialog&>(dialog).done(QDialog::Accepted);
      });
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    if (out.empty())
      for (const auto& p : dialog.selectedFiles()) out.push_back(p.toStdString());
    return out;
  }
};

}  // namespace

std::unique_ptr<FilePicker> desktop_file_picker() { return std::make_unique<DesktopFilePicker>(); }

}  // namespace brinvalk::desktop::app
