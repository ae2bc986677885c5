/*
 * Gives screen tests what they need to run the program against real files and a real local server:
 * a folder that lives as long as its object, a backend opened on it, a window shown over that
 * backend, and helpers that read the outcome from toasts, tooltips and opened file URLs. The
 * folder must outlive the backend that uses it, and a QApplication must exist before a window is
 * made or the event loop is waited on. Cleanup rests on destructors, so what is declared later is
 * torn down first.
 */
#pragma once
// What the download and scheduler screen tests share: a window on a given
// backend, a tooltip as shown, waiting on the event loop, toasts, a
// recording URL handler, a live backend on a temporary data folder and nginx
// serving a folder on loopback.
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QObject>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/brinvalk_app.hpp"
#include "backend/service_backend.hpp"
#include "i18n/locale.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::testing {

namespace fs = std::filesystem;

// A tooltip as Qt shows it: plain unless Qt takes it for markup.
inline QString shown_tooltip(const QString& tip) {
  return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

class TempDir {
 public:
  explicit TempDir(const std::string& stem = "brinvalk-screens-") {
    // mkdtemp writes the unique name over the six X in place, so the template must be a writable
    // string that ends in them.
    auto templ = (fs::temp_directory_path() / (stem + "XXXXXX")).string();
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    // With an error code, a failed removal is reported here instead of thrown out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs the event loop until `done` holds or `ms` pass.
inline bool wait_until(const std::function<bool()>& done, int ms = 30000) {
  // The steady clock keeps the limit right when the wall clock is set. The condition is tested
  // before the deadline, so one that already holds returns true even with ms at 0.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(20);
  }
  return true;
}

// Gives one entry per non-empty label, not per toast: a toast with two filled labels adds two
// strings.
inline std::vector<QString> toast_texts(QWidget* window) {
  std::vector<QString> out;
  for (auto* toast : ui::notification_layer(window)->toasts())
    for (auto* label : toast->findChildren<QLabel*>())
      if (!label->text().isEmpty()) out.push_back(label->text());
  return out;
}

// Matches a part of one label, so "Saved" finds "Saved 3 rows"; text split over two labels is not
// found.
inline bool has_toast(QWidget* window, const QString& text) {
  for (const auto& t : toast_texts(window))
    if (t.contains(text)) return true;
  return false;
}

inline void clear_toasts(QWidget* window) {
  for (auto* toast : ui::notification_layer(window)->toasts()) toast->dismiss();
  QApplication::processEvents();
}

// Takes every file:// URL the program hands to the desktop.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Qt finds the slot by its name, so renaming record breaks this without a compile error.
  UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "record"); }
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
  std::vector<QUrl> urls;
 public Q_SLOTS:
  void record(const QUrl& url) { urls.push_back(url); }
};

inline std::shared_ptr<backend::ServiceBackend> live_backend(const fs::path& data) {
  service::ServiceOptions options;
  options.data_dir = data;
  auto b = backend::open_service_for_gui(std::move(options));
  // A failed open marks the test as failed but lets it go on, so callers must check for null.
  EXPECT_TRUE(b) << (b ? "" : b.error());
  return b ? *b : nullptr;
}

inline std::unique_ptr<app::BrinvalkApp> window_on(backend::BackendHandle backend, int width = 1480, int height = 920) {
  auto window = std::make_unique<app::BrinvalkApp>(std::move(backend), nullptr);
  window->resize(width, height);
  window->show();
  QApplication::processEvents();
  return window;
}

// nginx on 127.0.0.1 serving `root`, in the foreground, its files in `work`.
class Nginx {
 public:
  Nginx(const fs::path& root, const fs::path& work) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    close(s);
    fs::create_directories(work / "tmp");
    const auto conf = work / "nginx.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // fork. Without daemon and master process, the forked pid is the server itself and SIGTERM
    // reaches it.
    std::ofstream(conf) << "daemon off;\nmaster_process off;\npid " << (work / "nginx.pid").string()
                        << ";\nerror_log " << (work / "error.log").string() << ";\nevents {}\nhttp {\n"
                        << "  access_log off;\n  client_body_temp_path " << (work / "tmp").string() << ";\n"
                        << "  proxy_temp_path " << (work / "tmp").string() << ";\n  fastcgi_temp_path "
                        << (work / "tmp").string() << ";\n  uwsgi_temp_path " << (work / "tmp").string()
                        << ";\n  scgi_temp_path " << (work / "tmp").string() << ";\n"
                        << "  types { text/html html; text/css css; image/png png; image/svg+xml svg; "
                           "application/xml xml; text/plain txt; }\n"
                        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root.string()
                        << ";\n  }\n}\n";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/nginx", "nginx", "-p", work.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
      // Reached only if exec fails; _exit skips the exit handlers copied from the test process.
      _exit(127);
    }
    // Ready once it accepts a connection.
    for (int i = 0; i < 250 && !accepts(); ++i) usleep(20000);
  }
  ~Nginx() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, so no zombie is left and the server has ended before its folders go.
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  bool accepts() const {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
  }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace brinvalk::desktop::screens::testing
