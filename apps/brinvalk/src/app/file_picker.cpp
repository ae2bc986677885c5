#include "app/file_picker.hpp"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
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

  std::optional<std::string> open_file(QWidget* window, const std::string& title) override {
    const auto path = QFileDialog::getOpenFileName(window, QString::fromStdString(title));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  std::optional<std::string> choose_folder(QWidget* window, const std::string& title) override {
    const auto path = QFileDialog::getExistingDirectory(window, QString::fromStdString(title));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }
};

}  // namespace

std::unique_ptr<FilePicker> desktop_file_picker() { return std::make_unique<DesktopFilePicker>(); }

}  // namespace brinvalk::desktop::app
