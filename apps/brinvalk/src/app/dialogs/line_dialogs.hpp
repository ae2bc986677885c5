#pragma once
// The dialog that asks for one line before a stored crawl is renamed. It
// starts nothing itself: the history screen gets the name and runs the
// backend job. (The accept-finding dialog is the crawl screen's own.)
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <string>

namespace brinvalk::desktop::app::dialogs {

// "Rename crawl": the input holds the current name; Rename with a blank name
// does nothing and keeps the dialog open, otherwise it closes the dialog and
// hands over the name without surrounding white space.
class RenameCrawlDialog : public QDialog {
 public:
  RenameCrawlDialog(const QString& current_name, std::function<void(std::string)> on_rename,
                    QWidget* parent = nullptr);
  QLineEdit* input() const { return input_; }
  void confirm();

 private:
  QLineEdit* input_;
  std::function<void(std::string)> on_rename_;
};

// Opens it window-modal, deleted when closed.
RenameCrawlDialog* open_rename_crawl_dialog(QWidget* parent, const QString& current_name,
                                            std::function<void(std::string)> on_rename);

}  // namespace brinvalk::desktop::app::dialogs
