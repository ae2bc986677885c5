#pragma once
// A main window on the demo backend, a file picker the test answers, the
// window's toasts, and a guard that dismisses whatever modal dialog an action
// opens.
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/brinvalk_app.hpp"
#include "backend/demo/demo_backend.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::app::testing {

// The texts of the window's toasts, oldest first.
inline QStringList toast_texts(QWidget* w) {
  QStringList out;
  for (auto* t : ui::notification_layer(w)->toasts())
    for (auto* label : t->findChildren<QLabel*>())
      if (!label->text().isEmpty()) out << label->text();
  return out;
}

inline bool wait_for_toast(QWidget* w, const QString& prefix) {
  for (int i = 0; i < 600; ++i) {
    for (const auto& t : toast_texts(w))
      if (t.startsWith(prefix)) return true;
    QTest::qWait(50);
  }
  return false;
}

struct ScriptedPicker final : FilePicker {
  std::optional<ExportFormat> format;
  std::optional<std::string> file;
  std::optional<std::string> folder;
  std::optional<ExportFormat> choose_format(QWidget*, ExportFormat& remembered) override {
    if (format) remembered = *format;
    return format;
  }
  std::optional<std::string> save_file(QWidget*, const std::string& start, const std::string& suggested) override {
    start_folder = start;
    suggested_name = suggested;
    return file;
  }
  std::optional<std::string> choose_folder(QWidget*, const std::string&) override { return folder; }
  std::optional<std::string> open_file(QWidget*, const std::string&) override { return file; }
  std::vector<std::string> open_paths(QWidget*, const std::string&) override { return paths; }
  std::vector<std::string> paths;
  std::string start_folder;
  std::string suggested_name;
};

inline std::unique_ptr<BrinvalkApp> demo_window(int width = 1480, int height = 920) {
  auto window = std::make_unique<BrinvalkApp>(backend::demo::new_demo_backend(), nullptr);
  window->resize(width, height);
  window->show();
  QApplication::processEvents();
  return window;
}

// Rejects every modal dialog that opens while it lives.
class DismissDialogs {
 public:
  DismissDialogs() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (auto* modal = QApplication::activeModalWidget()) modal->close();
    });
    timer_.start(20);
  }

 private:
  QTimer timer_;
};

}  // namespace brinvalk::desktop::app::testing
