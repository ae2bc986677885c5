#pragma once
// The server-log import: its state (kept by the crawl screen), the
// operations its dialog calls, and the dialog.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/file_picker.hpp"
#include "backend/backend.hpp"

class QLineEdit;
class QProgressBar;
class QLabel;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;

namespace brinvalk::desktop::screens::crawl::logs_import {

// Written by the running import, read by the dialog; both only copy in or out.
struct ProgressCell {
  mutable std::mutex mu;
  float fraction = 0;
  std::string file;
  std::pair<float, std::string> read() const {
    std::lock_guard lock(mu);
    return {fraction, file};
  }
};

// One import run. Each has its own progress and cancel flag, so a run never
// sees another's Cancel, and only the newest run writes the dialog state.
struct Run {
  std::uint64_t id = 0;
  std::shared_ptr<ProgressCell> progress = std::make_shared<ProgressCell>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

struct State {
  std::vector<std::string> paths;
  std::optional<std::string> default_host;
  std::optional<backend::LogImportOutcome> summary;
  std::optional<backend::LogImportOutcome> current_import;
  std::optional<std::string> error;
  std::string host_text;
  std::uint8_t format = 0;  // 0 detect, 1 combined, 2 W3C extended
  std::optional<Run> running;
  bool crawl_open = true;
};

// The host the import keeps lines of when the host field stays empty: the
// host of `candidate` with a port other than the default, read as typed;
// none when it has none.
std::optional<std::string> default_host_of(std::string_view candidate);

class Controller : public QObject {
  Q_OBJECT
 public:
  Controller(backend::BackendHandle backend, app::FilePicker* picker, std::function<std::string()> url_text,
             QObject* parent = nullptr);

  // A fresh form, unless an import runs: then the dialog shows that run.
  void prepare();
  // Opens (or raises) the dialog over `window`.
  void open_dialog(QWidget* window);
  QDialog* dialog() const { return dialog_; }

  void choose_paths(QWidget* window);
  void set_paths(std::vector<std::string> paths);
  void set_format(std::uint8_t format);
  void set_host_text(std::string text);
  void start_import();
  void cancel_import();

  const State& state() const { return state_; }

 Q_SIGNALS:
  void changed();
  // A successful import: the crawl screen reloads its bot figures and tables.
  void imported();

 private:
  void finish(std::uint64_t run_id, backend::Expected<backend::LogImportOutcome> result);

  backend::BackendHandle backend_;
  app::FilePicker* picker_;
  std::function<std::string()> url_text_;
  State state_;
  std::uint64_t runs_ = 0;
  std::uint64_t opening_ = 0;
  QPointer<QDialog> dialog_;  // a child of the window, which may delete it first
};

// The files row of the summary: their number in plain digits and, in
// parentheses, their names joined with ", ".
std::string files_text(const std::vector<std::string>& files);
// The recomputed findings in id order, each labelled by its filter label
// when the catalogue holds the id, else by the id itself.
std::vector<std::pair<std::string, std::uint64_t>> finding_labels(
    std::vector<std::pair<std::string, std::uint64_t>> readings);
// "%{hits} hit rows and %{days} day rows", the form chosen by the hit rows.
std::string written_text(const backend::LogImportOutcome& o);
// "first – last" in local time, "–" when either is missing.
std::string log_window_text(const backend::LogImportOutcome& o);

class Dialog : public QDialog {
  Q_OBJECT
 public:
  Dialog(Controller* controller, QWidget* parent);

 private:
  void rebuild();
  void update_progress();

  Controller* controller_;
  QLineEdit* host_input_;
  QWidget* body_ = nullptr;
  QWidget* footer_ = nullptr;
  QVBoxLayout* layout_;
  QProgressBar* bar_ = nullptr;
  QLabel* progress_line_ = nullptr;
  QTimer* timer_;
};

}  // namespace brinvalk::desktop::screens::crawl::logs_import
