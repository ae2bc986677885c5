#pragma once
// The questions exports and imports ask the user: the format, a file to
// save, a folder, a file to read, files and folders to read. Behind an
// interface so tests can answer them.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/export_files.hpp"

namespace brinvalk::desktop::app {

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // None when the user cancels. A format clicked is written to `remembered`
  // at once, also when the user then cancels.
  virtual std::optional<ExportFormat> choose_format(QWidget* window, ExportFormat& remembered) = 0;
  virtual std::optional<std::string> save_file(QWidget* window, const std::string& start_folder,
                                               const std::string& suggested_name) = 0;
  virtual std::optional<std::string> choose_folder(QWidget* window, const std::string& title) = 0;
  // One existing file.
  virtual std::optional<std::string> open_file(QWidget* window, const std::string& prompt) = 0;
  // Existing files and folders, several at once; empty when cancelled.
  virtual std::vector<std::string> open_paths(QWidget* window, const std::string& prompt) = 0;
};

// Qt's dialogs.
std::unique_ptr<FilePicker> desktop_file_picker();

}  // namespace brinvalk::desktop::app
