#pragma once
// The data import (a CSV, TSV or spreadsheet file keyed by URL): its state
// (kept by the crawl screen), the operations its dialog calls, and the dialog.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

#include "app/file_picker.hpp"
#include "backend/backend.hpp"

class QLineEdit;
class QVBoxLayout;

namespace brinvalk::desktop::screens::crawl::import {

struct State {
  std::optional<std::uint64_t> url_column;
  std::optional<std::uint64_t> priority_column;
  std::optional<backend::ImportPreview> preview;
  std::optional<std::string> file;
  std::optional<backend::ImportOutcome> result;
  std::optional<std::string> error;
  std::string name_text;
  bool reading = false;
  bool importing = false;
  bool crawl_open = true;
};

// The file name's extension when it is one the import reads (csv, tsv, xls,
// ods, xlsx, xlsm, any case); none otherwise.
std::optional<std::string> accepted_extension(const std::string& path);
// The file name without its last extension ("gsc-pages" for gsc-pages.csv).
std::string file_stem(const std::string& path);

class Controller : public QObject {
  Q_OBJECT
 public:
  Controller(backend::BackendHandle backend, app::FilePicker* picker, QObject* parent = nullptr);

  // Every opening starts from the empty form, unless an import runs: then
  // the dialog shows that import.
  void prepare();
  void open_dialog(QWidget* window);
  QDialog* dialog() const { return dialog_; }

  void choose_file(QWidget* window);
  void check_import_file(std::string path);
  void set_url_column(std::uint64_t column);
  void set_priority_column(std::optional<std::uint64_t> column);
  void set_name_text(std::string text);
  void run_import();
  // Whether the dialog's Import button is enabled.
  bool can_import() const;

  const State& state() const { return state_; }

 Q_SIGNALS:
  void changed();
  // A source was written: the crawl screen reloads its sources and tables.
  void imported();

 private:
  backend::BackendHandle backend_;
  app::FilePicker* picker_;
  State state_;
  std::uint64_t previews_ = 0;  // raised by every file accepted for a preview
  QPointer<QDialog> dialog_;  // a child of the window, which may delete it first
};

class Dialog : public QDialog {
  Q_OBJECT
 public:
  Dialog(Controller* controller, QWidget* parent);

 private:
  void rebuild();

  Controller* controller_;
  QLineEdit* name_input_;
  QWidget* body_ = nullptr;
  QWidget* footer_ = nullptr;
  QVBoxLayout* layout_;
};

}  // namespace brinvalk::desktop::screens::crawl::import
