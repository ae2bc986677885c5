#pragma once
// The two dialogs that ask for one line before they change stored crawl
// data: rename a stored crawl, and accept a finding with an optional note.
// They start nothing themselves: the owning screen gets the text and runs
// the backend job.
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <optional>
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

// "Accept finding" for the whole crawl (no URL) or one URL; the note starts
// empty and Accept hands it over trimmed (possibly empty) after closing.
class AcceptFindingDialog : public QDialog {
 public:
  AcceptFindingDialog(const QString& finding_name, const std::optional<QString>& url,
                      std::function<void(std::string)> on_accept, QWidget* parent = nullptr);
  QLineEdit* note() const { return note_; }
  QString body_text() const;
  void confirm();

 private:
  QLineEdit* note_;
  QString body_;
  std::function<void(std::string)> on_accept_;
};

// Opens either window-modal, deleted when closed.
RenameCrawlDialog* open_rename_crawl_dialog(QWidget* parent, const QString& current_name,
                                            std::function<void(std::string)> on_rename);
AcceptFindingDialog* open_accept_finding_dialog(QWidget* parent, const QString& finding_name,
                                                const std::optional<QString>& url,
                                                std::function<void(std::string)> on_accept);

}  // namespace brinvalk::desktop::app::dialogs
