/*
 * Keeps the history screen's dialogs in one shared slot, filled at first with a WindowDialogs that
 * forwards each request to the app's own dialogs.
 */
#include "screens/history/history_dialogs.hpp"

#include "app/dialogs/confirmations.hpp"
#include "app/dialogs/line_dialogs.hpp"

#include <QPointer>

namespace brinvalk::desktop::screens::history {
namespace {

namespace dialogs = app::dialogs;

class WindowDialogs final : public HistoryDialogs {
 public:
  void confirm_delete(QWidget* parent, const std::string& url, std::function<void()> confirmed) override {
    dialogs::open_confirmation(parent, dialogs::Confirmation::DeleteCrawl, {.url = url}, std::move(confirmed));
  }
  void confirm_delete_all(QWidget* parent, std::size_t count, std::function<void()> confirmed) override {
    dialogs::open_confirmation(parent, dialogs::Confirmation::DeleteAllCrawls, {.n = count}, std::move(confirmed));
  }
  void ask_rename(QWidget* parent, QLineEdit* input, std::function<void(std::string)> renamed) override {
    // The dialog edits a copy; the screen's input gets the name it hands over.
    QPointer<QLineEdit> keep(input);
    dialogs::open_rename_crawl_dialog(parent, input->text(), [keep, renamed = std::move(renamed)](std::string name) {
      // The input may be destroyed while the dialog is open; the new name still reaches `renamed`.
      // The text is set first because the next line moves the name away.
      if (keep) keep->setText(QString::fromStdString(name));
      renamed(std::move(name));
    });
  }
};

// Built on first use, even when that use is set_history_dialogs().
std::shared_ptr<HistoryDialogs>& slot() {
  static std::shared_ptr<HistoryDialogs> dialogs = window_dialogs();
  return dialogs;
}

}  // namespace

std::unique_ptr<HistoryDialogs> window_dialogs() { return std::make_unique<WindowDialogs>(); }
void set_history_dialogs(std::shared_ptr<HistoryDialogs> dialogs) { slot() = std::move(dialogs); }
// The caller shares ownership, so its dialogs outlive a replacement for as long as it holds them.
std::shared_ptr<HistoryDialogs> history_dialogs() { return slot(); }

}  // namespace brinvalk::desktop::screens::history
