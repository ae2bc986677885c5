#include "screens/history/history_dialogs.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/browse/screen_kit.hpp"

namespace brinvalk::desktop::screens::history {
namespace {

bool confirm(QWidget* parent, const QString& title, const QString& body, const QString& ok) {
  QMessageBox box(QMessageBox::Question, title, body, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);  // the body names a crawled URL
  auto* yes = box.addButton(ok, QMessageBox::AcceptRole);
  box.addButton(tr_key("app.cancel"), QMessageBox::RejectRole);
  box.exec();
  return box.clickedButton() == static_cast<QAbstractButton*>(yes);
}

class MessageBoxDialogs final : public HistoryDialogs {
 public:
  void confirm_delete(QWidget* parent, const std::string& url, std::function<void()> confirmed) override {
    const auto body = i18n::translate_key("history.delete.description", std::nullopt, {{"url", url}});
    if (confirm(parent, tr_key("history.delete.title"), qs(body), tr_key("history.delete.ok"))) confirmed();
  }
  void confirm_delete_all(QWidget* parent, std::size_t count, std::function<void()> confirmed) override {
    const auto body = i18n::translate_with_args("history.delete_all.description", count,
                                                {{"n", i18n::format_count(count)}});
    if (confirm(parent, tr_key("history.delete_all.title"), qs(body), tr_key("history.delete_all.ok"))) confirmed();
  }
  void ask_rename(QWidget* parent, QLineEdit* input, std::function<void(std::string)> renamed) override {
    QDialog dialog(parent);
    dialog.setWindowTitle(tr_key("history.rename.title"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* help = new QLabel(tr_key("history.rename.help"), &dialog);
    help->setWordWrap(true);
    layout->addWidget(help);
    QWidget* home = input->parentWidget();
    layout->addWidget(input);
    input->show();
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* cancel = buttons->addButton(tr_key("history.rename.cancel"), QDialogButtonBox::RejectRole);
    auto* ok = buttons->addButton(tr_key("history.rename.ok"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName("rn-cancel");
    ok->setObjectName("rn-ok");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    input->hide();
    input->setParent(home);  // the screen keeps its input
    const auto name = input->text().trimmed().toStdString();
    if (accepted && !name.empty()) renamed(name);
  }
};

std::shared_ptr<HistoryDialogs>& slot() {
  static std::shared_ptr<HistoryDialogs> dialogs = message_box_dialogs();
  return dialogs;
}

}  // namespace

std::unique_ptr<HistoryDialogs> message_box_dialogs() { return std::make_unique<MessageBoxDialogs>(); }
void set_history_dialogs(std::shared_ptr<HistoryDialogs> dialogs) { slot() = std::move(dialogs); }
std::shared_ptr<HistoryDialogs> history_dialogs() { return slot(); }

}  // namespace brinvalk::desktop::screens::history
