#include "app/file_picker.hpp"

#include <QFileDialog>

#include "app/dialogs/export_format_dialog.hpp"

namespace brinvalk::desktop::app {
namespace {

class DesktopFilePicker final : public FilePicker {
 public:
  std::optional<ExportFormat> choose_format(QWidget* window, ExportFormat& remembered) override {
    return dialogs::ask_export_format(window, remembered);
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
};

}  // namespace

std::unique_ptr<FilePicker> desktop_file_picker() { return std::make_unique<DesktopFilePicker>(); }

}  // namespace brinvalk::desktop::app
