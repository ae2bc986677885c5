#pragma once
// The accept-finding dialog: the finding's name and what accepting does, an
// optional note, Cancel and Accept. Accept closes the dialog first, then
// hands over the trimmed note.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace brinvalk::desktop::screens::crawl {

// The body text: for the whole crawl without a URL, else for that URL.
std::string accept_dialog_body(const std::string& rule, const std::optional<std::string>& url);

class AcceptDialog : public QDialog {
  Q_OBJECT
 public:
  using Confirm = std::function<void(std::string rule, std::optional<std::string> url, std::string note)>;
  AcceptDialog(std::string rule, std::optional<std::string> url, Confirm confirm, QWidget* parent);
  QLineEdit* note_input() const { return note_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();

  std::string rule_;
  std::optional<std::string> url_;
  Confirm confirm_;
  QLabel* body_ = nullptr;
  QLineEdit* note_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// Opens the dialog window-modal on `parent`, deleted when it closes.
AcceptDialog* open_accept_dialog(QWidget* parent, std::string rule, std::optional<std::string> url,
                                 AcceptDialog::Confirm confirm);

}  // namespace brinvalk::desktop::screens::crawl
