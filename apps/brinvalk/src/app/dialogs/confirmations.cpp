/*
 * Builds the yes-or-no question asked before an action and runs the action only if the user
 * agrees. A table row per kind of question gives the translation keys, from which the title, body
 * and button texts are made in the current language. The texts then fill a window-modal message
 * box that reports back through a callback, so the caller continues at once and gets no answer as
 * a return value.
 */
#include "app/dialogs/confirmations.hpp"

#include <QPushButton>
#include <QTimer>
#include <array>
#include <memory>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop::app::dialogs {
namespace {

struct Keys {
  const char* title;
  const char* body;  // a plural key for the two counted bodies
  const char* confirm;
  bool destructive;
};

// Indexed by the numeric value of Confirmation, so rows must stand in the enum's order. A missing
// row would still compile and leave null keys.
constexpr std::array<Keys, kConfirmationCount> kKeys{{
    {"scheduler.delete.title", "scheduler.delete.description", "scheduler.delete.ok", true},
    {"history.delete_all.title", "history.delete_all.description", "history.delete_all.ok", true},
    {"history.delete.title", "history.delete.description", "history.delete.ok", true},
    {"download.jobs.delete_all.title", "download.jobs.delete_all.description", "download.jobs.delete_all.ok", true},
    {"crawl.issues.ai_export_title", "crawl.issues.ai_export_description", "crawl.issues.ai_export_ok", false},
    {"settings.reset.dialog.title", "settings.reset.dialog.description", "settings.reset.dialog.ok", true},
    {"app.quit.title", "app.quit.body", "app.quit.confirm", false},
    {"app.new_crawl.running_title", "app.new_crawl.running_body", "app.new_crawl.confirm", false},
    {"ai_pages.tests.delete.title", "ai_pages.tests.delete.description", "ai_pages.tests.delete.ok", true},
}};

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ConfirmationTexts confirmation_texts(Confirmation kind, const ConfirmationArgs& args) {
  const auto& k = kKeys[static_cast<std::size_t>(kind)];
  ConfirmationTexts t;
  t.title = i18n::translate_key(k.title);
  t.confirm = i18n::translate_key(k.confirm);
  t.destructive = k.destructive;
  switch (kind) {
    case Confirmation::DeleteAllCrawls:
    case Confirmation::DeleteDownloadHistory:
      // The count goes in twice: as a number to choose the plural form, and as formatted text to
      // fill the placeholder n.
      t.body = i18n::translate_with_args(k.body, args.n, {{"n", i18n::format_count(args.n)}});
      break;
    case Confirmation::DeleteCrawl: t.body = i18n::translate_key(k.body, std::nullopt, {{"url", args.url}}); break;
    case Confirmation::DeleteScenario:
      t.body = i18n::translate_key(k.body, std::nullopt, {{"name", args.name}});
      break;
    // Bodies without placeholders; a kind whose text takes an argument needs its own case above.
    default: t.body = i18n::translate_key(k.body); break;
  }
  return t;
}

QMessageBox* open_confirmation(QWidget* parent, Confirmation kind, const ConfirmationArgs& args,
                               std::function<void()> on_confirm) {
  const auto texts = confirmation_texts(kind, args);
  auto* box = new QMessageBox(QMessageBox::Question, qs(texts.title), qs(texts.body), QMessageBox::NoButton, parent);
  box->setObjectName(QString("confirm-%1").arg(static_cast<int>(kind)));
  // The body can hold a URL or a user's name for something, which automatic detection could render
  // as markup.
  box->setTextFormat(Qt::PlainText);
  // The returned pointer dangles once the box has closed and been deleted.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  auto* ok = box->addButton(qs(texts.confirm), texts.destructive ? QMessageBox::DestructiveRole
                                                                 : QMessageBox::AcceptRole);
  ok->setObjectName("confirm-ok");
  auto* cancel = box->addButton(QMessageBox::Cancel);
  cancel->setObjectName("confirm-cancel");
  // Enter and Escape both land on Cancel, so a stray key confirms nothing.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // The box closes itself on any button; the action runs once after that.
  auto done = std::make_shared<bool>(false);
  QObject::connect(box, &QMessageBox::buttonClicked, box, [ok, done, on_confirm = std::move(on_confirm)](
                                                              QAbstractButton* clicked) {
    if (clicked != ok || *done) return;
    *done = true;
    // Queued without a context object, so it runs even if the box is already gone; whatever the
    // callback captures must still be alive then.
    if (on_confirm) QTimer::singleShot(0, on_confirm);
  });
  box->open();
  return box;
}

}  // namespace brinvalk::desktop::app::dialogs
