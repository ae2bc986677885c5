/*
 * Asks for an export format with one radio button per entry of a fixed list. The format's enum
 * value doubles as the button's id in the group, so a click and the final answer are both turned
 * back into a format by a cast. Clicks are reported through the callback as they happen, while
 * ask_export_format returns a format only when the dialog was accepted.
 */
#include "app/dialogs/export_format_dialog.hpp"

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

#include "app/dialogs/dialog_frame.hpp"

namespace brinvalk::desktop::app::dialogs {
namespace {
constexpr std::array kFormats{ExportFormat::Csv, ExportFormat::Xlsx, ExportFormat::Json, ExportFormat::Ndjson,
                              ExportFormat::Xml};
}

ExportFormatDialog::ExportFormatDialog(ExportFormat selected, std::function<void(ExportFormat)> on_select,
                                       QWidget* parent)
    : QDialog(parent), group_(new QButtonGroup(this)) {
  setObjectName("export-format-dialog");
  auto* body = frame_dialog(this, tr_text("app.export.format.title"), 460, 12);
  body->addWidget(body_text(tr_text("app.export.format.description"), this));
  auto* options = new QWidget(this);
  options->setObjectName("export-format");
  auto* column = new QVBoxLayout(options);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  for (auto f : kFormats) {
    const auto ext = QString::fromUtf8(export_extension(f).data(), int(export_extension(f).size()));
    auto* radio = new QRadioButton(ext.toUpper(), options);
    radio->setObjectName("export-format-" + ext);
    radio->setChecked(f == selected);
    group_->addButton(radio, static_cast<int>(f));
    column->addWidget(radio);
    auto* hint = new QLabel(QString::fromStdString(export_format_hint(f)), options);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);  // translated hints run longer than the dialog is wide
    QFont font = hint->font();
    font.setPixelSize(12);
    hint->setFont(font);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setContentsMargins(24, 0, 0, 4);
    column->addWidget(hint);
  }
  body->addWidget(options);
  // idClicked is emitted for clicks by the user, not for setChecked, so the preselected format is
  // not reported back.
  connect(group_, &QButtonGroup::idClicked, this, [on_select = std::move(on_select)](int id) {
    if (on_select) on_select(static_cast<ExportFormat>(id));
  });
  auto* cancel = footer_button(this, "ef-cancel", tr_text("app.cancel"), false);
  auto* ok = footer_button(this, "ef-ok", tr_text("app.export.format.continue"), true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  add_footer(this, {cancel, ok});
}

// checkedId() is -1 while no radio button is checked, which happens when the constructor got a
// format outside kFormats; Csv is the answer then.
ExportFormat ExportFormatDialog::selected() const {
  const int id = group_->checkedId();
  return id < 0 ? ExportFormat::Csv : static_cast<ExportFormat>(id);
}

// exec() blocks until the dialog closes, so the dialog can live on the stack and the captured
// reference stays valid. Clicking Xlsx and then Cancel returns nothing, yet `remembered` is Xlsx
// afterwards.
std::optional<ExportFormat> ask_export_format(QWidget* window, ExportFormat& remembered) {
  ExportFormatDialog dialog(remembered, [&remembered](ExportFormat f) { remembered = f; }, window);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selected();
}

}  // namespace brinvalk::desktop::app::dialogs
