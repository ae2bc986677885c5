/*
 * Asks for a crawl's new name in a single input; the default button, which Enter also presses,
 * runs confirm(), and that closes the dialog before it hands the name to the callback.
 */
#include "app/dialogs/line_dialogs.hpp"

#include "app/dialogs/dialog_frame.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::app::dialogs {

RenameCrawlDialog::RenameCrawlDialog(const QString& current_name, std::function<void(std::string)> on_rename,
                                     QWidget* parent)
    : QDialog(parent), input_(new QLineEdit(this)), on_rename_(std::move(on_rename)) {
  setObjectName("rename-dialog");
  auto* body = frame_dialog(this, tr_text("history.rename.title"), 460, 8);
  body->addWidget(body_text(tr_text("history.rename.help"), this));
  input_->setObjectName("rename-input");
  input_->setPlaceholderText(tr_text("history.rename.placeholder"));
  input_->setText(current_name);
  // Typing replaces the current name; it stays there to be edited.
  input_->selectAll();
  body->addWidget(input_);
  auto* cancel = footer_button(this, "rn-cancel", tr_text("history.rename.cancel"), false);
  auto* ok = footer_button(this, "rn-ok", tr_text("history.rename.ok"), true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
  add_footer(this, {cancel, ok});
  input_->setFocus();
}

void RenameCrawlDialog::confirm() {
  const auto name = input_->text().trimmed().toStdString();
  if (name.empty()) return;
  // Copied to a local because accept() closes the dialog, and a dialog opened through open_modal
  // is deleted after closing. From here on only `then` and `name` are used, so the callback does
  // not depend on the dialog still existing.
  auto then = on_rename_;
  accept();
  if (then) then(name);
}

namespace {
// A template so that the caller gets its own dialog type back, not a QDialog pointer. The pointer
// is good only until the dialog closes.
template <class D>
D* open_modal(D* d) {
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowModality(Qt::WindowModal);
  d->open();
  return d;
}
}  // namespace

RenameCrawlDialog* open_rename_crawl_dialog(QWidget* parent, const QString& current_name,
                                            std::function<void(std::string)> on_rename) {
  return open_modal(new RenameCrawlDialog(current_name, std::move(on_rename), parent));
}

}  // namespace brinvalk::desktop::app::dialogs
