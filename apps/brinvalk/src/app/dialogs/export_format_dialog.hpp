#pragma once
// "Export format": five formats, each with its hint. A click on a format is
// remembered at once (through `on_select`), so a choice made before Cancel
// is preselected at the next export; Continue accepts the dialog.
#include <QButtonGroup>
#include <QDialog>
#include <functional>

#include "app/export_files.hpp"

namespace brinvalk::desktop::app::dialogs {

class ExportFormatDialog : public QDialog {
 public:
  ExportFormatDialog(ExportFormat selected, std::function<void(ExportFormat)> on_select, QWidget* parent = nullptr);
  ExportFormat selected() const;
  QButtonGroup* group() const { return group_; }

 private:
  QButtonGroup* group_;
};

// Runs the dialog; writes each click into `remembered`; the format on
// Continue, none on Cancel.
std::optional<ExportFormat> ask_export_format(QWidget* window, ExportFormat& remembered);

}  // namespace brinvalk::desktop::app::dialogs
