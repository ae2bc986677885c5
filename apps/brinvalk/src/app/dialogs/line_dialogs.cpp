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
  body->addWidget(input_);
  auto* cancel = footer_button(this, "rn-cancel", tr_text("history.rename.cancel"), false);
  auto* ok = footer_button(this, "rn-ok", tr_text("history.rename.ok"), true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
  add_footer(this, {cancel, ok});
}

void RenameCrawlDialog::confirm() {
  const auto name = input_->text().trimmed().toStdString();
  if (name.empty()) return;
  auto then = on_rename_;
  accept();
  if (then) then(name);
}

AcceptFindingDialog::AcceptFindingDialog(const QString& finding_name, const std::optional<QString>& url,
                                         std::function<void(std::string)> on_accept, QWidget* parent)
    : QDialog(parent), note_(new QLineEdit(this)), on_accept_(std::move(on_accept)) {
  setObjectName("accept-dialog");
  const auto name = finding_name.toStdString();
  body_ = QString::fromStdString(
      url ? i18n::translate_key("crawl.accepted.dialog.body_url", std::nullopt, {{"name", name}, {"url", url->toStdString()}})
          : i18n::translate_key("crawl.accepted.dialog.body_all", std::nullopt, {{"name", name}}));
  auto* body = frame_dialog(this, tr_text("crawl.accepted.dialog.title"), 520, 12);
  body->addWidget(dialogs::body_text(body_, this));
  note_->setObjectName("accept-note");
  note_->setPlaceholderText(tr_text("crawl.accepted.dialog.note_placeholder"));
  body->addWidget(note_);
  auto* cancel = footer_button(this, "accept-cancel", tr_text("app.cancel"), false);
  auto* ok = footer_button(this, "accept-ok", tr_text("crawl.accepted.dialog.ok"), true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
  add_footer(this, {cancel, ok});
}

QString AcceptFindingDialog::body_text() const { return body_; }

void AcceptFindingDialog::confirm() {
  // Closed before the job starts: the answer comes later as a notice.
  const auto note = note_->text().trimmed().toStdString();
  auto then = on_accept_;
  accept();
  if (then) then(note);
}

namespace {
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

AcceptFindingDialog* open_accept_finding_dialog(QWidget* parent, const QString& finding_name,
                                                const std::optional<QString>& url,
                                                std::function<void(std::string)> on_accept) {
  return open_modal(new AcceptFindingDialog(finding_name, url, std::move(on_accept), parent));
}

}  // namespace brinvalk::desktop::app::dialogs
