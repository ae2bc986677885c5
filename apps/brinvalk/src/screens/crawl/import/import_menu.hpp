#pragma once
// The crawl toolbar's Import menu: the data and server-log import dialogs the
// crawl screen keeps, and what a finished import asks of the screen.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "backend/backend.hpp"
#include "screens/crawl/import/data_import.hpp"
#include "screens/crawl/import/log_import.hpp"

class QToolButton;

namespace brinvalk::desktop::screens::crawl {

class ImportMenu : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<void()> data_imported;  // a source was written
    std::function<void()> logs_imported;  // server-log hits were written
    std::function<std::string()> url_text;  // the start address, for the log import's default host
  };
  // Gives `button` its menu; the dialogs open over the button's window.
  ImportMenu(QToolButton* button, backend::BackendHandle backend, Hooks hooks);
  ~ImportMenu() override;

  import::Controller& data() { return *data_; }
  logs_import::Controller& logs() { return *logs_; }
  void open_data_dialog();
  void open_logs_dialog();

 private:
  QPointer<QToolButton> button_;
  std::unique_ptr<app::FilePicker> picker_;
  import::Controller* data_;
  logs_import::Controller* logs_;
};

}  // namespace brinvalk::desktop::screens::crawl
