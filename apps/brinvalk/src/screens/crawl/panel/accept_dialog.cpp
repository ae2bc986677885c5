/*
 * Asks for an optional note before a finding is accepted and passes the answer to a callback. The
 * widgets are created without text, and retranslate() fills them, both at the end of construction
 * and on a language change. Cancel only closes the dialog; the callback runs for Accept alone.
 */
#include "screens/crawl/panel/accept_dialog.hpp"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/dialogs/dialog_frame.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "screens/crawl/panel/finding_labels.hpp"

namespace brinvalk::desktop::screens::crawl {

namespace dialogs = app::dialogs;

std::string accept_dialog_body(const std::string& rule, const std::optional<std::string>& url) {
  const std::string name = i18n::issue_name_label(rule);
  if (!url) return i18n::translate_key("crawl.accepted.dialog.body_all", std::nullopt, {{"name", name}});
  return i18n::translate_key("crawl.accepted.dialog.body_url", std::nullopt, {{"name", name}, {"url", *url}});
}

AcceptDialog::AcceptDialog(std::string rule, std::optional<std::string> url, Confirm confirm, QWidget* parent)
    : QDialog(parent), rule_(std::move(rule)), url_(std::move(url)), confirm_(std::move(confirm)) {
  setObjectName("accept-dialog");
  auto* body = dialogs::frame_dialog(this, QString(), 520, 12);
  // The cast is unchecked and relies on body_text() making a QLabel.
  body_ = static_cast<QLabel*>(dialogs::body_text(QString(), this));
  body->addWidget(body_);
  note_ = new QLineEdit(this);
  note_->setObjectName("accept-note");
  body->addWidget(note_);
  cancel_ = dialogs::footer_button(this, "accept-cancel", QString(), false);
  ok_ = dialogs::footer_button(this, "accept-ok", QString(), true);
  dialogs::add_footer(this, {cancel_, ok_});
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, [this] {
    // A note of nothing but white space arrives as an empty string.
    const std::string note(core::trim_unicode_ws(note_->text().toStdString()));
    // The delayed call works on copies of the callback, rule and URL, since a dialog from
    // open_accept_dialog() deletes itself on closing and its members may be gone by then.
    auto confirm = confirm_;
    accept();
    // After the dialog has closed.
    QTimer::singleShot(0, [confirm, rule = rule_, url = url_, note] { confirm(rule, url, note); });
  });
  retranslate();
}

void AcceptDialog::retranslate() {
  setWindowTitle(dialogs::tr_text("crawl.accepted.dialog.title"));
  body_->setText(QString::fromStdString(accept_dialog_body(rule_, url_)));
  note_->setPlaceholderText(dialogs::tr_text("crawl.accepted.dialog.note_placeholder"));
  cancel_->setText(dialogs::tr_text("app.cancel"));
  ok_->setText(dialogs::tr_text("crawl.accepted.dialog.ok"));
}

// The placeholder too follows a language switch while the dialog is open.
void AcceptDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QDialog::changeEvent(event);
}

// Returns at once, without waiting for an answer, which comes through `confirm`. The pointer is
// good only until the dialog closes.
AcceptDialog* open_accept_dialog(QWidget* parent, std::string rule, std::optional<std::string> url,
                                 AcceptDialog::Confirm confirm) {
  auto* d = new AcceptDialog(std::move(rule), std::move(url), std::move(confirm), parent);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowModality(Qt::WindowModal);
  d->open();
  return d;
}

}  // namespace brinvalk::desktop::screens::crawl
