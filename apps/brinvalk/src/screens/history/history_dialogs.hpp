#pragma once
// The confirmations and the rename dialog of the history screen: by default
// the window's own (app/dialogs), opened window-modal without a nested event
// loop. Tests put stand-ins in through `set_history_dialogs`.
#include <QLineEdit>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace brinvalk::desktop::screens::history {

class HistoryDialogs {
 public:
  virtual ~HistoryDialogs() = default;
  // "Delete this crawl?" naming the start URL.
  virtual void confirm_delete(QWidget* parent, const std::string& url, std::function<void()> confirmed) = 0;
  virtual void confirm_delete_all(QWidget* parent, std::size_t count, std::function<void()> confirmed) = 0;
  // `input` already holds the current name; `renamed` gets the new one.
  virtual void ask_rename(QWidget* parent, QLineEdit* input, std::function<void(std::string)> renamed) = 0;
};

std::unique_ptr<HistoryDialogs> window_dialogs();
// Replaces the dialogs every history screen uses from then on.
void set_history_dialogs(std::shared_ptr<HistoryDialogs> dialogs);
std::shared_ptr<HistoryDialogs> history_dialogs();

}  // namespace brinvalk::desktop::screens::history
